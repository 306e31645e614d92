// Loop analyzer: finds the loops of a function on its control-flow graph with a depth-first walk,
// builds the loop tree and answers questions about loop edges and bodies.
//
// Loops are found from back edges (edges to a statement that the walk discovered but has not finished),
// so a loop of gotos is found like a structured one. The walk keeps its own stack, sized to the number
// of statements, so deep graphs do not exhaust the call stack.
#include "krav_xform/dom_core/analysis/loopanalysis/loopanalyzerimpl.hpp"

#include <algorithm>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/loopanalyzer";
constexpr int kOpEnd = 1002;

} // namespace

// ---------------------------------------------------------------- loop finding

template <class T> T* poolArray(MemPool* aPool, int aCount) {
    return static_cast<T*>(mempool_alloc_fast(aPool, sizeof(T) * (aCount > 0 ? aCount : 1)));
}

TopIndex::TopIndex(OrderedFlow& aFlow, MemPool* aPool, Stmt* aEnd)
    : fSerialIndex(nullptr), fNumSerials(0), fPreOrder(nullptr), fPostOrder(nullptr), fTop(aFlow.fOrder),
      fPool(aPool), fSize(aFlow.fSize) {
    // The flow as the graph gave it, by statement index: its arrays are taken over, the in-edge counts
    // turned into their starts in place.
    const int n = fSize;
    fSerialIndex = aFlow.fPosBySerial;
    fNumSerials = aFlow.fNumSerials;
    fSuccStart = aFlow.fSuccStart;
    fSucc = aFlow.fSucc;
    fSuccEdge = aFlow.fSuccEdge;
    fPredStart = aFlow.fNumIn;
    aFlow.fPosBySerial = nullptr;
    aFlow.fSuccStart = nullptr;
    aFlow.fSucc = nullptr;
    aFlow.fSuccEdge = nullptr;
    aFlow.fNumIn = nullptr;
    Stmt* const* top = n ? fTop->begin() : nullptr;
    fFlags = poolArray<unsigned char>(aPool, n);
    int inSlots = 0;
    for (int i = 0; i < n; ++i) {
        const CG_NodeDef* def = aFlow.fDef[i];
        fFlags[i] = (nodeClassDerivesFrom(def->nodeClass(), AbstractForEntryStmt::kClassId) ? kForEntry : 0) |
                    (top[i] == aEnd ? kEnd : 0) | (def->op() == kOpEnd ? kEndOp : 0);
        const int in = fPredStart[i];
        fPredStart[i] = inSlots;
        inSlots += in;
    }
    fPredStart[n] = inSlots;
    const int numSlots = n ? fSuccStart[n] : 0;
    fBackSlot = poolArray<unsigned char>(aPool, numSlots); // written by the depth-first walk
    fPred = poolArray<int>(aPool, inSlots);
    fPredSlot = poolArray<int>(aPool, inSlots);
    // Each port is fed by one edge at most: when as many were written as there are ports, every entry
    // was, and the tables need no clearing. Else (an open port, or a feeder outside the order) they are
    // cleared and written again.
    auto scatter = [&]() {
        int written = 0;
        for (int i = 0; i < n; ++i)
            for (int j = fSuccStart[i]; j < fSuccStart[i + 1]; ++j) {
                const int t = fSucc[j];
                const int port = aFlow.fSuccPort[j];
                if (t >= 0 && port >= 0 && port < numIn(t)) {
                    fPred[fPredStart[t] + port] = i;
                    fPredSlot[fPredStart[t] + port] = j;
                    ++written;
                }
            }
        return written;
    };
    if (scatter() != inSlots) {
        std::fill(fPred, fPred + inSlots, -1);
        std::fill(fPredSlot, fPredSlot + inSlots, -1);
        scatter();
    }
    aFlow.release();
    // Written by the depth-first walk.
    fPreOrder = poolArray<int>(aPool, fSize);
    fPostOrder = poolArray<int>(aPool, fSize);
}

TopIndex::~TopIndex() {
    mempool_recycle(fSerialIndex);
    mempool_recycle(fPostOrder);
    mempool_recycle(fPreOrder);
    mempool_recycle(fFlags);
    mempool_recycle(fSuccStart);
    mempool_recycle(fSucc);
    mempool_recycle(fSuccEdge);
    mempool_recycle(fBackSlot);
    mempool_recycle(fPredStart);
    mempool_recycle(fPred);
    mempool_recycle(fPredSlot);
}

// The graph's order and flow, read from the node list where the graph is large enough for that to pay
// (as topologicalFlow decides), with the for-loop headers' index variables noted on the way.
static OrderedFlow flowNoting(Cfg* aCfg, MemPool* aPool, IndexVarNotes& aNotes) {
    OrderedFlow f;
    if (aCfg->numNodes() >= Cfg::kNodeListOrderMin && aCfg->canOrderFromList() &&
        aCfg->topologicalFromList(aPool, aNotes, nullptr, nullptr, &f)) {
        aNotes.fMade = true;
        return f;
    }
    aNotes.fNotes.clear();
    return aCfg->topologicalFlow(aPool);
}

