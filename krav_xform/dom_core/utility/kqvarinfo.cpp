/*
 * Turns the value recorded in a variable's tag into a code-generation constant. KQCGTag::of
 * fetches the tag from the object, KQVarInfoStruct::cast narrows it by kind, and
 * constFromVarInfoValue chooses a conversion by the kind of the value before passing it to
 * ConstFactory. Tags get onto objects through the handler, which ensure finds in or adds to the
 * context's registry, and attach stores a pool clone rather than the caller's tag. Both conversion
 * helpers return an empty Ref to mean that the original value should be used.
 */
#include "krav_xform/dom_core/utility/kqvarinfo.hpp"

#include <typeinfo>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "krav_xform/dom_core/utility/kqvarinfo.cpp";

// A code-generation copy of an aggregate value, built element by element and field by field; empty
// when the value needs no conversion.
Ref<Value> convertAggregate(const ValueFactory& aFactory, const Value* aValue) {
    if (!aValue)
        return Ref<Value>();
    if (StaticMatrixValue::isa(aValue)) {
        const auto* m = static_cast<const StaticMatrixValue*>(aValue);
        auto* type = StaticMatrixType::cast(m->type());
        Ref<Value> made = type ? aFactory.matrixValueCGRef(type) : Ref<Value>();
        auto* to = static_cast<StaticMatrixValue*>(made.get());
        if (!to)
            return Ref<Value>();
        // An unknown element count is taken as 0, so the new matrix is returned with no elements
        // copied.
        const std::int64_t n = m->numElements().isKnown() ? m->numElements().toInt64() : 0;
        for (std::int64_t i = 0; i < n && i < to->numElements().toInt64(); ++i) {
            const Value* element = m->element(static_cast<int>(i));
            const Ref<Value> converted = convertAggregate(aFactory, element);
            // Recursion gives an empty Ref for scalar elements, which are then stored as they are;
            // only nested matrices and structs are replaced by converted copies. Null elements are
            // skipped.
            if (element)
                to->setElement(static_cast<int>(i), converted.get() ? *converted.get() : *element);
        }
        return made;
    }
    if (StructValue::isa(aValue)) {
        const auto* s = static_cast<const StructValue*>(aValue);
        auto* type = AggregateType::cast(s->type());
        Ref<Value> made = type ? aFactory.structValueCGRef(type) : Ref<Value>();
        auto* to = static_cast<StructValue*>(made.get());
        if (!to)
            return Ref<Value>();
        for (int i = 0; i < s->numFields() && i < to->numFields(); ++i) {
            const Value* field = s->field(i);
            const Ref<Value> converted = convertAggregate(aFactory, field);
            if (field && to->field(i))
                to->setField(i, converted.get() ? *converted.get() : *field);
        }
        return made;
    }
    return Ref<Value>();
}

// aFrom held in a fresh value of aType: numbers are converted to the type; other scalars are copied
// when they have the same shape. Empty when they do not.
Ref<Value> scalarOfType(const ValueFactory& aFactory, Type* aType, const Value* aFrom) {
    Ref<Value> fresh = aFactory.valueRef(aType);
    Value* to = fresh.get();
    if (!to)
        return Ref<Value>();
    if (auto* q = QuasiNumericValue::cast(to)) {
        const auto* from = QuasiNumericValue::isa(aFrom) ? static_cast<const QuasiNumericValue*>(aFrom) : nullptr;
        if (!from)
            return Ref<Value>();
        q->setFxpValue(from->toFxpValue());
        return fresh;
    }
    // The concrete classes must match exactly before blindCopy. aFrom is dereferenced here, so it
    // must not be null.
    if (typeid(*to) != typeid(*aFrom))
        return Ref<Value>();
    to->blindCopy(*aFrom);
    return fresh;
}

} // namespace

KQCGTag::~KQCGTag() = default;

Tag* KQCGTag::clone(MemPool* aPool) const {
    return new (aPool) KQCGTag(*this);
}

