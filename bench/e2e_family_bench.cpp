// The families of problems made at run time (bench/families: arithmeticFamily and
// longFamily), each answered by the built vorlax twice over: with the bundled solver and
// with the reference solver, vorlax-solver built at commit 5c1413b (the path in
// VORLAX_REFERENCE_SOLVER; scripts/dev bench builds it beside the project and sets it).
// Both are vorlax end to end, YICES_EXE alone telling them apart, run through the launcher
// of e2e_launch.hpp: time and peak resident set of vorlax and its solver, under a cap.
//
// Per problem: its files written to a temporary directory; vorlax's runs and the
// reference's, taken in turns; each answer checked (a plan of the problem's shortest
// length, replayed in its model for the long family, or Unsatisfiable where it has none)
// and the two answers compared. The table gives the median time of each (a capped run
// counts as "at least" its time), the reference's time over vorlax's (how many times
// faster vorlax is) and the peak of each in MB. Then, per family, the growth per added call of each, (t2 / t1)^(1 / (size2 - size1)) between
// one problem and the one before it of the same kind (the name without its digits:
// chain50 -> chain80, elevator3x5 -> elevator4x6), the size being the plan's length or the
// bound. Last, the targets of the two issues, each with its figure and met, not met or
// undecided (a bound that leaves it open, or a problem not run).
//
// Two modes, printed at the top. The default one is kept within some 15 minutes however slow
// the reference is: vorlax runs three times (once where its first run took over 20 s),
// capped at 60 s; the reference once, capped at 20 s; the largest problem of each kind is
// left out; and each family starts no problem after 6 minutes (its last one may take 80 s
// more). The heavy run (VORLAX_BENCH_HEAVY=1), whose figures are the issues' own: every problem, both solvers
// three times (a solver whose first run was capped is not run again: its figure is then
// the cap, a bound), capped at 120 s, and no budget.
//
// --benchmark_filter=REGEX keeps the problems whose "family/name" it finds; other
// --benchmark_* flags, which scripts/dev bench passes to every benchmark, are ignored. The
// exit status is 1 where vorlax with the bundled solver gave a wrong answer (or none), or
// a problem could not be set up; a target not met is a figure, not a failure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_figures.hpp"
#include "e2e_launch.hpp"
#include "family.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlax_bench::Bounded;
using vorlax_bench::judged;
using vorlax_bench::kindOf;
using vorlax_bench::quotient;
using vorlax_bench::root;
using vorlax_bench::Run;
using vorlax_bench::shown;
using vorlax_bench::VorlaxRun;
using vxbench::Problem;

// ---------------------------------------------------------------- mode

struct Mode {
  bool heavy = false;
  double vorlaxCap = 60, refCap = 20;  // seconds a run may take
  int vorlaxRuns = 3, refRuns = 1;
  double repeatWithin = 20;   // a solver runs again only where its first run took at most this
  double familyBudget = 360;  // seconds after which a family starts no problem; 0: none
  bool largest = false;       // the largest problem of each kind runs too
};

Mode mode() {
  Mode m;
  if (!vorlax_bench::heavy()) return m;
  m.heavy = m.largest = true;
  m.vorlaxCap = m.refCap = 120;
  m.refRuns = 3;
  m.repeatWithin = 1e9;
  m.familyBudget = 0;
  return m;
}

// ---------------------------------------------------------------- running

// The runs of one solver on one problem.
struct Side {
  std::vector<Run> runs;
  std::string answer;  // of the first run that ended: "plan of N calls", "Unsatisfiable" or what went wrong
  bool wrong = false;  // some run ended with another answer than the problem's
  long peakKb = -1;    // the largest peak of its runs
  bool peakBound = false;

  Bounded time() const {
    if (runs.empty()) return {};
    const Run m = vorlax_bench::median(runs);
    return {m.seconds, m.capped ? 1 : 0, true};
  }
  Bounded peakMb() const {
    if (peakKb < 0) return {};
    return {static_cast<double>(peakKb) / 1024, peakBound ? 1 : 0, true};
  }
};

