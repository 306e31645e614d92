#pragma once
// Host arithmetic on integers of at most 64 bits, shared by the evaluator's scalar path and the
// facade's folding of constant trees, so that both compute the same thing by construction. The exact
// result is formed in 128 bits; what becomes of a result outside its type (wrap or saturation, with
// their events) is the caller's business.

#include <cstdint>
#include <cstring>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"

namespace CGI::HostInt {

using Wide = __int128;

struct SmallInt {
    int fBits;
    bool fSigned;
};

inline bool smallInt(const Type* aType, SmallInt& aOut) {
    if (aType->kind() != Type::INT)
        return false;
    const auto* t = static_cast<const IntType*>(aType);
    if (t->numBits() > 64 || t->numBits() < 2)
        return false;
    aOut = {t->numBits(), t->isSigned()};
    return true;
}

inline int containerBytes(int aBits) {
    return aBits <= 8 ? 1 : aBits <= 16 ? 2 : aBits <= 32 ? 4 : 8;
}

// The integer held in the container of aType's width at aBytes (the layout of an atomic constant's data).
inline Wide readSmallIntBytes(const void* aBytes, const SmallInt& aType) {
    const int n = containerBytes(aType.fBits);
    // Fixed-size copies: these compile to plain loads, a variable-length one to a library call.
    const void* p = aBytes;
    std::uint64_t u;
    switch (n) {
    case 1: {
        std::uint8_t v;
        std::memcpy(&v, p, 1);
        u = v;
        break;
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        u = v;
        break;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        u = v;
        break;
    }
    default:
        std::memcpy(&u, p, 8);
        break;
    }
    if (aType.fSigned && n < 8 && ((u >> (8 * n - 1)) & 1u))
        u |= ~((std::uint64_t(1) << (8 * n)) - 1);
    return aType.fSigned ? Wide(static_cast<std::int64_t>(u)) : Wide(u);
}

inline Wide readSmallInt(const AtomicConst* aValue, const SmallInt& aType) {
    return readSmallIntBytes(aValue->data(), aType);
}

// The value wrapped into the type's word (two's complement).
inline Wide wrapInto(Wide aV, const SmallInt& aType) {
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << aType.fBits) - 1;
    unsigned __int128 u = static_cast<unsigned __int128>(aV) & mask;
    if (aType.fSigned && ((u >> (aType.fBits - 1)) & 1u))
        return static_cast<Wide>(u) - (static_cast<Wide>(1) << aType.fBits);
    return static_cast<Wide>(u);
}

inline Wide lowest(const SmallInt& aType) {
    return aType.fSigned ? -(Wide(1) << (aType.fBits - 1)) : Wide(0);
}

inline Wide highest(const SmallInt& aType) {
    return aType.fSigned ? (Wide(1) << (aType.fBits - 1)) - 1 : (Wide(1) << aType.fBits) - 1;
}

inline bool isCompare(unsigned aOp) {
    return aOp >= I_EQ && aOp <= I_GE;
}

inline bool compare(unsigned aOp, Wide aA, Wide aB) {
    return aOp == I_EQ   ? aA == aB
           : aOp == I_NE ? aA != aB
           : aOp == I_LT ? aA < aB
           : aOp == I_LE ? aA <= aB
           : aOp == I_GT ? aA > aB
                         : aA >= aB;
}

// The result of an arithmetic or bitwise operation before it is fitted into aR; false for the
// operations the host path does not do. Bitwise results wrap silently, as the floor-and-wrap
// conversion does.
inline bool arithmetic(unsigned aOp, Wide aA, const SmallInt& aTa, Wide aB, const SmallInt& aTb,
                       const SmallInt& aR, Wide& aOut) {
    switch (aOp) {
    case I_ADD:
        aOut = aA + aB;
        return true;
    case I_MINUS:
        aOut = aA - aB;
        return true;
    case I_MUL:
        if (aTa.fBits > 62 || aTb.fBits > 62)
            return false;
        aOut = aA * aB;
        return true;
    case I_BIT_AND:
        aOut = wrapInto(aA & aB, aR);
        return true;
    case I_BIT_OR:
        aOut = wrapInto(aA | aB, aR);
        return true;
    case I_BIT_XOR:
        aOut = wrapInto(aA ^ aB, aR);
        return true;
    default:
        return false;
    }
}

} // namespace CGI::HostInt
