#include "ys_layers.hpp"

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "ys_solver.hpp"
#include "ys_terms.hpp"

namespace vxsolver {

namespace {

// Operators that compare or compute with their integer operands beyond equality.
bool orders(Z3_decl_kind k) {
  switch (k) {
    case Z3_OP_LE: case Z3_OP_GE: case Z3_OP_LT: case Z3_OP_GT: case Z3_OP_ADD: case Z3_OP_SUB:
    case Z3_OP_UMINUS: case Z3_OP_MUL: case Z3_OP_DIV: case Z3_OP_IDIV: case Z3_OP_REM: case Z3_OP_MOD:
    case Z3_OP_TO_REAL: case Z3_OP_TO_INT: case Z3_OP_IS_INT:
      return true;
    default:
      return false;
  }
}

// The functions whose integer applications some formula orders or adds: an operand of
// an ordering or arithmetic operator, or a branch of an if-then-else that is one.
std::unordered_set<unsigned> orderedFunctions(const std::vector<z3::expr>& fs) {
  std::unordered_set<unsigned> seen, marked, out;
  std::vector<z3::expr> todo(fs.begin(), fs.end()), ordered;
  while (!todo.empty()) {
    z3::expr e = todo.back();
    todo.pop_back();
    if (!e.is_app() || !seen.insert(e.id()).second) continue;
    const bool op = orders(e.decl().decl_kind());
    for (unsigned i = 0; i < e.num_args(); ++i) {
      todo.push_back(e.arg(i));
      if (op) ordered.push_back(e.arg(i));
    }
  }
  while (!ordered.empty()) {
    z3::expr e = ordered.back();
    ordered.pop_back();
    if (!e.is_app() || !marked.insert(e.id()).second) continue;
    if (Steps::isStepApp(e)) out.insert(e.decl().id());
    if (e.decl().decl_kind() == Z3_OP_ITE) {
      ordered.push_back(e.arg(1));
      ordered.push_back(e.arg(2));
    }
  }
  return out;
}

bool isFinite(const z3::sort& s) { return finiteValues(s).has_value(); }

// The application of a step function t at step k.
z3::expr atStep(const z3::expr& t, long k) {
  z3::expr_vector args(t.ctx());
  for (unsigned i = 0; i + 1 < t.num_args(); ++i) args.push_back(t.arg(i));
  args.push_back(t.ctx().int_val(static_cast<int64_t>(k)));
  return t.decl()(args);
}

}  // namespace

// The layers of one initial state, transition and set of constraints on the constants.
class Layers::Maker {
 public:
  // A term's values so far; none: any value.
  using Values = std::optional<std::vector<z3::expr>>;
  using Layer = std::vector<Values>;

  // The layers of the state functions `layered` (of the session's context), made in the
  // context `side`: made in the session's, the terms of the questions would give their
  // freed ids to the terms of the next steps, which Z3 orders by id, so that every later
  // check would search otherwise. Where the translation into `side` did not keep every
  // symbol (see kept in ys_terms.hpp), nothing is made: a value that a changed formula
  // left out of a layer would make a lemma wrong.
  Maker(z3::context& side, const Unrolling& u, std::vector<z3::expr> onConstants,
        const std::vector<z3::func_decl>& layered)
      : side_(side), ctx_(u.init.ctx()), init_(u.init), step_(u.transition(0)),
        onConstants_(std::move(onConstants)), initIn_(into(side_, init_)), stepIn_(into(side_, step_)),
        solver_(smtSolver(side_, simplexConfig())), literal_(ctx_, Z3_mk_fresh_const(ctx_, "layers", ctx_.bool_sort())) {
    const std::vector<z3::func_decl> decls = into(side_, layered);
    if (std::optional<std::vector<z3::expr>> terms = stateTermsOf(decls, 0)) terms_ = std::move(*terms);
    for (const auto& t : terms_) next_.push_back(atStep(t, 1));
    onIn_ = into(side_, onConstants_);
    usable_ = kept(init_, initIn_) && kept(step_, stepIn_) && allKept(onConstants_, onIn_) &&
            allKept(layered, decls) && elementsKept(terms_, layered);
    if (!usable_) return;
    // Every question has the transition at step 0, so layer 0 may be made with it too.
    solver_.add(stepIn_);
    for (const auto& c : onIn_) solver_.add(c);
    collectNumerals(initIn_);
    collectNumerals(stepIn_);
  }

