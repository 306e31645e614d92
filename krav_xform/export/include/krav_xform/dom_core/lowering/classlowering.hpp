#pragma once
// Class lowering and raising. LowerClassToStruct turns every class of a scope into a struct (tag
// "<class>_tag") and every method type into a plain function type; what the classes and methods were
// stays in object-oriented tags on the structs (field visibilities) and function types (owning type,
// method kind). RaiseStructToClass turns the tagged structs and function types back: classes with their
// visibilities first, then method types, which need the classes.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Scope;

namespace transform {

class LowerClassToStruct : public ::CG::ScopeTransform {
  public:
    LowerClassToStruct() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "LowerClassToStruct"; }

  protected:
    void processScope(Scope* aScope) const override;
};

class RaiseStructToClass : public ::CG::ScopeTransform {
  public:
    RaiseStructToClass() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "RaiseStructToClass"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

class TypedScopeLowering;
class Fcn;
// How both passes carry a body over: constants and expression types that the lowering replaced take
// their replacements, nothing else changes. With aKeepFcnTypes, a function type replaced by a method
// type stays (a function's value keeps the function's own type).
bool cg_class_lowering_replace_in_body(TypedScopeLowering& aLowering, Fcn* aLoweredFcn, bool aKeepFcnTypes);

} // namespace CG

void cg_lower_class_to_struct_scope(CG::Scope* aScope);
void cg_raise_struct_to_class_scope(CG::Scope* aScope);
