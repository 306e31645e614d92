#include "krav_xform/xform/compositetransform.hpp"

#include "voxr/base/assert.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/xform/compositetransform";

template <class Composite, class Stack>
boost::shared_ptr<Composite> begin(boost::shared_ptr<Composite>& aOutermost, Stack& aStack,
                                   const std::string& aName, const std::string& aDocumentation) {
    boost::shared_ptr<Composite> composite(new Composite(aName, aDocumentation));
    if (!aStack.empty())
        aStack.back()->addTransform(composite);
    else
        aOutermost = composite;
    aStack.push_back(composite);
    return composite;
}

template <class Stack> bool hasOpenComposite(const Stack& aStack) {
    if (!aStack.empty())
        return true;
    client_assertion_failed(kFile, __LINE__, "!fCompositeStack.empty()");
    return false;
}

} // namespace

// --- composites ---

CompositeFcnTransform::CompositeFcnTransform(const std::string& aName, const std::string& aDocumentation)
    : fName(aName), fDocumentation(aDocumentation) {}

CompositeFcnTransform::~CompositeFcnTransform() = default;

void CompositeFcnTransform::addTransform(const boost::shared_ptr<FcnTransform>& aTransform) {
    fTransforms.push_back(aTransform);
}

void CompositeFcnTransform::addTransform(const boost::shared_ptr<CompositeFcnTransform>& aTransform) {
    fTransforms.push_back(boost::shared_ptr<FcnTransform>(aTransform));
}

std::string CompositeFcnTransform::name() const {
    return fName;
}

std::string CompositeFcnTransform::documentation() const {
    return fDocumentation;
}

// Children added while the composite runs wait for its next run. Each child is held for the length of
// its run, so a child that changes the composite cannot free itself under its own feet.
void CompositeFcnTransform::processFcn(Fcn* aFcn) const {
    const std::size_t end = fTransforms.size();
    for (std::size_t i = 0; i < end && i < fTransforms.size(); ++i) {
        boost::shared_ptr<FcnTransform> child = fTransforms[i];
        child->apply(aFcn, getCurrentService());
    }
}

CompositeScopeTransform::CompositeScopeTransform(const std::string& aName, const std::string& aDocumentation)
    : fName(aName), fDocumentation(aDocumentation) {}

CompositeScopeTransform::~CompositeScopeTransform() = default;

void CompositeScopeTransform::addTransform(const boost::shared_ptr<ScopeTransform>& aTransform) {
    fTransforms.push_back(aTransform);
}

void CompositeScopeTransform::addTransform(const boost::shared_ptr<CompositeScopeTransform>& aTransform) {
    fTransforms.push_back(boost::shared_ptr<ScopeTransform>(aTransform));
}

std::string CompositeScopeTransform::name() const {
    return fName;
}

std::string CompositeScopeTransform::documentation() const {
    return fDocumentation;
}

void CompositeScopeTransform::processScope(Scope* aScope) const {
    const std::size_t end = fTransforms.size();
    for (std::size_t i = 0; i < end && i < fTransforms.size(); ++i) {
        boost::shared_ptr<ScopeTransform> child = fTransforms[i];
        child->apply(aScope, getCurrentService());
    }
}

// --- builders ---

CompositeFcnTransformBuilder::CompositeFcnTransformBuilder() = default;
CompositeFcnTransformBuilder::~CompositeFcnTransformBuilder() = default;

CompositeFcnTransformBuilder&
CompositeFcnTransformBuilder::beginCompositeTransform(const std::string& aName,
                                                      const std::string& aDocumentation) {
    begin(fCompositeTransform, fCompositeStack, aName, aDocumentation);
    return *this;
}

CompositeFcnTransformBuilder&
CompositeFcnTransformBuilder::transform(const std::string&, const std::string&,
                                        const boost::shared_ptr<FcnTransform>& aTransform) {
    if (hasOpenComposite(fCompositeStack))
        fCompositeStack.back()->addTransform(aTransform);
    return *this;
}

CompositeFcnTransformBuilder& CompositeFcnTransformBuilder::endCompositeTransform() {
    if (hasOpenComposite(fCompositeStack))
        fCompositeStack.pop_back();
    return *this;
}

boost::shared_ptr<CompositeFcnTransform> CompositeFcnTransformBuilder::compositeTransform() const {
    if (fCompositeTransform.get() == nullptr)
        client_assertion_failed(kFile, __LINE__, "fCompositeTransform.get() != 0");
    return fCompositeTransform;
}

CompositeScopeTransformBuilder::CompositeScopeTransformBuilder() = default;
CompositeScopeTransformBuilder::~CompositeScopeTransformBuilder() = default;

CompositeScopeTransformBuilder&
CompositeScopeTransformBuilder::beginCompositeTransform(const std::string& aName,
                                                        const std::string& aDocumentation) {
    begin(fCompositeTransform, fCompositeStack, aName, aDocumentation);
    return *this;
}

CompositeScopeTransformBuilder&
CompositeScopeTransformBuilder::transform(const std::string&, const std::string&,
                                          const boost::shared_ptr<ScopeTransform>& aTransform) {
    if (hasOpenComposite(fCompositeStack))
        fCompositeStack.back()->addTransform(aTransform);
    return *this;
}

CompositeScopeTransformBuilder& CompositeScopeTransformBuilder::endCompositeTransform() {
    if (hasOpenComposite(fCompositeStack))
        fCompositeStack.pop_back();
    return *this;
}

boost::shared_ptr<CompositeScopeTransform> CompositeScopeTransformBuilder::compositeTransform() const {
    if (fCompositeTransform.get() == nullptr)
        client_assertion_failed(kFile, __LINE__, "fCompositeTransform.get() != 0");
    return fCompositeTransform;
}

} // namespace CG
