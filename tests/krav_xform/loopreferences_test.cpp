// Loop analyzer, references: the access lists of statements read from IR text (arrays, structures,
// scalars, calls by reference, multi-output calls, pointers), forward substitution of temporaries,
// the bound forms of nested loops, the access listing, and what the analyzer gives back to its pool.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

// These declarations stand in the scope of every parsed text, ahead of f, so a body can call them
// by name. byref and two take whole vectors, which bodies pass as an address or a member, while
// byval takes a single int32, so an element given to it is an ordinary read.
constexpr const char* kDecls = R"(
  fcn byref(in m: matrix<int32, 10>, out r: int32);
  fcn byval(in v: int32, out r: int32);
  fcn two(in m: matrix<int32, 10>, out p: matrix<int32, 10>, out q: matrix<int32, 10>);
)";

// One context, function, use-def analysis and analyzer per test. analyze() fills the three
// pointers, and the helpers below read fcn and la, so they can be called only after it or after a
// test has set both itself.
struct Refs : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* fcn = nullptr;
    UseDef* ud = nullptr;
    LoopAnalyzer* la = nullptr;
    // The analyzer is handed the address of this member, so a test must set it before calling
    // analyze(). As a member it also lives as long as the analyzer does.
    LoopAnalyzerOptions options;
    // Goes from the last made to the first: the analyzer was given ud and fcn, ud was given fcn,
    // and the function lives in the context. Deleting null does nothing, which covers tests that
    // build no use-def chains or that have already deleted la and cleared it.
    ~Refs() override {
        delete la;
        delete ud;
        cg_ctx_destroy(ctx);
    }

    // Parses the body into f, whose locals are A (10x10), B and C (10), s (a structure of two
    // vectors), p (a pointer to a vector), i, j, k, t, x and n; then reads every statement's accesses.
    void analyze(const std::string& aBody, bool aUseDef = true) {
        // The body goes in after the declarations of the locals, so it may use them all and assign
        // the output y. Since x, n and p are inputs, they stay invariant in a loop as long as the
        // body does not assign them.
        std::string text = std::string("scope s {\n") + kDecls +
                           "  fcn f(in x: int32, in n: int32, in p: ptr<matrix<int32, 10>>, out y: int32) {\n"
                           "    local A: matrix<int32, 10, 10>;\n    local B: matrix<int32, 10>;\n"
                           "    local C: matrix<int32, 10>;\n    local s: struct S {a: matrix<int32, 10>, b: "
                           "matrix<int32, 10>};\n    local i: int32;\n    local j: int32;\n    local k: int32;\n"
                           "    local t: int32;\n" +
                           aBody + "\n  }\n}\n";
        fcn = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        // A fatal assertion can stand only in a function returning void, which is why this helper
        // leaves its results in members instead of returning them.
        ASSERT_NE(fcn, nullptr);
        // With aUseDef false, ud stays null and the analyzer is built without chains. It then
        // knows no more of a scalar than that it is, or is not, the index of a loop.
        if (aUseDef) {
            ud = new UseDef(fcn, 3, UseDefParams::WholeVarMode);
            ud->doit();
        }
        la = new LoopAnalyzer(fcn, nullptr, ud, &options);
        la->analyzeLoops();
        // Only the outermost loops are asked. Reading a loop's references covers the loops nested
        // in it as well, so the statements of inner loops have their lists after this pass.
        for (auto it = la->loops().iterator(); it.hasCurrent(); it.advance())
            if (!it.current()->parentLoop())
                la->analyzeReferences(it.current());
        // The pool holds just the array of the topological order. The statements in it belong to
        // the function's graph and outlive the pool.
        MemPool* pool = mempool_create("top");
        Array<Stmt*>* top = fcn->cfg()->topological(pool);
        // What remains are the statements outside all loops. The test for a loop descriptor is
        // needed because analyzeNonLoopStmtRefs() reports an assertion when it is given a
        // statement that lies in a loop.
        for (int i = 0; i < top->size(); ++i)
            if (!la->getLoopDescriptor(top->get(i)))
                la->analyzeNonLoopStmtRefs(top->get(i));
        mempool_destroy(pool);
    }
    // The printed form differs from the text that was parsed: *matref<ptr<int32>>(&B, i) = 1 comes
    // out as matref(B, @i) = 1, with @ marking a variable that is read. Tests name their
    // statements by this form.
    std::string text(Stmt* aStmt) {
        PrettyPrinter p(ctx, false);
        return p.stmtText(aStmt);
    }
    // Compares printed forms in topological order and returns the first match, so of two
    // statements that print alike only the earlier can be found. Null means that none matched. The
    // result stays valid after the pool is gone, since the pool holds only the array.
    Stmt* find(const std::string& aText) {
        MemPool* pool = mempool_create("find");
        Array<Stmt*>* top = fcn->cfg()->topological(pool);
        Stmt* hit = nullptr;
        for (int i = 0; i < top->size() && !hit; ++i)
            if (text(top->get(i)) == aText)
                hit = top->get(i);
        mempool_destroy(pool);
        return hit;
    }
    // The statement's accesses in the long form, one after the other.
    std::string accesses(const std::string& aStmt) {
        Stmt* s = find(aStmt);
        // A missing statement becomes part of the returned string, so the comparison in the test
        // fails with a readable text. It also cannot be confused with a statement that has no
        // accesses, which yields an empty string.
        if (!s)
            return "no statement " + aStmt;
        AccessDescList* list = la->getAccessDescListForStmt(s);
        StringBuffer b;
        // The list is a ring closed by its header node, so the walk ends on reaching header() and
        // not on null. An empty list ends at once.
        for (auto* c = list->first(); c != list->header(); c = c->next())
            c->value()->toStringBuf(b, 0, false);
        return b.asString();
    }
    // Used as the message of a failed comparison: it shows how each statement is really printed,
    // which is what fStmt of a table entry has to match exactly.
    std::string allStmts() {
        MemPool* pool = mempool_create("top");
        Array<Stmt*>* top = fcn->cfg()->topological(pool);
        std::string out;
        for (int i = 0; i < top->size(); ++i)
            out += text(top->get(i)) + "\n";
        mempool_destroy(pool);
        return out;
    }
};

