// The parallel-for engine on IR text: the loop nest, the access records with their linear subscripts
// and their dump, the subscript test on a table of pairs and bounds, reductions with an operator
// classifier of its own, the reduction statement forms, the entries' effects on the IR, and the status.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;
using PF = ParallelFor;

// Writes a function as IR text, parses it, picks a parallel loop out of it and checks what the
// engine concludes. Most tests drive the phases by hand: buildLoopNest makes the tree of loops,
// gatherAccesses then records the reads and writes, and the maps of the engine are queried after
// that. Others go through the complete analysis entries and look at the status or at the text left
// behind. Helpers turn statements and access records into short strings, so that tables of cases
// can state their expectations as text. The context and pool last for one test and serve all its
// parses.
struct ParForFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("parallel-for test");
    // Engines and sets that a test body declares as locals are destroyed before this runs, so they
    // may use the pool up to their end.
    ~ParForFixture() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    // A function f with the given locals and body.
    Fcn* parse(const std::string& aLocals, const std::string& aBody) {
        // i, j, t and s are declared for every body, so aLocals must not repeat them. It is pasted
        // in front of the body as it stands and has to bring its own line ends.
        std::string text = "scope s {\n  fcn f(in n: int32, in k: int32, in a: matrix<int32, 40>, out y: int32) {\n"
                           "    local i: int32;\n    local j: int32;\n    local t: int32;\n    local s: int32;\n" +
                           aLocals + aBody + "\n  }\n}\n";
        return tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    }
    static Var* local(Fcn* aFcn, const char* aName) {
        return Var::cast(aFcn->localScope()->treeFindByName(aName, CG_VAR));
    }
    std::string text(Stmt* aStmt) { return PrettyPrinter(ctx, false).stmtText(aStmt); }
    std::string print(Fcn* aFcn) { return CG::emitTyxoFcn(aFcn); }
    // Counts parallel loops in topological order, from 0. The counter goes down only at a parallel
    // loop, because && stops early for other statements: with aNth 1 the outer loop sees 1 and
    // leaves 0, and the nested one sees 0 and is returned. Null when there are too few.
    ParallelForEntryStmt* parfor(Fcn* aFcn, int aNth = 0) {
        Array<Stmt*>* top = aFcn->cfg()->topological(pool);
        for (Stmt* s : *top)
            if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(s); p && aNth-- == 0)
                return p;
        return nullptr;
    }
    // Compares with the printed form, not the source: a read of j appears as @j and operators are
    // in parentheses, as in "s = (@i + 1)". The first match in topological order wins; null when
    // none fits.
    Stmt* find(Fcn* aFcn, const std::string& aText) {
        Array<Stmt*>* top = aFcn->cfg()->topological(pool);
        for (Stmt* s : *top)
            if (text(s) == aText)
                return s;
        return nullptr;
    }
    // Addresses change from run to run, so "[0x5f0a]" and "[(nil)]" both become "[P]" before a
    // dump is compared.
    static std::string masked(const std::string& aText) {
        return std::regex_replace(aText, std::regex("0x[0-9a-f]+|\\(nil\\)"), "P");
    }
    // The coefficient arrays of an access as "[c0 c1 ...]" ("[-]" without), separators as "|n".
    static std::string records(PF::AccessDesc* aAccess) {
        std::string out;
        // An access without subscripts, such as a plain scalar, adds nothing to its name.
        if (!aAccess->fComponents)
            return out;
        for (PF::SubscriptDesc* r : *aAccess->fComponents) {
            // A separator carries the number of subscripts that follow it, so a two-dimensional
            // access starts with "|2".
            if (r->isSeparator()) {
                out += "|" + std::to_string(r->fSeriesSize);
                continue;
            }
            // Entry 0 is the constant part, and the entries after it are the factors of the loop
            // indices from the outermost in. The subscript 2 * i + k - 1 gives "[-1 2]", with the
            // invariant k following as "k*1".
            out += " [";
            if (!r->fCoefficients)
                out += "-";
            else
                for (int i = 0; i < r->fCoefficients->size(); ++i)
                    out += (i ? " " : "") + std::to_string(r->fCoefficients->get(i));
            out += "]";
            if (r->fRdOnlyCoefficients)
                for (auto& e : r->fRdOnlyCoefficients->entries())
                    out += std::string(" ") + e.fKey->name() + "*" + std::to_string(e.fValue);
            // A start of -1 means the subscript is no range; otherwise start, step and end are
            // added, as in "v0:1:39".
            if (r->vectorStart() != -1)
                out += " v" + std::to_string(r->vectorStart()) + ":" + std::to_string(r->vectorStep()) + ":" +
                       std::to_string(r->vectorEnd());
        }
        return out;
    }
    // Each access of the statement: "W x|1 [0 1]" or "R ...".
    std::vector<std::string> accesses(PF& aEngine, Stmt* aStmt) {
        std::vector<std::string> out;
        GrowableArray<PF::AccessDesc*>* list = aEngine.stmtAccessMap()->get(aStmt);
        // A statement without a record gives an empty vector, which a case can state as an empty
        // list.
        if (!list)
            return out;
        // The order of the engine's list is kept, so the expectations also fix the order in which
        // accesses are recorded.
        for (PF::AccessDesc* a : *list)
            out.push_back(std::string(a->fIsWrite ? "W " : "R ") + (a->fVar ? a->fVar->name() : "-") +
                          a->fIdString.asString() + records(a));
        return out;
    }
};

