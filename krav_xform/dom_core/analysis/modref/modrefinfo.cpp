// Mod-ref records (see modrefinfo.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"

#include "voxr/util_prim/poolowned.hpp"

#include <new>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
const char kPath[] = "dom_core/analysis/modref/modrefinfo";
}

bool GlobalVarSet::containsCategory(unsigned aCategory) const {
    if (fAll & aCategory)
        return true;
    for (unsigned long long e : fVars.values())
        if (e & aCategory)
            return true;
    return false;
}

bool GlobalVarSet::add(Var* aVar, unsigned aCategory) {
    unsigned long long old = 0;
    const bool present = fVars.get(aVar, old);
    if (present && (old & aCategory) == aCategory)
        return false;
    fVars.put(aVar, old | aCategory);
    return true;
}

bool GlobalVarSet::containsVarInCategory(const Var* aVar, unsigned aCategory) const {
    if (!aVar)
        return false;
    unsigned long long bits = 0;
    const bool present = fVars.get(const_cast<Var*>(aVar), bits);
    if (fAll & aCategory) {
        // A global killed before it is read is not exposed, even when every global may be.
        if (aCategory == UpwardsExposed)
            return !(present && (bits & Killed));
        return true;
    }
    return present && (bits & aCategory) != 0;
}

void ParamModRefInfo::raise(bool& aFlag, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    if (aFlag)
        return;
    aFlag = true;
    if (aAnalysis && aFcn)
        aAnalysis->functionInfoChanged(aFcn);
}

void ParamModRefInfo::setAddressEscapes(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    raise(fAddressEscapes, aAnalysis, aFcn);
    raise(fReadsMemory, aAnalysis, aFcn);
    raise(fWritesMemory, aAnalysis, aFcn);
}

void ParamModRefInfo::setAddressEscapesReadOnly(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
    if (fAddressEscapes)
        client_assertion_failed(kPath, 120, "!fAddressEscapes");
    raise(fAddressEscapesReadOnly, aAnalysis, aFcn);
    raise(fReadsMemory, aAnalysis, aFcn);
}

FunctionModRefInfo::FunctionModRefInfo(Fcn* aFcn, MemPool* aPool, ModRefTypeT aType)
    : fFcn(aFcn), fPool(aPool), fType(aType) {
    fNumParams = aFcn ? aFcn->numInputs() : 0;
    if (fNumParams > 0) {
        fParams = static_cast<ParamModRefInfo*>(
            mempool_alloc_fast(aPool, sizeof(ParamModRefInfo) * static_cast<unsigned long long>(fNumParams)));
        for (int i = 0; i < fNumParams; ++i)
            new (&fParams[i]) ParamModRefInfo();
    }
    fGlobals = new (mempool_alloc_fast(aPool, sizeof(GlobalVarSet))) GlobalVarSet(aPool);
}

FunctionModRefInfo::~FunctionModRefInfo() {
    fGlobals->~GlobalVarSet();
    mempool_recycle(fGlobals);
    if (fParams)
        mempool_recycle(fParams);
}

Ref<FunctionModRefInfo> FunctionModRefInfo::createInfoForUnknownFunction(Fcn* aFcn, MemPool* aPool) {
    Ref<FunctionModRefInfo> info = Ref<FunctionModRefInfo>::make(aPool, aFcn, aPool, Unknown);
    for (int i = 0; i < info->fNumParams; ++i) {
        ParamModRefInfo& p = info->fParams[i];
        p.setReads(nullptr, nullptr);
        p.setWrites(nullptr, nullptr);
        p.setAddressEscapes(nullptr, nullptr);
        p.setUpwardsExposed(nullptr, nullptr);
    }
    info->fGlobals->setContainsAllInCategory(Any);
    info->fProgramEffect = info->fSideEffect = info->fImpurity = true;
    return info;
}

ParamModRefInfo* FunctionModRefInfo::getParameterInfo(int aParamIndex) const {
    if (!(aParamIndex >= 0 && aParamIndex < fNumParams)) {
        client_assertion_failed(kPath, 160, "aParamIndex >= 0 && aParamIndex < fParamModRefInfo.size()");
        return nullptr;
    }
    return &fParams[aParamIndex];
}

void FunctionModRefInfo::addGlobalVarModRefInformation(Var* aVar, IModRefAnalysis* aAnalysis,
                                                       unsigned aCategory) {
    if (fGlobals->containsAllInCategory(aCategory))
        return;
    if (fGlobals->add(aVar, aCategory) && aAnalysis)
        aAnalysis->functionInfoChanged(this);
    setHasImpurity(aAnalysis);
    if (aCategory & Written)
        setHasSideEffect(aAnalysis);
}

