#pragma once
// What the local range engine knows of one function before it iterates: the constraint assignments
// on edges and their constraints, use-def chains over the function with them in place, the ordered
// list of definitions and region heads to evaluate, and per statement its definitions and the region
// whose reachability decides whether it runs. Building it inserts the constraint assignments;
// destroying it removes them, so the function's text afterwards is what it was before.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/cfgdependencyfinder.hpp"
#include "krav_xform/dom_core/analysis/range/constraint.hpp"
#include "krav_xform/dom_core/analysis/range/serialtable.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/var/varfilter.hpp"

namespace CG {
class Cfg;
class Pst;
class Region;
class Type;
class AbstractCallExpr;
} // namespace CG

namespace CG::analysis::range {

class LocalAnalysisCfgInfo {
  public:
    class RangeAnalysisUseDefParams : public CG::UseDefParams {
      public:
        // A null filter is the default one: the function's own variables.
        // aSets: whole definitions get their earlier definitions as sets (UseDefParams::DefDefSets),
        // where setDefDefSets leaves them on.
        explicit RangeAnalysisUseDefParams(CG::VarFilter* aFilter, bool aSets = true);
        bool accept(CG::Var* aVar, CG::Fcn* aFcn) override;
        // On (the default), sets; off, a list each, as tests compare.
        static void setDefDefSets(bool aOn);
        // On, each build with sets is compared with one of lists, and the values united over the sets
        // with those united over the lists (the random-IR runner's --check-chains): a difference is an
        // assertion.
        static void setCheckDefDefSets(bool aOn);
        static bool checksDefDefSets();
        CG::VarFilter* filter() const { return fFilter; }

      private:
        CG::VarFilter* fFilter;
    };

    // 32 bytes: the flags share the last word with the head's place (a push reads the record).
    struct StmtInfo {
        // The definitions of one statement have consecutive indices: fNumDependents from this one.
        int fFirstDependentIndex = -1;
        int fNumDependents = 0;
        CG::Region* fControlRegion = nullptr;
        // A region head's number among the heads in the tree's order (its region and its place in the
        // evaluation list are kept by that number, apart: a record takes 24 bytes, not 32); -1 for any
        // other statement.
        int fHead = -1;
        bool fConstraintAssignment = false;
        // A region head whose condition calls a function that is not intrinsic.
        bool fConditionCalls = false;
        // A branch or loop head: a change of what it reads queues the head again.
        bool fHeadReads = false;
    };

    // What the walk found of a region head of the evaluation list, for the engine's set-up: its
    // statement, the region it heads, the region deciding whether it runs, its condition (or index
    // vector) and that condition's type, and whether the condition calls a function that is not
    // intrinsic.
    struct HeadInfo {
        CG::Stmt* fStmt;
        CG::Region* fRegion;
        CG::Region* fControl;
        CG::Expr* fCondition;
        CG::Type* fConditionType;
        bool fConditionCalls;
    };

    // aPackChains: the chains are read only, never edited nor updated, so they are kept packed (runs of
    // ranks instead of lists, where the engine can).
    static LocalAnalysisCfgInfo* create(MemPool* aPool, CG::Fcn* aFcn, CG::VarFilter* aFilter = nullptr,
                                        bool aPackChains = false);

    // A chain of the information's use-def read alike whether it is a list or a packed run of ranks.
    class Chain {
      public:
        Chain() = default;
        Chain(const CG::UseDef::NodeIterator& aList) : fList(aList.currentEntry()) {}
        Chain(CG::Node* const* aNodes, CG::UseDef::Run aRun)
            : fNodes(aNodes), fAt(aRun.at), fEnd(aRun.at + aRun.size) {}
        bool hasCurrent() const { return fList || fAt != fEnd; }
        CG::Node* current() const { return fList ? fList->node : fNodes[*fAt]; }
        void advance() { fList ? (void)(fList = fList->next) : (void)++fAt; }
        // What a walk asks for ahead: the entry, then its node and the next entry (a run has neither).
        const void* place() const { return fList ? static_cast<const void*>(fList) : fAt; }
        const void* listNode() const { return fList ? fList->node : nullptr; }
        const void* listNext() const { return fList ? fList->next : nullptr; }

