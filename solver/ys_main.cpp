#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "ys_session.hpp"

namespace vxsolver {

namespace {

// The solver serves the process that started it: when that process is gone, or nobody
// reads the solver's output any more, so is the solver, in the middle of a check too. A
// thread of its own waits for either (the death signal of the kernel would follow the
// thread that started the solver, which may end before its process does).
//
// The parent is the one read at the start. If it was gone even before that, the solver
// was already handed to another process and cannot tell; then the end of its output's
// reader (when that is a pipe or a socket) or of its input still ends it.
struct Watch {
  pid_t parent;
  std::string program;
};

[[noreturn]] void endBecause(const Watch& w, const std::string& why) {
  const std::string line = w.program + ": " + why + ", so it ends\n";
  ssize_t written = write(2, line.data(), line.size());
  (void)written;  // nothing more can be done about a message that does not go out
  _exit(1);
}

// Whether the other end of the output is gone: POLLERR or POLLHUP on a pipe or socket.
bool readerGone(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
}

void* watchParent(void* arg) {
  std::unique_ptr<Watch> w(static_cast<Watch*>(arg));
  struct stat st {};
  const bool piped = fstat(1, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  int fd = -1;
  std::string trouble;
#ifdef SYS_pidfd_open
  fd = static_cast<int>(syscall(SYS_pidfd_open, w->parent, 0));
  if (fd < 0 && errno == ESRCH) endBecause(*w, "the process that started it has ended");
  if (fd < 0) trouble = std::string("cannot watch the process that started it (") + std::strerror(errno) + ")";
#else
  trouble = "cannot watch the process that started it (no pidfd here)";
#endif
  // From here on a parent that ends is seen: by the pidfd, or below by its id.
  if (getppid() != w->parent) endBecause(*w, "the process that started it has ended");
  while (fd >= 0) {
    pollfd p[2] = {{fd, POLLIN, 0}, {1, 0, 0}};
    int n = poll(p, piped ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      trouble = std::string("cannot wait for the process that started it (") + std::strerror(errno) + ")";
      break;
    }
    if (p[0].revents) endBecause(*w, "the process that started it has ended");
    if (piped && (p[1].revents & (POLLERR | POLLHUP))) endBecause(*w, "nobody reads its output any more");
  }
  // Without a pidfd: its parent's id and its output, looked at every 50 ms.
  const std::string line = w->program + ": " + trouble + "; it asks every 50 ms instead\n";
  ssize_t written = write(2, line.data(), line.size());
  (void)written;
  for (;;) {
    if (getppid() != w->parent) endBecause(*w, "the process that started it has ended");
    if (piped && readerGone(1)) endBecause(*w, "nobody reads its output any more");
    usleep(50 * 1000);
  }
}

// Starts the watch; false, with a message, if its thread cannot start.
bool endWithParent(const std::string& program) {
  auto* w = new Watch{getppid(), program};
  pthread_t watcher;
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) {
    error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (error == 0) error = pthread_create(&watcher, &attr, watchParent, w);
    pthread_attr_destroy(&attr);
  }
  if (error == 0) return true;
  delete w;
  std::cerr << program << ": cannot start the thread that watches the process that started it: "
            << std::strerror(error) << "\n";
  return false;
}

// Ends the process once its output is out. What the run made goes with the process:
// freeing the Z3 context would only delay the end that the caller of the solver may be
// waiting for.
int endNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

}  // namespace

int solverMain(int argc, char** argv) {
  std::string program = argc > 0 && argv[0] ? argv[0] : "vorlax-solver";
  if (auto slash = program.find_last_of('/'); slash != std::string::npos) program = program.substr(slash + 1);
  if (!endWithParent(program)) return 1;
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
