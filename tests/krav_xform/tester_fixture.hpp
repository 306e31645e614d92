/*
 * Supplies a small expression rewrite that replaces a multiplication by the constant 2, with a
 * mode that chooses a correct result, one of two wrong results, or a malformed tree. A transform
 * driver offers it the multiplications, asks matches() first and then calls processExpr() for the
 * replacement. The replacement is built from clones, so the original expression stays intact while
 * it is read. The mode is set at construction and is the only state.
 */
#pragma once
// A test-only rewrite of x*2 for the tester tests, right or wrong on purpose.

#include <string>
#include <vector>

#include "krav_xform/xform/transform.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"

namespace testerfixture {

using CG::Expr;

// x*2 becomes x+x (Sound), x (DropFactor), x+1 (AddOne) or x+<a constant naming nothing> (Break).
class RewriteDoubling : public CG::ExprTransform {
  public:
    enum Mode { Sound, DropFactor, AddOne, Break };
    explicit RewriteDoubling(Mode aMode) : fMode(aMode) {}
    std::string name() const override { return "RewriteDoubling"; }
    std::vector<CG::OP> getSupportedOps() const override { return {CG::CORE_MUL}; }
    // Only a constant in the second operand counts, so 2 * x is left alone. The number is
    // compared, not the type, so 2, 2.0 and 2.0f all match. The check of value() matters because
    // Break leaves a constant node without one.
    bool matches(Expr* aExpr) const override {
        auto* c = CG::ConstExpr::cast(aExpr->inData(1));
        return c && c->value() && CG::ConstTools::representsSameNumber(c->value(), 2);
    }
    // Relies on matches() having accepted the expression: the constant is used below without a
    // null check.
    Expr* processExpr(Expr* aExpr) const override {
        Expr* lhs = Expr::cast(aExpr->inData(0));
        if (fMode == DropFactor)
            return lhs->clone();
        Expr* add = Expr::cast(aExpr->cfg()->createNode(CG::CORE_ADD));
        // The sum takes over the attributes of the product it replaces.
        add->copyNodeAttributes(aExpr);
        add->setInData(0, lhs->clone());
        if (fMode == Break) {
            // The value is removed from a clone; the constant of the original product keeps its 2.
            Expr* bad = Expr::cast(aExpr->inData(1))->clone();
            CG::ConstExpr::cast(bad)->setValue(nullptr);
            add->setInData(1, bad);
        } else if (fMode == Sound) {
            add->setInData(1, lhs->clone());
        } else {
            Expr* one = Expr::cast(aExpr->inData(1))->clone();
            // The 1 is made in the type of the matched constant, so x * 2.0f becomes x + 1 in
            // single and the operands of the sum still agree.
            CG::Const* two = CG::ConstExpr::cast(aExpr->inData(1))->value();
            CG::ConstFactory factory(two->ctx());
            CG::ConstExpr::cast(one)->setValue(
                factory.numericConst(static_cast<CG::NumericType*>(two->type()), 1.0));
            add->setInData(1, one);
        }
        return add;
    }

  private:
    Mode fMode;
};


} // namespace testerfixture
