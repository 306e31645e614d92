// The whole-program range engine: instances over the call graph, their widening until inputs, outputs
// and global variables are stable, the removal of instances no call site reaches, narrowing, and the
// results of a function as the union over its instances.

#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"

#include <type_traits>

#include <vector>

#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/globalanalysisimpl";

bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

template <class T> T* makeIn(MemPool* aPool) {
    return new (mempool_alloc_fast(aPool, sizeof(T))) T(aPool);
}
} // namespace

// ---- work list ---------------------------------------------------------------------------------

InstanceWorkList::InstanceWorkList(MemPool* aPool) : fPool(aPool), fMembers(makeIn<IdSet<Instance*>>(aPool)) {}

InstanceWorkList::~InstanceWorkList() {
    while (fHead) {
        Cell* c = fHead;
        fHead = c->fNext;
        mempool_recycle(c);
    }
    poolDelete(fMembers);
}

void InstanceWorkList::push(Instance* aIns) {
    if (!aIns || fMembers->contains(aIns))
        return;
    Cell* c = static_cast<Cell*>(mempool_alloc_fast(fPool, sizeof(Cell)));
    *c = Cell{aIns, nullptr};
    if (fTail)
        fTail->fNext = c;
    else
        fHead = c;
    fTail = c;
    fMembers->put(aIns);
    ++fCount;
}

Instance* InstanceWorkList::pop() {
    if (!fHead)
        return nullptr;
    Cell* c = fHead;
    fHead = c->fNext;
    if (!fHead)
        fTail = nullptr;
    Instance* ins = c->fElement;
    mempool_recycle(c);
    fMembers->remove(ins);
    --fCount;
    return ins;
}

// ---- construction and destruction --------------------------------------------------------------

GlobalAnalysisImpl::GlobalAnalysisImpl(MemPool* aPool, ReusePolicy* aPolicy, FcnFilter* aFcnFilter,
                                       VarFilter* aVarFilter, ClientNodeInterp* aClient, Array<Fcn*>* aEntryFcns)
    : fPool(aPool), fFcnFilter(aFcnFilter), fVarFilter(aVarFilter ? aVarFilter : DefaultVarFilter::instance()),
      fEntryFcns(aEntryFcns), fClientNodeInterp(aClient ? aClient : DefaultClientNodeInterp::instance()),
      fGlobalVarRanges(aPool, 5), fGlobalReaders(aPool, 5), fCallReused(aPool, 5), fInnermostActive(aPool, 5) {
    fReusePolicy.reset(aPolicy, 1);
    fFactory = new (mempool_alloc_fast(aPool, sizeof(RangeValueFactory))) RangeValueFactory(aPool);
    fInstanceGraph = makeIn<InstanceGraph>(aPool);
    fInstancesOfFcn = makeIn<IdMap<Fcn*, IdSet<Instance*>*>>(aPool);
    fInstanceStack = makeIn<GrowableArray<Instance*>>(aPool);
    fInstanceStack->reserve(8);
    fWorkList = makeIn<InstanceWorkList>(aPool);
    fCfgInfos = makeIn<IdMap<Fcn*, LocalAnalysisCfgInfo*>>(aPool);
    fDefRanges = makeIn<RangeCache<VarExpr*>>(aPool);
    fUseRanges = makeIn<RangeCache<VarExpr*>>(aPool);
    fUseRangesOfDef = makeIn<RangeCache<VarExpr*>>(aPool);
    fInputVarRanges = makeIn<RangeCache<Var*>>(aPool);
    fOutputVarRanges = makeIn<RangeCache<Var*>>(aPool);
    fVarRanges = makeIn<RangeCache<Var*>>(aPool);
    fExprRanges = makeIn<RangeCache<Node*>>(aPool);
    fExprLValueRanges = makeIn<RangeCache<Expr*>>(aPool);
}

template <class K> void GlobalAnalysisImpl::deleteRangeCache(RangeCache<K>*& aCache) {
    if (!aCache)
        return;
    for (IdMap<K, CachedRange>* inner : aCache->values())
        poolDelete(inner);
    poolDelete(aCache);
    aCache = nullptr;
}

