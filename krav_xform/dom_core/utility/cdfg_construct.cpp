// Building the control/data-flow graph from the function's structure tree and use-def chains, and the
// entries by which hosts obtain graphs for a scope or one function.
//
// Data inputs of reads come from use-def (a definition at a virtual assignment gives none: those only
// shape what the analysis reports); control edges from the structured regions, a predicate being itself
// controlled by the enclosing one. The walks are iterative: a long function must not overflow the stack.

#include <vector>

#include "cdfg_internal.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/driver/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

using namespace cdfg_detail;

void CDFG::construct() {
    forgetCursor();
    poolDelete(fPst);
    fPst = new (fPool) Pst(fCfg, fPool, kPstFlavor);
    if (!fPst->root())
        return;
    constructFromRegion(fPst->root(), UncondControl, nullptr);
    constructDefUseConnectors();
    constructControlDepMapAndMarkPredicate();
}

// Regions are taken from a stack (nesting may be deep); each kind pushes its children so that they
// come off in order.
void CDFG::constructFromRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    std::vector<RegionWork> stack;
    fRegionStack = &stack;
    stack.push_back({aRegion, aType, aPredicate});
    while (!stack.empty()) {
        const RegionWork w = stack.back();
        stack.pop_back();
        Region* r = w.region;
        if (!r)
            continue;
        if (IfRegion::isa(r))
            constructFromIfRegion(r, w.type, w.predicate);
        else if (BasicBlockRegion::isa(r))
            constructFromBBRegion(r, w.type, w.predicate);
        else if (ChainRegion::isa(r))
            constructFromChainRegion(r, w.type, w.predicate);
        else if (SwitchRegion::isa(r))
            constructFromSwitchRegion(r, w.type, w.predicate);
        else if (AbstractForLoopRegion::isa(r))
            constructFromForLoopRegion(r, w.type, w.predicate);
        else
            client_assertion_failed(kPath, 553, "Unknown Region in PST!");
    }
    fRegionStack = nullptr;
}

void CDFG::constructFromBBRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    BasicBlockRegion* bb = BasicBlockRegion::cast(aRegion);
    for (int i = 0; i < bb->numStmts(); ++i) {
        Stmt* s = bb->stmt(i);
        if (s->numInData() < 1)
            continue;
        if (AssignExpr* a = AssignExpr::cast(s->inData(0))) {
            constructDataFlowForAssign(a);
            connectControlFlow(a, aType, aPredicate);
        }
    }
}

void CDFG::constructFromChainRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    for (int i = aRegion->numChildren() - 1; i >= 0; --i)
        fRegionStack->push_back({aRegion->child(i), aType, aPredicate});
}

void CDFG::constructFromIfRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    IfRegion* r = IfRegion::cast(aRegion);
    Expr* c = r->condition();
    connectDataFlow(c);
    connectControlFlow(c, aType, aPredicate);
    fRegionStack->push_back({r->elseRegion(), FalseControl, c});
    fRegionStack->push_back({r->thenRegion(), TrueControl, c});
}

void CDFG::constructFromSwitchRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    SwitchRegion* r = SwitchRegion::cast(aRegion);
    Expr* v = r->switchStmt()->value();
    connectDataFlow(v);
    connectControlFlow(v, aType, aPredicate);
    for (int k = r->switchStmt()->numCases(); k >= 1; --k)
        fRegionStack->push_back({r->caseRegion(k), CaseControl, v});
    fRegionStack->push_back({r->defaultRegion(), DefaultControl, v});
}

void CDFG::constructFromForLoopRegion(Region* aRegion, ControlType aType, Expr* aPredicate) {
    AbstractForLoopRegion* r = AbstractForLoopRegion::cast(aRegion);
    AbstractForEntryStmt* e = r->forEntryStmt();
    for (Expr* x : {e->indexStart(), e->indexStep(), e->indexEnd()}) {
        if (!x)
            continue;
        connectDataFlow(x);
        connectControlFlow(x, aType, aPredicate);
    }
    for (Stmt* s = e->succ(0); s && isSsaPhiStmt(s); s = s->succ(0)) {
        if (Expr* y = Expr::cast(s->inData(0))) {
            connectDataFlow(y);
            connectControlFlow(y, aType, aPredicate);
        }
    }
    fRegionStack->push_back({r->bodyRegion(), LoopControl, e->indexVectorExpr()});
}

