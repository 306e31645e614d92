// Addresses and definitions in the node interpreter. A variable is written through an address that
// element and member selections, reshapes and casts may wrap; the chain of selections from the
// variable to the written part is its access path. A definition's value is the variable's previous
// value with the part the path designates replaced by the stored value.

#include <optional>

#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "interp_detail.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

using InterpDetail::require;

namespace {

// One selection: an element (fFieldIndex -1, fRange the linear index range) or a structure field.
struct AccessPathEntry {
    int fFieldIndex = -1;
    Range fRange = Range(0.0);
};

class AccessPath {
  public:
    // Most definitions write a whole variable: the entries are made on the first selection.
    explicit AccessPath(MemPool* aPool) : fPool(aPool) {}
    int size() const { return fEntries ? fEntries->size() : 0; }
    void appendElement(const Range& aIndex) { entries().append(AccessPathEntry{-1, aIndex}); }
    void appendField(int aField) { entries().append(AccessPathEntry{aField, Range(0.0)}); }
    bool isElementIndex(int aIndex) const { return fEntries->get(aIndex).fFieldIndex == -1; }
    bool isFieldIndex(int aIndex) const { return fEntries->get(aIndex).fFieldIndex >= 0; }
    int fieldIndex(int aIndex) const { return fEntries->get(aIndex).fFieldIndex; }
    Range range(int aIndex) const {
        const AccessPathEntry& e = fEntries->get(aIndex);
        require(e.fFieldIndex == -1, __LINE__, "fFieldIndex == -1");
        return e.fRange;
    }

  private:
    using Entries = GrowableArray<AccessPathEntry, IdComparator<AccessPathEntry>, 1>;
    Entries& entries() {
        if (!fEntries)
            fEntries.emplace(fPool);
        return *fEntries;
    }
    MemPool* fPool;
    std::optional<Entries> fEntries;
};

Expr* consumerOf(Node* aNode) {
    return Expr::cast(aNode->outData());
}

// The outermost address of the part a definition writes, with the selections on the way; a size
// write stops at the size reference.
Expr* collectAccessPath(Interp& aInterp, VarExpr* aDef, AccessPath& aPath) {
    Expr* top = aDef;
    for (Expr* c = consumerOf(aDef); c && c->type(); c = consumerOf(c)) {
        if (MatrixDimsRefExpr::isa(c))
            return c;
        CastExpr* cast = CastExpr::cast(c);
        if (cast && !cast->isReshaping() && !cast->isDmtConversion())
            break;
        if (!cast && !MatrixReshapeExpr::isa(c) && !MatrixRefExpr::isa(c) && !MemberRefExpr::isa(c))
            break;
        top = c;
        if (MatrixRefExpr* m = MatrixRefExpr::cast(c))
            aPath.appendElement(aInterp.linearIndexRange(m));
        else if (MemberRefExpr* f = MemberRefExpr::cast(c))
            aPath.appendField(f->fieldIndex());
    }
    return top;
}

// Whether the address is passed to a call; aNonCeval when the callee is not a ceval call.
bool isCallArgument(Expr* aTop, bool& aNonCeval) {
    aNonCeval = false;
    Node* c = aTop->outData();
    Node* from = aTop;
    while (CastExpr::isa(c)) {
        from = c;
        c = c->outData();
    }
    const bool plainCall = CallExpr::isa(c);
    MultiOutputCallExpr* multi = MultiOutputCallExpr::cast(c);
    if (!plainCall && !(multi && !multi->isOutputIndex(c->inDataIndex(from))))
        return false;
    Fcn* callee = ExprTools::calledFcn(Expr::cast(c));
    if (!require(callee != nullptr, __LINE__, "callee != 0"))
        return true;
    aNonCeval = !callee->isCevalCall();
    return true;
}

} // namespace

namespace {

RangeValue getAlongPath(RangeValueFactory* aF, RangeValue aValue, const AccessPath& aPath) {
    for (int i = 0; i < aPath.size(); ++i) {
        if (aPath.isElementIndex(i)) {
            aValue = aF->getRangeValue(aValue, aPath.range(i));
            continue;
        }
        require(aPath.isFieldIndex(i), __LINE__, "aPath.isFieldIndex(i)");
        aValue = aF->getStructRangeValue(aValue, aPath.fieldIndex(i));
    }
    return aValue;
}

RangeValue setAlongPath(RangeValueFactory* aF, const RangeValue& aValue, const AccessPath& aPath, int aIndex,
                        const RangeValue& aStored) {
    if (aIndex == aPath.size())
        return aStored;
    if (aPath.isElementIndex(aIndex)) {
        const Range idx = aPath.range(aIndex);
        RangeValue inner = setAlongPath(aF, aF->getRangeValue(aValue, idx), aPath, aIndex + 1, aStored);
        return aF->setRangeValue(aValue, idx, inner);
    }
    const int field = aPath.fieldIndex(aIndex);
    if (!aValue.isStruct()) {
        // A part of a complex number: the value stands for both parts, so the old value stays possible.
        return aF->r_union_with_dims(aValue, setAlongPath(aF, aValue, aPath, aIndex + 1, aStored));
    }
    RangeValue inner = setAlongPath(aF, aF->getStructRangeValue(aValue, field), aPath, aIndex + 1, aStored);
    return aF->setStructRangeValue(aValue, field, inner);
}

} // namespace

