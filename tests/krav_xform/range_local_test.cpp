// The per-function range analysis on functions written as text: values of definitions, uses and
// variables through branches, loops, checks and overflow, unreachable arms, the annotated listing,
// and the function's text, which the analysis leaves as it found it.

#include "krav_xform/analysis/range/localanalysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/range/rangevaluefactory.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

const char kText[] = R"(scope s {
  fcn g(in a: double, out b: double);
  fcn branches(in x: int32, in d: double, in b: bool, out r: int32) {
    local lt: int32;
    local ge: int32;
    local ne: int32;
    local bt: bool;
    local bf: bool;
    local dt: double;
    local df: double;
    local both: int32;
    local small: int32;
    local gt: int32;
    if (x < 10) {
      lt = x;
    } else {
      ge = x;
    }
    if (10 > x) {
      gt = x;
    }
    if (x > 0 && x < 10) {
      both = x;
    }
    if (x >= 0) {
      if (x <= 5) {
        if (x != 0) {
          ne = x;
        }
      }
    }
    if (b) {
      bt = b;
    } else {
      bf = b;
    }
    if (d < 1.5) {
      dt = d;
    } else {
      df = d;
    }
    small = x;
    if (x < 2.5) {
      small = x;
    }
    r = 0;
  }
  fcn loops(in n: int32, out r: int32) {
    local i: int32;
    local body: int32;
    local after: int32;
    local k: int32;
    local fi: int32;
    local fa: int32;
    i = 0;
    while (i < 100) {
      body = i;
      i = i + 1;
    }
    after = i;
    for (k = 1 : 2 : 10) {
      fi = k;
    }
    fa = k;
    r = 0;
  }
  fcn dead(in x: int32, out r: int32) {
    local z: int32;
    local a: int32;
    local c: int32;
    local e: int32;
    local nz: double;
    local zt: int32;
    local zf: int32;
    local u: int32;
    local m: int32;
    z = 0;
    if (z) {
      a = 1;
    } else {
      c = 2;
    }
    nz = -(0.0);
    if (nz) {
      zt = 1;
    } else {
      zf = 2;
    }
    for (m = 1 : 1 : 0) {
      e = m;
    }
    u = z;
    r = 0;
  }
  fcn checks(in d: double, in x: int32, out r: double) {
    local after: double;
    local y: int32;
    r = CORE_CHECK<double, kind=8>(d, 0.0, 10.0);
    after = d;
    y = CORE_CHECK<int32, kind=4>(x);
    r = r + 1.0;
  }
  fcn overflow(in a: int8, out r: int8) {
    local s: int8;
    local w: int8;
    if (a > 100) {
      s = CORE_ADD<int8, sat>(a, 100);
      w = a + 100;
    }
    r = s;
  }
  fcn calls(in x: double, out r: double) {
    local t: double;
    if (g(x) > 0.0) {
      t = 1.0;
    } else {
      t = 2.0;
    }
    r = t;
  }
  fcn missing(in a: int32, in q: bool, out r: int32) {
    local ta: int32;
    local fa: int32;
    local nc: int32;
    local add: int32;
    local sel: int32;
    ta = a;
    if (a > 0 && a < 10) {
      ta = CORE_CONDITIONAL<int32>(q, a, _);
      fa = CORE_CONDITIONAL<int32>(q, _, a);
      nc = CORE_CONDITIONAL<int32>(_, 5, 7);
      add = CORE_ADD<int32>(a, _);
      sel = CORE_CONDITIONAL<int32>(1, 5, _);
    }
    r = 0;
  }
  fcn sides(in x: int32, out r: int32) {
    local y: int32;
    local both: int32;
    local right: int32;
    local left: int32;
    y = 3;
    if (x >= 0) {
      if (x <= 10) {
        if (x > 10 - x) {
          both = x;
        }
        if (y < x) {
          right = x;
        } else {
          left = x;
        }
      }
    }
    r = 0;
  }
}
)";

// The definition of aVar in the first assignment to it from a statement whose text starts with aText.
struct Probe {
    VarExpr* lhs = nullptr;
    VarExpr* use = nullptr; // the first variable read on the right
};

class RangeLocal : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override {
        text = tyxoTest::IrScope(nullptr);
        cg_ctx_destroy(ctx);
    }
    Fcn* parse(const char* aName) {
        if (!text.scope())
            text = tyxoTest::TextScope::parse(ctx, kText);
        return text.findFcn(aName);
    }
    // With sets of earlier definitions (however few edges they stand for, as on a large function) and
    // with lists, each variable expression's value as aValueOf gives it is the same, on aFirst and on the
    // named functions.
    template <class ValueOf> void expectSetsGiveListsValues(Fcn* aFirst, ValueOf aValueOf) {
        std::vector<Fcn*> fcns{aFirst};
        for (const char* name : {"branches", "loops", "dead", "checks", "overflow", "calls", "missing"})
            fcns.push_back(parse(name));
        struct Reset {
            Reset() { reachinguses::ReachingUses::setDefDefSetsAlways(true); }
            ~Reset() {
                LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::setDefDefSets(true);
                reachinguses::ReachingUses::setDefDefSetsAlways(false);
            }
        } reset;
        for (Fcn* f : fcns) {
            ASSERT_NE(f, nullptr);
            std::vector<VarExpr*> vars;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (VarExpr* v = VarExpr::cast(n))
                    vars.push_back(v);
            std::vector<std::string> values[2];
            for (int sets = 0; sets < 2; ++sets) {
                LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::setDefDefSets(sets == 1);
                LocalAnalysis la(f, false);
                la.computeRanges();
                for (VarExpr* v : vars)
                    values[sets].push_back(aValueOf(la, v));
            }
            ASSERT_EQ(values[0].size(), vars.size());
            for (std::size_t i = 0; i < vars.size(); ++i)
                EXPECT_EQ(values[1][i], values[0][i]) << f->name() << ": " << cg_pps(vars[i]->rootStmt());
        }
    }
    // Assignments to aVar, in the order of the statements.
    std::vector<Probe> assignmentsTo(Fcn* aFcn, const char* aVar) {
        std::vector<Probe> out;
        MemPool* pool = cg_pool_create(ctx);
        Array<Stmt*>* order = aFcn->cfg()->topological(pool);
        for (int k = 0; k < order->size(); ++k) {
            ExprStmt* s = ExprStmt::cast(order->get(k));
            AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
            VarExpr* l = a ? VarExpr::cast(a->lhs()) : nullptr;
            if (!l || std::string(l->var()->name()) != aVar)
                continue;
            Probe p;
            p.lhs = l;
            std::vector<Node*> work{a->rhs()};
            while (!work.empty() && !p.use) {
                Node* n = work.back();
                work.pop_back();
                if (VarExpr* v = VarExpr::cast(n))
                    p.use = v;
                for (int i = n->numInData() - 1; i >= 0; --i)
                    if (n->inData(i))
                        work.push_back(n->inData(i));
            }
            out.push_back(p);
        }
        poolDelete(order);
        cg_pool_destroy(ctx, pool);
        return out;
    }
    std::string def(LocalAnalysis& aLa, Fcn* aFcn, const char* aVar, size_t aNth = 0) {
        std::vector<Probe> p = assignmentsTo(aFcn, aVar);
        if (aNth >= p.size())
            return "<no assignment>";
        return aLa.defRangeValue(p[aNth].lhs, nullptr).toString();
    }
    std::string use(LocalAnalysis& aLa, Fcn* aFcn, const char* aVar, size_t aNth = 0) {
        std::vector<Probe> p = assignmentsTo(aFcn, aVar);
        if (aNth >= p.size() || !p[aNth].use)
            return "<no use>";
        return aLa.useRangeValue(p[aNth].use).toString();
    }

    CG_Ctx* ctx = nullptr;
    tyxoTest::IrScope text{nullptr};
};

