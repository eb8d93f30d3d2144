/*
 * Builds the names of the generated solver symbols and checks, before any command is produced,
 * that no two declarations of a domain or its goal share a name in the solver's single namespace.
 * It also translates typed expressions into solver expressions. The name check fills one NameTable
 * in a fixed order: solver words, encoding names, structures' derived names, fields and functions;
 * each parameter is then checked against those globals; procedure names and tags come last, and
 * goal variables go on top of all of them. Translation walks a typed expression with a visitor
 * that carries a pre-state step and a current step, so field reads and calls are applied to the
 * right step.
 */
#include "yices.hpp"

#include <cmath>
#include <ranges>
#include <string_view>
#include <unordered_map>

#include "fatal.hpp"

namespace vorlax {

namespace y = yices;

std::string structStr(const std::string& s) { return s + "_ref"; }
// For example objName("Box", 2) gives "Box_obj2"; the name check reserves k from 1 to 4, one name
// per object of a structure's universe besides its null.
std::string objName(const std::string& s, int k) { return s + "_obj" + std::to_string(k); }
std::string allWrapStr(const std::string& s) { return s + "_ref_wrap"; }
std::string allUnwrapStr(const std::string& s) { return s + "_ref_unwrap"; }
std::string procTagStr(const std::string& p) { return p + "_tag"; }
// The name is built from showType's text for t, so two types that print alike share one selector
// name.
std::string argSelStr(const Type& t) { return showType(t) + "_arg"; }

// ---------------------------------------------------------------------------------------
// Name clashes

namespace {

// The words of the solver's language that a domain identifier can spell.
constexpr std::string_view kSolverWords[] = {
    "and",    "or",     "not",     "xor",   "if",       "ite",      "let",      "forall",
    "exists", "lambda", "true",    "false", "int",      "real",     "bool",     "nat",
    "div",    "mod",    "select",  "update", "tuple",   "record",   "scalar",   "subtype",
    "subrange", "datatype", "bitvector"};

// Names of the encoding itself, declared globally or bound inside every body.
constexpr std::string_view kEncodingNames[] = {
    "proc_tag", "tag_array", "ALL_ref", "Int_arg", "exclude_type", "frame_type",
    "all-frames", "actions", "idx", "obj", "exclude_pred", "frm"};

// Where a declared name comes from, put into words only when two declarations clash:
// what, the name, " of <kind> <owner>", " (<file>)" -- each part when it is there. The texts
// it points to outlive the check.
struct Origin {
  std::string_view what;              // "structure", "a name of the encoding", ...
  const std::string* name = nullptr;  // the declaration's own name
  std::string_view ofKind;            // the kind of the owner: "structure", "procedure", ...
  const std::string* owner = nullptr;
  const std::string* in = nullptr;    // the file it is declared in

  // For what "field", name v, ofKind "structure", owner S and in d.txt the text is "field v of
  // structure S (d.txt)". Each part is left out when its pointer is null, and ofKind is printed
  // only together with owner.
  std::string text() const {
    std::string t(what);
    if (name) t += " " + *name;
    if (owner) t += " of " + std::string(ofKind) + " " + *owner;
    if (in) t += " (" + *in + ")";
    return t;
  }
};

// Maps each declared name to the first Origin that claimed it. The Origins point into the domain's
// strings and the file name, so a table must not outlive them.
class NameTable {
 public:
  // Declares name for the declaration `origin`; fatal when another declaration has it.
  void add(const std::string& name, const Origin& origin) {
    // emplace keeps the existing entry when the name is taken, so the error message names the
    // earlier declaration first and the new one second.
    auto [it, fresh] = names_.emplace(name, origin);
    if (!fresh) clash(name, it->second, origin);
  }
  // Fatal when name is declared already.
  void use(const std::string& name, const Origin& origin) const {
    // Only looks the name up and records nothing, so the same name may be checked again from
    // another declaration without clashing with itself.
    auto it = names_.find(name);
    if (it != names_.end()) clash(name, it->second, origin);
  }

