// Enumeration raising: undoes the enumeration lowering on a scope. Integer types tagged as enumeration
// storage become their enumerations again and tagged constants are rebuilt with enumeration values;
// sized enumerations stay lowered.

#include "krav_xform/dom_core/lowering/enumlowering.hpp"
#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/enumtypetools.hpp"

namespace CG {

namespace lowering::enumRaisingImpl {

constexpr const char* kPath = "dom_core/lowering/enumraising";
constexpr std::uint32_t kGeneratedNameFlag = 0x1000;

class EnumTypeRaising final : public TypeLowering {
  public:
    explicit EnumTypeRaising(CG_Ctx* aCtx) : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()) {}

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        WasEnumTypeTag* tag = WasEnumTypeTag::getTagIfReg(aType);
        if (!tag)
            return nullptr;
        Type* e = tag->originalType();
        // Types are never deleted, so the enumeration is still there; its hash says it is unchanged.
        if (!e || e->hash() != tag->originalTypeHash()) {
            client_assertion_failed(kPath, 60, "foundType");
            return nullptr;
        }
        if (!EnumType::isa(e)) {
            client_assertion_failed(kPath, 63, "EnumType::isa(lType)");
            return nullptr;
        }
        if (EnumTypeTools::isSizedEnum(e))
            return nullptr; // the integer stays
        WasEnumTypeTag::clearTag(aType);
        return builder(e);
    }
};

class EnumConstRaising final : public TypedScopeLowering {
  public:
    EnumConstRaising(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypes, EnumValueRaising* aValues)
        : TypedScopeLowering(aCtx, aPool, aScope, aTypes, nullptr), fValueLowering(aValues) {}

  protected:
    bool lowerConst(Const* aConst, Const** aOut) override {
        ConstRebuild r = beginConstRebuild(aConst);
        if (r.kind != ConstRebuild::Rebuild)
            return r.finish(aOut);
        WasEnumConstTag* tag = WasEnumConstTag::getTagIfReg(aConst);
        if (!tag) {
            client_assertion_failed(kPath, 110, "WasEnumConstTag::hasTag(kSrc)");
            return false;
        }
        std::list<int> ordinals = tag->ordinals();
        fValueLowering->raiseWholeValue(r.old.get(), r.fresh.get(), &ordinals);
        Scope* sc = r.scope;
        const char* name = tag->name();
        WasEnumConstTag::clearTag(aConst);
        ConstFactory cf(ctx(), sc);
        Const* kNew = cf.createConst(r.fresh.get(), name, Const::Predicate(aConst->isUserNamed(), false));
        if (!kNew)
            return false;
        kNew->copy(aConst);
        kNew->derivedFrom(aConst);
        // A name made up by the lowering is gone again, and so is its mark.
        if (aConst->flagsTest(kGeneratedNameFlag))
            kNew->clearFlags(kGeneratedNameFlag);
        if (!ordinals.empty())
            WasEnumConstTag::getOrCreateTag(kNew)->setOrdinals(ordinals);
        *aOut = kNew;
        return true;
    }

  private:
    EnumValueRaising* fValueLowering;
};

} // namespace lowering::enumRaisingImpl

} // namespace CG

void cg_raise_enums_scope(CG::Scope* aScope) {
    using namespace CG;
    using namespace CG::lowering::enumRaisingImpl;
    if (!aScope)
        return;
    CG_Ctx* ctx = aScope->ctx();
    ManagedCGPool pool(ctx);
    WasEnumTypeTag::ensureCategoryRegistered(ctx);
    WasEnumConstTag::ensureCategoryRegistered(ctx);
    EnumTypeRaising types(ctx);
    EnumValueRaising values(ctx);
    EnumConstRaising raising(ctx, pool, aScope, &types, &values);
    raising.lower();
    raising.lowerScopeFcnsTrivial();
    // Sized enumeration types would go here; types are the context's and stay.
    raising.prune();
}

namespace CG::transform {
void RaiseEnums::processScope(Scope* aScope) const {
    cg_raise_enums_scope(aScope);
}
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(RaiseEnums)
