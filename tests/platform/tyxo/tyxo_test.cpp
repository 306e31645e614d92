// The expression test language: error positions and messages, what a bad text leaves behind, the
// scope handles, and the text of one function alone.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"
#include "../../../voxr/src/base/mempoolhome.hpp"

using namespace CG;
using CG::tyxoTest::IrFcn;
using CG::tyxoTest::IrScope;
using CG::tyxoTest::ParseError;
using CG::tyxoTest::TextScope;

namespace {

class TyxoTest : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(fCtx); }
    int numTopScopes() const {
        int n = 0;
        for (Scope* c = cg_ctx_root_scope(fCtx)->firstChild(); c; c = c->nextSibling())
            ++n;
        return n;
    }
    CG_Ctx* fCtx = nullptr;
};

struct BadText {
    const char* fText;
    const char* fWhat; // "line:column: message"
};

const BadText kBadTexts[] = {
    {"", "1:1: expected 'scope' but found end of text"},
    {"scope s {", "1:10: expected 'scope', 'fcn', 'global' or '}' but found end of text"},
    {"scope s { } extra", "1:13: text goes on after the scope: 'extra'"},
    {"scope s { $ }", "1:11: unexpected character '$'"},
    {"scope s {\n  global g: flt32;\n}", "2:13: unknown type 'flt32'"},
    {"scope s { global g: int0; }", "1:21: integer types have 1 to 128 bits: 'int0'"},
    {"scope s { global g: multiword<double>; }", "1:31: multiword<...> takes an integer type"},
    {"scope s { global g: int32; global g: int8; }", "1:35: 'g' is declared twice"},
    {"scope s { global g: bool = 1; }", "1:28: expected 'true' or 'false' but found '1'"},
    {"scope s { global m: matrix<int8, 2> = (1, 2, 3); }", "1:39: the matrix has 2 elements, not 3"},
    {"scope s { global e: enum E {A = 0} = B; }", "1:38: 'B' is no element of the enumeration"},
    {"scope s { fcn f(out y: int32, in x: int32) { } }", "1:31: inputs come before outputs"},
    {"scope s { fcn f(in x: int32, in x: int8) { } }", "1:30: parameter 'x' is declared twice"},
    {"scope s { fcn f(in x: int32) { } fcn f(in x: int32) { } }", "1:38: function 'f' is defined twice"},
    {"scope s { fcn f(in x: int32); fcn f(in x: int16) { } }", "1:37: the definition does not match the prototype"},
    {"scope s {\n  fcn f(out y: int32) {\n    y = z;\n  }\n}", "3:9: unknown variable 'z'"},
    {"scope s { fcn f(out y: int32) { y = g(1); } }", "1:37: unknown function 'g'"},
    {"scope s { fcn g(in a: int32, out b: int32); fcn f(out y: int32) { y = g(); } }",
     "1:71: 'g' takes 1 inputs, not 0"},
    {"scope s { fcn f(out y: int32) { y = 1 } }", "1:39: expected ';' but found '}'"},
    {"scope s { fcn f(out y: int32) { 3 = y; } }", "1:33: the left side of '=' is no variable or dereference"},
    {"scope s { fcn f(out y: int32) { y = *y; } }", "1:38: '*' needs a pointer"},
    {"scope s { fcn f(out y: int32) { y = CORE_ADD<int32>(y); } }", "1:37: 'CORE_ADD' takes 2 operands, not 1"},
    {"scope s { fcn f(out y: int32) { y = cast<int32, fast>(y); } }", "1:49: unknown math mode 'fast'"},
    {"scope s { fcn f(out y: int32) { y = 1x; } }", "1:37: bad number '1x'"},
    {"scope s { fcn f(out y: int32) { y = 1i200; } }", "1:37: bad integer suffix in '1i200'"},
    {"scope s { fcn f(out y: int32) { y = 1; local t: int8; } }", "1:40: locals are declared at the start of the body"},
    {"scope s { fcn f(out y: int32) { switch (y) { default: { } case 1: { } } } }",
     "1:59: 'default' comes after the cases"},
    {"scope s { fcn f(out y: int32) { comment y; } }", "1:41: expected a string but found 'y'"},
    {"scope s { fcn f(out y: int32) { y = 1; ", "1:40: expected '}' but found end of text"},
    {"scope s { global t: string = \"abc\n\"; }", "1:30: unterminated string"},
    {"scope s { /* never closed", "1:11: unterminated comment"},
    {"scope `s { }", "1:7: unterminated quoted name"},
    {"scope s { global g: int8 [static, shared]; }", "1:35: unknown variable attribute 'shared'"},
    {"scope s { global g: readonly<int8>> ; }", "1:35: expected ';' but found '>'"},
    {"scope s { fcn f(in a: int32, out y: int32) { y = a.x; } }", "1:52: '.' needs a structure"},
    {"scope s { fcn f(in a: struct {x: int8}, out y: int32) { y = a.z; } }", "1:63: no field 'z' in the structure"},
    {"scope s { fcn f(in a: struct {x: int8}, out y: int32) { y = a->x; } }",
     "1:64: '->' needs a pointer to a structure"},
    {"scope s { fcn f(out y: int32) { y = CORE_ADD<int32, field=1>(y, y); } }",
     "1:53: 'CORE_ADD' has no attribute 'field'"},
    {"scope s { fcn g(in a: int32, out b: int32, out c: int32); fcn f(out y: int32) { call g(1) -> (y); } }",
     "1:86: 'g' takes 1 inputs and 2 outputs"},
    {"scope s { fcn g(out b: int32, out c: int32); fcn f(out y: int32) { call g() -> (y, 3); } }",
     "1:84: an output target is a variable or a dereference"},
    {"scope s { fcn t(in u: int16, out y: int16) [library=27] { y = u; } }", "1:57: a library function has no body"},
    {"scope s { fcn t(in u: int16, out y: int16) [library=-1]; }",
     "1:53: a library code is not negative and fits 31 bits"},
    {"scope s { fcn t(in u: int16, out y: int16) [library=27 {A=1, A=2}]; }", "1:62: property 'A' is given twice"},
    {"scope s { fcn t(in u: int16, out y: int16) [library=27 {A=-1}]; }", "1:59: -1 does not fit uint32"},
    {"scope s { fcn t(in u: int16, out y: int16) [library=27 {A=4294967296}]; }",
     "1:59: 4294967296 does not fit uint32"},
    {"scope s { fcn t(in u: int16, out y: int16); fcn t(in u: int16, out y: int16) [library=27]; }",
     "1:79: a function defined before cannot become a library function"},
};

