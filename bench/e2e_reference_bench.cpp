// Whole searches side by side with Z3 answering the same questions itself.
//
// The domains are the files of bench/domains (NAME.dom and NAME.ser, listed in its
// MANIFEST with the length of the shortest plan, 0 for none within the bound); the Z3
// references ask their questions from a model of each domain written below in SMT-LIB.
// For each domain the contenders answer the checks of one search:
//   vorlax        the built vorlax end to end, with YICES_EXE pointing at vorlax-solver
//                 (total only, and its peak resident set; it is started through a fresh
//                 copy of this program, see launch, so that the figure holds nothing of
//                 this process's own peak); on a deep domain (see models: account10,
//                 task20, jugs, swaps, ferry, kitchen, decant) three times, its figure the
//                 median of them;
//   solver        vorlax-solver driven over pipes with what vorlax sends (its domain and
//                 goal dumps, then per attempt: step, push, goal, check, pop), timed per
//                 attempt;
//   z3_inc_*      the same questions written here as SMT-LIB 2 (the steps and frames in the
//                 form vorlax gives them) and given to the Z3 library in one context
//                 (Z3_eval_smtlib2_string keeps its state from one call to the next, as the
//                 z3 command line does): the steps asserted at the base, the goal of each
//                 attempt between push and pop;
//   z3_assume_*   the same in one context without push and pop: the goal of each attempt
//                 implied by a literal of its own that the check assumes (check-sat-assuming)
//                 and that is asserted false afterwards;
//   z3_scratch_*  a new context for every attempt, which asserts the steps up to that
//                 attempt and its goal and checks once;
//   z3_cli_*      the questions of z3_assume_* given over pipes to the z3 command-line
//                 program, when one is installed: like vorlax-solver it pays for starting a
//                 process and loading Z3, which the references inside this process do not.
//   seeds         the best reference of the domain run again with Z3's random seeds 1 to 4
//                 (where it took at most 30 s): the seed decides among equal choices in
//                 Z3's search, and the spread shows how far one figure is a lucky draw.
// The references run with Z3's default options (arithmetic solver 6, relevancy 2), with
// the simplex arithmetic solver (arith2: smt.arith.solver=2), and without relevancy
// filtering (rel0: smt.relevancy=0).
// Each contender, vorlax included, is capped at the domain's cap (Z3's timeout on the
// remaining time); a capped run counts as "at least" its time and is not a best reference
// unless all are. A reference where Z3 gives up before the cap ("unknown", as it may on
// nonlinear arithmetic) has no valid figure and is never the best.
// After the runs a table gives per domain each contender's total and slowest attempt and
// the ratios vorlax / best reference, solver / best reference and vorlax / best from
// scratch, then the totals of the best reference with seeds 0 to 4.
// The figures that decide come last, per domain: vorlax's time; the median of its best
// reference over the seeds (seed 0 alone, marked, where they were not run) and vorlax /
// median; the domain's ceiling (1.25 x median; median + 0.05 s where the median is under
// 0.3 s) and whether vorlax is within it; the best z3 program over pipes (of the z3_cli_*
// runs that answered every attempt within the cap, the one of least total), vorlax / it and
// whether vorlax is no slower; the longest number of vorlax's script; and peak_rss_MB, the
// larger of the peak resident sets of vorlax and of its solver, not their sum (ru_maxrss
// of vorlax from wait4, which takes in the children vorlax waited for, and of a solver it
// left behind, see launch), in MB of 1024 KB, the largest of its runs. Then the least,
// median and most of vorlax's runs on each deep domain. Then, over the light domains
// (neither heavy nor deep): the geometric mean of vorlax / median against its target 2.0,
// the geometric mean of vorlax / best z3 over pipes against its target 1.0, and on how
// many vorlax is no slower than the best z3 program over pipes (the target: all); the same
// over the deep domains of a single object (account10, task20, jugs, swaps, ferry), with
// the targets 0.5 for the mean of vorlax / best z3 over pipes and again all (no such ratio
// above 1.0); the same over the deep domains of several objects (kitchen, decant), without
// targets. Then account10 and task20 against their targets: the median of vorlax's runs at
// most 0.5 x median (account10), each run at most 0.5 x median (task20), and vorlax's peak
// within 10% of 226 and 345 MB. A ratio from a capped run is a bound ("<=" or ">="), and
// so is a peak whose solver outlived the launcher. Then the chain family (see kChains),
// made at run time: vorlax and the z3 program over pipes on chains of 15, 20, 25 and 30
// calls, the growth of each per five steps, and the targets of chain25 and chain30. Last,
// the README's tank alone and with 7000 unused structures (see BM_Large): what vorlax
// gave, its time and its peak.
// The table comes after the load average of the machine before and after the runs.
//
// The default run is kept to a few minutes: each contender stops at 12 s per domain (the
// z3 program on chain25 at 60 s). With VORLAX_BENCH_HEAVY=1 the cap is 300 s everywhere
// and the domains marked heavy in the MANIFEST (account12, twelve calls) run too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <z3.h>

#include "e2e_child.hpp"
#include "e2e_launch.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlax_bench::heavy;
using vorlax_bench::loadAverage;
using vorlax_bench::slurp;
using vorlax_bench::callsOf;
using vorlax_bench::median;
using vorlax_bench::Run;
using vorlax_bench::sortedRuns;
using vorlax_bench::VorlaxRun;


// ---------------------------------------------------------------- domains
//
// The vorlax inputs of each domain are the files NAME.dom and NAME.ser in bench/domains
// (VORLAX_BENCH_DOMAINS), listed in its MANIFEST with the length of the shortest plan.
// Z3's references ask the same questions from a model of each domain written here in
// SMT-LIB 2: its structures, its procedures (their requires and ensures over the step index
// i, the frame added by smtDomain), its goal variables and initial state, and its goal.

struct Param {
  std::string name, type;  // type: Int, Bool, Double or a structure
};

struct Proc {
  std::string name;
  std::vector<Param> params;
  std::vector<std::string> unframed;  // parameters that the frame leaves out
  std::map<std::string, std::vector<std::string>> kept;  // ... only while these fields stay
  std::string body;                   // SMT-LIB over the parameters and the step index i
};

struct Domain {
  std::string name;
  std::string dom, ser;  // the vorlax inputs, as read from the files
  long bound = 0;        // the "@ n" of the serialization file
  long plan = 0;         // length of the shortest plan (MANIFEST); 0: none within the bound
  bool heavy = false;    // marked heavy in the MANIFEST: only in the long run, outside the means
  bool deep = false;     // a deep search (see models): vorlax runs three times, outside the light means
  bool several = false;  // deep, with several named objects of one structure (see models)
  double cap = 12;       // seconds a contender may take on the whole search (see heavy())
  std::vector<std::pair<std::string, std::vector<Param>>> structs;  // name, fields
  std::string defs;                                                 // the functions, as define-fun over i
  std::vector<Proc> procs;                                          // in the order vorlax lists them
  std::string vars;                                                 // goal variables, initial state
  std::string goal;                                                 // "{n}": the number of steps
  std::string solverGoal;                                           // the same in the solver language
  std::string script;  // where the shortest plan is the only one (the chain family): what vorlax must print
};

std::string subst(std::string s, long n) {
  for (size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(n));
  return s;
}

// account10, account12 (deposits of at most 10) and even6 (steps of 2 v, an odd target).
Domain bank(long target, bool even) {
  Domain d;
  std::string stepY = even ? "(* 2 v)" : "v";
  d.structs = {{"Account", {{"balance", "Int"}, {"open", "Bool"}}}};
  d.procs = {
      {"withdraw",
       {{"a", "Account"}, {"v", "Int"}},
       {"a"},
       {{"a", {"open"}}},
       "(open a i) (> v 0) (>= (balance a i) " + stepY + ") (= (balance a (+ i 1)) (- (balance a i) " + stepY +
           "))"},
      {"deposit",
       {{"a", "Account"}, {"v", "Int"}},
       {"a"},
       {{"a", {"open"}}},
       std::string("(open a i) (> v 0) ") + (even ? "" : "(<= v 10) ") + "(= (balance a (+ i 1)) (+ (balance a i) " +
           stepY + "))"},
      {"open_account", {{"a", "Account"}}, {"a"}, {}, "(not (open a i)) (open a (+ i 1)) (= (balance a (+ i 1)) 0)"},
  };
  d.vars = "(declare-const acc Account_ref)\n" +
           std::string(even ? "(assert (not (open acc 0)))\n" : "(assert (open acc 0))\n(assert (= (balance acc 0) 0))\n");
  d.goal = "(= (balance acc {n}) " + std::to_string(target) + ")";
  if (even) d.goal = "(and (open acc {n}) " + d.goal + ")";
  d.solverGoal = d.goal;
  return d;
}

// Procedures step<i> for i = 1 .. k, each taking the object `var` of structure `type` from
// stage i-1 to stage i; the object is not null where `notNull` says so.
Domain stageSteps(long k, const std::string& type, const std::string& var, const std::string& step, bool notNull) {
  Domain d;
  d.structs = {{type, {{"stage", "Int"}}}};
  for (long i = k; i >= 1; --i)
    d.procs.push_back({step + std::to_string(i), {{var, type}}, {var}, {},
                       "(= (stage " + var + " i) " + std::to_string(i - 1) + ") (= (stage " + var + " (+ i 1)) " +
                           std::to_string(i) + ")"});
  d.vars = "(declare-const " + var + " " + type + "_ref)\n" +
           (notNull ? "(assert (distinct " + var + " null_" + type + "))\n" : std::string()) + "(assert (= (stage " +
           var + " 0) 0))\n";
  d.goal = d.solverGoal = "(= (stage " + var + " {n}) " + std::to_string(k) + ")";
  return d;
}

// step1 .. stepk, each taking one task from one stage to the next.
Domain task(long k) { return stageSteps(k, "Task", "t", "step", false); }

// The chain family (see kChains): step_1 .. step_k, each taking s from one stage to the next.
Domain chain(long k) { return stageSteps(k, "S", "s", "step_", true); }

// A list whose head is linked to a node, and the node's value.
Domain list() {
  Domain d;
  d.structs = {{"Node", {{"value", "Int"}}}, {"List", {{"head", "Node"}, {"length", "Int"}}}};
  d.procs = {
      {"link",
       {{"l", "List"}, {"n", "Node"}},
       {"l", "n"},
       {{"n", {"value"}}},
       "(distinct n null_Node) (= (head l (+ i 1)) n) (= (length l (+ i 1)) (+ (length l i) 1))"},
      {"set_value", {{"n", "Node"}, {"v", "Int"}}, {"n"}, {}, "(= (value n (+ i 1)) v)"},
  };
  d.vars = "(declare-const l List_ref)\n(declare-const n Node_ref)\n(assert (= (length l 0) 0))\n"
           "(assert (= (head l 0) null_Node))\n(assert (distinct n null_Node))\n(assert (= (value n 0) 0))\n";
  d.goal = d.solverGoal = "(and (= (head l {n}) n) (= (value (head l {n}) {n}) 42))";
  return d;
}

