/*
 * Turns parsed S-expressions into solver types and expression trees, then type-checks those trees.
 * Builder::type and Builder::defineType map type syntax to Type nodes, and scalar and datatype
 * definitions also create Z3 sorts and register their element, constructor, recognizer and
 * selector names through addSymbol. Builder::expr builds Expr nodes, reusing one node per atom
 * text through the atoms_ cache. Checker::check walks an Expr with a chain of LocalTypes frames
 * for bound names and falls back to g_.lookup for global ones. A subtype's predicate is checked as
 * soon as the type is built, so every name it uses must already be known.
 */
#include "ys_build.hpp"

#include <cctype>

namespace vxsolver {

// ---------------------------------------------------------------- numbers

mpq_class parseNumber(const std::string& t, bool& isInt, bool& ok) {
  // Both outputs are set before any early return, so every rejected input leaves ok false and
  // returns 0.
  ok = false;
  isInt = true;
  size_t i = 0, n = t.size();
  bool neg = false;
  // Only a leading '-' is accepted as a sign; "+5" stops at the digit scan and fails.
  if (i < n && t[i] == '-') { neg = true; ++i; }
  size_t d0 = i;
  while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  // No digit after the optional sign, as in "", "-", "-x" or ".5".
  if (i == d0) return 0;
  mpz_class whole(t.substr(d0, i - d0), 10);
  mpq_class q(whole);
  // The whole, '/' or '.' part must reach the end of the string; "1/2x" or "3.1.4" fails because i
  // != n.
  if (i < n && t[i] == '/') {
    size_t e0 = ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    // A denominator must follow the slash and nothing may come after it; "1/" and "1/-2" both fail
    // here.
    if (i == e0 || i != n) return 0;
    mpz_class den(t.substr(e0, i - e0), 10);
    if (den == 0) return 0;
    // "6/4" becomes 3/2 after canonicalize; isInt is false even when the quotient is whole, as in
    // "4/2".
    q = mpq_class(whole, den);
    q.canonicalize();
    isInt = false;
  } else if (i < n && t[i] == '.') {
    size_t e0 = ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == e0 || i != n) return 0;
    mpz_class frac(t.substr(e0, i - e0), 10);
    mpz_class scale;
    // scale is 10 to the number of fraction digits: "3.25" gives scale 100, numerator 3*100+25 =
    // 325, canonicalized to 13/4.
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, i - e0);
    q = mpq_class(whole * scale + frac, scale);
    q.canonicalize();
    isInt = false;
  } else if (i != n) {
    return 0;
  }
  ok = true;
  // The sign is applied last, so "-3.25" yields -13/4 and "-0" yields 0.
  return neg ? mpq_class(-q) : q;
}

// True when the text starts with a digit, or with '-' followed by a digit; a lone "-" is not
// numeric. It routes an atom to number parsing and keeps such text from being bound as a name.
static bool looksNumeric(const std::string& t) {
  size_t i = t.size() > 1 && t[0] == '-' ? 1 : 0;
  return i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]));
}

// ---------------------------------------------------------------- types

static TypeP makeFunction(std::vector<TypeP> elems) {
  // Elements are the domain types followed by the range type. Each call makes a new node, so two
  // equal function types are two separate objects.
  auto t = std::make_shared<Type>();
  t->kind = TypeKind::Function;
  t->elems = std::move(elems);
  return t;
}

// Yields an integer for an integer literal, for a Defined symbol whose value is an integer
// literal, or for "(- x)" where x itself qualifies; "(- (- 3))" gives 3. A real literal such as
// "2.0" or "4/2" gives nullopt because isInt is false.
std::optional<mpz_class> Builder::constInt(const SExp& s) {
  if (s.kind == SExp::Atom) {
    bool isInt, ok;
    mpq_class q = parseNumber(s.text, isInt, ok);
    if (ok && isInt) return q.get_num();
    // Only an atom that is not an integer literal reaches the symbol lookup.
    if (const SymbolP* sym = g_.lookup(s.text)) {
      if ((*sym)->kind == Symbol::Defined && (*sym)->value->kind == ExprKind::NumLit && (*sym)->value->isInt)
        return (*sym)->value->num->get_num();
    }
    return std::nullopt;
  }
  if (s.kind == SExp::List && s.items.size() == 2 && s.items[0].isAtom("-")) {
    auto v = constInt(s.items[1]);
    if (v) return -*v;
  }
  return std::nullopt;
}

// items[0] is the "->" keyword; every later item is a type, and the last one is the range.
TypeP Builder::functionType(const SExp& s) {
  std::vector<TypeP> elems;
  for (size_t i = 1; i < s.items.size(); ++i) {
    // A "::" among the items means a named domain, which this form does not take.
    if (s.items[i].kind == SExp::DColon) throw SolverError("dependent function types are not supported");
    elems.push_back(type(s.items[i]));
  }
  // "(-> int)" has only a range and is rejected; "(-> int bool)" is the smallest function type.
  if (elems.size() < 2) throw SolverError("a function type needs a domain and a range: " + s.show());
  return makeFunction(std::move(elems));
}