struct Row {
  const Problem* problem = nullptr;
  Side mine, ref;
  bool run = false;
  std::string skipped;  // why the problem did not run
};

// The calls of the plan that vorlax printed, one a line.
std::vector<std::string> planLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// What vorlax answered on the problem; a plan of the long family is replayed in the model
// the problem was made from.
std::string answerText(const Problem& p, const VorlaxRun& run) {
  if (run.status < 0 && run.out.empty()) return "no answer (vorlax did not start or exit)";
  const long calls = vorlax_bench::callsOf(run.out);
  if (run.status == 0 && calls == 0) return "Unsatisfiable";
  if (run.status == 0 && calls > 0 && p.family == "long" && !vxbench::replayLongPlan(p.name, planLines(run.out)))
    return "a plan of " + std::to_string(calls) + " calls that does not replay: " + run.out.substr(0, 200);
  if (run.status == 0 && calls > 0) return "plan of " + std::to_string(calls) + " calls";
  std::string first = run.out.substr(0, run.out.find('\n')).substr(0, 80);
  return "status " + std::to_string(run.status) + (first.empty() ? "" : ": " + first);
}

std::string expectedAnswer(const Problem& p) {
  return p.shortest == 0 ? "Unsatisfiable" : "plan of " + std::to_string(p.shortest) + " calls";
}

// One run of vorlax with the solver, added to side.
void runOnce(const Problem& p, const fs::path& dir, const std::string& solver, double cap, Side& side) {
  const VorlaxRun run = vorlax_bench::runVorlax(dir, cap, solver);
  side.runs.push_back({run.seconds, run.capped});
  if (run.maxrssKb >= 0) {  // a capped run's peak is the peak so far: a bound
    side.peakKb = std::max(side.peakKb, run.maxrssKb);
    side.peakBound = side.peakBound || run.peakBound || run.capped;
  }
  if (run.capped) return;
  const std::string answer = answerText(p, run);
  if (side.answer.empty()) side.answer = answer;
  side.wrong = side.wrong || answer != expectedAnswer(p);
}

// Whether the side runs again: fewer runs than asked, none capped, and the first quick enough.
bool again(const Side& side, int runs, const Mode& m) {
  if (static_cast<int>(side.runs.size()) >= runs || side.runs.empty()) return false;
  return !side.runs.front().capped && side.runs.front().seconds <= m.repeatWithin;
}

// The problem's files in dir/d.dom and dir/d.ser; false where they cannot be written.
bool writeProblem(const Problem& p, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream dom(dir / "d.dom", std::ios::binary), ser(dir / "d.ser", std::ios::binary);
  dom << p.domain;
  ser << p.serial;
  dom.close();
  ser.close();
  return !ec && dom && ser;
}

// vorlax and the reference in turns on the problem, each as many times as the mode asks.
void runProblem(Row& row, const fs::path& dir, const std::string& refSolver, const Mode& m) {
  const Problem& p = *row.problem;
  if (!writeProblem(p, dir)) {
    row.skipped = "cannot write its files in " + dir.string();
    return;
  }
  row.run = true;
  runOnce(p, dir, VORLAX_SOLVER_BIN, m.vorlaxCap, row.mine);
  if (!refSolver.empty()) runOnce(p, dir, refSolver, m.refCap, row.ref);
  for (;;) {
    const bool mine = again(row.mine, m.vorlaxRuns, m);
    const bool ref = !refSolver.empty() && again(row.ref, m.refRuns, m);
    if (!mine && !ref) break;
    if (mine) runOnce(p, dir, VORLAX_SOLVER_BIN, m.vorlaxCap, row.mine);
    if (ref) runOnce(p, dir, refSolver, m.refCap, row.ref);
  }
}

// ---------------------------------------------------------------- problems

// The problems of one family with the same kind as row i that come before it.
const Row* previousOfKind(const std::vector<Row>& rows, size_t i) {
  const Problem& p = *rows[i].problem;
  for (size_t k = i; k-- > 0;) {
    const Problem& q = *rows[k].problem;
    if (q.family == p.family && kindOf(q.name) == kindOf(p.name)) return &rows[k];
  }
  return nullptr;
}

