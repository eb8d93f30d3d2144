// vorlax run whole by the whole-run benchmarks, each run timed and its peak resident set
// measured, under a cap: the program started through a fresh copy of the benchmark (see
// launch in e2e_launch.cpp), its solver named by YICES_EXE.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlax_bench {

// Where the benchmark program is its own launcher ("--launch REPORT PROGRAM ARGS..."), runs
// as one and gives its exit status; otherwise notes the program's path for runVorlax and
// gives nothing. The first thing main does.
std::optional<int> launcherMain(int argc, char** argv);

struct VorlaxRun {
  std::string out;         // what vorlax printed
  int status = -1;         // its exit status; -1 if it did not exit
  bool capped = false;     // still going at the cap, and ended
  double seconds = 0;      // from the launcher's go to the end of vorlax
  long maxrssKb = -1;      // ru_maxrss of vorlax and its solver (see launch); -1 if unknown
  bool peakBound = false;  // the solver outlived the launcher's grace: maxrssKb is a bound
};

// Runs vorlax on d.dom and d.ser in dir through the launcher, with YICES_EXE set to
// solver. A run still going after seconds is ended (SIGTERM, which ends its solver too;
// SIGKILL if it lingers) and capped is set.
VorlaxRun runVorlax(const std::filesystem::path& dir, double seconds, const std::string& solver);

// The calls of the plan that vorlax printed (out): its lines up to the empty one that
// ends it; 0 for "Unsatisfiable"; -1 for anything else.
long callsOf(const std::string& out);

// A run's time, and whether it was stopped at the cap (its time a bound).
struct Run {
  double seconds = 0;
  bool capped = false;
};

// The runs in order of time (a capped one last among equals).
std::vector<Run> sortedRuns(std::vector<Run> runs);

// The median of the runs (not empty), capped (a bound) where a capped run sorts at or
// below the middle, so that the true median is at least its time.
Run median(const std::vector<Run>& runs);

// Whether the long run is asked for (VORLAX_BENCH_HEAVY=1).
bool heavy();

// The file's bytes; "" where it cannot be read.
std::string slurp(const std::filesystem::path& p);

// The load average of the last minute ("?" where the system does not tell it): the
// machine is shared, and the figures are read beside it.
std::string loadAverage();

}  // namespace vorlax_bench
