#pragma once
// The program structure tree: the single-entry single-exit regions of a graph, nested.
//
// The root is a chain region over the whole function (start to end). A chain holds a sequence of
// regions; a basic-block region holds consecutive statements of one in-edge and one out-edge (the
// start and end statements included); if and switch regions hold their split and merge statements and
// one child per out-port of the split (index = out-port, null for an empty branch); loop regions hold
// their header statements and the body as child 0 (null when empty). What does not fit these shapes
// becomes an unstructured region over its statements (its children are the pieces parsed inside it).
//
// The tree is built once (a linear parse) and is not kept up to date by graph edits; passes that edit
// regions use the region operations (regionMoved follows a region's move), or recompute().

#include <type_traits>

#include "voxr/cfg/cfg.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Pst;

enum class RegionKind : std::uint8_t {
    BasicBlock,
    Chain,
    If,
    Switch,
    ForLoop,
    ParallelForLoop,
    While,
    DoWhile,
    Unstructured
};

class Region;

// A region's children or a block's statements. Most regions hold one (a loop its body, a block one
// statement), which sits in the record itself; more go to a buffer from the tree's pool. A tree holds a
// region or more per statement, so the common case takes no buffer of its own, and a buffer is a block
// without the pool's header (a while loop or a chain of two holds two): the owner gives it back to the
// pool it grew from (release), and one not given back goes with the pool.
template <class T> class RegionSlots {
  public:
    RegionSlots() = default;
    RegionSlots(const RegionSlots&) = delete;
    RegionSlots& operator=(const RegionSlots&) = delete;
    ~RegionSlots() = default;
    // Gives the buffer back to aPool, the one the slots grew from; the slots are empty after it.
    void release(MemPool* aPool) {
        if (fCapacity > 1)
            mempool_recycle_sized(aPool, fHeap, sizeof(T) * static_cast<unsigned long long>(fCapacity));
        fCapacity = fSize = 0;
        fOne = T();
    }

    int size() const { return fSize; }
    int capacity() const { return fCapacity; }
    bool isEmpty() const { return fSize == 0; }
    T* begin() { return fCapacity > 1 ? fHeap : &fOne; }
    const T* begin() const { return fCapacity > 1 ? fHeap : &fOne; }
    T& get(int aIndex) {
        if (aIndex < 0 || aIndex >= fSize) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return ArrayDetail::scratchElement<T>();
        }
        return begin()[aIndex];
    }
    T get(int aIndex) const { return const_cast<RegionSlots*>(this)->get(aIndex); }
    // For a reader that checked the index itself.
    T at(int aIndex) const { return begin()[aIndex]; }
    // Makes the capacity at least aN, and exactly aN when it has to grow.
    void reserveExactly(MemPool* aPool, int aN) {
        if (aN > fCapacity)
            regrow(aPool, aN);
    }
    void append(MemPool* aPool, T aValue) {
        if (fSize == fCapacity)
            regrow(aPool, fSize == 0 ? 1 : 2 * fSize);
        begin()[fSize++] = aValue;
    }
    // Stores aValue at aIndex, growing to reach it; the slots between the old size and aIndex become
    // null.
    void setAndGrow(MemPool* aPool, int aIndex, T aValue) {
        if (aIndex < 0) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        if (aIndex >= fCapacity)
            regrow(aPool, aIndex + 1 > 2 * fCapacity ? aIndex + 1 : 2 * fCapacity);
        T* data = begin();
        for (int i = fSize; i < aIndex; ++i)
            data[i] = T();
        if (aIndex >= fSize)
            fSize = aIndex + 1;
        data[aIndex] = aValue;
    }
    // Takes out the element at aIndex; the ones after it move down.
    void removeAt(int aIndex) {
        if (aIndex < 0 || aIndex >= fSize) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        T* data = begin();
        for (int i = aIndex + 1; i < fSize; ++i)
            data[i - 1] = data[i];
        --fSize;
    }
    void clear() { fSize = 0; }

  private:
    void regrow(MemPool* aPool, int aN) {
        if (aN <= 1) {
            fCapacity = 1;
            return;
        }
        T* data = static_cast<T*>(mempool_alloc_sized(aPool, ArrayDetail::bytesFor<T>(aN)));
        const T* old = begin();
        for (int i = 0; i < fSize; ++i)
            data[i] = old[i];
        if (fCapacity > 1)
            mempool_recycle_sized(aPool, fHeap, sizeof(T) * static_cast<unsigned long long>(fCapacity));
        fHeap = data;
        fCapacity = aN;
    }

    union {
        T fOne = T(); // capacity 1
        T* fHeap;     // capacity above 1
    };
    int fSize = 0;
    int fCapacity = 0;
};

