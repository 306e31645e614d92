// Every design check over generated scopes of 10^4 to 10^5 IR nodes: one walk with all fourteen
// inspectors, over a function of fixed-point sums, products, casts and comparisons, bitwise operations,
// float comparisons, calls of utility functions and of a table lookup. Reports time per node; after the runs the time ratio per
// 10x more nodes is printed (10 is linear).
#include "growth.hpp"

#include <string>

#include <boost/make_shared.hpp>

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "krav_xform/dom_core/analysis/designinspector/insertmisratags.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG::analysis;

// About 12 nodes per statement.
std::string generate(int aNodes) {
    // The three functions declared before f have no body here, so every statement the walk meets
    // comes from f. Parameter w differs from x in its two extra type arguments, 1.5 and 0.0, which
    // is what makes the cast and the comparison between w and x work on two distinct types.
    std::string t = "scope b {\n"
                    "  fcn mul_s32_sat(in a: int32, in b: int32, out y: int32);\n"
                    "  fcn sMultiWordDivConv(in a: int32, in b: int32, out y: int32);\n"
                    "  fcn lut(in a: int32, out y: int32) [library=27 {count=1, IndexSearchMethod=1, RndMeth=2, "
                    "cgIsEvenspacing0=1, cgHasPower2EvenSpacing0=0}];\n"
                    "  fcn f(in x: fixpt<s,16,-4>, in u: fixpt<u,8,0>, in d: double, in i: int32, "
                    "in w: fixpt<s,16,-4,1.5,0.0>, out y: int32) {\n"
                    "    local p: fixpt<s,32,-6>;\n    local q: fixpt<u,9,0>;\n    local k: int32;\n"
                    "    local b: bool;\n";
    // Each pass adds one statement and charges 12 to n, so aNodes is a target and not an exact
    // count: 10000 gives 834 statements, since 833 only reach 9996. The benchmark takes the real
    // count from Counter.
    for (int n = 0, s = 0; n < aNodes; ++s) {
        // s starts at 0, so the text follows the case numbers and not the order they are written
        // in. With 834 statements the eight forms go round 104 times and cases 0 and 1 come once
        // more.
        switch (s % 8) {
        case 5: t += "    b = w < x;\n"; break;
        case 6: t += "    x = cast<fixpt<s,16,-4>, nearest>(w);\n"; break;
        case 7: t += "    k = lut(k);\n"; break;
        case 0: t += "    p = CORE_MUL<fixpt<s,32,-6>, nearest>(x, x);\n"; break;
        case 1: t += "    q = CORE_ADD<fixpt<u,9,0>>(u, u);\n"; break;
        case 2: t += "    k = mul_s32_sat(i & k, sMultiWordDivConv(i, 3));\n"; break;
        // The cast makes this an equality between two doubles, and the body adds a bitwise
        // operation on signed operands, so one statement gives work to two different checks.
        case 3: t += "    if (d == cast<double>(k)) { k = k ^ i; }\n"; break;
        case 4: t += "    x = cast<fixpt<s,16,-4>, nearest>(p);\n"; break;
        }
        n += 12;
    }
    t += "    y = k;\n  }\n}\n";
    return t;
}

// Counts the objects the walk shows.
class Counter : public InspectorBase {
  public:
    // Holds the count of one walk only, because BM_AllChecks sets it back to zero before each
    // visit.
    long long fSeen = 0;
    bool inspect(CG_Obj*) override {
        ++fSeen;
        return false;
    }
};