struct ValueCase {
    const char* fcn;
    const char* var;
    size_t nth;  // which assignment to var, in statement order
    bool atUse;  // the first variable read on its right instead of the definition
    const char* expect;
};

// Branch arms narrowed per comparison, loops widened then narrowed, loop indices, checks,
// saturating and wrapping overflow, unreachable arms.
const ValueCase kValueCases[] = {
    {"branches", "lt", 0, false, "int{-2147483648, 9}"},
    {"branches", "ge", 0, false, "int{10, 2147483647}"},
    {"branches", "gt", 0, false, "int{-2147483648, 9}"},  // 10 > x is x < 10
    {"branches", "both", 0, false, "int{1, 9}"},          // both arms of an and
    {"branches", "ne", 0, true, "int{1, 5}"},             // != 0 at the lower bound of [0, 5]
    {"branches", "bt", 0, false, "int{1, 1}"},            // a Boolean as the whole condition
    {"branches", "bf", 0, false, "int{0, 0}"},
    {"branches", "dt", 0, false, "[-Inf, 1.5]"},          // no NaN where d < 1.5 held
    {"branches", "df", 0, false, "[1.5,  Inf, NAN]"},     // NaN fails every comparison
    {"branches", "small", 1, false, "int{-2147483648, 3}"}, // x < 2.5 rounds the bound outward
    {"branches", "small", 0, false, "int{-2147483648, 2147483647}"},
    {"loops", "body", 0, false, "int{0, 99}"},
    {"loops", "i", 1, false, "int{1, 100}"},
    {"loops", "after", 0, false, "int{100, 100}"},
    {"loops", "fi", 0, false, "int{1, 10}"},
    // After the loop the index may hold one step past the elements' bound.
    {"loops", "fa", 0, false, "int{1, 12}"},
    {"dead", "a", 0, false, "bottom"},
    {"dead", "c", 0, false, "int{2, 2}"},
    {"dead", "zt", 0, false, "bottom"},   // a condition of -0.0 is false
    {"dead", "zf", 0, false, "int{2, 2}"},
    {"dead", "u", 0, true, "int{0, 0}"},
    {"checks", "after", 0, false, "[0, 10, NAN]"},
    {"checks", "r", 1, true, "[0, 10, NAN]"},
    {"overflow", "s", 0, false, "int{127, 127}"},
    {"overflow", "w", 0, false, "int{-128, 127}"},
    {"overflow", "r", 0, true, "int{127, 127}"},
    // A condition that calls a user function may go either way.
    {"calls", "r", 0, true, "int{1, 2}"},
    // A missing operand may hold any value; a missing condition selects either operand.
    {"missing", "ta", 1, false, "int{-2147483648, 2147483647}"},
    {"missing", "fa", 0, false, "int{-2147483648, 2147483647}"},
    {"missing", "nc", 0, false, "int{5, 7}"},
    {"missing", "add", 0, false, "int{-2147483648, 2147483647}"},
    {"missing", "sel", 0, false, "int{5, 5}"},
    // A comparison narrows a variable read on one side only: 10 - x reads x too, so x stays as it was.
    {"sides", "both", 0, false, "int{0, 10}"},
    // Read on the right of a comparison with another variable, on both arms.
    {"sides", "right", 0, false, "int{4, 10}"},
    {"sides", "left", 0, false, "int{0, 3}"},
};

TEST_F(RangeLocal, ValuesOfDefinitionsAndUses) {
    for (const ValueCase& c : kValueCases) {
        Fcn* f = parse(c.fcn);
        LocalAnalysis la(f, false);
        la.computeRanges();
        const std::string got = c.atUse ? use(la, f, c.var, c.nth) : def(la, f, c.var, c.nth);
        EXPECT_EQ(got, c.expect) << c.fcn << ": " << c.var << " #" << c.nth << (c.atUse ? " (use)" : "");
    }
}

// The value a definition's variable holds just before it: what its reaching definitions give (the loop
// head's constraint, the earlier assignment) or, at the start, the values of its type.
struct BeforeCase {
    const char* fcn;
    const char* var;
    size_t nth;
    const char* expect;
};
const BeforeCase kBeforeCases[] = {
    {"loops", "i", 1, "int{0, 99}"}, // the loop's constraint on i
    {"loops", "i", 0, "int{-2147483648, 2147483647}"},
    {"branches", "small", 1, "int{-2147483648, 2147483647}"},
    {"dead", "c", 0, "int{-2147483648, 2147483647}"},
    {"overflow", "r", 0, "int{-128, 127}"},
    {"checks", "r", 1, "[0, 10, NAN]"}, // the check let d through
};

TEST_F(RangeLocal, ValuesBeforeDefinitions) {
    for (const BeforeCase& c : kBeforeCases) {
        Fcn* f = parse(c.fcn);
        LocalAnalysis la(f, false);
        la.computeRanges();
        std::vector<Probe> p = assignmentsTo(f, c.var);
        ASSERT_LT(c.nth, p.size()) << c.fcn << ": " << c.var;
        EXPECT_EQ(la.useRangeOfDef(p[c.nth].lhs).toString(), c.expect)
            << c.fcn << ": " << c.var << " #" << c.nth;
    }
}

// A write of a field or an element defines its variable and reads it too (the rest of the value goes
// on): at that read it holds the whole value before the write, what the query of the value before the
// definition gives, from one definition reaching it or from several.
TEST_F(RangeLocal, PartialWritesReadTheWholeValueBeforeThem) {
    const char* text = R"(scope t {
  fcn f(in t: struct T {a: double, k: int32}, in b: bool, out r: int32, out d: double) {
    local m: matrix<int32, 1, 3>;
    local s: struct T {a: double, k: int32};
    local k: int32;
    k = 4;
    s = t;
    *matref<ptr<int32>>(&m, 0, 0) = 5;
    *matref<ptr<int32>>(&m, 0, 1) = 6;
    *matref<ptr<int32>>(&m, 0, 2) = 7;
    *(&s)->k = 1;
    if (b) {
      *matref<ptr<int32>>(&m, 0, 1) = k;
      *(&s)->k = 9;
    }
    *matref<ptr<int32>>(&m, 0, 2) = 3;
    *(&s)->k = k;
    r = matval<int32>(m, 1);
    d = s.a;
  }
})";
    // The partial writes in the statements' order: the value read at each. No definition reaches the
    // first write of m: it reads nothing yet, while before it m holds its type's values (the start's).
    struct Expect {
        const char* read;
        const char* before; // null: the value read
    };
    const Expect expect[] = {
        {"V: {[0]=bottom,[1]=bottom,[2]=bottom}",
         "V: {[0]=int{-2147483648, 2147483647},[1]=int{-2147483648, 2147483647},[2]=int{-2147483648, 2147483647}}"},
        {"V: {[0]=int{5, 5},[1]=int{-2147483648, 2147483647},[2]=int{-2147483648, 2147483647}}", nullptr},
        {"V: {[0]=int{5, 5},[1]=int{6, 6},[2]=int{-2147483648, 2147483647}}", nullptr},
        {"S: {#0:unknown,#1:int{-2147483648, 2147483647}}", nullptr},
        {"V: {[0]=int{5, 5},[1]=int{6, 6},[2]=int{7, 7}}", nullptr},
        {"S: {#0:unknown,#1:int{1, 1}}", nullptr},
        {"V: {[0]=int{5, 5},[1]=int{4, 6},[2]=int{7, 7}}", nullptr},
        {"S: {#0:unknown,#1:int{1, 9}}", nullptr},
    };
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    ASSERT_NE(f, nullptr);
    LocalAnalysis la(f, false);
    la.computeRanges();
    std::vector<VarExpr*> writes;
    MemPool* order = cg_pool_create(ctx);
    Array<Stmt*>* stmts = f->cfg()->topological(order);
    for (int k = 0; k < stmts->size(); ++k)
        walkOperandTree(static_cast<Node*>(stmts->get(k)), [&](Node* aNode) {
            // (a whole write's target stands right below its assignment)
            VarExpr* v = VarExpr::cast(aNode);
            if (v && LocalAnalysisCfgInfo::isDefVarExpr(v) && !AssignExpr::isa(v->outData()))
                writes.push_back(v);
            return true;
        });
    poolDelete(stmts);
    cg_pool_destroy(ctx, order);
    ASSERT_EQ(writes.size(), std::size(expect));
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const std::string at = cg_pps(writes[k]->rootStmt());
        EXPECT_EQ(la.useRangeValue(writes[k]).toString(), expect[k].read) << at;
        EXPECT_EQ(la.useRangeOfDef(writes[k]).toString(), expect[k].before ? expect[k].before : expect[k].read)
            << at;
    }
}

