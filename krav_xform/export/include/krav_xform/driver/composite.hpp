#pragma once
// Groups of driver transforms.
//
// Composites hand the transformable to each child in turn, so each child runs over the whole function
// or scope before the next one starts (pass after pass). Chunks, visited with a scope, walk the scope
// tree themselves (the scope and every scope below it) and run all their children on one function, or
// one scope, before they move on (unit after unit). A group passes its service on unchanged and never
// calls it; children are shared, never cloned, and a group never reorders them.
//
// What joins which group is decided by the candidate (shouldAddTo with the group's own class):
// a CompositeFcnTransform takes function transforms, function composites and function chunks; a
// CompositeScopeTransform takes scope transforms and scope composites; a CompositeTransform takes
// nothing, and the chunks take only classes that say so themselves (none of this library does).

#include <vector>

#include "krav_xform/driver/transform.hpp"

namespace CG::driver {

using TransformList = std::vector<boost::shared_ptr<Transform>>;

// The child list every group keeps, over the transform class the group is (Base); Self is the group.
template <class Self, class Base> class TransformGroup : public Base {
  public:
    const TransformList& transforms() const { return fTransforms; }

  protected:
    // Moves aCandidate to the end of the list when it agrees to join a Self; else leaves it alone.
    bool takeIfWilling(boost::shared_ptr<Transform>&& aCandidate) {
        if (!aCandidate || !aCandidate->shouldAddTo(static_cast<Self&>(*this)))
            return false;
        fTransforms.push_back(std::move(aCandidate));
        return true;
    }

    TransformList fTransforms;
};

class CompositeTransform : public TransformGroup<CompositeTransform, Transform> {
  public:
    CompositeTransform() = default;
    CompositeTransform(const CompositeTransform&) = default;
    CompositeTransform& operator=(const CompositeTransform&) = default;
    ~CompositeTransform() override;

    TransformKind getTransformKind() const override;
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    using Transform::shouldAddTo;
    bool shouldAddTo(ChunkingScopeTransform& aContainer) const override;
    bool shouldAddTo(ChunkingFcnTransform& aContainer) const override;

    // Nothing can be added through these; they answer false.
    bool addTo(CompositeTransform& aContainer);
    bool addTo(CompositeFcnTransform& aContainer);
    bool addTo(CompositeScopeTransform& aContainer);
};

class CompositeFcnTransform : public TransformGroup<CompositeFcnTransform, Transform> {
  public:
    CompositeFcnTransform() = default;
    CompositeFcnTransform(const CompositeFcnTransform&) = default;
    CompositeFcnTransform& operator=(const CompositeFcnTransform&) = default;
    ~CompositeFcnTransform() override;

    TransformKind getTransformKind() const override;
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    bool add(boost::shared_ptr<Transform>&& aTransform) override;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    bool shouldAddTo(ChunkingScopeTransform& aContainer) const override;
    bool shouldAddTo(ChunkingFcnTransform& aContainer) const override;
};

class CompositeScopeTransform : public TransformGroup<CompositeScopeTransform, Transform> {
  public:
    CompositeScopeTransform() = default;
    CompositeScopeTransform(const CompositeScopeTransform&) = default;
    CompositeScopeTransform& operator=(const CompositeScopeTransform&) = default;
    ~CompositeScopeTransform() override;

    TransformKind getTransformKind() const override;
    // Does nothing: a scope composite has no business with a single function.
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    bool add(boost::shared_ptr<Transform>&& aTransform) override;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    bool shouldAddTo(ChunkingScopeTransform& aContainer) const override;
    bool shouldAddTo(ChunkingFcnTransform& aContainer) const override;
};

// Abstract: the two apply operations of FcnTransform are the deriving class's.
class ChunkingFcnTransform : public TransformGroup<ChunkingFcnTransform, FcnTransform> {
  public:
    ChunkingFcnTransform() = default;
    ChunkingFcnTransform(const ChunkingFcnTransform&) = default;
    ChunkingFcnTransform& operator=(const ChunkingFcnTransform&) = default;
    ~ChunkingFcnTransform() override;

    TransformKind getTransformKind() const override;
    // Each child's function apply, in list order.
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    // Every function of every scope of the tree from the target's scope: all children on one function,
    // then the next function.
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    bool add(boost::shared_ptr<Transform>&& aTransform) override;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    bool shouldAddTo(ChunkingScopeTransform& aContainer) const override;
    bool shouldAddTo(ChunkingFcnTransform& aContainer) const override;
};

class ChunkingScopeTransform : public TransformGroup<ChunkingScopeTransform, ScopeTransform> {
  public:
    ChunkingScopeTransform() = default;
    ChunkingScopeTransform(const ChunkingScopeTransform&) = default;
    ChunkingScopeTransform& operator=(const ChunkingScopeTransform&) = default;
    ~ChunkingScopeTransform() override;

    TransformKind getTransformKind() const override;
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    // Every scope of the tree from aRoot, root first: all children on one scope, then the next.
    void apply(Scope* aRoot, const Service& aService) override;
    bool add(boost::shared_ptr<Transform>&& aTransform) override;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    bool shouldAddTo(ChunkingScopeTransform& aContainer) const override;
    bool shouldAddTo(ChunkingFcnTransform& aContainer) const override;
};

} // namespace CG::driver
