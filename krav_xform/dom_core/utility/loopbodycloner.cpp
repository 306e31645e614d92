/*
 * Copies a group of statements, operands included, within one Cfg and wires the copies together.
 * The constructor and addStatement gather nodes in fOriginalBody; clone() then fills fNodeMap with
 * a copy of each and connects them, and the lookups read that map. Edges that leave the group go
 * to merge statements found in fMergeMap. Each run of clone() starts a new map and advances
 * fCloneCount.
 */
#include "krav_xform/dom_core/utility/loopbodycloner.hpp"

#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/utility/loopbodycloner";
} // namespace

// An entry port without a statement leaves fCfg and fPool null, so clone(), which creates its map
// and nodes through them, needs a real entry statement.
LoopBodyCloner::LoopBodyCloner(InPort aEntry, OutPort aExit, IdMap<Edge*, MergeStmt*>* aMergeMap,
                               IdSet<Stmt*>* aBody)
    : fCfg(aEntry.stmt() ? aEntry.stmt()->cfg() : nullptr), fPool(fCfg ? fCfg->pool() : nullptr),
      fOriginalBody(fPool), fMergeMap(aMergeMap), fEntry(aEntry), fExit(aExit) {
    if (!aBody)
        return;
    // The map iterator throws when the set changes under the walk.
    for (MapIterator<Stmt*, Stmt*> it(aBody); it.hasCurrent(); it.advance())
        addNode(it.currentKey());
}

LoopBodyCloner::~LoopBodyCloner() {
    if (fNodeMap)
        poolDelete(fNodeMap);
}

CG_Obj* LoopBodyCloner::get_cloned_object(CG_Obj* aOriginal) {
    if (!fNodeMap || !aOriginal || aOriginal->id() != CG_NODE)
        return nullptr;
    return fNodeMap->get(static_cast<Node*>(aOriginal));
}

void LoopBodyCloner::addStatement(Stmt* aStmt) {
    addNode(aStmt);
}

// Adds the node and its whole operand tree. A node already in the set raises the assertion and its
// operands are not walked again.
void LoopBodyCloner::addNode(Node* aNode) {
    // Operand trees can be deep: an explicit stack, each node's operands in index order.
    std::vector<Node*> pending{aNode};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (fOriginalBody.containsKey(node)) {
            client_assertion_failed(kPath, __LINE__, "!fOriginalBody.containsKey(node)");
            continue;
        }
        fOriginalBody.put(node);
        // Pushed last operand first, so that operand 0 is popped first.
        for (int i = node->numInData() - 1; i >= 0; --i)
            if (Node* operand = node->inData(i))
                pending.push_back(operand);
    }
}

Node* LoopBodyCloner::cloneNode(Node* aNode) {
    if (fNodeMap->containsKey(aNode)) {
        client_assertion_failed(kPath, __LINE__, "!fNodeMap->containsKey(node)");
        return nullptr;
    }
    return create_node_like(fCfg, aNode);
}

void LoopBodyCloner::clone() {
    // After this, copies from an earlier run can no longer be looked up here.
    if (fNodeMap)
        poolDelete(fNodeMap);
    fNodeMap = new (fPool) IdMap<Node*, Node*>(fPool);
    for (MapIterator<Node*, Node*> it(&fOriginalBody); it.hasCurrent(); it.advance())
        if (Node* copy = cloneNode(it.currentKey()))
            fNodeMap->put(it.currentKey(), copy);
    // Every node has its copy before any is wired, so operands find theirs whatever the order.
    for (MapIterator<Node*, Node*> it(fNodeMap); it.hasCurrent(); it.advance()) {
        Node* original = it.currentKey();
        if (Stmt* s = Stmt::cast(original))
            connectStmtInEdges(s);
        node_copy_properties(it.currentValue(), original);
    }
    ++fCloneCount;
}

void LoopBodyCloner::connectStmtInEdges(Stmt* aStmt) {
    Stmt* copy = Stmt::cast(fNodeMap->get(aStmt));
    if (!copy)
        return;
    for (int i = 0; i < aStmt->numOutEdges(); ++i) {
        Edge* e = aStmt->outEdge(i);
        // The exit edge gets no counterpart: the copy's out-port at that index is left unconnected
        // here.
        if (!e || e->outPort().equals(fExit))
            continue;
        // Both ends are in the group, so the new edge keeps the original's out and in index.
        if (Stmt* dst = Stmt::cast(fNodeMap->get(e->dst()))) {
            cg_edge_create(fCfg, copy, i, dst, e->dstInIndex());
            continue;
        }
        MergeStmt* ms = fMergeMap ? fMergeMap->get(e) : nullptr;
        if (!ms) {
            client_assertion_failed(kPath, __LINE__, "ms != 0");
            continue;
        }
        // Each run takes the next in-port of the merge, because fCloneCount goes up only after the
        // wiring.
        InPort(ms, fCloneCount).connect(OutPort(copy, i));
    }
}

// Needs a finished clone(): without a map the assertions fire and the port comes back empty.
InPort LoopBodyCloner::getClonedEntryPort() {
    Stmt* s = fEntry.stmt() ? getCloneOf(fEntry.stmt()) : nullptr;
    if (!s) {
        client_assertion_failed(kPath, __LINE__, "s != 0");
        return InPort();
    }
    return InPort(s, fEntry.index());
}

Node* LoopBodyCloner::getCloneOf(Node* aNode) {
    return fNodeMap && aNode ? fNodeMap->get(aNode) : nullptr;
}

Stmt* LoopBodyCloner::getCloneOf(Stmt* aStmt) {
    Node* n = getCloneOf(static_cast<Node*>(aStmt));
    if (!Stmt::isa(n)) {
        client_assertion_failed(kPath, __LINE__, "Stmt::isa(n)");
        return nullptr;
    }
    return Stmt::cast(n);
}

} // namespace CG
