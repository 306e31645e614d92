// The operation table, node classes, definitions and the control-flow graph.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cfg_builders.hpp"
#include "../../voxr/src/cfg/nodeaux.hpp"
#include "test_tags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace cfgtest {
namespace {

using Strings = std::vector<std::string>;

TEST(OpTable, NamesLabelsAndArity) {
    struct Row {
        int op;
        const char* name;
        const char* label;
        int arity;
    } rows[] = {
        {1001, "CORE_START", "Unknown", 0},
        {1009, "CORE_ASSIGN", "=", 2},
        {1027, "CORE_ADD", "+", 2},
        {1030, "CORE_MATRIX_REF", "matref", -1},
        {1041, "CORE_DEREF", "@", 1},
        {1057, "CORE_FXP_MUL", "f*", 2},
        {1080, "CORE_MATRIX_VECTOR", "range", 3},
        {1099, "CORE_NULL", "Unknown", 0},
        {1142, "CORE_SHIFT_LEFT_ASSIGN", "l<<=", 2},
        {1162, "CORE_OP_1162", "Unknown", -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        EXPECT_STREQ(opName(r.op), r.name);
        EXPECT_STREQ(opLabel(r.op), r.label);
        EXPECT_EQ(opArity(r.op), r.arity);
    }
    EXPECT_EQ(opName(999), nullptr);
    EXPECT_EQ(opName(1163), nullptr);
    EXPECT_STREQ(opLabel(2000), "Unknown");
}

TEST(OpTable, EveryCodeButTheLibraryOnesHasABuiltinDefinition) {
    CG_Ctx* ctx = cg_ctx_create();
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op) {
        SCOPED_TRACE(op);
        const CG_NodeDef* def = cg_ctx_def(ctx, op);
        if (op == CORE_RA_CSTR) {
            EXPECT_EQ(def, nullptr);
            continue;
        }
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->op(), op);
        EXPECT_EQ(def->nodeClass(), opNodeClass(op));
        const bool isStmt = nodeClassDerivesFrom(def->nodeClass(), NC_Stmt);
        EXPECT_EQ(def->numOutData(), isStmt ? 0 : 1);
    }
    EXPECT_EQ(cg_ctx_def(ctx, 999), nullptr);
    EXPECT_TRUE(cg_ctx_def(ctx, CORE_CALL)->isCall());
    EXPECT_FALSE(cg_ctx_def(ctx, CORE_ADD)->isCall());
    cg_ctx_destroy(ctx);
}

TEST(OpTable, StatementEdgeCounts) {
    struct Row {
        int op;
        int in, out;
    } rows[] = {{CORE_START, 0, 1},     {CORE_END, 1, 0},      {CORE_EXPR_STMT, 1, 1},
                {CORE_IF, 1, 2},        {CORE_SWITCH, 1, 1},   {CORE_MERGE, 2, 1},
                {CORE_FOR_ENTRY, 2, 1}, {CORE_FOR_EXIT, 1, 2}, {CORE_PARALLEL_FOR_EXIT, 1, 2},
                {CORE_ADD, 0, 0}};
    CG_Ctx* ctx = cg_ctx_create();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        EXPECT_EQ(cg_node_def_ninedges(cg_ctx_def(ctx, r.op)), r.in);
        EXPECT_EQ(cg_node_def_noutedges(cg_ctx_def(ctx, r.op)), r.out);
    }
    cg_ctx_destroy(ctx);
}

struct NodeClasses : CfgFixture {};

TEST_F(NodeClasses, ClassTestsFollowTheClassTree) {
    struct Row {
        int op;
        std::function<bool(Node*)> test;
        bool expected;
        const char* what;
    } rows[] = {
        {CORE_FOR_ENTRY, MergeStmt::isa, true, "a for entry is a merge"},
        {CORE_FOR_ENTRY, AbstractForEntryStmt::isa, true, "abstract for entry"},
        {CORE_FOR_EXIT, SplitStmt::isa, true, "a for exit is a split"},
        {CORE_PARALLEL_FOR_ENTRY, ForEntryStmt::isa, false, "parallel loop is no plain for"},
        {CORE_MATRIX_REF, MatrixSubExpr::isa, true, "matrix ref is a sub expression"},
        {CORE_MATRIX_REF, BinaryExpr::isa, false, "matrix ref is not binary"},
        {CORE_MEMBER_REF, BinaryExpr::isa, true, "member ref is binary"},
        {CORE_MATRIX_DIMS_REF, UnaryExpr::isa, true, "dims ref is unary"},
        {CORE_MATRIX_RESHAPE_REF, BinaryExpr::isa, true, "reshape ref is binary"},
        {CORE_SHIFT_RIGHT_LOGICAL, BitExpr::isa, true, "shifts are bit expressions"},
        {CORE_SHIFT_LEFT, ArithExpr::isa, false, "shifts are not arithmetic"},
        {CORE_ADD, Stmt::isa, false, "expressions are no statements"},
        {CORE_COMMENT, SeseStmt::isa, true, "comment is sese"},
        {CORE_IF, SeseStmt::isa, false, "if is no sese"},
        {CORE_MERGE_2, MergeStmt::isa, true, "second merge code"},
        {CORE_FXP_ADD, BinaryExpr::isa, false, "classic fixed-point add has no class"},
        {CORE_FXP_ADD, Expr::isa, true, "but it is an expression"},
        {CORE_OPEN_SCOPE, OpenScopeStmt::isa, true, "open scope"},
        {CORE_MATRIX_ALL, UnaryExpr::isa, true, "matrix all"},
        {CORE_CONST, LeafExpr::isa, true, "constants are leaves"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Node* n = cfg->createNode(r.op);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(r.test(n), r.expected);
    }
    EXPECT_EQ(VarExpr::cast(cfg->createNode(CORE_CONST)), nullptr);
    EXPECT_FALSE(Node::isa(nullptr));
    EXPECT_EQ(ExprStmt::cast(static_cast<Node*>(nullptr)), nullptr);
}

TEST_F(NodeClasses, CheckClassesAreToldApartByKind) {
    CheckExpr* s = cfg->createCheck(CG_CHECK_STATIC_BOUNDS);
    CheckExpr* d = cfg->createCheck(CG_CHECK_DYNAMIC_BOUNDS);
    CheckExpr* r = cfg->createCheck(CG_CHECK_DESIGN_RANGE);
    CheckExpr* n = cfg->createCheck(CG_CHECK_NOT_NAN);
    EXPECT_TRUE(StaticBoundsCheckExpr::isa(s));
    EXPECT_FALSE(StaticBoundsCheckExpr::isa(d));
    EXPECT_TRUE(DynamicBoundsCheckExpr::isa(d));
    EXPECT_TRUE(DesignRangeCheckExpr::isa(r));
    EXPECT_FALSE(DesignRangeCheckExpr::isa(n));
    EXPECT_EQ(cg_node_check_enum(n), CG_CHECK_NOT_NAN);
    EXPECT_EQ(cg_node_check_enum(cst()), -1);
    StaticBoundsCheckExpr::cast(s)->setBounds(-2, 7);
    EXPECT_EQ(StaticBoundsCheckExpr::cast(s)->getHiBound(), 7);
}

TEST_F(NodeClasses, LibraryDefinitionsAreRegisteredWithTheContext) {
    {
        AssertionRecorder rec;
        EXPECT_EQ(cfg->createNode(CORE_RA_CSTR), nullptr) << "no built-in definition of 1109";
        EXPECT_TRUE(rec.contains("cg_ctx_def(ctx, op) != nullptr"));
    }
    CG_NodeDef def = CG_NodeDef::make(CORE_RA_CSTR, "RA_CSTR", NC_BinaryExpr, 2);
    cg_ctx_register_def(ctx, &def);
    EXPECT_EQ(cg_ctx_def(ctx, CORE_RA_CSTR), &def);
    Node* n = cfg->createNode(CORE_RA_CSTR);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(BinaryExpr::isa(n));
    EXPECT_STREQ(n->opName(), "RA_CSTR");
    EXPECT_EQ(n->numInData(), 2);
    // A registered definition replaces a built-in one for new nodes only.
    CG_NodeDef plain = CG_NodeDef::make(CORE_JRK_WRAPPER, "JRK_AS_EXPR", NC_Expr, 0);
    Node* before = cfg->createNode(CORE_JRK_WRAPPER);
    cg_ctx_register_def(ctx, &plain);
    Node* after = cfg->createNode(CORE_JRK_WRAPPER);
    EXPECT_TRUE(JrkExpr::isa(before));
    EXPECT_FALSE(JrkExpr::isa(after));
    Cfg::destroy(cfg); // before the definitions on this stack frame go
    cfg = Cfg::create(ctx);
}

// A node keeps the number of its definition: built-in ones by their place in the built-in table, others
// by their place in the context's table, whichever context registered them.
TEST_F(NodeClasses, DefinitionsOfEveryOriginComeBackAsTheyWereSet) {
    CG_NodeDef registered = CG_NodeDef::make(CORE_RA_CSTR, "RA_CSTR", NC_BinaryExpr, 2);
    cg_ctx_register_def(ctx, &registered);
    CG_Ctx* other = cg_ctx_create();
    CG_NodeDef elsewhere = CG_NodeDef::make(CORE_RA_CSTR, "RA_CSTR_THERE", NC_BinaryExpr, 2);
    cg_ctx_register_def(other, &elsewhere);
    CG_NodeDef unregistered = CG_NodeDef::make(CORE_MUL, "MUL_COPY", NC_BinaryExpr, 2, "**");
    const CG_NodeDef* defs[] = {cg_ctx_def(ctx, CORE_ADD), cg_ctx_def(ctx, kFirstCoreOp), &registered,
                                cg_ctx_def(ctx, kLastCoreOp), &elsewhere, &unregistered,
                                cg_ctx_def(ctx, CORE_MINUS)};
    std::vector<Node*> nodes;
    for (const CG_NodeDef* d : defs) {
        SCOPED_TRACE(d->name());
        Node* n = cfg->createNode(CORE_ADD);
        const std::uint64_t before = cfg->modCount();
        n->setDef(d);
        EXPECT_GT(cfg->modCount(), before);
        EXPECT_EQ(n->def(), d);
        EXPECT_EQ(n->op(), d->op());
        EXPECT_STREQ(n->opName(), d->name());
        EXPECT_STREQ(n->opLabel(), d->label());
        EXPECT_EQ(n->nodeClass(), d->nodeClass());
        nodes.push_back(n);
    }
    // Each node still reads its own after all were numbered; a node moved back takes the built-in again.
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->def(), defs[i]) << defs[i]->name();
    nodes[2]->setDef(defs[0]);
    EXPECT_EQ(nodes[2]->def(), defs[0]);
    EXPECT_TRUE(AddExpr::isa(nodes[2]));
    Cfg::destroy(cfg); // before the definitions on this stack frame go
    cfg = Cfg::create(ctx);
    cg_ctx_destroy(other);
}

// A node keeps its definition's number in fewer bits than the context numbers definitions with: the
// numbers past them, and those past the context's own room, come back as they were set all the same.
TEST_F(NodeClasses, DefinitionsNumberedPastTheNodesRoomComeBackAsTheyWereSet) {
    constexpr int kMany = 17000; // past 2^14, short of the context's 2^16
    std::vector<CG_NodeDef> defs;
    defs.reserve(kMany);
    for (int i = 0; i < kMany; ++i) {
        defs.push_back(CG_NodeDef::make(CORE_RA_CSTR, i % 2 ? "RA_ODD" : "RA_EVEN", i % 3 ? NC_BinaryExpr : NC_AddExpr, 2));
        cg_ctx_register_def(ctx, &defs.back());
    }
    const int picks[] = {0, (1 << 14) - kNumBuiltinNodeDefs - 2, (1 << 14) - kNumBuiltinNodeDefs - 1,
                         (1 << 14) - kNumBuiltinNodeDefs, kMany - 1};
    std::vector<Node*> nodes;
    for (int pick : picks) {
        SCOPED_TRACE(pick);
        const CG_NodeDef* d = &defs[static_cast<size_t>(pick)];
        Node* n = cfg->createNode(CORE_ADD);
        n->setDef(d);
        EXPECT_EQ(n->def(), d);
        EXPECT_EQ(n->op(), CORE_RA_CSTR);
        EXPECT_EQ(n->nodeClass(), d->nodeClass());
        EXPECT_EQ(n->id(), CG_NODE);
        EXPECT_EQ(n->cfg(), cfg);
        nodes.push_back(n);
    }
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->def(), &defs[static_cast<size_t>(picks[i])]) << picks[i];
    // Back to a built-in one: the node's entry in the graph's table goes.
    for (Node* n : nodes) {
        n->setDef(cg_ctx_def(ctx, CORE_MINUS));
        EXPECT_TRUE(MinusExpr::isa(n));
    }
    Cfg::destroy(cfg); // before the definitions on this stack frame go
    cfg = Cfg::create(ctx);
}

// A node finds its graph by the graph's number, which a later graph takes again once the graph is gone:
// the nodes of the graphs alive, old and new, each find their own, with their serials.
TEST_F(NodeClasses, NodesFindTheirGraphAsGraphsComeAndGo) {
    struct Held {
        Cfg* graph;
        std::vector<Node*> nodes;
    };
    std::vector<Held> alive;
    auto make = [&](int aNodes) {
        Held h{Cfg::create(ctx), {}};
        for (int i = 0; i < aNodes; ++i)
            h.nodes.push_back(h.graph->createNode(i % 2 ? CORE_ADD : CORE_CONST));
        alive.push_back(h);
    };
    auto expectAll = [&](const char* aLabel) {
        SCOPED_TRACE(aLabel);
        for (const Held& h : alive) {
            unsigned last = h.graph->start()->serial();
            EXPECT_EQ(h.graph->start()->cfg(), h.graph);
            for (Node* n : h.nodes) {
                EXPECT_EQ(n->cfg(), h.graph);
                EXPECT_EQ(n->ctx(), ctx);
                EXPECT_GT(n->serial(), last);
                last = n->serial();
            }
        }
    };
    for (int i = 0; i < 6; ++i)
        make(3 + i);
    expectAll("made");
    // Every other one goes, and new ones take their numbers (and more).
    for (size_t i = alive.size(); i-- > 0;)
        if (i % 2) {
            Cfg::destroy(alive[i].graph);
            alive.erase(alive.begin() + static_cast<long>(i));
        }
    expectAll("half gone");
    for (int i = 0; i < 5; ++i)
        make(4);
    expectAll("made again");
    alive.front().nodes.push_back(alive.front().graph->createNode(CORE_MINUS));
    expectAll("a node more in an old graph");
    for (const Held& h : alive)
        Cfg::destroy(h.graph);
}

// Hosts may run the library on several threads, each with its own context: graphs made and dropped
// on one thread (past the first block of graph numbers) leave the other thread's nodes finding theirs.
TEST(GraphNumbers, GraphsOfOtherThreadsComeAndGoWithoutDisturbingOnesOwn) {
    auto work = [](int aRounds, int* oWrong) {
        CG_Ctx* ctx = cg_ctx_create();
        std::vector<std::pair<Cfg*, std::vector<Node*>>> alive;
        for (int r = 0; r < aRounds; ++r) {
            for (int i = 0; i < 40; ++i) {
                Cfg* g = Cfg::create(ctx);
                alive.push_back({g, {g->createNode(CORE_CONST), g->createNode(CORE_ADD)}});
            }
            for (const auto& [g, nodes] : alive)
                for (Node* n : nodes)
                    *oWrong += n->cfg() != g;
            // Most go, so that numbers are given back and taken again while the other thread does the same.
            while (alive.size() > 5) {
                Cfg::destroy(alive.back().first);
                alive.pop_back();
            }
        }
        for (const auto& held : alive)
            Cfg::destroy(held.first);
        cg_ctx_destroy(ctx);
    };
    // Enough graphs alive at once on both threads to need more than the first block of numbers.
    std::vector<Cfg*> many;
    CG_Ctx* ctx = cg_ctx_create();
    for (unsigned i = 0; i <= kGraphBlockMask; ++i)
        many.push_back(Cfg::create(ctx));
    int wrong[2] = {0, 0};
    std::thread a(work, 300, &wrong[0]);
    std::thread b(work, 300, &wrong[1]);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    for (Cfg* g : many) {
        EXPECT_EQ(g->start()->cfg(), g);
        Cfg::destroy(g);
    }
    cg_ctx_destroy(ctx);
}

