#pragma once
// The reaching-uses engine: which occurrences of each variable a definition reaches without an
// intervening kill, reported as edges to a DefChainsBase. A backward data-flow problem over the
// statements in topological order. Occurrence numbers are sorted so that the occurrences of one
// variable form one contiguous range, ordered by statement; a set is then a sorted list of disjoint
// intervals, and the uses of one variable that a point reaches are mostly one interval: a set costs
// about one interval per live variable, and a kill is one range subtraction.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/poolallocator.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/var/var.hpp"

namespace CG {
class AbstractCallExpr;
class Cfg;
struct OrderedFlow;
class Expr;
}

namespace CG::reachinguses {

// Room that is written whole before it is read is not cleared first: a table as long as the order or the
// occurrences, cleared and then written whole, took a pass of its own over it.
template <class T> struct UnclearedAllocator : PoolAllocator<T> {
    using PoolAllocator<T>::PoolAllocator;
    template <class U> struct rebind {
        using other = UnclearedAllocator<U>;
    };
    template <class U> void construct(U* aAt) noexcept { ::new (static_cast<void*>(aAt)) U; }
};
template <class T> using UnclearedVector = std::vector<T, UnclearedAllocator<T>>;

struct Interval {
    unsigned from, to;
};

// A value for each object of at least 2^kLineBits bytes, found by its address without a hash of the
// objects: no two such objects start in one aligned span of that size, so the span is the object's own
// slot. The spans are grouped in pages, each given its slots when first touched, so that objects made
// one after another take slots one after another, and a walk that meets them in that order reads its
// slots in order however far beyond the caches they are. Only the pages go through a hash table, and
// the last page asked for is at hand.
template <unsigned kLineBits> class AddressMemo {
  public:
    explicit AddressMemo(const PoolAllocator<char>& aAlloc) : fSlotAlloc(aAlloc), fPages(aAlloc) {}
    AddressMemo(const AddressMemo&) = delete;
    AddressMemo& operator=(const AddressMemo&) = delete;
    ~AddressMemo() { fSlotAlloc.deallocate(fSlots, fSlotCap); }
    // Forgets every value; the room is kept for the next run.
    void clear() {
        fNumSlots = 0;
        fPages.assign(kFirstPages, Page{kNoPage, 0});
        fNumPages = 0;
        fLastPage = kNoPage;
    }
    // Gives the room back.
    void release() {
        fSlotAlloc.deallocate(fSlots, fSlotCap);
        fSlots = nullptr;
        fNumSlots = fSlotCap = 0;
        decltype(fPages)(fPages.get_allocator()).swap(fPages);
        fNumPages = 0;
        fLastPage = kNoPage;
    }
    // aPtr's value, 0 until one is written there; valid until the next call.
    unsigned& at(const void* aPtr) {
        const std::uint64_t line = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(aPtr)) >> kLineBits;
        const std::uint64_t page = line >> kPageBits;
        if (page != fLastPage) {
            const unsigned base = pageBase(page); // may move the slots
            fLastSlots = fSlots + base;
            fLastPage = page;
        }
        return fLastSlots[line & (kPerPage - 1)];
    }

  private:
    // A page spans 4 KiB whatever the objects' size: smaller objects give more slots to a page, not
    // more pages to look up.
    static constexpr unsigned kPageSpanBits = 12;
    static_assert(kLineBits < kPageSpanBits);
    static constexpr unsigned kPageBits = kPageSpanBits - kLineBits;
    static constexpr unsigned kPerPage = 1u << kPageBits;
    static constexpr unsigned kFirstPages = 16;
    static constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
    struct Page {
        std::uint64_t page;
        unsigned base;
    };
    static unsigned pageHash(std::uint64_t aPage) {
        return static_cast<unsigned>((aPage * 0x9E3779B97F4A7C15ull) >> 32);
    }
    unsigned pageBase(std::uint64_t aPage) {
        if (fPages.empty())
            fPages.assign(kFirstPages, Page{kNoPage, 0});
        unsigned mask = static_cast<unsigned>(fPages.size()) - 1;
        unsigned h = pageHash(aPage) & mask;
        for (; fPages[h].page != kNoPage; h = (h + 1) & mask)
            if (fPages[h].page == aPage)
                return fPages[h].base;
        const unsigned base = newPage();
        fPages[h] = Page{aPage, base};
        if (2 * ++fNumPages > fPages.size()) {
            decltype(fPages) old(2 * fPages.size(), Page{kNoPage, 0}, fPages.get_allocator());
            old.swap(fPages);
            mask = static_cast<unsigned>(fPages.size()) - 1;
            for (const Page& p : old) {
                if (p.page == kNoPage)
                    continue;
                unsigned k = pageHash(p.page) & mask;
                while (fPages[k].page != kNoPage)
                    k = (k + 1) & mask;
                fPages[k] = p;
            }
        }
        return base;
    }

    // A page's slots zeroed at once: a run of a small function takes a page or two, and zeroing them
    // one slot at a time, as a container's resize does through the allocator, cost more than the walk.
    unsigned newPage() {
        const unsigned base = fNumSlots;
        if (fSlotCap - base < kPerPage) {
            const unsigned cap = fSlotCap ? 2 * fSlotCap : 2 * kPerPage;
            unsigned* more = fSlotAlloc.allocate(cap);
            if (base)
                std::memcpy(more, fSlots, sizeof(unsigned) * base);
            fSlotAlloc.deallocate(fSlots, fSlotCap);
            fSlots = more;
            fSlotCap = cap;
        }
        std::memset(fSlots + base, 0, sizeof(unsigned) * kPerPage);
        fNumSlots = base + kPerPage;
        return base;
    }

    PoolAllocator<unsigned> fSlotAlloc;
    unsigned* fSlots = nullptr;
    unsigned fNumSlots = 0, fSlotCap = 0;
    std::vector<Page, PoolAllocator<Page>> fPages;
    unsigned fNumPages = 0;
    std::uint64_t fLastPage = kNoPage;
    unsigned* fLastSlots = nullptr; // fLastPage's
};

// The widest aligned span no two variables can start in.
inline constexpr unsigned kVarLineBits = std::bit_width(sizeof(Var)) - 1;