  bool fits(const Unrolling& u, const std::vector<z3::expr>& onConstants) const {
    if (u.init.id() != init_.id() || u.transition(0).id() != step_.id() || onConstants.size() != onConstants_.size())
      return false;
    for (size_t i = 0; i < onConstants.size(); ++i)
      if (onConstants[i].id() != onConstants_[i].id()) return false;
    return true;
  }

  // Makes the layers up to step n, or as far as the budget goes (false).
  bool make(long n, double budget) {
    budget_ = budget;
    while (!fixed_ && static_cast<long>(layers_.size()) <= n) {
      std::optional<Layer> next = layers_.empty() ? first() : after(layers_.back());
      if (!next) return false;
      if (!layers_.empty() && same(*next, layers_.back())) fixed_ = true;
      else layers_.push_back(std::move(*next));
    }
    return true;
  }

  // The layer of step k, where it is known.
  const Layer* at(long k) const {
    if (k < static_cast<long>(layers_.size())) return &layers_[static_cast<size_t>(k)];
    return fixed_ ? &layers_.back() : nullptr;
  }

  // Lemmas from step 1 up to step n, those not given before in fresh; none before the
  // layers reach step n (the lemmas of the first steps alone made the check that finds a
  // plan slower), nor once a value did not come back from the translation.
  Lemmas lemmas(const Unrolling& u) {
    Lemmas l{literal_, {}, {}, false};
    if (!at(u.n)) return l;
    for (long k = static_cast<long>(all_.size()) + 1; k <= u.n; ++k) {
      const Layer* layer = at(k);
      if (!layer) break;
      std::optional<z3::expr> f = lemma(*layer, k);
      if (!f) {
        usable_ = false;
        return l;
      }
      all_.push_back(*f);
      if (!f->is_true()) l.fresh.push_back(*f);
    }
    for (const auto& lemma : all_)
      if (!lemma.is_true()) l.all.push_back(lemma);
    l.goalOutside = outside(u);
    return l;
  }

  // Whether the translation kept every symbol, so that the layers may be used.
  bool usable() const { return usable_; }
  size_t made() const { return layers_.size(); }
  bool fixed() const { return fixed_; }
  const std::vector<z3::expr>& terms() const { return terms_; }

 private:
  // Layer 0: the values of each term in the states that meet the initial formulas (on a
  // solver of their own: the transition would make each question dearer).
  std::optional<Layer> first() {
    z3::solver start = smtSolver(side_, simplexConfig());
    for (const auto& c : onIn_) start.add(c);
    start.add(initIn_);
    Layer layer = pending_ ? *pending_ : Layer(terms_.size(), std::vector<z3::expr>{});
    return finish(grow(start, terms_, layer), layer);
  }

  // The layer after `from`: its values, and those at step 1 from a state within it.
  std::optional<Layer> after(const Layer& from) {
    solver_.push();
    solver_.add(within(terms_, from));
    Layer layer = pending_ ? *pending_ : from;
    const bool done = grow(solver_, next_, layer);
    solver_.pop();
    return finish(done, layer);
  }

  // The layer made, or none where the budget ran out first: what it found is kept for the
  // next call to go on from (every value found is one the terms can take).
  std::optional<Layer> finish(bool done, Layer& layer) {
    if (!done) {
      pending_ = std::move(layer);
      return std::nullopt;
    }
    pending_.reset();
    return layer;
  }

