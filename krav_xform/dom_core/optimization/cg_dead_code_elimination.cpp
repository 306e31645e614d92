#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>
#include <optional>
#include <utility>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/optimization/boundreadings.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"
#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/array/plainstack.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/optimization/cg_dead_code_elimination";

bool isStructural(const Node* aNode) {
    const int op = aNode->op();
    return op == CORE_START || op == CORE_END || op == CORE_OPEN_SCOPE || op == CORE_CLOSE_SCOPE;
}

bool isBranch(const Stmt* aStmt) {
    return AbstractForEntryStmt::isa(aStmt) || AbstractForExitStmt::isa(aStmt) || aStmt->numOutEdges() > 1;
}

bool isPhiStmt(const Stmt* aStmt) {
    if (!ExprStmt::isa(aStmt))
        return false;
    Node* e = aStmt->inData(0);
    if (AssignExpr::isa(e))
        e = e->inData(1);
    return SSAPhiExpr::isa(e);
}

// Per-node marks of one run, indexed by the node's serial. Nodes made during the run (rescue statements,
// bypass merges) have serials past the first size; the array grows for them.
class NodeMarks {
  public:
    static constexpr std::uint8_t kQueued = 1, kLive = 2, kVisited = 4, kRescued = 8, kIncoming = 16, kRunSeen = 32,
                                  kLiveRun = 64, kRescueBefore = 128;

    explicit NodeMarks(MemPool* aPool) : fMarks(aPool, 0) {}
    // Room for the serials up to aMax at once, and a little more for the statements the run makes (the
    // first of them would else copy the whole table): a table by serial of a large graph. The room is
    // all counted in: a fresh buffer comes zeroed, and a mark past aMax reads as none either way.
    void reserveTo(int aMax) {
        fMarks.resizeExactly(aMax + 1 + aMax / 1024 + 64);
    }
    bool test(const Node* aNode, std::uint8_t aMark) const {
        const unsigned i = aNode->serial();
        return i < static_cast<unsigned>(fMarks.size()) && (fMarks.begin()[i] & aMark);
    }
    [[gnu::always_inline]] void set(const Node* aNode, std::uint8_t aMark) {
        const unsigned i = aNode->serial();
        if (i >= static_cast<unsigned>(fMarks.size()))
            grow(i);
        fMarks.begin()[i] |= aMark;
    }

  private:
    [[gnu::noinline]] void grow(unsigned aIndex) { fMarks.setAndGrow(static_cast<int>(aIndex), 0); }
    GrowableArray<std::uint8_t> fMarks;
};

// A table of the marking's walks whose every slot is written before it is read: taken from the pool
// without the zeroing a growable array gives each slot (the edge tables of a large function are megabytes).
class WalkInts {
  public:
    explicit WalkInts(MemPool* aPool) : fPool(aPool) {}
    WalkInts(const WalkInts&) = delete;
    WalkInts& operator=(const WalkInts&) = delete;
    ~WalkInts() { releaseStorage(); }
    // A table of aCount (at least one) slots in place of the one held.
    int* take(int aCount) {
        releaseStorage();
        fData = static_cast<int*>(mempool_alloc_fast(fPool, ArrayDetail::bytesFor<int>(aCount)));
        fSize = aCount;
        return fData;
    }
    int* begin() const { return fData; }
    int size() const { return fSize; }
    void releaseStorage() {
        if (fData)
            mempool_recycle(fData);
        fData = nullptr;
        fSize = 0;
    }

  private:
    MemPool* fPool;
    int* fData = nullptr;
    int fSize = 0;
};

// The settings a record of a run that left nothing dead holds for.
unsigned settledKey(const UseDefParams& aParams) {
    return static_cast<unsigned>(aParams.getMaxAnalyzableMatrixThreshold()) * 8u +
           static_cast<unsigned>(aParams.getMode()) * 2u + (aParams.getIgnoreAliases() ? 1u : 0u);
}

// One run on one function: mark what is live from effects, spread liveness backwards through use-def
// and control dependence, then take away the rest.
class DeadCodeElim {
  public:
    DeadCodeElim(Fcn* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes,
                 PtrSet* aKeepVars, bool aKeepChains = false)
        : fFcn(aFcn), fCfg(aFcn->cfg()), fPool(aFcn->ctx()),
          fParams(UseDefParams::UseDefChains,
                  aUseDefMode ? UseDefParams::AccessPathMode : UseDefParams::WholeVarMode, aMatrixThreshold,
                  false),
          fKeepNodes(aKeepNodes), fKeepVars(aKeepVars), fStmts(fPool), fStmtIndex(fPool), fSuccStart(fPool),
          fSucc(fPool), fPredStart(fPool), fPred(fPool), fIpdom(fPool), fDepStart(fPool), fDeps(fPool),
          fRescue(fPool), fMarks(fPool), fInputAnalyzed(fPool, 0) {
        fUseDef = analysis::AnalysisManager::getUseDef(fFcn, fPool, fParams);
        fInSsa = fCfg->inSsaForm();
        fBetweenFolds = aKeepChains;
        // A run of its own keeps them too where a manager hands results on: the pass after it (the
        // folding's copy propagation) then completes them instead of building its own.
        if (aKeepChains || analysis::AnalysisManager::handOverPool(fFcn))
            takeChainsToKeep();
    }
    // Whether each counted loop ends, from the caller's earlier runs and for its later ones.
    void setLoopEnds(CountedLoopEnds* aLoopEnds) { fLoopEnds = aLoopEnds; }
    // How many statements the walk before the run listed: the local elimination since only took some
    // away, so the first walk's list is taken at that size instead of doubling up to it.
    void expectStmts(std::size_t aCount) {
        if (aCount > 0 && aCount < std::size_t(INT_MAX))
            fStmts.reserveExactly(static_cast<int>(aCount));
    }
    // The answers of the walk before the run (see ListedStmts::fLoopsEnd), by serial.
    void setEndsReadBefore(std::vector<std::pair<unsigned, bool>>&& aLoopsEnd) {
        fEndsReadBefore = std::move(aLoopsEnd);
        if (!std::is_sorted(fEndsReadBefore.begin(), fEndsReadBefore.end()))
            std::sort(fEndsReadBefore.begin(), fEndsReadBefore.end());
    }
    DeadCodeElim(const DeadCodeElim&) = delete;
    DeadCodeElim& operator=(const DeadCodeElim&) = delete;

    int run() {
        fCount = 0;
        if (fLoopEnds)
            fLoopEnds->fSettled = false;
        // On a graph compact at the start where the run takes out little (between folding passes, or a
        // run where few statements are dead) the compaction frees what the edits cut off or marked
        // without deciding every expression. Not on a large graph: there its lists of what goes (the
        // roots, then their sort by serial) lay beside the run's marks at its peak, where makeCompact
        // keeps one. Nor where much goes: sorting all that by serial costs more than deciding every node.
        std::uint64_t compactMark = mempool_held_bytes(fCfg->pool()) < kCutOffCompactionBelow
                                        ? fCfg->compactionMark()
                                        : Cfg::kNoCompactionMark;
        collectNodes();
        computeControlDependence();
        initialMarking();
        propagate();
        if (!fKept.isNull())
            checkReadsPurge();
        rescue();
        collectDeadStmts();
        noteAnyDead();
        if (!fBetweenFolds && !(fDeadListed && !fLargeGraph && fDeadStmts.size() * kCutOffDeadShare < fStmts.size()))
            compactMark = Cfg::kNoCompactionMark;
        releaseWalkTables();
        if (!fRecomputeUseDef)
            noteIncomingValues();
        removeDeadOfLiveBlocks();
        {
            // The regions are taken out on the graph after the rescue statements went in: the tree
            // that named the while tests serves when no statement went in, else it is built again.
            // Nothing reads it after: its tables go back to the context before the dead statements are
            // taken out and the graph is compacted, which take their memory again. In the pass's own
            // pool they would lie idle until the pass ends.
            if (fLoopTree && fLoopTree->builtAt() == fCfg->modCount()) {
                dropDeadListBesideTree();
                fPst = std::move(fLoopTree);
            } else if (noRegionGoes() || onlyDeadBlocksGo()) {
                fLoopTree.reset();
                fLoopTreePool.reset();
            } else {
                fLoopTree.reset();
                fLoopTreePool.reset();
                dropDeadListBesideTree();
                int size = 0;
                Stmt** order = fOrderTables && !fOrderLost ? treeOrder(size) : nullptr;
                releaseOrderTables();
                fLoopTreePool.emplace(fFcn->ctx());
                fPst = analysis::AnalysisManager::getPst(fFcn, *fLoopTreePool, Pst::PST_MAXIMAL_BLOCKS, order, size);
                if (order)
                    mempool_recycle(order);
            }
            releaseOrderTables();
            // The exit branches found in this run hold while this tree does: it was built on the same
            // branches (only rescue statements went in since).
            if (fExitsFoundNow && fPst && analysis::AnalysisManager::holdsPst(fFcn, fPst.get())) {
                fLoopEnds->fTree = fPst.get();
                fLoopEnds->fTreeBuiltAt = fPst->builtAt();
            }
            removeDeadRegions();
            mayCarryTree();
            fCount += fRemovedBeforeTree;
            fPst.reset();
            fLoopTreePool.reset();
            if (fAnyDead && fCarried.isNull())
                analysis::AnalysisManager::releasePst(fFcn); // a run's manager held it as the chains
        }
        removeDeadStmts();
        if (!fInSsa)
            bypassDeadBranches(); // the only user of the visited marks: none is set yet
        if (fCollapse)
            dropCarriedTree();
        if (fCount > 0) {
            // The bypassed arms go first, so that the merges they fed are left with one way in.
            // No region went and no branch was bypassed: every statement left is still reached.
            compactRemoved(compactMark, fAllReached && !fCollapse);
            if (fCollapse)
                cg_cfg_make_compact_collapse_merge_cones(fCfg);
        }
        if (fRecomputeUseDef && fUseDef)
            fUseDef->doit();
        removeUnusedVars();
        // What went read no variable the chains leave out: the next run sees the same variables analysed.
        const bool settled = chainsHold();
        if (!fKept.isNull())
            keepChains();
        if (!fCarried.isNull())
            analysis::AnalysisManager::keepPstSince(fFcn, fCarriedAt);
        fCarried.reset();
        if (fLoopEnds)
            fLoopEnds->fSettled = settled && !fInSsa && !fNoReturnCalls && !fKeepNodes;
        if (!fBetweenFolds)
            noteSettled();
        return fCount;
    }

    // A run of its own leaves nothing dead where nothing it took read a variable its chains leave out
    // (a build after it could analyse that one, whose stores were kept unseen): the folding after it
    // then decides its first elimination from what it edited. That is asked of every read the first
    // walk meets (noteIncomingValue), which in most functions are all of analysed variables. Not where
    // the chains cannot tell (SSA, calls that never return, nodes or variables kept by the caller,
    // rebuilt or broken chains).
    [[gnu::noinline]] void noteSettled() {
        if (!fIncomingNoted || fInSsa || fNoReturnCalls || fKeepNodes || fRecomputeUseDef || fChainsBroken ||
            fReadLeftOut || (fKeepVars && !cg_set_is_empty(fKeepVars)))
            return;
        analysis::AnalysisManager::noteSettled(fFcn, settledKey(fParams));
    }

    // A run that takes out only statements of basic blocks leaves a region tree that can follow those
    // removals: the next folding pass, and the run after it, then need not build it again. Only on a
    // small graph, where the tree may lie beside the compaction, and with no region taken out, no call
    // that never returns, no tree of unstructured code and no form in which statements hold phis.
    void mayCarryTree() {
        if (fInSsa || fNoReturnCalls || fCount > 0 || !fDeadListed || fLargeGraph || !fPst || fPst->hasUnstructured() ||
            !analysis::AnalysisManager::holdsPst(fFcn, fPst.get()))
            return;
        fCarried = fPst;
        fCarriedAt = fCfg->modCount();
    }
    void dropCarriedTree() {
        if (fCarried.isNull())
            return;
        fCarried.reset();
        analysis::AnalysisManager::releasePst(fFcn);
    }

    // Frees what the removals cut off, by the cut-off compaction where the mark allows it, else whole;
    // the kept chains lose it either way. aAllReached: every statement not taken out is still reached
    // from the start, so the cut-off compaction need not walk the edges for it.
    void compactRemoved(std::uint64_t aCompactMark, bool aAllReached) {
        if (aAllReached && aCompactMark != Cfg::kNoCompactionMark && checkTreeOrder())
            checkStmtsReached();
        const bool cut = fCfg->compactCutOff(
            aCompactMark,
            [&](Node* const* aRoots, std::size_t aCount) {
                if (!fKept.isNull())
                    purgeGoing(aRoots, aCount);
            },
            aAllReached);
        if (!cut) {
            if (!fKept.isNull())
                purgeRemoved();
            fCfg->makeCompact();
        }
    }
    // KRAV_CHECK_DCE_ORDER=1 where statements are taken as reached without a walk: each statement not
    // taken out is (the end apart, which a loop that never ends cuts off).
    [[gnu::noinline]] void checkStmtsReached() {
        const unsigned reached = stampReachedFromStart();
        for (Node* n = fCfg->firstNode(); n; n = n->next())
            if (n->isStmt() && !n->markedForDeletion() && n != fCfg->end() && !Cfg::stamped(n, reached)) {
                std::fprintf(stderr, "DeadCodeElimination: statement %u is not reached from the start\n", n->serial());
                std::abort();
            }
    }

    // --- Between folding passes ------------------------------------------------------------------