TypeP Builder::type(const SExp& s) {
  // The built-in names are tested before g_.cur.types, so they always win over a user type of the
  // same name.
  if (s.kind == SExp::Atom) {
    if (s.text == "int") return g_.intT;
    if (s.text == "real") return g_.realT;
    if (s.text == "bool") return g_.boolT;
    if (s.text == "nat") return g_.natT;
    auto it = g_.cur.types.find(s.text);
    if (it != g_.cur.types.end()) return it->second;
    throw SolverError("unknown type \"" + s.text + "\"");
  }
  if (s.kind != SExp::List || s.items.empty() || s.items[0].kind != SExp::Atom)
    throw SolverError("not a type: " + s.show());
  const std::string& kw = s.items[0].text;
  if (kw == "->") return functionType(s);
  if (kw == "tuple") {
    std::vector<TypeP> elems;
    for (size_t i = 1; i < s.items.size(); ++i) elems.push_back(type(s.items[i]));
    if (elems.empty()) throw SolverError("a tuple type needs components");
    return g_.tupleType(elems);
  }
  if (kw == "record") {
    // The keyword is dropped from a copy so that binders sees only the "name::type" triples.
    SExp list = s;
    list.items.erase(list.items.begin());
    std::vector<Field> fields;
    for (auto& b : binders(list, "record")) {
      // A repeated field name is caught by a linear scan of the fields already taken.
      for (const auto& f : fields)
        if (f.first == b.name) throw SolverError("field \"" + b.name + "\" given twice");
      fields.emplace_back(b.name, b.type);
    }
    return g_.recordType(fields);
  }
  if (kw == "subrange") {
    if (s.items.size() != 3) throw SolverError("a subrange needs two bounds: " + s.show());
    // constInt lets a bound be a literal, a negation, or the name of a defined integer constant.
    auto lo = constInt(s.items[1]);
    auto hi = constInt(s.items[2]);
    if (!lo || !hi) throw SolverError("the bounds of a subrange must be integer constants: " + s.show());
    auto t = std::make_shared<Type>();
    t->kind = TypeKind::Subrange;
    t->base = g_.intT;
    t->lo = lo;
    t->hi = hi;
    // A subrange keeps the integer sort, with intT as its base.
    t->sort = g_.ctx.int_sort();
    return t;
  }
  if (kw == "subtype") {
    // (subtype (x::T) p), or (subtype x::T p)
    Binder b;
    const SExp* pred = nullptr;
    // First spelling: a list holding exactly one binder, then the predicate.
    if (s.items.size() == 3 && s.items[1].kind == SExp::List) {
      auto bs = binders(s.items[1], "subtype");
      if (bs.size() != 1) throw SolverError("a subtype has one binder");
      b = bs[0];
      pred = &s.items[2];
    } else if (s.items.size() == 5 && s.items[2].kind == SExp::DColon) {
      SExp list;
      list.kind = SExp::List;
      list.items.assign(s.items.begin() + 1, s.items.begin() + 4);
      b = binders(list, "subtype")[0];
      pred = &s.items[4];
    } else {
      throw SolverError("malformed subtype: " + s.show());
    }
    // A type with no sort, such as a function type, cannot carry a subtype.
    if (!b.type->sort) throw SolverError("a subtype of a function type is not supported");
    ExprP p = expr(*pred);
    // The predicate is checked with the bound variable as its only local frame; every other name
    // must resolve globally.
    LocalTypes loc{b.name, b.type, nullptr};
    checker_.checkBool(*p, "the predicate of a subtype", &loc);
    auto t = std::make_shared<Type>();
    t->kind = TypeKind::Subtype;
    t->base = b.type;
    t->var = b.name;
    t->pred = p;
    // The subtype shares its base's sort, so values of both meet in the same Z3 terms.
    t->sort = b.type->sort;
    return t;
  }
  if (kw == "scalar" || kw == "datatype")
    throw SolverError("a " + kw + " type must be named by define-type");
  if (kw == "bitvector") throw SolverError("bit-vector types are not supported");
  throw SolverError("not a type: " + s.show());
}

// Reads a flat list of "name :: type" triples. Each binder needs all three items, so a list whose
// length is not a multiple of three fails.
std::vector<Binder> Builder::binders(const SExp& list, const char* what) {
  if (list.kind != SExp::List) throw SolverError(std::string("the binders of ") + what + " must be a list");
  std::vector<Binder> out;
  const auto& it = list.items;
  size_t i = 0;
  while (i < it.size()) {
    // i + 2 >= size means the type item is missing.
    if (i + 2 >= it.size() || it[i].kind != SExp::Atom || it[i + 1].kind != SExp::DColon)
      throw SolverError(std::string("malformed binder in ") + what + ": expected name::type in " + list.show());
    if (isReservedWord(it[i].text) || looksNumeric(it[i].text))
      throw SolverError("\"" + it[i].text + "\" cannot be bound");
    // A second "::" right after a type, as in "x::y::T", would make the first binder's type a
    // name, which is refused.
    if (i + 3 < it.size() && it[i + 3].kind == SExp::DColon)
      throw SolverError("dependent types are not supported: " + list.show());
    out.push_back(Binder{it[i].text, type(it[i + 2])});
    i += 3;
  }
  // An empty list of binders is an error for every caller.
  if (out.empty()) throw SolverError(std::string(what) + " needs at least one binder");
  return out;
}

TypeP Builder::typeInDatatype(const SExp& s, const std::string& self) {
  // A field naming the datatype being defined returns nullptr, which defineType turns into a
  // reference to the new sort itself.
  if (s.kind == SExp::Atom && s.text == self) return nullptr;
  TypeP t = type(s);
  if (!t->sort) throw SolverError("a datatype field of a function type is not supported");
  return t;
}

