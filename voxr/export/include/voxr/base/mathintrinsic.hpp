#pragma once
// Math intrinsic function objects: one stateless object per math intrinsic that evaluates it on
// constant arguments held as float or as double. Constant folding finds the object for a call
// through an intrinsic dispatcher and calls one of its three forms:
//
//   real form      T operator()(arglist)                        the arguments are real numbers
//   integer form   T operator()(arglist, int* aExponent)        frexp writes, ldexp reads the int
//   complex form   operator()(re*, im*, real_arglist, imag_arglist)  parts of complex arguments
//
// A form that an operation does not have reports "0"; a list of the wrong size reports the failed
// size check. Either report ends the call: a real or integer form then returns 0 and a complex
// form leaves its outputs alone.
//
// Values come from the kernels of voxr/math (single precision throughout for float), so a folded
// constant is the same on every host. The classes are instantiated once, in the library, for
// <float, float> and <double, double>.

#include "voxr/base/assert.hpp"
#include "voxr/math/complexkernels.hpp"
#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {

namespace MathIntrinsicDetail {
inline constexpr const char* kPath = "voxr/export/include/voxr/base/mathintrinsic";
} // namespace MathIntrinsicDetail

// Reports a failed check with its own text and ends the calling form.
#define CG_MATHFCN_REQUIRE(aCondition, ...)                                                                  \
    do {                                                                                                     \
        if (!(aCondition)) {                                                                                 \
            ::client_assertion_failed(::CG::MathIntrinsicDetail::kPath, __LINE__, #aCondition);              \
            return __VA_ARGS__;                                                                              \
        }                                                                                                    \
    } while (false)

#define CG_MATHFCN_UNSUPPORTED(...)                                                                          \
    do {                                                                                                     \
        ::client_assertion_failed(::CG::MathIntrinsicDetail::kPath, __LINE__, "0");                          \
        return __VA_ARGS__;                                                                                  \
    } while (false)

template <class T, class U = T> class MathFcn {
  public:
    using ArgList = Array<T, IdComparator<T>, 1>;

    // Virtual operations in this order: complex form, integer form, real form, destructor.
    virtual void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) = 0;
    virtual T operator()(ArgList* arglist, int* aExponent) {
        (void)arglist;
        (void)aExponent;
        CG_MATHFCN_UNSUPPORTED(T());
    }
    virtual T operator()(ArgList* arglist) = 0;
    virtual ~MathFcn() {}

    // The names under which the interpreter calls the three forms.
    void evalComplex(T* aRealResult, T* aImagResult, ArgList* aRealArgs, ArgList* aImagArgs) {
        (*this)(aRealResult, aImagResult, aRealArgs, aImagArgs);
    }
    T evalWithExponent(ArgList* aArgs, int* aExponent) { return (*this)(aArgs, aExponent); }
    T eval(ArgList* aArgs) { return (*this)(aArgs); }
};

namespace MathIntrinsicDetail {

template <class T> constexpr T eps();
template <> constexpr float eps<float>() {
    return Math::floatFromBits(0x34000000u);
} // 2^-23
template <> constexpr double eps<double>() {
    return Math::doubleFromBits(0x3CB0000000000000ull);
} // 2^-52

// Rounding toward zero: ceil below zero, floor otherwise, so -0 and NaN come through floor.
template <class T> T fix(T aX) {
    return T(0) > aX ? Math::ceil(aX) : Math::floor(aX);
}

template <class T> T sign(T aX) {
    if (T(0) > aX)
        return T(-1);
    if (aX > T(0))
        return T(1);
    return aX + T(0); // both zeros give +0, a NaN stays NaN
}

// A single NaN operand is ignored; ties (also -0 against +0) and two NaNs give the first operand.
template <class T> T max(T a0, T a1) {
    if (a0 >= a1 || a1 != a1)
        return a0;
    return a1;
}
template <class T> T min(T a0, T a1) {
    if (a1 >= a0 || a1 != a1)
        return a0;
    return a1;
}

// Rem and MuMod give +0 instead of the bare remainder when the quotient is a whole number up to
// the rounding of the division (so Rem(1, 0.1) is 0, not 0.09999999999999995).
template <class T> T snapRemainder(T r, T a0, T a1) {
    if (a1 == Math::floor(a1))
        return r;
    if (!Math::isFiniteBits(a0) || !Math::isFiniteBits(a1))
        return r;
    const T q = a0 / a1;
    const T rq = Math::round(q);
    if (Math::absBits(q - rq) <= eps<T>() * Math::absBits(q) || q == rq)
        return T(0);
    return r;
}

// Sign bit cleared; float goes through an exact widening to double (a signalling NaN comes back
// quiet).
inline float abs(float aX) {
    return static_cast<float>(Math::absBits(static_cast<double>(aX)));
}
inline double abs(double aX) {
    return Math::absBits(aX);
}

template <class T> T boolValue(bool aB) {
    return aB ? T(1) : T(0);
}

} // namespace MathIntrinsicDetail

