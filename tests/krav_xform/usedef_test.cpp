// Use-def chains on small functions: the (use, definition, variable) pairs of each mode, the edits
// that keep the chains current, and the DOT text.

#include "usedef_fixture.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/obj/scope.hpp"

namespace analysistest {
namespace {

struct UseDefChains : FcnFixture {
    std::set<Triple> defsOf(int aChains, UseDefParams::Mode aMode) {
        UseDef ud(fcn, aChains, aMode);
        ud.doit();
        return chains(ud, aChains & 4 ? 4 : 1);
    }
};

// a = x; y = a
TEST_F(UseDefChains, StraightLineReachesTheNearestDefinition) {
    assign(ref(a, "a1"), read(x, "x1"));
    assign(ref(y, "y2"), read(a, "a2"));
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    EXPECT_EQ(chains(ud, 1), (std::set<Triple>{{"x1", "start", "x"}, {"a2", "a1", "a"}, {"end", "y2", "y"}}));
    EXPECT_EQ(chains(ud, 2), (std::set<Triple>{{"start", "x1", "x"}, {"a1", "a2", "a"}, {"y2", "end", "y"}}));
    EXPECT_TRUE(ud.analyzed(a));
}

// The table of fixtures: each builds a body and gives the defs chains it must produce.
struct Case {
    const char* name;
    int chainsMode;
    UseDefParams::Mode mode;
    std::function<void(UseDefChains&)> build;
    std::set<FcnFixture::Triple> expected;
};

TEST_F(UseDefChains, TableOfFixtures) {
    const Case cases[] = {
        {"a function without statements: entry definitions reach the exit uses", 1, UseDefParams::WholeVarMode,
         [](UseDefChains&) {}, {{"end", "start", "y"}}},
        {"both branches of an if reach the read after the merge", 1, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             MergeStmt* merge = nullptr;
             IfStmt* branch = f.cfg->insertIf(f.cfg->endEdge(), f.read(f.x, "x0"), &merge);
             f.assign(f.ref(f.a, "a1"), f.num(), branch->trueEdge());
             f.assign(f.ref(f.y, "y2"), f.read(f.a, "a2"));
         },
         {{"x0", "start", "x"}, {"a2", "a1", "a"}, {"a2", "start", "a"}, {"end", "y2", "y"}}},
        {"a loop's body definition reaches its own read over the back edge", 1, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             ForEntryStmt* loop = f.cfg->insertFor(f.cfg->endEdge(), f.ref(f.a, "i"),
                                                   f.node(CORE_MATRIX_VECTOR, {f.num(), f.num(), f.num()}));
             f.assign(f.ref(f.y, "y1"), f.node(CORE_ADD, {f.read(f.y, "y0"), f.num()}), loop->bodyEntryEdge());
         },
         {{"y0", "start", "y"}, {"y0", "y1", "y"}, {"end", "y1", "y"}, {"end", "start", "y"}}},
        {"whole-variable mode: an element write does not kill", 1, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             f.assign(f.node(CORE_MATRIX_REF, {f.ref(f.a, "a1"), f.num()}), f.num());
             f.assign(f.ref(f.y, "y2"), f.read(f.a, "a2"));
         },
         {{"a2", "a1", "a"}, {"a2", "start", "a"}, {"end", "y2", "y"}}},
        {"killing-definition mode: the element write kills and also reads", 1, UseDefParams::KillingDefMode,
         [](UseDefChains& f) {
             f.assign(f.node(CORE_MATRIX_REF, {f.ref(f.a, "a1"), f.num()}), f.num());
             f.assign(f.ref(f.y, "y2"), f.read(f.a, "a2"));
         },
         {{"a1", "start", "a"}, {"a2", "a1", "a"}, {"end", "y2", "y"}}},
        {"def-def chains: a definition is reached from the earlier one", 4, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.num());
             f.assign(f.ref(f.a, "a2"), f.num());
         },
         {{"a1", "start", "a"}, {"a2", "a1", "a"}}},
        {"without def-def bits no definition reaches another", 1, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.num());
             f.assign(f.ref(f.a, "a2"), f.num());
         },
         {{"end", "start", "y"}}},
        {"a write through a cast does not kill", 1, UseDefParams::WholeVarMode,
         [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.num());
             f.assign(f.node(CORE_CAST, {f.ref(f.a, "a2")}), f.num());
             f.assign(f.ref(f.y, "y3"), f.read(f.a, "a3"));
         },
         {{"a3", "a1", "a"}, {"a3", "a2", "a"}, {"end", "y3", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Fresh : UseDefChains {
            void TestBody() override {}
        } f;
        c.build(f);
        EXPECT_EQ(f.defsOf(c.chainsMode, c.mode), c.expected);
    }
}

// Field accesses: access-path mode tells fields apart, whole-variable mode does not.
struct FieldPaths : UseDefChains {
    Expr* field(Var* aVar, int aField, const std::string& aName) {
        MemberRefExpr* m = cfg->create<MemberRefExpr>(CORE_MEMBER_REF);
        m->setFieldIndex(aField);
        m->setInData(0, ref(aVar, aName));
        return m;
    }
    Expr* readField(Var* aVar, int aField, const std::string& aName) {
        return node(CORE_DEREF, {field(aVar, aField, aName)});
    }
};

