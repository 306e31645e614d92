// Subscript positions of references, the levels each position uses, the coupled classes of positions
// and the partitions that differing constant subscripts keep apart; references read from IR text by
// the loop analyzer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/accesspartitioner.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/subscriptrefmap.hpp"
#include "krav_xform/analysis/usedef.hpp"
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

// Every statement of the text is a read of one reference, in a nest over i and j.
struct Accesses : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    UseDef* ud = nullptr;
    LoopAnalyzer* la = nullptr;
    std::vector<AccessDesc*> refs; // one per statement, in text order
    // The analyzer was built on the use-def result and the function belongs to the context, so
    // they go in reverse order of creation. A test that never reached read() leaves both pointers
    // null, and deleting null does nothing.
    ~Accesses() override {
        delete la;
        delete ud;
        cg_ctx_destroy(ctx);
    }
    // Wraps each reference in an assignment to t, parses the whole as one function, analyzes it
    // and fills refs. Call it at most once per test: a second call would overwrite ud and la while
    // the first pair is still allocated. The ASSERT macros return from read() only, so the calling
    // test goes on after a failure here.
    void read(const std::vector<std::string>& aRefs) {
        std::string body;
        for (const std::string& r : aRefs)
            body += " t = " + r + ";";
        // References may name the matrices A, V and D, the structure s, the scalars i, j, k, n and
        // y. The nest assigns only i, j and t, so n is invariant in both loops. In the expected
        // texts i appears as i1 and j as i2, after the depth of their loops.
        std::string text = "scope s {\n  fcn f(in n: int32, out y: int32) {\n"
                           "    local A: matrix<int32, 10, 10>;\n    local V: matrix<int32, 10>;\n"
                           "    local D: matrix<int32, 2, 3, 4>;\n"
                           "    local s: struct S {a: matrix<int32, 10>, b: matrix<int32, 10>, m: matrix<int32, 4, 4>};\n"
                           "    local i: int32;\n    local j: int32;\n    local k: int32;\n    local t: int32;\n"
                           "    for (i = 0 : 1 : 9) { for (j = 0 : 1 : 9) {" +
                           body + " } }\n  }\n}\n";
        Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        ASSERT_NE(f, nullptr);
        ud = new UseDef(f, 3, UseDefParams::WholeVarMode);
        ud->doit();
        la = new LoopAnalyzer(f, nullptr, ud, nullptr);
        la->analyzeLoops();
        // The loop list holds the inner loop first and the outer one last. Starting from the outer
        // loop gives forms that know both i and j.
        la->analyzeReferences(la->loops().last()->value());
        LoopDesc* inner = la->loops().first()->value();
        // This pool holds only the sorted statement list. The access descriptors in refs come from
        // the analyzer, so they outlive the pool.
        MemPool* pool = mempool_create("top");
        Array<Stmt*>* top = f->cfg()->topological(pool);
        for (int i = 0; i < top->size(); ++i) {
            Stmt* s = top->get(i);
            // Only the expression statements that sit directly in the inner loop count. The loop
            // entry and the statements outside the nest are passed over, which leaves one
            // statement for each string in aRefs.
            if (la->getLoopDescriptor(s) != inner || AbstractForEntryStmt::isa(s) || !ExprStmt::isa(s))
                continue;
            AccessDescList* list = la->getAccessDescListForStmt(s);
            // A null entry is kept for a statement without an access, so that the index in refs
            // stays the statement number.
            refs.push_back(list->isEmpty() ? nullptr : list->first()->value());
        }
        mempool_destroy(pool);
        // Guards the pairing of text and descriptors; every expected value below relies on refs[k]
        // being the k-th string.
        ASSERT_EQ(refs.size(), aRefs.size());
    }
    static std::string compact(AccessDesc* aDesc) {
        StringBuffer b;
        aDesc->toStringBuf(b, 0, true);
        return b.asString();
    }
};