// Where the sets keep their intervals: large chunks of the pool, handed out by bumping a pointer and
// all given back together, so the many small sets of one run cost no allocation each.
class IntervalArena {
  public:
    // The bytes of an ordinary chunk (a larger one is made for a larger request): other tables of the
    // same pass that take blocks of this size give their room to the arena and take the arena's.
    static constexpr std::size_t kChunkBytes = 4098 * sizeof(Interval);
    explicit IntervalArena(MemPool* aPool) : fPool(aPool) {}
    ~IntervalArena();
    IntervalArena(const IntervalArena&) = delete;
    IntervalArena& operator=(const IntervalArena&) = delete;
    Interval* take(unsigned aCount) {
        if (static_cast<std::size_t>(fEnd - fNext) < aCount)
            newChunk(aCount);
        Interval* block = fNext;
        fNext += aCount;
        fTaken += aCount;
        return block;
    }
    // Intervals handed out since the arena was made or last emptied, those handed out again too: what
    // the sets would take without the recycling, by which a solve's budget decides alike either way.
    std::size_t taken() const { return fTaken; }
    // Forgets every block handed out; the newest chunk is kept for what comes next, the others go
    // back to the pool. Sets holding blocks of the arena must be dropped first.
    void empty();
    // While on, the blocks sets let go of (a grown set's old one, a set released) are handed out again
    // for requests they cover; off, they are left as they are. Emptying turns it off.
    void setRecycling(bool aOn) { fRecycling = aOn; }
    // A solve that expects to take about aIntervals: a few of them (a function of a few statements) take
    // a small block of the pool for the first chunk, not an ordinary chunk through the large blocks' path,
    // which cost more than such a solve. Only before the first chunk.
    void expect(std::size_t aIntervals) {
        if (!fChunks && aIntervals + 2 <= kFewIntervals)
            fFirstIntervals = kFewIntervals;
    }
    // A block of at least aCount intervals, one given back when one covers it; aCount becomes its room.
    Interval* takeRoom(unsigned& aCount) {
        if (fRecycling && aCount) {
            const int bin = std::bit_width(aCount - 1);
            if (bin < kBins && fFree[bin]) {
                Interval* block = fFree[bin];
                std::memcpy(&fFree[bin], block, sizeof(Interval*));
                aCount = 1u << bin;
                fTaken += aCount;
                return block;
            }
        }
        return take(aCount);
    }
    // aBlock, of aCapacity intervals, is held by no set any more.
    void give(Interval* aBlock, unsigned aCapacity) {
        if (!fRecycling || !aBlock || !aCapacity)
            return;
        const int bin = std::bit_width(aCapacity) - 1; // the room it surely has
        static_assert(sizeof(Interval) >= sizeof(Interval*));
        std::memcpy(aBlock, &fFree[bin], sizeof(Interval*));
        fFree[bin] = aBlock;
    }

  private:
    static constexpr int kBins = 32;
    // Intervals of a chunk, its header's two included: an ordinary one and a small first one (a block of
    // the pool's free lists).
    static constexpr unsigned kChunkIntervals = kChunkBytes / sizeof(Interval);
    static constexpr unsigned kFewIntervals = 1024 / sizeof(Interval);
    Interval* fFree[kBins] = {}; // blocks given back, by the power of two they cover, linked through their first
    struct Chunk {
        Chunk* next;
        std::size_t count; // intervals, the header's two included
    };
    void newChunk(unsigned aCount);
    MemPool* fPool;
    Chunk* fChunks = nullptr;
    Interval* fNext = nullptr;
    Interval* fEnd = nullptr;
    std::size_t fTaken = 0;
    unsigned fFirstIntervals = kChunkIntervals;
    bool fRecycling = false;
};

// Records appended in chunks of the pool's common block size that never move: a vector grown by
// doubling held up to twice its records' room, and its old and new room at once while it copied; on a
// function of 10^6 statements the solve's edges took 60 MB so. Read back in order, each chunk goes
// back to the pool as the reader leaves it, where the chains' entry blocks, of the same size, take it.
template <class T> class PoolChunks {
  public:
    PoolChunks(MemPool* aPool, const PoolAllocator<char>& aAlloc)
        : fPool(aPool), fChunks(PoolAllocator<T*>(aAlloc)) {}
    ~PoolChunks() { release(); }
    PoolChunks(const PoolChunks&) = delete;
    PoolChunks& operator=(const PoolChunks&) = delete;

    void push_back(const T& aRecord) {
        if (fNext == fEnd) {
            fNext = static_cast<T*>(mempool_alloc_fast(fPool, kPerChunk * sizeof(T)));
            fEnd = fNext + kPerChunk;
            fChunks.push_back(fNext);
        }
        *fNext++ = aRecord;
        ++fSize;
    }
    std::size_t size() const { return fSize; }
    // aVisit(record) for each, in the order they came.
    template <class F> void forEach(F aVisit) const {
        std::size_t left = fSize;
        for (T* chunk : fChunks) {
            const std::size_t count = std::min(left, kPerChunk);
            for (const T* r = chunk; r != chunk + count; ++r)
                aVisit(*r);
            left -= count;
        }
    }
    // forEach, giving each chunk back once it is read: the records are gone after.
    template <class F> void drain(F aVisit) {
        std::size_t left = fSize;
        for (T*& chunk : fChunks) {
            const std::size_t count = std::min(left, kPerChunk);
            for (const T* r = chunk; r != chunk + count; ++r)
                aVisit(*r);
            left -= count;
            mempool_recycle(chunk);
            chunk = nullptr;
        }
        release();
    }
    // The records go, their chunks back to the pool.
    void release() {
        for (T* chunk : fChunks)
            if (chunk)
                mempool_recycle(chunk);
        PoolVector<T*>(fChunks.get_allocator()).swap(fChunks);
        fNext = fEnd = nullptr;
        fSize = 0;
    }

  private:
    static constexpr std::size_t kPerChunk = IntervalArena::kChunkBytes / sizeof(T);
    MemPool* fPool;
    PoolVector<T*> fChunks;
    T* fNext = nullptr;
    T* fEnd = nullptr;
    std::size_t fSize = 0;
};

