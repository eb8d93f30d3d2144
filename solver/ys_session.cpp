/*
 * Runs the commands of the solver language, read one at a time from a character source, against a
 * Z3 solver held by the session. run starts a thread with a large stack that calls runHere, which
 * calls runCommands. That loop reads each command and hands it to execute, and it turns a
 * SolverError or Z3 exception into one message that carries the input line and the start of the
 * command. Every formula given to solver_ is also recorded in given_, so renewMain can rebuild the
 * solver. Assertions made inside a push are guarded by that scope's indicator, and a pop gives the
 * indicator's negation. After max-sat, printModel writes the constants' values and, for each
 * function, its value at the argument tuples that occur in the formulas.
 */
#include "ys_session.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>

namespace vxsolver {

// ---------------------------------------------------------------- output

void Output::text(const std::string& s) {
  // Empty text changes neither flag, so an echo of "" does not count as output and leaves no blank
  // line.
  if (s.empty()) return;
  os_ << s;
  // atLineStart_ follows the last character written: after echo "ab", endCommand adds one '\n';
  // after echo "ab\n" it adds none.
  atLineStart_ = s.back() == '\n';
  wrote_ = true;
}

void Output::prompt() {
  os_ << "yices > ";
  // The prompt does not set wrote_, so after a command that writes nothing the next prompt stays
  // on the same line; endLine at the end of input still closes it.
  atLineStart_ = false;
}

void Output::endLine() {
  if (!atLineStart_) {
    os_ << '\n';
    atLineStart_ = true;
  }
}

// The output goes out when the input is read again (FdSource's beforeBlock), not after
// each command: the prompts and answers of the commands that came together leave together.
void Output::endCommand() {
  // Only a command that wrote something gets its line ended, and wrote_ is reset for the next
  // command.
  if (wrote_) endLine();
  wrote_ = false;
}

void Output::flush() { os_.flush(); }

// ---------------------------------------------------------------- session

Session::Session(std::ostream& out, std::ostream& err, Options opt, std::string program)
    : g_(ctx_), checker_(g_), builder_(g_, checker_), tr_(g_), solver_(ctx_), out_(out), err_(err), opt_(opt),
      program_(std::move(program)), symmetry_(ctx_), finite_(ctx_), steps_(ctx_), ranges_(ctx_), commute_(ctx_),
      layers_(side_), unreach_(side_) {
  renewMain();
}

void Session::renewMain() {
  // The new solver, built from mainConfig_, gets given_ replayed in order, so it holds the same
  // guarded assertions and closed-scope negations as the one it replaces.
  solver_ = smtSolver(ctx_, mainConfig_);
  for (const auto& g : given_) solver_.add(g);
}

void Session::give(const z3::expr& f) {
  solver_.add(f);
  // give is the one path that both feeds solver_ and records the formula; a formula added to
  // solver_ directly would be lost at the next renewMain.
  given_.push_back(f);
}

Session::~Session() = default;

std::string Session::lastAssertion() const { return last_ ? last_->to_string() : std::string(); }

// A message with its control characters other than line ends written as \\xNN.
static std::string printable(const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  std::string t;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes below 32 other than '\n', and 127, become four characters, so a tab (9) is written as
    // \x09; bytes of 128 and above pass unchanged.
    if ((c < 32 && c != '\n') || c == 127) {
      t += "\\x";
      t += hex[c >> 4];
      t += hex[c & 15];
    } else {
      t += ch;
    }
  }
  return t;
}

// The start of a command for a message: one line, blanks collapsed, at most about 80
// characters.
static std::string clip(const std::string& s) {
  constexpr size_t kShown = 80;
  std::string t;
  bool space = false;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    bool ws = c == ' ' || (c >= 9 && c <= 13);
    if (ws) {
      // A blank only marks a pending space once something has been kept: leading blanks vanish and
      // each run of blanks becomes one space, so "  (assert\n   x)" becomes "(assert x)".
      space = !t.empty();
      continue;
    }
    // The test comes before a character is appended, so the copy stops at the first nonblank
    // character after 80 kept ones, the single spaces counted; blanks after exactly 80 add no "
    // ...".
    if (t.size() >= kShown) return printable(t) + " ...";
    if (space) t += ' ';
    space = false;
    t += ch;
  }
  return printable(t);  // no NUL either, which would end the message
}

