#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/xform/transformscheduler.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"

namespace {

using passtest::Log;

// Logs "<name>(<fcn>)#<drops>": the drop count of the context's analysis manager shows which function
// loop a run belongs to (passes with the same count share one fcnBegin). It also checks that the
// manager was told about the function.
class GroupedFcnPass : public CG::FcnTransform {
  public:
    GroupedFcnPass(std::string aName, Log& aLog) : fName(std::move(aName)), fLog(&aLog) {}
    std::string name() const override { return fName; }

  protected:
    void processFcn(CG::Fcn* aFcn) const override {
        CG::analysis::AnalysisManager* m = aFcn->ctx()->fAnalysisManager;
        std::string entry = fName + "(" + aFcn->name() + ")";
        if (!m)
            entry += "#no-manager";
        else if (m->currentFcn() != aFcn)
            entry += "#not-current";
        else
            entry += "#" + std::to_string(m->dropCount());
        fLog->push_back(entry);
    }

  private:
    std::string fName;
    Log* fLog;
};

class ScopePass : public CG::ScopeTransform {
  public:
    ScopePass(std::string aName, Log& aLog) : fName(std::move(aName)), fLog(&aLog) {}
    std::string name() const override { return fName; }

  protected:
    void processScope(CG::Scope* aScope) const override {
        CG::analysis::AnalysisManager* m = aScope->ctx()->fAnalysisManager;
        fLog->push_back(fName + "(" + aScope->name() + ")" + (m && !m->currentFcn() ? "" : "#fcn-open"));
    }

  private:
    std::string fName;
    Log* fLog;
};

// Scope "top" with the functions a and b, and a nested scope with c, which no slot may reach.
class SchedulerTest : public passtest::IrFixture {
  protected:
    SchedulerTest() {
        top = makeScope("top");
        addFcn(top, "a");
        addFcn(top, "b");
        addFcn(makeScope("inner", top), "c");
    }

    // Slots from words: "F1" an interleavable function pass, "F3!" one marked not interleavable, "S" or
    // any word starting with S a scope pass.
    void schedule(CG::TransformScheduler& aScheduler, const std::string& aSlots,
                  const CG::Service& aService) {
        std::istringstream words(aSlots);
        for (std::string w; words >> w;) {
            const bool nonInter = w.back() == '!';
            if (nonInter)
                w.pop_back();
            if (w[0] == 'S') {
                scopePasses.emplace_back(w, log);
                aScheduler.appendTransform(scopePasses.back(), aService);
            } else {
                fcnPasses.emplace_back(w, log);
                const unsigned slot = aScheduler.appendTransform(fcnPasses.back(), aService);
                if (nonInter)
                    aScheduler.setIsInterleavable(slot, false);
            }
        }
    }

    CG::Scope* top;
    std::deque<GroupedFcnPass> fcnPasses;
    std::deque<ScopePass> scopePasses;
    CG::DefaultServices services;
};

struct OrderCase {
    const char* slots;
    Log expected;
};

const OrderCase kOrderCases[] = {
    // Groups of interleavable passes run function by function; a scope pass and a pass marked not
    // interleavable break them.
    {"F1 F2 S F3! F4",
     {"F1(a)#1", "F2(a)#1", "F1(b)#3", "F2(b)#3", "S(top)", "F3(a)#5", "F3(b)#7", "F4(a)#9", "F4(b)#11"}},
    {"F1 F2 F3", {"F1(a)#1", "F2(a)#1", "F3(a)#1", "F1(b)#3", "F2(b)#3", "F3(b)#3"}},
    {"F1 F2! F3", {"F1(a)#1", "F1(b)#3", "F2(a)#5", "F2(b)#7", "F3(a)#9", "F3(b)#11"}},
    {"F1! F2", {"F1(a)#1", "F1(b)#3", "F2(a)#5", "F2(b)#7"}},
    {"S1 F1 S2", {"S1(top)", "F1(a)#1", "F1(b)#3", "S2(top)"}},
    {"S1 S2", {"S1(top)", "S2(top)"}},
    {"", {}},
};

TEST_F(SchedulerTest, RunsSlotsInGroupsFunctionByFunction) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.slots);
        log.clear();
        CG::TransformScheduler scheduler("pipeline", ctx);
        schedule(scheduler, c.slots, services);
        scheduler.applyToScope(top);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(ctx->fAnalysisManager, nullptr) << "the run's manager must leave the context";
    }
}

