// The program structure tree of hand-built functions and its walks.

#include "voxr/cfg/pst.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cfg_builders.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/iterator/pstiterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"

namespace cfgtest {
namespace {

using Strings = std::vector<std::string>;

// The tree as text: kind(children...), basic blocks with their statement names.
std::string shape(const Region* aRegion) {
    if (!aRegion)
        return "-";
    std::string out;
    switch (aRegion->kind()) {
    case RegionKind::BasicBlock: {
        const BasicBlockRegion* bb = static_cast<const BasicBlockRegion*>(aRegion);
        out = "BB[";
        for (int i = 0; i < bb->numStmts(); ++i) {
            std::string n = CfgFixture::name(bb->stmt(i));
            if (n == "CORE_START")
                n = "start";
            else if (n == "CORE_END")
                n = "end";
            out += (i ? " " : "") + n;
        }
        return out + "]";
    }
    case RegionKind::Chain:
        out = "Chain";
        break;
    case RegionKind::If:
        out = "If";
        break;
    case RegionKind::Switch:
        out = "Switch";
        break;
    case RegionKind::ForLoop:
        out = "For";
        break;
    case RegionKind::ParallelForLoop:
        out = "ParFor";
        break;
    case RegionKind::While:
        out = "While";
        break;
    case RegionKind::DoWhile:
        out = "DoWhile";
        break;
    case RegionKind::Unstructured:
        out = "Unstructured";
        break;
    }
    out += "(";
    for (int i = 0; i < aRegion->numChildren(); ++i)
        out += (i ? " " : "") + shape(aRegion->child(i));
    return out + ")";
}

struct PstTest : CfgFixture {
    std::string tree(Pst::PstFlavor aFlavor = Pst::PST_MAXIMAL_BLOCKS) {
        Pst pst(cfg, cfg->pool(), aFlavor);
        checkParents(pst.root(), nullptr);
        // Every region finds its tree through its root; the tree gives back all it took (its regions
        // are destroyed by kind, each block's and unstructured region's lists with it).
        for (int i = 0; i < pst.numRegions(); ++i)
            EXPECT_EQ(pst.regionAt(i)->pst(), &pst) << i;
        MemPool* own = mempool_create("tree");
        {
            Pst alone(cfg, own, aFlavor);
            EXPECT_EQ(shape(alone.root()), shape(pst.root()));
            EXPECT_GT(mempool_used_bytes(own), 0u);
        }
        EXPECT_EQ(mempool_used_bytes(own), 0u);
        mempool_destroy(own);
        // Built from a topological order the caller has at hand, the tree is the same, region for region.
        Array<Stmt*>* order = cfg->topological(cfg->pool());
        Pst given(cfg, cfg->pool(), aFlavor, order->begin(), order->size());
        EXPECT_EQ(shape(given.root()), shape(pst.root()));
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            if (Stmt* s = Stmt::cast(n)) {
                EXPECT_EQ(shape(given.enclosingRegion(s)), shape(pst.enclosingRegion(s))) << name(s);
            }
        }
        // Told of serials no statement has (the widest span between two statements' serials), the tree
        // leaves them out of its tables and is the same; told wrongly (a span holding one statement
        // other than the end), it finds out and is the same too.
        std::vector<unsigned> serials;
        unsigned inner = 0;
        for (int i = 0; i < order->size(); ++i) {
            serials.push_back(order->get(i)->serial());
            if (order->get(i) != cfg->end())
                inner = std::max(inner, order->get(i)->serial());
        }
        if (cfg->end())
            serials.push_back(cfg->end()->serial());
        std::sort(serials.begin(), serials.end());
        serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
        unsigned gapBegin = 0, gapEnd = 0;
        for (std::size_t i = 1; i < serials.size(); ++i)
            if (serials[i] - serials[i - 1] - 1 > gapEnd - gapBegin)
                gapBegin = serials[i - 1] + 1, gapEnd = serials[i];
        const std::pair<unsigned, unsigned> claims[] = {{gapBegin, gapEnd}, {inner, inner + 1}};
        for (auto [from, to] : claims) {
            Pst gapped(cfg, cfg->pool(), aFlavor, order->begin(), order->size(), from, to);
            EXPECT_EQ(shape(gapped.root()), shape(pst.root())) << "serials " << from << " to " << to;
            for (Node* n = cfg->firstNode(); n; n = n->next()) {
                if (Stmt* s = Stmt::cast(n)) {
                    EXPECT_EQ(shape(gapped.enclosingRegion(s)), shape(pst.enclosingRegion(s))) << name(s);
                }
            }
        }
        poolDelete(order);
        return shape(pst.root());
    }
    static void checkParents(Region* aRegion, Region* aParent) {
        if (!aRegion)
            return;
        EXPECT_EQ(aRegion->parent(), aParent);
        for (int i = 0; i < aRegion->numChildren(); ++i)
            checkParents(aRegion->child(i), aRegion);
    }
};

TEST_F(PstTest, StraightLine) {
    append("a");
    append("b");
    EXPECT_EQ(tree(), "Chain(BB[start a b end])");
    EXPECT_EQ(tree(Pst::PST_SINGLE_STMT_BLOCKS), "Chain(BB[start] BB[a] BB[b] BB[end])");
}

TEST_F(PstTest, IfElseAndEmptyBranch) {
    append("a");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    put(s->trueEdge(), "t");
    append("b");
    IfStmt* s2 = cfg->insertIf(cfg->endEdge(), read());
    Edge* t2 = s2->trueEdge();
    put(t2, "t1");
    put(t2, "t2");
    put(s2->falseEdge(), "f");
    EXPECT_EQ(tree(), "Chain(BB[start a] If(- BB[t]) BB[b] If(BB[f] BB[t1 t2]) BB[end])");
    Pst pst(cfg, cfg->pool());
    IfRegion* r = IfRegion::cast(pst.enclosingRegion(s));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ifStmt(), s);
    EXPECT_EQ(r->elseRegion(), nullptr);
    EXPECT_TRUE(BasicBlockRegion::isa(r->thenRegion()));
    EXPECT_EQ(pst.enclosingRegion(r->mergeStmt()), r);
    EXPECT_EQ(r->entryEdge(), s->inEdge());
    EXPECT_EQ(r->exitEdge(), r->mergeStmt()->outEdge());
    EXPECT_EQ(Pst::getTreeDepth(r), 1);
    EXPECT_EQ(pst.enclosingRegion(s->condition()), r) << "an expression: its statement's region";
}

