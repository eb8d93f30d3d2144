// The questions of a search seen as the unrolling of one transition: recognised where
// the base-level assertions are one formula at consecutive steps and the goal reads the
// step asked alone, and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "solver_support.hpp"
#include "ys_session.hpp"

namespace {

using vorlax::testing_support::accountCommands;
using vxsolver::Options;
using vxsolver::Session;
using vxsolver::StringSource;
using vxsolver::Unrolling;

// The account domain with its steps 0 .. n-1 asserted and, if goal is not empty, one
// scope open with it.
std::string unrolled(int n, const std::string& goal) {
  std::string s = accountCommands("0");
  for (int k = 0; k < n; ++k) s += "(assert (actions all-frames " + std::to_string(k) + "))\n";
  if (!goal.empty()) s += "(push)\n(assert " + goal + ")\n";
  return s;
}

class StepsTest : public ::testing::Test {
 protected:
  // Runs the commands (which must all succeed) in the session.
  void run(const std::string& commands) {
    StringSource src(commands);
    ASSERT_EQ(session_.run(src), 0) << out_.str() << err_.str();
  }
  std::optional<Unrolling> question() { return session_.steps().question(); }
  static std::vector<std::string> names(const std::vector<z3::func_decl>& ds) {
    std::vector<std::string> v;
    for (const auto& d : ds) v.push_back(d.name().str());
    std::sort(v.begin(), v.end());
    return v;
  }

  std::ostringstream out_, err_;
  Session session_{out_, err_, Options{}};
};

TEST_F(StepsTest, TheSearchOfVorlaxIsOneTransitionUnrolled) {
  run(unrolled(3, "(= (balance acc 3) 9)"));
  std::optional<Unrolling> u = question();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->n, 3);
  EXPECT_EQ(names(u->state), (std::vector<std::string>{"active", "balance"}));
  EXPECT_EQ(names(u->choices), (std::vector<std::string>{"Account_arg", "Int_arg", "tag_array"}));
  ASSERT_EQ(u->constants.size(), 1u);
  EXPECT_EQ(u->constants[0].to_string(), "acc");
  EXPECT_EQ(u->goal.to_string(), "(= (balance acc 3) 9)");
  EXPECT_EQ(u->goalAtZero.to_string(), "(= (balance acc 0) 9)");
  EXPECT_EQ(u->init.to_string(), "(= (balance acc 0) 0)");
  EXPECT_FALSE(u->startToo);
  // the transition at a step is the very term asserted there, and at later steps the same
  // formula moved on
  const std::vector<z3::expr>& asserted = session_.globals().cur.assertions;
  EXPECT_EQ(u->transition(2).id(), asserted[asserted.size() - 2].id());
  EXPECT_EQ(u->shift(u->transition(1), 2).id(), u->transition(3).id());
  std::optional<std::vector<z3::expr>> terms = u->stateTerms(4);
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->size(), 10u);  // two fields of five objects
  EXPECT_EQ((*terms)[0].to_string(), "(balance null_Account 4)");
}

TEST_F(StepsTest, EachAttemptOfTheSearchIsRecognisedWithTheSameGoal) {
  run(unrolled(1, ""));
  std::vector<z3::expr> goals;  // held, so that equal terms keep one handle
  for (int n = 1; n <= 4; ++n) {
    std::string k = std::to_string(n);
    run("(push)\n(assert (= (balance acc " + k + ") 9))\n");
    std::optional<Unrolling> u = question();
    ASSERT_TRUE(u) << n;
    EXPECT_EQ(u->n, n);
    goals.push_back(u->goalAtZero);
    run("(pop)\n(assert (actions all-frames " + k + "))\n");
    EXPECT_FALSE(question()) << "no scope open after " << n;
  }
  for (const auto& g : goals) EXPECT_EQ(g.id(), goals[0].id());
}

struct Unrecognised {
  const char* name;
  std::string commands;
};

// Anything that is not one formula at consecutive steps with a goal at the last is not an
// unrolling, and stays so: a base-level assertion cannot be taken back.
TEST_F(StepsTest, NothingElseIsTakenForAnUnrolling) {
  const std::string account = accountCommands("0");
  const Unrecognised cases[] = {
      {"no scope", unrolled(2, "")},
      {"two scopes", unrolled(2, "(= (balance acc 2) 9)") + "(push)\n"},
      {"the goal a step early", unrolled(2, "(= (balance acc 1) 9)")},
      {"the goal a step late", unrolled(2, "(= (balance acc 3) 9)")},
      {"the goal reads two steps", unrolled(2, "(= (balance acc 2) (balance acc 1))")},
      {"no step formula", unrolled(0, "(= (balance acc 0) 9)")},
      {"a step skipped", account + "(assert (actions all-frames 0))\n(assert (actions all-frames 2))\n(push)\n"
                                   "(assert (= (balance acc 2) 9))\n"},
      {"a step formula that is not the first moved on",
       account + "(assert (actions all-frames 0))\n(assert (and (actions all-frames 1) (= (balance acc 1) 2)))\n"
                 "(push)\n(assert (= (balance acc 2) 9))\n"},
      {"a state read after the steps began",
       unrolled(2, "") + "(assert (= (balance acc 1) 4))\n(push)\n(assert (= (balance acc 2) 9))\n"},
      {"a first step that reads two steps ahead",
       account + "(assert (and (actions all-frames 0) (= (balance acc 2) 1)))\n(push)\n"
                 "(assert (= (balance acc 1) 9))\n"},
      {"a step that is not a numeral",
       account + "(define j::int)\n(assert (= (balance acc j) 1))\n" + "(assert (actions all-frames 0))\n(push)\n"
                 "(assert (= (balance acc 1) 9))\n"},
      {"a quantifier over the steps",
       account + "(assert (forall (i::int) (>= (balance acc i) 0)))\n(assert (actions all-frames 0))\n(push)\n"
                 "(assert (= (balance acc 1) 9))\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Session session(out, err, Options{});
    StringSource src(c.commands);
    ASSERT_EQ(session.run(src), 0) << c.name << ": " << err.str();
    EXPECT_FALSE(session.steps().question()) << c.name;
  }
}

TEST_F(StepsTest, AGoalMayCompareTheEndWithTheStart) {
  run(unrolled(2, "(> (balance acc 2) (balance acc 0))"));
  std::optional<Unrolling> u = question();
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->startToo);
}

TEST_F(StepsTest, AResetForgetsTheSteps) {
  run(unrolled(2, "(= (balance acc 1) 9)"));
  ASSERT_FALSE(question());
  run("(reset)\n" + unrolled(2, "(= (balance acc 2) 9)"));
  EXPECT_TRUE(question());
}

}  // namespace
