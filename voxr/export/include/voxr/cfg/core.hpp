#pragma once
// The node API in the older C style: CG::Core's static accessors (used by the core/classic
// translation) and the cg_node_* / cg_expr_* functions. Thin wrappers over the node classes.

#include "voxr/cfg/cfg.hpp"

namespace CG {

struct Core {
    static int op(const Node* aNode) { return aNode->op(); }
    static Node* in_data(const Node* aNode, int aIndex) { return aNode->inData(aIndex); }
    static void set_in_data(Node* aNode, int aIndex, Node* aOperand) { aNode->setInData(aIndex, aOperand); }
    static Node* out_data(const Node* aNode) { return aNode->outData(); }
    static int nindata(const Node* aNode) { return aNode->numInData(); }
    static int noutdata(const Node* aNode) { return aNode->def()->numOutData(); }
    static int ninedges(const Node* aNode) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->numInEdges() : 0;
    }
    static int noutedges(const Node* aNode) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->numOutEdges() : 0;
    }
    static Edge* in_edge(const Node* aNode, int aIndex) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->inEdge(aIndex) : nullptr;
    }
    static Edge* out_edge(const Node* aNode, int aIndex) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->outEdge(aIndex) : nullptr;
    }
    static Stmt* dst(const Edge* aEdge) { return aEdge ? aEdge->dst() : nullptr; }
    static Stmt* src(const Edge* aEdge) { return aEdge ? aEdge->src() : nullptr; }
    static Stmt* pred(const Node* aNode, int aIndex) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->pred(aIndex) : nullptr;
    }
    static Stmt* succ(const Node* aNode, int aIndex) {
        const Stmt* s = Stmt::cast(aNode);
        return s ? s->succ(aIndex) : nullptr;
    }
    static Node* node_parent(const Node* aNode) { return aNode->outData(); }
    // The top of an operand tree: a statement, or an expression no expression consumes.
    static bool is_root(const Node* aNode) {
        return aNode->isStmt() || !aNode->outData() || aNode->outData()->isStmt();
    }
    static Type* type(const Node* aNode) { return aNode->type(); }
    static Node* skip_casts(Node* aNode) {
        while (CastExpr::isa(aNode) && aNode->inData(0))
            aNode = aNode->inData(0);
        return aNode;
    }
    static Const* const_node_const(const Node* aNode) {
        const ConstExpr* c = ConstExpr::cast(aNode);
        return c ? c->value() : nullptr;
    }
    static void const_node_set_const(Node* aNode, Const* aValue) {
        if (ConstExpr* c = ConstExpr::cast(aNode))
            c->setValue(aValue);
    }
    static Var* var_node_var(const Node* aNode) {
        const VarExpr* v = VarExpr::cast(aNode);
        return v ? v->var() : nullptr;
    }
    static void var_node_set_var(Node* aNode, Var* aVar) {
        if (VarExpr* v = VarExpr::cast(aNode))
            v->setVar(aVar);
    }
    static Scope* scope_node_scope(const Node* aNode) {
        const OpenScopeStmt* s = OpenScopeStmt::cast(aNode);
        return s ? s->scope() : nullptr;
    }
    static long long bounds_check_node_min(const Node* aNode) {
        const StaticBoundsCheckExpr* c = StaticBoundsCheckExpr::cast(aNode);
        return c ? c->getLoBound() : 0;
    }
    static long long bounds_check_node_max(const Node* aNode) {
        const StaticBoundsCheckExpr* c = StaticBoundsCheckExpr::cast(aNode);
        return c ? c->getHiBound() : 0;
    }
    // A copy of aDef (in the context's pool) for another operation code.
    static CG_NodeDef* def_clone(CG_Ctx* aCtx, const CG_NodeDef* aDef, int aOp) {
        CG_NodeDef* copy = CG_NodeDef::cloneWithDifferentTypes(aCtx, aDef, -2, -2);
        copy->fOp = aOp;
        return copy;
    }
};

} // namespace CG

inline CG::Node* cg_node_create_in_cfg_from_def(CG::Cfg* aCfg, const CG_NodeDef* aDef) {
    return aCfg->createNode(aDef);
}
inline CG::CheckExpr* cg_node_create_check(CG::Cfg* aCfg, int aCheckKind) {
    return aCfg->createCheck(aCheckKind);
}
inline void cg_node_set_def(CG::Node* aNode, const CG_NodeDef* aDef) {
    aNode->setDef(aDef);
}
inline CG::Node* cg_node_out_data(const CG::Node* aNode) {
    return aNode->outData();
}
inline int cg_node_out_data_connection_port(const CG::Node* aNode) {
    return aNode->outDataDstIndex();
}
inline CG::Edge* cg_node_out_edge(const CG::Node* aNode, int aIndex) {
    return CG::Core::out_edge(aNode, aIndex);
}
inline CG::Edge* cg_node_in_edge(const CG::Node* aNode, int aIndex) {
    return CG::Core::in_edge(aNode, aIndex);
}
inline int cg_node_in_data_index(const CG::Node* aNode, const CG::Node* aOperand) {
    return aNode->inDataIndex(aOperand);
}
inline void cg_node_set_raw_in_data(CG::Node* aNode, int aIndex, CG::Node* aOperand) {
    aNode->setInData(aIndex, aOperand);
}
inline void cg_node_set_var_node_var(CG::Node* aNode, CG::Var* aVar) {
    CG::Core::var_node_set_var(aNode, aVar);
}
inline bool cg_node_is_expr_stmt(const CG::Node* aNode) {
    return CG::ExprStmt::isa(aNode);
}
inline int cg_node_overflow_mode(const CG::Node* aNode) {
    const CG::Expr* e = CG::Expr::cast(aNode);
    return e ? e->overflowMode() : 0;
}
inline void cg_node_set_overflow_mode(CG::Node* aNode, int aMode) {
    if (CG::Expr* e = CG::Expr::cast(aNode))
        e->setOverflowMode(static_cast<CG::OverflowMode>(aMode));
}
inline bool cg_node_has_side_effects(const CG::Node* aNode) {
    return aNode->hasSideEffects();
}
inline bool cg_expr_has_side_effects(const CG::Node* aNode) {
    return aNode->hasSideEffects();
}
inline bool cg_expr_is_root(const CG::Node* aNode) {
    return CG::Core::is_root(aNode);
}
inline void cg_expr_mark_deleted(CG::Node* aNode) {
    aNode->markForDeletion();
}
