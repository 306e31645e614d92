// The control/data-flow graph's object: its containers, the queries by which schedulers walk it, the
// edits by which they rewire data edges, the topological order and the IR builders. Construction and
// the output temporaries live beside it (cdfg_construct.cpp, cdfg_outputtemps.cpp).

#include "krav_xform/dom_core/utility/cdfg.hpp"

#include <vector>

#include "cdfg_internal.hpp"
#include "krav_xform/dom_core/utility/fxprangetests.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/nodedef.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

using namespace cdfg_detail;

char CDFG::controlTypeLabel(ControlType aType) {
    switch (aType) {
    case UncondControl:
        return 'U';
    case FalseControl:
        return 'F';
    case TrueControl:
        return 'T';
    case CaseControl:
        return 'C';
    case DefaultControl:
        return 'D';
    case LoopControl:
        return 'L';
    }
    return '?';
}

CDFG::CDFG(Fcn* aFcn, IdSet<Var*>* aPersistentVars, bool aMatrixRefsAsNodes, bool aLoopDefsNeedTemps,
           bool aScalarizeOutputTemps, IdLinkedList<Var*>* aInputVars, IdLinkedList<Var*>* aOutputVars)
    : fPool(cg_pool_create(aFcn->cfg()->ctx(), CG_PoolSite{kPath, 103})), fFcn(aFcn), fCfg(aFcn->cfg()),
      fPersistentVars(aPersistentVars), fMatrixRefsAsNodes(aMatrixRefsAsNodes),
      fLoopDefsNeedTemps(aLoopDefsNeedTemps), fScalarizeOutputTemps(aScalarizeOutputTemps),
      fInputVars(aInputVars), fOutputVars(aOutputVars) {
    fPst = new (fPool) Pst(fCfg, fPool, kPstFlavor);
    init();
}

void CDFG::init() {
    CG_Ctx* ctx = fCfg->ctx();
    fTypeFactory = new (fPool) TypeFactory(ctx);
    fConstFactory = new (fPool) ConstFactory(ctx);
    fTypeChecker = new (fPool) CoreDomainTypeChecker(ctx, fTypeFactory);
    fFacade = new (fPool) CoreConstructionFacade(fFcn, fTypeChecker, nullptr);
    makeBasicContainers();
    fTempToOutputVar = new (fPool) IdMap<Var*, Var*>(fPool);
    fTempAssignStmts = new (fPool) IdLinkedList<Stmt*>(fPool);
    fTempInitStmts = new (fPool) IdLinkedList<Stmt*>(fPool);
    // The parameters are embedded in the graph, which outlives its use-def object.
    fUseDef = new (fPool) UseDef(fFcn, Ref<UseDefParams>::unowned(&fUseDefParams));
}

void CDFG::makeBasicContainers() {
    fOutputAssigns = new (fPool) AssignList(fPool);
    fInData = new (fPool) IdMap<Expr*, AssignList*>(fPool);
    fOutData = new (fPool) IdMap<AssignExpr*, ExprList*>(fPool);
    fInControl = new (fPool) IdMap<Expr*, Expr*>(fPool);
    fInControlType = new (fPool) IdMap<Expr*, ControlType>(fPool);
    fOutControl = new (fPool) IdMap<Expr*, ExprList*>(fPool);
    fPredicates = new (fPool) ExprList(fPool);
    fPredicateSet = new (fPool) VisitedSet(fPool);
    fControlPairs = new (fPool) PairMap<Expr*, Expr*, bool>(fPool);
}

void CDFG::destroyBasicContainers() {
    poolDelete(fOutputAssigns);
    poolDelete(fInData);
    poolDelete(fOutData);
    poolDelete(fInControl);
    poolDelete(fInControlType);
    poolDelete(fOutControl);
    poolDelete(fPredicates);
    poolDelete(fPredicateSet);
    poolDelete(fControlPairs);
}

CDFG::~CDFG() {
    poolDelete(fTypeFactory);
    poolDelete(fTypeChecker);
    poolDelete(fFacade);
    destroyBasicContainers();
    poolDelete(fTempToOutputVar);
    poolDelete(fTempAssignStmts);
    poolDelete(fTempInitStmts);
    poolDelete(fUseDef);
    poolDelete(fPst);
    cg_pool_destroy(fCfg->ctx(), fPool);
}

void CDFG::reconstruct() {
    forgetCursor();
    destroyBasicContainers();
    makeBasicContainers();
    fUseDef->doit();
    construct();
}

void CDFG::runUseDefAnalysis() {
    fUseDef->doit();
}

bool CDFG::isLiveAtFcnOutput(Var* aVar) const {
    return aVar && !isPersistentVar(aVar) && (fFcn->isOutputVar(aVar) || !fFcn->isLocalVar(aVar));
}