LoopCandFinder::LoopCandFinder(Fcn* aFcn, MemPool* aPool)
    : fFcn(aFcn), fCfg(aFcn->cfg()), fPool(aPool),
      fIndexVarNotes(aPool), fFlow(flowNoting(fCfg, aPool, fIndexVarNotes)), fTopological(fFlow.fOrder),
      fTopIndex(fFlow, aPool, fCfg->end()), fLoops(PoolAllocator<LoopCand>(aPool)),
      fLoopOrder(PoolAllocator<int>(aPool)), fBodies(PoolAllocator<int>(aPool)), fSortedBodies(PoolAllocator<int>(aPool)),
      fListPrev(PoolAllocator<int>(aPool)), fListNext(PoolAllocator<int>(aPool)),
      fListed(PoolAllocator<unsigned char>(aPool)),
      fContNext(PoolAllocator<int>(aPool)), fContHdr(PoolAllocator<int>(aPool)),
      fLabel(PoolAllocator<std::uint64_t>(aPool)),
      fAround(PoolAllocator<int>(aPool)) {
    // Only the for-loop headers' entries are written, and only theirs are read.
    const int n = size();
    fIndexVarAt = poolArray<Var*>(aPool, n);
    if (fIndexVarNotes.fMade) {
        // The notes come in serial order, but sparse in a table by serial of every node: each entry
        // read is a line of its own, asked for ahead.
        const IndexVarNotes::Note* notes = fIndexVarNotes.fNotes.data();
        const std::size_t numNotes = fIndexVarNotes.fNotes.size();
        constexpr std::size_t kNoteAhead = 16;
        for (std::size_t k = 0; k < numNotes; ++k) {
            if (k + kNoteAhead < numNotes && notes[k + kNoteAhead].fSerial < fTopIndex.fNumSerials)
                __builtin_prefetch(fTopIndex.fSerialIndex + notes[k + kNoteAhead].fSerial);
            const int i = fTopIndex.index(notes[k].fStmt, notes[k].fSerial);
            if (i >= 0)
                fIndexVarAt[i] = notes[k].fVar;
        }
        return;
    }
    // The order walked the edges: the headers are read once more, in order, those ahead asked for early
    // and, once a header has come in, its index expression, which may straddle two lines.
    const unsigned char* flags = fTopIndex.fFlags;
    constexpr int kAhead = 8, kIndexAhead = 4;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n && (flags[i + kAhead] & TopIndex::kForEntry)) {
            const char* stmt = reinterpret_cast<const char*>(getStmt(i + kAhead));
            __builtin_prefetch(stmt);
            __builtin_prefetch(stmt + 64);
            __builtin_prefetch(stmt + 128);
        }
        if (i + kIndexAhead < n && (flags[i + kIndexAhead] & TopIndex::kForEntry)) {
            const char* index = reinterpret_cast<const char*>(getStmt(i + kIndexAhead)->inData(0));
            __builtin_prefetch(index);
            __builtin_prefetch(index + 63);
        }
        if (flags[i] & TopIndex::kForEntry)
            fIndexVarAt[i] = static_cast<AbstractForEntryStmt*>(getStmt(i))->indexVar();
    }
}

void IndexVarNotes::visitListed(Stmt* aStmt, int) {
    if (nodeClassDerivesFrom(aStmt->nodeClass(), AbstractForEntryStmt::kClassId))
        fNotes.push_back({aStmt, static_cast<AbstractForEntryStmt*>(aStmt)->indexVar(), aStmt->serial()});
}

LoopCandFinder::~LoopCandFinder() {
    mempool_recycle(fSearch);
    mempool_recycle(fCells);
    mempool_recycle(fIndexVarAt);
    poolDelete(fTopological);
}

Stmt* LoopCandFinder::getStmt(int aSidx) const {
    if (aSidx < 0 || aSidx >= size()) {
        client_assertion_failed(kFile, 80, "aIndex>=0 && aIndex<fSize");
        return nullptr;
    }
    return fTopological->get(aSidx);
}

LoopCand* LoopCandFinder::loopAt(int aIndx) const {
    LoopCand* ret = candidateAt(aIndx);
    if (!ret)
        client_assertion_failed(kFile, 240, "fLoops.containsKey(aIndx)");
    if (!ret)
        client_assertion_failed(kFile, 242, "ret");
    return ret;
}

void LoopCandFinder::run() {
    if (size() == 0)
        return;
    depthFirst();
    findCandidates();
}

int LoopCandFinder::numInLoops() const {
    // Every body index of every candidate has an entry.
    return fCells ? static_cast<int>(std::count_if(fCells, fCells + size(),
                                                   [](const StmtCell& aCell) { return aCell.fContHead >= 0; }))
                  : 0;
}

void LoopCandFinder::depthFirst() {
    const TopIndex& g = fTopIndex;
    const int n = size();
    int* pre = g.fPreOrder;
    int* post = g.fPostOrder;
    unsigned char* flags = g.fFlags;
    unsigned char* back = g.fBackSlot;
    // Written before they are read: no clearing. The tables by statement index get their entries when
    // the walk discovers the statement, and the ones it never reaches after the walk.
    int* stack = poolArray<int>(fPool, n);
    int* nextSucc = poolArray<int>(fPool, n);
    unsigned char* search = poolArray<unsigned char>(fPool, n);
    fSearch = search;
    fCells = poolArray<StmtCell>(fPool, n);
    int numSeen = 0;
    auto discover = [&](int aIdx, int aPre) {
        flags[aIdx] |= TopIndex::kSeen;
        pre[aIdx] = aPre;
        search[aIdx] = flags[aIdx] & TopIndex::kForEntry ? 1 : 0;
        fCells[aIdx] = {-1, -1, -1};
        ++numSeen;
    };
    auto clearSlots = [&](int aIdx) {
        for (int j = g.fSuccStart[aIdx]; j < g.fSuccStart[aIdx + 1]; ++j)
            back[j] = 0;
    };
    int top = 0;
    discover(0, 0);
    stack[0] = 0;
    nextSucc[0] = g.numOut(0) > 0 ? g.numOut(0) - 1 : 0;
    clearSlots(0); // the ports before nextSucc[0] are not looked at
    int c = 1;
    while (top >= 0) {
        const int si = stack[top];
        const int base = g.fSuccStart[si];
        const int* succ = g.fSucc + base;
        const int numOut = g.numOut(si);
        int k = nextSucc[top];
        bool pushed = false;
        for (; k < numOut; ++k) {
            const int ti = succ[k];
            back[base + k] = 0;
            if (ti < 0)
                continue;
            if (flags[ti] & TopIndex::kSeen) {
                if (!(flags[ti] & TopIndex::kDone)) {
                    back[base + k] = 1;
                    ++fNumBackEdges;
                    search[si] = 1;
                    search[ti] = 1;
                }
                continue;
            }
            if (flags[ti] & TopIndex::kEnd) {
                discover(ti, c);
                post[ti] = c + 1;
                flags[ti] |= TopIndex::kDone;
                clearSlots(ti);
                c += 2;
                continue;
            }
            nextSucc[top] = k + 1;
            ++top; // at most one entry per statement: a statement is pushed when first discovered
            stack[top] = ti;
            nextSucc[top] = 0;
            discover(ti, c++);
            pushed = true;
            break;
        }
        if (pushed)
            continue;
        if (!(flags[si] & TopIndex::kDone)) {
            post[si] = c++;
            flags[si] |= TopIndex::kDone;
        }
        --top;
    }
    if (numSeen < n)
        for (int i = 0; i < n; ++i)
            if (!(flags[i] & TopIndex::kSeen)) {
                pre[i] = -1;
                post[i] = -1;
                search[i] = 0;
                fCells[i] = {-1, -1, -1};
                clearSlots(i);
            }
    mempool_recycle(nextSucc);
    mempool_recycle(stack);
}

