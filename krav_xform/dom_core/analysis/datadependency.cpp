// Data dependency tests between references.
//
// The questions are about storage: two places, or a written place and an expression that reads, and
// whether they can meet. Distinct variables never meet; a variable that cannot be reached through
// another name meets only expressions that name it; members meet only along a common field path;
// elements meet unless constant subscripts tell them apart. Where a test cannot tell, it says so.
#include "krav_xform/dom_core/analysis/datadependency.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_core/utility/cg_access_path.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kSource = "dom_core/analysis/datadependency";

bool mayBeAliased(Alias* aAlias, Var* aVar) {
    return !aAlias || !aVar || aAlias->mayBeAliased(aVar);
}

bool containsCall(const Node* aTree) {
    return anyOperandTreeNode(aTree, [](const Node* aNode) { return AbstractCallExpr::isa(aNode); });
}

// aOther can reach aVar only by naming it: the variable is not aliased, aOther does not name it, and
// when it is a global, aOther calls nothing (a callee may write it).
bool reachedOnlyByName(Alias* aAlias, Var* aVar, const Node* aOther) {
    return !mayBeAliased(aAlias, aVar) && !ExprTools::containsVar(aOther, aVar) &&
           !(aVar->isGlobal() && containsCall(aOther));
}

using AccessPath::FieldStep;
using AccessPath::memberPath;

Type* withoutPointer(Type* aType) { return AccessPath::belowPointer(aType); }

// Below a read: the address the value is read from, found through element and member selections of
// the value and the first dereference; the expression itself when it reads nothing that way.
Expr* readAddress(Expr* aExpr) {
    Expr* e = aExpr;
    while (MatrixValExpr::isa(e) || MemberValExpr::isa(e) || MatrixReshapeValExpr::isa(e))
        e = Expr::cast(e->inData(0));
    if (DerefExpr::isa(e) && e->inData(0))
        return Expr::cast(e->inData(0));
    return aExpr;
}

// The pointer variable whose value aExpr is (@p), when that variable's own storage is not aliased.
Var* unaliasedPointerVar(Expr* aExpr) {
    Var* v = ExprTools::getDerefVar(aExpr);
    return v && v->isUnaliased() && PointerType::isa(v->type()) ? v : nullptr;
}

bool isStepSkipped(const Node* aNode) {
    if (StripExpr::isa(aNode))
        return true;
    if (const CastExpr* c = CastExpr::cast(aNode)) {
        const Expr* in = c->expr();
        return PointerType::isa(c->type()) || (in && c->type() == in->type());
    }
    if (MatrixReshapeExpr::isa(aNode)) {
        MatrixType* m = MatrixType::cast(withoutPointer(aNode->type()));
        return m && m->isKnownSize();
    }
    return false;
}

// One level up from aNode towards aRoot, past nodes that do not change which storage is meant; the
// root itself may be the answer, and there is nothing above it.
Expr* stepUp(Expr* aNode, Expr* aRoot) {
    if (!aNode || aNode == aRoot)
        return nullptr;
    Node* p = aNode->outData();
    while (p && p != aRoot && isStepSkipped(p))
        p = p->outData();
    return Expr::cast(p);
}

// A subscript's constant value, when it is a whole number; false otherwise.
bool integralSubscript(Expr* aSub, double& aValue) {
    ConstExpr* c = ConstExpr::cast(aSub);
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q || !q->type() || MatrixType::isa(q->type()))
        return false;
    aValue = ConstTools::constToNative<double>(q);
    return std::isfinite(aValue) && aValue == std::floor(aValue);
}

} // namespace

int DataDependency::dependenceByValue(Expr* aA, Expr* aB, Alias* aAlias) {
    if (ExprTools::calculatesSameValue(aA, aB))
        return SameReference;
    if (partialVarsDisjoint(aA, aB, aAlias, false) || fieldsDisjoint(aA, aB))
        return Independent;
    return areIndependent(aA, aB, ByValue, aAlias) ? Independent : MayDepend;
}

int DataDependency::dependenceByAddress(Expr* aA, Expr* aB, Alias* aAlias) {
    if (ExprTools::isValueFromSameAddress(aA, aB) ||
        (DerefExpr::isa(aB) && sameUnaliasedDerefVar(aA, Expr::cast(aB->inData(0)), aAlias)))
        return SameReference;
    if (partialVarsDisjointWritten(aA, aB, aAlias) || fieldsDisjoint(aA, aB))
        return Independent;
    if (ConstExpr::isa(aB))
        return Independent;
    return areIndependent(aA, aB, ByAddress, aAlias) ? Independent : MayDepend;
}