GlobalAnalysisImpl::~GlobalAnalysisImpl() {
    deleteAllInstances();
    cleanCfgInfo();
    deleteRangeCache(fDefRanges);
    deleteRangeCache(fUseRanges);
    deleteRangeCache(fUseRangesOfDef);
    deleteRangeCache(fInputVarRanges);
    deleteRangeCache(fOutputVarRanges);
    deleteRangeCache(fVarRanges);
    deleteRangeCache(fExprRanges);
    deleteRangeCache(fExprLValueRanges);
    // Left when computeRanges never ran or stopped half-way.
    poolDelete(fWorkList);
    poolDelete(fInstanceGraph);
    poolDelete(fInstanceStack);
    // The range values of the maps go before the factory whose records they share.
    fCallReused.removeAll();
    fGlobalVarRanges.removeAll();
    poolDelete(fFactory);
}

void GlobalAnalysisImpl::deleteAllInstances() {
    if (!fInstancesOfFcn)
        return;
    for (IdSet<Instance*>* set : fInstancesOfFcn->values()) {
        if (!require(set != nullptr, __LINE__, "instances != 0"))
            continue;
        for (Instance* ins : set->elements())
            destroyInstance(ins, false);
        poolDelete(set);
    }
    poolDelete(fInstancesOfFcn);
    fInstancesOfFcn = nullptr;
}

void GlobalAnalysisImpl::registerInstance(Instance* aIns) {
    IdSet<Instance*>* set = fInstancesOfFcn->get(aIns->getFcn());
    if (!set) {
        set = makeIn<IdSet<Instance*>>(fPool);
        fInstancesOfFcn->put(aIns->getFcn(), set);
    }
    set->put(aIns);
    if (aIns->getLocalAnalysis())
        if (IdSet<Var*>* used = aIns->getLocalAnalysis()->usedGlobalVars())
            for (Var* v : used->elements())
                fGlobalReaders.put(v, aIns);
}

void GlobalAnalysisImpl::cleanCfgInfo() {
    if (fInstancesOfFcn)
        for (IdSet<Instance*>* set : fInstancesOfFcn->values())
            if (set)
                for (Instance* ins : set->elements())
                    if (LocalAnalysisImpl* la = ins->getLocalAnalysis(); la && la->hasCfgInfo())
                        la->releaseCfgInfo();
    if (!fCfgInfos)
        return;
    for (LocalAnalysisCfgInfo* info : fCfgInfos->values())
        poolDelete(info);
    poolDelete(fCfgInfos);
    fCfgInfos = nullptr;
}

// ---- simple queries ----------------------------------------------------------------------------

bool GlobalAnalysisImpl::isAnalyzableFcn(Fcn* aFcn) const {
    // A function without a body has nothing to analyse, whatever the filter says.
    if (!aFcn || !aFcn->cfg() || IntrinsicFcn::isa(aFcn))
        return false;
    return !fFcnFilter || fFcnFilter->accept(aFcn);
}

bool GlobalAnalysisImpl::isClientNode(Node* aNode) const {
    return fClientNodeInterp->isClientNode(aNode);
}

LocalAnalysisCfgInfo* GlobalAnalysisImpl::getCfgInfo(Fcn* aFcn) const {
    return fCfgInfos ? fCfgInfos->get(aFcn) : nullptr;
}

LocalAnalysisCfgInfo* GlobalAnalysisImpl::getOrCreateCfgInfo(Fcn* aFcn) {
    if (!require(isAnalyzableFcn(aFcn), __LINE__, "isAnalyzableFcn(aFcn)") || !fCfgInfos)
        return nullptr;
    LocalAnalysisCfgInfo* info = fCfgInfos->get(aFcn);
    if (!info) {
        info = LocalAnalysisCfgInfo::create(fPool, aFcn, fVarFilter);
        fCfgInfos->put(aFcn, info);
    }
    return info;
}

