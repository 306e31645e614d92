#include "voxr/type/typetools.hpp"

#include "scratcharray.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {

bool TypeTools::isSizeT(const Type* aType) {
    const UnknownType* u = UnknownType::cast(aType);
    return u && u->isSizeT();
}
bool TypeTools::isPtrDiffT(const Type* aType) {
    const UnknownType* u = UnknownType::cast(aType);
    return u && u->isPtrDiffT();
}

Type* TypeTools::stripMatrix(Type* aType) {
    MatrixType* m = MatrixType::cast(aType);
    return m ? m->base() : aType;
}
Type* TypeTools::stripComplex(Type* aType) {
    ComplexType* c = ComplexType::cast(aType);
    return c ? c->base() : aType;
}
Type* TypeTools::stripPointer(Type* aType) {
    AddressType* a = AddressType::cast(aType);
    return a ? a->base() : aType;
}
Type* TypeTools::baseType(Type* aType) {
    if (MatrixType* m = MatrixType::cast(aType))
        return m->base();
    if (ComplexType* c = ComplexType::cast(aType))
        return c->base();
    if (AddressType* a = AddressType::cast(aType))
        return a->base();
    return nullptr;
}
Type* TypeTools::scalarBase(Type* aType) {
    Type* t = aType;
    while (MatrixType::isa(t) || ComplexType::isa(t))
        t = baseType(t);
    return t;
}

Type* TypeTools::replaceBase(Type* aType, Type* aNewBase) {
    if (!aType)
        return aNewBase;
    TypeFactory f(aType->ctx(), aType->scope());
    Type* t = nullptr;
    if (StaticMatrixType* m = StaticMatrixType::cast(aType))
        t = f.matrixTypeNewBase(m, aNewBase);
    else if (DynamicMatrixType* d = DynamicMatrixType::cast(aType)) {
        const int n = d->numDimensions();
        ScratchArray<Size64> b(aType->ctx()->pool0(), n);
        ScratchArray<bool> v(aType->ctx()->pool0(), n);
        for (int i = 0; i < n; ++i) {
            b[i] = d->upperBound(i);
            v[i] = d->isVariableDimension(i);
        }
        t = f.dynamicMatrixType(aNewBase, b.data(), v.data(), n, d->isColumnMajor());
    } else if (ComplexType::isa(aType))
        t = f.complexType(aNewBase);
    else if (PointerType::isa(aType))
        t = f.pointerType(aNewBase);
    else if (ReferenceType::isa(aType))
        t = f.referenceType(aNewBase);
    else
        return aNewBase;
    return f.withQualifiers(t, aType->qualifiers());
}

bool TypeTools::isComplexOrComplexMatrix(const Type* aType) {
    return ComplexType::isa(stripMatrix(const_cast<Type*>(aType)));
}
bool TypeTools::containsDynamicMatrixType(const Type* aType) {
    if (!aType)
        return false;
    if (DynamicMatrixType::isa(aType))
        return true;
    if (const MatrixType* m = MatrixType::cast(aType))
        return containsDynamicMatrixType(m->base());
    if (const ComplexType* c = ComplexType::cast(aType))
        return containsDynamicMatrixType(c->base());
    if (const AggregateType* a = AggregateType::cast(aType))
        for (int i = 0; i < a->numFields(); ++i)
            if (containsDynamicMatrixType(a->fieldType(i)))
                return true;
    return false;
}
bool TypeTools::isPointerToMatrix(const Type* aType) {
    const PointerType* p = PointerType::cast(aType);
    return p && MatrixType::isa(p->base());
}
bool TypeTools::passByPointerInC(const Scope*, const Fcn*, const Type* aType) {
    return MatrixType::isa(aType) || AggregateType::isa(aType) || ComplexType::isa(aType);
}
bool TypeTools::isDynamicMatrixPointer(const Type* aType) {
    const PointerType* p = PointerType::cast(aType);
    return p && DynamicMatrixType::isa(p->base());
}
bool TypeTools::isFloatType(const Type* aType) {
    return DoubleType::isa(aType) || SingleType::isa(aType);
}
bool TypeTools::isEqual(const Type* aA, const Type* aB) {
    return aA == aB ||
           (aA && aA->equals(aB, Type::DONT_IGNORE_ENUMS, Type::IGNORE_SCOPES, Type::IGNORE_NAMES));
}
bool TypeTools::typeFitsInType(const Type* aFrom, const Type* aTo) {
    const auto a = optionalFxpDataType(aFrom);
    const auto b = optionalFxpDataType(aTo);
    return a && b && FXP::DataType::fitsIn(*a, *b) == FXP::Bool3::True;
}
std::optional<FXP::DataType> TypeTools::optionalFxpDataType(const Type* aType) {
    const QuasiNumericType* q = QuasiNumericType::cast(aType);
    if (!q || InferredType::isa(aType))
        return std::nullopt;
    return q->fxpType();
}

bool TypeEquality::equal(const Type* aA, const Type* aB) const {
    if (aA == aB)
        return true;
    if (!aA)
        return false;
    return fLenient ? aA->equals(aB, Type::DONT_IGNORE_ENUMS, Type::IGNORE_SCOPES, Type::IGNORE_NAMES)
                    : aA->equals(aB);
}

} // namespace CG
