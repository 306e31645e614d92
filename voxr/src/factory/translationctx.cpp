// The translation context's builders.

#include "voxr/factory/translationctx.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "voxr/export/include/voxr/factory/translationctx";
}

// The other constructor runs to its end first, so the checker that set_fcn hands to the node
// factory already exists.
TranslationCtx::TranslationCtx(Const* aFcn) : TranslationCtx(aFcn->ctx()) {
    set_fcn(aFcn);
}

TranslationCtx::TranslationCtx(CG_Ctx* aCtx) : fCtx(aCtx), fChecker(aCtx), fConsts(aCtx) {}

TranslationCtx::~TranslationCtx() = default;

// A function without a graph gets a new one here. The insertion edge and the node factory are both
// taken from fCfg, so it must be set before them. Calling this again moves the whole context to
// another function.
void TranslationCtx::set_fcn(Const* aFcn) {
    fFcn = Fcn::cast(aFcn);
    if (!fFcn) {
        client_assertion_failed(kPath, __LINE__, "Fcn::isa(aFcn)");
        return;
    }
    if (!fFcn->cfg())
        fFcn->setCfg(Cfg::create(fCtx, fFcn));
    fCfg = fFcn->cfg();
    fEdge = fCfg->endEdge();
    fNf.init(fCfg, &fChecker);
}

Var* TranslationCtx::gen_temp(Type* aType, char* aName) {
    return fFcn ? fFcn->createTempVar(aType, aName) : nullptr;
}

Node* TranslationCtx::integral_const(Type* aType, long long aValue) {
    IntegerType* t = IntegerType::cast(aType);
    if (!t) {
        client_assertion_failed(kPath, __LINE__, "IntegerType::isa(aType)");
        return nullptr;
    }
    return const_node(fConsts.integerConst(t, aValue));
}

Node* TranslationCtx::target_uint_node(unsigned long long aValue) {
    return const_node(fConsts.unsignedIntegerConst(TypeFactory(fCtx).targetUintType(), aValue));
}

// The arguments are Node pointers and do not fit callExpr's array of Expr pointers. So the call is
// made without inputs, filled from slot 1 on and then typed again.
Node* TranslationCtx::call_node(Fcn* aFcn, Node* const* aArgs, int aNumArgs) {
    CallExpr* call = fNf.callExpr(aFcn, nullptr, 0);
    for (int i = 0; i < aNumArgs; ++i)
        call->setInData(i + 1, aArgs[i]);
    return fNf.recomputeType(call);
}

Node* TranslationCtx::insert_cast(Node* aNode, int aSlot, Type* aType) {
    Expr* op = Expr::cast(aNode->inData(aSlot));
    if (!op || op->type() == aType)
        return op;
    // The cast starts without an operand; insert_node_above puts it between the operand and its
    // consumer and retypes it.
    CastExpr* c = fNf.castExpr(nullptr, aType);
    insert_node_above(op, c, 0);
    return c;
}

Stmt* TranslationCtx::ins_expr_stmt(Edge* aEdge, Node* aExpr) {
    ExprStmt* s = fNf.exprStmt(Expr::cast(aExpr));
    fCfg->insertStmt(aEdge, s);
    return s;
}

Stmt* TranslationCtx::init_node(Edge* aEdge, Var* aVar, Node* aConst) {
    InitStmt* s = fNf.initStmt(fNf.varExpr(aVar), ConstExpr::cast(aConst));
    fCfg->insertStmt(aEdge, s);
    return s;
}

Stmt* TranslationCtx::insert_temp(Edge* aEdge, Node* aExpr, int, const char* aName) {
    Expr* e = Expr::cast(aExpr);
    if (!aEdge || !e) {
        client_assertion_failed(kPath, __LINE__, "aEdge && Expr::isa(aExpr)");
        return nullptr;
    }
    Var* tmp = fFcn->createTempVar(e->type(), aName ? aName : "tmp");
    // The consumer and slot must be read before e moves: making e the value of the assignment
    // below changes where it is used. For a * b + c with a * b as e, the edge gets tmp = a * b and
    // the sum then reads tmp.
    Node* consumer = e->outData();
    const int slot = e->outDataDstIndex();
    Expr* read = fNf.derefExpr(fNf.varExpr(tmp));
    if (consumer)
        consumer->setInData(slot, read);
    return ins_expr_stmt(aEdge, fNf.assignExpr(fNf.varExpr(tmp), e));
}

void TranslationCtx::insert_node_above(Node* aNode, Node* aNew, int aSlot) {
    // Read first, because the second setInData below makes aNew the consumer of aNode. A node
    // without a consumer is just placed under aNew.
    Node* consumer = aNode->outData();
    const int slot = aNode->outDataDstIndex();
    if (consumer)
        consumer->setInData(slot, aNew);
    aNew->setInData(aSlot, aNode);
    if (Expr* e = Expr::cast(aNew))
        fNf.recomputeType(e);
}

bool TranslationCtx::is_non_local_var(const Var* aVar) const {
    return fFcn && fFcn->isNonLocalVar(aVar);
}

// Gives aFrom's modes to the whole tree under aNode. The walk stops at operands that are not
// expressions.
void TranslationCtx::propagate_math_modes(Node* aNode, const Node* aFrom) {
    const Expr* from = Expr::cast(aFrom);
    Expr* e = Expr::cast(aNode);
    if (!from || !e)
        return;
    e->setMathModes(from->mathModes());
    for (int i = 0; i < e->numInData(); ++i)
        propagate_math_modes(e->inData(i), aFrom);
}

} // namespace CG