// A set of occurrence numbers as sorted, disjoint, non-adjacent half-open intervals, stored in an
// arena; growing moves it to a block of twice the size and leaves the old block unused.
class IntervalSet {
  public:
    bool empty() const { return fSize == 0; }
    void insert(unsigned aNumber, IntervalArena& aArena);
    void removeRange(unsigned aFrom, unsigned aTo, IntervalArena& aArena);
    void insertRange(unsigned aFrom, unsigned aTo, IntervalArena& aArena);
    void assign(const IntervalSet& aOther, IntervalArena& aArena);
    // Adds aOther; true when this set grew. The union is built in aScratch, which then swaps blocks
    // with this set.
    bool unite(const IntervalSet& aOther, IntervalSet& aScratch, IntervalArena& aArena);
    // Puts aOther's intervals after this set's; each of them lies above all of this set's.
    void append(const IntervalSet& aOther, IntervalArena& aArena);
    // This set becomes aOther's numbers in [aFrom, aTo).
    void assignPart(const IntervalSet& aOther, unsigned aFrom, unsigned aTo, IntervalArena& aArena);
    // The intervals that hold numbers in [aFrom, aTo): the first and last may reach past it.
    // aHint: where the first may lie (looked at before the search).
    std::pair<const Interval*, const Interval*> partSpan(unsigned aFrom, unsigned aTo, unsigned aHint = ~0u) const;
    // Whether this set is the span [aB, aE) of another's cut to [aFrom, aTo) (as partSpan gave it).
    bool samePart(const Interval* aB, const Interval* aE, unsigned aFrom, unsigned aTo) const;
    // This set becomes that span cut to [aFrom, aTo).
    void assignSpan(const Interval* aB, const Interval* aE, unsigned aFrom, unsigned aTo, IntervalArena& aArena);
    // The numbers in [aFrom, aTo) become aPart's, which lie there; the others stay. aSpan: partSpan's
    // first for the part when known (spares the search).
    void replacePart(unsigned aFrom, unsigned aTo, const IntervalSet& aPart, IntervalArena& aArena,
                     const Interval* aSpan = nullptr) {
        replaceSpan(aFrom, aTo, aPart.begin(), aPart.end(), aArena, aSpan);
    }
    // replacePart with the part as the span [aB, aE) of another set, cut to [aFrom, aTo) (as partSpan
    // gave it): read where it stands, not copied out first.
    // Returns the index of the part's first interval, which the span's count of them follow.
    unsigned replaceSpan(unsigned aFrom, unsigned aTo, const Interval* aB, const Interval* aE, IntervalArena& aArena,
                         const Interval* aSpan = nullptr);
    // Whether the spans [aB, aE) and [aC, aD) of two sets (as partSpan gave them) hold the same numbers
    // in [aFrom, aTo).
    static bool sameSpans(const Interval* aB, const Interval* aE, const Interval* aC, const Interval* aD,
                          unsigned aFrom, unsigned aTo);
    void clear() { fSize = 0; }
    // Empties the set and gives its block back to the arena.
    void release(IntervalArena& aArena) {
        aArena.give(fIv, fCapacity);
        drop();
    }
    // Lets go of the block without giving it back (its arena is being emptied).
    void drop() {
        fIv = nullptr;
        fSize = fCapacity = 0;
    }
    // Calls aVisit for each number of the set in [aFrom, aTo), ascending.
    template <class F> void visitRange(unsigned aFrom, unsigned aTo, F aVisit) const;
    std::size_t numIntervals() const { return fSize; }
    void swap(IntervalSet& aOther) {
        std::swap(fIv, aOther.fIv);
        std::swap(fSize, aOther.fSize);
        std::swap(fCapacity, aOther.fCapacity);
    }

    const Interval* begin() const { return fIv; }
    const Interval* end() const { return fIv + fSize; }

  private:
    void reserve(unsigned aCount, IntervalArena& aArena) {
        if (aCount > fCapacity)
            grow(aCount, aArena);
    }
    void grow(unsigned aCount, IntervalArena& aArena);

    Interval* fIv = nullptr;
    unsigned fSize = 0;
    unsigned fCapacity = 0;
};

// Two counts for each occurrence number (below, above), mostly small: 16 bits each until one outgrows
// them, a word each from then on; a number's two lie side by side.
class SpanCounts {
  public:
    template <class A> explicit SpanCounts(const A& aAlloc) : fNarrow(aAlloc), fWide(aAlloc) {}
    bool empty() const { return fIsWide ? fWide.empty() : fNarrow.empty(); }
    // Back to 16 bits: a wide table's room goes.
    void clear() {
        fNarrow.clear();
        if (fIsWide) {
            PoolVector<unsigned>(fWide.get_allocator()).swap(fWide);
            fIsWide = false;
        }
    }
    // New counts are 0.
    void resize(std::size_t aCount) {
        if (fIsWide)
            fWide.resize(2 * aCount);
        else
            fNarrow.resize(2 * aCount);
    }
    std::pair<unsigned, unsigned> operator[](std::size_t aAt) const {
        if (fIsWide)
            return {fWide[2 * aAt], fWide[2 * aAt + 1]};
        return {fNarrow[2 * aAt], fNarrow[2 * aAt + 1]};
    }
    void setBelow(std::size_t aAt, unsigned aCount) { set(2 * aAt, aCount); }
    void setAbove(std::size_t aAt, unsigned aCount) { set(2 * aAt + 1, aCount); }
    // The most a table keeps in 16 bits (lower for tests, so that small functions widen too).
    static unsigned sNarrowMost;

  private:
    void set(std::size_t aSlot, unsigned aCount) {
        if (!fIsWide) {
            if (aCount <= sNarrowMost) {
                fNarrow[aSlot] = static_cast<std::uint16_t>(aCount);
                return;
            }
            widen();
        }
        fWide[aSlot] = aCount;
    }
    void widen() {
        fWide.assign(fNarrow.begin(), fNarrow.end());
        PoolVector<std::uint16_t>(fNarrow.get_allocator()).swap(fNarrow);
        fIsWide = true;
    }
    PoolVector<std::uint16_t> fNarrow;
    PoolVector<unsigned> fWide;
    bool fIsWide = false;
};

// A whole function's topological order that a caller has at hand, as Cfg::topological gives it (the
// start first), and a span of serials [fGapBegin, fGapEnd) that no statement of the order and no variable
// expression of the function has (nodes made and freed before): the tables by serial leave it out. A node
// found in the span anyway drops the claim.
struct GivenOrder {
    Stmt* const* fStmts = nullptr;
    unsigned fSize = 0;
    unsigned fGapBegin = 0;
    unsigned fGapEnd = 0;
};

class ReachingUses {
  public:
    using VarIndex = Map<Var*, unsigned, IdComparator<Var*>>;
    // With aGiven's statements the engine takes that order instead of walking the graph for one; the
    // array must outlive the engine (keepOrder copies it).
    ReachingUses(MemPool* aPool, Fcn* aFcn, UseDefParams* aParams, VarIndex* aVarIndex, IdSet<Var*>* aGlobals,
                 const GivenOrder& aGiven = GivenOrder());
    ReachingUses(MemPool* aPool, Stmt* aEntry, Stmt* aExit, UseDefParams* aParams, VarIndex* aVarIndex);
    virtual ~ReachingUses();
    ReachingUses(const ReachingUses&) = delete;
    ReachingUses& operator=(const ReachingUses&) = delete;