// --- helpers for the many classes with the same shape ----------------------------------------------

// Declares the three forms; the class body defines the ones it computes.
#define CG_MATHFCN_CLASS_BEGIN(aName)                                                                        \
    template <class T, class U = T> class aName : public MathFcn<T, U> {                                     \
      public:                                                                                                \
        using ArgList = typename MathFcn<T, U>::ArgList;

#define CG_MATHFCN_CLASS_END                                                                                 \
    }                                                                                                        \
    ;

#define CG_MATHFCN_NO_COMPLEX                                                                                \
    void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) override { \
        (void)aRealResult;                                                                                   \
        (void)aImagResult;                                                                                   \
        (void)real_arglist;                                                                                  \
        (void)imag_arglist;                                                                                  \
        CG_MATHFCN_UNSUPPORTED();                                                                            \
    }

#define CG_MATHFCN_NO_EXPONENT                                                                               \
    T operator()(ArgList* arglist, int* aExponent) override {                                                \
        (void)arglist;                                                                                       \
        (void)aExponent;                                                                                     \
        CG_MATHFCN_UNSUPPORTED(T());                                                                         \
    }

#define CG_MATHFCN_NO_REAL                                                                                   \
    T operator()(ArgList* arglist) override {                                                                \
        (void)arglist;                                                                                       \
        CG_MATHFCN_UNSUPPORTED(T());                                                                         \
    }

// The real form: aRealExpr of the one argument a0, or of the two a0 and a1.
#define CG_MATHFCN_REAL1(aRealExpr)                                                                          \
    T operator()(ArgList* arglist) override {                                                                \
        CG_MATHFCN_REQUIRE(arglist->size() == 1, T());                                                       \
        const T a0 = arglist->get(0);                                                                        \
        return aRealExpr;                                                                                    \
    }

#define CG_MATHFCN_REAL2(aRealExpr)                                                                          \
    T operator()(ArgList* arglist) override {                                                                \
        CG_MATHFCN_REQUIRE(arglist->size() == 2, T());                                                       \
        const T a0 = arglist->get(0), a1 = arglist->get(1);                                                  \
        return aRealExpr;                                                                                    \
    }

// The complex form's argument lists: aN real parts and aN imaginary parts.
#define CG_MATHFCN_REQUIRE_PARTS(aN)                                                                         \
    CG_MATHFCN_REQUIRE(real_arglist->size() == aN);                                                          \
    CG_MATHFCN_REQUIRE(imag_arglist->size() == aN)

// One argument, real form aRealExpr of a0, complex form aComplexKernel(re0, im0, re*, im*).
#define CG_MATHFCN_UNARY(aName, aRealExpr, aComplexKernel)                                                   \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) override { \
        CG_MATHFCN_REQUIRE_PARTS(1);                                                                         \
        aComplexKernel(real_arglist->get(0), imag_arglist->get(0), aRealResult, aImagResult);                \
    }                                                                                                        \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    CG_MATHFCN_REAL1(aRealExpr)                                                                              \
    CG_MATHFCN_CLASS_END

// One argument, real form only.
#define CG_MATHFCN_UNARY_REAL(aName, aRealExpr)                                                              \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    CG_MATHFCN_NO_COMPLEX                                                                                    \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    CG_MATHFCN_REAL1(aRealExpr)                                                                              \
    CG_MATHFCN_CLASS_END

// One argument, real form aRealExpr of a0; complex form aPartExpr(x) applied to each part.
#define CG_MATHFCN_UNARY_PARTWISE(aName, aRealExpr, aPartExpr)                                               \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) override { \
        CG_MATHFCN_REQUIRE_PARTS(1);                                                                         \
        const T re0 = real_arglist->get(0), im0 = imag_arglist->get(0);                                      \
        *aRealResult = aPartExpr(re0);                                                                       \
        *aImagResult = aPartExpr(im0);                                                                       \
    }                                                                                                        \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    CG_MATHFCN_REAL1(aRealExpr)                                                                              \
    CG_MATHFCN_CLASS_END

