// The random-IR soundness runner: makes random functions (randomir.hpp) and runs every registered pass
// that the tester can check on each, alone, the optimization pipeline and random sequences, through the
// tester's before/after interpretation. A run that fails before the passes (a loop that never ends, a
// trapping division) must fail the same way after them, and one that ends must leave the same in the
// globals (runs.hpp). The text of the input, and of the IR after each pass, must parse back to the same
// text and the same results. A mismatch, a text that does not
// read back, an assertion report, an exception, a crash or a hang is written as a text that krav-opt
// reads back (with the commands that show it in its first lines).
//
//   fuzz_random_ir [--count N] [--seed S] [--seconds T] [--out DIR] [--passes A,B;C] [--skip A,B]
//                  [--mixes M] [--hang SECONDS] [--without F,G] [--with F,G] [--first] [--print SEED]
//                  [--scramble SEED] [--check-resolve] [--check-chains] [--solve-by-blocks]
//
// --mixes M adds, for each function, M lists of two to four passes drawn from the single ones (drawn
// from the function's seed, so a report's list is what ran). A pass list that takes more than --hang
// seconds (60) of user processor time is reported as a hang (not wall time: a loaded machine is no hang). --without leaves generator features out (usage lists them), and
// with "roundtrip" the print check; --with adds features outside the default set (classes, which the
// range and loop analyses take only as unknowns: run them with the class passes). --first stops after the first function with a finding. --scramble
// SEED runs every pass on scrambled input (node lists and local declarations reordered before each
// transform), which a sound pass does not mind. --check-resolve follows each incremental solve of the
// reaching uses after a round of removals with a full one, and reports sets that differ as an assertion;
// on odd seeds it also finds statements' positions by rank on every function (the form large ones take),
// and on every third seed keeps the spans of gone numbers in words (as stretches past 65535 take).
// --check-chains builds the chains anew each time a pass keeps or hands over its chains and each time a
// request is answered from what the analysis manager holds (kept or handed over by a pass before, or
// built at the same graph), and reports chains that differ from the new build as an assertion
// (chaincheck.hpp); the range analysis' chains hand sets of earlier definitions however small, and are
// compared with a build of lists, and the values it unites over the sets with those united over the lists.
// --solve-by-blocks makes every use-def solve go by blocks, as a function too large for the sets by
// position does, so that the kept chains' updates take their changes from the edges the last solve kept.
//
// Function k has seed S + k, so "--seed S+k --count 1" runs it again (with the same --without and --with). Each
// function runs in a child process, so a crash is caught and reported and the run goes on. The exit
// status is 1 when anything was found.
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysisservice.hpp"
#include "chaincheck.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "randomir.hpp"
#include "runs.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "krav_xform/dom_core/service/scrambleservice.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "ownpasses.hpp"

