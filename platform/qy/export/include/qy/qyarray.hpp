#pragma once
// Host arrays: the values the host environment exchanges with this library (arguments and results of
// host calls, values handed to callers, constants imported from the host).
//
// An array has a class, a shape of at least two dimensions (trailing singleton dimensions beyond the
// second are dropped) and, by class, its data: numeric, logical and char arrays own a real block and,
// when complex, an imaginary block, both zero-filled at creation and written in place; cell arrays hold
// one element array per position; struct arrays one array per element and field; object arrays (host
// objects such as exceptions) named properties. Empty slots hold null.
//
// Ownership is counted. Every owner holds one reference: whoever created the array, a pool that made it
// persistent, an intrusive_ptr, and every slot of a parent (cell, field, property) that holds it.
// qyDestroyArray and intrusive_ptr_release give one reference back; the last one frees the array and
// gives back the references its slots hold. Setting a slot:
//  - takes over the caller's reference when the array has no other owner (a fresh array: one reference,
//    no parent, not persistent), so the caller must not destroy it afterwards;
//  - otherwise (already in a parent, or persistent) adds a reference of its own: the array is shared;
//  - releases what the slot held before.
// A reference that only parents hold cannot be given back by qyDestroyArray (that call is ignored), so
// destroying an array taken out of a parent cannot free it under the parent. An array cannot be set into
// itself or into one of its own elements.
//
// Misuse (a bad class, an index out of range, an unknown field, a cycle) throws Qy::Error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fl/except.hpp"

using qySize = std::size_t;
using qyLogical = std::uint8_t; // a logical is a byte; only 0 and 1 are written here, any byte is read
using qyChar = char16_t;        // char arrays hold 16-bit units (UTF-16)

enum qyClassID : int {
    qyUNKNOWN_CLASS = 0,
    qyCELL_CLASS = 1,
    qySTRUCT_CLASS = 2,
    qyLOGICAL_CLASS = 3,
    qyCHAR_CLASS = 4,
    qyVOID_CLASS = 5, // also any other class a value of a type has no host class for
    qyOTHER_CLASS = qyVOID_CLASS,
    qyDOUBLE_CLASS = 6,
    qySINGLE_CLASS = 7,
    qyINT8_CLASS = 8,
    qyUINT8_CLASS = 9,
    qyINT16_CLASS = 10,
    qyUINT16_CLASS = 11,
    qyINT32_CLASS = 12,
    qyUINT32_CLASS = 13,
    qyINT64_CLASS = 14,
    qyUINT64_CLASS = 15,
    qyFUNCTION_CLASS = 16,
    // A value that is itself a host array of any class; host objects (exceptions) have this class.
    qyOBJECT_CLASS = 17,
};

enum qyComplexity : int { qyREAL = 0, qyCOMPLEX = 1 };

struct qyArrayAccess;

class qyArray_tag {
  public:
    qyArray_tag(const qyArray_tag&) = delete;
    qyArray_tag& operator=(const qyArray_tag&) = delete;

    // Classes up to 16 are read from the array itself; the rest need a look at the object.
    qyClassID classID() const {
        return fClassID <= qyFUNCTION_CLASS ? fClassID : _get_class_id_non_trivial();
    }
    qyClassID _get_class_id_non_trivial() const;

    // Complex means: created complex and imaginary data present.
    bool isComplex() const { return fComplex && fImag != nullptr; }
    void* realData() const { return fReal.get(); }
    void* imagData() const { return fImag.get(); }

    const qySize* get_dimensions() const { return fDims.data(); }
    qySize get_number_of_dimensions() const { return fDims.size(); }
    qySize numberOfElements() const { return fNumElements; }

    int scope() const { return fScope; }
    bool isPersistent() const { return fPersistent; }
    // Owners in all, and how many of them are parent slots (for tests and diagnostics).
    std::size_t refCount() const { return fRefCount; }
    std::size_t parentRefCount() const { return fParentRefs; }

  private:
    friend struct qyArrayAccess;
    qyArray_tag() = default;
    ~qyArray_tag() = default;