TEST_F(PstTest, NestedIf) {
    IfStmt* outer = cfg->insertIf(cfg->startEdge(), read());
    IfStmt* inner = cfg->insertIf(outer->trueEdge(), read());
    put(inner->falseEdge(), "x");
    put(outer->falseEdge(), "y");
    EXPECT_EQ(tree(), "Chain(BB[start] If(BB[y] If(BB[x] -)) BB[end])");
}

TEST_F(PstTest, Switch) {
    Expr* labels[] = {cst(), cst(), cst()};
    SwitchStmt* s = cfg->insertSwitch(cfg->startEdge(), read(), labels, 3);
    put(s->defaultEdge(), "d");
    put(s->caseEdge(2), "c2");
    EXPECT_EQ(tree(), "Chain(BB[start] Switch(BB[d] - BB[c2] -) BB[end])");
    Pst pst(cfg, cfg->pool());
    SwitchRegion* r = SwitchRegion::cast(pst.enclosingRegion(s));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->numChildren(), 4);
    EXPECT_EQ(r->switchStmt(), s);
}

TEST_F(PstTest, NestedForLoops) {
    ForEntryStmt* outer = forLoop(cfg->startEdge());
    put(outer->bodyEntryEdge(), "pre");
    ForEntryStmt* inner = forLoop(outer->bodyExitEdge());
    put(inner->bodyEntryEdge(), "body");
    forLoop(outer->bodyExitEdge()); // empty body
    append("after");
    EXPECT_EQ(tree(), "Chain(BB[start] For(Chain(BB[pre] For(BB[body]) For(-))) BB[after end])");
    Pst pst(cfg, cfg->pool());
    ForLoopRegion* r = ForLoopRegion::cast(pst.enclosingRegion(inner));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->forStmt(), inner);
    EXPECT_EQ(pst.enclosingRegion(inner->forExitStmt()), r);
    EXPECT_EQ(r->loopExitPort().edge(), inner->loopExitEdge());
    EXPECT_EQ(Pst::getTreeDepth(r), 3);
    Region* body = pst.enclosingRegion(inner->bodyEntryEdge()->dst());
    EXPECT_EQ(pst.nearestCommonAncestor(body, pst.enclosingRegion(outer)), pst.enclosingRegion(outer));
}

