// Goals proved unreachable at every length: Spacer's verdict on the Horn clauses of the
// unrolling, its invariant checked before it is used, and a search whose every answer
// stays what it would be without the proof.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "solver_support.hpp"
#include "ys_session.hpp"
#include "ys_unreach.hpp"

namespace {

using vorlax::testing_support::accountCommands;
using vorlax::testing_support::verdicts;
using vxsolver::Options;
using vxsolver::Reach;
using vxsolver::Session;
using vxsolver::StringSource;
using vxsolver::Unreach;
using vxsolver::Unrolling;

// A budget that no try here exhausts.
constexpr double kPlenty = 5e7;
// Tries after every refutation, each with a budget far above the work it followed.
constexpr Unreach::Budget kEager{1e4, 1};

// The account domain (deposits of more than `guard`) with its steps 0 .. n-1 asserted
// and one scope open with the goal.
std::string unrolled(const std::string& guard, int n, const std::string& goal) {
  std::string s = accountCommands(guard);
  for (int k = 0; k < n; ++k) s += "(assert (actions all-frames " + std::to_string(k) + "))\n";
  return s + "(push)\n(assert " + goal + ")\n";
}

// The goal with {n} replaced by the step n.
std::string at(const std::string& goal, int n) {
  std::string s = goal;
  for (size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(n));
  return s;
}

// What vorlax sends for a jar that units are filled into three or five at a time and
// spilled from ten at a time, starting empty.
const std::string kJar = R"((define-type proc_tag (scalar spill_tag fill5_tag fill3_tag))
(define tag_array::(-> int proc_tag))
(define-type Jar_ref (scalar null_Jar Jar_obj1 Jar_obj2 Jar_obj3 Jar_obj4))
(define-type ALL_ref (datatype (Jar_ref_wrap Jar_ref_unwrap::Jar_ref)))
(define Int_arg::(-> int int int))
(define Jar_arg::(-> int int Jar_ref))
(define-type exclude_type (-> ALL_ref int bool))
(define-type frame_type (-> exclude_type int bool))
(define units::(-> Jar_ref int int))
(define Jar_eq::(-> Jar_ref int bool) (lambda (obj::Jar_ref idx::int)(and (= (units obj (+ idx 1)) (units obj idx)))))
(define Jar_frame_single::(-> Jar_ref exclude_type int bool) (lambda (obj::Jar_ref exclude_pred::exclude_type idx::int)(=> (not (exclude_pred (Jar_ref_wrap obj) idx)) (Jar_eq obj idx))))
(define Jar_frame_all::(-> exclude_type int bool) (lambda (exclude_pred::exclude_type idx::int)(and (Jar_frame_single null_Jar exclude_pred idx) (Jar_frame_single Jar_obj1 exclude_pred idx) (Jar_frame_single Jar_obj2 exclude_pred idx) (Jar_frame_single Jar_obj3 exclude_pred idx) (Jar_frame_single Jar_obj4 exclude_pred idx))))
(define all-frames::(-> exclude_type int bool) (lambda (exclude_pred::exclude_type idx::int)(and (Jar_frame_all exclude_pred idx))))
(define spill::(-> Jar_ref (-> int bool)) (lambda (j::Jar_ref)(lambda (idx::int)(and (>= (units j idx) 10) (= (units j (+ idx 1)) (- (units j idx) 10)) (all-frames (lambda (obj::ALL_ref idx::int)(and (or (= obj (Jar_ref_wrap j))) (if (Jar_ref_wrap? obj) true true))) idx) (= (tag_array idx) spill_tag)))))
(define fill5::(-> Jar_ref (-> int bool)) (lambda (j::Jar_ref)(lambda (idx::int)(and (= (units j (+ idx 1)) (+ (units j idx) 5)) (all-frames (lambda (obj::ALL_ref idx::int)(and (or (= obj (Jar_ref_wrap j))) (if (Jar_ref_wrap? obj) true true))) idx) (= (tag_array idx) fill5_tag)))))
(define fill3::(-> Jar_ref (-> int bool)) (lambda (j::Jar_ref)(lambda (idx::int)(and (= (units j (+ idx 1)) (+ (units j idx) 3)) (all-frames (lambda (obj::ALL_ref idx::int)(and (or (= obj (Jar_ref_wrap j))) (if (Jar_ref_wrap? obj) true true))) idx) (= (tag_array idx) fill3_tag)))))
(define actions::(-> frame_type int bool) (lambda (frm::frame_type idx::int)(or ((spill (Jar_arg 1 idx)) idx) ((fill5 (Jar_arg 1 idx)) idx) ((fill3 (Jar_arg 1 idx)) idx))))
(define jar::Jar_ref)
(assert (/= jar null_Jar))
(assert (= (units jar 0) 0))
)";

