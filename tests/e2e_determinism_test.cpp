// Every domain that bench/domains/MANIFEST lists (heavy ones aside), run as a user runs
// it, from copies in a temporary directory:
// - the script vorlax prints has the manifest's number of calls, each call with one value
//   for each parameter of its procedure, and the solver, given
//   what vorlax itself sent it up to the last check plus one assertion per call of the
//   script, still finds the goal reachable: the script is a plan;
// - the same files print the same bytes on one core, on two, on all of them, and on all
//   of them beside a busy loop per core.
// Every run has a time limit: a hang is a failure with its domain named, never a hung test.
// Each setting runs once, all cores VORLAX_DETERMINISM_REPEAT times (by default 2, and 1
// in a sanitizer build).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plan_support.hpp"

namespace {

using namespace vorlax::testing_support;

#ifdef VORLAX_SANITIZED
constexpr int kDefaultRepeat = 1;
// Under the sanitizers a search runs several times slower: the domains whose plans take
// ten calls or more (seconds each in an optimised build) are left to the other builds.
constexpr size_t kMostCalls = 9;
#else
constexpr int kDefaultRepeat = 2;
constexpr size_t kMostCalls = 1000;
#endif
// A test ends within its budget, so that what hangs (a run beyond kRunLimit) is named here
// rather than the whole test being ended by CTest's time limit (330 s).
constexpr std::chrono::seconds kTestBudget{300};

// One spinning process per CPU, each on its own, for as long as the guard lives; they
// die with the test, too.
class BusyLoops {
 public:
  explicit BusyLoops(const std::vector<int>& cpus) {
    const pid_t parent = ::getpid();
    for (int cpu : cpus) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        ::sched_setaffinity(0, sizeof set, &set);
        ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_)
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// ---------------------------------------------------------------------------------------
// The domains

struct Domain {
  std::string name;
  size_t calls = 0;  // of the shortest plan; 0: none within the bound
};

// The domains of a manifest, without the heavy ones; a line that is not
// `name calls [heavy]` (after its comment is cut) is an error.
std::vector<Domain> readManifest(const fs::path& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path.string();
    return {};
  }
  std::vector<Domain> domains;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string name, calls, flag, extra;
    if (!(words >> name)) continue;
    bool ok = static_cast<bool>(words >> calls) && calls.size() <= 6 &&
              calls.find_first_not_of("0123456789") == std::string::npos;
    if (words >> flag && (flag != "heavy" || words >> extra)) ok = false;
    if (!ok) {
      error = path.string() + ":" + std::to_string(number) + ": not `name calls [heavy]`: " + line;
      return {};
    }
    if (flag != "heavy") domains.push_back({name, std::stoul(calls)});
  }
  if (domains.empty()) error = path.string() + " names no domain to run";
  return domains;
}

// ---------------------------------------------------------------------------------------
// The runs

const std::string kSolver = VORLAX_SOLVER_BIN;

class BenchmarkDomains : public RecordedRuns {
 protected:
  void SetUp() override {
    RecordedRuns::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    domains = readManifest(fs::path(VORLAX_BENCH_DOMAINS) / "MANIFEST", error);
    ASSERT_EQ(error, "");
    std::erase_if(domains, [](const Domain& d) { return d.calls > kMostCalls; });
  }
  // A fresh directory for one run with copies of the domain's two files, which keep
  // their names (the dumps are written next to them).
  fs::path prepare(const std::string& name, const std::string& run) {
    fs::path dir = root / name / run;
    fs::create_directories(dir);
    for (const char* ext : {".dom", ".ser"}) fs::copy_file(fs::path(VORLAX_BENCH_DOMAINS) / (name + ext), dir / (name + ext));
    return dir;
  }
  // A run of vorlax, for at most kRunLimit and at most until the deadline.
  Outcome vorlax(const fs::path& dir, const std::string& name, const std::string& solver, std::vector<int> cpus = {},
                 std::optional<Clock::time_point> deadline = {}) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.value_or(started + kTestBudget) - Clock::now());
    return run({{VORLAX_BIN, name + ".dom", name + ".ser"}, dir, "/dev/null", {"YICES_EXE=" + solver}, std::move(cpus),
                std::min<std::chrono::milliseconds>(kRunLimit, left)});
  }

  // Runs the domain with the recording solver; "" when its script is a shortest plan,
  // otherwise what is wrong.
  std::string checkPlan(const Domain& d) {
    fs::path dir = prepare(d.name, "recorded");
    Outcome r = vorlax(dir, d.name, recorder.string());
    if (!r.clean()) return "vorlax: " + r.fault() + "\nstandard output:\n" + r.out;
    if (d.calls == 0) return r.out == "Unsatisfiable\n" ? "" : "printed, where no plan exists:\n" + r.out;
    std::vector<Call> script;
    if (!readScript(r.out, script)) return "printed no script:\n" + r.out;
    if (script.size() != d.calls)
      return "printed " + std::to_string(script.size()) + " calls, where the shortest plan has " +
             std::to_string(d.calls) + ":\n" + r.out;
    Transcript t;
    std::string error;
    if (!readTranscript(slurp(dir / "transcript.txt"), t, error)) return error;
    if (t.checks != d.calls)
      return "the plan came from attempt " + std::to_string(t.checks) + ", not " + std::to_string(d.calls);
    if (std::string fault = wholeCallsFault(t, script); !fault.empty()) return fault + ":\n" + r.out;
    std::string verdict = pinnedVerdict(t, script, dir);
    if (verdict != "sat") return "the script is no plan (the pinned check gives " + verdict + "):\n" + r.out;
    return vorlaxCheckFault(dir, d.name + ".dom", d.name + ".ser", r.out);
  }

  Clock::time_point started = Clock::now();
  std::vector<Domain> domains;
};

