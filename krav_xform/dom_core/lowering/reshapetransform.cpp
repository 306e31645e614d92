// Reshape introduction and elimination. A cast between static matrices of one element count but
// another shape reinterprets the same storage; IntroduceReshape spells that out as a reshape (a value
// reshape, or a reference reshape under a pointer reinterpretation), EliminateReshape turns reshapes
// on non-dynamic types back into casts. Each keeps its count per run (no state between runs).

#include "krav_xform/dom_core/lowering/reshapetransform.hpp"

#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {

// Each pass is a walker class that rewrites expression trees in place, run over a whole scope or a
// single function. runOnFcn makes a new walker per function, forEachRootExpr hands it the root
// expressions, and the graph is compacted once they have all been visited. ReshapeIntroducer
// rewrites a node before its operands, ReshapeEliminator the operands before the node. Replaced
// nodes are only marked during the walk, so nothing may rely on them once the compaction has run.
constexpr const char* kPath = "dom_core/lowering/reshapetransform";

// The expression trees a statement holds that the passes rewrite.
template <class F> void forEachRootExpr(Fcn* aFcn, F&& aVisit) {
    // The statements are gathered first so that the iterator is finished before a visit changes
    // the graph.
    std::vector<Stmt*> stmts;
    for (StmtIterator it(aFcn->cfg()); it.hasCurrent(); it.advance())
        stmts.push_back(it.current());
    for (Stmt* s : stmts) {
        if (s->markedForDeletion())
            continue;
        if (ExprStmt* es = ExprStmt::cast(s)) {
            if (es->expr())
                aVisit(es->expr());
        } else if (IfStmt* is = IfStmt::cast(s)) {
            if (is->condition())
                aVisit(is->condition());
        } else if (SwitchStmt* ss = SwitchStmt::cast(s)) {
            if (ss->value())
                aVisit(ss->value());
        }
    }
}

// Null both for a type that is no pointer and for a pointer to something other than a static
// matrix.
StaticMatrixType* pointeeStaticMatrix(Type* aType) {
    PointerType* p = PointerType::cast(aType);
    return p ? StaticMatrixType::cast(p->base()) : nullptr;
}

// The address of the value aExpr reads, when it reads one (a dereference); null otherwise.
Expr* addressOfRead(Expr* aExpr) {
    DerefExpr* d = DerefExpr::cast(aExpr);
    return d ? Expr::cast(d->inData(0)) : nullptr;
}

// Rewrites from the root down and goes on from whatever now stands in the node's place, so the
// operands of new nodes are visited too.
class ReshapeIntroducer {
  public:
    explicit ReshapeIntroducer(Fcn* aFcn) : fNf(aFcn), fConsts(aFcn->ctx()), fTypes(aFcn->ctx()) {}

    void visit(Expr* aExpr) {
        TagCreatorSourceLocationPropagator loc(aExpr);
        Expr* e = aExpr;
        // This has to come before the cast test: it turns a pointer cast under a read into a value
        // cast, which then becomes a value reshape. With p pointing to a 2x3 matrix, a read of p
        // cast to a pointer to 3x2 becomes a cast of *p to 3x2, then a reshape of *p. Left to the
        // operand walk, the pointer cast would become a reference reshape instead.
        if (DerefExpr* d = DerefExpr::cast(e)) {
            if (CastExpr* c = CastExpr::cast(d->inData(0)))
                e = reinterpretationToCast(d, c);
        }
        if (CastExpr* c = CastExpr::cast(e))
            e = castToReshape(c);
        if (!e)
            return;
        // The operands are those of e, not of aExpr, which may have been replaced above.
        for (int i = 0; i < e->numInData(); ++i)
            if (Expr* op = Expr::cast(e->inData(i)))
                KRAV::withDeepStack([&] { visit(op); });
    }

    // Counts reshapes made; a cast dropped because both types are equal does not count.
    int count() const { return fCount; }