TEST_F(TyxoTest, BadTextsReportLineColumnAndLeaveNothingBehind) {
    for (const BadText& b : kBadTexts) {
        SCOPED_TRACE(b.fText);
        try {
            TextScope::parse(fCtx, b.fText);
            ADD_FAILURE() << "parsed";
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), b.fWhat);
        }
        EXPECT_EQ(numTopScopes(), 0);
    }
    // The context is still usable afterwards.
    IrScope s = TextScope::parse(fCtx, "scope ok { fcn f(in x: int32, out y: int32) { y = x + 1; } }");
    ASSERT_NE(s.scope(), nullptr);
    EXPECT_EQ(numTopScopes(), 1);
}

TEST_F(TyxoTest, ErrorCarriesItsParts) {
    try {
        TextScope::parse(fCtx, "scope s {\n\n   bogus");
        FAIL();
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(e.column(), 4);
        EXPECT_EQ(e.message(), "expected 'scope', 'fcn', 'global' or '}' but found 'bogus'");
    }
}

const char* const kText = "scope top {\n"
                          "  fcn f(in a: int32, out b: int32) {\n"
                          "    b = a;\n"
                          "  }\n"
                          "  fcn g(out b: bool) {\n"
                          "    b = true;\n"
                          "  }\n"
                          "  scope mod {\n"
                          "    fcn h(in a: int32, out b: int32) {\n"
                          "      b = f(a) * 2;\n"
                          "    }\n"
                          "  }\n"
                          "}\n";

