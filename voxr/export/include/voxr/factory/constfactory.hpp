#pragma once
// CG::ConstFactory: makes constants. Constants are unique per context: asking twice for a constant of
// the same type, value, name and scope gives the same object. They live in the context's constant
// pool. A factory may be given a scope, the declared scope of the named constants it makes; without
// one, constants belong to no scope.

#include <cstdint>

#include "fxp/datavalue.hpp"
#include "fxp/mathmode.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {

class ConstFactory {
  public:
    explicit ConstFactory(CG_Ctx* aCtx, Scope* aScope = nullptr) : fCtx(aCtx), fScope(aScope), fTypes(aCtx) {}

    CG_Ctx* ctx() const { return fCtx; }
    Scope* scope() const { return fScope; }
    // Round to nearest, saturate: the mode constants are converted with unless a caller gives one.
    static FXP::MathMode defaultMathMode();

    BoolConst* boolConst(bool aValue, const char* aName = nullptr);
    CharConst* charConst(signed char aValue, const char* aName = nullptr);
    DoubleConst* doubleConst(double aValue, const char* aName = nullptr);
    // A constant of the inferred type (aType, else the factory's), holding aValue as a double.
    Const* inferredConst(double aValue, InferredType* aType = nullptr);
    SingleConst* singleConst(float aValue, const char* aName = nullptr);
    // The low bits of aValue that aType holds (two's complement), like a C conversion.
    IntegerConst* integerConst(IntegerType* aType, std::int64_t aValue, const char* aName = nullptr);
    // The same, unnamed, for a caller whose values are mostly not in the table yet (one that keeps
    // what it made in a cache of its own): the constant is made in the pool first and is given back
    // where an equal one is found, so that a new one takes no probe and no copy.
    IntegerConst* newIntegerConst(IntegerType* aType, std::int64_t aValue);
    IntegerConst* unsignedIntegerConst(IntegerType* aType, std::uint64_t aValue, const char* aName = nullptr);
    IntegerConst* signedInt32Const(std::int32_t aValue) { return integerConst(fTypes.sint32T(), aValue); }
    IntegerConst* unsignedInt32Const(std::uint32_t aValue) {
        return unsignedIntegerConst(fTypes.uint32T(), aValue);
    }
    IntegerConst* targetIntConst(std::int64_t aValue) { return integerConst(fTypes.targetIntType(), aValue); }
    IntegerConst* indexConst(int aValue, const char* aName = nullptr, Const::Predicate aPredicate = {});
    JrkIntegerConst* jrkIntegerConst(JrkIntegerType* aType, std::int64_t aValue, const char* aName = nullptr);
    FixptConst* fixptConst(FixptType* aType, double aValue, const char* aName = nullptr,
                           const FXP::MathMode& aMode = defaultMathMode(), Const::Predicate aPredicate = {});
    // A constant of any quasi-numeric type with aValue converted to it under aMode.
    QuasiNumericConst* quasiNumericConst(QuasiNumericType* aType, const FXP::DataValue& aValue,
                                         const char* aName = nullptr,
                                         const FXP::MathMode& aMode = defaultMathMode(),
                                         Const::Predicate aPredicate = {});
    QuasiNumericConst* numericConst(NumericType* aType, double aValue, const char* aName = nullptr,
                                    const FXP::MathMode& aMode = defaultMathMode(),
                                    Const::Predicate aPredicate = {});
    EnumConst* enumConst(EnumType* aType, int aOrdinal, const char* aName = nullptr);
    PointerConst* pointerConst(PointerType* aType, std::uint64_t aAddress, const char* aName = nullptr);
    PointerConst* nullConst(PointerType* aType) { return pointerConst(aType, 0); }
    PointerConst* nullPointerToVoidConst() { return nullConst(fTypes.pointerType(fTypes.voidType())); }
    QyArrayConst* qyArrayConst(void* aHandle, const char* aName = nullptr);
    // A declaration without a body standing for aFcn, in this factory's scope: the same parameters
    // (names, types, attributes, tags), named after aFcn ("<name>_proto", "<name>_proto_1" ... when the scope
    // has a symbol of that name).
    Fcn* createPrototype(const Fcn* aFcn);
    StringConst* stringConst(const char* aText, const char* aName = nullptr);
    ComplexConst* complexConst(ComplexType* aType, const FXP::DataValue& aReal, const FXP::DataValue& aImag,
                               const char* aName = nullptr);
    ComplexConst* complexConst(ComplexType* aType, double aReal, double aImag, const char* aName = nullptr);
    // Elements in storage order; their number must be the type's element count.
    StaticMatrixConst* matrixConst(StaticMatrixType* aType, Const* const* aElements, int aNumElements,
                                   const char* aName = nullptr);
    StructConst* structConst(StructType* aType, Const* const* aFields, int aNumFields,
                             const char* aName = nullptr);
    MethodConst* methodConst(MethodType* aType, const char* aName, bool aStatic = false);

    // Zero of a quasi-numeric or complex type (matrices and structures of them too); null otherwise.
    Const* createConst0(Type* aType);
    // The constant holding aValue (a value of a quasi-numeric, complex, enumeration, matrix, structure,
    // string or pointer type).
    Const* createConst(const Value* aValue, const char* aName = nullptr, Const::Predicate aPredicate = {});
    // aConst under another name (null: unnamed).
    Const* createConstFrom(const char* aName, const Const* aConst);
    Const* renameConst(const Const* aConst, const char* aName) { return createConstFrom(aName, aConst); }

    template <class T> T* intern(T& aProbe);

  private:
    const char* str(const char* aText) const;
    Scope* scopeFor(const char* aName) const { return aName ? fScope : nullptr; }
    CG_Ctx* fCtx;
    Scope* fScope;
    TypeFactory fTypes;
};

} // namespace CG

CG::Const* cg_const_create_numeric_from_double(CG_Ctx* aCtx, CG::NumericType* aType, double aValue);
// Takes a constant out of its context's table and destroys it; no one may use it afterwards.
void cg_const_destroy(CG::Const* aConst);