 private:
  [[noreturn]] static void clash(const std::string& name, const Origin& first, const Origin& second) {
    fatal("name clash: " + first.text() + " and " + second.text() + " would both be named " + name +
          " in the solver's input; rename one of them");
  }
  std::unordered_map<std::string, Origin> names_;
};

// True as soon as one parameter of one procedure satisfies `is`; false for an empty list. Only the
// procedures passed in are searched, so function parameters are never counted.
bool someParameterOf(const std::vector<ast::Procedure>& procs, bool (*is)(const Type&)) {
  for (const auto& p : procs)
    for (const auto& d : p.prcdArgs)
      if (is(d.declType)) return true;
  return false;
}

// A list walked backwards (plain reverse iterators: clang 14 cannot instantiate the
// standard library's range views).
template <class L>
struct Backwards {
  // Holds only a reference, so the list must outlive the loop that walks it.
  const L& list;
  auto begin() const { return list.rbegin(); }
  auto end() const { return list.rend(); }
};

template <class L>
Backwards<L> fileOrder(const L& list) {
  // Walking the reverse-ordered lists backwards visits declarations in file order. The earlier
  // declaration is therefore added first and is the one named first in a clash.
  return {list};  // the domain's lists are in reverse file order
}

// Both origins have no name or owner, so their text is just the description.
const Origin kSolverWord{"a word of the solver's language", nullptr, {}, nullptr, nullptr};
const Origin kEncodingName{"a name of the encoding", nullptr, {}, nullptr, nullptr};

// The names of the encoding and of every global declaration of the domain, without the
// procedures' own names and tags (only the goal variables can meet those).
NameTable bodyNames(const ast::Domain& dom, const std::string& in) {
  NameTable t;
  for (std::string_view w : kSolverWords) t.add(std::string(w), kSolverWord);
  for (std::string_view n : kEncodingNames) t.add(std::string(n), kEncodingName);
  // Bool_arg and Double_arg are reserved only when some procedure has such a parameter, matching
  // the domain encoding, which declares these selectors only then.
  if (someParameterOf(dom.domProcs, [](const Type& x) { return x.is<BoolType>(); }))
    t.add("Bool_arg", kEncodingName);
  if (someParameterOf(dom.domProcs, [](const Type& x) { return x.is<DoubleType>(); }))
    t.add("Double_arg", kEncodingName);
  for (const Struct& st : fileOrder(dom.domStructs)) {
    const std::string& n = st.structName;
    const Origin origin{"structure", &n, {}, nullptr, &in};
    // A structure named ALL derives ALL_ref, which is already an encoding name, so adding it is
    // fatal.
    for (const std::string& derived :
         {structStr(n), nullStr(n), allWrapStr(n), allUnwrapStr(n), n + "_arg", n + "_eq",
          n + "_frame_single", n + "_frame_all"})
      t.add(derived, origin);
    for (int k = 1; k <= 4; ++k) t.add(objName(n, k), origin);
  }
  // Fields are added only after every structure's derived names. A field named, say, S_eq
  // therefore reports structure S as the first declaration.
  for (const Struct& st : fileOrder(dom.domStructs))
    for (const Decl& f : st.structDecls)
      t.add(f.declName, Origin{"field", &f.declName, "structure", &st.structName, &in});
  for (const auto& f : fileOrder(dom.domFuncs)) t.add(f.prcdName, Origin{"function", &f.prcdName, {}, nullptr, &in});
  return t;
}

// A parameter is bound inside its own procedure's body, where it would hide every global
// name the body reads: the encoding's, the structures', fields, functions and the
// procedure's own tag. Parameters named idx, obj or null_S have their own message (see
// checkParamNames in the domain encoding).
void checkParams(const NameTable& globals, const ast::Domain& dom, const ast::Procedure& p,
                 const char* kind, const std::string& in) {
  NameTable params;
  // Procedure names and tags enter the global table only after every parameter is checked, so the
  // procedure's own tag is not found through `globals`.
  const std::string tag = procTagStr(p.prcdName);
  for (const Decl& d : p.prcdArgs) {
    // Reserved binder names are skipped here; checkParamNames in the domain encoding rejects them
    // with its own message.
    if (d.declName == idxStr || d.declName == objStr) continue;
    bool isNull = false;
    for (const Struct& st : dom.domStructs) isNull = isNull || d.declName == nullStr(st.structName);
    if (isNull) continue;
    const Origin origin{"parameter", &d.declName, kind, &p.prcdName, &in};
    // Pre-adding the tag makes the add just below clash when a parameter is named like its own
    // procedure's tag, which the body reads.
    if (d.declName == tag) params.add(tag, Origin{kind, &p.prcdName, {}, nullptr, &in});
    // `use` leaves `globals` unchanged. Each procedure gets a fresh `params` table, so parameters
    // of different procedures may share a name, while two parameters of one procedure clash.
    globals.use(d.declName, origin);
    params.add(d.declName, origin);
  }
}

// A structure type names a structure of the domain: the encoding declares no other.
void requireKnownType(const ast::Domain& dom, const Type& t, const Origin& what) {
  // Only structure types are checked; Int, Double, Bool, Void and NoType pass.
  const StructType* s = t.as<StructType>();
  if (!s) return;
  for (const Struct& st : dom.domStructs)
    if (st.structName == s->name) return;
  fatal(what.text() + " has type " + showType(t) + ", which is not a structure of the domain");
}

// Checks, in file order, fields first, then function parameters and results, then procedure
// parameters and results, and stops at the first unknown structure.
void requireKnownTypes(const ast::Domain& dom, const std::string& in) {
  for (const Struct& st : fileOrder(dom.domStructs))
    for (const Decl& f : st.structDecls)
      requireKnownType(dom, f.declType, Origin{"field", &f.declName, "structure", &st.structName, &in});
  auto procs = [&](const std::vector<ast::Procedure>& ps, const char* kind) {
    for (const auto& p : fileOrder(ps)) {
      for (const Decl& d : p.prcdArgs)
        requireKnownType(dom, d.declType, Origin{"parameter", &d.declName, kind, &p.prcdName, &in});
      requireKnownType(dom, p.prcdResult, Origin{kind, &p.prcdName, {}, nullptr, &in});
    }
  };
  procs(dom.domFuncs, "function");
  procs(dom.domProcs, "procedure");
}

NameTable allNames(const ast::Domain& dom, const std::string& in) {
  // Runs before any clash check, so an unknown structure type is reported before any name clash in
  // the same domain.
  requireKnownTypes(dom, in);
  NameTable t = bodyNames(dom, in);
  for (const auto& f : fileOrder(dom.domFuncs)) checkParams(t, dom, f, "function", in);
  for (const auto& p : fileOrder(dom.domProcs)) checkParams(t, dom, p, "procedure", in);
  // Added after all parameters are checked. This lets a parameter share the name of any procedure
  // or tag other than its own procedure's tag.
  for (const auto& p : fileOrder(dom.domProcs)) {
    const Origin origin{"procedure", &p.prcdName, {}, nullptr, &in};
    t.add(p.prcdName, origin);
    t.add(procTagStr(p.prcdName), origin);
  }
  return t;
}

}  // namespace

// Only the fatal error matters here; the finished table is discarded.
void checkDomainNames(const ast::Domain& dom, const std::string& domainFile) {
  (void)allNames(dom, domainFile);
}

void checkGoalNames(const ast::Domain& dom, const std::vector<Decl>& goalVars,
                    const std::string& domainFile, const std::string& serialFile) {
  // Parameters live only in checkParams' own tables, not in this table. A goal variable may
  // therefore share a parameter's name, but not any global, procedure or tag name, nor another
  // goal variable's name.
  NameTable t = allNames(dom, domainFile);
  for (const Decl& v : goalVars) {
    const Origin origin{"goal variable", &v.declName, {}, nullptr, &serialFile};
    requireKnownType(dom, v.declType, origin);
    t.add(v.declName, origin);
  }
}

// ---------------------------------------------------------------------------------------

y::ExpYP varE(const std::string& name) { return y::mkE(y::VarE{name}); }
y::ExpYP litI(const mpz_class& k) { return y::mkE(y::LitI{k}); }
y::ExpYP app(y::ExpYP fn, std::vector<y::ExpYP> args) {
  return y::mkE(y::APP{std::move(fn), std::move(args)});
}
// Builds the solver sum (+ e 1), for example the step after e.
y::ExpYP incr(y::ExpYP e) { return y::mkE(y::PLUS{std::move(e), litI(1)}); }
y::ExpYP allWrap(const std::string& s, y::ExpYP e) { return app(varE(allWrapStr(s)), {std::move(e)}); }
y::ExpYP allUnwrap(const std::string& s, y::ExpYP e) {
  return app(varE(allUnwrapStr(s)), {std::move(e)});
}

// With structures A and B this gives (datatype (A_ref_wrap A_ref_unwrap::A_ref) (B_ref_wrap
// B_ref_unwrap::B_ref)). With none, the optional type stays empty and ALL_ref is declared without
// a definition.
y::CmdY allType(const std::vector<Struct>& structs) {
  std::optional<y::TypYP> all;
  if (!structs.empty()) {
    std::vector<std::pair<std::string, std::vector<y::IdTyp>>> ctors;
    ctors.reserve(structs.size());
    for (const auto& s : structs)
      ctors.push_back({allWrapStr(s.structName),
                       {{allUnwrapStr(s.structName), y::mkT(y::VarT{structStr(s.structName)})}}});
    all = y::mkT(y::DATATYPE{std::move(ctors)});
  }
  return y::mkC(y::DEFTYP{allRefStr, std::move(all)});
}

// A single member is still wrapped, giving (and e), not e.
y::ExpYP andPrime(std::vector<y::ExpYP> es) {
  if (es.empty()) return y::mkE(y::LitB{true});
  return y::mkE(y::AND{std::move(es)});
}
y::ExpYP orPrime(std::vector<y::ExpYP> es) {
  if (es.empty()) return y::mkE(y::LitB{false});
  return y::mkE(y::OR{std::move(es)});
}

y::TypYP basicTypeY(const Type& t) {
  // Tested first and by name only, so a structure type's arguments never reach the solver type.
  if (auto s = t.as<StructType>()) return y::mkT(y::VarT{structStr(s->name)});
  if (t.is<IntType>()) return intTypeY;
  if (t.is<DoubleType>()) return realTypeY;
  if (t.is<BoolType>()) return boolTypeY;
  if (t.is<VoidType>()) return y::mkT(y::VarT{"NONE"});
  // Reached by any type not handled above, such as NoType.
  fatal("no type");
}

std::vector<y::IdTyp> declsToArgsY(const std::vector<Decl>& ds) {
  std::vector<y::IdTyp> out;
  out.reserve(ds.size());
  for (const auto& d : ds) out.emplace_back(d.declName, basicTypeY(d.declType));
  return out;
}

y::ExpYP relYices(ROp r, y::ExpYP a, y::ExpYP b) {
  switch (r) {
    case ROp::Lte: return y::mkE(y::LE{std::move(a), std::move(b)});
    case ROp::Lt: return y::mkE(y::LT{std::move(a), std::move(b)});
    case ROp::Eq: return y::mkE(y::EQ{std::move(a), std::move(b)});
    case ROp::Neq: return y::mkE(y::NEQ{std::move(a), std::move(b)});
    case ROp::Gt: return y::mkE(y::GT{std::move(a), std::move(b)});
    case ROp::Gte: return y::mkE(y::GE{std::move(a), std::move(b)});
  }
  fatal("relYices: unknown relation");
}

y::ExpYP binYices(const BinOp& op, y::ExpYP a, y::ExpYP b) {
  switch (op.kind) {
    case BinOp::Add: return y::mkE(y::PLUS{std::move(a), std::move(b)});
    case BinOp::Sub: return y::mkE(y::MINUS{std::move(a), std::move(b)});
    case BinOp::Mul: return y::mkE(y::TIMES{std::move(a), std::move(b)});
    case BinOp::Div: return y::mkE(y::DIVIDE{std::move(a), std::move(b)});
    case BinOp::Or: return y::mkE(y::OR{{std::move(a), std::move(b)}});
    case BinOp::And: return y::mkE(y::AND{{std::move(a), std::move(b)}});
    case BinOp::Implies: return y::mkE(y::IMPLIES{std::move(a), std::move(b)});
    // An index becomes the application of the array expression to it: a[i] gives (a i).
    case BinOp::ArrayIndex: return app(std::move(a), {std::move(b)});
    case BinOp::RelOp: return relYices(op.rop, std::move(a), std::move(b));
  }
  fatal("binYices: unknown operator");
}

// Neg becomes (- 0 e). Old translates its operand with pre as both steps, so field reads and calls
// inside it, and any nested old, read the pre-state.
y::ExpYP unaryYices(UnOp op, const y::ExpYP& pre, const y::ExpYP& cur, const tc::TExpr& e) {
  switch (op) {
    case UnOp::Not: return y::mkE(y::NOT{exprY(pre, cur, e)});
    case UnOp::Neg: return y::mkE(y::MINUS{litI(0), exprY(pre, cur, e)});
    case UnOp::Old: return exprY(pre, pre, e);
  }
  fatal("unaryYices: unknown operator");
}

y::ExpYP nullValue(const Type& t) {
  if (auto s = t.as<StructType>()) return varE(nullStr(s->name));
  fatal("nullValue: null of type " + showType(t) + " has no solver value");
}

namespace {

// Holds references to the two step expressions; exprY builds it as a temporary for a single visit,
// so they outlive it.
struct Translate {
  const y::ExpYP& pre;
  const y::ExpYP& cur;

