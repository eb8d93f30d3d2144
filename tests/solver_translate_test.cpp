// The translation of each expression form into Z3 terms, and the results it gives.
#include <gtest/gtest.h>

#include <sstream>

#include "solver_support.hpp"
#include "ys_session.hpp"

using namespace vxsolver;

namespace {

struct Result {
  int status;
  std::string out, err, last;
};

Result run(const std::string& commands, bool evidence = true) {
  std::ostringstream out, err;
  Options opt;
  opt.evidence = evidence;
  Session s(out, err, opt);
  StringSource src(commands);
  int status = s.run(src);
  return {status, out.str(), err.str(), s.lastAssertion()};
}

// The Z3 term of the last assertion of a session.
std::string term(const std::string& commands) {
  Result r = run(commands);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.last;
}

const char* kObj = "(define-type obj (scalar o1 o2 o3))\n";

}  // namespace

TEST(SolverTranslate, Connectives) {
  const std::string decl = "(define p::bool)(define q::bool)";
  EXPECT_EQ(term(decl + "(assert (and p q))"), "(and p q)");
  EXPECT_EQ(term(decl + "(assert (or p q))"), "(or p q)");
  EXPECT_EQ(term(decl + "(assert (not p))"), "(not p)");
  EXPECT_EQ(term(decl + "(assert (=> p q))"), "(=> p q)");
  EXPECT_EQ(term(decl + "(assert (and p true))"), "p");
  EXPECT_EQ(term(decl + "(assert (or p false q))"), "(or p q)");
  EXPECT_EQ(term(decl + "(assert (and))"), "true");
  EXPECT_EQ(term(decl + "(assert (=> false q))"), "true");
  EXPECT_EQ(term(decl + "(assert (not (not p)))"), "p");
  EXPECT_EQ(term(decl + "(assert (= p true))"), "p");
  EXPECT_EQ(term(decl + "(assert (/= p q))"), "(not (= p q))");
}

TEST(SolverTranslate, Arithmetic) {
  const std::string decl = "(define x::int)(define y::int)(define r::real)";
  EXPECT_EQ(term(decl + "(assert (= (+ x 1) y))"), "(= (+ x 1) y)");
  EXPECT_EQ(term(decl + "(assert (= (+ 1 2 3) y))"), "(= 6 y)");
  EXPECT_EQ(term(decl + "(assert (= (- x) y))"), "(= (- 0 x) y)");
  EXPECT_EQ(term(decl + "(assert (= (* 2 x) y))"), "(= (* 2 x) y)");
  EXPECT_EQ(term(decl + "(assert (= (div 7 2) y))"), "(= 3 y)");
  EXPECT_EQ(term(decl + "(assert (= (div -7 2) y))"), "(= (- 4) y)");
  EXPECT_EQ(term(decl + "(assert (= (mod -7 2) y))"), "(= 1 y)");
  EXPECT_EQ(term(decl + "(assert (= (mod x 3) y))"), "(= (mod x 3) y)");
  EXPECT_EQ(term(decl + "(assert (< x y))"), "(< x y)");
  EXPECT_EQ(term(decl + "(assert (<= 1 2))"), "true");
  EXPECT_EQ(term(decl + "(assert (> x 2))"), "(> x 2)");
  EXPECT_EQ(term(decl + "(assert (>= x 2))"), "(>= x 2)");
  // "/" is real division; integers meet reals as reals.
  EXPECT_EQ(term(decl + "(assert (= r (/ x 2)))"), "(= r (/ (to_real x) 2.0))");
  EXPECT_EQ(term(decl + "(assert (= r x))"), "(= r (to_real x))");
  EXPECT_NE(run(decl + "(assert (= r (/ 1 3)))(check)").out.find("(= r 1/3)"), std::string::npos);
}

TEST(SolverTranslate, IfLetAndDefinitions) {
  const std::string decl = "(define x::int)(define c::bool)";
  EXPECT_EQ(term(decl + "(assert (= x (if true 1 2)))"), "(= x 1)");
  EXPECT_EQ(term(decl + "(assert (= x (ite c 1 2)))"), "(= x (ite c 1 2))");
  EXPECT_EQ(term(decl + "(assert (let ((y (+ x 1)) (z::int (* y 2))) (= z 4)))"), "(= (* (+ x 1) 2) 4)");
  EXPECT_EQ(term(decl + "(define two::int 2)(assert (= x two))"), "(= x 2)");
  EXPECT_EQ(term(decl + "(define inc::(-> int int) (lambda (v::int) (+ v 1)))(assert (= (inc (inc x)) 3))"),
            "(= (+ x 1 1) 3)");
}

