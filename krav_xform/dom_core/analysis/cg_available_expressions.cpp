// Available expressions: a forward "must" bit-vector analysis over one function's statements.
//
// Candidates are assignments (and initializations) whose right-hand side could be recomputed later;
// a candidate holds at a statement when no operand of its right-hand side was written on any path
// since it ran. Only statements that head a new straight-line chain store their entry set; the
// iterator recomputes the others from the chain's head when a query asks for them.
#include "krav_xform/analysis/availableexpressions.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/datadependency.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/utility/stmtserialbits.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr std::uint32_t kBarrierFlag = 0x100;

bool isBarrier(const Stmt* aStmt) { return aStmt->flagsTest(kBarrierFlag); }

Fcn* calleeOf(const Node* aNode) { return ExprTools::calledFcn(Expr::cast(const_cast<Node*>(aNode))); }

bool isPlainValue(Node* aRoot);

// The node a candidate of the statement would be: an initialization, or an expression statement's
// assignment; null for any other statement.
Node* candidateNodeOf(Stmt* aStmt) {
    if (InitStmt::isa(aStmt))
        return aStmt;
    ExprStmt* es = ExprStmt::cast(aStmt);
    return es ? AssignExpr::cast(es->expr()) : nullptr;
}

// A statement whose operands are plain values (a branch's test, a return's value) and variables (a
// loop's counter): it writes those variables alone.
bool hasPlainOperands(const Stmt* aStmt) {
    for (int i = 0, n = aStmt->numInData(); i < n; ++i) {
        Node* o = aStmt->inData(i);
        if (!(VarExpr::isa(o) && o->numInData() == 0) && !isPlainValue(o))
            return false;
    }
    return true;
}

// Stmt::succ without the call out of line: the walks below ask it of every statement.
Stmt* succOf(const Stmt* aStmt, int aIndex) {
    const Edge* e = aStmt->outEdge(aIndex);
    return e ? e->dst() : nullptr;
}

template <class F> bool anyNode(Node* aNode, F&& aPred) {
    return anyOperandTreeNode(aNode, aPred);
}

// The size exponent of a map that takes aEntries keys without regrowing (it regrows at three keys per
// four buckets).
int mapLog2For(int aEntries) {
    int log2 = 5;
    while (log2 < 30 && 3 * (1 << log2) <= 4 * aEntries)
        ++log2;
    return log2;
}

// aWords &= aMask over aCount words, two at a time: the kills of the variables that many candidates read
// are most of the solving's work.
void andWords(std::uint64_t* __restrict aWords, const std::uint64_t* __restrict aMask, int aCount) {
    using Two = std::uint64_t __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 4 <= aCount; i += 4) {
        Two w0, w1, m0, m1;
        std::memcpy(&w0, aWords + i, sizeof w0);
        std::memcpy(&w1, aWords + i + 2, sizeof w1);
        std::memcpy(&m0, aMask + i, sizeof m0);
        std::memcpy(&m1, aMask + i + 2, sizeof m1);
        w0 &= m0;
        w1 &= m1;
        std::memcpy(aWords + i, &w0, sizeof w0);
        std::memcpy(aWords + i + 2, &w1, sizeof w1);
    }
    for (; i < aCount; ++i)
        aWords[i] &= aMask[i];
}

// KRAV_CHECK_AVAIL_CARRY=1: each statement's kills and each order taken from the carry are found again,
// and the process stops where the two differ.
bool checkCarriedKills() {
    static const bool on = [] {
        const char* v = std::getenv("KRAV_CHECK_AVAIL_CARRY");
        return v && *v && *v != '0';
    }();
    return on;
}

// KRAV_CHECK_LOCAL_AVAIL=1 (or KRAV_CHECK_FOLD_READERS=1): each query answered locally is answered by
// the solved sets too, and the process stops where the two differ.
bool checkLocalAnswers() {
    static const bool on = [] {
        for (const char* name : {"KRAV_CHECK_LOCAL_AVAIL", "KRAV_CHECK_FOLD_READERS"})
            if (const char* v = std::getenv(name); v && *v && *v != '0')
                return true;
        return false;
    }();
    return on;
}

// The order and the statements' own writes are kept for the caller's next analysis on a small graph
// only: on a large one they would lie beside its tables.
constexpr unsigned long long kCarryAllBelow = 4ull << 20; // bytes of the graph's pool
bool carriesAll(const Cfg* aCfg) { return mempool_held_bytes(aCfg->pool()) < kCarryAllBelow; }

// The order the caller vouches for, else the graph's own.
Array<Stmt*>* carriedOrder(MemPool* aPool, Cfg* aCfg, AvailableExpressionsCarry* aCarry) {
    Array<Stmt*>* order = aCarry ? aCarry->takeOrder(aPool, aCfg) : nullptr;
    return order ? order : aCfg->topological(aPool);
}

bool containsVarExprOf(Node* aNode, const Var* aVar) {
    return anyNode(aNode, [&](Node* n) {
        VarExpr* v = VarExpr::cast(n);
        return v && v->var() == aVar;
    });
}
} // namespace

// The recorded kills of all statements, one word each: a list of a variable's readers, a mask to
// intersect with (both pool blocks, so their low bits are free for the kind), or one bit. Kept in
// blocks of the pass's pool that never move: growing one array by doubling left the old copies as holes
// the next tables could not fill, and its unused half resident.
class KillList {
  public:
    using Entry = std::uintptr_t;
    enum : Entry { kList = 0, kMask = 1, kBit = 2, kKindMask = 3 };
    static Entry ofList(const GrowableArray<int>* aList) { return reinterpret_cast<Entry>(aList) | kList; }
    static Entry ofMask(const BitVector* aMask) { return reinterpret_cast<Entry>(aMask) | kMask; }
    static Entry ofBit(int aBit) { return (static_cast<Entry>(aBit) << 2) | kBit; }

    explicit KillList(MemPool* aPool) : fPool(aPool) {}
    KillList(const KillList&) = delete;
    KillList& operator=(const KillList&) = delete;
    ~KillList() {
        for (Entry* b : fBlocks)
            mempool_recycle(b);
    }
    // Blocks for about aEntries entries, before the first: a small function's kills take a few small
    // blocks; a large one's blocks of 256 KB, which the pool's cache keeps for the next pass's tables.
    void expect(int aEntries) {
        fShift = 6;
        while (fShift < kMostShift && (4 << fShift) < aEntries)
            ++fShift;
    }
    std::uint32_t size() const { return fSize; }
    void push(Entry aEntry) {
        if (fSize == fRoom)
            grow();
        fBlocks[fSize >> fShift][fSize & ((1u << fShift) - 1)] = aEntry;
        ++fSize;
    }
    void truncate(std::uint32_t aSize) { fSize = aSize; }
    Entry get(std::uint32_t aIndex) const { return fBlocks[aIndex >> fShift][aIndex & ((1u << fShift) - 1)]; }

  private:
    static constexpr unsigned kMostShift = 15;
    [[gnu::noinline]] void grow() {
        fBlocks.push_back(static_cast<Entry*>(mempool_alloc_fast(fPool, sizeof(Entry) << fShift)));
        fRoom += 1u << fShift;
    }
    MemPool* fPool;
    std::vector<Entry*> fBlocks;
    std::uint32_t fSize = 0;
    std::uint32_t fRoom = 0;
    unsigned fShift = kMostShift;
};

// Where a statement's kills go: straight into a set, or into the statement's stored effect. Every
// kill is an intersection, so their order does not matter and a statement's effect is fixed.
struct KillSink {
    enum : std::uint8_t { kAll = 1, kLocalOnly = 2, kUnaliasedOnly = 4 };
    BitVector* fSet = nullptr; // null: recording
    const Node* fKnownTarget = nullptr; // an assignment already known to write a variable
    std::uint8_t fFlags = 0;
    KillList* fRecord = nullptr;
    // When set, what the statement writes whatever the candidates, for the caller's next analysis.
    std::vector<std::uintptr_t>* fCapture = nullptr;

    void all() {
        if (fSet)
            fSet->nclear_bits();
        else
            fFlags |= kAll;
    }
    void andMask(const BitVector* aMask, std::uint8_t aFlag) {
        if (fSet)
            fSet->and1(aMask);
        else
            fFlags |= aFlag;
    }
    void varList(const GrowableArray<int>* aList) {
        if (fSet) {
            for (int k = 0; k < aList->size(); ++k)
                fSet->clear_bit(aList->get(k));
        } else {
            fRecord->push(KillList::ofList(aList));
        }
    }
    // The same kill as the complement of the candidates a variable's list names.
    void varMask(const BitVector* aKeep) {
        if (fSet)
            fSet->and1(aKeep);
        else
            fRecord->push(KillList::ofMask(aKeep));
    }
    // Whether clearing aBit could change anything; a recording takes every bit.
    bool mayHold(int aBit) const { return !fSet || fSet->bit_is_set(aBit); }
    void bit(int aBit) {
        if (fSet)
            fSet->clear_bit(aBit);
        else
            fRecord->push(KillList::ofBit(aBit));
    }
};

// One statement's transfer function: the kills, then the one candidate it may generate. Its recorded
// kills begin at fFirst and end where the next statement's begin; the sink's flags sit in the top bits.
struct StmtEffect {
    int fGen;
    std::uint32_t fFirstAndFlags;
    static constexpr unsigned kFlagShift = 29;
    std::uint32_t first() const { return fFirstAndFlags & ((1u << kFlagShift) - 1); }
    std::uint8_t flags() const { return static_cast<std::uint8_t>(fFirstAndFlags >> kFlagShift); }
};
static_assert(sizeof(StmtEffect) == 8);

// What one walk of a candidate's right-hand side finds: what the filter and the gen need, and the
// variable occurrences that the index of readers records.
struct RhsScan {
    Var* fWritten = nullptr;      // the variable the candidate writes (set before the walk)
    bool fOpaque = false;         // a call with effects, an indirect read, or a writable address passed on
    bool fAliasedRead = false;    // an occurrence of a variable that may be aliased
    bool fReadsWritten = false;   // an occurrence of the written variable
    bool fNonLocal = false;       // an indexed occurrence of a non-local variable
    bool fIndexedAliased = false; // an indexed occurrence of a variable that may be aliased
    std::vector<Var*>* fReads = nullptr;
};

class AvailableExpressions {
  public:
    AvailableExpressions(MemPool* aPool, Fcn* aFcn, AvailableExpressionsIterator::CandidateFilter aFilter,
                         const PtrSet* aCandidates = nullptr, Array<Stmt*>* aTopological = nullptr,
                         AvailableExpressionsCarry* aCarry = nullptr, bool aLocalAnswers = true);
    virtual ~AvailableExpressions();

