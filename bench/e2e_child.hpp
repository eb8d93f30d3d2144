// Child processes of the whole-run benchmarks: a program started with its standard
// input and output on pipes, standard error to /dev/null and YICES_EXE set to the
// bundled solver (or to another solver program).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vorlax_bench {

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

// Starts path with args in the directory cwd (the current one if empty), YICES_EXE set to
// solver; pid -1 if it could not start.
inline Child start(const char* path, std::vector<std::string> args, const std::string& cwd = "",
                   const std::string& solver = VORLAX_SOLVER_BIN) {
  int in[2], out[2];
  Child c;
  if (pipe(in) != 0) return c;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return c;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("YICES_EXE=", 0) != 0) env.emplace_back(*e);
  env.push_back("YICES_EXE=" + solver);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), path);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::filesystem::path here = std::filesystem::current_path();
  if (!cwd.empty()) std::filesystem::current_path(cwd);
  if (posix_spawn(&c.pid, path, &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
  if (!cwd.empty()) std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

inline bool sendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes the pipes and waits for the child; its exit status, -1 if it did not exit.
inline int finish(Child& c) {
  if (c.in >= 0) close(c.in);
  if (c.out >= 0) close(c.out);
  int ws = 0;
  if (c.pid > 0) waitpid(c.pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// The lines that a solver is asked to echo around each answer, so that the answer can be
// told from what comes before it.
inline const char* const kBegin = "_![<[BEGIN_OUTPUT]>]!_";
inline const char* const kEnd = "_![<[END_OUTPUT]>]!_";

// Reads the output up to the end-marker line; returns the first answer line after the
// begin marker ("yices > " prompts dropped), "timeout" where nothing came for seconds, and
// "eof" where the output ended.
inline std::string readAnswer(int fd, std::string& pending, double seconds) {
  std::string verdict;
  bool begun = false;
  for (;;) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string l = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (l == kEnd) return verdict;
      if (l == kBegin) {
        begun = true;
        continue;
      }
      if (l.rfind("yices > ", 0) == 0) l = l.substr(8);
      if (begun && verdict.empty() && !l.empty()) verdict = l;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(1000 * std::max(0.1, seconds))) <= 0) return "timeout";
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "eof";
    pending.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vorlax_bench
