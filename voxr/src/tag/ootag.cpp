// The object-oriented tag and its handler. A tag's visibility array lives in the context's tag pool
// and goes with it (a tag is replaced, not edited, so an old array is never read again).

#include "voxr/tag/ootag.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "voxr/export/include/voxr/tag/ootag";

bool sameSort(const CG_Obj* aA, const CG_Obj* aB) {
    if (StructType::isa(aA) || StructType::isa(aB))
        return StructType::isa(aA) && StructType::isa(aB);
    if (FcnType::isa(aA) || FcnType::isa(aB))
        return FcnType::isa(aA) && FcnType::isa(aB);
    return cg_const_is_function(aA) && cg_const_is_function(aB);
}
} // namespace

Visibility VisibilityArray::get(int aIndex) const {
    if (!(aIndex >= 0 && aIndex < fSize)) {
        client_assertion_failed(kPath, __LINE__, "aIndex>=0 && aIndex<fSize");
        return Visibility::Public;
    }
    return fItems[aIndex];
}

OOTag* OOTag::copyInto(MemPool* aPool) const {
    auto* t = new (aPool) OOTag;
    if (fHasFields) {
        const int n = fFields.size();
        Visibility* items = nullptr;
        if (n) {
            items = static_cast<Visibility*>(mempool_alloc_fast(aPool, sizeof(Visibility) * n));
            for (int i = 0; i < n; ++i)
                items[i] = fFields.get(i);
        }
        t->fFields = VisibilityArray(items, n);
    }
    t->fHasFields = fHasFields;
    t->fOwner = fOwner;
    t->fMethodKind = fMethodKind;
    t->fHasVisibility = fHasVisibility;
    t->fVisibility = fVisibility;
    return t;
}

Tag* OOTag::clone(MemPool* aPool) const {
    return copyInto(aPool);
}

StringBuffer OOTag::toPrettyPrintString() const {
    StringBuffer b("oo");
    for (int i = 0; fHasFields && i < fFields.size(); ++i) {
        b.append(i ? ", " : " ");
        b.append(cg_visibility_name(fFields.get(i)));
    }
    if (fOwner) {
        b.append(" method of ");
        b.append(fOwner->name() ? fOwner->name() : "?");
        b.append(" ");
        b.append(cg_method_kind_name(fMethodKind));
    }
    if (fHasVisibility) {
        b.append(" ");
        b.append(cg_visibility_name(fVisibility));
    }
    return b;
}

void OOTagHandler::derived(CG_Obj* aNew, const CG_Obj* aOld) {
    if (sameSort(aNew, aOld))
        TagHandler::derived(aNew, aOld);
}

OOTag* OOTagHandler::editable(CG_Obj* aObj) {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    if (!ctx)
        return nullptr;
    const OOTag* old = tagOf(aObj);
    OOTag* t = old ? old->copyInto(cg_ctx_tag_pool(ctx)) : new (cg_ctx_tag_pool(ctx)) OOTag;
    putTag(aObj, t);
    return t;
}

void OOTagHandler::setFieldVisibilities(Type* aStruct, const Visibility* aVisibilities, int aNumFields) {
    OOTag* t = editable(aStruct);
    if (!t)
        return;
    Visibility* items = nullptr;
    if (aNumFields > 0) {
        items = static_cast<Visibility*>(
            mempool_alloc_fast(cg_ctx_tag_pool(aStruct->ctx()), sizeof(Visibility) * aNumFields));
        for (int i = 0; i < aNumFields; ++i)
            items[i] = aVisibilities[i];
    }
    t->fFields = VisibilityArray(items, aNumFields > 0 ? aNumFields : 0);
    t->fHasFields = true;
}

void OOTagHandler::setMethodOwner(Type* aFcnType, Type* aOwner, MethodKind aKind) {
    if (OOTag* t = editable(aFcnType)) {
        t->fOwner = aOwner;
        t->fMethodKind = aKind;
    }
}

void OOTagHandler::setVisibility(CG_Obj* aFcn, Visibility aVisibility) {
    if (OOTag* t = editable(aFcn)) {
        t->fHasVisibility = true;
        t->fVisibility = aVisibility;
    }
}

void OOTagHandler::clearMethodOwner(Type* aFcnType) {
    const OOTag* old = tagOf(aFcnType);
    if (!old || !old->fOwner)
        return;
    if (!old->fHasFields && !old->fHasVisibility) {
        putTag(aFcnType, nullptr);
        return;
    }
    if (OOTag* t = editable(aFcnType))
        t->fOwner = nullptr, t->fMethodKind = MethodKind::Ordinary;
}

const OOTag* OOTagHandler::tagOf(const CG_Obj* aObj) {
    return aObj ? dynamic_cast<const OOTag*>(aObj->tag(Tag::OBJECT_ORIENTED)) : nullptr;
}

OOTagHandler* OOTagHandler::of(CG_Ctx* aCtx) {
    TagHandlerRegistry* r = cg_ctx_handler_registry(aCtx);
    return r ? dynamic_cast<OOTagHandler*>(r->handler(Tag::OBJECT_ORIENTED)) : nullptr;
}

OOTagHandler* OOTagHandler::ensure(CG_Ctx* aCtx) {
    TagHandlerRegistry* r = cg_ctx_handler_registry(aCtx);
    if (!r)
        return nullptr;
    if (TagHandler* h = r->handler(Tag::OBJECT_ORIENTED))
        return dynamic_cast<OOTagHandler*>(h);
    auto* made = new (cg_ctx_pool(aCtx)) OOTagHandler;
    cg_ctx_register_handler(aCtx, made);
    return made;
}

const char* cg_visibility_name(Visibility aVisibility) {
    switch (aVisibility) {
    case Visibility::Protected:
        return "protected";
    case Visibility::Private:
        return "private";
    default:
        return "public";
    }
}

const char* cg_method_kind_name(MethodKind aKind) {
    switch (aKind) {
    case MethodKind::Static:
        return "static";
    case MethodKind::Constructor:
        return "constructor";
    case MethodKind::Destructor:
        return "destructor";
    case MethodKind::Virtual:
        return "virtual";
    default:
        return "ordinary";
    }
}

} // namespace CG
