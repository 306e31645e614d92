// The local range engine: work list, widening and narrowing of definitions, reachability of
// regions from their heads' values, and the values of definitions, uses and variables.

#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"

#include <algorithm>
#include <cstdio>

#include "krav_xform/analysis/cg_range.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"
#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/localanalysisimpl";

bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

Stmt* stmtOf(Node* aNode) {
    if (Stmt* s = Stmt::cast(aNode))
        return s;
    return aNode ? aNode->rootStmt() : nullptr;
}

// Every variable expression of the function with its statement: statements in topological order,
// trees in pre-order.
template <class F> void forEachVarExpr(Fcn* aFcn, MemPool* aPool, F&& aVisit) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    Array<Stmt*>* order = cfg->topological(aPool);
    for (int k = 0; k < order->size(); ++k) {
        Stmt* s = order->get(k);
        walkOperandTree(static_cast<Node*>(s), [&](Node* n) {
            if (VarExpr* v = VarExpr::cast(n))
                aVisit(s, v);
            return true;
        });
    }
    poolDelete(order);
}
} // namespace

// ---- work list ---------------------------------------------------------------------------------

int OrderedWorkList::append(bool aPending) {
    const int pos = size();
    // The owner knows the object at each position: the list keeps only the marks.
    fPending.push_back(aPending ? 1 : 0);
    fNumPending += aPending ? 1 : 0;
    return pos;
}

void OrderedWorkList::reverse() {
    // (the positions count from the list's other end from now on)
    std::reverse(fPending.begin(), fPending.end());
    fCursor = 0;
}

inline void OrderedWorkList::pushPosition(int aPos) {
    const std::size_t p = static_cast<std::size_t>(aPos);
    if (aPos < 0 || p >= fPending.size() || fPending[p])
        return;
    fPending[p] = 1;
    ++fNumPending;
}

void OrderedWorkList::pushAll() {
    std::fill(fPending.begin(), fPending.end(), 1);
    fNumPending = size();
    fCursor = 0;
}

// Pending objects are handed out by position only: the owner finds its object there (a definition's
// slot, a head's verdict) through its own tables, so the list holds no pointer of its own: eight bytes
// an object less, for records the owner reads at that position anyway. One sweep of the list visits
// its objects in their order.

inline int OrderedWorkList::popPosition() {
    // Sweeps on from the last object handed out.
    while (fNumPending > 0) {
        if (fCursor >= size())
            fCursor = 0;
        const std::size_t c = static_cast<std::size_t>(fCursor++);
        if (fPending[c]) {
            fPending[c] = 0;
            --fNumPending;
            return static_cast<int>(c);
        }
    }
    return -1;
}

inline int OrderedWorkList::peekPosition(int aLimit) const {
    if (fNumPending == 0)
        return -1;
    int c = fCursor;
    for (int n = 0; n < aLimit; ++n, ++c) {
        if (c >= size())
            c = 0;
        if (fPending[static_cast<std::size_t>(c)])
            return c;
    }
    return -1;
}

bool OrderedWorkList::isPendingAt(int aPos) const {
    return aPos >= 0 && static_cast<std::size_t>(aPos) < fPending.size() && fPending[static_cast<std::size_t>(aPos)];
}

// ---- construction and phases -------------------------------------------------------------------

LocalAnalysisImpl::LocalAnalysisImpl(RangeValueFactory* aFactory, Const* aFcn, LocalAnalysisCfgInfo* aCfgInfo,
                                     bool aNoSaturation)
    : LocalAnalysisImpl(aFactory, aFcn, nullptr, nullptr, aCfgInfo, aNoSaturation) {}

LocalAnalysisImpl::LocalAnalysisImpl(RangeValueFactory* aFactory, Const* aFcn,
                                     GlobalAnalysisImpl* aGlobalAnalysis, Env* aEnv,
                                     LocalAnalysisCfgInfo* aCfgInfo, bool aNoSaturation)
    : fPool(aFactory->getPool()), fFcn(Fcn::cast(aFcn)), fGlobalAnalysis(aGlobalAnalysis), fEnv(aEnv),
      fFactory(aFactory), fCfgInfo(aCfgInfo), fNoSaturation(aNoSaturation),
      fSplit(aCfgInfo->serialSplit()), fResultIndex(fFcn ? fFcn->cfg() : nullptr, fSplit), fConstRanges(fPool),
      fCallEnvs(fPool) {
    fSlots.reserve(8);
    fWorkList = new (mempool_alloc_fast(fPool, sizeof(OrderedWorkList))) OrderedWorkList();
    // States first; alone, the engine drops what their set-up read: the tables (each at once) take it.
    initDefStates();
    fGlobalAnalysis ? void() : fCfgInfo->releaseSetUpInfo();
    fUseDefsAt.assign(fCfgInfo->numVarExprNumbers(), 0);
    // Results by serial under the whole program, else by number once the iteration's tables are gone.
    fGlobalAnalysis ? reserveResultIndex() : initResultsByNumber();
    fUseDefs.reserve(3 * fCfgInfo->varExprs().size());
    // Every definition's readers at once, while the information's tables of them are there (they go then).
    initUseTargets();
}

LocalAnalysisImpl::~LocalAnalysisImpl() {
    for (Env* e : fCallEnvs.values())
        poolDelete(e);
    fCallEnvs.removeAll();
    if (fVarRanges)
        poolDelete(fVarRanges);
    releaseComputationState();
    delete fInterp;
    delete fCachedInterp;
}

void LocalAnalysisImpl::setClientNodeInterp(ClientNodeInterp* aClient) {
    delete fInterp;
    delete fCachedInterp;
    fInterp = new Interp(this, aClient);
    fCachedInterp = new InterpFromCached(this, aClient);
}

void LocalAnalysisImpl::initDefStates() {
    fNumDefs = fCfgInfo->getNumDefs();
    fSlots.assign(fNumDefs > 0 ? 0 : 1, DefSlot()), fSlots.reserve(static_cast<std::size_t>(std::max(1, fNumDefs)));
    fDefValues.assign(static_cast<std::size_t>(std::max(1, fNumDefs)), RangeValue()), fSetPlaceOfDef.clear();
    const std::size_t numNodes = static_cast<std::size_t>(fCfgInfo->numNodes());
    // A head's number is its place among the heads, as the information's code at its node says.
    fHeads.reserve(numNodes - static_cast<std::size_t>(fNumDefs));
    for (std::size_t k = 0; k < numNodes; ++k) {
        // (a head's statement comes with what the walk found of it, below)
        if (const int i = fCfgInfo->nodeDefIndex(static_cast<int>(k)); i >= 0) {
            if (const std::size_t at = static_cast<std::size_t>(i); at >= fSlots.size()) // made here, in order
                at == fSlots.size() ? (void)fSlots.emplace_back() : fSlots.resize(at + 1);
            DefSlot& slot = fSlots[static_cast<std::size_t>(i)];
            // (its variable is its node's: the slot keeps none)
            setDefValue(i, fFactory->getBottom(fCfgInfo->defVar(i)->type()));
            slot.fState.fConstrained = fCfgInfo->defConstraint(i) != nullptr;
            // The region deciding whether its statement runs is read below, once the heads have places.
            state(i).fInputsStable = true, state(i).fPlainDefInflow = !slot.fState.fConstrained;
        } else {
            // What a visit of the head reads, kept with its value: its statement is not read again.
            const int head = static_cast<int>(fHeads.size());
            HeadVerdict& h = fHeads.emplace_back();
            // What the walk that listed it found of it: neither the head, nor its record, nor its
            // condition is read again here.
            const LocalAnalysisCfgInfo::HeadInfo& info = fCfgInfo->headInfo(head);
            h.fStmt = info.fStmt;
            h.fRegion = info.fRegion;
            h.fCondition = info.fCondition;
            h.fConditionCalls = info.fConditionCalls;
            h.fReach.fControl = info.fControl ? info.fControl : fCfgInfo->controlRegionOf(h.fStmt);
            noteHeadValue(head, fFactory->getBottom(info.fConditionType));
        }
    }
    // The arm each statement is in, now that every head has a place; neighbours share their region.
    for (int i = 0, code = 0; i < fNumDefs; ++i)
        fSlots[static_cast<std::size_t>(i)].fReach = code = slotReach(i, code);
    for (Reach last = reachOf(nullptr); HeadVerdict& h : fHeads)
        h.fReach = last = h.fReach.fControl == last.fControl ? last : reachOf(h.fReach.fControl);
}

LocalAnalysisImpl::Reach LocalAnalysisImpl::reachOf(Region* aControl) const {
    Reach reach;
    reach.fControl = aControl;
    Pst* pst = fCfgInfo->getPst();
    if (!aControl || !pst || aControl == pst->root() || !aControl->parent())
        return reach;
    Region* p = aControl->parent();
    const int node = fCfgInfo->headNodeIndex(p);
    reach.fHead = node < 0 ? -1 : headAt(static_cast<std::size_t>(node));
    if (reach.fHead < 0)
        reach.fArm = kArmAsked;
    else if (IfRegion* ifr = IfRegion::cast(p))
        reach.fArm = aControl == ifr->thenRegion() ? kArmTrue : kArmFalse;
    else if (WhileRegion::isa(p))
        reach.fArm = kArmTrue;
    else if (AbstractForLoopRegion::isa(p))
        reach.fArm = kArmEntered;
    else
        reach.fArm = kArmAsked;
    return reach;
}

void LocalAnalysisImpl::noteHeadValue(int aHead, const RangeValue& aValue) {
    HeadVerdict& v = fHeads[static_cast<std::size_t>(aHead)];
    v.fValue = aValue;
    v.fMayBeTrue = mayBeTrue(fFactory, aValue);
    v.fMayBeFalse = mayBeFalse(fFactory, aValue);
    v.fEntered = !aValue.isBottom();
}