void FunctionModRefInfo::addGlobalVarSetModRefInformation(const GlobalVarSet* aSet,
                                                          IModRefAnalysis* aAnalysis, unsigned aCategory) {
    if (!aSet || !aSet->containsCategory(aCategory) || fGlobals->containsAllInCategory(aCategory))
        return;
    if (aSet->containsAllInCategory(aCategory)) {
        fGlobals->setContainsAllInCategory(aCategory);
        if (aAnalysis)
            aAnalysis->functionInfoChanged(this);
        setHasImpurity(aAnalysis);
        if (aCategory & Written)
            setHasSideEffect(aAnalysis);
        return;
    }
    for (const auto& e : const_cast<GlobalVarSet*>(aSet)->entries().entries())
        if (e.fValue & aCategory)
            addGlobalVarModRefInformation(e.fKey, aAnalysis, aCategory);
}

void FunctionModRefInfo::combineEffects(FunctionModRefInfo* aCallee, IModRefAnalysis* aAnalysis) {
    if (!aCallee)
        return;
    if (aCallee->hasProgramEffect())
        setHasProgramEffect(aAnalysis);
    else if (aCallee->hasSideEffect())
        setHasSideEffect(aAnalysis);
    else if (aCallee->hasImpurity())
        setHasImpurity(aAnalysis);
}

void FunctionModRefInfo::updateSideEffectFlags() {
    if (!fFcn || fFcn->isPrototype() || fType == Unknown)
        return;
    if (!fImpurity && !fGlobals->containsCategory(Any)) {
        // Keep what the walk found through pointer parameters: those reads and writes are effects too.
        const unsigned reads = EffectTools::status(fFcn, Effect::ReadsThroughParam);
        const unsigned writes = EffectTools::status(fFcn, Effect::WritesThroughParam);
        EffectTools::markAllEffects(fFcn, Effect::NEVER);
        if (reads == Effect::THROUGH_PARAM)
            EffectTools::setReadsThroughParam(fFcn, reads);
        if (writes == Effect::THROUGH_PARAM)
            EffectTools::setWritesThroughParam(fFcn, writes);
    } else if (fSideEffect && !fProgramEffect && !fGlobals->containsCategory(Written)) {
        EffectTools::setWritesGlobalData(fFcn, Effect::NEVER);
        EffectTools::setUnknownEffect(fFcn, Effect::NEVER);
    } else if (!fSideEffect) {
        EffectTools::raiseClassicFcnLevel(fFcn, 2);
    }
}

void FunctionModRefInfo::setHasImpurity(IModRefAnalysis* aAnalysis) {
    if (fImpurity)
        return;
    fImpurity = true;
    if (aAnalysis)
        aAnalysis->functionInfoChanged(this);
}

void FunctionModRefInfo::setHasSideEffect(IModRefAnalysis* aAnalysis) {
    setHasImpurity(aAnalysis);
    if (fSideEffect)
        return;
    fSideEffect = true;
    if (aAnalysis)
        aAnalysis->functionInfoChanged(this);
}

void FunctionModRefInfo::setHasProgramEffect(IModRefAnalysis* aAnalysis) {
    setHasSideEffect(aAnalysis);
    if (fProgramEffect)
        return;
    fProgramEffect = true;
    if (aAnalysis)
        aAnalysis->functionInfoChanged(this);
}

ModRefInfo::ModRefInfo(CG_Ctx* aCtx, MemPool* aPool) : fCtx(aCtx), fPool(aPool), fMap(aPool) {}

ModRefInfo::~ModRefInfo() = default;

void ModRefInfo::insert(Fcn* aFcn, Ref<FunctionModRefInfo> aInfo) {
    fMap.put(aFcn, aInfo);
}

void ModRefInfo::updateFcnSideEffectFlags() {
    for (auto& e : fMap.entries())
        e.fValue->updateSideEffectFlags();
}

Ref<FunctionModRefInfo> ModRefInfo::lookup(Fcn* aFcn) {
    Ref<FunctionModRefInfo> info;
    if (fMap.get(aFcn, info))
        return info;
    info = FunctionModRefInfo::createInfoForUnknownFunction(aFcn, fPool);
    fMap.put(aFcn, info);
    return info;
}

} // namespace CG