// Whether the problem is the largest of its kind in its family (and not its only one).
bool largestOfKind(const std::vector<Problem>& all, const Problem& p) {
  bool others = false;
  for (const auto& q : all) {
    if (&q == &p || q.family != p.family || kindOf(q.name) != kindOf(p.name)) continue;
    others = true;
    if (q.size > p.size) return false;
  }
  return others;
}

// Every problem of both families; false and the reason where a family cannot be made or two
// problems of one family share a name.
bool makeProblems(std::vector<Problem>& all, std::string& error) {
  try {
    for (auto& p : vxbench::arithmeticFamily()) all.push_back(std::move(p));
    for (auto& p : vxbench::longFamily()) all.push_back(std::move(p));
  } catch (const std::exception& e) {
    error = std::string("a family could not be made: ") + e.what();
    return false;
  }
  std::set<std::string> seen;
  for (const auto& p : all) {
    if (p.name.empty() || p.shortest < 0 || p.size <= 0 || !seen.insert(p.family + "/" + p.name).second) {
      error = "problem '" + p.family + "/" + p.name + "': empty or repeated name, or a size that is not positive";
      return false;
    }
  }
  return true;
}

// The reference solver's path, or "" and why it does not run.
std::string referenceSolver(std::string& why) {
  const char* env = std::getenv("VORLAX_REFERENCE_SOLVER");
  if (!env || !*env) {
    why = "VORLAX_REFERENCE_SOLVER is not set (scripts/dev bench builds the solver at 5c1413b and sets it)";
    return "";
  }
  if (access(env, X_OK) != 0) {
    why = std::string("VORLAX_REFERENCE_SOLVER=") + env + " is not an executable program";
    return "";
  }
  return env;
}

// ---------------------------------------------------------------- tables

// The answers of the two as one word: "right", "same" (both right), "WRONG" (vorlax's),
// "ref wrong", "differ", or "-" where a side has none (capped, or not run).
std::string agreement(const Row& r) {
  if (r.mine.wrong) return "WRONG";
  if (r.ref.wrong) return "ref wrong";
  if (r.mine.answer.empty() || r.ref.answer.empty()) return r.mine.answer.empty() ? "-" : "right";
  return r.mine.answer == r.ref.answer ? "same" : "differ";
}

std::string runsText(const Side& s) {
  return s.runs.empty() ? "" : "(" + std::to_string(s.runs.size()) + ")";
}

void printRow(const Row& r) {
  const Problem& p = *r.problem;
  if (!r.run) {
    std::printf("%-10s %-16s %5ld %5ld  not run: %s\n", p.family.c_str(), p.name.c_str(), p.size, p.shortest,
                r.skipped.c_str());
    return;
  }
  const Bounded mine = r.mine.time(), ref = r.ref.time();
  std::printf("%-10s %-16s %5ld %5ld %10s%-3s %10s%-3s %10s %9s %9s  %s\n", p.family.c_str(), p.name.c_str(), p.size,
              p.shortest, shown(mine).c_str(), runsText(r.mine).c_str(), shown(ref).c_str(), runsText(r.ref).c_str(),
              shown(quotient(ref, mine), "%.1f").c_str(), shown(r.mine.peakMb(), "%.1f").c_str(),
              shown(r.ref.peakMb(), "%.1f").c_str(), agreement(r).c_str());
}

void printTable(const std::vector<Row>& rows) {
  std::printf("\n%-10s %-16s %5s %5s %13s %13s %10s %9s %9s  %s\n", "family", "problem", "size", "plan", "vorlax_s",
              "ref_s", "ref/vorlax", "peak_MB", "ref_MB", "answers");
  for (const auto& r : rows) printRow(r);
  std::printf(
      "(size: the plan's length, or the bound of a problem without plan; plan: the shortest plan's length, 0 for "
      "none; vorlax_s and ref_s: the median of the runs counted in parentheses, vorlax with the bundled solver "
      "and with the solver at 5c1413b; ref/vorlax: how many times faster vorlax is; peak_MB: the peak resident set "
      "of vorlax and of its solver, the larger of the two (see e2e_launch.cpp), the largest of the runs; answers: "
      "same, right (the reference gave none), differ, WRONG (vorlax's answer is not the problem's), ref wrong; >= "
      "and <= mark bounds from capped runs)\n");
  for (const auto& r : rows)
    for (const Side* s : {&r.mine, &r.ref})
      if (s->wrong)
        std::printf("%s/%s: %s answered \"%s\", expected \"%s\"\n", r.problem->family.c_str(),
                    r.problem->name.c_str(), s == &r.mine ? "vorlax" : "the reference", s->answer.c_str(),
                    expectedAnswer(*r.problem).c_str());
}

