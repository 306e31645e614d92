#pragma once
// Whether two memory references of analysed loops can touch the same element, and if so in which
// order of the iterations of the loops they share. A query compares the references subscript position
// by subscript position; it answers null when some position proves them independent, else a list of
// one or two dependence records (forward first). Loop fusion asks it about every pair of references of
// two candidate loops, with the level of those loops as the fusion target.

#include <string>

#include "krav_xform/analysis/dependenceinfo.hpp"
#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

class LoopAnalyzer;
class DependenceAnalyzerImpl;

class DependenceAnalyzer {
  public:
    // aLoopAnalyzer has found its loops and read the references asked about; it must outlive this.
    explicit DependenceAnalyzer(LoopAnalyzer& aLoopAnalyzer);
    ~DependenceAnalyzer();
    DependenceAnalyzer(const DependenceAnalyzer&) = delete;
    DependenceAnalyzer& operator=(const DependenceAnalyzer&) = delete;

    // Loops at this level of both references count as one loop (they are to be fused); 0 switches it off.
    void setTargetLevelToFuse(unsigned aLevel);
    // Null when the references are proved independent. Otherwise a new list from the loop analyzer's pool
    // that the caller destroys (poolDelete); its records stay in that pool.
    LinkedList<DependenceInfo*, DummyComparatorDIList>* getDependenceList(AccessDesc& aAccess1, AccessDesc& aAccess2);

    std::string toStringDependenceList(LinkedList<DependenceInfo*, DummyComparatorDIList>& aList);
    void dumpDependenceList(LinkedList<DependenceInfo*, DummyComparatorDIList>& aList);

    DependenceAnalyzerImpl* impl() const { return fImpl.get(); }

  private:
    PoolOwnedPtr<DependenceAnalyzerImpl> fImpl;
};

} // namespace CG::analysis
