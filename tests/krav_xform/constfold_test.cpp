// Constant folding and local dead code elimination on functions written as IR text: what each pass
// leaves of the body, the folder's switches, and the faults it must not have (a branch bypassed
// without an edge, a call's effect folded away).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"
#include "kq/registry.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"

#include "chainlines.hpp"

namespace {

using namespace CG;

class NoVars : public CGI::VarEnv {
  public:
    LookupResult lookupVarExpr(VarExpr*) override { return LookupResult(); }
    LookupResult lookupExpr(Expr*) override { return LookupResult(); }
};

struct Folding : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    ~Folding() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, aText);
        scope = s.scope();
        return s.findFcn(aFcn);
    }
    // A function that copies a struct local s, flagged as an aggregate read to restore, into t, then
    // runs aLast.
    Fcn* parseWithFlaggedAggregateRead(const std::string& aLast) {
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local s: struct S {a: int32, b: int32};\n"
                       "    local t: struct S {a: int32, b: int32};\n    s = const<struct S {a: int32, b: int32}>(1, 2);\n"
                       "    t = s;\n    " +
                       aLast + "\n  }\n}\n");
        if (f)
            for (Symbol* v = f->localScope()->head(); v; v = v->next())
                if (std::string(v->name()) == "s")
                    v->setFlags(0x20000);
        return f;
    }
    // The body of aFcn as text, without its header and closing brace.
    static std::string body(Fcn* aFcn) {
        std::string text = emitTyxoFcn(aFcn);
        std::string::size_type open = text.find("fcn " + std::string(aFcn->name()));
        open = text.find('\n', open) + 1;
        std::string::size_type close = text.find("\n  }", open);
        std::string out;
        for (std::string::size_type i = open; i < close; ++i)
            if (text[i] != ' ' || (i > open && text[i - 1] != ' ' && text[i - 1] != '\n'))
                out += text[i];
        return out;
    }
    Pair<int, int> fold(Fcn* aFcn, CGI::ImportControl* aControl = nullptr, unsigned aTimeout = 0) {
        CGI::DummyImportControl dummy;
        NoVars env;
        ConstantFold f(aFcn, aTimeout, 0, aControl ? aControl : &dummy, &env, nullptr, nullptr);
        return f.cf_cfg();
    }
    Node* firstOf(Fcn* aFcn, int aOp) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == aOp && !n->markedForDeletion())
                return n;
        return nullptr;
    }
};

const char* const kCallee = "  fcn g(in a: int32, out r: int32) {\n    r = a;\n  }\n";

struct FoldCase {
    const char* name;
    const char* body;     // statements of f(in x: int32, out y: int32)
    const char* expected; // what ConstantFold leaves, one statement a line
    int branches;         // branch statements folded
};

TEST_F(Folding, WhatTheFolderLeaves) {
    const FoldCase cases[] = {
        {"if (0) keeps the else arm only", "if (0) {\n y = 1;\n} else {\n y = 2;\n}\n", "y = 2;", 1},
        {"if (1) keeps the then arm only", "if (1) {\n y = 1;\n} else {\n y = 2;\n}\n", "y = 1;", 1},
        {"a switch without a matching label takes the default",
         "switch (3) {\ncase 1: {\n y = 10;\n}\ncase 2: {\n y = 20;\n}\ndefault: {\n y = 30;\n}\n}\n", "y = 30;", 1},
        {"of two equal labels the first is taken",
         "switch (2) {\ncase 2: {\n y = 20;\n}\ncase 2: {\n y = 21;\n}\ndefault: {\n y = 30;\n}\n}\n", "y = 20;", 1},
        {"an enumeration selector matches the integer label of its element value",
         "switch (const<enum E {a = 1, b = 2}>(b)) {\ncase 1: {\n y = 10;\n}\ncase 2: {\n y = 20;\n}\ndefault: {\n y = 30;\n}\n}\n",
         "y = 20;", 1},
        {"a fixed-point selector leaves the if", "if (const<fixpt<s, 16, -4>>(0.0)) {\n y = 1;\n} else {\n y = 2;\n}\n",
         "if (const<fixpt<s, 16, -4>>(0.0)) {\ny = 1;\n} else {\ny = 2;\n}", 0},
        {"a constant condition chooses its arm", "y = 1 == 1 ? 7 : 8;\n", "y = 7;", 0},
        {"constant parts fold beside a variable", "y = 2 * (3 + 4) + x;\n", "y = 14 + x;", 0},
        {"a call with effects stays under a zero and", "y = 0 & g(x);\n", "y = 0 & g(x);", 0},
        {"a call with effects stays under a shift of zero", "y = 0 >> g(x);\n", "y = 0 >> g(x);", 0},
        {"a variable condition leaves the branch", "if (x > 0) {\n y = 1;\n}\n", "if (x > 0) {\ny = 1;\n}", 0},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(std::string("scope p {\n") + kCallee + "  fcn f(in x: int32, out y: int32) {\n" + c.body +
                       "  }\n}\n");
        ASSERT_NE(f, nullptr);
        Pair<int, int> r = fold(f);
        EXPECT_EQ(body(f), c.expected);
        EXPECT_EQ(r.second(), c.branches);
    }
}

// Bypassed branches leave merges with one way in; those go, merges still joining two ways and loop
// entries stay.
TEST_F(Folding, MergesLeftWithOneWayInGo) {
    struct MergeCase {
        const char* name;
        const char* body; // statements of f(in x: int32, out y: int32)
        int merges;       // merges left, loop entries not counted
        int loops;        // loop entries left
    };
    const MergeCase cases[] = {
        {"a constant if", "if (0) {\n y = 1;\n} else {\n y = 2;\n}\n", 0, 0},
        {"a variable if", "if (x > 0) {\n y = 1;\n} else {\n y = 2;\n}\n", 1, 0},
        {"a constant if inside a variable one",
         "if (x > 0) {\n if (1) {\n y = 1;\n } else {\n y = 3;\n }\n} else {\n y = 2;\n}\n", 1, 0},
        {"a variable if inside a constant one", "if (1) {\n if (x > 0) {\n y = 1;\n }\n}\n", 1, 0},
        {"a constant if inside a counted loop", "for (y = 0 : 1 : 3) {\n if (0) {\n y = 1;\n }\n}\n", 0, 1},
        {"a constant if inside a while loop",
         "while (x > 0) {\n if (1) {\n x = x - 1;\n } else {\n y = 1;\n }\n}\n", 1, 0},
        {"constant ifs one after the other",
         "if (0) {\n y = 1;\n}\nif (x > 0) {\n y = 2;\n}\nif (1) {\n y = 3;\n} else {\n y = 4;\n}\n", 1, 0},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n") + c.body + "  }\n}\n");
        ASSERT_NE(f, nullptr);
        fold(f);
        int merges = 0;
        int loops = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            EXPECT_FALSE(n->markedForDeletion());
            if (AbstractForEntryStmt::isa(n))
                ++loops;
            else if (MergeStmt::isa(n))
                ++merges;
        }
        EXPECT_EQ(merges, c.merges);
        EXPECT_EQ(loops, c.loops);
        EXPECT_NE(f->cfg()->endEdge(), nullptr);
    }
}