TEST(SolverTranslate, LambdaArgumentsDoNotCaptureNames) {
  // idx is a global constant inside the lambda, and a parameter of app2.
  std::string t = term(
      "(define idx::int)"
      "(define app2::(-> (-> int bool) int bool) (lambda (p::(-> int bool) idx::int) (p idx)))"
      "(assert (app2 (lambda (x::int) (> x idx)) 3))");
  EXPECT_EQ(t, "(> 3 idx)");
}

TEST(SolverTranslate, CurriedFunctions) {
  EXPECT_EQ(term("(define F::(-> int (-> int bool)))(assert ((F 1) 2))"), "(F 1 2)");
  // A curried function defined by an assertion reduces to its body.
  EXPECT_EQ(term("(define g::(-> int int))(define F::(-> int (-> int int)))"
                 "(assert (= F (lambda (a::int)(lambda (idx::int)(+ (g a) idx)))))"
                 "(assert (= ((F 1) 2) 0))"),
            "(= (+ (g 1) 2) 0)");
  // Once applied, a function asserted equal to a lambda is constrained pointwise.
  std::string t = term("(define F::(-> int int))(assert (= (F 1) 5))(assert (= F (lambda (a::int) (* 2 a))))");
  EXPECT_NE(t.find("forall"), std::string::npos) << t;
}

TEST(SolverTranslate, ScalarsAndDatatypes) {
  std::string dt = std::string(kObj) +
                   "(define-type ALL (datatype (wrap unwrap::obj) (pair fst::obj snd::obj)))"
                   "(define a::obj)";
  EXPECT_EQ(term(dt + "(assert (= (unwrap (wrap a)) o2))"), "(= a o2)");
  EXPECT_EQ(term(dt + "(assert (wrap? (wrap a)))"), "true");
  EXPECT_EQ(term(dt + "(assert (not (pair? (wrap a))))"), "true");
  EXPECT_EQ(term(dt + "(assert (= (wrap o1) (wrap a)))"), "(= o1 a)");
  EXPECT_EQ(term(dt + "(assert (/= (wrap o1) (pair a a)))"), "true");
  EXPECT_EQ(term(dt + "(assert (= o1 o2))"), "false");
  std::string t = term(dt + "(define w::ALL)(assert (wrap? w))");  // a recogniser of a variable stays
  EXPECT_NE(t.find("wrap"), std::string::npos) << t;
  EXPECT_NE(t.find(" w)"), std::string::npos) << t;
}

TEST(SolverTranslate, QuantifiersOverFiniteTypesAreExpanded) {
  std::string decl = std::string(kObj) + "(define p::(-> obj bool))(define b::(-> bool int bool))";
  EXPECT_EQ(term(decl + "(assert (forall (o::obj) (p o)))"), "(and (p o1) (p o2) (p o3))");
  EXPECT_EQ(term(decl + "(assert (exists (o::obj) (p o)))"), "(or (p o1) (p o2) (p o3))");
  EXPECT_EQ(term(decl + "(assert (forall (v::bool) (b v 1)))"), "(and (b false 1) (b true 1))");
  EXPECT_EQ(term(decl + "(assert (forall (k::(subrange 1 2)) (b true k)))"), "(and (b true 1) (b true 2))");
  std::string t = term(decl + "(define f::(-> int int))(assert (forall (k::int) (> (f k) 0)))");
  EXPECT_EQ(t.rfind("(forall ((k!", 0), 0u) << t;
}