TEST_F(NodeClasses, OperandsHaveOneConsumer) {
    Expr* a = read();
    Expr* b = cst();
    Expr* add = expr(CORE_ADD, {a, b});
    EXPECT_EQ(a->outData(), add);
    EXPECT_EQ(b->outDataDstIndex(), 1);
    EXPECT_EQ(add->inDataIndex(b), 1);
    // Moving an operand empties the slot it left.
    Expr* neg = expr(CORE_UMINUS, {b});
    EXPECT_EQ(add->inData(1), nullptr);
    EXPECT_EQ(b->outData(), neg);
    // Replacing an operand detaches the old one.
    add->setInData(0, cst());
    EXPECT_EQ(a->outData(), nullptr);
    // Slots grow on demand; the root statement is found from any depth.
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(add);
    add->setInData(3, neg);
    EXPECT_EQ(add->numInData(), 4);
    EXPECT_EQ(add->inData(2), nullptr);
    EXPECT_EQ(b->rootStmt(), s);
    EXPECT_EQ(s->rootStmt(), s);
    EXPECT_EQ(a->rootStmt(), nullptr);
    EXPECT_EQ(add->inData(-1), nullptr);
    EXPECT_EQ(add->inData(99), nullptr);
}

// An operand put into an empty slot, as a tree is built: one no node holds is taken and counts as an
// edit; one held elsewhere leaves its old slot; a statement or the node itself is refused, the slot
// left empty; a slot past the count grows the slots.
TEST_F(NodeClasses, OperandIntoAnEmptySlot) {
    struct Case {
        const char* what;
        int slot;
        std::function<Node*(Expr* aInto)> operand;
        bool taken;
    };
    Expr* holder = nullptr;
    const Case cases[] = {
        {"fresh leaf", 0, [&](Expr*) { return cst(); }, true},
        {"fresh tree, second slot", 1, [&](Expr*) { return expr(CORE_UMINUS, {read()}); }, true},
        {"held by another node", 1,
         [&](Expr*) {
             holder = expr(CORE_UMINUS, {cst()});
             return holder->inData(0);
         },
         true},
        {"past the slots", 3, [&](Expr*) { return var(); }, true},
        {"a statement", 0, [&](Expr*) { return comment("s"); }, false},
        {"the node itself", 1, [&](Expr* aInto) { return aInto; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        holder = nullptr;
        Expr* into = expr(CORE_ADD);
        Node* operand = c.operand(into);
        AssertionRecorder rec;
        const std::uint64_t before = cfg->modCount();
        into->setInData(c.slot, operand);
        EXPECT_EQ(rec.size(), c.taken ? 0u : 1u);
        EXPECT_EQ(into->inData(c.slot), c.taken ? operand : nullptr);
        if (c.taken) {
            EXPECT_GT(cfg->modCount(), before);
            EXPECT_EQ(operand->outData(), into);
            EXPECT_EQ(operand->outDataDstIndex(), c.slot);
            EXPECT_EQ(into->inDataIndex(operand), c.slot);
            EXPECT_EQ(into->numInData(), std::max(2, c.slot + 1));
            if (holder)
                EXPECT_EQ(holder->inData(0), nullptr) << "the old slot is left empty";
        } else {
            EXPECT_EQ(cfg->modCount(), before);
            EXPECT_EQ(operand->outData(), nullptr);
        }
        for (int k = 0; k < into->numInData(); ++k)
            if (k != c.slot)
                EXPECT_EQ(into->inData(k), nullptr) << k;
    }
}

// Operands move between the node and a pool array as their count crosses the few a node holds: the
// kept ones stay in their slots with their consumer, the dropped ones lose it, new slots come empty.
TEST_F(NodeClasses, OperandSlotsKeepTheirOperandsAcrossEveryResize) {
    Expr* concat = expr(CORE_CONCAT);
    std::vector<Expr*> leaves;
    const int counts[] = {1, 2, 3, 2, 1, 5, 9, 4, 0, 3, 17, 70000, 2}; // past any narrow count too
    for (int count : counts) {
        SCOPED_TRACE(count);
        const int old = concat->numInData();
        concat->setNumInData(count);
        ASSERT_EQ(concat->numInData(), count);
        for (int i = 0; i < old; ++i) {
            Expr* leaf = leaves[static_cast<size_t>(i)];
            const bool kept = i < count;
            EXPECT_EQ(concat->inData(i), kept ? leaf : nullptr) << i;
            EXPECT_EQ(leaf->outData(), kept ? concat : nullptr) << i;
            EXPECT_EQ(leaf->outDataDstIndex(), kept ? i : -1) << i;
        }
        for (int i = old; i < count; ++i)
            EXPECT_EQ(concat->inData(i), nullptr) << "a new slot comes empty: " << i;
        leaves.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            leaves[static_cast<size_t>(i)] = cst();
            concat->setInData(i, leaves[static_cast<size_t>(i)]);
        }
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(concat->inDataIndex(leaves[static_cast<size_t>(i)]), i);
    }
    // An operand taken into another node leaves its slot, whichever storage either node uses.
    Expr* wide = expr(CORE_CONCAT, {cst(), cst(), cst(), cst()});
    wide->setInData(3, leaves[0]);
    EXPECT_EQ(concat->inData(0), nullptr);
    concat->setInData(1, wide->inData(2));
    EXPECT_EQ(wide->inData(2), nullptr);
    EXPECT_EQ(concat->inData(1)->outData(), concat);
}

// A consumer's slot past what the node keeps in place is kept in the graph's table: the index follows
// the operand as it moves between far and near slots of one node or another, and goes when it does.
TEST_F(NodeClasses, OperandsFarDownALongListKnowTheirSlot) {
    Expr* list = expr(CORE_CONCAT);
    Expr* other = expr(CORE_CONCAT);
    list->setNumInData(600);
    other->setNumInData(600);
    Expr* x = cst();
    struct Move {
        Expr* to;
        int slot;
    };
    const Move moves[] = {{list, 254}, {list, 253}, {list, 255}, {list, 599}, {other, 300},
                          {other, 1},  {list, 0},   {other, 256}, {other, 257}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.slot);
        Node* from = x->outData();
        const int fromSlot = x->outDataDstIndex();
        m.to->setInData(m.slot, x);
        EXPECT_EQ(x->outData(), m.to);
        EXPECT_EQ(x->outDataDstIndex(), m.slot);
        EXPECT_EQ(m.to->inDataIndex(x), m.slot);
        if (from && (from != m.to || fromSlot != m.slot))
            EXPECT_EQ(from->inData(fromSlot), nullptr);
    }
    // Fill both lists: every operand answers its own slot, then a shrink drops the far ones.
    std::vector<Expr*> held;
    for (int i = 0; i < 600; ++i) {
        held.push_back(cst());
        (i % 2 ? other : list)->setInData(i, held.back());
    }
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(held[static_cast<size_t>(i)]->outDataDstIndex(), i) << i;
    list->setNumInData(10);
    for (int i = 0; i < 600; i += 2)
        ASSERT_EQ(held[static_cast<size_t>(i)]->outDataDstIndex(), i < 10 ? i : -1) << i;
    // A detached operand reads as held by nothing, and a far one taken again gets its new slot.
    other->setInData(301, nullptr);
    EXPECT_EQ(held[301]->outDataDstIndex(), -1);
    other->setInData(401, held[301]);
    EXPECT_EQ(held[301]->outDataDstIndex(), 401);
}

// A leaf keeps its variable or constant where operands would go: given operands all the same (a
// definition may give it slots), it keeps both, through every resize and in its copies.
TEST_F(NodeClasses, LeavesKeepTheirWordBesideOperands) {
    alignas(8) static char words[2][8];
    Var* v = reinterpret_cast<Var*>(words[0]);
    Const* c = reinterpret_cast<Const*>(words[1]);
    VarExpr* x = var();
    ConstExpr* k = cst();
    x->setVar(v);
    k->setValue(c);
    std::vector<Expr*> held;
    const int counts[] = {1, 0, 2, 3, 7, 2, 40, 0, 5};
    for (int count : counts) {
        SCOPED_TRACE(count);
        for (Node* leaf : {static_cast<Node*>(x), static_cast<Node*>(k)}) {
            leaf->setNumInData(count);
            for (int i = 0; i < count; ++i)
                leaf->setInData(i, cst());
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(leaf->inData(i)->outData(), leaf) << i;
            EXPECT_EQ(leaf->numInData(), count);
        }
        EXPECT_EQ(x->var(), v);
        EXPECT_EQ(k->value(), c);
        EXPECT_EQ(static_cast<VarExpr*>(x->clone())->var(), v);
        EXPECT_EQ(static_cast<ConstExpr*>(k->clone())->value(), c);
    }
    x->setVar(nullptr);
    EXPECT_EQ(x->var(), nullptr);
    EXPECT_EQ(x->numInData(), 5);
    // A constant made under a definition with slots, of a class above ConstExpr's (the node is a
    // ConstExpr all the same, which the visitor takes it for by its code).
    CG_NodeDef slotted = CG_NodeDef::make(CORE_CONST, "const", NC_Expr, 3);
    cg_ctx_register_def(ctx, &slotted);
    ConstExpr* made = static_cast<ConstExpr*>(cfg->createNode(CORE_CONST));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->numInData(), 3);
    EXPECT_EQ(made->value(), nullptr);
    made->setValue(c);
    made->setInData(2, var());
    EXPECT_EQ(made->value(), c);
    EXPECT_EQ(made->inData(2)->outData(), made);
    Cfg::destroy(cfg); // before the definition on this stack frame goes
    cfg = Cfg::create(ctx);
}

// Auxiliary words live beside the node: they follow copies, and a node made later at a freed node's
// address starts with none of them.
TEST_F(NodeClasses, AuxiliaryWordsStayWithTheirNodeOnly) {
    ExprStmt* s = assignStmt();
    cfg->appendStmt(s);
    EXPECT_EQ(s->numAux(), 0);
    EXPECT_EQ(s->aux(0), nullptr);
    int word = 0;
    s->setAux(2, &word);
    EXPECT_EQ(s->numAux(), 3);
    EXPECT_EQ(s->aux(2), &word);
    EXPECT_EQ(s->aux(0), nullptr);
    EXPECT_EQ(s->aux(3), nullptr);
    ExprStmt* copy = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    copy->copyNodeAttributes(s);
    EXPECT_EQ(copy->numAux(), 3);
    EXPECT_EQ(copy->aux(2), &word);
    copy->setAux(2, nullptr);
    EXPECT_EQ(s->aux(2), &word) << "the copy has words of its own";

    Expr* marked = expr(CORE_DEREF);
    marked->setAux(0, &word);
    cfg->discardExpr(marked);
    Expr* later = expr(CORE_DEREF);
    EXPECT_EQ(later->numAux(), 0);
    EXPECT_EQ(later->aux(0), nullptr);
    // A kind whose definition has words gets them at creation. The node reads its definition until
    // the graph goes, after this test's frame: the definition lives as long as the program.
    static const CG_NodeDef def = [] {
        CG_NodeDef d = CG_NodeDef::make(CORE_RA_CSTR, "RA_CSTR", NC_BinaryExpr, 2);
        d.fNumAux = 2;
        return d;
    }();
    Node* withWords = cfg->createNode(&def);
    EXPECT_EQ(withWords->numAux(), 2);
    EXPECT_EQ(withWords->aux(1), nullptr);
    cfg->discardExpr(Expr::cast(withWords)); // before its definition, a local, goes
    ParallelForEntryStmt* p = cfg->create<ParallelForEntryStmt>(CORE_PARALLEL_FOR_ENTRY);
    ASSERT_NE(p, nullptr);
    p->setOrderedLoop();
    EXPECT_TRUE(p->isOrderedLoop());
    EXPECT_FALSE(p->isParforMode());
}

// A node that once put something in its graph's table says so until it goes, whatever became of it and
// whatever raw flags are set or cleared: its deletion then looks there (a node that said nothing would
// leave its entries to the next node at its address). Nodes that keep everything in their own fields
// say nothing.
TEST_F(NodeClasses, ANodeThatOnceKeptSomethingAsideSaysSoUntilItGoes) {
    using NoteTag = voxr_test::NoteTag;
    NoteTag::ensureCategoryRegistered(ctx);
    auto keptAside = [](const Node* aNode) { return (aNode->rawFlags() & CG_Obj::kRawKeptAside) != 0; };
    ExprStmt* plain = assignStmt();
    cfg->appendStmt(plain);
    int plainNodes = 0;
    for (Node* n = cfg->firstNode(); n; n = n->next(), ++plainNodes)
        EXPECT_FALSE(keptAside(n)) << n->opName();
    EXPECT_GE(plainNodes, 7);

    int word = 0;
    Expr* list = expr(CORE_CONCAT);
    list->setNumInData(600);
    CG_NodeDef unregistered = CG_NodeDef::make(CORE_ADD, "ADD_COPY", NC_AddExpr, 2, "+");
    struct Case {
        const char* name;
        std::function<void(Expr*)> keep, undo; // undo: back to what the node's own fields hold
    };
    const Case cases[] = {
        {"auxiliary words", [&](Expr* n) { n->setAux(1, &word); }, [&](Expr* n) { n->setAux(1, nullptr); }},
        {"a tag", [&](Expr* n) { NoteTag::getOrCreateTag(n)->fValue = 1; }, [](Expr*) {}},
        {"a consumer's slot past the slot byte", [&](Expr* n) { list->setInData(300, n); },
         [&](Expr* n) { list->setInData(1, n); }},
        {"a definition without a number", [&](Expr* n) { n->setDef(&unregistered); },
         [&](Expr* n) { n->setDef(cg_ctx_def(ctx, CORE_ADD)); }},
    };
    std::vector<Expr*> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A node made next to a far one (the first of a new pool chunk) keeps its far links aside from
        // the start: take one that starts clear, operand and all.
        Expr* n = nullptr;
        for (int tries = 0; tries < 8 && (!n || keptAside(n) || keptAside(n->inData(0))); ++tries)
            n = expr(CORE_ADD, {read(), cst()});
        ASSERT_FALSE(keptAside(n) || keptAside(n->inData(0)));
        c.keep(n);
        EXPECT_TRUE(keptAside(n));
        c.undo(n);
        EXPECT_TRUE(keptAside(n)) << "undone";
        n->clearRawFlags(~0u);
        EXPECT_TRUE(keptAside(n)) << "raw flags cleared";
        n->assignRawFlags(0);
        EXPECT_TRUE(keptAside(n)) << "raw flags assigned";
        EXPECT_FALSE(keptAside(n->inData(0))) << "its operands keep their own";
        made.push_back(n);
    }
    Cfg::destroy(cfg); // before the definition on this stack frame goes
    cfg = Cfg::create(ctx);
}

TEST_F(NodeClasses, MathModesAndAccessors) {
    Expr* e = expr(CORE_MUL, {read(), cst()});
    EXPECT_EQ(e->overflowMode(), OverflowWrap);
    e->setOverflowMode(OverflowSaturate);
    e->setRndMode(RoundNearest);
    EXPECT_TRUE(e->mathModes().saturates());
    MathModes wrap{OverflowWrap, RoundNearest, false, false};
    MathModes plain{OverflowPlain, RoundNearest, false, false};
    EXPECT_TRUE(wrap.equals(plain)) << "2 behaves as wrap";
    EXPECT_FALSE(wrap.equals(e->mathModes()));

    Expr* labels[] = {cst(), cst()};
    SwitchStmt* sw = cfg->insertSwitch(cfg->startEdge(), read(), labels, 2);
    EXPECT_EQ(sw->numCases(), 2);
    EXPECT_EQ(sw->caseValue(2), labels[1]);
    EXPECT_EQ(sw->numOutEdges(), 3);
    EXPECT_TRUE(MergeStmt::isa(sw->defaultSucc()));
}

// ---- the graph

// The graph's node list is exactly aNodes, read forwards with each node's predecessor and backwards.
void expectNodeList(Cfg* aCfg, const std::vector<Node*>& aNodes, const char* aLabel) {
    SCOPED_TRACE(aLabel);
    ASSERT_EQ(aCfg->numNodes(), static_cast<int>(aNodes.size()));
    EXPECT_EQ(aCfg->firstNode(), aNodes.front());
    EXPECT_EQ(aCfg->lastNode(), aNodes.back());
    size_t i = 0, wrong = 0;
    for (Node* n = aCfg->firstNode(); n; n = n->next(), ++i)
        wrong += i >= aNodes.size() || n != aNodes[i] || n->prev() != (i ? aNodes[i - 1] : nullptr);
    EXPECT_EQ(i, aNodes.size());
    EXPECT_EQ(wrong, 0u);
    i = aNodes.size();
    for (Node* n = aCfg->lastNode(); n; n = n->prev())
        wrong += i == 0 || n != aNodes[--i];
    EXPECT_EQ(wrong, 0u) << "backwards";
}

// Relinked in reverse and back again, the list must read as given each time.
void expectRelinksBothWays(Cfg* aCfg, std::vector<Node*> aNodes) {
    std::vector<Node*> reversed(aNodes.rbegin(), aNodes.rend());
    ASSERT_TRUE(aCfg->relinkNodeList(reversed.data(), static_cast<int>(reversed.size())));
    expectNodeList(aCfg, reversed, "relinked in reverse");
    ASSERT_TRUE(aCfg->relinkNodeList(aNodes.data(), static_cast<int>(aNodes.size())));
    expectNodeList(aCfg, aNodes, "relinked back");
}

