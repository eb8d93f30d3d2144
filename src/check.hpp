// vorlax-check: whether a call script is a plan, asked of the solver on the same encoding that
// the search uses, and what happens along it.
//
// The encoding says which states a call may lead to, not one state: fields that the initial
// conditions leave open start with any value, and an ensure clause may allow several. The
// script counts as a plan when its calls, pinned one after the other (procedure and
// arguments, at the steps 0, 1, ...), can all be made and the goal can hold after the last:
// when some run of the script reaches the goal. That is what a plan of the search means, so
// every plan vorlax prints is one. A require clause or a goal that holds in some of those
// runs but not in all is remarked on; the state shown is that of one run, the solver's
// model of the whole check.
#pragma once
#include <ostream>
#include <vector>

#include "ast.hpp"
#include "driver.hpp"
#include "goal.hpp"
#include "script_read.hpp"
#include "search.hpp"

namespace vorlax {

// Checks `calls` with the solver that `env` names in YICES_EXE, on top of the domain and
// goal-setup commands, and writes the report to `out`. Returns the exit status: 0 for a
// plan, 1 for a script that is not one.
int checkScript(std::ostream& out, const EnvLookup& env, const DumpText& domainCmds,
                const DumpText& goalCmds, const ast::Domain& dom, const SerialGoal& goal,
                const std::vector<ScriptCall>& calls);

}  // namespace vorlax
