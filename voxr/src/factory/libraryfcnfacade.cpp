// Utility functions built on demand.

#include "voxr/factory/libraryfcnfacade.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "voxr/export/include/voxr/factory/libraryfcnfacade";
} // namespace

LibraryFcnBuilder::~LibraryFcnBuilder() = default;

const LibraryFcnBuilder::Slot& LibraryFcnBuilder::slot(const std::vector<Slot>& aSlots, int aIndex) {
    static const Slot kNone;
    if (aIndex < 0 || aIndex >= static_cast<int>(aSlots.size()))
        return kNone;
    return aSlots[static_cast<std::size_t>(aIndex)];
}

void LibraryFcnBuilder::set(std::vector<Slot>& aSlots, int aIndex, Type* aType, const char* aName) {
    if (aIndex < 0) {
        client_assertion_failed(kPath, __LINE__, "aIndex >= 0");
        return;
    }
    if (aIndex >= static_cast<int>(aSlots.size()))
        aSlots.resize(static_cast<std::size_t>(aIndex) + 1);
    Slot& s = aSlots[static_cast<std::size_t>(aIndex)];
    s.fType = aType;
    s.fNamed = aName != nullptr;
    s.fName = aName ? aName : "";
}

Fcn* LibraryFcnBuilder::constructIR(Scope* aScope) {
    FcnBuilder b(aScope, fcnName());
    for (int i = 0; i < getNumInputs(); ++i)
        b.createInput(getInputType(i), getInputName(i));
    for (int i = 0; i < getNumOutputs(); ++i)
        b.createOutput(getOutputType(i), getOutputName(i));
    return b.create();
}

bool LibraryFcnBuilder::matches(const Fcn* aFcn) const {
    if (!aFcn || aFcn->numInputs() != getNumInputs() || aFcn->numOutputs() != getNumOutputs())
        return false;
    for (int i = 0; i < getNumInputs(); ++i)
        if (aFcn->inputVar(i)->type() != getInputType(i))
            return false;
    for (int i = 0; i < getNumOutputs(); ++i)
        if (aFcn->outputVar(i)->type() != getOutputType(i))
            return false;
    return true;
}

LibraryFcnFacade::LibraryFcnFacade(const CoreConstructionFacade& aFacade)
    : CoreConstructionFacade(aFacade.fcn(), aFacade.typeChecker(), &aFacade.mathModes()) {
    setDefaultUtilityFcnScope(aFacade.getDefaultUtilityFcnScope());
}

LibraryFcnFacade::LibraryFcnFacade(Fcn* aFcn, TypeChecker* aChecker) : CoreConstructionFacade(aFcn, aChecker) {}

LibraryFcnFacade::~LibraryFcnFacade() = default;

Fcn* LibraryFcnFacade::findOrCreateLibraryFcn() {
    Scope* scope = getDefaultUtilityFcnScope();
    if (!scope)
        scope = fcn()->scope() ? fcn()->scope() : context()->rootScope();
    Symbol* found = cg_scope_find_by_name(scope, context()->cgString(fcnName()), CG_CONST);
    if (found && cg_const_is_function(found) && matches(static_cast<Fcn*>(static_cast<Const*>(found))))
        return static_cast<Fcn*>(static_cast<Const*>(found));
    Fcn* made = constructIR(scope);
    if (!made)
        return nullptr;
    Fcn* home = fcn();
    Edge* where = insertionPoint();
    setCurrentConstructionFcn(made);
    beginControlFlowStack();
    constructBody();
    endControlFlowStack();
    setCurrentConstructionFcn(home);
    setInsertionPoint(where);
    return made;
}

} // namespace CG