// On a graph that was compact when the pass began, the pass frees what its folds left behind without a
// walk over the graph: it must free exactly what a compaction would, also for the arms of a branch
// inside an arm that another fold cut off (that branch's bypass takes its edge to the way it keeps).
TEST_F(Folding, WhatAFoldCutsOffGoesAsCompactionWouldFreeIt) {
    const char* const bodies[] = {
        "if (1) {\n y = 1;\n} else {\n if (1) {\n y = 2;\n y = 3;\n } else {\n y = 4;\n }\n y = 5;\n}\n",
        "if (0) {\n if (0) {\n y = 1 + 2;\n } else {\n y = 3 * 4;\n }\n} else {\n y = x + (2 * 3);\n}\n",
        "if (x > 0) {\n if (0) {\n y = 1;\n } else {\n y = 2 + 3;\n }\n} else {\n if (1) {\n y = 4;\n }\n}\n",
        "for (y = 0 : 1 : 3) {\n if (0) {\n x = x + 1;\n } else {\n if (1 < 2) {\n x = x - 1;\n }\n }\n}\n",
        "switch (2) {\ncase 1: {\n if (1) {\n y = 10;\n }\n}\ncase 2: {\n y = 20 + 1;\n}\ndefault: {\n y = 30;\n}\n}\n",
        "y = 2 * (3 + 4) + x;\nif (x > 1) {\n y = 1 + 1;\n}\n",
    };
    for (const char* b : bodies) {
        SCOPED_TRACE(b);
        const std::string text = std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n") + b + "  }\n}\n";
        Fcn* plain = parse(text);
        ASSERT_NE(plain, nullptr);
        fold(plain);
        Fcn* compact = parse(text);
        ASSERT_NE(compact, nullptr);
        compact->cfg()->makeCompact();
        ASSERT_NE(compact->cfg()->compactionMark(), Cfg::kNoCompactionMark);
        fold(compact);
        EXPECT_FALSE(compact->cfg()->hasGarbage());
        EXPECT_EQ(body(compact), body(plain));
        EXPECT_EQ(compact->cfg()->numNodes(), plain->cfg()->numNodes());
        int listed = 0;
        for (Node* n = compact->cfg()->firstNode(); n; n = n->next())
            ++listed;
        EXPECT_EQ(listed, compact->cfg()->numNodes());
    }
}

TEST_F(Folding, AFunctionWithoutAGraphIsLeftAlone) {
    Fcn* f = parse(std::string("scope p {\n") + kCallee + "}\n", "g");
    Cfg* cfg = f->releaseCfg();
    EXPECT_EQ(fold(f), (Pair<int, int>(0, 0)));
    f->setCfg(cfg);
}

// A branch whose edge to the chosen arm is missing cannot be bypassed: it is not counted and stays.
TEST_F(Folding, ABranchWithoutTheChosenEdgeStays) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    if (0) {\n      y = 1;\n    } else {\n"
                   "      y = 2;\n    }\n  }\n}\n");
    IfStmt* branch = IfStmt::cast(firstOf(f, CORE_IF));
    ASSERT_NE(branch, nullptr);
    f->cfg()->disconnect(branch->falseEdge());
    CGI::DummyImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    EXPECT_FALSE(fold.cf_cond(branch));
    EXPECT_FALSE(branch->markedForDeletion());
}

// The test of while (1) is the only way to the end: bypassing it would cut the end off, so it stays.
TEST_F(Folding, ALoopTestThatIsTheOnlyWayOutStays) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = 0;\n    while (1) {\n      y = y + 1;\n"
                   "    }\n  }\n}\n");
    Node* test = firstOf(f, CORE_IF);
    ASSERT_NE(test, nullptr);
    CGI::DummyImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    EXPECT_FALSE(fold.cf_cond(test));
    EXPECT_FALSE(test->markedForDeletion());
    EXPECT_EQ(fold.cf_cfg().second(), 0);
    EXPECT_NE(f->cfg()->endEdge(), nullptr);
}

// A graph that already holds a loop without a way out (its exit edge taken away) where the walk reaches
// it: no fold passes then, not even one off every cycle, unless it cuts the loop off.
TEST_F(Folding, ALoopWithoutAWayOutInTheInputKeepsTheBranchesItsWalkReaches) {
    struct Case {
        const char* guard;  // the test around the loop
        int branches;       // branch statements folded
        bool laterIfFolded; // whether the constant if after the loop goes
    };
    const Case cases[] = {{"x", 0, false}, {"0", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        Fcn* f = parse(std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local c: int32;\n    c = x;\n"
                                   "    y = 0;\n    if (") +
                       c.guard +
                       ") {\n      while (c < 3) {\n        c = c + 1;\n      }\n    }\n    if (1) {\n      y = 1;\n"
                       "    } else {\n      y = 2;\n    }\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        IfStmt* loopTest = nullptr;
        IfStmt* later = nullptr;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (IfStmt* s = IfStmt::cast(n)) {
                if (s->condition()->op() != CORE_CONST && s->condition()->op() != CORE_VAR &&
                    s->condition()->op() != CORE_DEREF)
                    loopTest = s;
                later = s;
            }
        ASSERT_NE(loopTest, nullptr);
        ASSERT_NE(later, loopTest);
        // The loop goes round while c < 3: its false edge is the way out.
        f->cfg()->disconnect(loopTest->falseEdge());
        EXPECT_EQ(fold(f).second(), c.branches);
        // A fold may free what it marked: look the if up in the graph, never through the old pointer.
        bool laterLeft = false;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n == later && IfStmt::isa(n) && !n->markedForDeletion())
                laterLeft = true;
        EXPECT_EQ(!laterLeft, c.laterIfFolded);
    }
}