// ---------------------------------------------------------------- queries

template <class T> T CDFG::elementAt(const IdLinkedList<T>* aList, int aPos) const {
    if (!aList || aPos < 0 || aPos >= aList->size())
        return T();
    using Cell = typename IdLinkedList<T>::Cell;
    const Cell* c;
    int at;
    if (fCursorList == aList && fCursorPos >= 0 && fCursorPos < aList->size()) {
        c = static_cast<const Cell*>(fCursorCell);
        at = fCursorPos;
    } else if (aPos < aList->size() / 2) {
        c = aList->first(), at = 0;
    } else {
        c = aList->last(), at = aList->size() - 1;
    }
    for (; at < aPos; ++at)
        c = c->next();
    for (; at > aPos; --at)
        c = c->previous();
    fCursorList = aList, fCursorCell = c, fCursorPos = aPos;
    return c->value();
}

namespace {
void reportPosition(int aLine, const char* aText) {
    client_assertion_failed(kPath, aLine, aText);
}
} // namespace

int CDFG::numInData(Expr* aExpr) const {
    if (!aExpr)
        return 0;
    if (AssignExpr::isa(aExpr)) {
        // Rule 5 (matrix references as nodes, an element on the left): the reference, then the right side.
        if (fMatrixRefsAsNodes && MatrixRefExpr::isa(aExpr->inData(0)))
            return aExpr->numInData();
        return 1;
    }
    if (fMatrixRefsAsNodes && MatrixRefExpr::isa(aExpr))
        return aExpr->numInData() > 0 ? aExpr->numInData() - 1 : 0;
    if (ConstExpr::isa(aExpr))
        return 0;
    if (!DerefExpr::isa(aExpr))
        return aExpr->numInData();
    AssignList* defs = fInData->get(aExpr);
    return defs ? defs->size() : 0;
}

Expr* CDFG::inData(Expr* aExpr, int aPos) const {
    if (!aExpr)
        return nullptr;
    if (AssignExpr::isa(aExpr) && !(fMatrixRefsAsNodes && MatrixRefExpr::isa(aExpr->inData(0)))) {
        if (aPos != 0) {
            reportPosition(fMatrixRefsAsNodes ? 1404 : 1416, "inDataPos == 0");
            return nullptr;
        }
        return Expr::cast(aExpr->inData(1));
    }
    const int count = numInData(aExpr);
    if (aPos < 0 || aPos >= count) {
        if (!ConstExpr::isa(aExpr))
            reportPosition(__LINE__, "inDataPos >= 0 && inDataPos < numInData(expr)");
        return nullptr;
    }
    if (fMatrixRefsAsNodes && MatrixRefExpr::isa(aExpr))
        return Expr::cast(aExpr->inData(aPos + 1));
    if (!DerefExpr::isa(aExpr))
        return Expr::cast(aExpr->inData(aPos));
    return elementAt(fInData->get(aExpr), aPos);
}

Expr* CDFG::getSingleInData(Expr* aExpr) const {
    return numInData(aExpr) == 1 ? inData(aExpr, 0) : nullptr;
}

int CDFG::numOutData(Expr* aExpr) const {
    if (!aExpr)
        return 0;
    if (AssignExpr* a = AssignExpr::cast(aExpr)) {
        ExprList* uses = fOutData->get(a);
        return uses ? uses->size() : 0;
    }
    Node* consumer = aExpr->outData();
    if (!consumer || consumer->isStmt())
        return 0;
    return aExpr->def()->numOutData();
}

Expr* CDFG::outData(Expr* aExpr, int aPos) const {
    if (!aExpr)
        return nullptr;
    if (aPos < 0 || aPos >= numOutData(aExpr)) {
        reportPosition(__LINE__, "outDataPos >= 0 && outDataPos < numOutData(expr)");
        return nullptr;
    }
    if (AssignExpr* a = AssignExpr::cast(aExpr))
        return elementAt(fOutData->get(a), aPos);
    Node* consumer = aExpr->outData();
    if (!Expr::isa(consumer)) {
        reportPosition(1319, "Expr::isa(consumer)");
        return nullptr;
    }
    return Expr::cast(consumer);
}

Expr* CDFG::inControl(Expr* aExpr) const {
    return fInControl->get(aExpr);
}

CDFG::ControlType CDFG::inControlType(Expr* aExpr) const {
    if (!fInControl->containsKey(aExpr))
        return UncondControl;
    return fInControlType->get(aExpr); // UncondControl (0) when absent
}

int CDFG::numOutControl(Expr* aPredicate) const {
    if (!isPredicate(aPredicate))
        return 0;
    ExprList* succs = fOutControl->get(aPredicate);
    return succs ? succs->size() : 0;
}

