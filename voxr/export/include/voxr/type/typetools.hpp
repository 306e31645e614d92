#pragma once
// CG::TypeTools: questions and rewrites over IR types that do not belong to one type class.

#include <optional>

#include "fxp/datatype.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class Scope;
class Fcn;

class TypeTools {
  public:
    // The size_t and ptrdiff_t unknown types (a type may be marked as both; size_t is asked first).
    static bool isSizeT(const Type* aType);
    static bool isPtrDiffT(const Type* aType);

    // Element type of a matrix (the type itself otherwise).
    static Type* stripMatrix(Type* aType);
    // Base type of a complex (the type itself otherwise).
    static Type* stripComplex(Type* aType);
    static Type* stripMatrixAndComplex(Type* aType) { return stripComplex(stripMatrix(aType)); }
    // Type pointed to (the type itself otherwise).
    static Type* stripPointer(Type* aType);
    // The base of a matrix, complex, pointer or reference type; null for other types.
    static Type* baseType(Type* aType);
    // The scalar at the bottom of matrices and complex types.
    static Type* scalarBase(Type* aType);
    // The same matrix, complex, pointer or reference with another base; other types yield aNewBase.
    static Type* replaceBase(Type* aType, Type* aNewBase);
    static bool isComplexOrComplexMatrix(const Type* aType);
    static bool containsAnyComplexType(const Type* aType) { return aType && aType->containsComplexType(); }
    static bool containsDynamicMatrixType(const Type* aType);
    static bool isPointerToMatrix(const Type* aType);
    static bool isDynamicMatrixPointer(const Type* aType);
    static bool isFloatType(const Type* aType);
    // Whether generated C passes a value of the type by pointer: matrices, structures, unions,
    // classes and complex values, which C cannot copy cheaply or at all; scalars go by value. The scope
    // and the function are those of the call's callee (no rule looks at them yet).
    static bool passByPointerInC(const Scope* aScope, const Fcn* aFcn, const Type* aType);
    // Structural equality with names and scopes ignored.
    static bool isEqual(const Type* aA, const Type* aB);
    // Every value of aFrom is exactly a value of aTo (quasi-numeric types).
    static bool typeFitsInType(const Type* aFrom, const Type* aTo);
    // The fixed-point layer's view of a quasi-numeric type; none for other types.
    static std::optional<FXP::DataType> optionalFxpDataType(const Type* aType);
};

// Strict or lenient equality as a function object: flavour 0 (false) is strict, 1 (true) ignores
// names and scopes but compares enumerations.
class TypeEquality {
  public:
    explicit TypeEquality(int aFlavour = 0) : fLenient(aFlavour != 0) {}
    bool equal(const Type* aA, const Type* aB) const;

  private:
    bool fLenient;
};

} // namespace CG