  // Adds to the layer every value that the terms can take in the question of s; false
  // where the budget ran out. Each round asks for every open term outside its values at
  // once, each behind a literal of its own: a model adds a value to each, and where there
  // is none, a core of one literal is a term that has no other value. Where the core is
  // larger, one term outside its values is asked for instead; where there is none, the
  // layer is complete.
  bool grow(z3::solver& s, const std::vector<z3::expr>& at, Layer& layer) {
    std::vector<bool> stuck(at.size(), false);
    for (;;) {
      std::vector<size_t> open;
      for (size_t i = 0; i < at.size(); ++i)
        if (layer[i] && !stuck[i]) open.push_back(i);
      if (open.empty()) return true;
      z3::expr_vector literals(side_);
      std::vector<z3::expr> each, any;
      for (size_t i : open) {
        literals.push_back(z3::expr(side_, Z3_mk_fresh_const(side_, "out", side_.bool_sort())));
        any.push_back(!isOneOf(at[i], *layer[i]));
        each.push_back(z3::implies(literals.back(), any.back()));
      }
      std::vector<unsigned> core;
      std::optional<z3::model> m;
      if (open.size() > 1) {
        m = model(s, andOf(side_, each), literals, &core);
        if (!m && unknown_) return false;
        if (!m && core.size() == 1) {
          for (size_t j = 0; j < open.size(); ++j) stuck[open[j]] = stuck[open[j]] || literals[j].id() == core[0];
          continue;
        }
      }
      if (!m) m = model(s, orOf(side_, any));
      if (!m) return !unknown_;
      addValues(*m, at, layer);
    }
  }

  // The value of each term in the model, added to its values.
  void addValues(const z3::model& m, const std::vector<z3::expr>& at, Layer& layer) const {
    for (size_t i = 0; i < at.size(); ++i) {
      if (!layer[i]) continue;
      const z3::expr v = m.eval(at[i], true);
      if (!std::any_of(layer[i]->begin(), layer[i]->end(), [&](const z3::expr& w) { return w.id() == v.id(); }))
        layer[i]->push_back(v);
      if (tooMany(at[i], *layer[i]) || (v.is_int() && !numerals_.count(v.id()))) layer[i].reset();
    }
  }

  // A model of the question of s, f and the assumptions within the budget; none where
  // there is none (unknown_ false, the ids of an unsat core of the assumptions in core)
  // or the budget ran out (unknown_ true).
  std::optional<z3::model> model(z3::solver& s, const z3::expr& f, const z3::expr_vector& assumptions,
                                 std::vector<unsigned>* core = nullptr) {
    unknown_ = true;
    if (budget_ <= 0) return std::nullopt;
    const double before = resourceCount(s);
    setResourceLimit(s, static_cast<unsigned>(std::clamp(budget_, 1.0, double(UINT_MAX))));
    s.push();
    s.add(f);
    std::optional<z3::model> m;
    try {
      const z3::check_result r = assumptions.empty() ? s.check() : s.check(assumptions);
      if (r == z3::sat) m = s.get_model();
      if (r == z3::unsat && core) {
        const z3::expr_vector c = s.unsat_core();
        for (unsigned i = 0; i < c.size(); ++i) core->push_back(c[i].id());
      }
      unknown_ = r == z3::unknown;
    } catch (const z3::exception&) {
      // out of budget, or given up: the layer is not finished
    }
    s.pop();
    budget_ -= resourceCount(s) - before;
    return m;
  }
  std::optional<z3::model> model(z3::solver& s, const z3::expr& f) { return model(s, f, z3::expr_vector(side_)); }

  // An integer that an equality-only question compares with no numeral can be renamed to
  // any other such integer: a term that takes one takes infinitely many values.
  void collectNumerals(const z3::expr& f) {
    std::unordered_set<unsigned> seen;
    std::vector<z3::expr> todo{f};
    while (!todo.empty()) {
      z3::expr e = todo.back();
      todo.pop_back();
      if (!e.is_app() || !seen.insert(e.id()).second) continue;
      if (e.is_int() && e.is_numeral()) numerals_.insert(e.id());
      for (unsigned i = 0; i < e.num_args(); ++i) todo.push_back(e.arg(i));
    }
  }

