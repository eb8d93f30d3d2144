// What vorlax and vorlax-check share around their runs: the command line, the one fatal-error
// path, the large stack of the run's thread, and the end of every solver on any way out.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vorlax {

// The run of a program: its arguments (without the program's name) -> its exit status.
using MainRun = std::function<int(const std::vector<std::string>&)>;

// The whole of main: `run` on a thread with a large stack that alone takes the ending
// signals; a Fatal it throws is reported as "<program>: <message>" with exit status 1;
// standard output is flushed and the solvers ended before it returns the exit status.
int mainOfProgram(int argc, char** argv, const MainRun& run);

}  // namespace vorlax
