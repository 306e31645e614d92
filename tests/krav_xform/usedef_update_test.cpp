// Chains kept across the passes of use-def constant folding: after a pass's edits (arms of folded
// branches gone, reads folded, checks moved out in front of their statements, conditionals replaced
// by an arm, the only address taken of a variable gone) the updated chains must be those a new
// analysis finds, as sets, for every kind and mode, and what the update says changed must be what did.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "usedef_fixture.hpp"
#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

const char kScope[] = R"(scope s {
  fcn k(in p: ptr<int32>) {
    *p = *p + 1;
  }
  fcn chained(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local z: int32;
    a = 1;
    b = 5;
    z = 0;
    if (z == 1) {
      a = 2;
    } else {
      b = b + x;
    }
    if (a == 2) {
      b = x;
    }
    if (b > 4) {
      y = b + a;
    } else {
      y = x;
    }
  }
  fcn skipped(in x: int32, out y: int32) {
    local a: int32;
    local m: int32;
    a = 3;
    m = 0;
    while (m > 0) {
      a = a + x;
    }
    for (m = 0 : 1 : 2) {
      a = a + m;
    }
    y = a * 2;
  }
  fcn hoisted(in c: uint32, out y: uint32) {
    local a: uint32;
    local z: uint32;
    local t: uint32;
    a = c;
    z = 0u32;
    if (z == 1u32) {
      a = 7u32;
    }
    t = CORE_CHECK<uint32, kind=2>(5u32) + c;
    if (c > 3u32) {
      a = 2u32;
    }
    y = a + t;
  }
  fcn promoted(in x: int32, out y: int32) {
    local a: int32;
    local z: int32;
    local s: int32;
    a = 1;
    z = 0;
    s = z == 0 ? x : 4;
    if (z == 1) {
      a = 2;
    }
    y = a + s;
  }
  fcn unaliased(in c: int32, out y: int32) {
    local a: int32;
    local p: ptr<int32>;
    local z: int32;
    a = c;
    z = 0;
    if (z == 1) {
      p = &a;
      *p = 3;
    }
    y = a;
  }
  fcn escapes(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local z: int32;
    a = c;
    b = a;
    z = 0;
    if (z > 0) {
      k(&a);
      b = 1;
    } else {
      k(&b);
    }
    y = a + b;
  }
  fcn deep(in x: int32, out y: int32) {
    local a: int32;
    local z: int32;
    local t: int32;
    z = 0;
    a = x;
    t = ((((((((((z + 1) * 2) + 1) * 2) + 1) * 2) + 1) * 2) + 1) * 2) + a;
    if (z == 1) {
      a = 2;
    }
    y = ((((((((((a + 1) * 3) + 1) * 3) + 1) * 3) + 1) * 3) + 1) * 3) + t;
  }
  fcn rooted(in x: int32, out y: int32) {
    local a: int32;
    local z: int32;
    local t: int32;
    z = 0;
    a = x;
    t = ((z + 1) * 2 + z) * 2 + a;
    if (z == 1) {
      a = a + x;
    }
    y = a + t;
  }
  fcn outOfOrder(in c: int32, out y: int32) {
    local k: int32;
    local i: int32;
    local a: int32;
    local b: int32;
    local e: int32;
    e = 1;
    a = 3;
    switch (k % 4) {
    case 0: {
      loop {
      } while (i < 4) {
        if (a != a) {
        } else {
        }
      }
      e = 2;
    }
    case 1: {
      b = 3;
      if (b <= 6) {
      } else {
      }
    }
    }
    y = e;
  }
}
)";

struct UseDefUpdate : ::testing::Test {
    // Every chain entry of the graph's nodes: (map, key, other end, variable).
    using Entry = std::tuple<int, Node*, Node*, Var*>;
    static std::set<Entry> chains(const UseDef& aUseDef, Cfg* aCfg) {
        std::set<Entry> all;
        for (Node* n = aCfg->firstNode(); n; n = n->next()) {
            const UseDef::NodeIterator lists[] = {aUseDef.defs(n), aUseDef.uses(n), aUseDef.def_defs(n),
                                                  aUseDef.def_def_invs(n)};
            for (int k = 0; k < 4; ++k)
                for (UseDef::NodeIterator it = lists[k]; it.hasCurrent(); it.advance())
                    all.emplace(k, n, it.current(), it.currentVar());
        }
        return all;
    }

