// vorlax started through the benchmark program run again as its launcher, timed, measured
// and capped (see e2e_launch.hpp).
#include "e2e_launch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e_child.hpp"

namespace vorlax_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// vorlax is started through the benchmark program run again as its launcher ("--launch
// REPORT PROGRAM ARGS..."): the rusage that wait4 gives of a child holds the peak resident
// set that its parent had when the child was started, and the benchmark's own peak, with
// Z3's contexts in it, would hide vorlax's. The launcher is a fresh copy of the program that
// has done nothing yet. It writes "R" when it is up, waits for "g" on its input, then forks
// and execs PROGRAM (which inherits the input, the output, the directory and the
// environment, and is killed if the launcher dies), passes a SIGTERM on to it, and writes
// to REPORT the ru_maxrss of PROGRAM from wait4 (in KB; with the children PROGRAM waited
// for) and whether that is the whole peak (1) or a bound (0). The launcher is a subreaper:
// a solver that PROGRAM left unreaped (a signal ends vorlax and kills its solver without
// waiting) comes to it, and its peak counts too; one still alive kReapGrace after PROGRAM
// ended leaves a bound. It ends as PROGRAM did. Where the benchmark itself dies, the
// launcher gets a SIGTERM and passes it on, so that no run outlives the benchmark.
const char* const kLaunch = "--launch";
constexpr std::chrono::seconds kReapGrace{5};
volatile sig_atomic_t gLaunched = 0;

void passTerm(int) {
  if (gLaunched > 0) kill(gLaunched, SIGTERM);
}

// Reaps the descendants that PROGRAM left behind, raising maxrssKb to their peaks; false
// if one is still alive after kReapGrace.
bool reapOrphans(long& maxrssKb) {
  const auto until = Clock::now() + kReapGrace;
  for (;;) {
    int ws = 0;
    rusage ru{};
    const pid_t w = wait4(-1, &ws, WNOHANG, &ru);
    if (w > 0) {
      maxrssKb = std::max(maxrssKb, static_cast<long>(ru.ru_maxrss));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return true;  // no child left
    if (Clock::now() >= until) return false;
    usleep(10000);
  }
}

int launch(const char* report, char** argv) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);  // a SIGTERM before the fork waits for the child's pid
  struct sigaction sa {};
  sa.sa_handler = passTerm;
  sigaction(SIGTERM, &sa, nullptr);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // a benchmark that dies ends the run it started
  char go = 0;
  if (write(1, "R", 1) != 1 || read(0, &go, 1) != 1 || go != 'g') return 111;
  const pid_t self = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self) _exit(111);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execv(argv[0], argv);
    _exit(127);
  }
  if (pid < 0) return 111;
  gLaunched = pid;
  close(0);
  close(1);  // the end of the output is PROGRAM's
  sigprocmask(SIG_SETMASK, &old, nullptr);
  int ws = 0;
  rusage ru{};
  pid_t w;
  while ((w = wait4(pid, &ws, 0, &ru)) < 0 && errno == EINTR) {
  }
  long maxrssKb = ru.ru_maxrss;
  const bool whole = reapOrphans(maxrssKb);
  if (w == pid)
    if (FILE* f = std::fopen(report, "w")) {
      std::fprintf(f, "%ld %d\n", maxrssKb, whole ? 1 : 0);
      std::fclose(f);
    }
  if (WIFSIGNALED(ws)) {
    signal(WTERMSIG(ws), SIG_DFL);
    raise(WTERMSIG(ws));
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 111;
}

std::string& launcherPath() {
  static std::string p;
  return p;
}

// Reads vorlax's output until it closes; past the deadline the launcher gets a SIGTERM
// (passed on to vorlax), and a SIGKILL 2 s later if the output is still open.
void readUntilEnd(Child& c, double seconds, VorlaxRun& run) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (bool termed = false;;) {
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    pollfd p{c.out, POLLIN, 0};
    int ready = left > 0 ? poll(&p, 1, static_cast<int>(1000 * left) + 1) : 0;
    if (ready > 0) {
      char buf[4096];
      ssize_t n = read(c.out, buf, sizeof buf);
      if (n <= 0) break;
      run.out.append(buf, static_cast<size_t>(n));
    } else if (ready == 0 && !termed) {
      run.capped = termed = true;
      kill(c.pid, SIGTERM);
      deadline = Clock::now() + std::chrono::seconds(2);
    } else if (ready == 0) {
      kill(c.pid, SIGKILL);
      break;
    }
  }
}

}  // namespace

std::optional<int> launcherMain(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == kLaunch) return launch(argv[2], argv + 3);
  std::error_code ec;
  launcherPath() = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) launcherPath() = argv[0];
  return std::nullopt;
}

VorlaxRun runVorlax(const fs::path& dir, double seconds, const std::string& solver) {
  VorlaxRun run;
  const fs::path report = dir / "maxrss";
  std::error_code ec;
  fs::remove(report, ec);
  Child c = start(launcherPath().c_str(), {kLaunch, report.string(), VORLAX_BIN, "d.dom", "d.ser"}, dir.string(),
                  solver);
  if (c.pid < 0) {
    finish(c);
    return run;
  }
  pollfd up{c.out, POLLIN, 0};
  char ready = 0;
  if (poll(&up, 1, 30000) <= 0 || read(c.out, &ready, 1) != 1 || ready != 'R') {
    kill(c.pid, SIGKILL);
    finish(c);
    return run;
  }
  const auto t0 = Clock::now();
  sendAll(c.in, "g");
  close(c.in);
  c.in = -1;
  readUntilEnd(c, seconds, run);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();  // vorlax's output closed: it ended
  run.status = finish(c);
  std::ifstream in(report);
  if (long kb; in >> kb) run.maxrssKb = kb;
  if (int whole; in >> whole) run.peakBound = whole == 0;
  return run;
}

long callsOf(const std::string& out) {
  if (out == "Unsatisfiable\n") return 0;
  if (out.size() < 3 || out.compare(out.size() - 3, 3, ")\n\n") != 0) return -1;
  return static_cast<long>(std::count(out.begin(), out.end(), '\n')) - 1;
}

std::vector<Run> sortedRuns(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.capped < b.capped;
  });
  return runs;
}

Run median(const std::vector<Run>& runs) {
  std::vector<Run> s = sortedRuns(runs);
  const size_t mid = s.size() / 2;
  Run m = s[mid];
  for (size_t k = 0; k <= mid; ++k) m.capped = m.capped || s[k].capped;
  return m;
}

bool heavy() {
  const char* h = std::getenv("VORLAX_BENCH_HEAVY");
  return h && std::string(h) == "1";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  return in >> first ? first : std::string("?");
}

}  // namespace vorlax_bench
