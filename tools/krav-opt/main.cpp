// The command-line face of the library: reads IR text, runs transforms by name, prints IR text.
//
//   krav-opt [FILE] [-passes=A,B,...] [-fcn=NAME] [-o OUT] [--flag Key=Value ...] [--list-flags] [--version]
//            [--list-passes] [--run=FCN(args)] [--print-after=NAME|all] [--verify-each[=CHECK,...]] [--time-passes]
//            [--check-sound] [--scramble=SEED] [--help]
//
// Options come in any order. Without FILE it runs on the bundled example; FILE - reads the standard
// input. -fcn=NAME prints only that function, as a text that parses on its own. Every pass name is
// checked before anything runs, so a misspelt name changes nothing. --print-after prints the IR to
// stderr after the named passes of the command line, --verify-each runs the sanity checker on the input
// and after every transform (findings make the run fail; --verify-each=A,B runs the named checks
// instead: "sanity" or invariants such as IdealTyping, whose warnings go to stderr and let the run go
// on), --time-passes prints how long each transform took, --list-passes prints the registered names ("fcn NAME" or "scope NAME", one a line), then
// krav-opt's own ("krav-opt fcn NAME"). --check-sound builds the function -fcn names (else the file's
// last function) twice, runs the passes on one copy, interprets both on every combination of candidate
// inputs and prints "sound", "not sound: " with the first differing inputs, or "cannot check: " with the
// reason; only "sound" of a complete check exits 0. -o writes the result beside OUT first and renames it
// over OUT. A failed read or write, an interpreter error of --run and an internal failure reported on
// the way exit 1 with the reason on stderr; usage errors exit 2. --scramble=SEED reorders the node list
// and the local declarations of every function before each transform, from SEED (what a function
// computes stays the same; a pass that depends on those orders shows it).
#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysisservice.hpp"
#include "files.hpp"
#include "ownpasses.hpp"
#include "run.hpp"
#include "toolservice.hpp"
#include "kq/registry.hpp"
#include "krav_xform/dom_core/service/scrambleservice.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/featureflags.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/xform/transform.hpp"
#include "krav_xform/version.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

// The bundled example (example.tyxo), compiled in.
extern const char* const kKravOptExample;

namespace {

using CG::driver::ScopeTarget;

// The passes of the command line as one scope transform, for the soundness check.
class DriverAsScopeTransform : public CG::ScopeTransform {
  public:
    explicit DriverAsScopeTransform(CG::driver::Driver& aDriver) : fDriver(aDriver) {}
    std::string name() const override { return "krav-opt passes"; }

  protected:
    void processScope(CG::Scope*) const override {}
    // The passes run under an analysis manager as in a plain run, so that the check covers what they
    // reuse from each other.
    void processScopeWithService(CG::Scope* aScope, const CG::Service& aService) const override {
        ScopeTarget target(aScope);
        if (!aScope || !aScope->ctx()) {
            fDriver.execute(target, aService);
            return;
        }
        kravopt::AnalysisService analyses(aScope->ctx());
        CG::ServiceContainer services;
        services.addService(&analyses);
        services.addService(const_cast<CG::Service*>(&aService));
        fDriver.execute(target, services);
        analyses.manager().fcnEnd(nullptr);
    }

