// Reachability layers: the values each state term can hold after s calls, a goal outside
// them refuted at once, and searches whose every answer stays what it is without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "solver_support.hpp"
#include "ys_session.hpp"
#include "ys_terms.hpp"

namespace {

using vorlax::testing_support::verdicts;
using vxsolver::Layers;
using vxsolver::Options;
using vxsolver::Session;
using vxsolver::StringSource;
using vxsolver::Unrolling;

// Three objects that each go through the stages 0 to 4 one call at a time (s1 .. s4),
// can be painted (lit), and a counter that tick adds one to (an integer that is ordered).
std::string stagesCommands() {
  std::string calls;
  for (int j = 1; j <= 4; ++j)
    calls += "(and (= (tag k) s" + std::to_string(j) + ") (= (stage (arg k) k) " + std::to_string(j - 1) +
             ") (= (stage (arg k) (+ k 1)) " + std::to_string(j) +
             ") (= (lit (arg k) (+ k 1)) (lit (arg k) k)) (others k) (= (count (+ k 1)) (count k)))\n";
  calls += "(and (= (tag k) paint) (lit (arg k) (+ k 1)) (= (stage (arg k) (+ k 1)) (stage (arg k) k)) (others k) "
           "(= (count (+ k 1)) (count k)))\n";
  calls += "(and (= (tag k) tick) (= (count (+ k 1)) (+ (count k) 1)) (keep o0 k) (keep o1 k) (keep o2 k))";
  return R"((define-type Obj (scalar o0 o1 o2))
(define-type Tag (scalar s1 s2 s3 s4 paint tick))
(define tag::(-> int Tag))
(define arg::(-> int Obj))
(define stage::(-> Obj int int))
(define lit::(-> Obj int bool))
(define count::(-> int int))
(define keep::(-> Obj int bool) (lambda (o::Obj k::int) (and (= (stage o (+ k 1)) (stage o k)) (= (lit o (+ k 1)) (lit o k)))))
(define others::(-> int bool) (lambda (k::int) (and (=> (/= o0 (arg k)) (keep o0 k)) (=> (/= o1 (arg k)) (keep o1 k)) (=> (/= o2 (arg k)) (keep o2 k)))))
(define step::(-> int bool) (lambda (k::int) (or )" +
         calls + R"()))
(assert (and (= (stage o0 0) 0) (= (stage o1 0) 0) (= (stage o2 0) 0)))
(assert (and (not (lit o0 0)) (not (lit o1 0)) (not (lit o2 0)) (= (count 0) 0)))
)";
}

// The goal with {n} replaced by the step n.
std::string at(const std::string& goal, int n) {
  std::string s = goal;
  for (size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(n));
  return s;
}

// The steps 0 .. n-1 and the goal at n in a scope of its own.
std::string question(const std::string& goal, int n) {
  std::string s = stagesCommands();
  for (int k = 0; k < n; ++k) s += "(assert (step " + std::to_string(k) + "))\n";
  return s + "(push)\n(assert " + at(goal, n) + ")\n";
}

// What vorlax sends for a search of 1 .. bound calls for the goal.
std::string search(const std::string& goal, int bound) {
  std::string s = stagesCommands() + "(assert (step 0))\n";
  for (int n = 1; n <= bound; ++n) {
    s += "(push)\n(assert " + at(goal, n) + ")\n(check)\n(pop)\n";
    s += "(assert (step " + std::to_string(n) + "))\n";
  }
  return s;
}

class LayersTest : public ::testing::Test {
 protected:
  std::optional<Unrolling> questionFor(const std::string& goal, int n) {
    StringSource src(question(goal, n));
    EXPECT_EQ(session_.run(src), 0) << err_.str();
    return session_.steps().question();
  }
  // The values of the layer of step s for the state term written as at step 0, as text in
  // sorted order ("any": no lemma).
  std::string values(const Unrolling& u, const std::string& term, long s) {
    std::optional<std::vector<z3::expr>> terms = u.stateTerms(0);
    if (!terms) return "no terms";
    for (const auto& t : *terms) {
      if (t.to_string() != term) continue;
      std::optional<std::vector<z3::expr>> vs = session_.layers().valuesAt(t, s);
      if (!vs) return "any";
      std::vector<std::string> texts;
      for (const auto& v : *vs) texts.push_back(v.to_string());
      std::sort(texts.begin(), texts.end());
      std::string out;
      for (const auto& x : texts) out += (out.empty() ? "" : " ") + x;
      return out;
    }
    return "no such term";
  }
  std::ostringstream out_, err_;
  Session session_{out_, err_, Options{}};
};

// The stages reached one call at a time, Booleans that reach both values, an integer
// that is ordered: after four calls the layers stop growing.
TEST_F(LayersTest, EachTermHoldsWhatSomeCallsCanGiveIt) {
  std::optional<Unrolling> u = questionFor("(= (stage o1 {n}) 4)", 6);
  ASSERT_TRUE(u);
  ASSERT_TRUE(session_.layers().lemmas(*u, {}));
  EXPECT_TRUE(session_.layers().fixed());
  const struct {
    const char* term;
    long step;
    const char* values;
  } cases[] = {
      {"(stage o1 0)", 0, "0"},           {"(stage o1 0)", 1, "0 1"},
      {"(stage o2 0)", 3, "0 1 2 3"},     {"(stage o0 0)", 9, "0 1 2 3 4"},
      {"(lit o1 0)", 0, "false"},         {"(lit o1 0)", 1, "any"},  // both values: no lemma
      {"(count 0)", 0, "any"},            {"(count 0)", 2, "any"},   // ordered and added to
  };
  for (const auto& c : cases) EXPECT_EQ(values(*u, c.term, c.step), c.values) << c.term << " at " << c.step;
}

// A goal no state within the layers meets is refuted without a search; one that such a
// state meets is left to the search, even where no run reaches it.
TEST_F(LayersTest, AGoalOutsideTheLayersIsRefutedAtOnce) {
  const struct {
    const char* goal;
    int n;
    bool outside;
  } cases[] = {
      {"(= (stage o1 {n}) 4)", 2, true},
      {"(= (stage o1 {n}) 4)", 4, false},
      {"(and (= (stage o1 {n}) 4) (lit o2 {n}))", 4, false},  // five calls reach it
      {"(= (stage o2 {n}) 7)", 5, true},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Session session(out, err, Options{});
    StringSource src(question(c.goal, c.n));
    ASSERT_EQ(session.run(src), 0) << err.str();
    std::optional<Unrolling> u = session.steps().question();
    ASSERT_TRUE(u);
    std::optional<Layers::Lemmas> l = session.layers().lemmas(*u, {});
    ASSERT_TRUE(l) << c.goal;
    EXPECT_EQ(l->goalOutside, c.outside) << c.goal << " at " << c.n;
  }
}

// A budget too small for the first layer leaves the question as it was.
TEST_F(LayersTest, ABudgetThatRunsOutGivesNothing) {
  std::optional<Unrolling> u = questionFor("(= (stage o1 {n}) 4)", 2);
  ASSERT_TRUE(u);
  session_.layers().setBudget(1, 1);
  EXPECT_FALSE(session_.layers().lemmas(*u, {}));
  EXPECT_EQ(session_.layers().made(), 0u);
}

// The default start: a search that takes little never pays for layers.
TEST(Layers, ASmallSearchMakesNone) {
  std::ostringstream out, err;
  Session session(out, err, Options{});
  StringSource src(search("(= (stage o1 {n}) 4)", 5));
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_EQ(session.layers().made(), 0u);
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>{"unsat", "unsat", "unsat", "sat", "sat"}));
}