      private:
        const CG::UseDef::NodeList* fList = nullptr;
        CG::Node* const* fNodes = nullptr;
        const std::uint32_t* fAt = nullptr;
        const std::uint32_t* fEnd = nullptr;
    };
    Chain defsOf(CG::Node* aUse) const {
        return fPacked ? Chain(fPackedNodes, fUseDef.packedDefs(aUse)) : Chain(fUseDef.defs(aUse));
    }
    Chain usesOf(CG::Node* aDef) const {
        return fPacked ? Chain(fPackedNodes, fUseDef.packedUses(aDef)) : Chain(fUseDef.uses(aDef));
    }
    Chain defDefsOf(CG::Node* aDef) const {
        return fPacked ? Chain(fPackedNodes, fUseDef.packedDefDefs(aDef)) : Chain(fUseDef.def_defs(aDef));
    }
    // The definitions a read reaches; for the target of a constraint assignment that reads nothing (a
    // virtual assignment, its fact read where it stands) those reaching the assignment, as a read of its
    // variable there would find them.
    Chain readDefsOf(CG::VarExpr* aUse) const {
        const CG::Node* p = aUse->outData();
        if (fVirtualReachAt.empty() || !p || p->op() != CORE_VIRTUAL_ASSIGN)
            return defsOf(aUse);
        const int i = defIndexOrNone(aUse);
        const std::uint32_t c = i >= 0 ? fDefConstraints[static_cast<std::size_t>(i)] : 0;
        if (!c)
            return defsOf(aUse);
        const std::uint32_t at = fVirtualReachAt[c - 1], end = fVirtualReachAt[c];
        if (fVirtualRanked)
            return Chain(fPackedNodes, CG::UseDef::Run{fVirtualRanks.data() + at, end - at});
        return at < end ? Chain(CG::UseDef::NodeIterator(const_cast<CG::UseDef::NodeList*>(&fVirtualReach[at])))
                        : Chain();
    }
    // The records of the statements of such assignments that definition aIndex reaches: its change
    // queues their definitions, as it queued the read's statement. Pairs of (definition, record).
    std::pair<const std::pair<int, int>*, const std::pair<int, int>*> constraintReaders(int aIndex) const {
        auto r = std::equal_range(fReaders.begin(), fReaders.end(), aIndex, ReaderOrder());
        return {fReaders.data() + (r.first - fReaders.begin()), fReaders.data() + (r.second - fReaders.begin())};
    }
    // The complexity (cg_cfg_complexity) the function had with each constraint assignment in its full
    // form, less the one it has: a virtual one as an assignment of a read of its variable, a copied
    // condition under a constraint node beside a read of the variable. What a policy that bounds its
    // work by the function's complexity adds back.
    int fullFormComplexity() const;
    // The same for the start's definitions.
    const int* startReadersBegin() const { return fStartReaders.data(); }
    const int* startReadersEnd() const { return fStartReaders.data() + fStartReaders.size(); }
    ~LocalAnalysisCfgInfo();
    LocalAnalysisCfgInfo(const LocalAnalysisCfgInfo&) = delete;
    LocalAnalysisCfgInfo& operator=(const LocalAnalysisCfgInfo&) = delete;