TEST_F(FieldPaths, WritesAndReadsOfFields) {
    struct Row {
        const char* name;
        int writeField; // -1 writes the whole variable
        int readField;  // -1 reads the whole variable
        UseDefParams::Mode mode;
        std::set<Triple> expected;
    } rows[] = {
        {"a field write kills the reads of that field", 0, 0, UseDefParams::AccessPathMode, {{"r", "w", "a"}}},
        {"whole-variable mode: the field write does not kill", 0, 0, UseDefParams::WholeVarMode,
         {{"r", "w", "a"}, {"r", "start", "a"}}},
        {"another field is not reached", 0, 1, UseDefParams::AccessPathMode, {{"r", "start", "a"}}},
        {"a read of the whole sees the field write and the rest", 0, -1, UseDefParams::AccessPathMode,
         {{"r", "w", "a"}, {"r", "start", "a"}}},
        {"a write of the whole reaches a field read", -1, 1, UseDefParams::AccessPathMode, {{"r", "w", "a"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        struct Fresh : FieldPaths {
            void TestBody() override {}
        } f;
        f.assign(row.writeField < 0 ? static_cast<Node*>(f.ref(f.a, "w")) : f.field(f.a, row.writeField, "w"), f.num());
        f.assign(f.ref(f.y, "y2"), row.readField < 0 ? f.read(f.a, "r") : f.readField(f.a, row.readField, "r"));
        UseDef ud(f.fcn, 1, row.mode);
        ud.doit();
        std::set<Triple> got;
        for (const Triple& t : f.chains(ud, 1))
            if (std::get<2>(t) == "a")
                got.insert(t);
        EXPECT_EQ(got, row.expected);
    }
}

TEST_F(UseDefChains, ANonReturningCallStopsPropagation) {
    Fcn* exitFcn = makeFcn("fatal");
    exitFcn->setNoReturn(true);
    assign(ref(a, "a1"), num());
    cfg->appendStmt(stmt(call(exitFcn, {})));
    assign(ref(y, "y2"), read(a, "a2"));
    UseDef ud(fcn, 1, UseDefParams::WholeVarMode);
    ud.doit();
    std::set<Triple> got = chains(ud, 1);
    EXPECT_EQ(got.count({"a2", "a1", "a"}), 0u);
    EXPECT_EQ(got.count({"end", "y2", "y"}), 1u);
}

TEST_F(UseDefChains, AliasedVariablesAreNotAnalysed) {
    Fcn* keeper = makeFcn("keep");
    keeper->setStoreAddr(true);
    cfg->appendStmt(stmt(call(keeper, {ref(a, "a0")})));
    assign(ref(y, "y1"), read(a, "a1"));
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    EXPECT_FALSE(ud.analyzed(a));
    UseDef ignoring(fcn, Ref<UseDefParams>::make(cfg->pool(), 3, UseDefParams::WholeVarMode, 1024, true));
    ignoring.doit();
    EXPECT_TRUE(ignoring.analyzed(a));
}

// An operator that takes a variable's address (beside a constant) makes it aliased; with aliases
// ignored, the address is a read of the variable and a write that kills nothing.
TEST_F(UseDefChains, AnAddressAnOperatorTakesIsReadAndMayBeWrittenThere) {
    assign(ref(a, "a1"), num());
    assign(ref(y, "y2"), node(CORE_ADD, {num(), ref(a, "a2")}));
    assign(ref(y, "y3"), read(a, "a3"));
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    EXPECT_FALSE(ud.analyzed(a));
    UseDef ignoring(fcn, Ref<UseDefParams>::make(cfg->pool(), 1, UseDefParams::WholeVarMode, 1024, true));
    ignoring.doit();
    EXPECT_EQ(chains(ignoring, 1),
              (std::set<Triple>{{"a2", "a1", "a"}, {"a3", "a1", "a"}, {"a3", "a2", "a"}, {"end", "y3", "y"}}));
}

TEST_F(UseDefChains, ASegmentHasNoEntryDefinitionsNorExitUses) {
    ExprStmt* s1 = assign(ref(a, "a1"), read(x, "x1"));
    ExprStmt* s2 = assign(ref(y, "y2"), read(a, "a2"));
    UseDef ud(s1, s2, Ref<UseDefParams>());
    ud.doit();
    EXPECT_EQ(chains(ud, 1), (std::set<Triple>{{"a2", "a1", "a"}}));
}

TEST_F(UseDefChains, SegmentsNeedTwoStatementsOfOneFunction) {
    Fcn* other = makeFcn("g");
    AssertionRecorder rec;
    UseDef noRegion(static_cast<Region*>(nullptr), Ref<UseDefParams>());
    UseDef mixed(cfg->start(), other->cfg()->end(), Ref<UseDefParams>());
    EXPECT_TRUE(rec.contains("aRegion && aRegion->entryStmt()"));
    EXPECT_TRUE(rec.contains("aEntry && aExit && aEntry->fcn() == aExit->fcn()"));
    noRegion.doit();
    EXPECT_FALSE(noRegion.analyzed(a));
}

TEST_F(UseDefChains, EmptyParametersMeanUseDefAndDefUse) {
    assign(ref(y, "y1"), num());
    UseDef ud(fcn, Ref<UseDefParams>());
    ud.doit();
    EXPECT_EQ(ud.params().getChainsMode(), 3);
    EXPECT_EQ(chains(ud, 2), (std::set<Triple>{{"y1", "end", "y"}}));
}

TEST_F(UseDefChains, AbsentChainKindIsEmptyNotACrash) {
    assign(ref(y, "y1"), num());
    UseDef ud(fcn, 1, UseDefParams::WholeVarMode);
    ud.doit();
    EXPECT_FALSE(ud.uses(cfg->start()).hasCurrent());
    EXPECT_FALSE(ud.def_defs(cfg->end()).hasCurrent());
}

TEST_F(UseDefChains, ReplaceDefMovesTheUseAndDropsAnEmptiedKey) {
    VarExpr* a1 = ref(a, "a1");
    assign(a1, num());
    VarExpr* a2 = ref(a, "a2");
    assign(ref(y, "y2"), node(CORE_DEREF, {a2}));
    VarExpr* fresh = ref(a, "new");
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    ud.replaceDef(a2, a1, fresh);
    std::set<Triple> defs = chains(ud, 1);
    EXPECT_EQ(defs.count({"a2", "new", "a"}), 1u);
    EXPECT_EQ(defs.count({"a2", "a1", "a"}), 0u);
    EXPECT_FALSE(ud.uses(a1).hasCurrent());
    EXPECT_TRUE(ud.uses(fresh).hasCurrent());
}

TEST_F(UseDefChains, PurgeRemovesDeletedKeysAndEntries) {
    VarExpr* a1 = ref(a, "a1");
    ExprStmt* s1 = assign(a1, num());
    assign(ref(y, "y2"), read(a, "a2"));
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    s1->markForDeletion();
    a1->markForDeletion();
    ud.purgeDeletedNodes();
    for (const Triple& t : chains(ud, 1))
        EXPECT_NE(std::get<1>(t), "a1");
    EXPECT_FALSE(ud.uses(a1).hasCurrent());
}

// Edges added by hand after the analysis, for a node made later and for a node of another function
// that shares a serial with an analysed one: each keeps a list of its own, and the edits reach them.
TEST_F(UseDefChains, HandMadeEdgesOfOtherNodesKeepTheirOwnLists) {
    VarExpr* a1 = ref(a, "a1");
    assign(a1, num());
    VarExpr* a2 = ref(a, "a2");
    assign(ref(y, "y2"), node(CORE_DEREF, {a2}));
    Fcn* g = makeFcn("g");
    VarExpr* twin = nullptr; // g's graph counts serials from its own start
    while (!twin || twin->serial() < a2->serial())
        twin = g->cfg()->create<VarExpr>(CORE_VAR);
    ASSERT_EQ(twin->serial(), a2->serial());
    names[twin] = "twin";
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    VarExpr* later = ref(a, "later");
    ud.addEdge(twin, a1, a);
    ud.addEdge(later, a1, a);
    auto listed = [&](UseDef::NodeIterator aIt) {
        std::multiset<std::string> out;
        for (; aIt.hasCurrent(); aIt.advance())
            out.insert(nameOf(aIt.current()));
        return out;
    };
    EXPECT_EQ(listed(ud.defs(a2)), (std::multiset<std::string>{"a1"}));
    EXPECT_EQ(listed(ud.defs(twin)), (std::multiset<std::string>{"a1"}));
    EXPECT_EQ(listed(ud.defs(later)), (std::multiset<std::string>{"a1"}));
    EXPECT_EQ(listed(ud.uses(a1)), (std::multiset<std::string>{"a2", "twin", "later"}));
    ud.replaceDef(later, a1, twin);
    EXPECT_EQ(listed(ud.uses(twin)), (std::multiset<std::string>{"later"}));
    EXPECT_EQ(listed(ud.uses(a1)), (std::multiset<std::string>{"a2", "twin"}));
    later->markForDeletion();
    twin->markForDeletion();
    ud.purgeDeletedNodes();
    EXPECT_FALSE(ud.defs(later).hasCurrent());
    EXPECT_FALSE(ud.defs(twin).hasCurrent());
    EXPECT_FALSE(ud.uses(twin).hasCurrent());
    EXPECT_EQ(listed(ud.uses(a1)), (std::multiset<std::string>{"a2"}));
    EXPECT_EQ(listed(ud.defs(a2)), (std::multiset<std::string>{"a1"}));
}

TEST_F(UseDefChains, AnEdgeReportedTwiceIsListedOnceAfterDoit) {
    // Both reads sit in one statement; the definition reaches each once.
    assign(ref(a, "a1"), num());
    assign(ref(y, "y2"), node(CORE_ADD, {read(a, "a2"), read(a, "a3")}));
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.doit();
    int n = 0;
    for (Node* k = cfg->firstNode(); k; k = k->next())
        if (nameOf(k) == "a1")
            for (UseDef::NodeIterator it = ud.uses(k); it.hasCurrent(); it.advance())
                ++n;
    EXPECT_EQ(n, 2);
    ud.addEdge(ref(a, "extra"), cfg->start(), a);
    ud.doit(); // rebuilding drops the hand-made edge
    EXPECT_EQ(chains(ud, 1).count({"extra", "start", "a"}), 0u);
}

// The bound a reader reserves for the defs chains' edges: never below what the lists hold, whether the
// build dropped copies, an edge came by hand or the chains were built again; none without defs chains.
TEST_F(UseDefChains, TheUseDefEdgesBoundCoversTheDefsLists) {
    assign(ref(a, "a1"), read(x, "x1"));
    ForEntryStmt* loop = cfg->insertFor(cfg->endEdge(), ref(y, "i"), node(CORE_MATRIX_VECTOR, {num(), num(), num()}));
    assign(ref(a, "a2"), node(CORE_ADD, {read(a, "a3"), read(a, "a4")}), loop->bodyEntryEdge());
    assign(ref(y, "y5"), read(a, "a5"));
    auto edges = [&](const UseDef& aChains) {
        std::size_t n = 0;
        for (Node* k = cfg->firstNode(); k; k = k->next())
            for (UseDef::NodeIterator it = aChains.defs(k); it.hasCurrent(); it.advance())
                ++n;
        return n;
    };
    for (int chainsMode : {1, 3, 7, 15}) {
        SCOPED_TRACE("chains " + std::to_string(chainsMode));
        UseDef ud(fcn, chainsMode, UseDefParams::WholeVarMode);
        ud.doit();
        EXPECT_GE(ud.useDefEdgesBound(), edges(ud));
        EXPECT_GE(edges(ud), 6u);
        ud.addEdge(ref(a, "extra"), cfg->start(), a);
        EXPECT_GE(ud.useDefEdgesBound(), edges(ud));
        ud.doit();
        EXPECT_GE(ud.useDefEdgesBound(), edges(ud));
        EXPECT_LE(ud.useDefEdgesBound(), 2 * edges(ud)); // the bound of this build, not of the one before
    }
    UseDef usesOnly(fcn, UseDefParams::DefUseChains, UseDefParams::WholeVarMode);
    usesOnly.doit();
    EXPECT_EQ(usesOnly.useDefEdgesBound(), 0u);
}

// An edge between the entry and the exit has no variable expression at either end to tell its variable:
// each output the function never writes has an edge of its own in the defs of the exit and in the uses of
// the entry, all between the same two nodes. So they stay apart while the build drops repeated edges
// (a statement that reads one variable many times has it do so), in short lists and in those past the
// length kept short while the chains are built, in every mode with those chains; taking some of the
// variables out leaves the others' edges, and the DOT text names each edge's own variable.
TEST_F(UseDefChains, EdgesBetweenTheEntryAndTheExitKeepTheirOwnVariables) {
    struct Shape {
        int outputs;
        int reads; // of x in the statement that writes o0
    };
    const Shape shapes[] = {{3, 1}, {3, 20}, {40, 1}, {40, 20}};
    const int modes[][2] = {{3, UseDefParams::WholeVarMode},
                            {7, UseDefParams::KillingDefMode},
                            {15, UseDefParams::AccessPathMode}};
    for (const Shape& shape : shapes) {
        FcnBuilder b(ctx->rootScope(),
                     ("g" + std::to_string(shape.outputs) + "_" + std::to_string(shape.reads)).c_str());
        Var* in = b.createInput(types.doubleType(), "x");
        std::vector<Var*> outs;
        for (int i = 0; i < shape.outputs; ++i)
            outs.push_back(b.createOutput(types.doubleType(), ("o" + std::to_string(i)).c_str()));
        fcn = b.create();
        fcn->setCfg(Cfg::create(ctx));
        cfg = fcn->cfg();
        names[cfg->start()] = "start";
        names[cfg->end()] = "end";
        Node* sum = read(in, "x0");
        for (int i = 1; i < shape.reads; ++i)
            sum = node(CORE_ADD, {sum, read(in, "x" + std::to_string(i))});
        assign(ref(outs[0], "o0"), sum);
        std::set<Triple> defs, uses;
        for (int i = 0; i < shape.reads; ++i) {
            defs.insert({"x" + std::to_string(i), "start", "x"});
            uses.insert({"start", "x" + std::to_string(i), "x"});
        }
        defs.insert({"end", "o0", "o0"});
        uses.insert({"o0", "end", "o0"});
        for (int i = 1; i < shape.outputs; ++i) {
            const std::string o = "o" + std::to_string(i);
            defs.insert({"end", "start", o});
            uses.insert({"start", "end", o});
        }
        for (const auto& m : modes) {
            SCOPED_TRACE(std::to_string(shape.outputs) + " outputs, " + std::to_string(shape.reads) +
                         " reads, chains " + std::to_string(m[0]) + ", mode " + std::to_string(m[1]));
            UseDef ud(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
            ud.doit();
            EXPECT_EQ(chains(ud, 1), defs);
            EXPECT_EQ(chains(ud, 2), uses);
            {
                // Packed, the edges stay apart too, though the runs keep no variables.
                UseDef packed(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
                packed.packBuilds();
                packed.doit();
                EXPECT_TRUE(packedRunsAreLists(ud, packed, cfg));
                EXPECT_EQ(packed.packedDefs(cfg->end()).size, static_cast<std::uint32_t>(shape.outputs));
            }
            std::size_t listed = 0;
            for (UseDef::NodeIterator it = ud.defs(cfg->end()); it.hasCurrent(); it.advance())
                ++listed;
            EXPECT_EQ(listed, static_cast<std::size_t>(shape.outputs)) << "each once";
            std::ostringstream dot;
            ud.dumpChains(dot);
            for (int i = 1; i < shape.outputs; ++i)
                EXPECT_NE(dot.str().find("[label = \"o" + std::to_string(i) + "\""), std::string::npos) << i;

            IdSet<Var*> gone(cg_ctx_first_pool(ctx));
            gone.put(outs[1]);
            gone.put(outs[shape.outputs - 1]);
            ud.dropVars(gone);
            std::set<Triple> leftDefs = defs, leftUses = uses;
            for (int i : {1, shape.outputs - 1}) {
                leftDefs.erase({"end", "start", "o" + std::to_string(i)});
                leftUses.erase({"start", "end", "o" + std::to_string(i)});
            }
            EXPECT_EQ(chains(ud, 1), leftDefs);
            EXPECT_EQ(chains(ud, 2), leftUses);
        }
    }
}

// The readers of each definition as serials: none, one, many (past the lists kept short while the
// chains are built), the end statement reading an output, each in the order uses() gives.
TEST_F(UseDefChains, ReaderSerialsFollowTheUsesLists) {
    struct Row {
        const char* name;
        std::function<void(UseDefChains&)> build;
        const char* def;
        std::size_t readers;
    };
    const Row rows[] = {
        {"a definition killed before any read", [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.num());
             f.assign(f.ref(f.a, "a2"), f.num());
             f.assign(f.ref(f.y, "y3"), f.read(f.a, "a3"));
         }, "a1", 0},
        {"one reader", [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.read(f.x, "x1"));
             f.assign(f.ref(f.y, "y2"), f.read(f.a, "a2"));
         }, "a1", 1},
        {"many readers, two in one statement", [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.read(f.x, "x1"));
             for (int i = 0; i < 20; ++i)
                 f.assign(f.ref(f.y, "y"), f.node(CORE_ADD, {f.read(f.a, "r"), f.read(f.a, "r")}));
         }, "a1", 40},
        {"the end statement reads the output", [](UseDefChains& f) {
             f.assign(f.ref(f.y, "y1"), f.num());
         }, "y1", 1},
        {"the start reaches reads before and on an arm, and the end past it", [](UseDefChains& f) {
             MergeStmt* merge = nullptr;
             IfStmt* branch = f.cfg->insertIf(f.cfg->endEdge(), f.read(f.x, "x0"), &merge);
             f.assign(f.ref(f.y, "y2"), f.read(f.x, "x2"), branch->trueEdge());
             f.assign(f.ref(f.a, "a1"), f.read(f.x, "x1"), branch->trueEdge());
         }, "start", 4},
    };
    const int modes[][2] = {{UseDefParams::DefUseChains, UseDefParams::WholeVarMode},
                            {7, UseDefParams::WholeVarMode},
                            {15, UseDefParams::KillingDefMode},
                            {3, UseDefParams::AccessPathMode}};
    for (const Row& row : rows)
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(row.name) + ", chains " + std::to_string(m[0]));
            struct Fresh : UseDefChains {
                void TestBody() override {}
            } f;
            row.build(f);
            UseDef ud(f.fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
            ud.keepUseSerials();
            ud.doit();
            EXPECT_TRUE(useSerialsMirrorUses(ud, f.cfg));
            Node* def = nullptr;
            for (Node* n = f.cfg->firstNode(); n; n = n->next())
                if (f.nameOf(n) == row.def)
                    def = n;
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(ud.useSerials(def).second, row.readers);
            if (row.readers) {
                EXPECT_EQ(ud.useSerials(def).first[0], ud.uses(def).current()->serial());
            }
        }
}

// An address passed to a call in a loop gives the definition its reader twice, once along the back
// edge and once past the escape; the run drops the older copy as the list does, in a short list while
// the chains are built and in a long one after (also one longer than the pass's first table holds).
TEST(UseDefReaderSerials, ACopyDroppedFromTheListLeavesTheRunToo) {
    auto tailOf = [](int aReads) {
        std::string tail;
        for (int i = 0; i < aReads; ++i)
            tail += "    y = v0 + " + std::to_string(i) + ";\n";
        return tail;
    };
    const std::string texts[] = {"", tailOf(20), tailOf(150)};
    // No list of any kind names a node with a variable twice.
    auto listedOnce = [](const UseDef& aUd, Cfg* aCfg, int aChains) {
        for (Node* n = aCfg->firstNode(); n; n = n->next())
            for (int k = 0; k < 4; ++k) {
                if (!(aChains & (1 << k)))
                    continue;
                std::set<std::pair<Node*, Var*>> seen;
                UseDef::NodeIterator it = k == 0 ? aUd.defs(n) : k == 1 ? aUd.uses(n) : k == 2 ? aUd.def_defs(n)
                                                                                               : aUd.def_def_invs(n);
                for (; it.hasCurrent(); it.advance())
                    if (!seen.insert({it.current(), it.currentVar()}).second)
                        return false;
            }
        return true;
    };
    const int modes[][2] = {{7, UseDefParams::WholeVarMode},
                            {15, UseDefParams::KillingDefMode},
                            {2, UseDefParams::AccessPathMode}};
    for (const std::string& tail : texts)
        for (const auto& m : modes) {
            SCOPED_TRACE(std::to_string(tail.size()) + " bytes of reads after the loop, chains " + std::to_string(m[0]));
            const std::string text = R"(scope s {
  fcn g(in p: ptr<int32>, in a: int32, out r: int32) {
  }
  fcn f(in x: int32, out y: int32) {
    local v0: int32;
    local i0: int32;
    i0 = x;
    v0 = x;
    while (i0 < 3) {
      call g(&v0, v0) -> (v0);
    }
    y = v0;
)" + tail + "  }\n}\n";
            CG_Ctx* c = cg_ctx_create();
            Scope* scope = tyxoTest::TextScope::parse(c, text.c_str()).scope();
            Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
            ASSERT_NE(f, nullptr);
            {
                UseDef ud(f, m[0], static_cast<UseDefParams::Mode>(m[1]));
                ud.keepUseSerials();
                ud.doit();
                EXPECT_TRUE(useSerialsMirrorUses(ud, f->cfg()));
                EXPECT_TRUE(listedOnce(ud, f->cfg(), m[0]));
                // Packed by the build, the same edges once each, where the lists have them.
                UseDef packed(f, m[0], static_cast<UseDefParams::Mode>(m[1]));
                packed.packBuilds();
                packed.doit();
                EXPECT_TRUE(packedRunsAreLists(ud, packed, f->cfg()));
            }
            cg_ctx_destroy(c);
        }
}

