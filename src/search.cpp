/*
 * Starts the solver, uploads the domain and goal commands, and searches for a plan, growing by one
 * step per attempt. Each attempt i first asserts step i's action outside any scope, then pushes a
 * scope, asserts the goal at i + 1 steps and checks. An unsat answer pops only the goal, so the
 * step actions build up from attempt to attempt. A sat or unknown answer ends the search, and
 * printResult turns the model into a script through generateScript. An optional SearchWatch is
 * told of each attempt, of the answer and of the printed plan.
 */
#include "search.hpp"

#include <cstdlib>
#include <iostream>

#include "fatal.hpp"
#include "goal_serial.hpp"
#include "script.hpp"

namespace vorlax {

using yices::CmdY;
using yices::ResY;

namespace {

void send(const yices::YicesPipe& pipe, CmdY cmd) {
  yices::runCmdsYPrime(pipe, std::vector<CmdY>{std::move(cmd)});
}

void printModel(std::ostream& out, const std::vector<yices::ExpYP>& model) {
  for (const auto& e : model) {
    yices::showExpY(out, *e);
    out << '\n';
  }
  out << '\n';
}

// Model lines (with the switch), then the script and its empty line. The model is parsed
// as a whole before anything of it is printed.
void printResult(std::ostream& out, bool debug, const ResY& res, const ast::Domain& dom,
                 const SerialGoal& goal, SearchWatch* watch) {
  const std::vector<yices::ExpYP>& model = res.model();
  if (debug) printModel(out, model);
  std::string script = generateScript(goal, dom, model);
  out << script << '\n';
  if (watch) watch->planPrinted(out, script);
}

}  // namespace

void solverComplaint(const ResY& res) {
  std::string message = "The solver answered neither sat, unsat nor unknown:";
  for (const auto& line : res.lines()) message += "\n" + line;
  fatal(message);
}

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Works on the magnitude in picoseconds, negated as unsigned so the most negative count cannot
// overflow. For example, 2.5 s is 2500000000000 ps, giving whole part 2 and fraction 500000000000,
// which trims to "2.5s".
std::string showElapsed(std::chrono::duration<long long, std::pico> d) {
  long long ps = d.count();
  unsigned long long mag = ps < 0 ? 0ULL - static_cast<unsigned long long>(ps)
                                  : static_cast<unsigned long long>(ps);
  constexpr unsigned long long perSecond = 1000000000000ULL;
  std::string text = ps < 0 ? "-" : "";
  text += std::to_string(mag / perSecond);
  unsigned long long frac = mag % perSecond;
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    // The fraction is left-padded to twelve digits before trailing zeros are cut: 1000000 ps
    // becomes "000001000000", then "0.000001s".
    digits.insert(0, 12 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text + "s";
}

void searchUpTo(std::ostream& out, bool debug, const yices::YicesPipe& pipe,
                const mpz_class& bound, const ast::Domain& dom, const SerialGoal& goal,
                SearchWatch* watch) {
  for (mpz_class i = 0; i < bound; ++i) {
    // The action goes in before PUSH so that the POP after an unsat answer keeps it; attempt i
    // asks for a plan of i + 1 calls.
    send(pipe, goalAction(i));
    send(pipe, yices::mkC(yices::PUSH{}));
    send(pipe, goalAssert(dom, goal, mpz_class(i + 1)));
    if (watch) watch->attempt(i);
    ResY res = yices::checkY(pipe);
    // The watch is stopped only before real output: not on unsat, where the search goes on, and
    // not on a reply that is no verdict.
    if (watch && res.kind() != ResY::UnSat && res.kind() != ResY::InCon) watch->answering();
    switch (res.kind()) {
      case ResY::Sat:
        printResult(out, debug, res, dom, goal, watch);
        return;
      case ResY::Unknown:
        // Flushed so that "Unknown" is written out before printResult runs, which may end the run
        // on a model it cannot read.
        out << "Unknown\n" << std::flush;
        printResult(out, debug, res, dom, goal, watch);
        return;
      case ResY::UnSat:
        send(pipe, yices::mkC(yices::POP{}));
        break;
      case ResY::InCon:
        solverComplaint(res);
    }
  }
  // With a bound of 0 the loop never runs and the answer is "Unsatisfiable" at once.
  if (watch) watch->answering();
  out << "Unsatisfiable\n";
}

void searchAll(std::ostream& out, const yices::YicesPipe& pipe, const mpz_class& steps,
               const ast::Domain& dom, const SerialGoal& goal) {
  std::vector<CmdY> cmds;
  for (mpz_class i = 0; i < steps; ++i) cmds.push_back(goalAction(i));
  cmds.push_back(goalAssert(dom, goal, steps));
  yices::runCmdsYPrime(pipe, cmds);
  interpResult(out, yices::checkY(pipe), dom, goal);
}

void interpResult(std::ostream& out, const ResY& res, const ast::Domain& dom,
                  const SerialGoal& goal) {
  // Unlike searchUpTo, a reply that is no verdict is printed as it came rather than being fatal,
  // and unsat is printed as "Unsat".
  switch (res.kind()) {
    case ResY::Sat: {
      const std::vector<yices::ExpYP>& model = res.model();
      printModel(out, model);
      out << generateScript(goal, dom, model) << '\n';
      return;
    }
    case ResY::Unknown:
      out << "Unknown\n";
      return;
    case ResY::UnSat:
      out << "Unsat\n";
      return;
    case ResY::InCon:
      for (const auto& line : res.lines()) out << line << '\n';
      return;
  }
}

void runCommands(std::ostream& out, const EnvLookup& env, bool debug,
                 const DumpText& domainCmds, const DumpText& goalCmds,
                 const ast::Domain& dom, const SerialGoal& goal, SearchWatch* watch) {
  auto start = std::chrono::system_clock::now();
  std::optional<std::string> exe = env("YICES_EXE");
  if (!exe) fatal("YICES_EXE: getEnv: does not exist (no environment variable)");
  yices::YicesPipe pipe = yices::createYicesPipe(*exe, {});
  // The domain commands are uploaded before the goal-setup commands, piece by piece.
  for (const DumpText* text : {&domainCmds, &goalCmds})
    for (const std::string& piece : text->pieces()) yices::uploadText(pipe, piece);
  searchUpTo(out, debug, pipe, goal.goalSteps, dom, goal, watch);
  auto stop = std::chrono::system_clock::now();
  // The elapsed time covers the solver's start, the upload and the search.
  if (debug)
    out << showElapsed(std::chrono::duration_cast<std::chrono::duration<long long, std::pico>>(
               stop - start))
        << '\n';
}

void runCommands(bool debug, const DumpText& domainCmds, const DumpText& goalCmds,
                 const ast::Domain& dom, const SerialGoal& goal) {
  // The watch lives until this call returns, so its destructor clears the progress line after the
  // answer.
  std::unique_ptr<SearchWatch> watch = watchForTerminal(dom, goal);
  runCommands(std::cout, getEnv, debug, domainCmds, goalCmds, dom, goal, watch.get());
}

}  // namespace vorlax
