// Raising of one value: the integer leaves that came from enumerations become enumeration values again,
// their ordinals taken in the order of the walk.

#include "krav_xform/dom_core/lowering/enumlowering.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/enumtypetools.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/enumvalueraising";
}

void EnumValueRaising::raiseWholeValue(const Value* aSrc, Value* aDst, std::list<int>* aOrdinals) {
    if (!aOrdinals) {
        client_assertion_failed(kPath, 30, "aOrdinals != 0");
        return;
    }
    if (aOrdinals != &fOrdinals)
        fOrdinals = *aOrdinals;
    fOrdinalsOut = aOrdinals;
    aOrdinals->clear();
    lower(aSrc, aDst);
    if (!fOrdinals.empty()) {
        client_assertion_failed(kPath, 39, "fOrdinals.empty()");
        fOrdinals.clear();
    }
}

void EnumValueRaising::lower(const Value* aSrc, Value* aDst) {
    if (!aSrc || !aDst)
        return;
    // The structure first: the ordinals are taken leaf by leaf in the walk's order.
    if (lowerStructural(aSrc, aDst))
        return;
    if (lowerCustom(aSrc, aDst))
        return;
    if (aSrc->type()->equals(aDst->type())) {
        aDst->blindCopy(*aSrc);
        return;
    }
    client_assertion_failed(kPath, 64, "Lowering between incompatible types.");
}

bool EnumValueRaising::lowerCustom(const Value* aSrc, Value* aDst) {
    if (IntegerValue::isa(aSrc) && EnumValue::isa(aDst) && !EnumTypeTools::isSizedEnum(aDst->type())) {
        if (fOrdinals.empty()) {
            client_assertion_failed(kPath, 72, "!fOrdinals.empty()");
            return true;
        }
        auto* ref = static_cast<EnumValue*>(aDst);
        const auto* et = static_cast<const EnumType*>(ref->type());
        const int o = fOrdinals.front();
        fOrdinals.pop_front();
        if (o < 0 || o >= et->numElements() ||
            et->elementValue(o) != static_cast<const IntegerValue*>(aSrc)->toInt()) {
            client_assertion_failed(
                kPath, 80, "ref->type()->elementValue(ref->toInt()) == ((const IntegerValue *) vSrc)->toInt()");
            return true;
        }
        ref->set(o);
        return true;
    }
    if (IntegerValue::isa(aSrc) && WasEnumTypeTag::getTagIfReg(aSrc->type())) {
        // A leaf of a sized enumeration: it stays an integer, its ordinal is kept for the tag.
        if (fOrdinals.empty()) {
            client_assertion_failed(kPath, 90, "!fOrdinals.empty()");
            return false;
        }
        if (fOrdinalsOut)
            fOrdinalsOut->push_back(fOrdinals.front());
        fOrdinals.pop_front();
        return false;
    }
    return false;
}

} // namespace CG
