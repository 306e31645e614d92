// Value lowering: the structural walk over a constant's value, with the subclass's hook at every level.

#include "krav_xform/dom_core/lowering/valuelowering.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/factory/constfactory.hpp"

namespace CG {

namespace {
// Copies a constant's value into a destination value of a possibly different type. Control enters
// at lower, which tries a plain copy, then the subclass's hook, then a structural step that calls
// lower again for each element or matching field. The destination must already have its type and
// shape, since the walk only fills it in. A pair that no step accepts is reported through
// client_assertion_failed.
constexpr const char* kPath = "dom_core/lowering/valuelowering";

bool isAggregateValue(const Value* aValue) {
    return StaticMatrixValue::isa(aValue) || StructValue::isa(aValue);
}
} // namespace

void ValueLowering::lower(const Value* aSrc, Value* aDst) {
    if (!aSrc || !aDst)
        return;
    // Aggregates of equal type are still walked, so that the hook gets a chance at what lies
    // inside them; a scalar of equal type never reaches the hook.
    if (aSrc->type() && aSrc->type()->equals(aDst->type()) && !isAggregateValue(aSrc)) {
        aDst->blindCopy(*aSrc);
        return;
    }
    if (lowerCustom(aSrc, aDst))
        return;
    if (lowerStructural(aSrc, aDst))
        return;
    if (EnumValue::isa(aSrc) && EnumValue::isa(aDst)) {
        // Enums may differ in scope and names here, but a pair that still compares unequal is
        // reported and the destination left as it was.
        if (!aSrc->type()->equals(aDst->type(), Type::DONT_IGNORE_ENUMS, Type::IGNORE_SCOPES, Type::IGNORE_NAMES)) {
            client_assertion_failed(kPath, 39,
                                    "vSrc->type()->equals(vRef->type(), CG::Type::DONT_IGNORE_ENUMS, "
                                    "CG::Type::IGNORE_SCOPES, CG::Type::IGNORE_NAMES)");
            return;
        }
        aDst->blindCopy(*aSrc);
        return;
    }
    client_assertion_failed(kPath, 43, "Lowering between incompatible types.");
}

// Returns true once the kinds pair up, even if the helper then reports a mismatch, so lower does
// not report it twice.
bool ValueLowering::lowerStructural(const Value* aSrc, Value* aDst) {
    if (StaticMatrixValue::isa(aSrc) && StaticMatrixValue::isa(aDst))
        lowerMatrix(static_cast<const StaticMatrixValue*>(aSrc), static_cast<StaticMatrixValue*>(aDst));
    else if (StructValue::isa(aSrc) && StructValue::isa(aDst))
        lowerStruct(static_cast<const StructValue*>(aSrc), static_cast<StructValue*>(aDst));
    else if (ComplexValue::isa(aSrc) && ComplexValue::isa(aDst))
        lowerComplex(static_cast<const ComplexValue*>(aSrc), static_cast<ComplexValue*>(aDst));
    else if (PointerValue::isa(aSrc) && PointerValue::isa(aDst))
        lowerPointer(static_cast<const PointerValue*>(aSrc), static_cast<PointerValue*>(aDst));
    else
        return false;
    return true;
}

void ValueLowering::lowerMatrix(const StaticMatrixValue* aSrc, StaticMatrixValue* aDst) {
    const Size64 n = aSrc->numElements();
    // An empty source is done before the counts are compared, whatever the destination's count.
    if (n.isKnown() && n.toInt64() == 0)
        return;
    const Size64 m = aDst->numElements();
    if (n.isKnown() != m.isKnown() || (n.isKnown() && n.toInt64() != m.toInt64())) {
        client_assertion_failed(kPath, 54, "n == vRef->numElements()");
        return;
    }
    if (!n.isKnown())
        return;
    for (long long i = 0; i < n.toInt64(); ++i)
        lower(aSrc->element(static_cast<int>(i)), aDst->element(static_cast<int>(i)));
}

void ValueLowering::lowerStruct(const StructValue* aSrc, StructValue* aDst) {
    const int n = aSrc->numFields();
    const int nRef = aDst->numFields();
    if (n < nRef) {
        client_assertion_failed(kPath, 86, "n >= nRef");
        return;
    }
    if (n == 0)
        return;
    const auto* st = static_cast<const AggregateType*>(aSrc->type());
    const auto* dt = static_cast<const AggregateType*>(aDst->type());
    // Both field lists must keep the same relative order, as j only moves forward: source a, b, c
    // into a, c pairs 0 with 0, skips b, pairs 2 with 1, and ends with j == 2.
    int j = 0;
    for (int i = 0; i < n; ++i) {
        // Fields match by name: a field the type lowering eliminated has no counterpart.
        if (j < nRef && st->fieldName(i) == dt->fieldName(j)) {
            lower(aSrc->field(i), aDst->field(j));
            ++j;
        }
    }
    if (j != nRef)
        client_assertion_failed(kPath, 107, "j == nRef");
}

void ValueLowering::lowerComplex(const ComplexValue* aSrc, ComplexValue* aDst) {
    aDst->setReal(aSrc->real());
    aDst->setImag(aSrc->imag());
}

void ValueLowering::lowerPointer(const PointerValue* aSrc, PointerValue* aDst) {
    // Pointers of equal type were copied in lower, so across differing types only null gets
    // through.
    if (!aSrc->isNull()) {
        client_assertion_failed(kPath, 130, "pSrc == 0");
        return;
    }
    aDst->blindCopy(*aSrc);
}

bool ShrinkValueLowering::lowerCustom(const Value* aSrc, Value* aDst) {
    const auto* src = dynamic_cast<const QuasiNumericValue*>(aSrc);
    auto* dst = dynamic_cast<QuasiNumericValue*>(aDst);
    // Returning false passes the pair on to the structural walk, which is how aggregates reach
    // their numeric leaves.
    if (!src || !dst || !QuasiNumericValue::isa(aSrc) || !QuasiNumericValue::isa(aDst))
        return false;
    dst->setFxpValue(src->toFxpValue());
    return true;
}

} // namespace CG
