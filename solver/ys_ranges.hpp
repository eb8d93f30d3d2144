// Intervals of the integer state, proved by induction over the steps of an unrolling
// (ys_steps.hpp), for the SAT route's width (ys_diff.hpp).
//
// Every interval is the hull [lo, hi] of the integer numerals that init and the transition
// name, and of the start values that init pins. The candidates are the integer state terms
// at each finite argument (every object, the unnamed ones and null included), checked with
// Z3's SMT kernel, each check under a budget of Z3's resource units, in three rounds; in
// each, a model that breaks a candidate drops it, until no model does (as Houdini does):
//  1. Terms that start pinned: Init => t(0) = v; then, with every candidate kept within
//     the hull at step 0, F_0 => t(1) within it. These lie in the hull at every step.
//  2. Every other term: with a fresh r_t for each, t(0) within the hull or r_t, and the
//     terms of round 1 within it, F_0 => t(1) within the hull or r_t. At step 0, r_t is
//     t(0) itself: these lie in the hull, or at their own start value, at every step (an
//     unnamed object's field that the steps copy or set within the hull, say).
//  3. The calls' integer arguments: with rounds 1 and 2 at step 0, F_0 => a(0) within the
//     hull. These lie in it at every step a call is made.
// What is kept is inductive: it holds at step 0, and every step F_k (F_0 moved by k) keeps
// it, so it holds in every model of Init and F_0 .. F_{n-1}, at every step 0 .. n (a call's
// argument at 0 .. n - 1). A term dropped, or an uninterpreted constant, has no interval.
// Nothing is assumed: where a check runs out of its budget, the round gives nothing.
#pragma once
#include <gmpxx.h>
#include <z3++.h>

#include <map>
#include <optional>
#include <vector>

#include "ys_steps.hpp"

namespace vxsolver {

struct Interval {
  mpz_class lo, hi;
  bool orStart = false;  // or the term's own value at step 0
};

class Ranges {
 public:
  explicit Ranges(z3::context& ctx) : ctx_(ctx) {}

  // The intervals for the unrolling's init and transition, proved once for each pair.
  void prove(const Unrolling& u);
  void reset();
  // The interval of the application of d at args (the step, a numeral, last), in a
  // question of the unrolling last proved whose goal is at step n; none where it has none.
  std::optional<Interval> of(const z3::func_decl& d, const std::vector<z3::expr>& args, long n) const;
  // How many terms have an interval (for tests).
  size_t size() const { return intervals_.size(); }
  // A number that changes whenever the intervals do.
  unsigned version() const { return version_; }

  // Z3's resource units for each check of the proof.
  static constexpr unsigned kBudget = 20'000'000;
  // No proof is tried for more integer state terms than this.
  static constexpr size_t kMostTerms = 4096;

 private:
  struct Entry {
    Interval in;
    bool argument;  // of a call: at steps 0 .. n - 1
  };
  std::vector<z3::expr> pinned(const z3::expr& init, const std::vector<z3::expr>& terms,
                               std::vector<mpz_class>& values) const;
  void keep(const std::vector<z3::expr>& terms, const std::vector<size_t>& kept, const Interval& in, bool argument);

  z3::context& ctx_;
  unsigned version_ = 0;
  std::optional<std::pair<unsigned, unsigned>> provedFor_;  // init and F_0 ids
  std::vector<z3::expr> held_;                               // which keep those ids, and the keys' terms
  std::map<std::vector<unsigned>, Entry> intervals_;        // by decl id, then the ids of the arguments but the step
};

}  // namespace vxsolver