TEST_F(PstTest, ParallelLoopAndWhileLoops) {
    ParallelForEntryStmt* entry = cfg->create<ParallelForEntryStmt>(CORE_PARALLEL_FOR_ENTRY);
    ParallelForExitStmt* exit = cfg->create<ParallelForExitStmt>(CORE_PARALLEL_FOR_EXIT);
    Edge* e = cfg->startEdge();
    Stmt* end = e->dst();
    cfg->redirectDst(e, entry, 0);
    cfg->connect(entry, 0, exit, 0);
    cfg->connect(exit, 1, entry, 1);
    cfg->connect(exit, 0, end, 0);
    put(exit->bodyEntryEdge(), "pbody");
    IfStmt* w = cfg->insertWhile(cfg->endEdge(), read());
    put(w->trueEdge(), "wbody");
    MergeStmt* m = nullptr;
    IfStmt* dw = cfg->insertWhile(cfg->endEdge(), read(), &m);
    put(m->outEdge(), "dobody");
    EXPECT_EQ(tree(), "Chain(BB[start] ParFor(BB[pbody]) While(BB[wbody] -) DoWhile(BB[dobody]) BB[end])");
    Pst pst(cfg, cfg->pool());
    DoWhileRegion* d = DoWhileRegion::cast(pst.enclosingRegion(dw));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mergeStmt(), m);
    EXPECT_TRUE(ParallelForLoopRegion::isa(pst.enclosingRegion(entry)));
    EXPECT_TRUE(AbstractForLoopRegion::isa(pst.enclosingRegion(entry)));
}

TEST_F(PstTest, BranchesThatDoNotMeetAreUnstructured) {
    // if (c) goto m2 else goto m1, where m1 flows into m2: the branches meet at different merges.
    MergeStmt* m1 = nullptr;
    IfStmt* s = cfg->insertIf(cfg->startEdge(), read(), &m1);
    CommentStmt* x = put(s->falseEdge(), "x");
    // Re-route the true branch around m1: if.1 -> m2.1, m1 -> m2.0.
    MergeStmt* m2 = cfg->createMerge(2);
    Edge* m1out = m1->outEdge();
    Stmt* end = m1out->dst();
    cfg->redirectDst(m1out, m2, 0);
    cfg->connect(m2, 0, end, 0);
    Edge* t = s->trueEdge();
    cfg->redirectDst(t, m2, 1);
    m1->setNumInEdges(1);
    (void)x;
    Pst pst(cfg, cfg->pool());
    UnstructuredRegion* u = UnstructuredRegion::cast(pst.enclosingRegion(s));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(pst.enclosingRegion(m2), u);
    EXPECT_FALSE(u->hasCycle());
    EXPECT_TRUE(BasicBlockRegion::isa(pst.enclosingRegion(cfg->end())));
}

