#include "krav_xform/driver/transform.hpp"

namespace CG::driver {

Transformable::~Transformable() = default;
FcnTransformable::~FcnTransformable() = default;
ScopeTransformable::~ScopeTransformable() = default;

void FcnTransformable::accept(Transform& aTransform, const Service& aService) {
    aTransform.visit(*this, aService);
}

void ScopeTransformable::accept(Transform& aTransform, const Service& aService) {
    aTransform.visit(*this, aService);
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