inline bool LocalAnalysisImpl::isReached(const Reach& aReach) {
    switch (aReach.fArm) {
    case kArmAlways: return true;
    case kArmTrue:
        return fHeads[static_cast<std::size_t>(aReach.fHead)].fMayBeTrue;
    case kArmFalse:
        return fHeads[static_cast<std::size_t>(aReach.fHead)].fMayBeFalse;
    case kArmEntered:
        return fHeads[static_cast<std::size_t>(aReach.fHead)].fEntered;
    default: return isRegionReachable(aReach.fControl);
    }
}

void LocalAnalysisImpl::computeWidening() {
    prepareWideningRun();
    require(!fNarrowing, __LINE__, "!fNarrowing");
    processWorkList();
    resetIterationCounts();
    if (fGlobalAnalysis) {
        const bool globals = updateChangedGlobals();
        const bool outputs = updateOutputs();
        if (globals || outputs)
            fEnv->incrementOutputUpdateCount();
        if (globals)
            fEnv->incrementGlobalUpdateCount();
        analyzeRemainingCalls();
    }
}

void LocalAnalysisImpl::prepareWideningRun() {
    if (fFirstRun) {
        // Position p of the list holds place last - p of the evaluation list (it is reversed once made).
        const int last = fCfgInfo->numNodes() - 1;
        fWorkList->reserve(static_cast<std::size_t>(last + 1));
        for (int k = 0; k <= last; ++k) {
            // The list marks positions; the information's code at each says what stands there.
            bool reachable = true;
            if (const int i = fCfgInfo->nodeDefIndex(k); i >= 0) {
                fSlots[static_cast<std::size_t>(i)].fListPos = last - k;
                // (the work list's position names the definition through the information's code)
                reachable = isReachedCode(fSlots[static_cast<std::size_t>(i)].fReach);
            } else {
                reachable =
                    isReached(fHeads[static_cast<std::size_t>(LocalAnalysisCfgInfo::headOfNodeCode(i))].fReach);
            }
            fWorkList->append(reachable);
        }
        fWorkList->reverse();
    } else {
        if (fGlobalsReread)
            fWorkList->pushAll();
        else if (fInputsChanged)
            reseedFromStart();
        if (fPendingCalleeInputs) {
            for (ConstMapIterator<AbstractCallExpr*, Env*> it(fPendingCalleeInputs); it.hasCurrent(); it.advance()) {
                Env* old = fCallEnvs.get(it.currentKey());
                if (require(old != nullptr, __LINE__, "oldEnv != 0"))
                    old->joinInputs(it.currentValue());
                if (Stmt* s = it.currentKey()->rootStmt())
                    pushStatement(s, nullptr, -1, true, nullptr);
            }
        }
    }
    fFirstRun = false;
    fInputsChanged = false;
    fGlobalsReread = false;
    deletePendingCalleeInputs();
}

void LocalAnalysisImpl::deletePendingCalleeInputs() {
    if (!fPendingCalleeInputs)
        return;
    for (Env* e : fPendingCalleeInputs->values())
        poolDelete(e);
    poolDelete(fPendingCalleeInputs);
    fPendingCalleeInputs = nullptr;
}

void LocalAnalysisImpl::reseedFromStart() {
    require(!isAnalysisComplete(), __LINE__, "!isAnalysisComplete()");
    Cfg* cfg = pushStartReaders(fFcn->cfg());
    if (!cfg || !cfg->start())
        return;
    for (LocalAnalysisCfgInfo::Chain it = fCfgInfo->usesOf(cfg->start()); it.hasCurrent(); it.advance()) {
        Node* u = it.current();
        if (!require(u != nullptr, __LINE__, "use != 0") || EndStmt::isa(u))
            continue;
        if (Stmt* s = stmtOf(u))
            pushStatement(s, nullptr, -1, true, nullptr);
    }
}

void LocalAnalysisImpl::computeNarrowing() {
    fNarrowing = true;
    fWorkList->pushAll();
    processWorkList();
    if (fGlobalAnalysis) {
        narrowOutputs();
        analyzeRemainingCalls();
    }
    fNarrowing = false;
}

void LocalAnalysisImpl::finishAnalysis() {
    // The variable expressions the information reached from the start (in the graph's topological
    // order); every entry is independent of the others, so their order does not matter.
    uniteDefDefSets(), makeResultTables();
    const std::vector<VarExpr*>& xs = fCfgInfo->varExprs();
    // The records come block by block (the constraint assignments' too, dropped again with the
    // information): none is made ahead for results that never come, and none is copied.
    // A definition's own value goes into its record here too (it is read from its slot meanwhile), the
    // others' after the walk; with results by number both stay by index (finishByNumber).
    std::vector<char> done(fResultsByNumber ? 0 : static_cast<std::size_t>(fNumDefs), 0);
    // The nodes, their chains and the chains' nodes lie far apart: each step asks for what a later one
    // reads, in three stages (the node; its entries and its definitions' chain head; the head's node and
    // the next entry), so that a step rarely waits for memory.
    // The chains are read through the information, as lists or packed runs alike.
    constexpr std::size_t kAhead = 16;
    constexpr std::size_t kRing = 32;
    LocalAnalysisCfgInfo::Chain heads[kRing] = {};
    auto askNode = [&](std::size_t aAt) {
        if (aAt < xs.size())
            __builtin_prefetch(xs[aAt]);
    };
    auto askChains = [&](std::size_t aAt) {
        if (aAt >= xs.size())
            return;
        const bool use = fCfgInfo->varExprHasAnalyzedUse(aAt);
        const int i = fCfgInfo->varExprDefIndex(aAt);
        heads[aAt % kRing] = LocalAnalysisCfgInfo::Chain();
        if (!use && i < 0)
            return;
        VarExpr* x = xs[aAt];
        // The places of its results and of the definitions reaching it (found by number but under the
        // whole-program analysis).
        askResultPlaces(aAt, x, use);
        if (i < 0)
            return;
        __builtin_prefetch(fDefValues[static_cast<std::size_t>(i)].record());
        if (const LocalAnalysisCfgInfo::Chain h = fCfgInfo->defDefsOf(x); h.hasCurrent()) {
            heads[aAt % kRing] = h;
            __builtin_prefetch(h.place());
        }
    };
    auto askEntries = [&](std::size_t aAt) {
        if (aAt >= xs.size())
            return;
        if (const LocalAnalysisCfgInfo::Chain& h = heads[aAt % kRing]; h.hasCurrent()) {
            __builtin_prefetch(h.listNode());
            __builtin_prefetch(h.listNext());
        }
    };
    for (std::size_t k = 0; k < kAhead && k < xs.size(); ++k) {
        askNode(k + kAhead);
        askChains(k);
    }
    for (std::size_t k = 0; k < kAhead / 2; ++k)
        askEntries(k);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        askNode(k + 2 * kAhead);
        askChains(k + kAhead);
        askEntries(k + kAhead / 2);
        VarExpr* x = xs[k];
        const bool use = fCfgInfo->varExprHasAnalyzedUse(k);
        // Every analysed definition of these statements got an index.
        const int i = fCfgInfo->varExprDefIndex(k);
        if ((!use && i < 0) || (fResultsByNumber && finishByNumber(k, use, i, heads[k % kRing])))
            continue;
        if (NodeResults* r = resultsFor(x)) {
            if (use)
                r->fUse = computeUseRange(x);
            if (i >= 0) {
                r->fUseOfDef = useOfDefAt(x, i, heads[k % kRing]);
                r->fDef = fDefValues[static_cast<std::size_t>(i)];
                done[static_cast<std::size_t>(i)] = 1;
            }
        }
    }
    for (int i = 0; i < static_cast<int>(done.size()); ++i)
        if (!done[static_cast<std::size_t>(i)])
            if (NodeResults* r = resultsFor(fCfgInfo->getDef(i)))
                r->fDef = fDefValues[static_cast<std::size_t>(i)];
    fAnalysisComplete = true;
}

void LocalAnalysisImpl::releaseComputationState() {
    // The flattened chains serve the iteration only.
    std::vector<int>().swap(fUseTargets);
    std::vector<int>().swap(fUseDefs), std::vector<Node*>().swap(fUseDefNodes);
    std::vector<int>().swap(fUseDefsAt);
    for (DefSlot& slot : fSlots) {
        slot.fTargets = -1;
        slot.fLastComputed = RangeValue();
    }
    if (fWorkList) {
        poolDelete(fWorkList);
        fWorkList = nullptr;
    }
    if (fAnalyzedCalls) {
        poolDelete(fAnalyzedCalls);
        fAnalyzedCalls = nullptr;
    }
    deletePendingCalleeInputs();
    if (fChangedGlobals) {
        poolDelete(fChangedGlobals);
        fChangedGlobals = nullptr;
    }
}

void LocalAnalysisImpl::releaseCfgInfo() {
    if (!require(fCfgInfo != nullptr, __LINE__, "fCfgInfo"))
        return;
    for (Constraint* c : fCfgInfo->constraints())
        if (NodeResults* r = forgetDefValue(c->fLhs) ? nullptr : resultsFor(c->fLhs))
            r->fDef = RangeValue();
    takeNodeSlots(), fCfgInfo = nullptr, fEvaluatedDef = nullptr, fSetPlaceOfDef.clear();
}

const LocalAnalysisImpl::NodeResults* LocalAnalysisImpl::resultsOf(const Node* aNode) const {
    const int* slot = fResultsByNumber ? resultSlot(aNode) : fResultIndex.find(aNode);
    return slot && *slot > 0 ? &fResults[static_cast<std::size_t>(*slot - 1)] : nullptr;
}

LocalAnalysisImpl::NodeResults* LocalAnalysisImpl::resultsFor(const Node* aNode) {
    int* slot = fResultsByNumber ? resultSlotOrMake(aNode) : fResultIndex.findOrMake(aNode);
    if (!slot)
        return nullptr;
    if (*slot == 0) {
        fResults.emplace_back(), fRestrictedNode = nullptr;
        *slot = static_cast<int>(fResults.size());
    }
    return &fResults[static_cast<std::size_t>(*slot - 1)];
}