// A mix of acid and water (Double fields) whose goal divides by their sum: nonlinear.
Domain acid() {
  Domain d;
  d.structs = {{"Mix", {{"acid", "Double"}, {"water", "Double"}}}};
  d.procs = {
      {"addWater", {{"m", "Mix"}, {"v", "Double"}}, {"m"}, {{"m", {"acid"}}},
       "(> (+ v v) v) (= (water m (+ i 1)) (+ (water m i) v))"},
      {"addAcid", {{"m", "Mix"}, {"v", "Double"}}, {"m"}, {{"m", {"water"}}},
       "(> (+ v v) v) (= (acid m (+ i 1)) (+ (acid m i) v))"},
  };
  d.vars = "(declare-const m Mix_ref)\n(assert (distinct m null_Mix))\n"
           "(assert (> (+ (water m 0) (water m 0)) (water m 0)))\n(assert (= (acid m 0) (- (water m 0) (water m 0))))\n";
  const std::string sum = "(+ (acid m {n}) (water m {n}))", share = "(/ (acid m {n}) " + sum + ")";
  d.goal = d.solverGoal =
      "(and (= (+ " + share + " " + share + ") (/ (water m {n}) " + sum + ")) (> (acid m {n}) (water m 0)))";
  return d;
}

// The README's tank: a valve, and a capacity given by a function.
Domain tank() {
  Domain d;
  d.structs = {{"Tank", {{"level", "Int"}, {"open", "Bool"}}}};
  d.defs = "(define-fun capacity ((t Tank_ref) (i Int)) Int 10)\n";
  d.procs = {
      {"fill", {{"t", "Tank"}, {"litres", "Int"}}, {"t"}, {{"t", {"open"}}},
       "(open t i) (> litres 0) (<= (+ (level t i) litres) (capacity t i)) (= (level t (+ i 1)) (+ (level t i) litres))"},
      {"open_valve", {{"t", "Tank"}}, {"t"}, {{"t", {"level"}}}, "(not (open t i)) (open t (+ i 1))"},
  };
  d.vars = "(declare-const tank Tank_ref)\n(assert (distinct tank null_Tank))\n(assert (= (level tank 0) 4))\n"
           "(assert (not (open tank 0)))\n";
  d.goal = "(= (level tank {n}) (capacity tank {n}))";
  d.solverGoal = "(= (level tank {n}) ((capacity tank) {n}))";
  return d;
}

// An account with a fee: a function of both fields decides in a require what may be
// withdrawn, and the goal is written with it.
Domain fnpre() {
  Domain d;
  d.structs = {{"Account", {{"balance", "Int"}, {"fee", "Int"}}}};
  d.defs = "(define-fun spendable ((a Account_ref) (i Int)) Int (- (balance a i) (fee a i)))\n";
  d.procs = {
      {"withdraw", {{"a", "Account"}, {"v", "Int"}}, {"a"}, {{"a", {"fee"}}},
       "(> v 0) (<= v (spendable a i)) (= (balance a (+ i 1)) (- (balance a i) v))"},
      {"deposit", {{"a", "Account"}, {"v", "Int"}}, {"a"}, {{"a", {"fee"}}},
       "(> v 0) (<= v 10) (= (balance a (+ i 1)) (+ (balance a i) v))"},
  };
  d.vars = "(declare-const acc Account_ref)\n(assert (distinct acc null_Account))\n(assert (= (balance acc 0) 0))\n"
           "(assert (= (fee acc 0) 3))\n";
  d.goal = "(= (spendable acc {n}) 72)";
  d.solverGoal = "(= ((spendable acc) {n}) 72)";
  return d;
}

// A point: diagonal and swap change both coordinates at once, up only one.
Domain twofields() {
  Domain d;
  d.structs = {{"Point", {{"x", "Int"}, {"y", "Int"}}}};
  d.procs = {
      {"swap", {{"p", "Point"}}, {"p"}, {},
       "(distinct (x p i) (y p i)) (= (x p (+ i 1)) (y p i)) (= (y p (+ i 1)) (x p i))"},
      {"diagonal", {{"p", "Point"}}, {"p"}, {}, "(= (x p (+ i 1)) (+ (x p i) 1)) (= (y p (+ i 1)) (+ (y p i) 1))"},
      {"up", {{"p", "Point"}}, {"p"}, {{"p", {"x"}}}, "(= (y p (+ i 1)) (+ (y p i) 1))"},
  };
  d.vars = "(declare-const pt Point_ref)\n(assert (distinct pt null_Point))\n(assert (= (x pt 0) 0))\n"
           "(assert (= (y pt 0) 0))\n";
  d.goal = d.solverGoal = "(and (= (x pt {n}) 5) (= (y pt {n}) 2))";
  return d;
}

// People and cars referring to each other; a car is sold, bought and driven.
Domain refs() {
  Domain d;
  d.structs = {{"Person", {{"ride", "Car"}}}, {"Car", {{"owner", "Person"}, {"km", "Int"}}}};
  d.procs = {
      {"drive", {{"c", "Car"}, {"d", "Int"}}, {"c"}, {{"c", {"owner"}}},
       "(distinct (owner c i) null_Person) (> d 0) (<= d 100) (= (km c (+ i 1)) (+ (km c i) d))"},
      {"sell", {{"p", "Person"}, {"c", "Car"}}, {"p", "c"}, {{"c", {"km"}}},
       "(= (ride p i) c) (= (owner c i) p) (= (ride p (+ i 1)) null_Car) (= (owner c (+ i 1)) null_Person)"},
      {"buy", {{"p", "Person"}, {"c", "Car"}}, {"p", "c"}, {{"c", {"km"}}},
       "(= (owner c i) null_Person) (= (ride p i) null_Car) (= (ride p (+ i 1)) c) (= (owner c (+ i 1)) p)"},
  };
  d.vars = "(declare-const alice Person_ref)\n(declare-const bob Person_ref)\n(declare-const car Car_ref)\n"
           "(assert (distinct alice null_Person))\n(assert (distinct bob null_Person))\n(assert (distinct alice bob))\n"
           "(assert (distinct car null_Car))\n(assert (= (owner car 0) alice))\n(assert (= (ride alice 0) car))\n"
           "(assert (= (ride bob 0) null_Car))\n(assert (= (km car 0) 0))\n";
  d.goal = d.solverGoal = "(and (and (= (ride bob {n}) car) (= (owner car {n}) bob)) (> (km car {n}) 150))";
  return d;
}

// A jar of fills of 3 and 5 and spills of 10: seven units need six calls, the bound is five.
Domain impossible() {
  Domain d;
  d.structs = {{"Jar", {{"units", "Int"}}}};
  d.procs = {
      {"spill", {{"j", "Jar"}}, {"j"}, {}, "(>= (units j i) 10) (= (units j (+ i 1)) (- (units j i) 10))"},
      {"fill5", {{"j", "Jar"}}, {"j"}, {}, "(= (units j (+ i 1)) (+ (units j i) 5))"},
      {"fill3", {{"j", "Jar"}}, {"j"}, {}, "(= (units j (+ i 1)) (+ (units j i) 3))"},
  };
  d.vars = "(declare-const jar Jar_ref)\n(assert (distinct jar null_Jar))\n(assert (= (units jar 0) 0))\n";
  d.goal = d.solverGoal = "(= (units jar {n}) 7)";
  return d;
}

// A binary counter of four Bool fields counted from 0 to 15: one possible call a step.
Domain longplan() {
  Domain d;
  d.structs = {{"Counter", {{"b0", "Bool"}, {"b1", "Bool"}, {"b2", "Bool"}, {"b3", "Bool"}}}};
  d.procs = {
      {"inc3", {{"c", "Counter"}}, {"c"}, {},
       "(b0 c i) (b1 c i) (b2 c i) (not (b3 c i)) (b3 c (+ i 1)) (not (b0 c (+ i 1))) (not (b1 c (+ i 1))) "
       "(not (b2 c (+ i 1)))"},
      {"inc2", {{"c", "Counter"}}, {"c"}, {{"c", {"b3"}}},
       "(b0 c i) (b1 c i) (not (b2 c i)) (b2 c (+ i 1)) (not (b0 c (+ i 1))) (not (b1 c (+ i 1)))"},
      {"inc1", {{"c", "Counter"}}, {"c"}, {{"c", {"b2", "b3"}}},
       "(b0 c i) (not (b1 c i)) (b1 c (+ i 1)) (not (b0 c (+ i 1)))"},
      {"inc0", {{"c", "Counter"}}, {"c"}, {{"c", {"b1", "b2", "b3"}}}, "(not (b0 c i)) (b0 c (+ i 1))"},
  };
  d.vars = "(declare-const cnt Counter_ref)\n(assert (distinct cnt null_Counter))\n";
  for (const char* b : {"b0", "b1", "b2", "b3"}) d.vars += std::string("(assert (not (") + b + " cnt 0)))\n";
  d.goal = d.solverGoal = "(and (and (and (b0 cnt {n}) (b1 cnt {n})) (b2 cnt {n})) (b3 cnt {n}))";
  return d;
}

// Three jobs of three stages each, interleaved as the search likes.
Domain stages() {
  Domain d;
  d.structs = {{"Job", {{"stage", "Int"}}}};
  const char* names[] = {"ship", "build", "begin"};
  for (int k = 0; k < 3; ++k)
    d.procs.push_back({names[k], {{"j", "Job"}}, {"j"}, {},
                       "(= (stage j i) " + std::to_string(2 - k) + ") (= (stage j (+ i 1)) " + std::to_string(3 - k) + ")"});
  d.vars = "(declare-const a Job_ref)\n(declare-const b Job_ref)\n(declare-const c Job_ref)\n"
           "(assert (distinct a null_Job))\n(assert (distinct b null_Job))\n(assert (distinct c null_Job))\n"
           "(assert (distinct a b))\n(assert (distinct a c))\n(assert (distinct b c))\n"
           "(assert (= (stage a 0) 0))\n(assert (= (stage b 0) 0))\n(assert (= (stage c 0) 0))\n";
  d.goal = d.solverGoal = "(and (and (= (stage a {n}) 3) (= (stage b {n}) 3)) (= (stage c {n}) 3))";
  return d;
}

// Towers of Hanoi with three disks: the peg of each disk an Int field; seven moves.
Domain towers() {
  Domain d;
  d.structs = {{"Game", {{"d1", "Int"}, {"d2", "Int"}, {"d3", "Int"}}}};
  const std::string peg = "(>= p 0) (<= p 2) ";
  d.procs = {
      {"move3", {{"g", "Game"}, {"p", "Int"}}, {"g"}, {{"g", {"d1", "d2"}}},
       peg + "(distinct p (d3 g i)) (distinct (d1 g i) (d3 g i)) (distinct (d2 g i) (d3 g i)) (distinct (d1 g i) p) "
             "(distinct (d2 g i) p) (= (d3 g (+ i 1)) p)"},
      {"move2", {{"g", "Game"}, {"p", "Int"}}, {"g"}, {{"g", {"d1", "d3"}}},
       peg + "(distinct p (d2 g i)) (distinct (d1 g i) (d2 g i)) (distinct (d1 g i) p) (= (d2 g (+ i 1)) p)"},
      {"move1", {{"g", "Game"}, {"p", "Int"}}, {"g"}, {{"g", {"d2", "d3"}}},
       peg + "(distinct p (d1 g i)) (= (d1 g (+ i 1)) p)"},
  };
  d.vars = "(declare-const g Game_ref)\n(assert (distinct g null_Game))\n(assert (= (d1 g 0) 0))\n"
           "(assert (= (d2 g 0) 0))\n(assert (= (d3 g 0) 0))\n";
  d.goal = d.solverGoal = "(and (and (= (d1 g {n}) 2) (= (d2 g {n}) 2)) (= (d3 g {n}) 2))";
  return d;
}

