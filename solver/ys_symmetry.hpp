// Symmetry among the elements of scalar types, found on the formulas of the question in
// scope and broken by value precedence on the uninterpreted constants of that type.
//
// Two elements a and b are interchangeable when swapping them leaves every formula in
// scope the same, up to the order of the arguments of and, or, =, distinct, + and *.
// Adjacent swaps that hold generate all the permutations of a run of consecutive
// elements, so within a run any model can be renamed such that the constants x1, x2, ...
// (in declaration order) meet the run's elements in their order: x_j may be element i+1
// of the run only if some earlier x_k is element i (said with one literal per constant and
// element, so that it grows with their product). That constraint sits behind a literal
// of its own, which a check assumes only while every formula in scope keeps the run
// interchangeable: the question answered is always the one asked.
#pragma once
#include <z3++.h>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace vxsolver {

// The elements of one scalar type in declaration order, and its uninterpreted constants
// in scope, also in declaration order.
struct ScalarGroup {
  std::vector<z3::expr> elements;
  std::vector<z3::expr> constants;
};

// A literal to assume and the constraint it stands for: (=> literal constraint) is to
// be asserted once, when the literal is new.
struct Breaker {
  z3::expr literal;
  z3::expr constraint;
  bool fresh;
};

class Symmetry {
 public:
  explicit Symmetry(z3::context& ctx) : ctx_(ctx) {}
  // Forgets everything (the solvers that had the constraints are gone).
  void reset();
  // The breakers that hold for the formulas in scope, with the groups of the scalar
  // types that have constants.
  std::vector<Breaker> breakers(const std::vector<z3::expr>& formulas, const std::vector<ScalarGroup>& groups);

  // Whether swapping the two elements (constants of one scalar type) leaves f the same,
  // up to the order of the arguments of the commutative operators.
  bool invariant(const z3::expr& f, const z3::expr& a, const z3::expr& b);

  // At most this many constants of one type are ordered (a prefix of them is as sound),
  // and fewer on a long run of elements: the constants ordered times the run's elements
  // stay within kMaxPrecedence (the size of the constraint, which the SAT core pays for
  // before its first check).
  static constexpr size_t kMaxConstants = 64;
  static constexpr size_t kMaxPrecedence = 8192;

 private:
  // What is known of one scalar type: its elements, which terms contain one of them, and
  // the canonical forms of those terms under each swap (and under none: 0, 0).
  struct TypeInfo {
    std::vector<unsigned> elements;  // ids, sorted
    std::unordered_map<unsigned, bool> contains;
    std::map<std::pair<unsigned, unsigned>, std::unordered_map<unsigned, uint64_t>> canon;
  };
  bool contains(TypeInfo& t, Z3_ast e);
  uint64_t canonical(TypeInfo& t, Z3_ast e, unsigned a, unsigned b, std::unordered_map<unsigned, uint64_t>& memo);
  TypeInfo& typeOf(const z3::expr& element);
  void addElements(const std::vector<z3::expr>& elements);
  bool keeps(const z3::expr& f, const z3::expr& a, const z3::expr& b);
  z3::expr precedence(const std::vector<z3::expr>& elements, size_t lo, size_t hi,
                      const std::vector<z3::expr>& constants);

  z3::context& ctx_;
  std::unordered_map<unsigned, TypeInfo> types_;  // by sort id
  // Interned canonical forms of the terms that contain an element of the type: an
  // operator with the canonical forms of its arguments, sorted where their order does not
  // matter. A term without an element stands for itself (its id).
  struct KeyHash {
    size_t operator()(const std::vector<uint64_t>& k) const;
  };
  std::unordered_map<std::vector<uint64_t>, uint64_t, KeyHash> interned_;
  uint64_t unequal_ = 0;  // forms that equal nothing (quantifiers over an element)
  // Whether a formula keeps a swap, by the ids of the formula and the two elements.
  std::map<std::tuple<unsigned, unsigned, unsigned>, bool> keeps_;
  // The literal of each run ordered over its constants, by the ids of both.
  std::map<std::vector<unsigned>, std::pair<z3::expr, z3::expr>> literals_;  // with its constraint
  std::vector<z3::expr> kept_;  // the terms whose ids the tables hold stay alive
};

}  // namespace vxsolver