// ---- the iteration -----------------------------------------------------------------------------

void LocalAnalysisImpl::processWorkList() {
    const int last = fCfgInfo->numNodes() - 1;
    for (int pos = fWorkList->popPosition(); pos >= 0; pos = fWorkList->popPosition()) {
        const std::size_t k = static_cast<std::size_t>(last - pos);
        const int i = fCfgInfo->nodeDefIndex(static_cast<int>(k));
        Node* n = listNode(i);
        // An evaluation waits mostly for its statement's nodes, which were made together: those of an
        // ordinary definition's statement after the definition, those of a constraint assignment and of
        // a region head's condition before it. They are asked for while the one before is evaluated (a
        // push meanwhile may put another first).
        constexpr int kHeadLinesBefore = 8, kConstraintLinesBefore = 10, kConstraintLinesAfter = 3,
                      kDefLinesAfter = 12;
        if (const int q = fWorkList->peekPosition(64); q >= 0) {
            const char* m = reinterpret_cast<const char*>(listNode(fCfgInfo->nodeDefIndex(last - q)));
            int from = -kHeadLinesBefore, to = fNarrowing ? from - 1 : 0; // a head is not valued then
            if (const int j = fCfgInfo->nodeDefIndex(last - q); j >= 0) {
                const DefSlot& next = fSlots[static_cast<std::size_t>(j)];
                __builtin_prefetch(fDefValues[static_cast<std::size_t>(j)].record());
                from = next.fState.fConstrained ? -kConstraintLinesBefore : 0;
                to = reusesLast(next) ? from - 1 : next.fState.fConstrained ? kConstraintLinesAfter : kDefLinesAfter;
            }
            for (int line = from; line <= to; ++line)
                __builtin_prefetch(m + 64 * line);
        }
        if (i >= 0)
            processDef(static_cast<VarExpr*>(n), i);
        else
            processSentinel(static_cast<Stmt*>(n), LocalAnalysisCfgInfo::headOfNodeCode(i));
    }
}

void LocalAnalysisImpl::processDef(VarExpr* aDef, int aIndex) {
    const int i = aIndex;
    DefSlot& slot = fSlots[static_cast<std::size_t>(i)];
    // The node's variable: the slot keeps none, and takes 24 bytes instead of 32.
    Type* t = aDef->var()->type();
    if (isReachedCode(slot.fReach)) {
        RangeValue prev = fDefValues[static_cast<std::size_t>(i)];
        require(!prev.isInvalid(), __LINE__, "!defRangePrev.isInvalid()");
        if (prev.isInvalid())
            prev = fFactory->getBottom(t);
        // Stand-alone, an evaluation depends on the values the definition reads alone; under the
        // whole-program analysis it also feeds and reads callee instances.
        RangeValue curr;
        if (reusesLast(slot)) {
            curr = slot.fLastComputed;
        } else {
            curr = computeDefRange(aDef, i);
            ++fDefEvaluations;
            slot.fLastComputed = curr;
        }
        slot.fState.fInputsChanged = false;
        if (DynamicMatrixType::isa(t)) RangeValueFactory::check_dynamic_matrix(t, curr); // fails only there
        bool flag = true, held = fNarrowing && curr.contains(prev); // then prev stays: nothing changes
        curr = held ? prev : fNarrowing ? narrowDef(i, t, prev, curr) : widenDef(i, t, prev, curr, flag);
        if (DynamicMatrixType::isa(t)) RangeValueFactory::check_dynamic_matrix(t, curr); // fails only there
        if (!held)
            setDefValue(i, curr);
        DefState& s = state(i);
        s.fBackEdgeCounted = s.fVisitCounted = false;
        if (!held && !curr.equals(prev))
            propagateChange(aDef, i, flag);
    }
    DefState& s = state(i);
    s.fPlainDefInflow = !s.fConstrained;
    s.fInputsStable = true;
}

RangeValue LocalAnalysisImpl::widenDef(int aIndex, Type* aType, const RangeValue& aPrev, const RangeValue& aCurr,
                                       bool& aFlag) {
    if (aPrev.contains(aCurr)) {
        aFlag = true;
        return aPrev;
    }
    DefState& s = state(aIndex);
    const bool stable = s.fInputsStable;
    const bool widen = (s.fBackEdgeVisits >= 1 && stable && s.fPlainDefInflow) || s.fVisits > 20;
    RangeValue value = aCurr;
    if (widen) {
        const bool contained = aPrev.valueContains(aCurr);
        value = fFactory->expand(aPrev, aCurr, s.fValueContained && contained);
        s.fValueContained = contained;
        if (Constraint* c = s.fConstrained ? fCfgInfo->defConstraint(aIndex) : nullptr)
            value = c->apply(value, fInterp);
    }
    value = fFactory->restrict(value, aType, false).second();
    value = fFactory->r_union_onto(aPrev, value);
    aFlag = stable && !widen;
    return value;
}

RangeValue LocalAnalysisImpl::narrowDef(int aIndex, Type* aType, const RangeValue& aPrev, const RangeValue& aCurr) {
    // For a new value that does not hold aPrev (the visit keeps aPrev when it does, asked once): the two
    // meet while the loop's back edges have brought it little.
    if (state(aIndex).fBackEdgeVisits < 2)
        return fFactory->r_intersect(
            fFactory->restrict(aCurr, aType, false).second(), aPrev);
    return aPrev;
}

void LocalAnalysisImpl::propagateChange(VarExpr* aDef, int aIndex, bool aFlag) {
    require(!isAnalysisComplete(), __LINE__, "!isAnalysisComplete()");
    pushUseTargets(aDef, aIndex, aFlag);
}

void LocalAnalysisImpl::addUseTargets(VarExpr* aDef) {
    // (after the constraint assignments' statements that the definition reaches: initUseTargets)
    for (LocalAnalysisCfgInfo::Chain it = fCfgInfo->usesOf(aDef); it.hasCurrent(); it.advance()) {
        Node* u = it.current();
        if (!require(u != nullptr, __LINE__, "use != 0"))
            continue;
        // A reader the information walked is a variable expression whose statement it knows.
        int info = fCfgInfo->readerStmtInfo(u);
        int self = u == aDef ? 1 : 0;
        if (info == LocalAnalysisCfgInfo::kReaderUnknown) {
            if (EndStmt::isa(u))
                continue;
            self = (u == aDef && hasDefRange(u)) ? 1 : 0;
            info = fCfgInfo->stmtInfoIndex(stmtOf(u));
        }
        if (info >= 0)
            fUseTargets.push_back(info << 1 | self);
    }
}

void LocalAnalysisImpl::pushUseTargets(VarExpr* aDef, int aIndex, bool aFlag) {
    DefSlot& slot = fSlots[static_cast<std::size_t>(aIndex)];
    Var* v = aDef->var();
    const std::size_t to =
        aIndex + 1 < fNumDefs ? static_cast<std::size_t>((&slot)[1].fTargets) : fUseTargets.size();
    for (std::size_t k = static_cast<std::size_t>(slot.fTargets); k < to; ++k) {
        const int t = fUseTargets[k];
        // A definition reading itself is not queued by its change, but its inputs changed.
        if (t & 1)
            slot.fState.fInputsChanged = true;
        pushStmtInfo(fCfgInfo->stmtInfoAt(t >> 1), v, aIndex, aFlag, (t & 1) ? aIndex : -1);
    }
}

void LocalAnalysisImpl::pushStatement(Stmt* aStmt, Var* aVar, int aIndex, bool aFlag, VarExpr* aExclude) {
    const LocalAnalysisCfgInfo::StmtInfo* info = fCfgInfo->getStmtInfo(aStmt);
    if (!info)
        return;
    const int exclude = aExclude ? fCfgInfo->defIndexOrNone(aExclude) : -1;
    pushStmtInfo(*info, aVar, aIndex, aFlag, exclude);
}

void LocalAnalysisImpl::pushStmtInfo(const LocalAnalysisCfgInfo::StmtInfo& aInfo, Var* aVar, int aIndex, bool aFlag,
                                     int aExcludeDef) {
    for (int k = 0; k < aInfo.fNumDependents; ++k) {
        const int j = aInfo.fFirstDependentIndex + k;
        if (j != aExcludeDef)
            pushDef(j, aVar, aIndex, aFlag);
    }
    if (aInfo.fHeadReads) // a head the walk met
        pushHead(fCfgInfo->headNodeOf(aInfo));
}

inline void LocalAnalysisImpl::pushDef(int aDefIndex, Var* aVar, int aIndex, bool aFlag) {
    const int j = aDefIndex;
    fWorkList->pushPosition(fSlots[static_cast<std::size_t>(j)].fListPos);
    fSlots[static_cast<std::size_t>(j)].fState.fInputsChanged = true;
    const bool back = aIndex != -1 && j >= aIndex;
    DefState& s = state(j);
    if (!fNarrowing) {
        if (!back)
            s.fInputsStable = s.fInputsStable && aFlag;
        if (!s.fPlainDefInflow && (aIndex == -1 || state(aIndex).fPlainDefInflow)) // then its variable is read
            s.fPlainDefInflow = !aVar || fCfgInfo->getDef(j)->var() == aVar;
    }
    // Whether it has a value is kept with its state: the value's record is not read for it.
    if (!s.fHasValue)
        return; // never produced a value: not counted
    if (back && !s.fBackEdgeCounted) {
        s.fBackEdgeVisits += s.fBackEdgeVisits != DefState::kMaxVisits;
        s.fBackEdgeCounted = true;
    }
    if (!s.fVisitCounted) {
        s.fVisits += s.fVisits != DefState::kMaxVisits;
        s.fVisitCounted = true;
    }
}

