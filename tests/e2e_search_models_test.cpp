// The plans vorlax finds with the bundled solver on the domains of the reference
// benchmark are replayed call by call: the model of the last check must give a script
// whose calls meet their preconditions and reach the goal, in as many calls as needed.
// A second run of the same input prints the same script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "plan_support.hpp"

namespace {

using vorlax::testing_support::slurp;

// One line of vorlax's script: the procedure name and its arguments exactly as printed, split at
// commas and never converted.
struct Call {
  std::string proc;
  std::vector<std::string> args;
};

// "name (a,b)" lines up to the empty line that ends the script.
bool parseScript(const std::string& out, std::vector<Call>& calls) {
  std::istringstream in(out);
  std::string line;
  // A name, one space, then a parenthesised list with no inner parentheses. For "reset ()" the
  // list is empty, so the call gets no arguments.
  const std::regex call(R"(([A-Za-z_][A-Za-z0-9_]*) \(([^()]*)\))");
  while (std::getline(in, line)) {
    // The empty line ends the script, and the parse succeeds only if nothing follows it. "push
    // (st)\n\n" gives true, while output that stops before an empty line falls through to false.
    if (line.empty()) return !std::getline(in, line);
    std::smatch m;
    // A line that is not a call, such as "Unsatisfiable", fails the whole parse. Calls read before
    // it stay in the vector.
    if (!std::regex_match(line, m, call)) return false;
    Call c{m[1].str(), {}};
    std::stringstream args(m[2].str());
    for (std::string a; std::getline(args, a, ',');) c.args.push_back(a);
    calls.push_back(c);
  }
  return false;
}

// When even is true, every deposit and withdrawal moves the balance by 2 * v, so only even
// balances are reachable from 0 and the goal balance 7 is Unsatisfiable. When even is false,
// deposits are capped at 10, so reaching 95 takes at least 10 deposits, because 9 * 10 = 90 < 95.
std::string bankDomain(bool even) {
  std::string step = even ? "2 * v" : "v";
  return "type Account {\n  balance : Int\n  open : Bool\n}\n\nopen_account (a : Account)\n  require\n"
         "    closed: not a.open\n  ensure\n    opened: a.open = True\n    empty: a.balance = 0\n\n"
         "deposit (a : Account, v : Int)\n  require\n    is_open: a.open\n    positive: v > 0\n" +
         std::string(even ? "" : "    capped: v <= 10\n") + "  ensure\n    added: a.balance = old(a.balance) + " + step +
         "\n\nwithdraw (a : Account, v : Int)\n  require\n    is_open: a.open\n    positive: v > 0\n"
         "    covered: a.balance >= " + step + "\n  ensure\n    taken: a.balance = old(a.balance) - " + step + "\n";
}

// Replays deposits and withdrawals on the open account acc, from balance 0.
std::string replayBank(const std::vector<Call>& calls, long target) {
  // Mirrors the preconditions of bankDomain(false) on an account assumed open. Only acc is
  // accepted, and amounts are read as integers.
  long balance = 0;
  for (const auto& c : calls) {
    if (c.args.size() != 2 || c.args[0] != "acc") return "a call not on acc with an amount: " + c.proc;
    long v = std::stol(c.args[1]);
    if (c.proc == "deposit" && v > 0 && v <= 10) balance += v;
    else if (c.proc == "withdraw" && v > 0 && balance >= v) balance -= v;
    else return "a call whose precondition fails: " + c.proc + " " + c.args[1];
  }
  // An empty string means the replay reached the target; anything else is the message that
  // EXPECT_EQ shows.
  return balance == target ? "" : "the balance ends at " + std::to_string(balance);
}

// Procedure stepi requires stage i - 1 and sets stage i. Reaching stage k from 0 therefore takes
// exactly k calls, step1 to stepk in order.
std::string taskDomain(int k) {
  std::string s = "type Task {\n  stage : Int\n}\n";
  for (int i = 1; i <= k; ++i)
    s += "\nstep" + std::to_string(i) + " (t : Task)\n  require\n    ready: t.stage = " + std::to_string(i - 1) +
         "\n  ensure\n    done: t.stage = " + std::to_string(i) + "\n";
  return s;
}

// The list goal needs link(l, n) and set_value(n, 42): two calls in either order, since the goal
// reads the value through l.head.
const char* kList = R"(type Node {
  value : Int
}

type List {
  head : Node
  length : Int
}

set_value (n : Node, v : Int)
  ensure
    stored: n.value = v

link (l : List, n : Node)
  require
    real: n /= null
  ensure
    linked: l.head = n
    longer: l.length = old(l.length) + 1
)";

