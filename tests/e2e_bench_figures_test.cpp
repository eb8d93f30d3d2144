// The whole-run benchmarks' figures that may be bounds (a run stopped at its cap took at
// least its time): their quotients and how they stand against a target decide what the
// family benchmark calls met, not met or undecided.
#include <gtest/gtest.h>

#include "../bench/e2e_figures.hpp"

namespace {

using vorlax_bench::Bounded;

const Bounded kNone{};
Bounded exact(double v) { return {v, 0, true}; }
Bounded atLeast(double v) { return {v, +1, true}; }
Bounded atMost(double v) { return {v, -1, true}; }

TEST(BenchFigures, QuotientsKeepTheDirectionOfTheirBounds) {
  struct Case {
    const char* what;
    Bounded a, b;
    bool valid;
    double value;
    int dir;
  } cases[] = {
      {"exact over exact", exact(6), exact(2), true, 3, 0},
      {"at least over exact", atLeast(6), exact(2), true, 3, +1},
      {"exact over at least", exact(6), atLeast(2), true, 3, -1},
      {"at least over at most", atLeast(6), atMost(2), true, 3, +1},
      {"at most over at least", atMost(6), atLeast(2), true, 3, -1},
      {"both at least: open", atLeast(6), atLeast(2), false, 0, 0},
      {"both at most: open", atMost(6), atMost(2), false, 0, 0},
      {"no figure", kNone, exact(2), false, 0, 0},
      {"over zero", exact(6), exact(0), false, 0, 0},
  };
  for (const auto& c : cases) {
    const Bounded q = vorlax_bench::quotient(c.a, c.b);
    EXPECT_EQ(q.valid, c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_DOUBLE_EQ(q.value, c.value) << c.what;
    EXPECT_EQ(q.dir, c.dir) << c.what;
  }
}

TEST(BenchFigures, ATargetIsOpenOnlyWhereTheBoundPointsAwayFromIt) {
  struct Case {
    Bounded figure;
    double limit;
    bool atLeastLimit;
    const char* verdict;
  } cases[] = {
      {exact(12), 10, true, "met"},
      {exact(8), 10, true, "not met"},
      {exact(10), 10, true, "met"},
      {atLeast(12), 10, true, "met"},     // at least 12, so at least 10
      {atLeast(8), 10, true, "undecided"},  // at least 8: maybe 10
      {atMost(12), 10, true, "undecided"},  // at most 12: maybe below 10
      {atMost(8), 10, true, "not met"},
      {exact(4), 5, false, "met"},
      {exact(6), 5, false, "not met"},
      {atLeast(4), 5, false, "undecided"},  // a capped time of 4 s: maybe over 5
      {atLeast(6), 5, false, "not met"},
      {atMost(4), 5, false, "met"},
      {atMost(6), 5, false, "undecided"},
      {kNone, 5, false, "undecided"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vorlax_bench::judged(c.figure, c.limit, c.atLeastLimit), c.verdict)
        << vorlax_bench::shown(c.figure) << (c.atLeastLimit ? " >= " : " <= ") << c.limit;
}

TEST(BenchFigures, BoundsAreShownAndAKindIsTheNameWithoutDigits) {
  EXPECT_EQ(vorlax_bench::shown(atLeast(20.004)), ">=20.00");
  EXPECT_EQ(vorlax_bench::shown(atMost(0.5), "%.1f"), "<=0.5");
  EXPECT_EQ(vorlax_bench::shown(kNone), "-");
  EXPECT_EQ(vorlax_bench::shown(vorlax_bench::root(atLeast(8), 3), "%.3f"), ">=2.000");
  EXPECT_EQ(vorlax_bench::kindOf("chain80"), "chain");
  EXPECT_EQ(vorlax_bench::kindOf("logistics3t4p"), "logisticstp");
  EXPECT_EQ(vorlax_bench::kindOf("elevator3x5"), "elevatorx");
}

}  // namespace
