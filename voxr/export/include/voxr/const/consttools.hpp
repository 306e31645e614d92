#pragma once
// CG::ConstTools: reading constants as native numbers, comparing numbers across types, converting.

#include <cstdint>

#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/util_prim/checked_cast.hpp"
#include "voxr/visitor/constvisitor.hpp"

namespace CG {

namespace ConstToolsDetail {
inline constexpr const char* kPath = "voxr/export/include/voxr/const/consttools";
inline constexpr int kInappropriateLine = 229;

template <class T> class ConstToNativeVisitor : public ConstVisitor<T> {
  protected:
    T visitConst(Const*) override {
        client_assertion_failed(kPath, kInappropriateLine, "Inappropriate Const type.");
        return T(0);
    }
    T visitBoolConst(BoolConst* aConst) override { return aConst->isTrue() ? T(1) : T(0); }
    T visitCharConst(CharConst* aConst) override {
        if constexpr (std::is_same_v<T, bool>)
            return aConst->toChar() != 0;
        else
            return static_cast<T>(aConst->toChar());
    }
    T visitDoubleConst(DoubleConst* aConst) override { return checked_cast<T>(aConst->toDouble()); }
    T visitSingleConst(SingleConst* aConst) override { return checked_cast<T>(aConst->toFloat()); }
    T visitIntegerConst(IntegerConst* aConst) override {
        const IntegerValue v = aConst->value();
        if (aConst->type() && aConst->type()->isSigned())
            return checked_cast<T>(static_cast<long long>(v.toSignedInt64()));
        return checked_cast<T>(static_cast<unsigned long long>(v.toUnsignedInt64()));
    }
};
} // namespace ConstToolsDetail

class ConstTools {
  public:
    // A boolean, character, integer, single or double constant as a T (checked conversion); other
    // constants are reported and read as zero.
    template <class T> static T constToNative(const QuasiNumericConst* aConst) {
        ConstToolsDetail::ConstToNativeVisitor<T> v;
        return v.visit(const_cast<QuasiNumericConst*>(aConst));
    }

    // Whether two constants hold the same number, whatever their types: quasi-numeric constants by
    // their exact values, complex ones part by part. A NaN is never the same number as anything.
    static bool representsSameNumber(const Const* aA, const Const* aB);
    static bool representsSameNumber(const Const* aA, std::int64_t aValue);

    // Whether aConst's number is exactly a value of aType.
    static bool fitsInTypePrecisely(const Const* aConst, const Type* aType);
    // aConst as a constant of aType when that loses nothing; null otherwise.
    static Const* convertPrecise(const Const* aConst, QuasiNumericType* aType);
    // aConst as a constant of aType, rounded to nearest and saturated.
    static Const* convertImprecise(const Const* aConst, QuasiNumericType* aType);
    // An integer-valued constant's value modulo 2^64.
    static std::uint64_t toUint64(const Const* aConst);
    // The same value under another type of the same kind.
    static Const* retypeConst(const Const* aConst, Type* aType);
    static Const* nativeToConstHelper(CG_Ctx* aCtx, const FXP::DataValue& aValue);
    static Const* nativeToConstBool(CG_Ctx* aCtx, bool aValue);
};

} // namespace CG
