#include "krav_xform/dom_core/service/invariantcheckerservice.hpp"

#include <sstream>

#include "fl/i18n.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/sanity/invariant.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/service/invariantcheckerservice";

class AssertOnInvariantIgnoreWarnings : public InvariantViolationPolicy {
  public:
    void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char*,
              const char* aFile, int aLine) const override {
        const std::string text =
            InvariantCheckerService::violationMessage(&aInvariant, aObj, aMessage, aFile, aLine);
        client_assertion_failed(kFile, __LINE__, text.c_str());
    }
    void warn(const Invariant&, const CG_Obj*, const std::wstring&, const char*, const char*,
              int) const override {}
};

const AssertOnInvariantIgnoreWarnings& policy() {
    static const AssertOnInvariantIgnoreWarnings instance;
    return instance;
}

template <class Update> void evaluateOn(const Scope* aScope, Update&& aUpdate) {
    std::unique_ptr<InvariantSet> set = InvariantSetBuilder(InvariantSetBuilder::CoreInvariants).build();
    aUpdate(*set);
    const InvariantServices services(&policy());
    set->evaluate(aScope, &services);
}

} // namespace

InvariantCheckerService::~InvariantCheckerService() = default;

std::string InvariantCheckerService::violationMessage(const Invariant* aInvariant, const CG_Obj* aObj,
                                                      const std::wstring& aMessage, const char* aFile,
                                                      int aLine) {
    std::ostringstream out;
    out << "Invariant " << (aInvariant ? aInvariant->name() : "(no name!)") << " violated by object "
        << static_cast<const void*>(aObj);
    if (aFile)
        out << " at " << aFile << ":" << aLine;
    if (!aMessage.empty())
        out << " : " << fl::i18n::narrow(aMessage);
    return out.str();
}

void InvariantCheckerService::prepass(const Fcn*, const FcnTransform*) const {}

void InvariantCheckerService::postpass(const Fcn*, const FcnTransform*) const {}

void InvariantCheckerService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    evaluateOn(aScope, [&](InvariantSet& aSet) { aTransform->updatePreconditions(aSet); });
}

void InvariantCheckerService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    evaluateOn(aScope, [&](InvariantSet& aSet) { aTransform->updatePostconditions(aSet); });
}

Service* DefaultServices::invariantChecker() const {
    static InvariantCheckerService instance;
    return &instance;
}

} // namespace CG
