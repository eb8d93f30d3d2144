#include "ys_diff.hpp"

#include <algorithm>
#include <map>

namespace vxsolver {

namespace {

// The least width whose signed range holds v.
unsigned signedBits(const mpz_class& v) {
  // v >= 0 needs v <= 2^(w-1) - 1; v < 0 needs -v <= 2^(w-1).
  mpz_class m = v >= 0 ? mpz_class(v) : mpz_class(-v - 1);
  return static_cast<unsigned>(m == 0 ? 1 : mpz_sizeinbase(m.get_mpz_t(), 2) + 1);
}

// v in two's complement on `width` bits, as a bit-vector value.
z3::expr bvOf(z3::context& ctx, const mpz_class& v, unsigned width) {
  mpz_class u = v;
  if (u < 0) u += mpz_class(1) << width;
  return ctx.bv_val(u.get_str().c_str(), width);
}

Linear plus(const Linear& a, const Linear& b, const mpz_class& k) {
  // a + k * b
  Linear out;
  out.constant = a.constant + k * b.constant;
  size_t i = 0, j = 0;
  while (i < a.terms.size() || j < b.terms.size()) {
    if (j == b.terms.size() || (i < a.terms.size() && a.terms[i].first < b.terms[j].first)) {
      out.terms.push_back(a.terms[i++]);
    } else if (i == a.terms.size() || b.terms[j].first < a.terms[i].first) {
      out.terms.emplace_back(b.terms[j].first, k * b.terms[j].second);
      ++j;
    } else {
      mpz_class c = a.terms[i].second + k * b.terms[j].second;
      if (c != 0) out.terms.emplace_back(a.terms[i].first, c);
      ++i;
      ++j;
    }
  }
  return out;
}

bool isIte(const z3::expr& e) { return e.is_app() && e.decl().decl_kind() == Z3_OP_ITE; }
bool isLeaf(const z3::expr& e) { return e.is_app() && e.num_args() == 0; }

z3::expr atWidth(const z3::expr& e, unsigned w) {
  const unsigned v = e.get_sort().bv_size();
  return w > v ? z3::sext(e, w - v) : e;
}

// x + y (or x - y) on w bits, added inside the choices of x where y is a numeral, so that
// a comparison can split at them.
z3::expr added(const z3::expr& x, const z3::expr& y, bool minus, unsigned w) {
  if (isIte(x) && y.is_numeral())
    return z3::ite(x.arg(0), added(x.arg(1), y, minus, w), added(x.arg(2), y, minus, w));
  const z3::expr a = atWidth(x, w), b = atWidth(y, w);
  return minus ? a - b : a + b;
}

using Forms = std::shared_ptr<const std::vector<Linear>>;

// Every a + k * b of a form a of as and b of bs; none past kMaxForms.
std::optional<Forms> combined(const Forms& as, const Forms& bs, const mpz_class& k) {
  if (as->size() * bs->size() > DifferenceLogic::kMaxForms) return std::nullopt;
  auto out = std::make_shared<std::vector<Linear>>();
  for (const auto& a : *as)
    for (const auto& b : *bs) out->push_back(plus(a, b, k));
  return Forms(out);
}

}  // namespace

void DifferenceLogic::reset(unsigned width) {
  width_ = width;
  levels_.assign(1, Weights{});
  at_ = 0;
}

void DifferenceLogic::countAt(size_t level) {
  if (levels_.size() <= level) levels_.resize(level + 1);
  at_ = level;
}

void DifferenceLogic::dropLevel(size_t level) {
  if (level > 0 && levels_.size() > level) levels_.resize(level);
  at_ = std::min(at_, levels_.size() - 1);
}

IntTerm DifferenceLogic::oneOf(const z3::expr& bv, const std::vector<z3::expr>& atoms) const {
  auto forms = std::make_shared<std::vector<Linear>>();
  for (const auto& a : atoms) {
    forms->emplace_back();
    forms->back().terms.emplace_back(a.id(), 1);
  }
  return IntTerm{bv, width_, forms};
}

IntTerm DifferenceLogic::numeral(const mpz_class& v) const {
  Linear l;
  l.constant = v;
  const unsigned w = signedBits(v);
  return IntTerm{bvOf(ctx_, v, w), w, std::make_shared<std::vector<Linear>>(1, l)};
}

std::optional<IntTerm> DifferenceLogic::sum(const IntTerm& a, const IntTerm& b, bool minus) const {
  const unsigned w = std::max(a.width, b.width) + 1;
  std::optional<Forms> forms = combined(a.forms, b.forms, minus ? -1 : 1);
  if (w > kMaxWidth || !forms) return std::nullopt;
  return IntTerm{added(a.bv, b.bv, minus, w), w, *forms};
}

std::optional<IntTerm> DifferenceLogic::scaled(const IntTerm& a, const mpz_class& k) const {
  if (k == 0) return numeral(0);
  // |a| <= 2^(wa-1) and |k| <= 2^(wk-1): the product needs at most wa + wk bits.
  const unsigned wk = signedBits(k), w = a.width + wk;
  if (w > kMaxWidth) return std::nullopt;
  auto forms = std::make_shared<std::vector<Linear>>();
  for (const auto& l : *a.forms) forms->push_back(plus(Linear{}, l, k));
  return IntTerm{atWidth(a.bv, w) * bvOf(ctx_, k, w), w, forms};
}

std::optional<IntTerm> DifferenceLogic::choice(const z3::expr& cond, const IntTerm& a, const IntTerm& b) const {
  if (a.forms->size() + b.forms->size() > kMaxForms) return std::nullopt;
  const unsigned w = std::max(a.width, b.width);
  auto forms = std::make_shared<std::vector<Linear>>(*a.forms);
  forms->insert(forms->end(), b.forms->begin(), b.forms->end());
  return IntTerm{z3::ite(cond, atWidth(a.bv, w), atWidth(b.bv, w)), w, forms};
}

// Counts the leaf atoms a - b op c in the weights; false if one is not of difference logic.
bool DifferenceLogic::count(const IntTerm& a, const IntTerm& b) {
  if (a.forms->size() * b.forms->size() > kMaxPairs) return false;
  for (const auto& x : *a.forms)
    for (const auto& y : *b.forms)
      if (!countDifference(x, y)) return false;
  return true;
}

bool DifferenceLogic::isDifference(const Linear& d) {
  switch (d.terms.size()) {
    case 0:
      return true;
    case 1:
      return abs(d.terms[0].second) == 1;
    case 2:
      return d.terms[0].second + d.terms[1].second == 0 && abs(d.terms[0].second) == 1;
    default:
      return false;
  }
}

bool DifferenceLogic::countDifference(const Linear& a, const Linear& b) {
  Linear d = plus(a, b, -1);
  if (d.terms.empty()) return true;  // numerals alone: the atom is true or false, whatever the variables
  Weights& at = levels_[at_];
  if (!isDifference(d)) {
    ++at.beyond;
    at.leaves.push_back(std::move(d));
    return true;
  }
  const mpz_class w = abs(d.constant) + 1;
  auto raise = [&](mpz_class& to) {
    if (to < w) to = w;
  };
  if (d.terms.size() == 1) raise(at.zero);
  for (const auto& [id, k] : d.terms)
    if (d.terms.size() == 2) raise(at.of[id]);
  at.leaves.push_back(std::move(d));
  return true;
}

namespace {

z3::expr comparator(Z3_decl_kind op, const z3::expr& x0, const z3::expr& y0) {
  const unsigned w = std::max(x0.get_sort().bv_size(), y0.get_sort().bv_size());
  const z3::expr x = atWidth(x0, w), y = atWidth(y0, w);
  switch (op) {
    case Z3_OP_LE:
      return z3::sle(x, y);
    case Z3_OP_LT:
      return z3::slt(x, y);
    case Z3_OP_GE:
      return z3::sge(x, y);
    case Z3_OP_GT:
      return z3::sgt(x, y);
    default:
      return x == y;
  }
}

// The comparison split at the choices of its sides that the other side shares (or where
// the other side is a constant or a numeral): one comparison of the chosen values each.
z3::expr split(Z3_decl_kind op, const z3::expr& x, const z3::expr& y) {
  if (isIte(x) && ((isIte(y) && z3::eq(x.arg(0), y.arg(0))) || isLeaf(y))) {
    const bool both = isIte(y);
    return z3::ite(x.arg(0), split(op, x.arg(1), both ? y.arg(1) : y), split(op, x.arg(2), both ? y.arg(2) : y));
  }
  if (isIte(y) && isLeaf(x)) return z3::ite(y.arg(0), split(op, x, y.arg(1)), split(op, x, y.arg(2)));
  return comparator(op, x, y);
}

}  // namespace

std::optional<z3::expr> DifferenceLogic::compare(Z3_decl_kind op, const IntTerm& a, const IntTerm& b) {
  if (!count(a, b)) return std::nullopt;
  switch (op) {
    case Z3_OP_EQ:
    case Z3_OP_LE:
    case Z3_OP_LT:
    case Z3_OP_GE:
    case Z3_OP_GT:
      return split(op, a.bv, b.bv);
    default:
      return std::nullopt;
  }
}

std::optional<z3::expr> DifferenceLogic::distinct(const std::vector<IntTerm>& ts) {
  unsigned w = 0;
  for (size_t i = 0; i < ts.size(); ++i) {
    w = std::max(w, ts[i].width);
    for (size_t j = i + 1; j < ts.size(); ++j)
      if (!count(ts[i], ts[j])) return std::nullopt;
  }
  z3::expr_vector v(ctx_);
  for (const auto& t : ts) v.push_back(atWidth(t.bv, w));
  return z3::distinct(v);
}

mpz_class DifferenceLogic::bound(size_t variables) const {
  // Twice z's weight, and the sum of the largest weights of all variables but one: all of
  // them less the least, which is 0 where a variable takes part in no atom of two.
  // A variable's weight is the largest it has at any open level.
  mpz_class zero = 0;
  std::unordered_map<unsigned, mpz_class> weight;
  for (const Weights& l : levels_) {
    zero = std::max(zero, l.zero);
    for (const auto& [id, w] : l.of) {
      mpz_class& to = weight[id];
      if (to < w) to = w;
    }
  }
  mpz_class total = 0, least = 0;
  size_t weighed = 0;
  for (const auto& [id, w] : weight) {
    total += w;
    if (weighed == 0 || w < least) least = w;
    weighed += w > 0;
  }
  if (weighed < variables) least = 0;
  return 2 * zero + total - least;
}

unsigned DifferenceLogic::neededWidth(size_t variables) const { return signedBits(bound(variables)); }

unsigned DifferenceLogic::widthFor(const mpz_class& b) { return signedBits(b); }

bool DifferenceLogic::beyond(size_t from) const {
  for (size_t i = from; i < levels_.size(); ++i)
    if (levels_[i].beyond > 0) return true;
  return false;
}

// The weights of the leaf atoms counted with intervals, of one level.
struct DifferenceLogic::Ranged {
  unsigned version = 0;
  size_t done = 0;  // the leaves counted
  bool beyond = false;
  mpz_class zero = 0, reach = 0;
  std::unordered_map<unsigned, mpz_class> of;
};

namespace {

// At most this many terms of a leaf atom within an interval or at their start.
constexpr size_t kMostRooted = 4;

void addTimes(const mpz_class& k, const Interval& in, mpz_class& low, mpz_class& high) {
  const mpz_class a = k * in.lo, b = k * in.hi;
  low += a < b ? a : b;
  high += a < b ? b : a;
}

}  // namespace

void DifferenceLogic::countRanged(const Linear& d, const Classify& classify, Ranged& into) {
  struct Rooted {
    unsigned root;
    mpz_class k;
    Interval in;
  };
  mpz_class low = d.constant, high = d.constant;
  std::map<unsigned, mpz_class> free;
  std::vector<Rooted> rooted;
  for (const auto& [id, k] : d.terms) {
    const Class c = classify(id);
    if (!c.in) {
      free[id] += k;
      continue;
    }
    const mpz_class far = abs(c.in->lo) < abs(c.in->hi) ? abs(c.in->hi) : abs(c.in->lo);
    if (into.reach < far) into.reach = far;
    if (c.in->orStart) rooted.push_back(Rooted{c.root, k, *c.in});
    else addTimes(k, *c.in, low, high);
  }
  if (rooted.size() > kMostRooted) {
    into.beyond = true;
    return;
  }
  // Each term of `rooted` within its interval (its bit set) or at its root.
  for (unsigned mask = 0; mask < (1u << rooted.size()); ++mask) {
    mpz_class lo = low, hi = high;
    std::map<unsigned, mpz_class> vars = free;
    for (size_t j = 0; j < rooted.size(); ++j)
      if (mask & (1u << j)) addTimes(rooted[j].k, rooted[j].in, lo, hi);
      else vars[rooted[j].root] += rooted[j].k;
    Linear rest;
    for (const auto& [id, k] : vars)
      if (k != 0) rest.terms.emplace_back(id, k);
    if (!isDifference(rest)) {
      into.beyond = true;
      return;
    }
    const mpz_class w = mpz_class(abs(lo) < abs(hi) ? abs(hi) : abs(lo)) + 1;
    if (rest.terms.size() == 1 && into.zero < w) into.zero = w;
    for (const auto& [id, k] : rest.terms)
      if (rest.terms.size() == 2) {
        mpz_class& to = into.of[id];
        if (to < w) to = w;
      }
  }
}

std::optional<mpz_class> DifferenceLogic::boundWith(const Classify& classify, unsigned version) const {
  mpz_class zero = 0, reach = 0;
  std::unordered_map<unsigned, mpz_class> weight;
  for (const Weights& l : levels_) {
    if (!l.ranged || l.ranged->version != version) {
      l.ranged = std::make_shared<Ranged>();
      l.ranged->version = version;
    }
    Ranged& r = *l.ranged;
    for (; r.done < l.leaves.size() && !r.beyond; ++r.done) countRanged(l.leaves[r.done], classify, r);
    if (r.beyond) return std::nullopt;
    if (zero < r.zero) zero = r.zero;
    if (reach < r.reach) reach = r.reach;
    for (const auto& [id, w] : r.of) {
      mpz_class& to = weight[id];
      if (to < w) to = w;
    }
  }
  mpz_class total = 2 * zero;
  for (const auto& [id, w] : weight) total += w;
  return total < reach ? reach : total;
}

mpz_class DifferenceLogic::signedValue(const z3::expr& bvValue) {
  mpz_class v(Z3_get_numeral_string(bvValue.ctx(), bvValue));
  const unsigned w = bvValue.get_sort().bv_size();
  if (v >= mpz_class(1) << (w - 1)) v -= mpz_class(1) << w;
  return v;
}

}  // namespace vxsolver
