// The random-IR soundness runner: makes random functions (randomir.hpp) and runs every registered pass
// that the tester can check on each, alone, and the optimization pipeline, through the tester's
// before/after interpretation. A mismatch, an assertion report, an exception, a crash or a hang is
// written as a text that krav-opt reads back (with the command that shows it in its first lines).
//
//   fuzz_random_ir [--count N] [--seed S] [--seconds T] [--out DIR] [--passes A,B;C] [--skip A,B]
//                  [--mixes M] [--hang SECONDS] [--print SEED]
//
// --mixes M adds, for each function, M lists of two to four passes drawn from the single ones (drawn
// from the function's seed, so a report's list is what ran). A pass list that runs longer than --hang
// seconds (60) is reported as a hang.
//
// Function k has seed S + k, so "--seed S+k --count 1" runs it again. Each function runs in a child
// process, so a crash is caught and reported and the run goes on. The exit status is 1 when anything
// was found.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "randomir.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "ownpasses.hpp"

namespace {

class ScopeTarget : public CG::driver::ScopeTransformable {
  public:
    explicit ScopeTarget(CG::Scope* aScope) : fScope(aScope) {}
    CG::Scope* getScope() override { return fScope; }

  private:
    CG::Scope* fScope;
};

// A list of registered passes as one scope transform, as krav-opt --check-sound runs them.
class DriverAsScopeTransform : public CG::ScopeTransform {
  public:
    explicit DriverAsScopeTransform(CG::driver::Driver& aDriver) : fDriver(aDriver) {}
    std::string name() const override { return "fuzz passes"; }

  protected:
    void processScope(CG::Scope*) const override {}
    void processScopeWithService(CG::Scope* aScope, const CG::Service& aService) const override {
        ScopeTarget target(aScope);
        fDriver.execute(target, aService);
    }

