// Regular sections of loop nests read from IR text: the written and read sections of statements, the
// queries on one section (coverage, emptiness, loop variance, equality), containment, intersection,
// strong and weak union, expansion over loops, the sets per variable with their text and algebra, the
// operation counters, and what the builder gives back to its pool.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;
using RegularSectionAnalysis::StrongUnionApprox;
using RegularSectionAnalysis::StrongUnionExact;
using RegularSectionAnalysis::StrongUnionFlavor;

// Passing a matrix to byref hands over the variable without subscripts, which is how the tests get
// a section printed as "(A, )".
constexpr const char* kDecls = "  fcn byref(in m: matrix<int32, 10>, out r: int32);\n";

// A statement writing aVar at aSubs; "*" writes the whole variable through a call by reference.
std::string W(const std::string& aSubs, const char* aVar = "A") {
    // The star has to be the whole argument. Any other text, commas included, goes unchanged into
    // the subscript list below, so "i, j" gives a two-dimensional access.
    if (aSubs == "*")
        return std::string(" y = byref(&") + aVar + ");";
    // The stored value is the constant 0, so the statement reads nothing on its right side. Reads
    // can come just from the subscripts, as with matval<int32>(C, i).
    return " *matref<ptr<int32>>(&" + std::string(aVar) + ", " + aSubs + ") = 0;";
}
// The result starts with a blank and is itself a valid body, so calls can be nested and joined
// with + to build loop nests and statement sequences.
std::string loop(const char* aVar, const std::string& aHeader, const std::string& aBody) {
    return " for (" + std::string(aVar) + " = " + aHeader + ") {" + aBody + " }";
}
// Null becomes a visible text, so a comparison fails with a readable message instead of a crash.
// The argument true picks the short form; false gives the multi-line form used in some tests.
std::string text(const RegularSection* aSection) { return aSection ? aSection->toString(true) : "<null>"; }

// Fixture that parses one function and keeps its analyses alive for a test. read() has to run
// first, then section(), pair() and innermost() can be used. read() overwrites ud, la and rsb
// without deleting them, so next() must come between two reads in the same test.
struct Sections : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    // Not deleted by the fixture, which destroys just the context it was parsed into.
    Fcn* fcn = nullptr;
    UseDef* ud = nullptr;
    LoopAnalyzer* la = nullptr;
    RegularSectionBuilder* rsb = nullptr;
    // The index into this vector is the statement number that section() and innermost() take. For
    // headers are left out, but plain assignments count: in "t = t + 1; for (...) { A(i) }" the
    // write of A is number 1.
    std::vector<Stmt*> stmts;             // the expression statements, in text order
    std::vector<RegularSection*> owned;   // sections the test made, destroyed before the check below
    std::vector<RegularSectionSet*> sets; // likewise
    // Block count of the analyzer's pool once everything lasting has been built. It is the
    // baseline that TearDown() compares with.
    unsigned long long liveAfterRead = 0;

    // Sections and sets go first because they live in pools reached through the builder; then the
    // analyses go in the reverse order of their creation. After next() the pointers are null and
    // the lists empty, so this does nothing but destroy the context.
    ~Sections() override {
        release();
        delete rsb;
        delete la;
        delete ud;
        cg_ctx_destroy(ctx);
    }
    // Everything the test made goes back: the analyzer's pool holds what it held after reading.
    void TearDown() override {
        // gtest also calls TearDown() after a table test whose last next() has already cleared la,
        // and after a read() that stopped early. Without this return the pool check would go
        // through a null pointer.
        if (!la)
            return;
        release();
        // A section that was neither passed to own() nor put in a set leaves the count above the
        // baseline and fails here. The check needs la alive, so it comes before the deletes.
        EXPECT_EQ(mempool_live_blocks(la->getPool()), liveAfterRead);
    }
    // Checks this case and makes room for the next one of a table.
    void next() {
        // Called by hand so that a leak is reported under the SCOPED_TRACE of the case that caused
        // it, not at the end of the table.
        TearDown();
        delete rsb;
        delete la;
        delete ud;
        // The destructor and the next TearDown() look at these pointers again; left as they were,
        // they would be deleted twice.
        rsb = nullptr, la = nullptr, ud = nullptr;
        stmts.clear();
    }
    // Can be called repeatedly, since both lists are emptied. Sections handed to a set are not in
    // owned: the set has to give them back when it is deleted, or the block count would not match.
    void release() {
        for (RegularSection* s : owned)
            poolDelete(s);
        owned.clear();
        for (RegularSectionSet* s : sets)
            poolDelete(s);
        sets.clear();
    }

    // Parses the body into f and reads the references of every statement.
    void read(const std::string& aBody) {
        // The extents here decide the expected results: A, C and E have 10 elements, B has 10 by
        // 10, so 100 in storage, D has an upper bound of 20, and s has two fields of 10. The
        // inputs n and x have no known value and stand for symbolic bounds.
        std::string t = std::string("scope s {\n") + kDecls +
                        "  fcn f(in n: int32, in x: int32, out y: int32) {\n"
                        "    local A: matrix<int32, 10>;\n    local C: matrix<int32, 10>;\n"
                        "    local E: matrix<int32, 10>;\n    local B: matrix<int32, 10, 10>;\n"
                        "    local D: dynmatrix<int32, *20>;\n"
                        "    local s: struct S {a: matrix<int32, 10>, b: matrix<int32, 10>};\n"
                        "    local i: int32;\n    local j: int32;\n    local t: int32;\n   " +
                        aBody + "\n  }\n}\n";
        fcn = tyxoTest::TextScope::parse(ctx, t).findFcn("f");
        // A failing ASSERT returns from read() alone, not from the test, and leaves la null.
        ASSERT_NE(fcn, nullptr) << t;
        ud = new UseDef(fcn, 3, UseDefParams::WholeVarMode);
        ud->doit();
        // The order matters: the use-def information is computed before the loop analyzer receives
        // it, and the loops are analyzed before the builder is made on top.
        la = new LoopAnalyzer(fcn, nullptr, ud, nullptr);
        la->analyzeLoops();
        rsb = new RegularSectionBuilder(*la);
        // Scratch pool for the ordering array alone. The statements themselves are copied out as
        // pointers and stay usable after the pool is destroyed.
        MemPool* pool = mempool_create("top");
        Array<Stmt*>* top = fcn->cfg()->topological(pool);
        // For entry statements also pass the ExprStmt test, so they are excluded by name;
        // otherwise loop headers would take up numbers and shift the statement indices used
        // throughout the tests.
        for (int i = 0; i < top->size(); ++i)
            if (ExprStmt::isa(top->get(i)) && !AbstractForEntryStmt::isa(top->get(i)))
                stmts.push_back(top->get(i));
        mempool_destroy(pool);
        // One round of building reads every reference; what stays after it is the analyzer's own.
        for (Stmt* s : stmts) {
            // Both sets end with the iteration and give their sections back. Without this warm-up,
            // blocks that the analyses keep from a first build would look like a leak of the test.
            RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
            rsb->buildSectionsForStmt(s, w, r);
        }
        liveAfterRead = mempool_live_blocks(la->getPool());
    }
    RegularSectionSet* newSet() {
        // The pool is named twice: once for the set object itself, once for what the set allocates
        // later.
        sets.push_back(new (rsb->sectionPool()) RegularSectionSet(rsb->sectionPool()));
        return sets.back();
    }
    // The first written (else read) section of statement k, owned by the test.
    RegularSection* section(size_t aStmt, bool aWrite = true) {
        // The sets die when the function returns, so the caller gets a clone. Two calls with the
        // same number give two separate objects, which lets a test compare a statement's section
        // with an equal one. If nothing was written or read, the test fails and null is returned.
        RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
        rsb->buildSectionsForStmt(stmts.at(aStmt), w, r);
        RegularSectionSet& from = aWrite ? w : r;
        for (RegularSectionList* list : from.values()) {
            owned.push_back(list->first()->value()->clone());
            return owned.back();
        }
        ADD_FAILURE() << "no section in statement " << aStmt;
        return nullptr;
    }
    // Returns its argument, so a call that creates a section can be wrapped inside an expectation
    // and still be released.
    RegularSection* own(RegularSection* aSection) {
        owned.push_back(aSection);
        return aSection;
    }
    // Sections of the writes of two statements in a nest i = 1:1:10, j = 1:1:10.
    std::pair<RegularSection*, RegularSection*> pair(const std::string& aSubs1, const std::string& aSubs2,
                                                     const char* aVar = "A") {
        // Both statements sit in the inner loop, so their subscripts may use i and j. In section
        // texts the indices appear by nesting depth: i as i1 and j as i2.
        read(loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 10", W(aSubs1, aVar) + W(aSubs2, aVar))));
        return {section(0), section(1)};
    }
    // Gives the loop directly around the statement; parentLoop() leads outwards from there.
    // Statements whose nearest loop is a while loop are looked up without this helper, because the
    // result is cast to a for loop.
    ForLoopDesc* innermost(size_t aStmt) { return la->getLoopDescriptor(stmts.at(aStmt))->castToForLoopDesc(); }
};

