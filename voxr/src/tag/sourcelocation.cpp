#include "voxr/tag/sourcelocation.hpp"

#include "voxr/base/ctx.hpp"

namespace CG {

StringBuffer TagSourceLocation::toString() const {
    StringBuffer b;
    if (fPath)
        b.append(fPath);
    if (fLine > 0) {
        b.append(':').append(fLine);
        if (fColumn > 0)
            b.append(':').append(fColumn);
    }
    return b;
}

void TagHandlerForSourceLocation::created(CG_Obj* aObj) {
    if (fCurrent && aObj && !aObj->tag(kind()))
        attachTag(aObj, fCurrent);
}

void TagHandlerForSourceLocation::attachTag(CG_Obj* aObj, const Tag* aTag) {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    if (!ctx)
        return;
    putTag(aObj, aTag ? aTag->clone(cg_ctx_tag_pool(ctx)) : nullptr);
}

TagHandlerForSourceLocation* TagHandlerForSourceLocation::of(const CG_Ctx* aCtx) {
    if (!aCtx)
        return nullptr;
    return dynamic_cast<TagHandlerForSourceLocation*>(aCtx->handlerRegistry()->handler(Tag::SOURCE_LOCATION));
}

TagCreatorSourceLocationPropagator::TagCreatorSourceLocationPropagator(const CG_Obj* aObj, bool aEnabled) {
    if (!aEnabled || !aObj)
        return;
    if (TagHandlerForSourceLocation* h = TagHandlerForSourceLocation::of(aObj->ctx()))
        start(h, h->getTag(aObj));
}

TagCreatorSourceLocationPropagator::TagCreatorSourceLocationPropagator(CG_Ctx* aCtx, const Tag* aTag) {
    if (TagHandlerForSourceLocation* h = TagHandlerForSourceLocation::of(aCtx))
        start(h, aTag);
}

void TagCreatorSourceLocationPropagator::start(TagHandlerForSourceLocation* aHandler, const Tag* aTag) {
    fHandler = aHandler;
    fSaved = aHandler->currentSource();
    aHandler->setCurrentSource(aTag);
}

void TagCreatorSourceLocationPropagator::disable() {
    if (fHandler) {
        fHandler->setCurrentSource(fSaved);
        fHandler = nullptr;
    }
}

void cleanTagOnObj(CG_Obj* aObj) {
    if (TagHandlerForSourceLocation* h = aObj ? TagHandlerForSourceLocation::of(aObj->ctx()) : nullptr)
        h->putTag(aObj, nullptr);
}

void replaceTagWithDummy(CG_Obj* aObj) {
    if (TagHandlerForSourceLocation* h = aObj ? TagHandlerForSourceLocation::of(aObj->ctx()) : nullptr) {
        const TagSourceLocationDummy dummy;
        h->attachTag(aObj, &dummy);
    }
}

StringBuffer TagDrevant::toPrettyPrintString() const {
    StringBuffer b("drevant ");
    b.append(static_cast<int>(fValue));
    return b;
}

void TagHandlerForDrevant::putValue(CG_Obj* aObj, TagDrevant::DrevantTagValue aValue) {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    if (ctx)
        putTag(aObj, new (cg_ctx_tag_pool(ctx)) TagDrevant(aValue));
}

TagDrevant::DrevantTagValue TagHandlerForDrevant::valueOf(const CG_Obj* aObj) const {
    const auto* t = dynamic_cast<const TagDrevant*>(getTag(aObj));
    return t ? t->value() : TagDrevant::DREVANT_NONE;
}

TagHandlerForDrevant* TagHandlerForDrevant::ensure(CG_Ctx* aCtx) {
    if (!aCtx)
        return nullptr;
    TagHandler* h = aCtx->handlerRegistry()->handler(Tag::DREVANT);
    if (!h) {
        auto* made = new (cg_ctx_pool(aCtx)) TagHandlerForDrevant;
        aCtx->handlerRegistry()->registerHandler(made);
        return made;
    }
    return dynamic_cast<TagHandlerForDrevant*>(h);
}

} // namespace CG
