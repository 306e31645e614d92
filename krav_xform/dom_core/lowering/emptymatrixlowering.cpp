// Empty matrix lowering. Bodies are rewritten first, while every declaration still has its old type,
// so that each expression can be asked whether its type goes; the typed scope lowering then drops the
// declarations and rebuilds the signatures with the same type lowering.

#include "krav_xform/dom_core/lowering/emptymatrixlowering.hpp"

#include <vector>

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "krav_xform/dom_core/lowering/valuelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"

namespace CG {

namespace EmptyMatrixLoweringLocal {

namespace {
constexpr const char* kPath = "dom_core/lowering/emptymatrixlowering";
} // namespace

class EmptyMatrixTypeLowering : public TypeLowering {
  public:
    EmptyMatrixTypeLowering(CG_Ctx* aCtx, MemPool* aPool)
        : TypeLowering(aCtx, aPool, LoweredTypesMap::internal()) {}
    ~EmptyMatrixTypeLowering() override = default;

    bool eliminated(Type* aType) { return aType && !lower(aType); }

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        if (StaticMatrixType* m = StaticMatrixType::cast(aType))
            return m->isEmpty() ? eliminateType() : nullptr;
        if (AggregateType* a = AggregateType::cast(aType)) {
            for (int i = 0; i < a->numFields(); ++i) {
                Type* f = a->fieldType(i);
                // A pointer field keeps the struct (and may lead back to it).
                if (PointerType::isa(f) || !eliminated(f))
                    return nullptr;
            }
            return eliminateType();
        }
        return nullptr;
    }
};

class EmptyMatrixValueLowering : public ValueLowering {
  public:
    ~EmptyMatrixValueLowering() override = default;
    bool lowerCustom(const Value*, Value*) override { return false; }
};

enum ExprResult { NormalExpr = 0, EliminatedExpr = 1, BrokenExpr = 2 };

class BodyRewriter {
  public:
    BodyRewriter(CG_Ctx* aCtx, EmptyMatrixTypeLowering* aTypes, Scope* aScope)
        : fCtx(aCtx), fTypes(aTypes), fScope(aScope) {}

    void rewrite(Fcn* aFcn) {
        fFcn = aFcn;
        fCfg = aFcn->cfg();
        fNf.init(fCfg, nullptr);
        ManagedCGPool pool(fCtx);
        Array<Stmt*>* order = fCfg->topological(pool);
        std::vector<Stmt*> stmts;
        for (int i = 0; order && i < order->size(); ++i)
            stmts.push_back(order->get(i));
        for (Stmt* s : stmts)
            if (!s->markedForDeletion())
                rewriteStmt(s);
        fCfg->makeCompact();
    }

  private:
    bool gone(Type* aType) { return fTypes->eliminated(aType); }

    void rewriteStmt(Stmt* aStmt) {
        fInsert = aStmt->inEdge(0);
        bool marked = false;
        for (int i = 0; i < aStmt->numInData(); ++i) {
            Expr* op = Expr::cast(aStmt->inData(i));
            if (!op)
                continue;
            ExprResult r = walk(op);
            if (r == EliminatedExpr || r == BrokenExpr) {
                aStmt->setInData(i, nullptr);
                op->markForDeletion();
                marked = true;
            } else if (r != NormalExpr) {
                client_assertion_failed(kPath, __LINE__, "res==NormalExpr");
            }
        }
        if (marked)
            replaceByEmpty(aStmt);
    }

    void replaceByEmpty(Stmt* aStmt) {
        ConstFactory consts(fCtx);
        ConstExpr* zero = fNf.constExpr(consts.targetIntConst(0));
        ExprStmt* empty = fNf.exprStmt(zero);
        empty->copyTags(aStmt);
        zero->copyTags(aStmt);
        if (ForEntryStmt* entry = ForEntryStmt::cast(aStmt)) {
            Stmt* exit = entry->succ(0);
            if (!ForExitStmt::isa(exit)) {
                client_assertion_failed(kPath, __LINE__, "ForExitStmt::isa(succStmt)");
                return;
            }
            fCfg->redirectDst(entry->inEdge(0), empty, 0);
            fCfg->redirectSrc(exit->outEdge(0), empty, 0);
        } else {
            if (aStmt->numInEdges() != 1) {
                client_assertion_failed(kPath, __LINE__, "s->numInEdges() == 1");
                return;
            }
            if (aStmt->numOutEdges() < 1) {
                client_assertion_failed(kPath, __LINE__, "s->numOutEdges() >= 1");
                return;
            }
            fCfg->redirectDst(aStmt->inEdge(0), empty, 0);
            fCfg->redirectSrc(aStmt->outEdge(0), empty, 0);
        }
        aStmt->markForDeletion();
    }