// One argument, a 0/1 test: real form aTest(a0); complex form aCombine(aTest(re0), aTest(im0)) with
// imaginary part 0.
#define CG_MATHFCN_TEST(aName, aTest, aCombine)                                                              \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) override { \
        CG_MATHFCN_REQUIRE_PARTS(1);                                                                         \
        const T re0 = real_arglist->get(0), im0 = imag_arglist->get(0);                                      \
        *aRealResult = MathIntrinsicDetail::boolValue<T>(aTest(re0) aCombine aTest(im0));                    \
        *aImagResult = T(0);                                                                                 \
    }                                                                                                        \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    T operator()(ArgList* arglist) override {                                                                \
        CG_MATHFCN_REQUIRE(arglist->size() == 1, T());                                                       \
        return MathIntrinsicDetail::boolValue<T>(aTest(arglist->get(0)));                                    \
    }                                                                                                        \
    CG_MATHFCN_CLASS_END

// Two arguments, real form only.
#define CG_MATHFCN_BINARY_REAL(aName, aRealExpr)                                                             \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    CG_MATHFCN_NO_COMPLEX                                                                                    \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    CG_MATHFCN_REAL2(aRealExpr)                                                                              \
    CG_MATHFCN_CLASS_END

// Two arguments, real form aRealExpr of a0, a1; complex form aComplexKernel(re0, im0, re1, im1, ...).
#define CG_MATHFCN_BINARY(aName, aRealExpr, aComplexKernel)                                                  \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    void operator()(T* aRealResult, T* aImagResult, ArgList* real_arglist, ArgList* imag_arglist) override { \
        CG_MATHFCN_REQUIRE_PARTS(2);                                                                         \
        aComplexKernel(real_arglist->get(0), imag_arglist->get(0), real_arglist->get(1),                     \
                       imag_arglist->get(1), aRealResult, aImagResult);                                      \
    }                                                                                                        \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    CG_MATHFCN_REAL2(aRealExpr)                                                                              \
    CG_MATHFCN_CLASS_END

// No argument: a constant of the given bit patterns; the list is not looked at.
#define CG_MATHFCN_CONSTANT(aName, aFloatBits, aDoubleBits)                                                  \
    CG_MATHFCN_CLASS_BEGIN(aName)                                                                            \
    CG_MATHFCN_NO_COMPLEX                                                                                    \
    CG_MATHFCN_NO_EXPONENT                                                                                   \
    T operator()(ArgList* arglist) override {                                                                \
        (void)arglist;                                                                                       \
        if constexpr (sizeof(T) == sizeof(float))                                                            \
            return Math::floatFromBits(aFloatBits);                                                          \
        else                                                                                                 \
            return Math::doubleFromBits(aDoubleBits);                                                        \
    }                                                                                                        \
    CG_MATHFCN_CLASS_END

// --- the 38 operations ---------------------------------------------------------------------------------

namespace MathIntrinsicDetail {

template <class T> void complexAbs(T aRe, T aIm, T* aOutRe, T* aOutIm) {
    *aOutRe = Math::hypot(aRe, aIm);
    *aOutIm = T(0);
}

template <class T> void complexHypot(T aRe0, T aIm0, T aRe1, T aIm1, T* aOutRe, T* aOutIm) {
    *aOutRe = Math::hypot(Math::hypot(aRe0, aIm0), Math::hypot(aRe1, aIm1));
    *aOutIm = T(0);
}

template <class T> bool isInfTest(T aX) {
    return Math::isInfBits(aX);
}
template <class T> bool isNaNTest(T aX) {
    return aX != aX;
}
template <class T> bool isFiniteTest(T aX) {
    return Math::isFiniteBits(aX);
}

// Adding +0 turns -0 into +0 before the root.
template <class T> T sqrtReal(T aX) {
    return Math::sqrt(aX + T(0));
}

} // namespace MathIntrinsicDetail

CG_MATHFCN_UNARY(MathFcn_Abs, MathIntrinsicDetail::abs(a0), MathIntrinsicDetail::complexAbs)
CG_MATHFCN_UNARY_REAL(MathFcn_Labs, MathIntrinsicDetail::abs(a0))