// The values before whole definitions come from the sets of earlier definitions the chains hand over,
// united over a tree of the definitions' order: they must be those the lists give, united one by one. A
// nest assigns each level its own constant (integers and fractions), so each definition's union is of
// another stretch of levels; structures and matrices written whole are no numbers (united one by one in
// the lists' order); partial writes and writes through a cast keep lists of their own.
TEST_F(RangeLocal, ValuesBeforeDefinitionsFromSetsAreThoseFromLists) {
    std::string nest = "scope n {\n  fcn f(in a: uint32, in t: struct T {a: double, k: int32}, in q: matrix<int32, 1, 3>, "
                       "out r: uint32, out d: double) {\n    local k: uint32;\n    local s: struct T {a: double, k: int32};\n"
                       "    local m: matrix<int32, 1, 3>;\n    k = 0u32;\n    r = 7u32;\n    d = a;\n    s = t;\n";
    const int depth = 12;
    for (int j = 0; j < depth; ++j)
        nest += "    while (k < 20u32) {\n";
    nest += "    k = k + 1u32;\n    m = q;\n";
    for (int j = 0; j < depth; ++j) {
        nest += "    }\n    r = " + std::to_string(j * j) + "u32;\n";
        nest += j % 2 ? "    d = " + std::to_string(j) + ".5;\n" : "    d = " + std::to_string(3 * j) + ".0;\n";
        if (j % 3 == 0)
            nest += "    s = t;\n    m = q;\n";
        if (j % 4 == 1)
            nest += "    *(&s)->k = " + std::to_string(j) + ";\n    *matref<ptr<int32>>(&m, 0, 1) = 2;\n";
    }
    nest += "    r = r + k;\n    d = d + s.a;\n  }\n}\n";
    const tyxoTest::IrScope nestScope = tyxoTest::TextScope::parse(ctx, nest);
    expectSetsGiveListsValues(nestScope.findFcn("f"), [](LocalAnalysis& aLa, VarExpr* aV) {
        return LocalAnalysisCfgInfo::isDefVarExpr(aV) ? aLa.useRangeOfDef(aV).toString() : std::string();
    });
}

// A constraint whose fact is read where it stands reads nothing: the definitions reaching it are found
// from its earlier ones, in the sets by inverting their intervals. Every value at a read and of a
// definition is the same with sets and with lists, on the nest (constraints reaching constraints, and
// themselves around the loops) and on the named functions.
TEST_F(RangeLocal, ValuesPastVirtualConstraintsFromSetsAreThoseFromLists) {
    std::string nest = "scope n {\n  fcn f(in a: uint32, in b: int32, out r: uint32, out e: int32) {\n"
                       "    local k: uint32;\n    k = 0u32;\n    r = a;\n    e = b;\n";
    const int depth = 10;
    for (int j = 0; j < depth; ++j)
        nest += j % 3 == 1 ? "    while (k < 30u32 && b > " + std::to_string(j) + ") {\n" : "    while (k < 30u32) {\n";
    nest += "    k = k + 1u32;\n";
    for (int j = 0; j < depth; ++j) {
        nest += "    }\n    r = k + a;\n";
        if (j % 2)
            nest += "    if (b < " + std::to_string(j) + ") {\n      e = b;\n    }\n";
    }
    nest += "  }\n}\n";
    const tyxoTest::IrScope nestScope = tyxoTest::TextScope::parse(ctx, nest);
    expectSetsGiveListsValues(nestScope.findFcn("f"), [](LocalAnalysis& aLa, VarExpr* aV) {
        return (LocalAnalysisCfgInfo::isDefVarExpr(aV) ? aLa.defRangeValue(aV, aV->var()) : aLa.useRangeValue(aV))
            .toString();
    });
}

TEST_F(RangeLocal, FunctionTextIsUnchanged) {
    for (const char* name : {"branches", "loops", "dead", "checks", "overflow", "calls", "missing"}) {
        Fcn* f = parse(name);
        const std::string before = emitTyxoFcn(f);
        const std::uint64_t count = f->cfg()->modCount();
        {
            LocalAnalysis la(f, false);
            if (std::string(name) != "calls") { // its only condition reads no variable
                EXPECT_GT(f->cfg()->modCount(), count) << name << ": the inserted assignments count as edits";
            }
            la.computeRanges();
            EXPECT_EQ(emitTyxoFcn(f), before) << name;
        }
        {
            LocalAnalysis never(f, true); // destroyed without running
        }
        EXPECT_EQ(emitTyxoFcn(f), before) << name;
    }
}

// The constraint assignments go with their trees when the information goes. A graph compact before
// the analysis is compact after it without a compaction's walk; one that held garbage before, or that a
// client edited while the information lived, is compacted as a whole.
TEST_F(RangeLocal, ConstraintAssignmentsLeaveNothingBehind) {
    enum class Before { Compact, Garbage, EditedDuring };
    const struct {
        const char* name;
        Before before;
    } cases[] = {{"compact", Before::Compact}, {"garbage before", Before::Garbage},
                 {"edited while it lived", Before::EditedDuring}};
    for (const auto& c : cases) {
        text = tyxoTest::IrScope(nullptr);
        Fcn* f = parse("branches");
        Cfg* cfg = f->cfg();
        cfg->makeCompact();
        std::vector<Probe> lt = assignmentsTo(f, "lt");
        ASSERT_EQ(lt.size(), 1u);
        SeseStmt* victim = SeseStmt::cast(lt[0].lhs->rootStmt());
        ASSERT_NE(victim, nullptr);
        if (c.before == Before::Garbage)
            cfg->removeStmt(victim); // left for a compaction to free
        const std::string before = emitTyxoFcn(f);
        const int nodesBefore = cfg->numNodes() - (c.before == Before::EditedDuring ? 3 : 0);
        MemPool* pool = cg_pool_create(ctx);
        LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
        ASSERT_FALSE(info->constraints().empty()) << c.name;
        if (c.before == Before::EditedDuring)
            cfg->removeStmt(victim);
        poolDelete(info);
        cg_pool_destroy(ctx, pool);
        EXPECT_FALSE(cfg->hasGarbage()) << c.name;
        EXPECT_NE(cfg->compactionMark(), Cfg::kNoCompactionMark) << c.name;
        if (c.before != Before::EditedDuring) {
            EXPECT_EQ(emitTyxoFcn(f), before) << c.name;
        }
        if (c.before == Before::Compact) {
            EXPECT_EQ(cfg->numNodes(), nodesBefore) << c.name;
        }
    }
}

