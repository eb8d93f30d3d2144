/*
 * Tests the search driver against a scripted solver process instead of a real one. Each test
 * builds a FakeSolver, writes its replies per check number, opens a pipe to its launcher with
 * createYicesPipe, and runs searchUpTo, searchAll or runCommands over the small bank domain. It
 * then compares what was printed with the expected text, and what the solver received with the
 * expected command log. The log is only complete once FakeSolver::finish has sent the exit and
 * waited for it, so finish comes after the search and before the log is compared. The last tests
 * check the elapsed-time text that a debug run prints.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "fatal.hpp"
#include "search.hpp"
#include "file_support.hpp"
#include "tree_support.hpp"

using namespace vorlax;
namespace fs = std::filesystem;
namespace y = vorlax::yices;

namespace {

using vorlax::testing_support::proc;
using vorlax::testing_support::slurp;


// A scripted solver in a private directory: its n-th check gets reply(n, ...) or "unsat".
class FakeSolver {
 public:
  // mkdtemp rewrites the trailing XXXXXX of the template in place and creates the directory, so it
  // gets a writable buffer through data() and the result is read back from tmpl.
  FakeSolver() {
    std::string tmpl = (fs::temp_directory_path() / "vorlax-search-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    launcher_ = (dir_ / "solver").string();
    // The launcher is a tiny shell script that execs the fixture script with this directory as its
    // first argument, ahead of whatever arguments the solver is started with. This lets every
    // FakeSolver own its replies, log and args files.
    std::ofstream(launcher_) << "#!/bin/sh\nexec /bin/sh '" << VORLAX_FIXTURES
                             << "/search/scripted.sh' '" << dir_.string() << "' \"$@\"\n";
    // owner_all sets read, write and execute for the owner only; execute is what lets the pipe
    // start the launcher as a program.
    fs::permissions(launcher_, fs::perms::owner_all);
  }
  // Uses the error_code overload of remove_all so that a failed cleanup cannot throw out of a
  // destructor.
  ~FakeSolver() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return launcher_; }
  // The reply for check n goes to the file "reply<n>"; a check with no such file is answered
  // "unsat", as the class comment says.
  void reply(int check, const std::string& lines) {
    std::ofstream(dir_ / ("reply" + std::to_string(check))) << lines;
  }
  // Creates an empty marker file "die<n>" that makes the solver exit during check n instead of
  // answering.
  void dieAt(int check) { std::ofstream(dir_ / ("die" + std::to_string(check))) << ""; }

  // Flushes what is still buffered, tells the solver to exit and waits until it has logged
  // everything; returns the log without the final "(exit)".
  std::string finish(const y::YicesPipe& p) {
    y::exitY(p);
    const std::string end = "(exit)\n";
    // Polls the log every 5 ms for up to 10 seconds, because the solver writes it asynchronously.
    // On timeout the test is marked failed and the partial log is returned unstripped.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log;
    for (;;) {
      log = slurp(dir_ / "log");
      // Checks whether the log ends in "(exit)\n", which is the last line the solver logs.
      if (log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0)
        break;
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "solver did not finish; log so far:\n" << log;
        return log;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reaps the solver process so it does not linger as a zombie; by now it has logged its exit.
    waitpid(p.process, nullptr, 0);
    return log.substr(0, log.size() - end.size());
  }
  // Everything logged up to the end of the last check exchange.
  std::string logThroughLastCheck() const {
    std::string log = slurp(dir_ / "log");
    // Finds the last END_OUTPUT marker and keeps everything through the end of its line. With no
    // marker the result is empty. If the marker's newline is not logged yet, npos + 1 wraps to 0
    // and the result is also empty.
    auto at = log.rfind("END_OUTPUT");
    return at == std::string::npos ? "" : log.substr(0, log.find('\n', at) + 1);
  }
  // The solver's command-line arguments as the fixture logged them; the runCommands tests expect
  // "-i -e\n".
  std::string args() const { return slurp(dir_ / "args"); }

 private:
  fs::path dir_;
  std::string launcher_;
};


// One struct, Account, with an Int field balance, and two procedures: reset with no parameters,
// and deposit taking an Account and an Int.
ast::Domain bank() {
  ast::Domain d;
  d.domStructs = {Struct{"Account", {Decl{"balance", IntType{}}}}};
  d.domProcs = {proc("reset", {}),
                proc("deposit", {Decl{"a", structType("Account")}, Decl{"n", IntType{}}})};
  return d;
}

// acc: Account, goal acc.balance = 10
SerialGoal bankGoal(const mpz_class& bound) {
  SerialGoal g;
  g.vars = {Decl{"acc", structType("Account")}};
  // The goal's step count equals the bound the tests pass to the search, so both say how many
  // calls may be tried.
  g.goalSteps = bound;
  // Builds the expression acc.balance = 10, which attempt(i) expects to be sent as "(= (balance
  // acc i+1) 10)".
  g.goalExpr = ast::mk(ast::BinOpExpr{
      BinOp::rel(ROp::Eq), ast::mk(ast::Access{ast::mk(ast::Var{"acc"}), "balance"}),
      ast::mk(ast::LitInt{10})});
  return g;
}

// What attempt i sends, with "(pop)" when its verdict was negative.
std::string attempt(int i, bool popped) {
  // The frame assertion goes out before the push, so frames accumulate across attempts, while the
  // goal sits inside the push and is dropped by the pop. For example, attempt(1) asserts frame 1
  // and then the goal on state 2. The echo markers bracket the check's answer.
  std::string s = "(assert (actions all-frames " + std::to_string(i) + "))\n(push)\n" +
                  "(assert (= (balance acc " + std::to_string(i + 1) + ") 10))\n" +
                  "(echo \"\\n_![<[BEGIN_OUTPUT]>]!_\")\n(check)\n" +
                  "(echo \"\\n_![<[END_OUTPUT]>]!_\")\n";
  return popped ? s + "(pop)\n" : s;
}
std::string attempts(int n, bool lastPopped) {
  std::string s;
  // Every attempt but the last is popped; the last one only if lastPopped is true. For example,
  // attempts(3, false) pops after attempts 0 and 1 but not after attempt 2.
  for (int i = 0; i < n; ++i) s += attempt(i, i + 1 < n || lastPopped);
  return s;
}

// A sat reply with a leading "yices > " prompt. Call 0 is deposit on Account_obj1 with 10, and
// since acc equals Account_obj1 the expected script prints "deposit (acc,10)".
const std::string oneCallModel =
    "yices > sat\n(= acc Account_obj1)\n(= (tag_array 0) deposit_tag)\n"
    "(= (Account_arg 1 0) Account_obj1)\n(= (Int_arg 2 0) 10)\n";
// The tag_array lines come out of index order. The expected script still lists calls by index:
// deposit (acc,4), deposit (Account_obj2,6), reset ().
const std::string threeCallModel =
    "sat\n(= (tag_array 2) reset_tag)\n(= (tag_array 0) deposit_tag)\n"
    "(= (tag_array 1) deposit_tag)\n(= (Account_arg 1 0) acc)\n(= (Int_arg 2 0) 4)\n"
    "(= (Account_arg 1 1) Account_obj2)\n(= (Int_arg 2 1) 6)\n";

// One run of searchUpTo: the bound as a decimal string so it can exceed machine words, whether
// debug output is on, the scripted replies, and the expected stdout and solver log.
struct SearchCase {
  const char* name;
  std::string bound;
  bool debug;
  std::vector<std::pair<int, std::string>> replies;  // check number -> reply lines
  std::string out;
  std::string log;  // everything the solver received
};

// Makes gtest print a failing parameter by its case name instead of a byte dump of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, SendsAttemptsAndPrintsOutcome) {
  const SearchCase& c = GetParam();
  FakeSolver solver;
  for (const auto& [n, text] : c.replies) solver.reply(n, text);
  y::YicesPipe p = y::createYicesPipe(solver.path(), {});
  std::ostringstream out;
  // The same bound goes to the search and into the goal's step count. This is how a bound of 0 or
  // -7 yields "Unsatisfiable" with nothing sent to the solver.
  searchUpTo(out, c.debug, p, mpz_class(c.bound), bank(), bankGoal(mpz_class(c.bound)));
  EXPECT_EQ(out.str(), c.out);
  EXPECT_EQ(solver.finish(p), c.log);
}

// Cases cover a verdict at the first, a later or no attempt, debug output with and without model
// lines, unknown verdicts, and extra lines after "unsat". In the debug cases the raw model lines
// and a blank line come before the script, and "Unknown" comes before both. Bounds of zero and
// below send nothing, and a bound beyond 64 bits works through mpz_class. The name lambda reuses
// each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Search,
    testing::Values(
        SearchCase{"SatAtFirstAttempt", "5", false, {{1, oneCallModel}},
                   "deposit (acc,10)\n\n", attempts(1, false)},
        SearchCase{"SatAtThirdAttempt", "3", false, {{3, threeCallModel}},
                   "deposit (acc,4)\ndeposit (Account_obj2,6)\nreset ()\n\n",
                   attempts(3, false)},
        SearchCase{"SatWithModelLines", "1", true, {{1, oneCallModel}},
                   "(= acc Account_obj1)\n(= (tag_array 0) deposit_tag)\n"
                   "(= (Account_arg 1 0) Account_obj1)\n(= (Int_arg 2 0) 10)\n\n"
                   "deposit (acc,10)\n\n",
                   attempts(1, false)},
        SearchCase{"SatWithEmptyModel", "2", true, {{1, "sat\n"}}, "\n\n", attempts(1, false)},
        SearchCase{"UnsatUpToBound", "3", false, {}, "Unsatisfiable\n", attempts(3, true)},
        SearchCase{"UnknownAtFirstAttempt", "4", false, {{1, "unknown\n(= (tag_array 0) reset_tag)\n"}},
                   "Unknown\nreset ()\n\n", attempts(1, false)},
        SearchCase{"UnknownWithModelLines", "4", true,
                   {{2, "yices > unknown\n(= (tag_array 1) reset_tag)\n(= (tag_array 0) reset_tag)\n"}},
                   "Unknown\n(= (tag_array 1) reset_tag)\n(= (tag_array 0) reset_tag)\n\n"
                   "reset ()\nreset ()\n\n",
                   attempts(2, false)},
        // whatever follows "unsat" is no part of the verdict
        SearchCase{"UnsatWithMoreLinesIsPopped", "2", false,
                   {{1, "unsat\nunsat core ids: x y\n"}, {2, oneCallModel}},
                   "deposit (acc,10)\n\n", attempts(2, false)},
        SearchCase{"BoundZero", "0", true, {{1, oneCallModel}}, "Unsatisfiable\n", ""},
        SearchCase{"BoundNegative", "-7", false, {{1, oneCallModel}}, "Unsatisfiable\n", ""},
        SearchCase{"BoundBeyondMachineWords", "100000000000000000000000000000", false,
                   {{2, oneCallModel}}, "deposit (acc,10)\n\n", attempts(2, false)}),
    [](const testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

TEST(SearchFailure, ModelThatDoesNotParse) {
  for (const char* verdict : {"sat", "unknown"}) {
    SCOPED_TRACE(verdict);
    FakeSolver solver;
    // The model line is cut off after "(tag_array 0)", so reading the model fails for both
    // verdicts.
    solver.reply(1, std::string(verdict) + "\n(= (tag_array 0)\n");
    y::YicesPipe p = y::createYicesPipe(solver.path(), {});
    std::ostringstream out;
    // With bound 2 and a reply at check 1, the failure comes at the first attempt; searchUpTo must
    // throw Fatal rather than print a partial script.
    EXPECT_THROW(searchUpTo(out, true, p, 2, bank(), bankGoal(2)), Fatal);
    // "Unknown" is out before the model is read; a satisfiable verdict prints nothing
    EXPECT_EQ(out.str(), std::string(verdict) == "sat" ? "" : "Unknown\n");
    // Still needed after the throw, so that the solver exits and is reaped before the directory is
    // removed.
    solver.finish(p);
  }
}

// A reply that is neither sat, unsat nor unknown is the solver's failure, not "no plan":
// the run ends at once with the solver's lines, whatever the bound, and nothing more is
// sent or printed.
TEST(SearchFailure, ReplyThatIsNoVerdict) {
  // Each case names the first check that gets a non-verdict reply and the exact Fatal message: the
  // solver's lines with the prompt and blank lines dropped.
  struct Case {
    const char* name;
    int check;  // the first check that gets the reply; the ones before answer "unsat"
    std::string reply, message;
  } cases[] = {
      {"error line", 1, "Error: out of memory\n",
       "The solver answered neither sat, unsat nor unknown:\nError: out of memory"},
      {"several lines, prompt stripped", 2, "yices > Error: bad\n\nline two\nyices > \n",
       "The solver answered neither sat, unsat nor unknown:\nError: bad\nline two"},
      {"verdict word not alone", 1, "sat \n(= (tag_array 0) reset_tag)\n",
       "The solver answered neither sat, unsat nor unknown:\nsat \n(= (tag_array 0) reset_tag)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSolver solver;
    // Every check from c.check through the bound of 5 gets the reply. The expected log still ends
    // after check c.check with no pop, which shows that the run stops at the first non-verdict.
    for (int n = c.check; n <= 5; ++n) solver.reply(n, c.reply);
    y::YicesPipe p = y::createYicesPipe(solver.path(), {});
    std::ostringstream out;
    try {
      searchUpTo(out, true, p, 5, bank(), bankGoal(5));
      // Reached only if searchUpTo returns normally; the out text is attached to help diagnose it.
      ADD_FAILURE() << "no failure, output: " << out.str();
    } catch (const Fatal& f) {
      EXPECT_EQ(f.message, c.message);
    }
    EXPECT_EQ(out.str(), "");
    // The earlier checks answered "unsat" and were popped; the failing one was not.
    EXPECT_EQ(solver.finish(p), attempts(c.check, false));
  }
}

TEST(SearchFailure, GoalTypeErrorAtFirstAttempt) {
  FakeSolver solver;
  SerialGoal goal = bankGoal(3);
  // Replaces the goal with a variable that no declaration names, so translating the goal fails.
  goal.goalExpr = ast::mk(ast::Var{"nope"});
  y::YicesPipe p = y::createYicesPipe(solver.path(), {});
  std::ostringstream out;
  try {
    searchUpTo(out, false, p, goal.goalSteps, bank(), goal);
    FAIL() << "no failure";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "nope not found in declarations");
  }
  // The error is raised before anything is printed.
  EXPECT_EQ(out.str(), "");
  // the step assertion and the push went out before the goal was checked; no check
  EXPECT_EQ(solver.finish(p), "(assert (actions all-frames 0))\n(push)\n");
}

// With bound 0 no attempt is made, so the broken goal is never translated and the run ends in
// "Unsatisfiable" without an error.
TEST(SearchFailure, GoalTypeErrorNeverCheckedWithoutAttempts) {
  FakeSolver solver;
  SerialGoal goal = bankGoal(0);
  goal.goalExpr = ast::mk(ast::Var{"nope"});
  y::YicesPipe p = y::createYicesPipe(solver.path(), {});
  std::ostringstream out;
  searchUpTo(out, false, p, goal.goalSteps, bank(), goal);
  EXPECT_EQ(out.str(), "Unsatisfiable\n");
  solver.finish(p);
}

TEST(SearchFailure, SolverDiesDuringCheck) {
  FakeSolver solver;
  // The solver exits during the second check, after the first was answered "unsat".
  solver.dieAt(2);
  y::YicesPipe p = y::createYicesPipe(solver.path(), {});
  std::ostringstream out;
  EXPECT_THROW(searchUpTo(out, false, p, 5, bank(), bankGoal(5)), Fatal);
  EXPECT_EQ(out.str(), "");
  // finish cannot be used because the solver is gone and never logs "(exit)"; the process is
  // reaped directly instead.
  waitpid(p.process, nullptr, 0);
}

// searchAll makes one check. It asserts every frame below the bound and the goal at the bound,
// with no push or pop. Sat prints the raw model, a blank line and the script. Unknown prints only
// "Unknown", unsat prints "Unsat", and any other reply is printed with the prompt stripped.
TEST(OneShot, SearchAllAndInterpResult) {
  struct Case {
    std::string reply;
    std::string out;
  };
  const std::vector<Case> cases = {
      {oneCallModel,
       "(= acc Account_obj1)\n(= (tag_array 0) deposit_tag)\n"
       "(= (Account_arg 1 0) Account_obj1)\n(= (Int_arg 2 0) 10)\n\ndeposit (acc,10)\n\n"},
      {"unknown\n(= (tag_array 0) reset_tag)\n", "Unknown\n"},
      {"unsat\n", "Unsat\n"},
      {"yices > Error: bad\nline two\n", "Error: bad\nline two\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeSolver solver;
    solver.reply(1, c.reply);
    y::YicesPipe p = y::createYicesPipe(solver.path(), {});
    std::ostringstream out;
    searchAll(out, p, 2, bank(), bankGoal(2));
    EXPECT_EQ(out.str(), c.out);
    // For bound 2 the log holds frames 0 and 1, then the goal on state 2 and a single check.
    EXPECT_EQ(solver.finish(p),
              "(assert (actions all-frames 0))\n(assert (actions all-frames 1))\n"
              "(assert (= (balance acc 2) 10))\n(echo \"\\n_![<[BEGIN_OUTPUT]>]!_\")\n"
              "(check)\n(echo \"\\n_![<[END_OUTPUT]>]!_\")\n");
  }
}

TEST(OneShot, NoStepsAssertsOnlyTheGoal) {
  FakeSolver solver;
  y::YicesPipe p = y::createYicesPipe(solver.path(), {});
  std::ostringstream out;
  // With a bound of -1 no frame is asserted, and the goal is stated on state -1.
  searchAll(out, p, -1, bank(), bankGoal(0));
  EXPECT_EQ(out.str(), "Unsat\n");
  // Compared up to the last check because the log may already hold more lines.
  EXPECT_EQ(solver.logThroughLastCheck(),
            "(assert (= (balance acc -1) 10))\n(echo \"\\n_![<[BEGIN_OUTPUT]>]!_\")\n"
            "(check)\n(echo \"\\n_![<[END_OUTPUT]>]!_\")\n");
  solver.finish(p);
}

// ---- the whole solver run ----

std::string domainCmds() {
  // Two defines, which the expected log shows as "(define x::int)" and "(define
  // acc::Account_ref)", sent before the goal commands.
  return showCmds({y::mkC(y::DEFINE{{"x", y::mkT(y::VarT{"int"})}, std::nullopt}),
                   y::mkC(y::DEFINE{{"acc", y::mkT(y::VarT{"Account_ref"})}, std::nullopt})});
}
// A single assertion on x, logged as "(assert x)", sent after the domain commands and before the
// first attempt.
std::string goalCmds() { return showCmds({y::mkC(y::ASSERT{y::mkE(y::VarE{"x"})})}); }

// digits, optionally "." and 1 to 12 digits not ending in 0, then "s" and a line end
bool isElapsedLine(const std::string& s) {
  auto digits = [&](std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i;
  };
  std::size_t i = digits(0);
  if (i == 0) return false;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = digits(i + 1);
    // Rejects a dot with no digits after it, more than 12 fractional digits, or a trailing 0 in
    // the fraction.
    if (j == i + 1 || j - i - 1 > 12 || s[j - 1] == '0') return false;
    i = j;
  }
  return s.substr(i) == "s\n";
}

// An environment that only knows YICES_EXE, mapped to the fake solver's launcher; every other name
// is unset.
EnvLookup solverAt(const std::string& path) {
  return [path](const std::string& name) -> std::optional<std::string> {
    if (name == "YICES_EXE") return path;
    return std::nullopt;
  };
}

// runCommands starts the solver with "-i -e", sends the domain commands, then the goal commands,
// then the attempts. A reply at check 2 means two attempts, the first popped.
TEST(RunCommands, UploadsBothListsThenSearches) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    FakeSolver solver;
    solver.reply(2, oneCallModel);
    std::ostringstream out;
    runCommands(out, solverAt(solver.path()), debug, domainCmds(), goalCmds(), bank(),
                bankGoal(4));
    EXPECT_EQ(solver.args(), "-i -e\n");
    EXPECT_EQ(solver.logThroughLastCheck(),
              "(define x::int)\n(define acc::Account_ref)\n(assert x)\n" + attempts(2, false));
    const std::string script = "deposit (acc,10)\n\n";
    std::string text = out.str();
    if (!debug) {
      EXPECT_EQ(text, script);
      // Without debug, stdout holds only the script.
      continue;
    }
    // model, script, then the elapsed time as the last line
    const std::string model =
        "(= acc Account_obj1)\n(= (tag_array 0) deposit_tag)\n"
        "(= (Account_arg 1 0) Account_obj1)\n(= (Int_arg 2 0) 10)\n\n";
    // ASSERT stops the test here, so the substr below never gets a start past the end of a short
    // text, which would throw out_of_range.
    ASSERT_EQ(text.compare(0, model.size() + script.size(), model + script), 0) << text;
    std::string last = text.substr(model.size() + script.size());
    EXPECT_TRUE(isElapsedLine(last)) << last;
  }
}

// Even with no attempt to make, the solver is started. Its args are polled for up to 10 seconds
// because the process writes them on its own schedule.
TEST(RunCommands, BoundZeroStillStartsTheSolver) {
  FakeSolver solver;
  std::ostringstream out;
  runCommands(out, solverAt(solver.path()), false, domainCmds(), goalCmds(), bank(),
              bankGoal(0));
  EXPECT_EQ(out.str(), "Unsatisfiable\n");
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (solver.args().empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(solver.args(), "-i -e\n");
}

TEST(RunCommands, SolverPathUnset) {
  std::ostringstream out;
  try {
    // A lookup that reports every variable unset: runCommands throws Fatal with the lookup's
    // message and prints nothing.
    runCommands(out, [](const std::string&) { return std::optional<std::string>(); }, true,
                domainCmds(), goalCmds(), bank(), bankGoal(3));
    FAIL() << "no failure";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "YICES_EXE: getEnv: does not exist (no environment variable)");
  }
  EXPECT_EQ(out.str(), "");
}

TEST(Elapsed, SecondsText) {
  using ps = std::chrono::duration<long long, std::pico>;
  const std::vector<std::pair<long long, std::string>> cases = {
      {2500000000000LL, "2.5s"},       {0, "0s"},
      {3000000000000LL, "3s"},         {1, "0.000000000001s"},
      {123000450000000LL, "123.00045s"}, {-500000000000LL, "-0.5s"},
      {-2000000000000LL, "-2s"},       {999999999999LL, "0.999999999999s"},
  };
  // The text drops trailing fractional zeros and a bare dot, keeps a minus sign, and shows up to
  // 12 fractional digits.
  for (const auto& [picos, text] : cases) EXPECT_EQ(showElapsed(ps(picos)), text) << picos;
}

}  // namespace