namespace {

// User processor time, not wall time: SIGVTALRM ends the child once it has spent the seconds itself. The
// kernel's time is left out: when memory runs short, reclaiming pages charges it to whoever faults, and a
// run of 0.2 s then passed a minute.
void armHang(unsigned seconds) {
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(seconds);
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

using CG::driver::ScopeTarget;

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
bool gRoundTrip = true; // --without roundtrip leaves the print check out
// --scramble SEED: the scramble service reorders node lists and local declarations before every
// transform, from SEED anew for each pass list (so krav-opt --scramble=SEED shows the same).
std::unique_ptr<CG::ScrambleService> gScramble;
std::string gScrambleSeed;
std::chrono::steady_clock::time_point gStart = std::chrono::steady_clock::now();
// The checks asked for (" --check-resolve --check-chains"): krav-opt has neither, so a report they make is
// shown again by the runner's command in its first line.
std::string gChecks;

struct Finding {
    std::string kind;      // "" when nothing was found
    std::string detail;
    std::string reproduce; // the krav-opt commands that show it, FILE standing for the report
};

void writeReport(const Finding& aFinding, std::uint64_t aSeed, const std::string& aPasses, const std::string& aText) {
    std::string tag = aPasses.empty() ? "input" : aPasses;
    for (char& c : tag)
        if (c == ',')
            c = '+';
    // A file name has at most 255 bytes: a long list is named by its ends, its length and a hash of it
    // (the file's first line holds the whole list).
    if (tag.size() > 120) {
        const std::size_t firstEnd = tag.find('+'), lastStart = tag.rfind('+') + 1;
        const long n = static_cast<long>(std::count(tag.begin(), tag.end(), '+')) + 1;
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(std::hash<std::string>{}(aPasses)));
        tag = tag.substr(0, std::min<std::size_t>(firstEnd, 48)) + "+" + std::to_string(n - 2) + "more+" +
              tag.substr(lastStart, 48) + "-" + hash;
    }
    const std::string path = gOutDir + "/" + aFinding.kind + "-" + tag + "-" + std::to_string(aSeed) + ".tyxo";
    std::string reproduce = aFinding.reproduce.empty() ? "krav-opt FILE -passes=" + aPasses + " --check-sound"
                                                       : aFinding.reproduce;
    if (gScramble)
        for (std::size_t at = 0; (at = reproduce.find("FILE -passes=", at)) != std::string::npos; at += 4)
            reproduce.replace(at, 4, "FILE --scramble=" + gScrambleSeed);
    for (std::size_t at; (at = reproduce.find("FILE")) != std::string::npos;)
        reproduce.replace(at, 4, path);
    std::ofstream o(path);
    if (!o)
        std::fprintf(stderr, "fuzz_random_ir: cannot write %s\n", path.c_str());
    o << "// " << aFinding.kind << " found by fuzz_random_ir --seed " << aSeed << " --count 1"
      << (gScramble ? " --scramble " + gScrambleSeed : std::string()) << gChecks
      << (aPasses.empty() ? std::string(" (the input, before any pass)") : " --passes '" + aPasses + "'") << "\n";
    std::stringstream lines(reproduce + "\n" + aFinding.detail);
    std::string l;
    bool first = true;
    while (std::getline(lines, l)) {
        o << "// " << (first ? "reproduce: " : "") << l << "\n";
        first = false;
    }
    o << aText;
    o.close();
    std::printf("%s: %s%s (%s) at %.1f s\n", aFinding.kind.c_str(), path.c_str(), o ? "" : " (not written)",
                aPasses.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count());
    std::fflush(stdout);
}

using krav_fuzz::differ;
using krav_fuzz::runAll;
using krav_fuzz::Runs;

// The function under test: "f", else the last one. A pass may add functions after it (the checked
// utilities of the overflow lowering).
CG::Fcn* lastFcn(CG::Scope* aScope) {
    CG::Fcn* last = nullptr;
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (CG::Fcn* f = CG::Fcn::cast(s)) {
            if (f->name() && std::strcmp(f->name(), "f") == 0)
                return f;
            last = f;
        }
    return last;
}

// The text of a state must parse back to the same text and, when aExpected is given, to the runs of
// the input before the passes (the state, checked sound, gives them too).
Finding roundTrip(const std::string& aPrinted, const Runs* aExpected, const std::string& aPasses) {
    const std::string prefix = aPasses.empty() ? "krav-opt FILE" : "krav-opt FILE -passes=" + aPasses;
    Finding f;
    if (aPrinted.find("// unstructured") != std::string::npos) {
        f.kind = "print";
        f.detail = "the printed text has an unstructured part";
        f.reproduce = prefix + " | grep unstructured";
        return f;
    }
    CG_Ctx* ctx = cg_ctx_create();
    try {
        CG::tyxoTest::IrScope parsed = CG::tyxoTest::TextScope::parse(ctx, aPrinted);
        const std::string again = CG::emitTyxo(parsed.scope());
        CG::Fcn* back = lastFcn(parsed.scope());
        std::string call;
        if (again != aPrinted) {
            f.kind = "print";
            f.detail = "the printed text prints otherwise when parsed back";
            f.reproduce = prefix + " | krav-opt - | diff - <(" + prefix + ")";
        } else if (!back) {
            f.kind = "print";
            f.detail = "the printed text has no function";
        } else if (aExpected) {
            // As for the passes' check: where the input met a limitation of the interpreter (a node it
            // does not import), a pass that removed that node is not a difference.
            if (std::string d = differ(*aExpected, runAll(back), call, true); !d.empty()) {
                f.kind = "print";
                f.detail = "the printed text, parsed back, runs otherwise: " + d;
                f.reproduce = "krav-opt FILE --run='" + call + "'\n" + prefix + " | krav-opt - --run='" + call + "'";
            }
        }
    } catch (const CG::tyxoTest::ParseError& e) {
        f.kind = "print";
        f.detail = std::string("the printed text does not parse back: ") + e.what();
        f.reproduce = prefix + " | krav-opt -";
    }
    cg_ctx_destroy(ctx);
    return f;
}

// A list of registered passes as one scope transform, as krav-opt --check-sound runs them, keeping the
// text of the scope after each pass.
class PassByPass : public CG::ScopeTransform {
  public:
    explicit PassByPass(const std::vector<std::string>& aNames) : fNames(aNames) {}
    std::string name() const override { return "fuzz passes"; }
    bool add() {
        for (const std::string& n : fNames) {
            fDrivers.push_back(std::make_unique<CG::driver::Driver>());
            if (!kravopt::addPass(*fDrivers.back(), n)) {
                fMissing = n;
                return false;
            }
        }
        return true;
    }
    const std::string& missing() const { return fMissing; }
    const std::vector<std::string>& texts() const { return fTexts; }

