/*
 * Lets code act on a type by its class without kind tests or casts of its own. Control enters
 * through the public visit, passes a private dispatch overload and arrives at one protected
 * operation; in the second class template that operation may hand the type on to more general
 * ones. Neither template keeps state, so whatever a visitor gathers belongs to its subclass.
 * Deriving from the first makes the compiler demand an answer for each class, while the second
 * asks for a single one.
 */
#pragma once
// CG::TypeVisitor<R>: double dispatch over the type classes. visit() reads the type's kind and calls
// the operation of its class; every class operation is pure. CG::SuperTypeVisitor<R> gives each class
// operation a default that hands the type on to its super class (aggregate, matrix, numeric,
// quasi-numeric, address, scalar) and ends in the one pure operation visitType, so a visitor overrides
// only what it cares about.
//
// Pointers to host arrays go to visitQyArrayType, the size_t and ptrdiff_t unknown types to
// visitSizeTType and visitPtrDiffTType (size_t first). A kind outside 1..26 is reported; visit then
// returns a value-initialised R.

#include <type_traits>

#include "voxr/base/assert.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace TypeVisitorDetail {
// Fixed arguments for the report in visit. The text doesn't include the kind, so the report alone
// doesn't tell which type was met.
inline constexpr const char* kPath = "voxr/export/include/voxr/visitor/typevisitor";
inline constexpr int kUnhandledLine = 159;
inline constexpr const char* kUnhandled = "Encountered a type that is not handled";
} // namespace TypeVisitorDetail

// A direct subclass stays abstract until it defines each operation. Adding an operation here
// therefore stops such subclasses from being instantiated until they answer it, unless a default
// is added in SuperTypeVisitor and they derive from that.
template <class R> class TypeVisitor {
  public:
    virtual ~TypeVisitor() {}

    // Virtual, unlike ConstVisitor's visit, so a subclass can put work around the whole dispatch
    // and then call this one.
    virtual R visit(Type* aType) {
        // Null is replaced by the Invalid kind before the switch, so kind() is not called on a
        // null pointer.
        switch (aType ? aType->kind() : TypeKind::Invalid) {
// The static type of the cast's result picks the dispatch overload at compile time; the name,
// parent and shape columns of the table play no part here.
#define CG_TYPE_KIND(name, code, cls, parent, shape)                                                         \
    case code:                                                                                               \
        return dispatch(cls::cast(aType));
#include "voxr/type/typekind.def"
        default:
            break;
        }
        // Reached only when no case has returned. The handler installed at start aborts here; with
        // one that returns, the caller gets R(), for example 0 for int or null for a pointer, and
        // can't tell it from a real answer of that value. R must thus be void or constructible
        // without arguments.
        client_assertion_failed(TypeVisitorDetail::kPath, TypeVisitorDetail::kUnhandledLine,
                                TypeVisitorDetail::kUnhandled);
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R();
    }

  protected:
    virtual R visitDynamicMatrixType(DynamicMatrixType* aType) = 0;
    virtual R visitStructType(StructType* aType) = 0;
    virtual R visitUnionType(UnionType* aType) = 0;
    virtual R visitClassType(ClassType* aType) = 0;
    virtual R visitComplexType(ComplexType* aType) = 0;
    virtual R visitErrorType(ErrorType* aType) = 0;
    virtual R visitFcnType(FcnType* aType) = 0;
    virtual R visitMethodType(MethodType* aType) = 0;
    virtual R visitStaticMatrixType(StaticMatrixType* aType) = 0;
    virtual R visitQyArrayType(PointerType* aType) = 0;
    virtual R visitBoolType(BoolType* aType) = 0;
    virtual R visitCharType(CharType* aType) = 0;
    virtual R visitGpuType(GpuType* aType) = 0;
    virtual R visitDoubleType(DoubleType* aType) = 0;
    virtual R visitFixptType(FixptType* aType) = 0;
    virtual R visitEnumType(EnumType* aType) = 0;
    virtual R visitIntegerType(IntegerType* aType) = 0;
    virtual R visitSingleType(SingleType* aType) = 0;
    virtual R visitJrkIntegerType(JrkIntegerType* aType) = 0;
    virtual R visitPointerType(PointerType* aType) = 0;
    virtual R visitReferenceType(ReferenceType* aType) = 0;
    virtual R visitStringType(StringType* aType) = 0;
    virtual R visitUnknownType(UnknownType* aType) = 0;
    // This and the next operation take an UnknownType because only a test on the type, not its
    // class, sets them apart. In a direct subclass, visitUnknownType isn't called for these two.
    virtual R visitSizeTType(UnknownType* aType) = 0;
    virtual R visitPtrDiffTType(UnknownType* aType) = 0;
    virtual R visitUntypedType(UntypedType* aType) = 0;
    virtual R visitVoidType(VoidType* aType) = 0;
    virtual R visitInferredType(InferredType* aType) = 0;

  private:
    // One per class of the kind table; pointers and unknown types look once more.
    R dispatch(PointerType* aType) {
        // Both sorts of pointer share one kind and one class, so the table can't separate them and
        // the test has to be made here.
        return PointerType::isanQyArrayType(aType) ? visitQyArrayType(aType) : visitPointerType(aType);
    }
    R dispatch(UnknownType* aType) {
        // The order decides: a type that passes both tests goes to visitSizeTType.
        if (TypeTools::isSizeT(aType))
            return visitSizeTType(aType);
        if (TypeTools::isPtrDiffT(aType))
            return visitPtrDiffTType(aType);
        return visitUnknownType(aType);
    }
#define CG_TYPE_DISPATCH(cls)                                                                                \
    R dispatch(cls* aType) {                                                                                 \
        return visit##cls(aType);                                                                            \
    }
    // PointerType and UnknownType must stay out of this list, since the macro would define their
    // handwritten overloads a second time.
    CG_TYPE_DISPATCH(DynamicMatrixType)
    CG_TYPE_DISPATCH(StructType)
    CG_TYPE_DISPATCH(UnionType)
    CG_TYPE_DISPATCH(ClassType)
    CG_TYPE_DISPATCH(ComplexType)
    CG_TYPE_DISPATCH(ErrorType)
    CG_TYPE_DISPATCH(FcnType)
    CG_TYPE_DISPATCH(MethodType)
    CG_TYPE_DISPATCH(StaticMatrixType)
    CG_TYPE_DISPATCH(BoolType)
    CG_TYPE_DISPATCH(CharType)
    CG_TYPE_DISPATCH(GpuType)
    CG_TYPE_DISPATCH(DoubleType)
    CG_TYPE_DISPATCH(FixptType)
    CG_TYPE_DISPATCH(EnumType)
    CG_TYPE_DISPATCH(IntegerType)
    CG_TYPE_DISPATCH(SingleType)
    CG_TYPE_DISPATCH(JrkIntegerType)
    CG_TYPE_DISPATCH(ReferenceType)
    CG_TYPE_DISPATCH(StringType)
    CG_TYPE_DISPATCH(UntypedType)
    CG_TYPE_DISPATCH(VoidType)
    CG_TYPE_DISPATCH(InferredType)
#undef CG_TYPE_DISPATCH
};

