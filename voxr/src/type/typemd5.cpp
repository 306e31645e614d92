// The digest description of a type. Components are described in place, so equal structure gives equal
// bytes; recursion through named aggregates stops at their name.

#include <cstring>
#include <vector>

#include "voxr/base/md5.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"

namespace {

using namespace CG;

void feedText(MD5& aDigest, const char* aText) {
    // The length first, so that adjacent texts cannot run into each other.
    aDigest.update(aText ? static_cast<int>(std::strlen(aText)) : -1);
    aDigest.update(aText);
}

void feedSize(MD5& aDigest, Size64 aSize) {
    const std::int64_t v = aSize.toInt64();
    aDigest.update(static_cast<unsigned int>(static_cast<std::uint64_t>(v) & 0xffffffffu));
    aDigest.update(static_cast<unsigned int>(static_cast<std::uint64_t>(v) >> 32));
}

// The bit pattern, least significant half first, whatever the machine's byte order.
void feedDouble(MD5& aDigest, double aValue) {
    std::uint64_t bits;
    std::memcpy(&bits, &aValue, sizeof bits);
    aDigest.update(static_cast<unsigned int>(bits & 0xffffffffu));
    aDigest.update(static_cast<unsigned int>(bits >> 32));
}

struct TypeFeeder {
    MD5& fDigest;
    std::vector<const Type*> fOpen; // named aggregates being described

    void feed(const Type* aType) {
        if (!aType) {
            fDigest.update(-1);
            return;
        }
        fDigest.update(aType->kind());
        fDigest.update(static_cast<unsigned int>(aType->qualifiers()));
        feedText(fDigest, aType->name());
        const AggregateType* agg = AggregateType::cast(aType);
        if (agg && aType->name()) {
            for (const Type* open : fOpen)
                if (open == aType)
                    return;
        }
        switch (aType->kind()) {
        case TypeKind::SignedInteger:
        case TypeKind::UnsignedInteger:
            fDigest.update(static_cast<const IntegerType*>(aType)->numBits());
            break;
        case TypeKind::JrkInteger:
            fDigest.update(static_cast<const JrkIntegerType*>(aType)->numBits());
            break;
        case TypeKind::Fixpt: {
            const FixptType* f = static_cast<const FixptType*>(aType);
            fDigest.update(static_cast<int>(f->dataType().kind()));
            fDigest.update(f->dataType().isSigned());
            fDigest.update(f->numBits());
            fDigest.update(f->exponent());
            feedDouble(fDigest, f->slopeAdjustmentFactor());
            feedDouble(fDigest, f->bias());
            break;
        }
        case TypeKind::Pointer:
            fDigest.update(static_cast<const PointerType*>(aType)->isQyArray());
            feed(static_cast<const AddressType*>(aType)->base());
            break;
        case TypeKind::Reference:
            feed(static_cast<const AddressType*>(aType)->base());
            break;
        case TypeKind::Struct:
        case TypeKind::Union:
        case TypeKind::Class: {
            if (const StructType* s = StructType::cast(aType)) {
                fDigest.update(s->loweredMultiWordBits());
                fDigest.update(s->loweredMultiWordSigned());
            }
            feedText(fDigest, agg->tag());
            fOpen.push_back(aType);
            fDigest.update(agg->numFields());
            for (int i = 0; i < agg->numFields(); ++i) {
                const AggregateTypeField& field = agg->field(i);
                feedText(fDigest, field.name());
                fDigest.update(agg->isFieldPadding(i));
                // Classes that differ in a visibility differ (public fields digest as before).
                if (agg->fieldVisibility(i) != Visibility::Public)
                    fDigest.update(static_cast<int>(agg->fieldVisibility(i)));
                feed(field.type());
            }
            fOpen.pop_back();
            break;
        }
        case TypeKind::StaticMatrix:
        case TypeKind::DynamicMatrix: {
            const MatrixType* m = static_cast<const MatrixType*>(aType);
            fDigest.update(m->isColumnMajor());
            fDigest.update(m->numDimensions());
            const StaticMatrixType* sm = StaticMatrixType::cast(aType);
            const DynamicMatrixType* dm = DynamicMatrixType::cast(aType);
            for (int i = 0; i < m->numDimensions(); ++i) {
                feedSize(fDigest, m->dimensionSize(i));
                if (dm) {
                    fDigest.update(dm->isVariableDimension(i));
                    fDigest.update(dm->isAssumedBound(i));
                }
                if (const SymbolicSize* sym = sm ? sm->symbolicDimension(i) : nullptr) {
                    feedText(fDigest, sym->name());
                    feedSize(fDigest, sym->value());
                }
            }
            feed(m->base());
            break;
        }
        case TypeKind::Complex:
            feed(static_cast<const ComplexType*>(aType)->base());
            break;
        case TypeKind::Enum: {
            const EnumType* e = static_cast<const EnumType*>(aType);
            fDigest.update(e->isSized());
            fDigest.update(e->defaultElement());
            fDigest.update(e->numElements());
            for (int i = 0; i < e->numElements(); ++i) {
                feedText(fDigest, e->elementName(i));
                feedSize(fDigest, Size64(e->elementValue(i)));
            }
            feed(e->getBaseType());
            break;
        }
        case TypeKind::Fcn: {
            const FcnType* f = static_cast<const FcnType*>(aType);
            fDigest.update(f->numInputs());
            fDigest.update(f->numOutputs());
            fDigest.update(f->isVariadic());
            for (int i = 0; i < f->numInputs(); ++i)
                feed(f->inputType(i));
            for (int i = 0; i < f->numOutputs(); ++i)
                feed(f->outputType(i));
            break;
        }
        case TypeKind::Method: {
            const MethodType* m = static_cast<const MethodType*>(aType);
            fDigest.update(static_cast<int>(m->methodKind()));
            // The owning class by name: its fields may hold methods of itself.
            feedText(fDigest, m->owningClass() ? m->owningClass()->name() : nullptr);
            feed(m->signature());
            break;
        }
        case TypeKind::Unknown: {
            const UnknownType* u = static_cast<const UnknownType*>(aType);
            fDigest.update(u->isSizeT());
            fDigest.update(u->isPtrDiffT());
            break;
        }
        default:
            break; // the kind, qualifiers and name say everything
        }
    }
};

} // namespace

void cg_type_update_md5(const CG::Type* aType, CG::MD5& aDigest) {
    TypeFeeder{aDigest, {}}.feed(aType);
}

void cg_type_update_md5(const CG::Type* aType, CG::MD5* aDigest) {
    if (aDigest)
        cg_type_update_md5(aType, *aDigest);
}