// While the analysis runs, the function carries its constraint assignments; printed then, the text
// reads back into the same function.
TEST_F(RangeLocal, FunctionWithConstraintAssignmentsPrintsAndParsesBack) {
    // An index vector that reads other variables is copied under a constraint node; a condition that
    // does is copied as the assignment's right-hand side; one read where it stands leaves a virtual
    // assignment; checks narrow through clones of the check.
    const char* copied = R"(scope t {
  fcn pair(in x: int32, in y: int32, out r: int32) {
    r = 0;
    if (x < y) {
      r = x;
    }
  }
})";
    const char* bounded = R"(scope t {
  fcn upto(in n: int32, out r: int32) {
    local i: int32;
    r = 0;
    for (i = 0 : 1 : n) {
      r = i;
    }
  }
})";
    struct Case {
        const char* name;
        const char* scope; // the fixture's when null
        bool constraintNode;
    };
    const Case cases[] = {{"branches", nullptr, false},
                          {"loops", nullptr, false},
                          {"checks", nullptr, false},
                          {"pair", copied, false},
                          {"upto", bounded, true}};
    for (const Case& c : cases) {
        const char* name = c.name;
        text = tyxoTest::IrScope(nullptr);
        if (c.scope)
            text = tyxoTest::TextScope::parse(ctx, c.scope);
        Fcn* f = c.scope ? text.findFcn(name) : parse(name);
        ASSERT_NE(f, nullptr) << name;
        const std::string before = emitTyxo(text.scope());
        LocalAnalysis la(f, false);
        const std::string during = emitTyxo(text.scope());
        EXPECT_EQ(during.find("CORE_RA_CSTR") != std::string::npos, c.constraintNode) << name;
        EXPECT_NE(during, before) << name;
        tyxoTest::IrScope again = tyxoTest::TextScope::parse(ctx, during);
        ASSERT_NE(again.scope(), nullptr) << name;
        EXPECT_EQ(emitTyxo(again.scope()), during) << name;
        la.computeRanges();
    }
}

TEST_F(RangeLocal, OverflowVerdictsWithAndWithoutSaturation) {
    Fcn* f = parse("overflow");
    std::vector<Probe> s = assignmentsTo(f, "s");
    std::vector<Probe> w = assignmentsTo(f, "w");
    ASSERT_EQ(s.size(), 1u);
    Node* sat = AssignExpr::cast(s[0].lhs->outData())->rhs();
    Node* wrap = AssignExpr::cast(w[0].lhs->outData())->rhs();
    {
        LocalAnalysis la(f, false);
        la.computeRanges();
        EXPECT_TRUE(la.nodeOverflows(sat).isTrue());
        EXPECT_TRUE(la.nodeOverflows(wrap).isTrue());
        EXPECT_TRUE(la.nodeOverflows(s[0].use->outData()).isFalse());
        EXPECT_EQ(la.exprRangeCached(sat).toString(), "int{127, 127}");
    }
    {
        LocalAnalysis la(f, true); // no saturation: out of range is the type's full range
        la.computeRanges();
        EXPECT_TRUE(la.nodeOverflows(sat).isTrue());
        EXPECT_EQ(la.exprRangeCached(sat).toString(), "int{-128, 127}");
        EXPECT_EQ(def(la, f, "s"), "int{-128, 127}");
    }
}

TEST_F(RangeLocal, VariableRanges) {
    Fcn* f = parse("loops");
    LocalAnalysis la(f, false);
    la.computeRanges();
    auto var = [&](const char* aName) {
        for (Symbol* sym = f->localScope()->head(); sym; sym = sym->next())
            if (std::string(sym->name()) == aName)
                return Var::cast(sym);
        for (int k = 0; k < f->numInputs(); ++k)
            if (std::string(f->inputVar(k)->name()) == aName)
                return f->inputVar(k);
        return static_cast<Var*>(nullptr);
    };
    EXPECT_EQ(la.varRange(var("i")).toString(), "int{0, 100}");
    EXPECT_EQ(la.varRange(var("n")).toString(), "int{-2147483648, 2147483647}");
    EXPECT_EQ(la.varRangeValue(var("body")).toString(), "int{0, 99}");
    AssertionRecorder rec;
    EXPECT_TRUE(la.varRange(nullptr).isInvalid());
    EXPECT_TRUE(rec.contains("Var::isa(aVar)"));
}

TEST_F(RangeLocal, EvaluationOrderIsPostOrder) {
    const char* text = R"(scope t {
  fcn f(in x: int32, out r: int32) {
    local a: int32;
    local b: int32;
    a = 1;
    b = a;
    r = b;
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    MemPool* pool = cg_pool_create(ctx);
    LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
    std::vector<std::string> names;
    for (int k = 0; k < info->numNodes(); ++k)
        names.push_back(VarExpr::cast(info->nodeAt(k))->var()->name());
    EXPECT_EQ(names, (std::vector<std::string>{"r", "b", "a"}));
    EXPECT_EQ(info->getDefIndex(VarExpr::cast(info->nodeAt(2))), 2);
    EXPECT_TRUE(info->constraints().empty());
    poolDelete(info);
    cg_pool_destroy(ctx, pool);
}

// A statement marked for deletion but still in the flow is left out of the chains' order, not out of
// the records: the evaluation order is the same as without the mark, wherever the statement stands.
TEST_F(RangeLocal, StatementMarkedForDeletionKeepsItsPlaceInTheOrder) {
    const char* text = R"(scope t {
  fcn f(in x: int32, out r: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    a = 1;
    b = a;
    if (x < 3) {
      c = b;
    }
    r = c;
  }
})";
    auto order = [&](const char* aMarked) {
        tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = sc.findFcn("f");
        if (aMarked) {
            std::vector<Probe> p = assignmentsTo(f, aMarked);
            EXPECT_EQ(p.size(), 1u) << aMarked;
            if (!p.empty())
                p[0].lhs->rootStmt()->markForDeletion();
        }
        MemPool* pool = cg_pool_create(ctx);
        LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
        std::vector<std::string> names;
        for (int k = 0; k < info->numNodes(); ++k) {
            VarExpr* v = VarExpr::cast(info->nodeAt(k));
            // A head's place names its statement, whose record leads back to the place.
            Stmt* head = v ? nullptr : Stmt::cast(info->nodeAt(k));
            const bool placed = head && IfStmt::isa(head) && info->headNodeOfStmt(head) == k;
            names.push_back(v ? std::string(v->var()->name()) + "#" + std::to_string(info->getDefIndex(v))
                              : placed ? "head" : "unplaced head");
        }
        poolDelete(info);
        cg_pool_destroy(ctx, pool);
        return names;
    };
    const std::vector<std::string> plain = order(nullptr);
    ASSERT_EQ(plain.size(), 7u); // four definitions, the head, the two constraint assignments' definitions
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "head"), 1);
    for (const char* marked : {"a", "b", "c", "r"})
        EXPECT_EQ(order(marked), plain) << marked;
}

// The records of the information are found by node serial; serials are unique only within a graph, so
// the nodes of another function (the same statements, hence the same serials) must find nothing.
TEST_F(RangeLocal, NodesOfAnotherFunctionHaveNoRecords) {
    const char* text = R"(scope t {
  fcn f(in x: int32, out r: int32) {
    local a: int32;
    a = 1;
    if (a < x) {
      r = a;
    } else {
      r = 0;
    }
  }
  fcn g(in x: int32, out r: int32) {
    local a: int32;
    a = 1;
    if (a < x) {
      r = a;
    } else {
      r = 0;
    }
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    Fcn* g = sc.findFcn("g");
    MemPool* pool = cg_pool_create(ctx);
    LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
    ASSERT_GT(info->getNumDefs(), 1);
    int ownDefs = 0, ownRecords = 0;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        if (VarExpr* v = VarExpr::cast(n); v && info->defIndexOrNone(v) >= 0)
            ++ownDefs;
        if (Stmt* s = Stmt::cast(n); s && info->getStmtInfo(s))
            ++ownRecords;
    }
    EXPECT_EQ(ownDefs, info->getNumDefs());
    EXPECT_GT(ownRecords, 0);
    for (Node* n = g->cfg()->firstNode(); n; n = n->next()) {
        if (VarExpr* v = VarExpr::cast(n)) {
            EXPECT_EQ(info->defIndexOrNone(v), -1) << v->var()->name();
            EXPECT_EQ(info->getConstraint(v), nullptr) << v->var()->name();
        }
        if (Stmt* s = Stmt::cast(n)) {
            EXPECT_EQ(info->getStmtInfo(s), nullptr) << n->opName();
            EXPECT_FALSE(info->isConstraintAssignment(s)) << n->opName();
        }
    }
    poolDelete(info);
    cg_pool_destroy(ctx, pool);
}

