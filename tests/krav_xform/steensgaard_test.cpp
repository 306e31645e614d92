// The unification-based strategy on tables of constraints: classes, pointees, queries, the union-find
// steps, a second run, and its DOT file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "alias_fixture.hpp"
#include "krav_xform/analysis/aliasanalysis/steensgaardstrategy.hpp"
#include "voxr/base/assert.hpp"

namespace {

using namespace CG;
using aliastest::AndersenTable;
using aliastest::kVars;
using aliastest::StrategyCase;

class SteensgaardTable : public AndersenTable {
  protected:
    static std::filesystem::path dir() { return tmpDir("steens"); }
};

TEST_F(SteensgaardTable, ClassesAndQueries) {
    // Each case gives a name, the constraints, the expected points-to pairs, the expected alias
    // pairs and the names that alias some other name. In "store and load", p=&a gives p->a, *p=&b
    // then makes a point to b, and r=*p gives r what a points to. So r->b holds, r and a alias,
    // and the last list is a and r.
    const StrategyCase cases[] = {
        // Two pointers with pointees of their own; a and b point to nothing alike, so they alias.
        {"addresses of two variables",
         {"p=&a", "q=&b"},
         {"p->a", "q->b"},
         {"p~p", "q~q", "a~a", "a~b", "b~b"},
         {"a", "b"}},
        // p's second pointee joins the class of its first: q, pointing at a, also points at b.
        {"one pointer, two pointees",
         {"p=&a", "p=&b", "q=&a"},
         {"p->a", "p->b", "q->a", "q->b"},
         {"p~p", "p~q", "q~q", "a~a", "a~b", "b~b"},
         {"p", "q", "a", "b"}},
        // Classes that point to themselves: the merge chain ends.
        {"self-pointing classes",
         {"p=&p", "q=&q", "r=&p", "r=&q"},
         {"p->p", "p->q", "q->p", "q->q", "r->p", "r->q"},
         {"p~p", "p~q", "p~r", "q~q", "q~r", "r~r"},
         {"p", "q", "r"}},
        // Neither points anywhere: no pointee on both sides counts as the same.
        {"copy of nothing", {"p=q"}, {}, {"p~p", "p~q", "q~q"}, {"p", "q"}},
        {"copy", {"q=p", "p=&a"}, {"p->a", "q->a"}, {"p~p", "p~q", "q~q", "a~a"}, {"p", "q"}},
        {"store and load",
         {"p=&a", "*p=&b", "r=*p"},
         {"p->a", "a->b", "r->b"},
         {"p~p", "a~a", "r~a", "r~r", "b~b"},
         {"a", "r"}},
        {"store of a value",
         {"p=&a", "q=&b", "*p=q", "r=&n"},
         {"p->a", "q->b", "a->b", "r->n"},
         {"p~p", "q~q", "q~a", "a~a", "b~b", "r~r"},
         {"q", "a"}},
        {"load and store",
         {"p=&a", "q=&b", "b=&n", "*p=*q"},
         {"p->a", "q->b", "b->n", "a->n"},
         {"p~p", "q~q", "a~a", "a~b", "b~b"},
         {"a", "b"}},
    };
    for (const StrategyCase& c : cases) {
        SCOPED_TRACE(c.name);
        parse(kVars);
        {
            // Every case parses a scope of its own, so the manager is emptied to keep the types of
            // one case out of the next.
            fManager->clear();
            SteensgaardStrategy strategy;
            // Names of kVars without a node are pointers no constraint mentions: reported, answered false.
            AssertionRecorder recorder;
            checkCase(c, strategy);
            // The only reports allowed are the two about an operand without a node; any other
            // assertion fails the case.
            for (const AssertionReport& r : recorder.reports())
                EXPECT_TRUE(r.text == "aType1->isDummyType()" || r.text == "aType2->isDummyType()") << r.text;
        }
        // Comes after the inner block, so the strategy is gone before the scope whose types it
        // worked on.
        cg_scope_destroy(fScope);
    }
}

TEST_F(SteensgaardTable, UnionFindSteps) {
    parse(kVars);
    // Makes a new node on every call, even for the same variable, so each node starts as a root of
    // rank 0 and is unrelated to the others.
    auto node = [&](const char* aName) { return PointsToNodeSteensgaard::createNode(typeOf(aName, 0)); };
    // Equal ranks: the first goes under the second, whose rank grows.
    SteensgaardNodePtr a = node("a"), b = node("b"), c = node("p");
    // link takes two roots and returns the one that stays root.
    EXPECT_EQ(PointsToNodeSteensgaard::link(a, b), b);
    EXPECT_EQ(b->rank(), 1);
    EXPECT_EQ(a->rank(), 0);
    EXPECT_FALSE(a->isRoot());
    // Unequal ranks: the lower goes under, no rank changes, whichever comes first.
    EXPECT_EQ(PointsToNodeSteensgaard::link(b, c), b);
    EXPECT_EQ(b->rank(), 1);
    SteensgaardNodePtr d = node("q");
    // Here the lower rank is the first argument, where above it was the second; b has to win both
    // times.
    EXPECT_EQ(PointsToNodeSteensgaard::link(d, b), b);
    EXPECT_EQ(b->rank(), 1);
    EXPECT_EQ(PointsToNodeSteensgaard::find(c), b);
    EXPECT_EQ(PointsToNodeSteensgaard::find(b), b);
    // A long chain of pointee classes merges without recursion.
    std::vector<SteensgaardNodePtr> left, right;
    // Builds two chains of 20000 nodes, each node pointing to the next. Joining the heads makes
    // their pointees one class, which in turn joins the pointees of those, down to the end. A
    // merge that called itself would nest 20000 deep here.
    for (int i = 0; i < 20000; ++i) {
        left.push_back(node("a"));
        right.push_back(node("b"));
        if (i) {
            left[i - 1]->addPointsTo(left[i]);
            right[i - 1]->addPointsTo(right[i]);
        }
    }
    SteensgaardNodePtr root = PointsToNodeSteensgaard::join(left[0], right[0]);
    EXPECT_EQ(root, PointsToNodeSteensgaard::find(right[0]));
    // The last pair sharing a root shows that the merge ran the whole length of the chains.
    EXPECT_EQ(PointsToNodeSteensgaard::find(left.back()), PointsToNodeSteensgaard::find(right.back()));
    // left[0] was only given left[1] as its pointee; it points to right[1] because the join put
    // those two in one class.
    EXPECT_TRUE(left[0]->pointsTo(right[1]));
}

TEST_F(SteensgaardTable, ASecondRunKeepsTheClassesOfTheFirst) {
    parse(kVars);
    SteensgaardStrategy strategy;
    {
        // The first analysis lives only in this block, while the strategy outlives it and carries
        // its classes into the second run.
        AliasAnalysisImpl first(fScope->pool(), fScope, fManager);
        add(first, "p=&a");
        add(first, "p=&b");
        strategy.run(first);
    }
    AliasAnalysisImpl second(fScope->pool(), fScope, fManager);
    add(second, "q=&a");
    strategy.run(second);
    // The second run says only q=&a. That q also points to b follows from the first run, where
    // p=&a and p=&b put a and b in one class; p and q alias because both point to that class.
    EXPECT_TRUE(strategy.isPointingTo(typeOf("q", 0), typeOf("b", 0)));
    EXPECT_TRUE(strategy.areAliases(typeOf("p", 0), typeOf("q", 0)));
    // A dummy type without a node is not reported.
    AssertionRecorder recorder;
    EXPECT_FALSE(strategy.areAliases(typeOf("p", 0), AliasTypeManager::getBottom()));
    EXPECT_TRUE(recorder.empty());
    // No constraint of either run mentions r. It is tried on both sides because each operand has
    // its own check.
    EXPECT_FALSE(strategy.areAliases(typeOf("r", 0), typeOf("p", 0)));
    EXPECT_TRUE(recorder.contains("dom_core/analysis/aliasanalysis/steensgaardstrategy", 45,
                                  "aType1->isDummyType()"));
    EXPECT_FALSE(strategy.areAliases(typeOf("p", 0), typeOf("r", 0)));
    EXPECT_TRUE(recorder.contains("dom_core/analysis/aliasanalysis/steensgaardstrategy", 50,
                                  "aType2->isDummyType()"));
}

TEST_F(SteensgaardTable, DotFileOfClustersAndClassEdges) {
    namespace fs = std::filesystem;
    // Clears what an interrupted earlier run may have left, so the lines read below come from this
    // run.
    fs::remove_all(dir());
    fs::create_directories(dir());
    const std::string prefix = (dir() / "u_").string();
    parse(kVars);
    {
        SteensgaardStrategy empty;
        empty.dumpDot(prefix);
        // Without any node the graph is a bare frame; even the background colour line is left out.
        EXPECT_EQ(lines(dir() / "u_steensgaard.dot"), (std::vector<std::string>{"digraph G {", "}"}));
    }
    AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
    add(impl, "p=&a");
    add(impl, "p=&b");
    SteensgaardStrategy strategy;
    strategy.run(impl);
    strategy.dumpDot(prefix);
    auto block = [](const AliasTypePtr& aType) {
        // The lines expected for one member: its label serves as the node's identifier, its name
        // as the text shown.
        return std::vector<std::string>{"\"" + aType->getLabel() + "\" [", "color=lightgreen,", "style=filled,",
                                        "label = \"" + aType->getName() + "\"", "];"};
    };
    // The nodes are needed for their addresses, as the order of the output depends on them.
    auto* pn = static_cast<PointsToNodeSteensgaard*>(strategy.getNode(typeOf("p", 0)).get());
    auto* an = static_cast<PointsToNodeSteensgaard*>(strategy.getNode(typeOf("a", 0)).get());
    auto* bn = static_cast<PointsToNodeSteensgaard*>(strategy.getNode(typeOf("b", 0)).get());
    // a went under b (equal ranks, b the root); clusters by root address, members by node address.
    ASSERT_TRUE(bn->isRoot());
    ASSERT_FALSE(an->isRoot());
    // A cluster is named after the root of its class: p is alone in its own, while a and b share
    // the one named after b.
    std::vector<std::string> pCluster = {"subgraph cluster_" + typeOf("p", 0)->getLabel() + " {"};
    for (const std::string& l : block(typeOf("p", 0)))
        pCluster.push_back(l);
    pCluster.push_back("}");
    std::vector<std::string> abCluster = {"subgraph cluster_" + typeOf("b", 0)->getLabel() + " {"};
    // Addresses can differ from run to run, so the expected order is worked out here and not
    // written down. std::less is used because it gives a total order even for unrelated pointers,
    // which the built-in comparison does not promise.
    for (const char* m : std::less<const void*>()(an, bn) ? std::vector<const char*>{"a", "b"}
                                                         : std::vector<const char*>{"b", "a"})
        for (const std::string& l : block(typeOf(m, 0)))
            abCluster.push_back(l);
    abCluster.push_back("}");
    std::vector<std::string> want = {"digraph G {", "bgcolor=blue"};
    const bool pFirst = std::less<const void*>()(pn, bn);
    for (const auto* cl : pFirst ? std::vector{&pCluster, &abCluster} : std::vector{&abCluster, &pCluster})
        want.insert(want.end(), cl->begin(), cl->end());
    // Edges join classes, not variables: the two constraints on p leave a single edge, from p's
    // root to b.
    want.push_back("\"" + typeOf("p", 0)->getLabel() + "\" ->\"" + typeOf("b", 0)->getLabel() + "\";");
    want.push_back("}");
    EXPECT_EQ(lines(dir() / "u_steensgaard.dot"), want);
    fs::remove_all(dir());
}

TEST_F(SteensgaardTable, AlgorithmsOneAndThreeRunIt) {
    parse("scope s {\n"
          "  fcn f(out r: int32) {\n"
          "    local x: int32;\n"
          "    local y: int32;\n"
          "    local p: ptr<int32>;\n"
          "    local q: ptr<int32>;\n"
          "    p = &x;\n"
          "    p = &y;\n"
          "    q = &y;\n"
          "    r = *q;\n"
          "  }\n"
          "}\n");
    Fcn* f = fcn("f");
    // Both values have to select the same strategy, so the same checks run for each, with a new
    // analysis every time.
    for (AliasAnalysis::Algorithm algorithm : {AliasAnalysis::Steensgaard, AliasAnalysis::SteensgaardToo}) {
        AliasAnalysis aa(fScope);
        ASSERT_TRUE(aa.doit(AliasAnalysis::KeepUnknownsApart, algorithm, AliasAnalysis::NoDebugInfo, ""));
        EXPECT_NE(dynamic_cast<SteensgaardStrategy*>(aa.impl().strategy().get()), nullptr);
        EXPECT_TRUE(aa.areAliases(var("p", f), var("q", f)));
        // q is only ever given &y. It points to x as well because p=&x and p=&y merged x and y
        // into one class, the loss of precision that comes with unification.
        EXPECT_TRUE(aa.isPointingTo(var("q", f), var("x", f)));
        // This strategy keeps its results in its own nodes, so the table stays empty.
        EXPECT_TRUE(aa.impl().pointsToTable().empty());
    }
}

} // namespace
