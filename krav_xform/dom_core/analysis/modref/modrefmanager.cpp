// The context's owner of mod-ref records (see modrefmanager.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"

#include "krav_xform/analysis/modref.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
// Keeps one set of mod-ref records per context and brings it up to date when asked, unless it is
// locked. A request first compares edit counters, then checks the records function by function,
// and runs the analysis again only if that check fails. The manager also remembers which
// prototypes stand for a function and copies the function's record to them. The free functions at
// the end use the context's manager if there is one and otherwise compute records for the single
// call.
const char kPath[] = "dom_core/analysis/modref/modrefmanager";
}

// Computes the records for the whole global scope at once, so creating a manager costs a full
// analysis.
ModRefManager::ModRefManager(CG_Ctx* aCtx) : fCtx(aCtx), fPrototypes(aCtx) {
    MemPool* pool = aCtx->pool0();
    fModRefInfo = Ref<ModRefInfo>(pool, computeModRefAnalysis(aCtx->globalScope(), pool, nullptr));
    ++fComputations;
}

ModRefManager::~ModRefManager() = default;

void ModRefManager::updateModRefForScope(Scope* aScope) {
    if (!aScope) {
        client_assertion_failed(kPath, 60, "aScope != 0");
        return;
    }
    if (!fModRefInfo.get()) {
        client_assertion_failed(kPath, 61, "fModRefInfo.get() != 0");
        return;
    }
    // While locked, callers get the records as they are, even if functions have been edited since.
    if (fLock)
        return;
    if (aScope == fValidScope && stamp() == fValidStamp)
        return;
    ++fValidityWalks;
    if (!fModRefInfo->isModRefValidForScope(aScope)) {
        // The present records are passed in to be updated, so references handed out earlier keep
        // pointing to the same object.
        computeModRefAnalysis(aScope, fCtx->pool0(), fModRefInfo.get());
        ++fComputations;
    }
    // Taken after the computation, whose write-back of function flags counts as an edit.
    fValidScope = aScope;
    fValidStamp = stamp();
}

std::uint64_t ModRefManager::stamp() const {
    // Cheap to compare. With 40 graph edits and 12 shared ones the stamp is 52, and one more of
    // either kind makes it 53 and forces a new check.
    return fCtx->graphEdits() + fCtx->sharedEdits();
}

Ref<ModRefInfo>& ModRefManager::getModRefInfo(Scope* aScope) {
    updateModRefForScope(aScope);
    return fModRefInfo;
}

void ModRefManager::lockModRefInfo(Scope* aScope) {
    if (fLock) {
        client_assertion_failed(kPath, 80, "fLock == false");
        return;
    }
    // Has to come before the flag is set, because a locked manager returns from the update without
    // doing anything.
    updateModRefForScope(aScope);
    fLock = true;
}

void ModRefManager::unLockModRefInfo() {
    if (!fLock) {
        client_assertion_failed(kPath, 88, "fLock == true");
        return;
    }
    fLock = false;
}

void ModRefManager::definePrototypes(Fcn* aFcn, std::shared_ptr<PrototypeInformation> aInformation) {
    if (!aFcn)
        return;
    // A function can have several prototypes; later ones join the set made for the first.
    if (PrototypeSet* set = fPrototypes.lookupValue(aFcn)) {
        set->insert(std::move(aInformation));
        return;
    }
    fPrototypes.set(aFcn, PrototypeSet{std::move(aInformation)});
}

ModRefManager::PrototypeSet* ModRefManager::getPrototypes(Fcn* aFcn) {
    return fPrototypes.lookupValue(aFcn);
}

void ModRefManager::updatePrototypes(Scope* aScope) {
    updateModRefForScope(aScope);
    for (auto it = fPrototypes.iterator(); it.hasCurrent(); it.advance()) {
        Fcn* fcn = it.currentKey();
        if (!fcn->cfg())
            continue;
        Ref<FunctionModRefInfo> info = fModRefInfo->lookup(fcn);
        // The walk changes fModRefInfo's map only, never the one it walks.
        for (const std::shared_ptr<PrototypeInformation>& p : *fPrototypes.lookupValue(fcn)) {
            Fcn* proto = p ? p->getPrototype() : nullptr;
            if (!proto)
                continue;
            Ref<FunctionModRefInfo> protoInfo = fModRefInfo->lookup(proto);
            // lookup gives an unstored record for a prototype it does not know. It is replaced by
            // one that accepts copying and is inserted, so the next update finds it and overwrites
            // it.
            if (protoInfo->getType() == FunctionModRefInfo::UNKNOWN_FUNCTION) {
                protoInfo = Ref<FunctionModRefInfo>::make(fCtx->pool0(), proto, fCtx->pool0(),
                                                          FunctionModRefInfo::PROTOTYPE_WITH_FIDELITY);
                fModRefInfo->insert(proto, protoInfo);
            }
            protoInfo->copyFunctionModRefInfo(info.get(), p.get());
        }
    }
}

ModRefManager* createModRefManager(CG_Ctx* aCtx) {
    if (aCtx->getModRefManager() != nullptr) {
        client_assertion_failed(kPath, 20, "aCtx->getModRefManager() == nullptr");
        return aCtx->getModRefManager();
    }
    auto* manager = new (aCtx->pool0()) ModRefManager(aCtx);
    aCtx->setModRefManager(manager);
    return manager;
}

void destroyModRefManager(CG_Ctx* aCtx) {
    ModRefManager* manager = aCtx ? aCtx->getModRefManager() : nullptr;
    if (!manager)
        return;
    // Taken out of the context first, so that nothing reached during destruction can obtain the
    // manager from it.
    aCtx->setModRefManager(nullptr);
    poolDelete(manager);
}

// With a manager its shared records are returned and aPool and aKeepStructureTrees have no effect.
// Without one, each call runs a new analysis in aPool.
Ref<ModRefInfo> getModRefInfo(Scope* aScope, MemPool* aPool, bool aKeepStructureTrees) {
    ModRefManager* manager = aScope->ctx()->getModRefManager();
    if (!manager) {
        ModRefInfo* info = new (aPool) ModRefInfo(aScope->ctx(), aPool);
        info->keepStructureTrees(aKeepStructureTrees);
        return Ref<ModRefInfo>(aPool, computeModRefAnalysis(aScope, aPool, info));
    }
    return manager->getModRefInfo(aScope);
}

void updatePrototypes(Scope* aScope) {
    if (ModRefManager* manager = aScope->ctx()->getModRefManager())
        manager->updatePrototypes(aScope);
}

void updateSideEffectsForScope(Scope* aScope) {
    Ref<ModRefInfo> info = getModRefInfo(aScope, aScope->pool());
    // The flags are written to the functions themselves, so they last even when the records were
    // made for this call only.
    info->updateFcnSideEffectFlags();
}

} // namespace CG
