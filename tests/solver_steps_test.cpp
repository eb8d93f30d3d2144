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
using vxsolver::Commute;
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
  Session session_{out_, err_, Options{false, true}};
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
      {"a step formula that is the first moved on but for one step",
       account + "(assert (= (balance acc 1) (+ (balance acc 0) 1)))\n"
                 "(assert (= (balance acc 2) (+ (balance acc 0) 1)))\n(push)\n(assert (= (balance acc 2) 9))\n"},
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

// Calls as vorlax writes them, on three objects of which o0 plays null: put(x) needs
// (f x) = 0 and makes it 1; mark(x) needs (f x) = 0 and sets (g x); stamp sets (f o1) to
// 5, naming o1 by value as only a frame does. Every call keeps every object that it does
// not change. The calls to use are set by `step`.
const char* kCalls = R"(
(define-type Obj (scalar o0 o1 o2))
(define-type Tag (scalar put_tag mark_tag stamp_tag))
(define tag::(-> int Tag))
(define arg::(-> int Obj))
(define f::(-> Obj int int))
(define g::(-> Obj int bool))
(define keep::(-> Obj int bool) (lambda (x::Obj k::int) (and (= (f x (+ k 1)) (f x k)) (= (g x (+ k 1)) (g x k)))))
(define others::(-> Obj int bool) (lambda (x::Obj k::int)
  (and (=> (/= x o0) (keep o0 k)) (=> (/= x o1) (keep o1 k)) (=> (/= x o2) (keep o2 k)))))
(define put::(-> Obj int bool) (lambda (x::Obj k::int)
  (and (= (tag k) put_tag) (= (f x k) 0) (= (f x (+ k 1)) 1) (= (g x (+ k 1)) (g x k)) (others x k))))
(define mark::(-> Obj int bool) (lambda (x::Obj k::int)
  (and (= (tag k) mark_tag) (= (f x k) 0) (g x (+ k 1)) (= (f x (+ k 1)) (f x k)) (others x k))))
(define stamp::(-> int bool) (lambda (k::int)
  (and (= (tag k) stamp_tag) (= (f o1 (+ k 1)) 5) (= (g o1 (+ k 1)) (g o1 k)) (keep o0 k) (keep o2 k))))
(assert (= (f o1 0) 0))
(assert (= (f o2 0) 0))
(assert (not (g o1 0)))
(assert (not (g o2 0)))
(assert (not (g o0 0)))
)";

// A search of kCalls with the given step: the verdicts of lengths 1 .. n, the goal at
// each, and the model of the last.
struct Search {
  std::string step;  // the body of (lambda (k::int) ...)
  std::string goal;  // with K for the step
  int n;
  std::vector<std::string> verdicts;
};

std::string searchCommands(const Search& c) {
  std::string s = std::string(kCalls) + "(define step::(-> int bool) (lambda (k::int) " + c.step + "))\n";
  for (int k = 1; k <= c.n; ++k) {
    std::string goal = c.goal;
    for (size_t at = goal.find('K'); at != std::string::npos; at = goal.find('K'))
      goal.replace(at, 1, std::to_string(k));
    s += "(assert (step " + std::to_string(k - 1) + "))\n(push)\n(assert " + goal + ")\n(check)\n";
    if (k < c.n) s += "(pop)\n";
  }
  return s;
}

class CommuteTest : public StepsTest {
 protected:
  void SetUp() override { session_.commute().startAt(0); }
  // The verdicts of the checks in the output, in order.
  std::vector<std::string> verdicts() const {
    std::vector<std::string> v;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);)
      if (line == "sat" || line == "unsat") v.push_back(line);
    return v;
  }
  // Whether the ordering lemmas of the question allow the calls at steps 0 and 1 (which
  // may be no plan).
  bool allows(const Commute::Order& o, const std::string& calls) {
    z3::solver s(session_.globals().ctx);
    for (const auto& l : o.lemmas) s.add(l);
    StringSource src("(push)\n(assert " + calls + ")\n");
    EXPECT_EQ(session_.run(src), 0);
    s.add(session_.globals().cur.assertions.back());
    run("(pop)\n");
    return s.check() == z3::sat;
  }
};