    // How the sets are solved. The work list keeps a set per statement, which costs statements times
    // live variables; the one by blocks a set per chain of statements that one way leads through;
    // solving each variable alone keeps only that variable's sets and hands its edges out at once.
    // All give the same edges in the same order; by default each runs in turn until it would take
    // too long or too much memory.
    enum class Solver { Automatic, WorkList, ByBlocks, ByVariable };
    void setSolver(Solver aSolver) { fSolver = aSolver; }
    // For parameters that accept few of the variables: the walk over the node list records none of the
    // others' occurrences, which the numbering would drop anyway.
    void setListAcceptedOnly(bool aOn) { fListAcceptedOnly = aOn; }
    // With an order given: only the statements whose serial is flagged in aBySerial (aSize entries) are
    // walked, for parameters that accept only variables the others do not name, where none of the others
    // calls a function that never returns. aAliases, when given, saw every variable expression of the
    // graph, so the aliased set is not walked for again. Both must outlive collect.
    void setWalkOnly(const std::uint8_t* aBySerial, std::size_t aSize, const AliasedVarsWalk* aAliases) {
        fWalkOnly = aBySerial;
        fWalkOnlySize = aSize;
        fGivenAliases = aAliases;
    }
    // Definitions on edges (UseDef::addEdgeDefs), before collect; the array must outlive the solve. Each
    // takes a position of its own, which the order holds as a null entry: the k-th null of an order
    // given with nulls is aDefs[k]'s, else the engine puts each edge's right after its source. For an
    // engine that solves once.
    void setEdgeDefs(const EdgeDef* aDefs, std::size_t aCount) {
        fEdgeDefs = aDefs;
        fNumEdgeDefs = static_cast<unsigned>(aCount);
    }
    // With the check on, each incremental solve after removals is followed by a full one, and sets that
    // differ are reported as a failed assertion (for the random-IR runner and tests).
    static void setCheckResolve(bool aOn) { sCheckResolve = aOn; }
    // On, def-def sets are handed however few edges they stand for (tests, the random-IR runner's
    // checks); off (the default), a solve whose sets name few edges reports the edges instead.
    static void setDefDefSetsAlways(bool aOn) { sDefDefSetsAlways = aOn; }
    // With it on, the solve by blocks lets every block's set go once visited, on a cycle too, so that a
    // set gone is reached again and the solve with every set kept follows (for tests).
    static void setReleaseEverySet(bool aOn) { sReleaseEverySet = aOn; }
    // With a number of positions, the lists by position are filled a window of that many positions at a
    // time on every function, however small, and not only where it pays (for tests); 0 goes back to that.
    static void setListWindow(unsigned aPositions) { sListWindow = aPositions; }
    // With it on, a solve that reads the in-edges finds each statement's position by its rank among the
    // statements' serials on every function, as on a large one, not by a table over the serials (for tests
    // and the random-IR runner).
    static void setRankPositions(bool aOn) { sRankPositions = aOn; }
    // With it on, a work list finds its kills' runs in a table by number on every function, as on a large
    // one, not through their occurrences (for tests and the random-IR runner).
    static void setRunsByNumber(bool aOn) { sRunsByNumber = aOn; }
    // The spans of gone numbers are kept in 16 bits a number up to aMost (at most 65535, the default),
    // past it in a word; a low one makes small functions take the wide form (for tests and the
    // random-IR runner).
    static void setNarrowSpansUpTo(unsigned aMost) { SpanCounts::sNarrowMost = std::min(aMost, 0xFFFFu); }

    void run(DefChainsBase* aSink);
    // run in two steps: the occurrences are recorded (false when there is nothing to solve), then
    // the sets are solved and the edges reported.
    bool collect();
    void solve(DefChainsBase* aSink);
    // solve's two steps: the numbering and runs, then the lists, the sets and the edges.
    // aSerialBits, when given, has room for numSerials() bits: the grouping sets the bit of each
    // occurrence's serial at compactSerial(serial) - serialFrom() on the pass that reads the occurrences
    // anyway, and says so (true); false leaves them unset.
    bool group(std::uint8_t* aSerialBits = nullptr);
    void solveSets(DefChainsBase* aSink);
    // Once grouped: whether the edges reported may name a pair twice. They cannot where each
    // occurrence reaches each other at most once and no node holds two occurrences of one variable,
    // unless an escaping address adds its edges beside the others (or access paths part a node's
    // occurrences of a variable).
    bool mayRepeatEdges() const { return fMayRepeat || !fAfterEscape.empty(); }
    // Solving again after edits that only took statements and operands away, without walking the
    // graph again. noteRemovals, before the graph is compacted, finds what of the recorded the edits
    // took away; aReached is a walk stamp on the statements still reached from the start (0: none,
    // the engine walks). False when the edits did more than take away (new statements or variable
    // references), which then asks for a new engine. Once the graph is compacted, sameVariables tells
    // whether the variables analysed are still those a new engine would take (aliasing can change with
    // the edits), and resolve solves the sets over what is left and reports the edges: those a new
    // engine would report, though not in its order.
    bool noteRemovals(unsigned aReached);
    // The same for a caller that knows every node its edits marked (aRoots: the roots only, what they
    // hold lying under them) and moved no operand between statements: an occurrence goes where a root's
    // tree holds it or its statement went, which needs no climb to the statement.
    bool noteRemovals(unsigned aReached, Node* const* aRoots, std::size_t aCount);
    bool sameVariables();
    void resolve(DefChainsBase* aSink);
    // For a sink that keeps the edges of the last report: with it on, a resolve that solves again
    // only where the edits changed the sets reports nothing where it can say what differs
    // (reportedChangesOnly, then changedEdges); before any report in full it calls the sink's
    // beforeFullReport. Only whole variables without escaping addresses, the start's set unchanged.
    void setReportChangesOnly(bool aOn) { fChangesOnly = aOn; }
    bool reportedChangesOnly() const { return fReportedChanges; }
    // An edge of the uses' lists that went or came since the last report.
    struct EdgeChange {
        Node* use;
        unsigned useSerial;
        Node* def;
        unsigned defSerial;
        Var* var;
    };
    // aGoneUses: (node, serial) of the uses taken away since the last report, whose lists go whole.
    // aRemoved and aAdded: the edges between the others that went and came.
    void changedEdges(PoolVector<std::pair<Node*, unsigned>>& aGoneUses, PoolVector<EdgeChange>& aRemoved,
                      PoolVector<EdgeChange>& aAdded);
    // The sink has taken the changes in (or reported in full): the next resolve starts from here.
    void doneWithChanges();
    // The whole report again from the sets as they are (from the edges kept, after a solve by blocks).
    void reportAll(DefChainsBase* aSink);
    // For an engine kept for resolves: a solve by blocks keeps the edges it reported to the uses, so
    // that the next one can tell the changes (the sets by position, which a function too large for
    // the work list cannot keep, are not there to compare).
    void keepEdgesForChanges() { fKeepEdges = true; }
    // The solver that engines start with, Automatic by default (for tests and the random-IR runner:
    // ByBlocks follows every solve of an engine kept for resolves by blocks).
    static void setStartSolver(Solver aSolver) { sStartSolver = aSolver; }
    // The variable expressions the walk met whose variables are left out (not accepted, aliased, or
    // named only by statements outside the order), and whether the walk met every statement of the
    // graph (the walk over the node list, no statement marked): only then does none mean the graph held
    // none when it was walked.
    std::size_t numLeftOut() const { return fLeftOut; }
    bool leftOutCounted() const { return fLeftOutCounted; }
    // Occurrences recorded that read, and that write, their variable.
    std::size_t numUses() const { return fNumUses; }
    std::size_t numDefs() const { return fNumDefs; }
    // A solve's work list ran out of its budget (the later solves leave it out).
    bool workListGaveUp() const { return fWorkListGaveUp; }
    bool blocksGaveUp() const { return fBlocksGaveUp; }
    // From this many positions on, a solve counts the visits a nest would take before it starts.
    static constexpr unsigned kSpanCountFrom = 1024;
    // The serials of the recorded occurrences' nodes, with the span no node has taken out (see
    // compactSerial), lie in [serialFrom, serialFrom + numSerials).
    unsigned serialFrom() const { return fOcc.empty() ? 0 : compactSerial(fMinSerial); }
    unsigned numSerials() const {
        return fOcc.empty() ? 0 : compactSerial(fMaxSerial) - compactSerial(fMinSerial) + 1;
    }
    // aVisit(serial) for the node of each recorded occurrence.
    template <class F> void forEachOccurrenceSerial(F aVisit) const {
        for (const Occurrence& o : fOcc)
            aVisit(o.serial);
    }
    // aVisit(node, serial) for each recorded occurrence (a node may have several, one a variable).
    template <class F> void forEachOccurrence(F aVisit) const {
        for (const Occurrence& o : fOcc)
            aVisit(o.node, o.serial);
    }
    // The span of serials that no node of the analysis has: [gapBegin, gapBegin + gapLength).
    unsigned gapBegin() const { return fGapBegin; }
    unsigned gapLength() const { return fGapLength; }
    // A serial with the span taken out; a serial within the span maps to its start.
    static unsigned compactSerial(unsigned aSerial, unsigned aGapBegin, unsigned aGapLength) {
        return UseDef::compactSerial(aSerial, aGapBegin, aGapLength);
    }
    unsigned compactSerial(unsigned aSerial) const { return compactSerial(aSerial, fGapBegin, fGapLength); }
    bool inGap(unsigned aSerial) const { return aSerial - fGapBegin < fGapLength; }
    // The order, copied into the engine's pool if it was the caller's: for an engine kept past the call.
    void keepOrder();

