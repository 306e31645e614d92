// The default pass-by-reference policy and its shared objects (see passbyreferenceparams.hpp).
#include "krav_xform/dom_core/lowering/passbyreferenceparams.hpp"

#include "voxr/fcn/fcn.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

// Decides whether a function's inputs and outputs are passed by reference; questions about a
// single type end in TypeTools::passByPointerInC(). The three getters each keep a function-local
// static of their own, built on the first call and shared by reference with later callers.
PassByReferenceParams::~PassByReferenceParams() = default;

bool PassByReferenceParams::passAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const {
    return TypeTools::passByPointerInC(aScope, aFcn, aType);
}

bool PassByReferenceParamsDefault::passOutputsAsReference(const Scope* aScope, const Fcn* aFcn) const {
    if (!aFcn || aFcn->numOutputs() == 0)
        return false;
    // With two or more outputs the types aren't consulted, since a C function returns just one
    // value. With exactly one, its type decides.
    if (aFcn->numOutputs() > 1)
        return true;
    return passAsReference(aScope, aFcn, aFcn->outputVar(0)->type());
}

bool PassByReferenceParamsDefault::passInputAsReference(const Scope* aScope, const Fcn* aFcn, int,
                                                        const Type* aType) const {
    return passAsReference(aScope, aFcn, aType);
}

bool PassByReferenceParamsDefault::passArgumentAsPointer(const Type*) const {
    return true;
}

namespace transform {

const PassByReferenceParamsDefault& getPassByReferenceParamsDefault() {
    static const PassByReferenceParamsDefault sParams;
    return sParams;
}

const PassByReferenceParamsDefault& enforceCallByValueDefaultParams() {
    static const PassByReferenceParamsDefault sParams;
    return sParams;
}

const PassByReferenceParamsDefault& moveOutputsToInputsDefaultParams() {
    static const PassByReferenceParamsDefault sParams;
    return sParams;
}

} // namespace transform
} // namespace CG
