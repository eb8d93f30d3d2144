// Figures of the whole-run benchmarks that may be bounds (a run stopped at its cap took at
// least its time), their quotients and roots, and how they stand against a target; and
// the kind of a problem of the families, for its growth.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>

namespace vorlax_bench {

// A figure that may be a bound: at least (dir +1) or at most (dir -1) its value; valid
// false where there is no figure at all.
struct Bounded {
  double value = 0;
  int dir = 0;
  bool valid = false;
};

// a / b: a bound where one of them is one (at least over exact is at least, exact over at
// least at most); no figure where both are bounds.
inline Bounded quotient(const Bounded& a, const Bounded& b) {
  if (!a.valid || !b.valid || b.value <= 0 || (a.dir != 0 && b.dir != 0 && a.dir == b.dir)) return {};
  return {a.value / b.value, a.dir != 0 ? a.dir : -b.dir, true};
}

inline Bounded root(const Bounded& a, double n) {
  if (!a.valid || n <= 0) return {};
  return {std::pow(a.value, 1 / n), a.dir, true};
}

inline std::string shown(const Bounded& b, const char* format = "%.2f") {
  if (!b.valid) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, b.value);
  return std::string(b.dir > 0 ? ">=" : b.dir < 0 ? "<=" : "") + text;
}

// Whether the figure is at least (atLeast) or at most the limit: "met", "not met", or
// "undecided" where a bound leaves it open.
inline std::string judged(const Bounded& b, double limit, bool atLeast) {
  if (!b.valid) return "undecided";
  const bool holds = atLeast ? b.value >= limit : b.value <= limit;
  const int against = atLeast ? -1 : +1;  // the bound's direction that leaves a holding figure open
  if (holds) return b.dir == against ? "undecided" : "met";
  return b.dir == -against ? "undecided" : "not met";
}

// A problem's kind: its name without the digits (chain50 -> chain, elevator3x5 -> elevatorx).
inline std::string kindOf(const std::string& name) {
  std::string k;
  for (char c : name)
    if (c < '0' || c > '9') k += c;
  return k;
}

}  // namespace vorlax_bench