  private:
    // *cast<ptr<T>>(p) with p a pointer to a static matrix S: the cast of *p to T. Returns what stands
    // in aDeref's place.
    Expr* reinterpretationToCast(DerefExpr* aDeref, CastExpr* aCast) {
        Expr* castee = Expr::cast(aCast->inData(0));
        // No return is needed here: for a type that is no pointer the pointee below is null, and
        // aDeref is kept.
        if (!PointerType::isa(aCast->type()))
            client_assertion_failed(kPath, __LINE__, "fWorkCtx.isPointer(cast_e)");
        if (!castee || !PointerType::isa(castee->type())) {
            client_assertion_failed(kPath, __LINE__, "fWorkCtx.isPointer(castee_e)");
            return aDeref;
        }
        StaticMatrixType* to = pointeeStaticMatrix(aCast->type());
        StaticMatrixType* from = pointeeStaticMatrix(castee->type());
        // A buffer passed as a matrix of open extent is no reshape: it stays as it is.
        if (!to || !from || !to->numElements().isKnown() || !from->numElements().isKnown())
            return aDeref;
        // Counts of elements are compared, not shapes: 2x3 and 3x2 both have 6 and pass, while 2x3
        // and 4x2 (6 against 8) are reported and left alone.
        if (!(to->numElements() == from->numElements())) {
            client_assertion_failed(kPath, __LINE__, "cast_type->numElements() == castee_type->numElements()");
            return aDeref;
        }
        DerefExpr* read = fNf.derefExpr(castee);
        read->setType(from);
        CastExpr* c = fNf.castExpr(read, to);
        // The new cast does the conversion of the old one, so it must keep its math modes.
        c->setMathModes(aCast->mathModes());
        aDeref->markAndReplaceWith(c);
        return c;
    }

    // Returns what stands in aCast's place.
    Expr* castToReshape(CastExpr* aCast) {
        Expr* operand = Expr::cast(aCast->inData(0));
        if (!operand)
            return aCast;
        Type* t = aCast->type();
        Type* s = operand->type();
        // For a cast between pointers the pointees are compared, and the result must be a pointer
        // again. A pointer cast from anything but a pointer is left as it is.
        const bool viaPointer = PointerType::isa(t);
        if (viaPointer) {
            if (!PointerType::isa(s))
                return aCast;
            t = PointerType::cast(t)->base();
            s = PointerType::cast(s)->base();
        }
        StaticMatrixType* tm = StaticMatrixType::cast(t);
        StaticMatrixType* sm = StaticMatrixType::cast(s);
        if (!tm || !sm || !tm->numElements().isKnown() || !sm->numElements().isKnown())
            return aCast;
        if (!(tm->numElements() == sm->numElements())) {
            client_assertion_failed(kPath, __LINE__, "fWorkCtx.numElement(tCast)==fWorkCtx.numElement(tCastee)");
            return aCast;
        }
        // Tested before the shape, since equal types also share their shape and the needless cast
        // would otherwise be kept.
        if (TypeEquality().equal(tm, sm)) {
            aCast->markAndReplaceWith(operand);
            return operand;
        }
        // With the same shape only something else differs, such as the element type: that is a
        // conversion, not a reshape.
        if (tm->sameShape(sm))
            return aCast;
        return introduceReshape(aCast, operand, tm, sm, viaPointer);
    }

    // The reshape changes the shape alone and keeps the source's element type. Casting a 2x3 float
    // matrix to 3x2 int gives a reshape to 3x2 float below the cast, which then only converts
    // elements. If the element types agree, the cast has nothing left to do and is replaced by the
    // reshape.
    Expr* introduceReshape(CastExpr* aCast, Expr* aOperand, StaticMatrixType* aTo, StaticMatrixType* aFrom,
                           bool aViaPointer) {
        const int n = aTo->numDimensions();
        IntegerType* idx = fTypes.indexType();
        std::vector<Const*> dims;
        dims.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Size64 d = aTo->dimensionSize(i);
            // Checked before the tree is touched, so returning here leaves aCast intact.
            if (d.isLessThanZero()) {
                client_assertion_failed(kPath, __LINE__, "!isLessThanZero(aSize)");
                return aCast;
            }
            dims.push_back(fConsts.integerConst(idx, d.toInt64()));
        }
        // The target shape travels as a constant vector with one entry per dimension: for 3x2 its
        // type has length 2 and its values are 3 and 2.
        StaticMatrixType* dimsType = fTypes.matrixType(idx, {Size64(n)});
        Const* dimsConst = fConsts.matrixConst(dimsType, dims.data(), n);
        std::vector<Size64> shape(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            shape[static_cast<std::size_t>(i)] = aTo->dimensionSize(i);
        // Element type from the source, extents and storage order from the target.
        Type* r = fTypes.matrixType(aFrom->base(), shape.data(), n, aTo->isColumnMajor());
        if (aViaPointer)
            r = fTypes.pointerType(r);
        Expr* reshape = fNf.binaryExpr(aViaPointer ? CORE_MATRIX_RESHAPE_REF : CORE_MATRIX_RESHAPE_VAL, aOperand,
                                        fNf.constExpr(dimsConst), r);
        aCast->setInData(0, reshape);
        ++fCount;
        if (TypeEquality().equal(r, aCast->type())) {
            aCast->markAndReplaceWith(reshape);
            return reshape;
        }
        return aCast;
    }

