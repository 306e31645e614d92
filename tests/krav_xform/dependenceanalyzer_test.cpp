// Dependences between pairs of references of loop nests read from IR text: the records the analyzer
// hands out for a table of subscript pairs, and the arithmetic the subscript tests stand on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "krav_xform/analysis/dependenceanalyzer.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/dependenceanalysis/dependenceanalyzerimpl.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

// Written and read elements in the text: W(A, i + 1) writes A(i+1), R(A, 2) reads A(2).
std::string W(const std::string& aSubs, const char* aVar = "A") {
    // The subscripts are pasted in as text, so a string such as "i, j" fills both positions of a
    // two-dimensional matrix like B.
    return " *matref<ptr<int32>>(&" + std::string(aVar) + ", " + aSubs + ") = 0;";
}
// All reads go to the scalar t, which takes part in the analysis only when accesses for scalars
// are switched on.
std::string R(const std::string& aSubs, const char* aVar = "A") {
    return " t = matval<int32>(" + std::string(aVar) + ", " + aSubs + ");";
}
// The header is first value, step, last value: "1 : 2 : 9" visits 1, 3, 5, 7, 9 and "10 : -1 : 1"
// counts down.
std::string loop(const char* aVar, const std::string& aHeader, const std::string& aBody) {
    return " for (" + std::string(aVar) + " = " + aHeader + ") {" + aBody + " }";
}

// Each query parses a fresh function and rebuilds both analyses, so nothing but the context and
// the options carries over from one body to the next.
struct Dependences : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    UseDef* ud = nullptr;
    LoopAnalyzer* la = nullptr;
    // Passed by address to each new LoopAnalyzer and left alone by reset(), so a test has to
    // change it before it calls read() or deps().
    LoopAnalyzerOptions options;
    std::vector<AccessDesc*> refs; // every access of every statement, in text order
    // The analyses work on a function parsed into ctx, so they have to go before the context does.
    ~Dependences() override { reset(); cg_ctx_destroy(ctx); }
    void reset() {
        // The loop analyzer was built on ud, so it is deleted first. The pointers are nulled
        // because the destructor calls reset() again, and refs is cleared because its entries come
        // from the analyzer's lists.
        delete la;
        delete ud;
        la = nullptr;
        ud = nullptr;
        refs.clear();
    }
    // This must return void for ASSERT_NE to compile. A failed assertion leaves only this
    // function, with refs empty, and deps() then answers "missing references".
    void read(const std::string& aBody) {
        reset();
        // The input n gives the tests a symbolic value, m gives subscripts that are read from
        // memory, and C differs from A in its matrix type. The variables i, j, k and x serve as
        // loop indices.
        std::string text = "scope s {\n  fcn f(in n: int32, in m: matrix<int32, 40>, out y: int32) {\n"
                           "    local A: matrix<int32, 40>;\n    local C: matrix<int32, 20>;\n"
                           "    local B: matrix<int32, 40, 40>;\n"
                           "    local i: int32;\n    local j: int32;\n    local k: int32;\n    local t: int32;\n"
                           "    local x: int32;\n   " +
                           aBody + "\n    y = t;\n  }\n}\n";
        Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        ASSERT_NE(f, nullptr) << text;
        ud = new UseDef(f, 3, UseDefParams::WholeVarMode);
        ud->doit();
        la = new LoopAnalyzer(f, nullptr, ud, &options);
        la->analyzeLoops();
        // Only outermost loops are handed over; the walk below still finds the accesses of
        // statements in their inner loops.
        for (auto it = la->loops().iterator(); it.hasCurrent(); it.advance())
            if (!it.current()->parentLoop())
                la->analyzeReferences(it.current());
        MemPool* pool = mempool_create("top");
        Array<Stmt*>* top = f->cfg()->topological(pool);
        for (int i = 0; i < top->size(); ++i) {
            Stmt* s = top->get(i);
            // Loop entries are left out, so references in a loop header never shift the indices
            // that tests use for refs.
            if (AbstractForEntryStmt::isa(s) || !ExprStmt::isa(s))
                continue;
            // A statement outside all loops was not covered by the loop walk above, so its
            // references have to be analyzed before its list is requested.
            if (!la->getLoopDescriptor(s))
                la->analyzeNonLoopStmtRefs(s);
            AccessDescList* list = la->getAccessDescListForStmt(s);
            for (auto a = list->iterator(); a.hasCurrent(); a.advance())
                if (a.current()->baseVar() != nullptr)
                    refs.push_back(a.current());
        }
        // This pool holds just the statement order. The descriptors kept in refs come from the
        // analyzer's lists and stay usable until the next reset().
        mempool_destroy(pool);
    }
    // The records for references aFirst and aSecond of aBody ("none" when independent). Without
    // aSecond: the next reference of the same variable, else simply the next one.
    std::string deps(const std::string& aBody, unsigned aFusionLevel = 0, int aFirst = 0, int aSecond = -1) {
        read(aBody);
        // Matching on the variable skips references that merely compute a subscript: in a write to
        // A(m(i)) followed by a read of A(i), the access to m is passed over. If the variable has
        // no later reference, as with A against C, the direct neighbour is taken.
        if (aSecond < 0) {
            for (int k = aFirst + 1; k < static_cast<int>(refs.size()) && aSecond < 0; ++k)
                if (refs[k]->baseVar() == refs[aFirst]->baseVar())
                    aSecond = k;
            if (aSecond < 0)
                aSecond = aFirst + 1;
        }
        // A body that yields too few references shows up as a text mismatch in the calling test
        // instead of an index past the end of refs.
        if (static_cast<int>(refs.size()) <= std::max(aFirst, aSecond))
            return "missing references";
        // A new analyzer for each call keeps a fusion target set for one query from reaching the
        // next. Level 0 means that no loops are to be fused.
        DependenceAnalyzer da(*la);
        da.setTargetLevelToFuse(aFusionLevel);
        DependenceList* list = da.getDependenceList(*refs[aFirst], *refs[aSecond]);
        // A null list is the answer for proven independence, so it must be checked before the list
        // is printed.
        if (!list)
            return "none";
        std::string out = da.toStringDependenceList(*list);
        // The list belongs to the caller. It is released only after its text has been copied into
        // out.
        poolDelete(list);
        return out;
    }
};

