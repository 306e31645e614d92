/*
 * Tests the storage of an interpreter function: its input, output and local cells, its growing
 * instruction array and its flags. The tests build functions through one helper that fixes the
 * cell counts. The cell tests then probe indices at the edges, where a bad one raises a meltdown
 * whose text is compared.
 */
#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

class InterpFunction : public InterpFixture {
  protected:
    Function* function(std::int32_t aIn, std::int32_t aOut, std::int32_t aLocals) {
        return make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "g").create(), aIn, aOut,
                              aLocals);
    }
};

TEST_F(InterpFunction, CellIndicesAreChecked) {
    Function* empty = function(0, 0, 0);
    EXPECT_EQ(meltdownText([&] { empty->input(0); }), "Out of bound input.");
    EXPECT_EQ(meltdownText([&] { empty->output(0); }), "Out of bound output.");
    EXPECT_EQ(meltdownText([&] { empty->local(0); }), "Out of bound local.");
    EXPECT_STREQ(empty->name(), "g");

    // With two inputs and one output the valid indices are 0 to 1 and 0, so -1 and 1 fall just
    // outside.
    Function* f = function(2, 1, 2);
    EXPECT_EQ(meltdownText([&] { f->input(-1); }), "Out of bound input.");
    EXPECT_EQ(meltdownText([&] { f->output(1); }), "Out of bound output.");
    EXPECT_EQ(f->input(1), f->inputs() + 1);
    // A new cell has neither type nor address.
    EXPECT_EQ(f->input(0)->type(), nullptr);
    EXPECT_EQ(f->input(0)->addr(), nullptr);
}

TEST_F(InterpFunction, LocalsAreHandedOutUpToTheirReserve) {
    Function* f = function(0, 0, 2);
    PointerConst* first = f->new_local("");
    // An empty name reads back as null, not as an empty string.
    EXPECT_EQ(f->local_name(first), nullptr);
    EXPECT_EQ(meltdownText([&] { f->local(1); }), "Out of bound local."); // reserved, not handed out
    PointerConst* second = f->new_local("for3_index");
    EXPECT_STREQ(f->local_name(second), "for3_index");
    EXPECT_EQ(f->local(1), second);
    // Both reserved locals are taken, so a third request raises instead of enlarging the reserve.
    EXPECT_EQ(meltdownText([&] { f->new_local("x"); }), "Out of bound local.");
    AtomicConst notACell(fPool, doubleT(), 1.0);
    EXPECT_EQ(f->local_name(&notACell), nullptr);
}

TEST_F(InterpFunction, CodeGrowsByDoublingAndKeepsIndices) {
    Function* f = function(0, 0, 0);
    EXPECT_EQ(f->code_capacity(), 16u);
    InstrBuilder b(fPool);
    for (int i = 0; i < 16; ++i) {
        Instr skip;
        // The node addresses are made-up tags, 0x100 to 0x10f, to be compared but never
        // dereferenced.
        b.make_skip(skip, reinterpret_cast<CG::Node*>(static_cast<std::uintptr_t>(0x100 + i)));
        EXPECT_EQ(f->add_instr(skip), i);
    }
    Instr ret;
    b.make_return(ret);
    // Indices 0 to 15 filled the initial 16 slots, so this seventeenth instruction doubles the
    // capacity to 32.
    EXPECT_EQ(f->add_instr(ret), 16);
    EXPECT_EQ(f->code_capacity(), 32u);
    EXPECT_EQ(f->code_size(), 17u);
    EXPECT_EQ(f->code()[3].node(), reinterpret_cast<CG::Node*>(0x103));
    EXPECT_EQ(f->code()[16].rawOpcode(), static_cast<unsigned>(I_RETURN));
}

TEST_F(InterpFunction, FlagsOfHostAndIntrinsicFunctions) {
    Function* f = function(1, 1, 0);
    EXPECT_FALSE(f->is_tessel_fcn());
    EXPECT_FALSE(f->is_intrinsic());
    f->set_tessel_fcn(true);
    f->set_intrinsic(7);
    EXPECT_TRUE(f->is_tessel_fcn());
    EXPECT_TRUE(f->is_intrinsic());
    EXPECT_EQ(f->intrinsic(), 7u);
}

} // namespace