TEST_F(SchedulerTest, SamePassTwiceRunsTwiceAndSlotsCountUp) {
    CG::TransformScheduler scheduler("pipeline", ctx);
    GroupedFcnPass f("F", log);
    ScopePass s("S", log);
    EXPECT_EQ(scheduler.appendTransform(f, services), 0u);
    EXPECT_EQ(scheduler.appendTransform(s, services), 1u);
    EXPECT_EQ(scheduler.appendTransform(f, services), 2u);
    EXPECT_EQ(scheduler.appendTransform(f, services), 3u);
    scheduler.applyToScope(top);
    EXPECT_EQ(log, (Log{"F(a)#1", "F(b)#3", "S(top)", "F(a)#5", "F(a)#5", "F(b)#7", "F(b)#7"}));
    // A scheduler runs again over any scope, with a new manager each time.
    log.clear();
    scheduler.applyToScope(top);
    EXPECT_EQ(log.front(), "F(a)#1");
}

TEST_F(SchedulerTest, FcnSlotsGetOnlyFunctionHooksAndAVetoSkipsOnePassOnOneFunction) {
    passtest::RecordingService recorder("R", log);
    recorder.veto("f:a");
    passtest::LoggingFcnPass f1(&log, "F1");
    passtest::LoggingScopePass s(&log, "S");
    passtest::LoggingFcnPass f2(&log, "F2");
    CG::TransformScheduler scheduler("pipeline", ctx);
    scheduler.appendTransform(f1, recorder);
    scheduler.appendTransform(f2, services);
    scheduler.appendTransform(s, recorder);
    scheduler.applyToScope(top);
    EXPECT_EQ(log, (Log{"R.should(f:a)", "F2.work(f:a)", "R.should(f:b)", "R.pre(f:b)", "F1.work(f:b)",
                        "R.post(f:b)", "F2.work(f:b)", "R.should(s:top)", "R.pre(s:top)", "S.work(s:top)",
                        "R.post(s:top)"}));
}

TEST_F(SchedulerTest, KeepsAManagerTheContextAlreadyHas) {
    CG::analysis::AnalysisManager outer(ctx);
    GroupedFcnPass f("F", log);
    CG::TransformScheduler scheduler("pipeline", ctx);
    scheduler.appendTransform(f, services);
    scheduler.applyToScope(top);
    EXPECT_EQ(ctx->fAnalysisManager, &outer);
    EXPECT_EQ(log, (Log{"F(a)#1", "F(b)#3"}));
    EXPECT_EQ(outer.currentFcn(), nullptr);
}

TEST_F(SchedulerTest, ToStringNamesEverySlot) {
    CG::TransformScheduler empty("pipeline", ctx);
    EXPECT_EQ(empty.toString(), "pipeline:\n");

    CG::TransformScheduler mixed("pipeline", ctx);
    GroupedFcnPass a("A", log), b("B", log);
    ScopePass c("C", log);
    mixed.appendTransform(a, services);
    mixed.setIsInterleavable(mixed.appendTransform(b, services), false);
    mixed.appendTransform(c, services);
    EXPECT_EQ(mixed.toString(),
              "pipeline:\n0: FcnTransform A inter\n1: FcnTransform B non-inter\n2: ScopeTransform C\n");
}

