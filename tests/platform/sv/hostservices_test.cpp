// Host services: calls that answer with diagnostics, the replaceable host and what the default one does.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/console.hpp"
#include "qy/matrix.hpp"
#include "qy/zorv.hpp"
#include "sv/hostservices.hpp"

namespace {

using Owner = matrix::unique_qyarray_ptr;

// Writes its output only when one was asked for: a call with no outputs may pass a null array, as
// several below do.
const Qy::HostFunctionRegistrar kTrue("svtest_true",
                                      [](int aNumOut, qyArray_tag** aOut, int, qyArray_tag* const*) {
                                          if (aNumOut > 0)
                                              aOut[0] = qyCreateLogicalScalar(true);
                                      });
// Both strings must arrive unchanged in the diagnostic that the caller gets.
const Qy::HostFunctionRegistrar kFail("svtest_fail", [](int, qyArray_tag**, int, qyArray_tag* const*) {
    throw Qy::HostError("svtest:no", "not today");
});

// Stands in for the default host and keeps what reaches it, so a test can tell which of two nested
// hosts answered.
struct RecordingHost : sv::Host {
    std::vector<std::string> traces;
    std::vector<std::string> warnings;
    const char* installRoot() override { return "C:\\tool"; }
    void trace(const std::string& aCategory, const std::string& aLabel, bool aBegin) override {
        traces.push_back(aCategory + "|" + aLabel + "|" + (aBegin ? "begin" : "end"));
    }
    kqsvDiagnosticImpl* feval(int, qyArray_tag**, int, qyArray_tag**, const char* aName) override {
        // This one name makes the host itself throw, to show what the caller sees of it.
        if (std::string(aName) == "throws")
            throw std::runtime_error("host fell over");
        // Even an ordinary call answers with a diagnostic, so that its origin can be recognised.
        // The text comes first here, whereas Item and add() take the identifier first.
        return kqsvCreateDiagnostic(aName, "rec:called");
    }
    // Keeps a copy of the text, since the caller destroys the diagnostic soon after reporting it.
    void reportWarning(const kqsvDiagnosticImpl& aDiag) override { warnings.push_back(aDiag.text()); }
};

TEST(HostServices, DefaultHostCallsThroughTheHostExecutableInterface) {
    qyArray_tag* out = nullptr;
    // Null means success, as with the trapped call of the host interface. The last argument asks
    // for failures to be reported.
    EXPECT_EQ(kqsvFEVAL_NoThrow(1, &out, 0, nullptr, "svtest_true", true), nullptr);
    // Takes the output over before the assertion, so it is freed however the test ends.
    Owner owned(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(qyGetLogicals(out)[0], 1);

    // A failed call is a diagnostic carrying the host error, and sets no output.
    qyArray_tag* none = nullptr;
    kqsvDiagnosticImpl* d = kqsvFEVAL_NoThrow(1, &none, 0, nullptr, "svtest_fail", true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kqsvGetNumItemsInDiagnostic(d), 1);
    EXPECT_EQ(d->items()[0], (kqsvDiagnosticImpl::Item{"svtest:no", "not today"}));
    EXPECT_EQ(none, nullptr);
    // The diagnostic is the caller's to destroy, so each one received in these tests is paired
    // with such a call.
    kqsvDestroyDiagnostic(d);

    d = kqsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "svtest_no_such_function", true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->items()[0].identifier, "TESSEL:UndefinedFunction");
    kqsvDestroyDiagnostic(d);

    // Not asked to report: the failure is dropped.
    EXPECT_EQ(kqsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "svtest_fail", false), nullptr);
}

TEST(HostServices, DefaultHostWarnsOnTheConsoleAndTracesNothing) {
    std::string seen;
    // The sink refers to the local string, so the previous one must be put back before the test
    // ends. No ASSERT stands in between, as its early return would skip that.
    OqConsoleSink previous = oqSetConsoleSink([&](const std::string& aText) { seen += aText; });
    kqsvDiagnosticImpl d;
    d.add("a:b", "first");
    d.add("a:c", "second");
    kqsvReportAsWarning(&d);
    // Null is what a successful call returns, so reporting it prints nothing, and below it counts
    // as zero items.
    kqsvReportAsWarning(nullptr);
    oqSetConsoleSink(previous);
    EXPECT_EQ(seen, "Warning: first\nWarning: second\n");
    EXPECT_EQ(kqsvGetNumItemsInDiagnostic(nullptr), 0);
    EXPECT_TRUE(ptLogTESSELData("cat", "label", true));
    EXPECT_NE(svTesselRoot(), nullptr);
}

TEST(HostServices, ScopedHostAnswersWhileItLivesAndNests) {
    // Copied into a string, so that the text is compared at the end, whatever the returned pointer
    // then refers to.
    const std::string defaultRoot = svTesselRoot();
    RecordingHost outer;
    {
        sv::ScopedHost s1(outer);
        EXPECT_STREQ(svTesselRoot(), "C:\\tool");
        EXPECT_TRUE(ptLogTESSELData("Checks", "FINAL", true));
        // Declared outside the block of its ScopedHost, so its records can be read after that has
        // ended.
        RecordingHost inner;
        {
            sv::ScopedHost s2(inner);
            // Goes to the innermost host alone: outer keeps just its own "begin" entry.
            ptLogTESSELData("Checks", "FINAL", false);
        }
        EXPECT_EQ(inner.traces, std::vector<std::string>{"Checks|FINAL|end"});
        EXPECT_EQ(outer.traces, std::vector<std::string>{"Checks|FINAL|begin"});

        // With s2 gone, outer answers again; the item's text is the name it was called with.
        kqsvDiagnosticImpl* d = kqsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "fn", true);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->items()[0].message, "fn");
        kqsvReportAsWarning(d);
        kqsvDestroyDiagnostic(d);
        EXPECT_EQ(outer.warnings, std::vector<std::string>{"fn"});

        // A host that throws does not make the call throw.
        d = kqsvFEVAL_NoThrow(0, nullptr, 0, nullptr, "throws", true);
        ASSERT_NE(d, nullptr);
        // A plain exception has no identifier, so it gets the same general one as in a call
        // through the host interface.
        EXPECT_EQ(d->items()[0], (kqsvDiagnosticImpl::Item{"TESSEL:HostFailure", "host fell over"}));
        kqsvDestroyDiagnostic(d);
    }
    // The end of s1 brings the default host back.
    EXPECT_EQ(svTesselRoot(), defaultRoot);
}

} // namespace