struct PairCase {
    const char* fName;
    std::string fBody;
    const char* fExpected;
};

// One loop over i (the first reference is written, the second read, so forward records are true
// and backward ones anti dependences).
std::string inLoop(const std::string& aHeader, const std::string& aSubs1, const std::string& aSubs2) {
    return loop("i", aHeader, W(aSubs1) + R(aSubs2));
}
// The default loop runs from 1 to 10, a span of 9. A distance of 9 therefore still meets, in
// iterations 1 and 10, while a distance of 20 cannot.
std::string inLoop(const std::string& aSubs1, const std::string& aSubs2) { return inLoop("1 : 1 : 10", aSubs1, aSubs2); }

// LI is printed when no level carries the dependence, otherwise L and the carrying level. The
// braces hold one direction for each common loop, outermost first.
const char* const kFwdEq = "fwd true-dep LI { = };\n";
// Example: writing A(i) and reading A(i+1) touches element 2 first as a read in iteration 1 and
// then as a write in iteration 2. The second reference comes first, which makes it a backward anti
// dependence.
const char* const kBwdLt = "bwd anti-dep L1 { < };\n";
// Example: writing A(i+1) and reading A(i) writes element 2 in iteration 1 and reads it in
// iteration 2.
const char* const kFwdLt = "fwd true-dep L1 { < };\n";
// The answer when nothing could be proved: both records stay, with every order allowed at level 1.
const char* const kAny = "fwd true-dep L1 { * };\nbwd anti-dep L1 { * };\n";

