// The program structure tree and its builder.
//
// The builder parses the graph as structured code: a chain of basic blocks and constructs, each
// construct parsing its branches or body as chains that stop at the construct's merge (or, for a loop
// body, at the back edge to the loop header). The parse visits every statement once; it keeps its
// nesting on an explicit stack, so constructs may nest to any depth.

#include "voxr/cfg/pst.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/base/poolallocator.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

// ---- regions

// The root a build makes: the one record that knows its tree.
class PstRootRegion : public ChainRegion {
  public:
    explicit PstRootRegion(Pst* aTree) : fTree(aTree) { fTreeRoot = true; }
    Pst* fTree;
};

Pst* Region::pst() const {
    const Region* r = this;
    while (r->fParent)
        r = r->fParent;
    return r->fTreeRoot ? static_cast<const PstRootRegion*>(r)->fTree : nullptr;
}

bool RegionChildIterator::hasCurrent() const {
    return fIndex < fRegion->numChildren();
}

Region* RegionChildIterator::current() const {
    return fRegion->child(fIndex);
}

// A tree holds a region or more per statement, most with one or two children and blocks of one or a few
// statements: the first child or statement sits in the record, more go to a buffer grown by doubling.
// With the pool's header, a region and a block fill whole grains of it.
static_assert(sizeof(Region) <= 64 && sizeof(BasicBlockRegion) <= 80);

Edge* Region::entryEdge() const {
    if (fEntryPort >= 0)
        return fEntry ? fEntry->inEdge(fEntryPort) : nullptr;
    if (fKind == RegionKind::Chain)
        return numChildren() && child(0) ? child(0)->entryEdge() : nullptr;
    return fEntry ? fEntry->inEdge(0) : nullptr;
}

Edge* Region::exitEdge() const {
    if (fExitPort >= 0)
        return fExit ? fExit->outEdge(fExitPort) : nullptr;
    return fExitEdge;
}

int Region::entryPort() const {
    if (fEntryPort >= 0)
        return fEntryPort;
    Edge* e = entryEdge();
    return e ? e->dstInIndex() : (fEntry && fEntry->numInEdges() ? 0 : -1);
}

int Region::exitPort() const {
    if (fExitPort >= 0)
        return fExitPort;
    Edge* e = exitEdge();
    return e ? e->srcOutIndex() : -1;
}

Stmt* Region::pred() const {
    Edge* e = entryEdge();
    return e ? e->src() : nullptr;
}

Stmt* Region::succ() const {
    Edge* e = exitEdge();
    return e ? e->dst() : nullptr;
}

int Region::succInPort() const {
    Edge* e = exitEdge();
    return e ? e->dstInIndex() : -1;
}

RegionChildIterator* Region::childIterator() const {
    return new (mempool_of(this)) RegionChildIterator(this);
}

void Region::replaceChild(int aIndex, Region* aRegion) {
    if (aIndex < 0)
        return;
    if (Region* old = child(aIndex); old && old->fParent == this)
        old->fParent = nullptr;
    fChildren.setAndGrow(mempool_of(this), aIndex, aRegion);
    if (aRegion)
        aRegion->fParent = this;
}

void Region::reserveChildren(int aCount) {
    fChildren.reserveExactly(mempool_of(this), fChildren.size() + aCount);
}

void Region::appendChild(Region* aRegion) {
    appendChild(mempool_of(this), aRegion);
}

void Region::appendChild(MemPool* aPool, Region* aRegion) {
    fChildren.append(aPool, aRegion);
    if (aRegion)
        aRegion->fParent = this;
}

void Pst::appendStmt(BasicBlockRegion* aBlock, Stmt* aStmt) {
    if (aBlock->fStmts.isEmpty())
        aBlock->fEntry = aStmt;
    aBlock->fStmts.append(fPool, aStmt);
    aBlock->fExit = aStmt;
    aBlock->fExitEdge = aStmt->numOutEdges() ? aStmt->outEdge(0) : nullptr;
    setEnclosing(aStmt, aBlock);
}

void Pst::insertStmtAfter(BasicBlockRegion* aBlock, Stmt* aAfter, Stmt* aStmt) {
    RegionSlots<Stmt*>& stmts = aBlock->fStmts;
    int at = 0;
    for (int i = 0; i < stmts.size(); ++i)
        if (stmts.get(i) == aAfter)
            at = i + 1;
    stmts.append(fPool, aStmt);
    for (int i = stmts.size() - 1; i > at; --i)
        stmts.get(i) = stmts.get(i - 1);
    stmts.get(at) = aStmt;
    resetBlock(aBlock);
    setEnclosing(aStmt, aBlock);
}

void Pst::destroyRegion(Region* aRegion) {
    aRegion->fChildren.release(fPool);
    switch (aRegion->kind()) {
    case RegionKind::BasicBlock:
        static_cast<BasicBlockRegion*>(aRegion)->fStmts.release(fPool);
        static_cast<BasicBlockRegion*>(aRegion)->~BasicBlockRegion();
        break;
    case RegionKind::Unstructured:
        static_cast<UnstructuredRegion*>(aRegion)->~UnstructuredRegion();
        break;
    default:
        aRegion->~Region();
        break;
    }
    mempool_recycle(aRegion);
}

// ---- the tables by statement

namespace {
// The set bits of a word (the compiler's count is a library call on the base instruction set).
inline unsigned bitsSet(std::uint32_t aWord) {
    aWord = aWord - ((aWord >> 1) & 0x55555555u);
    aWord = (aWord & 0x33333333u) + ((aWord >> 2) & 0x33333333u);
    aWord = (aWord + (aWord >> 4)) & 0x0f0f0f0fu;
    return (aWord * 0x01010101u) >> 24;
}
inline unsigned extraHash(std::uint32_t aKey) {
    const std::uint32_t h = aKey * 0x9e3779b1u;
    return h ^ (h >> 15);
}
} // namespace

int* Pst::findExtra(int aSlot) const {
    if (aSlot < 0 || fNumExtra == 0)
        return nullptr;
    const unsigned k = static_cast<unsigned>(aSlot);
    const unsigned mask = fExtraCapacity - 1;
    for (unsigned h = extraHash(k + 1) & mask;; h = (h + 1) & mask) {
        if (fExtra[h].fKey == k + 1)
            return &fExtra[h].fWord;
        if (fExtra[h].fKey == 0)
            return nullptr;
    }
}

int* Pst::makeExtra(int aSlot) {
    if (int* w = findExtra(aSlot))
        return w;
    if (aSlot < 0)
        return nullptr;
    if (2 * (fNumExtra + 1) > fExtraCapacity)
        growExtra();
    const std::uint32_t key = static_cast<std::uint32_t>(aSlot) + 1;
    const unsigned mask = fExtraCapacity - 1;
    unsigned h = extraHash(key) & mask;
    while (fExtra[h].fKey != 0)
        h = (h + 1) & mask;
    fExtra[h] = {key, 0};
    ++fNumExtra;
    return &fExtra[h].fWord;
}