    // aWritten, when given, takes the variable the candidate writes.
    Node* candidate_expr(Stmt* aStmt, Var** aWritten = nullptr) const;
    // candidate_expr without its last test, that the value has the target's type.
    Node* assignment_of(Stmt* aStmt, Var** aWritten) const;
    static bool typesMatch(Node* aAssignment);
    int gen_index(Stmt* aStmt) const;
    int gen_candidate(int aIndex) const;
    void gen_stmt(Stmt* aStmt, BitVector* aSet) const;
    void kill_stmt(Stmt* aStmt, BitVector* aSet) const;
    void kill_stmt(Stmt* aStmt, KillSink& aSink) const;
    void kill_node(Node* aNode, KillSink& aSink) const;
    void kill_operands(Node* aNode, KillSink& aSink) const;
    // kill_stmt's answer for a plain assignment of a variable; false where the walk must tell.
    bool killPlainAssignment(Stmt* aStmt, KillSink& aSink) const;
    void kill_var(Var* aVar, KillSink& aSink) const;
    void kill_lvalue(Expr* aRef, KillSink& aSink) const;
    // kill_lvalue's own kills, of the candidates that read what aRef writes part of.
    void killPartial(Expr* aRef, KillSink& aSink) const;
    // The statement's kills from its record in the carry, when it has one.
    class CarriedKills;
    void checkReplay(Stmt* aStmt, KillSink& aSink, std::uint32_t aFirst);
    bool replayKills(Stmt* aStmt, KillSink& aSink, CarriedKills& aCarried) const;
    // The kill walk over operand trees runs from an explicit stack of pending tasks (the trees can be
    // arbitrarily deep), in the order of a recursive walk.
    struct KillTask {
        enum Kind : unsigned char { Node_, OperandsFrom, SpineFrom, CallGlobals } fKind;
        int fIndex;
        Node* fNode;
    };
    void runKill(const KillTask& aTask, KillSink& aSink) const;
    void stepKillNode(Node* aNode, KillSink& aSink) const;
    void stepKillOperand(Node* aNode, int aIndex, KillSink& aSink) const;
    void stepKillSpine(Node* aNode, int aIndex) const;
    void killCallGlobals(AbstractCallExpr* aCall, KillSink& aSink) const;
    void pushKill(KillTask::Kind aKind, Node* aNode, int aIndex = 0) const { fKillWork.push_back({aKind, aIndex, aNode}); }
    mutable std::vector<KillTask> fKillWork;
    mutable NodeStack<std::pair<Node*, bool>> fScanWork;
    // aSet after the statement at topological position aIndex.
    void transfer(int aIndex, BitVector* aSet) const;
    // The same for any statement: its stored effect when it has one.
    void transfer(Stmt* aStmt, BitVector* aSet) const;
    bool may_overlap(Expr* aLhs, Expr* aRhs) const;
    // An entry set kept at the head of a chain. Most hold few of the candidates, while the candidates
    // grow with the function, so a set holding under one in 32 keeps the indices of its bits, not
    // the bits: the heads' sets no longer cost heads times candidates.
    // A fuller set is kept as segments of kSegWords words, by the number of each in the store of
    // segments. Candidates that nothing kills (a constant's assignment) stay in every set after them, so
    // these sets grow with the function; but a head's set differs from the one it was carried from
    // only in the few segments of recent candidates, and the others are that set's: heads times
    // candidates bits were a quadratic peak (one function of 3x10^5 statements, 180 MB of sets).
    struct HeadSet {
        std::uint32_t* segs; // null: the indices below
        unsigned* idx;
        // Of the indices, their number; of the segments, 1 while the table of segments may be another
        // head's too (a head whose set is the one it was carried from shares it: copied before a change).
        unsigned count;
    };
    using Word = std::uint64_t;
    static constexpr int kSegWords = 16;
    // aBase, when given, is a stored set that aSet may share segments with (the one it was carried from).
    HeadSet* storeSet(const BitVector* aSet, const HeadSet* aBase = nullptr) const;
    HeadSet* storeIndices(HeadSet* aHead, const BitVector* aSet, unsigned aCount) const;
    // Sparse sets of fewer candidates keep their indices without weighing the segments: they are
    // small either way, and cheaper to load and meet.
    static constexpr unsigned kFewIndices = 64;
    void load(const HeadSet* aHead, BitVector* aOut) const;
    // aHead &= aSet; true when it changed.
    bool intersect(HeadSet* aHead, const BitVector* aSet) const;
    int numSegs() const { return (fWords + kSegWords - 1) / kSegWords; }
    int segLength(int aSeg) const { return aSeg + 1 < numSegs() ? kSegWords : fWords - aSeg * kSegWords; }
    // A segment of the store holding aWords (aCount of them); 0 when none is set.
    std::uint32_t segmentOf(const Word* aWords, int aCount) const;
    // Segments are never changed once stored: sets share them.
    mutable std::vector<const Word*> fSegments{nullptr};
    // storeSet's plan for each segment: the one it shares, 0 when empty, kNewSegment.
    static constexpr std::uint32_t kNewSegment = ~std::uint32_t(0);
    mutable std::vector<std::uint32_t> fSegPlan;
    mutable Word* fSegRoom = nullptr;
    mutable int fSegRoomLeft = 0;
    mutable HeadSet* fHeadRoom = nullptr;
    mutable int fHeadRoomLeft = 0;
    int fWords = 0;
    // Whether an entry set is stored for the statement at topological position aIndex; its set.
    bool hasStoredAt(int aIndex) const { return in(aIndex) != nullptr; }
    void loadStoredAt(int aIndex, BitVector* aOut) const { load(in(aIndex), aOut); }
    BitVector* newSet() const { return createBitVector(fNumExprs, fPool); }
    BitVector* newSetOfAll() const {
        BitVector* s = newSet();
        for (int i = 0; i < fNumExprs; ++i)
            s->set_bit(i);
        return s;
    }

    MemPool* fPool;
    Fcn* fFcn;
    Cfg* fCfg;
    // When set, only the candidates it accepts are tracked. Each candidate's facts depend on it alone,
    // so the others would not change the answer for these.
    AvailableExpressionsIterator::CandidateFilter fFilter;
    const PtrSet* fCandidates; // the same by a set
    int fNumExprs = -1;
    BitVector* fLocalOnlyMask = nullptr;
    // Bit i set when candidate i reads no variable that may be aliased. A plain copy of an aliased
    // variable is a candidate, so a store through a pointer, or a call that may write through one,
    // must kill it: nothing names the variable there.
    BitVector* fUnaliasedOnlyMask = nullptr;
    Array<Stmt*>* fTopo;
    bool fNoBarrierCall = false; // markBarriers found no call asking for one
    AvailableExpressionsCarry* fCarry;
    Ref<Alias> fAlias;
    GrowableArray<Node*>* fExprs;
    IdMap<Var*, GrowableArray<int>*>* fRhsVarExprs = nullptr;
    IdMap<Node*, int>* fExprIndex = nullptr;
    Ref<ModRefInfo> fModRef;
    // By topological position and one past the last (where the last one's kills end). The per-statement
    // tables are exact blocks of the pool, not vectors beside it: what the pool gives back when the pass
    // is done serves the dead code elimination after it.
    StmtEffect* fEffects = nullptr;
    KillList fKills;
    // By topological position, until the effects are made: the statement's assignment when the candidate
    // test found it writes a variable, so that the kills need not ask again.
    const Node** fKnownTargetAt = nullptr;
    static inline const Node* const kTargetNotAsked = reinterpret_cast<const Node*>(std::uintptr_t(1));
    // For a variable that many candidates read: the candidates that do not, so that a write of it
    // costs one pass over the words rather than one step per reader. Null while there is none.
    IdMap<Var*, BitVector*>* fRhsVarKeep = nullptr;
    // A statement's slot: its topological position, or a place after them for a successor that the
    // order leaves out. By slot: the stored entry set, whether it changed since its chain was last
    // walked, and whether it waits for another pass.
    IdMap<Stmt*, int>* fSlot = nullptr;
    GrowableArray<HeadSet*> fIn;
    // By slot: kDirty, kPending; by topological position also kChainsOn, that the next position is the
    // only successor and has no other predecessor.
    enum : std::uint8_t { kDirty = 1, kPending = 2, kChainsOn = 4 };
    GrowableArray<std::uint8_t> fMarks;
    HeadSet*& in(int aSlot) const { return fIn.begin()[aSlot]; }
    std::uint8_t& marks(int aSlot) const { return fMarks.begin()[aSlot]; }
    bool chainsOn(int aIndex) const { return marks(aIndex) & kChainsOn; }
    bool dirty(int aSlot) const { return marks(aSlot) & kDirty; }
    void setDirty(int aSlot, bool aOn) {
        std::uint8_t& m = marks(aSlot);
        m = aOn ? (m | kDirty) : (m & ~kDirty);
    }
    int fNumPending = 0;
    // Whether the entry sets are solved (computeEffects and solve ran); until then only the candidates
    // and their tables are made, and a query is answered where answerLocally can.
    bool fSolved = false;
    void solveAll();
    // By candidate: its statement's topological position, and where its indexed reads begin in
    // fCandReads (one past the last candidate: where they end). Made only where queries may be
    // answered locally.
    GrowableArray<int>* fCandAt = nullptr;
    GrowableArray<int>* fCandReadsAt = nullptr;
    GrowableArray<Var*>* fCandReads = nullptr;
    // Whether the statement's kills take candidate aIndex: kill_stmt's answer for that one, told
    // without the walk for a plain assignment and a statement of plain operands.
    bool killsCandidate(Stmt* aStmt, int aIndex) const;
    // Whether the candidate holds on entry to the statement at topological position aAt, found from the
    // few statements between its own and that one, as the solved sets would give it. False when that
    // cannot tell (too many of them, or unreachable ones).
    bool answerLocally(int aIndex, int aAt, bool& aYes) const;
    // Scratch of answerLocally, and the statements it walked for all queries so far: once they are
    // twice the order's, the sets are solved instead (a walk's step costs about twice a statement's
    // share of the solve).
    mutable StmtSerialBits fInOrder;
    mutable bool fInOrderMade = false;
    mutable BitVector* fLocalSet = nullptr;
    // The statements a query walked, as bits by serial, and their serials to clear them by: a serial
    // stays good after its statement goes.
    mutable std::vector<std::uint64_t> fLocalSeenBits;
    mutable std::vector<unsigned> fLocalSeen;
    mutable std::vector<Stmt*> fLocalWork;
    mutable int fLocalSteps = 0;
    // What a statement the local answers walk kills, found the first time any query walks it (queries
    // for the candidates of one stretch walk the same statements): the variable a plain assignment
    // writes, that its operands are plain, or the candidates its kill walk leaves. An open table by
    // serial, emptied when the graph has changed since it was filled.
    struct LocalKill {
        enum : std::uint8_t { kWritesTarget = 1, kWritesOperands, kLeaves, kWalk };
        unsigned fSerialPlusOne;
        std::uint8_t fKind;
        const void* fWhat; // the variable written, or the set of the candidates left
    };
    mutable std::vector<LocalKill> fLocalKills;
    mutable std::size_t fNumLocalKills = 0;
    mutable std::uint64_t fLocalKillsAt = 0;
    // The words the sets of candidates left take in all: they stop being kept at the order's length.
    mutable int fLocalLeftWords = 0;
    mutable BitVector* fLocalAll = nullptr;
    const LocalKill& localKillOf(Stmt* aStmt) const;
    // The statement's kill walk on aSet, its assignment (if any) the known target.
    void walkKills(Stmt* aStmt, BitVector* aSet) const;

  private:
    void buildKeepMasks();
    void computeEffects();
    void compute_available_expressions();
    void markBarriers();
    void collect(std::vector<char>& aNonLocal, std::vector<char>& aAliased);
    bool keep(Node* aCand, RhsScan& aScan) const;
    bool opaqueRead(Node* aNode) const;
    void scanRhs(Node* aNode, bool aIndexing, RhsScan& aScan) const;
    void indexReader(Var* aVar, int aIndex);
    void solve();
    // aBase: the stored set aSet was carried from, if any.
    void propagate(Stmt* aFrom, BitVector* aSet, const HeadSet* aBase);
    struct PropagateFrame {
        Stmt* fFrom;
        BitVector* fSet;
        int fNext;
        int fSlot; // the merge passed through, or -1 for the first frame
        const HeadSet* fBase;
    };
    std::vector<PropagateFrame> fPropagateWork;
    int slotOf(Stmt* aStmt);
    void setPending(int aSlot, bool aPending) {
        std::uint8_t& m = marks(aSlot);
        if (static_cast<bool>(m & kPending) != aPending) {
            m = aPending ? (m | kPending) : (m & ~kPending);
            fNumPending += aPending ? 1 : -1;
        }
    }
    bool mayWriteThroughPointers(AbstractCallExpr* aCall) const;
};

AvailableExpressions::AvailableExpressions(MemPool* aPool, Fcn* aFcn,
                                           AvailableExpressionsIterator::CandidateFilter aFilter,
                                           const PtrSet* aCandidates, Array<Stmt*>* aTopological,
                                           AvailableExpressionsCarry* aCarry, bool aLocalAnswers)
    : fPool(aPool), fFcn(aFcn), fCfg(aFcn->cfg()), fFilter(aFilter), fCandidates(aCandidates),
      fTopo(aTopological ? aTopological : carriedOrder(aPool, aFcn->cfg(), aCarry)), fCarry(aCarry),
      fAlias(analysis::AnalysisManager::getAlias(aFcn, aPool, Alias::Options(0))),
      fExprs(new (aPool) GrowableArray<Node*>(aPool)), fKills(aPool), fIn(aPool, 0), fMarks(aPool, 0) {
    fExprs->reserve(16);
    if (aLocalAnswers) {
        fCandAt = new (aPool) GrowableArray<int>(aPool);
        fCandAt->reserve(16);
        fCandReadsAt = new (aPool) GrowableArray<int>(aPool);
        fCandReadsAt->reserve(17);
        fCandReads = new (aPool) GrowableArray<Var*>(aPool);
        fCandReads->reserve(32);
    }
    cg_log_ct_fcn_event(CT_EVENT_AVAIL, aFcn, nullptr);
    CG_Ctx* ctx = aFcn->ctx();
    if (ctx && ctx->getModRefManager())
        fModRef = getModRefInfo(aFcn->scope(), aPool);
    compute_available_expressions();
    if (fCarry) {
        fCarry->keepOrder(fTopo, fCfg);
        fCarry->fBarrierMarksHold = fNoBarrierCall && !fCarry->fOrder.empty();
    }
}