    // On a settled graph everything left is live, and a folding pass only took reads away: a statement
    // can have become dead only by losing the last live read of what it defines, first those the folds
    // read from, then those read by statements that go. Each keeps its block's control dependence when
    // a live statement stays in its block, or its block depends on no branch: then no branch loses what
    // depended on it, and nothing else changes. Fills aDying; false where the whole run must decide (a
    // statement of another kind would go, a block inside a construct would be left without a live
    // statement, or an answer would take a long walk). Edits nothing.
    bool decideAfterFolds(const std::vector<Node*>& aFoldedDefs, GrowableArray<Stmt*>& aDying,
                          IdSet<Var*>& aVars) {
        if (fInSsa || fUseDef.isNull() || fKeepNodes || !fLoopEnds || !fLoopEnds->fSettled)
            return false;
        IdSet<Stmt*> going(fPool), anchoredRun(fPool);
        GrowableArray<Stmt*> work(fPool), found(fPool);
        for (Node* n : aFoldedDefs)
            if (Stmt* s = n ? stmtOf(n) : nullptr)
                work.append(s);
        // Those found live are asked again once the set that goes is complete: the way that kept them
        // may lead through a statement that went later. Each round asks them all: past a few rounds (a
        // death that finds one more each time) the whole run is cheaper.
        constexpr int kRounds = 4;
        int rounds = 0;
        for (bool again = true; again; ++rounds) {
            if (rounds == kRounds)
                return false;
            while (!work.isEmpty()) {
                Stmt* s = work.get(work.size() - 1);
                work.removeAt(work.size() - 1);
                if (s->markedForDeletion() || going.contains(s) || !plainStmt(s))
                    continue; // the others decide by control, which stays as it was
                const Hold hold = holdOf(s);
                if (hold == Hold::Root)
                    continue;
                const int reached = reachedFromRoot(s, going);
                if (reached < 0)
                    return false;
                if (reached > 0) {
                    found.append(s);
                    continue;
                }
                // A call may not return, and a statement live in part keeps that part: the whole run's.
                if (hold != Hold::Plain)
                    return false;
                going.put(s);
                aDying.append(s);
                forEachTreeNode(s, fTreeStack, [&](Node* aNode) {
                    if (VarExpr* v = VarExpr::cast(aNode)) {
                        aVars.put(v->var());
                        for (UseDef::NodeIterator it = fUseDef->defs(v); it.hasCurrent(); it.advance())
                            if (Stmt* d = stmtOf(it.current()))
                                work.append(d);
                    }
                });
            }
            again = false;
            for (Stmt* s : found)
                if (!going.contains(s)) {
                    const int reached = reachedFromRoot(s, going);
                    if (reached < 0)
                        return false;
                    if (reached == 0) {
                        work.append(s);
                        again = true;
                    }
                }
        }
        // Each run of statements that go, with the comments among them, needs a live neighbour in its
        // block.
        for (Stmt* s : aDying) {
            if (anchoredRun.contains(s))
                continue;
            bool anchored = false;
            for (const bool back : {true, false}) {
                for (Stmt* q = s;;) {
                    if (going.contains(q))
                        anchoredRun.put(q);
                    Stmt* next = back ? q->pred(0) : q->succ(0);
                    if (!next || !plainStmt(next))
                        break;
                    if (!going.contains(next) && !CommentStmt::isa(next)) {
                        // A part live from the start stays a statement of the block.
                        const Hold nextHold = holdOf(next);
                        const bool stays =
                            nextHold == Hold::Root || (nextHold == Hold::Other && holdsLiveAtStart(next));
                        const int reached = stays ? 1 : reachedFromRoot(next, going);
                        if (reached < 0)
                            return false;
                        anchored = anchored || reached > 0;
                        break;
                    }
                    q = next;
                }
            }
            if (!anchored) {
                // The whole run takes such a block out as one region.
                const int emptied = emptiedOutsideConstructs(s, going);
                if (emptied <= 0)
                    return false;
                fStmtsOfEmptiedBlocks += emptied - 1;
            }
        }
        return true;
    }

    // A block outside every if, switch and loop is on every way through the function: it depends on no
    // branch, and emptied it leaves each branch as live as it was. Told by the region tree at hand: the
    // statements of aStmt's block when all of them go and the block is one of the function's top
    // chain, else 0.
    int emptiedOutsideConstructs(Stmt* aStmt, const IdSet<Stmt*>& aGoing) {
        if (!fTreeAsked) {
            fTreeAsked = true;
            fTreeAtHand = analysis::AnalysisManager::pstAtHand(fFcn);
            if (fTreeAtHand && fTreeAtHand->hasUnstructured())
                fTreeAtHand = nullptr;
        }
        BasicBlockRegion* block =
            fTreeAtHand ? BasicBlockRegion::cast(fTreeAtHand->enclosingRegion(aStmt)) : nullptr;
        if (!block || !block->parent() || !block->parent()->isPstRoot())
            return 0;
        for (int i = 0; i < block->numStmts(); ++i)
            if (!aGoing.contains(block->stmt(i)))
                return 0; // a comment, which the whole run would take with the block
        return block->numStmts();
    }

    static Stmt* stmtOf(Node* aNode) { return aNode->isStmt() ? Stmt::cast(aNode) : aNode->rootStmt(); }

    // aStack: the caller's, as a visit may walk another tree.
    template <class F> static void forEachTreeNode(Stmt* aStmt, GrowableArray<Node*>& aStack, F&& aVisit) {
        aStack.clear();
        aStack.append(aStmt);
        while (!aStack.isEmpty()) {
            Node* m = aStack.get(aStack.size() - 1);
            aStack.removeAt(aStack.size() - 1);
            aVisit(m);
            for (int i = m->numInData() - 1; i >= 0; --i)
                if (Node* in = m->inData(i); in && in->outData() == m)
                    aStack.append(in);
        }
    }

    // Why a plain statement is live apart from what reads it: live from the start at its root (it stays),
    // not at all (it goes once nothing live reads it), or in a part only (that part would be made a
    // statement of its own, or a call that may not return would go: left to the whole run).
    enum class Hold : std::uint8_t { Root, Plain, Other };
    // Nothing is edited while decideAfterFolds asks: each statement's answer is kept (the walks meet the
    // same readers again and again).
    // Flattened, as walkToRoot: left to itself the compiler calls the node accessors out of line.
    [[gnu::flatten]] Hold holdOf(Stmt* aStmt) {
        if (!ExprStmt::isa(aStmt))
            return Hold::Other;
        Hold hold = Hold::Plain;
        if (fHolds.get(aStmt, hold))
            return hold;
        Node* root = aStmt->numInData() > 0 ? aStmt->inData(0) : nullptr;
        forEachTreeNode(aStmt, fHoldStack, [&](Node* aNode) {
            const bool fromStart = liveAtStart(aNode);
            if (fromStart && (aNode == aStmt || aNode == root))
                hold = Hold::Root;
            else if (hold == Hold::Plain && (fromStart || AbstractCallExpr::isa(aNode)))
                hold = Hold::Other;
        });
        fHolds.put(aStmt, hold);
        return hold;
    }

    bool liveAtStart(Node* aNode) {
        const bool fromStart = startLive(aNode, startKind(aNode));
        if (VarExpr* v = VarExpr::cast(aNode); v && !fromStart)
            return keptVar(v->var());
        return fromStart;
    }
    // A node live from the start makes what it reads live: a read under one (up to its statement) is
    // live whatever else goes, and so is the part it lies in, which stays a statement in its block.
    bool underLiveAtStart(Node* aNode, const Stmt* aStmt) {
        for (Node* n = aNode; n; n = n->outData()) {
            if (liveAtStart(n))
                return true;
            if (n == aStmt)
                break;
        }
        return false;
    }
    bool holdsLiveAtStart(Stmt* aStmt) {
        bool any = false;
        forEachTreeNode(aStmt, fHoldStack, [&](Node* aNode) { any = any || liveAtStart(aNode); });
        return any;
    }

    // Whether a live read of what aStmt defines is reached from what is live from the start without a
    // statement that goes (control statements, as they stay, count as such): 1 yes, 0 no, -1 not known
    // within a short walk or past a statement of another kind.
    // A statement found reached stays so while decideAfterFolds asks: each one on the way found is
    // reached itself, and none of them goes (the last is held from the start, and each before it is
    // reached through the next), so a later walk that meets one stops there.
    int reachedFromRoot(Stmt* aStmt, const IdSet<Stmt*>& aGoing) {
        if (fReached.contains(aStmt))
            return 1;
        const int answer = walkToRoot(aStmt, aGoing);
        if (answer > 0)
            fReached.put(aStmt);
        return answer;
    }
    // Breadth first over the reads: each statement queued is reached through the one that queued it, so
    // an answer 1 holds for the whole way back to aStmt.
    [[gnu::flatten]] int walkToRoot(Stmt* aStmt, const IdSet<Stmt*>& aGoing) {
        constexpr int kSteps = 32;
        const unsigned seen = fCfg->newWalkStamp();
        GrowableArray<Stmt*>& queue = fWalkQueue;
        GrowableArray<int>& from = fWalkFrom;
        queue.clear();
        from.clear();
        Cfg::stamp(aStmt, seen);
        queue.append(aStmt);
        from.append(-1);
        for (int head = 0; head < queue.size(); ++head) {
            if (head >= kSteps)
                return -1;
            int answer = 0;
            // A plain statement (every queued one is) holds no call and nothing live from the start: only
            // its variable occurrences can be definitions.
            const bool plainQueued = head > 0 || holdOf(aStmt) == Hold::Plain;
            forEachTreeNode(queue.get(head), fTreeStack, [&](Node* aNode) {
                if (plainQueued && !VarExpr::isa(aNode))
                    return;
                for (UseDef::NodeIterator it = fUseDef->uses(aNode); it.hasCurrent() && answer == 0; it.advance()) {
                    Node* u = it.current();
                    if (u->markedForDeletion())
                        continue;
                    Stmt* r = stmtOf(u);
                    if (!r) {
                        answer = -1;
                        return;
                    }
                    if (aGoing.contains(r) || Cfg::stamped(r, seen))
                        continue;
                    if (!plainStmt(r) || fReached.contains(r)) {
                        answer = 1;
                        return;
                    }
                    const Hold hold = holdOf(r);
                    if (hold == Hold::Root) {
                        answer = 1;
                        return;
                    }
                    if (hold == Hold::Other) {
                        if (underLiveAtStart(u, r)) {
                            answer = 1;
                            return;
                        }
                        answer = -1;
                        return;
                    }
                    Cfg::stamp(r, seen);
                    queue.append(r);
                    from.append(head);
                }
            });
            if (answer > 0)
                for (int k = head; k > 0; k = from.get(k))
                    fReached.put(queue.get(k));
            if (answer != 0)
                return answer;
        }
        return 0;
    }

    // A statement of a block: one way in and one out, no part of a loop's control.
    static bool plainStmt(const Stmt* aStmt) {
        return aStmt && SeseStmt::isa(aStmt) && aStmt->numInEdges() == 1 && aStmt->numOutEdges() == 1 &&
               !AbstractForEntryStmt::isa(aStmt) && !AbstractForExitStmt::isa(aStmt) && !isStructural(aStmt);
    }

    // Takes out what decideAfterFolds found, as the whole run would: the statements, then the
    // variables nothing refers to any more among those they named.
    int removeAfterFolds(const GrowableArray<Stmt*>& aDying, const IdSet<Var*>& aVars) {
        fCount = 0;
        if (aDying.isEmpty())
            return 0;
        const bool small = mempool_held_bytes(fCfg->pool()) < kCutOffCompactionBelow;
        const std::uint64_t compactMark = small ? fCfg->compactionMark() : Cfg::kNoCompactionMark;
        // The manager's region tree follows the removals where the whole run's would.
        if (small && analysis::AnalysisManager::pstAtHand(fFcn)) {
            fLoopTreePool.emplace(fFcn->ctx());
            fPst = analysis::AnalysisManager::getPst(fFcn, *fLoopTreePool, Pst::PST_MAXIMAL_BLOCKS);
            fDeadListed = true;
            mayCarryTree();
            fPst.reset();
        }
        if (fCarried.isNull())
            analysis::AnalysisManager::releasePst(fFcn);
        fLoopTreePool.reset();
        for (Stmt* s : aDying)
            removeDeadStmt(s);
        fCount -= fStmtsOfEmptiedBlocks;
        if (!fCarried.isNull() &&
            !fCarried->stmtsRemoved(reinterpret_cast<SeseStmt* const*>(aDying.begin()), aDying.size()))
            dropCarriedTree();
        compactRemoved(compactMark, true); // statements of blocks went: the rest is still reached
        removeUnusedVars(&aVars);
        fLoopEnds->fSettled = chainsHold();
        fUseDef.reset();
        if (!fKept.isNull())
            keepChains();
        else
            analysis::AnalysisManager::releaseUseDef(fFcn);
        if (!fCarried.isNull())
            analysis::AnalysisManager::keepPstSince(fFcn, fCarriedAt);
        fCarried.reset();
        return fCount;
    }

    // Whether the chains the run was given still describe the graph once what it takes away is out of
    // them. Dead code defines nothing a live read sees: a dead definition reaches no live read, so every
    // path from it to one passes a definition that kills it, and with it whatever it killed. Taking away
    // dead statements, regions and branches (control flow only shortened over dead code) leaves each
    // live read's definitions as they were; the reads that go leave with their statements. Statements
    // cut after a call that never returns may be live, an input split changes its variable, and the
    // other cases rebuild anyway: there the chains are not kept.
    bool chainsHold() const { return !fKept.isNull() && !fRecomputeUseDef && !fChainsBroken; }

    // Out of line, as the rest of the keeping: the run of the transform itself stays as it was.
    // The chains of a large function would sit beside the region tree and the compaction's tables, which
    // take their room once they are let go: kept, they raise the run's peak more than a build costs.
    static constexpr unsigned long long kKeepChainsBelow = 4ull << 20; // bytes of the graph's pool
    static constexpr unsigned long long kCutOffCompactionBelow = 4ull << 20;
    // A run of its own frees by the cut-off compaction when fewer than one statement in this many is dead.
    static constexpr int kCutOffDeadShare = 4;
    [[gnu::noinline]] void takeChainsToKeep() {
        if (!fInSsa && !fUseDef.isNull() && mempool_held_bytes(fCfg->pool()) < kKeepChainsBelow) {
            fKept = fUseDef;
            fKeptAt = fCfg->modCount();
            // A run of its own keeps them for what they were handed over for, which may say more than
            // their own parameters (chains by whole variable of a graph without fields answer by path).
            if (!fBetweenFolds)
                if (const UseDefParams* held = analysis::AnalysisManager::useDefParamsAtHand(fFcn))
                    fKeptParams.emplace(*held);
        }
    }
    // The variables whose address may be taken are those of the reads the chains leave out (and the
    // outputs, when a pointer the caller set is read): none of those reads went, so the alias result of
    // the graph before the removals is still the answer.
    [[gnu::noinline]] void keepChains() {
        if (chainsHold() && fCount > 0) {
            analysis::AnalysisManager::keepUseDef(fFcn, fKept, fKeptParams ? *fKeptParams : fKept->params());
            analysis::AnalysisManager::keepAliasSince(fFcn, fKeptAt);
        }
        fKept.reset();
    }

    // Stamps every statement reached from the start over the edges as they are now; returns the stamp.
    unsigned stampReachedFromStart() { return fCfg->stampReachable(fPool); }
    // The same for the tests of reachedFrom, where no walk is needed while fAllReached holds.
    unsigned stampReachedUnlessAll() {
        if (!fAllReached)
            return stampReachedFromStart();
        if (checkTreeOrder())
            checkStmtsReached();
        return 0;
    }
    bool reachedFrom(const Stmt* aStmt, unsigned aReached) const {
        return fAllReached || Cfg::stamped(aStmt, aReached);
    }