// Long forms of the accesses of one statement, as a table over the shapes of references.
struct ListCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char* fName;
    const char* fBody;
    const char* fStmt; // printed form of the statement asked about
    const char* fList;
    // In the table, a first value of 0 substitutes a temporary defined in the same loop and 1 also
    // one defined in an enclosing loop. The four flags that follow add reads of scalars, reads of
    // temporaries that were substituted, reads of scalars that vary in the loop, and accesses
    // through pointers as <OTHER_MEMORY>. An entry that leaves the field out gets the analyzer's
    // defaults.
    LoopAnalyzerOptions fOptions = {};
};

// In the expected forms i1 stands for the index of the outermost loop and i2 for that of the next
// one in. A while loop takes a level too, so the counted loop inside it has i2. A subscript is
// written as a linear form of these indices, an invariant part is kept in parentheses as a symbol,
// as in (@n) - 1, and anything else is inscrutable. Writes come before reads. F0 marks one
// subscript used on a matrix of two dimensions.
const ListCase kLists[] = {
    {"ElementOfANestFromAVectorPlusAScalar",
     "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) { *matref<ptr<int32>>(&A, i, j) = matval<int32>(B, j) + x; } }",
     "matref(A, @i, @j) = (matval(@B, @j) + @x)",
     "write basevar=A (\n indexing(\n  dim 0: i1\n  dim 1: i2\n );\n);\n"
     "read basevar=B (\n indexing(\n  dim 0: i2\n );\n);\n"},
    {"ScalarsTooWhenAsked",
     "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) { *matref<ptr<int32>>(&A, i, j) = matval<int32>(B, j) + x; } }",
     "matref(A, @i, @j) = (matval(@B, @j) + @x)",
     "write basevar=A (\n indexing(\n  dim 0: i1\n  dim 1: i2\n );\n);\n"
     "read basevar=B (\n indexing(\n  dim 0: i2\n );\n);\nread basevar=x ;\n",
     {2, true, false, false, false}},
    {"WhileLoopAroundACountedLoop",
     "    while (x > t) { t = t + 1; for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, i) = matval<int32>(C, t); } }",
     "matref(B, @i) = matval(@C, @t)",
     "write basevar=B (\n indexing(\n  dim 0: i2\n );\n);\nread basevar=C (\n indexing(\n  dim 0: inscrutable\n );\n);\n"},
    {"SubscriptThatIsAnElementOfAnotherVector",
     "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, matval<int32>(C, i)) = 0; }", "matref(B, matval(@C, @i)) = 0",
     "write basevar=B (\n indexing(\n  dim 0: inscrutable\n );\n);\nread basevar=C (\n indexing(\n  dim 0: i1\n );\n);\n"},
    {"InvariantElementAsSubscriptIsSymbolic",
     "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, matval<int32>(C, 2)) = i; }", "matref(B, matval(@C, 2)) = @i",
     "write basevar=B (\n indexing(\n  dim 0: (matval(@C, 2))\n );\n);\nread basevar=C (\n indexing(\n  dim 0: 2\n );\n);\n"},
    // p is not written in the loop, but what it points to may be: no invariant.
    {"ElementThroughAPointerAsSubscriptIsInscrutable",
     "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, matval<int32>(p, 2)) = i; }", "matref(B, matval(@p, 2)) = @i",
     "write basevar=B (\n indexing(\n  dim 0: inscrutable\n );\n);\n"},
    {"TemporaryIndexWithoutSubstitution",
     "    for (i = 0 : 1 : 9) { k = i + 1; *matref<ptr<int32>>(&C, k) = 0; }", "matref(C, @k) = 0",
     "write basevar=C (\n indexing(\n  dim 0: inscrutable\n );\n);\n"},
    {"TemporaryIndexSubstitutedInItsLoop",
     "    for (i = 0 : 1 : 9) { k = i + 1; *matref<ptr<int32>>(&C, k) = 0; }", "matref(C, @k) = 0",
     "write basevar=C (\n indexing(\n  dim 0: i1 + 1\n );\n);\n", {0, false, false, false, false}},
    {"TemporaryOfTheOuterLoopSubstitutedOnlyInTheWholeNest",
     "    for (i = 0 : 1 : 9) { k = i + 1; for (j = 0 : 1 : 9) { *matref<ptr<int32>>(&A, k, j) = 0; } }",
     "matref(A, @k, @j) = 0", "write basevar=A (\n indexing(\n  dim 0: inscrutable\n  dim 1: i2\n );\n);\n",
     {0, false, false, false, false}},
    {"TemporaryOfTheOuterLoopSubstitutedInTheWholeNest",
     "    for (i = 0 : 1 : 9) { k = i + 1; for (j = 0 : 1 : 9) { *matref<ptr<int32>>(&A, k, j) = 0; } }",
     "matref(A, @k, @j) = 0", "write basevar=A (\n indexing(\n  dim 0: i1 + 1\n  dim 1: i2\n );\n);\n",
     {1, false, false, false, false}},
    // A definition in a loop that may run no time does not reach alone: nothing to substitute.
    {"TemporaryOfAnInnerLoopIsNotSubstituted",
     "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) { k = i + j; } *matref<ptr<int32>>(&C, k) = 0; }",
     "matref(C, @k) = 0", "write basevar=C (\n indexing(\n  dim 0: inscrutable\n );\n);\n", {1, false, false, false, false}},
    {"SubstitutedReadRecordedWhenAsked",
     "    for (i = 0 : 1 : 9) { k = i + 1; *matref<ptr<int32>>(&C, k) = 0; }", "matref(C, @k) = 0",
     "write basevar=C (\n indexing(\n  dim 0: i1 + 1\n );\n);\nread basevar=k ;\n", {0, true, true, false, false}},
    {"InvariantScalarIsSymbolic", "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&C, n - 1) = i; }",
     "matref(C, (@n - 1)) = @i", "write basevar=C (\n indexing(\n  dim 0: (@n) - 1\n );\n);\n"},
    {"VariantScalarIsInscrutableAndRecordedWhenAsked",
     "    for (i = 0 : 1 : 9) { t = i * i; *matref<ptr<int32>>(&C, t) = 0; }", "matref(C, @t) = 0",
     "write basevar=C (\n indexing(\n  dim 0: inscrutable\n );\n);\nread basevar=t ;\n",
     {2, true, false, true, false}},
    // The subscript t of B is read for B's reference and again for the invariance of B(t): recorded once.
    {"ScalarInASubscriptOfASubscriptRecordedOnce",
     "    for (i = 0 : 1 : 9) { t = i * i; *matref<ptr<int32>>(&A, matval<int32>(B, t), 1) = 0; }",
     "matref(A, matval(@B, @t), 1) = 0",
     "write basevar=A (\n indexing(\n  dim 0: inscrutable\n  dim 1: 1\n );\n);\nread basevar=t ;\n"
     "read basevar=B (\n indexing(\n  dim 0: inscrutable\n );\n);\n",
     {2, true, false, true, false}},
    // A constant subscript is a number only where its value is an integer of 64 bits.
    {"ConstantSubscriptsOfEveryKind",
     "    *matref<ptr<int32>>(&A, const<double>(2.0), const<double>(2.5)) = "
     "matval<int32>(B, const<int64>(-9223372036854775808)) + matval<int32>(C, const<uint64>(9223372036854775808));",
     "matref(A, 2, 2.5) = (matval(@B, -9223372036854775808) + matval(@C, 9223372036854775808))",
     "write basevar=A (\n indexing(\n  dim 0: 2\n  dim 1: inscrutable\n );\n);\n"
     "read basevar=B (\n indexing(\n  dim 0: -9223372036854775808\n );\n);\n"
     "read basevar=C (\n indexing(\n  dim 0: inscrutable\n );\n);\n"},
    {"ByReferenceArgumentIsAMayWriteAndAMustRead", "    y = byref(&B);", "y = byref(B)",
     "may write basevar=B ;\nread basevar=B ;\n"},
    {"ByValueArgumentIsARead", "    for (i = 0 : 1 : 9) { t = byval(matval<int32>(B, i)); }", "t = byval(matval(@B, @i))",
     "read basevar=B (\n indexing(\n  dim 0: i1\n );\n);\n"},
    {"MultiOutputCall", "    call two(s.a) -> (B, C);", "two(member_val(@s, .a), B, C)",
     "may write basevar=C ;\nmay write basevar=B ;\nread basevar=B ;\nread basevar=C ;\nread basevar=s (\n field(a);\n);\n"},
    {"SingleSubscriptIntoAMatrixIsFlattened", "    for (i = 0 : 1 : 9) { t = matval<int32>(A, i); }",
     "t = matval(@A, @i)", "read basevar=A (\n indexing(\n  dim F0: i1\n );\n);\n"},
    {"MembersOfAStructure", "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&s->a, i) = matval<int32>(s.b, 3); }",
     "matref(member_ref(s, .a), @i) = matval(member_val(@s, .b), 3)",
     "write basevar=s (\n field(a);\n  indexing(\n   dim 0: i1\n  );\n);\n"
     "read basevar=s (\n field(b);\n  indexing(\n   dim 0: 3\n  );\n);\n"},
    // A view of B's storage as another type: the write reaches B, its elements unknown.
    {"WriteThroughAViewOfAnotherTypeStaysAWrite", "    *cast<ptr<int32>>(&B) = 1;", "cast<int *>(B) = 1",
     "write basevar=B ;\n"},
    {"ThroughAPointerWithoutOtherMemory", "    *matref<ptr<int32>>(p, 1) = 4;", "matref(@p, 1) = 4", ""},
    {"ThroughAPointerAsOtherMemory", "    *matref<ptr<int32>>(p, 1) = 4;", "matref(@p, 1) = 4",
     "write basevar=<OTHER_MEMORY> (\n indexing(\n  dim 0: 1\n );\n);\n", {2, false, false, false, true}},
    {"ThroughAPointerTheOtherMemoryAndThePointerRead", "    *p = B;", "@p = @B",
     "write basevar=<OTHER_MEMORY> ;\nread basevar=p ;\nread basevar=B ;\n", {2, true, false, false, true}},
};

