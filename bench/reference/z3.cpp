// The Z3 references: the questions of a search asked of the Z3 library in one context
// or from scratch, or of the z3 program over pipes; the best of them, and the best run
// again with other seeds.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <z3.h>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "reference.hpp"
#include "e2e_child.hpp"

namespace vorlax_reference {

using vorlax_bench::Child;
using vorlax_bench::finish;
using vorlax_bench::kBegin;
using vorlax_bench::kEnd;
using vorlax_bench::readAnswer;
using vorlax_bench::sendAll;
using vorlax_bench::start;

// ---------------------------------------------------------------- Z3 references

struct Z3Run {
  // The context every eval of this run goes to; made in the constructor and deleted in the
  // destructor, so one Z3Run is one solver state from options to the last check.
  Z3_context ctx;
  // The config is needed only to make the context and is deleted at once; the options text is
  // evaluated before anything else so its settings hold for all later evals.
  explicit Z3Run(const std::string& options) {
    Z3_config cfg = Z3_mk_config();
    ctx = Z3_mk_context(cfg);
    Z3_del_config(cfg);
    eval(options);
  }
  ~Z3Run() { Z3_del_context(ctx); }
  // Returns what Z3 printed for the whole string, copied into a std::string at once, or "" when
  // the call gives null.
  std::string eval(const std::string& s) {
    const char* out = Z3_eval_smtlib2_string(ctx, s.c_str());
    return out ? out : "";
  }
};

// The last line that is sat, unsat or unknown is the verdict, unless a later line that is neither
// empty nor "success" turns it into "error: " and that line; "success\nunsat\n" gives "unsat", and
// an empty output gives "".
std::string verdictOf(const std::string& out) {
  std::istringstream in(out);
  std::string line, last;
  while (std::getline(in, line))
    if (line == "sat" || line == "unsat" || line == "unknown") last = line;
    else if (!line.empty() && line != "success") last = "error: " + line;
  return last;
}

// The timeout is in milliseconds with a floor of 100: 2.5 s gives 2500 and 0.03 s gives 100; seed
// 0 leaves the seed option out.
std::string optionsText(const Config& c, double timeoutSeconds, int seed) {
  return "(set-option :smt.arith.solver " + c.arith + ")\n(set-option :smt.relevancy " + c.relevancy +
         ")\n(set-option :timeout " + std::to_string(static_cast<long>(1000 * std::max(0.1, timeoutSeconds))) +
         ")\n" + (seed ? "(set-option :smt.random_seed " + std::to_string(seed) + ")\n" : std::string());
}

// Z3 answers "unknown" both when its timeout (the cap) stops a check and when it gives up
// (nonlinear arithmetic, for one): the first is "timeout", the second stays "unknown".
// reason is its reply to (get-info :reason-unknown); took and left the attempt's time and
// what was left of the cap when it began.
std::string classify(const std::string& verdict, const std::string& reason, double took, double left) {
  if (verdict != "unknown") return verdict;
  // A reason that names any of these stops counts as the cap, whatever the time taken.
  for (const char* stop : {"timeout", "canceled", "resource"})
    if (reason.find(stop) != std::string::npos) return "timeout";
  // Otherwise an attempt that used all but 50 ms of what was left counts as stopped: with left
  // 4.0, took 3.97 is "timeout" and took 1.2 stays "unknown".
  return took >= left - 0.05 ? "timeout" : "unknown";
}

// Attempt i asks for a plan of i + 1 steps, so only the attempt at the plan's length should be
// sat: with a plan of 3, attempts 0 and 1 want unsat and attempt 2 wants sat. Timeout and unknown
// mark the result and stop without an error; any other mismatch writes one.
bool expected(std::string& error, const Domain& d, long i, const std::string& verdict, Result& r) {
  std::string want = d.plan == i + 1 ? "sat" : "unsat";
  if (verdict == want) {
    r.answered = i + 1;
    return true;
  }
  if (verdict == "timeout") {
    r.capped = true;
    return false;
  }
  if (verdict == "unknown") {
    r.unknown = true;
    return false;
  }
  error = d.name + ": attempt " + std::to_string(i) + " answered " + verdict + ", expected " + want;
  return false;
}

// One context for the whole search; the goal of an attempt between push and pop, or
// (assume) under a literal that the check assumes and that is then asserted false.
Result runIncremental(const Domain& d, const Config& c, int seed, std::string& error) {
  Result r;
  // Global parameters are reset before and after, so none set by an earlier run carries into this
  // one or out of it.
  Z3_global_param_reset_all();
  auto t0 = Clock::now();
  Z3Run z(optionsText(c, d.cap, seed));
  z.eval(smtDomain(d));
  r.ok = true;
  for (long i = 0; i < d.bound; ++i) {
    // Time left counts from before the context was made, so building it and loading the domain use
    // up part of the cap.
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    auto a0 = Clock::now();
    std::string timeout =
        "(set-option :timeout " + std::to_string(static_cast<long>(1000 * std::max(0.1, left))) + ")\n";
    // Each attempt gets its own literal name, goal_1, goal_2 and so on, so the declare-const never
    // repeats a name already declared in this context.
    std::string g = "goal_" + std::to_string(i + 1), goal = subst(d.goal, i + 1);
    // With assume, the goal is only implied by a fresh literal and checked under it; the literal
    // is asserted false after an unsat, so the old goal stops binding later steps. Without assume,
    // push and pop do that.
    std::string v = verdictOf(z.eval(
        smtStep(d, i) + timeout +
        (c.assume ? "(declare-const " + g + " Bool)\n(assert (=> " + g + " " + goal + "))\n(check-sat-assuming (" + g + "))\n"
                  : "(push)\n(assert " + goal + ")\n(check-sat)\n")));
    double took = std::chrono::duration<double>(Clock::now() - a0).count();
    // The reason is asked in the same context right after the check, before anything else changes
    // its state.
    if (v == "unknown") v = classify(v, z.eval("(get-info :reason-unknown)\n"), took, left);
    r.slowest = std::max(r.slowest, took);
    if (!expected(error, d, i, v, r)) {
      r.ok = false;
      break;
    }
    if (v == "sat") break;
    // Only after an unsat that was expected, since sat or a mismatch ended the loop already.
    z.eval(c.assume ? "(assert (not " + g + "))\n" : "(pop)\n");
  }
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  Z3_global_param_reset_all();
  return r;
}

// A new context for every attempt, which asserts the steps up to that attempt and its
// goal and checks once.
Result runScratch(const Domain& d, const Config& c, int seed, std::string& error) {
  Result r;
  Z3_global_param_reset_all();
  auto t0 = Clock::now();
  r.ok = true;
  std::string steps;
  for (long i = 0; i < d.bound; ++i) {
    // Steps accumulate, so attempt i asserts steps 0 to i in a fresh context.
    steps += smtStep(d, i);
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    auto a0 = Clock::now();
    std::string v;
    {
      // The block deletes the context before slowest is taken, so slowest includes its teardown
      // while took, given to classify, does not.
      Z3Run z(optionsText(c, left, seed));
      v = verdictOf(z.eval(smtDomain(d) + steps + "(assert " + subst(d.goal, i + 1) + ")\n(check-sat)\n"));
      double took = std::chrono::duration<double>(Clock::now() - a0).count();
      if (v == "unknown") v = classify(v, z.eval("(get-info :reason-unknown)\n"), took, left);
    }
    r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
    if (!expected(error, d, i, v, r)) {
      r.ok = false;
      break;
    }
    if (v == "sat") break;
  }
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  Z3_global_param_reset_all();
  return r;
}

// A kind outside the three cases gives a default Result.
Result runConfig(const Domain& d, const Config& c, int seed, std::string& error) {
  switch (c.kind) {
    case Config::Incremental: return runIncremental(d, c, seed, error);
    case Config::Scratch: return runScratch(d, c, seed, error);
    case Config::Program: return runProgram(d, c, seed, error);
  }
  return Result();
}

std::map<std::string, Config>& configs() {
  static std::map<std::string, Config> c;
  return c;
}

// Only the last iteration's result and error are kept; a capped or unknown result is still
// reported beside any error.
void BM_Z3(benchmark::State& state, const Domain* d, std::string who) {
  const Config& c = configs().at(who);
  Result r;
  std::string error;
  for (auto _ : state) {
    error.clear();
    r = runConfig(*d, c, 0, error);
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
  if (r.ok || r.capped || r.unknown) report(state, *d, who, r);
}

// The z3 program on the PATH; "" when there is none.
std::string z3Program() {
  // An empty PATH entry stands for the current directory; a directory named z3 is passed over.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path p = fs::path(dir.empty() ? "." : dir) / "z3";
    if (access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p.string();
  }
  return "";
}


// One z3 process per search, driven like the assume mode of runIncremental; pending goes to every
// readAnswer of this child, so it carries over from one attempt to the next.
Result runProgram(const Domain& d, const Config& cfg, int seed, std::string& error) {
  Result r;
  const std::string z3 = z3Program();
  if (z3.empty()) {
    error = "not run: no z3 program on the PATH (the Debian package z3)";
    return r;
  }
  const std::string markers[] = {std::string("(echo \"") + kBegin + "\")\n",
                                 std::string("(echo \"") + kEnd + "\")\n"};
  auto t0 = Clock::now();
  Child c = start(z3.c_str(), {"-in"});
  std::string pending;
  // Options, with the whole cap as the first timeout, and the domain go in one write before any
  // step.
  bool ok = c.pid > 0 && sendAll(c.in, optionsText(cfg, d.cap, seed) + smtDomain(d));
  for (long i = 0; ok && i < d.bound; ++i) {
    auto a0 = Clock::now();
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    std::string g = "goal_" + std::to_string(i + 1);
    ok = sendAll(c.in, smtStep(d, i) + "(set-option :timeout " +
                           std::to_string(static_cast<long>(1000 * std::max(0.1, left))) + ")\n(declare-const " + g +
                           " Bool)\n(assert (=> " + g + " " + subst(d.goal, i + 1) + "))\n" + markers[0] +
                           "(check-sat-assuming (" + g + "))\n" + markers[1]);
    std::string v = ok ? readAnswer(c.out, pending, left) : "eof";
    if (v == "unknown") {
      double took = std::chrono::duration<double>(Clock::now() - a0).count();
      // The reason is bracketed by the same markers and given at least 1 s, even when the cap is
      // nearly spent.
      std::string reason = sendAll(c.in, markers[0] + "(get-info :reason-unknown)\n" + markers[1])
                               ? readAnswer(c.out, pending, std::max(1.0, left - took))
                               : "eof";
      v = classify(v, reason, took, left);
    }
    // A child stopped at the cap is killed before finish, which then waits on a process that has
    // ended.
    if (v == "timeout") kill(c.pid, SIGKILL);  // stopped at the cap
    r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
    ok = expected(error, d, i, v, r);
    if (!ok || v == "sat") break;
    ok = sendAll(c.in, "(assert (not " + g + "))\n");
  }
  finish(c);
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  // ok is false after an expected timeout or unknown too; r.capped and r.unknown tell those apart.
  r.ok = ok;
  return r;
}

// Only names starting "z3_" that answered or hit the cap are offered; with scratchOnly, only those
// starting "z3_scratch".
Best bestReference(const std::map<std::string, Result>& runs, bool scratchOnly) {
  Best b;
  for (const auto& [who, r] : runs) {
    if (who.rfind("z3_", 0) != 0 || !(r.ok || r.capped)) continue;
    if (!scratchOnly || who.rfind("z3_scratch", 0) == 0) b.offer(who, r);
  }
  return b;
}

std::map<std::string, Spread>& spreads() {
  static std::map<std::string, Spread> s;
  return s;
}

void BM_Seeds(benchmark::State& state, const Domain* d) {
  auto it = results().find(d->name);
  Best best = it == results().end() ? Best() : bestReference(it->second, false);
  // Without a result for the domain, with a capped best, or with a best slower than kSeedsUpTo, no
  // seeds are run.
  if (best.who.empty() || best.capped || best.total > kSeedsUpTo) {
    for (auto _ : state) {
    }
    state.SkipWithError("not run: no best reference, or it took more than 30 s");
    return;
  }
  // The spread starts with the best's own result, seed 0, and gets seeds 1 to kSeeds - 1 in each
  // iteration.
  Spread sp{best.who, {it->second.at(best.who)}};
  for (auto _ : state) {
    for (int seed = 1; seed < kSeeds; ++seed) {
      std::string error;
      Result r = runConfig(*d, configs().at(best.who), seed, error);
      // An error ends the benchmark without storing the spread, so spreads() holds only complete
      // sets.
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
      sp.runs.push_back(r);
    }
  }
  spreads()[d->name] = sp;
}

}  