    // What each use's definitions are to a folder: none (null), the one, or more (kMany).
    static Node* kMany() { return reinterpret_cast<Node*>(std::uintptr_t(1)); }
    static std::map<Node*, Node*> oneDefs(const UseDef& aUseDef, Cfg* aCfg) {
        std::map<Node*, Node*> all;
        for (Node* n = aCfg->firstNode(); n; n = n->next()) {
            int count = 0;
            Node* one = nullptr;
            for (UseDef::NodeIterator it = aUseDef.defs(n); it.hasCurrent(); it.advance(), ++count)
                one = it.current();
            if (count)
                all[n] = count == 1 ? one : kMany();
        }
        return all;
    }

    // Folds aFcn pass by pass as the use-def folder does, the chains of each pass taken from a new
    // analysis, and compares the kept chains, updated after each pass, with them; where the update
    // solved again, the uses it says changed must be those whose definitions did. Answers how many
    // updates said so. aFromRoots: the removals are noted from the nodes the fold marked, where it
    // knows them (aNotedFromRoots counts those passes), as the folder does.
    static int foldAndCompare(Fcn* aFcn, int aChains, UseDefParams::Mode aMode, bool aFromRoots = false,
                              int* aNotedFromRoots = nullptr) {
        UseDef kept(aFcn, aChains, aMode);
        kept.keepForUpdate();
        kept.keepUseSerials();
        kept.doit();
        int branches = 1;
        int told = 0;
        std::map<Node*, Node*> before;
        for (int pass = 0; pass < 5 && branches > 0; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            if (pass > 0)
                kept.update();
            UseDef fresh(aFcn, aChains, aMode);
            fresh.keepUseSerials();
            fresh.doit();
            EXPECT_EQ(chains(kept, aFcn->cfg()), chains(fresh, aFcn->cfg()));
            if (aChains & UseDefParams::DefUseChains) {
                EXPECT_TRUE(analysistest::useSerialsMirrorUses(kept, aFcn->cfg()));
                EXPECT_TRUE(analysistest::useSerialsMirrorUses(fresh, aFcn->cfg()));
            }
            std::map<Node*, Node*> now = oneDefs(fresh, aFcn->cfg());
            std::vector<Node*> changed;
            if (pass > 0 && kept.changedUses(changed)) {
                ++told;
                std::set<Node*> expected;
                for (const auto& [use, def] : now)
                    if (auto it = before.find(use); it == before.end() || it->second != def)
                        expected.insert(use);
                EXPECT_EQ(std::set<Node*>(changed.begin(), changed.end()), expected);
            }
            before = std::move(now);
            ManagedCGPool pool(aFcn->ctx());
            CoreImportControl control;
            CoreUseDefVarEnv env(aFcn, nullptr, pool.pool(), &fresh);
            ConstantFold fold(aFcn, 0, 0, &control, &env, nullptr, nullptr);
            env.setConstantFold(&fold);
            fold.set_before_compaction([&](unsigned aReached, bool aMoved) {
                if (aMoved)
                    return;
                const std::vector<Node*>* marked = aFromRoots ? fold.marked_nodes() : nullptr;
                if (!marked) {
                    kept.noteRemovals(aReached);
                    return;
                }
                kept.noteRemovals(aReached, marked->data(), marked->size());
                if (aNotedFromRoots)
                    ++*aNotedFromRoots;
            });
            branches = fold.cf_cfg().second();
        }
        return told;
    }
};

// Chains kept for update and then handed on: letting go of what the update needed leaves the chains as
// they were and gives the engine's memory back to the analysis's pool; an update after it is a new analysis.
TEST_F(UseDefUpdate, KeepingNoMoreLeavesTheChainsAndDropsTheEngine) {
    CG_Ctx* c = cg_ctx_create();
    Scope* s = tyxoTest::TextScope::parse(c, kScope).scope();
    Fcn* f = tyxoTest::IrScope(s).findFcn("chained");
    ASSERT_NE(f, nullptr);
    {
        UseDef kept(f, 15, UseDefParams::WholeVarMode);
        kept.keepForUpdate();
        kept.doit();
        const std::set<Entry> before = chains(kept, f->cfg());
        ASSERT_FALSE(before.empty());
        const unsigned long long used = mempool_used_bytes(kept.pool());
        kept.keepNoMore();
        EXPECT_EQ(chains(kept, f->cfg()), before);
        EXPECT_LT(mempool_used_bytes(kept.pool()), used);
        kept.noteRemovals(0);
        kept.update();
        std::vector<Node*> changed;
        EXPECT_FALSE(kept.changedUses(changed));
        EXPECT_EQ(chains(kept, f->cfg()), before);
    }
    cg_ctx_destroy(c);
}

// The kinds every update test is run in: the use-def chains alone, and every kind kept together.
const analysistest::NamedChains kUpdateChainKinds[] = {{"use-def", UseDefParams::UseDefChains},
                                                       {"every kind", analysistest::kEveryChainKind}};

