/*
 * Gives the caller a function without a graph that has the wanted name and signature, reusing one
 * from the scope's name index when it fits and building one otherwise. Parameter types decide
 * whether a found function fits; parameter names are not compared.
 */
#include "krav_xform/dom_core/utility/prototypes.hpp"

#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
bool sameSignature(const Fcn* aFcn, const std::vector<PrototypeParam>& aInputs,
                   const std::vector<PrototypeParam>& aOutputs) {
    // A function that has a graph never matches. The counts are compared first, so the loops below
    // can index both lists without a range test.
    if (aFcn->cfg() || aFcn->numInputs() != static_cast<int>(aInputs.size()) ||
        aFcn->numOutputs() != static_cast<int>(aOutputs.size()))
        return false;
    for (int i = 0; i < aFcn->numInputs(); ++i)
        if (aFcn->inputType(i) != aInputs[static_cast<std::size_t>(i)].type)
            return false;
    for (int i = 0; i < aFcn->numOutputs(); ++i)
        if (aFcn->outputVar(i)->type() != aOutputs[static_cast<std::size_t>(i)].type)
            return false;
    return true;
}
} // namespace

Fcn* findOrDeclarePrototype(Scope* aScope, const char* aName, const std::vector<PrototypeParam>& aInputs,
                            const std::vector<PrototypeParam>& aOutputs, bool aImported) {
    if (!aScope || !aName)
        return nullptr;
    // The scope's name index: no walk over its symbols.
    if (Fcn* f = Fcn::cast(static_cast<CG_Obj*>(aScope->findByName(aName))); f && sameSignature(f, aInputs, aOutputs))
        return f;
    // Also reached when the name is found but belongs to another kind of object or to another
    // signature. The imported flag picks the function kind and is passed to the builder as well.
    FcnBuilder b(aScope, aName, nullptr, aImported ? ExternalPrototypeKind : CoreFcnKind, false, aImported);
    for (const PrototypeParam& p : aInputs)
        b.createInput(p.type, p.name);
    for (const PrototypeParam& p : aOutputs)
        b.createOutput(p.type, p.name);
    return b.create();
}

} // namespace CG