// The runs describe the chains of the last build only: an edit of the chains or of the graph leaves
// them behind until the next; a mode without uses chains, or an analysis not asked for them, has none.
TEST_F(UseDefChains, ReaderSerialsLastUntilTheNextEdit) {
    VarExpr* a1 = ref(a, "a1");
    assign(a1, num());
    VarExpr* a2 = ref(a, "a2");
    assign(ref(y, "y2"), node(CORE_DEREF, {a2}));
    {
        UseDef defsOnly(fcn, UseDefParams::UseDefChains, UseDefParams::WholeVarMode);
        defsOnly.keepUseSerials();
        defsOnly.doit();
        EXPECT_FALSE(defsOnly.hasUseSerials());
        EXPECT_EQ(defsOnly.useSerials(a1).second, 0u);
        UseDef notAsked(fcn, 3, UseDefParams::WholeVarMode);
        notAsked.doit();
        EXPECT_FALSE(notAsked.hasUseSerials());
        EXPECT_EQ(notAsked.useSerials(a1).second, 0u);
    }
    UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
    ud.keepUseSerials();
    EXPECT_FALSE(ud.hasUseSerials());
    ud.doit();
    EXPECT_TRUE(useSerialsMirrorUses(ud, cfg));
    ud.replaceDef(a2, a1, ref(a, "new"));
    EXPECT_FALSE(ud.hasUseSerials());
    ud.doit();
    EXPECT_TRUE(useSerialsMirrorUses(ud, cfg));
    ud.addEdge(a2, cfg->start(), a);
    EXPECT_FALSE(ud.hasUseSerials());
    ud.doit();
    ASSERT_TRUE(ud.hasUseSerials());
    assign(ref(a, "a3"), num());
    EXPECT_FALSE(ud.hasUseSerials());
    ud.doit();
    EXPECT_TRUE(useSerialsMirrorUses(ud, cfg));
}