    // The statements the edits cut off go at the compaction with what they hold: out of the chains first.
    [[gnu::noinline]] void purgeRemoved() {
        if (!chainsHold() || purgeDeadReads())
            return;
        const unsigned reached = stampReachedFromStart();
        // A variable the chains leave out (its address taken, or set by the caller) may be analysed once
        // what goes is gone: the chains would then miss its reads.
        auto leftOut = [&](Node* aNode) {
            VarExpr* v = VarExpr::cast(aNode);
            return v && !fKept->analyzed(v->var());
        };
        for (Node* n = fCfg->firstNode(); n; n = n->next()) {
            if (!n->isStmt() || n == fCfg->start() || n == fCfg->end())
                continue;
            if (!n->markedForDeletion()) {
                if (Cfg::stamped(n, reached))
                    continue;
                n->markForDeletion();
            }
            for (int i = 0; i < n->numInData() && !fChainsBroken; ++i)
                fChainsBroken = anyOperandTreeNode(n->inData(i), leftOut);
        }
        if (!fChainsBroken)
            fKept->purgeDeletedNodesAround();
    }

    // purgeRemoved for the compaction's own roots: the statements cut off, the marked nodes and the
    // expressions nothing holds, which go with what they hold.
    [[gnu::noinline]] void purgeGoing(Node* const* aRoots, std::size_t aCount) {
        if (!chainsHold())
            return;
        if (purgeDeadReads())
            return;
        auto leftOut = [&](Node* aNode) {
            VarExpr* v = VarExpr::cast(aNode);
            return v && !fKept->analyzed(v->var());
        };
        for (std::size_t k = 0; k < aCount && !fChainsBroken; ++k)
            if (Node* n = aRoots[k]; n->isStmt())
                for (int i = 0; i < n->numInData() && !fChainsBroken; ++i)
                    fChainsBroken = anyOperandTreeNode(n->inData(i), leftOut);
        if (fChainsBroken)
            return;
        // The chains purge by marks: what is cut off or held by nothing is marked as it goes.
        for (std::size_t k = 0; k < aCount; ++k)
            if (!aRoots[k]->markedForDeletion())
                aRoots[k]->markForDeletion();
        fKept->purgeMarkedRoots(aRoots, aCount, fCfg->lastNode() ? fCfg->lastNode()->serial() : 0);
    }

    // What goes is what the marking left dead: a live read's definitions were all made live, so no
    // list that stays names a node that goes, and with the chains one way only (lists by read) the
    // purge is to drop the dead reads' own lists. That holds while the compaction frees only what is
    // dead: nothing was marked or held by nothing at the start, and no live statement was cut off
    // then. Nor where a read of a variable the chains leave out may go (purgeRemoved's test).
    void checkReadsPurge() {
        if (fReadsBlocked || fReadLeftOut || fKept->isPacked() || fKept->chainsMode() != UseDefParams::UseDefChains)
            return;
        if (!fCompactAtStart) {
            const unsigned reached = stampReachedFromStart();
            for (Stmt* s : fStmts)
                if (live(s) && !Cfg::stamped(s, reached))
                    return;
        }
        fReadsPurge = true;
    }
    [[gnu::noinline]] bool purgeDeadReads() {
        if (!fReadsPurge)
            return false;
        fReadsPurge = false; // once: the compaction frees them
        int dead = 0;
        for (VarExpr* v : fReads)
            if (!live(v))
                fReads.get(dead++) = v;
        fKept->dropReads(reinterpret_cast<Node* const*>(fReads.begin()), static_cast<std::size_t>(dead));
        fReads.releaseStorage();
        return true;
    }

  private:
    bool live(const Node* aNode) const { return aNode && fMarks.test(aNode, NodeMarks::kLive); }
    void markLive(Node* aNode) { fMarks.set(aNode, NodeMarks::kLive); }

    // Index of a statement of the first walk, or -1 (statements made later, or none).
    int stmtIndex(const Stmt* aStmt) const {
        const int s = aStmt ? static_cast<int>(aStmt->serial()) : -1;
        return s >= 0 && s < fStmtIndex.size() ? fStmtIndex.begin()[s] - 1 : -1;
    }

    // The statement graph, its dependences and the work lists serve the marking only: given back
    // before the region tree is built and the graph compacted. The marks stay.
    void releaseWalkTables() {
        for (GrowableArray<int>* a : {&fDepStart, &fDeps})
            a->releaseStorage();
        for (WalkInts* a : {&fStmtIndex, &fPredStart, &fPred, &fIpdom})
            a->releaseStorage();
        if (!fOrderTables)
            releaseOrderTables();
        fQueue.releaseStorage();
        fRescue.releaseStorage();
    }
    void releaseOrderTables() {
        fOrderTables = false;
        fSuccStart.releaseStorage();
        fSucc.releaseStorage();
        fStmts.releaseStorage();
        fRedirected.releaseStorage();
        fRescuedStmts.releaseStorage();
    }

    bool keptVar(Var* aVar) const { return aVar && fKeepVars && cg_set_is_member(fKeepVars, aVar); }

    // A store to a target the analysis cannot see through is never removed.
    // Asked for every store, of the same few variables again and again: the chains' answer is kept.
    bool keptTarget(Node* aExpr) {
        // Most targets are the variable itself.
        VarExpr* whole = VarExpr::cast(aExpr);
        Var* v = whole ? whole->var() : ExprTools::getPartiallyReferencedVar(Expr::cast(aExpr), true);
        return !v || !analyzedCached(v) || keptVar(v);
    }

    // The one walk over all nodes: statements are collected, and an expression live from the start is
    // queued here already (what decides it does not depend on the graph); statements are decided in
    // initialMarking. Flattened, as the node accessors it calls were left out of line.
    [[gnu::flatten]] void collectNodes() {
        int outs = 0, ins = 0;
        unsigned maxStmtSerial = 0;
        bool markedStmt = false;
        // The list is in the order of creation, so the last node has the highest serial.
        if (Node* last = fCfg->lastNode())
            fMarks.reserveTo(static_cast<int>(last->serial()) + 1);
        // The reads of inputs and outputs that a value from the start reaches are noted on the way
        // (noteIncomingValues), so that no other walk of every node is made for them.
        const bool noteIncoming = !fUseDef.isNull();
        const bool listReads = !fKept.isNull();
        // A compact graph holds nothing the compaction would free: no node need be asked.
        fCompactAtStart = fCfg->compactionMark() != Cfg::kNoCompactionMark;
        fAllReached = fCompactAtStart;
        const bool askHeld = listReads && !fCompactAtStart;
        if (listReads)
            fReads.reserveExactly(fCfg->numNodes() / 2 + 1); // most nodes are no variable expressions
        for (Node* n = fCfg->firstNode(); n; n = n->next()) {
            // The kind tells the calls and the statements without asking the class again.
            const StartKindSlot& slot = startSlot(n);
            const StartKind kind = slot.kind;
            if (kind == StartKind::Call && !fNoReturnCalls) {
                Fcn* callee = Fcn::cast(call_node_fcn_const(n));
                fNoReturnCalls = callee && cg_fcn_is_noreturn(callee);
            }
            if (n->markedForDeletion()) {
                fReadsBlocked = true;
                markedStmt = markedStmt || (slot.flags & kFlagStmt);
                continue;
            }
            if (slot.flags & kFlagStmt) {
                Stmt* s = static_cast<Stmt*>(n);
                maxStmtSerial = s->serial() > maxStmtSerial ? s->serial() : maxStmtSerial;
                fStmts.append(s);
                outs += s->numOutEdges();
                ins += s->numInEdges();
            } else {
                if (slot.flags & kFlagReadsDefs) {
                    if (noteIncoming)
                        noteIncomingValue(static_cast<VarExpr*>(n));
                    if (listReads)
                        fReads.append(static_cast<VarExpr*>(n));
                }
                // Held by nothing: the compaction frees it, live or not.
                if (askHeld && !n->outData())
                    fReadsBlocked = true;
                markIfLiveFromStart(n, kind);
            }
        }
        if (!fStmts.isEmpty()) {
            // Only statements are asked for: those of the list are written here, and those made later lie
            // past its end (serials grow). The slots of other nodes stay unwritten, and marked statements,
            // which few graphs hold, find a zeroed table.
            int* index = fStmtIndex.take(static_cast<int>(maxStmtSerial) + 1);
            if (markedStmt)
                std::fill_n(index, fStmtIndex.size(), 0);
            for (int v = 0; v < fStmts.size(); ++v)
                index[fStmts.get(v)->serial()] = v + 1;
        }
        // The edges by statement index, for the walks over the graph: the successors of s are
        // fSucc[fSuccStart[s] .. fSuccStart[s + 1]) in out-port order, its predecessors fPred likewise
        // by in-port; -1 for a missing edge or a statement of no index.
        const int n = fStmts.size();
        int* succStart = fSuccStart.take(n + 1);
        int* predStart = fPredStart.take(n + 1);
        int* succ = fSucc.take(outs + 1);
        int* pred = fPred.take(ins + 1);
        succ[outs] = -1;
        pred[ins] = -1;
        int o = 0, i = 0;
        for (int v = 0; v < n; ++v) {
            Stmt* s = fStmts.get(v);
            succStart[v] = o;
            predStart[v] = i;
            for (int k = 0; k < s->numOutEdges(); ++k) {
                Edge* e = s->outEdge(k);
                // A counted loop's way back, for markLoopExitBranches: the edge is at hand here.
                if (e && e->dstInIndex() != 0 && AbstractForEntryStmt::isa(e->dst())) {
                    fRedirected.append(o);
                    fRedirected.append(stmtIndex(e->dst()));
                }
                succ[o++] = e ? stmtIndex(e->dst()) : -1;
            }
            for (int k = 0; k < s->numInEdges(); ++k) {
                Edge* e = s->inEdge(k);
                pred[i++] = e ? stmtIndex(e->src()) : -1;
            }
        }
        succStart[n] = o;
        predStart[n] = i;
        // The walk of the graph's edges passes through marked statements, which these tables leave out.
        fOrderTables = !markedStmt && n > 0 && mempool_held_bytes(fCfg->pool()) < kCutOffCompactionBelow;
        fStartIndex = stmtIndex(fCfg->start());
        fOrderTables = fOrderTables && fStartIndex >= 0;
    }

    // Post-dominators over the statements (end as exit), then for every branch the statements that
    // depend on which way it goes, kept as one list per statement (fDepStart/fDeps). Statements that
    // cannot reach the end keep every branch live.
    void computeControlDependence() {
        const int n = fStmts.size();
        // -1 for what the end does not reach (graphImmediateDominators)
        int* ipdom = n > 0 ? fIpdom.take(n) : nullptr;
        fDepStart.resizeExactly(n + 1);
        EndStmt* end = fCfg->end();
        const int e = stmtIndex(end);
        if (n == 0 || e < 0) {
            fAllBranchesLive = true;
            return;
        }
        const int* succStart = fSuccStart.begin();
        const int* succ = fSucc.begin();
        const IndexGraph graph{n, succStart, succ, fPredStart.begin(), fPred.begin()};
        WalkInts orderA(fPool); // post-order of the reverse graph from the end
        const int reached = graphPostOrder(graph, e, true, fPool, orderA.take(n));
        graphImmediateDominators(graph, e, true, orderA.begin(), reached, fPool, ipdom);
        if (reached < n)
            fAllBranchesLive = true;
        graphControlDependence(graph, ipdom, fDepStart, fDeps, fPool);
        // The dependences and the loops' exits are all the marking needs of the reverse graph: the
        // predecessors go once the exits are found (markLoopExitBranches).
        fIpdom.releaseStorage();
    }

    // What decides whether a node is live from the start, which for most nodes is their definition alone:
    // it is worked out once per definition.
    // Sese: a plain or comment statement, which only a way out past its one could make live.
    enum class StartKind : std::uint8_t { Live, Dead, Stmt, Sese, Call, Store, Effect };
    // Beside the kind, what the propagation asks of a node's class (kFlag*).
    struct StartKindSlot {
        const CG_NodeDef* def = nullptr;
        StartKind kind = StartKind::Live;
        std::uint8_t flags = 0;
    };
    static constexpr std::uint8_t kFlagStmt = 1, kFlagReadsDefs = 2, kFlagClassifier = 4, kFlagStructural = 8;
    static std::uint8_t computeFlags(const Node* aNode) {
        return (Stmt::isa(aNode) ? kFlagStmt : 0) | (VarExpr::isa(aNode) || EndStmt::isa(aNode) ? kFlagReadsDefs : 0) |
               (ParallelVarClassifierStmt::isa(aNode) ? kFlagClassifier : 0) | (isStructural(aNode) ? kFlagStructural : 0);
    }
    static constexpr int kStartKindSlots = 16;

    static StartKind computeStartKind(const Node* aNode) {
        if (isStructural(aNode))
            return StartKind::Live;
        if (ExprStmt::isa(aNode) || CommentStmt::isa(aNode))
            return StartKind::Sese;
        if (Stmt::isa(aNode))
            return StartKind::Stmt;
        if (AbstractCallExpr::isa(aNode))
            return StartKind::Call;
        if (AssignExpr::isa(aNode) || VirtualAssignExpr::isa(aNode))
            return StartKind::Store;
        // Whether a division may trap depends on its modes and divisor, not on its class alone.
        if (DivideExpr::isa(aNode))
            return StartKind::Effect;
        return !Expr::isa(aNode) || aNode->hasSideEffectsShallow() ? StartKind::Live : StartKind::Dead;
    }

    // A built-in definition's answer sits at its number, so no two of them share a place; the few others
    // share a small table by address.
    [[gnu::always_inline]] StartKindSlot startSlot(const Node* aNode) {
        const unsigned n = aNode->defNumber();
        if (n < unsigned(kNumBuiltinNodeDefs)) {
            std::uint16_t& known = fBuiltinStart[n];
            if (!(known & kBuiltinKnown))
                known = std::uint16_t(kBuiltinKnown | (computeFlags(aNode) << 8) |
                                      static_cast<std::uint8_t>(computeStartKind(aNode)));
            return {nullptr, static_cast<StartKind>(known & 0xff), std::uint8_t((known >> 8) & 0x7f)};
        }
        const CG_NodeDef* def = aNode->def();
        const auto key = reinterpret_cast<std::uintptr_t>(def);
        StartKindSlot& slot = fStartKinds[((key >> 4) ^ (key >> 10)) % kStartKindSlots];
        if (slot.def != def)
            slot = {def, computeStartKind(aNode), computeFlags(aNode)};
        return slot;
    }
    [[gnu::always_inline]] StartKind startKind(const Node* aNode) { return startSlot(aNode).kind; }
    [[gnu::always_inline]] bool startLive(Node* aNode, StartKind aKind) {
        if (aKind == StartKind::Live)
            return true;
        if (aKind == StartKind::Dead ||
            (aKind == StartKind::Sese && static_cast<const Stmt*>(aNode)->numOutEdges() <= 1))
            return false;
        return liveFromStart(aNode, aKind);
    }

