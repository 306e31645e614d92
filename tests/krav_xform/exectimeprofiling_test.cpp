// Execution-time probes: what the predicate decides, shared functions, and identifiers that do not fit
// the probes' 32 bits.

#include "irutil_fixture.hpp"

#include <cstring>

#include "krav_xform/dom_core/utility/exectimeprofiling.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace irutiltest {
namespace {

using namespace CG;
using CG::transform::ExecTimeProfiling;

// f makes two calls to different callees, so a predicate can accept one and decline the other
// within the same body.
const char* const kProgram = R"(scope s {
  fcn g(in a: int32, out r: int32) {
    r = a + 1;
  }
  fcn h(in a: int32, out r: int32) {
    r = a - 1;
  }
  fcn f(in x: int32, out y: int32) {
    y = g(x);
    y = h(y);
  }
})";

// Sections by callee: g is 5, h is declined, or everything gets aId.
class ByCallee : public ExecTimeProfiling::Predicate {
  public:
    explicit ByCallee(std::uint64_t aGId = 5) : fGId(aGId) {}
    // The identifier is returned for declined calls too; aInstrument alone decides whether probes
    // are placed. A callee that is not a named constant leaves the name null and is declined.
    std::uint64_t getSectionId(bool& aInstrument, AbstractCallExpr* aCall, MemPool*) const override {
        const auto* callee = ConstExpr::cast(aCall->callee());
        const char* name = callee && callee->value() ? callee->value()->name() : nullptr;
        aInstrument = name && std::strcmp(name, "g") == 0;
        return fGId;
    }
    // The out parameters are char**, hence the const_cast. They point at string literals, which
    // must not be written through, and which need no memory from the pool.
    void setProfFcnNames(char** aStart, char** aEnd, MemPool*) const override {
        *aStart = const_cast<char*>("tic");
        *aEnd = const_cast<char*>("toc");
    }

  private:
    // Held in 64 bits so that a test can hand over an identifier too large for the probes.
    std::uint64_t fGId;
};

TEST_F(IrText, ThePredicateChoosesCallsSectionsAndProbeNames) {
    Fcn* f = read(kProgram);
    ByCallee predicate;
    ExecTimeProfiling pass(predicate);
    DefaultServices services;
    pass.apply(f, services);
    const std::string text = body(f);
    // The probes enclose only the call to g, with section 5 passed as an unsigned 32-bit constant.
    // The call to h stays bare.
    EXPECT_NE(text.find("fcn f(in x: int32, out y: int32) {\n    tic(5u32);\n    y = g(x);\n    toc(5u32);\n    y = h(y);\n  }\n"),
              std::string::npos)
        << text;
    EXPECT_NE(fScope->findByName("tic"), nullptr);
    EXPECT_NE(fScope->findByName("toc"), nullptr);
}

TEST_F(IrText, DecliningEveryCallOnlyDeclaresTheProbes) {
    // The probe names are not overridden here, so the base class's default names apply.
    struct Never : ExecTimeProfiling::Predicate {
        std::uint64_t getSectionId(bool& aInstrument, AbstractCallExpr*, MemPool*) const override {
            aInstrument = false;
            // Any number would do, since the call is declined.
            return 9;
        }
    } never;
    Fcn* f = read(kProgram);
    const std::string before = body(f);
    ExecTimeProfiling pass(never);
    DefaultServices services;
    pass.apply(f, services);
    EXPECT_EQ(body(f), before);
    // The probes are declared in the scope even though no call uses them.
    EXPECT_NE(fScope->findByName("PROFILE_START_vosk_prof"), nullptr);
}

TEST_F(IrText, SharedFunctionsAreLeftAlone) {
    Fcn* f = read(kProgram);
    // The flag has to be set before the pass runs, as the pass skips the function because of it.
    f->setShared(true);
    const std::string before = body(f);
    ExecTimeProfiling pass;
    DefaultServices services;
    pass.apply(f, services);
    EXPECT_EQ(body(f), before);
    // Unlike the case where every call is declined, a shared function does not even cause the
    // probes to be declared.
    EXPECT_EQ(fScope->findByName("PROFILE_START_vosk_prof"), nullptr);
}

TEST_F(IrText, AnIdentifierBeyond32BitsIsReportedNotCutDown) {
    Fcn* f = read(kProgram);
    ByCallee predicate((1ull << 32) + 5); // cut down, it would read as section 5
    ExecTimeProfiling pass(predicate);
    DefaultServices services;
    const std::string before = body(f);
    // The recorder is set up just before the pass, so the failed assertion can be read back as
    // text.
    AssertionRecorder rec;
    pass.apply(f, services);
    EXPECT_TRUE(rec.contains("section identifier <= 4294967295"));
    // After the report the call is left without probes: the body is the same as before.
    EXPECT_EQ(body(f), before);
}

} // namespace
} // namespace irutiltest