void Pst::growExtra() {
    const unsigned capacity = fExtraCapacity ? 2 * fExtraCapacity : 16;
    ExtraPlace* table = static_cast<ExtraPlace*>(mempool_alloc_fast(fPool, sizeof(ExtraPlace) * capacity));
    std::memset(table, 0, sizeof(ExtraPlace) * capacity);
    for (unsigned i = 0; i < fExtraCapacity; ++i) {
        if (fExtra[i].fKey == 0)
            continue;
        unsigned h = extraHash(fExtra[i].fKey) & (capacity - 1);
        while (table[h].fKey != 0)
            h = (h + 1) & (capacity - 1);
        table[h] = fExtra[i];
    }
    mempool_recycle(fExtra);
    fExtra = table;
    fExtraCapacity = capacity;
}

// ---- builder

class PstBuilder {
  public:
    PstBuilder(Pst& aPst, Stmt* const* aTopological, int aNumStmts, unsigned aGapBegin, unsigned aGapEnd)
        : fPst(aPst), fTmp(aPst.fCfg->ctx()), fFrames(fTmp),
          fRegions(PoolAllocator<Region*>(fTmp)),
          fSingle(aPst.fFlavor == Pst::PST_SINGLE_STMT_BLOCKS), fGivenOrder(aTopological),
          fGivenSize(aNumStmts), fGapBegin(aGapBegin), fGapEnd(aGapEnd) {}

    void build() {
        Cfg* cfg = fPst.fCfg;
        {
            Array<Stmt*>* made =
                fGivenOrder ? nullptr : cfg->topological(fPst.fKeepOrder ? fPst.fPool : fTmp.fPool);
            Stmt* const* order = made ? made->begin() : fGivenOrder;
            const int size = made ? made->size() : fGivenSize;
            // The tables get their size at once (the statements met later are these and the end), so that
            // entering one is a store. The serials are read from the statements once.
            Stmt* end = cfg->end();
            unsigned top = end ? end->serial() : 0;
            bool gapHolds = fGapBegin < fGapEnd && (top < fGapBegin || top >= fGapEnd);
            for (int i = 0; i < size; ++i) {
                const unsigned s = order[i]->serial();
                top = s > top ? s : top;
                gapHolds = gapHolds && (s < fGapBegin || s >= fGapEnd);
            }
            fPst.fGapBegin = gapHolds ? fGapBegin : 0;
            fPst.fGapLen = gapHolds ? fGapEnd - fGapBegin : 0;
            const unsigned words = static_cast<unsigned>(fPst.slotOf(top)) / 32 + 1;
            Pst::RankWord* ranks =
                static_cast<Pst::RankWord*>(mempool_alloc_fast(fPst.fPool, sizeof(Pst::RankWord) * words));
            std::memset(ranks, 0, sizeof(Pst::RankWord) * words);
            for (int i = 0; i < size; ++i) {
                const unsigned k = static_cast<unsigned>(fPst.slotOf(order[i]->serial()));
                ranks[k >> 5].fBits |= 1u << (k & 31);
            }
            if (end) {
                const unsigned k = static_cast<unsigned>(fPst.slotOf(end->serial()));
                ranks[k >> 5].fBits |= 1u << (k & 31);
            }
            unsigned ranked = 0;
            for (unsigned w = 0; w < words; ++w) {
                ranks[w].fBelow = ranked;
                ranked += bitsSet(ranks[w].fBits);
            }
            fPst.fRanks = ranks;
            fPst.fNumRankWords = words;
            // The regions by rank, and while the tree is built, the words by rank.
            if (ranked > 0) {
                fPst.fEnclosing.reserveExactly(static_cast<int>(ranked));
                fPst.fEnclosing.setAndGrow(static_cast<int>(ranked) - 1, nullptr);
                fWords = static_cast<int*>(mempool_alloc_fast(fPst.fPool, sizeof(int) * ranked));
                std::memset(fWords, 0, sizeof(int) * ranked);
            }
            for (int i = 0; i < size; ++i)
                fWords[fPst.rankOf(fPst.slotOf(order[i]->serial()))] = (i + 1) << 1;
            if (made && fPst.fKeepOrder)
                fPst.fOrder = made;
            else if (made)
                poolDelete(made);
        }
        ChainRegion* root = new (fPst.fPool) PstRootRegion(&fPst);
        fPst.fRegions.append(root);
        Result r = parseChain(nullptr, cfg->start(), root);
        if (cfg->end() && !claimed(cfg->end())) {
            BasicBlockRegion* bb = fPst.make<BasicBlockRegion>();
            fPst.appendStmt(bb, cfg->end());
            claim(cfg->end());
            root->appendChild(fPst.fPool, bb);
        }
        (void)r;
        root->fEntry = cfg->start();
        root->fExit = cfg->end();
        root->fExitEdge = nullptr;
        fPst.fRoot = root;
        mempool_recycle(fWords);
        fWords = nullptr;
    }

  private:
    struct Result {
        Region* region = nullptr;
        Edge* next = nullptr; // where the code goes on after the region (construct) / where a chain stopped
        bool broken = false;  // an unstructured region took the rest
    };

    // A statement's place is its position in the order for the ordered ones; the others (placed when
    // a region took them) have none.
    int rpo(const Stmt* aStmt) const {
        const int r = fPst.rankOf(fPst.slotOf(aStmt->serial()));
        return r >= 0 ? fWords[r] >> 1 : 0;
    }
    // A statement's word while the tree is built: for one of the build, its position + 1 in the order
    // above the claim bit; for another, its word of the small table. Null when it has none; aMake makes
    // one (null only in the gap).
    int* wordOf(const Stmt* aStmt, bool aMake) const {
        const int i = fPst.slotOf(aStmt->serial());
        const int r = fPst.rankOf(i);
        if (r >= 0)
            return fWords + r;
        return aMake ? fPst.makeExtra(i) : fPst.findExtra(i);
    }
    bool isBackEdge(const Edge* aEdge) const { return aEdge && rpo(aEdge->src()) >= rpo(aEdge->dst()); }
    bool claimed(const Stmt* aStmt) const {
        const int* w = wordOf(aStmt, false);
        return w && (*w & 1);
    }
    void claim(Stmt* aStmt) {
        if (int* w = wordOf(aStmt, true))
            *w |= 1;
    }
    bool isLoopHeader(const Stmt* aStmt) const {
        const MergeStmt* m = MergeStmt::cast(aStmt);
        return m && !AbstractForEntryStmt::isa(m) && m->numInEdges() == 2 && m->inEdge(0) && m->inEdge(1) &&
               !isBackEdge(m->inEdge(0)) && isBackEdge(m->inEdge(1));
    }
    static bool isBlockStmt(const Stmt* aStmt) {
        return aStmt->numInEdges() <= 1 && aStmt->numOutEdges() <= 1 && !MergeStmt::isa(aStmt) &&
               !SplitStmt::isa(aStmt);
    }

