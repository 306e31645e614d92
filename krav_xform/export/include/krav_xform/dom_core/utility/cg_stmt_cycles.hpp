#pragma once
// The cycles of a graph's statements: strongly connected components, in one linear walk.

#include <cstdint>
#include <vector>

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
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

// Stamps, with a fresh walk stamp of aCfg (returned), the statements from which the end is reached once
// every branch for which aChosen answers an out-port (>= 0; -1 for none) takes only that out-edge.
// aWork is scratch.
template <class Chosen>
unsigned stampStmtsReachingEnd(Cfg* aCfg, Chosen&& aChosen, std::vector<Stmt*>& aWork) {
    const unsigned back = aCfg->newWalkStamp();
    aWork.clear();
    if (Stmt* end = aCfg->end()) {
        Cfg::stamp(end, back);
        aWork.push_back(end);
    }
    while (!aWork.empty()) {
        Stmt* t = aWork.back();
        aWork.pop_back();
        for (int i = 0; i < t->numInEdges(); ++i) {
            Edge* e = t->inEdge(i);
            Stmt* s = e ? e->src() : nullptr;
            if (!s || Cfg::stamped(s, back))
                continue;
            const int only = aChosen(s);
            if (only >= 0 && e->srcOutIndex() != only)
                continue;
            Cfg::stamp(s, back);
            aWork.push_back(s);
        }
    }
    return back;
}

// Whether every statement reached from the start still reaches the end with the branches of aChosen
// folded as above: a fold that breaks this closes a cycle for good, an inner loop's too (the text form
// needs every statement to reach the end). aVisit(statement, its chosen out-port or -1) sees each
// reached statement; when the answer is true they all carry the stamp that goes to aSeen (if given).
// True for a graph without a start or an end.
template <class Chosen, class Visit>
bool everyReachedStmtReachesEnd(Cfg* aCfg, Chosen&& aChosen, Visit&& aVisit, std::vector<Stmt*>& aWork,
                                unsigned* aSeen = nullptr) {
    Stmt* start = aCfg->start();
    if (!start || !aCfg->end())
        return true;
    const unsigned back = stampStmtsReachingEnd(aCfg, aChosen, aWork);
    // A reached statement takes the forward stamp once its backward one has been read.
    if (!Cfg::stamped(start, back))
        return false;
    const unsigned seen = aCfg->newWalkStamp();
    Cfg::stamp(start, seen);
    aWork.assign(1, start);
    while (!aWork.empty()) {
        Stmt* s = aWork.back();
        aWork.pop_back();
        const int only = aChosen(s);
        aVisit(s, only);
        for (int i = 0; i < s->numOutEdges(); ++i) {
            Edge* e = s->outEdge(i);
            Stmt* next = e && (only < 0 || i == only) ? e->dst() : nullptr;
            if (next && !Cfg::stamped(next, seen)) {
                if (!Cfg::stamped(next, back))
                    return false;
                Cfg::stamp(next, seen);
                aWork.push_back(next);
            }
        }
    }
    if (aSeen)
        *aSeen = seen;
    return true;
}

} // namespace CG