// ---------------------------------------------------------------- sections of statements

TEST_F(Sections, WrittenAndReadSectionsOfStatements) {
    // The last statement of fBody is the one examined. In the expected texts a comma separates
    // sections of one variable, a semicolon separates variables, and a set without sections gives
    // an empty string.
    struct Case {
        const char* fName;
        std::string fBody;
        const char* fWrites;
        const char* fReads;
    } cases[] = {
        {"constant outside any loop", W("3"), "{(A, <3>)}", ""},
        {"strided in a loop", loop("i", "1 : 1 : 10", " *matref<ptr<int32>>(&A, 2 * i + 1) = matval<int32>(C, i);"),
         "{(A, <2*i1 + 1>)}", "{(C, <i1>)}"},
        {"symbolic", loop("i", "1 : 1 : n", W("n - 1")), "{(A, <(@n) - 1>)}", ""},
        {"inscrutable subscript", loop("i", "1 : 1 : 10", " *matref<ptr<int32>>(&A, matval<int32>(C, i)) = 0;"),
         "{(A, <inscrutable>)}", "{(C, <i1>)}"},
        {"range", W("range<int32>(0, 2, 8)"), "{(A, <[0 : 2 : 8]>)}", ""},
        {"write and read of one variable",
         loop("i", "0 : 1 : 9", loop("j", "0 : 1 : 9", " *matref<ptr<int32>>(&B, i, j) = matval<int32>(B, j, i);")),
         "{(B, <i1, i2>)}", "{(B, <i2, i1>)}"},
        {"two reads of one variable and one of another",
         loop("i", "0 : 1 : 8",
              " *matref<ptr<int32>>(&A, i) = matval<int32>(C, i) + matval<int32>(C, i + 1) + matval<int32>(B, i, 1);"),
         "{(A, <i1>)}", "{(C, <i1>), (C, <i1 + 1>); (B, <i1, 1>)}"},
        {"whole variable through a call", W("*"), "{(A, )}", "{(A, )}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        read(c.fBody);
        {
            // The inner block ends the lives of w and r before next() counts the pool's blocks and
            // deletes the builder that their pool came from.
            RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
            rsb->buildSectionsForStmt(stmts.back(), w, r);
            EXPECT_EQ(w.toString(true), c.fWrites);
            EXPECT_EQ(r.toString(true), c.fReads);
        }
        next();
    }
}

TEST_F(Sections, StructureMemberSectionAndLongText) {
    read(loop("i", "0 : 1 : 9", " *matref<ptr<int32>>(&s->a, i) = matval<int32>(s.b, 3);"));
    RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
    rsb->buildSectionsForStmt(stmts[0], w, r);
    // The base variable is s, with the accessed field as a level of its own above the subscripts.
    // This holds for both ways of writing the access, &s->a and s.b.
    EXPECT_EQ(w.toString(false), "write basevar=s (\n field(a);\n  indexing(\n   dim 0: i1\n  );\n);\n");
    EXPECT_EQ(r.toString(false), "read basevar=s (\n field(b);\n  indexing(\n   dim 0: 3\n  );\n);\n");
    RegularSection* ws = section(0);
    EXPECT_FALSE(rsb->coversVariableExtent(*ws)); // field b is not written
    EXPECT_TRUE(RegularSectionBuilder::isLoopVariant(*ws));
}

// A second build of the same statement replaces what the sets held.
TEST_F(Sections, BuildingClearsTheSetsFirst) {
    read(W("3") + W("4", "C"));
    RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
    rsb->buildSectionsForStmt(stmts[0], w, r);
    // The section of A from the first call must be gone afterwards. The read set ends up empty
    // too, as storing 0 at a constant subscript reads no variable.
    rsb->buildSectionsForStmt(stmts[1], w, r);
    EXPECT_EQ(w.toString(true), "{(C, <4>)}");
    EXPECT_FALSE(r.interesting());
}

// ---------------------------------------------------------------- one section

TEST_F(Sections, CoverageOfTheWholeVariable) {
    // Coverage goes by the number of elements and the stride. 0:1:9, 1:1:10 and 9:-1:0 each run
    // over 10 elements and cover A; 0:1:8 has 9, and 1:2:10 skips every second one. With the bound
    // n - 1 coverage can't be shown, so the answer is false. For B, 0:1:99 reaches all 100
    // elements through one subscript, while 0:1:98 misses one.
    struct Case {
        const char* fSubs;
        const char* fVar;
        bool fCovers;
    } cases[] = {
        {"range<int32>(0, 1, 9)", "A", true},
        {"range<int32>(1, 1, 10)", "A", true}, // where it starts plays no part
        {"range<int32>(9, -1, 0)", "A", true},
        {"range<int32>(1, 2, 10)", "A", false},
        {"range<int32>(0, 1, 8)", "A", false},
        {"range<int32>(0, 1, n - 1)", "A", false},
        {"3", "A", false},
        {"matval<int32>(C, 2 * x)", "A", false},
        {"*", "A", true},
        {"range<int32>(0, 1, 9), range<int32>(0, 1, 9)", "B", true},
        {"range<int32>(0, 1, 9), 3", "B", false},
        {"range<int32>(0, 1, 99)", "B", true}, // one subscript runs over the storage
        {"range<int32>(0, 1, 98)", "B", false},
        {"range<int32>(0, 1, 19)", "D", true}, // against the upper bound
        {"range<int32>(0, 1, 18)", "D", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fVar) + "(" + c.fSubs + ")");
        read(W(c.fSubs, c.fVar));
        EXPECT_EQ(rsb->coversVariableExtent(*section(0)), c.fCovers);
        next();
    }
}

