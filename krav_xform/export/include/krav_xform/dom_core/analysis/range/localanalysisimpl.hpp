#pragma once
// The engine of the per-function range analysis: one value per definition and per region head,
// iterated over an ordered work list until nothing changes, first widening (union, with forced
// widening after repeated arrivals), then narrowing (intersection, bounded per definition), then the
// result maps the queries read are filled.

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"

struct CG_Obj;

namespace CG {
class Region;
class Stmt;
} // namespace CG

namespace CG::analysis::range {

class Env;
class GlobalAnalysisImpl;

// Objects in a fixed order with a pending mark each; popPosition hands pending ones out in that order.
// The owner knows each object's position, pushes by position and keeps the objects itself.
class OrderedWorkList {
  public:
    int append(bool aPending);
    void reverse();
    void reserve(std::size_t aSize);
    void pushPosition(int aPos);
    void pushAll();
    // The position of the next pending object, -1 when none is.
    int popPosition();
    // The position pop would hand out next unless a push comes first; -1 when none is pending among
    // the next aLimit.
    int peekPosition(int aLimit) const;
    bool isPendingAt(int aPos) const;
    int size() const { return static_cast<int>(fPending.size()); }

  private:
    std::vector<char> fPending;
    int fCursor = 0;
    int fNumPending = 0;

  public:
    OrderedWorkList() = default;
    OrderedWorkList(const OrderedWorkList&) = delete;
    OrderedWorkList& operator=(const OrderedWorkList&) = delete;
};

// Records in blocks of 1,024 that stay where they are made once the first block is full: a growing
// table is never copied whole (its old and new room both held at once) and holds no more room ahead of
// its records than one block. The first block grows from 16 records by doubling, as a vector would, so
// that a small function's few records take little room; until it is full its records may move. A record
// is made when it is added: a block's room costs nothing until it is used.
template <class T> class StableBlocks {
  public:
    StableBlocks() = default;
    StableBlocks(StableBlocks&& aOther) noexcept { take(aOther); }
    StableBlocks& operator=(StableBlocks&& aOther) noexcept {
        if (this != &aOther) {
            clear();
            take(aOther);
        }
        return *this;
    }
    StableBlocks(const StableBlocks&) = delete;
    StableBlocks& operator=(const StableBlocks&) = delete;
    ~StableBlocks() { clear(); }

    T& operator[](std::size_t aAt) { return fBlocks[aAt >> kShift][aAt & kMask]; }
    const T& operator[](std::size_t aAt) const { return fBlocks[aAt >> kShift][aAt & kMask]; }
    std::size_t size() const { return fSize; }
    // Records aFrom up to aTo where they lie in one block (and so one after the other); null else.
    T* inOneBlock(std::size_t aFrom, std::size_t aTo) {
        return aFrom < aTo && aTo <= fSize && (aFrom >> kShift) == ((aTo - 1) >> kShift) ? &(*this)[aFrom] : nullptr;
    }
    // The next record, as a default one holds it.
    [[gnu::always_inline]] T& emplace_back() {
        if (fNext == fEnd)
            grow();
        ++fSize;
        return *new (fNext++) T();
    }

  private:
    static constexpr unsigned kShift = 10;
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    static T* room(std::size_t aCount) { return static_cast<T*>(::operator new(sizeof(T) * aCount)); }
    void grow() {
        if (fBlocks.size() == 1 && fSize <= kMask) {
            T* b = room(2 * fSize);
            for (std::size_t k = 0; k < fSize; ++k) {
                new (b + k) T(std::move(fBlocks[0][k]));
                fBlocks[0][k].~T();
            }
            ::operator delete(static_cast<void*>(fBlocks[0]));
            fBlocks[0] = b, fNext = b + fSize, fEnd = b + 2 * fSize;
            return;
        }
        const std::size_t n = fBlocks.empty() ? 16 : kMask + 1;
        fBlocks.push_back(room(n));
        fNext = fBlocks.back(), fEnd = fNext + n;
    }
    void clear() {
        for (std::size_t k = 0; k < fSize; ++k)
            (*this)[k].~T();
        for (T* b : fBlocks)
            ::operator delete(static_cast<void*>(b));
        fBlocks.clear();
        fSize = 0, fNext = fEnd = nullptr;
    }
    void take(StableBlocks& aOther) {
        fBlocks.swap(aOther.fBlocks);
        fSize = aOther.fSize, fNext = aOther.fNext, fEnd = aOther.fEnd;
        aOther.fSize = 0, aOther.fNext = aOther.fEnd = nullptr;
    }
    std::vector<T*> fBlocks;
    std::size_t fSize = 0;
    // Where the last block's free room begins and ends.
    T* fNext = nullptr;
    T* fEnd = nullptr;
};

class LocalAnalysisImpl : public InterpEngine {
  public:
    // Three bytes: a definition's slot (DefSlot) stays in 24.
    struct DefState {
        // The arrivals are only compared with numbers up to 21: they stop at kMaxVisits.
        static constexpr std::uint8_t kMaxVisits = 0xff;
        std::uint8_t fBackEdgeVisits = 0;
        std::uint8_t fVisits = 0;
        bool fInputsStable : 1 = false;
        bool fPlainDefInflow : 1 = false;
        bool fBackEdgeCounted : 1 = false;
        bool fVisitCounted : 1 = false;
        bool fValueContained : 1 = false;
        // The definition's value is valid and not bottom: only such a definition counts its arrivals.
        bool fHasValue : 1 = false;
        // Whether anything the definition's statement reads (its own value included) may have changed
        // since its last evaluation: a narrowing visit of an unchanged one gives what that evaluation
        // gave (DefSlot::fLastComputed) again without interpreting the statement.
        bool fInputsChanged : 1 = true;
        // A constraint assignment defines it: its constraint is the information's (defConstraint).
        bool fConstrained : 1 = false;
    };