// The removals noted by climbing from every recorded node, or from the nodes the fold marked.
TEST_F(UseDefUpdate, AfterEachFoldingPassTheChainsAreThoseOfANewAnalysis) {
    // deep: reads deep in operand trees, one under a folded root and one that stays. rooted: a read
    // under a folded root and reads in an arm not reached, noted from the roots. outOfOrder: the
    // occurrences that go lie in one list at positions out of the order they were recorded in.
    const char* fcns[] = {"chained", "skipped", "hoisted", "promoted", "unaliased", "escapes", "deep", "rooted",
                          "outOfOrder"};
    const auto& modes = analysistest::kUseDefModes;
    const auto& chainKinds = kUpdateChainKinds;
    const struct {
        const char* name;
        bool fromRoots;
    } notings[] = {{"climbing", false}, {"from the marked roots", true}};
    for (const auto& noting : notings) {
        int told = 0;
        int fromRoots = 0;
        for (const auto& mode : modes)
            for (const auto& kind : chainKinds)
                for (const char* name : fcns) {
                    SCOPED_TRACE(std::string(name) + ", " + noting.name + ", " + mode.name + ", " + kind.name);
                    // Each case folds a fresh copy of the function.
                    CG_Ctx* c = cg_ctx_create();
                    Scope* s = tyxoTest::TextScope::parse(c, kScope).scope();
                    Fcn* f = tyxoTest::IrScope(s).findFcn(name);
                    ASSERT_NE(f, nullptr);
                    told += foldAndCompare(f, kind.chains, mode.mode, noting.fromRoots, &fromRoots);
                    cg_ctx_destroy(c);
                }
        // The functions whose edits only take away solve again in every mode and kind.
        EXPECT_GE(told, 3 * 2 * 3) << noting.name;
        // Most folds know what they marked.
        if (noting.fromRoots) {
            EXPECT_GE(fromRoots, 4 * 3 * 2);
        }
    }
}

// Functions long enough that the update solves again only from what the edits changed, where that
// change must travel far: aFiller statements between the constructs.
std::string farFunctions(int aFiller) {
    std::string filler;
    for (int i = 0; i < aFiller; ++i)
        filler += "    t = t + x;\n";
    const std::string locals = "    local a: int32;\n    local b: int32;\n    local t: int32;\n    local z: int32;\n"
                               "    local m: int32;\n    local u: int32;\n";
    // The arm folded at the loop's end makes its definition of a certain and takes a use and a
    // definition away: what reaches the use at the loop's head comes round the loop. The definition
    // of u made certain after the loop cuts u = 1 off from the last use, above and round the loop.
    return "scope s {\n  fcn roundTheLoop(in x: int32, in c: int32, out y: int32) {\n" + locals +
           "    a = c;\n    u = 1;\n    z = 0;\n    m = 0;\n    t = x;\n" + filler +
           "    while (m < 3) {\n      t = t + a;\n"
           "      if (z == 0) {\n        a = 5;\n      } else {\n        a = a + t;\n      }\n"
           "      m = m + 1;\n    }\n" + filler +
           "    if (z == 0) {\n      u = 2;\n    }\n" + filler + "    y = a + t + u;\n  }\n" +
           // b's only use is in the arm that goes: its definition reaches nothing after the update,
           // and the definitions of b above it are no longer cut off from anything either.
           "  fcn lastUseGone(in x: int32, in c: int32, out y: int32) {\n" + locals +
           "    b = c;\n    z = 0;\n    t = x;\n    a = x;\n    u = c;\n" + filler + "    b = x + 1;\n" + filler +
           "    if (z == 1) {\n      y = b;\n      u = 3;\n    }\n" + filler + "    y = t + a + u;\n  }\n}\n";
}

// An update that solves again from the statements the edits touched must follow each change as far
// as it goes: round a loop from its head, up a long way to the definition it no longer reaches, and
// where a use that went was a definition's last; in every mode and kind, as a new analysis finds them.
TEST_F(UseDefUpdate, ChangesAreFollowedAsFarAsTheyGo) {
    const char* fcns[] = {"roundTheLoop", "lastUseGone"};
    const auto& modes = analysistest::kUseDefModes;
    const auto& chainKinds = kUpdateChainKinds;
    const std::string text = farFunctions(150);
    int told = 0;
    for (const auto& mode : modes)
        for (const auto& kind : chainKinds)
            for (const char* name : fcns) {
                SCOPED_TRACE(std::string(name) + ", " + mode.name + ", " + kind.name);
                CG_Ctx* c = cg_ctx_create();
                Scope* s = tyxoTest::TextScope::parse(c, text.c_str()).scope();
                Fcn* f = tyxoTest::IrScope(s).findFcn(name);
                ASSERT_NE(f, nullptr);
                told += foldAndCompare(f, kind.chains, mode.mode);
                cg_ctx_destroy(c);
            }
    EXPECT_GE(told, 2 * 3 * 2);
}