// A pure callee with a long loop: folded without a limit, left alone (and reported) with one.
TEST_F(Folding, TheTimeOutStopsALongEvaluation) {
    const std::string text = "scope p {\n  fcn spin(in n: int32, out r: int32) {\n    local i: int32;\n    r = 0;\n"
                             "    for (i = 1 : 1 : n) {\n      r = r + 1;\n    }\n  }\n"
                             "  fcn f(in x: int32, out y: int32) {\n    y = spin(100000);\n  }\n}\n";
    for (unsigned limit : {0u, 50u}) {
        SCOPED_TRACE(limit);
        Fcn* f = parse(text);
        Fcn* spin = tyxoTest::IrScope(scope).findFcn("spin");
        EffectTools::clearAllEffects(spin);
        CGI::AllowFunctionImportControl control;
        NoVars env;
        ConstantFold fold(f, limit, 0, &control, &env, nullptr, nullptr);
        EXPECT_EQ(fold.get_timeout_limit(), limit);
        fold.cf_cfg();
        EXPECT_EQ(body(f), limit ? "y = spin(100000);" : "y = 100000;");
        EXPECT_EQ(fold.constant_folding_timed_out(), limit != 0);
    }
}

// Callees are evaluated only where the import control accepts them and they have no effects.
TEST_F(Folding, CallsFoldOnlyWhenImportedAndFreeOfEffects) {
    struct {
        bool allow;
        bool pure;
        const char* expected;
    } cases[] = {{false, true, "y = g(3);"}, {true, false, "y = g(3);"}, {true, true, "y = 3;"}};
    for (auto& c : cases) {
        Fcn* f = parse(std::string("scope p {\n") + kCallee + "  fcn f(in x: int32, out y: int32) {\n    y = g(3);\n  }\n}\n");
        if (c.pure)
            EffectTools::clearAllEffects(tyxoTest::IrScope(scope).findFcn("g"));
        CGI::AllowFunctionImportControl allow;
        CGI::DummyImportControl deny;
        fold(f, c.allow ? static_cast<CGI::ImportControl*>(&allow) : &deny);
        EXPECT_EQ(body(f), c.expected);
    }
}

// Check folding: a simple check on a constant goes with the folded expression only when allowed.
TEST_F(Folding, CheckFoldingFollowsItsSwitch) {
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = 5 + 1;\n  }\n}\n");
        Node* add = firstOf(f, CORE_ADD);
        ASSERT_NE(add, nullptr);
        Node* parent = add->outData();
        const int slot = parent->inDataIndex(add);
        CheckExpr* check = f->cfg()->createCheck(0);
        StaticBoundsCheckExpr::cast(check)->setBounds(0, 10);
        parent->setInData(slot, nullptr);
        check->setInData(0, add);
        check->setType(add->type());
        parent->setInData(slot, check);
        CGI::DummyImportControl control;
        NoVars env;
        ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
        fold.set_allow_check_folding(allow);
        EXPECT_EQ(fold.allow_check_folding(), allow);
        fold.cf_cfg();
        EXPECT_EQ(firstOf(f, CORE_CHECK) != nullptr, !allow);
        // Its constant operand folds either way.
        EXPECT_EQ(firstOf(f, CORE_ADD), nullptr);
    }
}

// A check that must stay (kind 6) on a constant value becomes a statement of its own and its consumer
// reads the constant; a simple check (kind 0) goes with the folded expression.
TEST_F(Folding, AHoistableCheckStaysAsAStatement) {
    for (int kind : {6, 0}) {
        SCOPED_TRACE(kind);
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = (5 + 1) * 2;\n  }\n}\n");
        Node* add = firstOf(f, CORE_ADD);
        ASSERT_NE(add, nullptr);
        Node* parent = add->outData();
        const int slot = parent->inDataIndex(add);
        CheckExpr* check = f->cfg()->createCheck(kind);
        if (StaticBoundsCheckExpr* bounds = StaticBoundsCheckExpr::cast(check))
            bounds->setBounds(0, 10);
        parent->setInData(slot, nullptr);
        check->setInData(0, add);
        check->setType(add->type());
        parent->setInData(slot, check);
        fold(f);
        Node* kept = firstOf(f, CORE_CHECK);
        EXPECT_EQ(kept != nullptr, kind == 6);
        if (kept) {
            EXPECT_TRUE(ExprStmt::isa(kept->outData()));
            EXPECT_EQ(kept->inData(0)->op(), CORE_CONST);
        }
        EXPECT_NE(body(f).find("y = 12;"), std::string::npos) << body(f);
    }
}

// The switches forwarded to the interpreter keep what they are given; errors are off unless asked.
TEST_F(Folding, InterpreterSwitchesAreForwarded) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = 1;\n  }\n}\n");
    CGI::DummyImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    EXPECT_FALSE(fold.allow_errors());
    EXPECT_FALSE(fold.allow_enum_conversions());
    EXPECT_TRUE(fold.allow_type_change());
    fold.set_allow_errors(true);
    fold.set_allow_enum_conversions(true);
    fold.set_allow_type_change(false);
    EXPECT_TRUE(fold.allow_errors());
    EXPECT_TRUE(fold.allow_enum_conversions());
    EXPECT_FALSE(fold.allow_type_change());
    EXPECT_EQ(fold.set_timeout_limit(7), 0u);
    EXPECT_EQ(fold.get_timeout_limit(), 7u);
    // A folder given a pool allocates there; one without makes its own.
    ManagedCGPool given(ctx);
    ConstantFold inGiven(f, 0, 0, &control, &env, nullptr, given);
    EXPECT_EQ(inGiven.pool(), given.pool());
    EXPECT_NE(fold.pool(), given.pool());
    EXPECT_NE(fold.pool(), nullptr);
}

struct UdCase {
    const char* name;
    const char* body;
    const char* expected;
};