TEST_F(TyxoTest, ParsedScopeLiesInTheContextAndPrintsBack) {
    IrScope s = TextScope::parse(fCtx, kText, Orrindale::System::Level::Info);
    ASSERT_NE(s.scope(), nullptr);
    EXPECT_EQ(s.scope()->parent(), cg_ctx_root_scope(fCtx));
    EXPECT_EQ(emitTyxo(s.scope()), kText);
    // Parsed bodies are core form and not chained.
    Fcn* h = s.findFcn("h");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->cfg(), nullptr);
    EXPECT_TRUE(h->cfg()->isCore());
    EXPECT_FALSE(h->cfg()->isChained());
}

TEST_F(TyxoTest, HandlesFindSubScopesAndFunctions) {
    IrScope s = TextScope::parse(fCtx, kText);
    IrScope mod = s.findSubScope("mod");
    ASSERT_NE(mod.scope(), nullptr);
    EXPECT_STREQ(mod.scope()->name(), "mod");
    EXPECT_EQ(s.findSubScope("nope").scope(), nullptr);
    // A function's own scopes are no sub-scopes of the text.
    EXPECT_EQ(s.findSubScope("f").scope(), nullptr);
    ASSERT_NE(s.findFcn("g"), nullptr);
    EXPECT_EQ(mod.findFcn("g"), nullptr);
    EXPECT_EQ(s.findFcn("h"), mod.findFcn("h"));
    EXPECT_EQ(s.findFcn("nope"), nullptr);
}

TEST_F(TyxoTest, FunctionAloneParsesAgainAndPrintsTheSame) {
    IrScope s = TextScope::parse(fCtx, kText);
    IrFcn h(s.findFcn("h"));
    const std::string alone = h.tyxo();
    EXPECT_EQ(alone, "scope mod {\n"
                     "  fcn f(in a: int32, out b: int32);\n"
                     "  fcn h(in a: int32, out b: int32) {\n"
                     "    b = f(a) * 2;\n"
                     "  }\n"
                     "}\n");
    IrScope again = TextScope::parse(fCtx, alone);
    Fcn* h2 = again.findFcn("h");
    ASSERT_NE(h2, nullptr);
    EXPECT_NE(h2, h.fcn());
    EXPECT_EQ(IrFcn(h2).tyxo(), alone);
}

TEST_F(TyxoTest, PrintsToAFile) {
    IrScope s = TextScope::parse(fCtx, kText);
    const std::string path = ::testing::TempDir() + "tyxo_print_test.tyxo";
    ASSERT_TRUE(printTyxoWithContext(s.scope(), path.c_str()));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), kText);
    ASSERT_TRUE(printTyxoWithContext(s.findFcn("g"), path.c_str()));
    std::ifstream in2(path);
    std::stringstream ss2;
    ss2 << in2.rdbuf();
    EXPECT_EQ(ss2.str(), IrFcn(s.findFcn("g")).tyxo());
    std::remove(path.c_str());
    EXPECT_FALSE(printTyxoWithContext(nullptr, path.c_str()));
}

TEST_F(TyxoTest, TwoParsesOfOneTextAreSeparateCopies) {
    IrScope a = TextScope::parse(fCtx, kText);
    IrScope b = TextScope::parse(fCtx, kText);
    EXPECT_NE(a.scope(), b.scope());
    EXPECT_NE(a.findFcn("h"), b.findFcn("h"));
    // Each copy's calls reach its own callee.
    Fcn* h = b.findFcn("h");
    bool found = false;
    for (Node* n = h->cfg()->firstNode(); n; n = n->next())
        if (ConstExpr* c = ConstExpr::cast(n); c && Fcn::cast(c->value())) {
            EXPECT_EQ(c->value(), b.findFcn("f"));
            found = true;
        }
    EXPECT_TRUE(found);
}

