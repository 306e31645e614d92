#include "krav_xform/dom_core/utility/cg_cfg_inline.hpp"

#include <algorithm>
#include <vector>

#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/utility/cg_cfg_inline";

// The variable operand aIndex refers to: a classic variable operand, or a variable node.
Var* slotVar(const Node* aNode, int aIndex) {
    if (Var* v = Var::cast(cg_node_in_data_classic(aNode, aIndex)))
        return v;
    return Core::var_node_var(aNode->inData(aIndex));
}

bool isAssignLike(int aOp) {
    return aOp == CORE_ASSIGN || aOp == CORE_ASSIGN_CLASSIC || aOp == CORE_VIRTUAL_ASSIGN ||
           (aOp >= CORE_ADD_ASSIGN && aOp <= CORE_SHIFT_RIGHT_ARITH_ASSIGN);
}

// What the copied body may write: the variables it assigns directly (through element and field
// references of them), and whether it may write anything else (through a pointer, or in a call).
struct Writes {
    explicit Writes(MemPool* aPool) : fVars(aPool) {}
    IdSet<Var*> fVars;
    bool fAnything = false;
    bool writes(Var* aVar) const { return fAnything || fVars.contains(aVar); }
};

// The variable a target address designates, through element, field and reshape references, casts and
// strips; null when the address comes from anything else (a pointer read, a call ...).
Var* targetBase(Node* aNode, int aIndex) {
    for (;;) {
        if (Var* v = slotVar(aNode, aIndex))
            return v;
        Node* t = aNode->inData(aIndex);
        if (!t)
            return nullptr;
        switch (t->op()) {
        case CORE_MATRIX_REF:
        case CORE_MEMBER_REF:
        case CORE_MATRIX_RESHAPE_REF:
        case CORE_CAST:
        case CORE_STRIP:
            aNode = t, aIndex = 0;
            continue;
        default:
            return nullptr;
        }
    }
}

void collectWrites(const std::vector<Node*>& aNodes, Writes& aOut) {
    for (Node* n : aNodes) {
        if (n->markedForDeletion())
            continue;
        const int op = n->op();
        if (op == CORE_CALL || op == CORE_MULTI_OUTPUT_CALL) {
            aOut.fAnything = true;
        } else if (isAssignLike(op) || op == CORE_INIT) {
            if (Var* v = targetBase(n, 0))
                aOut.fVars.put(v);
            else
                aOut.fAnything = true;
        }
    }
}

// A pool for the call's working sets.
struct ScratchPool {
    explicit ScratchPool(CG_Ctx* aCtx) : fCtx(aCtx), fPool(cg_pool_create(aCtx)) {}
    ~ScratchPool() { cg_pool_destroy(fCtx, fPool); }
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;
    CG_Ctx* fCtx;
    MemPool* fPool;
};

// Puts aTo in every operand slot of aNodes that refers to aFrom.
void replaceVar(const std::vector<Node*>& aNodes, Var* aFrom, Var* aTo) {
    for (Node* n : aNodes) {
        for (int i = 0; i < n->numInData(); ++i)
            if (cg_node_in_data_classic(n, i) == aFrom)
                cg_node_set_in_data_classic(n, i, aTo);
        if (VarExpr* v = VarExpr::cast(n); v && v->var() == aFrom)
            v->setVar(aTo);
    }
}

// The variables aNodes refer to other than as the direct target of an assignment.
void collectReads(const std::vector<Node*>& aNodes, IdSet<Var*>& aOut) {
    auto isTarget = [](const Node* aNode) { return isAssignLike(aNode->op()) || aNode->op() == CORE_INIT; };
    for (Node* n : aNodes) {
        if (n->markedForDeletion())
            continue;
        for (int i = isTarget(n) ? 1 : 0; i < n->numInData(); ++i)
            if (Var* v = slotVar(n, i))
                aOut.put(v);
        if (Var* v = Core::var_node_var(n); v && !(n->outData() && n->outDataDstIndex() == 0 && isTarget(n->outData())))
            aOut.put(v);
    }
}

// The statement holding the call and the assignment that takes its value (null when none), when the
// call is the whole expression of an expression statement or the value of an assignment that is.
bool callSiteShape(Node* aCall, Stmt*& aStmt, Node*& aAssign) {
    aStmt = nullptr, aAssign = nullptr;
    Node* up = aCall->outData();
    if (up && up->op() == CORE_ASSIGN && aCall->outDataDstIndex() == 1) {
        aAssign = up;
        up = up->outData();
    }
    if (!ExprStmt::isa(up))
        return false;
    aStmt = Stmt::cast(up);
    return true;
}