AvailableExpressions::~AvailableExpressions() {
    fModRef.reset();
    fAlias.reset();
    // Everything else lives in the iterator's pool.
}

void AvailableExpressions::compute_available_expressions() {
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::AvailableExpressions::compute_available_expressions");
    // At most one candidate per statement.
    // A set of candidates is nearly always far smaller than the function.
    const int most = fCandidates ? std::min(fTopo->size(), cg_set_size(fCandidates)) : fTopo->size();
    fExprIndex = new (fPool) IdMap<Node*, int>(fPool, mapLog2For(most));
    fRhsVarExprs = new (fPool) IdMap<Var*, GrowableArray<int>*>(fPool);
    markBarriers();
    std::vector<char> nonLocal, aliased;
    collect(nonLocal, aliased);
    fWords = (fNumExprs + 63) / 64;
    fLocalOnlyMask = newSet();
    fUnaliasedOnlyMask = newSet();
    for (int i = 0; i < fNumExprs; ++i) {
        if (!nonLocal[i])
            fLocalOnlyMask->set_bit(i);
        if (!aliased[i])
            fUnaliasedOnlyMask->set_bit(i);
    }
    buildKeepMasks();
    prof.stop();
}

void AvailableExpressions::solveAll() {
    if (fSolved)
        return;
    fSolved = true;
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::AvailableExpressions::solve");
    computeEffects();
    solve();
    prof.stop();
}

namespace {
// The most statements answerLocally walks for one query: each is one statement's kill walk.
constexpr int kLocalSpan = 160;
} // namespace

const AvailableExpressions::LocalKill& AvailableExpressions::localKillOf(Stmt* aStmt) const {
    const unsigned key = aStmt->serial() + 1;
    std::size_t mask = fLocalKills.size() - 1;
    std::size_t h = 0;
    if (!fLocalKills.empty()) {
        for (h = (key * 0x9E3779B1u) & mask; fLocalKills[h].fSerialPlusOne; h = (h + 1) & mask)
            if (fLocalKills[h].fSerialPlusOne == key)
                return fLocalKills[h];
    }
    if (4 * (fNumLocalKills + 1) > 3 * fLocalKills.size()) {
        // The queries of one analysis walk a stretch or two of a few hundred statements: room for those
        // at once, or for all of a small function.
        std::size_t room = 2 * fLocalKills.size();
        if (room == 0)
            for (room = 64; room < 256 && 3 * room < 4 * static_cast<std::size_t>(fTopo->size()); room *= 2) {
            }
        std::vector<LocalKill> old(room, LocalKill{0, 0, nullptr});
        old.swap(fLocalKills);
        mask = fLocalKills.size() - 1;
        for (const LocalKill& k : old)
            if (k.fSerialPlusOne) {
                std::size_t to = (k.fSerialPlusOne * 0x9E3779B1u) & mask;
                while (fLocalKills[to].fSerialPlusOne)
                    to = (to + 1) & mask;
                fLocalKills[to] = k;
            }
        for (h = (key * 0x9E3779B1u) & mask; fLocalKills[h].fSerialPlusOne; h = (h + 1) & mask) {
        }
    }
    ++fNumLocalKills;
    LocalKill& k = fLocalKills[h];
    k = LocalKill{key, LocalKill::kWalk, nullptr};
    // kill_stmt's plain assignment: the write of the variable alone, which kills the candidates that
    // read it.
    AssignExpr* a = ExprStmt::isa(aStmt) && aStmt->numInData() == 1 ? AssignExpr::cast(aStmt->inData(0)) : nullptr;
    VarExpr* target = a && a->numInData() == 2 ? VarExpr::cast(a->inData(0)) : nullptr;
    if (target && target->numInData() == 0 && target->var() && a->inData(1) && isPlainValue(a->inData(1))) {
        k.fKind = LocalKill::kWritesTarget;
        k.fWhat = target->var();
        return k;
    }
    if (!a && !CloseScopeStmt::isa(aStmt) && !InitStmt::isa(aStmt) && hasPlainOperands(aStmt)) {
        k.fKind = LocalKill::kWritesOperands;
        return k;
    }
    // Each candidate's bit comes out of the walk by itself: one walk of them all answers for each.
    const int words = (fNumExprs + 63) / 64;
    if (fLocalLeftWords + words > fTopo->size())
        return k;
    fLocalLeftWords += words;
    if (!fLocalAll)
        fLocalAll = newSetOfAll();
    BitVector* left = newSet();
    left->copy(fLocalAll);
    walkKills(aStmt, left);
    k.fKind = LocalKill::kLeaves;
    k.fWhat = left;
    return k;
}

void AvailableExpressions::walkKills(Stmt* aStmt, BitVector* aSet) const {
    KillSink sink;
    sink.fSet = aSet;
    Var* written = nullptr;
    Node* c = assignment_of(aStmt, &written);
    sink.fKnownTarget = c && AssignExpr::isa(c) ? c : nullptr;
    kill_stmt(aStmt, sink);
}

bool AvailableExpressions::killsCandidate(Stmt* aStmt, int aIndex) const {
    if (isBarrier(aStmt))
        return true;
    auto readBy = [&](const Var* aVar) {
        for (int k = fCandReadsAt->get(aIndex), end = fCandReadsAt->get(aIndex + 1); k < end; ++k)
            if (fCandReads->get(k) == aVar)
                return true;
        return false;
    };
    const LocalKill& k = localKillOf(aStmt);
    switch (k.fKind) {
    case LocalKill::kWritesTarget:
        return readBy(static_cast<const Var*>(k.fWhat));
    case LocalKill::kWritesOperands:
        for (int i = 0, n = aStmt->numInData(); i < n; ++i)
            if (VarExpr* v = VarExpr::cast(aStmt->inData(i)); v && readBy(v->var()))
                return true;
        return false;
    case LocalKill::kLeaves:
        return !static_cast<const BitVector*>(k.fWhat)->bit_is_set(aIndex);
    default:
        break;
    }
    BitVector* set = fLocalSet ? fLocalSet : (fLocalSet = newSet());
    set->nclear_bits();
    set->set_bit(aIndex);
    walkKills(aStmt, set);
    return !set->bit_is_set(aIndex);
}

bool AvailableExpressions::answerLocally(int aIndex, int aAt, bool& aYes) const {
    if (!fCandAt || aIndex < 0 || aIndex >= fNumExprs || aAt < 0 || aAt >= fTopo->size())
        return false;
    const int from = fCandAt->get(aIndex);
    // Only its own statement generates a candidate; one that reads what it writes never holds. Nothing
    // holds at the start.
    if (fEffects[from].fGen != aIndex || aAt == 0) {
        aYes = false;
        return true;
    }
    if (fLocalSteps >= 2 * fTopo->size())
        return false;
    if (!fInOrderMade) {
        fInOrderMade = true;
        fInOrder.assign(fTopo->begin(), fTopo->end());
    }
    if (const std::uint64_t at = fCfg->modCount(); at != fLocalKillsAt) {
        std::fill(fLocalKills.begin(), fLocalKills.end(), LocalKill{0, 0, nullptr});
        fNumLocalKills = 0;
        fLocalKillsAt = at;
    }
    // The statements that reach aAt's entry without passing the candidate's own. Reaching the start
    // that way is a path on which it never held; every other path from the start passes its statement
    // last at some point and then one of these: it holds where none of them kills it. A statement the
    // order leaves out is one the start does not reach, where the solve carries nothing: left to it.
    const Stmt* own = fTopo->get(from);
    const Stmt* start = fTopo->get(0);
    auto& seen = fLocalSeen;
    auto& work = fLocalWork;
    for (const unsigned serial : seen)
        fLocalSeenBits[serial / 64] &= ~(std::uint64_t(1) << (serial % 64));
    seen.clear();
    work.clear();
    auto pushPreds = [&](const Stmt* aStmt) {
        for (int i = 0, n = aStmt->numInEdges(); i < n; ++i) {
            const Edge* e = aStmt->inEdge(i);
            work.push_back(e ? e->src() : nullptr);
        }
    };
    pushPreds(fTopo->get(aAt));
    int visited = 0;
    while (!work.empty()) {
        Stmt* x = work.back();
        work.pop_back();
        if (x == own)
            continue;
        if (!x || ++visited > kLocalSpan || !fInOrder.has(x)) {
            fLocalSteps += visited;
            return false;
        }
        const unsigned serial = x->serial();
        if (serial / 64 >= fLocalSeenBits.size())
            fLocalSeenBits.resize(serial / 64 + 1, 0);
        std::uint64_t& word = fLocalSeenBits[serial / 64];
        const std::uint64_t bit = std::uint64_t(1) << (serial % 64);
        if (word & bit) {
            --visited;
            continue;
        }
        word |= bit;
        seen.push_back(serial);
        if (x == start) {
            aYes = false;
            fLocalSteps += visited;
            return true;
        }
        if (killsCandidate(x, aIndex)) {
            aYes = false;
            fLocalSteps += visited;
            return true;
        }
        pushPreds(x);
    }
    fLocalSteps += visited;
    aYes = true;
    return true;
}

// The statements holding a call that asks for a barrier are found from the calls, on the graph's list
// of nodes (every operand of every statement is on it), rather than by walking every tree: a call
// counts for the statement its consumers lead up to, each of which holds it in the slot it names.
void AvailableExpressions::markBarriers() {
    IdSet<Stmt*> withBarrierCall(fPool);
    // Where the last analysis found no such call and the caller's edits made none, none is looked for.
    const bool noneToFind = fCarry && fCarry->fBarrierCalls == 0;
    int found = 0;
    for (Node* n = noneToFind ? nullptr : fCfg->firstNode(); n; n = n->next()) {
        // One class test turns away the nodes that are no call at all, nearly all of them.
        if (!AbstractCallExpr::isa(n) || !AvailableExpressionsCarry::asksBarrier(n))
            continue;
        ++found;
        Node* c = n;
        while (c && !c->isStmt()) {
            Node* parent = c->outData();
            c = parent && parent->inData(c->outDataDstIndex()) == c ? parent : nullptr;
        }
        if (c)
            withBarrierCall.put(Stmt::cast(c));
    }
    if (fCarry)
        fCarry->fBarrierCalls = found;
    fNoBarrierCall = withBarrierCall.isEmpty();
    // The marks the last analysis set on the same statements, finding no call either, are these.
    const bool marksHold = noneToFind && fCarry->fBarrierMarksHold && fCarry->sameOrder(fTopo);
    if (marksHold && !checkCarriedKills())
        return;
    for (int i = 1; i < fTopo->size(); ++i) {
        Stmt* s = fTopo->get(i);
        const bool barrier = LiteralTextStmt::isa(s) || ParallelVarClassifierStmt::isa(s) ||
                             (!fNoBarrierCall && withBarrierCall.contains(s));
        if (marksHold && barrier != isBarrier(s)) {
            std::fprintf(stderr, "available expressions: the barrier mark carried for statement %u is not its own\n",
                         s->serial());
            std::abort();
        }
        if (barrier)
            s->setFlags(kBarrierFlag);
        else
            s->clearFlags(kBarrierFlag);
    }
}

Node* AvailableExpressions::candidate_expr(Stmt* aStmt, Var** aWritten) const {
    Node* c = assignment_of(aStmt, aWritten);
    return c && typesMatch(c) ? c : nullptr;
}

Node* AvailableExpressions::assignment_of(Stmt* aStmt, Var** aWritten) const {
    if (InitStmt* init = InitStmt::cast(aStmt)) {
        if (aWritten)
            *aWritten = init->var();
        return aStmt;
    }
    ExprStmt* es = ExprStmt::cast(aStmt);
    AssignExpr* a = es ? AssignExpr::cast(es->expr()) : nullptr;
    if (!a)
        return nullptr;
    Expr* lhs = Expr::cast(a->inData(0));
    Expr* rhs = Expr::cast(a->inData(1));
    // A plain variable target, the common case, is its own referenced variable.
    VarExpr* target = VarExpr::cast(lhs);
    Var* written = !lhs || !rhs ? nullptr : target ? target->var() : ExprTools::getPartiallyReferencedVar(lhs, true);
    if (!written)
        return nullptr;
    if (aWritten)
        *aWritten = written;
    return a;
}

bool AvailableExpressions::typesMatch(Node* aAssignment) {
    AssignExpr* a = AssignExpr::cast(aAssignment);
    if (!a)
        return true; // an initialization
    Expr* lhs = Expr::cast(a->inData(0));
    Expr* rhs = Expr::cast(a->inData(1));
    PointerType* pt = PointerType::cast(lhs->type());
    return pt && pt->base() && rhs->type() && pt->base()->equals(rhs->type(), false, true, true, false, false, false);
}

