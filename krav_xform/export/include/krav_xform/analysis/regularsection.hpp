#pragma once
// Regular sections: the region of one variable that an access, or a combination of accesses, touches.
// A section is an access descriptor read as a set of elements: per subscript one index, a progression
// lower:stride:upper, or any index (inscrutable); a descriptor without a top component is the whole
// variable. Sections are made and combined only by the RegularSectionBuilder, kept per variable in
// RegularSectionSets, and destroyed by their holder with poolDelete.

#include <cstdint>
#include <string>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
class Fcn;
class Stmt;
class Var;
namespace analysis {

class ForLoopDesc;
class LoopAnalyzer;
class LoopDesc;
class RegularSectionBuilder;
class RegularSectionBuilderImpl;

class RegularSectionImpl {
  public:
    explicit RegularSectionImpl(AccessDesc* aDesc) { fAccessDesc.reset(aDesc); }
    AccessDesc* accessDesc() const { return fAccessDesc.get(); }

  private:
    PoolOwnedPtr<AccessDesc> fAccessDesc;
};

class RegularSection {
  public:
    // A deep copy in other's pool.
    RegularSection(const RegularSection& aOther);
    RegularSection& operator=(const RegularSection&) = delete;
    ~RegularSection() = default; // the implementation object takes the descriptor with it

    // A new section in this one's pool that shares nothing with it.
    RegularSection* clone() const;
    AccessDesc* accessDesc() const { return fImpl->accessDesc(); }
    bool mustAccess() const { return accessDesc()->mustAccess(); }
    MemPool* pool() const { return fPool; }
    // The text of the descriptor.
    void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const;
    std::string toString(bool aCompact = false) const;
    void dump() const;
    // Writes the long form and a newline; a file that cannot be opened is skipped.
    void dumpToFile(const char* aPath) const;

  private:
    friend class RegularSectionBuilderImpl;
    RegularSection(RegularSectionImpl* aImpl, MemPool* aPool);
    PoolOwnedPtr<RegularSectionImpl> fImpl;
    MemPool* fPool;
};

// The sections of one variable in the order they were added; the list owns them.
class RegularSectionList : public LinkedList<RegularSection*, DummyComparator> {
  public:
    explicit RegularSectionList(MemPool* aPool) : LinkedList(aPool) {}
    ~RegularSectionList() override;
};

// Per variable, the sections some code touches. The set owns its lists, an entry's list is never
// empty, and no two sets share a list or a section: sets are not copy-constructed, and operator= or
// deepCopy clone every section.
class RegularSectionSet : public IdMap<Var*, RegularSectionList*> {
  public:
    enum UnionFlav : int { WeakUnionFlav = 0, StrongUnionFlav = 1 };

    // Its lists and temporary maps come from aPool too.
    explicit RegularSectionSet(MemPool* aPool) : IdMap(aPool) {}
    RegularSectionSet(const RegularSectionSet&) = delete;
    ~RegularSectionSet() override;
    RegularSectionSet& operator=(const RegularSectionSet& aSrc);
    // A new set on aPool holding clones of this one's sections (poolDelete it).
    RegularSectionSet* deepCopy(MemPool* aPool) const;

    // The set takes aSection.
    void addSectionForVar(Var* aVar, RegularSection* aSection);
    RegularSectionList* getSectionsForVar(Var* aVar) const { return get(aVar); }
    void clearSectionsForVar(Var* aVar);
    void clear();
    void collectKeys(IdSet<Var*>& aKeys) const;
    void removeEntries(IdSet<Var*>& aKeys);
    // Per variable, only a clone of its first must-access section stays; variables without one go.
    void removeMayAccessEntries();
    bool interesting() const;

    void toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const;
    std::string toString(bool aCompact) const;
    void dump() const;

    // Every section replaced by its expansion over aLoop.
    void expand(ForLoopDesc* aLoop, RegularSectionBuilder& aBuilder);
    // Keeps the variables both sets have, each with one section inside what both held for it.
    void intersectAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder);
    // Every variable of aOther ends with one section: the union of both sets' sections for it.
    void strongUnionAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder);
    void weakUnionAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder);

  private:
    void unionAssignHelper(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder, UnionFlav aFlav);
    static RegularSection* unionList(RegularSectionList* aList, RegularSectionBuilder& aBuilder, UnionFlav aFlav);
    static RegularSection* intersectList(RegularSectionList* aList, RegularSectionBuilder& aBuilder);
    // A set combined with itself would change the map it walks.
    bool refuseSelf(const RegularSectionSet& aOther, const char* aText) const;
};

namespace RegularSectionAnalysis {
enum StrongUnionFlavor : int { StrongUnionApprox = 0, StrongUnionExact = 1 };
} // namespace RegularSectionAnalysis

// Makes, queries and combines sections. Made on a loop analyzer it borrows the analyzer and takes
// everything from the analyzer's pool (sections outlive the builder); made on a function it runs
// use-def and the loop analysis itself and its sections die with it. Results are new sections that the
// caller owns; arguments are never changed.
class RegularSectionBuilder {
  public:
    explicit RegularSectionBuilder(LoopAnalyzer& aAnalyzer);
    explicit RegularSectionBuilder(Fcn* aFcn);
    ~RegularSectionBuilder();
    RegularSectionBuilder(const RegularSectionBuilder&) = delete;
    RegularSectionBuilder& operator=(const RegularSectionBuilder&) = delete;

    LoopAnalyzer& loopAnalyzer();
    MemPool* getPool() const { return fManagedPool.pool(); }
    // The pool the builder's sections come from.
    MemPool* sectionPool() const;
    // The operation counters, one line each.
    std::string stats() const;
    std::uint64_t numSectionsCreated() const;
    std::uint64_t numOperations() const;

    void buildSectionsForStmt(Stmt* aStmt, RegularSectionSet& aWrites, RegularSectionSet& aReads);
    RegularSection* constructSectionFromAccessDesc(AccessDesc* aAccess);

    bool coversVariableExtent(const RegularSection& aSection);
    bool componentCovers(const AccessComponent* aComp);
    bool componentCoversMatSub(const MatSubComponent* aComp);
    bool componentCoversStruct(const StructMemberComponent* aComp);
    bool isEmpty(const RegularSection& aSection);
    static bool isLoopVariant(const RegularSection& aSection);
    bool equal(const RegularSection& aA, const RegularSection& aB);

    bool contains(const RegularSection& aA, const RegularSection& aB);
    RegularSection* intersect(const RegularSection& aA, const RegularSection& aB);
    RegularSection* strongUnion(const RegularSection& aA, const RegularSection& aB);
    RegularSection* strongUnion(const RegularSection& aA, const RegularSection& aB,
                                RegularSectionAnalysis::StrongUnionFlavor& aFlavor);
    RegularSection* weakUnion(const RegularSection& aA, const RegularSection& aB);

    RegularSection* expand(const RegularSection& aSection, ForLoopDesc* aLoop);
    // Over aLoop and the for loops nested in it through for loops, inner loops first; always a new
    // section, also when no for loop was met.
    RegularSection* expandAll(const RegularSection& aSection, LoopDesc* aLoop);

  private:
    ManagedCGPool fManagedPool;
    PoolOwnedPtr<RegularSectionBuilderImpl> fImpl;
};

} // namespace analysis
} // namespace CG