    // The structure is parsed from an explicit stack of frames (nesting can be arbitrarily deep): a
    // chain in progress, or an if or switch, counted loop or while loop waiting for the chain of one
    // of its arms. The regions found so far lie on one stack too: a frame's from its mark up.
    enum class FrameKind : unsigned char { Chain, Split, For, While };
    // A nest of constructs keeps a frame or two per level on the stack at once: the flags share a word,
    // and what only one kind uses shares a word with what only the others use (a while nest 5*10^4 deep
    // held 10^5 frames at once).
    struct Frame {
        FrameKind fKind = FrameKind::Chain;
        bool fWaiting = false; // a child frame runs; its result is the walk's last result
        bool fOk = false;      // split: the arms met at one merge so far
        bool fBroken = false;  // chain: an unstructured region took the rest
        unsigned fMark = 0;    // start of the frame's regions on fRegions
        Stmt* fStmt = nullptr; // chain: the statement reached; other kinds: the head
        Edge* fEdge = nullptr; // chain: the edge into fStmt; other kinds: the edge into the head
        // By kind, each set as the frame is pushed and read only in frames of its kind.
        union {
            BasicBlockRegion* fBlock = nullptr; // chain: the block being filled; while: the test's block
            int fNext;                          // split: the arm being parsed
        };
        union {
            ChainRegion* fInto = nullptr; // chain: where its elements go (the root), or null
            MergeStmt* fMerge;            // split: the merge of the arms
            IfStmt* fTest;                // while: the test
        };
        union {
            Edge* fGoesOn = nullptr;       // chain: where the code goes on after it
            unsigned long long fPortsSeen; // split: the merge's in-ports the arms reached
        };
    };
    static_assert(sizeof(Frame) <= 6 * sizeof(void*));

    void pushChain(Edge* aEdge, Stmt* aFirst, ChainRegion* aInto) {
        Frame f;
        f.fEdge = aEdge;
        f.fStmt = aFirst ? aFirst : (aEdge ? aEdge->dst() : nullptr);
        f.fInto = aInto;
        f.fGoesOn = nullptr;
        f.fMark = static_cast<unsigned>(fRegions.size());
        fFrames.push_back(f);
    }
    void pushConstruct(FrameKind aKind, Stmt* aHead, Edge* aIn) {
        Frame f;
        f.fKind = aKind;
        f.fStmt = aHead;
        f.fEdge = aIn;
        f.fMark = static_cast<unsigned>(fRegions.size());
        if (aKind == FrameKind::Split) {
            f.fNext = 0;
            f.fMerge = nullptr;
            f.fPortsSeen = 0;
        } else if (aKind == FrameKind::While) {
            f.fTest = nullptr;
        }
        fFrames.push_back(f);
    }
    // Ends the top frame with aResult; its regions leave the stack.
    void finish(const Result& aResult, Result& aLast) {
        fRegions.resize(fFrames.back().fMark);
        fFrames.pop_back();
        aLast = aResult;
    }
    Result unstructuredResult(Stmt* aHead, Edge* aIn, std::size_t aMark) {
        return {unstructured(aHead, aIn, fRegions.data() + aMark, static_cast<int>(fRegions.size() - aMark)), nullptr,
                true};
    }

    // Parses a chain entered by aEdge (or starting at aFirst for the root). Elements go into aInto when
    // given (the root), else into a chain made when there is more than one.
    Result parseChain(Edge* aEdge, Stmt* aFirst = nullptr, ChainRegion* aInto = nullptr) {
        const std::size_t base = fFrames.size();
        pushChain(aEdge, aFirst, aInto);
        Result last;
        while (fFrames.size() > base) {
            switch (fFrames.back().fKind) {
            case FrameKind::Chain:
                stepChain(last);
                break;
            case FrameKind::Split:
                stepSplit(last);
                break;
            case FrameKind::For:
                stepFor(last);
                break;
            case FrameKind::While:
                stepWhile(last);
                break;
            }
        }
        return last;
    }

    void stepChain(Result& aLast) {
        Frame& f = fFrames.back();
        if (f.fWaiting) {
            f.fWaiting = false;
            fRegions.push_back(aLast.region);
            if (aLast.broken) {
                f.fBroken = true;
                f.fStmt = nullptr;
            } else {
                f.fEdge = aLast.next;
                f.fStmt = f.fEdge ? f.fEdge->dst() : nullptr;
            }
        }
        while (Stmt* s = f.fStmt) {
            Edge* e = f.fEdge;
            const int rank = fPst.rankOf(fPst.slotOf(s->serial()));
            if (rank >= 0 ? fWords[rank] & 1 : claimed(s)) {
                f.fGoesOn = e;
                break;
            }
            FrameKind child = FrameKind::Chain;
            if (AbstractForEntryStmt::isa(s)) {
                if (!e || e->dstInIndex() != 0) {
                    f.fGoesOn = e;
                    break;
                }
                child = FrameKind::For;
            } else if (MergeStmt::isa(s)) {
                if (!(isLoopHeader(s) && e == s->inEdge(0))) {
                    f.fGoesOn = e;
                    break;
                }
                child = FrameKind::While;
            } else if (IfStmt::isa(s) || SwitchStmt::isa(s)) {
                child = FrameKind::Split;
            } else if (isBlockStmt(s)) {
                if (!f.fBlock || fSingle) {
                    f.fBlock = fPst.make<BasicBlockRegion>();
                    fRegions.push_back(f.fBlock);
                }
                if (rank >= 0) {
                    // The statement's word and region at once.
                    BasicBlockRegion* b = f.fBlock;
                    if (b->fStmts.isEmpty())
                        b->fEntry = s;
                    b->fStmts.append(fPst.fPool, s);
                    b->fExit = s;
                    b->fExitEdge = s->numOutEdges() ? s->outEdge(0) : nullptr;
                    fWords[rank] |= 1;
                    fPst.fEnclosing.begin()[rank] = b;
                } else {
                    fPst.appendStmt(f.fBlock, s);
                    claim(s);
                }
                f.fEdge = s->numOutEdges() ? s->outEdge(0) : nullptr;
                f.fGoesOn = f.fEdge;
                f.fStmt = f.fEdge ? f.fEdge->dst() : nullptr;
                continue;
            } else {
                f.fBlock = nullptr;
                fRegions.push_back(unstructured(s, e, nullptr, 0));
                f.fBroken = true;
                break;
            }
            f.fBlock = nullptr;
            f.fWaiting = true;
            pushConstruct(child, s, e); // f is stale from here
            return;
        }
        Frame& g = fFrames.back();
        Result result{nullptr, g.fGoesOn, g.fBroken};
        const std::size_t mark = g.fMark;
        const std::size_t count = fRegions.size() - mark;
        Region* const* elements = fRegions.data() + mark;
        if (g.fInto) {
            g.fInto->fChildren.reserveExactly(fPst.fPool, g.fInto->fChildren.size() + static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i)
                g.fInto->appendChild(fPst.fPool, elements[i]);
            result.region = g.fInto;
        } else if (count == 1) {
            result.region = elements[0];
        } else if (count > 1) {
            ChainRegion* chain = fPst.make<ChainRegion>();
            chain->fChildren.reserveExactly(fPst.fPool, static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i)
                chain->appendChild(fPst.fPool, elements[i]);
            chain->fEntry = elements[0]->fEntry;
            chain->fExit = elements[count - 1]->fExit;
            chain->fExitEdge = elements[count - 1]->fExitEdge;
            result.region = chain;
        }
        finish(result, aLast);
    }