  private:
    CG::driver::Driver& fDriver;
};

std::vector<std::string> splitNames(const std::string& aList) {
    std::vector<std::string> out;
    std::stringstream in(aList);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

const char* const kUsage =
    "usage: krav-opt [FILE] [-passes=A,B,...] [-fcn=NAME] [-o OUT] [--flag Key=Value] [--list-flags] "
    "[--list-passes] [--version] [--run=FCN(args)] [--print-after=NAME|all] [--verify-each[=CHECK,...]] "
    "[--time-passes] [--check-sound] [--scramble=SEED] [--help]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Every pass name the command line can give, of the driver's registries and of krav-opt's own list.
bool isPassName(const std::string& aName) {
    for (const std::vector<std::string>& names :
         {CG::driver::Driver::fcnTransformNames(), CG::driver::Driver::scopeTransformNames()})
        if (std::find(names.begin(), names.end(), aName) != names.end())
            return true;
    for (const kravopt::OwnPass& p : kravopt::ownPasses())
        if (aName == p.fName)
            return true;
    return false;
}

// "krav-opt: unknown transform 'N'" with the registered names that resemble it.
void reportUnknownPass(const std::string& aName, const char* aWhere) {
    std::fprintf(stderr, "krav-opt: unknown transform '%s'%s", aName.c_str(), aWhere);
    const std::vector<CG::driver::TransformNameMatch> close =
        CG::driver::Driver::closeTransformNames(aName.c_str());
    if (close.empty())
        std::fprintf(stderr, " (no registered transform resembles it)\n");
    else {
        std::fprintf(stderr, "; did you mean");
        for (size_t k = 0; k < close.size(); ++k)
            std::fprintf(stderr, "%s '%s'", k ? "," : "", close[k].name.c_str());
        std::fprintf(stderr, "?\n");
    }
}

// Standard output, whose failures end the run with the reason.
bool toStdout(const std::string& aText) {
    std::string error;
    if (kravopt::writeStdout(aText, error))
        return true;
    std::fprintf(stderr, "krav-opt: cannot write the standard output: %s\n", error.c_str());
    return false;
}

void printReports(const CG::AssertionRecorder& aReports) {
    for (const CG::AssertionReport& r : aReports.reports())
        if (r.file.empty())
            std::fprintf(stderr, "krav-opt: assertion failed: %s\n", r.text.c_str());
        else
            std::fprintf(stderr, "krav-opt: assertion failed: %s:%d: %s\n", r.file.c_str(), r.line,
                         r.text.c_str());
}

// The tester's report that only output 0 of several is compared; the check goes on after it.
bool isOutputCountReport(const CG::AssertionReport& aReport) {
    return aReport.file == "krav_xform/testing/tyxotester" &&
           aReport.text.rfind("Unsupported number of outputs", 0) == 0;
}

// --check-sound: the verdict on stdout. 0 only for "sound" from a check that compared everything.
int checkSoundness(CG::driver::Driver& aDriver, const std::string& aText, const std::string& aShownPath,
                   const std::string& aFcnName) {
    // The tester reports what it cannot check and goes on; the reports make the verdict.
    CG::AssertionRecorder reports;
    DriverAsScopeTransform transform(aDriver);
    CG::TyxoTester tester(&transform, aText, CG::TyxoTester::Options(nullptr).setFcnUnderTest(aFcnName));
    bool sound = false;
    try {
        sound = tester.transformIsSound();
    } catch (const CG::tyxoTest::ParseError& e) {
        std::fprintf(stderr, "%s:%s\n", aShownPath.c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krav-opt: %s\n", e.what());
        return 1;
    }
    CG::Fcn* fcn = tester.before().fcn();
    if (!fcn && !aFcnName.empty()) {
        std::fprintf(stderr, "krav-opt: no function '%s' in the text\n", aFcnName.c_str());
        return 1;
    }
    std::string verdict;
    bool complete = true;
    for (const CG::AssertionReport& r : reports.reports()) {
        if (isOutputCountReport(r))
            complete = false;
        else if (verdict.empty())
            verdict = "cannot check: " + r.text;
    }
    if (!fcn)
        verdict = "cannot check: the text has no function";
    if (verdict.empty() && !sound)
        for (int k = 0; k < fcn->numInputs() && verdict.empty(); ++k)
            if (!CG::TyxoTester::supportsType(fcn->inputType(k))) {
                const CG::Var* v = fcn->inputVar(k);
                verdict = std::string("cannot check: no candidate values for input '") +
                          (v->name() ? v->name() : "?") + "'";
            }
    // A transform that drops outputs of the function (nothing reads them) leaves other outputs at the
    // compared places: the values compared are not the same outputs.
    if (verdict.empty() && !sound)
        if (CG::Fcn* after = tester.after().fcn(); after && after->numOutputs() != fcn->numOutputs())
            verdict = "cannot check: the function under test gives " + std::to_string(after->numOutputs()) +
                      " outputs here, not " + std::to_string(fcn->numOutputs());
    if (verdict.empty() && sound)
        verdict = "sound";
    // The function failed before the transform did anything (a construct the interpreter cannot run, an
    // error of the program), or gave no value at all (an output never written): the check stopped there
    // and decided nothing.
    else if (verdict.empty() && !tester.before().result())
        verdict = "cannot check: " + std::string(fcn->name() ? fcn->name() : "?") + "(" + tester.mismatchInput() +
                  (tester.before().interpErrorMessage().empty() ? ") gives no value before the transform"
                                                                : ") fails before the transform\n" +
                                                                      tester.before().interpErrorMessage());
    else if (verdict.empty())
        verdict = "not sound: " + tester.mismatchInput() + "\n" +
                  (tester.mismatchGlobal().empty() ? "" : "global " + tester.mismatchGlobal() + "\n") +
                  tester.before().interpErrorMessage() + tester.after().interpErrorMessage();
    printReports(reports);
    if (!complete)
        std::fprintf(stderr, "krav-opt: only output 0 of %d of '%s' is compared\n", fcn->numOutputs(),
                     fcn->name());
    if (!toStdout(verdict + (verdict.back() == '\n' ? "" : "\n")))
        return 1;
    return verdict == "sound" && complete ? 0 : 1;
}

// Everything but the closing of the standard output, which main checks.
int run(int argc, char** argv) {
    // --flag Key=Value sets a feature flag or testing hook for this run; --list-flags prints them all.
    std::vector<std::unique_ptr<kq::ScopedValue>> flags;
    bool listFlags = false, listPasses = false, version = false, help = false;
    bool checkSound = false;
    std::unique_ptr<CG::ScrambleService> scramble;
    std::string file, out, fcnName;
    bool haveFile = false;
    std::vector<std::string> runs;
    std::vector<std::string> passes;
    kravopt::ToolService::Options toolOptions;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            help = true;
        } else if (std::strcmp(a, "--version") == 0) {
            version = true;
        } else if (std::strcmp(a, "--list-passes") == 0) {
            listPasses = true;
        } else if (std::strcmp(a, "--list-flags") == 0) {
            listFlags = true;
        } else if (std::strcmp(a, "--flag") == 0) {
            std::string key;
            std::int32_t value = 0;
            if (i + 1 == argc || !kq::parseAssignment(argv[i + 1], key, value)) {
                std::fprintf(stderr, "krav-opt: --flag expects Key=Value\n");
                return 2;
            }
            ++i;
            try {
                flags.push_back(std::make_unique<kq::ScopedValue>(key, value));
            } catch (const kq::UnknownKeyError& e) {
                std::fprintf(stderr, "krav-opt: %s\n", e.what());
                return 2;
            }
        } else if (std::strncmp(a, "-passes=", 8) == 0 || std::strncmp(a, "--passes=", 9) == 0) {
            for (std::string& n : splitNames(std::strchr(a, '=') + 1))
                passes.push_back(n);
        } else if (std::strncmp(a, "--print-after=", 14) == 0) {
            for (std::string& n : splitNames(a + 14))
                toolOptions.fPrintAfter.push_back(n);
        } else if (std::strcmp(a, "--verify-each") == 0) {
            toolOptions.fVerifyEach = true;
        } else if (std::strncmp(a, "--verify-each=", 14) == 0) {
            toolOptions.fVerifyEach = true;
            toolOptions.fChecks = splitNames(a + 14);
            for (const std::string& n : toolOptions.fChecks)
                if (!kravopt::ToolService::isCheckName(n)) {
                    std::string known;
                    for (const std::string& k : kravopt::ToolService::checkNames())
                        known += (known.empty() ? "" : ", ") + k;
                    std::fprintf(stderr, "krav-opt: unknown check '%s' in --verify-each (known: %s)\n", n.c_str(),
                                 known.c_str());
                    return 2;
                }
            if (toolOptions.fChecks.empty())
                return usage();
        } else if (std::strcmp(a, "--check-sound") == 0) {
            checkSound = true;
        } else if (std::strncmp(a, "--scramble=", 11) == 0) {
            char* end = nullptr;
            errno = 0;
            const unsigned long seed = std::strtoul(a + 11, &end, 10);
            if (a[11] == '\0' || *end != '\0' || errno != 0 || seed > 0xffffffffUL) {
                std::fprintf(stderr, "krav-opt: --scramble expects a seed from 0 to 4294967295\n");
                return 2;
            }
            // Registered with the debug services while it lives: it acts before every transform.
            scramble = std::make_unique<CG::ScrambleService>(true, false);
            scramble->setSeed(static_cast<unsigned>(seed));
        } else if (std::strcmp(a, "--time-passes") == 0) {
            toolOptions.fTimePasses = true;
        } else if (std::strncmp(a, "--run=", 6) == 0) {
            runs.push_back(a + 6);
        } else if (std::strncmp(a, "-fcn=", 5) == 0) {
            fcnName = a + 5;
        } else if (std::strcmp(a, "-o") == 0) {
            if (i + 1 == argc)
                return usage();
            out = argv[++i];
        } else if (a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "krav-opt: unknown option '%s'\n", a);
            return usage();
        } else if (!haveFile) {
            file = a;
            haveFile = true;
        } else {
            return usage();
        }
    }
    if (help)
        return toStdout(kUsage) ? 0 : 1;
    if (version || listPasses || listFlags) {
        std::string text;
        if (version)
            text += std::string("krav-opt ") + krav_xform::version() + "\n";
        if (listPasses)
            for (const std::string& l : kravopt::passListing())
                text += l + "\n";
        if (listFlags) {
            std::ostringstream switches;
            kq::printSwitches(switches);
            text += switches.str();
        }
        return toStdout(text) ? 0 : 1;
    }
    if (haveFile && file.empty()) {
        std::fprintf(stderr, "krav-opt: the file name is empty\n");
        return usage();
    }