// A client edits the function after the analysis: the nodes it frees may come back as new nodes at
// the same addresses, which must not find the values of the freed ones.
TEST_F(RangeLocal, NodeMadeWhereAFreedOneWasHasNoValues) {
    Fcn* f = parse("dead");
    ASSERT_NE(f, nullptr);
    LocalAnalysis la(f, false);
    la.computeRanges();
    std::vector<Probe> u = assignmentsTo(f, "u");
    ASSERT_EQ(u.size(), 1u);
    ASSERT_NE(u[0].use, nullptr);
    ASSERT_EQ(la.defRangeValue(u[0].lhs, nullptr).toString(), "int{0, 0}");
    ASSERT_EQ(la.useRangeValue(u[0].use).toString(), "int{0, 0}");
    const Node* freedDef = u[0].lhs;
    const Node* freedUse = u[0].use;
    Var* z = u[0].use->var();
    remove_sese(u[0].lhs->rootStmt());
    f->cfg()->makeCompact();
    // The pool hands freed nodes out again; make nodes until both addresses are taken.
    NodeFactory nf(f);
    VarExpr* atDef = nullptr;
    VarExpr* atUse = nullptr;
    for (int k = 0; k < 256 && !(atDef && atUse); ++k) {
        VarExpr* v = nf.varExpr(z);
        if (v == freedDef)
            atDef = v;
        if (v == freedUse)
            atUse = v;
    }
    ASSERT_TRUE(atDef && atUse) << "the pool gave no freed address back";
    // What a node the analysis never saw gets: its type's values, or the unknown value.
    EXPECT_EQ(la.defRangeValue(atDef, z).toString(), "int{-2147483648, 2147483647}");
    EXPECT_EQ(la.useRangeValue(atUse).toString(), "unknown");
    EXPECT_EQ(la.useRangeValue(atDef).toString(), "unknown");
    EXPECT_EQ(la.useRangeOfDef(atUse).toString(), "unknown");
}

// The engine keeps what it needs per variable expression in arrays by a number the walk gives: every
// variable expression of the walked statements has its own, a definition its index, the others the
// numbers after the definitions with none left out; a node of another function has none. The reader
// records found through it are those of the expression's own statement.
TEST_F(RangeLocal, EveryWalkedVariableExpressionHasItsOwnNumber) {
    for (const char* name : {"branches", "loops", "dead", "checks", "overflow", "missing"}) {
        Fcn* f = parse(name);
        Fcn* other = parse(std::string(name) == "loops" ? "dead" : "loops");
        ASSERT_NE(f, nullptr) << name;
        MemPool* pool = cg_pool_create(ctx);
        LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
        const std::size_t numbers = info->numVarExprNumbers();
        std::vector<int> seen(numbers, 0);
        std::size_t numbered = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            VarExpr* v = VarExpr::cast(n);
            if (!v)
                continue;
            const int num = info->varExprNumber(v);
            const int def = info->defIndexOrNone(v);
            // A number is no constraint: only a constraint's own definition has one.
            if (Constraint* c = info->getConstraint(v)) {
                EXPECT_EQ(c->fLhs, v) << name << " " << v->var()->name();
            }
            if (def >= 0) {
                EXPECT_EQ(num, def) << name << " " << v->var()->name();
            } else if (num >= 0) {
                EXPECT_GE(num, info->getNumDefs()) << name << " " << v->var()->name();
            }
            if (num < 0)
                continue;
            ASSERT_LT(static_cast<std::size_t>(num), numbers) << name;
            EXPECT_EQ(seen[static_cast<std::size_t>(num)]++, 0)
                << name << ": number " << num << " given twice";
            ++numbered;
            EXPECT_EQ(info->readerStmtInfo(v), info->stmtInfoIndex(v->rootStmt()))
                << name << " " << v->var()->name();
        }
        EXPECT_EQ(numbered, numbers) << name;
        EXPECT_GT(numbers, static_cast<std::size_t>(info->getNumDefs())) << name;
        for (Node* n = other->cfg()->firstNode(); n; n = n->next())
            if (VarExpr* v = VarExpr::cast(n)) {
                EXPECT_EQ(info->varExprNumber(v), -1) << name;
                EXPECT_EQ(info->readerStmtInfo(v), LocalAnalysisCfgInfo::kReaderUnknown) << name;
            }
        poolDelete(info);
        cg_pool_destroy(ctx, pool);
    }
}

TEST_F(RangeLocal, AnnotatedListing) {
    const char* text = R"(scope t {
  fcn f(in x: int8, out r: int8) {
    if (x > 100) {
      r = x;
    } else {
      r = 0;
    }
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    LocalAnalysis la(f, false);
    la.computeRanges();
    // The value tables follow the statements, one line per entry of a node of the statement.
    EXPECT_EQ(la.impl()->annotatedText(), R"(function f(x: int) -> (r: int)
{
  0: start
  1: if (@x[int{-128, 127}][~Overflows <p/>int{-128, 127}] > 100[~Overflows <p/>int{100, 100}])[~Overflows <p/>int{0, 1}] then 2 else 3
      x: useRange: int{-128, 127}
  2: (r[int{101, 127}] = @x[int{101, 127}][~Overflows <p/>int{101, 127}])[~Overflows <p/>int{101, 127}]  -> 4
      r: defRange: int{101, 127}
      x: useRange: int{101, 127}
  3: (r[int{0, 0}] = 0[~Overflows <p/>int{0, 0}])[~Overflows <p/>int{0, 0}]
      r: defRange: int{0, 0}
  4: merge
  5: end
}
)");
    // Once asked for, the variables' ranges follow the header.
    la.varRange(f->ioVar(1));
    const std::string listed = la.impl()->annotatedText();
    EXPECT_EQ(listed.substr(0, listed.find("{\n")), "function f(x: int) -> (r: int)\n      r: varRange: int{0, 127}\n");
}

// The constraints' records: each keeps what it was made with while later ones fill its block and the
// blocks after it, no two share room, and each is found by its number in the order made (the first
// block is smaller than the others: the numbers past it are where a wrong block size shows).
TEST(RangeConstraintStore, RecordsKeepTheirFieldsAcrossBlocks) {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = cg_pool_create(ctx);
    {
        ConstraintStore store(pool);
        // Distinct stand-in addresses: the records only hold them.
        std::vector<char> names(2 * 200);
        auto at = [&](std::size_t i) { return static_cast<void*>(&names[i]); };
        std::vector<Constraint*> made;
        const Constraint::Kind kinds[] = {Constraint::Kind::Check, Constraint::Kind::If, Constraint::Kind::For};
        for (std::size_t i = 0; i < 200; ++i) {
            made.push_back(
                store.make(kinds[i % 3], static_cast<Expr*>(at(2 * i)), static_cast<VarExpr*>(at(2 * i + 1))));
            made.back()->fOnTrueBranch = i % 2 == 0;
        }
        std::vector<Constraint*> sorted = made;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_GE(reinterpret_cast<char*>(sorted[i]) - reinterpret_cast<char*>(sorted[i - 1]),
                      static_cast<std::ptrdiff_t>(sizeof(Constraint)));
        ASSERT_EQ(store.size(), made.size());
        std::size_t walked = 0;
        for (Constraint* c : store)
            EXPECT_EQ(c, made[walked++]) << walked;
        EXPECT_EQ(walked, made.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Constraint* c = made[i];
            EXPECT_EQ(store.at(i), c) << i;
            EXPECT_EQ(static_cast<void*>(c->fExpr), at(2 * i)) << i;
            EXPECT_EQ(static_cast<void*>(c->fLhs), at(2 * i + 1)) << i;
            EXPECT_EQ(c->fKind, kinds[i % 3]) << i;
            EXPECT_EQ(c->fOnTrueBranch, i % 2 == 0) << i;
        }
    }
    cg_pool_destroy(ctx, pool);
    cg_ctx_destroy(ctx);
}

// The results' and the evaluations' tables: a record made once the first block is full stays where it
// was made while the table grows, the first block's records keep their contents while it grows, each
// index names its own record, and a moved table keeps them.
TEST(RangeStableBlocks, RecordsStayWhereTheyWereMadeOnceTheFirstBlockIsFull) {
    struct Rec {
        std::size_t fValue = 0;
        std::string fText; // a record with a destructor of its own
    };
    constexpr std::size_t kFirst = 1024;
    for (const std::size_t count : {1u, 16u, 17u, 1023u, 1024u, 1025u, 2048u, 5000u}) {
        StableBlocks<Rec> table;
        std::vector<const Rec*> made;
        for (std::size_t i = 0; i < count; ++i) {
            Rec& r = table.emplace_back();
            EXPECT_EQ(r.fValue, 0u);
            r.fValue = i, r.fText = std::to_string(i);
            made.push_back(&r);
        }
        ASSERT_EQ(table.size(), count);
        std::vector<const Rec*> at;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(table[i].fValue, i) << count << " records, record " << i;
            ASSERT_EQ(table[i].fText, std::to_string(i));
            if (i >= kFirst)
                ASSERT_EQ(&table[i], made[i]) << count << " records, record " << i;
            at.push_back(&table[i]);
        }
        std::sort(at.begin(), at.end());
        EXPECT_EQ(std::adjacent_find(at.begin(), at.end()), at.end()) << count;
        // A span in one block is handed out as one run of records; one across a block's end, empty or
        // past the records is not (writing it through one pointer would leave the block).
        const std::size_t spans[][2] = {{0, 1}, {0, count}, {5, 9}, {1000, 1024}, {1020, 1030}, {1023, 1025},
                                        {1024, 1030}, {2047, 2049}, {3, 3}, {count - 1, count + 1}};
        for (const auto& span : spans) {
            const std::size_t from = span[0], to = span[1];
            const bool whole = from < to && to <= count && from / kFirst == (to - 1) / kFirst;
            Rec* run = table.inOneBlock(from, to);
            ASSERT_EQ(run != nullptr, whole) << count << " records, span " << from << ".." << to;
            for (std::size_t k = from; run && k < to; ++k)
                ASSERT_EQ(&run[k - from], &table[k]) << count << " records, span " << from << ".." << to;
        }
        const Rec* last = &table[count - 1];
        StableBlocks<Rec> moved = std::move(table);
        EXPECT_EQ(table.size(), 0u);
        ASSERT_EQ(moved.size(), count);
        EXPECT_EQ(&moved[count - 1], last);
        EXPECT_EQ(moved[count - 1].fText, std::to_string(count - 1));
    }
}

