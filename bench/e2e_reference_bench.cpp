// Whole searches side by side with Z3 answering the same questions itself.
//
// The domains are the files of bench/domains (NAME.dom and NAME.ser, listed in its
// MANIFEST with the length of the shortest plan, 0 for none within the bound); the Z3
// references ask their questions from a model of each domain written below in SMT-LIB.
// For each domain the contenders answer the checks of one search:
//   vorlax        the built vorlax end to end, with YICES_EXE pointing at vorlax-solver
//                 (total only, and its peak resident set; it is started through a fresh
//                 copy of this program, see launch, so that the figure holds nothing of
//                 this process's own peak); on a deep domain (see models: account10,
//                 task20, jugs, swaps, ferry, kitchen, decant) three times, its figure the
//                 median of them;
//   solver        vorlax-solver driven over pipes with what vorlax sends (its domain and
//                 goal dumps, then per attempt: step, push, goal, check, pop), timed per
//                 attempt;
//   z3_inc_*      the same questions written here as SMT-LIB 2 (the steps and frames in the
//                 form vorlax gives them) and given to the Z3 library in one context
//                 (Z3_eval_smtlib2_string keeps its state from one call to the next, as the
//                 z3 command line does): the steps asserted at the base, the goal of each
//                 attempt between push and pop;
//   z3_assume_*   the same in one context without push and pop: the goal of each attempt
//                 implied by a literal of its own that the check assumes (check-sat-assuming)
//                 and that is asserted false afterwards;
//   z3_scratch_*  a new context for every attempt, which asserts the steps up to that
//                 attempt and its goal and checks once;
//   z3_cli_*      the questions of z3_assume_* given over pipes to the z3 command-line
//                 program, when one is installed: like vorlax-solver it pays for starting a
//                 process and loading Z3, which the references inside this process do not.
//   seeds         the best reference of the domain run again with Z3's random seeds 1 to 4
//                 (where it took at most 30 s): the seed decides among equal choices in
//                 Z3's search, and the spread shows how far one figure is a lucky draw.
// The references run with Z3's default options (arithmetic solver 6, relevancy 2), with
// the simplex arithmetic solver (arith2: smt.arith.solver=2), and without relevancy
// filtering (rel0: smt.relevancy=0).
// Each contender, vorlax included, is capped at the domain's cap (Z3's timeout on the
// remaining time); a capped run counts as "at least" its time and is not a best reference
// unless all are. A reference where Z3 gives up before the cap ("unknown", as it may on
// nonlinear arithmetic) has no valid figure and is never the best.
// After the runs a table gives per domain each contender's total and slowest attempt and
// the ratios vorlax / best reference, solver / best reference and vorlax / best from
// scratch, then the totals of the best reference with seeds 0 to 4.
// The figures that decide come last, per domain: vorlax's time; the median of its best
// reference over the seeds (seed 0 alone, marked, where they were not run) and vorlax /
// median; the domain's ceiling (1.25 x median; median + 0.05 s where the median is under
// 0.3 s) and whether vorlax is within it; the best z3 program over pipes (of the z3_cli_*
// runs that answered every attempt within the cap, the one of least total), vorlax / it and
// whether vorlax is no slower; the longest number of vorlax's script; and peak_rss_MB, the
// larger of the peak resident sets of vorlax and of its solver, not their sum (ru_maxrss
// of vorlax from wait4, which takes in the children vorlax waited for, and of a solver it
// left behind, see launch), in MB of 1024 KB, the largest of its runs. Then the least,
// median and most of vorlax's runs on each deep domain. Then, over the light domains
// (neither heavy nor deep): the geometric mean of vorlax / median against its target 2.0,
// the geometric mean of vorlax / best z3 over pipes against its target 1.0, and on how
// many vorlax is no slower than the best z3 program over pipes (the target: all); the same
// over the deep domains of a single object (account10, task20, jugs, swaps, ferry), with
// the targets 0.5 for the mean of vorlax / best z3 over pipes and again all (no such ratio
// above 1.0); the same over the deep domains of several objects (kitchen, decant), without
// targets. Then account10 and task20 against their targets: the median of vorlax's runs at
// most 0.5 x median (account10), each run at most 0.5 x median (task20), and vorlax's peak
// within 10% of 226 and 345 MB. A ratio from a capped run is a bound ("<=" or ">="), and
// so is a peak whose solver outlived the launcher. Then the chain family (see kChains),
// made at run time: vorlax and the z3 program over pipes on chains of 15, 20, 25 and 30
// calls, the growth of each per five steps, and the targets of chain25 and chain30. Last,
// the README's tank alone and with 7000 unused structures (see BM_Large): what vorlax
// gave, its time and its peak.
// The table comes after the load average of the machine before and after the runs.
//
// The default run is kept to a few minutes: each contender stops at 12 s per domain (the
// z3 program on chain25 at 60 s). With VORLAX_BENCH_HEAVY=1 the cap is 300 s everywhere
// and the domains marked heavy in the MANIFEST (account12, twelve calls) run too.
//
// The parts are files of their own in bench/reference/ (see reference.hpp): the domains
// of the MANIFEST and their Z3 models, the Z3 references, vorlax and its solver, the chain
// family, the large domain, and the tables; launching and measuring vorlax is
// e2e_launch.cpp's, shared with the other whole-run programs.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "reference.hpp"

int main(int argc, char** argv) {
  using namespace vorlax_reference;
  if (auto status = vorlax_bench::launcherMain(argc, argv)) return *status;
  const std::string loadBefore = loadAverage();
  configs() = {
      {"z3_inc_default", {Config::Incremental, false, "6", "2"}},
      {"z3_inc_arith2", {Config::Incremental, false, "2", "2"}},
      {"z3_assume_arith2", {Config::Incremental, true, "2", "2"}},
      {"z3_assume_arith2_rel0", {Config::Incremental, true, "2", "0"}},
      {"z3_scratch_default", {Config::Scratch, false, "6", "2"}},
      {"z3_scratch_arith2", {Config::Scratch, false, "2", "2"}},
      {"z3_cli_arith2", {Config::Program, true, "2", "2"}},
      {"z3_cli_arith2_rel0", {Config::Program, true, "2", "0"}},
      {"z3_cli_default", {Config::Program, true, "6", "2"}},
  };
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  domains() = loadDomains(VORLAX_BENCH_DOMAINS, error);
  if (!error.empty()) {
    std::fprintf(stderr, "e2e_reference_bench: %s\n", error.c_str());
    return 1;
  }
  for (const auto& d : domains()) {
    const Domain* p = &d;
    auto reg = [&](benchmark::internal::Benchmark* b) {
      b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    reg(benchmark::RegisterBenchmark(("vorlax/" + d.name).c_str(), BM_Vorlax, p));
    reg(benchmark::RegisterBenchmark(("solver/" + d.name).c_str(), BM_Solver, p));
    for (const auto& [name, c] : configs())
      reg(benchmark::RegisterBenchmark((name + "/" + d.name).c_str(), BM_Z3, p, name));
    reg(benchmark::RegisterBenchmark(("seeds/" + d.name).c_str(), BM_Seeds, p));
  }
  registerChains();
  benchmark::RegisterBenchmark("vorlax/tank_large", BM_Large)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary(loadBefore);
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("vorlax_reference_bench_" + std::to_string(getpid())), ec);
  return 0;
}
