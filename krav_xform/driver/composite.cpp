/*
 * Groups transforms so that several can be run as one. The composite kinds hand the whole target
 * to one child after another, while the chunking kinds run their full list of children on one
 * function or scope before moving to the next. The shouldAddTo answers say which groups a group
 * may be nested in, and add passes a new child on to takeIfWilling. The two scope kinds do nothing
 * for a function target.
 */
#include "krav_xform/driver/composite.hpp"

#include "krav_xform/xform/transform.hpp"
#include "voxr/obj/scopeiterator.hpp"

namespace CG::driver {

namespace {

// Each child sees the same transformable; nested groups recurse the same way.
template <class Target>
void redispatch(const TransformList& aChildren, Target& aTarget, const Service& aService) {
    // Going through accept, not straight to visit, picks the visit overload for the target's kind
    // and tells the context after each child that a transform is done. Children must not be null
    // here, since each is dereferenced untested.
    for (const boost::shared_ptr<Transform>& child : aChildren)
        aTarget.accept(*child, aService);
}

// A child that is not a function transform is passed over silently; so is a null one, because the
// cast then yields null.
void applyToFcn(const boost::shared_ptr<Transform>& aChild, Fcn* aFcn, const Service& aService) {
    if (auto* f = dynamic_cast<FcnTransform*>(aChild.get()))
        f->apply(aFcn, aService);
}

void applyToScope(const boost::shared_ptr<Transform>& aChild, Scope* aScope, const Service& aService) {
    // The scope cast comes first, so a function transform gets the scope through its own scope
    // overload of apply only when the child is not a scope transform.
    if (auto* s = dynamic_cast<ScopeTransform*>(aChild.get()))
        s->apply(aScope, aService);
    else if (auto* f = dynamic_cast<FcnTransform*>(aChild.get()))
        f->apply(aScope, aService);
}

} // namespace

// --- CompositeTransform ---

CompositeTransform::~CompositeTransform() = default;

Transform::TransformKind CompositeTransform::getTransformKind() const {
    return CompositeKind;
}

void CompositeTransform::visit(FcnTransformable& aTarget, const Service& aService) {
    redispatch(fTransforms, aTarget, aService);
}

void CompositeTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    redispatch(fTransforms, aTarget, aService);
}

bool CompositeTransform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool CompositeTransform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

// A general group refuses to enter the three composite kinds through addTo and the two chunking
// kinds through shouldAddTo.
bool CompositeTransform::addTo(CompositeTransform&) {
    return false;
}

bool CompositeTransform::addTo(CompositeFcnTransform&) {
    return false;
}

bool CompositeTransform::addTo(CompositeScopeTransform&) {
    return false;
}

// --- CompositeFcnTransform ---

CompositeFcnTransform::~CompositeFcnTransform() = default;

Transform::TransformKind CompositeFcnTransform::getTransformKind() const {
    return CompositeFcnKind;
}

void CompositeFcnTransform::visit(FcnTransformable& aTarget, const Service& aService) {
    redispatch(fTransforms, aTarget, aService);
}

// Child by child over the whole scope: with children A and B, A has finished with the scope before
// B starts. ChunkingFcnTransform gives the other order.
void CompositeFcnTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    redispatch(fTransforms, aTarget, aService);
}

bool CompositeFcnTransform::add(boost::shared_ptr<Transform>&& aTransform) {
    return takeIfWilling(std::move(aTransform));
}

// A scope group ignores function targets, so function transforms nested in one would be skipped
// whenever the target is a function.
bool CompositeFcnTransform::shouldAddTo(CompositeScopeTransform&) const {
    return false;
}

bool CompositeFcnTransform::shouldAddTo(CompositeTransform&) const {
    return true;
}

bool CompositeFcnTransform::shouldAddTo(CompositeFcnTransform&) const {
    return true;
}

bool CompositeFcnTransform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool CompositeFcnTransform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

// --- CompositeScopeTransform ---

CompositeScopeTransform::~CompositeScopeTransform() = default;

Transform::TransformKind CompositeScopeTransform::getTransformKind() const {
    return CompositeScopeKind;
}

// The group skips a function target as a whole, just as a single ScopeTransform does.
void CompositeScopeTransform::visit(FcnTransformable&, const Service&) {}

void CompositeScopeTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    redispatch(fTransforms, aTarget, aService);
}

bool CompositeScopeTransform::add(boost::shared_ptr<Transform>&& aTransform) {
    return takeIfWilling(std::move(aTransform));
}

bool CompositeScopeTransform::shouldAddTo(CompositeScopeTransform&) const {
    return true;
}

bool CompositeScopeTransform::shouldAddTo(CompositeTransform&) const {
    return true;
}

// Kept out of function groups, which also accept function targets, where scope children would do
// nothing.
bool CompositeScopeTransform::shouldAddTo(CompositeFcnTransform&) const {
    return false;
}

bool CompositeScopeTransform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool CompositeScopeTransform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

// --- ChunkingFcnTransform ---

ChunkingFcnTransform::~ChunkingFcnTransform() = default;

Transform::TransformKind ChunkingFcnTransform::getTransformKind() const {
    return ChunkingFcnKind;
}

// The children are applied directly, not through accept, so the context hears of a finished
// transform once for the whole group. The function is asked for anew before each child.
void ChunkingFcnTransform::visit(FcnTransformable& aTarget, const Service& aService) {
    for (const boost::shared_ptr<Transform>& child : fTransforms)
        applyToFcn(child, aTarget.getFcn(), aService);
}

// Function by function: with children A and B and functions f and g the order is A(f), B(f), A(g),
// B(g). A change in the order of the loops would turn this into the composite's order, A(f), A(g),
// B(f), B(g).
void ChunkingFcnTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    for (ScopeChildTreeIterator it(aTarget.getScope()); it.current(); it.advance())
        forEachFcnOfScope(it.current(), [&](Fcn* aFcn) {
            for (const boost::shared_ptr<Transform>& child : fTransforms)
                applyToFcn(child, aFcn, aService);
        });
}

bool ChunkingFcnTransform::add(boost::shared_ptr<Transform>&& aTransform) {
    return takeIfWilling(std::move(aTransform));
}

bool ChunkingFcnTransform::shouldAddTo(CompositeScopeTransform&) const {
    return false;
}

bool ChunkingFcnTransform::shouldAddTo(CompositeTransform&) const {
    return false;
}

// A function group is the one kind of group this may join; the general group and both scope kinds
// refuse it, as does another chunking group.
bool ChunkingFcnTransform::shouldAddTo(CompositeFcnTransform&) const {
    return true;
}

bool ChunkingFcnTransform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool ChunkingFcnTransform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

// --- ChunkingScopeTransform ---

ChunkingScopeTransform::~ChunkingScopeTransform() = default;

Transform::TransformKind ChunkingScopeTransform::getTransformKind() const {
    return ChunkingScopeKind;
}

void ChunkingScopeTransform::visit(FcnTransformable&, const Service&) {}

void ChunkingScopeTransform::visit(ScopeTransformable& aTarget, const Service& aService) {
    apply(aTarget.getScope(), aService);
}

// Scope by scope: for scopes s and t and children A and B the order is A(s), B(s), A(t), B(t). The
// iterator advances only after the last child has run on the current scope.
void ChunkingScopeTransform::apply(Scope* aRoot, const Service& aService) {
    for (ScopeChildTreeIterator it(aRoot); it.current(); it.advance())
        for (const boost::shared_ptr<Transform>& child : fTransforms)
            applyToScope(child, it.current(), aService);
}

bool ChunkingScopeTransform::add(boost::shared_ptr<Transform>&& aTransform) {
    return takeIfWilling(std::move(aTransform));
}

// This and the four answers below are all false, so a chunking scope group asks to join no other
// group.
bool ChunkingScopeTransform::shouldAddTo(CompositeScopeTransform&) const {
    return false;
}

bool ChunkingScopeTransform::shouldAddTo(CompositeTransform&) const {
    return false;
}

bool ChunkingScopeTransform::shouldAddTo(CompositeFcnTransform&) const {
    return false;
}

bool ChunkingScopeTransform::shouldAddTo(ChunkingScopeTransform&) const {
    return false;
}

bool ChunkingScopeTransform::shouldAddTo(ChunkingFcnTransform&) const {
    return false;
}

} // namespace CG::driver