CG_MATHFCN_UNARY(MathFcn_Acos, Math::acos(a0), Math::complexAcos)
CG_MATHFCN_UNARY(MathFcn_Asin, Math::asin(a0), Math::complexAsin)
CG_MATHFCN_UNARY(MathFcn_Atan, Math::atan(a0), Math::complexAtan)
CG_MATHFCN_UNARY(MathFcn_Cos, Math::cos(a0), Math::complexCos)
CG_MATHFCN_UNARY(MathFcn_Sin, Math::sin(a0), Math::complexSin)
CG_MATHFCN_UNARY(MathFcn_Tan, Math::tan(a0), Math::complexTan)
CG_MATHFCN_UNARY(MathFcn_Cosh, Math::cosh(a0), Math::complexCosh)
CG_MATHFCN_UNARY(MathFcn_Sinh, Math::sinh(a0), Math::complexSinh)
CG_MATHFCN_UNARY(MathFcn_Tanh, Math::tanh(a0), Math::complexTanh)
CG_MATHFCN_UNARY(MathFcn_Exp, Math::exp(a0), Math::complexExp)
CG_MATHFCN_UNARY(MathFcn_Log, Math::log(a0), Math::complexLog)
CG_MATHFCN_UNARY_REAL(MathFcn_Log10, Math::log10(a0))
CG_MATHFCN_UNARY(MathFcn_Sqrt, MathIntrinsicDetail::sqrtReal(a0), Math::complexSqrt)
CG_MATHFCN_UNARY(MathFcn_Sign, MathIntrinsicDetail::sign(a0), Math::complexSign)
CG_MATHFCN_UNARY(MathFcn_Round, Math::round(a0), Math::complexRound)

CG_MATHFCN_UNARY_PARTWISE(MathFcn_Ceil, Math::ceil(a0), Math::ceil)
CG_MATHFCN_UNARY_PARTWISE(MathFcn_Floor, Math::floor(a0), Math::floor)
CG_MATHFCN_UNARY_PARTWISE(MathFcn_Fix, MathIntrinsicDetail::fix(a0), MathIntrinsicDetail::fix)

CG_MATHFCN_TEST(MathFcn_IsFinite, MathIntrinsicDetail::isFiniteTest, &&)
CG_MATHFCN_TEST(MathFcn_rtIsInf, MathIntrinsicDetail::isInfTest, ||)
CG_MATHFCN_TEST(MathFcn_rtIsNaN, MathIntrinsicDetail::isNaNTest, ||)

CG_MATHFCN_BINARY_REAL(MathFcn_Atan2, Math::atan2(a0, a1))
CG_MATHFCN_BINARY_REAL(MathFcn_CopySign, Math::copySignBits(a0, a1))
CG_MATHFCN_BINARY_REAL(MathFcn_Fmod, Math::fmod(a0, a1))
CG_MATHFCN_BINARY_REAL(MathFcn_Rem, MathIntrinsicDetail::snapRemainder(Math::rem(a0, a1), a0, a1))
CG_MATHFCN_BINARY_REAL(MathFcn_MuMod, MathIntrinsicDetail::snapRemainder(Math::mumod(a0, a1), a0, a1))

CG_MATHFCN_BINARY(MathFcn_Hypot, Math::hypot(a0, a1), MathIntrinsicDetail::complexHypot)
CG_MATHFCN_BINARY(MathFcn_Max, MathIntrinsicDetail::max(a0, a1), Math::complexMax)
CG_MATHFCN_BINARY(MathFcn_Min, MathIntrinsicDetail::min(a0, a1), Math::complexMin)
CG_MATHFCN_BINARY(MathFcn_Pow, Math::pow(a0, a1), Math::complexPow)

CG_MATHFCN_CONSTANT(MathFcn_GetNaN, 0xFFC00000u, 0xFFF8000000000000ull)
CG_MATHFCN_CONSTANT(MathFcn_GetInf, 0x7F800000u, 0x7FF0000000000000ull)
CG_MATHFCN_CONSTANT(MathFcn_GetMinusInf, 0xFF800000u, 0xFFF0000000000000ull)