    // The marking asks for a counted loop's entry and its exit, and the bounds are read exactly: once
    // a loop. Nothing is edited while the marking asks.
    bool runsFinitely(AbstractForEntryStmt* aEntry) {
        if (fLoopEnds) {
            auto [it, added] = fLoopEnds->fEnds.try_emplace(aEntry->serial(), false);
            if (added)
                it->second = aEntry->runsFinitely(&BoundReadings::readInto, &fBoundReadings);
            return it->second;
        }
        bool finite = false;
        if (!fRunsFinitely.get(aEntry, finite)) {
            if (!readBefore(aEntry->serial(), finite))
                finite = aEntry->runsFinitely(&BoundReadings::readInto, &fBoundReadings);
            fRunsFinitely.put(aEntry, finite);
        }
        return finite;
    }
    bool readBefore(unsigned aSerial, bool& aFinite) const {
        const auto it = std::lower_bound(fEndsReadBefore.begin(), fEndsReadBefore.end(),
                                         std::pair<unsigned, bool>(aSerial, false));
        if (it == fEndsReadBefore.end() || it->first != aSerial)
            return false;
        aFinite = it->second;
        return true;
    }

    // Flattened for the same reason as collectNodes: it is asked for every store and branch.
    [[gnu::flatten]] bool liveFromStart(Node* aNode, StartKind aKind) {
        switch (aKind) {
        case StartKind::Live:
            return true;
        case StartKind::Dead:
            return false;
        case StartKind::Store:
            return keptTarget(aNode->inData(0));
        case StartKind::Effect:
            return aNode->hasSideEffectsShallow();
        case StartKind::Call:
            break; // below
        case StartKind::Sese:
        case StartKind::Stmt: {
            Stmt* s = Stmt::cast(aNode);
            if (InitStmt::isa(s))
                return keptTarget(s->inData(0));
            if (isBranch(s)) {
                if (fAllBranchesLive)
                    return true;
                AbstractForEntryStmt* entry = AbstractForEntryStmt::cast(s);
                if (!entry)
                    if (AbstractForExitStmt::isa(s))
                        entry = AbstractForEntryStmt::cast(s->pred(0));
                // A counted loop may go when it surely ends; one that may run for ever stays.
                return entry && !(entry->indexVar() && runsFinitely(entry));
            }
            return !(MergeStmt::isa(s) || CommentStmt::isa(s) || ExprStmt::isa(s));
        }
        }
        AbstractCallExpr* call = AbstractCallExpr::cast(aNode);
        Fcn* f = Fcn::cast(call_node_fcn_const(call));
        if (!f || EffectTools::hasUserVisibleEffect(f))
            return true;
        for (int i = 0; i < call->numInputs(); ++i) {
            Expr* in = call->input(i);
            if (in && PointerType::isa(in->type()) && keptTarget(in) &&
                !(i < f->numInputs() && f->inputIsReadOnly(i)))
                return true;
        }
        if (MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(call))
            for (int o = 0; o < multi->numOutputs(); ++o)
                if (keptTarget(multi->output(o)))
                    return true;
        return false;
    }

    // The branches that decide whether a loop other than a counted one goes round again: a statement on a
    // cycle with a way out of it. They stay, so that a loop which may not end still does not end. The
    // cycles are found with the counted loops' ways back leading to the end instead (their own rule
    // keeps those that may not end): a loop inside a counted one would else lie on the outer cycle, and
    // its way out, round the outer loop, would not be one.
    // The successor table is not read after this: its counted loops' ways back are redirected in
    // place, and it goes before the region tree is built.
    void markLoopExitBranches() {
        // The branches found with the tree the manager still holds: the graph has lost only statements
        // of blocks since, and each branch is on the cycles it was on. Only on a small graph, where the
        // tree can follow the removals (a large one's list would lie beside the tree at the peak).
        CountedLoopEnds* const seen =
            fLoopEnds && mempool_held_bytes(fCfg->pool()) < kCutOffCompactionBelow ? fLoopEnds : nullptr;
        if (seen && seen->fTree && seen->fTree->builtAt() == seen->fTreeBuiltAt &&
            analysis::AnalysisManager::holdsPst(fFcn, seen->fTree)) {
            for (Stmt* s : seen->fExitBranches)
                enqueue(s);
            releaseEdgeTables();
            return;
        }
        // Found now with the tree at hand, if any (a walk of the while loops takes it anyway).
        const Pst* treeNow = seen ? analysis::AnalysisManager::pstAtHand(fFcn) : nullptr;
        if (seen) {
            seen->fTree = nullptr;
            seen->fExitBranches.clear();
        }
        fExitsFoundNow = seen != nullptr;
        auto foundWith = [&](const Pst* aTree) {
            if (seen && aTree && analysis::AnalysisManager::holdsPst(fFcn, aTree)) {
                seen->fTree = aTree;
                seen->fTreeBuiltAt = aTree->builtAt();
            }
        };
        auto exitBranch = [&](Stmt* aStmt) {
            if (seen)
                seen->fExitBranches.push_back(aStmt);
            enqueue(aStmt);
        };
        const int n = fStmts.size();
        const int end = fCfg->end() ? stmtIndex(fCfg->end()) : -1;
        int* succ = fSucc.begin();
        const int* start = fSuccStart.begin();
        // The ways back collectNodes listed (the table keeps them for the tree's order).
        for (int i = 0; i + 1 < fRedirected.size(); i += 2)
            succ[fRedirected.get(i)] = end;
        if (!fOrderTables)
            fRedirected.releaseStorage();
        // A graph whose only cycles are counted loops (most) has no cycle left: no components to find.
        const int heads = cycleHeads(n, succ);
        // A while loop inside another one lies on the outer cycle, and its way out, round the outer
        // loop, is none of that cycle: the nest of the loops names it, where each loop is entered by
        // its head alone (as in all the text makes). A loop inside another's head too, which the region
        // tree leaves unstructured.
        if (heads >= 2) {
            GrowableArray<int> exits(fPool);
            if (loopNestExits(n, start, succ, exits)) {
                for (int v : exits)
                    exitBranch(fStmts.get(v));
                releaseEdgeTables();
                foundWith(treeNow);
                return;
            }
        }
        if (heads > 0) {
            StmtCycles cycles(fPool, n, start, succ);
            for (int v = 0; v < fStmts.size(); ++v)
                if (Stmt* st = fStmts.get(v); st->numOutEdges() > 1 && !AbstractForEntryStmt::isa(st) &&
                                              !AbstractForExitStmt::isa(st) && cycles.isCycleExitAt(v))
                    exitBranch(st);
        }
        // A loop entered past its head (no nest holds it): the components name the ways out of the
        // outermost cycles, and the region tree the tests of the while loops it finds. Built after the
        // walk tables it no longer needs went back.
        releaseEdgeTables();
        if (heads < 2) {
            foundWith(treeNow);
            return;
        }
        // Kept for the regions' removal, which takes it when the graph is still the same by then.
        fLoopTreePool.emplace(fFcn->ctx());
        fLoopTree = analysis::AnalysisManager::getPst(fFcn, *fLoopTreePool, Pst::PST_MAXIMAL_BLOCKS);
        Ref<Pst>& pst = fLoopTree;
        GrowableArray<Region*> stack(fPool);
        if (pst && pst->root())
            stack.append(pst->root());
        while (!stack.isEmpty()) {
            Region* r = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            if (WhileRegion* w = WhileRegion::cast(r))
                exitBranch(w->conditionStmt());
            else if (DoWhileRegion* d = DoWhileRegion::cast(r))
                exitBranch(d->conditionStmt());
            for (int i = 0; i < r->numChildren(); ++i)
                if (r->child(i))
                    stack.append(r->child(i));
        }
        foundWith(pst.get());
    }

    void releaseEdgeTables() {
        for (WalkInts* a : {&fPred, &fPredStart})
            a->releaseStorage();
        if (!fOrderTables) {
            fSucc.releaseStorage();
            fSuccStart.releaseStorage();
            return;
        }
        // The ways back redirected for the cycles lead where they did again, for the tree's order.
        int* succ = fSucc.begin();
        for (int i = 0; i + 1 < fRedirected.size(); i += 2)
            succ[fRedirected.get(i)] = fRedirected.get(i + 1);
        fRedirected.releaseStorage();
    }

    // The exit branches of the loops at every depth of their nest: a branch (other than a counted loop's
    // own) whose successor lies outside the innermost loop holding it. The nest comes from a depth-first
    // walk: the heads are the statements a walk edge goes back to, and a head's loop is what reaches
    // such an edge backwards without passing the head, inner loops (found first, from the deepest head
    // up) standing for all they hold. False, with nothing found, when a loop is entered other than by
    // its head: no nest describes it. aSucc as markLoopExitBranches leaves it (counted loops' ways back
    // lead to the end).
    bool loopNestExits(int aNum, const int* aStart, const int* aSucc, GrowableArray<int>& aExits) {
        const int n = aNum;
        if (n == 0)
            return true;
        Array<int> preA(fPool, n, -1), lastA(fPool, n), orderA(fPool, n), pathA(fPool, n), nextA(fPool, n);
        int* pre = preA.begin();   // depth-first number
        int* last = lastA.begin(); // highest number below the statement in the walk's tree
        int* order = orderA.begin();
        int* path = pathA.begin();
        int* next = nextA.begin();
        int count = 0;
        const int first = fCfg->start() ? stmtIndex(fCfg->start()) : -1;
        for (int r = -1; r < n; ++r) {
            const int root = r < 0 ? first : r;
            if (root < 0 || pre[root] >= 0)
                continue;
            int depth = 0;
            pre[root] = count;
            order[count++] = root;
            path[depth] = root;
            next[depth++] = aStart[root];
            while (depth > 0) {
                const int v = path[depth - 1];
                if (next[depth - 1] == aStart[v + 1]) {
                    last[v] = count - 1;
                    --depth;
                    continue;
                }
                const int w = aSucc[next[depth - 1]++];
                if (w >= 0 && pre[w] < 0) {
                    pre[w] = count;
                    order[count++] = w;
                    path[depth] = w;
                    next[depth++] = aStart[w];
                }
            }
        }
        auto below = [&](int aHead, int aV) { return pre[aHead] <= pre[aV] && pre[aV] <= last[aHead]; };
        // The predecessors by the same edges: a counted loop's way back (in-port 1 of its entry) leads
        // to the end instead.
        const int* predStart = fPredStart.begin();
        const int* pred = fPred.begin();
        auto wayIn = [&](int aV, int aK) {
            return aK == predStart[aV] || !AbstractForEntryStmt::isa(fStmts.get(aV)) ? pred[aK] : -1;
        };
        // header[v]: the head of the innermost loop holding v (v not its head), -1 for none; an inner
        // loop, once found, is one with its head (the union-find's rep).
        Array<int> headerA(fPool, n, -1), repA(fPool, n), inBodyA(fPool, n, -1);
        Array<std::uint8_t> isHeadA(fPool, n, 0);
        int* header = headerA.begin();
        int* rep = repA.begin();
        int* inBody = inBodyA.begin();
        std::uint8_t* isHead = isHeadA.begin();
        for (int v = 0; v < n; ++v)
            rep[v] = v;
        auto find = [&](int aV) { return unionFindRoot(rep, aV); };
        int* work = path; // free again
        for (int p = count - 1; p >= 0; --p) {
            const int h = order[p];
            int top = 0;
            for (int k = predStart[h]; k < predStart[h + 1]; ++k) {
                const int y = wayIn(h, k);
                if (y < 0 || !below(h, y))
                    continue;
                isHead[h] = 1;
                const int z = find(y);
                if (z != h && inBody[z] != h) {
                    inBody[z] = h;
                    work[top++] = z;
                }
            }
            if (!isHead[h])
                continue;
            for (int i = 0; i < top; ++i) {
                const int z = work[i];
                for (int k = predStart[z]; k < predStart[z + 1]; ++k) {
                    const int in = wayIn(z, k);
                    if (in < 0)
                        continue;
                    const int y = find(in);
                    if (y == h || inBody[y] == h)
                        continue;
                    if (!below(h, y))
                        return false; // a way into the loop past its head
                    inBody[y] = h;
                    work[top++] = y;
                }
            }
            for (int i = 0; i < top; ++i) {
                header[work[i]] = h;
                rep[work[i]] = h;
            }
        }
        // With every loop entered by its head, an edge from inside loop h stays in it when it leads to
        // h, to a statement of h's own, or to the head of a loop right inside h.
        auto innermost = [&](int aV) { return isHead[aV] ? aV : header[aV]; };
        for (int v = 0; v < n; ++v) {
            const int h = innermost(v);
            Stmt* st = fStmts.get(v);
            if (h < 0 || st->numOutEdges() <= 1 || AbstractForEntryStmt::isa(st) || AbstractForExitStmt::isa(st))
                continue;
            for (int k = aStart[v]; k < aStart[v + 1]; ++k) {
                const int w = aSucc[k];
                if (w >= 0 && w != h && header[w] != h) {
                    aExits.append(v);
                    break;
                }
            }
        }
        return true;
    }

    // The statements that an edge of a depth-first walk from each statement in turn comes back to (the
    // heads of the cycles), counted up to 2.
    int cycleHeads(int aNum, const int* aSucc) {
        if (aNum <= 0)
            return 0;
        const int* start = fSuccStart.begin();
        Array<std::uint8_t> stateA(fPool, aNum, 0); // 0 not reached, 1 on the walk's path, 2 done
        std::uint8_t* state = stateA.begin();
        // The walk's path and each step's next edge, pairwise: the table doubles with the depth.
        GrowableArray<int> walkA(fPool);
        int* walk = nullptr;
        int depth = 0;
        auto push = [&](int aV) {
            if (2 * depth + 2 > walkA.size()) {
                walkA.resizeExactly(std::max(2 * walkA.size(), 64));
                walk = walkA.begin();
            }
            walk[2 * depth] = aV;
            walk[2 * depth + 1] = start[aV];
            ++depth;
        };
        int heads = 0, head = -1;
        for (int root = 0; root < aNum; ++root) {
            if (state[root] != 0)
                continue;
            state[root] = 1;
            push(root);
            while (depth > 0) {
                const int v = walk[2 * depth - 2];
                int& k = walk[2 * depth - 1];
                if (k == start[v + 1]) {
                    state[v] = 2;
                    --depth;
                    continue;
                }
                const int w = aSucc[k++];
                if (w < 0)
                    continue;
                if (state[w] == 1) {
                    if (w != head) {
                        head = w;
                        if (++heads >= 2)
                            return heads;
                    }
                } else if (state[w] == 0) {
                    state[w] = 1;
                    push(w);
                }
            }
        }
        return heads;
    }