TEST_F(Folding, UseDefReadsLocalsFromTheirOneDefinition) {
    const UdCase cases[] = {
        {"a local assigned once is read as its value", "a = 3;\nb = a + 1;\ny = b * 2 + x;\n",
         "a = 3;\nb = 4;\ny = 8 + x;"},
        {"a local assigned on two paths stays a variable", "if (x > 0) {\n a = 1;\n} else {\n a = 2;\n}\ny = a;\n",
         "if (x > 0) {\na = 1;\n} else {\na = 2;\n}\ny = a;"},
        {"an input stays a variable", "y = x + 1;\n", "y = x + 1;"},
        {"a global is never looked up", "gl = 3;\ny = gl;\n", "gl = 3;\ny = gl;"},
        // Its read is no constant, so neither is an operation of it, whatever the other operand.
        {"nor is an operation of a global read", "gl = 3;\ny = gl + 1;\ny = 2 * gl;\n", "gl = 3;\ny = gl + 1;\ny = 2 * gl;"},
        {"a folded branch makes the next definition unique",
         "a = 0;\nif (a == 0) {\n b = 1;\n} else {\n b = 2;\n}\ny = b + 1;\n", "a = 0;\nb = 1;\ny = 2;"},
        // The later pass reaches the second read only through the definition the first one folds.
        {"what a later pass folds reaches the readers of its definition",
         "a = 0;\nif (a == 0) {\n b = 1;\n} else {\n b = 2;\n}\na = b + 1;\ny = a * 2;\n",
         "a = 0;\nb = 1;\na = 2;\ny = 4;"},
        // Each reader found defines what the next reads: all of them are walked again.
        {"and on through readers that define what the next reads",
         "a = 0;\nif (a == 0) {\n b = 1;\n} else {\n b = 2;\n}\na = b + 1;\nb = a + 1;\na = b * 2;\ny = a + x;\n",
         "a = 0;\nb = 1;\na = 2;\nb = 3;\na = 6;\ny = 6 + x;"},
        {"and on through a branch it decides",
         "a = 0;\nif (a == 0) {\n b = 1;\n} else {\n b = 2;\n}\na = b + 1;\nif (a == 2) {\n b = 5;\n} else {\n"
         " b = x;\n}\ny = b;\n",
         "a = 0;\nb = 1;\na = 2;\nb = 5;\ny = 5;"},
    };
    for (const UdCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(std::string("scope p {\n  global gl: int32;\n  fcn f(in x: int32, out y: int32) {\n"
                                   "    local a: int32;\n    local b: int32;\n") +
                       c.body + "  }\n}\n");
        ASSERT_NE(f, nullptr);
        core_constant_fold_fcn_ud(f, nullptr, true);
        EXPECT_EQ(body(f), std::string("local a: int32;\nlocal b: int32;\n") + c.expected);
    }
}

// A definition whose statement an edit marked, the graph not compacted since, defines nothing: the read
// it reached has no one definition and stays a read.
TEST_F(Folding, UseDefTakesNoDefinitionFromAMarkedStatement) {
    for (bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "kept");
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    a = 3;\n"
                       "    y = a + x;\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        UseDef chains(f, 1, UseDefParams::WholeVarMode);
        chains.doit();
        Node* def = nullptr;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_ASSIGN && n->inData(1) && n->inData(1)->op() == CORE_CONST)
                def = n->rootStmt();
        ASSERT_NE(def, nullptr);
        if (marked)
            def->markForDeletion();
        ManagedCGPool pool(ctx);
        CoreImportControl control;
        CoreUseDefVarEnv env(f, nullptr, pool.pool(), &chains);
        ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
        env.setConstantFold(&fold);
        EXPECT_EQ(fold.cf_cfg().first() > 0, !marked);
    }
}

// The use-def folder asks nothing about the variable an assignment writes: a whole write is a
// definition and never a use, in every mode of the chains (else a read of it could answer a constant).
TEST_F(Folding, AWholeWriteIsNoUseOfItsVariable) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    local b: int32;\n"
                   "    local i: int32;\n    a = x;\n    a = a + 1;\n    b = 0;\n    if (x > 0) {\n      a = a * 2;\n"
                   "      b = a;\n    }\n    for (i = 0 : 1 : 3) {\n      b = b + a;\n      a = b;\n    }\n"
                   "    y = a + b;\n  }\n}\n");
    ASSERT_NE(f, nullptr);
    const UseDefParams::Mode modes[] = {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode,
                                        UseDefParams::KillingDefMode};
    for (UseDefParams::Mode mode : modes) {
        SCOPED_TRACE(mode);
        UseDef chains(f, 1, mode);
        chains.doit();
        int writes = 0;
        int readsWithDefs = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            if (n->op() == CORE_ASSIGN && VarExpr::isa(n->inData(0))) {
                ++writes;
                EXPECT_FALSE(chains.defs(n->inData(0)).hasCurrent()) << VarExpr::cast(n->inData(0))->var()->name();
            } else if (VarExpr::isa(n) && n->outData() && n->outData()->op() == CORE_DEREF) {
                readsWithDefs += chains.defs(n).hasCurrent();
            }
        }
        EXPECT_EQ(writes, 8);
        EXPECT_GE(readsWithDefs, 8);
    }
}

// The chains the use-def folder hands to the next pass after a last round of expression folds: the
// chains of the graph it leaves, as a new build gives them, whatever the folds took away (reads of
// locals, of struct fields, whole definitions' values, divisions that waited for their divisor).
TEST_F(Folding, ChainsHandedOnAreThoseOfTheFoldedGraph) {
    struct Case {
        const char* name;
        const char* body;
    };
    const Case cases[] = {
        {"reads of locals", "a = 3;\nb = a + 1;\ny = b * 2 + x;\n"},
        {"a read of a struct field", "s = const<struct S {a: int32, b: int32}>(1, 2);\ny = s.b + x;\n"},
        {"field writes and a field read that stay", "*&s->a = x;\n*&s->b = 1;\ny = s.a + 2 * 3;\n"},
        {"a division waiting for its divisor", "a = 2;\ny = CORE_DIV<int32, zero, brk_div0>(7, a) + x;\nb = y;\n"},
        {"after a folded branch", "a = 0;\nif (a == 0) {\n b = 1;\n} else {\n b = x;\n}\ny = b + a;\n"},
        {"a definition of two reads", "a = x;\nb = 3;\na = b - 3;\ny = a + b;\nb = a;\n"},
    };
    // Chains are handed on only while they take less than half of their graph.
    std::string padding;
    for (int i = 0; i < 400; ++i)
        padding += "    b = x;\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = parse(std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n"
                                   "    local b: int32;\n    local s: struct S {a: int32, b: int32};\n") +
                       padding + c.body + "  }\n}\n");
        ASSERT_NE(f, nullptr);
        analysis::AnalysisManager m(ctx);
        m.setTakesHandOvers(true);
        m.fcnBegin(f);
        core_constant_fold_fcn_ud(f, nullptr, true);
        Ref<UseDef> kept = analysis::AnalysisManager::useDefAtHand(f);
        ASSERT_FALSE(kept.isNull()) << tyxoTest::IrFcn(f).tyxo();
        UseDef fresh(f, UseDefParams::UseDefChains, kept->params().getMode());
        fresh.doit();
        // No more uses than the graph has either: the reads under a folded tree went with it.
        EXPECT_EQ(chainlines::chainsOf(f, *kept), chainlines::chainsOf(f, fresh)) << tyxoTest::IrFcn(f).tyxo();
        // A request they answer gets what its own build gives: with field accesses left, only one by
        // whole variable.
        const UseDefParams* handed = analysis::AnalysisManager::useDefParamsAtHand(f);
        ASSERT_NE(handed, nullptr);
        UseDef asked(f, UseDefParams::UseDefChains, handed->getMode());
        asked.doit();
        EXPECT_EQ(chainlines::chainsOf(f, *kept), chainlines::chainsOf(f, asked)) << tyxoTest::IrFcn(f).tyxo();
        m.fcnEnd(f);
    }
}