TEST(SolverTranslate, TuplesRecordsAndUpdates) {
  EXPECT_NE(run("(define t::(tuple int bool))(assert (= t (update (mk-tuple 1 false) 2 true)))(check)").out.find(
                "(= t (mk-tuple 1 true))"),
            std::string::npos);
  EXPECT_EQ(term("(define x::int)(assert (= x (select (mk-tuple 4 true) 1)))"), "(= x 4)");
  EXPECT_NE(run("(define r::(record a::int b::bool))(assert (= r (update (mk-record a::1 b::true) a 2)))(check)")
                .out.find("(= r (mk-record a::2 b::true))"),
            std::string::npos);
  EXPECT_EQ(term("(define x::int)(assert (= x (select (mk-record a::5 b::true) a)))"), "(= x 5)");
  EXPECT_EQ(term("(define f::(-> int int))(define x::int)(assert (= ((update f (1) 7) x) 0))"),
            "(= (ite (= x 1) 7 (f x)) 0)");
}

TEST(SolverTranslate, FrameShapedStepStaysQuantifierFree) {
  // The shape of a transition predicate: a lambda passed to a frame definition that
  // ranges over every object.
  std::string cmds = std::string(kObj) +
                     "(define-type ALL (datatype (wrap unwrap::obj)))"
                     "(define v::(-> obj int int))"
                     "(define arg::(-> int int obj))"
                     "(define eq::(-> obj int bool) (lambda (o::obj idx::int)(= (v o (+ idx 1)) (v o idx))))"
                     "(define single::(-> obj (-> ALL int bool) int bool) (lambda (o::obj ex::(-> ALL int bool) "
                     "idx::int)(=> (not (ex (wrap o) idx)) (eq o idx))))"
                     "(define frames::(-> (-> ALL int bool) int bool) (lambda (ex::(-> ALL int bool) idx::int)"
                     "(and (single o1 ex idx) (single o2 ex idx) (single o3 ex idx))))"
                     "(define step::(-> obj (-> int bool)) (lambda (a::obj)(lambda (idx::int)(and (= (v a (+ idx 1)) "
                     "(+ (v a idx) 1)) (frames (lambda (obj::ALL idx::int)(or (= obj (wrap a)) false)) idx)))))"
                     "(assert ((step (arg 1 0)) 0))";
  std::string t = term(cmds);
  EXPECT_EQ(t.find("forall"), std::string::npos) << t;
  EXPECT_EQ(t.find("wrap"), std::string::npos) << t;
  EXPECT_NE(t.find("(=> (not (= o1 (arg 1 0))) (= (v o1 1) (v o1 0)))"), std::string::npos) << t;
}

TEST(SolverTranslate, SearchStepsOfADomainStayQuantifierFree) {
  // A whole domain as vorlax sends it (a function defined by an equation, a procedure
  // with a frame over every object), then the step assertions of two attempts: every
  // definition is expanded, nothing is left quantified or as a lambda.
  const std::string domain = vorlax::testing_support::accountCommands("((fee a) idx)");
  for (const char* step : {"(assert (actions all-frames 0))", "(assert (actions all-frames 1))"}) {
    std::string t = term(domain + "(assert (actions all-frames 0))" + step);
    for (const char* word : {"forall", "exists", "lambda", "fee", "Account_eq", "frame", "wrap"})
      EXPECT_EQ(t.find(word), std::string::npos) << word << " in " << t;
    EXPECT_NE(t.find("(> (Int_arg 2 "), std::string::npos) << t;
  }
}

TEST(SolverTranslate, SubrangeConstrainsItsConstants) {
  Result r = run("(define x::(subrange 1 3))(assert (> x 2))(check)");
  EXPECT_EQ(r.out, "sat\n(= x 3)\n");
  EXPECT_EQ(run("(define x::(subrange 1 3))(assert (> x 3))(check)").out, "unsat\n");
  EXPECT_EQ(run("(define x::nat)(assert (< x 0))(check)").out, "unsat\n");
  EXPECT_EQ(run("(define x::(subtype (y::int) (> y 5)))(assert (< x 6))(check)").out, "unsat\n");
  EXPECT_EQ(run("(define f::(-> bool (subrange 0 1)))(assert (> (f true) 1))(check)").out, "unsat\n");
}