// Whole searches with layers from the first check and without them, the models checked
// against the questions: every verdict is the same.
TEST(Layers, AnswersKept) {
  const char* goals[] = {
      "(= (stage o1 {n}) 4)",
      "(and (= (stage o1 {n}) 4) (lit o2 {n}))",
      "(and (= (stage o1 {n}) 2) (= (stage o2 {n}) 2) (= (count {n}) 1))",
      "(= (stage o0 {n}) 5)",
      "(and (lit o0 {n}) (lit o1 {n}) (lit o2 {n}))",
  };
  for (const char* goal : goals) {
    std::vector<std::string> runs[2];
    for (int layered = 0; layered < 2; ++layered) {
      std::ostringstream out, err;
      Session session(out, err, Options{false, true});
      session.layers().startAt(layered ? 0 : 1e300);
      StringSource src(search(goal, 6));
      ASSERT_EQ(session.run(src), 0) << err.str();
      runs[layered] = verdicts(out.str());
      EXPECT_EQ(session.layers().made() > 0, layered == 1) << goal;
    }
    EXPECT_EQ(runs[1], runs[0]) << goal;
    EXPECT_EQ(runs[1].size(), 6u) << goal;
  }
}

// The check that a translation into another context kept every symbol, which Layers and
// Unreach rest their refutations on: Z3 can make, in the context it translates into, an
// element of a scalar type anew as a symbol of that name that the type does not know
// (here the constant o2 of Obj beside its element o2); anything holding one is refused.
TEST(Layers, ATranslationCountsOnlyWhereItKeptEverySymbol) {
  z3::context ctx, side;
  const char* names[] = {"o0", "o1", "o2"};
  z3::func_decl_vector elements(ctx), testers(ctx);
  const z3::sort obj = ctx.enumeration_sort("Obj", 3, names, elements, testers);
  const z3::func_decl stage = ctx.function("stage", obj, ctx.int_sort(), ctx.int_sort());
  const z3::expr x = ctx.constant("x", obj), f = x == elements[2]();
  const z3::expr xIn = vxsolver::into(side, x), o1In = vxsolver::into(side, elements[1]());
  const z3::expr stray = side.constant("o2", xIn.get_sort());
  const z3::func_decl stageIn = vxsolver::into(side, stage);
  // A fresh constant comes back as another of its name: still the same formula.
  const z3::expr seen(ctx, Z3_mk_fresh_const(ctx, "seen", ctx.bool_sort())), g = seen == (x == elements[0]());
  const struct {
    const char* what;
    bool checked, kept;
  } cases[] = {
      {"a formula translated", vxsolver::kept(f, vxsolver::into(side, f)), true},
      {"a formula with the stray symbol", vxsolver::kept(f, z3::expr(xIn == stray)), false},
      {"a formula with a fresh constant", vxsolver::kept(g, vxsolver::into(side, g)), true},
      {"a fresh constant for another", vxsolver::kept(g, z3::expr(vxsolver::into(side, g.arg(1)) == vxsolver::into(side, g.arg(1)))), false},
      {"formulas translated", vxsolver::allKept<z3::expr>({f, x}, {vxsolver::into(side, f), xIn}), true},
      {"formulas, one with the stray symbol", vxsolver::allKept<z3::expr>({x, f}, {xIn, z3::expr(xIn == stray)}), false},
      {"an element as a value", vxsolver::valueKept(ctx, o1In), true},
      {"a numeral as a value", vxsolver::valueKept(ctx, side.int_val(7)), true},
      {"a Boolean as a value", vxsolver::valueKept(ctx, side.bool_val(false)), true},
      {"the stray symbol as a value", vxsolver::valueKept(ctx, stray), false},
      {"a state term at an element", vxsolver::elementsKept({stageIn(o1In, side.int_val(0))}, {stage}), true},
      {"a state term at the stray symbol", vxsolver::elementsKept({stageIn(stray, side.int_val(0))}, {stage}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.checked, c.kept) << c.what;
}

}  // namespace