TEST_F(Folding, UseDefOverAModuleSumsItsFunctions) {
    parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = 1 + 2;\n  }\n"
          "  fcn h(in x: int32, out y: int32) {\n    y = 3 + 4;\n  }\n}\n");
    EXPECT_EQ(core_constant_fold_module_ud(scope, nullptr, true), 6);
    EXPECT_EQ(body(tyxoTest::IrScope(scope).findFcn("h")), "y = 7;");
}

struct DceCase {
    const char* name;
    const char* body;
    const char* basic;    // what the one-argument form leaves
    const char* enhanced; // what the enhanced form leaves
};

TEST_F(Folding, LocalDeadCodeElimination) {
    const DceCase cases[] = {
        {"an expression statement without effects goes", "x + 1;\ny = x;\n", "y = x;", "y = x;"},
        {"an if whose arms meet at once goes", "if (x > 0) {\n} else {\n}\ny = x;\n", "y = x;", "y = x;"},
        {"a dead value's call stays in front", "g(x) + 1;\ny = x;\n", "g(x);\ny = x;", "g(x);\ny = x;"},
        {"the first of two complete stores goes", "a = 1;\na = 2;\ny = a;\n", "a = 1;\na = 2;\ny = a;",
         "a = 2;\ny = a;"},
        {"a read in between keeps the store", "a = 1;\ny = a;\na = 2;\n", "a = 1;\ny = a;\na = 2;",
         "a = 1;\ny = a;\na = 2;"},
        {"a store whose read goes with a dead store goes too", "a = 1;\ny = a;\na = 2;\ny = a;\n",
         "a = 1;\ny = a;\na = 2;\ny = a;", "a = 2;\ny = a;"},
        {"a store before a branch stays", "a = 1;\nif (x > 0) {\n a = 2;\n} else {\n a = 3;\n}\ny = a;\n",
         "a = 1;\nif (x > 0) {\na = 2;\n} else {\na = 3;\n}\ny = a;",
         "a = 1;\nif (x > 0) {\na = 2;\n} else {\na = 3;\n}\ny = a;"},
    };
    for (bool enhanced : {false, true}) {
        for (const DceCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (enhanced ? " (enhanced)" : " (basic)"));
            Fcn* f = parse(std::string("scope p {\n") + kCallee +
                           "  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n" + c.body + "  }\n}\n");
            ASSERT_NE(f, nullptr);
            if (enhanced)
                cg_local_dead_code_elimination_enhanced_fcn(f);
            else
                cg_local_dead_code_elimination(f);
            EXPECT_EQ(body(f), std::string("local a: int32;\n") + (enhanced ? c.enhanced : c.basic));
        }
    }
}

TEST_F(Folding, KeptVariablesKeepTheirStores) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    a = 1;\n    a = 2;\n"
                   "    y = a;\n  }\n}\n");
    ManagedCGPool pool(ctx);
    PtrSet* keep = cg_set_create(pool);
    cg_set_insert(keep, f->localScope()->head());
    cg_local_dead_code_elimination_kpvcg_fcn(f, keep);
    EXPECT_EQ(body(f), "local a: int32;\na = 1;\na = 2;\ny = a;");
    cg_set_destroy(keep);
}

// Each pass computes what the function computed, on every combination of candidate inputs.
TEST(FoldingSoundness, PassesKeepTheResult) {
    const char* const bodies[] = {
        "local a: int32;\n    a = 3;\n    y = a + 1 + x;",
        "if (0) {\n      y = x;\n    } else {\n      y = 2 * (3 + 4);\n    }",
        "local a: int32;\n    switch (5) {\n    case 1: {\n      a = 1;\n    }\n    default: {\n      a = 2;\n    }\n    }\n"
        "    y = x < 0 ? a : 1 == 1 ? x : 0;",
        "local a: int32;\n    a = 1;\n    a = x + 2;\n    x + 1;\n    y = a;",
    };
    transform::ConstantFold cf;
    transform::ConstantFoldUD ud;
    transform::LocalDeadCodeElimination dce(true);
    ScopeTransform* passes[] = {&cf, &ud, &dce};
    for (const char* b : bodies) {
        for (ScopeTransform* t : passes) {
            SCOPED_TRACE(t->name() + ": " + b);
            TyxoTester tester(t, std::string("scope s {\n  fcn f(in x: int32, out y: int32) {\n    ") + b + "\n  }\n}\n",
                              TyxoTester::Options(nullptr));
            EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << "\n" << tester.after().tyxo();
        }
    }
}


// ---------------------------------------------------------------- what the folder answers and keeps

// The folded constant takes the source location of the tree it replaces.
TEST_F(Folding, AFoldedConstantIsDerivedFromWhatItReplaces) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = (3 + 4) * 2 + x;\n  }\n}\n");
    Node* add = firstOf(f, CORE_ADD);
    ASSERT_NE(add, nullptr);
    TagHandlerForSourceLocation* handler = TagHandlerForSourceLocation::of(ctx);
    ASSERT_NE(handler, nullptr);
    TagSourceLocation where(ctx->cgString("model/sub"), 12, 3);
    handler->attachTag(add, &where);
    fold(f);
    EXPECT_EQ(body(f), "y = 14 + x;");
    Node* k = firstOf(f, CORE_CONST);
    ASSERT_NE(k, nullptr);
    TagSourceLocation* got = handler->getLocation(k);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->line(), 12);
}

// A control of the client's may ignore variables: the fold asks it about every variable it reads or
// writes that the environment gives no constant for, whether targets are asked of the environment or not.
TEST_F(Folding, AClientControlIsAskedAboutTheVariablesLeft) {
    struct Asking : CGI::DummyImportControl {
        std::vector<std::string> asked;
        bool is_ignored_var(Var* aVar) override {
            asked.push_back(aVar && aVar->name() ? std::string(aVar->name()) : "?");
            return false;
        }
    };
    for (const bool targetsUnasked : {false, true}) {
        SCOPED_TRACE(targetsUnasked ? "targets unasked" : "targets asked");
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = x + 1;\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        Asking control;
        NoVars env;
        ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
        fold.set_targets_unasked(targetsUnasked);
        fold.cf_cfg();
        std::sort(control.asked.begin(), control.asked.end());
        control.asked.erase(std::unique(control.asked.begin(), control.asked.end()), control.asked.end());
        EXPECT_EQ(control.asked, (std::vector<std::string>{"x", "y"}));
        EXPECT_EQ(body(f), "y = x + 1;");
    }
}