// With equal coefficients the distance decides. Subscripts 2i and 2i+1 differ by 1, which is no
// multiple of 2, so they never meet. In a downward loop the order flips: writing A(i) and reading
// A(i+1) writes element 6 at i = 6 and reads it one iteration later at i = 5, hence a forward
// record.
TEST_F(Dependences, SubscriptPairsInOneLoop) {
    // A varying subscript against a fixed one splits the loop at the meeting iteration. With A(i)
    // written and A(5) read, iterations 5 to 10 read at or after the write (forward <=) and 1 to 4
    // read before it (backward <). For crossing subscripts the sum counts: i against 2 - i needs a
    // sum of 2, which only iteration 1 paired with itself gives. 30 - i needs 30, but the largest
    // sum is 20. In "1 : 2 : 9" all values are odd, so a sum of 5 is out of reach.
    const PairCase cases[] = {
        // ZIV
        {"constants apart", inLoop("1", "2"), "none"},
        {"same constant", inLoop("3", "3"), kAny},
        {"ranges apart", loop("i", "1 : 1 : 10", R("range<int32>(1, 1, 5)") + R("range<int32>(6, 1, 10)")), "none"},
        {"ranges touching",
         loop("i", "1 : 1 : 10", R("range<int32>(1, 1, 5)") + R("range<int32>(5, 1, 10)")),
         "fwd output-dep L1 { * };\nbwd output-dep L1 { * };\n"},
        {"downward range apart after normalizing",
         loop("i", "1 : 1 : 10", R("range<int32>(10, -1, 1)") + R("11")), "none"},
        {"interleaved ranges are not told apart",
         loop("i", "1 : 1 : 10", R("range<int32>(1, 2, 9)") + R("range<int32>(2, 2, 10)")),
         "fwd output-dep L1 { * };\nbwd output-dep L1 { * };\n"},
        {"symbolic constants apart", inLoop("n", "n + 1"), "none"},
        {"symbolic against a number", inLoop("n", "3"), kAny},
        // strong SIV
        {"read one ahead", inLoop("i", "i + 1"), kBwdLt},
        {"read one behind", inLoop("i + 1", "i"), kFwdLt},
        {"same element", inLoop("i", "i"), kFwdEq},
        {"distance beyond the span", inLoop("i", "i + 20"), "none"},
        {"distance equal to the span", inLoop("i", "i + 9"), kBwdLt},
        {"odd distance of even subscripts", inLoop("2 * i", "2 * i + 1"), "none"},
        {"distance not a whole step", inLoop("1 : 2 : 10", "i", "i + 1"), "none"},
        {"distance of whole steps", inLoop("1 : 2 : 10", "i", "i + 2"), kBwdLt},
        {"downward loop", inLoop("10 : -1 : 1", "i", "i + 1"), kFwdLt},
        {"step not a number", inLoop("1 : n : 10", "i", "i + 1"), kAny},
        {"symbolic distance", inLoop("i", "i + n"), kAny},
        {"step zero", inLoop("1 : 0 : 10", "i", "i + 1"), "none"},
        // weak-zero SIV
        {"varying meets first iteration", inLoop("i", "1"), "fwd true-dep L1 { <= };\n"},
        {"varying meets middle", inLoop("i", "5"), "fwd true-dep L1 { <= };\nbwd anti-dep L1 { < };\n"},
        {"varying meets last iteration", inLoop("i", "10"), "fwd true-dep LI { = };\nbwd anti-dep L1 { < };\n"},
        {"fixed meets first iteration", inLoop("1", "i"), "fwd true-dep LI { = };\nbwd anti-dep L1 { < };\n"},
        {"fixed meets last iteration", inLoop("10", "i"), "fwd true-dep L1 { <= };\n"},
        {"meeting beyond the loop", inLoop("i", "11"), "none"},
        {"meeting before the loop", inLoop("i", "0"), "none"},
        {"meeting between multiples", inLoop("2 * i", "3"), "none"},
        {"meeting on the downward loop's first iteration", inLoop("10 : -1 : 1", "i", "10"),
         "fwd true-dep L1 { <= };\n"},
        // A step of 2 from 1 reaches the odd values only.
        {"meeting an iteration of a strided loop", inLoop("1 : 2 : 9", "i", "3"),
         "fwd true-dep L1 { <= };\nbwd anti-dep L1 { < };\n"},
        {"meeting between iterations of a strided loop", inLoop("1 : 2 : 9", "i", "4"), "none"},
        {"symbolic meeting", inLoop("i", "n"), "fwd true-dep L1 { <= };\nbwd anti-dep L1 { < };\n"},
        {"meeting in a loop whose step is not a number", inLoop("1 : n : 10", "i", "1"), kAny},
        // weak-crossing SIV
        {"crossing at the first iteration", inLoop("i", "2 - i"), kFwdEq},
        {"crossing between iterations", inLoop("i", "11 - i"), kAny},
        {"crossing on an iteration", inLoop("i", "12 - i"), kAny},
        {"crossing beyond the loop", inLoop("i", "30 - i"), "none"},
        {"crossing at the first iteration of a strided loop", inLoop("1 : 4 : 9", "i", "2 - i"), kFwdEq},
        {"sum unreachable by the strided loop", inLoop("1 : 2 : 9", "i", "5 - i"), "none"},
        {"crossing in a loop whose step is not a number", inLoop("1 : n : 10", "i", "2 - i"), kAny},
        // other SIV shapes
        {"coefficients 2 and 3", inLoop("2 * i", "3 * i"), kAny},
        {"range moving with the loop", loop("i", "1 : 1 : 10", R("range<int32>(1, 1, i)") + R("i")),
         "fwd output-dep L1 { * };\nbwd output-dep L1 { * };\n"},
        // not analysable
        {"index read from memory", inLoop("matval<int32>(m, i)", "i"), kAny},
    };
    for (const PairCase& c : cases) {
        // The trace puts the row's name into a failure message, and EXPECT_EQ lets the remaining
        // rows run.
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(deps(c.fBody), c.fExpected);
    }
}

