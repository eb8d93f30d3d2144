// vorlax: reads a domain and a serialization file and searches for a shortest call script.
#include <iostream>
#include <string>
#include <vector>

#include "driver.hpp"
#include "driver_main.hpp"
#include "search.hpp"

namespace {

using namespace vorlax;

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cout << "Usage: vorlax domain serialization [-d]\n";
    return 0;
  }
  const std::string& domainFile = args[0];
  const std::string& serialFile = args[1];
  std::string domainText = readInputFile(domainFile);
  std::string serialText = readInputFile(serialFile);
  Inputs in = parseInputs(domainFile, domainText, serialFile, serialText);
  // Each dump is complete before the next step starts; the serialization dump is not
  // touched when the domain fails.
  auto domainCmds = generateDomain(in.dom, domainFile, serialFile);
  auto goalCmds = generateGoal(in.dom, in.goal, domainFile, serialFile);
  bool debug = args.size() == 3 && args[2] == "-d";
  runCommands(debug, domainCmds, goalCmds, in.dom, in.goal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return vorlax::mainOfProgram(argc, argv, run); }
