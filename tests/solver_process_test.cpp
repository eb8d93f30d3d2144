// vorlax-solver as a process among others: an interrupt from the terminal ends it, a
// missing thread is a clear error, and it ends with the process that started it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "solver_support.hpp"

namespace {

// Reads what the descriptor gives into seen until the text has come (true), or until
// its end or until `seconds` have passed (false). An empty text is never seen.
bool readUntil(int fd, const std::string& text, int seconds, std::string& seen) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (text.empty() || seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char b[4096];
    ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) return false;
    seen.append(b, static_cast<size_t>(n));
  }
  return true;
}

// Waits at most `seconds` for the child; its wait status, or -1 if it still runs (then it
// is killed).
int waitFor(pid_t pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int ws = 0;
  while (std::chrono::steady_clock::now() < until) {
    pid_t r = waitpid(pid, &ws, WNOHANG);
    if (r == pid) return ws;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &ws, 0);
  return -1;
}

// The solver in a child of this process, its standard streams on pipes; `before` runs in
// the child before the exec.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  template <class F>
  explicit Child(F before, std::vector<std::string> args = {"-i", "-e"}) {
    int i[2], o[2], e[2];
    if (pipe2(i, O_CLOEXEC) != 0 || pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(i[0], 0), dup2(o[1], 1), dup2(e[1], 2);
      before();
      args.insert(args.begin(), "vorlax-solver");
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VORLAX_SOLVER_BIN, argv.data());
      _exit(127);
    }
    close(i[0]), close(o[1]), close(e[1]);
    in = i[1], out = o[0], err = e[0];
  }
  ~Child() {
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void send(const std::string& s) const { ASSERT_EQ(write(in, s.data(), s.size()), ssize_t(s.size())); }
};

// Twelve pigeons in eleven holes: a check that runs for a long while, on Z3's SMT kernel
// (holes as integers in a range) or on its SAT core (holes as the elements of a scalar).
std::string pigeons(bool finite) {
  constexpr int kPigeons = 12;
  std::string s;
  if (finite) {
    s += "(define-type hole (scalar";
    for (int h = 0; h + 1 < kPigeons; ++h) s += " h" + std::to_string(h);
    s += "))\n";
  }
  for (int p = 0; p < kPigeons; ++p) {
    std::string x = "p" + std::to_string(p);
    s += "(define " + x + "::" + (finite ? "hole" : "int") + ")\n";
    if (!finite) s += "(assert (and (>= " + x + " 0) (< " + x + " " + std::to_string(kPigeons - 1) + ")))\n";
    for (int q = 0; q < p; ++q) s += "(assert (/= " + x + " p" + std::to_string(q) + "))\n";
  }
  return s + "(echo \"ready\\n\")\n";
}

class SolverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(VORLAX_SOLVER_BIN)) GTEST_SKIP() << "vorlax-solver is not built";
  }
};

}  // namespace

// Ctrl-C in a terminal: after several checks, idle or in the middle of a long one on
// either of Z3's engines, SIGINT ends the solver as its default action does, and never
// by a crash in a handler that a check left behind.
TEST_F(SolverProcess, InterruptEndsIt) {
  std::string search = vorlax::testing_support::accountCommands("0");
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i + 1);
    search += "(assert (actions all-frames " + std::to_string(i) + "))\n(push)\n(assert (= (balance acc " + n +
              ") -1))\n(check)\n(pop)\n";
  }
  struct Case {
    const char* name;
    std::string input;  // what the solver has answered ("ready") before the last command
    std::string last;
  } cases[] = {
      {"idle after several checks", search + "(echo \"ready\\n\")\n", ""},
      {"in a check of the SMT kernel", search + pigeons(false), "(check)\n"},
      {"in a check of the SAT core", search + pigeons(true), "(check)\n"},
  };
  for (const auto& c : cases) {
    Child s([] {});
    s.send(c.input);
    std::string seen;
    ASSERT_TRUE(readUntil(s.out, "ready", 60, seen)) << c.name << ": " << seen;
    s.send(c.last);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(s.pid, SIGINT);
    int ws = waitFor(s.pid, 10);
    s.pid = -1;
    ASSERT_NE(ws, -1) << c.name << ": still running 10 s after SIGINT";
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT)
        << c.name << ": " << (WIFSIGNALED(ws) ? "signal " + std::to_string(WTERMSIG(ws)) : "exit " + std::to_string(WEXITSTATUS(ws)));
  }
}

