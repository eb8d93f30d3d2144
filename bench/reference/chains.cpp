// How the cost of a search grows with the length of its plan. chainK, made at run time for
// K = 15, 20, 25 and 30, has a structure S { stage : Int } and procedures step_1 ..
// step_K, where step_i requires s.stage = i-1 and ensures s.stage = i; the goal is
// s.stage = K from s.stage = 0, with s /= null and the bound K. Only a call on s changes
// s.stage, by one from one stage to the next, so the one shortest plan is step_1 .. step_K
// on s in order, and vorlax must print exactly that. vorlax runs once on each, beside the
// z3 program over pipes in its best configuration on chains (kChainPipe, without relevancy
// filtering: the fastest of the three z3_cli_* on chain15, 20 and 25, and on chain25 in
// 18 s against 38 s); then the growth of each per five steps, time(K) / time(K-5), and the
// targets: on chain25 vorlax at most 0.1 of the z3 program, on chain30 under 5 s. Both
// contenders stop at the cap of the other domains, except the z3 program on chain25, which
// has kChain25PipeCap (it takes some 20 s), so that the target of chain25 has a figure to
// be set against; on chain30 (some 50 s) it stops at the cap, and its ratio and growth are
// bounds.
#include <cstdio>
#include <string>
#include <vector>

#include "reference.hpp"

namespace vorlax_reference {

// The chain family (see kChains): step_1 .. step_k, each taking s from one stage to the next.
Domain chain(long k) { return stageSteps(k, "S", "s", "step_", true); }

constexpr long kChains[] = {15, 20, 25, 30};
const char* const kChainPipe = "z3_cli_arith2_rel0";
constexpr double kChain25PipeCap = 60;
constexpr double kChain25Target = 0.1;  // vorlax / the z3 program over pipes, at most
constexpr double kChain30Target = 5;    // seconds

std::vector<Domain>& chains() {
  static std::vector<Domain> c;
  return c;
}

Domain makeChain(long k) {
  Domain d = chain(k);
  const std::string n = std::to_string(k);
  d.name = "chain" + n;
  d.plan = d.bound = k;
  d.cap = heavy() ? 300 : 12;
  d.dom = "type S {\n  stage : Int\n}\n";
  for (long i = 1; i <= k; ++i) {
    const std::string id = std::to_string(i);
    d.dom += "\nstep_" + id + " (s : S)\n  require\n    ready: s.stage = " + std::to_string(i - 1) +
             "\n  ensure\n    done: s.stage = " + id + "\n";
    d.script += "step_" + id + " (s)\n";
  }
  d.script += "\n";
  d.ser = "s : S\ns /= null\ns.stage = 0\n@ " + n + "\n-> s.stage = " + n + "\n";
  return d;
}

// The z3 program over pipes on a chain, under the chain's cap for it.
void BM_ChainPipe(benchmark::State& state, const Domain* d) {
  Domain capped = *d;
  if (!heavy() && d->plan == 25) capped.cap = kChain25PipeCap;
  Result r;
  std::string error;
  for (auto _ : state) r = runProgram(capped, configs().at(kChainPipe), 0, error);
  if (!error.empty()) state.SkipWithError(error.c_str());
  if (r.ok || r.capped || r.unknown) report(state, *d, kChainPipe, r);
}

// A chain's figure of one contender: its time, "failed" or "-" (not run or no valid figure).
struct ChainTime {
  double seconds = 0;
  bool valid = false, capped = false, failed = false;
};

ChainTime chainTime(const Domain& d, const std::string& who) {
  ChainTime t;
  if (who == "vorlax" && vorlaxFailed().count(d.name)) {
    t.failed = true;
    return t;
  }
  auto it = results().find(d.name);
  if (it == results().end()) return t;
  auto r = it->second.find(who);
  if (r == it->second.end() || !(r->second.ok || r->second.capped) || r->second.unknown) return t;
  t = {r->second.total, true, r->second.capped, false};
  return t;
}

std::string shownTime(const ChainTime& t) {
  if (t.failed) return "failed";
  if (!t.valid) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%s%.2f", t.capped ? ">=" : "", t.seconds);
  return b;
}

// a / b, a bound where one of them is capped; "-" where both are or one has no figure.
std::string shownQuotient(const ChainTime& a, const ChainTime& b) {
  if (!a.valid || !b.valid || (a.capped && b.capped)) return "-";
  char q[32];
  std::snprintf(q, sizeof q, "%s%.2f", a.capped ? ">=" : b.capped ? "<=" : "", a.seconds / b.seconds);
  return q;
}

void printChains() {
  if (chains().empty()) return;
  std::printf("\nthe chain family (made at run time; vorlax once, the z3 program over pipes as %s):\n", kChainPipe);
  std::printf("%-10s %9s %9s %10s %14s %10s\n", "domain", "vorlax_s", "z3_pipe_s", "vorlax/z3", "vorlax_growth",
              "z3_growth");
  const Domain* before = nullptr;
  for (const auto& d : chains()) {
    const ChainTime v = chainTime(d, "vorlax"), z = chainTime(d, kChainPipe);
    std::string vGrowth = "-", zGrowth = "-";
    if (before) {
      vGrowth = shownQuotient(v, chainTime(*before, "vorlax"));
      zGrowth = shownQuotient(z, chainTime(*before, kChainPipe));
    }
    std::printf("%-10s %9s %9s %10s %14s %10s\n", d.name.c_str(), shownTime(v).c_str(), shownTime(z).c_str(),
                shownQuotient(v, z).c_str(), vGrowth.c_str(), zGrowth.c_str());
    before = &d;
  }
  const Domain& first = chains().front();
  std::printf("(growth: the time of a chain / that of the chain five steps shorter; >= and <= mark bounds from capped "
              "runs; each contender stops after %.0f s of a chain, the z3 program after %.0f s on chain25)\n",
              first.cap, heavy() ? first.cap : kChain25PipeCap);
  for (const auto& d : chains()) {
    const ChainTime v = chainTime(d, "vorlax"), z = chainTime(d, kChainPipe);
    if (d.plan == 25) {
      const char* met = v.failed ? "not met"
                        : v.valid && z.valid
                            ? verdict(within(v.capped, v.seconds, kChain25Target * z.seconds, z.capped))
                            : "undecided";
      std::printf("%s: vorlax / the z3 program over pipes %s against its target %.1f: %s\n", d.name.c_str(),
                  v.failed ? "(vorlax failed)" : shownQuotient(v, z).c_str(), kChain25Target, met);
    } else if (d.plan == 30) {
      const char* met = v.failed ? "not met" : v.valid ? verdict(within(v.capped, v.seconds, kChain30Target, false))
                                                       : "undecided";
      std::printf("%s: vorlax %s s against its target under %.0f s: %s\n", d.name.c_str(), shownTime(v).c_str(),
                  kChain30Target, met);
    }
  }
}

void registerChains() {
  for (long k : kChains) chains().push_back(makeChain(k));
  for (const auto& d : chains()) {
    const Domain* p = &d;
    for (auto* b : {benchmark::RegisterBenchmark(("vorlax/" + d.name).c_str(), BM_Vorlax, p),
                    benchmark::RegisterBenchmark((std::string(kChainPipe) + "/" + d.name).c_str(), BM_ChainPipe, p)})
      b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

}  