    ExprResult walk(Expr* aExpr) {
        Type* lowered = fTypes->lower(aExpr->type());
        if (aExpr->type() && !lowered) {
            saveSideEffects(aExpr);
            return EliminatedExpr;
        }
        if (VarExpr* v = VarExpr::cast(aExpr); v && !v->var()) {
            saveSideEffects(aExpr);
            return EliminatedExpr;
        }
        if (SizeofExpr* so = SizeofExpr::cast(aExpr)) {
            if (!gone(so->typeArg()))
                return NormalExpr;
            IntegerType* it = IntegerType::cast(lowered);
            ConstFactory consts(fCtx);
            ConstExpr* zero = fNf.constExpr(it ? consts.integerConst(it, 0) : consts.targetIntConst(0));
            aExpr->markAndReplaceWith(zero);
            return NormalExpr;
        }
        // Fields of a struct that stays may go: a member access then names its field's new position.
        AggregateType* agg = nullptr;
        if (StructMemberExpr* m = StructMemberExpr::cast(aExpr); m && m->structure()) {
            Type* st = m->structure()->type();
            agg = AggregateType::cast(MemberRefExpr::isa(m) && PointerType::isa(st) ? PointerType::cast(st)->base() : st);
        }
        bool lost = false;
        for (int i = 0; i < aExpr->numInData(); ++i) {
            Expr* op = Expr::cast(aExpr->inData(i));
            if (!op)
                continue;
            ExprResult r = KRAV::withDeepStack([&] { return walk(op); });
            if (r == EliminatedExpr) {
                clearOperand(aExpr, i);
                lost = true;
            } else if (r == BrokenExpr) {
                clearOperand(aExpr, i);
                return BrokenExpr;
            } else if (r != NormalExpr) {
                client_assertion_failed(kPath, __LINE__, "res==NormalExpr");
            }
        }
        AbstractCallExpr* call = AbstractCallExpr::cast(aExpr);
        if (lost || (call && calleeTypeChanges(call)))
            return repair(aExpr) ? BrokenExpr : NormalExpr;
        if (lowered)
            aExpr->setType(lowered);
        if (agg)
            renumberField(StructMemberExpr::cast(aExpr), agg);
        return NormalExpr;
    }

    void renumberField(StructMemberExpr* aMember, AggregateType* aOld) {
        const int idx = aMember->fieldIndex();
        if (idx < 0 || idx >= aOld->numFields())
            return;
        int kept = 0;
        for (int i = 0; i < idx; ++i)
            if (!gone(aOld->fieldType(i)))
                ++kept;
        if (kept != idx)
            aMember->setFieldIndex(kept);
    }

    void clearOperand(Expr* aExpr, int aIndex) {
        Node* op = aExpr->inData(aIndex);
        aExpr->setInData(aIndex, nullptr);
        if (op)
            op->markForDeletion();
    }

    // The signature before the lowering: the callee expression itself may have been retyped already.
    FcnType* calleeType(AbstractCallExpr* aCall) {
        Expr* callee = aCall->callee();
        if (ConstExpr* ce = ConstExpr::cast(callee))
            if (Fcn* f = Fcn::cast(ce->value()))
                return f->type();
        return callee ? FcnType::cast(callee->type()) : nullptr;
    }

    bool calleeTypeChanges(AbstractCallExpr* aCall) {
        FcnType* ft = calleeType(aCall);
        return ft && fTypes->lower(ft) != ft;
    }

