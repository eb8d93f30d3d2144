// What the end-to-end tests of whole searches share: running a program under a time limit
// in a process group of its own, reading a printed plan, learning from a recording of what
// vorlax sent its solver how each procedure's call is named, and pinning a plan call by
// call on top of that recording to ask the solver whether it is one.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_support.hpp"

extern char** environ;

namespace vorlax::testing_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A run that takes longer hangs.
inline constexpr std::chrono::seconds kRunLimit{150};

// ---------------------------------------------------------------------------------------
// Processes


// The CPUs this test may run on.
inline std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

struct Command {
  std::vector<std::string> argv;  // argv[0] is a path
  fs::path dir;                   // working directory, where out.txt and err.txt go
  std::string input = "/dev/null";
  std::vector<std::string> env;  // NAME=value, over the test's own environment
  std::vector<int> cpus;         // empty: those of the test
  std::chrono::milliseconds limit = kRunLimit;
};

struct Outcome {
  bool started = false;
  bool timedOut = false;
  std::chrono::milliseconds limit{0};
  int status = 0;  // wait status
  std::string out, err;
  double seconds = 0;

  bool clean() const { return started && !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 && err.empty(); }
  // How the run ended, when it did not end cleanly.
  std::string fault() const {
    std::ostringstream s;
    if (!started && limit.count() <= 0) s << "not run";
    else if (!started) s << "could not be started (exit status " << WEXITSTATUS(status) << ")";
    else if (timedOut)
      s << "still running after " << limit.count() / 1000.0 << " s: killed, with its solver"
        << (limit < kRunLimit ? " (what was left of the test's time budget)" : "");
    else if (WIFSIGNALED(status)) s << "ended by signal " << WTERMSIG(status);
    else if (WEXITSTATUS(status) != 0) s << "exit status " << WEXITSTATUS(status);
    else s << "exit status 0";
    if (!err.empty()) s << ", standard error: " << err;
    return s.str();
  }
};

// Waits until no process of the group is left, for at most `patience`.
inline bool groupEnds(pid_t group, std::chrono::milliseconds patience) {
  for (auto until = Clock::now() + patience;;) {
    if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the command in a process group of its own, with standard output and error in
// out.txt and err.txt of its directory. At its time limit the whole group is killed;
// whatever the group holds after the command has ended (a solver, a tee) gets a moment to
// end by itself and is killed then. Nothing it started outlives the run, nor the test:
// the command dies with the thread that started it.
inline Outcome run(const Command& c) {
  // Everything the child needs is made before the fork; after it, only system calls.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = std::any_of(c.env.begin(), c.env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (int cpu : c.cpus) CPU_SET(cpu, &cpus);
  const bool pinned = !c.cpus.empty();
  const std::string dir = c.dir.string(), out = (c.dir / "out.txt").string(), err = (c.dir / "err.txt").string();
  const pid_t parent = ::getpid();

  Outcome r;
  r.limit = c.limit;
  if (c.limit.count() <= 0) {
    r.err = "not run: the test's time budget is spent";
    return r;
  }
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    if (pinned && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) ::_exit(126);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int i = ::open(c.input.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    r.err = "fork failed";
    return r;
  }
  r.started = true;
  ::setpgid(pid, pid);  // whichever side comes first
  // The child is waited for without being reaped, so that its group stays its own until
  // the group has been dealt with.
  for (;;) {
    siginfo_t info{};
    int got = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (got == 0 && info.si_pid == pid) break;
    if (got != 0 && errno != EINTR) break;
    if (Clock::now() - start >= c.limit) {
      r.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!groupEnds(pid, std::chrono::seconds(3))) {
    ::kill(-pid, SIGKILL);
    groupEnds(pid, std::chrono::seconds(3));
  }
  // 126: the child could not set itself up; 127: the program could not be executed
  if (!r.timedOut && WIFEXITED(r.status) && (WEXITSTATUS(r.status) == 126 || WEXITSTATUS(r.status) == 127))
    r.started = false;
  r.out = slurp(out);
  r.err += slurp(err);
  return r;
}

// Runs job(i, slot) for i = 0 .. count-1 on `workers` threads; slot (0 .. workers-1)
// tells the threads apart.
inline void inParallel(size_t count, size_t workers, const std::function<void(size_t, size_t)>& job) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t slot = 0; slot < std::min(count, workers); ++slot)
    threads.emplace_back([&, slot] {
      for (size_t i; (i = next++) < count;) job(i, slot);
    });
  for (auto& t : threads) t.join();
}

// Runs at the same time: half as many as there are CPUs, since a search races solvers on
// several of them.
inline size_t workers(const std::vector<int>& cpus) { return std::max<size_t>(1, cpus.size() / 2); }

// ---------------------------------------------------------------------------------------
// Plans and transcripts

struct Call {
  std::string proc;
  std::vector<std::string> args;
};

// The calls of a printed plan: lines `name (a,b)` (`name ()` without arguments), then
// the empty line that ends the output.
inline bool readScript(const std::string& out, std::vector<Call>& calls) {
  static const std::regex call(R"(([^ ()]+) \(([^()]*)\))");
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) return in.peek() == std::char_traits<char>::eof() && out.back() == '\n';
    std::smatch m;
    if (!std::regex_match(line, m, call)) return false;
    Call c{m[1].str(), {}};
    if (m[2].length() > 0) {
      std::stringstream args(m[2].str() + ",");
      for (std::string a; std::getline(args, a, ',');) c.args.push_back(a);
    }
    calls.push_back(c);
  }
  return false;
}