    LocalAnalysisImpl(RangeValueFactory* aFactory, CG::Const* aFcn, LocalAnalysisCfgInfo* aCfgInfo,
                      bool aNoSaturation);
    // The analysis of one instance of the whole-program analysis: inputs from aEnv, outputs and
    // global variables back to it and to the engine, calls valued from callee instances.
    LocalAnalysisImpl(RangeValueFactory* aFactory, CG::Const* aFcn, GlobalAnalysisImpl* aGlobalAnalysis, Env* aEnv,
                      LocalAnalysisCfgInfo* aCfgInfo, bool aNoSaturation);
    ~LocalAnalysisImpl() override;
    LocalAnalysisImpl(const LocalAnalysisImpl&) = delete;
    LocalAnalysisImpl& operator=(const LocalAnalysisImpl&) = delete;

    void setClientNodeInterp(ClientNodeInterp* aClient);
    void computeWidening();
    void computeNarrowing();
    // The work list and the readers of each definition, once the iteration is over (before
    // finishAnalysis, whose tables then take their memory).
    void releaseIterationState();
    void finishAnalysis();
    // Outside the whole-program analysis: the nodes an ordinary definition's last evaluation valued,
    // where nothing it read changed since, keep that value for the cached queries, which then need not
    // evaluate them again (keepLastEvaluations before the iteration, keepLastEvaluatedValues once the
    // results are complete). forgetKeptAbove drops the values kept of aConsumer and the nodes above it,
    // not yet asked for: a tree edited below them may give them another value.
    void keepLastEvaluations() { fKeepEvaluations = fGlobalAnalysis == nullptr; }
    void keepLastEvaluatedValues();
    void forgetKeptAbove(CG::Node* aConsumer);
    void releaseComputationState();
    void releaseCfgInfo();
    bool isAnalysisComplete() const { return fAnalysisComplete; }
    CG::Fcn* getFcn() const { return fFcn; }
    bool hasCfgInfo() const { return fCfgInfo != nullptr; }

    // What the whole-program engine asks of an instance's analysis.
    // Merges a call's inputs into the instance's; true when they changed.
    bool mergeCallEnv(Env* aEnv, bool aAllowWidening);
    bool mergeCallEnvWidening(Env* aEnv);
    // The next widening run starts again from the uses of the function's start.
    void markInputsChanged() { fInputsChanged = true; }
    // A global variable the function reads changed: the next widening run evaluates everything again.
    void markGlobalsReread() { fGlobalsReread = true; }
    // Inputs for a call site of this function, applied at its next widening run.
    void recordCalleeInputs(CG::AbstractCallExpr* aCall, Env* aEnv);
    // The global variables the last widening run changed; null or empty when none.
    CG::IdSet<CG::Var*>* getChangedGlobals() const { return fChangedGlobals; }
    // The global variables the function uses; null when there is no use-def information.
    CG::IdSet<CG::Var*>* usedGlobalVars() const;
    // The variable's value at the function's end.
    RangeValue exitRange(CG::Var* aVar);
    // The callee environment of a call site; null when it has none.
    Env* getCallEnv(CG::AbstractCallExpr* aCall) const { return fCallEnvs.get(aCall); }

