#pragma once
// A debug-log directory of one test's own: made empty and put in place while the object lives, then
// removed with the previous directory back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "kq/debuglog.hpp"

namespace testfixture {

class ScopedDebugLogDir {
  public:
    explicit ScopedDebugLogDir(const std::string& aPrefix)
        : fDir(std::filesystem::temp_directory_path() /
               (aPrefix + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(fDir);
        auto& log = kqsv::debug::DebugLog::instance();
        fSaved = log.state() ? log.logDirectory() : "";
        log.setLogDirectory(fDir.string());
    }
    ~ScopedDebugLogDir() {
        kqsv::debug::DebugLog::instance().setLogDirectory(fSaved);
        std::filesystem::remove_all(fDir);
    }
    ScopedDebugLogDir(const ScopedDebugLogDir&) = delete;
    ScopedDebugLogDir& operator=(const ScopedDebugLogDir&) = delete;

    const std::filesystem::path& path() const { return fDir; }
    // File names in the directory, sorted.
    std::set<std::string> files() const {
        std::set<std::string> names;
        if (std::filesystem::exists(fDir))
            for (const auto& e : std::filesystem::directory_iterator(fDir))
                names.insert(e.path().filename().string());
        return names;
    }
    static std::string read(const std::filesystem::path& aPath) {
        std::ifstream in(aPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path fDir;
    std::string fSaved;
};

} // namespace testfixture