void LocalAnalysisImpl::resetIterationCounts() {
    for (DefSlot& slot : fSlots) {
        DefState& s = slot.fState;
        s.fBackEdgeVisits = s.fVisits = 0;
        s.fValueContained = false;
        s.fBackEdgeCounted = false;
        s.fVisitCounted = false;
    }
}

// ---- conditions and reachability ---------------------------------------------------------------

bool LocalAnalysisImpl::mayBeTrue(RangeValueFactory* aFactory, const RangeValue& aValue) {
    const Range u = aFactory->uniteRangeValue(aValue).getRange();
    if (u.is_bottom())
        return false;
    if (u.is_nan() || u.is_uninit())
        return true;
    // -0.0 is false too: only an interval of zeros without NaN is never true.
    return !(u.getmin() == 0.0 && u.getmax() == 0.0 && !u.contains_nan());
}

bool LocalAnalysisImpl::mayBeFalse(RangeValueFactory* aFactory, const RangeValue& aValue) {
    const Range u = aFactory->uniteRangeValue(aValue).getRange();
    if (u.is_bottom())
        return false;
    if (u.is_nan() || u.is_uninit())
        return true;
    // Compared as numbers, so an interval holding only -0.0 may be false.
    return u.getmin() <= 0.0 && u.getmax() >= 0.0;
}

RangeValue LocalAnalysisImpl::regionRange(Region* aRegion) const {
    const int node = fCfgInfo->headNodeIndex(aRegion);
    return node < 0 ? RangeValue()
                    : fHeads[static_cast<std::size_t>(headAt(static_cast<std::size_t>(node)))].fValue;
}

bool LocalAnalysisImpl::isIfBranchReachable(Region* aRegion, bool aTrueBranch) {
    RangeValue rv = regionRange(aRegion);
    if (!require(!rv.isInvalid(), __LINE__, "!rv.isInvalid()"))
        return true;
    return aTrueBranch ? mayBeTrue(fFactory, rv) : mayBeFalse(fFactory, rv);
}

bool LocalAnalysisImpl::isReachable(Node* aNode) {
    if (!fCfgInfo)
        return true;
    return isRegionReachable(fCfgInfo->controlRegionOf(stmtOf(aNode)));
}

int LocalAnalysisImpl::listPosition(Node* aNode) const {
    if (!fCfgInfo || !fWorkList || fWorkList->size() == 0)
        return -1;
    if (VarExpr* v = VarExpr::cast(aNode)) {
        const int i = fCfgInfo->defIndexOrNone(v);
        return i >= 0 ? fSlots[static_cast<std::size_t>(i)].fListPos : -1;
    }
    const int node = fCfgInfo->headNodeOfStmt(Stmt::cast(aNode));
    return node >= 0 ? fWorkList->size() - 1 - node : -1;
}

bool LocalAnalysisImpl::isRegionReachable(Region* aControl) {
    Region* r = aControl;
    Pst* pst = fCfgInfo->getPst();
    if (!r || !pst || r == pst->root() || !r->parent())
        return true;
    Region* p = r->parent();
    if (IfRegion* ifr = IfRegion::cast(p))
        return isIfBranchReachable(p, r == ifr->thenRegion());
    if (WhileRegion::isa(p))
        return isIfBranchReachable(p, true);
    if (!require(AbstractForLoopRegion::isa(p), __LINE__, "AbstractForLoopRegion::isa(parent)"))
        return true;
    RangeValue rv = regionRange(p);
    if (!require(!rv.isInvalid(), __LINE__, "!rv.isInvalid()"))
        return true;
    return !rv.isBottom();
}

void LocalAnalysisImpl::processSentinel(Stmt*, int aHead) {
    HeadVerdict& h = fHeads[static_cast<std::size_t>(aHead)];
    if (fNarrowing || !isReached(h.fReach))
        return;
    Region* r = h.fRegion;
    Expr* c = h.fCondition;
    if (!require(r != nullptr && c != nullptr, __LINE__, "r != 0 && sentinelCond != 0"))
        return;
    RangeValue curr = h.fConditionCalls ? fFactory->createFromType(c->type()) : loggedCondition(h);
    if (curr.equals(h.fValue)) {
        h.fValue = curr;
        return;
    }
    require(curr.contains(h.fValue), __LINE__, "defRangeCurr.contains(defRangePrev)");
    // The verdicts of the value before, then of the new one.
    const bool wasTrue = h.fMayBeTrue, wasFalse = h.fMayBeFalse, wasEntered = h.fEntered;
    noteHeadValue(aHead, curr);
    if (IfRegion* ifr = IfRegion::cast(r)) {
        if (!wasTrue && h.fMayBeTrue)
            pushRegion(ifr->thenRegion());
        if (!wasFalse && h.fMayBeFalse)
            pushRegion(ifr->elseRegion());
    } else if (WhileRegion* w = WhileRegion::cast(r)) {
        if (!wasTrue && h.fMayBeTrue)
            pushRegion(w->bodyRegion());
    } else if (AbstractForLoopRegion* f = AbstractForLoopRegion::cast(r)) {
        if (!wasEntered && h.fEntered)
            pushRegion(f->bodyRegion());
    } else {
        require(false, __LINE__, "false");
    }
}

void LocalAnalysisImpl::pushRegion(Region* aRegion) {
    if (!aRegion)
        return;
    // Queuing a statement queues no region: the scratch list is not in use meanwhile.
    fRegionScratch.clear();
    fCfgInfo->collectRegionStmts(aRegion, fRegionScratch);
    for (Stmt* s : fRegionScratch)
        pushStatement(s, nullptr, -1, true, nullptr);
}

// ---- values of definitions, uses and variables -------------------------------------------------

bool LocalAnalysisImpl::hasDefRange(Node* aNode) {
    if (!require(aNode != nullptr, __LINE__, "aNode"))
        return false;
    if (!fAnalysisComplete)
        return fCfgInfo && fCfgInfo->isAnalyzedDef(aNode);
    const RangeValue* d = resultDef(aNode);
    return d && VarExpr::isa(aNode) && !d->isInvalid();
}

bool LocalAnalysisImpl::hasUseRange(Node* aNode) {
    if (!require(aNode != nullptr, __LINE__, "aNode"))
        return false;
    if (!fAnalysisComplete)
        return fCfgInfo && fCfgInfo->hasAnalyzedUse(aNode);
    const RangeValue* u = VarExpr::isa(aNode) ? resultUse(VarExpr::cast(aNode)) : nullptr;
    return u && !u->isInvalid();
}

RangeValue LocalAnalysisImpl::computeDefRange(VarExpr* aDef, int aIndex) {
    Constraint* const c = slotConstraint(aIndex);
    fEvaluatedDef = aDef, fEvaluatedConstraint = c;
    const RangeValue value = c || !fKeepEvaluations ? fInterp->defRange(aDef) : loggedDefRange(aDef, aIndex);
    return c ? c->apply(value, fInterp) : value;
}

RangeValue LocalAnalysisImpl::defRange(Node* aDef, Var* aVar) {
    if (!fAnalysisComplete && fCfgInfo) {
        // Every definition with an index is one the analysis values.
        VarExpr* v = VarExpr::cast(aDef);
        const int i = v ? fCfgInfo->defIndexOrNone(v) : -1;
        if (i >= 0 && static_cast<std::size_t>(i) < fDefValues.size())
            return fDefValues[static_cast<std::size_t>(i)];
    }
    if (hasDefRange(aDef)) {
        if (VarExpr* v = VarExpr::cast(aDef)) {
            const RangeValue* d = resultDef(v);
            RangeValue r = d ? *d : RangeValue();
            // A definition the walk from the start never reached has no value.
            return r.isInvalid() ? fFactory->getBottom(v->var()->type()) : r;
        }
        if (!require(StartStmt::isa(aDef) && aVar != nullptr, __LINE__, "StartStmt::isa(aDef) && aDefVar != 0"))
            return fFactory->getUnknown(aVar ? aVar->type() : nullptr);
        return startRange(aVar, true);
    }
    if (VarExpr* v = VarExpr::cast(aDef))
        return fFactory->createFromType(v->var()->type());
    if (aVar)
        return fFactory->createFromType(aVar->type());
    Expr* e = Expr::cast(aDef);
    return fFactory->createFromType(e ? e->type() : nullptr);
}

RangeValue LocalAnalysisImpl::startRange(Var* aVar, bool aBottomIfNoInitialValue) {
    if (fFcn->isInputVar(aVar))
        return fEnv ? fEnv->getInput(fFcn->inputVarIndex(aVar)) : fFactory->createFromType(aVar->type());
    if (fFcn->isOutputVar(aVar) || fFcn->isLocalVar(aVar)) {
        RangeValue init = initValueRange(aVar);
        if (!init.isInvalid())
            return init;
        return aBottomIfNoInitialValue ? fFactory->getBottom(aVar->type()) : fFactory->createFromType(aVar->type());
    }
    if (fGlobalAnalysis && fCfgInfo && fCfgInfo->isAnalyzedVar(aVar))
        return fGlobalAnalysis->globalVarRange(aVar);
    return fFactory->createFromType(aVar->type());
}

RangeValue LocalAnalysisImpl::initValueRange(Var* aVar) {
    if (!(fFcn->isOutputVar(aVar) || fFcn->isLocalVar(aVar)) || !aVar->initialValue())
        return RangeValue();
    Const* c = aVar->initialValue();
    RangeValue r = fConstRanges.get(c);
    if (r.isInvalid()) {
        r = fFactory->r_const(c);
        fConstRanges.put(c, r);
    }
    return r;
}

RangeValue LocalAnalysisImpl::undefinedVarRange(Var* aVar) {
    const bool analysed = fCfgInfo && fCfgInfo->isAnalyzedVar(aVar);
    return analysed ? fFactory->getBottom(aVar->type()) : fFactory->getUnknown(aVar->type());
}

