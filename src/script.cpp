/*
 * Rebuilds the call script encoded in a solver model, a list of expressions of which equations
 * carry the information. buildTagMap maps each step number to a procedure name, from equations
 * that pair tag_array(step) with a variable whose name ends in tagStr. buildArgMap needs that tag
 * map: it maps each step and parameter index to a value, from equations with a two-argument
 * selector named after the parameter's type. objEquivalence maps model names to the goal variables
 * they equal. generateScript builds the tag map and the object map, builds the argument map only
 * if some called procedure has parameters, and reconstrFromMaps writes one line "name (args)" per
 * tag entry.
 */
#include "script.hpp"

#include <sstream>

#include "fatal.hpp"
#include "types.hpp"
#include "yices.hpp"

namespace vorlax {

using yices::APP;
using yices::EQ;
using yices::ExpY;
using yices::ExpYP;
using yices::LitI;
using yices::VarE;

namespace {

[[noreturn]] void mapFindFailed() { fatal("Map.find: element not in the map"); }

const EQ& equation(const ExpY& entry) {
  const EQ* eq = entry.as<EQ>();
  // The tag and argument passes end the run on any entry that is not an equation, while
  // objEquivalence skips such entries.
  if (!eq) fatal("inspectTag: model entry is not an equation");
  return *eq;
}

// (name lit ...) with a plain function name and only integer-literal arguments.
const APP* appOfVar(const ExpY& e, std::size_t arity, const std::string** fn) {
  // Returns null unless the arity matches exactly; on success *fn points into the expression and
  // is valid only as long as e lives.
  const APP* app = e.as<APP>();
  if (!app || !app->fn || app->args.size() != arity) return nullptr;
  const VarE* f = app->fn->as<VarE>();
  if (!f) return nullptr;
  for (const auto& a : app->args)
    if (!a || !a->is<LitI>()) return nullptr;
  *fn = &f->name;
  return app;
}

}  // namespace

// ---- tag map ----

std::optional<std::string> stripSuffix(const std::string& suffix, const std::string& s) {
  // With suffix "_x", "open_x" gives "open", "_x" gives "", and any string shorter than the suffix
  // gives no value.
  if (s.size() < suffix.size() || s.compare(s.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  return s.substr(0, s.size() - suffix.size());
}

std::optional<mpz_class> tagNumM(const ExpY& e) {
  const std::string* fn = nullptr;
  const APP* app = appOfVar(e, 1, &fn);
  if (!app || *fn != "tag_array") return std::nullopt;
  return app->args[0]->as<LitI>()->value;
}

std::optional<std::string> tagM(const ExpY& e) {
  const VarE* v = e.as<VarE>();
  if (!v) return std::nullopt;
  return stripSuffix(tagStr, v->name);
}

void inspectTag(const ExpY& entry, TagMap& tags) {
  const EQ& eq = equation(entry);
  // Either side may hold the step or the name, so (= tag_array(3) open<tagStr>) and its mirror
  // both give step 3 for "open"; an equation with only one of the two is ignored.
  std::optional<mpz_class> step = tagNumM(*eq.left);
  if (!step) step = tagNumM(*eq.right);
  std::optional<std::string> name = tagM(*eq.left);
  if (!name) name = tagM(*eq.right);
  if (step && name) tags.emplace(*step, *name);  // an earlier entry keeps its step
}

TagMap buildTagMap(const std::vector<ExpYP>& model) {
  TagMap tags;
  for (const auto& entry : model) inspectTag(*entry, tags);
  return tags;
}

// ---- argument map ----

std::optional<ArgTerm> argM(const TagMap& tags, const ast::Domain& dom, const ExpY& e) {
  const std::string* fn = nullptr;
  const APP* app = appOfVar(e, 2, &fn);
  if (!app) return std::nullopt;
  const mpz_class& index = app->args[0]->as<LitI>()->value;
  const mpz_class& step = app->args[1]->as<LitI>()->value;
  auto tag = tags.find(step);
  // Without any procedure the lookup by name fails before the step is needed.
  if (dom.domProcs.empty()) findProcUnsafe(dom, tag == tags.end() ? std::string() : tag->second);
  if (tag == tags.end()) mapFindFailed();
  const ast::Procedure& proc = findProcUnsafe(dom, tag->second);
  // An index above the arity means the term is not an argument of this procedure: with 2
  // parameters, index 3 gives no value rather than an error.
  if (index > static_cast<unsigned long>(proc.prcdArgs.size())) return std::nullopt;
  if (index <= 0) fatal("Prelude.(!!): negative index");
  // By this point the index lies in 1..size, so get_ui and the 0-based lookup are in range.
  std::string typeText = showType(proc.prcdArgs[index.get_ui() - 1].declType);
  // The selector of a parameter is named exactly after its type; a name that merely starts
  // with the type text belongs to another type (Acc and Account).
  if (*fn != typeText + argStr) return std::nullopt;
  return ArgTerm{std::move(typeText), index, step};
}

void inspectArg(const TagMap& tags, const ast::Domain& dom, const ExpY& entry, ArgMap& args) {
  const EQ& eq = equation(entry);
  std::optional<ArgTerm> a = argM(tags, dom, *eq.left);
  std::optional<ArgTerm> b = argM(tags, dom, *eq.right);
  // Exactly one side must be an argument term; the other side is its value.
  if (a.has_value() == b.has_value()) return;
  const ArgTerm& term = a ? *a : *b;
  const ExpYP& value = a ? eq.right : eq.left;
  args[term.step].emplace(term.index, value);  // an earlier entry keeps its index
}

ArgMap buildArgMap(const TagMap& tags, const ast::Domain& dom, const std::vector<ExpYP>& model) {
  ArgMap args;
  for (const auto& entry : model) inspectArg(tags, dom, *entry, args);
  return args;
}

// ---- object map ----

bool isGoalVar(const std::string& name, const SerialGoal& goal) {
  for (const auto& d : goal.vars)
    if (d.declName == name) return true;
  return false;
}

ObjMap objEquivalence(const SerialGoal& goal, const std::vector<ExpYP>& model) {
  ObjMap objs;
  for (const auto& entry : model) {
    const EQ* eq = entry->as<EQ>();
    if (!eq) continue;
    const VarE* a = eq->left->as<VarE>();
    const VarE* b = eq->right->as<VarE>();
    if (!a || !b) continue;
    // When both sides are goal variables, the right name maps to the left; emplace keeps the first
    // equation seen for a name.
    if (isGoalVar(a->name, goal))
      objs.emplace(b->name, a->name);
    else if (isGoalVar(b->name, goal))
      objs.emplace(a->name, b->name);
  }
  return objs;
}

// ---- script text ----

const std::vector<Decl>& procParams(const ast::Domain& dom, const std::string& name) {
  // An unknown procedure name ends the run with a fatal error.
  for (const auto& p : dom.domProcs)
    if (p.prcdName == name) return p.prcdArgs;
  fatal("no proc " + name + " found");
}

std::string showObject(const std::string& name, const ObjMap& objs) {
  auto obj = objs.find(name);
  // Names without an entry are shown unchanged.
  return obj == objs.end() ? name : obj->second;
}

std::string freeValue(const Type& t, const ObjMap& objs) {
  // A parameter with no entry in the model gets a fixed value: 0 for numbers, false for booleans,
  // or the struct's null object shown through the object map.
  if (t.is<IntType>() || t.is<DoubleType>()) return "0";
  if (t.is<BoolType>()) return "false";
  if (const StructType* s = t.as<StructType>()) return showObject(nullStr(s->name), objs);
  fatal("a parameter of type " + showType(t) + " has no value to write");
}

std::string reconstrArgs(const std::vector<Decl>& params, const mpz_class& step,
                         const ObjMap& objs, const ArgMap& args) {
  // Returns without touching args, so the empty noArgs passed for parameterless procedures is
  // never searched.
  if (params.empty()) return "";
  // Serves a step that has no argument entries, so that each of its parameters falls back to
  // freeValue.
  static const std::map<mpz_class, ExpYP> none;
  auto entries = args.find(step);
  const auto& values = entries == args.end() ? none : entries->second;
  std::string text;
  for (std::size_t k = 0; k < params.size(); ++k) {
    if (k > 0) text += ",";
    // Parameter k counting from 0 has index k+1 in the model, so the second parameter is looked up
    // under 2.
    auto value = values.find(mpz_class(static_cast<unsigned long>(k + 1)));
    if (value == values.end())
      text += freeValue(params[k].declType, objs);
    else if (const VarE* v = value->second->as<VarE>())
      text += showObject(v->name, objs);
    else
      text += yices::showExpY(*value->second);
  }
  return text;
}

std::string reconstrFromMaps(const ast::Domain& dom, const TagMap& tags,
                             const std::function<const ArgMap&()>& args, const ObjMap& objs) {
  static const ArgMap noArgs;
  std::string script;
  for (const auto& [step, name] : tags) {
    const std::vector<Decl>& params = procParams(dom, name);
    // The argument map is built only when a procedure with parameters is met; a script of
    // parameterless calls never builds it.
    const ArgMap& argMap = params.empty() ? noArgs : args();
    script += name;
    script += " (";
    script += reconstrArgs(params, step, objs, argMap);
    // For example "open (acc1,0)\n"; a procedure with no parameters gives "name ()\n".
    script += ")\n";
  }
  return script;
}

std::string generateScript(const SerialGoal& goal, const ast::Domain& dom,
                           const std::vector<ExpYP>& model) {
  TagMap tags = buildTagMap(model);
  std::optional<ArgMap> argMap;
  auto args = [&]() -> const ArgMap& {
    // Built at most once, on the first call, and then shared by every later step.
    if (!argMap) argMap = buildArgMap(tags, dom, model);
    return *argMap;
  };
  ObjMap objs = objEquivalence(goal, model);
  return reconstrFromMaps(dom, tags, args, objs);
}

}  // namespace vorlax