struct CfgEdit : CfgFixture {
    // A statement at the end of the graph holding a concatenation whose first operand is a new aFirstOp node
    // (made in this order, so the nodes lie as a test made them itself).
    ExprStmt* holdAtEnd(Expr*& aAll, Expr*& aFirst, int aFirstOp) {
        ExprStmt* holder = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        aAll = expr(CORE_CONCAT);
        holder->setExpr(aAll);
        cfg->insertStmt(cfg->endEdge(), holder);
        aFirst = expr(aFirstOp);
        aAll->appendInData(aFirst);
        return holder;
    }
    // The node list of aGraph, read alike both ways and as long as the graph counts.
    static std::vector<Node*> listedBothWays(Cfg* aGraph) {
        std::vector<Node*> forward, backward;
        for (Node* n = aGraph->firstNode(); n; n = n->next())
            forward.push_back(n);
        for (Node* n = aGraph->lastNode(); n; n = n->prev())
            backward.push_back(n);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward);
        EXPECT_EQ(static_cast<int>(forward.size()), aGraph->numNodes());
        return forward;
    }
};

TEST_F(CfgEdit, NewGraphJoinsStartToEnd) {
    EXPECT_TRUE(cfg->isEmpty());
    EXPECT_EQ(cfg->startEdge()->src(), cfg->start());
    EXPECT_EQ(cfg->startEdge()->dst(), cfg->end());
    EXPECT_EQ(cfg->startEdge(), cfg->endEdge());
    EXPECT_TRUE(cfg->isCore());
    EXPECT_FALSE(cfg->isChained());
    EXPECT_EQ(topo(), (Strings{"CORE_START", "CORE_END"}));
}

// A graph's start and end are found from its record's address, in a fresh home of every room and in one
// revived from a graph that went: they stay the list's first two nodes and keep their edge through edits.
TEST_F(CfgEdit, StartAndEndFollowTheRecordInHomesOfEveryRoom) {
    for (std::size_t hint : {std::size_t(0), std::size_t(1), std::size_t(300), std::size_t(1000),
                             Cfg::kLargestBodyHint, std::size_t(100000)}) {
        SCOPED_TRACE(hint);
        for (int round = 0; round < 2; ++round) { // the second in the home the first gave back
            Cfg* g = Cfg::create(ctx, nullptr, hint);
            ASSERT_EQ(g->start()->op(), CORE_START);
            ASSERT_EQ(g->end()->op(), CORE_END);
            EXPECT_EQ(g->start()->cfg(), g);
            EXPECT_EQ(g->end()->cfg(), g);
            EXPECT_EQ(g->firstNode(), g->start());
            EXPECT_EQ(g->firstNode()->next(), g->end());
            EXPECT_TRUE(g->isEmpty());
            for (int i = 0; i < 30; ++i) { // past a small home's room
                CommentStmt* c = g->create<CommentStmt>(CORE_COMMENT);
                g->insertStmt(g->endEdge(), c);
            }
            EXPECT_FALSE(g->isEmpty());
            EXPECT_EQ(g->start()->succ()->op(), CORE_COMMENT);
            EXPECT_EQ(g->end()->pred()->op(), CORE_COMMENT);
            Cfg::destroy(g);
        }
    }
}

TEST_F(CfgEdit, ComplexityCountsTheWeightsOfLiveNodes) {
    const int empty = cg_cfg_complexity(cfg);
    EXPECT_EQ(empty, 2) << "start and end";
    CommentStmt* a = put(cfg->startEdge(), "a");
    put(cfg->startEdge(), "b");
    EXPECT_EQ(cg_cfg_complexity(cfg), empty + 2 * a->def()->fComplexity);
    EXPECT_EQ(cg_cfg_complexity(nullptr), 0);
}

// The memory report counts every node and edge once and accounts for no more than the graph's pool
// hands out.
TEST_F(CfgEdit, MemoryUseCountsEveryNodeAndEdgeWithinThePool) {
    append("a");
    cfg->insertStmt(cfg->endEdge(), assignStmt());
    Expr* wide = expr(CORE_CONCAT);
    for (int i = 0; i < 9; ++i)
        wide->setInData(i, cst()); // past any small operand array
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(wide);
    cfg->insertStmt(cfg->endEdge(), s);
    CfgMemory m;
    cfg->addMemoryUse(m);
    EXPECT_EQ(m.fNumNodes, static_cast<unsigned long long>(cfg->numNodes()));
    EXPECT_EQ(m.fNumEdges, 4u) << "start, a, the assignment, the concatenation, end";
    unsigned long long byClass = 0, counted = 0;
    for (int c = 0; c < NC_NumClasses; ++c)
        byClass += m.fClassBytes[c], counted += m.fClassCount[c];
    EXPECT_EQ(byClass, m.fNodes);
    EXPECT_EQ(counted, m.fNumNodes);
    EXPECT_GE(m.fNodes, m.fNumNodes * sizeof(Node));
    EXPECT_GE(m.fSlots, 9 * sizeof(Node*));
    EXPECT_LE(m.total(), mempool_held_bytes(cfg->pool()));
    CfgMemory twice = m;
    cfg->addMemoryUse(twice);
    EXPECT_EQ(twice.total(), 2 * m.total()) << "the report adds up";
}

TEST_F(CfgEdit, InsertOnOneEdgeKeepsInsertionOrder) {
    Edge* e = cfg->startEdge();
    put(e, "a");
    put(e, "b");
    put(e, "c");
    append("d");
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "b", "c", "d", "CORE_END"}));
    EXPECT_EQ(e->dst(), cfg->end()->pred(0)->succ(0) == cfg->end() ? e->dst() : nullptr);
}

TEST_F(CfgEdit, RemoveJoinsPredecessorToSuccessor) {
    put(cfg->startEdge(), "a");
    CommentStmt* b = append("b");
    append("c");
    cfg->removeStmt(b);
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "c", "CORE_END"}));
    EXPECT_TRUE(b->markedForDeletion());
    EXPECT_EQ(b->inEdge(), nullptr);
    EXPECT_EQ(b->outEdge(), nullptr);
}

// An edge keeps its port numbers in little room (the source's in 14 bits, the destination's in a byte):
// an edge whose number goes past it, made so or redirected there, keeps its ends and numbers in the
// graph and reads back the same, and edges on the ports below stay as they were.
TEST_F(CfgEdit, EdgesOnPortsPastTheirNumbersRoomReadBackTheirEnds) {
    Expr* labels[] = {cst()};
    SwitchStmt* sw = cfg->insertSwitch(cfg->startEdge(), read(), labels, 1);
    constexpr int kOut = (1 << 14) + 5, kIn = 300;
    sw->setNumOutEdges(kOut);
    MergeStmt* m = cfg->createMerge(kIn);
    struct Case {
        int srcPort, dstPort;
    } cases[] = {{2, 0}, {(1 << 14) - 2, 255}, {(1 << 14) - 1, 256}, {1 << 14, 1}, {kOut - 1, kIn - 1}};
    std::vector<Edge*> edges;
    for (const Case& c : cases)
        edges.push_back(cfg->connect(sw, c.srcPort, m, c.dstPort));
    auto expectEdges = [&](const char* aLabel) {
        SCOPED_TRACE(aLabel);
        for (size_t i = 0; i < edges.size(); ++i) {
            SCOPED_TRACE(i);
            Edge* e = edges[i];
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->src(), sw);
            EXPECT_EQ(e->dst(), m);
            EXPECT_EQ(e->srcOutIndex(), cases[i].srcPort);
            EXPECT_EQ(e->dstInIndex(), cases[i].dstPort);
            EXPECT_EQ(sw->outEdge(cases[i].srcPort), e);
            EXPECT_EQ(m->inEdge(cases[i].dstPort), e);
            EXPECT_EQ(e->cfg(), cfg);
            EXPECT_EQ(e->id(), CG_EDGE);
        }
    };
    expectEdges("made");
    // Near ones moved past the room, far ones back below it.
    const Case moved[] = {{kOut - 3, 2}, {3, kIn - 2}, {4, 3}, {kOut - 2, 4}, {5, 5}};
    for (size_t i = 0; i < edges.size(); ++i) {
        cfg->redirectSrc(edges[i], sw, moved[i].srcPort);
        cfg->redirectDst(edges[i], m, moved[i].dstPort);
        cases[i] = moved[i];
    }
    expectEdges("redirected");
    for (int k : {2, (1 << 14) - 2, (1 << 14) - 1, 1 << 14, kOut - 1})
        EXPECT_EQ(sw->outEdge(k), nullptr) << k;
    for (Edge* e : edges)
        cfg->disconnect(e);
    EXPECT_EQ(sw->outEdge(kOut - 3), nullptr);
    EXPECT_EQ(m->inEdge(kIn - 2), nullptr);
}

// A statement keeps a single port in itself and more in an array, and a count past 16 bits beside the
// array: growing and shrinking across each keeps the edges on the ports that stay and disconnects those
// on the ports that go.
TEST_F(CfgEdit, PortsKeepTheirEdgesAcrossEveryResize) {
    MergeStmt* m = cfg->createMerge(1);
    CommentStmt* srcs[4];
    for (int i = 0; i < 4; ++i)
        srcs[i] = comment("s");
    CommentStmt* far = comment("far"); // on the last port, once there are more than four
    const int counts[] = {1, 3, 2, 4, 1, 0, 2, 70000, 65535, 65534, 65536, 100000, 3, 65535, 1, 70000, 0};
    int connected = 0; // ports 0 .. connected-1 hold edges from srcs
    int farPort = -1;
    for (int count : counts) {
        SCOPED_TRACE(count);
        m->setNumInEdges(count);
        ASSERT_EQ(m->numInEdges(), count);
        const int kept = std::min(connected, count);
        const bool farKept = farPort >= 0 && farPort < count;
        for (int i = 0; i < count; ++i) {
            Edge* e = m->inEdge(i);
            if (i < kept) {
                ASSERT_NE(e, nullptr) << i;
                EXPECT_EQ(e->src(), srcs[i]);
                EXPECT_EQ(e->dstInIndex(), i);
            } else if (farKept && i == farPort) {
                ASSERT_NE(e, nullptr) << i;
                EXPECT_EQ(e->src(), far);
                EXPECT_EQ(e->dstInIndex(), i);
            } else {
                ASSERT_EQ(e, nullptr) << "a new port comes free: " << i;
            }
        }
        EXPECT_EQ(m->inEdge(count), nullptr);
        for (int i = kept; i < 4; ++i)
            EXPECT_EQ(srcs[i]->outEdge(0), nullptr) << "disconnected with its port: " << i;
        EXPECT_EQ(far->outEdge(0) != nullptr, farKept);
        for (int i = kept; i < std::min(count, 4); ++i)
            ASSERT_NE(cfg->connect(srcs[i], 0, m, i), nullptr) << i;
        connected = std::min(count, 4);
        if (!farKept) {
            farPort = count > 4 ? count - 1 : -1;
            if (farPort >= 0)
                ASSERT_NE(cfg->connect(far, 0, m, farPort), nullptr);
        }
    }
    // Out-ports the same way, on a switch gaining cases.
    Expr* labels[] = {cst()};
    SwitchStmt* sw = cfg->insertSwitch(cfg->startEdge(), read(), labels, 1);
    Stmt* firstCase = sw->succ(1);
    for (int k = 0; k < 5; ++k)
        sw->addCase(cst());
    EXPECT_EQ(sw->numOutEdges(), 7);
    EXPECT_EQ(sw->succ(1), firstCase);
    EXPECT_EQ(sw->outEdge(6), nullptr);
}

// A statement keeps its in-ports where an expression keeps its consumer: through every form of its
// port lists (none, one empty, one edge, several) it answers no consumer, and it cannot become an
// operand, which would take that word; the memory report counts each port array once.
TEST_F(CfgEdit, StatementsHaveNoConsumerWhateverTheirPorts) {
    MergeStmt* m = cfg->createMerge(0);
    CommentStmt* srcs[3] = {comment("a"), comment("b"), comment("c")};
    auto noConsumer = [&](const Stmt* aStmt) {
        EXPECT_EQ(aStmt->outData(), nullptr);
        EXPECT_EQ(aStmt->outDataDstIndex(), -1);
        EXPECT_EQ(aStmt->rootStmt(), aStmt);
    };
    const int counts[] = {0, 1, 1, 3, 2, 1, 0};
    for (int count : counts) {
        SCOPED_TRACE(count);
        m->setNumInEdges(count);
        ASSERT_EQ(m->numInEdges(), count);
        noConsumer(m);
        for (int i = 0; i < count; ++i)
            if (!m->inEdge(i))
                ASSERT_NE(cfg->connect(srcs[i], 0, m, i), nullptr) << i;
        noConsumer(m);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(m->pred(i), srcs[i]) << i;
    }
    for (CommentStmt* c : srcs)
        noConsumer(c);

    AssertionRecorder rec;
    Expr* e = expr(CORE_ADD, {cst(), cst()});
    Node* held = e->inData(0);
    e->setInData(0, srcs[0]);
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_EQ(e->inData(0), held) << "the slot is left as it was";
    EXPECT_EQ(srcs[0]->numInEdges(), 1);
    EXPECT_EQ(srcs[0]->inEdge(0), nullptr);
    noConsumer(srcs[0]);

    // Port arrays in the report: the merge's three in-ports, the if's two out-ports.
    m->setNumInEdges(3);
    CfgMemory before;
    cfg->addMemoryUse(before);
    cfg->insertIf(cfg->startEdge(), read());
    CfgMemory after;
    cfg->addMemoryUse(after);
    EXPECT_GT(after.fPorts, before.fPorts);
    EXPECT_GE(before.fPorts, 4 * sizeof(Edge*)) << "three ports and their count";
    EXPECT_LE(after.total(), mempool_held_bytes(cfg->pool()));
}

TEST_F(CfgEdit, ConnectRefusesBusyAndMissingPorts) {
    AssertionRecorder rec;
    CommentStmt* c = comment("x");
    EXPECT_EQ(cfg->connect(cfg->start(), 0, c, 0), nullptr) << "start's out-port is taken";
    EXPECT_EQ(cfg->connect(c, 1, cfg->end(), 0), nullptr) << "no out-port 1";
    EXPECT_EQ(rec.size(), 2u);
}

TEST_F(CfgEdit, EveryEditRaisesTheModificationCount) {
    ExprStmt* s = assignStmt();
    cfg->appendStmt(s);
    CommentStmt* c = append("c");
    Expr* x = cst();
    std::pair<const char*, std::function<void()>> edits[] = {
        {"createNode", [&] { cst(); }},
        {"setInData", [&] { AssignExpr::cast(s->expr())->setRhs(x); }},
        {"setAux", [&] { s->setAux(0, nullptr); }},
        {"insertStmt", [&] { put(cfg->startEdge(), "i"); }},
        {"appendStmt", [&] { append("j"); }},
        {"removeStmt", [&] { cfg->removeStmt(c); }},
        {"markForDeletion", [&] { x->markForDeletion(); }},
        {"makeCompact", [&] { cfg->makeCompact(); }},
        {"markClassic", [&] { cfg->markClassic(); }},
        {"markCore", [&] { cfg->markCore(); }},
        {"markChained", [&] { cfg->markChained(false); }},
        {"clearAllNodeFlags", [&] { cfg->clearAllNodeFlags(0x20); }},
        {"insertIf", [&] { cfg->insertIf(cfg->startEdge(), read()); }},
        {"insertFor", [&] { forLoop(cfg->endEdge()); }},
        {"setNumInData", [&] { s->setNumInData(3); }},
    };
    for (auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        const std::uint64_t before = cfg->modCount();
        edit();
        EXPECT_GT(cfg->modCount(), before);
    }
}

// A dropped expression goes at once, so that the next node takes its memory; one still held, or
// still holding, would leave a dangling slot behind and is refused.
TEST_F(CfgEdit, DiscardFreesOnlyAnExpressionNothingHoldsAndThatHoldsNothing) {
    Expr* held = read();
    ExprStmt* s = assignStmt(expr(CORE_ADD, {held, cst()}));
    cfg->appendStmt(s);
    Expr* holding = read();
    Cfg* other = Cfg::create(ctx);
    Expr* foreign = Expr::cast(other->createNode(CORE_CONST));
    std::pair<const char*, Expr*> refused[] = {
        {"held by a consumer", held}, {"holding an operand", holding}, {"of another graph", foreign}};
    for (auto& [what, e] : refused) {
        SCOPED_TRACE(what);
        AssertionRecorder rec;
        const int nodes = cfg->numNodes();
        cfg->discardExpr(e);
        EXPECT_EQ(rec.size(), 1u);
        EXPECT_EQ(cfg->numNodes(), nodes);
    }
    Cfg::destroy(other);
    EXPECT_EQ(AssignExpr::cast(s->expr())->rhs()->inData(0), held) << "the refused one is untouched";

    Expr* free = expr(CORE_DEREF);
    const int nodes = cfg->numNodes();
    const std::uint64_t before = cfg->modCount();
    cfg->discardExpr(free);
    EXPECT_EQ(cfg->numNodes(), nodes - 1);
    EXPECT_GT(cfg->modCount(), before);
    for (Node* n = cfg->firstNode(); n; n = n->next())
        EXPECT_NE(n, free);
}

