// The arithmetic family: a placeholder of one small problem until the family's own file
// takes the place of this one.
#include "family.hpp"

namespace vxbench {

std::vector<Problem> arithmeticFamily() {
  // A counter raised by one or two at a time: 7 takes four calls (2 + 2 + 2 + 1).
  Problem p;
  p.family = "arithmetic";
  p.name = "counter7";
  p.domain =
      "type Counter {\n  n : Int\n}\n\n"
      "one (c : Counter)\n  ensure\n    up: c.n = old(c.n) + 1\n\n"
      "two (c : Counter)\n  ensure\n    up: c.n = old(c.n) + 2\n";
  p.serial = "c : Counter\nc /= null\nc.n = 0\n@ 6\n-> c.n = 7\n";
  p.shortest = 4;
  p.size = 4;
  return {p};
}

}  // namespace vxbench