// Positions are combined: one that proves independence settles the pair, even beside one that
// cannot be analyzed. Only loops around both references get a direction, so two separate loops
// give empty braces and their value ranges alone decide.
TEST_F(Dependences, NestsAndPositions) {
    const std::string ij = "1 : 1 : 10";
    // With j against j + 1 and the outer loop unused, the read lies one inner iteration before the
    // write. The forward record { * , > } still holds because a later outer iteration can read the
    // element again. For B(i, j) against B(2 - i, j + 1), level 1 leaves only the forward part and
    // level 2 only the backward part. Yet B(1, 2) is read in iteration (1, 1) and written in (1,
    // 2), so dropping both records would lose a real dependence, and the result widens to any
    // order.
    const PairCase cases[] = {
        {"two positions, second proves independence", loop("i", ij, W("i, 1", "B") + R("i, 2", "B")), "none"},
        {"not analysable position beside a proving one",
         loop("i", ij, W("matval<int32>(m, i), 1", "B") + R("matval<int32>(m, i), 2", "B")), "none"},
        {"not analysable position alone", loop("i", ij, W("matval<int32>(m, i), i", "B") + R("1, i", "B")), kAny},
        {"coupled positions", loop("i", ij, W("i, i", "B") + R("i, i", "B")), kAny},
        {"level no subscript uses", loop("i", ij, loop("j", ij, W("j") + R("j + 1"))),
         "fwd true-dep L1 { * , > };\nbwd anti-dep L1 { * , < };\n"},
        {"one subscript per level", loop("i", ij, loop("j", ij, W("i, j", "B") + R("i, j + 1", "B"))),
         "bwd anti-dep L2 { = , < };\n"},
        {"outer level carries", loop("i", ij, loop("j", ij, W("i, j", "B") + R("i + 1, j", "B"))),
         "bwd anti-dep L1 { < , = };\n"},
        {"MIV", loop("i", ij, loop("j", ij, W("i + j") + R("i + j"))),
         "fwd true-dep L1 { * , * };\nbwd anti-dep L1 { * , * };\n"},
        {"MIV proves nothing even when apart", loop("i", ij, loop("j", ij, W("i + j") + R("i + j + 100"))),
         "fwd true-dep L1 { * , * };\nbwd anti-dep L1 { * , * };\n"},
        {"no common loop, ranges meet", loop("i", ij, W("i")) + loop("j", ij, R("j + 1")), "fwd true-dep LI { };\n"},
        {"no common loop, ranges apart", loop("i", ij, W("i")) + loop("j", "11 : 1 : 20", R("j")), "none"},
        {"inner loops apart", loop("i", ij, loop("j", "1 : 1 : 5", W("j")) + loop("k", "6 : 1 : 10", R("k"))), "none"},
        {"inner loops overlapping", loop("i", ij, loop("j", "1 : 1 : 5", W("j")) + loop("k", "3 : 1 : 10", R("k"))),
         kAny},
        {"inner loop against a constant apart", loop("i", ij, loop("j", "1 : 1 : 5", W("j")) + R("7")), "none"},
        {"reference in no loop, apart", loop("i", ij, W("i")) + R("20"), "none"},
        {"reference in no loop, meeting", loop("i", ij, W("i")) + R("5"), "fwd true-dep LI { };\n"},
        {"reference in no loop first", W("20") + loop("i", ij, R("i")), "none"},
        {"reference in no loop first, meeting", W("5") + loop("i", ij, R("i")), "fwd true-dep LI { };\n"},
        {"inner strided loops meeting", loop("i", ij, loop("j", "1 : 2 : 9", W("2 * j")) + loop("k", "1 : 2 : 9", R("2 * k"))),
         kAny},
        // Each record keeps only its own part of the two levels, and both would be dropped.
        {"parts of both records", loop("i", ij, loop("j", ij, W("i, j", "B") + R("2 - i, j + 1", "B"))),
         "fwd true-dep L1 { * , * };\nbwd anti-dep L1 { * , * };\n"},
        {"matrix types differ", loop("i", ij, W("1") + R("2", "C")), kAny},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(deps(c.fBody), c.fExpected);
    }
}