// Loops within loops, long enough that the update solves again only from what the edits changed: the
// arm folded in the inner loop makes its definition of a certain, so the use of a after it in the inner
// loop is no longer reached from above the arm, nor from the outer loop round it, nor from a = c.
// aFiller statements between the constructs.
std::string nestedLoops(int aFiller) {
    std::string filler;
    for (int i = 0; i < aFiller; ++i)
        filler += "    t = t + x;\n";
    const std::string head = "(in x: int32, in c: int32, out y: int32) {\n"
                             "    local a: int32;\n    local b: int32;\n    local t: int32;\n    local z: int32;\n"
                             "    local m: int32;\n    local n: int32;\n"
                             "    a = c;\n    b = x;\n    z = 0;\n    m = 0;\n    t = x;\n" + filler;
    const std::string body = "        b = b + 1;\n"
                             "        if (z == 0) {\n          a = 5;\n        } else {\n          b = b + t;\n        }\n"
                             "        t = t + a;\n";
    const std::string inner = "      n = 0;\n      while (n < 2) {\n" + body + "        n = n + 1;\n      }\n";
    // A counted loop: its body leads back to its entry, and it leaves from the test after it.
    const std::string counted = "      for (n = 0 : 1 : 2) {\n" + body + "      }\n";
    const std::string tail = filler + "    y = a + t + b;\n  }\n";
    return "scope s {\n"
           // The inner loop ends the outer one's body: its test leads back to the outer test.
           "  fcn innerLast" + head + "    while (m < 3) {\n      m = m + 1;\n" + inner + "    }\n" + tail +
           // The same with a counted inner loop.
           "  fcn countedLast" + head + "    while (m < 3) {\n      m = m + 1;\n" + counted + "    }\n" + tail +
           // The inner loop inside the outer one's body.
           "  fcn innerInside" + head + "    while (m < 3) {\n      m = m + 1;\n" + inner +
           "      b = b + m;\n    }\n" + tail +
           // Two inner loops one after the other.
           "  fcn twoInner" + head + "    while (m < 3) {\n      m = m + 1;\n" + inner + inner +
           "      b = b + m;\n    }\n" + tail +
           // Three deep.
           "  fcn threeDeep" + head + "    while (m < 3) {\n      m = m + 1;\n      while (b < 9) {\n" + inner +
           "        b = b + 2;\n      }\n    }\n" + tail + "}\n";
}

// The merge before the test of the loop that ends aFcn's outer loop taken out: the test itself takes
// both ways in, so the statement the inner loop's way back leads to is the one the outer loop's leaves.
bool joinAtInnerTest(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        IfStmt* test = IfStmt::cast(n);
        Node* lhs = test ? test->condition()->inData(0) : nullptr; // the read of n: n's address dereferenced
        VarExpr* read = lhs && lhs->numInData() ? VarExpr::cast(lhs->inData(0)) : nullptr;
        if (!read || std::string(read->var()->name()) != "n")
            continue;
        Stmt* merge = test->pred(0);
        if (!MergeStmt::isa(merge) || merge->numInEdges() != 2)
            return false;
        cfg->disconnect(merge->outEdge(0));
        test->setNumInEdges(2);
        for (int k = 0; k < 2; ++k)
            cfg->redirectDst(merge->inEdge(k), test, k);
        merge->markForDeletion();
        cfg->makeCompact();
        return true;
    }
    return false;
}

// A change of flow inside a cycle made of several loops: the update solves the whole of it again, its
// outer loops and what leads into them included, as a new analysis finds them, in every mode and kind;
// also where one loop's way back leaves from the statement the other's leads back to.
TEST_F(UseDefUpdate, ChangesInsideNestedLoopsAreSolvedRoundEveryLoop) {
    const struct {
        const char* fcn;
        bool joinAtTest;
    } cases[] = {{"innerLast", false},   {"innerLast", true}, {"countedLast", false},
                 {"innerInside", false}, {"twoInner", false}, {"threeDeep", false}};
    const std::string text = nestedLoops(150);
    int told = 0;
    for (const auto& mode : analysistest::kUseDefModes)
        for (const auto& kind : kUpdateChainKinds)
            for (const auto& cs : cases) {
                SCOPED_TRACE(std::string(cs.fcn) + (cs.joinAtTest ? ", joined at the test, " : ", ") + mode.name +
                             ", " + kind.name);
                CG_Ctx* c = cg_ctx_create();
                Scope* s = tyxoTest::TextScope::parse(c, text.c_str()).scope();
                Fcn* f = tyxoTest::IrScope(s).findFcn(cs.fcn);
                ASSERT_NE(f, nullptr);
                if (cs.joinAtTest) {
                    ASSERT_TRUE(joinAtInnerTest(f));
                }
                told += foldAndCompare(f, kind.chains, mode.mode);
                cg_ctx_destroy(c);
            }
    EXPECT_GE(told, 6 * 3 * 2);
}

