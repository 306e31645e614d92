// The records of a program's functions, and prototype information (see modrefinfo.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"

#include "krav_xform/dom_core/service/transformlogservice.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/tag/weakptr.hpp"

namespace CG {

ModRefInfo::ModRefInfo(CG_Ctx* aCtx, MemPool* aPool)
    : fCtx(aCtx), fPool(aPool ? aPool : aCtx->pool0()), fFcnModRefInfo(aCtx) {}

ModRefInfo::~ModRefInfo() {
    fPool = nullptr;
}

Ref<FunctionModRefInfo> ModRefInfo::lookup(Fcn* aFcn) {
    if (!aFcn)
        return Ref<FunctionModRefInfo>::make(fPool, fCtx, fPool);
    if (Ref<FunctionModRefInfo> info = fFcnModRefInfo.get(aFcn))
        return info;
    Ref<FunctionModRefInfo> info(fPool, FunctionModRefInfo::createInfoForUnknownFunction(aFcn, fPool));
    if (info->getGlobals()->containsAllInCategory(Any))
        TransformLogService::log(std::string("Global Dependent Unknown Function ModRefInfo - ") +
                                     (aFcn->name() ? aFcn->name() : ""),
                                 1);
    return info;
}

bool ModRefInfo::isModRefValidForScope(Scope* aScope) const {
    for (ScopeTreeSymbolIterator it(aScope); it.hasCurrent(); it.advance()) {
        if (!cg_const_is_function(it.current()))
            continue;
        Fcn* f = static_cast<Fcn*>(static_cast<Const*>(it.current()));
        if (Cfg* cfg = f->cfg()) {
            Ref<FunctionModRefInfo> info = fFcnModRefInfo.get(f);
            if (!info || info->modCounter() != cfg->modCount())
                return false;
        }
    }
    return true;
}

std::string ModRefInfo::toString() const {
    std::string s;
    for (auto it = fFcnModRefInfo.iterator(); it.hasCurrent(); it.advance())
        s += it.currentValue()->toString() + "\n";
    return s;
}

void ModRefInfo::updateFcnSideEffectFlags() {
    for (auto it = fFcnModRefInfo.iterator(); it.hasCurrent(); it.advance())
        it.currentValue()->updateSideEffectFlags();
}

PrototypeInformation::PrototypeInformation(Fcn* aPrototype) {
    if (!aPrototype)
        return;
    fObj = aPrototype;
    fCtx = aPrototype->ctx();
    fId = WeakPtrTag::idOf(aPrototype);
}

Fcn* PrototypeInformation::getPrototype() const {
    if (!fObj || !WeakPtrTag::carries(fObj, fCtx, fId))
        return nullptr;
    return cg_const_is_function(fObj) ? fObj : nullptr;
}

} // namespace CG