bool LoopCandFinder::isAncestor(int aStmtIdx1, int aStmtIdx2) const {
    if (aStmtIdx1 == aStmtIdx2)
        client_assertion_failed(kFile, 300, "aStmtIdx1 != aStmtIdx2");
    auto num = [](int v) { return v < 0 ? 0 : v; };
    const int* pre = fTopIndex.fPreOrder;
    const int* post = fTopIndex.fPostOrder;
    return num(pre[aStmtIdx1]) < num(pre[aStmtIdx2]) && num(post[aStmtIdx2]) < num(post[aStmtIdx1]);
}

void LoopCandFinder::collectBody(LoopCand& aCand, int aHdrIndex) {
    const TopIndex& g = fTopIndex;
    const int srcIndex = aCand.fSrcIndex;
    const int mark = ++fLastMark;
    PoolVector<int>& body = fBodies;
    const int start = static_cast<int>(body.size());
    body.push_back(aHdrIndex);
    fCells[aHdrIndex].fMark = mark;
    if (srcIndex >= 0 && fCells[srcIndex].fMark != mark) {
        body.push_back(srcIndex);
        fCells[srcIndex].fMark = mark;
    }
    // The body doubles as the work list (first in, first out): the statements in the order they joined,
    // starting with the edge's source, which is the header itself for a statement that jumps to itself.
    for (int next = start + (srcIndex == aHdrIndex ? 0 : 1); next < static_cast<int>(body.size()); ++next) {
        const int pi = body[next];
        for (int k = g.fPredStart[pi]; k < g.fPredStart[pi + 1]; ++k) {
            int qi = g.fPred[k];
            if (qi < 0) {
                // No statement of the order feeds this port: an empty port, or a predecessor the walk
                // never reached.
                Stmt* q = getStmt(pi)->pred(k - g.fPredStart[pi]);
                if (!q)
                    continue;
                qi = fTopIndex.index(q);
            }
            if (qi >= 0 && fCells[qi].fMark == mark)
                continue;
            // A predecessor the walk never reached enters the loop from outside as well.
            if (qi >= 0 && isAncestor(aHdrIndex, qi)) {
                body.push_back(qi);
                fCells[qi].fMark = mark;
            } else {
                aCand.fIrreducible = true;
            }
        }
    }
    aCand.fBodyStart = start;
    aCand.fBodySize = static_cast<int>(body.size()) - start;
}

void LoopCandFinder::merge(LoopCand& aInto, const LoopCand& aFrom, int aHdrNum) {
    if (aFrom.headerStmt() != aInto.headerStmt())
        client_assertion_failed(kFile, 132, "aLoop->headerStmt() == headerStmt()");
    const int mark = ++fLastMark;
    // The merged body is written again at the end of the store, the kept body first: its old run and
    // that of aFrom are left unused. By index, as the store may move while it grows.
    const int start = static_cast<int>(fBodies.size());
    for (int k = 0; k < aInto.fBodySize; ++k) {
        const int b = fBodies[aInto.fBodyStart + k];
        fCells[b].fMark = mark;
        fBodies.push_back(b);
    }
    for (int k = 0; k < aFrom.fBodySize; ++k) {
        const int b = fBodies[aFrom.fBodyStart + k];
        if (fCells[b].fMark != mark) {
            fCells[b].fMark = mark;
            noteBodyIndex(b, aHdrNum);
            fBodies.push_back(b);
        }
    }
    aInto.fBodyStart = start;
    aInto.fBodySize = static_cast<int>(fBodies.size()) - start;
    aInto.fSortedStart = -1;
    if (aFrom.fIrreducible)
        aInto.fIrreducible = true;
}

bool LoopCandFinder::holdsBody(LoopCand& aOuter, const LoopCand& aInner) {
    if (aInner.fBodySize > aOuter.fBodySize)
        return false;
    if (aOuter.fSortedStart < 0) {
        aOuter.fSortedStart = static_cast<int>(fSortedBodies.size());
        const std::span<const int> b = body(&aOuter);
        fSortedBodies.insert(fSortedBodies.end(), b.begin(), b.end());
        std::sort(fSortedBodies.begin() + aOuter.fSortedStart, fSortedBodies.end());
    }
    const int* sorted = fSortedBodies.data() + aOuter.fSortedStart;
    for (int b : body(&aInner))
        if (!std::binary_search(sorted, sorted + aOuter.fBodySize, b))
            return false;
    return true;
}