// The listing written as it is made is the annotated text, byte for byte, however many chunks of its
// buffer it fills (a long one crosses their ends in the middle of lines and of single writes).
TEST_F(RangeLocal, PrintedListingIsTheAnnotatedText) {
    std::string longBody;
    for (int i = 0; i < 800; ++i)
        longBody += "    if (x > " + std::to_string(i % 120) + ") { r = r + x; } else { r = " + std::to_string(i) + "; }\n";
    const std::string cases[] = {
        "scope t {\n  fcn f(in x: int8, out r: int8) {\n    r = 0;\n  }\n}",
        "scope t {\n  fcn f(in x: int32, out r: int32) {\n    r = 0;\n" + longBody + "  }\n}",
    };
    for (const std::string& text : cases) {
        tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = sc.findFcn("f");
        ASSERT_NE(f, nullptr);
        LocalAnalysis la(f, false);
        la.computeRanges();
        la.varRange(f->ioVar(1));
        const std::string expected = la.impl()->annotatedText();
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        la.impl()->printAnnotated(out);
        std::string printed(static_cast<std::size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        ASSERT_EQ(std::fread(printed.data(), 1, printed.size(), out), printed.size());
        std::fclose(out);
        EXPECT_EQ(printed, expected) << expected.size() << " bytes";
        // The text as it was before: printing it again does not change it.
        EXPECT_EQ(la.impl()->annotatedText(), expected);
    }
}

struct ConstraintCase {
    const char* name;
    const char* stmts;
    size_t expect;
};

// Which statements carry facts: a check that writes its own variable, a check under a short-circuit
// operator and a pass-through check carry none; a check of a check one; a comparison of two tracked
// variables one pair per variable; a counted loop one for its index.
const ConstraintCase kConstraintCases[] = {
    {"self check", "x = CORE_CHECK<int32, kind=4>(x);", 0},
    {"check", "y = CORE_CHECK<int32, kind=4>(x);", 1},
    {"check of check", "y = CORE_CHECK<int32, kind=4>(CORE_CHECK<int32, kind=1>(x));", 1},
    {"under and", "b = (x > 0) && (CORE_CHECK<int32, kind=4>(x) > 1);", 0},
    {"pass-through inside", "y = CORE_CHECK<int32, kind=4>(CORE_CHECK<int32, kind=2>(x));", 0},
    {"two variables", "if (x < y) {\n      y = 1;\n    }", 4},
    {"one variable twice", "if (x > 0 && x < 10) {\n      y = 1;\n    }", 4},
    {"counted loop", "for (y = 1 : 1 : 3) {\n      x = y;\n    }", 1},
    {"untracked 53-bit", "if (w < 3) {\n      y = 1;\n    }", 0},
};

TEST_F(RangeLocal, ConstraintsMadePerStatement) {
    for (const ConstraintCase& c : kConstraintCases) {
        const std::string text = std::string("scope t {\n  fcn f(in x: int32, in y: int32, in w: int53, out b: bool) {\n    ") +
                                 c.stmts + "\n  }\n}\n";
        tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = sc.findFcn("f");
        const std::string before = emitTyxoFcn(f);
        MemPool* pool = cg_pool_create(ctx);
        LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
        EXPECT_EQ(info->constraints().size(), c.expect) << c.name;
        for (Constraint* k : info->constraints()) {
            EXPECT_TRUE(info->isConstraintAssignment(k->stmt())) << c.name;
            // A branch's or loop's assignment with a copied fact reads the variable it writes; one whose
            // fact is read where it stands is a virtual assignment, reading nothing.
            if (k->fKind != Constraint::Kind::Check && k->source()) {
                EXPECT_EQ(ExprTools::getDerefVar(k->source()), k->fLhs->var()) << c.name;
            } else if (k->fKind != Constraint::Kind::Check) {
                EXPECT_TRUE(VirtualAssignExpr::isa(k->fLhs->outData())) << c.name;
            }
        }
        poolDelete(info);
        cg_pool_destroy(ctx, pool);
        EXPECT_EQ(emitTyxoFcn(f), before) << c.name;
    }
}

TEST_F(RangeLocal, CheckNoValuePassesIsTaggedAndKeepsTheValue) {
    const char* text = R"(scope t {
  fcn f(in d: double, out r: double) {
    local q: double;
    local after: double;
    q = 20.0;
    r = CORE_CHECK<double, kind=8>(q, 0.0, 10.0);
    after = q;
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    std::vector<Probe> r = assignmentsTo(f, "r");
    ASSERT_EQ(r.size(), 1u);
    Node* check = AssignExpr::cast(r[0].lhs->outData())->rhs();
    LocalAnalysis la(f, false);
    la.computeRanges();
    EXPECT_EQ(def(la, f, "after"), "int{20, 20}"); // not narrowed to nothing
    ASSERT_TRUE(CheckNodeAlwaysFalseTag::categoryIsRegistered(ctx));
    EXPECT_NE(CheckNodeAlwaysFalseTag::getTag(check), nullptr);
}

// Statements between a while loop's head and its test run on every arrival at the test, the first
// included, so they are as reachable as the loop itself, also when they compute the tested value.
TEST_F(RangeLocal, WhileConditionComputedBeforeItsTest) {
    const char* text = R"(scope t {
  fcn f(in n: int32, out r: int32) {
    local i: int32;
    local k: int32;
    local body: int32;
    local after: int32;
    local last: int32;
    local c: bool;
    local j: int32;
    local jn: int32;
    i = 0;
    while (i < 100) {
      body = i;
      i = i + 1;
    }
    after = k;
    last = i;
    j = 0;
    while (c) {
      j = j + 1;
    }
    jn = j;
    r = 0;
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    // The statements in flow order (the text form has no while loop with statements before its test).
    auto statements = [&] {
        std::vector<Stmt*> out;
        MemPool* pool = cg_pool_create(ctx);
        Array<Stmt*>* order = f->cfg()->topological(pool);
        for (int n = 0; n < order->size(); ++n)
            out.push_back(order->get(n));
        poolDelete(order);
        cg_pool_destroy(ctx, pool);
        return out;
    };
    std::vector<IfStmt*> tests;
    for (Stmt* s : statements())
        if (IfStmt* t = IfStmt::cast(s))
            tests.push_back(t);
    ASSERT_EQ(tests.size(), 2u);
    Var* i = assignmentsTo(f, "i")[0].lhs->var();
    Var* j = assignmentsTo(f, "j")[0].lhs->var();
    Var* k = assignmentsTo(f, "after")[0].use->var();
    DerefExpr* read = DerefExpr::cast(tests[1]->condition());
    ASSERT_NE(read, nullptr);
    Var* c = VarExpr::cast(read->expr())->var();
    Type* boolean = tests[0]->condition()->type();
    // k = i; c2 = i < 50 before the first test, c = j < 10 before the second.
    NodeFactory nf(f);
    auto value = [&](Var* aVar) { return nf.derefExpr(nf.varExpr(aVar), aVar->type()); };
    Var* c2 = f->createLocalVar(boolean, "c2");
    f->cfg()->insertStmt(tests[0]->inEdge(0), nf.exprStmt(nf.assignExpr(nf.varExpr(k), value(i))));
    f->cfg()->insertStmt(tests[0]->inEdge(0),
                         nf.exprStmt(nf.assignExpr(nf.varExpr(c2), nf.binaryExpr(CORE_LT, value(i),
                                                                                 nf.targetIntConst(50), boolean))));
    f->cfg()->insertStmt(tests[1]->inEdge(0),
                         nf.exprStmt(nf.assignExpr(nf.varExpr(c), nf.binaryExpr(CORE_LT, value(j),
                                                                                nf.targetIntConst(10), boolean))));
    {
        Pst pst(f->cfg(), f->cfg()->pool());
        for (IfStmt* t : tests) {
            WhileRegion* w = WhileRegion::cast(pst.enclosingRegion(t));
            ASSERT_NE(w, nullptr);
            ASSERT_NE(w->child(1), nullptr) << "the statements before the test form the loop's condition block";
        }
    }
    const std::vector<Stmt*> before = statements();
    {
        LocalAnalysis la(f, false);
        la.computeRanges();
        EXPECT_EQ(def(la, f, "k"), "int{0, 100}");
        EXPECT_EQ(def(la, f, "c2"), "int{0, 1}");
        EXPECT_EQ(def(la, f, "body"), "int{0, 99}");
        EXPECT_EQ(def(la, f, "after"), "int{0, 100}");
        EXPECT_EQ(def(la, f, "last"), "int{100, 100}");
        // The tested value is computed before the test: the loop runs and j goes past 0 (the
        // widened increment wraps).
        EXPECT_EQ(def(la, f, "c"), "int{0, 1}");
        EXPECT_EQ(def(la, f, "j", 1), "int{-2147483648, 2147483647}");
        EXPECT_EQ(def(la, f, "jn"), "int{-2147483648, 2147483647}");
    }
    EXPECT_EQ(statements(), before);
}

TEST_F(RangeLocal, PartsOfStructuredVariablesAreNarrowed) {
    const char* text = R"(scope t {
  fcn f(in st: struct S {a: double, k: int32}, in m: matrix<int32, 1, 3>, in i: int32, out r: int32) {
    local sk: int32;
    local sa: double;
    local m1: int32;
    local m0: int32;
    local mi: int32;
    if (st.k < 3) {
      sk = st.k;
      sa = st.a;
    }
    if (matval<int32>(m, 2) > 5) {
      m1 = matval<int32>(m, 2);
      m0 = matval<int32>(m, 1);
    }
    if (matval<int32>(m, i) > 5) {
      mi = matval<int32>(m, 2);
    }
    r = 0;
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    LocalAnalysis la(f, false);
    la.computeRanges();
    EXPECT_EQ(def(la, f, "sk"), "int{-2147483648, 2}");
    EXPECT_EQ(def(la, f, "sa"), "unknown"); // the other field keeps its value
    EXPECT_EQ(def(la, f, "m1"), "int{6, 2147483647}");
    EXPECT_EQ(def(la, f, "m0"), "int{-2147483648, 2147483647}");
    EXPECT_EQ(def(la, f, "mi"), "int{-2147483648, 2147483647}"); // index not one element
}

TEST_F(RangeLocal, DimensionSizesAreNarrowed) {
    const char* text = R"(scope t {
  fcn f(in a: dynmatrix<double, *4, *5>, in i: int32, out r: int32) {
    local n0: int32;
    local n1: int32;
    local e0: int32;
    local ni: int32;
    local g1: int32;
    if (matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0) < 3) {
      n0 = matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0);
      n1 = matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 1);
    } else {
      e0 = matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0);
    }
    if (2 <= matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 1)) {
      g1 = matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 1);
    }
    if (matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), i) < 3) {
      ni = matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0);
    }
    r = 0;
  }
})";
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = sc.findFcn("f");
    LocalAnalysis la(f, false);
    la.computeRanges();
    EXPECT_EQ(def(la, f, "n0"), "int{0, 2}");
    EXPECT_EQ(def(la, f, "n1"), "int{0, 5}"); // the other dimension keeps its size
    EXPECT_EQ(def(la, f, "e0"), "int{3, 4}");
    EXPECT_EQ(def(la, f, "g1"), "int{2, 5}"); // the size on the right of the comparison
    EXPECT_EQ(def(la, f, "ni"), "int{0, 4}"); // a dimension not known from the subscript
}