Expr* CDFG::outControl(Expr* aPredicate, int aPos) const {
    if (aPos < 0 || aPos >= numOutControl(aPredicate)) {
        reportPosition(__LINE__, "outControlPos >= 0 && outControlPos < numOutControl(predicate)");
        return nullptr;
    }
    return elementAt(fOutControl->get(aPredicate), aPos);
}

Expr* CDFG::getRootExpr(Expr* aExpr) const {
    if (!aExpr || AssignExpr::isa(aExpr))
        return aExpr;
    for (Expr* e = aExpr;;) {
        if (isPredicate(e))
            return e;
        Expr* consumer = Expr::cast(e->outData());
        if (!consumer)
            return nullptr;
        e = consumer;
        if (AssignExpr::isa(e))
            return e;
    }
}

// The walk is iterative: chains of definitions through a long function would overflow the stack.
IdLinkedList<Expr*>* CDFG::toposort(MemPool* aPool) const {
    ExprList* result = new (aPool) ExprList(aPool);
    VisitedSet visited(fPool);
    struct Frame {
        Expr* node;
        int next;           // the data input to look at next
        bool controlQueued; // the predicate has been looked at
    };
    std::vector<Frame> stack;
    auto visit = [&](Expr* aRoot) {
        if (!aRoot || visited.contains(aRoot))
            return;
        visited.put(aRoot);
        stack.push_back({aRoot, 0, false});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < numInData(f.node)) {
                Expr* in = inData(f.node, f.next++);
                if (in && !visited.contains(in)) {
                    visited.put(in);
                    stack.push_back({in, 0, false});
                }
                continue;
            }
            if (!f.controlQueued) {
                f.controlQueued = true;
                Expr* p = inControl(f.node);
                if (p && !visited.contains(p)) {
                    visited.put(p);
                    stack.push_back({p, 0, false});
                }
                continue;
            }
            result->append(f.node);
            stack.pop_back();
        }
    };
    for (auto it = fOutputAssigns->iterator(); it.hasCurrent(); it.advance())
        visit(it.current());
    for (auto it = fPredicates->iterator(); it.hasCurrent(); it.advance())
        visit(it.current());
    return result;
}

// ---------------------------------------------------------------- edits

void CDFG::setInData(Expr* aExpr, AssignExpr* aAssign) {
    forgetCursor();
    listFor(*fInData, aExpr, fPool)->append(aAssign);
}

void CDFG::setOutData(AssignExpr* aAssign, Expr* aExpr) {
    forgetCursor();
    listFor(*fOutData, aAssign, fPool)->append(aExpr);
}

void CDFG::unsetInData(Expr* aExpr, AssignExpr* aAssign) {
    forgetCursor();
    listFor(*fInData, aExpr, fPool)->remove(aAssign);
}

void CDFG::unsetOutData(AssignExpr* aAssign, Expr* aExpr) {
    forgetCursor();
    listFor(*fOutData, aAssign, fPool)->remove(aExpr);
}

void CDFG::swap(AssignExpr* aFrom, AssignExpr* aTo) {
    ExprList* consumers = fOutData->get(aFrom);
    if (!consumers)
        return;
    ExprList moved(fPool);
    for (auto it = consumers->iterator(); it.hasCurrent(); it.advance()) {
        Expr* c = it.current();
        unsetInData(c, aFrom);
        moved.append(c);
        setInData(c, aTo);
        // aTo's list may be aFrom's own (a swap onto itself): the walk then meets the new entries too.
        if (aTo != aFrom)
            setOutData(aTo, c);
    }
    if (aTo == aFrom)
        return;
    for (auto it = moved.iterator(); it.hasCurrent(); it.advance())
        unsetOutData(aFrom, it.current());
}

// ---------------------------------------------------------------- IR builders

AssignExpr* CDFG::createAssignExpr(Expr* aLhs, Expr* aRhs) {
    return fFacade->assignE(aLhs, aRhs);
}

AssignExpr* CDFG::createAssignExpr(Var* aVar, Expr* aRhs) {
    return fFacade->assignE(fFacade->varE(aVar), aRhs);
}

DerefExpr* CDFG::createDerefExpr(Var* aVar) {
    return fFacade->derefE(aVar);
}

Stmt* CDFG::createExprStmt(AssignExpr* aAssign) {
    return fFacade->nodeFactory().exprStmt(aAssign);
}

Var* CDFG::createVar(const char* aName, Type* aType) {
    return cg_var_create(fFcn->localScope(), aType, aName);
}

VarExpr* CDFG::createVarExpr(Var* aVar) {
    return fFacade->varE(aVar);
}

} // namespace CG