TEST_F(CfgEdit, CompactionDropsMarkedNodesWithTheirOperands) {
    ExprStmt* keep = assignStmt();
    ExprStmt* gone = assignStmt();
    cfg->appendStmt(keep);
    cfg->appendStmt(gone);
    Expr* dangling = expr(CORE_ADD, {cst(), cst()}); // held by no statement
    (void)dangling;
    // A marked operand of a live statement leaves its slot.
    Expr* rhs = AssignExpr::cast(keep->expr())->rhs();
    Expr* operand = Expr::cast(rhs->inData(1));
    operand->markForDeletion();
    cfg->removeStmt(gone);
    const int before = cfg->numNodes();
    cfg->makeCompact();
    // gone: stmt, assign, var, add, deref, var, const = 7; dangling: 3; operand: 1.
    EXPECT_EQ(cfg->numNodes(), before - 11);
    EXPECT_EQ(rhs->inData(1), nullptr);
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        EXPECT_FALSE(n->markedForDeletion());
        EXPECT_TRUE(n->rootStmt() != nullptr) << n->opName();
    }
    EXPECT_EQ(topo(), (Strings{"CORE_START", "CORE_EXPR_STMT", "CORE_END"}));
    // The list keeps creation order.
    unsigned last = 0;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        EXPECT_GT(n->serial(), last);
        last = n->serial();
    }
}

TEST_F(CfgEdit, CompactionDropsUnreachableStatements) {
    append("a");
    CommentStmt* lost = comment("lost");
    CommentStmt* lost2 = comment("lost2");
    cfg->connect(lost, 0, lost2, 0);
    cfg->makeCompact();
    int comments = 0;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        comments += CommentStmt::isa(n);
    EXPECT_EQ(comments, 1);
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "CORE_END"}));
}

// Many removed statements between kept ones: all of them go, however many the compaction holds at once
// (a few, around its first block, thousands), and what stays keeps its order.
TEST_F(CfgEdit, CompactionFreesEveryRemovedStatement) {
    // The pool's blocks in use once a case is cleared; the largest case first, which grows the graph's
    // own tables once.
    unsigned long long settled = 0;
    bool first = true;
    for (int removed : {2000, 1, 9, 10, 2000}) {
        SCOPED_TRACE(removed);
        Strings kept{"CORE_START"};
        std::vector<ExprStmt*> gone;
        for (int i = 0; i < removed; ++i) {
            ExprStmt* s = assignStmt();
            cfg->appendStmt(s);
            gone.push_back(s);
            if (i % 3 == 0) {
                const char* text = i == 0 ? "first" : "mid";
                append(text);
                kept.push_back(text);
            }
        }
        kept.push_back("CORE_END");
        for (ExprStmt* s : gone)
            cfg->removeStmt(s);
        const int before = cfg->numNodes();
        cfg->makeCompact();
        // stmt, assign, var, add, deref, var, const
        EXPECT_EQ(cfg->numNodes(), before - 7 * removed);
        EXPECT_EQ(topo(), kept);
        unsigned last = 0;
        std::vector<Node*> left;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            EXPECT_FALSE(n->markedForDeletion());
            EXPECT_GT(n->serial(), last);
            last = n->serial();
            left.push_back(n);
        }
        // Relinked over the gaps both ways.
        expectNodeList(cfg, left, "after the compaction");
        while (cfg->start()->succ(0) != cfg->end())
            cfg->eraseStmt(SeseStmt::cast(cfg->start()->succ(0)));
        cfg->makeCompact();
        if (!first)
            EXPECT_EQ(mempool_live_blocks(cfg->pool()), settled) << "a removed node was not given back";
        settled = mempool_live_blocks(cfg->pool());
        first = false;
    }
}

// What a freed node holds besides its own block goes back with it, whichever way the compaction frees
// it: the pool holds as many blocks after every round as after the first, and each tag's end is told.
TEST_F(CfgEdit, CompactionGivesBackWhatEachFreedNodeHolds) {
    using NoteTag = voxr_test::NoteTag;
    NoteTag::ensureCategoryRegistered(ctx);
    int word = 0;
    struct Case {
        const char* name;
        int tags;
        std::function<void()> build; // on the start's edge
    };
    const Case cases[] = {
        {"operands in an array", 0,
         [&] {
             Expr* all = expr(CORE_CONCAT);
             for (int i = 0; i < 5; ++i)
                 all->appendInData(read());
             ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
             s->setExpr(all);
             cfg->insertStmt(cfg->startEdge(), s);
         }},
        {"ports in an array", 0,
         [&] {
             Expr* labels[] = {cst(), cst(), cst()};
             cfg->insertSwitch(cfg->startEdge(), read(), labels, 3);
         }},
        {"auxiliary words", 0,
         [&] {
             ExprStmt* s = assignStmt();
             s->setAux(2, &word);
             s->inData(0)->setAux(0, &word);
             cfg->insertStmt(cfg->startEdge(), s);
         }},
        {"tags", 2,
         [&] {
             ExprStmt* s = assignStmt();
             NoteTag::getOrCreateTag(s)->fValue = 1;
             NoteTag::getOrCreateTag(s->inData(0))->fValue = 2;
             cfg->insertStmt(cfg->startEdge(), s);
         }},
    };
    // Cut off from the start, the statements go with what they hold.
    auto cutOff = [&] {
        cfg->disconnect(cfg->start()->outEdge(0));
        cfg->disconnect(cfg->end()->inEdge(0));
        cfg->connect(cfg->start(), 0, cfg->end(), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long long settled = 0;
        for (int round = 0; round < 5; ++round) {
            const int destroyed = NoteTag::sDestroyed;
            const int before = cfg->numNodes();
            c.build();
            cutOff();
            cfg->makeCompact();
            EXPECT_EQ(cfg->numNodes(), before);
            EXPECT_EQ(NoteTag::sDestroyed - destroyed, c.tags);
            // The first rounds make the graph's own tables: the blocks the later ones take again may lie
            // beyond the short links' reach of each other.
            if (round > 1) {
                EXPECT_EQ(mempool_live_blocks(cfg->pool()), settled) << "round " << round;
            }
            settled = mempool_live_blocks(cfg->pool());
        }
    }
}

TEST_F(CfgEdit, CompactionOfACleanGraphChangesNothing) {
    append("a");
    const int nodes = cfg->numNodes();
    const std::uint64_t count = cfg->modCount();
    cfg->makeCompact();
    EXPECT_EQ(cfg->numNodes(), nodes);
    EXPECT_EQ(cfg->modCount(), count);
}

// An erased statement goes at once with its operand trees, its neighbours joined; an editor that
// started on a compact graph and left no garbage keeps it compact (the next compaction walks nothing),
// and the mark it started at counts only while no compaction came between.
TEST_F(CfgEdit, ErasedStatementsGoAtOnceAndKeepTheGraphCompact) {
    struct Case {
        const char* label;
        bool startCompact; // compacted before the mark is taken
        bool leaveGarbage; // an expression marked besides the erase
        bool compactBetween;
        bool keptCompact;
    } cases[] = {
        {"compact, erased only", true, false, false, true},
        {"not compact at the start", false, false, false, false},
        {"garbage left", true, true, false, false},
        {"compacted in between", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CommentStmt* a = append("a");
        ExprStmt* gone = assignStmt();
        cfg->appendStmt(gone);
        CommentStmt* b = append("b");
        ExprStmt* keep = assignStmt();
        cfg->appendStmt(keep);
        if (c.startCompact)
            cfg->makeCompact();
        const std::uint64_t mark = cfg->compactionMark();
        EXPECT_EQ(mark != Cfg::kNoCompactionMark, c.startCompact);
        const int before = cfg->numNodes();
        cfg->eraseStmt(gone);
        // stmt, assign, var, add, deref, var, const
        EXPECT_EQ(cfg->numNodes(), before - 7);
        EXPECT_EQ(a->succ(0), b);
        EXPECT_EQ(b->pred(0), a);
        if (c.leaveGarbage)
            AssignExpr::cast(keep->expr())->rhs()->inData(1)->markForDeletion();
        if (c.compactBetween) {
            cfg->makeCompact();
            cfg->insertStmt(b->outEdge(0), comment("c"));
        }
        EXPECT_EQ(cfg->hasGarbage(), c.leaveGarbage);
        if (!c.leaveGarbage)
            cfg->keepCompactSince(mark);
        EXPECT_EQ(cfg->compactionMark() != Cfg::kNoCompactionMark, c.keptCompact);
        cfg->makeCompact();
        EXPECT_FALSE(cfg->hasGarbage());
        for (Node* n = cfg->firstNode(); n; n = n->next())
            EXPECT_FALSE(n->markedForDeletion());
        // The next case starts from an empty body.
        while (cfg->start()->succ(0) != cfg->end())
            cfg->eraseStmt(SeseStmt::cast(cfg->start()->succ(0)));
        cfg->makeCompact();
    }
}

// The compaction after edits that only cut statements off, mark nodes or let trees go frees what a
// full compaction frees (the list left, its length and the count moved alike), and so does it without
// the walk from the start where the edits kept every edge; a graph that was not compact at the mark, or
// whose list left creation order, is refused untouched.
TEST_F(CfgEdit, CutOffCompactionFreesWhatTheFullOneFrees) {
    struct Body {
        CommentStmt* a;
        ExprStmt* s1;
        CommentStmt* b;
        ExprStmt* s2;
    };
    struct Case {
        const char* label;
        void (*edit)(Cfg*, Body&);
        bool editBeforeMark; // the graph is not compact when the mark is taken
        bool relink;
        bool refused;
        bool edgesKept; // the edit touched no edge
    } cases[] = {
        {"a statement removed", [](Cfg* g, Body& x) { g->removeStmt(x.s1); }, false, false, false, false},
        // a goes straight to s2: s1 is cut off and b, after it, only with it.
        {"a stretch cut off", [](Cfg*, Body& x) { cg_edge_connect_edges(x.a->outEdge(0), x.b->outEdge(0)); },
         false, false, false, false},
        {"a tree let go", [](Cfg*, Body& x) { AssignExpr::cast(x.s2->expr())->rhs()->setInData(0, nullptr); },
         false, false, false, true},
        {"a marked operand of a live statement",
         [](Cfg*, Body& x) { AssignExpr::cast(x.s2->expr())->rhs()->inData(1)->markForDeletion(); }, false, false,
         false, true},
        {"not compact at the mark", [](Cfg* g, Body& x) { g->removeStmt(x.s1); }, true, false, true, false},
        {"list relinked", [](Cfg* g, Body& x) { g->removeStmt(x.s1); }, false, true, true, false},
    };
    auto listed = [&] {
        std::vector<std::string> out;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            out.push_back(Stmt::isa(n) ? name(Stmt::cast(n)) : std::string(n->opName()));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // 0: the full compaction; 1: the cut-off one; 2: the cut-off one told the edges were kept.
        std::vector<std::string> left[3];
        std::uint64_t moved[3];
        for (int cut = 0; cut < (c.edgesKept ? 3 : 2); ++cut) {
            Body x{};
            x.a = append("a");
            x.s1 = assignStmt();
            cfg->appendStmt(x.s1);
            x.b = append("b");
            x.s2 = assignStmt();
            cfg->appendStmt(x.s2);
            append("c");
            cfg->makeCompact();
            if (c.relink) {
                std::vector<Node*> nodes;
                for (Node* n = cfg->firstNode(); n; n = n->next())
                    nodes.push_back(n);
                ASSERT_TRUE(cfg->relinkNodeList(nodes.data(), static_cast<int>(nodes.size())));
            }
            if (c.editBeforeMark)
                cfg->insertStmt(x.a->outEdge(0), comment("early"));
            const std::uint64_t mark = cfg->compactionMark();
            c.edit(cfg, x);
            const std::uint64_t count = cfg->modCount();
            if (cut) {
                const int nodes = cfg->numNodes();
                EXPECT_EQ(cut == 2 ? cfg->compactCutOff(mark, {}, true) : cfg->compactCutOff(mark), !c.refused);
                if (c.refused) {
                    EXPECT_EQ(cfg->numNodes(), nodes);
                    EXPECT_EQ(cfg->modCount(), count);
                    cfg->makeCompact();
                }
            } else {
                cfg->makeCompact();
            }
            moved[cut] = cfg->modCount() - count;
            left[cut] = listed();
            EXPECT_EQ(static_cast<int>(left[cut].size()), cfg->numNodes());
            EXPECT_FALSE(cfg->hasGarbage());
            // A compaction that freed a reached statement left the start without a way on.
            for (Stmt* s; (s = cfg->start()->succ(0)) && s != cfg->end();)
                cfg->eraseStmt(SeseStmt::cast(s));
            cfg->makeCompact();
        }
        EXPECT_EQ(left[1], left[0]);
        EXPECT_EQ(moved[1], moved[0]);
        if (c.edgesKept) {
            EXPECT_EQ(left[2], left[0]);
            EXPECT_EQ(moved[2], moved[0]);
        }
    }
}

// Doomed trees handed over in any order, repeated, side by side or last in the list, leave the list
// without them and nothing else, read alike both ways, and their holder's slots empty.
TEST_F(CfgEdit, DoomedTreesInAnyOrderLeaveTheListWithoutThem) {
    struct Case {
        const char* label;
        std::vector<int> doomed; // trees by position, in the order handed over
    } cases[] = {
        {"in list order, apart", {0, 2, 4}},
        {"last first, apart", {4, 2, 0}},
        {"side by side, last first", {3, 2, 1}},
        {"the list's last nodes", {5}},
        {"all, shuffled, one twice", {3, 5, 0, 3, 1, 4, 2}},
        {"none", {}},
    };
    constexpr int kTrees = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Cfg* g = Cfg::create(ctx);
        ExprStmt* holder = g->create<ExprStmt>(CORE_EXPR_STMT);
        Expr* all = Expr::cast(g->createNode(CORE_CONCAT));
        holder->setExpr(all);
        g->insertStmt(g->endEdge(), holder);
        // Each tree made operands first, as a parser makes it: four nodes in a row of the list.
        std::vector<std::vector<Node*>> trees;
        for (int t = 0; t < kTrees; ++t) {
            Node* v = g->createNode(CORE_VAR);
            Expr* d = Expr::cast(g->createNode(CORE_DEREF));
            d->setInData(0, v);
            Node* k = g->createNode(CORE_CONST);
            Expr* add = Expr::cast(g->createNode(CORE_ADD));
            add->setInData(0, d);
            add->setInData(1, k);
            all->appendInData(add);
            trees.push_back({v, d, k, add});
        }
        g->makeCompact();
        std::vector<Node*> roots, expected;
        std::vector<bool> gone(kTrees);
        for (int t : c.doomed) {
            roots.push_back(trees[t].back());
            gone[t] = true;
        }
        for (Node* n = g->firstNode(); n; n = n->next()) {
            bool doomed = false;
            for (int t = 0; t < kTrees; ++t)
                doomed |= gone[t] && std::find(trees[t].begin(), trees[t].end(), n) != trees[t].end();
            if (!doomed)
                expected.push_back(n);
        }
        const std::uint64_t mark = g->compactionMark();
        g->touch();
        ASSERT_TRUE(g->compactDoomed(mark, roots.data(), roots.size()));
        EXPECT_EQ(listedBothWays(g), expected);
        for (int t = 0; t < kTrees; ++t)
            EXPECT_EQ(all->inData(t), gone[t] ? nullptr : trees[t].back()) << t;
        EXPECT_FALSE(g->hasGarbage());
        Cfg::destroy(g);
    }
}

// The merges left with one way in are listed as they go, and they are all a compaction then frees: a
// merge still joining two ways and a loop's entry stay.
TEST_F(CfgEdit, MergesTakenOutAreAllTheCompactionThenFrees) {
    MergeStmt* lone = nullptr;
    MergeStmt* joined = nullptr;
    IfStmt* cut = cfg->insertIf(cfg->endEdge(), read(), &lone);
    cfg->insertIf(cfg->endEdge(), read(), &joined);
    forLoop(cfg->endEdge());
    cfg->makeCompact();
    const std::uint64_t mark = cfg->compactionMark();
    cfg->disconnect(cut->outEdge(IfStmt::kFalsePort));
    std::vector<Node*> taken;
    EXPECT_EQ(cfg->removeUselessMerges(taken), 1);
    EXPECT_EQ(taken, std::vector<Node*>{lone});
    const int nodes = cfg->numNodes();
    EXPECT_TRUE(cfg->compactDoomed(mark, taken.data(), taken.size()));
    EXPECT_EQ(cfg->numNodes(), nodes - 1);
    EXPECT_FALSE(cfg->hasGarbage());
    EXPECT_FALSE(joined->markedForDeletion());
}

// Erasing the statements an editor made last, at once, leaves what erasing them one by one leaves (the
// list read both ways, the flow joined, the count moved as far), in whatever order they are listed.
TEST_F(CfgEdit, StatementsMadeLastErasedAtOnceLeaveWhatErasingOneByOneLeaves) {
    struct Case {
        const char* label;
        bool reversed; // listed last first
        int numMade;
    } cases[] = {
        {"one", false, 1},
        {"three in order", false, 3},
        {"three, last first", true, 3},
    };
    auto listed = [&] { return listedBothWays(cfg); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint64_t counted[2];
        for (int atOnce = 0; atOnce < 2; ++atOnce) {
            CommentStmt* a = append("a");
            append("b");
            const std::vector<Node*> before = listed();
            Node* lastKept = cfg->lastNode();
            std::vector<SeseStmt*> made;
            for (int k = 0; k < c.numMade; ++k) {
                ExprStmt* s = assignStmt();
                // On both sides of b, and twice on one edge.
                cfg->insertStmt(k == 1 ? a->succ(0)->outEdge(0) : a->outEdge(0), s);
                made.push_back(s);
            }
            if (c.reversed)
                std::reverse(made.begin(), made.end());
            const std::uint64_t count = cfg->modCount();
            if (atOnce)
                cfg->eraseStmtsAfter(lastKept, made.data(), made.size());
            else
                for (SeseStmt* s : made)
                    cfg->eraseStmt(s);
            counted[atOnce] = cfg->modCount() - count;
            EXPECT_EQ(listed(), before);
            EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "b", "CORE_END"}));
            EXPECT_FALSE(cfg->hasGarbage());
            while (cfg->start()->succ(0) != cfg->end())
                cfg->eraseStmt(SeseStmt::cast(cfg->start()->succ(0)));
            cfg->makeCompact();
        }
        EXPECT_EQ(counted[1], counted[0]);
    }
}