// cf_expr_trivial answers without changing the IR, in each of its forms.
TEST_F(Folding, TrivialEvaluationLeavesTheIrAlone) {
    Fcn* f = parse(std::string("scope p {\n") +
                   "  fcn split(in a: int32, out lo: int32, out hi: int32) {\n    lo = a - 1;\n    hi = a + 1;\n  }\n"
                   "  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    local b: int32;\n"
                   "    y = 2 * 3;\n    y = x + 1;\n    call split(7) -> (a, b);\n  }\n}\n");
    EffectTools::clearAllEffects(tyxoTest::IrScope(scope).findFcn("split"));
    const std::string before = body(f);
    CGI::AllowFunctionImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    Node* mul = firstOf(f, CORE_MUL);
    Node* add = firstOf(f, CORE_ADD);
    ASSERT_TRUE(mul && add);
    bool hoist = true;
    Const* six = fold.cf_expr_trivial(mul, hoist);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->toString(), "6");
    EXPECT_FALSE(hoist);
    Const* viaSlot = fold.cf_expr_trivial(mul->outData(), mul->outData()->inDataIndex(mul), hoist);
    EXPECT_EQ(viaSlot, six);
    EXPECT_EQ(fold.cf_expr_trivial(add, hoist), nullptr);
    EXPECT_EQ(fold.cf_expr_trivial(mul->outData(), 99, hoist), nullptr);

    Node* call = firstOf(f, CORE_MULTI_OUTPUT_CALL);
    ASSERT_NE(call, nullptr);
    GrowableArray<Const*> outs(fold.pool());
    ASSERT_TRUE(fold.cf_expr_trivial(call, &outs, hoist));
    ASSERT_EQ(outs.size(), 2);
    EXPECT_EQ(outs[0]->toString(), "6");
    EXPECT_EQ(outs[1]->toString(), "8");
    GrowableArray<Const*> none(fold.pool());
    EXPECT_FALSE(fold.cf_expr_trivial(add, &none, hoist));
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(body(f), before);
}

// With errors allowed, a non-constant expression is the interpreter's error of type 14 naming the node
// that makes it so; without, the answer is only "no constant".
TEST_F(Folding, ANonConstantExpressionIsAnErrorWhenErrorsAreAllowed) {
    Fcn* f = parse(std::string("scope p {\n") + kCallee + "  fcn f(in x: int32, out y: int32) {\n    y = g(3) + 1;\n  }\n}\n");
    Node* add = firstOf(f, CORE_ADD);
    Node* call = firstOf(f, CORE_CALL);
    ASSERT_TRUE(add && call);
    CGI::DummyImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    bool hoist = false;
    EXPECT_EQ(fold.cf_expr_trivial(add, hoist), nullptr);
    fold.set_allow_errors(true);
    try {
        fold.cf_expr_trivial(add, hoist);
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.type(), CGI::InterpError::NonConstant);
        EXPECT_EQ(e.getNode(), call);
    }
}

// The math logger learns its interpreter; an interrupt stops a long evaluation, which is then left alone.
TEST_F(Folding, LoggersAndInterruptsReachTheInterpreter) {
    const std::string text = "scope p {\n  fcn spin(in n: int32, out r: int32) {\n    local i: int32;\n    r = 0;\n"
                             "    for (i = 1 : 1 : n) {\n      r = r + 1;\n    }\n  }\n"
                             "  fcn f(in x: int32, out y: int32) {\n    y = spin(100000);\n  }\n}\n";
    struct Probe : CGI::MathLogger {
        CGI::Interp* interp() const { return getInterp(); }
    };
    static int asked = 0;
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt);
        Fcn* f = parse(text);
        EffectTools::clearAllEffects(tyxoTest::IrScope(scope).findFcn("spin"));
        CGI::AllowFunctionImportControl control;
        NoVars env;
        ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
        Probe logger;
        fold.set_math_logger(&logger);
        EXPECT_EQ(logger.interp(), fold.interp());
        asked = 0;
        if (interrupt)
            fold.setCtrlCCheckFuncion([]() {
                ++asked;
                return true;
            });
        fold.cf_cfg();
        EXPECT_EQ(body(f), interrupt ? "y = spin(100000);" : "y = 100000;");
        EXPECT_EQ(asked > 0, interrupt);
        EXPECT_FALSE(fold.constant_folding_timed_out());
        fold.set_math_logger(nullptr);
    }
}

// A read of a flagged aggregate folds while the pass runs, so that what consumes it folds, and comes
// back at the end where its constant is still in place. Without the flag the constant stays.
TEST_F(Folding, FlaggedAggregateReadsComeBack) {
    for (bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local s: struct S {a: int32, b: int32};\n"
                       "    local t: struct S {a: int32, b: int32};\n    s = const<struct S {a: int32, b: int32}>(1, 2);\n"
                       "    y = s.b + x;\n    t = s;\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        Var* s = nullptr;
        for (Symbol* v = f->localScope()->head(); v; v = v->next())
            if (std::string(v->name()) == "s")
                s = static_cast<Var*>(static_cast<CG_Obj*>(v));
        ASSERT_NE(s, nullptr);
        if (flagged)
            s->setFlags(0x20000);
        core_constant_fold_fcn_ud(f, nullptr, true);
        const std::string b = body(f);
        EXPECT_NE(b.find("y = 2 + x;"), std::string::npos) << b;
        EXPECT_EQ(b.find("t = s;") != std::string::npos, flagged) << b;
    }
}

// A folder over aFcn whose reads of locals are answered through use-def, as the use-def pass sets it up.
struct UseDefFolder {
    UseDefFolder(CG_Ctx* aCtx, Fcn* aFcn)
        : pool(aCtx), env(aFcn, nullptr, pool), fold(aFcn, 0, 0, &control, &env, nullptr, nullptr) {
        env.setConstantFold(&fold);
    }
    ManagedCGPool pool;
    CoreImportControl control;
    CoreUseDefVarEnv env;
    ConstantFold fold;
};