// Per family, the growth per added call of each solver from the problem before of the same kind.
void printGrowth(const std::vector<Row>& rows) {
  std::printf("\ngrowth per added call, (t2 / t1)^(1 / (size2 - size1)), from the problem before of the same kind:\n");
  std::printf("%-10s %-16s %-16s %8s %8s\n", "family", "from", "to", "vorlax", "ref");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row* before = previousOfKind(rows, i);
    const Row& r = rows[i];
    if (!before || !r.run || !before->run || r.problem->size <= before->problem->size) continue;
    const double added = static_cast<double>(r.problem->size - before->problem->size);
    std::printf("%-10s %-16s %-16s %8s %8s\n", r.problem->family.c_str(), before->problem->name.c_str(),
                r.problem->name.c_str(), shown(root(quotient(r.mine.time(), before->mine.time()), added), "%.3f").c_str(),
                shown(root(quotient(r.ref.time(), before->ref.time()), added), "%.3f").c_str());
  }
}

// ---------------------------------------------------------------- targets

// A target's figure and whether it is met: "met", "not met" or "undecided".
struct Judged {
  std::string figure;
  std::string verdict = "met";
};

// The worse of two verdicts: not met over undecided over met.
std::string worse(const std::string& a, const std::string& b) {
  for (const char* v : {"not met", "undecided"})
    if (a == v || b == v) return v;
  return "met";
}

void add(Judged& j, const std::string& figure, const std::string& verdict) {
  j.figure += (j.figure.empty() ? "" : ", ") + figure;
  j.verdict = worse(j.verdict, verdict);
}

using Pick = std::function<bool(const Problem&)>;

// Every picked problem's figure against the limit (atLeast: the figure at least the limit,
// else at most); undecided where none is picked or one did not run. With exceptionsOnly
// the figure names only the problems where the target is not met or open, and counts the
// others.
Judged eachRow(const std::vector<Row>& rows, const Pick& pick, const std::function<Bounded(const Row&)>& figure,
               double limit, bool atLeast, const char* unit, bool exceptionsOnly = false) {
  Judged j;
  long picked = 0, met = 0, notRun = 0;
  for (const auto& r : rows) {
    if (!pick(*r.problem)) continue;
    ++picked;
    if (!r.run) {
      if (!exceptionsOnly) add(j, r.problem->name + " not run", "undecided");
      j.verdict = worse(j.verdict, "undecided");
      ++notRun;
      continue;
    }
    const Bounded f = figure(r);
    const std::string verdict = judged(f, limit, atLeast);
    if (verdict == "met") ++met;
    if (!exceptionsOnly || verdict != "met") add(j, r.problem->name + " " + (f.valid ? shown(f) + unit : "-"), verdict);
  }
  if (picked == 0) add(j, "no such problem", "undecided");
  if (exceptionsOnly)
    add(j, "met on " + std::to_string(met) + " of " + std::to_string(picked) + ", " + std::to_string(notRun) + " not run",
        "met");
  return j;
}

Bounded speedup(const Row& r) { return quotient(r.ref.time(), r.mine.time()); }
Bounded vorlaxTime(const Row& r) { return r.mine.time(); }

// Each picked problem's vorlax at least `times` faster than the reference.
std::function<Judged(const std::vector<Row>&)> faster(Pick pick, double times) {
  return [=](const std::vector<Row>& rows) { return eachRow(rows, pick, speedup, times, true, "x"); };
}