// ---- status

TEST(ParallelStatusTest, KindsKeepTheirNumbersAndTheTextNamesThem) {
    // Pins the numbers themselves, since the status table further down writes its kinds as bare
    // integers such as 11 and 13.
    const std::pair<ParallelStatus::Kind, int> kinds[] = {
        {ParallelStatus::PARALLEL_OK, 0},
        {ParallelStatus::PARALLEL_DEPENDENCE, 6},
        {ParallelStatus::PARALLEL_UNCLASSIFIED_VAR, 7},
        {ParallelStatus::PARALLEL_INDEX_USED_OUTSIDE, 9},
        {ParallelStatus::PARALLEL_INDEX_MODIFIED, 10},
        {ParallelStatus::PARALLEL_INVALID_REDUCTION, 11},
        {ParallelStatus::PARALLEL_NON_REDUCTION_OPERATOR, 12},
        {ParallelStatus::PARALLEL_MIXED_REDUCTION_OPERATORS, 13},
        {ParallelStatus::PARALLEL_REDUCTION_OPERAND_ORDER, 14},
        {ParallelStatus::PARALLEL_UNSUPPORTED_REDUCTION, 15},
        {ParallelStatus::PARALLEL_EXPORTED_WRITE, 8},
    };
    for (auto [k, v] : kinds)
        EXPECT_EQ(static_cast<int>(k), v);
    EXPECT_FALSE(ParallelStatus().isError());
    // Without a variable name the text stops after the number; with one, " var=" and the name are
    // added.
    EXPECT_EQ(ParallelStatus().toString(), "PARALLEL_OK (0)");
    char name[] = "s";
    ParallelStatus s(ParallelStatus::PARALLEL_INVALID_REDUCTION, name);
    EXPECT_TRUE(s.isError());
    EXPECT_EQ(s.toString(), "PARALLEL_INVALID_REDUCTION (11) var=s");
    ParallelStatus copy = s;
    EXPECT_EQ(copy.fName, s.fName);
    EXPECT_EQ(ParallelStatus::kindName(8), std::string("PARALLEL_EXPORTED_WRITE"));
    // One past the highest number in the table yields a fallback name.
    EXPECT_EQ(ParallelStatus::kindName(16), std::string("PARALLEL_UNKNOWN"));
}

// ---- loop nest

TEST_F(ParForFixture, EmptyBodyGivesTheTopLoopAlone) {
    Fcn* f = parse("", "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n    }\n    y = 0;");
    PF e(parfor(f));
    e.buildLoopNest();
    ASSERT_NE(e.topLoop(), nullptr);
    // Depth counts from 1 at the parallel loop itself, so a loop directly inside it has depth 2.
    EXPECT_EQ(e.topLoop()->fDepth, 1);
    EXPECT_EQ(e.topLoop()->fChildren.size(), 0);
    // The assignment to y follows the loop and is therefore not mapped.
    EXPECT_EQ(e.stmtLoopMap().size(), 0);
}