TEST_F(SchedulerTest, FindsTheNthSlotOfAName) {
    CG::TransformScheduler scheduler("pipeline", ctx);
    EXPECT_EQ(scheduler.findTransformByName("X", 0), CG::TransformScheduler::_InvalidScheduleSlot);
    schedule(scheduler, "A X Sx X", services);
    scheduler.setIsInterleavable(1, false);

    struct Case {
        const char* name;
        unsigned n;
        unsigned slot;
    } const cases[] = {
        {"X", 0, 1},  {"X", 1, 3}, {"X", 2, 0xFFFFFFFFu}, {"x", 0, 0xFFFFFFFFu},
        {"Sx", 0, 2}, {"A", 0, 0}, {"", 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduler.findTransformByName(c.name, c.n), c.slot) << c.name << " " << c.n;
    EXPECT_EQ(scheduler.invalidScheduleSlot(), 0xFFFFFFFFu);
    EXPECT_EQ(scheduler.transformName(2), "Sx");
    EXPECT_FALSE(scheduler.isInterleavable(1));
    EXPECT_TRUE(scheduler.isInterleavable(3));
}

TEST_F(SchedulerTest, GrowsPastItsFirstCapacity) {
    CG::TransformScheduler scheduler("pipeline", ctx);
    std::string slots;
    for (int i = 0; i < 20; ++i)
        slots += "F" + std::to_string(i) + " ";
    schedule(scheduler, slots, services);
    EXPECT_EQ(scheduler.numSlots(), 20u);
    EXPECT_EQ(scheduler.transformName(19), "F19");
    scheduler.applyToScope(top);
    EXPECT_EQ(log.size(), 40u);
    EXPECT_EQ(log[19], "F19(a)#1");
}

struct MisuseCase {
    const char* what;
    void (*run)(CG::TransformScheduler&);
    const char* text;
};

const MisuseCase kMisuseCases[] = {
    {"slot out of range", [](CG::TransformScheduler& s) { EXPECT_FALSE(s.isInterleavable(5)); },
     "aSlot < nSlots"},
    {"set out of range", [](CG::TransformScheduler& s) { s.setIsInterleavable(2, true); }, "aSlot < nSlots"},
    {"name out of range", [](CG::TransformScheduler& s) { EXPECT_EQ(s.transformName(2), ""); },
     "aSlot < nSlots"},
    {"flag of a scope slot", [](CG::TransformScheduler& s) { EXPECT_FALSE(s.isInterleavable(1)); }, "fnt"},
    {"set flag of a scope slot", [](CG::TransformScheduler& s) { s.setIsInterleavable(1, false); }, "fnt"},
    {"null scope", [](CG::TransformScheduler& s) { s.applyToScope(nullptr); }, "aScopeToTransform"},
    {"applyToFcn", [](CG::TransformScheduler& s) { s.applyToFcn(nullptr); },
     "TransformScheduler::applyToFcn not yet implemented"},
    {"isFuncDependent", [](CG::TransformScheduler& s) { EXPECT_FALSE(s.isFuncDependent(0, 1)); },
     "TransformScheduler::isFuncDependent not yet implemented"},
    {"setIsFuncDependent", [](CG::TransformScheduler& s) { s.setIsFuncDependent(0, 1); },
     "TransformScheduler::setIsFuncDependent not yet implemented"},
};

TEST_F(SchedulerTest, MisuseIsReportedAndChangesNothing) {
    for (const MisuseCase& c : kMisuseCases) {
        SCOPED_TRACE(c.what);
        log.clear();
        fcnPasses.clear();
        scopePasses.clear();
        CG::TransformScheduler scheduler("pipeline", ctx);
        schedule(scheduler, "F S", services);
        CG::AssertionRecorder recorder;
        c.run(scheduler);
        ASSERT_EQ(recorder.size(), 1u);
        EXPECT_EQ(recorder.reports()[0].text, c.text);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(scheduler.toString(), "pipeline:\n0: FcnTransform F inter\n1: ScopeTransform S\n");
    }
}

TEST_F(SchedulerTest, NullNameIsReported) {
    CG::AssertionRecorder recorder;
    CG::TransformScheduler scheduler(nullptr, ctx);
    EXPECT_TRUE(recorder.contains("fName"));
}

TEST(AnalysisManagerTest, InstallsItselfOnlyInAnEmptySlot) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::analysis::AnalysisManager first(ctx);
        EXPECT_TRUE(first.installedInCtx());
        {
            CG::analysis::AnalysisManager second(ctx);
            EXPECT_FALSE(second.installedInCtx());
            EXPECT_EQ(ctx->fAnalysisManager, &first);
        }
        EXPECT_EQ(ctx->fAnalysisManager, &first);
        // A function that is already current is not begun again.
        CG::Fcn* f = CG::FcnBuilder(ctx->rootScope(), ctx->cgString("f")).create();
        f->setCfg(CG::Cfg::create(ctx, f));
        first.fcnBegin(f);
        const auto drops = first.dropCount();
        first.fcnBegin(f);
        EXPECT_EQ(first.dropCount(), drops);
        EXPECT_EQ(first.currentFcn(), f);
        first.fcnEnd(nullptr);
        EXPECT_EQ(first.currentFcn(), nullptr);
        // Without a graph a function has nothing to analyse.
        CG::Fcn* g = CG::FcnBuilder(ctx->rootScope(), ctx->cgString("g")).create();
        first.fcnBegin(g);
        EXPECT_EQ(first.currentFcn(), nullptr);
    }
    EXPECT_EQ(ctx->fAnalysisManager, nullptr);
    {
        CG::AssertionRecorder recorder;
        CG::analysis::AnalysisManager none(nullptr);
        EXPECT_TRUE(recorder.contains("fCtx"));
    }
    {
        CG::AssertionRecorder recorder;
        {
            CG::analysis::AnalysisManager m(ctx);
            ctx->fAnalysisManager = nullptr;
        }
        EXPECT_TRUE(recorder.contains("fCtx->fAnalysisManager"));
    }
    cg_ctx_destroy(ctx);
}

} // namespace