bool GlobalAnalysisImpl::isObtainedFromReuse(AbstractCallExpr* aCall) const {
    bool reused = false;
    return fCallReused.get(aCall, reused) && reused;
}

int GlobalAnalysisImpl::numInstances() const {
    int n = 0;
    if (fInstancesOfFcn)
        for (IdSet<Instance*>* set : fInstancesOfFcn->values())
            n += set ? set->size() : 0;
    return n;
}

RangeValue GlobalAnalysisImpl::globalVarRange(Var* aVar) {
    RangeValue r = fGlobalVarRanges.get(aVar);
    if (r.isInvalid()) {
        r = fFactory->getBottom(aVar->type());
        fGlobalVarRanges.put(aVar, r);
    }
    return r;
}

void GlobalAnalysisImpl::joinGlobalVarRange(Var* aVar, const RangeValue& aValue) {
    RangeValue old = fGlobalVarRanges.get(aVar);
    fGlobalVarRanges.put(aVar, old.isInvalid() ? aValue : fFactory->r_union_with_dims(old, aValue));
}

void GlobalAnalysisImpl::initGlobalVarRange(Var* aVar, RangeValue& aValue) {
    fGlobalVarRanges.put(aVar, aValue);
}

// ---- the analysis ------------------------------------------------------------------------------

void GlobalAnalysisImpl::computeRanges() {
    if (!fWorkList || !fInstanceGraph)
        return; // once per engine
    fReusePolicy->setGlobalAnalysis(this);
    const int n = fEntryFcns ? fEntryFcns->size() : 0;
    IdSet<Fcn*> seeded(fPool);
    for (int k = 0; k < n; ++k) {
        Fcn* f = fEntryFcns->get(k);
        // An entry listed twice is one calling context: a second instance would only be merged with
        // the first, and a policy that keeps one instance per function could not choose.
        if (!isAnalyzableFcn(f) || seeded.contains(f))
            continue;
        seeded.put(f);
        Instance* ins = createInstance(f, nullptr);
        fReusePolicy->instanceCreated(f, nullptr, ins);
        fInstanceGraph->addRoot(ins);
        fWorkList->push(ins);
    }
    while (Instance* ins = fWorkList->pop())
        processInstance(ins, nullptr);
    require(fInstanceStack->isEmpty(), __LINE__, "fInstanceStack->isEmpty()");
    removeGarbageInstances();
    for (int k = 0; k < n; ++k) {
        Fcn* f = fEntryFcns->get(k);
        if (!isAnalyzableFcn(f))
            continue;
        if (IdSet<Instance*>* set = fInstancesOfFcn->get(f))
            for (Instance* ins : set->elements())
                fWorkList->push(ins);
    }
    while (Instance* ins = fWorkList->pop())
        narrowInstance(ins);
    completeAnalysis();
}

Instance* GlobalAnalysisImpl::createInstance(Fcn* aFcn, Env* aCallEnv) {
    Env* env = nullptr;
    if (aCallEnv) {
        env = new (mempool_alloc_fast(fPool, sizeof(Env))) Env(*aCallEnv);
    } else {
        require(aFcn->cfg() != nullptr, __LINE__, "aFcn->cfg() != 0");
        env = new (mempool_alloc_fast(fPool, sizeof(Env))) Env(fFactory, aFcn->numInputs(), aFcn->numOutputs());
        for (int i = 0; i < aFcn->numInputs(); ++i)
            env->setInput(fFactory->createFromType(aFcn->inputType(i)), i);
        for (int j = 0; j < aFcn->numOutputs(); ++j)
            env->setOutput(fFactory->getBottom(aFcn->outputVar(j)->type()), j);
    }
    LocalAnalysisCfgInfo* info = getOrCreateCfgInfo(aFcn);
    LocalAnalysisImpl* la = new (mempool_alloc_fast(fPool, sizeof(LocalAnalysisImpl)))
        LocalAnalysisImpl(fFactory, aFcn, this, env, info, false);
    la->setClientNodeInterp(fClientNodeInterp);
    Instance* ins = new (mempool_alloc_fast(fPool, sizeof(Instance))) Instance(aFcn, env, la);
    registerInstance(ins);
    fInputsLog.push_back(ins);
    return ins;
}

