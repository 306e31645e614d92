// The analyzable-variables index on functions written as IR text: numbers by first reference, then the
// unreferenced candidates, then the io variables; aliased variables without a number; globals only in
// ANALYZE_GLOBALS mode; the typed index's classes with alias-safe pointers classed by their pointee.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using CG::analysis::AnalyzableTypedVarsIndex;
using CG::analysis::AnalyzableVarsIndex;

// Each test owns a fresh context that lives as long as the fixture. parse() fills in scope, and
// var() reads it, so a test must parse before it looks up a variable.
struct IndexTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~IndexTest() override { cg_ctx_destroy(ctx); }
    Scope* scope = nullptr;

    // Replaces scope on each call, so var() searches the outer scope of the most recently parsed
    // text. The result is null-checked where a test depends on it.
    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        tyxoTest::IrScope ts = tyxoTest::TextScope::parse(ctx, aText);
        scope = ts.scope();
        return ts.findFcn(aFcn);
    }
    // Joins the names in index order, so one string pins every number: "y a b" means y is 0, a is
    // 1 and b is 2. An empty index gives an empty string.
    static std::string names(const AnalyzableVarsIndex& aIndex) {
        std::string out;
        for (int i = 0; i < aIndex.numVars(); ++i)
            out += std::string(i ? " " : "") + aIndex.getVar(i)->name();
        return out;
    }
    // Positions here are separate from the variable numbers: for "y g b x a c p" with globals "g",
    // g has variable number 1 but global position 0.
    static std::string globals(const AnalyzableVarsIndex& aIndex) {
        std::string out;
        for (int i = 0; i < aIndex.numGlobals(); ++i)
            out += std::string(i ? " " : "") + aIndex.getGlobal(i)->name();
        return out;
    }
    // The innermost scope wins: locals first, then the io variables, then the scope around the
    // function, which is where g is found. A null scope is skipped, and an unknown name gives
    // null.
    Var* var(Fcn* aFcn, const char* aName) {
        for (Scope* s : {aFcn->localScope(), aFcn->ioScope(), scope})
            if (Var* v = s ? Var::cast(s->findByName(aName, CG_VAR)) : nullptr)
                return v;
        return nullptr;
    }
};

// fBody is pasted behind kDecls, so it can use only the names declared there. fVars and fGlobals
// are compared with the strings that names() and globals() build.
struct NumberingCase {
    const char* fName;
    const char* fBody;
    AnalyzableVarsIndex::GlobalsMode fMode;
    const char* fVars;
    const char* fGlobals;
};

// The text stops inside the body of f. Each user appends statements and then the two closing
// braces, or the text stays unbalanced.
const char kDecls[] = R"(scope s {
  global g: int32 = 0;
  fcn f(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    local p: ptr<int32>;
)";

// In "y = a + b * x" the target comes first, so y, a, b and x get 0 to 3, and the unreferenced c
// and p follow as 4 and 5. Where "p = &a" takes the address of a, a is missing from the list
// altogether, even though "y = a" reads it.
const NumberingCase kNumbering[] = {
        // c and p are never referred to; the io variables not referred to come last.
        {"FirstReferenceThenCandidatesThenIo", "b = 1; a = b; b = a;", AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS,
         "b a c p x y", ""},
        {"OperandsInPreOrder", "y = a + b * x;", AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS, "y a b x c p", ""},
        {"AliasedLocalHasNoNumber", "p = &a; *p = 2; y = a;", AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS,
         "p y b c x", ""},
        {"GlobalWithoutNumberInMode0", "y = g + b;", AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS, "y b a c p x", ""},
        {"GlobalNumberedAndListedInMode1", "y = g + b; g = x;", AnalyzableVarsIndex::ANALYZE_GLOBALS,
         "y g b x a c p", "g"},
};

class Numbering : public IndexTest, public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(Numbering, Order) {
    const NumberingCase& c = GetParam();
    Fcn* f = parse(std::string(kDecls) + "    " + c.fBody + "\n  }\n}\n");
    ASSERT_NE(f, nullptr);
    ModRefInfo info(ctx);
    AnalyzableVarsIndex index(f, &info, nullptr, c.fMode);
    EXPECT_EQ(names(index), c.fVars);
    EXPECT_EQ(globals(index), c.fGlobals);
    // The two lookups must be inverses: the variable at number i has to map back to i.
    for (int i = 0; i < index.numVars(); ++i)
        EXPECT_EQ(index.getIndex(index.getVar(i)), i);
}

