/*
 * Checks where the process-wide debug log puts its files and how it names them, and that console
 * printing goes to a sink the caller can replace. The log tests share one fixture that reaches the
 * single log instance, and each sets the directory it needs before asking for a path. Both the log
 * and the console keep their settings between tests, so every change has to be undone: the fixture
 * does it for the log, and the console test does it by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kq/console.hpp"
#include "kq/debuglog.hpp"

namespace {

using kqsv::debug::DebugLog;

// The log is process-wide: each test puts back what it changed.
struct DebugLogTest : ::testing::Test {
    DebugLog& log = DebugLog::instance();
    // An empty directory means none is set, so after this the lookup falls back to the current
    // directory, which the first test expects at its start.
    void TearDown() override {
        log.setLogDirectory("");
        log.setDefaultDirectory("");
        kqsv::debug::setCurrentTestpoint("", "");
    }
};

TEST_F(DebugLogTest, DirectoryIsOwnThenDefaultThenCurrent) {
    EXPECT_EQ(log.logDirectory(), ".");
    log.setDefaultDirectory("/tmp/krav-default");
    EXPECT_EQ(log.logDirectory(), "/tmp/krav-default");
    // A default directory alone leaves the state at 0. The state turns nonzero with a directory of
    // the log's own and goes back to 0 when that is cleared.
    EXPECT_EQ(log.state(), 0);
    log.setLogDirectory("/tmp/krav-own");
    EXPECT_EQ(log.logDirectory(), "/tmp/krav-own");
    EXPECT_NE(log.state(), 0);
    log.setLogDirectory("");
    EXPECT_EQ(log.logDirectory(), "/tmp/krav-default");
    EXPECT_EQ(log.state(), 0);
}

TEST_F(DebugLogTest, CountedPathsNeverRepeatUncountedOnesDo) {
    log.setLogDirectory("/tmp/krav-paths");
    const std::string a = log.logFilePath("fcn_foo", "html");
    const std::string b = log.logFilePath("fcn_foo", "html");
    EXPECT_NE(a, b);
    // rfind with position 0 can match at the start only, so this is a prefix test. The part after
    // the prefix holds the count and is left open.
    EXPECT_EQ(a.rfind("/tmp/krav-paths/fcn_foo_", 0), 0u);
    EXPECT_EQ(log.logFilePathNoCount("StatsReport", "txt"), "/tmp/krav-paths/StatsReport.txt");
    EXPECT_EQ(log.logFilePathNoCount("StatsReport", "txt"), log.logFilePathNoCount("StatsReport", "txt"));
}

TEST_F(DebugLogTest, PrepareCreatesTheDirectory) {
    const auto dir = std::filesystem::temp_directory_path() / "krav-debuglog-test" / "nested";
    // Removes what an earlier run may have left, so the directory found below must be new. Its
    // parent goes too, which makes prepareLogDirectory create both levels.
    std::filesystem::remove_all(dir.parent_path());
    log.setLogDirectory(dir.string());
    log.prepareLogDirectory();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    std::filesystem::remove_all(dir.parent_path());
}

TEST_F(DebugLogTest, TestPointNamesAFile) {
    log.setLogDirectory("/tmp/krav-tp");
    EXPECT_EQ(DebugLog::getFileNameFromCurrentTestPoint("txt"), "/tmp/krav-tp/no_testpoint.txt");
    kqsv::debug::setCurrentTestpoint("suite/a", "point 1");
    EXPECT_EQ(kqsv::debug::getCurrentTestpoint(),
              std::make_pair(std::string("suite/a"), std::string("point 1")));
    // The slash and the space each become an underscore. A slash kept as it is would name a
    // subdirectory instead of a file.
    EXPECT_EQ(DebugLog::getFileNameFromCurrentTestPoint("txt"), "/tmp/krav-tp/suite_a_point_1.txt");
}

TEST(Console, PrintfGoesToTheSink) {
    std::string out;
    OqConsoleSink previous = oqSetConsoleSink([&](const std::string& s) { out += s; });
    oqPrintf("Generating %s\n", "a.html");
    oqPrintf("%d%%", 50);
    // The sink holds a reference to the local string, so the previous sink must be back before
    // that string goes out of scope.
    oqSetConsoleSink(previous);
    EXPECT_EQ(out, "Generating a.html\n50%");
    EXPECT_FALSE(oqPrintfIsHot());
    oqSetPrintfHot(true);
    EXPECT_TRUE(oqPrintfIsHot());
    oqSetPrintfHot(false);
}

} // namespace
