// Complex type and value lowering.

#include "krav_xform/dom_core/lowering/complexvaluelowering.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/type/cgtype.hpp"

namespace CG {

ComplexTypeLowering::ComplexTypeLowering(CG_Ctx* aCtx) : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()) {}

// A high-level complex type is rebuilt on the struct that cg_type_complex_lower gives for it;
// other types, and a complex type without such a struct, get no builder here.
TypeBuilder* ComplexTypeLowering::lowerPrimitive(Type* aType) {
    if (!cg_type_is_complex_hi(aType))
        return nullptr;
    StructType* lo = cg_type_complex_lower(aType);
    if (!lo)
        return nullptr;
    auto* b = new (pool()) BasicTypeBuilderAdaptor(ctx(), builder(lo));
    initBasicBuilder(b, aType);
    const Type* base = static_cast<ComplexType*>(aType)->base();
    // The qualifiers sit on the element type, so they are carried over by hand: a complex with
    // volatile elements gives a volatile result.
    if (base->isReadOnly())
        b->setReadOnly(true);
    if (base->isVolatile())
        b->setVolatile(true);
    return b;
}

bool ComplexTypeLowering::isLowered(Type* aType) {
    return cg_type_is_complex_lo(aType);
}

bool ComplexValueLowering::lowerCustom(const Value* aSrc, Value* aDst) {
    if (!ComplexValue::isa(aSrc))
        return false;
    // Once the source is complex the answer is true, even when the destination has the wrong shape
    // and nothing is stored.
    if (!StructValue::isa(aDst)) {
        client_assertion_failed("dom_core/lowering/complexvaluelowering", 25, "StructValue::isa(vRef)");
        return true;
    }
    const auto* src = static_cast<const ComplexValue*>(aSrc);
    auto* dst = static_cast<StructValue*>(aDst);
    if (dst->numFields() < 2)
        return true;
    // Field 0 takes the real part, field 1 the imaginary part.
    if (auto* re = QuasiNumericValue::cast(dst->field(0)))
        re->setFxpValue(src->real());
    if (auto* im = QuasiNumericValue::cast(dst->field(1)))
        im->setFxpValue(src->imag());
    return true;
}

} // namespace CG
