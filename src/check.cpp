#include "check.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "fatal.hpp"
#include "goal_serial.hpp"
#include "script.hpp"
#include "typecheck.hpp"
#include "yices.hpp"
#include "yices_domain.hpp"

namespace vorlax {

namespace y = yices;
using y::ExpYP;
using y::ResY;

namespace {

// ---- the solver ----

// One solver with the domain and the goal set up; questions are asked in scopes of their
// own, and what a question's model says of the run is kept from the last one answered yes.
class Session {
 public:
  Session(const EnvLookup& env, const DumpText& domainCmds, const DumpText& goalCmds) {
    std::optional<std::string> exe = env("YICES_EXE");
    if (!exe) fatal("YICES_EXE: getEnv: does not exist (no environment variable)");
    pipe_ = y::createYicesPipe(*exe, {});
    for (const DumpText* text : {&domainCmds, &goalCmds})
      for (const std::string& piece : text->pieces()) y::uploadText(pipe_, piece);
  }

  void send(y::CmdY cmd) { y::runCmdsYPrime(pipe_, std::vector<y::CmdY>{std::move(cmd)}); }
  void assertAll(const std::vector<ExpYP>& facts) {
    for (const auto& f : facts) send(y::mkC(y::ASSERT{f}));
  }

  // Whether the facts can hold together with all that is asserted outside any scope. An
  // undecided answer counts as yes, and is remembered.
  bool possible(const std::vector<ExpYP>& facts, bool keepModel = false) {
    send(y::mkC(y::PUSH{}));
    assertAll(facts);
    ResY res = y::checkY(pipe_);
    send(y::mkC(y::POP{}));
    if (res.kind() == ResY::InCon) solverComplaint(res);
    if (res.kind() == ResY::UnSat) return false;
    undecided_ = undecided_ || res.kind() == ResY::Unknown;
    if (keepModel) model_ = res.model();
    return true;
  }

  const std::vector<ExpYP>& model() const { return model_; }
  bool undecided() const { return undecided_; }

 private:
  y::YicesPipe pipe_;
  std::vector<ExpYP> model_;
  bool undecided_ = false;
};

// ---- the clauses of the procedures, one predicate each ----

// Each require and ensure clause of the procedures that the script calls, defined as a
// predicate over the procedure's parameters and the step, as the procedure's own transition
// predicate reads it; the names have a "-", which no name of a domain has.
class Clauses {
 public:
  Clauses(const ast::Domain& dom, const std::vector<ScriptCall>& calls, Session& session) {
    for (const auto& c : calls) {
      const std::string& name = c.proc->prcdName;
      if (typed_.count(name)) continue;
      auto r = tc::typecheckProcedure(dom, *c.proc);
      if (!r.ok) fatal("Error typechecking domain: " + r.error);
      const tc::Procedure& p = typed_.emplace(name, std::move(r.value)).first->second;
      for (std::size_t k = 0; k < p.prcdReq.size(); ++k)
        session.send(define(name, "require", k, p, exprY(preIdx, preIdx, *p.prcdReq[k].clauseExpr)));
      for (std::size_t k = 0; k < p.prcdEns.size(); ++k)
        session.send(define(name, "ensure", k, p, exprY(preIdx, postIdx, *p.prcdEns[k].clauseExpr)));
    }
  }

  // Clause k of the call's require (or ensure) clauses, at the call's step.
  ExpYP require(const ScriptCall& c, std::size_t step, std::size_t k) const { return at(c, step, "require", k); }
  ExpYP ensure(const ScriptCall& c, std::size_t step, std::size_t k) const { return at(c, step, "ensure", k); }
  std::vector<ExpYP> allRequires(const ScriptCall& c, std::size_t step) const {
    std::vector<ExpYP> all;
    for (std::size_t k = 0; k < typed(c).prcdReq.size(); ++k) all.push_back(require(c, step, k));
    return all;
  }
  const tc::Procedure& typed(const ScriptCall& c) const { return typed_.at(c.proc->prcdName); }

 private:
  static std::string nameOf(const std::string& proc, const char* kind, std::size_t k) {
    return std::string(kind) + "-" + proc + "-" + std::to_string(k + 1);
  }
  static y::CmdY define(const std::string& proc, const char* kind, std::size_t k,
                        const tc::Procedure& p, ExpYP body) {
    return y::mkC(y::DEFINE{{nameOf(proc, kind, k), curriedType(p.prcdArgs, boolTypeY)},
                            curriedLambda(p.prcdArgs, std::move(body))});
  }
  static ExpYP at(const ScriptCall& c, std::size_t step, const char* kind, std::size_t k) {
    ExpYP fn = varE(nameOf(c.proc->prcdName, kind, k));
    if (!c.args.empty()) {
      std::vector<ExpYP> values;
      for (const auto& a : c.args) values.push_back(a.value);
      fn = app(std::move(fn), std::move(values));
    }
    return app(std::move(fn), {litI(mpz_class(static_cast<unsigned long>(step)))});
  }