// 1. calls with side effects, 3. indirect accesses
bool AvailableExpressions::opaqueRead(Node* aNode) const {
    if (AbstractCallExpr::isa(aNode)) {
        Fcn* callee = calleeOf(aNode);
        if (!callee || !EffectTools::isPure(callee))
            return true;
    }
    if (DerefExpr::isa(aNode)) {
        Expr* o = ExprTools::skipCasts(Expr::cast(aNode->inData(0)));
        if (VarExpr::isa(o))
            return false;
        if (DerefExpr::isa(o)) {
            VarExpr* v = VarExpr::cast(o->inData(0));
            if (v && v->var() && v->var()->isAliasSafe())
                return false;
        }
        return true;
    }
    AbstractCallExpr* call = AbstractCallExpr::cast(aNode);
    Fcn* callee = call ? calleeOf(call) : nullptr;
    if (!callee)
        return false;
    for (int k = 0; k < callee->numInputs() && k < call->numInputs(); ++k) {
        if (!PointerType::isa(callee->inputType(k)))
            continue;
        Var* v = ExprTools::getPartiallyReferencedVar(call->input(k), true);
        if (!v || !v->isReadOnly())
            return true;
    }
    return false;
}

// Every node of the right-hand side; the occurrences outside another occurrence are indexed.
void AvailableExpressions::scanRhs(Node* aRoot, bool aRootIndexing, RhsScan& aScan) const {
    if (!aRoot)
        return;
    const std::size_t base = fScanWork.size();
    fScanWork.push({aRoot, aRootIndexing});
    while (fScanWork.size() > base) {
        auto [node, indexing] = fScanWork.pop();
        if (!aScan.fOpaque && opaqueRead(node))
            aScan.fOpaque = true;
        if (VarExpr* ve = VarExpr::cast(node)) {
            Var* v = ve->var();
            if (v == aScan.fWritten)
                aScan.fReadsWritten = true;
            if (v) {
                const bool aliased = !fAlias.isNull() && fAlias->mayBeAliased(v);
                aScan.fAliasedRead = aScan.fAliasedRead || aliased;
                if (indexing) {
                    aScan.fReads->push_back(v);
                    aScan.fNonLocal = aScan.fNonLocal || fFcn->isNonLocalVar(v);
                    aScan.fIndexedAliased = aScan.fIndexedAliased || aliased;
                }
            }
            indexing = false;
        }
        for (int i = node->numInData() - 1; i >= 0; --i)
            if (Node* op = node->inData(i))
                fScanWork.push({op, indexing});
    }
}

bool AvailableExpressions::keep(Node* aCand, RhsScan& aScan) const {
    Expr* lhs = Expr::cast(aCand->inData(0));
    Expr* rhs = Expr::cast(aCand->inData(1));
    if (!lhs || !rhs)
        return false;
    scanRhs(rhs, true, aScan);
    // 2. aliased variables, unless the candidate is a plain copy
    // Variables are references here, so a plain copy reads its source through one dereference.
    const bool plainCopy =
        AssignExpr::isa(aCand) && (VarExpr::isa(rhs) || (DerefExpr::isa(rhs) && VarExpr::isa(rhs->inData(0))));
    if (!plainCopy && !fAlias.isNull()) {
        if (aScan.fAliasedRead)
            return false;
        for (int i = 0; i < aCand->numInData(); ++i)
            if (i != 1 && anyNode(aCand->inData(i), [&](Node* n) {
                    VarExpr* v = VarExpr::cast(n);
                    return v && v->var() && fAlias->mayBeAliased(v->var());
                }))
                return false;
    }
    if (aScan.fOpaque)
        return false;
    // 4. out = *in between an output and the input of the same name
    VarExpr* lv = VarExpr::cast(lhs);
    DerefExpr* d = DerefExpr::cast(rhs);
    VarExpr* rv = d ? VarExpr::cast(d->inData(0)) : nullptr;
    if (lv && rv && lv->var() && rv->var()) {
        const char* ln = cg_var_name(lv->var());
        const char* rn = cg_var_name(rv->var());
        if (ln && rn && std::strcmp(ln, rn) == 0 && fFcn->isOutputVar(lv->var()) && fFcn->isInputVar(rv->var()))
            return false;
    }
    return true;
}

// One walk of each candidate's right-hand side serves the filter, the index of readers and the gen.
void AvailableExpressions::collect(std::vector<char>& aNonLocal, std::vector<char>& aAliased) {
    fNumExprs = 0;
    const int n = fTopo->size();
    fEffects = static_cast<StmtEffect*>(mempool_alloc_fast(fPool, (n + 1) * sizeof(StmtEffect)));
    fKnownTargetAt = static_cast<const Node**>(mempool_alloc_fast(fPool, (n + 1) * sizeof(const Node*)));
    // A statement's target is found when its kills are walked, if they are, unless the scan below found it.
    for (int i = 0; i <= n; ++i) {
        fEffects[i] = StmtEffect{-1, 0};
        fKnownTargetAt[i] = kTargetNotAsked;
    }
    // A set of candidates alone (no filter) is a few statements of many: their bits by serial turn the
    // others away at one test each.
    StmtSerialBits setStmts;
    const bool bySet = !fFilter && fCandidates;
    if (bySet) {
        std::vector<const Stmt*> stmts;
        cg_set_for_each(
            fCandidates,
            [](const void* aElement, void* aData) {
                Node* c = static_cast<Node*>(const_cast<void*>(aElement));
                Stmt* s = InitStmt::isa(c) ? static_cast<Stmt*>(c) : (c ? Stmt::cast(c->outData()) : nullptr);
                if (s && candidateNodeOf(s) == c)
                    static_cast<std::vector<const Stmt*>*>(aData)->push_back(s);
            },
            &stmts);
        setStmts.assign(stmts);
    }
    std::vector<Var*> reads;
    for (int i = 1; i < n; ++i) {
        Stmt* s = fTopo->get(i);
        if (bySet && !setStmts.has(s))
            continue;
        // The filter or the set first, on the node a candidate of the statement would be: it turns away
        // most statements before their target is looked for.
        Node* raw = candidateNodeOf(s);
        // Neither an initialization nor an assignment: no candidate.
        if (!raw || (fFilter && !fFilter(raw)) || (fCandidates && !cg_set_is_member(fCandidates, raw)))
            continue;
        RhsScan scan;
        Node* c = assignment_of(s, &scan.fWritten);
        if (!c)
            continue;
        if (AssignExpr::isa(c))
            fKnownTargetAt[i] = c;
        if (!typesMatch(c))
            continue;
        reads.clear();
        scan.fReads = &reads;
        if (!keep(c, scan))
            continue;
        const int index = fNumExprs++;
        fEffects[i].fGen = scan.fReadsWritten ? -1 : index;
        fExprs->append(c);
        fExprIndex->put(c, index);
        aNonLocal.push_back(scan.fNonLocal);
        aAliased.push_back(scan.fIndexedAliased);
        for (Var* v : reads)
            indexReader(v, index);
        if (fCandAt) {
            fCandAt->append(i);
            fCandReadsAt->append(fCandReads->size());
            for (Var* v : reads)
                fCandReads->append(v);
        }
    }
    if (fCandAt)
        fCandReadsAt->append(fCandReads->size());
}

void AvailableExpressions::indexReader(Var* aVar, int aIndex) {
    GrowableArray<int>* list = nullptr;
    if (!fRhsVarExprs->get(aVar, list)) {
        list = new (fPool) GrowableArray<int>(fPool);
        list->reserve(3);
        fRhsVarExprs->put(aVar, list);
    }
    // A candidate that reads the variable twice is listed once.
    if (list->size() == 0 || list->get(list->size() - 1) != aIndex)
        list->append(aIndex);
}

int AvailableExpressions::gen_index(Stmt* aStmt) const {
    Node* c = candidate_expr(aStmt);
    int i = -1;
    if (!c || !fExprIndex->get(c, i))
        return -1;
    return gen_candidate(i);
}

// Candidate aIndex, unless its statement writes what it reads.
int AvailableExpressions::gen_candidate(int aIndex) const {
    Node* c = fExprs->get(aIndex);
    const int i = aIndex;
    Var* written = ExprTools::getPartiallyReferencedVar(Expr::cast(c->inData(0)), true);
    if (InitStmt* init = InitStmt::cast(c))
        written = init->var();
    return containsVarExprOf(c->inData(1), written) ? -1 : i;
}

void AvailableExpressions::gen_stmt(Stmt* aStmt, BitVector* aSet) const {
    const int i = gen_index(aStmt);
    if (i >= 0)
        aSet->set_bit(i);
}

void AvailableExpressions::kill_stmt(Stmt* aStmt, BitVector* aSet) const {
    KillSink sink;
    sink.fSet = aSet;
    kill_stmt(aStmt, sink);
}

void AvailableExpressions::buildKeepMasks() {
    // Two bits cleared cost less than a pass over the words, and far less than making the mask: a small
    // function has no mask at all.
    constexpr int kFewReaders = 2;
    const int words = (fNumExprs + 63) / 64;
    BitVector* full = nullptr;
    for (MapIterator<Var*, GrowableArray<int>*> it = fRhsVarExprs->iterator(); it.hasCurrent(); it.advance()) {
        GrowableArray<int>* list = it.currentValue();
        if (list->size() * 2 < words || list->size() <= kFewReaders)
            continue;
        if (!fRhsVarKeep)
            fRhsVarKeep = new (fPool) IdMap<Var*, BitVector*>(fPool);
        if (!full)
            full = newSetOfAll();
        BitVector* keep = newSet();
        keep->copy(full);
        for (int k = 0; k < list->size(); ++k)
            keep->clear_bit(list->get(k));
        fRhsVarKeep->put(it.currentKey(), keep);
    }
    if (full)
        destroyBitVector(full);
}

// The last analysis' records by serial, those of the statements edited since left out; the new ones
// go to the carry in this analysis' order.
class AvailableExpressions::CarriedKills {
  public:
    explicit CarriedKills(AvailableExpressionsCarry* aCarry) : fCarry(aCarry) {
        if (!fCarry)
            return;
        fOld.swap(fCarry->fKillRecords);
        fCarry->fKillRecords.reserve(fOld.size() + 16);
        std::size_t room = 16;
        while (room < 2 * fOld.size())
            room *= 2;
        fMask = room - 1;
        fTable.assign(room, 0);
        for (std::size_t k = 0; k < fOld.size(); ++k) {
            std::size_t h = slot(fOld[k].fSerial);
            while (fTable[h])
                h = (h + 1) & fMask;
            fTable[h] = static_cast<std::uint32_t>(k + 1);
        }
        for (unsigned serial : fCarry->fEdited)
            if (std::uint32_t at = find(serial))
                fOld[at - 1].fStmt = nullptr;
        fCarry->fEdited.clear();
    }
    // The record of aStmt as it was walked, or null.
    const AvailableExpressionsCarry::KillRecord* recordOf(const Stmt* aStmt) const {
        if (!fCarry || fOld.empty())
            return nullptr;
        const std::uint32_t at = find(aStmt->serial());
        return at && fOld[at - 1].fStmt == aStmt ? &fOld[at - 1] : nullptr;
    }

  private:
    std::size_t slot(unsigned aSerial) const { return (aSerial * 0x9E3779B1u) & fMask; }
    std::uint32_t find(unsigned aSerial) const {
        for (std::size_t h = slot(aSerial);; h = (h + 1) & fMask) {
            const std::uint32_t at = fTable[h];
            if (!at || fOld[at - 1].fSerial == aSerial)
                return at;
        }
    }
    AvailableExpressionsCarry* fCarry;
    std::vector<AvailableExpressionsCarry::KillRecord> fOld;
    std::vector<std::uint32_t> fTable;
    std::size_t fMask = 0;
};

