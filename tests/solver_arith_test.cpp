// Integers of difference logic on Z3's SAT core: which questions qualify, the bound proved
// for them and the width it gives, models mapped back, and answers that a width too narrow
// would get wrong.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "finite_support.hpp"
#include "ys_finite.hpp"
#include "ys_session.hpp"

namespace {

using vxsolver::FiniteRoute;

struct Arith : ObjectsFixture {
  z3::func_decl g = c.function("g", c.int_sort(), c.int_sort());
  z3::expr o = c.constant("o", S);
  z3::expr x = c.int_const("x"), y = c.int_const("y"), z = c.int_const("z");

  // The route given the formulas at its base level.
  std::unique_ptr<FiniteRoute> route(const std::vector<z3::expr>& fs) {
    auto rt = std::make_unique<FiniteRoute>(c);
    for (const auto& f0 : fs) rt->assertFormula(f0, true);
    return rt;
  }
  FiniteRoute::Answer check(FiniteRoute& rt, const std::vector<z3::expr>& fs, std::optional<z3::model>& m) {
    return rt.check(z3::expr_vector(c), fs, true, m);
  }
  long value(const z3::model& m, const z3::expr& e) { return m.eval(e, true).get_numeral_int64(); }
  z3::expr_vector vec(std::initializer_list<z3::expr> es) {
    z3::expr_vector v(c);
    for (const auto& e : es) v.push_back(e);
    return v;
  }
};

// Comparisons that read x - y op c or x op c once split at their choices qualify, with
// integers as values; anything else stays with the SMT kernel.
TEST_F(Arith, WhatQualifies) {
  struct Case {
    const char* name;
    z3::expr f;
    bool qualifies;
  } cases[] = {
      {"a bound", x < 3, true},
      {"a bound on a point", f(o, one) >= -2, true},
      {"a difference", x - y <= 4, true},
      {"a successor", f(o, c.int_val(2)) == f(o, one) + 1, true},
      {"a bound both ways", 0 <= x && x <= 2 && y != x, true},
      {"negations and numerals folded", -(x - y) > 2 * 3 - 1, true},
      {"a sum cancelling", x + y - y < 3, true},
      {"a choice split into its leaves", z3::ite(flag(o), x, c.int_val(3)) - y < 2, true},
      {"a point of a variable object", f(arg(one), one) + 1 <= f(o, one), true},
      {"distinct", z3::distinct(vec({x, y + 1, g(one)})), true},
      {"three variables", x + y == z, false},
      {"a sum of two", x + y <= 3, false},
      {"a coefficient", 2 * x <= 3, false},
      {"a choice with a leaf of two", z3::ite(flag(o), x + y, z) <= 3, false},
      {"a product", x * y == 4, false},
      {"an argument that is not a numeral", g(x) < 3, false},
      {"a quotient", x / 2 < 3, false},
      {"a real", r < 1, false},
      {"a quantifier", z3::forall(x, g(x) >= 0), false},
  };
  for (auto& cs : cases) {
    auto rt = route({cs.f});
    EXPECT_EQ(rt->qualifies(), cs.qualifies) << cs.name << ": " << cs.f;
    if (cs.qualifies) {
      EXPECT_TRUE(rt->values()) << cs.name;
    }
  }
  // equalities alone keep their codes
  EXPECT_FALSE(route({f(o, one) == x})->values());
}

// A base formula beyond difference logic waits for the intervals of the next check, with
// every formula after it; without any, the route is not taken. Formulas that only look
// like sums (a difference, a sum that cancels, a choice) are taken as before, also when
// a scope was opened and closed before the check.
TEST_F(Arith, BaseSumsWithoutIntervals) {
  struct Case {
    const char* name;
    z3::expr f;
    FiniteRoute::Answer answer;
  } cases[] = {
      {"a difference", x - y <= 4 && x >= y + 5, FiniteRoute::Unsat},
      {"a difference read backwards", -y + x >= 2, FiniteRoute::Sat},
      {"a sum that cancels", (x + y) - y <= 3 && x >= 5, FiniteRoute::Unsat},
      {"the same function twice, opposite signs", g(one) - g(c.int_val(2)) + 1 <= 0, FiniteRoute::Sat},
      {"a choice of sums", z3::ite(x > 0, x + y, y) <= 3, FiniteRoute::NotTaken},
      {"a sum of two", x + y <= 10, FiniteRoute::NotTaken},
      {"a sum of two equal", x + y == 3, FiniteRoute::NotTaken},
      {"a point twice", g(one) + g(one) <= 3, FiniteRoute::NotTaken},
      {"three of distinct functions", x - y - z <= 0, FiniteRoute::NotTaken},
      {"negated: two with one sign", -x - y >= 1, FiniteRoute::NotTaken},
  };
  for (auto& cs : cases)
    for (bool scoped : {false, true}) {
      FiniteRoute rt(c);
      rt.assertFormula(cs.f, true);
      rt.assertFormula(z <= 5, true);
      if (scoped) {
        rt.push(c.bool_const("s1"));
        rt.assertFormula(z == 7);
        rt.pop();
      }
      const z3::expr s2 = c.bool_const("s2");
      rt.push(s2);
      rt.assertFormula(z >= 0);
      rt.useRanges(nullptr, 0);
      std::optional<z3::model> m;
      z3::expr_vector a(c);
      a.push_back(s2);
      EXPECT_EQ(rt.check(a, {cs.f, z <= 5, z >= 0}, true, m), cs.answer) << cs.name << (scoped ? ", scoped" : "");
      EXPECT_EQ(rt.qualifies(), cs.answer != FiniteRoute::NotTaken) << cs.name << (scoped ? ", scoped" : "");
    }
}

// The bound: twice z's weight (the largest |c| + 1 of the atoms x op c) and the weights of
// all variables but the least (the largest |c| + 1 of the atoms x - y op c of each).
TEST_F(Arith, BoundOfSmallQuestions) {
  std::vector<z3::expr> chain;  // x0 + 30 <= x1 <= ... <= x9
  for (int i = 0; i + 1 < 10; ++i)
    chain.push_back(c.int_const(("x" + std::to_string(i)).c_str()) + 30 <= c.int_const(("x" + std::to_string(i + 1)).c_str()));
  struct Case {
    const char* name;
    std::vector<z3::expr> fs;
    long bound;
  } cases[] = {
      // x: 6, y: 6, z: 4
      {"a difference and a bound", {x - y <= 5, y < 3}, 2 * 4 + 6},
      // x: 1, y: 1, z: 2
      {"an equality beside a bound", {x == y, x < 1}, 2 * 2 + 1},
      // a variable in no atom of two weighs 0, the least
      {"an idle variable", {x - y <= 5, z == z}, 12},
      // x: 2, y: 31, z: 31 (the variable), z: 31 (the zero)
      {"a constant of 30 widens it", {x - y <= 1, y - z < 30, x >= -30}, 2 * 31 + 31 + 31},
      // ten weights of 31, less one, and no atom x op c
      {"a chain", chain, 9 * 31},
  };
  for (auto& cs : cases) {
    auto rt = route(cs.fs);
    ASSERT_TRUE(rt->qualifies()) << cs.name;
    EXPECT_EQ(rt->bound(), cs.bound) << cs.name;
  }
}

// Every answer as the integers give it: models found beyond any numeral and below zero,
// mapped back and checked, and an unsat kept where the only models are wide.
TEST_F(Arith, ModelsMappedBackAndAnswersKept) {
  std::vector<z3::expr> chain{g(c.int_val(0)) == 0};
  for (int i = 0; i < 100; ++i) chain.push_back(g(c.int_val(i + 1)) >= g(c.int_val(i)) + 30);
  // 3000 is the least g(100) can be: past 2^11, the width of the first bit-vectors
  std::vector<z3::expr> reach = chain, miss = chain;
  reach.push_back(g(c.int_val(100)) <= 3000);
  miss.push_back(g(c.int_val(100)) <= 2999);
  std::optional<z3::model> m;
  auto rt = route(reach);
  ASSERT_EQ(check(*rt, reach, m), FiniteRoute::Sat);
  EXPECT_EQ(value(*m, g(c.int_val(100))), 3000);
  EXPECT_GT(rt->width(), 13u);
  auto no = route(miss);
  EXPECT_EQ(check(*no, miss, m), FiniteRoute::Unsat);

  std::vector<z3::expr> negative{x < -7, y - x >= 40, z != y, z - x <= 40, z > y - 41};
  auto neg = route(negative);
  ASSERT_EQ(check(*neg, negative, m), FiniteRoute::Sat);
  EXPECT_LT(value(*m, x), -7);
  for (const auto& f0 : negative) EXPECT_TRUE(m->eval(f0, true).is_true()) << f0;
}

// Integers added after a check make the width grow, the question built anew, and the
// answers stay right; the width has room for more than the bound needs.
TEST_F(Arith, WidthGrowsAsIntegersAreAdded) {
  FiniteRoute rt(c);
  std::vector<z3::expr> fs{g(c.int_val(0)) == 0};
  rt.assertFormula(fs.back(), true);
  std::optional<z3::model> m;
  unsigned widths = 0, last = 0;
  constexpr int kSteps = 800;
  for (int i = 0; i < kSteps; ++i) {
    fs.push_back(g(c.int_val(i + 1)) == g(c.int_val(i)) + 9);
    rt.assertFormula(fs.back(), true);
    if (i % 50 != 49) continue;
    ASSERT_EQ(check(rt, fs, m), FiniteRoute::Sat) << i;
    EXPECT_EQ(value(*m, g(c.int_val(i + 1))), 9 * (i + 1));
    if (rt.width() != last) ++widths;
    last = rt.width();
    // 2^(w-1) - 1 holds the bound
    EXPECT_GT(mpz_class(1) << (rt.width() - 1), rt.bound()) << i;
  }
  EXPECT_GE(widths, 2u);
  EXPECT_GE(rt.rebuilds(), 2u);
  // in a scope: a goal beyond reach, then one within it
  z3::expr s1 = c.bool_const("s1"), s2 = c.bool_const("s2");
  rt.push(s1);
  rt.assertFormula(g(c.int_val(kSteps)) > 9 * kSteps);
  z3::expr_vector a1(c);
  a1.push_back(s1);
  EXPECT_EQ(rt.check(a1, fs, true, m), FiniteRoute::Unsat);
  rt.pop();
  rt.push(s2);
  rt.assertFormula(g(c.int_val(kSteps)) >= 9 * kSteps);
  z3::expr_vector a2(c);
  a2.push_back(s2);
  EXPECT_EQ(rt.check(a2, fs, true, m), FiniteRoute::Sat);
}

// A session whose questions are difference logic, then not (three variables in a scope),
// then are again: each answer is that of the question asked, and the model is given as
// the integers are.
TEST(ArithSession, MixedQuestionsKeepTheirAnswers) {
  const char* in = R"(
(define-type S (scalar n o1 o2))
(define f::(-> S int int))
(define x::S)
(assert (/= x n))
(assert (= (f x 0) -3))
(assert (and (<= 0 (- (f x 1) (f x 0))) (<= (- (f x 1) (f x 0)) 5)))
(push)
(assert (> (f x 1) 2))
(check)
(pop)
(push)
(assert (= (+ (f x 1) (f x 0)) (f o2 1)))
(assert (> (f x 1) 1))
(check)
(pop)
(push)
(assert (= (f x 1) 2))
(check)
(pop)
)";
  std::ostringstream out, err;
  vxsolver::Session session(out, err, vxsolver::Options{false, true});
  vxsolver::StringSource src(in);
  EXPECT_EQ(session.run(src), 0) << err.str();
  std::vector<std::string> verdicts;
  std::istringstream is(out.str());
  for (std::string l; std::getline(is, l);)
    if (l == "sat" || l == "unsat") verdicts.push_back(l);
  EXPECT_EQ(verdicts, (std::vector<std::string>{"unsat", "sat", "sat"})) << out.str();
  EXPECT_NE(out.str().find("(= (f o1 0) -3)"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("(= (f o1 1) 2)"), std::string::npos) << out.str();
}

}  // namespace
