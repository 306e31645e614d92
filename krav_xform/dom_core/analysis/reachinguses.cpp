// The reaching-uses engine. Occurrences are recorded by walking each statement's operand tree, sorted
// by (variable, statement), and the per-statement sets are solved backwards over a work list until
// nothing changes. A kill subtracts its variable's whole range, so sets stay about one interval
// per live variable however many occurrences a variable has.

#include "krav_xform/dom_core/analysis/reachinguses.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/var/var.hpp"

namespace CG::reachinguses {

namespace {
constexpr const char* kFile = "dom_core/analysis/reachinguses";

Fcn* calleeFcnOrNull(const AbstractCallExpr* aCall) {
    const ConstExpr* callee = ConstExpr::cast(aCall->callee());
    return callee ? Fcn::cast(callee->value()) : nullptr;
}

bool constSubscripts(const MatrixSubExpr* aSub) {
    for (int d = 0; d < aSub->numDimensions(); ++d)
        if (!ConstExpr::isa(aSub->subscript(d)))
            return false;
    return true;
}

enum ListKind { kKillList = 0, kDefList = 1, kUseList = 2, kDefAndUseList = 3 };

// What each walk does with a node, by its class: one table load and a jump, where a chain of class tests
// cost most of a step. Each entry is the first of the walk's tests, in its order, that the class passes.
enum class ValueStep : std::uint8_t {
    Deref,
    Assign,
    Var,
    MultiOutputCall,
    Call,
    VirtualAssign,
    MatrixVal,
    MemberVal,
    MatrixDimsVal,
    Operands
};
enum class RefStep : std::uint8_t { Var, MatrixRef, Cast, Deref, MemberRef, PlainRef, ReshapeRef, Other };

template <class Step, class Classify>
constexpr std::array<Step, NC_NumClasses> stepTable(Classify aClassify) {
    std::array<Step, NC_NumClasses> t{};
    for (int c = 0; c < NC_NumClasses; ++c)
        t[static_cast<std::size_t>(c)] = aClassify([c](NodeClassId aAncestor) {
            return nodeClassDerivesFrom(static_cast<NodeClassId>(c), aAncestor);
        });
    return t;
}

constexpr std::array<ValueStep, NC_NumClasses> kValueSteps = stepTable<ValueStep>([](auto aIs) {
    return aIs(NC_DerefExpr)             ? ValueStep::Deref
           : aIs(NC_AssignExpr)          ? ValueStep::Assign
           : aIs(NC_VarExpr)             ? ValueStep::Var
           : aIs(NC_MultiOutputCallExpr) ? ValueStep::MultiOutputCall
           : aIs(NC_AbstractCallExpr)    ? ValueStep::Call
           : aIs(NC_VirtualAssignExpr)   ? ValueStep::VirtualAssign
           : aIs(NC_MatrixValExpr)       ? ValueStep::MatrixVal
           : aIs(NC_MemberValExpr)       ? ValueStep::MemberVal
           : aIs(NC_MatrixDimsValExpr)   ? ValueStep::MatrixDimsVal
                                         : ValueStep::Operands;
});
// The write and the address read test the same classes: a cast and a dereference differ only in what an
// address read makes of them (both go through), and a write takes a cast and leaves a dereference to
// the value walk.
constexpr std::array<RefStep, NC_NumClasses> kRefSteps = stepTable<RefStep>([](auto aIs) {
    return aIs(NC_VarExpr)                ? RefStep::Var
           : aIs(NC_MatrixRefExpr)        ? RefStep::MatrixRef
           : aIs(NC_CastExpr)             ? RefStep::Cast
           : aIs(NC_DerefExpr)            ? RefStep::Deref
           : aIs(NC_MemberRefExpr)        ? RefStep::MemberRef
           : aIs(NC_MatrixDimsRefExpr)    ? RefStep::PlainRef
           : aIs(NC_MatrixReshapeRefExpr) ? RefStep::ReshapeRef
                                          : RefStep::Other;
});

// Takes the highest position queued as a bit of aQueued at or below aTop into aPos, clears it and
// lowers aTop to it; false when none is left. Scans down a word at a time.
template <class Bits> bool takeHighestQueued(Bits& aQueued, unsigned& aTop, unsigned& aPos) {
    unsigned w = aTop / 64;
    std::uint64_t bits = aQueued[w] & (~std::uint64_t(0) >> (63 - aTop % 64));
    while (!bits) {
        if (w == 0)
            return false;
        bits = aQueued[--w];
    }
    aPos = w * 64 + 63 - static_cast<unsigned>(__builtin_clzll(bits));
    aQueued[w] &= ~(std::uint64_t(1) << (aPos % 64));
    aTop = aPos;
    return true;
}

// The bits set in each byte.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> counts{};
    for (unsigned i = 1; i < 256; ++i)
        counts[i] = static_cast<std::uint8_t>(counts[i / 2] + (i % 2));
    return counts;
}();

// Tarjan's strongly connected components of the nodes [0, aNum), without recursion: roots ascending
// (those aRoot admits), successors as aEdges(x) -> [from, to) and aSucc(i) name them. aComp must come
// filled with kUnseen; each node's component is written there, numbered as they are handed out (sinks
// first), and aFound(c, members, count) sees each one's members as they leave the path.
constexpr unsigned kUnseen = ~0u;
template <class Root, class Edges, class Succ, class Found>
void strongComponents(unsigned aNum, const PoolAllocator<char>& aAlloc, PoolVector<unsigned>& aComp, Root aRoot,
                      Edges aEdges, Succ aSucc, Found aFound) {
    PoolVector<unsigned> order(aNum, kUnseen, aAlloc), low(aNum, aAlloc), path(aAlloc);
    struct Frame {
        unsigned node, next;
    };
    PoolVector<Frame> walk(aAlloc);
    unsigned counter = 0, numComps = 0;
    for (unsigned root = 0; root < aNum; ++root) {
        if (order[root] != kUnseen || !aRoot(root))
            continue;
        order[root] = low[root] = counter++;
        path.push_back(root);
        walk.push_back(Frame{root, aEdges(root).first});
        while (!walk.empty()) {
            const unsigned b = walk.back().node;
            if (walk.back().next < aEdges(b).second) {
                const unsigned q = aSucc(walk.back().next++);
                if (order[q] == kUnseen) {
                    order[q] = low[q] = counter++;
                    path.push_back(q);
                    walk.push_back(Frame{q, aEdges(q).first});
                } else if (aComp[q] == kUnseen) {
                    low[b] = std::min(low[b], order[q]);
                }
                continue;
            }
            walk.pop_back();
            if (!walk.empty())
                low[walk.back().node] = std::min(low[walk.back().node], low[b]);
            if (low[b] != order[b])
                continue;
            std::size_t first = path.size();
            do
                aComp[path[--first]] = numComps;
            while (path[first] != b);
            aFound(numComps++, path.data() + first, static_cast<unsigned>(path.size() - first));
            path.resize(first);
        }
    }
}

// Each position's successors (aSuccs[aSuccStart[q] .. aSuccStart[q + 1])) from the predecessors, in the order
// of the positions they lead to; aSuccStart comes in as aNumStmts + 1 zeros, aSuccs sized to aPreds (every
// entry is written).
void successorsFromPreds(unsigned aNumStmts, const PoolVector<unsigned>& aPredStart,
                         const PoolVector<unsigned>& aPreds, PoolVector<unsigned>& aSuccStart,
                         UnclearedVector<unsigned>& aSuccs) {
    // Each position's end, then filled from the ends down (the positions from the highest), which leaves
    // each entry at its position's start.
    unsigned* const start = aSuccStart.data();
    for (unsigned p : aPreds)
        ++start[p];
    unsigned sum = 0;
    for (unsigned i = 0; i < aNumStmts; ++i)
        start[i] = sum += start[i];
    start[aNumStmts] = sum;
    const unsigned* const preds = aPreds.data();
    unsigned* const succs = aSuccs.data();
    for (unsigned q = aNumStmts; q-- > 0;)
        for (unsigned i = aPredStart[q + 1]; i-- > aPredStart[q];)
            succs[--start[preds[i]]] = q;
}

// The positions' successors (from the predecessors, each position's in the order of the positions they
// lead to) and the blocks: chains of positions each the only successor of the one before and its only
// predecessor. A block's successors are the heads its tail leads to, its predecessors the positions its
// head is reached from. The blocks lie one after another in laid, by their heads' positions.
struct BlockChains {
    PoolVector<unsigned> succStart, blockOf, blockHead, blockTail;
    UnclearedVector<unsigned> succs, chainIndex; // written whole
    BlockChains(unsigned aNumStmts, const PoolVector<unsigned>& aPredStart, const PoolVector<unsigned>& aPreds,
                const PoolAllocator<char>& aAlloc)
        : succStart(aNumStmts + 1, 0, aAlloc), blockOf(aNumStmts, ~0u, aAlloc), blockHead(aAlloc), blockTail(aAlloc),
          succs(aPreds.size(), UnclearedAllocator<unsigned>(aAlloc)),
          chainIndex(aNumStmts, UnclearedAllocator<unsigned>(aAlloc)) {
        successorsFromPreds(aNumStmts, aPredStart, aPreds, succStart, succs);
        auto continues = [&](unsigned aPos) {
            if (aPredStart[aPos + 1] - aPredStart[aPos] != 1)
                return false;
            const unsigned q = aPreds[aPredStart[aPos]];
            return q != aPos && succStart[q + 1] - succStart[q] == 1;
        };
        unsigned laid = 0;
        auto lay = [&](unsigned aHead) {
            const unsigned b = static_cast<unsigned>(blockHead.size());
            blockHead.push_back(aHead);
            unsigned p = aHead;
            for (;;) {
                blockOf[p] = b;
                chainIndex[p] = laid++;
                if (succStart[p + 1] - succStart[p] != 1)
                    break;
                const unsigned q = succs[succStart[p]];
                if (blockOf[q] != ~0u || !continues(q))
                    break;
                p = q;
            }
            blockTail.push_back(p);
        };
        for (unsigned p = 0; p < aNumStmts; ++p)
            if (!continues(p))
                lay(p);
        for (unsigned p = 0; p < aNumStmts; ++p) // cycles of such links only, entered nowhere else
            if (blockOf[p] == ~0u)
                lay(p);
    }
    unsigned numBlocks() const { return static_cast<unsigned>(blockHead.size()); }
    // Gives back what only laying the blocks out needs, keeping each position's block and the heads.
    void keepBlocksOnly() {
        for (PoolVector<unsigned>* v : {&succStart, &blockTail})
            PoolVector<unsigned>(v->get_allocator()).swap(*v);
        for (UnclearedVector<unsigned>* v : {&succs, &chainIndex})
            UnclearedVector<unsigned>(v->get_allocator()).swap(*v);
    }
    void release() {
        keepBlocksOnly();
        for (PoolVector<unsigned>* v : {&blockOf, &blockHead})
            PoolVector<unsigned>(v->get_allocator()).swap(*v);
    }
};
} // namespace

IntervalArena::~IntervalArena() {
    while (fChunks) {
        Chunk* next = fChunks->next;
        mempool_recycle(fChunks);
        fChunks = next;
    }
}

void IntervalArena::newChunk(unsigned aCount) {
    // The chunk header takes the room of two intervals, keeping the intervals aligned.
    const unsigned least = (fChunks ? kChunkIntervals : fFirstIntervals) - 2;
    const unsigned count = std::max(aCount, least) + 2;
    static_assert(sizeof(Chunk) == 2 * sizeof(Interval));
    Chunk* chunk = static_cast<Chunk*>(mempool_alloc_fast(fPool, sizeof(Interval) * count));
    chunk->next = fChunks;
    chunk->count = count;
    fChunks = chunk;
    fNext = reinterpret_cast<Interval*>(chunk) + 2;
    fEnd = reinterpret_cast<Interval*>(chunk) + count;
}

void IntervalArena::empty() {
    fTaken = 0;
    fRecycling = false;
    std::fill(std::begin(fFree), std::end(fFree), nullptr);
    if (!fChunks)
        return;
    for (Chunk* c = fChunks->next; c;) {
        Chunk* next = c->next;
        mempool_recycle(c);
        c = next;
    }
    fChunks->next = nullptr;
    fNext = reinterpret_cast<Interval*>(fChunks) + 2;
    fEnd = reinterpret_cast<Interval*>(fChunks) + fChunks->count;
}

void IntervalSet::grow(unsigned aCount, IntervalArena& aArena) {
    unsigned capacity = std::max(aCount, std::max(2 * fCapacity, 4u));
    Interval* block = aArena.takeRoom(capacity);
    if (fSize)
        std::copy(fIv, fIv + fSize, block);
    aArena.give(fIv, fCapacity);
    fIv = block;
    fCapacity = capacity;
}

void IntervalSet::assign(const IntervalSet& aOther, IntervalArena& aArena) {
    reserve(aOther.fSize, aArena);
    if (aOther.fSize)
        std::copy(aOther.fIv, aOther.fIv + aOther.fSize, fIv);
    fSize = aOther.fSize;
}

void IntervalSet::insert(unsigned aNumber, IntervalArena& aArena) {
    // First interval that ends at or after aNumber.
    Interval* it = std::lower_bound(fIv, fIv + fSize, aNumber,
                                    [](const Interval& aIv, unsigned aN) { return aIv.to < aN; });
    Interval* const last = fIv + fSize;
    if (it != last && it->from <= aNumber && aNumber < it->to)
        return;
    if (it != last && it->to == aNumber) { // extends it to the right
        ++it->to;
        Interval* next = it + 1;
        if (next != last && next->from == it->to) {
            it->to = next->to;
            std::copy(next + 1, last, next);
            --fSize;
        }
        return;
    }
    if (it != last && it->from == aNumber + 1) { // extends it to the left
        --it->from;
        return;
    }
    const std::size_t index = static_cast<std::size_t>(it - fIv);
    reserve(fSize + 1, aArena);
    std::copy_backward(fIv + index, fIv + fSize, fIv + fSize + 1);
    fIv[index] = Interval{aNumber, aNumber + 1};
    ++fSize;
}

void IntervalSet::insertRange(unsigned aFrom, unsigned aTo, IntervalArena& aArena) {
    if (aTo - aFrom == 1) {
        insert(aFrom, aArena);
        return;
    }
    // The intervals that overlap or touch [aFrom, aTo) become one.
    Interval* it = std::lower_bound(fIv, fIv + fSize, aFrom,
                                    [](const Interval& aIv, unsigned aN) { return aIv.to < aN; });
    Interval* const last = fIv + fSize;
    Interval* e = it;
    while (e != last && e->from <= aTo)
        ++e;
    if (it == e) {
        const std::size_t index = static_cast<std::size_t>(it - fIv);
        reserve(fSize + 1, aArena);
        std::copy_backward(fIv + index, fIv + fSize, fIv + fSize + 1);
        fIv[index] = Interval{aFrom, aTo};
        ++fSize;
        return;
    }
    *it = Interval{std::min(it->from, aFrom), std::max((e - 1)->to, aTo)};
    std::copy(e, last, it + 1);
    fSize -= static_cast<unsigned>(e - it) - 1;
}

