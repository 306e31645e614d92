#pragma once
// Reports of broken internal conditions. A report carries the source path, the line and the condition's
// text. The handler decides what a report does: the default one prints and aborts; tests install one that
// records and returns, and callers then go on as their contract says.

#include <string>
#include <vector>

namespace CG {

using AssertionHandler = void (*)(const char* aFile, int aLine, const char* aText);

// Installs a handler (null restores the default) and returns the one it replaces.
AssertionHandler setAssertionHandler(AssertionHandler aHandler);
AssertionHandler assertionHandler();

// Prints the report to stderr and aborts the process.
void abortingAssertionHandler(const char* aFile, int aLine, const char* aText);
// Prints the report to stderr and returns.
void loggingAssertionHandler(const char* aFile, int aLine, const char* aText);

struct AssertionReport {
    std::string file; // empty for reports made without a path
    int line = 0;
    std::string text;
    bool operator==(const AssertionReport&) const = default;
};

// Records every report while it lives and lets the reporting code go on. Recorders nest: the innermost
// one records, and the previous handler comes back when it is destroyed.
class AssertionRecorder {
  public:
    AssertionRecorder();
    ~AssertionRecorder();
    AssertionRecorder(const AssertionRecorder&) = delete;
    AssertionRecorder& operator=(const AssertionRecorder&) = delete;

    const std::vector<AssertionReport>& reports() const { return fReports; }
    bool empty() const { return fReports.empty(); }
    size_t size() const { return fReports.size(); }
    void clear() { fReports.clear(); }
    // True when some report has exactly this text (and path and line, when given).
    bool contains(const std::string& aText) const;
    bool contains(const std::string& aFile, int aLine, const std::string& aText) const;

  private:
    static void record(const char* aFile, int aLine, const char* aText);
    std::vector<AssertionReport> fReports;
    AssertionRecorder* fOuter;
    AssertionHandler fPrevious;
};

} // namespace CG

void client_assertion_failed(const char* aFile, int aLine, const char* aText);
void client_assertion_failed_internal(const char* aText);
// A printf-formatted message for a report: client_assertion_failed(file, line, msg.c_str()).
std::string cg_assert_msgf_helper(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
