// Small pieces of Z3 terms that the techniques of the check share: conjunctions and
// disjunctions of a list, the operands of a nested one, and terms taken into another
// context.
#pragma once
#include <z3++.h>

#include <functional>
#include <memory>
#include <vector>

namespace vxsolver {

// The conjunction (disjunction) of fs: true (false) for none, the formula itself for one.
z3::expr andOf(z3::context& c, const std::vector<z3::expr>& fs);
z3::expr orOf(z3::context& c, const std::vector<z3::expr>& fs);
// The operands of f as a conjunction (kind Z3_OP_AND) or disjunction (Z3_OP_OR), nested
// ones flattened, in order from the left; f alone where it is neither.
std::vector<z3::expr> operands(const z3::expr& f, Z3_decl_kind kind);
z3::expr_vector vectorOf(z3::context& c, const std::vector<z3::expr>& es);

// Calls visit once on each application in f (no quantifiers in f), a term before its
// arguments; visit returns how many of the term's arguments, from the first, to walk into.
void forEachApp(const z3::expr& f, const std::function<unsigned(const z3::expr&)>& visit);

// A term or a function declaration of another context, taken into `to`.
z3::expr into(z3::context& to, const z3::expr& e);
z3::func_decl into(z3::context& to, const z3::func_decl& d);
template <typename T>
std::vector<T> into(z3::context& to, const std::vector<T>& xs) {
  std::vector<T> out;
  for (const auto& x : xs) out.push_back(into(to, x));
  return out;
}

// Whether `taken`, the translation of `original` into another context, comes back as the
// very same term: the translation kept every symbol. Z3 can make an element of a scalar
// type anew in the context it translates into, a symbol that the type does not know,
// after which a formula can mean something else there (unsat where the original is sat):
// only what comes back the same may be reasoned about apart. An uninterpreted symbol
// counts as kept where its name and type are (a fresh constant, made by
// Z3_mk_fresh_const, comes back as another of its name, yet within the other context it
// stays one constant).
bool kept(const z3::expr& original, const z3::expr& taken);
bool kept(const z3::func_decl& original, const z3::func_decl& taken);
template <typename T>
bool allKept(const std::vector<T>& originals, const std::vector<T>& taken) {
  for (size_t i = 0; i < originals.size(); ++i)
    if (!kept(originals[i], taken[i])) return false;
  return true;
}
// Whether the arguments of each state term (but the step), of another context, come
// back as elements of their type among the domains of the state functions `state`.
bool elementsKept(const std::vector<z3::expr>& terms, const std::vector<z3::func_decl>& state);
// Whether the value of a model of another context, taken back into `to`, is a value of
// its type there: a Boolean, a numeral or an element of its finite type.
bool valueKept(z3::context& to, const z3::expr& value);

// A Z3 context apart from the session's, for the techniques that search on their own
// (the proofs of unreachability, the layers): a term made in the session's context, even
// one freed again, gives its id to a term made there later, and Z3's SMT kernel orders
// what it is given by id, so that every later check of the session would search
// otherwise. Made at the first use (a context takes some 17 MB) and kept, so that the
// techniques share one.
class SideContext {
 public:
  z3::context& get() {
    if (!ctx_) ctx_ = std::make_unique<z3::context>();
    return *ctx_;
  }

 private:
  std::unique_ptr<z3::context> ctx_;
};

}  // namespace vxsolver
