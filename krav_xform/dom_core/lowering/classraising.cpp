// Class raising: structs and function types that kept an object-oriented tag become classes and
// method types again. Classes come first (phase one), method types afterwards (phase two), since a
// method type names its class. The IR has no class constants: a struct that a constant holds
// stays a struct, and so do the function types of its methods.

#include "krav_xform/dom_core/lowering/classlowering.hpp"

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/ootag.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace lowering::classRaisingImpl {

constexpr const char* kPath = "dom_core/lowering/classraising";

// The tagged structs that the value of a constant of type aType holds (itself, its fields and
// elements, by value), into aOut; aSeen keeps the walk linear in the types.
void collectHeldStructs(Type* aType, IdSet<Type*>& aSeen, IdSet<Type*>& aOut) {
    while (aType && !aSeen.contains(aType)) {
        aSeen.put(aType);
        if (MatrixType* m = MatrixType::cast(aType)) {
            aType = m->base();
            continue;
        }
        AggregateType* a = AggregateType::cast(aType);
        if (!a)
            return;
        if (StructType::isa(a) && OOTagHandler::tagOf(a))
            aOut.put(a);
        for (int i = 0; i + 1 < a->numFields(); ++i)
            collectHeldStructs(a->fieldType(i), aSeen, aOut);
        aType = a->numFields() ? a->fieldType(a->numFields() - 1) : nullptr;
    }
}

// The tagged structs that some constant of the scope tree holds: one in a function body or a
// variable's initial value.
void collectConstStructs(Scope* aScope, MemPool* aPool, IdSet<Type*>& aOut) {
    IdSet<Type*> seen(aPool);
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym)) {
            if (v->initialValue())
                collectHeldStructs(v->initialValue()->type(), seen, aOut);
            return;
        }
        Fcn* f = Fcn::cast(aSym);
        if (!f || !f->cfg())
            return;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (ConstExpr* c = ConstExpr::cast(n); c && !n->markedForDeletion() && c->value() && !Fcn::isa(c->value()))
                collectHeldStructs(c->value()->type(), seen, aOut);
    });
}

class ClassTypeRaising final : public TypeLowering {
  public:
    // aKept: tagged structs that stay structs.
    ClassTypeRaising(CG_Ctx* aCtx, const IdSet<Type*>& aKept)
        : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()), fKept(aKept) {}
    ~ClassTypeRaising() override = default;
    bool kept(Type* aType) const { return fKept.contains(aType); }

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        StructType* st = StructType::cast(aType);
        const OOTag* tag = st ? OOTagHandler::tagOf(st) : nullptr;
        if (!tag || !tag->hasFieldVisibilities() || kept(st))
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

  private:
    const IdSet<Type*>& fKept;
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
        if (!tag || !tag->owningType() || fClassRaising->kept(tag->owningType()))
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
        IdSet<Type*> kept(scratch);
        collectConstStructs(aScope, scratch, kept);
        ClassTypeRaising classes(ctx, kept);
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