  protected:
    virtual void handleCallGlobals(AbstractCallExpr* aCall, unsigned aStmtIndex);
    // aWalked: the aliased set the list walk gathered (for an answer not at hand already).
    virtual void initAlias(const AliasedVarsWalk* aWalked = nullptr);

    // kAtStart: recorded before the walk's first statement, whatever position holds it (the exit's
    // uses): it sorts with the start.
    // kGone: taken away by an edit since it was recorded.
    enum : unsigned { kKill = 1, kDef = 2, kUse = 4, kAtStart = 8, kGone = 16 };
    static constexpr unsigned kRejected = ~0u;
    // Kept small: the solver's passes stream over all of them.
    // 24 bytes: the walks and the solves read them all, so what is needed only once stays out. A path
    // lies in fPathArray after those of the occurrences before it.
    struct Occurrence {
        Node* node;
        unsigned pos; // statement position whose lists hold it
        unsigned flags : 8;
        unsigned pathLength : 24; // field path after the variable (access-path mode only)
        union {
            unsigned varNum; // until grouping: its variable is fVarOfNum[varNum]
            int run;         // after it: the run of occurrences with exactly this path
        };
        unsigned serial; // the node's
    };
    static_assert(sizeof(Occurrence) == 24);
    // noteRemovals' first step: false where the edits made statements or variable references; else the
    // positions whose statements went are in fDeadPos.
    bool noteRemovedStmts(unsigned aReached);
    // An occurrence the edits took away.
    void noteGone(Occurrence& aOcc);
    // Any occurrence the edits took away, its statement's too: noted for the report and the lists.
    void noteNewlyGone(const Occurrence& aOcc) {
        const unsigned at = static_cast<unsigned>(&aOcc - fOcc.data());
        fNewlyGone.push_back(at);
        fGoneSinceLists.push_back(at);
    }
    // The lists of the last solve less the occurrences gone since, the gone numbers and the spans they
    // enter the sets with redone where a number went; false (nothing changed) where a gone occurrence
    // is not in its list, which the caller then fills anew.
    bool takeGoneFromLists();
    // Where an occurrence sorts among its variable's.
    static unsigned sortPosition(const Occurrence& aOcc) { return (aOcc.flags & kAtStart) ? 0 : aOcc.pos; }
    // Occurrences of one variable with one path, and the nearest run whose path is a proper prefix;
    // [from, groupTo) are the occurrences whose path starts with this run's.
    struct Run {
        unsigned from, to;
        int parent;
        unsigned groupTo;
        Var* var; // its occurrences'
    };

