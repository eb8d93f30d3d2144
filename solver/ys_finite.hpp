// Questions whose integers are compared only for equality, or only in difference logic,
// answered on Z3's incremental SAT core (logic QF_FD) instead of its SMT kernel.
//
// A question qualifies when, once its definitions are applied (as the translation does)
// and arithmetic on numerals is folded:
//  - every integer-valued term is a numeral, an uninterpreted constant, an application
//    of an uninterpreted function, an if-then-else of such terms, or a sum, difference,
//    negation or product by a numeral of them;
//  - every argument of an uninterpreted function is a numeral, or a term of a scalar type
//    or of Bool;
//  - integers are compared with =, distinct, <, <=, > or >=, and each comparison, split at
//    its if-then-else terms, reads x - y op c or x op c (ys_diff.hpp);
//  - there are no reals, quantifiers or other datatypes.
// Each application of a function at given arguments becomes a constant of its own (a
// point; an argument that is not a value picks among them with if-then-else over its
// type's values), each element of a scalar type its index, and the integers one of two
// encodings:
//  - codes, while integers are only compared for equality: a bit-vector wide enough for
//    as many distinct values as the question has integer terms and numerals, which keeps
//    the answer since any model renames one-to-one into that range, the numerals onto
//    codes of their own; a model maps a numeral's code to the numeral and any other code
//    to an integer that no numeral of the question is;
//  - values, from the first formula that orders or adds them: signed bit-vectors of a
//    width proved for the question, in exact arithmetic (ys_diff.hpp), checked again at
//    every check and made wider (the question built anew) when the question has grown
//    past it; a model maps each value to itself. A comparison beyond difference logic is
//    translated too, but the question is answered here only where the intervals proved
//    for its state (useRanges, ys_ranges.hpp) give a width; otherwise it is NotTaken, and
//    from a base-level formula on the route is off for good. A base formula whose
//    comparisons a walk of its terms finds beyond difference logic whatever they are
//    (a + b <= 10) is held, with every formula after it, until the intervals of the next
//    check are known: where there are none, the route is off without a translation.
// Inside a conjunction with a conjunct x /= v (v an element, x a term of its type), x is
// not v in the other conjuncts: an application at x picks among the other elements only,
// which keeps the conjunction's value (where x is v it is false whatever they say) and
// spares the question the leaf atoms of v (the fields of null, say).
// Every model mapped back is checked against the question before it is given.
#pragma once
#include <gmpxx.h>
#include <z3++.h>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ys_diff.hpp"

namespace vxsolver {

class FiniteRoute {
 public:
  explicit FiniteRoute(z3::context& ctx);
  ~FiniteRoute();

  // A formula asserted under the innermost open scope (whose indicator push was given);
  // at the base level, for good, with base.
  void assertFormula(const z3::expr& f, bool base = false);
  void push(const z3::expr& indicator);
  void pop();
  void reset();
  // Whether every formula of the question in scope qualifies.
  bool qualifies() const;
  // The intervals proved for the state of the question in scope, whose goal is at step n
  // (none: no intervals), used from now on until the next call.
  void useRanges(const Ranges* ranges, long n);

  enum Answer { Unsat, Sat, NotTaken };
  // Checks the question in scope with the assumptions (Boolean constants); for Sat, the
  // model of the question as asked, which leaves none of the formulas false. NotTaken when
  // the question does not qualify, or (a fault of this route, never expected) the model
  // mapped back broke a formula: the route is then off for good.
  Answer check(const z3::expr_vector& assumptions, const std::vector<z3::expr>& formulas, bool wantModel,
               std::optional<z3::model>& model);

  // For tests: the bit-vector width in use, how many rebuilds there were, whether the
  // integers are values (not codes), and the bound proved for them.
  unsigned width() const { return width_; }
  unsigned rebuilds() const { return rebuilds_; }
  bool values() const { return values_; }
  mpz_class bound() const { return diff_.bound(intAtoms_); }

