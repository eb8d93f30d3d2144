// The rewrites of a question before Z3 sees it: interchangeable elements of a scalar type
// ordered on its constants, and equality-only questions on Z3's SAT core. Each must keep
// every answer, and be taken only where the question in scope allows it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "finite_support.hpp"
#include "ys_finite.hpp"
#include "ys_session.hpp"
#include "ys_symmetry.hpp"

namespace {

using vxsolver::FiniteRoute;
using vxsolver::Options;
using vxsolver::Session;
using vxsolver::StringSource;
using vxsolver::Symmetry;

z3::expr_vector vecOf(const std::vector<z3::expr>& es) {
  z3::expr_vector v(es.at(0).ctx());
  for (const auto& e : es) v.push_back(e);
  return v;
}

z3::expr_vector vec(z3::context& c, std::initializer_list<z3::expr> es) {
  z3::expr_vector v(c);
  for (const auto& e : es) v.push_back(e);
  return v;
}

// The output of a session with models, and its exit status.
std::string runSession(const std::string& input, int* status = nullptr) {
  std::ostringstream out, err;
  Session session(out, err, Options{false, true});
  StringSource src(input);
  int s = session.run(src);
  if (status) *status = s;
  return out.str() + err.str();
}

// A structure's objects as vorlax declares them, a field of them over steps, and a frame
// condition that treats every object alike.
const char* kObjects = R"(
(define-type S (scalar n o1 o2 o3 o4))
(define-type T (scalar m p1 p2))
(define f::(-> S int int))
(define g::(-> T int bool))
(define same::(-> S int bool) (lambda (x::S i::int) (= (f x (+ i 1)) (f x i))))
(define idle::(-> int bool) (lambda (i::int) (and (same n i) (same o1 i) (same o2 i) (same o3 i) (same o4 i))))
(assert (idle 0))
)";

struct ModelCase {
  const char* name;
  const char* input;                   // after kObjects
  std::vector<std::string> verdicts;   // of the checks, in order
  std::vector<std::string> lines;      // lines the output must have
};