// Three assignments of a constant to a, in straight code, round a loop and in an arm, for the tests
// that take one of them out.
const char kConstAssignsText[] = R"(scope s {
  fcn f(in x: int32, in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local m: int32;
    a = c;
    b = a;
    a = 7;
    b = a + b;
    for (m = 0 : 1 : 2) {
      b = b + a;
      a = 9;
      b = a + b;
    }
    if (x > 1) {
      a = 5;
    }
    y = a + b;
  }
}
)";
const struct {
    const char* name;
    int nth; // which assignment of a constant to a, in list order
} kConstAssignCases[] = {{"straight code", 0}, {"inside a loop", 1}, {"the arm of a branch", 2}};

// kConstAssignsText parsed in aCtx: its f and the statement of the aNth assignment of a constant to a
// in f's list (null where there is none).
struct ConstAssignAt {
    Fcn* fcn = nullptr;
    ExprStmt* stmt = nullptr;
};
// aText's f and the statement of its aNth assignment to a (of a constant only where aConstOnly).
ConstAssignAt parseAssignAt(CG_Ctx* aCtx, const char* aText, int aNth, bool aConstOnly) {
    ConstAssignAt at;
    Scope* s = tyxoTest::TextScope::parse(aCtx, aText).scope();
    at.fcn = tyxoTest::IrScope(s).findFcn("f");
    if (!at.fcn)
        return at;
    for (Node* n = at.fcn->cfg()->firstNode(); n; n = n->next()) {
        ExprStmt* es = ExprStmt::cast(n);
        AssignExpr* as = es ? AssignExpr::cast(es->expr()) : nullptr;
        VarExpr* lhs = as ? VarExpr::cast(as->inData(0)) : nullptr;
        if (lhs && std::string(lhs->var()->name()) == "a" && (!aConstOnly || ConstExpr::isa(as->inData(1))) &&
            aNth-- == 0) {
            at.stmt = es;
            break;
        }
    }
    return at;
}
ConstAssignAt parseConstAssignAt(CG_Ctx* aCtx, int aNth) {
    return parseAssignAt(aCtx, kConstAssignsText, aNth, true);
}

// Its second statement reads a where the first one's definition reaches and writes it: taken out, that
// definition reaches the use below it instead, as many uses as before but another.
const char kReadAndWriteText[] = R"(scope s {
  fcn f(in x: int32, in c: int32, out y: int32) {
    local a: int32;
    a = c;
    a = a + x;
    y = a;
  }
}
)";

// An editor that takes the definition out of a statement that stays (an assignment of a constant left
// as the constant alone) changes only that variable's equations there: the update must solve them again
// from that statement up (the definitions above it now reach past it), in straight code, round a loop
// and in an arm, as a new analysis finds them.
TEST_F(UseDefUpdate, ADefinitionTakenFromAStatementThatStaysIsSolvedAgain) {
    const auto& cases = kConstAssignCases;
    const struct {
        const char* name;
        bool fromRoots;
    } notings[] = {{"climbing", false}, {"from the marked roots", true}};
    int told = 0;
    for (const auto& cs : cases)
        for (const auto& noting : notings)
            for (const auto& mode : analysistest::kUseDefModes)
                for (const auto& kind : kUpdateChainKinds) {
                    SCOPED_TRACE(std::string(cs.name) + ", " + noting.name + ", " + mode.name + ", " + kind.name);
                    CG_Ctx* c = cg_ctx_create();
                    const ConstAssignAt at = parseConstAssignAt(c, cs.nth);
                    ASSERT_NE(at.stmt, nullptr);
                    Fcn* f = at.fcn;
                    Cfg* cfg = f->cfg();
                    ExprStmt* const es = at.stmt;
                    AssignExpr* const assign = AssignExpr::cast(es->expr());
                    {
                        UseDef kept(f, kind.chains, mode.mode);
                        kept.keepForUpdate();
                        kept.keepUseSerials();
                        kept.doit();
                        const std::map<Node*, Node*> before = oneDefs(kept, cfg);
                        assign->markAndReplaceWith(Expr::cast(assign->inData(1))->clone());
                        if (noting.fromRoots) {
                            Node* roots[] = {assign};
                            kept.noteRemovals(0, roots, 1);
                        } else {
                            kept.noteRemovals(0);
                        }
                        cfg->makeCompact();
                        kept.update();
                        UseDef fresh(f, kind.chains, mode.mode);
                        fresh.keepUseSerials();
                        fresh.doit();
                        EXPECT_EQ(chains(kept, cfg), chains(fresh, cfg));
                        const std::map<Node*, Node*> now = oneDefs(fresh, cfg);
                        std::vector<Node*> changed;
                        if (kept.changedUses(changed)) {
                            ++told;
                            std::set<Node*> expected;
                            for (const auto& [use, def] : now)
                                if (auto it = before.find(use); it == before.end() || it->second != def)
                                    expected.insert(use);
                            EXPECT_EQ(std::set<Node*>(changed.begin(), changed.end()), expected);
                        }
                    }
                    cg_ctx_destroy(c);
                }
    // The update solved again (rather than building anew) in every case.
    EXPECT_EQ(told, 3 * 2 * 3 * 2);
}

