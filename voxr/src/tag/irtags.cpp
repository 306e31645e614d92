#include "voxr/tag/irtags.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/obj/symbol.hpp"

namespace CG {

StringBuffer MemcpyCompleteCopyTag::toPrettyPrintString() const {
    StringBuffer b;
    b.appendFormat("MemcpyCompleteCopy(lhs %d, rhs %d%s)", fLhsArgIndex, fRhsArgIndex,
                   fComplete ? ", complete" : "");
    return b;
}

void WasEnumTypeTag::setOriginalType(Type* aType) {
    fOriginalType = aType;
    fOriginalTypeHash = aType ? aType->hash() : 0;
}

StringBuffer WasEnumTypeTag::toPrettyPrintString() const {
    StringBuffer b("WasEnumType(");
    b.append(fOriginalType && fOriginalType->name() ? fOriginalType->name() : "?");
    b.append(")");
    return b;
}

StringBuffer WasEnumConstTag::toPrettyPrintString() const {
    StringBuffer b("WasEnumConst(");
    bool first = true;
    for (int o : fOrdinals) {
        if (!first)
            b.append(", ");
        b.append(o);
        first = false;
    }
    b.append(")");
    if (fName)
        b.append(" ").append(fName);
    return b;
}

OriginTag::OriginTag(const OriginTag& aOther)
    : GenericTagCategory<OriginTag>(aOther), fOrigin(aOther.fOrigin) {}

OriginTag::~OriginTag() {
    for (NameCell* c = fNames; c;) {
        NameCell* next = c->next;
        mempool_recycle(c);
        c = next;
    }
}

Tag* OriginTag::clone(MemPool* aPool) const {
    OriginTag* t = cloneInPool(aPool, *this); // the copy constructor takes no names: they go here
    for (const NameCell* c = fNames; c; c = c->next)
        t->addName(c->name);
    return t;
}

void OriginTag::addName(const char* aName) {
    auto* c = static_cast<NameCell*>(mempool_alloc_fast(mempool_of(this), sizeof(NameCell)));
    c->name = aName;
    c->next = nullptr;
    (fLastName ? fLastName->next : fNames) = c;
    fLastName = c;
}

StringBuffer OriginTag::toPrettyPrintString() const {
    StringBuffer b;
    b.appendFormat("origin %d", static_cast<int>(fOrigin));
    for (const NameCell* c = fNames; c; c = c->next)
        b.append(" ").append(c->name ? c->name : "?");
    return b;
}

int OriginTag::numNames() const {
    int n = 0;
    for (const NameCell* c = fNames; c; c = c->next)
        ++n;
    return n;
}

const char* OriginTag::name(int aIndex) const {
    const NameCell* c = fNames;
    while (c && aIndex-- > 0)
        c = c->next;
    return aIndex < 0 && c ? c->name : nullptr;
}

OriginTag* OriginTag::tagFor(const CG_Obj* aVar) {
    if (!aVar || !aVar->ctx())
        return nullptr;
    ensureCategoryRegistered(aVar->ctx());
    return getOrCreateTag(aVar);
}

OriginTag::Origin OriginTag::origin(const CG_Obj* aVar) {
    const OriginTag* t = getTag(aVar);
    return t ? t->fOrigin : GENERATED;
}

void OriginTag::setOrigin(const CG_Obj* aVar, Origin aOrigin) {
    if (OriginTag* t = tagFor(aVar))
        t->fOrigin = aOrigin;
}

OriginTag::Origin OriginTag::maxOrigin(const CG_Obj* aA, const CG_Obj* aB) {
    const Origin a = origin(aA), b = origin(aB);
    return a > b ? a : b;
}

void OriginTag::pushOrigin(const CG_Obj* aVar, const CG_Obj* aFrom) {
    const Origin o = maxOrigin(aVar, aFrom);
    if (o != origin(aVar))
        setOrigin(aVar, o);
}

void OriginTag::pushNameAndOrigin(const CG_Obj* aKept, const CG_Obj* aRemoved) {
    OriginTag* kept = tagFor(aKept);
    if (!kept || !aRemoved || aRemoved == aKept)
        return;
    const OriginTag* removed = getTag(aRemoved);
    if (removed && removed->fOrigin > kept->fOrigin)
        kept->fOrigin = removed->fOrigin;
    if (const Symbol* s = Symbol::cast(aRemoved); s && s->name())
        kept->addName(s->name());
    if (removed)
        for (const NameCell* c = removed->fNames; c; c = c->next)
            kept->addName(c->name);
}

} // namespace CG
