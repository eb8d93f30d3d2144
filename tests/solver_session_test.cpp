// The checks of a search: each verdict right, each model the same in every run, and a
// check that the simplex arithmetic gives up on decided by Z3's default one.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <functional>

#include <sstream>
#include <string>
#include <vector>

#include "solver_support.hpp"
#include "ys_session.hpp"

namespace {

using vxsolver::Options;
using vxsolver::Session;
using vxsolver::StringSource;
using vorlax::testing_support::verdicts;

// What vorlax sends for a search of n attempts: per attempt a step, push, goal, check
// and pop; every goal before the last one is impossible (no deposit takes anything away).
std::string search(int attempts) {
  std::string s = vorlax::testing_support::accountCommands("0");
  for (int i = 0; i < attempts; ++i) {
    std::string n = std::to_string(i + 1);
    std::string goal = i + 1 < attempts ? "(< (balance acc " + n + ") 0)" : "(= (balance acc " + n + ") 40)";
    s += "(assert (actions all-frames " + std::to_string(i) + "))\n(push)\n(assert " + goal + ")\n(check)\n(pop)\n";
  }
  return s;
}

// Repeated searches, with and without models, give the right verdict every time.
TEST(Session, RepeatedSearchesKeepTheirVerdicts) {
  constexpr int kAttempts = 8;
  std::vector<std::string> want(kAttempts - 1, "unsat");
  want.push_back("sat");
  for (bool evidence : {false, true})
    for (int run = 0; run < 2; ++run) {
      std::ostringstream out, err;
      Session session(out, err, Options{false, evidence});
      StringSource src(search(kAttempts));
      ASSERT_EQ(session.run(src), 0) << err.str();
      EXPECT_EQ(verdicts(out.str()), want) << (evidence ? "with" : "without") << " models, run " << run;
    }
}

// A session that ends right after refutations ends cleanly, with every verdict given.
TEST(Session, EndsRightAfterRefutations) {
  std::string input = search(8);
  input = input.substr(0, input.rfind("(assert (actions"));  // without the satisfiable attempt
  for (int run = 0; run < 3; ++run) {
    std::ostringstream out, err;
    {
      Session session(out, err, Options{false, true});
      StringSource src(input);
      ASSERT_EQ(session.run(src), 0) << err.str();
    }
    EXPECT_EQ(verdicts(out.str()), std::vector<std::string>(7, "unsat")) << "run " << run;
  }
}

// A model comes from solver_, whose state is that of the checks before it: the same
// search prints the same model in every run.
TEST(Session, SameModelInEveryRun) {
  auto modelOf = [] {
    std::ostringstream out, err;
    Session session(out, err, Options{false, true});
    StringSource src(search(8));
    EXPECT_EQ(session.run(src), 0) << err.str();
    std::string text = out.str();
    size_t sat = text.rfind("sat\n");
    return sat == std::string::npos ? std::string("no model: ") + text : text.substr(sat);
  };
  std::string want = modelOf();
  ASSERT_NE(want.find("(= (Int_arg 2 0) "), std::string::npos) << want;
  for (int run = 0; run < 3; ++run) EXPECT_EQ(modelOf(), want) << "run " << run;
}

// The simplex arithmetic gives up on products of unknowns ("unknown"); Z3's default
// arithmetic then takes over and decides the check, its model a real one; the checks
// after it answer too, with the new solver and what it was given.
TEST(Session, ProductsOfUnknownsAreDecided) {
  std::ostringstream out, err;
  Session session(out, err, Options{false, true});
  StringSource src(
      "(define x::real)\n(define y::real)\n(assert (= (* x y) 6))\n(assert (> x 4))\n(check)\n"
      "(push)\n(assert (> y 2))\n(check)\n(pop)\n(check)\n");
  ASSERT_EQ(session.run(src), 0) << err.str();
  EXPECT_EQ(verdicts(out.str()), (std::vector<std::string>{"sat", "unsat", "sat"})) << out.str();
  // Each model gives x and y values whose product is 6.
  std::istringstream in(out.str());
  int models = 0;
  mpq_class x, y;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("(= x ", 0) == 0) x = mpq_class(line.substr(5, line.size() - 6));
    if (line.rfind("(= y ", 0) == 0) {
      y = mpq_class(line.substr(5, line.size() - 6));
      x.canonicalize(), y.canonicalize();
      EXPECT_EQ(x * y, 6) << out.str();
      EXPECT_GT(x, 4) << out.str();
      ++models;
    }
  }
  EXPECT_EQ(models, 2) << out.str();
}

}  // namespace