TEST(SolverTranslate, DefinedValuesLieInTheirRange) {
  struct Case { const char* commands; const char* out; } cases[] = {
      {"(define x::nat -1)(check)", "unsat\n"},
      {"(define x::nat 3)(define y::int)(assert (= y x))(check)", "sat\n(= y 3)\n"},
      {"(define f::(-> bool nat) (lambda (b::bool) (if b 1 -1)))(check)", "unsat\n"},
      {"(define f::(-> bool nat) (lambda (b::bool) (if b 1 0)))(check)", "sat\n"},
      // an equation with a lambda does not escape the range of the function's type
      {"(define f::(-> int nat))(assert (= f (lambda (x::int) -1)))(check)", "unsat\n"},
  };
  for (const auto& c : cases) {
    Result r = run(c.commands);
    EXPECT_EQ(r.status, 0) << c.commands << r.err;
    EXPECT_EQ(r.out, c.out) << c.commands;
  }
}

// A function with integer results asserted equal to a quotient stands for that quotient
// where it is applied: it constrains nothing where it is not, and an odd argument gives a
// fraction, also through a function that takes an integer.
TEST(SolverTranslate, FunctionDefinedByAQuotientReadsAsTheQuotient) {
  const std::string half =
      "(define n::int)(define half::(-> int (-> int int)))"
      "(assert (= half (lambda (a::int)(lambda (idx::int)(/ a 2)))))"
      "(define twice::(-> int (-> int int)))"
      "(assert (= twice (lambda (k::int)(lambda (idx::int)(* k 2)))))";
  struct Case { const char* commands; const char* out; } cases[] = {
      {"(assert (= n 3))(check)", "sat\n(= n 3)\n"},  // unused: n may be odd
      {"(assert (= n 3))(assert (= ((half n) 0) 1))(check)", "unsat\n"},
      {"(assert (= n 3))(assert (= ((twice ((half n) 0)) 0) 3))(check)", "sat\n(= n 3)\n"},
      {"(define m::int)(assert (= n 3))(assert (= m ((half n) 0)))(check)", "unsat\n"},
      {"(define m::int)(assert (= n 4))(assert (= m ((half n) 0)))(check)", "sat\n(= n 4)\n(= m 2)\n"},
      // a quotient written in place of an integer argument stays exact
      {"(assert (= n 3))(assert (= ((twice (/ n 2)) 0) 3))(check)", "sat\n(= n 3)\n"},
  };
  for (const auto& c : cases) {
    Result r = run(half + c.commands);
    EXPECT_EQ(r.status, 0) << c.commands << r.err;
    EXPECT_EQ(r.out, c.out) << c.commands;
  }
  // A function with no definition cannot take a quotient for an integer.
  Result r = run("(define f::(-> int int))(define n::int)(assert (= (f (/ n 2)) 0))(check)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("argument 1 of \"f\" has type real, int is expected"), std::string::npos) << r.err;
}

TEST(SolverTranslate, SharedApplicationsExpandOnce) {
  // Each level applies the one below twice to the same arguments, one of them a
  // function: expanded without sharing this would take 2^60 steps.
  std::string s = "(define p::(-> int bool))"
                  "(define d0::(-> (-> int bool) int bool) (lambda (q::(-> int bool) i::int) (q i)))";
  for (int k = 1; k <= 60; ++k) {
    const std::string d = std::to_string(k), below = std::to_string(k - 1);
    s += "(define d";
    s += d;
    s += "::(-> (-> int bool) int bool) (lambda (q::(-> int bool) i::int) (and (d";
    s += below;
    s += " q i) (d";
    s += below;
    s += " q (+ i 0)))))";
  }
  EXPECT_EQ(term(s + "(assert (d60 p 3))"), "(p 3)");
  EXPECT_EQ(term(s + "(assert (d60 (lambda (x::int) (> x 2)) 3))"), "true");
}

TEST(SolverTranslate, ApplicationsAreToldApartByTheirArguments) {
  // One definition applied to two lambdas of the same shape, and one lambda to two
  // constants: each application has a result of its own.
  const std::string decl =
      "(define x::int)(define y::int)"
      "(define app::(-> (-> int int) int int) (lambda (f::(-> int int) v::int) (f v)))"
      "(define inc::(-> int int) (lambda (a::int) (+ a 1)))";
  EXPECT_EQ(term(decl + "(assert (= (app (lambda (a::int) (+ a 1)) x) (app (lambda (a::int) (+ a 2)) x)))"),
            "(= (+ x 1) (+ x 2))");
  EXPECT_EQ(term(decl + "(assert (= (app inc x) (app inc y)))"), "(= (+ x 1) (+ y 1))");
}

