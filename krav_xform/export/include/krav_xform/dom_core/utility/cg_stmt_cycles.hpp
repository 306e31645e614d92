#pragma once
// The cycles of a graph's statements: strongly connected components, in one linear walk.

#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Cfg;
class Stmt;

class StmtCycles {
  public:
    // Components of the statements of aCfg not marked for deletion; working storage from aPool.
    StmtCycles(Cfg* aCfg, MemPool* aPool);

    // Component of a statement (-1 for a statement made after the walk or marked for deletion).
    int component(const Stmt* aStmt) const;
    // Whether a statement lies on a cycle: its component holds another statement, or it is its own
    // successor.
    bool onCycle(const Stmt* aStmt) const;
    // Whether a statement on a cycle has a successor outside its component: it decides whether the
    // cycle goes round again.
    bool isCycleExit(const Stmt* aStmt) const;

  private:
    GrowableArray<int> fComponent; // by serial: component + 1, 0 for none
    GrowableArray<int> fSize;      // statements per component
};

} // namespace CG