int Session::runCommands(CharSource& src, bool interactive, const std::string& where) {
  Reader reader(src);
  std::string raw;
  int line = 0;
  for (;;) {
    // The prompt is written before every read, including the read that finds the end of the input.
    if (interactive) out_.prompt();
    std::optional<SExp> cmd;
    try {
      // readCommand fills raw and line; both are used by the messages below, even when the read
      // itself throws.
      cmd = reader.readCommand(raw, line);
      if (!cmd) {
        // At the end of the input an open line (such as a trailing prompt) is closed and the
        // output flushed; the status is 0.
        out_.endLine();
        out_.flush();
        return 0;
      }
      bool more = execute(*cmd);
      out_.endCommand();
      if (!more) {
        out_.endLine();
        out_.flush();
        // -1 tells include that (exit) was met, so a nested file stops every enclosing run too.
        return -1;
      }
    } catch (const SolverError& e) {
      out_.endCommand();
      throw SolverError(where + "input line " + std::to_string(line) + ": " + (raw.empty() ? "" : clip(raw) + ": ") +
                        e.what());
    } catch (const z3::exception& e) {
      out_.endCommand();
      throw SolverError(where + "input line " + std::to_string(line) + ": " + (raw.empty() ? "" : clip(raw) + ": ") +
                        "the Z3 library failed: " + e.msg());
    }
  }
}

int Session::runHere(CharSource& src) {
  try {
    // The status of runCommands is dropped: both the end of the input and (exit) give 0.
    runCommands(src, opt_.interactive, "");
    return 0;
  } catch (const std::exception& e) {
    out_.endLine();
    out_.flush();
    // printable keeps control bytes that came from the input out of the error stream.
    err_ << program_ << ": " << printable(e.what()) << "\n";
    err_.flush();
    return 1;
  }
}

namespace {

// Carries the session, the source and the method to call into the thread, and carries the status
// back.
struct RunCall {
  Session* session;
  CharSource* src;
  int status;
  int (Session::*body)(CharSource&);
};

void* runCall(void* p) {
  auto* c = static_cast<RunCall*>(p);
  // The caller reads status only after pthread_join, which orders this write before that read.
  c->status = (c->session->*(c->body))(*c->src);
  return nullptr;
}

}  // namespace

int Session::run(CharSource& src) {
  RunCall call{this, &src, 1, &Session::runHere};
  pthread_attr_t attr;
  pthread_t thread;
  int error = pthread_attr_init(&attr);
  if (error == 0) {
    // The attributes are destroyed whether or not pthread_create succeeded.
    error = pthread_attr_setstacksize(&attr, kStackBytes);
    if (error == 0) error = pthread_create(&thread, &attr, runCall, &call);
    pthread_attr_destroy(&attr);
  }
  if (error != 0) {
    // On a smaller stack a deep input could overflow it: no run at all is better.
    err_ << program_ << ": cannot start the thread that runs the commands, with its stack of "
         << (kStackBytes >> 30) << " GiB: " << std::strerror(error) << "\n";
    err_.flush();
    return 1;
  }
  // run blocks until the thread ends, so the session is used only from that thread meanwhile.
  pthread_join(thread, nullptr);
  return call.status;
}

static void arity(const SExp& cmd, size_t least, size_t most) {
  // n counts operands without the keyword; execute has already checked that items[0] exists.
  size_t n = cmd.items.size() - 1;
  if (n < least || n > most) {
    // A range reads "1 or 2": "\"assert+\" takes 1 or 2 operands, 3 given"; "operand" is singular
    // only when most is 1.
    std::string want = least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most);
    throw SolverError("\"" + cmd.items[0].text + "\" takes " + want + " operand" + (most == 1 ? "" : "s") + ", " +
                      std::to_string(n) + " given");
  }
}