INSTANTIATE_TEST_SUITE_P(Index, Numbering, ::testing::ValuesIn(kNumbering),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

// Being local and being analyzable are separate answers: taking the address of a removes its
// number but leaves it a local.
TEST_F(IndexTest, AliasedVariableIsNotAnalyzableAndItsIndexIsReported) {
    Fcn* f = parse(std::string(kDecls) + "    p = &a; y = a;\n  }\n}\n");
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    Var* a = var(f, "a");
    EXPECT_FALSE(index.isAnalyzable(a));
    EXPECT_TRUE(index.isLocal(a));
    AssertionRecorder rec;
    EXPECT_EQ(index.getIndex(a), -1);
    EXPECT_TRUE(rec.contains("dom_core/analysis/analyzablevarsindex", 114, "success"));
    // Drops the message from getIndex, so the next check can be met only by what getVar reports.
    rec.clear();
    // numVars() is the first number past the end, so this tests the upper bound exactly.
    EXPECT_EQ(index.getVar(index.numVars()), nullptr);
    EXPECT_TRUE(rec.contains("aIndex>=0 && aIndex<fSize"));
}

// A candidate set: a referenced local outside it is numbered only in mode 1, as a global.
TEST_F(IndexTest, CandidateSetLeavesOtherLocalsToGlobalsMode) {
    Fcn* f = parse(std::string(kDecls) + "    a = b; y = c;\n  }\n}\n");
    MemPool* pool = mempool_create("index");
    IdSet<Var*>* only = new (pool) IdSet<Var*>(pool);
    // Only c is a candidate. The io variables y and x are numbered all the same, while a and b are
    // left out in mode 0.
    only->put(var(f, "c"));
    ModRefInfo info(ctx);
    AnalyzableVarsIndex mode0(f, &info, only, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    EXPECT_EQ(names(mode0), "y c x");
    // With a candidate set, a declared local outside it does not count as local to the index.
    EXPECT_FALSE(mode0.isLocal(var(f, "a")));
    AnalyzableVarsIndex mode1(f, &info, only, AnalyzableVarsIndex::ANALYZE_GLOBALS);
    EXPECT_EQ(names(mode1), "a b y c x");
    EXPECT_EQ(globals(mode1), "a b");
    // The set was allocated from the pool, so it is deleted before the pool is destroyed.
    poolDelete(only);
    mempool_destroy(pool);
}

TEST_F(IndexTest, GlobalsModeWithoutModRefInformationIsReported) {
    Fcn* f = parse(std::string(kDecls) + "    y = x;\n  }\n}\n");
    // The recorder must exist before the index, because the constructor itself raises the
    // assertion.
    AssertionRecorder rec;
    AnalyzableVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::ANALYZE_GLOBALS);
    EXPECT_TRUE(rec.contains("dom_core/analysis/analyzablevarsindex", 151,
                             "fAnalyzeGlobals == DONT_ANALYZE_GLOBALS || fModRefInfo"));
}

// Classes are expected in the order y, x, d, e, q, r: int32 gives 0, double gives 1, q joins 0
// through its pointee, and r opens 2.
TEST_F(IndexTest, TypedIndexClassesAliasSafePointersByTheirPointee) {
    Fcn* f = parse(R"(scope s {
  fcn f(in x: int32, out y: int32) {
    local d: double;
    local q: ptr<int32> [alias_safe];
    local r: ptr<int32>;
    local e: double;
    y = x;
    d = e;
  }
}
)");
    AnalyzableTypedVarsIndex index(f, nullptr, nullptr, AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
    ASSERT_EQ(names(index), "y x d e q r");
    // Goes from name to variable to number to class, so it suits only variables that have a
    // number.
    auto cls = [&](const char* aName) { return index.typeClass(index.getIndex(var(f, aName))); };
    EXPECT_EQ(cls("y"), 0u);
    EXPECT_EQ(cls("x"), 0u);
    EXPECT_EQ(cls("d"), 1u);
    EXPECT_EQ(cls("e"), 1u);
    EXPECT_EQ(cls("q"), 0u); // its pointee is an int32
    EXPECT_EQ(cls("r"), 2u); // not alias-safe: classed as a pointer
    EXPECT_EQ(index.numTypeClasses(), 3);
    EXPECT_TRUE(index.isAliasSafePointer(var(f, "q")));
    EXPECT_FALSE(index.isAliasSafePointer(var(f, "r")));
    EXPECT_EQ(index.classType(2), var(f, "r")->type());
    // Class 0 stands for int32 itself, although the pointer q belongs to it too.
    EXPECT_EQ(index.classType(0), var(f, "x")->type());
}

} // namespace
