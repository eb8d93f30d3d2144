/*
 * Reads a call script back from its text and checks each call against the domain and the goal.
 * readScriptCalls cuts the text into lines numbered from 1 and hands each line that is not passed
 * over to readCall. readCall splits the line with splitCall, looks up the procedure and checks the
 * argument count, then readArg classifies each argument in turn: goal variable first, then encoded
 * object name, then literal of the parameter's type. Every mismatch ends the run through At::fail,
 * which names the file and the line.
 */
#include "script_read.hpp"

#include <cctype>

#include "fatal.hpp"
#include "yices.hpp"

namespace vorlax {

namespace y = yices;

namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// An integer as vorlax prints one: decimal digits, "-" before a negative one.
std::optional<mpz_class> readInteger(std::string_view s) {
  // The minus sign is stripped only for the digit check; the mpz is built from the whole text, so
  // "-12" gives -12, while "-", "" and "+3" give nullopt.
  std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (!allDigits(digits)) return std::nullopt;
  return mpz_class(std::string(s));
}

// The term of a literal of type t, or nullptr: an integer for Int, an integer or a fraction
// n/d for Double, true or false for Bool.
y::ExpYP literalOf(const Type& t, const std::string& text) {
  if (t.is<IntType>()) {
    if (auto k = readInteger(text)) return litI(*k);
  } else if (t.is<DoubleType>()) {
    // "3" has no slash, so substr(0, npos) is the whole text and the value is 3/1; "-1/4" gives
    // numerator -1 and denominator 4; "1/0" and "1/-2" fall through to nullptr.
    auto slash = text.find('/');
    std::string_view whole(text);
    auto num = readInteger(whole.substr(0, slash));
    if (slash == std::string::npos && num) return y::mkE(y::LitR{y::Ratio::make(*num, 1)});
    if (num && allDigits(whole.substr(slash + 1))) {
      mpz_class den(text.substr(slash + 1));
      if (den != 0) return y::mkE(y::LitR{y::Ratio::make(*num, den)});
    }
  } else if (t.is<BoolType>() && (text == "true" || text == "false")) {
    return y::mkE(y::LitB{text == "true"});
  }
  return nullptr;
}

const char* literalForm(const Type& t) {
  if (t.is<IntType>()) return "an integer such as -3";
  if (t.is<DoubleType>()) return "an integer or a fraction such as -1/4";
  if (t.is<BoolType>()) return "true or false";
  return "no literal";
}

const Decl* goalVar(const SerialGoal& goal, const std::string& name) {
  for (const auto& d : goal.vars)
    if (d.declName == name) return &d;
  return nullptr;
}

std::string paramText(const Decl& d) { return d.declName + " : " + showType(d.declType); }

// Where a script's errors are: "plan, line 3".
struct At {
  const std::string& file;
  std::size_t line;
  [[noreturn]] void fail(const std::string& what) const {
    fatal(file + ", line " + std::to_string(line) + ": " + what);
  }
};

ScriptArg readArg(const ast::Domain& dom, const SerialGoal& goal, const At& at,
                  const ast::Procedure& p, std::size_t k, const std::string& text) {
  const Decl& param = p.prcdArgs[k];
  const std::string which = "argument " + std::to_string(k + 1) + " of " + p.prcdName + ", " +
                            paramText(param) + ", is " + text;
  // A goal variable is tried before object names, so a name that is both is read as the goal
  // variable; its declared type must equal the parameter's type.
  if (const Decl* v = goalVar(goal, text)) {
    if (!(v->declType == param.declType))
      at.fail(which + ", a goal variable of type " + showType(v->declType));
    return {ScriptArg::GoalVar, text, varE(text)};
  }
  // An encoded object only fits a parameter of that same structure; an object of another
  // structure, or one passed to a non-structure parameter, is fatal.
  if (auto s = objectStructure(dom, text)) {
    const StructType* want = param.declType.as<StructType>();
    if (!want || want->name != *s) at.fail(which + ", an object of " + *s);
    return {ScriptArg::Object, text, varE(text)};
  }
  // A structure parameter that got here has neither a goal variable nor an object, and a structure
  // has no literal, so the message lists the object names it would accept.
  if (const StructType* s = param.declType.as<StructType>())
    at.fail(which + ": neither a goal variable of type " + s->name + " nor an object of it (" +
            objName(s->name, 1) + " to " + objName(s->name, 4) + ", " + nullStr(s->name) + ")");
  if (y::ExpYP lit = literalOf(param.declType, text)) return {ScriptArg::Literal, text, lit};
  // at.fail does not return, so no value is needed after this call.
  at.fail(which + ": neither a goal variable of type " + showType(param.declType) + " nor " +
          literalForm(param.declType));
}

ScriptCall readCall(const ast::Domain& dom, const SerialGoal& goal, const At& at,
                    const std::string& line) {
  // Checked before splitCall, so the solver's "no plan" verdict gets its own message rather than
  // the generic "not a call" one.
  if (line == "Unsatisfiable")
    at.fail("\"Unsatisfiable\" is vorlax's answer when it finds no plan: there is no call to check");
  std::optional<CallText> call = splitCall(line);
  if (!call)
    at.fail("\"" + line + "\" is not a call; write each call as vorlax prints it, " +
            "procedure (arg,...)");
  const ast::Procedure* proc = nullptr;
  // The first procedure with a matching name is taken.
  for (const auto& p : dom.domProcs)
    if (p.prcdName == call->proc) {
      proc = &p;
      break;
    }
  if (!proc) at.fail("the domain has no procedure " + call->proc);
  // The count is checked before readArg, which indexes prcdArgs by the argument's position.
  if (call->args.size() != proc->prcdArgs.size()) {
    std::string params;
    for (const auto& d : proc->prcdArgs) params += (params.empty() ? "" : ", ") + paramText(d);
    at.fail(proc->prcdName + " takes " + std::to_string(proc->prcdArgs.size()) +
            " arguments (" + params + "), the line gives " + std::to_string(call->args.size()));
  }
  ScriptCall c;
  c.line = at.line;
  c.proc = proc;
  c.text = line;
  for (std::size_t k = 0; k < call->args.size(); ++k)
    c.args.push_back(readArg(dom, goal, at, *proc, k, call->args[k]));
  return c;
}

}  // namespace

