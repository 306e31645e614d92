// Functions written as IR text import into the instruction forms the hand-built graphs give.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>

#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

// Sets up machine and importer as ImportFixture does, but takes its functions from parsed text, so
// it needs no node helpers and no current body.
class ImportTextTest : public ::testing::Test {
  protected:
    ImportTextTest() : fCtx(cg_ctx_create()), fPool(cg_pool_create(fCtx)) {
        // The importer takes the address of the machine inside fMachine, so the machine comes
        // first and must not be emplaced again while the importer lives.
        fMachine.emplace(fCtx, 0, 0, fPool, nullptr, nullptr);
        fImporter.emplace(fCtx, &*fMachine);
    }
    // Importer, machine, context: each goes before what it was built on.
    ~ImportTextTest() override {
        fImporter.reset();
        fMachine.reset();
        cg_ctx_destroy(fCtx);
    }
    std::string import(const std::string& aText, const char* aFcn = "f") {
        CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(fCtx, aText);
        CGI::Function* f = fImporter->import_function(s.findFcn(aFcn), nullptr);
        std::ostringstream out;
        // A null function ends the loop at once and gives an empty text, which matches none of the
        // expected ones. Constant addresses are not replaced here, so a function whose text prints
        // one cannot be compared reliably.
        for (std::uint32_t i = 0; f && i < f->code_size(); ++i)
            out << i << ": " << f->code()[i].toString(f) << "\n";
        return std::regex_replace(out.str(), std::regex("for[0-9]+_"), "forN_");
    }

    CG_Ctx* fCtx;
    MemPool* fPool;
    std::optional<CGI::Machine> fMachine;
    std::optional<CGI::Importer> fImporter;
};

TEST_F(ImportTextTest, StraightLine) {
    EXPECT_EQ(import("scope s {\n"
                     "  fcn f(in x: int32, out y: int32) {\n"
                     "    y = x + 1;\n"
                     "  }\n"
                     "}\n"),
              "0: assign(y, add(deref(x), 1))\n"
              "1: return\n");
}

TEST_F(ImportTextTest, IfElse) {
    // The source has y = 1 first, yet the else branch comes first in the code and jumps over the
    // other with goto(4).
    EXPECT_EQ(import("scope s {\n"
                     "  fcn f(in x: int32, out y: int32) {\n"
                     "    if (x > 0) {\n"
                     "      y = 1;\n"
                     "    } else {\n"
                     "      y = 2;\n"
                     "    }\n"
                     "  }\n"
                     "}\n"),
              "0: if gt(deref(x), 0) then 3 else 1\n"
              "1: assign(y, 2)\n"
              "2: goto(4)\n"
              "3: assign(y, 1)\n"
              "4: return\n");
}

TEST_F(ImportTextTest, ForWithConstantStep) {
    // Instruction 3 runs ten times. After the tenth pass the counter becomes 11, 11 <= 10 fails,
    // and the run leaves for 7.
    EXPECT_EQ(import("scope s {\n"
                     "  fcn f(in x: int32, out y: int32) {\n"
                     "    local i: int32;\n"
                     "    for (i = 1 : 1 : 10) {\n"
                     "      y = y + i;\n"
                     "    }\n"
                     "  }\n"
                     "}\n"),
              "0: assign(forN_index, 1)\n"
              "1: assign(i, deref(forN_index))\n"
              "2: goto(6)\n"
              "3: assign(y, add(deref(y), deref(i)))\n"
              "4: assign(forN_index, add(deref(forN_index), 1))\n"
              "5: assign(i, deref(forN_index))\n"
              "6: if le(deref(forN_index), 10) then 3 else 7\n"
              "7: return\n");
}

} // namespace