// An expression statement assigning aValue (a node, else the classic object aObj) to aVar.
SeseStmt* makeAssignment(Cfg* aCfg, Var* aVar, Node* aValue, CG_Obj* aObj) {
    Expr* assign = Expr::cast(aCfg->createNode(CORE_ASSIGN));
    assign->setType(aVar->type());
    cg_node_set_in_data_classic(assign, 0, aVar);
    if (aValue)
        assign->setInData(1, aValue);
    else
        cg_node_set_in_data_classic(assign, 1, aObj);
    ExprStmt* stmt = ExprStmt::cast(aCfg->createNode(CORE_EXPR_STMT));
    stmt->setInData(0, assign);
    return stmt;
}

} // namespace

Cfg* cg_cfg_clone_cfg(Cfg* aCfg) {
    Fcn* fcn = aCfg ? aCfg->fcn() : nullptr;
    if (!fcn || fcn->cfg() != aCfg) {
        client_assertion_failed(kPath, __LINE__, "cg_cfg_function_const(cfg) != 0");
        return nullptr;
    }
    FcnClone cloner(fcn, nullptr, nullptr, nullptr);
    Scope* io = fcn->ioScope();
    cloner.cloneIoScope(io ? io->parent() : nullptr);
    Cfg* copy = cloner.cloneCfg(nullptr);
    // The copy stands alone: it takes neither the original's flags nor its tag.
    copy->assignFlags(0);
    return copy;
}

