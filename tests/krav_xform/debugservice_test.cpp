#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "kq/console.hpp"
#include "kq/debuglog.hpp"
#include "krav_xform/dom_core/service/debugservice.hpp"
#include "krav_xform/dom_core/service/prettyprintservice.hpp"
#include "krav_xform/dom_core/service/transformtracetag.hpp"
#include "debuglogdir_fixture.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/var/var.hpp"
#include "tyxo/tyxo.hpp"

namespace {

namespace fs = std::filesystem;
using passtest::Log;
using passtest::LoggingFcnPass;
using passtest::LoggingScopePass;

// Counts the hooks it receives through the debug-services container.
class CountingDebugService : public CG::DebugService {
  public:
    using CG::DebugService::DebugService;
    mutable int fCalls = 0;
    void prepass(const CG::Fcn*, const CG::FcnTransform*) const override { ++fCalls; }
    void prepass(const CG::Scope*, const CG::ScopeTransform*) const override { ++fCalls; }
    void postpass(const CG::Fcn*, const CG::FcnTransform*) const override {}
    void postpass(const CG::Scope*, const CG::ScopeTransform*) const override {}
};

// A fresh debug-log directory and a captured console for each test.
class DebugServiceTest : public passtest::IrFixture {
  protected:
    DebugServiceTest() {
        savedSink = oqSetConsoleSink([this](const std::string& aText) { console += aText; });
        S = makeScope("S");
        f = addFcn(S, "f");
    }
    ~DebugServiceTest() override {
        oqSetConsoleSink(savedSink);
        oqSetPrintfHot(false);
    }
    std::set<std::string> files() const { return logDir.files(); }
    static std::string read(const fs::path& aPath) { return testfixture::ScopedDebugLogDir::read(aPath); }
    int callsThroughDefaultServices(const CountingDebugService& aService) {
        const int before = aService.fCalls;
        LoggingFcnPass pass;
        CG::DefaultServices().prepass(f, &pass);
        return aService.fCalls - before;
    }

