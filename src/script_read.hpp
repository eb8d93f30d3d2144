// A call script read back from its text, in exactly the form vorlax prints it: one call a
// line, `proc (arg,arg)`, each argument a goal variable, an object of the encoding
// (`Item_obj3`, `null_Item`) or a literal of the parameter's type (`-3`, `1/2`, `true`).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast.hpp"
#include "goal.hpp"
#include "math/smt/yices/syntax.hpp"

namespace vorlax {

// The two parts of a call's line, not yet looked up: "fill (tank,6)" -> fill, [tank, 6].
struct CallText {
  std::string proc;
  std::vector<std::string> args;
};
// nullopt for a line not of the form `name (a,b)` (`name ()` without arguments).
std::optional<CallText> splitCall(std::string_view line);

// The structure whose object `name` is, for the names the encoding gives objects (S_obj1 to
// S_obj4 and null_S of a structure S of the domain); nullopt for any other name.
std::optional<std::string> objectStructure(const ast::Domain& dom, const std::string& name);

struct ScriptArg {
  enum Kind { GoalVar, Object, Literal } kind;
  std::string text;      // as written
  yices::ExpYP value;    // the solver's term for it
};

struct ScriptCall {
  std::size_t line = 0;  // from 1
  const ast::Procedure* proc = nullptr;
  std::vector<ScriptArg> args;
  std::string text;  // the line as written
};

// The calls of a script. Blank lines are passed over, and so is a first line "Unknown" (the
// script after it is the solver's unfinished model). Fatal, naming the file and the line: a
// line that is no call, a procedure the domain does not have, a call with the wrong number
// of arguments, an argument that is neither a goal variable nor an object nor a literal of
// its parameter's type; and a script without calls ("Unsatisfiable" or an empty file).
std::vector<ScriptCall> readScriptCalls(const ast::Domain& dom, const SerialGoal& goal,
                                        const std::string& file, const std::string& text);

}  // namespace vorlax
