// Class lowering: classes become structs and method types plain function types. The object-oriented
// tags on the new types keep what raising needs to undo it.

#include "krav_xform/dom_core/lowering/classlowering.hpp"

#include <string>

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/ootag.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

namespace lowering::classLoweringImpl {

constexpr const char* kPath = "dom_core/lowering/classlowering";

// Makes the inner builder's type and gives it its object-oriented tag, once.
class TaggingBuilder final : public TypeBuilder {
  public:
    TaggingBuilder(TypeBuilder* aInner, OOTagHandler* aHandler) : fInner(aInner), fHandler(aHandler) {}
    Type* create() override {
        if (!fMade) {
            fMade = true;
            fType = fInner->create();
            if (fType && fHandler)
                tag(fType);
        }
        return fType;
    }
    Scope* scope() const override { return fInner->scope(); }

    // A class's visibilities for a struct, or a method's owner and kind for a function type.
    const Visibility* fVisibilities = nullptr;
    int fNumFields = 0;
    Type* fOwner = nullptr;
    MethodKind fKind = MethodKind::Ordinary;

  private:
    void tag(Type* aType) {
        if (fOwner)
            fHandler->setMethodOwner(aType, fOwner, fKind);
        else
            fHandler->setFieldVisibilities(aType, fVisibilities, fNumFields);
    }
    TypeBuilder* fInner;
    OOTagHandler* fHandler;
    bool fMade = false;
    Type* fType = nullptr;
};

class ClassTypeLowering final : public TypeLowering {
  public:
    ClassTypeLowering(CG_Ctx* aCtx, OOTagHandler* aHandler)
        : TypeLowering(aCtx, nullptr, LoweredTypesMap::internal()), fHandler(aHandler) {}
    ~ClassTypeLowering() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        if (ClassType* cls = ClassType::cast(aType))
            return lowerClass(cls);
        if (MethodType* mt = MethodType::cast(aType))
            return lowerMethod(mt);
        return nullptr;
    }

  private:
    TypeBuilder* lowerClass(ClassType* aClass) {
        auto* b = new (pool()) StructTypeBuilder(ctx(), pool());
        initBuilder(b, aClass);
        b->setTag((std::string(aClass->name() ? aClass->name() : "") + "_tag").c_str());
        const int n = aClass->numFields();
        auto* vis = static_cast<Visibility*>(mempool_alloc_fast(pool(), sizeof(Visibility) * (n + 1)));
        for (int i = 0; i < n; ++i) {
            const AggregateTypeField& f = aClass->field(i);
            // A field of a class type is lowered too, so that no class is left inside a struct.
            b->addField(f.fName, lowerInternal(f.fType), f.fBitWidth,
                        AggregateTypeFieldBuilder::DEFAULT_ALIGNMENT, false);
            vis[i] = f.fVisibility;
        }
        auto* t = new (pool()) TaggingBuilder(b, fHandler);
        t->fVisibilities = vis;
        t->fNumFields = n;
        fClasses.put(aClass, t);
        return t;
    }

    // Only a method of a class this lowering has already turned into a struct becomes a function type
    // (also when the class was lowered as a part of another type, which leaves no entry in the map of
    // lowered types).
    TypeBuilder* lowerMethod(MethodType* aMethod) {
        TypeBuilder* cls = nullptr;
        if (!aMethod->owningClass() || !fClasses.get(aMethod->owningClass(), cls) || !cls)
            return nullptr;
        Type* owner = cls->create();
        auto* b = new (pool()) FcnTypeBuilder(ctx(), pool());
        initBuilder(b, aMethod);
        if (FcnType* sig = aMethod->signature())
            b->setVariadic(sig->isVariadic());
        // Inputs and outputs lowered as well: a method taking its class by pointer must become the
        // function type of its lowered parameters.
        for (int i = 0; i < aMethod->numInputs(); ++i)
            b->addInput(lowerInternal(aMethod->inputType(i)));
        for (int j = 0; j < aMethod->numOutputs(); ++j)
            b->addOutput(lowerInternal(aMethod->outputType(j)));
        auto* t = new (pool()) TaggingBuilder(b, fHandler);
        t->fOwner = owner ? owner : aMethod->owningClass();
        t->fKind = aMethod->methodKind();
        return t;
    }

    OOTagHandler* fHandler;
    IdMap<ClassType*, TypeBuilder*> fClasses{pool()};
};

// Carries a function body over: constants and expression types that were replaced take their
// replacements; nothing else of the body is lowered.
bool replaceInBody(TypedScopeLowering& aLowering, Fcn* aLoweredFcn, bool aKeepFcnTypes) {
    Cfg* cfg = aLoweredFcn ? aLoweredFcn->cfg() : nullptr;
    if (!cfg || !cfg->firstNode())
        return false;
    bool changed = false;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        Symbol* r = nullptr;
        if (ConstExpr* c = ConstExpr::cast(n);
            c && c->value() && aLowering.replacement(c->value(), &r) && r) {
            c->setValue(static_cast<Const*>(r));
            changed = true;
        }
        if (Expr* e = Expr::cast(n); e && e->type() && aLowering.replacement(e->type(), &r) && r &&
                                     !(aKeepFcnTypes && MethodType::isa(r))) {
            e->setType(static_cast<Type*>(r));
            changed = true;
        }
    }
    return changed;
}

class MethodConstLowering final : public TypedScopeLowering {
  public:
    MethodConstLowering(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypes)
        : TypedScopeLowering(aCtx, aPool, aScope, aTypes, nullptr) {}
    ~MethodConstLowering() override = default;

  protected:
    bool lowerFcnCfg(Fcn*, Fcn* aLoweredFcn) override { return replaceInBody(*this, aLoweredFcn, false); }
};

} // namespace lowering::classLoweringImpl

bool cg_class_lowering_replace_in_body(TypedScopeLowering& aLowering, Fcn* aLoweredFcn, bool aKeepFcnTypes) {
    return lowering::classLoweringImpl::replaceInBody(aLowering, aLoweredFcn, aKeepFcnTypes);
}

} // namespace CG

void cg_lower_class_to_struct_scope(CG::Scope* aScope) {
    using namespace CG;
    using namespace CG::lowering::classLoweringImpl;
    if (!aScope)
        return;
    CG_Ctx* ctx = aScope->ctx();
    MemPool* scratch = cg_pool_create_(ctx, kPath, 60);
    try {
        // The handler stays registered: the tags it keeps are what raising reads.
        OOTagHandler* handler = OOTagHandler::ensure(ctx);
        ClassTypeLowering types(ctx, handler);
        MethodConstLowering lowering(ctx, scratch, aScope, &types);
        lowering.lower();
        lowering.lowerScopeFcnsTrivial();
        lowering.prune();
    } catch (...) {
        cg_pool_destroy(ctx, scratch);
        throw;
    }
    cg_pool_destroy(ctx, scratch);
}

namespace CG::transform {
void LowerClassToStruct::processScope(Scope* aScope) const {
    cg_lower_class_to_struct_scope(aScope);
}
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(LowerClassToStruct)
