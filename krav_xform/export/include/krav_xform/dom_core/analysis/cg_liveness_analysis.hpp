#pragma once
// Backward live-variable analysis of one function over its statement graph. The solution keeps live
// sets only at basic-block ends and on the exit edge of each for loop; the iterator recomputes the
// per-statement sets while it walks the function backwards, from the end statement to the start.

#include <string>

#include "voxr/base/bitvector.hpp"
#include "voxr/util_prim/map/map.hpp"

struct MemPool;

namespace CG {
class Fcn;
class Stmt;
class Var;
class AbstractForEntryStmt;
class StringBuffer;
} // namespace CG

namespace CG::analysis {

class AnalyzableVarsIndex;
class LivenessInfo;

class LivenessIterator {
  public:
    // aInputsLiveAtEnd: the inputs (and read-only locals) are live at the end, as when the caller
    // reads them after the call.
    LivenessIterator(Fcn* aFcn, AnalyzableVarsIndex* aIndex, bool aInputsLiveAtEnd);
    ~LivenessIterator();
    LivenessIterator(const LivenessIterator&) = delete;
    LivenessIterator& operator=(const LivenessIterator&) = delete;

    void reset();
    // aStmt must be a basic-block end of the function.
    void resetTo(Stmt* aStmt);
    void advance();
    bool hasCurrent() const { return fPosition >= 0; }
    Stmt* currentStmt() const;
    BitVector* liveIn() const { return fLiveIn; }
    BitVector* liveOut() const { return fLiveOut; }
    bool isLive(Var* aVar, BitVector* aSet) const;
    // The set live after the loop, or null when the solver never reached the loop's exit edge.
    BitVector* loopExitLiveSet(AbstractForEntryStmt* aEntry) const;
    BitVector* createBitVector() const;
    AnalyzableVarsIndex* index() const;
    Fcn* fcn() const { return fFcn; }

    // Dumps.
    void appendBitVector(BitVector* aBV, StringBuffer& aOut) const;
    void printBitVector(BitVector* aBV) const;
    void dumpToString(std::string& aOut);
    void dumpToFile(const char* aPath);

  private:
    MemPool* fPool;
    Fcn* fFcn;
    LivenessInfo* fInfo;
    void* fOrder; // the solution's statement order, start first
    int fPosition = -1;
    BitVector* fLiveIn = nullptr;
    BitVector* fLiveOut = nullptr;
};

} // namespace CG::analysis