// Addresses taken, a pointer input, pointers and address-taken variables in the conditions the
// constraint assignments copy.
const char kAddressText[] = R"(scope t {
  global G: int32;
  fcn taken(in x: int32, in p: ptr<int32>, out r: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    local d: int32;
    local k: int32;
    local q: ptr<int32>;
    a = x;
    q = &a;
    if (a < 10) {
      b = a;
    } else {
      b = *q;
    }
    if (*p > 0 && x < 5) {
      *p = b;
    }
    if (q == &G) {
      c = G;
    }
    if (x < 10) {
      d = x;
    }
    for (k = 1 : 2 : a) {
      c = k;
    }
    r = b + c + d;
  }
}
)";

std::vector<std::string> aliasedNames(Scope* aGlobals, Fcn* aFcn, const Alias& aAlias) {
    std::vector<std::string> out;
    auto add = [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym); v && aAlias.mayBeAliased(v))
            out.push_back(v->name() ? v->name() : "");
    };
    forEachSymbolInScopeTree(aFcn->ioScope(), add);
    forEachSymbolInScopeTree(aFcn->localScope(), add);
    forEachSymbolInScopeTree(aGlobals, add);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The analysis keeps the manager's alias result through its constraint assignments and after it:
// it answers as a fresh walk of the function does, with the assignments in place and without them.
TEST_F(RangeLocal, AliasResultKeptThroughTheConstraintAssignments) {
    text = tyxoTest::TextScope::parse(ctx, kAddressText);
    Fcn* f = text.findFcn("taken");
    ASSERT_NE(f, nullptr);
    MemPool* pool = cg_pool_create(ctx);
    auto fresh = [&]() {
        Alias a(pool, f, Alias::DefaultOptions);
        return aliasedNames(text.scope(), f, a);
    };
    const std::vector<std::string> expected = fresh();
    EXPECT_EQ(expected, (std::vector<std::string>{"G", "a", "p", "r"}));
    {
        CG::analysis::AnalysisManager m(ctx);
        m.fcnBegin(f);
        Ref<Alias> held = m.requestAlias(Alias::DefaultOptions);
        const std::uint64_t hits = m.cacheHits();
        {
            LocalAnalysis la(f, false);
            la.computeRanges();
            // The chains were built with the held result.
            EXPECT_GT(m.cacheHits(), hits);
            EXPECT_EQ(fresh(), expected);
            EXPECT_EQ(m.requestAlias(Alias::DefaultOptions).get(), held.get());
            // A store through q may change a after the test: the arm learns nothing of it.
            EXPECT_EQ(def(la, f, "b", 0), "int{-2147483648, 2147483647}");
            EXPECT_EQ(def(la, f, "d", 0), "int{-2147483648, 9}");
        }
        EXPECT_EQ(fresh(), expected);
        EXPECT_EQ(m.requestAlias(Alias::DefaultOptions).get(), held.get());
        EXPECT_EQ(aliasedNames(text.scope(), f, *held), expected);

        // An edit before the next analysis: the held result is not carried over it.
        f->cfg()->touch();
        {
            LocalAnalysis la(f, false);
            EXPECT_NE(m.requestAlias(Alias::DefaultOptions).get(), held.get());
        }
        m.fcnEnd(f);
    }
    cg_pool_destroy(ctx, pool);
}

