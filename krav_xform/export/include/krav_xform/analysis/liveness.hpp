#pragma once
// The liveness of a function over a variable set of the caller's choosing, walked from the end
// statement back to the start; at each statement, the variables live before it.

#include <cstddef>

#include "voxr/util_prim/map/set.hpp"

struct MemPool;

namespace CG {

class Fcn;
class Stmt;
class Var;
class BitVector;
class LivenessIterator;
struct LivenessIteratorImpl;

class LivenessVarIterator {
  public:
    bool hasCurrent() const;
    Var* current() const;
    void advance();

  private:
    friend class LivenessIterator;
    LivenessVarIterator(LivenessIterator* aOwner, BitVector* aSet);
    void findNextIndex();

    LivenessIterator* fOwner;
    BitVector* fSet;
    int fIndex = -1;
};

class LivenessIterator {
  public:
    // aVars null: every local variable. Calls count as reading every argument.
    LivenessIterator(MemPool* aPool, Fcn* aFcn, IdSet<Var*>* aVars);
    ~LivenessIterator();
    // The owned state is not shared between copies.
    LivenessIterator(const LivenessIterator&) = delete;
    LivenessIterator& operator=(const LivenessIterator&) = delete;

    bool hasCurrent() const;
    Stmt* currentStmt() const;
    void advance();
    LivenessVarIterator current();

  private:
    friend class LivenessVarIterator;
    Var* getVar(size_t aIndex) const;

    MemPool* fPool;
    LivenessIteratorImpl* fImpl;
};

} // namespace CG