// A node's links to its neighbours in the node list are shorter than its other links: a node made in a
// block freed long before lies beyond their reach of the nodes made before and after it, and the list
// must read the same both ways through frees, compaction and relinking.
TEST_F(CfgEdit, ListNeighboursBeyondTheShortLinkReadBackBothWays) {
    ExprStmt* holder = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    Expr* all = expr(CORE_CONCAT);
    holder->setExpr(all);
    cfg->insertStmt(cfg->endEdge(), holder);
    std::vector<Node*> made;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        made.push_back(n);
    const size_t base = made.size();
    auto make = [&] {
        Expr* c = cst();
        all->appendInData(c);
        return c;
    };
    auto discard = [&](size_t aAt) {
        all->setInData(all->inDataIndex(made[aAt]), nullptr);
        cfg->discardExpr(Expr::cast(made[aAt]));
        made.erase(made.begin() + static_cast<long>(aAt));
    };
    // Past 256 KiB of nodes, then a node in the block of an early one. More such nodes, each after one
    // made at the end, have more predecessors far off than the graph keeps beside it.
    for (int i = 0; i < 7000; ++i)
        made.push_back(make());
    discard(base + 1);
    Node* reused = make();
    made.push_back(reused);
    const long long d = reinterpret_cast<long long>(reused) - reinterpret_cast<long long>(made[made.size() - 2]);
    if (d > -(1ll << 18) && d < (1ll << 18))
        GTEST_SKIP() << "the pool did not give the freed block back";
    for (int i = 0; i < 3; ++i)
        made.push_back(make());
    for (size_t k : {base + 20, base + 40, base + 60}) {
        discard(k);
        made.push_back(make());
        made.push_back(make());
    }
    for (int i = 0; i < 3; ++i)
        made.push_back(make());
    expectNodeList(cfg, made, "as made");
    const size_t at = made.size() - 13; // the reused block
    ASSERT_EQ(made[at], reused);

    // Freed one by one: first the node after the far link, then the one at it.
    for (size_t k : {at + 1, at}) {
        discard(k);
        expectNodeList(cfg, made, "freed next to the far link");
    }
    // Made again far behind its predecessor, then compacted with its neighbours around it.
    discard(base + 2);
    made.push_back(make());
    made.push_back(make());
    expectNodeList(cfg, made, "made far again");
    made[made.size() - 3]->markForDeletion();
    cfg->makeCompact();
    made.erase(made.end() - 3);
    expectNodeList(cfg, made, "compacted");

    expectRelinksBothWays(cfg, made);
}

// A graph links the ends of its node list as a node links its neighbours: in 32 bits relative to its
// record, a node beyond that reach in its far links. Near or far, the ends follow every edit that moves
// them: nodes made and freed at the end, the list relinked in another order, and a compaction.
TEST_F(CfgEdit, TheEndsOfTheNodeListFollowItsEditsWithNearAndFarLinks) {
    for (bool far : {false, true}) {
        SCOPED_TRACE(far ? "far" : "near");
        Cfg::destroy(cfg);
        cfg = Cfg::create(ctx); // its start and end lie right after its record
        cg_cfg_far_list_ends_for_test(far);
        Expr* all = nullptr;
        Expr* early = nullptr;
        holdAtEnd(all, early, CORE_CONCAT);
        for (int i = 0; i < 6; ++i)
            all->appendInData(cst());
        std::vector<Node*> made;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            made.push_back(n);
        ASSERT_EQ(made.front(), cfg->start());
        expectNodeList(cfg, made, "as made");
        auto discardLast = [&] {
            all->setInData(all->inDataIndex(made.back()), nullptr);
            cfg->discardExpr(Expr::cast(made.back()));
            made.pop_back();
        };
        discardLast();
        discardLast();
        expectNodeList(cfg, made, "the last ones freed");
        all->appendInData(made.emplace_back(cst()));
        expectNodeList(cfg, made, "one made again");
        expectRelinksBothWays(cfg, made);
        for (int k : {1, 2}) // the end's
            made[made.size() - k]->markForDeletion();
        cfg->makeCompact();
        made.erase(made.end() - 2, made.end());
        expectNodeList(cfg, made, "compacted");
        cg_cfg_far_list_ends_for_test(false);
        all->appendInData(made.emplace_back(cst()));
        expectNodeList(cfg, made, "near again");
    }
}

// Nodes keep their links to each other (list neighbours, operands, consumer) in 32 bits relative to the
// node; a graph large enough to take chunks from another region of the address space has nodes beyond
// that reach, which must read back the same through every edit.
TEST_F(CfgEdit, LinksHoldNodesThatLieFarApart) {
    Expr* all = nullptr;
    Expr* early = nullptr;
    ExprStmt* holder = holdAtEnd(all, early, CORE_CONCAT);
    std::vector<Node*> made;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        made.push_back(n);
    constexpr long long kReach = (1ll << 31) * 8;
    auto farApart = [&](const Node* a, const Node* b) {
        const long long d = reinterpret_cast<long long>(a) - reinterpret_cast<long long>(b);
        return d >= kReach || -d >= kReach;
    };
    int far = -1;
    // Past the pool's plain chunks: the later ones are mapped on their own.
    for (int i = 0; i < 1200000 && far < 0; ++i) {
        made.push_back(cst());
        all->appendInData(made.back());
        if (farApart(made[made.size() - 2], made.back()))
            far = static_cast<int>(made.size()) - 2;
    }
    if (far < 0)
        GTEST_SKIP() << "the allocator kept the whole graph within reach";
    for (int i = 0; i < 100; ++i)
        all->appendInData(made.emplace_back(cst()));
    expectNodeList(cfg, made, "as made");

    // An operand far from its consumer, in a slot of the node and across moves to an array and back.
    Node* target = made.back();
    early->setInData(1, target);
    EXPECT_EQ(all->inData(all->numInData() - 1), nullptr) << "the operand left its old slot";
    for (int count : {1, 2, 7, 2, 40, 2}) {
        SCOPED_TRACE(count);
        early->setNumInData(count);
        if (count < 2)
            early->setInData(1, target);
        EXPECT_EQ(early->inData(1), target);
        EXPECT_EQ(early->inDataIndex(target), 1);
        EXPECT_EQ(target->outData(), early);
        EXPECT_EQ(target->outDataDstIndex(), 1);
        EXPECT_EQ(target->rootStmt(), holder);
    }
    early->setInData(0, target);
    EXPECT_EQ(early->inData(0), target);
    EXPECT_EQ(early->inData(1), nullptr);
    EXPECT_EQ(target->outDataDstIndex(), 0);

    // Freed one by one on both sides of the far link: each neighbour then links past it.
    for (Node* n : {made[far + 1], made[far]}) {
        all->setInData(all->inDataIndex(n), nullptr);
        cfg->discardExpr(Expr::cast(n));
    }
    made.erase(made.begin() + far, made.begin() + far + 2);
    expectNodeList(cfg, made, "freed at the far link");

    // Compaction relinks the list over the survivors.
    made[far - 1]->markForDeletion();
    made[far]->markForDeletion();
    cfg->makeCompact();
    made.erase(made.begin() + far - 1, made.begin() + far + 1);
    expectNodeList(cfg, made, "compacted");

    expectRelinksBothWays(cfg, made);

    // Statements made far from their neighbours: the ports link to edges and port arrays beyond reach,
    // and edges to ends beyond reach (made so, or moved there), across resizes between one port and
    // many, and the walks follow them.
    CommentStmt* late = put(cfg->endEdge(), "late");
    ASSERT_TRUE(farApart(holder, late));
    IfStmt* branch = cfg->insertIf(cfg->endEdge(), expr(CORE_CONST));
    ASSERT_NE(branch, nullptr);
    auto expectFlow = [&](const char* aLabel) {
        SCOPED_TRACE(aLabel);
        EXPECT_EQ(holder->succ(0), late);
        EXPECT_EQ(late->pred(0), holder);
        EXPECT_EQ(late->succ(0), branch);
        EXPECT_EQ(branch->pred(0), late);
        EXPECT_EQ(cfg->end()->pred(0)->pred(0), branch);
        EXPECT_EQ(holder->succInPort(0), 0);
        EXPECT_EQ(late->predOutPort(0), 0);
        EXPECT_EQ(late->succInPort(0), 0);
        EXPECT_EQ(holder->outEdge(0)->cfg(), cfg);
        EXPECT_EQ(late->inEdge(0)->ctx(), ctx);
        Array<Stmt*>* order = cfg->topological(cfg->pool());
        EXPECT_EQ(order->size(), 6);
        poolDelete(order);
    };
    expectFlow("made");
    for (int count : {3, 1, 2, 70000, 1}) {
        SCOPED_TRACE(count);
        holder->setNumOutEdges(count);
        late->setNumInEdges(count);
        EXPECT_EQ(holder->numOutEdges(), count);
        expectFlow("resized");
    }
    late->remove();
    cfg->makeCompact();
    EXPECT_EQ(holder->succ(0), branch);
    EXPECT_EQ(branch->pred(0), holder);
}

// An expression links to its operands and its consumer in 16 bits (+-256 KiB); a pass that makes a node
// long after the tree it joins puts it beyond that reach. Both ends must read back the same through
// every edit, and a node made in the block of a freed one must not see the freed one's links.
TEST_F(CfgEdit, OperandsAndConsumersBeyondTheShortLinkReadBackThroughEveryEdit) {
    Expr* all = nullptr;
    Expr* early = nullptr;
    ExprStmt* holder = holdAtEnd(all, early, CORE_ADD);
    VarExpr* leaf = var();
    auto farFromEarly = [&](const Node* aNode) {
        const long long d = reinterpret_cast<long long>(aNode) - reinterpret_cast<long long>(early);
        return d >= (1ll << 18) || -d >= (1ll << 18);
    };
    for (int i = 0; i < 200000 && !farFromEarly(cst()); ++i) {
    }
    Expr* target = expr(CORE_MUL, {read(), cst()});
    Expr* lateLeaf = cst();
    ASSERT_TRUE(farFromEarly(target) && farFromEarly(lateLeaf)) << "the nodes lie within the short reach";

    auto expectTree = [&](const char* aLabel, Node* aSlot0, Node* aSlot1) {
        SCOPED_TRACE(aLabel);
        EXPECT_EQ(early->inData(0), aSlot0);
        EXPECT_EQ(early->inData(1), aSlot1);
        for (int k = 0; k < 2; ++k)
            if (Node* o = early->inData(k)) {
                EXPECT_EQ(o->outData(), early);
                EXPECT_EQ(o->outDataDstIndex(), k);
                EXPECT_EQ(early->inDataIndex(o), k);
                EXPECT_EQ(o->rootStmt(), holder);
            }
        EXPECT_EQ(early->outData(), all);
        EXPECT_EQ(early->rootStmt(), holder);
    };
    early->setInData(0, target);
    early->setInData(1, lateLeaf);
    expectTree("far operands", target, lateLeaf);
    // Through the array and back, the far links become array slots and links again.
    for (int count : {3, 7, 2, 1, 2, 40, 2}) {
        SCOPED_TRACE(count);
        early->setNumInData(count);
        if (count < 2)
            early->setInData(1, lateLeaf);
        expectTree("resized", target, lateLeaf);
    }
    // The far operand moves between slots, and makes room for a near one.
    early->setInData(1, target);
    expectTree("moved to slot 1", nullptr, target);
    early->setInData(0, leaf);
    expectTree("near and far", leaf, target);
    early->setInData(0, target);
    expectTree("moved back", target, nullptr);
    EXPECT_EQ(lateLeaf->outData(), nullptr);
    EXPECT_EQ(leaf->outData(), nullptr);

    // A copy of the tree, and replacements in both directions.
    Expr* copy = early->clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->numInData(), 2);
    EXPECT_EQ(copy->inData(0)->op(), CORE_MUL);
    EXPECT_EQ(copy->inData(0)->outData(), copy);
    EXPECT_EQ(copy->inData(0)->inData(0)->op(), CORE_DEREF);
    EXPECT_EQ(copy->outData(), nullptr);
    target->replaceWith(leaf);
    expectTree("far replaced by near", leaf, nullptr);
    EXPECT_EQ(target->outData(), nullptr);
    leaf->replaceWith(lateLeaf);
    expectTree("near replaced by far", lateLeaf, nullptr);

    // The far nodes go; nodes made in their blocks come without their links.
    early->setInData(0, nullptr);
    cfg->discardExpr(lateLeaf);
    target->setInData(0, nullptr);
    target->setInData(1, nullptr);
    cfg->discardExpr(target);
    for (int i = 0; i < 8; ++i) {
        Expr* fresh = expr(CORE_ADD);
        EXPECT_EQ(fresh->outData(), nullptr);
        EXPECT_EQ(fresh->inData(0), nullptr);
        EXPECT_EQ(fresh->inData(1), nullptr);
        ConstExpr* c = cst();
        EXPECT_EQ(c->value(), nullptr);
        EXPECT_EQ(c->outData(), nullptr);
    }
    expectTree("after the frees", nullptr, nullptr);
}

// Many links beyond the short reach at once (a pass that folds copies into a large function): each reads
// back through the table of far links as it grows, and one taken back leaves the others in place.
TEST_F(CfgEdit, ManyLinksBeyondTheShortReachReadBackAsTheirTableGrows) {
    Expr* all = nullptr;
    Expr* first = nullptr;
    holdAtEnd(all, first, CORE_ADD);
    std::vector<Expr*> early{first};
    for (int i = 1; i < 100; ++i) {
        early.push_back(expr(CORE_ADD));
        all->appendInData(early.back());
    }
    auto farFromEarly = [&](const Node* aNode) {
        const long long d = reinterpret_cast<long long>(aNode) - reinterpret_cast<long long>(early.back());
        return d >= (1ll << 18) || -d >= (1ll << 18);
    };
    for (int i = 0; i < 200000 && !farFromEarly(cst()); ++i) {
    }
    std::vector<Expr*> late;
    for (Expr* e : early) {
        late.push_back(cst());
        e->setInData(1, late.back());
    }
    ASSERT_TRUE(farFromEarly(late.front())) << "the nodes lie within the short reach";
    auto expectLinks = [&](const char* aLabel, std::size_t aFrom) {
        SCOPED_TRACE(aLabel);
        int wrong = 0;
        for (std::size_t i = aFrom; i < early.size(); ++i)
            wrong += early[i]->inData(1) != late[i] || late[i]->outData() != early[i] ||
                     late[i]->outDataDstIndex() != 1;
        EXPECT_EQ(wrong, 0);
    };
    expectLinks("all far", 0);
    for (std::size_t i = 0; i < early.size(); i += 2)
        early[i]->setInData(1, nullptr);
    for (std::size_t i = 0; i < early.size(); i += 2)
        EXPECT_EQ(late[i]->outData(), nullptr);
    int wrong = 0;
    for (std::size_t i = 1; i < early.size(); i += 2)
        wrong += early[i]->inData(1) != late[i] || late[i]->outData() != early[i];
    EXPECT_EQ(wrong, 0) << "the far links left in place";
    for (std::size_t i = 0; i < early.size(); i += 2)
        early[i]->setInData(1, late[i]);
    expectLinks("all far again", 0);
}

