// The harness entries over the machine text file: written types and constants read back to the same text and
// equal types; the empty entry writes nothing.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_test.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"

namespace {

// Runs each test in a directory of its own, because the entries write their files under relative
// names. The working directory belongs to the whole process, so it has to be put back afterwards.
class InterpTestEntries : public InterpFixture {
  protected:
    InterpTestEntries() {
        // The process id keeps test processes running at the same time out of each other's files.
        fDir = std::filesystem::temp_directory_path() / ("krav_cgi_entries_" + std::to_string(::getpid()));
        std::filesystem::create_directories(fDir);
        std::filesystem::current_path(fDir);
    }
    ~InterpTestEntries() override {
        // Leave the directory first, then delete it, so that the process is never left in a
        // removed directory.
        std::filesystem::current_path(fOld);
        std::filesystem::remove_all(fDir);
    }
    // A file that can't be opened gives an empty string, which is why the callers first assert
    // that the source text is not empty.
    static std::string text(const char* aPath) {
        std::ifstream in(aPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // fOld is initialised before the constructor body runs, so it holds the directory from before
    // the change.
    std::filesystem::path fDir, fOld = std::filesystem::current_path();
};

TEST_F(InterpTestEntries, TypesAndConstantsReadBackToTheirTextAndTypesEqualWhatWasWritten) {
    CGI::QyArrayPool arrays(fPool);
    EXPECT_EQ(cgi_test_write_read(&arrays, fPool), 1);
    std::string source = text("type_source.cgi");
    ASSERT_FALSE(source.empty());
    // The destination holds the source text two times over, so its first half can be read in step
    // with the source below.
    EXPECT_EQ(text("type_dest.cgi"), source + source);
    std::string consts = text("const_source.cgi");
    ASSERT_FALSE(consts.empty());
    EXPECT_EQ(text("const_dest.cgi"), consts + consts);
    CGI::MachineReader first(&arrays, fPool), second(&arrays, fPool);
    ASSERT_TRUE(first.open("type_source.cgi"));
    ASSERT_TRUE(second.open("type_dest.cgi"));
    for (int i = 0; i < 15; ++i) {
        CGI::Type* a = first.readType();
        CGI::Type* b = second.readType();
        // The unknown type, first of the list, equals nothing, itself included.
        EXPECT_EQ(CGI::Type::equals(a, b), i != 0) << i;
        EXPECT_EQ(CGI::Type::equals(a, a), i != 0) << i;
    }
}

TEST_F(InterpTestEntries, EvalExprReturnsOneAndWritesNoFile) {
    CGI::QyArrayPool arrays(fPool);
    EXPECT_EQ(cgi_test_eval_expr(&arrays, fPool, nullptr, nullptr), 1);
    EXPECT_TRUE(std::filesystem::is_empty(fDir));
}

} // namespace