// A statement taken out of the flow: the way from its predecessor now leads past it, and the uses its
// kill hid are reached from above it (the sets there gain numbers they did not have). Solved by blocks,
// the edges a definition gains are told from those the last solve kept, also where the statement read
// what the definition above reached (that definition's edges then differ though as many).
TEST_F(UseDefUpdate, AKillTakenOutOfTheFlowLetsWhatItHidReachAbove) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setStartSolver(Solver::Automatic); }
    } reset;
    const struct {
        const char* name;
        const char* text;
        int nth; // which assignment to a, in list order
        bool constOnly;
    } cases[] = {{kConstAssignCases[0].name, kConstAssignsText, kConstAssignCases[0].nth, true},
                 {kConstAssignCases[1].name, kConstAssignsText, kConstAssignCases[1].nth, true},
                 {kConstAssignCases[2].name, kConstAssignsText, kConstAssignCases[2].nth, true},
                 {"a read and a kill of the variable", kReadAndWriteText, 1, false}};
    for (const Solver solver : {Solver::Automatic, Solver::ByBlocks})
        for (const auto& cs : cases)
            for (const auto& mode : analysistest::kUseDefModes)
                for (const auto& kind : kUpdateChainKinds) {
                    SCOPED_TRACE(std::string(cs.name) + ", " + mode.name + ", " + kind.name +
                                 (solver == Solver::ByBlocks ? ", by blocks" : ""));
                    reachinguses::ReachingUses::setStartSolver(solver);
                    CG_Ctx* c = cg_ctx_create();
                    const ConstAssignAt at = parseAssignAt(c, cs.text, cs.nth, cs.constOnly);
                    ASSERT_NE(at.stmt, nullptr);
                    Fcn* f = at.fcn;
                    Cfg* cfg = f->cfg();
                    ExprStmt* const stmt = at.stmt;
                    {
                        UseDef kept(f, kind.chains, mode.mode);
                        kept.keepForUpdate();
                        kept.keepUseSerials();
                        kept.doit();
                        cfg->removeStmt(stmt);
                        kept.noteRemovals(0);
                        cfg->makeCompact();
                        kept.update();
                        UseDef fresh(f, kind.chains, mode.mode);
                        fresh.keepUseSerials();
                        fresh.doit();
                        EXPECT_EQ(chains(kept, cfg), chains(fresh, cfg));
                    }
                    cg_ctx_destroy(c);
                }
}

// Makes and frees many statements in aFcn's graph, then reads its first input in a statement at the
// start: the occurrences' serials then lie too far apart for the chains' table, and every key of the
// chains goes to its hash map, as after passes that made and freed many nodes.
void spreadSerials(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    for (int i = 0; i < 50000; ++i) {
        ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        cfg->appendStmt(s);
        cfg->eraseStmt(s);
    }
    VarExpr* v = cfg->create<VarExpr>(CORE_VAR);
    v->setVar(aFcn->inputVar(0));
    Expr* read = Expr::cast(cfg->createNode(CORE_DEREF));
    read->setInData(0, v);
    ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(read);
    cfg->insertStmt(cfg->start()->outEdge(0), s);
}