// Jugs of 4 and 9 litres filled, emptied and poured into each other until six litres
// are in the big one: eight calls, each guarded by sums of both fields.
Domain jugs() {
  Domain d;
  d.structs = {{"Jugs", {{"small", "Int"}, {"big", "Int"}}}};
  const std::string s = "(small j i)", b = "(big j i)", s1 = "(small j (+ i 1))", b1 = "(big j (+ i 1))";
  const std::string sum = "(+ " + s + " " + b + ")";
  d.procs = {
      {"pour_big_some", {{"j", "Jugs"}}, {"j"}, {},
       "(> " + sum + " 4) (= " + s1 + " 4) (= " + b1 + " (- (+ " + b + " " + s + ") 4))"},
      {"pour_big_all", {{"j", "Jugs"}}, {"j"}, {},
       "(> " + b + " 0) (<= " + sum + " 4) (= " + s1 + " " + sum + ") (= " + b1 + " 0)"},
      {"pour_small_some", {{"j", "Jugs"}}, {"j"}, {}, "(> " + sum + " 9) (= " + b1 + " 9) (= " + s1 + " (- " + sum + " 9))"},
      {"pour_small_all", {{"j", "Jugs"}}, {"j"}, {},
       "(> " + s + " 0) (<= " + sum + " 9) (= " + b1 + " (+ " + b + " " + s + ")) (= " + s1 + " 0)"},
      {"empty_big", {{"j", "Jugs"}}, {"j"}, {{"j", {"small"}}}, "(> " + b + " 0) (= " + b1 + " 0)"},
      {"empty_small", {{"j", "Jugs"}}, {"j"}, {{"j", {"big"}}}, "(> " + s + " 0) (= " + s1 + " 0)"},
      {"fill_big", {{"j", "Jugs"}}, {"j"}, {{"j", {"small"}}}, "(< " + b + " 9) (= " + b1 + " 9)"},
      {"fill_small", {{"j", "Jugs"}}, {"j"}, {{"j", {"big"}}}, "(< " + s + " 4) (= " + s1 + " 4)"},
  };
  d.vars = "(declare-const j Jugs_ref)\n(assert (distinct j null_Jugs))\n(assert (= (small j 0) 0))\n"
           "(assert (= (big j 0) 0))\n";
  d.goal = d.solverGoal = "(= (big j {n}) 6)";
  return d;
}

// A row of five numbers sorted by swapping neighbours that are out of order: as many
// calls as pairs out of order, eight.
Domain swaps() {
  Domain d;
  d.structs = {{"Row", {{"p1", "Int"}, {"p2", "Int"}, {"p3", "Int"}, {"p4", "Int"}, {"p5", "Int"}}}};
  for (int k = 4; k >= 1; --k) {
    const std::string l = "p" + std::to_string(k), r = "p" + std::to_string(k + 1);
    std::vector<std::string> kept;
    for (int f = 1; f <= 5; ++f)
      if (f != k && f != k + 1) kept.push_back("p" + std::to_string(f));
    d.procs.push_back({"swap" + std::to_string(k) + std::to_string(k + 1), {{"r", "Row"}}, {"r"}, {{"r", kept}},
                       "(> (" + l + " r i) (" + r + " r i)) (= (" + l + " r (+ i 1)) (" + r + " r i)) (= (" + r +
                           " r (+ i 1)) (" + l + " r i))"});
  }
  d.vars = "(declare-const r Row_ref)\n(assert (distinct r null_Row))\n";
  const int start[] = {3, 5, 4, 2, 1};
  for (int f = 0; f < 5; ++f)
    d.vars += "(assert (= (p" + std::to_string(f + 1) + " r 0) " + std::to_string(start[f]) + "))\n";
  d.goal = d.solverGoal =
      "(and (and (and (< (p1 r {n}) (p2 r {n})) (< (p2 r {n}) (p3 r {n}))) (< (p3 r {n}) (p4 r {n}))) "
      "(< (p4 r {n}) (p5 r {n})))";
  return d;
}

// Three missionaries and three cannibals ferried across in a boat for two, how many of
// each a call's Int parameters: eleven calls.
Domain ferry() {
  Domain d;
  d.structs = {{"Bank", {{"missionaries", "Int"}, {"cannibals", "Int"}, {"boat", "Int"}}}};
  const std::string m = "(missionaries b i)", c = "(cannibals b i)";
  const std::string farM = "(- 3 " + m + ")", farC = "(- 3 " + c + ")";
  const std::string load = "(>= m 0) (>= c 0) (>= (+ m c) 1) (<= (+ m c) 2) ";
  // safe: no more cannibals than missionaries on a bank with missionaries
  auto safe = [](const std::string& ms, const std::string& cs) { return "(or (= " + ms + " 0) (>= " + ms + " " + cs + "))"; };
  const std::vector<Param> params = {{"b", "Bank"}, {"m", "Int"}, {"c", "Int"}};
  d.procs = {
      {"row_back", params, {"b"}, {},
       "(= (boat b i) 1) " + load + "(<= m " + farM + ") (<= c " + farC + ") " + safe("(+ " + m + " m)", "(+ " + c + " c)") +
           " " + safe("(- " + farM + " m)", "(- " + farC + " c)") +
           " (= (boat b (+ i 1)) 0) (= (missionaries b (+ i 1)) (+ " + m + " m)) (= (cannibals b (+ i 1)) (+ " + c + " c))"},
      {"row_over", params, {"b"}, {},
       "(= (boat b i) 0) " + load + "(<= m " + m + ") (<= c " + c + ") " + safe("(- " + m + " m)", "(- " + c + " c)") + " " +
           safe("(+ " + farM + " m)", "(+ " + farC + " c)") +
           " (= (boat b (+ i 1)) 1) (= (missionaries b (+ i 1)) (- " + m + " m)) (= (cannibals b (+ i 1)) (- " + c + " c))"},
  };
  d.vars = "(declare-const b Bank_ref)\n(assert (distinct b null_Bank))\n(assert (= (missionaries b 0) 3))\n"
           "(assert (= (cannibals b 0) 3))\n(assert (= (boat b 0) 0))\n";
  d.goal = d.solverGoal = "(and (= (missionaries b {n}) 0) (= (cannibals b {n}) 0))";
  return d;
}

// The goal variables of one structure, each not null and all distinct, with the initial
// values of their fields (SMT-LIB over step 0).
std::string namedObjects(const std::string& type, const std::vector<std::string>& names,
                         const std::vector<std::string>& initial) {
  std::string s, all;
  for (const auto& n : names) {
    s += "(declare-const " + n + " " + type + "_ref)\n";
    all += " " + n;
  }
  s += "(assert (distinct null_" + type + all + "))\n";
  for (const auto& a : initial) s += "(assert " + a + ")\n";
  return s;
}

// Four pots and four burners, every one named: soup boils on the front burner and pasta
// heats on the back one; rice and tea, empty, wait for one of them, the left and the right
// burner being out of order. Each call takes one pot one stage further: eleven calls.
Domain kitchen() {
  Domain d;
  d.structs = {{"Pot", {{"stage", "Int"}, {"on", "Burner"}}}, {"Burner", {{"busy", "Bool"}, {"working", "Bool"}}}};
  const std::vector<Param> potOn = {{"p", "Pot"}, {"b", "Burner"}};
  d.procs = {
      {"serve", potOn, {"p", "b"}, {{"b", {"working"}}},
       "(distinct p null_Pot) (distinct b null_Burner) (= (stage p i) 3) (= (on p i) b) (= (stage p (+ i 1)) 4) "
       "(= (on p (+ i 1)) null_Burner) (not (busy b (+ i 1)))"},
      {"boil", {{"p", "Pot"}}, {"p"}, {{"p", {"on"}}}, "(distinct p null_Pot) (= (stage p i) 2) (= (stage p (+ i 1)) 3)"},
      {"put_on", potOn, {"p", "b"}, {{"b", {"working"}}},
       "(distinct p null_Pot) (distinct b null_Burner) (= (stage p i) 1) (not (busy b i)) (working b i) "
       "(= (stage p (+ i 1)) 2) (= (on p (+ i 1)) b) (busy b (+ i 1))"},
      {"fill", {{"p", "Pot"}}, {"p"}, {{"p", {"on"}}}, "(distinct p null_Pot) (= (stage p i) 0) (= (stage p (+ i 1)) 1)"},
  };
  // the burners first: the pots' initial conditions name them
  d.vars = namedObjects("Burner", {"front", "back", "left", "right"},
                        {"(busy front 0)", "(working front 0)", "(busy back 0)", "(working back 0)",
                         "(not (busy left 0))", "(not (working left 0))", "(not (busy right 0))",
                         "(not (working right 0))"}) +
           namedObjects("Pot", {"soup", "pasta", "rice", "tea"},
                        {"(= (stage soup 0) 3)", "(= (on soup 0) front)", "(= (stage pasta 0) 2)", "(= (on pasta 0) back)",
                         "(= (stage rice 0) 0)", "(= (on rice 0) null_Burner)", "(= (stage tea 0) 0)",
                         "(= (on tea 0) null_Burner)"});
  d.goal = d.solverGoal = "(and (and (and (= (stage soup {n}) 4) (= (stage pasta {n}) 4)) (= (stage rice {n}) 4)) "
                          "(= (stage tea {n}) 4))";
  return d;
}

// Four jugs round a table, of 8, 5, 3 and 2 litres, every one named, each pouring only
// into the next: the eight litres of the first shared out two to each takes eight pours.
Domain decant() {
  Domain d;
  d.structs = {{"Jug", {{"water", "Int"}, {"size", "Int"}, {"next", "Jug"}}}};
  const std::vector<Param> pair = {{"from", "Jug"}, {"to", "Jug"}};
  d.procs = {
      {"pour_some", pair, {"from", "to"}, {{"from", {"next"}}, {"to", {"next"}}},
       "(distinct from null_Jug) (= (next from i) to) (> (+ (water from i) (water to i)) (size to i)) "
       "(= (water to (+ i 1)) (size to i)) (= (water from (+ i 1)) (- (+ (water from i) (water to i)) (size to i))) "
       "(= (size to (+ i 1)) (size to i)) (= (size from (+ i 1)) (size from i))"},
      {"pour_all", pair, {"from", "to"}, {{"from", {"size", "next"}}, {"to", {"size", "next"}}},
       "(distinct from null_Jug) (= (next from i) to) (> (water from i) 0) (<= (+ (water from i) (water to i)) (size to i)) "
       "(= (water to (+ i 1)) (+ (water to i) (water from i))) (= (water from (+ i 1)) 0)"},
  };
  const std::vector<std::string> names = {"eight", "five", "three", "two"};
  const int litres[] = {8, 5, 3, 2};
  std::vector<std::string> initial;
  for (size_t k = 0; k < names.size(); ++k) {
    initial.push_back("(= (size " + names[k] + " 0) " + std::to_string(litres[k]) + ")");
    initial.push_back("(= (water " + names[k] + " 0) " + (k == 0 ? "8" : "0") + ")");
    initial.push_back("(= (next " + names[k] + " 0) " + names[(k + 1) % names.size()] + ")");
  }
  d.vars = namedObjects("Jug", names, initial);
  d.goal = d.solverGoal = "(and (and (and (= (water eight {n}) 2) (= (water five {n}) 2)) (= (water three {n}) 2)) "
                          "(= (water two {n}) 2))";
  return d;
}

// The model of each domain the MANIFEST may list, and whether the domain is deep: a
// search of many calls whose checks take seconds, whose vorlax runs three times and which
// is judged by the median of them, apart from the light domains. The deep domains where
// several objects of one structure take part, every object named (kitchen, decant), are
// judged apart from the deep ones of a single object, on which the targets are set.
struct Model {
  Domain (*make)();
  bool deep;
  bool several = false;
};