TEST_F(ParForFixture, SiblingLoopsAreChildrenAndStatementsMapToTheirInnermostLoop) {
    // The two inner loops share the index j, and the statements on i stand between and after them.
    // This shows that the walk returns to the outer loop each time an inner one ends.
    Fcn* f = parse("", "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                       "      for (j = 0 : 1 : 3) { t = j; }\n      s = i;\n"
                       "      for (j = 4 : 1 : 5) { t = j + 1; }\n      s = i + 1;\n    }\n    y = s;");
    PF e(parfor(f));
    e.buildLoopNest();
    PF::LoopDesc* top = e.topLoop();
    ASSERT_EQ(top->fChildren.size(), 2);
    for (PF::LoopDesc* c : top->fChildren.elements()) {
        EXPECT_EQ(c->fDepth, 2);
        EXPECT_EQ(c->fParent, top);
        EXPECT_EQ(c->fIndexVar->name(), std::string("j"));
    }
    PF::LoopDesc* inner = e.stmtLoopMap().get(find(f, "t = @j"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->fDepth, 2);
    EXPECT_EQ(e.stmtLoopMap().get(find(f, "s = @i")), top);
    EXPECT_EQ(e.stmtLoopMap().get(find(f, "s = (@i + 1)")), top);
    // Same index variable, different loop: the descriptor stands for the loop, not for its index.
    EXPECT_NE(e.stmtLoopMap().get(find(f, "t = (@j + 1)")), inner);
    // Loop headers and exits are not mapped.
    for (PF::LoopDesc* c : top->fChildren.elements())
        EXPECT_FALSE(e.stmtLoopMap().containsKey(c->fForLoopStmt));
}

TEST_F(ParForFixture, ANestedParallelLoopOnTheSameIndexIsRefused) {
    Fcn* f = parse("", "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                       "      parfor (&i, range<int32>(0, 1, 3), true, const<int32>(-2)) { t = i; }\n    }\n    y = t;");
    PF e(parfor(f));
    // Problems come out of the engine as a thrown ParallelStatus, not as a return value, so the
    // test has to catch it to look at its parts.
    try {
        e.buildLoopNest();
        FAIL() << "no status thrown";
    } catch (const ParallelStatus& s) {
        EXPECT_EQ(s.kind(), ParallelStatus::PARALLEL_INDEX_MODIFIED);
        EXPECT_STREQ(s.name(), "i");
        // Besides the variable, the status points at the index expression of the inner loop, the
        // place where i is taken a second time.
        EXPECT_EQ(s.node2(), parfor(f, 1)->indexExpr());
    }
    // Reusing the index of an ordinary loop is left to the dependence entry's conversion.
    const char* body = "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                       "      for (j = 0 : 1 : 3) { for (j = 0 : 1 : 2) { t = j; } }\n    }\n    y = t;";
    PF e2(parfor(parse("", body)));
    EXPECT_NO_THROW(e2.buildLoopNest());
    // Parsed anew, because the conversion changes the IR it works on.
    PF e3(parfor(parse("", body)));
    e3.convertNestedLoops();
    // The same nest that passed above is refused once its ordinary loops have been converted, as
    // the repeated index j then counts.
    EXPECT_THROW(e3.buildLoopNest(), ParallelStatus);
    e3.restoreConvertedLoops();
}

// ---- accesses

struct AccessCase {
    // Also becomes part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* fName;
    const char* fLocals;
    const char* fBody;
    // The printed form of the statement, as find compares it, not the text in fBody.
    const char* fStmt;
    std::vector<std::string> fAccesses;
};

class Accesses : public ParForFixture, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(Accesses, RecordsOfTheStatement) {
    const AccessCase& c = GetParam();
    // The statement after the loop reads x, so every case has to declare x, even one that does not
    // use it in the loop.
    Fcn* f = parse(c.fLocals, std::string("    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n") +
                                  c.fBody + "\n    }\n    y = matval<int32>(x, 1) + t + s;");
    PF e(parfor(f));
    // The nest comes first: the coefficients that gatherAccesses records have one entry per loop
    // around the access.
    e.buildLoopNest();
    e.gatherAccesses();
    Stmt* st = find(f, c.fStmt);
    ASSERT_NE(st, nullptr) << c.fStmt;
    EXPECT_EQ(accesses(e, st), c.fAccesses);
}

