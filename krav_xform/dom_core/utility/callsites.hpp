#pragma once
// Small helpers of the passes that change a function's signature together with its calls: the
// functions of a scope tree in visiting order, the callee of a direct call, and the attributes a
// rebuilt call takes over from the call it replaces.

#include <vector>

#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG::callsites {

// The functions of aScope and of its nested scopes, depth first, each scope's in symbol order.
inline void scopeTreeFcns(Scope* aScope, std::vector<Fcn*>& aOut) {
    std::vector<Scope*> stack;
    if (aScope)
        stack.push_back(aScope);
    while (!stack.empty()) {
        Scope* s = stack.back();
        stack.pop_back();
        for (Symbol* sym = s->head(); sym; sym = sym->next())
            if (sym->id() == CG_CONST && cg_const_is_function(sym))
                aOut.push_back(static_cast<Fcn*>(sym));
        // Children pushed last first, so the first child is visited next.
        std::vector<Scope*> children;
        for (Scope* c = s->firstChild(); c; c = c->nextSibling())
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
}

// The function a call names through a constant callee; null for calls through other expressions.
inline Fcn* directCallee(const AbstractCallExpr* aCall) {
    const ConstExpr* c = aCall ? ConstExpr::cast(aCall->callee()) : nullptr;
    return c ? Fcn::cast(c->value()) : nullptr;
}

// The number of inputs of the function type the callee expression was made with (a call made before
// its callee's signature changed keeps the old count); -1 without a function type.
inline int calleeTypeInputs(const AbstractCallExpr* aCall) {
    const Expr* c = aCall ? aCall->callee() : nullptr;
    const FcnType* t = c ? FcnType::cast(c->type()) : nullptr;
    return t ? t->numInputs() : -1;
}

// aNew takes aOld's flags and tags, and its auxiliary words from aFirstOld on, from slot aFirstNew
// on, as far as aNew has slots.
inline void copyCallAttributes(Node* aNew, const Node* aOld, int aFirstOld = 0, int aFirstNew = 0) {
    aNew->copy(aOld);
    for (int j = aFirstOld, k = aFirstNew; j < aOld->numAux() && k < aNew->numAux(); ++j, ++k)
        aNew->setAux(k, aOld->aux(j));
}

} // namespace CG::callsites
