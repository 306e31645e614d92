#pragma once
// CG::StmtIterator: the statements of a graph, or of the part of it between two statements, in the
// graph's topological order (see Cfg::topological); statements marked for deletion are left out.
// The order is computed at construction (linear) into the iterator's pool.

#include "voxr/cfg/cfg.hpp"

namespace CG {

class StmtIterator {
  public:
    explicit StmtIterator(Cfg* aCfg);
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
