// The cached range interpreter over generated expression statements (10^3 .. 10^5 of them, each a
// random tree of arithmetic, comparisons, conditionals, casts and intrinsic calls over a few
// variables): time per evaluated node with the cache emptied before each pass (every node evaluated
// once), and with the cache standing (every root served from it).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "growth.hpp"
#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// Variables have fixed values; the cache is an identity map in the pool.
class BenchEngine : public InterpEngine {
  public:
    // The value map and the cache both live in aPool, so the pool must outlive the engine. fCached
    // stays null here because the interpreter takes the engine in its own constructor; it has to
    // be set before anything is evaluated.
    BenchEngine(MemPool* aPool, RangeValueFactory* aFactory)
        : fPool(aPool), fFactory(aFactory), fVars(aPool), fCache(new (aPool) IdMap<Expr*, RangeValue>(aPool)) {}
    // The cache was placed in the pool, so it goes back through poolDelete, which needs the pool
    // still alive.
    ~BenchEngine() override { poolDelete(fCache); }

    RangeValueFactory* getRangeValueFactory() override { return fFactory; }
    MemPool* getPool() override { return fPool; }
    RangeValue useRange(VarExpr* aUse) override { return varRange(aUse->var()); }
    // A variable without an entry, such as the output r, gets the unknown range of its type.
    RangeValue varRange(Var* aVar) override {
        RangeValue v;
        return fVars.get(aVar, v) ? v : fFactory->getUnknown(aVar->type());
    }
    RangeValue restrictNodeValue(const RangeValue& aValue, Expr* aExpr, bool aIgnoreOverflow) override {
        return fFactory->restrict(aValue, aExpr->type(), aIgnoreOverflow).second();
    }
    RangeValue cachedExprRange(Expr* aExpr) override { return fCache->get(aExpr); }
    void cacheExprRange(Expr* aExpr, const RangeValue& aValue) override { fCache->put(aExpr, aValue); }
    RangeValue callOutputRange(AbstractCallExpr* aCall, int) override { return fFactory->getUnknown(aCall->type()); }
    // Reports through aOk that no assigned value is available; the returned range is only a
    // placeholder.
    RangeValue assignedValue(Expr*, bool& aOk) override {
        aOk = false;
        return RangeValue();
    }
    // These two lead back from the engine into the interpreter, which closes the cycle between
    // them.
    RangeValue exprValueRangeCached(Expr* aExpr) override { return fCached->exprRange(aExpr); }
    RangeValue exprLValueRangeCached(Expr* aAddress) override { return fCached->exprLValueRange(aAddress); }
    // Swaps in an empty map instead of erasing entries, so the next pass has to evaluate again.
    // The fixed variable ranges in fVars are kept.
    void clearCache() {
        poolDelete(fCache);
        fCache = new (fPool) IdMap<Expr*, RangeValue>(fPool);
    }

    MemPool* fPool;
    RangeValueFactory* fFactory;
    IdMap<Var*, RangeValue> fVars;
    IdMap<Expr*, RangeValue>* fCache;
    Interp* fCached = nullptr;
};

// Builds a fully parenthesized expression, so the parsed tree has the shape drawn here. The
// conditional writes each operand twice: at depth 3 a tree without conditionals has 8 leaves, one
// made only of conditionals has 4 * 4 * 4 = 64.
std::string randomExpr(std::mt19937& aRng, int aDepth) {
    static const char* const kLeaves[] = {"a", "b", "c", "1.5", "2.0", "cast<double>(k)"};
    static const char* const kOps[] = {" + ", " - ", " * ", " / "};
    if (aDepth == 0)
        return kLeaves[aRng() % 6];
    // Two separate statements fix the order of the random draws; inside one expression the order
    // of the two calls would be up to the compiler, and the same seed could give different text.
    const std::string l = randomExpr(aRng, aDepth - 1);
    const std::string r = randomExpr(aRng, aDepth - 1);
    switch (aRng() % 6) {
    case 0:
        return "((" + l + " < " + r + ") ? " + l + " : " + r + ")";
    case 1:
        return "min(" + l + ", " + r + ")";
    default:
        return "(" + l + kOps[aRng() % 4] + r + ")";
    }
}

struct Generated {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = cg_pool_create(ctx);
    std::unique_ptr<RangeValueFactory> factory;
    std::unique_ptr<BenchEngine> engine;
    std::unique_ptr<InterpFromCached> interp;
    std::vector<Expr*> roots;
    long long nodes = 0;

    // The seed is constant, so a given statement count yields the same function in each run.
    explicit Generated(int aStmts) {
        std::mt19937 rng(12345);
        std::string text = "scope s { fcn f(in a: double, in b: double, in c: double, in k: int16, out r: double) {\n";
        for (int i = 0; i < aStmts; ++i)
            text += "r = " + randomExpr(rng, 3) + ";\n";
        text += "} }\n";
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = s.findFcn("f");
        factory = std::make_unique<RangeValueFactory>(pool);
        engine = std::make_unique<BenchEngine>(pool, factory.get());
        interp = std::make_unique<InterpFromCached>(engine.get(), DefaultClientNodeInterp::instance());
        engine->fCached = interp.get();
        const double lo[] = {0.5, -3.0, 1.0, -100.0};
        // One entry of lo per input, so a fifth input would read past the array. The inputs get a
        // = 0.5..10.5, b = -3..7, c = 1..11 and k = -100..-90; b spans zero, so divisors
        // containing zero occur. The last flag is set only for k, the integer input.
        for (int k = 0; k < f->numInputs(); ++k)
            engine->fVars.put(f->inputVar(k), factory->createPrim(Range(lo[k], lo[k] + 10.0, false, k == 3)));
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            if (ExprStmt* st = ExprStmt::cast(n))
                roots.push_back(st->expr());
            else if (Expr::isa(n) && !Stmt::isa(n) && !VarExpr::isa(n))
                ++nodes; // every node the interpreter evaluates (variable addresses are read through their
                         // dereference)
        }
    }
    // The order matters: the engine's destructor returns its cache to the pool, and left to the
    // implicit member destruction it would run after the pool and the context are gone.
    ~Generated() {
        interp.reset();
        engine.reset();
        factory.reset();
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
};

void BM_CachedInterpFresh(benchmark::State& aState) {
    Generated g(static_cast<int>(aState.range(0)));
    for (auto _ : aState) {
        // Dropping the old cache is kept out of the measured time.
        aState.PauseTiming();
        g.engine->clearCache();
        aState.ResumeTiming();
        for (Expr* e : g.roots)
            benchmark::DoNotOptimize(g.interp->exprRange(e));
    }
    aState.counters["nodes"] = static_cast<double>(g.nodes);
    // Inverting the rate gives time per node: 1000 nodes over 10 iterations in 0.01 s come out as
    // 1 microsecond.
    aState.counters["per_node"] = benchmark::Counter(static_cast<double>(g.nodes),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_CachedInterpStanding(benchmark::State& aState) {
    Generated g(static_cast<int>(aState.range(0)));
    // Untimed pass that fills the cache before the measured loop.
    for (Expr* e : g.roots)
        g.interp->exprRange(e);
    for (auto _ : aState)
        for (Expr* e : g.roots)
            benchmark::DoNotOptimize(g.interp->exprRange(e));
    // Divided by roots, not nodes, because a served root does not descend into its tree; the
    // figure is not comparable with per_node.
    aState.counters["per_root"] = benchmark::Counter(static_cast<double>(g.roots.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK(BM_CachedInterpFresh)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedInterpStanding)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