// The write comes first, then the reads, each array followed by the variables in its subscript.
// With j = i + 1 as its only definition, a[j] is recorded as [1 1], though the read of j is still
// listed. 65536 * 65536 is 2 to the 32nd and leaves int32, so that subscript has no coefficients,
// like i * i. Dimensions 1, 1, 5 count as one subscript. The range 0 to 39 covers a whole
// dimension of 40 and gets [0 0]; 1 to 39 does not and gets [-], but both keep their bounds.
const AccessCase kAccessCases[] = {
    {"WriteBeforeRead", "    local x: matrix<int32, 40>;\n", "*matref<ptr<int32>>(&x, i) = matval<int32>(x, i) + 1;",
     "matref(x, @i) = (matval(@x, @i) + 1)", {"W x|1 [0 1]", "R i", "R x|1 [0 1]", "R i"}},
    {"InvariantTermsBesideTheIndex", "    local x: matrix<int32, 40>;\n", "t = matval<int32>(a, 2 * i + k - 1);",
     "t = matval(@a, (((2 * @i) + @k) - 1))", {"W t", "R a|1 [-1 2] k*1", "R i", "R k"}},
    {"ThroughTheOnlyDefinition", "    local x: matrix<int32, 40>;\n", "j = i + 1;\n      t = matval<int32>(a, j);",
     "t = matval(@a, @j)", {"W t", "R a|1 [1 1]", "R j"}},
    {"NonLinearHasNoCoefficients", "    local x: matrix<int32, 40>;\n", "t = matval<int32>(a, i * i);",
     "t = matval(@a, (@i * @i))", {"W t", "R a|1 [-]", "R i", "R i"}},
    {"Subtraction", "    local x: matrix<int32, 40>;\n", "t = matval<int32>(a, 10 - i);", "t = matval(@a, (10 - @i))",
     {"W t", "R a|1 [10 -1]", "R i"}},
    {"OverflowingConstantIsNotAnalysed", "    local x: matrix<int32, 40>;\n",
     "t = matval<int32>(a, 65536 * (i + 65536));", "t = matval(@a, (65536 * (@i + 65536)))", {"W t", "R a|1 [-]", "R i"}},
    {"LeadingUnitDimensionsAreLeftOut", "    local x: matrix<int32, 40>;\n    local m: matrix<int32, 1, 1, 5>;\n",
     "t = matval<int32>(m, 0, 0, i);", "t = matval(@m, 0, 0, @i)", {"W t", "R m|1 [0 1]", "R i"}},
    {"WholeDimensionRange", "    local x: matrix<int32, 40>;\n    local m: matrix<int32, 5, 40>;\n",
     "t = matval<int32>(m, i, range<int32>(0, 1, 39));", "t = matval(@m, @i, range(0, 1, 39))",
     {"W t", "R m|2 [0 1] [0 0] v0:1:39", "R i"}},
    {"PartRangeKeepsItsConstants", "    local x: matrix<int32, 40>;\n    local m: matrix<int32, 5, 40>;\n",
     "t = matval<int32>(m, i, range<int32>(1, 1, 39));", "t = matval(@m, @i, range(1, 1, 39))",
     {"W t", "R m|2 [0 1] [-] v1:1:39", "R i"}},
};

