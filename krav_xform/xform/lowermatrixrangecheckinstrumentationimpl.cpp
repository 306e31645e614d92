#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "krav_xform/xform/lowermatrixrangecheckinstrumentation.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {

constexpr const char* kPath = "krav_xform/xform/lowermatrixrangecheckinstrumentationimpl";
// Matrices of fewer elements are left to the checks as they are.
constexpr unsigned kMinArithElements = 20;

#define KRAV_LMRC_ASSERT(aCond)                                                                              \
    ((aCond) ? true : (client_assertion_failed(kPath, __LINE__, #aCond), false))

StaticMatrixType* staticMatrix(const Node* aNode) {
    return aNode ? StaticMatrixType::cast(aNode->type()) : nullptr;
}

// The pointee of a pointer type, the type itself otherwise.
Type* pointeeOrSelf(Type* aType) {
    if (PointerType* p = PointerType::cast(aType))
        return p->base();
    return aType;
}

// A reshape that keeps every element at its linear position: one element type, one element count and
// one storage order on both sides.
bool isTrivialReshape(const MatrixReshapeExpr* aReshape) {
    const MatrixType* to = MatrixType::cast(pointeeOrSelf(aReshape->type()));
    const MatrixType* from = aReshape->matrix() ? MatrixType::cast(pointeeOrSelf(aReshape->matrix()->type())) : nullptr;
    return to && from && StaticMatrixType::isa(to) && StaticMatrixType::isa(from) && to->base() == from->base() &&
           to->isKnownSize() && to->numElements() == from->numElements() &&
           to->isColumnMajor() == from->isColumnMajor();
}

bool constInt(const Expr* aExpr, long long& aValue) {
    const ConstExpr* c = ConstExpr::cast(aExpr);
    const IntegerConst* i = c ? IntegerConst::cast(c->value()) : nullptr;
    if (!i)
        return false;
    aValue = i->toInt();
    return true;
}

// An expression statement holding an auto-verifier check of sub-kind 7 or 8 (an integer constant in
// auxiliary word 1).
CheckExpr* concernedCheck(Stmt* aStmt) {
    ExprStmt* s = ExprStmt::cast(aStmt);
    CheckExpr* check = s ? CheckExpr::cast(s->expr()) : nullptr;
    if (!check || cg_node_check_enum(check) != CG_CHECK_AUTOVERIFIER)
        return nullptr;
    const IntegerConst* sub = IntegerConst::cast(static_cast<CG_Obj*>(check->aux(1)));
    if (!sub)
        return nullptr;
    const unsigned kind = static_cast<unsigned>(sub->toInt());
    return kind == 7 || kind == 8 ? check : nullptr;
}

} // namespace

class LowerMatrixRangeCheckInstrumentationImpl {
  public:
    LowerMatrixRangeCheckInstrumentationImpl(Fcn* aFcn, unsigned aMinRangeLength)
        : fMinRangeLength(aMinRangeLength), fFcn(aFcn) {
        KRAV_LMRC_ASSERT(aFcn != nullptr);
    }

    void run() {
        if (!KRAV_LMRC_ASSERT(fFcn) || !KRAV_LMRC_ASSERT(fFcn->cfg()))
            return;
        std::vector<CheckExpr*> checks;
        for (StmtIterator it(fFcn->cfg()); it.hasCurrent(); it.advance())
            if (CheckExpr* c = concernedCheck(it.current()))
                checks.push_back(c);
        bool changed = false;
        for (CheckExpr* c : checks)
            changed = lowerCheck(c) || changed;
        // A free variable made only for checks that stayed as they were has no use left.
        std::vector<Var*> unused;
        for (auto& [range, entry] : fFreeVars)
            if (!entry.fStated)
                unused.push_back(entry.fVar);
        if (changed || !unused.empty())
            fFcn->cfg()->makeCompact();
        for (Var* v : unused)
            if (v->scope())
                v->scope()->destroySymbol(v);
    }

    bool lowerCheck(CheckExpr* aCheck) {
        CheckExpr* clone = CheckExpr::cast(aCheck->clone());
        if (!clone || !clone->expr())
            return false;
        fStatedNow.clear();
        std::deque<Expr*> queue{clone->expr()};
        std::vector<Expr*> interior;
        unsigned lowered = 0, matrixLeaves = 0;
        bool ok = true;
        while (ok && !queue.empty()) {
            Expr* e = queue.front();
            queue.pop_front();
            if (UnaryMinusExpr::isa(e)) {
                interior.push_back(e);
                queue.push_back(UnaryMinusExpr::cast(e)->expr());
            } else if (AddExpr::isa(e) || DivideExpr::isa(e) || MultiplyExpr::isa(e) || MinusExpr::isa(e)) {
                StaticMatrixType* t = staticMatrix(e);
                if (t && t->isKnownSize() && t->numElements().toInt64() < kMinArithElements) {
                    ok = false;
                    break;
                }
                interior.push_back(e);
                queue.push_back(Expr::cast(e->inData(0)));
                queue.push_back(Expr::cast(e->inData(1)));
            } else if (e) {
                if (staticMatrix(e))
                    ++matrixLeaves;
                if (Expr* r = lowerMatrixExpr(e)) {
                    e->markAndReplaceWith(r);
                    ++lowered;
                }
            }
        }
        if (!ok || lowered == 0 || lowered != matrixLeaves) {
            // The first uses stated here went with the clone: the next use states the range again.
            for (const auto& range : fStatedNow)
                fFreeVars[range].fStated = false;
            clone->markForDeletion();
            return false;
        }
        // The arithmetic now works on elements: its nodes take the element types.
        for (Expr* e : interior)
            if (StaticMatrixType* t = staticMatrix(e))
                e->setType(t->base());
        Expr* lowered0 = clone->expr();
        aCheck->setExpr(lowered0);
        aCheck->setType(lowered0->type());
        clone->markForDeletion();
        return true;
    }

    Expr* lowerMatrixExpr(Expr* aExpr) {
        if (!staticMatrix(aExpr))
            return nullptr;
        if (DerefExpr* d = DerefExpr::cast(aExpr))
            return lowerDeref(d, 0, 0);
        if (MatrixReshapeValExpr* r = MatrixReshapeValExpr::cast(aExpr))
            return isTrivialReshape(r) ? lowerMatrixExpr(r->matrix()) : nullptr;
        if (CastExpr* c = CastExpr::cast(aExpr))
            return lowerUnary(c);
        if (StripExpr* s = StripExpr::cast(aExpr))
            return lowerUnary(s);
        if (MatrixValExpr* m = MatrixValExpr::cast(aExpr))
            return lowerMatrixSub(m);
        return nullptr;
    }

    // A cast or a strip of a matrix: the same operation on the element.
    Expr* lowerUnary(UnaryExpr* aExpr) {
        Expr* operand = lowerMatrixExpr(aExpr->expr());
        if (!operand)
            return nullptr;
        StaticMatrixType* t = staticMatrix(aExpr);
        if (!KRAV_LMRC_ASSERT(CG::StaticMatrixType::isa(t)))
            return nullptr;
        UnaryExpr* copy = UnaryExpr::cast(aExpr->clone());
        copy->setType(t->base());
        copy->setExpr(operand);
        return copy;
    }

    // x[start..last] with step 1 of a matrix read: the element of x at a free index in [start, last].
    Expr* lowerMatrixSub(MatrixValExpr* aExpr) {
        if (aExpr->numDimensions() != 1 || !DerefExpr::isa(aExpr->matrix()))
            return nullptr;
        Expr* subscript = aExpr->subscript(0);
        if (!KRAV_LMRC_ASSERT(CG::VectorExpr::isa(subscript)))
            return nullptr;
        VectorExpr* ve = VectorExpr::cast(subscript);
        long long start = 0, step = 0, last = 0;
        if (!KRAV_LMRC_ASSERT(constInt(ve->step(), step) && constInt(ve->start(), start) && constInt(ve->end(), last)))
            return nullptr;
        if (step != 1 || start < 0 || last < start || last >= 0xFFFFFFFFll)
            return nullptr;
        // The vector's end is its last element: the range ends one past it.
        return lowerDeref(DerefExpr::cast(aExpr->matrix()), static_cast<unsigned>(start),
                          static_cast<unsigned>(last) + 1);
    }

    // The element of the variable D reads at a free index over [aStart, aEnd); (0, 0) is the whole
    // matrix.
    Expr* lowerDeref(DerefExpr* aDeref, unsigned aStart, unsigned aEnd) {
        Fcn* fcn = aDeref->fcn();
        if (!KRAV_LMRC_ASSERT(fcn != 0))
            return nullptr;
        Cfg* cfg = fcn->cfg();
        if (!KRAV_LMRC_ASSERT(cfg != 0))
            return nullptr;
        Expr* x = aDeref->expr();
        if (!VarExpr::isa(x)) {
            MatrixReshapeRefExpr* r = MatrixReshapeRefExpr::cast(x);
            if (!r || !isTrivialReshape(r) || !VarExpr::isa(r->matrix()))
                return nullptr;
            x = r->matrix();
        }
        if (!KRAV_LMRC_ASSERT(VarExpr::isa(x)) || !KRAV_LMRC_ASSERT(CG::StaticMatrixType::isa(aDeref->type())))
            return nullptr;
        Var* matrix = VarExpr::cast(x)->var();
        const StaticMatrixType* mt = matrix ? StaticMatrixType::cast(matrix->type()) : nullptr;
        if (!mt || !mt->isKnownSize())
            return nullptr;
        if (aStart != 0 && !KRAV_LMRC_ASSERT(aEnd >= aStart))
            return nullptr;
        if (aStart == 0 && aEnd == 0)
            aEnd = static_cast<unsigned>(mt->numElements().toInt64());
        // The range may not leave the variable.
        if (static_cast<long long>(aEnd) > mt->numElements().toInt64())
            return nullptr;
        if (aEnd - aStart < fMinRangeLength || aEnd == aStart)
            return nullptr;

        CoreConstructionFacade f(fcn);
        TagCreatorSourceLocationPropagator location(aDeref);
        const std::pair<int, int> range(static_cast<int>(aStart), static_cast<int>(aEnd));
        auto [it, fresh] = fFreeVars.try_emplace(range);
        if (fresh)
            it->second.fVar = f.localV(f.indexT(), freeVarName(aStart, aEnd - 1).c_str());
        Expr* index = f.derefE(f.varE(it->second.fVar));
        if (!it->second.fStated) {
            DesignRangeCheckExpr* stated = f.designRangeCheckE(index, static_cast<double>(aStart),
                                                                static_cast<double>(aEnd - 1), false);
            stated->setDerived(true);
            index = stated;
            it->second.fStated = true;
            fStatedNow.push_back(range);
        }
        return f.matrixElementE(f.varE(matrix), index);
    }

    static std::string freeVarName(unsigned aStart, unsigned aLast) {
        return "___range_check_inst_free_var_" + std::to_string(aStart) + "_" + std::to_string(aLast);
    }

  private:
    struct FreeVar {
        Var* fVar = nullptr;
        bool fStated = false; // a kept check holds its first use, with the range
    };
    std::map<std::pair<int, int>, FreeVar> fFreeVars;
    std::vector<std::pair<int, int>> fStatedNow;
    unsigned fMinRangeLength;
    Fcn* fFcn;
};

void LowerMatrixRangeCheckInstrumentation::processFcn(Fcn* aFcn) const {
    auto impl = std::make_unique<LowerMatrixRangeCheckInstrumentationImpl>(aFcn, fMinRangeLength);
    impl->run();
}

} // namespace CG::transform