TEST_F(BenchmarkDomains, PrintShortestValidPlans) {
  std::vector<std::string> faults(domains.size());
  inParallel(domains.size(), workers(allowedCpus()), [&](size_t i, size_t) { faults[i] = checkPlan(domains[i]); });
  for (size_t i = 0; i < domains.size(); ++i)
    if (!faults[i].empty()) ADD_FAILURE() << domains[i].name << ": " << faults[i];
}

// The pinned check tells plans from scripts that are not: on a small tank, the script
// vorlax prints and another plan pass, each kind of altered pin (procedure, Int, Bool,
// Double, object, order) fails, and scripts that do not fit the transcript make no check.
TEST_F(BenchmarkDomains, PinnedCheckRejectsAlteredScripts) {
  fs::path dir = root / "tank";
  fs::create_directories(dir);
  std::ofstream(dir / "tank.dom") << "type Tank {\n  level : Int\n  open : Bool\n  heat : Double\n}\n\n"
                                     "set_valve (t : Tank, o : Bool)\n  ensure\n    set: t.open = o\n\n"
                                     "fill (t : Tank, litres : Int)\n  require\n    flowing: t.open\n    some: litres > 0\n"
                                     "  ensure\n    poured: t.level = old(t.level) + litres\n\n"
                                     "warm (t : Tank, by : Double)\n  require\n    up: by + by > by\n"
                                     "  ensure\n    warmer: t.heat = old(t.heat) + by\n\n"
                                     "wait ()\n  ensure\n    nothing: True\n";
  std::ofstream(dir / "tank.ser") << "tank : Tank\ntank /= null\ntank.level = 4\nnot tank.open\n@ 3\n"
                                     "-> tank.level = 10 and tank.heat > old(tank.heat)\n";
  Outcome r = run({{VORLAX_BIN, "tank.dom", "tank.ser"}, dir, "/dev/null", {"YICES_EXE=" + recorder.string()}, {}});
  ASSERT_TRUE(r.clean()) << r.fault();
  std::vector<Call> printed;
  ASSERT_TRUE(readScript(r.out, printed)) << r.out;
  Transcript t;
  std::string error;
  ASSERT_TRUE(readTranscript(slurp(dir / "transcript.txt"), t, error)) << error;
  ASSERT_EQ(t.checks, 3u);

  const std::string open = "set_valve (tank,true)\n", fill = "fill (tank,6)\n", warm = "warm (tank,1/4)\n";
  const struct {
    std::string script, verdict;
  } cases[] = {
      {showScript(printed), "sat"},
      {open + fill + warm, "sat"},
      {open + "fill (tank,5)\n" + warm, "unsat"},
      {"set_valve (tank,false)\n" + fill + warm, "unsat"},
      {open + fill + "warm (tank,-1/4)\n", "unsat"},
      {"set_valve (null_Tank,true)\n" + fill + warm, "unsat"},
      {fill + open + warm, "unsat"},
      {"wait ()\n" + fill + warm, "unsat"},
      {open + fill, "no check: the script has 2 calls, the transcript 3 steps"},
      {open + fill + "cool (tank,1)\n", "no check: no procedure cool in the transcript"},
      {open + fill + "warm (tank)\n", "no check: warm takes 2 arguments"},
  };
  for (const auto& c : cases) {
    std::vector<Call> script;
    ASSERT_TRUE(readScript(c.script + "\n", script)) << c.script;
    EXPECT_EQ(pinnedVerdict(t, script, dir), c.verdict) << c.script;
  }
}