  // Arguments are translated at the same steps, and the step is applied last, as curriedType lays
  // out: f(x, 1) at step idx gives ((f x 1) idx).
  y::ExpYP operator()(const tc::Call& c) const {
    std::vector<y::ExpYP> args;
    args.reserve(c.args.size());
    for (const auto& a : c.args) args.push_back(exprY(pre, cur, *a));
    // A function without parameters is a function of the step index alone.
    if (args.empty()) return app(varE(c.name), {cur});
    return app(app(varE(c.name), std::move(args)), {cur});
  }
  y::ExpYP operator()(const tc::BinOpExpr& b) const {
    auto l = exprY(pre, cur, *b.left);
    auto r = exprY(pre, cur, *b.right);
    return binYices(b.op, std::move(l), std::move(r));
  }
  y::ExpYP operator()(const tc::UnOpExpr& u) const { return unaryYices(u.op, pre, cur, *u.operand); }
  y::ExpYP operator()(const tc::Access& a) const {
    // Field functions take the reference and then the step: a.v at cur gives (v a cur).
    return app(varE(a.field), {exprY(pre, cur, *a.object), cur});
  }
  // The name is emitted unchanged, so parameters, idx and obj resolve to whatever binds that name
  // in the surrounding lambda.
  y::ExpYP operator()(const tc::Var& v) const { return varE(v.name); }
  y::ExpYP operator()(const tc::ResultVar&) const {
    // functionAssert translates only the right-hand side of "Result = ...", so Result should never
    // reach this point.
    fatal("exprY: Result cannot be translated here");
  }
  y::ExpYP operator()(const tc::Cast&) const { fatal("exprY: a cast cannot be translated"); }
  y::ExpYP operator()(const tc::LitInt& i) const { return litI(mpz_class(static_cast<long>(i.value))); }
  y::ExpYP operator()(const tc::LitBool& b) const { return y::mkE(y::LitB{b.value}); }
  y::ExpYP operator()(const tc::LitNull& n) const { return nullValue(n.type); }
  y::ExpYP operator()(const tc::LitDouble& d) const {
    // Infinities and NaN are rejected before the value is turned into a ratio with
    // Ratio::fromDouble.
    if (!std::isfinite(d.value)) fatal("exprY: a real literal that is not finite cannot be translated");
    return y::mkE(y::LitR{y::Ratio::fromDouble(d.value)});
  }
};

}  // namespace

y::ExpYP exprY(const y::ExpYP& pre, const y::ExpYP& cur, const tc::TExpr& e) {
  // Dispatches on the active alternative of the typed expression's variant to the Translate
  // overload for it.
  return std::visit(Translate{pre, cur}, e.v);
}

// Keeps the clauses' order and drops their names, for example to print a procedure's ensures list
// in an error message.
std::vector<tc::TExprP> clauseExprs(const std::vector<tc::Clause>& cs) {
  std::vector<tc::TExprP> out;
  out.reserve(cs.size());
  for (const auto& c : cs) out.push_back(c.clauseExpr);
  return out;
}

}  // namespace vorlax