TEST_F(UseDefChains, DotTextIsExact) {
    std::ostringstream empty;
    {
        UseDef none(fcn, 1, UseDefParams::WholeVarMode);
        none.dumpChains(empty);
    }
    EXPECT_EQ(empty.str(), "\ndigraph G {\n}\n");
    assign(ref(a, "a1"), read(x, "x1"));
    assign(ref(y, "y2"), read(a, "a2"));
    UseDef ud(fcn, 1, UseDefParams::WholeVarMode);
    ud.doit();
    std::ostringstream out;
    ud.dumpChains(out);
    EXPECT_EQ(out.str(), "\ndigraph G {\n"
                         "node_1 [label=\"1: a = @x\" ];\n"
                         "node_0 [label=\"0: start\" ];\n"
                         "node_1 -> node_0 [label = \"x\" arrowhead = empty ]; \n"
                         "node_2 [label=\"2: y = @a\" ];\n"
                         "node_2 -> node_1 [label = \"a\" arrowhead = empty ]; \n"
                         "node_3 [label=\"3: end\" ];\n"
                         "node_3 -> node_2 [label = \"y\" arrowhead = empty ]; \n"
                         "}\n");
}

TEST_F(UseDefChains, DotWritesEveryChainKindWithItsArrowhead) {
    assign(ref(a, "a1"), num());
    assign(ref(a, "a2"), read(a, "a3"));
    UseDef ud(fcn, 15, UseDefParams::WholeVarMode);
    ud.doit();
    std::ostringstream out;
    ud.dumpChains(out);
    EXPECT_EQ(out.str(), "\ndigraph G {\n"
                         "node_0 [label=\"0: start\" ];\n"
                         "node_3 [label=\"3: end\" ];\n"
                         "node_0 -> node_3 [label = \"y\" arrowhead = normal ]; \n"
                         "node_1 [label=\"1: a = <const>\" ];\n"
                         "node_0 -> node_1 [label = \"a\" arrowhead = diamond ]; \n"
                         "node_2 [label=\"2: a = @a\" ];\n"
                         "node_1 -> node_2 [label = \"a\" arrowhead = normal ]; \n"
                         "node_1 -> node_2 [label = \"a\" arrowhead = diamond ]; \n"
                         "node_1 -> node_0 [label = \"a\" arrowhead = odiamond ]; \n"
                         "node_2 -> node_1 [label = \"a\" arrowhead = odiamond ]; \n"
                         "node_2 -> node_1 [label = \"a\" arrowhead = empty ]; \n"
                         "node_3 -> node_0 [label = \"y\" arrowhead = empty ]; \n"
                         "}\n");
}