    [[gnu::always_inline]] void markIfLiveFromStart(Node* aNode) { markIfLiveFromStart(aNode, startKind(aNode)); }
    [[gnu::always_inline]] void markIfLiveFromStart(Node* aNode, StartKind aKind) {
        bool live = startLive(aNode, aKind);
        if (!live && fKeepVars)
            if (VarExpr* v = VarExpr::cast(aNode))
                live = keptVar(v->var());
        if (!live && fKeepNodes && fKeepNodes->contains(aNode))
            live = true;
        if (live)
            enqueue(aNode);
    }

    // The statements' part of the start marking (collectNodes did the rest); the graph is as
    // collectNodes found it. Liveness is a closure: the order of queueing does not change it.
    void initialMarking() {
        markLoopExitBranches();
        for (Stmt* s : fStmts) {
            if (ParallelVarClassifierStmt::isa(s))
                fRecomputeUseDef = true;
            markIfLiveFromStart(s);
        }
    }

    // aRoot, when not null, is the node's root statement, known to the caller.
    [[gnu::always_inline]] void enqueue(Node* aNode, Stmt* aRoot = nullptr) {
        if (!aNode || aNode->markedForDeletion() || fMarks.test(aNode, NodeMarks::kQueued))
            return;
        fMarks.set(aNode, NodeMarks::kQueued);
        fQueue.push({aNode, aRoot});
    }

    void enqueueDeps(int aStmt) {
        for (int k = fDepStart[aStmt]; k < fDepStart[aStmt + 1]; ++k)
            enqueue(fStmts.get(fDeps[k]));
    }

    // A definition may be named by its written occurrence: the store around it is what must stay.
    void enqueueDef(Node* aDef) {
        enqueue(aDef);
        for (Node* n = aDef; n && !Stmt::isa(n); n = n->outData()) {
            if (AssignExpr::isa(n) || VirtualAssignExpr::isa(n) || AbstractCallExpr::isa(n)) {
                enqueue(n);
                return;
            }
            if (Stmt::isa(n->outData())) {
                enqueue(n->outData());
                return;
            }
        }
    }

    // Whether an operand (not the statement itself) of a counted loop's entry computes its range.
    static bool inRangeOf(Node* aNode, ForEntryStmt* aEntry) {
        Node* range = aEntry->indexVectorExpr();
        if (!range || !aNode->outData())
            return false;
        for (Node* n = aNode; n && n != aEntry; n = n->outData())
            if (n == range)
                return true;
        return false;
    }

    static bool isLazyOperand(const Node* aConsumer, int aIndex) {
        const int op = aConsumer->op();
        return (op == CORE_CONDITIONAL && aIndex > 0) ||
               ((op == CORE_LOGICAL_AND || op == CORE_LOGICAL_OR) && aIndex == 1);
    }

    // A live expression under dead consumers that only some runs evaluate (an arm of ?:, the right
    // side of && or ||) keeps the outermost such choice: rescued alone it would run every time.
    void keepChoiceAbove(Node* aNode) {
        Node* choice = nullptr;
        for (Node* n = aNode; n->outData() && !Stmt::isa(n->outData()) && !live(n->outData()); n = n->outData())
            if (isLazyOperand(n->outData(), n->outDataDstIndex()))
                choice = n->outData();
        if (choice)
            enqueue(choice);
    }

    void propagate() {
        // What a live node makes live through its statement is the same for every node of that
        // statement: it is done once per statement (the range of a counted loop and the rest apart).
        constexpr std::uint8_t kStmtDone = 1, kRangeDone = 2, kClassKnown = 4, kCountedEntry = 8;
        Array<std::uint8_t> doneA(fPool, fStmts.size());
        std::uint8_t* done = doneA.begin();
        while (!fQueue.isEmpty()) {
            const Queued top = fQueue.top();
            fQueue.pop();
            Node* n = top.node;
            Stmt* s = top.root;
            markLive(n);
            const std::uint8_t flags = startSlot(n).flags;
            // Liveness only grows: an expression whose consumer is live now never needs rescuing.
            if (!(flags & kFlagStmt) && n->outData() && !live(n->outData())) {
                fRescue.append(n);
                keepChoiceAbove(n);
            }
            if (flags & kFlagReadsDefs)
                for (UseDef::NodeIterator it = fUseDef->defs(n); it.hasCurrent(); it.advance())
                    enqueueDef(it.current());
            if (!s)
                s = n->rootStmt();
            // An operand whose consumer is n has n's root statement.
            if (!(flags & kFlagClassifier))
                for (int i = 0; i < n->numInData(); ++i)
                    if (Node* in = n->inData(i))
                        enqueue(in, in->outData() == n ? s : nullptr);
            if (flags & kFlagStructural)
                continue;
            const int si = stmtIndex(s);
            if (si < 0)
                continue;
            // Computing a loop's range decides that the loop is entered, not that it goes round again:
            // only what controls the way in becomes live.
            if (!(done[si] & kClassKnown))
                done[si] |= kClassKnown | (ForEntryStmt::isa(s) ? kCountedEntry : 0);
            if (ForEntryStmt* entry = done[si] & kCountedEntry ? static_cast<ForEntryStmt*>(s) : nullptr;
                entry && inRangeOf(n, entry)) {
                if (done[si] & kRangeDone)
                    continue;
                done[si] |= kRangeDone;
                Edge* in = entry->loopEntryEdge();
                const int pi = in ? stmtIndex(in->src()) : -1;
                if (pi >= 0) {
                    if (isBranch(in->src()))
                        enqueue(in->src());
                    enqueueDeps(pi);
                }
                continue;
            }
            if (done[si] & kStmtDone)
                continue;
            done[si] |= kStmtDone;
            // A loop's entry and exit decide together.
            if (AbstractForEntryStmt* entry = AbstractForEntryStmt::cast(s))
                enqueue(entry->abstractForExitStmt());
            if (AbstractForExitStmt::isa(s))
                enqueue(s->pred(0));
            enqueueDeps(si);
        }
    }

    // A live expression under a dead consumer keeps running as a statement of its own.
    void rescue() {
        // The live expressions with a dead consumer are among those propagate set aside. Each becomes a
        // statement of its own before its root statement, in the order the statement evaluates them
        // (operands left to right): the serials give that order only while the statement is as parsed,
        // and a call moved out of order runs its side effects in the wrong order.
        // The nodes made here are statements or not live: they are none of them.
        if (fRescue.isEmpty())
            return;
        std::sort(fRescue.begin(), fRescue.end(),
                  [](const Node* aA, const Node* aB) { return aA->serial() < aB->serial(); });
        for (Node* n : fRescue) {
            if (!needsRescue(n))
                continue;
            if (ExprStmt::isa(n->outData()))
                markLive(n->outData());
            else
                fMarks.set(n, NodeMarks::kRescued);
        }
        NodeFactory nf(fCfg);
        GrowableArray<Node*> stack(fPool);
        for (Node* n : fRescue) {
            if (!fMarks.test(n, NodeMarks::kRescued) || !needsRescue(n))
                continue;
            // One walk of the root statement takes every rescued expression in it; once taken, an
            // expression's consumer is its live statement and it is passed over here.
            Stmt* s = n->rootStmt();
            bool found = false;
            stack.clear();
            stack.append(s);
            while (!stack.isEmpty()) {
                Node* m = stack.get(stack.size() - 1);
                stack.removeAt(stack.size() - 1);
                if (m != s && fMarks.test(m, NodeMarks::kRescued)) {
                    found |= m == n;
                    if (needsRescue(m))
                        rescueBefore(nf, m, s);
                    continue;
                }
                for (int i = m->numInData() - 1; i >= 0; --i)
                    if (Node* in = m->inData(i); in && in->outData() == m)
                        stack.append(in);
            }
            if (!found && needsRescue(n))
                rescueBefore(nf, n, s);
        }
    }

    bool needsRescue(Node* aNode) const {
        if (aNode->markedForDeletion() || !live(aNode) || Stmt::isa(aNode))
            return false;
        Node* c = aNode->outData();
        return c && !live(c);
    }

    void rescueBefore(NodeFactory& aFactory, Node* aNode, Stmt* aStmt) {
        if (!(aStmt->numInEdges() == 1 || ForEntryStmt::isa(aStmt) || ParallelForEntryStmt::isa(aStmt))) {
            client_assertion_failed(kPath, __LINE__,
                                    "st->numInEdges() == 1 || ForLoopStmt::isa(st) || "
                                    "ParallelForLoopStmt::isa(st)");
            return;
        }
        Node* c = aNode->outData();
        c->setInData(c->inDataIndex(aNode), nullptr);
        ExprStmt* w = aFactory.exprStmt(Expr::cast(aNode));
        // The walk of the edges comes to it right before aStmt when that has one way in.
        fOrderLost = fOrderLost || aStmt->numInEdges() != 1;
        if (fOrderTables && !fOrderLost) {
            fRescuedStmts.append(aStmt);
            fRescuedStmts.append(w);
            fMarks.set(aStmt, NodeMarks::kRescueBefore);
        }
        fCfg->insertStmt(aStmt->inEdge(0), w);
        w->derivedFrom(aStmt);
        markLive(w);
    }

    // --- Regions ---------------------------------------------------------------------------------

    bool isBranchFeedingLivePhi(Region* aRegion) const {
        MergeStmt* merge = nullptr;
        if (IfRegion* r = IfRegion::cast(aRegion))
            merge = r->mergeStmt();
        else if (SwitchRegion* r = SwitchRegion::cast(aRegion))
            merge = r->mergeStmt();
        if (!merge)
            return false;
        for (Stmt* s = merge->succ(); s && isPhiStmt(s); s = s->succ())
            if (live(s))
                return true;
        return false;
    }

    // The first statement of the block that calls a function known never to return.
    static Stmt* findNoReturnCall(BasicBlockRegion* aRegion, GrowableArray<Node*>& aStack) {
        for (int i = 0; i < aRegion->numStmts(); ++i) {
            Stmt* s = aRegion->stmt(i);
            aStack.clear();
            for (int k = s->numInData() - 1; k >= 0; --k)
                if (Node* op = s->inData(k))
                    aStack.append(op);
            while (!aStack.isEmpty()) {
                Node* n = aStack.get(aStack.size() - 1);
                aStack.removeAt(aStack.size() - 1);
                if (AbstractCallExpr::isa(n)) {
                    Fcn* callee = Fcn::cast(call_node_fcn_const(n));
                    if (callee && cg_fcn_is_noreturn(callee))
                        return s;
                }
                for (int k = n->numInData() - 1; k >= 0; --k)
                    if (Node* op = n->inData(k))
                        aStack.append(op);
            }
        }
        return nullptr;
    }

    // Nothing after a call that never returns runs: the rest of its block goes, and so do the regions
    // that follow it in the same chain. Returns the region that now stands for the block.
    BasicBlockRegion* truncateAfterNoReturnCall(BasicBlockRegion* aRegion, Stmt* aCall,
                                                IdSet<Region*>& aAfterNoReturn) {
        int removed = 0;
        for (SeseStmt* t = SeseStmt::cast(aCall->succ()); t; t = SeseStmt::cast(aCall->succ())) {
            if (!(fPst->enclosingRegion(t) == aRegion)) {
                client_assertion_failed(kPath, __LINE__, "fPst->enclosingRegion(thisStmt) == aRegion");
                break;
            }
            cg_node_mark_for_deletion(t);
            fCfg->removeStmt(t);
            ++fCount;
            ++removed;
            fChainsBroken = true;
        }
        BasicBlockRegion* region = aRegion;
        if (removed > 0) {
            region = new (fPst->pool()) BasicBlockRegion();
            for (int i = 0; i < aRegion->numStmts(); ++i) {
                Stmt* s = aRegion->stmt(i);
                fPst->appendStmt(region, s);
                if (s == aCall)
                    break;
            }
            region->setEntry(aRegion->entryStmt(), aRegion->entryPort());
            region->setExit(aCall, 0);
            aRegion->setExit(aCall, 0);
            if (Region* parent = aRegion->parent()) {
                for (int i = 0; i < parent->numChildren(); ++i)
                    if (parent->child(i) == aRegion)
                        parent->replaceChild(i, region);
            } else {
                fPst->setRoot(region);
            }
        }
        Region* chain = region->parent();
        if (ChainRegion::isa(chain)) {
            for (Region* r = region;;) {
                if (holdsEnd(r))
                    break; // nothing follows the end
                Edge* exit = r->exitEdge();
                Stmt* dst = exit ? exit->dst() : nullptr;
                if (!dst) {
                    client_assertion_failed(kPath, __LINE__, "dst");
                    break;
                }
                Region* next = fPst->enclosingRegion(dst);
                while (next && next->parent() != chain && next != chain)
                    next = next->parent();
                if (!next || next == chain || next->parent() != chain || next == r)
                    break;
                // The block of the end statement stays, the end must: its other statements go.
                if (BasicBlockRegion* last = BasicBlockRegion::cast(next); last && holdsEnd(last)) {
                    for (int i = 0; i < last->numStmts(); ++i)
                        if (SeseStmt* t = SeseStmt::cast(last->stmt(i)); t && !t->markedForDeletion()) {
                            fChainsBroken = true;
                            cg_node_mark_for_deletion(t);
                            fCfg->removeStmt(t);
                            ++fCount;
                        }
                    break;
                }
                aAfterNoReturn.put(next);
                fChainsBroken = true;
                ++fCount;
                r = next;
            }
        }
        return region;
    }

    bool holdsEnd(Region* aRegion) const { return aRegion->exitStmt() == fCfg->end(); }

    // An unstructured region keeps statements of its own beside its child regions; a live one among
    // them keeps the region, as a live child would.
    bool holdsLiveStmt(Region* aRegion) const {
        if (UnstructuredRegion* u = UnstructuredRegion::cast(aRegion))
            for (int i = 0; i < u->numStmts(); ++i)
                if (live(u->stmt(i)))
                    return true;
        return false;
    }