static bool boolOperand(const SExp& s) {
  if (s.isAtom("true")) return true;
  if (s.isAtom("false")) return false;
  throw SolverError("true or false expected, found " + s.show());
}

static mpz_class intOperand(const SExp& s) {
  bool isInt = false, ok = false;
  // A non-atom is rejected without parsing; parseNumber reports through isInt and ok.
  mpq_class q = s.kind == SExp::Atom ? parseNumber(s.text, isInt, ok) : mpq_class(0);
  if (!ok || !isInt) throw SolverError("an integer expected, found " + s.show());
  return q.get_num();
}

bool Session::execute(const SExp& cmd) {
  // This check guarantees items[0] to arity and to the dispatch below.
  if (cmd.items.empty() || cmd.items[0].kind != SExp::Atom) throw SolverError("a command must start with its keyword");
  const std::string& kw = cmd.items[0].text;
  if (kw == "define-type") {
    defineType(cmd);
  } else if (kw == "define") {
    define(cmd);
  } else if (kw == "assert") {
    arity(cmd, 1, 1);
    assertFormula(cmd.items[1]);
  } else if (kw == "assert+") {
    arity(cmd, 1, 2);
    ExprP e = builder_.expr(cmd.items[1]);
    checker_.checkBool(*e, "an assertion");
    std::optional<mpz_class> weight;
    if (cmd.items.size() == 3) weight = intOperand(cmd.items[2]);
    z3::expr f = tr_.formula(*e);
    // Ids start at 1 and only grow; reset leaves nextRetractId_ alone, so an id is never handed
    // out twice in a session.
    long id = nextRetractId_++;
    z3::expr ind = ctx_.bool_const(("assert+!" + std::to_string(id)).c_str());
    // f reaches the solver only behind its indicator (and the scope guard), so it constrains only
    // where the indicator is true; retract just flips the record's flag.
    give(guarded(z3::implies(ind, f)));
    // The record lives in g_.cur, so push saves it with the scope and pop restores the list as it
    // was.
    g_.cur.retractables.push_back(Retractable{id, ind, f, weight, false});
    last_ = f;
    status_ = "unknown";
    out_.line("id: " + std::to_string(id));
  } else if (kw == "retract") {
    arity(cmd, 1, 1);
    mpz_class id = intOperand(cmd.items[1]);
    bool found = false;
    for (auto& r : g_.cur.retractables)
      if (!r.retracted && mpz_class(r.id) == id) r.retracted = found = true;
    if (!found) throw SolverError("no retractable assertion has the id " + id.get_str());
    status_ = "unknown";
  } else if (kw == "check") {
    arity(cmd, 0, 0);
    check();
  } else if (kw == "max-sat") {
    arity(cmd, 0, 0);
    maxSat();
  } else if (kw == "set-evidence!") {
    arity(cmd, 1, 1);
    opt_.evidence = boolOperand(cmd.items[1]);
  } else if (kw == "set-arith-only!") {
    arity(cmd, 1, 1);
    // This command and set-verbosity! validate their operand and otherwise have no effect.
    boolOperand(cmd.items[1]);
  } else if (kw == "set-verbosity!") {
    arity(cmd, 1, 1);
    intOperand(cmd.items[1]);
  } else if (kw == "push") {
    arity(cmd, 0, 0);
    g_.saved.push_back(g_.cur);
    // Z3_mk_fresh_const gives each scope an indicator distinct from every earlier one, even after
    // pops.
    scopes_.push_back(z3::expr(ctx_, Z3_mk_fresh_const(ctx_, "scope", ctx_.bool_sort())));
    finite_.push(scopes_.back());
    steps_.push();
  } else if (kw == "pop") {
    arity(cmd, 0, 0);
    if (g_.saved.empty()) throw SolverError("\"pop\" without a matching \"push\"");
    // The copy saved at push comes back, so types, symbols, assertions and retractables made since
    // then disappear.
    g_.cur = std::move(g_.saved.back());
    g_.saved.pop_back();
    give(!scopes_.back());  // what the scope asserted is off for good
    scopes_.pop_back();
    finite_.pop();
    steps_.pop();
    // The translator's memo is dropped because the symbols it was built under have just changed.
    tr_.clearMemo();
    status_ = "unknown";
  } else if (kw == "echo") {
    arity(cmd, 1, 1);
    if (cmd.items[1].kind != SExp::String) throw SolverError("\"echo\" takes a string literal");
    // The string is written as it is, with no line end added.
    out_.text(cmd.items[1].text);
  } else if (kw == "include") {
    arity(cmd, 1, 1);
    if (cmd.items[1].kind != SExp::String) throw SolverError("\"include\" takes a string literal");
    // include returns false after (exit) in the file; returning false here stops the enclosing
    // loop as well.
    if (!include(cmd.items[1].text)) return false;
  } else if (kw == "reset") {
    arity(cmd, 0, 0);
    // given_ is cleared before renewMain, so the rebuilt solver starts empty.
    given_.clear();
    renewMain();
    scopes_.clear();
    symmetry_.reset();
    finite_.reset();
    steps_.reset();
    ranges_.reset();
    commute_.reset();
    layers_.reset();
    unreach_.reset();
    g_.cur = Scope();
    g_.saved.clear();
    tr_.clearMemo();
    status_ = "unknown";
  } else if (kw == "status") {
    arity(cmd, 0, 0);
    out_.line(status_);
  } else if (kw == "dump-context") {
    arity(cmd, 0, 0);
    // Plain assertions first, then the live retractables in their unguarded form.
    for (const auto& a : g_.cur.assertions) out_.line(a.to_string());
    for (const auto& r : g_.cur.retractables)
      if (!r.retracted) out_.line(r.formula.to_string());
  } else if (kw == "exit") {
    arity(cmd, 0, 0);
    return false;
  } else {
    throw SolverError("unknown command \"" + kw + "\"");
  }
  return true;
}

