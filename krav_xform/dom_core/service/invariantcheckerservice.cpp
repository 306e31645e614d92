#include "krav_xform/dom_core/service/invariantcheckerservice.hpp"

#include <sstream>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/sanity/invariant.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/service/invariantcheckerservice";

// UTF-8 of a wide message.
std::string narrow(const std::wstring& aText) {
    std::string out;
    for (wchar_t wc : aText) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
        out << " : " << narrow(aMessage);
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