class RegionChildIterator {
  public:
    explicit RegionChildIterator(const Region* aRegion) : fRegion(aRegion) {}
    virtual ~RegionChildIterator() = default;
    virtual bool hasCurrent() const;
    virtual Region* current() const;
    virtual void advance() { ++fIndex; }

  private:
    const Region* fRegion;
    int fIndex = 0;
};

// A tree holds a region or more per statement: a record holds no tree pointer and no virtual table.
// The tree destroys its regions by their kind, what grows a region's lists takes the pool that holds the
// record (every region comes from a pool), and the tree is found from the root it made.
class Region {
  public:
    explicit Region(RegionKind aKind) : fKind(aKind) {}
    ~Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    RegionKind kind() const { return fKind; }
    // The tree whose root, as its build made it, the region lies under; null for a region under no such
    // root (one taken out of the tree, or under a root set by setRoot).
    Pst* pst() const;
    Region* parent() const { return fParent; }
    bool isPstRoot() const { return fParent == nullptr; }
    // Entry statement (the first statement inside) and exit statement (the last inside); the entry
    // edge leads into the region, the exit edge out of it (null at the function's ends).
    Stmt* entryStmt() const { return fEntry; }
    Stmt* exitStmt() const { return fExit; }
    Edge* entryEdge() const;
    Edge* exitEdge() const;
    // In-port of the entry statement the entry edge uses, and out-port of the exit statement the exit
    // edge uses.
    int entryPort() const;
    int exitPort() const;
    // Ends of a free-standing region (one not, or no longer, in the graph): the statement and port by
    // which control enters, and the statement and port by which it leaves.
    void setEntry(Stmt* aStmt, int aInPort) { fEntry = aStmt, fEntryPort = aInPort; }
    void setExit(Stmt* aStmt, int aOutPort) { fExit = aStmt, fExitPort = aOutPort; }
    Stmt* pred() const;
    Stmt* succ() const;
    int succInPort() const;

    int numChildren() const { return fChildren.size(); }
    Region* child(int aIndex) const {
        return aIndex >= 0 && aIndex < fChildren.size() ? fChildren.at(aIndex) : nullptr;
    }
    // A child iterator from the pool of the region (pool delete it, or let the pool go).
    RegionChildIterator* childIterator() const;
    void replaceChild(int aIndex, Region* aRegion);
    void appendChild(Region* aRegion);
    void reserveChildren(int aCount); // room for aCount more, exactly

    static bool isa(const Region* aRegion) { return aRegion != nullptr; }
    static Region* cast(Region* aRegion) { return aRegion; }

  protected:
    friend class Pst;
    friend class PstBuilder;
    void appendChild(MemPool* aPool, Region* aRegion);
    Region* fParent = nullptr;
    Stmt* fEntry = nullptr;
    Stmt* fExit = nullptr;
    Edge* fExitEdge = nullptr; // recorded at build time: the edge the region left by
    int fEntryPort = -1;       // set for free-standing regions; else taken from the edges
    int fExitPort = -1;
    RegionSlots<Region*> fChildren;
    RegionKind fKind; // last, so that a region takes 64 bytes and a block 80 (a pool grain less each)
    bool fTreeRoot = false; // the root record of a build, which knows its tree
};

#define CG_REGION_CLASS_BODY(Cls, Kind)                                                                      \
  public:                                                                                                    \
    static bool isa(const Region* aRegion) {                                                                 \
        return aRegion && aRegion->kind() == (Kind);                                                         \
    }                                                                                                        \
    static Cls* cast(Region* aRegion) {                                                                      \
        return isa(aRegion) ? static_cast<Cls*>(aRegion) : nullptr;                                          \
    }

class BasicBlockRegion : public Region {
    CG_REGION_CLASS_BODY(BasicBlockRegion, RegionKind::BasicBlock)
    BasicBlockRegion() : Region(RegionKind::BasicBlock) {}
    int numStmts() const { return fStmts.size(); }
    Stmt* stmt(int aIndex) const {
        return aIndex >= 0 && aIndex < fStmts.size() ? fStmts.at(aIndex) : nullptr;
    }

  private:
    friend class Pst;
    friend class PstBuilder;
    RegionSlots<Stmt*> fStmts;
};

class ChainRegion : public Region {
    CG_REGION_CLASS_BODY(ChainRegion, RegionKind::Chain)
    ChainRegion() : Region(RegionKind::Chain) {}
};

