// The questions of a search seen as the unrolling of one transition.
//
// vorlax asks for a plan of 1, 2, 3 ... calls: its definitions, the initial state at
// step 0 and, at the base level, one step assertion per call, each the same formula at
// the next step number; each attempt pushes a goal at the step asked, checks and pops.
// A step function is an uninterpreted function whose last argument is an integer: its
// applications are the state (and the calls' arguments and tags) at the step that
// argument names. Steps watches the formulas as they are asserted and checks, rather
// than assumes, that they have that shape:
//  - the base-level assertions are some formulas that read no step but 0 (the initial
//    state and the facts of no step), then step formulas F_0, F_1, ..., F_{n-1}, each
//    F_k the very term F_0 with every step number moved by k (Z3 shares equal terms, so
//    this is a comparison of handles), F_0 reading steps 0 and 1 only;
//  - every application of a step function, in every formula, has a numeral as its step;
//  - the question in scope has exactly one open scope, and the formulas of that scope
//    (the goal) read the step n, and step 0 besides where a goal compares the end with
//    the start.
// Where any of this fails, question() gives nothing, and no technique that builds on it
// may be used for that question.
#pragma once
#include <z3++.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vxsolver {

class Steps;

// Every value of a sort, where there are finitely many, each a constant of its own (Bool,
// a scalar type); none for any other sort.
std::optional<std::vector<z3::expr>> finiteValues(const z3::sort& s);

// What a technique is told about the question in scope: init, then transition(0..n-1),
// then goal; nothing else is asserted. Valid until the next command changes the scope.
struct Unrolling {
  const Steps* steps;
  long n;                      // the number of calls asked for: transitions 0..n-1, the goal at n
  z3::expr init;               // the base-level formulas before the first step, reading step 0 only
  z3::expr goal;               // the formulas of the open scope, reading step n (and 0 if startToo)
  bool startToo;               // the goal reads step 0 as well
  z3::expr goalAtZero;         // the goal moved to step 0: equal goals have one handle while held
  std::vector<z3::func_decl> state;    // step functions read in init or goal, or at s + 1 by the transition
  std::vector<z3::func_decl> choices;  // step functions that the transition reads at s alone (arguments, tag)
  std::vector<z3::expr> constants;     // the uninterpreted constants that the formulas read (no step)

  // The step formula at step k (for k < n, the very term asserted as step k).
  z3::expr transition(long k) const;
  // f with every step number moved by `by`.
  z3::expr shift(const z3::expr& f, long by) const;
  // The applications of the state functions at step k at every argument, where each
  // argument other than the step ranges over a finite set (Bool, a scalar type); none
  // where one does not.
  std::optional<std::vector<z3::expr>> stateTerms(long k) const;
};

// The applications of the step functions at step k at every argument, where each argument
// other than the step ranges over a finite set (Bool, a scalar type); none where one does not.
std::optional<std::vector<z3::expr>> stateTermsOf(const std::vector<z3::func_decl>& state, long k);

class Steps {
 public:
  explicit Steps(z3::context& ctx);
  // A formula asserted at the current level (the base level, or the innermost scope).
  void assertFormula(const z3::expr& f);
  void push();
  void pop();
  void reset();
  // The recognition for the question in scope, or none where it does not hold.
  std::optional<Unrolling> question();

  // f with every step number moved by `by`; none where f has a quantifier or a step
  // function applied at a step that is not a numeral.
  std::optional<z3::expr> shift(const z3::expr& f, long by) const;
  // f with the step k of each application of a step function d made to(d, k); none as above.
  using StepMap = std::function<long(const z3::func_decl& d, long k)>;
  std::optional<z3::expr> restep(const z3::expr& f, const StepMap& to) const;
  // The step numbers that f reads (sorted), or none as above.
  std::optional<std::vector<long>> stepsOf(const z3::expr& f) const;
  // Whether an application is of a step function.
  static bool isStepApp(const z3::expr& e);
  // Calls visit(app, step) on every application of a step function in f, once per term,
  // in the order of a walk from the left; false where f has a quantifier, or a step
  // function applied at a step that is not a numeral.
  static bool forEachStepApp(const z3::expr& f, const std::function<void(const z3::expr& app, long step)>& visit);

 private:
  friend struct Unrolling;
  void assertBase(const z3::expr& f);
  std::optional<std::vector<long>> classify(const z3::expr& f);
  void noteDecl(const z3::func_decl& d, bool state);
  bool movedOn(const z3::expr& a, const z3::expr& b, long by);

  z3::context& ctx_;
  bool broken_ = false;                 // a base-level formula that does not fit
  std::vector<z3::expr> init_;          // before the first step formula
  std::optional<z3::expr> first_;       // F_0
  long n_ = 0;                          // step formulas asserted
  std::vector<std::vector<z3::expr>> scopes_;  // the formulas of each open scope
  // The step functions seen, in order of first sight, and whether each is state.
  std::vector<z3::func_decl> decls_;
  std::unordered_map<unsigned, size_t> declIndex_;
  std::vector<bool> isState_;
  std::vector<z3::expr> constants_;
  std::unordered_map<unsigned, bool> constantSeen_;
};

}  // namespace vxsolver