// Each table entry gets a fixture of its own, so no context, options or analyzer is shared between
// entries.
class AccessLists : public Refs, public ::testing::WithParamInterface<ListCase> {};

TEST_P(AccessLists, LongForms) {
    // Has to come before analyze(), which builds the analyzer with these options and reads all
    // references at once.
    options = GetParam().fOptions;
    // In place before the analysis starts, so that assertions raised while loops and references
    // are read are recorded too, not just those of the lookup.
    AssertionRecorder rec;
    analyze(GetParam().fBody);
    EXPECT_EQ(accesses(GetParam().fStmt), GetParam().fList) << allStmts();
    // The message after << is evaluated only when the expectation fails, that is, when there is at
    // least one report, so front() is not called on an empty list.
    EXPECT_TRUE(rec.empty()) << rec.reports().front().text;
}

// The lambda replaces the running number with fName, giving names such as
// Shapes/AccessLists.LongForms/MembersOfAStructure, which can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Shapes, AccessLists, ::testing::ValuesIn(kLists),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(Refs, DescriptorsAreFiledUnderTheOutsideOfTheirReference) {
    analyze("    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&s->a, i) = matval<int32>(B, i); }");
    ExprStmt* st = ExprStmt::cast(find("matref(member_ref(s, .a), @i) = matval(member_val(@s, .b), 3)") ?: find(
        "matref(member_ref(s, .a), @i) = matval(@B, @i)"));
    ASSERT_NE(st, nullptr);
    // Operand 0 of the assignment is the reference written to and operand 1 the value. The
    // descriptors are filed under these two outermost expressions.
    Expr* target = Expr::cast(st->expr()->inData(0));
    Expr* value = Expr::cast(st->expr()->inData(1));
    AccessDesc* w = la->getAccessDescForExpr(target);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWrite());
    // The link goes both ways: the expression finds its descriptor, and the descriptor names the
    // same expression.
    EXPECT_EQ(w->accessExpr(), target);
    // The member part of s.a(i) is inside the reference: nothing is filed under it.
    EXPECT_EQ(la->getAccessDescForExpr(Expr::cast(target->inData(0))), nullptr);
    AccessDesc* r = la->getAccessDescForExpr(value);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isWrite());
    EXPECT_EQ(la->getAccessDescForExpr(Expr::cast(value->inData(0))), nullptr); // @B under matval
    // The list holds the same objects, the write first.
    AccessDescList* list = la->getAccessDescListForStmt(st);
    // Two entries and no more: the index i is read as a subscript on both sides, but scalar reads
    // are not recorded under the default options.
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->first()->value(), w);
    EXPECT_EQ(list->last()->value(), r);
}