    // InterpEngine.
    RangeValueFactory* getRangeValueFactory() override { return fFactory; }
    MemPool* getPool() override { return fPool; }
    RangeValue useRange(CG::VarExpr* aUse) override;
    RangeValue varRange(CG::Var* aVar) override;
    RangeValue restrictNodeValue(const RangeValue& aValue, CG::Expr* aExpr, bool aIgnoreOverflow) override {
        return restrictNodeValueOfType(aValue, aExpr, aExpr ? aExpr->type() : nullptr, aIgnoreOverflow);
    }
    RangeValue restrictNodeValueOfType(const RangeValue& aValue, CG::Expr* aExpr, CG::Type* aType,
                                       bool aIgnoreOverflow) override;
    RangeValue readRange(CG::VarExpr* aRead) override { return useRangeAt(aRead); }
    RangeValue cachedExprRange(CG::Expr* aExpr) override;
    void cacheExprRange(CG::Expr* aExpr, const RangeValue& aValue) override;
    RangeValue callOutputRange(CG::AbstractCallExpr* aCall, int aIndex) override;
    RangeValue assignedValue(CG::Expr* aAddress, bool& aOk) override;
    RangeValue exprValueRangeCached(CG::Expr* aExpr) override;
    RangeValue exprLValueRangeCached(CG::Expr* aAddress) override;
    RangeValue* constValueSlot(CG::Const* aConst, CG::Type* aType, bool aIgnoreOverflow) override;

    // Queries.
    RangeValue useRangeAt(CG::VarExpr* aUse);
    RangeValue useRangeOfDef(CG::VarExpr* aDef);
    RangeValue defRange(CG::Node* aDef, CG::Var* aVar);
    CG::Bool3 nodeOverflows(CG::Node* aNode);
    bool isReachable(CG::Node* aNode);
    static bool mayBeTrue(RangeValueFactory* aFactory, const RangeValue& aValue);
    static bool mayBeFalse(RangeValueFactory* aFactory, const RangeValue& aValue);
    // The function annotated with its ranges.
    std::string annotatedText();
    // The same written to aOut, without holding it as one string.
    void printAnnotated(std::FILE* aOut);
    bool pp_ez(const char* aFileName);

    // Figures of the last run, for benchmarks.
    std::int64_t numDefEvaluations() const { return fDefEvaluations; }
    int numDefs() const { return fNumDefs; }
    // The entries of the tables by serial that outlive the iteration, for tests and benchmarks.
    std::size_t serialTableEntries() const {
        return fResultIndex.capacity() + fOwnSlots.capacity() + fVarResults.size();
    }