RangeValue LocalAnalysisImpl::computeUseRange(VarExpr* aUse, int aNumber) {
    Var* v = aUse->var();
    RangeValue result;
    if (fCfgInfo) {
        // Numbers are united as intervals, and a record is made only for a union that is none of them:
        // the same value as uniting the records one by one.
        int* at = useDefsSlot(aUse, aNumber);
        // The definitions reaching it are listed on its first evaluation.
        const std::size_t listed = at && *at != 0 ? 0 : noteUseDefs(aUse, at);
        // Most reads have one definition with an index (their entry holds it, see noteUseDefs), valued in
        // its slot while the values are worked out: the read's value is that value as it stands.
        if (const int e = at && *at < 0 ? -2 - *at : -1; e >= 0) {
            RangeValue other; // (once complete, the union below would give its one value back the same)
            const RangeValue& d = !fAnalysisComplete && static_cast<std::size_t>(e) < fDefValues.size()
                                      ? fDefValues[static_cast<std::size_t>(e)] : (other = defRange(useDefNode(e), v));
            return withGlobalRange(v, d.isInvalid() ? undefinedVarRange(v) : d);
        }
        const std::size_t from = at ? static_cast<std::size_t>(*at - 1) : listed;
        const std::size_t to = from + 1 + static_cast<std::size_t>(fUseDefs[from]);
        // Otherwise each definition in turn.
        Range acc;
        bool numbers = false;
        RangeValue other;
        for (std::size_t k = from + 1; k < to; ++k) {
            const int e = fUseDefs[k];
            const RangeValue* dp = &other;
            if (!fAnalysisComplete && e >= 0 && static_cast<std::size_t>(e) < fDefValues.size())
                dp = &fDefValues[static_cast<std::size_t>(e)];
            else
                other = defRange(useDefNode(e), v);
            const RangeValue& d = *dp;
            if (result.isInvalid()) {
                result = d;
                numbers = !d.isInvalid() && d.isPrim();
                if (numbers)
                    acc = d.getRange();
                continue;
            }
            if (numbers && !d.isInvalid() && d.isPrim()) {
                const Range r = d.getRange();
                acc = Range::unionKeeps(acc, r) ? acc : Range::r_union(acc, r);
                if (acc.equals(r))
                    result = d;
                continue;
            }
            if (numbers && !acc.equals(result.getRange()))
                result = fFactory->createPrim(acc);
            numbers = false;
            result = fFactory->r_union_with_dims(result, d);
        }
        if (numbers && !acc.equals(result.getRange()))
            result = fFactory->createPrim(acc);
    }
    return withGlobalRange(v, result.isInvalid() ? undefinedVarRange(v) : result);
}

inline RangeValue LocalAnalysisImpl::withGlobalRange(Var* aVar, const RangeValue& aValue) {
    if (!fGlobalAnalysis || !fFcn->isNonLocalVar(aVar) || !fCfgInfo || !fCfgInfo->isAnalyzedVar(aVar))
        return aValue;
    return fFactory->r_union_with_dims(aValue, fGlobalAnalysis->globalVarRange(aVar));
}

RangeValue LocalAnalysisImpl::computeUseRangeOfDef(VarExpr* aDef) {
    return computeUseRangeOfDefFromChains(aDef);
}

RangeValue LocalAnalysisImpl::unitedDefDefs(VarExpr* aDef, LocalAnalysisCfgInfo::Chain aDefDefs) {
    Var* v = aDef->var();
    RangeValue result;
    if (fCfgInfo) {
        // Numbers are united as intervals, one record made at the end for a union that is none of
        // them, as for a use.
        Range acc;
        bool numbers = false;
        for (LocalAnalysisCfgInfo::Chain it = aDefDefs; it.hasCurrent(); it.advance()) {
            Node* d = it.current();
            RangeValue other;
            // A definition with an index is valued from its slot (read in place), its kind known by index.
            VarExpr* x = VarExpr::cast(d);
            const int i = x && !fAnalysisComplete ? fCfgInfo->defIndexOrNone(x) : -1;
            const bool indexed = i >= 0 && static_cast<std::size_t>(i) < fDefValues.size();
            const bool inSlot = indexed && !fCfgInfo->defIsVirtualAssign(i);
            if (indexed && !inSlot)
                other = fFactory->getUnknown(v->type());
            else if (!indexed && StartStmt::isa(d))
                other = startRange(v, false);
            else if (ExprStmt* s = indexed ? nullptr : ExprStmt::cast(stmtOf(d)); !indexed)
                other = s && VirtualAssignExpr::isa(s->expr()) ? fFactory->getUnknown(v->type()) : defRange(d, v);
            const RangeValue& r = inSlot ? fDefValues[static_cast<std::size_t>(i)] : other;
            if (result.isInvalid()) {
                result = r;
                numbers = !r.isInvalid() && r.isPrim();
                if (numbers)
                    acc = r.getRange();
                continue;
            }
            if (numbers && !r.isInvalid() && r.isPrim()) {
                const Range x = r.getRange();
                acc = Range::unionKeeps(acc, x) ? acc : Range::r_union(acc, x);
                if (acc.equals(x))
                    result = r;
                continue;
            }
            if (numbers && !acc.equals(result.getRange()))
                result = fFactory->createPrim(acc);
            numbers = false;
            result = fFactory->r_union_with_dims(result, r);
        }
        if (numbers && !acc.equals(result.getRange()))
            result = fFactory->createPrim(acc);
    }
    return fRawDefDefs ? result : withGlobalRange(v, result.isInvalid() ? undefinedVarRange(v) : result);
}

RangeValue LocalAnalysisImpl::useRange(VarExpr* aUse) {
    // The interpreter asks a definition for the value before it.
    if (LocalAnalysisCfgInfo::isDefVarExpr(aUse))
        return useRangeOfDef(aUse);
    return useRangeAt(aUse);
}

RangeValue LocalAnalysisImpl::useRangeAt(VarExpr* aUse) {
    if (!require(aUse != nullptr, __LINE__, "varExpr"))
        return RangeValue();
    if (fAnalysisComplete) {
        if (fCfgInfo && ExprStmt::isa(aUse->rootStmt()))
            require(!fCfgInfo->isConstraintAssignment(aUse->rootStmt()), __LINE__,
                    "fCfgInfo == 0 || !fCfgInfo->isConstraintAssignment(varExpr->rootStmt())");
        const RangeValue* r = resultUse(aUse);
        return !r || r->isInvalid() ? fFactory->getUnknown(aUse->var()->type()) : *r;
    }
    return computeUseRange(aUse);
}

RangeValue LocalAnalysisImpl::useRangeOfDef(VarExpr* aDef) {
    if (fAnalysisComplete) {
        const RangeValue* r = resultUseOfDef(aDef);
        return !r || r->isInvalid() ? fFactory->getUnknown(aDef->var()->type()) : *r;
    }
    return computeUseRangeOfDef(aDef);
}

void LocalAnalysisImpl::computeVarRanges() {
    require(fVarRanges == nullptr, __LINE__, "fVarRanges == 0");
    fVarRanges = new (mempool_alloc_fast(fPool, sizeof(IdMap<Var*, RangeValue>))) IdMap<Var*, RangeValue>(fPool);
    IdSet<Var*> read(fPool);
    forEachVarExpr(fFcn, fPool, [&](Stmt*, VarExpr* x) {
        Var* v = x->var();
        if (fFcn->isNonLocalVar(v))
            return;
        if (!fVarRanges->containsKey(v)) {
            RangeValue init = initValueRange(v);
            if (!init.isInvalid())
                fVarRanges->put(v, init);
        }
        if (!hasDefRange(x)) {
            read.put(v);
            return;
        }
        RangeValue r = defRange(x, v);
        RangeValue old = fVarRanges->get(v);
        fVarRanges->put(v, old.isInvalid() ? r : fFactory->r_union_with_dims(old, r));
    });
    if (Scope* s = fFcn->localScope()) {
        for (Symbol* sym = s->head(); sym; sym = sym->next()) {
            Var* v = Var::cast(sym);
            if (v && !read.contains(v) && !fVarRanges->containsKey(v))
                fVarRanges->put(v, fFactory->getBottom(v->type()));
        }
    }
}

RangeValue LocalAnalysisImpl::varRange(Var* aVar) {
    if (!fVarRanges) {
        computeVarRanges();
        if (fGlobalAnalysis) {
            addInputRanges();
            addOutputInitRanges();
        }
    }
    if (fGlobalAnalysis && fFcn->isNonLocalVar(aVar))
        return fGlobalAnalysis->getVarFilter()->accept(aVar, fFcn) ? fGlobalAnalysis->globalVarRange(aVar)
                                                                   : fFactory->createFromType(aVar->type());
    RangeValue r = fVarRanges->get(aVar);
    return r.isInvalid() ? fFactory->createFromType(aVar->type()) : r;
}

RangeValue LocalAnalysisImpl::restrictNodeValueOfType(const RangeValue& aValue, Expr* aExpr, Type* t,
                                                      bool aIgnoreOverflow) {
    fRestrictedNode = nullptr;
    // Most values already lie in their node's type, mostly the type of the node before.
    if (!t || (!fAnalysisComplete && fFactory->keepsInLastRestrictType(aValue, t)))
        return logged(aExpr, aValue);
    Pair<Bool3, RangeValue> r = fFactory->restrict(aValue, t, aIgnoreOverflow && !fNoSaturation);
    if (fAnalysisComplete) {
        if (ExprResults* n = exprResultsFor(aExpr)) {
            n->fOverflow = r.first();
            n->fHasOverflow = true;
            fRestrictedNode = aExpr, fRestrictedResults = n;
        }
    }
    return logged(aExpr, r.second());
}