void LoopCandFinder::unlist(int aHdrNum) {
    const int p = fListPrev[aHdrNum], n = fListNext[aHdrNum];
    (p == kListEnd ? fListFirst : fListNext[p]) = n;
    (n == kListEnd ? fListLast : fListPrev[n]) = p;
    fListed[aHdrNum] = 0;
}

void LoopCandFinder::listBefore(int aHdrNum, int aBefore) {
    const int p = aBefore == kListEnd ? fListLast : fListPrev[aBefore];
    fListPrev[aHdrNum] = p;
    fListNext[aHdrNum] = aBefore;
    (p == kListEnd ? fListFirst : fListNext[p]) = aHdrNum;
    (aBefore == kListEnd ? fListLast : fListPrev[aBefore]) = aHdrNum;
    fListed[aHdrNum] = 1;
}

void LoopCandFinder::noteBodyIndex(int aStmtIdx, int aHdrNum) {
    fContNext.push_back(fCells[aStmtIdx].fContHead);
    fContHdr.push_back(aHdrNum);
    fCells[aStmtIdx].fContHead = static_cast<int>(fContHdr.size()) - 1;
}

void LoopCandFinder::addLoop(LoopCand& aNew, int aHdrIndex) {
    int num = fCells[aHdrIndex].fHdrNum;
    if (num >= 0) {
        merge(fLoops[num], aNew, num);
        if (!fListed[num])
            client_assertion_failed(kFile, 190, "0");
        else
            unlist(num);
    } else {
        num = static_cast<int>(fLoops.size());
        fCells[aHdrIndex].fHdrNum = num;
        fLoops.push_back(aNew);
        fLoopOrder.push_back(aHdrIndex);
        fListPrev.push_back(kListEnd);
        fListNext.push_back(kListEnd);
        fListed.push_back(0);
        fLabel.push_back(0);
        for (int b : body(&fLoops[num]))
            noteBodyIndex(b, num);
    }
    LoopCand& cand = fLoops[num];
    // Before the first listed loop that holds this one's whole body: inner loops come first. Only a
    // listed loop whose body has this header can hold it; try those in list order.
    PoolVector<int>& around = fAround;
    around.clear();
    for (int e = fCells[aHdrIndex].fContHead; e >= 0; e = fContNext[e]) {
        int hdr = fContHdr[e];
        if (hdr != num && fListed[hdr])
            around.push_back(hdr);
    }
    std::sort(around.begin(), around.end(), [&](int aA, int aB) { return fLabel[aA] < fLabel[aB]; });
    int before = kListEnd;
    for (int hdr : around) {
        if (holdsBody(fLoops[hdr], cand)) {
            before = hdr;
            break;
        }
    }
    constexpr std::uint64_t kGap = std::uint64_t(1) << 32;
    const int prev = before == kListEnd ? fListLast : fListPrev[before];
    std::uint64_t lo = prev == kListEnd ? 0 : fLabel[prev];
    std::uint64_t label;
    if (before == kListEnd) {
        label = lo + kGap;
    } else {
        label = lo + (fLabel[before] - lo) / 2;
        if (label == lo) { // no room left between the two: spread the labels out again
            std::uint64_t next = 0;
            for (int c = fListFirst; c != kListEnd; c = fListNext[c]) {
                if (c == before)
                    next += kGap; // leave a gap for the new one
                fLabel[c] = next += kGap;
            }
            lo = prev == kListEnd ? 0 : fLabel[prev];
            label = lo + kGap;
        }
    }
    listBefore(num, before);
    fLabel[num] = label;
}

PoolVector<int> LoopCandFinder::listedHeaders() const {
    // Every candidate made is listed once, and the labels increase along the list: ordered by label,
    // the headers come as the list has them. Its cells lie wherever the candidates were made, and a walk
    // over them waited for memory at every loop of a large function.
    using Labelled = std::pair<std::uint64_t, int>;
    PoolVector<Labelled> byLabel{PoolAllocator<Labelled>(fPool)};
    byLabel.reserve(fLabel.size());
    for (int num = 0; num < static_cast<int>(fLabel.size()); ++num)
        byLabel.emplace_back(fLabel[num], num);
    // Mostly made in list order already.
    if (!std::is_sorted(byLabel.begin(), byLabel.end()))
        std::sort(byLabel.begin(), byLabel.end());
    PoolVector<int> headers{PoolAllocator<int>(fPool)};
    headers.reserve(byLabel.size());
    for (const Labelled& l : byLabel)
        headers.push_back(l.second);
    return headers;
}

