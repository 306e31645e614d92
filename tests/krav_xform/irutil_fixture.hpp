#pragma once
// Functions read from IR text for the tests of the IR utilities, and the text they print.

#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace irutiltest {

class IrText : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(fCtx); }

    // Parses aText (one scope) and returns its function aName.
    CG::Fcn* read(const std::string& aText, const char* aName = "f") {
        fScope = CG::tyxoTest::TextScope::parse(fCtx, aText).scope();
        return CG::tyxoTest::IrScope(fScope).findFcn(aName);
    }
    // The body of a function's text (from its header line on).
    static std::string body(CG::Fcn* aFcn) {
        const std::string text = emitTyxoFcn(aFcn);
        const std::size_t at = text.find("fcn ");
        return at == std::string::npos ? text : text.substr(at);
    }
    static int countOp(CG::Cfg* aCfg, int aOp) {
        int n = 0;
        for (CG::Node* node = aCfg->firstNode(); node; node = node->next())
            n += node->op() == aOp && !node->markedForDeletion();
        return n;
    }

    // What a function of one int32 input returns for aX (whole numbers without a fraction), or the
    // interpreter's error key.
    std::string run(CG::Fcn* aFcn, int aX) {
        CG::InterpTools::Args args(cg_ctx_pool(fCtx), 1);
        args[0] = CG::ConstFactory(fCtx).signedInt32Const(aX);
        try {
            CG::Const* r = CG::InterpTools::runInterpreterThrowErrors(aFcn, &args);
            if (!r)
                return "null";
            const double v = CG::ConstTools::constToNative<double>(CG::QuasiNumericConst::cast(r));
            const long long whole = static_cast<long long>(v);
            return static_cast<double>(whole) == v ? std::to_string(whole) : std::to_string(v);
        } catch (const CGI::InterpError& e) {
            return e.key();
        }
    }

    CG_Ctx* fCtx = nullptr;
    CG::Scope* fScope = nullptr;
};

} // namespace irutiltest