// Each statement is walked once; solving and iterating then apply the stored effects.
void AvailableExpressions::computeEffects() {
    const int n = fTopo->size();
    fIn.reserveExactly(n);
    fMarks.reserveExactly(n);
    for (int i = 0; i < n; ++i) {
        fIn.append(nullptr);
        fMarks.append(0);
    }
    int slots = 0;
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n) {
            Stmt* s = fTopo->get(i);
            Stmt* t = fTopo->get(i + 1);
            // The one edge out of s is the one into t.
            const Edge* e = s->numOutEdges() == 1 && t->numInEdges() == 1 ? s->outEdge(0) : nullptr;
            if (e && e == t->inEdge(0))
                marks(i) |= kChainsOn;
        }
        slots += i == 0 || !chainsOn(i - 1) || !chainsOn(i);
    }
    // Sized for the heads and ends only: inside long chains most statements need no slot.
    fSlot = new (fPool) IdMap<Stmt*, int>(fPool, mapLog2For(slots));
    KillSink sink;
    fKills.expect(n);
    sink.fRecord = &fKills;
    const bool recordKills = fCarry && carriesAll(fCfg);
    if (fCarry && !recordKills)
        fCarry->forgetKills();
    CarriedKills carried(recordKills ? fCarry : nullptr);
    const bool checking = checkCarriedKills();
    for (int i = 0; i < n; ++i) {
        Stmt* s = fTopo->get(i);
        // Only chain heads and ends are ever looked up: a propagation goes from an end to the heads
        // that follow it (the only edge into a statement inside a chain comes from the one before it).
        if (i == 0 || !chainsOn(i - 1) || !chainsOn(i))
            fSlot->put(s, i);
        const std::uint32_t first = fKills.size();
        if (first >> StmtEffect::kFlagShift)
            throw std::bad_alloc(); // more kills than a statement's record can name
        sink.fFlags = 0;
        sink.fKnownTarget = fKnownTargetAt[i];
        // Asked only of a statement whose kills are walked: neither an initialization nor an assignment
        // has none.
        auto knownTarget = [&]() {
            if (sink.fKnownTarget == kTargetNotAsked) {
                Var* written = nullptr;
                Node* c = candidateNodeOf(s) ? assignment_of(s, &written) : nullptr;
                sink.fKnownTarget = c && AssignExpr::isa(c) ? c : nullptr;
            }
        };
        if (replayKills(s, sink, carried)) {
            if (checking) {
                knownTarget();
                checkReplay(s, sink, first);
            }
        } else {
            knownTarget();
            // A barrier kills all by itself; a scope's end and an initialization name variables outside
            // their operands, which the edits in between may take away.
            const bool record = recordKills && !isBarrier(s) && !CloseScopeStmt::isa(s) && !InitStmt::isa(s);
            const std::size_t from = record ? fCarry->fKillItems.size() : 0;
            sink.fCapture = record ? &fCarry->fKillItems : nullptr;
            kill_stmt(s, sink);
            sink.fCapture = nullptr;
            if (record)
                fCarry->fKillRecords.push_back({s, s->serial(), static_cast<std::uint32_t>(from),
                                                static_cast<std::uint32_t>(fCarry->fKillItems.size()), sink.fFlags});
        }
        if (sink.fFlags & KillSink::kAll)
            fKills.truncate(first);
        StmtEffect& e = fEffects[i];
        e.fFirstAndFlags = first | (static_cast<std::uint32_t>(sink.fFlags) << StmtEffect::kFlagShift);
        if (i == 0)
            e.fGen = gen_index(s);
    }
    fEffects[n].fFirstAndFlags = fKills.size();
    // Only the kills above asked for them.
    mempool_recycle(fKnownTargetAt);
    fKnownTargetAt = nullptr;
}

// Flattened, as propagate below: the set operations inline.
[[gnu::flatten]] void AvailableExpressions::transfer(int aIndex, BitVector* aOut) const {
    const StmtEffect& e = fEffects[aIndex];
    const std::uint8_t flags = e.flags();
    if (flags & KillSink::kAll) {
        aOut->nclear_bits();
    } else {
        // Every set here has the candidates' words.
        std::uint64_t* words = aOut->wordData();
        if (flags & KillSink::kLocalOnly)
            andWords(words, fLocalOnlyMask->wordData(), fWords);
        if (flags & KillSink::kUnaliasedOnly)
            andWords(words, fUnaliasedOnlyMask->wordData(), fWords);
        for (std::uint32_t k = e.first(), end = fEffects[aIndex + 1].first(); k < end; ++k) {
            const KillList::Entry entry = fKills.get(k);
            switch (entry & KillList::kKindMask) {
            case KillList::kList: {
                const auto* list = reinterpret_cast<const GrowableArray<int>*>(entry);
                for (int j = 0; j < list->size(); ++j)
                    aOut->clear_bit(list->get(j));
                break;
            }
            case KillList::kMask:
                andWords(words, reinterpret_cast<const BitVector*>(entry & ~KillList::kKindMask)->wordData(), fWords);
                break;
            default:
                aOut->clear_bit(static_cast<int>(entry >> 2));
                break;
            }
        }
    }
    if (e.fGen >= 0)
        aOut->set_bit(e.fGen);
}

void AvailableExpressions::transfer(Stmt* aStmt, BitVector* aOut) const {
    int i = -1;
    if (fSlot->get(aStmt, i) && i < fTopo->size() && fTopo->get(i) == aStmt) {
        transfer(i, aOut);
        return;
    }
    kill_stmt(aStmt, aOut);
    gen_stmt(aStmt, aOut);
}

void AvailableExpressions::kill_stmt(Stmt* aStmt, KillSink& aSet) const {
    if (isBarrier(aStmt)) {
        aSet.all();
        return;
    }
    if (CloseScopeStmt* close = CloseScopeStmt::cast(aStmt)) {
        Scope* scope = close->openStmt() ? close->openStmt()->scope() : nullptr;
        for (Symbol* s = scope ? scope->head() : nullptr; s; s = s->next())
            if (Var* v = cg_var(s))
                kill_var(v, aSet);
        return;
    }
    // An initialization writes its variable, though its first operand is not a reference.
    if (InitStmt* init = InitStmt::cast(aStmt)) {
        kill_var(init->var(), aSet);
        kill_node(init->rhs(), aSet);
        return;
    }
    if (killPlainAssignment(aStmt, aSet))
        return;
    if (hasPlainOperands(aStmt)) {
        for (int i = 0, n = aStmt->numInData(); i < n; ++i)
            if (VarExpr* v = VarExpr::cast(aStmt->inData(i)))
                kill_var(v->var(), aSet);
        return;
    }
    // A statement is none of the expressions kill_node tells apart: only its operands matter.
    kill_operands(aStmt, aSet);
}

namespace {
// What the kill walk makes of a node of each class in the value of a plain assignment: an operator
// only walks its operands; a constant and a read of a variable that is not a pointer write nothing.
enum class KillShape : std::uint8_t { Operator, Const, Deref, Other };
struct KillShapes {
    KillShape fOf[NC_NumClasses];
};
constexpr KillShapes makeKillShapes() {
    KillShapes t{};
    for (int c = 0; c < NC_NumClasses; ++c) {
        const NodeClassId k = static_cast<NodeClassId>(c);
        auto is = [&](NodeClassId aAncestor) { return nodeClassDerivesFrom(k, aAncestor); };
        if (is(NC_ConstExpr))
            t.fOf[c] = KillShape::Const;
        else if (is(NC_DerefExpr))
            t.fOf[c] = KillShape::Deref;
        else if (!is(NC_Expr) || is(NC_AssignExpr) || is(NC_AbstractCallExpr) || is(NC_MemberRefExpr) ||
                 is(NC_MatrixRefExpr) || is(NC_VarExpr))
            t.fOf[c] = KillShape::Other;
        else
            t.fOf[c] = KillShape::Operator;
    }
    return t;
}
constexpr KillShapes kKillShapes = makeKillShapes();

// Operators over constants and reads of variables that are not pointers: a value whose walk writes
// nothing.
[[gnu::flatten]] bool isPlainValue(Node* aRoot) {
    constexpr int kDepth = 32;
    Node* stack[kDepth];
    int top = 0;
    stack[top++] = aRoot;
    while (top > 0) {
        Node* n = stack[--top];
        if (!n)
            return false;
        const KillShape shape = kKillShapes.fOf[n->nodeClass()];
        const int operands = n->numInData();
        switch (shape) {
        case KillShape::Const:
            if (operands != 0)
                return false;
            continue;
        case KillShape::Deref: {
            VarExpr* o = operands == 1 ? VarExpr::cast(n->inData(0)) : nullptr;
            Var* v = o ? o->var() : nullptr;
            if (!v || PointerType::isa(v->type()))
                return false;
            continue;
        }
        case KillShape::Operator:
            if (top + operands > kDepth)
                return false;
            for (int i = operands - 1; i >= 0; --i)
                stack[top++] = n->inData(i);
            continue;
        case KillShape::Other:
            return false;
        }
    }
    return true;
}
} // namespace

// `x = v` with v operators over constants and reads of variables that are not pointers (most
// statements): the walk would find the write of x alone, so it is told without the walk's tasks.
[[gnu::flatten]] bool AvailableExpressions::killPlainAssignment(Stmt* aStmt, KillSink& aSet) const {
    Node* a = aSet.fKnownTarget ? const_cast<Node*>(aSet.fKnownTarget) : nullptr;
    if (!a || a->numInData() != 2 || !ExprStmt::isa(aStmt) || aStmt->numInData() != 1 || aStmt->inData(0) != a)
        return false;
    VarExpr* target = VarExpr::cast(a->inData(0));
    Var* written = target && target->numInData() == 0 ? target->var() : nullptr;
    if (!written || !isPlainValue(a->inData(1)))
        return false;
    kill_var(written, aSet);
    return true;
}

void AvailableExpressions::kill_var(Var* aVar, KillSink& aSet) const {
    if (aSet.fCapture && aVar)
        aSet.fCapture->push_back(reinterpret_cast<std::uintptr_t>(aVar));
    GrowableArray<int>* list = nullptr;
    if (!aVar || !fRhsVarExprs->get(aVar, list))
        return;
    BitVector* keep = nullptr;
    if (fRhsVarKeep && fRhsVarKeep->get(aVar, keep)) {
        aSet.varMask(keep);
        return;
    }
    aSet.varList(list);
}

void AvailableExpressions::kill_node(Node* aNode, KillSink& aSet) const {
    runKill({KillTask::Node_, 0, aNode}, aSet);
}

void AvailableExpressions::kill_operands(Node* aNode, KillSink& aSet) const {
    runKill({KillTask::OperandsFrom, 0, aNode}, aSet);
}

// Flattened: left to itself the compiler calls the node accessors of the walk out of line.
[[gnu::flatten]] void AvailableExpressions::runKill(const KillTask& aTask, KillSink& aSet) const {
    const std::size_t base = fKillWork.size();
    fKillWork.push_back(aTask);
    while (fKillWork.size() > base) {
        const KillTask t = fKillWork.back();
        fKillWork.pop_back();
        switch (t.fKind) {
        case KillTask::Node_:
            stepKillNode(t.fNode, aSet);
            break;
        case KillTask::OperandsFrom:
            stepKillOperand(t.fNode, t.fIndex, aSet);
            break;
        case KillTask::SpineFrom:
            stepKillSpine(t.fNode, t.fIndex);
            break;
        case KillTask::CallGlobals:
            killCallGlobals(AbstractCallExpr::cast(t.fNode), aSet);
            break;
        }
    }
}

// What a node writes by itself; its operands' kills are pushed, the first on top.
void AvailableExpressions::stepKillNode(Node* aNode, KillSink& aSet) const {
    if (!aNode)
        return;
    if (AssignExpr* a = AssignExpr::cast(aNode)) {
        if (a != aSet.fKnownTarget && !ExprTools::getPartiallyReferencedVar(a->lhs(), true))
            aSet.andMask(fUnaliasedOnlyMask, KillSink::kUnaliasedOnly);
    }
    if (CallExpr::isa(aNode) || MultiOutputCallExpr::isa(aNode)) {
        AbstractCallExpr* call = AbstractCallExpr::cast(aNode);
        Fcn* callee = calleeOf(call);
        if (mayWriteThroughPointers(call))
            aSet.andMask(fUnaliasedOnlyMask, KillSink::kUnaliasedOnly);
        if (fModRef.isNull()) {
            if (!callee || !EffectTools::isPure(callee))
                aSet.andMask(fLocalOnlyMask, KillSink::kLocalOnly);
            for (int i = aNode->numInData() - 1; i >= 0; --i)
                pushKill(KillTask::Node_, aNode->inData(i));
            return;
        }
        // Inputs, then the callee's globals, then the outputs.
        if (MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(aNode))
            for (int i = multi->numOutputs() - 1; i >= 0; --i)
                pushKill(KillTask::Node_, multi->output(i));
        pushKill(KillTask::CallGlobals, call);
        Ref<FunctionModRefInfo> info = fModRef->lookup(callee);
        for (int k = call->numInputs() - 1; k >= 0; --k) {
            Expr* in = call->input(k);
            if (k >= info->numParameters()) {
                pushKill(KillTask::Node_, in);
                continue;
            }
            Ref<ParamModRefInfo> p = info->getParameterInfo(k);
            if (p->getWrites() || p->getWritesMemory() || anyNode(in, [](Node* n) { return AbstractCallExpr::isa(n); }))
                pushKill(KillTask::Node_, in);
        }
        return;
    }
    Node* parent = aNode->outData();
    if (MemberRefExpr::isa(aNode) ||
        (MatrixRefExpr::isa(aNode) && AssignExpr::isa(parent) && aNode->outDataDstIndex() == 0)) {
        if (ExprTools::getPartiallyReferencedVar(Expr::cast(aNode), true)) {
            kill_lvalue(Expr::cast(aNode), aSet);
            return;
        }
    } else if (DerefExpr::isa(aNode)) {
        VarExpr* o = VarExpr::cast(ExprTools::skipCasts(Expr::cast(aNode->inData(0))));
        if (o && o->var() && !PointerType::isa(o->var()->type()))
            return;
        if (o && DerefExpr::isa(parent))
            return;
    } else if (VarExpr* ve = VarExpr::cast(aNode)) {
        kill_var(ve->var(), aSet);
        return;
    }
    stepKillOperand(aNode, 0, aSet);
}