  protected:
    void processScope(CG::Scope*) const override {}
    // Under an analysis manager, as krav-opt runs them: a pass that reads what an earlier one left shows.
    void processScopeWithService(CG::Scope* aScope, const CG::Service& aService) const override {
        ScopeTarget target(aScope);
        kravopt::AnalysisService analyses(aScope->ctx());
        CG::ServiceContainer services;
        services.addService(&analyses);
        services.addService(const_cast<CG::Service*>(&aService));
        for (std::size_t k = 0; k < fDrivers.size(); ++k) {
            fDrivers[k]->execute(target, services);
            fTexts.push_back(CG::emitTyxo(aScope));
            noteGarbage(aScope, fNames[k]);
        }
    }
    // A graph that counts as compact (nothing edited since its compaction) holds nothing a compaction
    // would free: a pass that frees what its edits left without walking the graph must find all of it.
    void noteGarbage(CG::Scope* aScope, const std::string& aPass) const {
        for (CG::Symbol* s = aScope->head(); s && fGarbage.empty(); s = s->next()) {
            if (!cg_const_is_function(s))
                continue;
            CG::Fcn* f = CG::Fcn::cast(static_cast<CG::Const*>(static_cast<CG_Obj*>(s)));
            CG::Cfg* cfg = f ? f->cfg() : nullptr;
            if (cfg && cfg->compactionMark() != CG::Cfg::kNoCompactionMark && cfg->hasGarbage())
                fGarbage = "after " + aPass + ", " + f->name() + " counts as compact but holds nodes no statement reached from the start holds";
        }
    }

  public:
    const std::string& garbage() const { return fGarbage; }