void CDFG::constructDataFlowForAssign(AssignExpr* aAssign) {
    Expr* lhs = aAssign->lhs();
    VarExpr* d = VarExpr::cast(const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(lhs)));
    if (!d) {
        client_assertion_failed(kPath, 468, "varExpr != 0");
    } else if (isLiveAtFcnOutput(d->var())) {
        fOutputAssigns->append(aAssign);
    }
    if (fMatrixRefsAsNodes)
        connectDataFlow(lhs);
    connectDataFlow(aAssign->rhs());
}

VarExpr* CDFG::getVarExpr(Expr* aExpr) {
    for (Node* n = aExpr; n; n = n->inData(0))
        if (VarExpr* v = VarExpr::cast(n))
            return v;
    return nullptr;
}

VarExpr* CDFG::getSrcVarExpr(Expr* aExpr) {
    Expr* operand = Expr::cast(aExpr->inData(0));
    if (VarExpr* v = VarExpr::cast(operand))
        return v;
    return operand ? getVarExpr(operand) : nullptr;
}

// An expression tree is walked with an explicit stack; reads end the descent.
void CDFG::connectDataFlow(Expr* aExpr) {
    if (!aExpr)
        return;
    std::vector<Expr*> stack{aExpr};
    while (!stack.empty()) {
        Expr* x = stack.back();
        stack.pop_back();
        if (DerefExpr::isa(x)) {
            VarExpr* r = getSrcVarExpr(x);
            AssignList* defs = r ? getVarDefinitions(r) : nullptr;
            if (!defs && r) {
                // A variable that use-def does not follow (its address is taken) or that starts with a
                // value of its own has no definition to show; only a plain local read before any
                // write is a broken function.
                Var* v = r->var();
                const bool explained = fFcn->isInputVar(v) || isPersistentVar(v) || isLiveAtFcnOutput(v) ||
                                       !fUseDef->analyzed(v) || v->initialValue();
                if (!explained)
                    client_assertion_failed(kPath, 331,
                                            "varDefs != 0 || fFcn->isInputVar(srcVarExpr->var()) || "
                                            "isPersistentVar(srcVarExpr->var()) || "
                                            "isLiveAtFcnOutput(srcVarExpr->var())");
            }
            fInData->put(x, defs);
            continue;
        }
        for (int i = x->numInData() - 1; i >= 0; --i)
            if (Expr* op = Expr::cast(x->inData(i)))
                stack.push_back(op);
    }
}

void CDFG::connectControlFlow(Expr* aExpr, ControlType aType, Expr* aPredicate) {
    if (!aPredicate)
        return;
    fInControl->put(aExpr, aPredicate);
    addPredicate(aPredicate);
    fInControlType->put(aExpr, aType);
}

void CDFG::addPredicate(Expr* aPredicate) {
    if (fPredicateSet->put(aPredicate))
        fPredicates->append(aPredicate);
}

AssignExpr* CDFG::getAssignExprNode(Node* aNode) {
    for (Node* n = aNode; n; n = n->outData()) {
        if (n->isStmt())
            return nullptr;
        if (AssignExpr* a = AssignExpr::cast(n))
            return a;
        if (VirtualAssignExpr::isa(n))
            return nullptr;
    }
    return nullptr;
}

CDFG::AssignList* CDFG::getVarDefinitions(VarExpr* aRef) {
    if (!fUseDef->analyzed(aRef->var()))
        return nullptr;
    UseDef::NodeIterator it = fUseDef->defs(aRef);
    if (!it.hasCurrent())
        return nullptr;
    AssignList* list = new (fPool) AssignList(fPool);
    for (; it.hasCurrent(); it.advance()) {
        Node* n = it.current();
        if (VarExpr::isa(n)) {
            if (!n->outData())
                continue;
            if (AssignExpr* a = getAssignExprNode(n->outData()))
                list->append(a);
        } else if (AssignExpr* a = AssignExpr::cast(n)) {
            list->append(a);
        }
    }
    return list;
}

// The walks from the sinks and predicates, with an explicit stack of (node, next input).
namespace {
struct WalkFrame {
    Expr* node;
    int next;
};
} // namespace