// Min(Max(a0, a1), a2), evaluated through a Max and a Min object on two-element lists taken from
// the argument list's pool.
CG_MATHFCN_CLASS_BEGIN(MathFcn_Saturate)
CG_MATHFCN_NO_COMPLEX
CG_MATHFCN_NO_EXPONENT
T operator()(ArgList* arglist) override {
    CG_MATHFCN_REQUIRE(arglist->size() == 3, T());
    const T a0 = arglist->get(0), a1 = arglist->get(1), a2 = arglist->get(2);
    MathFcn_Max<T, U> max;
    MathFcn_Min<T, U> min;
    ArgList lower(arglist->pool(), 2);
    lower.set(0, a0);
    lower.set(1, a1);
    const T m = max(&lower);
    ArgList upper(arglist->pool(), 2);
    upper.set(0, m);
    upper.set(1, a2);
    return min(&upper);
}
CG_MATHFCN_CLASS_END

// Mantissa and exponent: the integer form only; the exponent is written through aExponent.
CG_MATHFCN_CLASS_BEGIN(MathFcn_Frexp)
CG_MATHFCN_NO_COMPLEX
T operator()(ArgList* arglist, int* aExponent) override {
    CG_MATHFCN_REQUIRE(arglist->size() == 1, T());
    return Math::frexp(arglist->get(0), aExponent);
}
CG_MATHFCN_NO_REAL
CG_MATHFCN_CLASS_END

// a0 * 2^*aExponent: the integer form only.
CG_MATHFCN_CLASS_BEGIN(MathFcn_Ldexp)
CG_MATHFCN_NO_COMPLEX
T operator()(ArgList* arglist, int* aExponent) override {
    CG_MATHFCN_REQUIRE(arglist->size() == 1, T());
    return Math::scalbn(arglist->get(0), *aExponent);
}
CG_MATHFCN_NO_REAL
CG_MATHFCN_CLASS_END

// Every class, in the order the factory registers them (used for the explicit instantiations).
// clang-format off
#define CG_MATHFCN_FOR_EACH(aMacro) \
    aMacro(MathFcn_Abs) \
    aMacro(MathFcn_Labs) \
    aMacro(MathFcn_Ceil) \
    aMacro(MathFcn_Floor) \
    aMacro(MathFcn_Acos) \
    aMacro(MathFcn_Asin) \
    aMacro(MathFcn_Atan) \
    aMacro(MathFcn_Cos) \
    aMacro(MathFcn_Sin) \
    aMacro(MathFcn_Tan) \
    aMacro(MathFcn_Cosh) \
    aMacro(MathFcn_Sinh) \
    aMacro(MathFcn_Tanh) \
    aMacro(MathFcn_Sqrt) \
    aMacro(MathFcn_Log) \
    aMacro(MathFcn_Log10) \
    aMacro(MathFcn_Exp) \
    aMacro(MathFcn_rtIsNaN) \
    aMacro(MathFcn_rtIsInf) \
    aMacro(MathFcn_Fix) \
    aMacro(MathFcn_IsFinite) \
    aMacro(MathFcn_Round) \
    aMacro(MathFcn_Sign) \
    aMacro(MathFcn_Atan2) \
    aMacro(MathFcn_Max) \
    aMacro(MathFcn_Min) \
    aMacro(MathFcn_Rem) \
    aMacro(MathFcn_Saturate) \
    aMacro(MathFcn_Pow) \
    aMacro(MathFcn_Fmod) \
    aMacro(MathFcn_Ldexp) \
    aMacro(MathFcn_CopySign) \
    aMacro(MathFcn_MuMod) \
    aMacro(MathFcn_Hypot) \
    aMacro(MathFcn_GetNaN) \
    aMacro(MathFcn_GetInf) \
    aMacro(MathFcn_GetMinusInf) \
    aMacro(MathFcn_Frexp)
// clang-format on

#define CG_MATHFCN_EXTERN(aName)                                                                             \
    extern template class aName<float, float>;                                                               \
    extern template class aName<double, double>;
extern template class MathFcn<float, float>;
extern template class MathFcn<double, double>;
CG_MATHFCN_FOR_EACH(CG_MATHFCN_EXTERN)
#undef CG_MATHFCN_EXTERN

#undef CG_MATHFCN_CLASS_BEGIN
#undef CG_MATHFCN_CLASS_END
#undef CG_MATHFCN_NO_COMPLEX
#undef CG_MATHFCN_NO_EXPONENT
#undef CG_MATHFCN_NO_REAL
#undef CG_MATHFCN_UNARY
#undef CG_MATHFCN_UNARY_REAL
#undef CG_MATHFCN_UNARY_PARTWISE
#undef CG_MATHFCN_TEST
#undef CG_MATHFCN_BINARY_REAL
#undef CG_MATHFCN_BINARY
#undef CG_MATHFCN_CONSTANT

} // namespace CG
