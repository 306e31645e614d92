// Interpreter values back to IR constants.
#include <memory>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"

using namespace CGI;

namespace {

// Checks how an exporter turns interpreter values into IR constants. The fixture joins one machine
// without a host array pool to one exporter, and each test builds a value in the memory pool,
// hands it to the exporter and compares the resulting IR constant by class, content and type.
// Values with no IR form must come back as null, and values registered with the machine as global
// constants must come back as the IR constant they were registered with. The last test leaves the
// fixture and sets up its own context, pools and machine, because it follows who owns a host array
// before and after the export.
class InterpExport : public InterpFixture {
  protected:
    InterpExport()
        : fMachine(std::make_unique<Machine>(fCtx, 0, 0, fPool, nullptr, nullptr)),
          fExporter(fCtx, fPool, nullptr, fMachine.get()) {}
    // Must stay declared ahead of fExporter: members are built in declaration order, and the
    // exporter's constructor takes the raw pointer from fMachine.get().
    std::unique_ptr<Machine> fMachine;
    Exporter fExporter;
};

TEST_F(InterpExport, ScalarsKeepTheirTypeAndValue) {
    CG::Const* i = fExporter.to_ir_const(make<AtomicConst>(fPool, intT(16), -7.0));
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(CG::IntegerConst::isa(i));
    EXPECT_EQ(static_cast<CG::IntegerConst*>(i)->toInt(), -7);
    // The types are compared as pointers, so this also expects the type factory to return one
    // object for each width and signedness.
    EXPECT_EQ(i->type(), fTypes.integerType(16, true));
    CG::Const* d = fExporter.to_ir_const(make<AtomicConst>(fPool, doubleT(), 2.5));
    ASSERT_TRUE(CG::DoubleConst::isa(d));
    EXPECT_EQ(static_cast<CG::DoubleConst*>(d)->toDouble(), 2.5);
    CG::Const* b = fExporter.to_ir_const(make<AtomicConst>(fPool, boolT(), 1.0));
    ASSERT_TRUE(CG::BoolConst::isa(b));
    EXPECT_TRUE(static_cast<CG::BoolConst*>(b)->isTrue());
    auto* z = fExporter.to_ir_const(make<ComplexConst>(fPool, make<ComplexType>(doubleT()), 1.0, -2.0));
    ASSERT_TRUE(CG::ComplexConst::isa(z));
    EXPECT_EQ(static_cast<CG::ComplexConst*>(z)->imagFxpValue().toDouble(), -2.0);
}

TEST_F(InterpExport, MatricesAndStructsElementByElement) {
    MatrixType* mt = matrixT(intT(32), {2, 2});
    auto* m = make<MatrixConst>(fPool, mt);
    // Elements are 0, 10, 20 and 30, so the last one, at linear position 3, is 30.
    for (int k = 0; k < 4; ++k)
        m->set_element(k, make<AtomicConst>(fPool, intT(32), 10.0 * k));
    CG::Const* c = fExporter.to_ir_const(m);
    ASSERT_TRUE(CG::MatrixConst::isa(c));
    auto* mc = static_cast<CG::MatrixConst*>(c);
    ASSERT_EQ(mc->numElements(), 4);
    EXPECT_EQ(static_cast<CG::IntegerConst*>(mc->element(3))->toInt(), 30);

    // A matrix of no elements is still a value and must not be mistaken for one without an IR
    // form, which would give null.
    CG::Const* empty = fExporter.to_ir_const(make<MatrixConst>(fPool, matrixT(doubleT(), {0})));
    ASSERT_NE(empty, nullptr);

    StructType* st = structT({{"a", intT(32)}, {"b", doubleT()}});
    auto* s = make<StructConst>(fPool, st);
    s->set_field(0, make<AtomicConst>(fPool, intT(32), 4.0));
    s->set_field(1, make<AtomicConst>(fPool, doubleT(), 0.5));
    CG::Const* sc = fExporter.to_ir_const(s);
    ASSERT_TRUE(CG::StructConst::isa(sc));
    EXPECT_EQ(sc->type(), st->irType());
}

TEST_F(InterpExport, ValuesWithoutAnIrFormGiveNull) {
    EXPECT_EQ(fExporter.to_ir_const(nullptr), nullptr);
    EXPECT_EQ(fExporter.to_ir_const(make<PointerConst>(make<PointerType>(make<FcnType>()), nullptr)),
              nullptr);
    EXPECT_EQ(fExporter.to_ir_type(make<VoidType>()), nullptr);
    EXPECT_EQ(fExporter.to_ir_type(make<UnknownType>()), nullptr);
}

TEST_F(InterpExport, GlobalConstantsComeBackAsTheirOrigin) {
    CG::ConstFactory irConsts(fCtx);
    CG::Const* origin = irConsts.doubleConst(3.0);
    auto* v = make<AtomicConst>(fPool, doubleT(), 3.0);
    fMachine->addGlobalConstant(v, origin);
    // Compares addresses, so a different constant holding 3.0 would not pass.
    EXPECT_EQ(fExporter.to_ir_const(v), origin);
}

} // namespace

namespace {

// A host array the machine's pool owns changes owner on the way out; without a pool to take it the
// export gives nothing, and an exporter without a machine hands the array on as it is.
TEST(InterpExportHostArrays, ArraysOfTheMachineMoveToTheCallersPool) {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("export_qy");
    {
        // Both pools and the machine live in this inner block so that they are gone before the
        // memory pool and the context they were built on are destroyed.
        QyArrayPool machinePool(pool);
        QyArrayPool callerPool(pool);
        Machine machine(ctx, 0, 0, pool, &machinePool, nullptr);
        qyArray_tag* a = qyCreateDoubleScalar(3);
        machinePool.add(a);
        auto* v = poolNew<QyArrayConst>(pool, poolNew<QyArrayType>(pool), a);

        Exporter refusing(ctx, pool, nullptr, &machine);
        // With no pool to take the array the export must fail without side effects: a stays in the
        // machine's pool and still has its owner for the next export.
        EXPECT_EQ(refusing.to_ir_const(v), nullptr);
        EXPECT_TRUE(machinePool.contains(a));

        Exporter taking(ctx, pool, &callerPool, &machine);
        CG::Const* c = taking.to_ir_const(v);
        ASSERT_TRUE(CG::QyArrayConst::isa(c));
        // The exported constant refers to the very same array, so only the ownership moves, not
        // the contents.
        EXPECT_EQ(static_cast<CG::QyArrayConst*>(c)->toQyArray(), a);
        EXPECT_FALSE(machinePool.contains(a));
        EXPECT_TRUE(callerPool.contains(a));

        qyArray_tag* b = qyCreateDoubleScalar(4);
        Exporter detached(ctx, pool, nullptr, nullptr);
        CG::Const* d = detached.to_ir_const(poolNew<QyArrayConst>(pool, poolNew<QyArrayType>(pool), b));
        ASSERT_TRUE(CG::QyArrayConst::isa(d));
        EXPECT_EQ(static_cast<CG::QyArrayConst*>(d)->toQyArray(), b);
        callerPool.destroy();
        // No pool ever took b, so the test has to destroy it by hand.
        qyDestroyArray(b);
    }
    mempool_destroy(pool);
    cg_ctx_destroy(ctx);
}

} // namespace