// Each picked problem's vorlax within `seconds`.
std::function<Judged(const std::vector<Row>&)> within(Pick pick, double seconds) {
  return [=](const std::vector<Row>& rows) { return eachRow(rows, pick, vorlaxTime, seconds, false, " s"); };
}

// Each picked problem's peak of vorlax no higher than the reference's (1 MB allowed for the
// noise of the measure): the difference, vorlax's less the reference's, in MB.
std::function<Judged(const std::vector<Row>&)> peakNoHigher(Pick pick) {
  auto excess = [](const Row& r) {
    const Bounded mine = r.mine.peakMb(), ref = r.ref.peakMb();
    if (!mine.valid || !ref.valid || (mine.dir != 0 && ref.dir != 0)) return Bounded{};
    return Bounded{mine.value - ref.value, mine.dir != 0 ? 1 : -ref.dir, true};
  };
  return [=](const std::vector<Row>& rows) { return eachRow(rows, pick, excess, 1.0, false, " MB"); };
}

// On each picked problem where both answered, the same answer, and the problem's.
std::function<Judged(const std::vector<Row>&)> sameAnswers(Pick pick) {
  return [=](const std::vector<Row>& rows) {
    Judged j;
    long both = 0;
    for (const auto& r : rows) {
      if (!pick(*r.problem) || !r.run) continue;
      const std::string a = agreement(r);
      if (a == "same") ++both;
      if (a == "WRONG" || a == "ref wrong" || a == "differ") add(j, r.problem->name + " " + a, "not met");
    }
    add(j, "the same on " + std::to_string(both) + " where both answered", "met");
    return j;
  };
}

// vorlax's time on each kind of picked problems at its largest bound within 1.5 times its
// time at its smallest, and 0.1 s.
std::function<Judged(const std::vector<Row>&)> flat(Pick pick) {
  return [=](const std::vector<Row>& rows) {
    std::map<std::string, std::pair<const Row*, const Row*>> ends;  // kind: smallest, largest bound
    for (const auto& r : rows) {
      if (!pick(*r.problem) || !r.run) continue;
      auto& [lo, hi] = ends[kindOf(r.problem->name)];
      if (!lo || r.problem->size < lo->problem->size) lo = &r;
      if (!hi || r.problem->size > hi->problem->size) hi = &r;
    }
    Judged j;
    for (const auto& [kind, e] : ends) {
      const Bounded lo = e.first->mine.time(), hi = e.second->mine.time();
      Bounded excess = lo.valid && hi.valid && lo.dir == 0 ? Bounded{hi.value - (1.5 * lo.value + 0.1), hi.dir, true}
                                                            : Bounded{};
      add(j, e.first->problem->name + " " + shown(lo) + " s -> " + e.second->problem->name + " " + shown(hi) + " s",
          e.first == e.second ? "undecided" : judged(excess, 0, false));
    }
    if (j.figure.empty()) add(j, "no such problem run", "undecided");
    return j;
  };
}

Pick named(const char* family, std::set<std::string> names) {
  return [=](const Problem& p) { return p.family == family && names.count(p.name) > 0; };
}

// The problems of the family of one of the kinds with a shortest plan of lo to hi calls
// (0, 0: none within the bound).
Pick kinds(const char* family, std::set<std::string> ks, long lo, long hi) {
  return [=](const Problem& p) {
    return p.family == family && ks.count(kindOf(p.name)) > 0 && p.shortest >= lo && p.shortest <= hi;
  };
}

struct Target {
  const char* issue;
  const char* text;
  std::function<Judged(const std::vector<Row>&)> judge;
};