    // Whether the region was bypassed: one without a way out (it runs into the end) stays.
    bool removeRegion(Region* aRegion, NodeFactory& aFactory) {
        if (!aRegion) {
            client_assertion_failed(kPath, __LINE__, "aRegion");
            return false;
        }
        Edge* entry = aRegion->entryEdge();
        Stmt* src = entry ? entry->src() : nullptr;
        if (!src) {
            client_assertion_failed(kPath, __LINE__, "srcStmt");
            return false;
        }
        if (!aRegion->exitEdge())
            return false;
        const int srcIndex = entry->srcOutIndex();
        Region* first = aRegion;
        Region* last = nullptr;
        if (ChainRegion::isa(aRegion)) {
            first = aRegion->child(0);
            last = aRegion->child(aRegion->numChildren() - 1);
            if (!(first != last))
                client_assertion_failed(kPath, __LINE__, "firstRegion != lastRegion");
        }
        // The comments at the region's edges say something about what stood there: they stay.
        GrowableArray<Stmt*> comments(fPool);
        for (Region* r : {first, last == first ? nullptr : last}) {
            if (BasicBlockRegion* bb = BasicBlockRegion::cast(r))
                for (int i = 0; i < bb->numStmts(); ++i)
                    if (CommentStmt::isa(bb->stmt(i)))
                        comments.append(aFactory.cloneStmt(bb->stmt(i)));
        }
        cg_edge_connect_edges(entry, aRegion->exitEdge());
        // Statements inserted one after another on one edge keep their order.
        if (Edge* e = src->outEdge(srcIndex))
            for (Stmt* c : comments)
                fCfg->insertStmt(e, SeseStmt::cast(c));
        return true;
    }

    void removeDeadRegions() {
        if (!fPst || !fPst->root())
            return;
        fAllReached = false; // a region that goes cuts off what it holds
        IdSet<Region*> afterNoReturn(fPool);
        GrowableArray<Region*> list(fPool, 0), stack(fPool);
        GrowableArray<int> stackParent(fPool);
        GrowableArray<Node*> scratch(fPool);
        Region* root = fPst->root();
        // The list holds every region: counted first, so that it and the marks by its places are made at
        // their size once (grown by doubling on a deep nest, the list and its last copy took as much
        // again). A region's marks and its parent's place go by its place in the list: sets of regions
        // held a slot per region of a deep nest, most of them dead at first.
        int regions = 0;
        stack.append(root);
        while (!stack.isEmpty()) {
            Region* r = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            ++regions;
            for (int i = r->numChildren() - 1; i >= 0; --i)
                if (Region* c = r->child(i))
                    stack.append(c);
        }
        list.reserveExactly(regions);
        constexpr std::uint8_t kDead = 1, kCommentOnly = 2;
        Array<std::uint8_t> marksA(fPool, regions, 0);
        Array<int> parentA(fPool, regions, -1);
        std::uint8_t* marks = marksA.begin();
        int* parent = parentA.begin();
        stack.append(root);
        stackParent.append(-1);
        while (!stack.isEmpty()) {
            Region* r = stack.get(stack.size() - 1);
            const int up = stackParent.get(stackParent.size() - 1);
            stack.removeAt(stack.size() - 1);
            stackParent.removeAt(stackParent.size() - 1);
            const int at = list.size();
            parent[at] = up;
            for (int i = r->numChildren() - 1; i >= 0; --i)
                if (Region* c = r->child(i)) {
                    stack.append(c);
                    stackParent.append(at);
                }
            if (BasicBlockRegion* bb = BasicBlockRegion::cast(r)) {
                BasicBlockRegion* tested = bb;
                if (Stmt* call = fNoReturnCalls ? findNoReturnCall(bb, scratch) : nullptr) {
                    tested = truncateAfterNoReturnCall(bb, call, afterNoReturn);
                    if (!tested)
                        client_assertion_failed(kPath, __LINE__, "bbRegion");
                }
                // A truncated block has left the tree for the one in its place, under the same parent:
                // that one is not in the list, and the block itself is not dead.
                if (tested == bb) {
                    bool allComments = true, anyLive = false;
                    for (int i = 0; i < tested->numStmts(); ++i) {
                        Stmt* s = tested->stmt(i);
                        allComments = allComments && CommentStmt::isa(s);
                        anyLive = anyLive || live(s);
                    }
                    marks[at] = (allComments ? kCommentOnly : 0) | (!anyLive ? kDead : 0);
                }
            } else if (r != root && !live(r->entryStmt()) && !live(r->exitStmt()) && !holdsLiveStmt(r)) {
                if (!(fInSsa && isBranchFeedingLivePhi(r)))
                    marks[at] = kDead;
            }
            list.append(r);
        }
        // A region that holds live code is not dead, nor is anything around it.
        for (int i = 0; i < regions; ++i)
            if (!(marks[i] & kDead))
                for (int p = parent[i]; p >= 0 && (marks[p] & kDead); p = parent[p])
                    marks[p] &= static_cast<std::uint8_t>(~kDead);
        NodeFactory nf(fCfg);
        const bool cut = !afterNoReturn.isEmpty();
        for (int i = 0; i < regions; ++i) {
            Region* r = list.get(i);
            const bool gone = (marks[i] & kDead && !(marks[i] & kCommentOnly)) || (cut && afterNoReturn.contains(r));
            // A truncated block has no parent left.
            if (!gone || !r->parent())
                continue;
            const int p = parent[i];
            if (!(marks[p] & kDead) && !(cut && afterNoReturn.contains(list.get(p))) && removeRegion(r, nf))
                ++fCount;
        }
    }

    // --- Statements and branches -------------------------------------------------------------------

    // The statements that go unless a region took them: all were in the first walk (those made since are
    // live), and none becomes live after the rescue. A large graph's list goes again where the region
    // tree is built (dropDeadListBesideTree): it would lie beside it.
    void collectDeadStmts() {
        fLargeGraph = mempool_held_bytes(fCfg->pool()) >= kCutOffCompactionBelow;
        fDeadListed = true;
        int dead = 0;
        for (Stmt* s : fStmts) {
            const bool sese = SeseStmt::isa(s);
            const bool comment = sese && CommentStmt::isa(s);
            fAnyComment = fAnyComment || comment;
            dead += sese && !live(s) && !comment ? 1 : 0;
            fBranchOrLoopDead = fBranchOrLoopDead ||
                                (!sese && !live(s) && !(MergeStmt::isa(s) && !AbstractForEntryStmt::isa(s)));
        }
        fDeadStmts.reserveExactly(dead);
        for (Stmt* s : fStmts)
            if (SeseStmt::isa(s) && !live(s) && !CommentStmt::isa(s))
                fDeadStmts.append(s);
    }

    // On a large graph the dead statements left are found again in the order of the graph once the tree
    // went (removeDeadStmts), instead of their list lying beside the tree.
    void dropDeadListBesideTree() {
        if (!fLargeGraph || !fDeadListed)
            return;
        fDeadListed = false;
        fDeadStmts.releaseStorage();
    }

    // Whether no region can be dead: every statement is live but comments, the merges of ifs and
    // whiles, and the dead statements of blocks, all of which went before (removeDeadOfLiveBlocks). A
    // region that holds anything else holds a live statement, and one that holds only comments (a
    // block) stays. The tree is then not built for the regions' removal; a run of its own builds it
    // only for the pass after, which builds it as well when it needs one.
    bool noRegionGoes() const {
        return !fBetweenFolds && !fLoopEnds && fDeadListed && !fInSsa && !fNoReturnCalls && !fBranchOrLoopDead &&
               fDeadStmts.isEmpty() && !analysis::AnalysisManager::pstAtHand(fFcn);
    }

    // Whether the dead statements left all lie in blocks of dead statements (removeDeadOfLiveBlocks
    // took the others), with no branch or loop dead and no comment in the function: every region that
    // could go is then such a block (each construct holds its live branch, and a chain a construct), and
    // its statements taken out one by one leave the same edges as the block bypassed, which would keep
    // its comments. The tree is not built for that; the count stays one a block, as the regions' would.
    bool onlyDeadBlocksGo() {
        if (fBetweenFolds || fLoopEnds || !fDeadListed || fInSsa || fNoReturnCalls || fBranchOrLoopDead ||
            fAnyComment || !fBlocksMarked || analysis::AnalysisManager::pstAtHand(fFcn))
            return false;
        const unsigned reached = stampReachedUnlessAll();
        int blocks = 0, stmts = 0;
        for (Stmt* s : fDeadStmts) {
            if (!reachedFrom(s, reached))
                continue; // cut off: no region holds it, and the compaction frees it
            if (!blockStmt(s) || !fMarks.test(s, NodeMarks::kRunSeen) || fMarks.test(s, NodeMarks::kLiveRun) ||
                s->numInEdges() != 1 || s->numOutEdges() != 1)
                return false;
            ++stmts;
            Edge* in = s->inEdge(0);
            Stmt* p = in ? in->src() : nullptr;
            blocks += p && SeseStmt::isa(p) && !live(p) && blockStmt(p) ? 0 : 1;
        }
        if (stmts == 0)
            return false; // no block goes: the old way, which may carry the tree to the next pass
        fDeadBlocksOnly = true;
        fDeadBlocks = blocks;
        return true;
    }

    // A statement the region tree puts in a block: no way in or out besides one each, no merge, no
    // branch.
    static bool blockStmt(const Stmt* aStmt) {
        return aStmt->numInEdges() <= 1 && aStmt->numOutEdges() <= 1 && !MergeStmt::isa(aStmt) &&
               !SplitStmt::isa(aStmt);
    }

    // The dead statements of a block that keeps a live one go before the region tree is built: no
    // region around them is dead, so they would go one by one after the regions' removal anyway, and
    // the tree of what is left is the smaller (after constant folding, most statements are dead). Not
    // where a tree is at hand (the removals would make it stale), nor where the blocks' removal takes
    // more than the regions (calls that never return) or statements hold phis.
    void removeDeadOfLiveBlocks() {
        if (!fDeadListed || fInSsa || fNoReturnCalls || fDeadStmts.isEmpty() ||
            (fLoopTree && fLoopTree->builtAt() == fCfg->modCount()) || analysis::AnalysisManager::pstAtHand(fFcn))
            return;
        fBlocksMarked = true;
        const unsigned reached = stampReachedUnlessAll();
        int kept = 0;
        for (Stmt* s : fDeadStmts) {
            if (reachedFrom(s, reached) && blockStmt(s)) {
                if (!fMarks.test(s, NodeMarks::kRunSeen))
                    markBlockRun(s);
                if (fMarks.test(s, NodeMarks::kLiveRun)) {
                    fCfg->removeStmt(SeseStmt::cast(s));
                    ++fRemovedBeforeTree;
                    continue;
                }
            }
            fDeadStmts.get(kept++) = s;
        }
        fDeadStmts.removeRange(kept, fDeadStmts.size() - kept);
    }
    // Marks the run of block statements aStmt lies in as seen, and as live when one of them is.
    void markBlockRun(Stmt* aStmt) {
        Stmt* first = aStmt;
        for (;;) {
            Edge* in = first->numInEdges() == 1 ? first->inEdge(0) : nullptr;
            Stmt* p = in ? in->src() : nullptr;
            if (!p || p == aStmt || !blockStmt(p))
                break;
            first = p;
        }
        bool anyLive = false;
        Stmt* last = first;
        for (Stmt* q = first;;) {
            anyLive = anyLive || live(q);
            fMarks.set(q, NodeMarks::kRunSeen);
            last = q;
            Edge* out = q->numOutEdges() == 1 ? q->outEdge(0) : nullptr;
            Stmt* next = out ? out->dst() : nullptr;
            if (!next || !blockStmt(next) || fMarks.test(next, NodeMarks::kRunSeen))
                break;
            q = next;
        }
        if (!anyLive)
            return;
        for (Stmt* q = first;; q = q->outEdge(0)->dst()) {
            fMarks.set(q, NodeMarks::kLiveRun);
            if (q == last)
                break;
        }
    }

    // The dead statements still reached from the start (a region's removal cut the others off).
    void removeDeadStmts() {
        if (!fDeadListed) {
            Array<Stmt*>* order = fCfg->topological(fPool);
            for (Stmt* s : *order)
                if (SeseStmt::isa(s) && !live(s) && !CommentStmt::isa(s))
                    removeDeadStmt(s);
            poolDelete(order);
            return;
        }
        if (fDeadStmts.isEmpty())
            return;
        const unsigned reached = stampReachedUnlessAll();
        int removed = 0;
        for (Stmt* s : fDeadStmts)
            if (reachedFrom(s, reached) && removeDeadStmt(s))
                fDeadStmts.get(removed++) = s;
        if (fDeadBlocksOnly)
            fCount += fDeadBlocks - removed;
        if (!fCarried.isNull() && removed > 0 &&
            !fCarried->stmtsRemoved(reinterpret_cast<SeseStmt* const*>(fDeadStmts.begin()), removed))
            dropCarriedTree();
        fDeadStmts.releaseStorage();
    }
    bool removeDeadStmt(Stmt* aStmt) {
        if (cg_node_is_marked_for_deletion(aStmt)) {
            client_assertion_failed(kPath, __LINE__, "!cg_node_is_marked_for_deletion(stmt)");
            return false;
        }
        fCfg->removeStmt(SeseStmt::cast(aStmt));
        ++fCount;
        return true;
    }

    // First edge behind aFrom whose destination is live, searching through dead statements only.
    Edge* nextLiveEdge(Edge* aFrom) {
        const unsigned seen = fCfg->newWalkStamp();
        GrowableArray<Edge*> stack(fPool);
        stack.append(aFrom);
        while (!stack.isEmpty()) {
            Edge* e = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            Stmt* d = e->dst();
            if (!d)
                continue;
            if (live(d))
                return e;
            if (Cfg::stamped(d, seen))
                continue;
            Cfg::stamp(d, seen);
            for (int i = d->numOutEdges() - 1; i >= 0; --i)
                if (Edge* o = d->outEdge(i))
                    stack.append(o);
        }
        return nullptr;
    }

