#include "driver_main.hpp"

#include <iostream>
#include <new>

#include "fatal.hpp"
#include "math/smt/yices/pipe.hpp"
#include "parsing/large_stack.hpp"

namespace vorlax {

namespace {

int runProgram(const std::string& program, const std::vector<std::string>& args, const MainRun& run) {
  try {
    int status = 0;
    // The ending signals are taken only by the thread of the run, which starts the solver.
    yices::setEndSignalsBlocked(true);
    parsing::runWithLargeStack([&] {
      yices::setEndSignalsBlocked(false);
      status = run(args);
    });
    return status;
  } catch (const Fatal& f) {
    return reportFatal(program, f.message);
  } catch (const std::bad_alloc&) {
    return reportFatal(program, "out of memory");
  }
}

}  // namespace

int mainOfProgram(int argc, char** argv, const MainRun& run) {
  std::string program = programName(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  yices::endSolversOnSignals();
  yices::keepSolversUntilTheEnd();
  int status = runProgram(program, args, run);
  std::cout.flush();
  // A signal that came meanwhile ends the program now, and one while the solver is given
  // its moment to end kills it at once.
  yices::setEndSignalsBlocked(false);
  yices::endSolvers();
  return status;
}

}  // namespace vorlax
