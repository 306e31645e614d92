#include "krav_xform/dom_core/utility/hoisttempvarcache.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG::transform {

HoistTempVarCache::HoistTempVarCache(CoreConstructionFacade& aFacade) : fFacade(aFacade) {}

NodeFactory* HoistTempVarCache::nodeFactory() const { return &fFacade.nodeFactory(); }

int HoistTempVarCache::getTempVarInstance(Type* aType) {
    auto [it, fresh] = fInstances.try_emplace(aType, 0);
    if (!fresh)
        ++it->second;
    return it->second;
}

Var* HoistTempVarCache::requestTempVarNamed(Type* aType, const char* aName) {
    int k = getTempVarInstance(aType);
    auto [it, fresh] = fTemps.try_emplace({aType, k}, nullptr);
    if (fresh)
        it->second = fFacade.scopeV(fFacade.fcn()->localScope(), aType, aName);
    return it->second;
}

Var* HoistTempVarCache::requestTempVar(Type* aType) {
    // The counter moves on every request, so created names may skip numbers. A name the function's
    // scope holds already (a variable of the text, or a temporary of an earlier run) is skipped: a
    // second declaration of it would not read back.
    Scope* local = fFacade.fcn()->localScope();
    std::string name = fPrefix + std::to_string(fNameCounter++);
    while (local && local->findByName(name.c_str()))
        name = fPrefix + std::to_string(fNameCounter++);
    return requestTempVarNamed(aType, fFacade.context()->cgString(name));
}

} // namespace CG::transform