void LoopCandFinder::findCandidates() {
    const TopIndex& g = fTopIndex;
    const int* pre = fTopIndex.fPreOrder;
    // Made at their size (a loop per back edge at most; in nests, bodies of about two entries a
    // statement), instead of regrown and copied some twenty times.
    const std::size_t expected = 2 * static_cast<std::size_t>(size());
    fBodies.reserve(expected);
    fContNext.reserve(expected);
    fContHdr.reserve(expected);
    const std::size_t loops = static_cast<std::size_t>(fNumBackEdges);
    fLoops.reserve(loops);
    fLoopOrder.reserve(loops);
    fListPrev.reserve(loops);
    fListNext.reserve(loops);
    fListed.reserve(loops);
    fLabel.reserve(loops);
    for (int sidx = size() - 1; sidx >= 0; --sidx) {
        // Statements the walk never reached are looked at as before.
        if (!fSearch[sidx] && pre[sidx] >= 0)
            continue;
        if (g.fFlags[sidx] & TopIndex::kEndOp)
            continue;
        const bool forEntry = g.fFlags[sidx] & TopIndex::kForEntry;
        int last = -1;
        for (int k = 0; k < g.numOut(sidx); ++k) {
            int slot = -1;
            int src = -1;
            if (forEntry) {
                int nIn = g.numIn(sidx);
                if (nIn != 2)
                    client_assertion_failed(kFile, 160, "nIn == 2");
                for (int i = g.fPredStart[sidx]; i < g.fPredStart[sidx + 1] && slot < 0; ++i)
                    if (g.fPredSlot[i] >= 0 && g.fBackSlot[g.fPredSlot[i]]) {
                        slot = g.fPredSlot[i];
                        src = g.fPred[i];
                    }
            }
            if (slot < 0) {
                const int out = g.fSuccStart[sidx] + k;
                if (g.fBackSlot[out] && !(g.fFlags[g.fSucc[out]] & TopIndex::kForEntry)) {
                    slot = out;
                    src = sidx;
                }
            }
            // The same back edge again (a loop entry's second out-edge) would merge an equal body and put
            // the header back where it was: nothing to do.
            if (slot < 0 || slot == last)
                continue;
            last = slot;
            int h = g.fSucc[slot];
            LoopCand cand(g.fSuccEdge[slot], src, getStmt(h));
            collectBody(cand, h);
            addLoop(cand, h);
        }
    }
}

// ---------------------------------------------------------------- analyzer

LoopAnalyzerImpl::LoopAnalyzerImpl(Fcn* aFcn, MemPool* aPool, ParallelOperators* aOps, UseDef* aUseDef,
                                   LoopAnalyzerOptions* aOptions, ToolKit* aKit)
    : IndexExprAnalyzer(aPool, aKit), fFcn(aFcn), fUdChains(aUseDef), fParallelOperators(aOps),
      fStmtLoopMap(aPool), fLoopList(aPool), fOptions(aOptions ? aOptions : &fDefaultOptions) {
    fToolKit.reset(aKit);
}

LoopAnalyzerImpl::~LoopAnalyzerImpl() {
    if (fStmtAccessMap)
        for (AccessDescList* list : fStmtAccessMap->values()) {
            if (!list)
                continue;
            for (auto* c = list->first(); c != list->header(); c = c->next())
                poolDelete(c->value());
            poolDelete(list);
        }
    // The loops without a parent, in list order, as the loop list would give them: walking the list
    // would read every descriptor once more.
    // A descriptor's blocks (its own, its statement set's tables, its child cells) were made one after
    // the other; the ones ahead are asked for early, as the descriptors lie far apart in a large function.
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < fOutermost.size(); ++i) {
        if (i + kAhead < fOutermost.size())
            if (const char* ahead = reinterpret_cast<const char*>(fOutermost[i + kAhead]))
                for (int line = -64; line < 384; line += 64)
                    __builtin_prefetch(ahead + line);
        LoopDesc* d = fOutermost[i];
        if (d && !d->parentLoop())
            poolDelete(d);
    }
    fOutermost.clear();
    fArgDispositions.clear();
    fExprAccessMap.reset(nullptr);
    fStmtAccessMap.reset(nullptr);
    // The list's cells, the statement map and the tool kit go with the members' destructors, in reverse
    // order of declaration: loop list, statement map (the fusions' entries, then its arrays), tool kit.
}

// A descriptor and the first table of its statement set in one block, sized for aNumStmts: the
// teardown then gives back one block per loop instead of three, and the set's first reads find it beside
// the descriptor. poolDelete gives the block back (the descriptor lies at its start); a set that outgrows
// the table leaves it in the block.
LoopDesc* LoopAnalyzerImpl::makeDescriptor(MemPool* aPool, Stmt* aHeader, bool aFor, Var* aIndexVar,
                                           int aNumStmts) {
    constexpr std::size_t kGrain = 16;
    const std::size_t own = ((aFor ? sizeof(ForLoopDesc) : sizeof(WhileLoopDesc)) + kGrain - 1) / kGrain * kGrain;
    const unsigned long long table = IdSet<Stmt*>::storageBytes(kLoopStmtsLog2, aNumStmts);
    char* block = static_cast<char*>(mempool_alloc_fast(aPool, own + table));
    LoopDesc* d;
    try {
        if (aFor)
            d = new (block) ForLoopDesc(static_cast<AbstractForEntryStmt*>(aHeader), nullptr, aPool, aIndexVar);
        else
            d = new (block) WhileLoopDesc(aHeader, nullptr, aPool);
    } catch (...) {
        mempool_recycle(block);
        throw;
    }
    if (d->loopStmts().log2Size() == kLoopStmtsLog2) // else the set makes its own table, as before
        d->loopStmts().adoptStorage(block + own, aNumStmts);
    return d;
}

