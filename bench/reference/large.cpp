// The README's tank (bench/domains/tank.*) alone, and with kSpareStructs structures that
// nothing uses, two fields each, made here (some 300 KB of domain): vorlax's time and peak
// beside the tank's show what the size of a domain costs where the search itself is
// trivial. Each runs once, the tank under the cap of the other domains and the large one
// under 60 s; what it gives is shown (the plan, Unknown, or the cap) and only an error or a
// wrong plan counts as a failure.
#include <cstdio>
#include <string>
#include <vector>

#include "reference.hpp"

namespace vorlax_reference {

constexpr int kSpareStructs = 7000;

std::string spareStructs(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) {
    const std::string id = std::to_string(k);
    s += "\ntype S" + id + " {\n  a" + id + " : Int\n  b" + id + " : Bool\n}\n";
  }
  return s;
}

struct LargeRun {
  std::string name, outcome;  // outcome: plan, Unknown, cap or failed ...
  size_t domBytes = 0;
  double seconds = 0;
  long maxrssKb = -1;
  bool peakBound = false;
};
std::vector<LargeRun>& largeRuns() {
  static std::vector<LargeRun> r;
  return r;
}

// What a run of vorlax gave: "plan" (the domain's), "Unknown", "cap", or "failed" and why.
std::string outcomeOf(const Domain& d, const VorlaxRun& run) {
  if (run.capped) return "cap";
  if (run.status == 0 && planOk(d, run.out)) return "plan";
  if (run.status == 0 && run.out.rfind("Unknown\n", 0) == 0) return "Unknown";
  std::string first = run.out.substr(0, run.out.find('\n'));
  return "failed (status " + std::to_string(run.status) + (first.empty() ? "" : ": " + first.substr(0, 60)) + ")";
}

void BM_Large(benchmark::State& state) {
  const fs::path dir = VORLAX_BENCH_DOMAINS;
  Domain tankAlone;
  tankAlone.name = "tank";
  tankAlone.plan = 2;
  tankAlone.cap = heavy() ? 300 : 12;
  tankAlone.dom = slurp(dir / "tank.dom");
  tankAlone.ser = slurp(dir / "tank.ser");
  if (tankAlone.dom.empty() || tankAlone.ser.empty()) {
    for (auto _ : state) {
    }
    state.SkipWithError(("cannot read " + (dir / "tank.dom").string() + " or tank.ser").c_str());
    return;
  }
  Domain large = tankAlone;
  large.name = "tank+" + std::to_string(kSpareStructs);
  large.cap = heavy() ? 300 : 60;  // its plan takes some 15 s
  large.dom += spareStructs(kSpareStructs);
  std::string failures;
  for (auto _ : state)
    for (const Domain* d : {&tankAlone, &large}) {
      VorlaxRun run = runVorlax(*d, d->cap);
      LargeRun l{d->name, outcomeOf(*d, run), d->dom.size(), run.seconds, run.maxrssKb, run.peakBound};
      if (l.outcome.rfind("failed", 0) == 0) failures += " " + d->name + ": " + l.outcome;
      state.counters[d == &large ? "large_s" : "tank_s"] = run.seconds;
      largeRuns().push_back(l);
    }
  if (!failures.empty()) state.SkipWithError(("vorlax failed:" + failures).c_str());
}

void printLarge() {
  if (largeRuns().empty()) return;
  std::printf("\nthe README's tank alone and with %d unused structures of two fields each (made at run time):\n",
              kSpareStructs);
  std::printf("%-10s %9s  %-40s %9s %11s\n", "domain", "dom_KB", "outcome", "vorlax_s", "peak_rss_MB");
  for (const auto& l : largeRuns()) {
    char peak[32] = "-";
    if (l.maxrssKb >= 0) std::snprintf(peak, sizeof peak, "%s%.1f", l.peakBound ? ">=" : "", l.maxrssKb / 1024.0);
    std::printf("%-10s %9.1f  %-40s %s%8.2f %11s\n", l.name.c_str(), l.domBytes / 1024.0, l.outcome.c_str(),
                l.outcome == "cap" ? ">=" : "  ", l.seconds, peak);
  }
}

}  