#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "kq/console.hpp"
#include "kq/debuglog.hpp"
#include "krav_xform/dom_core/service/invariantcheckerservice.hpp"
#include "krav_xform/dom_core/service/sanitycheckservice.hpp"
#include "krav_xform/dom_core/service/statisticsreporter.hpp"
#include "krav_xform/xform/compositetransform.hpp"
#include "passfixture.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/sanity/invariant.hpp"

namespace {

namespace fs = std::filesystem;
using passtest::LoggingFcnPass;
using passtest::LoggingScopePass;
using SCS = CG::SanityCheckService;

const char* const kRule = "--------------------------------------\n";

std::string header(const std::string& aTestpoint, const std::string& aTransform) {
    return std::string(kRule) + "Testpoint: " + aTestpoint + " \nTransform: " + aTransform + "\n" + kRule;
}

std::string lines(const char* aWhat, int aBefore, int aIntroduced, int aDisappeared) {
    return std::string(aWhat) + " before: " + std::to_string(aBefore) + "\n" + aWhat +
           " introduced: " + std::to_string(aIntroduced) + "\n" + aWhat +
           " disappeared: " + std::to_string(aDisappeared) + "\n";
}

// Objects for findings: three scopes' addresses.
class ReporterTest : public passtest::IrFixture {
  protected:
    ReporterTest() : a(makeScope("a")), b(makeScope("b")), c(makeScope("c")), pass(nullptr, "T") {}
    CG_Obj* obj(CG::Scope* aScope) { return aScope; }
    CG::Scope *a, *b, *c;
    LoggingScopePass pass;
};

TEST_F(ReporterTest, SummaryCountsWhatTheTransformChanged) {
    // before/after: findings as (object index, id, error?) reported in each phase.
    struct Report {
        int object;
        const char* id;
        bool error;
    };
    struct Case {
        const char* what;
        int warningThreshold, errorThreshold;
        std::vector<Report> before, after;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing found, thresholds 1", 1, 1, {}, {}, ""},
        {"nothing found, thresholds 0",
         0,
         0,
         {},
         {},
         header("tp", "T") + lines("Errors", 0, 0, 0) + lines("Warnings", 0, 0, 0)},
        {"an error gone, error threshold 0",
         1,
         0,
         {{0, "E1", true}},
         {},
         header("tp", "T") + lines("Errors", 1, 0, 1)},
        {"an error gone, thresholds 1", 1, 1, {{0, "E1", true}}, {}, ""},
        {"an error introduced", 5, 1, {}, {{0, "E1", true}}, header("tp", "T") + lines("Errors", 0, 1, 0)},
        {"an error stays, a warning comes",
         1,
         0,
         {{0, "E1", true}},
         {{0, "E1", true}, {1, "W1", false}},
         header("tp", "T") + lines("Errors", 1, 0, 0) + lines("Warnings", 0, 1, 0)},
        {"the same finding twice before counts once",
         0,
         0,
         {{0, "E1", true}, {0, "E1", true}, {1, "E1", true}},
         {},
         header("tp", "T") + lines("Errors", 2, 0, 2) + lines("Warnings", 0, 0, 0)},
    };
    CG::Scope* objects[] = {a, b, c};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CG::StatisticsReporter r(k.warningThreshold, k.errorThreshold);
        const auto report = [&](const Report& x) {
            if (x.error)
                r.reportError(objects[x.object], x.id, "rule", -1, "msg");
            else
                r.reportWarning(objects[x.object], x.id, "rule", -1, "msg");
        };
        r.beginCheckBefore(&pass);
        for (const Report& x : k.before)
            report(x);
        r.endCheckBefore(&pass);
        r.beginCheckAfter(&pass);
        for (const Report& x : k.after)
            report(x);
        r.endCheckAfter(&pass);
        EXPECT_EQ(r.getReport("tp"), k.expected);
    }
}