class IfRegion : public Region {
    CG_REGION_CLASS_BODY(IfRegion, RegionKind::If)
    IfRegion() : Region(RegionKind::If) {}
    IfStmt* ifStmt() const { return IfStmt::cast(fEntry); }
    Expr* condition() const { return ifStmt()->condition(); }
    MergeStmt* mergeStmt() const { return MergeStmt::cast(fExit); }
    Region* thenRegion() const { return child(IfStmt::kTruePort); }
    Region* elseRegion() const { return child(IfStmt::kFalsePort); }
};

class SwitchRegion : public Region {
    CG_REGION_CLASS_BODY(SwitchRegion, RegionKind::Switch)
    SwitchRegion() : Region(RegionKind::Switch) {}
    SwitchStmt* switchStmt() const { return SwitchStmt::cast(fEntry); }
    MergeStmt* mergeStmt() const { return MergeStmt::cast(fExit); }
    Region* defaultRegion() const { return child(0); }
    Region* caseRegion(int aCase) const { return child(aCase); }
};

class AbstractForLoopRegion : public Region {
  public:
    explicit AbstractForLoopRegion(RegionKind aKind) : Region(aKind) {}
    static bool isa(const Region* aRegion) {
        return aRegion &&
               (aRegion->kind() == RegionKind::ForLoop || aRegion->kind() == RegionKind::ParallelForLoop);
    }
    static AbstractForLoopRegion* cast(Region* aRegion) {
        return isa(aRegion) ? static_cast<AbstractForLoopRegion*>(aRegion) : nullptr;
    }
    AbstractForEntryStmt* forEntryStmt() const { return AbstractForEntryStmt::cast(fEntry); }
    AbstractForExitStmt* forExitStmt() const { return AbstractForExitStmt::cast(fExit); }
    Region* bodyRegion() const { return child(0); }
    void replaceBodyRegion(Region* aBody) { replaceChild(0, aBody); }
    OutPort bodyEntryPort() const { return OutPort(fExit, AbstractForExitStmt::kBodyPort); }
    InPort bodyExitPort() const { return InPort(fEntry, 1); }
    InPort loopEntryPort() const { return InPort(fEntry, 0); }
    OutPort loopExitPort() const { return OutPort(fExit, AbstractForExitStmt::kExitPort); }
};

class ForLoopRegion : public AbstractForLoopRegion {
    CG_REGION_CLASS_BODY(ForLoopRegion, RegionKind::ForLoop)
    ForLoopRegion() : AbstractForLoopRegion(RegionKind::ForLoop) {}
    ForEntryStmt* forStmt() const { return ForEntryStmt::cast(fEntry); }
};

class ParallelForLoopRegion : public AbstractForLoopRegion {
    CG_REGION_CLASS_BODY(ParallelForLoopRegion, RegionKind::ParallelForLoop)
    ParallelForLoopRegion() : AbstractForLoopRegion(RegionKind::ParallelForLoop) {}
    ParallelForEntryStmt* parallelForLoopStmt() const { return ParallelForEntryStmt::cast(fEntry); }
};

// Header merge, then (after an optional block of condition statements, child 1) the test; the test's
// out-port 1 runs the body (child 0) back to the merge, out-port 0 leaves.
class WhileRegion : public Region {
    CG_REGION_CLASS_BODY(WhileRegion, RegionKind::While)
    WhileRegion() : Region(RegionKind::While) {}
    MergeStmt* mergeStmt() const { return MergeStmt::cast(fEntry); }
    IfStmt* conditionStmt() const { return IfStmt::cast(fExit); }
    Region* bodyRegion() const { return child(0); }
};

// Header merge, the body (child 0), then the test whose out-port 1 goes back to the merge.
class DoWhileRegion : public Region {
    CG_REGION_CLASS_BODY(DoWhileRegion, RegionKind::DoWhile)
    DoWhileRegion() : Region(RegionKind::DoWhile) {}
    MergeStmt* mergeStmt() const { return MergeStmt::cast(fEntry); }
    IfStmt* conditionStmt() const { return IfStmt::cast(fExit); }
    Region* bodyRegion() const { return child(0); }
};

class UnstructuredRegion : public Region {
    CG_REGION_CLASS_BODY(UnstructuredRegion, RegionKind::Unstructured)
    explicit UnstructuredRegion(MemPool* aPool) : Region(RegionKind::Unstructured), fStmts(aPool) {}
    int numStmts() const { return fStmts.size(); }
    Stmt* stmt(int aIndex) const {
        return aIndex >= 0 && aIndex < fStmts.size() ? fStmts.get(aIndex) : nullptr;
    }
    // True when the region holds a cycle (a loop that is no structured loop).
    bool hasCycle() const { return fHasCycle; }