    void stepSplit(Result& aLast) {
        Frame& f = fFrames.back();
        SplitStmt* split = SplitStmt::cast(f.fStmt);
        const int n = split->numOutEdges();
        if (!f.fWaiting) {
            claim(split);
            f.fOk = n > 0;
        } else {
            f.fWaiting = false;
            const Result& b = aLast;
            fRegions.push_back(b.region);
            Edge* stop = b.next;
            MergeStmt* m = stop ? MergeStmt::cast(stop->dst()) : nullptr;
            if (f.fOk) {
                if (b.broken || !m || AbstractForEntryStmt::isa(m) || claimed(m) || (f.fMerge && m != f.fMerge) ||
                    m->numInEdges() != n || stop->dstInIndex() >= 64 || (f.fPortsSeen >> stop->dstInIndex()) & 1) {
                    f.fOk = false;
                } else {
                    f.fMerge = m;
                    f.fPortsSeen |= 1ull << stop->dstInIndex();
                }
            }
            ++f.fNext;
        }
        if (f.fNext < n) {
            f.fWaiting = true;
            pushChain(split->outEdge(f.fNext), nullptr, nullptr);
            return;
        }
        if (!f.fOk) {
            finish(unstructuredResult(split, f.fEdge, f.fMark), aLast);
            return;
        }
        MergeStmt* merge = f.fMerge;
        Region* r = IfStmt::isa(split) ? static_cast<Region*>(fPst.make<IfRegion>())
                                       : static_cast<Region*>(fPst.make<SwitchRegion>());
        r->fChildren.reserveExactly(fPst.fPool, static_cast<int>(fRegions.size() - f.fMark));
        for (std::size_t k = f.fMark; k < fRegions.size(); ++k)
            r->appendChild(fPst.fPool, fRegions[k]);
        r->fEntry = split;
        r->fExit = merge;
        r->fExitEdge = merge->outEdge(0);
        claim(merge);
        fPst.setEnclosing(split, r);
        fPst.setEnclosing(merge, r);
        finish({r, merge->outEdge(0), false}, aLast);
    }

    void stepFor(Result& aLast) {
        Frame& f = fFrames.back();
        AbstractForEntryStmt* entry = AbstractForEntryStmt::cast(f.fStmt);
        AbstractForExitStmt* exit = entry->abstractForExitStmt();
        if (!f.fWaiting) {
            if (!exit || claimed(exit)) {
                finish({unstructured(entry, f.fEdge, nullptr, 0), nullptr, true}, aLast);
                return;
            }
            claim(entry);
            claim(exit);
            f.fWaiting = true;
            pushChain(exit->bodyEntryEdge(), nullptr, nullptr);
            return;
        }
        const Result body = aLast;
        if (body.broken || !body.next || body.next->dst() != entry || body.next->dstInIndex() != 1) {
            fRegions.push_back(body.region);
            finish(unstructuredResult(entry, f.fEdge, f.fMark), aLast);
            return;
        }
        AbstractForLoopRegion* r =
            ParallelForEntryStmt::isa(entry)
                ? static_cast<AbstractForLoopRegion*>(fPst.make<ParallelForLoopRegion>())
                : static_cast<AbstractForLoopRegion*>(fPst.make<ForLoopRegion>());
        r->appendChild(fPst.fPool, body.region);
        r->fEntry = entry;
        r->fExit = exit;
        r->fExitEdge = exit->loopExitEdge();
        fPst.setEnclosing(entry, r);
        fPst.setEnclosing(exit, r);
        // The statements of the head between entry and exit (phis in SSA form) belong to the loop.
        for (Stmt* h = entry->succ(0); h && h != exit && h->numOutEdges() == 1; h = h->succ(0))
            fPst.setEnclosing(h, r);
        finish({r, exit->loopExitEdge(), false}, aLast);
    }

    void stepWhile(Result& aLast) {
        Frame& f = fFrames.back();
        MergeStmt* merge = MergeStmt::cast(f.fStmt);
        IfStmt* test = nullptr;
        if (!f.fWaiting) {
            claim(merge);
            // The statements before the test.
            BasicBlockRegion* cond = nullptr;
            Edge* e = merge->outEdge(0);
            while (e && isBlockStmt(e->dst()) && !claimed(e->dst()) && e->dst()->numOutEdges() == 1) {
                if (!cond)
                    cond = fPst.make<BasicBlockRegion>();
                fPst.appendStmt(cond, e->dst());
                claim(e->dst());
                e = e->dst()->outEdge(0);
            }
            f.fBlock = cond;
            test = e ? IfStmt::cast(e->dst()) : nullptr;
            if (!test || claimed(test)) {
                fRegions.push_back(cond);
                finish(unstructuredResult(merge, f.fEdge, f.fMark), aLast);
                return;
            }
            claim(test);
            f.fTest = test;
            Edge* back = test->trueEdge();
            if (!(back && back->dst() == merge && back->dstInIndex() == 1)) {
                f.fWaiting = true;
                pushChain(test->trueEdge(), nullptr, nullptr);
                return;
            }
            Region* r = fPst.make<DoWhileRegion>();
            r->appendChild(fPst.fPool, cond);
            finishWhile(r, merge, test, aLast);
            return;
        }
        test = f.fTest;
        BasicBlockRegion* cond = f.fBlock;
        const Result body = aLast;
        if (body.broken || !body.next || body.next->dst() != merge || body.next->dstInIndex() != 1) {
            fRegions.push_back(cond);
            fRegions.push_back(body.region);
            finish(unstructuredResult(merge, f.fEdge, f.fMark), aLast);
            return;
        }
        Region* r = fPst.make<WhileRegion>();
        r->appendChild(fPst.fPool, body.region);
        r->appendChild(fPst.fPool, cond);
        finishWhile(r, merge, test, aLast);
    }
    void finishWhile(Region* aRegion, MergeStmt* aMerge, IfStmt* aTest, Result& aLast) {
        aRegion->fEntry = aMerge;
        aRegion->fExit = aTest;
        aRegion->fExitEdge = aTest->falseEdge();
        fPst.setEnclosing(aMerge, aRegion);
        fPst.setEnclosing(aTest, aRegion);
        finish({aRegion, aTest->falseEdge(), false}, aLast);
    }

