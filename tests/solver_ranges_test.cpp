// Intervals of the state proved by induction over the steps, and the SAT route that uses
// them for questions beyond difference logic: which intervals hold, which questions they
// let in (and which must stay out), and the answers at every length.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "finite_support.hpp"
#include "solver_support.hpp"
#include "ys_finite.hpp"
#include "ys_ranges.hpp"
#include "ys_session.hpp"
#include "ys_steps.hpp"

namespace {

using vxsolver::FiniteRoute;

// Timers o1 and o2 (and null n) of S, each with its minutes f, and a total b: "set" puts
// minutes m(s) on an idle timer, "ring" adds a timer's minutes to b and idles it. Each
// variant breaks one thing the proof rests on.
struct Variant {
  const char* name;
  bool guarded = true;   // ring takes no null timer, whose minutes are free
  bool bounded = true;   // set's minutes lie in 1..3
  bool reset = true;     // ring idles the timer (else its minutes grow by one)
  bool pinned = true;    // both named timers start idle (else only x does)
};

struct Ranges : ObjectsFixture {
  z3::func_decl b = c.function("b", c.int_sort(), c.int_sort());
  z3::func_decl m = c.function("m", c.int_sort(), c.int_sort());
  z3::expr x = c.constant("x", S), y = c.constant("y", S);
  z3::expr n = elems[0](), o1 = elems[1](), o2 = elems[2]();

  z3::expr at(long s) { return c.int_val(static_cast<int64_t>(s)); }
  z3::expr frame(const z3::expr& t, long s) {
    z3::expr_vector keep(c);
    for (const auto& v : {n, o1, o2}) keep.push_back(z3::implies(t != v, f(v, at(s + 1)) == f(v, at(s))));
    return z3::mk_and(keep);
  }
  z3::expr step(const Variant& v, long s) {
    const z3::expr t = arg(at(s)), k = m(at(s)), now = at(s), next = at(s + 1);
    z3::expr set = t != n && f(t, now) == 0 && f(t, next) == k && b(next) == b(now) && frame(t, s);
    if (v.bounded) set = set && 1 <= k && k <= 3;
    z3::expr ring = f(t, now) > 0 && b(next) == b(now) + f(t, now) && frame(t, s) &&
                    f(t, next) == (v.reset ? c.int_val(0) : f(t, now) + 1);
    if (v.guarded) ring = t != n && ring;
    return set || ring;
  }
  std::vector<z3::expr> init(const Variant& v) {
    std::vector<z3::expr> fs{x != n, y != n, x != y, f(x, at(0)) == 0, b(at(0)) == 0};
    if (v.pinned) fs.push_back(f(y, at(0)) == 0);
    return fs;
  }