bool KQCGTag::isa(const Tag* aTag) {
    // Only a host tag has a kind field to read.
    const auto* t = dynamic_cast<const KQCGTag*>(aTag);
    // The unsigned subtraction checks both ends at once: a kind one below KQCG_VAR_INFO_TAG wraps
    // to 4294967295 and fails the comparison.
    return t && static_cast<std::uint32_t>(t->fType) - static_cast<std::uint32_t>(KQCG_VAR_INFO_TAG) <
                    kNumKQCGTagTypes;
}

const KQCGTag* KQCGTag::of(const CG_Obj* aObj) {
    const Tag* t = aObj ? aObj->tag(Tag::KQ_CG) : nullptr;
    return isa(t) ? static_cast<const KQCGTag*>(t) : nullptr;
}

KQCGTag* KQCGTag::of(CG_Obj* aObj) {
    return const_cast<KQCGTag*>(of(static_cast<const CG_Obj*>(aObj)));
}

KQVarInfoStruct::~KQVarInfoStruct() = default;

// attach sees only a KQCGTag reference, so this override is what keeps the derived part, including
// the value, when a tag is copied.
Tag* KQVarInfoStruct::clone(MemPool* aPool) const {
    return new (aPool) KQVarInfoStruct(*this);
}

const KQVarInfoStruct* KQVarInfoStruct::cast(const Tag* aTag) {
    if (!KQCGTag::isa(aTag) || !static_cast<const KQCGTag*>(aTag)->isa(KQCG_VAR_INFO_TAG))
        return nullptr;
    return dynamic_cast<const KQVarInfoStruct*>(aTag);
}

void KQCGTagHandler::attach(CG_Obj* aObj, const KQCGTag& aTag) {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    // An object that is null or has no context gets no tag, and the caller is not told.
    if (ctx)
        putTag(aObj, aTag.clone(cg_ctx_tag_pool(ctx)));
}

KQCGTagHandler* KQCGTagHandler::ensure(CG_Ctx* aCtx) {
    if (!aCtx)
        return nullptr;
    TagHandler* h = aCtx->handlerRegistry()->handler(Tag::KQ_CG);
    if (!h) {
        auto* made = new (cg_ctx_pool(aCtx)) KQCGTagHandler;
        aCtx->handlerRegistry()->registerHandler(made);
        return made;
    }
    // Gives null when the registered handler is of another class.
    return dynamic_cast<KQCGTagHandler*>(h);
}

Const* constFromVarInfoValue(Var* aVar, Size64& aNumElements) {
    // Cleared first so that every early return reports 0 elements.
    aNumElements = 0;
    if (!aVar || !aVar->ctx())
        return nullptr;
    CG_Ctx* ctx = aVar->ctx();
    Scope* scope = aVar->scope();
    const ValueFactory values(ctx, scope ? scope->pool() : cg_ctx_pool(ctx));
    ConstFactory consts(ctx, scope);

    const KQVarInfoStruct* info = KQVarInfoStruct::cast(KQCGTag::of(aVar));
    if (!info || !info->hasValue())
        return nullptr;
    const Value* value = info->value;
    if (!value) {
        client_assertion_failed(kPath, __LINE__, "mData!=0");
        return nullptr;
    }
    // Counted on the original value: a 3-by-4 matrix gives 12, a scalar or struct 1.
    const Size64 count = StaticMatrixValue::isa(value) ? static_cast<const StaticMatrixValue*>(value)->numElements()
                                                       : Size64(1);

    Const* made = nullptr;
    if (value->valueKind() == Value::ScalarKind) {
        // The constant takes the variable's type when the scalar fits it; otherwise it is built
        // from the recorded value unchanged.
        const Ref<Value> ofType = scalarOfType(values, aVar->type(), value);
        made = consts.createConst(ofType.get() ? ofType.get() : value, nullptr, Const::Predicate());
    } else if (value->valueKind() == Value::MatrixKind || value->valueKind() == Value::AggregateKind) {
        const Ref<Value> converted = convertAggregate(values, value);
        made = consts.createConst(converted.get() ? converted.get() : value, nullptr, Const::Predicate());
    } else {
        made = consts.createConst(value, nullptr, Const::Predicate());
    }
    aNumElements = count;
    return made;
}

} // namespace CG