const std::map<std::string, Model>& models() {
  static const std::map<std::string, Model> m = {
      {"account10", {[] { return bank(95, false); }, true}},
      {"account12", {[] { return bank(115, false); }, true}},
      {"even6", {[] { return bank(7, true); }, false}},
      {"task20", {[] { return task(20); }, true}},
      {"list", {list, false}},
      {"acid", {acid, false}},
      {"tank", {tank, false}},
      {"fnpre", {fnpre, false}},
      {"twofields", {twofields, false}},
      {"refs", {refs, false}},
      {"impossible", {impossible, false}},
      {"longplan", {longplan, false}},
      {"stages", {stages, false}},
      {"towers", {towers, false}},
      {"jugs", {jugs, true}},
      {"swaps", {swaps, true}},
      {"ferry", {ferry, true}},
      {"kitchen", {kitchen, true, true}},
      {"decant", {decant, true, true}},
  };
  return m;
}

// The domains of the MANIFEST in its order (the heavy ones only in the long run), with
// their files read; an empty list and the reason when something is wrong with them.
std::vector<Domain> loadDomains(const fs::path& dir, std::string& error) {
  std::vector<Domain> v;
  std::ifstream manifest(dir / "MANIFEST");
  if (!manifest) {
    error = "cannot read " + (dir / "MANIFEST").string();
    return {};
  }
  long lineNo = 0;
  for (std::string line; std::getline(manifest, line);) {
    ++lineNo;
    std::istringstream words(line);
    std::string name, calls, flag, extra;
    if (!(words >> name) || name[0] == '#') continue;
    const std::string where = (dir / "MANIFEST").string() + ":" + std::to_string(lineNo) + ": ";
    words >> calls >> flag >> extra;
    if (calls.empty() || calls.find_first_not_of("0123456789") != std::string::npos || calls.size() > 6 ||
        (!flag.empty() && flag != "heavy") || !extra.empty()) {
      error = where + "expected 'name calls [heavy]', found '" + line + "'";
      return {};
    }
    auto model = models().find(name);
    if (model == models().end()) {
      error = where + "no Z3 model of domain " + name + " in this benchmark";
      return {};
    }
    if (flag == "heavy" && !heavy()) continue;
    Domain d = model->second.make();
    d.name = name;
    d.deep = model->second.deep;
    d.several = model->second.several;
    d.plan = std::stol(calls);
    d.heavy = flag == "heavy";
    d.cap = heavy() ? 300 : 12;
    for (const char* ext : {".dom", ".ser"}) {
      fs::path p = dir / (name + ext);
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) {
        error = "cannot read " + p.string();
        return {};
      }
      (ext[1] == 'd' ? d.dom : d.ser) = slurp(p);
    }
    std::smatch m;
    if (!std::regex_search(d.ser, m, std::regex("(^|\n)[ \t]*@[ \t]*([0-9]{1,6})[ \t\r]*(\n|--)"))) {
      error = (dir / (name + ".ser")).string() + ": no bound '@ n' on a line of its own";
      return {};
    }
    d.bound = std::stol(m[2]);
    if (d.plan > d.bound) {
      error = where + "a plan of " + calls + " calls is beyond the bound " + std::to_string(d.bound);
      return {};
    }
    v.push_back(std::move(d));
  }
  if (v.empty()) error = "no domain in " + (dir / "MANIFEST").string();
  return v;
}

std::vector<Domain>& domains() {
  static std::vector<Domain> all;
  return all;
}

std::string sortOf(const std::string& type) {
  if (type == "Int" || type == "Bool") return type;
  return type == "Double" ? "Real" : type + "_ref";
}

// The domain as SMT-LIB 2: the step of each procedure a macro over its arguments and the
// step index, the frame written out object by object.
std::string smtDomain(const Domain& d) {
  std::string s = "(declare-datatype proc_tag (";
  for (const auto& p : d.procs) s += "(" + p.name + "_tag)";
  s += "))\n(declare-fun tag_array (Int) proc_tag)\n";
  std::vector<std::string> objects = {"null_", "_obj1", "_obj2", "_obj3", "_obj4"};
  auto object = [&](const std::string& st, size_t k) { return k == 0 ? "null_" + st : st + objects[k]; };
  for (const auto& [st, fields] : d.structs) {
    s += "(declare-datatype " + st + "_ref (";
    for (size_t k = 0; k < objects.size(); ++k) s += "(" + object(st, k) + ")";
    s += "))\n";
  }
  std::vector<std::string> argTypes;
  for (const auto& p : d.procs)
    for (const auto& a : p.params)
      if (std::find(argTypes.begin(), argTypes.end(), a.type) == argTypes.end()) argTypes.push_back(a.type);
  for (const auto& t : argTypes) s += "(declare-fun " + t + "_arg (Int Int) " + sortOf(t) + ")\n";
  for (const auto& [st, fields] : d.structs) {
    std::string eq;
    for (const auto& f : fields) {
      s += "(declare-fun " + f.name + " (" + st + "_ref Int) " + sortOf(f.type) + ")\n";
      eq += " (= (" + f.name + " o (+ i 1)) (" + f.name + " o i))";
    }
    s += "(define-fun " + st + "_eq ((o " + st + "_ref) (i Int)) Bool (and" + eq + "))\n";
  }
  s += d.defs;
  for (const auto& p : d.procs) {
    s += "(define-fun " + p.name + " (";
    for (const auto& a : p.params) s += "(" + a.name + " " + sortOf(a.type) + ") ";
    s += "(i Int)) Bool (and " + p.body;
    for (const auto& [st, fields] : d.structs) {
      std::string except;
      for (const auto& a : p.params) {
        if (a.type != st || std::find(p.unframed.begin(), p.unframed.end(), a.name) == p.unframed.end()) continue;
        auto k = p.kept.find(a.name);
        if (k == p.kept.end()) {
          except += " (= o " + a.name + ")";
          continue;
        }
        except += " (and (= o " + a.name + ")";
        for (const auto& f : k->second) except += " (= (" + f + " o i) (" + f + " o (+ i 1)))";
        except += ")";
      }
      for (size_t k = 0; k < objects.size(); ++k) {
        std::string eq = "(" + st + "_eq " + object(st, k) + " i)";
        std::string ex = except;
        for (size_t q; (q = ex.find(" o ")) != std::string::npos;) ex.replace(q, 3, " " + object(st, k) + " ");
        s += except.empty() ? " " + eq : " (=> (not (or" + ex + ")) " + eq + ")";
      }
    }
    s += " (= (tag_array i) " + p.name + "_tag)))\n";
  }
  return s + d.vars;
}

std::string smtStep(const Domain& d, long i) {
  std::string s = "(assert (or";
  for (const auto& p : d.procs) {
    s += " (" + p.name;
    for (size_t k = 0; k < p.params.size(); ++k)
      s += " (" + p.params[k].type + "_arg " + std::to_string(k + 1) + " " + std::to_string(i) + ")";
    s += " " + std::to_string(i) + ")";
  }
  return s + "))\n";
}

// ---------------------------------------------------------------- results

struct Result {
  double total = 0, slowest = 0;
  long answered = 0;  // attempts answered (within the cap)
  bool capped = false, ok = false;
  bool unknown = false;  // the solver gave up before the cap ("unknown"): no valid figure
};
std::map<std::string, std::map<std::string, Result>>& results() {
  static std::map<std::string, std::map<std::string, Result>> r;
  return r;
}

void report(benchmark::State& state, const Domain& d, const std::string& who, const Result& r) {
  results()[d.name][who] = r;
  state.counters["total_s"] = r.total;
  if (r.slowest > 0) state.counters["slowest_attempt_s"] = r.slowest;
  if (r.capped) state.counters["capped"] = 1;
  if (r.unknown) state.counters["unknown"] = 1;
  if (r.answered > 0) state.counters["attempts_answered"] = static_cast<double>(r.answered);
}

// ---------------------------------------------------------------- Z3 references

struct Z3Run {
  Z3_context ctx;
  explicit Z3Run(const std::string& options) {
    Z3_config cfg = Z3_mk_config();
    ctx = Z3_mk_context(cfg);
    Z3_del_config(cfg);
    eval(options);
  }
  ~Z3Run() { Z3_del_context(ctx); }
  std::string eval(const std::string& s) {
    const char* out = Z3_eval_smtlib2_string(ctx, s.c_str());
    return out ? out : "";
  }
};

std::string verdictOf(const std::string& out) {
  std::istringstream in(out);
  std::string line, last;
  while (std::getline(in, line))
    if (line == "sat" || line == "unsat" || line == "unknown") last = line;
    else if (!line.empty() && line != "success") last = "error: " + line;
  return last;
}

// How a reference asks Z3: in one context (push/pop or assumptions), from scratch, or
// through the z3 program; with which options and random seed.
struct Config {
  enum Kind { Incremental, Scratch, Program } kind;
  bool assume;
  std::string arith, relevancy;
};

std::string optionsText(const Config& c, double timeoutSeconds, int seed) {
  return "(set-option :smt.arith.solver " + c.arith + ")\n(set-option :smt.relevancy " + c.relevancy +
         ")\n(set-option :timeout " + std::to_string(static_cast<long>(1000 * std::max(0.1, timeoutSeconds))) +
         ")\n" + (seed ? "(set-option :smt.random_seed " + std::to_string(seed) + ")\n" : std::string());
}

// Z3 answers "unknown" both when its timeout (the cap) stops a check and when it gives up
// (nonlinear arithmetic, for one): the first is "timeout", the second stays "unknown".
// reason is its reply to (get-info :reason-unknown); took and left the attempt's time and
// what was left of the cap when it began.
std::string classify(const std::string& verdict, const std::string& reason, double took, double left) {
  if (verdict != "unknown") return verdict;
  for (const char* stop : {"timeout", "canceled", "resource"})
    if (reason.find(stop) != std::string::npos) return "timeout";
  return took >= left - 0.05 ? "timeout" : "unknown";
}

// Checks the verdict of attempt i against the domain; false if it differs (with the
// error unless the attempt was stopped at the cap or the solver gave up).
bool expected(std::string& error, const Domain& d, long i, const std::string& verdict, Result& r) {
  std::string want = d.plan == i + 1 ? "sat" : "unsat";
  if (verdict == want) {
    r.answered = i + 1;
    return true;
  }
  if (verdict == "timeout") {
    r.capped = true;
    return false;
  }
  if (verdict == "unknown") {
    r.unknown = true;
    return false;
  }
  error = d.name + ": attempt " + std::to_string(i) + " answered " + verdict + ", expected " + want;
  return false;
}

// One context for the whole search; the goal of an attempt between push and pop, or
// (assume) under a literal that the check assumes and that is then asserted false.
Result runIncremental(const Domain& d, const Config& c, int seed, std::string& error) {
  Result r;
  Z3_global_param_reset_all();
  auto t0 = Clock::now();
  Z3Run z(optionsText(c, d.cap, seed));
  z.eval(smtDomain(d));
  r.ok = true;
  for (long i = 0; i < d.bound; ++i) {
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    auto a0 = Clock::now();
    std::string timeout =
        "(set-option :timeout " + std::to_string(static_cast<long>(1000 * std::max(0.1, left))) + ")\n";
    std::string g = "goal_" + std::to_string(i + 1), goal = subst(d.goal, i + 1);
    std::string v = verdictOf(z.eval(
        smtStep(d, i) + timeout +
        (c.assume ? "(declare-const " + g + " Bool)\n(assert (=> " + g + " " + goal + "))\n(check-sat-assuming (" + g + "))\n"
                  : "(push)\n(assert " + goal + ")\n(check-sat)\n")));
    double took = std::chrono::duration<double>(Clock::now() - a0).count();
    if (v == "unknown") v = classify(v, z.eval("(get-info :reason-unknown)\n"), took, left);
    r.slowest = std::max(r.slowest, took);
    if (!expected(error, d, i, v, r)) {
      r.ok = false;
      break;
    }
    if (v == "sat") break;
    z.eval(c.assume ? "(assert (not " + g + "))\n" : "(pop)\n");
  }
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  Z3_global_param_reset_all();
  return r;
}

