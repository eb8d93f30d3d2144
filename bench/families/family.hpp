// Families of problems made at run time for the whole-search benchmarks: each problem a
// domain and a serialization as text, with the length of its shortest plan known by
// construction or by a breadth-first search written for it.
#pragma once
#include <string>
#include <vector>

namespace vxbench {

struct Problem {
  std::string family;  // "arithmetic", "long", ...
  std::string name;    // unique within the benchmark: "garage15", "chain50", ...
  std::string domain;  // the .dom file's text
  std::string serial;  // the .ser file's text (its bound included)
  long shortest;       // the length of the shortest plan; 0 when none within the bound
  long size;           // what growth is measured against: the plan's length, or the bound
};

// Garages, kitchens with ovens and timers, parcels along a road, Hanoi with pegs as a
// range, an impossible arithmetic goal (bench/families/arithmetic.cpp).
std::vector<Problem> arithmeticFamily();
// Chains, Hanoi written with =, rows reversed by swaps, logistics, a library of loans,
// a grounded elevator, impossible goals (bench/families/long.cpp).
std::vector<Problem> longFamily();
// Whether calls, the lines of a plan that vorlax printed for the long family's problem
// name, is a plan of that problem, replayed in the model it was made from; false for an
// unknown name (bench/families/long.cpp).
bool replayLongPlan(const std::string& name, const std::vector<std::string>& calls);

}  // namespace vxbench