TEST_F(Refs, EachStatementAndLoopIsReadOnce) {
    analyze("    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) { *matref<ptr<int32>>(&A, i, j) = 1; } } y = matval<int32>(B, 1);");
    Stmt* inner = find("matref(A, @i, @j) = 1");
    Stmt* after = find("y = matval(@B, 1)");
    // The lists are taken before anything is repeated. Equal pointers afterwards show that no list
    // was replaced, and the sizes that nothing was appended to the old one.
    AccessDescList* innerList = la->getAccessDescListForStmt(inner);
    AccessDescList* afterList = la->getAccessDescListForStmt(after);
    // Asking again is allowed and silent: the repeated calls must leave this recorder empty,
    // unlike the wrong calls in MisuseIsReported.
    AssertionRecorder rec;
    for (auto it = la->loops().iterator(); it.hasCurrent(); it.advance())
        la->analyzeReferences(it.current()); // the inner loop first, then its parent: nothing again
    la->analyzeNonLoopStmtRefs(after);
    EXPECT_TRUE(rec.empty());
    EXPECT_EQ(la->getAccessDescListForStmt(inner), innerList);
    EXPECT_EQ(innerList->size(), 1);
    EXPECT_EQ(la->getAccessDescListForStmt(after), afterList);
    EXPECT_EQ(afterList->size(), 1);
}