// Rejects reserved words, numeric text and names already in the current scope, then stamps the
// symbol with the next uid from g_.
void Builder::addSymbol(Symbol s) {
  if (isReservedWord(s.name)) throw SolverError("\"" + s.name + "\" is a reserved word");
  if (looksNumeric(s.name)) throw SolverError("\"" + s.name + "\" is not a name");
  if (g_.cur.symbols.count(s.name)) throw SolverError("\"" + s.name + "\" is already defined");
  s.uid = g_.nextUid++;
  // The name is copied first because s is moved into the shared Symbol in the same call.
  std::string name = s.name;
  g_.cur.symbols.emplace(name, std::make_shared<const Symbol>(std::move(s)));
}

// Only "(scalar ...)" and "(datatype ...)" bodies create a new named type; any other body returns
// the type it denotes, unnamed.
TypeP Builder::defineType(const std::string& name, const SExp& body) {
  bool isScalar = body.kind == SExp::List && !body.items.empty() && body.items[0].isAtom("scalar");
  bool isData = body.kind == SExp::List && !body.items.empty() && body.items[0].isAtom("datatype");
  if (!isScalar && !isData) return type(body);
  auto t = std::make_shared<Type>();
  t->name = name;
  z3::context& c = g_.ctx;
  // The Z3 sort gets a name from freshSortName, so two definitions with the same name still get
  // distinct sorts.
  std::string sname = g_.freshSortName(name);
  if (isScalar) {
    t->kind = TypeKind::Scalar;
    for (size_t i = 1; i < body.items.size(); ++i) {
      const SExp& n = body.items[i];
      if (n.kind != SExp::Atom) throw SolverError("the elements of a scalar type are names: " + body.show());
      for (const auto& o : t->scalars)
        if (o == n.text) throw SolverError("scalar element \"" + n.text + "\" given twice");
      t->scalars.push_back(n.text);
    }
    if (t->scalars.empty()) throw SolverError("a scalar type needs at least one element");
    // These pointers stay valid because t->scalars is not changed after this point.
    std::vector<const char*> names;
    for (const auto& n : t->scalars) names.push_back(n.c_str());
    z3::func_decl_vector cs(c), ts(c);
    // Z3 returns one constant and one tester per element, in the order of the names.
    t->sort = c.enumeration_sort(sname.c_str(), static_cast<unsigned>(names.size()), names.data(), cs, ts);
    for (unsigned i = 0; i < cs.size(); ++i) {
      t->ctorDecls.push_back(cs[i]);
      t->testers.push_back(ts[i]);
      // declMeta maps a Z3 declaration id back to its element name.
      g_.declMeta.emplace(cs[i].id(), DeclMeta{DeclMeta::ScalarElem, t->scalars[i], {}});
    }
  } else {
    t->kind = TypeKind::Datatype;
    for (size_t i = 1; i < body.items.size(); ++i) {
      const SExp& cs = body.items[i];
      Ctor ctor;
      // A bare atom is a constructor with no fields; a list is the name followed by "field ::
      // type" triples.
      if (cs.kind == SExp::Atom) {
        ctor.name = cs.text;
      } else if (cs.kind == SExp::List && !cs.items.empty() && cs.items[0].kind == SExp::Atom) {
        ctor.name = cs.items[0].text;
        const auto& it = cs.items;
        for (size_t k = 1; k < it.size(); k += 3) {
          if (k + 2 >= it.size() || it[k].kind != SExp::Atom || it[k + 1].kind != SExp::DColon)
            throw SolverError("malformed constructor: " + cs.show());
          ctor.fields.emplace_back(it[k].text, typeInDatatype(it[k + 2], name));
        }
      } else {
        throw SolverError("malformed constructor: " + cs.show());
      }
      t->ctors.push_back(std::move(ctor));
    }
    if (t->ctors.empty()) throw SolverError("a datatype needs at least one constructor");
    std::vector<Z3_constructor> zc;
    for (const auto& ctor : t->ctors) {
      std::vector<Z3_symbol> fnames;
      std::vector<Z3_sort> fsorts;
      std::vector<unsigned> refs;
      for (const auto& f : ctor.fields) {
        fnames.push_back(Z3_mk_string_symbol(c, f.first.c_str()));
        // A null sort with reference index 0 tells Z3 that the field has the sort of the datatype
        // being declared, which makes recursive fields possible.
        fsorts.push_back(f.second ? static_cast<Z3_sort>(*f.second->sort) : nullptr);
        refs.push_back(0);
      }
      std::string tester = "is-" + ctor.name;
      zc.push_back(Z3_mk_constructor(c, Z3_mk_string_symbol(c, ctor.name.c_str()),
                                     Z3_mk_string_symbol(c, tester.c_str()), static_cast<unsigned>(fnames.size()),
                                     fnames.data(), fsorts.data(), refs.data()));
    }
    // The constructor handles are queried after the datatype is made and only then deleted.
    Z3_sort srt = Z3_mk_datatype(c, Z3_mk_string_symbol(c, sname.c_str()), static_cast<unsigned>(zc.size()), zc.data());
    c.check_error();
    t->sort = z3::sort(c, srt);
    for (size_t i = 0; i < zc.size(); ++i) {
      size_t nf = t->ctors[i].fields.size();
      Z3_func_decl cd, td;
      // One extra slot keeps data() usable when a constructor has no fields.
      std::vector<Z3_func_decl> acc(nf + 1);
      Z3_query_constructor(c, zc[i], static_cast<unsigned>(nf), &cd, &td, acc.data());
      t->ctorDecls.emplace_back(c, cd);
      t->testers.emplace_back(c, td);
      t->accessors.emplace_back();
      for (size_t k = 0; k < nf; ++k) t->accessors.back().emplace_back(c, acc[k]);
      g_.declMeta.emplace(t->ctorDecls.back().id(), DeclMeta{DeclMeta::Constructor, t->ctors[i].name, {}});
    }
    for (auto z : zc) Z3_del_constructor(c, z);
  }
  TypeP tp = t;
  // The sort is registered before its names are added; addSymbol may still throw on a clashing
  // name.
  g_.registerSort(tp);
  // The names that the type brings with it.
  if (isScalar) {
    for (size_t i = 0; i < t->scalars.size(); ++i) {
      Symbol s;
      s.kind = Symbol::ScalarElem;
      s.name = t->scalars[i];
      s.type = tp;
      s.owner = tp;
      s.ctor = i;
      addSymbol(std::move(s));
    }
  } else {
    for (size_t i = 0; i < t->ctors.size(); ++i) {
      const Ctor& ctor = t->ctors[i];
      // A null field type stands for the datatype itself.
      auto fieldType = [&](const Field& f) { return f.second ? f.second : tp; };
      Symbol s;
      s.kind = Symbol::Constructor;
      s.name = ctor.name;
      s.owner = tp;
      s.ctor = i;
      // A constructor without fields is a constant of the type; with fields it is a function from
      // the field types to the type.
      if (ctor.fields.empty()) {
        s.type = tp;
      } else {
        std::vector<TypeP> elems;
        for (const auto& f : ctor.fields) elems.push_back(fieldType(f));
        elems.push_back(tp);
        s.type = makeFunction(elems);
      }
      addSymbol(std::move(s));
      Symbol r;
      r.kind = Symbol::Recognizer;
      // The recognizer of constructor "c" is named "c?" and maps the type to bool.
      r.name = ctor.name + "?";
      r.owner = tp;
      r.ctor = i;
      r.type = makeFunction({tp, g_.boolT});
      addSymbol(std::move(r));
      // Selectors are named by their field names alone, so the same field name in two constructors
      // fails in addSymbol as already defined.
      for (size_t k = 0; k < ctor.fields.size(); ++k) {
        Symbol a;
        a.kind = Symbol::Selector;
        a.name = ctor.fields[k].first;
        a.owner = tp;
        a.ctor = i;
        a.field = k;
        a.type = makeFunction({tp, fieldType(ctor.fields[k])});
        addSymbol(std::move(a));
      }
    }
  }
  return tp;
}