void LoopAnalyzerImpl::analyzeLoops() {
    if (fLoopsFound || !fFcn || !fFcn->cfg())
        return;
    fLoopsFound = true;
    MemPool* pool = this->pool();
    LoopCandFinder finder(fFcn, pool);
    finder.run();
    const int n = finder.size();
    // The statement map is kept by statement index: the finder's order and its serial index stay with
    // the analyzer, so that filling it writes an array instead of making some 10^5 hashed entries.
    fByIndex.fOrder = finder.fTopological;
    fByIndex.fSerialIndex = finder.fTopIndex.fSerialIndex;
    fNumSerials = finder.fTopIndex.fNumSerials;
    fByIndex.fLoopOfIndex = poolArray<LoopDesc*>(pool, n);
    fNumIndexed = n;
    for (int k = 0; k < n; ++k)
        fByIndex.fLoopOfIndex[k] = nullptr;

    PoolVector<int> headers = finder.listedHeaders();
    const int numHeaders = static_cast<int>(headers.size());
    // Header number -> its descriptor, its position in the list and its parent's header number.
    PoolVector<LoopDesc*> descOf(numHeaders, nullptr, PoolAllocator<LoopDesc*>(pool));
    PoolVector<int> listPos(numHeaders, -1, PoolAllocator<int>(pool));
    PoolVector<int> parentOf(numHeaders, -1, PoolAllocator<int>(pool));
    for (int i = 0; i < numHeaders; ++i)
        listPos[headers[i]] = i;

    // One pass builds each descriptor whole: its own statements, in statement-index order, and the
    // loops linked to it, while it is at hand. A loop's children come in the reverse of the list
    // order: those listed before it are known once its body was read; one listed after it (possible
    // only where bodies overlap without nesting) joins at the front when its descriptor is made.
    PoolVector<int> own{PoolAllocator<int>(pool)}, children{PoolAllocator<int>(pool)};
    for (int i = 0; i < numHeaders; ++i) {
        const int hn = headers[i];
        const int h = finder.fLoopOrder[hn];
        LoopCand* c = finder.loopAt(h);
        Stmt* hs = c->headerStmt();
        if (hs != finder.getStmt(h))
            client_assertion_failed(kFile, 280, "hdrStmt == loopFinder.getStmt(sidx)");
        own.clear();
        children.clear();
        for (int b : finder.body(c)) {
            if (b == h)
                continue;
            if (fByIndex.fLoopOfIndex[b]) {
                const int bn = finder.headerNumber(b);
                LoopCand* inner = bn >= 0 ? &finder.fLoops[bn] : nullptr;
                if (inner && inner->fParentHdrIndex < 0) {
                    inner->fParentHdrIndex = h;
                    parentOf[bn] = hn;
                    children.push_back(bn);
                }
            } else {
                own.push_back(b);
            }
        }
        // A for loop's index variable was noted with the order: the header is not read here.
        LoopDesc* d = makeDescriptor(pool, hs, finder.fTopIndex.fFlags[h] & TopIndex::kForEntry,
                                     finder.fIndexVarAt[h], static_cast<int>(own.size()) + 1);
        d->setIrreducible(c->fIrreducible);
        fByIndex.fLoopOfIndex[h] = d;
        for (int b : own)
            fByIndex.fLoopOfIndex[b] = d;
        descOf[hn] = d;
        std::sort(own.begin(), own.end());
        IdSet<Stmt*>& stmts = d->loopStmts();
        stmts.put(hs);
        for (int b : own)
            stmts.put(finder.getStmt(b));
        std::sort(children.begin(), children.end(), [&](int aA, int aB) { return listPos[aA] > listPos[aB]; });
        for (int b : children)
            if (LoopDesc* child = descOf[b])
                linkChild(d, child, false);
        // This loop's parent, when listed before it, already took it as a child.
        const int p = parentOf[hn];
        if (p >= 0 && descOf[p])
            linkChild(descOf[p], d, true);
    }
    // The list's cells are made together, so that they lie side by side for the walks over the list
    // and its teardown, not each beside its descriptor.
    for (int hn : headers)
        fLoopList.append(descOf[hn]);
    // Depths, as setDepth(1) on every loop without a parent gives them: each loop's chain of parents is
    // climbed up to the first loop whose depth is known, then filled in on the way back.
    PoolVector<unsigned> depthOf(numHeaders, 0, PoolAllocator<unsigned>(pool));
    PoolVector<int> chain{PoolAllocator<int>(pool)};
    for (int h : headers) {
        for (int x = h; x >= 0 && depthOf[x] == 0; x = parentOf[x])
            chain.push_back(x);
        while (!chain.empty()) {
            const int x = chain.back();
            chain.pop_back();
            depthOf[x] = parentOf[x] >= 0 ? depthOf[parentOf[x]] + 1 : 1;
            descOf[x]->fDepth = depthOf[x];
        }
        if (parentOf[h] < 0)
            fOutermost.push_back(descOf[h]);
    }
    finder.fTopological = nullptr;
    finder.fTopIndex.fSerialIndex = nullptr;
}

void LoopAnalyzerImpl::linkChild(LoopDesc* aParent, LoopDesc* aChild, bool aAtFront) {
    if (aAtFront) {
        aParent->addChild(aChild);
        return;
    }
    if (aChild == aParent)
        client_assertion_failed("dom_core/analysis/loopanalysis/loopdesc", 120, "aChild != this");
    if (aChild->parentLoop() != nullptr)
        client_assertion_failed("dom_core/analysis/loopanalysis/loopdesc", 121, "aChild->parentLoop() == 0");
    aChild->fParentLoop = aParent;
    aParent->fChildLoops.append(aChild);
}

LoopAnalyzerImpl::IndexArrays::~IndexArrays() {
    mempool_recycle(fLoopOfIndex);
    mempool_recycle(fSerialIndex);
    poolDelete(fOrder);
}

LoopDesc* LoopAnalyzerImpl::loopOf(Stmt* aStmt) const {
    if (!fStmtLoopMap.isEmpty())
        if (const auto* e = fStmtLoopMap.getEntry(aStmt))
            return e->fValue;
    const unsigned s = aStmt->serial();
    if (s >= fNumSerials)
        return nullptr;
    const int i = fByIndex.fSerialIndex[s];
    return i >= 0 && i < fNumIndexed && fByIndex.fOrder->get(i) == aStmt ? fByIndex.fLoopOfIndex[i] : nullptr;
}

LoopDesc* LoopAnalyzerImpl::getLoopDescriptor(Stmt* aStmt) {
    if (!aStmt) {
        client_assertion_failed(kFile, 320, "aStmt");
        return nullptr;
    }
    return loopOf(aStmt);
}