TEST_F(PstTest, DepthFirstLaterSiblingFirstBreadthFirstInOrder) {
    IfStmt* a = cfg->insertIf(cfg->startEdge(), read());
    IfStmt* b = cfg->insertIf(cfg->endEdge(), read());
    IfStmt* nested = cfg->insertIf(a->trueEdge(), read());
    Pst pst(cfg, cfg->pool());
    Region* ra = pst.enclosingRegion(a);
    Region* rb = pst.enclosingRegion(b);
    Region* rn = pst.enclosingRegion(nested);
    std::vector<Region*> df, bf;
    for (PstDepthFirstIterator<IfRegion> it(cfg->pool(), &pst); it.hasCurrent(); it.advance())
        df.push_back(it.current());
    for (PstBreadthFirstIterator<IfRegion> it(cfg->pool(), &pst); it.hasCurrent(); it.advance())
        bf.push_back(it.current());
    EXPECT_EQ(df, (std::vector<Region*>{rb, ra, rn}));
    EXPECT_EQ(bf, (std::vector<Region*>{ra, rb, rn}));
    PstDepthFirstIterator<Region> all(cfg->pool(), &pst);
    EXPECT_EQ(all.current(), pst.root()) << "a root of kind T comes first";
    PstDepthFirstIterator<SwitchRegion> none(cfg->pool(), &pst);
    EXPECT_FALSE(none.hasCurrent());
}

TEST_F(PstTest, InsertedStatementJoinsItsBlock) {
    CommentStmt* a = append("a");
    append("b");
    Pst pst(cfg, cfg->pool());
    CommentStmt* n = comment("n");
    cfg->insertStmt(a->outEdge(), n);
    pst.seseStmtInserted(n, pst.enclosingRegion(a));
    EXPECT_EQ(shape(pst.root()), "Chain(BB[start a n b end])");
    // Made after the build, so outside the order the tree was built from: it is found all the same.
    EXPECT_EQ(pst.enclosingRegion(n), pst.enclosingRegion(a));
    EXPECT_NE(pst.builtAt(), cfg->modCount()) << "the tree is not kept current by edits";
    pst.recompute();
    EXPECT_EQ(pst.builtAt(), cfg->modCount());
    EXPECT_EQ(shape(pst.root()), "Chain(BB[start a n b end])");
}