TEST_F(Sections, EmptinessVarianceAndEquality) {
    // Statements count from 0 in the order written here. 5:1:3 is empty because it starts above
    // its end, while 5:-1:3 runs 5, 4, 3. n+5 to n+3 is empty for any n, since the bounds differ
    // by a constant -2. For n to x nothing is known, and the answer is false: not shown to be
    // empty.
    read(loop("i", "1 : 1 : 10",
              W("range<int32>(5, 1, 3)") + W("range<int32>(5, -1, 3)") + W("range<int32>(3, 1, 5)") +
                  W("range<int32>(n + 5, 1, n + 3)") + W("range<int32>(n, 1, x)") + W("matval<int32>(C, i)") +
                  W("*") + W("i") + W("i") + W("i + 1") + W("matval<int32>(C, 2)")) +
         W("x * x"));
    struct Case {
        size_t fStmt;
        bool fEmpty;
        bool fVariant;
    } cases[] = {
        {0, true, false}, {1, false, false}, {2, false, false}, {3, true, false},
        {4, false, false}, {5, false, true}, {6, false, false}, {7, false, true},
        {10, false, false}, // an invariant element as the subscript
        {11, false, true},  // inscrutable outside any loop is variant too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fStmt);
        RegularSection* s = section(c.fStmt);
        EXPECT_EQ(rsb->isEmpty(*s), c.fEmpty);
        EXPECT_EQ(RegularSectionBuilder::isLoopVariant(*s), c.fVariant);
    }
    EXPECT_TRUE(rsb->equal(*section(7), *section(8)));
    EXPECT_FALSE(rsb->equal(*section(7), *section(9)));
    // Two separate clones are compared, so this tests equal content, not the same pointer.
    EXPECT_TRUE(rsb->equal(*section(6), *section(6)));
    EXPECT_FALSE(rsb->equal(*section(6), *section(7)));
    RegularSection* inscrutable = section(5);
    EXPECT_FALSE(rsb->equal(*inscrutable, *inscrutable)); // an inscrutable subscript equals nothing
}

TEST_F(Sections, EqualityOfTwoVariablesIsRefused) {
    read(W("3") + W("3", "C"));
    // Must exist before the call: it collects failed assertions, so the test can go on and also
    // check the value returned after the refusal.
    AssertionRecorder rec;
    EXPECT_FALSE(rsb->equal(*section(0), *section(1)));
    // Matches the text of the asserted condition, so renaming its variables in the implementation
    // breaks this line.
    EXPECT_TRUE(rec.contains("ad1->baseVar() == ad2->baseVar()"));
}

