#include <gtest/gtest.h>

#include "kq/debuglog.hpp"
#include "passfixture.hpp"

namespace {

using CG::Service;
using passtest::Log;
using passtest::RecordingService;

// Only the pointers matter to the hooks; these stand for a function, a scope and the passes.
const CG::Fcn* const kFcn = nullptr;
const CG::Scope* const kScope = nullptr;

struct ContainerTest : ::testing::Test {
    Log log;
    RecordingService a{"A", log};
    RecordingService b{"B", log};
};

TEST_F(ContainerTest, EmptyContainerAppliesAndCallsNothing) {
    CG::ServiceContainer c;
    EXPECT_EQ(c.shouldApplyTransform(kFcn, nullptr), Service::ApplyTransform);
    EXPECT_EQ(c.shouldApplyTransform(kScope, nullptr), Service::ApplyTransform);
    c.prepass(kFcn, nullptr);
    c.postpass(kScope, nullptr);
    EXPECT_TRUE(log.empty());
}

// Both hooks go in the order of adding; postpass is not reversed.
TEST_F(ContainerTest, HooksCallMembersInOrderAdded) {
    CG::ServiceContainer c;
    c.addService(&a);
    c.addService(&b);
    c.prepass(kFcn, nullptr);
    c.postpass(kFcn, nullptr);
    c.prepass(kScope, nullptr);
    c.postpass(kScope, nullptr);
    EXPECT_EQ(log, (Log{"A.pre(f:null)", "B.pre(f:null)", "A.post(f:null)", "B.post(f:null)", "A.pre(s:null)",
                        "B.pre(s:null)", "A.post(s:null)", "B.post(s:null)"}));
}

struct VetoCase {
    Service::ResultType answerA, answerB, expected;
    Log asked;
};

TEST_F(ContainerTest, FirstVetoAnswersAndLaterMembersAreNotAsked) {
    const VetoCase cases[] = {
        {Service::ApplyTransform,
         Service::ApplyTransform,
         Service::ApplyTransform,
         {"A.should(s:null)", "B.should(s:null)"}},
        {Service::ApplyTransform,
         Service::ResultType(2),
         Service::ResultType(2),
         {"A.should(s:null)", "B.should(s:null)"}},
        {Service::ResultType(1), Service::ResultType(2), Service::ResultType(1), {"A.should(s:null)"}},
    };
    for (const VetoCase& c : cases) {
        Log l;
        RecordingService sa("A", l), sb("B", l);
        if (c.answerA)
            sa.veto("s:null", c.answerA);
        if (c.answerB)
            sb.veto("s:null", c.answerB);
        CG::ServiceContainer container;
        container.addService(&sa);
        container.addService(&sb);
        EXPECT_EQ(container.shouldApplyTransform(kScope, nullptr), c.expected);
        EXPECT_EQ(l, c.asked);
    }
}

TEST_F(ContainerTest, DuplicatesAreCalledTwiceAndRemovedTogether) {
    CG::ServiceContainer c;
    c.addService(&a);
    c.addService(&b);
    c.addService(&a);
    c.prepass(kFcn, nullptr);
    EXPECT_EQ(log, (Log{"A.pre(f:null)", "B.pre(f:null)", "A.pre(f:null)"}));
    c.removeService(&a);
    EXPECT_FALSE(c.isRegistered(&a));
    EXPECT_TRUE(c.isRegistered(&b));
    RecordingService absent("X", log);
    c.removeService(&absent);
    log.clear();
    c.prepass(kFcn, nullptr);
    EXPECT_EQ(log, (Log{"B.pre(f:null)"}));
}

TEST_F(ContainerTest, CopyCallsTheSameServicesAndGrowsOnItsOwn) {
    CG::ServiceContainer c;
    c.addService(&a);
    CG::ServiceContainer copy(c);
    copy.addService(&b);
    EXPECT_TRUE(copy.isRegistered(&a));
    EXPECT_FALSE(c.isRegistered(&b));
    c.prepass(kFcn, nullptr);
    EXPECT_EQ(log, (Log{"A.pre(f:null)"}));
}

// A service that takes itself out of the list while it is called must not break the walk.
TEST_F(ContainerTest, MemberMayUnregisterItselfDuringAHook) {
    struct Leaving : RecordingService {
        using RecordingService::RecordingService;
        CG::ServiceContainer* from = nullptr;
        void prepass(const CG::Fcn* f, const CG::FcnTransform* t) const override {
            RecordingService::prepass(f, t);
            from->removeService(const_cast<Leaving*>(this));
        }
    };
    CG::ServiceContainer c;
    Leaving leaving("L", log);
    leaving.from = &c;
    c.addService(&leaving);
    c.addService(&b);
    c.prepass(kFcn, nullptr);
    c.prepass(kFcn, nullptr);
    EXPECT_EQ(log, (Log{"L.pre(f:null)", "B.pre(f:null)", "B.pre(f:null)"}));
}

// Debug services lie outermost: asked first, first before the transform, last after it.
struct DefaultServicesTest : ContainerTest {
    RecordingService debug{"D1", log};
    void SetUp() override { CG::DefaultServices::debugServices().addService(&debug); }
    void TearDown() override { CG::DefaultServices::debugServices().removeService(&debug); }
};

TEST_F(DefaultServicesTest, DebugServicesAreOutermost) {
    CG::DefaultServices services;
    services.addService(&a);
    EXPECT_EQ(services.shouldApplyTransform(kFcn, nullptr), Service::ApplyTransform);
    services.prepass(kFcn, nullptr);
    services.postpass(kFcn, nullptr);
    services.prepass(kScope, nullptr);
    services.postpass(kScope, nullptr);
    EXPECT_EQ(log, (Log{"D1.should(f:null)", "A.should(f:null)", "D1.pre(f:null)", "A.pre(f:null)",
                        "A.post(f:null)", "D1.post(f:null)", "D1.pre(s:null)", "A.pre(s:null)",
                        "A.post(s:null)", "D1.post(s:null)"}));
}

TEST_F(DefaultServicesTest, DebugVetoSilencesTheOwnList) {
    debug.veto("s:null", Service::ResultType(3));
    CG::DefaultServices services;
    services.addService(&a);
    EXPECT_EQ(services.shouldApplyTransform(kScope, nullptr), Service::ResultType(3));
    EXPECT_EQ(log, (Log{"D1.should(s:null)"}));
}

TEST_F(DefaultServicesTest, InstancesShareDebugServicesButNotTheirOwnLists) {
    CG::DefaultServices one, two;
    one.addService(&a);
    EXPECT_FALSE(two.isRegistered(&a));
    EXPECT_EQ(&CG::DefaultServices::debugServices(), &CG::DefaultServices::debugServices());
    two.prepass(kFcn, nullptr);
    EXPECT_EQ(log, (Log{"D1.pre(f:null)"}));
}

TEST(DebugServices, CodegenRunSetsAndClearsTheDefaultDirectory) {
    CG::DebugServices& d = CG::DefaultServices::debugServices();
    EXPECT_EQ(&d.debugLog(), &kqsv::debug::DebugLog::instance());
    d.codegenStarting("/tmp/krav-codegen-run");
    EXPECT_EQ(d.debugLog().defaultDirectory(), "/tmp/krav-codegen-run");
    EXPECT_EQ(d.debugLog().logDirectory(), "/tmp/krav-codegen-run");
    d.codegenComplete();
    EXPECT_EQ(d.debugLog().defaultDirectory(), "");
}

} // namespace
