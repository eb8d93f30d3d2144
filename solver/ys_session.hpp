// One run of the solver program: the commands of the solver language executed in order
// against a Z3 solver that keeps its state across checks (push and pop open and close
// scopes of indicator literals, see Session::scopes_; the check, see ys_check.cpp), with
// the interactive prompt, the line discipline of the output and the model printed after
// a check. One thread runs it all and owns the one Z3 context.
#pragma once
#include <functional>
#include <iosfwd>
#include <memory>

#include <unordered_map>

#include "ys_build.hpp"
#include "ys_commute.hpp"
#include "ys_finite.hpp"
#include "ys_layers.hpp"
#include "ys_ranges.hpp"
#include "ys_solver.hpp"
#include "ys_steps.hpp"
#include "ys_symmetry.hpp"
#include "ys_translate.hpp"
#include "ys_unreach.hpp"

namespace vxsolver {

struct Options {
  bool interactive = false;  // "-i": a prompt before each command
  bool evidence = false;     // "-e": the model after "sat" and "unknown"
};

// Standard output with its line discipline: after a command has written anything, the
// current line is ended; the prompt alone does not end a line.
class Output {
 public:
  explicit Output(std::ostream& os) : os_(os) {}
  void text(const std::string& s);
  void line(const std::string& s) { text(s + "\n"); }
  void prompt();
  void endCommand();  // ends the line if the command wrote one
  void endLine();     // ends the current line if it is open
  void flush();

 private:
  std::ostream& os_;
  bool atLineStart_ = true;
  bool wrote_ = false;
};

class Session {
 public:
  Session(std::ostream& out, std::ostream& err, Options opt, std::string program = "vorlax-solver");
  ~Session();
  // Executes every command of the source in order; the exit status: 0 at the end of
  // the input or at (exit), 1 after a complaint, which is written to the error stream.
  // Runs on a thread of its own with a large stack; 1, with a complaint, if there is no
  // room for one.
  int run(CharSource& src);
  // The same on the calling thread.
  int runHere(CharSource& src);
  // The stack of that thread: room for every depth that the reader and the expansion of
  // definitions admit, and for Z3's recursion over the terms.
  static constexpr size_t kStackBytes = size_t(4) << 30;
  // Executes one command; throws SolverError (or z3::exception). False for (exit).
  bool execute(const SExp& cmd);
  void flush() { out_.flush(); }

  // For tests: the formula of the last assertion as Z3 writes it ("" if none).
  std::string lastAssertion() const;
  Globals& globals() { return g_; }
  // The questions seen as the unrolling of one transition (see ys_steps.hpp).
  Steps& steps() { return steps_; }
  Commute& commute() { return commute_; }
  Layers& layers() { return layers_; }
  // The goals proved unreachable (see ys_unreach.hpp).
  Unreach& unreach() { return unreach_; }

 private:
  void defineType(const SExp& cmd);
  void define(const SExp& cmd);
  void declareUninterpreted(const std::string& name, const TypeP& type);
  void assertFormula(const SExp& e);
  bool defineByAssertion(const Expr& e);
  bool refersTo(const Expr& e, const std::string& name, std::vector<std::string>& bound,
                std::set<long>& visited, long depth) const;
  static constexpr long kMaxReferenceDepth = 100000;
  void addAssertion(const z3::expr& f);
  void give(const z3::expr& f);
  void renewMain();
  z3::expr guarded(const z3::expr& f) const;
  void check();
  // solver_'s verdict on the question, and its model if one is wanted.
  z3::check_result decide(const z3::expr_vector& assumptions, std::optional<z3::model>& model);
  z3::expr_vector currentAssertions();
  // The groups of the scalar types in scope that have uninterpreted constants.
  std::vector<ScalarGroup> scalarGroups() const;
  // Adds the breakers of the symmetry that the question in scope keeps to the assumptions.
  void breakSymmetry(z3::expr_vector& assumptions);
  // Adds the literal of the order of independent neighbours (ys_commute) where there is one.
  void orderCalls(z3::expr_vector& assumptions);
  // Gives lemmas behind a literal that the check assumes (see ys_check.cpp).
  void assumeLemmas(const z3::expr& literal, const std::vector<z3::expr>& fresh, const std::vector<z3::expr>& lemmas,
                    z3::expr_vector& assumptions);
  // Adds the literal of the reachability layers (ys_layers) where there are some; true
  // where the goal lies outside them.
  bool addLayers(z3::expr_vector& assumptions);
  // A check with retractable assertions, and the ids of those in its unsat core.
  void checkWithCore(const z3::expr_vector& assumptions, const std::unordered_map<unsigned, long>& idOf);
  void maxSat();
  void printModel(const z3::model& m);
  std::optional<std::string> valueText(const z3::expr& v) const;
  bool include(const std::string& file);  // false after (exit)
  int runCommands(CharSource& src, bool interactive, const std::string& where);

  z3::context ctx_;
  Globals g_;
  Checker checker_;
  Builder builder_;
  Translator tr_;
  z3::solver solver_;
  Output out_;
  std::ostream& err_;
  Options opt_;
  std::string program_;
  std::string status_ = "unknown";
  long nextRetractId_ = 1;
  int includeDepth_ = 0;
  std::optional<z3::expr> last_;
  // One indicator per open scope, innermost last. What a scope asserts is added to Z3
  // as (=> indicator formula), every check assumes the open indicators, and a pop
  // asserts the negation of its indicator. Z3 itself never leaves its base level, so
  // the lemmas it learns in one check that do not depend on a scope's assertions stay
  // for the next one: a search that pushes a goal, checks and pops keeps what it has
  // learned about the steps instead of deriving it again for every goal.
  std::vector<z3::expr> scopes_;
  // Before a check, the question is rewritten where that keeps its answer: interchangeable
  // elements of scalar types ordered on its constants (symmetry_; the constraints of the
  // check in ordered_, which its model must satisfy too), and an equality-only question
  // answered on Z3's SAT core (finite_).
  Symmetry symmetry_;
  std::vector<z3::expr> ordered_;
  FiniteRoute finite_;
  // Whether the questions are the unrolling of one transition, for the techniques that build on it.
  Steps steps_;
  // Intervals of the state proved by induction over the steps_ seen, for finite_.
  Ranges ranges_;
  // Calls that commute tried in one order, on the steps_ seen.
  Commute commute_;
  // The context apart from ctx_ that techniques search in (see ys_terms.hpp); before
  // them, so that it outlives them.
  SideContext side_;
  // What each state term can hold after s calls, on the steps_ seen.
  Layers layers_;
  // Goals proved unreachable at every length (see ys_unreach.hpp).
  Unreach unreach_;
  // Everything solver_ has been given, in order (the assertions guarded as it has them,
  // the negated indicators of the scopes closed), for a solver made anew to be given again.
  std::vector<z3::expr> given_;
  // How solver_ searches: the simplex configuration, which decides linear searches
  // fastest, until it gives up on a check (on products of unknowns, say); from then on
  // Z3's default arithmetic.
  SolverConfig mainConfig_ = simplexConfig();
};

// The program's main: options "-i", "-e" and an optional input file (standard input
// otherwise). Returns the exit status.
int solverMain(int argc, char** argv);

}  // namespace vxsolver
