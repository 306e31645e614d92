#pragma once
// Complex math kernels of the IR library, for float and double (explicitly instantiated in the
// library, so every user computes with the same code). A complex value is a pair (re, im) of T;
// kernels take the parts by value and write both result parts through two pointers.
//
// The real functions they use are the kernels of kernels.hpp in the same precision; "hypot" is
// always the overflow-safe modulus there. Overflow is avoided by scaling, never by computing in a
// wider type.

namespace CG::Math {

template <typename T> void complexSqrt(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexExp(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexLog(T aRe, T aIm, T* aOutRe, T* aOutIm);
// (aRe + i aIm) raised to (aExpRe + i aExpIm).
template <typename T> void complexPow(T aRe, T aIm, T aExpRe, T aExpIm, T* aOutRe, T* aOutIm);
template <typename T> void complexAcos(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexAsin(T aRe, T aIm, T* aOutRe, T* aOutIm);
// atan z = -i atanh(i z); a zero imaginary part (either sign) gives (atan re, +0).
template <typename T> void complexAtan(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexAtanh(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexCos(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexCosh(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexSin(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexSinh(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexTan(T aRe, T aIm, T* aOutRe, T* aOutIm);
template <typename T> void complexTanh(T aRe, T aIm, T* aOutRe, T* aOutIm);
// z/|z|; a real z gives its sign (-1, 1, or z + 0 for zeros and NaN).
template <typename T> void complexSign(T aRe, T aIm, T* aOutRe, T* aOutIm);
// Each part to the nearest integer, halves away from zero.
template <typename T> void complexRound(T aRe, T aIm, T* aOutRe, T* aOutIm);

// The larger / smaller operand by the complex ordering (modulus first, then the tie-breaks);
// writes the chosen operand's parts.
template <typename T> void complexMax(T aRe0, T aIm0, T aRe1, T aIm1, T* aOutRe, T* aOutIm);
template <typename T> void complexMin(T aRe0, T aIm0, T aRe1, T aIm1, T* aOutRe, T* aOutIm);
template <typename T> bool complexLess(T aRe0, T aIm0, T aRe1, T aIm1);
template <typename T> bool complexGreater(T aRe0, T aIm0, T aRe1, T aIm1);

// (a + ib)(c + id), formed naively and recovered part by part when a part comes out NaN.
template <typename T> void complexMul(T aA, T aB, T aC, T aD, T* aOutRe, T* aOutIm);
// Recomputes the NaN parts of a naive product in place.
template <typename T> void complexMulRecover(T aA, T aB, T aC, T aD, T* aRe, T* aIm);
template <typename T> void complexReciprocal(T aRe, T aIm, T* aOutRe, T* aOutIm);
// sqrt((|z| + |re|) / 2) without intermediate overflow or underflow.
template <typename T> T halfModulusRoot(T aRe, T aIm);

} // namespace CG::Math