bool LoopAnalyzerImpl::isLoopExitEdge(LoopDesc* aLoopDesc, Edge* aEdge) {
    if (!(aLoopDesc && aEdge)) {
        client_assertion_failed(kFile, 330, "aLoopDesc && aEdge");
        return false;
    }
    LoopDesc* l = getLoopDescriptor(aEdge->dst());
    if (!l)
        return true;
    if (l == aLoopDesc)
        return false;
    return !l->isParentLoop(aLoopDesc);
}

bool LoopAnalyzerImpl::isLoopBackEdge(LoopDesc* aLoopDesc, Edge* aEdge) {
    if (!(aLoopDesc && aEdge)) {
        client_assertion_failed(kFile, 345, "aLoopDesc && aEdge");
        return false;
    }
    LoopDesc* srcLoop = getLoopDescriptor(aEdge->src());
    bool contained = false;
    for (LoopDesc* l = aLoopDesc; l; l = l->parentLoop()) {
        if (l == srcLoop)
            contained = true;
        if (aEdge->dst() == l->headerStmt())
            return true;
    }
    if (!contained)
        client_assertion_failed(kFile, 356, "contained");
    return false;
}

// Distinct exit edges of the nest; *aFirst gets one of them.
int LoopAnalyzerImpl::collectExitEdges(LoopDesc* aLoop, Edge** aFirst) {
    IdSet<Edge*> exits(pool());
    LinkedList<LoopDesc*, DummyComparator> work(pool());
    work.append(aLoop);
    while (!work.isEmpty()) {
        LoopDesc* l = work.removeCell(work.first());
        for (Stmt* s : l->loopStmts().elements())
            for (int k = 0; k < s->numOutEdges(); ++k) {
                Edge* e = s->outEdge(k);
                if (!e)
                    continue;
                LoopDesc* d = getLoopDescriptor(e->dst());
                if (d == aLoop || (d && d->isParentLoop(aLoop)))
                    continue;
                exits.put(e);
            }
        for (auto it = l->childLoops().iterator(); it.hasCurrent(); it.advance())
            work.append(it.current());
    }
    if (aFirst) {
        *aFirst = nullptr;
        for (Edge* e : exits.elements()) {
            *aFirst = e;
            break;
        }
    }
    return exits.size();
}

void LoopAnalyzerImpl::analyzeLoopBounds(ForLoopDesc* aLoop) {
    if (!aLoop)
        return;
    AbstractForEntryStmt* f = aLoop->forLoopStmt();
    // The bounds are read at the loop's entry: the loops around it are the ones in force.
    LoopDesc* savedCurrent = fCurrentLoop;
    LoopDesc* savedTop = fTopLoop;
    bool savedAtEntry = fBoundsAtEntry;
    fCurrentLoop = aLoop->parentLoop();
    fTopLoop = aLoop;
    fBoundsAtEntry = true;
    IndexingItemMap map(pool());
    auto info = [&](Expr* aExpr) {
        IndexingItem* item = aExpr ? analyzeIndexSubExpr(aExpr, map) : nullptr;
        IndexInfo* ii = item && item->type() == ScalarIndexingItem ? item->getScalarIndexInfo() : nullptr;
        return new (pool()) IndexInfo(ii ? *ii : IndexInfo::inscrutable());
    };
    aLoop->fLBInfo.reset(info(f ? f->indexStart() : nullptr));
    aLoop->fSTInfo.reset(info(f ? f->indexStep() : nullptr));
    aLoop->fUBInfo.reset(info(f ? f->indexEnd() : nullptr));
    // The loop's references are still to be read: the analysed mark stays as it was.
    fCurrentLoop = savedCurrent;
    fTopLoop = savedTop;
    fBoundsAtEntry = savedAtEntry;
}

int LoopAnalyzerImpl::indexOperatorKind(Node* aNode) {
    if (!fParallelOperators)
        return 0;
    switch (fParallelOperators->getOperatorKind(aNode).first()) {
    case ParallelOperators::Plus:
        return 2;
    case ParallelOperators::Minus:
        return 3;
    case ParallelOperators::WholeExtent14:
    case ParallelOperators::WholeExtent15:
        return 1;
    default:
        return 0;
    }
}

bool LoopAnalyzerImpl::loopBodyWillExecute(LoopDesc* aLoopDesc) {
    if (!aLoopDesc) {
        client_assertion_failed(kFile, 400, "aLoopDesc");
        return false;
    }
    ForLoopDesc* f = aLoopDesc->castToForLoopDesc();
    if (!f)
        return false;
    if (!f->fUBInfo || !f->fLBInfo || !f->fSTInfo) {
        f->getUBInfo(); // reports the missing analysis
        return false;
    }
    const IndexInfo& ub = *f->getUBInfo();
    const IndexInfo& lb = *f->getLBInfo();
    const IndexInfo& st = *f->getSTInfo();
    if (!st.isSimpleConstant() || !ub.isSymbolicConstant() || !lb.isSymbolicConstant())
        return false;
    IndExprConstVal s = st.getAddedConstant();
    if (s.isZero())
        return false;
    MathModes modes;
    modes.fOverflow = OverflowWrap;
    modes.fRounding = RoundFloor;
    PoolOwnedPtr<IndexInfo> d;
    d.reset(s.lessThan(0) ? IndexInfo::sub(lb, ub, *toolKit(), modes) : IndexInfo::sub(ub, lb, *toolKit(), modes));
    IndExprConstVal a = d->getAddedConstant();
    if (d->isSimpleConstant())
        return !a.lessThan(0) && a.isRepresentable();
    if (d->isSymbolicConstant()) {
        // end - start = k * size + a with a size that is never negative: the body runs when k > 0 and
        // a >= 0.
        return SymbolicSizeExpr::isa(d->getLoopInvExpr()) && d->getLoopInvScale() > 0 && a.isRepresentable() &&
               !a.lessThan(0);
    }
    return false;
}