  private:
    std::vector<std::string> fNames;
    std::vector<std::unique_ptr<CG::driver::Driver>> fDrivers;
    std::string fMissing;
    mutable std::vector<std::string> fTexts;
    mutable std::string fGarbage;
};

// The input's own text before any pass; aRuns gets the input's runs.
Finding checkPrint(const std::string& aText, Runs& aRuns) {
    Finding f;
    // The runs' globals live in this context: the runs keep it for the comparisons after each pass list.
    std::shared_ptr<CG_Ctx> ctx(cg_ctx_create(), cg_ctx_destroy);
    CG::AssertionRecorder assertions;
    try {
        CG::tyxoTest::IrScope parsed = CG::tyxoTest::TextScope::parse(ctx.get(), aText);
        aRuns = runAll(lastFcn(parsed.scope()));
        aRuns.owner = ctx;
        if (gRoundTrip)
            f = roundTrip(CG::emitTyxo(parsed.scope()), &aRuns, "");
    } catch (const CG::tyxoTest::ParseError& e) {
        f.kind = "generator";
        f.detail = std::string("the generated text does not parse: ") + e.what();
    } catch (const std::exception& e) {
        f.kind = "exception";
        f.detail = e.what();
    }
    if (!assertions.empty() && f.kind.empty()) {
        f.kind = "assertion";
        for (const CG::AssertionReport& r : assertions.reports())
            f.detail += r.file + ":" + std::to_string(r.line) + ": " + r.text + "\n";
    }
    return f;
}

// Moving outputs to inputs passes by reference what went by value: it keeps the results only where no
// callee writes an input it now takes by reference and no call's target is also one of its arguments,
// which the call-by-value enforcement makes sure of right before it (a pass between may take its copies
// out again). A list that moves them without it is checked for everything but its runs.
bool runsComparable(const std::vector<std::string>& aPasses) {
    for (std::size_t k = 0; k < aPasses.size(); ++k)
        if (aPasses[k] == "MoveOutputsToInputs" && (k == 0 || aPasses[k - 1] != "EnforceCallByValue"))
            return false;
    return true;
}

// Runs one pass list on one text: the tester's check, with error runs compared as outcomes, and the
// round trip of the text after each pass.
Finding check(const std::vector<std::string>& aPasses, const std::string& aText, const Runs& aInput) {
    Finding f;
    const bool compareRuns = runsComparable(aPasses);
    PassByPass transform(aPasses);
    if (!transform.add()) {
        f.kind = "usage";
        f.detail = "not registered: " + transform.missing();
        return f;
    }
    const std::string names = join(aPasses);
    CG::AssertionRecorder assertions;
    try {
        CG::TyxoTester tester(&transform, aText, CG::TyxoTester::Options(nullptr));
        std::string call;
        if (!compareRuns) {
            tester.after().fcn(); // the passes run all the same: their assertions and texts are checked
        } else if (aInput.anyError()) {
            // The tester counts a failed run before the passes as a difference: the runs are compared
            // as outcomes instead, so a loop that never ends or a trapping division must fail the same
            // way after them (and each time-out is paid once).
            if (const std::string d = differ(aInput, runAll(tester.after().fcn()), call, true); !d.empty()) {
                f.kind = "mismatch";
                f.detail = "not sound: " + d + "\n" + tester.after().sanityCheckOutput();
                if (!call.empty())
                    f.reproduce = "krav-opt FILE --run='" + call + "'\nkrav-opt FILE -passes=" + names + " --run='" +
                                  call + "'";
            }
        } else if (!tester.transformIsSound()) {
            f.kind = "mismatch";
            f.detail = "not sound: " + tester.mismatchInput() + "\n" +
                       (tester.mismatchGlobal().empty() ? "" : "global " + tester.mismatchGlobal() + "\n") +
                       tester.before().interpErrorMessage() + tester.after().interpErrorMessage() +
                       tester.after().sanityCheckOutput();
        }
        if (f.kind.empty() && !transform.garbage().empty()) {
            f.kind = "garbage";
            f.detail = transform.garbage();
        }
        // The state after each pass prints as a text that reads back to itself; the last one, the
        // after state, also to its runs.
        const std::vector<std::string>& texts = transform.texts();
        for (std::size_t k = 0; gRoundTrip && f.kind.empty() && k < texts.size(); ++k) {
            std::vector<std::string> prefix(aPasses.begin(), aPasses.begin() + static_cast<long>(k) + 1);
            f = roundTrip(texts[k], compareRuns && k + 1 == texts.size() ? &aInput : nullptr, join(prefix));
        }
    } catch (const CG::tyxoTest::ParseError& e) {
        f.kind = "generator";
        f.detail = std::string("the generated text does not parse: ") + e.what();
        return f;
    } catch (const std::exception& e) {
        f.kind = "exception";
        f.detail = e.what();
    }
    if (!assertions.empty()) {
        f.kind = "assertion";
        std::string list;
        for (const CG::AssertionReport& r : assertions.reports())
            list += r.file + ":" + std::to_string(r.line) + ": " + r.text + "\n";
        f.detail = list + f.detail;
    }
    return f;
}

int usage() {
    std::fprintf(stderr, "usage: fuzz_random_ir [--count N] [--seed S] [--seconds T] [--out DIR] "
                         "[--passes A,B;C] [--skip A,B] [--mixes M] [--hang SECONDS] [--without F,G] [--with F,G] [--first] [--print SEED] "
                         "[--scramble SEED] [--check-resolve] [--check-chains] [--solve-by-blocks]\n"
                         "features: %s; --without roundtrip leaves the print check out\n",
                 krav_fuzz::featureNames().c_str());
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
    std::uint64_t features = krav_fuzz::kAllFeatures;
    bool first = false;
    std::string printSeed;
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
        else if (a == "--first")
            first = true;
        else if (a == "--solve-by-blocks") {
            CG::reachinguses::ReachingUses::setStartSolver(CG::reachinguses::ReachingUses::Solver::ByBlocks);
            gChecks += " " + a;
        } else if (a == "--check-resolve" || a == "--check-chains") {
            if (a == "--check-resolve")
                CG::reachinguses::ReachingUses::setCheckResolve(true);
            else {
                CG::analysis::AnalysisManager::setHeldChainsCheck(krav_fuzz::checkHeldChains);
                CG::analysis::range::LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::setCheckDefDefSets(true);
                CG::reachinguses::ReachingUses::setDefDefSetsAlways(true);
            }
            gChecks += " " + a;
        } else if (a == "--without") {
            for (const std::string& n : split(value(), ',')) {
                if (n == "roundtrip") {
                    gRoundTrip = false;
                    continue;
                }
                const std::uint64_t bit = krav_fuzz::featureByName(n);
                if (!bit)
                    return usage();
                features &= ~bit;
            }
        } else if (a == "--with") {
            for (const std::string& n : split(value(), ',')) {
                const std::uint64_t bit = krav_fuzz::featureByName(n);
                if (!bit)
                    return usage();
                features |= bit;
            }
        } else if (a == "--print") {
            printSeed = value();
        } else if (a == "--scramble") {
            gScrambleSeed = value();
            char* end = nullptr;
            const unsigned long v = std::strtoul(gScrambleSeed.c_str(), &end, 10);
            if (gScrambleSeed.empty() || *end != '\0' || v > 0xffffffffUL)
                return usage();
            gScrambleSeed = std::to_string(v);
        } else
            return usage();
    }