  static bool tooMany(const z3::expr& t, const std::vector<z3::expr>& values) {
    std::optional<std::vector<z3::expr>> all = finiteValues(t.get_sort());
    return values.size() > kMaxValues || (all && values.size() >= all->size());
  }

  static bool same(const Layer& a, const Layer& b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].has_value() != b[i].has_value() || (a[i] && a[i]->size() != b[i]->size())) return false;
    return true;
  }

  z3::expr isOneOf(const z3::expr& t, const std::vector<z3::expr>& values) const {
    std::vector<z3::expr> eqs;
    for (const auto& v : values) eqs.push_back(t == v);
    return orOf(side_, eqs);
  }

  // Each term (at some step) within its values in the layer.
  z3::expr within(const std::vector<z3::expr>& at, const Layer& layer) const {
    std::vector<z3::expr> parts;
    for (size_t i = 0; i < at.size(); ++i)
      if (layer[i]) parts.push_back(isOneOf(at[i], *layer[i]));
    return andOf(side_, parts);
  }

  // Each term at step k within its values in the layer, in the side context.
  z3::expr membership(const Layer& layer, long k) const {
    std::vector<z3::expr> at;
    for (const auto& t : terms_) at.push_back(atStep(t, k));
    return within(at, layer);
  }

  // The same in the session's context: a lemma of the question; none where a value does
  // not come back as a value of its type.
  std::optional<z3::expr> lemma(const Layer& layer, long k) const {
    std::vector<z3::expr> parts;
    for (size_t i = 0; i < terms_.size(); ++i) {
      if (!layer[i]) continue;
      const z3::expr t = into(ctx_, atStep(terms_[i], k));
      std::vector<z3::expr> eqs;
      for (const auto& v : *layer[i]) {
        if (!valueKept(ctx_, v)) return std::nullopt;
        eqs.push_back(t == into(ctx_, v));
      }
      parts.push_back(orOf(ctx_, eqs));
    }
    return andOf(ctx_, parts);
  }

  // Whether no state within the layer of step n (and of step 0 with the initial formulas,
  // where the goal reads the start) meets the goal, as Z3 finds within a small budget. A
  // goal that some state within the layers meets at one length meets one at every longer
  // length (each layer holds the one before it): it is not asked about again.
  bool outside(const Unrolling& u) {
    const Layer* end = at(u.n);
    if (!end || met_.count(u.goalAtZero.id())) return false;
    const z3::expr goal = into(side_, u.goal);
    if (!kept(u.goal, goal)) return false;
    std::vector<z3::expr> parts{membership(*end, u.n), goal};
    if (u.startToo) {
      parts.push_back(initIn_);
      parts.push_back(membership(layers_.front(), 0));
    }
    budget_ = std::max(budget_, kLeastBudget);
    if (!model(solver_, andOf(side_, parts)) && !unknown_) return true;
    if (!unknown_) {
      met_.insert(u.goalAtZero.id());
      goals_.push_back(u.goalAtZero);
    }
    return false;
  }

  z3::context& side_;                 // of the questions and the values of the layers
  z3::context& ctx_;                  // the session's: of the lemmas and the literal
  z3::expr init_, step_;              // (session) what the layers are of
  std::vector<z3::expr> onConstants_;
  z3::expr initIn_, stepIn_;          // (own) the same
  std::vector<z3::expr> onIn_;
  std::vector<z3::expr> terms_, next_;  // (own) the terms at step 0, and at step 1
  z3::solver solver_;                   // (own) the transition at step 0 and the constraints on the constants
  z3::expr literal_;
  std::vector<Layer> layers_;
  std::optional<Layer> pending_;  // the next layer, as far as it was made
  bool fixed_ = false;  // the last layer holds at every later step
  std::vector<z3::expr> all_;  // the lemma of steps 1, 2, ...
  std::unordered_set<unsigned> met_;  // the goals (at step 0) that a state within the layers meets
  std::vector<z3::expr> goals_;       // which are held, so that their ids stay theirs
  std::unordered_set<unsigned> numerals_;  // the integer numerals of init and the transition
  double budget_ = 0;
  bool unknown_ = false;
  bool usable_ = false;  // the translation kept every symbol
};