  private:
    friend class PstBuilder;
    GrowableArray<Stmt*> fStmts;
    bool fHasCycle = false;
};

class Pst {
  public:
    // Flavours: maximal basic blocks (the first, used by most analyses) or one statement per block.
    enum PstFlavor : int { PST_MAXIMAL_BLOCKS = 1, PST_SINGLE_STMT_BLOCKS = 0 };

    // aKeepOrder: the tree keeps the topological order of the statements that its building made, for a
    // caller that walks the body in that order next (takeTopologicalOrder).
    Pst(Cfg* aCfg, MemPool* aPool, PstFlavor aFlavor = PST_MAXIMAL_BLOCKS, bool aKeepOrder = false);
    // The tree of a function's body (an empty tree without one).
    Pst(Fcn* aFcn, MemPool* aPool, PstFlavor aFlavor = PST_MAXIMAL_BLOCKS, bool aKeepOrder = false);
    // The same with the graph's topological order at hand, as Cfg::topological gives it, made by the
    // caller's own walk of the graph as it is now: the builder does not walk the graph for it again (and
    // keeps no order). A caller that knows no statement has a serial in [aSerialGapBegin, aSerialGapEnd)
    // (the serials of nodes it made and freed before, or that were freed before it made its own) says so,
    // and the tables by serial leave that span out; a statement found in it anyway drops the claim.
    Pst(Cfg* aCfg, MemPool* aPool, PstFlavor aFlavor, Stmt* const* aTopological, int aNumStmts,
        unsigned aSerialGapBegin = 0, unsigned aSerialGapEnd = 0);
    ~Pst();
    Pst(const Pst&) = delete;
    Pst& operator=(const Pst&) = delete;

    Cfg* cfg() const { return fCfg; }
    MemPool* pool() const { return fPool; }
    PstFlavor flavor() const { return fFlavor; }
    Region* root() const { return fRoot; }
    void setRoot(Region* aRoot) { fRoot = aRoot; }
    // The graph's modification count when the tree was built.
    std::uint64_t builtAt() const { return fBuiltAt; }
    // Every region made, in the order made: a build makes each region after the ones it holds, so its
    // regions come as a walk that visits children first (in order) meets them. Follow-ups of moves add
    // theirs after, and a region a follow-up emptied stays listed.
    int numRegions() const { return fRegions.size(); }
    Region* regionAt(int aIndex) const { return fRegions.get(aIndex); }

    // Innermost region holding a statement (an expression: its statement); null when none does.
    Region* enclosingRegion(const Node* aNode) const;
    Region* nearestCommonAncestor(Region* aA, Region* aB) const;
    // Depth of a region (the root has 0); -1 for null.
    static int getTreeDepth(const Region* aRegion);
    // Rebuilds the tree from the graph.
    void recompute();
    // Records a statement inserted into a basic-block region (after its predecessor there).
    void seseStmtInserted(SeseStmt* aStmt, Region* aRegion);
    // Appends a statement to a block of this tree (or one made for it), which then holds it.
    void appendStmt(BasicBlockRegion* aBlock, Stmt* aStmt);
    // Follows a move of an if, switch or counted loop region in the graph, made after the tree was
    // built: the region, with the statements from its exit's successor up to aLast (phis that went
    // with it; aLast is its exit statement when none did), was taken out of its place and put on the
    // edge that leaves aAt. The tree becomes the one a build would give now: the region's subtree is
    // spliced in there, and the blocks at both ends are joined or split. False, with the tree left to
    // be built again, for shapes it does not follow.
    bool regionMoved(Region* aRegion, Stmt* aLast, OutPort aAt);
    // Follows a move of a single-entry single-exit statement, made after the tree was built (or after
    // the last move it followed), to the edge that leaves aAt; aAtNext is the statement that edge led
    // to before. A statement no block holds (a new one) is only put in; aFrom is the statement it
    // followed where it was inserted, whose out-edge the insertion replaced. False, with the tree left
    // to be built again, for shapes it does not follow.
    bool stmtMoved(SeseStmt* aStmt, OutPort aAt, Stmt* aAtNext, Stmt* aFrom = nullptr);
    // Follows Cfg::removeStmt of statements of basic-block regions, made after the tree was built (and
    // no other edit since): their blocks, and the regions those begin or end, lose them, as a build would
    // give them now. False when a block would be empty (a build makes none there), a statement is in no
    // block, or some region is unstructured: the tree, maybe changed in part, is then to be built again.
    bool stmtsRemoved(SeseStmt* const* aStmts, std::size_t aCount);
    bool hasUnstructured() const { return fUnstructured; }
    // The kept order (in the tree's pool; the caller deletes it) while the graph is unchanged since the
    // tree was built, else null. Handed over once.
    Array<Stmt*>* takeTopologicalOrder();