void CDFG::constructDefUseConnectors() {
    VisitedSet visited(fPool);
    // (assignment, consumer) pairs already linked: a consumer is listed once, in linear time.
    PairMap<AssignExpr*, Expr*, bool> linked(fPool);
    std::vector<WalkFrame> stack;
    auto walk = [&](Expr* aRoot) {
        if (visited.contains(aRoot))
            return;
        visited.put(aRoot);
        stack.push_back({aRoot, 0});
        while (!stack.empty()) {
            WalkFrame& f = stack.back();
            if (f.next >= numInData(f.node)) {
                stack.pop_back();
                continue;
            }
            Expr* e = f.node;
            Expr* s = inData(e, f.next++);
            if (!s)
                continue;
            if (AssignExpr* a = AssignExpr::cast(s))
                if (linked.put(Pair<AssignExpr*, Expr*>(a, e), true))
                    listFor(*fOutData, a, fPool)->append(e);
            if (!visited.contains(s)) {
                visited.put(s);
                stack.push_back({s, 0});
            }
        }
    };
    for (auto it = fOutputAssigns->iterator(); it.hasCurrent(); it.advance())
        walk(it.current());
    for (auto it = fPredicates->iterator(); it.hasCurrent(); it.advance())
        walk(it.current());
}

void CDFG::constructControlDepMapAndMarkPredicate() {
    VisitedSet visited(fPool);
    std::vector<WalkFrame> stack;
    // The walk from e: its unvisited inputs, then up its chain of predicates while they are new.
    auto walk = [&](Expr* aRoot) {
        visited.put(aRoot);
        stack.push_back({aRoot, 0});
        while (!stack.empty()) {
            WalkFrame& f = stack.back();
            if (f.next < numInData(f.node)) {
                Expr* s = inData(f.node, f.next++);
                if (s && !visited.contains(s)) {
                    visited.put(s);
                    stack.push_back({s, 0});
                }
                continue;
            }
            Expr* e = f.node;
            stack.pop_back();
            Expr* c = fInControl->get(e);
            if (!c)
                continue;
            addToControlDepList(c, e);
            if (!visited.contains(c)) {
                visited.put(c);
                stack.push_back({c, 0});
            }
        }
    };
    for (auto it = fOutputAssigns->iterator(); it.hasCurrent(); it.advance())
        walk(it.current());
    for (auto it = fPredicates->iterator(); it.hasCurrent(); it.advance())
        walk(it.current());
}

void CDFG::addToControlDepList(Expr* aPredicate, Expr* aExpr) {
    if (fControlPairs->put(Pair<Expr*, Expr*>(aPredicate, aExpr), true))
        listFor(*fOutControl, aPredicate, fPool)->append(aExpr);
}

void CDFG::consolidateDerefPredicates() {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        Expr* read = DerefExpr::cast(n);
        if (!read || numInData(read) <= 1)
            continue;
        for (int i = 0; i < numInData(read); ++i)
            if (Expr* c = inControl(inData(read, i)); c && isPredicate(c))
                addToControlDepList(c, read);
    }
}

void CDFG::consummateCntrlPaths() {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        AssignExpr* a = AssignExpr::cast(n);
        if (!a)
            continue;
        if (Expr* c = fInControl->get(a))
            consummateCntrlPathsRecursive(a->rhs(), c);
    }
}

void CDFG::consummateCntrlPathsRecursive(Expr* aExpr, Expr* aPredicate) {
    std::vector<Expr*> stack{aExpr};
    while (!stack.empty()) {
        Expr* x = stack.back();
        stack.pop_back();
        if (!x || VarExpr::isa(x) || DerefExpr::isa(x) || ConstExpr::isa(x))
            continue;
        addToControlDepList(aPredicate, x);
        for (int i = numInData(x) - 1; i >= 0; --i)
            stack.push_back(inData(x, i));
    }
}

// ---------------------------------------------------------------- entries

namespace {

// The virtual-assignment passes are reached by their registered names.
void applyScopePass(const char* aName, Scope* aScope, const Service& aServices) {
    driver::Driver d;
    if (!d.addScopeTransform(aName, nullptr))
        return;
    driver::ScopeTarget target(aScope);
    d.execute(target, aServices);
}

bool wanted(Fcn* aFcn, IdSet<Fcn*>* aExcluded) {
    // A prototype has no body to build a graph of.
    return aFcn && aFcn->cfg() && !(aExcluded && aExcluded->contains(aFcn));
}

} // namespace