    CG::Fcn* fcn() const { return fFcn; }
    bool isConstraintAssignment(CG::Stmt* aStmt) const;
    Constraint* getConstraint(CG::VarExpr* aDef) const;
    // The constraints in the order made (their assignments' slots number them so).
    const ConstraintStore& constraints() const { return fConstraintStore; }
    // The list of definitions and region heads the engine evaluates, in its order: its length, and the
    // node at place aNode (a definition, or a head's statement, the latter until releaseSetUpInfo). No
    // table of the nodes is kept: a place's code names either (nodeDefIndex).
    int numNodes() const { return static_cast<int>(fNodeDefIndex.size()); }
    CG::Node* nodeAt(int aNode) const {
        const int code = nodeDefIndex(aNode);
        return code >= 0 ? static_cast<CG::Node*>(getDef(code)) : headInfo(headOfNodeCode(code)).fStmt;
    }
    // The variable expressions of the statements reached from the function's start, but for the
    // constraint assignments'.
    const std::vector<CG::VarExpr*>& varExprs() const { return fVarExprs; }
    // Per entry of varExprs(): whether hasAnalyzedUse holds for it (found while its statement was walked).
    bool varExprHasAnalyzedUse(std::size_t aAt) const { return fVarExprUses[aAt] != 0; }
    // Per entry of varExprs(): its definition index, -1 for one that is no analysed definition.
    int varExprDefIndex(std::size_t aAt) const { return std::max(-1, fVarExprDefs[aAt]); }
    // Per entry of varExprs(): its number (see varExprNumber).
    int varExprNumberAt(std::size_t aAt) const { return numberOfCode(fVarExprDefs[aAt]); }
    // Every variable expression of the walked statements has a number below numVarExprNumbers(): a
    // definition its index, any other one getNumDefs() + its place among those. Tables of what the
    // engine keeps per variable expression are arrays by it, a fraction of a table by serial. -1 for a
    // node without one (not walked, not a variable expression).
    int varExprNumber(const CG::VarExpr* aVar) const {
        const int* slot = fBySerial.find(aVar);
        return slot ? numberOfCode(codeOfSlot(*slot)) : -1;
    }
    std::size_t numVarExprNumbers() const { return static_cast<std::size_t>(fNumDefs) + fNumOthers; }
    // The same from a slot of slotTable() with the number of constraints and definitions given.
    static int numberOfSlot(int aSlot, int aConstraints, int aDefs) {
        const int code = aSlot > 0 ? aSlot - 1 : aSlot < -aConstraints ? aSlot + aConstraints : kNoCode;
        return code >= 0 ? code : code == kNoCode ? -1 : aDefs - 1 - code;
    }
    int numConstraintSlots() const { return fNumConstraintSlots; }
    // What varExprNumber reads. Only the slots of statements and variable expressions mean anything to
    // the information: the engine keeps the places of its results for the other nodes of the function
    // in theirs, and takes the table over when the information goes.
    SerialTable<int>& slotTable() { return fBySerial; }
    // What the walk found of a reader's statement: kReaderUnknown for a node it did not walk (the end
    // statement, a node outside the reached statements), kReaderNoRecord for a variable expression whose
    // statement has no record, else the record's number.
    static constexpr int kReaderUnknown = -2;
    static constexpr int kReaderNoRecord = -1;
    int readerStmtInfo(const CG::Node* aNode) const {
        const int* slot = fBySerial.find(aNode);
        const int s = slot ? *slot : 0;
        // Most readers are no definitions (their slots come after the constraints'); a statement's slot
        // is its record's.
        const std::size_t other = static_cast<std::size_t>(-1 - fNumConstraintSlots - static_cast<long>(s));
        const std::size_t def = static_cast<std::size_t>(s - 1);
        const int r = s < -fNumConstraintSlots && other < fOtherReaders.size() ? fOtherReaders[other]
                      : s > 0 && def < fDefReaders.size() && CG::VarExpr::isa(aNode) ? fDefReaders[def]
                                                                                       : 0;
        return r > 0 ? r - 2 : kReaderUnknown;
    }
    // Drops what readerStmtInfo reads (it then answers kReaderUnknown): the engine's pushes alone ask it.
    void releaseReaderInfo() {
        std::vector<int>().swap(fDefReaders);
        std::vector<int>().swap(fOtherReaders);
    }
    // Drops what only the engine's set-up reads (defVar, defControlRegion, headInfo): the engine has
    // copied them, and what it makes next takes their memory (a stand-alone engine drops them itself).
    void releaseSetUpInfo() {
        std::vector<CG::Var*>().swap(fDefVars);
        std::vector<CG::Region*>().swap(fDefControl);
        std::vector<HeadInfo>().swap(fHeadInfos);
    }
    // The statement of definition aIndex is a virtual assignment (its old value is unknown).
    bool defIsVirtualAssign(int aIndex) const { return fDefVirtual[static_cast<std::size_t>(aIndex)] != 0; }
    int getNumDefs() const { return fNumDefs; }
    // -1 for a definition without an index (callers that need the stated 0 map it themselves). Inline:
    // the engine asks it of definitions on every visit.
    int defIndexOrNone(CG::VarExpr* aDef) const {
        const int* slot = fBySerial.find(aDef);
        return slot && *slot > 0 ? *slot - 1 : -1;
    }
    int getDefIndex(CG::VarExpr* aDef) const;
    // How tables by serial split the function's nodes (those before the analysis, those it made), and
    // the extent of each part among the nodes the walk met: one past the highest old serial, the
    // lowest and one past the highest new one.
    SerialSplit serialSplit() const { return {fSplit.fOldEnd, fNewSerialFirst}; }
    std::size_t oldSerialEnd() const { return fOldSerialEnd; }
    unsigned newSerialFirst() const { return fNewSerialFirst; }
    unsigned newSerialEnd() const { return fNewSerialEnd; }
    // The entries of the tables by serial, for tests and benchmarks.
    std::size_t serialTableEntries() const { return fBySerial.capacity(); }
    // The definition with index aIndex.
    CG::VarExpr* getDef(int aIndex) const { return fDefs[static_cast<std::size_t>(aIndex)]; }
    // Its variable (found while its statement was walked).
    CG::Var* defVar(int aIndex) const { return fDefVars[static_cast<std::size_t>(aIndex)]; }
    // The statement's record; null for a statement without definitions, region or call.
    const StmtInfo* getStmtInfo(CG::Stmt* aStmt) const { return infoOf(aStmt); }
    // A head's place in the evaluation list (-1 for another statement, or a head not met by the walk).
    int headNodeOf(const StmtInfo& aInfo) const {
        return aInfo.fHead >= 0 ? fHeadPlaces[static_cast<std::size_t>(aInfo.fHead)].fNode : -1;
    }
    int headNodeOfStmt(CG::Stmt* aStmt) const {
        const StmtInfo* info = aStmt ? infoOf(aStmt) : nullptr;
        return info ? headNodeOf(*info) : -1;
    }
    // The records by number: -1 for a statement without one.
    int stmtInfoIndex(CG::Stmt* aStmt) const {
        const int* slot = fBySerial.find(aStmt);
        return slot && *slot > 0 ? *slot - 1 : -1;
    }
    const StmtInfo& stmtInfoAt(int aIndex) const { return fStmtInfos[static_cast<std::size_t>(aIndex)]; }
    // Per place of the evaluation list: the definition index there; for a region head -2 - its number
    // among the heads (headInfo), so that the engine needs no table of its own for either.
    int nodeDefIndex(int aNode) const { return fNodeDefIndex[static_cast<std::size_t>(aNode)]; }
    static int headOfNodeCode(int aCode) { return -2 - aCode; }
    // The region heads of the evaluation list in their order there: aHead counts the heads before it.
    const HeadInfo& headInfo(int aHead) const { return fHeadInfos[static_cast<std::size_t>(aHead)]; }
    // The region deciding whether the statement of definition aIndex runs.
    CG::Region* defControlRegion(int aIndex) const { return fDefControl[static_cast<std::size_t>(aIndex)]; }
    Constraint* defConstraint(int aIndex) const {
        const std::uint32_t c = fConstraintStore.empty() ? 0 : fDefConstraints[static_cast<std::size_t>(aIndex)];
        return c ? fConstraintStore.at(c - 1) : nullptr;
    }
    CG::Region* getSentinelRegion(CG::Stmt* aStmt) const;
    // The place in the evaluation list of the head of aRegion (a branch or loop region); -1 when the head
    // is not there or heads another region.
    int headNodeIndex(CG::Region* aRegion) const;
    CG::Region* getControlRegion(CG::Node* aStmt) const;
    // The same for any statement of the graph: one that got no control region when the information was
    // built (a user call only inside an intrinsic call's arguments) has it found now.
    CG::Region* controlRegionOf(CG::Node* aStmt) const;
    bool isSentinel(CG::Node* aNode) const;
    CG::Expr* getSentinelCondition(CG::Node* aStmt) const;
    // The condition (or index vector) of a statement known to head a region.
    static CG::Expr* headCondition(CG::Node* aStmt);
    void collectRegionStmts(CG::Region* aRegion, std::vector<CG::Stmt*>& aOut) const;
    CG::UseDef& getUseDef() { return fUseDef; }
    CG::Pst* getPst() const { return fPst; }
    bool isAnalyzedVar(CG::Var* aVar) const { return fUseDef.analyzed(aVar); }
    bool isAnalyzedDef(CG::Node* aNode) const;
    bool hasAnalyzedUse(CG::Node* aNode) const;
    bool acceptsVar(CG::Var* aVar) { return fUseDefParams.accept(aVar, fFcn); }