// The step assertions 0 .. n-1.
std::string jarSteps(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += "(assert (actions all-frames " + std::to_string(k) + "))\n";
  return s;
}

// What vorlax sends for a search of 1 .. bound calls for the goal, after the commands.
std::string search(const std::string& commands, const std::string& goal, int bound) {
  std::string s = commands + "(assert (actions all-frames 0))\n";
  for (int n = 1; n <= bound; ++n) {
    s += "(push)\n(assert " + at(goal, n) + ")\n(check)\n(pop)\n";
    s += "(assert (actions all-frames " + std::to_string(n) + "))\n";
  }
  return s;
}

struct Question {
  const char* name;
  std::string commands;  // up to the goal of the question, in its scope
  double budget;
  Reach expected;
};

// Spacer's verdict on one question with nothing asked before it.
TEST(UnreachTest, EachQuestionGetsTheVerdictItsClausesHave) {
  const Question cases[] = {
      // deposits only add: a balance below the start is never reached, whichever object
      // acc is (each a case of its own)
      {"a negative balance", unrolled("0", 1, "(< (balance acc 1) 0)"), kPlenty, Reach::Unreachable},
      {"a balance that two deposits reach", unrolled("0", 2, "(= (balance acc 2) 9)"), kPlenty, Reach::Reachable},
      {"deposits may take anything", unrolled("-5", 1, "(< (balance acc 1) 0)"), kPlenty, Reach::Reachable},
      // the fields of an object that no constant names start anywhere
      {"a negative balance of an object by name", unrolled("0", 1, "(< (balance Account_obj2 1) 0)"), kPlenty,
       Reach::Reachable},
      {"a jar never below empty", kJar + jarSteps(3) + "(push)\n(assert (< (units jar 3) 0))\n", kPlenty,
       Reach::Unreachable},
      {"a jar never below empty, without the budget to tell", kJar + jarSteps(3) +
       "(push)\n(assert (< (units jar 3) 0))\n", 1000, Reach::Unknown},
      // the clauses have no relation between the end and the start
      {"a goal that reads the start", unrolled("0", 1, "(< (balance acc 1) (balance acc 0))"), kPlenty,
       Reach::Unsupported},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Session session(out, err, Options{});
    StringSource src(c.commands);
    ASSERT_EQ(session.run(src), 0) << c.name << ": " << err.str();
    std::optional<Unrolling> u = session.steps().question();
    ASSERT_TRUE(u) << c.name;
    z3::context side;
    EXPECT_EQ(vxsolver::proveUnreachable(*u, {}, c.budget, side), c.expected) << c.name;
  }
}

// A try makes no term in the session's context, not even one it frees again: Z3 would
// give a freed term's id to the next term made there, and its SMT kernel orders what it is
// given by id, so that every later check would search otherwise. Terms made in a row get
// ids in a row where none was freed.
TEST(UnreachTest, ATryLeavesTheSessionsContextAsItWas) {
  for (const Reach expected : {Reach::Unreachable, Reach::Reachable}) {
    std::ostringstream out, err;
    Session session(out, err, Options{});
    StringSource src(unrolled("0", 1, expected == Reach::Unreachable ? "(< (balance acc 1) 0)" : "(= (balance acc 1) 9)"));
    ASSERT_EQ(session.run(src), 0) << err.str();
    std::optional<Unrolling> u = session.steps().question();
    ASSERT_TRUE(u);
    z3::context& ctx = u->init.ctx();
    auto fresh = [&] { return z3::expr(ctx, Z3_mk_fresh_const(ctx, "t", ctx.int_sort())); };
    // made until the ids freed so far are used up: then they come in a row
    std::vector<z3::expr> held{fresh()};
    for (int inRow = 0; inRow < 8;) {
      held.push_back(fresh());
      inRow = held.back().id() == held[held.size() - 2].id() + 1 ? inRow + 1 : 0;
    }
    const z3::expr a = held.back();
    z3::context side;
    EXPECT_EQ(vxsolver::proveUnreachable(*u, {}, kPlenty, side), expected);
    const z3::expr b = fresh();
    EXPECT_EQ(b.id(), a.id() + 1);
  }
}

