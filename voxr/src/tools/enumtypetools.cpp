/*
 * Turns enumeration types into integer types while keeping the way back to the enumeration.
 * LowerToStorage first makes the storage type and tags it with the original enum, then creates one
 * tagged integer constant per element; the queries read those tags to recognize lowered types and
 * constants. canonicalConstant depends on the constants having been created before. Prefixing
 * element names is a separate step that builds a new enum type.
 */
#include "voxr/tools/enumtypetools.hpp"

#include <string>

#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/irtags.hpp"

namespace CG {

bool EnumTypeTools::isSizedEnum(const Type* aType) {
    const EnumType* e = EnumType::cast(aType);
    return e && e->isSized();
}

bool EnumTypeTools::isLoweredEnumType(const Type* aType) {
    return aType && WasEnumTypeTag::getTagIfReg(const_cast<Type*>(aType)) != nullptr;
}

// Both tags are needed: the constant must stand for exactly one ordinal, and the enum its type was
// lowered from must be sized.
bool EnumTypeTools::isCanonicalSizedEnumConst(const Const* aConst) {
    if (!aConst || !isLoweredEnumType(aConst->type()))
        return false;
    const WasEnumConstTag* tag = WasEnumConstTag::getTagIfReg(const_cast<Const*>(aConst));
    const WasEnumTypeTag* type = WasEnumTypeTag::getTagIfReg(aConst->type());
    return tag && tag->ordinals().size() == 1 && type && isSizedEnum(type->originalType());
}

Type* EnumTypeTools::prefixCEnumTypeFieldnames(Type* aType, MemPool* aPool) {
    EnumType* e = EnumType::cast(aType);
    // Anything but a named enum with elements is returned unchanged, as there is no prefix to add
    // or nothing to add it to.
    if (!e || !e->name() || e->numElements() == 0)
        return aType;
    CG_Ctx* ctx = e->ctx();
    auto* els = static_cast<EnumElement*>(mempool_alloc_fast(aPool, sizeof(EnumElement) * e->numElements()));
    // For an enum Color, element Red becomes Color_Red.
    const std::string prefix = std::string(e->name()) + "_";
    for (int i = 0; i < e->numElements(); ++i) {
        const char* n = e->elementName(i);
        // Already prefixed names stay, so prefixing twice changes nothing.
        els[i].fName = std::string(n).rfind(prefix, 0) == 0 ? n : ctx->cgString(prefix + n);
        els[i].fValue = e->elementValue(i);
    }
    TypeFactory f(ctx, e->scope());
    Type* t = f.enumType(e->name(), els, e->numElements(), e->defaultElement(), e->getBaseType(), e->isSized());
    // The qualifiers are not among the arguments of enumType, so they are put on the new type
    // afterwards.
    return f.withQualifiers(t, e->qualifiers());
}

EnumTypeTools::LowerToStorage::LowerToStorage(Type* aEnumType, MemPool* aPool)
    : fEnum(EnumType::cast(aEnumType)), fPool(aPool) {}

IntegerType* EnumTypeTools::LowerToStorage::lower() {
    if (!fEnum)
        return nullptr;
    CG_Ctx* ctx = fEnum->ctx();
    WasEnumTypeTag::ensureCategoryRegistered(ctx);
    TypeFactory f(ctx, fEnum->scope());
    IntegerType* base = fEnum->getBaseType() ? fEnum->getBaseType() : f.targetIntType();
    // An unnamed enum gets a name from the low 24 bits of its hash; the suffix loop below
    // separates two that collide.
    const std::string name = fEnum->name() ? fEnum->name() : "enum_" + std::to_string(fEnum->hash() & 0xffffffu);
    // The storage type is named so that it is a type of its own; another enumeration of the same name
    // already stored there takes the next free suffix.
    for (int n = 0;; ++n) {
        // Tries Color, Color_1, Color_2 and so on. It stops at the first type that has no tag or
        // is already tagged with this enum, so lowering the same enum again can settle on the same
        // type.
        const std::string candidate = n ? name + "_" + std::to_string(n) : name;
        auto* t = static_cast<IntegerType*>(
            f.withQualifiers(f.integerType(base->numBits(), base->isSigned(), candidate.c_str()), fEnum->qualifiers()));
        WasEnumTypeTag* tag = WasEnumTypeTag::getTag(t);
        if (tag && tag->originalType() != fEnum)
            continue;
        if (!tag)
            tag = WasEnumTypeTag::getOrCreateTag(t);
        tag->setOriginalType(fEnum);
        return t;
    }
}

void EnumTypeTools::LowerToStorage::createCanonicalConstants(IntegerType* aStorage) {
    if (!fEnum || !aStorage)
        return;
    WasEnumConstTag::ensureCategoryRegistered(aStorage->ctx());
    ConstFactory cf(aStorage->ctx(), aStorage->scope());
    for (int i = 0; i < fEnum->numElements(); ++i) {
        Const* k = cf.integerConst(aStorage, fEnum->elementValue(i), fEnum->elementName(i));
        WasEnumConstTag* tag = WasEnumConstTag::getOrCreateTag(k);
        // The position is recorded, not the value, so elements with equal values can still be told
        // apart.
        tag->setOrdinals({i});
        tag->setName(k->name());
    }
}

Const* EnumTypeTools::LowerToStorage::canonicalConstant(IntegerType* aStorage, const EnumType* aEnum,
                                                        int aOrdinal) {
    if (!aStorage || !aEnum || aOrdinal < 0 || aOrdinal >= aEnum->numElements())
        return nullptr;
    ConstFactory cf(aStorage->ctx(), aStorage->scope());
    Const* k = cf.integerConst(aStorage, aEnum->elementValue(aOrdinal), aEnum->elementName(aOrdinal));
    const WasEnumConstTag* tag = WasEnumConstTag::getTagIfReg(k);
    // A constant without the tag, or with further ordinals, gives null. createCanonicalConstants
    // must therefore have run on this storage type.
    return tag && tag->ordinals() == std::list<int>{aOrdinal} ? k : nullptr;
}

} // namespace CG
