#pragma once
// Region cloning: a copy, in the same graph, of a single-entry single-exit stretch of statements with
// the expression trees hanging from them. The copy's entry has open in-edges and its exit an open
// out-edge for the caller to connect.

#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class SESERegion {
  public:
    explicit SESERegion(MemPool* aPool);
    SESERegion(MemPool* aPool, Edge* aInEdge, Edge* aOutEdge);
    ~SESERegion();
    SESERegion(const SESERegion&) = delete;
    SESERegion& operator=(const SESERegion&) = delete;

    void init(Stmt* aEntry, Stmt* aExit, int aExitIndex);
    // Collects the statements from entry to exit and every expression tree below them.
    void compute();
    void addNode(Node* aNode);

    Stmt* entry() const { return fEntry; }
    Stmt* exit() const { return fExit; }
    int exitIndex() const { return fExitIndex; }
    const GrowableArray<Node*>& nodes() const { return fNodes; }
    bool contains(Node* aNode) const { return fNodeSet.contains(aNode); }

  private:
    friend class RegionClone;
    void addExprTree(Node* aNode);

    Stmt* fEntry = nullptr;
    Stmt* fExit = nullptr;
    int fExitIndex = -1;
    MemPool* fPool;
    GrowableArray<Node*> fNodes;
    IdSet<Node*> fNodeSet;
};

class RegionClone : public NodeClone {
  public:
    // 0 drops the original-to-copy map after each copy; any other value keeps it until the next copy.
    enum CloneOptions : int { DropMap = 0, KeepMap = 1 };

    RegionClone(Cfg* aCfg, CloneOptions aOptions);
    ~RegionClone() override;
    RegionClone(const RegionClone&) = delete;
    RegionClone& operator=(const RegionClone&) = delete;

    // Copies aSource into the graph and fills aTarget (empty) with the copies.
    void cloneRegion(const SESERegion& aSource, SESERegion& aTarget);
    CG_Obj* get_cloned_object(CG_Obj* aOriginal) override;

  private:
    Node* cloneNode(Node* aNode);
    void connectStmtInEdges(Stmt* aStmt, const SESERegion& aRegion);

    CloneOptions fOptions;
    IdMap<CG_Obj*, CG_Obj*>* fPropClonedObj = nullptr;
    MemPool* fPool;
    Cfg* fCfg;
    CG_Ctx* fCtx;
};

} // namespace CG