// A tree asked to keep its order hands over the graph's topological order once, while the graph is
// as it was built on (after a recompute, the new order); a tree not asked, never.
TEST_F(PstTest, KeptOrderIsTheTopologicalOrderOfTheBodyAsBuilt) {
    append("a");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    put(s->trueEdge(), "t");
    put(s->falseEdge(), "f");
    append("b");
    struct Case {
        const char* label;
        bool keep;
        bool edit;      // a statement inserted after the build
        bool recompute; // the tree rebuilt after the edit
        bool handed;
    } cases[] = {
        {"kept", true, false, false, true},
        {"not kept", false, false, false, false},
        {"kept, edited", true, true, false, false},
        {"kept, edited, rebuilt", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pst pst(cfg, cfg->pool(), Pst::PST_MAXIMAL_BLOCKS, c.keep);
        if (c.edit)
            cfg->insertStmt(s->trueEdge(), comment("n"));
        if (c.recompute)
            pst.recompute();
        Array<Stmt*>* order = pst.takeTopologicalOrder();
        EXPECT_EQ(order != nullptr, c.handed);
        if (order) {
            Array<Stmt*>* fresh = cfg->topological(cfg->pool());
            ASSERT_EQ(order->size(), fresh->size());
            for (int i = 0; i < fresh->size(); ++i)
                EXPECT_EQ(order->get(i), fresh->get(i)) << i;
            EXPECT_EQ(order->pool(), cfg->pool());
            poolDelete(fresh);
            poolDelete(order);
        }
        EXPECT_EQ(pst.takeTopologicalOrder(), nullptr) << "handed over once";
    }
}

// Loops nested deeper than the builder's stack holds in one block of frames (a chain and a loop frame
// a level): the tree is the nest, level for level, at every depth around the blocks' ends.
TEST_F(PstTest, DeepNestsKeepTheirShape) {
    enum class Loop { While, For };
    for (Loop kind : {Loop::While, Loop::For}) {
        for (int depth : {1, 7, 8, 9, 520, 1100}) {
            SCOPED_TRACE(std::string(kind == Loop::While ? "while" : "for") + " nest " + std::to_string(depth));
            Cfg::destroy(cfg);
            cfg = Cfg::create(ctx);
            std::vector<std::string> names; // kept: a comment holds its text's address
            names.reserve(depth + 1);
            Edge* into = cfg->startEdge();
            for (int level = 0; level < depth; ++level) {
                names.push_back("s" + std::to_string(level));
                if (kind == Loop::While) {
                    IfStmt* w = cfg->insertWhile(into, read());
                    put(w->falseEdge(), names.back().c_str());
                    into = w->trueEdge();
                } else {
                    ForEntryStmt* f = forLoop(into);
                    put(f->loopExitEdge(), names.back().c_str());
                    into = f->bodyExitEdge();
                }
            }
            put(into, "in");
            // Inside out: a level's body is the next level and the statement after it.
            std::string nest = "BB[in]";
            for (int level = depth - 1; level >= 0; --level) {
                nest = kind == Loop::While ? "While(" + nest + " -)" : "For(" + nest + ")";
                if (level > 0)
                    nest = "Chain(" + nest + " BB[s" + std::to_string(level) + "])";
            }
            Pst pst(cfg, cfg->pool());
            checkParents(pst.root(), nullptr);
            EXPECT_EQ(shape(pst.root()), "Chain(BB[start] " + nest + " BB[s0 end])");
        }
    }
}

// Every statement finds its region wherever its serial lies: among the build's statements (spread over
// words of serials by the nodes between them), made before the build out of its reach and put in a block
// after it, or made after it, more than the first table of those holds. An expression finds its
// statement's region. The model is the tree's own lists: a block's statements, an if's two heads.
TEST_F(PstTest, EveryStatementFindsItsRegionWhereverItsSerialLies) {
    struct Case {
        const char* what;
        int before;  // statements of the build
        int between; // nodes made before each of those
        int lost;    // made before the build, out of reach, put in after it
        int after;   // made and put in after the build
    };
    const Case cases[] = {
        {"no statement but the ends", 0, 0, 0, 0},
        {"across words of serials", 40, 3, 0, 0},
        {"far apart", 5, 70, 0, 0},
        {"out of reach, put in after", 3, 1, 4, 0},
        {"made after the build", 3, 1, 0, 5},
        {"more made after than the first table holds", 2, 0, 3, 40},
    };
    Cfg* const own = cfg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (cfg != own)
            Cfg::destroy(cfg);
        cfg = Cfg::create(ctx);
        Stmt* first = cfg->start();
        for (int i = 0; i < c.before; ++i) {
            for (int k = 0; k < c.between; ++k)
                cst();
            Stmt* s = append("s");
            if (i == 0)
                first = s;
            if (i == c.before / 2)
                put(cfg->insertIf(cfg->endEdge(), read())->trueEdge(), "t");
        }
        std::vector<SeseStmt*> lost;
        for (int i = 0; i < c.lost; ++i)
            lost.push_back(comment("lost"));
        Pst pst(cfg, cfg->pool());
        for (SeseStmt* s : lost)
            EXPECT_EQ(pst.enclosingRegion(s), nullptr);
        std::vector<SeseStmt*> added = lost;
        for (int i = 0; i < c.after; ++i)
            added.push_back(comment("new"));
        for (SeseStmt* s : added) {
            cfg->insertStmt(first->outEdge(), s);
            pst.seseStmtInserted(s, pst.enclosingRegion(first));
        }
        std::map<const Stmt*, const Region*> model;
        for (int i = 0; i < pst.numRegions(); ++i) {
            const Region* r = pst.regionAt(i);
            if (const BasicBlockRegion* b = BasicBlockRegion::cast(const_cast<Region*>(r)))
                for (int k = 0; k < b->numStmts(); ++k)
                    model[b->stmt(k)] = b;
            else if (IfRegion::isa(r))
                model[r->entryStmt()] = model[r->exitStmt()] = r;
        }
        EXPECT_EQ(model.size(), static_cast<std::size_t>(c.before + (c.before ? 3 : 0) + 2) + added.size());
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            const Stmt* s = n->rootStmt();
            const auto it = s ? model.find(s) : model.end();
            EXPECT_EQ(pst.enclosingRegion(n), it == model.end() ? nullptr : it->second) << n->serial();
        }
    }
    if (cfg != own)
        Cfg::destroy(cfg);
    cfg = own;
}