bool cg_fcn_inline_callee(Const* aCaller, Node* aCallsite, Const* aCallee, Var* aResultVar) {
    Fcn* caller = Fcn::cast(aCaller);
    Fcn* callee = Fcn::cast(aCallee);
    Cfg* callerCfg = caller ? caller->cfg() : nullptr;
    Cfg* calleeCfg = callee ? callee->cfg() : nullptr;
    if (!callerCfg || !calleeCfg || !aCallsite || aCallsite->cfg() != callerCfg || callee == caller) {
        client_assertion_failed(kPath, __LINE__, "false");
        return false;
    }
    Stmt* site = nullptr;
    Node* assign = nullptr;
    if (!AbstractCallExpr::isa(aCallsite) || !callSiteShape(aCallsite, site, assign)) {
        client_assertion_failed(kPath, __LINE__, "false");
        return false;
    }
    // 1. Shapes.
    if (site->numInEdges() != calleeCfg->start()->numOutEdges()) {
        client_assertion_failed(kPath, __LINE__,
                                "callsiteNode->def()->numInEdges() == cg_cfg_start(calleeCfg)->def()->numOutEdges()");
        return false;
    }
    if (site->numOutEdges() != calleeCfg->end()->numInEdges()) {
        client_assertion_failed(kPath, __LINE__,
                                "callsiteNode->def()->numOutEdges() == cg_cfg_end(calleeCfg)->def()->numInEdges()");
        return false;
    }
    if (callee->numInputs() + 1 != aCallsite->numInData()) {
        client_assertion_failed(kPath, __LINE__, "(cg_fcn_ninputs(calleeFunction)+1)==cg_node_def_nindata(callsiteNode)");
        return false;
    }
    const int nOutputs = callee->numOutputs();
    // The call's value goes to an assignment's target or nowhere; without outputs it must go nowhere,
    // and an assignment must assign the result variable, which then takes the one output.
    const bool outputOk = nOutputs == 0 ? !assign && !aResultVar
                                        : nOutputs == 1 && (!assign || (aResultVar && slotVar(assign, 0) == aResultVar));
    if (!outputOk) {
        client_assertion_failed(kPath, __LINE__, nOutputs <= 1 ? "false" : "nOutputs==1");
        return false;
    }

    // Only variables can leave the copied io scope tree for the caller's locals.
    bool onlyVars = true;
    forEachSymbolInScopeTree(callee->ioScope(), [&](Symbol* aSym) { onlyVars = onlyVars && Var::isa(aSym); });
    if (!onlyVars) {
        client_assertion_failed(kPath, __LINE__, "cg_scope_tree_is_empty(ioScope)");
        return false;
    }

    // 2. The copy of the callee's io scope tree (under the callee's io scope's parent, like the original)
    // and of its body, made right in the caller's graph.
    FcnClone cloner(callee, nullptr, nullptr, nullptr);
    Scope* ioScope = cloner.cloneIoScope(callee->ioScope() ? callee->ioScope()->parent() : nullptr);
    if (!ioScope) {
        client_assertion_failed(kPath, __LINE__, "ioScope!=0");
        return false;
    }
    const int before = callerCfg->numNodes();
    cloner.cloneBodyInto(callerCfg);
    std::vector<Node*> copied;
    copied.reserve(static_cast<std::size_t>(callerCfg->numNodes() - before));
    {
        Node* n = callerCfg->lastNode();
        for (int k = before; k < callerCfg->numNodes() && n; ++k, n = n->prev())
            copied.push_back(n);
    }

    ScratchPool pool(caller->ctx());

    // 3. The output. It starts at zero in each run of the callee; the result variable gets that zero
    // first unless the body is the one assignment of it and reads it nowhere.
    bool initResult = false;
    if (aResultVar) {
        Var* out = cloner.getClonedVar(callee->outputVar(0));
        if (!out) {
            client_assertion_failed(kPath, __LINE__, "originalOutputVar!=0 && (((originalOutputVar)!=0?((CG_ObjId)(originalOutputVar)->id()):CG_BOGUS) == CG_VAR)");
            return false;
        }
        replaceVar(copied, out, aResultVar);
        out->scope()->destroySymbol(out);
    }
    IdSet<Var*> reads(pool.fPool);
    collectReads(copied, reads);
    if (aResultVar) {
        Stmt* only = calleeCfg->start()->succ();
        initResult = reads.contains(aResultVar) || only != calleeCfg->end()->pred() || !ExprStmt::isa(only) ||
                     !only->inData(0) || only->inData(0)->op() != CORE_ASSIGN ||
                     slotVar(only->inData(0), 0) != callee->outputVar(0);
    }

    // 4. The inputs. A parameter reads its argument variable directly only when nothing the body runs
    // can change either of them before the last read, and no later argument has effects (its copy runs
    // before the body and may write the variable, which the call read before it); otherwise it takes a
    // copy of the argument first.
    Writes writes(pool.fPool);
    collectWrites(copied, writes);
    std::vector<SeseStmt*> assignments;
    IdSet<Var*> assigned(pool.fPool); // parameters that take a copy of their argument
    std::vector<bool> effectsAfter(static_cast<size_t>(callee->numInputs()) + 1, false);
    for (int i = callee->numInputs() - 1; i >= 0; --i) {
        Node* later = aCallsite->inData(i + 1);
        effectsAfter[static_cast<size_t>(i)] = effectsAfter[static_cast<size_t>(i) + 1] || (later && later->hasSideEffects());
    }
    for (int i = 0; i < callee->numInputs(); ++i) {
        Var* in = cloner.getClonedVar(callee->inputVar(i));
        if (!in) {
            client_assertion_failed(kPath, __LINE__, "inputVar!=0 && (((inputVar)!=0?((CG_ObjId)(inputVar)->id()):CG_BOGUS) == CG_VAR)");
            continue;
        }
        Node* arg = aCallsite->inData(i + 1);
        Var* v = arg && arg->op() == CORE_DEREF ? slotVar(arg, 0) : nullptr;
        if (arg && v && !arg->hasSideEffects() && !effectsAfter[static_cast<size_t>(i) + 1] && v->type() == in->type() &&
            !writes.writes(in) && !writes.writes(v)) {
            replaceVar(copied, in, v);
            in->scope()->destroySymbol(in);
            continue;
        }
        CG_Obj* obj = arg ? nullptr : cg_node_in_data_classic(aCallsite, i + 1);
        if (arg)
            aCallsite->setInData(i + 1, nullptr);
        assignments.push_back(makeAssignment(callerCfg, in, arg, obj));
        assigned.put(in);
    }

    // 5. A body that is one assignment of the result variable, with nothing added before it.
    const bool simple = aResultVar && !initResult && assignments.empty() && cg_scope_tree_is_empty(ioScope);
    if (initResult)
        if (Const* zero = ConstFactory(caller->ctx()).createConst0(aResultVar->type()))
            assignments.push_back(makeAssignment(callerCfg, aResultVar, nullptr, zero));

    // What is left of the copied io scope tree (the callee's locals, an output nobody takes) joins the
    // caller's locals under names of their own; a local's initial value becomes an assignment at the
    // top of the body, so that each inlined run starts from it as each call did.
    std::vector<Var*> rest;
    forEachSymbolInScopeTree(ioScope, [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym))
            rest.push_back(v);
    });
    Scope* locals = caller->localScope() ? caller->localScope() : caller->ioScope();
    for (Var* v : rest) {
        v->scope()->remove(v);
        v->setName(caller->unusedVarName(v->name()));
        locals->append(v);
        // Variables start at zero in each run of the callee.
        Const* init = v->initialValue();
        v->setInitialValue(nullptr);
        if (!init && reads.contains(v) && !assigned.contains(v))
            init = ConstFactory(caller->ctx()).createConst0(v->type());
        if (init)
            assignments.push_back(makeAssignment(callerCfg, v, nullptr, init));
    }
    if (!cg_scope_tree_is_empty(ioScope))
        client_assertion_failed(kPath, __LINE__, "cg_scope_tree_is_empty(ioScope)");
    cg_scope_destroy(ioScope);

    // 6. Splice: the assignments, then the body, in place of the call's statement.
    for (int k = 0; k < aCallsite->numInData(); ++k)
        if (Node* a = aCallsite->inData(k); a && k > 0) {
            aCallsite->setInData(k, nullptr);
            a->markForDeletion();
        }
    for (int k = 1; k < aCallsite->numInData(); ++k)
        cg_node_set_in_data_classic(aCallsite, k, nullptr);
    aCallsite->setNumInData(1);
    for (SeseStmt* a : assignments)
        callerCfg->insertStmt(site->inEdge(0), a);
    StartStmt* start = calleeCfg->start();
    EndStmt* end = calleeCfg->end();
    for (int i = 0; i < site->numInEdges(); ++i) {
        Edge* in = site->inEdge(i);
        Edge* bodyIn = start->outEdge(i);
        if (!in || !bodyIn) {
            client_assertion_failed(kPath, __LINE__, "cg_node_out_edge(calleeStart,i)!=0");
            continue;
        }
        if (bodyIn->dst() == end) {
            // An empty path through the callee: the caller's edge goes where the call's out-edge went.
            Edge* out = site->outEdge(bodyIn->dstInIndex());
            if (!out) {
                client_assertion_failed(kPath, __LINE__, "cg_node_out_edge(callsiteNode,i)!=0");
                continue;
            }
            Stmt* dst = out->dst();
            const int port = out->dstInIndex();
            callerCfg->disconnect(out);
            callerCfg->redirectDst(in, dst, port);
            continue;
        }
        callerCfg->redirectDst(in, Stmt::cast(cloner.get_cloned_node(bodyIn->dst())), bodyIn->dstInIndex());
    }
    for (int i = 0; i < end->numInEdges(); ++i) {
        Edge* bodyOut = end->inEdge(i);
        Edge* out = site->outEdge(i);
        if (!bodyOut || bodyOut->src() == start)
            continue;
        if (!out) {
            client_assertion_failed(kPath, __LINE__, "cg_node_out_edge(callsiteNode,i)!=0");
            continue;
        }
        callerCfg->redirectSrc(out, Stmt::cast(cloner.get_cloned_node(bodyOut->src())), bodyOut->srcOutIndex());
    }
    callerCfg->touch();
    return simple;
}

