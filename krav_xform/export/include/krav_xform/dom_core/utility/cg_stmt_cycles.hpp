#pragma once
// The cycles of a graph's statements: strongly connected components, in one linear walk.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Cfg;
class Stmt;

class StmtCycles {
  public:
    // Components of the statements of aCfg not marked for deletion; working storage from aPool.
    StmtCycles(Cfg* aCfg, MemPool* aPool);
    // Components of statements a caller has numbered 0 .. aNum-1: the successors of statement v are
    // aSucc[aSuccStart[v] .. aSuccStart[v + 1]) in out-port order, -1 for an edge to none of them.
    // Asked by number (isCycleExitAt).
    StmtCycles(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc);

    // Component of a statement (-1 for a statement made after the walk or marked for deletion).
    int component(const Stmt* aStmt) const;
    // Whether a statement lies on a cycle: its component holds another statement, or it is its own
    // successor.
    bool onCycle(const Stmt* aStmt) const;
    // Whether a statement on a cycle has a successor outside its component: it decides whether the
    // cycle goes round again.
    bool isCycleExit(const Stmt* aStmt) const;
    // The same for statement aIndex of the numbered form.
    bool isCycleExitAt(int aIndex) const;
    // Numbered form: whether statement aIndex lies on a cycle (its component holds another statement,
    // or it is its own successor).
    bool onCycleAt(int aIndex) const;

  private:
    void findComponents(MemPool* aPool, int aNum, const int* aSuccStart, const int* aSucc);

    GrowableArray<int> fComponent;       // by serial: component + 1, 0 for none (numbered form: by number)
    GrowableArray<int> fSize;            // statements per component
    static constexpr std::uint8_t kExitBit = 1, kOnCycleBit = 2;
    GrowableArray<std::uint8_t> fExitAt; // numbered form: per statement, kExitBit and kOnCycleBit
};

// Scratch of everyReachedStmtReachesEnd, for a caller that walks more than once. After a walk that
// answered true it also tells which statements lay on a cycle of the graph walked.
class EndReachWalk {
  public:
    // Reached by the last walk (that answered true) and on a cycle of the graph it walked.
    bool onCycle(const Stmt* aStmt) const {
        return fStamp && Cfg::stamped(aStmt, fStamp) && fNumber[aStmt->serial()] == kClosedOnCycle;
    }

    // The walk's own state.
    // A component once closed: its statements all reach the end.
    static constexpr int kClosed = INT_MAX - 1, kClosedOnCycle = INT_MAX;
    // What the walk needs of a statement is taken into its frame when the statement is reached: by the
    // time the walk comes back to it, the subtree below has usually pushed the statement out of the cache.
    struct Frame {
        Edge* fEdge[2]; // the edges of the first two ports walked (the chosen one alone for a fold)
        Stmt* fStmt;
        int fNext;      // the next port to try
        int fNumOut;    // ports to walk
        int fNum;       // its depth-first number
        int fLow;       // the lowest number met from its subtree among the open statements
        unsigned fSerial;
        bool fLeaves;   // it or a statement of its component below it has an edge out of the component,
                        // or is the end
        bool fSelf;     // an edge to itself
        Edge* edge(int aPort) const { return aPort < 2 ? fEdge[aPort] : fStmt->outEdge(aPort); }
    };
    std::vector<Frame> fFrames;
    std::vector<unsigned> fOpen; // the serials of the statements of the components not yet closed
    std::vector<int> fNumber;    // by serial: depth-first number while open, kClosed* once closed
    unsigned fStamp = 0;
};

