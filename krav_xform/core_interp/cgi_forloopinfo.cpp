/*
 * Describes a for loop by an id and its index, step and end cells, as a tag whose category a guard
 * keeps registered.
 */
#include "krav_xform/core_interp/cgi_forloopinfo.hpp"

namespace CGI {

ForLoopInfo::ForLoopInfo() : fId(sNextId++) {}

ForLoopInfo::ForLoopInfo(PointerConst* aIndex, PointerConst* aStep, PointerConst* aEnd, std::uint32_t aId)
    : fId(aId), fIndex(aIndex), fStep(aStep), fEnd(aEnd) {}

ForLoopInfo::ForLoopInfo(const ForLoopInfo& aOther)
    : CG::GenericTagCategory<ForLoopInfo, 0>(aOther), fId(aOther.fId), fIndex(aOther.fIndex),
      fStep(aOther.fStep), fEnd(aOther.fEnd) {}

CG::Tag* ForLoopInfo::clone(MemPool* aPool) const {
    return cloneInPool(aPool, *this);
}

ForLoopInfo::RegistrationGuard::RegistrationGuard(CG_Ctx* aCtx) : fCtx(aCtx), fRegistered(false) {
    if (!categoryIsRegistered(aCtx)) {
        // Numbering restarts only when this guard does the registering; a guard nested inside
        // another leaves the count and the registration alone.
        sNextId = 0;
        registerCategory(aCtx);
        fRegistered = true;
    }
}

ForLoopInfo::RegistrationGuard::~RegistrationGuard() {
    if (fRegistered)
        unregisterCategory(fCtx);
}

} // namespace CGI
