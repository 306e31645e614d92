// Access components: one level of a reference (a matrix subscript or a member selection), chained
// outward from the base variable. See loopanalysisutils.hpp.
#include <cstdio>
#include <cstring>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "krav_xform/dom_core/utility/cg_access_path.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/accesscomponent";
constexpr const char* kHeader = "export/include/krav_xform/analysis/loopanalysisutils";

void indent(StringBuffer& aBuf, unsigned aCount) {
    for (unsigned k = 0; k < aCount; ++k)
        aBuf.append(' ');
}

void dumpText(const AccessComponent& aComp) {
    StringBuffer b;
    aComp.toStringBuf(b, 0, false);
    std::fputs(b.c_str(), stderr);
}
} // namespace

// ---------------------------------------------------------------- base

const MatSubComponent* AccessComponent::castToMatSubComponent() const {
    if (type() != MatSubComponentType) {
        client_assertion_failed(kHeader, 1, "type() == MatSubComponentType");
        return nullptr;
    }
    return static_cast<const MatSubComponent*>(this);
}

const StructMemberComponent* AccessComponent::castToStructMemberComponent() const {
    if (type() != StructMemberComponentType) {
        client_assertion_failed(kHeader, 2, "type() == StructMemberComponentType");
        return nullptr;
    }
    return static_cast<const StructMemberComponent*>(this);
}

AccessComponent* AccessComponent::clone(MemPool* aPool) const {
    if (type() == StructMemberComponentType)
        return new (aPool) StructMemberComponent(*castToStructMemberComponent(), aPool);
    if (type() != MatSubComponentType) {
        client_assertion_failed(kFile, 60, "type() == MatSubComponentType");
        return nullptr;
    }
    return new (aPool) MatSubComponent(*castToMatSubComponent(), aPool);
}

bool AccessComponent::equal(const AccessComponent& aOther, bool aDeep) const {
    if (type() != aOther.type() || inscrutable() || aOther.inscrutable())
        return false;
    if (type() == MatSubComponentType)
        return castToMatSubComponent()->equal(*aOther.castToMatSubComponent(), aDeep);
    return castToStructMemberComponent()->equal(*aOther.castToStructMemberComponent(), aDeep);
}

char* AccessComponent::dumpToCStr() const {
    StringBuffer b;
    toStringBuf(b, 0, false);
    return strdup(b.c_str());
}

// ---------------------------------------------------------------- matrix subscripts

MatSubComponent::MatSubComponent(const MatrixSubExpr* aMatSubExpr, MemPool* aPool)
    : AccessComponent(MatSubComponentType), fMatSubExpr(aMatSubExpr) {
    if (!(aPool && aMatSubExpr)) {
        client_assertion_failed(kFile, 120, "pool && aMatSubExpr");
        return;
    }
    fIndices.reset(new (aPool) IndexingItemArray(aPool, aMatSubExpr->numDimensions()));
}

MatSubComponent::MatSubComponent(const MatSubComponent& aOther, MemPool* aPool)
    : AccessComponent(aOther), fMatSubExpr(aOther.fMatSubExpr), fFlattened(aOther.fFlattened) {
    fIndices.reset(new (aPool) IndexingItemArray(*aOther.fIndices, aPool));
    if (aOther.fNextComponent)
        fNextComponent.reset(aOther.fNextComponent->clone(aPool));
}

void MatSubComponent::setNextComponent(AccessComponent* aComp, MemPool*) { fNextComponent.reset(aComp); }

MatrixType* MatSubComponent::getMatrixType() const {
    Expr* m = fMatSubExpr ? fMatSubExpr->matrix() : nullptr;
    return m ? MatrixType::cast(AccessPath::belowPointer(m->type())) : nullptr;
}

bool MatSubComponent::matTypesConsistent(const MatSubComponent& aOther) const {
    // Without a matrix type on either side nothing says the two index alike.
    MatrixType* mine = getMatrixType();
    MatrixType* other = aOther.getMatrixType();
    if (!mine || !other)
        return false;
    return mine->equals(other, true, true, true, false, false, false);
}

bool MatSubComponent::analyzable() const {
    if (inscrutable())
        return false;
    for (int k = 0; k < fIndices->size(); ++k)
        if (!fIndices->get(k) || !fIndices->get(k)->analyzable())
            return false;
    return true;
}

bool MatSubComponent::offsetDependsOnVar(Var* aVar) const {
    if (!fMatSubExpr)
        return false;
    for (int d = 0; d < fMatSubExpr->numDimensions(); ++d)
        if (ExprTools::containsVar(fMatSubExpr->subscript(d), aVar))
            return true;
    return false;
}

bool MatSubComponent::equal(const MatSubComponent& aOther, bool aDeep) const {
    if (inscrutable() || aOther.inscrutable())
        return false;
    if (fIndices->size() != aOther.fIndices->size())
        return false;
    for (int k = 0; k < fIndices->size(); ++k) {
        IndexingItem* a = fIndices->get(k);
        IndexingItem* b = aOther.fIndices->get(k);
        if (!a || !b || !a->equal(*b))
            return false;
    }
    if (!aDeep)
        return true;
    if (!aOther.fNextComponent)
        return !fNextComponent;
    if (!fNextComponent)
        return false;
    return fNextComponent->equal(*aOther.fNextComponent, true);
}