// A few far links (a node a pass made in a chunk of its own, and its consumer) stay in a small block of
// the graph beside its far list neighbours; past its room they go to the table, and a place freed in the
// block serves a link of either kind again. Every link reads back the same all along.
TEST_F(CfgEdit, FewLinksBeyondTheShortReachTakeASmallBlockNotTheTable) {
    Expr* all = nullptr;
    Expr* first = nullptr;
    holdAtEnd(all, first, CORE_ADD);
    std::vector<Expr*> early{first};
    for (int i = 1; i < 8; ++i) {
        early.push_back(expr(CORE_ADD));
        all->appendInData(early.back());
    }
    auto otherBlocks = [&] {
        CfgMemory m;
        cfg->addMemoryUse(m);
        return mempool_used_bytes(cfg->pool()) - m.total();
    };
    const unsigned long long otherBefore = otherBlocks();
    auto farFromEarly = [&](const Node* aNode) {
        for (const Expr* e : early) {
            const long long d = reinterpret_cast<long long>(aNode) - reinterpret_cast<long long>(e);
            if (d < (1ll << 18) && -d < (1ll << 18))
                return false;
        }
        return true;
    };
    // Heap taken in between sends the graph's next chunk beyond the reach at once, with few nodes made.
    std::vector<std::vector<char>> between;
    for (int i = 0; i < 12; ++i)
        between.emplace_back(64 * 1024, char(i));
    for (int i = 0; i < 200000 && !farFromEarly(cst()); ++i) {
    }
    std::vector<Expr*> late;
    for (std::size_t i = 0; i < early.size(); ++i)
        late.push_back(cst());
    ASSERT_TRUE(farFromEarly(late.front())) << "the nodes lie within the short reach";
    std::vector<Node*> list;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        list.push_back(n);
    // The far links already made where the heap lay apart: two for each far step along the list (both
    // neighbours' links), one for each consumer far off (an operand far off goes to an array).
    auto apart = [](const Node* aA, const Node* aB) {
        const long long d = reinterpret_cast<long long>(aA) - reinterpret_cast<long long>(aB);
        return d >= (1ll << 18) || -d >= (1ll << 18);
    };
    int farLinks = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        farLinks += (i > 0 && apart(list[i], list[i - 1]) ? 2 : 0) + (list[i]->outData() && apart(list[i], list[i]->outData()));
    // And the list's ends beyond the reach of the graph's record (a sanitized build makes every block
    // apart).
    auto farFromRecord = [&](const Node* aNode) {
        const long long d = reinterpret_cast<long long>(aNode) - reinterpret_cast<long long>(cfg);
        return d >= (1ll << 34) || -d >= (1ll << 34);
    };
    farLinks += farFromRecord(cfg->firstNode()) + farFromRecord(cfg->lastNode());
    std::vector<bool> linked(early.size(), false);
    auto expectLinks = [&](const char* aLabel) {
        SCOPED_TRACE(aLabel);
        for (std::size_t i = 0; i < early.size(); ++i) {
            EXPECT_EQ(early[i]->inData(1), linked[i] ? late[i] : nullptr) << i;
            EXPECT_EQ(late[i]->outData(), linked[i] ? early[i] : nullptr) << i;
            if (linked[i])
                EXPECT_EQ(late[i]->outDataDstIndex(), 1) << i;
        }
        expectNodeList(cfg, list, aLabel);
    };
    auto link = [&](std::size_t aAt, bool aOn) {
        early[aAt]->setInData(1, aOn ? late[aAt] : nullptr);
        linked[aAt] = aOn;
    };

    // A far operand while the block has room: the graph's blocks beside its nodes, arrays and edges grew
    // by the small block alone (where the heap lay near enough, as it does in a run of this test alone),
    // not by the table of some 700 B.
    link(0, true);
    if (farLinks < 6)
        EXPECT_LT(otherBlocks() - otherBefore, 256u) << "the table was made for a few far links";
    expectLinks("one far");
    link(1, true);
    expectLinks("two far");
    // Past the block's room, then taken back out of order and made again.
    for (std::size_t i = 2; i < early.size(); ++i)
        link(i, true);
    expectLinks("all far");
    for (std::size_t i : {0, 3, 6, 1})
        link(i, false);
    expectLinks("four taken back");
    for (std::size_t i : {6, 0})
        link(i, true);
    expectLinks("two made again");
    // A far node goes with its links; the one made in its block starts without any.
    link(6, false);
    list.erase(std::find(list.begin(), list.end(), late[6]));
    cfg->discardExpr(late[6]);
    late[6] = cst();
    list.push_back(late[6]);
    expectLinks("one far node freed");
    for (std::size_t i = 0; i < early.size(); ++i)
        link(i, true);
    expectLinks("all far at the end");
}

// A node made in the place of another takes its block, serial, place in the list and its consumer's
// slot, near or beyond the short reach; the old node's operands are left without a consumer, and
// compaction frees them once marked. A statement, or a class of another size, is refused.
TEST_F(CfgEdit, NodeMadeInPlaceOfAnotherTakesItsBlockListPlaceAndSlot) {
    Expr* all = nullptr;
    Expr* early = nullptr;
    ExprStmt* holder = holdAtEnd(all, early, CORE_ADD);
    auto farFromEarly = [&](const Node* aNode) {
        const long long d = reinterpret_cast<long long>(aNode) - reinterpret_cast<long long>(early);
        return d >= (1ll << 18) || -d >= (1ll << 18);
    };
    for (bool far : {false, true}) {
        SCOPED_TRACE(far ? "beyond the short reach" : "near");
        if (far)
            for (int i = 0; i < 200000 && !farFromEarly(cst()); ++i) {
            }
        Expr* old = expr(CORE_MUL, {read(), cst()});
        ASSERT_EQ(farFromEarly(old), far);
        early->setInData(far ? 0 : 1, old);
        const int slot = far ? 0 : 1;
        Node* operands[] = {old->inData(0), old->inData(1)};
        std::vector<Node*> list;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            list.push_back(n);
        const unsigned serial = old->serial();
        const auto edits = cfg->modCount();

        Node* made = cfg->createNodeInPlaceOf(old, CORE_CONST);
        ASSERT_EQ(made, static_cast<Node*>(old));
        ASSERT_TRUE(ConstExpr::isa(made));
        EXPECT_EQ(made->numInData(), 0);
        EXPECT_EQ(made->serial(), serial);
        EXPECT_NE(cfg->modCount(), edits);
        EXPECT_EQ(early->inData(slot), made);
        EXPECT_EQ(made->outData(), early);
        EXPECT_EQ(made->outDataDstIndex(), slot);
        EXPECT_EQ(made->rootStmt(), holder);
        for (Node* o : operands)
            EXPECT_EQ(o->outData(), nullptr);
        expectNodeList(cfg, list, "in place");

        for (Node* o : operands)
            o->markForDeletion();
        // What has no way to a statement goes (the operands, and the padding made to reach far).
        std::vector<Node*> left;
        for (Node* n : list)
            if (n->rootStmt())
                left.push_back(n);
        EXPECT_EQ(std::count(left.begin(), left.end(), operands[1]), 0);
        cfg->makeCompact();
        expectNodeList(cfg, left, "compacted");
        EXPECT_EQ(early->inData(slot), made);
        EXPECT_EQ(made->outData(), early);
    }

    CallExpr* call = cfg->create<CallExpr>(CORE_CALL);
    call->setInData(0, cst());
    EXPECT_EQ(cfg->createNodeInPlaceOf(call, CORE_CONST), nullptr) << "a block of another size";
    EXPECT_EQ(call->numInData(), 1);
    EXPECT_EQ(call->inData(0)->outData(), call);
    EXPECT_EQ(cfg->createNodeInPlaceOf(holder, CORE_CONST), nullptr) << "a statement";
    EXPECT_EQ(holder->expr(), all);
    EXPECT_EQ(cfg->createNodeInPlaceOf(early, CORE_EXPR_STMT), nullptr) << "into a statement";
    EXPECT_EQ(early->outData(), all);
}

TEST_F(CfgEdit, PortsHashAndCompareByStatementAndIndex) {
    IfStmt* s = cfg->insertIf(cfg->startEdge(), read());
    OutPort t(s, 1), t2(s, 1), f(s, 0);
    EXPECT_TRUE(t.equals(t2));
    EXPECT_EQ(t.hashCode(), t2.hashCode());
    EXPECT_FALSE(t == f);
    EXPECT_EQ(t.edge(), s->trueEdge());
    EXPECT_EQ(t.inPort(), s->trueEdge()->inPort());
    EXPECT_EQ(t.inPort().outPort(), t);
    IdMap<OutPort, int> m(cfg->pool());
    m.put(t, 1);
    m.put(f, 0);
    EXPECT_EQ(m.size(), 2);
    EXPECT_TRUE(m.containsKey(t2));
}

TEST_F(CfgEdit, SwapTrueFalse) {
    MergeStmt* m = nullptr;
    IfStmt* s = cfg->insertIf(cfg->startEdge(), read(), &m);
    CommentStmt* t = put(s->trueEdge(), "t");
    CommentStmt* f = put(s->falseEdge(), "f");
    s->swapTrueFalseSucc();
    EXPECT_EQ(s->trueSucc(), f);
    EXPECT_EQ(s->falseSucc(), t);
    EXPECT_EQ(f->succ(), m);
}

// ---- orders of hand-built functions

struct CfgOrder : CfgFixture {};

TEST_F(CfgOrder, StraightLine) {
    append("a");
    append("b");
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "b", "CORE_END"}));
}

TEST_F(CfgOrder, IfElseTrueBranchFirst) {
    append("before");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    // Statements go on a held edge in order; a new edge leaves the if each time.
    Edge* t = s->trueEdge();
    put(t, "then1");
    put(t, "then2");
    put(s->falseEdge(), "else");
    append("after");
    EXPECT_EQ(CommentStmt::cast(s->trueSucc())->comment(), std::string("then1"));
    EXPECT_EQ(topo(), (Strings{"CORE_START", "before", "CORE_IF", "then1", "then2", "else", "CORE_MERGE",
                               "after", "CORE_END"}));
}

TEST_F(CfgOrder, SwitchCasesFromTheLastPortDown) {
    Expr* labels[] = {cst(), cst()};
    SwitchStmt* s = cfg->insertSwitch(cfg->startEdge(), read(), labels, 2);
    put(s->defaultEdge(), "default");
    put(s->caseEdge(1), "case1");
    put(s->caseEdge(2), "case2");
    EXPECT_EQ(topo(),
              (Strings{"CORE_START", "CORE_SWITCH", "case2", "case1", "default", "CORE_MERGE", "CORE_END"}));
}

TEST_F(CfgOrder, NestedForLoopsBodyBeforeExit) {
    ForEntryStmt* outer = forLoop(cfg->startEdge());
    put(outer->bodyEntryEdge(), "outer-body");
    ForEntryStmt* inner = forLoop(outer->bodyExitEdge());
    put(inner->bodyEntryEdge(), "inner-body");
    put(outer->bodyExitEdge(), "outer-tail");
    append("after");
    EXPECT_EQ(topo(),
              (Strings{"CORE_START", "CORE_FOR_ENTRY", "CORE_FOR_EXIT", "outer-body", "CORE_FOR_ENTRY",
                       "CORE_FOR_EXIT", "inner-body", "outer-tail", "after", "CORE_END"}));
    EXPECT_EQ(inner->loopPred()->opName(), std::string("CORE_COMMENT"));
    EXPECT_FALSE(outer->bodyIsEmpty());
    EXPECT_EQ(outer->forExitStmt()->forEntry(), outer);
    EXPECT_EQ(outer->loopSucc(), cfg->end()->pred()) << "after";
    EXPECT_TRUE(VectorExpr::isa(outer->indexVectorExpr()));
    EXPECT_NE(outer->indexStep(), nullptr);
}

TEST_F(CfgOrder, SegmentAndReverse) {
    CommentStmt* a = append("a");
    append("b");
    CommentStmt* c = append("c");
    append("d");
    Array<Stmt*>* seg = cfg->topologicalSegment(cfg->pool(), a, c);
    EXPECT_EQ(names(*seg), (Strings{"a", "b", "c"}));
    poolDelete(seg);
    Array<Stmt*>* rev = cfg->topologicalRev(cfg->pool());
    EXPECT_EQ(names(*rev), (Strings{"CORE_END", "d", "c", "b", "a", "CORE_START"}));
    poolDelete(rev);
}

TEST_F(CfgOrder, CallStatement) {
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    CallExpr* call = cfg->create<CallExpr>(CORE_CALL);
    call->setInData(0, cst());
    call->setInData(1, read());
    call->setInData(2, cst());
    s->setExpr(expr(CORE_ASSIGN, {var(), call}));
    cfg->appendStmt(s);
    EXPECT_EQ(call->numInputs(), 2);
    EXPECT_TRUE(ConstExpr::isa(call->callee()));
    EXPECT_TRUE(DerefExpr::isa(call->input(0)));
    EXPECT_TRUE(cg_ctx_def(ctx, CORE_CALL)->isCall());
    EXPECT_EQ(topo(), (Strings{"CORE_START", "CORE_EXPR_STMT", "CORE_END"}));
}