    if (!printSeed.empty()) {
        std::fputs(krav_fuzz::randomFunctionText(std::stoull(printSeed), features).c_str(), stdout);
        return 0;
    }

    // Every registered pass alone, then the pipeline of the benchmark where it is registered.
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> singles;
    if (!passSpec.empty()) {
        for (const std::string& l : split(passSpec, ';'))
            lists.push_back(split(l, ','));
    } else {
        std::vector<std::string> skip = split(skipSpec, ',');
        // Passes whose result calls functions without bodies (probes of a timing library): the
        // interpreter cannot run it, so their IR-text tests check them instead.
        // Passes that leave SSA form (phis), which the interpreter does not run.
        // Moving outputs to inputs passes by reference, so it keeps the results only after call-by-value
        // enforcement: it runs in that pipeline below.
        // The parallel-loop lowering whose regions are entered through the run time needs a region
        // entry before every parallel loop, which random functions do not have.
        for (const char* n : {"ExecTimeProfiling", "ProfilingInstrumentationTransform", "EnterSSA", "EnterSSAPromoted", "PredicatedSSA", "MoveOutputsToInputs",
                              "ParallelLoopLoweringRegionEntry"})
            skip.push_back(n);
        std::set<std::string> all;
        for (const std::string& n : CG::driver::Driver::fcnTransformNames())
            all.insert(n);
        for (const std::string& n : CG::driver::Driver::scopeTransformNames())
            all.insert(n);
        for (const kravopt::OwnPass& p : kravopt::ownPasses())
            all.insert(p.fName);
        // The parallel-loop preparations and lowering hand their result to the generation of C (the
        // lowering leaves literal directives), and the report changes nothing: they run alone, not in
        // the mixes.
        const std::set<std::string> alone = {"ReportParallelLoops", "MoveStmtsIntoParallelLoop",
                                             "ParallelLoopConvertVectors", "ParallelLoopMakeBoundsInvariant",
                                             "ParallelLoopPruneClassifiers", "ParallelLoopLowering",
                                             "ParallelLoopLoweringSetjmp"};
        for (const std::string& n : all)
            if (std::find(skip.begin(), skip.end(), n) == skip.end()) {
                lists.push_back({n});
                if (!alone.count(n))
                    singles.push_back(n);
            }
        std::vector<std::string> pipeline;
        for (const char* n : {"ConstantFold", "CopyPropagation", "DeadCodeElimination"})
            if (all.count(n) && std::find(skip.begin(), skip.end(), n) == skip.end())
                pipeline.push_back(n);
        if (pipeline.size() > 1)
            lists.push_back(pipeline);
        // Into SSA form, through the passes that take that form, and out again (the tester runs the
        // result, not the form): constant branches and dead code there must keep every phi's merge.
        for (std::vector<std::string> ssa : {std::vector<std::string>{"EnterSSA", "ConstantFoldUD", "DeadCodeElimination", "LeaveSSA"},
                                             std::vector<std::string>{"EnterSSA", "ConstantFold", "CopyPropagation", "EliminateSimpleIfs", "LeaveSSA"}}) {
            bool ok = true;
            for (const std::string& n : ssa)
                ok = ok && all.count(n) && (n == "EnterSSA" || std::find(skip.begin(), skip.end(), n) == skip.end());
            if (ok)
                lists.push_back(ssa);
        }
        // The peephole rules after copies are propagated (one value then stands on both sides of an
        // operation) and folded expressions (whose operands meet in one tree), with what cleans up after
        // them.
        for (std::vector<std::string> l : {std::vector<std::string>{"CopyPropagation", "PeepholeCore", "ConstantFold", "DeadCodeElimination"},
                                           std::vector<std::string>{"ExpressionFolding", "PeepholeCore", "DeadCodeElimination"},
                                           std::vector<std::string>{"PeepholeCore", "ExpressionFolding", "PeepholeCore"},
                                           std::vector<std::string>{"SelectiveExpressionFolding", "PeepholeCore", "DeadCodeElimination"}}) {
            bool ok = true;
            for (const std::string& n : l)
                ok = ok && all.count(n) && std::find(skip.begin(), skip.end(), n) == skip.end();
            if (ok)
                lists.push_back(l);
        }
        // Chains handed from one pass to the next: the dead code elimination keeps them through its bypass
        // of the tests the passes before made constant, and the folding's own dead code elimination keeps
        // them for the pass after it.
        for (std::vector<std::string> l : {std::vector<std::string>{"ConstantFoldUD", "PeepholeCore", "DeadCodeElimination"},
                                           std::vector<std::string>{"ConstantFoldUD", "ExpressionFoldingSingleUse", "PeepholeCore",
                                                                    "DeadCodeElimination"}}) {
            bool ok = true;
            for (const std::string& n : l)
                ok = ok && all.count(n) && std::find(skip.begin(), skip.end(), n) == skip.end();
            if (ok)
                lists.push_back(l);
        }
        if (all.count("EnforceCallByValue") && all.count("MoveOutputsToInputs") &&
            std::find(skip.begin(), skip.end(), std::string("EnforceCallByValue")) == skip.end())
            lists.push_back({"EnforceCallByValue", "MoveOutputsToInputs"});
    }
    for (const auto& l : lists)
        if (!runsComparable(l))
            std::printf("fuzz_random_ir: the runs after %s are not compared (MoveOutputsToInputs needs "
                        "EnforceCallByValue right before it)\n",
                        join(l).c_str());
    std::string mk = "mkdir -p '" + gOutDir + "'";
    if (std::system(mk.c_str()) != 0) {
        std::fprintf(stderr, "fuzz_random_ir: cannot make %s\n", gOutDir.c_str());
        return 1;
    }

    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    const auto start = gStart = std::chrono::steady_clock::now();
    long done = 0, found = 0;
    for (long k = 0; k < count; ++k) {
        if (seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        const std::uint64_t s = seed + static_cast<std::uint64_t>(k);
        const std::string text = krav_fuzz::randomFunctionText(s, features);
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
            // The text as it prints before any pass, then each list.
            armHang(hangSeconds);
            if (gChecks.find("--check-resolve") != std::string::npos) {
                CG::reachinguses::ReachingUses::setRankPositions(s % 2 == 1);
                CG::reachinguses::ReachingUses::setRunsByNumber(s % 4 < 2);
                CG::reachinguses::ReachingUses::setNarrowSpansUpTo(s % 3 == 0 ? 1 : 0xFFFF);
            }
            shared->passes[0] = '\0';
            Runs input;
            const Finding printed = checkPrint(text, input);
            int rc = 0;
            if (!printed.kind.empty()) {
                writeReport(printed, s, "", text);
                rc = printed.kind == "generator" ? 4 : 3;
            }
            for (const auto& l : all) {
                if (rc == 4)
                    break;
                armHang(hangSeconds); // a hang is a finding too; each list has its own time
                if (!gScrambleSeed.empty()) {
                    if (!gScramble)
                        gScramble = std::make_unique<CG::ScrambleService>(true, false);
                    gScramble->setSeed(static_cast<unsigned>(std::stoul(gScrambleSeed)));
                    gScramble->resetCount();
                }
                const std::string names = join(l);
                std::snprintf(shared->passes, sizeof shared->passes, "%s", names.c_str());
                const Finding f = check(l, text, input);
                if (!f.kind.empty()) {
                    writeReport(f, s, names, text);
                    rc = f.kind == "generator" || f.kind == "usage" ? 4 : 3;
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
        if (first)
            count = 0; // the functions after this one are left
        if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
            return 1; // the generator or the command line is wrong: stop at once
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            continue;
        const std::string how = WIFSIGNALED(status)
                                    ? (WTERMSIG(status) == SIGVTALRM
                                           ? "hang (" + std::to_string(hangSeconds) + " s)"
                                                                   : "signal " + std::to_string(WTERMSIG(status)) +
                                                                         " (" + strsignal(WTERMSIG(status)) + ")")
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        writeReport({"crash", how, ""}, s, shared->passes, text);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_random_ir: %ld functions (seeds %llu..%llu), %zu pass lists and %d mixes each, %.1f s, %ld with findings\n",
                done, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed + done - 1),
                lists.size(), mixes, took, found);
    return found ? 1 : 0;
}
