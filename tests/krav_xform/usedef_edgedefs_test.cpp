// Definitions on edges: the chains with definitions on some edges are those of the same function with an
// assignment "v = v" on each of those edges, its target named by the definition's key, less the edges of
// its read (a key reads nothing). Where the order handed to the analysis holds a null entry at each
// assignment's place, the lists are also in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "tyxo/tyxo.hpp"
#include "usedef_fixture.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// The text ends with the closing brace of a scope whose opening line parse() puts in front, so it
// does not parse on its own.
const char kFcns[] = R"(
  fcn straight(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    a = c;
    b = a + 1;
    a = b * 2;
    y = a + b;
  }
  fcn arms(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    b = c * 3;
    if (b > c) {
      if (c < 5) {
        a = b;
      } else {
        b = b - a;
      }
    } else {
      a = c - b;
    }
    y = b - a;
  }
  fcn loops(in n: int32, out y: int32) {
    local a: int32;
    local w: int32;
    local i: int32;
    a = n;
    w = 0;
    while (a < 100) {
      w = w + a;
      if (w > 7) {
        a = a + w;
      }
      a = a * 2;
    }
    for (i = 0 : 1 : 3) {
      w = w + i;
    }
    y = a + w;
  }
  fcn unused(in c: int32, out y: int32) {
    local a: int32;
    local u: int32;
    a = c;
    if (a > 2) {
      a = 1;
    }
    y = a;
  }
}
)";

// Which edges of a function carry definitions, and of which variables: on each picked edge, one
// definition of each of vars, in that order.
enum class Pick { Every, Branches, Back };
// vars may name a variable twice; each mention becomes a definition of its own, and a later one on
// the same edge follows the earlier.
struct Case {
    const char* name;
    const char* fcn;
    Pick pick;
    std::vector<const char*> vars;
};

struct Build {
    std::map<std::string, std::vector<std::string>> lists[4]; // by chain kind: node -> the nodes listed
};

