#include "search_watch.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include "script.hpp"
#include "script_read.hpp"

namespace vorlax {

namespace {

// Nothing is shown before the search has run this long, and then it is redrawn this often.
constexpr std::chrono::milliseconds kQuietStart{500};
constexpr std::chrono::milliseconds kRedraw{100};

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
    text += names[k];
  }
  return text;
}

// Columns of the terminal on fd; 0 when unknown.
std::size_t columns(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

}  // namespace

std::string progressText(const std::optional<mpz_class>& attempt) {
  if (!attempt) return "vorlax: sending the domain to the solver";
  const mpz_class calls = *attempt + 1;
  std::string text = "vorlax: " + calls.get_str() + (calls == 1 ? " call" : " calls");
  if (*attempt == 1) text += ": no plan of 1 call";
  if (*attempt > 1) text += ": no plan up to " + mpz_class(*attempt).get_str();
  return text;
}

std::string progressLine(const std::optional<mpz_class>& attempt, std::chrono::nanoseconds since) {
  char time[32];
  std::snprintf(time, sizeof time, " (%.1f s)", std::chrono::duration<double>(since).count());
  return progressText(attempt) + time;
}

std::string unnamedObjectsNote(const ast::Domain& dom, const SerialGoal& goal,
                               const std::string& script) {
  std::vector<std::string> unnamed;
  for (std::size_t from = 0; from < script.size();) {
    std::size_t end = script.find('\n', from);
    if (end == std::string::npos) end = script.size();
    std::optional<CallText> call = splitCall(std::string_view(script).substr(from, end - from));
    from = end + 1;
    if (!call) continue;
    for (const auto& a : call->args) {
      bool seen = false;
      for (const auto& u : unnamed) seen = seen || u == a;
      if (!seen && !isGoalVar(a, goal) && objectStructure(dom, a)) unnamed.push_back(a);
    }
  }
  if (unnamed.empty()) return "";
  return "vorlax: the plan uses " + listed(unnamed) + ", which no goal variable names: " +
         (unnamed.size() == 1 ? "its" : "their") +
         " fields start with any value (see \"Pinning a universe\" in the README)\n";
}

TerminalWatch::TerminalWatch(int fd, const ast::Domain& dom, const SerialGoal& goal)
    : fd_(fd), dom_(dom), goal_(goal), start_(Clock::now()) {
  // The thread takes no signal: an interrupt goes to the thread of the run, which ends the
  // solver with the program.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // no thread, no progress line: the search runs as it would on a pipe
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TerminalWatch::~TerminalWatch() { stop(); }

void TerminalWatch::attempt(const mpz_class& i) {
  std::lock_guard<std::mutex> lock(mu_);
  attempt_ = i;
}

void TerminalWatch::answering() { stop(); }

void TerminalWatch::planPrinted(std::ostream& out, const std::string& script) {
  std::string note = unnamedObjectsNote(dom_, goal_, script);
  if (note.empty()) return;
  out.flush();  // the plan first
  put(note);
}

void TerminalWatch::run() {
  std::unique_lock<std::mutex> lock(mu_);
  auto next = start_ + kQuietStart;
  while (!stopping_) {
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) break;
    draw();
    next = Clock::now() + kRedraw;
  }
}

void TerminalWatch::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  clear();
}

void TerminalWatch::draw() {
  std::string line = progressLine(attempt_, Clock::now() - start_);
  // One row: a line that wrapped could not be rewritten in place.
  if (std::size_t cols = columns(fd_); cols > 1 && line.size() > cols - 1) line.resize(cols - 1);
  std::size_t width = line.size();
  std::string bytes = "\r" + line;
  // What is left of a longer line goes, and the cursor stays after the text.
  if (width < shown_) bytes += std::string(shown_ - width, ' ') + "\r" + line;
  put(bytes);
  shown_ = width;
}

void TerminalWatch::clear() {
  if (shown_ == 0) return;
  put("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

void TerminalWatch::put(const std::string& bytes) {
  // A terminal that takes nothing more loses the line; the search goes on all the same.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::unique_ptr<SearchWatch> watchForTerminal(const ast::Domain& dom, const SerialGoal& goal) {
  if (!::isatty(STDERR_FILENO)) return nullptr;
  return std::make_unique<TerminalWatch>(STDERR_FILENO, dom, goal);
}

}  // namespace vorlax