  std::map<std::string, tc::Procedure> typed_;
};

// The call made at the step: some procedure is called there (as in the search), and it is
// this one with these arguments.
std::vector<ExpYP> pinned(const ScriptCall& c, std::size_t step) {
  const ExpYP at = litI(mpz_class(static_cast<unsigned long>(step)));
  std::vector<ExpYP> pins;
  pins.push_back(y::mkE(y::EQ{app(varE("tag_array"), {at}), varE(procTagStr(c.proc->prcdName))}));
  for (std::size_t k = 0; k < c.args.size(); ++k) {
    const ExpYP index = litI(mpz_class(static_cast<unsigned long>(k + 1)));
    ExpYP sel = app(varE(argSelStr(c.proc->prcdArgs[k].declType)), {index, at});
    pins.push_back(y::mkE(y::EQ{std::move(sel), c.args[k].value}));
  }
  return pins;
}

ExpYP negation(ExpYP e) { return y::mkE(y::NOT{std::move(e)}); }

// ---- what the check finds ----

struct Finding {
  std::vector<std::string> lines;  // under the call (or the goal), each without indent
  bool fails = false;
};

// The labels of the clauses, "a", "a and b".
std::string labels(const std::vector<const tc::Clause*>& cs) {
  std::string text;
  for (std::size_t k = 0; k < cs.size(); ++k)
    text += (k == 0 ? "" : k + 1 == cs.size() ? " and " : ", ") + cs[k]->clauseName;
  return text;
}

// The require clauses of call `step`, after the calls before it are asserted.
Finding checkRequires(Session& s, const Clauses& cl, const ScriptCall& c, std::size_t step) {
  Finding f;
  const auto& reqs = cl.typed(c).prcdReq;
  const ast::Procedure& untyped = *c.proc;
  if (reqs.empty()) return f;
  std::vector<const tc::Clause*> failing;
  if (!s.possible(cl.allRequires(c, step))) {
    f.fails = true;
    for (std::size_t k = 0; k < reqs.size(); ++k)
      if (!s.possible({cl.require(c, step, k)})) failing.push_back(&reqs[k]);
    for (const auto* r : failing) {
      std::size_t k = static_cast<std::size_t>(r - reqs.data());
      f.lines.push_back("require " + r->clauseName + " fails: " + sourceText(*untyped.prcdReq[k].clauseExpr));
    }
    if (failing.empty()) {
      std::vector<const tc::Clause*> all;
      for (const auto& r : reqs) all.push_back(&r);
      f.lines.push_back("require " + labels(all) + " cannot all hold at once");
    }
    return f;
  }
  for (std::size_t k = 0; k < reqs.size(); ++k)
    if (s.possible({negation(cl.require(c, step, k))}))
      f.lines.push_back("require " + reqs[k].clauseName + " holds in some of the states the call " +
                        "may be made in, not in all: " + sourceText(*untyped.prcdReq[k].clauseExpr));
  return f;
}

// A call whose require clauses hold but that cannot be made: no state after it meets its
// ensure clauses (with what it leaves unchanged).
Finding explainImpossibleCall(Session& s, const Clauses& cl, const ScriptCall& c,
                              std::size_t step) {
  Finding f;
  f.fails = true;
  const auto& ens = cl.typed(c).prcdEns;
  std::vector<ExpYP> base = cl.allRequires(c, step);
  for (std::size_t k = 0; k < ens.size(); ++k) {
    std::vector<ExpYP> facts = base;
    facts.push_back(cl.ensure(c, step, k));
    if (!s.possible(facts))
      f.lines.push_back("ensure " + ens[k].clauseName + " cannot hold: " +
                        sourceText(*c.proc->prcdEns[k].clauseExpr));
  }
  if (f.lines.empty() && ens.empty())
    f.lines.push_back("no state after the call keeps all that it leaves unchanged");
  if (f.lines.empty()) {
    std::vector<const tc::Clause*> all;
    for (const auto& e : ens) all.push_back(&e);
    f.lines.push_back("ensure " + labels(all) + " cannot all hold at once, with all that the call " +
                      "leaves unchanged");
  }
  return f;
}

// The parts of a condition joined by "and", left to right.
void conjuncts(const ast::ExprP& e, std::vector<ast::ExprP>& out) {
  const ast::BinOpExpr* b = e->as<ast::BinOpExpr>();
  if (b && b->op.kind == BinOp::And) {
    conjuncts(b->left, out);
    conjuncts(b->right, out);
  } else {
    out.push_back(e);
  }
}

ExpYP goalAt(const ast::Domain& dom, const SerialGoal& goal, const ast::ExprP& e, std::size_t n) {
  return exprYgoal(mpz_class(static_cast<unsigned long>(n)), *tc::checkCondition("the goal", goal.vars, dom, e));
}

Finding checkGoal(Session& s, const ast::Domain& dom, const SerialGoal& goal, std::size_t n) {
  Finding f;
  ExpYP whole = goalAt(dom, goal, goal.goalExpr, n);
  if (s.possible({whole}, true)) {
    if (s.possible({negation(whole)}))
      f.lines.push_back("holds in some of the states the calls may lead to, not in all");
    return f;
  }
  f.fails = true;
  std::vector<ast::ExprP> parts;
  conjuncts(goal.goalExpr, parts);
  for (const auto& p : parts)
    if (parts.size() == 1 || !s.possible({goalAt(dom, goal, p, n)}))
      f.lines.push_back("fails: " + sourceText(*p));
  if (f.lines.empty()) f.lines.push_back("its conditions cannot all hold at once");
  return f;
}

// ---- the state along the run ----

// What the model says of the fields: (field, object, step) -> value, and which object each
// goal variable is.
class States {
 public:
  States(const SerialGoal& goal, const std::vector<ExpYP>& model)
      : objs_(objEquivalence(goal, model)) {
    for (const auto& entry : model) {
      const y::EQ* eq = entry->as<y::EQ>();
      if (!eq) continue;
      if (!read(*eq->left, eq->right)) read(*eq->right, eq->left);
      const y::VarE* a = eq->left->as<y::VarE>();
      const y::VarE* b = eq->right->as<y::VarE>();
      if (a && b && isGoalVar(a->name, goal)) objectOf_.emplace(a->name, b->name);
      else if (a && b && isGoalVar(b->name, goal)) objectOf_.emplace(b->name, a->name);
    }
  }

