#pragma once
// CG::StmtIterator: the statements of a graph, or of the part of it between two statements, in the
// graph's topological order (see Cfg::topological); statements marked for deletion are left out.
// The order is computed at construction (linear) into the iterator's pool.

#include "voxr/cfg/cfg.hpp"

namespace CG {

class Region;

class StmtIterator {
  public:
    explicit StmtIterator(Cfg* aCfg);
    // The statements of a function's body (none without a body).
    explicit StmtIterator(Fcn* aFcn);
    // The statements of a region of a structure tree (every region below it included).
    explicit StmtIterator(Region* aRegion);
    // From aEntry up to aExit, which is included; aExitIndex names the out-port the walk would leave
    // aExit by and does not change which statements come.
    StmtIterator(Stmt* aEntry, Stmt* aExit, int aExitIndex) : StmtIterator(aEntry, aExit) {
        (void)aExitIndex;
    }
    // From aEntry up to and including aExit (not beyond it).
    StmtIterator(Stmt* aEntry, Stmt* aExit);
    // The statements between two edges: from aFrom's destination up to aTo's source.
    StmtIterator(Edge* aFrom, Edge* aTo);
    ~StmtIterator();
    StmtIterator(const StmtIterator&) = delete;
    StmtIterator& operator=(const StmtIterator&) = delete;

    bool hasCurrent() const { return fOrder && fIndex < fOrder->size(); }
    Stmt* current() const { return hasCurrent() ? fOrder->get(fIndex) : nullptr; }
    void advance() { ++fIndex; }
    int size() const { return fOrder ? fOrder->size() : 0; }

  private:
    Array<Stmt*>* fOrder = nullptr;
    int fIndex = 0;
};

} // namespace CG
