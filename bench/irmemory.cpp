// Memory of the IR: the bytes a statement of the generated programs (bench/gen.py) takes once parsed,
// where they go (nodes by class, operand and port arrays, edges, the other pools, the heap outside the
// pools), and the peak of passes beside the IR they work on.
//
//   bench_irmemory [--stmts N,M,...] [--fcn-stmts K] [--shape mixed|fcns|nest|all]
//                  [--passes A,B;C] [--gen PATH] [--no-classes] [--managed] [--no-fork]
//
// Each figure is measured in a child process of its own, so that no run inherits another's heap. The
// IR's bytes are the heap the parse leaves behind (the text read before it, the parser's own memory
// given back after it) and the chunks that large pools map themselves; a pass's peak is the process's
// resident high-water mark while the pipeline runs, from the start of the parse, over the IR's resident
// bytes: 2.0 means the pass at its worst held as much again as the IR. --managed runs the passes under
// krav-opt's analysis manager, as krav-opt does (a pass may take what an earlier one left). --no-fork
// measures in this process, one after the other, for a heap profiler run over one figure (the peaks
// are then not apart: give one size and one pipeline).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysisservice.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "ownpasses.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

#ifndef KRAV_BENCH_SOURCE_DIR
#define KRAV_BENCH_SOURCE_DIR "bench"
#endif

namespace {

struct Options {
    std::vector<long> fSizes{10000, 100000};
    long fFcnStmts = 1000;
    std::vector<std::string> fShapes{"mixed"};
    // ShrinkCfg: the range analysis, whose chains on a deep nest once grew with the square of its depth.
    std::vector<std::string> fPipelines{"CopyPropagation", "ConstantFold,CopyPropagation,DeadCodeElimination",
                                        "ShrinkCfg"};
    std::string fGen = KRAV_BENCH_SOURCE_DIR "/gen.py";
    bool fClasses = true;
    bool fManaged = false;
    bool fFork = true;
};

std::vector<std::string> split(const std::string& aText, char aSep) {
    std::vector<std::string> out;
    std::stringstream in(aText);
    for (std::string item; std::getline(in, item, aSep);)
        if (!item.empty())
            out.push_back(item);
    return out;
}

unsigned long long heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A field of /proc/self/status in bytes.
unsigned long long statusBytes(const char* aField) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(aField, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(aField) + 1, nullptr, 10) * 1024;
    return 0;
}

// Starts the resident high-water mark again from the present resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The program gen.py writes for aShape at aStmts; aCount receives its statement count.
std::string generate(const Options& aOpt, const std::string& aShape, long aStmts, long& aCount) {
    char dir[] = "/tmp/irmemoryXXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string path = std::string(dir) + "/p.tyxo";
    const std::string cmd = "python3 '" + aOpt.fGen + "' --stmts " + std::to_string(aStmts) + " --fcn-stmts " +
                            std::to_string(aOpt.fFcnStmts) + " --shape " + aShape + " --ir " + path +
                            " --c /dev/null 2>&1";
    std::string said;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            said += buf;
        if (pclose(p) != 0) {
            std::fprintf(stderr, "bench_irmemory: %s failed: %s", cmd.c_str(), said.c_str());
            std::exit(1);
        }
    }
    aCount = std::strtol(said.c_str(), nullptr, 10);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    rmdir(dir);
    if (aCount <= 0 || text.str().empty()) {
        std::fprintf(stderr, "bench_irmemory: gen.py wrote nothing (%s)\n", said.c_str());
        std::exit(1);
    }
    return text.str();
}