RangeValue LocalAnalysisImpl::callOutputRange(AbstractCallExpr* aCall, int aIndex) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (fGlobalAnalysis && callee && fGlobalAnalysis->isAnalyzableFcn(callee)) {
        RangeValue value = analyzedCallOutputRange(aCall, aIndex);
        if (aCall->isElementwise() && require(CallExpr::isa(aCall), __LINE__, "CallExpr::isa(aCallExpr)"))
            value = elementwiseCallResult(CallExpr::cast(aCall), value);
        return value;
    }
    // Stand-alone, a call's outputs may be anything their types hold.
    if (callee && aIndex >= 0 && aIndex < callee->numOutputs() && callee->outputVar(aIndex))
        return fFactory->getUnknown(callee->outputVar(aIndex)->type());
    return fFactory->getUnknown(aCall->type());
}

RangeValue LocalAnalysisImpl::assignedValue(Expr* aAddress, bool& aOk) {
    Type* t = nullptr;
    if (PointerType* p = PointerType::cast(aAddress->type()))
        t = p->base();
    else if (VarExpr* v = VarExpr::cast(aAddress))
        t = v->var()->type();
    else
        require(false, __LINE__, "PointerType::isa(aDef->type())");
    // The unknown value of the type when no rule gives one (made only then).
    RangeValue value;
    bool given = true;
    Node* p = aAddress->outData();
    const int k = p ? p->inDataIndex(aAddress) : -1;
    switch (p ? p->op() : 0) {
    case 1006: {
        MultiOutputCallExpr* call = MultiOutputCallExpr::cast(p);
        if (call && call->isOutputIndex(k))
            value = fInterp->multiCallOutputRange(call, k - call->firstOutputIndex());
        else
            aOk = given = false;
        break;
    }
    case 1009: {
        require(k == 0, __LINE__, "parentIndex == 0");
        VarExpr* v = VarExpr::cast(aAddress);
        Constraint* c = constraintOfDef(v);
        if (Expr* source = c ? c->sourceIn(p) : Expr::cast(p->inData(1)))
            value = fInterp->exprRange(source);
        else
            given = false;
        break;
    }
    case 1091:
    case 1107: {
        require(k == 0, __LINE__, "parentIndex == 0");
        if (VectorExpr* x = VectorExpr::cast(p->inData(1)); x && x->step()) {
            // After the loop the index may hold the element after the last one.
            const Range s = fFactory->baseRangeValue(fInterp->exprRange(x)).getRange();
            const Range d = fFactory->baseRangeValue(fInterp->exprRange(x->step())).getRange();
            value = fFactory->createPrim(Range::r_union(s, Range::r_plus(s, d)));
        } else {
            given = false;
        }
        break;
    }
    case 1100:
        require(k == 0, __LINE__, "parentIndex == 0");
        if (Expr* init = Expr::cast(p->inData(1)))
            value = fInterp->exprRange(init);
        else
            given = false;
        break;
    case 1103:
        require(k == 0, __LINE__, "parentIndex == 0");
        value = virtualAssignedValue(VarExpr::cast(aAddress), t);
        break;
    default: aOk = given = false; break;
    }
    if (!given)
        return fFactory->getUnknown(t);
    // Whether a type's unknown value is a structure depends on the type alone: the last type that
    // gave none is not asked again (nearly every definition writes a number of one of a few types).
    if (value.isPrim() && t != fUnknownNotStruct) {
        RangeValue unknown = fFactory->getUnknown(t);
        if (unknown.isStruct())
            value = unknown;
        else
            fUnknownNotStruct = t;
    }
    return value;
}

RangeValue LocalAnalysisImpl::cachedExprRange(Expr* aExpr) {
    ExprResults* r = const_cast<ExprResults*>(exprResultsOf(aExpr));
    return r ? takeExpr(*r) : RangeValue();
}

void LocalAnalysisImpl::cacheExprRange(Expr* aExpr, const RangeValue& aValue) {
    if (ExprResults* r = aExpr && aExpr == fRestrictedNode ? fRestrictedResults : exprResultsFor(aExpr))
        r->fExpr = aValue;
}

RangeValue LocalAnalysisImpl::exprValueRangeCached(Expr* aExpr) {
    return fCachedInterp->exprRange(aExpr);
}

RangeValue LocalAnalysisImpl::exprLValueRangeCached(Expr* aAddress) {
    return fCachedInterp->exprLValueRange(aAddress);
}

Bool3 LocalAnalysisImpl::nodeOverflows(Node* aNode) {
    require(fPrinting || isAnalysisComplete(), __LINE__, "fPrinting || isAnalysisComplete()");
    Expr* e = Expr::cast(aNode);
    auto known = [&]() {
        const ExprResults* r = exprResultsOf(aNode);
        return r && r->fHasOverflow;
    };
    if (!known() && e && fAnalysisComplete) {
        if (PointerType::isa(e->type()))
            exprLValueRangeCached(e);
        else
            fInterp->exprRange(e);
    }
    if (known())
        return exprResultsOf(aNode)->fOverflow;
    if (!fPrinting) {
        if (ExprResults* r = exprResultsFor(aNode)) {
            r->fOverflow = Bool3::Unknown();
            r->fHasOverflow = true;
        }
    }
    return Bool3::Unknown();
}

// ---- printing ----------------------------------------------------------------------------------

std::string LocalAnalysisImpl::nodeNote(const Node* aConstNode) {
    Node* n = const_cast<Node*>(aConstNode);
    Expr* e = Expr::cast(n);
    if (!e || !e->type())
        return std::string();
    RangeValue value;
    const bool isDefNode = hasDefRange(n);
    if (isDefNode)
        value = defRange(n, nullptr);
    else if (VarExpr* v = VarExpr::cast(n))
        value = useRangeAt(v);
    else if (!PointerType::isa(e->type()))
        value = fInterp->exprRange(e);
    else
        value = exprLValueRangeCached(e);
    std::string out;
    char buf[32];
    if (isDefNode) {
        if (fWorkList && fWorkList->isPendingAt(listPosition(n))) {
            std::snprintf(buf, sizeof buf, "[%d] ", listPosition(n));
            out += buf;
        }
        if (fCfgInfo && VarExpr::isa(n)) {
            std::snprintf(buf, sizeof buf, "IND: %d: ", fCfgInfo->getDefIndex(VarExpr::cast(n)));
            out += buf;
        }
    }
    const Bool3 o = nodeOverflows(n);
    if (o.isTrue())
        out += "Overflows <p/>";
    else if (o.isFalse())
        out += "~Overflows <p/>";
    return out + value.toString();
}

std::vector<std::string> LocalAnalysisImpl::tableLines(const CG_Obj* aObj) {
    std::vector<std::string> out;
    auto line = [&](const Var* aVar, const char* aLabel, const RangeValue& aValue) {
        if (!aValue.isInvalid())
            out.push_back(std::string(aVar->name() ? aVar->name() : "") + ": " + aLabel + aValue.toString());
    };
    if (const Var* v = Var::cast(aObj)) {
        if (fVarRanges)
            line(v, "varRange: ", fVarRanges->get(const_cast<Var*>(v)));
        return out;
    }
    if (!aObj || aObj->id() != CG_NODE)
        return out;
    VarExpr* x = VarExpr::cast(const_cast<Node*>(static_cast<const Node*>(aObj)));
    if (!x)
        return out;
    RangeValue d;
    if (!fAnalysisComplete && fCfgInfo) {
        const int i = fCfgInfo->defIndexOrNone(x);
        if (i >= 0 && static_cast<std::size_t>(i) < fDefValues.size())
            d = fDefValues[static_cast<std::size_t>(i)];
    } else if (const RangeValue* rd = resultDef(x)) {
        d = *rd;
    }
    const RangeValue* u = resultUse(x);
    line(x->var(), "defRange: ", d);
    line(x->var(), "useRange: ", u ? *u : RangeValue());
    return out;
}

std::string LocalAnalysisImpl::annotatedText() {
    if (fPrinting)
        return std::string();
    fPrinting = true;
    PrettyPrinter pp(fFcn->ctx());
    pp.setUserData(this);
    pp.setNodeCallback([this](const PrettyPrinter&, const Node* aNode) { return nodeNote(aNode); });
    pp.setTagDataCallback([this](const PrettyPrinter&, const CG_Obj* aObj) { return tableLines(aObj); });
    std::string text = pp.fcnText(fFcn);
    fPrinting = false;
    return text;
}

bool LocalAnalysisImpl::pp_ez(const char* aFileName) {
    if (fPrinting)
        return true;
    fPrinting = true;
    PrettyPrinter pp(fFcn->ctx());
    pp.setUserData(this);
    pp.setNodeCallback([this](const PrettyPrinter&, const Node* aNode) { return nodeNote(aNode); });
    pp.setTagDataCallback([this](const PrettyPrinter&, const CG_Obj* aObj) { return tableLines(aObj); });
    const bool ok = pp.dumpFcn(fFcn, aFileName);
    fPrinting = false;
    return ok;
}

RangeValue* LocalAnalysisImpl::constValueSlot(Const* aConst, Type* aType, bool aIgnoreOverflow) {
    // Once the values are complete every node's restriction records its verdict.
    if (fAnalysisComplete || !aConst)
        return nullptr;
    const std::uintptr_t h = (reinterpret_cast<std::uintptr_t>(aConst) >> 4) ^
                             (reinterpret_cast<std::uintptr_t>(aType) >> 6) ^ (aIgnoreOverflow ? 1u : 0u);
    ConstSlot& s = fConstSlots[h % kConstSlots];
    if (s.fConst != aConst || s.fType != aType || s.fIgnoreOverflow != aIgnoreOverflow) {
        s.fConst = aConst;
        s.fType = aType;
        s.fIgnoreOverflow = aIgnoreOverflow;
        s.fValue = RangeValue();
    }
    return &s.fValue;
}