TEST_F(ReporterTest, RowsGroupFindingsByTimeAndIdentifier) {
    CG::StatisticsReporter r(1, 1);
    r.reportError(a, "OUT", "", -1, "outside a phase");
    r.beginCheckBefore(&pass);
    r.reportError(a, "GONE", "", -1, "gone");
    r.reportWarning(b, "STAYS", "", -1, "first text");
    r.endCheckBefore(&pass);
    r.reportError(a, "OUT", "", -1, "between phases");
    r.beginCheckAfter(&pass);
    r.reportWarning(b, "STAYS", "", -1, "later text");
    r.reportError(c, "NEW", "", -1, "new 1");
    r.reportError(a, "NEW", "", -1, "new 2");
    r.reportError(b, "NEW", "", -1, "new 3");
    r.endCheckAfter(&pass);
    r.reportError(a, "OUT", "", -1, "after the check");
    EXPECT_EQ(r.numRecords(), 5u);
    std::vector<SCS::ReportRow> rows;
    r.getReportRows("tp", rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].foundWhen(), SCS::FOUND_BEFORE);
    EXPECT_EQ(rows[0].checkId(), "GONE");
    EXPECT_EQ(rows[1].foundWhen(), SCS::FOUND_AFTER);
    EXPECT_EQ(rows[1].checkId(), "NEW");
    EXPECT_EQ(rows[1].numFailingNodes(), 3);
    EXPECT_EQ(rows[1].object(), obj(c));
    EXPECT_EQ(rows[1].message(), "new 1");
    EXPECT_EQ(rows[2].foundWhen(), SCS::FOUND_BEFORE_AND_AFTER);
    EXPECT_EQ(rows[2].message(), "later text");
    EXPECT_EQ(rows[2].severity(), SCS::WARNING);
    EXPECT_EQ(rows[2].transform(), "T");
    EXPECT_EQ(rows[2].testpoint(), "tp");
}