// A callee outside the caller's enclosing scopes is the first of its name in the text, depth first
// with a scope's own functions before its sub-scopes'.
TEST_F(TyxoTest, CalleeOutsideTheEnclosingScopesIsTheFirstOfItsName) {
    const char* text = "scope t {\n"
                       "  scope a {\n"
                       "    scope deep {\n"
                       "      fcn k(out r: uint32) {\n        r = 1u32;\n      }\n"
                       "      fcn m(out r: uint32) {\n        r = 1u32;\n      }\n"
                       "    }\n"
                       "    fcn m(out r: uint32) {\n      r = 2u32;\n    }\n"
                       "  }\n"
                       "  scope b {\n"
                       "    fcn k(out r: uint32) {\n      r = 2u32;\n    }\n"
                       "  }\n"
                       "  scope c {\n"
                       "    fcn user(out r: uint32) {\n      r = k() + m();\n    }\n"
                       "  }\n"
                       "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    IrScope a = s.findSubScope("a");
    std::set<CG_Obj*> callees;
    for (Node* n = s.findFcn("user")->cfg()->firstNode(); n; n = n->next())
        if (ConstExpr* c = ConstExpr::cast(n); c && Fcn::cast(c->value()))
            callees.insert(c->value());
    EXPECT_EQ(callees, (std::set<CG_Obj*>{s.findSubScope("deep").findFcn("k"), a.findFcn("m")}));
    EXPECT_NE(a.findFcn("m"), s.findSubScope("deep").findFcn("m"));
}

} // namespace

#include "voxr/sanity/sanitychecker.hpp"