TEST_F(Dependences, OrderOfThePair) {
    // The element is read one iteration before it is written: only the backward record holds.
    EXPECT_EQ(deps(inLoop("i", "i + 1"), 0, 0, 1), kBwdLt);
    // With the arguments swapped the read is the first reference. It still runs before the write,
    // so the same dependence now appears as a forward one.
    EXPECT_EQ(deps(inLoop("i", "i + 1"), 0, 1, 0), "fwd anti-dep L1 { < };\n");
    // Two reads are an input dependence, which is printed with the same word as an output one.
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", R("i") + R("i + 1")), 0, 0, 1), "bwd output-dep L1 { < };\n");
    // Element 3 is written by the first statement in iteration 3 and by the second in iteration 4,
    // so the first reference leads.
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", W("i") + W("i - 1")), 0, 0, 1), "fwd output-dep L1 { < };\n");
}

TEST_F(Dependences, FusionTarget) {
    // Run one after the other, the loops write everything before anything is read. Taken as one
    // loop, iteration 1 reads element 2 before iteration 2 writes it, so the record turns
    // backward, whereas j - 1 keeps the write first.
    const std::string two = loop("i", "1 : 1 : 10", W("i")) + loop("j", "1 : 1 : 10", R("j + 1"));
    // The loops at the target level count as one loop.
    EXPECT_EQ(deps(two, 1), kBwdLt);
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", W("i")) + loop("j", "1 : 1 : 10", R("j - 1")), 1), kFwdLt);
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", W("i")) + loop("j", "1 : 1 : 10", R("j + 20")), 1), "none");
    // Inner loops of two outer loops to be fused: the inner level is not common.
    const std::string nested = loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 5", W("i, j", "B"))) +
                               loop("k", "1 : 1 : 10", loop("x", "1 : 1 : 5", R("k, x", "B")));
    // One direction is printed although both references sit two loops deep, since only the level
    // to be fused counts as common.
    EXPECT_EQ(deps(nested, 1), "fwd true-dep LI { = };\n");
    const std::string apart = loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 5", W("i, j", "B"))) +
                              loop("k", "1 : 1 : 10", loop("x", "6 : 1 : 9", R("k, x", "B")));
    // The inner ranges 1 to 5 and 6 to 9 share no value, which proves independence even where the
    // outer iterations are equal.
    EXPECT_EQ(deps(apart, 1), "none");
    // A common loop deeper than the target is met first.
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 10", W("i, j", "B") + R("i, j + 1", "B"))), 1),
              "bwd anti-dep L2 { = , < };\n");
    // A reference not as deep as the target.
    AssertionRecorder rec;
    // The read has depth 0, below target level 1. The violated condition is recorded and the query
    // still answers, from the ranges alone: 3 lies within 1 to 10.
    EXPECT_EQ(deps(loop("i", "1 : 1 : 10", W("i")) + R("3"), 1), "fwd true-dep LI { };\n");
    EXPECT_TRUE(rec.contains(
        "fLoopFusionLevel == 0 || (access1Depth >= fLoopFusionLevel && access2Depth >= fLoopFusionLevel)"));
}

TEST_F(Dependences, ScalarReferences) {
    // This has to be set before deps() builds the analyzer, otherwise the scalars yield no
    // references to compare.
    options.fCreateAccessesForScalars = true;
    const std::string ij = "1 : 1 : 10";
    // No position: every common level allows any order.
    EXPECT_EQ(deps(loop("i", ij, loop("j", ij, " x = t; t = x;")), 0, 0, 3),
              "fwd true-dep L1 { * , * };\nbwd anti-dep L1 { * , * };\n");
    // The written variable of an assignment comes first in refs, so here 0 is the write of x, 1
    // the write of t and 2 the read of x.
    EXPECT_EQ(deps(loop("i", ij, " x = 1;") + loop("j", ij, " t = x;"), 0, 0, 2), "fwd true-dep LI { };\n");
}