struct Setting {
  const char* name;
  size_t cores;  // 0: all
  bool busy;     // beside a busy loop per core
  bool repeated;  // run repeat() times, the others once
};
const Setting kSettings[] = {
    {"one core", 1, false, false},
    {"two cores", 2, false, false},
    {"all cores", 0, false, true},
    {"all cores, busy", 0, true, false},
};

int repeat() {
  const char* text = std::getenv("VORLAX_DETERMINISM_REPEAT");
  if (text == nullptr || *text == '\0') return kDefaultRepeat;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= 100 ? static_cast<int>(n) : -1;
}

// Each domain in each setting; the runs without a busy loop first (the one or two cores of
// a run apart from those of the runs beside it), then the busy ones.
TEST_F(BenchmarkDomains, PrintTheSameOutputOnAnyCoresAtAnyLoad) {
  const int times = repeat();
  ASSERT_GT(times, 0) << "VORLAX_DETERMINISM_REPEAT must be a number from 1 to 100";
  const std::vector<int> cpus = allowedCpus();
  struct Job {
    size_t domain;
    const Setting* setting;
    int round;
    Outcome outcome;
  };
  std::vector<Job> calm, busy;
  for (const Setting& s : kSettings)
    for (int round = 1; round <= (s.repeated ? times : 1); ++round)
      for (size_t d = 0; d < domains.size(); ++d) (s.busy ? busy : calm).push_back({d, &s, round, {}});
  // The longest runs first: the longer plans, and of one plan the fewer cores.
  auto longerFirst = [&](const Job& a, const Job& b) {
    auto cores = [&](const Job& j) { return j.setting->cores == 0 ? cpus.size() : j.setting->cores; };
    if (domains[a.domain].calls != domains[b.domain].calls) return domains[a.domain].calls > domains[b.domain].calls;
    return cores(a) < cores(b);
  };
  std::stable_sort(calm.begin(), calm.end(), longerFirst);
  std::stable_sort(busy.begin(), busy.end(), longerFirst);
  Clock::time_point deadline;
  auto runAll = [&](std::vector<Job>& jobs) {
    inParallel(jobs.size(), workers(cpus), [&](size_t i, size_t slot) {
      Job& job = jobs[i];
      const std::string& name = domains[job.domain].name;
      std::vector<int> mine;
      if (job.setting->cores != 0 && job.setting->cores < cpus.size())
        for (size_t k = 0; k < job.setting->cores; ++k) mine.push_back(cpus[(slot * job.setting->cores + k) % cpus.size()]);
      fs::path dir = prepare(name, std::string(job.setting->busy ? "busy" : "calm") + "-" + std::to_string(i));
      job.outcome = vorlax(dir, name, kSolver, mine, deadline);
    });
  };
  // The busy runs keep the last third of the budget for themselves, so that calm runs
  // which hang or crawl cannot use it up.
  deadline = started + kTestBudget * 2 / 3;
  runAll(calm);
  deadline = started + kTestBudget;
  {
    BusyLoops loops(cpus);
    ASSERT_EQ(loops.size(), cpus.size()) << "could not start the busy loops";
    runAll(busy);
  }

  for (size_t d = 0; d < domains.size(); ++d) {
    // the distinct results, each with the runs that gave it
    std::vector<std::pair<std::string, std::string>> results;
    size_t runs = 0;
    bool clean = true;
    for (const auto* jobs : {&calm, &busy})
      for (const Job& job : *jobs) {
        if (job.domain != d) continue;
        ++runs;
        const Outcome& o = job.outcome;
        clean = clean && o.clean();
        std::string result = o.clean() ? o.out : "(" + o.fault() + ")\n" + o.out;
        std::ostringstream label;
        label << job.setting->name << " #" << job.round << " (" << std::fixed << std::setprecision(1) << o.seconds << " s)";
        auto same = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.first == result; });
        if (same == results.end()) results.push_back({result, label.str()});
        else same->second += ", " + label.str();
      }
    if (results.size() == 1 && clean) continue;
    std::ostringstream report;
    report << domains[d].name << ": " << results.size() << " different result(s) of " << runs << " runs";
    for (const auto& [result, labels] : results) report << "\n  " << labels << ":\n" << result;
    ADD_FAILURE() << report.str();
  }
}

}  // namespace