  // The question of a plan of `len` calls whose total is 7, seen by Steps, the intervals
  // proved for it and the SAT route given it; the route's answer, or NotTaken.
  FiniteRoute::Answer ask(const Variant& v, long len, bool withRanges, bool* qualifies = nullptr) {
    vxsolver::Steps steps(c);
    FiniteRoute rt(c);
    std::vector<z3::expr> fs = init(v);
    for (long s = 0; s < len; ++s) fs.push_back(step(v, s));
    for (const auto& f0 : fs) {
      steps.assertFormula(f0);
      rt.assertFormula(f0, true);
    }
    const z3::expr goal = b(at(len)) == 7, scope = c.bool_const("scope");
    steps.push();
    steps.assertFormula(goal);
    rt.push(scope);
    rt.assertFormula(goal);
    fs.push_back(goal);
    std::optional<vxsolver::Unrolling> u = steps.question();
    EXPECT_TRUE(u.has_value());
    vxsolver::Ranges ranges(c);
    if (u && withRanges) ranges.prove(*u);
    rt.useRanges(u && withRanges ? &ranges : nullptr, len);
    if (qualifies) *qualifies = rt.qualifies();
    z3::expr_vector assumed(c);
    assumed.push_back(scope);
    std::optional<z3::model> model;
    return rt.check(assumed, fs, true, model);
  }
};

// The intervals kept: within the numerals' hull for terms that start pinned and that every
// step keeps within it; within it or at the start value for terms that start free and that
// every step copies or sets within it (null's minutes, which only the frame copies); none
// for a parameter with no bound, a growing update, or a total that grows.
TEST_F(Ranges, WhatTheInductionKeeps) {
  enum Kind { None, Within, WithinOrStart };
  struct Case {
    Variant v;
    Kind timers;  // of f(o1) and f(o2), in [0, 3]
  } cases[] = {
      {{"pinned, set within a bound and reset"}, Within},
      {{"ring takes null too", false}, Within},
      {{"minutes without a bound", true, false}, None},
      {{"minutes that grow", true, true, false}, None},
      {{"one timer's start not pinned", true, true, true, false}, WithinOrStart},
  };
  auto kindOf = [](const std::optional<vxsolver::Interval>& i) {
    return !i ? None : i->orStart ? WithinOrStart : Within;
  };
  for (const auto& cs : cases) {
    vxsolver::Steps steps(c);
    for (const auto& f0 : init(cs.v)) steps.assertFormula(f0);
    for (long s = 0; s < 3; ++s) steps.assertFormula(step(cs.v, s));
    steps.push();
    steps.assertFormula(b(at(3)) == 7);
    std::optional<vxsolver::Unrolling> u = steps.question();
    ASSERT_TRUE(u.has_value()) << cs.v.name;
    vxsolver::Ranges ranges(c);
    ranges.prove(*u);
    for (const auto& obj : {o1, o2})
      for (long s : {0L, 3L}) {
        std::optional<vxsolver::Interval> i = ranges.of(f, {obj, at(s)}, 3);
        EXPECT_EQ(kindOf(i), cs.timers) << cs.v.name << " " << obj << " at " << s;
        if (i) {
          EXPECT_EQ(i->lo, 0) << cs.v.name;
          EXPECT_EQ(i->hi, 3) << cs.v.name;
        }
      }
    EXPECT_EQ(kindOf(ranges.of(f, {n, at(1)}, 3)), WithinOrStart) << cs.v.name;
    // the total grows, ring leaves the minutes free, and no step lies past the question
    EXPECT_FALSE(ranges.of(b, {at(1)}, 3)) << cs.v.name;
    EXPECT_FALSE(ranges.of(m, {at(1)}, 3)) << cs.v.name;
    EXPECT_FALSE(ranges.of(f, {o1, at(4)}, 3)) << cs.v.name;
  }
}

// The sum b + f(t) is beyond difference logic: the route takes it only where the timers'
// intervals are proved and every timer the sum may read has one (the conjunct t /= n keeps
// null's free minutes out of it).
TEST_F(Ranges, WhatTheRouteTakesBeyondDifferenceLogic) {
  struct Case {
    Variant v;
    bool withRanges, taken;
  } cases[] = {
      {{"pinned, set within a bound and reset"}, true, true},
      {{"pinned, set within a bound and reset"}, false, false},
      {{"ring takes null too", false}, true, false},
      {{"minutes without a bound", true, false}, true, false},
      {{"minutes that grow", true, true, false}, true, false},
      {{"one timer's start not pinned", true, true, true, false}, true, false},
  };
  for (const auto& cs : cases) {
    bool qualifies = false;
    const FiniteRoute::Answer a = ask(cs.v, 2, cs.withRanges, &qualifies);
    EXPECT_EQ(qualifies, cs.taken) << cs.v.name << (cs.withRanges ? "" : ", no intervals");
    EXPECT_EQ(a != FiniteRoute::NotTaken, cs.taken) << cs.v.name << (cs.withRanges ? "" : ", no intervals");
  }
}

// Each call sets one object's field to an argument in 0..2 other than its value; the
// starts are free. The fields lie within 0..2 or at their start, and the argument within
// 0..2, at every step: the width with them stays the same at every length, where that of
// difference logic alone grows with the steps, and no length reaches 3 from a start of 0.
TEST_F(Ranges, UnnamedStartsKeepTheWidthNarrow) {
  auto move = [&](long s) {
    const z3::expr t = arg(at(s)), k = m(at(s));
    return t != n && 0 <= k && k <= 2 && k != f(t, at(s)) && f(t, at(s + 1)) == k && frame(t, s);
  };
  vxsolver::Steps steps(c);
  FiniteRoute rt(c);
  std::vector<z3::expr> fs;
  unsigned first = 0;
  for (long len = 1; len <= 40; ++len) {
    fs.push_back(move(len - 1));
    steps.assertFormula(fs.back());
    rt.assertFormula(fs.back(), true);
    const z3::expr goal = f(o1, at(0)) == 0 && f(o1, at(len)) == 3, scope = c.bool_const(("s" + std::to_string(len)).c_str());
    steps.push();
    steps.assertFormula(goal);
    rt.push(scope);
    rt.assertFormula(goal);
    std::optional<vxsolver::Unrolling> u = steps.question();
    ASSERT_TRUE(u.has_value()) << len;
    vxsolver::Ranges ranges(c);
    ranges.prove(*u);
    if (len == 1) {
      EXPECT_TRUE(ranges.of(m, {at(0)}, len)) << "the argument";
      EXPECT_FALSE(ranges.of(m, {at(1)}, len)) << "no call at the goal's step";
    }
    rt.useRanges(&ranges, len);
    z3::expr_vector assumed(c);
    assumed.push_back(scope);
    std::vector<z3::expr> asked = fs;
    asked.push_back(goal);
    std::optional<z3::model> model;
    EXPECT_EQ(rt.check(assumed, asked, false, model), FiniteRoute::Unsat) << len;
    if (len == 1) first = rt.width();
    rt.useRanges(nullptr, len);  // the ranges go with this scope
    steps.pop();
    rt.pop();
  }
  EXPECT_EQ(rt.width(), first);
  EXPECT_GT(vxsolver::DifferenceLogic::widthFor(rt.bound()), first);
}

// At every length, the answer of the route with intervals: 7 takes three rings (3 + 3 + 1),
// each after a set, so six calls at least.
TEST_F(Ranges, AnswersAtEveryLength) {
  const Variant v{"pinned, set within a bound and reset"};
  for (long len = 1; len <= 7; ++len)
    EXPECT_EQ(ask(v, len, true), len < 6 ? FiniteRoute::Unsat : FiniteRoute::Sat) << len;
}

// The same timers as a search of the session, with ring guarded or not: the answers at every
// length are those of the question, whichever route gives them.
TEST(RangesSession, SearchesKeepTheirAnswers) {
  for (bool guarded : {true, false}) {
    std::string in = R"(
(define-type S (scalar n o1 o2))
(define f::(-> S int int))
(define b::(-> int int))
(define arg::(-> int S))
(define m::(-> int int))
(define frame::(-> S int bool) (lambda (t::S s::int) (and (=> (/= t n) (= (f n (+ s 1)) (f n s))) (=> (/= t o1) (= (f o1 (+ s 1)) (f o1 s))) (=> (/= t o2) (= (f o2 (+ s 1)) (f o2 s))))))
(define set::(-> S int (-> int bool)) (lambda (t::S k::int) (lambda (s::int) (and (/= t n) (= (f t s) 0) (<= 1 k) (<= k 3) (= (f t (+ s 1)) k) (= (b (+ s 1)) (b s)) (frame t s)))))
(define ring::(-> S (-> int bool)) (lambda (t::S) (lambda (s::int) (and GUARD (> (f t s) 0) (= (b (+ s 1)) (+ (b s) (f t s))) (= (f t (+ s 1)) 0) (frame t s)))))
(define step::(-> int bool) (lambda (s::int) (or ((set (arg s) (m s)) s) ((ring (arg s)) s))))
(define x::S)
(define y::S)
(assert (/= x n))
(assert (/= y n))
(assert (/= x y))
(assert (= (f x 0) 0))
(assert (= (f y 0) 0))
(assert (= (b 0) 0))
)";
    in.replace(in.find("GUARD"), 5, guarded ? "(/= t n)" : "true");
    for (int k = 0; k < 7; ++k)
      in += "(assert (step " + std::to_string(k) + "))\n(push)\n(assert (= (b " + std::to_string(k + 1) +
            ") 7))\n(check)\n(pop)\n";
    std::ostringstream out, err;
    vxsolver::Session session(out, err, vxsolver::Options{false, false});
    vxsolver::StringSource src(in);
    EXPECT_EQ(session.run(src), 0) << err.str();
    // Unguarded, null's free minutes reach 7 in one ring.
    const std::vector<std::string> want =
        guarded ? std::vector<std::string>{"unsat", "unsat", "unsat", "unsat", "unsat", "sat", "sat"}
                : std::vector<std::string>(7, "sat");
    EXPECT_EQ(vorlax::testing_support::verdicts(out.str()), want) << (guarded ? "guarded" : "unguarded");
  }
}

}  // namespace