// A new context for every attempt, which asserts the steps up to that attempt and its
// goal and checks once.
Result runScratch(const Domain& d, const Config& c, int seed, std::string& error) {
  Result r;
  Z3_global_param_reset_all();
  auto t0 = Clock::now();
  r.ok = true;
  std::string steps;
  for (long i = 0; i < d.bound; ++i) {
    steps += smtStep(d, i);
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    auto a0 = Clock::now();
    std::string v;
    {
      Z3Run z(optionsText(c, left, seed));
      v = verdictOf(z.eval(smtDomain(d) + steps + "(assert " + subst(d.goal, i + 1) + ")\n(check-sat)\n"));
      double took = std::chrono::duration<double>(Clock::now() - a0).count();
      if (v == "unknown") v = classify(v, z.eval("(get-info :reason-unknown)\n"), took, left);
    }
    r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
    if (!expected(error, d, i, v, r)) {
      r.ok = false;
      break;
    }
    if (v == "sat") break;
  }
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  Z3_global_param_reset_all();
  return r;
}

Result runProgram(const Domain& d, const Config& c, int seed, std::string& error);

Result runConfig(const Domain& d, const Config& c, int seed, std::string& error) {
  switch (c.kind) {
    case Config::Incremental: return runIncremental(d, c, seed, error);
    case Config::Scratch: return runScratch(d, c, seed, error);
    case Config::Program: return runProgram(d, c, seed, error);
  }
  return Result();
}

// The references by name, for the runs with other seeds.
std::map<std::string, Config>& configs() {
  static std::map<std::string, Config> c;
  return c;
}

void BM_Z3(benchmark::State& state, const Domain* d, std::string who) {
  const Config& c = configs().at(who);
  Result r;
  std::string error;
  for (auto _ : state) {
    error.clear();
    r = runConfig(*d, c, 0, error);
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
  if (r.ok || r.capped || r.unknown) report(state, *d, who, r);
}

// ---------------------------------------------------------------- vorlax and its solver

using vorlax_bench::Child;
using vorlax_bench::finish;
using vorlax_bench::sendAll;
using vorlax_bench::start;

// The z3 program on the PATH; "" when there is none.
std::string z3Program() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path p = fs::path(dir.empty() ? "." : dir) / "z3";
    if (access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p.string();
  }
  return "";
}

std::string readAnswer(int fd, std::string& pending, double seconds);
const char* const kBegin = "_![<[BEGIN_OUTPUT]>]!_";
const char* const kEnd = "_![<[END_OUTPUT]>]!_";

// The questions of runIncremental with assumptions, asked of the z3 program over pipes.
Result runProgram(const Domain& d, const Config& cfg, int seed, std::string& error) {
  Result r;
  const std::string z3 = z3Program();
  if (z3.empty()) {
    error = "not run: no z3 program on the PATH (the Debian package z3)";
    return r;
  }
  const std::string markers[] = {std::string("(echo \"") + kBegin + "\")\n",
                                 std::string("(echo \"") + kEnd + "\")\n"};
  auto t0 = Clock::now();
  Child c = start(z3.c_str(), {"-in"});
  std::string pending;
  bool ok = c.pid > 0 && sendAll(c.in, optionsText(cfg, d.cap, seed) + smtDomain(d));
  for (long i = 0; ok && i < d.bound; ++i) {
    auto a0 = Clock::now();
    double left = d.cap - std::chrono::duration<double>(Clock::now() - t0).count();
    std::string g = "goal_" + std::to_string(i + 1);
    ok = sendAll(c.in, smtStep(d, i) + "(set-option :timeout " +
                           std::to_string(static_cast<long>(1000 * std::max(0.1, left))) + ")\n(declare-const " + g +
                           " Bool)\n(assert (=> " + g + " " + subst(d.goal, i + 1) + "))\n" + markers[0] +
                           "(check-sat-assuming (" + g + "))\n" + markers[1]);
    std::string v = ok ? readAnswer(c.out, pending, left) : "eof";
    if (v == "unknown") {
      double took = std::chrono::duration<double>(Clock::now() - a0).count();
      std::string reason = sendAll(c.in, markers[0] + "(get-info :reason-unknown)\n" + markers[1])
                               ? readAnswer(c.out, pending, std::max(1.0, left - took))
                               : "eof";
      v = classify(v, reason, took, left);
    }
    if (v == "timeout") kill(c.pid, SIGKILL);  // stopped at the cap
    r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
    ok = expected(error, d, i, v, r);
    if (!ok || v == "sat") break;
    ok = sendAll(c.in, "(assert (not " + g + "))\n");
  }
  finish(c);
  r.total = std::chrono::duration<double>(Clock::now() - t0).count();
  r.ok = ok;
  return r;
}

fs::path workDir(const Domain& d) {
  fs::path dir = fs::temp_directory_path() / ("vorlax_reference_bench_" + std::to_string(getpid())) / d.name;
  fs::create_directories(dir);
  return dir;
}

// Runs vorlax on the domain (see runVorlax in e2e_launch.hpp), with the bundled solver.
// With dumpOnly the bound is 1: the run is quick, and its dumps are those of the whole
// search.
VorlaxRun runVorlax(const Domain& d, double seconds, bool dumpOnly = false) {
  fs::path dir = workDir(d);
  std::string ser = d.ser;
  if (dumpOnly) ser = std::regex_replace(ser, std::regex("(^|\n)([ \t]*)@[ \t]*[0-9]+"), "$1$2@ 1");
  std::ofstream(dir / "d.dom") << d.dom;
  std::ofstream(dir / "d.ser") << ser;
  return vorlax_bench::runVorlax(dir, seconds, VORLAX_SOLVER_BIN);
}

bool planOk(const Domain& d, const std::string& out) {
  if (!d.script.empty()) return out == d.script;
  return callsOf(out) == d.plan;
}

// The characters of the longest number among the arguments of a script (a fraction
// counts whole: 81994785318942739357/45226601361032812500 is 41).
size_t longestNumber(const std::string& script) {
  static const std::regex number("^-?[0-9]+(/[0-9]+)?$");
  size_t longest = 0;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream args(line.substr(open + 1, close - open - 1));
    for (std::string a; std::getline(args, a, ',');)
      if (std::regex_match(a, number)) longest = std::max(longest, a.size());
  }
  return longest;
}
std::map<std::string, size_t>& longestNumbers() {
  static std::map<std::string, size_t> n;
  return n;
}

// The peak resident set of vorlax per domain (KB, see launch; the largest of its runs),
// and whether it is a bound: the solver of some run outlived the launcher's grace.
std::map<std::string, std::pair<long, bool>>& peaks() {
  static std::map<std::string, std::pair<long, bool>> p;
  return p;
}

// The domains where vorlax gave no plan, or the wrong one.
std::set<std::string>& vorlaxFailed() {
  static std::set<std::string> f;
  return f;
}

// Each run of vorlax on a deep domain, in the order run: a deep search's time moves from
// one run to the next (task20 took from 7.3 to 13.0 s over six), and the least, the median
// and the most show how far.
constexpr int kDeepRuns = 3;
std::map<std::string, std::vector<Run>>& deepRuns() {
  static std::map<std::string, std::vector<Run>> r;
  return r;
}

// The median of the runs as a result: capped (a bound) where a capped run sorts at or
// below the middle, so that the true median is at least this.
Result medianRun(const std::vector<Run>& runs) {
  Result r;
  if (runs.empty()) return r;
  const Run m = median(runs);
  r.total = m.seconds;
  r.capped = m.capped;
  r.ok = !r.capped;
  return r;
}

// One run of vorlax on the domain, its peak kept; "" when it printed the manifest's plan
// or was stopped at the cap (a bound, not a failure), else what went wrong.
std::string vorlaxOnce(const Domain& d, Run& figure, benchmark::State& state) {
  VorlaxRun run = runVorlax(d, d.cap);
  figure = {run.seconds, run.capped};
  if (run.maxrssKb >= 0) {
    auto& peak = peaks()[d.name];
    peak = {std::max(peak.first, run.maxrssKb), peak.second || run.peakBound};
    state.counters["peak_rss_MB"] = static_cast<double>(peak.first) / 1024;
  }
  if (run.capped) return "";
  if (run.status != 0 || !planOk(d, run.out))
    return d.name + ": vorlax gave no plan of " + std::to_string(d.plan) + " calls (status " +
           std::to_string(run.status) + "): " + run.out.substr(0, 200);
  longestNumbers()[d.name] = std::max(longestNumbers()[d.name], longestNumber(run.out));
  return "";
}

void BM_Vorlax(benchmark::State& state, const Domain* d) {
  if (!fs::exists(VORLAX_BIN) || !fs::exists(VORLAX_SOLVER_BIN)) {
    state.SkipWithError("vorlax or vorlax-solver is not built");
    vorlaxFailed().insert(d->name);
    return;
  }
  std::vector<Run> runs;
  for (auto _ : state) {
    for (int k = 0; k < (d->deep ? kDeepRuns : 1); ++k) {
      runs.emplace_back();
      std::string error = vorlaxOnce(*d, runs.back(), state);
      if (error.empty()) continue;
      state.SkipWithError(error.c_str());
      vorlaxFailed().insert(d->name);
      return;
    }
  }
  if (d->deep) deepRuns()[d->name] = runs;
  Result r = medianRun(runs);
  report(state, *d, "vorlax", r);
  if (d->deep) {
    std::vector<Run> s = sortedRuns(runs);
    state.counters["least_s"] = s.front().seconds;
    state.counters["most_s"] = s.back().seconds;
  }
}

// ---------------------------------------------------------------- a large domain
//
// The README's tank (bench/domains/tank.*) alone, and with kSpareStructs structures that
// nothing uses, two fields each, made here (some 300 KB of domain): vorlax's time and peak
// beside the tank's show what the size of a domain costs where the search itself is
// trivial. Each runs once, the tank under the cap of the other domains and the large one
// under 60 s; what it gives is shown (the plan, Unknown, or the cap) and only an error or a
// wrong plan counts as a failure.
constexpr int kSpareStructs = 7000;

std::string spareStructs(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) {
    const std::string id = std::to_string(k);
    s += "\ntype S" + id + " {\n  a" + id + " : Int\n  b" + id + " : Bool\n}\n";
  }
  return s;
}

struct LargeRun {
  std::string name, outcome;  // outcome: plan, Unknown, cap or failed ...
  size_t domBytes = 0;
  double seconds = 0;
  long maxrssKb = -1;
  bool peakBound = false;
};
std::vector<LargeRun>& largeRuns() {
  static std::vector<LargeRun> r;
  return r;
}