  private:
    RangeValue analyzedCallOutputRange(CG::AbstractCallExpr* aCall, int aIndex);
    RangeValue elementwiseCallResult(CG::CallExpr* aCall, const RangeValue& aValue);
    Env* calleeEnv(CG::AbstractCallExpr* aCall);
    void updateCalleeInputs(CG::AbstractCallExpr* aCall, Env* aEnv);
    Env* analyzeCall(CG::AbstractCallExpr* aCall);
    void mergeCalleeOutputs(Env* aCalleeEnv, Env* aResultEnv);
    void analyzeRemainingCalls();
    void prepareWideningRun();
    void deletePendingCalleeInputs();
    void reseedFromStart();
    bool updateChangedGlobals();
    bool updateOutputs();
    void narrowOutputs();
    bool mergeInputs(Env* aEnv, bool aWiden);
    void widenInputs(Env* aEnv);
    void addInputRanges();
    void addOutputInitRanges();
    void initDefStates();
    // Room for the results' index at once (it grows by doubling otherwise).
    void reserveResultIndex();
    void processWorkList();
    void processDef(CG::VarExpr* aDef, int aIndex);
    // aHead: the head's number.
    void processSentinel(CG::Stmt* aStmt, int aHead);
    RangeValue computeDefRange(CG::VarExpr* aDef, int aIndex);
    // aType: the definition's variable's.
    RangeValue widenDef(int aIndex, CG::Type* aType, const RangeValue& aPrev, const RangeValue& aCurr, bool& aFlag);
    RangeValue narrowDef(int aIndex, CG::Type* aType, const RangeValue& aPrev, const RangeValue& aCurr);
    void propagateChange(CG::VarExpr* aDef, int aIndex, bool aFlag);
    void pushStatement(CG::Stmt* aStmt, CG::Var* aVar, int aIndex, bool aFlag, CG::VarExpr* aExclude);
    // The same for a statement's record; aExcludeDef is the index of a definition not to queue.
    void pushStmtInfo(const LocalAnalysisCfgInfo::StmtInfo& aInfo, CG::Var* aVar, int aIndex, bool aFlag,
                      int aExcludeDef);
    void pushDef(int aDefIndex, CG::Var* aVar, int aIndex, bool aFlag);
    bool isRegionReachable(CG::Region* aControl);
    // The work-list position of a definition or region head; -1 for any other node.
    int listPosition(CG::Node* aNode) const;
    void pushRegion(CG::Region* aRegion);
    void resetIterationCounts();
    bool isIfBranchReachable(CG::Region* aRegion, bool aTrueBranch);
    DefState& state(int aIndex) { return fSlots[aIndex < 0 ? 0 : static_cast<std::size_t>(aIndex)].fState; }
    // Sets definition aIndex's value and what a push reads of it.
    void setDefValue(int aIndex, const RangeValue& aValue) {
        fDefValues[static_cast<std::size_t>(aIndex)] = aValue;
        state(aIndex).fHasValue = !aValue.isInvalid() && !aValue.isBottom();
    }
    bool hasDefRange(CG::Node* aNode);
    bool hasUseRange(CG::Node* aNode);
    RangeValue startRange(CG::Var* aVar, bool aBottomIfNoInitialValue);
    // Under the whole-program analysis, the range of a global the engine holds, joined into the value
    // of every read of it: calls write globals behind the use-def chains' back.
    RangeValue withGlobalRange(CG::Var* aVar, const RangeValue& aValue);
    RangeValue withGlobalRangeOf(CG::Var* aVar, const RangeValue& aValue);
    RangeValue initValueRange(CG::Var* aVar);
    RangeValue undefinedVarRange(CG::Var* aVar);
    // aNumber: the use's number (LocalAnalysisCfgInfo::varExprNumber) where it is known, -1 for none.
    static constexpr int kNumberToFind = -2;
    RangeValue computeUseRange(CG::VarExpr* aUse, int aNumber = kNumberToFind);
    RangeValue computeUseRangeOfDef(CG::VarExpr* aDef);
    // The same from aDef's definitions chain, already found.
    using Chain = LocalAnalysisCfgInfo::Chain;
    RangeValue unitedDefDefs(CG::VarExpr* aDef, Chain aDefDefs);
    // The same where the chains may hold aDef's definitions in sets (UseDefParams::DefDefSets).
    RangeValue computeUseRangeOfDefFromChains(CG::VarExpr* aDef);
    // At the end of the analysis: the value before every whole definition the sets hold, by place
    // (fSetUseOfDefs), and the value before definition aIndex, from the sets or from its list.
    void uniteDefDefSets();
    // The results by number, made once the finish's tree is gone (its scratch takes the slots' memory
    // first, then they take it): set when the iteration's state goes.
    void makeResultTables();
    bool fResultTablesDue = false;
    void uniteOverDefDefSets();
    RangeValue useOfDefAt(CG::VarExpr* aDef, int aIndex, const Chain& aDefDefs) {
        if (fSetUseOfDefs.empty())
            return unitedDefDefs(aDef, aDefDefs);
        return useOfDefInSets(aDef, aIndex, aDefDefs);
    }
    RangeValue useOfDefInSets(CG::VarExpr* aDef, int aIndex, const Chain& aDefDefs);
    void placeDefDefSets(const CG::DefDefSets& aSets);
    int defDefSetPlace(CG::VarExpr* aDef, const CG::DefDefSets& aSets);
    // Each definition's place in the sets' order (-1 for none), made when first asked for.
    std::vector<int> fSetPlaceOfDef;
    std::vector<RangeValue> fSetUseOfDefs;
    // unitedDefDefs gives the union alone, without the global's range or the value of no definition.
    bool fRawDefDefs = false;
    void computeVarRanges();
    std::string nodeNote(const CG::Node* aNode);
    // The listing's lines for the value tables: a definition's and a use's value, a variable's range.
    std::vector<std::string> tableLines(const CG_Obj* aObj);