// ---------------------------------------------------------------- expressions

static std::shared_ptr<Expr> node(ExprKind k) {
  auto e = std::make_shared<Expr>();
  e->kind = k;
  return e;
}

// A name or a literal.
ExprP Builder::atom(const SExp& s) {
  // "true" and "false" are tested before the numeric and reserved-word checks.
  if (s.text == "true" || s.text == "false") {
    auto e = node(ExprKind::BoolLit);
    e->boolVal = s.text == "true";
    return e;
  }
  if (looksNumeric(s.text)) {
    auto e = node(ExprKind::NumLit);
    bool ok;
    // A text like "12abc" looks numeric but fails to parse and is reported as a malformed number.
    e->num = std::make_unique<const mpq_class>(parseNumber(s.text, e->isInt, ok));
    if (!ok) throw SolverError("malformed number \"" + s.text + "\"");
    return e;
  }
  if (isReservedWord(s.text)) throw SolverError("\"" + s.text + "\" is a keyword, not a value");
  auto e = node(ExprKind::Name);
  e->name = s.text;
  return e;
}

// Turns an S-expression into an Expr. Operand counts are enforced here; types are left to
// Checker::check.
ExprP Builder::expr(const SExp& s) {
  if (s.kind == SExp::Atom) {
    // Atoms are memoized by text, so the same node is shared by every tree that uses that atom.
    if (auto it = atoms_.find(s.text); it != atoms_.end()) return it->second;
    ExprP e = atom(s);
    // The cache is emptied wholesale when it reaches kMaxAtoms; later atoms simply build new
    // nodes.
    if (atoms_.size() >= kMaxAtoms) atoms_.clear();
    atoms_.emplace(s.text, e);
    return e;
  }
  if (s.kind == SExp::String) throw SolverError("a string literal is not an expression");
  if (s.kind == SExp::DColon) throw SolverError("\"::\" outside a binder");
  if (s.items.empty()) throw SolverError("an empty list is not an expression");
  const SExp& head = s.items[0];
  // n counts operands, not the head: "(+ a b)" has n = 2.
  const size_t n = s.items.size() - 1;  // operands
  auto operands = [&](std::shared_ptr<Expr>& e) {
    e->args.reserve(e->args.size() + n);
    for (size_t i = 1; i < s.items.size(); ++i) e->args.push_back(expr(s.items[i]));
  };
  auto exactly = [&](size_t k, const char* kw) {
    if (n != k)
      throw SolverError(std::string("\"") + kw + "\" takes " + std::to_string(k) + " operand" +
                        (k == 1 ? "" : "s") + ", " + std::to_string(n) + " given");
  };
  auto atLeast = [&](size_t k, const char* kw) {
    if (n < k)
      throw SolverError(std::string("\"") + kw + "\" takes at least " + std::to_string(k) + " operand" +
                        (k == 1 ? "" : "s") + ", " + std::to_string(n) + " given");
  };
  // A head built before as a name or a number is no keyword: most heads are the names
  // of functions.
  auto built = head.kind == SExp::Atom ? atoms_.find(head.text) : atoms_.end();
  // After "f" is built as a name, "(f x)" skips the keyword table and goes straight to an
  // application.
  bool knownValue = built != atoms_.end() && built->second->kind != ExprKind::BoolLit;
  if (head.kind == SExp::Atom && !knownValue) {
    // The forms with plain operands: keyword, form, least and greatest operand count
    // (-1: no bound). They are most of the lists, so they are looked up first.
    struct Simple { ExprKind kind; int least, most; };
    // A least of 0 with no bound, as for "and" and "or", accepts an empty list; "-" with one
    // operand is allowed.
    static const std::unordered_map<std::string, Simple> simple = {
        {"and", {ExprKind::And, 0, -1}},     {"or", {ExprKind::Or, 0, -1}},     {"not", {ExprKind::Not, 1, 1}},
        {"=>", {ExprKind::Implies, 2, 2}},   {"=", {ExprKind::Eq, 2, 2}},       {"/=", {ExprKind::Neq, 2, 2}},
        {"<", {ExprKind::Lt, 2, 2}},         {"<=", {ExprKind::Le, 2, 2}},      {">", {ExprKind::Gt, 2, 2}},
        {">=", {ExprKind::Ge, 2, 2}},        {"+", {ExprKind::Add, 1, -1}},     {"-", {ExprKind::Sub, 1, -1}},
        {"*", {ExprKind::Mul, 1, -1}},       {"/", {ExprKind::Div, 2, -1}},     {"div", {ExprKind::IntDiv, 2, 2}},
        {"mod", {ExprKind::Mod, 2, 2}},      {"if", {ExprKind::Ite, 3, 3}},     {"ite", {ExprKind::Ite, 3, 3}},
        {"mk-tuple", {ExprKind::MkTuple, 1, -1}}};
    const std::string& kw = head.text;
    auto sm = simple.find(kw);
    if (sm != simple.end()) {
      const Simple& f = sm->second;
      // Equal bounds go to exactly; any other entry has no upper bound and only its least is
      // enforced.
      if (f.least == f.most) exactly(static_cast<size_t>(f.least), kw.c_str());
      else atLeast(static_cast<size_t>(f.least), kw.c_str());
      auto e = node(f.kind);
      operands(e);
      return e;
    }
  }
  if (head.kind == SExp::Atom && !knownValue && isReservedWord(head.text)) {
    const std::string& kw = head.text;
    // These take a binder list and a body; args holds only the body.
    if (kw == "forall" || kw == "exists" || kw == "lambda") {
      exactly(2, kw.c_str());
      auto e = node(kw == "forall" ? ExprKind::Forall : kw == "exists" ? ExprKind::Exists : ExprKind::Lambda);
      e->binders = binders(s.items[1], kw.c_str());
      e->args.push_back(expr(s.items[2]));
      return e;
    }
    if (kw == "let") {
      exactly(2, "let");
      const SExp& bl = s.items[1];
      if (bl.kind != SExp::List || bl.items.empty()) throw SolverError("\"let\" needs a list of bindings");
      auto e = node(ExprKind::Let);
      // Each binding is "(name value)" or "(name :: type value)"; without a declared type the
      // binder type is nullptr. binders[i] pairs with args[i], and the body is pushed last.
      for (const SExp& b : bl.items) {
        if (b.kind != SExp::List || b.items.empty() || b.items[0].kind != SExp::Atom)
          throw SolverError("malformed let binding: " + b.show());
        const std::string& name = b.items[0].text;
        if (isReservedWord(name) || looksNumeric(name)) throw SolverError("\"" + name + "\" cannot be bound");
        if (b.items.size() == 2) {
          e->binders.push_back(Binder{name, nullptr});
          e->args.push_back(expr(b.items[1]));
        } else if (b.items.size() == 4 && b.items[1].kind == SExp::DColon) {
          e->binders.push_back(Binder{name, type(b.items[2])});
          e->args.push_back(expr(b.items[3]));
        } else {
          throw SolverError("malformed let binding: " + b.show());
        }
      }
      e->args.push_back(expr(s.items[2]));
      return e;
    }
    if (kw == "mk-record") {
      auto e = node(ExprKind::MkRecord);
      const auto& it = s.items;
      // Fields are "name :: value" triples, kept as binders with null types next to their values
      // in args.
      for (size_t k = 1; k < it.size(); k += 3) {
        if (k + 2 >= it.size() || it[k].kind != SExp::Atom || it[k + 1].kind != SExp::DColon)
          throw SolverError("malformed record field in " + s.show());
        for (const auto& b : e->binders)
          if (b.name == it[k].text) throw SolverError("field \"" + b.name + "\" given twice");
        e->binders.push_back(Binder{it[k].text, nullptr});
        e->args.push_back(expr(it[k + 2]));
      }
      if (e->binders.empty()) throw SolverError("\"mk-record\" needs fields");
      return e;
    }
    if (kw == "select") {
      exactly(2, "select");
      const SExp& ix = s.items[2];
      if (ix.kind != SExp::Atom) throw SolverError("the index of \"select\" is a number or a field name");
      bool isInt, ok;
      // A numeric index selects a tuple component and must be a whole number of at least 1 that
      // fits in a long; "0", "-1" and "1.0" are rejected. Any other atom names a record field.
      mpq_class q = parseNumber(ix.text, isInt, ok);
      std::shared_ptr<Expr> e;
      if (ok) {
        if (!isInt || q < 1 || !q.get_num().fits_slong_p()) throw SolverError("bad tuple index " + ix.text);
        e = node(ExprKind::SelectTuple);
        e->index = q.get_num().get_si();
      } else {
        e = node(ExprKind::SelectRecord);
        e->name = ix.text;
      }
      e->args.push_back(expr(s.items[1]));
      return e;
    }
    if (kw == "update") {
      exactly(3, "update");
      const SExp& ix = s.items[2];
      std::shared_ptr<Expr> e;
      // A list index means a function update: args are the function, the point's arguments, then
      // the new value.
      if (ix.kind == SExp::List) {
        e = node(ExprKind::UpdateFun);
        e->args.push_back(expr(s.items[1]));
        if (ix.items.empty()) throw SolverError("a function update needs arguments");
        for (const auto& a : ix.items) e->args.push_back(expr(a));
      } else if (ix.kind == SExp::Atom) {
        bool isInt, ok;
        mpq_class q = parseNumber(ix.text, isInt, ok);
        if (ok) {
          if (!isInt || q < 1 || !q.get_num().fits_slong_p()) throw SolverError("bad tuple index " + ix.text);
          e = node(ExprKind::UpdateTuple);
          e->index = q.get_num().get_si();
        } else {
          e = node(ExprKind::UpdateRecord);
          e->name = ix.text;
        }
        // A tuple or record update has args target then new value.
        e->args.push_back(expr(s.items[1]));
      } else {
        throw SolverError("malformed update: " + s.show());
      }
      e->args.push_back(expr(s.items[3]));
      return e;
    }
    // A reserved head not handled above cannot start an expression.
    throw SolverError("\"" + kw + "\" cannot stand at the head of an expression");
  }
  // The head is built as an expression too, so it may be a name or a nested form such as a lambda;
  // it becomes args[0].
  if (n == 0) throw SolverError("an application needs at least one argument: " + s.show());
  auto e = node(ExprKind::App);
  e->args.reserve(s.items.size());
  e->args.push_back(expr(head));
  operands(e);
  return e;
}