void LoopAnalyzerImpl::recordLoopFusion(ForLoopDesc* aLoop1, ForLoopDesc* aLoop2, Var* aKeptVar) {
    if (!aLoop1)
        client_assertion_failed(kFile, 430, "aLoop1");
    if (!aLoop2)
        client_assertion_failed(kFile, 431, "aLoop2");
    if (!aKeptVar)
        client_assertion_failed(kFile, 432, "aKeptVar");
    if (aLoop1 == aLoop2)
        client_assertion_failed(kFile, 433, "aLoop1 != aLoop2");
    if (!aLoop1 || !aLoop2 || aLoop1 == aLoop2)
        return;
    for (Stmt* s : aLoop2->loopStmts().elements()) {
        if (s == aLoop2->headerStmt()) {
            fStmtLoopMap.put(s, nullptr);
        } else {
            aLoop1->loopStmts().put(s);
            fStmtLoopMap.put(s, aLoop1);
        }
    }
    while (!aLoop2->childLoops().isEmpty()) {
        LoopDesc* child = aLoop2->childLoops().removeCell(aLoop2->childLoops().first());
        child->fParentLoop = aLoop1;
        aLoop1->childLoops().append(child);
    }
    if (LoopDesc* parent = aLoop2->parentLoop())
        parent->childLoops().remove(aLoop2);
    fLoopList.remove(aLoop2);
    fOutermost.erase(std::remove(fOutermost.begin(), fOutermost.end(), aLoop2), fOutermost.end());
    poolDelete(static_cast<LoopDesc*>(aLoop2));
    if (aKeptVar && aLoop1->fLoopIndexVar != aKeptVar)
        aLoop1->fLoopIndexVar = aKeptVar;
}

// ---------------------------------------------------------------- public face

LoopAnalyzer::LoopAnalyzer(Fcn* aFcn, ParallelOperators* aOps, UseDef* aUseDef, LoopAnalyzerOptions* aOptions)
    : fManagedPool(aFcn && aFcn->cfg() ? aFcn->cfg()->ctx() : nullptr) {
    MemPool* pool = fManagedPool.pool();
    // Its descriptors and reference lists take some tens of bytes a node; built again and again over a
    // large function, they then find their memory faulted in already.
    if (aFcn && aFcn->cfg())
        mempool_expect_bytes(pool, 32ull * static_cast<unsigned long long>(aFcn->cfg()->numNodes()));
    ToolKit* kit = new (pool) ToolKit(aFcn, pool);
    fImpl.reset(new (pool) LoopAnalyzerImpl(aFcn, pool, aOps, aUseDef, aOptions, kit));
}

LoopAnalyzer::~LoopAnalyzer() { fImpl.reset(nullptr); }

void LoopAnalyzer::analyzeLoops() { fImpl->analyzeLoops(); }
LinkedList<LoopDesc*, IdComparator<LoopDesc*>>& LoopAnalyzer::loops() { return fImpl->fLoopList; }
LoopDesc* LoopAnalyzer::getLoopDescriptor(Stmt* aStmt) { return fImpl->getLoopDescriptor(aStmt); }
bool LoopAnalyzer::isLoopExitEdge(LoopDesc* aLoopDesc, Edge* aEdge) { return fImpl->isLoopExitEdge(aLoopDesc, aEdge); }
bool LoopAnalyzer::isLoopBackEdge(LoopDesc* aLoopDesc, Edge* aEdge) { return fImpl->isLoopBackEdge(aLoopDesc, aEdge); }
bool LoopAnalyzer::hasEarlyExit(ForLoopDesc* aLoop) { return fImpl->collectExitEdges(aLoop, nullptr) > 1; }
Edge* LoopAnalyzer::singleLoopExitEdge(LoopDesc* aLoop) {
    Edge* e = nullptr;
    return fImpl->collectExitEdges(aLoop, &e) == 1 ? e : nullptr;
}
void LoopAnalyzer::analyzeLoopBounds(ForLoopDesc* aLoop) { fImpl->analyzeLoopBounds(aLoop); }
void LoopAnalyzer::analyzeReferences(LoopDesc* aLoop) { fImpl->analyzeReferences(aLoop); }
void LoopAnalyzer::analyzeNonLoopStmtRefs(Stmt* aStmt) { fImpl->analyzeNonLoopStmtRefs(aStmt); }
AccessDescList* LoopAnalyzer::getAccessDescListForStmt(Stmt* aStmt) { return fImpl->getAccessDescListForStmt(aStmt); }
AccessDesc* LoopAnalyzer::getAccessDescForExpr(Expr* aExpr) { return fImpl->getAccessDescForExpr(aExpr); }
IndexInfo* LoopAnalyzer::analyzeIndexSubExpr(Expr* aExpr) { return fImpl->analyzeIndexSubExpr(aExpr); }
bool LoopAnalyzer::loopBodyWillExecute(LoopDesc* aLoopDesc) { return fImpl->loopBodyWillExecute(aLoopDesc); }
void LoopAnalyzer::recordLoopFusion(ForLoopDesc* aLoop1, ForLoopDesc* aLoop2, Var* aKeptVar) {
    fImpl->recordLoopFusion(aLoop1, aLoop2, aKeptVar);
}
Fcn* LoopAnalyzer::getFcn() const { return fImpl->fFcn; }
ToolKit& LoopAnalyzer::toolKit() { return *fImpl->fToolKit; }

} // namespace CG::analysis
