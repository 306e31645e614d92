// Enumeration lowering: enumeration types become integer storage types throughout a scope. The storage
// types and the rebuilt constants carry tags (WasEnumTypeTag, WasEnumConstTag) from which raising
// restores them; the ordinals travel in the tags so that members of equal value stay apart.

#include "krav_xform/dom_core/lowering/enumlowering.hpp"

#include <set>
#include <string>

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/md5.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/enumtypetools.hpp"

namespace CG {

namespace lowering::enumLoweringImpl {

// Turns the enumerations of a scope into integers: EnumTypeLowering maps the types,
// EnumValueLowering swaps ordinals for member values, and EnumConstLowering rebuilds the constants
// with the help of both. Two pieces of state connect them: a set of type hashes, filled as types
// are lowered and read by safeToPrune, and a list of ordinals, filled during one value walk and
// stored in the new constant's tag. cg_lower_enums_scope holds the set and the three objects on
// its stack and prunes last, when the earlier steps have filled the set.
constexpr const char* kPath = "dom_core/lowering/enumlowering";
// A constant whose name the lowering made up.
constexpr std::uint32_t kGeneratedNameFlag = 0x1000;

using KeptTypes = std::set<std::uint32_t>;

class EnumTypeLowering final : public TypeLowering {
  public:
    EnumTypeLowering(CG_Ctx* aCtx, KeptTypes* aKept, transform::LowerEnums::EnumFieldNameLowering aMode)
        : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()), fKeptEnumTypes(aKept), fFieldNameLowering(aMode) {}

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        if (!EnumType::isa(aType))
            return nullptr;
        Type* e = aType;
        // Prefixing may hand back another type, so the storage, the sized test and the kept hash
        // below all work on e, not on aType.
        if (fFieldNameLowering == transform::LowerEnums::PrefixFieldNames)
            e = EnumTypeTools::prefixCEnumTypeFieldnames(aType, pool());
        EnumTypeTools::LowerToStorage storage(e, pool());
        IntegerType* i = storage.lower();
        if (!i)
            return nullptr;
        // lowerConst fetches these constants for unnamed values of sized enumerations and fails if
        // one is missing, so they are made together with the storage type.
        if (EnumTypeTools::isSizedEnum(e))
            storage.createCanonicalConstants(i);
        // Recorded only once the storage type exists. safeToPrune narrows the hash to 32 bits in
        // the same way; two types sharing a key are both kept.
        fKeptEnumTypes->insert(static_cast<std::uint32_t>(e->hash()));
        return builder(i);
    }

  private:
    KeptTypes* fKeptEnumTypes;
    transform::LowerEnums::EnumFieldNameLowering fFieldNameLowering;
};

class EnumValueLowering final : public ValueLowering {
  public:
    // Borrowed, and null when nobody is collecting. lowerConst points it at a local list for the
    // length of one walk.
    std::list<int>* fCollectedOrdinals = nullptr;

  protected:
    bool lowerCustom(const Value* aSrc, Value* aDst) override {
        if (!EnumValue::isa(aSrc))
            return false;
        if (!IntegerValue::isa(aDst)) {
            client_assertion_failed(kPath, 112, "IntegerValue::isa(vRef)");
            return true;
        }
        const auto* src = static_cast<const EnumValue*>(aSrc);
        const int o = src->toInt();
        // With members A = 5 and B = 5, ordinal 1 is stored as 5; the 1 pushed to the list is then
        // all that tells B from A.
        static_cast<IntegerValue*>(aDst)->set(static_cast<const EnumType*>(src->type())->elementValue(o));
        if (fCollectedOrdinals)
            fCollectedOrdinals->push_back(o);
        return true;
    }
};

class EnumConstLowering final : public TypedScopeLowering {
  public:
    EnumConstLowering(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypes, EnumValueLowering* aValues,
                      KeptTypes* aKept)
        : TypedScopeLowering(aCtx, aPool, aScope, aTypes, aValues), fValueLowering(aValues), fKeptEnumTypes(aKept) {}

    bool safeToPrune(Symbol* aSym) override {
        if (!TypedScopeLowering::safeToPrune(aSym))
            return false;
        if (!EnumType::isa(aSym))
            return true;
        // The lowered enumerations stay where raising looks for them.
        return !fKeptEnumTypes->count(static_cast<std::uint32_t>(static_cast<Type*>(aSym)->hash()));
    }

  protected:
    bool lowerConst(Const* aConst, Const** aOut) override;

  private:
    EnumValueLowering* fValueLowering;
    KeptTypes* fKeptEnumTypes;
};