// ---------------------------------------------------------------- type checker

static std::string ordinal(size_t i) { return "operand " + std::to_string(i + 1); }

// baseOf is applied before the test, so a subtype of bool counts as a formula; the type returned
// is the unstripped one.
TypeP Checker::checkBool(const Expr& e, const char* what, const LocalTypes* locals) {
  TypeP t = check(e, locals);
  if (baseOf(*t).kind != TypeKind::Bool)
    throw SolverError(std::string(what) + " must be a formula, it has type " + showType(*t));
  return t;
}

// i is the operand's position, reported 1-based in the message.
TypeP Checker::checkNumeric(const Expr& e, size_t i, const Expr& arg, const LocalTypes* locals) {
  TypeP t = check(arg, locals);
  if (!isNumeric(*t))
    throw SolverError(std::string("\"") + kindKeyword(e.kind) + "\": " + ordinal(i) + " has type " + showType(*t) +
                      ", a number is expected");
  return t;
}

// Gives a common type for two compatible types. Numbers join to real if either side is real, else
// int: int with real gives real. Tuples and records join component by component.
TypeP Checker::joinTypes(const TypeP& a, const TypeP& b, const char* what) {
  if (!compatible(*a, *b))
    throw SolverError(std::string(what) + ": incompatible types " + showType(*a) + " and " + showType(*b));
  const Type& x = baseOf(*a);
  const Type& y = baseOf(*b);
  if (isNumeric(x)) return x.kind == TypeKind::Real || y.kind == TypeKind::Real ? g_.realT : g_.intT;
  if (a.get() == b.get()) return a;
  if (x.kind == TypeKind::Tuple) {
    std::vector<TypeP> elems;
    // y is indexed by x's positions.
    for (size_t i = 0; i < x.elems.size(); ++i) elems.push_back(joinTypes(x.elems[i], y.elems[i], what));
    return g_.tupleType(elems);
  }
  if (x.kind == TypeKind::Record) {
    std::vector<Field> fields;
    for (size_t i = 0; i < x.fields.size(); ++i)
      fields.emplace_back(x.fields[i].first, joinTypes(x.fields[i].second, y.fields[i].second, what));
    return g_.recordType(fields);
  }
  // Functions keep x's domain and join only the ranges.
  if (x.kind == TypeKind::Function) {
    std::vector<TypeP> elems;
    for (size_t i = 0; i + 1 < x.elems.size(); ++i) elems.push_back(x.elems[i]);
    elems.push_back(joinTypes(x.elems.back(), y.elems.back(), what));
    return makeFunction(elems);
  }
  // Any other pair yields a, with one level of subrange or subtype removed.
  return a->kind == TypeKind::Subrange || a->kind == TypeKind::Subtype ? TypeP(a->base) : a;
}

