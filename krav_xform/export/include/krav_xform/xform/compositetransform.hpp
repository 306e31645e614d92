#pragma once
// Composite passes: one named pass made of passes, run child after child under the composite's current
// service, so each child has its own hooks (and can be vetoed alone) inside the composite's own.
// CompositeFcnTransform is a function pass of function passes, CompositeScopeTransform a scope pass of
// scope passes. Children are shared, never cloned; adding one twice runs it twice.
//
// The builders assemble a tree of composites with brackets:
//   b.beginCompositeTransform("outer", "").transform("A", "", a)
//    .beginCompositeTransform("inner", "").transform("B", "", b).endCompositeTransform()
//    .transform("C", "", c).endCompositeTransform();
// gives outer(A, inner(B), C). The names and documentation handed to transform() are not kept.

#include <deque>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class CompositeFcnTransform : public FcnTransform {
  public:
    CompositeFcnTransform(const std::string& aName, const std::string& aDocumentation);
    CompositeFcnTransform(const CompositeFcnTransform&) = default;
    CompositeFcnTransform& operator=(const CompositeFcnTransform&) = default;
    ~CompositeFcnTransform() override;

    void addTransform(const boost::shared_ptr<FcnTransform>& aTransform);
    void addTransform(const boost::shared_ptr<CompositeFcnTransform>& aTransform);

    std::string name() const override;
    const std::vector<boost::shared_ptr<FcnTransform>>& transforms() const { return fTransforms; }

  protected:
    std::string documentation() const;
    void processFcn(Fcn* aFcn) const override;

  private:
    std::string fName;
    std::string fDocumentation;
    std::vector<boost::shared_ptr<FcnTransform>> fTransforms;
};

class CompositeScopeTransform : public ScopeTransform {
  public:
    CompositeScopeTransform(const std::string& aName, const std::string& aDocumentation);
    CompositeScopeTransform(const CompositeScopeTransform&) = default;
    CompositeScopeTransform& operator=(const CompositeScopeTransform&) = default;
    ~CompositeScopeTransform() override;

    void addTransform(const boost::shared_ptr<ScopeTransform>& aTransform);
    void addTransform(const boost::shared_ptr<CompositeScopeTransform>& aTransform);

    std::string name() const override;
    const std::vector<boost::shared_ptr<ScopeTransform>>& transforms() const { return fTransforms; }

  protected:
    std::string documentation() const;
    void processScope(Scope* aScope) const override;

  private:
    std::string fName;
    std::string fDocumentation;
    std::vector<boost::shared_ptr<ScopeTransform>> fTransforms;
};

// Brackets do not have to balance: composites left open are part of the tree as it stands. transform()
// and endCompositeTransform() with no composite open are reported and change nothing.
class CompositeFcnTransformBuilder {
  public:
    CompositeFcnTransformBuilder();
    ~CompositeFcnTransformBuilder();

    // A new composite, the last child of the innermost open one, or else the new outermost composite
    // (the builder then lets go of the earlier tree); it becomes the innermost open one.
    CompositeFcnTransformBuilder& beginCompositeTransform(const std::string& aName,
                                                          const std::string& aDocumentation);
    CompositeFcnTransformBuilder& transform(const std::string& aName, const std::string& aDocumentation,
                                            const boost::shared_ptr<FcnTransform>& aTransform);
    CompositeFcnTransformBuilder& endCompositeTransform();
    // The outermost composite; reported when none was ever begun.
    boost::shared_ptr<CompositeFcnTransform> compositeTransform() const;

  private:
    boost::shared_ptr<CompositeFcnTransform> fCompositeTransform;
    std::deque<boost::shared_ptr<CompositeFcnTransform>> fCompositeStack;
};

class CompositeScopeTransformBuilder {
  public:
    CompositeScopeTransformBuilder();
    ~CompositeScopeTransformBuilder();

    CompositeScopeTransformBuilder& beginCompositeTransform(const std::string& aName,
                                                            const std::string& aDocumentation);
    CompositeScopeTransformBuilder& transform(const std::string& aName, const std::string& aDocumentation,
                                              const boost::shared_ptr<ScopeTransform>& aTransform);
    CompositeScopeTransformBuilder& endCompositeTransform();
    boost::shared_ptr<CompositeScopeTransform> compositeTransform() const;

  private:
    boost::shared_ptr<CompositeScopeTransform> fCompositeTransform;
    std::deque<boost::shared_ptr<CompositeScopeTransform>> fCompositeStack;
};

} // namespace CG