// The update where the graph is large: a statement's position found by its rank among the statements'
// serials (forced here on small functions), the edits' gaps between them included; the uses that
// changed told where the chains' keys lie in their hash map (serials far apart); and stretches of gone
// numbers too long for the narrow table of spans (made to widen at 1 here). Either way the chains must
// be a new analysis's, and the uses said to have changed those that did.
TEST_F(UseDefUpdate, LargeGraphsLayoutsGiveTheChainsAndChangesOfANewAnalysis) {
    struct Reset {
        ~Reset() {
            reachinguses::ReachingUses::setRankPositions(false);
            reachinguses::ReachingUses::setNarrowSpansUpTo(0xFFFF);
        }
    } reset;
    const std::string far = farFunctions(150);
    const struct {
        const char* text;
        const char* fcn;
    } fcns[] = {{kScope, "chained"}, {kScope, "skipped"},   {kScope, "hoisted"},      {kScope, "escapes"},
                {far.c_str(), "roundTheLoop"}, {far.c_str(), "lastUseGone"}};
    const struct {
        const char* name;
        bool ranked, spread, wideSpans;
    } layouts[] = {{"positions by rank", true, false, false},
                   {"keys in the hash map", false, true, false},
                   {"both", true, true, false},
                   {"wide spans of gone numbers", false, false, true}};
    for (const auto& layout : layouts) {
        reachinguses::ReachingUses::setRankPositions(layout.ranked);
        reachinguses::ReachingUses::setNarrowSpansUpTo(layout.wideSpans ? 1 : 0xFFFF);
        int told = 0;
        for (const auto& mode : analysistest::kUseDefModes)
            for (const auto& kind : kUpdateChainKinds)
                for (const auto& cs : fcns) {
                    SCOPED_TRACE(std::string(cs.fcn) + ", " + layout.name + ", " + mode.name + ", " + kind.name);
                    CG_Ctx* c = cg_ctx_create();
                    Scope* s = tyxoTest::TextScope::parse(c, cs.text).scope();
                    Fcn* f = tyxoTest::IrScope(s).findFcn(cs.fcn);
                    ASSERT_NE(f, nullptr);
                    if (layout.spread)
                        spreadSerials(f);
                    told += foldAndCompare(f, kind.chains, mode.mode);
                    cg_ctx_destroy(c);
                }
        EXPECT_GE(told, 3 * 2 * 3) << layout.name;
    }
}

// Solved by blocks, each update compares the edges of its solve with those the last one kept: the chains
// and the uses said to have changed are those a new analysis gives, in every mode and kind.
TEST_F(UseDefUpdate, UpdatesByBlocksGiveTheChainsAndChangesOfANewAnalysis) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setStartSolver(Solver::Automatic); }
    } reset;
    reachinguses::ReachingUses::setStartSolver(Solver::ByBlocks);
    const std::string far = farFunctions(150);
    const struct {
        const char* text;
        const char* fcn;
    } fcns[] = {{kScope, "chained"},  {kScope, "skipped"},    {kScope, "hoisted"},
                {kScope, "promoted"}, {kScope, "unaliased"},  {kScope, "escapes"},
                {kScope, "deep"},     {kScope, "outOfOrder"}, {far.c_str(), "roundTheLoop"},
                {far.c_str(), "lastUseGone"}};
    int told = 0;
    for (bool fromRoots : {false, true})
        for (const auto& mode : analysistest::kUseDefModes)
            for (const auto& kind : kUpdateChainKinds)
                for (const auto& cs : fcns) {
                    SCOPED_TRACE(std::string(cs.fcn) + (fromRoots ? ", from the roots, " : ", climbing, ") +
                                 mode.name + ", " + kind.name);
                    CG_Ctx* c = cg_ctx_create();
                    Scope* s = tyxoTest::TextScope::parse(c, cs.text).scope();
                    Fcn* f = tyxoTest::IrScope(s).findFcn(cs.fcn);
                    ASSERT_NE(f, nullptr);
                    told += foldAndCompare(f, kind.chains, mode.mode, fromRoots);
                    cg_ctx_destroy(c);
                }
    EXPECT_GE(told, 3 * 2 * 3);
}

// A function long enough that a pass's edits change the sets at few of its statements: the update then
// changes the kept lists in place. aFiller statements between the folded constructs.
std::string longFunction(int aFiller) {
    std::string filler;
    for (int i = 0; i < aFiller; ++i)
        filler += "    t = t + x;\n";
    return "scope s {\n  fcn longer(in x: int32, in c: int32, out y: int32) {\n"
           "    local a: int32;\n    local b: int32;\n    local t: int32;\n    local z: int32;\n"
           "    local m: int32;\n    local w: int32;\n"
           "    a = 1;\n    b = 5;\n    z = 0;\n    m = 0;\n    t = x;\n    w = c;\n" +
           filler +
           "    if (z == 1) {\n      a = 2;\n      w = 3;\n    } else {\n      b = b + x;\n    }\n" + filler +
           "    while (m > 0) {\n      a = a + x;\n      t = t + a;\n    }\n"
           "    if (a == 2) {\n      b = x;\n    }\n" + filler +
           "    if (c > 4) {\n      w = w + 1;\n    }\n"
           "    if (b > 4) {\n      y = b + a + w;\n    } else {\n      y = x;\n    }\n"
           "    y = y + t;\n  }\n}\n";
}

