/*
 * Keeps a fixed-point value as a numeric type, math settings and a counted reference to an array
 * of stored integers, and builds an "embedded.fi" object from them. The constructor checks the
 * type, and setDrevantIntArray then checks each array against that type before holding it.
 * convertToInternalTesselArray reads all three parts, so it throws FiError until an array has been
 * set. Failures of these checks arrive as FiError, while the two allocation helpers at the top are
 * independent and report exhaustion as std::bad_alloc.
 */
#include "krav_xform/core_interp/cgi_fiobject.hpp"

#include <cstdlib>
#include <new>

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would be taken for
// exhaustion.
void* utMallocWithCheck(std::size_t aSize) {
    void* p = std::malloc(aSize ? aSize : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void utFree(void* aBlock) {
    std::free(aBlock);
}

namespace EmbeddedTypeSystem {

NumericType::NumericType(int aDataType, int aScaling, bool aIsSigned, int aWordLength, double aSlope,
                         int aFixedExponent, double aBias)
    : fDataType(aDataType), fScaling(aScaling), fIsSigned(aIsSigned), fWordLength(aWordLength),
      fSlope(aSlope), fFixedExponent(aFixedExponent), fBias(aBias) {}

} // namespace EmbeddedTypeSystem

namespace {

// Gives 0 for a class that is not an integer class and leaves aSigned untouched, so the width has
// to be tested before the sign is used.
int integerBits(qyClassID aClass, bool& aSigned) {
    switch (aClass) {
    case qyINT8_CLASS:
    case qyUINT8_CLASS:
        aSigned = aClass == qyINT8_CLASS;
        return 8;
    case qyINT16_CLASS:
    case qyUINT16_CLASS:
        aSigned = aClass == qyINT16_CLASS;
        return 16;
    case qyINT32_CLASS:
    case qyUINT32_CLASS:
        aSigned = aClass == qyINT32_CLASS;
        return 32;
    case qyINT64_CLASS:
    case qyUINT64_CLASS:
        aSigned = aClass == qyINT64_CLASS;
        return 64;
    default:
        return 0;
    }
}

const char* roundingName(fxpModeRounding_tag aRounding) {
    switch (aRounding) {
    case FXP_ROUND_ZERO:
        return "Zero";
    case FXP_ROUND_NEAR:
        return "Nearest";
    case FXP_ROUND_CEIL:
        return "Ceiling";
    case FXP_ROUND_FLOOR:
        return "Floor";
    case FXP_ROUND_SIMPLEST:
        return "Simplest";
    case FXP_ROUND_NEAR_QZ:
        return "Round";
    default:
        return "Convergent";
    }
}

// Takes over aValue (one reference) as field aName of the 1 x 1 struct aStruct.
void setField(qyArray_tag* aStruct, const char* aName, qyArray_tag* aValue) {
    qySetField(aStruct, 0, aName, aValue);
}

} // namespace

fi::fi(const EmbeddedTypeSystem::NumericType& aType, const fimath& aMath) : fType(aType), fMath(aMath) {
    // Mode 1 keeps its values as doubles and mode 0 as integers; setDrevantIntArray relies on
    // there being no third mode.
    if (aType.dataType() != 0 && aType.dataType() != 1)
        throw FiError("fi: unsupported data-type mode");
    if (aType.wordLength() < 1 || aType.wordLength() > 128)
        throw FiError("fi: word length out of range");
}

fi::~fi() {
    if (fInts)
        intrusive_ptr_release(fInts);
}

void fi::setDrevantIntArray(qyArray_tag* aArray) {
    if (!aArray)
        throw FiError("fi: no stored integers");
    const qyClassID c = qyGetClassID(aArray);
    if (fType.dataType() == 1) {
        if (c != qyDOUBLE_CLASS)
            throw FiError("fi: a scaled double is held as doubles");
    } else {
        bool isSigned = false;
        const int bits = integerBits(c, isSigned);
        // Integers wider than 64 bits travel as runs of unsigned 64-bit words, least significant first,
        // whatever their signedness.
        const std::size_t words = static_cast<std::size_t>(fType.wordLength() + 63) / 64;
        // A word length of 100 needs (100 + 63) / 64 = 2 words per value, so 6 uint64 elements
        // pass as three values and 5 are refused. An empty array passes, since 0 % 2 is 0.
        const bool wide =
            fType.wordLength() > 64 && c == qyUINT64_CLASS && qyGetNumberOfElements(aArray) % words == 0;
        // The class may be wider than the word length but not narrower: a signed 12-bit type
        // accepts int16 and refuses int8 for its width and uint16 for its sign.
        if (!wide && (bits == 0 || isSigned != fType.isSigned() || bits < fType.wordLength()))
            throw FiError("fi: the stored integers do not fit the numeric type");
    }
    if (qyIsComplex(aArray) != fComplex)
        throw FiError("fi: complexity differs from the object's");
    // The new reference is taken before the old one is dropped, so setting the array that is
    // already held cannot free it in between.
    intrusive_ptr_add_ref(aArray);
    if (fInts)
        intrusive_ptr_release(fInts);
    fInts = aArray;
}

qyArray_tag* fi::convertToInternalTesselArray() const {
    if (!fInts)
        throw FiError("fi: no stored integers");
    qyArray_tag* object = qyCreateObject("embedded.fi");
    // setField finds fields by name, so these strings and the count of 7 have to stay in step with
    // the calls below.
    const char* typeFields[] = {"DataTypeMode", "Scaling",       "Signed", "WordLength",
                                "Slope",        "FixedExponent", "Bias"};
    qyArray_tag* type = qyCreateStructMatrix(1, 1, 7, typeFields);
    setField(type, "DataTypeMode", qyCreateDoubleScalar(fType.dataType()));
    setField(type, "Scaling", qyCreateDoubleScalar(fType.scaling()));
    setField(type, "Signed", qyCreateLogicalScalar(fType.isSigned()));
    setField(type, "WordLength", qyCreateDoubleScalar(fType.wordLength()));
    setField(type, "Slope", qyCreateDoubleScalar(fType.slope()));
    setField(type, "FixedExponent", qyCreateDoubleScalar(fType.fixedExponent()));
    setField(type, "Bias", qyCreateDoubleScalar(fType.bias()));
    const char* mathFields[] = {"RoundingMethod", "OverflowAction"};
    qyArray_tag* math = qyCreateStructMatrix(1, 1, 2, mathFields);
    setField(math, "RoundingMethod", qyCreateString(roundingName(fMath.mathMode().rounding())));
    setField(math, "OverflowAction", qyCreateString(fMath.mathMode().saturates() ? "Saturate" : "Wrap"));
    qySetProperty(object, 0, "numerictype", type);
    qySetProperty(object, 0, "fimath", math);
    qySetProperty(object, 0, "fimathislocal", qyCreateLogicalScalar(fFimathIsLocal));
    qySetProperty(object, 0, "int", fInts);
    return object;
}
