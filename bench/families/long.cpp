// The long family: a placeholder of one small problem until the family's own file takes
// the place of this one.
#include "family.hpp"

namespace vxbench {

std::vector<Problem> longFamily() {
  // A chain of three stages, each step needing the last: three calls.
  Problem p;
  p.family = "long";
  p.name = "chain3";
  p.domain = "type S {\n  stage : Int\n}\n";
  for (int i = 1; i <= 3; ++i)
    p.domain += "\nstep_" + std::to_string(i) + " (s : S)\n  require\n    ready: s.stage = " + std::to_string(i - 1) +
                "\n  ensure\n    done: s.stage = " + std::to_string(i) + "\n";
  p.serial = "s : S\ns /= null\ns.stage = 0\n@ 3\n-> s.stage = 3\n";
  p.shortest = 3;
  p.size = 3;
  return {p};
}

}  // namespace vxbench