// Every (use, definition) of a use with one definition, as the chains' walk over their keys gives them.
std::set<std::pair<Node*, Node*>> usesWithOneDef(const UseDef& aUseDef) {
    std::set<std::pair<Node*, Node*>> all;
    aUseDef.forEachUseWithOneDef([&](Node* aUse, Node* aDef) { all.emplace(aUse, aDef); });
    return all;
}

// Each node's definitions in list order, with their variables.
std::vector<std::tuple<Node*, std::vector<std::pair<Node*, Var*>>>> defLists(const UseDef& aUseDef, Cfg* aCfg) {
    std::vector<std::tuple<Node*, std::vector<std::pair<Node*, Var*>>>> all;
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        std::vector<std::pair<Node*, Var*>> l;
        for (UseDef::NodeIterator it = aUseDef.defs(n); it.hasCurrent(); it.advance())
            l.emplace_back(it.current(), it.currentVar());
        if (!l.empty())
            all.emplace_back(n, std::move(l));
    }
    return all;
}

// Where the edits changed few sets, an update changes the kept lists in place: after every pass they
// must be those of an update that reports every edge again, entry by entry and in order (a reader
// takes a use's definitions in list order), and those of a new analysis as sets.
// Solved by blocks (a function too large for the sets by position), the update tells the changes from
// the edges the last solve kept instead.
TEST_F(UseDefUpdate, ListsChangedInPlaceAreThoseReportedAgain) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setStartSolver(Solver::Automatic); }
    } reset;
    const struct {
        const char* name;
        UseDefParams::Mode mode;
        int filler;
        Solver solver;
    } cases[] = {{"whole variables", UseDefParams::WholeVarMode, 40, Solver::Automatic},
                 {"killing definitions", UseDefParams::KillingDefMode, 40, Solver::Automatic},
                 {"whole variables, short", UseDefParams::WholeVarMode, 4, Solver::Automatic},
                 {"whole variables, by blocks", UseDefParams::WholeVarMode, 40, Solver::ByBlocks},
                 {"killing definitions, by blocks", UseDefParams::KillingDefMode, 40, Solver::ByBlocks},
                 {"whole variables, short, by blocks", UseDefParams::WholeVarMode, 4, Solver::ByBlocks}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        reachinguses::ReachingUses::setStartSolver(cs.solver);
        CG_Ctx* c = cg_ctx_create();
        Scope* s = tyxoTest::TextScope::parse(c, longFunction(cs.filler).c_str()).scope();
        Fcn* f = tyxoTest::IrScope(s).findFcn("longer");
        ASSERT_NE(f, nullptr);
        {
            UseDef inPlace(f, UseDefParams::UseDefChains, cs.mode);
            UseDef again(f, UseDefParams::UseDefChains, cs.mode);
            for (UseDef* u : {&inPlace, &again}) {
                u->keepForUpdate();
                u->doit();
            }
            int branches = 1;
            int passes = 0;
            for (int pass = 0; pass < 5 && branches > 0; ++pass, ++passes) {
                SCOPED_TRACE("pass " + std::to_string(pass));
                if (pass > 0) {
                    inPlace.update();
                    UseDef::setUpdatesKeepLists(false);
                    again.update();
                    UseDef::setUpdatesKeepLists(true);
                }
                EXPECT_EQ(defLists(inPlace, f->cfg()), defLists(again, f->cfg()));
                UseDef fresh(f, UseDefParams::UseDefChains, cs.mode);
                fresh.doit();
                EXPECT_EQ(chains(inPlace, f->cfg()), chains(fresh, f->cfg()));
                // The lists of uses the edits took away went too: a walk over every key meets only
                // nodes of the graph (the next pass asks them for their statements).
                EXPECT_EQ(usesWithOneDef(inPlace), usesWithOneDef(fresh));
                ManagedCGPool pool(f->ctx());
                CoreImportControl control;
                CoreUseDefVarEnv env(f, nullptr, pool.pool(), &fresh);
                ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
                env.setConstantFold(&fold);
                fold.set_before_compaction([&](unsigned aReached, bool aMoved) {
                    if (!aMoved) {
                        inPlace.noteRemovals(aReached);
                        again.noteRemovals(aReached);
                    }
                });
                branches = fold.cf_cfg().second();
            }
            EXPECT_GE(passes, 3); // the folds of the first pass make those of the second
        }
        cg_ctx_destroy(c);
    }
}

} // namespace