void AvailableExpressions::killCallGlobals(AbstractCallExpr* aCall, KillSink& aSet) const {
    Ref<FunctionModRefInfo> info = fModRef->lookup(calleeOf(aCall));
    GlobalVarSet* globals = info->getGlobals().get();
    if (!globals)
        return;
    if (globals->containsAllInCategory(Write))
        aSet.andMask(fLocalOnlyMask, KillSink::kLocalOnly);
    else
        for (auto it = globals->fastIterator(); it.hasCurrent(); it.advance())
            if (globals->containsVarInCategory(it.currentKey(), Write))
                kill_var(it.currentKey(), aSet);
}

// The kills of aNode's operands from slot aIndex on: this slot's now (or pushed on top), the rest
// after it.
void AvailableExpressions::stepKillOperand(Node* aNode, int aIndex, KillSink& aSet) const {
    for (int i = aIndex; i < aNode->numInData(); ++i) {
        // The common leaves directly: a variable is written, a constant does nothing.
        Node* c = aNode->inData(i);
        if (c && c->numInData() == 0) {
            if (VarExpr* ve = VarExpr::cast(c)) {
                kill_var(ve->var(), aSet);
                continue;
            }
            if (ConstExpr::isa(c))
                continue;
        } else if (DerefExpr::isa(c)) {
            // The commonest read, of a variable that is not a pointer, writes nothing.
            VarExpr* o = VarExpr::cast(c->inData(0));
            if (o && o->var() && !PointerType::isa(o->var()->type()))
                continue;
        }
        if (i + 1 < aNode->numInData())
            pushKill(KillTask::OperandsFrom, aNode, i + 1);
        if (c && c == aSet.fKnownTarget)
            // The statement's assignment of a variable: none of kill_node's cases but its operands.
            pushKill(KillTask::OperandsFrom, c, 0);
        else
            pushKill(KillTask::Node_, c);
        return;
    }
}

// Indices and other operands along a reference's spine, from operand aIndex of aNode on.
void AvailableExpressions::stepKillSpine(Node* aNode, int aIndex) const {
    for (Node* n = aNode; n && !VarExpr::isa(n); n = n->inData(0), aIndex = 1)
        if (aIndex < n->numInData()) {
            pushKill(KillTask::SpineFrom, n, aIndex + 1);
            pushKill(KillTask::Node_, n->inData(aIndex));
            return;
        }
}

// Not pure, unknown, given a pointer, or writing an output that is not a variable's storage.
bool AvailableExpressions::mayWriteThroughPointers(AbstractCallExpr* aCall) const {
    Fcn* callee = calleeOf(aCall);
    if (!callee || !EffectTools::isPure(callee))
        return true;
    for (int k = 0; k < aCall->numInputs(); ++k)
        if (aCall->input(k) && PointerType::isa(aCall->input(k)->type()))
            return true;
    if (MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(aCall))
        for (int i = 0; i < multi->numOutputs(); ++i)
            if (multi->output(i) && !ExprTools::getPartiallyReferencedVar(multi->output(i), true))
                return true;
    return false;
}

void AvailableExpressions::kill_lvalue(Expr* aRef, KillSink& aSet) const {
    Var* var = ExprTools::getPartiallyReferencedVar(aRef, true);
    if (!var) {
        client_assertion_failed_internal("varExpr != 0");
        return;
    }
    if (UnionType::isa(var->type()) ||
        (PointerType::isa(var->type()) && UnionType::isa(PointerType::cast(var->type())->base()))) {
        kill_var(var, aSet);
    } else {
        if (aSet.fCapture)
            aSet.fCapture->push_back(reinterpret_cast<std::uintptr_t>(aRef) | 1);
        killPartial(aRef, aSet);
    }
    // Indices and other operands along the reference's spine are evaluated, so they may write too.
    pushKill(KillTask::SpineFrom, aRef, 1);
}

void AvailableExpressions::killPartial(Expr* aRef, KillSink& aSet) const {
    Var* var = ExprTools::getPartiallyReferencedVar(aRef, true);
    GrowableArray<int>* list = nullptr;
    if (var && fRhsVarExprs->get(var, list))
        for (int k = 0; k < list->size(); ++k) {
            const int j = list->get(k);
            if (aSet.mayHold(j) && may_overlap(aRef, Expr::cast(fExprs->get(j)->inData(1))))
                aSet.bit(j);
        }
}

void AvailableExpressions::checkReplay(Stmt* aStmt, KillSink& aSink, std::uint32_t aFirst) {
    const std::uint32_t mid = fKills.size();
    const std::uint8_t flags = aSink.fFlags;
    aSink.fFlags = 0;
    kill_stmt(aStmt, aSink);
    bool same = aSink.fFlags == flags && fKills.size() - mid == mid - aFirst;
    for (std::uint32_t k = 0; same && k < mid - aFirst; ++k)
        same = fKills.get(aFirst + k) == fKills.get(mid + k);
    if (!same) {
        std::fprintf(stderr, "available expressions in %s: the kills carried for statement %u are not its walk's\n",
                     fFcn->name(), aStmt->serial());
        std::abort();
    }
    fKills.truncate(mid);
    aSink.fFlags = flags;
}

bool AvailableExpressions::replayKills(Stmt* aStmt, KillSink& aSet, CarriedKills& aCarried) const {
    if (isBarrier(aStmt))
        return false;
    const AvailableExpressionsCarry::KillRecord* r = aCarried.recordOf(aStmt);
    if (!r)
        return false;
    for (std::uint32_t k = r->fFirst; k < r->fEnd; ++k) {
        const std::uintptr_t e = fCarry->fKillItems[k];
        if (e & 1)
            killPartial(reinterpret_cast<Expr*>(e & ~std::uintptr_t(1)), aSet);
        else
            kill_var(reinterpret_cast<Var*>(e), aSet);
    }
    aSet.fFlags |= r->fFlags;
    fCarry->fKillRecords.push_back(*r);
    return true;
}

Array<Stmt*>* AvailableExpressionsCarry::takeOrder(MemPool* aPool, const Cfg* aCfg) {
    if (!fOrderHolds || fOrder.empty()) {
        fBarrierMarksHold = false; // statements may have been made since
        return nullptr;
    }
    fOrderHolds = false;
    auto* order = new (aPool) Array<Stmt*>(aPool, static_cast<int>(fOrder.size()));
    std::copy(fOrder.begin(), fOrder.end(), order->begin());
    if (checkCarriedKills()) {
        const Array<Stmt*>* built = aCfg->topological(aPool);
        if (built->size() != order->size() || !std::equal(order->begin(), order->begin() + order->size(), built->begin())) {
            std::fprintf(stderr, "available expressions: the order carried (%d statements) is not the graph's (%d)\n",
                         order->size(), built->size());
            std::abort();
        }
    }
    return order;
}

void AvailableExpressionsCarry::keepOrder(const Array<Stmt*>* aOrder, const Cfg* aCfg) {
    fOrderHolds = false;
    // The order taken back unchanged keeps its statements' marks.
    const bool marksHold = fBarrierMarksHold && aOrder && sameOrder(aOrder);
    if (aOrder && carriesAll(aCfg))
        fOrder.assign(aOrder->begin(), aOrder->begin() + aOrder->size());
    else
        fOrder.clear();
    fBarrierMarksHold = marksHold && !fOrder.empty();
}

bool AvailableExpressionsCarry::sameOrder(const Array<Stmt*>* aOrder) const {
    return aOrder && !fOrder.empty() && static_cast<std::size_t>(aOrder->size()) == fOrder.size() &&
           std::equal(fOrder.begin(), fOrder.end(), aOrder->begin());
}

void AvailableExpressionsCarry::orderWithout(const std::vector<Stmt*>& aRemoved) {
    if (fOrder.empty())
        return;
    fOrderHolds = true;
    if (aRemoved.empty())
        return;
    // The statements that went are only compared by address (no other was made since), in a table of
    // their own: a few of them against every statement of the order.
    std::size_t room = 16;
    while (room < 2 * aRemoved.size())
        room *= 2;
    const std::size_t mask = room - 1;
    auto slot = [&](const Stmt* aStmt) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(aStmt) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    };
    std::vector<const Stmt*> gone(room, nullptr);
    for (const Stmt* s : aRemoved) {
        std::size_t h = slot(s);
        while (gone[h] && gone[h] != s)
            h = (h + 1) & mask;
        gone[h] = s;
    }
    auto went = [&](const Stmt* aStmt) {
        for (std::size_t h = slot(aStmt);; h = (h + 1) & mask) {
            if (!gone[h])
                return false;
            if (gone[h] == aStmt)
                return true;
        }
    };
    fOrder.erase(std::remove_if(fOrder.begin(), fOrder.end(), went), fOrder.end());
}

bool AvailableExpressionsCarry::asksBarrier(const Node* aNode) {
    if (!CallExpr::isa(aNode) && !MultiOutputCallExpr::isa(aNode))
        return false;
    Fcn* callee = calleeOf(aNode);
    return callee && callee->hasMoveBarrier();
}

void AvailableExpressionsCarry::forget(const Stmt* aStmt) {
    if (aStmt && !fKillRecords.empty())
        fEdited.push_back(aStmt->serial());
}

// A read that is not a plain dereference of the variable (its address escapes into the expression)
// always overlaps; otherwise the value each dereference feeds is asked against the written place.
bool AvailableExpressions::may_overlap(Expr* aLhs, Expr* aRhs) const {
    if (!aLhs || !aRhs) {
        client_assertion_failed_internal("aLhs != 0 && aRhs != 0");
        return true;
    }
    std::vector<Expr*> reads;
    if (anyNode(aRhs, [&](Node* n) {
            if (!VarExpr::isa(n))
                return false;
            Node* parent = n == aRhs ? nullptr : n->outData();
            if (!DerefExpr::isa(parent))
                return true;
            // The expression that consumes the value read, while it is part of the right-hand side.
            Expr* read = Expr::cast(parent);
            while (read != aRhs && CastExpr::isa(read->outData()))
                read = Expr::cast(read->outData());
            if (read != aRhs)
                read = Expr::cast(read->outData());
            reads.push_back(read);
            return false;
        }))
        return true;
    for (Expr* r : reads)
        if (DataDependency::dependenceByAddress(aLhs, r, fAlias.get()) != DataDependency::Independent)
            return true;
    return false;
}

// Each pass walks the topological order, carrying the set along straight-line chains. From the second
// pass on, a chain whose head set did not change since it was last walked is passed over: it would
// compute the same sets again, and meeting them into its successors changes nothing.
void AvailableExpressions::solve() {
    const int n = fTopo->size();
    if (n < 1)
        return;
    bool first = true;
    do {
        BitVector* w = newSet();
        const HeadSet* base = nullptr;
        bool live = first;
        for (int i = 0; i + 1 < n; ++i) {
            if (live)
                transfer(i, w);
            if (chainsOn(i))
                continue;
            if (live)
                propagate(fTopo->get(i), w, base);
            // A statement that no propagation reached (unreachable from the start) starts empty.
            const int t = i + 1;
            HeadSet* stored = in(t);
            live = first || dirty(t) || !stored;
            setDirty(t, false);
            if (live) {
                if (stored) {
                    load(stored, w);
                } else {
                    w->nclear_bits();
                    in(t) = storeSet(w);
                }
                base = in(t);
            }
            setPending(t, false);
        }
        destroyBitVector(w);
        first = false;
    } while (fNumPending > 0);
}

