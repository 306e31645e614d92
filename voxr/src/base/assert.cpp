/*
 * Routes failed assertions to one replaceable, process-wide handler, which either ends the process
 * or returns and lets the caller go on. Recorders install themselves as that handler for their
 * lifetime and collect reports instead of printing them.
 */
#include "voxr/base/assert.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace CG {
namespace {
AssertionHandler gHandler = &abortingAssertionHandler;
AssertionRecorder* gRecorder = nullptr;

void print(const char* aFile, int aLine, const char* aText) {
    if (aFile && *aFile)
        std::fprintf(stderr, "assertion failed: %s:%d: %s\n", aFile, aLine, aText ? aText : "");
    else
        std::fprintf(stderr, "assertion failed: %s\n", aText ? aText : "");
}
} // namespace

AssertionHandler setAssertionHandler(AssertionHandler aHandler) {
    AssertionHandler previous = gHandler;
    // Null selects the aborting handler, so gHandler can always be called without a test.
    gHandler = aHandler ? aHandler : &abortingAssertionHandler;
    return previous;
}

AssertionHandler assertionHandler() { return gHandler; }

void abortingAssertionHandler(const char* aFile, int aLine, const char* aText) {
    print(aFile, aLine, aText);
    std::abort();
}

void loggingAssertionHandler(const char* aFile, int aLine, const char* aText) { print(aFile, aLine, aText); }

// The former recorder and handler are saved so that recorders can nest. They must be destroyed in
// reverse order of creation, or the wrong pair is put back.
AssertionRecorder::AssertionRecorder() : fOuter(gRecorder), fPrevious(setAssertionHandler(&record)) {
    gRecorder = this;
}

AssertionRecorder::~AssertionRecorder() {
    gRecorder = fOuter;
    setAssertionHandler(fPrevious);
}

void AssertionRecorder::record(const char* aFile, int aLine, const char* aText) {
    // Only the innermost recorder gets the report; outer ones don't see it.
    gRecorder->fReports.push_back({aFile ? aFile : "", aLine, aText ? aText : ""});
}

bool AssertionRecorder::contains(const std::string& aText) const {
    for (const auto& r : fReports)
        if (r.text == aText)
            return true;
    return false;
}

bool AssertionRecorder::contains(const std::string& aFile, int aLine, const std::string& aText) const {
    for (const auto& r : fReports)
        if (r.file == aFile && r.line == aLine && r.text == aText)
            return true;
    return false;
}

} // namespace CG

void client_assertion_failed(const char* aFile, int aLine, const char* aText) {
    CG::assertionHandler()(aFile, aLine, aText);
}

void client_assertion_failed_internal(const char* aText) { CG::assertionHandler()(nullptr, 0, aText); }

std::string cg_assert_msgf_helper(const char* aFormat, ...) {
    if (!aFormat)
        return std::string();
    va_list args, copy;
    va_start(args, aFormat);
    // The measuring pass uses up its argument list, so it works on a copy and the writing pass
    // uses the original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, aFormat, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // The extra place is for the terminating zero, cut off afterwards: "%d" with 42 gives n =
        // 2, a buffer of 3 and a final length of 2.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), aFormat, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return text;
}