 private:
  struct Level {
    std::optional<z3::expr> indicator;  // none at the base level
    std::vector<z3::expr> formulas;     // as asserted
    bool blocked = false;               // one of them does not qualify
    // The terms whose translation was made while giving this scope's formulas: forgotten
    // when it closes, as what it counted in the bound is.
    std::vector<uint64_t> memoIds, intMemoIds;
  };
  // A translation, and the level (index in levels_) whose formula it was made for; a
  // formula of a lower level makes it anew, so that its comparisons count at that level.
  template <typename T>
  struct Memo {
    std::optional<T> t;
    size_t level;
  };
  struct Point {
    z3::func_decl decl;
    std::vector<z3::expr> args;  // values
    z3::expr atom;               // the constant that stands for it in the finite question
  };
  bool blocked() const;
  std::optional<mpz_class> provedBound();
  DifferenceLogic::Class classify(unsigned id);
  uint64_t memoKey(const z3::expr& e) const { return (uint64_t(context_) << 32) | e.id(); }
  void exclude(const z3::expr& conjunct, std::vector<std::pair<unsigned, unsigned>>& out);
  std::optional<z3::expr> conjunction(const z3::expr& e);
  void dropExcluded(const z3::expr& a, std::vector<z3::expr>& vs) const;
  void settle(const z3::expr& f, size_t at, bool fit);
  void becomeValues();
  void turnOff();
  void hold(const z3::expr& f);
  void release(bool refuse);
  void give(const z3::expr& f, size_t level, bool fit, bool& ok);
  void rebuild();
  bool fits(const z3::expr& e, std::unordered_set<unsigned>& seen);
  std::optional<z3::expr> translate(const z3::expr& e);
  std::optional<z3::expr> translateApp(const z3::expr& e);
  std::optional<z3::expr> comparison(const z3::expr& e);
  std::optional<IntTerm> integerTerm(const z3::expr& e);
  std::optional<IntTerm> integerApp(const z3::expr& e);
  std::optional<z3::expr> apply(const z3::expr& e, std::vector<z3::expr>* reached = nullptr);
  bool argumentChoices(const z3::expr& e, std::vector<std::vector<z3::expr>>& choices,
                       std::vector<std::optional<z3::expr>>& picked);
  std::optional<z3::expr> pick(const z3::func_decl& d, const std::vector<std::vector<z3::expr>>& choices,
                               const std::vector<std::optional<z3::expr>>& picked, std::vector<z3::expr>* reached);
  std::optional<z3::expr> point(const z3::func_decl& d, const std::vector<z3::expr>& args);
  std::optional<z3::expr> integer(const z3::expr& e);
  std::optional<z3::sort> finiteSort(const z3::sort& s);
  std::vector<z3::expr> values(const z3::sort& s);
  z3::sort codeSort(const z3::sort& s);
  z3::expr atom(const z3::sort& s, const char* name);
  z3::expr element(const z3::sort& s, uint64_t code);
  z3::expr code(const z3::expr& numeral);
  std::map<uint64_t, mpz_class> integers(const z3::model& fm) const;
  bool widen();
  z3::model mapBack(const z3::model& fm);
  size_t needed() const { return numerals_.size() + intAtoms_; }

  z3::context& ctx_;
  std::vector<Level> levels_;
  bool off_ = false;  // a formula at the base level did not qualify, or a fault
  std::unique_ptr<z3::solver> solver_;
  unsigned width_ = 0;
  unsigned rebuilds_ = 0;
  // The translation, by the ids of the terms translated (which the levels keep alive).
  std::unordered_map<uint64_t, Memo<z3::expr>> memo_;  // by memoKey
  size_t giving_ = 0;  // the level of the formula being translated
  std::map<std::vector<unsigned>, size_t> pointIndex_;  // by decl id, then argument ids
  std::vector<Point> points_;
  std::map<std::string, size_t> numerals_;  // decimal text -> code
  std::vector<z3::expr> numeralTerms_;      // by code
  std::vector<std::pair<z3::func_decl, z3::expr>> constants_;  // integer and scalar constants, and their atoms
  std::vector<z3::func_decl> boolConstants_;  // which stay as they are
  std::unordered_map<unsigned, z3::expr> constantIndex_;  // the atom (or the Bool constant itself) by decl id
  std::vector<z3::expr> sortRanges_;  // each new scalar constant among its type's indices, to be asserted
  std::unordered_map<unsigned, bool> finiteSorts_;  // by sort id
  size_t intAtoms_ = 0;
  // Integers as values of a proved width rather than codes (for good, until a reset), and
  // whether a formula met something that only values can say.
  bool values_ = false;
  bool wantsValues_ = false;
  bool sized_ = false;  // the width of the values chosen for the question
  // The formulas held from a base formula beyond difference logic on (hold), and whether
  // the walk of the formula in hand (fits) met a comparison surely beyond it.
  struct Held {
    z3::expr formula;
    size_t level;
  };
  std::vector<Held> held_;
  bool beyondSeen_ = false;
  DifferenceLogic diff_;
  std::unordered_map<uint64_t, Memo<IntTerm>> intMemo_;  // values: the integer terms, by memoKey
  // The elements each term is not, where the conjunctions around the term being translated
  // say so (pairs of term id and element index, sorted), and a number for each such set,
  // which keys the translations made under it; 0 for none.
  std::vector<std::pair<unsigned, unsigned>> excluded_;
  std::map<std::vector<std::pair<unsigned, unsigned>>, unsigned> contexts_;
  unsigned context_ = 0;
  // The intervals in use, and the length of the question they are for.
  const Ranges* ranges_ = nullptr;
  long rangesFor_ = 0;
  // How the bound reads each integer variable (by the id of its atom) with them, under a
  // number that changes whenever that may change; the point of each atom; and a variable
  // for the start of each term, which its steps share.
  unsigned rangesVersion_ = 1, rangesSeen_ = 0;
  std::unordered_map<unsigned, DifferenceLogic::Class> classOf_;
  std::unordered_map<unsigned, size_t> pointOfAtom_;
  std::map<std::vector<unsigned>, unsigned> roots_;
  bool covered_ = false;  // a width is proved with them where difference logic alone does not
};

}  // namespace vxsolver