void IntervalSet::removeRange(unsigned aFrom, unsigned aTo, IntervalArena& aArena) {
    if (aFrom >= aTo || fSize == 0)
        return;
    Interval* end = fIv + fSize;
    Interval* first = std::lower_bound(fIv, end, aFrom, [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
    if (first == end || first->from >= aTo)
        return;
    Interval* last = first;
    while (last != end && last->from < aTo)
        ++last;
    // [first, last) overlap the range: keep what sticks out on either side.
    const Interval left{first->from, aFrom};
    const Interval right{aTo, (last - 1)->to};
    const unsigned kept = (left.from < left.to ? 1u : 0u) + (right.from < right.to ? 1u : 0u);
    const unsigned removed = static_cast<unsigned>(last - first);
    if (kept > removed) { // one interval split in two
        const std::size_t index = static_cast<std::size_t>(first - fIv);
        reserve(fSize + 1, aArena);
        first = fIv + index;
        end = fIv + fSize;
        std::copy_backward(first + 1, end, end + 1);
        first[0] = left;
        first[1] = right;
        ++fSize;
        return;
    }
    Interval* out = first;
    if (left.from < left.to)
        *out++ = left;
    if (right.from < right.to)
        *out++ = right;
    std::copy(first + removed, end, out);
    fSize -= removed - kept;
}

bool IntervalSet::unite(const IntervalSet& aOther, IntervalSet& aScratch, IntervalArena& aArena) {
    if (aOther.fSize == 0)
        return false;
    if (fSize == 0) {
        assign(aOther, aArena);
        return true;
    }
    // Mostly aOther adds nothing: find its first interval outside this set without building the union.
    // Intervals are disjoint and non-adjacent, so an interval of aOther is in this set only within one
    // interval of it.
    const Interval* const aEnd = end();
    const Interval* const bEnd = aOther.end();
    const Interval* a = begin();
    const Interval* b = aOther.begin();
    for (; b != bEnd; ++b) {
        while (a != aEnd && a->to < b->to)
            ++a;
        if (a == aEnd || a->from > b->from)
            break;
    }
    if (b == bEnd)
        return false;
    // The union is larger than this set. aOther's intervals before b are in this set already, and this
    // set's intervals that end before b starts are the union's as they are.
    const Interval* keep =
        std::lower_bound(begin(), a, b->from, [](const Interval& aIv, unsigned aN) { return aIv.to < aN; });
    aScratch.reserve(fSize + static_cast<unsigned>(bEnd - b), aArena);
    Interval* out = std::copy(begin(), keep, aScratch.fIv);
    Interval* const merged = out;
    auto put = [&](const Interval& aNext) {
        if (out != merged && aNext.from <= out[-1].to)
            out[-1].to = std::max(out[-1].to, aNext.to);
        else
            *out++ = aNext;
    };
    a = keep;
    while (a != aEnd && b != bEnd) {
        if (a->from == b->from) { // the sets mostly agree: one step for both
            put(Interval{a->from, std::max(a->to, b->to)});
            ++a;
            ++b;
        } else {
            put(a->from < b->from ? *a++ : *b++);
        }
    }
    // One side is left: what reaches into the last interval joins it, the rest is copied as it is.
    auto rest = [&](const Interval* aFrom, const Interval* aTo) {
        while (aFrom != aTo && out != merged && aFrom->from <= out[-1].to) {
            out[-1].to = std::max(out[-1].to, aFrom->to);
            ++aFrom;
        }
        out = std::copy(aFrom, aTo, out);
    };
    rest(a, aEnd);
    rest(b, bEnd);
    aScratch.fSize = static_cast<unsigned>(out - aScratch.fIv);
    swap(aScratch);
    return true;
}

void IntervalSet::append(const IntervalSet& aOther, IntervalArena& aArena) {
    if (aOther.fSize == 0)
        return;
    reserve(fSize + aOther.fSize, aArena);
    const Interval* from = aOther.fIv;
    if (fSize && fIv[fSize - 1].to == from->from) // touching: one interval, as a union would make it
        fIv[fSize - 1].to = (from++)->to;
    std::copy(from, static_cast<const Interval*>(aOther.fIv + aOther.fSize), fIv + fSize);
    fSize += static_cast<unsigned>(aOther.fIv + aOther.fSize - from);
}

std::pair<const Interval*, const Interval*> IntervalSet::partSpan(unsigned aFrom, unsigned aTo, unsigned aHint) const {
    const Interval* b =
        aHint <= fSize && (aHint == fSize || fIv[aHint].to > aFrom) && (aHint == 0 || fIv[aHint - 1].to <= aFrom)
            ? fIv + aHint
            : std::lower_bound(begin(), end(), aFrom, [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
    const Interval* e = b;
    while (e != end() && e->from < aTo)
        ++e;
    return {b, e};
}

bool IntervalSet::samePart(const Interval* aB, const Interval* aE, unsigned aFrom, unsigned aTo) const {
    const unsigned count = static_cast<unsigned>(aE - aB);
    if (count != fSize)
        return false;
    if (!count)
        return true;
    // The span's first and last intervals may reach past the part: compared as cut to it.
    if (std::max(aB->from, aFrom) != fIv[0].from || std::min((aE - 1)->to, aTo) != fIv[count - 1].to)
        return false;
    if (count == 1)
        return true;
    if (aB->to != fIv[0].to || (aE - 1)->from != fIv[count - 1].from)
        return false;
    return std::equal(aB + 1, aE - 1, fIv + 1,
                      [](const Interval& aX, const Interval& aY) { return aX.from == aY.from && aX.to == aY.to; });
}

void IntervalSet::assignSpan(const Interval* aB, const Interval* aE, unsigned aFrom, unsigned aTo,
                             IntervalArena& aArena) {
    const unsigned count = static_cast<unsigned>(aE - aB);
    reserve(count, aArena);
    std::copy(aB, aE, fIv);
    fSize = count;
    if (count) {
        fIv[0].from = std::max(fIv[0].from, aFrom);
        fIv[count - 1].to = std::min(fIv[count - 1].to, aTo);
    }
}

void IntervalSet::assignPart(const IntervalSet& aOther, unsigned aFrom, unsigned aTo, IntervalArena& aArena) {
    const auto [b, e] = aOther.partSpan(aFrom, aTo);
    assignSpan(b, e, aFrom, aTo, aArena);
}

unsigned IntervalSet::replaceSpan(unsigned aFrom, unsigned aTo, const Interval* aB, const Interval* aE,
                                  IntervalArena& aArena, const Interval* aSpan) {
    // The intervals that overlap or touch [aFrom, aTo) give way to what of them lies outside it, with
    // the span cut to it between, joined where they touch (the sets keep no two intervals that touch).
    // Before the span's first only the one just before can touch it.
    Interval* first = aSpan ? fIv + (aSpan - fIv)
                            : std::lower_bound(fIv, fIv + fSize, aFrom,
                                               [](const Interval& aIv, unsigned aN) { return aIv.to < aN; });
    if (aSpan && first != fIv && first[-1].to == aFrom)
        --first;
    Interval* last = first;
    while (last != fIv + fSize && last->from <= aTo)
        ++last;
    Interval left{0, 0}, right{0, 0};
    if (first != last && first->from < aFrom)
        left = Interval{first->from, std::min(first->to, aFrom)};
    if (first != last && (last - 1)->to > aTo)
        right = Interval{std::max((last - 1)->from, aTo), (last - 1)->to};
    const bool hasLeft = left.from < left.to, hasRight = right.from < right.to;
    const unsigned partSize = static_cast<unsigned>(aE - aB);
    const unsigned partFrom = partSize ? std::max(aB->from, aFrom) : 0;
    const unsigned partTo = partSize ? std::min((aE - 1)->to, aTo) : 0;
    unsigned count = partSize + hasLeft + hasRight;
    if (hasLeft && partSize && partFrom == left.to)
        --count;
    if (hasRight && partSize && partTo == right.from)
        --count;
    const std::size_t at = static_cast<std::size_t>(first - fIv);
    const unsigned removed = static_cast<unsigned>(last - first);
    const unsigned tail = fSize - static_cast<unsigned>(at) - removed;
    if (count > removed) {
        reserve(fSize + count - removed, aArena);
        std::copy_backward(fIv + at + removed, fIv + fSize, fIv + fSize + count - removed);
    } else if (count < removed) {
        std::copy(fIv + at + removed, fIv + fSize, fIv + at + count);
    }
    Interval* out = fIv + at;
    Interval* const start = out;
    auto put = [&](const Interval& aNext) {
        if (out != start && out[-1].to == aNext.from)
            out[-1].to = aNext.to;
        else
            *out++ = aNext;
    };
    if (hasLeft)
        put(left);
    if (partSize == 1) {
        put(Interval{partFrom, partTo});
    } else if (partSize) {
        put(Interval{partFrom, aB->to});
        for (const Interval* iv = aB + 1; iv != aE - 1; ++iv)
            *out++ = *iv;
        *out++ = Interval{(aE - 1)->from, partTo};
    }
    if (hasRight)
        put(right);
    fSize = static_cast<unsigned>(at) + count + tail;
    return static_cast<unsigned>(at) + (hasLeft && !(partSize && partFrom == left.to));
}

bool IntervalSet::sameSpans(const Interval* aB, const Interval* aE, const Interval* aC, const Interval* aD,
                            unsigned aFrom, unsigned aTo) {
    const std::ptrdiff_t count = aE - aB;
    if (count != aD - aC)
        return false;
    if (!count)
        return true;
    if (std::max(aB->from, aFrom) != std::max(aC->from, aFrom) ||
        std::min((aE - 1)->to, aTo) != std::min((aD - 1)->to, aTo))
        return false;
    if (count == 1)
        return true;
    if (aB->to != aC->to || (aE - 1)->from != (aD - 1)->from)
        return false;
    return std::equal(aB + 1, aE - 1, aC + 1,
                      [](const Interval& aX, const Interval& aY) { return aX.from == aY.from && aX.to == aY.to; });
}

template <class F> void IntervalSet::visitRange(unsigned aFrom, unsigned aTo, F aVisit) const {
    const Interval* it = std::lower_bound(begin(), end(), aFrom,
                                          [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
    for (; it != end() && it->from < aTo; ++it)
        for (unsigned n = std::max(it->from, aFrom); n < std::min(it->to, aTo); ++n)
            aVisit(n);
}

ReachingUses::ReachingUses(MemPool* aPool, Fcn* aFcn, UseDefParams* aParams, VarIndex* aVarIndex,
                           IdSet<Var*>* aGlobals, const GivenOrder& aGiven)
    : fPool(aPool), fParams(aParams), fFcn(aFcn), fCfg(aFcn ? aFcn->cfg() : nullptr), fVarIndex(aVarIndex),
      fGlobalVars(aGlobals), fArena(aPool) {
    if (aGiven.fStmts && fCfg) {
        fOrder = aGiven.fStmts;
        fNumStmts = aGiven.fSize;
        if (aGiven.fGapBegin < aGiven.fGapEnd) {
            fGapBegin = aGiven.fGapBegin;
            fGapLength = aGiven.fGapEnd - aGiven.fGapBegin;
        }
    } else if (fCfg) {
        // Read with the occurrences at collect: the list walk has each statement's operands at hand.
        if (fCfg->canOrderFromList())
            fOrderFromList = true;
        else
            ownOrder(fCfg->topological(aPool));
    }
}

void ReachingUses::ownOrder(Array<Stmt*>* aOrder) {
    fTopological = aOrder;
    fOrder = aOrder ? aOrder->begin() : nullptr;
    fNumStmts = aOrder ? static_cast<unsigned>(aOrder->size()) : 0;
}

void ReachingUses::keepOrder() {
    if (fTopological || !fOrder)
        return;
    auto* copy = new (fPool) Array<Stmt*>(fPool, static_cast<int>(fNumStmts));
    std::copy(fOrder, fOrder + fNumStmts, copy->begin());
    ownOrder(copy);
}

ReachingUses::ReachingUses(MemPool* aPool, Stmt* aEntry, Stmt* aExit, UseDefParams* aParams,
                           VarIndex* aVarIndex)
    : fPool(aPool), fParams(aParams), fFcn(nullptr), fCfg(nullptr), fVarIndex(aVarIndex), fGlobalVars(nullptr),
      fArena(aPool) {
    if (!(aEntry && aExit)) {
        client_assertion_failed(kFile, 1, "aCfgSegment.first() && aCfgSegment.second()");
        return;
    }
    if (aEntry->fcn() != aExit->fcn())
        client_assertion_failed(kFile, 2, "aCfgSegment.first()->fcn() == aCfgSegment.second()->fcn()");
    fFcn = aEntry->fcn();
    fCfg = fFcn ? fFcn->cfg() : aEntry->cfg();
    if (!fFcn || !fFcn->cfg())
        client_assertion_failed(kFile, 3, "fFcn->cfg()");
    if (fCfg)
        ownOrder(fCfg->topologicalSegment(aPool, aEntry, aExit));
}

ReachingUses::~ReachingUses() {
    if (fTopological)
        poolDelete(fTopological);
}

void ReachingUses::handleCallGlobals(AbstractCallExpr*, unsigned) {}

void ReachingUses::initAlias(const AliasedVarsWalk* aWalked) {
    if (!fFcn)
        return;
    fAlias = analysis::AnalysisManager::getAlias(fFcn, fPool, Alias::DefaultOptions, aWalked);
    if (fAlias.isNull())
        fAlias = Ref<Alias>(fPool, new (fPool) Alias(fPool, fFcn, Alias::DefaultOptions));
}

bool ReachingUses::aliased(Var* aVar) const {
    return !fParams->getIgnoreAliases() && !fAlias.isNull() && fAlias->mayBeAliased(aVar);
}

unsigned ReachingUses::firstSight(Var* aVar) {
    // The filters and the numbering, answered once per variable.
    unsigned num = kRejected;
    const bool accepted = fParams->accept(aVar, fFcn);
    // A variable numbered in this run is in the memo, so only the index's earlier entries can hold it;
    // the new numbers go into the index once the walk is done.
    if (accepted && !aliased(aVar) && (fIndexBase == 0 || !fVarIndex->get(aVar, num)))
        num = fIndexBase + fNumNewVars++;
    fAnyAliased = fAnyAliased || (accepted && num == kRejected);
    if (num != kRejected) {
        // The numbers mostly come one after another: the next one is a push, not a resize.
        if (num == fVarOfNum.size())
            fVarOfNum.push_back(aVar);
        else if (num > fVarOfNum.size())
            fVarOfNum.resize(num + 1, nullptr);
        fVarOfNum[num] = aVar;
    }
    fMemoVars.push_back(aVar);
    return num;
}

void ReachingUses::resetVarMemo() {
    indexNewVars();
    fIndexBase = static_cast<unsigned>(fVarIndex->size());
    fVarMemo.clear();
    fMemoVars.clear();
}

void ReachingUses::indexNewVars() {
    if (!fNumNewVars)
        return;
    // In number order, as one put at a time at first sight would leave it; an index empty before the run
    // is sized once.
    if (fIndexBase == 0)
        fVarIndex->reserve(static_cast<int>(fNumNewVars));
    for (unsigned k = 0; k < fNumNewVars; ++k)
        fVarIndex->put(fVarOfNum[fIndexBase + k], fIndexBase + k);
    fIndexBase += fNumNewVars;
    fNumNewVars = 0;
}

inline void ReachingUses::recordInline(Var* aVar, Node* aNode, bool aKill, bool aDef, bool aUse,
                                       bool aPartial, unsigned aPos) {
    if (!aVar)
        return;
    const unsigned num = fListWalk ? listedNumber(aVar) : varNumber(aVar);
    if (num == kRejected) {
        ++fLeftOut;
        return;
    }
    // Without access paths a partial write cannot kill; with killing definitions every non-killing
    // write also reads what it keeps.
    if (aPartial)
        aKill = false;
    if (!aKill && aDef && fParams->getMode() == UseDefParams::KillingDefMode)
        aUse = true;
    unsigned flags = (aKill ? unsigned(kKill) : 0u) | (aDef ? unsigned(kDef) : 0u) | (aUse ? unsigned(kUse) : 0u) |
                     (aPos != fCurrentStmt ? unsigned(kAtStart) : 0u);
    // The path array holds the field nearest the variable first.
    if (!fPath.empty())
        fPathArray.insert(fPathArray.end(), fPath.rbegin(), fPath.rend());
    const unsigned index = static_cast<unsigned>(fOcc.size());
    const unsigned serial = aNode->serial();
    if (inGap(serial))
        fGapLength = 0; // the span was not free after all
    fOcc.push_back(Occurrence{aNode, aPos, flags, static_cast<unsigned>(fPath.size()), {num}, serial});
    // The list walk's occurrences are counted once they have their positions (collectFromList).
    if (!fListWalk) {
        fNumUses += aUse ? 1 : 0;
        fNumDefs += aDef ? 1 : 0;
        fMinSerial = std::min(fMinSerial, serial);
        fMaxSerial = std::max(fMaxSerial, serial);
        count(num, aPos, flags);
    }
    if (fEscapesPos != aPos) {
        fEscapes.clear();
        fEscapesPos = aPos;
    }
    if (aUse)
        for (const auto& [escNum, escOcc] : fEscapes)
            if (escNum == num)
                fAfterEscape.emplace_back(index, escOcc);
    if (fEscaping)
        fEscapes.emplace_back(num, index);
}

void ReachingUses::record(Var* aVar, Node* aNode, bool aKill, bool aDef, bool aUse, bool aPartial,
                          unsigned aPos) {
    // The walks' steps record variable expressions inline; this records the entry's, the exit's and
    // calls' occurrences, which are none, left out or not.
    const std::size_t leftOut = fLeftOut;
    recordInline(aVar, aNode, aKill, aDef, aUse, aPartial, aPos);
    fLeftOut = leftOut;
}

inline VarExpr* ReachingUses::refVar(Node* aExpr) {
    return aExpr && kRefSteps[aExpr->nodeClass()] == RefStep::Var ? static_cast<VarExpr*>(aExpr) : nullptr;
}

inline void ReachingUses::recordRead(VarExpr* aExpr, bool aPartial, unsigned aPos) {
    recordInline(aExpr->var(), aExpr, false, false, true, aPartial, aPos);
}

inline void ReachingUses::recordWrite(VarExpr* aExpr, bool aKill, bool aPartial, unsigned aPos) {
    recordInline(aExpr->var(), aExpr, aKill, true, false, aPartial, aPos);
}

void ReachingUses::runWalk(const WalkTask& aTask, unsigned aPos) {
    const size_t base = fWalks.fSize;
    // The first task is taken as it comes: a push would only be taken off again.
    for (WalkTask t = aTask;; t = fWalks.pop()) {
        switch (t.fWalk) {
        case Walk::Value:
            stepValue(t.fNode, t.fPartial, aPos);
            break;
        case Walk::Write:
            stepWrite(t.fNode, t.fKill, t.fPartial, aPos);
            break;
        case Walk::RefRead:
            stepRefRead(t.fNode, t.fPartial, aPos);
            break;
        case Walk::Call:
            stepCall(static_cast<AbstractCallExpr*>(t.fNode), aPos);
            break;
        case Walk::CallGlobals:
            handleCallGlobals(static_cast<AbstractCallExpr*>(t.fNode), aPos);
            break;
        case Walk::PopPath:
            fPath.pop_back();
            break;
        }
        if (fWalks.fSize == base)
            return;
    }
}

void ReachingUses::pushInField(unsigned aField, const WalkTask& aTask) {
    fPath.push_back(aField);
    fWalks.push({nullptr, Walk::PopPath, false, false});
    fWalks.push(aTask);
}

// Each step does what the node itself asks and pushes its operands' walks, the last one first.
void ReachingUses::stepCall(AbstractCallExpr* aCall, unsigned aPos) {
    // The callee runs once its arguments are evaluated: its globals are recorded after them.
    fWalks.push({aCall, Walk::CallGlobals, false, false});
    Fcn* callee = calleeFcnOrNull(aCall);
    if (callee && cg_fcn_is_noreturn(callee))
        markNoReturn(aPos);
    for (int i = aCall->numInputs() - 1; i >= 0; --i) {
        Var* param = callee && i < callee->numInputs() ? callee->inputVar(i) : nullptr;
        if (param && param->isReadOnly())
            pushRefRead(aCall->input(i), false);
        else
            pushValue(aCall->input(i), false);
    }
    pushValue(aCall->callee(), false);
}

void ReachingUses::stepValue(Node* aExpr, bool aPartial, unsigned aPos) {
    if (!aExpr)
        return;
    switch (kValueSteps[aExpr->nodeClass()]) {
    case ValueStep::Deref:
        // A variable's read (the commonest step) is recorded at once: its walk would be the next one
        // taken off the stack.
        if (VarExpr* ve = refVar(aExpr->inData(0)))
            recordRead(ve, aPartial, aPos);
        else
            pushRefRead(aExpr->inData(0), aPartial);
        return;
    case ValueStep::Assign:
        pushValue(aExpr->inData(1), false);
        // So is an assigned variable, whose write comes first.
        if (VarExpr* ve = refVar(aExpr->inData(0)))
            recordWrite(ve, true, false, aPos);
        else
            pushWrite(aExpr->inData(0), true, false);
        return;
    case ValueStep::Var: {
        VarExpr* ve = static_cast<VarExpr*>(aExpr);
        // The address itself is the value: whatever receives it may write the variable.
        fEscaping = true;
        recordInline(ve->var(), ve, false, true, true, aPartial, aPos);
        fEscaping = false;
        return;
    }
    case ValueStep::MultiOutputCall: {
        MultiOutputCallExpr* mcall = static_cast<MultiOutputCallExpr*>(aExpr);
        fWalks.push({mcall, Walk::Call, false, false});
        for (int i = mcall->numOutputs() - 1; i >= 0; --i)
            pushWrite(mcall->output(i), true, false);
        return;
    }
    case ValueStep::Call:
        stepCall(static_cast<AbstractCallExpr*>(aExpr), aPos);
        return;
    case ValueStep::VirtualAssign:
        pushWrite(aExpr->inData(0), true, false);
        return;
    case ValueStep::MatrixVal: {
        MatrixValExpr* mv = static_cast<MatrixValExpr*>(aExpr);
        for (int d = mv->numDimensions() - 1; d >= 0; --d)
            pushValue(mv->subscript(d), false);
        pushValue(mv->matrix(), constSubscripts(mv));
        return;
    }
    case ValueStep::MemberVal: {
        MemberValExpr* mv = static_cast<MemberValExpr*>(aExpr);
        if (accessPaths())
            pushInField(static_cast<unsigned>(mv->fieldIndex()), {mv->inData(0), Walk::Value, false, aPartial});
        else
            pushValue(mv->inData(0), true);
        return;
    }
    case ValueStep::MatrixDimsVal:
        pushValue(aExpr->inData(0), true);
        return;
    case ValueStep::Operands:
        break;
    }
    // An operand with nothing to walk (a constant) would only be pushed and taken off again. The
    // leading operands that are such or variables read are done here, as their walks would come first.
    const int n = aExpr->numInData();
    int first = 0;
    for (; first < n; ++first) {
        Node* in = aExpr->inData(first);
        if (!in)
            continue;
        const ValueStep step = kValueSteps[in->nodeClass()];
        if (step == ValueStep::Operands && in->numInData() == 0)
            continue;
        VarExpr* ve = step == ValueStep::Deref ? refVar(in->inData(0)) : nullptr;
        if (!ve)
            break;
        recordRead(ve, false, aPos);
    }
    for (int i = n - 1; i >= first; --i) {
        Node* in = aExpr->inData(i);
        if (in && (kValueSteps[in->nodeClass()] != ValueStep::Operands || in->numInData() != 0))
            pushValue(in, false);
    }
}

void ReachingUses::stepWrite(Node* aExpr, bool aKill, bool aPartial, unsigned aPos) {
    if (!aExpr)
        return;
    switch (kRefSteps[aExpr->nodeClass()]) {
    case RefStep::Var:
        recordWrite(static_cast<VarExpr*>(aExpr), aKill, aPartial, aPos);
        return;
    case RefStep::MatrixRef: {
        MatrixRefExpr* mr = static_cast<MatrixRefExpr*>(aExpr);
        for (int d = mr->numDimensions() - 1; d >= 0; --d)
            pushValue(mr->subscript(d), false);
        if (constSubscripts(mr))
            pushWrite(mr->matrix(), aKill, true);
        else
            pushWrite(mr->matrix(), false, false);
        return;
    }
    case RefStep::Cast: {
        Node* inner = aExpr->inData(0);
        while (CastExpr::isa(inner))
            inner = inner->inData(0);
        pushWrite(inner, false, false);
        return;
    }
    case RefStep::MemberRef:
        if (accessPaths()) {
            MemberRefExpr* mr = static_cast<MemberRefExpr*>(aExpr);
            pushInField(static_cast<unsigned>(mr->fieldIndex()),
                        {mr->inData(0), Walk::Write, aKill, aPartial});
            return;
        }
        [[fallthrough]];
    case RefStep::PlainRef:
        pushWrite(aExpr->inData(0), aKill, true);
        return;
    case RefStep::ReshapeRef:
        pushValue(aExpr->inData(1), false);
        pushWrite(aExpr->inData(0), aKill, aPartial);
        return;
    case RefStep::Deref:
    case RefStep::Other:
        break;
    }
    if (aExpr->op() == CORE_CELL_REF) {
        for (int i = aExpr->numInData() - 1; i >= 1; --i)
            pushValue(aExpr->inData(i), false);
        pushWrite(aExpr->inData(0), false, false);
        return;
    }
    stepValue(aExpr, false, aPos);
}

void ReachingUses::stepRefRead(Node* aExpr, bool aPartial, unsigned aPos) {
    if (!aExpr)
        return;
    switch (kRefSteps[aExpr->nodeClass()]) {
    case RefStep::Var:
        recordRead(static_cast<VarExpr*>(aExpr), aPartial, aPos);
        return;
    case RefStep::MatrixRef: {
        MatrixRefExpr* mr = static_cast<MatrixRefExpr*>(aExpr);
        for (int d = mr->numDimensions() - 1; d >= 0; --d)
            pushValue(mr->subscript(d), false);
        pushRefRead(mr->matrix(), false);
        return;
    }
    case RefStep::Deref:
    case RefStep::Cast:
        pushRefRead(aExpr->inData(0), false);
        return;
    case RefStep::MemberRef:
        if (accessPaths()) {
            MemberRefExpr* mr = static_cast<MemberRefExpr*>(aExpr);
            pushInField(static_cast<unsigned>(mr->fieldIndex()),
                        {mr->inData(0), Walk::RefRead, false, aPartial});
            return;
        }
        [[fallthrough]];
    case RefStep::PlainRef:
        pushRefRead(aExpr->inData(0), true);
        return;
    case RefStep::ReshapeRef:
        pushValue(aExpr->inData(1), false);
        pushRefRead(aExpr->inData(0), false);
        return;
    case RefStep::Other:
        break;
    }
    stepValue(aExpr, false, aPos);
}

void ReachingUses::walkStmt(Stmt* aStmt, unsigned aPos) {
    const int op = aStmt->op();
    if (op == CORE_START || op == CORE_END)
        return;
    if (ExprStmt* es = ExprStmt::cast(aStmt)) {
        valueWalk(es->expr(), aPos, false);
        return;
    }
    if (op == CORE_PARALLEL_VAR_CLASSIFIER) {
        refReadWalk(aStmt->inData(0), aPos, false);
        return;
    }
    if (ForEntryStmt::isa(aStmt) || op == CORE_INIT || op == CORE_PARALLEL_FOR_ENTRY) {
        writeWalk(aStmt->inData(0), aPos, true, false);
        for (int i = 1; i < aStmt->numInData(); ++i)
            valueWalk(aStmt->inData(i), aPos, false);
        return;
    }
    for (int i = 0; i < aStmt->numInData(); ++i)
        valueWalk(aStmt->inData(i), aPos, false);
}

template <class Inside> void ReachingUses::transferWith(unsigned aPos, IntervalSet& aSet, Inside aInside) {
    const bool killingDefs = fParams->getMode() == UseDefParams::KillingDefMode;
    auto killRange = [&](unsigned aNum) {
        if (!aInside(aNum))
            return;
        const Run& r = fRuns[runOfNum(aNum)];
        aSet.removeRange(r.from, r.groupTo, fArena);
    };
    auto enterInside = [&](unsigned aNum) {
        if (aInside(aNum))
            enter(aSet, aNum);
    };
    for (unsigned num : list(kKillList, aPos))
        killRange(num);
    if (killingDefs) {
        for (unsigned num : list(kDefList, aPos))
            killRange(num);
        for (unsigned num : list(kDefAndUseList, aPos))
            killRange(num);
    }
    for (unsigned num : list(kUseList, aPos))
        enterInside(num);
    for (unsigned num : list(kDefAndUseList, aPos))
        enterInside(num);
    if (fParams->getChainsMode() & (UseDefParams::DefDefChains | UseDefParams::DefDefInvChains)) {
        for (unsigned num : list(kKillList, aPos))
            enterInside(num);
        for (unsigned num : list(kDefList, aPos))
            enterInside(num);
    }
}

void ReachingUses::transfer(unsigned aPos, IntervalSet& aSet) {
    transferWith(aPos, aSet, [](unsigned) { return true; });
}

bool ReachingUses::occursAt(unsigned aPos, unsigned aFrom, unsigned aTo) const {
    for (int l = 0; l < 4; ++l)
        for (unsigned num : list(l, aPos))
            if (num - aFrom < aTo - aFrom)
                return true;
    return false;
}

void ReachingUses::transferPart(unsigned aPos, IntervalSet& aSet, unsigned aFrom, unsigned aTo) {
    if (occursAt(aPos, aFrom, aTo))
        transferWith(aPos, aSet, [aFrom, aTo](unsigned aNum) { return aNum - aFrom < aTo - aFrom; });
}

void ReachingUses::run(DefChainsBase* aSink) {
    if (collect())
        solve(aSink);
}

bool ReachingUses::collect() {
    const bool collected = collectOccurrences();
    indexNewVars();
    // A variable named only outside the order has no number: its expressions there are left out.
    for (Var* v : fUnplacedVars)
        fLeftOut += fVarIndex->containsKey(v) ? 0 : 1;
    PoolVector<Var*>(fAlloc).swap(fUnplacedVars);
    return collected;
}

bool ReachingUses::collectOccurrences() {
    bool walked = false;
    fLeftOut = 0;
    fLeftOutCounted = false;
    // The list walk records a statement's occurrences at its place in the list, which has none for an
    // edge's definitions.
    if (fNumEdgeDefs && fOrderFromList && !hasOrder() && fCfg)
        ownOrder(fCfg->topological(fPool));
    if (fNumEdgeDefs && hasOrder())
        placeEdgeDefs();
    if (fOrderFromList && !hasOrder() && fCfg) {
        walked = collectFromList();
        if (!walked) {
            fLeftOut = 0;
            ownOrder(fCfg->topological(fPool));
        }
        fLeftOutCounted = walked && !fSkippedMarked;
    }
    if (!hasOrder() || !fCfg)
        return false;
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    if (!walked)
        walkOrder();
    if (numStmts == 0) {
        client_assertion_failed(kFile, 4, "fTopological.size() > 0");
        return false;
    }
    // The tables by statement serial leave the span out, unless a statement lies in it after all.
    for (unsigned i = 0; i < numStmts && fGapLength; ++i)
        if (inGap(fStmtSerial[i]))
            fGapLength = 0;
    fCurrentStmt = 0;
    fLastSerial = fCfg->listInCreationOrder() && fCfg->lastNode() ? fCfg->lastNode()->serial() : 0;
    Stmt* first = fOrder[0];
    Stmt* last = fOrder[numStmts - 1];
    if (first == fCfg->start()) {
        for (Scope* s : {fFcn->ioScope(), fFcn->localScope()})
            for (Symbol* sym = s ? s->head() : nullptr; sym; sym = sym->next())
                if (Var* v = Var::cast(sym))
                    record(v, first, true, true, false, false, 0);
        if (fGlobalVars)
            for (Var* v : fGlobalVars->elements())
                record(v, first, true, true, false, false, 0);
    } else if (fGlobalVars && fGlobalVars->size() != 0) {
        client_assertion_failed(kFile, 5, "fGlobalVars == 0");
    }
    if (last == fCfg->end()) {
        for (int i = 0; i < fFcn->numOutputs(); ++i)
            record(fFcn->outputVar(i), last, false, false, true, false, numStmts - 1);
        if (fGlobalVars)
            for (Var* v : fGlobalVars->elements())
                record(v, last, false, false, true, false, numStmts - 1);
    } else if (fGlobalVars && fGlobalVars->size() != 0) {
        client_assertion_failed(kFile, 6, "fGlobalVars == 0");
    }
    if (fGapLength)
        for (unsigned& serial : fStmtSerial)
            serial = compactSerial(serial);
    return true;
}

void ReachingUses::walkOrder() {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    // Setup.
    fNoReturn.assign(numStmts, 0);
    if (!fParams->getIgnoreAliases())
        initAlias(fGivenAliases);
    resetVarMemo();
    // A guess at the occurrences saves the regrowth, which copied the whole vector into pages never
    // touched before: two a statement, or for a whole function one for every two nodes of its graph
    // (a variable's occurrence is its expression below a dereference or an assignment). Room
    // reserved and never written is hardly ever given pages.
    std::size_t guess = 2 * static_cast<std::size_t>(numStmts);
    if (numStmts && fOrder[0] == fCfg->start() && !fWalkOnly)
        guess = std::max(guess, static_cast<std::size_t>(fCfg->numNodes()) / 2);
    fOcc.reserve(guess + 16);
    fVarCount.clear();
    fCounted = 0;
    // Collection; each statement's serial is taken while the walk has its node at hand.
    fStmtSerial.resize(numStmts);
    // Beyond the last cache level each statement's walk would wait for its nodes: the statements ahead
    // are asked for, and, once one has come in, the roots of its operand trees.
    constexpr unsigned kStmtAhead = 16, kTreeAhead = 8;
    for (unsigned i = 0; i < numStmts; ++i) {
        if (i + kStmtAhead < numStmts)
            __builtin_prefetch(fOrder[i + kStmtAhead]);
        if (i + kTreeAhead < numStmts && !fWalkOnly && fOrder[i + kTreeAhead]) {
            const Stmt* ahead = fOrder[i + kTreeAhead];
            for (int k = std::min(ahead->numInData(), 2); k-- > 0;)
                if (const Node* root = ahead->inData(k)) {
                    __builtin_prefetch(root);
                    __builtin_prefetch(reinterpret_cast<const char*>(root) + 64);
                }
        }
        fCurrentStmt = i;
        Stmt* s = fOrder[i];
        if (!s) [[unlikely]] {
            recordEdgeDef(i);
            continue;
        }
        const unsigned serial = s->serial();
        fStmtSerial[i] = serial;
        if (fWalkOnly && (serial >= fWalkOnlySize || !fWalkOnly[serial]))
            continue;
        walkStmt(s, i);
    }
}

void ReachingUses::placeEdgeDefs() {
    fEdgeDefOfNull.clear();
    fEdgeDefPos.clear();
    const unsigned numStmts = fNumStmts;
    if (std::find(fOrder, fOrder + numStmts, nullptr) != fOrder + numStmts) {
        // Placed by the caller.
        if (static_cast<std::size_t>(std::count(fOrder, fOrder + numStmts, nullptr)) != fNumEdgeDefs)
            client_assertion_failed(kFile, 8, "a definition for each null entry of the order");
        return;
    }
    // Each source's definitions together, by out-port, each edge's in the order given; a source finds
    // the first of its own by its address.
    PoolVector<unsigned> bySource(fNumEdgeDefs, 0, fAlloc);
    for (unsigned k = 0; k < fNumEdgeDefs; ++k)
        bySource[k] = k;
    std::stable_sort(bySource.begin(), bySource.end(), [&](unsigned aA, unsigned aB) {
        const EdgeDef& a = fEdgeDefs[aA];
        const EdgeDef& b = fEdgeDefs[aB];
        return a.from != b.from ? std::less<const Stmt*>()(a.from, b.from) : a.outPort < b.outPort;
    });
    constexpr unsigned kStmtLineBits = std::bit_width(sizeof(Stmt)) - 1;
    AddressMemo<kStmtLineBits> firstOf(fAlloc);
    for (unsigned k = fNumEdgeDefs; k-- > 0;)
        firstOf.at(fEdgeDefs[bySource[k]].from) = k + 1;
    // Definitions whose sources the order has not have no place.
    for (unsigned i = 0; i < numStmts; ++i)
        if (const unsigned first = firstOf.at(fOrder[i]))
            for (unsigned k = first - 1; k < fNumEdgeDefs && fEdgeDefs[bySource[k]].from == fOrder[i]; ++k)
                fEdgeDefOfNull.push_back(bySource[k]);
    auto* order = new (fPool) Array<Stmt*>(fPool, static_cast<int>(numStmts + fEdgeDefOfNull.size()));
    Stmt** out = order->begin();
    for (unsigned i = 0; i < numStmts; ++i) {
        Stmt* s = fOrder[i];
        *out++ = s;
        if (const unsigned first = firstOf.at(s))
            for (unsigned k = first - 1; k < fNumEdgeDefs && fEdgeDefs[bySource[k]].from == s; ++k)
                *out++ = nullptr;
    }
    if (fTopological)
        poolDelete(fTopological);
    ownOrder(order);
}

void ReachingUses::recordEdgeDef(unsigned aPos) {
    const unsigned k = static_cast<unsigned>(fEdgeDefPos.size());
    fEdgeDefPos.push_back(aPos);
    fStmtSerial[aPos] = 0;
    if (k >= fNumEdgeDefs || (!fEdgeDefOfNull.empty() && k >= fEdgeDefOfNull.size()))
        return; // more nulls than definitions: failed in placeEdgeDefs
    const EdgeDef& d = fEdgeDefs[fEdgeDefOfNull.empty() ? k : fEdgeDefOfNull[k]];
    // Its key's serial stands for a statement's: no statement has it.
    fStmtSerial[aPos] = d.key->serial();
    record(d.var, d.key, true, true, false, false, aPos);
}

// The walk over the list records each statement's occurrences at its place in the list, with the
// variables numbered as they are first seen there. Once the order is known, the occurrences take the
// order's positions, those of statements outside it are dropped, and the filters and numbers are given
// in the order's positions: the same occurrences, numbers and memo that the walk over the order makes,
// but for the occurrences' places in fOcc, which only the escape pairs name.
bool ReachingUses::collectFromList() {
    // The aliased set is gathered on the same walk, unless an answer is at hand.
    std::optional<AliasedVarsWalk> aliases;
    if (!fParams->getIgnoreAliases() && fFcn && !analysis::AnalysisManager::aliasAtHand(fFcn, Alias::DefaultOptions))
        aliases.emplace(fPool, fFcn);
    struct Walker final : StmtListVisitor {
        ReachingUses& fEngine;
        AliasedVarsWalk* fAliases;
        Walker(ReachingUses& aEngine, AliasedVarsWalk* aAliases) : fEngine(aEngine), fAliases(aAliases) {}
        void visitListed(Stmt* aStmt, int aListed) override {
            if (aStmt->markedForDeletion()) {
                fEngine.fSkippedMarked = true;
                return;
            }
            fEngine.fCurrentStmt = static_cast<unsigned>(aListed);
            fEngine.walkStmt(aStmt, static_cast<unsigned>(aListed));
        }
        bool wantsVarExprs() const override { return fAliases != nullptr; }
        void visitVarExpr(Node* aNode) override { fAliases->see(aNode); }
        // The engine reads the flow's positions and edges, never its table by serial, and takes none
        // of its arrays.
        bool wantsPosBySerial() const override { return false; }
        bool releasesFlowWhole() const override { return true; }
    } walker(*this, aliases ? &*aliases : nullptr);
    fSkippedMarked = false;
    fListedMemo.clear();
    fListedVars.clear();
    // A small function's variables in one block, not three grown one after another.
    fListedVars.reserve(8);
    fListedNoReturn.clear();
    fOcc.reserve(static_cast<std::size_t>(fCfg->numNodes()) / 2 + 16);
    fListWalk = true;
    int* posOf = nullptr;
    int numListed = 0;
    OrderedFlow flow;
    Array<Stmt*>* order = fCfg->topologicalFromList(fPool, walker, &posOf, &numListed, &flow);
    fListWalk = false;
    fCurrentStmt = 0;
    fEscapes.clear();
    fEscapesPos = ~0u;
    auto dropListed = [&]() {
        fListedMemo.release();
        PoolVector<Var*>(fAlloc).swap(fListedVars);
        PoolVector<unsigned>(fAlloc).swap(fListedNoReturn);
    };
    if (!order) {
        fOcc.clear();
        fPathArray.clear();
        fAfterEscape.clear();
        fNumUses = fNumDefs = 0;
        dropListed();
        return false;
    }
    ownOrder(order);
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    fNoReturn.assign(numStmts, 0);
    for (unsigned l : fListedNoReturn)
        if (posOf[l] >= 0)
            fNoReturn[static_cast<unsigned>(posOf[l])] = 1;
    fStmtSerial.assign(flow.fSerial, flow.fSerial + numStmts);
    predsFromFlow(flow);
    flow.release();
    if (!fParams->getIgnoreAliases())
        initAlias(aliases ? &*aliases : nullptr);
    resetVarMemo();

    const unsigned numRaw = static_cast<unsigned>(fOcc.size());
    fVarCount.clear();
    fCounted = 0;
    // The listed variables and the parameters (the entry's and the exit's, which the body may not read)
    // bound the numbers a fresh run mostly gives out: their tables are taken once.
    const std::size_t expected =
        fListedVars.size() + (fFcn ? static_cast<std::size_t>(fFcn->numInputs() + fFcn->numOutputs()) : 0);
    fMemoVars.reserve(expected);
    if (fVarOfNum.empty() && fIndexBase == 0) {
        fVarOfNum.reserve(expected);
        fVarCount.reserve(expected);
    }
    // A variable's number once its first occurrence in the order has given it (kRejected - 1: not yet).
    PoolVector<unsigned> numOfListed(fListedVars.size(), kRejected - 1, fAlloc);
    unsigned* const nums = numOfListed.data();
    // The list mostly follows the order (straight-line code), and the occurrences, recorded in list order,
    // are then numbered as they come. Elsewhere the variables are first numbered in the order's positions,
    // statement by statement (a statement's occurrences lie together). The occurrences themselves stay in
    // list order: within a statement that is the walk's order, and what follows sorts them by position.
    // The start and the exit hold none of the walk's occurrences, wherever the list has them (a graph's
    // exit is made with it, before the body, and so listed second).
    const int startPos = numStmts && fOrder[0]->op() == CORE_START ? 0 : -1;
    const int exitPos = numStmts && fOrder[numStmts - 1]->op() == CORE_END ? static_cast<int>(numStmts) - 1 : -1;
    bool inOrder = true;
    for (int l = 0, last = 0; l < numListed && inOrder; ++l)
        if (const int p = posOf[l]; p >= 0 && p != startPos && p != exitPos) {
            inOrder = p >= last;
            last = p;
        }
    if (!inOrder) {
        PoolVector<unsigned> blockStart(static_cast<std::size_t>(numListed) + 1, 0, fAlloc);
        for (unsigned i = 0; i < numRaw; ++i)
            ++blockStart[fOcc[i].pos + 1];
        for (int l = 0; l < numListed; ++l)
            blockStart[static_cast<unsigned>(l) + 1] += blockStart[static_cast<unsigned>(l)];
        PoolVector<int> listedAt(numStmts, -1, fAlloc);
        for (int l = 0; l < numListed; ++l)
            if (posOf[l] >= 0)
                listedAt[static_cast<unsigned>(posOf[l])] = l;
        for (unsigned p = 0; p < numStmts; ++p) {
            if (listedAt[p] < 0)
                continue;
            const unsigned l = static_cast<unsigned>(listedAt[p]);
            for (unsigned i = blockStart[l]; i < blockStart[l + 1]; ++i)
                if (unsigned& num = nums[fOcc[i].varNum]; num == kRejected - 1)
                    num = varNumber(fListedVars[fOcc[i].varNum]);
        }
    }
    Occurrence* const occ = fOcc.data();
    unsigned* const paths = fPathArray.data();
    PoolVector<unsigned> newIndex(fAlloc);
    if (!fAfterEscape.empty())
        newIndex.assign(numRaw, kRejected);
    unsigned* const newIndexOf = newIndex.empty() ? nullptr : newIndex.data();
    std::size_t numUses = 0, numDefs = 0;
    unsigned minSerial = ~0u, maxSerial = 0;
    unsigned numKept = 0, pathKept = 0, pathRead = 0;
    // In place: what is kept moves down.
    for (unsigned i = 0; i < numRaw; ++i) {
        const Occurrence& o = occ[i];
        const unsigned from = pathRead;
        pathRead += o.pathLength;
        const int p = posOf[o.pos];
        if (p < 0) {
            if (VarExpr::isa(o.node))
                fUnplacedVars.push_back(fListedVars[o.varNum]);
            continue;
        }
        unsigned num = nums[o.varNum];
        if (num == kRejected - 1)
            num = nums[o.varNum] = varNumber(fListedVars[o.varNum]);
        if (num == kRejected) {
            fLeftOut += VarExpr::isa(o.node) ? 1 : 0;
            continue;
        }
        const unsigned length = o.pathLength;
        const unsigned flags = o.flags;
        const unsigned serial = o.serial;
        // Copied whole, then its fields changed: a copy put together field by field stalls on reading
        // it back.
        if (numKept != i)
            occ[numKept] = o;
        Occurrence& kept = occ[numKept];
        kept.varNum = num;
        kept.pos = static_cast<unsigned>(p);
        for (unsigned j = 0; j < length; ++j)
            paths[pathKept++] = paths[from + j];
        numUses += (flags & kUse) ? 1 : 0;
        numDefs += (flags & kDef) ? 1 : 0;
        count(num, static_cast<unsigned>(p), flags);
        minSerial = std::min(minSerial, serial);
        maxSerial = std::max(maxSerial, serial);
        if (newIndexOf)
            newIndexOf[i] = numKept;
        ++numKept;
    }
    fNumUses = numUses;
    fNumDefs = numDefs;
    fMinSerial = minSerial;
    fMaxSerial = maxSerial;
    fOcc.resize(numKept);
    fPathArray.resize(pathKept);
    if (!fAfterEscape.empty()) {
        // A read and the escape before it are of one statement and one variable: both are kept or neither.
        // The pairs go in the order of their reads by position, as the walk over the order makes them.
        std::size_t w = 0;
        for (const auto& [read, escape] : fAfterEscape)
            if (newIndex[read] != kRejected && newIndex[escape] != kRejected)
                fAfterEscape[w++] = {newIndex[read], newIndex[escape]};
        fAfterEscape.resize(w);
        std::stable_sort(fAfterEscape.begin(), fAfterEscape.end(), [&](const auto& a, const auto& b) {
            const unsigned pa = fOcc[a.first].pos, pb = fOcc[b.first].pos;
            return pa != pb ? pa < pb : a.first < b.first;
        });
    }
    mempool_recycle(posOf);
    dropListed();
    return true;
}

void ReachingUses::predsFromFlow(const OrderedFlow& aFlow) {
    // Each in-port's source by the out-edges that reach it, then the ports in order: the predecessors of
    // the walk over the statements' in-edges, in their order.
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    PoolVector<unsigned> portStart(numStmts + 1, 0, fAlloc);
    for (unsigned p = 0; p < numStmts; ++p)
        portStart[p + 1] = portStart[p] + static_cast<unsigned>(aFlow.fNumIn[p]);
    PoolVector<int> source(portStart[numStmts], -1, fAlloc);
    for (unsigned p = 0; p < numStmts; ++p) {
        if (fNoReturn[p])
            continue;
        for (int j = aFlow.fSuccStart[p]; j < aFlow.fSuccStart[p + 1]; ++j) {
            const int q = aFlow.fSucc[j];
            const int port = aFlow.fSuccPort[j];
            if (q >= 0 && port >= 0 && port < aFlow.fNumIn[q])
                source[portStart[static_cast<unsigned>(q)] + static_cast<unsigned>(port)] = static_cast<int>(p);
        }
    }
    fPredStart.assign(numStmts + 1, 0);
    fPreds.clear();
    fPreds.reserve(source.size());
    fOneIn.assign(numStmts, 0);
    for (unsigned at = 1; at < numStmts; ++at) {
        fPredStart[at] = static_cast<unsigned>(fPreds.size());
        fOneIn[at] = aFlow.fNumIn[at] == 1;
        for (unsigned k = portStart[at]; k < portStart[at + 1]; ++k)
            if (source[k] >= 0)
                fPreds.push_back(static_cast<unsigned>(source[k]));
    }
    if (numStmts)
        fPredStart[numStmts] = static_cast<unsigned>(fPreds.size());
    fPredsKnown = true;
}

bool ReachingUses::noteRemovedStmts(unsigned aReached) {
    if (!hasOrder() || !fCfg || !fLastSerial || !fCfg->listInCreationOrder() || fOcc.empty())
        return false;
    // Nodes made since the walk come last in the list: a new statement or variable reference would
    // need the walk again.
    for (Node* m = fCfg->lastNode(); m && m->serial() > fLastSerial; m = m->prev())
        if (m->isStmt() || VarExpr::isa(m))
            return false;
    if (!aReached) {
        aReached = fCfg->newWalkStamp();
        PoolVector<Stmt*> work(fAlloc);
        if (Stmt* s = fCfg->start()) {
            Cfg::stamp(s, aReached);
            work.push_back(s);
        }
        while (!work.empty()) {
            Stmt* s = work.back();
            work.pop_back();
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i); e && e->dst() && !Cfg::stamped(e->dst(), aReached)) {
                    Cfg::stamp(e->dst(), aReached);
                    work.push_back(e->dst());
                }
        }
    }
    // A statement stays where it is reached and not marked; the start and the end always do.
    // (Those found gone before are freed: not read again.)
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    if (fDeadPos.empty())
        fDeadPos.assign(numStmts, 0);
    for (unsigned i = 0; i < numStmts; ++i) {
        if (fDeadPos[i])
            continue;
        Stmt* s = fOrder[i];
        if (s != fCfg->start() && s != fCfg->end() && (!Cfg::stamped(s, aReached) || s->markedForDeletion()))
            fDeadPos[i] = 1;
    }
    return true;
}

void ReachingUses::noteGone(Occurrence& aOcc) {
    aOcc.flags |= kGone;
    // A use that went changes no set but for a gone number: only what defined or killed there makes
    // the sets above its statement solved again.
    if (aOcc.flags & (kDef | kKill))
        fThinnedPos.push_back(Thinned{aOcc.pos, static_cast<unsigned>(aOcc.run)});
    noteNewlyGone(aOcc);
}

bool ReachingUses::noteRemovals(unsigned aReached) {
    if (!noteRemovedStmts(aReached))
        return false;
    // An occurrence stays where neither its node nor a consumer up to its statement is marked, as
    // compaction decides it.
    const unsigned live = fCfg->newWalkStamp();
    const unsigned dead = fCfg->newWalkStamp();
    for (Occurrence& o : fOcc) {
        if (o.flags & kGone)
            continue;
        if (fDeadPos[o.pos]) {
            o.flags |= kGone;
            noteNewlyGone(o);
            continue;
        }
        if (o.node->isStmt())
            continue; // the entry's definitions and the exit's uses
        // Most operand trees are shallow: a climb of a few steps that stamps nothing is the quicker
        // there. Past them the climb stamps its way with the result, so that the nodes of a deep tree
        // are decided once.
        constexpr int kPlainSteps = 8;
        int steps = 0;
        int plain = -1; // 0: gone, 1: stays, -1: undecided
        for (Node* q = o.node; steps < kPlainSteps; ++steps) {
            if (q->markedForDeletion()) {
                plain = 0;
                break;
            }
            if (q->isStmt()) {
                if (q != fOrder[o.pos])
                    return false; // held by another statement than the one walked: moved
                plain = 1;
                break;
            }
            if (!(q = q->outData())) {
                plain = 0;
                break;
            }
        }
        if (plain == 1)
            continue;
        Node* m = o.node;
        bool alive = false;
        for (; plain < 0;) {
            if (Cfg::stamped(m, live)) {
                alive = true;
                break;
            }
            if (Cfg::stamped(m, dead) || m->markedForDeletion())
                break;
            if (m->isStmt()) {
                // Held by another statement than the one walked: moved, which the walk should see.
                if (m != fOrder[o.pos])
                    return false;
                alive = true;
                break;
            }
            if (!m->outData())
                break;
            m = m->outData();
        }
        if (plain < 0) {
            for (Node* p = o.node; p != m; p = p->outData())
                Cfg::stamp(p, alive ? live : dead);
            if (!m->isStmt())
                Cfg::stamp(m, alive ? live : dead);
        }
        if (!alive)
            noteGone(o);
    }
    return true;
}

bool ReachingUses::noteRemovals(unsigned aReached, Node* const* aRoots, std::size_t aCount) {
    if (!noteRemovedStmts(aReached))
        return false;
    // Every node the edits took away lies in a root's tree: those trees carry a stamp of their own,
    // and an occurrence is asked for it alone (the statements' trees went with their positions). The
    // entry's and exit's occurrences are statements, which no tree holds.
    const unsigned dead = fCfg->newWalkStamp();
    for (std::size_t i = 0; i < aCount; ++i) {
        Node* root = aRoots[i];
        if (!root || root->isStmt())
            continue;
        walkOperandTreePruned(root, [dead](Node* aNode) {
            if (Cfg::stamped(aNode, dead))
                return OperandWalk::SkipOperands;
            Cfg::stamp(aNode, dead);
            return OperandWalk::Descend;
        });
    }
    for (Occurrence& o : fOcc) {
        if (o.flags & kGone)
            continue;
        if (fDeadPos[o.pos]) {
            o.flags |= kGone;
            noteNewlyGone(o);
        } else if (Cfg::stamped(o.node, dead)) {
            noteGone(o);
        }
    }
    return true;
}

bool ReachingUses::sameVariables() {
    // The edits may have taken away the last place where a variable's address escaped; taking away
    // makes no variable aliased that was not.
    if (!fAnyAliased)
        return true;
    if (!fParams->getIgnoreAliases()) {
        fAlias = Ref<Alias>();
        initAlias();
    }
    for (Var* v : fMemoVars)
        if ((varNumber(v) != kRejected) != (fParams->accept(v, fFcn) && !aliased(v)))
            return false;
    return true;
}

void ReachingUses::resolve(DefChainsBase* aSink) {
    // What the graph holds now was seen: the next edits are told apart from it.
    fLastSerial = fCfg->listInCreationOrder() && fCfg->lastNode() ? fCfg->lastNode()->serial() : 0;
    // The edits changed flags since the grouping: what it left beside the order is no longer theirs.
    PoolVector<SortedOcc>(fAlloc).swap(fSortedOcc);
    fReportedChanges = false;
    solveSets(aSink);
    if (!fReportedChanges)
        doneWithChanges();
}

void ReachingUses::doneWithChanges() {
    if (fBlockChanges) {
        fBlockChanges = false;
        fOldEdges.drop();
    }
    fReportedChanges = false;
    fNewlyGone.clear();
    fChangedSets.clear();
    fOldIntervals.clear();
    fChangedMark.clear();
}

void ReachingUses::noteChangedSet(unsigned aPos, unsigned aSlice, const Interval* aB, const Interval* aE) {
    if (!fChangesOnly)
        return;
    if (fChangedMark.empty())
        fChangedMark.assign((static_cast<std::size_t>(fNumStmts) + 63) / 64, 0);
    fChangedMark[aPos / 64] |= std::uint64_t(1) << (aPos % 64);
    // A part noted again (a cycle solved twice) is kept too: the first noted is what the last report read.
    const std::size_t begin = fOldIntervals.size(), count = static_cast<std::size_t>(aE - aB);
    if (fOldIntervals.capacity() - begin < count)
        fOldIntervals.reserve(std::max(2 * fOldIntervals.capacity(), begin + count + 64));
    // Pushed one at a time, cut to the run's group at both ends: a part is mostly an interval or two,
    // where the vector's range insert cost more than the copy.
    if (count) {
        const Run& r = fRuns[aSlice];
        const unsigned lowest = std::max(aB->from, r.from);
        if (count == 1) {
            fOldIntervals.push_back(Interval{lowest, std::min(aB->to, r.groupTo)});
        } else {
            fOldIntervals.push_back(Interval{lowest, aB->to});
            for (const Interval* iv = aB + 1; iv != aE - 1; ++iv)
                fOldIntervals.push_back(*iv);
            fOldIntervals.push_back(Interval{(aE - 1)->from, std::min((aE - 1)->to, r.groupTo)});
        }
    }
    fChangedSets.push_back(
        ChangedSet{aPos, aSlice, static_cast<unsigned>(begin), static_cast<unsigned>(begin + count)});
}

bool ReachingUses::changesCanFit() const {
    return fChangesOnly && !accessPaths() && fAfterEscape.empty() && !fParams->isGlobalAnalysisOn();
}

bool ReachingUses::changesFit() const {
    // The start's definitions are many occurrences of one node: their lists are left as they are.
    return changesCanFit() && (fChangedMark.empty() || !(fChangedMark[0] & 1));
}

void ReachingUses::dropKeptEdges() {
    fEdgesKept = false;
    fEdges.drop();
}

void ReachingUses::reportAll(DefChainsBase* aSink) {
    if (!fBlockChanges) {
        emit(aSink);
        return;
    }
    // In the order the solve by blocks reports them.
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    for (unsigned i = 0; i < numStmts; ++i)
        for (int l : {kKillList, kDefList, kDefAndUseList})
            for (unsigned num : list(l, i))
                for (auto [u, e] = fEdges.of(num); u != e; ++u)
                    report(num, *u, aSink);
    emitAfterEscapes(aSink);
}

void ReachingUses::changedEdges(PoolVector<std::pair<Node*, unsigned>>& aGoneUses,
                                PoolVector<EdgeChange>& aRemoved, PoolVector<EdgeChange>& aAdded) {
    auto isLiveUse = [&](unsigned aNum) {
        const unsigned flags = fOcc[fSorted[aNum]].flags;
        return (flags & kUse) && !(flags & kGone);
    };
    if (fBlockChanges) {
        // Each definition's uses before and now, from the edges the two solves kept (both by ascending
        // number): a use is marked old, then both where the new edges name it too, and unmarked after.
        for (unsigned g : fNewlyGone)
            if (const Occurrence& o = fOcc[g]; o.flags & kUse)
                aGoneUses.emplace_back(o.node, o.serial);
        enum : unsigned char { kNone, kInOld, kInBoth };
        PoolVector<unsigned char> stamp(fOcc.size(), kNone, fAlloc);
        auto change = [&](unsigned aDef, unsigned aU) {
            const Occurrence& d = fOcc[fSorted[aDef]];
            const Occurrence& u = fOcc[fSorted[aU]];
            return EdgeChange{u.node, u.serial, d.node, d.serial, fRuns[u.run].var};
        };
        const KeptEdges& o = fOldEdges;
        const KeptEdges& w = fEdges;
        const std::size_t numOld = o.nums.size(), numNew = w.nums.size();
        // Read through local pointers: the stamps written below would have them loaded again.
        const unsigned *const oNums = o.nums.data(), *const oStart = o.start.data(), *const oUses = o.uses.data();
        const unsigned *const wNums = w.nums.data(), *const wStart = w.start.data(), *const wUses = w.uses.data();
        for (std::size_t i = 0, j = 0; i < numOld || j < numNew;) {
            // No definition's number is ~0u: it stands for the end of either.
            const unsigned oNum = i < numOld ? oNums[i] : ~0u, wNum = j < numNew ? wNums[j] : ~0u;
            const unsigned k = std::min(oNum, wNum);
            const unsigned *ob = nullptr, *oe = nullptr, *nb = nullptr, *ne = nullptr;
            if (oNum == k) {
                ob = oUses + oStart[i];
                oe = oUses + oStart[i + 1];
                ++i;
            }
            if (wNum == k) {
                nb = wUses + wStart[j];
                ne = wUses + wStart[j + 1];
                ++j;
            }
            // Mostly the same uses: only those gone since differ, which their lists' going covers. A
            // definition reaches a few, compared in place.
            if (oe - ob == ne - nb) {
                const unsigned *x = ob, *y = nb;
                while (x != oe && *x == *y)
                    ++x, ++y;
                if (x == oe)
                    continue;
            }
            for (const unsigned* u = ob; u != oe; ++u)
                stamp[*u] = kInOld;
            for (const unsigned* u = nb; u != ne; ++u) {
                if (stamp[*u] == kInOld)
                    stamp[*u] = kInBoth;
                else if (stamp[*u] != kInBoth && isLiveUse(*u))
                    aAdded.push_back(change(k, *u));
            }
            for (const unsigned* u = ob; u != oe; ++u)
                if (stamp[*u] == kInOld && isLiveUse(*u)) {
                    stamp[*u] = kNone;
                    aRemoved.push_back(change(k, *u));
                }
            for (const unsigned* u = ob; u != oe; ++u)
                stamp[*u] = kNone;
            for (const unsigned* u = nb; u != ne; ++u)
                stamp[*u] = kNone;
        }
        return;
    }
    // By position and variable, the first noted of each first: sorted only for the gone definitions, which
    // look their part up; the others are reached from the parts noted, in the order noted.
    auto before = [](const ChangedSet& aA, const ChangedSet& aB) {
        return aA.pos != aB.pos ? aA.pos < aB.pos : aA.slice != aB.slice ? aA.slice < aB.slice : aA.begin < aB.begin;
    };
    bool sorted = false;
    auto sortNoted = [&]() {
        sorted = true;
        // They are noted in the order of their begins: many are placed by position, which keeps that order,
        // and then each position's few put in order of variable.
        const unsigned numStmts = static_cast<unsigned>(fNumStmts);
        if (fChangedSets.size() < 64 || fChangedSets.size() < numStmts / 8) {
            std::sort(fChangedSets.begin(), fChangedSets.end(), before);
            return;
        }
        PoolVector<unsigned> at(numStmts + 1, 0, fAlloc);
        for (const ChangedSet& c : fChangedSets)
            ++at[c.pos + 1];
        for (unsigned p = 0; p < numStmts; ++p)
            at[p + 1] += at[p];
        PoolVector<ChangedSet> placed(fChangedSets.size(), fAlloc);
        for (const ChangedSet& c : fChangedSets)
            placed[at[c.pos]++] = c;
        for (std::size_t i = 1; i < placed.size(); ++i)
            for (std::size_t j = i; j > 0 && before(placed[j], placed[j - 1]); --j)
                std::swap(placed[j], placed[j - 1]);
        fChangedSets.swap(placed);
    };
    auto noted = [&](unsigned aPos, unsigned aSlice) -> const ChangedSet* {
        if (fChangedMark.empty() || !(fChangedMark[aPos / 64] >> (aPos % 64) & 1))
            return nullptr;
        if (!sorted)
            sortNoted();
        const ChangedSet* const end = fChangedSets.data() + fChangedSets.size();
        const ChangedSet* c = std::lower_bound(static_cast<const ChangedSet*>(fChangedSets.data()), end,
                                               std::make_pair(aPos, aSlice),
                                               [](const ChangedSet& aSet, std::pair<unsigned, unsigned> aKey) {
                                                   return aSet.pos != aKey.first ? aSet.pos < aKey.first
                                                                                 : aSet.slice < aKey.second;
                                               });
        return c != end && c->pos == aPos && c->slice == aSlice ? c : nullptr;
    };
    auto sliceOf = [&](const Occurrence& aOcc) { return fRunRoot[static_cast<unsigned>(aOcc.run)]; };
    // The uses a definition's set reached at the last report: its variable's part noted before the
    // resolve where that changed, else the set it has (the same but for what is gone).
    // A definition's edges that went and came: the live uses in only one of the sets it reaches, its
    // variable's part noted before the resolve where that changed (else the set it has, the same but for
    // what is gone) and the one it has now, found a stretch of numbers at a time.
    // aNoted: the part noted for the definition's position and variable, if any.
    auto diff = [&](const Occurrence& aDef, bool aGone, const ChangedSet* aNoted) {
        const Run& r = fRuns[aDef.run];
        const unsigned from = r.from, to = r.groupTo;
        auto startAt = [from](const Interval* aB, const Interval* aE) {
            return std::lower_bound(aB, aE, from, [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
        };
        const IntervalSet& now = fSets[aDef.pos];
        const Interval *a = now.begin(), *aEnd = now.end();
        if (const ChangedSet* c = aNoted) {
            a = fOldIntervals.data() + c->begin;
            aEnd = fOldIntervals.data() + c->end;
        }
        a = startAt(a, aEnd);
        const Interval* b = aGone ? now.end() : startAt(now.begin(), now.end());
        const Interval* const bEnd = now.end();
        auto change = [&](unsigned aU) {
            const Occurrence& u = fOcc[fSorted[aU]];
            return EdgeChange{u.node, u.serial, aDef.node, aDef.serial, fRuns[u.run].var};
        };
        for (unsigned x = from; x < to;) {
            while (a != aEnd && a->to <= x)
                ++a;
            while (b != bEnd && b->to <= x)
                ++b;
            const bool inOld = a != aEnd && a->from <= x;
            const bool inNew = b != bEnd && b->from <= x;
            unsigned next = to;
            if (a != aEnd)
                next = std::min(next, inOld ? a->to : a->from);
            if (b != bEnd)
                next = std::min(next, inNew ? b->to : b->from);
            if (inOld != inNew)
                for (unsigned u = x; u < next; ++u)
                    if (isLiveUse(u))
                        (inOld ? aRemoved : aAdded).push_back(change(u));
            x = next;
        }
    };
    // The definitions of each part noted, at its position in their lists' order. A resolve notes a
    // position's part of a variable once.
    for (const ChangedSet& c : fChangedSets) {
        if (fDeadPos[c.pos])
            continue;
        const unsigned from = fRuns[c.slice].from, to = fRuns[c.slice].groupTo;
        for (int l : {kKillList, kDefList, kDefAndUseList})
            for (unsigned num : list(l, c.pos))
                if (num - from < to - from)
                    diff(fOcc[fSorted[num]], false, &c);
    }
    for (unsigned g : fNewlyGone) {
        const Occurrence& o = fOcc[g];
        if (o.flags & kUse)
            aGoneUses.emplace_back(o.node, o.serial);
        if (o.flags & (kDef | kKill))
            diff(o, true, noted(o.pos, sliceOf(o)));
    }
}

void ReachingUses::solve(DefChainsBase* aSink) {
    group();
    solveSets(aSink);
}

bool ReachingUses::group(std::uint8_t* aSerialBits) {
    fMayRepeat = true;
    // Grouping: the occurrences of a variable, and within it of each access path, own one contiguous
    // range of numbers (a path sorts before the paths it is a prefix of).
    const unsigned n = static_cast<unsigned>(fOcc.size());
    fSorted.resize(n);
    // Where each occurrence's path starts (access paths only).
    PoolVector<unsigned> pathStart(fAlloc);
    auto comparePaths = [&](unsigned aX, unsigned aY) {
        const Occurrence& x = fOcc[aX];
        const Occurrence& y = fOcc[aY];
        const unsigned len = std::min(x.pathLength, y.pathLength);
        for (unsigned k = 0; k < len; ++k) {
            const unsigned a = fPathArray[pathStart[aX] + k];
            const unsigned b = fPathArray[pathStart[aY] + k];
            if (a != b)
                return a < b ? -1 : 1;
        }
        return x.pathLength == y.pathLength ? 0 : x.pathLength < y.pathLength ? -1 : 1;
    };
    // Where no occurrence has a field path, access paths tell nothing apart: the numbering and runs are
    // those without them, found the cheaper way (dead-code elimination asks for access paths anyway).
    // Every number an occurrence holds has its variable in fVarOfNum, and a number without occurrences
    // makes no run there, so its size serves for the count without a pass over the occurrences.
    if (!accessPaths() || fPathArray.empty()) {
        const unsigned numVars = static_cast<unsigned>(fVarOfNum.size());
        PoolVector<unsigned> varStart(numVars + 1, 0, fAlloc);
        groupWholeVariables(numVars, varStart, aSerialBits);
        return aSerialBits != nullptr;
    }
    unsigned numVars = 0;
    for (const Occurrence& o : fOcc)
        numVars = std::max(numVars, o.varNum + 1);
    PoolVector<unsigned> varStart(numVars + 1, 0, fAlloc);
    pathStart.resize(n);
    for (unsigned i = 0, at = 0; i < n; ++i) {
        pathStart[i] = at;
        at += fOcc[i].pathLength;
    }
    {
        // Stable: a counting sort by variable, then each variable's occurrences by path and statement.
        for (const Occurrence& o : fOcc)
            ++varStart[o.varNum + 1];
        for (unsigned v = 0; v < numVars; ++v)
            varStart[v + 1] += varStart[v];
        PoolVector<unsigned> fill(varStart.begin(), varStart.end() - 1, fAlloc);
        for (unsigned i = 0; i < n; ++i)
            fSorted[fill[fOcc[i].varNum]++] = i;
        auto before = [&](unsigned a, unsigned b) {
            const int c = comparePaths(a, b);
            return c != 0 ? c < 0 : sortPosition(fOcc[a]) < sortPosition(fOcc[b]);
        };
        // The walk records in statement order and the entry and exit occurrences come last, so a
        // variable's occurrences are mostly two sorted runs: those are merged (stably, as the sort
        // would), anything else is sorted.
        PoolVector<unsigned> merged(fAlloc);
        for (unsigned v = 0; v < numVars; ++v) {
            if (varStart[v + 1] - varStart[v] < 2)
                continue;
            unsigned* const b = fSorted.data() + varStart[v];
            unsigned* const e = fSorted.data() + varStart[v + 1];
            unsigned* mid = b + 1;
            while (mid != e && !before(*mid, mid[-1]))
                ++mid;
            if (mid == e)
                continue;
            unsigned* k = mid + 1;
            while (k != e && !before(*k, k[-1]))
                ++k;
            if (k != e) {
                std::stable_sort(b, e, before);
                continue;
            }
            merged.clear();
            unsigned* x = b;
            unsigned* y = mid;
            while (x != mid && y != e)
                merged.push_back(before(*y, *x) ? *y++ : *x++);
            merged.insert(merged.end(), x, mid);
            merged.insert(merged.end(), y, e);
            std::copy(merged.begin(), merged.end(), b);
        }
    }
    auto isPrefix = [&](unsigned aShort, unsigned aLong) {
        const Occurrence& s = fOcc[aShort];
        const Occurrence& l = fOcc[aLong];
        if (s.varNum != l.varNum || s.pathLength > l.pathLength)
            return false;
        for (unsigned k = 0; k < s.pathLength; ++k)
            if (fPathArray[pathStart[aShort] + k] != fPathArray[pathStart[aLong] + k])
                return false;
        return true;
    };
    // Runs of equal paths; a stack of the open runs whose paths prefix the current one. Without access
    // paths every path is empty, and each variable's occurrences are one run with no parent.
    PoolVector<int> open(fAlloc);
    if (!accessPaths()) {
        for (unsigned v = 0; v < numVars; ++v) {
            const unsigned from = varStart[v];
            const unsigned to = varStart[v + 1];
            if (from == to)
                continue;
            const int run = static_cast<int>(fRuns.size());
            fRuns.push_back(Run{from, to, -1, to, fVarOfNum[v]});
            for (unsigned j = from; j < to; ++j)
                fOcc[fSorted[j]].run = run;
        }
    }
    // The occurrences take their runs once all are found: until then they tell their variables.
    for (unsigned k = accessPaths() ? 0 : n; k < n;) {
        const unsigned first = fSorted[k];
        const unsigned var = fOcc[first].varNum;
        unsigned to = k + 1;
        while (to < n && fOcc[fSorted[to]].varNum == var && comparePaths(fSorted[to], first) == 0)
            ++to;
        while (!open.empty() && !isPrefix(fSorted[fRuns[open.back()].from], first))
            open.pop_back();
        const int run = static_cast<int>(fRuns.size());
        fRuns.push_back(Run{k, to, open.empty() ? -1 : open.back(), to, fVarOfNum[var]});
        open.push_back(run);
        k = to;
    }
    if (accessPaths())
        for (std::size_t r = 0; r < fRuns.size(); ++r)
            for (unsigned j = fRuns[r].from; j < fRuns[r].to; ++j)
                fOcc[fSorted[j]].run = static_cast<int>(r);
    if (!(fParams->getChainsMode() & (UseDefParams::DefDefChains | UseDefParams::DefDefInvChains))) {
        // Only uses enter the sets here: within each run they go first, the writes after them, so the
        // uses that a point reaches form few intervals even where writes and uses of one variable
        // alternate (x = x + 1 in every loop of a nest). Uses keep their order, and so do writes.
        PoolVector<unsigned> writes(fAlloc);
        for (const Run& r : fRuns) {
            unsigned* out = fSorted.data() + r.from;
            writes.clear();
            for (unsigned* it = out; it != fSorted.data() + r.to; ++it) {
                if (fOcc[*it].flags & kUse)
                    *out++ = *it;
                else
                    writes.push_back(*it);
            }
            std::copy(writes.begin(), writes.end(), out);
        }
    }
    if (accessPaths()) {
        PoolVector<unsigned> groupEnd(fRuns.size(), fAlloc);
        for (std::size_t r = fRuns.size(); r-- > 0;) {
            // A run's group reaches to the end of its last descendant run.
            groupEnd[r] = std::max(groupEnd[r], fRuns[r].to);
            if (fRuns[r].parent >= 0)
                groupEnd[fRuns[r].parent] = std::max(groupEnd[fRuns[r].parent], groupEnd[r]);
        }
        for (std::size_t r = 0; r < fRuns.size(); ++r)
            fRuns[r].groupTo = groupEnd[r];
    }
    return false;
}

// group without access paths: each variable's occurrences are one run, ordered by position. The
// order is that of the general case (a stable sort by position within each variable), found from the
// copy of each occurrence's position and flags that goes beside its number, so that no pass reads the
// occurrences in the order of the result, a stride through them.
void ReachingUses::groupWholeVariables(unsigned aNumVars, PoolVector<unsigned>& aVarStart,
                                       std::uint8_t* aSerialBits) {
    const unsigned n = static_cast<unsigned>(fOcc.size());
    // The occurrences that sort at position 0 (the entry's and the exit's, recorded after the walk) are
    // counted apart and placed first: the rest, recorded in statement order, then mostly need no sort.
    // A variable's count of those, its run, and its next places for an occurrence at position 0 and for
    // any other: one table, where three were taken and given back at every build of a small function.
    struct VarPlace {
        unsigned atZero;
        int run;
        unsigned zeroAt, otherAt;
    };
    PoolVector<VarPlace> place(aNumVars, VarPlace{0, -1, 0, 0}, fAlloc);
    if (fCounted == n && fVarCount.size() <= aNumVars) {
        for (unsigned v = 0; v < fVarCount.size(); ++v) {
            aVarStart[v + 1] = fVarCount[v].all;
            place[v].atZero = fVarCount[v].atZero;
        }
    } else {
        for (const Occurrence& o : fOcc) {
            ++aVarStart[o.varNum + 1];
            place[o.varNum].atZero += sortPosition(o) == 0 ? 1 : 0;
        }
    }
    PoolVector<VarCount>(fAlloc).swap(fVarCount);
    fCounted = 0;
    for (unsigned v = 0; v < aNumVars; ++v)
        aVarStart[v + 1] += aVarStart[v];
    // Each variable's run is known from the counts, so the one pass below that reads the occurrences
    // also gives them their runs and notes which are uses.
    // Taken once: grown a step at a time, the runs of a function of many variables left twice their
    // room behind in the blocks given back.
    unsigned numRuns = 0;
    for (unsigned v = 0; v < aNumVars; ++v)
        numRuns += aVarStart[v] != aVarStart[v + 1];
    // Where every number has occurrences, each number's run is the number itself, which the occurrences
    // hold already: the pass below then only reads them, and their lines need not be written back again.
    const bool runIsNum = fRuns.empty() && numRuns == aNumVars;
    fRuns.reserve(fRuns.size() + numRuns);
    for (unsigned v = 0; v < aNumVars; ++v) {
        const unsigned from = aVarStart[v];
        const unsigned to = aVarStart[v + 1];
        if (from == to)
            continue;
        place[v].run = static_cast<int>(fRuns.size());
        fRuns.push_back(Run{from, to, -1, to, fVarOfNum[v]});
    }
    const bool usesFirst =
        !(fParams->getChainsMode() & (UseDefParams::DefDefChains | UseDefParams::DefDefInvChains));
    // Each occurrence goes straight to its variable's range, with its position and flags beside its
    // number: within each of the two classes the occurrences come in increasing number, so a range whose
    // positions already ascend is sorted stably by position as it stands.
    fSorted.resize(n);
    fSortedOcc.resize(n);
    {
        for (unsigned v = 0; v < aNumVars; ++v) {
            place[v].zeroAt = aVarStart[v];
            place[v].otherAt = aVarStart[v] + place[v].atZero;
        }
        const unsigned firstSerial = serialFrom();
        const unsigned gapBegin = fGapLength ? fGapBegin : ~0u; // the serials below need no compacting
        const bool ahead = n >= (1u << 18); // below, the ranges stay in cache
        for (unsigned i = 0; i < n; ++i) {
            Occurrence& o = fOcc[i];
            const unsigned v = o.varNum;
            const unsigned k = sortPosition(o) == 0 ? place[v].zeroAt++ : place[v].otherAt++;
            // Each variable's range is filled as its own stream, more of them than the hardware follows:
            // the line after the one being filled is asked for well before the range reaches it.
            if (ahead && k + 16 < n) {
                __builtin_prefetch(fSorted.data() + k + 16, 1);
                __builtin_prefetch(fSortedOcc.data() + k + 16, 1);
            }
            fSorted[k] = i;
            fSortedOcc[k] = SortedOcc{o.pos, static_cast<unsigned char>(o.flags)};
            if (!runIsNum)
                o.run = place[v].run;
            if (aSerialBits) {
                const unsigned serial = o.serial;
                const unsigned bit = (serial < gapBegin ? serial : compactSerial(serial)) - firstSerial;
                aSerialBits[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    // Position above, occurrence number below: the order of a stable sort by position.
    auto keyAt = [&](unsigned aK) {
        const SortedOcc& o = fSortedOcc[aK];
        return (std::uint64_t((o.flags & kAtStart) ? 0 : o.pos) << 32) | fSorted[aK];
    };
    struct Keyed {
        std::uint64_t key;
        SortedOcc occ;
    };
    PoolVector<Keyed> scratch(fAlloc);
    auto sortRange = [&](unsigned aB, unsigned aE) {
        unsigned k = aB + 1;
        while (k < aE && keyAt(k - 1) < keyAt(k))
            ++k;
        if (k >= aE)
            return;
        scratch.clear();
        for (unsigned j = aB; j < aE; ++j)
            scratch.push_back(Keyed{keyAt(j), fSortedOcc[j]});
        std::sort(scratch.begin(), scratch.end(), [](const Keyed& aX, const Keyed& aY) { return aX.key < aY.key; });
        for (unsigned j = aB; j < aE; ++j) {
            fSorted[j] = static_cast<unsigned>(scratch[j - aB].key);
            fSortedOcc[j] = scratch[j - aB].occ;
        }
    };
    // A node's occurrences share its position, so two of one variable at one node lie side by side
    // once sorted; a long stretch at one position is not searched.
    constexpr unsigned kLongestSearched = 16;
    auto posAt = [&](unsigned aK) { return (fSortedOcc[aK].flags & kAtStart) ? 0u : fSortedOcc[aK].pos; };
    auto repeatsIn = [&](unsigned aFrom, unsigned aTo) {
        unsigned stretch = aFrom; // the first of the occurrences at the position of the last one
        unsigned last = posAt(aFrom);
        for (unsigned k = aFrom + 1; k < aTo; ++k) {
            const unsigned pos = posAt(k);
            if (pos != last) {
                last = pos;
                stretch = k;
                continue;
            }
            if (k - stretch >= kLongestSearched)
                return true;
            const Node* node = fOcc[fSorted[k]].node;
            for (unsigned j = stretch; j < k; ++j)
                if (fOcc[fSorted[j]].node == node)
                    return true;
        }
        return false;
    };
    // Uses first within each run, as group puts them.
    PoolVector<std::pair<unsigned, SortedOcc>> writes(fAlloc);
    auto usesFirstIn = [&](unsigned aFrom, unsigned aTo) {
        unsigned out = aFrom;
        writes.clear();
        for (unsigned k = aFrom; k != aTo; ++k) {
            if (fSortedOcc[k].flags & kUse) {
                fSorted[out] = fSorted[k];
                fSortedOcc[out++] = fSortedOcc[k];
            } else {
                writes.emplace_back(fSorted[k], fSortedOcc[k]);
            }
        }
        for (const auto& [num, occ] : writes) {
            fSorted[out] = num;
            fSortedOcc[out++] = occ;
        }
    };
    // Each variable's range (its run) is sorted, searched and reordered while it is at hand: a pass of
    // each over all of them read the sorted tables from memory three times once they outgrew the caches.
    bool repeats = false;
    for (unsigned v = 0; v < aNumVars; ++v) {
        const unsigned from = aVarStart[v], to = aVarStart[v + 1];
        if (from == to)
            continue;
        sortRange(from, to);
        repeats = repeats || repeatsIn(from, to);
        if (usesFirst)
            usesFirstIn(from, to);
    }
    fMayRepeat = repeats;
}

// The lists by position filled from the sorted occurrences a window of positions at a time, the lowest
// first: aStretchStart holds the starts of stretches of ascending positions (then the count), so that
// within a window every stretch is taken from where the last window left it and each position's numbers
// come in ascending order. Without aFill the lists are counted, a window's counts apart, and each
// position's start takes the end of its numbers, written once (no clearing, no pass for the sums); with
// aFill each number is placed from its position's end down, and the gone ones noted in aGone.
void ReachingUses::fillListsByWindows(const PoolVector<SortedOcc>& aSorted, const PoolVector<unsigned>& aStretchStart,
                                      unsigned aWindow, std::array<NumList, 4>* aFill,
                                      PoolVector<unsigned char>* aGone) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    const unsigned n = static_cast<unsigned>(aSorted.size());
    const unsigned windows = (numStmts + aWindow - 1) / aWindow;
    const std::size_t stretches = aStretchStart.size() - 1;
    auto listOf = [](const SortedOcc& o) {
        return (o.flags & kKill) ? kKillList : !(o.flags & kDef) ? kUseList : (o.flags & kUse) ? kDefAndUseList : kDefList;
    };
    PoolVector<unsigned> at(aStretchStart.begin(), aStretchStart.end() - 1, fAlloc);
    // The counts of the window's positions, by list (a window wider than the order takes the order's room).
    const unsigned span = std::min(aWindow, numStmts);
    PoolVector<unsigned> counts(aFill ? 0 : 4 * static_cast<std::size_t>(span), 0, fAlloc);
    std::array<unsigned, 4> sums{};
    for (unsigned w = 0; w < windows; ++w) {
        const unsigned low = w * aWindow;
        const unsigned high = w + 1 == windows ? numStmts : low + aWindow;
        for (std::size_t r = 0; r < stretches; ++r) {
            unsigned k = at[r];
            for (const unsigned to = aStretchStart[r + 1]; k < to && aSorted[k].pos < high; ++k) {
                const SortedOcc& o = aSorted[k];
                if (!aFill) {
                    if (!(o.flags & kGone))
                        ++counts[static_cast<std::size_t>(listOf(o)) * span + (o.pos - low)];
                } else if (o.flags & kGone) {
                    if (aGone->empty())
                        aGone->assign(n, 0);
                    (*aGone)[k] = 1;
                } else {
                    const int l = listOf(o);
                    fListNums[l][--(*aFill)[l][o.pos]] = k;
                }
            }
            at[r] = k;
        }
        if (!aFill)
            for (unsigned l = 0; l < 4; ++l) {
                unsigned* const count = counts.data() + static_cast<std::size_t>(l) * span;
                unsigned* const start = fListStart[l].data();
                for (unsigned p = low; p < high; ++p) {
                    start[p] = sums[l] += count[p - low];
                    count[p - low] = 0;
                }
            }
    }
    if (!aFill)
        for (unsigned l = 0; l < 4; ++l)
            fListStart[l][numStmts] = sums[l];
}

void ReachingUses::setEnterSpans(const Run& aRun) {
    unsigned from = aRun.from;
    for (unsigned k = aRun.from; k < aRun.to; ++k) {
        fEnterSpans.setBelow(k, k - from);
        if (!fGoneSorted[k])
            from = k + 1;
    }
    unsigned to = aRun.to;
    for (unsigned k = aRun.to; k-- > aRun.from;) {
        fEnterSpans.setAbove(k, to - k - 1);
        if (!fGoneSorted[k])
            to = k;
    }
}

bool ReachingUses::takeGoneFromLists() {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    const unsigned n = static_cast<unsigned>(fOcc.size());
    if (fGoneSinceLists.empty())
        return true;
    if (fListStart[0].size() != numStmts + 1)
        return false;
    auto listOf = [](const Occurrence& o) {
        return (o.flags & kKill) ? kKillList : !(o.flags & kDef) ? kUseList : (o.flags & kUse) ? kDefAndUseList : kDefList;
    };
    // Each gone occurrence's number is found among its position's few in its list; all are found before
    // anything changes.
    PoolVector<unsigned> taken(fAlloc);
    taken.reserve(fGoneSinceLists.size());
    for (unsigned g : fGoneSinceLists) {
        const Occurrence& o = fOcc[g];
        const unsigned* found = nullptr;
        for (const unsigned& num : list(listOf(o), o.pos))
            if (fSorted[num] == g) {
                found = &num;
                break;
            }
        if (!found)
            return false;
        taken.push_back(*found);
    }
    // The positions that lost a number, a bit each by list: they come in the order the occurrences were
    // recorded in, the node list's, which the positions need not follow.
    const std::size_t words = (static_cast<std::size_t>(numStmts) + 63) / 64;
    PoolVector<std::uint64_t> touched(4 * words, 0, fAlloc);
    for (unsigned g : fGoneSinceLists) {
        const Occurrence& o = fOcc[g];
        touched[static_cast<std::size_t>(listOf(o)) * words + o.pos / 64] |= std::uint64_t(1) << (o.pos % 64);
    }
    fGoneSinceLists.clear();
    // Marked 2 while the spans below are redone: gone since the last solve.
    const bool noneBefore = fGoneSorted.empty();
    if (noneBefore)
        fGoneSorted.assign(n, 0);
    for (unsigned k : taken)
        fGoneSorted[k] = 2;
    // Each list closes up from its first position that lost a number: the positions between two of them
    // move down as one block.
    for (unsigned l = 0; l < 4; ++l) {
        const std::uint64_t* const bits = touched.data() + static_cast<std::size_t>(l) * words;
        unsigned* const nums = fListNums[l].data();
        unsigned* const start = fListStart[l].data();
        unsigned shift = 0;
        unsigned after = 0; // the first position past the last one filtered
        bool any = false;
        // Positions [aFrom, aTo), which lost nothing, move down by the numbers gone before them.
        auto moveDown = [&](unsigned aFrom, unsigned aTo) {
            const unsigned b = start[aFrom], e = start[aTo];
            if (e > b)
                std::memmove(nums + b - shift, nums + b, (e - b) * sizeof(unsigned));
            unsigned* q = start + aFrom;
            unsigned* const qEnd = start + aTo;
            for (; qEnd - q >= 4; q += 4) {
                q[0] -= shift;
                q[1] -= shift;
                q[2] -= shift;
                q[3] -= shift;
            }
            for (; q < qEnd; ++q)
                *q -= shift;
        };
        for (std::size_t w = 0; w < words; ++w)
            for (std::uint64_t m = bits[w]; m; m &= m - 1) {
                const unsigned p = static_cast<unsigned>(w * 64 + static_cast<unsigned>(std::countr_zero(m)));
                if (any)
                    moveDown(after, p);
                const unsigned b = start[p], e = start[p + 1];
                unsigned out = b - shift;
                start[p] = out;
                for (unsigned k = b; k < e; ++k)
                    if (!fGoneSorted[nums[k]])
                        nums[out++] = nums[k];
                shift = e - out;
                after = p + 1;
                any = true;
            }
        if (!any)
            continue;
        moveDown(after, numStmts);
        start[numStmts] -= shift;
        fListNums[l].resize(start[numStmts]);
    }
    // The spans they enter the sets with change only over each stretch of gone numbers that holds a newly
    // gone one, and at the live numbers on either side of it in its run: the lowest newly gone one of a
    // stretch redoes the starts, the highest the ends. With none gone before, every number enters alone.
    if (noneBefore) {
        fEnterSpans.resize(n);
    }
    for (const unsigned k : taken) {
        const Run& r = fRuns[static_cast<unsigned>(fOcc[fSorted[k]].run)];
        unsigned low = k;
        while (low > r.from && fGoneSorted[low - 1] == 1)
            --low;
        if (!(low > r.from && fGoneSorted[low - 1] == 2))
            for (unsigned j = k; j < r.to; ++j) {
                fEnterSpans.setBelow(j, j - low);
                if (!fGoneSorted[j] && j > k)
                    break;
            }
        unsigned high = k + 1;
        while (high < r.to && fGoneSorted[high] == 1)
            ++high;
        if (!(high < r.to && fGoneSorted[high] == 2))
            for (unsigned j = k + 1; j-- > r.from;) {
                fEnterSpans.setAbove(j, high - j - 1);
                if (!fGoneSorted[j] && j < k)
                    break;
            }
    }
    for (unsigned k : taken)
        fGoneSorted[k] = 1;
    return true;
}

void ReachingUses::solveSets(DefChainsBase* aSink) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    const unsigned n = static_cast<unsigned>(fOcc.size());
    // Statement -> position by the statement's serial: serials follow creation, which the topological
    // order mostly follows too, so the lookups walk the tables nearly in order, where a hash of the
    // address sent each one anywhere in a table twice the statements' count. The node is checked, serials
    // being the graph's own.
    // By serial with the span no node has taken out (fStmtSerial holds them so): a table by serial
    // while it is small, else a bit for each serial and the bits set before each byte of them give a
    // statement's rank among the statements' serials (a lookup counts the bits of one byte), and a table
    // by rank its position: a table by serial takes a word for each node of the graph (30 MB at a million
    // statements, fresh at each update). Made only when the in-edges are read: a first solve takes its
    // predecessors from the walk's flow. They go once the predecessors are read, before the solvers take
    // their room.
    unsigned maxSerial = 0;
    bool ranked = false;
    PoolVector<std::uint8_t> serialBits(fAlloc);
    PoolVector<unsigned> rankBefore(fAlloc);
    PoolVector<int> posAt(fAlloc); // by serial, or by rank when ranked
    auto rankOf = [&](unsigned aSerial) {
        const unsigned below = (1u << (aSerial % 8)) - 1;
        return rankBefore[aSerial / 8] + kBitCount[serialBits[aSerial / 8] & below];
    };
    auto makePosBySerial = [&]() {
        constexpr unsigned kDirectSerials = 1u << 16;
        maxSerial = numStmts ? *std::max_element(fStmtSerial.begin(), fStmtSerial.end()) : 0;
        ranked = maxSerial >= kDirectSerials || sRankPositions;
        std::size_t slots = static_cast<std::size_t>(maxSerial) + 1;
        if (ranked) {
            const std::size_t bytes = static_cast<std::size_t>(maxSerial) / 8 + 1;
            serialBits.assign(bytes, 0);
            for (unsigned i = 0; i < numStmts; ++i)
                serialBits[fStmtSerial[i] / 8] |= static_cast<std::uint8_t>(1u << (fStmtSerial[i] % 8));
            rankBefore.resize(bytes);
            unsigned count = 0;
            for (std::size_t b = 0; b < bytes; ++b) {
                rankBefore[b] = count;
                count += kBitCount[serialBits[b]];
            }
            slots = count;
        }
        posAt.assign(slots, -1);
        for (unsigned i = 0; i < numStmts; ++i)
            if ((fDeadPos.empty() || !fDeadPos[i]) && fOrder[i])
                posAt[ranked ? rankOf(fStmtSerial[i]) : fStmtSerial[i]] = static_cast<int>(i);
    };
    auto posOf = [&](const Node* aStmt) {
        const unsigned raw = aStmt->serial();
        const unsigned serial = compactSerial(raw);
        if (serial > maxSerial || inGap(raw))
            return -1;
        int p;
        if (!ranked)
            p = posAt[serial];
        else if (serialBits[serial / 8] >> (serial % 8) & 1)
            p = posAt[rankOf(serial)];
        else
            return -1;
        return p >= 0 && fOrder[static_cast<unsigned>(p)] == aStmt ? p : -1;
    };
    // The sets of the last solve stay when only what the edits changed is solved again.
    const bool incremental = fSetsValid && fSolver != Solver::ByVariable && !fDeadPos.empty() &&
                             fSets.size() == numStmts && !fPredsKnown;
    fSetsValid = false;
    // A solve by blocks after one that kept its edges reports only what changed where it can: the lists
    // of the last report stay until it knows.
    // Edits between solves only take away, so a work list that gave up on the last solve would mostly
    // give up again, after most of its work.
    const bool tryWorkList =
        fSolver == Solver::WorkList || (fSolver == Solver::Automatic && !fWorkListGaveUp);
    const bool blocksChanges = !incremental && fEdgesKept && !fDeadPos.empty() && changesCanFit() && !tryWorkList &&
                               (fSolver == Solver::ByBlocks || (fSolver == Solver::Automatic && !fBlocksGaveUp));
    if (!incremental) {
        if (!blocksChanges)
            aSink->beforeFullReport();
        // Only the work list keeps a set by position.
        if (tryWorkList)
            fSets.assign(numStmts, IntervalSet());
        else
            PoolVector<IntervalSet>(fAlloc).swap(fSets);
        fArena.empty();
    }

    // The occurrences that edits took away since they were recorded are in no list: they neither enter
    // a set nor kill nor reach anything.
    auto listOf = [](const auto& o) {
        return (o.flags & kKill) ? kKillList : !(o.flags & kDef) ? kUseList : (o.flags & kUse) ? kDefAndUseList : kDefList;
    };
    // The grouping may have left each sorted occurrence's position and flags side by side, for this solve only.
    PoolVector<SortedOcc> sortedOcc(fAlloc);
    if (fSortedOcc.size() == n)
        sortedOcc.swap(fSortedOcc);
    PoolVector<SortedOcc>(fAlloc).swap(fSortedOcc);
    // Sorted by variable, the occurrences sweep the positions once for each variable: where a few
    // variables span a large function, every sweep went through the whole of the position lists and
    // missed the cache at each occurrence. Their numbers then fall into a few stretches of ascending
    // positions, taken a window of positions at a time, the highest first, so that the part of the lists
    // being filled stays in cache; within a window the numbers still come down in order.
    const unsigned window = sListWindow ? sListWindow : 4096;
    PoolVector<unsigned> stretchStart(fAlloc);
    const unsigned windows = (numStmts + window - 1) / window;
    if (!sortedOcc.empty() && n && (windows >= 8 || sListWindow)) {
        // Worth it while the windows' look at every stretch costs little beside the occurrences.
        // Counted first, so that their room is taken once and only where they are few.
        const std::size_t most = sListWindow ? n + 1 : n / (4 * static_cast<std::size_t>(windows));
        std::size_t stretches = 1;
        for (unsigned k = 1; k < n && stretches <= most; ++k)
            stretches += sortedOcc[k].pos < sortedOcc[k - 1].pos;
        if (stretches <= most) {
            stretchStart.reserve(stretches + 1);
            stretchStart.push_back(0);
            for (unsigned k = 1; k < n; ++k)
                if (sortedOcc[k].pos < sortedOcc[k - 1].pos)
                    stretchStart.push_back(k);
            stretchStart.push_back(n);
        }
    }
    // After edits the lists of the last solve serve but for the numbers gone since.
    fLiveBefore.clear();
    if (!(fListsKept && takeGoneFromLists())) {
        // Each position's count, then the end of its numbers; the fill below places them from the ends down,
        // which leaves each entry at its position's start.
        if (!sortedOcc.empty() && !stretchStart.empty()) {
            for (int l = 0; l < 4; ++l)
                fListStart[l].resize(numStmts + 1);
            fillListsByWindows(sortedOcc, stretchStart, window, nullptr, nullptr);
        } else {
            for (int l = 0; l < 4; ++l)
                fListStart[l].assign(numStmts + 1, 0);
            if (!sortedOcc.empty()) {
                for (const SortedOcc& o : sortedOcc)
                    if (!(o.flags & kGone))
                        ++fListStart[listOf(o)][o.pos];
            } else {
                for (const Occurrence& o : fOcc)
                    if (!(o.flags & kGone))
                        ++fListStart[listOf(o)][o.pos];
            }
            for (int l = 0; l < 4; ++l) {
                unsigned* const start = fListStart[l].data();
                unsigned sum = 0;
                for (unsigned i = 0; i < numStmts; ++i)
                    start[i] = sum += start[i];
                start[numStmts] = sum;
            }
        }
        for (int l = 0; l < 4; ++l)
            fListNums[l].resize(fListStart[l][numStmts]);
        // The gone numbers, noted as the lists are filled (the occurrences are read there anyway); empty while
        // none is.
        PoolVector<unsigned char>& goneSorted = fGoneSorted;
        goneSorted.clear();
        {
            // Each position's numbers descend, as the emission walks them: placed in ascending order from
            // the position's end down. The occurrences are read in the order of their numbers, a stride
            // through them that misses the cache at every one once the function has outgrown it: each is
            // asked for well ahead.
            // The ends serve as the places to fill: each ends as its position's start (a copy of them took
            // four tables as long as the order, and moving them back a place two more passes over them).
            std::array<NumList, 4>& fill = fListStart;
            auto place = [&](unsigned aK, const auto& aOcc) {
                if (aOcc.flags & kGone) {
                    if (goneSorted.empty())
                        goneSorted.assign(n, 0);
                    goneSorted[aK] = 1;
                    return;
                }
                const int l = listOf(aOcc);
                fListNums[l][--fill[l][aOcc.pos]] = aK;
            };
            if (!sortedOcc.empty() && !stretchStart.empty()) {
                fillListsByWindows(sortedOcc, stretchStart, window, &fill, &goneSorted);
            } else if (!sortedOcc.empty()) {
                for (unsigned k = 0; k < n; ++k)
                    place(k, sortedOcc[k]);
            } else {
                constexpr unsigned kAhead = 16;
                for (unsigned k = 0; k < n; ++k) {
                    if (k + kAhead < n)
                        __builtin_prefetch(&fOcc[fSorted[k + kAhead]]);
                    place(k, fOcc[fSorted[k]]);
                }
            }
        }
        // A number that edits took away would split the intervals of every set around it: an occurrence
        // enters a set with the gone numbers on either side of it in its run, which no report names.
        fEnterSpans.clear();
        if (!fGoneSorted.empty()) {
            fEnterSpans.resize(n);
            for (const Run& r : fRuns)
                setEnterSpans(r);
        }
        fListsKept = true;
        fGoneSinceLists.clear();
    }

    // Solving each variable alone reads them too; a work list does not, nor do the blocks, and they would
    // only add to their peak.
    const bool byVariableFirst =
        !(fSolver == Solver::WorkList || (fSolver == Solver::Automatic && !fWorkListGaveUp)) &&
        !(fSolver == Solver::ByBlocks || (fSolver == Solver::Automatic && !fBlocksGaveUp));
    if (!byVariableFirst)
        PoolVector<SortedOcc>(fAlloc).swap(sortedOcc);

    // The predecessors by position, the edges either solver follows, read from the graph once: the work
    // list visits a statement again and again, and read its in-edges each time.
    // Made from the walk's flow for the first solve; the next follows edits and reads the graph again.
    bool lastPreds = false; // the last solve's predecessors are in fOldPredStart / fOldPreds
    // Noted as the predecessors are read, for solving again only what changed: it needs no other walk
    // over every position's predecessors.
    PoolVector<unsigned> predsMoved(fAlloc);
    PoolVector<std::pair<unsigned, unsigned>> backEdges(fAlloc);
    if (fPredsKnown) {
        fPredsKnown = false;
    } else {
        // After edits a statement keeps its position and mostly its predecessors: an in-edge's source is
        // looked for among the position's last ones first, and the table by serial is made only for one
        // not found there.
        lastPreds = !fDeadPos.empty() && fPredStart.size() == numStmts + 1;
        if (lastPreds) {
            fOldPredStart.swap(fPredStart);
            fOldPreds.swap(fPreds);
        }
        // A way bypassing statements taken away comes from among their last predecessors, searched a few
        // steps back through those taken away.
        bool posTable = false;
        PoolVector<unsigned> back(fAlloc);
        auto posByTable = [&](const Node* aSource) {
            if (!posTable) {
                makePosBySerial();
                posTable = true;
            }
            return posOf(aSource);
        };
        // Mostly the in-edge on a port came from there before too (a statement has one position): that is
        // tried in the loop below, with the position's last predecessors at hand; this for the others.
        auto posOfSource = [&](unsigned aAt, const Node* aSource) __attribute__((noinline)) {
            if (lastPreds) {
                back.clear();
                back.push_back(aAt);
                for (std::size_t b = 0; b < back.size() && b < 16; ++b)
                    for (unsigned k = fOldPredStart[back[b]]; k < fOldPredStart[back[b] + 1]; ++k) {
                        const unsigned p = fOldPreds[k];
                        if (!fDeadPos[p]) {
                            if (fOrder[p] == aSource)
                                return static_cast<int>(p);
                        } else {
                            back.push_back(p);
                        }
                    }
            }
            return posByTable(aSource);
        };
        fPredStart.assign(numStmts + 1, 0);
        fPreds.clear();
        fOneIn.assign(numStmts, 0);
        // Definitions on edges: each null's predecessor (~0u: none), the one before it on its edge or the
        // edge's source, and each edge's last, which its destination follows (by the edge, found only
        // from a source with such edges).
        constexpr unsigned kEdgeLineBits = std::bit_width(sizeof(Edge)) - 1;
        PoolVector<unsigned> predOfNull(fAlloc);
        AddressMemo<kEdgeLineBits> lastOnEdge(fAlloc);
        PoolVector<unsigned char> edgeDefsOut(fAlloc);
        if (!fEdgeDefPos.empty()) {
            predOfNull.assign(fEdgeDefPos.size(), ~0u);
            edgeDefsOut.assign(numStmts, 0);
            const std::size_t placed = std::min<std::size_t>(fEdgeDefPos.size(), fNumEdgeDefs);
            for (std::size_t k = 0; k < placed; ++k) {
                const EdgeDef& d = fEdgeDefs[fEdgeDefOfNull.empty() ? k : fEdgeDefOfNull[k]];
                Edge* edge = d.from ? d.from->outEdge(d.outPort) : nullptr;
                const int from = d.from ? posByTable(d.from) : -1; // a fresh build: no last predecessors
                if (!edge || from < 0 || static_cast<unsigned>(from) > fEdgeDefPos[k]) {
                    client_assertion_failed(kFile, 9, "an edge definition's place follows its source's on an edge");
                    continue;
                }
                unsigned& last = lastOnEdge.at(edge);
                predOfNull[k] = last ? last - 1 : static_cast<unsigned>(from);
                last = fEdgeDefPos[k] + 1;
                edgeDefsOut[static_cast<unsigned>(from)] = 1;
            }
        }
        std::size_t nullsSeen = 0;
        // Statements and edges are asked for ahead where the function outgrows the caches; a smaller one
        // an edit has just walked lies there already.
        constexpr unsigned kStmtAhead = 16, kEdgeAhead = 8, kAheadFrom = 2048;
        const unsigned aheadBelow = numStmts >= kAheadFrom ? numStmts : 0;
        const unsigned aheadTo = aheadBelow ? aheadBelow - kEdgeAhead : 0; // below it, the edge is asked for
        // Noted as each position's list is made: whether it is the last one as it stands, and its edges back.
        const bool noteMoves = lastPreds && incremental;
        // Read at every in-edge, where the writes to fPreds would have them loaded again from the members.
        const unsigned* const oldPreds = lastPreds ? fOldPreds.data() : nullptr;
        const char* const deadPos = fDeadPos.empty() ? nullptr : fDeadPos.data();
        Stmt* const* const order = fOrder;
        // Made four times: without definitions on edges (every build but the range analyses') the loop has
        // no nulls to pass and no edges to route, and only a solve of what changed reads the moves.
        auto fillPreds = [&](auto aEdgeDefs, auto aNoteMoves) __attribute__((always_inline)) {
            constexpr bool kEdgeDefs = decltype(aEdgeDefs)::value;
            constexpr bool kNoteMoves = decltype(aNoteMoves)::value;
            for (unsigned at = 1; at < numStmts; ++at) {
                if (at < aheadTo) {
                    if (at + kStmtAhead < aheadBelow)
                        __builtin_prefetch(order[at + kStmtAhead]);
                    // A statement an update took away may be freed: only its address may be asked for.
                    if ((!deadPos || !deadPos[at + kEdgeAhead]) && (!kEdgeDefs || order[at + kEdgeAhead]))
                        if (const Edge* in = order[at + kEdgeAhead]->inEdge(0))
                            __builtin_prefetch(in);
                }
                fPredStart[at] = static_cast<unsigned>(fPreds.size());
                if (deadPos && deadPos[at])
                    continue;
                const unsigned oldFrom = lastPreds ? fOldPredStart[at] : 0;
                const unsigned oldTo = lastPreds ? fOldPredStart[at + 1] : 0;
                unsigned made = 0, top = 0;
                bool moved = false, back = false;
                auto push = [&](unsigned aPred) __attribute__((always_inline)) {
                    fPreds.push_back(aPred);
                    if constexpr (kNoteMoves) {
                        moved = moved || oldFrom + made >= oldTo || oldPreds[oldFrom + made] != aPred;
                        ++made;
                        if (aPred >= at) {
                            top = back ? std::max(top, aPred) : aPred;
                            back = true;
                        }
                    }
                };
                auto noteMoved = [&]() __attribute__((always_inline)) {
                    if constexpr (kNoteMoves) {
                        if (moved || oldFrom + made != oldTo)
                            predsMoved.push_back(at);
                        if (back)
                            backEdges.emplace_back(at, top);
                    }
                };
                Stmt* st = order[at];
                if constexpr (kEdgeDefs) {
                    if (!st) {
                        fOneIn[at] = 1;
                        if (const unsigned p = predOfNull[nullsSeen++]; p != ~0u && !fNoReturn[p])
                            push(p);
                        noteMoved();
                        continue;
                    }
                }
                const int numIn = st->numInEdges();
                fOneIn[at] = numIn == 1;
                for (int e = 0; e < numIn; ++e) {
                    Edge* edge = st->inEdge(e);
                    if (!edge || !edge->src())
                        continue;
                    const Node* const source = edge->src();
                    int p;
                    if (const unsigned k = oldFrom + static_cast<unsigned>(e);
                        k < oldTo && !deadPos[oldPreds[k]] && order[oldPreds[k]] == source)
                        p = static_cast<int>(oldPreds[k]);
                    else
                        p = posOfSource(at, source);
                    if constexpr (kEdgeDefs) {
                        if (p >= 0 && edgeDefsOut[static_cast<unsigned>(p)])
                            if (const unsigned last = lastOnEdge.at(edge))
                                p = static_cast<int>(last - 1);
                    }
                    if (p >= 0 && !fNoReturn[p])
                        push(static_cast<unsigned>(p));
                }
                noteMoved();
            }
        };
        if (fEdgeDefPos.empty() && noteMoves)
            fillPreds(std::false_type{}, std::true_type{});
        else if (fEdgeDefPos.empty())
            fillPreds(std::false_type{}, std::false_type{});
        else if (noteMoves)
            fillPreds(std::true_type{}, std::true_type{});
        else
            fillPreds(std::true_type{}, std::false_type{});
        if (numStmts)
            fPredStart[numStmts] = static_cast<unsigned>(fPreds.size());
        PoolVector<std::uint8_t>(fAlloc).swap(serialBits);
        PoolVector<unsigned>(fAlloc).swap(rankBefore);
        PoolVector<int>(fAlloc).swap(posAt);
    }

    // The work list is the quicker where loops nest a few deep. Where it keeps walking inner loops
    // again (deep nests), or where its sets, about one interval per live variable at each statement,
    // would outgrow the function many times over (many variables live long), each variable (each
    // access path) is solved alone.
    if (incremental && lastPreds && resolveChanged(fGoneSorted, predsMoved, backEdges)) {
        dropKeptEdges();
        fThinnedPos.clear();
        fSetsValid = true;
        if (sCheckResolve)
            checkResolved();
        if (changesFit()) {
            fReportedChanges = true;
            return;
        }
        aSink->beforeFullReport();
        emit(aSink);
        return;
    }
    fThinnedPos.clear();
    if (incremental) {
        aSink->beforeFullReport();
        fSets.assign(numStmts, IntervalSet());
        fArena.empty();
    }
    const std::size_t budget =
        fSolver == Solver::WorkList ? ~std::size_t(0) : 8 * static_cast<std::size_t>(numStmts) + 1024;
    // The arena's budget, in intervals: 16 per statement and occurrence up to kRoomy of them, 2 (16 bytes)
    // for each past that. The work list is the quicker on mid-sized functions, which take what they
    // need; on a large one its sets would outgrow the IR, and solving by variable is as quick there.
    constexpr std::size_t kRoomy = std::size_t(1) << 16;
    const std::size_t items = static_cast<std::size_t>(numStmts) + n;
    // A set holds about one interval per variable live at its statement, with room to grow.
    fArena.expect(4 * items);
    const std::size_t memoryBudget =
        fSolver == Solver::WorkList
            ? ~std::size_t(0)
            : 16 * std::min(items, kRoomy) + 2 * (items > kRoomy ? items - kRoomy : 0) + 65536;
    const bool workList = tryWorkList && (numStmts < kSpanCountFrom || loopSpan() <= budget);
    // The work list's kills find their runs by number where the occurrences outgrow the caches (every
    // number lies in exactly one run); below, the occurrences they read stay at hand.
    constexpr unsigned kRunsByNumFrom = 1u << 19;
    if (workList && (n >= kRunsByNumFrom || sRunsByNumber)) {
        fRunOfNum.resize(n);
        for (std::size_t r = 0; r < fRuns.size(); ++r)
            std::fill(fRunOfNum.begin() + fRuns[r].from, fRunOfNum.begin() + fRuns[r].to, static_cast<unsigned>(r));
    }
    const bool solved = workList && solveByWorkList(budget, memoryBudget);
    NumList(fRunOfNum.get_allocator()).swap(fRunOfNum);
    if (solved) {
        fWorkListGaveUp = false;
        fSetsValid = true;
        dropKeptEdges();
        emit(aSink);
        return;
    }
    fWorkListGaveUp = fWorkListGaveUp || tryWorkList;
    PoolVector<IntervalSet>(fAlloc).swap(fSets);
    fArena.empty();
    // Then by blocks, where the sets are fewer; deep nests, which it would walk again and again as
    // well, go by variable. A block's set holds about one interval per live variable too, but a block
    // has several statements: the sets of a large function take about 8 intervals a statement (60
    // bytes, an eighth of its IR), so 4 for each statement and occurrence past kRoomy.
    const bool tryBlocks = fSolver == Solver::ByBlocks || (fSolver == Solver::Automatic && !fBlocksGaveUp);
    const std::size_t blockBudget = fSolver == Solver::ByBlocks ? ~std::size_t(0) : 8;
    const std::size_t blockMemoryBudget =
        fSolver == Solver::ByBlocks ? ~std::size_t(0)
                                    : 16 * std::min(items, kRoomy) + 4 * (items > kRoomy ? items - kRoomy : 0) + 65536;
    if (tryBlocks && solveByBlocks(aSink, blockBudget, blockMemoryBudget, blocksChanges)) {
        if (!fBlockChanges)
            emitAfterEscapes(aSink);
        return;
    }
    fBlocksGaveUp = fBlocksGaveUp || tryBlocks;
    if (blocksChanges)
        aSink->beforeFullReport();
    dropKeptEdges();
    sortedOcc.swap(fSortedOcc);
    solveByVariable(aSink);
    emitAfterEscapes(aSink);
}

bool ReachingUses::sCheckResolve = false;
bool ReachingUses::sDefDefSetsAlways = false;
bool ReachingUses::sReleaseEverySet = false;
unsigned ReachingUses::sListWindow = 0;
bool ReachingUses::sRankPositions = false;
ReachingUses::Solver ReachingUses::sStartSolver = ReachingUses::Solver::Automatic;
bool ReachingUses::sRunsByNumber = false;
unsigned SpanCounts::sNarrowMost = 0xFFFF;

bool ReachingUses::liveOutside(const Interval* aA, const Interval* aAEnd, const Interval* aB, const Interval* aBEnd,
                               unsigned aFrom, unsigned aTo) const {
    auto live = [&](unsigned aLow, unsigned aHigh) {
        return aLow < aHigh && (fLiveBefore.empty() || fLiveBefore[aHigh] != fLiveBefore[aLow]);
    };
    const Interval* y = aB;
    for (const Interval* x = aA; x != aAEnd; ++x) {
        const unsigned from = std::max(x->from, aFrom), to = std::min(x->to, aTo);
        while (y != aBEnd && y->to <= from)
            ++y;
        unsigned at = from;
        for (const Interval* z = y; at < to; ++z) {
            if (z == aBEnd || z->from >= to) {
                if (live(at, to))
                    return true;
                break;
            }
            if (live(at, z->from))
                return true;
            at = std::max(at, z->to);
        }
    }
    return false;
}

bool ReachingUses::sameLive(const IntervalSet& aA, const IntervalSet& aB) const {
    if (aA.numIntervals() == aB.numIntervals() &&
        std::equal(aA.begin(), aA.end(), aB.begin(),
                   [](const Interval& x, const Interval& y) { return x.from == y.from && x.to == y.to; }))
        return true;
    return !liveOutside(aA.begin(), aA.end(), aB.begin(), aB.end(), 0, ~0u) &&
           !liveOutside(aB.begin(), aB.end(), aA.begin(), aA.end(), 0, ~0u);
}

bool ReachingUses::resolveChanged(const PoolVector<unsigned char>& aGoneSorted, const PoolVector<unsigned>& aMoved,
                                  const PoolVector<std::pair<unsigned, unsigned>>& aBackEdges) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    fChangedSets.clear();
    fOldIntervals.clear();
    fChangedMark.clear();
    auto alive = [&](unsigned aPos) { return !fDeadPos[aPos]; };
    // What changed: a statement whose successors are not those of the last solve (a way taken away or
    // bypassed), and the predecessors of one whose occurrences went.
    PoolVector<unsigned> changed(fAlloc); // positions whose successors changed
    // Mostly the lists are the same as they stand (the new ones name no position taken away): the others
    // are the same but for the positions taken away from the old ones.
    for (const unsigned q : aMoved) {
        unsigned i = fOldPredStart[q];
        const unsigned iEnd = fOldPredStart[q + 1];
        unsigned j = fPredStart[q];
        const unsigned jEnd = fPredStart[q + 1];
        bool same = true;
        for (;; ++i, ++j) {
            while (i < iEnd && !alive(fOldPreds[i]))
                ++i;
            if (i == iEnd || j == jEnd) {
                same = i == iEnd && j == jEnd;
                break;
            }
            if (fOldPreds[i] != fPreds[j]) {
                same = false;
                break;
            }
        }
        if (same)
            continue;
        for (unsigned k = fOldPredStart[q]; k < iEnd; ++k)
            changed.push_back(fOldPreds[k]);
        for (unsigned k = fPredStart[q]; k < jEnd; ++k)
            changed.push_back(fPreds[k]);
    }
    std::size_t thinnedAt = 0;
    for (const Thinned& th : fThinnedPos)
        if (alive(th.pos))
            thinnedAt += fPredStart[th.pos + 1] - fPredStart[th.pos];
    // A way bypassed or gone changes the sets of a few variables, but up to their definitions, often far
    // above it: past a few dozen such changes (the first rounds of folds) the sets change nearly
    // everywhere and a full solve is the quicker. A larger function takes more of them before that.
    if (changed.size() + thinnedAt > std::max<std::size_t>(24, numStmts / 32))
        return false;
    // Only the comparison of the sets solved again reads it.
    if (!aGoneSorted.empty()) {
        const unsigned n = static_cast<unsigned>(aGoneSorted.size());
        fLiveBefore.resize(n + 1);
        fLiveBefore[0] = 0;
        for (unsigned k = 0; k < n; ++k)
            fLiveBefore[k + 1] = fLiveBefore[k] + (aGoneSorted[k] ? 0u : 1u);
    }
    auto live = [&](unsigned aFrom, unsigned aTo) {
        return aFrom < aTo && (fLiveBefore.empty() || fLiveBefore[aTo] != fLiveBefore[aFrom]);
    };
    // Successors by position, from the predecessors.
    PoolVector<unsigned> succStart(numStmts + 1, 0, fAlloc);
    UnclearedVector<unsigned> succs(fPreds.size(), UnclearedAllocator<unsigned>(fAlloc));
    successorsFromPreds(numStmts, fPredStart, fPreds, succStart, succs);

    // The cycles: in the order every edge leads forward but those that close a cycle, and each position
    // of a cycle lies within the span [s, p] of one of its edges p -> s that lead back. The spans that
    // overlap make a region, a stretch of the order that no way leaves and comes back into: solved
    // anew whole, since a set inside a cycle may hold what only the cycle itself carried round once its
    // way out is gone. Edges lead out of a region only forward, past its end, and into it only from below.
    constexpr unsigned kNone = ~0u;
    PoolVector<unsigned> regionTop(numStmts, kNone, fAlloc); // position -> its region's highest, if in one
    // A span [q, farthest edge back into q] joins those that begin inside it.
    for (std::size_t b = 0; b < aBackEdges.size();) {
        const unsigned from = aBackEdges[b].first;
        unsigned end = aBackEdges[b].second;
        for (++b; b < aBackEdges.size() && aBackEdges[b].first <= end; ++b)
            end = std::max(end, aBackEdges[b].second);
        std::fill(regionTop.begin() + from, regionTop.begin() + end + 1, end);
    }
    auto cyclic = [&](unsigned aPos) { return regionTop[aPos] != kNone; };
    // The problem parts by variable: a number's set membership follows only from its own variable's
    // occurrences (a kill takes its run's group, an occurrence enters within its run), so each root
    // run's group [from, groupTo) is solved alone and the rest of every set stays as it is.
    fRunRoot.resize(fRuns.size());
    for (std::size_t r = 0; r < fRuns.size(); ++r) // a parent comes before its runs
        fRunRoot[r] = fRuns[r].parent < 0 ? static_cast<unsigned>(r) : fRunRoot[static_cast<unsigned>(fRuns[r].parent)];
    auto sliceOf = [&](unsigned aNum) { return fRunRoot[static_cast<unsigned>(fOcc[fSorted[aNum]].run)]; };
    // What is to be solved again, as (variable, position) with a region at its highest position: taken a
    // variable at a time, since no variable's part of the sets depends on another's.
    PoolVector<std::uint64_t> seeds(fAlloc);
    auto mark = [&](unsigned aPos, unsigned aSlice) {
        if (alive(aPos))
            seeds.push_back(std::uint64_t(aSlice) << 32 | (cyclic(aPos) ? regionTop[aPos] : aPos));
    };
    // A kill or definition gone changes its variable's equations at the predecessors.
    for (const Thinned& th : fThinnedPos)
        if (alive(th.pos))
            for (unsigned k = fPredStart[th.pos]; k < fPredStart[th.pos + 1]; ++k)
                mark(fPreds[k], fRunRoot[th.run]);

    IntervalSet t, entry, scratch;
    // aPos's set from its successors'.
    auto gather = [&](unsigned aPos, IntervalSet& aOut) {
        aOut.clear();
        for (unsigned i = succStart[aPos]; i < succStart[aPos + 1]; ++i) {
            const unsigned q = succs[i];
            entry.assign(fSets[q], fArena);
            transfer(q, entry);
            aOut.unite(entry, scratch, fArena);
        }
    };
    // aVisit(root run) for each variable with a number not gone in aSet.
    auto forEachLiveSlice = [&](const IntervalSet& aSet, auto aVisit) {
        for (const Interval& iv : aSet)
            for (unsigned at = iv.from; at < iv.to;) {
                const unsigned s = sliceOf(at);
                const unsigned to = std::min(iv.to, fRuns[s].groupTo);
                if (live(at, to))
                    aVisit(s);
                at = to;
            }
    };
    // aVisit(root run) for each variable with a number not gone in one of the sets and not the other (at
    // times twice): one walk over both sets' intervals, the stretches in both or in neither passed over.
    auto forEachDifferingSlice = [&](const IntervalSet& aA, const IntervalSet& aB, auto aVisit) {
        const Interval *a = aA.begin(), *b = aB.begin();
        const Interval *const aEnd = aA.end(), *const bEnd = aB.end();
        unsigned x = 0;
        for (;;) {
            while (a != aEnd && a->to <= x)
                ++a;
            while (b != bEnd && b->to <= x)
                ++b;
            if (a == aEnd && b == bEnd)
                return;
            if (a != aEnd && b != bEnd && a->from == b->from && a->to == b->to && x <= a->from) {
                x = a->to; // in both
                continue;
            }
            const bool inA = a != aEnd && a->from <= x;
            const bool inB = b != bEnd && b->from <= x;
            unsigned next = ~0u;
            if (a != aEnd)
                next = std::min(next, inA ? a->to : a->from);
            if (b != bEnd)
                next = std::min(next, inB ? b->to : b->from);
            if (inA != inB)
                for (unsigned at = x; at < next;) {
                    const unsigned s = sliceOf(at);
                    const unsigned to = std::min(next, fRuns[s].groupTo);
                    if (live(at, to))
                        aVisit(s);
                    at = to;
                }
            x = next;
        }
    };
    // Where the successors changed, the variables whose numbers differ between the old set and the one
    // the new successors give. Inside a cycle every variable there: the old sets still agree with the
    // cycle's new equations for what only the cycle carries round, which a solve from scratch drops (one
    // neither in the old set nor in the new has its cycle's least solution still).
    PoolVector<unsigned> slices(fAlloc);
    PoolVector<std::uint64_t> seen((numStmts + 63) / 64, 0, fAlloc);
    for (unsigned p : changed) {
        if (!alive(p) || (seen[p / 64] >> (p % 64) & 1))
            continue;
        seen[p / 64] |= std::uint64_t(1) << (p % 64);
        gather(p, t);
        slices.clear();
        auto add = [&](unsigned aSlice) { slices.push_back(aSlice); };
        if (cyclic(p)) {
            forEachLiveSlice(fSets[p], add);
            forEachLiveSlice(t, add);
        } else {
            forEachDifferingSlice(fSets[p], t, add);
        }
        std::sort(slices.begin(), slices.end());
        slices.erase(std::unique(slices.begin(), slices.end()), slices.end());
        for (unsigned s : slices)
            mark(p, s);
    }

    // aPos's part of the variable from its successors' outside the region aRegion (all of them for kNone).
    auto gatherPart = [&](unsigned aPos, unsigned aRegion, unsigned aFrom, unsigned aTo, IntervalSet& aOut) {
        bool first = true;
        for (unsigned i = succStart[aPos]; i < succStart[aPos + 1]; ++i) {
            const unsigned q = succs[i];
            if (aRegion != kNone && regionTop[q] == aRegion)
                continue;
            IntervalSet& into = first ? aOut : entry;
            into.assignPart(fSets[q], aFrom, aTo, fArena);
            transferPart(q, into, aFrom, aTo);
            if (!first)
                aOut.unite(entry, scratch, fArena);
            first = false;
        }
        if (first)
            aOut.clear();
    };
    // One variable's positions queued, a bit each (and a bit for each word that holds one), taken highest
    // first: successors come first, and what a position queues lies below it.
    const std::size_t words = (static_cast<std::size_t>(numStmts) + 63) / 64;
    PoolVector<std::uint64_t> queued(words, 0, fAlloc), queuedWords((words + 63) / 64, 0, fAlloc);
    unsigned topWord = 0;
    auto enqueue = [&](unsigned aPos) {
        const unsigned p = cyclic(aPos) ? regionTop[aPos] : aPos;
        queued[p / 64] |= std::uint64_t(1) << (p % 64);
        queuedWords[p / 4096] |= std::uint64_t(1) << (p / 64 % 64);
    };
    auto takeHighest = [&](unsigned& aPos) {
        std::uint64_t w = queuedWords[topWord];
        while (!w) {
            if (topWord == 0)
                return false;
            w = queuedWords[--topWord];
        }
        const unsigned word = topWord * 64 + 63 - static_cast<unsigned>(__builtin_clzll(w));
        const std::uint64_t bits = queued[word];
        aPos = word * 64 + 63 - static_cast<unsigned>(__builtin_clzll(bits));
        if (!(queued[word] = bits & ~(std::uint64_t(1) << (aPos % 64))))
            queuedWords[topWord] &= ~(std::uint64_t(1) << (word % 64));
        return true;
    };
    // The last position settled, and where the variable's part now lies in its set: the next position up
    // a chain reads it there.
    unsigned lastPos = kNone, lastIndex = 0, lastCount = 0;
    // aPos's part [aB, aE) of the variable (partSpan's) becomes the span [aNewB, aNewE) of another set, both
    // cut to the variable's numbers; where its live numbers differ, the change is noted and the
    // predecessors outside the region aRegion are queued.
    auto settle = [&](unsigned aPos, unsigned aSlice, unsigned aRegion, const Interval* aB, const Interval* aE,
                      const Interval* aNewB, const Interval* aNewE) {
        const unsigned from = fRuns[aSlice].from, to = fRuns[aSlice].groupTo;
        // Without gone numbers the sets are the same only where their intervals are.
        const bool differs = fLiveBefore.empty() || liveOutside(aB, aE, aNewB, aNewE, from, to) ||
                             liveOutside(aNewB, aNewE, aB, aE, from, to);
        if (differs)
            noteChangedSet(aPos, aSlice, aB, aE);
        lastIndex = fSets[aPos].replaceSpan(from, to, aNewB, aNewE, fArena, aB);
        lastCount = static_cast<unsigned>(aNewE - aNewB);
        lastPos = aPos;
        if (differs)
            for (unsigned k = fPredStart[aPos]; k < fPredStart[aPos + 1]; ++k)
                if (const unsigned p = fPreds[k]; alive(p) && (aRegion == kNone || regionTop[p] != aRegion))
                    enqueue(p);
    };
    std::sort(seeds.begin(), seeds.end());
    PoolVector<unsigned> members(fAlloc), pending(fAlloc), memberOf(fAlloc);
    PoolVector<IntervalSet> work(fAlloc);
    PoolVector<char> inQueue(fAlloc);
    unsigned membersOf = kNone; // the region members lists
    for (std::size_t i = 0; i < seeds.size();) {
        const unsigned s = static_cast<unsigned>(seeds[i] >> 32);
        for (; i < seeds.size() && static_cast<unsigned>(seeds[i] >> 32) == s; ++i)
            enqueue(static_cast<unsigned>(seeds[i]));
        topWord = static_cast<unsigned>(seeds[i - 1]) / 4096;
        lastPos = kNone;
        const unsigned from = fRuns[s].from, to = fRuns[s].groupTo;
        unsigned at;
        while (takeHighest(at)) {
            if (!cyclic(at)) {
                const unsigned i0 = succStart[at];
                if (succStart[at + 1] - i0 == 1 && !occursAt(succs[i0], from, to)) {
                    // The one successor's part passes through: read and compared where both lie. Along a
                    // chain the sets mostly hold as many intervals below the part, which is looked for
                    // there first.
                    const unsigned q = succs[i0];
                    const Interval *qb, *qe;
                    if (q == lastPos) {
                        qb = fSets[q].begin() + lastIndex;
                        qe = qb + lastCount;
                    } else {
                        std::tie(qb, qe) = fSets[q].partSpan(from, to);
                    }
                    const auto [b, e] = fSets[at].partSpan(from, to, static_cast<unsigned>(qb - fSets[q].begin()));
                    if (!IntervalSet::sameSpans(b, e, qb, qe, from, to))
                        settle(at, s, kNone, b, e, qb, qe);
                    continue;
                }
                const auto [b, e] = fSets[at].partSpan(from, to);
                gatherPart(at, kNone, from, to, t);
                if (!t.samePart(b, e, from, to))
                    settle(at, s, kNone, b, e, t.begin(), t.end());
                continue;
            }
            // The region's positions, from its highest down.
            const unsigned c = at;
            if (membersOf != c) {
                membersOf = c;
                members.clear();
                for (unsigned p = at + 1; p-- > 0 && regionTop[p] == c;)
                    if (alive(p))
                        members.push_back(p);
                if (inQueue.empty()) {
                    inQueue.assign(numStmts, 0);
                    memberOf.assign(numStmts, 0);
                }
                for (std::size_t m = 0; m < members.size(); ++m)
                    memberOf[members[m]] = static_cast<unsigned>(m);
                if (work.size() < members.size())
                    work.resize(members.size());
            }
            // The variable's part of the component from what leads out of it, then round the cycle.
            for (std::size_t m = 0; m < members.size(); ++m)
                gatherPart(members[m], c, from, to, work[m]);
            pending.assign(members.rbegin(), members.rend()); // the highest taken first
            for (unsigned m : members)
                inQueue[m] = 1;
            while (!pending.empty()) {
                const unsigned q = pending.back();
                pending.pop_back();
                inQueue[q] = 0;
                // A part passes through a statement without the variable's occurrences as it is.
                const IntervalSet* out = &work[memberOf[q]];
                if (occursAt(q, from, to)) {
                    t.assign(*out, fArena);
                    transferWith(q, t, [from, to](unsigned aNum) { return aNum - from < to - from; });
                    out = &t;
                }
                for (unsigned k = fPredStart[q]; k < fPredStart[q + 1]; ++k) {
                    const unsigned p = fPreds[k];
                    if (regionTop[p] == c && work[memberOf[p]].unite(*out, scratch, fArena) && !inQueue[p]) {
                        inQueue[p] = 1;
                        pending.push_back(p);
                    }
                }
            }
            for (std::size_t m = 0; m < members.size(); ++m) {
                const unsigned p = members[m];
                const auto [b, e] = fSets[p].partSpan(from, to);
                if (!work[m].samePart(b, e, from, to))
                    settle(p, s, c, b, e, work[m].begin(), work[m].end());
            }
            lastPos = kNone; // a member's part lies in its set, not in the work set it came from
        }
    }
    return true;
}

void ReachingUses::checkResolved() {
    // The sets solved again from scratch must hold what the incremental solve left, but for gone numbers.
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    IntervalArena keep(fPool);
    PoolVector<IntervalSet> resolved(numStmts, IntervalSet(), fAlloc);
    for (unsigned p = 0; p < numStmts; ++p)
        resolved[p].assign(fSets[p], keep);
    fSets.assign(numStmts, IntervalSet());
    fArena.empty();
    solveByWorkList(~std::size_t(0), ~std::size_t(0));
    for (unsigned p = 0; p < numStmts; ++p)
        if (!fDeadPos[p] && !sameLive(resolved[p], fSets[p])) {
            client_assertion_failed(kFile, 7, "resolved sets == solved sets");
            break;
        }
    // A position taken away keeps the set its gone definitions reached (reporting changes reads it).
    for (unsigned p = 0; p < numStmts; ++p)
        if (fDeadPos[p])
            fSets[p].assign(resolved[p], fArena);
    for (IntervalSet& r : resolved)
        r.drop();
}

bool ReachingUses::solveByWorkList(std::size_t aBudget, std::size_t aMemoryBudget) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    // Solving: a work list that always takes the highest position, so a statement is taken after its
    // successors in the order; a set that grows at a loop's back edge only reruns that loop, not the
    // whole function.
    // The queued positions as bits; top bounds the highest one, so taking the highest scans down
    // from there a word at a time.
    PoolVector<std::uint64_t> queued((numStmts + 63) / 64, ~std::uint64_t(0), fAlloc);
    if (numStmts % 64)
        queued.back() = (std::uint64_t(1) << (numStmts % 64)) - 1;
    queued[0] &= ~std::uint64_t(1);
    // Statements that edits took away since the walk are gone from the graph.
    if (!fDeadPos.empty())
        for (unsigned i = 0; i < numStmts; ++i)
            if (fDeadPos[i])
                queued[i / 64] &= ~(std::uint64_t(1) << (i % 64));
    unsigned top = numStmts - 1;
    auto takeHighest = [&](unsigned& aPos) { return takeHighestQueued(queued, top, aPos); };
    IntervalSet t;
    IntervalSet scratch;
    unsigned at = 0;
    std::size_t visits = 0;
    // The sets take about as much at each position: once a sixteenth of the function is reached, the
    // room taken so far, scaled to all of it, tells whether the budget will hold. A work list that would
    // pass it gives up there, not after most of its work. Looked at again every 64th of the function.
    const unsigned step = std::max(numStmts / 64, 1u);
    const unsigned projectFrom = std::max(numStmts / 16, 1024u);
    unsigned checkBelow = aMemoryBudget != ~std::size_t(0) && numStmts > projectFrom ? numStmts - projectFrom : 0;
    // Loops each inside the last whose back edges are short (a nest whose bodies are the inner loop
    // alone) pass loopSpan, yet every round climbs one loop and the rounds stay near the top. At an
    // eighth of the budget the visits, scaled by the positions passed down to the one taken, tell whether
    // it will hold, as by blocks.
    std::size_t visitLimit = aBudget != ~std::size_t(0) && numStmts >= kSpanCountFrom ? aBudget / 8 : aBudget;
    auto givesUp = [&]() __attribute__((noinline)) {
        return visits > aBudget || fArena.taken() > aMemoryBudget ||
               visits * numStmts > 2 * aBudget * static_cast<std::size_t>(numStmts - at);
    };
    while (takeHighest(at)) {
        if (++visits > visitLimit || fArena.taken() > aMemoryBudget) {
            if (givesUp())
                return false;
            visitLimit = aBudget;
        }
        if (at < checkBelow) {
            if (fArena.taken() * numStmts > aMemoryBudget * static_cast<std::size_t>(numStmts - at))
                return false;
            checkBelow = at > step ? at - step : 0;
        }
        t.assign(fSets[at], fArena);
        transfer(at, t);
        const bool oneIn = fOneIn[at];
        for (unsigned e = fPredStart[at]; e < fPredStart[at + 1]; ++e) {
            const unsigned p = fPreds[e];
            bool grew = false;
            if (oneIn && fSets[p].empty() && p != at) {
                // The only predecessor, not reached before: it takes the set as it is.
                fSets[p].swap(t);
                grew = !fSets[p].empty();
            } else {
                grew = fSets[p].unite(t, scratch, fArena);
            }
            const std::uint64_t bit = std::uint64_t(1) << (p % 64);
            if (grew && p != 0 && !(queued[p / 64] & bit)) {
                queued[p / 64] |= bit;
                top = std::max(top, p);
            }
        }
    }
    return true;
}

// A loop is walked again when its head's set grows at its back edge, and the loops inside it again
// for every round of theirs: a nest of depth D takes about D^2/2 visits. The positions each back edge
// spans, summed over the back edges, are that count before any set is made, so that a solver that
// would pass its visit budget is not started. Counted from kSpanCountFrom positions on: below, what a
// solver gives up after is less than the count over many small functions.
std::size_t ReachingUses::loopSpan() const {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    std::size_t span = 0;
    for (unsigned at = 0; at < numStmts; ++at)
        for (unsigned e = fPredStart[at]; e < fPredStart[at + 1]; ++e)
            if (const unsigned p = fPreds[e]; p >= at)
                span += p - at + 1;
    return span;
}

// The work list over blocks, all variables at once: a set per block (its tail's), so that a visit
// crosses the whole chain, stopping only at the positions with occurrences, and the sets cost blocks,
// not positions, times live variables.
// A whole definition (one that defines and reads nothing) is reached through intervals of the whole
// definitions' order (before: how many lie below an occurrence number, the gone ones left out) rather
// than by an edge each, and a definition's edges are those to the reading occurrences alone, each found
// from the one before (nextRead). On a deep nest a whole definition is reached by about as many as
// loops enclose it.
struct ReachingUses::WholeDefSets {
    PoolVector<unsigned> before, nextRead;
    std::vector<unsigned> wholeOcc; // the occurrence number of each whole definition
    DefDefSets sets;
    unsigned current = ~0u; // the definition whose spans come in

    explicit WholeDefSets(const ReachingUses& aEngine) : before(aEngine.fAlloc), nextRead(aEngine.fAlloc) {
        const unsigned n = static_cast<unsigned>(aEngine.fOcc.size());
        before.resize(n + 1);
        nextRead.resize(n + 1);
        // nextRead holds each occurrence's flags until the walk back makes it what it is.
        unsigned count = 0;
        for (unsigned k = 0; k < n; ++k) {
            before[k] = count;
            const unsigned flags = aEngine.fOcc[aEngine.fSorted[k]].flags;
            nextRead[k] = flags;
            if ((flags & (kDef | kUse | kGone)) == kDef) {
                wholeOcc.push_back(k);
                ++count;
            }
        }
        before[n] = count;
        nextRead[n] = n;
        for (unsigned k = n; k-- > 0;)
            nextRead[k] = (nextRead[k] & (kUse | kGone)) == kUse ? k : nextRead[k + 1];
    }
    // Definition aDef (an occurrence number) reaches the whole ones [aFrom, aTo) of their order; a
    // definition's spans come together.
    void span(unsigned aDef, unsigned aFrom, unsigned aTo) {
        fEdges += aTo - aFrom;
        if (aDef == current && sets.spans.back().second == aFrom) {
            sets.spans.back().second = aTo;
            return;
        }
        if (aDef != current) {
            sets.earlier.push_back(nullptr);
            sets.spanStart.push_back(static_cast<unsigned>(sets.spans.size()));
            current = aDef;
            fDefs.push_back(aDef);
        }
        sets.spans.emplace_back(aFrom, aTo);
    }
    // Definition aDef reaches the occurrences [aFrom, aTo): the whole ones in a span, each reading one
    // through aReport.
    template <class F> void reach(unsigned aDef, unsigned aFrom, unsigned aTo, F aReport) {
        if (before[aFrom] != before[aTo])
            span(aDef, before[aFrom], before[aTo]);
        for (unsigned u = nextRead[aFrom]; u < aTo; u = nextRead[u + 1])
            aReport(u);
    }
    // The sets, or where they stand for few edges (up to 16 a whole definition, which a list unites as
    // quickly as the sets' tree), the edges themselves: each whole definition's list then gets its
    // earlier definitions in the order of the reports, as without sets.
    void handTo(const ReachingUses& aEngine, DefChainsBase* aSink) {
        if (!sDefDefSetsAlways && fEdges <= 16 * static_cast<std::size_t>(wholeOcc.size()) + 64) {
            for (std::size_t i = 0; i < fDefs.size(); ++i)
                for (unsigned s = sets.spanStart[i]; s < (i + 1 < fDefs.size() ? sets.spanStart[i + 1]
                                                                             : static_cast<unsigned>(sets.spans.size()));
                     ++s)
                    for (unsigned w = sets.spans[s].first; w < sets.spans[s].second; ++w)
                        aEngine.report(fDefs[i], wholeOcc[w], aSink);
            return;
        }
        for (std::size_t i = 0; i < fDefs.size(); ++i)
            sets.earlier[i] = aEngine.fOcc[aEngine.fSorted[fDefs[i]]].node;
        sets.spanStart.push_back(static_cast<unsigned>(sets.spans.size()));
        sets.later.reserve(wholeOcc.size());
        for (unsigned k : wholeOcc)
            sets.later.push_back(aEngine.fOcc[aEngine.fSorted[k]].node);
        aSink->takeDefDefSets(std::move(sets));
    }

  private:
    std::vector<unsigned> fDefs;
    std::size_t fEdges = 0;
};

bool ReachingUses::handsDefDefSets() const {
    const int mode = fParams->getChainsMode();
    return (mode & UseDefParams::DefDefSets) && (mode & UseDefParams::DefDefChains) &&
           !(mode & UseDefParams::DefDefInvChains) && !accessPaths();
}

// The edges to the live uses each definition reaches (by its slot, aSlotBase[list] + its index in the
// list), kept by ascending definition number: a bit for each number with edges, and the count of those
// below each byte of them, give its place. The slots with edges are noted with their counts as they are
// found, in slot order, then each with its place.
void ReachingUses::keepReached(KeptEdges& aEdges, const UnclearedVector<unsigned char>& aLiveUse,
                               const std::array<unsigned, 4>& aSlotBase, const NumList& aFrom, const NumList& aTo,
                               const PoolVector<unsigned>& aReached) const {
    const unsigned n = static_cast<unsigned>(fOcc.size());
    const std::size_t bytes = static_cast<std::size_t>(n) / 8 + 1;
    PoolVector<std::uint8_t> withBits(bytes, 0, fAlloc);
    PoolVector<std::pair<unsigned, unsigned>> with(fAlloc); // (slot, count), then (slot, place)
    with.reserve(fEdges.nums.size() + fEdges.nums.size() / 8 + 16); // mostly as many as the last solve's
    std::size_t numEdges = 0;
    // Read at every number reached, where the writes below would have them loaded again.
    const unsigned char* const live = aLiveUse.data();
    const unsigned* const reached = aReached.data();
    for (int l : {kKillList, kDefList, kDefAndUseList}) {
        const unsigned* const nums = fListNums[l].data();
        for (unsigned i = 0, e = static_cast<unsigned>(fListNums[l].size()); i < e; ++i) {
            const unsigned slot = aSlotBase[l] + i;
            unsigned count = 0;
            const unsigned* r = reached + aFrom[slot];
            const unsigned* const rEnd = reached + aTo[slot];
            for (; rEnd - r >= 4; r += 4)
                count += live[r[0]] + live[r[1]] + live[r[2]] + live[r[3]];
            for (; r != rEnd; ++r)
                count += live[*r];
            if (count) {
                withBits[nums[i] / 8] |= static_cast<std::uint8_t>(1u << (nums[i] % 8));
                with.emplace_back(slot, count);
                numEdges += count;
            }
        }
    }
    NumList withBefore(bytes + 1, UnclearedAllocator<unsigned>(fAlloc));
    withBefore[0] = 0;
    for (std::size_t b = 0; b < bytes; ++b)
        withBefore[b + 1] = withBefore[b] + kBitCount[withBits[b]];
    auto numOf = [&](unsigned aSlot) {
        const int l = aSlot >= aSlotBase[kDefAndUseList] ? kDefAndUseList
                      : aSlot >= aSlotBase[kDefList]      ? kDefList
                                                          : kKillList;
        return fListNums[l][aSlot - aSlotBase[l]];
    };
    const unsigned numWith = static_cast<unsigned>(with.size());
    aEdges.nums.resize(numWith);
    aEdges.start.resize(numWith + 1);
    aEdges.uses.resize(numEdges);
    unsigned* const nums = aEdges.nums.data();
    unsigned* const start = aEdges.start.data();
    unsigned* const uses = aEdges.uses.data();
    start[0] = 0;
    for (auto& [slot, count] : with) {
        const unsigned num = numOf(slot);
        const unsigned at = withBefore[num / 8] + kBitCount[withBits[num / 8] & ((1u << (num % 8)) - 1)];
        nums[at] = num;
        start[at + 1] = count;
        count = at;
    }
    for (unsigned i = 0; i < numWith; ++i)
        start[i + 1] += start[i];
    for (const auto& [slot, place] : with) {
        unsigned* to = uses + start[place];
        for (const unsigned *r = reached + aFrom[slot], *const rEnd = reached + aTo[slot]; r != rEnd; ++r)
            if (const unsigned u = *r; live[u])
                *to++ = u;
    }
}

bool ReachingUses::solveByBlocks(DefChainsBase* aSink, std::size_t aVisitsPerBlock, std::size_t aMemoryBudget,
                                 bool aChanges) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    const unsigned n = static_cast<unsigned>(fOcc.size());
    BlockChains chains(numStmts, fPredStart, fPreds, fAlloc);
    const unsigned numBlocks = chains.numBlocks();
    const std::size_t budget =
        aVisitsPerBlock == ~std::size_t(0) ? aVisitsPerBlock : aVisitsPerBlock * numBlocks + 1024;
    // The same count over blocks (see loopSpan).
    std::size_t span = 0;
    for (unsigned b = 0; numStmts >= kSpanCountFrom && b < numBlocks; ++b) {
        const unsigned head = chains.blockHead[b];
        for (unsigned e = fPredStart[head]; e < fPredStart[head + 1]; ++e)
            if (const unsigned pb = chains.blockOf[fPreds[e]]; pb >= b)
                span += pb - b + 1;
    }
    if (span > budget)
        return false;
    // Each block's positions with occurrences, its tail's first: the others pass a set on unchanged.
    NumList laidPos(numStmts, UnclearedAllocator<unsigned>(fAlloc));
    for (unsigned p = 0; p < numStmts; ++p)
        laidPos[chains.chainIndex[p]] = p;
    auto hasOcc = [&](unsigned aPos) {
        for (int l = 0; l < 4; ++l)
            if (fListStart[l][aPos] != fListStart[l][aPos + 1])
                return true;
        return false;
    };
    NumList occStart(numBlocks + 1, UnclearedAllocator<unsigned>(fAlloc));
    PoolVector<unsigned> occPos(fAlloc);
    for (unsigned b = 0; b < numBlocks; ++b) {
        occStart[b] = static_cast<unsigned>(occPos.size());
        for (unsigned i = chains.chainIndex[chains.blockTail[b]] + 1; i-- > chains.chainIndex[chains.blockHead[b]];)
            if (hasOcc(laidPos[i]))
                occPos.push_back(laidPos[i]);
    }
    occStart[numBlocks] = static_cast<unsigned>(occPos.size());
    NumList(UnclearedAllocator<unsigned>(fAlloc)).swap(laidPos);
    // A block on no cycle is mostly visited once: its successors are settled before it (a loop it
    // enters too, its blocks all above it), and nothing is queued above it afterwards. Its set then goes
    // once it is visited, and the room serves the sets of the blocks below, so that only the sets still
    // to be read take room (a function of few loops held every block's set to the end). A set gone that
    // is reached again (a successor visited after it) asks for the solve again, with every set kept.
    PoolVector<unsigned char> keepOut(numBlocks, 0, fAlloc);
    {
        PoolVector<unsigned> comp(numBlocks, kUnseen, fAlloc);
        strongComponents(
            numBlocks, fAlloc, comp, [](unsigned) { return true; },
            [&](unsigned aBlock) {
                const unsigned tail = chains.blockTail[aBlock];
                return std::make_pair(chains.succStart[tail], chains.succStart[tail + 1]);
            },
            [&](unsigned aEdge) { return chains.blockOf[chains.succs[aEdge]]; },
            [&](unsigned, const unsigned* aMembers, unsigned aCount) {
                if (aCount > 1)
                    for (unsigned i = 0; i < aCount; ++i)
                        keepOut[aMembers[i]] = 1;
            });
        for (unsigned b = 0; b < numBlocks; ++b) {
            const unsigned tail = chains.blockTail[b];
            for (unsigned e = chains.succStart[tail]; e < chains.succStart[tail + 1]; ++e)
                if (chains.blockOf[chains.succs[e]] == b)
                    keepOut[b] = 1;
        }
    }
    // The sets take their room from here on.
    chains.keepBlocksOnly();

    // Highest block first: the heads' positions order them, so a block is mostly taken after its
    // successors, as the work list by position takes its statements. Each visit walks the block back
    // and notes what each definition reaches, as emit visits it in the set after its position (its
    // group ascending, then each whole around it, the nearest first): a block's last visit has its
    // final set, so what the last one notes stands. The reports follow in emit's order.
    PoolVector<IntervalSet> out(fAlloc);
    PoolVector<std::uint64_t> queued(fAlloc);
    unsigned top = 0;
    // What each definition reaches, by its slot in the definition lists (kills, plain definitions, then
    // those that also read, each as it stands): only they reach anything, and a table by number took a
    // word for every use as well.
    std::array<unsigned, 4> slotBase{};
    const unsigned numDefSlots = static_cast<unsigned>(fListNums[kKillList].size() + fListNums[kDefList].size() +
                                                       fListNums[kDefAndUseList].size());
    {
        unsigned base = 0;
        for (int l : {kKillList, kDefList, kDefAndUseList}) {
            slotBase[l] = base;
            base += static_cast<unsigned>(fListNums[l].size());
        }
    }
    auto firstSlot = [&](int aList, unsigned aPos) { return slotBase[aList] + fListStart[aList][aPos]; };
    // Written for every slot at its block's last visit, and every block is visited.
    NumList reachedFrom(numDefSlots, UnclearedAllocator<unsigned>(fAlloc)),
        reachedTo(numDefSlots, UnclearedAllocator<unsigned>(fAlloc));
    PoolVector<unsigned> reached(fAlloc);
    reached.reserve(fLastReached + fLastReached / 2);
    auto take = [&](const IntervalSet& aSet, unsigned aFrom, unsigned aTo) {
        const Interval* it = std::lower_bound(aSet.begin(), aSet.end(), aFrom,
                                              [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
        for (; it != aSet.end() && it->from < aTo; ++it)
            for (unsigned u = std::max(it->from, aFrom), e = std::min(it->to, aTo); u < e; ++u)
                reached.push_back(u);
    };
    IntervalSet t, scratch;
    auto dropSets = [&]() {
        t.drop();
        scratch.drop();
        PoolVector<IntervalSet>(fAlloc).swap(out);
        fArena.empty();
    };
    for (bool releasing : {true, false}) {
        out.assign(numBlocks, IntervalSet());
        queued.assign((numBlocks + 63) / 64, ~std::uint64_t(0));
        if (numBlocks % 64)
            queued.back() = (std::uint64_t(1) << (numBlocks % 64)) - 1;
        top = numBlocks ? numBlocks - 1 : 0;
        reached.clear();
        fArena.setRecycling(releasing);
        // Blocks whose set went (releasing only).
        PoolVector<unsigned char> released(releasing ? numBlocks : 0, 0, fAlloc);
        bool reachedGone = false;
        std::size_t visits = 0;
        // Loops each inside the last whose back edges are short (a nest whose bodies are the inner loop
        // alone) pass the span count, yet every round climbs one loop and the rounds stay near the top.
        // At an eighth of the budget the visits, scaled by the blocks passed down to the one taken, tell
        // whether it will hold: the solve gives up where they come to twice the budget (a first sweep
        // takes each block once, a few loops' rounds a few times).
        std::size_t visitLimit =
            budget != ~std::size_t(0) && numBlocks >= kSpanCountFrom ? budget / 8 : budget;
        // The room too, as the work list's: once a sixteenth of the blocks is passed, what the sets took
        // and the visits noted, scaled to all of them, tells whether the budget will hold; looked at again
        // every 64th of them. A large function whose sets outgrew it went halfway first (10^5 statements
        // under a range analysis: 17 MB of sets and reaches, then dropped).
        const unsigned step = std::max(numBlocks / 64, 1u);
        const unsigned projectFrom = std::max(numBlocks / 16, 1024u);
        unsigned checkBelow =
            aMemoryBudget != ~std::size_t(0) && numBlocks > projectFrom ? numBlocks - projectFrom : 0;
        for (unsigned b = 0; numBlocks && takeHighestQueued(queued, top, b);) {
            // What earlier visits noted and no report reads counts as kept intervals (two numbers each).
            const std::size_t room = fArena.taken() + reached.size() / 2;
            if (++visits > visitLimit || room > aMemoryBudget) {
                if (visits > budget || room > aMemoryBudget ||
                    visits * numBlocks > 2 * budget * static_cast<std::size_t>(numBlocks - b)) {
                    dropSets();
                    return false;
                }
                visitLimit = budget;
            }
            if (b < checkBelow) {
                if (room * numBlocks > aMemoryBudget * static_cast<std::size_t>(numBlocks - b)) {
                    dropSets();
                    return false;
                }
                checkBelow = b > step ? b - step : 0;
            }
            // A block without occurrences passes its set on as it is.
            const IntervalSet* in = &out[b];
            if (occStart[b] != occStart[b + 1]) {
                t.assign(out[b], fArena);
                for (unsigned i = occStart[b]; i < occStart[b + 1]; ++i) {
                    const unsigned p = occPos[i];
                    for (int l : {kKillList, kDefList, kDefAndUseList}) {
                        const PosList defs = list(l, p);
                        unsigned slot = firstSlot(l, p);
                        for (unsigned num : defs) {
                            reachedFrom[slot] = static_cast<unsigned>(reached.size());
                            const Run& run = fRuns[fOcc[fSorted[num]].run];
                            take(t, run.from, run.groupTo);
                            for (int r = run.parent; r >= 0; r = fRuns[r].parent)
                                take(t, fRuns[r].from, fRuns[r].to);
                            reachedTo[slot++] = static_cast<unsigned>(reached.size());
                        }
                    }
                    transfer(p, t);
                }
                in = &t;
            }
            const unsigned head = chains.blockHead[b];
            for (unsigned e = fPredStart[head]; e < fPredStart[head + 1]; ++e) {
                const unsigned pb = chains.blockOf[fPreds[e]];
                const std::uint64_t bit = std::uint64_t(1) << (pb % 64);
                if (releasing && released[pb]) {
                    reachedGone = true;
                    break;
                }
                if (out[pb].unite(*in, scratch, fArena) && !(queued[pb / 64] & bit)) {
                    queued[pb / 64] |= bit;
                    top = std::max(top, pb);
                }
            }
            if (reachedGone)
                break;
            if (releasing && (!keepOut[b] || sReleaseEverySet)) {
                out[b].release(fArena);
                released[b] = 1;
            }
        }
        dropSets();
        if (!reachedGone)
            break;
    }
    fLastReached = reached.size();
    if (fKeepEdges) {
        // The edges to the uses by definition number, for the next solve to tell what changed.
        UnclearedVector<unsigned char> liveUse(n, UnclearedAllocator<unsigned char>(fAlloc));
        for (unsigned k = 0; k < n; ++k) {
            const unsigned flags = fOcc[fSorted[k]].flags;
            liveUse[k] = (flags & kUse) && !(flags & kGone);
        }
        KeptEdges edges(fAlloc);
        keepReached(edges, liveUse, slotBase, reachedFrom, reachedTo, reached);
        if (aChanges) {
            // The start's definitions are many occurrences of one node (see changesFit): a change of
            // theirs but for the uses gone since is reported in full.
            bool startSame = true;
            for (int l : {kKillList, kDefList, kDefAndUseList})
                for (unsigned num : list(l, 0)) {
                    auto [k, kEnd] = edges.of(num);
                    for (auto [u, e] = fEdges.of(num); startSame && u != e; ++u)
                        if (liveUse[*u])
                            startSame = k != kEnd && *k++ == *u;
                    startSame = startSame && k == kEnd;
                }
            if (startSame) {
                fOldEdges.swap(fEdges);
                fEdges.swap(edges);
                fBlockChanges = true;
                fReportedChanges = true;
                return true;
            }
        }
        fEdges.swap(edges);
        fEdgesKept = true;
    } else {
        fEdgesKept = false;
    }
    if (aChanges)
        aSink->beforeFullReport();
    // The reached lists are at hand whole: sets only when asked for always.
    std::optional<WholeDefSets> whole;
    if (sDefDefSetsAlways && handsDefDefSets())
        whole.emplace(*this);
    for (unsigned i = 0; i < numStmts; ++i)
        for (int l : {kKillList, kDefList, kDefAndUseList}) {
            const PosList defs = list(l, i);
            unsigned slot = firstSlot(l, i);
            for (unsigned num : defs) {
                for (unsigned k = reachedFrom[slot]; k < reachedTo[slot]; ++k) {
                    const unsigned u = reached[k];
                    if (!whole)
                        report(num, u, aSink);
                    else if (whole->nextRead[u] == u)
                        report(num, u, aSink);
                    else if (whole->before[u] != whole->before[u + 1]) // whole: the stretches of them make one span each
                        whole->reach(num, u, u + 1, [](unsigned) {});
                }
                ++slot;
            }
        }
    if (whole)
        whole->handTo(*this, aSink);
    return true;
}

// Each variable alone: the blocks from which one of its uses is reached without a kill, found
// backwards from its uses, and their sets by one pass over the strongly connected components of that
// region, sinks first. A work list over all variables at once learns what an outer loop adds only
// after its inner loops settled, and then walks them again: a nest of depth D took D^2/2 visits.
// Here each variable costs the blocks where it is live, however deep the loops, and only its own sets
// are kept: its edges are taken at once, and put in the order emit would report them at the end.
// A block is a chain of positions each the only successor of the one before and its only
// predecessor: a variable's set passes one unchanged where the variable has no occurrence.
void ReachingUses::solveByVariable(DefChainsBase* aSink) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    const unsigned n = static_cast<unsigned>(fOcc.size());
    // Each definition's place in emit's order: by position, then kills, plain definitions and
    // definitions that also read, each list as it stands.
    constexpr unsigned kNoRank = ~0u;
    PoolVector<unsigned> rank(n, kNoRank, fAlloc);
    PoolVector<unsigned> defOfRank(fAlloc);
    for (unsigned i = 0; i < numStmts; ++i)
        for (int l : {kKillList, kDefList, kDefAndUseList})
            for (unsigned num : list(l, i)) {
                rank[num] = static_cast<unsigned>(defOfRank.size());
                defOfRank.push_back(num);
            }

    // Predecessors (as solveSets found them) and successors by position: the edges the work list would
    // follow.
    const PoolVector<unsigned>& predStart = fPredStart;
    const PoolVector<unsigned>& preds = fPreds;
    BlockChains chains(numStmts, predStart, preds, fAlloc);
    const PoolVector<unsigned>& succStart = chains.succStart;
    const UnclearedVector<unsigned>& succs = chains.succs;
    const PoolVector<unsigned>& blockOf = chains.blockOf;
    const UnclearedVector<unsigned>& chainIndex = chains.chainIndex;
    const PoolVector<unsigned>& blockHead = chains.blockHead;
    const PoolVector<unsigned>& blockTail = chains.blockTail;
    const unsigned numBlocks = chains.numBlocks();

    // The highest block number among each block's ancestors (itself included). A run's sets are read
    // only where its definitions' blocks lead, so the walk back from its uses need not enter a block
    // whose ancestors all come before the first of those: nothing there is read.
    std::vector<unsigned> maxAncestor(numBlocks);
    {
        // Components by Tarjan's walk (sinks first), then each one's highest ancestor, sources first.
        PoolVector<unsigned> comp(numBlocks, kUnseen, fAlloc), compStart(fAlloc), members(fAlloc);
        strongComponents(
            numBlocks, fAlloc, comp, [](unsigned) { return true; },
            [&](unsigned aBlock) {
                return std::make_pair(succStart[blockTail[aBlock]], succStart[blockTail[aBlock] + 1]);
            },
            [&](unsigned aEdge) { return blockOf[succs[aEdge]]; },
            [&](unsigned, const unsigned* aMembers, unsigned aCount) {
                compStart.push_back(static_cast<unsigned>(members.size()));
                members.insert(members.end(), aMembers, aMembers + aCount);
            });
        const unsigned numComps = static_cast<unsigned>(compStart.size());
        compStart.push_back(static_cast<unsigned>(members.size()));
        std::vector<unsigned> compMax(numComps, 0);
        for (unsigned c = 0; c < numComps; ++c)
            for (unsigned i = compStart[c]; i < compStart[c + 1]; ++i)
                compMax[c] = std::max(compMax[c], members[i]);
        for (unsigned c = numComps; c-- > 0;)
            for (unsigned i = compStart[c]; i < compStart[c + 1]; ++i) {
                const unsigned tail = blockTail[members[i]];
                for (unsigned e = succStart[tail]; e < succStart[tail + 1]; ++e) {
                    const unsigned d = comp[blockOf[succs[e]]];
                    if (d != c)
                        compMax[d] = std::max(compMax[d], compMax[c]);
                }
            }
        for (unsigned b = 0; b < numBlocks; ++b)
            maxAncestor[b] = compMax[comp[b]];
    }

    // Dominators of the blocks from the start's (made when first asked for). In SSA form nearly every
    // variable is defined at the start and once more: what the start's definition reaches is then the
    // other definition and the uses that a path from the start reaches without passing it, which the
    // dominator tree tells at once, where the sets would be carried back from there to the start.
    std::vector<unsigned> domPre, domPost;
    auto dominators = [&]() {
        constexpr unsigned kNone = ~0u;
        std::vector<unsigned> rpoNum(numBlocks, kNone), rpo, idom(numBlocks, kNone);
        {
            std::vector<std::pair<unsigned, unsigned>> walk;
            std::vector<unsigned char> seen(numBlocks, 0);
            seen[0] = 1;
            walk.emplace_back(0u, succStart[blockTail[0]]);
            while (!walk.empty()) {
                const unsigned b = walk.back().first;
                unsigned& next = walk.back().second;
                if (next < succStart[blockTail[b] + 1]) {
                    const unsigned q = blockOf[succs[next++]];
                    if (!seen[q]) {
                        seen[q] = 1;
                        walk.emplace_back(q, succStart[blockTail[q]]);
                    }
                    continue;
                }
                rpo.push_back(b);
                walk.pop_back();
            }
            std::reverse(rpo.begin(), rpo.end());
            for (unsigned i = 0; i < rpo.size(); ++i)
                rpoNum[rpo[i]] = i;
        }
        idom[0] = 0;
        auto intersect = [&](unsigned aA, unsigned aB) {
            while (aA != aB) {
                while (rpoNum[aA] > rpoNum[aB])
                    aA = idom[aA];
                while (rpoNum[aB] > rpoNum[aA])
                    aB = idom[aB];
            }
            return aA;
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (unsigned i = 1; i < rpo.size(); ++i) {
                const unsigned b = rpo[i];
                const unsigned head = blockHead[b];
                unsigned d = kNone;
                for (unsigned e = predStart[head]; e < predStart[head + 1]; ++e) {
                    const unsigned p = blockOf[preds[e]];
                    if (idom[p] != kNone)
                        d = d == kNone ? p : intersect(p, d);
                }
                if (d != kNone && idom[b] != d) {
                    idom[b] = d;
                    changed = true;
                }
            }
        }
        // The tree's intervals: a dominates b when b's pre-order number lies within a's.
        std::vector<unsigned> childStart(numBlocks + 1, 0), children;
        for (unsigned b : rpo)
            if (b != 0)
                ++childStart[idom[b] + 1];
        for (unsigned b = 0; b < numBlocks; ++b)
            childStart[b + 1] += childStart[b];
        children.resize(childStart[numBlocks]);
        {
            std::vector<unsigned> fill(childStart.begin(), childStart.end() - 1);
            for (unsigned b : rpo)
                if (b != 0)
                    children[fill[idom[b]]++] = b;
        }
        domPre.assign(numBlocks, kNone);
        domPost.assign(numBlocks, kNone);
        unsigned clock = 0;
        std::vector<std::pair<unsigned, unsigned>> walk{{0u, childStart[0]}};
        domPre[0] = clock++;
        while (!walk.empty()) {
            const unsigned b = walk.back().first;
            unsigned& next = walk.back().second;
            if (next < childStart[b + 1]) {
                const unsigned c = children[next++];
                domPre[c] = clock++;
                walk.emplace_back(c, childStart[c]);
                continue;
            }
            domPost[b] = clock++;
            walk.pop_back();
        }
    };
    auto reachable = [&](unsigned aBlock) { return domPre[aBlock] != ~0u; };
    auto dominates = [&](unsigned aA, unsigned aB) {
        return reachable(aB) && domPre[aA] <= domPre[aB] && domPost[aB] <= domPost[aA];
    };
    std::vector<unsigned> startReached, killBlocks;

    const bool killingDefs = fParams->getMode() == UseDefParams::KillingDefMode;
    // With def-def chains every occurrence enters the sets after the kills, otherwise the uses.
    const bool defDefs = fParams->getChainsMode() & (UseDefParams::DefDefChains | UseDefParams::DefDefInvChains);
    auto kills = [&](unsigned aFlags) { return (aFlags & kKill) || (killingDefs && (aFlags & kDef)); };
    // The occurrences' positions and flags in sorted order, side by side: the runs read them so, and
    // through fSorted every read was a miss once the function outgrew the cache.
    PoolVector<SortedOcc> sorted(fAlloc);
    if (fSortedOcc.size() == n)
        sorted.swap(fSortedOcc); // as the grouping left them
    PoolVector<SortedOcc>(fAlloc).swap(fSortedOcc);
    if (sorted.empty()) {
        sorted.resize(n);
        for (unsigned k = 0; k < n; ++k) {
            if (k + 16 < n)
                __builtin_prefetch(&fOcc[fSorted[k + 16]]);
            const Occurrence& o = fOcc[fSorted[k]];
            sorted[k] = SortedOcc{o.pos, static_cast<unsigned char>(o.flags)};
        }
    }
    // A run's occurrences and the others that matter to it, along the blocks.
    constexpr unsigned kGen = 1, kKills = 2, kReports = 4;
    struct Event {
        unsigned key, num, block;
        unsigned char what;
    };
    PoolVector<Event> events(fAlloc), merged(fAlloc);
    // What every run reads of a block, in one record: the runs walk the blocks in no order of memory,
    // and a table per field cost a cache line per field and block once the function outgrew the cache.
    // The marks are those of the run (plus one) in run, so nothing is cleared: marks of an earlier run
    // are none. Twelve words: the table stood under the solve's high, a block of the graph's lead
    // positions each (the pool promises no more than word alignment, so the type asks for none).
    struct Blk {
        unsigned succFrom, succTo; // the tail's out-edges, in succs / succBlock
        unsigned predFrom, predTo; // the head's in-edges, in preds / predBlock
        unsigned maxAnc;
        unsigned run, marks;
        unsigned genFirst, genCount, order, low;
        // An entry block's component (its set's place in sccSets), a passed-on block's the block
        // whose entry set its own is: no block is both in one run.
        unsigned link;
    };
    static_assert(sizeof(Blk) == 12 * sizeof(unsigned));
    PoolVector<Blk> blk(numBlocks, Blk{}, fAlloc);
    // A block's marks in a run: something kills there, it has gens, its exit set holds a use (region),
    // its entry set does (in) or is another block's (passed on, see below), Tarjan's walk reached it.
    constexpr unsigned kKillMark = 1, kGenMark = 2, kRegionMark = 4, kInMark = 8, kPassedMark = 16, kDoneMark = 32;
    constexpr unsigned kNoBlock = ~0u;
    for (unsigned b = 0; b < numBlocks; ++b) {
        Blk& k = blk[b];
        k.succFrom = succStart[blockTail[b]];
        k.succTo = succStart[blockTail[b] + 1];
        k.predFrom = predStart[blockHead[b]];
        k.predTo = predStart[blockHead[b] + 1];
        k.maxAnc = maxAncestor[b];
    }
    // The blocks of the edges' other ends.
    PoolVector<unsigned> succBlock(succs.size(), fAlloc), predBlock(preds.size(), fAlloc);
    for (std::size_t e = 0; e < succs.size(); ++e)
        succBlock[e] = blockOf[succs[e]];
    for (std::size_t e = 0; e < preds.size(); ++e)
        predBlock[e] = blockOf[preds[e]];
    PoolVector<unsigned> evFirst(numBlocks, fAlloc), evLast(numBlocks, fAlloc);
    PoolVector<unsigned> stack(fAlloc), tarjan(fAlloc), genNums(fAlloc), inNodes(fAlloc), reporting(fAlloc);
    struct Frame {
        unsigned block, next, to; // the block's out-edges yet to follow
    };
    PoolVector<Frame> frames(numBlocks, fAlloc); // the depth-first path, at most every block
    // A component's entry set, shared with the one it leads to when it adds nothing to it (most
    // blocks have no occurrence of the variable).
    PoolVector<IntervalSet> setPool(fAlloc);
    PoolVector<unsigned> sccSets(fAlloc);
    PoolChunks<std::pair<unsigned, unsigned>> found(fPool, fAlloc); // (rank of the definition, occurrence reached)
    // With def-def sets the spans are taken by rank (see WholeDefSets) and put in order at the end.
    const bool defDefSets = handsDefDefSets();
    std::optional<WholeDefSets> whole;
    if (defDefSets)
        whole.emplace(*this);
    struct Span {
        unsigned rank, from, to;
    };
    PoolChunks<Span> spans(fPool, fAlloc);
    for (std::size_t r = 0; r < fRuns.size(); ++r) {
        const unsigned stamp = static_cast<unsigned>(r) + 1;
        const Run& run = fRuns[r];
        // Whether aBlock has one of aMarks in this run; a mark set for it.
        auto has = [stamp](const Blk& aBlock, unsigned aMarks) { return aBlock.run == stamp && (aBlock.marks & aMarks); };
        auto mark = [stamp](Blk& aBlock, unsigned aMark) {
            if (aBlock.run != stamp) {
                aBlock.run = stamp;
                aBlock.marks = 0;
            }
            aBlock.marks |= aMark;
        };
        // The sets of the run before are gone: their blocks serve this one.
        sccSets.clear();
        setPool.clear();
        fArena.empty();
        // Its occurrences enter the sets or kill; the wholes around it kill it too, and the
        // definitions of the wholes and of the parts within its group reach it.
        events.clear();
        bool anyGen = false;
        auto add = [&](unsigned aNum, unsigned aWhat) {
            if (aWhat) {
                const unsigned pos = sorted[aNum].pos;
                events.push_back(Event{chainIndex[pos], aNum, blockOf[pos], static_cast<unsigned char>(aWhat)});
            }
        };
        for (unsigned k = run.from; k < run.to; ++k) {
            const unsigned flags = sorted[k].flags;
            if (flags & kGone)
                continue;
            const bool gen = defDefs || (!(flags & kKill) && (flags & kUse));
            anyGen = anyGen || gen;
            add(k, (gen ? kGen : 0u) | (kills(flags) ? kKills : 0u) | (rank[k] != kNoRank ? kReports : 0u));
        }
        if (!anyGen)
            continue;
        for (int a = run.parent; a >= 0; a = fRuns[a].parent)
            for (unsigned k = fRuns[a].from; k < fRuns[a].to; ++k)
                if (!(sorted[k].flags & kGone))
                    add(k, (kills(sorted[k].flags) ? kKills : 0u) | (rank[k] != kNoRank ? kReports : 0u));
        for (unsigned k = run.to; k < run.groupTo; ++k)
            add(k, rank[k] != kNoRank ? kReports : 0u);
        // A whole variable's occurrences come by position, which the blocks follow, but for those put with
        // the start (the exit's uses) ahead of them: two ascending stretches, merged. Events at one key are
        // taken together, so their order among them is free.
        auto byKey = [](const Event& x, const Event& y) { return x.key < y.key; };
        const auto descent = std::is_sorted_until(events.begin(), events.end(), byKey);
        if (descent != events.end()) {
            if (std::is_sorted(descent, events.end(), byKey)) {
                merged.resize(events.size());
                std::merge(events.begin(), descent, descent, events.end(), merged.begin(), byKey);
                events.swap(merged);
            } else {
                std::sort(events.begin(), events.end(), byKey);
            }
        }
        // Each block's events, whether something kills there, and the uses that its entry set holds:
        // those up to the first kill, that one's own included (uses enter after kills).
        genNums.clear();
        reporting.clear();
        stack.clear();
        // The lowest block other than the start's with a definition that reports, whether the start's
        // has one, and the blocks that kill other than the start's.
        unsigned firstReport = ~0u;
        bool startReports = false;
        killBlocks.clear();
        for (unsigned i = 0; i < events.size();) {
            const unsigned b = events[i].block;
            unsigned j = i;
            unsigned firstKill = ~0u;
            bool reports = false;
            Blk& k = blk[b];
            k.genFirst = static_cast<unsigned>(genNums.size());
            for (; j < events.size() && events[j].block == b; ++j) {
                const Event& e = events[j];
                if (e.what & kReports) {
                    reports = true;
                    if (b == 0)
                        startReports = true;
                    else
                        firstReport = std::min(firstReport, b);
                }
                if ((e.what & kGen) && e.key <= firstKill)
                    genNums.push_back(e.num);
                if ((e.what & kKills) && firstKill == ~0u)
                    firstKill = e.key;
            }
            k.genCount = static_cast<unsigned>(genNums.size()) - k.genFirst;
            if (firstKill != ~0u) {
                mark(k, kKillMark);
                if (b != 0)
                    killBlocks.push_back(b);
            }
            if (k.genCount) {
                mark(k, kGenMark);
                stack.push_back(b);
            }
            evFirst[b] = i;
            evLast[b] = j;
            if (reports)
                reporting.push_back(b);
            i = j;
        }
        // What the start's definition reaches, from the dominators, when one of the blocks that kill
        // (besides the start's) dominates the others that the start reaches: the gens of that one
        // (when the start reaches it) and of every block the start reaches without passing it (no
        // path to the others avoids it). The start's block has no predecessors, so its own gens are
        // in no set that it reads.
        bool startByDominators = false;
        unsigned killBlock = ~0u;
        if (startReports) {
            if (domPre.empty())
                dominators();
            for (unsigned b : killBlocks)
                if (reachable(b) && (killBlock == ~0u || domPre[b] < domPre[killBlock]))
                    killBlock = b;
            startByDominators = true;
            for (unsigned b : killBlocks)
                if (reachable(b) && !dominates(killBlock, b))
                    startByDominators = false;
        }
        if (startByDominators) {
            startReached.clear();
            for (unsigned b : stack) // the blocks with gens, as the events list them
                if (b != 0 && reachable(b) &&
                    (b == killBlock || killBlock == ~0u || !dominates(killBlock, b)))
                    startReached.insert(startReached.end(), genNums.begin() + blk[b].genFirst,
                                        genNums.begin() + blk[b].genFirst + blk[b].genCount);
            // The blocks mostly come in the numbers' order already.
            if (!std::is_sorted(startReached.begin(), startReached.end()))
                std::sort(startReached.begin(), startReached.end());
        } else if (startReports) {
            firstReport = 0;
        }
        // The blocks whose entry set holds a use (in) and those whose exit set does
        // (region), backwards from the uses; a kill passes nothing on to its predecessors.
        // A block without occurrences that leads to one block only (an arm of a choice, the join
        // after one) has that block's entry set: it is passed on (its in is passed, its fwd the
        // block whose set it takes), so that the components below are made of the others alone,
        // most of the region being such blocks.
        inNodes.clear();
        for (unsigned b : stack) {
            mark(blk[b], kInMark);
            inNodes.push_back(b);
        }
        while (!stack.empty()) {
            const unsigned q = stack.back();
            stack.pop_back();
            const unsigned entry = has(blk[q], kInMark) ? q : blk[q].link;
            for (unsigned i = blk[q].predFrom, to = blk[q].predTo; i < to; ++i) {
                Blk& p = blk[predBlock[i]];
                mark(p, kRegionMark);
                if (!has(p, kInMark | kPassedMark | kKillMark) && p.maxAnc >= firstReport) {
                    if (!has(p, kGenMark) && p.succTo - p.succFrom == 1) {
                        mark(p, kPassedMark);
                        p.link = entry;
                    } else {
                        mark(p, kInMark);
                        inNodes.push_back(predBlock[i]);
                    }
                    stack.push_back(predBlock[i]);
                }
            }
        }
        // The block whose entry set aBlock's is, if it holds a use (kNoBlock otherwise). A block passed
        // on to may be passed on in turn: the way is shortened as it is followed.
        auto entryOf = [&](unsigned aBlock) {
            unsigned e = aBlock;
            while (has(blk[e], kPassedMark))
                e = blk[e].link;
            if (!has(blk[e], kInMark))
                return kNoBlock;
            for (unsigned b = aBlock; has(blk[b], kPassedMark);) {
                const unsigned next = blk[b].link;
                blk[b].link = e;
                b = next;
            }
            return e;
        };
        // A block without occurrences whose successors all have one entry set, but for its own, has that
        // set too (a choice whose ways pass on to the join, a loop's test whose body passes on to it).
        for (unsigned b : inNodes) {
            if (has(blk[b], kGenMark))
                continue;
            unsigned only = kNoBlock;
            bool one = true;
            for (unsigned i = blk[b].succFrom, to = blk[b].succTo; i < to && one; ++i) {
                const unsigned e = entryOf(succBlock[i]);
                if (e == kNoBlock || e == b)
                    continue;
                one = only == kNoBlock || e == only;
                only = e;
            }
            if (one && only != kNoBlock) {
                blk[b].marks = (blk[b].marks & ~kInMark) | kPassedMark; // in: marked in this run
                blk[b].link = only;
            }
        }
        // Strongly connected components of the blocks holding a use on entry, over the edges of
        // the non-killing ones; Tarjan's order hands them out sinks first.
        unsigned counter = 0;
        auto edgesOf = [&](unsigned aBlock, unsigned& aFrom, unsigned& aTo) {
            const Blk& k = blk[aBlock];
            aFrom = k.succFrom;
            aTo = has(k, kKillMark) ? aFrom : k.succTo;
        };
        IntervalSet out, scratch;
        auto frameOf = [&](unsigned aBlock) {
            unsigned from, to;
            edgesOf(aBlock, from, to);
            return Frame{aBlock, from, to};
        };
        auto startAt = [&](unsigned aRoot) {
            unsigned depth = 0;
            frames[depth++] = frameOf(aRoot);
            mark(blk[aRoot], kDoneMark);
            blk[aRoot].order = blk[aRoot].low = counter++;
            tarjan.push_back(aRoot);
            blk[aRoot].link = ~0u;
            while (depth) {
                Frame& f = frames[depth - 1];
                if (f.next < f.to) {
                    const unsigned q = entryOf(succBlock[f.next++]);
                    if (q == kNoBlock)
                        continue;
                    Blk& kq = blk[q];
                    if (!has(kq, kDoneMark)) {
                        mark(kq, kDoneMark);
                        kq.order = kq.low = counter++;
                        tarjan.push_back(q);
                        kq.link = ~0u;
                        frames[depth++] = frameOf(q);
                    } else if (kq.link == ~0u) {
                        blk[f.block].low = std::min(blk[f.block].low, kq.order);
                    }
                    continue;
                }
                const unsigned p = f.block;
                --depth;
                if (depth)
                    blk[frames[depth - 1].block].low = std::min(blk[frames[depth - 1].block].low, blk[p].low);
                if (blk[p].low != blk[p].order)
                    continue;
                // p heads a component: its set is its members' uses and the sets of the components
                // its members lead to, all handed out before it.
                const unsigned c = static_cast<unsigned>(sccSets.size());
                std::size_t first = tarjan.size();
                do
                    blk[tarjan[--first]].link = c;
                while (tarjan[first] != p);
                unsigned shared = ~0u;
                bool own = false;
                for (std::size_t m = first; m < tarjan.size() && !own; ++m) {
                    const unsigned x = tarjan[m];
                    own = has(blk[x], kGenMark);
                    unsigned efrom, eto;
                    edgesOf(x, efrom, eto);
                    for (unsigned i = efrom; i < eto && !own; ++i) {
                        const unsigned q = entryOf(succBlock[i]);
                        if (q == kNoBlock)
                            continue;
                        const Blk& kq = blk[q];
                        if (kq.link != c) {
                            own = shared != ~0u && sccSets[kq.link] != shared;
                            shared = sccSets[kq.link];
                        }
                    }
                }
                if (!own && shared != ~0u) {
                    sccSets.push_back(shared);
                    tarjan.erase(tarjan.begin() + static_cast<std::ptrdiff_t>(first), tarjan.end());
                    continue;
                }
                IntervalSet set;
                for (std::size_t m = first; m < tarjan.size(); ++m) {
                    const unsigned x = tarjan[m];
                    const Blk& kx = blk[x];
                    if (has(kx, kGenMark))
                        for (unsigned g = kx.genFirst; g < kx.genFirst + kx.genCount; ++g)
                            enter(set, genNums[g]);
                    unsigned efrom, eto;
                    edgesOf(x, efrom, eto);
                    for (unsigned i = efrom; i < eto; ++i) {
                        const unsigned q = entryOf(succBlock[i]);
                        if (q != kNoBlock && blk[q].link != c)
                            set.unite(setPool[sccSets[blk[q].link]], scratch, fArena);
                    }
                }
                sccSets.push_back(static_cast<unsigned>(setPool.size()));
                setPool.push_back(set);
                tarjan.erase(tarjan.begin() + static_cast<std::ptrdiff_t>(first), tarjan.end());
            }
        };
        for (unsigned b : inNodes)
            if (has(blk[b], kInMark) && !has(blk[b], kDoneMark))
                startAt(b);
        // Each block with definitions that reach the run, backwards from its exit set (the union
        // of its successors' entry sets): a definition reaches what the set holds after its position.
        for (unsigned b : reporting) {
            out.clear();
            if (b == 0 && startByDominators) {
                for (unsigned u : startReached)
                    enter(out, u);
            } else if (has(blk[b], kRegionMark)) {
                for (unsigned i = blk[b].succFrom; i < blk[b].succTo; ++i) {
                    const unsigned q = entryOf(succBlock[i]);
                    if (q != kNoBlock)
                        out.unite(setPool[sccSets[blk[q].link]], scratch, fArena);
                }
            }
            for (unsigned j = evLast[b]; j > evFirst[b];) {
                unsigned g = j - 1;
                while (g > evFirst[b] && events[g - 1].key == events[j - 1].key)
                    --g;
                bool killed = false;
                for (unsigned i = g; i < j; ++i) {
                    const Event& e = events[i];
                    killed = killed || (e.what & kKills);
                    if (!(e.what & kReports))
                        continue;
                    if (defDefSets) {
                        for (const Interval& iv : out) {
                            if (whole->before[iv.from] != whole->before[iv.to])
                                spans.push_back(Span{rank[e.num], whole->before[iv.from], whole->before[iv.to]});
                            for (unsigned u = whole->nextRead[iv.from]; u < iv.to; u = whole->nextRead[u + 1])
                                found.push_back({rank[e.num], u});
                        }
                        continue;
                    }
                    for (const Interval& iv : out)
                        for (unsigned u = iv.from; u < iv.to; ++u)
                            if (!(sorted[u].flags & kGone))
                                found.push_back({rank[e.num], u});
                }
                if (killed)
                    out.clear();
                for (unsigned i = g; i < j; ++i)
                    if (events[i].what & kGen)
                        enter(out, events[i].num);
                j = g;
            }
        }
        out.drop();
        scratch.drop();
    }
    setPool.clear();
    fArena.empty();
    // The walk's tables go before the edges are put in order and reported, so that the chains take
    // their room (they stood beside the chains, a sixth of the IR on a deep nest).
    {
        auto release = [](auto& aVector) {
            std::remove_reference_t<decltype(aVector)>(aVector.get_allocator()).swap(aVector);
        };
        release(rank);
        release(maxAncestor);
        release(domPre);
        release(domPost);
        release(startReached);
        release(killBlocks);
        release(sorted);
        release(events);
        release(merged);
        release(blk);
        release(succBlock);
        release(predBlock);
        release(evFirst);
        release(evLast);
        release(stack);
        release(tarjan);
        release(genNums);
        release(inNodes);
        release(reporting);
        release(frames);
        release(setPool);
        release(sccSets);
        if (whole) {
            release(whole->before);
            release(whole->nextRead);
        }
        chains.release();
    }

    // By definition, keeping the order found within each (a counting sort).
    PoolVector<unsigned> start(defOfRank.size() + 1, 0, fAlloc);
    found.forEach([&](const std::pair<unsigned, unsigned>& aFound) { ++start[aFound.first + 1]; });
    for (std::size_t i = 0; i < defOfRank.size(); ++i)
        start[i + 1] += start[i];
    PoolVector<unsigned> reached(found.size(), fAlloc);
    {
        PoolVector<unsigned> fill(start.begin(), start.end() - 1, fAlloc);
        found.drain([&](const std::pair<unsigned, unsigned>& aFound) { reached[fill[aFound.first]++] = aFound.second; });
    }
    for (std::size_t i = 0; i < defOfRank.size(); ++i) {
        const unsigned d = defOfRank[i];
        unsigned* const b = reached.data() + start[i];
        unsigned* const e = reached.data() + start[i + 1];
        if (accessPaths() && e - b > 1) {
            // emit's order: the definition's group ascending, then each whole around it, the
            // nearest first (a whole's numbers lie below its parts'). Most lists are in it already
            // (a run's reach comes ascending and most definitions reach within their own run): a deep
            // nest's few long lists were sorted again for nothing.
            const unsigned groupFrom = fRuns[fOcc[fSorted[d]].run].from;
            auto emitOrder = [&](unsigned x, unsigned y) {
                const bool xIn = x >= groupFrom, yIn = y >= groupFrom;
                if (xIn != yIn)
                    return xIn;
                if (xIn)
                    return x < y;
                const unsigned rx = fRuns[fOcc[fSorted[x]].run].from, ry = fRuns[fOcc[fSorted[y]].run].from;
                return rx != ry ? rx > ry : x < y;
            };
            if (!std::is_sorted(b, e, emitOrder))
                std::sort(b, e, emitOrder);
        }
        for (unsigned* u = b; u != e; ++u)
            report(d, *u, aSink);
    }
    if (!defDefSets)
        return;
    // The intervals by definition too, in the order of the reports.
    PoolVector<unsigned>(fAlloc).swap(reached);
    std::fill(start.begin(), start.end(), 0u);
    spans.forEach([&](const Span& aSpan) { ++start[aSpan.rank + 1]; });
    for (std::size_t i = 0; i < defOfRank.size(); ++i)
        start[i + 1] += start[i];
    PoolVector<Span> byRank(spans.size(), fAlloc);
    {
        PoolVector<unsigned> fill(start.begin(), start.end() - 1, fAlloc);
        spans.drain([&](const Span& aSpan) { byRank[fill[aSpan.rank]++] = aSpan; });
    }
    for (const Span& sp : byRank)
        whole->span(defOfRank[sp.rank], sp.from, sp.to);
    whole->handTo(*this, aSink);
}

void ReachingUses::report(unsigned aDef, unsigned aOther, DefChainsBase* aSink) const {
    const Occurrence& d = fOcc[fSorted[aDef]];
    const Occurrence& u = fOcc[fSorted[aOther]];
    if (u.flags & kGone)
        return;
    if (u.flags & kUse)
        aSink->addUseDefEdge(u.node, u.serial, d.node, d.serial, fRuns[u.run].var);
    if (u.flags & kDef)
        aSink->addDefDefEdge(u.node, u.serial, d.node, d.serial, fRuns[u.run].var);
}

void ReachingUses::emit(DefChainsBase* aSink) {
    // The work list solves functions whose loops nest a few deep, where a list each is short: sets only
    // when asked for always.
    if (sDefDefSetsAlways && handsDefDefSets()) {
        emitWithSets(aSink);
        return;
    }
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    // Edge emission: each definition against the occurrences of its variable that its point reaches.
    auto emitAt = [&](int aList, unsigned aPos) {
        for (unsigned num : list(aList, aPos)) {
            const Occurrence& d = fOcc[fSorted[num]];
            auto visit = [&](unsigned aNumber) { report(num, aNumber, aSink); };
            fSets[aPos].visitRange(fRuns[d.run].from, fRuns[d.run].groupTo, visit);
            // A part also reaches the accesses of the wholes around it.
            for (int r = fRuns[d.run].parent; r >= 0; r = fRuns[r].parent)
                fSets[aPos].visitRange(fRuns[r].from, fRuns[r].to, visit);
        }
    };
    for (unsigned i = 0; i < numStmts; ++i) {
        emitAt(kKillList, i);
        emitAt(kDefList, i);
        emitAt(kDefAndUseList, i);
    }
    emitAfterEscapes(aSink);
}

// emit, with the whole definitions reached as intervals (see WholeDefSets).
void ReachingUses::emitWithSets(DefChainsBase* aSink) {
    const unsigned numStmts = static_cast<unsigned>(fNumStmts);
    std::optional<WholeDefSets> whole;
    whole.emplace(*this);
    auto emitSetsAt = [&](int aList, unsigned aPos) {
        for (unsigned num : list(aList, aPos)) {
            const Occurrence& d = fOcc[fSorted[num]];
            auto visit = [&](unsigned aNumber) { report(num, aNumber, aSink); };
            auto visitRange = [&](unsigned aFrom, unsigned aTo) {
                const IntervalSet& set = fSets[aPos];
                const Interval* it = std::lower_bound(set.begin(), set.end(), aFrom,
                                                      [](const Interval& aIv, unsigned aN) { return aIv.to <= aN; });
                for (; it != set.end() && it->from < aTo; ++it)
                    whole->reach(num, std::max(it->from, aFrom), std::min(it->to, aTo), visit);
            };
            visitRange(fRuns[d.run].from, fRuns[d.run].groupTo);
            for (int r = fRuns[d.run].parent; r >= 0; r = fRuns[r].parent)
                visitRange(fRuns[r].from, fRuns[r].to);
        }
    };
    for (unsigned i = 0; i < numStmts; ++i) {
        emitSetsAt(kKillList, i);
        emitSetsAt(kDefList, i);
        emitSetsAt(kDefAndUseList, i);
    }
    whole->handTo(*this, aSink);
    emitAfterEscapes(aSink);
}

void ReachingUses::emitAfterEscapes(DefChainsBase* aSink) {
    for (const auto& [use, escape] : fAfterEscape)
        if (!((fOcc[use].flags | fOcc[escape].flags) & kGone))
            aSink->addUseDefEdge(fOcc[use].node, fOcc[use].serial, fOcc[escape].node, fOcc[escape].serial,
                             fRuns[fOcc[use].run].var);
}

} // namespace CG::reachinguses