int DataDependency::dependenceByValueOrDeref(Expr* aA, Expr* aB, Alias* aAlias) {
    if (ExprTools::calculatesSameValue(aA, aB) || sameUnaliasedDerefVar(aA, aB, aAlias))
        return SameReference;
    if (partialVarsDisjoint(aA, aB, aAlias, true) || fieldsDisjoint(aA, aB))
        return Independent;
    return areIndependent(aA, aB, ByAddress, aAlias) ? Independent : MayDepend;
}

bool DataDependency::areIndependent(Expr* aA, Expr* aB, int aMode, Alias* aAlias) {
    if (!aA || !aB)
        return false;
    const bool pointerB = PointerType::isa(aB->type()) && (aMode == ByReference || aMode == ByAddress);
    Expr* pa = const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(aA));
    Expr* pb = pointerB ? const_cast<Expr*>(ExprTools::getPartiallyReferencedExpr(aB)) : readAddress(aB);
    const Bool3 same = referSameLocation(pa, pb, aAlias);
    if (same.isUnknown())
        return false;
    if (same.isTrue()) {
        // The same base: only the selections made from it can keep the two apart.
        Expr* q = nullptr;
        if (pointerB)
            q = pb;
        else if (pb != aB && DerefExpr::isa(pb->outData()))
            q = Expr::cast(pb->outData());
        if (!q || accessPathsMayOverlap(aA, pa, aB, q))
            return false;
    }
    VarExpr* va = VarExpr::cast(pa);
    if (treeMayTouch(va, aB, pb, aAlias))
        return false;
    if (!pointerB)
        return true;
    return !treeMayTouch(VarExpr::cast(pb), aA, pa, aAlias);
}

bool DataDependency::isIndependentOfAssignment(Expr* aA, Stmt* aStmt, Alias* aAlias) {
    ExprStmt* s = ExprStmt::cast(aStmt);
    AssignExpr* assign = s ? AssignExpr::cast(s->expr()) : nullptr;
    if (!assign || !aA)
        return false;
    Var* v = ExprTools::getPartiallyReferencedVar(aA, true);
    return v && areIndependent(aA, assign->lhs(), ByReference, aAlias) && !ExprTools::containsVar(assign->rhs(), v);
}

Bool3 DataDependency::referSameLocation(Expr* aA, Expr* aB, Alias* aAlias) {
    if (!aA && !aB)
        return Bool3::Unknown();
    if (aA && aB && ExprTools::calculatesSameValue(aA, aB))
        return Bool3::True();
    VarExpr* va = VarExpr::cast(aA);
    VarExpr* vb = VarExpr::cast(aB);
    if (va && vb)
        return Bool3::fromBool(va->var() == vb->var());
    if ((va && !mayBeAliased(aAlias, va->var())) || (vb && !mayBeAliased(aAlias, vb->var())))
        return Bool3::False();
    Var* pa = aA ? unaliasedPointerVar(aA) : nullptr;
    Var* pb = aB ? unaliasedPointerVar(aB) : nullptr;
    if (!pa && !pb)
        return Bool3::Unknown();
    if (pa && pb && pa == pb)
        return Bool3::True();
    // Two pointers, or a pointer and anything else, point apart only when the pointers are known not
    // to share what they point to; a pointer's own storage being unaliased says nothing about that.
    if ((pa && !pa->isAliasSafe()) || (pb && !pb->isAliasSafe()))
        return Bool3::Unknown();
    return Bool3::False();
}

bool DataDependency::sameUnaliasedDerefVar(Expr* aA, Expr* aB, Alias* aAlias) {
    Var* v = ExprTools::getDerefVar(aA);
    return v && v == ExprTools::getDerefVar(aB) && !mayBeAliased(aAlias, v);
}

bool DataDependency::partialVarsDisjoint(Expr* aA, Expr* aB, Alias* aAlias, bool aStrict) {
    if (!aA || !aB)
        return false;
    Var* va = ExprTools::getPartiallyReferencedVar(aA, aStrict);
    Var* vb = ExprTools::getPartiallyReferencedVar(aB, aStrict);
    if (va && vb && va != vb)
        return true;
    if (va && reachedOnlyByName(aAlias, va, aB))
        return true;
    return vb && reachedOnlyByName(aAlias, vb, aA);
}

