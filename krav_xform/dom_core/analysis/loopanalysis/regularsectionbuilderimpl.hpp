#pragma once
// The section builder's state and its component and item steps, shared by the files that build,
// combine and expand sections.

#include <cstdint>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/cfg/mathmodes.hpp"

namespace CG::analysis {

class RegularSectionBuilderImpl {
  public:
    RegularSectionBuilderImpl(Fcn* aFcn, MemPool* aPool, LoopAnalyzer* aAnalyzer);
    ~RegularSectionBuilderImpl();
    RegularSectionBuilderImpl(const RegularSectionBuilderImpl&) = delete;
    RegularSectionBuilderImpl& operator=(const RegularSectionBuilderImpl&) = delete;

    // A new section holding aDesc (taken); counts as created.
    RegularSection* makeSection(AccessDesc* aDesc);
    // A section of a copy of aSection's descriptor in the builder's pool.
    RegularSection* copySection(const RegularSection& aSection);
    // A copy made with the section's copy constructor: the descriptor stays in aSection's pool.
    RegularSection* copyConstructSection(const RegularSection& aSection);
    static AccessDesc* newDesc(MemPool* aPool, const RegularSection& aLike);

    void buildSectionsForStmt(Stmt* aStmt, RegularSectionSet& aWrites, RegularSectionSet& aReads);

    bool componentCovers(const AccessComponent* aComp);
    bool componentCoversMatSub(const MatSubComponent* aComp);
    bool componentCoversStruct(const StructMemberComponent* aComp);
    bool itemCoversExtent(const IndexingItem* aItem, const IndexInfo& aSize);
    bool componentEmpty(const AccessComponent* aComp);
    static bool componentVariant(const AccessComponent* aComp);
    bool equal(const RegularSection& aA, const RegularSection& aB);

    bool contains(const RegularSection& aA, const RegularSection& aB);
    RegularSection* intersect(const RegularSection& aA, const RegularSection& aB);
    RegularSection* strongUnion(const RegularSection& aA, const RegularSection& aB,
                                RegularSectionAnalysis::StrongUnionFlavor& aFlavor);
    RegularSection* weakUnion(const RegularSection& aA, const RegularSection& aB);
    RegularSection* expand(const RegularSection& aSection, ForLoopDesc* aLoop);
    RegularSection* expandAll(const RegularSection& aSection, LoopDesc* aLoop);

    MemPool* fPool;
    UseDefParams fUseDefParams{UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode, 1024, false};
    Ref<UseDef> fUseDef;
    PoolOwnedPtr<LoopAnalyzer> fLoopAnalyzer;
    PoolOwnedPtr<ToolKit> fToolKit;
    std::uint64_t fNumSectionsCreated = 0;
    std::uint64_t fNumStrongUnionOps = 0;
    std::uint64_t fNumWeakUnionOps = 0;
    std::uint64_t fNumIntersectOps = 0;
    std::uint64_t fNumExpandOps = 0;
    std::uint64_t fNumContainOps = 0;

  private:
    AccessComponent* intersectComponents(const AccessComponent* aComp1, const AccessComponent* aComp2);
    bool canStrongUnion(const AccessComponent* aComp1, const AccessComponent* aComp2);
    AccessComponent* strongUnionComponents(const AccessComponent* aComp1, const AccessComponent* aComp2,
                                           RegularSectionAnalysis::StrongUnionFlavor& aFlavor);
    IndexingItem* strongUnionItems(const IndexingItem* aI1, const IndexingItem* aI2, const MathModes& aModes,
                                   RegularSectionAnalysis::StrongUnionFlavor& aFlavor);
    AccessComponent* weakUnionComponents(const AccessComponent* aComp1, const AccessComponent* aComp2);
    IndexingItem* weakUnionItems(const IndexingItem* aI1, const IndexingItem* aI2);
    AccessComponent* expandComponent(const AccessComponent* aComp, ForLoopDesc* aLoop, IdMap<int, int>& aCounts);
    IndexingItem* expandIndexingItem(const IndexingItem* aItem, ForLoopDesc* aLoop, IdMap<int, int>& aCounts,
                                     const MathModes& aModes);
};

// The math modes of a subscript component's expression (the defaults without one).
MathModes componentModes(const MatSubComponent* aComp);

} // namespace CG::analysis
