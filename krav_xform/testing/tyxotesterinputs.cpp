#include "krav_xform/testing/tyxotesterinputs.hpp"

#include <limits>

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "fxp/mathmode.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
template <class T> std::vector<T> signedTable() {
    return {T(-1), T(0), T(1), std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
}
template <class T> std::vector<T> unsignedTable() { return {T(0), T(1), std::numeric_limits<T>::max()}; }
template <class T> std::vector<T> floatTable() {
    return {T(-1), T(0), T(1), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
            std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN()};
}

// Signed bits just wide enough for aValue.
int minBitsForSignedValue(long long aValue) {
    int bits = 1;
    while (bits < 64 && (aValue < -(1LL << (bits - 1)) || aValue > (1LL << (bits - 1)) - 1))
        ++bits;
    return bits;
}

void appendSmallInt(CG_Ctx* aCtx, std::vector<Const*>& aOut, signed char aValue) {
    FXP::DataValue v = FXP::DataValue::fromInt64(FXP::DataType::intT(true, minBitsForSignedValue(aValue)),
                                                 aValue, FXP::MathMode::nearSaturate());
    aOut.push_back(ConstTools::nativeToConstHelper(aCtx, v));
}

void appendMinMax(QuasiNumericType* aType, std::vector<Const*>& aOut) {
    ConstFactory factory(aType->ctx());
    aOut.push_back(factory.quasiNumericConst(aType, aType->min(), nullptr, ConstFactory::defaultMathMode()));
    aOut.push_back(factory.quasiNumericConst(aType, aType->max(), nullptr, ConstFactory::defaultMathMode()));
}

// -1 (of a signed type), 0 and 1 of a floating-point type, then its extremes.
void appendReals(QuasiNumericType* aType, const FXP::DataType& aData, std::vector<Const*>& aOut) {
    for (double v : {-1.0, 0.0, 1.0}) {
        if (v < 0 && !aType->isSigned())
            continue;
        FXP::DataValue d = FXP::DataValue::fromDouble(aData, v, FXP::MathMode::nearSaturate());
        aOut.push_back(ConstTools::nativeToConstHelper(aType->ctx(), d));
    }
    appendMinMax(aType, aOut);
}

std::vector<Const*> visitTypeForConstInputs(Type* aType) {
    std::vector<Const*> out;
    if (!aType)
        return out;
    CG_Ctx* ctx = aType->ctx();
    if (BoolType::isa(aType)) {
        if (aType->isSigned())
            out.push_back(ConstTools::nativeToConstBool(ctx, true));
        out.push_back(ConstTools::nativeToConstBool(ctx, false));
        out.push_back(ConstTools::nativeToConstBool(ctx, true));
    } else if (IntegerType::isa(aType)) {
        if (aType->isSigned())
            appendSmallInt(ctx, out, -1);
        appendSmallInt(ctx, out, 0);
        appendSmallInt(ctx, out, 1);
        appendMinMax(static_cast<IntegerType*>(aType), out);
    } else if (SingleType::isa(aType)) {
        appendReals(static_cast<SingleType*>(aType), FXP::DataType::singleT(), out);
    } else if (DoubleType::isa(aType)) {
        appendReals(static_cast<DoubleType*>(aType), FXP::DataType::doubleT(), out);
    }
    return out;
}
} // namespace

TyxoTesterInputs::TyxoTesterInputs()
    : fInt8(signedTable<signed char>()), fInt16(signedTable<short>()), fInt32(signedTable<int>()),
      fInt64(signedTable<long long>()), fUint8(unsignedTable<unsigned char>()),
      fUint16(unsignedTable<unsigned short>()), fUint32(unsignedTable<unsigned int>()),
      fUint64(unsignedTable<unsigned long long>()), fFloat(floatTable<float>()), fDouble(floatTable<double>()) {}

std::vector<Const*> TyxoTesterInputs::constInputs(Type* aType) { return visitTypeForConstInputs(aType); }

bool TyxoTesterInputs::supportsType(Type* aType) { return !constInputs(aType).empty(); }

int TyxoTesterInputs::forEachCombination(Fcn* aFcn,
                                         const std::function<bool(const std::vector<Const*>&)>& aVisit) {
    const int n = aFcn->numInputs();
    std::vector<std::vector<Const*>> sets(n);
    for (int k = 0; k < n; ++k) {
        sets[k] = constInputs(aFcn->inputType(k));
        if (sets[k].empty())
            return k;
    }
    std::vector<std::size_t> at(n, 0);
    std::vector<Const*> values(n);
    for (;;) {
        for (int k = 0; k < n; ++k)
            values[k] = sets[k][at[k]];
        if (!aVisit(values))
            return -1;
        int k = n - 1;
        while (k >= 0 && ++at[k] == sets[k].size()) {
            at[k] = 0;
            --k;
        }
        if (k < 0)
            return -1;
    }
}

} // namespace CG
