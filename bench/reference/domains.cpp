// The domains of bench/domains read from its MANIFEST and their files, and each as
// SMT-LIB 2 for the Z3 references.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reference.hpp"

namespace vorlax_reference {

// Replaces each "{n}" with n, searching again from the start after every replacement; the inserted
// digits never form "{n}", so the loop ends. Example: "(= (stage s {n}) 15)" with n = 15 gives "(=
// (stage s 15) 15)".
std::string subst(std::string s, long n) {
  for (size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(n));
  return s;
}

// Reads MANIFEST lines of the form "name calls [heavy]" and skips blank lines and lines starting
// with '#'. The first bad line sets error and returns an empty vector, so a caller gets either
// every domain or none.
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
    // calls must be one to six digits, so the later stol cannot overflow. At most one more word is
    // allowed, and it must be "heavy".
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
    // The model lookup comes first, so a heavy entry with no model still fails in a light run.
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
    // The bound is "@ n" on a line of its own, optionally followed by "--". Example: "@ 20\n"
    // gives m[2] = "20". The first match wins.
    if (!std::regex_search(d.ser, m, std::regex("(^|\n)[ \t]*@[ \t]*([0-9]{1,6})[ \t\r]*(\n|--)"))) {
      error = (dir / (name + ".ser")).string() + ": no bound '@ n' on a line of its own";
      return {};
    }
    d.bound = std::stol(m[2]);
    // A plan longer than the bound could never be found within it.
    if (d.plan > d.bound) {
      error = where + "a plan of " + calls + " calls is beyond the bound " + std::to_string(d.bound);
      return {};
    }
    v.push_back(std::move(d));
  }
  // This also fires when every entry is heavy and the run is light.
  if (v.empty()) error = "no domain in " + (dir / "MANIFEST").string();
  return v;
}

std::vector<Domain>& domains() {
  static std::vector<Domain> all;
  return all;
}

// Double becomes Real, and any other type name T is taken as a structure and becomes T_ref.
std::string sortOf(const std::string& type) {
  if (type == "Int" || type == "Bool") return type;
  return type == "Double" ? "Real" : type + "_ref";
}

// Each structure gets a datatype of exactly five constants: null_T and T_obj1 to T_obj4. Fields
// are functions of an object and a step. T_eq o i holds when every field of o keeps its value from
// step i to i+1.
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
        // A parameter escapes the frame only if it has this structure type and is listed in
        // unframed. If kept names fields for it, those fields must still stay unchanged.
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
        // Puts each concrete object in place of the placeholder o. For example, " (= o a)" becomes
        // " (= Account_obj1 a)", so Account_obj1 keeps all its fields unless it is a.
        for (size_t q; (q = ex.find(" o ")) != std::string::npos;) ex.replace(q, 3, " " + object(st, k) + " ");
        s += except.empty() ? " " + eq : " (=> (not (or" + ex + ")) " + eq + ")";
      }
    }
    s += " (= (tag_array i) " + p.name + "_tag)))\n";
  }
  return s + d.vars;
}

// Asserts that step i applies some procedure, drawing its k-th argument from T_arg k i. Example
// for withdraw at i = 3: "(withdraw (Account_arg 1 3) (Int_arg 2 3) 3)".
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

}  