// What only the work list reads goes before the results are made, so that their tables take its
// memory instead of fresh pages (a first analysis in a process pays for each new page). The slots'
// reader runs are left stale: nothing pushes once the analysis is complete, and
// releaseComputationState resets them.
void LocalAnalysisImpl::releaseIterationState() {
    std::vector<int>().swap(fUseTargets);
    if (fWorkList) {
        poolDelete(fWorkList);
        fWorkList = nullptr;
    }
    // The information is shared by the instances of a function under the whole-program analysis.
    if (fCfgInfo && !fGlobalAnalysis) {
        // Nothing but the iteration reads the slots (the values are apart); the kept evaluations ask
        // which definitions' inputs changed since their last one.
        if (fKeepEvaluations) {
            fChangedSinceLast.resize(fSlots.size());
            for (std::size_t i = 0; i < fSlots.size(); ++i)
                fChangedSinceLast[i] = fSlots[i].fState.fInputsChanged ? 1 : 0;
        }
        std::vector<DefSlot>().swap(fSlots);
        std::vector<Region*>().swap(fAskedControls);
        fCfgInfo->releaseReaderInfo();
        // The results by number take that memory again, once the finish's tree over the whole
        // definitions is gone (makeResultTables): the tree and the tables at once were the pass's
        // peak on deep nests.
        fResultTablesDue = true;
    }
    // The runs' room reserved ahead goes too, last: the copy takes room the tables above left.
    fUseDefs.shrink_to_fit();
}

inline int LocalAnalysisImpl::useDefEntry(Node* aDef) {
    VarExpr* x = VarExpr::cast(aDef);
    if (const int i = x ? fCfgInfo->defIndexOrNone(x) : -1; i >= 0)
        return i;
    fUseDefNodes.push_back(aDef);
    return -static_cast<int>(fUseDefNodes.size());
}

Node* LocalAnalysisImpl::useDefNode(int aEntry) const {
    return aEntry >= 0 ? fCfgInfo->getDef(aEntry) : fUseDefNodes[static_cast<std::size_t>(-1 - aEntry)];
}

Constraint* LocalAnalysisImpl::constraintOfDef(VarExpr* aDef) const {
    if (!aDef || !fCfgInfo)
        return nullptr;
    return aDef == fEvaluatedDef ? fEvaluatedConstraint : fCfgInfo->getConstraint(aDef);
}

void LocalAnalysisImpl::reserveResultIndex() {
    if (fCfgInfo)
        fResultIndex.reserve(fCfgInfo->oldSerialEnd(), fCfgInfo->newSerialFirst(), fCfgInfo->newSerialEnd());
}

// The list's room at once: it is filled object by object, once.
void OrderedWorkList::reserve(std::size_t aSize) {
    // (the marks alone: a byte an object)
    fPending.reserve(aSize);
}

// ---- results by number -------------------------------------------------------------------------

void LocalAnalysisImpl::initResultsByNumber() {
    fResultsByNumber = true;
    fNodeSlots = &fCfgInfo->slotTable();
    fSlotConstraints = fCfgInfo->numConstraintSlots();
    fSlotDefs = fCfgInfo->getNumDefs();
    fSlotNumbers = fCfgInfo->numVarExprNumbers();
}

// The information's table stays with the engine: the other nodes' results are found through it.
void LocalAnalysisImpl::takeNodeSlots() {
    if (fResultsByNumber && fCfgInfo && fNodeSlots == &fCfgInfo->slotTable()) {
        fOwnSlots = std::move(fCfgInfo->slotTable());
        fNodeSlots = &fOwnSlots;
    }
}

inline int LocalAnalysisImpl::varNumber(const VarExpr* aVar) const {
    const int* slot = fNodeSlots ? fNodeSlots->find(aVar) : nullptr;
    return slot ? LocalAnalysisCfgInfo::numberOfSlot(*slot, fSlotConstraints, fSlotDefs) : -1;
}

inline int LocalAnalysisImpl::defNumber(const Node* aNode) const {
    const VarExpr* v = fResultsByNumber ? VarExpr::cast(const_cast<Node*>(aNode)) : nullptr;
    const int num = v ? varNumber(v) : -1;
    return num < fSlotDefs ? num : -1;
}

const int* LocalAnalysisImpl::resultSlot(const Node* aNode) const {
    VarExpr* v = aNode ? VarExpr::cast(const_cast<Node*>(aNode)) : nullptr;
    return v && varNumber(v) < 0 ? fResultIndex.find(aNode) : nullptr;
}

inline int* LocalAnalysisImpl::resultSlotOrMake(const Node* aNode) {
    VarExpr* v = aNode ? VarExpr::cast(const_cast<Node*>(aNode)) : nullptr;
    return v && varNumber(v) < 0 ? fResultIndex.findOrMake(aNode) : nullptr;
}

const LocalAnalysisImpl::ExprResults* LocalAnalysisImpl::exprResultsOf(const Node* aNode) const {
    Node* n = const_cast<Node*>(aNode);
    if (!fResultsByNumber)
        return resultsOf(aNode);
    if (!n || Stmt::isa(n))
        return nullptr;
    VarExpr* v = VarExpr::cast(n);
    const int num = v ? varNumber(v) : -1;
    if (v && num < 0)
        return resultsOf(aNode);
    const int* slot = !v ? fNodeSlots->find(aNode)
                      : static_cast<std::size_t>(num) < fVarResults.size() ? &fVarResults[static_cast<std::size_t>(num)]
                                                                           : nullptr;
    return slot && *slot > 0 ? &fExprResults[static_cast<std::size_t>(*slot - 1)] : nullptr;
}

LocalAnalysisImpl::ExprResults* LocalAnalysisImpl::loggedResultsFor(unsigned aSerial) {
    int* slot = fResultsByNumber ? fNodeSlots->findOrMakeSerial(aSerial) : fResultIndex.findOrMakeSerial(aSerial);
    if (*slot == 0) {
        if (fResultsByNumber)
            fExprResults.emplace_back();
        else
            fResults.emplace_back();
        fRestrictedNode = nullptr;
        *slot = static_cast<int>(fResultsByNumber ? fExprResults.size() : fResults.size());
    }
    const std::size_t at = static_cast<std::size_t>(*slot - 1);
    return fResultsByNumber ? &fExprResults[at] : &fResults[at];
}

LocalAnalysisImpl::ExprResults* LocalAnalysisImpl::exprResultsFor(const Node* aNode) {
    Node* n = const_cast<Node*>(aNode);
    if (!fResultsByNumber)
        return resultsFor(aNode);
    // A statement has no value: what is asked of it (its overflow) has the same answer without.
    if (!n || Stmt::isa(n))
        return nullptr;
    VarExpr* v = VarExpr::cast(n);
    const int num = v ? varNumber(v) : -1;
    if (v && num < 0)
        return resultsFor(aNode);
    if (v && fVarResults.empty())
        fVarResults.assign(fSlotNumbers, 0);
    int* slot = v ? &fVarResults[static_cast<std::size_t>(num)] : fNodeSlots->findOrMake(aNode);
    if (!slot)
        return nullptr;
    if (*slot == 0) {
        fExprResults.emplace_back(), fRestrictedNode = nullptr;
        *slot = static_cast<int>(fExprResults.size());
    }
    return &fExprResults[static_cast<std::size_t>(*slot - 1)];
}

const RangeValue* LocalAnalysisImpl::resultUse(const VarExpr* aUse) const {
    if (const int num = fResultsByNumber ? varNumber(aUse) : -1; num >= 0) {
        const std::vector<RangeValue>& t = useValueTable(num);
        const std::size_t at = useValuePlace(num);
        return at < t.size() ? &t[at] : nullptr;
    }
    const NodeResults* r = resultsOf(aUse);
    return r ? &r->fUse : nullptr;
}

inline bool LocalAnalysisImpl::finishByNumber(std::size_t aAt, bool aUse, int aDef, const Chain& aDefDefs) {
    const int num = fCfgInfo->varExprNumberAt(aAt);
    if (num < 0)
        return false;
    VarExpr* x = fCfgInfo->varExprs()[aAt];
    if (aUse) {
        RangeValue* slot =
            num >= fSlotDefs && !fUseValues.empty() ? &fUseValues[useValuePlace(num)] : madeUseValueSlot(num);
        *slot = computeUseRange(x, num);
    }
    if (aDef >= 0)
        fUseOfDefs[static_cast<std::size_t>(aDef)] = useOfDefAt(x, aDef, aDefDefs);
    return true;
}

RangeValue* LocalAnalysisImpl::madeUseValueSlot(int aNum) {
    std::vector<RangeValue>& t = useValueTable(aNum);
    if (t.empty())
        t.resize(aNum < fSlotDefs ? static_cast<std::size_t>(fSlotDefs)
                                  : fSlotNumbers - static_cast<std::size_t>(fSlotDefs));
    return &t[useValuePlace(aNum)];
}

bool LocalAnalysisImpl::forgetDefValue(const Node* aNode) {
    const int d = defNumber(aNode);
    if (d >= 0)
        fDefValues[static_cast<std::size_t>(d)] = RangeValue();
    return d >= 0;
}

const RangeValue* LocalAnalysisImpl::resultDef(const Node* aNode) const {
    if (const int d = defNumber(aNode); d >= 0)
        return &fDefValues[static_cast<std::size_t>(d)];
    const NodeResults* r = resultsOf(aNode);
    return r ? &r->fDef : nullptr;
}

const RangeValue* LocalAnalysisImpl::resultUseOfDef(const VarExpr* aDef) const {
    if (const int d = defNumber(aDef); d >= 0)
        return static_cast<std::size_t>(d) < fUseOfDefs.size() ? &fUseOfDefs[static_cast<std::size_t>(d)]
                                                               : nullptr;
    const NodeResults* r = resultsOf(aDef);
    return r ? &r->fUseOfDef : nullptr;
}

