// Running a program with its standard error on a pseudo-terminal, as a person at a terminal
// would see it, and what that terminal shows at the end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "file_support.hpp"

extern char** environ;

namespace vorlax::testing_support {

struct TerminalRun {
  int status = -1;      // wait status; -1 when the program could not be run
  bool timedOut = false;
  std::string out;      // standard output, a file
  std::string screen;   // every byte the terminal received on standard error
};

// Runs argv (argv[0] a path) in `dir` with `env` (NAME=value) added to the test's own
// environment, standard input /dev/null, standard output to dir/out.txt and standard error
// on a terminal of 80 columns. With `interrupt`, the program is sent SIGINT after that
// time, as Ctrl-C would. After `limit` the program's process group is killed.
inline TerminalRun runOnTerminal(const std::string& dir, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env,
                                 std::chrono::milliseconds interrupt = std::chrono::milliseconds(0),
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  TerminalRun r;
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string out = dir + "/out.txt";

  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(master);
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 ||
        ::dup2(slave, 2) < 0)
      ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  if (pid < 0) {
    ::close(master);
    return r;
  }
  ::setpgid(pid, pid);
  // The terminal is read until nobody holds it any more (the solver too has it as its
  // standard error).
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + limit;
  bool interrupted = interrupt.count() == 0;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!interrupted && now >= start + interrupt) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if (left.count() <= 0) {
      r.timedOut = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    if (!interrupted) left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(start + interrupt - now));
    struct pollfd p {master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1))) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO: every end of the terminal is closed
    r.screen.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  r.out = slurp(out);
  return r;
}

// What a terminal shows of these bytes: a carriage return goes back to the line's start,
// where what follows overwrites what was there; blanks at the ends of lines are dropped.
inline std::string shown(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else {
      std::string& l = lines.back();
      if (col < l.size()) l[col] = c;
      else l.push_back(c);
      ++col;
    }
  }
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string l = lines[k];
    l.erase(l.find_last_not_of(' ') + 1);
    text += l;
    if (k + 1 < lines.size()) text += '\n';
  }
  return text;
}

}  // namespace vorlax::testing_support
