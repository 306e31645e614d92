/*
 * Answers two questions about a control flow graph: whether everything reachable from the start
 * can still reach the end once some branches are fixed to one out-edge, and which statements lie
 * on cycles or leave them. The first walks back from the end, then forward from the start, marking
 * statements with walk stamps instead of separate tables. The second turns the graph into numbered
 * successor lists, groups them into strongly connected components, and answers later queries from
 * the stored result. Small helpers supply the number tables, choosing between heap and mapped
 * memory by size.
 */
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace CG {

namespace {
// From this size on a number table is mapped by itself.
constexpr std::size_t kMappedNumbersBytes = std::size_t(256) << 10;
} // namespace

// The caller must not count on zeros: mapped pages start out zeroed, but the heap branch leaves
// the integers uninitialised. With 4-byte integers, 65535 entries come from the heap and 65536 are
// mapped.
int* EndReachWalk::Numbers::allocate(std::size_t aSize) {
    const std::size_t bytes = aSize * sizeof(int);
    if (bytes < kMappedNumbersBytes)
        return new int[aSize];
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<int*>(p);
}

// Works out the branch again from the size, so aSize must be the value given to allocate; another
// one could hand mapped memory to delete[].
void EndReachWalk::Numbers::release(int* aData, std::size_t aSize) {
    const std::size_t bytes = aSize * sizeof(int);
    if (bytes < kMappedNumbersBytes)
        delete[] aData;
    else
        munmap(aData, bytes);
}

// Without a start or an end the answer is true and neither output is touched. On false, aSeen is
// not written, while aKept may already hold some of the statements visited.
bool everyReachedStmtReachesEndPlain(Cfg* aCfg, const std::pair<Stmt*, int>* aFolds, std::size_t aNumFolds,
                                     NodeClassId aKeep, std::vector<Stmt*>* aKept, unsigned* aSeen,
                                     std::vector<std::pair<Stmt*, int>>& aWork) {
    Stmt* start = aCfg->start();
    Stmt* end = aCfg->end();
    if (!start || !end)
        return true;
    const std::pair<Stmt*, int>* foldsEnd = aFolds + aNumFolds;
    auto portOf = [&](const Stmt* aStmt) {
        // The binary search needs aFolds sorted by statement address. The result is used without
        // checking for a match, so this may be asked only about statements in aFolds, which the
        // folded stamps ensure.
        const auto* f = std::lower_bound(aFolds, foldsEnd, aStmt,
                                         [](const std::pair<Stmt*, int>& aFold, const Stmt* aKey) { return aFold.first < aKey; });
        return f->second;
    };
    // The folded branches carry a stamp of their own, and one of their own again once the walk back
    // reaches them: both walks tell them by the word they read anyway, not by the operation.
    const unsigned folded = aCfg->newWalkStamp();
    for (const auto* f = aFolds; f != foldsEnd; ++f)
        if (f->first->op() == CORE_IF || f->first->op() == CORE_SWITCH)
            Cfg::stamp(f->first, folded);
    // Back from the end over the edges that stay: a folded branch keeps only its chosen out-edge.
    const unsigned toEnd = aCfg->newWalkStamp();
    const unsigned foldedToEnd = aCfg->newWalkStamp();
    aWork.clear();
    Cfg::stamp(end, toEnd);
    aWork.emplace_back(end, -1);
    while (!aWork.empty()) {
        Stmt* s = aWork.back().first;
        aWork.pop_back();
        for (int i = 0, n = s->numInEdges(); i < n; ++i) {
            Edge* e = s->inEdge(i);
            Stmt* from = e ? e->src() : nullptr;
            if (!from || Cfg::stamped(from, toEnd) || Cfg::stamped(from, foldedToEnd))
                continue;
            if (Cfg::stamped(from, folded)) {
                // Reached over an edge the fold drops, the branch gets no stamp, so it can still
                // be accepted later through its chosen edge.
                if (from->outEdge(portOf(from)) != e)
                    continue;
                Cfg::stamp(from, foldedToEnd);
            } else {
                Cfg::stamp(from, toEnd);
            }
            aWork.emplace_back(from, -1);
        }
    }
    // Forward from the start: each statement reached must be one of those. Its stamp turns from the
    // first walk's to this one's when it is reached, so both tests read the one word.
    const bool startFolded = Cfg::stamped(start, foldedToEnd);
    if (!startFolded && !Cfg::stamped(start, toEnd))
        return false;
    const unsigned seen = aCfg->newWalkStamp();
    Cfg::stamp(start, seen);
    aWork.emplace_back(start, startFolded ? portOf(start) : -1);
    while (!aWork.empty()) {
        auto [s, only] = aWork.back();
        aWork.pop_back();
        if (aKept && s->nodeClass() == aKeep)
            aKept->push_back(s);
        // A folded statement with port 1 gives the range 1 to 2, a single edge; -1 gives all
        // out-edges.
        const int first = only >= 0 ? only : 0;
        const int last = only >= 0 ? only + 1 : s->numOutEdges();
        for (int i = first; i < last; ++i) {
            Edge* e = s->outEdge(i);
            Stmt* next = e ? e->dst() : nullptr;
            if (!next || Cfg::stamped(next, seen))
                continue;
            const bool nextFolded = Cfg::stamped(next, foldedToEnd);
            if (!nextFolded && !Cfg::stamped(next, toEnd))
                return false;
            // The port travels with the work entry because the next stamp overwrites the one that
            // marks the statement as folded.
            const int nextOnly = nextFolded ? portOf(next) : -1;
            Cfg::stamp(next, seen);
            aWork.emplace_back(next, nextOnly);
        }
    }
    if (aSeen)
        *aSeen = seen;
    return true;
}

StmtCycles::StmtCycles(Cfg* aCfg, MemPool* aPool) : fComponent(aPool), fSize(aPool), fExitAt(aPool) {
    GrowableArray<Stmt*> stmts(aPool);
    GrowableArray<int> index(aPool); // by serial: position in stmts + 1
    int edges = 0;
    for (Node* n = aCfg ? aCfg->firstNode() : nullptr; n; n = n->next())
        if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion()) {
            // Positions are stored plus one so that 0 can mean no statement; indexOf turns that
            // into -1, as it does for null.
            index.setAndGrow(static_cast<int>(s->serial()), stmts.size() + 1);
            stmts.append(s);
            edges += s->numOutEdges();
        }
    const int n = stmts.size();
    if (n == 0)
        return;
    auto indexOf = [&](const Stmt* aStmt) {
        const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
        return s >= 0 && s < index.size() ? index.get(s) - 1 : -1;
    };
    Array<int> start(aPool, n + 1), succ(aPool, edges > 0 ? edges : 1);
    int* st = start.begin();
    int* su = succ.begin();
    int k = 0;
    for (int i = 0; i < n; ++i) {
        Stmt* s = stmts.get(i);
        // The successors of statement i fill su from st[i] up to st[i + 1]. Out-edge counts of 2,
        // 0 and 1 give starts 0, 2, 2 and the closing 3.
        st[i] = k;
        for (int o = 0; o < s->numOutEdges(); ++o)
            su[k++] = indexOf(s->succ(o));
    }
    st[n] = k;
    findComponents(aPool, n, st, su);
    // From numbers to serials.
    GrowableArray<int> byNumber(aPool);
    byNumber.reserve(n);
    // The components are copied out first, since writing by serial into the same array could
    // overwrite entries not yet read.
    for (int i = 0; i < n; ++i)
        byNumber.append(fComponent.get(i));
    fComponent.clear();
    for (int i = 0; i < n; ++i)
        fComponent.setAndGrow(static_cast<int>(stmts.get(i)->serial()), byNumber.get(i));
}

