#pragma once
// One possible dependence between two memory references, over the loops that enclose both: which
// reference is the source, which of them write, and per shared loop level how the source's iteration
// relates to the sink's. The "=" part of a relation always rides on the forward record.

#include <cstdint>
#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/linked_list.hpp"

namespace CG::analysis {

enum DependenceFlavor : std::int32_t { DEP_FORWARD = 0, DEP_BACKWARD = 1 };

enum DependenceType : std::int32_t { DEP_ANTI = 0, DEP_TRUE = 1, DEP_OUTPUT = 2, DEP_INPUT = 3 };

// A set of relations between the source's iteration s and the sink's t, in execution order of the loop.
enum DependenceDirection : std::int32_t {
    DIR_EQ = 1,  // s = t
    DIR_LT = 2,  // s before t
    DIR_LE = 3,
    DIR_GT = 4,  // s after t
    DIR_GE = 5,
    DIR_ALL = 7,
};

// Printed form of a direction; values outside the table read as "any".
const char* directionText(DependenceDirection aDir);

class DependenceInfo {
  public:
    using DirectionVector = Array<DependenceDirection, IdComparator<DependenceDirection>, 1>;

    DependenceInfo(MemPool* aPool, unsigned aDepth, DependenceFlavor aFlavor, DependenceType aType)
        : fDirectionVector(aPool, static_cast<int>(aDepth)), fType(aType), fFlavor(aFlavor) {}
    DependenceInfo(const DependenceInfo& aOther) = default;
    DependenceInfo& operator=(const DependenceInfo&) = delete;
    ~DependenceInfo() = default;

    unsigned depth() const { return static_cast<unsigned>(fDirectionVector.size()); }
    DirectionVector& directionVector() { return fDirectionVector; }
    const DirectionVector& directionVector() const { return fDirectionVector; }
    DependenceFlavor flavor() const { return fFlavor; }
    DependenceType type() const { return fType; }
    bool isBackward() const { return fFlavor == DEP_BACKWARD; }
    // 1-based level of the first entry that is not "="; 0 for a loop-independent dependence.
    unsigned loopCarriedLevel() const;
    // "<flavor> <type>-dep <level> { d1 , d2 };\n"
    std::string toString() const;
    void dump() const;

  private:
    DirectionVector fDirectionVector;
    DependenceType fType;
    DependenceFlavor fFlavor;
};

// Comparator tag of dependence lists, whose records are never compared.
struct DummyComparatorDIList {};

using DependenceList = LinkedList<DependenceInfo*, DummyComparatorDIList>;

// The records' texts in list order, nothing between them.
std::string toStringDependenceList(DependenceList& aList);
void dumpDependenceList(DependenceList& aList);

} // namespace CG::analysis
