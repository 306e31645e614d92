#pragma once
// Splits accesses into partitions such that two accesses in different partitions differ in a
// constant subscript at some position counted alike for both. A client testing every pair of
// accesses for a conflict then tests only the pairs inside each partition.
//
// Use: construct, addAccesses once or more, partition() once, then while hasCurrentPartition() read
// currentPartition() and call nextPartition(). The accesses are not owned and must outlive it.

#include <set>
#include <string>
#include <vector>

#include "krav_xform/analysis/subscriptrefmap.hpp"
#include "voxr/base/ctx.hpp"

namespace CG {
class Fcn;
namespace analysis {

class AccessPartitioner {
  public:
    explicit AccessPartitioner(Fcn* aFcn);
    ~AccessPartitioner();
    AccessPartitioner(const AccessPartitioner&) = delete;
    AccessPartitioner& operator=(const AccessPartitioner&) = delete;

    void addAccesses(const std::set<AccessDesc*>& aAccesses);
    void partition();
    // Two subscripts met at one position index matrices of different types.
    bool hasInconsistentMatTypes() const { return fMatTypesInconsistent; }
    bool hasCurrentPartition() const { return fCounter < fPartitionIds.size(); }
    std::set<AccessDesc*>& currentPartition() { return fCurrentSet; }
    void nextPartition();
    // Every partition from the current one on, each as the sorted long forms of its accesses, the
    // partitions sorted too. The current partition stays where it was.
    std::string toString();
    void dump();

  private:
    void split(unsigned aPartition, std::vector<unsigned>& aWork);
    bool constantAt(unsigned aAccess, IndExprConstVal& aValue) const;
    void loadCurrent();

    ManagedCGPool fPool;
    std::vector<AccessDesc*> fAccesses;
    std::vector<unsigned> fPartitionOf;
    std::vector<SubscriptPositionIterator*> fPositionIters;
    std::vector<unsigned> fPartitionIds;
    std::set<AccessDesc*> fCurrentSet;
    unsigned fCounter = 0;
    bool fMatTypesInconsistent = false;
};

} // namespace analysis
} // namespace CG
