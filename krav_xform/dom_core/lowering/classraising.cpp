// Class raising: structs and function types that kept an object-oriented tag become classes and
// method types again. Classes come first (phase one), method types afterwards (phase two), since a
// method type names its class.

#include "krav_xform/dom_core/lowering/classlowering.hpp"

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/ootag.hpp"

namespace CG {

namespace lowering::classRaisingImpl {

constexpr const char* kPath = "dom_core/lowering/classraising";

class ClassTypeRaising final : public TypeLowering {
  public:
    explicit ClassTypeRaising(CG_Ctx* aCtx) : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()) {}
    ~ClassTypeRaising() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        StructType* st = StructType::cast(aType);
        const OOTag* tag = st ? OOTagHandler::tagOf(st) : nullptr;
        if (!tag || !tag->hasFieldVisibilities())
            return nullptr;
        auto* b = new (pool()) ClassTypeBuilder(ctx(), pool());
        initBuilder(b, st);
        for (int i = 0; i < st->numFields(); ++i) {
            const AggregateTypeField& f = st->field(i);
            // The visibilities come from the tag alone; a field of a tagged struct type is raised too.
            b->addField(f.fName, lowerInternal(f.fType), tag->fieldVisibilities()[i], f.fBitWidth);
        }
        return b;
    }
};

class MethodTypeRaising final : public TypeLowering {
  public:
    // aClassRaising: the first phase's type lowering, whose classes the method types name.
    MethodTypeRaising(CG_Ctx* aCtx, ClassTypeRaising* aClassRaising)
        : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()), fClassRaising(aClassRaising) {}
    ~MethodTypeRaising() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        FcnType* ft = FcnType::cast(aType);
        const OOTag* tag = ft ? OOTagHandler::tagOf(ft) : nullptr;
        if (!tag || !tag->owningType())
            return nullptr;
        ClassType* owningClass = ClassType::cast(tag->owningType());
        if (!owningClass && StructType::isa(tag->owningType()))
            owningClass = ClassType::cast(fClassRaising->lower(tag->owningType()));
        if (!owningClass) {
            client_assertion_failed(kPath, 120, "owningClass != 0");
            return nullptr;
        }
        const MethodKind kind = tag->methodKind();
        // The method type says it from now on (the function type is its signature).
        if (OOTagHandler* h = OOTagHandler::of(ctx()))
            h->clearMethodOwner(ft);
        auto* b = new (pool()) MethodTypeBuilder(ctx(), pool(), kind);
        initBuilder(b, ft);
        b->addClass(builder(owningClass));
        for (int i = 0; i < ft->numInputs(); ++i)
            b->addInput(builder(fClassRaising->lower(ft->inputType(i))));
        for (int j = 0; j < ft->numOutputs(); ++j)
            b->addOutput(builder(fClassRaising->lower(ft->outputType(j))));
        return b;
    }

  private:
    ClassTypeRaising* fClassRaising;
};

class MethodScopeRaising final : public TypedScopeLowering {
  public:
    MethodScopeRaising(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypes, bool aClassPhase)
        : TypedScopeLowering(aCtx, aPool, aScope, aTypes, nullptr), fClassPhase(aClassPhase) {}
    ~MethodScopeRaising() override = default;

  protected:
    // Method types that exist already keep their types.
    bool lowerType(Type* aType, Type** aOut) override {
        if (MethodType::isa(aType)) {
            *aOut = aType;
            return false;
        }
        return TypedScopeLowering::lowerType(aType, aOut);
    }
    bool lowerFcnCfg(Fcn*, Fcn* aLoweredFcn) override {
        return cg_class_lowering_replace_in_body(*this, aLoweredFcn, !fClassPhase);
    }

  private:
    bool fClassPhase;
};

} // namespace lowering::classRaisingImpl

} // namespace CG

void cg_raise_struct_to_class_scope(CG::Scope* aScope) {
    using namespace CG;
    using namespace CG::lowering::classRaisingImpl;
    if (!aScope)
        return;
    CG_Ctx* ctx = aScope->ctx();
    MemPool* scratch = cg_pool_create_(ctx, kPath, 160);
    try {
        // Raising reads the tags that lowering left (OOTagHandler::tagOf needs no handler); it
        // registers none of its own.
        ClassTypeRaising classes(ctx);
        MethodScopeRaising first(ctx, scratch, aScope, &classes, true);
        first.lower();
        first.lowerScopeFcnsTrivial();
        first.prune();
        {
            MethodTypeRaising methods(ctx, &classes);
            MethodScopeRaising second(ctx, scratch, aScope, &methods, false);
            second.lower();
            // The bodies are left as they are: a function's value keeps the function's own type,
            // which a method keeps as its signature.
            second.prune();
        }
    } catch (...) {
        cg_pool_destroy(ctx, scratch);
        throw;
    }
    cg_pool_destroy(ctx, scratch);
}

namespace CG::transform {
void RaiseStructToClass::processScope(Scope* aScope) const {
    cg_raise_struct_to_class_scope(aScope);
}
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(RaiseStructToClass)