TEST_F(Accesses, PositionsOfReferenceShapes) {
    read({"matval<int32>(A, i, j)", "matval<int32>(D, i)", "matval<int32>(s.m, i, 2)", "y"});
    MemPool* pool = la->getPool();
    // Renders the walk as "position:form " pairs, with a blank after the last one too, hence the
    // trailing blanks in the expected strings.
    auto positions = [&](AccessDesc* aDesc) {
        std::string out;
        for (SubscriptPositionIterator it(aDesc, pool); it.hasCurrent(); it.next())
            out += std::to_string(it.position()) + ":" + it.currentIndexingItem()->toString() + " ";
        return out;
    };
    EXPECT_EQ(positions(refs[0]), "0:i1 1:i2 ");
    // A flattened subscript takes a position per dimension of its matrix; the missing ones hold 0.
    EXPECT_EQ(positions(refs[1]), "0:i1 1:0 2:0 ");
    // The member gives the number of the selected field.
    EXPECT_EQ(positions(refs[2]), "0:2 1:i1 2:2 ");
    EXPECT_EQ(refs[3], nullptr); // a scalar makes no access
    // An access without components has no positions, so its iterator starts out at the end and the
    // current component is null.
    AccessDesc whole(pool, false);
    SubscriptPositionIterator none(&whole, pool);
    EXPECT_FALSE(none.hasCurrent());
    EXPECT_EQ(none.currentComponent(), nullptr);
    // For s.m(i, 2) the walk covers two components: the member at position 0 and the matrix
    // subscripts at positions 1 and 2. subscriptIndex() counts from 0 again within the matrix
    // part, so position 1 gives 0 and position 2 gives 1.
    SubscriptPositionIterator again(refs[2], pool);
    again.next();
    EXPECT_EQ(again.subscriptIndex(), 0);
    again.next();
    EXPECT_EQ(again.subscriptIndex(), 1);
    again.reset();
    EXPECT_EQ(again.position(), 0);
    EXPECT_EQ(again.currentIndexingItem()->toString(), "2");
    // reset() put the iterator back on the member, where a subscript index has no meaning, so the
    // next call must report it. The recorder has to exist before the calls whose reports it
    // collects.
    AssertionRecorder rec;
    again.subscriptIndex();
    EXPECT_TRUE(rec.contains("currentComponent()->type() == MatSubComponentType"));
    none.position();
    EXPECT_TRUE(rec.contains("hasCurrent()"));
}

// fRefMap lists the positions of each level on its L lines and the levels of each position on its
// P lines. fCoupled has one line per class: the representative, then the other members. An empty
// string means that nothing was recorded.
struct MapCase {
    const char* fName;
    std::vector<std::string> fRefs;
    const char* fRefMap;
    const char* fCoupled;
};

// CoupledByBothLevels, traced: A(i, i + j) puts level 1 at position 0 and levels 1 and 2 at
// position 1. A(j, i) adds level 2 at position 0. Both levels then use positions 0 and 1, so these
// form one class, printed as "0:  1". With the field number 2 of s.m at position 0, the matrix
// subscripts move to positions 1 and 2.
const MapCase kMaps[] = {
    {"SeparableSubscripts", {"matval<int32>(A, i, j)", "matval<int32>(A, i + 1, j)"}, "L1:  0\nL2:  1\nP0:  L1\nP1:  L2\n",
     ""},
    {"CoupledByBothLevels", {"matval<int32>(A, i, i + j)", "matval<int32>(A, j, i)"},
     "L1:  0 1\nL2:  0 1\nP0:  L1 L2\nP1:  L1 L2\n", "0:  1\n"},
    {"ConstantsAndInvariantsUseNoLevel", {"matval<int32>(A, 2, n)", "matval<int32>(A, n + 1, 3)"}, "", ""},
    {"InscrutableRecordsNothing", {"matval<int32>(A, i * j, j)", "matval<int32>(A, n * i, j)"},
     "L2:  1\nP1:  L2\n", ""},
    {"FlattenedAgainstFull", {"matval<int32>(A, i)", "matval<int32>(A, i, j)"}, "L1:  0\nL2:  1\nP0:  L1\nP1:  L2\n", ""},
    {"FieldNumberThenSubscripts", {"matval<int32>(s.m, i, j)", "matval<int32>(s.m, j, i)"},
     "L1:  1 2\nL2:  1 2\nP1:  L1 L2\nP2:  L1 L2\n", "1:  2\n"},
    {"ZeroCoefficientIsNoUse", {"matval<int32>(A, i + j - j, i)"}, "L1:  0 1\nP0:  L1\nP1:  L1\n", "0:  1\n"},
};

class RefMaps : public Accesses, public ::testing::WithParamInterface<MapCase> {};

