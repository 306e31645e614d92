#pragma once
// The process-wide debug log of the services library: the directory into which debug services write their
// dumps, reports and logs, and the names of the files there.
//
// The directory is the one set with setLogDirectory when there is one, else the default directory that a
// code-generation run announces (setDefaultDirectory), else the current directory. Setting a log directory
// of its own sets the state flag; debug services then name that folder in their messages.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kqsv::debug {

class DebugLog {
  public:
    static DebugLog& instance();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // A new file of the log directory: "<dir>/<base>_<n>.<ext>", n counting calls per base and extension
    // from 1, so successive calls never give the same path.
    std::string logFilePath(const std::string& aBase, const std::string& aExtension);
    // The one file of that base and extension: "<dir>/<base>.<ext>".
    std::string logFilePathNoCount(const std::string& aBase, const std::string& aExtension) const;

    std::string logDirectory() const;
    // An empty directory clears the log's own directory (and the state flag).
    void setLogDirectory(const std::string& aDirectory);
    void setDefaultDirectory(const std::string& aDirectory);
    std::string defaultDirectory() const { return fDefaultDirectory; }
    // Creates the log directory (and its parents) when it does not exist.
    void prepareLogDirectory() const;

    // Set while the log has a directory of its own.
    std::int32_t state() const { return fState; }

    // "<dir>/<test point>.<ext>" for the current test point (blanks and separators become '_'), or
    // "<dir>/no_testpoint.<ext>" when there is none.
    static std::string getFileNameFromCurrentTestPoint(const std::string& aExtension);

  private:
    DebugLog() = default;
    std::int32_t fState = 0;
    std::string fLogDirectory;
    std::string fDefaultDirectory;
    std::map<std::pair<std::string, std::string>, unsigned> fCounts;
};

// The test point that is running, as (suite, point); both empty when none is.
std::pair<std::string, std::string> getCurrentTestpoint();
void setCurrentTestpoint(const std::string& aSuite, const std::string& aPoint);

} // namespace kqsv::debug
