// vorlax-check on call scripts: plans, scripts that are not plans and why, the state along the
// way, the objects no goal variable names, and the errors of bad input, each naming its line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_support.hpp"
#include "small_domains.hpp"

namespace {

namespace fs = std::filesystem;
using vorlax::testing_support::slurp;
using namespace vorlax::testing_support;

// The README's tank and procedures whose clauses cannot hold, or that take a Bool and a Double.
const std::string kTank = std::string(kTankDomain) + R"(
touch (t : Tank, u : Tank)
  ensure
    same: t.level = u.level + 1

drain (t : Tank)
  ensure
    gone: t.level < 0
    kept: t.level >= 0

mark (t : Tank, on : Bool, rate : Double)
  ensure
    marked: t.open = on
)";

// A goal whose final condition is a conjunction. After open_valve and fill (tank,5) the level is
// 9, and the check reports only the failing part, "tank.level = 10".
const char* kOpenGoal = "tank : Tank\ntank /= null\ntank.level = 4\nnot tank.open\n@ 5\n"
                        "-> tank.open and tank.level = 10 and not (tank.level < 9)\n";

// The last line of stdout when the script is a plan; such runs exit with status 0.
const std::string kPlan = "a plan: the calls can be made one after the other, and the goal holds after the last\n";
// The last line when every call can be made but the goal fails after the last one; such runs exit
// with status 1.
const std::string kNoGoal = "not a plan: the goal cannot hold after the last call\n";

// Each test gets a fresh temporary directory holding the tank and kitchen domains and their goals,
// so vorlax-check runs on relative file names.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // A char array because mkdtemp rewrites the XXXXXX in place; ASSERT_NE in SetUp ends the test
    // if no directory was made.
    char tmpl[] = "/tmp/vorlax-check-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    write("tank.dom", kTank);
    write("tank.ser", kTankGoal);
    write("open.ser", kOpenGoal);
    write("kitchen.dom", kKitchenDomain);
    write("knife.ser", kKnifeGoal);
  }
  // Uses the throwing overload of remove_all, so a failed cleanup is reported as an error.
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    // Binary mode writes the text byte for byte, so a test controls each line end and an empty
    // plan stays empty.
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }

  struct Outcome {
    // Stays -1 when the command did not exit normally, for example when a signal ended it.
    int status = -1;
    std::string out, err;
  };
  // vorlax-check with the arguments, in the directory; solver "" leaves YICES_EXE unset.
  Outcome check(const std::string& args, const std::string& solver = VORLAX_SOLVER_BIN) {
    // An empty solver runs the checker with YICES_EXE removed from the environment; otherwise the
    // variable is set to the given path.
    std::string env = solver.empty() ? "env -u YICES_EXE " : "env YICES_EXE='" + solver + "' ";
    // VORLAX_CHECK_BIN is spliced in as an adjacent string literal. Stdin comes from /dev/null,
    // and stdout and stderr go to files in the directory so they can be read back separately.
    std::string cmd = "cd '" + dir + "' && " + env + "'" VORLAX_CHECK_BIN "' " + args +
                      " > out.txt 2> err.txt < /dev/null";
    int raw = std::system(cmd.c_str());
    Outcome r;
    // system() returns a wait status, so the exit code is decoded with WIFEXITED and WEXITSTATUS.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir + "/out.txt");
    r.err = slurp(dir + "/err.txt");
    return r;
  }

  std::string dir;
};