// Works on bare numbers: the successors of v are aSucc[aSuccStart[v]] up to aSucc[aSuccStart[v +
// 1]], with negative entries for none. Only this constructor fills fExitAt, so the queries by
// index answer false on an object built from a graph.
StmtCycles::StmtCycles(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc)
    : fComponent(aPool), fSize(aPool), fExitAt(aPool) {
    if (aNum <= 0)
        return;
    findComponents(aPool, aNum, aSuccStart, aSucc);
    fExitAt.setAndGrow(aNum - 1, 0);
    const int* comp = fComponent.begin();
    for (int v = 0; v < aNum; ++v) {
        const int c = comp[v];
        // For edges 0 to 1, 1 to 0 and 1 to 2, statements 0 and 1 share a component of size 2.
        // Statement 1 gets both bits, 0 only the on-cycle bit, and 2 neither.
        bool onCycle = fSize.get(c - 1) > 1, leaves = false;
        for (int k = aSuccStart[v]; k < aSuccStart[v + 1]; ++k) {
            const int w = aSucc[k];
            onCycle = onCycle || w == v;
            leaves = leaves || (w >= 0 && comp[w] != c);
        }
        fExitAt.get(v) = static_cast<std::uint8_t>((onCycle && leaves ? kExitBit : 0) | (onCycle ? kOnCycleBit : 0));
    }
}

