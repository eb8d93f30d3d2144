#include "ys_symmetry.hpp"

#include <algorithm>

namespace vxsolver {

namespace {

// The operators whose arguments may come in any order.
bool unordered(Z3_decl_kind k) {
  switch (k) {
    case Z3_OP_AND:
    case Z3_OP_OR:
    case Z3_OP_EQ:
    case Z3_OP_IFF:
    case Z3_OP_DISTINCT:
    case Z3_OP_ADD:
    case Z3_OP_MUL:
      return true;
    default:
      return false;
  }
}

// Canonical forms, told apart by their two low bits: a term's own id, an interned form,
// and a form that equals no other.
uint64_t own(unsigned id) { return uint64_t(id) << 2; }
uint64_t interned(uint64_t n) { return (n << 2) | 1; }
uint64_t unequal(uint64_t n) { return (n << 2) | 2; }

}  // namespace

size_t Symmetry::KeyHash::operator()(const std::vector<uint64_t>& k) const {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ k.size();
  for (uint64_t x : k) h = (h ^ x) * 0x100000001b3ull + (h >> 29);
  return static_cast<size_t>(h);
}

void Symmetry::reset() {
  types_.clear();
  interned_.clear();
  keeps_.clear();
  literals_.clear();
  kept_.clear();
}

Symmetry::TypeInfo& Symmetry::typeOf(const z3::expr& element) {
  return types_[Z3_get_sort_id(ctx_, Z3_get_sort(ctx_, element))];
}

bool Symmetry::contains(TypeInfo& t, Z3_ast e) {
  unsigned id = Z3_get_ast_id(ctx_, e);
  if (auto it = t.contains.find(id); it != t.contains.end()) return it->second;
  bool found = false;
  switch (Z3_get_ast_kind(ctx_, e)) {
    case Z3_APP_AST: {
      Z3_app app = Z3_to_app(ctx_, e);
      unsigned n = Z3_get_app_num_args(ctx_, app);
      if (n == 0) found = std::binary_search(t.elements.begin(), t.elements.end(), id);
      for (unsigned i = 0; i < n; ++i) found = contains(t, Z3_get_app_arg(ctx_, app, i)) || found;
      break;
    }
    case Z3_QUANTIFIER_AST:
      found = contains(t, Z3_get_quantifier_body(ctx_, e));
      break;
    default:
      break;
  }
  t.contains.emplace(id, found);
  return found;
}

// The canonical form of e with the elements a and b swapped (none for 0, 0).
uint64_t Symmetry::canonical(TypeInfo& t, Z3_ast e, unsigned a, unsigned b,
                             std::unordered_map<unsigned, uint64_t>& memo) {
  unsigned id = Z3_get_ast_id(ctx_, e);
  if (!contains(t, e)) return own(id);
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  uint64_t form;
  if (Z3_get_ast_kind(ctx_, e) != Z3_APP_AST) {
    // A quantifier over an element is not compared: it keeps no swap.
    form = unequal(++unequal_);
  } else {
    Z3_app app = Z3_to_app(ctx_, e);
    unsigned n = Z3_get_app_num_args(ctx_, app);
    if (n == 0) {
      form = own(id == a ? b : id == b ? a : id);
    } else {
      Z3_func_decl d = Z3_get_app_decl(ctx_, app);
      std::vector<uint64_t> key;
      key.reserve(n + 1);
      key.push_back(Z3_get_func_decl_id(ctx_, d));
      for (unsigned i = 0; i < n; ++i) key.push_back(canonical(t, Z3_get_app_arg(ctx_, app, i), a, b, memo));
      if (unordered(Z3_get_decl_kind(ctx_, d))) std::sort(key.begin() + 1, key.end());
      auto [it, added] = interned_.emplace(std::move(key), 0);
      if (added) it->second = interned(interned_.size());
      form = it->second;
    }
  }
  memo.emplace(id, form);
  return form;
}

void Symmetry::addElements(const std::vector<z3::expr>& elements) {
  for (const z3::expr& x : elements) {
    TypeInfo& t = typeOf(x);
    unsigned id = x.id();
    auto at = std::lower_bound(t.elements.begin(), t.elements.end(), id);
    if (at == t.elements.end() || *at != id) {
      // A new element: what was known of which terms contain one is incomplete.
      t.elements.insert(at, id);
      t.contains.clear();
      t.canon.clear();
      kept_.push_back(x);
    }
  }
}

bool Symmetry::invariant(const z3::expr& f, const z3::expr& a, const z3::expr& b) {
  addElements({a, b});
  TypeInfo& t = typeOf(a);
  unsigned ia = a.id(), ib = b.id();
  uint64_t same = canonical(t, f, 0, 0, t.canon[{0, 0}]);
  return canonical(t, f, ia, ib, t.canon[{ia, ib}]) == same;
}

bool Symmetry::keeps(const z3::expr& f, const z3::expr& a, const z3::expr& b) {
  auto key = std::make_tuple(f.id(), a.id(), b.id());
  if (auto it = keeps_.find(key); it != keeps_.end()) return it->second;
  bool k = invariant(f, a, b);
  keeps_.emplace(key, k);
  kept_.push_back(f);
  return k;
}

// Value precedence of the elements lo..hi over the constants: constant j may be element
// i (lo < i <= hi) only if an earlier constant is element i - 1. It grows with the
// constants times the elements: a fresh literal seen(j, i) for each constant j and element
// i < hi means "one of the constants 0..j is element i", defined as seen(j - 1, i) or
// constant j being element i.
z3::expr Symmetry::precedence(const std::vector<z3::expr>& elements, size_t lo, size_t hi,
                              const std::vector<z3::expr>& constants) {
  z3::expr_vector all(ctx_);
  std::vector<z3::expr> seen;  // seen(j - 1, i) for the elements lo..hi-1, none before the first constant
  for (size_t j = 0; j < constants.size(); ++j) {
    for (size_t i = lo + 1; i <= hi; ++i)
      all.push_back(z3::implies(constants[j] == elements[i], seen.empty() ? ctx_.bool_val(false) : seen[i - 1 - lo]));
    if (j + 1 == constants.size()) break;
    std::vector<z3::expr> next;
    for (size_t i = lo; i < hi; ++i) {
      z3::expr s(ctx_, Z3_mk_fresh_const(ctx_, "seen", ctx_.bool_sort()));
      z3::expr is = constants[j] == elements[i];
      all.push_back(s == (seen.empty() ? is : seen[i - lo] || is));
      next.push_back(s);
    }
    seen = std::move(next);
  }
  return z3::mk_and(all);
}

std::vector<Breaker> Symmetry::breakers(const std::vector<z3::expr>& formulas, const std::vector<ScalarGroup>& groups) {
  std::vector<Breaker> out;
  for (const ScalarGroup& g : groups) {
    const size_t m = g.elements.size();
    if (m < 2 || g.constants.empty()) continue;
    addElements(g.elements);
    // Which adjacent swaps every formula keeps.
    std::vector<bool> holds(m - 1, true);
    for (size_t i = 0; i + 1 < m; ++i)
      for (const z3::expr& f : formulas)
        if (!keeps(f, g.elements[i], g.elements[i + 1])) {
          holds[i] = false;
          break;
        }
    // Each maximal run of elements that the swaps connect.
    for (size_t lo = 0; lo + 1 < m;) {
      if (!holds[lo]) {
        ++lo;
        continue;
      }
      size_t hi = lo + 1;
      while (hi + 1 < m && holds[hi]) ++hi;
      const size_t ordered = std::min({g.constants.size(), kMaxConstants, std::max<size_t>(1, kMaxPrecedence / (hi - lo + 1))});
      const std::vector<z3::expr> constants(g.constants.begin(), g.constants.begin() + ordered);
      std::vector<unsigned> key{g.elements[lo].id(), g.elements[hi].id()};
      for (const auto& c : constants) key.push_back(c.id());
      auto it = literals_.find(key);
      bool fresh = it == literals_.end();
      if (fresh) {
        z3::expr lit(ctx_, Z3_mk_fresh_const(ctx_, "symmetry", ctx_.bool_sort()));
        it = literals_.emplace(key, std::make_pair(lit, precedence(g.elements, lo, hi, constants))).first;
        kept_.push_back(g.elements[lo]);
        kept_.push_back(g.elements[hi]);
        for (const auto& c : constants) kept_.push_back(c);
      }
      out.push_back(Breaker{it->second.first, it->second.second, fresh});
      lo = hi;
    }
  }
  return out;
}

}  // namespace vxsolver