    // Every name must be registered before anything runs.
    CG::driver::Driver driver;
    for (const std::string& n : passes) {
        if (kravopt::addPass(driver, n))
            continue;
        reportUnknownPass(n, "");
        return 1;
    }
    for (const std::string& n : toolOptions.fPrintAfter)
        if (n != "all" && !isPassName(n)) {
            reportUnknownPass(n, " in --print-after");
            return 1;
        }

    const std::string& path = file;
    const std::string shownPath = path.empty() ? std::string("example.tyxo") : path;
    std::string text;
    if (path.empty()) {
        text = kKravOptExample;
    } else if (std::string error; !kravopt::readText(path, text, error)) {
        if (path == "-")
            std::fprintf(stderr, "krav-opt: cannot read the standard input: %s\n", error.c_str());
        else
            std::fprintf(stderr, "krav-opt: cannot read '%s': %s\n", path.c_str(), error.c_str());
        return 1;
    }

    if (checkSound)
        return checkSoundness(driver, text, shownPath, fcnName);

    // An internal failure is reported and the run goes on as the reporting code allows; the result is
    // then not to be trusted, so it is not written.
    CG::AssertionRecorder reports;
    struct CtxGuard {
        CG_Ctx* fCtx;
        ~CtxGuard() { cg_ctx_destroy(fCtx); }
    } ctx{cg_ctx_create()};
    std::string result;
    // A whole scope's text goes to -o OUT in pieces as it is printed (and replaces OUT at the end).
    std::optional<kravopt::TextWriter> writer;
    bool runFailed = false;
    try {
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx.fCtx, text);
        ScopeTarget target(scope.scope());
        kravopt::ToolService tool(toolOptions);
        if (toolOptions.fVerifyEach) {
            const std::string findings = tool.verify(scope.scope(), "");
            if (!findings.empty())
                throw std::runtime_error("the input is not sane:\n" + findings);
        }
        // Made after the scope and so gone before it: what it holds points into the scope's IR.
        kravopt::AnalysisService analyses(ctx.fCtx);
        CG::DefaultServices services;
        services.addService(&analyses);
        services.addService(&tool);
        // One pass at a time, so that --print-after knows each by the name it was asked for by.
        for (std::size_t i = 0; i < driver.transforms().size(); ++i) {
            boost::shared_ptr<CG::driver::Transform> pass = driver.transforms()[i];
            // The last pass keeps nothing for a pass after it.
            analyses.manager().setPassFollows(i + 1 < driver.transforms().size());
            target.accept(*pass, services);
            tool.afterPass(passes[i], scope.scope());
        }
        analyses.manager().fcnEnd(nullptr);
        if (tool.failed())
            throw std::runtime_error("a transform broke the IR:\n" + tool.failures());
        if (!runs.empty())
            for (const std::string& r : runs)
                result += kravopt::runFunction(scope, r, runFailed);
        else if (fcnName.empty() && !out.empty()) {
            writer.emplace(out);
            CG::emitTyxo(scope.scope(), [&](std::string_view aPiece) { writer->write(aPiece); });
        } else if (fcnName.empty())
            result = CG::emitTyxo(scope.scope());
        else if (CG::Fcn* f = scope.findFcn(fcnName.c_str()))
            result = CG::tyxoTest::IrFcn(f).tyxo();
        else
            throw std::runtime_error("no function '" + fcnName + "' in the text");
    } catch (const CG::tyxoTest::ParseError& e) {
        std::fprintf(stderr, "%s:%s\n", shownPath.c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        printReports(reports);
        std::fprintf(stderr, "krav-opt: %s\n", e.what());
        return 1;
    }
    if (!reports.empty()) {
        printReports(reports);
        std::fprintf(stderr, "krav-opt: internal failures were reported; nothing is written\n");
        return 1;
    }
    if (out.empty()) {
        if (!toStdout(result))
            return 1;
    } else if (std::string error; writer ? !writer->commit(error) : !kravopt::writeText(out, result, error)) {
        std::fprintf(stderr, "krav-opt: cannot write '%s': %s\n", out.c_str(), error.c_str());
        return 1;
    }
    return runFailed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with a reason instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // One run reads, transforms and prints one text: memory a phase frees stays with the heap for the
    // next one instead of going back to the system and being faulted in again (for a large scope a
    // good part of a pass's time went to zeroing such pages).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
#endif
    int rc = run(argc, argv);
    std::string error;
    if (!kravopt::closeStdout(error) && rc == 0) {
        std::fprintf(stderr, "krav-opt: cannot write the standard output: %s\n", error.c_str());
        rc = 1;
    }
    return rc;
}
