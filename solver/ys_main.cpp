#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ys_session.hpp"

namespace vxsolver {

namespace {

// The solver serves the process that started it: when that process is gone (killed, or
// ended without closing the pipes), so is the solver, in the middle of a check too. A
// thread of its own waits for that process's end (the death signal of the kernel would
// follow the thread that started the solver, which may end before its process does).
void* watchParent(void* arg) {
  const pid_t parent = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (fd >= 0) {
    if (getppid() == parent) {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
    }
    _exit(1);
  }
#endif
  while (getppid() == parent) usleep(50 * 1000);
  _exit(1);
}

void endWithParent() {
  const pid_t parent = getppid();
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, watchParent, reinterpret_cast<void*>(static_cast<intptr_t>(parent))) == 0)
    pthread_detach(watcher);
}

// Ends the process once its output is out. What the run made goes with the process:
// freeing the Z3 contexts, and waiting for the threads that make solvers ahead or free
// them, would only delay the end that the caller of the solver may be waiting for.
int endNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

}  // namespace

int solverMain(int argc, char** argv) {
  endWithParent();
  std::string program = argc > 0 && argv[0] ? argv[0] : "vorlax-solver";
  if (auto slash = program.find_last_of('/'); slash != std::string::npos) program = program.substr(slash + 1);
  Options opt;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-i") {
      opt.interactive = true;
    } else if (a == "-e") {
      opt.evidence = true;
    } else if (a == "-h" || a == "--help") {
      std::cout << "Usage: " << program << " [-i] [-e] [file]\n"
                << "  -i  interactive: write the prompt \"yices > \" before each command\n"
                << "  -e  write the model after \"sat\" and \"unknown\"\n"
                << "Reads the commands of the Yices 1 input language from the file or standard input.\n";
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << program << ": unknown option \"" << a << "\" (usage: " << program << " [-i] [-e] [file])\n";
      return 1;
    } else if (file.empty()) {
      file = a;
    } else {
      std::cerr << program << ": more than one input file\n";
      return 1;
    }
  }
  std::ios::sync_with_stdio(false);
  Session session(std::cout, std::cerr, opt, program);
  if (!file.empty()) {
    std::string text;
    try {
      text = readFileText(file);
    } catch (const SolverError& e) {
      std::cerr << program << ": " << e.what() << "\n";
      return 1;
    }
    StringSource src(std::move(text));
    return endNow(session.run(src));
  }
  FdSource src(0, [&session] { session.flush(); });
  return endNow(session.run(src));
}

}  // namespace vxsolver
