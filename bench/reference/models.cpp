// The Z3 model of each domain of bench/domains (see models in reference.hpp): its
// structures, its procedures, its goal variables and initial state, and its goal, in
// SMT-LIB 2 over the step index i; smtDomain (domains.cpp) adds the frame.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "reference.hpp"

namespace vorlax_reference {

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

}  