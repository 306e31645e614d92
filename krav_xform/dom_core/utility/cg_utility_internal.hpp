#pragma once
// Small helpers the conversion and cloning sources share.

#include "voxr/base/assert.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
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

// Gives an untyped expression the type the core domain expects of it, when the checker knows one. An
// expression without any type is an internal error, reported at aPath and aLine.
inline void adoptExpectedType(const CoreDomainTypeChecker& aChecker, Expr* aExpr, const char* aPath,
                              int aLine) {
    Type* actualType = aExpr->type();
    if (!actualType) {
        client_assertion_failed(aPath, aLine, "actualType != 0");
        return;
    }
    if (!UntypedType::isa(actualType))
        return;
    Type* expected = aChecker.expectedType(aExpr);
    if (expected && !UntypedType::isa(expected))
        aExpr->setType(expected);
}

} // namespace CG::utility