// Keeping the values the iteration's last evaluations gave (keepLastEvaluations) changes no answer: every
// expression of every statement has the value a fresh evaluation over the complete results gives it. A
// loop head's condition is valued while the values grow only; one read after the narrowing has another.
// In grow the widening takes k past 7 and the narrowing brings it back: the element read after the loop
// values its second subscript only once the first is integral again, a longer evaluation than the one
// it replaces in the log.
const char kKeptText[] = R"(scope k {
  fcn head(in a: int32, out r: int32) {
    local i: int32;
    i = 0;
    loop {
      i = i + 1;
    } while ((i < 3) || (i == -2147483647)) {
    }
    r = i;
  }
  fcn nest(in a: int32, out r: int32) {
    local i: int32;
    local j: int32;
    local t: int32;
    i = 0;
    t = 0;
    while (i < 30) {
      j = 0;
      while (j < i) {
        t = t + j;
        j = j + 1;
      }
      if (t > 1000) {
        t = 0;
      }
      i = i + 1;
    }
    r = t + j + cast<int32>(i == 30);
  }
  fcn parts(in a: int32, in b: bool, out r: int32) {
    local s: struct S {x: int32, y: int32};
    local m: matrix<int32, 3>;
    local k: int32;
    s = const<struct S {x: int32, y: int32}>(1, 2);
    m = const<matrix<int32, 3>>(4, 5, 6);
    for (k = 0 : 1 : 2) {
      *&s->x = s.x + k;
      *matref<ptr<int32>>(&m, k) = matval<int32>(m, k) * 2;
    }
    if (b) {
      *&s->y = a & 7;
    }
    r = s.x + s.y + matval<int32>(m, 2);
  }
  fcn edit(in a: uint32, out r: uint32) {
    r = ((a & 3u32) + 1u32) * 2u32;
  }
  fcn grow(in c: bool, out r: double) {
    local k: uint32;
    local m: matrix<double, 2, 2>;
    local d: double;
    m = const<matrix<double, 2, 2>>(10.0, 20.0, 30.0, 40.0);
    k = 0u32;
    while (c) {
      k = (k + 1u32) & 7u32;
    }
    d = k <= 7u32 ? 1.0 : 0.5;
    r = matval<double>(m, d - 1.0, d * 2.0 - 1.0);
  }
}
)";

// A statement of more nodes than a block of the log holds, evaluated again on each round of its loop:
// every evaluation's run goes to the log's end, until the log is made again of the runs in use alone
// (the loop's other definitions are evaluated after that, in their new places).
std::string spreadText() {
    std::string sum = "k";
    for (int i = 1; i < 600; ++i)
        sum += " + k";
    return "scope w {\n  fcn spread(in c: bool, out r: uint32) {\n    local k: uint32;\n    local s: uint32;\n"
           "    k = 0u32;\n    s = 0u32;\n    while (c) {\n      k = (k + 1u32) & 7u32;\n      s = " +
           sum + ";\n    }\n    r = s;\n  }\n}\n";
}

std::vector<std::string> allExprValues(Fcn* aFcn, bool aKeep) {
    LocalAnalysis la(aFcn, false);
    if (aKeep)
        la.keepLastEvaluations();
    la.computeRanges();
    std::vector<std::string> out;
    MemPool* pool = cg_pool_create(aFcn->ctx());
    Array<Stmt*>* order = aFcn->cfg()->topological(pool);
    for (int k = 0; k < order->size(); ++k)
        for (int i = 0; i < order->get(k)->numInData(); ++i)
            walkOperandTree(order->get(k)->inData(i), [&](Node* aNode) {
                if (Expr* e = Expr::cast(aNode))
                    out.push_back(la.exprValueRangeCached(e).toString());
                return true;
            });
    cg_pool_destroy(aFcn->ctx(), pool);
    return out;
}

TEST_F(RangeLocal, KeptValuesAreTheValuesOfTheCompleteResults) {
    struct Case {
        std::string text;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {kKeptText, {"head", "nest", "parts", "edit", "grow"}},
        {spreadText(), {"spread"}},
    };
    for (const Case& c : cases) {
        text = tyxoTest::TextScope::parse(ctx, c.text);
        for (const char* name : c.names) {
            Fcn* f = text.findFcn(name);
            ASSERT_NE(f, nullptr) << name;
            const std::vector<std::string> fresh = allExprValues(f, false);
            EXPECT_FALSE(fresh.empty()) << name;
            EXPECT_EQ(allExprValues(f, true), fresh) << name;
        }
    }
}

// An edit reported below kept values drops those not asked for yet: they are worked out from the tree
// as it is then. One asked for before stays what it was, as a value worked out then would.
TEST_F(RangeLocal, EditsReportedBelowKeptValuesDropThoseNotAskedFor) {
    struct Case {
        const char* name;
        bool askFirst; // the product is asked for before the edit
        const char* sum;
        const char* product;
    };
    const Case cases[] = {
        {"asked after the edit", false, "int{8, 8}", "int{16, 16}"},
        {"product asked before", true, "int{8, 8}", "int{2, 8}"},
    };
    for (const Case& c : cases) {
        text = tyxoTest::TextScope::parse(ctx, kKeptText);
        Fcn* f = text.findFcn("edit");
        ASSERT_NE(f, nullptr);
        std::vector<Probe> r = assignmentsTo(f, "r");
        ASSERT_EQ(r.size(), 1u);
        Expr* product = AssignExpr::cast(r[0].lhs->outData())->rhs();
        Expr* sum = Expr::cast(product->inData(0));
        Expr* mask = Expr::cast(sum->inData(0));
        ASSERT_TRUE(sum && mask && mask->op() == CORE_BIT_AND) << c.name;
        LocalAnalysis la(f, false);
        la.keepLastEvaluations();
        la.computeRanges();
        if (c.askFirst)
            EXPECT_EQ(la.exprValueRangeCached(product).toString(), "int{2, 8}") << c.name;
        NodeFactory nf(f);
        mask->replaceWith(nf.constExpr(ConstFactory(ctx).integerConst(IntegerType::cast(mask->type()), 7)));
        la.treeEdited(sum);
        EXPECT_EQ(la.exprValueRangeCached(sum).toString(), c.sum) << c.name;
        EXPECT_EQ(la.exprValueRangeCached(product).toString(), c.product) << c.name;
    }
}

} // namespace
