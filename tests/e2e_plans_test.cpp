// Plans as a new user sees them, with the bundled solver:
// - small domains that once gave wrong answers print the right one: calls with every
//   argument, free parameters written as fixed values, a function that divides bound only
//   where it is called, no plan without procedures;
// - every example prints calls with one value per parameter, and its plan, pinned call by
//   call on top of what vorlax sent its solver, stays satisfiable (the determinism test
//   does the same for bench/domains);
// - so do small well-typed domains drawn from a fixed seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plan_support.hpp"

namespace {

using namespace vorlax::testing_support;

const fs::path kPlans = fs::path(VORLAX_FIXTURES) / "plans";

class Plans : public RecordedRuns {
 protected:

  // Runs vorlax on DOM and SER of `dir` with the recording solver.
  Outcome vorlax(const fs::path& dir, const std::string& dom, const std::string& ser) {
    return run({{VORLAX_BIN, dom, ser}, dir, "/dev/null", {"YICES_EXE=" + recorder.string()}, {}, kLimit});
  }

  // "" when the run printed "Unsatisfiable" or a plan whose calls each have one value per
  // parameter and which, pinned on the run's transcript, stays satisfiable.
  std::string checkRun(const fs::path& dir, const std::string& dom, const std::string& ser) {
    Outcome r = vorlax(dir, dom, ser);
    if (!r.clean()) return "vorlax: " + r.fault() + "\nstandard output:\n" + r.out;
    if (r.out == "Unsatisfiable\n") return "";
    std::vector<Call> script;
    if (!readScript(r.out, script)) return "printed no script:\n" + r.out;
    Transcript t;
    std::string error;
    if (!readTranscript(slurp(dir / "transcript.txt"), t, error)) return error;
    if (std::string fault = wholeCallsFault(t, script); !fault.empty()) return fault + ":\n" + r.out;
    std::string verdict = pinnedVerdict(t, script, dir);
    if (verdict != "sat") return "the script is no plan (the pinned check gives " + verdict + "):\n" + r.out;
    return vorlaxCheckFault(dir, dom, ser, r.out);
  }

  static constexpr std::chrono::seconds kLimit{60};
};

TEST_F(Plans, ReproductionsPrintTheRightAnswer) {
  const struct {
    const char *dom, *ser;
    std::string out;
  } cases[] = {
      // the model names no value for a parameter that no clause mentions
      {"free", "free_bump", "bump (c,false,0)\n\n"},
      // any one call is a plan: the one the model picks, whose Double has no entry
      {"free", "free_any", "bump (C_obj2,false,0)\n\n"},
      // the step's call has no argument entry at all
      {"free_tick", "free_tick", "tick (0)\n\n"},
      // a function that divides, never called, leaves g.n free to be odd
      {"quotient", "quotient", "put (g,5)\n\n"},
      // called with an odd g.n, it is the exact quotient
      {"quotient", "quotient_odd", "Unsatisfiable\n"},
      // a quotient passed to an Int parameter is exact too
      {"quotient", "quotient_argument", "put (g,5)\n\n"},
      // without procedures no call is possible, so there is no plan
      {"no_procedures", "no_procedures", "Unsatisfiable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ser);
    fs::path dir = root / c.ser;
    fs::create_directories(dir);
    const std::string dom = std::string(c.dom) + ".dom", ser = std::string(c.ser) + ".ser";
    fs::copy_file(kPlans / dom, dir / dom);
    fs::copy_file(kPlans / ser, dir / ser);
    Outcome r = vorlax(dir, dom, ser);
    EXPECT_TRUE(r.clean()) << r.fault();
    EXPECT_EQ(r.out, c.out);
    if (r.out != "Unsatisfiable\n") {
      EXPECT_EQ(vorlaxCheckFault(dir, dom, ser, r.out), "");
    }
  }
}

TEST_F(Plans, ExamplesPrintWholeCallsThatArePlans) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(VORLAX_EXAMPLES))
    if (e.path().extension() == ".dom" && fs::exists(fs::path(e.path()).replace_extension(".ser")))
      names.push_back(e.path().stem().string());
  ASSERT_FALSE(names.empty()) << VORLAX_EXAMPLES;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    fs::path dir = root / name;
    fs::create_directories(dir);
    for (const char* ext : {".dom", ".ser"})
      fs::copy_file(fs::path(VORLAX_EXAMPLES) / (name + ext), dir / (name + ext));
    EXPECT_EQ(checkRun(dir, name + ".dom", name + ".ser"), "");
  }
}