    // True when aExpr must go.
    bool repair(Expr* aExpr) {
        if (CastExpr::isa(aExpr)) {
            if (!PointerType::isa(aExpr->type())) {
                client_assertion_failed(kPath, __LINE__, "PointerType::isa(e->type())");
                return true;
            }
            ConstFactory consts(fCtx);
            PointerType* pt = PointerType::cast(fTypes->lower(aExpr->type()));
            ConstExpr* null = fNf.constExpr(consts.nullConst(pt ? pt : PointerType::cast(aExpr->type())));
            null->copyTags(aExpr);
            aExpr->markAndReplaceWith(null);
            return false;
        }
        if (CallExpr* c = CallExpr::cast(aExpr))
            return !rebuildCall(c, nullptr);
        if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(aExpr))
            return !rebuildCall(m, m);
        if (VirtualAssignExpr::isa(aExpr))
            return true;
        if (MatrixValExpr::isa(aExpr)) {
            moveSubscriptsOut(aExpr);
            return true;
        }
        if (MatrixRefExpr::isa(aExpr)) {
            moveSubscriptsOut(aExpr);
            Node* consumer = aExpr->outData();
            while (CastExpr::isa(consumer))
                consumer = consumer->outData();
            if (AbstractCallExpr::isa(consumer)) {
                ConstExpr* null = fNf.constExpr(nullArgument(aExpr->type()));
                aExpr->markAndReplaceWith(null);
                return false;
            }
            return true;
        }
        if (NotEqualExpr::isa(aExpr))
            return true;
        if (MatrixHCatExpr::isa(aExpr) || MatrixVCatExpr::isa(aExpr)) {
            // An empty part adds nothing to a concatenation: the other parts stay, in their order.
            int kept = 0;
            for (int i = 0; i < aExpr->numInData(); ++i)
                if (Node* op = aExpr->inData(i)) {
                    if (i != kept)
                        aExpr->setInData(kept, op);
                    ++kept;
                }
            aExpr->setNumInData(kept);
            return kept == 0;
        }
        if (!AssignExpr::isa(aExpr)) {
            client_assertion_failed(kPath, __LINE__, "AssignExpr::isa(e)");
            return true;
        }
        return !aExpr->inData(0) || !aExpr->inData(1);
    }

    void moveSubscriptsOut(Expr* aExpr) {
        for (int i = 1; i < aExpr->numInData(); ++i) {
            Expr* sub = Expr::cast(aExpr->inData(i));
            if (!sub)
                continue;
            aExpr->setInData(i, nullptr);
            ExprStmt* s = fNf.exprStmt(sub);
            s->copyTags(sub);
            fCfg->insertStmt(fInsert, s);
        }
    }

    Const* nullArgument(Type* aParam) {
        ConstFactory consts(fCtx);
        TypeFactory types(fCtx);
        PointerType* pt = PointerType::cast(aParam);
        if (!pt) {
            if (UnknownType::isa(aParam) || AggregateType::isa(aParam) || !aParam)
                pt = types.pointerType(types.voidType());
            else if (MatrixType* m = MatrixType::cast(aParam))
                pt = TypeFactory(fCtx, m->base()->scope()).pointerType(m->base());
            else
                pt = types.pointerType(types.voidType());
        }
        return consts.nullConst(pt);
    }

    // Calls and multi-output calls, rebuilt on the parameters that stay. False when it cannot be done.
    bool rebuildCall(AbstractCallExpr* aCall, MultiOutputCallExpr* aMulti) {
        FcnType* ft = calleeType(aCall);
        if (!ft) {
            client_assertion_failed(kPath, __LINE__, "FcnType::isa(t)");
            return false;
        }
        TagCreatorSourceLocationPropagator loc(aCall);
        const int nIn = ft->numInputs();
        const int nOut = aMulti ? ft->numOutputs() : 0;
        if (aCall->numInputs() != nIn && !(aMulti && aMulti->numInputs() == nIn)) {
            client_assertion_failed(kPath, __LINE__, aMulti ? "nInputs == inputs->size()" : "inputs->size() == nInputs");
            return false;
        }
        if (aMulti && aMulti->numOutputs() != nOut) {
            client_assertion_failed(kPath, __LINE__, "nOutputs == outputs->size()");
            return false;
        }
        std::vector<Expr*> ins;
        for (int i = 0; i < nIn; ++i) {
            Expr* a = aCall->input(i);
            Type* pt = ft->inputType(i);
            if (!gone(pt)) {
                if (!a)
                    a = fNf.constExpr(nullArgument(pt));
                ins.push_back(a);
            } else if (a) {
                saveSideEffects(a);
            }
        }
        std::vector<Expr*> outs;
        for (int i = 0; i < nOut; ++i)
            if (Expr* o = aMulti->output(i))
                outs.push_back(o);
        Expr* callee = aCall->callee();
        Expr* result = nullptr;
        if (!aMulti || outs.size() <= 1) {
            if (!aMulti && ft->numOutputs() > 1) {
                client_assertion_failed(kPath, __LINE__, "ft->numOutputs()==1");
                return false;
            }
            CallExpr* c = fNf.callExpr(callee, ins.data(), static_cast<int>(ins.size()));
            Type* rt = nullptr;
            if (aMulti) {
                rt = ft->numOutputs() > 0 && outs.size() == 1 ? outs[0]->type() : nullptr;
                if (PointerType* p = PointerType::cast(rt))
                    rt = p->base();
            } else if (ft->numOutputs() == 1) {
                rt = fTypes->lower(ft->outputType(0));
            }
            c->setType(rt ? rt : TypeFactory(fCtx).voidType());
            result = c;
            if (aMulti && outs.size() == 1) {
                AssignExpr* as = fNf.assignExpr(outs[0], c);
                as->setType(c->type());
                result = as;
            }
        } else {
            ConstExpr* ce = ConstExpr::cast(callee);
            Fcn* fcn = ce ? Fcn::cast(ce->value()) : nullptr;
            if (!fcn) {
                client_assertion_failed(kPath, __LINE__, "Fcn::isa(callee)");
                return false;
            }
            result = fNf.multiOutputCallExpr(fcn, ins.data(), static_cast<int>(ins.size()), outs.data(),
                                             static_cast<int>(outs.size()));
        }
        result->copyTags(aCall);
        aCall->markAndReplaceWith(result);
        return true;
    }