TEST(SolverTranslate, NamesMeanWhatTheyMeanNow) {
  // A name whose definition is gone (pop, reset) or replaced (by an assertion) is
  // translated with its meaning at the time of the assertion.
  struct Case { const char* cmds; const char* last; };
  const Case cases[] = {
      {"(define x::int)(push)(define g::int 1)(assert (= x g))(pop)(define g::int 2)(assert (= x g))", "(= x 2)"},
      {"(define x::int)(define g::int 1)(assert (= x g))(reset)(define x::int)(define g::int 5)(assert (= x g))",
       "(= x 5)"},
      {"(define x::int)(define F::(-> int int))(assert (= F (lambda (a::int) (* 2 a))))(assert (= (F 3) x))",
       "(= 6 x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(term(c.cmds), c.last) << c.cmds;
}

TEST(SolverTranslate, ExpansionDepthIsBounded) {
  // A chain of definitions deeper than the expansion admits is refused with a message,
  // not a crash; a chain within the bound expands, and so does an expression nested as
  // deep as the reader admits.
  auto chain = [](int n) {
    std::string s = "(define f0::(-> int int) (lambda (x::int) x))";
    for (int i = 1; i <= n; ++i)
      s += "(define f" + std::to_string(i) + "::(-> int int) (lambda (x::int) (f" + std::to_string(i - 1) + " x)))";
    return s + "(define y::int)(assert (= y (f" + std::to_string(n) + " 7)))(check)";
  };
  Result deep = run(chain(Translator::kMaxExpansionDepth + 1));
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("nests more than " + std::to_string(Translator::kMaxExpansionDepth) +
                          " levels deep, the most that this solver expands"),
            std::string::npos)
      << deep.err.substr(0, 300);
  Result fine = run(chain(2000));
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(fine.out, "sat\n(= y 7)\n");
  std::string nested = "(define y::int)(assert ";
  const int nots = Reader::kMaxDepth - 2;  // with the assertion and the comparison
  for (int i = 0; i < nots; ++i) nested += "(not ";
  nested += "(= y 4)";
  nested.append(nots + 1, ')');
  nested += "(check)";
  Result wide = run(nested);
  EXPECT_EQ(wide.status, 0) << wide.err.substr(0, 300);
  EXPECT_EQ(wide.out, "sat\n(= y 4)\n");
}

TEST(SolverTranslate, TypeErrorsAreReported) {
  struct Case { const char* cmds; const char* reason; };
  const Case cases[] = {
      {"(assert (= x 1))", "unknown name \"x\""},
      {"(define x::int)(assert x)", "an assertion must be a formula"},
      {"(define x::bool)(assert (< x 1))", "a number is expected"},
      {"(define x::real)(assert (= (div x 2) 1))", "int is expected"},
      {"(define f::(-> int int))(assert (= (f true) 1))", "argument 1 has type bool"},
      {"(define-type s (scalar a b))(assert (= a 1))", "incompatible types s and int"},
      {"(define x::int)(assert (x 1))", "not a function"},
      {"(define t::(tuple int int))(assert (= (select t 3) 1))", "tuple index 3"},
      {"(define r::(record a::int))(assert (= (select r b) 1))", "no field \"b\""},
      {"(define x::int)(assert (if x true false))", "the condition of \"if\" must be a formula"},
      {"(define x::int 1/2)", "the value has type real"},
      {"(define x::foo)", "unknown type \"foo\""},
      {"(assert (not true false))", "\"not\" takes 1 operand"},
      {"(assert (forall () true))", "at least one binder"},
      // atoms met before as values are still no function heads
      {"(define b::bool true)(assert (true b))", "\"true\" cannot stand at the head of an expression"},
      {"(define x::int 1)(assert (1 x))", "applied to arguments, but not a function: it has type int"},
  };
  for (const auto& c : cases) {
    Result r = run(c.cmds);
    EXPECT_EQ(r.status, 1) << c.cmds;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.cmds << "\n" << r.err;
  }
}