bool DataDependency::partialVarsDisjointWritten(Expr* aA, Expr* aB, Alias* aAlias) {
    if (!aA || !aB)
        return false;
    Var* va = ExprTools::getPartiallyReferencedVar(aA, true);
    Var* vb = ExprTools::getPartiallyReferencedVar(aB, false);
    if (va && vb && va != vb)
        return true;
    if (va && reachedOnlyByName(aAlias, va, aB))
        return true;
    // The written place is storage of va: it writes vb exactly when it is vb's storage.
    const bool writesVb = vb && (va == vb || ExprTools::varIsWritten(aA, vb));
    return vb && !mayBeAliased(aAlias, vb) && !writesVb && !(vb->isGlobal() && containsCall(aA));
}

bool DataDependency::fieldsDisjoint(Expr* aA, Expr* aB) {
    if (!MemberRefExpr::isa(aA) || !StructMemberExpr::isa(aB))
        return false;
    // Only structures have fields apart from each other.
    std::vector<FieldStep> pa, pb;
    if (!StructType::isa(memberPath(aA, pa)) || !StructType::isa(memberPath(aB, pb)))
        return false;
    return !fieldPathsOverlap(aA, aB);
}

bool DataDependency::fieldPathsOverlap(Expr* aA, Expr* aB) {
    std::vector<FieldStep> pa, pb;
    Type* ta = memberPath(aA, pa);
    Type* tb = memberPath(aB, pb);
    if (pa.empty() || pb.empty()) {
        client_assertion_failed(kSource, __LINE__, "!fieldsLHS.isEmpty() && !fieldsRHS.isEmpty()");
        return true;
    }
    if (!ta || !tb || !ta->equals(tb, false, false, false, false, false, false))
        return true;
    const std::size_t n = pa.size() < pb.size() ? pa.size() : pb.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (pa[i].fIndex == pb[i].fIndex)
            continue;
        // Members of a union share their storage, whatever lies below them.
        return pa[i].fInUnion || pb[i].fInUnion;
    }
    return true;
}

StructType* DataDependency::getFieldsPath(Expr* aExpr, GrowableArray<unsigned>& oFieldsPath) {
    if (!oFieldsPath.isEmpty()) {
        client_assertion_failed(kSource, __LINE__, "oFieldsPath.isEmpty()");
        return nullptr;
    }
    std::vector<FieldStep> path;
    StructType* retval = StructType::cast(memberPath(aExpr, path));
    if (!retval) {
        client_assertion_failed(kSource, __LINE__, "retval != nullptr");
        return nullptr;
    }
    for (const FieldStep& s : path)
        oFieldsPath.append(s.fIndex);
    return retval;
}

bool DataDependency::accessPathsMayOverlap(Expr* aA, Expr* aPa, Expr* aB, Expr* aPb) {
    Expr* x = stepUp(aPa, aA);
    Expr* y = stepUp(aPb, aB);
    bool reshapesAgree = true;
    for (;;) {
        while (x && y && (MatrixReshapeExpr::isa(x) || MatrixReshapeExpr::isa(y))) {
            reshapesAgree = reshapesAgree && sameReshape(x, y);
            if (MatrixReshapeExpr::isa(x))
                x = stepUp(x, aA);
            if (MatrixReshapeExpr::isa(y))
                y = stepUp(y, aB);
        }
        if (!x || !y)
            return true;
        if (MatrixSubExpr::isa(x) && MatrixSubExpr::isa(y)) {
            if (!mayBeSameElement(MatrixSubExpr::cast(x), MatrixSubExpr::cast(y), reshapesAgree))
                return false;
            reshapesAgree = true;
        } else if (StructMemberExpr::isa(x) && StructMemberExpr::isa(y)) {
            StructMemberExpr* mx = StructMemberExpr::cast(x);
            StructMemberExpr* my = StructMemberExpr::cast(y);
            Type* from = mx->structure() ? withoutPointer(mx->structure()->type()) : nullptr;
            const char* nx = mx->fieldName();
            const char* ny = my->fieldName();
            const bool differ = nx && ny ? std::strcmp(nx, ny) != 0 : mx->fieldIndex() != my->fieldIndex();
            if (differ && !UnionType::isa(from))
                return false;
        }
        x = stepUp(x, aA);
        y = stepUp(y, aB);
    }
}