// Owns the context that all graphs of a test are parsed into, so nodes and names from it must not
// be used once the fixture is gone.
struct UseDefEdgeDefs : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~UseDefEdgeDefs() override { cg_ctx_destroy(ctx); }

    // aCopy goes into the scope's name, which keeps the copies in the one context apart: s0, s1
    // and so on. A missing function is reported and comes back as null, which the caller has to
    // check.
    Fcn* parse(const char* aFcn, int aCopy) {
        const std::string text = "scope s" + std::to_string(aCopy) + " {" + kFcns;
        Fcn* f = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, text).scope()).findFcn(aFcn);
        EXPECT_NE(f, nullptr) << aFcn;
        return f;
    }
    // A node's place in this list is what identifies it across the two copies. The list has to be
    // taken before either graph gets new nodes, or the places would no longer match.
    static std::vector<Node*> nodesOf(Cfg* aCfg) {
        std::vector<Node*> out;
        for (Node* n = aCfg->firstNode(); n; n = n->next())
            out.push_back(n);
        return out;
    }
    static Var* varNamed(Fcn* aFcn, const char* aName) {
        // Parameters are searched before locals, and a function may lack either scope.
        for (Scope* s : {aFcn->ioScope(), aFcn->localScope()})
            for (Symbol* sym = s ? s->head() : nullptr; sym; sym = sym->next())
                if (Var* v = Var::cast(sym); v && v->name() == std::string(aName))
                    return v;
        ADD_FAILURE() << "no variable " << aName;
        return nullptr;
    }
    // The picked edges as (source's place in the node list, out-port), in the list's order.
    static std::vector<std::pair<std::size_t, int>> pick(Fcn* aFcn, Pick aPick) {
        Cfg* cfg = aFcn->cfg();
        MemPool* pool = cg_pool_create(cfg->ctx());
        Array<Stmt*>* order = cfg->topological(pool);
        // Positions are copied out of the order, so they stay usable after the array and its pool
        // are gone. The array is deleted first because it lives in the pool.
        std::map<const Stmt*, int> posOf;
        for (int i = 0; i < order->size(); ++i)
            posOf[(*order)[i]] = i;
        poolDelete(order);
        cg_pool_destroy(cfg->ctx(), pool);
        std::vector<std::pair<std::size_t, int>> out;
        const std::vector<Node*> nodes = nodesOf(cfg);
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            Stmt* s = nodes[k]->isStmt() ? static_cast<Stmt*>(nodes[k]) : nullptr;
            // Expressions, and statements that the topological order does not hold, have no
            // position to compare and carry no definitions.
            if (!s || !posOf.count(s))
                continue;
            for (int port = 0; port < s->numOutEdges(); ++port) {
                const Edge* e = s->outEdge(port);
                if (!e || !e->dst() || !posOf.count(e->dst()))
                    continue;
                // An edge is a back edge when it does not lead forward in the order: from position
                // 5 to 2 counts, and so does 5 to 5, a statement that loops to itself.
                const bool back = posOf[e->dst()] <= posOf[s];
                if (aPick == Pick::Every || (aPick == Pick::Branches && s->numOutEdges() > 1) ||
                    (aPick == Pick::Back && back))
                    out.emplace_back(k, port);
            }
        }
        return out;
    }
    // The chains as names: a node by its place in the node list ("n7"), a key or the target standing for
    // it by its definition ("key3"); nodes named "" are left out.
    static Build chainsOf(const UseDef& aUseDef, Cfg* aCfg, const std::map<const Node*, std::string>& aNames) {
        // A node without a name becomes "?", which is kept, whereas "" is dropped. A node that
        // nobody expected therefore shows up in the lists instead of vanishing.
        auto nameOf = [&](const Node* aNode) {
            auto it = aNames.find(aNode);
            return it == aNames.end() ? std::string("?") : it->second;
        };
        Build out;
        for (Node* n = aCfg->firstNode(); n; n = n->next()) {
            const std::string key = nameOf(n);
            if (key.empty())
                continue;
            // k has the same meaning as the index of kinds in expectSame: 0 defs, 1 uses, 2
            // def_defs, 3 def_def_invs.
            for (int k = 0; k < 4; ++k) {
                std::vector<std::string> listed;
                for (UseDef::NodeIterator it = k == 0   ? aUseDef.defs(n)
                                               : k == 1 ? aUseDef.uses(n)
                                               : k == 2 ? aUseDef.def_defs(n)
                                                        : aUseDef.def_def_invs(n);
                     it.hasCurrent(); it.advance())
                    if (const std::string m = nameOf(it.current()); !m.empty())
                        listed.push_back(m);
                // Empty lists are not stored, so a node with an empty list and one with no list
                // compare equal.
                if (!listed.empty())
                    out.lists[k][key] = listed;
            }
        }
        // The earlier definitions handed as sets count as the def_defs lists they stand for.
        if (const DefDefSets* sets = aUseDef.defDefSets())
            for (unsigned p = 0; p < sets->later.size(); ++p) {
                // The lookup creates the entry if there is none. It should be empty at this point,
                // since a definition gets its earlier ones either as a list or as a set, not both.
                std::vector<std::string>& listed = out.lists[2][nameOf(sets->later[p])];
                EXPECT_TRUE(listed.empty()) << "a list beside the set of " << nameOf(sets->later[p]);
                for (Node* m : sets->earlierOf(p))
                    if (const std::string name = nameOf(m); !name.empty())
                        listed.push_back(name);
                // Removes the entry made by the lookup above, to keep the rule that no empty list
                // is stored.
                if (listed.empty())
                    out.lists[2].erase(nameOf(sets->later[p]));
            }
        return out;
    }
    // Works on its own copy and orders just the listed names; the nodes they belong to are already
    // ordered by the map. It serves comparisons in which the order within a list may differ.
    static Build sorted(Build aBuild) {
        for (auto& kind : aBuild.lists)
            for (auto& [key, listed] : kind)
                std::sort(listed.begin(), listed.end());
        return aBuild;
    }
};

