#include "krav_xform/xform/transform.hpp"

#include <algorithm>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scopeiterator.hpp"

namespace CG {

namespace {

// Restores the current service of a pass when an apply ends, also by an exception.
class CurrentServiceScope {
  public:
    CurrentServiceScope(const Service*& aSlot, const Service* aNew) : fSlot(aSlot), fSaved(aSlot) {
        fSlot = aNew;
    }
    ~CurrentServiceScope() { fSlot = fSaved; }
    CurrentServiceScope(const CurrentServiceScope&) = delete;
    CurrentServiceScope& operator=(const CurrentServiceScope&) = delete;

  private:
    const Service*& fSlot;
    const Service* fSaved;
};

} // namespace

ScopeTransform::~ScopeTransform() = default;

bool ScopeTransform::isRequiredTransform(TransformClientType) const {
    return false;
}

void ScopeTransform::updatePreconditions(InvariantSet&) const {}

void ScopeTransform::updatePostconditions(InvariantSet&) const {}

void ScopeTransform::processScopeWithService(Scope* aScope, const Service&) const {
    processScope(aScope);
}

const Service& ScopeTransform::getCurrentService() const {
    if (!fCurrentService) {
        client_assertion_failed("krav_xform/xform/transform", __LINE__, "fCurrentService != nullptr");
        static const ServiceContainer none;
        return none;
    }
    return *fCurrentService;
}

void ScopeTransform::apply(Scope* aScope, const Service& aService) const {
    if (!aScope)
        return;
    CurrentServiceScope current(fCurrentService, &aService);
    if (aService.shouldApplyTransform(aScope, this) != Service::ApplyTransform)
        return;
    aService.prepass(aScope, this);
    processScopeWithService(aScope, aService);
    aService.postpass(aScope, this);
}

void ScopeTransform::applyToAll(Scope* aRoot, const Service& aService) const {
    CurrentServiceScope current(fCurrentService, &aService);
    for (ScopeChildTreeIterator it(aRoot); it.current(); it.advance())
        processScopeWithService(it.current(), aService);
}

void FcnTransform::apply(Fcn* aFcn, const Service& aService) const {
    if (!aFcn)
        return;
    if (!aFcn->cfg() && !canOperateOnNullCfg())
        return;
    CurrentServiceScope current(fCurrentService, &aService);
    if (aService.shouldApplyTransform(aFcn, this) != Service::ApplyTransform)
        return;
    aService.prepass(aFcn, this);
    processFcn(aFcn);
    aService.postpass(aFcn, this);
}

void FcnTransform::processScope(Scope*) const {
    client_assertion_failed("krav_xform/xform/transform", __LINE__,
                            "this function should not be called -- processScopeWithService is the actual "
                            "implementation in this class");
}

void FcnTransform::processScopeWithService(Scope* aScope, const Service& aService) const {
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) { apply(aFcn, aService); });
}

bool FcnTransform::canOperateOnNullCfg() const {
    return false;
}

bool ExprTransform::isSupportedOp(OP aOp) const {
    const std::vector<OP> ops = getSupportedOps();
    return std::find(ops.begin(), ops.end(), aOp) != ops.end();
}

namespace {

// The replacement takes the slot that held the expression. The slot is noted before processExpr runs,
// since a replacement built around the expression takes it out of that slot.
void rewrite(const ExprTransform& aPass, Expr* aExpr, const std::vector<OP>& aSupported) {
    if (!aExpr ||
        std::find(aSupported.begin(), aSupported.end(), static_cast<OP>(aExpr->op())) == aSupported.end())
        return;
    if (!aPass.matches(aExpr))
        return;
    Node* user = aExpr->outData();
    const int slot = aExpr->outDataDstIndex();
    Expr* replacement = aPass.processExpr(aExpr);
    if (!replacement || replacement == aExpr)
        return;
    if (!user || slot < 0) {
        client_assertion_failed("krav_xform/xform/transform", __LINE__, "aExpr->outData() != nullptr");
        return;
    }
    user->setInData(slot, replacement);
}

} // namespace

void ExprTransform::apply(Expr* aExpr) const {
    if (aExpr)
        rewrite(*this, aExpr, getSupportedOps());
}

// The supported operators are asked once per function, not once per expression.
void ExprTransform::processFcn(Fcn* aFcn) const {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    const std::vector<OP> supported = getSupportedOps();
    for (OrderedCfgNodeIterator<Expr> it(cfg); it.hasCurrent(); it.advance())
        rewrite(*this, it.current(), supported);
    cg_cfg_make_compact(cfg);
}

bool ExprTransform::canOperateOnNullCfg() const {
    return false;
}

} // namespace CG