INSTANTIATE_TEST_SUITE_P(ParFor, Accesses, ::testing::ValuesIn(kAccessCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(ParForFixture, FieldsGiveTheirNamesAndNeverMeetEachOther) {
    Fcn* f = parse("    local x: matrix<int32, 40>;\n    local q: struct Q { f: int32, g: int32 };\n",
                   "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                   "      t = q.f + q.g;\n    }\n    y = t;");
    PF e(parfor(f));
    e.buildLoopNest();
    e.gatherAccesses();
    GrowableArray<PF::AccessDesc*>* list = nullptr;
    // Finds the statement by its number of accesses: the write of t and the reads of q.f and q.g
    // make three, and it is the single assignment in the loop.
    for (auto& en : e.stmtAccessMap()->entries())
        if (en.fValue->size() == 3)
            list = en.fValue;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->get(1)->fIdString.asString(), "f");
    EXPECT_EQ(list->get(2)->fIdString.asString(), "g");
    // Both accesses are to the variable q, and the field name in fIdString is what keeps them
    // apart, here and in the signature.
    EXPECT_FALSE(e.sameAccess(list->get(1), list->get(2)));
    EXPECT_TRUE(e.sameAccess(list->get(1), list->get(1)));
    EXPECT_NE(e.accessSignature(list->get(1)), e.accessSignature(list->get(2)));
}

TEST_F(ParForFixture, DumpWritesEverySharedAccessExactly) {
    Fcn* f = parse("    local x: matrix<int32, 40>;\n",
                   "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                   "      for (j = 0 : 1 : 3) {\n        *matref<ptr<int32>>(&x, 2 * i + k) = matval<int32>(a, i * i) + j;\n"
                   "      }\n    }\n    y = matval<int32>(x, 1);");
    PF e(parfor(f));
    e.buildLoopNest();
    e.gatherAccesses();
    StringBuffer b;
    e.dumpAccessesToBuf(b);
    // The private index variables (i, j) are left out; k, read in a subscript, is an access of its own.
    EXPECT_EQ(masked(b.asString()),
              "### LoopDesc: [P]  Expr:[P] Access=(k) isWrite=(0); InductionVars: j, i\n"
              "### LoopDesc: [P]  Expr:[P] Access=(x) isWrite=(1); InductionVars: j, i\n"
              "###   Subexpr index: <separator.1>\n"
              "###   Subexpr index: 0 + 2*i \t###   RdOnly coefficients:  1*k\n"
              "### LoopDesc: [P]  Expr:[P] Access=(a) isWrite=(0); InductionVars: j, i\n"
              "###   Subexpr index: <separator.1>\n"
              "###   Subexpr index: [UnKnown]\n");
}

// ---- private and shared

TEST_F(ParForFixture, PrivateAndSharedVariables) {
    // t and s are both written before they are read in every iteration; s is set to 0 ahead of the
    // inner loop that adds to it, so no value crosses from one iteration of i to the next. x is
    // written by element and read after the loop, and a is just read.
    Fcn* f = parse("    local x: matrix<int32, 40>;\n",
                   "    parfor (&i, range<int32>(0, 1, n), true, const<int32>(-2)) {\n"
                   "      t = matval<int32>(a, i);\n      s = 0;\n      for (j = 0 : 1 : 3) { s = s + j; }\n"
                   "      *matref<ptr<int32>>(&x, i) = t + s;\n    }\n    y = matval<int32>(x, 1);");
    PF e(parfor(f));
    e.buildLoopNest();
    e.gatherAccesses();
    auto priv = [&](const char* aName) {
        for (Var* v : e.privateVars().elements())
            if (v->name() == std::string(aName))
                return true;
        return false;
    };
    EXPECT_TRUE(priv("i"));
    EXPECT_TRUE(priv("j"));
    EXPECT_TRUE(priv("t"));
    EXPECT_TRUE(priv("s"));
    EXPECT_FALSE(priv("x"));
    EXPECT_FALSE(priv("a"));
    // The classification stands on the statement.
    ParallelForEntryStmt* p = parfor(f);
    for (Var* v : e.privateVars().elements()) {
        // A private variable need not have a classifier on the statement, but one that has must be
        // marked private.
        if (ParallelVarClassifierStmt* c = p->findClassifier(v)) {
            EXPECT_EQ(c->getClassification(), ParallelVarClassifierStmt::PARALLEL_PRIVATE) << v->name();
        }
    }
    Var* x = local(f, "x");
    ASSERT_NE(x, nullptr);
    // For x the classifier is required, not optional: being shared has to be stated.
    ASSERT_NE(p->findClassifier(x), nullptr);
    EXPECT_EQ(p->findClassifier(x)->getClassification(), ParallelVarClassifierStmt::PARALLEL_SHARED);
}

// ---- subscript test

struct PairCase {
    const char* fName;
    // Lower bound, step and inclusive upper bound: (1, 2, 9) runs over 1, 3, 5, 7, 9. The bound n
    // stands for one the analysis cannot know.
    const char* fRange;
    const char* fWrite;
    const char* fRead;
    // In the table, 0 goes with pairs that cannot meet in two different iterations, which includes
    // i against i; 1 with two equal constants; and 2 with pairs that may meet or that cannot be
    // decided.
    int fAnswer;
};

class SubscriptPairs : public ParForFixture, public ::testing::WithParamInterface<PairCase> {};

TEST_P(SubscriptPairs, Answer) {
    const PairCase& c = GetParam();
    Fcn* f = parse("    local x: matrix<int32, 400>;\n",
                   std::string("    parfor (&i, range<int32>") + c.fRange + ", true, const<int32>(-2)) {\n" +
                       "      *matref<ptr<int32>>(&x, " + c.fWrite + ") = matval<int32>(x, " + c.fRead +
                       ");\n    }\n    y = matval<int32>(x, 1);");
    PF e(parfor(f));
    e.buildLoopNest();
    e.gatherAccesses();
    PF::AccessDesc* w = nullptr;
    PF::AccessDesc* r = nullptr;
    // The body holds one write and one read of x. The conditional yields the pointer variable
    // itself, so each access lands in w or r by its direction.
    for (auto& en : e.stmtAccessMap()->entries())
        for (PF::AccessDesc* d : *en.fValue)
            if (d->fVar && d->fVar->name() == std::string("x"))
                (d->fIsWrite ? w : r) = d;
    ASSERT_TRUE(w && r);
    // Component 0 is the separator, so the single subscript is component 1.
    EXPECT_EQ(e.subscriptsMayDepend(w->fComponents->get(1), r->fComponents->get(1), e.accessLoopMap().get(w),
                                    e.accessLoopMap().get(r)),
              c.fAnswer);
}

// With i from 1 to 10, i + 1 meets i one iteration later, while a distance of 20 exceeds the loop
// unless its bound is unknown. i and 10 - i meet when two iterations add up to 10; 30 is more than
// 10 + 10, and 2 * i against 11 - 2 * i needs an even sum to be 11. 2 * i equals 4 * i + 2 at
// iterations 3 and 1, but stays at most 20 against 4 * i + 100. When 65536 * 65536 or 4 *
// 1073741824 leaves 32 bits, the answer falls back to 2.
const PairCase kPairCases[] = {
    {"EqualInTheParallelIndex", "(1, 1, 10)", "i", "i", 0},
    {"StrongSivWithinBounds", "(1, 1, 10)", "i + 1", "i", 2},
    {"StrongSivBeyondBounds", "(1, 1, 10)", "i + 20", "i", 0},
    {"StrongSivUnknownBounds", "(1, 1, n)", "i + 20", "i", 2},
    {"NonIntegerDistance", "(1, 1, 10)", "2 * i", "2 * i + 1", 0},
    {"WeakZeroOutside", "(1, 1, 10)", "i", "0", 0},
    {"WeakZeroInside", "(0, 1, 10)", "i", "0", 2},
    {"WeakZeroNotAnIteration", "(0, 1, 10)", "2 * i", "3", 0},
    {"WeakCrossingInside", "(0, 1, 10)", "i", "10 - i", 2},
    {"WeakCrossingOutside", "(0, 1, 10)", "i", "30 - i", 0},
    {"WeakCrossingHalfway", "(0, 1, 10)", "2 * i", "11 - 2 * i", 0},
    {"StepTwoOneIterationApart", "(1, 2, n)", "i", "i + 2", 2},
    {"StepTwoOddDistance", "(1, 2, 9)", "i", "i + 1", 0},
    {"GcdRulesOut", "(0, 1, 10)", "2 * i", "4 * i + 1", 0},
    {"GcdRangesApart", "(0, 1, 10)", "2 * i", "4 * i + 100", 0},
    {"GcdRangesMeet", "(0, 1, 10)", "2 * i", "4 * i + 2", 2},
    {"ZivDifferent", "(0, 1, 10)", "3", "4", 0},
    {"ZivSame", "(0, 1, 10)", "3", "3", 1},
    // The invariant k keeps the two apart by k: not the same element in one iteration only.
    {"InvariantTermDiffers", "(1, 1, 10)", "i + k", "i", 2},
    {"InvariantTermCancels", "(1, 1, 10)", "i + k", "i + k", 0},
    // Normalising by the step would leave 32 bits.
    {"NormalisationOverflows", "(0, 65536, 131072)", "65536 * i", "65536 * i + 1", 2},
    {"LowerBoundOverflows", "(1073741824, 2, 1073741830)", "4 * i", "4 * i + 4", 2},
};

INSTANTIATE_TEST_SUITE_P(ParFor, SubscriptPairs, ::testing::ValuesIn(kPairCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

// ---- phases through runChecks

struct StatusCase {
    // Serves as the test's name as well, under the same limits as in the other tables.
    const char* fName;
    const char* fBody;
    const char* fAfter;
    // The number of the expected ParallelStatus kind, 0 for a loop that may run in parallel.
    int fKind;
};

class Statuses : public ParForFixture, public ::testing::WithParamInterface<StatusCase> {};

// Calls whose callee is named "max" are a named two-argument reduction, "min" another.
struct NamedOps : ParallelOperators {
    // Both functions get the same kind, and the name returned with it is what tells max from min.
    // Anything but a direct call of a known function goes to the default, so + and - are
    // classified as usual.
    Pair<Kind, const char*> getOperatorKind(Node* aNode) override {
        if (CallExpr* c = CallExpr::cast(aNode))
            if (ConstExpr* k = ConstExpr::cast(c->callee()))
                if (Fcn* callee = Fcn::cast(k->value()))
                    return {NamedBinary, callee->name()};
        return defaultOperatorKind(aNode);
    }
};

TEST_P(Statuses, KindOfTheFirstProblem) {
    const StatusCase& c = GetParam();
    // Does not use the fixture's parse, because max and min must stand in the same scope as f for
    // the calls to resolve. This f has no k and no j, so a case cannot use them.
    std::string text = "scope s {\n  fcn max(in p: int32, in q: int32, out r: int32) { r = p; }\n"
                       "  fcn min(in p: int32, in q: int32, out r: int32) { r = q; }\n"
                       "  fcn f(in n: int32, in a: matrix<int32, 40>, out y: int32) {\n"
                       "    local i: int32;\n    local s: int32;\n    local t: int32;\n"
                       "    s = 0;\n    parfor (&i, range<int32>(0, 1, 9), true, const<int32>(-2)) {\n" +
                       std::string(c.fBody) + "\n    }\n" + c.fAfter + "\n  }\n}\n";
    Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    ASSERT_NE(f, nullptr);
    NamedOps ops;
    // Handing over a set lets the analysis accept reductions and receive them; the cases with kind
    // 0 depend on it.
    IdSet<AssignExpr*> reductions(pool);
    ParallelStatus s = parallelLoopClassificationAnalysis(parfor(f), &reductions, nullptr, &ops, nullptr);
    EXPECT_EQ(static_cast<int>(s.kind()), c.fKind) << s.toString();
}

// Two different named operations on s mix operators and give 13. max(s, s + a[i]) has s in both
// operands, and t = s reads a partial result, so both give 11. Adding and subtracting on s are
// compatible and pass together.
const StatusCase kStatusCases[] = {
    {"NamedReduction", "      s = max(s, matval<int32>(a, i));", "    y = s;", 0},
    {"TwoNamedOperations", "      s = max(s, matval<int32>(a, i));\n      s = min(s, matval<int32>(a, i));", "    y = s;",
     13},
    {"NamedWithTheVariableOnBothSides", "      s = max(s, s + matval<int32>(a, i));", "    y = s;", 11},
    {"ReadBesideTheReduction", "      s = s + matval<int32>(a, i);\n      t = s;", "    y = s + t;", 11},
    {"PlusAndMinusGoTogether", "      s = s + matval<int32>(a, i);\n      s = s - 1;", "    y = s;", 0},
};

INSTANTIATE_TEST_SUITE_P(ParFor, Statuses, ::testing::ValuesIn(kStatusCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(ParForFixture, ReductionsAreRecordedOnlyWhenAskedAndOnlyWhenAllowed) {
    const std::string body = "    s = 0;\n    parfor<explicit=1> (&i, range<int32>(0, 1, 9), true, const<int32>(-2)) {\n"
                             "      s = s + matval<int32>(a, i);\n    }\n    y = s;";
    Fcn* f = parse("", body);
    // Without a set nothing can be recorded, yet this loop, marked explicit, is still accepted.
    EXPECT_FALSE(parallelLoopClassificationAnalysis(parfor(f), nullptr, nullptr, nullptr, nullptr).isError());
    IdSet<AssignExpr*> reductions(pool);
    // A new parse for each run, since the analysis leaves classifications on the loop statement it
    // was given.
    Fcn* g = parse("", body);
    EXPECT_FALSE(parallelLoopClassificationAnalysis(parfor(g), &reductions, nullptr, nullptr, nullptr).isError());
    ASSERT_EQ(reductions.size(), 1);
    // Not allowed: the dependence entry answers false and leaves the text as it was.
    Fcn* h = parse("", body);
    const std::string before = print(h);
    EXPECT_FALSE(parallel_loop_dependence_analysis_stmt(parfor(h), nullptr, false));
    EXPECT_EQ(print(h), before);
    // Runs on the same h that was just refused, so the refusal must not have left anything behind
    // that stops a second try.
    EXPECT_TRUE(parallel_loop_dependence_analysis_stmt(parfor(h), nullptr, true));
    EXPECT_TRUE(parfor(h)->processedDependence());
}

TEST_F(ParForFixture, FailureAfterTheConversionPutsEveryNestedLoopBack) {
    // The inner explicit loop stops the walk that puts loops back by the nest; the loop below it was
    // converted all the same.
    Fcn* f = parse("    local x: matrix<int32, 40>;\n",
                   "    parfor<explicit=1> (&i, range<int32>(0, 1, 9), true, const<int32>(-2)) {\n"
                   "      parfor<explicit=1> (&j, range<int32>(0, 1, 3), true, const<int32>(-2)) {\n"
                   "        for (t = 0 : 1 : 2) {\n          *matref<ptr<int32>>(&x, i + 1) = matval<int32>(x, i);\n"
                   "        }\n      }\n    }\n    y = matval<int32>(x, 1);");
    const std::string before = print(f);
    // Fails because iteration i writes x[i + 1], which the next iteration reads.
    EXPECT_FALSE(parallel_loop_dependence_analysis_stmt(parfor(f), nullptr, true));
    // The graph is compacted before printing, so the comparison is of the resulting text and not
    // of the state the restoring leaves the graph in.
    f->cfg()->makeCompact();
    EXPECT_EQ(print(f), before);
}

TEST_F(ParForFixture, ACallerUseDefIsKeptAndTheEngineOwnsOnlyItsOwn) {
    Fcn* f = parse("", "    parfor (&i, range<int32>(0, 1, 9), true, const<int32>(-2)) {\n      t = i;\n    }\n    y = 0;");
    UseDef ud(f, UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode);
    // The caller computes its chains itself before lending them to the engine.
    ud.doit();
    {
        PF e(parfor(f));
        e.setUseDef(&ud);
        e.buildLoopNest();
        e.gatherAccesses();
        EXPECT_FALSE(e.ownsUseDef());
        // Takes the borrowed object back before the engine is destroyed; ud outlives the block and
        // is still the caller's.
        e.setUseDef(nullptr);
    }
    PF e(parfor(f));
    e.buildLoopNest();
    e.gatherAccesses();
    // Given none, the engine has made its own by the time the accesses are gathered.
    EXPECT_TRUE(e.ownsUseDef());
}

// ---- reduction statement forms

TEST_F(ParForFixture, ReductionFormsTakeApartAndBuild) {
    Fcn* f = parse("", "    parfor (&i, range<int32>(0, 1, 9), true, const<int32>(-2)) {\n      s = s + i;\n    }\n    y = s;");
    PF e(parfor(f));
    NodeFactory& nf = e.fNodeFactory;
    Var* s = local(f, "s");
    ASSERT_NE(s, nullptr);
    // A four-input call: inputs 2 and 3 are the operands.
    Expr* in[] = {nf.targetIntConst(7), nf.derefExpr(nf.varExpr(s)), nf.targetIntConst(5)};
    // Input 0 is the callee, so array element n stands at input n + 1: s is input 2 and the
    // constant 5 is input 3.
    CallExpr* call = nf.callExpr(f, in, 3);
    ASSERT_EQ(call->numInData(), 4);
    EXPECT_EQ(e.getNonReductionArg(call, s), call->inData(3));
    {
        AssertionRecorder rec;
        Expr* both[] = {nf.targetIntConst(7), nf.derefExpr(nf.varExpr(s)), nf.derefExpr(nf.varExpr(s))};
        // With s as both operands there is no other argument to return: the result is null and
        // exactly one assertion is reported.
        EXPECT_EQ(e.getNonReductionArg(nf.callExpr(f, both, 3), s), nullptr);
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec.reports()[0].text, "nonReductionArgIndex == -1");
    }
    // The identity comes back as an expression whose input 0 holds the constant; it is read as a
    // double to compare all operators alike.
    auto identity = [&](int aOp) {
        Expr* c = e.createReductionIdentity(aOp, s->type());
        ConstExpr* k = ConstExpr::cast(c->inData(0));
        return QuasiNumericConst::cast(k->value())->toDoubleDeprecated();
    };
    EXPECT_EQ(identity(CORE_MUL), 1.0);
    EXPECT_EQ(identity(CORE_MINUS), 0.0);
    // The identity of a bitwise and has all bits set. For the 32-bit s that is 2 to the 32nd minus
    // 1, read here as an unsigned value although s is int32.
    EXPECT_EQ(identity(CORE_BIT_AND), 4294967295.0);
    // Partial results of a subtraction start at 0 and are already negative, so they are combined
    // by adding. For 10 - 1 - 2 the parts -1 and -2 give 10 + -1 + -2 = 7.
    EXPECT_EQ(e.createReductionUpdate(s, nf.targetIntConst(1), CORE_MINUS, nullptr)->op(), CORE_ADD);
    EXPECT_EQ(e.createReductionUpdate(s, nf.targetIntConst(1), CORE_MUL, nullptr)->op(), CORE_MUL);
}

TEST(ParallelForKinds, CompatibilityOfOperatorKinds) {
    EXPECT_TRUE(PF::operatorKindsCompatible(0, 1));
    // The relation is not plain equality: 0 goes with 1 but not with itself, while 1 and 2 go
    // together in either order. Comparing kinds with == would therefore give other answers.
    EXPECT_FALSE(PF::operatorKindsCompatible(0, 0));
    EXPECT_TRUE(PF::operatorKindsCompatible(1, 2));
    EXPECT_TRUE(PF::operatorKindsCompatible(2, 1));
    EXPECT_FALSE(PF::operatorKindsCompatible(1, 4));
    EXPECT_TRUE(PF::operatorKindsCompatible(9, 9));
    EXPECT_FALSE(PF::operatorKindsCompatible(9, 10));
    EXPECT_TRUE(PF::operatorKindsCompatible(13, 13));
    // Created after the calls above, so the count of one belongs to kind 16 alone: it is refused
    // with a report, even against itself.
    AssertionRecorder rec;
    EXPECT_FALSE(PF::operatorKindsCompatible(16, 16));
    EXPECT_EQ(rec.size(), 1u);
}

} // namespace