// What a run of vorlax gave: "plan" (the domain's), "Unknown", "cap", or "failed" and why.
std::string outcomeOf(const Domain& d, const VorlaxRun& run) {
  if (run.capped) return "cap";
  if (run.status == 0 && planOk(d, run.out)) return "plan";
  if (run.status == 0 && run.out.rfind("Unknown\n", 0) == 0) return "Unknown";
  std::string first = run.out.substr(0, run.out.find('\n'));
  return "failed (status " + std::to_string(run.status) + (first.empty() ? "" : ": " + first.substr(0, 60)) + ")";
}

void BM_Large(benchmark::State& state) {
  const fs::path dir = VORLAX_BENCH_DOMAINS;
  Domain tankAlone;
  tankAlone.name = "tank";
  tankAlone.plan = 2;
  tankAlone.cap = heavy() ? 300 : 12;
  tankAlone.dom = slurp(dir / "tank.dom");
  tankAlone.ser = slurp(dir / "tank.ser");
  if (tankAlone.dom.empty() || tankAlone.ser.empty()) {
    for (auto _ : state) {
    }
    state.SkipWithError(("cannot read " + (dir / "tank.dom").string() + " or tank.ser").c_str());
    return;
  }
  Domain large = tankAlone;
  large.name = "tank+" + std::to_string(kSpareStructs);
  large.cap = heavy() ? 300 : 60;  // its plan takes some 15 s
  large.dom += spareStructs(kSpareStructs);
  std::string failures;
  for (auto _ : state)
    for (const Domain* d : {&tankAlone, &large}) {
      VorlaxRun run = runVorlax(*d, d->cap);
      LargeRun l{d->name, outcomeOf(*d, run), d->dom.size(), run.seconds, run.maxrssKb, run.peakBound};
      if (l.outcome.rfind("failed", 0) == 0) failures += " " + d->name + ": " + l.outcome;
      state.counters[d == &large ? "large_s" : "tank_s"] = run.seconds;
      largeRuns().push_back(l);
    }
  if (!failures.empty()) state.SkipWithError(("vorlax failed:" + failures).c_str());
}

void printLarge() {
  if (largeRuns().empty()) return;
  std::printf("\nthe README's tank alone and with %d unused structures of two fields each (made at run time):\n",
              kSpareStructs);
  std::printf("%-10s %9s  %-40s %9s %11s\n", "domain", "dom_KB", "outcome", "vorlax_s", "peak_rss_MB");
  for (const auto& l : largeRuns()) {
    char peak[32] = "-";
    if (l.maxrssKb >= 0) std::snprintf(peak, sizeof peak, "%s%.1f", l.peakBound ? ">=" : "", l.maxrssKb / 1024.0);
    std::printf("%-10s %9.1f  %-40s %s%8.2f %11s\n", l.name.c_str(), l.domBytes / 1024.0, l.outcome.c_str(),
                l.outcome == "cap" ? ">=" : "  ", l.seconds, peak);
  }
}

// Reads the output up to the end-marker line; returns the first answer line.
std::string readAnswer(int fd, std::string& pending, double seconds) {
  std::string verdict;
  bool begun = false;
  for (;;) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string l = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (l == kEnd) return verdict;
      if (l == kBegin) {
        begun = true;
        continue;
      }
      if (l.rfind("yices > ", 0) == 0) l = l.substr(8);
      if (begun && verdict.empty() && !l.empty()) verdict = l;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(1000 * std::max(0.1, seconds))) <= 0) return "timeout";
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return "eof";
    pending.append(buf, static_cast<size_t>(n));
  }
}

void BM_Solver(benchmark::State& state, const Domain* d) {
  fs::path dir = workDir(*d);
  if (!fs::exists(dir / "d.dom.lisp")) runVorlax(*d, d->cap, true);
  const std::string setup = slurp(dir / "d.dom.lisp") + slurp(dir / "d.ser.lisp");
  if (setup.empty()) {
    state.SkipWithError("no dumps of vorlax");
    return;
  }
  const std::string exchange = "(echo \"\\n_![<[BEGIN_OUTPUT]>]!_\")\n(check)\n(echo \"\\n_![<[END_OUTPUT]>]!_\")\n";
  Result r;
  for (auto _ : state) {
    r = Result();
    auto t0 = Clock::now();
    Child c = start(VORLAX_SOLVER_BIN, {"-i", "-e"}, dir.string());
    std::string pending;
    bool ok = c.pid > 0 && sendAll(c.in, setup);
    for (long i = 0; ok && i < d->bound; ++i) {
      auto a0 = Clock::now();
      ok = sendAll(c.in, "(assert (actions all-frames " + std::to_string(i) + "))\n(push)\n(assert " +
                             subst(d->solverGoal, i + 1) + ")\n" + exchange);
      double left = d->cap - std::chrono::duration<double>(Clock::now() - t0).count();
      std::string v = ok ? readAnswer(c.out, pending, left) : "eof";
      if (v == "timeout") kill(c.pid, SIGKILL);  // stopped at the cap
      r.slowest = std::max(r.slowest, std::chrono::duration<double>(Clock::now() - a0).count());
      std::string error;
      ok = expected(error, *d, i, v, r);
      if (!error.empty()) state.SkipWithError(error.c_str());
      if (!ok || v == "sat") break;
      ok = sendAll(c.in, "(pop)\n");
    }
    finish(c);
    r.total = std::chrono::duration<double>(Clock::now() - t0).count();
    r.ok = ok;
  }
  if (r.ok || r.capped || r.unknown) report(state, *d, "solver", r);
}

// The fastest of a domain's references run so far (or of its from-scratch ones); a capped
// one only where all are.
struct Best {
  double total = 0;
  std::string who;
  bool capped = true;
  void offer(const std::string& name, const Result& r) {
    if (who.empty() || (capped && !r.capped) || (capped == r.capped && r.total < total)) {
      total = r.total;
      who = name;
      capped = r.capped;
    }
  }
};

Best bestReference(const std::map<std::string, Result>& runs, bool scratchOnly) {
  Best b;
  for (const auto& [who, r] : runs) {
    if (who.rfind("z3_", 0) != 0 || !(r.ok || r.capped)) continue;
    if (!scratchOnly || who.rfind("z3_scratch", 0) == 0) b.offer(who, r);
  }
  return b;
}

// Z3's time on a search moves with its random seed, which decides among equal choices.
// The best reference of the domain is run again with other seeds, to show how far its
// figure is one draw among many.
constexpr int kSeeds = 5;          // seed 0 (the run above) and 1..4
constexpr double kSeedsUpTo = 30;  // seconds: a slower best reference is not run again
struct Spread {
  std::string who;
  std::vector<Result> runs;  // by seed
};
std::map<std::string, Spread>& spreads() {
  static std::map<std::string, Spread> s;
  return s;
}

void BM_Seeds(benchmark::State& state, const Domain* d) {
  auto it = results().find(d->name);
  Best best = it == results().end() ? Best() : bestReference(it->second, false);
  if (best.who.empty() || best.capped || best.total > kSeedsUpTo) {
    for (auto _ : state) {
    }
    state.SkipWithError("not run: no best reference, or it took more than 30 s");
    return;
  }
  Spread sp{best.who, {it->second.at(best.who)}};
  for (auto _ : state) {
    for (int seed = 1; seed < kSeeds; ++seed) {
      std::string error;
      Result r = runConfig(*d, configs().at(best.who), seed, error);
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
      sp.runs.push_back(r);
    }
  }
  spreads()[d->name] = sp;
}

// The median of a domain's best reference over the seeds that gave a valid figure (seed 0
// alone where the seeds were not run); bound: some capped run sorts at or below the
// median, so the true median is at least this.
struct Median {
  std::string who, basis;
  double value = 0;
  bool bound = false, valid = false;
};

Median medianOf(const std::string& domain, const Best& best) {
  Median m;
  if (best.who.empty()) return m;
  m.who = best.who;
  auto sp = spreads().find(domain);
  if (sp == spreads().end()) {
    m.value = best.total;
    m.bound = best.capped;
    m.basis = "seed 0 only";
    m.valid = true;
    return m;
  }
  std::vector<std::pair<double, bool>> runs;  // total, capped
  for (const auto& r : sp->second.runs)
    if (r.ok || r.capped) runs.push_back({r.total, r.capped});
  if (runs.empty()) return m;
  std::sort(runs.begin(), runs.end());
  size_t mid = runs.size() / 2;
  m.value = runs[mid].first;
  for (size_t k = 0; k <= mid; ++k) m.bound = m.bound || runs[k].second;
  m.basis = runs.size() == sp->second.runs.size()
                ? "seeds 0-" + std::to_string(runs.size() - 1)
                : std::to_string(runs.size()) + " of " + std::to_string(sp->second.runs.size()) + " seeds";
  m.valid = true;
  return m;
}

// Whether vorlax (which ran; capped: its time is a bound) took at most limit seconds:
// "yes", "no" or "?" where a bound leaves it open (limitBound: the true limit is at
// least limit).
const char* within(bool capped, double total, double limit, bool limitBound) {
  if (!capped && total <= limit) return "yes";
  if (limitBound) return "?";
  return capped && total <= limit ? "?" : "no";
}

// The fastest z3 program over pipes of a domain: the least total of the z3_cli_* runs that
// answered every attempt within the cap. ran: some z3_cli_* ran; allCapped: none is valid
// and all were stopped at the cap.
struct Pipes {
  std::string who;
  double total = 0;
  bool ran = false, allCapped = false;
};

Pipes bestOverPipes(const std::map<std::string, Result>& runs) {
  Pipes p;
  bool capped = false, other = false;
  for (const auto& [who, r] : runs) {
    if (who.rfind("z3_cli_", 0) != 0) continue;
    p.ran = true;
    if (r.ok && !r.capped && !r.unknown) {
      if (p.who.empty() || r.total < p.total) {
        p.who = who;
        p.total = r.total;
      }
    } else if (r.capped) {
      capped = true;
    } else {
      other = true;
    }
  }
  p.allCapped = p.who.empty() && capped && !other;
  return p;
}

// A geometric mean of vorlax's ratios over one kind of domains (light or deep); upper and
// lower: some ratio is a bound that way.
struct Mean {
  double logSum = 0;
  long ratios = 0;
  bool upper = false, lower = false, failed = false;
  std::vector<std::string> without;  // domains of the kind without a ratio
  void add(double q, bool up, bool low) {
    logSum += std::log(q);
    ++ratios;
    upper = upper || up;
    lower = lower || low;
  }
  // The mean over the domains of the kind run, and against target where one is given (> 0).
  void print(const char* what, const char* kind, long of, double target) const {
    char head[160];
    std::snprintf(head, sizeof head, "geometric mean of %s over %ld of %ld %s domains", what, ratios, of, kind);
    if (ratios == 0) {
      std::printf("%s: no ratio\n", head);
    } else {
      double g = std::exp(logSum / static_cast<double>(ratios));
      const char* mark = upper && lower ? "~" : upper ? "<=" : lower ? ">=" : "";
      std::printf("%s: %s%.3f%s\n", head, mark, g, upper && lower ? " (bounds both ways: not a figure)" : "");
      if (target > 0) {
        std::string verdict = "undecided";
        if (failed || (!upper && g > target)) verdict = "not met";
        else if (without.empty() && !lower && g <= target) verdict = "met";
        std::printf("  target <= %.1f: %s\n", target, verdict.c_str());
      }
    }
    if (ratios == 0 && target > 0) std::printf("  target <= %.1f: %s\n", target, failed ? "not met" : "undecided");
    if (!without.empty()) {
      std::string names;
      for (const auto& w : without) names += " " + w;
      std::printf("  %s domains without a ratio (vorlax failed or not run, no valid reference, or both capped):%s\n",
                  kind, names.c_str());
    }
  }
};

