// The control/data-flow graph on IR text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct Cdfg : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("cdfg test");
    tyxoTest::IrScope scope;
    Fcn* f = nullptr;
    CDFG* g = nullptr;
    ~Cdfg() override {
        if (g)
            g->~CDFG();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    void parse(const std::string& aText, const char* aFcn = "f") {
        scope = tyxoTest::TextScope::parse(ctx, aText);
        f = scope.findFcn(aFcn);
    }
    void build(const std::string& aText, bool aMatrixRefs = false) {
        parse(aText);
        g = cg_construct_Cdfg(pool, f, nullptr, aMatrixRefs, false, false, nullptr, nullptr);
    }
    std::string text(const Node* aNode) {
        if (!aNode)
            return "-";
        PrettyPrinter p(ctx);
        return p.exprText(aNode);
    }
    Expr* find(const std::string& aText, int aSkip = 0) {
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (Expr::isa(n) && !n->markedForDeletion() && text(n) == aText && aSkip-- == 0)
                return Expr::cast(n);
        ADD_FAILURE() << "no expression " << aText;
        return nullptr;
    }
    std::vector<std::string> ins(Expr* aExpr) {
        std::vector<std::string> out;
        for (int i = 0; i < g->numInData(aExpr); ++i)
            out.push_back(text(g->inData(aExpr, i)));
        return out;
    }
    std::string dump() {
        std::string out;
        IdLinkedList<Expr*>* order = g->toposort(pool);
        for (auto it = order->iterator(); it.hasCurrent(); it.advance()) {
            Expr* e = it.current();
            out += text(e) + " <-";
            for (const std::string& s : ins(e))
                out += " [" + s + "]";
            if (g->inControl(e))
                out += std::string(" ") + CDFG::controlTypeLabel(g->inControlType(e)) + ":" + text(g->inControl(e));
            out += "\n";
        }
        return out;
    }
};

TEST_F(Cdfg, Explore) {
    build("scope s {\n fcn f(in a: int32, in b: int32, in c: bool, out y: int32) {\n local t: int32;\n"
          " t = a + b;\n if (c) {\n y = t;\n } else {\n y = b;\n }\n for (t = 0 : 1 : 3) {\n if (c) { y = y + 1; }\n }\n }\n}\n");
    std::printf("%s", dump().c_str());
}

} // namespace