// Chains of every kind, in list order, node by node.
std::vector<std::string> orderedChains(const FcnFixture& aFix, const UseDef& aUseDef) {
    std::vector<std::string> out;
    for (Node* n = aFix.cfg->firstNode(); n; n = n->next())
        for (int kind : {1, 2, 4, 8}) {
            UseDef::NodeIterator it = kind == 1   ? aUseDef.defs(n)
                                      : kind == 2 ? aUseDef.uses(n)
                                      : kind == 4 ? aUseDef.def_defs(n)
                                                  : aUseDef.def_def_invs(n);
            for (; it.hasCurrent(); it.advance())
                out.push_back(std::to_string(kind) + " " + aFix.nameOf(n) + " " + aFix.nameOf(it.current()) +
                              " " + it.currentVar()->name());
        }
    return out;
}

// Packed, after the build or by it, each chain is its list as a run of ranks, in the list's order; a
// node's rank names it back; the lists are gone until the next build, which gives them again. Every
// chain kind, mode and shape (branches, a loop, a call given a variable, outputs never written: edges
// between the entry and the exit).
// The shapes the chains' other forms are checked over: a straight line; branches, a loop and a call
// given a variable; no statements (outputs never written: edges between the entry and the exit).
struct ChainShape {
    const char* name;
    std::function<void(UseDefChains&)> build;
};
const std::vector<ChainShape>& chainShapes() {
    static const std::vector<ChainShape> shapes = {
        {"straight line", [](UseDefChains& f) {
             f.assign(f.ref(f.a, "a1"), f.read(f.x, "x1"));
             f.assign(f.ref(f.y, "y2"), f.node(CORE_ADD, {f.read(f.a, "a2"), f.read(f.a, "a3")}));
         }},
        {"a branch, a loop and a call given a variable", [](UseDefChains& f) {
             MergeStmt* merge = nullptr;
             IfStmt* branch = f.cfg->insertIf(f.cfg->endEdge(), f.read(f.x, "x0"), &merge);
             f.assign(f.ref(f.a, "a1"), f.num(), branch->trueEdge());
             ForEntryStmt* loop = f.cfg->insertFor(f.cfg->endEdge(), f.ref(f.a, "i"),
                                                   f.node(CORE_MATRIX_VECTOR, {f.num(), f.num(), f.num()}));
             f.assign(f.ref(f.y, "y1"), f.node(CORE_ADD, {f.read(f.y, "y0"), f.read(f.a, "a2")}),
                      loop->bodyEntryEdge());
             Fcn* g = f.makeFcn("g");
             f.cfg->appendStmt(f.stmt(f.call(g, {f.ref(f.a, "a3")})));
             f.assign(f.ref(f.y, "y4"), f.read(f.a, "a4"));
         }},
        {"no statements: the outputs go from the entry to the exit", [](UseDefChains&) {}},
    };
    return shapes;
}
// Every node's four lists, in the graph's node order.
std::vector<std::vector<Node*>> allLists(const UseDef& aUd, Cfg* aCfg) {
    std::vector<std::vector<Node*>> out;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        for (UseDef::NodeIterator it : {aUd.defs(n), aUd.uses(n), aUd.def_defs(n), aUd.def_def_invs(n)}) {
            out.emplace_back();
            for (; it.hasCurrent(); it.advance())
                out.back().push_back(it.current());
        }
    return out;
}