void cg_cfg_find_cycles(Cfg* aCfg, unsigned int aFlags) {
    if (!aCfg || !aCfg->start())
        return;
    MemPool* pool = cg_pool_create(aCfg->ctx());
    {
        // Statements reachable from the start through followed edges, numbered in the order found.
        GrowableArray<Stmt*> stmts(pool);
        GrowableArray<int> number(pool); // by serial: number + 1
        auto numberOf = [&](const Stmt* aStmt) {
            const int s = static_cast<int>(aStmt->serial());
            return s < number.size() ? number.get(s) - 1 : -1;
        };
        auto follow = [](const Edge* aEdge) { return aEdge && !aEdge->flagsTest(kCycleSearchSkipEdge); };
        auto enter = [&](Stmt* aStmt) {
            if (numberOf(aStmt) >= 0)
                return;
            number.setAndGrow(static_cast<int>(aStmt->serial()), stmts.size() + 1);
            stmts.append(aStmt);
        };
        enter(aCfg->start());
        int edges = 0;
        for (int i = 0; i < stmts.size(); ++i) {
            Stmt* s = stmts.get(i);
            for (int o = 0; o < s->numOutEdges(); ++o)
                if (Edge* e = s->outEdge(o); follow(e)) {
                    enter(e->dst());
                    ++edges;
                }
        }
        const int n = stmts.size();
        Array<int> start(pool, n + 1), succ(pool, edges > 0 ? edges : 1);
        int k = 0;
        for (int i = 0; i < n; ++i) {
            Stmt* s = stmts.get(i);
            start.begin()[i] = k;
            for (int o = 0; o < s->numOutEdges(); ++o)
                if (Edge* e = s->outEdge(o); follow(e))
                    succ.begin()[k++] = numberOf(e->dst());
        }
        start.begin()[n] = k;
        StmtCycles cycles(pool, n, start.begin(), succ.begin());
        for (int i = 0; i < n; ++i) {
            Stmt* s = stmts.get(i);
            bool on = cycles.onCycleAt(i);
            // A statement alone is on a cycle when it is its own predecessor, whatever the edge's flags.
            for (int p = 0; !on && p < s->numInEdges(); ++p)
                on = s->inEdge(p) && s->inEdge(p)->src() == s;
            if (!on)
                continue;
            s->assignFlags(s->flags() | aFlags);
            if (aFlags & Node::kMarkedForDeletion)
                s->markCfgDirty();
        }
    }
    cg_pool_destroy(aCfg->ctx(), pool);
}

} // namespace CG