void GlobalAnalysisImpl::processInstance(Instance* aIns, AbstractCallExpr* aCall) {
    LocalAnalysisImpl* la = aIns->getLocalAnalysis();
    if (!require(la != nullptr, __LINE__, "aIns->getLocalAnalysis() != 0") || aIns->inProgress())
        return; // a recursive request: the running analysis sees the change itself
    aIns->setActive(true);
    Env* env = aIns->getEnv();
    Env outputs(fFactory, 0, env->getNumOutputs());
    outputs.assignOutputs(env);
    Env inputs(fFactory, env->getNumInputs(), 0);
    for (;;) {
        inputs.assignInputs(env);
        pushStack(aIns);
        la->computeWidening();
        require(aIns == popStack(), __LINE__, "aIns == fInstanceStack->pop()");
        const bool inputsChanged = !env->inputsEqual(inputs);
        IdSet<Var*>* changed = la->getChangedGlobals();
        if (!changed || changed->isEmpty()) {
            if (!inputsChanged)
                break;
            continue;
        }
        for (Var* v : changed->elements())
            notifyGlobalReaders(v);
        la->markInputsChanged();
    }
    aIns->setActive(false);
    if (env->outputsEqual(outputs))
        return;
    if (aCall && !aIns->isRecursive() && !fReusePolicy->propagateOutputs(aIns))
        return;
    propagateToCallers(aIns, aCall);
}

void GlobalAnalysisImpl::propagateToCallers(Instance* aIns, AbstractCallExpr* aCall) {
    IdMap<Instance*, IdSet<AbstractCallExpr*>*> callers(fPool);
    fInstanceGraph->callersOf(aIns, callers, fPool, nullptr);
    std::vector<Instance*> told;
    for (ConstMapIterator<Instance*, IdSet<AbstractCallExpr*>*> it(&callers); it.hasCurrent(); it.advance()) {
        Instance* caller = it.currentKey();
        bool tell = false;
        for (AbstractCallExpr* c : it.currentValue()->elements()) {
            if (!require(caller->getLocalAnalysis() != nullptr, __LINE__, "callerIns->getLocalAnalysis() != 0"))
                continue;
            // That caller waits for this very call and reads the new outputs itself.
            if (c == aCall && caller->inProgress())
                continue;
            caller->getLocalAnalysis()->recordCalleeInputs(c, aIns->getEnv());
            tell = true;
        }
        if (tell)
            told.push_back(caller);
    }
    for (IdSet<AbstractCallExpr*>* calls : callers.values())
        poolDelete(calls);
    for (Instance* caller : told)
        fWorkList->push(caller);
}

void GlobalAnalysisImpl::notifyGlobalReaders(Var* aVar) {
    GrowableArray<Instance*>* readers = fGlobalReaders.get(aVar);
    for (int i = 0; readers && i < readers->size(); ++i) {
        Instance* ins = readers->get(i);
        ins->setGlobalsChanged(true);
        propagateToCallers(ins, nullptr);
        // Its reads of the variable are evaluated again, also when no caller reaches it again (an
        // entry) or it is the one waiting for the call that wrote the variable.
        ins->getLocalAnalysis()->markGlobalsReread();
        fWorkList->push(ins);
    }
}

Env* GlobalAnalysisImpl::computeCalleeRange(AbstractCallExpr* aCall, Env* aCallEnv) {
    bool created = false;
    Instance* ins = findOrCreateInstance(aCall, aCallEnv, created);
    if (!ins)
        return nullptr;
    if (created) {
        fCallReused.put(aCall, false);
        processInstance(ins, aCall);
        return ins->getEnv();
    }
    LocalAnalysisImpl* la = ins->getLocalAnalysis();
    const bool changed = ins->isRecursive() ? la->mergeCallEnvWidening(aCallEnv)
                                            : la->mergeCallEnv(aCallEnv, fReusePolicy->allowWidening(ins));
    if (changed)
        fInputsLog.push_back(ins);
    if (changed || ins->globalsChanged()) {
        fCallReused.put(aCall, false);
        ins->setGlobalsChanged(false);
        la->markInputsChanged();
        processInstance(ins, aCall);
    } else {
        fCallReused.put(aCall, true);
    }
    return ins->getEnv();
}