    // Everything not yet in a region that is reachable from aFirst (the end statement excepted).
    Region* unstructured(Stmt* aFirst, Edge* aIn, Region* const* aParts, int aNumParts) {
        (void)aIn;
        UnstructuredRegion* u = fPst.make<UnstructuredRegion>();
        fPst.fUnstructured = true;
        for (int i = 0; i < aNumParts; ++i)
            if (aParts[i])
                u->appendChild(fPst.fPool, aParts[i]);
        GrowableArray<Stmt*> stack(fTmp);
        GrowableArray<bool> seen(fTmp);
        auto visit = [&](Stmt* s) {
            const int i = fPst.slotOf(s->serial());
            if (i < 0 || (i < seen.size() && seen.get(i)))
                return;
            seen.setAndGrow(i, true);
            stack.append(s);
        };
        visit(aFirst);
        u->fEntry = aFirst;
        while (!stack.isEmpty()) {
            Stmt* s = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            if (s != aFirst && (claimed(s) && fPst.enclosingRegion(s)))
                continue;
            if (EndStmt::isa(s))
                continue;
            if (!claimed(s) || !fPst.enclosingRegion(s)) {
                claim(s);
                u->fStmts.append(s);
                fPst.setEnclosing(s, u);
            }
            u->fExit = s;
            for (int k = 0; k < s->numOutEdges(); ++k)
                if (Edge* out = s->outEdge(k)) {
                    if (isBackEdge(out))
                        u->fHasCycle = true;
                    visit(out->dst());
                }
        }
        return u;
    }

    // The context's, so that its memory comes from and goes back to the context's cache: the analyses
    // of the same pass gave back their memory there just before. Made first and gone last, around the
    // containers in it.
    struct ScratchPool {
        CG_Ctx* fCtx;
        MemPool* fPool;
        explicit ScratchPool(CG_Ctx* aCtx) : fCtx(aCtx), fPool(cg_pool_create_(aCtx, "pst", 0)) {}
        ~ScratchPool() { cg_pool_destroy(fCtx, fPool); }
        operator MemPool*() const { return fPool; }
    };

    Pst& fPst;
    ScratchPool fTmp;
    // The frames lie in blocks, not in one array: a deep nest holds many frames at once, and an array
    // doubling to reach them held the old copy and up to half of the new one unused. The blocks are
    // large ones of the scratch pool, each given back once the stack shrinks below it (one spare kept):
    // the regions are made as a deep nest's frames go, and small blocks would have stayed in the scratch
    // pool's chunks, idle beside the growing tree (a while nest of 1.9*10^5 statements: some 5 MB).
    class FrameStack {
      public:
        explicit FrameStack(MemPool* aPool) : fPool(aPool) {}
        ~FrameStack() {
            while (fTop)
                dropTop();
            mempool_recycle(fSpare);
        }
        FrameStack(const FrameStack&) = delete;
        FrameStack& operator=(const FrameStack&) = delete;
        std::size_t size() const { return fSize; }
        Frame& back() { return fTop->frames()[fInTop - 1]; }
        void push_back(const Frame& aFrame) {
            if (!fTop || fInTop == fTop->fCapacity) {
                Block* b = fSpare;
                fSpare = nullptr;
                if (!b) {
                    // A small function's tree needs a few frames: a small block first.
                    const int capacity = fTop ? kPerBlock : kFirstBlock;
                    b = static_cast<Block*>(mempool_alloc_fast(fPool, sizeof(Block) + capacity * sizeof(Frame)));
                    b->fCapacity = capacity;
                }
                b->fBelow = fTop;
                fTop = b;
                fInTop = 0;
            }
            ::new (static_cast<void*>(fTop->frames() + fInTop++)) Frame(aFrame);
            ++fSize;
        }
        void pop_back() {
            --fSize;
            if (--fInTop == 0 && fTop->fBelow) {
                dropTop();
                fInTop = fTop->fCapacity;
            }
        }

      private:
        // Past the first, blocks well above the pool's small sizes, so that each goes back to the
        // context's cache.
        static constexpr int kFirstBlock = 16;
        static constexpr int kPerBlock = 1024;
        struct Block {
            Block* fBelow;
            int fCapacity;
            Frame* frames() { return reinterpret_cast<Frame*>(this + 1); }
        };
        static_assert(sizeof(Block) % alignof(Frame) == 0);
        void dropTop() {
            Block* b = fTop;
            fTop = b->fBelow;
            mempool_recycle(fSpare);
            fSpare = b;
        }
        MemPool* fPool;
        Block* fTop = nullptr;
        Block* fSpare = nullptr; // the block last left, kept against a push right after
        int fInTop = 0;          // frames in the top block
        std::size_t fSize = 0;
    };
    FrameStack fFrames;
    PoolVector<Region*> fRegions;
    int* fWords = nullptr; // by rank, while the tree is built (wordOf)
    bool fSingle;
    Stmt* const* fGivenOrder; // the caller's topological order, or null to make one
    int fGivenSize;
    unsigned fGapBegin; // serials the caller says no statement has
    unsigned fGapEnd;
};

// ---- the tree

Pst::Pst(Cfg* aCfg, MemPool* aPool, PstFlavor aFlavor, bool aKeepOrder)
    : fCfg(aCfg), fPool(aPool), fFlavor(aFlavor), fKeepOrder(aKeepOrder), fRegions(aPool), fEnclosing(aPool) {
    recompute();
}

Pst::Pst(Fcn* aFcn, MemPool* aPool, PstFlavor aFlavor, bool aKeepOrder)
    : Pst(aFcn ? aFcn->cfg() : nullptr, aPool, aFlavor, aKeepOrder) {}

Pst::Pst(Cfg* aCfg, MemPool* aPool, PstFlavor aFlavor, Stmt* const* aTopological, int aNumStmts,
         unsigned aSerialGapBegin, unsigned aSerialGapEnd)
    : fCfg(aCfg), fPool(aPool), fFlavor(aFlavor), fRegions(aPool), fEnclosing(aPool) {
    build(aTopological, aNumStmts, aSerialGapBegin, aSerialGapEnd);
}

