#include "ys_finite.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <unordered_set>

#include "ys_solver.hpp"

namespace vxsolver {

namespace {

// At most this many combinations of argument values stand for one application whose
// arguments are not all values; more, and the question does not qualify.
constexpr size_t kMaxChoices = 256;

// The width of the first bit-vectors; a rebuild makes room for eight times the values
// needed then. A rebuild loses what the SAT core has learned, so it should come seldom.
constexpr unsigned kFirstWidth = 12;
// Integers as values: a width with this many bits more than the bound proved needs, and
// at the first check after they became values, while the search has yet to grow.
constexpr unsigned kValueHeadroom = 2;
constexpr unsigned kFirstValueHeadroom = 3;

unsigned bitsFor(size_t n) {
  unsigned b = 1;
  while (b < 63 && (size_t(1) << b) < n) ++b;
  return b;
}

z3::expr_vector vectorOf(z3::context& ctx, const std::vector<z3::expr>& es) {
  z3::expr_vector v(ctx);
  for (const auto& e : es) v.push_back(e);
  return v;
}

bool isValue(const z3::expr& e) {
  if (e.is_true() || e.is_false()) return true;
  if (e.is_int() && e.is_numeral()) return true;
  return e.is_app() && e.num_args() == 0 && e.decl().decl_kind() == Z3_OP_DT_CONSTRUCTOR;
}

}  // namespace

FiniteRoute::FiniteRoute(z3::context& ctx) : ctx_(ctx), diff_(ctx) { reset(); }

FiniteRoute::~FiniteRoute() = default;

void FiniteRoute::reset() {
  levels_.clear();
  levels_.emplace_back();
  held_.clear();
  off_ = false;
  values_ = false;
  width_ = kFirstWidth;
  rebuilds_ = 0;
  rebuild();
}

bool FiniteRoute::blocked() const {
  for (const auto& l : levels_)
    if (l.blocked) return true;
  return false;
}

bool FiniteRoute::qualifies() const {
  return !off_ && !blocked() && (covered_ || (!diff_.beyond() && held_.empty()));
}

void FiniteRoute::useRanges(const Ranges* ranges, long n) {
  if (ranges != ranges_ || (ranges && ranges->version() != rangesSeen_) || n < rangesFor_) {
    ++rangesVersion_;
    classOf_.clear();
  }
  ranges_ = ranges;
  rangesSeen_ = ranges ? ranges->version() : 0;
  rangesFor_ = n;
  release(true);
  covered_ = !off_ && diff_.beyond() && provedBound().has_value();
}

// The bound proved for the question in scope: that of difference logic where every leaf
// atom is of it, or the one with the intervals in use where it is smaller or the only one.
std::optional<mpz_class> FiniteRoute::provedBound() {
  std::optional<mpz_class> b;
  if (!diff_.beyond()) b = diff_.bound(intAtoms_);
  if (!ranges_) return b;
  const std::optional<mpz_class> r = diff_.boundWith([this](unsigned id) { return classify(id); }, rangesVersion_);
  if (r && (!b || *r < *b)) b = r;
  return b;
}

// The interval of a point with the intervals in use, and the root of its steps.
DifferenceLogic::Class FiniteRoute::classify(unsigned id) {
  auto [it, added] = classOf_.emplace(id, DifferenceLogic::Class{});
  if (!added) return it->second;
  auto p = pointOfAtom_.find(id);
  if (p == pointOfAtom_.end() || !ranges_) return it->second;
  const Point& pt = points_[p->second];
  it->second.in = ranges_->of(pt.decl, pt.args, rangesFor_);
  if (it->second.in && it->second.in->orStart) {
    std::vector<unsigned> key{pt.decl.id()};
    for (size_t i = 0; i + 1 < pt.args.size(); ++i) key.push_back(pt.args[i].id());
    it->second.root = roots_.emplace(key, std::numeric_limits<unsigned>::max() - unsigned(roots_.size())).first->second;
  }
  return it->second;
}

void FiniteRoute::push(const z3::expr& indicator) {
  levels_.emplace_back();
  levels_.back().indicator = indicator;
}

void FiniteRoute::pop() {
  if (levels_.size() < 2) return;
  release(false);  // as if given when asserted, so that the scope takes them along
  const size_t top = levels_.size() - 1;
  z3::expr ind = *levels_.back().indicator;
  // What the scope translated and counted goes with it.
  for (uint64_t key : levels_.back().memoIds)
    if (auto it = memo_.find(key); it != memo_.end() && it->second.level == top) memo_.erase(it);
  for (uint64_t key : levels_.back().intMemoIds)
    if (auto it = intMemo_.find(key); it != intMemo_.end() && it->second.level == top) intMemo_.erase(it);
  diff_.dropLevel(top);
  levels_.pop_back();
  if (!off_) solver_->add(!ind);  // what the scope asserted is off for good
}

void FiniteRoute::assertFormula(const z3::expr& f, bool base) {
  if (off_) return;
  const size_t at = base ? 0 : levels_.size() - 1;
  if (!held_.empty()) {
    held_.push_back(Held{f, at});  // after a held formula, in order
    return;
  }
  if (at > 0 && blocked()) return;
  std::unordered_set<unsigned> seen;
  beyondSeen_ = false;
  const bool fit = fits(f, seen);
  if (fit && at == 0 && beyondSeen_) {
    hold(f);
    return;
  }
  settle(f, at, fit);
}

void FiniteRoute::settle(const z3::expr& f, size_t at, bool fit) {
  // A formula of a blocked scope is gone before the route can be taken again.
  if (at > 0 && blocked()) return;
  Level& level = levels_[at];
  bool ok = true;
  wantsValues_ = false;
  give(f, at, fit, ok);
  if (!ok && !values_ && wantsValues_) {
    becomeValues();
    give(f, at, fit, ok);
  }
  if (ok) level.formulas.push_back(f);
  else if (&level == &levels_.front()) turnOff();
  else level.blocked = true;
}

// From now on the integers are values, for every formula, of a width chosen at the next check.
void FiniteRoute::becomeValues() {
  values_ = true;
  sized_ = false;
  ++rebuilds_;
  rebuild();
}

// For good: frees what the route holds.
void FiniteRoute::turnOff() {
  off_ = true;
  held_.clear();
  solver_.reset();
  memo_.clear();
  intMemo_.clear();
  points_.clear();
  pointIndex_.clear();
}

// A base formula with a comparison that no width of difference logic holds: integers are
// values from now on (as its translation would make them), and it waits, with every formula
// after it, for the intervals of the next check. Without any, the route is off at that check
// whatever the translation says, so a large step formula costs no translation at all.
void FiniteRoute::hold(const z3::expr& f) {
  if (!values_) becomeValues();
  held_.push_back(Held{f, 0});
}

// The formulas held, given in the order asserted; or, where there are no intervals that
// could take the first one beyond difference logic (refuse), the route off.
void FiniteRoute::release(bool refuse) {
  if (held_.empty()) return;
  std::vector<Held> held;
  std::swap(held, held_);
  if (refuse && (!ranges_ || ranges_->size() == 0)) {
    turnOff();
    return;
  }
  for (const Held& h : held) {
    if (off_) return;
    std::unordered_set<unsigned> seen;
    settle(h.formula, h.level, fits(h.formula, seen));
  }
}

void FiniteRoute::give(const z3::expr& f, size_t level, bool fit, bool& ok) {
  const std::optional<z3::expr>& indicator = levels_[level].indicator;
  std::optional<z3::expr> t;
  giving_ = level;
  diff_.countAt(level);
  if (fit) t = translate(f);
  ok = t.has_value();
  for (const auto& r : sortRanges_) solver_->add(r);
  sortRanges_.clear();
  if (ok) solver_->add(indicator ? z3::implies(*indicator, *t) : *t);
}

// A new solver with bit-vectors of the current width, given the formulas of the open
// scopes again (those of the scopes closed since are off for good, and left out).
void FiniteRoute::rebuild() {
  solver_ = std::make_unique<z3::solver>(satSolver(ctx_));
  memo_.clear();
  intMemo_.clear();
  diff_.reset(width_);
  points_.clear();
  pointIndex_.clear();
  pointOfAtom_.clear();
  classOf_.clear();
  ++rangesVersion_;
  numerals_.clear();
  numeralTerms_.clear();
  constants_.clear();
  boolConstants_.clear();
  constantIndex_.clear();
  sortRanges_.clear();
  intAtoms_ = 0;
  for (size_t i = 0; i < levels_.size(); ++i) {
    levels_[i].memoIds.clear();
    levels_[i].intMemoIds.clear();
    for (const auto& f : levels_[i].formulas) {
      bool ok = true;
      std::unordered_set<unsigned> seen;
      give(f, i, fits(f, seen), ok);
    }
  }
}

std::optional<z3::sort> FiniteRoute::finiteSort(const z3::sort& s) {
  if (s.is_bool()) return s;
  if (!s.is_datatype()) return std::nullopt;
  unsigned id = Z3_get_sort_id(ctx_, s);
  auto it = finiteSorts_.find(id);
  if (it == finiteSorts_.end()) {
    bool scalar = true;
    unsigned n = Z3_get_datatype_sort_num_constructors(ctx_, s);
    for (unsigned i = 0; i < n && scalar; ++i)
      scalar = Z3_get_arity(ctx_, Z3_get_datatype_sort_constructor(ctx_, s, i)) == 0;
    it = finiteSorts_.emplace(id, scalar && n > 0).first;
  }
  if (!it->second) return std::nullopt;
  return s;
}

// The sort that stands for s in the finite question: Bool itself, a scalar type the
// bit-vectors as wide as its elements need (its elements are their indices), and the
// integers the bit-vectors of the current width.
z3::sort FiniteRoute::codeSort(const z3::sort& s) {
  if (s.is_bool()) return s;
  if (s.is_int()) return ctx_.bv_sort(width_);
  return ctx_.bv_sort(bitsFor(values(s).size()));
}

// A new constant that stands for a term of sort s; a scalar one kept among the indices
// of the elements, an integer one counted.
z3::expr FiniteRoute::atom(const z3::sort& s, const char* name) {
  z3::sort c = codeSort(s);
  z3::expr a(ctx_, Z3_mk_fresh_const(ctx_, name, c));
  if (s.is_int()) {
    ++intAtoms_;
  } else if (!s.is_bool()) {
    size_t n = values(s).size();
    if (n < (size_t(1) << c.bv_size())) sortRanges_.push_back(z3::ule(a, ctx_.bv_val(static_cast<uint64_t>(n - 1), c.bv_size())));
  }
  return a;
}

// The element of scalar sort s with the index `code` (the first for an index out of range).
z3::expr FiniteRoute::element(const z3::sort& s, uint64_t code) {
  std::vector<z3::expr> vs = values(s);
  return code < vs.size() ? vs[code] : vs.front();
}

std::vector<z3::expr> FiniteRoute::values(const z3::sort& s) {
  if (s.is_bool()) return {ctx_.bool_val(false), ctx_.bool_val(true)};
  std::vector<z3::expr> out;
  unsigned n = Z3_get_datatype_sort_num_constructors(ctx_, s);
  for (unsigned i = 0; i < n; ++i) {
    z3::func_decl c(ctx_, Z3_get_datatype_sort_constructor(ctx_, s, i));
    out.push_back(c());
  }
  return out;
}

z3::expr FiniteRoute::code(const z3::expr& numeral) {
  std::string text = Z3_get_numeral_string(ctx_, numeral);
  auto [it, added] = numerals_.emplace(text, numerals_.size());
  if (added) numeralTerms_.push_back(numeral);
  return ctx_.bv_val(static_cast<uint64_t>(it->second), width_);
}

namespace {

bool arithmetic(Z3_decl_kind k) {
  switch (k) {
    case Z3_OP_ADD:
    case Z3_OP_SUB:
    case Z3_OP_MUL:
    case Z3_OP_UMINUS:
    case Z3_OP_DIV:
    case Z3_OP_IDIV:
    case Z3_OP_MOD:
    case Z3_OP_REM:
      return true;
    default:
      return false;
  }
}

// The arithmetic that difference logic may have inside a comparison.
bool linear(Z3_decl_kind k) {
  return k == Z3_OP_ADD || k == Z3_OP_SUB || k == Z3_OP_UMINUS || k == Z3_OP_MUL;
}

// Whether e is arithmetic on integer numerals alone.
bool onlyNumerals(const z3::expr& e) {
  if (!e.is_int() || !e.is_app()) return false;
  if (e.is_numeral()) return true;
  if (!arithmetic(e.decl().decl_kind())) return false;
  for (unsigned i = 0; i < e.num_args(); ++i)
    if (!onlyNumerals(e.arg(i))) return false;
  return true;
}

// The applications of uninterpreted functions (and the constants) in a side of an integer
// comparison, by decl id, each with the sign it is added with; false where the side is not
// a sum or difference of such terms and numerals (an if-then-else, a product, ...).
bool signedLeaves(const z3::expr& e, int sign, std::vector<std::pair<unsigned, int>>& out) {
  if (onlyNumerals(e)) return true;
  if (!e.is_app()) return false;
  const unsigned n = e.num_args();
  switch (e.decl().decl_kind()) {
    case Z3_OP_UNINTERPRETED:
      out.emplace_back(e.decl().id(), sign);
      return true;
    case Z3_OP_ADD:
    case Z3_OP_SUB:
      for (unsigned i = 0; i < n; ++i)
        if (!signedLeaves(e.arg(i), i > 0 && e.decl().decl_kind() == Z3_OP_SUB ? -sign : sign, out)) return false;
      return true;
    case Z3_OP_UMINUS:
      return signedLeaves(e.arg(0), -sign, out);
    default:
      return false;
  }
}

// Whether every leaf atom of a comparison of two integer terms is beyond difference logic,
// read from the terms alone: its sides less each other add up two or more applications
// with one sign (a + b <= 10: no coefficient cancels, and none is a difference), or three or
// more of distinct functions, whose variables are distinct.
bool surelyBeyond(const z3::expr& e) {
  if (e.num_args() != 2 || !e.arg(0).is_int()) return false;
  std::vector<std::pair<unsigned, int>> leaves;
  if (!signedLeaves(e.arg(0), 1, leaves) || !signedLeaves(e.arg(1), -1, leaves) || leaves.size() < 2) return false;
  const bool oneSign = std::all_of(leaves.begin(), leaves.end(), [&](const auto& l) { return l.second == leaves[0].second; });
  if (oneSign) return true;
  std::sort(leaves.begin(), leaves.end());
  const bool distinctDecls =
      std::adjacent_find(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) { return a.first == b.first; }) ==
      leaves.end();
  return distinctDecls && leaves.size() >= 3;
}

}  // namespace

