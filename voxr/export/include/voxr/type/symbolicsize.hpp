#pragma once
// CG::SymbolicSize: a dimension size that is either a known number or a named size (a size fixed at run
// time, with an optional upper bound). Symbolic sizes are made by a context's SymbolicSizeFactory and
// are unique per context: equal sizes are one object, so they compare by identity.

#include <cstdint>

#include "voxr/base/size64.hpp"
#include "voxr/obj/obj.hpp"

namespace CG {

class SymbolicSize : public CG_Obj {
  public:
    SymbolicSize(CG_Ctx* aCtx, Size64 aValue, const char* aName, Size64 aUpperBound)
        : CG_Obj(CG_SYMBOLIC_SIZE), fCtx(aCtx), fValue(aValue), fName(aName), fUpperBound(aUpperBound) {}

    CG_Ctx* ctx() const override { return fCtx; }
    const char* getTopClassName() const override { return "CG::SymbolicSize"; }
    std::size_t hashCode() const override;
    bool hashEquals(const CG_Obj* aOther) const override;

    // A constant size has no name and a known value.
    bool isConstant() const { return fName == nullptr; }
    // The value of a constant size; unknown for a named one.
    Size64 value() const { return isConstant() ? fValue : Size64::unknown(); }
    const char* name() const { return fName; }
    // The largest value the size can take: the value of a constant size, the bound of a named one.
    Size64 upperBound() const { return isConstant() ? fValue : fUpperBound; }

    static bool isa(const CG_Obj* aObj) { return aObj && aObj->id() == CG_SYMBOLIC_SIZE; }
    static const SymbolicSize* cast(const CG_Obj* aObj) {
        return isa(aObj) ? static_cast<const SymbolicSize*>(aObj) : nullptr;
    }

  private:
    CG_Ctx* fCtx;
    Size64 fValue;
    const char* fName;
    Size64 fUpperBound;
};

class SymbolicSizeFactory {
  public:
    explicit SymbolicSizeFactory(CG_Ctx* aCtx) : fCtx(aCtx) {}
    const SymbolicSize* size64(Size64 aValue) const;
    // A named run-time size; aName is interned in the context.
    const SymbolicSize* named(const char* aName, Size64 aUpperBound = Size64::unknown()) const;

  private:
    CG_Ctx* fCtx;
};

} // namespace CG