TEST_F(PstTest, UnreachableStatementsHaveNoRegion) {
    CommentStmt* lost = comment("lost");
    Pst pst(cfg, cfg->pool());
    EXPECT_EQ(pst.enclosingRegion(lost), nullptr);
    EXPECT_EQ(pst.enclosingRegion(nullptr), nullptr);
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

TEST_F(PstTest, StatementsOfARegion) {
    append("a");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    Edge* t = s->trueEdge();
    put(t, "t1");
    put(t, "t2");
    put(s->falseEdge(), "f");
    append("b");
    Pst pst(cfg, cfg->pool());
    std::vector<std::string> got;
    for (StmtIterator it(pst.enclosingRegion(s)); it.hasCurrent(); it.advance())
        got.push_back(name(it.current()));
    EXPECT_EQ(got, (Strings{"CORE_IF", "t1", "t2", "f", "CORE_MERGE"}));
    IfRegion* r = IfRegion::cast(pst.enclosingRegion(s));
    got.clear();
    for (StmtIterator it(r->thenRegion()); it.hasCurrent(); it.advance())
        got.push_back(name(it.current()));
    EXPECT_EQ(got, (Strings{"t1", "t2"}));
    int all = 0;
    for (StmtIterator it(pst.root()); it.hasCurrent(); it.advance())
        ++all;
    EXPECT_EQ(all, 9);
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

TEST_F(PstTest, RegionsMoveAsAWhole) {
    CommentStmt* a = append("a");
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read());
    put(s->trueEdge(), "t");
    CommentStmt* b = append("b");
    Pst pst(cfg, cfg->pool());
    Region* r = pst.enclosingRegion(s);
    cfg->removeRegion(r);
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "b", "CORE_END"}));
    EXPECT_EQ(r->entryEdge(), nullptr);
    // Back in, after b this time.
    cfg->insertRegion(b->outEdge(), r);
    EXPECT_EQ(topo(), (Strings{"CORE_START", "a", "b", "CORE_IF", "t", "CORE_MERGE", "CORE_END"}));
    EXPECT_EQ(r->pred(), b);
    EXPECT_EQ(r->succ(), cfg->end());
    AssertionRecorder rec;
    cfg->insertRegion(a->outEdge(), r); // it is in the graph already
    EXPECT_EQ(rec.size(), 1u);
}

TEST_F(PstTest, UselessMergesGo) {
    MergeStmt* m = cfg->createMerge(1);
    Edge* e = cfg->startEdge();
    cfg->redirectDst(e, m, 0);
    cfg->connect(m, 0, cfg->end(), 0);
    // An if whose false branch was cut: its merge keeps one connected input.
    MergeStmt* m2 = nullptr;
    IfStmt* s = cfg->insertIf(cfg->endEdge(), read(), &m2);
    cfg->disconnect(s->falseEdge());
    ForEntryStmt* loop = forLoop(cfg->endEdge());
    EXPECT_EQ(cg_cfg_remove_useless_merge_nodes(cfg), 2);
    EXPECT_FALSE(loop->markedForDeletion());
    cg_cfg_make_compact_collapse_merge_cones(cfg);
    EXPECT_EQ(topo(), (Strings{"CORE_START", "CORE_IF", "CORE_FOR_ENTRY", "CORE_FOR_EXIT", "CORE_END"}));
}

} // namespace
} // namespace cfgtest