void Session::defineType(const SExp& cmd) {
  arity(cmd, 1, 2);
  const SExp& n = cmd.items[1];
  if (n.kind != SExp::Atom) throw SolverError("the name of a type expected, found " + n.show());
  const std::string& name = n.text;
  if (isReservedWord(name)) throw SolverError("\"" + name + "\" is a reserved word");
  // Only the types of the current scope are consulted for the duplicate.
  if (g_.cur.types.count(name)) throw SolverError("the type \"" + name + "\" is already defined");
  TypeP t;
  if (cmd.items.size() == 2) {
    auto u = std::make_shared<Type>();
    u->kind = TypeKind::Uninterpreted;
    u->name = name;
    u->sort = ctx_.uninterpreted_sort(g_.freshSortName(name).c_str());
    t = u;
    g_.registerSort(t);
  } else {
    t = builder_.defineType(name, cmd.items[2]);
  }
  g_.cur.types.emplace(name, t);
}

void Session::define(const SExp& cmd) {
  // The accepted shape is (define name :: type) or (define name :: type value): four or five items
  // with the :: in third place.
  if (cmd.items.size() < 4 || cmd.items.size() > 5 || cmd.items[1].kind != SExp::Atom ||
      cmd.items[2].kind != SExp::DColon)
    throw SolverError("\"define\" takes a typed name name::type and an optional value");
  const std::string& name = cmd.items[1].text;
  // A second :: in the value's place marks a dependent type.
  if (cmd.items.size() == 5 && cmd.items[4].kind == SExp::DColon)
    throw SolverError("dependent types are not supported");
  TypeP type = builder_.type(cmd.items[3]);
  if (cmd.items.size() == 4) {
    declareUninterpreted(name, type);
    return;
  }
  ExprP value = builder_.expr(cmd.items[4]);
  TypeP vt = checker_.check(*value);
  if (!fits(*vt, *type))
    throw SolverError("the value has type " + showType(*vt) + ", the declared type is " + showType(*type));
  Symbol s;
  s.kind = Symbol::Defined;
  s.name = name;
  s.type = type;
  s.value = value;
  builder_.addSymbol(std::move(s));
  // A value of a subrange or subtype (or a function into one) must lie in it.
  if (constrained(*type)) {
    // The value is evaluated and constrained to the declared type; a constraint that is already
    // true is not asserted.
    z3::expr c = tr_.valueConstraint(*type, tr_.eval(*value, nullptr));
    if (!c.is_true()) addAssertion(c);
  }
}