// A name for an unnamed aggregate constant: the digest of its type and of every part of its value, so
// that constants that differ anywhere never share a name in one scope.
const char* generatedName(CG_Ctx* aCtx, const Const* aConst, const std::list<int>& aOrdinals) {
    // The ordinals go into the digest besides the text, so members 0 and 1 feed it different
    // numbers even when their values are equal. The returned string comes from the context, not
    // from the scratch pool, which ends with this function.
    MD5 md5;
    md5.update(aConst->type()->toString().c_str());
    md5.update(aConst->toString().c_str());
    for (int o : aOrdinals)
        md5.update(o);
    ManagedCGPool scratch(aCtx);
    return aCtx->cgString(md5.digestToString(scratch));
}

bool EnumConstLowering::lowerConst(Const* aConst, Const** aOut) {
    ConstRebuild r = beginConstRebuild(aConst);
    if (r.kind != ConstRebuild::Rebuild)
        return r.finish(aOut);
    Type* tNew = r.type;
    const Ref<Value>& fresh = r.fresh;
    const Ref<Value>& old = r.old;
    std::list<int> ordinals;
    fValueLowering->fCollectedOrdinals = &ordinals;
    fValueLowering->lower(old.get(), fresh.get());
    // Reset at once, since the list is local to this call and the value lowering outlives it.
    fValueLowering->fCollectedOrdinals = nullptr;

    Scope* sc = r.scope;
    const char* name = aConst->name();
    bool generated = false;
    if (!name) {
        // An unnamed aggregate gets a digest name; an unnamed single enumeration value takes the
        // name of its member.
        if (!EnumValue::isa(old.get())) {
            name = generatedName(ctx(), aConst, ordinals);
            generated = true;
        } else {
            const auto* ev = static_cast<const EnumValue*>(old.get());
            const auto* et = static_cast<const EnumType*>(ev->type());
            name = et->elementName(ev->toInt());
            if (!IntegerType::isa(tNew)) {
                client_assertion_failed(kPath, 180, "IntegerType::isa(tNew)");
                return false;
            }
            if (EnumTypeTools::isSizedEnum(aConst->type())) {
                // Looked up by ordinal and used as it is: this path creates no constant and sets
                // no tag.
                Const* kNew = EnumTypeTools::LowerToStorage::canonicalConstant(static_cast<IntegerType*>(tNew), et,
                                                                               ev->toInt());
                if (!kNew) {
                    client_assertion_failed(kPath, 195, "kNew != 0");
                    return false;
                }
                *aOut = kNew;
                return true;
            }
        }
    }
    ConstFactory cf(ctx(), sc);
    Const* kNew = cf.createConst(fresh.get(), name, Const::Predicate(aConst->isUserNamed(), false));
    if (!kNew)
        return false;
    kNew->copy(aConst);
    kNew->derivedFrom(aConst);
    // Done after copy, so the mark is added to whatever flags the new constant has by then.
    // Raising tests it to know that the name was made up.
    if (generated)
        kNew->assignFlags(kNew->flags() | kGeneratedNameFlag);
    WasEnumConstTag* tag = WasEnumConstTag::getOrCreateTag(kNew);
    tag->setOrdinals(ordinals);
    // The source's own name, null if it had none, and not the generated or member name. Raising
    // creates its constant under this one.
    tag->setName(aConst->name());
    *aOut = kNew;
    return true;
}

} // namespace lowering::enumLoweringImpl

} // namespace CG

void cg_lower_enums_scope(CG::Scope* aScope, CG::transform::LowerEnums::EnumFieldNameLowering aMode) {
    using namespace CG;
    using namespace CG::lowering::enumLoweringImpl;
    if (!aScope)
        return;
    CG_Ctx* ctx = aScope->ctx();
    ManagedCGPool pool(ctx);
    // The categories have to be registered before the lowering below creates or queries tags of
    // these kinds.
    TagCEnumType::ensureCategoryRegistered(ctx);
    WasEnumTypeTag::ensureCategoryRegistered(ctx);
    WasEnumConstTag::ensureCategoryRegistered(ctx);
    KeptTypes kept;
    EnumTypeLowering types(ctx, &kept, aMode);
    EnumValueLowering values;
    EnumConstLowering lowering(ctx, pool, aScope, &types, &values, &kept);
    lowering.lower();
    lowering.lowerScopeFcnsTrivial();
    lowering.prune();
}

namespace CG::transform {
void LowerEnums::processScope(Scope* aScope) const {
    cg_lower_enums_scope(aScope, fFieldNameLowering);
}
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(LowerEnums)
