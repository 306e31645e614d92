#pragma once
// The driver's transform model. A function or scope to transform is a transformable (the caller derives
// its own); a pass or a group of passes is a driver transform. They meet by double dispatch: accept calls
// the transform's visit for the transformable's kind, and a single-pass transform's visit applies itself
// to the function or scope. The service travels unchanged; only the passes' apply calls it.
//
// Driver transforms are held by boost::shared_ptr; containers share their children, never clone them.

#include <boost/shared_ptr.hpp>

namespace CG {
class Fcn;
class Scope;
class Service;
} // namespace CG

namespace CG::driver {

class Transform;
class CompositeTransform;
class CompositeFcnTransform;
class CompositeScopeTransform;
class ChunkingFcnTransform;
class ChunkingScopeTransform;

class Transformable {
  public:
    virtual void accept(Transform& aTransform, const Service& aService) = 0;
    virtual ~Transformable();
};

class FcnTransformable : public Transformable {
  public:
    void accept(Transform& aTransform, const Service& aService) override;
    ~FcnTransformable() override;
    virtual Fcn* getFcn() = 0;
};

class ScopeTransformable : public Transformable {
  public:
    void accept(Transform& aTransform, const Service& aService) override;
    ~ScopeTransformable() override;
    virtual Scope* getScope() = 0;
};

// A given scope as the target of the driver's transforms.
class ScopeTarget : public ScopeTransformable {
  public:
    explicit ScopeTarget(Scope* aScope) : fScope(aScope) {}
    Scope* getScope() override { return fScope; }

  private:
    Scope* fScope;
};

class Transform {
  public:
    enum TransformKind {
        CompositeKind = 0,
        CompositeFcnKind = 1,
        CompositeScopeKind = 2,
        ChunkingFcnKind = 3,
        ChunkingScopeKind = 4,
        FcnKind = 5,
        ScopeKind = 6,
    };

    virtual TransformKind getTransformKind() const = 0;
    virtual void visit(FcnTransformable& aTarget, const Service& aService);
    virtual void visit(ScopeTransformable& aTarget, const Service& aService);
    virtual ~Transform();
    // Containers take aTransform over when it agrees to join them (shouldAddTo with the container's own
    // class); a single transform takes nothing and leaves the pointer with the caller.
    virtual bool add(boost::shared_ptr<Transform>&& aTransform);
    virtual bool shouldAddTo(CompositeScopeTransform& aContainer) const = 0;
    virtual bool shouldAddTo(CompositeTransform& aContainer) const = 0;
    virtual bool shouldAddTo(CompositeFcnTransform& aContainer) const = 0;
    virtual bool shouldAddTo(ChunkingScopeTransform& aContainer) const;
    virtual bool shouldAddTo(ChunkingFcnTransform& aContainer) const;
};

// A pass over functions: visited with a function it applies to the function, visited with a scope it
// applies to that scope (whose functions it then runs over, not those of nested scopes).
class FcnTransform : public Transform {
  public:
    TransformKind getTransformKind() const override;
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    using Transform::shouldAddTo;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    virtual void apply(Fcn* aFcn, const Service& aService) = 0;
    virtual void apply(Scope* aScope, const Service& aService) = 0;
};

// A pass over scopes: visited with a function it does nothing.
class ScopeTransform : public Transform {
  public:
    TransformKind getTransformKind() const override;
    void visit(FcnTransformable& aTarget, const Service& aService) override;
    void visit(ScopeTransformable& aTarget, const Service& aService) override;
    using Transform::shouldAddTo;
    bool shouldAddTo(CompositeScopeTransform& aContainer) const override;
    bool shouldAddTo(CompositeTransform& aContainer) const override;
    bool shouldAddTo(CompositeFcnTransform& aContainer) const override;
    virtual void apply(Scope* aScope, const Service& aService) = 0;
};

} // namespace CG::driver
