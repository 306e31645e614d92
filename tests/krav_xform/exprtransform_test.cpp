/*
 * Runs a small rewriting pass over a hand-built function and checks which expressions it is
 * offered, in which order, and where its replacements end up. The fixture builds two assignment
 * statements and keeps pointers to their nodes; the pass records what it is asked to match and
 * counts its rewrites, so the tests compare those records with the pointers. Results are read back
 * from the graph through the operand slots of nodes that the pass does not replace.
 */
#include <gtest/gtest.h>

#include "passfixture.hpp"
#include "voxr/cfg/node.hpp"

namespace {

using CG::Expr;
using CG::Node;
using passtest::RecordingService;

// Rewrites additions; it also asks to see reads, which it never matches.
class WrapAdds : public CG::ExprTransform {
  public:
    // Wrap returns a new node; Same returns the argument and None returns null, and both of these
    // must leave the graph as it was.
    enum Mode { Wrap, Same, None };
    explicit WrapAdds(Mode aMode) : fMode(aMode) {}
    std::string name() const override { return "WrapAdds"; }
    std::vector<CG::OP> getSupportedOps() const override { return {CG::CORE_ADD, CG::CORE_DEREF}; }
    // Recording comes before the operator test, so reads that do not match still show up in fSeen.
    bool matches(Expr* aExpr) const override {
        fSeen.push_back(aExpr);
        return aExpr->op() == CG::CORE_ADD;
    }
    Expr* processExpr(Expr* aExpr) const override {
        ++fRewrites;
        if (fMode == Same)
            return aExpr;
        if (fMode == None)
            return nullptr;
        Expr* neg = Expr::cast(aExpr->cfg()->createNode(CG::CORE_UMINUS));
        neg->setInData(0, aExpr); // built around the expression it replaces
        return neg;
    }
    // Mutable because matches and processExpr are const overrides.
    mutable std::vector<Node*> fSeen;
    mutable int fRewrites = 0;

  private:
    Mode fMode;
};

// f: x = *a + c; y = -(*b + c)
class ExprTransformTest : public passtest::IrFixture {
  protected:
    ExprTransformTest() {
        CG::Scope* s = makeScope("S");
        fcn = addFcn(s, "f");
        cfg = fcn->cfg();
        read1 = expr(CG::CORE_DEREF, {var()});
        add1 = expr(CG::CORE_ADD, {read1, cst()});
        assign1 = statement(add1);
        read2 = expr(CG::CORE_DEREF, {var()});
        add2 = expr(CG::CORE_ADD, {read2, cst()});
        minus2 = expr(CG::CORE_UMINUS, {add2});
        assign2 = statement(minus2);
    }
    // Operands fill the input slots in list order, so an assignment has its target in slot 0 and
    // its value in slot 1.
    Expr* expr(int aOp, std::initializer_list<Node*> aOperands) {
        Expr* e = Expr::cast(cfg->createNode(aOp));
        int i = 0;
        for (Node* n : aOperands)
            e->setInData(i++, n);
        return e;
    }
    Node* var() { return cfg->createNode(CG::CORE_VAR); }
    Node* cst() { return cfg->createNode(CG::CORE_CONST); }
    // Returns the assignment, not the statement around it, because the tests look for replacements
    // in its slot 1.
    Expr* statement(Expr* aValue) {
        auto* s = cfg->create<CG::ExprStmt>(CG::CORE_EXPR_STMT);
        Expr* assign = expr(CG::CORE_ASSIGN, {var(), aValue});
        s->setExpr(assign);
        cfg->appendStmt(s);
        return assign;
    }

    CG::Fcn* fcn;
    CG::Cfg* cfg;
    Expr *read1, *add1, *assign1, *read2, *add2, *minus2, *assign2;
};

TEST_F(ExprTransformTest, VisitsSupportedExpressionsInStatementOrderOperandsFirst) {
    WrapAdds pass(WrapAdds::Wrap);
    RecordingService service("S", log);
    pass.apply(fcn, service);
    EXPECT_EQ(pass.fSeen, (std::vector<Node*>{read1, add1, read2, add2}));
    EXPECT_EQ(pass.fRewrites, 2);
    EXPECT_EQ(log, (passtest::Log{"S.should(f:f)", "S.pre(f:f)", "S.post(f:f)"}));

    // Each addition now stands under a new negation, in the slot it held.
    Node* wrapped1 = assign1->inData(1);
    EXPECT_EQ(wrapped1->op(), CG::CORE_UMINUS);
    EXPECT_EQ(wrapped1->inData(0), add1);
    EXPECT_EQ(add1->outData(), wrapped1);
    Node* wrapped2 = minus2->inData(0);
    EXPECT_EQ(wrapped2->op(), CG::CORE_UMINUS);
    EXPECT_EQ(wrapped2->inData(0), add2);
}

TEST_F(ExprTransformTest, NoReplacementLeavesTheExpressionInPlace) {
    // Both modes run on the same graph, so the second round also relies on the first having
    // changed nothing.
    for (WrapAdds::Mode mode : {WrapAdds::Same, WrapAdds::None}) {
        WrapAdds pass(mode);
        CG::DefaultServices service;
        pass.apply(fcn, service);
        EXPECT_EQ(pass.fRewrites, 2);
        EXPECT_EQ(assign1->inData(1), add1);
        EXPECT_EQ(minus2->inData(0), add2);
    }
}

// Applying the pass to one expression does not descend into it: assign1 holds add1 and read1, both
// supported, yet fSeen stays empty.
TEST_F(ExprTransformTest, UnsupportedOrNullExpressionsAreNotLookedAt) {
    WrapAdds pass(WrapAdds::Wrap);
    pass.apply(assign1);
    pass.apply(minus2);
    pass.apply(static_cast<Expr*>(nullptr));
    EXPECT_TRUE(pass.fSeen.empty());
    EXPECT_EQ(pass.fRewrites, 0);
    pass.apply(read1); // supported, but no match
    EXPECT_EQ(pass.fSeen, (std::vector<Node*>{read1}));
    EXPECT_EQ(pass.fRewrites, 0);
}

TEST_F(ExprTransformTest, SupportedOperators) {
    WrapAdds pass(WrapAdds::Wrap);
    EXPECT_TRUE(pass.isSupportedOp(CG::CORE_ADD));
    EXPECT_FALSE(pass.isSupportedOp(CG::CORE_UMINUS));
    std::vector<CG::OP> walked;
    for (auto it = pass.getSupportedOpsIterator(); it.hasCurrent(); it.advance())
        walked.push_back(it.current());
    EXPECT_EQ(walked, pass.getSupportedOps());
}

TEST_F(ExprTransformTest, FunctionWithoutAGraphIsSkipped) {
    CG::Fcn* bare = addFcn(makeScope("T"), "bare", false);
    WrapAdds pass(WrapAdds::Wrap);
    RecordingService service("S", log);
    pass.apply(bare, service);
    // Not even the service's should question is logged, so the skip comes before the service is
    // consulted.
    EXPECT_TRUE(log.empty());
}

} // namespace
