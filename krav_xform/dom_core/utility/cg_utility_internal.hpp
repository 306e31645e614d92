#pragma once
// Small helpers the conversion and cloning sources share.

#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG::utility {

// Takes a statement with one in-edge and one out-edge out of the flow and marks it for deletion.
inline void remove_sese(Node* aNode) {
    if (SeseStmt* s = SeseStmt::cast(aNode))
        aNode->cfg()->removeStmt(s);
}

// The type of an operand object: a node's output type, a variable's or a constant's type.
inline Type* obj_type(const CG_Obj* aObj) {
    if (!aObj)
        return nullptr;
    if (aObj->id() == CG_NODE)
        return static_cast<const Node*>(aObj)->type();
    if (const Var* v = Var::cast(aObj))
        return v->type();
    if (aObj->id() == CG_CONST)
        return static_cast<const Const*>(aObj)->type();
    return nullptr;
}

// Calls aFn on every function of aScope that has a graph, in the scope's order.
template <class F> void forEachFcnWithCfg(Scope* aScope, F&& aFn) {
    if (!aScope)
        return;
    for (Symbol *s = aScope->head(), *next = nullptr; s; s = next) {
        next = s->next();
        if (Fcn* f = Fcn::cast(s); f && f->cfg())
            aFn(f);
    }
}

} // namespace CG::utility