TEST_F(Dependences, EachQueryGivesNewRecords) {
    read(inLoop("i", "i + 1"));
    ASSERT_EQ(refs.size(), 2u);
    DependenceAnalyzer da(*la);
    DependenceList* first = da.getDependenceList(*refs[0], *refs[1]);
    ASSERT_NE(first, nullptr);
    // A later query of the same pair gives the same, new records.
    DependenceList* second = da.getDependenceList(*refs[0], *refs[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->first()->value(), second->first()->value());
    EXPECT_EQ(da.toStringDependenceList(*first), da.toStringDependenceList(*second));
    // Changing a direction in the first list must not show in the second. If the two shared a
    // direction vector, the second would print { = } as well.
    first->first()->value()->directionVector().set(0, DIR_EQ);
    EXPECT_EQ(da.toStringDependenceList(*second), kBwdLt);
    poolDelete(first);
    poolDelete(second);
}

// ---------------------------------------------------------------- the tests' arithmetic

struct PairArith : Dependences {
    DependenceAnalyzerImpl* impl = nullptr;
    PairInfo* pair = nullptr;
    void SetUp() override {}
    // The pair was built on *impl and goes first. Both live in the loop analyzer's pool, which
    // still exists here because the base fixture deletes the analyzer only in its destructor.
    void TearDown() override {
        if (pair)
            poolDelete(pair);
        if (impl)
            poolDelete(impl);
    }
    // A pair in one loop with aHeader.
    PairInfo& pairIn(const std::string& aHeader) {
        // Tests call this repeatedly, so the previous pair is released while its pool still
        // exists, before read() deletes the analyzer. TearDown() leaves the pointers set. Nulling
        // them keeps a later call from releasing the same objects twice.
        TearDown();
        pair = nullptr;
        impl = nullptr;
        read(inLoop(aHeader, "i", "i"));
        EXPECT_EQ(refs.size(), 2u);
        impl = new (la->getPool()) DependenceAnalyzerImpl(la);
        pair = new (la->getPool()) PairInfo(*impl, refs[0], refs[1]);
        return *pair;
    }
    // Levels count from 1 and vector entries from 0, so level 1 reads entry 0. The text is the
    // forward direction followed by the backward one, such as "< >".
    std::string directions(unsigned aLevel) {
        return std::string(directionText(pair->forwardInfo().directionVector().get(static_cast<int>(aLevel - 1)))) +
               " " + directionText(pair->backwardInfo().directionVector().get(static_cast<int>(aLevel - 1)));
    }
};

TEST(SubscriptArithmetic, IsDivisible) {
    MathModes modes;
    struct Case {
        IndexInfo a;
        IndexInfo b;
        bool divisible;
    };
    // The answer is false only for two numbers with a remainder, whatever their signs: -1 by 2
    // fails, -4 by 2 passes. A symbolic or inscrutable operand gives true because nothing is
    // disproved.
    const Case cases[] = {
        {IndexInfo(6), IndexInfo(3), true},    {IndexInfo(7), IndexInfo(3), false},
        {IndexInfo(1), IndexInfo(2), false},   {IndexInfo(-1), IndexInfo(2), false},
        {IndexInfo(-4), IndexInfo(2), true},   {IndexInfo(5), IndexInfo(-2), false},
        {IndexInfo(-6), IndexInfo(-3), true},  {IndexInfo(0), IndexInfo(7), true},
        {IndexInfo(7), IndexInfo(1), true},    {IndexInfo(7), IndexInfo(0), true}, // unknown, so not disproved
        {IndexInfo::indVar(1), IndexInfo(2), true},  {IndexInfo::inscrutable(), IndexInfo(2), true},
        {IndexInfo(3), IndexInfo::inscrutable(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toString() + " by " + c.b.toString());
        EXPECT_EQ(isDivisible(c.a, c.b, modes), c.divisible);
    }
}

TEST_F(PairArith, LoopSpanAndRange) {
    struct Case {
        const char* header;
        const char* span;
        std::int64_t x;
        bool inRange;
        bool atLB;
        bool atUB;
    };
    // The flags follow the loop's own order, not the size of the values: in "10 : -1 : 1" the
    // value 10 sets atLB and 1 sets atUB. The span is 9 in both directions. A loop with a single
    // iteration sets both flags, and with the symbolic bound n even 100 counts as inside.
    const Case cases[] = {
        {"1 : 1 : 10", "9", 1, true, true, false},  {"1 : 1 : 10", "9", 10, true, false, true},
        {"1 : 1 : 10", "9", 5, true, false, false}, {"1 : 1 : 10", "9", 0, false, false, false},
        {"1 : 1 : 10", "9", 11, false, false, false}, {"10 : -1 : 1", "9", 10, true, true, false},
        {"10 : -1 : 1", "9", 1, true, false, true}, {"10 : -1 : 1", "9", 11, false, false, false},
        {"10 : -1 : 1", "9", 0, false, false, false}, {"5 : 1 : 5", "0", 5, true, true, true},
        {"1 : 1 : n", "(@n) - 1", 100, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " at " + std::to_string(c.x));
        PairInfo& p = pairIn(c.header);
        EXPECT_EQ(loopSpan(p, 1).toString(), c.span);
        // Both flags start as false for each row, since the call never clears them.
        bool atLB = false, atUB = false;
        EXPECT_EQ(isInLoopRange(p, IndexInfo(c.x), 1, atLB, atUB), c.inRange);
        EXPECT_EQ(atLB, c.atLB);
        EXPECT_EQ(atUB, c.atUB);
    }
    // The flags are only ever set.
    PairInfo& p = pairIn("1 : 1 : 10");
    // The value 5 touches neither bound of 1 to 10, so flags that are still true afterwards were
    // left alone.
    bool atLB = true, atUB = true;
    EXPECT_TRUE(isInLoopRange(p, IndexInfo(5), 1, atLB, atUB));
    EXPECT_TRUE(atLB && atUB);
    // A symbolic index value is never outside.
    EXPECT_TRUE(isInLoopRange(p, IndexInfo::indVar(1), 1, atLB, atUB));
}

TEST_F(PairArith, LoopWithoutConstantStepIsReported) {
    PairInfo& p = pairIn("1 : n : 10");
    AssertionRecorder rec;
    EXPECT_TRUE(loopSpan(p, 1).isInscrutable());
    EXPECT_TRUE(rec.contains("iST && iST->isSimpleConstant()"));
    // Cleared so that the next check can only be met by a report from isInLoopRange itself.
    rec.clear();
    bool atLB = false, atUB = false;
    // 100 is far past the bound 10, yet it counts as inside because a step that is not a number
    // leaves no way to rule it out.
    EXPECT_TRUE(isInLoopRange(p, IndexInfo(100), 1, atLB, atUB));
    EXPECT_TRUE(rec.contains("iST && iST->isSimpleConstant()"));
}

TEST_F(PairArith, DirectionsFromDistance) {
    struct Case {
        const char* header;
        IndexInfo distance;
        const char* directions;
    };
    // The sign of the distance is read relative to the step: 3 gives "< >" when counting up and ">
    // <" when counting down. The backward direction mirrors the forward one, and an unknown
    // distance or step leaves both at any.
    const Case cases[] = {
        {"1 : 1 : 10", IndexInfo(0), "= ="},   {"1 : 1 : 10", IndexInfo(-2), "> <"},
        {"1 : 1 : 10", IndexInfo(3), "< >"},   {"10 : -1 : 1", IndexInfo(-2), "< >"},
        {"10 : -1 : 1", IndexInfo(3), "> <"},  {"1 : 1 : 10", IndexInfo::indVar(1), "* *"},
        {"1 : 1 : 10", IndexInfo::inscrutable(), "* *"}, {"1 : n : 10", IndexInfo(1), "* *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " by " + c.distance.toString());
        // setDirectionsFromDistance() changes the pair in place, so each row starts from a new
        // one.
        PairInfo& p = pairIn(c.header);
        setDirectionsFromDistance(p, 1, c.distance);
        EXPECT_EQ(directions(1), c.directions);
    }
}

TEST_F(PairArith, MarkingAndLevels) {
    read(loop("i", "1 : 1 : 10", loop("j", "1 : 1 : 10", W("i, j", "B") + R("i, 2 * j", "B"))));
    ASSERT_EQ(refs.size(), 2u);
    impl = new (la->getPool()) DependenceAnalyzerImpl(la);
    pair = new (la->getPool()) PairInfo(*impl, refs[0], refs[1]);
    EXPECT_EQ(pair->depth(), 2u);
    EXPECT_EQ(pair->numPositions(), 2u);
    EXPECT_EQ(pair->category(0), SUBS_SIV);
    EXPECT_EQ(pair->category(1), SUBS_SIV);
    // Positions count from 0 and levels from 1: position 1 holds j and 2 * j, which vary with the
    // second loop.
    EXPECT_EQ(pair->firstLevelOfPosition(1), 2u);
    EXPECT_EQ(pair->forwardInfo().type(), DEP_TRUE);
    EXPECT_EQ(pair->backwardInfo().type(), DEP_ANTI);
    EXPECT_EQ(pair->getForLoopAtLevel(1, SecondAccess)->depth(), 1u);
    EXPECT_EQ(pair->getForLoopAtLevel(2, FirstAccess)->depth(), 2u);
    pair->setDirections(1, DIR_EQ, DIR_GT);
    pair->setDirections(2, DIR_LT, DIR_GT);
    pair->markLevel(3); // deeper than the common loops, no fusion target: ignored
    // The directions of level 1 are still those set above, so marking the nonexistent level 3 did
    // not spill over.
    EXPECT_EQ(directions(1), "= >");
    pair->markLevel(2);
    EXPECT_EQ(directions(2), "* *");
    AssertionRecorder rec;
    // Levels start at 1, so 0 is a caller's mistake and is reported, unlike a level that is too
    // deep.
    pair->markLevel(0);
    EXPECT_TRUE(rec.contains("aLevel"));
    // Asking for the step of a level beyond depth 2 is reported too, and returns null.
    EXPECT_EQ(pair->stepAtLevel(3), nullptr);
    EXPECT_TRUE(rec.contains("aLevel && aLevel <= aPairInfo.depth()"));
    const std::string text = pair->toString();
    EXPECT_NE(text.find("Depth: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("positions { 0:SIV 1:SIV }\n"), std::string::npos) << text;
    // The forward vector is now { = , * }: level 1 is equal, so level 2 is the first that can
    // carry. The backward one starts with > and is carried at level 1.
    EXPECT_NE(text.find("fwd fwd true-dep L2 { = , * };\n"), std::string::npos) << text;
    EXPECT_NE(text.find("bwd bwd anti-dep L1 { > , * };\n"), std::string::npos) << text;
    // The C string is a separate copy that the caller has to release with free().
    char* c = pair->toCString();
    EXPECT_EQ(text, c);
    std::free(c);
}

TEST(SubscriptArithmetic, Categories) {
    MemPool* pool = mempool_create("cats");
    // Each item gets its own copy of the index value in the pool, so the temporaries passed in may
    // vanish after the call.
    auto scalar = [&](const IndexInfo& aInfo) { return new (pool) IndexingItem(pool, new (pool) IndexInfo(aInfo)); };
    auto range = [&](const IndexInfo& aLB, const IndexInfo& aST, const IndexInfo& aUB) {
        return new (pool)
            IndexingItem(pool, new (pool) IndexInfo(aLB), new (pool) IndexInfo(aST), new (pool) IndexInfo(aUB));
    };
    IndexingItem* c = scalar(IndexInfo(3));
    IndexingItem* i = scalar(IndexInfo::indVar(1));
    IndexingItem* j = scalar(IndexInfo::addValue(IndexInfo::indVar(2, 2), IndexInfo(1)));
    IndexingItem* ij = scalar(IndexInfo::addValue(IndexInfo::indVar(1), IndexInfo::indVar(2)));
    IndexingItem* bad = IndexingItem::inscrutableIndexingItem(pool);
    IndexingItem* toI = range(IndexInfo(1), IndexInfo(1), IndexInfo::indVar(1));
    // A varying upper bound still classifies, but a stride that changes with the loop makes the
    // whole subscript unknown.
    IndexingItem* movingStride = range(IndexInfo(1), IndexInfo::indVar(1), IndexInfo(9));
    EXPECT_EQ(classifySubscript(c), SUBS_ZIV);
    EXPECT_EQ(classifySubscript(i), SUBS_SIV);
    EXPECT_EQ(classifySubscript(ij), SUBS_MIV);
    EXPECT_EQ(classifySubscript(bad), SUBS_UNK);
    EXPECT_EQ(classifySubscript(toI), SUBS_SIV);
    EXPECT_EQ(classifySubscript(movingStride), SUBS_UNK);
    EXPECT_EQ(classifySubscriptPair(i, i), SUBS_SIV);
    EXPECT_EQ(classifySubscriptPair(i, c), SUBS_SIV);
    // A pair is judged by the loop variables of both sides together: i with i stays at one, while
    // i with j makes two although each side alone has one.
    EXPECT_EQ(classifySubscriptPair(i, j), SUBS_MIV);
    EXPECT_EQ(classifySubscriptPair(c, bad), SUBS_UNK);
    // A null second item adds nothing, so the category of the first one stands.
    EXPECT_EQ(classifySubscriptPair(c, nullptr), SUBS_ZIV);
    EXPECT_STREQ(subscriptCategoryText(SUBS_MIV), "MIV");
    EXPECT_STREQ(subscriptCategoryText(static_cast<SubscriptCategory>(9)), "<illegal>");
    // The items are released one by one before the pool that holds them is destroyed.
    for (IndexingItem* it : {c, i, j, ij, bad, toI, movingStride})
        poolDelete(it);
    mempool_destroy(pool);
}

} // namespace