  private:
    CG::driver::Driver& fDriver;
};

std::vector<std::string> split(const std::string& aText, char aSep) {
    std::vector<std::string> out;
    std::stringstream in(aText);
    std::string item;
    while (std::getline(in, item, aSep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

std::string join(const std::vector<std::string>& aNames) {
    std::string out;
    for (const std::string& n : aNames)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

// Shared with the child: the pass list it is working on, for the report of a crash.
struct Shared {
    char passes[512];
};

std::string gOutDir = "fuzz-out";

void writeReport(const std::string& aKind, std::uint64_t aSeed, const std::string& aPasses,
                 const std::string& aDetail, const std::string& aText) {
    std::string tag = aPasses;
    for (char& c : tag)
        if (c == ',')
            c = '+';
    const std::string path = gOutDir + "/" + aKind + "-" + tag + "-" + std::to_string(aSeed) + ".tyxo";
    std::ofstream o(path);
    o << "// " << aKind << " found by fuzz_random_ir --seed " << aSeed << " --count 1 --passes " << aPasses
      << "\n// reproduce: krav-opt " << path << " -passes=" << aPasses << " --check-sound\n";
    std::stringstream detail(aDetail);
    std::string l;
    while (std::getline(detail, l))
        o << "// " << l << "\n";
    o << aText;
    std::printf("%s: %s (%s)\n", aKind.c_str(), path.c_str(), aPasses.c_str());
    std::fflush(stdout);
}

// Runs one pass list on one text; returns what was found ("" when sound).
std::string check(const std::vector<std::string>& aPasses, const std::string& aText, std::string& aKind) {
    CG::driver::Driver driver;
    for (const std::string& n : aPasses)
        if (!kravopt::addPass(driver, n)) {
            aKind = "usage";
            return "not registered: " + n;
        }
    CG::AssertionRecorder assertions;
    std::string found;
    try {
        DriverAsScopeTransform transform(driver);
        CG::TyxoTester tester(&transform, aText, CG::TyxoTester::Options(nullptr));
        if (!tester.transformIsSound()) {
            aKind = "mismatch";
            found = "not sound: " + tester.mismatchInput() + "\n" + tester.before().interpErrorMessage() +
                    tester.after().interpErrorMessage() + tester.after().sanityCheckOutput();
        }
    } catch (const CG::tyxoTest::ParseError& e) {
        aKind = "generator";
        return std::string("the generated text does not parse: ") + e.what();
    } catch (const std::exception& e) {
        aKind = "exception";
        found = e.what();
    }
    if (!assertions.empty()) {
        aKind = "assertion";
        std::string list;
        for (const CG::AssertionReport& r : assertions.reports())
            list += r.file + ":" + std::to_string(r.line) + ": " + r.text + "\n";
        found = list + found;
    }
    return found;
}

int usage() {
    std::fprintf(stderr, "usage: fuzz_random_ir [--count N] [--seed S] [--seconds T] [--out DIR] "
                         "[--passes A,B;C] [--skip A,B] [--mixes M] [--hang SECONDS] [--print SEED]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long count = 10000;
    std::uint64_t seed = 1;
    double seconds = 0;
    int mixes = 0;
    unsigned hangSeconds = 60;
    std::string passSpec, skipSpec;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 == argc) {
                std::exit(usage());
            }
            return argv[++i];
        };
        if (a == "--count")
            count = std::stol(value());
        else if (a == "--seed")
            seed = std::stoull(value());
        else if (a == "--seconds")
            seconds = std::stod(value());
        else if (a == "--out")
            gOutDir = value();
        else if (a == "--passes")
            passSpec = value();
        else if (a == "--skip")
            skipSpec = value();
        else if (a == "--mixes")
            mixes = std::stoi(value());
        else if (a == "--hang")
            hangSeconds = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--print") {
            std::fputs(krav_fuzz::randomFunctionText(std::stoull(value())).c_str(), stdout);
            return 0;
        } else
            return usage();
    }

    // Every registered pass alone, then the pipeline of the benchmark where it is registered.
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> singles;
    if (!passSpec.empty()) {
        for (const std::string& l : split(passSpec, ';'))
            lists.push_back(split(l, ','));
    } else {
        const std::vector<std::string> skip = split(skipSpec, ',');
        std::set<std::string> all;
        for (const std::string& n : CG::driver::Driver::fcnTransformNames())
            all.insert(n);
        for (const std::string& n : CG::driver::Driver::scopeTransformNames())
            all.insert(n);
        for (const kravopt::OwnPass& p : kravopt::ownPasses())
            all.insert(p.fName);
        for (const std::string& n : all)
            if (std::find(skip.begin(), skip.end(), n) == skip.end()) {
                lists.push_back({n});
                singles.push_back(n);
            }
        std::vector<std::string> pipeline;
        for (const char* n : {"ConstantFold", "CopyPropagation", "DeadCodeElimination"})
            if (all.count(n) && std::find(skip.begin(), skip.end(), n) == skip.end())
                pipeline.push_back(n);
        if (pipeline.size() > 1)
            lists.push_back(pipeline);
    }
    std::string mk = "mkdir -p '" + gOutDir + "'";
    if (std::system(mk.c_str()) != 0) {
        std::fprintf(stderr, "fuzz_random_ir: cannot make %s\n", gOutDir.c_str());
        return 1;
    }

    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    const auto start = std::chrono::steady_clock::now();
    long done = 0, found = 0;
    for (long k = 0; k < count; ++k) {
        if (seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        const std::uint64_t s = seed + static_cast<std::uint64_t>(k);
        const std::string text = krav_fuzz::randomFunctionText(s);
        std::vector<std::vector<std::string>> all = lists;
        std::mt19937_64 mixRng(s ^ 0x9e3779b97f4a7c15ULL);
        for (int m = 0; m < mixes && !singles.empty(); ++m) {
            std::vector<std::string> mix;
            for (int len = 2 + static_cast<int>(mixRng() % 3); len > 0; --len)
                mix.push_back(singles[mixRng() % singles.size()]);
            all.push_back(mix);
        }
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            int rc = 0;
            for (const auto& l : all) {
                alarm(hangSeconds); // a hang is a finding too; each list has its own time
                const std::string names = join(l);
                std::snprintf(shared->passes, sizeof shared->passes, "%s", names.c_str());
                std::string kind;
                const std::string what = check(l, text, kind);
                if (!what.empty()) {
                    writeReport(kind, s, names, what, text);
                    rc = kind == "generator" || kind == "usage" ? 4 : 3;
                    if (rc == 4)
                        break;
                }
            }
            std::fflush(stdout);
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (++done % 1000 == 0)
            std::fprintf(stderr, "fuzz_random_ir: %ld functions, %ld with findings\n", done, found);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            continue;
        ++found;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
            return 1; // the generator or the command line is wrong: stop at once
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            continue;
        const std::string how = WIFSIGNALED(status)
                                    ? (WTERMSIG(status) == SIGALRM
                                           ? "hang (" + std::to_string(hangSeconds) + " s)"
                                                                   : "signal " + std::to_string(WTERMSIG(status)) +
                                                                         " (" + strsignal(WTERMSIG(status)) + ")")
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        writeReport("crash", s, shared->passes, how, text);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_random_ir: %ld functions (seeds %llu..%llu), %zu pass lists and %d mixes each, %.1f s, %ld with findings\n",
                done, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed + done - 1),
                lists.size(), mixes, took, found);
    return found ? 1 : 0;
}