TEST_F(UseDefChains, PackedRunsAreTheListsInTheirOrder) {
    auto lists = allLists;
    for (const ChainShape& shape : chainShapes())
        for (const NamedMode& mode : kUseDefModes)
            for (int chainsMode : {1, 2, 3, 7, 15}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + mode.name + ", chains " + std::to_string(chainsMode));
                struct Fresh : UseDefChains {
                    void TestBody() override {}
                } f;
                shape.build(f);
                UseDef reference(f.fcn, chainsMode, mode.mode);
                reference.doit();
                const auto before = lists(reference, f.cfg);
                std::size_t useDefEdges = 0;
                for (std::size_t i = 0; i < before.size(); i += 4)
                    useDefEdges += before[i].size();

                UseDef built(f.fcn, chainsMode, mode.mode);
                built.packBuilds();
                built.doit();
                EXPECT_TRUE(packedRunsAreLists(reference, built, f.cfg));
                EXPECT_EQ(built.useDefEdgesBound(), useDefEdges);
                EXPECT_TRUE(built.pack()); // packed already

                UseDef kept(f.fcn, chainsMode, mode.mode);
                kept.keepForUpdate();
                kept.packBuilds(); // chains kept for update are lists
                kept.doit();
                EXPECT_FALSE(kept.isPacked());
                EXPECT_EQ(lists(kept, f.cfg), before);

                UseDef ud(f.fcn, chainsMode, mode.mode);
                ud.keepForUpdate();
                ud.doit();
                ASSERT_TRUE(ud.pack());
                EXPECT_TRUE(ud.pack()); // again: nothing to do
                EXPECT_TRUE(packedRunsAreLists(reference, ud, f.cfg));
                EXPECT_EQ(ud.useDefEdgesBound(), useDefEdges);
                // An update after packing builds the lists again, as does doit.
                ud.noteRemovals(0);
                ud.update();
                EXPECT_FALSE(ud.isPacked());
                EXPECT_EQ(lists(ud, f.cfg), before);
                EXPECT_EQ(ud.packedDefs(f.cfg->end()).size, 0u);
                EXPECT_EQ(ud.packedNodes(), nullptr); // lists again: no nodes by rank
                ASSERT_TRUE(ud.pack());
                ud.doit();
                EXPECT_FALSE(ud.isPacked());
                EXPECT_EQ(lists(ud, f.cfg), before);
            }
}

// Uses lists completed from the defs lists hold what a build of both gives (as sets: their order is
// another), with the variables the edges between the entry and the exit keep; from then on the chains
// hold both ways: an edit reaches both, and the next build or update gives both. Also where the serials lie far
// apart (every key in the hash map). Chains without defs lists, with uses lists, or packed, stay as
// they are.
TEST_F(UseDefChains, UsesCompletedFromTheDefsListsAreThoseOfABuildOfBoth) {
    std::vector<ChainShape> shapes = chainShapes();
    shapes.push_back({"serials far apart", [](UseDefChains& f) {
                          for (int i = 0; i < 50000; ++i) {
                              ExprStmt* s = f.stmt(f.node(CORE_ASSIGN, {f.cfg->create<VarExpr>(CORE_VAR), f.num()}));
                              f.cfg->appendStmt(s);
                              f.cfg->eraseStmt(s);
                          }
                          chainShapes()[1].build(f);
                      }});
    using Edges = std::vector<std::pair<Node*, Var*>>;
    auto usesOf = [](const UseDef& aUd, Node* aDef) {
        Edges out;
        for (UseDef::NodeIterator it = aUd.uses(aDef); it.hasCurrent(); it.advance())
            out.emplace_back(it.current(), it.currentVar());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const ChainShape& shape : shapes)
        for (const NamedMode& mode : kUseDefModes)
            for (int chainsMode : {1, 5}) {
                SCOPED_TRACE(std::string(shape.name) + ", " + mode.name + ", chains " + std::to_string(chainsMode));
                struct Fresh : UseDefChains {
                    void TestBody() override {}
                } f;
                shape.build(f);
                UseDef both(f.fcn, chainsMode | UseDefParams::DefUseChains, mode.mode);
                both.doit();
                UseDef ud(f.fcn, chainsMode, mode.mode);
                ud.doit();
                const auto defsBefore = allLists(ud, f.cfg);
                ASSERT_TRUE(ud.completeUses());
                EXPECT_EQ(ud.chainsMode(), chainsMode | UseDefParams::DefUseChains);
                EXPECT_FALSE(ud.completeUses()); // complete already
                std::size_t edges = 0;
                for (Node* n = f.cfg->firstNode(); n; n = n->next()) {
                    EXPECT_EQ(usesOf(ud, n), usesOf(both, n));
                    edges += usesOf(ud, n).size();
                }
                EXPECT_GT(edges, 0u);
                const auto completed = allLists(ud, f.cfg);
                for (std::size_t i = 0; i < completed.size(); ++i)
                    if (i % 4 != 1) // all but the uses lists as they were
                        EXPECT_EQ(completed[i], defsBefore[i]);

                VarExpr* late = f.ref(f.a, "late");
                ud.addEdge(late, f.cfg->start(), f.a);
                const Edges startUses = usesOf(ud, f.cfg->start());
                EXPECT_EQ(std::count(startUses.begin(), startUses.end(), Edges::value_type(late, f.a)), 1);
                ud.doit();
                EXPECT_EQ(allLists(ud, f.cfg), allLists(both, f.cfg));

                // Kept for update: the update reports both ways too.
                UseDef kept(f.fcn, chainsMode, mode.mode);
                kept.keepForUpdate();
                kept.doit();
                ASSERT_TRUE(kept.completeUses());
                kept.noteRemovals(0);
                kept.update();
                for (Node* n = f.cfg->firstNode(); n; n = n->next())
                    EXPECT_EQ(usesOf(kept, n), usesOf(both, n));

                UseDef packed(f.fcn, chainsMode, mode.mode);
                packed.packBuilds();
                packed.doit();
                if (packed.isPacked())
                    EXPECT_FALSE(packed.completeUses());
                UseDef usesOnly(f.fcn, UseDefParams::DefUseChains, mode.mode);
                usesOnly.doit();
                EXPECT_FALSE(usesOnly.completeUses());
                EXPECT_FALSE(both.completeUses());
            }
}