void Session::declareUninterpreted(const std::string& name, const TypeP& type) {
  auto info = std::make_shared<UFInfo>(UFInfo{name, z3::func_decl(ctx_), {}, {}, nullptr});
  // A curried type such as a function whose range is again a function is walked level by level:
  // groups gets each level's arity and argTypes every argument in order, so the Z3 function takes
  // all arguments at once.
  const Type* cur = &baseOf(*type);
  TypeP range = type;
  while (cur->isFunction()) {
    info->groups.push_back(cur->arity());
    for (size_t i = 0; i < cur->arity(); ++i) {
      // An argument type without a sort is itself a function.
      if (!cur->elems[i]->sort)
        throw SolverError("an uninterpreted function with a function argument is not supported");
      info->argTypes.push_back(cur->elems[i]);
    }
    range = cur->range();
    cur = &baseOf(*range);
  }
  if (!range->sort) throw SolverError("internal error: a range without a sort");
  info->rangeType = range;
  z3::sort_vector domain(ctx_);
  for (const auto& a : info->argTypes) domain.push_back(*a->sort);
  info->decl = ctx_.function(name.c_str(), domain, *range->sort);
  Symbol s;
  s.kind = Symbol::Uninterpreted;
  s.name = name;
  s.type = type;
  s.uf = info;
  builder_.addSymbol(std::move(s));
  g_.cur.declared.push_back(name);
  // Only functions are registered by decl id; PointCollector finds their applications through this
  // map.
  if (!info->groups.empty()) g_.ufByDecl[info->decl.id()] = info;
  // Values of a subrange or subtype are constrained where they are declared.
  if (range->kind == TypeKind::Subrange || range->kind == TypeKind::Subtype) {
    // Every bound variable is named "x"; for a constant argTypes is empty and the constraint is on
    // the constant itself.
    std::vector<std::string> names(info->argTypes.size(), "x");
    z3::expr c = tr_.quantify(true, info->argTypes, names, [&](const std::vector<Val>& xs) {
      std::vector<z3::expr> args;
      for (const auto& x : xs) args.push_back(*x.term);
      return tr_.typeConstraint(*range, info->decl(static_cast<unsigned>(args.size()), args.data()));
    });
    if (!c.is_true()) addAssertion(c);
  }
}

z3::expr Session::guarded(const z3::expr& f) const {
  // Only the innermost open indicator guards a new formula.
  return scopes_.empty() ? f : z3::implies(scopes_.back(), f);
}

void Session::addAssertion(const z3::expr& f) {
  give(guarded(f));
  // solver_ gets the guarded form; finite_, steps_ and the scope's list get f itself.
  finite_.assertFormula(f);
  steps_.assertFormula(f);
  g_.cur.assertions.push_back(f);
  last_ = f;
  status_ = "unknown";
}

void Session::assertFormula(const SExp& s) {
  ExprP e = builder_.expr(s);
  checker_.checkBool(*e, "an assertion");
  // An equation that becomes a definition gives nothing to the solver.
  if (defineByAssertion(*e)) return;
  addAssertion(tr_.formula(*e));
}