inline std::string showScript(const std::vector<Call>& calls) {
  std::string s;
  for (const auto& c : calls) {
    s += c.proc + " (";
    for (size_t i = 0; i < c.args.size(); ++i) s += (i ? "," : "") + c.args[i];
    s += ")\n";
  }
  return s;
}

// How the encoding names a procedure's call at a step: its tag, and the argument
// function of each parameter ("Int_arg 2": (Int_arg 2 step) is the second argument).
struct ProcNaming {
  std::string tag;
  std::vector<std::string> args;
};

// What vorlax sent its solver, read back from the recording.
struct Transcript {
  std::string commands;    // up to the last check, without any check
  std::string begin, end;  // the echo commands that frame a check
  size_t checks = 0;       // the attempts: one check each
  std::map<std::string, ProcNaming> procs;
};

inline bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Reads the commands (one a line), and learns the naming from the procedures' definitions
// (each ends with `(= (tag_array idx) NAME_tag)`) and from `actions`, whose disjuncts are
// `(proc idx)` or `((proc (T_arg 1 idx) (U_arg 2 idx)) idx)`.
inline bool readTranscript(const std::string& text, Transcript& t, std::string& error) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<size_t> checks;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "(check)") checks.push_back(i);
  t.checks = checks.size();
  if (checks.empty()) {
    error = "the transcript holds no check";
    return false;
  }
  const size_t last = checks.back();
  if (last == 0 || last + 1 >= lines.size() || !startsWith(lines[last - 1], "(echo ") ||
      !startsWith(lines[last + 1], "(echo ")) {
    error = "the transcript's last check is not framed by two echo commands";
    return false;
  }
  t.begin = lines[last - 1];
  t.end = lines[last + 1];
  std::vector<bool> skip(lines.size(), false);
  for (size_t c : checks) {
    skip[c] = true;
    if (c > 0 && lines[c - 1] == t.begin) skip[c - 1] = true;
    if (c + 1 < lines.size() && lines[c + 1] == t.end) skip[c + 1] = true;
  }
  for (size_t i = 0; i + 1 < last; ++i)
    if (!skip[i]) t.commands += lines[i] + "\n";

  static const std::regex withArgs(R"(\(\(([^ ()]+)((?: \([^ ()]+ [0-9]+ idx\))+)\) idx\))");
  static const std::regex withoutArgs(R"(\(([^ ()]+) idx\))");
  static const std::regex arg(R"(\(([^ ()]+ [0-9]+) idx\))");
  std::map<std::string, std::string> tags;
  std::string actions;
  const std::string tagged = "(= (tag_array idx) ";
  for (const auto& line : lines) {
    if (!startsWith(line, "(define ")) continue;
    auto colons = line.find("::");
    if (colons == std::string::npos) continue;
    std::string name = line.substr(8, colons - 8);
    if (name == "actions") actions = line;
    auto at = line.rfind(tagged);
    if (at != std::string::npos) {
      auto from = at + tagged.size();
      tags[name] = line.substr(from, line.find(')', from) - from);
    }
  }
  if (actions.empty()) {
    error = "the transcript defines no `actions`";
    return false;
  }
  auto learn = [&](const std::string& proc, std::vector<std::string> args) {
    auto tag = tags.find(proc);
    if (tag != tags.end()) t.procs[proc] = {tag->second, std::move(args)};
  };
  for (std::sregex_iterator m(actions.begin(), actions.end(), withArgs), e; m != e; ++m) {
    std::vector<std::string> args;
    std::string list = (*m)[2].str();
    for (std::sregex_iterator a(list.begin(), list.end(), arg); a != e; ++a) args.push_back((*a)[1].str());
    learn((*m)[1].str(), args);
  }
  for (std::sregex_iterator m(actions.begin(), actions.end(), withoutArgs), e; m != e; ++m) learn((*m)[1].str(), {});
  if (t.procs.empty()) {
    error = "no procedure could be learnt from `actions`: " + actions;
    return false;
  }
  return true;
}

// The text an echo command prints, without its line breaks.
inline std::string echoed(const std::string& echo) {
  auto from = echo.find('"'), to = echo.rfind('"');
  std::string s = from < to ? echo.substr(from + 1, to - from - 1) : echo;
  for (size_t at; (at = s.find("\\n")) != std::string::npos;) s.erase(at, 2);
  return s;
}