// Whether the question may say e, before anything is made for it: a walk that makes no
// terms, so that a large formula that does not qualify costs little.
bool FiniteRoute::fits(const z3::expr& e, std::unordered_set<unsigned>& seen) {
  if (!e.is_app()) return false;
  if (seen.count(e.id())) return true;
  const Z3_decl_kind k = e.decl().decl_kind();
  const unsigned n = e.num_args();
  auto allFit = [&] {
    for (unsigned i = 0; i < n; ++i)
      if (!fits(e.arg(i), seen)) return false;
    return true;
  };
  bool ok = false;
  if (e.is_int() && (e.is_numeral() || arithmetic(k))) {
    ok = onlyNumerals(e) || (linear(k) && allFit());
  } else {
    switch (k) {
      case Z3_OP_TRUE:
      case Z3_OP_FALSE:
        ok = true;
        break;
      case Z3_OP_UNINTERPRETED: {
        const z3::sort range = e.decl().range();
        ok = range.is_int() || finiteSort(range).has_value();
        for (unsigned i = 0; i < n && ok; ++i) {
          const z3::expr a = e.arg(i);
          ok = a.is_int() ? onlyNumerals(a) : finiteSort(a.get_sort()) && fits(a, seen);
        }
        break;
      }
      case Z3_OP_DT_CONSTRUCTOR:
        ok = n == 0 && finiteSort(e.get_sort());
        break;
      case Z3_OP_AND:
      case Z3_OP_OR:
      case Z3_OP_NOT:
      case Z3_OP_IMPLIES:
      case Z3_OP_XOR:
      case Z3_OP_ITE:
        ok = allFit();
        break;
      case Z3_OP_EQ:
      case Z3_OP_IFF:
      case Z3_OP_DISTINCT:
        ok = (e.arg(0).is_int() || finiteSort(e.arg(0).get_sort())) && allFit();
        beyondSeen_ = beyondSeen_ || (ok && surelyBeyond(e));
        break;
      case Z3_OP_LE:
      case Z3_OP_LT:
      case Z3_OP_GE:
      case Z3_OP_GT:
        ok = e.arg(0).is_int() && allFit();
        beyondSeen_ = beyondSeen_ || (ok && surelyBeyond(e));
        break;
      default:
        break;
    }
  }
  if (ok) seen.insert(e.id());
  return ok;
}