    // The reference writes its variable (assignment target, call output, loop index, initialiser).
    // Reads through a dereference, plain assignments and the constraints' virtual ones, most
    // references, are answered here.
    static bool isDefVarExpr(const CG::VarExpr* aVar) {
        const CG::Node* p = aVar ? aVar->outData() : nullptr;
        if (!p || p->op() == CORE_DEREF)
            return false;
        if (p->op() == CORE_ASSIGN)
            return aVar->outDataDstIndex() == 0;
        return p->op() == CORE_VIRTUAL_ASSIGN || isDefVarExprOther(aVar);
    }
    static bool isRelop(int aOp);
    static int negateRelop(int aOp);
    static bool isShortCircuitOp(int aOp);
    static bool isLogicalOp(int aOp);
    static bool isRestrictingCheck(CG::Node* aNode);
    static bool isPassThroughCheck(CG::Node* aNode);
    static bool definesVar(CG::Node* aNode, CG::Var* aVar);
    static bool containsNonIntrinsicCall(CG::Node* aNode);
    static bool isIntrinsicCall(CG::AbstractCallExpr* aCall);
    static bool isRangeAnalyzableType(CG::Type* aType);

  private:
    static bool isDefVarExprOther(const CG::VarExpr* aVar);
    LocalAnalysisCfgInfo(MemPool* aPool, CG::Fcn* aFcn, CG::VarFilter* aFilter);
    void buildConstraints();
    // The chains over the function with the constraint assignments in place, in the order of their walk.
    void solveUseDef();
    void checkDefDefSets();
    void buildStmtInfos();
    void placeSlots();
    void visitStmt(CG::Stmt* aStmt);
    void noteSerial(const CG::Node* aNode) {
        const unsigned s = aNode->serial();
        if (s < fSplit.fOldEnd) {
            fOldSerialEnd = std::max<std::size_t>(fOldSerialEnd, s + 1);
        } else {
            fNewSerialFirst = std::min(fNewSerialFirst, s);
            fNewSerialEnd = std::max(fNewSerialEnd, s + 1);
        }
    }
    StmtInfo* infoOf(CG::Stmt* aStmt) const {
        const int* slot = fBySerial.find(aStmt);
        return slot && *slot > 0 ? const_cast<StmtInfo*>(&fStmtInfos[static_cast<std::size_t>(*slot - 1)])
                                 : nullptr;
    }
    // The constraint whose assignment defines aDef, for one without a definition index yet.
    Constraint* constraintOf(const CG::VarExpr* aDef) const {
        const std::uint32_t c = constraintNumberOf(aDef);
        return c ? fConstraintStore.at(c - 1) : nullptr;
    }
    // Its number in the store plus one, 0 for none.
    std::uint32_t constraintNumberOf(const CG::VarExpr* aDef) const {
        const int* slot = fBySerial.find(aDef);
        // The slots below the constraints' number the other variable expressions.
        return slot && *slot < 0 && -*slot <= static_cast<int>(fConstraintStore.size())
                   ? static_cast<std::uint32_t>(-*slot)
                   : 0;
    }
    StmtInfo* getOrCreateInfo(CG::Stmt* aStmt);
    // Lists, once the walk numbered the definitions, the definitions reaching each virtual constraint
    // assignment and, the other way, the virtual assignments each definition reaches.
    void noteVirtualReach();
    void checkVirtualReach();
    int& slotFor(const CG::Node* aNode) { return *fBySerial.findOrMake(aNode); }
    CG::Region* climbToControlRegion(CG::Stmt* aStmt) const;
    // The same from the statement's enclosing region.
    CG::Region* climbFrom(CG::Region* aEnclosing) const;
    // The last climb: from which enclosing region, to which control region.
    mutable CG::Region* fClimbFrom = nullptr;
    mutable CG::Region* fClimbTo = nullptr;