// Whether a function value of type v may define a function declared of type d: every
// argument of d fits v's parameters, and v's results are numbers where d's are, integers
// or not. A function asserted equal to a quotient, declared with integer results, then
// stands for that quotient wherever it is applied, as the quotient itself would read
// there; it no longer makes each of its arguments one whose quotient is whole.
static bool definesFunction(const Type& v, const Type& d) {
  const Type& x = baseOf(v);
  const Type& y = baseOf(d);
  if (!x.isFunction() || !y.isFunction() || x.arity() != y.arity()) return false;
  for (size_t i = 0; i < y.arity(); ++i)
    if (!fits(*y.elems[i], *x.elems[i])) return false;
  const Type& r = *x.range();
  const Type& s = *y.range();
  // Curried ranges recurse level by level; the final ranges need only be compatible.
  return baseOf(s).isFunction() ? definesFunction(r, s) : compatible(r, s);
}

// (assert (= F v)) with F an uninterpreted function that no translation has applied yet
// and v not referring to F: F becomes a definition with the value v.
bool Session::defineByAssertion(const Expr& e) {
  if (e.kind != ExprKind::Eq) return false;
  // Both orientations are tried, (= F v) and (= v F).
  for (int side = 0; side < 2; ++side) {
    const Expr& lhs = *e.args[side];
    const ExprP& rhs = e.args[1 - side];
    if (lhs.kind != ExprKind::Name) continue;
    const SymbolP* sp = g_.lookup(lhs.name);
    if (!sp) continue;
    const Symbol& s = **sp;
    // Only functions (groups not empty) qualify, and only while no translation has used the name.
    if (s.kind != Symbol::Uninterpreted || s.uf->groups.empty() || g_.cur.used.count(s.name)) continue;
    if (constrained(*s.type)) continue;  // its range constraint must hold for the value too
    const TypeP valueType = checker_.check(*rhs);
    if (!fits(*valueType, *s.type) && !definesFunction(*valueType, *s.type)) continue;
    std::vector<std::string> bound;
    std::set<long> visited;
    // A value that reaches the name, directly or through definitions, is left as an ordinary
    // assertion.
    if (refersTo(*rhs, s.name, bound, visited, 0)) continue;
    // The copy keeps the name and type, and takes a new uid so that refersTo's visited set treats
    // it afresh; pop brings back the old symbol.
    Symbol d = s;
    d.kind = Symbol::Defined;
    d.value = rhs;
    d.byAssertion = true;
    d.uid = g_.nextUid++;
    g_.cur.symbols[s.name] = std::make_shared<const Symbol>(std::move(d));
    tr_.clearMemo();
    status_ = "unknown";
    return true;
  }
  return false;
}

bool Session::refersTo(const Expr& e, const std::string& name, std::vector<std::string>& bound,
                       std::set<long>& visited, long depth) const {
  // Returning true makes defineByAssertion fall back to an ordinary assertion.
  if (depth > kMaxReferenceDepth) return true;  // too deep to tell: assume it does
  if (e.kind == ExprKind::Name) {
    // A bound name shadows both the searched name and any definition.
    if (std::find(bound.begin(), bound.end(), e.name) != bound.end()) return false;
    if (e.name == name) return true;
    const SymbolP* sp = g_.lookup(e.name);
    if (sp && (*sp)->kind == Symbol::Defined && visited.insert((*sp)->uid).second) {
      std::vector<std::string> none;
      // Each definition is expanded once by uid, with an empty bound list since its value sees
      // none of the binders here.
      return refersTo(*(*sp)->value, name, none, visited, depth + 1);
    }
    return false;
  }
  size_t mark = bound.size();
  bool binds = e.kind == ExprKind::Forall || e.kind == ExprKind::Exists || e.kind == ExprKind::Lambda;
  bool found = false;
  for (size_t i = 0; i < e.args.size() && !found; ++i) {
    // In a let, argument i (from 1) is visited with the first i binders bound and argument 0 with
    // none; a quantifier or lambda binds all its binders from argument 0 on.
    if (e.kind == ExprKind::Let && i > 0 && i <= e.binders.size()) bound.push_back(e.binders[i - 1].name);
    if (binds && i == 0)
      for (const auto& b : e.binders) bound.push_back(b.name);
    found = refersTo(*e.args[i], name, bound, visited, depth + 1);
  }
  // Names bound at this node are dropped before returning.
  bound.resize(mark);
  return found;
}