struct Search {
  const char* name;
  std::string goal;
  std::vector<std::string> expected;  // the verdict at each length
  bool proved;                        // the goal proved unreachable on the way
};

// A whole search with a try after every refutation: every verdict is the one of the
// question asked, whether its goal is reached, never reached, or proved never reached.
TEST(UnreachTest, ASearchKeepsEveryVerdict) {
  const std::vector<std::string> none(5, "unsat");
  const Search cases[] = {
      {"never reached", "(< (units jar {n}) 0)", none, true},
      {"reached at the fourth call", "(= (units jar {n}) 1)", {"unsat", "unsat", "unsat", "sat", "sat"}, false},
      {"reached at once", "(= (units jar {n}) 5)", {"sat", "sat", "sat", "sat", "sat"}, false},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Session session(out, err, Options{});
    session.unreach().setBudget(kEager);
    StringSource src(search(kJar, c.goal, 5));
    ASSERT_EQ(session.run(src), 0) << c.name << ": " << err.str();
    EXPECT_EQ(verdicts(out.str()), c.expected) << c.name;
    EXPECT_EQ(session.unreach().provedAny(), c.proved) << c.name;
  }
}

// With two constants of one type the symmetry constraints define Booleans of their own
// (an earlier constant is an element), which the initial state of the clauses takes in.
TEST(UnreachTest, TheSymmetryOfTwoConstantsJoinsTheStart) {
  std::ostringstream out, err;
  Session session(out, err, Options{});
  session.unreach().setBudget(kEager);
  const std::string two = accountCommands("0") + "(define acc2::Account_ref)\n(assert (= (balance acc2 0) 0))\n";
  StringSource src(search(two, "(or (< (balance acc {n}) 0) (< (balance acc2 {n}) 0))", 4));
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>(4, "unsat")));
  EXPECT_TRUE(session.unreach().provedAny());
}

// A proof holds for its goal alone: another goal pushed after it is asked as it is.
TEST(UnreachTest, AProofIsOfOneGoal) {
  std::ostringstream out, err;
  Session session(out, err, Options{});
  session.unreach().setBudget(kEager);
  std::string s = search(kJar, "(< (units jar {n}) 0)", 3);
  s += "(push)\n(assert (= (units jar 4) 1))\n(check)\n(pop)\n";
  s += "(push)\n(assert (< (units jar 4) 0))\n(check)\n(pop)\n";
  StringSource src(s);
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_TRUE(session.unreach().provedAny());
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>{"unsat", "unsat", "unsat", "sat", "unsat"}));
}

// The default budget: a search that takes little never pays for a try.
TEST(UnreachTest, ASmallSearchMakesNoTry) {
  std::ostringstream out, err;
  Session session(out, err, Options{});
  StringSource src(search(kJar, "(< (units jar {n}) 0)", 3));
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_EQ(session.unreach().tries(), 0u);
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>{"unsat", "unsat", "unsat"}));
}

// After a reset, a goal proved before is asked anew.
TEST(UnreachTest, AResetForgetsTheProofs) {
  std::ostringstream out, err;
  Session session(out, err, Options{});
  session.unreach().setBudget(kEager);
  StringSource src(search(kJar, "(< (units jar {n}) 0)", 2) + "(reset)\n" +
                   search(kJar, "(= (units jar {n}) 5)", 2));
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_FALSE(session.unreach().provedAny());
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>{"unsat", "unsat", "sat", "sat"}));
}

}  // namespace