std::uint32_t AvailableExpressions::segmentOf(const Word* aWords, int aCount) const {
    Word any = 0;
    for (int i = 0; i < aCount; ++i)
        any |= aWords[i];
    if (!any)
        return 0;
    if (fSegRoomLeft == 0) {
        constexpr int kSegsABlock = 32;
        fSegRoom = static_cast<Word*>(mempool_alloc_fast(fPool, kSegsABlock * kSegWords * sizeof(Word)));
        fSegRoomLeft = kSegsABlock;
    }
    Word* seg = fSegRoom;
    fSegRoom += kSegWords;
    --fSegRoomLeft;
    std::memcpy(seg, aWords, aCount * sizeof(Word));
    fSegments.push_back(seg);
    return static_cast<std::uint32_t>(fSegments.size() - 1);
}

AvailableExpressions::HeadSet* AvailableExpressions::storeSet(const BitVector* aSet, const HeadSet* aBase) const {
    // A head's record is taken from a block of them: one is stored at every chain head.
    if (fHeadRoomLeft == 0) {
        constexpr int kHeadsABlock = 64;
        fHeadRoom = static_cast<HeadSet*>(mempool_alloc_fast(fPool, kHeadsABlock * sizeof(HeadSet)));
        fHeadRoomLeft = kHeadsABlock;
    }
    HeadSet* h = fHeadRoom++;
    --fHeadRoomLeft;
    const unsigned count = static_cast<unsigned>(aSet->count());
    const bool sparse = 32 * static_cast<std::size_t>(count) < static_cast<std::size_t>(fNumExprs);
    if (sparse && count < kFewIndices)
        return storeIndices(h, aSet, count);
    // Else the smaller form: the indices take 4 bytes a candidate held; the segments 4 bytes each, and a
    // segment of their own for each that is not empty and not the same as the set's it was carried from.
    // A set with a few hundred candidates in a function of a hundred thousand shares most of its
    // segments with the one before it, where its indices took kilobytes at each of many heads.
    const int segs = numSegs();
    const std::uint32_t* shared = aBase ? aBase->segs : nullptr;
    const Word* words = aSet->wordData();
    fSegPlan.resize(segs);
    std::size_t fresh = 0;
    for (int k = 0; k < segs; ++k) {
        const Word* at = words + k * kSegWords;
        const int len = segLength(k);
        const std::uint32_t same = shared ? shared[k] : 0;
        if (same && std::memcmp(fSegments[same], at, len * sizeof(Word)) == 0) {
            fSegPlan[k] = same;
            continue;
        }
        Word any = 0;
        for (int i = 0; i < len; ++i)
            any |= at[i];
        fSegPlan[k] = any ? kNewSegment : 0;
        fresh += any ? 1 : 0;
    }
    if (shared && fresh == 0 && std::equal(fSegPlan.begin(), fSegPlan.end(), shared)) {
        *h = HeadSet{const_cast<std::uint32_t*>(shared), nullptr, 1};
        const_cast<HeadSet*>(aBase)->count = 1;
        return h;
    }
    const std::size_t segBytes = segs * sizeof(std::uint32_t) + fresh * (kSegWords * sizeof(Word) + sizeof(Word*));
    if (!sparse || count * sizeof(unsigned) >= segBytes) {
        *h = HeadSet{static_cast<std::uint32_t*>(mempool_alloc_fast(fPool, segs * sizeof(std::uint32_t))), nullptr, 0};
        for (int k = 0; k < segs; ++k)
            h->segs[k] = fSegPlan[k] == kNewSegment ? segmentOf(words + k * kSegWords, segLength(k)) : fSegPlan[k];
        return h;
    }
    return storeIndices(h, aSet, count);
}

AvailableExpressions::HeadSet* AvailableExpressions::storeIndices(HeadSet* aHead, const BitVector* aSet,
                                                                  unsigned aCount) const {
    *aHead = HeadSet{nullptr,
                     aCount ? static_cast<unsigned*>(mempool_alloc_fast(fPool, aCount * sizeof(unsigned))) : nullptr,
                     aCount};
    unsigned k = 0;
    aSet->forEachSetBit([&](int aBit) { aHead->idx[k++] = static_cast<unsigned>(aBit); });
    return aHead;
}

void AvailableExpressions::load(const HeadSet* aHead, BitVector* aOut) const {
    if (aHead->segs) {
        Word* words = aOut->wordData();
        for (int k = 0, segs = numSegs(); k < segs; ++k) {
            Word* at = words + k * kSegWords;
            const int len = segLength(k);
            if (const std::uint32_t id = aHead->segs[k])
                std::memcpy(at, fSegments[id], len * sizeof(Word));
            else
                std::memset(at, 0, len * sizeof(Word));
        }
        return;
    }
    aOut->nclear_bits();
    for (unsigned k = 0; k < aHead->count; ++k)
        aOut->set_bit(static_cast<int>(aHead->idx[k]));
}

bool AvailableExpressions::intersect(HeadSet* aHead, const BitVector* aSet) const {
    if (aHead->segs) {
        bool changed = false;
        const Word* words = aSet->wordData();
        Word met[kSegWords];
        for (int k = 0, segs = numSegs(); k < segs; ++k) {
            const std::uint32_t id = aHead->segs[k];
            if (!id)
                continue;
            const Word* held = fSegments[id];
            const Word* other = words + k * kSegWords;
            const int len = segLength(k);
            Word lost = 0;
            for (int i = 0; i < len; ++i) {
                met[i] = held[i] & other[i];
                lost |= held[i] ^ met[i];
            }
            if (lost) {
                if (aHead->count) {
                    auto* own = static_cast<std::uint32_t*>(mempool_alloc_fast(fPool, segs * sizeof(std::uint32_t)));
                    std::memcpy(own, aHead->segs, segs * sizeof(std::uint32_t));
                    aHead->segs = own;
                    aHead->count = 0;
                }
                aHead->segs[k] = segmentOf(met, len);
                changed = true;
            }
        }
        return changed;
    }
    unsigned kept = 0;
    for (unsigned k = 0; k < aHead->count; ++k)
        if (aSet->bit_is_set(static_cast<int>(aHead->idx[k])))
            aHead->idx[kept++] = aHead->idx[k];
    const bool changed = kept != aHead->count;
    aHead->count = kept;
    return changed;
}

int AvailableExpressions::slotOf(Stmt* aStmt) {
    int slot = -1;
    if (fSlot->get(aStmt, slot))
        return slot;
    slot = fIn.size();
    fSlot->put(aStmt, slot);
    fIn.append(nullptr);
    fMarks.append(0);
    return slot;
}

// A merge followed by a split (a loop's entry and exit) passes the set on at once; nested loops chain
// these, so the chain runs from an explicit stack.
[[gnu::flatten]] void AvailableExpressions::propagate(Stmt* aFrom, BitVector* aSet, const HeadSet* aBase) {
    const std::size_t base = fPropagateWork.size();
    fPropagateWork.push_back({aFrom, aSet, 0, -1, aBase});
    while (fPropagateWork.size() > base) {
        PropagateFrame& f = fPropagateWork.back();
        if (f.fNext >= f.fFrom->numOutEdges()) {
            // A pass-through frame owns its set; its merge stops being pending after it.
            if (f.fSlot >= 0) {
                destroyBitVector(f.fSet);
                setPending(f.fSlot, false);
            }
            fPropagateWork.pop_back();
            continue;
        }
        Stmt* t = succOf(f.fFrom, f.fNext++);
        BitVector* set = f.fSet;
        const HeadSet* from = f.fBase;
        if (!t)
            continue;
        const int slot = slotOf(t);
        if (HeadSet* stored = in(slot)) {
            if (!intersect(stored, set))
                continue;
        } else {
            in(slot) = storeSet(set, from);
        }
        setDirty(slot, true);
        setPending(slot, true);
        Stmt* u = t->numOutEdges() > 0 ? succOf(t, 0) : nullptr;
        if (t->numInEdges() > 1 && u && u->numOutEdges() > 1) {
            BitVector* y = newSet();
            load(in(slot), y);
            transfer(t, y);
            transfer(u, y);
            fPropagateWork.push_back({u, y, 0, slot, in(slot)});
        }
    }
}

// ---- iterator

AvailableExpressionsIterator::AvailableExpressionsIterator(Fcn* aFcn)
    : AvailableExpressionsIterator(aFcn, CandidateFilter(nullptr)) {}

AvailableExpressionsIterator::AvailableExpressionsIterator(Fcn* aFcn, CandidateFilter aFilter,
                                                           AvailableExpressionsCarry* aCarry)
    : fPool(aFcn->ctx()), fFcn(aFcn),
      // Solved at once: a query is answered locally only to check the answer.
      fAnalysis(new (fPool.pool())
                    AvailableExpressions(fPool.pool(), aFcn, aFilter, nullptr, nullptr, aCarry, checkLocalAnswers())),
      fTopo(fAnalysis->fTopo) {
    fCurrent = fAnalysis->newSet();
    // Of every candidate (or all a filter accepts) the caller may read any set: solved now.
    fAnalysis->solveAll();
}

AvailableExpressionsIterator::AvailableExpressionsIterator(Fcn* aFcn, CandidateFilter aFilter,
                                                           Array<Stmt*>* aTopological,
                                                           AvailableExpressionsCarry* aCarry)
    : fPool(aFcn->ctx()), fFcn(aFcn),
      fAnalysis(new (fPool.pool()) AvailableExpressions(fPool.pool(), aFcn, aFilter, nullptr, aTopological, aCarry)),
      fTopo(fAnalysis->fTopo) {
    fCurrent = fAnalysis->newSet();
}

AvailableExpressionsIterator::AvailableExpressionsIterator(Fcn* aFcn, const PtrSet* aCandidates,
                                                           Array<Stmt*>* aTopological,
                                                           AvailableExpressionsCarry* aCarry)
    : fPool(aFcn->ctx()), fFcn(aFcn),
      fAnalysis(new (fPool.pool()) AvailableExpressions(fPool.pool(), aFcn, nullptr, aCandidates, aTopological, aCarry)),
      fTopo(fAnalysis->fTopo) {
    fCurrent = fAnalysis->newSet();
}

AvailableExpressionsIterator::~AvailableExpressionsIterator() {
    if (fOwnsCurrent)
        destroyBitVector(fCurrent);
    if (fOwnsAnalysis)
        poolDelete(fAnalysis);
}

bool AvailableExpressionsIterator::hasCurrent() const { return fIndex < fTopo->size(); }
Stmt* AvailableExpressionsIterator::currentStmt() const { return fTopo->get(fIndex); }
int AvailableExpressionsIterator::numExprs() const { return fAnalysis->fNumExprs; }
Node* AvailableExpressionsIterator::expr(int aIndex) const { return fAnalysis->fExprs->get(aIndex); }

void AvailableExpressionsIterator::reset() {
    fIndex = 0;
    fHead = 0;
    fAt = 0;
    fCurrent->nclear_bits();
}

void AvailableExpressionsIterator::advance() {
    ++fIndex;
    if (fAnalysis->fSolved && fIndex < fTopo->size() && fAnalysis->hasStoredAt(fIndex))
        fHead = fIndex;
}

void AvailableExpressionsIterator::solveNow() const {
    fAnalysis->solveAll();
    // As if advanced here solved: from the last head at or before the current statement.
    int head = std::min(fIndex, fTopo->size() - 1);
    while (head > 0 && !fAnalysis->hasStoredAt(head))
        --head;
    fHead = std::max(head, 0);
    fAt = 0;
    fCurrent->nclear_bits();
}

bool AvailableExpressionsIterator::isAvailable(int aIndex) const {
    if (!fCurrent)
        return false;
    const bool checking = checkLocalAnswers();
    bool yes = false;
    if ((!fAnalysis->fSolved || checking) && fAnalysis->answerLocally(aIndex, fIndex, yes)) {
        if (!checking)
            return yes;
        const bool solved = current()->bit_is_set(aIndex);
        if (yes != solved) {
            std::fprintf(stderr, "available expressions: candidate %d at statement %u is %savailable locally only\n",
                         aIndex, currentStmt()->serial(), yes ? "" : "not ");
            std::abort();
        }
        return solved;
    }
    return current()->bit_is_set(aIndex);
}

// The set at the current statement (at the last one past the end): the head's stored set carried
// through the statements from the head, or from where the last query left it.
void AvailableExpressionsIterator::catchUp() const {
    if (!fAnalysis->fSolved)
        solveNow();
    const int target = fIndex < fTopo->size() ? fIndex : fTopo->size() - 1;
    if (fHead > fAt) {
        fAnalysis->loadStoredAt(fHead, fCurrent);
        fAt = fHead;
    }
    for (; fAt < target; ++fAt)
        fAnalysis->transfer(fAt, fCurrent);
}

Alias& AvailableExpressionsIterator::aliasInfo() const {
    if (fAnalysis->fAlias.get() == nullptr)
        client_assertion_failed_internal("fAlias.get() != nullptr");
    return *fAnalysis->fAlias.get();
}