std::vector<Target> targets() {
  const Pick impossible2030 = [](const Problem& p) {
    return p.family == "long" && p.shortest == 0 && p.size >= 20 && p.size <= 30;
  };
  const Pick impossibleLong = [](const Problem& p) { return p.family == "long" && p.shortest == 0; };
  const Pick any = [](const Problem&) { return true; };
  const Pick arithmetic = [](const Problem& p) { return p.family == "arithmetic"; };
  const Pick plans60 = [](const Problem& p) { return p.shortest >= 60; };
  return {
      {"41", "impossible goals at bounds 20 to 30: at least 100x faster", faster(impossible2030, 100)},
      {"41", "impossible goals: time not growing with the bound (largest <= 1.5 x smallest + 0.1 s)",
       flat(impossibleLong)},
      {"41", "logistics, 3 trucks and 4 packages: at least 10x faster", faster(named("long", {"logistics3t4p"}), 10)},
      {"41", "a row of 6 reversed: at least 10x faster", faster(named("long", {"row6"}), 10)},
      {"41", "a row of 6 reversed: within 10 s", within(named("long", {"row6"}), 10)},
      {"41", "chains of 50 and 80 calls: at least 10x faster", faster(named("long", {"chain50", "chain80"}), 10)},
      {"41", "Hanoi with 5 discs (=): at least 10x faster", faster(kinds("long", {"hanoi"}, 31, 31), 10)},
      {"41", "the grounded elevator at 15 to 20 calls: at least 10x faster", faster(kinds("long", {"elevatorx"}, 15, 20), 10)},
      {"41", "peak memory of a plan of 60 calls or more no higher", peakNoHigher(plans60)},
      {"40", "the garage and the kitchen at 15 to 20 calls: at least 20x faster",
       faster(kinds("arithmetic", {"garage", "kitchen"}, 15, 20), 20)},
      {"40", "Hanoi with 5 discs and its range: within 5 s", within(kinds("arithmetic", {"hanoi", "hanoirange"}, 31, 31), 5)},
      {"40", "parcels at 18 calls: at least 8x faster", faster(kinds("arithmetic", {"parcels"}, 18, 18), 8)},
      {"40", "parcels at 22 calls: within 20 s", within(kinds("arithmetic", {"parcels"}, 22, 22), 20)},
      {"40", "an impossible arithmetic goal at bound 20: at least 3x faster",
       faster([](const Problem& p) { return p.family == "arithmetic" && p.shortest == 0 && p.size == 20; }, 3)},
      {"40", "peak memory no higher", peakNoHigher(arithmetic)},
      {"40+41", "no problem slower than at 5c1413b",
       [=](const std::vector<Row>& rows) { return eachRow(rows, any, speedup, 1, true, "x", true); }},
      {"40+41", "every answer the same as at 5c1413b where both finish", sameAnswers(any)},
  };
}

void printTargets(const std::vector<Row>& rows) {
  std::printf("\nthe targets of issues 40 and 41 (against the solver at 5c1413b; ratios ref/vorlax, times vorlax's; "
              "peaks: vorlax's less the reference's, at most 1 MB):\n");
  for (const auto& t : targets()) {
    const Judged j = t.judge(rows);
    std::printf("  [%s] %s: %s\n        %s\n", t.issue, t.text, j.verdict.c_str(), j.figure.c_str());
  }
}

// ---------------------------------------------------------------- the run

void printMode(const Mode& m, const std::string& refSolver, const std::string& why) {
  if (m.heavy)
    std::printf("mode: heavy (VORLAX_BENCH_HEAVY=1): every problem; vorlax and the reference each the median of "
                "%d runs (one where the first was capped), capped at %.0f s\n",
                m.vorlaxRuns, m.refCap);
  else
    std::printf("mode: default (VORLAX_BENCH_HEAVY=1 for the issues' figures): vorlax the median of %d runs capped at "
                "%.0f s (one where the first took over %.0f s), the reference once capped at %.0f s, the largest "
                "problem of each kind left out, each family starting no problem after %.0f s\n",
                m.vorlaxRuns, m.vorlaxCap, m.repeatWithin, m.refCap, m.familyBudget);
  if (refSolver.empty())
    std::printf("reference: none, %s; the problems run with vorlax alone\n", why.c_str());
  else
    std::printf("reference: %s\n", refSolver.c_str());
  std::fflush(stdout);
}