namespace {

// Every short form and structured statement in one text: what the parser builds is sane core form.
const char* const kSaneText = "scope sane {\n"
                              "  global limit: int16 = 100;\n"
                              "  fcn sq(in a: int32, out b: int32) {\n"
                              "    b = a * a;\n"
                              "  }\n"
                              "  fcn all(in x: int16, in lo: int16, in p: ptr<double>, in z: complex<double>, out y: int16) {\n"
                              "    local t: int32 = 0;\n"
                              "    local q: bool;\n"
                              "    local d: double;\n"
                              "    t = cast<int32>(x) * 2 + sq(t) % 3 - -t;\n"
                              "    q = t < 4 && !(t == 5) || t >= 6;\n"
                              "    if (t < cast<int32>(lo)) {\n"
                              "      y = lo;\n"
                              "    } else if (t > 1000) {\n"
                              "      y = limit;\n"
                              "    } else {\n"
                              "      y = cast<int16, sat, nearest>(t);\n"
                              "    }\n"
                              "    switch (x) {\n"
                              "    case 1i16: {\n"
                              "      y = q ? x : lo;\n"
                              "    }\n"
                              "    }\n"
                              "    for (t = 0 : 1 : 9) {\n"
                              "      y = CORE_ADD<int16, sat>(y, 1i16);\n"
                              "    }\n"
                              "    *p = *p + re<double>(z);\n"
                              "    comment \"done\";\n"
                              "    CORE_INTEGER_OVERFLOW();\n"
                              "  }\n"
                              "}\n";

// A parsed body counts as compact without a compaction's walk: that holds only while the parser leaves
// nothing behind for one to free (the passes' cut-off compactions would then keep it).
void expectParsedCompact(Fcn* aFcn) {
    EXPECT_NE(aFcn->cfg()->compactionMark(), Cfg::kNoCompactionMark);
    EXPECT_FALSE(aFcn->cfg()->hasGarbage());
}

TEST_F(TyxoTest, ParsedIrIsSaneAndPrintsBack) {
    IrScope s = TextScope::parse(fCtx, kSaneText);
    expectParsedCompact(s.findFcn("sq"));
    expectParsedCompact(s.findFcn("all"));
    EXPECT_EQ(emitTyxo(s.scope()), kSaneText);
    RecordingSanityReporter reporter;
    SanityChecker checker(fCtx, sanityCheckerDefaultOptions(), &reporter);
    EXPECT_EQ(checker.doObj(s.scope()), 0) << reporter.text();
}

// The statements between a while loop's merge and its test may be of any kind: each body prints as
// it reads, so the test is never taken for an if of the head nor a head's if for the test.
const char* const kLoopHeads[] = {
    // an if and its else, then a plain statement, before the test
    "    loop {\n      if (k < 1) {\n        y = 1;\n      } else {\n        y = 2;\n      }\n      k = k + 1;\n"
    "    } while (k < 3) {\n      y = y + k;\n    }\n",
    // the head ends with an if: its join leads straight to the test; the loop has no body
    "    loop {\n      k = k + 1;\n      if (k > 1) {\n        y = k;\n      }\n    } while (k < 3) {\n    }\n",
    // a switch
    "    loop {\n      switch (k) {\n      case 1: {\n        y = 5;\n      }\n      default: {\n        y = 6;\n"
    "      }\n      }\n      k = k + 1;\n    } while (k < 4) {\n    }\n",
    // a while loop and a counted loop, inside an outer loop
    "    while (i < 2) {\n      k = 0;\n      loop {\n        while (y < 3) {\n          y = y + 1;\n        }\n"
    "        for (j = 0 : 1 : 2) {\n          y = y + j;\n        }\n        k = k + 1;\n      } while (k < 2) {\n"
    "        y = y - 1;\n      }\n      i = i + 1;\n    }\n",
    // a loop with a head of its own in a head, and an if in its body
    "    loop {\n      loop {\n        if (y > 7) {\n          y = 0;\n        }\n      } while (y < 5) {\n        y = y + 2;\n"
    "      }\n      k = k + 1;\n    } while (k < 2) {\n      if (k == 1) {\n        y = 3;\n      }\n    }\n",
};

TEST_F(TyxoTest, WhileLoopHeadsOfAnyKindPrintAndReadBack) {
    for (const char* body : kLoopHeads) {
        SCOPED_TRACE(body);
        const std::string text = std::string("scope s {\n  fcn f(in x: int32, out y: int32) {\n    local i: int32;\n"
                                             "    local j: int32;\n    local k: int32;\n") +
                                 body + "  }\n}\n";
        IrScope s = TextScope::parse(fCtx, text);
        expectParsedCompact(s.findFcn("f"));
        EXPECT_EQ(emitTyxo(s.scope()), text);
        RecordingSanityReporter reporter;
        SanityChecker checker(fCtx, sanityCheckerDefaultOptions(), &reporter);
        EXPECT_EQ(checker.doObj(s.scope()), 0) << reporter.text();
    }
}

// A large scope's text comes in pieces as it is printed, and they make up the text printed whole.
TEST_F(TyxoTest, TextInPiecesIsTheWholeText) {
    std::string text = "scope s {\n";
    for (int k = 0; k < 3000; ++k)
        text += "  fcn f" + std::to_string(k) + "(in x: int32, out y: int32) {\n    y = x + " + std::to_string(k) + ";\n  }\n";
    text += "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    std::string joined;
    int pieces = 0;
    emitTyxo(s.scope(), [&](std::string_view aPiece) {
        EXPECT_FALSE(aPiece.empty());
        joined += aPiece;
        ++pieces;
    });
    EXPECT_EQ(joined, text);
    EXPECT_EQ(joined, emitTyxo(s.scope()));
    EXPECT_GT(pieces, 1);
}

// A name means what the body it stands in makes of it, and a literal the same constant wherever it
// stands: a local hides a global of its name in its own function only, a parameter a function, and
// 1 and -1 are two constants.
TEST_F(TyxoTest, NamesAndLiteralsReadAsTheirBodyMakesThem) {
    const std::string text = "scope s {\n"
                             "  global v: int16 = 1;\n"
                             "  fcn a(in x: int32, out y: int32) {\n    y = x + 1;\n  }\n"
                             "  fcn f(in x: int32, out y: int32) {\n    local v: int32;\n    v = x;\n    y = v + 1;\n  }\n"
                             "  fcn g(in x: int8, out y: int16) {\n    y = v + 1i16;\n  }\n"
                             "  fcn h(in a: int32, out y: int32) {\n    y = a + -1;\n  }\n"
                             "  fcn k(in x: int32, out y: int32) {\n    y = a(x - 1);\n  }\n"
                             "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    EXPECT_EQ(emitTyxo(s.scope()), text);
    auto firstRead = [&](const char* aFcn) {
        for (Node* n = s.findFcn(aFcn)->cfg()->firstNode(); n; n = n->next())
            if (const VarExpr* v = VarExpr::cast(n); v && v->var() && v->var()->name() && std::string(v->var()->name()) == "v")
                return v->var();
        return static_cast<Var*>(nullptr);
    };
    ASSERT_NE(firstRead("f"), nullptr);
    ASSERT_NE(firstRead("g"), nullptr);
    EXPECT_NE(firstRead("f"), firstRead("g"));
    // A case label -1 is a negated literal: another constant than the 1 before it.
    IrScope t = TextScope::parse(fCtx, "scope t {\n  fcn m(in x: int32, out y: int32) {\n    switch (x) {\n"
                                       "    case 1: {\n      y = 1;\n    }\n    case -1: {\n      y = 2;\n    }\n"
                                       "    }\n  }\n}\n");
    const SwitchStmt* sw = nullptr;
    for (Node* n = t.findFcn("m")->cfg()->firstNode(); n && !sw; n = n->next())
        sw = SwitchStmt::cast(n);
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(sw->numCases(), 2);
    EXPECT_NE(ConstExpr::cast(sw->caseValue(1))->value(), ConstExpr::cast(sw->caseValue(2))->value());
}

// Bodies of many names and literals, one after another, each name of a body its own function's local
// (the next body has locals of the same names) and each literal its value: the table of names read
// grows with a body and is emptied between bodies, larger or smaller.
TEST_F(TyxoTest, ManyNamesAndLiteralsInBodyAfterBodyReadAsTheirOwn) {
    for (int names : {3, 9, 40, 300}) {
        SCOPED_TRACE(names);
        std::string text = "scope s {\n";
        for (const char* fcn : {"f", "g", "h"}) {
            text += std::string("  fcn ") + fcn + "(in x: int32, out y: int32) {\n";
            for (int i = 0; i < names; ++i)
                text += "    local n" + std::to_string(i) + ": int32;\n";
            for (int i = 0; i < names; ++i)
                text += "    n" + std::to_string(i) + " = x + " + std::to_string(i * 7 + (fcn[0] - 'f')) + ";\n";
            text += "    y = n0";
            for (int i = 1; i < names; ++i)
                text += " + n" + std::to_string(names - i);
            text += ";\n  }\n";
        }
        text += "}\n";
        IrScope s = TextScope::parse(fCtx, text);
        EXPECT_EQ(emitTyxo(s.scope()), text);
        for (const char* fcn : {"f", "g", "h"}) {
            Fcn* f = s.findFcn(fcn);
            int reads = 0;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (const VarExpr* v = VarExpr::cast(n); v && v->var() && v->var()->name()[0] == 'n') {
                    ++reads;
                    ASSERT_EQ(v->var()->scope(), f->localScope()) << fcn << " reads " << v->var()->name();
                }
            EXPECT_EQ(reads, 2 * names) << fcn;
        }
    }
}

constexpr bool kSanitized = kMempoolSanitized;

// A small function's graph starts in a home no larger than its body needs, and its whole body lies
// there (no chunk beside it); a function of many statements gets the largest home. (Under the address
// sanitizer every block is an allocation of its own, so only the room is checked there.)
TEST_F(TyxoTest, AGraphsHomeIsSizedToItsBody) {
    struct Body {
        const char* fName;
        const char* fText;
        bool fSmall;
    };
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "y = y * 3 + x;\n";
    const Body kBodies[] = {
        {"empty", "", true},
        {"copy", "y = x;", true},
        {"two", "local t: int32;\n t = x * 2 + 3 * 4;\n y = t;", true},
        {"call", "call copy(x) -> (y);", true},
        {"choice", "y = x > 0 ? x : 0 - x;", true},
        {"many", many.c_str(), false},
    };
    std::string text = "scope s {\n";
    for (const Body& b : kBodies)
        text += std::string("fcn ") + b.fName + "(in x: int32, out y: int32) {\n" + b.fText + "\n}\n";
    text += "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    Cfg* unhinted = Cfg::create(fCtx);
    const std::size_t largest = mempool_home_room(unhinted->pool());
    Cfg::destroy(unhinted);
    for (const Body& b : kBodies) {
        SCOPED_TRACE(b.fName);
        Fcn* f = s.findFcn(b.fName);
        ASSERT_NE(f, nullptr);
        MemPool* pool = f->cfg()->pool();
        const std::size_t room = mempool_home_room(pool);
        if (b.fSmall) {
            EXPECT_LT(room, largest);
            if (!kSanitized)
                EXPECT_EQ(mempool_held_bytes(pool), room) << "the body lies in the home";
        } else {
            EXPECT_EQ(room, largest);
        }
    }
}

// The IR lets two variables of a function share a name; the text tells the later ones apart, skipping
// names the function has, so that it reads back to itself.
TEST_F(TyxoTest, VariablesSharingANamePrintApartAndReadBack) {
    IrScope s = TextScope::parse(fCtx, "scope s {\n  fcn f(in t: int32, out y: int32) {\n    local t_2: int32;\n"
                                       "    t_2 = t;\n    y = t_2;\n  }\n}\n");
    CG::Fcn* f = s.findFcn("f");
    ASSERT_NE(f, nullptr);
    cg_var_create(f->localScope(), CG::TypeFactory(fCtx).sint32T(), fCtx->cgString("t"));
    cg_var_create(f->localScope(), CG::TypeFactory(fCtx).sint32T(), fCtx->cgString("t"));
    const std::string printed = emitTyxo(s.scope());
    EXPECT_NE(printed.find("local t_2: int32;\n    local t_3: int32;\n    local t_4: int32;\n"), std::string::npos)
        << printed;
    CG_Ctx* again = cg_ctx_create();
    EXPECT_EQ(emitTyxo(TextScope::parse(again, printed).scope()), printed);
    cg_ctx_destroy(again);
}

TEST_F(TyxoTest, IllTypedShortFormsKeepTheirTextAndTheCheckerSeesThem) {
    // int32 + int16 has no type under the checker; the parser gives the left operand's type, and the
    // printer writes the same short form back.
    const char* text = "scope s {\n"
                       "  fcn f(in a: int32, in b: int16, out c: int32) {\n"
                       "    c = a + b;\n"
                       "  }\n"
                       "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    EXPECT_EQ(emitTyxo(s.scope()), text);
    RecordingSanityReporter reporter;
    SanityChecker checker(fCtx, sanityCheckerDefaultOptions(), &reporter);
    EXPECT_GT(checker.doObj(s.scope()), 0);
}

} // namespace

