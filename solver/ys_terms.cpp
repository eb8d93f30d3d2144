#include "ys_terms.hpp"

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

}  // namespace vxsolver