// The ratios of one kind of domains (light: neither heavy nor deep; deep, of one object;
// deep, of several objects) and the count of them where vorlax is no slower than the best
// z3 program over pipes.
struct Tally {
  Mean med, pipe;
  long pipeMet = 0, pipeNot = 0, domains = 0;
};

// Per domain each contender's total and slowest attempt, the ratios to the best reference
// and to the best from scratch, and the totals of the best reference over the seeds.
void printContenders() {
  std::printf("\n%-10s %-24s %10s %12s %9s\n", "domain", "contender", "total_s", "slowest_s", "attempts");
  for (const auto& d : domains()) {
    auto it = results().find(d.name);
    if (it == results().end()) continue;
    Best best = bestReference(it->second, false), scratch = bestReference(it->second, true);
    for (const auto& [who, r] : it->second) {
      long wanted = d.plan ? d.plan : d.bound;
      if (who == "vorlax")
        std::printf("%-10s %-24s %8s%.2f %12s %9s%s\n", d.name.c_str(), who.c_str(), r.capped ? ">=" : "", r.total,
                    "-", "-", d.deep ? "  (median of its runs)" : "");
      else
        std::printf("%-10s %-24s %8s%.2f %12.2f %6ld/%ld%s\n", d.name.c_str(), who.c_str(), r.capped ? ">=" : "",
                    r.total, r.slowest, r.answered, wanted,
                    r.unknown ? "  unknown at the next attempt: not a valid best" : "");
    }
    for (const char* who : {"vorlax", "solver"}) {
      auto w = it->second.find(who);
      if (w == it->second.end() || !w->second.ok) continue;
      for (const Best* b : {&best, &scratch}) {
        if (b->who.empty() || (b == &scratch && std::string(who) == "solver")) continue;
        std::printf("%-10s %s / best %s (%s): %s%.2f\n", d.name.c_str(), who,
                    b == &best ? "reference" : "from scratch", b->who.c_str(), b->capped ? "<=" : "",
                    w->second.total / b->total);
      }
    }
    if (auto sp = spreads().find(d.name); sp != spreads().end()) {
      std::string line;
      for (const auto& r : sp->second.runs) {
        char buf[48];
        std::snprintf(buf, sizeof buf, " %s%.2f%s", r.capped ? ">=" : "", r.total, r.unknown ? "(unknown)" : "");
        line += buf;
      }
      std::printf("%-10s %s with random seeds 0-%zu:%s\n", d.name.c_str(), sp->second.who.c_str(),
                  sp->second.runs.size() - 1, line.c_str());
    }
  }
}

// One row of the decisive table: vorlax's time (the median of its runs on a deep domain)
// against the median of its best reference, the domain's ceiling and the best z3 program
// over pipes. The domain's ratios go to tally (none for a heavy domain).
void printDecisiveRow(const Domain& d, const std::map<std::string, Result>& runs, bool failed, Tally* tally) {
  auto v = runs.find("vorlax");
  const bool ran = v != runs.end() && (v->second.ok || v->second.capped);
  const bool vCapped = ran && v->second.capped;
  const double vTotal = ran ? v->second.total : 0;
  // A figure set against vorlax: "yes", "no", "?" (undecided) or "-" (vorlax not run).
  auto against = [&](double limit, bool limitBound) {
    return failed ? "no" : !ran ? "-" : within(vCapped, vTotal, limit, limitBound);
  };
  Median m = medianOf(d.name, bestReference(runs, false));
  Pipes p = bestOverPipes(runs);
  char vorlax[32], median[32], ratio[32], ceiling[32], pipeS[32], pipeRatio[32], longest[16], peak[32];
  std::snprintf(vorlax, sizeof vorlax, "%s", failed ? "failed" : "-");
  if (ran) std::snprintf(vorlax, sizeof vorlax, "%s%.2f%s", vCapped ? ">=" : "", vTotal, d.deep ? "m" : "");
  std::snprintf(median, sizeof median, "%s%.2f", m.bound ? ">=" : "", m.value);
  const double ceil = m.value < 0.3 ? m.value + 0.05 : 1.25 * m.value;
  std::snprintf(ceiling, sizeof ceiling, "%s%.2f", m.bound ? ">=" : "", ceil);
  const char* met = m.valid ? against(ceil, m.bound) : failed ? "no" : ran ? "?" : "-";
  std::snprintf(ratio, sizeof ratio, "-");
  if (ran && m.valid && !(vCapped && m.bound)) {
    double q = vTotal / m.value;
    std::snprintf(ratio, sizeof ratio, "%s%.2f", vCapped ? ">=" : m.bound ? "<=" : "", q);
    if (tally) tally->med.add(q, m.bound, vCapped);
  } else if (tally) {
    tally->med.without.push_back(d.name);
  }
  std::snprintf(pipeS, sizeof pipeS, "%.2f", p.total);
  std::snprintf(pipeRatio, sizeof pipeRatio, "-");
  const char* faster = failed ? "no" : "-";  // vorlax no slower than the best z3 program over pipes
  if (!p.who.empty()) faster = against(p.total, false);
  else if (p.ran && p.allCapped) faster = failed ? "no" : !ran ? "-" : vCapped ? "?" : "yes";
  else if (p.ran && ran) faster = "?";
  if (ran && !p.who.empty()) {
    double q = vTotal / p.total;
    std::snprintf(pipeRatio, sizeof pipeRatio, "%s%.2f", vCapped ? ">=" : "", q);
    if (tally) tally->pipe.add(q, false, vCapped);
  } else if (tally) {
    tally->pipe.without.push_back(d.name);
  }
  if (tally) {
    tally->med.failed = tally->pipe.failed = tally->med.failed || failed;
    tally->pipeMet += std::string(faster) == "yes";
    tally->pipeNot += std::string(faster) == "no";
  }
  auto n = longestNumbers().find(d.name);
  std::snprintf(longest, sizeof longest, "%s", n == longestNumbers().end() ? "-" : std::to_string(n->second).c_str());
  auto pk = peaks().find(d.name);
  std::snprintf(peak, sizeof peak, "-");
  if (pk != peaks().end())
    std::snprintf(peak, sizeof peak, "%s%.1f", pk->second.second ? ">=" : "", pk->second.first / 1024.0);
  std::printf("%-10s %9s  %-22s %9s  %-11s %10s %9s %4s  %-19s %7s %11s %6s %7s %11s\n", d.name.c_str(), vorlax,
              m.valid ? m.who.c_str() : "none valid", m.valid ? median : "-", m.valid ? m.basis.c_str() : "-", ratio,
              m.valid ? ceiling : "-", met,
              !p.who.empty() ? p.who.c_str() : !p.ran ? "not run" : p.allCapped ? "all capped" : "none valid",
              p.who.empty() ? "-" : pipeS, pipeRatio, faster, longest, peak);
}

// The decisive table, its ratios tallied over the light domains, the deep ones of one
// object and the deep ones of several.
void printDecisive(Tally& light, Tally& deep, Tally& several) {
  std::printf("\n%-10s %9s  %-22s %9s  %-11s %10s %9s %4s  %-19s %7s %11s %6s %7s %11s\n", "domain", "vorlax_s",
              "best reference", "median_s", "over", "vorlax/med", "ceiling_s", "met", "best z3 over pipes", "pipe_s",
              "vorlax/pipe", "<=pipe", "longest", "peak_rss_MB");
  std::vector<std::string> heavyRun;
  for (const auto& d : domains()) {
    static const std::map<std::string, Result> none;
    auto it = results().find(d.name);
    const auto& runs = it == results().end() ? none : it->second;
    const bool failed = vorlaxFailed().count(d.name) > 0;
    if (runs.empty() && !failed) continue;
    Tally* tally = d.heavy ? nullptr : d.several ? &several : d.deep ? &deep : &light;
    if (tally) ++tally->domains;
    else heavyRun.push_back(d.name);
    printDecisiveRow(d, runs, failed, tally);
  }
  std::printf("(vorlax_s: \"m\" marks the median of vorlax's %d runs on a deep domain; ceiling: 1.25 x median, or "
              "median + 0.05 s where the median is under 0.30 s; best z3 over pipes: the least total of the z3_cli_* "
              "runs that finished within the cap with a valid answer; <=pipe: vorlax no slower than it; \"longest\": "
              "characters of the longest number in vorlax's script; peak_rss_MB: the larger of the peak resident sets "
              "of vorlax and of its solver, not their sum (ru_maxrss from wait4 of vorlax, which takes in the solver "
              "it waited for, and of a solver it left behind), in MB of 1024 KB, the largest of its runs; >= and <= "
              "mark bounds from capped runs)\n",
              kDeepRuns);
  if (!heavyRun.empty()) {
    std::string names;
    for (const auto& h : heavyRun) names += " " + h;
    std::printf("heavy domains, in the table but not in the means and counts below:%s\n", names.c_str());
  }
}

// The means and counts of one kind of domains, against their targets where given: the
// means' where > 0, and with allNoSlower that vorlax is no slower than the best z3 program
// over pipes on every domain (no ratio to it above 1.0).
void printTally(const Tally& t, const char* kind, double medTarget, double pipeTarget, bool allNoSlower) {
  t.med.print("vorlax / median of the best reference", kind, t.domains, medTarget);
  t.pipe.print("vorlax / best z3 over pipes", kind, t.domains, pipeTarget);
  std::printf("vorlax no slower than the best z3 program over pipes on %ld of %ld %s domains (%ld not)%s\n", t.pipeMet,
              t.domains, kind, t.pipeNot,
              !allNoSlower                              ? ""
              : t.pipeNot > 0                           ? ": not met"
              : t.pipeMet == t.domains && t.domains > 0 ? ": met"
                                                        : ": undecided");
}

// vorlax's runs on each deep domain: the least, the median and the most.
void printDeepRuns() {
  if (deepRuns().empty()) return;
  std::printf("\n%-10s %10s %10s %10s   (vorlax's %d runs on each deep domain, s)\n", "domain", "least", "median",
              "most", kDeepRuns);
  for (const auto& d : domains()) {
    auto it = deepRuns().find(d.name);
    if (it == deepRuns().end() || it->second.empty()) continue;
    std::vector<Run> s = sortedRuns(it->second);
    Result m = medianRun(it->second);
    auto shown = [](double t, bool capped) {
      char b[24];
      std::snprintf(b, sizeof b, "%s%.2f", capped ? ">=" : "", t);
      return std::string(b);
    };
    std::printf("%-10s %10s %10s %10s\n", d.name.c_str(), shown(s.front().seconds, s.front().capped).c_str(),
                shown(m.total, m.capped).c_str(), shown(s.back().seconds, s.back().capped).c_str());
  }
}

// The targets of two deep domains: vorlax against the median of the best reference (the
// median of vorlax's runs, or each run), and its peak within 10% of what it was.
struct DeepTarget {
  const char* name;
  double ratio;     // vorlax / median of the best reference at most this
  bool eachRun;     // in each run, not only in the median of them
  double peakMb;    // the peak it had, which may grow by 10% at most
};
constexpr DeepTarget kDeepTargets[] = {{"account10", 0.5, false, 226}, {"task20", 0.5, true, 345}};

const char* verdict(const char* within) {
  return std::string(within) == "yes" ? "met" : std::string(within) == "no" ? "not met" : "undecided";
}

