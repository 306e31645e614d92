#include "krav_xform/dom_core/service/uservarloggingservice.hpp"

#include "kq/debuglog.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
const char* ascii(const char* aName) {
    const char* text = aName ? cg_string_toascii(aName) : nullptr;
    return text ? text : "";
}
} // namespace

UserVarLoggingService::UserVarLoggingService(bool aBefore, bool aAfter) : DebugService(aBefore, aAfter) {}

UserVarLoggingService::~UserVarLoggingService() = default;

void UserVarLoggingService::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedBefore())
        passCommon(aFcn, aTransform, "_before_");
}

void UserVarLoggingService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedBefore())
        passCommon(aScope, aTransform, "_before_");
}

void UserVarLoggingService::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedAfter())
        passCommon(aFcn, aTransform, "_after_");
}

void UserVarLoggingService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedAfter())
        passCommon(aScope, aTransform, "_after_");
}

template <class Obj, class T>
void UserVarLoggingService::passCommon(const Obj* aObj, const T* aTransform, const char* aTag) const {
    std::ofstream out;
    setupStreamForFile(out, createFileName(aObj, aTag, aTransform, "txt"));
    logUserVars(aObj, out);
}

void UserVarLoggingService::setupStreamForFile(std::ofstream& aStream, const std::string& aPath) const {
    debugLog().prepareLogDirectory();
    aStream.open(aPath, std::ios::out | std::ios::app);
}

void UserVarLoggingService::logUserVars(const Fcn* aFcn, std::ostream& aOut) const {
    if (aFcn)
        emitOriginTaggedVars(aFcn, aOut);
}

void UserVarLoggingService::logUserVars(const Scope* aScope, std::ostream& aOut) const {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (cg_const_is_function(s))
            emitOriginTaggedVars(Fcn::cast(static_cast<CG_Obj*>(s)), aOut);
}

void UserVarLoggingService::emitOriginTaggedVars(const Fcn* aFcn, std::ostream& aOut) const {
    aOut << ">FCN_START" << std::endl;
    aOut << ascii(aFcn->name()) << std::endl;
    aOut << static_cast<const void*>(aFcn) << std::endl;
    // The walk keeps its own stack: it leaves no marks on the nodes to clean up.
    if (Cfg* cfg = aFcn->cfg(); cfg && cfg->isCore() && !cfg->isChained())
        for (OrderedCfgNodeIterator<VarExpr> it(cfg); it.hasCurrent(); it.advance()) {
            const Var* v = it.current()->var();
            if (v && OriginTag::origin(v) == OriginTag::USER)
                aOut << ascii(v->name()) << std::endl;
        }
    aOut << ">FCN_END" << std::endl;
}

} // namespace CG