// Each test gets a fresh temporary directory. run rewrites d.dom and d.ser in it, so successive
// cases reuse the same file names.
class SearchModels : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlax-models-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  int run(const std::string& dom, const std::string& ser, std::string& out, std::string& err) {
    std::ofstream(dir + "/d.dom", std::ios::binary) << dom;
    std::ofstream(dir + "/d.ser", std::ios::binary) << ser;
    std::string cmd = "cd '" + dir + "' && env YICES_EXE='" + std::string(VORLAX_SOLVER_BIN) + "' '" + VORLAX_BIN +
                      "' d.dom d.ser > out.txt 2> err.txt < /dev/null";
    int raw = std::system(cmd.c_str());
    out = slurp(dir + "/out.txt");
    err = slurp(dir + "/err.txt");
    // A run that does not exit normally gives -1, which fails the ASSERT_EQ against 0.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string dir;
};

TEST_F(SearchModels, PlansOfTheBenchmarkDomainsReplay) {
  struct Case {
    const char* name;
    std::string dom, ser;
    // The exact call count expected: the length of the shortest plan within the bound.
    size_t calls;  // 0: no plan within the bound
    std::function<std::string(const std::vector<Call>&)> replay;
    bool twice;  // run again: the same script
  } cases[] = {
      {"account10", bankDomain(false), "acc : Account\nacc.open\nacc.balance = 0\n@ 10\n-> acc.balance = 95\n", 10,
       [](const std::vector<Call>& c) { return replayBank(c, 95); }, true},
      {"even6", bankDomain(true), "acc : Account\nnot acc.open\n@ 6\n-> acc.open and acc.balance = 7\n", 0, nullptr,
       false},
      {"task20", taskDomain(20), "t : Task\nt.stage = 0\n@ 20\n-> t.stage = 20\n", 20,
       [](const std::vector<Call>& calls) -> std::string {
         for (size_t i = 0; i < calls.size(); ++i)
           if (calls[i].proc != "step" + std::to_string(i + 1) || calls[i].args != std::vector<std::string>{"t"})
             return "call " + std::to_string(i + 1) + " is " + calls[i].proc;
         return "";
       },
       false},
      {"list", kList,
       "l : List\nn : Node\nl.length = 0\nl.head = null\nn /= null\nn.value = 0\n@ 4\n-> l.head = n and "
       "l.head.value = 42\n",
       2,
       [](const std::vector<Call>& calls) -> std::string {
         // l.head starts null, n.value 0; other objects' values are unknown and unused
         std::string head = "null";
         std::map<std::string, long> value{{"n", 0}};
         for (const auto& c : calls) {
           // A link to null or null_Node counts as a failed precondition. A link on a list other
           // than l leaves the head as it was.
           if (c.proc == "link" && c.args.size() == 2 && c.args[1] != "null_Node" && c.args[1] != "null") {
             if (c.args[0] == "l") head = c.args[1];
           } else if (c.proc == "set_value" && c.args.size() == 2) {
             value[c.args[0]] = std::stol(c.args[1]);
           } else {
             return "a call whose precondition fails: " + c.proc;
           }
         }
         // The goal holds only if l.head is n and n.value is 42 after all the calls.
         if (head != "n" || value["n"] != 42) return "l.head is " + head + ", n.value " + std::to_string(value["n"]);
         return "";
       },
       true},
  };
  // For each case the checks run in order: the verdict, the parsed script, the call count, the
  // replay, vorlax-check's acceptance and, if twice is set, a byte-identical second output.
  for (const auto& c : cases) {
#ifdef VORLAX_SANITIZED
    // Several times slower under the sanitizers: the long plans are left to the other builds.
    if (c.calls >= 10) continue;
#endif
    // Every failure inside the loop then carries the case name.
    SCOPED_TRACE(c.name);
    std::string out, err;
    ASSERT_EQ(run(c.dom, c.ser, out, err), 0) << err;
    EXPECT_EQ(err, "");
    if (c.calls == 0) {
      EXPECT_EQ(out, "Unsatisfiable\n");
      continue;
    }
    std::vector<Call> calls;
    ASSERT_TRUE(parseScript(out, calls)) << out;
    EXPECT_EQ(calls.size(), c.calls) << out;
    EXPECT_EQ(c.replay(calls), "") << out;
    // vorlax-check gives an independent verdict on the same files; an empty fault string means it
    // accepted the plan.
    EXPECT_EQ(vorlax::testing_support::vorlaxCheckFault(dir, "d.dom", "d.ser", out), "");
    if (c.twice) {
      std::string again, err2;
      ASSERT_EQ(run(c.dom, c.ser, again, err2), 0) << err2;
      // The same input must yield the same script, not merely another valid plan.
      EXPECT_EQ(again, out);
    }
  }
}

}  // namespace