Pst::~Pst() {
    clear();
}

void Pst::clear() {
    for (int i = 0; i < fRegions.size(); ++i)
        destroyRegion(fRegions.get(i));
    fRegions.clear();
    mempool_recycle(fRanks);
    fRanks = nullptr;
    fNumRankWords = 0;
    mempool_recycle(fExtra);
    fExtra = nullptr;
    fExtraCapacity = fNumExtra = 0;
    fEnclosing.clear();
    fUnstructured = false;
    fRoot = nullptr;
    if (fOrder)
        poolDelete(fOrder);
    fOrder = nullptr;
}

Array<Stmt*>* Pst::takeTopologicalOrder() {
    Array<Stmt*>* order = fOrder;
    fOrder = nullptr;
    if (order && fCfg && fBuiltAt == fCfg->modCount())
        return order;
    if (order)
        poolDelete(order);
    return nullptr;
}

void Pst::recompute() {
    build(nullptr, 0, 0, 0);
}

void Pst::build(Stmt* const* aTopological, int aNumStmts, unsigned aGapBegin, unsigned aGapEnd) {
    clear();
    fGapBegin = fGapLen = 0;
    if (!fCfg)
        return;
    PstBuilder(*this, aTopological, aNumStmts, aGapBegin, aGapEnd).build();
    fBuiltAt = fCfg->modCount();
}

bool Pst::stmtsRemoved(SeseStmt* const* aStmts, std::size_t aCount) {
    if (fUnstructured)
        return false;
    // Each block once, in one pass over its statements: the removed are those marked.
    std::vector<BasicBlockRegion*> blocks;
    for (std::size_t k = 0; k < aCount; ++k) {
        BasicBlockRegion* block = BasicBlockRegion::cast(enclosingRegion(aStmts[k]));
        if (!block || !aStmts[k]->markedForDeletion())
            return false;
        if (!block->fEntry)
            continue; // met already
        blocks.push_back(block);
        block->fEntry = nullptr;
    }
    bool emptied = false;
    for (BasicBlockRegion* block : blocks) {
        RegionSlots<Stmt*>& stmts = block->fStmts;
        Stmt* oldEntry = stmts.get(0);
        Stmt* oldExit = stmts.get(stmts.size() - 1);
        int kept = 0;
        for (int i = 0; i < stmts.size(); ++i)
            if (!stmts.get(i)->markedForDeletion())
                stmts.get(kept++) = stmts.get(i);
        if (kept == 0) {
            // A block of the root's sequence between two constructs: the edge into it now leads from the
            // one before to the one after, as a build then has them (a build makes no empty block).
            Region* parent = block->parent();
            if (!parent || !parent->isPstRoot() || parent->numChildren() < 3 || parent->child(0) == block ||
                parent->child(parent->numChildren() - 1) == block)
                return false;
            while (stmts.size() > 0)
                stmts.removeAt(stmts.size() - 1);
            emptied = true;
            continue;
        }
        while (stmts.size() > kept)
            stmts.removeAt(stmts.size() - 1);
        // The edge that led into a removed statement now leads on from the one before it: the block's way
        // out when the statement was its last.
        block->fEntry = stmts.get(0);
        block->fExit = stmts.get(kept - 1);
        block->fExitEdge = block->fExit->numOutEdges() ? block->fExit->outEdge(0) : nullptr;
        for (Region* r = block->parent(); r && (r->fEntry == oldEntry || r->fExit == oldExit); r = r->parent()) {
            if (r->fEntry == oldEntry)
                r->fEntry = block->fEntry;
            if (r->fExit == oldExit) {
                r->fExit = block->fExit;
                r->fExitEdge = block->fExitEdge;
            }
        }
    }
    if (emptied) {
        // One pass over the root's children takes the emptied blocks out.
        RegionSlots<Region*>& children = fRoot->fChildren;
        int kept = 0;
        for (int i = 0; i < children.size(); ++i) {
            BasicBlockRegion* b = BasicBlockRegion::cast(children.get(i));
            if (b && b->numStmts() == 0)
                b->fParent = nullptr;
            else
                children.get(kept++) = children.get(i);
        }
        while (children.size() > kept)
            children.removeAt(children.size() - 1);
    }
    return true;
}

void Pst::setEnclosing(Stmt* aStmt, Region* aRegion) {
    const int i = slotOf(aStmt->serial());
    if (i < 0)
        return;
    if (const int r = rankOf(i); r >= 0) {
        fEnclosing.begin()[r] = aRegion;
        return;
    }
    const int* w = findExtra(i);
    const int v = w ? *w : 0;
    if (v >> 1) {
        fEnclosing.begin()[(v >> 1) - 1] = aRegion;
        return;
    }
    // A statement outside the order (or made since) gets its place when a region first takes it.
    if (!aRegion)
        return;
    const int k = fEnclosing.append(aRegion);
    *makeExtra(i) = ((k + 1) << 1) | (v & 1);
}

Region* Pst::enclosingRegion(const Node* aNode) const {
    const Stmt* s = aNode ? aNode->rootStmt() : nullptr;
    if (!s)
        return nullptr;
    const int i = slotOf(s->serial());
    if (const int r = rankOf(i); r >= 0)
        return fEnclosing.begin()[r];
    const int* w = findExtra(i);
    const int k = w ? (*w >> 1) - 1 : -1;
    return k >= 0 ? fEnclosing.begin()[k] : nullptr;
}

int Pst::getTreeDepth(const Region* aRegion) {
    if (!aRegion)
        return -1;
    int depth = 0;
    for (const Region* r = aRegion->parent(); r; r = r->parent())
        ++depth;
    return depth;
}

Region* Pst::nearestCommonAncestor(Region* aA, Region* aB) const {
    if (!aA || !aB)
        return nullptr;
    int da = getTreeDepth(aA), db = getTreeDepth(aB);
    while (da > db)
        aA = aA->parent(), --da;
    while (db > da)
        aB = aB->parent(), --db;
    while (aA != aB)
        aA = aA->parent(), aB = aB->parent();
    return aA;
}

void Pst::seseStmtInserted(SeseStmt* aStmt, Region* aRegion) {
    BasicBlockRegion* bb = BasicBlockRegion::cast(aRegion);
    if (!bb)
        return;
    insertStmtAfter(bb, aStmt->pred(), aStmt);
}

