#pragma once
// The working parts of the dependence analyzer: the record of one query and the subscript tests that
// write its direction entries or prove independence.

#include <string>

#include "krav_xform/analysis/dependenceanalyzer.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/subscriptrefmap.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG::analysis {

// By the number of distinct loop levels whose index variables occur in a position.
enum SubscriptCategory : int { SUBS_UNK = 0, SUBS_ZIV = 1, SUBS_SIV = 2, SUBS_MIV = 3 };
const char* subscriptCategoryText(SubscriptCategory aCategory);

// Whose enclosing loops a level is looked up in; BothAccesses reads the first's and needs a common level.
enum WhichAccess : int { FirstAccess = 0, SecondAccess = 1, BothAccesses = 2 };

class DependenceAnalyzerImpl {
  public:
    explicit DependenceAnalyzerImpl(LoopAnalyzer* aLoopAnalyzer) : fLoopAnalyzer(aLoopAnalyzer) {}
    LoopAnalyzer* loopAnalyzer() const { return fLoopAnalyzer; }
    unsigned loopFusionLevel() const { return fLoopFusionLevel; }
    void setLoopFusionLevel(unsigned aLevel) { fLoopFusionLevel = aLevel; }
    ToolKit& toolKit() const { return fLoopAnalyzer->toolKit(); }

    LinkedList<DependenceInfo*, DummyComparatorDIList>* getDependenceList(AccessDesc& aAccess1, AccessDesc& aAccess2);

  private:
    LoopAnalyzer* fLoopAnalyzer;
    unsigned fLoopFusionLevel = 0;
};

using CategoryArray = GrowableArray<SubscriptCategory>;

class PairInfo {
  public:
    PairInfo(DependenceAnalyzerImpl& aAnalyzer, AccessDesc* aAccess1, AccessDesc* aAccess2);
    ~PairInfo() = default;
    PairInfo(const PairInfo&) = delete;
    PairInfo& operator=(const PairInfo&) = delete;

    unsigned depth() const { return fDepth; }
    unsigned numPositions() const { return fNumPositions; }
    unsigned loopFusionLevel() const { return fLoopFusionLevel; }
    bool matTypesInconsistent() const { return fMatTypesInconsistent; }
    MemPool* pool() const { return fPool; }
    const MathModes& mathModes() const { return fMathModes; }
    LoopAnalyzer* loopAnalyzer() const { return fLoopAnalyzer; }
    AccessDesc* access1() const { return fAccess1; }
    AccessDesc* access2() const { return fAccess2; }
    IndexingItem* item1(int aPos) const { return fItems1->get(aPos); }
    IndexingItem* item2(int aPos) const { return fItems2->get(aPos); }
    SubscriptCategory category(int aPos) const;
    SubscriptRefMap& subsRefMap() { return fSubsRefMap; }
    CoupledSubsMap& coupledSubsMap() { return fCoupledSubsMap; }
    DependenceInfo& forwardInfo() const { return *fForwardInfo; }
    DependenceInfo& backwardInfo() const { return *fBackwardInfo; }

    // Writes (aForward, aBackward) at a common level.
    void setDirections(unsigned aLevel, DependenceDirection aForward, DependenceDirection aBackward);
    // "*" in both records; a level deeper than the common loops is skipped.
    void markLevel(unsigned aLevel);
    void markAllLevels();
    ForLoopDesc* getForLoopAtLevel(unsigned aLevel, WhichAccess aWhich);
    // Whether the reference's statement lies in a loop at all (FirstAccess or SecondAccess).
    bool inLoop(WhichAccess aWhich) { return innermostLoop(aWhich == SecondAccess ? fAccess2 : fAccess1) != nullptr; }
    // The step of the common loop at aLevel; null when that loop is not a counted one.
    IndexInfo* stepAtLevel(unsigned aLevel);
    unsigned firstLevelOfPosition(int aPos);

    // The records worth handing out, as copies in a new list; never empty.
    LinkedList<DependenceInfo*, DummyComparatorDIList>* buildList();

    std::string toString();
    void dump();
    char* toCString();

  private:
    void init();
    void computeDepth();
    void copyItem(IndexingItemArray& aDstArray, int aSlot, IndexingItem* aItem);
    LoopDesc* innermostLoop(AccessDesc* aAccess);

    LoopAnalyzer* fLoopAnalyzer;
    AccessDesc* fAccess1;
    AccessDesc* fAccess2;
    PoolOwnedPtr<CategoryArray> fCategories;
    PoolOwnedPtr<IndexingItemArray> fItems1;
    PoolOwnedPtr<IndexingItemArray> fItems2;
    PoolOwnedPtr<DependenceInfo> fForwardInfo;
    PoolOwnedPtr<DependenceInfo> fBackwardInfo;
    SubscriptRefMap fSubsRefMap;
    CoupledSubsMap fCoupledSubsMap;
    MemPool* fPool;
    MathModes fMathModes;
    unsigned fNumPositions = 0;
    unsigned fDepth = 0;
    unsigned fLoopFusionLevel;
    bool fMatTypesInconsistent = false;
};

// Category of the subscripts of one position of the two references (either may be null).
SubscriptCategory classifySubscriptPair(const IndexingItem* aItem1, const IndexingItem* aItem2);
SubscriptCategory classifySubscript(const IndexingItem* aItem);

// The subscript tests: true proves the references independent; false leaves the direction entries of
// the levels involved written.
bool zivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, int aPos);
bool sivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, int aPos);
bool mivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, int aPos);
bool strongSivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                   const IndexInfo* aII2);
bool weakZeroSivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                     const IndexInfo* aII2);
bool weakCrossingSivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                         const IndexInfo* aII2);
bool nonCommonLevelSivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                           const IndexInfo* aII2);

// False only when aA is provably not a multiple of aB.
bool isDivisible(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes);
// Upper minus lower bound of the common loop at aLevel, in the direction of its step.
IndexInfo loopSpan(PairInfo& aPair, unsigned aLevel);
// False only when aX is provably outside the index range of the common loop at aLevel; sets the flags
// (never clears them) when aX provably equals a bound.
bool isInLoopRange(PairInfo& aPair, const IndexInfo& aX, unsigned aLevel, bool& aAtLB, bool& aAtUB);
// Directions at aLevel from the distance of a strong pair (the second's index value minus the first's).
void setDirectionsFromDistance(PairInfo& aPair, unsigned aLevel, const IndexInfo& aDistance);

} // namespace CG::analysis