template <class F> void inChild(const Options& aOpt, F&& aWork) {
    std::fflush(stdout);
    if (!aOpt.fFork) {
        aWork();
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        aWork();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (the measuring process failed: %s %d)\n", WIFSIGNALED(status) ? "signal" : "exit",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}

void forEachFcn(CG::Scope* aScope, void (*aVisit)(CG::Fcn*, void*), void* aData) {
    CG::forEachSymbolInScopeTree(aScope, [&](auto* aSym) {
        if (CG::Fcn* f = CG::Fcn::cast(aSym))
            aVisit(f, aData);
    });
}

// Bytes of the blocks a pool has handed out, their headers and rounding included.
unsigned long long blockBytes(const MemPool* aPool) {
    return mempool_used_bytes(aPool);
}

void measureIr(const Options& aOpt, const std::string& aShape, const std::string& aText, long aCount) {
    malloc_trim(0);
    const unsigned long long heap0 = heapBytes();
    CG_Ctx* ctx = cg_ctx_create();
    CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, aText);
    malloc_trim(0);
    unsigned long long held = 0, blocks = 0, mapped = 0;
    for (MemPool* p = cg_ctx_first_pool(ctx); p; p = mempool_list_next(cg_ctx_first_pool(ctx), p))
        held += mempool_held_bytes(p), blocks += blockBytes(p), mapped += mempool_mapped_bytes(p);
    // A large pool maps its huge chunks itself, beside the allocator's heap.
    const unsigned long long heap = heapBytes() - heap0 + mapped;
    struct Sum {
        CG::CfgMemory fGraph;
        unsigned long long fFcnPools = 0;
        long fFcns = 0;
    } sum;
    forEachFcn(
        scope.scope(),
        [](CG::Fcn* aFcn, void* aData) {
            Sum& s = *static_cast<Sum*>(aData);
            if (CG::Cfg* g = aFcn->cfg()) {
                g->addMemoryUse(s.fGraph);
                s.fFcnPools += blockBytes(g->pool());
                ++s.fFcns;
            }
        },
        &sum);
    const double n = static_cast<double>(aCount);
    const CG::CfgMemory& g = sum.fGraph;
    const unsigned long long ctxOwn = blockBytes(ctx->pool0());
    const unsigned long long types = blockBytes(ctx->typePool());
    const unsigned long long consts = blockBytes(ctx->constPool());
    const unsigned long long otherPools = blocks - sum.fFcnPools - ctxOwn - types - consts;
    std::printf("%s %ld statements in %ld functions: %.1f bytes a statement (%.1f MB)\n", aShape.c_str(), aCount,
                sum.fFcns, heap / n, heap / 1e6);
    std::printf("  nodes %.1f (%.2f a statement, %.1f bytes each), operand arrays %.1f, aux words %.1f, "
                "ports %.1f, edges %.1f (%.2f a statement), other blocks of the graphs' pools %.1f\n",
                g.fNodes / n, g.fNumNodes / n, g.fNumNodes ? double(g.fNodes) / double(g.fNumNodes) : 0.0,
                g.fSlots / n, g.fAux / n, g.fPorts / n, g.fEdges / n, g.fNumEdges / n,
                (double(sum.fFcnPools) - double(g.total())) / n);
    std::printf("  context pool %.1f (symbols, scopes, names), types %.1f, constants %.1f, other pools %.1f; "
                "pool room not in blocks %.1f; heap outside the pools %.1f\n",
                ctxOwn / n, types / n, consts / n, otherPools / n, (double(held) - double(blocks)) / n,
                (double(heap) - double(held)) / n);
    if (aOpt.fClasses) {
        std::vector<std::pair<unsigned long long, int>> byBytes;
        for (int c = 0; c < CG::NC_NumClasses; ++c)
            if (g.fClassCount[c])
                byBytes.emplace_back(g.fClassBytes[c], c);
        std::sort(byBytes.rbegin(), byBytes.rend());
        std::printf("  by class (a statement: count x bytes):");
        for (const auto& [bytes, c] : byBytes)
            std::printf(" %s %.2f x %.0f", CG::nodeClassName(static_cast<CG::NodeClassId>(c)),
                        g.fClassCount[c] / n, double(bytes) / double(g.fClassCount[c]));
        std::printf("\n");
    }
    cg_ctx_destroy(ctx);
}

void measurePass(const std::string& aPipeline, const std::string& aText, bool aManaged) {
    CG::driver::Driver driver;
    // krav-opt's own passes too (the SSA passes, the range reports).
    for (const std::string& name : split(aPipeline, ','))
        if (!kravopt::addPass(driver, name)) {
            std::printf("  %s: unknown pass %s\n", aPipeline.c_str(), name.c_str());
            return;
        }
    // What a report pass prints is not measured here.
    std::fflush(stderr);
    if (!std::freopen("/dev/null", "w", stderr))
        std::perror("bench_irmemory: /dev/null");
    malloc_trim(0);
    const unsigned long long rss0 = statusBytes("VmRSS:");
    CG_Ctx* ctx = cg_ctx_create();
    {
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, aText);
        malloc_trim(0);
        const unsigned long long ir = statusBytes("VmRSS:") - rss0;
        resetPeak();
        CG::driver::ScopeTarget target(scope.scope());
        CG::DefaultServices services;
        std::optional<kravopt::AnalysisService> analyses;
        if (aManaged) {
            analyses.emplace(ctx);
            services.addService(&*analyses);
        }
        if (aManaged) {
            // One pass at a time, as krav-opt runs them: the last keeps nothing for a pass after it.
            for (std::size_t i = 0; i < driver.transforms().size(); ++i) {
                analyses->manager().setPassFollows(i + 1 < driver.transforms().size());
                target.accept(*driver.transforms()[i], services);
            }
            cg_ctx_give_back_kept_for_builds(ctx);
        } else {
            driver.execute(target, services);
        }
        const unsigned long long peak = statusBytes("VmHWM:") - rss0;
        malloc_trim(0);
        const unsigned long long after = statusBytes("VmRSS:") - rss0;
        std::printf("  %s: peak %.2fx the IR (%.1f MB over %.1f MB), %.2fx after it\n", aPipeline.c_str(),
                    double(peak) / double(ir), peak / 1e6, ir / 1e6, double(after) / double(ir));
    }
    cg_ctx_destroy(ctx);
}

int usage() {
    std::fprintf(stderr, "usage: bench_irmemory [--stmts N,M,...] [--fcn-stmts K] [--shape mixed|fcns|nest|all] "
                         "[--passes A,B;C] [--gen PATH] [--no-classes] [--managed] [--no-fork]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--stmts" && hasValue) {
            opt.fSizes.clear();
            for (const std::string& s : split(argv[++i], ','))
                opt.fSizes.push_back(std::strtol(s.c_str(), nullptr, 10));
        } else if (a == "--fcn-stmts" && hasValue) {
            opt.fFcnStmts = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--shape" && hasValue) {
            const std::string s = argv[++i];
            opt.fShapes = s == "all" ? std::vector<std::string>{"mixed", "fcns", "nest"} : split(s, ',');
        } else if (a == "--passes" && hasValue) {
            opt.fPipelines = split(argv[++i], ';');
        } else if (a == "--gen" && hasValue) {
            opt.fGen = argv[++i];
        } else if (a == "--no-classes") {
            opt.fClasses = false;
        } else if (a == "--managed") {
            opt.fManaged = true;
        } else if (a == "--no-fork") {
            opt.fFork = false;
        } else {
            return usage();
        }
    }
    for (const std::string& shape : opt.fShapes)
        for (long size : opt.fSizes) {
            long count = 0;
            const std::string text = generate(opt, shape, size, count);
            inChild(opt, [&] { measureIr(opt, shape, text, count); });
            for (const std::string& p : opt.fPipelines)
                inChild(opt, [&] { measurePass(p, text, opt.fManaged); });
        }
    return 0;
}