// For "fill (tank,6)": open is 4, proc is "fill", and inside is the 6 characters "tank,6". An
// empty line has no " (", so back() is never reached on it; open == 0 rejects a line with no name.
std::optional<CallText> splitCall(std::string_view line) {
  auto open = line.find(" (");
  if (open == 0 || open == std::string_view::npos || line.back() != ')') return std::nullopt;
  CallText c;
  c.proc = std::string(line.substr(0, open));
  std::string_view inside = line.substr(open + 2, line.size() - open - 3);
  for (char ch : c.proc)
    if (ch == ' ' || ch == '(' || ch == ')' || ch == ',') return std::nullopt;
  if (inside.empty()) return c;
  // Each argument must be non-empty and hold no space or parenthesis, so "f (a,,b)" and "f (a,)"
  // are rejected.
  for (std::size_t from = 0;;) {
    std::size_t comma = inside.find(',', from);
    std::string_view arg = inside.substr(from, comma == std::string_view::npos ? comma : comma - from);
    if (arg.empty() || arg.find_first_of(" ()") != std::string_view::npos) return std::nullopt;
    c.args.emplace_back(arg);
    if (comma == std::string_view::npos) return c;
    from = comma + 1;
  }
}

// Each structure is tested against its null name and its four object names; the first structure
// with a match is returned.
std::optional<std::string> objectStructure(const ast::Domain& dom, const std::string& name) {
  for (const auto& s : dom.domStructs) {
    if (name == nullStr(s.structName)) return s.structName;
    for (int k = 1; k <= 4; ++k)
      if (name == objName(s.structName, k)) return s.structName;
  }
  return std::nullopt;
}

std::vector<ScriptCall> readScriptCalls(const ast::Domain& dom, const SerialGoal& goal,
                                        const std::string& file, const std::string& text) {
  std::vector<ScriptCall> calls;
  std::size_t number = 0;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // A trailing carriage return is dropped, so text with CRLF line ends reads like text with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped but still counted, so error line numbers match the file.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // "Unknown" is passed over only as the very first line.
    if (line == "Unknown" && calls.empty() && number == 1) continue;
    calls.push_back(readCall(dom, goal, At{file, number}, line));
  }
  if (calls.empty()) fatal(file + ": no call to check: the file holds no call script");
  return calls;
}

}  // namespace vorlax