    // aVar's number, or kRejected when its occurrences are not analysed.
    unsigned varNumber(Var* aVar) {
        // Held as the number plus one, kRejected as itself; 0 for a variable not seen in this run.
        unsigned& held = fVarMemo.at(aVar);
        if (held)
            return held == kRejected ? kRejected : held - 1;
        const unsigned num = firstSight(aVar);
        fVarMemo.at(aVar) = num == kRejected ? kRejected : num + 1;
        return num;
    }
    unsigned firstSight(Var* aVar);
    // Empties the memo for a new numbering, the numbers given so far put into the index first.
    void resetVarMemo();
    void indexNewVars();
    bool collectOccurrences();
    // While the walk goes over the node list (fListWalk), a variable's number is its place among those
    // seen so far: the filters and the numbers wait until the occurrences are in the order's positions.
    unsigned listedNumber(Var* aVar) {
        unsigned& held = fListedMemo.at(aVar);
        if (!held) {
            if (fListAcceptedOnly && !fParams->accept(aVar, fFcn)) {
                held = kRejected;
                return kRejected;
            }
            fListedVars.push_back(aVar);
            held = static_cast<unsigned>(fListedVars.size());
        }
        return held == kRejected ? kRejected : held - 1;
    }
    // The order and the occurrences from one walk over the node list; false when the list cannot give
    // the order (nothing of the walk is kept then).
    bool collectFromList();
    // The predecessor table (fPredStart, fPreds, fOneIn) from a flow of the order.
    void predsFromFlow(const OrderedFlow& aFlow);
    void walkOrder();
    void markNoReturn(unsigned aPos) {
        if (fListWalk)
            fListedNoReturn.push_back(aPos);
        else
            fNoReturn[aPos] = 1;
    }
    void record(Var* aVar, Node* aNode, bool aKill, bool aDef, bool aUse, bool aPartial, unsigned aPos);
    // record's body, put in the walks' steps, whose constant kinds it then needs no tests for.
    [[gnu::always_inline]] inline void recordInline(Var* aVar, Node* aNode, bool aKill, bool aDef, bool aUse,
                                                    bool aPartial, unsigned aPos);
    // The grouping's counts, kept as each occurrence gets its number, so that it need not read them all
    // once more to count.
    void count(unsigned aNum, unsigned aPos, unsigned aFlags) {
        if (aNum >= fVarCount.size())
            fVarCount.resize(fVarOfNum.size(), VarCount{0, 0});
        VarCount& c = fVarCount[aNum];
        ++c.all;
        c.atZero += (aFlags & kAtStart) || aPos == 0 ? 1 : 0;
        ++fCounted;
    }
    void walkStmt(Stmt* aStmt, unsigned aPos);
    // The operand walks of a statement: what a node's place in its tree makes of it (a value read, a
    // write, an address read). Operand trees can be arbitrarily deep, so the walks run from an
    // explicit stack of pending tasks, in the order of a recursive walk.
    enum class Walk : unsigned char { Value, Write, RefRead, Call, CallGlobals, PopPath };
    struct WalkTask {
        Node* fNode;
        Walk fWalk;
        bool fKill;
        bool fPartial;
    };
    // The pending tasks: a push is a store and a count, where a vector's was a call (it grows only
    // while the deepest tree is first walked).
    struct WalkStack {
        PoolVector<WalkTask> fRoom;
        std::size_t fSize = 0;
        void push(WalkTask aTask) {
            if (fSize == fRoom.size()) [[unlikely]]
                fRoom.resize(std::max<std::size_t>(1, 2 * fRoom.size()));
            fRoom[fSize++] = aTask;
        }
        WalkTask pop() { return fRoom[--fSize]; }
    };
    void valueWalk(Node* aExpr, unsigned aPos, bool aPartial) { runWalk({aExpr, Walk::Value, false, aPartial}, aPos); }
    void writeWalk(Node* aExpr, unsigned aPos, bool aKill, bool aPartial) {
        runWalk({aExpr, Walk::Write, aKill, aPartial}, aPos);
    }
    void refReadWalk(Node* aExpr, unsigned aPos, bool aPartial) {
        runWalk({aExpr, Walk::RefRead, false, aPartial}, aPos);
    }
    void runWalk(const WalkTask& aTask, unsigned aPos);
    void pushValue(Node* aExpr, bool aPartial) { fWalks.push({aExpr, Walk::Value, false, aPartial}); }
    void pushWrite(Node* aExpr, bool aKill, bool aPartial) {
        fWalks.push({aExpr, Walk::Write, aKill, aPartial});
    }
    void pushRefRead(Node* aExpr, bool aPartial) { fWalks.push({aExpr, Walk::RefRead, false, aPartial}); }
    // Walks into aExpr's operand tree with the field aField on the access path (popped after it).
    void pushInField(unsigned aField, const WalkTask& aTask);
    void stepValue(Node* aExpr, bool aPartial, unsigned aPos);
    // aExpr as a variable expression of the reference walks, else null.
    static inline VarExpr* refVar(Node* aExpr);
    [[gnu::always_inline]] inline void recordRead(VarExpr* aExpr, bool aPartial, unsigned aPos);
    [[gnu::always_inline]] inline void recordWrite(VarExpr* aExpr, bool aKill, bool aPartial, unsigned aPos);
    void stepWrite(Node* aExpr, bool aKill, bool aPartial, unsigned aPos);
    void stepRefRead(Node* aExpr, bool aPartial, unsigned aPos);
    void stepCall(AbstractCallExpr* aCall, unsigned aPos);
    // aPos's statement applied to aSet, for the numbers aInside admits (a kill too takes only theirs).
    template <class Inside> void transferWith(unsigned aPos, IntervalSet& aSet, Inside aInside);
    void transfer(unsigned aPos, IntervalSet& aSet);
    // transfer for a set of numbers in [aFrom, aTo) alone, a whole variable's (a root run's group).
    void transferPart(unsigned aPos, IntervalSet& aSet, unsigned aFrom, unsigned aTo);
    // Whether aPos's statement has an occurrence numbered in [aFrom, aTo): elsewhere a part passes
    // through it as it is.
    bool occursAt(unsigned aPos, unsigned aFrom, unsigned aTo) const;
    // Puts the occurrence numbered aNum into aSet, with the numbers gone next to it (fEnterSpans).
    void enter(IntervalSet& aSet, unsigned aNum) {
        if (fEnterSpans.empty()) {
            aSet.insert(aNum, fArena);
        } else {
            const auto [below, above] = fEnterSpans[aNum];
            aSet.insertRange(aNum - below, aNum + 1 + above, fArena);
        }
    }
    void groupWholeVariables(unsigned aNumVars, PoolVector<unsigned>& aVarStart, std::uint8_t* aSerialBits);
    // After removals: solves again only where the sets can differ from the last work-list solve's,
    // from the statements whose successors or whose occurrences changed up to where the sets agree,
    // and only for the variables whose numbers there can differ: the problem parts by variable.
    // False when the edits changed too much of the function for it (the caller then solves in full).
    // aGoneSorted: by sorted number, whether it is gone (empty while none is). aMoved: the positions
    // that stay whose predecessor lists are not the last solve's as they stand; aBackEdges: each
    // position with an edge back into it, with the farthest such predecessor. Both by ascending position.
    bool resolveChanged(const PoolVector<unsigned char>& aGoneSorted, const PoolVector<unsigned>& aMoved,
                        const PoolVector<std::pair<unsigned, unsigned>>& aBackEdges);
    void checkResolved();
    // Whether the intervals [aA, aAEnd) hold a number in [aFrom, aTo) that is not gone and not in
    // [aB, aBEnd).
    bool liveOutside(const Interval* aA, const Interval* aAEnd, const Interval* aB, const Interval* aBEnd,
                     unsigned aFrom, unsigned aTo) const;
    // Whether the two sets hold the same numbers that are not gone.
    bool sameLive(const IntervalSet& aA, const IntervalSet& aB) const;
    // Whether aVar is left out as aliased (the alias answer, unless aliasing is ignored).
    bool aliased(Var* aVar) const;
    // False when it would take more than aBudget visits or keep more than aMemoryBudget intervals
    // (the sets are then partial).
    bool solveByWorkList(std::size_t aBudget, std::size_t aMemoryBudget);
    // The work list with a set per block, reporting the edges; fSets stay unused. False, with nothing
    // reported, when it would take more than aVisitsPerBlock visits a block (~0: no bound) or keep more
    // than aMemoryBudget intervals.
    // aChanges: the sink keeps the lists of the last report, which came from the edges kept: only the
    // changes are reported where they fit (reportedChangesOnly), else beforeFullReport comes first.
    bool solveByBlocks(DefChainsBase* aSink, std::size_t aVisitsPerBlock, std::size_t aMemoryBudget,
                       bool aChanges = false);
    // The positions each back edge spans, summed: about the visits of a work list by position.
    std::size_t loopSpan() const;
    // Solves each variable (each access path) alone and reports the edges; fSets stay unused.
    void solveByVariable(DefChainsBase* aSink);
    void emit(DefChainsBase* aSink);
    void emitWithSets(DefChainsBase* aSink);
    void emitAfterEscapes(DefChainsBase* aSink);
    // Reports the edge from the definition numbered aDef to the occurrence numbered aOther.
    void report(unsigned aDef, unsigned aOther, DefChainsBase* aSink) const;
    // The whole definitions' order and the def-def sets a solve hands over (UseDefParams::DefDefSets).
    struct WholeDefSets;
    bool handsDefDefSets() const;
    bool accessPaths() const { return fParams->getMode() == UseDefParams::AccessPathMode; }