    NodeFactory fNf;
    ConstFactory fConsts;
    TypeFactory fTypes;
    int fCount = 0;
};

// Handles operands first, so a reshape sees its input in its final form. In a value reshape of a
// value reshape of *p, the inner one becomes a read through a cast of p; the outer one then finds
// a read whose address it can cast in turn.
class ReshapeEliminator {
  public:
    explicit ReshapeEliminator(Fcn* aFcn) : fNf(aFcn), fTypes(aFcn->ctx()) {}

    void visit(Expr* aExpr) {
        for (int i = 0; i < aExpr->numInData(); ++i)
            if (Expr* op = Expr::cast(aExpr->inData(i)))
                KRAV::withDeepStack([&] { visit(op); });
        // The input is fetched only after the operand walk, which may have replaced it.
        MatrixReshapeExpr* r = MatrixReshapeExpr::cast(aExpr);
        Expr* matrix = r ? r->matrix() : nullptr;
        if (!matrix || !r->type())
            return;
        Type* t = r->type();
        // A throwaway cast on a clone answers whether the conversion changes the shape, while the
        // original input stays in its tree. It is marked at once and goes with the compaction in
        // runOnFcn.
        CastExpr* trial = fNf.castExpr(fNf.cloneExpr(matrix), t);
        const bool reshaping = trial->isReshaping();
        trial->markForDeletion();
        if (!reshaping || TypeTools::containsDynamicMatrixType(t))
            return;
        Expr* replacement = nullptr;
        if (MatrixReshapeValExpr::isa(r)) {
            // A value can be reinterpreted only through its address. The result of an addition,
            // say, has none, so its reshape stays.
            Expr* address = addressOfRead(matrix);
            if (!address)
                return;
            DerefExpr* d = fNf.derefExpr(fNf.castExpr(address, fTypes.pointerType(t)));
            d->setType(t);
            replacement = d;
        } else {
            // A reference reshape already has a pointer type, so casting the address is enough.
            replacement = fNf.castExpr(matrix, t);
        }
        r->markAndReplaceWith(replacement);
        ++fCount;
    }

    int count() const { return fCount; }

  private:
    NodeFactory fNf;
    TypeFactory fTypes;
    int fCount = 0;
};

// Returns the walker's count, or 0 for a null function or one without a body.
template <class Walker> int runOnFcn(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return 0;
    Walker w(aFcn);
    forEachRootExpr(aFcn, [&](Expr* aRoot) { w.visit(aRoot); });
    cg_cfg_make_compact(aFcn->cfg());
    return w.count();
}

// Looks at the functions in the scope's own symbol list; nested scopes are not entered.
template <class Walker> int runOnScope(Scope* aScope) {
    if (!aScope)
        return 0;
    int n = 0;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            n += runOnFcn<Walker>(f);
    return n;
}

} // namespace

int cg_introduce_reshape_fcn(Fcn* aFcn) {
    return runOnFcn<ReshapeIntroducer>(aFcn);
}
int cg_eliminate_reshape_fcn(Fcn* aFcn) {
    return runOnFcn<ReshapeEliminator>(aFcn);
}
int cg_introduce_reshape_scope(Scope* aScope) {
    return runOnScope<ReshapeIntroducer>(aScope);
}
int cg_eliminate_reshape_scope(Scope* aScope) {
    return runOnScope<ReshapeEliminator>(aScope);
}

namespace transform {
void IntroduceReshape::processScope(Scope* aScope) const {
    cg_introduce_reshape_scope(aScope);
}
void EliminateReshape::processScope(Scope* aScope) const {
    cg_eliminate_reshape_scope(aScope);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(IntroduceReshape)
KRAV_REGISTERED_SCOPE_TRANSFORM(EliminateReshape)
