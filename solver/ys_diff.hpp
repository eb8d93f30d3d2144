// Integers of difference logic on the SAT core, as signed bit-vectors of a width that is
// proved to keep every answer (the SAT route's encoding of integers by value, see
// ys_finite.hpp).
//
// Each integer term becomes an exact bit-vector term: the variables (integer constants and
// the points of functions) are signed bit-vectors of one width W, and every sum,
// difference, negation, product by a numeral and comparison is evaluated in a width that
// holds every value it can take, so nothing wraps: a model of the bit-vector question is a
// model of the integer question, and the integer question with every variable in
// [-2^(W-1), 2^(W-1) - 1] is exactly the bit-vector one.
//
// The width is proved for the question. Split each comparison at its if-then-else terms
// into leaf atoms (one per choice of each if-then-else); each must read x - y op c or
// x op c (op one of =, <, <=, >, >=, and distinct as pairs of /=), with x op c read as
// x - z op c for a variable z that is 0. Take any integer model and fix its Booleans and
// the truth of each leaf atom: every leaf literal is then a difference constraint
// u - v <= w with |w| <= |c| + 1 (a strict or negated atom costs the 1; a /= takes the side
// the model satisfies). The model shows the system has no negative cycle, so the shortest
// distances from a new source (0 to every variable) satisfy it too, and every variable's
// value less z's lies within the weight of a simple path among the variables and z. Such a
// path passes z at most once, so at most two of its edges come from atoms x op c: charge
// them to z, whose weight is the largest |c| + 1 of those atoms. Charge every other edge to
// the variable it ends at, whose weight is the largest |c| + 1 of the atoms x - y op c it
// takes part in: the path ends its edges at distinct variables, all but its first, so at
// most all the variables but one are charged. Every value thus lies within B of z, where
// B = 2 * z's weight + the sum of the variables' weights less the least of them (0 where a
// variable is in no atom of two). A question with a model has one with every variable in
// [-B, B], and W is proved once 2^(W-1) - 1 >= B.
//
// Where some integer terms have an interval proved for every model of the question
// (ys_ranges.hpp), a leaf atom may read more than two variables, as long as the variables
// without an interval read x - y or x: fix a model, and with it the value of every term
// with an interval (within it); each leaf atom is then an atom of difference logic over the
// other variables, x - y op c' or x op c' with |c'| no more than |c| and the largest the
// terms fixed can add. The bound above, over those variables with the weights of c', has a
// model with each of them in [-B, B] and the terms fixed where they were: the width must
// hold B and every interval. A term whose interval is "within it or at the term's value at
// step 0" is, in the model fixed, one or the other: fixed where it is within, and otherwise
// read as a variable of its own start (its root, which all the steps of the term share, so
// that a copy from one step to the next reads root - root and weighs nothing); the bound
// takes every such choice of the terms of each leaf atom.
#pragma once
#include <gmpxx.h>
#include <z3++.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ys_ranges.hpp"

namespace vxsolver {

// A sum of variables (by the id of the bit-vector constant that stands for each) with
// integer coefficients, and a constant.
struct Linear {
  std::vector<std::pair<unsigned, mpz_class>> terms;  // by id, increasing; no zero coefficient
  mpz_class constant;
};

// An integer term in exact arithmetic: a signed bit-vector as wide as its values need while
// each variable lies in the variables' width, and the linear forms it can take, one for
// each choice of its if-then-else terms.
struct IntTerm {
  z3::expr bv;
  unsigned width;
  std::shared_ptr<const std::vector<Linear>> forms;
};

class DifferenceLogic {
 public:
  explicit DifferenceLogic(z3::context& ctx) : ctx_(ctx) {}

  // Forgets every atom; the variables from now on are `width` bits wide.
  void reset(unsigned width);
  // The comparisons made from now on count at this level (of the open scopes, 0 the base)
  // until the level is dropped, with every level above it.
  void countAt(size_t level);
  void dropLevel(size_t level);
  unsigned width() const { return width_; }

  // The terms, or none where they leave difference logic or grow past what it takes.
  // bv, which is one of the variables `atoms` (bit-vector constants of the width).
  IntTerm oneOf(const z3::expr& bv, const std::vector<z3::expr>& atoms) const;
  IntTerm numeral(const mpz_class& v) const;
  std::optional<IntTerm> sum(const IntTerm& a, const IntTerm& b, bool minus) const;
  std::optional<IntTerm> scaled(const IntTerm& a, const mpz_class& k) const;
  std::optional<IntTerm> choice(const z3::expr& cond, const IntTerm& a, const IntTerm& b) const;
  // The comparison of the terms (op: Z3_OP_EQ, _LE, _LT, _GE or _GT), whose leaf atoms are
  // counted in the bound (those beyond difference logic kept for a bound with intervals).
  std::optional<z3::expr> compare(Z3_decl_kind op, const IntTerm& a, const IntTerm& b);
  // All of the terms distinct, counted as the pairs of /= they are.
  std::optional<z3::expr> distinct(const std::vector<IntTerm>& ts);

  // B for a question of `variables` integer variables (besides z) and the atoms counted,
  // and the least width whose signed range holds [-B, B].
  mpz_class bound(size_t variables) const;
  unsigned neededWidth(size_t variables) const;
  // Whether a leaf atom counted at an open level (at or above `from`) is beyond difference logic.
  bool beyond(size_t from = 0) const;
  bool beyondAtBase() const { return levels_.front().beyond > 0; }
  // How a variable is read in a bound with intervals: free (no interval), fixed within one,
  // or (orStart) within it or equal to its root, a free variable.
  struct Class {
    std::optional<Interval> in;
    unsigned root = 0;
  };
  using Classify = std::function<Class(unsigned id)>;
  // B with the variables read as `classify` says, and at least every interval reaches; none
  // where a leaf atom is beyond difference logic over the free variables. While `version`
  // stays the same, classify must give the same for every id (what was counted is kept).
  std::optional<mpz_class> boundWith(const Classify& classify, unsigned version) const;
  // The least width whose signed range holds [-b, b].
  static unsigned widthFor(const mpz_class& b);

  // The integer of a bit-vector value read as signed.
  static mpz_class signedValue(const z3::expr& bvValue);

  // At most this many linear forms for one term, and pairs of them for one comparison.
  static constexpr size_t kMaxForms = 1024;
  static constexpr size_t kMaxPairs = 1 << 16;
  // No term wider than this.
  static constexpr unsigned kMaxWidth = 512;

 private:
  bool count(const IntTerm& a, const IntTerm& b);
  bool countDifference(const Linear& a, const Linear& b);
  static bool isDifference(const Linear& d);
  struct Ranged;
  static void countRanged(const Linear& d, const Classify& classify, Ranged& into);

  z3::context& ctx_;
  unsigned width_ = 0;
  struct Weights {
    std::unordered_map<unsigned, mpz_class> of;  // the variables with any, by id
    mpz_class zero = 0;                          // z's
    std::vector<Linear> leaves;                  // every leaf atom, as its left side less its right
    size_t beyond = 0;                           // how many of them are beyond difference logic
    mutable std::shared_ptr<Ranged> ranged;      // what boundWith counted of them
  };
  std::vector<Weights> levels_{1};
  size_t at_ = 0;
};

}  // namespace vxsolver