    MemPool* fPool;
    // The scratch below comes from the analysis's pool.
    PoolAllocator<char> fAlloc{fPool};
    WalkStack fWalks{PoolVector<WalkTask>(fAlloc)};
    Solver fSolver = sStartSolver;
    Ref<Alias> fAlias;
    UseDefParams* fParams;
    Fcn* fFcn;
    Cfg* fCfg;
    VarIndex* fVarIndex;
    IdSet<Var*>* fGlobalVars;
    void ownOrder(Array<Stmt*>* aOrder);
    bool fOrderFromList = false; // the order is to be read from the node list with the occurrences
    bool fListWalk = false;      // recording during that walk: positions are places in the list
    bool fListAcceptedOnly = false; // that walk records the accepted variables only
    const std::uint8_t* fWalkOnly = nullptr; // by serial: the statements the walk over the order takes
    std::size_t fWalkOnlySize = 0;
    const AliasedVarsWalk* fGivenAliases = nullptr;
    // During that walk: variable -> its place among those seen plus one, and the variables by place.
    AddressMemo<kVarLineBits> fListedMemo{fAlloc};
    PoolVector<Var*> fListedVars{fAlloc};
    // The predecessor table was made from the flow of the walk over the list: the first solve need not
    // read the statements' in-edges.
    bool fPredsKnown = false;
    PoolVector<unsigned> fListedNoReturn{fAlloc}; // places of statements with a call that never returns
    bool hasOrder() const { return fTopological || fOrder; }
    // Definitions on edges (setEdgeDefs); by null entry of the order in turn, its definition (empty:
    // the k-th null's is the k-th) and its position.
    const EdgeDef* fEdgeDefs = nullptr;
    unsigned fNumEdgeDefs = 0;
    PoolVector<unsigned> fEdgeDefOfNull{fAlloc};
    PoolVector<unsigned> fEdgeDefPos{fAlloc};
    // The order with a null entry right after each edge's source for each of its definitions, where the
    // order holds none.
    void placeEdgeDefs();
    // The definition of the null entry at aPos, the next in turn.
    void recordEdgeDef(unsigned aPos);
    Array<Stmt*>* fTopological = nullptr; // the order when the engine made or copied it
    Stmt* const* fOrder = nullptr;
    unsigned fNumStmts = 0;
    unsigned fGapBegin = 0;
    unsigned fGapLength = 0;
    AddressMemo<kVarLineBits> fVarMemo{fAlloc}; // variable -> number, for this run (see varNumber)
    PoolVector<Var*> fMemoVars{fAlloc};          // the variables in fVarMemo, in order of first sight
    PoolVector<Var*> fVarOfNum{fAlloc};          // number -> variable, for the numbers this run gave out
    unsigned fIndexBase = 0;  // the index's size before the numbers the memo gave out
    unsigned fNumNewVars = 0; // numbers fIndexBase.. given out and not in the index yet
    // Number -> its occurrences, and those of them that sort at position 0; fCounted: the occurrences
    // counted there (the counts serve while it is fOcc's size).
    struct VarCount {
        unsigned all, atZero;
    };
    PoolVector<VarCount> fVarCount{fAlloc};
    std::size_t fCounted = 0;
    PoolVector<Occurrence> fOcc{fAlloc};
    PoolVector<unsigned> fPathArray{fAlloc};
    PoolVector<unsigned> fPath{fAlloc}; // fields of the walk, outermost access first
    PoolVector<Run> fRuns{fAlloc};
    PoolVector<unsigned> fSorted{fAlloc}; // sorted position -> occurrence
    // Each sorted occurrence's position and flags, side by side in sorted order: made by the grouping of
    // whole variables for the solve right after it, which would otherwise read them through fSorted, a
    // stride through the occurrences (empty otherwise). Five bytes: the passes over them, and the scatter
    // that makes them, cost their bytes once the function has outgrown the caches.
    struct __attribute__((packed)) SortedOcc {
        unsigned pos;
        unsigned char flags;
    };
    static_assert(sizeof(SortedOcc) == 5 && kGone < 256);
    PoolVector<SortedOcc> fSortedOcc{fAlloc};
    // Not cleared first: the lists' numbers, which the fill writes, and their starts where the counting by
    // windows writes each.
    using NumList = UnclearedVector<unsigned>;
    // Sorted number -> its run while a work list solves a large function (empty otherwise): its kills
    // find their runs there, four bytes a number in the order of the numbers, where reading each one's
    // occurrence was a pass over all of them (24 bytes each) at every round of the positions, from memory
    // once they outgrew the caches.
    NumList fRunOfNum{UnclearedAllocator<unsigned>(fAlloc)};
    unsigned runOfNum(unsigned aNum) const {
        return fRunOfNum.empty() ? static_cast<unsigned>(fOcc[fSorted[aNum]].run) : fRunOfNum[aNum];
    }
    void fillListsByWindows(const PoolVector<SortedOcc>& aSorted, const PoolVector<unsigned>& aStretchStart,
                            unsigned aWindow, std::array<NumList, 4>* aFill,
                            PoolVector<unsigned char>* aGone);
    // Kill, def, use and def-and-use numbers of each position, packed: the numbers of list l at
    // position p are fListNums[l][fListStart[l][p] .. fListStart[l][p + 1]).
    struct PosList {
        const unsigned* b;
        const unsigned* e;
        const unsigned* begin() const { return b; }
        const unsigned* end() const { return e; }
    };
    PosList list(int aList, unsigned aPos) const {
        const unsigned* base = fListNums[aList].data();
        return PosList{base + fListStart[aList][aPos], base + fListStart[aList][aPos + 1]};
    }
    std::array<NumList, 4> fListStart{NumList(UnclearedAllocator<unsigned>(fAlloc)), NumList(UnclearedAllocator<unsigned>(fAlloc)),
                                      NumList(UnclearedAllocator<unsigned>(fAlloc)), NumList(UnclearedAllocator<unsigned>(fAlloc))};
    std::array<NumList, 4> fListNums{NumList(UnclearedAllocator<unsigned>(fAlloc)), NumList(UnclearedAllocator<unsigned>(fAlloc)),
                                     NumList(UnclearedAllocator<unsigned>(fAlloc)), NumList(UnclearedAllocator<unsigned>(fAlloc))};
    IntervalArena fArena;
    // The lists hold the last solve's occurrences, fGoneSorted / fEnterSpans their gone ones:
    // a solve after edits takes out only those gone since (fGoneSinceLists, occurrence indices).
    bool fListsKept = false;
    PoolVector<unsigned> fGoneSinceLists{fAlloc};
    // By sorted number, whether it is gone (empty while none is): 1, or 2 while the spans are redone
    // for those gone since the last solve.
    PoolVector<unsigned char> fGoneSorted{fAlloc};
    // fEnterSpans over aRun from fGoneSorted.
    void setEnterSpans(const Run& aRun);
    // Sorted number -> the span it enters the sets with: itself and the gone numbers of its run on
    // either side, as the count of them below it and above it (none where nothing next to it is gone,
    // which a cleared table says). Empty while nothing is gone.
    SpanCounts fEnterSpans{fAlloc};
    // Sorted number -> how many numbers below it are not gone (empty while nothing is gone); written
    // whole before it is read.
    NumList fLiveBefore{UnclearedAllocator<unsigned>(fAlloc)};
    // fSets hold the work list's solution of the last solve; the predecessors it followed; the positions
    // where occurrences went since.
    bool fSetsValid = false;
    bool fWorkListGaveUp = false; // a solve's work list ran out of its budget: the later ones go by blocks
    bool fBlocksGaveUp = false;   // and so did the one by blocks: the later ones go by variable
    PoolVector<unsigned> fOldPredStart{fAlloc};
    PoolVector<unsigned> fOldPreds{fAlloc};
    // Since the last solve: the positions of the definitions and kills that edits took away from a
    // statement that stays, with their runs.
    struct Thinned {
        unsigned pos, run;
    };
    PoolVector<Thinned> fThinnedPos{fAlloc};
    static bool sCheckResolve;
    static bool sDefDefSetsAlways;
    static bool sReleaseEverySet;
    static unsigned sListWindow;
    static bool sRankPositions;
    static bool sRunsByNumber;
    PoolVector<IntervalSet> fSets{fAlloc}; // position -> reaching set after the statement
    // Position -> its predecessors' positions (fPreds[fPredStart[p] .. fPredStart[p + 1])), in in-port
    // order, those outside the order or after a call that never returns left out; fOneIn: the
    // statement has one in-port.
    PoolVector<unsigned> fPredStart{fAlloc};
    PoolVector<unsigned> fPreds{fAlloc};
    PoolVector<unsigned char> fOneIn{fAlloc};
    PoolVector<char> fNoReturn{fAlloc};
    PoolVector<char> fDeadPos{fAlloc}; // positions whose statements edits took away (empty: none)
    // The newest node of the graph when it was walked (its list in creation order), else 0.
    unsigned fLastSerial = 0;
    bool fAnyAliased = false;                 // a variable accepted but left out as aliased
    std::size_t fLeftOut = 0;                 // see numLeftOut
    bool fLeftOutCounted = false;
    bool fSkippedMarked = false;              // the list walk passed a statement marked for deletion
    PoolVector<Var*> fUnplacedVars{fAlloc};   // of the expressions of listed statements outside the order
    PoolVector<unsigned> fStmtSerial{fAlloc}; // position -> its statement's serial
    unsigned fCurrentStmt = 0;
    std::size_t fNumUses = 0;
    std::size_t fNumDefs = 0;
    unsigned fMinSerial = ~0u;
    unsigned fMaxSerial = 0;
    // An address passed on inside a statement lets a call write the variable before the statement's
    // later operands read it, which the sets (reads before writes in a statement) do not see: the
    // escapes of the statement being walked, and each later read paired with them.
    bool fEscaping = false;
    unsigned fEscapesPos = ~0u;
    PoolVector<std::pair<unsigned, unsigned>> fEscapes{fAlloc};     // variable number, occurrence
    PoolVector<std::pair<unsigned, unsigned>> fAfterEscape{fAlloc}; // read occurrence, escape occurrence
    bool fMayRepeat = true; // see mayRepeatEdges
    // Reporting the changes only (setReportChangesOnly): the occurrences taken away since the last
    // report (noted whatever the setting), the positions whose sets the last resolve changed (marked by
    // position) and, for each variable (root run) it changed there, that part of the set before it (the
    // first noted counts), as intervals [begin, end) of fOldIntervals.
    bool fChangesOnly = false;
    bool fReportedChanges = false;
    struct ChangedSet {
        unsigned pos, slice, begin, end;
    };
    PoolVector<unsigned> fNewlyGone{fAlloc};
    PoolVector<ChangedSet> fChangedSets{fAlloc};
    PoolVector<std::uint64_t> fChangedMark{fAlloc};
    PoolVector<Interval> fOldIntervals{fAlloc};
    // Run -> the root run whose group holds it (the part of the sets a resolve solves alone), made by
    // each resolve.
    PoolVector<unsigned> fRunRoot{fAlloc};
    // Whether changes can be reported at all (whole variables, no escapes, no globals); changesFit
    // also asks that the start's set stayed.
    bool changesCanFit() const;
    bool changesFit() const;
    // The edges to the uses that a solve by blocks reported, by definition number: only the numbers
    // with edges are listed (a fourth of the occurrences on gen.py's programs), nums[i]'s uses being
    // uses[start[i] .. start[i + 1]), in the order reported.
    struct KeptEdges {
        UnclearedVector<unsigned> nums, start, uses; // written whole as they are made
        explicit KeptEdges(const PoolAllocator<char>& aAlloc)
            : nums(UnclearedAllocator<unsigned>(aAlloc)), start(UnclearedAllocator<unsigned>(aAlloc)),
              uses(UnclearedAllocator<unsigned>(aAlloc)) {}
        void swap(KeptEdges& aOther) {
            nums.swap(aOther.nums);
            start.swap(aOther.start);
            uses.swap(aOther.uses);
        }
        void drop() {
            KeptEdges none(nums.get_allocator());
            swap(none);
        }
        std::pair<const unsigned*, const unsigned*> of(unsigned aNum) const {
            const auto it = std::lower_bound(nums.begin(), nums.end(), aNum);
            if (it == nums.end() || *it != aNum)
                return {nullptr, nullptr};
            const std::size_t i = static_cast<std::size_t>(it - nums.begin());
            return {uses.data() + start[i], uses.data() + start[i + 1]};
        }
    };
    // aEdges from what the solve by blocks found each definition reaches.
    void keepReached(KeptEdges& aEdges, const UnclearedVector<unsigned char>& aLiveUse,
                     const std::array<unsigned, 4>& aSlotBase, const NumList& aFrom, const NumList& aTo,
                     const PoolVector<unsigned>& aReached) const;
    // The last solve by blocks' edges (keepEdgesForChanges); the solve before it's while its changes
    // are taken (fBlockChanges).
    bool fKeepEdges = false;
    bool fEdgesKept = false;
    bool fBlockChanges = false;
    KeptEdges fEdges{fAlloc};
    KeptEdges fOldEdges{fAlloc};
    // What the last solve by blocks noted, for the next one's room: grown by doubling, the steps it
    // outgrew stayed beside it.
    std::size_t fLastReached = 0;
    void dropKeptEdges();
    static Solver sStartSolver;
    // [aB, aE): the intervals of aPos's set that held the numbers of the root run aSlice before the resolve
    // changed them (partSpan's, cut to the run's group here).
    void noteChangedSet(unsigned aPos, unsigned aSlice, const Interval* aB, const Interval* aE);
};

// The variant for analyses with global use-def summaries: a call defines and uses the globals its
// callee's summary names, and a call without one may define and use every global of the analysis.
class GlobalReachingUses : public ReachingUses {
  public:
    using ReachingUses::ReachingUses;

  protected:
    void handleCallGlobals(AbstractCallExpr* aCall, unsigned aPos) override;
};

} // namespace CG::reachinguses