    MemPool* fPool;
    CG::Fcn* fFcn;
    CG::Pst* fPst = nullptr;
    CG::Cfg* fCfg = nullptr;
    SerialSplit fSplit;
    // The graph's compaction mark when the analysis began, and its modification count once the
    // information was built (see the destructor).
    std::uint64_t fCompactMark;
    std::uint64_t fBuiltAt = 0;
    // The last node of the list before the assignments were made: theirs follow it.
    CG::Node* fLastOldNode = nullptr;
    // A statement marked for deletion got constraint assignments: the alias result is not carried over.
    bool fCopiedDeleted = false;
    // The constraints' records, numbered in the order made.
    ConstraintStore fConstraintStore;
    RangeAnalysisUseDefParams fUseDefParams;
    CG::UseDef fUseDef;
    bool fPackChains = false;
    bool fPacked = false;
    // The packed chains' nodes by rank (read for every edge of a run).
    CG::Node* const* fPackedNodes = nullptr;
    void keepChains();
    std::vector<int> fNodeDefIndex;
    std::vector<HeadInfo> fHeadInfos;
    std::vector<CG::Region*> fDefControl;
    // The definitions by index.
    std::vector<CG::VarExpr*> fDefs;
    int fNumDefs = 0;
    // For a variable expression that defines its definition index + 1, for a statement the index of its
    // record + 1, 0 for neither; until it gets its index, the variable expression a constraint assignment
    // defines holds -1 - the constraint's number in the store; any other variable expression of a
    // walked statement -1 - the number of constraints - its place among those (see varExprNumber). The
    // lookups on every visit of the iteration are one array read, not a hash probe.
    SerialTable<int> fBySerial;
    // A variable expression's slot as a code: a definition index (>= 0), -1 - the place among the others,
    // or kNoCode.
    static constexpr int kNoCode = -0x7fffffff - 1;
    int codeOfSlot(int aSlot) const {
        return aSlot > 0 ? aSlot - 1 : aSlot < -fNumConstraintSlots ? aSlot + fNumConstraintSlots : kNoCode;
    }
    int numberOfCode(int aCode) const {
        return aCode >= 0 ? aCode : aCode == kNoCode ? -1 : fNumDefs - 1 - aCode;
    }
    // The variable expressions numbered after the definitions.
    std::size_t fNumOthers = 0;
    // The constraints when the walk began numbering (the slots they hold come before the numbers').
    int fNumConstraintSlots = 0;
    std::vector<StmtInfo> fStmtInfos;
    // By a head's number (StmtInfo::fHead): the region it heads and its place in the evaluation list,
    // together (a query asks for both).
    struct HeadPlace {
        CG::Region* fRegion;
        int fNode;
    };
    std::vector<HeadPlace> fHeadPlaces;
    // The constraint of each definition, by index: its number in the store plus one (0 for none).
    std::vector<std::uint32_t> fDefConstraints;
    // The statements reached from the start, in the post-order of their visit (fNumVisited of them), kept
    // apart from fPostOrder only once one marked for deletion is met (fVisitedApart).
    std::vector<CG::Stmt*> fVisited;
    std::size_t fNumVisited = 0;
    bool fVisitedApart = false;
    // The same walk's post-order with the end statement, but for statements marked for deletion,
    // reversed before the chains are solved: the graph's topological order, handed to the chains and to
    // the structure tree.
    std::vector<CG::Stmt*> fPostOrder;
    // The lowest serial of the statements in it made since the analysis began.
    unsigned fNewStmtSerialFirst = SerialSplit::kNone;
    // The lowest serial of the nodes made for the constraint assignments (statements and trees).
    unsigned fNewNodeSerialFirst = SerialSplit::kNone;
    std::vector<CG::VarExpr*> fVarExprs;
    std::vector<unsigned char> fVarExprUses;
    // Per entry of fVarExprs, its code (codeOfSlot).
    std::vector<int> fVarExprDefs;
    std::vector<CG::Var*> fDefVars;
    std::vector<unsigned char> fDefVirtual;
    // For every variable expression the walk met, its statement's record number + 2 (1: no record): the
    // definitions' by index, the others' by their place.
    std::vector<int> fDefReaders;
    std::vector<int> fOtherReaders;
    std::size_t fOldSerialEnd = 0;
    unsigned fNewSerialFirst = SerialSplit::kNone;
    unsigned fNewSerialEnd = 0;
    // The variable expressions of the statement being walked and their codes (kept to spare an
    // allocation each).
    std::vector<CG::VarExpr*> fStmtVarExprs;
    std::vector<int> fStmtVarCodes;
    CG::IdMap<CG::Region*, std::vector<CG::Stmt*>*> fRegionStmts;
    // By constraint number (one more entry): where its virtual assignment's reaching definitions start,
    // by rank in fVirtualRanks where the chains are packed, else in fVirtualReach, linked in order.
    std::vector<std::uint32_t> fVirtualReachAt;
    std::vector<std::uint32_t> fVirtualRanks;
    std::vector<CG::UseDef::NodeList> fVirtualReach;
    bool fVirtualRanked = false;
    // (definition index, record of a virtual assignment it reaches), sorted.
    std::vector<std::pair<int, int>> fReaders;
    struct ReaderOrder {
        bool operator()(const std::pair<int, int>& aA, int aB) const { return aA.first < aB; }
        bool operator()(int aA, const std::pair<int, int>& aB) const { return aA < aB.first; }
    };
    std::vector<int> fStartReaders;
};

// A dependency finder over the chains of the information: the target of a virtual constraint assignment
// depends on the definitions reaching it, as the read in its place did.
class ConstraintReachFinder : public CG::CfgDependencyFinder {
  public:
    ConstraintReachFinder(MemPool* aPool, CG::Fcn* aFcn, LocalAnalysisCfgInfo* aInfo)
        : CG::CfgDependencyFinder(aPool, aFcn, &aInfo->getUseDef()), fInfo(aInfo) {}

  protected:
    void visitData(CG::Node* aNode) override;
    // As the base's, and for the target of a virtual constraint assignment its reaching definitions.
    void addDefinitions(CG::Node* aNode);

  private:
    void addReaching(CG::Node* aNode);
    LocalAnalysisCfgInfo* fInfo;
};

} // namespace CG::analysis::range