// Each case pairs a domain, a goal and a call script with the exit status and the full stdout.
// Stdout traces each call's field changes or failing clauses, then the goal's verdict.
TEST_F(Check, PlansAndScriptsThatAreNot) {
  struct Case {
    const char *what, *dom, *ser, *plan;
    int status;
    std::string out;
  } cases[] = {
      {"a plan, as vorlax prints it", "tank.dom", "tank.ser", "open_valve (tank)\nfill (tank,6)\n\n", 0,
       "call 1: open_valve (tank)\n  tank.open: false -> true\ncall 2: fill (tank,6)\n  tank.level: 4 -> 10\n"
       "goal after call 2: holds\n" + kPlan},
      {"one call too few", "tank.dom", "tank.ser", "open_valve (tank)\n", 1,
       "call 1: open_valve (tank)\n  tank.open: false -> true\ngoal after call 1: fails\n"
       "  fails: tank.level = capacity(tank)\n" + kNoGoal},
      {"a require that fails, by its label", "tank.dom", "tank.ser", "open_valve (tank)\nfill (tank,7)\n", 1,
       "call 1: open_valve (tank)\n  tank.open: false -> true\ncall 2: fill (tank,7)\n"
       "  require fits fails: t.level + litres <= capacity(t)\nnot a plan: call 2, line 2, cannot be made\n"},
      {"two requires that fail at the first call", "tank.dom", "tank.ser", "fill (tank,0)\n", 1,
       "call 1: fill (tank,0)\n  require flowing fails: t.open\n  require some fails: litres > 0\n"
       "not a plan: call 1, line 1, cannot be made\n"},
      {"the goal's conditions, the one that fails", "tank.dom", "open.ser", "open_valve (tank)\nfill (tank,5)\n", 1,
       "call 1: open_valve (tank)\n  tank.open: false -> true\ncall 2: fill (tank,5)\n  tank.level: 4 -> 9\n"
       "goal after call 2: fails\n  fails: tank.level = 10\n" + kNoGoal},
      {"an ensure that cannot hold", "tank.dom", "tank.ser", "touch (tank,tank)\n", 1,
       "call 1: touch (tank,tank)\n  ensure same cannot hold: t.level = u.level + 1\n"
       "not a plan: call 1, line 1, cannot be made\n"},
      {"ensures that cannot hold together", "tank.dom", "tank.ser", "drain (tank)\n", 1,
       "call 1: drain (tank)\n  ensure gone and kept cannot all hold at once, with all that the call leaves "
       "unchanged\nnot a plan: call 1, line 1, cannot be made\n"},
      {"free parameters as vorlax prints them, and any other value", "tank.dom", "tank.ser",
       "mark (tank,true,0)\nmark (tank,false,-1/4)\nopen_valve (tank)\nfill (tank,6)\n", 0,
       "call 1: mark (tank,true,0)\n  tank.open: false -> true\ncall 2: mark (tank,false,-1/4)\n"
       "  tank.open: true -> false\ncall 3: open_valve (tank)\n  tank.open: false -> true\n"
       "call 4: fill (tank,6)\n  tank.level: 4 -> 10\ngoal after call 4: holds\n" + kPlan},
      {"an object nobody named, whose field happens to fit", "kitchen.dom", "knife.ser", "chop (Knife_obj2,meat)\n", 0,
       "call 1: chop (Knife_obj2,meat)\n  require edge holds in some of the states the call may be made in, not in "
       "all: k.sharp\n  meat.chopped: false -> true\ngoal after call 1: holds\nKnife_obj2: no goal variable names "
       "this object, and its fields start with any value (here sharp = true); see \"Pinning a universe\" in the "
       "README\n" + kPlan},
      {"the named knife is blunt", "kitchen.dom", "knife.ser", "Unknown\nchop (knife,meat)\n", 1,
       "call 1: chop (knife,meat)\n  require edge fails: k.sharp\nnot a plan: call 1, line 2, cannot be made\n"},
  };
  // All cases reuse plan.txt, rewriting it before each run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("plan.txt", c.plan);
    Outcome r = check(std::string(c.dom) + " " + c.ser + " plan.txt");
    EXPECT_EQ(r.status, c.status);
    // A script that is not a plan is still a normal outcome, so nothing goes to stderr.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// Each bad script must end with status 1, empty stdout and one stderr line that starts with
// "vorlax-check: " and names the file and, where there is one, the line.
TEST_F(Check, BadInputNamesTheLine) {
  struct Case {
    const char* plan;
    std::string err;
  } cases[] = {
      {"open_valve (tank)\nfil (tank,6)\n", "p.txt, line 2: the domain has no procedure fil"},
      {"fill (tank)\n", "p.txt, line 1: fill takes 2 arguments (t : Tank, litres : Int), the line gives 1"},
      {"open_valve (tank)\n\nfill (tank,x)\n",
       "p.txt, line 3: argument 2 of fill, litres : Int, is x: neither a goal variable of type Int nor an integer "
       "such as -3"},
      {"fill (tank,1/2)\n",
       "p.txt, line 1: argument 2 of fill, litres : Int, is 1/2: neither a goal variable of type Int nor an "
       "integer such as -3"},
      {"mark (tank,1,0)\n",
       "p.txt, line 1: argument 2 of mark, on : Bool, is 1: neither a goal variable of type Bool nor true or false"},
      {"mark (tank,True,0)\n",
       "p.txt, line 1: argument 2 of mark, on : Bool, is True: neither a goal variable of type Bool nor true or "
       "false"},
      {"mark (tank,false,0.5)\n",
       "p.txt, line 1: argument 3 of mark, rate : Double, is 0.5: neither a goal variable of type Double nor an "
       "integer or a fraction such as -1/4"},
      {"mark (tank,false,1/0)\n",
       "p.txt, line 1: argument 3 of mark, rate : Double, is 1/0: neither a goal variable of type Double nor an "
       "integer or a fraction such as -1/4"},
      {"fill (tank,tank)\n", "p.txt, line 1: argument 2 of fill, litres : Int, is tank, a goal variable of type Tank"},
      {"open_valve (Tank_obj5)\n",
       "p.txt, line 1: argument 1 of open_valve, t : Tank, is Tank_obj5: neither a goal variable of type Tank nor "
       "an object of it (Tank_obj1 to Tank_obj4, null_Tank)"},
      {"fill(tank,6)\n",
       "p.txt, line 1: \"fill(tank,6)\" is not a call; write each call as vorlax prints it, procedure (arg,...)"},
      {"fill (tank, 6)\n",
       "p.txt, line 1: \"fill (tank, 6)\" is not a call; write each call as vorlax prints it, procedure (arg,...)"},
      {"Unsatisfiable\n",
       "p.txt, line 1: \"Unsatisfiable\" is vorlax's answer when it finds no plan: there is no call to check"},
      {"", "p.txt: no call to check: the file holds no call script"},
      {"\n\n", "p.txt: no call to check: the file holds no call script"},
  };
  // All cases run against the tank domain and goal, with the plan rewritten to p.txt each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    write("p.txt", c.plan);
    Outcome r = check("tank.dom tank.ser p.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorlax-check: " + c.err + "\n");
  }
  // an object of another structure, on the kitchen
  write("p.txt", "chop (Food_obj1,meat)\n");
  // Food_obj1 exists, but as an object of Food, not of the Knife that chop's first parameter
  // needs.
  Outcome r = check("kitchen.dom knife.ser p.txt");
  EXPECT_EQ(r.err, "vorlax-check: p.txt, line 1: argument 1 of chop, k : Knife, is Food_obj1, an object of Food\n");

  // the files and the environment, as vorlax reports them; fewer than three arguments: the usage
  write("p.txt", "open_valve (tank)\n");
  // A plan file that does not exist is reported with the file name and the system's reason.
  r = check("tank.dom tank.ser missing.txt");
  EXPECT_EQ(r.err, "vorlax-check: missing.txt: openFile: does not exist (No such file or directory)\n");
  // The empty solver argument unsets YICES_EXE, so the environment lookup fails before any solver
  // starts.
  r = check("tank.dom tank.ser p.txt", "");
  EXPECT_EQ(r.err, "vorlax-check: YICES_EXE: getEnv: does not exist (no environment variable)\n");
  // "@ x" is not a step count, so parsing the goal fails.
  write("broken.ser", "tank : Tank\n@ x\n");
  r = check("tank.dom broken.ser p.txt");
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 tests only that stderr starts with the parse-error prefix, since the
  // text after it is long.
  EXPECT_EQ(r.err.rfind("vorlax-check: Error during parsing:\n(Right (Domain", 0), 0u) << r.err;
  // Two arguments instead of three: the usage line and status 2, with nothing on stdout.
  r = check("tank.dom tank.ser");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Usage: vorlax-check domain serialization plan\n");
  // no dump is written, nor any input file touched
  EXPECT_FALSE(fs::exists(dir + "/tank.dom.lisp"));
  // The domain file still holds exactly what SetUp wrote.
  EXPECT_EQ(slurp(dir + "/tank.dom"), kTank);
}

}  // namespace