  std::optional<std::string> objectOf(const std::string& var) const {
    auto o = objectOf_.find(var);
    if (o == objectOf_.end()) return std::nullopt;
    return o->second;
  }
  // The field's value at the step, as the script writes values; nullopt when the model
  // does not say.
  std::optional<std::string> value(const std::string& field, const std::string& obj, std::size_t step) const {
    auto v = fields_.find({field, obj, mpz_class(static_cast<unsigned long>(step))});
    if (v == fields_.end()) return std::nullopt;
    if (const y::VarE* name = v->second->as<y::VarE>()) return showObject(name->name, objs_);
    return y::showExpY(*v->second);
  }

 private:
  // (f O k) = v
  bool read(const y::ExpY& side, const ExpYP& value) {
    const y::APP* a = side.as<y::APP>();
    if (!a || !a->fn || a->args.size() != 2) return false;
    const y::VarE* f = a->fn->as<y::VarE>();
    const y::VarE* o = a->args[0]->as<y::VarE>();
    const y::LitI* k = a->args[1]->as<y::LitI>();
    if (!f || !o || !k) return false;
    fields_.emplace(std::make_tuple(f->name, o->name, k->value), value);
    return true;
  }

  ObjMap objs_;
  std::map<std::string, std::string> objectOf_;
  std::map<std::tuple<std::string, std::string, mpz_class>, ExpYP> fields_;
};

// An object the report follows: a goal variable of a structure type, or an object that the
// script names itself.
struct Watched {
  std::string shownAs, object;
  const Struct* structure;
};

const Struct* structNamed(const ast::Domain& dom, const std::string& name) {
  for (const auto& s : dom.domStructs)
    if (s.structName == name) return &s;
  return nullptr;
}

// The objects that the script uses and no goal variable names, in order of first use.
std::vector<std::string> unnamedObjects(const std::vector<ScriptCall>& calls) {
  std::vector<std::string> names;
  for (const auto& c : calls)
    for (const auto& a : c.args)
      if (a.kind == ScriptArg::Object && std::find(names.begin(), names.end(), a.text) == names.end())
        names.push_back(a.text);
  return names;
}

std::vector<Watched> watched(const ast::Domain& dom, const SerialGoal& goal, const States& states,
                             const std::vector<std::string>& unnamed) {
  std::vector<Watched> w;
  for (const auto& v : goal.vars) {
    const StructType* t = v.declType.as<StructType>();
    std::optional<std::string> obj = states.objectOf(v.declName);
    if (t && obj && structNamed(dom, t->name)) w.push_back({v.declName, *obj, structNamed(dom, t->name)});
  }
  for (const auto& name : unnamed)
    if (auto s = objectStructure(dom, name)) w.push_back({name, name, structNamed(dom, *s)});
  return w;
}

// "  tank.level: 4 -> 10" for each field of a watched object that the call at `step` changed.
std::vector<std::string> changes(const std::vector<Watched>& w, const States& states, std::size_t step) {
  std::vector<std::string> lines;
  for (const auto& o : w)
    for (const auto& f : o.structure->structDecls) {
      auto before = states.value(f.declName, o.object, step);
      auto after = states.value(f.declName, o.object, step + 1);
      if (before && after && *before != *after)
        lines.push_back(o.shownAs + "." + f.declName + ": " + *before + " -> " + *after);
    }
  return lines;
}

std::string startValues(const Watched& o, const States& states) {
  std::string text;
  for (const auto& f : o.structure->structDecls)
    if (auto v = states.value(f.declName, o.object, 0))
      text += (text.empty() ? "" : ", ") + f.declName + " = " + *v;
  return text;
}

// ---- the report ----

struct Outcome {
  std::vector<Finding> calls;  // one per call checked, the failing one last
  std::optional<Finding> goal;
};

Outcome walk(Session& s, const ast::Domain& dom, const SerialGoal& goal,
             const std::vector<ScriptCall>& calls) {
  Clauses clauses(dom, calls, s);
  Outcome o;
  for (std::size_t step = 0; step < calls.size(); ++step) {
    const ScriptCall& c = calls[step];
    o.calls.push_back(checkRequires(s, clauses, c, step));
    if (o.calls.back().fails) return o;
    std::vector<ExpYP> pins = pinned(c, step);
    pins.push_back(goalAction(mpz_class(static_cast<unsigned long>(step))).as<y::ASSERT>()->expr);
    if (!s.possible(pins, true)) {
      Finding why = explainImpossibleCall(s, clauses, c, step);
      o.calls.back().lines.insert(o.calls.back().lines.end(), why.lines.begin(), why.lines.end());
      o.calls.back().fails = true;
      return o;
    }
    s.assertAll(pins);
  }
  o.goal = checkGoal(s, dom, goal, calls.size());
  return o;
}

void report(std::ostream& out, const Outcome& o, const Session& s, const ast::Domain& dom,
            const SerialGoal& goal, const std::vector<ScriptCall>& calls) {
  const States states(goal, s.model());
  const std::vector<std::string> unnamed = unnamedObjects(calls);
  const std::vector<Watched> w = watched(dom, goal, states, unnamed);
  for (std::size_t k = 0; k < o.calls.size(); ++k) {
    out << "call " << k + 1 << ": " << calls[k].text << '\n';
    for (const auto& l : o.calls[k].lines) out << "  " << l << '\n';
    if (!o.calls[k].fails)
      for (const auto& l : changes(w, states, k)) out << "  " << l << '\n';
  }
  if (o.goal) {
    out << "goal after call " << calls.size() << (o.goal->fails ? ": fails" : ": holds") << '\n';
    for (const auto& l : o.goal->lines) out << "  " << l << '\n';
  }
  for (const auto& obj : w) {
    if (std::find(unnamed.begin(), unnamed.end(), obj.shownAs) == unnamed.end()) continue;
    std::string start = startValues(obj, states);
    out << obj.shownAs << ": no goal variable names this object, and its fields start with any value"
        << (start.empty() ? "" : " (here " + start + ")") << "; see \"Pinning a universe\" in the README\n";
  }
  if (s.undecided()) out << "the solver could not decide some of these questions; each such one is taken as possible\n";
  if (!o.calls.empty() && o.calls.back().fails) {
    const ScriptCall& c = calls[o.calls.size() - 1];
    out << "not a plan: call " << o.calls.size() << ", line " << c.line << ", cannot be made\n";
  } else if (o.goal && o.goal->fails) {
    out << "not a plan: the goal cannot hold after the last call\n";
  } else {
    out << "a plan: the calls can be made one after the other, and the goal holds after the last\n";
  }
}

}  // namespace

int checkScript(std::ostream& out, const EnvLookup& env, const DumpText& domainCmds,
                const DumpText& goalCmds, const ast::Domain& dom, const SerialGoal& goal,
                const std::vector<ScriptCall>& calls) {
  Session session(env, domainCmds, goalCmds);
  Outcome o = walk(session, dom, goal, calls);
  report(out, o, session, dom, goal, calls);
  bool plan = o.goal && !o.goal->fails;
  return plan ? 0 : 1;
}

}  // namespace vorlax
