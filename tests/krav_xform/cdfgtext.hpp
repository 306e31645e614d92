#pragma once
// A control/data-flow graph of a function given as IR text, with lookups of its expressions by their
// printed text, for the tests of the graph's printers and schedulers.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace cdfgtest {

struct TextCdfg : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("cdfg text test");
    CG::tyxoTest::IrScope scope;
    CG::Fcn* f = nullptr;
    CG::CDFG* g = nullptr;
    ~TextCdfg() override {
        if (g)
            g->~CDFG();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    void build(const std::string& aText, const char* aFcn = "f") {
        scope = CG::tyxoTest::TextScope::parse(ctx, aText);
        f = scope.findFcn(aFcn);
        ASSERT_NE(f, nullptr);
        g = CG::cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
    }
    std::string text(const CG::Node* aNode) {
        if (!aNode)
            return "-";
        CG::PrettyPrinter p(ctx);
        return p.exprText(aNode);
    }
    // The aSkip-th live expression printed as aText.
    CG::Expr* find(const std::string& aText, int aSkip = 0) {
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (CG::Expr::isa(n) && !n->markedForDeletion() && text(n) == aText && aSkip-- == 0)
                return CG::Expr::cast(n);
        ADD_FAILURE() << "no expression " << aText;
        return nullptr;
    }
};

// Node names and addresses replaced by N1, N2, ... in order of first appearance, so that DOT text can
// be compared whatever the addresses.
inline std::string symbolicAddresses(const std::string& aText) {
    static const std::regex kAddr("(Node_)?(0x[0-9a-f]+|\\(nil\\))");
    std::vector<std::string> seen;
    std::string out;
    auto begin = std::sregex_iterator(aText.begin(), aText.end(), kAddr);
    size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out += aText.substr(at, it->position() - at);
        std::string addr = (*it)[2];
        size_t k = std::find(seen.begin(), seen.end(), addr) - seen.begin();
        if (k == seen.size())
            seen.push_back(addr);
        out += ((*it)[1].matched ? "N" : "A") + std::to_string(k + 1);
        at = it->position() + it->length();
    }
    return out + aText.substr(at);
}

} // namespace cdfgtest