TEST_P(RefMaps, LevelsPositionsAndClasses) {
    read(GetParam().fRefs);
    MemPool* pool = la->getPool();
    SubscriptRefMap map(pool);
    // One map collects all references of the case, so two positions can be coupled although no
    // single reference uses a level in both.
    for (AccessDesc* a : refs)
        map.addAccess(a);
    EXPECT_EQ(map.toString(), GetParam().fRefMap);
    CoupledSubsMap coupled(pool);
    // The classes are computed from the map as it is at this call, so every access has to be added
    // before it.
    coupled.build(map);
    EXPECT_EQ(coupled.toString(), GetParam().fCoupled);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RefMaps, ::testing::ValuesIn(kMaps),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST(SubscriptRefMap, RangesAndRepeatedEntries) {
    MemPool* pool = mempool_create("refmap");
    {
        // The block ends the map and the range item before the pool is asked for its live blocks.
        // A count of zero then shows that both gave back what they held, the three forms of the
        // range included.
        SubscriptRefMap map(pool);
        EXPECT_EQ(map.toString(), "");
        // i:2:n with j as the upper bound: every level of the range at its one position.
        IndexingItem range(pool, new (pool) IndexInfo(IndexInfo::indVar(1)), new (pool) IndexInfo(2),
                           new (pool) IndexInfo(IndexInfo::indVar(2)));
        // The lower bound brings level 1 and the upper bound level 2, both at position 3. The
        // constant stride 2 brings none.
        map.addIndexingItem(&range, 3);
        // add() answers whether the pair was new, so the same pair gives false the second time and
        // leaves the map unchanged.
        EXPECT_TRUE(map.add(1, 0));
        EXPECT_FALSE(map.add(1, 0));
        EXPECT_EQ(map.toString(), "L1:  0 3\nL2:  3\nP0:  L1\nP3:  L1 L2\n");
        EXPECT_EQ(map.positionsOfLevel(2)->size(), 1);
        // A position that was never recorded gives null, not an empty set, so callers have to
        // check before they read the levels.
        EXPECT_EQ(map.levelsOfPosition(7), nullptr);
        AssertionRecorder rec;
        // Levels count from 1 for the outermost loop, while positions count from 0; level 0 is
        // reported.
        map.add(0, 1);
        EXPECT_TRUE(rec.contains("aLevel > 0"));
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    mempool_destroy(pool);
}

TEST(CoupledSubsMap, ClassesByUnionOfSizes) {
    MemPool* pool = mempool_create("coupled");
    {
        SubscriptRefMap chain(pool);
        // Level 1 joins positions 0 and 1, level 2 joins 1 and 2. Position 1 is in both pairs, so
        // all three end in one class even though no level uses 0 and 2 together.
        chain.add(1, 0), chain.add(1, 1), chain.add(2, 1), chain.add(2, 2);
        CoupledSubsMap one(pool);
        one.build(chain);
        EXPECT_EQ(one.toString(), "0:  1 2\n");
        EXPECT_EQ(one.representative(0), one.representative(2));
        EXPECT_EQ(one.representative(1), one.representative(2));
        // A position outside every class answers -1, which cannot be mistaken for a position.
        EXPECT_EQ(one.representative(5), -1);
        SubscriptRefMap apart(pool);
        // Levels 1 and 2 share no position here, so {0, 1} and {2, 3} stay two classes, each
        // represented by its smallest position.
        apart.add(1, 0), apart.add(1, 1), apart.add(2, 2), apart.add(2, 3), apart.add(3, 4);
        CoupledSubsMap two(pool);
        two.build(apart);
        EXPECT_EQ(two.representatives(), (std::vector<int>{0, 2}));
        // The members can be asked for through any position of the class, and the answer includes
        // the representative.
        EXPECT_EQ(two.members(3), (std::set<int>{2, 3}));
        EXPECT_EQ(two.representative(4), -1); // a level in one position couples nothing
        AssertionRecorder rec;
        // Unlike representative(), members() expects a coupled position: for position 4 it reports
        // and then answers an empty set.
        EXPECT_TRUE(two.members(4).empty());
        EXPECT_TRUE(rec.contains("sg"));
    }
    // Two single nodes: the smaller value is the root. A tree of two beside a single node keeps its
    // root, whatever the values.
    DisjointSet<int> a(7), b(3), c(1);
    DisjointSet<int>::unite(&a, &b);
    EXPECT_EQ(a.find(), &b);
    DisjointSet<int>::unite(&c, &a);
    EXPECT_EQ(c.find(), &b);
    EXPECT_EQ(b.size(), 3);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    mempool_destroy(pool);
}

// ---------------------------------------------------------------- partitions

struct PartitionCase {
    // fInconsistent is the expected answer of hasInconsistentMatTypes(), which is independent of
    // whether the accesses could be separated.
    const char* fName;
    std::vector<std::string> fRefs;
    // Each partition in delivery order, its accesses by statement number.
    std::vector<std::vector<int>> fPartitions;
    bool fInconsistent = false;
};

// PartsSplitAgainFromWhereTheySplit, traced: position 0 splits off {2} with its constant 2 and
// leaves {0, 1} with constant 1. Position 1 then splits {0, 1} into {0} and {1}, which are created
// later than {2} and so delivered after it. In FewerPositionsStopTheWalk, V has no position 1, so
// the constants 2 and 3 of A are not used and all three stay together.
const PartitionCase kPartitions[] = {
    {"OneAccess", {"matval<int32>(A, 1, i)"}, {{0}}},
    {"FirstPositionSeparates", {"matval<int32>(A, 1, i)", "matval<int32>(A, 2, i)"}, {{0}, {1}}},
    {"VariablesDoNotSeparateFurther",
     {"matval<int32>(A, 1, i)", "matval<int32>(A, 1, j)", "matval<int32>(A, 2, k)"},
     {{0, 1}, {2}}},
    {"SecondPositionSeparates", {"matval<int32>(A, i, 1)", "matval<int32>(A, i, 2)"}, {{0}, {1}}},
    {"PartsSplitAgainFromWhereTheySplit",
     {"matval<int32>(A, 1, 1)", "matval<int32>(A, 1, 2)", "matval<int32>(A, 2, 1)"},
     {{2}, {0}, {1}}},
    {"AVariableAtAPositionStopsNothingButSeparatesNothing", {"matval<int32>(A, 1, i)", "matval<int32>(A, n, i)"},
     {{0, 1}}},
    {"FieldsOfAStructure", {"matval<int32>(s.a, 1)", "matval<int32>(s.b, 1)"}, {{0}, {1}}},
    {"FewerPositionsStopTheWalk", {"matval<int32>(V, 1)", "matval<int32>(A, 1, 2)", "matval<int32>(A, 1, 3)"},
     {{0, 1, 2}}, true},
    {"DifferentMatrixTypesAreReported", {"matval<int32>(V, 1)", "matval<int32>(A, 2, 2)"}, {{0}, {1}}, true},
};

class Partitions : public Accesses, public ::testing::WithParamInterface<PartitionCase> {};

TEST_P(Partitions, DeliveredInOrderOfCreation) {
    const PartitionCase& c = GetParam();
    read(c.fRefs);
    AccessPartitioner p(la->getFcn());
    for (AccessDesc* a : refs)
        p.addAccesses({a}); // one at a time: the access numbers follow the text
    p.partition();
    std::vector<std::vector<int>> got;
    for (; p.hasCurrentPartition(); p.nextPartition()) {
        std::vector<int> one;
        // Going through the statement numbers upwards gives a fixed order inside each partition.
        // The partition itself is a set of pointers, ordered by address, and would differ from run
        // to run.
        for (std::size_t k = 0; k < refs.size(); ++k)
            if (p.currentPartition().count(refs[k]))
                one.push_back(static_cast<int>(k));
        got.push_back(one);
    }
    EXPECT_EQ(got, c.fPartitions);
    EXPECT_EQ(p.hasInconsistentMatTypes(), c.fInconsistent);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Partitions, ::testing::ValuesIn(kPartitions),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST_F(Accesses, PartitionTextLeavesTheWalkWhereItWas) {
    // The constants 1, 2, 2 and 3 at position 0 give the partitions {0}, {1, 2} and {3}.
    read({"matval<int32>(A, 1, i)", "matval<int32>(A, 2, i)", "matval<int32>(A, 2, i)", "matval<int32>(A, 3, j)"});
    AccessPartitioner p(la->getFcn());
    for (AccessDesc* a : refs)
        p.addAccesses({a});
    p.partition();
    // Leaves {0} behind, so the text below has to start with the partition of constant 2,
    // renumbered as P0. Its two reads look the same and are printed once.
    p.nextPartition();
    ASSERT_TRUE(p.hasCurrentPartition());
    // A copy, since it is compared after toString() has gone through the partitions.
    std::set<AccessDesc*> second = p.currentPartition();
    // Partitions from the current one on, sorted; equal long forms once.
    EXPECT_EQ(p.toString(),
              "P0 {\n  read basevar=A (\n   indexing(\n    dim 0: 2\n    dim 1: i1\n   );\n  );\n}\n"
              "P1 {\n  read basevar=A (\n   indexing(\n    dim 0: 3\n    dim 1: i2\n   );\n  );\n}\n");
    ASSERT_TRUE(p.hasCurrentPartition());
    EXPECT_EQ(p.currentPartition(), second);
    // Two more steps reach the end, one over {1, 2} and one over {3}. If toString() had moved the
    // walk, these steps would end elsewhere.
    p.nextPartition();
    EXPECT_TRUE(p.hasCurrentPartition());
    p.nextPartition();
    EXPECT_FALSE(p.hasCurrentPartition());
    EXPECT_EQ(p.toString(), "");
}

TEST_F(Accesses, PartitioningNoAccessIsReported) {
    read({"matval<int32>(A, 1, i)"});
    AccessPartitioner p(la->getFcn());
    AssertionRecorder rec;
    // The access was read but never handed to the partitioner. Partitioning nothing is reported
    // and leaves no partition to visit.
    p.partition();
    EXPECT_TRUE(rec.contains("psz"));
    EXPECT_FALSE(p.hasCurrentPartition());
}

} // namespace
