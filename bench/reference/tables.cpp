// The figures of the Z3 comparison after its runs: the contenders per domain, the
// decisive table, the means over each kind of domains and the targets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reference.hpp"

namespace vorlax_reference {

std::map<std::string, std::map<std::string, Result>>& results() {
  static std::map<std::string, std::map<std::string, Result>> r;
  return r;
}

void report(benchmark::State& state, const Domain& d, const std::string& who, const Result& r) {
  results()[d.name][who] = r;
  state.counters["total_s"] = r.total;
  if (r.slowest > 0) state.counters["slowest_attempt_s"] = r.slowest;
  if (r.capped) state.counters["capped"] = 1;
  if (r.unknown) state.counters["unknown"] = 1;
  if (r.answered > 0) state.counters["attempts_answered"] = static_cast<double>(r.answered);
}

// The median of a domain's best reference over the seeds that gave a valid figure (seed 0
// alone where the seeds were not run); bound: some capped run sorts at or below the
// median, so the true median is at least this.
struct Median {
  std::string who, basis;
  double value = 0;
  bool bound = false, valid = false;
};

Median medianOf(const std::string& domain, const Best& best) {
  Median m;
  if (best.who.empty()) return m;
  m.who = best.who;
  auto sp = spreads().find(domain);
  if (sp == spreads().end()) {
    m.value = best.total;
    m.bound = best.capped;
    m.basis = "seed 0 only";
    m.valid = true;
    return m;
  }
  std::vector<std::pair<double, bool>> runs;  // total, capped
  for (const auto& r : sp->second.runs)
    if (r.ok || r.capped) runs.push_back({r.total, r.capped});
  if (runs.empty()) return m;
  std::sort(runs.begin(), runs.end());
  size_t mid = runs.size() / 2;
  m.value = runs[mid].first;
  for (size_t k = 0; k <= mid; ++k) m.bound = m.bound || runs[k].second;
  m.basis = runs.size() == sp->second.runs.size()
                ? "seeds 0-" + std::to_string(runs.size() - 1)
                : std::to_string(runs.size()) + " of " + std::to_string(sp->second.runs.size()) + " seeds";
  m.valid = true;
  return m;
}

const char* within(bool capped, double total, double limit, bool limitBound) {
  if (!capped && total <= limit) return "yes";
  if (limitBound) return "?";
  return capped && total <= limit ? "?" : "no";
}

// The fastest z3 program over pipes of a domain: the least total of the z3_cli_* runs that
// answered every attempt within the cap. ran: some z3_cli_* ran; allCapped: none is valid
// and all were stopped at the cap.
struct Pipes {
  std::string who;
  double total = 0;
  bool ran = false, allCapped = false;
};

Pipes bestOverPipes(const std::map<std::string, Result>& runs) {
  Pipes p;
  bool capped = false, other = false;
  for (const auto& [who, r] : runs) {
    if (who.rfind("z3_cli_", 0) != 0) continue;
    p.ran = true;
    if (r.ok && !r.capped && !r.unknown) {
      if (p.who.empty() || r.total < p.total) {
        p.who = who;
        p.total = r.total;
      }
    } else if (r.capped) {
      capped = true;
    } else {
      other = true;
    }
  }
  p.allCapped = p.who.empty() && capped && !other;
  return p;
}

// A geometric mean of vorlax's ratios over one kind of domains (light or deep); upper and
// lower: some ratio is a bound that way.
struct Mean {
  double logSum = 0;
  long ratios = 0;
  bool upper = false, lower = false, failed = false;
  std::vector<std::string> without;  // domains of the kind without a ratio
  void add(double q, bool up, bool low) {
    logSum += std::log(q);
    ++ratios;
    upper = upper || up;
    lower = lower || low;
  }
  // The mean over the domains of the kind run, and against target where one is given (> 0).
  void print(const char* what, const char* kind, long of, double target) const {
    char head[160];
    std::snprintf(head, sizeof head, "geometric mean of %s over %ld of %ld %s domains", what, ratios, of, kind);
    if (ratios == 0) {
      std::printf("%s: no ratio\n", head);
    } else {
      double g = std::exp(logSum / static_cast<double>(ratios));
      const char* mark = upper && lower ? "~" : upper ? "<=" : lower ? ">=" : "";
      std::printf("%s: %s%.3f%s\n", head, mark, g, upper && lower ? " (bounds both ways: not a figure)" : "");
      if (target > 0) {
        std::string verdict = "undecided";
        if (failed || (!upper && g > target)) verdict = "not met";
        else if (without.empty() && !lower && g <= target) verdict = "met";
        std::printf("  target <= %.1f: %s\n", target, verdict.c_str());
      }
    }
    if (ratios == 0 && target > 0) std::printf("  target <= %.1f: %s\n", target, failed ? "not met" : "undecided");
    if (!without.empty()) {
      std::string names;
      for (const auto& w : without) names += " " + w;
      std::printf("  %s domains without a ratio (vorlax failed or not run, no valid reference, or both capped):%s\n",
                  kind, names.c_str());
    }
  }
};

// The ratios of one kind of domains (light: neither heavy nor deep; deep, of one object;
// deep, of several objects) and the count of them where vorlax is no slower than the best
// z3 program over pipes.
struct Tally {
  Mean med, pipe;
  long pipeMet = 0, pipeNot = 0, domains = 0;
};

// Per domain each contender's total and slowest attempt, the ratios to the best reference
// and to the best from scratch, and the totals of the best reference over the seeds.
void printContenders() {
  std::printf("\n%-10s %-24s %10s %12s %9s\n", "domain", "contender", "total_s", "slowest_s", "attempts");
  for (const auto& d : domains()) {
    auto it = results().find(d.name);
    if (it == results().end()) continue;
    Best best = bestReference(it->second, false), scratch = bestReference(it->second, true);
    for (const auto& [who, r] : it->second) {
      long wanted = d.plan ? d.plan : d.bound;
      if (who == "vorlax")
        std::printf("%-10s %-24s %8s%.2f %12s %9s%s\n", d.name.c_str(), who.c_str(), r.capped ? ">=" : "", r.total,
                    "-", "-", d.deep ? "  (median of its runs)" : "");
      else
        std::printf("%-10s %-24s %8s%.2f %12.2f %6ld/%ld%s\n", d.name.c_str(), who.c_str(), r.capped ? ">=" : "",
                    r.total, r.slowest, r.answered, wanted,
                    r.unknown ? "  unknown at the next attempt: not a valid best" : "");
    }
    for (const char* who : {"vorlax", "solver"}) {
      auto w = it->second.find(who);
      if (w == it->second.end() || !w->second.ok) continue;
      for (const Best* b : {&best, &scratch}) {
        if (b->who.empty() || (b == &scratch && std::string(who) == "solver")) continue;
        std::printf("%-10s %s / best %s (%s): %s%.2f\n", d.name.c_str(), who,
                    b == &best ? "reference" : "from scratch", b->who.c_str(), b->capped ? "<=" : "",
                    w->second.total / b->total);
      }
    }
    if (auto sp = spreads().find(d.name); sp != spreads().end()) {
      std::string line;
      for (const auto& r : sp->second.runs) {
        char buf[48];
        std::snprintf(buf, sizeof buf, " %s%.2f%s", r.capped ? ">=" : "", r.total, r.unknown ? "(unknown)" : "");
        line += buf;
      }
      std::printf("%-10s %s with random seeds 0-%zu:%s\n", d.name.c_str(), sp->second.who.c_str(),
                  sp->second.runs.size() - 1, line.c_str());
    }
  }
}

// One row of the decisive table: vorlax's time (the median of its runs on a deep domain)
// against the median of its best reference, the domain's ceiling and the best z3 program
// over pipes. The domain's ratios go to tally (none for a heavy domain).
void printDecisiveRow(const Domain& d, const std::map<std::string, Result>& runs, bool failed, Tally* tally) {
  auto v = runs.find("vorlax");
  const bool ran = v != runs.end() && (v->second.ok || v->second.capped);
  const bool vCapped = ran && v->second.capped;
  const double vTotal = ran ? v->second.total : 0;
  // A figure set against vorlax: "yes", "no", "?" (undecided) or "-" (vorlax not run).
  auto against = [&](double limit, bool limitBound) {
    return failed ? "no" : !ran ? "-" : within(vCapped, vTotal, limit, limitBound);
  };
  Median m = medianOf(d.name, bestReference(runs, false));
  Pipes p = bestOverPipes(runs);
  char vorlax[32], median[32], ratio[32], ceiling[32], pipeS[32], pipeRatio[32], longest[16], peak[32];
  std::snprintf(vorlax, sizeof vorlax, "%s", failed ? "failed" : "-");
  if (ran) std::snprintf(vorlax, sizeof vorlax, "%s%.2f%s", vCapped ? ">=" : "", vTotal, d.deep ? "m" : "");
  std::snprintf(median, sizeof median, "%s%.2f", m.bound ? ">=" : "", m.value);
  const double ceil = m.value < 0.3 ? m.value + 0.05 : 1.25 * m.value;
  std::snprintf(ceiling, sizeof ceiling, "%s%.2f", m.bound ? ">=" : "", ceil);
  const char* met = m.valid ? against(ceil, m.bound) : failed ? "no" : ran ? "?" : "-";
  std::snprintf(ratio, sizeof ratio, "-");
  if (ran && m.valid && !(vCapped && m.bound)) {
    double q = vTotal / m.value;
    std::snprintf(ratio, sizeof ratio, "%s%.2f", vCapped ? ">=" : m.bound ? "<=" : "", q);
    if (tally) tally->med.add(q, m.bound, vCapped);
  } else if (tally) {
    tally->med.without.push_back(d.name);
  }
  std::snprintf(pipeS, sizeof pipeS, "%.2f", p.total);
  std::snprintf(pipeRatio, sizeof pipeRatio, "-");
  const char* faster = failed ? "no" : "-";  // vorlax no slower than the best z3 program over pipes
  if (!p.who.empty()) faster = against(p.total, false);
  else if (p.ran && p.allCapped) faster = failed ? "no" : !ran ? "-" : vCapped ? "?" : "yes";
  else if (p.ran && ran) faster = "?";
  if (ran && !p.who.empty()) {
    double q = vTotal / p.total;
    std::snprintf(pipeRatio, sizeof pipeRatio, "%s%.2f", vCapped ? ">=" : "", q);
    if (tally) tally->pipe.add(q, false, vCapped);
  } else if (tally) {
    tally->pipe.without.push_back(d.name);
  }
  if (tally) {
    tally->med.failed = tally->pipe.failed = tally->med.failed || failed;
    tally->pipeMet += std::string(faster) == "yes";
    tally->pipeNot += std::string(faster) == "no";
  }
  auto n = longestNumbers().find(d.name);
  std::snprintf(longest, sizeof longest, "%s", n == longestNumbers().end() ? "-" : std::to_string(n->second).c_str());
  auto pk = peaks().find(d.name);
  std::snprintf(peak, sizeof peak, "-");
  if (pk != peaks().end())
    std::snprintf(peak, sizeof peak, "%s%.1f", pk->second.second ? ">=" : "", pk->second.first / 1024.0);
  std::printf("%-10s %9s  %-22s %9s  %-11s %10s %9s %4s  %-19s %7s %11s %6s %7s %11s\n", d.name.c_str(), vorlax,
              m.valid ? m.who.c_str() : "none valid", m.valid ? median : "-", m.valid ? m.basis.c_str() : "-", ratio,
              m.valid ? ceiling : "-", met,
              !p.who.empty() ? p.who.c_str() : !p.ran ? "not run" : p.allCapped ? "all capped" : "none valid",
              p.who.empty() ? "-" : pipeS, pipeRatio, faster, longest, peak);
}

// The decisive table, its ratios tallied over the light domains, the deep ones of one
// object and the deep ones of several.
void printDecisive(Tally& light, Tally& deep, Tally& several) {
  std::printf("\n%-10s %9s  %-22s %9s  %-11s %10s %9s %4s  %-19s %7s %11s %6s %7s %11s\n", "domain", "vorlax_s",
              "best reference", "median_s", "over", "vorlax/med", "ceiling_s", "met", "best z3 over pipes", "pipe_s",
              "vorlax/pipe", "<=pipe", "longest", "peak_rss_MB");
  std::vector<std::string> heavyRun;
  for (const auto& d : domains()) {
    static const std::map<std::string, Result> none;
    auto it = results().find(d.name);
    const auto& runs = it == results().end() ? none : it->second;
    const bool failed = vorlaxFailed().count(d.name) > 0;
    if (runs.empty() && !failed) continue;
    Tally* tally = d.heavy ? nullptr : d.several ? &several : d.deep ? &deep : &light;
    if (tally) ++tally->domains;
    else heavyRun.push_back(d.name);
    printDecisiveRow(d, runs, failed, tally);
  }
  std::printf("(vorlax_s: \"m\" marks the median of vorlax's %d runs on a deep domain; ceiling: 1.25 x median, or "
              "median + 0.05 s where the median is under 0.30 s; best z3 over pipes: the least total of the z3_cli_* "
              "runs that finished within the cap with a valid answer; <=pipe: vorlax no slower than it; \"longest\": "
              "characters of the longest number in vorlax's script; peak_rss_MB: the larger of the peak resident sets "
              "of vorlax and of its solver, not their sum (ru_maxrss from wait4 of vorlax, which takes in the solver "
              "it waited for, and of a solver it left behind), in MB of 1024 KB, the largest of its runs; >= and <= "
              "mark bounds from capped runs)\n",
              kDeepRuns);
  if (!heavyRun.empty()) {
    std::string names;
    for (const auto& h : heavyRun) names += " " + h;
    std::printf("heavy domains, in the table but not in the means and counts below:%s\n", names.c_str());
  }
}

// The means and counts of one kind of domains, against their targets where given: the
// means' where > 0, and with allNoSlower that vorlax is no slower than the best z3 program
// over pipes on every domain (no ratio to it above 1.0).
void printTally(const Tally& t, const char* kind, double medTarget, double pipeTarget, bool allNoSlower) {
  t.med.print("vorlax / median of the best reference", kind, t.domains, medTarget);
  t.pipe.print("vorlax / best z3 over pipes", kind, t.domains, pipeTarget);
  std::printf("vorlax no slower than the best z3 program over pipes on %ld of %ld %s domains (%ld not)%s\n", t.pipeMet,
              t.domains, kind, t.pipeNot,
              !allNoSlower                              ? ""
              : t.pipeNot > 0                           ? ": not met"
              : t.pipeMet == t.domains && t.domains > 0 ? ": met"
                                                        : ": undecided");
}

// vorlax's runs on each deep domain: the least, the median and the most.
void printDeepRuns() {
  if (deepRuns().empty()) return;
  std::printf("\n%-10s %10s %10s %10s   (vorlax's %d runs on each deep domain, s)\n", "domain", "least", "median",
              "most", kDeepRuns);
  for (const auto& d : domains()) {
    auto it = deepRuns().find(d.name);
    if (it == deepRuns().end() || it->second.empty()) continue;
    std::vector<Run> s = sortedRuns(it->second);
    Result m = medianRun(it->second);
    auto shown = [](double t, bool capped) {
      char b[24];
      std::snprintf(b, sizeof b, "%s%.2f", capped ? ">=" : "", t);
      return std::string(b);
    };
    std::printf("%-10s %10s %10s %10s\n", d.name.c_str(), shown(s.front().seconds, s.front().capped).c_str(),
                shown(m.total, m.capped).c_str(), shown(s.back().seconds, s.back().capped).c_str());
  }
}

// The targets of two deep domains: vorlax against the median of the best reference (the
// median of vorlax's runs, or each run), and its peak within 10% of what it was.
struct DeepTarget {
  const char* name;
  double ratio;     // vorlax / median of the best reference at most this
  bool eachRun;     // in each run, not only in the median of them
  double peakMb;    // the peak it had, which may grow by 10% at most
};
constexpr DeepTarget kDeepTargets[] = {{"account10", 0.5, false, 226}, {"task20", 0.5, true, 345}};

const char* verdict(const char* within) {
  return std::string(within) == "yes" ? "met" : std::string(within) == "no" ? "not met" : "undecided";
}

void printDeepTarget(const DeepTarget& t) {
  auto it = results().find(t.name);
  if (vorlaxFailed().count(t.name)) {
    std::printf("%s: vorlax failed, against its target %.1f x median: not met\n", t.name, t.ratio);
    return;
  }
  auto runs = deepRuns().find(t.name);
  if (it == results().end() || !it->second.count("vorlax") || runs == deepRuns().end() || runs->second.empty()) {
    std::printf("%s: vorlax not run\n", t.name);
    return;
  }
  Result r = medianRun(runs->second);
  if (t.eachRun) {  // judged by the slowest run
    Run most = sortedRuns(runs->second).back();
    r.total = most.seconds;
    r.capped = most.capped;
  }
  const char* which = t.eachRun ? "most" : "median";
  Median m = medianOf(t.name, bestReference(it->second, false));
  if (!m.valid) {
    std::printf("%s: vorlax (%s of %zu runs) %s%.2f s, no valid median for its target %.1f x median: undecided\n",
                t.name, which, runs->second.size(), r.capped ? ">=" : "", r.total, t.ratio);
  } else {
    std::printf("%s: vorlax (%s of %zu runs) %s%.2f s, median %s%.2f s (%s): vorlax / median %s%.2f against its target "
                "%.1f%s: %s\n",
                t.name, which, runs->second.size(), r.capped ? ">=" : "", r.total, m.bound ? ">=" : "", m.value,
                m.who.c_str(), r.capped ? ">=" : m.bound ? "<=" : "", r.total / m.value, t.ratio,
                t.eachRun ? " in each run" : "", verdict(within(r.capped, r.total, t.ratio * m.value, m.bound)));
  }
  auto pk = peaks().find(t.name);
  const double limit = 1.1 * t.peakMb;
  if (pk == peaks().end()) {
    std::printf("%s: no peak, against %.1f MB (%.0f MB + 10%%): undecided\n", t.name, limit, t.peakMb);
    return;
  }
  const double mb = pk->second.first / 1024.0;
  const bool bound = pk->second.second;
  std::printf("%s: peak %s%.1f MB (the largest of its runs) against %.1f MB (%.0f MB + 10%%): %s\n", t.name,
              bound ? ">=" : "", mb, limit, t.peakMb, mb > limit ? "not met" : bound ? "undecided" : "met");
}

void summary(const std::string& loadBefore) {
  std::printf("\nload average (1 min): %s before the runs, %s after them\n", loadBefore.c_str(),
              loadAverage().c_str());
  printContenders();
  Tally light, deep, several;
  printDecisive(light, deep, several);
  printDeepRuns();
  std::printf("\n");
  printTally(light, "light", 2.0, 1.0, true);
  printTally(deep, "deep", 0, 0.5, true);
  printTally(several, "several-object deep", 0, 0, false);
  for (const auto& t : kDeepTargets) printDeepTarget(t);
  printChains();
  printLarge();
  std::fflush(stdout);
}

}  