// An interpreter error that the caller asked for leaves the pass, but the flagged read folded before
// it is back in place and the folder can run again.
TEST_F(Folding, AnErrorLeavesThePassCleanly) {
    Fcn* f = parseWithFlaggedAggregateRead("y = 1 / 0;");
    ASSERT_NE(f, nullptr);
    UseDefFolder folder(ctx, f);
    ConstantFold& fold = folder.fold;
    fold.set_allow_errors(true);
    EXPECT_THROW(fold.cf_cfg(), CGI::InterpError);
    EXPECT_NE(body(f).find("t = s;\ny = 1 / 0;"), std::string::npos) << body(f);
    EXPECT_FALSE(fold.was_visited(firstOf(f, CORE_ASSIGN)));
    fold.set_allow_errors(false);
    fold.cf_cfg();
    EXPECT_NE(body(f).find("t = s;\ny = 1 / 0;"), std::string::npos) << body(f);
}

// cf_expr folds one in-data and counts the nodes it removed. Outside a whole-function pass nothing is
// put back: a flagged aggregate read stays folded.
TEST_F(Folding, OneInDataFoldsAndCountsWhatWent) {
    Fcn* f = parseWithFlaggedAggregateRead("y = 2 * (3 + 4) + x;");
    ASSERT_NE(f, nullptr);
    UseDefFolder folder(ctx, f);
    ConstantFold& fold = folder.fold;
    Node* y = firstOf(f, CORE_ADD);
    while (y && y->op() != CORE_ASSIGN)
        y = y->outData();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(fold.cf_expr(y, 1), 5); // 2 * (3 + 4): five nodes
    Node* deref = nullptr;
    for (Node* n = f->cfg()->firstNode(); n && !deref; n = n->next())
        if (n->op() == CORE_DEREF && !n->markedForDeletion() && StructType::isa(n->type()))
            deref = n;
    ASSERT_NE(deref, nullptr);
    Node* copy = deref->outData();
    EXPECT_EQ(fold.cf_expr(copy, copy->inDataIndex(deref)), 2); // the read and its variable
    EXPECT_EQ(fold.cf_expr(copy, 1), 0);
    EXPECT_EQ(body(f).find("t = s;"), std::string::npos) << body(f);
    EXPECT_NE(body(f).find("y = 14 + x;"), std::string::npos) << body(f);
}

// ---------------------------------------------------------------- use-def folding

// An anonymous matrix constant assigned to a local takes the local's name everywhere it is held (W holds
// T's constant and is never read); a constant of no local read stays anonymous.
TEST_F(Folding, AnAnonymousMatrixConstantIsNamedAfterItsLocal) {
    Fcn* f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local T: matrix<int32, 2>;\n"
                   "    local V: matrix<int32, 2>;\n    local W: matrix<int32, 2>;\n    W = const<matrix<int32, 2>>(4, 5);\n"
                   "    T = const<matrix<int32, 2>>(4, 5);\n    V = const<matrix<int32, 2>>(7, 8);\n"
                   "    y = matval<int32>(T, 1) + matval<int32>(V, 0) + x;\n    W = const<matrix<int32, 2>>(1, 2);\n  }\n}\n");
    ASSERT_NE(f, nullptr);
    core_constant_fold_fcn_ud(f, nullptr, true);
    EXPECT_NE(body(f).find("y = 12 + x;"), std::string::npos) << body(f);
    std::string names;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        Const* k = n->markedForDeletion() ? nullptr : Core::const_node_const(n);
        if (k && MatrixType::isa(k->type())) {
            names += k->name() ? k->name() : "-";
            EXPECT_EQ(k->flagsTest(0x1000), k->name() != nullptr);
        }
    }
    EXPECT_EQ(names, "TTV-");
}

// A fold takes a named constant of its tree that equals the result, so that the reader keeps the name;
// the interpreter, which read every constant of the tree, tells the folder when none has a name.
TEST_F(Folding, AFoldTakesANamedConstantOfItsTreeThatEqualsTheResult) {
    struct Case {
        const char* rhs;
        int named; // the value of the first constant that is given the name K, or none
        const char* want;
    };
    const Case cases[] = {
        {"5 + 0", 5, "K"},
        {"0 + 5", 5, "K"},
        {"(5 + 0) * 1", 5, "K"}, // deep in the tree
        {"3 + 4", 3, "-"},       // named, but not the result
        {"2 + 3", -1, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rhs);
        Fcn* f = parse(std::string("scope p {\n  fcn f(out y: int32) {\n    y = ") + c.rhs + ";\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (ConstExpr* e = ConstExpr::cast(n); e && IntegerConst::cast(e->value()) &&
                                                   IntegerConst::cast(e->value())->toInt() == c.named) {
                e->setValue(ConstFactory(ctx, e->value()->scope()).createConstFrom("K", e->value()));
                break;
            }
        core_constant_fold_fcn_ud(f, nullptr, true);
        Node* assign = nullptr;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_ASSIGN && !n->markedForDeletion())
                assign = n;
        ASSERT_NE(assign, nullptr);
        Const* k = Core::const_node_const(assign->inData(1));
        ASSERT_NE(k, nullptr) << body(f);
        EXPECT_STREQ(k->name() ? k->name() : "-", c.want) << body(f);
    }
}

// A fold hands the tags of the tree it replaces on: the constant's node takes those of the folded nodes,
// the new constant those of the constants folded into it; untagged nodes and constants give nothing.
TEST_F(Folding, AFoldHandsTheTagsOfItsTreeOn) {
    struct Mark : CG::Tag {
        Kind kind() const override { return OBJECT_ORIENTED; }
        CG::Tag* clone(MemPool* aPool) const override { return new (aPool) Mark(*this); }
    };
    struct Seen : CG::TagHandler {
        int kind() const override { return CG::Tag::OBJECT_ORIENTED; }
        void derived(CG_Obj* aNew, const CG_Obj* aOld) override {
            fFrom.push_back(aOld);
            CG::TagHandler::derived(aNew, aOld);
        }
        std::vector<const CG_Obj*> fFrom;
    } seen;
    ASSERT_TRUE(cg_ctx_register_handler(ctx, &seen));
    Fcn* f = parse("scope p {\n  fcn f(out y: int32) {\n    y = (2 + 3) * (4 - 1);\n  }\n}\n");
    ASSERT_NE(f, nullptr);
    Node* add = firstOf(f, CORE_ADD);
    Const* four = nullptr;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (ConstExpr* e = ConstExpr::cast(n); e && IntegerConst::cast(e->value()) && IntegerConst::cast(e->value())->toInt() == 4)
            four = e->value();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(four, nullptr);
    seen.putTag(add, new (cg_ctx_tag_pool(ctx)) Mark());
    seen.putTag(four, new (cg_ctx_tag_pool(ctx)) Mark());
    core_constant_fold_fcn_ud(f, nullptr, true);
    Node* assign = firstOf(f, CORE_ASSIGN);
    ASSERT_NE(assign, nullptr);
    Node* k = assign->inData(1);
    ASSERT_TRUE(k && IntegerConst::cast(Core::const_node_const(k))) << body(f);
    EXPECT_EQ(IntegerConst::cast(Core::const_node_const(k))->toInt(), 15);
    EXPECT_EQ(seen.fFrom, (std::vector<const CG_Obj*>{add, four}));
    EXPECT_NE(k->tag(CG::Tag::OBJECT_ORIENTED), nullptr);
    EXPECT_NE(Core::const_node_const(k)->tag(CG::Tag::OBJECT_ORIENTED), nullptr);
    cg_ctx_unregister_handler(ctx, &seen);
}