namespace {

TEST_F(TyxoTest, IntrinsicNamesCallIntrinsicsUnlessTheTextDefinesThem) {
    const char* text = "scope m {\n"
                       "  fcn f(in x: double, out y: double) {\n"
                       "    y = sqrt(x) + atan2(x, x) + getnan();\n"
                       "  }\n"
                       "  fcn g(in x: single, out y: bool) {\n"
                       "    y = isnan(x);\n"
                       "  }\n"
                       "}\n";
    IrScope s = TextScope::parse(fCtx, text);
    EXPECT_EQ(emitTyxo(s.scope()), text);
    RecordingSanityReporter reporter;
    SanityChecker checker(fCtx, sanityCheckerDefaultOptions(), &reporter);
    EXPECT_EQ(checker.doObj(s.scope()), 0) << reporter.text();

    // A function of the text with an intrinsic's name is called instead, with its own arity.
    IrScope own = TextScope::parse(fCtx, "scope n {\n"
                                         "  fcn sqrt(in a: double, in b: double, out y: double) {\n"
                                         "    y = a;\n"
                                         "  }\n"
                                         "  fcn h(in x: double, out y: double) {\n"
                                         "    y = sqrt(x, x);\n"
                                         "  }\n"
                                         "}\n");
    EXPECT_NE(own.findFcn("h"), nullptr);
    try {
        TextScope::parse(fCtx, "scope b { fcn f(in x: double, out y: double) { y = pow(x); } }");
        ADD_FAILURE() << "parsed";
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("'pow' takes 2 inputs, not 1"), std::string::npos) << e.what();
    }
}