// The chains stay lists where a key or a listed node has no rank: a graph whose serials lie far apart
// (its keys in the hash map), a key of another graph or made after the build, a listed node of another
// graph or beyond the occurrences' serials. Refused, they are as they were.
TEST_F(UseDefChains, PackingRefusesNodesWithoutARankAndKeepsTheLists) {
    VarExpr* a1 = ref(a, "a1");
    assign(a1, read(x, "x1"));
    VarExpr* a2 = ref(a, "a2");
    assign(ref(y, "y2"), node(CORE_DEREF, {a2}));
    Fcn* g = makeFcn("g");
    VarExpr* twin = nullptr; // of g's graph, with a2's serial
    while (!twin || twin->serial() < a2->serial())
        twin = g->cfg()->create<VarExpr>(CORE_VAR);
    ASSERT_EQ(twin->serial(), a2->serial());
    VarExpr* far = nullptr; // of g's graph, beyond every serial of f's
    while (!far || far->serial() <= cfg->lastNode()->serial() + 64)
        far = g->cfg()->create<VarExpr>(CORE_VAR);
    struct Case {
        const char* what;
        int chains;
        std::function<void(UseDef&)> edit;
    };
    const Case cases[] = {
        {"a key of another graph at an occurrence's serial", 3, [&](UseDef& aUd) { aUd.addEdge(twin, a1, a); }},
        {"a key made after the build", 3, [&](UseDef& aUd) { aUd.addEdge(ref(a, "later"), a1, a); }},
        {"a listed node of another graph at an occurrence's serial", UseDefParams::DefUseChains,
         [&](UseDef& aUd) { aUd.addEdge(twin, a1, a); }},
        {"a listed node beyond the occurrences", UseDefParams::UseDefChains,
         [&](UseDef& aUd) { aUd.addEdge(a2, far, a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseDef ud(fcn, c.chains, UseDefParams::WholeVarMode);
        ud.doit();
        c.edit(ud);
        const std::vector<std::string> before = orderedChains(*this, ud);
        EXPECT_FALSE(ud.pack());
        EXPECT_FALSE(ud.isPacked());
        EXPECT_EQ(orderedChains(*this, ud), before);
        EXPECT_EQ(ud.packedRank(a1), -1);
        EXPECT_EQ(ud.packedDefs(a2).size, 0u);
    }
    for (int i = 0; i < 50000; ++i) {
        ExprStmt* s = stmt(node(CORE_ASSIGN, {cfg->create<VarExpr>(CORE_VAR), num()}));
        cfg->appendStmt(s);
        cfg->eraseStmt(s);
    }
    assign(ref(y, "y3"), read(a, "a3"));
    UseDef spread(fcn, 3, UseDefParams::WholeVarMode);
    spread.doit();
    const std::vector<std::string> before = orderedChains(*this, spread);
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(spread.pack());
    EXPECT_EQ(orderedChains(*this, spread), before);
}

// Each use with exactly one definition, with it: those of the defs lists, whether the serials of the
// graph lie close together (the keys in the chains' table) or far apart after many nodes were made and
// freed (all of them in the hash map), in every mode that has defs chains.
// a = x; [freed]; if (a) { a = a + x; } y = a
TEST_F(UseDefChains, EachUseWithOneDefinitionIsVisitedWhereverItsKeyLies) {
    assign(ref(a, "a1"), read(x, "x1"));
    const int freed[] = {0, 50000};
    int made = 0;
    for (int layout = 0; layout < 2; ++layout) {
        for (; made < freed[layout]; ++made) {
            ExprStmt* s = stmt(node(CORE_ASSIGN, {cfg->create<VarExpr>(CORE_VAR), num()}));
            cfg->appendStmt(s);
            cfg->eraseStmt(s);
        }
        if (layout == 0) {
            MergeStmt* merge = nullptr;
            IfStmt* branch = cfg->insertIf(cfg->end()->inEdge(0), read(a, "a2"), &merge);
            assign(ref(a, "a3"), node(CORE_ADD, {read(a, "a4"), read(x, "x2")}), branch->outEdge(1));
            assign(ref(y, "y1"), read(a, "a5"));
        } else {
            assign(ref(y, "y2"), node(CORE_ADD, {read(a, "a6"), read(x, "x3")}));
        }
        const int modes[][2] = {{1, UseDefParams::WholeVarMode},
                                {3, UseDefParams::WholeVarMode},
                                {7, UseDefParams::KillingDefMode},
                                {1, UseDefParams::AccessPathMode}};
        for (const auto& m : modes) {
            SCOPED_TRACE(std::to_string(freed[layout]) + " nodes freed, chains " + std::to_string(m[0]) +
                         ", mode " + std::to_string(m[1]));
            UseDef ud(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
            ud.doit();
            std::set<std::pair<std::string, std::string>> expected, visited;
            for (Node* n = cfg->firstNode(); n; n = n->next()) {
                UseDef::NodeIterator it = ud.defs(n);
                if (!it.hasCurrent())
                    continue;
                Node* d = it.current();
                it.advance();
                if (!it.hasCurrent())
                    expected.insert({nameOf(n), nameOf(d)});
            }
            ud.forEachUseWithOneDef([&](Node* aUse, Node* aDef) {
                EXPECT_TRUE(visited.insert({nameOf(aUse), nameOf(aDef)}).second) << nameOf(aUse) << " twice";
            });
            EXPECT_GE(expected.size(), layout == 0 ? 4u : 5u);
            EXPECT_EQ(visited, expected);
            // The list form gives the same pairs, appended after what the list held.
            std::vector<std::pair<Node*, Node*>> listed{{nullptr, nullptr}};
            ud.usesWithOneDef(listed);
            ASSERT_FALSE(listed.empty());
            EXPECT_TRUE(listed.front().first == nullptr && listed.front().second == nullptr);
            std::set<std::pair<std::string, std::string>> fromList;
            for (std::size_t i = 1; i < listed.size(); ++i)
                EXPECT_TRUE(fromList.insert({nameOf(listed[i].first), nameOf(listed[i].second)}).second)
                    << nameOf(listed[i].first) << " twice";
            EXPECT_EQ(fromList, expected);
        }
    }
}

// a = x; then many statements made and freed; then if (a) { a = a + x; } y = a. Given the order the
// caller has and the span of freed serials, the analysis gives the chains of its own walk, list order
// included; a claimed span that holds a node is dropped; a true one takes no table room of its own.
TEST_F(UseDefChains, AGivenOrderAndFreeSerialSpanGiveTheChainsOfTheWalk) {
    assign(ref(a, "a1"), read(x, "x1"));
    const unsigned oldEnd = cfg->lastNode()->serial() + 1;
    unsigned lastFreed = 0;
    for (int i = 0; i < 50000; ++i) {
        ExprStmt* s = stmt(node(CORE_ASSIGN, {cfg->create<VarExpr>(CORE_VAR), num()}));
        lastFreed = s->serial();
        cfg->appendStmt(s);
        cfg->eraseStmt(s);
    }
    const unsigned newFirst = lastFreed + 1;
    MergeStmt* merge = nullptr;
    IfStmt* branch = cfg->insertIf(cfg->end()->inEdge(0), read(a, "a2"), &merge);
    assign(ref(a, "a3"), node(CORE_ADD, {read(a, "a4"), read(x, "x2")}), branch->outEdge(1));
    assign(ref(y, "y1"), read(a, "a5"));
    ASSERT_GT(cfg->lastNode()->serial(), newFirst + 8);

    const int modes[][2] = {{15, UseDefParams::WholeVarMode},
                            {7, UseDefParams::KillingDefMode},
                            {1, UseDefParams::AccessPathMode}};
    struct Span {
        const char* what;
        unsigned begin, end;
        bool holds;
    };
    const Span spans[] = {{"the freed serials", oldEnd, newFirst, true},
                          {"none", 0, 0, false},
                          {"one holding the first statements", 0, newFirst, false},
                          {"one holding later variable expressions", oldEnd, newFirst + 6, false}};
    MemPool* scratch = cfg->pool();
    Array<Stmt*>* order = cfg->topological(scratch);
    for (const auto& m : modes) {
        UseDef walked(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
        walked.keepUseSerials();
        walked.doit();
        if (m[0] & UseDefParams::DefUseChains) {
            EXPECT_TRUE(useSerialsMirrorUses(walked, cfg)); // keys in the hash map: serials far apart
        }
        const std::vector<std::string> expected = orderedChains(*this, walked);
        ASSERT_FALSE(expected.empty());
        for (const Span& span : spans) {
            SCOPED_TRACE(std::string(span.what) + ", chains " + std::to_string(m[0]));
            UseDef given(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
            given.keepUseSerials();
            given.doit(order->begin(), order->size(), span.begin, span.end);
            EXPECT_EQ(orderedChains(*this, given), expected);
            if (m[0] & UseDefParams::DefUseChains) {
                EXPECT_TRUE(useSerialsMirrorUses(given, cfg));
            }
            if (span.holds) {
                EXPECT_LT(mempool_peak(given.pool()), newFirst - oldEnd);
            }
        }
        // An order that does not start at the start is not the function's: the analysis walks its own.
        UseDef partial(fcn, m[0], static_cast<UseDefParams::Mode>(m[1]));
        partial.doit(order->begin() + 1, order->size() - 1, oldEnd, newFirst);
        EXPECT_EQ(orderedChains(*this, partial), expected);
    }

    // Kept for updates, the analysis keeps its own copy of the order: the caller's may go.
    UseDef kept(fcn, 3, UseDefParams::WholeVarMode);
    kept.keepForUpdate();
    {
        std::vector<Stmt*> copy(order->begin(), order->end());
        kept.doit(copy.data(), static_cast<int>(copy.size()), oldEnd, newFirst);
        std::fill(copy.begin(), copy.end(), nullptr);
    }
    poolDelete(order);
    cfg->removeStmt(SeseStmt::cast(branch->outEdge(1)->dst()));
    kept.noteRemovals(0);
    cfg->makeCompact();
    kept.update();
    UseDef fresh(fcn, 3, UseDefParams::WholeVarMode);
    fresh.doit();
    const std::vector<std::string> now = orderedChains(*this, fresh);
    std::vector<std::string> updated = orderedChains(*this, kept);
    EXPECT_EQ(std::set<std::string>(updated.begin(), updated.end()),
              std::set<std::string>(now.begin(), now.end()));
}

// The variable expressions of variables the chains leave out, as the build counts them, are those of
// the graph's statements, reached or not: a reader that finds none there need not walk the graph.
TEST(UseDefLeftOut, TheBuildCountsTheExpressionsOfEveryVariableItLeavesOut) {
    struct Case {
        const char* what;
        const char* body;     // the statements of f
        const char* unlinked; // a variable an unlinked statement of f reads ("": none)
        std::size_t leftOut;
    };
    const Case cases[] = {
        {"locals only", "a = x;\n    y = a;", "", 0},
        {"a global read and written", "y = g + x;\n    g = y;", "", 2},
        {"a local whose address is kept", "a = x;\n    p = &a;\n    y = a;", "", 3},
        {"an unreached read of a local", "a = x;\n    y = a;", "a", 0},
        {"an unreached read of a global", "y = x;", "g", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string(R"(scope s {
  global g: int32 = 0;
  fcn h(in p: ptr<int32>, in v: int32, out r: int32) {
  }
  fcn f(in x: int32, out y: int32) {
    local a: int32;
    local p: ptr<int32>;
    )") + c.body + "\n  }\n}\n";
        CG_Ctx* ctx = cg_ctx_create();
        Scope* scope = tyxoTest::TextScope::parse(ctx, text.c_str()).scope();
        Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
        ASSERT_NE(f, nullptr);
        Cfg* cfg = f->cfg();
        if (*c.unlinked) {
            Var* v = nullptr;
            for (Scope* sc : {f->localScope(), scope})
                for (Symbol* sym = sc ? sc->head() : nullptr; sym && !v; sym = sym->next())
                    if (Var* var = Var::cast(sym); var && std::string(var->name()) == c.unlinked)
                        v = var;
            ASSERT_NE(v, nullptr);
            VarExpr* read = cfg->create<VarExpr>(CORE_VAR);
            read->setVar(v);
            Expr* deref = Expr::cast(cfg->createNode(CORE_DEREF));
            deref->setInData(0, read);
            ExprStmt* st = cfg->create<ExprStmt>(CORE_EXPR_STMT);
            st->setExpr(deref);
        }
        {
            UseDef ud(f, 3, UseDefParams::WholeVarMode);
            ud.doit();
            std::size_t walked = 0;
            for (Node* n = cfg->firstNode(); n; n = n->next())
                if (VarExpr* ve = VarExpr::cast(n))
                    walked += ud.analyzed(ve->var()) ? 0 : 1;
            std::size_t counted = ~std::size_t(0);
            ASSERT_TRUE(ud.leftOutOccurrences(counted));
            EXPECT_EQ(counted, walked);
            EXPECT_EQ(counted, c.leftOut);

            // Builds that do not meet every statement cannot say.
            Array<Stmt*>* order = cfg->topological(cfg->pool());
            UseDef given(f, 3, UseDefParams::WholeVarMode);
            given.doit(order->begin(), static_cast<int>(order->size()));
            EXPECT_FALSE(given.leftOutOccurrences(counted));
            poolDelete(order);
            IdSet<Var*> none(cfg->pool(), 2);
            ud.dropVars(none);
            EXPECT_FALSE(ud.leftOutOccurrences(counted));
            cfg->end()->inEdge(0)->src()->markForDeletion();
            UseDef marked(f, 3, UseDefParams::WholeVarMode);
            marked.doit();
            EXPECT_FALSE(marked.leftOutOccurrences(counted));
        }
        cg_ctx_destroy(ctx);
    }
}

} // namespace
} // namespace analysistest