// Whether every statement reached from the start still reaches the end once every branch for which
// aChosen answers an out-port (>= 0; -1 for none) takes only that out-edge: a fold that breaks this
// closes a cycle for good, an inner loop's too (the text form needs every statement to reach the end).
// aVisit(statement, its chosen out-port or -1) sees each reached statement; when the answer is true they
// all carry the stamp that goes to aSeen (if given). True for a graph without a start or an end.
// One depth-first walk from the start: a strongly connected component, closed once all it reaches is
// walked, reaches the end when it holds the end or has an edge out of it (what that edge leads to was
// closed before and reaches it too).
template <class Chosen, class Visit>
bool everyReachedStmtReachesEnd(Cfg* aCfg, Chosen&& aChosen, Visit&& aVisit, EndReachWalk& aWalk,
                                unsigned* aSeen = nullptr) {
    using Frame = EndReachWalk::Frame;
    aWalk.fStamp = 0;
    Stmt* start = aCfg->start();
    Stmt* end = aCfg->end();
    if (!start || !end)
        return true;
    const unsigned seen = aCfg->newWalkStamp();
    auto& frames = aWalk.fFrames;
    auto& open = aWalk.fOpen;
    auto& number = aWalk.fNumber;
    frames.clear();
    open.clear();
    int counter = 0;
    auto reach = [&](Stmt* aStmt) {
        // The graph's nodes lie in memory much as they were made, and a walk along the statements
        // mostly meets them in that order: what lies ahead is asked for before the edges lead there.
        __builtin_prefetch(reinterpret_cast<const char*>(aStmt) + 1024);
        __builtin_prefetch(reinterpret_cast<const char*>(aStmt) + 2048);
        Cfg::stamp(aStmt, seen);
        const unsigned s = aStmt->serial();
        if (s >= number.size())
            number.resize(std::max<std::size_t>(s + 1, 2 * number.size()));
        number[s] = counter;
        open.push_back(s);
        const int only = aChosen(aStmt);
        aVisit(aStmt, only);
        Frame f{{nullptr, nullptr}, aStmt, 0, 0, counter, counter, s, aStmt == end, false};
        if (only >= 0) {
            f.fEdge[0] = aStmt->outEdge(only);
            f.fNumOut = 1;
        } else {
            f.fNumOut = aStmt->numOutEdges();
            f.fEdge[0] = aStmt->outEdge(0);
            f.fEdge[1] = aStmt->outEdge(1);
        }
        if (f.fEdge[0])
            __builtin_prefetch(f.fEdge[0]);
        frames.push_back(f);
        ++counter;
    };
    // The frames below the top resume at a port fixed until then: as a pop brings the walk nearer to
    // one, its edge and then the edge's destination are asked for, so that these reads overlap.
    constexpr std::size_t kEdgeAhead = 8, kDstAhead = 4;
    auto resumeAhead = [&]() {
        const std::size_t n = frames.size();
        if (n > kEdgeAhead) {
            const Frame& f = frames[n - 1 - kEdgeAhead];
            if (f.fNext < f.fNumOut && f.fNext < 2 && f.fEdge[f.fNext])
                __builtin_prefetch(f.fEdge[f.fNext]);
        }
        if (n > kDstAhead) {
            const Frame& f = frames[n - 1 - kDstAhead];
            if (f.fNext < f.fNumOut && f.fNext < 2 && f.fEdge[f.fNext])
                if (Stmt* d = f.fEdge[f.fNext]->dst())
                    __builtin_prefetch(d);
        }
    };
    reach(start);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.fNext < f.fNumOut) {
            Edge* e = f.edge(f.fNext++);
            Stmt* next = e ? e->dst() : nullptr;
            if (!next)
                continue;
            if (!Cfg::stamped(next, seen)) {
                reach(next);
                continue;
            }
            const int k = number[next->serial()];
            if (next == f.fStmt)
                f.fSelf = true;
            if (k >= EndReachWalk::kClosed)
                f.fLeaves = true;
            else if (k < f.fLow)
                f.fLow = k;
            continue;
        }
        const Frame done = f;
        frames.pop_back();
        if (done.fLow == done.fNum) {
            if (!done.fLeaves)
                return false;
            const unsigned own = done.fSerial;
            const int mark =
                done.fSelf || open.back() != own ? EndReachWalk::kClosedOnCycle : EndReachWalk::kClosed;
            unsigned w;
            do {
                w = open.back();
                open.pop_back();
                number[w] = mark;
            } while (w != own);
            if (!frames.empty())
                frames.back().fLeaves = true;
        } else {
            // Still open: it belongs to its parent's component.
            Frame& parent = frames.back();
            parent.fLow = std::min(parent.fLow, done.fLow);
            parent.fLeaves = parent.fLeaves || done.fLeaves;
        }
        resumeAhead();
    }
    aWalk.fStamp = seen;
    if (aSeen)
        *aSeen = seen;
    return true;
}

} // namespace CG