TEST_F(CfgOrder, LinearOnALongChain) {
    // A deep chain must not need recursion.
    for (int i = 0; i < 20000; ++i)
        cfg->appendStmt(comment("x"));
    Array<Stmt*>* order = cfg->topological(cfg->pool());
    EXPECT_EQ(order->size(), 20002);
    poolDelete(order);
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

TEST(OpSets, SharedClassifications) {
    // The commutative set is the bit mask over 1014..1031.
    std::vector<int> commutative;
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
        if (opIsCommutative(op))
            commutative.push_back(op);
    EXPECT_EQ(commutative, (std::vector<int>{1014, 1015, 1016, 1017, 1018, 1027, 1031}));
    EXPECT_TRUE(opIsAssignment(CORE_ASSIGN));
    EXPECT_TRUE(opIsAssignment(CORE_SHIFT_RIGHT_ARITH_ASSIGN));
    EXPECT_FALSE(opIsAssignment(CORE_INIT));
    EXPECT_TRUE(opIsEffectFree(CORE_SWITCH));
    EXPECT_FALSE(opIsEffectFree(CORE_CALL));
    EXPECT_FALSE(opIsEffectFree(CORE_POINTER_ADD));
    EXPECT_TRUE(opIsOverflowLowered(CORE_SHIFT_LEFT_ASSIGN));
    EXPECT_FALSE(opIsOverflowLowered(CORE_SHIFT_RIGHT));
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
        if (int classic = opCoreToClassicFixpt(op)) {
            SCOPED_TRACE(op);
            EXPECT_EQ(opClassicFixptToCore(classic), op);
            EXPECT_EQ(std::string(opName(classic)).rfind("CORE_FXP_", 0), 0u);
        }
    EXPECT_EQ(opCoreToClassicFixpt(CORE_GE), CORE_FXP_GE);
    EXPECT_EQ(opClassicFixptToCore(CORE_ADD), 0);
}

struct SideEffects : CfgFixture {};

TEST_F(SideEffects, ShallowAndDeep) {
    Expr* plain = expr(CORE_ADD, {read(), cst()});
    EXPECT_FALSE(plain->hasSideEffects());
    CallExpr* call = cfg->create<CallExpr>(CORE_CALL);
    call->setInData(0, cst());
    Expr* withCall = expr(CORE_ADD, {call, cst()});
    EXPECT_FALSE(withCall->hasSideEffectsShallow());
    EXPECT_TRUE(withCall->hasSideEffects());
    ExprStmt* s = assignStmt();
    EXPECT_TRUE(s->expr()->hasSideEffectsShallow());
    EXPECT_TRUE(s->hasSideEffects());
    EXPECT_TRUE(expr(CORE_POST_INCR, {var()})->hasSideEffectsShallow());
}

// A built-in definition's answer comes from a table by the definition's number; a node of a copy of the
// same definition (numbered elsewhere) or of a library definition asks its class and code instead. Both
// must tell every kind of effect alike.
TEST_F(SideEffects, ShallowAnswerIsTheSameByEveryKindOfDefinition) {
    enum Divisor { None, Read, Constant };
    struct Case {
        int op;
        bool breakOnDivBy0;
        Divisor divisor;
        bool effect;
    } cases[] = {
        {kFirstCoreOp, false, None, false},
        {CORE_ADD, false, None, false},
        {CORE_DEREF, false, None, false},
        {CORE_CAST, false, None, false},
        {CORE_ASSIGN, false, None, true},
        {CORE_ADD_ASSIGN, false, None, true},
        {CORE_SHIFT_RIGHT_ARITH_ASSIGN, false, None, true},
        {CORE_PRE_INCR, false, None, true},
        {CORE_POST_DECR, false, None, true},
        {CORE_CHECK, false, None, true},
        {CORE_INIT, false, None, true},
        {CORE_DISPLAY, false, None, true},
        {CORE_INTEGER_OVERFLOW, false, None, true},
        {CORE_CALL, false, None, true},
        {CORE_DIV, false, Read, false},
        {CORE_DIV, true, Read, true},
        {CORE_DIV, true, Constant, true}, // a constant of no value may be zero
        {kLastCoreOp, false, None, false},
    };
    std::vector<CG_NodeDef> copies;
    copies.reserve(std::size(cases));
    for (const Case& c : cases) {
        const CG_NodeDef* builtin = cg_ctx_def(ctx, c.op);
        ASSERT_NE(builtin, nullptr) << c.op;
        copies.push_back(CG_NodeDef::make(c.op, "COPY", builtin->nodeClass(), builtin->numInData()));
        for (const CG_NodeDef* d : {builtin, static_cast<const CG_NodeDef*>(&copies.back())}) {
            SCOPED_TRACE(std::string(builtin->name()) + (d == builtin ? "" : " (copy)"));
            Node* n = cfg->createNode(d);
            ASSERT_NE(n, nullptr);
            if (c.divisor != None) {
                n->setInData(0, read());
                n->setInData(1, c.divisor == Read ? read() : cst());
                Expr::cast(n)->setBreakpointOnDivBy0(c.breakOnDivBy0);
            }
            EXPECT_EQ(n->def(), d);
            EXPECT_EQ(n->hasSideEffectsShallow(), c.effect);
        }
    }
    // Library definitions of a code without a built-in one: by their class.
    CG_NodeDef check = CG_NodeDef::make(CORE_RA_CSTR, "RA_CHECK", NC_CheckExpr, 2);
    CG_NodeDef binary = CG_NodeDef::make(CORE_RA_CSTR, "RA_CSTR", NC_BinaryExpr, 2);
    cg_ctx_register_def(ctx, &check);
    EXPECT_TRUE(cfg->createNode(CORE_RA_CSTR)->hasSideEffectsShallow());
    cg_ctx_register_def(ctx, &binary);
    EXPECT_FALSE(cfg->createNode(CORE_RA_CSTR)->hasSideEffectsShallow());
    Cfg::destroy(cfg); // before the definitions on this stack frame go
    cfg = Cfg::create(ctx);
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

struct CoreApi : CfgFixture {};

TEST_F(CoreApi, StaticAccessorsAgreeWithTheClasses) {
    ExprStmt* s = assignStmt();
    cfg->appendStmt(s);
    Node* assign = s->expr();
    EXPECT_EQ(Core::op(assign), CORE_ASSIGN);
    EXPECT_EQ(Core::nindata(assign), 2);
    EXPECT_EQ(Core::noutdata(assign), 1);
    EXPECT_EQ(Core::noutdata(s), 0);
    EXPECT_EQ(Core::node_parent(assign), s);
    EXPECT_TRUE(Core::is_root(assign));
    EXPECT_FALSE(Core::is_root(assign->inData(1)));
    EXPECT_EQ(Core::succ(s, 0), cfg->end());
    EXPECT_EQ(Core::dst(Core::out_edge(cfg->start(), 0)), s);
    EXPECT_EQ(Core::ninedges(assign), 0);
    Node* c = cst();
    Node* cast = expr(CORE_CAST, {expr(CORE_CAST, {c})});
    EXPECT_EQ(Core::skip_casts(cast), c);
    CG_NodeDef* d = Core::def_clone(ctx, cg_ctx_def(ctx, CORE_ADD), CORE_FXP_ADD);
    EXPECT_EQ(d->op(), CORE_FXP_ADD);
    EXPECT_EQ(d->nodeClass(), NC_AddExpr);
    EXPECT_TRUE(cg_node_is_expr_stmt(s));
    cg_node_set_overflow_mode(assign, 1);
    EXPECT_EQ(cg_node_overflow_mode(assign), 1);
    EXPECT_EQ(cg_node_out_data_connection_port(assign->inData(1)), 1);
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

struct ExprEdit : CfgFixture {
    // The tree's shape as text: operation names with their operands.
    static std::string shape(const Node* aNode) {
        if (!aNode)
            return "-";
        std::string out = aNode->opName();
        if (aNode->numInData()) {
            out += "(";
            for (int i = 0; i < aNode->numInData(); ++i)
                out += (i ? "," : "") + shape(aNode->inData(i));
            out += ")";
        }
        return out;
    }
};

TEST_F(ExprEdit, CloneCopiesTheTreeAndItsAttributes) {
    VarExpr* v = var();
    v->setVar(reinterpret_cast<Var*>(0x1000));
    ConstExpr* c = cst();
    c->setValue(reinterpret_cast<Const*>(0x2000));
    MemberValExpr* member = MemberValExpr::cast(expr(CORE_MEMBER_VAL, {expr(CORE_DEREF, {v})}));
    member->setFieldIndex(3);
    Expr* add = expr(CORE_ADD, {member, c});
    add->setInData(3, cst()); // a gap at slot 2
    add->setOverflowMode(OverflowSaturate);
    add->setFlags(0x1000);
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(add);

    const int before = cfg->numNodes();
    Expr* copy = add->clone();
    EXPECT_EQ(cfg->numNodes(), before + 6);
    EXPECT_EQ(shape(copy), shape(add));
    EXPECT_EQ(copy->outData(), nullptr);
    EXPECT_EQ(s->expr(), add) << "the original stays where it was";
    EXPECT_EQ(copy->overflowMode(), OverflowSaturate);
    EXPECT_TRUE(copy->flagsTest(0x1000));
    MemberValExpr* m2 = MemberValExpr::cast(copy->inData(0));
    ASSERT_NE(m2, nullptr);
    EXPECT_NE(m2, member);
    EXPECT_EQ(m2->fieldIndex(), 3);
    EXPECT_EQ(VarExpr::cast(m2->inData(0)->inData(0))->var(), v->var());
    EXPECT_EQ(ConstExpr::cast(copy->inData(1))->value(), c->value());
    EXPECT_EQ(copy->inData(2), nullptr);
}

// What a copy must carry, node by node, compared with its original: the kind, type, modes, public flags
// (never the library's private marks), auxiliary words, a tag of a cloned category (a copy of its own),
// a leaf's word, the fields of the classes that have some, and operands linked back to their consumer.
struct CloneCarry : ExprEdit {
    using NoteTag = voxr_test::NoteTag;
    static void expectCarried(const Node* aFrom, const Node* aCopy, const std::string& aPath) {
        SCOPED_TRACE(aPath);
        ASSERT_EQ(aFrom == nullptr, aCopy == nullptr);
        if (!aFrom)
            return;
        EXPECT_NE(aFrom, aCopy);
        EXPECT_EQ(aCopy->def(), aFrom->def());
        EXPECT_EQ(aCopy->nodeClass(), aFrom->nodeClass());
        EXPECT_EQ(aCopy->type(), aFrom->type());
        EXPECT_EQ(Expr::cast(aCopy)->mathModes(), Expr::cast(aFrom)->mathModes());
        EXPECT_EQ(aCopy->flags(), aFrom->flags() & CG_Obj::kPublicFlagMask);
        // A copy keeps its own auxiliary words and tags aside, which its raw flags say.
        EXPECT_EQ(aCopy->rawFlags() & 0xffu & ~CG_Obj::kRawKeptAside, 0u) << "private marks stay with the original";
        ASSERT_EQ(aCopy->numAux(), aFrom->numAux());
        for (int i = 0; i < aFrom->numAux(); ++i)
            EXPECT_EQ(aCopy->aux(i), aFrom->aux(i)) << "aux " << i;
        const NoteTag* tag = NoteTag::getTag(aFrom);
        const NoteTag* copied = NoteTag::getTag(aCopy);
        ASSERT_EQ(tag == nullptr, copied == nullptr);
        if (tag) {
            EXPECT_NE(copied, tag);
            EXPECT_EQ(copied->fValue, tag->fValue);
        }
        if (const VarExpr* v = VarExpr::cast(aFrom))
            EXPECT_EQ(VarExpr::cast(aCopy)->var(), v->var());
        if (const ConstExpr* c = ConstExpr::cast(aFrom))
            EXPECT_EQ(ConstExpr::cast(aCopy)->value(), c->value());
        if (const SizeofExpr* s = SizeofExpr::cast(aFrom))
            EXPECT_EQ(SizeofExpr::cast(aCopy)->typeArg(), s->typeArg());
        if (const SymbolicSizeExpr* s = SymbolicSizeExpr::cast(aFrom))
            EXPECT_EQ(SymbolicSizeExpr::cast(aCopy)->symbolicSize(), s->symbolicSize());
        if (const DivideExpr* d = DivideExpr::cast(aFrom))
            EXPECT_EQ(DivideExpr::cast(aCopy)->divExceptionProtectionMode(), d->divExceptionProtectionMode());
        if (const StructMemberExpr* m = StructMemberExpr::cast(aFrom))
            EXPECT_EQ(StructMemberExpr::cast(aCopy)->fieldIndex(), m->fieldIndex());
        if (const MultiOutputCallExpr* c = MultiOutputCallExpr::cast(aFrom))
            EXPECT_EQ(MultiOutputCallExpr::cast(aCopy)->numOutputs(), c->numOutputs());
        if (const AbstractMatrixCatExpr* c = AbstractMatrixCatExpr::cast(aFrom))
            EXPECT_EQ(AbstractMatrixCatExpr::cast(aCopy)->dimension(), c->dimension());
        if (const CheckExpr* c = CheckExpr::cast(aFrom))
            EXPECT_EQ(CheckExpr::cast(aCopy)->checkKind(), c->checkKind());
        if (const StaticBoundsCheckExpr* c = StaticBoundsCheckExpr::cast(aFrom)) {
            EXPECT_EQ(StaticBoundsCheckExpr::cast(aCopy)->getLoBound(), c->getLoBound());
            EXPECT_EQ(StaticBoundsCheckExpr::cast(aCopy)->getHiBound(), c->getHiBound());
        }
        if (const DesignRangeCheckExpr* c = DesignRangeCheckExpr::cast(aFrom)) {
            EXPECT_EQ(DesignRangeCheckExpr::cast(aCopy)->getMinValue(), c->getMinValue());
            EXPECT_EQ(DesignRangeCheckExpr::cast(aCopy)->getMaxValue(), c->getMaxValue());
        }
        ASSERT_EQ(aCopy->numInData(), aFrom->numInData());
        for (int i = 0; i < aFrom->numInData(); ++i) {
            const Node* operand = aCopy->inData(i);
            if (operand) {
                EXPECT_EQ(operand->outData(), aCopy) << "slot " << i;
                EXPECT_EQ(operand->outDataDstIndex(), i);
            }
            expectCarried(aFrom->inData(i), operand, aPath + "/" + std::to_string(i));
        }
    }
    NoteTag* note(Node* aNode, int aValue) {
        NoteTag::ensureCategoryRegistered(ctx);
        NoteTag* t = NoteTag::getOrCreateTag(aNode);
        t->fValue = aValue;
        return t;
    }
    TypeFactory types{ctx};
};

TEST_F(CloneCarry, EachKindOfNodeKeepsWhatItCarries) {
    int word = 0;
    struct Case {
        const char* name;
        std::function<Expr*()> make;
    } cases[] = {
        {"types, modes and flags",
         [&] {
             Expr* mul = expr(CORE_MUL, {read(), cst()});
             mul->setType(types.integerType(16, true));
             mul->setMathModes({OverflowSaturate, RoundCeiling, true, false});
             mul->setFlags(Node::kOverflowCheck | Node::kDivByZeroCheck);
             mul->markVisited();
             Expr* add = expr(CORE_ADD, {mul, cst()});
             add->setType(types.integerType(32, false));
             return add;
         }},
        {"leaves and their words",
         [&] {
             VarExpr* v = var();
             v->setVar(reinterpret_cast<Var*>(0x1000));
             ConstExpr* c = cst();
             c->setValue(reinterpret_cast<Const*>(0x2000));
             SizeofExpr* s = SizeofExpr::cast(expr(CORE_SIZEOF));
             s->setTypeArg(types.doubleType());
             SymbolicSizeExpr* z = SymbolicSizeExpr::cast(expr(CORE_SYMBOLIC_SIZE));
             z->setSymbolicSize(reinterpret_cast<SymbolicSize*>(0x3000));
             return expr(CORE_ADD, {expr(CORE_ADD, {expr(CORE_DEREF, {v}), c}),
                                    expr(CORE_MUL, {s, expr(CORE_MINUS, {z, expr(CORE_NULL)})})});
         }},
        {"fields of their own",
         [&] {
             DivideExpr* d = DivideExpr::cast(expr(CORE_DIV, {read(), cst()}));
             d->setDivExceptionProtectionMode(2);
             MemberValExpr* m = MemberValExpr::cast(expr(CORE_MEMBER_VAL, {d}));
             m->setFieldIndex(4);
             StaticBoundsCheckExpr* b = StaticBoundsCheckExpr::cast(cfg->createCheck(CG_CHECK_STATIC_BOUNDS));
             b->setBounds(-3, 9);
             b->setExpr(m);
             DesignRangeCheckExpr* r = DesignRangeCheckExpr::cast(cfg->createCheck(CG_CHECK_DESIGN_RANGE));
             r->setMinValue(-1.5);
             r->setMaxValue(2.5);
             r->setExpr(b);
             MultiOutputCallExpr* call = MultiOutputCallExpr::cast(expr(CORE_MULTI_OUTPUT_CALL, {var(), r, var()}));
             call->setNumOutputs(1);
             AbstractMatrixCatExpr* cat = AbstractMatrixCatExpr::cast(expr(CORE_MATRIX_CAT, {call, read()}));
             cat->setDimension(2);
             return static_cast<Expr*>(cat);
         }},
        {"tags and auxiliary words",
         [&] {
             Expr* inner = read();
             note(inner, 7);
             note(inner->inData(0), 8);
             Expr* add = expr(CORE_ADD, {inner, cst()});
             add->setAux(1, &word);
             inner->setAux(0, &word);
             return add;
         }},
        {"operands past two and empty slots",
         [&] {
             Expr* range = expr(CORE_MATRIX_VECTOR, {cst(), nullptr, read()});
             Expr* v = expr(CORE_MATRIX_CAT, {read(), nullptr, range, expr(CORE_ADD, {nullptr, read()})});
             v->setInData(6, cst());
             return v;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expr* from = c.make();
        const int before = cfg->numNodes();
        int count = 0;
        walkOperandTree(static_cast<const Node*>(from), [&](const Node*) { return ++count > 0; });
        Expr* copy = from->clone();
        EXPECT_EQ(cfg->numNodes(), before + count);
        EXPECT_EQ(shape(copy), shape(from));
        EXPECT_EQ(copy->outData(), nullptr);
        expectCarried(from, copy, "");
    }
}

// A tree whose nodes have tags takes the general copy; one without, the quick one. Both must count the
// edits that building the tree counted and give the copies serials in the same order.
TEST_F(CloneCarry, PlainAndTaggedTreesCopyAlike) {
    auto make = [&](bool aTagged) {
        Expr* e = expr(CORE_ASSIGN, {var(), expr(CORE_ADD, {expr(CORE_MUL, {read(), cst()}), read()})});
        if (aTagged)
            walkOperandTree(static_cast<Node*>(e), [&](Node* n) { return note(n, 1) != nullptr; });
        return e;
    };
    struct Made {
        std::uint64_t edits;
        std::vector<unsigned> order; // the copy's serials, relative to its first, in pre-order
    };
    auto copyOf = [&](Expr* aFrom) {
        const std::uint64_t before = cfg->modCount();
        Expr* copy = aFrom->clone();
        Made m{cfg->modCount() - before, {}};
        walkOperandTree(static_cast<const Node*>(copy), [&](const Node* n) {
            m.order.push_back(n->serial() - copy->serial());
            return true;
        });
        return m;
    };
    const std::uint64_t start = cfg->modCount();
    Expr* tree = make(false);
    const std::uint64_t built = cfg->modCount() - start; // a node made and an operand put: one edit each
    const Made plain = copyOf(tree);
    const Made tagged = copyOf(make(true));
    EXPECT_EQ(plain.edits, built);
    EXPECT_EQ(tagged.edits, built);
    EXPECT_EQ(plain.order, tagged.order);
}

// An expression keeps its type and its modes as numbers in its context's tables: every value must come
// back as it was set, odd ones included (the interpreter reports modes it does not know), also when
// copied into a graph of another context.
TEST_F(ExprEdit, TypesAndModesComeBackAsTheyWereSet) {
    TypeFactory types(ctx);
    Type* ts[] = {types.integerType(8, true), types.integerType(32, false), types.doubleType(),
                  types.pointerType(types.integerType(16, true)), nullptr};
    const MathModes modes[] = {
        {},
        {OverflowSaturate, RoundNearest, false, false},
        {OverflowPlain, RoundFloor, false, false}, // behaves as wrap, yet prints as it was given
        {OverflowWrap, RoundFloor, true, false},
        {OverflowWrap, RoundFloor, false, true},
        {static_cast<OverflowMode>(200), static_cast<RoundingMode>(9), true, true},
    };
    std::vector<Expr*> made;
    for (Type* t : ts)
        for (const MathModes& m : modes) {
            Expr* e = expr(CORE_ADD, {read(), cst()});
            const std::uint64_t before = cfg->modCount();
            e->setType(t);
            e->setMathModes(m);
            EXPECT_GT(cfg->modCount(), before);
            made.push_back(e);
        }
    // Set one field at a time, the others stay.
    Expr* one = expr(CORE_MUL, {read(), cst()});
    one->setType(ts[1]);
    one->setRndMode(RoundCeiling);
    one->setBreakpointOnDivBy0(true);
    one->setOverflowMode(OverflowSaturate);
    EXPECT_EQ(one->mathModes(), (MathModes{OverflowSaturate, RoundCeiling, false, true}));
    EXPECT_EQ(one->type(), ts[1]);
    one->setBreakpointOnDivBy0(false);
    EXPECT_EQ(one->mathModes(), (MathModes{OverflowSaturate, RoundCeiling, false, false}));

    CG_Ctx* other = cg_ctx_create();
    Cfg* far = Cfg::create(other);
    int i = 0;
    for (Type* t : ts)
        for (const MathModes& m : modes) {
            Expr* e = made[i++];
            EXPECT_EQ(e->type(), t);
            EXPECT_EQ(e->mathModes(), m);
            Expr* copy = e->clone();
            EXPECT_EQ(copy->type(), t);
            EXPECT_EQ(copy->mathModes(), m);
            Expr* there = Expr::cast(far->createNode(CORE_ADD));
            there->copyNodeAttributes(e);
            EXPECT_EQ(there->type(), t) << "a type of another context";
            EXPECT_EQ(there->mathModes(), m);
        }
    Cfg::destroy(far);
    cg_ctx_destroy(other);
}

// The type's number has 16 bits in the expression; a context of more types than that keeps the rest
// beside the graph. Every number must come back, through copies and a change back to a small number.
TEST_F(ExprEdit, TypeNumbersPastTheExpressionsRoomComeBackAsTheyWereSet) {
    TypeFactory types(ctx);
    Type* base = types.integerType(32, true);
    Expr* numbering = expr(CORE_ADD, {read(), cst()});
    std::vector<Type*> ts;
    for (int n = 1; n <= 70000; ++n) {
        ts.push_back(types.vectorType(base, n));
        numbering->setType(ts.back());
    }
    EXPECT_EQ(numbering->type(), ts.back());
    Type* small = ts[3];
    const size_t picks[] = {0, 65532, 65533, 65534, 65535, 65536, 69999};
    std::vector<Expr*> made;
    for (size_t k : picks) {
        Expr* e = expr(CORE_ADD, {read(), cst()});
        const std::uint64_t before = cfg->modCount();
        e->setType(ts[k]);
        EXPECT_GT(cfg->modCount(), before);
        made.push_back(e);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(picks[i]);
        EXPECT_EQ(made[i]->type(), ts[picks[i]]);
        Expr* copy = made[i]->clone();
        EXPECT_EQ(copy->type(), ts[picks[i]]);
        Expr* other = expr(CORE_MINUS);
        other->copyNodeAttributes(made[i]);
        EXPECT_EQ(other->type(), ts[picks[i]]);
        other->setType(small);
        EXPECT_EQ(other->type(), small);
        other->setType(ts[picks[i]]);
        EXPECT_EQ(other->type(), ts[picks[i]]);
        other->setType(nullptr);
        EXPECT_EQ(other->type(), nullptr);
        cfg->discardExpr(other);
    }
    // A node made in the block of a freed one with a far number has no type.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expr(CORE_ADD)->type(), nullptr);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->type(), ts[picks[i]]);
}

// The modes' table has room for 256 combinations (84 of valid modes): one more is refused, and what
// was numbered before stays.
TEST_F(ExprEdit, ModesBeyondTheTableAreRefused) {
    Expr* e = expr(CORE_ADD, {read(), cst()});
    for (int k = 1; k < 256; ++k)
        e->setMathModes({static_cast<OverflowMode>(k), RoundFloor, false, false});
    Expr* f = expr(CORE_ADD, {read(), cst()});
    EXPECT_THROW(f->setMathModes({OverflowWrap, static_cast<RoundingMode>(77), false, false}), KRAV_Exception);
    EXPECT_EQ(f->mathModes(), MathModes());
    EXPECT_EQ(e->mathModes().fOverflow, static_cast<OverflowMode>(255));
    f->setMathModes({static_cast<OverflowMode>(7), RoundFloor, false, false});
    EXPECT_EQ(f->mathModes().fOverflow, static_cast<OverflowMode>(7));
}

TEST_F(ExprEdit, ReplaceTakesTheSlot) {
    ExprStmt* s = assignStmt();
    AssignExpr* a = AssignExpr::cast(s->expr());
    Expr* old = a->rhs();
    Expr* fresh = cst();
    old->markAndReplaceWith(fresh);
    EXPECT_EQ(a->rhs(), fresh);
    EXPECT_EQ(fresh->outData(), a);
    EXPECT_EQ(old->outData(), nullptr);
    EXPECT_TRUE(old->markedForDeletion());
    cfg->appendStmt(s);
    const int before = cfg->numNodes();
    cfg->makeCompact();
    EXPECT_EQ(cfg->numNodes(), before - 4) << "add, deref, var, const";
}

} // namespace
} // namespace cfgtest

// ---- the order of graphs too large for the caches, which is read from the node list

namespace cfgtest {
namespace {

enum class LargeEdit { None, MarkSome, UnreachableFeeders, ListReversed, OpenPorts, WidePorts, ManyStatements };
struct LargeOrderCase {
    const char* fName;
    LargeEdit fEdit;
    int fGroups = 0; // 0: as many as the node-list walk of a whole graph asks for
};

// The statements a walk over the node list hands on, in list order.
struct ListedStmts final : StmtListVisitor {
    explicit ListedStmts(bool aTable, bool aWhole = false) : fTable(aTable), fWhole(aWhole) {}
    void visitListed(Stmt* aStmt, int aListed) override {
        fStmts.push_back(aStmt);
        fMisnumbered += aListed != static_cast<int>(fStmts.size()) - 1;
    }
    bool wantsPosBySerial() const override { return fTable; }
    bool releasesFlowWhole() const override { return fWhole; }
    bool fTable;
    bool fWhole;
    int fMisnumbered = 0;
    std::vector<Stmt*> fStmts;
};

// Mismatches between a graph's ordered flow and what its statements and edges say.
int flowMismatches(Cfg* aCfg, const OrderedFlow& aFlow) {
    Array<Stmt*>* order = aCfg->topological(aCfg->pool());
    int bad = aFlow.fSize == order->size() ? 0 : 1;
    for (int i = 0; !bad && i < aFlow.fSize; ++i) {
        Stmt* s = aFlow.fOrder->get(i);
        bad += s != order->get(i);
        bad += aFlow.fDef[i] != s->def() || aFlow.fSerial[i] != s->serial() || aFlow.fNumIn[i] != s->numInEdges();
        bad += aFlow.position(s, s->serial()) != i;
        bad += aFlow.fSuccStart[i + 1] - aFlow.fSuccStart[i] != s->numOutEdges();
        for (int k = 0; k < s->numOutEdges(); ++k) {
            const int slot = aFlow.fSuccStart[i] + k;
            Edge* e = s->outEdge(k);
            bad += aFlow.fSuccEdge[slot] != e;
            bad += aFlow.fSucc[slot] != (e ? aFlow.position(e->dst(), e->dst()->serial()) : -1);
            bad += aFlow.fSuccPort[slot] != (e ? e->dstInIndex() : -1);
        }
    }
    // No statement outside the order (marked, or not reached) gives a position.
    int positioned = 0;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (Stmt* s = Stmt::cast(n))
            positioned += aFlow.position(s, s->serial()) >= 0;
    bad += positioned != aFlow.fSize;
    poolDelete(order);
    return bad;
}

TEST_F(CfgOrder, FlowByPositionIsWhatTheStatementsSay) {
    append("a");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    put(s->trueEdge(), "then");
    ForEntryStmt* f = forLoop(cfg->endEdge());
    put(f->bodyEntryEdge(), "body");
    CommentStmt* open = append("open");
    open->setNumOutEdges(2); // a port without an edge
    OrderedFlow flow = cfg->topologicalFlow(cfg->pool());
    EXPECT_EQ(flowMismatches(cfg, flow), 0);
    EXPECT_EQ(flow.fSucc[flow.fSuccStart[flow.fSize - 2] + 1], -1);
    flow.release();
    poolDelete(flow.fOrder);
}

class LargeCfgOrder : public CfgFixture, public ::testing::WithParamInterface<LargeOrderCase> {
  public:
    // Groups of an if/else, a counted loop holding a while loop, and a switch, until the graph is
    // large enough for the node-list walk, or aGroups of them (a small graph, walked over the list only
    // with a visitor).
    void build(int aGroups) {
        Expr* labels[] = {cst(), cst()};
        for (int g = 0; aGroups ? g < aGroups : cfg->numNodes() < Cfg::kNodeListOrderMin + 64; ++g) {
            append("a");
            IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
            put(s->trueEdge(), "then");
            put(s->falseEdge(), "else");
            ForEntryStmt* f = forLoop(cfg->endEdge());
            put(f->bodyEntryEdge(), "body");
            IfStmt* w = cfg->insertWhile(f->bodyExitEdge(), read());
            fKept.push_back(put(w->trueEdge(), "inner"));
            SwitchStmt* sw = cfg->insertSwitch(cfg->endEdge(), read(), labels, 2);
            put(sw->caseEdge(g % 3), "case");
            fKept.push_back(append("b"));
        }
    }
    std::vector<CommentStmt*> fKept;
};

TEST_P(LargeCfgOrder, IsTheOrderOfTheWalkOverTheEdges) {
    build(GetParam().fGroups);
    switch (GetParam().fEdit) {
    case LargeEdit::None:
        break;
    case LargeEdit::MarkSome: // still in the flow: walked through, not listed
        for (size_t k = 0; k < fKept.size(); k += 5)
            fKept[k]->markForDeletion();
        break;
    case LargeEdit::UnreachableFeeders: // statements in the list that nothing reaches, feeding merges
        for (size_t k = 0; k < fKept.size(); k += 7) {
            MergeStmt* m = cfg->createMerge(1);
            CommentStmt* c = comment("feeder");
            cfg->connect(m, 0, c, 0);
            Stmt* into = fKept[k]->succ();
            ASSERT_NE(into, nullptr);
            if (MergeStmt::isa(into)) {
                into->setNumInEdges(into->numInEdges() + 1);
                cfg->connect(c, 0, into, into->numInEdges() - 1);
            }
        }
        break;
    case LargeEdit::ListReversed: { // the list no longer follows memory: the edges are walked
        std::vector<Node*> nodes;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            nodes.push_back(n);
        std::reverse(nodes.begin(), nodes.end());
        ASSERT_TRUE(cfg->relinkNodeList(nodes.data(), static_cast<int>(nodes.size())));
        break;
    }
    case LargeEdit::OpenPorts: // out-ports without an edge, before and after the connected one
        for (size_t k = 0; k < fKept.size(); k += 3) {
            CommentStmt* c = fKept[k];
            Edge* e = c->outEdge(0);
            Stmt* dst = e->dst();
            const int port = e->dstInIndex();
            cfg->disconnect(e);
            c->setNumOutEdges(3);
            cfg->connect(c, 1, dst, port);
        }
        break;
    case LargeEdit::WidePorts: // more out-ports than the walk reads ahead, the edge at the front of them
        for (size_t k = 0; k < fKept.size(); k += 4) {
            CommentStmt* c = fKept[k];
            Edge* e = c->outEdge(0);
            Stmt* dst = e->dst();
            const int port = e->dstInIndex();
            cfg->disconnect(e);
            c->setNumOutEdges(40);
            cfg->connect(c, 2, dst, port);
        }
        break;
    case LargeEdit::ManyStatements: // far more statements than a graph of so few nodes is thought to hold
        for (int k = 0; k < 100; ++k)
            append("more");
        break;
    }
    if (!GetParam().fGroups)
        ASSERT_GE(cfg->numNodes(), Cfg::kNodeListOrderMin);
    auto all = [](const Stmt*, const void*) { return true; };
    Array<Stmt*>* fromList = cfg->topological(cfg->pool());
    Array<Stmt*>* overEdges = cfg->topologicalWithin(cfg->pool(), cfg->start(), all, nullptr);
    ASSERT_EQ(fromList->size(), overEdges->size());
    int differ = 0;
    for (int i = 0; i < fromList->size(); ++i)
        differ += fromList->get(i) != overEdges->get(i);
    EXPECT_EQ(differ, 0);
    if (GetParam().fEdit == LargeEdit::MarkSome)
        EXPECT_EQ(std::find(fromList->begin(), fromList->end(), fKept[0]), fromList->end());
    OrderedFlow flow = cfg->topologicalFlow(cfg->pool());
    EXPECT_EQ(flowMismatches(cfg, flow), 0);
    // Read from the list with a visitor, with and without the table by serial, and without it for a
    // taker that releases the flow whole (a small one then lies in one block): the same order and flow,
    // and each listed statement's position in it.
    if (cfg->canOrderFromList()) {
        std::unordered_map<const Stmt*, int> posIn;
        for (int i = 0; i < fromList->size(); ++i)
            posIn[fromList->get(i)] = i;
        for (int mode = 0; mode < 3; ++mode) {
            const bool table = mode == 0;
            SCOPED_TRACE(table ? "with the table by serial" : mode == 1 ? "without it" : "released whole");
            ListedStmts listed(table, mode == 2);
            int* posOf = nullptr;
            int numListed = 0;
            OrderedFlow f;
            Array<Stmt*>* order = cfg->topologicalFromList(cfg->pool(), listed, &posOf, &numListed, &f);
            ASSERT_NE(order, nullptr);
            ASSERT_EQ(numListed, static_cast<int>(listed.fStmts.size()));
            EXPECT_EQ(listed.fMisnumbered, 0);
            int bad = order->size() != fromList->size();
            for (int i = 0; !bad && i < order->size(); ++i)
                bad += order->get(i) != fromList->get(i);
            for (int l = 0; l < numListed; ++l) {
                const auto it = posIn.find(listed.fStmts[l]);
                bad += posOf[l] != (it == posIn.end() ? -1 : it->second);
            }
            if (table) {
                bad += flowMismatches(cfg, f);
            } else {
                bad += f.fPosBySerial != nullptr || f.fNumSerials != 0 || f.fSize != flow.fSize;
                for (int i = 0; !bad && i < f.fSize; ++i) {
                    bad += f.fDef[i] != flow.fDef[i] || f.fSerial[i] != flow.fSerial[i] ||
                           f.fNumIn[i] != flow.fNumIn[i] || f.fSuccStart[i + 1] != flow.fSuccStart[i + 1];
                    for (int j = f.fSuccStart[i]; j < f.fSuccStart[i + 1]; ++j)
                        bad += f.fSucc[j] != flow.fSucc[j] || f.fSuccPort[j] != flow.fSuccPort[j] ||
                               f.fSuccEdge[j] != flow.fSuccEdge[j];
                }
            }
            EXPECT_EQ(bad, 0);
            if (mode == 2 && GetParam().fEdit == LargeEdit::None && GetParam().fGroups == 1)
                EXPECT_TRUE(f.fOneBlock) << "the small case no longer reads a flow in one block";
            mempool_recycle(posOf);
            f.release();
            poolDelete(order);
        }
    }
    flow.release();
    poolDelete(flow.fOrder);
    Array<Stmt*>* rev = cfg->topologicalRev(cfg->pool());
    EXPECT_EQ(rev->get(0), cfg->end());
    EXPECT_EQ(rev->get(rev->size() - 1), cfg->start());
    poolDelete(rev);
    poolDelete(overEdges);
    poolDelete(fromList);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LargeCfgOrder,
                         ::testing::Values(LargeOrderCase{"Structured", LargeEdit::None},
                                           LargeOrderCase{"MarkedStatements", LargeEdit::MarkSome},
                                           LargeOrderCase{"UnreachableFeeders", LargeEdit::UnreachableFeeders},
                                           LargeOrderCase{"ListReversed", LargeEdit::ListReversed},
                                           LargeOrderCase{"OpenPorts", LargeEdit::OpenPorts},
                                           LargeOrderCase{"WidePorts", LargeEdit::WidePorts},
                                           LargeOrderCase{"SmallStructured", LargeEdit::None, 2},
                                           LargeOrderCase{"OneGroup", LargeEdit::None, 1},
                                           LargeOrderCase{"SmallOpenPorts", LargeEdit::OpenPorts, 4},
                                           LargeOrderCase{"SmallWidePorts", LargeEdit::WidePorts, 4},
                                           LargeOrderCase{"SmallManyStatements", LargeEdit::ManyStatements, 1}),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

} // namespace
} // namespace cfgtest
