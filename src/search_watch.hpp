// What a person at a terminal sees of a search besides its answer: a line on standard error,
// rewritten in place, that says which length is being tried, and after the plan a note on
// the objects it uses that no goal variable names. Nothing of it reaches standard output,
// and nothing at all is written when standard error is not a terminal.
#pragma once
#include <gmpxx.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "ast.hpp"
#include "goal.hpp"

namespace vorlax {

// Told by the search of its course.
class SearchWatch {
 public:
  virtual ~SearchWatch() = default;
  // Attempt i, a plan of i + 1 calls, is about to be checked.
  virtual void attempt(const mpz_class& i) = 0;
  // The answer is about to be printed.
  virtual void answering() = 0;
  // `script` has just been written to `out`.
  virtual void planPrinted(std::ostream& out, const std::string& script) = 0;
};

// The progress line without its time: "vorlax: 12 calls: no plan up to 11"; before the first
// attempt (nullopt) "vorlax: sending the domain to the solver".
std::string progressText(const std::optional<mpz_class>& attempt);
// The whole line: the text and the time since the start, "(41.2 s)".
std::string progressLine(const std::optional<mpz_class>& attempt, std::chrono::nanoseconds since);
// The note on objects that no goal variable names, for the printed script; "" when it uses
// none. One line, with its line end.
std::string unnamedObjectsNote(const ast::Domain& dom, const SerialGoal& goal,
                               const std::string& script);

// The watch for a terminal on file descriptor `fd`: after the first half second a thread
// redraws the progress line a few times a second until the answer comes; the line is
// cleared before the answer, and when the watch goes (also on a fatal error).
class TerminalWatch : public SearchWatch {
 public:
  TerminalWatch(int fd, const ast::Domain& dom, const SerialGoal& goal);
  ~TerminalWatch() override;
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  void attempt(const mpz_class& i) override;
  void answering() override;
  void planPrinted(std::ostream& out, const std::string& script) override;

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void stop();
  void draw();   // under mu_
  void clear();  // under mu_
  void put(const std::string& bytes);

  const int fd_;
  const ast::Domain& dom_;
  const SerialGoal& goal_;
  const Clock::time_point start_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<mpz_class> attempt_;
  std::size_t shown_ = 0;  // columns of the line on the screen; 0 when none is shown
  std::thread thread_;
};

// A TerminalWatch on standard error when it is a terminal, else none.
std::unique_ptr<SearchWatch> watchForTerminal(const ast::Domain& dom, const SerialGoal& goal);

}  // namespace vorlax