TypeP Checker::check(const Expr& e, const LocalTypes* locals) {
  switch (e.kind) {
    case ExprKind::Name: {
      // Frames are searched from the innermost out, so an inner binder hides an outer one and any
      // global of the same name.
      for (const LocalTypes* l = locals; l; l = l->next)
        if (l->name == e.name) return l->type;
      if (const SymbolP* s = g_.lookup(e.name)) return (*s)->type;
      throw SolverError("unknown name \"" + e.name + "\"");
    }
    case ExprKind::BoolLit: return g_.boolT;
    case ExprKind::NumLit: return e.isInt ? g_.intT : g_.realT;
    case ExprKind::App: {
      TypeP f = check(*e.args[0], locals);
      if (!baseOf(*f).isFunction())
        throw SolverError("applied to arguments, but not a function: it has type " + showType(*f));
      const Type& ft = baseOf(*f);
      size_t given = e.args.size() - 1;
      if (given != ft.arity())
        throw SolverError("a function of type " + showType(ft) + " applied to " + std::to_string(given) +
                          " argument" + (given == 1 ? "" : "s") + ", it takes " + std::to_string(ft.arity()));
      // A number where an integer is expected passes here, as in the arithmetic: a
      // quotient stands where an integer may. Only a function that is applied as it is
      // declared, with no definition to stand for it, refuses it (Translator::apply).
      for (size_t i = 0; i < given; ++i) {
        TypeP a = check(*e.args[i + 1], locals);
        if (!fits(*a, *ft.elems[i]) && !compatible(*a, *ft.elems[i]))
          throw SolverError("argument " + std::to_string(i + 1) + " has type " + showType(*a) + ", " +
                            showType(*ft.elems[i]) + " is expected");
      }
      return ft.range();
    }
    case ExprKind::And:
    case ExprKind::Or:
    case ExprKind::Not:
    case ExprKind::Implies:
      // Each operand must have a bool base; an empty "and" or "or" is still bool.
      for (size_t i = 0; i < e.args.size(); ++i) {
        TypeP t = check(*e.args[i], locals);
        if (baseOf(*t).kind != TypeKind::Bool)
          throw SolverError(std::string("\"") + kindKeyword(e.kind) + "\": " + ordinal(i) + " has type " +
                            showType(*t) + ", bool is expected");
      }
      return g_.boolT;
    case ExprKind::Eq:
    case ExprKind::Neq:
      // The joined type is discarded; the call serves to reject incompatible sides.
      joinTypes(check(*e.args[0], locals), check(*e.args[1], locals),
                e.kind == ExprKind::Eq ? "\"=\"" : "\"/=\"");
      return g_.boolT;
    case ExprKind::Lt:
    case ExprKind::Le:
    case ExprKind::Gt:
    case ExprKind::Ge:
      for (size_t i = 0; i < 2; ++i) checkNumeric(e, i, *e.args[i], locals);
      return g_.boolT;
    case ExprKind::Add:
    case ExprKind::Sub:
    case ExprKind::Mul: {
      bool real = false;
      // The result is real if any operand is real: "(+ 1 2.5)" is real, "(+ 1 2)" is int.
      for (size_t i = 0; i < e.args.size(); ++i)
        real |= baseOf(*checkNumeric(e, i, *e.args[i], locals)).kind == TypeKind::Real;
      return real ? g_.realT : g_.intT;
    }
    case ExprKind::Div:
      for (size_t i = 0; i < e.args.size(); ++i) checkNumeric(e, i, *e.args[i], locals);
      // Division is always real, even of two integers: "(/ 4 2)" is real.
      return g_.realT;
    case ExprKind::IntDiv:
    case ExprKind::Mod:
      for (size_t i = 0; i < 2; ++i) {
        TypeP t = checkNumeric(e, i, *e.args[i], locals);
        // A real operand fails here even though checkNumeric accepted it.
        if (baseOf(*t).kind != TypeKind::Int)
          throw SolverError(std::string("\"") + kindKeyword(e.kind) + "\": " + ordinal(i) + " has type " +
                            showType(*t) + ", int is expected");
      }
      return g_.intT;
    case ExprKind::Ite: {
      checkBool(*e.args[0], "the condition of \"if\"", locals);
      // Branches are joined, so "(if c 1 2.5)" has type real.
      return joinTypes(check(*e.args[1], locals), check(*e.args[2], locals), "the branches of \"if\"");
    }
    case ExprKind::Let: {
      // Bindings are sequential: each sees the ones before it.
      std::vector<std::unique_ptr<LocalTypes>> frames;
      std::vector<TypeP> types(e.binders.size());
      const LocalTypes* env = locals;
      for (size_t i = 0; i < e.binders.size(); ++i) {
        TypeP v = check(*e.args[i], env);
        if (e.binders[i].type) {
          if (!fits(*v, *e.binders[i].type))
            throw SolverError("let binding \"" + e.binders[i].name + "\": the value has type " + showType(*v) +
                              ", " + showType(*e.binders[i].type) + " is declared");
          // A declared type replaces the inferred one: in "(let ((x 1) (y::real x)) ...)" x is int
          // and y is real.
          v = e.binders[i].type;
        }
        types[i] = v;
        frames.push_back(std::make_unique<LocalTypes>(LocalTypes{e.binders[i].name, types[i], env}));
        env = frames.back().get();
      }
      return check(*e.args.back(), env);
    }
    case ExprKind::Forall:
    case ExprKind::Exists:
    case ExprKind::Lambda: {
      std::vector<std::unique_ptr<LocalTypes>> frames;
      const LocalTypes* env = locals;
      for (const auto& b : e.binders) {
        frames.push_back(std::make_unique<LocalTypes>(LocalTypes{b.name, b.type, env}));
        env = frames.back().get();
      }
      if (e.kind != ExprKind::Lambda) {
        checkBool(*e.args[0], e.kind == ExprKind::Forall ? "the body of \"forall\"" : "the body of \"exists\"", env);
        return g_.boolT;
      }
      std::vector<TypeP> elems;
      for (const auto& b : e.binders) elems.push_back(b.type);
      elems.push_back(check(*e.args[0], env));
      // A lambda's type has its binder types as the domain and the body's type as the range.
      return makeFunction(elems);
    }
    case ExprKind::MkTuple: {
      std::vector<TypeP> elems;
      for (const auto& a : e.args) {
        TypeP t = check(*a, locals);
        if (baseOf(*t).isFunction()) throw SolverError("a tuple of functions is not supported");
        elems.push_back(t);
      }
      return g_.tupleType(elems);
    }
    case ExprKind::MkRecord: {
      std::vector<Field> fields;
      for (size_t i = 0; i < e.args.size(); ++i) {
        TypeP t = check(*e.args[i], locals);
        if (baseOf(*t).isFunction()) throw SolverError("a record of functions is not supported");
        fields.emplace_back(e.binders[i].name, t);
      }
      return g_.recordType(fields);
    }
    case ExprKind::SelectTuple:
    case ExprKind::UpdateTuple: {
      TypeP t = check(*e.args[0], locals);
      const Type& b = baseOf(*t);
      if (b.kind != TypeKind::Tuple) throw SolverError("\"" + std::string(kindKeyword(e.kind)) +
                                                       "\" with an index on a value of type " + showType(*t) +
                                                       ", a tuple is expected");
      // The lower bound of 1 was enforced when the node was built, so only the upper bound is
      // checked; indices are 1-based, hence index - 1.
      if (e.index > static_cast<long>(b.elems.size()))
        throw SolverError("tuple index " + std::to_string(e.index) + " beyond the " +
                          std::to_string(b.elems.size()) + " components");
      const TypeP& comp = b.elems[e.index - 1];
      if (e.kind == ExprKind::SelectTuple) return comp;
      TypeP v = check(*e.args[1], locals);
      if (!fits(*v, *comp))
        throw SolverError("update of tuple component " + std::to_string(e.index) + ": the value has type " +
                          showType(*v) + ", " + showType(*comp) + " is expected");
      // An update returns the tuple's own type, not a joined one.
      return t;
    }
    case ExprKind::SelectRecord:
    case ExprKind::UpdateRecord: {
      TypeP t = check(*e.args[0], locals);
      const Type& b = baseOf(*t);
      if (b.kind != TypeKind::Record) throw SolverError("\"" + std::string(kindKeyword(e.kind)) + "\" of field \"" +
                                                        e.name + "\" on a value of type " + showType(*t) +
                                                        ", a record is expected");
      // Fields are found by a linear scan by name.
      for (const auto& f : b.fields) {
        if (f.first != e.name) continue;
        if (e.kind == ExprKind::SelectRecord) return f.second;
        TypeP v = check(*e.args[1], locals);
        if (!fits(*v, *f.second))
          throw SolverError("update of field \"" + e.name + "\": the value has type " + showType(*v) + ", " +
                            showType(*f.second) + " is expected");
        return t;
      }
      throw SolverError("the record type " + showType(b) + " has no field \"" + e.name + "\"");
    }
    case ExprKind::UpdateFun: {
      TypeP f = check(*e.args[0], locals);
      const Type& ft = baseOf(*f);
      if (!ft.isFunction()) throw SolverError("\"update\" with an argument list on a value of type " + showType(*f) +
                                              ", a function is expected");
      // The function and the new value are not arguments, hence the 2 subtracted.
      size_t given = e.args.size() - 2;
      if (given != ft.arity())
        throw SolverError("\"update\" of a function of type " + showType(ft) + " at " + std::to_string(given) +
                          " argument" + (given == 1 ? "" : "s") + ", it takes " + std::to_string(ft.arity()));
      // A number where an integer is expected passes here, as in the arithmetic: a
      // quotient stands where an integer may. Only a function that is applied as it is
      // declared, with no definition to stand for it, refuses it (Translator::apply).
      for (size_t i = 0; i < given; ++i) {
        TypeP a = check(*e.args[i + 1], locals);
        if (!fits(*a, *ft.elems[i]) && !compatible(*a, *ft.elems[i]))
          throw SolverError("\"update\": argument " + std::to_string(i + 1) + " has type " + showType(*a) + ", " +
                            showType(*ft.elems[i]) + " is expected");
      }
      TypeP v = check(*e.args.back(), locals);
      if (baseOf(*v).isFunction()) throw SolverError("\"update\" with a function as the new value is not supported");
      if (!fits(*v, *ft.range()))
        throw SolverError("\"update\": the new value has type " + showType(*v) + ", " + showType(*ft.range()) +
                          " is expected");
      return f;
    }
  }
  // Reached only when e.kind matches no case of the switch.
  throw SolverError("internal error: unknown expression form");
}

}  // namespace vxsolver