// Where the formulas in scope treat objects alike, the first constant of their type takes
// the first of them; anything that tells them apart keeps them apart, and the answer is
// always that of the question asked.
TEST(Symmetry, ModelsOrderTheObjectsThatTheQuestionKeepsAlike) {
  const ModelCase cases[] = {
      {"alike", "(define x::S)\n(assert (/= x n))\n(check)\n", {"sat"}, {"(= x o1)"}},
      {"a goal naming an object", "(define x::S)\n(assert (/= x n))\n(push)\n(assert (= x o3))\n(check)\n",
       {"sat"}, {"(= x o3)"}},
      {"a pop gives the symmetry back",
       "(define x::S)\n(assert (/= x n))\n(push)\n(assert (= x o3))\n(check)\n(pop)\n(check)\n",
       {"sat", "sat"}, {"(= x o3)", "(= x o1)"}},
      {"an object told apart", "(define x::S)\n(assert (= (f o1 0) 5))\n(assert (/= (f x 0) 5))\n(check)\n",
       {"sat"}, {"(= x o2)"}},
      {"two constants", "(define x::S)\n(define y::S)\n(assert (/= x n))\n(assert (/= y n))\n(assert (/= x y))\n(check)\n",
       {"sat"}, {"(= x o1)", "(= y o2)"}},
      {"two types", "(define x::S)\n(define y::T)\n(assert (/= x n))\n(assert (/= y m))\n(check)\n",
       {"sat"}, {"(= x o1)", "(= y p1)"}},
      // o2 is the only object whose field is 7: named by the formulas, though not by x
      {"named through a field",
       "(define x::S)\n(assert (= (f o2 0) 7))\n(assert (/= (f n 0) 7))\n(assert (/= (f o1 0) 7))\n"
       "(assert (/= (f o3 0) 7))\n(assert (/= (f o4 0) 7))\n(assert (= (f x 0) 7))\n(check)\n",
       {"sat"}, {"(= x o2)"}},
      // a quantifier over an element keeps no swap, whatever else was compared before it
      {"a quantifier names an object",
       "(define h::(-> int S))\n(define x::S)\n"
       "(assert (and (or (= x o1) (= x o2)) (forall (i::int) (/= (h i) o1)) (= x o2)))\n(check)\n",
       {"sat"}, {"(= x o2)"}},
      {"impossible stays impossible",
       "(define w::S)\n(define x::S)\n(define y::S)\n(define z::S)\n"
       "(assert (and (/= w x) (/= w y) (/= w z) (/= x y) (/= x z) (/= y z)))\n"
       "(assert (and (/= w n) (/= x n) (/= y n) (/= z n)))\n"
       "(assert (and (= (f w 0) 1) (= (f x 0) 1) (= (f y 0) 1) (= (f z 0) 1)))\n(assert (= (f o1 0) 2))\n(check)\n",
       {"unsat"}, {}},
  };
  for (const auto& c : cases) {
    int status = -1;
    std::string out = runSession(std::string(kObjects) + c.input, &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << out;
    std::vector<std::string> verdicts;
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      lines.push_back(l);
      if (l == "sat" || l == "unsat" || l == "unknown") verdicts.push_back(l);
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.name << "\n" << out;
    // the wanted lines in order
    size_t at = 0;
    for (const auto& want : c.lines) {
      while (at < lines.size() && lines[at] != want) ++at;
      EXPECT_LT(at, lines.size()) << c.name << ": no line " << want << " (in order) in\n" << out;
      ++at;
    }
  }
}

// The comparison behind it: a swap is kept only where the formula is the same up to the
// order of the arguments of and, or, =, distinct, + and *.
TEST(Symmetry, SwapsKeptOnlyUpToTheOrderOfCommutativeArguments) {
  z3::context c;
  const char* names[] = {"a", "b", "c"};
  z3::func_decl_vector elems(c), testers(c);
  z3::sort s = c.enumeration_sort("E", 3, names, elems, testers);
  z3::expr a = elems[0](), b = elems[1](), d = elems[2]();
  z3::func_decl p = c.function("p", s, c.bool_sort());
  z3::func_decl q = c.function("q", s, c.bool_sort());
  z3::func_decl h = c.function("h", s, c.int_sort());
  z3::func_decl g = c.function("g", c.int_sort(), s);
  z3::expr x = c.constant("x", s);
  z3::expr v = c.constant("v", s);
  z3::expr i = c.int_const("i");
  struct Case {
    const char* name;
    z3::expr f;
    bool kept;  // under a <-> b
  } cases[] = {
      {"and", p(a) && p(b), true},
      {"or", p(b) || p(a) || p(d), true},
      {"one side", p(a), false},
      {"implies", z3::implies(p(a), p(b)), false},
      {"implies both ways", z3::implies(p(a), q(b)) && z3::implies(p(b), q(a)), true},
      {"distinct", z3::distinct(vec(c, {a, x, b})), true},
      {"equality", x == a || b == x, true},
      {"sum", h(a) + h(b) == 3, true},
      {"difference", h(a) - h(b) == 3, false},
      {"product", h(a) * h(b) == h(d), true},
      {"untouched element", p(d), true},
      {"quantifier", z3::forall(v, z3::implies(v == a, p(v))), false},
      {"quantifier without them", z3::forall(v, z3::implies(v == d, p(v))), true},
      // the forms of the quantifiers, which equal nothing, never meet those of other terms
      {"quantifier beside other terms", z3::mk_and(vec(c, {x == a || x == b, z3::forall(i, g(i) != a), x == b})), false},
      {"nested", (x == a && p(b)) || (x == b && p(a)), true},
      {"nested, told apart", (x == a && p(b)) || (x == b && q(a)), false},
  };
  for (auto& cs : cases) {
    Symmetry sym(c);
    EXPECT_EQ(sym.invariant(cs.f, a, b), cs.kept) << cs.name << ": " << cs.f;
  }
}

// The number of distinct terms in e (Z3 shares equal terms).
size_t termCount(const z3::expr& e, std::unordered_set<unsigned>& seen) {
  if (!seen.insert(e.id()).second) return 0;
  size_t n = 1;
  if (e.is_app())
    for (unsigned i = 0; i < e.num_args(); ++i) n += termCount(e.arg(i), seen);
  return n;
}

struct Precedence : ::testing::Test {
  z3::context c;
  int made = 0;
  // An enumeration of m elements and k constants of it.
  vxsolver::ScalarGroup group(size_t m, size_t k) {
    const std::string tag = std::to_string(++made);
    std::vector<std::string> names;
    for (size_t i = 0; i < m; ++i) names.push_back("e" + tag + "_" + std::to_string(i));
    std::vector<const char*> ptrs;
    for (auto& n : names) ptrs.push_back(n.c_str());
    z3::func_decl_vector elems(c), testers(c);
    z3::sort s = c.enumeration_sort(("E" + tag).c_str(), static_cast<unsigned>(m), ptrs.data(), elems, testers);
    vxsolver::ScalarGroup g;
    for (size_t i = 0; i < m; ++i) g.elements.push_back(elems[static_cast<unsigned>(i)]());
    for (size_t j = 0; j < k; ++j) g.constants.push_back(c.constant(("x" + tag + "_" + std::to_string(j)).c_str(), s));
    return g;
  }
};

// The constraint grows with the constants times the elements, not with the square of the
// constants; 1,000 elements and 64 constants order only as many constants as the budget
// of the constraint's size allows.
TEST_F(Precedence, GrowsLinearly) {
  size_t sizes[3];
  const size_t ks[3] = {8, 16, 64};
  for (int t = 0; t < 3; ++t) {
    Symmetry sym(c);
    auto bs = sym.breakers({}, {group(t == 2 ? 1000 : 40, ks[t])});
    ASSERT_EQ(bs.size(), 1u);
    std::unordered_set<unsigned> seen;
    sizes[t] = termCount(bs[0].constraint, seen);
  }
  EXPECT_LT(sizes[1], sizes[0] * 5 / 2) << sizes[0] << " " << sizes[1];
  EXPECT_LT(sizes[2], size_t(10) * Symmetry::kMaxPrecedence) << sizes[2];
}

// The same verdict with and without the constraint wherever the question keeps the
// elements alike; and a question that tells them apart gets no breaker over them.
TEST_F(Precedence, KeepsEveryVerdict) {
  struct Case {
    const char* name;
    size_t m, k;
    // the formulas over the constants x and elements e
    std::function<std::vector<z3::expr>(const std::vector<z3::expr>& x, const std::vector<z3::expr>& e)> formulas;
  } cases[] = {
      {"all distinct, room", 4, 4, [](auto& x, auto&) { return std::vector<z3::expr>{z3::distinct(vecOf(x))}; }},
      {"all distinct, no room", 3, 4, [](auto& x, auto&) { return std::vector<z3::expr>{z3::distinct(vecOf(x))}; }},
      {"a chain of differences", 2, 5, [](auto& x, auto&) {
         std::vector<z3::expr> fs;
         for (size_t j = 0; j + 1 < x.size(); ++j) fs.push_back(x[j] != x[j + 1]);
         fs.push_back(x.front() == x.back());
         return fs;
       }},
      {"an odd cycle on two", 2, 3, [](auto& x, auto&) {
         return std::vector<z3::expr>{x[0] != x[1], x[1] != x[2], x[2] != x[0]};
       }},
      {"the last constant pinned", 5, 3, [](auto& x, auto& e) {
         return std::vector<z3::expr>{x[2] == e[4], x[0] != x[1], x[1] != x[2], x[0] != x[2]};
       }},
  };
  for (auto& cs : cases) {
    vxsolver::ScalarGroup g = group(cs.m, cs.k);
    std::vector<z3::expr> fs = cs.formulas(g.constants, g.elements);
    Symmetry sym(c);
    auto bs = sym.breakers(fs, {g});
    z3::solver plain(c), broken(c);
    for (const auto& f : fs) {
      plain.add(f);
      broken.add(f);
    }
    EXPECT_FALSE(bs.empty()) << cs.name;
    for (const auto& b : bs) broken.add(b.constraint);
    EXPECT_EQ(plain.check(), broken.check()) << cs.name;
  }
}

// --------------------------------------------------------------------------- finite route

struct Finite : ObjectsFixture {
  z3::expr x = c.constant("x", S);
  z3::expr k = c.int_const("k");
  z3::expr two = c.int_val(2);
};

// Exactly the equality-only (and difference logic) formulas qualify: arguments numerals
// (also folded) or terms of scalar types, nothing else done with integers.
TEST_F(Finite, WhatQualifies) {
  struct Case {
    const char* name;
    z3::expr f;
    bool qualifies;
  } cases[] = {
      {"field equals numeral", f(x, one) == 3, true},
      {"field of a variable object", f(arg(one), two) == f(x, one), true},
      {"distinct", z3::distinct(vec(c, {f(x, one), k, c.int_val(-4)})), true},
      {"if-then-else of integers", z3::ite(flag(x), f(x, one), k) == 2, true},
      {"Bool function of a scalar", flag(arg(two)) || x == elems[1](), true},
      {"arithmetic on numerals folded", f(x, one + one) == 3 && (c.int_val(1) < c.int_val(2)), true},
      // integers as values (solver_arith_test)
      {"a less-than", f(x, one) < 3, true},
      {"a sum", f(x, one) + 1 == 3, true},
      {"an argument that is not a numeral", f(x, k) == 3, false},
      {"a real", r == 1, false},
      {"a quantifier", z3::forall(k, f(x, k) == 1), false},
  };
  for (auto& cs : cases) {
    FiniteRoute route(c);
    route.assertFormula(cs.f);
    EXPECT_EQ(route.qualifies(), cs.qualifies) << cs.name << ": " << cs.f;
  }
}

// A model is mapped back: numerals to themselves, other values to distinct integers that
// no numeral of the question is, and it satisfies the question as asked.
TEST_F(Finite, ModelsMappedBack) {
  FiniteRoute route(c);
  std::vector<z3::expr> fs = {f(elems[1](), one) == 0,
                              f(elems[2](), one) == 1,
                              z3::distinct(vec(c, {f(x, one), f(x, two), k, c.int_val(0), c.int_val(1)})),
                              x != elems[0](),
                              flag(arg(one)) == flag(x)};
  for (const auto& f0 : fs) route.assertFormula(f0);
  ASSERT_TRUE(route.qualifies());
  std::optional<z3::model> m;
  ASSERT_EQ(route.check(z3::expr_vector(c), fs, true, m), FiniteRoute::Unsat);  // f(x,1) is 0 or 1

  FiniteRoute open(c);
  fs[0] = f(elems[1](), one) == 5;
  for (const auto& f0 : fs) open.assertFormula(f0);
  ASSERT_EQ(open.check(z3::expr_vector(c), fs, true, m), FiniteRoute::Sat);
  ASSERT_TRUE(m);
  for (const auto& f0 : fs) EXPECT_TRUE(m->eval(f0, true).is_true()) << f0;
  EXPECT_EQ(m->eval(f(elems[1](), one), true).get_numeral_int(), 5);
  // the values that are no numeral: the least integers that no numeral is
  std::vector<int> free = {m->eval(f(x, two), true).get_numeral_int(), m->eval(k, true).get_numeral_int()};
  for (int v : free) EXPECT_TRUE(v == 2 || v == 3 || v == 4) << v;
  EXPECT_NE(free[0], free[1]);
}

// Many integer terms: the bit-vectors grow, and the answers stay right.
TEST_F(Finite, WiderWhereMoreValuesAreNeeded) {
  FiniteRoute route(c);
  z3::func_decl g = c.function("g", c.int_sort(), c.int_sort());
  std::vector<z3::expr> fs;
  constexpr int kTerms = 5000;  // more than the first width holds
  for (int i = 0; i + 1 < kTerms; ++i) fs.push_back(g(c.int_val(i)) != g(c.int_val(i + 1)));
  for (const auto& f0 : fs) route.assertFormula(f0);
  std::optional<z3::model> m;
  const unsigned before = route.width();
  ASSERT_EQ(route.check(z3::expr_vector(c), fs, true, m), FiniteRoute::Sat);
  EXPECT_GT(route.width(), before);
  EXPECT_GE(size_t(1) << route.width(), size_t(kTerms));
}

// A session whose questions qualify, then do not (a less-than within a scope), then do
// again after the pop: each answer is that of the question asked.
TEST(FiniteSession, MixedQuestionsKeepTheirAnswers) {
  std::string in = std::string(kObjects) +
                   "(define x::S)\n(assert (/= x n))\n(assert (= (f x 0) 3))\n"
                   "(push)\n(assert (= (f x 1) 4))\n(check)\n(pop)\n"       // unsat: nothing changes f
                   "(push)\n(assert (< (f x 1) 4))\n(check)\n(pop)\n"       // sat: integers as values from here on
                   "(push)\n(assert (> (f x 1) 3))\n(check)\n(pop)\n"       // unsat
                   "(push)\n(assert (= (f x 1) 3))\n(check)\n(pop)\n";      // sat
  int status = -1;
  std::string out = runSession(in, &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> verdicts;
  std::istringstream is(out);
  for (std::string l; std::getline(is, l);)
    if (l == "sat" || l == "unsat") verdicts.push_back(l);
  EXPECT_EQ(verdicts, (std::vector<std::string>{"unsat", "sat", "unsat", "sat"})) << out;
  EXPECT_NE(out.find("(= (f o1 1) 3)"), std::string::npos) << out;
}

}  // namespace