void expectSame(const Build& aGot, const Build& aWant) {
    const char* kinds[] = {"defs", "uses", "def_defs", "def_def_invs"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(aGot.lists[k], aWant.lists[k]) << kinds[k];
}

// Each case's function is parsed twice: one copy gets the definitions on its edges, the other the
// assignments; the node lists of the two are alike up to what each then makes.
TEST_F(UseDefEdgeDefs, ChainsAreThoseOfAnAssignmentOnTheEdgeLessItsRead) {
    const Case cases[] = {
        {"straight code", "straight", Pick::Every, {"a"}},
        {"the arms of branches", "arms", Pick::Branches, {"a"}},
        {"loops' back edges", "loops", Pick::Back, {"a", "w"}},
        {"every edge of loops", "loops", Pick::Every, {"w"}},
        {"several on one edge, one variable twice", "arms", Pick::Branches, {"b", "a", "b"}},
        {"a variable named nowhere else", "unused", Pick::Every, {"u", "a"}},
    };
    struct Params {
        const char* name;
        int chains;
        UseDefParams::Mode mode;
        bool packed;
    };
    // Asks for def-def sets and leaves the remaining kinds to the other rows, so chainsOf has to
    // rebuild the def_defs lists from the sets.
    constexpr int kRangeChains =
        UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains | UseDefParams::DefDefSets;
    const Params params[] = {
        {"every kind, whole variables", analysistest::kEveryChainKind, UseDefParams::WholeVarMode, false},
        {"every kind, access paths", analysistest::kEveryChainKind, UseDefParams::AccessPathMode, false},
        {"every kind, killing definitions", analysistest::kEveryChainKind, UseDefParams::KillingDefMode, false},
        {"def-def sets, killing definitions", kRangeChains, UseDefParams::KillingDefMode, false},
        {"def-def sets, killing definitions, packed", kRangeChains, UseDefParams::KillingDefMode, true},
    };
    // The switch is static and would outlast this test. The destructor turns it off on each way
    // out, including the early return of a failed ASSERT.
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setDefDefSetsAlways(false); }
    } reset;
    reachinguses::ReachingUses::setDefDefSetsAlways(true);
    // Runs on over all cases and parameter rows: 6 cases times 5 rows times 2 copies gives the
    // scopes s0 to s59.
    int copy = 0;
    for (const Case& c : cases)
        for (const Params& p : params) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            Fcn* plain = parse(c.fcn, copy++);
            Fcn* assigned = parse(c.fcn, copy++);
            ASSERT_TRUE(plain && assigned);
            Cfg* cfg = plain->cfg();
            Cfg* cfg2 = assigned->cfg();
            const std::vector<Node*> nodes = nodesOf(cfg);
            const std::vector<Node*> nodes2 = nodesOf(cfg2);
            // Everything below pairs nodes by place, so copies of different length would make the
            // names meaningless.
            ASSERT_EQ(nodes.size(), nodes2.size());
            std::map<const Node*, std::string> names, names2;
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                names[nodes[k]] = names2[nodes2[k]] = "n" + std::to_string(k);
            }
            const auto picked = pick(plain, c.pick);
            // With no edge picked the two sides would agree without any definition having been
            // tested.
            ASSERT_FALSE(picked.empty());
            std::vector<EdgeDef> defs;
            std::map<const Stmt*, int> assignmentOf; // the copy's assignments -> their definitions
            for (const auto& [at, port] : picked) {
                Stmt* from = static_cast<Stmt*>(nodes[at]);
                Stmt* last = static_cast<Stmt*>(nodes2[at]);
                // The insertion point moves along the edge. The first assignment goes on the
                // picked port of the original statement, each further one on port 0 of the
                // assignment before it, so b, a, b run in that order.
                int lastPort = port;
                for (const char* var : c.vars) {
                    // Numbers run on across edges: with three variables per edge the first edge
                    // gets key0 to key2 and the second starts at key3. The same name is given to
                    // the assignment's target in the copy, which makes the two sides comparable.
                    const std::string name = "key" + std::to_string(defs.size());
                    Var* v = varNamed(plain, var);
                    // The key is created in the graph but is not put into any statement; it
                    // reaches the analysis through the EdgeDef alone.
                    VarExpr* key = cfg->create<VarExpr>(CORE_VAR);
                    key->setVar(v);
                    names[key] = name;
                    defs.push_back(EdgeDef{from, port, v, key});
                    // v = v, where the one before on the edge leads on.
                    Var* v2 = varNamed(assigned, var);
                    VarExpr* target = cfg2->create<VarExpr>(CORE_VAR);
                    target->setVar(v2);
                    VarExpr* read = cfg2->create<VarExpr>(CORE_VAR);
                    read->setVar(v2);
                    // The target is input 0 of the assignment as a bare variable, while the value
                    // at input 1 goes through a dereference, which makes it a read.
                    Expr* deref = Expr::cast(cfg2->createNode(CORE_DEREF));
                    deref->setInData(0, read);
                    Expr* assign = Expr::cast(cfg2->createNode(CORE_ASSIGN));
                    assign->setInData(0, target);
                    assign->setInData(1, deref);
                    ExprStmt* s = cfg2->create<ExprStmt>(CORE_EXPR_STMT);
                    s->setExpr(assign);
                    cfg2->insertStmt(last->outEdge(lastPort), s);
                    names2[target] = name;
                    // Empty names hide these nodes from chainsOf. The read has to go because it
                    // would add a use that a key does not have, the others because the plain
                    // function has no counterpart for them.
                    names2[read] = names2[deref] = names2[assign] = names2[s] = "";
                    assignmentOf[s] = static_cast<int>(defs.size()) - 1;
                    last = s;
                    lastPort = 0;
                }
            }
            // The analyses below hold this object unowned, so it has to outlive them; it is
            // declared first and is destroyed last.
            UseDefParams params(p.chains, p.mode);
            UseDef withAssignments(assigned, Ref<UseDefParams>::unowned(&params));
            withAssignments.doit();
            const Build want = chainsOf(withAssignments, cfg2, names2);
            // Guards the comparisons below against passing on a reference side that found no uses.
            EXPECT_FALSE(want.lists[1].empty());

            // Placed by the analysis: the same edges.
            UseDef placed(plain, Ref<UseDefParams>::unowned(&params));
            // Packing and the edge definitions both have to be set up before doit, which runs the
            // build.
            if (p.packed)
                placed.packBuilds();
            placed.addEdgeDefs(defs.data(), defs.size());
            placed.doit();
            if (p.packed) {
                ASSERT_TRUE(placed.isPacked());
                // A packed result is checked in two steps: a second build with plain lists has to
                // match the packed runs, and those lists then have to match the copy with
                // assignments.
                UseDef lists(plain, Ref<UseDefParams>::unowned(&params));
                lists.addEdgeDefs(defs.data(), defs.size());
                lists.doit();
                EXPECT_TRUE(analysistest::packedRunsAreLists(lists, placed, cfg));
                expectSame(sorted(chainsOf(lists, cfg, names)), sorted(want));
                // Each key has to have a rank in the packed result, even one whose variable
                // appears in no statement, such as u.
                for (const EdgeDef& d : defs)
                    EXPECT_GE(placed.packedRank(d.key), 0);
            } else {
                // Sorted on both sides, since here the analysis picks the places of the
                // definitions itself and may list them in another order.
                expectSame(sorted(chainsOf(placed, cfg, names)), sorted(want));
            }

            // Placed where the assignments are in the copy's order: the same lists in the same order.
            MemPool* pool = cg_pool_create(ctx);
            Array<Stmt*>* order2 = cfg2->topological(pool);
            // Every node is mapped; only statements are looked up (and cast) below.
            std::map<const Node*, Node*> plainOf;
            // nodes2 was taken before the insertions, so the new assignments are absent from this
            // map and have to be sorted out before at() is called, which throws for an unknown
            // node.
            for (std::size_t k = 0; k < nodes.size(); ++k)
                plainOf[nodes2[k]] = nodes[k];
            std::vector<Stmt*> order;
            std::vector<EdgeDef> byPlace;
            for (Stmt* s : *order2) {
                // Translates the copy's order into the plain function: an original statement
                // becomes its twin, an assignment becomes null. Null entries and byPlace grow in
                // step, so the first null belongs to byPlace[0], the second to byPlace[1]. The
                // order of defs would not do, as it follows the picked edges.
                if (auto it = assignmentOf.find(s); it != assignmentOf.end()) {
                    order.push_back(nullptr);
                    byPlace.push_back(defs[static_cast<std::size_t>(it->second)]);
                } else {
                    order.push_back(static_cast<Stmt*>(plainOf.at(s)));
                }
            }
            poolDelete(order2);
            cg_pool_destroy(ctx, pool);
            if (!p.packed) {
                UseDef given(plain, Ref<UseDefParams>::unowned(&params));
                given.addEdgeDefs(byPlace.data(), byPlace.size());
                given.doit(order.data(), static_cast<int>(order.size()));
                // Compared without sorting, because the order within each list is part of what is
                // tested here.
                expectSame(chainsOf(given, cfg, names), want);
                // The next build has none.
                given.doit();
                for (const EdgeDef& d : defs)
                    EXPECT_FALSE(given.uses(d.key).hasCurrent() || given.def_defs(d.key).hasCurrent());
            }
        }
}

} // namespace
