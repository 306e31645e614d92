// The command-line face of the library: reads IR text, runs transforms by name, prints IR text.
//
//   krav-opt [FILE] [-passes=A,B,...] [-fcn=NAME] [-o OUT] [--flag Key=Value ...] [--list-flags] [--version]
//            [--list-passes] [--run=FCN(args)] [--print-after=NAME|all] [--verify-each] [--time-passes] [--check-sound]
//
// Without FILE it runs on the bundled example; FILE - reads the standard input. -fcn=NAME prints only that
// function, as a text that parses on its own. Every pass name is checked before anything runs, so a
// misspelt name changes nothing. --print-after prints the IR to stderr after the named transforms,
// --verify-each runs the sanity checker on the input and after every transform (findings make the run
// fail), --time-passes prints how long each transform took, --list-passes prints the registered names
// ("fcn NAME" or "scope NAME", one a line), then krav-opt's own ("krav-opt fcn NAME"). --check-sound builds the file's last function
// twice, runs the passes on one copy, interprets both on every combination of candidate inputs and prints
// "sound" or "not sound: " with the first differing inputs (the run then fails).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "run.hpp"
#include "toolservice.hpp"
#include "ownpasses.hpp"
#include "kq/registry.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/featureflags.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/xform/transform.hpp"
#include "krav_xform/version.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"

// The bundled example (example.tyxo), compiled in.
extern const char* const kKravOptExample;

namespace {

class ScopeTarget : public CG::driver::ScopeTransformable {
  public:
    explicit ScopeTarget(CG::Scope* aScope) : fScope(aScope) {}
    CG::Scope* getScope() override { return fScope; }

  private:
    CG::Scope* fScope;
};

// The passes of the command line as one scope transform, for the soundness check.
class DriverAsScopeTransform : public CG::ScopeTransform {
  public:
    explicit DriverAsScopeTransform(CG::driver::Driver& aDriver) : fDriver(aDriver) {}
    std::string name() const override { return "krav-opt passes"; }

  protected:
    void processScope(CG::Scope*) const override {}
    void processScopeWithService(CG::Scope* aScope, const CG::Service& aService) const override {
        ScopeTarget target(aScope);
        fDriver.execute(target, aService);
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

int usage() {
    std::fprintf(stderr, "usage: krav-opt [FILE] [-passes=A,B,...] [-fcn=NAME] [-o OUT] [--flag Key=Value] [--list-flags] [--list-passes] [--version] [--run=FCN(args)] [--print-after=NAME|all] [--verify-each] [--time-passes] [--check-sound]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("krav-opt %s\n", krav_xform::version());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--list-passes") == 0) {
        for (const std::string& l : kravopt::passListing())
            std::printf("%s\n", l.c_str());
        return 0;
    }
    // --flag Key=Value sets a feature flag or testing hook for this run; --list-flags prints them all.
    std::vector<std::unique_ptr<kq::ScopedValue>> flags;
    bool listFlags = false;
    bool checkSound = false;
    std::string file, out, fcnName;
    std::vector<std::string> runs;
    std::vector<std::string> passes;
    kravopt::ToolService::Options toolOptions;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--list-flags") == 0) {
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
        } else if (std::strcmp(a, "--check-sound") == 0) {
            checkSound = true;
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
        } else if (file.empty()) {
            file = a;
        } else {
            return usage();
        }
    }
    if (listFlags) {
        kq::printSwitches(std::cout);
        return 0;
    }

    // Every name must be registered before anything runs.
    CG::driver::Driver driver;
    for (const std::string& n : passes) {
        if (kravopt::addPass(driver, n))
            continue;
        std::fprintf(stderr, "krav-opt: unknown transform '%s'", n.c_str());
        std::vector<CG::driver::TransformNameMatch> close = CG::driver::Driver::closeTransformNames(n.c_str());
        if (close.empty())
            std::fprintf(stderr, " (no registered transform resembles it)\n");
        else {
            std::fprintf(stderr, "; did you mean");
            for (size_t k = 0; k < close.size(); ++k)
                std::fprintf(stderr, "%s '%s'", k ? "," : "", close[k].name.c_str());
            std::fprintf(stderr, "?\n");
        }
        return 1;
    }

    const std::string& path = file;
    std::string text;
    if (path.empty()) {
        text = kKravOptExample;
    } else if (path == "-") {
        std::stringstream ss;
        ss << std::cin.rdbuf();
        text = ss.str();
    } else {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "krav-opt: cannot read '%s'\n", path.c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }

    if (checkSound) {
        try {
            DriverAsScopeTransform transform(driver);
            CG::TyxoTester tester(&transform, text, CG::TyxoTester::Options(nullptr));
            if (tester.transformIsSound()) {
                std::fputs("sound\n", stdout);
                return 0;
            }
            std::printf("not sound: %s\n%s%s", tester.mismatchInput().c_str(),
                        tester.before().interpErrorMessage().c_str(), tester.after().interpErrorMessage().c_str());
        } catch (const CG::tyxoTest::ParseError& e) {
            std::fprintf(stderr, "%s:%s\n", path.c_str(), e.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "krav-opt: %s\n", e.what());
        }
        return 1;
    }

    CG_Ctx* ctx = cg_ctx_create();
    int rc = 0;
    try {
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, text);
        ScopeTarget target(scope.scope());
        if (toolOptions.fVerifyEach) {
            const std::string findings = kravopt::ToolService::check(scope.scope());
            if (!findings.empty())
                throw std::runtime_error("the input is not sane:\n" + findings);
        }
        kravopt::ToolService tool(toolOptions);
        CG::DefaultServices services;
        services.addService(&tool);
        driver.execute(target, services);
        if (tool.failed())
            throw std::runtime_error("a transform broke the IR:\n" + tool.failures());
        std::string result;
        if (!runs.empty())
            for (const std::string& r : runs)
                result += kravopt::runFunction(scope, r);
        else if (fcnName.empty())
            result = CG::emitTyxo(scope.scope());
        else if (CG::Fcn* f = scope.findFcn(fcnName.c_str()))
            result = CG::tyxoTest::IrFcn(f).tyxo();
        else
            throw std::runtime_error("no function '" + fcnName + "' in the text");
        if (out.empty())
            std::fputs(result.c_str(), stdout);
        else {
            std::ofstream o(out);
            o << result;
            if (!o) {
                std::fprintf(stderr, "krav-opt: cannot write '%s'\n", out.c_str());
                rc = 1;
            }
        }
    } catch (const CG::tyxoTest::ParseError& e) {
        std::fprintf(stderr, "%s:%s\n", path.c_str(), e.what());
        rc = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krav-opt: %s\n", e.what());
        rc = 1;
    }
    cg_ctx_destroy(ctx);
    return rc;
}
