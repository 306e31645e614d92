#pragma once
// Constant parameters: after mod-ref analysis, every input parameter that its function never writes,
// neither itself nor through memory, is marked read-only, and read-only parameters and locals of types
// that C can declare const get the const-in-C mark. All parameters of the scope's functions are
// handled before any local.

namespace CG {

class ModRefInfo;
class Scope;
class Var;

namespace optimize {
// Which variables may be declared const (every one by default). A variable it rejects keeps its
// read-only mark, but gets no const-in-C mark.
class MakeParamConstPredicate {
  public:
    virtual bool getVarCanBeConst(const Var* aVar) const;
    virtual ~MakeParamConstPredicate() = default;
};
} // namespace optimize

// The functions of aScope in its order (nested scopes are not visited). Without mod-ref records no
// parameter is known to be unwritten, so only locals already read-only are marked; aPredicate may be
// null (accepts every variable).
void markConstParamsInScope(Scope* aScope, ModRefInfo* aModRef, const optimize::MakeParamConstPredicate* aPredicate);
// The name call-by-value enforcement knows it by.
inline void constifyScopeParams(Scope* aScope, ModRefInfo* aModRef, const optimize::MakeParamConstPredicate* aPredicate) {
    markConstParamsInScope(aScope, aModRef, aPredicate);
}

} // namespace CG
