/*
 * Checks the exception values of the interpreter by building, copying and catching them directly,
 * without a running machine. A make function joins an error type, an optional IR node and a
 * message, which holds a component, a key and arguments. Copies share the message but keep their
 * own node. The host-call error also holds a counted reference to a host array, so that array
 * outlives the errors while another reference remains.
 */
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "qy/zorv.hpp"

using namespace CGI;

namespace {

TEST(InterpErrors, BuildersCarryTypeNodeAndKey) {
    struct Row {
        InterpError error;
        InterpError::Type type;
        const char* key;
    };
    // The address is invented and only compared, so nothing may read through it.
    auto* node = reinterpret_cast<CG::Node*>(0x1000);
    const Row rows[] = {
        {makeMemoryLimitExceededError(InterpError::OutOfMemory, node), InterpError::OutOfMemory,
         "MemoryLimitExceeded"},
        {makeTimeOutError(InterpError::TimeOut), InterpError::TimeOut, "TimeOut"},
        {makeBoundsCheckError(InterpError::ValueError, node), InterpError::ValueError, "BoundsCheck"},
        {makeUnsupportedTypeError(InterpError::Unsupported), InterpError::Unsupported, "UnsupportedType"},
        {makeXCATFailedError(InterpError::InvalidProgram), InterpError::InvalidProgram, "XCATFailed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(r.error.type(), r.type);
        EXPECT_EQ(r.error.message()->component(), "Coder:interp");
        EXPECT_EQ(r.error.message()->id(), r.key);
        EXPECT_TRUE(r.error.message()->arguments().empty());
    }
    EXPECT_EQ(rows[0].error.getNode(), node);
    EXPECT_EQ(rows[1].error.getNode(), nullptr);
    // These enumerators are pinned as numbers, so inserting another ahead of them without explicit
    // values would fail here.
    EXPECT_EQ(static_cast<int>(InterpError::Interrupted), 20);
    EXPECT_EQ(static_cast<int>(InterpError::ImportError), 12);
}

TEST(InterpErrors, KeysWithAnArgumentCarryItAlone) {
    const InterpError e = makeNotImplementedError(InterpError::NotImplemented, nullptr, "'enum unary op'");
    ASSERT_EQ(e.message()->arguments().size(), 1u);
    // std::get throws when the variant holds another alternative, so this checks the argument's
    // kind as well as its text.
    EXPECT_EQ(std::get<std::string>(e.message()->arguments()[0]), "'enum unary op'");
    const InterpError abort = makeIAbortError(InterpError::InvalidProgram, nullptr, "I_ABORT");
    EXPECT_EQ(std::get<std::string>(abort.message()->arguments()[0]), "I_ABORT");
    EXPECT_EQ(makeImportCfgFailedError(InterpError::InvalidProgram, nullptr, "<unnamed function>").key(),
              "ImportCfgFailed");
}

TEST(InterpErrors, MachineRaisersWithoutACurrentInstructionHaveNoNode) {
    // The variable gives the null pointer the type const Machine*, so that overload resolution
    // picks the form taking a machine.
    const Machine* none = nullptr;
    EXPECT_EQ(makeCtrlCError(InterpError::Interrupted, none).getNode(), nullptr);
}

TEST(InterpErrors, CopiesShareTheIdentifierAndNodesCanBeReplaced) {
    try {
        throw makeDivisionByZeroError(InterpError::DivideByZero, reinterpret_cast<CG::Node*>(0x10));
    } catch (InterpError& e) {
        // Catching by reference makes e the thrown object itself, so copy is the only second error
        // here.
        InterpError copy = e;
        EXPECT_EQ(copy.message().get(), e.message().get());
        EXPECT_EQ(e.message().use_count(), 3); // e, copy and the temporary
        e.setNode(reinterpret_cast<CG::Node*>(0x20));
        EXPECT_EQ(e.getNode(), reinterpret_cast<CG::Node*>(0x20));
        EXPECT_EQ(copy.getNode(), reinterpret_cast<CG::Node*>(0x10));
        // Assignment brings the node along: copy moves from 0x10 to the 0x20 just set on e.
        copy = e;
        EXPECT_EQ(copy.getNode(), reinterpret_cast<CG::Node*>(0x20));
    }
}

TEST(InterpErrors, HostCallErrorsOwnTheHostsErrorArray) {
    // The error takes over this array, so the test never destroys it; seen starts empty and gets
    // its own reference inside the block.
    qyArray_tag* error = Qy::createException("TESSEL:oops", "it failed");
    boost::intrusive_ptr<const qyArray_tag> seen;
    {
        InterpErrorTESSEL e(nullptr, error);
        EXPECT_EQ(e.type(), InterpError::TesselCallError);
        EXPECT_EQ(e.key(), "TESSELCall");
        InterpErrorTESSEL copy = e;
        EXPECT_EQ(copy.getTException().get(), error);
        EXPECT_EQ(e.getTException().get(), error);
        seen = copy.getTException();
    }
    // Both errors are gone; the array lives as long as a reference does.
    EXPECT_EQ(seen->refCount(), 1u);
    try {
        // Catching by the base type shows that handlers written for InterpError also receive
        // host-call errors.
        throw InterpErrorTESSEL(nullptr, Qy::createException("TESSEL:x", "y"));
    } catch (const InterpError& e) {
        EXPECT_EQ(e.type(), InterpError::TesselCallError);
    }
}

TEST(InterpErrors, MeltdownCarriesItsText) {
    try {
        meltdown("Out of bound local.");
    } catch (const Meltdown& m) {
        Meltdown copy = m;
        EXPECT_STREQ(copy.message(), "Out of bound local.");
    }
}

} // namespace