namespace cfgtest {
namespace {

// Statements taken out of their blocks after the build: the tree follows them and is the one a build
// gives now (the same regions, their ends and edges, every statement's region), or says it cannot
// where a build would be shaped otherwise (a block left empty, unstructured code).
TEST_F(PstTest, RemovedStatementsLeaveTheTreeABuildGives) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        bool followed;
    };
    const Case cases[] = {
        {"inside a block", {"b"}, true},
        {"first of an arm", {"t1"}, true},
        {"last of an arm's chain", {"z3"}, true},
        {"last of each block of a loop body", {"pre1", "post2"}, true},
        {"two of one block", {"c", "e"}, true},
        {"an arm's only statement", {"f"}, false},
        // A block between two constructs of the function's top sequence goes with its statements.
        {"a block between two constructs", {"g1", "g2"}, true},
        {"that block and one of another", {"b", "g1", "g2"}, true},
        {"the block before the if", {"a", "b", "c"}, true},
        {"unstructured code", {"x"}, false},
    };
    // A graph of its own for each case; the fixture's goes back in place at the end.
    Cfg* const own = cfg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (cfg != own)
            Cfg::destroy(cfg);
        cfg = Cfg::create(ctx);
        std::vector<std::pair<std::string, Stmt*>> named;
        auto add = [&](Edge* aEdge, const char* aName) { named.emplace_back(aName, put(aEdge, aName)); };
        if (std::string(c.name) == "unstructured code") {
            // As BranchesThatDoNotMeetAreUnstructured, with two statements on the false branch.
            MergeStmt* m1 = nullptr;
            IfStmt* s = cfg->insertIf(cfg->startEdge(), read(), &m1);
            add(s->falseEdge(), "x");
            add(s->falseEdge(), "x2");
            MergeStmt* m2 = cfg->createMerge(2);
            Edge* m1out = m1->outEdge();
            Stmt* end = m1out->dst();
            cfg->redirectDst(m1out, m2, 0);
            cfg->connect(m2, 0, end, 0);
            cfg->redirectDst(s->trueEdge(), m2, 1);
            m1->setNumInEdges(1);
        } else {
            add(cfg->endEdge(), "a");
            add(cfg->endEdge(), "b");
            add(cfg->endEdge(), "c");
            IfStmt* i = cfg->insertIf(cfg->endEdge(), read());
            add(i->trueEdge(), "t1");
            add(i->trueEdge(), "t2");
            // The false arm: z1, an if of f alone, z2 z3 (statements put on one edge stand in that order).
            add(i->falseEdge(), "z1");
            MergeStmt* merge = nullptr;
            IfStmt* inner = cfg->insertIf(named.back().second->outEdge(), read(), &merge);
            add(inner->falseEdge(), "f");
            Edge* after = merge->outEdge();
            add(after, "z2");
            add(after, "z3");
            add(cfg->endEdge(), "g1");
            add(cfg->endEdge(), "g2");
            ForEntryStmt* loop = forLoop(cfg->endEdge());
            add(loop->bodyEntryEdge(), "pre1");
            add(loop->bodyEntryEdge(), "pre2");
            forLoop(loop->bodyExitEdge());
            add(loop->bodyExitEdge(), "post1");
            add(loop->bodyExitEdge(), "post2");
            add(cfg->endEdge(), "d");
            add(cfg->endEdge(), "e");
        }
        Pst pst(cfg, cfg->pool());
        std::vector<SeseStmt*> gone;
        for (const char* r : c.removed)
            for (auto& [n, s] : named)
                if (n == r)
                    gone.push_back(SeseStmt::cast(s));
        ASSERT_EQ(gone.size(), c.removed.size());
        for (SeseStmt* s : gone)
            cfg->removeStmt(s);
        const bool followed = pst.stmtsRemoved(gone.data(), gone.size());
        EXPECT_EQ(followed, c.followed);
        if (!followed)
            continue;
        Pst fresh(cfg, cfg->pool());
        EXPECT_EQ(shape(pst.root()), shape(fresh.root()));
        checkParents(pst.root(), nullptr);
        // Region by region: the ends and the edges in and out.
        std::vector<std::pair<Region*, Region*>> work{{pst.root(), fresh.root()}};
        while (!work.empty()) {
            auto [a, b] = work.back();
            work.pop_back();
            if (!a || !b) {
                EXPECT_EQ(a == nullptr, b == nullptr);
                continue;
            }
            EXPECT_EQ(a->entryStmt(), b->entryStmt()) << shape(b);
            EXPECT_EQ(a->exitStmt(), b->exitStmt()) << shape(b);
            EXPECT_EQ(a->entryEdge(), b->entryEdge()) << shape(b);
            EXPECT_EQ(a->exitEdge(), b->exitEdge()) << shape(b);
            ASSERT_EQ(a->numChildren(), b->numChildren());
            for (int k = 0; k < a->numChildren(); ++k)
                work.emplace_back(a->child(k), b->child(k));
        }
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion()) {
                EXPECT_EQ(shape(pst.enclosingRegion(s)), shape(fresh.enclosingRegion(s))) << name(s);
            }
    }
    if (cfg != own)
        Cfg::destroy(cfg);
    cfg = own;
}

