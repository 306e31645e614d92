// Host-language calls through the in-process host: outputs, errors and who owns them.

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "qy/matrix.hpp"
#include "qy/zorv.hpp"

namespace {

using Owner = matrix::unique_qyarray_ptr;

// out = in1 + in2 (double scalars); fails when asked for a second output.
const Qy::HostFunctionRegistrar kAdd("qytest_add", [](int aNumOut, qyArray_tag** aOut, int aNumIn,
                                                      qyArray_tag* const* aIn) {
    if (aNumIn != 2) {
        throw Qy::HostError("qytest:nargin", "two inputs needed");
    }
    // The output is made before the check below, so that a call asking for two outputs fails with
    // one already in place. FailuresComeBackAsErrorObjects relies on this order.
    aOut[0] = qyCreateDoubleScalar(qyGetScalar(aIn[0]) + qyGetScalar(aIn[1]));
    if (aNumOut > 1) {
        throw Qy::HostError("qytest:nargout", "one output only");
    }
});

// Succeeds without touching its outputs. Like the other registrars it is a namespace-scope object,
// so the name is registered during static initialisation.
const Qy::HostFunctionRegistrar kNothing("qytest_nothing",
                                         [](int, qyArray_tag**, int, qyArray_tag* const*) {});

// Throws a standard exception instead of a HostError, so it brings no identifier and the call has
// to supply one.
const Qy::HostFunctionRegistrar kBroken("qytest_broken", [](int, qyArray_tag**, int, qyArray_tag* const*) {
    throw std::logic_error("broken");
});

std::string property(const qyArray_tag* aError, const char* aName) {
    Owner p = matrix::from_tessel(qyGetProperty(aError, 0, aName));
    return p ? qyArrayToString(p.get()) : "<none>";
}

TEST(QyHostCall, OutputsBelongToTheCaller) {
    Owner a = matrix::from_tessel(qyCreateDoubleScalar(2));
    Owner b = matrix::from_tessel(qyCreateDoubleScalar(3));
    qyArray_tag* in[] = {a.get(), b.get()};
    qyArray_tag* out = nullptr;
    // Null means success; a failure would return an error object. ASSERT, because out is
    // dereferenced below.
    ASSERT_EQ(zorvCallTESSELWithTrap(1, &out, 2, in, "qytest_add"), nullptr);
    Owner result = matrix::from_tessel(out);
    EXPECT_EQ(qyGetScalar(result.get()), 5);
    EXPECT_EQ(result->refCount(), 1u);
    EXPECT_EQ(a->refCount(), 1u); // inputs are only borrowed
}

TEST(QyHostCall, UnsetOutputStaysNull) {
    // Not a real array, so it must never be followed. Null afterwards shows that the call itself
    // cleared the slot.
    qyArray_tag* out = reinterpret_cast<qyArray_tag*>(&out); // garbage on entry
    EXPECT_EQ(zorvCallTESSELWithTrap(1, &out, 0, nullptr, "qytest_nothing"), nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(QyHostCall, FailuresComeBackAsErrorObjects) {
    struct Case {
        const char* fName;
        int fNumOut;
        const char* fIdentifier;
        const char* fMessage;
    };
    const Case cases[] = {
        {"qytest_nosuch", 1, "TESSEL:UndefinedFunction", "Undefined function 'qytest_nosuch'."},
        {"qytest_add", 2, "qytest:nargout", "one output only"},
        {"qytest_broken", 1, "TESSEL:HostFailure", "broken"},
    };
    Owner a = matrix::from_tessel(qyCreateDoubleScalar(2));
    // One array serves as both inputs, which works because inputs are borrowed and not freed by
    // the call.
    qyArray_tag* in[] = {a.get(), a.get()};
    for (const Case& c : cases) {
        // Two slots, for the largest output count in the table. In the second case the function
        // stores 2 + 2 = 4 in the first and then throws.
        qyArray_tag* out[2] = {nullptr, nullptr};
        // The error object belongs to the caller, hence the Owner.
        Owner error = matrix::from_tessel(zorvCallTESSELWithTrap(c.fNumOut, out, 2, in, c.fName));
        ASSERT_NE(error, nullptr) << c.fName;
        EXPECT_TRUE(qyIsObject(error.get()));
        EXPECT_STREQ(qyGetClassName(error.get()), "TException");
        EXPECT_EQ(property(error.get(), "identifier"), c.fIdentifier);
        EXPECT_EQ(property(error.get(), "message"), c.fMessage);
        // An output made before the failure is freed, not handed out (sanitizer build: no leak).
        EXPECT_EQ(out[0], nullptr);
        EXPECT_EQ(out[1], nullptr);
    }
}

TEST(QyHostCall, RegistrationKeepsTheFirstFunction) {
    EXPECT_TRUE(Qy::isHostFunction("qytest_add"));
    // The refused function is empty; had it replaced the first, qytest_add would stop setting its
    // output.
    EXPECT_FALSE(Qy::registerHostFunction("qytest_add", [](int, qyArray_tag**, int, qyArray_tag* const*) {}));
    EXPECT_FALSE(Qy::isHostFunction("qytest_nosuch"));
}

TEST(QyHostCall, HostWordLengthsOfThisMachine) {
    qyArray_tag* out = nullptr;
    // No registrar above provides this name; the host brings it along.
    ASSERT_EQ(zorvCallTESSELWithTrap(1, &out, 0, nullptr, "kpvhostwordlengths"), nullptr);
    Owner s = matrix::from_tessel(out);
    ASSERT_TRUE(qyIsStruct(s.get()));
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "CharNumBits")), CHAR_BIT);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "ShortNumBits")), sizeof(short) * CHAR_BIT);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "IntNumBits")), sizeof(int) * CHAR_BIT);
    // Computed instead of written as a number, because long has 64 bits on 64-bit Linux but 32 on
    // Windows.
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "LongNumBits")), sizeof(long) * CHAR_BIT);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "LongLongNumBits")), sizeof(long long) * CHAR_BIT);
}

} // namespace