Instance* GlobalAnalysisImpl::findOrCreateInstance(AbstractCallExpr* aCall, Env* aCallEnv, bool& aCreated) {
    aCreated = false;
    Fcn* callee = ExprTools::calledFcn(aCall);
    Instance* candidate = fReusePolicy->findInstance(callee, aCallEnv, aCall);
    if (candidate && candidate->inProgress())
        candidate->setRecursive(true);
    const int top = fInstanceStack->size() - 1;
    Instance* caller = fInstanceStack->get(top); // reports an empty stack
    if (!caller)
        return nullptr;
    Instance* previous = fInstanceGraph->detachChild(caller, aCall);
    if (!candidate) {
        if (previous && !fInstanceGraph->hasIncomingEdges(previous)) {
            candidate = previous; // the call site takes its old instance back
        } else {
            candidate = createInstance(callee, aCallEnv);
            fReusePolicy->instanceCreated(callee, aCall, candidate);
            aCreated = true;
        }
    }
    fInstanceGraph->addEdge(caller, candidate, aCall);
    require(candidate->getLocalAnalysis() != nullptr, __LINE__, "resultIns->getLocalAnalysis() != 0");
    return candidate;
}

Env* GlobalAnalysisImpl::narrowCallee(AbstractCallExpr* aCall) {
    const int top = fInstanceStack->size() - 1;
    Instance* caller = fInstanceStack->get(top);
    Instance* child = caller && fInstanceGraph ? fInstanceGraph->childOf(caller, aCall) : nullptr;
    if (!child)
        return nullptr;
    narrowInstance(child);
    return child->getEnv();
}

void GlobalAnalysisImpl::narrowInstance(Instance* aIns) {
    if (aIns->isNarrowed() || aIns->inProgress())
        return; // a recursive callee keeps its widened results
    aIns->setActive(true);
    pushStack(aIns);
    aIns->getLocalAnalysis()->computeNarrowing();
    aIns->setNarrowed(true);
    require(aIns == popStack(), __LINE__, "aInstance == fInstanceStack->pop()");
    aIns->setActive(false);
}

void GlobalAnalysisImpl::pushStack(Instance* aIns) {
    fInstanceStack->append(aIns);
    aIns->setOuterActive(fInnermostActive.get(aIns->getFcn()));
    fInnermostActive.put(aIns->getFcn(), aIns);
}

Instance* GlobalAnalysisImpl::popStack() {
    if (fInstanceStack->isEmpty())
        return nullptr;
    Instance* top = fInstanceStack->get(fInstanceStack->size() - 1);
    fInstanceStack->removeAt(fInstanceStack->size() - 1);
    if (Instance* outer = top->outerActive())
        fInnermostActive.put(top->getFcn(), outer);
    else
        fInnermostActive.remove(top->getFcn());
    top->setOuterActive(nullptr);
    return top;
}

void GlobalAnalysisImpl::removeGarbageInstances() {
    fInstanceGraph->collectGarbage();
    for (IdSet<Instance*>* set : fInstancesOfFcn->values()) {
        if (!require(set != nullptr, __LINE__, "instances"))
            continue;
        for (MapIterator<Instance*, Instance*> it(set); it.hasCurrent(); it.advance()) {
            Instance* ins = it.currentKey();
            if (fInstanceGraph->contains(ins))
                continue;
            it.remove();
            fReusePolicy->instanceRemoved(ins);
            destroyInstance(ins, true);
        }
    }
}