inline void LocalAnalysisImpl::askResultPlaces(std::size_t aAt, VarExpr* aVar, bool aUse) const {
    const int num = aUse ? fCfgInfo->varExprNumberAt(aAt) : -1;
    const std::size_t at = num >= 0 ? static_cast<std::size_t>(num) : 0;
    if (fResultsByNumber)
        __builtin_prefetch(num >= fSlotDefs ? fUseValues.data() + useValuePlace(num) : nullptr);
    else
        __builtin_prefetch(fResultIndex.find(aVar));
    __builtin_prefetch(fUseDefsAt.data() + at);
}

inline int* LocalAnalysisImpl::useDefsSlot(VarExpr* aUse, int aNumber) {
    const int num = aNumber == kNumberToFind ? fCfgInfo->varExprNumber(aUse) : aNumber;
    return num >= 0 && static_cast<std::size_t>(num) < fUseDefsAt.size()
               ? &fUseDefsAt[static_cast<std::size_t>(num)]
               : nullptr;
}

// The run of values of this evaluation replaces the definition's last.
RangeValue LocalAnalysisImpl::loggedDefRange(VarExpr* aDef, int aIndex) {
    if (fLastEvaluation.size() <= static_cast<std::size_t>(aIndex))
        fLastEvaluation.resize(std::max<std::size_t>(static_cast<std::size_t>(fNumDefs), aIndex + 1u), {0, 0});
    beginLog(fLastEvaluation[static_cast<std::size_t>(aIndex)]);
    const RangeValue value = fInterp->defRange(aDef);
    endLog(fLastEvaluation[static_cast<std::size_t>(aIndex)]);
    return value;
}

void LocalAnalysisImpl::beginLog(const EvaluatedRun& aRun) {
    fLogging = true;
    fLogFrom = fEvaluated.size(), fLogReplaced = aRun.first;
    fLogStart = fLogNext = fEvaluated.inOneBlock(aRun.first, aRun.second);
    fLogStop = fLogStart ? fLogStart + (aRun.second - aRun.first) : nullptr;
    fLogSerialNext = fLogStart ? fEvaluatedSerials.inOneBlock(aRun.first, aRun.second) : nullptr;
}

// The run outgrows the one it replaces: what it wrote there goes to the list's end, where it goes on.
void LocalAnalysisImpl::moveRunToEnd() {
    // Records of the first block may move while it grows: they are found by their place.
    const std::size_t at = fLogReplaced, count = static_cast<std::size_t>(fLogNext - fLogStart);
    fLogFrom = fEvaluated.size();
    fLogStart = fLogNext = fLogStop = nullptr;
    fLogSerialNext = nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        RangeValue v = std::move(fEvaluated[at + k]);
        fEvaluated.emplace_back() = std::move(v);
        const std::uint32_t serial = fEvaluatedSerials[at + k];
        fEvaluatedSerials.emplace_back() = serial;
    }
}

// The runs replaced (and the ends of runs that came out shorter) stay in the list until it holds
// twice what the runs in use and their owners come to: then it is made again of those alone, so that
// its memory follows the function's size and not the number of evaluations (a deep nest of loops
// evaluates its definitions again and again).
void LocalAnalysisImpl::endLog(EvaluatedRun& aRun) {
    fLogging = false;
    const std::size_t first = fLogNext ? fLogReplaced : fLogFrom;
    const std::size_t last = fLogNext ? first + static_cast<std::size_t>(fLogNext - fLogStart) : fEvaluated.size();
    fLiveEvaluated += last - first;
    fLiveEvaluated -= aRun.second - aRun.first;
    aRun = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
    fLogStart = fLogNext = fLogStop = nullptr;
    fLogSerialNext = nullptr;
    if (fEvaluated.size() > 2 * (fLiveEvaluated + fLastEvaluation.size() + fHeads.size()) + 1024)
        compactEvaluated();
}

void LocalAnalysisImpl::compactEvaluated() {
    StableBlocks<RangeValue> live;
    StableBlocks<std::uint32_t> liveSerials;
    auto move = [&](EvaluatedRun& aOld) {
        const std::size_t at = live.size();
        for (std::size_t k = aOld.first; k < aOld.second; ++k) {
            live.emplace_back() = std::move(fEvaluated[k]);
            liveSerials.emplace_back() = fEvaluatedSerials[k];
        }
        aOld = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(live.size())};
    };
    for (EvaluatedRun& r : fLastEvaluation)
        move(r);
    for (HeadVerdict& h : fHeads)
        move(h.fLastEvaluation);
    std::swap(fEvaluated, live);
    std::swap(fEvaluatedSerials, liveSerials);
}

RangeValue LocalAnalysisImpl::loggedCondition(HeadVerdict& aHead) {
    if (!fKeepEvaluations)
        return fInterp->exprRange(aHead.fCondition);
    beginLog(aHead.fLastEvaluation);
    const RangeValue value = fInterp->exprRange(aHead.fCondition);
    aHead.fInputsChanged = false;
    endLog(aHead.fLastEvaluation);
    return value;
}

void LocalAnalysisImpl::keepLastEvaluatedValues() {
    if (!fKeepEvaluations || !fAnalysisComplete)
        return;
    // A definition whose inputs changed after its last evaluation (queued again, or left unreached
    // since) may value its nodes otherwise now. Of the others, each node's last value is what the
    // complete results give it: the same uses' values, constants and types.
    auto keep = [&](const EvaluatedRun& aRun) {
        for (std::size_t k = aRun.first; k < aRun.second; ++k) {
            ExprResults* r = loggedResultsFor(fEvaluatedSerials[k]);
            if (r->fExpr.isInvalid()) {
                r->fExpr = fEvaluated[k];
                r->fExprKept = true;
            }
        }
    };
    const std::size_t defs = fSlots.empty() ? fChangedSinceLast.size() : fSlots.size();
    for (std::size_t i = 0; i < fLastEvaluation.size() && i < defs; ++i)
        if (!(fSlots.empty() ? fChangedSinceLast[i] != 0 : fSlots[i].fState.fInputsChanged))
            keep(fLastEvaluation[i]);
    std::vector<char>().swap(fChangedSinceLast);
    // A head is valued only while the values grow: one queued since (narrowing) is not valued again.
    for (const HeadVerdict& h : fHeads)
        if (!h.fInputsChanged)
            keep(h.fLastEvaluation);
    fEvaluated = StableBlocks<RangeValue>();
    fEvaluatedSerials = StableBlocks<std::uint32_t>();
    std::vector<EvaluatedRun>().swap(fLastEvaluation);
    fKeptAny = true;
}

void LocalAnalysisImpl::forgetKeptAbove(Node* aConsumer) {
    if (!fKeptAny)
        return;
    for (Node* n = aConsumer; n && !Stmt::isa(n); n = n->outData()) {
        ExprResults* r = const_cast<ExprResults*>(exprResultsOf(n));
        if (r && r->fExprKept) {
            r->fExpr = RangeValue();
            r->fExprKept = false;
        }
    }
}

// The length, then an entry a reaching definition: its index, or where its node was put when it has
// none; aAt (when there is one) keeps where the run starts (+ 1), or, for the one definition of most
// reads, -2 - its index, no run made (two entries less a read, and one read less a visit).
std::size_t LocalAnalysisImpl::noteUseDefs(VarExpr* aUse, int* aAt) {
    const std::size_t from = fUseDefs.size();
    fUseDefs.push_back(0);
    for (LocalAnalysisCfgInfo::Chain it = fCfgInfo->readDefsOf(aUse); it.hasCurrent(); it.advance()) {
        fUseDefs.push_back(useDefEntry(it.current()));
        ++fUseDefs[from];
    }
    if (aAt && fUseDefs[from] == 1 && fUseDefs[from + 1] >= 0)
        *aAt = -2 - fUseDefs[from + 1], fUseDefs.resize(from);
    else if (aAt)
        *aAt = static_cast<int>(from) + 1;
    return from;
}

// For the sets' union in a file of its own (withGlobalRange is inline here).
RangeValue LocalAnalysisImpl::withGlobalRangeOf(Var* aVar, const RangeValue& aValue) {
    return withGlobalRange(aVar, aValue);
}

// A constraint's virtual assignment holds what a read of its variable there would give (the fact then
// narrows it); any other virtual assignment leaves its variable uninitialised.
RangeValue LocalAnalysisImpl::virtualAssignedValue(VarExpr* aDef, Type* aType) {
    if (!aDef || !constraintOfDef(aDef) || !fCfgInfo || fAnalysisComplete)
        return fFactory->getUninit(aType);
    return computeUseRange(aDef);
}

// The statements of the virtual constraint assignments aIndex reaches read it as the read in their
// place did.
void LocalAnalysisImpl::addConstraintReaders(int aIndex) {
    const auto readers = fCfgInfo->constraintReaders(aIndex);
    for (auto r = readers.first; r != readers.second; ++r)
        fUseTargets.push_back(r->second << 1);
}

// About one reader statement per variable expression that reads. The information's reader tables are
// read here alone: outside the whole-program analysis (which shares them) they go now, before the
// iteration's values take room.
void LocalAnalysisImpl::initUseTargets() {
    fUseTargets.reserve(2 * fCfgInfo->varExprs().size());
    for (int i = 0; i < fNumDefs; ++i) {
        fSlots[static_cast<std::size_t>(i)].fTargets = static_cast<int>(fUseTargets.size());
        addConstraintReaders(i), addUseTargets(fCfgInfo->getDef(i));
    }
    if (!fGlobalAnalysis)
        fCfgInfo->releaseReaderInfo();
}

// The virtual constraint assignments the start's definitions reach are queued with the start's readers
// (the reads in their place were among them).
Cfg* LocalAnalysisImpl::pushStartReaders(Cfg* aCfg) {
    for (const int* r = fCfgInfo->startReadersBegin(); r != fCfgInfo->startReadersEnd(); ++r)
        pushStmtInfo(fCfgInfo->stmtInfoAt(*r), nullptr, -1, true, -1);
    return aCfg;
}

} // namespace CG::analysis::range
