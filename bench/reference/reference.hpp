// The parts of e2e_reference_bench, whole searches beside Z3 answering the same questions
// (see the head of e2e_reference_bench.cpp): the domains and their Z3 models (domains.cpp,
// models.cpp), the Z3 references (z3.cpp), vorlax and its solver (vorlax.cpp), the chain
// family (chains.cpp), the large domain (large.cpp), and the figures and tables
// (tables.cpp).
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e_launch.hpp"

namespace vorlax_reference {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorlax_bench::callsOf;
using vorlax_bench::heavy;
using vorlax_bench::loadAverage;
using vorlax_bench::median;
using vorlax_bench::Run;
using vorlax_bench::slurp;
using vorlax_bench::sortedRuns;
using vorlax_bench::VorlaxRun;

// ---------------------------------------------------------------- domains (domains.cpp, models.cpp)
//
// The vorlax inputs of each domain are the files NAME.dom and NAME.ser in bench/domains
// (VORLAX_BENCH_DOMAINS), listed in its MANIFEST with the length of the shortest plan.
// Z3's references ask the same questions from a model of each domain written in
// SMT-LIB 2 (models.cpp): its structures, its procedures (their requires and ensures over
// the step index i, the frame added by smtDomain), its goal variables and initial state,
// and its goal.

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

// The text with every "{n}" replaced by n.
std::string subst(std::string s, long n);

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
const std::map<std::string, Model>& models();

// Procedures step<i> for i = 1 .. k, each taking the object `var` of structure `type` from
// stage i-1 to stage i; the object is not null where `notNull` says so.
Domain stageSteps(long k, const std::string& type, const std::string& var, const std::string& step, bool notNull);

// The domains of the MANIFEST in its order (the heavy ones only in the long run), with
// their files read; an empty list and the reason when something is wrong with them.
std::vector<Domain> loadDomains(const fs::path& dir, std::string& error);
std::vector<Domain>& domains();

// The domain as SMT-LIB 2: the step of each procedure a macro over its arguments and the
// step index, the frame written out object by object.
std::string smtDomain(const Domain& d);
// The assertion that step i is a call of one of the procedures.
std::string smtStep(const Domain& d, long i);

// ---------------------------------------------------------------- results (tables.cpp)

struct Result {
  double total = 0, slowest = 0;
  long answered = 0;  // attempts answered (within the cap)
  bool capped = false, ok = false;
  bool unknown = false;  // the solver gave up before the cap ("unknown"): no valid figure
};
// Per domain, per contender.
std::map<std::string, std::map<std::string, Result>>& results();
// Keeps the contender's result on the domain and shows it among the benchmark's counters.
void report(benchmark::State& state, const Domain& d, const std::string& who, const Result& r);

// Whether vorlax (which ran; capped: its time is a bound) took at most limit seconds:
// "yes", "no" or "?" where a bound leaves it open (limitBound: the true limit is at
// least limit).
const char* within(bool capped, double total, double limit, bool limitBound);
// "met", "not met" or "undecided" for what within gave.
const char* verdict(const char* within);

// The figures and tables that follow the runs (see the head of e2e_reference_bench.cpp).
void summary(const std::string& loadBefore);

// ---------------------------------------------------------------- Z3 references (z3.cpp)

// How a reference asks Z3: in one context (push/pop or assumptions), from scratch, or
// through the z3 program; with which options and random seed.
struct Config {
  enum Kind { Incremental, Scratch, Program } kind;
  bool assume;
  std::string arith, relevancy;
};
// The references by name, for the runs with other seeds.
std::map<std::string, Config>& configs();

// Checks the verdict of attempt i against the domain; false if it differs (with the
// error unless the attempt was stopped at the cap or the solver gave up).
bool expected(std::string& error, const Domain& d, long i, const std::string& verdict, Result& r);
// The questions of runIncremental with assumptions, asked of the z3 program over pipes.
Result runProgram(const Domain& d, const Config& cfg, int seed, std::string& error);

void BM_Z3(benchmark::State& state, const Domain* d, std::string who);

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
Best bestReference(const std::map<std::string, Result>& runs, bool scratchOnly);

// Z3's time on a search moves with its random seed, which decides among equal choices.
// The best reference of the domain is run again with other seeds, to show how far its
// figure is one draw among many.
constexpr int kSeeds = 5;          // seed 0 (the run above) and 1..4
constexpr double kSeedsUpTo = 30;  // seconds: a slower best reference is not run again
struct Spread {
  std::string who;
  std::vector<Result> runs;  // by seed
};
std::map<std::string, Spread>& spreads();
void BM_Seeds(benchmark::State& state, const Domain* d);

// ---------------------------------------------------------------- vorlax and its solver (vorlax.cpp)

// The directory of the domain's files and vorlax's dumps.
fs::path workDir(const Domain& d);
// Runs vorlax on the domain (see runVorlax in e2e_launch.hpp), with the bundled solver.
// With dumpOnly the bound is 1: the run is quick, and its dumps are those of the whole
// search.
VorlaxRun runVorlax(const Domain& d, double seconds, bool dumpOnly = false);
// Whether vorlax printed the domain's plan (or Unsatisfiable, where it has none).
bool planOk(const Domain& d, const std::string& out);

// The characters of the longest number of vorlax's script, per domain.
std::map<std::string, size_t>& longestNumbers();
// The peak resident set of vorlax per domain (KB, see launch; the largest of its runs),
// and whether it is a bound: the solver of some run outlived the launcher's grace.
std::map<std::string, std::pair<long, bool>>& peaks();
// The domains where vorlax gave no plan, or the wrong one.
std::set<std::string>& vorlaxFailed();
// Each run of vorlax on a deep domain, in the order run.
constexpr int kDeepRuns = 3;
std::map<std::string, std::vector<Run>>& deepRuns();
// The median of the runs as a result.
Result medianRun(const std::vector<Run>& runs);

void BM_Vorlax(benchmark::State& state, const Domain* d);
void BM_Solver(benchmark::State& state, const Domain* d);

// ---------------------------------------------------------------- the chain family (chains.cpp)

// Makes the chains and registers their benchmarks.
void registerChains();
void printChains();

// ---------------------------------------------------------------- a large domain (large.cpp)

void BM_Large(benchmark::State& state);
void printLarge();

}  // namespace vorlax_reference