// Graphs with no text form. Printing one throws, naming the function and where the structure
// breaks, rather than leave statements out; printing it to a file fails and writes nothing.
struct Unprintable {
    const char* fName;
    const char* fBody; // of fcn f(in x: int32, out y: int32)
    void (*fEdit)(Cfg* aCfg);
    const char* fWhat;
};

const Unprintable kUnprintable[] = {
    {"three arms of two ifs meet at one merge",
     "    if (x > 0) {\n      y = 1;\n    } else {\n      if (x > 5) {\n        y = 3;\n      } else {\n"
     "        y = 2;\n      }\n    }\n    y = y + 1;\n",
     [](Cfg* aCfg) {
         IfStmt* outer = IfStmt::cast(aCfg->start()->succ());
         IfStmt* inner = IfStmt::cast(outer->falseSucc());
         Stmt* arms[] = {outer->trueSucc(), inner->trueSucc(), inner->falseSucc()};
         Stmt* after = arms[0]->succ();
         const int port = arms[0]->succInPort();
         MergeStmt* m = aCfg->createMerge(3);
         for (int k = 0; k < 3; ++k)
             aCfg->redirectDst(arms[k]->outEdge(0), m, k);
         aCfg->connect(m, 0, after, port);
         aCfg->makeCompact();
         aCfg->removeUselessMerges();
         aCfg->makeCompact();
     },
     "'f' has no text form: a join entered from outside the branch (at CORE_MERGE)"},
    {"a loop whose body is on the false arm of its test", "    while (x < 3) {\n      x = x + 1;\n    }\n    y = x;\n",
     [](Cfg* aCfg) { IfStmt::cast(aCfg->start()->succ()->succ())->swapTrueFalseSucc(); },
     "'f' has no text form: a loop body that leaves the loop (at CORE_IF)"},
};