void BM_AllChecks(benchmark::State& aState) {
    DesignInspectorImpl::setMode(DesignInspectorModeId::UNITTEST);
    CG_Ctx* ctx = cg_ctx_create();
    CG::Scope* scope = CG::tyxoTest::TextScope::parse(ctx, generate(static_cast<int>(aState.range(0)))).scope();
    // Runs once on f before the timed loop, so the walks see the function as this step leaves it
    // and its cost stays out of the result.
    CG::transform::InsertMisraTags().processFcn(CG::tyxoTest::IrScope(scope).findFcn("f"));
    long long matches = 0;
    {
        // The walk and its inspectors live in an inner block so that they are destroyed before
        // cg_ctx_destroy releases the context whose objects they visit.
        IRTraversal walk;
        // Kept in a named pointer because fSeen is reset and read from here after the walk has
        // been given its own reference. It gets no callback, so it adds nothing to matches.
        auto counter = boost::make_shared<Counter>();
        walk.appendInspector(counter);
        // Gives a check its id and callback before appending it. The callback holds matches by
        // reference, which works because matches is declared outside the block and outlives the
        // inspectors.
        auto add = [&](boost::shared_ptr<InspectorBase> aCheck, InspectorCheckId aId) {
            aCheck->setCheckId(aId);
            aCheck->setCallback([&](const IRInspectorMatch&) { ++matches; });
            walk.appendInspector(aCheck);
        };
        auto addAll = [&] {
            add(boost::make_shared<InspectorCumbersomeMultiply>(), InspectorCheckId::NODE_CUMBERSOME_MULTIPLY);
            add(boost::make_shared<InspectorCumbersomeDivide>(), InspectorCheckId::NODE_CUMBERSOME_DIVIDE);
            add(boost::make_shared<InspectorMultiwordOps>(), InspectorCheckId::NODE_MULTIWORD_OPS);
            add(boost::make_shared<InspectorStowawayFloatingPoint<CG::DoubleType>>(),
                InspectorCheckId::NODE_STOWAWAY_DOUBLE);
            add(boost::make_shared<InspectorStowawayFloatingPoint<CG::SingleType>>(),
                InspectorCheckId::NODE_STOWAWAY_SINGLE);
            add(boost::make_shared<InspectorProductRounding>(), InspectorCheckId::NODE_PRODUCT_ROUNDING);
            add(boost::make_shared<InspectorLookupRounding>(), InspectorCheckId::NODE_LOOKUP_ROUNDING);
            add(boost::make_shared<InspectorLookupSpacing>(), InspectorCheckId::NODE_LOOKUP_SPACING);
            add(boost::make_shared<InspectorPreLookupDivision>(), InspectorCheckId::NODE_PRELOOKUP_DIVISION);
            add(boost::make_shared<InspectorDatatypeConversion>(), InspectorCheckId::NODE_DATATYPE_CONVERSION);
            add(boost::make_shared<InspectorDtcRounding>(), InspectorCheckId::NODE_DTC_ROUNDING);
            add(boost::make_shared<InspectorBinaryRelop>(), InspectorCheckId::NODE_FIXPT_BINARY_RELOP);
            add(boost::make_shared<InspectorSumDatatypeMismatch>(),
                InspectorCheckId::NODE_FIXPT_SUM_DATATYPE_MISMATCH);
            add(boost::make_shared<InspectorSignedBitwiseOps>(), InspectorCheckId::NODE_SIGNED_BITOPS);
            add(boost::make_shared<InspectorFunctionRecursion>(), InspectorCheckId::NODE_FCN_RECURSION);
            add(boost::make_shared<InspectorFloatEquality>(), InspectorCheckId::NODE_FLOAT_EQUALITY);
        };
        // Registration happens once, ahead of the loop. Doing it inside would append a further set
        // of checks on every iteration and make each walk slower than the last.
        addAll();
        for (auto _ : aState) {
            // Without this reset fSeen would be a running sum, and multiplying it by the iteration
            // count below would count the nodes many times over.
            counter->fSeen = 0;
            walk.visit(scope);
        }
        // Uses the last walk's count for all iterations, which relies on each walk showing the
        // same objects. If a walk shows 10000 objects and 50 iterations run, 500000 items are
        // reported.
        aState.SetItemsProcessed(aState.iterations() * counter->fSeen);
        aState.counters["nodes"] = static_cast<double>(counter->fSeen);
    }
    benchmark::DoNotOptimize(matches);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_AllChecks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "nodes");
}