RangeValue Interp::defRange(VarExpr* aDef) {
    Type* varType = aDef->var()->type();
    AccessPath path(fPool);
    Expr* top = collectAccessPath(*this, aDef, path);
    bool nonCeval = false;
    if (isCallArgument(top, nonCeval)) {
        if (nonCeval)
            return fFactory->getUnknown(varType);
        return fFactory->r_union(fImpl->useRange(aDef), fFactory->getUnknown(varType));
    }
    bool ok = true;
    RangeValue stored = fImpl->assignedValue(top, ok);
    if (!ok)
        return fFactory->getUnknown(varType);
    // A write of the whole variable does not read the value before it.
    if (path.size() == 0 && !MatrixReshapeRefExpr::isa(top) && !MatrixDimsRefExpr::isa(top))
        return stored;
    RangeValue before = fImpl->useRange(aDef);
    if (MatrixReshapeRefExpr* r = MatrixReshapeRefExpr::cast(top)) {
        RangeValue v = getAlongPath(fFactory, before, path);
        PointerType* p = PointerType::cast(r->matrix()->type());
        if (!require(p != nullptr, __LINE__, "PointerType::isa(aExpr->matrix()->type())"))
            return fFactory->getUnknown(varType);
        RangeValue fresh = DynamicMatrixType::isa(p->base()) && v.containsNoValue()
                               ? fFactory->getUnknown(p->base())
                               : fFactory->setRangeValue(v, Range::unknown(), fFactory->baseRangeValue(stored));
        return setAlongPath(fFactory, before, path, 0, fresh);
    }
    if (MatrixDimsRefExpr* d = MatrixDimsRefExpr::cast(top)) {
        PointerType* p = PointerType::cast(d->matrix()->type());
        if (!require(p != nullptr, __LINE__, "PointerType::isa(targetType)"))
            return fFactory->getUnknown(varType);
        DynamicMatrixType* dt = DynamicMatrixType::cast(p->base());
        if (!require(dt != nullptr, __LINE__, "DynamicMatrixType::isa(targetType)"))
            return fFactory->getUnknown(varType);
        RangeValue fresh;
        if (AssignExpr::isa(top->outData())) {
            RangeValue v = getAlongPath(fFactory, before, path);
            fresh = fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(v), stored);
        } else {
            fresh = fFactory->getUnknown(dt);
        }
        return setAlongPath(fFactory, before, path, 0, fresh);
    }
    return setAlongPath(fFactory, before, path, 0, stored);
}

RangeValue Interp::exprLValueRange(Expr* aAddress) {
    PointerType* pt = PointerType::cast(aAddress->type());
    if (!require(pt != nullptr, __LINE__, "PointerType::isa(aExpr->type())"))
        return fFactory->getUnknown(aAddress->type());
    Type* b = pt->base();
    if (fClient->isClientNode(aAddress))
        return fClient->getClientNodeLValueRange(aAddress, this);
    if (VarExpr* v = VarExpr::cast(aAddress))
        return fImpl->varRange(v->var());
    if (MatrixRefExpr* m = MatrixRefExpr::cast(aAddress))
        return subscriptValue(m, b, exprLValueRange(m->matrix()));
    if (MemberRefExpr* m = MemberRefExpr::cast(aAddress)) {
        RangeValue v = exprLValueRange(m->structure());
        if (v.isInvalid()) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "fRec != 0");
            return fFactory->getUnknown(b);
        }
        if (v.isStruct()) {
            const int field = m->fieldIndex();
            if (!require(field >= 0, __LINE__, "fieldIndex >= 0"))
                return fFactory->getUnknown(b);
            return v.getStructRangeValue(field);
        }
        Type* st = m->structure()->type();
        if (PointerType* p = PointerType::cast(st))
            st = p->base();
        // Classes are lowered to structures before range analysis; a member of one is not followed.
        if (ClassType::isa(st))
            return fFactory->getUnknown(b);
        require(TypeTools::isComplexOrComplexMatrix(st), __LINE__, "TypeTools::isComplexOrComplexMatrix(exprType)");
        return v;
    }
    if (MatrixReshapeRefExpr* r = MatrixReshapeRefExpr::cast(aAddress)) {
        RangeValue m = exprLValueRange(r->matrix());
        if (DynamicMatrixType* dt = DynamicMatrixType::cast(b))
            return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(m),
                                                 fImpl->exprValueRangeCached(r->dimensionsExpr()));
        StaticMatrixType* st = StaticMatrixType::cast(b);
        if (!require(st != nullptr, __LINE__, "StaticMatrixType::isa(t)"))
            return fFactory->getUnknown(b);
        return fFactory->createStaticMatrix(st, fFactory->baseRangeValue(m));
    }
    if (CastExpr* c = CastExpr::cast(aAddress)) {
        Type* d = b;
        if (VoidType::isa(d) || PointerType::isanQyArrayType(pt))
            return fFactory->createFromType(d);
        Type* s = c->expr()->type();
        if (PointerType* sp = PointerType::cast(s)) {
            Type* s1 = sp->base();
            if ((StructType::isa(d) && !StructType::isa(s1)) || (MatrixType::isa(s1) && !MatrixType::isa(d)))
                return fFactory->createFromType(d);
            // A view of another number of elements over the storage (the front of a longer array, as a
            // reshape into part of a lowered dynamic matrix writes it): the elements do not pair up.
            const StaticMatrixType* dm = StaticMatrixType::cast(d);
            const StaticMatrixType* sm = StaticMatrixType::cast(s1);
            if (dm && sm && !(dm->numElements() == sm->numElements()))
                return fFactory->createFromType(d);
            return castValue(d, s1, fImpl->exprLValueRangeCached(c->expr()));
        }
        require(MatrixType::isa(s), __LINE__, "MatrixType::isa(srcPlainType)");
        return fFactory->createFromType(d);
    }
    return fFactory->createFromType(b);
}

} // namespace CG::analysis::range