// Builds its own analyzer instead of calling analyze(), which would already have read every
// statement and left none in the state these lookups need.
TEST_F(Refs, MisuseIsReported) {
    const std::string body = "    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, i) = 1; } y = matval<int32>(B, 1);";
    std::string text = std::string("scope s {\n") + kDecls +
                       "  fcn f(in x: int32, in n: int32, out y: int32) {\n    local B: matrix<int32, 10>;\n"
                       "    local i: int32;\n" + body + "\n  }\n}\n";
    fcn = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    ASSERT_NE(fcn, nullptr);
    la = new LoopAnalyzer(fcn, nullptr, nullptr, nullptr);
    // Has to run first even here: it finds the loops and notes which statements lie in them, and
    // the check on a statement inside a loop rests on that.
    la->analyzeLoops();
    Stmt* inLoop = find("matref(B, @i) = 1");
    Stmt* after = find("y = matval(@B, 1)");
    AssertionRecorder rec;
    // Before any reference has been read there is no map from statements to lists, so the lookup
    // reports this and returns null.
    EXPECT_EQ(la->getAccessDescListForStmt(after), nullptr);
    EXPECT_TRUE(rec.contains("fStmtAccessMap.get()"));
    // A statement inside a loop must be read through its loop. Given here, it is refused with a
    // report.
    la->analyzeNonLoopStmtRefs(inLoop);
    EXPECT_TRUE(rec.contains("fStmtLoopMap.get(aStmt) == 0"));
    rec.clear();
    // The statement still has no list of its own, so the lookup reports that and again returns
    // null. The recorder was cleared so that earlier reports cannot satisfy the next expectation.
    EXPECT_EQ(la->getAccessDescListForStmt(after), nullptr);
    EXPECT_TRUE(rec.contains("aList"));
    la->analyzeNonLoopStmtRefs(after);
    // The operand is @B, a plain read of a variable. Descriptors can be asked for only with the
    // five kinds of expression named in the assertion; for others the call reports and returns
    // null.
    EXPECT_EQ(la->getAccessDescForExpr(Expr::cast(ExprStmt::cast(after)->expr()->inData(0))), nullptr);
    EXPECT_TRUE(rec.contains("aExpr->op() == Op::MATRIX_VAL || aExpr->op() == Op::STRUCT_MEMBER_VAL || "
                             "aExpr->op() == Op::MATRIX_REF || aExpr->op() == Op::STRUCT_MEMBER_REF || "
                             "aExpr->op() == Op::DEREF"));
    // Without use-def chains the index of the loop is still known; nothing else is.
    la->analyzeReferences(la->loops().first()->value());
    StringBuffer b;
    // The last argument selects the short form, (B, <i1>), where the table tests pass false and
    // get the long one.
    la->getAccessDescListForStmt(inLoop)->first()->value()->toStringBuf(b, 0, true);
    EXPECT_EQ(b.asString(), "(B, <i1>)");
}