// ---------------------------------------------------------------------------------------
// Random domains: one or two structures with Int, Bool, Double and reference fields, up to
// two functions and one to three procedures with parameters of any types, the first of
// which steps an Int field, and a goal over one or two goal variables, some goals a few
// steps away. Every expression is fully parenthesised and well-typed. Drawn from a fixed
// seed by std::mt19937, whose numbers the standard fixes, so every build runs the same
// domains.

class RandomDomain {
 public:
  explicit RandomDomain(uint32_t seed) : rng_(seed) {}

  void make(std::string& dom, std::string& ser) {
    structures();
    dom = structText_;
    for (int f = 0, n = pick(3); f < n; ++f) dom += "\n" + function(f);
    for (int p = 0, n = 1 + pick(3); p < n; ++p) dom += "\n" + procedure(p);
    ser = goal();
  }

 private:
  using Scope = std::vector<std::pair<std::string, std::string>>;  // name, type

  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <class T>
  const T& any(const std::vector<T>& v) { return v[pick(static_cast<int>(v.size()))]; }
  std::vector<std::string> types() const {
    std::vector<std::string> t = {"Int", "Int", "Bool", "Double"};
    for (const auto& s : structs_) t.push_back(s.first);
    return t;
  }

  void structures() {
    for (int s = 0, n = 1 + pick(2); s < n; ++s) structs_.push_back({std::string("S") + char('a' + s), {}});
    for (auto& [name, fields] : structs_) {
      if (!structText_.empty()) structText_ += "\n";
      structText_ += "type " + name + " {\n";
      for (int f = 0, n = 1 + pick(3); f < n; ++f) {
        std::string field = name;  // Sa's fields are fa0, fa1 ...
        field[0] = 'f';
        fields.push_back({field + std::to_string(f), any(types())});
        structText_ += "  " + fields.back().first + " : " + fields.back().second + "\n";
      }
      structText_ += "}\n";
    }
  }

  // A value of type t from the scope, fields, functions and operators, or "" when none
  // could be made. `old` only where allowed.
  std::string expr(const std::string& t, int depth, const Scope& scope, bool old) {
    for (int tries = 0; tries < 6; ++tries) {
      std::string e = attempt(t, depth, scope, old);
      if (!e.empty()) return e;
    }
    return "";
  }