    // The edge into the join of the dead branch aBranch: the first merge (not a loop's head) that every
    // way from the branch passes, found by post-dominance over the dead statements it reaches, the live
    // ones it runs into standing for one exit. The first live statement may lie past the joins of
    // enclosing ifs (their merges are not live), where a merge before it would join the arms in the
    // wrong nesting. Null when the ways meet at no such merge, or when the walk would take more than
    // aBudget statements; aBudget loses what the walk took.
    Edge* joinEdge(Stmt* aBranch, long& aBudget) {
        IdMap<Stmt*, int> index(fPool);
        GrowableArray<Stmt*> stmts(fPool);
        GrowableArray<int> succStart(fPool), succ(fPool);
        stmts.append(nullptr); // 0: the exit
        stmts.append(aBranch);
        index.put(aBranch, 1);
        // Vertices are numbered as found, so the successors of each go in order.
        for (int v = 1; v < stmts.size(); ++v) {
            if (stmts.size() > aBudget) {
                aBudget -= stmts.size();
                return nullptr;
            }
            succStart.append(succ.size());
            Stmt* s = stmts.get(v);
            for (int i = 0; i < s->numOutEdges(); ++i) {
                Edge* o = s->outEdge(i);
                Stmt* d = o ? o->dst() : nullptr;
                int w = 0;
                if (d && !live(d) && !index.get(d, w)) {
                    w = stmts.size();
                    stmts.append(d);
                    index.put(d, w);
                }
                succ.append(w);
            }
        }
        const int n = stmts.size();
        aBudget -= n;
        // The exit has no successors.
        GrowableArray<int> start(fPool);
        start.append(0);
        for (int v = 1; v < n; ++v)
            start.append(succStart.get(v - 1));
        start.append(succ.size());
        GrowableArray<int> predStart(fPool), pred(fPool);
        predStart.resizeExactly(n + 1);
        pred.resizeExactly(succ.size() + 1);
        for (int v = 0; v <= n; ++v)
            predStart.get(v) = 0;
        for (int k = 0; k < succ.size(); ++k)
            ++predStart.get(succ.get(k) + 1);
        for (int v = 0; v < n; ++v)
            predStart.get(v + 1) += predStart.get(v);
        GrowableArray<int> fill(fPool);
        for (int v = 0; v < n; ++v)
            fill.append(predStart.get(v));
        for (int v = 1; v < n; ++v)
            for (int k = start.get(v); k < start.get(v + 1); ++k)
                pred.get(fill.get(succ.get(k))++) = v;
        const IndexGraph graph{n, start.begin(), succ.begin(), predStart.begin(), pred.begin()};
        Array<int> order(fPool, n), ipdom(fPool, n, -1);
        const int reached = graphPostOrder(graph, 0, true, fPool, order.begin());
        graphImmediateDominators(graph, 0, true, order.begin(), reached, fPool, ipdom.begin());
        int j = ipdom.begin()[1];
        while (j > 0 && !(MergeStmt::isa(stmts.get(j)) && !AbstractForEntryStmt::isa(stmts.get(j))))
            j = ipdom.begin()[j];
        if (j <= 0)
            return nullptr;
        Stmt* join = stmts.get(j);
        int w = 0;
        for (int i = 0; i < join->numInEdges(); ++i)
            if (Edge* in = join->inEdge(i); in && in->src() && index.get(in->src(), w))
                return in;
        return nullptr;
    }

    void bypassDeadBranches() {
        GrowableArray<Edge*> work(fPool);
        // The joins' walks take a few statements for each one the walk here passes: the run stays linear
        // where dead branches follow one another in a long run of code no region holds.
        long budget = 1 << 16;
        if (fCfg->startEdge())
            work.append(fCfg->startEdge());
        while (!work.isEmpty()) {
            Edge* e = work.get(work.size() - 1);
            work.removeAt(work.size() - 1);
            Stmt* n = e->dst();
            if (!n || fMarks.test(n, NodeMarks::kVisited))
                continue;
            fMarks.set(n, NodeMarks::kVisited);
            budget += 8;
            if (isBranch(n) && !live(n)) {
                Edge* l = joinEdge(n, budget);
                if (!l)
                    l = nextLiveEdge(e);
                if (!(l != nullptr && e != l)) {
                    client_assertion_failed(kPath, __LINE__, "nextLiveEdge!=0 && currEdge!=nextLiveEdge");
                    continue;
                }
                fCollapse = true;
                const int k = n->numInEdges();
                MergeStmt* m = fCfg->createMerge(k + 1);
                deriveTag(m, n);
                for (int j = 0; j < k; ++j)
                    if (Edge* in = n->inEdge(j))
                        fCfg->redirectDst(in, m, j);
                Stmt* d = l->dst();
                const int di = l->dstInIndex();
                fCfg->redirectDst(l, m, k);
                fCfg->connect(m, 0, d, di);
                n->markForDeletion();
                ++fCount;
                fMarks.set(m, NodeMarks::kVisited);
                work.append(m->outEdge(0));
                continue;
            }
            for (int i = n->numOutEdges() - 1; i >= 0; --i)
                if (Edge* o = n->outEdge(i))
                    work.append(o);
        }
    }

    // --- Variables ---------------------------------------------------------------------------------

    // Locals nothing refers to go; an input whose incoming value nobody reads gives its body uses to a
    // local and keeps a fresh, unread parameter in its place.
    // What the removal of unused variables asks of the chains, taken before the regions and statements
    // go, so that the chains can go first and their room serve that work: whether each input is
    // analysed, and which reads of inputs and outputs a value from the start reaches (kIncoming).
    // The chains are those of the graph before the removals; a node made after them has none.
    // The reads were marked as collectNodes met them (the run makes no read before this), and whether
    // a statement is to go as the dead ones were listed.
    void noteIncomingValues() {
        if (!fUseDef)
            return;
        fInputAnalyzed.reserve(fFcn->numInputs());
        for (int i = 0; i < fFcn->numInputs(); ++i)
            fInputAnalyzed.append(fUseDef->analyzed(fFcn->inputVar(i)));
        fIncomingNoted = true;
        fAnyDead = fDeadSeen;
        fUseDef.reset();
        // A run's manager would hold them through the removals, which make them stale: their room
        // serves the region tree and the compaction instead.
        if (fAnyDead)
            analysis::AnalysisManager::releaseUseDef(fFcn);
    }
    void noteIncomingValue(VarExpr* aUse) {
        Var* v = aUse->var();
        AnalyzedSlot& slot = varSlot(v);
        if (!slot.analyzed)
            fReadLeftOut = true;
        if (slot.io == AnalyzedSlot::kIoUnknown)
            slot.io = fFcn->isIoVar(v) ? AnalyzedSlot::kIo : AnalyzedSlot::kNotIo;
        if (slot.io != AnalyzedSlot::kIo)
            return;
        for (UseDef::NodeIterator d = fUseDef->defs(aUse); d.hasCurrent(); d.advance())
            if (StartStmt::isa(d.current())) {
                fMarks.set(aUse, NodeMarks::kIncoming);
                return;
            }
    }
    struct AnalyzedSlot {
        static constexpr std::uint8_t kIoUnknown = 0, kIo = 1, kNotIo = 2;
        const Var* var = nullptr;
        bool analyzed = false;
        std::uint8_t io = kIoUnknown; // asked of the reads only
    };
    // fUseDef->analyzed, and whether the variable is an input or output, through a small table: a
    // function's reads name its variables again and again.
    AnalyzedSlot& varSlot(Var* aVar) {
        const auto key = reinterpret_cast<std::uintptr_t>(aVar);
        AnalyzedSlot& slot = fAnalyzedSlots[((key >> 4) ^ (key >> 12)) % kAnalyzedSlots];
        if (slot.var != aVar)
            slot = {aVar, fUseDef->analyzed(aVar), AnalyzedSlot::kIoUnknown};
        return slot;
    }
    bool analyzedCached(Var* aVar) { return varSlot(aVar).analyzed; }
    // Whether a statement of a block is to go (all were in the first walk; those made since are live).
    void noteAnyDead() {
        if (fDeadListed) {
            fDeadSeen = !fDeadStmts.isEmpty();
            return;
        }
        for (Stmt* s : fStmts)
            if (SeseStmt::isa(s) && !live(s) && !CommentStmt::isa(s)) {
                fDeadSeen = true;
                return;
            }
    }
    bool inputAnalyzed(int aIndex) const {
        return fIncomingNoted ? aIndex < fInputAnalyzed.size() && fInputAnalyzed.get(aIndex)
                              : fUseDef->analyzed(fFcn->inputVar(aIndex));
    }
    bool incomingValue(VarExpr* aUse) const {
        if (fIncomingNoted)
            return fMarks.test(aUse, NodeMarks::kIncoming);
        for (UseDef::NodeIterator d = fUseDef->defs(aUse); d.hasCurrent(); d.advance())
            if (StartStmt::isa(d.current()))
                return true;
        return false;
    }