// The solver's verdict when every call of the script is pinned at its step on top of the
// transcript: "sat" when the script is a plan; otherwise "unsat", what the solver printed,
// or why no check could be made.
inline std::string pinnedVerdict(const Transcript& t, const std::vector<Call>& script, const fs::path& dir) {
  if (script.size() != t.checks)
    return "no check: the script has " + std::to_string(script.size()) + " calls, the transcript " +
           std::to_string(t.checks) + " steps";
  static const std::regex value(R"([A-Za-z0-9_'/-]+)");
  std::string pins;
  for (size_t step = 0; step < script.size(); ++step) {
    const Call& c = script[step];
    auto naming = t.procs.find(c.proc);
    if (naming == t.procs.end()) return "no check: no procedure " + c.proc + " in the transcript";
    if (naming->second.args.size() != c.args.size())
      return "no check: " + c.proc + " takes " + std::to_string(naming->second.args.size()) + " arguments";
    const std::string at = " " + std::to_string(step) + ")";
    pins += "(assert (= (tag_array" + at + " " + naming->second.tag + "))\n";
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (!std::regex_match(c.args[i], value)) return "no check: not a value: " + c.args[i];
      pins += "(assert (= (" + naming->second.args[i] + at + " " + c.args[i] + "))\n";
    }
  }
  std::ofstream(dir / "pinned.txt", std::ios::binary) << t.commands << pins << t.begin << "\n(check)\n" << t.end << "\n";
  Command check{{VORLAX_SOLVER_BIN, "-i", "-e"}, dir, (dir / "pinned.txt").string(), {}, {}};
  Outcome r = run(check);
  if (!r.clean()) return "the solver, " + r.fault();
  const std::string begin = echoed(t.begin), end = echoed(t.end);
  auto from = r.out.rfind(begin);
  auto to = from == std::string::npos ? std::string::npos : r.out.find(end, from);
  if (to == std::string::npos) return "no framed answer in: " + r.out;
  std::istringstream words(r.out.substr(from + begin.size(), to - from - begin.size()));
  for (std::string w; words >> w;)
    if (w != "yices" && w != ">") return w;
  return "an empty answer";
}
// "" when every call of the script has one value for each parameter of its procedure, as
// the transcript's `actions` names them; otherwise which call does not.
inline std::string wholeCallsFault(const Transcript& t, const std::vector<Call>& script) {
  for (size_t step = 0; step < script.size(); ++step) {
    const Call& c = script[step];
    auto naming = t.procs.find(c.proc);
    if (naming == t.procs.end()) return "call " + std::to_string(step + 1) + ": no procedure " + c.proc;
    if (naming->second.args.size() != c.args.size())
      return "call " + std::to_string(step + 1) + ", " + c.proc + ", has " + std::to_string(c.args.size()) +
             " values for " + std::to_string(naming->second.args.size()) + " parameters";
  }
  return "";
}

// Writes an executable script that runs the bundled solver and records what it is sent in
// transcript.txt of its working directory. Write it before any thread forks, so that no
// child holds it open for writing when it is executed. tee and the solver are both
// children of the script's shell, which keeps neither of vorlax's pipes open and reaps
// both: a solver that dies ends vorlax's reading at once, and nothing of a run is left to
// be reaped by init, which may take seconds, while the run's process group is waited for.
inline void writeRecorder(const fs::path& path) {
  std::ofstream(path, std::ios::binary)
      << "#!/bin/bash\n# Records what vorlax sends its solver in transcript.txt of the working directory.\n"
      << "tee transcript.txt <&0 | '" << VORLAX_SOLVER_BIN << "' \"$@\" &\nexec <&- >&-\nwait\n";
  fs::permissions(path, fs::perms::owner_all);
}

// A fresh directory for the runs of a test (root) with the recording solver in it
// (recorder); gone after the test.
class RecordedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlax-recorded-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    recorder = root / "record-solver";
    writeRecorder(recorder);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, recorder;
};

}  // namespace vorlax::testing_support

namespace vorlax::testing_support {

// "" when vorlax-check, given the same files, accepts `out`, the plan that vorlax printed for
// DOM and SER in `dir`, as a plan; otherwise what it said. It works in `dir`, in files of its
// own.
inline std::string vorlaxCheckFault(const fs::path& dir, const std::string& dom, const std::string& ser,
                                    const std::string& out) {
  const fs::path sub = dir / "vorlax-check";
  fs::create_directories(sub);
  std::ofstream(sub / "plan.txt", std::ios::binary) << out;
  Outcome r = run({{VORLAX_CHECK_BIN, fs::absolute(dir / dom).string(), fs::absolute(dir / ser).string(), "plan.txt"},
                   sub, "/dev/null", {"YICES_EXE=" VORLAX_SOLVER_BIN}, {}});
  const std::string verdict = "\na plan: the calls can be made one after the other, and the goal holds after the last\n";
  if (r.clean() && r.out.size() > verdict.size() && r.out.compare(r.out.size() - verdict.size(), verdict.size(), verdict) == 0)
    return "";
  return "vorlax-check does not accept the plan: " + r.fault() + "\n" + r.out;
}

}  // namespace vorlax::testing_support