TEST_F(ReporterTest, AnAfterCheckOfAnotherTransformVoidsTheComparison) {
    LoggingScopePass other(nullptr, "Other");
    CG::StatisticsReporter r(0, 0);
    r.beginCheckBefore(&pass);
    r.reportError(a, "E", "", -1, "");
    r.endCheckBefore(&pass);
    r.beginCheckAfter(&other);
    r.endCheckAfter(&other);
    EXPECT_EQ(r.transformName(), "<unknown>");
    EXPECT_EQ(r.getReport("tp"),
              header("tp", "<unknown>") + lines("Errors", 0, 0, 0) + lines("Warnings", 0, 0, 0));

    CG::AssertionRecorder recorder;
    r.beginCheckBefore(nullptr);
    EXPECT_TRUE(recorder.contains("aTransform != 0"));

    CG::NullSanityReporter none;
    none.beginCheckBefore(&pass);
    none.reportError(a, "E", "", -1, "");
    none.endCheckBefore(&pass);
    std::vector<SCS::ReportRow> rows;
    none.getReportRows("tp", rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(none.getReport("tp"), "");
}

TEST(SanityCheckServiceText, ConversionsAndRowLines) {
    EXPECT_EQ(SCS::foundWhenToString(SCS::FOUND_BEFORE), "FOUND_BEFORE");
    EXPECT_EQ(SCS::foundWhenToString(SCS::FOUND_AFTER), "FOUND_AFTER");
    EXPECT_EQ(SCS::foundWhenToString(SCS::FOUND_BEFORE_AND_AFTER), "FOUND_BEFORE_AND_AFTER");
    EXPECT_EQ(SCS::severityToString(SCS::ERROR), "ERROR");
    EXPECT_EQ(SCS::severityToString(SCS::WARNING), "WARNING");
    EXPECT_EQ(SCS::reporterTypeToString(SCS::NULL_REPORTER), "NULL_REPORTER");
    EXPECT_EQ(SCS::reporterTypeToString(SCS::STATISTICS_REPORTER), "STATISTICS_REPORTER");
    EXPECT_EQ(SCS::reporterTypeToString(static_cast<SCS::ReporterTypeT>(9)), "<error>");
    EXPECT_EQ(SCS::reporterTypeFromString("STATISTICS_REPORTER"), SCS::STATISTICS_REPORTER);
    EXPECT_EQ(SCS::reporterTypeFromString("statistics_Reporter"), SCS::STATISTICS_REPORTER);
    EXPECT_EQ(SCS::reporterTypeFromString("NULL_REPORTER"), SCS::NULL_REPORTER);
    EXPECT_EQ(SCS::reporterTypeFromString(""), SCS::NULL_REPORTER);
    {
        CG::AssertionRecorder recorder;
        SCS::foundWhenToString(static_cast<SCS::FoundWhen>(5));
        SCS::severityToString(static_cast<SCS::Severity>(5));
        EXPECT_TRUE(recorder.contains("aFoundWhen == SanityCheckService::FOUND_BEFORE_AND_AFTER"));
        EXPECT_TRUE(recorder.contains("aSeverity == SanityCheckService::WARNING"));
    }

    const SCS::ReportRow row("suite t", "Fold", SCS::FOUND_AFTER, "NODE.X", SCS::ERROR, "say \"hi\"", 2,
                             nullptr);
    EXPECT_EQ(row.toString(SCS::defaultFields()),
              "\"suite t\", FOUND_AFTER, Fold, NODE.X, ERROR, \"say \"\"hi\"\"\", 2\n");
    EXPECT_EQ(row.toString({}), "");
    EXPECT_EQ(row.toString({"checkid"}), "NODE.X\n");
    EXPECT_EQ(SCS::validFields().size(), 7u);
    CG::AssertionRecorder recorder;
    row.toString({"bogus"});
    EXPECT_TRUE(recorder.contains("Unknown field: bogus"));

    SCS service;
    EXPECT_EQ(service.outputType(), SCS::NO_OUTPUT);
    EXPECT_EQ(service.reporterType(), SCS::NULL_REPORTER);
    EXPECT_EQ(service.warningThreshold(), 1);
    EXPECT_EQ(service.errorThreshold(), 1);
    EXPECT_FALSE(service.isRegistered());
    service.setOutputType(SCS::DETAILS_LOG);
    EXPECT_EQ(service.reporterType(), SCS::STATISTICS_REPORTER);
    service.setLineFilter("NODE");
    const SCS::ReportRow other("", "Fold", SCS::FOUND_BEFORE, "EXPR.Y", SCS::WARNING, "", 1, nullptr);
    EXPECT_EQ(service.reportToString({row, other, row}),
              row.toString(SCS::defaultFields()) + row.toString(SCS::defaultFields()));
}

// --- the service around real transforms ---

// Breaks the graphs of its scope's functions: start and end are no longer joined.
class BreakingPass : public CG::ScopeTransform {
  public:
    std::string name() const override { return "Break"; }

  protected:
    void processScope(CG::Scope* aScope) const override;
};

class SanityServiceTest : public passtest::IrFixture {
  protected:
    SanityServiceTest() {
        dir = fs::temp_directory_path() / ("krav_sanity_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        kqsv::debug::DebugLog::instance().setLogDirectory(dir.string());
        savedSink = oqSetConsoleSink([](const std::string&) {});
        saved = kqsv::debug::getCurrentTestpoint();
        kqsv::debug::setCurrentTestpoint("suite", "point");
        S = makeScope("S");
        f = addFcn(S, "f");
    }
    ~SanityServiceTest() override {
        kqsv::debug::setCurrentTestpoint(saved.first, saved.second);
        oqSetConsoleSink(savedSink);
        kqsv::debug::DebugLog::instance().setLogDirectory("");
        fs::remove_all(dir);
    }
    static std::string read(const fs::path& aPath) {
        std::ifstream in(aPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    OqConsoleSink savedSink;
    std::pair<std::string, std::string> saved;
    CG::Scope* S;
    CG::Fcn* f;
    CG::DefaultServices services;
    BreakingPass breaking;
    LoggingScopePass harmless{nullptr, "Harmless"};
};

TEST_F(SanityServiceTest, ReportsWhatATransformIntroducedInMemoryAndInFiles) {
    SCS service(true, false, SCS::DETAILS_IN_MEMORY);
    harmless.apply(S, services);
    EXPECT_TRUE(service.getDetailedReport().empty()) << "a sane scope stays sane";
    breaking.apply(S, services);
    ASSERT_FALSE(service.getDetailedReport().empty());
    for (const SCS::ReportRow& row : service.getDetailedReport()) {
        EXPECT_EQ(row.foundWhen(), SCS::FOUND_AFTER);
        EXPECT_EQ(row.transform(), "Break");
        EXPECT_EQ(row.testpoint(), "suite point");
    }
    const std::size_t introduced = service.getDetailedReport().size();
    // The next transform finds the same findings before and after.
    harmless.apply(S, services);
    ASSERT_EQ(service.getDetailedReport().size(), 2 * introduced);
    EXPECT_EQ(service.getDetailedReport().back().foundWhen(), SCS::FOUND_BEFORE_AND_AFTER);
    service.clearDetailedReport();
    EXPECT_TRUE(service.getDetailedReport().empty());
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(SanityServiceTest, SummaryFileOnlyWhenSomethingWasIntroduced) {
    SCS service(true, false, SCS::SUMMARY_FILE);
    harmless.apply(S, services);
    EXPECT_FALSE(fs::exists(dir)) << "an empty summary leaves no file";
    breaking.apply(S, services);
    const fs::path summary = dir / "scope_S-sanity-issues-Break_1.txt";
    ASSERT_TRUE(fs::exists(summary));
    const std::string text = read(summary);
    EXPECT_EQ(text.rfind(header("suite point", "Break") + "Errors before: 0\nErrors introduced: ", 0), 0u)
        << text;

    // The filter selects by that file's name.
    service.setFilter("nothing-like-this");
    breaking.apply(S, services);
    EXPECT_FALSE(fs::exists(dir / "scope_S-sanity-issues-Break_2.txt"));
}

TEST_F(SanityServiceTest, ACheckInsideAnotherKeepsTheOuterOne) {
    SCS service(true, false, SCS::DETAILS_IN_MEMORY);
    CG::CompositeScopeTransform composite("Outer", "");
    composite.addTransform(boost::shared_ptr<CG::ScopeTransform>(new LoggingScopePass(nullptr, "Harmless")));
    composite.addTransform(boost::shared_ptr<CG::ScopeTransform>(new BreakingPass));
    composite.apply(S, services);
    std::set<std::string> transforms;
    for (const SCS::ReportRow& row : service.getDetailedReport()) {
        EXPECT_EQ(row.foundWhen(), SCS::FOUND_AFTER);
        transforms.insert(row.transform());
    }
    EXPECT_EQ(transforms, (std::set<std::string>{"Break", "Outer"}));
}

TEST_F(SanityServiceTest, DetailsLogAppendsSelectedLines) {
    SCS service(true, false, SCS::DETAILS_LOG);
    service.setSelectDetails({"transform", "foundwhen"});
    breaking.apply(S, services);
    const std::string text = read(dir / "sanity-details.log");
    EXPECT_EQ(text.rfind("Break, FOUND_AFTER\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(SanityServiceTest, ChecksOnlyScopeTransformsAndOnlyWhenBeforeIsRequested) {
    {
        SCS afterOnly(false, true, SCS::DETAILS_IN_MEMORY);
        EXPECT_TRUE(afterOnly.isRegistered());
        breaking.apply(S, services);
        EXPECT_TRUE(afterOnly.getDetailedReport().empty());
    }
    SCS service(true, false, SCS::DETAILS_IN_MEMORY);
    LoggingFcnPass fcnPass(nullptr, "FcnPass");
    fcnPass.apply(f, services);
    EXPECT_TRUE(service.getDetailedReport().empty());

    service.setAssertOnRecordViolation(true);
    service.setLineFilter("FOUND_BEFORE_AND_AFTER");
    CG::AssertionRecorder recorder;
    breaking.apply(S, services);
    ASSERT_FALSE(recorder.empty());
    EXPECT_EQ(recorder.reports()[0].text.rfind("CG::SanityCheckService::postpass: asserting on violation "
                                               "\"suite point\", FOUND_BEFORE_AND_AFTER, Break, ",
                                               0),
              0u)
        << recorder.reports()[0].text;
}

void BreakingPass::processScope(CG::Scope* aScope) const {
    CG::forEachFcnOfScope(aScope, [](CG::Fcn* aFcn) {
        if (CG::Cfg* cfg = aFcn->cfg(); cfg && cfg->startEdge())
            cfg->disconnect(cfg->startEdge());
    });
}

// --- the invariant checker ---

class FailingInvariant : public CG::Invariant {
  public:
    const char* name() const override { return "Broken"; }
    void evaluate(const CG_Obj* aObj, const CG::InvariantServices* aServices) const override {
        ++fRuns;
        aServices->fail(*this, aObj, L"it broke", "BR000", "breaker.cpp", 12);
        aServices->warn(*this, aObj, L"only a warning", "BR001", "breaker.cpp", 13);
    }
    mutable int fRuns = 0;
};

FailingInvariant gFailing;

class PostconditionPass : public LoggingScopePass {
  public:
    PostconditionPass() : LoggingScopePass(nullptr, "Post") {}
    void updatePostconditions(CG::InvariantSet& aSet) const override { aSet.add(&gFailing); }
};

class PreconditionFcnPass : public LoggingFcnPass {
  public:
    PreconditionFcnPass() : LoggingFcnPass(nullptr, "Pre") {}
    void updatePreconditions(CG::InvariantSet& aSet) const override { aSet.add(&gFailing); }
};

TEST_F(SanityServiceTest, InvariantCheckerReportsAViolationWithItsText) {
    CG::DefaultServices withChecker;
    EXPECT_EQ(withChecker.invariantChecker(), CG::DefaultServices().invariantChecker());
    withChecker.addService(withChecker.invariantChecker());
    PostconditionPass pass;
    CG::AssertionRecorder recorder;
    pass.apply(S, withChecker);
    std::ostringstream address;
    address << static_cast<const void*>(static_cast<CG_Obj*>(S));
    ASSERT_EQ(recorder.size(), 1u) << "a warning is dropped";
    EXPECT_EQ(recorder.reports()[0].text,
              "Invariant Broken violated by object " + address.str() + " at breaker.cpp:12 : it broke");
    EXPECT_EQ(recorder.reports()[0].file, "krav_xform/dom_core/service/invariantcheckerservice");

    // A function pass: nothing on a single function, its scope-level preconditions over a scope.
    recorder.clear();
    PreconditionFcnPass fcnPass;
    const int runs = gFailing.fRuns;
    fcnPass.apply(f, withChecker);
    EXPECT_EQ(gFailing.fRuns, runs);
    fcnPass.apply(S, withChecker);
    EXPECT_EQ(gFailing.fRuns, runs + 1);
    EXPECT_EQ(recorder.size(), 1u);
}

// A scope pass whose postconditions are the library's node invariants: the service checks the nodes of
// the scope's functions, so an expression retyped by the pass is reported.
class RetypingScopePass : public LoggingScopePass {
  public:
    RetypingScopePass() : LoggingScopePass(nullptr, "Retype") {}
    void updatePostconditions(CG::InvariantSet& aSet) const override {
        aSet.add(CG::CoreExprTypeInvariant::instance());
    }

  protected:
    void processScope(CG::Scope* aScope) const override {
        CG::forEachFcnOfScope(aScope, [](CG::Fcn* aFcn) {
            for (CG::Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
                if (n->op() == CG::CORE_ADD)
                    CG::Expr::cast(n)->setType(CG::TypeFactory(aFcn->ctx()).boolType());
        });
    }
};

TEST(InvariantCheckerOnAScope, ChecksTheNodesOfItsFunctions) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(
            ctx, "scope p {\n  fcn f(in x: int32, out y: int32) {\n    y = x;\n  }\n"
                 "  fcn g(in x: int32, out y: int32) {\n    y = x + 1;\n  }\n}\n");
        CG::DefaultServices withChecker;
        withChecker.addService(withChecker.invariantChecker());
        RetypingScopePass pass;
        CG::AssertionRecorder recorder;
        pass.apply(s.scope(), withChecker);
        ASSERT_FALSE(recorder.empty());
        for (const auto& r : recorder.reports())
            EXPECT_NE(r.text.find("Invariant CoreExprTypeInvariant violated"), std::string::npos) << r.text;
    }
    cg_ctx_destroy(ctx);
}

TEST(InvariantCheckerMessage, LeavesOutWhatIsNotGiven) {
    const CG_Obj* obj = reinterpret_cast<const CG_Obj*>(0x1234);
    std::ostringstream address;
    address << static_cast<const void*>(obj);
    const std::string a = address.str();
    EXPECT_EQ(CG::InvariantCheckerService::violationMessage(&gFailing, obj, L"", nullptr, 3),
              "Invariant Broken violated by object " + a);
    EXPECT_EQ(CG::InvariantCheckerService::violationMessage(nullptr, obj, L"m", nullptr, 0),
              "Invariant (no name!) violated by object " + a + " : m");
    EXPECT_EQ(CG::InvariantCheckerService::violationMessage(&gFailing, obj, L"\u00e9", "x.cpp", 7),
              "Invariant Broken violated by object " + a + " at x.cpp:7 : \xc3\xa9");
}

} // namespace
