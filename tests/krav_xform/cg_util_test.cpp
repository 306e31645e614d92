// Shared node utilities: removal of statements and trees, replacement in the consumer, walks through
// pass-through nodes, call nodes and readable constants.

#include "usedef_fixture.hpp"

#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/constfactory.hpp"

namespace analysistest {
namespace {

using Util = FcnFixture;

TEST_F(Util, RemovingAStatementDeletesItsWholeTree) {
    ExprStmt* s1 = assign(ref(a, "a1"), node(CORE_ADD, {read(x, "x1"), num()}));
    ExprStmt* s2 = assign(ref(y, "y2"), num());
    Expr* tree = s1->expr();
    // Input 0 of an assignment is the target and input 1 the assigned value, here the addition.
    Node* add = tree->inData(1);
    remove_sese(s1);
    EXPECT_EQ(cfg->start()->succ(0), s2);
    // Removal marks the nodes and cuts their links, but they can still be read here, which the
    // checks on their inputs and consumer below rely on.
    for (Node* n : {static_cast<Node*>(s1), static_cast<Node*>(tree), add})
        EXPECT_TRUE(n->markedForDeletion());
    EXPECT_EQ(add->inData(0), nullptr);
    EXPECT_EQ(tree->outData(), nullptr);
    AssertionRecorder rec;
    // The start statement breaks the rule that a removed statement has exactly one incoming edge.
    // The local recorder is there to receive that expected assertion.
    remove_sese(cfg->start());
    EXPECT_TRUE(rec.contains("cg_node_def_ninedges(n) == 1"));
}

TEST_F(Util, SwapPutsTheNewNodeIntoTheConsumersSlot) {
    Expr* oldRead = read(x, "x1");
    Expr* add = node(CORE_ADD, {oldRead, num()});
    Expr* fresh = read(a, "a1");
    swap_expr_node(oldRead, fresh);
    EXPECT_EQ(add->inData(0), fresh);
    EXPECT_EQ(oldRead->outData(), nullptr);
    // Without a consumer the new node only leaves the slot it held.
    Expr* holder = node(CORE_UMINUS, {fresh});
    swap_expr_node(oldRead, fresh);
    EXPECT_EQ(holder->inData(0), nullptr);
}

TEST_F(Util, EffectiveProducersAndConsumers) {
    VarExpr* v = ref(a, "a1");
    Expr* cast = node(CORE_CAST, {v});
    Expr* mval = node(CORE_MATRIX_VAL, {cast, num()});
    Expr* add = node(CORE_ADD, {mval, num()});
    // The walk passes through the cast and the matrix value node and stops at the addition, the
    // first node that does something with the value. The backward walk takes the same path through
    // input 0.
    EXPECT_EQ(get_effective_out_data(v), add);
    EXPECT_EQ(get_effective_in_data_deprecated(mval), v);
    VarExpr* w = ref(a, "a2");
    Expr* mref = node(CORE_MATRIX_REF, {node(CORE_CAST, {w}), num()});
    Expr* assignment = node(CORE_ASSIGN, {mref, num()});
    // Both modes pass through the cast. The first stops at the matrix reference that uses the
    // address, the second goes on to the assignment that writes through it.
    EXPECT_EQ(get_address_consumer(w, StopAtAddressNodes), mref);
    EXPECT_EQ(get_address_consumer(w, ClimbAddressNodes), assignment);
}

TEST_F(Util, CallNodesAndTheirCallee) {
    Fcn* g = makeFcn("g");
    CallExpr* direct = call(g, {});
    EXPECT_EQ(call_node_fcn_const(direct), g);
    CallExpr* indirect = cfg->create<CallExpr>(CORE_CALL);
    indirect->setInData(0, read(x, "fp"));
    // The callee sits in input 0. A variable read there names no fixed function, so the answer is
    // null, as it is for a node that is no call at all.
    EXPECT_EQ(call_node_fcn_const(indirect), nullptr);
    EXPECT_EQ(call_node_fcn_const(num()), nullptr);
}

TEST_F(Util, MostReadableConstant) {
    ConstFactory k(ctx);
    Const* plain = k.doubleConst(3.0);
    ConstExpr* named = cfg->create<ConstExpr>(CORE_CONST);
    named->setValue(k.doubleConst(3.0, "three"));
    Expr* e = node(CORE_ADD, {num(), named});
    // The text given with a constant is part of its identity: 3.0 written as "three" is another
    // object than plain 3.0, though the values match.
    ASSERT_NE(named->value(), plain);
    EXPECT_EQ(most_readable_const_expr(e, plain), named);
    EXPECT_EQ(most_readable_const(e, plain), named->value());
    Const* other = k.doubleConst(4.0);
    // Nothing in the tree has the value 4.0, so the constant passed in comes back unchanged.
    EXPECT_EQ(most_readable_const(e, other), other);
    // Of several named ones the first in operand order wins, depth first: a deep left one before a
    // shallow right one.
    ConstExpr* deep = cfg->create<ConstExpr>(CORE_CONST);
    deep->setValue(k.doubleConst(3.0, "drei"));
    ConstExpr* shallow = cfg->create<ConstExpr>(CORE_CONST);
    shallow->setValue(k.doubleConst(3.0, "trois"));
    EXPECT_EQ(most_readable_const_expr(node(CORE_ADD, {node(CORE_MUL, {num(), deep}), shallow}), plain), deep);
    ConstExpr* deep2 = cfg->create<ConstExpr>(CORE_CONST);
    deep2->setValue(k.doubleConst(3.0, "drei"));
    ConstExpr* shallow2 = cfg->create<ConstExpr>(CORE_CONST);
    shallow2->setValue(k.doubleConst(3.0, "trois"));
    // The mirrored tree shows that operand order decides and not depth: the shallow constant is
    // now operand 0 and is met before the multiplication is entered.
    EXPECT_EQ(most_readable_const_expr(node(CORE_ADD, {shallow2, node(CORE_MUL, {deep2, num()})}), plain),
              shallow2);
}

TEST_F(Util, TheEdgeAfterTheInitialisations) {
    EXPECT_EQ(edge_after_inits(cfg->start()), cfg->startEdge());
    SeseStmt* init = SeseStmt::cast(cfg->createNode(CORE_INIT));
    init->setInData(0, ref(a, "a0"));
    init->setInData(1, cfg->create<NullExpr>(CORE_NULL));
    cfg->insertStmt(cfg->startEdge(), init);
    assign(ref(y, "y1"), num());
    // The initialisation was inserted on the start edge, so the result moves to the edge behind
    // it, still ahead of the assignment to y.
    EXPECT_EQ(edge_after_inits(cfg->start()), init->outEdge(0));
    AssertionRecorder rec;
    check_node_list(cfg);
    EXPECT_TRUE(rec.empty());
}

} // namespace
} // namespace analysistest
