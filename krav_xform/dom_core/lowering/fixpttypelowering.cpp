// Fixed-point type lowering: each fixed-point and integer type maps to its container type.

#include "krav_xform/dom_core/lowering/fixpttypelowering.hpp"

#include "voxr/factory/typefactory.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {
// Looks up a container for fixed-point and integer types through the type factory and returns it
// as a builder; a null from lowerPrimitive means it offers no replacement. Structures are handed
// to lowerStructure instead. Under the 128-bit limitation, fitsLimitation turns down wider
// containers.
constexpr int kMaxContainerBits = 128;
} // namespace

FixptTypeLowering::FixptTypeLowering(CG_Ctx* aCtx, MemPool* aPool, fxpTypeLoweringLimitation aLimitation)
    : TypeLowering(aCtx, aPool, LoweredTypesMap::internal()), fLimitation(aLimitation) {}

bool FixptTypeLowering::fitsLimitation(const Type* aContainer) const {
    if (fLimitation != FXP_LOWER_UP_TO_128_BITS)
        return true;
    std::optional<FXP::DataType> p = TypeTools::optionalFxpDataType(aContainer);
    // A container without a fixed-point data type passes, as there is no word length to compare.
    // 128 bits still pass, 129 do not.
    return !p || p->wordLength() <= kMaxContainerBits;
}

TypeBuilder* FixptTypeLowering::lowerPrimitive(Type* aType) {
    TypeFactory f(ctx(), aType->scope());
    if (FixptType::isa(aType)) {
        Type* c = f.containerType(aType);
        if (!c)
            return nullptr;
        // The read-only qualifier follows the container; volatile does not.
        if (!c->equals(aType) && aType->isReadOnly())
            c = f.makeReadOnly(c);
        if (!fitsLimitation(c))
            return nullptr;
        return builder(c);
    }
    if (IntegerType::isa(aType)) {
        Type* c = f.containerType(aType);
        if (!c || !fitsLimitation(c))
            return nullptr;
        // An integer that is its own container yields null, not a builder. Otherwise both
        // qualifiers are carried over, unlike in the fixed-point case.
        if (IntegerType::isa(c) && !c->equals(aType)) {
            if (aType->isReadOnly())
                c = f.makeReadOnly(c);
            if (aType->isVolatile())
                c = f.makeVolatile(c);
            return builder(c);
        }
        return nullptr;
    }
    if (StructType* s = StructType::cast(aType))
        return new (pool()) ComplexTypeBuilderAdaptor(lowerStructure(s));
    return nullptr;
}

} // namespace CG