void MatSubComponent::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const {
    auto item = [&](int aK) {
        IndexingItem* ii = fIndices->get(aK);
        return ii ? ii->toString() : std::string("<null>");
    };
    if (!aCompact)
        indent(aBuf, aIndent);
    if (inscrutable())
        aBuf.append("<inscrutable> ");
    if (!aCompact) {
        aBuf.append("indexing(\n");
        for (int d = 0; d < fIndices->size(); ++d) {
            indent(aBuf, aIndent + 1);
            aBuf.appendFormat("dim %s%u: %s\n", d == 0 && fFlattened ? "F" : "", static_cast<unsigned>(d),
                              item(d).c_str());
        }
        indent(aBuf, aIndent);
        aBuf.append(");\n");
    } else {
        aBuf.append("<");
        for (int d = 0; d < fIndices->size(); ++d) {
            if (d)
                aBuf.append(", ");
            aBuf.append(item(d));
        }
        aBuf.append(">");
    }
    if (fNextComponent)
        fNextComponent->toStringBuf(aBuf, aIndent, false);
}

void MatSubComponent::dump() const { dumpText(*this); }

// ---------------------------------------------------------------- members

namespace {
int fieldCount(const StructMemberExpr* aExpr) {
    StructType* st = AccessPath::selectedStruct(aExpr);
    return st && st->numFields() > 0 ? st->numFields() : 1;
}
} // namespace

StructMemberComponent::StructMemberComponent(const StructMemberExpr* aExpr, MemPool* aPool)
    : AccessComponent(StructMemberComponentType), fStructMemberExpr(aExpr), fFieldComponents(aPool, fieldCount(aExpr)),
      fFields(aPool, fieldCount(aExpr)) {
    for (int k = 0; k < fFieldComponents.size(); ++k) {
        fFieldComponents.set(k, nullptr);
        fFields.set(k, false);
    }
    int selected = AccessPath::selectedStruct(aExpr) ? aExpr->fieldIndex() : 0;
    if (selected < 0 || selected >= fFields.size())
        selected = 0;
    fFields.set(selected, true);
}

StructMemberComponent::StructMemberComponent(const StructMemberComponent& aOther, MemPool* aPool)
    : AccessComponent(aOther), fStructMemberExpr(aOther.fStructMemberExpr),
      fFieldComponents(aPool, aOther.fFieldComponents.size()), fFields(aPool, aOther.fFields.size()) {
    for (int k = 0; k < fFields.size(); ++k) {
        bool hasField = aOther.fFields.get(k);
        AccessComponent* fieldComp = aOther.fFieldComponents.get(k);
        if (!(hasField || !fieldComp))
            client_assertion_failed(kFile, 300, "hasField || !fieldComp");
        fFields.set(k, hasField);
        fFieldComponents.set(k, fieldComp ? fieldComp->clone(aPool) : nullptr);
    }
}

StructMemberComponent::~StructMemberComponent() {
    for (int k = 0; k < fFieldComponents.size(); ++k) {
        poolDelete(fFieldComponents.get(k));
        fFieldComponents.set(k, nullptr);
    }
}

StructType* StructMemberComponent::getStructType() const { return AccessPath::selectedStruct(fStructMemberExpr); }

int StructMemberComponent::numFields() const { return fieldCount(fStructMemberExpr); }

void StructMemberComponent::addFieldComponent(int aFieldIndex, AccessComponent* aComp) {
    if (!(aFieldIndex < fFieldComponents.size()) || aFieldIndex < 0) {
        client_assertion_failed(kFile, 330, "aFieldIndex < fFieldComponents.size()");
        return;
    }
    fFields.set(aFieldIndex, true);
    fFieldComponents.set(aFieldIndex, aComp);
}

void StructMemberComponent::clearFields(MemPool*) {
    for (int k = 0; k < fFields.size(); ++k) {
        fFields.set(k, false);
        poolDelete(fFieldComponents.get(k));
        fFieldComponents.set(k, nullptr);
    }
}

bool StructMemberComponent::offsetDependsOnVar(Var*) const { return false; }

bool StructMemberComponent::equal(const StructMemberComponent& aOther, bool aDeep) const {
    if (inscrutable() || aOther.inscrutable())
        return false;
    if (fFields.size() != aOther.fFields.size())
        return false;
    for (int k = 0; k < fFields.size(); ++k) {
        if (fFields.get(k) != aOther.fFields.get(k))
            return false;
        AccessComponent* mine = fFieldComponents.get(k);
        AccessComponent* other = aOther.fFieldComponents.get(k);
        if (!mine != !other)
            return false;
        if (aDeep && mine) {
            if (!other) {
                client_assertion_failed(kFile, 380, "fieldComp2");
                return false;
            }
            if (!mine->equal(*other, true))
                return false;
        }
    }
    return true;
}

void StructMemberComponent::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const {
    auto indentation = [&] {
        if (!aCompact)
            indent(aBuf, aIndent);
    };
    if (inscrutable()) {
        indentation();
        aBuf.append("<inscrutable> ");
    }
    StructType* st = getStructType();
    for (int k = 0; k < fFields.size(); ++k) {
        if (!fFields.get(k))
            continue;
        indentation();
        if (st) {
            if (!(k >= 0 && k < st->numFields())) {
                client_assertion_failed(kFile, 420, "fidx >= 0 && fidx < st->numFields()");
                continue;
            }
            const char* name = st->fieldName(k);
            aBuf.appendFormat("field(%s);\n", name ? name : "");
        } else {
            const char* name = fStructMemberExpr ? fStructMemberExpr->fieldName() : nullptr;
            aBuf.appendFormat("*field(%s);\n", name ? name : "");
        }
        if (AccessComponent* c = fFieldComponents.get(k))
            c->toStringBuf(aBuf, aIndent + 1, false);
    }
}

void StructMemberComponent::dump() const { dumpText(*this); }

} // namespace CG::analysis