void GlobalAnalysisImpl::destroyInstance(Instance* aIns, bool aUnregister) {
    LocalAnalysisImpl* la = aIns->getLocalAnalysis();
    if (aUnregister && require(la != nullptr, __LINE__, "aIns->getLocalAnalysis() != 0")) {
        if (IdSet<Var*>* used = la->usedGlobalVars()) {
            for (Var* v : used->elements()) {
                GrowableArray<Instance*>* readers = fGlobalReaders.get(v);
                for (int i = 0; readers && i < readers->size(); ++i)
                    if (readers->get(i) == aIns) {
                        readers->removeAt(i);
                        break;
                    }
            }
        }
    }
    poolDelete(la);
    poolDelete(aIns->getEnv());
    poolDelete(aIns);
}

void GlobalAnalysisImpl::completeAnalysis() {
    for (IdSet<Instance*>* set : fInstancesOfFcn->values())
        if (require(set != nullptr, __LINE__, "instances != 0"))
            for (Instance* ins : set->elements())
                ins->getLocalAnalysis()->finishAnalysis();
    // A global variable's range takes in every analysed definition of it.
    for (ConstMapIterator<Fcn*, LocalAnalysisCfgInfo*> it(fCfgInfos); it.hasCurrent(); it.advance()) {
        Fcn* f = it.currentKey();
        LocalAnalysisCfgInfo* info = it.currentValue();
        if (!info || !isAnalyzableFcn(f))
            continue;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            VarExpr* x = VarExpr::cast(n);
            if (!x || n->markedForDeletion() || !f->isNonLocalVar(x->var()) || !fVarFilter->accept(x->var(), f) ||
                !info->isAnalyzedDef(x))
                continue;
            RangeValue old = fGlobalVarRanges.get(x->var());
            if (!old.isInvalid())
                fGlobalVarRanges.put(x->var(), fFactory->r_union_with_dims(old, defRange(x)));
        }
    }
    for (IdSet<Instance*>* set : fInstancesOfFcn->values())
        if (require(set != nullptr, __LINE__, "instances != 0"))
            for (Instance* ins : set->elements())
                ins->getLocalAnalysis()->releaseComputationState();
    poolDelete(fWorkList);
    fWorkList = nullptr;
    poolDelete(fInstanceGraph);
    fInstanceGraph = nullptr;
}

// ---- merged results ----------------------------------------------------------------------------

template <class K, class F>
RangeValue GlobalAnalysisImpl::mergedQuery(RangeCache<K>* aCache, K aKey, Type* aBottomType, Fcn* aFcn, F aValueOf) {
    IdMap<K, CachedRange>* inner = aCache->get(aFcn);
    if (!inner) {
        inner = makeIn<IdMap<K, CachedRange>>(fPool);
        aCache->put(aFcn, inner);
    }
    unsigned serial = 0;
    if constexpr (std::is_base_of_v<Node, std::remove_pointer_t<K>>)
        serial = aKey->serial();
    if (const MapEntry<K, CachedRange>* e = inner->getEntry(aKey); e && e->fValue.fSerial == serial)
        return e->fValue.fValue;
    RangeValue r = fFactory->getBottom(aBottomType);
    if (IdSet<Instance*>* set = fInstancesOfFcn ? fInstancesOfFcn->get(aFcn) : nullptr)
        for (Instance* ins : set->elements())
            r = fFactory->r_union_with_dims(r, aValueOf(ins));
    inner->put(aKey, CachedRange{r, serial});
    return r;
}

namespace {
LocalAnalysisImpl* analysisOf(Instance* aIns) {
    LocalAnalysisImpl* la = aIns->getLocalAnalysis();
    require(la != nullptr, __LINE__, "aIns->getLocalAnalysis() != 0");
    return la;
}
} // namespace

RangeValue GlobalAnalysisImpl::defRange(Node* aNode) {
    VarExpr* x = VarExpr::cast(aNode);
    if (!require(x != nullptr, __LINE__, "varExpr"))
        return RangeValue();
    return mergedQuery(fDefRanges, x, x->var()->type(), x->fcn(), [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la ? la->defRange(x, nullptr) : RangeValue();
    });
}

