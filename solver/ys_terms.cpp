#include "ys_terms.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <unordered_set>

#include "ys_steps.hpp"

namespace vxsolver {

z3::expr_vector vectorOf(z3::context& c, const std::vector<z3::expr>& es) {
  z3::expr_vector v(c);
  for (const auto& e : es) v.push_back(e);
  return v;
}

z3::expr andOf(z3::context& c, const std::vector<z3::expr>& fs) {
  if (fs.empty()) return c.bool_val(true);
  return fs.size() == 1 ? fs[0] : z3::mk_and(vectorOf(c, fs));
}

z3::expr orOf(z3::context& c, const std::vector<z3::expr>& fs) {
  if (fs.empty()) return c.bool_val(false);
  return fs.size() == 1 ? fs[0] : z3::mk_or(vectorOf(c, fs));
}

void forEachApp(const z3::expr& f, const std::function<unsigned(const z3::expr&)>& visit) {
  std::unordered_set<unsigned> seen;
  std::vector<z3::expr> todo{f};
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    if (!seen.insert(e.id()).second || !e.is_app()) continue;
    const unsigned n = visit(e);
    for (unsigned i = 0; i < n; ++i) todo.push_back(e.arg(i));
  }
}

std::vector<z3::expr> operands(const z3::expr& f, Z3_decl_kind kind) {
  std::vector<z3::expr> out, todo{f};
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    if (e.is_app() && e.decl().decl_kind() == kind) {
      for (unsigned i = e.num_args(); i-- > 0;) todo.push_back(e.arg(i));
    } else {
      out.push_back(e);
    }
  }
  return out;
}

z3::expr into(z3::context& to, const z3::expr& e) { return z3::expr(to, Z3_translate(e.ctx(), e, to)); }

z3::func_decl into(z3::context& to, const z3::func_decl& d) {
  Z3_ast a = Z3_translate(d.ctx(), Z3_func_decl_to_ast(d.ctx(), d), to);
  return z3::func_decl(to, Z3_to_func_decl(to, a));
}

namespace {

// The name of a sort, the same in every context.
std::string nameOf(const z3::sort& s) { return s.name().str(); }

// Whether e, a declaration of another context, stands for d: uninterpreted ones of one
// name and type (a fresh one is made anew by each translation), or others that come
// back as d itself.
bool sameSymbol(const z3::func_decl& d, const z3::func_decl& e) {
  if (d.decl_kind() != e.decl_kind() || d.arity() != e.arity()) return false;
  if (d.decl_kind() != Z3_OP_UNINTERPRETED) return into(d.ctx(), e).id() == d.id();
  if (d.name().str() != e.name().str() || nameOf(d.range()) != nameOf(e.range())) return false;
  for (unsigned i = 0; i < d.arity(); ++i)
    if (nameOf(d.domain(i)) != nameOf(e.domain(i))) return false;
  return true;
}

}  // namespace

// Walks the two terms side by side, so that nothing is made in the original's context
// (a term made there, even one freed again, would give its id to a later one, and Z3
// orders what it is given by id).
bool kept(const z3::expr& original, const z3::expr& taken) {
  std::vector<std::pair<z3::expr, z3::expr>> todo{{original, taken}};
  std::set<std::pair<unsigned, unsigned>> seen, symbols;
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    if (!seen.insert({a.id(), b.id()}).second) continue;
    if (!a.is_app() || !b.is_app()) {
      if (into(a.ctx(), b).id() != a.id()) return false;
      continue;
    }
    if (a.num_args() != b.num_args()) return false;
    const z3::func_decl d = a.decl(), e = b.decl();
    if (!symbols.count({d.id(), e.id()})) {
      if (!sameSymbol(d, e)) return false;
      symbols.insert({d.id(), e.id()});
    }
    for (unsigned i = 0; i < a.num_args(); ++i) todo.emplace_back(a.arg(i), b.arg(i));
  }
  return true;
}

bool kept(const z3::func_decl& original, const z3::func_decl& taken) {
  return into(original.ctx(), taken).id() == original.id();
}

bool elementsKept(const std::vector<z3::expr>& terms, const std::vector<z3::func_decl>& state) {
  std::vector<z3::expr> held;  // so that no other term takes the id of an element
  std::unordered_set<unsigned> elements;
  for (const auto& d : state)
    for (unsigned i = 0; i + 1 < d.arity(); ++i) {
      const std::optional<std::vector<z3::expr>> values = finiteValues(d.domain(i));
      if (!values) return false;
      for (const auto& v : *values) {
        elements.insert(v.id());
        held.push_back(v);
      }
    }
  for (const auto& t : terms)
    for (unsigned i = 0; i + 1 < t.num_args(); ++i)
      if (!elements.count(into(state.front().ctx(), t.arg(i)).id())) return false;
  return true;
}

bool valueKept(z3::context& to, const z3::expr& value) {
  const z3::expr back = into(to, value);
  if (back.is_true() || back.is_false() || back.is_numeral()) return true;
  const std::optional<std::vector<z3::expr>> values = finiteValues(back.get_sort());
  return values && std::any_of(values->begin(), values->end(), [&](const z3::expr& v) { return v.id() == back.id(); });
}

}  // namespace vxsolver