// The slot that holds aElement (the construct and its child index, -1 for the root), and the
// element's place among the slot's elements.
bool Pst::elementSlot(Region* aElement, Region*& aOwner, int& aIndex, int& aPos) const {
    const bool chained = aElement->parent() && ChainRegion::isa(aElement->parent());
    Region* holder = chained ? aElement->parent() : aElement;
    aIndex = -1;
    if (holder == fRoot) {
        aOwner = fRoot;
    } else {
        aOwner = holder->parent();
        if (!aOwner || ChainRegion::isa(aOwner))
            return false;
        for (int i = 0; i < aOwner->numChildren(); ++i)
            if (aOwner->child(i) == holder)
                aIndex = i;
        if (aIndex < 0)
            return false;
    }
    aPos = -1;
    if (holder == aElement) {
        aPos = 0;
    } else {
        for (int i = 0; i < holder->numChildren(); ++i)
            if (holder->child(i) == aElement)
                aPos = i;
    }
    return aPos >= 0;
}

// The elements of a slot (a construct's child aIndex, or the root's children for -1).
void Pst::slotElements(Region* aOwner, int aIndex, std::vector<Region*>& aOut) const {
    aOut.clear();
    Region* r = aIndex < 0 ? aOwner : aOwner->child(aIndex);
    if (r && (ChainRegion::isa(r) || aIndex < 0)) {
        for (int i = 0; i < r->numChildren(); ++i)
            aOut.push_back(r->child(i));
    } else if (r) {
        aOut.push_back(r);
    }
}

void Pst::resetBlock(BasicBlockRegion* aBlock) {
    aBlock->fEntry = aBlock->fStmts.get(0);
    aBlock->fExit = aBlock->fStmts.get(aBlock->fStmts.size() - 1);
    aBlock->fExitEdge = aBlock->fExit->numOutEdges() ? aBlock->fExit->outEdge(0) : nullptr;
}

// Puts the elements into the slot as a build would: blocks next to each other joined, a chain only
// for more than one (the root is a chain in any case).
void Pst::setSlotElements(Region* aOwner, int aIndex, const std::vector<Region*>& aElements) {
    std::vector<Region*> joined;
    for (Region* e : aElements) {
        BasicBlockRegion* b = BasicBlockRegion::cast(e);
        if (b && b->numStmts() == 0)
            continue;
        BasicBlockRegion* last = joined.empty() ? nullptr : BasicBlockRegion::cast(joined.back());
        if (b && last) {
            for (int i = 0; i < b->numStmts(); ++i) {
                last->fStmts.append(fPool, b->stmt(i));
                setEnclosing(b->stmt(i), last);
            }
            b->fStmts.clear();
            resetBlock(last);
            continue;
        }
        joined.push_back(e);
    }
    Region* old = aIndex < 0 ? aOwner : aOwner->child(aIndex);
    Region* holder = nullptr;
    if (aIndex < 0 || joined.size() > 1) {
        holder = old && ChainRegion::isa(old) ? old : make<ChainRegion>();
        holder->fChildren.clear();
        for (Region* e : joined)
            holder->appendChild(fPool, e);
        if (holder != fRoot) {
            holder->fEntry = joined.front()->fEntry;
            holder->fExit = joined.back()->fExit;
            holder->fExitEdge = joined.back()->fExitEdge;
        }
    } else if (joined.size() == 1) {
        holder = joined.front();
    }
    if (aIndex >= 0) {
        aOwner->fChildren.setAndGrow(fPool, aIndex, holder);
        if (holder)
            holder->fParent = aOwner;
    }
}

// The places a region can stand in: the children of the root, or a child slot of a construct, which
// holds nothing, one element, or a chain of them. Blocks and constructs are the elements.
bool Pst::regionMoved(Region* aRegion, Stmt* aLast, OutPort aAt) {
    struct Slot {
        Region* owner = nullptr; // the construct, or the root (whose children are the elements)
        int index = -1;          // the child slot of a construct; -1 for the root
    };

    // What can be followed: no unstructured part, a structured region, the phis at the front of the
    // block after it.
    if (fUnstructured || fFlavor != PST_MAXIMAL_BLOCKS || !aRegion || !aLast || !aAt.stmt() || !fRoot || !fCfg)
        return false;
    if (!IfRegion::isa(aRegion) && !SwitchRegion::isa(aRegion) && !ForLoopRegion::isa(aRegion))
        return false;
    std::vector<Stmt*> phis;
    for (Stmt* s = aLast; s != aRegion->exitStmt(); s = s->pred(0)) {
        if (!s || s->numInEdges() != 1 || phis.size() > 1000000)
            return false;
        phis.push_back(s);
    }
    std::reverse(phis.begin(), phis.end());
    Slot from;
    int fromAt = -1;
    if (!elementSlot(aRegion, from.owner, from.index, fromAt))
        return false;
    std::vector<Region*> elements;
    slotElements(from.owner, from.index, elements);
    BasicBlockRegion* after = nullptr;
    if (!phis.empty()) {
        after = fromAt + 1 < static_cast<int>(elements.size()) ? BasicBlockRegion::cast(elements[fromAt + 1]) : nullptr;
        if (!after || after->numStmts() < static_cast<int>(phis.size()))
            return false;
        for (std::size_t i = 0; i < phis.size(); ++i)
            if (after->stmt(static_cast<int>(i)) != phis[i])
                return false;
    }
    Stmt* h = aAt.stmt();
    Region* at = enclosingRegion(h);
    enum { kAfterStmt, kBodyStart, kAfterLoop } where;
    if (h->numOutEdges() == 1 && BasicBlockRegion::isa(at))
        where = kAfterStmt;
    else if (AbstractForLoopRegion::isa(at) && at->exitStmt() == h)
        where = aAt.index() == AbstractForExitStmt::kBodyPort ? kBodyStart : kAfterLoop;
    else if (WhileRegion::isa(at) && at->exitStmt() == h)
        where = aAt.index() == IfStmt::kTruePort ? kBodyStart : kAfterLoop;
    else
        return false;
    for (Region* r = at; r; r = r->parent())
        if (r == aRegion)
            return false;

    // The edge out of the region (without phis) is a new one.
    aRegion->fExitEdge = ForLoopRegion::isa(aRegion)
                             ? aRegion->exitStmt()->outEdge(AbstractForExitStmt::kExitPort)
                             : aRegion->exitStmt()->outEdge(0);
    // Out of its place: the phis leave the block after it, which the block before it may join.
    BasicBlockRegion* moved = nullptr;
    if (!phis.empty()) {
        moved = make<BasicBlockRegion>();
        for (Stmt* p : phis)
            appendStmt(moved, p);
        RegionSlots<Stmt*>& rest = after->fStmts;
        const int k = static_cast<int>(phis.size());
        for (int i = k; i < rest.size(); ++i)
            rest.get(i - k) = rest.get(i);
        for (int i = 0; i < k; ++i)
            rest.removeAt(rest.size() - 1);
        if (rest.size())
            resetBlock(after);
    }
    elements.erase(elements.begin() + fromAt);
    setSlotElements(from.owner, from.index, elements);
    aRegion->fParent = nullptr;

    // Into its new place.
    Slot to;
    int toAt = -1;
    std::vector<Region*> placed;
    if (where == kAfterStmt) {
        BasicBlockRegion* b = BasicBlockRegion::cast(enclosingRegion(h));
        if (!b || !elementSlot(b, to.owner, to.index, toAt))
            return false;
        int q = -1;
        for (int i = 0; i < b->numStmts(); ++i)
            if (b->stmt(i) == h)
                q = i;
        if (q < 0)
            return false;
        BasicBlockRegion* tail = make<BasicBlockRegion>();
        for (int i = q + 1; i < b->numStmts(); ++i)
            appendStmt(tail, b->stmt(i));
        while (b->numStmts() > q + 1)
            b->fStmts.removeAt(b->numStmts() - 1);
        resetBlock(b);
        slotElements(to.owner, to.index, elements);
        placed = {b, aRegion};
        if (moved)
            placed.push_back(moved);
        placed.push_back(tail);
        elements.erase(elements.begin() + toAt);
        elements.insert(elements.begin() + toAt, placed.begin(), placed.end());
    } else if (where == kBodyStart) {
        to = {at, 0};
        slotElements(to.owner, to.index, elements);
        placed = {aRegion};
        if (moved)
            placed.push_back(moved);
        elements.insert(elements.begin(), placed.begin(), placed.end());
    } else {
        if (!elementSlot(at, to.owner, to.index, toAt))
            return false;
        slotElements(to.owner, to.index, elements);
        placed = {aRegion};
        if (moved)
            placed.push_back(moved);
        elements.insert(elements.begin() + toAt + 1, placed.begin(), placed.end());
    }
    setSlotElements(to.owner, to.index, elements);
    fBuiltAt = fCfg->modCount();
    return true;
}