TEST_F(Refs, BoundFormsOfTheNestAndTheListing) {
    // The bounds are written start : step : end. The inner loop starts and ends at values that
    // depend on i, so its bound forms must be expressed in the outer index i1.
    analyze("    for (i = 0 : 1 : n) { for (j = i + 1 : 2 : 2 * i + n) { *matref<ptr<int32>>(&A, i, j) = 1; } }"
            " y = matval<int32>(B, 1);");
    // loops() lists an inner loop before its parent, so the first entry is the loop over j and the
    // last the loop over i.
    ForLoopDesc* inner = la->loops().first()->value()->castToForLoopDesc();
    ForLoopDesc* outer = la->loops().last()->value()->castToForLoopDesc();
    ASSERT_TRUE(inner && outer);
    EXPECT_TRUE(inner->analyzed() && outer->analyzed());
    EXPECT_EQ(inner->getLBInfo()->toString(), "i1 + 1");
    EXPECT_EQ(inner->getSTInfo()->toString(), "2");
    // 2 * i + n splits into the coefficient 2 on i1 and the invariant n, kept as a symbol.
    EXPECT_EQ(inner->getUBInfo()->toString(), "2*i1 + (@n)");
    EXPECT_EQ(outer->getUBInfo()->toString(), "(@n)");
    // The outer loop runs from 0 to n with n unknown. For n = -1 the body would not run at all, so
    // execution cannot be promised.
    EXPECT_FALSE(la->loopBodyWillExecute(outer));
    // An index form asked for outside any statement: the loops in force are none.
    IndexInfo* ii = la->analyzeIndexSubExpr(inner->forLoopStmt()->indexStart());
    // The expression is i + 1, which gave i1 + 1 as the lower bound above. With no loop in force,
    // i is not an index and the form is lost.
    EXPECT_EQ(ii->toString(), "inscrutable");
    StringBuffer b;
    // The listing nests the loops and puts the accesses under the innermost one. The statement
    // after the nest, with its read of B, does not appear.
    la->toStringBuf(b, 0);
    EXPECT_EQ(b.asString(), "for i = range(0, 1, @n)\n  LB: 0\n  ST: 1\n  UB: (@n)\n"
                            "  for j = range((@i + 1), 2, ((2 * @i) + @n))\n  LB: i1 + 1\n  ST: 2\n  UB: 2*i1 + (@n)\n"
                            "  Accesses:\n   write basevar=A (\n    indexing(\n     dim 0: i1\n     dim 1: i2\n    );\n   );\n");
}