CDFG* cg_construct_Cdfg(MemPool* aPool, Fcn* aFcn, IdSet<Var*>* aPersistentVars, bool aMatrixRefsAsNodes,
                        bool aLoopDefsNeedTemps, bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars,
                        IdLinkedList<Var*>* aOutputVars) {
    if (!aFcn || !aFcn->cfg()) {
        client_assertion_failed(kPath, __LINE__, "aFcn != 0 && aFcn->cfg() != 0");
        return nullptr;
    }
    CDFG* g = new (aPool) CDFG(aFcn, aPersistentVars, aMatrixRefsAsNodes, aLoopDefsNeedTemps,
                               aScalarizeOutputTemps, aInputVars, aOutputVars);
    g->runUseDefAnalysis();
    g->construct();
    return g;
}

IdSet<CDFG*>* cg_construct_CDFG(MemPool* aPool, Scope* aScope, IdSet<Var*>* aPersistentVars,
                                bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps, bool aScalarizeOutputTemps,
                                IdLinkedList<Var*>* aInputVars, IdLinkedList<Var*>* aOutputVars,
                                IdSet<Fcn*>* aExcludedFcns) {
    DefaultServices services;
    ScopeRecorder record(Prof::ALL_PROFILES, "CG::cg_construct_CDFG", kPath, 1861);
    IdSet<CDFG*>* graphs = new (aPool) IdSet<CDFG*>(aPool);
    if (!aScope)
        return graphs;
    for (Symbol* sym = aScope->head(); sym; sym = sym->next()) {
        Fcn* f = cg_const_is_function(sym) ? Fcn::cast(sym) : nullptr;
        if (!wanted(f, aExcludedFcns))
            continue;
        CDFG* g = new (aPool) CDFG(f, aPersistentVars, aMatrixRefsAsNodes, aLoopDefsNeedTemps,
                                   aScalarizeOutputTemps, aInputVars, aOutputVars);
        g->runUseDefAnalysis();
        g->generateOutputTemp();
        graphs->put(g);
    }
    applyScopePass("InsertVirtualAssignments", aScope, services);
    cg_dead_code_elimination_scope(aScope, true, 0, 0);
    for (ConstMapIterator<CDFG*, CDFG*> it(graphs); it.hasCurrent(); it.advance()) {
        CDFG* g = it.currentKey();
        g->runUseDefAnalysis();
        g->construct();
    }
    applyScopePass("RemoveVirtualAssignments", aScope, services);
    return graphs;
}

IdSet<CDFG*>* cg_construct_CDFG_without_temps(MemPool* aPool, Scope* aScope, IdSet<Var*>* aPersistentVars,
                                              bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps,
                                              bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars,
                                              IdLinkedList<Var*>* aOutputVars, IdSet<Fcn*>* aExcludedFcns) {
    ScopeRecorder record(Prof::ALL_PROFILES, "CG::cg_construct_CDFG_without_temps", kPath, 1815);
    IdSet<CDFG*>* graphs = new (aPool) IdSet<CDFG*>(aPool);
    if (!aScope)
        return graphs;
    for (Symbol* sym = aScope->head(); sym; sym = sym->next()) {
        Fcn* f = cg_const_is_function(sym) ? Fcn::cast(sym) : nullptr;
        if (wanted(f, aExcludedFcns))
            graphs->put(cg_construct_Cdfg(aPool, f, aPersistentVars, aMatrixRefsAsNodes, aLoopDefsNeedTemps,
                                          aScalarizeOutputTemps, aInputVars, aOutputVars));
    }
    return graphs;
}

void cg_destroy_CDFG(IdSet<CDFG*>* aSet) {
    if (!aSet) {
        client_assertion_failed(kPath, __LINE__, "aSet != 0");
        return;
    }
    for (ConstMapIterator<CDFG*, CDFG*> it(aSet); it.hasCurrent(); it.advance())
        poolDelete(it.currentKey());
    poolDelete(aSet);
}

} // namespace CG