// A statement moves between blocks: the blocks take it out and in where they can, and a block that
// empties or one that is new goes through its slot as in a region move.
bool Pst::stmtMoved(SeseStmt* aStmt, OutPort aAt, Stmt* aAtNext, Stmt* aFrom) {
    if (fUnstructured || fFlavor != PST_MAXIMAL_BLOCKS || !aStmt || !aAt.stmt() || !fRoot || !fCfg)
        return false;
    Pst& pst = *this;
    // A chain's ends are its first and last elements' (the root keeps its own).
    auto resetHolder = [&](Region* aElement) {
        Region* c = aElement->parent();
        if (!c || c == pst.fRoot || !ChainRegion::isa(c) || c->numChildren() == 0)
            return;
        c->fEntry = c->child(0)->fEntry;
        c->fExit = c->child(c->numChildren() - 1)->fExit;
        c->fExitEdge = c->child(c->numChildren() - 1)->fExitEdge;
    };
    auto indexIn = [](BasicBlockRegion* aBlock, Stmt* aStmt) {
        for (int i = 0; i < aBlock->numStmts(); ++i)
            if (aBlock->stmt(i) == aStmt)
                return i;
        return -1;
    };
    auto putAt = [&](BasicBlockRegion* aBlock, int aAt) {
        RegionSlots<Stmt*>& v = aBlock->fStmts;
        v.append(pst.fPool, aStmt);
        for (int i = v.size() - 1; i > aAt; --i)
            v.get(i) = v.get(i - 1);
        v.get(aAt) = aStmt;
        pst.setEnclosing(aStmt, aBlock);
        resetBlock(aBlock);
        resetHolder(aBlock);
    };

    Stmt* h = aAt.stmt();
    if (h == aStmt)
        return false;
    std::vector<Region*> elements;
    // Out of its block.
    if (Region* r = enclosingRegion(aStmt)) {
        BasicBlockRegion* b = BasicBlockRegion::cast(r);
        const int q = b ? indexIn(b, aStmt) : -1;
        if (q < 0)
            return false;
        if (b->numStmts() > 1) {
            b->fStmts.removeAt(q);
            resetBlock(b);
            resetHolder(b);
        } else {
            Region* owner;
            int index, pos;
            if (!elementSlot(b, owner, index, pos))
                return false;
            b->fStmts.clear();
            slotElements(owner, index, elements);
            elements.erase(elements.begin() + pos);
            setSlotElements(owner, index, elements);
        }
        setEnclosing(aStmt, nullptr);
    }
    // Into its new place: after a statement in its block, at the start of a loop body, or after a loop.
    Region* at = enclosingRegion(h);
    if (h->numOutEdges() == 1 && BasicBlockRegion::isa(at)) {
        BasicBlockRegion* b = BasicBlockRegion::cast(at);
        const int q = indexIn(b, h);
        if (q < 0)
            return false;
        putAt(b, q + 1);
    } else if ((AbstractForLoopRegion::isa(at) || WhileRegion::isa(at)) && at->exitStmt() == h) {
        const bool bodyStart = AbstractForLoopRegion::isa(at) ? aAt.index() == AbstractForExitStmt::kBodyPort
                                                               : aAt.index() == IfStmt::kTruePort;
        // The block that starts there, when it lies in the same slot.
        BasicBlockRegion* next = BasicBlockRegion::cast(enclosingRegion(aAtNext));
        Region* nextSlot = next ? next->parent() : nullptr;
        if (nextSlot && ChainRegion::isa(nextSlot) && nextSlot != fRoot)
            nextSlot = nextSlot->parent();
        const bool sameSlot = bodyStart ? nextSlot == at : next && next->parent() == at->parent();
        if (next && next->numStmts() && next->stmt(0) == aAtNext && sameSlot) {
            putAt(next, 0);
        } else {
            Region* owner = at;
            int index = 0, pos = -1;
            if (!bodyStart && !elementSlot(at, owner, index, pos))
                return false;
            slotElements(owner, index, elements);
            BasicBlockRegion* b = make<BasicBlockRegion>();
            appendStmt(b, aStmt);
            elements.insert(elements.begin() + (bodyStart ? 0 : pos + 1), b);
            setSlotElements(owner, index, elements);
        }
    } else {
        return false;
    }
    // The regions that end at the statement a new one was inserted after hold the edge that the
    // insertion gave to the new statement.
    if (aFrom)
        for (Region* r = enclosingRegion(aFrom); r; r = r->parent()) {
            if (r->fExit != aFrom)
                continue;
            bool held = false;
            for (int k = 0; k < aFrom->numOutEdges(); ++k)
                held = held || aFrom->outEdge(k) == r->fExitEdge;
            if (held)
                continue;
            if (aFrom->numOutEdges() != 1)
                return false;
            r->fExitEdge = aFrom->outEdge(0);
        }
    fBuiltAt = fCfg->modCount();
    return true;
}

} // namespace CG