Layers::Layers(SideContext& side) : side_(side) {}
Layers::~Layers() = default;

void Layers::reset() {
  maker_.reset();
  floor_ = least_;
  work_ = 0;
  started_ = false;
}

bool Layers::due(double work) {
  last_ = work - work_;
  work_ = work;
  started_ = started_ || (last_ >= startWork_ && work >= startTotal_);
  return started_;
}

namespace {

// The state functions that layers are made for: of a finite sort, or integers that no
// formula of the question orders; none where a state function has an argument of an
// infinite sort.
std::optional<std::vector<z3::func_decl>> layeredFunctions(const Unrolling& u) {
  const std::unordered_set<unsigned> ordered = orderedFunctions({u.init, u.transition(0), u.goal});
  std::vector<z3::func_decl> out;
  for (const auto& d : u.state) {
    for (unsigned i = 0; i + 1 < d.arity(); ++i)
      if (!isFinite(d.domain(i))) return std::nullopt;
    if (isFinite(d.range()) || (d.range().is_int() && !ordered.count(d.id()))) out.push_back(d);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Layers::Lemmas> Layers::lemmas(const Unrolling& u, const std::vector<z3::expr>& ordered) {
  // What holds the constants at every step: the initial formulas that read no step, and
  // the constraints of the check that read none.
  std::vector<z3::expr> onConstants;
  for (const auto& f : operands(u.init, Z3_OP_AND)) {
    std::optional<std::vector<long>> ks = u.steps->stepsOf(f);
    if (ks && ks->empty()) onConstants.push_back(f);
  }
  for (const auto& f : ordered) {
    std::optional<std::vector<long>> ks = u.steps->stepsOf(f);
    if (ks && ks->empty()) onConstants.push_back(f);
  }
  if (!maker_ || !maker_->fits(u, onConstants)) {
    std::optional<std::vector<z3::func_decl>> layered = layeredFunctions(u);
    if (!layered) {
      maker_.reset();
      return std::nullopt;
    }
    maker_ = std::make_unique<Maker>(side_.get(), u, onConstants, *layered);
    floor_ = least_;
  }
  if (!maker_->usable()) return std::nullopt;
  // A question the budget ran out on is asked again from its start: the next budget is
  // at least twice as large.
  const double budget = std::min(most_, std::max(floor_, kShare * last_));
  if (!maker_->make(u.n, budget)) floor_ = std::min(most_, 2 * budget);
  Lemmas l = maker_->lemmas(u);
  if (!maker_->usable() || (l.all.empty() && !l.goalOutside)) return std::nullopt;
  return l;
}

size_t Layers::made() const { return maker_ ? maker_->made() : 0; }
bool Layers::fixed() const { return maker_ && maker_->fixed(); }

std::optional<std::vector<z3::expr>> Layers::valuesAt(const z3::expr& term, long s) const {
  if (!maker_) return std::nullopt;
  const std::vector<z3::expr>& terms = maker_->terms();
  if (terms.empty()) return std::nullopt;
  const z3::expr t = into(terms[0].ctx(), atStep(term, 0));
  for (size_t i = 0; i < terms.size(); ++i) {
    const Maker::Layer* layer = terms[i].id() == t.id() ? maker_->at(s) : nullptr;
    if (!layer) continue;
    if (!(*layer)[i]) return std::nullopt;
    std::vector<z3::expr> values;
    for (const auto& v : *(*layer)[i]) values.push_back(into(term.ctx(), v));
    return values;
  }
  return std::nullopt;
}

}  // namespace vxsolver
