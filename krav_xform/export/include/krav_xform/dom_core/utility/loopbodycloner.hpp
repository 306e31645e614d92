#pragma once
// Repeated copies of a loop body in its own graph. Each clone() copies every body node (statements with
// their expression trees) and wires the copy: edges between body statements are reproduced, an edge
// that leaves the body goes to the next free in-port of the merge statement the caller gave for it, and
// the exit port stays open. The caller links the copies through getClonedEntryPort() and the exit port.

#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class LoopBodyCloner : private NodeClone {
  public:
    // The graph is the entry statement's. The statements of aBody (may be null) join the body in the
    // set's order.
    LoopBodyCloner(InPort aEntry, OutPort aExit, IdMap<Edge*, MergeStmt*>* aMergeMap, IdSet<Stmt*>* aBody);
    ~LoopBodyCloner() override;
    LoopBodyCloner(const LoopBodyCloner&) = delete;
    LoopBodyCloner& operator=(const LoopBodyCloner&) = delete;

    // Adds a statement with its expression tree; later copies hold it too.
    void addStatement(Stmt* aStmt);
    // One more copy of the body.
    void clone();
    // The in-port of the latest copy of the entry statement.
    InPort getClonedEntryPort();
    // The copy of a body node in the latest clone(), or null.
    Node* getCloneOf(Node* aNode);
    Stmt* getCloneOf(Stmt* aStmt);
    IdMap<Node*, Node*>* getMap() const { return fNodeMap; }
    const IdSet<Node*>* getOriginalBody() const { return &fOriginalBody; }
    int cloneCount() const { return fCloneCount; }

    CG_Obj* get_cloned_object(CG_Obj* aOriginal) override;

  private:
    void addNode(Node* aNode);
    Node* cloneNode(Node* aNode);
    void connectStmtInEdges(Stmt* aStmt);

    Cfg* fCfg;
    MemPool* fPool;
    IdSet<Node*> fOriginalBody;
    IdMap<Edge*, MergeStmt*>* fMergeMap;
    int fCloneCount = 0;
    IdMap<Node*, Node*>* fNodeMap = nullptr;
    InPort fEntry;
    OutPort fExit;
};

} // namespace CG
