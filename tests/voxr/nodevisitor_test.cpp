// The node visitor's dispatch and the fallback chains of its default operations.

#include "voxr/visitor/nodevisitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_builders.hpp"
#include "voxr/base/assert.hpp"

namespace cfgtest {
namespace {

using Strings = std::vector<std::string>;

// Records every operation it runs (with whether it got the node or null) and then takes the default.
struct Recorder : NodeVisitor<void> {
    // Class names in the order the operations ran, so the most specific class comes first and
    // "Node" ends the list.
    Strings trail;
    // Runs parallel to trail: args[i] is what the operation named in trail[i] received. Pointers
    // are only compared here, so a null entry is a valid record.
    std::vector<const Node*> args;
    // The end of the chain. It does not call a base version, so nothing is recorded after "Node".
    void visitNode(Node* aNode) override {
        trail.push_back("Node");
        args.push_back(aNode);
    }
// Classes listed with visited 0 expand to nothing and get no override.
#define CG_REC_0(cls)
// The qualified call runs the base default without virtual dispatch; an unqualified one would call
// this override again without end. The default then moves on to the parent's operation, whose
// override adds the next entry.
#define CG_REC_1(cls)                                                                                        \
    void visit##cls(cls* aNode) override {                                                                   \
        trail.push_back(#cls);                                                                               \
        args.push_back(aNode);                                                                               \
        NodeVisitor<void>::visit##cls(aNode);                                                                \
    }
// The third argument is pasted into the macro name, so it must be a bare 0 or 1: with 1,
// CG_REC_1(cls) writes the override.
#define CG_NODE_CLASS(cls, parent, visited) CG_REC_##visited(cls)
#include "voxr/cfg/nodeclass.def"
#undef CG_REC_0
#undef CG_REC_1
};

struct NodeVisitorTest : CfgFixture {
    // Uses a fresh Recorder for each visit, so trails of different nodes never mix.
    Strings chain(Node* aNode) {
        Recorder r;
        r.visit(aNode);
        // Comparing with the first entry accepts a chain that is null throughout. With no entries
        // the body never runs, so front() is not called on an empty vector.
        for (const Node* a : r.args)
            EXPECT_EQ(a, r.args.front()) << "each default passes its argument on unchanged";
        return r.trail;
    }
};

TEST_F(NodeVisitorTest, FallbackChains) {
    // One row per code: the full expected trail, not just its start. Codes may share a class, as
    // CORE_MERGE and CORE_MERGE_2 do, and a chain may be "Node" alone, as for CORE_PRE_INCR.
    struct Row {
        int op;
        Strings chain;
    } rows[] = {
        {CORE_MERGE, {"MergeStmt", "Stmt", "Node"}},
        {CORE_MERGE_2, {"MergeStmt", "Stmt", "Node"}},
        {CORE_FOR_ENTRY, {"ForEntryStmt", "AbstractForEntryStmt", "MergeStmt", "Stmt", "Node"}},
        {CORE_PARALLEL_FOR_ENTRY,
         {"ParallelForEntryStmt", "AbstractForEntryStmt", "MergeStmt", "Stmt", "Node"}},
        {CORE_FOR_EXIT, {"ForExitStmt", "AbstractForExitStmt", "SplitStmt", "Stmt", "Node"}},
        {CORE_IF, {"IfStmt", "SplitStmt", "Stmt", "Node"}},
        {CORE_START, {"StartStmt", "Stmt", "Node"}},
        {CORE_COMMENT, {"CommentStmt", "SeseStmt", "Stmt", "Node"}},
        {CORE_INIT, {"InitStmt", "SeseStmt", "Stmt", "Node"}},
        {CORE_JRK_STMT_WRAPPER, {"JrkWrapperStmt", "Stmt", "Node"}},
        {CORE_MATRIX_DIMS_REF, {"MatrixDimsRefExpr", "MatrixDimsExpr", "UnaryExpr", "Expr", "Node"}},
        {CORE_MATRIX_RESHAPE_REF,
         {"MatrixReshapeRefExpr", "MatrixReshapeExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_MEMBER_REF, {"MemberRefExpr", "StructMemberExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_MATRIX_REF, {"MatrixRefExpr", "MatrixSubExpr", "Expr", "Node"}},
        {CORE_SHIFT_RIGHT_ARITH,
         {"ShiftRightArithmeticExpr", "ShiftExpr", "BitExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_SHIFT_LEFT, {"ShiftLeftExpr", "ShiftExpr", "BitExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_BIT_XOR, {"BitwiseXorExpr", "BitExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_MOD, {"ModuloExpr", "ArithExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_LE, {"LessOrEqualExpr", "RelationalExpr", "BinaryExpr", "Expr", "Node"}},
        {CORE_CALL, {"CallExpr", "AbstractCallExpr", "Expr", "Node"}},
        {CORE_MATRIX_HCAT, {"MatrixHCatExpr", "AbstractMatrixCatExpr", "Expr", "Node"}},
        {CORE_CONST, {"ConstExpr", "LeafExpr", "Expr", "Node"}},
        {CORE_SYMBOLIC_SIZE, {"SymbolicSizeExpr", "LeafExpr", "Expr", "Node"}},
        {CORE_XOR_REDUCE, {"XorReduceExpr", "ReduceExpr", "Expr", "Node"}},
        {CORE_VIRTUAL_USE, {"VirtualUseExpr", "UnaryExpr", "Expr", "Node"}},
        {CORE_CHECK, {"CheckExpr", "Expr", "Node"}},
        {CORE_JRK_STRINGIFY, {"JrkExpr", "Expr", "Node"}},
        {CORE_MATRIX_UPDATE, {"MatrixUpdateExpr", "Expr", "Node"}},
        {CORE_PRE_INCR, {"Node"}},
        {CORE_POST_DECR, {"Node"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(opName(r.op));
        Node* n = cfg->createNode(r.op);
        Recorder rec;
        rec.visit(n);
        EXPECT_EQ(rec.trail, r.chain);
        EXPECT_EQ(rec.args.front(), n) << "the class test accepts the node";
        // The check above covers the first argument only; chain() visits again and checks that
        // later operations got the same one.
        EXPECT_EQ(chain(n), r.chain);
    }
}

TEST_F(NodeVisitorTest, EveryDispatchedCodeRunsItsOwnClassOperationFirst) {
    for (int op = 1001; op <= 1123; ++op) {
        // Codes in the range that have no definition in the context are skipped.
        const CG_NodeDef* def = cg_ctx_def(ctx, op);
        if (!def)
            continue;
        Node* n = cfg->createNode(def);
        // Must exist before the visit to collect its reports, and is made anew for each code so
        // that an earlier report cannot mark a later code as unhandled.
        AssertionRecorder quiet;
        Recorder rec;
        rec.visit(n);
        // These four codes go straight to visitNode without needing a report: 1037 gives {"Node"},
        // while 1035 must start with its own class unless it was reported.
        const bool toNode = op >= 1036 && op <= 1039;
        const bool unhandled = !quiet.empty();
        SCOPED_TRACE(opName(op));
        if (toNode || unhandled)
            EXPECT_EQ(rec.trail, Strings{"Node"});
        else
            EXPECT_EQ(rec.trail.front(), nodeClassName(opNodeClass(op)));
    }
}

TEST_F(NodeVisitorTest, UnhandledCodesAreReportedAndReachVisitNodeAsNull) {
    // Holds codes inside the sweep of the test above, such as 1010, and outside it, such as 1000
    // and 1162.
    const int unhandled[] = {1000, 1010, 1051, 1052, 1054, 1060, 1065, 1084,
                             1085, 1097, 1098, 1101, 1112, 1124, 1134, 1162};
    for (int op : unhandled) {
        SCOPED_TRACE(op);
        Node* n = cfg->createNode(op);
        // With a real node going in, the null seen by visitNode below must come from the dispatch.
        ASSERT_NE(n, nullptr);
        AssertionRecorder rec;
        Recorder v;
        v.visit(n);
        EXPECT_EQ(v.trail, Strings{"Node"});
        EXPECT_EQ(v.args.front(), nullptr);
        // Stops the test before reports()[0] is read if there is no report.
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(
            rec.reports()[0],
            (AssertionReport{"voxr/export/include/voxr/visitor/nodevisitor", 36,
                             std::string("Encountered a node that is not handled: '") + opName(op) + "'\n"}));
    }
}

TEST_F(NodeVisitorTest, LibraryCodeIsUnhandledToo) {
    CG_NodeDef def = CG_NodeDef::make(CORE_RA_CSTR, "RACstr", NC_BinaryExpr, 2);
    cg_ctx_register_def(ctx, &def);
    Node* n = cfg->createNode(CORE_RA_CSTR);
    AssertionRecorder rec;
    Recorder v;
    v.visit(n);
    // The message carries the name given in the definition, "RACstr", not the constant's.
    EXPECT_TRUE(rec.contains("voxr/export/include/voxr/visitor/nodevisitor", 36,
                             "Encountered a node that is not handled: 'RACstr'\n"));
    // The definition is a local, so the graph with the node built from it goes first. cfg is then
    // left on a new graph instead of a destroyed one.
    Cfg::destroy(cfg);
    cfg = Cfg::create(ctx);
}

TEST_F(NodeVisitorTest, ARejectedNodeReachesItsOperationAsNull) {
    // A definition that builds code 1046 as a plain expression: JrkExpr::isa rejects the node.
    CG_NodeDef def = CG_NodeDef::make(CORE_JRK_WRAPPER, "CORE_JRK_WRAPPER", NC_Expr, 0);
    // The definition is passed directly and not registered in the context.
    Node* n = cfg->createNode(&def);
    Recorder v;
    v.visit(n);
    // The code picks the operation, so the chain is JrkExpr's although the definition says
    // NC_Expr; the failed class test changes the argument, not the path.
    EXPECT_EQ(v.trail, (Strings{"JrkExpr", "Expr", "Node"}));
    EXPECT_EQ(v.args, (std::vector<const Node*>{nullptr, nullptr, nullptr}));
    // The constant's code alone decides.
    CG_NodeDef constAsExpr = CG_NodeDef::make(CORE_CONST, "CORE_CONST", NC_LeafExpr, 0);
    Node* c = cfg->createNode(&constAsExpr);
    Recorder w;
    w.visit(c);
    EXPECT_EQ(w.args.front(), c);
    Cfg::destroy(cfg);
    cfg = Cfg::create(ctx);
}

// For R = Expr*, visit returns exactly what the chosen operation (or its chain's end) returns.
struct Rewriter : NodeVisitor<Expr*> {
    Expr* fromNode = nullptr;
    Expr* fromAdd = nullptr;
    // The address 0x10 is a marker that is compared and never dereferenced. It tells a visit that
    // arrived with null from one that returned fromNode.
    Expr* visitNode(Node* aNode) override { return aNode ? fromNode : reinterpret_cast<Expr*>(0x10); }
    // Does not call the default, so an add stops here and visitNode is not reached.
    Expr* visitAddExpr(AddExpr*) override { return fromAdd; }
};

TEST_F(NodeVisitorTest, ResultIsPassedThrough) {
    Rewriter r;
    r.fromNode = cst();
    r.fromAdd = read();
    EXPECT_EQ(r.visit(cfg->createNode(CORE_ADD)), r.fromAdd);
    // Rewriter has no override for this class, so the defaults carry the node to visitNode and
    // bring its result back.
    EXPECT_EQ(r.visit(cfg->createNode(CORE_MINUS)), r.fromNode);
    // In place before the next visit, which reaches visitNode with null and so returns the marker.
    AssertionRecorder rec;
    EXPECT_EQ(r.visit(cfg->createNode(CORE_FXP_ADD)), reinterpret_cast<Expr*>(0x10));
}

} // namespace
} // namespace cfgtest
