// The pointing-to DAG: its strategy on tables of constraints, the build's passes and what it leaves,
// the visitors and the simplification on hand-built graphs, and the DOT file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "alias_fixture.hpp"
#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"
#include "voxr/base/assert.hpp"

namespace {

using namespace CG;
using aliastest::AndersenTable;
using aliastest::kVars;
using aliastest::StrategyCase;
using Node = PointingToDAGNode;

class DagTable : public AndersenTable {
  protected:
    static std::filesystem::path dir() { return tmpDir("dag"); }
    AliasTypePtr t(const char* aName) { return typeOf(aName, 0); }
};

TEST_F(DagTable, QueriesFollowReachability) {
    struct DagCase {
        StrategyCase c;
        bool checkHas;
    };
    const DagCase cases[] = {
        // The second address moves a into a node below both roots; compaction leaves p and q on that
        // one node, which has no edges: aliases, but no alias by the node's edges.
        {{"two addresses of one variable", {"p=&a", "q=&a"}, {"p->a", "q->a"}, {"p~p", "p~q", "q~q"}, {}}, true},
        {{"addresses of two variables", {"p=&a", "q=&b"}, {"p->a", "q->b"}, {"p~p", "q~q"}, {}}, true},
        {{"copy", {"q=p", "p=&a"}, {"p->a", "q->a"}, {"p~p", "p~q", "q~q"}, {}}, false},
        {{"store and load", {"p=&a", "*p=&b", "r=*p"}, {"p->a", "a->b", "r->b"}, {"p~p", "a~a", "r~a", "r~r"}, {}},
         false},
        {{"load and store",
          {"p=&a", "q=&b", "b=&n", "*p=*q"},
          {"p->a", "q->b", "b->n", "a->n"},
          {"p~p", "q~q", "a~a", "a~b", "b~b"},
          {}},
         false},
        // A copy onto itself is nothing; a store of itself through a pointer to nothing gives it a
        // dummy pointee that points where it does.
        {{"copies and stores of itself", {"p=p", "*p=p"}, {}, {"p~p"}, {}}, false},
        {{"copy onto itself", {"p=p"}, {}, {}, {}}, true},
        // q gets a dummy pointee, which points to the unknown location, as then does p.
        {{"load through a pointer to nothing", {"p=*q"}, {}, {"p~p", "q~q"}, {}}, true},
        {{"store of a pointer to nothing", {"*p=q"}, {}, {"p~p", "q~q"}, {}}, true},
        {{"empty", {}, {}, {}, {}}, true},
    };
    for (const DagCase& c : cases) {
        SCOPED_TRACE(c.c.name);
        parse(kVars);
        {
            fManager->clear();
            PointingToDAGStrategy strategy;
            AssertionRecorder recorder;
            checkCase(c.c, strategy, c.checkHas);
            EXPECT_TRUE(recorder.empty());
        }
        cg_scope_destroy(fScope);
    }
}

TEST_F(DagTable, DummiesAndTheUnknownLocation) {
    parse(kVars);
    auto hasKind = [](const AliasTypeSet& aSet, bool aUnknown) {
        for (const AliasTypePtr& x : aSet)
            if (aUnknown ? x->isShared() : x->isBottom())
                return true;
        return false;
    };
    {
        // x = *y with y pointing to nothing: y's dummy, then x = dummy: both reach the unknown location.
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        add(impl, "p=*q");
        PointingToDAGStrategy s;
        s.run(impl);
        const AliasTypeSet q = s.getPointees(t("q"));
        ASSERT_EQ(q.size(), 1u);
        EXPECT_TRUE((*q.begin())->isBottom());
        EXPECT_TRUE(hasKind(s.getPointees(t("p")), true));
        EXPECT_TRUE(hasKind(s.getPointees(*q.begin()), true));
    }
    {
        // *x = y with y pointing to nothing: a dummy where a copy would put the unknown location.
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        add(impl, "*p=q");
        PointingToDAGStrategy s;
        s.run(impl);
        EXPECT_TRUE(hasKind(s.getPointees(t("q")), false));
        EXPECT_FALSE(hasKind(s.getPointees(t("q")), true));
    }
    {
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        add(impl, "p=q");
        PointingToDAGStrategy s;
        s.run(impl);
        EXPECT_TRUE(hasKind(s.getPointees(t("p")), true));
    }
}

TEST_F(DagTable, BuildsAndWhatTheyLeave) {
    parse(kVars);
    PointingToDAGStrategy s;
    {
        // No constraints on an empty DAG: one pass, nothing made.
        AliasAnalysisImpl none(fScope->pool(), fScope, fManager);
        s.run(none);
        EXPECT_EQ(s.lastBuildPasses(), 1);
        EXPECT_EQ(s.getDAG().numNodes(), 0u);
        EXPECT_TRUE(s.getDAG().pointingToNodes().empty());
    }
    AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
    add(impl, "p=&a");
    add(impl, "q=&a");
    s.run(impl);
    Node* shared = s.getDAG().getPointingToNode(t("p"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(s.getDAG().getPointingToNode(t("q")), shared);
    EXPECT_EQ(s.getDAG().getContainingNode(t("a")), shared);
    EXPECT_TRUE(shared->getParentNodes().empty() && shared->getChildNodes().empty());
    AliasTypeSet pointers;
    s.getDAG().getPointersOf(shared, pointers);
    EXPECT_EQ(pointers, (AliasTypeSet{t("p"), t("q")}));
    // What the pointers do not reach is freed: the roots the passes left are gone.
    EXPECT_EQ(s.getDAG().numNodes(), 1u);
    {
        // A build without constraints keeps what the pointers reached; the fresh roots go again.
        AliasAnalysisImpl none(fScope->pool(), fScope, fManager);
        s.run(none);
        EXPECT_TRUE(s.isPointingTo(t("q"), t("a")));
        EXPECT_TRUE(s.areAliases(t("p"), t("q")));
        EXPECT_EQ(s.getDAG().numNodes(), 1u);
    }
    // Building again and again on the same constraints does not grow the graph.
    add(impl, "r=p");
    add(impl, "*r=&b");
    s.run(impl);
    const std::size_t once = s.getDAG().numNodes();
    for (int i = 0; i < 20; ++i)
        s.run(impl);
    EXPECT_EQ(s.getDAG().numNodes(), once);
    EXPECT_TRUE(s.isPointingTo(t("a"), t("b")));
    EXPECT_TRUE(s.areAliases(t("r"), t("q")));
}

TEST_F(DagTable, LevelsOutsideTheRulesAreReported) {
    parse(kVars);
    PointingToDAGStrategy s;
    PointingToDAGBuilder builder(&s.getDAG(), &s);
    AssertionRecorder recorder;
    EXPECT_FALSE(builder.applyConstraint(2, 0, t("p"), t("a")));
    EXPECT_FALSE(builder.applyConstraint(0, 3, t("p"), t("a")));
    EXPECT_EQ(recorder.size(), 2u);
    EXPECT_TRUE(recorder.contains("dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagbuilder", 19,
                                  "(aLhsLevel == 0 || aLhsLevel == 1) && (aRhsLevel >=0 && aRhsLevel <=2)"));
    EXPECT_EQ(s.getDAG().numNodes(), 0u);
}

// After a build every constraint holds of the pointee sets, and every points-to fact of the
// inclusion-based strategy is there too. Random tables, many orders of the constraint map.
TEST_F(DagTable, BuildsEndAtAFixedPointThatCoversTheInclusionSets) {
    parse("scope s { global p: ptr<int32>; }");
    Type* ptr = var("p")->type();
    std::vector<Var*> vars;
    for (int i = 0; i < 8; ++i)
        vars.push_back(cg_var_create(fScope, ptr, ("v" + std::to_string(i)).c_str()));
    unsigned seed = 4242;
    auto next = [&](unsigned aBound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % aBound;
    };
    // Half the tables are chains of copies and addresses, where progress that only reaches the unknown
    // location must still count as progress.
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const bool copies = round % 2 == 1;
        fManager->clear();
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        struct K {
            AliasTypePtr l, r;
            unsigned dl, dr;
        };
        std::vector<K> ks;
        const unsigned count = 1 + next(copies ? 7 : 14);
        for (unsigned k = 0; k < count; ++k) {
            const unsigned width = copies ? 5 : 8;
            K c{fManager->getAliasType(vars[next(width)]), fManager->getAliasType(vars[next(width)]),
                copies ? 0 : next(2), copies ? (next(4) ? 1 : 0) : next(3)};
            ks.push_back(c);
            impl.addConstraint(c.dl ? fManager->getDerefType(c.l, c.dl) : c.l,
                               c.dr ? fManager->getDerefType(c.r, c.dr) : c.r);
        }
        PointingToDAGStrategy dag;
        dag.run(impl);
        auto pointees = [&](const AliasTypePtr& aP) { return dag.getPointees(aP); };
        auto covers = [](const AliasTypeSet& aBig, const AliasTypeSet& aSmall) {
            for (const AliasTypePtr& x : aSmall)
                if (!aBig.count(x))
                    return false;
            return true;
        };
        for (const K& c : ks) {
            // The locations the right side stands for, and the pointers the left side stands for.
            AliasTypeSet values;
            if (c.dr == 0)
                values.insert(c.r);
            else if (c.dr == 1)
                values = pointees(c.r);
            else
                for (const AliasTypePtr& m : pointees(c.r))
                    for (const AliasTypePtr& x : pointees(m))
                        values.insert(x);
            std::vector<AliasTypePtr> targets;
            if (c.dl == 0)
                targets.push_back(c.l);
            else
                for (const AliasTypePtr& m : pointees(c.l))
                    targets.push_back(m);
            for (const AliasTypePtr& target : targets) {
                if (target == c.r && c.dr == 1)
                    continue; // x = x, *x = x with x pointing to itself
                EXPECT_TRUE(covers(pointees(target), values))
                    << target->getName() << " <- " << c.r->getName() << " levels " << c.dl << c.dr;
            }
        }
        AndersenStrategy inclusion;
        inclusion.run(impl);
        for (Var* a : vars)
            for (Var* b : vars)
                if (inclusion.isPointingTo(fManager->getAliasType(a), fManager->getAliasType(b))) {
                    EXPECT_TRUE(pointees(fManager->getAliasType(a)).count(fManager->getAliasType(b)))
                        << a->name() << " -> " << b->name();
                }
    }
}

// Long chains, met in any order of the constraint map: one round of the solve, work in proportion to
// the answer, and a DAG whose nodes do not grow with the chain when every pointer sees the same.
TEST_F(DagTable, LongChainsBuildInOneRoundWithWorkAsTheAnswer) {
    parse("scope s { global p: ptr<int32>; global x: int32; global y: int32; }");
    Type* ptr = var("p")->type();
    constexpr int kLength = 3000;
    std::vector<AliasTypePtr> chain;
    for (int i = 0; i < kLength; ++i)
        chain.push_back(fManager->getAliasType(cg_var_create(fScope, ptr, ("c" + std::to_string(i)).c_str())));
    const AliasTypePtr x = fManager->getAliasType(var("x"));
    const AliasTypePtr y = fManager->getAliasType(var("y"));
    struct Case {
        const char* name;
        // Link i of the chain: c[i+1] = c[i] by a copy, or through a cell: *cell = c[i]; c[i+1] = *cell.
        bool throughCells;
    };
    for (const Case& c : {Case{"copies", false}, Case{"stores and loads through cells", true}}) {
        SCOPED_TRACE(c.name);
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        impl.addConstraint(chain[0], x);
        impl.addConstraint(chain[kLength - 1], y);
        std::vector<AliasTypePtr> cells;
        for (int i = 0; i + 1 < kLength; ++i) {
            const AliasTypePtr from = fManager->getDerefType(chain[i], 1);
            if (!c.throughCells) {
                impl.addConstraint(chain[i + 1], from);
                continue;
            }
            const AliasTypePtr cell = fManager->getAliasType(
                cg_var_create(fScope, ptr, ("k" + std::to_string(i) + c.name[0]).c_str()));
            const AliasTypePtr holder = fManager->getAliasType(
                cg_var_create(fScope, ptr, ("h" + std::to_string(i) + c.name[0]).c_str()));
            impl.addConstraint(holder, cell); // holder = &cell
            impl.addConstraint(fManager->getDerefType(holder, 1), from);
            impl.addConstraint(chain[i + 1], fManager->getDerefType(holder, 2));
        }
        PointingToDAGStrategy s;
        s.run(impl);
        EXPECT_EQ(s.lastBuildPasses(), 1);
        EXPECT_TRUE(s.isPointingTo(chain[kLength - 1], x));
        EXPECT_FALSE(s.isPointingTo(chain[0], y));
        EXPECT_TRUE(s.areAliases(chain[0], chain[kLength - 1]));
        // x and y sit in nodes of their own, every pointer of the chain above x's.
        EXPECT_LE(s.getDAG().numNodes(), c.throughCells ? kLength + 4u : 4u);
        EXPECT_LE(s.lastBuildSteps(), 12u * static_cast<std::uint64_t>(kLength));
    }
}

// ---- visitors and simplification on graphs built by hand

TEST_F(DagTable, SearchAndChecksum) {
    parse(kVars);
    PointingToDAG dag;
    Node* root = dag.createNode();
    Node* mid = dag.createNode();
    Node* leaf = dag.createNode();
    dag.addEdge(root, mid);
    dag.addEdge(mid, leaf);
    {
        PointingToDAGNode::NodeSet targets{root}, visited;
        EXPECT_TRUE(searchFrom(dag, root, targets, visited));
        EXPECT_EQ(visited.size(), 1u); // stopped at the start
    }
    EXPECT_TRUE(dag.isReachable(root, leaf));
    EXPECT_FALSE(dag.isReachable(leaf, root));
    // Sizes without the unknown location, once per pointer that reaches a node.
    const AliasTypePtr unknown = AliasTypeManager::getUnknown(AliasType::Unknown::General);
    leaf->addAliasType(unknown);
    mid->addAliasType(unknown);
    dag.addPointee(t("a"), mid);
    dag.addPointee(t("b"), mid);
    for (const char* p : {"p", "q", "r"}) {
        Node* own = dag.createNode();
        dag.addEdge(own, root);
        dag.setPointingToNode(t(p), own);
    }
    CheckSumComputingVisitor sum(&dag);
    dag.visitAll(sum, true);
    EXPECT_EQ(sum.getCheckSum(), 6u);
    EXPECT_TRUE(sum.sawUnknown());
    CheckSumComputingVisitor once(&dag);
    dag.visitAll(once, false);
    EXPECT_EQ(once.getCheckSum(), 2u);
}

TEST_F(DagTable, SimplificationCases) {
    parse(kVars);
    struct Fixture {
        PointingToDAGStrategy s;
        PointingToDAG& dag() { return s.getDAG(); }
        Node* root(const AliasTypePtr& aP) {
            Node* n = dag().createNode();
            dag().setPointingToNode(aP, n);
            return n;
        }
        void simplify() { PointingToDAGBuilder(&dag(), &s).simplify(); }
    };
    {
        // An empty node with one parent and two children goes; the parent gets both.
        Fixture f;
        Node* r = f.root(t("p"));
        Node* e = f.dag().createNode();
        Node* c1 = f.dag().createNode();
        Node* c2 = f.dag().createNode();
        f.dag().addPointee(t("a"), c1);
        f.dag().addPointee(t("b"), c2);
        Node* other = f.root(t("q")); // keeps c1 and c2 from folding into r
        f.dag().addEdge(r, e);
        f.dag().addEdge(e, c1);
        f.dag().addEdge(e, c2);
        f.dag().addEdge(other, c1);
        f.dag().addPointee(t("n"), other);
        f.simplify();
        EXPECT_FALSE(r->getChildNodes().count(e));
        EXPECT_TRUE(r->getChildNodes().count(c1));
        EXPECT_TRUE(r->getChildNodes().count(c2) || r->getAliasTypes().count(t("b")));
        EXPECT_EQ(f.s.getPointees(t("p")), (AliasTypeSet{t("a"), t("b")}));
    }
    {
        // A node with one parent moves its types up and disappears.
        Fixture f;
        Node* r = f.root(t("p"));
        Node* only = f.dag().createNode();
        f.dag().addPointee(t("a"), only);
        f.dag().addEdge(r, only);
        f.simplify();
        EXPECT_TRUE(r->getChildNodes().empty());
        EXPECT_TRUE(r->getAliasTypes().count(t("a")));
        EXPECT_EQ(f.dag().getContainingNode(t("a")), r);
        EXPECT_TRUE(f.s.isPointingTo(t("p"), t("a")));
    }
    {
        // n->a, n->b, a->b: n->b goes. Both pointers keep a and b below them.
        Fixture f;
        Node* n = f.root(t("p"));
        Node* m = f.root(t("q"));
        Node* a = f.dag().createNode();
        Node* b = f.dag().createNode();
        f.dag().addPointee(t("a"), a);
        f.dag().addPointee(t("b"), b);
        Node* r = f.root(t("r"));
        f.dag().addEdge(n, a);
        f.dag().addEdge(n, b);
        f.dag().addEdge(a, b);
        f.dag().addEdge(m, a);
        f.dag().addEdge(r, b);
        f.simplify();
        EXPECT_FALSE(n->getChildNodes().count(b));
        EXPECT_TRUE(n->getChildNodes().count(a));
        EXPECT_EQ(f.s.getPointees(t("p")), (AliasTypeSet{t("a"), t("b")}));
    }
    {
        // Two nodes with the same parents become one, with both types; the roots stay.
        Fixture f;
        Node* p = f.root(t("p"));
        Node* q = f.root(t("q"));
        Node* x = f.dag().createNode();
        Node* y = f.dag().createNode();
        f.dag().addPointee(t("a"), x);
        f.dag().addPointee(t("b"), y);
        for (Node* parent : {p, q})
            for (Node* child : {x, y})
                f.dag().addEdge(parent, child);
        f.simplify();
        EXPECT_EQ(f.dag().getPointingToNode(t("p")), p);
        EXPECT_EQ(f.dag().getPointingToNode(t("q")), q);
        ASSERT_EQ(p->getChildNodes().size(), 1u);
        Node* merged = *p->getChildNodes().begin();
        EXPECT_EQ(q->getChildNodes(), p->getChildNodes());
        EXPECT_EQ(merged->getAliasTypes(), (AliasTypeSet{t("a"), t("b")}));
        EXPECT_EQ(f.dag().getContainingNode(t("a")), merged);
        EXPECT_EQ(f.dag().getContainingNode(t("b")), merged);
    }
    {
        // Roots: never removed, absorbed or merged, also when empty.
        Fixture f;
        Node* p = f.root(t("p"));
        Node* q = f.root(t("q"));
        f.simplify();
        EXPECT_EQ(f.dag().getPointingToNode(t("p")), p);
        EXPECT_EQ(f.dag().getPointingToNode(t("q")), q);
    }
}

// ---- the DOT file

TEST_F(DagTable, DotFileOfClustersRecordsAndCompoundEdges) {
    namespace fs = std::filesystem;
    fs::remove_all(dir());
    fs::create_directories(dir());
    const std::string prefix = (dir() / "d_").string();
    const fs::path file = dir() / "d_pointingToDAG.dot";
    parse(kVars);
    auto addr = [](const void* aObject) {
        std::ostringstream out;
        out << aObject;
        return out.str();
    };
    auto typeNode = [](const AliasTypePtr& aType, bool aPointer) {
        return std::vector<std::string>{"\"" + aType->getLabel() + (aPointer ? "_1" : "_0") + "\" [",
                                        "color=lightgreen,", "style=filled,", "label = \"" + aType->getName() + "\"",
                                        "];"};
    };
    auto append = [](std::vector<std::string>& aTo, const std::vector<std::string>& aFrom) {
        aTo.insert(aTo.end(), aFrom.begin(), aFrom.end());
    };
    {
        PointingToDAGStrategy s;
        s.dumpDot(prefix);
        EXPECT_EQ(lines(file), (std::vector<std::string>{"digraph G {", "compound=true;", "}"}));
    }
    {
        // One pointer whose node holds a and b.
        PointingToDAGStrategy s;
        Node* n = s.getDAG().createNode();
        s.getDAG().setPointingToNode(t("p"), n);
        s.getDAG().addPointee(t("a"), n);
        s.getDAG().addPointee(t("b"), n);
        s.dumpDot(prefix);
        const AliasTypePtr first = *n->getAliasTypes().begin();
        std::vector<std::string> want = {"digraph G {", "compound=true;"};
        append(want, typeNode(t("p"), true));
        want.push_back("\"" + t("p")->getLabel() + "_1\"->\"" + first->getLabel() + "_0\" [lhead=cluster_" +
                       addr(n) + "];");
        want.push_back("subgraph cluster_" + addr(n) + " {");
        for (const AliasTypePtr& x : n->getAliasTypes())
            append(want, typeNode(x, false));
        want.push_back("}");
        want.push_back("}");
        EXPECT_EQ(lines(file), want);
    }
    {
        // An empty pointing-to node with a child: a yellow record, whose edges start at the record.
        PointingToDAGStrategy s;
        Node* n = s.getDAG().createNode();
        Node* c = s.getDAG().createNode();
        s.getDAG().setPointingToNode(t("p"), n);
        s.getDAG().addEdge(n, c);
        s.getDAG().addPointee(t("a"), c);
        s.dumpDot(prefix);
        std::vector<std::string> want = {"digraph G {", "compound=true;"};
        append(want, typeNode(t("p"), true));
        want.push_back("\"" + t("p")->getLabel() + "_1\"->\"" + addr(n) + "_0\" [lhead=cluster_" + addr(n) + "];");
        append(want, {"\"" + addr(n) + "_0\" [", "color=yellow,", "style=filled,", "shape=record,", "label = \"#\"",
                      "];"});
        want.push_back("\"" + addr(n) + "_0\"->\"" + t("a")->getLabel() + "_0\" [lhead=cluster_" + addr(c) +
                       " ,ltail=cluster_" + addr(n) + "];");
        want.push_back("subgraph cluster_" + addr(c) + " {");
        append(want, typeNode(t("a"), false));
        want.push_back("}");
        want.push_back("}");
        EXPECT_EQ(lines(file), want);
    }
    {
        // Two pointers sharing a child: the child's cluster once, both edges to it.
        PointingToDAGStrategy s;
        Node* c = s.getDAG().createNode();
        s.getDAG().addPointee(t("a"), c);
        std::vector<Node*> roots;
        for (const char* p : {"p", "q"}) {
            Node* r = s.getDAG().createNode();
            s.getDAG().addPointee(t(p == std::string("p") ? "b" : "n"), r);
            s.getDAG().addEdge(r, c);
            s.getDAG().setPointingToNode(t(p), r);
            roots.push_back(r);
        }
        s.dumpDot(prefix);
        const std::vector<std::string> text = lines(file);
        const std::string cluster = "subgraph cluster_" + addr(c) + " {";
        EXPECT_EQ(std::count(text.begin(), text.end(), cluster), 1);
        for (Node* r : roots)
            EXPECT_EQ(std::count(text.begin(), text.end(),
                                 "\"" + (*r->getAliasTypes().begin())->getLabel() + "_0\"->\"" + t("a")->getLabel() +
                                     "_0\" [lhead=cluster_" + addr(c) + " ,ltail=cluster_" + addr(r) + "];"),
                      1);
        EXPECT_EQ(text.size(), 2u + 2 * (5 + 1 + 7 + 1) + 7 + 1);
    }
    fs::remove_all(dir());
}

} // namespace