TEST_F(TyxoTest, GraphsWithNoTextFormFailToPrint) {
    const std::string path = ::testing::TempDir() + "tyxo_unprintable.tyxo";
    for (const Unprintable& c : kUnprintable) {
        SCOPED_TRACE(c.fName);
        IrScope s = TextScope::parse(fCtx, std::string("scope s {\n  fcn f(in x: int32, out y: int32) {\n") + c.fBody +
                                               "  }\n}\n");
        Fcn* f = s.findFcn("f");
        c.fEdit(f->cfg());
        try {
            emitTyxo(s.scope());
            ADD_FAILURE() << "printed";
        } catch (const tyxoTest::PrintError& e) {
            EXPECT_EQ(std::string(e.what()), c.fWhat);
        }
        EXPECT_THROW(IrFcn(f).tyxo(), tyxoTest::PrintError);
        EXPECT_THROW(emitTyxo(s.scope(), [](std::string_view) {}), tyxoTest::PrintError);
        std::remove(path.c_str());
        EXPECT_FALSE(printTyxoWithContext(f, path.c_str()));
        EXPECT_FALSE(std::ifstream(path).good());
    }
}

} // namespace

// Text nested up to the stated limit parses (and prints back the same); one level more is refused
// at the place where it goes too deep. Each shape adds one level per repetition, the expression of
// the innermost statement one more.
TEST_F(TyxoTest, NestingUpToTheLimitParsesDeeperIsRefused) {
    struct Shape {
        const char* fName;
        const char* fOpen;
        const char* fInner;
        const char* fClose;
        bool fPrintsBack;
    };
    const Shape shapes[] = {
        {"parentheses", "(", "a", ")", false},
        {"calls", "g(", "a", ")", true},
        {"prefix operators", "-", "a", "", false},
        {"ifs", "if (a != 1) {\n", "y = a;\n", "}\n", false},
    };
    const int kMax = tyxoTest::kMaxTyxoNesting;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.fName);
        const bool stmt = std::string(s.fOpen).back() == '\n';
        for (int depth : {kMax - 1, kMax}) {
            std::string body;
            for (int k = 0; k < depth; ++k)
                body += s.fOpen;
            body += s.fInner;
            for (int k = 0; k < depth; ++k)
                body += s.fClose;
            const std::string text = "scope deep {\nfcn g(in x: int32, out r: int32) { r = x; }\n"
                                     "fcn f(in a: int32, out y: int32) {\n" +
                                     (stmt ? body : "y = " + body + ";\n") + "}\n}\n";
            if (depth < kMax) {
                IrScope scope = TextScope::parse(fCtx, text);
                ASSERT_NE(scope.scope(), nullptr);
                if (s.fPrintsBack) {
                    const std::string printed = emitTyxo(scope.scope());
                    CG_Ctx* again = cg_ctx_create();
                    EXPECT_EQ(emitTyxo(TextScope::parse(again, printed).scope()), printed);
                    cg_ctx_destroy(again);
                }
                continue;
            }
            try {
                TextScope::parse(fCtx, text);
                ADD_FAILURE() << "parsed at depth " << depth;
            } catch (const ParseError& e) {
                EXPECT_EQ(e.message(), "the text nests deeper than " + std::to_string(kMax) + " levels");
                EXPECT_GT(e.line(), 2);
            }
        }
    }
}
