// vorlax-check: reads a domain, a serialization file and a call script in the form vorlax
// prints, and says whether the script is a plan and what happens along it.
#include <iostream>
#include <string>
#include <vector>

#include "check.hpp"
#include "driver.hpp"
#include "driver_main.hpp"
#include "script_read.hpp"

namespace {

using namespace vorlax;

int run(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    // no status of a check: neither 0 (a plan) nor 1 (not a plan)
    std::cerr << "Usage: vorlax-check domain serialization plan\n";
    return 2;
  }
  const std::string& domainFile = args[0];
  const std::string& serialFile = args[1];
  const std::string& planFile = args[2];
  std::string domainText = readInputFile(domainFile);
  std::string serialText = readInputFile(serialFile);
  std::string planText = readInputFile(planFile);
  Inputs in = parseInputs(domainFile, domainText, serialFile, serialText);
  DumpText domainCmds = domainCommands(in.dom, domainFile);
  DumpText goalCmds = goalCommands(in.dom, in.goal, domainFile, serialFile);
  std::vector<ScriptCall> calls = readScriptCalls(in.dom, in.goal, planFile, planText);
  return checkScript(std::cout, getEnv, domainCmds, goalCmds, in.dom, in.goal, calls);
}

}  // namespace

int main(int argc, char** argv) { return vorlax::mainOfProgram(argc, argv, run); }