  private:
    friend class PstBuilder;
    friend class Region;
    friend class BasicBlockRegion;
    void clear();
    void build(Stmt* const* aTopological, int aNumStmts, unsigned aGapBegin, unsigned aGapEnd);
    void setEnclosing(Stmt* aStmt, Region* aRegion);
    // Puts aStmt right after aAfter in aBlock (at the front when aAfter is null or not in the block).
    void insertStmtAfter(BasicBlockRegion* aBlock, Stmt* aAfter, Stmt* aStmt);
    // Destroys a region by its kind and gives its record and lists back.
    void destroyRegion(Region* aRegion);
    // A slot is a construct's child aIndex, or the root's children for aIndex -1; a move follow-up
    // reads its elements and puts them back.
    bool elementSlot(Region* aElement, Region*& aOwner, int& aIndex, int& aPos) const;
    void slotElements(Region* aOwner, int aIndex, std::vector<Region*>& aOut) const;
    void setSlotElements(Region* aOwner, int aIndex, const std::vector<Region*>& aElements);
    // A block's ends after its statements changed.
    static void resetBlock(BasicBlockRegion* aBlock);
    // A statement's slot: its serial with the gap left out; -1 for a serial in the gap.
    int slotOf(unsigned aSerial) const {
        if (aSerial < fGapBegin)
            return static_cast<int>(aSerial);
        return aSerial - fGapBegin >= fGapLen ? static_cast<int>(aSerial - fGapLen) : -1;
    }
    template <class R> R* make() {
        R* r;
        if constexpr (std::is_same_v<R, UnstructuredRegion>)
            r = new (fPool) R(fPool);
        else
            r = new (fPool) R();
        fRegions.append(r);
        return r;
    }

    Cfg* fCfg;
    MemPool* fPool;
    PstFlavor fFlavor;
    Region* fRoot = nullptr;
    std::uint64_t fBuiltAt = 0;
    bool fKeepOrder = false;
    Array<Stmt*>* fOrder = nullptr;    // kept from the last build until taken
    GrowableArray<Region*> fRegions;   // every region, for destruction
    // A statement's region is found by its rank among the build's statements: their slots are bits, 32
    // a word beside the count of those in the words before, so that the table takes a word per
    // statement, not per node (the expressions are most of the serials). The rank of a slot, -1 for one
    // of no statement of the build. Inline: the build asks it several times a statement.
    int rankOf(int aSlot) const {
        const unsigned k = static_cast<unsigned>(aSlot);
        if (aSlot < 0 || k >> 5 >= fNumRankWords)
            return -1;
        const RankWord r = fRanks[k >> 5];
        const std::uint32_t bit = 1u << (k & 31);
        if (!(r.fBits & bit))
            return -1;
        std::uint32_t below = r.fBits & (bit - 1);
        below = below - ((below >> 1) & 0x55555555u);
        below = (below & 0x33333333u) + ((below >> 2) & 0x33333333u);
        below = (below + (below >> 4)) & 0x0f0f0f0fu;
        return static_cast<int>(r.fBelow + ((below * 0x01010101u) >> 24));
    }
    // Other statements (made since, or out of reach) have a word in a small table by slot: their place
    // in fEnclosing + 1 above the lowest bit (0 for none), which says a region claimed it while the tree
    // was built. Null when there is none; makeExtra makes one (null only for a slot in the gap).
    int* findExtra(int aSlot) const;
    int* makeExtra(int aSlot);
    void growExtra();
    struct RankWord {
        std::uint32_t fBits;
        std::uint32_t fBelow;
    };
    struct ExtraPlace {
        std::uint32_t fKey; // slot + 1, 0 for a free entry
        int fWord;
    };
    RankWord* fRanks = nullptr;
    unsigned fNumRankWords = 0;
    ExtraPlace* fExtra = nullptr; // open addressing, a power of two entries
    unsigned fExtraCapacity = 0;
    unsigned fNumExtra = 0;
    // The statements' regions: by rank, then those of the others.
    GrowableArray<Region*> fEnclosing;
    bool fUnstructured = false;        // some region is unstructured
    // Serials no statement has, left out of the tables by serial.
    unsigned fGapBegin = 0;
    unsigned fGapLen = 0;
};

} // namespace CG
