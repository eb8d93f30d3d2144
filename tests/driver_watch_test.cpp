// The texts a person at a terminal sees of a search: the progress line and the note on
// objects that no goal variable names.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "goal.hpp"
#include "parser.hpp"
#include "search_watch.hpp"

namespace {

using namespace vorlax;
using std::chrono::milliseconds;

TEST(Progress, LineSaysTheLengthTriedAndTheLengthsRefuted) {
  struct Case {
    std::optional<mpz_class> attempt;
    milliseconds since;
    std::string line;
  } cases[] = {
      {std::nullopt, milliseconds(600), "vorlax: sending the domain to the solver (0.6 s)"},
      {mpz_class(0), milliseconds(512), "vorlax: 1 call (0.5 s)"},
      {mpz_class(1), milliseconds(1049), "vorlax: 2 calls: no plan of 1 call (1.0 s)"},
      {mpz_class(11), milliseconds(41230), "vorlax: 12 calls: no plan up to 11 (41.2 s)"},
      // the attempts are counted without bound
      {mpz_class("100000000000000000000"), milliseconds(3600000),
       "vorlax: 100000000000000000001 calls: no plan up to 100000000000000000000 (3600.0 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(progressLine(c.attempt, c.since), c.line);
}

TEST(Progress, NoteNamesEachObjectNobodyNamedOnce) {
  auto dom = parser::parseDomain("k.dom",
                                 "type Knife { sharp : Bool }\ntype Food { chopped : Bool }\n"
                                 "chop (k : Knife, f : Food, n : Int)\n  ensure\n    cut: f.chopped\n");
  auto goal = parseSerialGoal("k.ser", "knife : Knife\nmeat : Food\n@ 3\n-> meat.chopped\n");
  ASSERT_TRUE(dom.ok && goal.ok);
  struct Case {
    std::string script, note;
  } cases[] = {
      {"chop (knife,meat,0)\n", ""},
      {"", ""},
      {"chop (Knife_obj2,meat,3)\n",
       "vorlax: the plan uses Knife_obj2, which no goal variable names: its fields start with "
       "any value (see \"Pinning a universe\" in the README)\n"},
      // in the order of first use, each once, null objects too
      {"chop (Knife_obj2,null_Food,3)\nchop (null_Knife,null_Food,1)\nchop (Knife_obj2,meat,-2)\n",
       "vorlax: the plan uses Knife_obj2, null_Food and null_Knife, which no goal variable "
       "names: their fields start with any value (see \"Pinning a universe\" in the README)\n"},
      // a name that only looks like an object's is none
      {"chop (Knife_obj5,Spoon_obj1,0)\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unnamedObjectsNote(dom.value, goal.value, c.script), c.note) << c.script;
}

}  // namespace