    void insertAndRewrite(Expr* aExpr) {
        ExprStmt* s = fNf.exprStmt(aExpr);
        s->copyTags(aExpr);
        Edge* saved = fInsert;
        fCfg->insertStmt(fInsert, s);
        rewriteStmt(s);
        fInsert = saved;
    }

    void saveSideEffects(Expr* aExpr) {
        if (!gone(aExpr->type())) {
            if (aExpr->hasSideEffectsShallow()) {
                detach(aExpr);
                insertAndRewrite(aExpr);
            }
            return;
        }
        if (aExpr->hasSideEffectsShallow()) {
            if (AbstractCallExpr::isa(aExpr)) {
                // Calls are not known to be elementwise: the call stays, as a statement of its own.
                detach(aExpr);
                aExpr->setType(cg_ctx_type(fCtx, 1));
                insertAndRewrite(aExpr);
                return;
            }
            if (!VirtualAssignExpr::isa(aExpr) && !VirtualUseExpr::isa(aExpr) && !AssignExpr::isa(aExpr) &&
                !CheckExpr::isa(aExpr)) {
                client_assertion_failed(kPath, __LINE__, "CheckExpr::isa(e)");
                return;
            }
        }
        for (int i = 0; i < aExpr->numInData(); ++i)
            if (Expr* op = Expr::cast(aExpr->inData(i)))
                KRAV::withDeepStack([&] { saveSideEffects(op); });
    }

    static void detach(Expr* aExpr) {
        if (Node* c = aExpr->outData())
            c->setInData(aExpr->outDataDstIndex(), nullptr);
    }

    CG_Ctx* fCtx;
    EmptyMatrixTypeLowering* fTypes;
    Scope* fScope;
    Fcn* fFcn = nullptr;
    Cfg* fCfg = nullptr;
    NodeFactory fNf;
    Edge* fInsert = nullptr;
};

// Whether the rewrite would take out a loop of the function: its entry reads a value that goes.
static bool dropsLoop(EmptyMatrixTypeLowering* aTypes, Fcn* aFcn) {
    std::vector<Node*> stack;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (!ForEntryStmt::isa(n))
            continue;
        stack.assign(1, n);
        while (!stack.empty()) {
            Node* x = stack.back();
            stack.pop_back();
            if (Expr* e = Expr::cast(x); e && aTypes->eliminated(e->type()))
                return true;
            for (int i = 0; i < x->numInData(); ++i)
                if (Node* op = x->inData(i))
                    stack.push_back(op);
        }
    }
    return false;
}

} // namespace EmptyMatrixLoweringLocal

void cg_lower_empty_matrices_scope(Scope* aScope) {
    using namespace EmptyMatrixLoweringLocal;
    if (!aScope)
        return;
    CG_Ctx* ctx = aScope->ctx();
    ManagedCGPool pool(ctx);
    EmptyMatrixTypeLowering types(ctx, pool);
    EmptyMatrixValueLowering values;
    TypedScopeLowering lowering(ctx, pool, aScope, &types, &values);
    // A loop that goes is bypassed from its entry to its exit, which in SSA form are parted by the
    // loop's phis, and what reads those phis after the loop would be left without a definition: a
    // function in SSA form that would lose a loop leaves the whole scope as it was (its declarations
    // and signature are lowered together with the others).
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s); f && f->cfg() && f->cfg()->inSsaForm() && dropsLoop(&types, f))
            return;
    BodyRewriter rewriter(ctx, &types, aScope);
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s); f && f->cfg())
            rewriter.rewrite(f);
    lowering.lower();
    lowering.prune();
}

namespace transform {
void EmptyMatrixLowering::processScope(Scope* aScope) const {
    cg_lower_empty_matrices_scope(aScope);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(EmptyMatrixLowering)