// Which problems run: those the filter finds, in the default mode without the largest of
// each kind; the others are marked with why.
std::vector<Row> chooseRows(const std::vector<Problem>& all, const std::string& filter, const Mode& m) {
  const std::regex wanted(filter.empty() ? ".*" : filter);
  std::vector<Row> rows;
  for (const auto& p : all) {
    if (!std::regex_search(p.family + "/" + p.name, wanted)) continue;
    Row r;
    r.problem = &p;
    if (!m.largest && largestOfKind(all, p)) r.skipped = "the largest of its kind (heavy run only)";
    rows.push_back(r);
  }
  return rows;
}

// The order in which the rows run: family by family, and within a family round by round,
// the first problem of each kind, then the second of each ..., so that a family whose budget
// runs out leaves out the larger problems of its kinds rather than its last kinds.
std::vector<Row*> runOrder(std::vector<Row>& rows) {
  std::vector<std::pair<size_t, Row*>> ranked;  // the row's place among its kind's
  std::map<std::string, size_t> seen;
  for (auto& r : rows) ranked.emplace_back(seen[r.problem->family + "/" + kindOf(r.problem->name)]++, &r);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.second->problem->family != b.second->problem->family)
      return a.second->problem->family < b.second->problem->family;
    return a.first < b.first;
  });
  std::vector<Row*> order;
  for (const auto& [rank, row] : ranked) order.push_back(row);
  return order;
}

// Runs the rows that are to run, each family within its budget; false where one could not
// be set up.
bool runRows(std::vector<Row>& rows, const fs::path& work, const std::string& refSolver, const Mode& m) {
  std::map<std::string, Clock::time_point> began;
  bool ok = true;
  for (Row* row : runOrder(rows)) {
    Row& r = *row;
    if (!r.skipped.empty()) continue;
    const auto start = began.emplace(r.problem->family, Clock::now()).first->second;
    if (m.familyBudget > 0 && std::chrono::duration<double>(Clock::now() - start).count() > m.familyBudget) {
      r.skipped = "the family's time budget was spent";
      continue;
    }
    std::printf("%s/%s ...", r.problem->family.c_str(), r.problem->name.c_str());
    std::fflush(stdout);
    runProblem(r, work / (r.problem->family + "_" + r.problem->name), refSolver, m);
    ok = ok && r.run;
    std::printf(" vorlax %s s, reference %s s\n", shown(r.mine.time()).c_str(), shown(r.ref.time()).c_str());
  }
  return ok;
}

// The --benchmark_filter=REGEX among the arguments ("" if none); false where it is not a
// regular expression.
bool filterOf(int argc, char** argv, std::string& filter) {
  const std::string flag = "--benchmark_filter=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(flag, 0) == 0) filter = std::string(argv[i]).substr(flag.size());
  try {
    std::regex check(filter);
  } catch (const std::regex_error&) {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = vorlax_bench::launcherMain(argc, argv)) return *status;
  std::string filter, error, why;
  if (!filterOf(argc, argv, filter)) {
    std::fprintf(stderr, "e2e_family_bench: --benchmark_filter: not a regular expression: %s\n", filter.c_str());
    return 1;
  }
  std::vector<Problem> all;
  if (!makeProblems(all, error)) {
    std::fprintf(stderr, "e2e_family_bench: %s\n", error.c_str());
    return 1;
  }
  const Mode m = mode();
  const std::string refSolver = referenceSolver(why);
  printMode(m, refSolver, why);
  const std::string loadBefore = vorlax_bench::loadAverage();
  char pattern[] = "/tmp/vorlax_family_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    std::fprintf(stderr, "e2e_family_bench: cannot make a temporary directory\n");
    return 1;
  }
  std::vector<Row> rows = chooseRows(all, filter, m);
  const bool setUp = runRows(rows, pattern, refSolver, m);
  std::printf("\nload average (1 min): %s before the runs, %s after them\n", loadBefore.c_str(),
              vorlax_bench::loadAverage().c_str());
  printTable(rows);
  printGrowth(rows);
  printTargets(rows);
  std::error_code ec;
  fs::remove_all(pattern, ec);
  const bool wrong = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.mine.wrong; });
  if (wrong) std::printf("\nFAILED: vorlax with the bundled solver gave a wrong answer (see above)\n");
  return wrong || !setUp ? 1 : 0;
}
