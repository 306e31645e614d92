#pragma once
// The cycles of a graph's statements: strongly connected components, in one linear walk.

#include <cstdint>

#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Cfg;
class Stmt;

class StmtCycles {
  public:
    // Components of the statements of aCfg not marked for deletion; working storage from aPool.
    StmtCycles(Cfg* aCfg, MemPool* aPool);
    // Components of statements a caller has numbered 0 .. aNum-1: the successors of statement v are
    // aSucc[aSuccStart[v] .. aSuccStart[v + 1]) in out-port order, -1 for an edge to none of them.
    // Asked by number (isCycleExitAt).
    StmtCycles(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc);

    // Component of a statement (-1 for a statement made after the walk or marked for deletion).
    int component(const Stmt* aStmt) const;
    // Whether a statement lies on a cycle: its component holds another statement, or it is its own
    // successor.
    bool onCycle(const Stmt* aStmt) const;
    // Whether a statement on a cycle has a successor outside its component: it decides whether the
    // cycle goes round again.
    bool isCycleExit(const Stmt* aStmt) const;
    // The same for statement aIndex of the numbered form.
    bool isCycleExitAt(int aIndex) const;
    // Numbered form: whether statement aIndex lies on a cycle (its component holds another statement,
    // or it is its own successor).
    bool onCycleAt(int aIndex) const;

  private:
    void findComponents(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc);

    GrowableArray<int> fComponent;       // by serial: component + 1, 0 for none (numbered form: by number)
    GrowableArray<int> fSize;            // statements per component
    static constexpr std::uint8_t kExitBit = 1, kOnCycleBit = 2;
    GrowableArray<std::uint8_t> fExitAt; // numbered form: per statement, kExitBit and kOnCycleBit
};

} // namespace CG
