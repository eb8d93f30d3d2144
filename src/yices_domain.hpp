// The domain encoding: the ordered solver commands that declare procedure tags, object
// universes, argument selectors, field functions, frames, functions, one transition
// predicate per procedure and the disjunction "actions".
#pragma once
#include "ast.hpp"
#include "yices.hpp"

namespace vorlax {

// Type-checks the domain ("Error typechecking domain: " on failure, before any command),
// then hands the commands to `emit` one at a time, in order. A failure in one command ends
// the run after every earlier command has been emitted.
void procDom(const ast::Domain& dom, const CmdSink& emit);

// The type and the value of a procedure's or function's definition over its parameters and
// the step: (-> T1 .. Tn (-> int R)) and (lambda (a1::T1 .. an::Tn)(lambda (idx::int)body)),
// without parameters (-> int R) and the inner lambda alone.
yices::TypYP curriedType(const std::vector<Decl>& params, const yices::TypYP& result);
yices::ExpYP curriedLambda(const std::vector<Decl>& params, yices::ExpYP body);

}  // namespace vorlax
