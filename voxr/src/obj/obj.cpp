#include "voxr/obj/obj.hpp"

#include "voxr/base/ctx.hpp"

#include <cstdio>
#include <functional>

#include "../tag/tagregistry.hpp"

namespace {
struct KindInfo {
    int code;
    const char* text;
    bool isSymbol;
};
constexpr KindInfo kKinds[] = {
#define CG_OBJ_KIND(name, code, text, isSymbol) {code, text, isSymbol},
#include "voxr/obj/objkind.def"
};
const KindInfo* findKind(int aKind) {
    for (const KindInfo& k : kKinds)
        if (k.code == aKind)
            return &k;
    return nullptr;
}
} // namespace

const char* cg_obj_kind_name(int aKind) {
    const KindInfo* k = findKind(aKind);
    return k ? k->text : nullptr;
}

const char* cg_obj_kind_name(int aKind, char (&aBuffer)[24]) {
    if (const KindInfo* k = findKind(aKind))
        return k->text;
    std::snprintf(aBuffer, sizeof aBuffer, "Obj(%d)", aKind);
    return aBuffer;
}

bool cg_obj_kind_is_symbol(int aKind) {
    const KindInfo* k = findKind(aKind);
    return k && k->isSymbol;
}

CG_Obj::~CG_Obj() {
    // An object that keeps its tags aside has dropped them in its own destructor.
    if (!(fKind & kTagsAside) && fWord.fTags)
        CG::TagRegistry::dropAll(this);
}

CG::TagList** CG_Obj::asideTagSlot(bool /*aMake*/) const {
    return nullptr;
}

CG::TagList* CG_Obj::asideTags() const {
    CG::TagList** slot = (fKind & kHasAsideTags) ? asideTagSlot() : nullptr;
    return slot ? *slot : nullptr;
}

CG::TagList** CG_Obj::makeAsideTagSlot() {
    CG::TagList** slot = asideTagSlot(true);
    fKind |= kHasAsideTags;
    fFlagWord |= kRawKeptAside;
    return slot;
}

void CG_Obj::copyFlagsFrom(const CG_Obj* aFrom) {
    if (aFrom)
        assignFlags(aFrom->flags() & kPublicFlagMask);
}

void cg_obj_note_shared_edit(const CG_Obj* aObj) {
    if (CG_Ctx* c = aObj ? aObj->ctx() : nullptr)
        c->noteSharedEdit();
}

std::size_t CG_Obj::hashCode() const {
    return std::hash<const void*>()(this);
}
