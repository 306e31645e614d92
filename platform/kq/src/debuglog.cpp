#include "kq/debuglog.hpp"

#include <filesystem>

namespace kqsv::debug {

namespace {

std::pair<std::string, std::string>& currentTestpoint() {
    static std::pair<std::string, std::string> point;
    return point;
}

std::string joinPath(const std::string& aDirectory, const std::string& aFile) {
    return (std::filesystem::path(aDirectory) / aFile).string();
}

std::string withExtension(const std::string& aBase, const std::string& aExtension) {
    return aExtension.empty() ? aBase : aBase + "." + aExtension;
}

} // namespace

DebugLog& DebugLog::instance() {
    static DebugLog log;
    return log;
}

std::string DebugLog::logFilePath(const std::string& aBase, const std::string& aExtension) {
    const unsigned n = ++fCounts[{aBase, aExtension}];
    return joinPath(logDirectory(), withExtension(aBase + "_" + std::to_string(n), aExtension));
}

std::string DebugLog::logFilePathNoCount(const std::string& aBase, const std::string& aExtension) const {
    return joinPath(logDirectory(), withExtension(aBase, aExtension));
}

std::string DebugLog::logDirectory() const {
    if (!fLogDirectory.empty())
        return fLogDirectory;
    if (!fDefaultDirectory.empty())
        return fDefaultDirectory;
    return ".";
}

void DebugLog::setLogDirectory(const std::string& aDirectory) {
    fLogDirectory = aDirectory;
    fState = aDirectory.empty() ? 0 : 1;
}

void DebugLog::setDefaultDirectory(const std::string& aDirectory) {
    fDefaultDirectory = aDirectory;
}

void DebugLog::prepareLogDirectory() const {
    std::error_code ec;
    std::filesystem::create_directories(logDirectory(), ec);
}

std::string DebugLog::getFileNameFromCurrentTestPoint(const std::string& aExtension) {
    const auto& [suite, point] = currentTestpoint();
    std::string name = suite.empty() && point.empty() ? std::string("no_testpoint") : suite + " " + point;
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\' || c == ':')
            c = '_';
    return instance().logFilePathNoCount(name, aExtension);
}

std::pair<std::string, std::string> getCurrentTestpoint() {
    return currentTestpoint();
}

void setCurrentTestpoint(const std::string& aSuite, const std::string& aPoint) {
    currentTestpoint() = {aSuite, aPoint};
}

} // namespace kqsv::debug
