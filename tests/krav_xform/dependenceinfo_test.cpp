// Dependence records: carried level, printed form for every flavor, type and direction value, copies,
// and the list text that fusion passes print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/dependenceinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

struct DependenceRecords : ::testing::Test {
    MemPool* pool = mempool_create("deps");
    ~DependenceRecords() override { mempool_destroy(pool); }

    // Directions come in as plain ints so that a test can also store values outside the
    // enumeration, such as 0 and 6. The number of entries sets the record's depth, with entry 0 as
    // level 1.
    DependenceInfo make(DependenceFlavor aFlavor, DependenceType aType, const std::vector<int>& aDirs) {
        DependenceInfo info(pool, static_cast<unsigned>(aDirs.size()), aFlavor, aType);
        for (size_t k = 0; k < aDirs.size(); ++k)
            info.directionVector().set(static_cast<int>(k), static_cast<DependenceDirection>(aDirs[k]));
        return info;
    }
};

TEST_F(DependenceRecords, TextAndCarriedLevel) {
    struct Case {
        DependenceFlavor flavor;
        DependenceType type;
        std::vector<int> dirs;
        // The position, counted from 1, of the first direction other than "=": { = , = , < } gives
        // 3. When all are equal, or there are none, it is 0 and the text says LI.
        unsigned level;
        const char* text;
    };
    const Case cases[] = {
        {DEP_BACKWARD, DEP_ANTI, {DIR_EQ, DIR_LT}, 2, "bwd anti-dep L2 { = , < };\n"},
        {DEP_FORWARD, DEP_TRUE, {}, 0, "fwd true-dep LI { };\n"},
        {DEP_FORWARD, DEP_OUTPUT, {DIR_EQ, DIR_EQ, DIR_LT}, 3, "fwd output-dep L3 { = , = , < };\n"},
        {DEP_FORWARD, DEP_TRUE, {DIR_EQ, DIR_EQ}, 0, "fwd true-dep LI { = , = };\n"},
        {DEP_BACKWARD, DEP_TRUE, {DIR_ALL, DIR_EQ}, 1, "bwd true-dep L1 { * , = };\n"},
        // An input dependence prints like an output one.
        {DEP_FORWARD, DEP_INPUT, {DIR_LE}, 1, "fwd output-dep L1 { <= };\n"},
        {DEP_FORWARD, DEP_ANTI, {DIR_GT, DIR_GE}, 1, "fwd anti-dep L1 { > , >= };\n"},
        // Values that are never produced print as "any" and still count as carried.
        {DEP_FORWARD, DEP_ANTI, {0, 6}, 1, "fwd anti-dep L1 { * , * };\n"},
        // Out-of-table flavor and type fall back to forward and output.
        {static_cast<DependenceFlavor>(5), static_cast<DependenceType>(9), {DIR_EQ}, 0,
         "fwd output-dep LI { = };\n"},
    };
    for (const Case& c : cases) {
        DependenceInfo info = make(c.flavor, c.type, c.dirs);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(info.depth(), c.dirs.size());
        EXPECT_EQ(info.loopCarriedLevel(), c.level);
        EXPECT_EQ(info.toString(), c.text);
        // The accessors return the stored values unchanged; only the printed text falls back for
        // values it has no word for.
        EXPECT_EQ(info.flavor(), c.flavor);
        EXPECT_EQ(info.type(), c.type);
        EXPECT_EQ(info.isBackward(), c.flavor == DEP_BACKWARD);
    }
}

TEST_F(DependenceRecords, DirectionTexts) {
    const std::pair<int, const char*> table[] = {{DIR_EQ, "="}, {DIR_LT, "<"}, {DIR_LE, "<="}, {DIR_GT, ">"},
                                                 {DIR_GE, ">="}, {DIR_ALL, "*"}, {0, "*"},      {6, "*"}};
    for (auto [value, text] : table)
        EXPECT_STREQ(directionText(static_cast<DependenceDirection>(value)), text) << value;
}

TEST_F(DependenceRecords, CopyIsIndependentOfItsSource) {
    DependenceInfo source = make(DEP_BACKWARD, DEP_OUTPUT, {DIR_EQ, DIR_LT});
    DependenceInfo copy(source);
    // Only the copy's second entry changes, so a direction vector shared with the source would
    // show up in the source's text below.
    copy.directionVector().set(1, DIR_GT);
    EXPECT_EQ(source.toString(), "bwd output-dep L2 { = , < };\n");
    EXPECT_EQ(copy.toString(), "bwd output-dep L2 { = , > };\n");
    EXPECT_EQ(copy.directionVector().pool(), pool);

    // A record of depth 0 has no directions to copy, but its type must still come across.
    DependenceInfo empty(pool, 0, DEP_FORWARD, DEP_INPUT);
    DependenceInfo emptyCopy(empty);
    EXPECT_EQ(emptyCopy.depth(), 0u);
    EXPECT_EQ(emptyCopy.type(), DEP_INPUT);
    EXPECT_EQ(emptyCopy.loopCarriedLevel(), 0u);
}

TEST_F(DependenceRecords, IndexOutsideTheVectorIsReported) {
    DependenceInfo info = make(DEP_FORWARD, DEP_TRUE, {DIR_EQ});
    AssertionRecorder rec;
    // With depth 1 only index 0 is valid. One call goes past the end and the other before the
    // start, and each has to leave its own report.
    info.directionVector().set(1, DIR_LT);
    info.directionVector().get(-1);
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_TRUE(rec.contains("aIndex>=0 && aIndex<fSize"));
    // The rejected set() must not have written anything, so the single "=" is still there.
    EXPECT_EQ(info.toString(), "fwd true-dep LI { = };\n");
}

TEST_F(DependenceRecords, ListTextConcatenatesInOrder) {
    DependenceList list(pool);
    EXPECT_EQ(toStringDependenceList(list), "");
    DependenceInfo fwd = make(DEP_FORWARD, DEP_TRUE, {DIR_EQ, DIR_LE});
    DependenceInfo bwd = make(DEP_BACKWARD, DEP_ANTI, {DIR_LT, DIR_ALL});
    // The records are appended by address, so they have to outlive every use of the list.
    list.append(&fwd);
    list.append(&bwd);
    // Each record ends its own line, so the list text needs no separators. The forward record is
    // carried at level 2 because its first direction is "=".
    EXPECT_EQ(toStringDependenceList(list), "fwd true-dep L2 { = , <= };\nbwd anti-dep L1 { < , * };\n");
}

} // namespace
