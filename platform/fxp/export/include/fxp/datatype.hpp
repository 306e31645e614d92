#pragma once

#include "fxp/bool3.hpp"
#include "fxp/datatypeprop.hpp"

#include <bit>
#include <cstdint>
#include <string>

namespace FXP {

// Word lengths this layer computes with. Wider requests are refused, never cut down.
inline constexpr int kMaxWordLength = 1024;
// Fixed exponents beyond this are refused: they would make exact values absurdly large.
inline constexpr int kMaxFixedExponentMagnitude = 16384;

// A checked data type. The kind is the first field and uses the numbering of fxpDataTypeProp
// (0 fixed point, 1 scaled double, 2 double, 3 single, 4 boolean). Doubles are signed 64-bit, singles
// signed 32-bit, booleans unsigned 1-bit. Every constructor throws FXP::Exception for a word length of 0,
// one above kMaxWordLength, or a slope adjustment factor or bias that is not a finite number (the factor
// must also be positive).
class DataType {
  public:
    DataType() = default; // double
    explicit DataType(const fxpDataTypeProp& aProp);

    static DataType doubleT();
    static DataType singleT();
    static DataType booleanT();
    static DataType intT(bool aIsSigned, int aBits);
    static DataType signedT(int aBits) { return intT(true, aBits); }
    static DataType unsignedT(int aBits) { return intT(false, aBits); }
    static DataType fixptT(bool aIsSigned, int aWordLength, int aFixedExponent);
    static DataType fixptT(bool aIsSigned, int aWordLength, double aSlopeAdjustmentFactor, int aFixedExponent,
                           double aBias);
    static DataType scaledDoubleT(bool aIsSigned, int aWordLength, int aFixedExponent,
                                  double aSlopeAdjustmentFactor, double aBias);

    fxpDataTypeMode kind() const { return static_cast<fxpDataTypeMode>(fKind); }
    bool isSigned() const { return fIsSigned; }
    int wordLength() const { return fWordLength; }
    int fixedExponent() const { return fFixedExponent; }
    double slopeAdjustmentFactor() const { return fSlopeAdjustmentFactor; }
    double bias() const { return fBias; }

    bool isFloat() const { return fKind == FXP_DT_DOUBLE || fKind == FXP_DT_SINGLE; }
    bool isDouble() const { return fKind == FXP_DT_DOUBLE; }
    bool isSingle() const { return fKind == FXP_DT_SINGLE; }
    bool isBoolean() const { return fKind == FXP_DT_BOOLEAN; }
    bool isScaledDouble() const { return fKind == FXP_DT_SCALED_DOUBLE; }
    // Kinds that hold a stored integer: fixed point, scaled double and boolean.
    bool hasStoredInteger() const { return !isFloat(); }
    bool isTrueFixpt() const { return fKind == FXP_DT_FIXPT; }
    // A fixed-point type with slope 1 and bias 0: an integer.
    bool isTrivialFixpt() const;
    // Only the binary point is set: slope adjustment 1, bias 0.
    bool isFxpBinaryPoint() const;
    bool canRepresentZero() const;

    // Same kind, signedness and word length, slope 1 and bias 0: the type of the stored integer.
    DataType nominallyScaledType() const;
    // The description, with the same numbering.
    fxpDataTypeProp toProp() const;

    // Does every value of aFrom have an exact value in aTo? Unknown where this layer cannot tell.
    static Bool3 fitsIn(const DataType& aFrom, const DataType& aTo);

    bool operator==(const DataType& aOther) const;
    std::string toString() const;

    // What the host-integer path of the values asks of a type, settled when the type is made.
    enum Shape : std::uint8_t {
        kHostStored = 1,  // a stored integer of at most 64 bits
        kBinaryPoint = 2, // slope adjustment 1, bias 0
        kBooleanShape = 4,
        kNarrowStored = 8, // a stored integer of at most 62 bits: a sum of two fits 64 bits
    };
    std::uint8_t shape() const { return fShape; }

    // A type of slope adjustment 1 and bias 0 (every integer, boolean and float type, most fixed-point
    // ones) in one word, for records that keep many of them (constants); false for another type.
    bool pack(std::uint64_t& aPacked) const {
        if (std::bit_cast<std::uint64_t>(fSlopeAdjustmentFactor) != std::bit_cast<std::uint64_t>(1.0) ||
            std::bit_cast<std::uint64_t>(fBias) != std::bit_cast<std::uint64_t>(0.0))
            return false;
        aPacked = std::uint64_t(fKind) | (std::uint64_t(fIsSigned) << 8) | (std::uint64_t(fShape) << 16) |
                  (std::uint64_t(std::uint16_t(fWordLength)) << 24) |
                  (std::uint64_t(std::uint16_t(fFixedExponent)) << 40);
        return true;
    }
    static DataType fromPacked(std::uint64_t aPacked) {
        DataType t;
        t.fKind = static_cast<std::uint8_t>(aPacked);
        t.fIsSigned = ((aPacked >> 8) & 1) != 0;
        t.fShape = static_cast<std::uint8_t>(aPacked >> 16);
        t.fWordLength = static_cast<std::int16_t>(static_cast<std::uint16_t>(aPacked >> 24));
        t.fFixedExponent = static_cast<std::int16_t>(static_cast<std::uint16_t>(aPacked >> 40));
        return t;
    }

  private:
    // Stores a stored-integer type after refusing what this layer cannot compute with.
    void set(fxpDataTypeMode aKind, bool aIsSigned, int aWordLength, int aFixedExponent,
             double aSlopeAdjustmentFactor, double aBias);
    void settleShape();

    // Narrow fields keep a value small; set() checks the ranges first.
    std::uint8_t fKind = FXP_DT_DOUBLE;
    bool fIsSigned = true;
    std::uint8_t fShape = kBinaryPoint;
    std::int16_t fWordLength = 64;
    std::int16_t fFixedExponent = 0;
    double fSlopeAdjustmentFactor = 1.0;
    double fBias = 0.0;
};

} // namespace FXP