// A clone shares nothing with its source and lives in the source's pool.
TEST_F(Sections, CloneAndItsText) {
    read(loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 10", W("i, range<int32>(0, 2, j)", "B"))));
    RegularSection* s = section(0);
    RegularSection* c = s->clone();
    EXPECT_EQ(c->pool(), s->pool());
    EXPECT_NE(c->accessDesc(), s->accessDesc());
    EXPECT_TRUE(rsb->equal(*s, *c));
    // section() stored s as the first entry. It is taken out because it is deleted by hand next,
    // and release() would otherwise free it a second time.
    owned.erase(owned.begin());
    poolDelete(s);
    own(c);
    // Printed after the source is gone, so any part still shared with it would be touched here.
    EXPECT_EQ(text(c), "(B, <i1, [0 : 2 : i2]>)");
    const std::string path = ::testing::TempDir() + "/regularsection.txt";
    c->dumpToFile(path.c_str());
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    // The file holds the long text plus one more line break. A clone keeps its source's "write",
    // unlike sections made by unions and expansion, which print as "read".
    EXPECT_EQ(got.str(), "write basevar=B (\n indexing(\n  dim 0: i1\n  dim 1: [0 : 2 : i2]\n );\n);\n\n");
    c->dumpToFile("/nonexistent-dir/x/y.txt"); // skipped without a word
}

// ---------------------------------------------------------------- two sections

TEST_F(Sections, Containment) {
    // A section that covers the whole variable contains any other, so 0:1:9 contains i although
    // the value of i is unknown. Otherwise the intersection has to equal fB: 1:1:5 with 2:1:4
    // gives 2:1:4 and is true, with 3:1:8 it gives 3:1:5 and is false. False means not shown, not
    // disproved.
    struct Case {
        const char* fA;
        const char* fB;
        bool fContains;
    } cases[] = {
        {"*", "3", true},
        {"range<int32>(0, 1, 9)", "i", true},
        {"range<int32>(1, 1, 5)", "range<int32>(2, 1, 4)", true},
        {"range<int32>(1, 1, 5)", "range<int32>(3, 1, 8)", false},
        {"range<int32>(1, 2, 9)", "range<int32>(1, 2, 5)", true},
        // Different starts of a stride beyond 1 are not compared: not shown, so false.
        {"range<int32>(1, 2, 9)", "range<int32>(3, 2, 7)", false},
        // A range against one index: the intersection is a one-element range, not that index.
        {"range<int32>(1, 1, 5)", "3", false},
        {"3", "*", false},
        {"i", "i + 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fA) + " contains " + c.fB);
        auto [a, b] = pair(c.fA, c.fB);
        EXPECT_EQ(rsb->contains(*a, *b), c.fContains);
        next();
    }
}

// Two subscript texts for the same variable and the text expected from the operation under test.
// fVar comes last so that cases on A can leave it out.
struct PairCase {
    const char* fA;
    const char* fB;
    const char* fResult;
    const char* fVar = "A";
};

// Runs one operation over a table of operand pairs, each case with a freshly parsed function.
struct Algebra : Sections {
    // aOp returns the text to compare. It must pass each section it creates to own(), because the
    // block count is checked after every case.
    void forEach(const std::vector<PairCase>& aCases,
                 const std::function<std::string(RegularSection&, RegularSection&)>& aOp) {
        for (const PairCase& c : aCases) {
            SCOPED_TRACE(std::string(c.fVar) + ": " + c.fA + " with " + c.fB);
            auto [a, b] = pair(c.fA, c.fB, c.fVar);
            // Taken before the operation runs, so that one which changes an operand in place is
            // caught below.
            std::string before = text(a) + text(b);
            EXPECT_EQ(aOp(*a, *b), c.fResult);
            EXPECT_EQ(text(a) + text(b), before); // operands stay as they were
            // Releases the operands and results and checks the pool while la is still there; the
            // analyses can go after that.
            TearDown();
            delete rsb;
            delete la;
            delete ud;
            rsb = nullptr, la = nullptr, ud = nullptr;
            stmts.clear();
        }
    }
};

// With equal strides the result takes the later start and the earlier end: 1:1:10 with 5:1:20
// gives 5:1:10, and going down, 10:-1:1 with 6:-1:0 gives 6:-1:1. A single index is treated as a
// one-element range, so 3 with 3 prints as 3:1:3. Unequal strides, or different starts with stride
// 2, give an inscrutable subscript. Ranges that don't meet give a start past the end, as in 5:1:3.
TEST_F(Algebra, Intersection) {
    forEach(
        {
            {"range<int32>(1, 1, 10)", "range<int32>(5, 1, 20)", "(A, <[5 : 1 : 10]>)"},
            {"3", "3", "(A, <[3 : 1 : 3]>)"},
            {"i", "i", "(A, <[i1 : 1 : i1]>)"},
            {"i", "i + 1", "(A, <inscrutable>)"},
            {"range<int32>(1, 1, 10)", "range<int32>(1, 2, 9)", "(A, <inscrutable>)"},
            {"range<int32>(1, 2, 9)", "range<int32>(2, 2, 10)", "(A, <inscrutable>)"},
            {"range<int32>(1, 2, 9)", "range<int32>(1, 2, 15)", "(A, <[1 : 2 : 9]>)"},
            {"range<int32>(10, -1, 1)", "range<int32>(6, -1, 0)", "(A, <[6 : -1 : 1]>)"},
            {"*", "3", "(A, <3>)"},
            {"3", "*", "(A, <3>)"},
            {"*", "*", "(A, )"},
            {"range<int32>(0, 1, 4), j", "range<int32>(2, 1, 9), j", "(B, <[2 : 1 : 4], [i2 : 1 : i2]>)", "B"},
            {"range<int32>(1, 1, 3)", "range<int32>(5, 1, 9)", "(A, <[5 : 1 : 3]>)"},
        },
        [&](RegularSection& a, RegularSection& b) { return text(own(rsb->intersect(a, b))); });
}

TEST_F(Algebra, IntersectionOfDisjointRangesOrFieldsIsEmpty) {
    auto [a, b] = pair("range<int32>(1, 1, 3)", "range<int32>(5, 1, 9)");
    // Disjoint operands still yield a section, not null. Its emptiness must be asked for with
    // isEmpty().
    EXPECT_TRUE(rsb->isEmpty(*own(rsb->intersect(*a, *b))));
    next();
    // The two statements write different fields of s, so no field is common to both sections,
    // although the base variable is the same.
    read(W("range<int32>(0, 1, 4)", "s->a") + W("2", "s->b"));
    RegularSection* i = own(rsb->intersect(*section(0), *section(1)));
    EXPECT_TRUE(rsb->isEmpty(*i));
    EXPECT_FALSE(rsb->coversVariableExtent(*i));
}

// A strong union never claims an element that neither operand has. 1:1:5 with 7:1:10 lacks 6, so
// it stays at 1:1:5 and is reported as approximate. 1:2:9 with 2:2:10 interleaves without a gap to
// 1:1:10 and is exact; with 2:2:6 the element 8 is missing, so it is not.
TEST_F(Algebra, StrongUnion) {
    auto flavored = [&](RegularSection& a, RegularSection& b) {
        // Output argument. It starts as approximate, so an exact result in the table shows that
        // the call has set it.
        StrongUnionFlavor f = StrongUnionApprox;
        std::string t = text(own(rsb->strongUnion(a, b, f)));
        return t + (f == StrongUnionExact ? " exact" : " approx");
    };
    forEach(
        {
            {"range<int32>(1, 1, 5)", "range<int32>(6, 1, 10)", "(A, <[1 : 1 : 10]>) exact"},
            {"range<int32>(1, 1, 5)", "range<int32>(7, 1, 10)", "(A, <[1 : 1 : 5]>) approx"},
            {"range<int32>(1, 1, 5)", "range<int32>(3, 1, 8)", "(A, <[1 : 1 : 8]>) exact"},
            {"range<int32>(1, 2, 9)", "range<int32>(2, 2, 10)", "(A, <[1 : 1 : 10]>) exact"},
            {"range<int32>(1, 2, 9)", "range<int32>(2, 2, 6)", "(A, <[1 : 2 : 9]>) approx"},
            {"range<int32>(10, -1, 6)", "range<int32>(5, -1, 1)", "(A, <[10 : -1 : 1]>) exact"},
            {"i", "i + 1", "(A, <[i1 : 1 : i1 + 1]>) exact"},
            {"range<int32>(1, 1, 5)", "n", "(A, <[1 : 1 : 5]>) approx"},
            {"range<int32>(1, 1, 5)", "range<int32>(1, 2, 9)", "(A, <[1 : 1 : 5]>) approx"},
            // One operand holds the other: a copy of it.
            {"range<int32>(0, 1, 9)", "3", "(A, <[0 : 1 : 9]>) exact"},
            {"3", "range<int32>(0, 1, 9)", "(A, <[0 : 1 : 9]>) exact"},
            {"3", "*", "(A, ) exact"},
            // Two subscripts differ: what both hold.
            {"1, 1", "2, 2", "(B, <[2 : 1 : 1], [2 : 1 : 1]>) approx", "B"},
            {"1, range<int32>(0, 1, 4)", "1, range<int32>(5, 1, 9)", "(B, <[1 : 1 : 1], [0 : 1 : 9]>) exact", "B"},
        },
        flavored);
}

// A weak union may claim too much but must not lose an element. 1:1:5 with 7:1:10 becomes 1:1:10
// and takes in 6; the points (1, 1) and (2, 2) become a box of four elements. When the strides are
// 1 and 2, the result is a range with all three parts unknown.
TEST_F(Algebra, WeakUnion) {
    forEach(
        {
            {"range<int32>(1, 2, 9)", "range<int32>(2, 2, 10)", "(A, <[1 : 1 : 10]>)"},
            {"range<int32>(1, 2, 9)", "range<int32>(1, 2, 15)", "(A, <[1 : 2 : 15]>)"},
            {"range<int32>(1, 1, 10)", "range<int32>(1, 2, 9)", "(A, <[inscrutable : inscrutable : inscrutable]>)"},
            {"range<int32>(1, 1, 5)", "range<int32>(7, 1, 10)", "(A, <[1 : 1 : 10]>)"},
            {"3", "7", "(A, <[3 : 1 : 7]>)"},
            {"range<int32>(10, -1, 6)", "range<int32>(5, -1, 1)", "(A, <[10 : -1 : 1]>)"},
            {"*", "3", "(A, )"},
            {"3", "*", "(A, )"},
            {"1, 1", "2, 2", "(B, <[1 : 1 : 2], [1 : 1 : 2]>)", "B"},
            // An inscrutable index reads as a unit-stride range with unknown bounds.
            {"matval<int32>(C, i)", "3", "(A, <[inscrutable : 1 : inscrutable]>)"},
        },
        [&](RegularSection& a, RegularSection& b) { return text(own(rsb->weakUnion(a, b))); });
}

// Members: fields are storage of their own, so unions join field by field.
TEST_F(Algebra, StructureMembers) {
    // Statement 0 writes a(0:4), 1 writes a(5:9), 2 writes b(0:9) and 3 writes a(i) for i from 0
    // to 9.
    read(W("range<int32>(0, 1, 4)", "s->a") + W("range<int32>(5, 1, 9)", "s->a") + W("range<int32>(0, 1, 9)", "s->b") +
         loop("i", "0 : 1 : 9", W("i", "s->a")));
    RegularSection* a1 = section(0);
    RegularSection* a2 = section(1);
    RegularSection* b = section(2);
    StrongUnionFlavor f = StrongUnionApprox;
    RegularSection* a = own(rsb->strongUnion(*a1, *a2, f));
    EXPECT_EQ(f, StrongUnionExact);
    EXPECT_EQ(a->toString(false), "read basevar=s (\n field(a);\n  indexing(\n   dim 0: [0 : 1 : 9]\n  );\n);\n");
    // Field a is complete here, but s also has b. Coverage of a structure needs both fields, which
    // the union with b below provides.
    EXPECT_FALSE(rsb->coversVariableExtent(*a));
    RegularSection* whole = own(rsb->strongUnion(*a, *b, f));
    EXPECT_EQ(f, StrongUnionExact);
    EXPECT_TRUE(rsb->coversVariableExtent(*whole));
    EXPECT_TRUE(rsb->contains(*whole, *a1));
    RegularSection* weak = own(rsb->weakUnion(*a1, *b));
    EXPECT_EQ(weak->toString(false), "read basevar=s (\n field(a);\n  indexing(\n   dim 0: [0 : 1 : 4]\n  );\n"
                                     " field(b);\n  indexing(\n   dim 0: [0 : 1 : 9]\n  );\n);\n");
    // Field b is complete, but a has just 0 to 4, so elements 5 to 9 of it are missing.
    EXPECT_FALSE(rsb->coversVariableExtent(*weak));
    RegularSection* over = own(rsb->expand(*section(3), innermost(3)));
    EXPECT_TRUE(rsb->equal(*over, *a));
    EXPECT_TRUE(rsb->isEmpty(*own(rsb->intersect(*a1, *b))));
}

// ---------------------------------------------------------------- expansion

TEST_F(Sections, ExpansionOverOneLoop) {
    // For a single index the start, stride and end follow from the loop: 2*i + 1 over 1:1:n starts
    // at 3, steps by 2 and ends at 2n + 1. For ranges, neighbouring iterations must join up: 2i to
    // 2i+1 gives 2, 3, 4, 5 and so on, but 3i to 3i+1 gives 3, 4, 6, 7 and misses 5. With stride
    // 2, 3i to 3i+2 gives 3, 5 and then 6, 8, which share no common stride-2 sequence.
    struct Case {
        const char* fHeader;
        const char* fSubs;
        const char* fResult;
    } cases[] = {
        {"1 : 1 : n", "i", "(A, <[1 : 1 : (@n)]>)"},
        {"1 : 1 : n", "2 * i + 1", "(A, <[3 : 2 : 2*(@n) + 1]>)"},
        {"1 : 2 : 10", "i", "(A, <[1 : 2 : 9]>)"}, // the last value the index takes
        {"1 : 3 : 11", "i", "(A, <[1 : 3 : 10]>)"},
        {"10 : -3 : 0", "i", "(A, <[10 : -3 : 1]>)"},
        {"n : -1 : 1", "i", "(A, <[(@n) : -1 : 1]>)"},
        {"1 : 1 : n", "3", "(A, <3>)"},
        {"1 : 1 : n", "range<int32>(2 * i, 1, 2 * i + 1)", "(A, <[2 : 1 : 2*(@n) + 1]>)"},
        {"1 : 1 : n", "range<int32>(3 * i, 1, 3 * i + 1)", "(A, <inscrutable>)"},  // gaps between iterations
        {"1 : 1 : n", "range<int32>(2 * i, -1, 2 * i - 3)", "(A, <inscrutable>)"}, // runs against the loop
        {"1 : 2 : 9", "range<int32>(i, 1, i + 1)", "(A, <[1 : 1 : 10]>)"},         // steps of 2 by pairs touch
        {"1 : 3 : 10", "range<int32>(i, 1, i + 1)", "(A, <inscrutable>)"},         // steps of 3 leave gaps
        {"1 : 1 : n", "range<int32>(i, -1, i - 1)", "(A, <inscrutable>)"},         // stride against the loop
        {"1 : 1 : 9", "range<int32>(2 * i, 2, 2 * i + 4)", "(A, <[2 : 2 : 22]>)"},
        {"1 : 1 : 9", "range<int32>(3 * i, 2, 3 * i + 2)", "(A, <inscrutable>)"}, // iterations off the lattice
        {"1 : 1 : n", "matval<int32>(C, i)", "(A, <inscrutable>)"},
        {"1 : 1 : n", "*", "(A, )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fSubs) + " over " + c.fHeader);
        read(loop("i", c.fHeader, W(c.fSubs)));
        RegularSection* s = section(0);
        RegularSection* e = own(rsb->expand(*s, innermost(0)));
        EXPECT_EQ(text(e), c.fResult);
        // The source comes from a write, yet the expanded section is marked as a read.
        EXPECT_FALSE(e->accessDesc()->isWrite());
        next();
    }
}

TEST_F(Sections, ExpansionInNests) {
    read(loop("i", "1 : 1 : 10", loop("j", "0 : 1 : 9", W("i, j", "B") + W("i, i", "B"))));
    ForLoopDesc* inner = innermost(0);
    ForLoopDesc* outer = inner->parentLoop()->castToForLoopDesc();
    RegularSection* s = section(0);
    // Expanding over the outer loop alone replaces i and leaves the inner index in place as i2.
    EXPECT_EQ(text(own(rsb->expand(*s, outer))), "(B, <[1 : 1 : 10], i2>)");
    RegularSection* overJ = own(rsb->expand(*s, inner));
    RegularSection* both = own(rsb->expand(*overJ, outer));
    EXPECT_EQ(text(both), "(B, <[1 : 1 : 10], [0 : 1 : 9]>)");
    // The first subscript runs 1 to 10 and the second 0 to 9. Both have 10 elements, and where a
    // range starts plays no part.
    EXPECT_TRUE(rsb->coversVariableExtent(*both));
    // The second argument is the last loop to expand over, not the first: the work goes from the
    // innermost loop of the section outwards to it, here j and then i.
    RegularSection* all = own(rsb->expandAll(*s, outer));
    EXPECT_TRUE(rsb->equal(*all, *both));
    // One index in two subscripts walks the diagonal.
    EXPECT_EQ(text(own(rsb->expand(*section(1), outer))), "(B, <inscrutable, inscrutable>)");
}

TEST_F(Sections, ExpandAllOverWhileLoops) {
    // Statement numbers: 0 is t = t + 1, 1 is A(i), 2 is t = t + 2 and 3 is A(3).
    read(" while (x > t) { t = t + 1;" + loop("i", "1 : 1 : 10", W("i")) + " }" + " while (x > t) { t = t + 2;" +
         W("3") + " }");
    RegularSection* inFor = section(1);
    LoopDesc* whileLoop = la->getLoopDescriptor(stmts[1])->parentLoop();
    ASSERT_EQ(whileLoop->loopType(), WhileLoopType);
    // The way out passes the for loop, which turns i into 1:1:10, and then the while loop, which
    // leaves the section as it is.
    EXPECT_EQ(text(own(rsb->expandAll(*inFor, whileLoop))), "(A, <[1 : 1 : 10]>)");
    // Nothing to expand: still a new section that the caller owns.
    RegularSection* plain = section(3);
    LoopDesc* bare = la->getLoopDescriptor(stmts[3]);
    ASSERT_EQ(bare->loopType(), WhileLoopType);
    RegularSection* same = own(rsb->expandAll(*plain, bare));
    // Both pointers are in owned, so if the same section came back it would be released twice.
    EXPECT_NE(same, plain);
    EXPECT_EQ(text(same), text(plain));
}

// ---------------------------------------------------------------- sets

TEST_F(Sections, SetTextsAndEntries) {
    read(loop("i", "0 : 1 : 8",
              " *matref<ptr<int32>>(&A, i) = matval<int32>(C, i) + matval<int32>(C, i + 1) + matval<int32>(B, i, 1);"));
    RegularSectionSet w(rsb->sectionPool()), r(rsb->sectionPool());
    RegularSectionSet fresh(rsb->sectionPool());
    EXPECT_FALSE(fresh.interesting());
    EXPECT_EQ(fresh.toString(true), "");
    rsb->buildSectionsForStmt(stmts[0], w, r);
    EXPECT_EQ(r.toString(true), "{(C, <i1>), (C, <i1 + 1>); (B, <i1, 1>)}");
    EXPECT_EQ(r.toString(false),
              "read basevar=C (\n indexing(\n  dim 0: i1\n );\n);\n, read basevar=C (\n indexing(\n  dim 0: i1 + 1\n "
              ");\n);\nread basevar=B (\n indexing(\n  dim 0: i1\n  dim 1: 1\n );\n);\n");
    // Keys are variables, not sections: r holds three sections but has two keys, C and B.
    IdSet<Var*> keys(rsb->sectionPool());
    r.collectKeys(keys);
    EXPECT_EQ(keys.size(), 2);
    // w has A as its sole key, so the loop leaves a pointing at it. The statement never reads A,
    // hence the null list in r.
    Var* a = nullptr;
    for (Var* v : w.keys())
        a = v;
    EXPECT_EQ(r.getSectionsForVar(a), nullptr);
    r.removeEntries(keys);
    EXPECT_FALSE(r.interesting());
    // A copy shares nothing: it outlives the source's sections.
    RegularSectionSet* copy = w.deepCopy(rsb->sectionPool());
    // The copy is a separate object in the pool, so the fixture has to delete it.
    sets.push_back(copy);
    w.clear();
    EXPECT_EQ(copy->toString(true), "{(A, <i1>)}");
    // Self-assignment is reported through an assertion and must leave the contents alone, not
    // clear the target before copying from it.
    AssertionRecorder rec;
    *copy = *copy;
    EXPECT_TRUE(rec.contains("&aSrc != this"));
    EXPECT_EQ(copy->toString(true), "{(A, <i1>)}");
}

TEST_F(Sections, RemovingMayAccessEntries) {
    read(W("*") + W("3") + W("4") + W("*", "C") + W("5", "E"));
    RegularSectionSet* set = newSet();
    Var* a = section(1)->accessDesc()->baseVar();
    Var* c = section(3)->accessDesc()->baseVar();
    Var* e = section(4)->accessDesc()->baseVar();
    // Clones go in because the set gives back what it holds, while the result of section() is
    // already in owned. Adding that one directly would free it twice.
    set->addSectionForVar(a, section(0)->clone());
    set->addSectionForVar(a, section(1)->clone());
    set->addSectionForVar(a, section(2)->clone());
    set->addSectionForVar(c, section(3)->clone());
    set->addSectionForVar(e, section(4)->clone());
    EXPECT_EQ(set->getSectionsForVar(a)->size(), 3);
    set->removeMayAccessEntries();
    EXPECT_EQ(set->toString(true), "{(A, <3>); (E, <5>)}");
    // The one section of C was the whole variable from a call. With it gone the entry itself
    // disappears, instead of staying behind with an empty list.
    EXPECT_EQ(set->getSectionsForVar(c), nullptr);
}

// Shared input for the set operations: one function whose ten statements supply the sections, and
// the three variables used as keys.
struct SetAlgebra : Sections {
    Var* a = nullptr;
    Var* c = nullptr;
    Var* e = nullptr;
    // Statements: A(1:5), A(6:10), C(1), E(2), A(i), A(i+1), C(2i), A(1:8), A(3:10), A(2:9).
    void SetUp() override {
        // The order here fixes the statement numbers that make() takes; inserting a write would
        // shift those after it.
        read(W("range<int32>(1, 1, 5)") + W("range<int32>(6, 1, 10)") + W("1", "C") + W("2", "E") +
             loop("i", "1 : 1 : 10", W("i") + W("i + 1") + W("2 * i", "C")) + W("range<int32>(1, 1, 8)") +
             W("range<int32>(3, 1, 10)") + W("range<int32>(2, 1, 9)"));
        a = section(0)->accessDesc()->baseVar();
        c = section(2)->accessDesc()->baseVar();
        e = section(3)->accessDesc()->baseVar();
    }
    // A set holding, per (variable, statement) given, a section of that statement.
    RegularSectionSet* make(std::initializer_list<std::pair<Var*, size_t>> aEntries) {
        RegularSectionSet* s = newSet();
        // Naming a variable more than once adds to its list, so {a, 0}, {a, 1} gives A two
        // sections.
        for (auto [v, k] : aEntries)
            s->addSectionForVar(v, section(k)->clone());
        return s;
    }
};

TEST_F(SetAlgebra, UnionsOfSetsOfSeveralVariables) {
    RegularSectionSet* s1 = make({{a, 0}, {c, 2}});
    RegularSectionSet* s2 = make({{a, 1}, {e, 3}});
    // A is in both sets, and 1:1:5 joins 6:1:10 to 1:1:10. C and E are each in one set and are
    // taken over as they are. The argument set keeps its contents.
    s1->strongUnionAssign(*s2, *rsb);
    EXPECT_EQ(s1->toString(true), "{(A, <[1 : 1 : 10]>); (C, <1>); (E, <2>)}");
    EXPECT_EQ(s2->toString(true), "{(A, <[6 : 1 : 10]>); (E, <2>)}");

    RegularSectionSet* s3 = make({{a, 0}, {a, 7}, {c, 2}});
    RegularSectionSet* s4 = make({{a, 8}, {c, 2}});
    // The lists of A from both sides are reduced to one section: 1:5, 1:8 and 3:10 together span 1
    // to 10. C(1) united with itself changes form, from an index to the range 1:1:1.
    s3->weakUnionAssign(*s4, *rsb);
    EXPECT_EQ(s3->toString(true), "{(A, <[1 : 1 : 10]>); (C, <[1 : 1 : 1]>)}");

    RegularSectionSet* empty = newSet();
    RegularSectionSet* s5 = make({{a, 0}, {a, 1}, {c, 2}});
    s5->strongUnionAssign(*empty, *rsb);
    // A variable that the other set lacks is left alone, so the two sections of A stay separate.
    // In the opposite direction, below, they are joined while being taken over.
    EXPECT_EQ(s5->getSectionsForVar(a)->size(), 2);
    empty->strongUnionAssign(*s5, *rsb);
    EXPECT_EQ(empty->toString(true), "{(A, <[1 : 1 : 10]>); (C, <1>)}");
}

TEST_F(SetAlgebra, MeetOfSetsOfSeveralVariables) {
    RegularSectionSet* s1 = make({{a, 0}, {c, 2}});
    RegularSectionSet* s2 = make({{a, 1}, {e, 3}});
    s1->intersectAssign(*s2, *rsb);
    // C and E are each missing from one side and drop out. A stays as an entry although 1:5 and
    // 6:10 have nothing in common; its section is empty, but the variable is still listed.
    EXPECT_EQ(s1->toString(true), "{(A, <[6 : 1 : 5]>)}");
    EXPECT_TRUE(rsb->isEmpty(*s1->getSectionsForVar(a)->first()->value()));

    RegularSectionSet* s3 = make({{a, 7}, {a, 8}, {c, 2}, {e, 3}});
    RegularSectionSet* s4 = make({{e, 3}, {a, 9}});
    s3->intersectAssign(*s4, *rsb);
    // The sections of A are met one after another: 1:8 with 3:10 gives 3:8, and 2:9 takes nothing
    // more away. The order of the keys in the second set plays no part.
    EXPECT_EQ(s3->toString(true), "{(A, <[3 : 1 : 8]>); (E, <[2 : 1 : 2]>)}");
}

TEST_F(SetAlgebra, ExpansionOfASet) {
    RegularSectionSet* s = make({{a, 4}, {a, 5}, {c, 6}, {e, 3}});
    ForLoopDesc* l = innermost(4);
    s->expand(l, *rsb);
    // Each section is expanded by itself and the two of A are not joined. 2*i over 1 to 10 becomes
    // 2:2:20, while E(2) doesn't depend on the loop and keeps its plain index.
    EXPECT_EQ(s->toString(true), "{(A, <[1 : 1 : 10]>), (A, <[2 : 1 : 11]>); (C, <[2 : 2 : 20]>); (E, <2>)}");
}

// Combining a set with itself is refused and leaves it as it was.
TEST_F(SetAlgebra, SetWithItselfIsRefused) {
    RegularSectionSet* s = make({{a, 0}, {a, 1}, {c, 2}});
    const std::string before = s->toString(true);
    AssertionRecorder rec;
    s->intersectAssign(*s, *rsb);
    s->strongUnionAssign(*s, *rsb);
    s->weakUnionAssign(*s, *rsb);
    // One record for each refused operation, so a missing check in any of the three shows up here.
    EXPECT_EQ(rec.size(), 3u);
    EXPECT_TRUE(rec.contains("&aOther != this"));
    EXPECT_EQ(s->toString(true), before);
}

// ---------------------------------------------------------------- counters and pools

TEST_F(Sections, StatisticsText) {
    read(W("3") + W("range<int32>(0, 1, 9)") + loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 10", W("i, j", "B"))));
    // A second builder with counters of its own. section() works through rsb, so building the
    // operands does not count here.
    RegularSectionBuilder b(*la);
    EXPECT_EQ(b.stats(), "+ sections created: 0\n+ strong union ops: 0\n+ weak union ops: 0\n+ intersect ops: 0\n"
                         "+ expand ops: 0\n+ contain ops: 0\n");
    // 3 against 0:9: the first containment needs an intersection, the second a coverage test only.
    own(b.strongUnion(*section(0), *section(1)));
    // Two sections are created: the intersection made for the first containment test, and the copy
    // of 0:1:9 that the union returns.
    EXPECT_EQ(b.stats(), "+ sections created: 2\n+ strong union ops: 1\n+ weak union ops: 0\n+ intersect ops: 1\n"
                         "+ expand ops: 0\n+ contain ops: 2\n");
    ForLoopDesc* inner = innermost(2);
    own(b.expandAll(*section(2), inner->parentLoop()));
    own(b.weakUnion(*section(0), *section(1)));
    // Expanding over j and i adds two operations and two sections, and the weak union adds one of
    // each, which brings the total from 2 to 5. The containment count stays at 2.
    EXPECT_EQ(b.stats(), "+ sections created: 5\n+ strong union ops: 1\n+ weak union ops: 1\n+ intersect ops: 1\n"
                         "+ expand ops: 2\n+ contain ops: 2\n");
}

// A builder made on a function owns its analyses; with every section given back, its pool is empty
// when it goes.
TEST(SectionBuilderOnAFunction, LeavesNothingInItsPool) {
    CG_Ctx* ctx = cg_ctx_create();
    const std::string body = "scope s {\n  fcn f(in n: int32, out y: int32) {\n    local A: matrix<int32, 10>;\n"
                             "    local i: int32;\n    local j: int32;\n    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) {"
                             " *matref<ptr<int32>>(&A, i) = matval<int32>(A, j); } }\n    y = 1;\n  }\n}\n";
    Fcn* f = tyxoTest::TextScope::parse(ctx, body).findFcn("f");
    ASSERT_NE(f, nullptr);
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/PoolLeakReport.txt";
    // A report left by an earlier run would otherwise be read at the end as if this run had
    // written it.
    std::remove(file.c_str());
    // The setting is global to the process, so the old value is kept and put back once the builder
    // is gone.
    const int saved = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(2);
    {
        auto* b = new RegularSectionBuilder(f);
        mempool_set_leak_report_log_dir(b->getPool(), ctx, dir.c_str());
        MemPool* scratch = mempool_create("top");
        Array<Stmt*>* top = f->cfg()->topological(scratch);
        // Lives in the builder's pool and gathers the sections of all statements, so it must be
        // deleted before the builder.
        RegularSectionSet* all = new (b->sectionPool()) RegularSectionSet(b->sectionPool());
        for (int k = 0; k < top->size(); ++k) {
            Stmt* s = top->get(k);
            if (!ExprStmt::isa(s) || AbstractForEntryStmt::isa(s))
                continue;
            RegularSectionSet w(b->sectionPool()), r(b->sectionPool());
            b->buildSectionsForStmt(s, w, r);
            // A statement outside the loops, here y = 1, has no descriptor and is skipped.
            LoopDesc* l = b->loopAnalyzer().getLoopDescriptor(s);
            if (!l)
                continue;
            // Climbs to the outermost loop, so that expandAll() below covers the whole nest.
            while (l->parentLoop())
                l = l->parentLoop();
            for (RegularSectionSet* one : {&w, &r}) {
                // Each access over the whole nest, then united with what was gathered.
                RegularSectionSet expanded(b->sectionPool());
                // The lists are circular with a header node, and a walk ends on reaching it again.
                // expandAll() returns a new section, which the set expanded then holds and gives
                // back at the end of its block.
                for (auto& entry : one->entries())
                    for (auto* c = entry.fValue->first(); c != entry.fValue->header(); c = c->next())
                        expanded.addSectionForVar(entry.fKey, b->expandAll(*c->value(), l));
                all->weakUnionAssign(expanded, *b);
            }
        }
        // The write A(i) and the read A(j) both expand to 0:1:9, and uniting them changes nothing.
        EXPECT_EQ(all->toString(true), "{(A, <[0 : 1 : 9]>)}");
        for (RegularSectionList* list : all->values())
            EXPECT_TRUE(b->coversVariableExtent(*list->first()->value()));
        mempool_destroy(scratch);
        // Last live object in the builder's pool. It goes before the builder, whose deletion is
        // the moment when leftovers would be reported.
        poolDelete(all);
        delete b;
    }
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(saved);
    std::ifstream in(file);
    std::stringstream got;
    got << in.rdbuf();
    // Passes when no report file was written as well as when it is empty, because reading a file
    // that could not be opened adds no text.
    EXPECT_EQ(got.str(), "");
    cg_ctx_destroy(ctx);
}

} // namespace
