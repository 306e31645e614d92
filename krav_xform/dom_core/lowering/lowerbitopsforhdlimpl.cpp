// Hardware code keeps its bit expressions; only a slice of a constant at constant indices is folded
// into the unsigned constant of the slice's width.

#include <cstdint>
#include <vector>

#include "krav_xform/dom_core/lowering/lowerbitops.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

namespace {

// Yields null both for a node that is not a constant expression and for a constant whose value is
// not quasi-numeric, so fold() needs one null test per operand.
const QuasiNumericConst* constOperand(const Node* aNode) {
    const ConstExpr* c = ConstExpr::cast(aNode);
    return c ? QuasiNumericConst::cast(c->value()) : nullptr;
}

class BitOpsForHDL {
  public:
    explicit BitOpsForHDL(Fcn* aFcn) : fNf(aFcn), fTypes(aFcn->ctx()), fConsts(aFcn->ctx()) {}

    // Gathers the live statements first, because folding replaces nodes while the graph's node
    // list would still be being walked. Compaction waits until every statement is done.
    void lowerCfg(Cfg* aCfg) {
        std::vector<Stmt*> stmts;
        for (Node* n = aCfg->firstNode(); n; n = n->next())
            if (Stmt* s = Stmt::cast(n); s && !n->markedForDeletion())
                stmts.push_back(s);
        for (Stmt* s : stmts)
            for (int i = 0; i < s->numInData(); ++i)
                if (Expr* e = Expr::cast(s->inData(i)))
                    walk(e);
        aCfg->makeCompact();
    }

  private:
    // Operands are visited before the expression itself, so an inner slice is already a constant
    // when the slice around it is tried.
    void walk(Expr* aExpr) {
        for (int i = aExpr->numInData() - 1; i >= 0; --i)
            if (Expr* in = Expr::cast(aExpr->inData(i)))
                walk(in);
        if (aExpr->op() == CORE_SLICE)
            fold(aExpr);
    }

    // Folds in place or leaves the slice untouched. With value 171, left 7 and right 4, the width
    // is 4, 171 >> 4 is 10, and the mask 15 keeps 10 as a 4-bit unsigned constant.
    void fold(Expr* aSlice) {
        const QuasiNumericConst* v = constOperand(aSlice->inData(0));
        const QuasiNumericConst* l = constOperand(aSlice->inData(1));
        const QuasiNumericConst* r = constOperand(aSlice->inData(2));
        if (!v || !l || !r || !v->fitsInHostUnsignedInt() || !l->fitsInHostInt() || !r->fitsInHostInt())
            return;
        const int left = l->toHostInt(), right = r->toHostInt();
        const int width = left - right + 1;
        // Rejects reversed or negative bounds. A right index of 64 or more would also make the
        // shift below undefined for a 64-bit operand.
        if (right < 0 || width < 1 || right >= 64)
            return;
        const auto bits = static_cast<std::uint64_t>(v->fxpValue().toDouble()); // at most 32 bits
        std::uint64_t folded = bits >> right;
        // Shifting 1 by 64 is undefined, so from that width on no mask is applied; the shifted
        // value has no higher bits to clear.
        if (width < 64)
            folded &= (std::uint64_t(1) << width) - 1;
        IntegerType* t = fTypes.integerType(width, false);
        Const* k = fConsts.unsignedIntegerConst(t, folded);
        Expr* value = fNf.constExpr(k);
        // A slice typed otherwise than by its width keeps its type.
        if (Expr* e = Expr::cast(aSlice); e->type() && !e->type()->equals(t))
            value = fNf.castExpr(value, e->type());
        aSlice->markAndReplaceWith(value);
    }

    NodeFactory fNf;
    TypeFactory fTypes;
    ConstFactory fConsts;
};
} // namespace

void cg_lower_bit_ops_for_hdl_scope(Scope* aScope) {
    if (!aScope)
        return;
    // Looks only at the symbols directly in this scope and does not descend into child scopes.
    // Functions without a graph are passed over.
    for (Symbol* s = aScope->head(); s; s = s->next()) {
        Fcn* f = Fcn::cast(s);
        if (!f || !f->cfg())
            continue;
        // One object per function, since its node factory is bound to that function.
        BitOpsForHDL lowering(f);
        lowering.lowerCfg(f->cfg());
    }
}

namespace transform {
void LowerBitOpsForHDL::processScope(Scope* aScope) const {
    cg_lower_bit_ops_for_hdl_scope(aScope);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(LowerBitOpsForHDL)