// Without room for the stack of the thread that runs the commands, the solver runs no
// command and says why.
TEST_F(SolverProcess, NoThreadNoRun) {
#ifdef VORLAX_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limit leaves";
#endif
  Child s([] {
    rlimit r{size_t(3) << 30, size_t(3) << 30};  // less than the 4 GiB stack
    setrlimit(RLIMIT_AS, &r);
  });
  s.send("(define x::int)\n(assert (= x 1))\n(check)\n");
  close(s.in);
  s.in = -1;
  std::string out, err;
  readUntil(s.out, "", 30, out);
  readUntil(s.err, "", 30, err);
  int ws = waitFor(s.pid, 30);
  s.pid = -1;
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << err;
  EXPECT_EQ(out.find("sat"), std::string::npos) << out;
  EXPECT_NE(err.find("vorlax-solver: cannot start the thread that runs the commands"), std::string::npos) << err;
}

// The process that started the solver ends at once, or while the solver waits for its
// input: the solver ends too, and says why. The input stays open all along (this process
// holds it), so only the watch can end it. This process takes the orphaned solver in, to
// see how it ended.
TEST_F(SolverProcess, EndsWithTheProcessThatStartedIt) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int in[2], err[2], go[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  for (bool atOnce : {true, false}) {
    // The parent: starts the solver with an output pipe whose reader is itself, then ends
    // at once, or once told (its output read so far shows that the solver runs).
    int up[2];
    ASSERT_EQ(pipe2(up, O_CLOEXEC), 0);
    pid_t parent = fork();
    if (parent == 0) {
      int o[2];
      if (pipe2(o, O_CLOEXEC) != 0) _exit(2);
      pid_t solver = fork();
      if (solver == 0) {
        dup2(in[0], 0), dup2(o[1], 1), dup2(err[1], 2);
        // With a prompt to show that it runs; ending at once, it writes nothing, so that
        // no write to a pipe without a reader ends it before its watch does.
        char arg0[] = "vorlax-solver", arg1[] = "-i";
        char* argv[] = {arg0, atOnce ? nullptr : arg1, nullptr};
        execv(VORLAX_SOLVER_BIN, argv);
        _exit(127);
      }
      if (!atOnce) {
        char b[16];
        if (read(o[0], b, sizeof b) <= 0) _exit(3);  // the prompt: the solver runs
        if (write(up[1], b, 1) != 1) _exit(4);
        if (read(go[0], b, 1) != 1) _exit(5);
      }
      _exit(0);
    }
    close(up[1]);
    if (!atOnce) {
      pollfd p{up[0], POLLIN, 0};
      char b = 0;
      ASSERT_TRUE(poll(&p, 1, 30000) == 1 && read(up[0], &b, 1) == 1) << "the solver did not start";
      ASSERT_EQ(write(go[1], "x", 1), 1);
    }
    close(up[0]);
    int ws = 0;
    ASSERT_EQ(waitpid(parent, &ws, 0), parent);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the parent failed";
    // The solver, now this process's child.
    pid_t solver = -1;
    for (int k = 0; k < 3000 && solver <= 0; ++k) {
      solver = waitpid(-1, &ws, WNOHANG);
      if (solver <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(solver, 0) << (atOnce ? "at once" : "later") << ": the solver did not end";
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << ws;
    std::string said;
    pollfd p{err[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char b[512];
      ssize_t n = read(err[0], b, sizeof b);
      if (n <= 0) break;
      said.append(b, static_cast<size_t>(n));
    }
    EXPECT_NE(said.find(", so it ends"), std::string::npos) << (atOnce ? "at once" : "later") << ": " << said;
  }
  for (int fd : {in[0], in[1], err[0], err[1], go[0], go[1]}) close(fd);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}