Ref<ModRefInfo> AvailableExpressionsIterator::passModRefInfo() const { return fAnalysis->fModRef; }

std::string AvailableExpressionsIterator::toString() const {
    if (!fAnalysis->fSolved)
        solveNow();
    StringBuffer out;
    EnableKravPrettyPrintUniqVar uniq(true);
    PrettyPrinter printer(fFcn->ctx(), false, false, false, true, 1);
    const int n = fTopo->size();
    IdMap<Stmt*, int> stmtToTopoIndex(fPool.pool());
    for (int i = 1; i < n; ++i)
        stmtToTopoIndex.put(fTopo->get(i), i);
    out.appendFormat("AvailableExpressions for %s:\n", fFcn->name() ? fFcn->name() : "");
    BitVector* running = fAnalysis->newSet();
    for (int i = 1; i < n; ++i) {
        Stmt* s = fTopo->get(i);
        if (fAnalysis->hasStoredAt(i)) {
            fAnalysis->loadStoredAt(i, running);
        } else {
            fAnalysis->transfer(i - 1, running);
        }
        out.appendFormat("%d: %s", i, printer.stmtText(s).c_str());
        int first = -1, last = -1;
        bool any = false;
        auto flush = [&]() {
            if (first < 0)
                return;
            if (first == last)
                out.appendFormat("%d ", first);
            else
                out.appendFormat("%d-%d ", first, last);
        };
        for (int j = 0; j < fAnalysis->fNumExprs; ++j) {
            if (!running->bit_is_set(j))
                continue;
            // An initialization is its own statement; an assignment names the statement holding it.
            Node* c = fAnalysis->fExprs->get(j);
            Stmt* producer = c->isStmt() ? Stmt::cast(c) : c->rootStmt();
            int idx = -1;
            if (!producer || !stmtToTopoIndex.get(producer, idx)) {
                client_assertion_failed_internal("stmtToTopoIndex.containsKey(producer)");
                continue;
            }
            if (!any)
                out.appendFormat(" A:{ ");
            any = true;
            if (first >= 0 && idx == last + 1) {
                last = idx;
                continue;
            }
            flush();
            first = last = idx;
        }
        flush();
        if (any)
            out.appendFormat("}");
        out.appendFormat("\n");
    }
    destroyBitVector(running);
    return out.asString();
}

// ---- availability queries

bool AvailableExpressionsIterator::is_available_query(Expr* aExpr) {
    int index = -1;
    return fAnalysis->fExprIndex->get(aExpr, index) && index >= 0 && isAvailable(index);
}

bool AvailableExpressionsIterator::is_available(Expr* aAssignment, VarExpr* aInsertionPoint) {
    if (!aAssignment)
        client_assertion_failed_internal("aAssignment");
    if (!aInsertionPoint)
        client_assertion_failed_internal("aInsertionPoint");
    if (!aAssignment || !aInsertionPoint)
        return false;
    return is_available_query(aAssignment) && !could_create_order_of_execution_problem(aAssignment, aInsertionPoint);
}

void AvailableExpressionsIterator::collectAllVarExprs(Expr* aExpr, std::vector<Var*>& aVars, bool& aNonLocal) {
    anyNode(aExpr, [&](Node* n) {
        if (VarExpr* v = VarExpr::cast(n)) {
            aVars.push_back(v->var());
            if (fFcn->isNonLocalVar(v->var()))
                aNonLocal = true;
        }
        return false;
    });
}

namespace {
// Whether aTree refers to one of aVars by a bare occurrence (an address that something may write
// through or pass on). Reads are harmless; the statement's own target is not a conflict; the operands
// of the first enclosing call are evaluated before it runs, so bare addresses there are left alone,
// except inside a call nested among them.
bool mentions(Node* aTree, const std::vector<Var*>& aVars, const Node* aExcluded, bool aAtFirstCall) {
    NodeStack<std::pair<Node*, bool>> work;
    work.push({aTree, aAtFirstCall});
    while (!work.empty()) {
        auto [tree, atFirstCall] = work.pop();
        if (!tree || tree == aExcluded)
            continue;
        if (VarExpr* v = VarExpr::cast(tree)) {
            if (!atFirstCall && std::binary_search(aVars.begin(), aVars.end(), v->var()))
                return true;
            continue;
        }
        if (DerefExpr::isa(tree) && VarExpr::isa(ExprTools::skipCasts(Expr::cast(tree->inData(0)))))
            continue;
        const bool below = AbstractCallExpr::isa(tree) ? false : atFirstCall;
        for (int i = tree->numInData() - 1; i >= 0; --i)
            work.push({tree->inData(i), below});
    }
    return false;
}

bool containsImpureKnownCall(Node* aTree) {
    return anyNode(aTree, [](Node* n) {
        if (!AbstractCallExpr::isa(n))
            return false;
        Fcn* callee = calleeOf(n);
        return callee && !EffectTools::isPure(callee);
    });
}
// A write that need not name what it writes: a call that is not known to be pure, or an assignment
// through a computed address.
bool containsAnonymousWrite(Node* aTree) {
    return anyNode(aTree, [](Node* n) {
        if (AbstractCallExpr::isa(n)) {
            Fcn* callee = calleeOf(n);
            return !callee || !EffectTools::isPure(callee);
        }
        AssignExpr* a = AssignExpr::cast(n);
        return a && !ExprTools::getPartiallyReferencedVar(a->lhs(), true);
    });
}
} // namespace

bool AvailableExpressionsIterator::could_create_order_of_execution_problem(Expr* aAssignment, VarExpr* aUse) {
    // The variable the using statement itself assigns.
    Node* leaf = aUse->rootStmt();
    while (leaf && leaf->numInData() > 0)
        leaf = leaf->inData(0);
    const Node* excluded = VarExpr::isa(leaf) ? leaf : nullptr;

    // The variables the value reads: a few, sorted for the lookups of the climb below.
    std::vector<Var*>& vars = fOrderVars;
    vars.clear();
    bool nonLocal = false;
    Expr* rhs = Expr::cast(aAssignment->inData(1));
    if (VarExpr* v = VarExpr::cast(rhs)) {
        vars.push_back(v->var());
        nonLocal = fFcn->isNonLocalVar(v->var());
    } else if (rhs) {
        for (int i = 0; i < rhs->numInData(); ++i)
            collectAllVarExprs(Expr::cast(rhs->inData(i)), vars, nonLocal);
    }
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());

    // A variable that may be reached through a pointer can be written beside the use without being
    // named there.
    bool aliasedRead = false;
    if (!fAnalysis->fAlias.isNull())
        for (Var* v : vars)
            aliasedRead = aliasedRead || fAnalysis->fAlias->mayBeAliased(v);

    bool seenCall = false;
    Node* child = aUse;
    for (Node* p = aUse->outData(); p; p = p->outData()) {
        const bool firstCallLevel = !seenCall && AbstractCallExpr::isa(p);
        if (firstCallLevel)
            seenCall = true;
        for (int i = 0; i < p->numInData(); ++i) {
            Node* c = p->inData(i);
            if (!c || c == child)
                continue;
            if (mentions(c, vars, excluded, firstCallLevel))
                return true;
            if (nonLocal && containsImpureKnownCall(c))
                return true;
            if (aliasedRead && containsAnonymousWrite(c))
                return true;
        }
        child = p;
    }
    return false;
}

namespace {
// The element that constant scalar subscripts select, as an offset in the matrix's storage order; -1
// when a subscript is not such a constant or the shape does not say where it lies.
std::int64_t constElementOffset(const MatrixSubExpr* aSub) {
    const int dims = aSub->numDimensions();
    if (dims < 1)
        return -1;
    std::vector<std::int64_t> index;
    for (int d = 0; d < dims; ++d) {
        ConstExpr* c = ConstExpr::cast(ExprTools::skipCasts(aSub->subscript(d)));
        QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
        if (!q || !q->type() || MatrixType::isa(q->type()))
            return -1;
        const double v = ConstTools::constToNative<double>(q);
        if (!(v >= 0) || v != static_cast<double>(static_cast<std::int64_t>(v)))
            return -1;
        index.push_back(static_cast<std::int64_t>(v));
    }
    if (dims == 1)
        return index[0];
    Type* t = aSub->matrix() ? aSub->matrix()->type() : nullptr;
    if (PointerType* p = PointerType::cast(t))
        t = p->base();
    MatrixType* m = MatrixType::cast(t);
    if (!m || m->numDimensions() != dims)
        return -1;
    std::int64_t offset = 0;
    for (int k = 0; k < dims; ++k) {
        const int d = m->isColumnMajor() ? dims - 1 - k : k;
        const Size64 size = m->dimensionSize(d);
        if (!size.isKnown() || index[d] >= size.toInt64())
            return -1;
        offset = offset * size.toInt64() + index[d];
    }
    return offset;
}

bool sameConstElement(const MatrixSubExpr* aA, const MatrixSubExpr* aB) {
    const std::int64_t a = constElementOffset(aA);
    return a >= 0 && a == constElementOffset(aB);
}
} // namespace

// Walks up from the one definition and from the use in step, requiring the same member, the same
// constant element or the same dimensions at each level, until the definition side is its assignment.
Pair<Expr*, Expr*> AvailableExpressionsIterator::matchDefinition(Node* aDef, Expr* aUse, VarExpr* aUseVar,
                                                                bool aLvalue) {
    const Pair<Expr*, Expr*> none(nullptr, nullptr);
    VarExpr* d = VarExpr::cast(aDef);
    Stmt* root = d ? d->rootStmt() : nullptr;
    AssignExpr* a = root && root->numInData() > 0 ? AssignExpr::cast(root->inData(0)) : nullptr;
    if (!a || !is_available(a, aUseVar))
        return none;
    Node* defSide = d;
    Expr* useSide = aUse;
    for (;;) {
        Node* up = defSide->outData();
        if (!up)
            return none;
        if (AssignExpr::isa(up)) {
            // Only the assignment's target defines; an address used in its value does not.
            if (up != a || defSide->outDataDstIndex() != 0)
                return none;
            return Pair<Expr*, Expr*>(Expr::cast(a->inData(1)), useSide);
        }
        // Both sides must select from what the level below selected, not use it as an index.
        if (defSide->outDataDstIndex() != 0)
            return none;
        Node* useUp = useSide->outData();
        if (!useUp || useSide->outDataDstIndex() != 0)
            return none;
        bool same = false;
        if (MemberRefExpr::isa(up))
            same = (aLvalue ? MemberRefExpr::isa(useUp) : MemberValExpr::isa(useUp)) &&
                   StructMemberExpr::cast(up)->fieldIndex() == StructMemberExpr::cast(useUp)->fieldIndex();
        else if (MatrixRefExpr::isa(up))
            same = (aLvalue ? MatrixRefExpr::isa(useUp) : MatrixValExpr::isa(useUp)) &&
                   sameConstElement(MatrixSubExpr::cast(up), MatrixSubExpr::cast(useUp));
        else if (MatrixDimsRefExpr::isa(up))
            same = aLvalue ? MatrixDimsRefExpr::isa(useUp) : MatrixDimsValExpr::isa(useUp);
        if (!same)
            return none;
        defSide = up;
        useSide = Expr::cast(useUp);
    }
}

namespace {
// The one definition of a list, or null when there is none or more than one.
Node* onlyDefinition(const UseDef::NodeIterator& aDefs) {
    if (!aDefs.hasCurrent() || !aDefs.currentEntry() || aDefs.currentEntry()->next)
        return nullptr;
    return aDefs.current();
}
} // namespace

Pair<Expr*, Expr*> AvailableExpressionsIterator::find_available_expr(VarExpr* aUse, UseDef* aUseDef) {
    const Pair<Expr*, Expr*> none(nullptr, nullptr);
    if (!aUse || !aUseDef)
        return none;
    Node* def = onlyDefinition(aUseDef->defs(aUse));
    DerefExpr* read = DerefExpr::cast(aUse->outData());
    if (!VarExpr::isa(def) || !read)
        return none;
    return matchDefinition(def, read, aUse, false);
}

Pair<Expr*, Expr*> AvailableExpressionsIterator::find_available_expr_for_lvalue(VarExpr* aRef,
                                                                                 UseDef::NodeIterator aDefs) {
    if (!aRef)
        return Pair<Expr*, Expr*>(nullptr, nullptr);
    Node* def = onlyDefinition(aDefs);
    if (!VarExpr::isa(def))
        return Pair<Expr*, Expr*>(nullptr, nullptr);
    return matchDefinition(def, aRef, aRef, true);
}

} // namespace CG
