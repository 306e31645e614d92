// The floor of the side-by-side benchmark: reads IR text and walks every node of every function once,
// the way a pass would (statements in the graph's order, each statement's operand trees in post-order),
// doing nothing else. It times each function the way krav-opt --time-passes times a pass, so
// bench/compare.py can hold the pass times against it.
//
//   bench_compare_walk FILE      prints "fcn NAME phase Walk took: S seconds" per function, then
//                                "nodes N" (the nodes seen) on standard error
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/timer.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/exprpostorderiterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"

namespace {

// Folds every node's operation into a sum so the walk cannot be optimized away.
long walkFcn(CG::Fcn* aFcn, long& aNodes) {
    long sum = 0;
    CG::StmtIterator s(aFcn);
    if (!s.hasCurrent())
        return sum;
    // One operand iterator for the whole function, restarted on each statement.
    CG::ExprPostOrderIterator<CG::Node> e(s.current());
    for (; s.hasCurrent(); s.advance()) {
        CG::Stmt* stmt = s.current();
        sum += stmt->op();
        ++aNodes;
        for (e.reset(stmt); e.hasCurrent(); e.advance()) {
            sum += e.current()->op();
            ++aNodes;
        }
    }
    return sum;
}

void walkScope(CG::Scope* aScope, long& aNodes, long& aSum) {
    CG::forEachFcnOfScope(aScope, [&](CG::Fcn* f) {
        CG::Timer timer;
        timer.start();
        aSum += walkFcn(f, aNodes);
        timer.stop();
        std::fprintf(stderr, "fcn %s phase Walk took: %1.12f seconds\n", f->name() ? f->name() : "?",
                     timer.elapsedTime());
    });
    for (CG::Scope* sub = aScope->firstChild(); sub; sub = sub->nextSibling())
        walkScope(sub, aNodes, aSum);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_compare_walk FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "bench_compare_walk: cannot read '%s'\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    CG_Ctx* ctx = cg_ctx_create();
    int rc = 0;
    try {
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, text.str());
        long nodes = 0, sum = 0;
        walkScope(scope.scope(), nodes, sum);
        std::fprintf(stderr, "nodes %ld (checksum %ld)\n", nodes, sum);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_compare_walk: %s\n", e.what());
        rc = 1;
    }
    cg_ctx_destroy(ctx);
    return rc;
}