// An override replaces the rest of the chain: the more general operations run for that type only
// if the override calls them itself.
template <class R> class SuperTypeVisitor : public TypeVisitor<R> {
  protected:
    R visitDynamicMatrixType(DynamicMatrixType* aType) override { return visitMatrixType(aType); }
    R visitStructType(StructType* aType) override { return visitAggregateType(aType); }
    R visitUnionType(UnionType* aType) override { return visitAggregateType(aType); }
    R visitClassType(ClassType* aType) override { return visitAggregateType(aType); }
    // A complex type goes straight to visitType, so overriding visitNumericType doesn't catch it.
    R visitComplexType(ComplexType* aType) override { return visitType(aType); }
    R visitErrorType(ErrorType* aType) override { return visitType(aType); }
    R visitFcnType(FcnType* aType) override { return visitType(aType); }
    R visitMethodType(MethodType* aType) override { return visitType(aType); }
    R visitStaticMatrixType(StaticMatrixType* aType) override { return visitMatrixType(aType); }
    // Host arrays are first treated as ordinary pointers, so an override of visitPointerType
    // receives them too unless this operation is overridden as well.
    R visitQyArrayType(PointerType* aType) override { return this->visitPointerType(aType); }
    R visitBoolType(BoolType* aType) override { return visitQuasiNumericType(aType); }
    R visitCharType(CharType* aType) override { return visitQuasiNumericType(aType); }
    R visitGpuType(GpuType* aType) override { return visitScalarType(aType); }
    R visitDoubleType(DoubleType* aType) override { return visitNumericType(aType); }
    R visitFixptType(FixptType* aType) override { return visitNumericType(aType); }
    // Enum types skip the scalar step, whereas ConstVisitor sends enum constants to
    // visitScalarConst. An override of visitScalarType therefore doesn't see enums.
    R visitEnumType(EnumType* aType) override { return visitType(aType); }
    R visitIntegerType(IntegerType* aType) override { return visitNumericType(aType); }
    R visitSingleType(SingleType* aType) override { return visitNumericType(aType); }
    R visitJrkIntegerType(JrkIntegerType* aType) override { return visitNumericType(aType); }
    R visitPointerType(PointerType* aType) override { return visitAddressType(aType); }
    R visitReferenceType(ReferenceType* aType) override { return visitAddressType(aType); }
    R visitStringType(StringType* aType) override { return visitType(aType); }
    R visitUnknownType(UnknownType* aType) override { return visitType(aType); }
    R visitSizeTType(UnknownType* aType) override { return this->visitUnknownType(aType); }
    R visitPtrDiffTType(UnknownType* aType) override { return this->visitUnknownType(aType); }
    R visitUntypedType(UntypedType* aType) override { return visitType(aType); }
    R visitVoidType(VoidType* aType) override { return visitType(aType); }
    // Inferred types count as numeric here, so an override of visitNumericType must expect them
    // beside doubles, singles, integers and fixed-point types.
    R visitInferredType(InferredType* aType) override { return visitNumericType(aType); }

    // The type arrives as a plain Type*; an override that needs its class must look at the kind
    // again.
    virtual R visitType(Type* aType) = 0;
    virtual R visitAggregateType(AggregateType* aType) { return visitType(aType); }
    virtual R visitMatrixType(MatrixType* aType) { return visitType(aType); }
    virtual R visitScalarType(ScalarType* aType) { return visitType(aType); }
    virtual R visitQuasiNumericType(QuasiNumericType* aType) { return visitScalarType(aType); }
    // An integer type, for example, passes visitIntegerType, visitNumericType,
    // visitQuasiNumericType, visitScalarType and visitType, and the first override on that way
    // decides the result.
    virtual R visitNumericType(NumericType* aType) { return visitQuasiNumericType(aType); }
    virtual R visitAddressType(AddressType* aType) { return visitScalarType(aType); }
};

} // namespace CG