RangeValue GlobalAnalysisImpl::useRange(Node* aNode) {
    VarExpr* x = VarExpr::cast(aNode);
    if (!require(x != nullptr, __LINE__, "varExpr"))
        return RangeValue();
    return mergedQuery(fUseRanges, x, x->var()->type(), x->fcn(), [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la ? la->useRangeAt(x) : RangeValue();
    });
}

RangeValue GlobalAnalysisImpl::useRangeOfDef(VarExpr* aDef) {
    return mergedQuery(fUseRangesOfDef, aDef, aDef->var()->type(), aDef->fcn(), [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la ? la->useRangeOfDef(aDef) : RangeValue();
    });
}

RangeValue GlobalAnalysisImpl::exprRange(Node* aNode) {
    Expr* e = Expr::cast(aNode);
    return mergedQuery(fExprRanges, aNode, e ? e->type() : nullptr, aNode->fcn(), [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la && e ? la->exprValueRangeCached(e) : RangeValue();
    });
}

RangeValue GlobalAnalysisImpl::exprValueRangeCached(Expr* aExpr) {
    return exprRange(aExpr);
}

RangeValue GlobalAnalysisImpl::varRange(Var* aVar) {
    Fcn* f = aVar->fcn();
    if (!f || !f->cfg())
        return fFactory->getBottom(aVar->type());
    return mergedQuery(fVarRanges, aVar, aVar->type(), f, [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la ? la->varRange(aVar) : RangeValue();
    });
}

RangeValue GlobalAnalysisImpl::inputVarRange(Var* aVar) {
    Fcn* f = aVar->fcn();
    if (!require(f && f->isInputVar(aVar), __LINE__, "fcn->isInputVar(aVar)"))
        return fFactory->getBottom(aVar->type());
    const int k = f->inputVarIndex(aVar);
    return mergedQuery(fInputVarRanges, aVar, aVar->type(), f, [&](Instance* i) { return i->getEnv()->getInput(k); });
}

RangeValue GlobalAnalysisImpl::outputVarRange(Var* aVar) {
    Fcn* f = aVar->fcn();
    if (!require(f && f->isOutputVar(aVar), __LINE__, "fcn->isOutputVar(aVar)"))
        return fFactory->getBottom(aVar->type());
    const int k = f->outputVarIndex(aVar);
    return mergedQuery(fOutputVarRanges, aVar, aVar->type(), f, [&](Instance* i) { return i->getEnv()->getOutput(k); });
}

RangeValue GlobalAnalysisImpl::exprLValueRangeCached(Expr* aExpr) {
    PointerType* p = PointerType::cast(aExpr->type());
    if (!require(p != nullptr, __LINE__, "PointerType::isa(aExpr->type())"))
        return RangeValue();
    return mergedQuery(fExprLValueRanges, aExpr, p->base(), aExpr->fcn(), [&](Instance* i) {
        LocalAnalysisImpl* la = analysisOf(i);
        return la ? la->exprLValueRangeCached(aExpr) : RangeValue();
    });
}

Bool3 GlobalAnalysisImpl::nodeOverflows(Node* aNode) {
    IdSet<Instance*>* set = fInstancesOfFcn ? fInstancesOfFcn->get(aNode->fcn()) : nullptr;
    if (!set || set->isEmpty())
        return Bool3::Unknown();
    bool first = true;
    Bool3 verdict = Bool3::Unknown();
    for (Instance* i : set->elements()) {
        LocalAnalysisImpl* la = analysisOf(i);
        if (!la)
            return Bool3::Unknown();
        const Bool3 b = la->nodeOverflows(aNode);
        if (b.isUnknown())
            return Bool3::Unknown();
        if (first) {
            verdict = b;
            first = false;
        } else if (b.isTrue() != verdict.isTrue()) {
            return Bool3::Unknown();
        }
    }
    return verdict;
}

} // namespace CG::analysis::range
