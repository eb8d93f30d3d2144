// An expression written back in the contract language, for messages that quote a clause or
// a condition.
#include "ast.hpp"

namespace vorlax::ast {

namespace {

const char* opText(const BinOp& op) {
  switch (op.kind) {
    case BinOp::Add: return "+";
    case BinOp::Sub: return "-";
    case BinOp::Mul: return "*";
    case BinOp::Div: return "/";
    case BinOp::Or: return "or";
    case BinOp::And: return "and";
    case BinOp::Implies: return "implies";
    case BinOp::ArrayIndex: return "[]";
    case BinOp::RelOp: break;
  }
  switch (op.rop) {
    case ROp::Lte: return "<=";
    case ROp::Lt: return "<";
    case ROp::Eq: return "=";
    case ROp::Neq: return "/=";
    case ROp::Gt: return ">";
    case ROp::Gte: return ">=";
  }
  return "?";
}

// The level of an operator, from the tightest binding: field access 1, old 2, not and - 3,
// * and / 4, + and - 5, comparisons 6, and, or and implies 7. Terms are 0.
int level(const Expr& e) {
  if (const BinOpExpr* b = e.as<BinOpExpr>()) {
    switch (b->op.kind) {
      case BinOp::Mul:
      case BinOp::Div: return 4;
      case BinOp::Add:
      case BinOp::Sub: return 5;
      case BinOp::RelOp: return 6;
      case BinOp::ArrayIndex: return 1;
      default: return 7;
    }
  }
  if (const UnOpExpr* u = e.as<UnOpExpr>()) return u->op == UnOp::Old ? 0 : 3;
  if (const LitInt* k = e.as<LitInt>()) return k->value < 0 ? 3 : 0;
  return 0;
}

// An operand of an operator of level `at`: in parentheses when it binds more loosely, or as
// loosely on the right (the operators of a level group to the left).
std::string operand(const Expr& e, int at, bool right = false) {
  int l = level(e);
  bool enclose = l > at || (right && l == at && l > 0);
  return enclose ? "(" + sourceText(e) + ")" : sourceText(e);
}

}  // namespace

std::string sourceText(const Expr& e) {
  if (const Call* c = e.as<Call>()) {
    std::string text = c->name.str() + "(";
    for (std::size_t k = 0; k < c->args.size(); ++k) text += (k ? ", " : "") + sourceText(*c->args[k]);
    return text + ")";
  }
  if (const BinOpExpr* b = e.as<BinOpExpr>()) {
    if (b->op.kind == BinOp::ArrayIndex) return operand(*b->left, 1) + "[" + sourceText(*b->right) + "]";
    const int at = level(e);
    return operand(*b->left, at) + " " + opText(b->op) + " " + operand(*b->right, at, true);
  }
  if (const UnOpExpr* u = e.as<UnOpExpr>()) {
    if (u->op == UnOp::Old) return "old(" + sourceText(*u->operand) + ")";
    if (u->op == UnOp::Not) return "not " + operand(*u->operand, 3);
    // "-1" as written; "- x" with a blank, since "--" would begin a comment
    const LitInt* k = u->operand->as<LitInt>();
    return (k && k->value >= 0 ? "-" : "- ") + operand(*u->operand, 3);
  }
  if (const Access* a = e.as<Access>()) return operand(*a->object, 1) + "." + accessField(*a);
  if (const Var* v = e.as<Var>()) return v->name.str();
  if (e.is<ResultVar>()) return "Result";
  if (const Cast* c = e.as<Cast>()) return "{" + showType(c->type) + "}" + operand(*c->operand, 1);
  if (const LitInt* k = e.as<LitInt>()) return std::to_string(k->value);
  if (const LitBool* b = e.as<LitBool>()) return b->value ? "True" : "False";
  if (const LitDouble* d = e.as<LitDouble>()) return showDouble(d->value);
  return "null";
}

}  // namespace vorlax::ast