// Two puts on different objects commute, and are tried in one order only: the smaller
// object first. On one object they do not commute, and mark with put never does where
// one reads what the other writes; put and mark on different objects are ordered by
// their place in the transition.
TEST_F(CommuteTest, IndependentNeighboursInOneOrder) {
  run(searchCommands({"(or (put (arg k) k) (mark (arg k) k))", "(and (= (f o1 K) 1) (= (f o2 K) 1) (g o0 K))", 3,
                      {}}));
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"unsat", "unsat", "sat"}));
  std::optional<Unrolling> u = question();
  ASSERT_TRUE(u);
  std::optional<Commute::Order> o = session_.commute().order(*u);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->lemmas.size(), 1u);
  const struct {
    const char* calls;
    bool allowed;
  } cases[] = {
      {"(and (= (tag 0) put_tag) (= (arg 0) o1) (= (tag 1) put_tag) (= (arg 1) o2))", true},
      {"(and (= (tag 0) put_tag) (= (arg 0) o2) (= (tag 1) put_tag) (= (arg 1) o1))", false},
      {"(and (= (tag 0) put_tag) (= (arg 0) o2) (= (tag 1) put_tag) (= (arg 1) o2))", true},
      {"(and (= (tag 0) put_tag) (= (arg 0) o2) (= (tag 1) mark_tag) (= (arg 1) o1))", true},
      {"(and (= (tag 0) mark_tag) (= (arg 0) o2) (= (tag 1) put_tag) (= (arg 1) o1))", false},
      {"(and (= (tag 0) mark_tag) (= (arg 0) o1) (= (tag 1) put_tag) (= (arg 1) o1))", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(*o, c.calls), c.allowed) << c.calls;
}

// stamp writes (f o1) under the object's value, where the guess of what a call reads
// and writes does not look: the guess takes mark(o1) and stamp for independent, the
// proof does not, and the plans that mark o1 before the stamp are found.
TEST_F(CommuteTest, OnlyProvedIndependenceOrdersCalls) {
  run(searchCommands({"(or (stamp k) (mark (arg k) k))", "(and (g o1 K) (= (f o1 K) 5) (g o2 K))", 3, {}}));
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"unsat", "unsat", "sat"}));
  std::optional<Unrolling> u = question();
  ASSERT_TRUE(u);
  std::optional<Commute::Order> o = session_.commute().order(*u);
  ASSERT_TRUE(o);  // marks of different objects commute
  EXPECT_TRUE(allows(*o, "(and (= (tag 0) mark_tag) (= (arg 0) o1) (= (tag 1) stamp_tag))"));
  EXPECT_FALSE(allows(*o, "(and (= (tag 0) mark_tag) (= (arg 0) o2) (= (tag 1) mark_tag) (= (arg 1) o1))"));
}

// A transition of one procedure is not ordered, even where its calls on different objects
// commute; with two, they are (IndependentNeighboursInOneOrder).
TEST_F(CommuteTest, OneCallIsLeftInEveryOrder) {
  run(searchCommands({"(put (arg k) k)", "(and (= (f o1 K) 1) (= (f o2 K) 1))", 2, {}}));
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"unsat", "sat"}));
  std::optional<Unrolling> u = question();
  ASSERT_TRUE(u);
  EXPECT_FALSE(session_.commute().order(*u));
}

// With neighbours in one order (each pair but the last two calls), the answers at each
// length are those of the search without it.
TEST(Commute, AnswersKept) {
  const Search cases[] = {
      {"(or (put (arg k) k) (mark (arg k) k))", "(and (g o1 K) (g o2 K) (= (f o1 K) 0))", 3, {}},
      {"(or (put (arg k) k) (mark (arg k) k))", "(and (g o1 K) (= (f o2 K) 1) (= (f o1 K) 1))", 4, {}},
      {"(or (put (arg k) k) (mark (arg k) k))", "(and (g o1 K) (= (f o1 K) 1) (not (g o2 K)))", 3, {}},
      {"(or (put (arg k) k) (mark (arg k) k) (stamp k))", "(and (g o1 K) (g o2 K) (= (f o1 K) 5))", 4, {}},
      {"(put (arg k) k)", "(and (= (f o1 K) 1) (= (f o2 K) 1) (= (f o0 K) 1))", 3, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> runs[2];
    for (int ordered = 0; ordered < 2; ++ordered) {
      std::ostringstream out, err;
      Session session(out, err, Options{false, true});
      if (ordered) session.commute().startAt(0);
      StringSource src(searchCommands(c));
      ASSERT_EQ(session.run(src), 0) << err.str();
      std::istringstream in(out.str());
      for (std::string line; std::getline(in, line);)
        if (line == "sat" || line == "unsat") runs[ordered].push_back(line);
    }
    EXPECT_EQ(runs[1], runs[0]) << c.goal;
    EXPECT_EQ(runs[1].size(), static_cast<size_t>(c.n)) << c.goal;
  }
}

}  // namespace