    // aOnly: the variables that may have lost their last occurrence (all, when null).
    void removeUnusedVars(const IdSet<Var*>* aOnly = nullptr) {
        GrowableArray<Var*> order(fPool);
        for (int i = 0; i < fFcn->numInputs(); ++i)
            if (inputAnalyzed(i))
                order.append(fFcn->inputVar(i));
        // Along the symbol list: a lookup by position walks the list from its head.
        if (Scope* locals = fFcn->localScope())
            for (Symbol* s = locals->head(); s; s = s->next())
                order.append(Var::cast(s));
        // The walk below asks the table of every variable expression, until each variable it looks
        // for is settled: an open table by address, as a map's lookup cost more than the rest of a
        // node's visit.
        int bits = 3;
        while ((1 << bits) < 2 * order.size())
            ++bits;
        const unsigned mask = (1u << bits) - 1;
        Array<Var*> keysA(fPool, 1 << bits, nullptr);
        Array<std::uint8_t> stateA(fPool, 1 << bits, 0);
        Var** keys = keysA.begin();
        std::uint8_t* state = stateA.begin();
        // kNever and kWithout are looked for still; kFound is settled (the variable stays as it is).
        constexpr std::uint8_t kNever = 1, kWithout = 2, kFound = 3, kIo = 4;
        auto slotOf = [&](const Var* aVar) {
            unsigned h = static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(aVar) * 0x9E3779B97F4A7C15ull) >>
                                               (64 - bits));
            while (keys[h] && keys[h] != aVar)
                h = (h + 1) & mask;
            return h;
        };
        int kept = 0, searched = 0;
        for (Var* v : order) {
            if (!v || keptVar(v) || (aOnly && !aOnly->contains(v)))
                continue;
            const unsigned h = slotOf(v);
            if (keys[h])
                continue;
            keys[h] = v;
            state[h] = kNever | (fFcn->isIoVar(v) ? kIo : 0);
            order.get(kept++) = v;
            ++searched;
        }
        order.removeRange(kept, order.size() - kept);
        if (searched == 0)
            return;
        for (Node* n = fCfg->firstNode(); n && searched > 0; n = n->next()) {
            VarExpr* use = VarExpr::cast(n);
            if (!use)
                continue;
            const unsigned h = slotOf(use->var());
            if (!keys[h] || (state[h] & 3) == kFound || n->markedForDeletion())
                continue;
            if (!(state[h] & kIo) || incomingValue(use)) {
                state[h] = kFound;
                --searched;
            } else {
                state[h] = kWithout | kIo;
            }
        }
        for (Var* v : order) {
            const std::uint8_t occurs = state[slotOf(v)];
            if ((occurs & 3) == kFound)
                continue;
            if (!(occurs & kIo)) {
                // Only this function's graph could refer to its local: the chains other functions
                // were handed stay theirs.
                const std::uint64_t shared = fFcn->ctx()->sharedEdits();
                v->destroy();
                analysis::AnalysisManager::noteEditsOfOwnLocals(fFcn, fFcn->ctx()->sharedEdits() - shared);
                ++fCount;
            } else if ((occurs & 3) == kWithout && fFcn->isInputVar(v)) {
                fChainsBroken = true;
                splitIoVar(v);
                ++fCount;
            }
        }
    }

    // The graph's topological order (Cfg::topological) from the first walk's statement graph instead of a
    // walk of the edges: a depth-first walk from the start taking the out-ports in increasing order, as
    // that one does. Since the walk, statements of blocks went, each with one way in and one out (the
    // others keep their order), and rescue statements went in, each on the one way into a statement
    // (it comes right before that one, in the order they went in). From the pool; null when empty.
    Stmt** treeOrder(int& aSize) {
        const int n = fStmts.size();
        const int* start = fSuccStart.begin();
        const int* succ = fSucc.begin();
        // The statements rescue statements went in front of, by serial, each with its own in the order
        // they went in.
        const int rescued = fRescuedStmts.size() / 2;
        std::vector<int> byTarget(static_cast<std::size_t>(rescued));
        for (int i = 0; i < rescued; ++i)
            byTarget[static_cast<std::size_t>(i)] = i;
        Stmt* const* pairs = fRescuedStmts.begin();
        std::stable_sort(byTarget.begin(), byTarget.end(),
                         [&](int aA, int aB) { return pairs[2 * aA]->serial() < pairs[2 * aB]->serial(); });
        WalkInts postA(fPool), stackA(fPool);
        int* post = postA.take(n);
        int* stack = stackA.take(2 * n);
        Array<std::uint8_t> seenA(fPool, n, 0);
        std::uint8_t* seen = seenA.begin();
        // The statement walked and its next out-port in registers; the stack holds those below it.
        int numPost = 0, depth = 0;
        int v = fStartIndex, k = start[v], last = start[v + 1];
        seen[v] = 1;
        for (;;) {
            if (k < last) {
                const int w = succ[k++];
                if (w < 0 || seen[w])
                    continue;
                stack[2 * depth] = v;
                stack[2 * depth + 1] = k;
                ++depth;
                seen[w] = 1;
                v = w;
                k = start[w];
                last = start[w + 1];
            } else {
                post[numPost++] = v;
                if (depth == 0)
                    break;
                --depth;
                v = stack[2 * depth];
                k = stack[2 * depth + 1];
                last = start[v + 1];
            }
        }
        Stmt** order = static_cast<Stmt**>(
            mempool_alloc_fast(fPool, sizeof(Stmt*) * static_cast<std::size_t>(numPost + rescued + 1)));
        Stmt* const* stmts = fStmts.begin();
        int size = 0;
        if (rescued == 0) {
            for (int i = numPost - 1; i >= 0; --i) {
                Stmt* s = stmts[post[i]];
                order[size] = s;
                size += s->markedForDeletion() ? 0 : 1;
            }
        } else {
            for (int i = numPost - 1; i >= 0; --i) {
                Stmt* s = stmts[post[i]];
                if (fMarks.test(s, NodeMarks::kRescueBefore)) {
                    auto at = std::lower_bound(
                        byTarget.begin(), byTarget.end(), s->serial(),
                        [&](int aR, unsigned aSerial) { return pairs[2 * aR]->serial() < aSerial; });
                    for (; at != byTarget.end() && pairs[2 * *at] == s; ++at)
                        order[size++] = pairs[2 * *at + 1];
                }
                order[size] = s;
                size += s->markedForDeletion() ? 0 : 1;
            }
        }
        if (checkTreeOrder()) {
            Array<Stmt*>* made = fCfg->topological(fPool);
            if (made->size() != size || !std::equal(order, order + size, made->begin())) {
                std::fprintf(stderr, "DeadCodeElimination: the tree's order is not the graph's (%d, %d statements)\n",
                             size, made->size());
                std::abort();
            }
            poolDelete(made);
        }
        aSize = size;
        return order;
    }
    // KRAV_CHECK_DCE_ORDER=1: treeOrder's order, and the statements taken as reached without a walk
    // (fAllReached, compactRemoved), are checked against the walk of the graph's edges.
    static bool checkTreeOrder() {
        static const bool on = [] {
            const char* v = std::getenv("KRAV_CHECK_DCE_ORDER");
            return v && *v && *v != '0';
        }();
        return on;
    }

    // The parameter keeps its name, type and place under a fresh variable; the body's uses stay on
    // aVar, which becomes a local under a name of its own (a local may not share the parameter's name,
    // or the printed function would not read back).
    void splitIoVar(Var* aVar) {
        const int position = fFcn->inputVarIndex(aVar);
        aVar->move(fFcn->localScope());
        Var* fresh = fFcn->insertInput(position, aVar->type(), aVar->name());
        if (!fresh)
            return;
        fresh->copyPropertiesFrom(aVar);
        fresh->derivedFrom(aVar);
        aVar->setName(fFcn->unusedVarName(aVar->name()));
    }

    Fcn* fFcn;
    Cfg* fCfg;
    ManagedCGPool fPool;
    Ref<Pst> fPst;
    std::optional<ManagedCGPool> fLoopTreePool; // the region tree's, made before it and gone after it
    IdMap<AbstractForEntryStmt*, bool> fRunsFinitely{fPool};
    IdMap<Stmt*, Hold> fHolds{fPool}; // decideAfterFolds' answers of holdOf
    IdSet<Stmt*> fReached{fPool};     // reachedFromRoot's answers 1
    GrowableArray<Stmt*> fWalkQueue{fPool}; // walkToRoot's, with the place each was queued from
    GrowableArray<int> fWalkFrom{fPool};
    CountedLoopEnds* fLoopEnds = nullptr; // the caller's, kept over its runs (else fRunsFinitely)
    BoundReadings fBoundReadings;
    std::vector<std::pair<unsigned, bool>> fEndsReadBefore;
    Ref<Pst> fLoopTree; // the tree that named the while tests, while it may serve the regions' removal
    bool fExitsFoundNow = false; // the loops' exit branches were found in this run, for fLoopEnds
    bool fAnyDead = false;  // a statement is to go (taken when the incoming values are noted)
    bool fDeadSeen = false; // the same, seen as the dead statements were listed (noteAnyDead)
    UseDefParams fParams;
    Ref<UseDef> fUseDef;
    IdSet<Node*>* fKeepNodes;
    PtrSet* fKeepVars;
    int fCount = 0;
    bool fCollapse = false;
    bool fTreeAsked = false;
    const Pst* fTreeAtHand = nullptr; // the manager's, current when decideAfterFolds first asks
    int fStmtsOfEmptiedBlocks = 0;    // past the first of each block decideAfterFolds empties
    bool fInSsa = false;
    bool fRecomputeUseDef = false;
    Ref<UseDef> fKept;          // the chains given to the run, when the caller wants them kept
    std::uint64_t fKeptAt = 0;  // the graph's modification count when they were given
    std::optional<UseDefParams> fKeptParams; // what the manager held them for, in a run of its own
    bool fChainsBroken = false; // an edit the kept chains do not follow
    bool fReadLeftOut = false; // a read of a variable the chains leave out (noteIncomingValue)
    GrowableArray<VarExpr*> fReads{fPool}; // the variable expressions of the first walk, with kept chains
    bool fReadsBlocked = false; // a node the first walk met may go live (checkReadsPurge)
    bool fReadsPurge = false;   // the kept chains lose what goes by purgeDeadReads (checkReadsPurge)
    bool fCompactAtStart = false; // nothing edited since the graph's last compaction (collectNodes)
    // Every statement of the first walk is reached from the start: the graph was compact then (where only
    // the end may be cut off), and the edits since kept them so until the regions' removal: a rescue
    // statement goes on an edge, and a statement of a block taken out leaves its neighbours joined.
    bool fAllReached = false;
    static constexpr int kAnalyzedSlots = 256;
    AnalyzedSlot fAnalyzedSlots[kAnalyzedSlots];
    bool fAllBranchesLive = false;
    bool fNoReturnCalls = false; // a call to a function that never returns is in the graph (collectNodes)
    bool fIncomingNoted = false; // noteIncomingValues took what removeUnusedVars needs of the chains
    StartKindSlot fStartKinds[kStartKindSlots];
    static constexpr std::uint16_t kBuiltinKnown = 0x8000;
    std::uint16_t fBuiltinStart[kNumBuiltinNodeDefs] = {};
    GrowableArray<Stmt*> fStmts;
    WalkInts fStmtIndex; // by a statement's serial: index in fStmts + 1, 0 for none
    WalkInts fSuccStart; // the edges by statement index (collectNodes)
    WalkInts fSucc;
    // fStmts, fSuccStart and fSucc kept for treeOrder, with the rescue statements (the statement each
    // went in front of, then itself).
    bool fOrderTables = false;
    bool fOrderLost = false; // a rescue statement the tables cannot place
    int fStartIndex = -1;
    // The counted loops' ways back that markLoopExitBranches redirects (collectNodes): the index in fSucc,
    // then the statement it leads to.
    GrowableArray<int> fRedirected{fPool};
    GrowableArray<Stmt*> fRescuedStmts{fPool};
    WalkInts fPredStart;
    WalkInts fPred;
    WalkInts fIpdom;
    GrowableArray<int> fDepStart; // fDeps[fDepStart[s] .. fDepStart[s + 1]) are the branches s depends on
    GrowableArray<int> fDeps;
    // The marking's stack: each node with its root statement, or null when not known.
    struct Queued {
        Node* node = nullptr;
        Stmt* root = nullptr;
    };
    // Its blocks as a growable array took them (the first at construction), so that the pool lays the
    // run's memory out the same; a push and a pop check nothing but the room.
    PlainStack<Queued> fQueue{fPool, ArrayDetail::kInitialCapacity, true};
    GrowableArray<Node*> fRescue; // live expressions whose consumer was not live when they became live
    GrowableArray<Stmt*> fDeadStmts{fPool, 0}; // collectDeadStmts
    bool fDeadListed = false;
    bool fLargeGraph = false; // collectDeadStmts: the graph's pool past kCutOffCompactionBelow
    bool fAnyComment = false;     // a comment statement is in the graph (collectDeadStmts)
    bool fBlocksMarked = false;   // removeDeadOfLiveBlocks marked the runs of the dead statements
    bool fDeadBlocksOnly = false; // onlyDeadBlocksGo: the dead statements left go one by one
    int fDeadBlocks = 0;          // the blocks they make up
    int fRemovedBeforeTree = 0; // removeDeadOfLiveBlocks, counted once the regions went
    bool fBranchOrLoopDead = false; // a statement other than those of blocks and merges is dead (collectDeadStmts)
    bool fBetweenFolds = false; // a folding's run (it keeps the chains it was given)
    Ref<Pst> fCarried;            // the manager's region tree, following the removals (mayCarryTree)
    std::uint64_t fCarriedAt = 0; // the graph's modification count the manager holds it from
    NodeMarks fMarks;
    GrowableArray<bool> fInputAnalyzed; // by input (noteIncomingValues)
    GrowableArray<Node*> fTreeStack{fPool}, fHoldStack{fPool}; // forEachTreeNode
};

} // namespace

namespace {

int deadCodeElimination(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes,
                        PtrSet* aKeepVars, ListedStmts* aListed, bool aKeepChains = false,
                        CountedLoopEnds* aLoopEnds = nullptr) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_dead_code_elimination", __FILE__, __LINE__);
    cg_local_dead_code_elimination(aFcn, aKeepVars, aKeepNodes, aListed);
    // Read now: a large function's list (8 bytes a statement) would lie beside the run's tables.
    std::vector<std::pair<unsigned, bool>> loopsEnd;
    std::size_t listedStmts = 0;
    if (aListed) {
        loopsEnd = std::move(aListed->fLoopsEnd);
        listedStmts = aListed->fStmts.size();
        *aListed = ListedStmts();
    }
    int removed = 0;
    {
        DeadCodeElim run(fcn, aUseDefMode, aMatrixThreshold, aKeepNodes, aKeepVars, aKeepChains);
        run.setLoopEnds(aLoopEnds);
        run.setEndsReadBefore(std::move(loopsEnd));
        run.expectStmts(listedStmts);
        removed = run.run();
    }
    if (Prof::enabled())
        Prof::Top(removed);
    return removed;
}

} // namespace

int cg_dead_code_elimination(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes,
                             PtrSet* aKeepVars) {
    return deadCodeElimination(aFcn, aUseDefMode, aMatrixThreshold, aKeepNodes, aKeepVars, nullptr);
}

int cg_dead_code_elimination_keeping_chains(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars,
                                            CountedLoopEnds* aLoopEnds) {
    return deadCodeElimination(aFcn, aUseDefMode, aMatrixThreshold, nullptr, aKeepVars, nullptr, true, aLoopEnds);
}

namespace {

// KRAV_CHECK_FOLD_DCE=1: each run between folds decides what goes from the folds, then runs whole, and
// stops the process where the two differ.
bool checkAfterFolds() {
    static const bool on = [] {
        const char* v = std::getenv("KRAV_CHECK_FOLD_DCE");
        return v && *v && *v != '0';
    }();
    return on;
}

std::vector<unsigned> stmtSerials(Cfg* aCfg) {
    std::vector<unsigned> out;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (n->isStmt() && !n->markedForDeletion())
            out.push_back(n->serial());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

bool cg_dead_code_elimination_left_settled(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg() || (aKeepVars && !cg_set_is_empty(aKeepVars)))
        return false;
    const UseDefParams params(UseDefParams::UseDefChains,
                              aUseDefMode ? UseDefParams::AccessPathMode : UseDefParams::WholeVarMode,
                              aMatrixThreshold, false);
    return analysis::AnalysisManager::settledSince(fcn, settledKey(params));
}

int cg_dead_code_elimination_after_folds(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars,
                                         CountedLoopEnds* aLoopEnds, const std::vector<Node*>& aFoldedDefs,
                                         bool* aDecided, std::vector<Stmt*>* aRemoved) {
    if (aDecided)
        *aDecided = false;
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg() || !aLoopEnds || !aLoopEnds->fSettled)
        return cg_dead_code_elimination_keeping_chains(aFcn, aUseDefMode, aMatrixThreshold, aKeepVars, aLoopEnds);
    // The decision needs the reads of each definition: only from chains at hand both ways (a build of
    // them costs more than the whole run's).
    const UseDefParams* held = analysis::AnalysisManager::useDefParamsAtHand(fcn);
    const UseDefParams bothWays(UseDefParams::UseDefAndDefUseChains,
                                aUseDefMode ? UseDefParams::AccessPathMode : UseDefParams::WholeVarMode,
                                aMatrixThreshold, false);
    if (!held || !analysis::AnalysisManager::useDefCovers(*held, bothWays))
        return cg_dead_code_elimination_keeping_chains(aFcn, aUseDefMode, aMatrixThreshold, aKeepVars, aLoopEnds);
    int removed = -1;
    if (checkAfterFolds()) {
        std::vector<unsigned> going;
        bool decided = false;
        {
            DeadCodeElim run(fcn, aUseDefMode, aMatrixThreshold, nullptr, aKeepVars, true);
            run.setLoopEnds(aLoopEnds);
            ManagedCGPool pool(fcn->ctx());
            GrowableArray<Stmt*> dying(pool.pool());
            IdSet<Var*> vars(pool.pool());
            decided = run.decideAfterFolds(aFoldedDefs, dying, vars);
            for (Stmt* st : dying)
                going.push_back(st->serial());
        }
        std::sort(going.begin(), going.end());
        const std::vector<unsigned> before = stmtSerials(fcn->cfg());
        removed = cg_dead_code_elimination_keeping_chains(aFcn, aUseDefMode, aMatrixThreshold, aKeepVars, aLoopEnds);
        if (decided) {
            const std::vector<unsigned> after = stmtSerials(fcn->cfg());
            std::vector<unsigned> gone, made;
            std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
            if (gone != going || !made.empty()) {
                std::fprintf(stderr,
                             "dead code elimination after folds in %s: %zu statements decided to go, the whole run "
                             "took %zu and made %zu\n",
                             fcn->name(), going.size(), gone.size(), made.size());
                std::abort();
            }
        }
    } else {
        ScopeRecorder record(Prof::ALL_PROFILES, "cg_dead_code_elimination", __FILE__, __LINE__);
        DeadCodeElim run(fcn, aUseDefMode, aMatrixThreshold, nullptr, aKeepVars, true);
        run.setLoopEnds(aLoopEnds);
        ManagedCGPool pool(fcn->ctx());
        GrowableArray<Stmt*> dying(pool.pool());
        IdSet<Var*> vars(pool.pool());
        if (run.decideAfterFolds(aFoldedDefs, dying, vars))
            removed = run.removeAfterFolds(dying, vars);
        if (aDecided)
            *aDecided = removed >= 0;
        if (aRemoved && removed >= 0)
            aRemoved->assign(dying.begin(), dying.end());
        if (removed >= 0 && Prof::enabled())
            Prof::Top(removed);
    }
    if (removed < 0)
        return cg_dead_code_elimination_keeping_chains(aFcn, aUseDefMode, aMatrixThreshold, aKeepVars, aLoopEnds);
    return removed;
}

void cg_dead_code_elimination_scope(Scope* aScope, bool aUseDefMode, int aMatrixThreshold,
                                    IdSet<Node*>* aKeepNodes) {
    if (!aScope)
        return;
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_dead_code_elimination_scope", __FILE__, __LINE__);
    long long removed = 0;
    for (Symbol* sym = aScope->head(); sym; sym = sym->next()) {
        if (cg_const_is_function(sym))
            removed += cg_dead_code_elimination(cg_const(sym), aUseDefMode, aMatrixThreshold, aKeepNodes, nullptr);
    }
    // The scope's record counts what its functions lost, as each function's record does.
    if (Prof::enabled())
        Prof::Top(removed);
}

namespace transform {

void DeadCodeElimination::processFcn(Fcn* aFcn) const {
    // The walk of the simple-if elimination lists the statements for the first sweep of the local
    // elimination, which would walk every node again.
    ListedStmts listed;
    if (aFcn) {
        // The chains at hand mostly change through the bypasses for a few variables only.
        const UseDefParams wanted(UseDefParams::UseDefChains,
                                  fUseDefMode ? UseDefParams::AccessPathMode : UseDefParams::WholeVarMode,
                                  fMatrixThreshold, false);
        UseDefThroughBypass chains(aFcn, wanted);
        eliminateSimpleIfs(aFcn->cfg(), &listed, chains.active() ? &chains : nullptr);
    }
    deadCodeElimination(aFcn, fUseDefMode, fMatrixThreshold, fKeepNodes, fKeepVars, &listed);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(DeadCodeElimination)