// ---------------------------------------------------------------- check and model

void Session::maxSat() {
  // A separate optimizer gets the scope's assertions unguarded, the weighted live retractables as
  // soft and the unweighted ones as hard.
  z3::optimize opt(ctx_);
  for (const auto& a : g_.cur.assertions) opt.add(a);
  std::vector<const Retractable*> soft;
  for (const auto& r : g_.cur.retractables) {
    if (r.retracted) continue;
    if (r.weight) {
      opt.add_soft(r.formula, r.weight->get_str().c_str());
      soft.push_back(&r);
    } else {
      opt.add(r.formula);
    }
  }
  z3::check_result res = opt.check();
  status_ = res == z3::sat ? "sat" : res == z3::unsat ? "unsat" : "unknown";
  out_.line(status_);
  // After unsat there is no model; after unknown the model is still asked for.
  if (res == z3::unsat) return;
  z3::model m = opt.get_model();
  if (opt_.evidence) printModel(m);
  mpz_class cost = 0;
  for (const auto* r : soft)
    if (!m.eval(r->formula, true).is_true()) cost += *r->weight;
  out_.line("cost: " + cost.get_str());
}

std::optional<std::string> Session::valueText(const z3::expr& v) const {
  z3::sort s = v.get_sort();
  if (s.is_bool()) {
    if (v.is_true()) return std::string("true");
    if (v.is_false()) return std::string("false");
    return std::nullopt;
  }
  if (s.is_int() || s.is_real()) {
    mpq_class q;
    if (!numeralValue(v, q)) return std::nullopt;
    // A whole rational prints without a denominator ("4"), another as "3/2".
    return q.get_den() == 1 ? q.get_num().get_str() : q.get_str();
  }
  if (!s.is_datatype() || !v.is_app()) return std::nullopt;
  auto it = g_.declMeta.find(v.decl().id());
  if (it == g_.declMeta.end()) return std::nullopt;
  const DeclMeta& meta = it->second;
  // Datatype values print by declMeta: a constant by its name, tuples as (mk-tuple a b), records
  // as (mk-record f::a …).
  if (v.num_args() == 0) return meta.name;
  std::string t = "(";
  t += meta.kind == DeclMeta::TupleCtor ? "mk-tuple" : meta.kind == DeclMeta::RecordCtor ? "mk-record" : meta.name;
  for (unsigned i = 0; i < v.num_args(); ++i) {
    auto a = valueText(v.arg(i));
    // One unprintable argument makes the whole value unprintable.
    if (!a) return std::nullopt;
    t += " " + (meta.kind == DeclMeta::RecordCtor ? meta.fieldNames[i] + "::" : std::string()) + *a;
  }
  return t + ")";
}

namespace {

// The ground applications of uninterpreted functions in a set of formulas.
class PointCollector {
 public:
  explicit PointCollector(const Globals& g) : g_(g) {}
  std::unordered_map<unsigned, std::vector<z3::expr>> points;  // by func_decl id

  // Memoized by expression id; a term is ground when it contains no bound variable. A quantifier's
  // body is searched, but the quantifier itself is not ground.
  bool visit(const z3::expr& e) {
    unsigned id = e.id();
    auto it = ground_.find(id);
    if (it != ground_.end()) return it->second;
    bool ground = true;
    if (e.is_var()) {
      ground = false;
    } else if (e.is_quantifier()) {
      visit(e.body());
      ground = false;
    } else if (e.is_app()) {
      // The argument is visited first, so every argument is searched even after a non-ground one.
      for (unsigned i = 0; i < e.num_args(); ++i) ground = visit(e.arg(i)) && ground;
      if (ground) {
        unsigned d = e.decl().id();
        if (g_.ufByDecl.count(d)) points[d].push_back(e);
      }
    }
    ground_.emplace(id, ground);
    return ground;
  }