// Iterative Tarjan; leaves fComponent[v] = component of v + 1, by number.
void StmtCycles::findComponents(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc) {
    const int n = aNum;
    // Each statement is pushed once, as a pair, so 2 * n entries are enough. An order of -1 means
    // not visited yet.
    Array<int> orderA(aPool, n, -1), lowA(aPool, n), stackA(aPool, n), workA(aPool, 2 * n);
    Array<std::uint8_t> onStackA(aPool, n);
    fComponent.setAndGrow(n - 1, 0);
    int* order = orderA.begin();
    int* low = lowA.begin();
    int* stack = stackA.begin(); // the statements of the components not yet closed
    int* work = workA.begin();   // pairs (statement, next successor to look at)
    std::uint8_t* onStack = onStackA.begin();
    int* comp = fComponent.begin();
    int top = 0, wtop = 0, counter = 0;
    for (int root = 0; root < n; ++root) {
        if (order[root] >= 0)
            continue;
        order[root] = low[root] = counter++;
        stack[top++] = root;
        onStack[root] = 1;
        work[wtop++] = root;
        work[wtop++] = aSuccStart[root];
        while (wtop > 0) {
            const int v = work[wtop - 2];
            // A reference, so that advancing it saves the place in v's successor list until the
            // walk comes back to v.
            int& k = work[wtop - 1];
            if (k < aSuccStart[v + 1]) {
                const int w = aSucc[k++];
                if (w < 0)
                    continue;
                if (order[w] < 0) {
                    order[w] = low[w] = counter++;
                    stack[top++] = w;
                    onStack[w] = 1;
                    work[wtop++] = w;
                    work[wtop++] = aSuccStart[w];
                } else if (onStack[w] && order[w] < low[v]) {
                    low[v] = order[w];
                }
                continue;
            }
            wtop -= 2;
            // Stands in for the return from a recursive call: the finished statement hands its
            // lowest reachable order to the one that pushed it.
            if (wtop > 0) {
                const int parent = work[wtop - 2];
                if (low[v] < low[parent])
                    low[parent] = low[v];
            }
            // Nothing from v reaches an earlier open statement, so everything above v on the
            // stack, v included, forms one component. Ids follow closing order: a component is
            // numbered after those it leads to.
            if (low[v] == order[v]) {
                const int id = fSize.size();
                int size = 0, w;
                do {
                    w = stack[--top];
                    onStack[w] = 0;
                    comp[w] = id + 1;
                    ++size;
                } while (w != v);
                fSize.append(size);
            }
        }
    }
}

// Gives a number from 0, or -1 for null and for statements that were not recorded, such as those
// marked for deletion during construction.
int StmtCycles::component(const Stmt* aStmt) const {
    const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
    return s >= 0 && s < fComponent.size() ? fComponent.get(s) - 1 : -1;
}

bool StmtCycles::onCycle(const Stmt* aStmt) const {
    const int c = component(aStmt);
    if (c < 0)
        return false;
    if (fSize.get(c) > 1)
        return true;
    // A component of one statement is a cycle only if the statement is its own successor.
    for (int k = 0; k < aStmt->numOutEdges(); ++k)
        if (aStmt->succ(k) == aStmt)
            return true;
    return false;
}

bool StmtCycles::isCycleExit(const Stmt* aStmt) const {
    if (!onCycle(aStmt))
        return false;
    const int c = component(aStmt);
    for (int k = 0; k < aStmt->numOutEdges(); ++k) {
        const int w = component(aStmt->succ(k));
        // A successor without a component is not counted as a way out.
        if (w >= 0 && w != c)
            return true;
    }
    return false;
}

bool StmtCycles::isCycleExitAt(int aIndex) const {
    return aIndex >= 0 && aIndex < fExitAt.size() && (fExitAt.get(aIndex) & kExitBit);
}

bool StmtCycles::onCycleAt(int aIndex) const {
    return aIndex >= 0 && aIndex < fExitAt.size() && (fExitAt.get(aIndex) & kOnCycleBit);
}

} // namespace CG
