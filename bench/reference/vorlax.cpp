// vorlax on the domains of the Z3 comparison, through the launcher of e2e_launch.hpp, and
// vorlax-solver driven over pipes with what vorlax sends.
#include <signal.h>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "reference.hpp"
#include "e2e_child.hpp"

namespace vorlax_reference {

using vorlax_bench::Child;
using vorlax_bench::finish;
using vorlax_bench::readAnswer;
using vorlax_bench::sendAll;
using vorlax_bench::start;

fs::path workDir(const Domain& d) {
  fs::path dir = fs::temp_directory_path() / ("vorlax_reference_bench_" + std::to_string(getpid())) / d.name;
  fs::create_directories(dir);
  return dir;
}

VorlaxRun runVorlax(const Domain& d, double seconds, bool dumpOnly) {
  fs::path dir = workDir(d);
  std::string ser = d.ser;
  if (dumpOnly) ser = std::regex_replace(ser, std::regex("(^|\n)([ \t]*)@[ \t]*[0-9]+"), "$1$2@ 1");
  std::ofstream(dir / "d.dom") << d.dom;
  std::ofstream(dir / "d.ser") << ser;
  return vorlax_bench::runVorlax(dir, seconds, VORLAX_SOLVER_BIN);
}

bool planOk(const Domain& d, const std::string& out) {
  if (!d.script.empty()) return out == d.script;
  return callsOf(out) == d.plan;
}

// The characters of the longest number among the arguments of a script (a fraction
// counts whole: 81994785318942739357/45226601361032812500 is 41).
size_t longestNumber(const std::string& script) {
  static const std::regex number("^-?[0-9]+(/[0-9]+)?$");
  size_t longest = 0;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream args(line.substr(open + 1, close - open - 1));
    for (std::string a; std::getline(args, a, ',');)
      if (std::regex_match(a, number)) longest = std::max(longest, a.size());
  }
  return longest;
}
std::map<std::string, size_t>& longestNumbers() {
  static std::map<std::string, size_t> n;
  return n;
}

std::map<std::string, std::pair<long, bool>>& peaks() {
  static std::map<std::string, std::pair<long, bool>> p;
  return p;
}

std::set<std::string>& vorlaxFailed() {
  static std::set<std::string> f;
  return f;
}

// Each run of vorlax on a deep domain, in the order run: a deep search's time moves from
// one run to the next (task20 took from 7.3 to 13.0 s over six), and the least, the median
// and the most show how far.
std::map<std::string, std::vector<Run>>& deepRuns() {
  static std::map<std::string, std::vector<Run>> r;
  return r;
}

// The median of the runs as a result: capped (a bound) where a capped run sorts at or
// below the middle, so that the true median is at least this.
Result medianRun(const std::vector<Run>& runs) {
  Result r;
  if (runs.empty()) return r;
  const Run m = median(runs);
  r.total = m.seconds;
  r.capped = m.capped;
  r.ok = !r.capped;
  return r;
}

// One run of vorlax on the domain, its peak kept; "" when it printed the manifest's plan
// or was stopped at the cap (a bound, not a failure), else what went wrong.
std::string vorlaxOnce(const Domain& d, Run& figure, benchmark::State& state) {
  VorlaxRun run = runVorlax(d, d.cap);
  figure = {run.seconds, run.capped};
  if (run.maxrssKb >= 0) {
    auto& peak = peaks()[d.name];
    peak = {std::max(peak.first, run.maxrssKb), peak.second || run.peakBound};
    state.counters["peak_rss_MB"] = static_cast<double>(peak.first) / 1024;
  }
  if (run.capped) return "";
  if (run.status != 0 || !planOk(d, run.out))
    return d.name + ": vorlax gave no plan of " + std::to_string(d.plan) + " calls (status " +
           std::to_string(run.status) + "): " + run.out.substr(0, 200);
  longestNumbers()[d.name] = std::max(longestNumbers()[d.name], longestNumber(run.out));
  return "";
}

void BM_Vorlax(benchmark::State& state, const Domain* d) {
  if (!fs::exists(VORLAX_BIN) || !fs::exists(VORLAX_SOLVER_BIN)) {
    state.SkipWithError("vorlax or vorlax-solver is not built");
    vorlaxFailed().insert(d->name);
    return;
  }
  std::vector<Run> runs;
  for (auto _ : state) {
    for (int k = 0; k < (d->deep ? kDeepRuns : 1); ++k) {
      runs.emplace_back();
      std::string error = vorlaxOnce(*d, runs.back(), state);
      if (error.empty()) continue;
      state.SkipWithError(error.c_str());
      vorlaxFailed().insert(d->name);
      return;
    }
  }
  if (d->deep) deepRuns()[d->name] = runs;
  Result r = medianRun(runs);
  report(state, *d, "vorlax", r);
  if (d->deep) {
    std::vector<Run> s = sortedRuns(runs);
    state.counters["least_s"] = s.front().seconds;
    state.counters["most_s"] = s.back().seconds;
  }
}

void BM_Solver(benchmark::State& state, const Domain* d) {
  fs::path dir = workDir(*d);
  if (!fs::exists(dir / "d.dom.lisp")) runVorlax(*d, d->cap, true);
  const std::string setup = slurp(dir / "d.dom.lisp") + slurp(dir / "d.ser.lisp");
  if (setup.empty()) {
    state.SkipWithError("no dumps of vorlax");
    return;
  }
  const std::string exchange = "(echo \"\\n_![<[BEGIN_OUTPUT]>]!_\")\n(check)\n(echo \"\\n_![<[END_OUTPUT]>]!_\")\n";
  Result r;
  for (auto _ : state) {
    r = Result();
    auto t0 = Clock::now();
    Child c = start(VORLAX_SOLVER_BIN, {"-i", "-e"}, dir.string());
    std::string pending;
    bool ok = c.pid > 0 && sendAll(c.in, setup);
    for (long i = 0; ok && i < d->bound; ++i) {
      auto a0 = Clock::now();
      ok = sendAll(c.in, "(assert (actions all-frames " + std::to_string(i) + "))\n(push)\n(assert " +
                             subst(d->solverGoal, i + 1) + ")\n" + exchange);
      double left = d->cap - std::chrono::duration<double>(Clock::now() - t0).count();
      std::string v = ok ? readAnswer(c.out, pending, left) : "eof";
      if (v == "timeout") kill(c.pid, SIGKILL);  // stopped at the cap
      r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
      std::string error;
      ok = expected(error, *d, i, v, r);
      if (!error.empty()) state.SkipWithError(error.c_str());
      if (!ok || v == "sat") break;
      ok = sendAll(c.in, "(pop)\n");
    }
    finish(c);
    r.total = std::chrono::duration<double>(Clock::now() - t0).count();
    r.ok = ok;
  }
  if (r.ok || r.capped || r.unknown) report(state, *d, "solver", r);
}

}  