  std::string attempt(const std::string& t, int depth, const Scope& scope, bool old) {
    switch (pick(depth > 0 ? 7 : 2)) {
      case 0: {  // a name or a literal
        std::vector<std::string> names;
        for (const auto& [n, nt] : scope)
          if (nt == t) names.push_back(n);
        if (t == "Int" && (names.empty() || pick(2))) return std::to_string(pick(5));
        if (t == "Bool" && (names.empty() || pick(2))) return pick(2) ? "True" : "False";
        return names.empty() ? "" : any(names);
      }
      case 1: case 2: {  // a field of an object
        std::vector<std::pair<std::string, std::string>> owners;  // structure, field
        for (const auto& [s, fields] : structs_)
          for (const auto& [f, ft] : fields)
            if (ft == t) owners.push_back({s, f});
        if (owners.empty() || depth == 0) return "";
        const auto& [s, f] = any(owners);
        std::string o = expr(s, depth - 1, scope, false);
        return o.empty() ? "" : o + "." + f;
      }
      case 3: {  // a call
        std::vector<const Func*> fs;
        for (const auto& f : funcs_)
          if (f.result == t) fs.push_back(&f);
        if (fs.empty()) return "";
        const Func& f = *any(fs);
        std::string call = f.name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
          std::string a = expr(f.params[i].second, depth - 1, scope, old);
          if (a.empty()) return "";
          call += (i ? ", " : "") + a;
        }
        return call + ")";
      }
      case 4:
        return old ? wrap("old(", expr(t, depth - 1, scope, old), ")") : "";
      default:
        return compound(t, depth, scope, old);
    }
  }

  std::string compound(const std::string& t, int depth, const Scope& scope, bool old) {
    if (t == "Int" || t == "Double") {
      static const std::vector<std::string> ops = {" + ", " - ", " * ", " / "};
      std::string a = expr(t, depth - 1, scope, old), b = expr(t, depth - 1, scope, old);
      return a.empty() || b.empty() ? "" : "(" + a + any(ops) + b + ")";
    }
    if (t != "Bool") return "";
    if (pick(3) == 0) {
      static const std::vector<std::string> ops = {" and ", " or ", " implies "};
      std::string a = expr("Bool", depth - 1, scope, old), b = expr("Bool", depth - 1, scope, old);
      return a.empty() || b.empty() ? "" : "(" + a + any(ops) + b + ")";
    }
    std::string ct = any(types());
    bool numbers = ct == "Int" || ct == "Double";
    static const std::vector<std::string> all = {" = ", " /= ", " < ", " <= ", " > ", " >= "};
    std::string op = numbers ? any(all) : any(std::vector<std::string>{" = ", " /= "});
    std::string a = expr(ct, depth - 1, scope, old);
    std::string b = ct.front() == 'S' && pick(3) == 0 ? "null" : expr(ct, depth - 1, scope, old);
    return a.empty() || b.empty() ? "" : "(" + a + op + b + ")";
  }

  static std::string wrap(const std::string& open, const std::string& e, const std::string& close) {
    return e.empty() ? "" : open + e + close;
  }

  static std::string params(const Scope& ps) {
    std::string t;
    for (size_t i = 0; i < ps.size(); ++i) t += (i ? ", " : "") + ps[i].first + " : " + ps[i].second;
    return t;
  }

  std::string function(int k) {
    Func f{"fn" + std::to_string(k), {}, any(types())};
    for (int i = 0, n = pick(3); i < n; ++i) f.params.push_back({"q" + std::to_string(i), any(types())});
    std::string body = expr(f.result, 2, f.params, false);
    if (body.empty()) return "";
    funcs_.push_back(f);  // callable by the functions after it, never by itself
    return f.name + " (" + params(f.params) + ") : " + f.result + "\n  ensure\n    def: Result = " + body + "\n";
  }

  // The first procedure steps: it has an object parameter, no require clause, and first
  // adds to an Int field of that object, so that some goals are several calls away.
  std::string procedure(int k) {
    Scope ps;
    for (int i = 0, n = pick(4); i < n; ++i) ps.push_back({"p" + std::to_string(i), any(types())});
    std::string step = k == 0 ? stepEffect(ps) : "";
    std::string text = "pr" + std::to_string(k) + " (" + params(ps) + ")\n";
    if (std::string r = expr("Bool", 2, ps, false); step.empty() && !r.empty() && pick(2))
      text += "  require\n    r: " + r + "\n";
    text += "  ensure\n";
    int c = 0;
    if (!step.empty()) text += "    e" + std::to_string(c++) + ": " + step + "\n";
    for (int n = 1 + pick(2); c < n; ++c) text += "    e" + std::to_string(c) + ": " + effect(ps) + "\n";
    return text;
  }

  // p.f = old(p.f) + k for an Int field f of a new parameter p; "" when no structure has one.
  std::string stepEffect(Scope& ps) {
    std::vector<std::pair<std::string, std::string>> ints;  // structure, field
    for (const auto& [s, fields] : structs_)
      for (const auto& [f, ft] : fields)
        if (ft == "Int") ints.push_back({s, f});
    if (ints.empty()) return "";
    const auto& [s, f] = any(ints);
    const std::string p = "p" + std::to_string(ps.size());
    ps.insert(ps.begin() + pick(static_cast<int>(ps.size()) + 1), {p, s});
    steps_.insert(s + "." + f);
    return p + "." + f + " = old(" + p + "." + f + ") + " + std::to_string(1 + pick(2));
  }

  // Mostly a field of an object parameter set from the state before the call.
  std::string effect(const Scope& ps) {
    std::vector<std::pair<std::string, std::string>> objects;
    for (const auto& [n, t] : ps)
      if (t.front() == 'S') objects.push_back({n, t});
    if (!objects.empty() && pick(4) != 0) {
      const auto& [o, s] = any(objects);
      const auto& [f, ft] = any(fieldsOf(s));
      if (std::string v = expr(ft, 2, ps, true); !v.empty()) return o + "." + f + " = " + v;
    }
    std::string e = expr("Bool", 2, ps, true);
    return e.empty() ? "True" : e;
  }

  const std::vector<std::pair<std::string, std::string>>& fieldsOf(const std::string& s) const {
    for (const auto& [name, fields] : structs_)
      if (name == s) return fields;
    return structs_.front().second;
  }

  std::string goal() {
    Scope vars;
    std::string text, init, far;  // far: an Int field of a goal variable a few steps away
    for (int i = 0, n = 1 + pick(2); i < n; ++i) {
      vars.push_back({"g" + std::to_string(i), any(structs_).first});
      const auto& [g, s] = vars.back();
      text += g + " : " + s + "\n";
      if (pick(4)) init += g + " /= null\n";
      for (const auto& [f, ft] : fieldsOf(s))
        if (ft == "Int" && pick(3)) {
          int start = pick(4);
          init += g + "." + f + " = " + std::to_string(start) + "\n";
          if (steps_.count(s + "." + f)) far = g + "." + f + " = " + std::to_string(start + 2 + pick(3));
        }
    }
    std::string target = !far.empty() && pick(4) ? far : expr("Bool", 3, vars, true);
    return text + init + "@ " + std::to_string(2 + pick(4)) + "\n-> " + (target.empty() ? "True" : target) + "\n";
  }

  struct Func {
    std::string name;
    Scope params;
    std::string result;
  };
  std::mt19937 rng_;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> structs_;
  std::vector<Func> funcs_;
  std::set<std::string> steps_;  // S.f: the Int field the first procedure adds to
  std::string structText_;
};

TEST_F(Plans, RandomDomainsPrintWholeCallsThatArePlans) {
  constexpr uint32_t kFirstSeed = 1, kDomains = 32;
  std::vector<std::string> faults(kDomains);
  inParallel(kDomains, workers(allowedCpus()), [&](size_t i, size_t) {
    std::string dom, ser;
    RandomDomain(kFirstSeed + static_cast<uint32_t>(i)).make(dom, ser);
    fs::path dir = root / ("random" + std::to_string(i));
    fs::create_directories(dir);
    std::ofstream(dir / "r.dom", std::ios::binary) << dom;
    std::ofstream(dir / "r.ser", std::ios::binary) << ser;
    std::string fault = checkRun(dir, "r.dom", "r.ser");
    if (!fault.empty()) faults[i] = fault + "\n--- r.dom\n" + dom + "--- r.ser\n" + ser;
  });
  for (uint32_t i = 0; i < kDomains; ++i)
    if (!faults[i].empty()) ADD_FAILURE() << "seed " << kFirstSeed + i << ": " << faults[i];
}

}  // namespace
