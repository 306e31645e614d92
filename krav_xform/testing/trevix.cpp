/*
 * Ties a context's lifetime to an AutoCtx and offers the sanity checker as a matcher. No report is
 * kept between calls, so getDiagnosticFor checks again, over the whole root scope rather than the
 * object that failed.
 */
#include "krav_xform/testing/trevix.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/obj/obj.hpp"
#include "voxr/obj/scope.hpp"

namespace Trevix {

AutoCtx::AutoCtx() : fCtx(cg_ctx_create()) {}
AutoCtx::~AutoCtx() { cg_ctx_destroy(fCtx); }

bool IsSane::isSatisfiedBy(CG_Obj* aObj) const {
    if (!aObj)
        return false;
    StringReporter reporter;
    CG::SanityChecker checker(aObj->ctx(), fOptions, &reporter);
    return checker.doObj(aObj) == 0;
}

std::string IsSane::getDiagnosticFor(CG_Ctx* aCtx) const {
    if (!aCtx)
        return "no context";
    StringReporter reporter;
    CG::SanityChecker checker(aCtx, fOptions, &reporter);
    checker.doObj(aCtx->rootScope());
    return reporter.reportsAsString();
}

} // namespace Trevix
