// Access descriptors: one memory reference of a statement. See loopanalysisutils.hpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/accessdesc";
}

AccessDesc::AccessDesc(const AccessDesc& aOther, MemPool* aPool)
    : fAccessExpr(aOther.fAccessExpr), fPool(aPool), fBaseVar(aOther.fBaseVar), fIsWrite(aOther.fIsWrite),
      fIsDimsExpr(aOther.fIsDimsExpr), fMustAccess(aOther.fMustAccess) {
    if (aOther.fTopComponent)
        fTopComponent.reset(aOther.fTopComponent->clone(aPool));
}

AccessDesc* AccessDesc::clone(MemPool* aPool) const { return new (aPool) AccessDesc(*this, aPool); }

void AccessDesc::setBaseVar(Var* aBaseVar) {
    if (fBaseVar) {
        client_assertion_failed(kFile, 40, "!fBaseVar");
        return;
    }
    if (!aBaseVar) {
        client_assertion_failed(kFile, 41, "aBaseVar");
        return;
    }
    fBaseVar = aBaseVar;
}

Expr* AccessDesc::accessExpr() const {
    if (!fAccessExpr)
        client_assertion_failed(kFile, 50, "fAccessExpr");
    return fAccessExpr;
}

void AccessDesc::setAccessExpr(Expr* aExpr) {
    if (fAccessExpr) {
        client_assertion_failed(kFile, 56, "!fAccessExpr");
        return;
    }
    if (!aExpr) {
        client_assertion_failed(kFile, 57, "aExpr");
        return;
    }
    fAccessExpr = aExpr;
}

void AccessDesc::setTopComponent(AccessComponent* aComp, MemPool*) {
    if (fTopComponent.get()) {
        client_assertion_failed(kFile, 64, "! fTopComponent.get()");
        return;
    }
    fTopComponent.reset(aComp);
}

AccessComponentArray* AccessDesc::accessComponents(MemPool* aPool) const {
    LinkedList<AccessComponent*, DummyComparator> list(aPool);
    for (AccessComponent* c = fTopComponent.get(); c;) {
        list.append(c);
        if (c->type() == MatSubComponentType) {
            c = c->castToMatSubComponent()->getNextComponent();
            continue;
        }
        if (c->type() != StructMemberComponentType) {
            client_assertion_failed(kFile, 90, "aComp->type() == StructMemberComponentType");
            break;
        }
        // Only the first field component is followed.
        const StructMemberComponent* s = c->castToStructMemberComponent();
        AccessComponent* next = nullptr;
        for (int k = 0; k < s->fieldComponents().size() && !next; ++k)
            next = s->fieldComponents().get(k);
        c = next;
    }
    auto* out = new (aPool) AccessComponentArray(aPool, list.size());
    int i = 0;
    for (auto* cell = list.first(); cell != list.header(); cell = cell->next())
        out->set(i++, cell->value());
    return out;
}

void AccessDesc::getMivHelper(IdMap<int, int>& aMap, AccessComponent* aComponent, MemPool* aPool) {
    if (!aComponent)
        return;
    if (aComponent->type() == MatSubComponentType) {
        const IndexingItemArray& items = aComponent->castToMatSubComponent()->indices();
        for (int k = 0; k < items.size(); ++k)
            if (IndexingItem* ii = items.get(k))
                ii->updateMivLevelMap(aMap, aPool);
        return;
    }
    if (aComponent->type() != StructMemberComponentType) {
        client_assertion_failed(kFile, 130, "aComponent->type() == StructMemberComponentType");
        return;
    }
    // The fields of one member are alternatives: the largest count of them counts.
    const StructMemberComponent* s = aComponent->castToStructMemberComponent();
    IdMap<int, int> most(aPool);
    for (int k = 0; k < s->fieldComponents().size(); ++k) {
        AccessComponent* fc = s->fieldComponents().get(k);
        if (!fc)
            continue;
        IdMap<int, int> one(aPool);
        getMivHelper(one, fc, aPool);
        for (auto& e : one.entries()) {
            int have = 0;
            most.get(e.fKey, have);
            most.put(e.fKey, std::max(have, e.fValue));
        }
    }
    for (auto& e : most.entries()) {
        int have = 0;
        aMap.get(e.fKey, have);
        aMap.put(e.fKey, have + e.fValue);
    }
}

void AccessDesc::getMivInfo(IdMap<int, int>& aMap) const { getMivHelper(aMap, fTopComponent.get(), fPool); }

void AccessDesc::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const {
    const char* name = !fBaseVar ? "<OTHER_MEMORY>" : fBaseVar->name() ? fBaseVar->name() : "<nameless>";
    if (aCompact) {
        aBuf.appendFormat("(%s, ", name);
        if (fTopComponent)
            fTopComponent->toStringBuf(aBuf, aIndent + 1, true);
        aBuf.append(")");
        return;
    }
    for (unsigned k = 0; k < aIndent; ++k)
        aBuf.append(' ');
    aBuf.appendFormat("%s%s%s basevar=%s%s\n", fMustAccess ? "" : "may ", fIsDimsExpr ? "dims " : "",
                      fIsWrite ? "write" : "read", name, fTopComponent ? " (" : " ;");
    if (!fTopComponent)
        return;
    fTopComponent->toStringBuf(aBuf, aIndent + 1, false);
    for (unsigned k = 0; k < aIndent; ++k)
        aBuf.append(' ');
    aBuf.append(");\n");
}

void AccessDesc::dump() const {
    StringBuffer b;
    toStringBuf(b, 0, false);
    std::fputs(b.c_str(), stderr);
}

const char* AccessDesc::dumpToCStr() const {
    StringBuffer b;
    toStringBuf(b, 0, false);
    return strdup(b.c_str());
}

} // namespace CG::analysis