    qyClassID fClassID = qyUNKNOWN_CLASS;
    bool fComplex = false;
    bool fPersistent = false;
    int fScope = 0;
    mutable std::size_t fRefCount = 1;
    std::size_t fParentRefs = 0;
    qySize fNumElements = 0;
    std::vector<qySize> fDims;
    std::unique_ptr<std::byte[]> fReal;
    std::unique_ptr<std::byte[]> fImag;
    // Cells: one per element. Structs: element-major, fFieldNames.size() per element. Objects: one per
    // property, named by fFieldNames.
    std::vector<qyArray_tag*> fSlots;
    std::vector<std::string> fFieldNames;
    std::string fClassName; // objects only
};

using qyArray = qyArray_tag;

namespace Qy {

// Message identifiers of the errors of this layer (component "qy").
namespace MsgId {
inline constexpr const char* BadClass = "qy:badClass";
inline constexpr const char* BadArgument = "qy:badArgument";
inline constexpr const char* IndexOutOfRange = "qy:indexOutOfRange";
inline constexpr const char* UnknownField = "qy:unknownField";
inline constexpr const char* DuplicateField = "qy:duplicateField";
inline constexpr const char* TooLarge = "qy:tooLarge";
inline constexpr const char* Cycle = "qy:cycle";
} // namespace MsgId

class Error : public fl::except::IMsgIDException {
  public:
    Error(const char* aMsgId, const std::string& aDetail);
    const char* msgId() const noexcept { return fMsgId; }
    const std::string& detail() const noexcept { return fDetail; }

  private:
    const char* fMsgId;
    std::string fDetail;
};

// Byte size of one element of the class's data block; 0 for classes without a data block.
std::size_t elementSize(qyClassID aClass);
// "double", "int8", "cell", "struct", "logical", "char", ...; "unknown" for ids without a name.
const char* className(qyClassID aClass);

} // namespace Qy

// Creation. Dimensions: fewer than two are padded with 1; an element count that overflows throws.
qyArray_tag* qyCreateNumericArray(qySize aNumDims, const qySize* aDims, qyClassID aClass,
                                  qyComplexity aComplexity);
qyArray_tag* qyCreateNumericMatrix(qySize aRows, qySize aCols, qyClassID aClass, qyComplexity aComplexity);
qyArray_tag* qyCreateDoubleMatrix(qySize aRows, qySize aCols, qyComplexity aComplexity);
qyArray_tag* qyCreateDoubleScalar(double aValue);
qyArray_tag* qyCreateLogicalArray(qySize aNumDims, const qySize* aDims);
qyArray_tag* qyCreateLogicalMatrix(qySize aRows, qySize aCols);
qyArray_tag* qyCreateLogicalScalar(bool aValue);
qyArray_tag* qyCreateCharArray(qySize aNumDims, const qySize* aDims);
// A 1 x n char row of the UTF-16 units of aText (UTF-8); the empty text gives a 0 x 0 array.
qyArray_tag* qyCreateString(const char* aText);
qyArray_tag* qyCreateCellArray(qySize aNumDims, const qySize* aDims);
qyArray_tag* qyCreateCellMatrix(qySize aRows, qySize aCols);
qyArray_tag* qyCreateStructArray(qySize aNumDims, const qySize* aDims, int aNumFields, const char** aNames);
qyArray_tag* qyCreateStructMatrix(qySize aRows, qySize aCols, int aNumFields, const char** aNames);
// A 1 x 1 host object of the given class name, without properties.
qyArray_tag* qyCreateObject(const char* aClassName);
// A deep copy: new data blocks and new element arrays, one reference held by the caller.
qyArray_tag* qyDuplicateArray(const qyArray_tag* aArray);

// Lifetime.
void qyDestroyArray(qyArray_tag* aArray); // null is ignored
void intrusive_ptr_add_ref(const qyArray_tag* aArray);
void intrusive_ptr_release(const qyArray_tag* aArray);
void qySetArrayScope(qyArray_tag* aArray, int aScope); // 4: a result handed to a caller
int qyGetArrayScope(const qyArray_tag* aArray);