// The listing with statements: each top-level loop with its statements, then the accesses of the nest.
TEST_F(Refs, ListingWithStatementsWritesTheAccesses) {
    analyze("    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, i) = matval<int32>(C, 9 - i); } y = 1;");
    const std::string path = ::testing::TempDir() + "/loopaccesses.txt";
    la->dumpToFile(path.c_str());
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    // The subscript 9 - i is normalized to -i1 + 9, index terms first. The assignment y = 1 lies
    // outside the loop and is not listed.
    EXPECT_EQ(got.str(), "for i = range(0, 1, 9)\n  LB: 0\n  ST: 1\n  UB: 9\n stmts: {\n  for i = range(0, 1, 9)\n  for_exit\n"
                         "  matref(B, @i) = matval(@C, (9 - @i))\n }\nAccesses:\n  write basevar=B (\n   indexing(\n"
                         "    dim 0: i1\n   );\n  );\n  read basevar=C (\n   indexing(\n    dim 0: -i1 + 9\n   );\n  );\n\n");
}

// Everything the reference analysis makes goes back to the pool with the analyzer (the nest here has
// no nested loops, whose descriptors would stay with the pool), dropped chains included.
TEST_F(Refs, DestructionGivesBackTheAccesses) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/PoolLeakReport.txt";
    // The report has a fixed name, so one left by an earlier run would be read as a leak of this
    // one.
    std::remove(file.c_str());
    const int saved = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    // Switched on before analyze(), because the analyzer and its pool are made in there. The old
    // value is kept, as the setting is not part of this test's context and would otherwise carry
    // over to later tests.
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(2);
    analyze("    for (i = 0 : 1 : 9) { *matref<ptr<int32>>(&B, matval<int32>(C, i)) = matval<int32>(A, i);"
            " *matref<ptr<int32>>(p, i) = 4; y = byref(&B); k = i + 1; *matref<ptr<int32>>(&s->a, k) = 1; }"
            " call two(s.a) -> (B, C);");
    // The pool is reached through the analyzer, so the directory for its report must be set while
    // la still exists.
    mempool_set_leak_report_log_dir(la->getPool(), ctx, dir.c_str());
    delete la;
    // Keeps the fixture's destructor from deleting the analyzer a second time.
    la = nullptr;
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(saved);
    std::ifstream in(file);
    std::stringstream got;
    got << in.rdbuf();
    // Holds both when the file is empty and when it was not written at all, since reading a file
    // that could not be opened yields no characters.
    EXPECT_EQ(got.str(), "");
}

} // namespace
