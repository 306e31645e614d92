// libFuzzer target on the text parser: any input either parses into a scope that prints, re-parses and
// prints the same, or is refused with a ParseError; nothing else (crash, other exception, sanitizer
// report, assertion) is allowed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
    const std::string text(reinterpret_cast<const char*>(aData), aSize);
    CG_Ctx* ctx = cg_ctx_create();
    try {
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, text);
        const std::string printed = CG::emitTyxo(scope.scope());
        CG_Ctx* again = cg_ctx_create();
        try {
            CG::tyxoTest::IrScope back = CG::tyxoTest::TextScope::parse(again, printed);
            if (CG::emitTyxo(back.scope()) != printed) {
                std::fprintf(stderr, "the printed text does not print the same after a re-parse:\n%s\n",
                             printed.c_str());
                std::abort();
            }
        } catch (const CG::tyxoTest::ParseError& e) {
            std::fprintf(stderr, "the printed text does not parse: %s\n%s\n", e.what(), printed.c_str());
            std::abort();
        }
        cg_ctx_destroy(again);
    } catch (const CG::tyxoTest::ParseError&) {
    }
    cg_ctx_destroy(ctx);
    return 0;
}