std::optional<z3::expr> FiniteRoute::translate(const z3::expr& e) {
  const uint64_t id = memoKey(e);
  if (auto it = memo_.find(id); it != memo_.end() && it->second.level <= giving_) return it->second.t;
  std::optional<z3::expr> t;
  if (values_ && e.is_int()) {
    // Integers as values are terms of their own (integerTerm), inside comparisons only.
  } else if (e.is_app()) {
    if (e.is_int() && !e.is_numeral() && !e.is_const() && e.decl().decl_kind() != Z3_OP_UNINTERPRETED &&
        e.decl().decl_kind() != Z3_OP_ITE) {
      // Arithmetic on numerals, folded; on anything else it needs integers as values.
      z3::expr v = e.simplify();
      if (v.is_numeral()) t = code(v);
      else wantsValues_ = true;
    } else if (e.is_int() && e.is_numeral()) {
      t = code(e);
    } else {
      t = translateApp(e);
    }
  }
  memo_[id] = Memo<z3::expr>{t, giving_};
  if (giving_ > 0) levels_[giving_].memoIds.push_back(id);
  return t;
}

std::optional<z3::expr> FiniteRoute::translateApp(const z3::expr& e) {
  const unsigned n = e.num_args();
  std::vector<z3::expr> args;
  auto all = [&]() {
    for (unsigned i = 0; i < n; ++i) {
      std::optional<z3::expr> a = translate(e.arg(i));
      if (!a) return false;
      args.push_back(*a);
    }
    return true;
  };
  switch (e.decl().decl_kind()) {
    case Z3_OP_TRUE:
    case Z3_OP_FALSE:
      return e;
    case Z3_OP_UNINTERPRETED:
      return apply(e);
    case Z3_OP_DT_CONSTRUCTOR: {
      if (n != 0 || !finiteSort(e.get_sort())) return std::nullopt;
      std::vector<z3::expr> vs = values(e.get_sort());
      for (size_t i = 0; i < vs.size(); ++i)
        if (eq(vs[i], e)) return ctx_.bv_val(static_cast<uint64_t>(i), codeSort(e.get_sort()).bv_size());
      return std::nullopt;
    }
    case Z3_OP_AND:
      return conjunction(e);
    case Z3_OP_OR:
      if (!all()) return std::nullopt;
      return e.decl().decl_kind() == Z3_OP_AND ? z3::mk_and(vectorOf(ctx_, args)) : z3::mk_or(vectorOf(ctx_, args));
    case Z3_OP_NOT:
      if (!all()) return std::nullopt;
      return !args[0];
    case Z3_OP_IMPLIES:
      if (!all()) return std::nullopt;
      return z3::implies(args[0], args[1]);
    case Z3_OP_XOR:
      if (!all()) return std::nullopt;
      return z3::expr(ctx_, Z3_mk_xor(ctx_, args[0], args[1]));
    case Z3_OP_ITE:
      if (!all()) return std::nullopt;
      return z3::ite(args[0], args[1], args[2]);
    case Z3_OP_EQ:
    case Z3_OP_IFF:
    case Z3_OP_DISTINCT: {
      const z3::sort s = e.arg(0).get_sort();
      if (!s.is_int() && !finiteSort(s)) return std::nullopt;
      if (s.is_int() && values_) return comparison(e);
      if (!all()) return std::nullopt;
      if (e.decl().decl_kind() != Z3_OP_DISTINCT) return args[0] == args[1];
      return z3::distinct(vectorOf(ctx_, args));
    }
    case Z3_OP_LE:
    case Z3_OP_LT:
    case Z3_OP_GE:
    case Z3_OP_GT: {
      if (values_) return comparison(e);
      // With codes, only between numerals, where it folds to a truth value.
      z3::expr v = e.simplify();
      if (v.is_true() || v.is_false()) return v;
      wantsValues_ = true;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The elements that a conjunct says a term is not: x /= v, or not (x = v), for a term x of
// a scalar type and one of its elements v; in a conjunct that is a conjunction, those of its own.
void FiniteRoute::exclude(const z3::expr& conjunct, std::vector<std::pair<unsigned, unsigned>>& out) {
  if (!conjunct.is_app()) return;
  const Z3_decl_kind k = conjunct.decl().decl_kind();
  if (k == Z3_OP_AND) {
    for (unsigned i = 0; i < conjunct.num_args(); ++i) exclude(conjunct.arg(i), out);
    return;
  }
  z3::expr pair = conjunct;
  if (k == Z3_OP_NOT && conjunct.arg(0).is_app() && conjunct.arg(0).decl().decl_kind() == Z3_OP_EQ) pair = conjunct.arg(0);
  else if (k != Z3_OP_DISTINCT) return;
  if (pair.num_args() != 2) return;
  for (int side = 0; side < 2; ++side) {
    const z3::expr x = pair.arg(side), v = pair.arg(1 - side);
    if (isValue(x) || !isValue(v) || x.is_bool() || !finiteSort(x.get_sort())) continue;
    const std::vector<z3::expr> vs = values(x.get_sort());
    for (unsigned i = 0; i < vs.size(); ++i)
      if (z3::eq(vs[i], v)) out.emplace_back(x.id(), i);
  }
}

// A conjunction, each conjunct translated with the elements that the conjuncts exclude.
std::optional<z3::expr> FiniteRoute::conjunction(const z3::expr& e) {
  std::vector<std::pair<unsigned, unsigned>> found = excluded_;
  for (unsigned i = 0; i < e.num_args(); ++i) exclude(e.arg(i), found);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  const unsigned outer = context_;
  std::swap(found, excluded_);  // found: the outer set, while the conjuncts are translated
  if (excluded_.size() != found.size())
    context_ = contexts_.emplace(excluded_, static_cast<unsigned>(contexts_.size() + 1)).first->second;
  std::vector<z3::expr> args;
  for (unsigned i = 0; i < e.num_args(); ++i) {
    std::optional<z3::expr> a = translate(e.arg(i));
    if (!a) break;
    args.push_back(*a);
  }
  std::swap(found, excluded_);
  context_ = outer;
  if (args.size() != e.num_args()) return std::nullopt;
  return z3::mk_and(vectorOf(ctx_, args));
}

// vs, the values of a's type, less those that the conjunctions around say a is not (unless
// that is all of them).
void FiniteRoute::dropExcluded(const z3::expr& a, std::vector<z3::expr>& vs) const {
  auto it = std::lower_bound(excluded_.begin(), excluded_.end(), std::make_pair(a.id(), 0u));
  std::vector<z3::expr> kept;
  for (unsigned i = 0; i < vs.size(); ++i) {
    if (it != excluded_.end() && it->first == a.id() && it->second == i) {
      ++it;
      continue;
    }
    kept.push_back(vs[i]);
  }
  if (!kept.empty()) vs = std::move(kept);
}

// A comparison of integers as values, exact and counted in the proved width.
std::optional<z3::expr> FiniteRoute::comparison(const z3::expr& e) {
  std::vector<IntTerm> ts;
  for (unsigned i = 0; i < e.num_args(); ++i) {
    std::optional<IntTerm> t = integerTerm(e.arg(i));
    if (!t) return std::nullopt;
    ts.push_back(*t);
  }
  const Z3_decl_kind k = e.decl().decl_kind();
  if (k == Z3_OP_DISTINCT) return diff_.distinct(ts);
  if (ts.size() != 2) return std::nullopt;
  return diff_.compare(k, ts[0], ts[1]);
}

// An integer term as a value: numerals (and arithmetic on them, folded), constants and
// points, if-then-else, sums, differences, negations and products by a numeral.
std::optional<IntTerm> FiniteRoute::integerTerm(const z3::expr& e) {
  const uint64_t id = memoKey(e);
  if (auto it = intMemo_.find(id); it != intMemo_.end() && it->second.level <= giving_) return it->second.t;
  std::optional<IntTerm> t;
  if (onlyNumerals(e)) {
    z3::expr v = e.is_numeral() ? e : e.simplify();
    if (v.is_numeral()) t = diff_.numeral(mpz_class(Z3_get_numeral_string(ctx_, v)));
  } else if (e.is_app()) {
    t = integerApp(e);
  }
  intMemo_[id] = Memo<IntTerm>{t, giving_};
  if (giving_ > 0) levels_[giving_].intMemoIds.push_back(id);
  return t;
}

std::optional<IntTerm> FiniteRoute::integerApp(const z3::expr& e) {
  const unsigned n = e.num_args();
  std::vector<IntTerm> args;
  auto all = [&](unsigned from) {
    for (unsigned i = from; i < n; ++i) {
      std::optional<IntTerm> a = integerTerm(e.arg(i));
      if (!a) return false;
      args.push_back(*a);
    }
    return n > from;
  };
  switch (e.decl().decl_kind()) {
    case Z3_OP_UNINTERPRETED: {
      std::vector<z3::expr> reached;
      std::optional<z3::expr> bv = apply(e, &reached);
      if (!bv || reached.empty() || reached.size() > DifferenceLogic::kMaxForms) return std::nullopt;
      return diff_.oneOf(*bv, reached);
    }
    case Z3_OP_ITE: {
      std::optional<z3::expr> c = translate(e.arg(0));
      if (!c || !all(1)) return std::nullopt;
      return diff_.choice(*c, args[0], args[1]);
    }
    case Z3_OP_ADD:
    case Z3_OP_SUB: {
      if (!all(0)) return std::nullopt;
      std::optional<IntTerm> t = args[0];
      for (size_t i = 1; i < args.size() && t; ++i) t = diff_.sum(*t, args[i], e.decl().decl_kind() == Z3_OP_SUB);
      return t;
    }
    case Z3_OP_UMINUS:
      if (!all(0)) return std::nullopt;
      return diff_.scaled(args[0], -1);
    case Z3_OP_MUL: {
      // A product by numerals alone.
      mpz_class k = 1;
      std::optional<z3::expr> other;
      for (unsigned i = 0; i < n; ++i) {
        z3::expr a = e.arg(i);
        if (onlyNumerals(a)) {
          z3::expr v = a.is_numeral() ? a : a.simplify();
          if (!v.is_numeral()) return std::nullopt;
          k *= mpz_class(Z3_get_numeral_string(ctx_, v));
        } else if (other) {
          return std::nullopt;
        } else {
          other = a;
        }
      }
      if (!other) return std::nullopt;  // numerals alone were folded before
      std::optional<IntTerm> t = integerTerm(*other);
      if (!t) return std::nullopt;
      return diff_.scaled(*t, k);
    }
    default:
      return std::nullopt;
  }
}

// An application of an uninterpreted function (or an uninterpreted constant).
std::optional<z3::expr> FiniteRoute::apply(const z3::expr& e, std::vector<z3::expr>* reached) {
  const z3::func_decl d = e.decl();
  const z3::sort range = d.range();
  const unsigned n = e.num_args();
  if (n == 0) {
    if (!range.is_bool() && !range.is_int() && !finiteSort(range)) return std::nullopt;
    auto it = constantIndex_.find(d.id());
    if (it == constantIndex_.end()) {
      if (range.is_bool()) {
        boolConstants_.push_back(d);
        it = constantIndex_.emplace(d.id(), e).first;
      } else {
        it = constantIndex_.emplace(d.id(), atom(range, d.name().str().c_str())).first;
        constants_.emplace_back(d, it->second);
      }
    }
    if (reached) reached->push_back(it->second);
    return it->second;
  }
  if (!range.is_int() && !finiteSort(range)) return std::nullopt;
  std::vector<std::vector<z3::expr>> choices(n);
  std::vector<std::optional<z3::expr>> picked(n);
  if (!argumentChoices(e, choices, picked)) return std::nullopt;
  return pick(d, choices, picked, reached);
}

// Each argument of the application: one value, or (picked: the argument translated) the
// values of its type, among which it picks. False where the question cannot say it.
bool FiniteRoute::argumentChoices(const z3::expr& e, std::vector<std::vector<z3::expr>>& choices,
                                  std::vector<std::optional<z3::expr>>& picked) {
  size_t combos = 1;
  for (unsigned i = 0; i < e.num_args(); ++i) {
    z3::expr a = e.arg(i);
    const z3::sort s = a.get_sort();
    if (s.is_int()) {
      z3::expr v = a.is_numeral() ? a : a.simplify();
      if (!v.is_numeral()) return false;
      choices[i] = {v};
    } else if (finiteSort(s)) {
      std::optional<z3::expr> t = translate(a);
      if (!t) return false;
      if (isValue(a)) {
        choices[i] = {a};
      } else {
        choices[i] = values(s);
        dropExcluded(a, choices[i]);
        picked[i] = t;
      }
    } else {
      return false;
    }
    combos *= choices[i].size();
    if (combos > kMaxChoices) return false;
  }
  return true;
}

// The points of d at the choices, picked among by nested if-then-else over the arguments
// that are not values, innermost last.
std::optional<z3::expr> FiniteRoute::pick(const z3::func_decl& d, const std::vector<std::vector<z3::expr>>& choices,
                                          const std::vector<std::optional<z3::expr>>& picked,
                                          std::vector<z3::expr>* reached) {
  const size_t n = choices.size();
  std::vector<z3::expr> at;
  std::function<std::optional<z3::expr>(size_t)> build = [&](size_t i) -> std::optional<z3::expr> {
    if (i == n) {
      std::optional<z3::expr> p = point(d, at);
      if (p && reached) reached->push_back(*p);
      return p;
    }
    std::optional<z3::expr> out;
    for (size_t k = choices[i].size(); k-- > 0;) {
      at.push_back(choices[i][k]);
      std::optional<z3::expr> r = build(i + 1);
      at.pop_back();
      if (!r) return std::nullopt;
      if (!out) {
        out = r;  // the last value: what none of the others is
      } else {
        std::optional<z3::expr> c = translate(choices[i][k]);
        if (!c) return std::nullopt;
        out = z3::ite(*picked[i] == *c, *r, *out);
      }
    }
    return out;
  };
  return build(0);
}

std::optional<z3::expr> FiniteRoute::point(const z3::func_decl& d, const std::vector<z3::expr>& args) {
  std::vector<unsigned> key{d.id()};
  for (const auto& a : args) key.push_back(a.id());
  auto it = pointIndex_.find(key);
  if (it != pointIndex_.end()) return points_[it->second].atom;
  z3::expr a = atom(d.range(), d.name().str().c_str());
  pointIndex_.emplace(key, points_.size());
  pointOfAtom_.emplace(a.id(), points_.size());
  points_.push_back(Point{d, args, a});
  return a;
}

FiniteRoute::Answer FiniteRoute::check(const z3::expr_vector& assumptions, const std::vector<z3::expr>& formulas,
                                       bool wantModel, std::optional<z3::model>& model) {
  release(true);
  if (off_ || blocked()) return NotTaken;
  // Anything unexpected of this route (Z3 refusing the finite question, a model that
  // breaks a formula) leaves the question to the other route, from now on.
  auto fault = [this] {
    off_ = true;
    solver_.reset();
    return NotTaken;
  };
  if (diff_.beyond() && !covered_ && diff_.beyondAtBase()) return fault();
  try {
    if (!widen()) {
      // No width is proved: beyond difference logic, and no intervals make up for it.
      if (diff_.beyondAtBase()) return fault();
      return NotTaken;
    }
    z3::check_result r = assumptions.empty() ? solver_->check() : solver_->check(assumptions);
    if (r == z3::unsat) return Unsat;
    if (r != z3::sat) return fault();
    z3::model m = mapBack(solver_->get_model());
    for (const auto& f : formulas)
      if (!m.eval(f, true).is_true()) return fault();
    if (wantModel) model = m;
    return Sat;
  } catch (const z3::exception&) {
    return fault();
  }
}

// Where the width in use no longer holds the integers of the question, a wider one, and
// the question built anew: codes with room for eight times the values needed; values with
// room for eight times the bound proved at the first check after they became values (the
// width chosen for the question, narrower or wider), four times later.
bool FiniteRoute::widen() {
  if (!values_) {
    if (needed() <= (size_t(1) << width_)) return true;
    width_ = bitsFor(needed()) + 3;
  } else {
    const std::optional<mpz_class> b = provedBound();
    if (!b) return false;
    const unsigned w = DifferenceLogic::widthFor(*b);
    if (sized_ && w <= width_) return true;
    const unsigned chosen = w + (sized_ ? kValueHeadroom : kFirstValueHeadroom);
    sized_ = true;
    if (chosen == width_) return true;
    width_ = chosen;
  }
  ++rebuilds_;
  rebuild();
  return true;
}

// The model of the question as asked: codes to their integers, the points of each
// function as the entries of its interpretation.
namespace {

uint64_t codeOf(const z3::model& fm, const z3::expr& atom) {
  uint64_t c = 0;
  fm.eval(atom, true).is_numeral_u64(c);
  return c;
}

}  // namespace

// The integer of each code in the model: a numeral's code is the numeral, the other codes
// in increasing order the least integers from 0 on that no numeral is.
std::map<uint64_t, mpz_class> FiniteRoute::integers(const z3::model& fm) const {
  std::map<uint64_t, mpz_class> out;
  std::set<mpz_class> taken;
  for (size_t i = 0; i < numeralTerms_.size(); ++i) {
    mpz_class v(Z3_get_numeral_string(ctx_, numeralTerms_[i]));
    out.emplace(i, v);
    taken.insert(v);
  }
  std::set<uint64_t> others;
  for (const auto& [d, atom] : constants_)
    if (d.range().is_int()) others.insert(codeOf(fm, atom));
  for (const auto& p : points_)
    if (p.decl.range().is_int()) others.insert(codeOf(fm, p.atom));
  mpz_class next = 0;
  for (uint64_t c : others) {
    if (out.count(c)) continue;
    while (taken.count(next)) ++next;
    out.emplace(c, next++);
  }
  return out;
}

z3::model FiniteRoute::mapBack(const z3::model& fm) {
  const std::map<uint64_t, mpz_class> ints = values_ ? std::map<uint64_t, mpz_class>() : integers(fm);
  auto valueOf = [&](const z3::expr& atom, const z3::sort& s) -> z3::expr {
    if (s.is_bool()) return fm.eval(atom, true);
    if (!s.is_int()) return element(s, codeOf(fm, atom));
    if (values_) return ctx_.int_val(DifferenceLogic::signedValue(fm.eval(atom, true)).get_str().c_str());
    return ctx_.int_val(ints.at(codeOf(fm, atom)).get_str().c_str());
  };
  z3::model m(ctx_);
  for (auto d : boolConstants_) {
    z3::expr v = fm.eval(d(), true);
    m.add_const_interp(d, v);
  }
  for (auto [d, atom] : constants_) {
    z3::expr v = valueOf(atom, d.range());
    m.add_const_interp(d, v);
  }
  std::map<unsigned, z3::func_interp> interps;
  for (const auto& p : points_) {
    z3::sort range = p.decl.range();
    auto it = interps.find(p.decl.id());
    if (it == interps.end()) {
      z3::expr otherwise = range.is_int() ? ctx_.int_val(0) : values(range).front();
      z3::func_decl d = p.decl;
      it = interps.emplace(p.decl.id(), m.add_func_interp(d, otherwise)).first;
    }
    z3::expr_vector args(ctx_);
    for (const auto& a : p.args) args.push_back(a);
    z3::expr v = valueOf(p.atom, range);
    it->second.add_entry(args, v);
  }
  return m;
}

}  // namespace vxsolver
