#include "krav_xform/driver/transform.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG::driver {

Transformable::~Transformable() = default;
FcnTransformable::~FcnTransformable() = default;
ScopeTransformable::~ScopeTransformable() = default;

// The context's pool cache hears when a transform is done: what it kept past its bound for a build again
// over the same large function goes back unless the transform's builds took some of it (one function of
// 10^6 statements: after ConstantFoldUD the peephole took none, and idle it lay under DeadCodeElimination's
// peak). The context is taken first: the transform may destroy the function.
void FcnTransformable::accept(Transform& aTransform, const Service& aService) {
    Fcn* fcn = getFcn();
    CG_Ctx* ctx = fcn ? fcn->ctx() : nullptr;
    aTransform.visit(*this, aService);
    cg_ctx_note_transform_done(ctx);
}

void ScopeTransformable::accept(Transform& aTransform, const Service& aService) {
    Scope* scope = getScope();
    CG_Ctx* ctx = scope ? scope->ctx() : nullptr;
    aTransform.visit(*this, aService);
    cg_ctx_note_transform_done(ctx);
}

Transform::~Transform() = default;

void Transform::visit(FcnTransformable&, const Service&) {}

void Transform::visit(ScopeTransformable&, const Service&) {}

bool Transform::add(boost::shared_ptr<Transform>&&) {
    return false;
}

bool Transform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool Transform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

Transform::TransformKind FcnTransform::getTransformKind() const {
    return FcnKind;
}

// The target's function or scope goes on untested: apply does nothing for null.
void FcnTransform::visit(FcnTransformable& aTarget, const Service& aService) {
    apply(aTarget.getFcn(), aService);
}

void FcnTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    apply(aTarget.getScope(), aService);
}

bool FcnTransform::shouldAddTo(CompositeScopeTransform&) const {
    return false;
}

bool FcnTransform::shouldAddTo(CompositeTransform&) const {
    return true;
}

bool FcnTransform::shouldAddTo(CompositeFcnTransform&) const {
    return true;
}

Transform::TransformKind ScopeTransform::getTransformKind() const {
    return ScopeKind;
}

void ScopeTransform::visit(FcnTransformable&, const Service&) {}

void ScopeTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    apply(aTarget.getScope(), aService);
}

bool ScopeTransform::shouldAddTo(CompositeScopeTransform&) const {
    return true;
}

bool ScopeTransform::shouldAddTo(CompositeTransform&) const {
    return true;
}

bool ScopeTransform::shouldAddTo(CompositeFcnTransform&) const {
    return false;
}

} // namespace CG::driver