 private:
  const Globals& g_;
  std::unordered_map<unsigned, bool> ground_;
};

bool isNumberText(const std::string& s) {
  // An optional '-' then digits and '/': "-3/4" passes, "" and "-" do not.
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i])) && s[i] != '/') return false;
  return true;
}

bool argsLess(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    // Numbers compare by value, so "9" sorts before "10"; any other pair compares as text.
    if (isNumberText(a[i]) && isNumberText(b[i])) return mpq_class(a[i]) < mpq_class(b[i]);
    return a[i] < b[i];
  }
  // With an equal common prefix the shorter tuple comes first.
  return a.size() < b.size();
}

}  // namespace

void Session::printModel(const z3::model& m) {
  PointCollector pc(g_);
  for (const auto& a : g_.cur.assertions) pc.visit(a);
  for (const auto& r : g_.cur.retractables)
    if (!r.retracted) pc.visit(r.formula);
  for (const auto& name : g_.cur.declared) {
    const SymbolP* sp = g_.lookup(name);
    if (!sp || (*sp)->kind != Symbol::Uninterpreted || (*sp)->byAssertion) continue;
    const UFInfo& uf = *(*sp)->uf;
    if (!uf.groups.empty()) continue;
    // Constants are printed first, every one with a value since eval completes the model.
    if (auto v = valueText(m.eval(uf.decl(), true))) out_.line("(= " + name + " " + *v + ")");
  }
  for (const auto& name : g_.cur.declared) {
    const SymbolP* sp = g_.lookup(name);
    if (!sp || (*sp)->kind != Symbol::Uninterpreted || (*sp)->byAssertion) continue;
    const UFInfo& uf = *(*sp)->uf;
    if (uf.groups.empty()) continue;
    // A function is printed only at the points where the formulas apply it.
    auto it = pc.points.find(uf.decl.id());
    if (it == pc.points.end()) continue;
    std::vector<std::pair<std::vector<std::string>, std::string>> rows;
    std::set<std::vector<std::string>> seen;
    for (const auto& app : it->second) {
      std::vector<std::string> args;
      bool ok = true;
      for (unsigned i = 0; i < app.num_args() && ok; ++i) {
        auto a = valueText(m.eval(app.arg(i), true));
        if (a) args.push_back(*a);
        else ok = false;
      }
      // A tuple seen before is skipped, so each argument tuple is printed once.
      if (!ok || !seen.insert(args).second) continue;
      auto v = valueText(m.eval(app, true));
      if (v) rows.emplace_back(std::move(args), *v);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return argsLess(a.first, b.first); });
    for (const auto& row : rows) {
      std::string t = name;
      size_t k = 0;
      for (size_t group : uf.groups) {
        t = "(" + t;
        // groups rebuild the curried form: groups [1,2] and arguments a b c give ((f a) b c).
        for (size_t i = 0; i < group; ++i) t += " " + row.first[k++];
        t += ")";
      }
      out_.line("(= " + t + " " + row.second + ")");
    }
  }
}

bool Session::include(const std::string& file) {
  // Inclusion is limited to 32 nested levels.
  if (includeDepth_ >= 32) throw SolverError("\"include\" nested too deeply");
  StringSource src(readFileText(file));
  ++includeDepth_;
  int r;
  try {
    r = runCommands(src, false, file + ": ");
  } catch (...) {
    // The depth is restored before the error passes on.
    --includeDepth_;
    throw;
  }
  --includeDepth_;
  // r is 0 at the end of the file and -1 after (exit).
  return r >= 0;
}

}  // namespace vxsolver
