#pragma once
// Enumeration lowering and raising. LowerEnums replaces every enumeration type of a scope by an integer
// storage type and rebuilds the constants of (or containing) enumeration types, tagging both with what
// they were; RaiseEnums turns them back. Sized enumerations (declared with their storage type) stay
// integers when raised.

#include <list>
#include <string>

#include "krav_xform/dom_core/lowering/valuelowering.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

namespace transform {

class LowerEnums : public ::CG::ScopeTransform {
  public:
    // 0: element names are first prefixed with their enumeration's name; any other value keeps them.
    enum EnumFieldNameLowering { PrefixFieldNames = 0, KeepFieldNames = 1 };

    explicit LowerEnums(EnumFieldNameLowering aFieldNameLowering = KeepFieldNames)
        : fFieldNameLowering(aFieldNameLowering) {}
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "LowerEnums"; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    EnumFieldNameLowering fFieldNameLowering;
};

class RaiseEnums : public ::CG::ScopeTransform {
  public:
    RaiseEnums() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "RaiseEnums"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

// Fills a value of a raised type from a value of its lowered type, taking the enumeration ordinals
// from a list in the order of the walk.
class EnumValueRaising : public ValueLowering {
  public:
    explicit EnumValueRaising(CG_Ctx* aCtx) : fCtx(aCtx) {}
    // Consumes *aOrdinals in order; on return *aOrdinals holds the ordinals of the leaves that stayed
    // integers (sized enumerations), in order.
    void raiseWholeValue(const Value* aSrc, Value* aDst, std::list<int>* aOrdinals);

  protected:
    void lower(const Value* aSrc, Value* aDst) override;
    bool lowerCustom(const Value* aSrc, Value* aDst) override;

  private:
    std::list<int> fOrdinals;
    std::list<int>* fOrdinalsOut = nullptr;
    CG_Ctx* fCtx;
};

} // namespace CG

void cg_lower_enums_scope(CG::Scope* aScope, CG::transform::LowerEnums::EnumFieldNameLowering aMode);
void cg_raise_enums_scope(CG::Scope* aScope);