bool DataDependency::mayBeSameElement(MatrixSubExpr* aX, MatrixSubExpr* aY, bool aAllowDynamic) {
    if (!aX || !aY)
        return true;
    const int dims = aX->numDimensions();
    if (dims != aY->numDimensions() || dims < 1)
        return true;
    MatrixType* mx = MatrixType::cast(aX->matrix() ? withoutPointer(aX->matrix()->type()) : nullptr);
    MatrixType* my = MatrixType::cast(aY->matrix() ? withoutPointer(aY->matrix()->type()) : nullptr);
    if (!mx || !my || mx->numDimensions() != dims || my->numDimensions() != dims)
        return true;
    if (!mx->base() || !my->base() || !mx->base()->equals(my->base(), true, true, true, false, false, false))
        return true;
    const bool dynX = DynamicMatrixType::isa(mx);
    if (dynX != DynamicMatrixType::isa(my))
        return true;
    if (dynX ? !aAllowDynamic : !mx->sameShape(my))
        return true;
    for (int d = dims - 1; d >= 0; --d) {
        double vx = 0, vy = 0;
        // A subscript that is no whole constant may be anything, fractions included (they truncate).
        if (!integralSubscript(aX->subscript(d), vx) || !integralSubscript(aY->subscript(d), vy))
            return true;
        if (vx != vy)
            return false;
    }
    return true;
}

bool DataDependency::mayBeSameElement(Expr* aX, Expr* aY, bool aAllowDynamic, bool& ioSeen) {
    MatrixSubExpr* x = MatrixSubExpr::cast(aX);
    MatrixSubExpr* y = MatrixSubExpr::cast(aY);
    if (!x || !y)
        return true;
    const bool answer = mayBeSameElement(x, y, aAllowDynamic);
    if (answer)
        ioSeen = true;
    return answer;
}

bool DataDependency::sameReshape(Expr* aX, Expr* aY) {
    if (!aX || !aY)
        return false;
    MatrixType* mx = MatrixType::cast(withoutPointer(aX->type()));
    MatrixType* my = MatrixType::cast(withoutPointer(aY->type()));
    if (!mx || !my || mx->numDimensions() != my->numDimensions())
        return false;
    DynamicMatrixType* dx = DynamicMatrixType::cast(mx);
    DynamicMatrixType* dy = DynamicMatrixType::cast(my);
    for (int d = 0; d < mx->numDimensions(); ++d) {
        const bool varX = dx && dx->isVariableDimension(d);
        const bool varY = dy && dy->isVariableDimension(d);
        if (varX != varY)
            return false;
        const Size64 sx = mx->dimensionSize(d);
        const Size64 sy = my->dimensionSize(d);
        if (sx.isKnown() != sy.isKnown() || (sx.isKnown() && sx.toInt64() != sy.toInt64()))
            return false;
    }
    if (aX->numInData() != aY->numInData())
        return false;
    for (int i = 1; i < aX->numInData(); ++i)
        if (!ExprTools::calculatesSameValue(Expr::cast(aX->inData(i)), Expr::cast(aY->inData(i))))
            return false;
    return true;
}

bool DataDependency::treeMayTouch(VarExpr* aVar, Expr* aTree, Expr* aSkip, Alias* aAlias) {
    const bool xAliased = !aVar || mayBeAliased(aAlias, aVar->var());
    Var* x = aVar ? aVar->var() : nullptr;
    // A callee may write a global without naming it.
    const bool callsTouch = xAliased || (x && x->isGlobal());
    std::vector<Node*> stack;
    if (aTree)
        stack.push_back(aTree);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (callsTouch && AbstractCallExpr::isa(n))
            return true;
        if (n != aSkip) {
            if (VarExpr* v = VarExpr::cast(n)) {
                if (v->var() == x || (xAliased && mayBeAliased(aAlias, v->var())))
                    return true;
            } else if (xAliased && DerefExpr::isa(n) && !VarExpr::isa(ExprTools::skipCasts(Expr::cast(n->inData(0))))) {
                // A read through a computed address may read anything that can be reached so.
                return true;
            }
        }
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (n->inData(i))
                stack.push_back(n->inData(i));
    }
    return false;
}

int dependenceByValue(Expr* aA, Expr* aB, Alias* aAlias) {
    return DataDependency::dependenceByValue(aA, aB, aAlias);
}
int dependenceByAddress(Expr* aA, Expr* aB, Alias* aAlias) {
    return DataDependency::dependenceByAddress(aA, aB, aAlias);
}
int dependenceByValueOrDeref(Expr* aA, Expr* aB, Alias* aAlias) {
    return DataDependency::dependenceByValueOrDeref(aA, aB, aAlias);
}

} // namespace CG