// Class and shape.
qyClassID qyGetClassID(const qyArray_tag* aArray);
// The class's name; for an object its own class name.
const char* qyGetClassName(const qyArray_tag* aArray);
bool qyIsNumeric(const qyArray_tag* aArray); // double, single and the integer classes
bool qyIsLogical(const qyArray_tag* aArray);
bool qyIsChar(const qyArray_tag* aArray);
bool qyIsDouble(const qyArray_tag* aArray);
bool qyIsSingle(const qyArray_tag* aArray);
bool qyIsCell(const qyArray_tag* aArray);
bool qyIsStruct(const qyArray_tag* aArray);
bool qyIsObject(const qyArray_tag* aArray);
bool qyIsComplex(const qyArray_tag* aArray);
bool qyIsScalar(const qyArray_tag* aArray); // exactly one element
bool qyIsEmpty(const qyArray_tag* aArray);
qySize qyGetNumberOfDimensions(const qyArray_tag* aArray);
const qySize* qyGetDimensions(const qyArray_tag* aArray);
qySize qyGetNumberOfElements(const qyArray_tag* aArray);
qySize qyGetM(const qyArray_tag* aArray); // rows
qySize qyGetN(const qyArray_tag* aArray); // product of the other dimensions
std::size_t qyGetElementSize(const qyArray_tag* aArray);

// Data blocks, written in place; null where the array has none (imaginary data of a real array).
void* qyGetData(const qyArray_tag* aArray);
void* qyGetImagData(const qyArray_tag* aArray);
double* qyGetPr(const qyArray_tag* aArray); // double arrays only, else BadClass
double* qyGetPi(const qyArray_tag* aArray);
qyLogical* qyGetLogicals(const qyArray_tag* aArray); // logical arrays only
qyChar* qyGetChars(const qyArray_tag* aArray);       // char arrays only
// The first real element as a double (a logical byte as 0 to 255, a char as its unit); 0 for an empty
// array; BadClass for arrays without data.
double qyGetScalar(const qyArray_tag* aArray);
// The units of a char array, in storage order, as UTF-8; BadClass for other classes.
std::string qyArrayToString(const qyArray_tag* aArray);

// Cells, by linear index. qyGetCell gives the element without a reference (null when empty).
qyArray_tag* qyGetCell(const qyArray_tag* aCell, qySize aIndex);
void qySetCell(qyArray_tag* aCell, qySize aIndex, qyArray_tag* aValue);

// Struct fields, by linear element index and field name or number. qyGetField gives the value without a
// reference, null when the field is absent or not set.
int qyGetNumberOfFields(const qyArray_tag* aStruct);
const char* qyGetFieldNameByNumber(const qyArray_tag* aStruct, int aField);
int qyGetFieldNumber(const qyArray_tag* aStruct, const char* aName); // -1 when absent
int qyAddField(qyArray_tag* aStruct, const char* aName);             // the number of the (new) field
qyArray_tag* qyGetField(const qyArray_tag* aStruct, qySize aIndex, const char* aName);
qyArray_tag* qyGetFieldByNumber(const qyArray_tag* aStruct, qySize aIndex, int aField);
void qySetField(qyArray_tag* aStruct, qySize aIndex, const char* aName, qyArray_tag* aValue);
void qySetFieldByNumber(qyArray_tag* aStruct, qySize aIndex, int aField, qyArray_tag* aValue);

// Object properties (index 0: objects are 1 x 1). qyGetProperty gives a copy that the caller owns, null
// when the object has no such property; qySetProperty adds the property when absent.
qyArray_tag* qyGetProperty(const qyArray_tag* aObject, qySize aIndex, const char* aName);
void qySetProperty(qyArray_tag* aObject, qySize aIndex, const char* aName, qyArray_tag* aValue);

// The host executable interface's persistence mark: a pool keeps the array beyond a host call. A
// persistent array set into a parent is shared, never taken over.
void zorvMakeArrayPersistent(qyArray_tag* aArray);
