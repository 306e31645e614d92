#pragma once
// The host's fixed-point objects, as far as the interpreter hands them out: a fimath (the arithmetic
// settings), a numeric type (the data type: mode, scaling, signedness, word length, slope, exponent,
// bias) and a fi object joining both with the stored integers. A fi object leaves as a host object of
// class "embedded.fi" with the properties "numerictype" and "fimath" (1 x 1 structs), "fimathislocal"
// (logical) and "int" (the stored integers, complex for a complex value). Failures throw FiError.

#include <cstddef>
#include <stdexcept>

#include "fxp/mathmode.hpp"
#include "qy/qyarray.hpp"

// Storage of the utility library; utMallocWithCheck throws std::bad_alloc instead of yielding null.
void* utMallocWithCheck(std::size_t aSize);
void utFree(void* aBlock);

class FiError : public std::runtime_error {
  public:
    explicit FiError(const char* aWhat) : std::runtime_error(aWhat) {}
};

// Default settings: round to nearest, saturate on overflow.
class fimath {
  public:
    fimath() = default;
    fimath(const fimath&) = default;
    fimath& operator=(const fimath&) = default;
    virtual ~fimath() = default;

    const FXP::MathMode& mathMode() const { return fMode; }
    void setMathMode(const FXP::MathMode& aMode) { fMode = aMode; }

  private:
    FXP::MathMode fMode = FXP::MathMode::nearSaturate();
};

namespace EmbeddedTypeSystem {

// Data-type mode 0: fixed point held as stored integers; 1: scaled double held as doubles. Scaling 0:
// slope 1 and bias 0; 1: any other slope or bias.
class NumericType {
  public:
    NumericType(int aDataType, int aScaling, bool aIsSigned, int aWordLength, double aSlope,
                int aFixedExponent, double aBias);
    NumericType(const NumericType&) = default;
    NumericType& operator=(const NumericType&) = default;
    virtual ~NumericType() = default;

    // Numeric-type objects live in the utility library's storage.
    static void* operator new(std::size_t aSize) { return utMallocWithCheck(aSize); }
    static void operator delete(void* aBlock) { utFree(aBlock); }

    int dataType() const { return fDataType; }
    int scaling() const { return fScaling; }
    bool isSigned() const { return fIsSigned; }
    int wordLength() const { return fWordLength; }
    double slope() const { return fSlope; }
    int fixedExponent() const { return fFixedExponent; }
    double bias() const { return fBias; }

  private:
    int fDataType;
    int fScaling;
    bool fIsSigned;
    int fWordLength;
    double fSlope;
    int fFixedExponent;
    double fBias;
};

} // namespace EmbeddedTypeSystem

class fi {
  public:
    // Copies both descriptions. A numeric type of a mode other than 0 or 1, or of a word length outside
    // 1 .. 128, is refused.
    fi(const EmbeddedTypeSystem::NumericType& aType, const fimath& aMath);
    fi(const fi&) = delete;
    fi& operator=(const fi&) = delete;
    ~fi();

    void setComplex(bool aComplex) { fComplex = aComplex; }
    void setFimathIsLocal(bool aLocal) { fFimathIsLocal = aLocal; }
    // The stored integers (mode 0: an integer class of the numeric type's signedness at least as wide
    // as its word length, or for more than 64 bits unsigned 64-bit words, ceil(word length / 64) per
    // integer; mode 1: doubles), complex exactly when the object is; a reference is kept.
    void setDrevantIntArray(qyArray_tag* aArray);
    // A new host object with one reference for the caller; refused before the integers are set.
    qyArray_tag* convertToInternalTesselArray() const;

    const EmbeddedTypeSystem::NumericType& numericType() const { return fType; }
    const fimath& math() const { return fMath; }
    bool isComplex() const { return fComplex; }
    bool fimathIsLocal() const { return fFimathIsLocal; }
    qyArray_tag* intArray() const { return fInts; }

  private:
    EmbeddedTypeSystem::NumericType fType;
    fimath fMath;
    bool fComplex = false;
    bool fFimathIsLocal = false;
    qyArray_tag* fInts = nullptr;
};