// Each pass folds one more branch of a chain, and the passes stop after the fifth.
TEST_F(Folding, UseDefStopsAfterFivePasses) {
    for (int links : {5, 6}) {
        SCOPED_TRACE(links);
        std::string text = "scope p {\n  fcn f(in x: int32, out y: int32) {\n";
        for (int i = 0; i <= links; ++i)
            text += "    local v" + std::to_string(i) + ": int32;\n";
        text += "    v0 = 0;\n";
        for (int i = 1; i <= links; ++i)
            text += "    if (v" + std::to_string(i - 1) + " == 0) {\n      v" + std::to_string(i) + " = 0;\n    } else {\n      v" +
                    std::to_string(i) + " = 1;\n    }\n";
        text += "    y = v" + std::to_string(links) + ";\n  }\n}\n";
        Fcn* f = parse(text);
        ASSERT_NE(f, nullptr);
        core_constant_fold_fcn_ud(f, nullptr, true);
        int ifs = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            ifs += n->op() == CORE_IF && !n->markedForDeletion();
        EXPECT_EQ(ifs, links - 5);
    }
}

TEST_F(Folding, TheModuleEntryIsProfiled) {
    parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = 1 + 2;\n  }\n}\n");
    Prof::reset();
    Prof::setEnabled(true);
    core_constant_fold_module_ud(scope, nullptr, true);
    Prof::setEnabled(false);
    const Prof::Record* r = Prof::find("CG::core_constant_fold_module_ud");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->calls, 1);
    Prof::reset();
}

TEST(FoldingImportControl, OnlyIntrinsicsAreEvaluated) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, std::string("scope p {\n") + kCallee + "}\n");
        CoreImportControl control;
        EXPECT_FALSE(control.import_fcn(nullptr));
        EXPECT_FALSE(control.import_fcn(s.findFcn("g")));
        EXPECT_FALSE(control.is_ignored_var(nullptr));
    }
    cg_ctx_destroy(ctx);
}

// ---------------------------------------------------------------- symbolic sizes

// f(x): n = <size N> + 1; y = n + x. The IR text has no form for symbolic sizes, so the size goes in
// by hand.
struct SymbolicFolding : Folding {
    Fcn* f = nullptr;
    Node* defn = nullptr; // n = ...
    Node* use = nullptr;  // y = n + x
    void SetUp() override {
        f = parse("scope p {\n  fcn f(in x: int32, out y: int32) {\n    local n: int32;\n    n = 0;\n    y = n + x;\n  }\n}\n");
        ASSERT_NE(f, nullptr);
        defn = use = nullptr;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_ASSIGN)
                (defn ? use : defn) = n;
        ASSERT_TRUE(defn && use);
        NodeFactory nf(f->cfg());
        TypeFactory tf(ctx);
        SymbolicSize* size = const_cast<SymbolicSize*>(SymbolicSizeFactory(ctx).named("N", Size64(16)));
        defn->setInData(1, nf.addExpr(nf.symbolicSizeExpr(size, tf.sint32T()), nf.constExpr(ConstFactory(ctx).signedInt32Const(1))));
    }
    int countOf(int aOp) {
        int c = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            c += n->op() == aOp && !n->markedForDeletion() && n->rootStmt() && !n->rootStmt()->markedForDeletion();
        return c;
    }
};

TEST_F(SymbolicFolding, ClassesOfExpressions) {
    CGI::DummyImportControl control;
    NoVars env;
    ConstantFold fold(f, 0, 0, &control, &env, nullptr, nullptr);
    Node* sum = defn->inData(1);
    EXPECT_EQ(fold.classify_symbolic_constant_expr(sum), ConstantFold::SymbolicConstant);
    EXPECT_TRUE(fold.is_desirable_symbolic_constant(sum));
    EXPECT_EQ(fold.classify_symbolic_constant_expr(sum->inData(0)), ConstantFold::SymbolicConstant);
    EXPECT_EQ(fold.classify_symbolic_constant_expr(sum->inData(1)), ConstantFold::Constant);
    EXPECT_FALSE(fold.is_desirable_symbolic_constant(sum->inData(1)));
    // A variable read makes the whole not constant.
    EXPECT_EQ(fold.classify_symbolic_constant_expr(use->inData(1)), ConstantFold::NotConstant);
    EXPECT_EQ(fold.classify_symbolic_constant_expr(nullptr), ConstantFold::NotConstant);
}

TEST_F(SymbolicFolding, AReadIsReplacedByTheSizeExpressionWhileTheHookIsOn) {
    for (int hook : {1, 0}) {
        SCOPED_TRACE(hook);
        if (hook == 0)
            SetUp();
        kq::ScopedValue on(*KQFEAT_ConstPropSymbolicSizeExpr, hook);
        const std::uint64_t reads = KQFEAT_ConstPropSymbolicSizeExpr->useCount();
        core_constant_fold_fcn_ud(f, nullptr, true);
        EXPECT_GT(KQFEAT_ConstPropSymbolicSizeExpr->useCount(), reads);
        // y = (N + 1) + x with the hook, y = n + x without.
        Node* rhs = use->inData(1);
        ASSERT_NE(rhs, nullptr);
        Node* left = rhs->inData(0);
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->op(), hook ? CORE_ADD : CORE_DEREF);
        EXPECT_EQ(countOf(CORE_SYMBOLIC_SIZE), hook ? 2 : 1);
        if (hook) {
            EXPECT_EQ(left->inData(0)->op(), CORE_SYMBOLIC_SIZE);
        }
    }
}

} // namespace