    testfixture::ScopedDebugLogDir logDir{"krav_debug_"};
    const fs::path& dir = logDir.path();
    OqConsoleSink savedSink;
    std::string console;
    CG::Scope* S;
    CG::Fcn* f;
};

TEST_F(DebugServiceTest, IsRegisteredExactlyWhileItHasARequest) {
    const struct {
        bool before, after;
        int calls;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    for (const auto& c : cases) {
        CountingDebugService service(c.before, c.after);
        EXPECT_EQ(service.isRegistered(), c.calls == 1);
        EXPECT_EQ(callsThroughDefaultServices(service), c.calls) << c.before << c.after;
    }

    CountingDebugService service(false, false);
    EXPECT_FALSE(service.setRequestedGlobalScope(true));
    EXPECT_FALSE(service.isRegistered());
    EXPECT_FALSE(service.setRequestedAfter(true));
    EXPECT_TRUE(service.setRequestedAfter(true));
    EXPECT_EQ(callsThroughDefaultServices(service), 1);
    service.setRequestedBefore(true);
    EXPECT_TRUE(service.setRequestedBefore(false));
    EXPECT_TRUE(service.isRegistered());
    service.setRequestedAfter(false);
    EXPECT_FALSE(service.isRegistered());
}

TEST_F(DebugServiceTest, ACopyIsNeverRegistered) {
    CountingDebugService service(true, true);
    service.setFilter("x");
    {
        CountingDebugService copy(service);
        EXPECT_FALSE(copy.isRegistered());
        EXPECT_TRUE(copy.requestedBefore());
        EXPECT_EQ(copy.filter(), "x");
        EXPECT_EQ(callsThroughDefaultServices(copy), 0);
    }
    EXPECT_TRUE(service.isRegistered());
    EXPECT_EQ(callsThroughDefaultServices(service), 1);
}

TEST(DebugServiceFilterTest, SearchesCaseBlind) {
    const struct {
        const char* filter;
        const char* text;
        bool matches;
    } cases[] = {
        {"", "", true},
        {"", "anything", true},
        {"scope_", "scope_top_after_X", true},
        {"CONSTANTFOLD", "fcn_f_before_ConstantFold", true},
        {"^fcn_f_before", "fcn_f_before_X", true},
        {"^before", "fcn_f_before_X", false},
        {"after_(A|B)$", "scope_after_B", true},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CG::DebugService::matchesFilter(c.filter, c.text), c.matches)
            << c.filter << " / " << c.text;
    CountingDebugService service(false, false);
    service.setFilter("(");
    EXPECT_ANY_THROW(service.matchesFilter("x"));
}

TEST_F(DebugServiceTest, FileNamesStayInTheLogDirectory) {
    CountingDebugService service(false, false);
    LoggingFcnPass fold(nullptr, "ConstantFold");
    CG::Scope* bar = makeScope("bar");
    CG::Fcn* foo = addFcn(bar, "foo");
    const fs::path first = service.createFileName(foo, "_before_", &fold, "html");
    EXPECT_EQ(first, dir / "fcn_foo_scope_bar_before_ConstantFold_1.html");
    EXPECT_NE(service.createFileName(foo, "_before_", &fold, "html"), first.string());
    EXPECT_EQ(
        fs::path(service.createFileName(static_cast<const CG::Scope*>(nullptr), "_after_", &fold, "txt")),
        dir / "scope__after_ConstantFold_1.txt");
    EXPECT_EQ(fs::path(service.createFileName(bar, "_after_", &fold, "txt")),
              dir / "scope_bar_after_ConstantFold_1.txt");

    // Names from the IR cannot leave the directory.
    CG::Scope* evil = makeScope("../../etc");
    CG::Fcn* slash = addFcn(evil, "a/b\\c");
    const fs::path p = service.createFileName(slash, "_before_", &fold, "txt");
    EXPECT_EQ(p.parent_path(), dir);
    EXPECT_EQ(p.filename().string().find(".."), std::string::npos);
    EXPECT_EQ(p.filename(), "fcn_a_b_c_scope_______etc_before_ConstantFold_1.txt");

    CG::AssertionRecorder recorder;
    service.createFileName(static_cast<const CG::Fcn*>(nullptr), "_t_", &fold, "txt");
    EXPECT_TRUE(recorder.contains("aFcn != 0"));
}

TEST_F(DebugServiceTest, DumpMessageLinksToTheFileOnAHotConsole) {
    const struct {
        bool hot;
        const char* file;
        const char* text;
    } cases[] = {
        {false, "x.html", "Generating x.html\n"},
        {false, "x.txt", "Generating x.txt\n"},
        {true, "x.html", "Generating <a href=\"tessel:web('file:///x.html')\">x.html</a>\n"},
        {true, "x.txt", "Generating <a href=\"tessel:edit('x.txt')\">x.txt</a>\n"},
        // A quote in the name stays inside the host's string.
        {true, "a')b.txt", "Generating <a href=\"tessel:edit('a'')b.txt')\">a')b.txt</a>\n"},
        {true, "<b>.txt", "Generating <a href=\"tessel:edit('&lt;b&gt;.txt')\">&lt;b&gt;.txt</a>\n"},
    };
    for (const auto& c : cases) {
        console.clear();
        oqSetPrintfHot(c.hot);
        CG::DebugService::displayGeneratingDumpMessage(c.file);
        EXPECT_EQ(console, c.text);
    }
}

TEST_F(DebugServiceTest, OutputFolderAndTestPoint) {
    CountingDebugService service(false, false);
    EXPECT_EQ(service.outputFolderName(), dir.string());
    kqsv::debug::DebugLog::instance().setLogDirectory("");
    EXPECT_EQ(service.outputFolderName(), "<AUTO>");
    kqsv::debug::DebugLog::instance().setLogDirectory(dir.string());
    const auto saved = kqsv::debug::getCurrentTestpoint();
    kqsv::debug::setCurrentTestpoint("suite", "point");
    EXPECT_EQ(service.testPoint(), "suite point");
    kqsv::debug::setCurrentTestpoint(saved.first, saved.second);
}

// --- the pretty-print service ---

// Adds a variable to its scope, so the dump after it differs from the dump before.
class GrowingScopePass : public CG::ScopeTransform {
  public:
    explicit GrowingScopePass(std::string aName) : fName(std::move(aName)) {}
    std::string name() const override { return fName; }

  protected:
    void processScope(CG::Scope* aScope) const override {
        cg_var_create(aScope, CG::TypeFactory(aScope->ctx()).doubleType(),
                      aScope->ctx()->cgString("v" + std::to_string(++fCount)));
    }

  private:
    std::string fName;
    mutable int fCount = 0;
};

class TracedPass : public LoggingFcnPass {
  public:
    TracedPass() : LoggingFcnPass(nullptr, "Traced") {}
};

TEST_F(DebugServiceTest, DumpsBeforeAndAfterExactlyTheSelectedTransforms) {
    CG::PrettyPrintService service(true, true);
    service.setOutputFormat(CG::PrettyPrintService::TEXT);
    service.setFilter("(before_A|after_B)");
    CG::DefaultServices services;
    LoggingScopePass a(nullptr, "A"), b(nullptr, "B");
    LoggingFcnPass fb(nullptr, "B");
    a.apply(S, services);
    b.apply(S, services);
    fb.apply(f, services);
    EXPECT_EQ(files(), (std::set<std::string>{"scope_S_before_A_1.txt", "scope_S_after_B_1.txt",
                                              "fcn_f_scope_S_after_B_1.txt"}));
    EXPECT_FALSE(read(dir / "scope_S_before_A_1.txt").empty());
    EXPECT_NE(console.find("Generating " + (dir / "scope_S_before_A_1.txt").string() + "\n"),
              std::string::npos);

    // Other formats: their extension and a file of their own kind.
    service.setFilter("");
    service.setRequestedBefore(false);
    service.setOutputFormat(CG::PrettyPrintService::HTML);
    a.apply(S, services);
    service.setOutputFormat(CG::PrettyPrintService::DOT);
    a.apply(S, services);
    EXPECT_EQ(read(dir / "scope_S_after_A_1.html").rfind("<html>", 0), 0u);
    EXPECT_EQ(read(dir / "scope_S_after_A_1.dot").rfind("digraph", 0), 0u);
}

TEST_F(DebugServiceTest, RemovesADumpIdenticalToTheLastOneThatStayed) {
    CG::PrettyPrintService service(false, true);
    service.setOutputFormat(CG::PrettyPrintService::TEXT);
    CG::DefaultServices services;
    LoggingScopePass same(nullptr, "Same");
    GrowingScopePass grow("Grow");

    same.apply(S, services);
    EXPECT_EQ(service.lastFileName(), "") << "the option is off";
    service.setRemoveIdenticalFiles(true);
    same.apply(S, services);
    const std::string first = (dir / "scope_S_after_Same_2.txt").string();
    EXPECT_EQ(service.lastFileName(), first);
    same.apply(S, services);
    EXPECT_FALSE(fs::exists(dir / "scope_S_after_Same_3.txt"));
    EXPECT_EQ(service.lastFileName(), first);
    grow.apply(S, services);
    EXPECT_TRUE(fs::exists(dir / "scope_S_after_Grow_1.txt"));
    EXPECT_EQ(service.lastFileName(), (dir / "scope_S_after_Grow_1.txt").string());

    EXPECT_FALSE(CG::PrettyPrintService::identicalFiles(first, (dir / "missing.txt").string()));
}

TEST_F(DebugServiceTest, GlobalScopeDumpIsNamedAfterTheFunction) {
    CG::PrettyPrintService service(true, false);
    service.setOutputFormat(CG::PrettyPrintService::TEXT);
    cg_var_create(ctx->rootScope(), CG::TypeFactory(ctx).doubleType(), ctx->cgString("globalMarker"));
    LoggingFcnPass pass(nullptr, "P");
    pass.apply(f, CG::DefaultServices());
    EXPECT_EQ(read(dir / "fcn_f_scope_S_before_P_1.txt").find("globalMarker"), std::string::npos);
    service.setRequestedGlobalScope(true);
    pass.apply(f, CG::DefaultServices());
    EXPECT_NE(read(dir / "fcn_f_scope_S_before_P_2.txt").find("globalMarker"), std::string::npos);
}

bool writeMarker(const CG_Obj*, const std::string& aPath) {
    std::ofstream(aPath) << "marker\n";
    return true;
}

TEST_F(DebugServiceTest, FormatsArePluggable) {
    CG::PrettyPrintService service(true, false);
    service.setOutputFormat(CG::PrettyPrintService::TYXO);
    LoggingFcnPass pass(nullptr, "P");
    const CG::PrettyPrintService::Printer saved =
        CG::PrettyPrintService::printer(CG::PrettyPrintService::TYXO);
    CG::PrettyPrintService::setPrinter(CG::PrettyPrintService::TYXO, nullptr);
    pass.apply(f, CG::DefaultServices());
    EXPECT_TRUE(files().empty()) << "no printer, no file";
    EXPECT_EQ(console, "");
    CG::PrettyPrintService::setPrinter(CG::PrettyPrintService::TYXO, &writeMarker);
    pass.apply(f, CG::DefaultServices());
    // The debug log numbers a base name over the whole process (earlier tests may have used it): the one
    // file of this test's directory is the dump.
    const std::set<std::string> written = files();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.begin()->rfind("fcn_f_scope_S_before_P_", 0), 0u) << *written.begin();
    EXPECT_EQ(read(dir / *written.begin()), "marker\n");
    CG::PrettyPrintService::setPrinter(CG::PrettyPrintService::TYXO, saved);

    CG::AssertionRecorder recorder;
    service.setOutputFormat(static_cast<CG::PrettyPrintService::OutputFormat>(7));
    EXPECT_EQ(service.extension(), "dot");
    EXPECT_TRUE(recorder.contains("outputFormat() == DOT"));
}

TEST_F(DebugServiceTest, TyxoDumpsReadBackAsIrText) {
    CG::PrettyPrintService service(true, false);
    service.setOutputFormat(CG::PrettyPrintService::TYXO);
    LoggingFcnPass pass(nullptr, "P");
    pass.apply(f, CG::DefaultServices());
    ASSERT_EQ(files().size(), 1u);
    const std::string text = read(dir / *files().begin());
    ASSERT_FALSE(text.empty());
    CG::tyxoTest::IrScope parsed = CG::tyxoTest::TextScope::parse(ctx, text, Orrindale::System::Level(192));
    EXPECT_NE(parsed.findFcn("f"), nullptr) << text;
}

TEST_F(DebugServiceTest, TraceCategoryIsOnWhileTheAfterDumpIsPending) {
    using Tag = CG::ExpressionFoldingTraceTag;
    CG::PrettyPrintService::setTraceCategoryRow(CG::PrettyPrintService::ExpressionFoldingRow,
                                                CG::PrettyPrintService::traceCategoryRow<TracedPass, Tag>());
    // Seen from inside the pass: whether the category is registered while it runs.
    struct Probe : TracedPass {
        mutable bool fSeen = false;
        void processFcn(CG::Fcn* aFcn) const override { fSeen = Tag::categoryIsRegistered(aFcn->ctx()); }
    };
    Probe traced;
    LoggingFcnPass plain(nullptr, "Plain");
    CG::DefaultServices services;
    {
        CG::PrettyPrintService before(true, false);
        traced.apply(f, services);
        EXPECT_FALSE(traced.fSeen);
    }
    {
        CG::PrettyPrintService after(false, true);
        after.setFilter("nothing matches this");
        fs::remove_all(dir);
        traced.apply(f, services);
        EXPECT_TRUE(traced.fSeen);
        EXPECT_FALSE(Tag::categoryIsRegistered(ctx))
            << "unregistered even when the filter kept the dump back";
        EXPECT_TRUE(files().empty());
        plain.apply(f, services);
        EXPECT_FALSE(Tag::categoryIsRegistered(ctx));

        // Registered by someone else: the prepass leaves it, the postpass removes it.
        Tag::registerCategory(ctx);
        traced.apply(f, services);
        EXPECT_TRUE(traced.fSeen);
        EXPECT_FALSE(Tag::categoryIsRegistered(ctx));
    }
    CG::PrettyPrintService::setTraceCategoryRow(CG::PrettyPrintService::ExpressionFoldingRow, {});
}

TEST(TransformTraceTagTest, PrintsItsDiagnosis) {
    CG::GlobalsToLocalsTraceTag tag;
    EXPECT_EQ(tag.toPrettyPrintString().asString(), "GlobalsToLocalsTraceTag Diagnosis :");
    tag.addMessage("first");
    tag.addMessage("second");
    EXPECT_EQ(tag.toPrettyPrintString().asString(),
              "GlobalsToLocalsTraceTag Diagnosis :<br>\nfirst<br>\nsecond");
    EXPECT_EQ(CG::ExpressionFoldingTraceTag().name(), "ExpressionFoldingTraceTag");
}

} // namespace
