// The dependence search over data and control (see cfgdependencyfinder.hpp).
#include "krav_xform/dom_core/analysis/cfgdependencyfinder.hpp"

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG {

// Collects the nodes that the queued ones depend on, searching backwards. run() takes nodes in
// first-in, first-out order and gives each to visitData, which follows operands to the definitions
// of the variables they name, and to visitControl, which follows in-edges back to the deciding
// statements. Both put what they meet on the same queue, so the search lasts until it is empty.
// fFound and fWalked only grow here, which is what ends it on loops.
CfgDependencyFinder::CfgDependencyFinder(MemPool* aPool, Fcn* aFcn, UseDef* aUseDef)
    : fPool(aPool), fFcn(aFcn), fCfg(aFcn ? aFcn->cfg() : nullptr), fUseDef(aUseDef), fQueued(aPool),
      fFound(aPool), fWalked(aPool) {}

CfgDependencyFinder::~CfgDependencyFinder() {
    // A cell is on one list at a time; fHead still has some if the queue was not drained.
    for (Cell* lists[2] = {fHead, fFreeCells}; Cell* list : lists)
        for (Cell* c = list; c;) {
            Cell* next = c->fNext;
            mempool_recycle(c);
            c = next;
        }
}

void CfgDependencyFinder::enqueueIfNew(Node* aNode) {
    // fQueued holds only the nodes now waiting, since dequeue removes them: a node taken out can
    // be queued again.
    if (!aNode || !fQueued.put(aNode))
        return;
    Cell* cell = fFreeCells;
    if (cell)
        fFreeCells = cell->fNext;
    else
        cell = static_cast<Cell*>(mempool_alloc_fast(fPool, sizeof(Cell)));
    cell->fNode = aNode;
    cell->fNext = nullptr;
    if (fTail)
        fTail->fNext = cell;
    else
        fHead = cell;
    fTail = cell;
}

Node* CfgDependencyFinder::dequeue() {
    Cell* cell = fHead;
    if (!cell)
        return nullptr;
    fHead = cell->fNext;
    // With a stale tail, the next cell would be linked behind a freed one and fHead would stay
    // null, losing the node.
    if (!fHead)
        fTail = nullptr;
    Node* node = cell->fNode;
    // Cells go back to the finder's free list: a long search reuses a handful of them.
    cell->fNext = fFreeCells;
    fFreeCells = cell;
    fQueued.remove(node);
    return node;
}

void CfgDependencyFinder::run() {
    while (Node* node = dequeue()) {
        visitData(node);
        visitControl(node);
    }
}

bool CfgDependencyFinder::isControlNode(const Node* aNode) {
    const Stmt* s = Stmt::cast(aNode);
    return s && (AbstractForEntryStmt::isa(s) || AbstractForExitStmt::isa(s) || s->numOutEdges() > 1);
}

bool CfgDependencyFinder::isDefiningNode(const Node* aNode) {
    switch (aNode->op()) {
    case CORE_CALL:
    case CORE_MULTI_OUTPUT_CALL:
    case CORE_ASSIGN:
    case CORE_VIRTUAL_ASSIGN:
        return true;
    default:
        // A node without a consumer ends the climb in addDefinitions.
        return aNode->outData() == nullptr;
    }
}

void CfgDependencyFinder::visitData(Node* aNode) {
    if (!aNode || !fFound.put(aNode))
        return;
    if (VarExpr::isa(aNode) || EndStmt::isa(aNode)) {
        addDefinitions(aNode);
        return;
    }
    if (ParallelVarClassifierStmt::isa(aNode))
        return;
    // Operands in operand order, each through the virtual visit; the outermost call does the walking.
    for (int k = aNode->numInData(); k-- > 0;)
        if (Node* op = aNode->inData(k))
            fOperands.push_back(op);
    // A nested call only leaves its operands on the stack, so deep trees do not deepen the
    // recursion.
    if (fDrainingOperands)
        return;
    fDrainingOperands = true;
    while (!fOperands.empty()) {
        Node* op = fOperands.back();
        fOperands.pop_back();
        visitData(op);
    }
    fDrainingOperands = false;
}

void CfgDependencyFinder::addDefinitions(Node* aNode) {
    if (!fUseDef)
        return;
    for (UseDef::NodeIterator it = fUseDef->defs(aNode); it.hasCurrent(); it.advance()) {
        Node* def = it.current();
        // From the target x of `x = y + 1` this climbs to the assignment, whose own visit then
        // reaches y.
        while (def && !isDefiningNode(def))
            def = def->outData();
        if (def && !fFound.contains(def))
            enqueueIfNew(def);
    }
}

void CfgDependencyFinder::visitControl(Node* aNode) {
    Stmt* stmt = aNode ? aNode->rootStmt() : nullptr;
    if (!stmt)
        return;
    for (int i = 0; i < stmt->numInEdges(); ++i)
        if (Edge* e = stmt->inEdge(i))
            walkBack(e);
}

void CfgDependencyFinder::walkBack(Edge* aEdge) {
    if (!aEdge)
        return;
    fEdges.push_back(aEdge);
    if (fDrainingEdges)
        return;
    fDrainingEdges = true;
    // Depth first over the joins met, each join's in-edges in order.
    while (!fEdges.empty()) {
        Edge* edge = fEdges.back();
        fEdges.pop_back();
        while (edge && fCfg && edge != fCfg->startEdge()) {
            Stmt* src = edge->src();
            // A statement already walked ends this path, so a loop's back edge is not followed
            // forever.
            if (!src || !fWalked.put(src))
                break;
            if (src->numInEdges() > 1 || src->numOutEdges() > 1) {
                handleBranchOrJoin(src);
                break;
            }
            edge = src->inEdge(0);
        }
    }
    fDrainingEdges = false;
}

void CfgDependencyFinder::handleBranchOrJoin(Stmt* aStmt) {
    if (isControlNode(aStmt)) {
        // The walk stops here: what this statement depends on is found once run() dequeues it.
        // fFound is not asked, because a node already found as data still needs visitControl.
        enqueueIfNew(aStmt);
        return;
    }
    // A join: its in-edges are walked next, in order (pushed last first).
    for (int i = aStmt->numInEdges(); i-- > 0;)
        if (Edge* e = aStmt->inEdge(i))
            fEdges.push_back(e);
}

} // namespace CG
