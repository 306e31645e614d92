#pragma once
// The cycles of a graph's statements: strongly connected components, in one linear walk.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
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
    EndReachWalk() = default;
    EndReachWalk(const EndReachWalk&) = delete;
    EndReachWalk& operator=(const EndReachWalk&) = delete;

    // Reached by the last walk (that answered true) and on a cycle of the graph it walked.
    bool onCycle(const Stmt* aStmt) const {
        return fStamp && Cfg::stamped(aStmt, fStamp) && fNumber[aStmt->serial()] == kClosedOnCycle;
    }
    // Gives the tables back when they outgrew aBytes (onCycle then answers false until the next walk):
    // a caller that runs other work between its walks need not hold a large function's worth meanwhile.
    void giveBackPast(std::size_t aBytes) {
        if (fFrames.capacity() * sizeof(Frame) + fOpen.capacity() * sizeof(unsigned) +
                fNumber.size() * sizeof(int) <=
            aBytes)
            return;
        std::vector<Frame>().swap(fFrames);
        std::vector<unsigned>().swap(fOpen);
        fNumber.clear();
        fStamp = 0;
    }

    // The walk's own state.
    // A component once closed: its statements all reach the end.
    static constexpr int kClosed = INT_MAX - 1, kClosedOnCycle = INT_MAX;
    // What the walk needs of a statement is taken into its frame when the statement is reached: by the
    // time the walk comes back to it, the subtree below has usually pushed the statement out of the cache.
    // A straight run of statements shares one frame: a statement whose one way out leads to one not
    // reached yet hands its frame on to it, since its own end follows from that one's alone (a frame
    // each took 32 bytes a statement of a large function's straight code, beside the graph's own).
    struct Frame {
        Edge* fEdge0; // the edge of the first port walked (the chosen one alone for a fold)
        union {
            Edge* fEdge1; // the second port's, with at most two ports to walk
            Stmt* fStmt;  // with more
        };
        unsigned fNext : 30; // the next port to try
        unsigned fLeaves : 1; // it or a statement of its component below it has an edge out of the
                              // component, or is the end
        unsigned fSelf : 1;   // an edge to itself
        int fNumOut;          // ports to walk
        int fNum;             // its depth-first number
        int fLow;             // the lowest number met from its subtree among the open statements
        int fRun;             // the statements before it in the frame's run, numbered fNum - fRun .. fNum - 1
        // The edge of aPort when the frame holds it, else null.
        Edge* held(int aPort) const { return aPort == 0 ? fEdge0 : aPort == 1 && fNumOut <= 2 ? fEdge1 : nullptr; }
        Edge* edge(int aPort) const { return aPort == 0 ? fEdge0 : fNumOut <= 2 ? fEdge1 : fStmt->outEdge(aPort); }
    };
    // By serial: depth-first number while open, kClosed* once closed. Only what a walk stamped is read,
    // so the table is not cleared, and room past what a walk touched costs no memory.
    class Numbers {
      public:
        Numbers() = default;
        Numbers(const Numbers&) = delete;
        Numbers& operator=(const Numbers&) = delete;
        ~Numbers() { clear(); }
        int& operator[](std::size_t aSerial) { return fData[aSerial]; }
        int operator[](std::size_t aSerial) const { return fData[aSerial]; }
        std::size_t size() const { return fSize; }
        // Room for serials below aSize, the old entries kept.
        void grow(std::size_t aSize) {
            if (aSize <= fSize)
                return;
            int* more = allocate(aSize);
            if (fSize)
                std::copy(fData, fData + fSize, more);
            clear();
            fData = more;
            fSize = aSize;
        }
        void clear() {
            if (fData)
                release(fData, fSize);
            fData = nullptr;
            fSize = 0;
        }

      private:
        // A large table is mapped by itself: given back, its pages leave the process at once, where
        // the allocator kept them in its heap for a request of that size, idle beside what others
        // took meanwhile.
        static int* allocate(std::size_t aSize);
        static void release(int* aData, std::size_t aSize);
        int* fData = nullptr;
        std::size_t fSize = 0;
    };
    std::vector<Frame> fFrames;
    std::vector<unsigned> fOpen; // the serials of the statements of the components not yet closed
    Numbers fNumber;
    unsigned fStamp = 0;
};
static_assert(sizeof(EndReachWalk::Frame) == 40);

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
    // Serials run past the count of nodes only by the nodes deleted since they were given.
    if (const std::size_t nodes = static_cast<std::size_t>(std::max(aCfg->numNodes(), 0)); number.size() <= nodes)
        number.grow(nodes + nodes / 8 + 16);
    int counter = 0;
    // aStmt is reached: numbered, opened, seen, and taken into aFrame as the statement it walks.
    auto enter = [&](Stmt* aStmt, Frame& f) {
        // The graph's nodes lie in memory much as they were made, and a walk along the statements
        // mostly meets them in that order: what lies ahead is asked for before the edges lead there.
        __builtin_prefetch(reinterpret_cast<const char*>(aStmt) + 1024);
        __builtin_prefetch(reinterpret_cast<const char*>(aStmt) + 2048);
        Cfg::stamp(aStmt, seen);
        const unsigned s = aStmt->serial();
        if (s >= number.size())
            number.grow(std::max<std::size_t>(s + 1, number.size() + number.size() / 2));
        number[s] = counter;
        open.push_back(s);
        const int only = aChosen(aStmt);
        aVisit(aStmt, only);
        f.fNext = 0;
        f.fLeaves = aStmt == end;
        f.fSelf = false;
        f.fNum = counter;
        f.fLow = counter;
        if (only >= 0) {
            f.fEdge0 = aStmt->outEdge(only);
            f.fEdge1 = nullptr;
            f.fNumOut = 1;
        } else {
            f.fNumOut = aStmt->numOutEdges();
            f.fEdge0 = aStmt->outEdge(0);
            if (f.fNumOut <= 2)
                f.fEdge1 = aStmt->outEdge(1);
            else
                f.fStmt = aStmt;
        }
        if (f.fEdge0)
            __builtin_prefetch(f.fEdge0);
        ++counter;
    };
    auto reach = [&](Stmt* aStmt) {
        Frame f;
        f.fRun = 0;
        enter(aStmt, f);
        frames.push_back(f);
    };
    // The frames below the top resume at a port fixed until then: as a pop brings the walk nearer to
    // one, its edge and then the edge's destination are asked for, so that these reads overlap.
    constexpr std::size_t kEdgeAhead = 8, kDstAhead = 4;
    auto resumeAhead = [&]() {
        const std::size_t n = frames.size();
        if (n > kEdgeAhead) {
            const Frame& f = frames[n - 1 - kEdgeAhead];
            if (f.fNext < unsigned(f.fNumOut))
                if (Edge* e = f.held(f.fNext))
                    __builtin_prefetch(e);
        }
        if (n > kDstAhead) {
            const Frame& f = frames[n - 1 - kDstAhead];
            if (f.fNext < unsigned(f.fNumOut))
                if (Edge* e = f.held(f.fNext))
                    if (Stmt* d = e->dst())
                        __builtin_prefetch(d);
        }
    };
    reach(start);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.fNext < unsigned(f.fNumOut)) {
            Edge* e = f.edge(f.fNext++);
            Stmt* next = e ? e->dst() : nullptr;
            if (!next)
                continue;
            if (!Cfg::stamped(next, seen)) {
                // A statement with this one way out, walked first: nothing has changed its frame yet.
                if (f.fNumOut == 1 && !f.fLeaves) {
                    const int run = f.fRun + 1;
                    enter(next, f);
                    f.fRun = run;
                } else {
                    reach(next);
                }
                continue;
            }
            const int k = number[next->serial()];
            // The one open statement numbered as the frame is its own.
            if (k == f.fNum)
                f.fSelf = true;
            if (k >= EndReachWalk::kClosed)
                f.fLeaves = true;
            else if (k < f.fLow)
                f.fLow = k;
            continue;
        }
        Frame done = f;
        frames.pop_back();
        // The statement done ends, and then each of its run in turn, downwards: a statement of the run
        // has its one way out to the statement after it, walked, and nothing else.
        for (int run = done.fRun;; --run) {
            const bool closes = done.fLow == done.fNum;
            if (closes) {
                if (!done.fLeaves)
                    return false;
                // The component is the open statements from its own (numbered as the frame) to the top.
                const int mark = done.fSelf || number[open.back()] != done.fNum ? EndReachWalk::kClosedOnCycle
                                                                                 : EndReachWalk::kClosed;
                int k;
                do {
                    int& n = number[open.back()];
                    open.pop_back();
                    k = n;
                    n = mark;
                } while (k != done.fNum);
            }
            Frame* parent = nullptr;
            Frame before;
            if (run > 0) {
                before.fNum = done.fNum - 1;
                before.fLow = before.fNum;
                before.fLeaves = false;
                before.fSelf = false;
                parent = &before;
            } else if (!frames.empty()) {
                parent = &frames.back();
            }
            if (parent) {
                if (closes) {
                    parent->fLeaves = true;
                } else {
                    // Still open: it belongs to its parent's component.
                    parent->fLow = std::min(parent->fLow, done.fLow);
                    parent->fLeaves = parent->fLeaves || done.fLeaves;
                }
            }
            if (run == 0)
                break;
            done.fNum = before.fNum;
            done.fLow = before.fLow;
            done.fLeaves = before.fLeaves;
            done.fSelf = false;
        }
        resumeAhead();
    }
    aWalk.fStamp = seen;
    if (aSeen)
        *aSeen = seen;
    return true;
}

// The same answer without what lay on a cycle, for some 20% fewer instructions: what reaches the end is
// walked back from it, then what the start reaches forward, each statement met once by either.
// aFolds (sorted, aNumFolds of them): the branches (if and switch statements; a fold of any other
// statement is not seen) and the one out-port each keeps. aKept, when given,
// gets the reached statements of the class aKeep itself (not of a class derived from it); aSeen (if
// given) the stamp the reached statements carry when the answer is true. aWork: the walks' stack.
bool everyReachedStmtReachesEndPlain(Cfg* aCfg, const std::pair<Stmt*, int>* aFolds, std::size_t aNumFolds,
                                     NodeClassId aKeep, std::vector<Stmt*>* aKept, unsigned* aSeen,
                                     std::vector<std::pair<Stmt*, int>>& aWork);

} // namespace CG