    MemPool* fPool;
    CG::Fcn* fFcn;
    GlobalAnalysisImpl* fGlobalAnalysis = nullptr;
    Env* fEnv = nullptr;
    Interp* fInterp = nullptr;
    RangeValueFactory* fFactory;
    LocalAnalysisCfgInfo* fCfgInfo;
    bool fNoSaturation;
    InterpFromCached* fCachedInterp = nullptr;
    // What is known of one node of the function's graph: the cached value of an expression, the
    // overflow verdict; and of a variable expression its value as a definition, at a use and just
    // before a definition.
    struct ExprResults {
        RangeValue fExpr;
        CG::Bool3 fOverflow = CG::Bool3::Unknown();
        bool fHasOverflow = false;
        // fExpr is a value the iteration left (keepLastEvaluatedValues) that no query took yet.
        bool fExprKept = false;
    };
    struct NodeResults : ExprResults {
        RangeValue fDef;
        RangeValue fUse;
        RangeValue fUseOfDef;
    };
    // A cached value, taken: from now on it stays what it is whatever is edited below its node.
    static const RangeValue& takeExpr(ExprResults& aResults) {
        aResults.fExprKept = false;
        return aResults.fExpr;
    }
    // Through the node's serial, so the entries of a node go with it: a node made later at a freed
    // node's address starts without any. Nodes of other graphs have none (they are not cached).
    // With results by number, only a variable expression without a number has these (see fResultIndex).
    const NodeResults* resultsOf(const CG::Node* aNode) const;
    NodeResults* resultsFor(const CG::Node* aNode);
    // The part of the results every node but a statement may have.
    const ExprResults* exprResultsOf(const CG::Node* aNode) const;
    ExprResults* exprResultsFor(const CG::Node* aNode);
    // The same for a logged node, by its serial (see fEvaluatedSerials).
    ExprResults* loggedResultsFor(unsigned aSerial);
    // The value at a use once the analysis is complete; null where the node has none.
    const RangeValue* resultUse(const CG::VarExpr* aUse) const;
    // How the tables by serial split the function's nodes (see SerialTable).
    SerialSplit fSplit;
    // Where the results of a node are (their index + 1). Under the whole-program analysis, which shares
    // the information between instances, fResultIndex holds them all, in fResults. Else only a
    // variable expression without a number (one the walk did not reach) has its results there; every
    // other node has but the part of them in fExprResults (16 bytes, not 40), a numbered variable
    // expression's found through fVarResults by its number, those of other nodes but statements (which
    // have none) through the information's table by serial, fNodeSlots (taken over with
    // releaseCfgInfo), and a numbered variable expression's value at a use is in fUseValues.
    SerialTable<int> fResultIndex;
    bool fResultsByNumber = false;
    SerialTable<int>* fNodeSlots = nullptr;
    SerialTable<int> fOwnSlots;
    std::vector<int> fVarResults;
    int fSlotConstraints = 0;
    int fSlotDefs = 0;
    std::size_t fSlotNumbers = 0;
    // With results by number, a definition's value and the value before it stay by its index (its
    // number), in fDefValues and fUseOfDefs, rather than in its results.
    std::vector<RangeValue> fUseOfDefs;
    void initResultsByNumber();
    void takeNodeSlots();
    // The number of a variable expression (LocalAnalysisCfgInfo::varExprNumber); -1 for none.
    int varNumber(const CG::VarExpr* aVar) const;
    // The index of a numbered definition; -1 for any other node or without results by number.
    int defNumber(const CG::Node* aNode) const;
    // Where aNode's results are with results by number (see fResultIndex); null for any node but a
    // variable expression without a number.
    const int* resultSlot(const CG::Node* aNode) const;
    int* resultSlotOrMake(const CG::Node* aNode);
    // The results of entry aAt of the information's variable expressions (aUse, aDef and its chain of
    // definitions as finishAnalysis found them); false for one without a number.
    bool finishByNumber(std::size_t aAt, bool aUse, int aDef, const Chain& aDefDefs);
    // Drops the value of aNode where it is a numbered definition; false for any other node.
    bool forgetDefValue(const CG::Node* aNode);
    // A definition's value and the value before it once the analysis is complete; null where the node
    // has no results.
    const RangeValue* resultDef(const CG::Node* aNode) const;
    const RangeValue* resultUseOfDef(const CG::VarExpr* aDef) const;
    // Asks for the places finishAnalysis reads of entry aAt of the information's variable expressions.
    void askResultPlaces(std::size_t aAt, CG::VarExpr* aVar, bool aUse) const;
    // The entry of fUseDefsAt of aUse; null for one without a number.
    int* useDefsSlot(CG::VarExpr* aUse, int aNumber);
    StableBlocks<NodeResults> fResults;
    StableBlocks<ExprResults> fExprResults;
    // A numbered variable expression's value at a use. Most uses are no definition: theirs are by their
    // place past the definitions' numbers; a definition that is read too has its own in fDefUseValues,
    // made at the first one (a table of every number held a slot for each definition, nearly all empty).
    std::vector<RangeValue> fUseValues;
    std::vector<RangeValue> fDefUseValues;
    std::vector<RangeValue>& useValueTable(int aNum) { return aNum < fSlotDefs ? fDefUseValues : fUseValues; }
    const std::vector<RangeValue>& useValueTable(int aNum) const {
        return aNum < fSlotDefs ? fDefUseValues : fUseValues;
    }
    std::size_t useValuePlace(int aNum) const {
        return static_cast<std::size_t>(aNum < fSlotDefs ? aNum : aNum - fSlotDefs);
    }
    // The slot of number aNum, its table made where it is not yet.
    [[gnu::noinline]] RangeValue* madeUseValueSlot(int aNum);
    // The node whose restriction made or found its results last, and its results (the cached
    // interpreter stores the node's value right after); null once another restriction began or another
    // record was made (the first block of a table may move while it grows).
    const CG::Node* fRestrictedNode = nullptr;
    ExprResults* fRestrictedResults = nullptr;
    CG::IdMap<CG::Var*, RangeValue>* fVarRanges = nullptr;
    CG::IdMap<CG::Const*, RangeValue> fConstRanges;
    // The values of constant nodes while the values are being worked out, by constant and type: the
    // few constants of a function are read on nearly every evaluation. One per place, the last wins.
    struct ConstSlot {
        CG::Const* fConst = nullptr;
        CG::Type* fType = nullptr;
        bool fIgnoreOverflow = false;
        RangeValue fValue;
    };
    static constexpr std::size_t kConstSlots = 64;
    ConstSlot fConstSlots[kConstSlots];
    // Owned, with the environments; only under the whole-program analysis.
    CG::IdMap<CG::AbstractCallExpr*, Env*> fCallEnvs;
    CG::IdSet<CG::AbstractCallExpr*>* fAnalyzedCalls = nullptr;
    CG::IdMap<CG::AbstractCallExpr*, Env*>* fPendingCalleeInputs = nullptr;
    CG::IdSet<CG::Var*>* fChangedGlobals = nullptr;
    bool fInputsChanged = false;
    bool fGlobalsReread = false;
    OrderedWorkList* fWorkList = nullptr;
    bool fNarrowing = false;
    bool fPrinting = false;
    bool fAnalysisComplete = false;
    bool fFirstRun = true;
    // What decides whether a statement runs: the head numbered fHead and the verdict of it
    // that counts (fArm), or, for kArmAsked, the control region asked.
    enum : char { kArmAlways, kArmTrue, kArmFalse, kArmEntered, kArmAsked };
    struct Reach {
        CG::Region* fControl = nullptr;
        int fHead = -1;
        char fArm = kArmAlways;
    };
    // Per definition index, what the iteration reads on every visit and push, in 24 bytes: the position
    // in the work list, what its statement gave at its last evaluation, the arrival counts, whether a
    // constraint restricts it (the constraint is read where it is applied) and what decides whether its
    // statement runs (fReach, a code: see reachCode). Its variable is its node's (read where the
    // visit or a push needs it). The values are apart (fDefValues):
    // the uses read them, and a dense table of them stays in the cache where one of these records per
    // definition does not.
    struct DefSlot {
        RangeValue fLastComputed;
        int fListPos = -1;
        // Where the statements reading this definition start in fUseTargets.
        int fTargets = -1;
        int fReach = 0;
        DefState fState;
    };
    static_assert(sizeof(DefSlot) <= 24, "a definition's slot stays in 24 bytes");
    // What decides whether a definition's statement runs, in a word: 0 for always; a head's number * 4
    // + the arm of it that counts (kArmTrue, kArmFalse, kArmEntered); for kArmAsked, -1 - the place in
    // fAskedControls of the control region asked.
    std::vector<CG::Region*> fAskedControls;
    int reachCode(const Reach& aReach) {
        if (aReach.fArm == kArmAlways)
            return 0;
        if (aReach.fArm != kArmAsked)
            return aReach.fHead * 4 + aReach.fArm;
        fAskedControls.push_back(aReach.fControl);
        return -static_cast<int>(fAskedControls.size());
    }
    // The code of definition aIndex; aLast, the one before's, which it shares where both are in one region.
    int slotReach(int aIndex, int aLast) {
        CG::Region* c = fCfgInfo->defControlRegion(aIndex);
        return aIndex > 0 && c == fCfgInfo->defControlRegion(aIndex - 1) ? aLast : reachCode(reachOf(c));
    }
    bool isReachedCode(int aCode);
    // The constraint restricting definition aIndex; null for none.
    Constraint* slotConstraint(int aIndex) const {
        return fSlots[static_cast<std::size_t>(aIndex)].fState.fConstrained ? fCfgInfo->defConstraint(aIndex)
                                                                              : nullptr;
    }
    // Per definition index, its value (the results hold it once the analysis is complete).
    std::vector<RangeValue> fDefValues;
    // Per region head: the value of its condition (or index vector) and what it allows, the true arm,
    // the false arm, the loop body; whether the head itself runs; and the parts of it a visit reads.
    // Where a run of fEvaluated begins and ends: the list holds at most three times the runs in use
    // and their owners (see endLog), far below 2^32 records.
    using EvaluatedRun = std::pair<std::uint32_t, std::uint32_t>;
    // 64 bytes: the flags together, the run in 32-bit positions.
    struct HeadVerdict {
        RangeValue fValue;
        bool fMayBeTrue = false;
        bool fMayBeFalse = false;
        bool fEntered = false;
        bool fConditionCalls = false;
        // Queued for a change of what its condition reads since the condition was last valued (or
        // never valued); where that valuation's values are in fEvaluated (keepLastEvaluations).
        bool fInputsChanged = true;
        Reach fReach;
        CG::Stmt* fStmt = nullptr;
        CG::Region* fRegion = nullptr;
        CG::Expr* fCondition = nullptr;
        EvaluatedRun fLastEvaluation{0, 0};
    };
    std::vector<HeadVerdict> fHeads;
    // The head's number in fHeads at place aNode of the evaluation list (the information's code there
    // says it).
    int headAt(std::size_t aNode) const {
        return LocalAnalysisCfgInfo::headOfNodeCode(fCfgInfo->nodeDefIndex(static_cast<int>(aNode)));
    }
    // The node of the evaluation list's place whose information's code is aCode: the definition of that
    // index, or the head's statement.
    CG::Node* listNode(int aCode) const {
        return aCode >= 0 ? static_cast<CG::Node*>(fCfgInfo->getDef(aCode))
                          : fHeads[static_cast<std::size_t>(LocalAnalysisCfgInfo::headOfNodeCode(aCode))].fStmt;
    }
    // Queues the head at place aNode of the evaluation list for a change of what its condition reads.
    void pushHead(int aNode) {
        fHeads[static_cast<std::size_t>(headAt(static_cast<std::size_t>(aNode)))].fInputsChanged = true;
        fWorkList->pushPosition(fCfgInfo->numNodes() - 1 - aNode);
    }
    RangeValue loggedCondition(HeadVerdict& aHead);
    // The value of the head of aRegion; invalid for a region without a head in the list.
    RangeValue regionRange(CG::Region* aRegion) const;
    void noteHeadValue(int aHead, const RangeValue& aValue);
    Reach reachOf(CG::Region* aControl) const;
    bool isReached(const Reach& aReach);
    // Per definition, the records of the statements reading it, each shifted left by one, the low bit
    // set where the reader is the definition itself. The runs lie in the definitions' order, all made
    // before the iteration (the chains are read once, not on every change): one ends where the next
    // definition's begins.
    std::vector<int> fUseTargets;
    // Per use by its number, where the definitions reaching it start in fUseDefs (+ 1; 0 until first
    // needed; for a single definition with an index, -2 - that index and no run): a length, then the
    // definitions, each a definition index, or for one without an index
    // (valued by its node) -1 - its place in fUseDefNodes. Four bytes an entry: the iteration reads them
    // on every evaluation of a use, and most reaching definitions have an index.
    std::vector<int> fUseDefsAt;
    std::vector<int> fUseDefs;
    std::vector<CG::Node*> fUseDefNodes;
    // The entry of a reaching definition (its node put aside when it has no index), and back.
    int useDefEntry(CG::Node* aDef);
    // Where the run of aUse's definitions starts in fUseDefs (unless aAt says it has none).
    std::size_t noteUseDefs(CG::VarExpr* aUse, int* aAt);
    RangeValue virtualAssignedValue(CG::VarExpr* aDef, CG::Type* aType);
    void addConstraintReaders(int aIndex);
    void initUseTargets();
    // The run of aDef's readers from its chain of uses; then, pushing them for a change of its value.
    void addUseTargets(CG::VarExpr* aDef);
    void pushUseTargets(CG::VarExpr* aDef, int aIndex, bool aFlag);
    CG::Cfg* pushStartReaders(CG::Cfg* aCfg);
    CG::Node* useDefNode(int aEntry) const;
    // Whether a visit of the slot now takes its last evaluation's value (and reads no node).
    bool reusesLast(const DefSlot& aSlot) const {
        return fNarrowing && !aSlot.fState.fInputsChanged && !fGlobalAnalysis &&
               !aSlot.fLastComputed.isInvalid();
    }
    // Dropped once the iteration is over (releaseIterationState), but under the whole-program analysis.
    std::vector<DefSlot> fSlots;
    // Then, per definition index, whether its inputs changed since its last evaluation (for
    // keepLastEvaluatedValues).
    std::vector<char> fChangedSinceLast;
    // The definition being evaluated and its constraint: its assignment asks for the constraint, which
    // its slot holds already (a lookup by serial would read another table on every evaluation).
    CG::VarExpr* fEvaluatedDef = nullptr;
    Constraint* fEvaluatedConstraint = nullptr;
    Constraint* constraintOfDef(CG::VarExpr* aDef) const;
    // The values of the nodes the evaluations valued (keepLastEvaluations), in order, and per
    // definition index where its last evaluation's run of them begins and ends. Constants are left
    // out: the log would hold a record for each of them, and the folds' walks do not ask for them.
    // Each value's node is held apart by its serial, four bytes instead of a pointer's eight (the log is
    // the largest table of the iteration, alive until the keep): the results are found by serial. An
    // evaluation values only the operand trees of the function's own statements, so every node logged
    // is of its graph; variable expressions (whose results are by number) are not logged.
    bool fKeepEvaluations = false;
    bool fLogging = false;
    bool fKeptAny = false;
    StableBlocks<RangeValue> fEvaluated;
    StableBlocks<std::uint32_t> fEvaluatedSerials;
    std::vector<EvaluatedRun> fLastEvaluation;
    std::size_t fLiveEvaluated = 0;
    // The evaluation being logged writes its run over the one it replaces while it is no longer (an
    // evaluation mostly values the same nodes again) and that one lies in one block: from fLogStart, at
    // fLogNext, up to fLogStop (the serials at fLogSerialNext, in the same places of their blocks). Past
    // that (or for a run of its own), the run goes on at the list's end, from fLogFrom. So the list
    // grows with the nodes valued, not with the evaluations. fLogReplaced: where the run replaced begins.
    RangeValue* fLogStart = nullptr;
    RangeValue* fLogNext = nullptr;
    RangeValue* fLogStop = nullptr;
    std::uint32_t* fLogSerialNext = nullptr;
    std::size_t fLogFrom = 0;
    std::size_t fLogReplaced = 0;
    void beginLog(const EvaluatedRun& aRun);
    void endLog(EvaluatedRun& aRun);
    [[gnu::always_inline]] void logPastRun(unsigned aSerial, const RangeValue& aValue) {
        if (fLogNext)
            moveRunToEnd();
        fEvaluatedSerials.emplace_back() = aSerial;
        fEvaluated.emplace_back() = aValue;
    }
    void moveRunToEnd();
    // Makes the list again of the runs in use alone.
    void compactEvaluated();
    RangeValue loggedDefRange(CG::VarExpr* aDef, int aIndex);
    RangeValue logged(CG::Expr* aNode, const RangeValue& aValue) {
        if (fLogging && aNode && aNode->op() != CG::CORE_CONST && aNode->op() != CG::CORE_VAR) {
            if (fLogNext != fLogStop)
                *fLogSerialNext++ = aNode->serial(), *fLogNext++ = aValue;
            else
                logPastRun(aNode->serial(), aValue);
        }
        return aValue;
    }
    // The statements of a region being queued (kept to spare an allocation per region).
    std::vector<CG::Stmt*> fRegionScratch;
    std::int64_t fDefEvaluations = 0;
    // The last type whose unknown value assignedValue found to be no structure.
    CG::Type* fUnknownNotStruct = nullptr;
    int fNumDefs = 0;
};

inline bool LocalAnalysisImpl::isReachedCode(int aCode) {
    if (aCode < 0)
        return isRegionReachable(fAskedControls[static_cast<std::size_t>(-1 - aCode)]);
    const std::size_t head = static_cast<std::size_t>(aCode >> 2);
    switch (aCode & 3) {
    case kArmTrue: return fHeads[head].fMayBeTrue;
    case kArmFalse: return fHeads[head].fMayBeFalse;
    case kArmEntered: return fHeads[head].fEntered;
    default: return true;
    }
}

} // namespace CG::analysis::range