void printDeepTarget(const DeepTarget& t) {
  auto it = results().find(t.name);
  if (vorlaxFailed().count(t.name)) {
    std::printf("%s: vorlax failed, against its target %.1f x median: not met\n", t.name, t.ratio);
    return;
  }
  auto runs = deepRuns().find(t.name);
  if (it == results().end() || !it->second.count("vorlax") || runs == deepRuns().end() || runs->second.empty()) {
    std::printf("%s: vorlax not run\n", t.name);
    return;
  }
  Result r = medianRun(runs->second);
  if (t.eachRun) {  // judged by the slowest run
    Run most = sortedRuns(runs->second).back();
    r.total = most.seconds;
    r.capped = most.capped;
  }
  const char* which = t.eachRun ? "most" : "median";
  Median m = medianOf(t.name, bestReference(it->second, false));
  if (!m.valid) {
    std::printf("%s: vorlax (%s of %zu runs) %s%.2f s, no valid median for its target %.1f x median: undecided\n",
                t.name, which, runs->second.size(), r.capped ? ">=" : "", r.total, t.ratio);
  } else {
    std::printf("%s: vorlax (%s of %zu runs) %s%.2f s, median %s%.2f s (%s): vorlax / median %s%.2f against its target "
                "%.1f%s: %s\n",
                t.name, which, runs->second.size(), r.capped ? ">=" : "", r.total, m.bound ? ">=" : "", m.value,
                m.who.c_str(), r.capped ? ">=" : m.bound ? "<=" : "", r.total / m.value, t.ratio,
                t.eachRun ? " in each run" : "", verdict(within(r.capped, r.total, t.ratio * m.value, m.bound)));
  }
  auto pk = peaks().find(t.name);
  const double limit = 1.1 * t.peakMb;
  if (pk == peaks().end()) {
    std::printf("%s: no peak, against %.1f MB (%.0f MB + 10%%): undecided\n", t.name, limit, t.peakMb);
    return;
  }
  const double mb = pk->second.first / 1024.0;
  const bool bound = pk->second.second;
  std::printf("%s: peak %s%.1f MB (the largest of its runs) against %.1f MB (%.0f MB + 10%%): %s\n", t.name,
              bound ? ">=" : "", mb, limit, t.peakMb, mb > limit ? "not met" : bound ? "undecided" : "met");
}

// ---------------------------------------------------------------- the chain family
//
// How the cost of a search grows with the length of its plan. chainK, made at run time for
// K = 15, 20, 25 and 30, has a structure S { stage : Int } and procedures step_1 ..
// step_K, where step_i requires s.stage = i-1 and ensures s.stage = i; the goal is
// s.stage = K from s.stage = 0, with s /= null and the bound K. Only a call on s changes
// s.stage, by one from one stage to the next, so the one shortest plan is step_1 .. step_K
// on s in order, and vorlax must print exactly that. vorlax runs once on each, beside the
// z3 program over pipes in its best configuration on chains (kChainPipe, without relevancy
// filtering: the fastest of the three z3_cli_* on chain15, 20 and 25, and on chain25 in
// 18 s against 38 s); then the growth of each per five steps, time(K) / time(K-5), and the
// targets: on chain25 vorlax at most 0.1 of the z3 program, on chain30 under 5 s. Both
// contenders stop at the cap of the other domains, except the z3 program on chain25, which
// has kChain25PipeCap (it takes some 20 s), so that the target of chain25 has a figure to
// be set against; on chain30 (some 50 s) it stops at the cap, and its ratio and growth are
// bounds.
constexpr long kChains[] = {15, 20, 25, 30};
const char* const kChainPipe = "z3_cli_arith2_rel0";
constexpr double kChain25PipeCap = 60;
constexpr double kChain25Target = 0.1;  // vorlax / the z3 program over pipes, at most
constexpr double kChain30Target = 5;    // seconds

std::vector<Domain>& chains() {
  static std::vector<Domain> c;
  return c;
}

Domain makeChain(long k) {
  Domain d = chain(k);
  const std::string n = std::to_string(k);
  d.name = "chain" + n;
  d.plan = d.bound = k;
  d.cap = heavy() ? 300 : 12;
  d.dom = "type S {\n  stage : Int\n}\n";
  for (long i = 1; i <= k; ++i) {
    const std::string id = std::to_string(i);
    d.dom += "\nstep_" + id + " (s : S)\n  require\n    ready: s.stage = " + std::to_string(i - 1) +
             "\n  ensure\n    done: s.stage = " + id + "\n";
    d.script += "step_" + id + " (s)\n";
  }
  d.script += "\n";
  d.ser = "s : S\ns /= null\ns.stage = 0\n@ " + n + "\n-> s.stage = " + n + "\n";
  return d;
}

// The z3 program over pipes on a chain, under the chain's cap for it.
void BM_ChainPipe(benchmark::State& state, const Domain* d) {
  Domain capped = *d;
  if (!heavy() && d->plan == 25) capped.cap = kChain25PipeCap;
  Result r;
  std::string error;
  for (auto _ : state) r = runProgram(capped, configs().at(kChainPipe), 0, error);
  if (!error.empty()) state.SkipWithError(error.c_str());
  if (r.ok || r.capped || r.unknown) report(state, *d, kChainPipe, r);
}

// A chain's figure of one contender: its time, "failed" or "-" (not run or no valid figure).
struct ChainTime {
  double seconds = 0;
  bool valid = false, capped = false, failed = false;
};

ChainTime chainTime(const Domain& d, const std::string& who) {
  ChainTime t;
  if (who == "vorlax" && vorlaxFailed().count(d.name)) {
    t.failed = true;
    return t;
  }
  auto it = results().find(d.name);
  if (it == results().end()) return t;
  auto r = it->second.find(who);
  if (r == it->second.end() || !(r->second.ok || r->second.capped) || r->second.unknown) return t;
  t = {r->second.total, true, r->second.capped, false};
  return t;
}

std::string shownTime(const ChainTime& t) {
  if (t.failed) return "failed";
  if (!t.valid) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%s%.2f", t.capped ? ">=" : "", t.seconds);
  return b;
}

// a / b, a bound where one of them is capped; "-" where both are or one has no figure.
std::string shownQuotient(const ChainTime& a, const ChainTime& b) {
  if (!a.valid || !b.valid || (a.capped && b.capped)) return "-";
  char q[32];
  std::snprintf(q, sizeof q, "%s%.2f", a.capped ? ">=" : b.capped ? "<=" : "", a.seconds / b.seconds);
  return q;
}

void printChains() {
  if (chains().empty()) return;
  std::printf("\nthe chain family (made at run time; vorlax once, the z3 program over pipes as %s):\n", kChainPipe);
  std::printf("%-10s %9s %9s %10s %14s %10s\n", "domain", "vorlax_s", "z3_pipe_s", "vorlax/z3", "vorlax_growth",
              "z3_growth");
  const Domain* before = nullptr;
  for (const auto& d : chains()) {
    const ChainTime v = chainTime(d, "vorlax"), z = chainTime(d, kChainPipe);
    std::string vGrowth = "-", zGrowth = "-";
    if (before) {
      vGrowth = shownQuotient(v, chainTime(*before, "vorlax"));
      zGrowth = shownQuotient(z, chainTime(*before, kChainPipe));
    }
    std::printf("%-10s %9s %9s %10s %14s %10s\n", d.name.c_str(), shownTime(v).c_str(), shownTime(z).c_str(),
                shownQuotient(v, z).c_str(), vGrowth.c_str(), zGrowth.c_str());
    before = &d;
  }
  const Domain& first = chains().front();
  std::printf("(growth: the time of a chain / that of the chain five steps shorter; >= and <= mark bounds from capped "
              "runs; each contender stops after %.0f s of a chain, the z3 program after %.0f s on chain25)\n",
              first.cap, heavy() ? first.cap : kChain25PipeCap);
  for (const auto& d : chains()) {
    const ChainTime v = chainTime(d, "vorlax"), z = chainTime(d, kChainPipe);
    if (d.plan == 25) {
      const char* met = v.failed ? "not met"
                        : v.valid && z.valid
                            ? verdict(within(v.capped, v.seconds, kChain25Target * z.seconds, z.capped))
                            : "undecided";
      std::printf("%s: vorlax / the z3 program over pipes %s against its target %.1f: %s\n", d.name.c_str(),
                  v.failed ? "(vorlax failed)" : shownQuotient(v, z).c_str(), kChain25Target, met);
    } else if (d.plan == 30) {
      const char* met = v.failed ? "not met" : v.valid ? verdict(within(v.capped, v.seconds, kChain30Target, false))
                                                       : "undecided";
      std::printf("%s: vorlax %s s against its target under %.0f s: %s\n", d.name.c_str(), shownTime(v).c_str(),
                  kChain30Target, met);
    }
  }
}

void summary(const std::string& loadBefore) {
  std::printf("\nload average (1 min): %s before the runs, %s after them\n", loadBefore.c_str(),
              loadAverage().c_str());
  printContenders();
  Tally light, deep, several;
  printDecisive(light, deep, several);
  printDeepRuns();
  std::printf("\n");
  printTally(light, "light", 2.0, 1.0, true);
  printTally(deep, "deep", 0, 0.5, true);
  printTally(several, "several-object deep", 0, 0, false);
  for (const auto& t : kDeepTargets) printDeepTarget(t);
  printChains();
  printLarge();
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = vorlax_bench::launcherMain(argc, argv)) return *status;
  const std::string loadBefore = loadAverage();
  configs() = {
      {"z3_inc_default", {Config::Incremental, false, "6", "2"}},
      {"z3_inc_arith2", {Config::Incremental, false, "2", "2"}},
      {"z3_assume_arith2", {Config::Incremental, true, "2", "2"}},
      {"z3_assume_arith2_rel0", {Config::Incremental, true, "2", "0"}},
      {"z3_scratch_default", {Config::Scratch, false, "6", "2"}},
      {"z3_scratch_arith2", {Config::Scratch, false, "2", "2"}},
      {"z3_cli_arith2", {Config::Program, true, "2", "2"}},
      {"z3_cli_arith2_rel0", {Config::Program, true, "2", "0"}},
      {"z3_cli_default", {Config::Program, true, "6", "2"}},
  };
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  domains() = loadDomains(VORLAX_BENCH_DOMAINS, error);
  if (!error.empty()) {
    std::fprintf(stderr, "e2e_reference_bench: %s\n", error.c_str());
    return 1;
  }
  for (const auto& d : domains()) {
    const Domain* p = &d;
    auto reg = [&](benchmark::internal::Benchmark* b) {
      b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    reg(benchmark::RegisterBenchmark(("vorlax/" + d.name).c_str(), BM_Vorlax, p));
    reg(benchmark::RegisterBenchmark(("solver/" + d.name).c_str(), BM_Solver, p));
    for (const auto& [name, c] : configs())
      reg(benchmark::RegisterBenchmark((name + "/" + d.name).c_str(), BM_Z3, p, name));
    reg(benchmark::RegisterBenchmark(("seeds/" + d.name).c_str(), BM_Seeds, p));
  }
  for (long k : kChains) chains().push_back(makeChain(k));
  for (const auto& d : chains()) {
    const Domain* p = &d;
    for (auto* b : {benchmark::RegisterBenchmark(("vorlax/" + d.name).c_str(), BM_Vorlax, p),
                    benchmark::RegisterBenchmark((std::string(kChainPipe) + "/" + d.name).c_str(), BM_ChainPipe, p)})
      b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RegisterBenchmark("vorlax/tank_large", BM_Large)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary(loadBefore);
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("vorlax_reference_bench_" + std::to_string(getpid())), ec);
  return 0;
}