// A region's children and a block's statements keep the first in the record and move to a buffer past
// it: every edit across that boundary keeps the elements a plain list would hold.
TEST_F(PstTest, SlotListsKeepTheirElementsAcrossGrowth) {
    enum Op { Append, Set, Remove, Clear, Reserve };
    struct Case {
        const char* what;
        std::vector<std::pair<Op, int>> ops; // Set: index (value = index + 100); Remove: index; Reserve: count
    };
    const Case cases[] = {
        {"one then a buffer", {{Append, 0}, {Append, 0}, {Append, 0}, {Append, 0}, {Append, 0}}},
        {"set past the end leaves nulls", {{Set, 0}, {Set, 3}, {Set, 1}, {Set, 9}}},
        {"set far from empty", {{Set, 5}}},
        {"remove shifts down", {{Append, 0}, {Append, 0}, {Append, 0}, {Remove, 0}, {Remove, 1}, {Remove, 0}}},
        {"cleared list grows again", {{Append, 0}, {Append, 0}, {Append, 0}, {Clear, 0}, {Append, 0}, {Set, 2}}},
        {"exact reserve then growth", {{Reserve, 3}, {Append, 0}, {Append, 0}, {Append, 0}, {Append, 0}}},
        {"inline set then remove", {{Set, 0}, {Remove, 0}, {Append, 0}}},
    };
    for (const Case& c : cases) {
        RegionSlots<Region*> slots;
        std::vector<Region*> model;
        int next = 1;
        for (auto [op, n] : c.ops) {
            Region* v = reinterpret_cast<Region*>(static_cast<std::uintptr_t>(16 * (op == Set ? n + 100 : next++)));
            switch (op) {
            case Append:
                slots.append(cfg->pool(), v);
                model.push_back(v);
                break;
            case Set:
                slots.setAndGrow(cfg->pool(), n, v);
                if (n >= static_cast<int>(model.size()))
                    model.resize(n + 1, nullptr);
                model[n] = v;
                break;
            case Remove:
                slots.removeAt(n);
                model.erase(model.begin() + n);
                break;
            case Clear:
                slots.clear();
                model.clear();
                break;
            case Reserve:
                slots.reserveExactly(cfg->pool(), n);
                EXPECT_EQ(slots.capacity(), n) << c.what;
                break;
            }
            ASSERT_EQ(slots.size(), static_cast<int>(model.size())) << c.what;
            EXPECT_GE(slots.capacity(), slots.size()) << c.what;
            for (int i = 0; i < slots.size(); ++i)
                EXPECT_EQ(slots.get(i), model[i]) << c.what << " at " << i;
        }
        slots.release(cfg->pool());
        EXPECT_EQ(slots.size(), 0) << c.what;
    }
}

} // namespace
} // namespace cfgtest
