#pragma once
// Entries of the expression test language: run the named function (no arguments) of a scope in a
// throw-away interpreter and hand back its value as a host array (tyxo_execute), or the report of
// the math events of the run as a host string (tyxo_diagnostics). *aResult is written on success
// only; interpreter errors reach the caller as CGI::InterpError.

struct qyArray_tag;
namespace CG {
class Scope;
}

namespace CGI {

void tyxo_execute(CG::Scope* aScope, const char* aFcnName, qyArray_tag** aResult);
void tyxo_diagnostics(CG::Scope* aScope, const char* aFcnName, qyArray_tag** aResult);

} // namespace CGI
