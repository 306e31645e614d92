#include <cmath>
#include <limits>
#include <sstream>

#include "interp_fixture.hpp"
#include "kq/registry.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

class InterpMachine : public InterpFixture {
  protected:
    std::unique_ptr<Machine> machine(std::uint64_t aLimit = 0, QyArrayPool* aQy = nullptr) {
        return std::make_unique<Machine>(fCtx, 0, aLimit, fPool, aQy, nullptr);
    }
    CG::EnumType* enumOf(std::initializer_list<std::int64_t> aValues) {
        std::vector<CG::EnumElement> elements;
        const char* names[] = {"A", "B", "C", "D"};
        int i = 0;
        for (std::int64_t v : aValues)
            elements.push_back({names[i++], v});
        return fTypes.enumType(nullptr, elements.data(), static_cast<int>(elements.size()));
    }
};

TEST_F(InterpMachine, MemoryLimitIsTestedAtLimitPlusOne) {
    auto probe = machine();
    EXPECT_EQ(probe->memoryLimit(), Machine::kDefaultMemoryLimit);
    const std::uint64_t used = probe->usedMemory();
    probe.reset();

    auto m = machine(used);
    ASSERT_EQ(m->usedMemory(), used);
    EXPECT_NO_THROW(m->checkMemory());
    m->allocate(1);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { m->checkMemory(); }, &type), "MemoryLimitExceeded");
    EXPECT_EQ(type, InterpError::OutOfMemory);
    EXPECT_EQ(errorKey([&] { m->endRun(true); }), "MemoryLimitExceeded");
    m->endRun(false); // the run pool is emptied either way
    EXPECT_NO_THROW(m->checkMemory());
}

TEST_F(InterpMachine, HostArrayPoolInTheMachinesPoolCountsOnce) {
    QyArrayPool same(fPool);
    auto a = machine(0, &same);
    auto b = machine(0, nullptr);
    EXPECT_EQ(a->usedMemory(), b->usedMemory());
}

TEST_F(InterpMachine, SettersAndCurrentInstruction) {
    auto m = machine();
    EXPECT_EQ(m->setMaxInstructionCount(10), 0u);
    EXPECT_EQ(m->setMaxInstructionCount(0), 10u);
    EXPECT_EQ(m->currentNode(), nullptr);
    EXPECT_EQ(errorKey([&] { throw makeTimeOutError(InterpError::TimeOut, m.get()); }), "TimeOut");
    Instr i(I_SKIP, 0, doubleT(), nullptr, reinterpret_cast<CG::Node*>(0x40));
    i.setMathMode(FXP::MathMode::floorWrap());
    EXPECT_EQ(m->setCurrentInstr(&i), nullptr);
    EXPECT_EQ(m->currentNode(), reinterpret_cast<CG::Node*>(0x40));
    EXPECT_EQ(m->mathControl().mathMode(), FXP::MathMode::floorWrap());
    try {
        throw makeUnsupportedTypeError(InterpError::Unsupported, m.get());
    } catch (const InterpError& e) {
        EXPECT_EQ(e.getNode(), reinterpret_cast<CG::Node*>(0x40));
    }
    EXPECT_EQ(m->setCurrentInstr(nullptr), &i);
}

TEST_F(InterpMachine, FramesGiveEachActivationItsOwnStorage) {
    auto m = machine();
    auto* f = make<Function>(fPool, nullptr, 1, 1, 1);
    auto* pd = make<PointerType>(doubleT());
    f->input(0)->setType(pd);
    f->output(0)->setType(pd);
    f->new_local("")->setType(pd);
    Instr call;
    m->pushFrame(f, call);
    void* outer = f->input(0)->addr();
    ASSERT_NE(outer, nullptr);
    make<AtomicConst>(fPool, doubleT(), 1.0)->store(outer);
    m->pushFrame(f, call); // recursion
    void* inner = f->input(0)->addr();
    EXPECT_NE(inner, outer);
    make<AtomicConst>(fPool, doubleT(), 2.0)->store(inner);
    m->popFrame();
    EXPECT_EQ(f->input(0)->addr(), outer);
    EXPECT_EQ(static_cast<AtomicConst*>(f->input(0)->deref(fPool))->to_double(), 1.0);
    m->popFrame();
    EXPECT_EQ(f->input(0)->addr(), nullptr);
    EXPECT_EQ(m->topFrame(), nullptr);

    auto* empty = make<Function>(fPool, nullptr, 0, 0, 0);
    m->pushFrame(empty, call);
    EXPECT_EQ(m->topFrame()->fSavedInputs, nullptr);
    EXPECT_EQ(m->topFrame()->fSavedLocals, nullptr);
    // The destructor pops what is left.
}

TEST_F(InterpMachine, StatisticsAndGlobalConstantSizes) {
    auto m = machine();
    m->addGlobalConstant(make<MatrixConst>(fPool, matrixT(intT(8), {2048})), nullptr);
    m->addGlobalConstant(make<MatrixConst>(fPool, matrixT(intT(8), {1024})), nullptr);
    m->addGlobalConstant(make<MatrixConst>(fPool, matrixT(intT(8), {1048576})), nullptr);
    CG::Fcn* fcn = CG::FcnBuilder(cg_ctx_root_scope(fCtx), "f").create();
    auto* f = make<Function>(fPool, fcn, 0, 0, 0);
    InstrBuilder b(fPool);
    Instr ret;
    b.make_return(ret);
    f->add_instr(ret);
    m->addFunction(f);
    std::ostringstream out;
    m->print(out);
    const std::string text = out.str();
    EXPECT_NE(text.find("Max Instruction Count = 0\n"), std::string::npos);
    EXPECT_NE(text.find("Memory Limit = 1.3e+02MB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Allow Enum Conversion = 0\n\n"), std::string::npos);
    EXPECT_NE(text.find("Global Constants (3)"), std::string::npos);
    EXPECT_NE(text.find("Const    0 =     2KB"), std::string::npos) << text;
    EXPECT_NE(text.find("Const    1 = 1e+03b"), std::string::npos) << text;
    EXPECT_NE(text.find("Const    2 = 1e+03KB"), std::string::npos) << text;
    EXPECT_NE(text.find("Functions (1)"), std::string::npos);
    EXPECT_NE(text.find("f                                =      1"), std::string::npos) << text;
    EXPECT_NE(text.find("  0000  return"), std::string::npos) << text;
}

TEST_F(InterpMachine, RegistryOfConstantOrigins) {
    auto m = machine();
    CG::ConstFactory irConsts(fCtx);
    CG::Const* origin = irConsts.doubleConst(1.0);
    auto* v = make<AtomicConst>(fPool, doubleT(), 1.0);
    auto* w = make<AtomicConst>(fPool, doubleT(), 2.0);
    m->addGlobalConstant(v, origin);
    m->addGlobalConstant(w, nullptr);
    EXPECT_EQ(m->originOf(v), origin);
    EXPECT_EQ(m->originOf(w), nullptr);
    EXPECT_EQ(ptr_xarray_size(m->globalConstants()), 2);
}

TEST_F(InterpMachine, ValueCreation) {
    auto m = machine();
    EXPECT_TRUE(m->makeConst(intT(8))->is_atomic());
    EXPECT_EQ(errorKey([&] { m->makeConst(make<VoidType>()); }), "UnsupportedType");
    EXPECT_NE(
        dynamic_cast<ComplexConst*>(m->makePointee(fPool, make<PointerType>(make<ComplexType>(doubleT())))),
        nullptr);
    auto* pp =
        dynamic_cast<PointerConst*>(m->makePointee(fPool, make<PointerType>(make<PointerType>(doubleT()))));
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(pp->addr(), nullptr);
    EXPECT_EQ(errorKey([&] { m->makePointee(fPool, make<PointerType>(matrixT(doubleT(), {2}))); }),
              "UnsupportedType");

    Instr site;
    auto* d = make<AtomicConst>(fPool, doubleT(), 3.0);
    EXPECT_EQ(m->fromQyArrayValue(d, intT(8), site), d);
    QyArrayPool arrays(fPool);
    qyArray_tag* a = qyCreateDoubleScalar(4.0);
    arrays.add(a);
    QyArrayConst qv(make<QyArrayType>(), a);
    EXPECT_EQ(static_cast<AtomicConst*>(m->fromQyArrayValue(&qv, doubleT(), site))->to_double(), 4.0);
    InterpError::Type type{};
    EXPECT_EQ(errorKey(
                  [&] {
                      m->fromQyArrayValue(&qv, structT({{"a", doubleT()}}), site);
                  },
                  &type),
              "FailedToConvertQyArray");
    EXPECT_EQ(type, InterpError::Unsupported);
    arrays.destroy();
}

TEST_F(InterpMachine, ConversionsBetweenNumbersAndEnumerations) {
    auto m = machine();
    auto* e = make<EnumType>(enumOf({1, 2, 4}));
    auto* d = doubleT();
    auto value = [&](double v) {
        return FXP::DataValue::fromDouble(FXP::DataType::doubleT(), v, FXP::MathMode::nearSaturate());
    };

    FXP::DataValue v = value(2.0);
    EXPECT_FALSE(m->convertValue(e, d, v)); // enumeration conversion off
    m->setAllowEnumConversion(true);
    EXPECT_TRUE(m->convertValue(e, d, v));
    EXPECT_EQ(v.toDouble(), 1.0);
    v = value(3.0);
    EXPECT_FALSE(m->convertValue(e, d, v));
    v = value(2.5);
    EXPECT_FALSE(m->convertValue(e, d, v));
    EXPECT_EQ(v.toDouble(), 2.5); // unchanged

    FXP::DataValue ordinal =
        FXP::DataValue::fromDouble(FXP::DataType::signedT(32), 0.0, FXP::MathMode::nearSaturate());
    EXPECT_TRUE(m->convertValue(intT(16), e, ordinal));
    EXPECT_EQ(ordinal.toDouble(), 1.0);
    ordinal = FXP::DataValue::fromDouble(FXP::DataType::signedT(32), 3.0, FXP::MathMode::nearSaturate());
    EXPECT_FALSE(m->convertValue(intT(16), e, ordinal));
    EXPECT_FALSE(m->convertValue(e, e, ordinal)); // never between enumerations

    FXP::DataValue big = value(1000.0);
    EXPECT_TRUE(m->convertValue(d, d, big));
    EXPECT_EQ(big.toDouble(), 1000.0);
    EXPECT_TRUE(m->convertValue(intT(8), d, big));
    EXPECT_EQ(big.toDouble(), 127.0); // saturated under the current mode
    FXP::DataValue s = value(1.0);
    EXPECT_FALSE(m->convertValue(make<StringType>(), d, s));
}

TEST_F(InterpMachine, ReinterpretationKeepsTheStoredInteger) {
    auto m = machine();
    auto* fx = make<FixptType>(true, 16, 1.0, 0.0, -4, false);
    FXP::DataValue out;
    const FXP::DataValue i =
        FXP::DataValue::fromDouble(FXP::DataType::signedT(16), 24.0, FXP::MathMode::nearSaturate());
    m->reinterpretValue(out, fx, intT(16), i);
    EXPECT_EQ(out.toDouble(), 1.5);
    const FXP::DataValue dv =
        FXP::DataValue::fromDouble(FXP::DataType::doubleT(), 24.0, FXP::MathMode::nearSaturate());
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { m->reinterpretValue(out, fx, doubleT(), dv); }, &type), "UnsupportedConversion");
    EXPECT_EQ(type, InterpError::ValueError);
    EXPECT_EQ(errorKey([&] { m->reinterpretValue(out, make<StringType>(), intT(16), i); }),
              "UnsupportedConversion");
}

} // namespace

namespace {

TEST_F(InterpMachine, InstructionLimitStopsTheStatementThatReachesIt) {
    auto m = machine();
    m->setMaxInstructionCount(3);
    m->countStatement();
    m->countStatement();
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { m->countStatement(); }, &type), "TimeOut");
    EXPECT_EQ(type, InterpError::TimeOut);
    m->resetInstructionCount();
    m->setMaxInstructionCount(1);
    EXPECT_EQ(errorKey([&] { m->countStatement(); }), "TimeOut");
    m->setMaxInstructionCount(0);
    for (int i = 0; i < 1000; ++i)
        m->countStatement();
}

bool gInterrupt = false;
int gChecks = 0;
bool interruptCheck() {
    ++gChecks;
    return gInterrupt;
}

TEST_F(InterpMachine, InterruptionIsPolledOnceEvery256Statements) {
    auto m = machine();
    gChecks = 0;
    gInterrupt = false;
    m->setCtrlCCheck(&interruptCheck);
    m->countStatement();
    EXPECT_EQ(gChecks, 1); // the very first statement
    for (int i = 1; i < 256; ++i)
        m->countStatement();
    EXPECT_EQ(gChecks, 1);
    gInterrupt = true;
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { m->countStatement(); }, &type), "CtrlC");
    EXPECT_EQ(type, InterpError::Interrupted);
}

TEST_F(InterpMachine, CallOutputsLargerThanAnEighthOfTheLimitAreRefused) {
    auto m = machine(); // 128 MiB: outputs up to 16 MiB
    PointerConst fits(make<PointerType>(matrixT(intT(8), {16 * 1024 * 1024})), nullptr);
    m->allocateCallOutput(&fits, nullptr);
    EXPECT_NE(fits.addr(), nullptr);
    fits.free_target(fPool);
    PointerConst tooLarge(make<PointerType>(matrixT(intT(8), {16 * 1024 * 1024 + 1})), nullptr);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { m->allocateCallOutput(&tooLarge, reinterpret_cast<CG::Node*>(0x8)); }, &type),
              "ObjectTooLarge");
    EXPECT_EQ(type, InterpError::OutOfMemory);
    EXPECT_EQ(tooLarge.addr(), nullptr);
}

// Index data of a folded program are the program's errors, never internal assertions.
TEST_F(InterpMachine, BadIndexDataRaiseInterpreterErrors) {
    auto m = machine();
    struct Row {
        Const* index;
        const char* key;
        InterpError::Type type;
    };
    const Row rows[] = {
        {make<AtomicConst>(fPool, doubleT(), -1.0), "NegativeIndex", InterpError::ValueError},
        {make<AtomicConst>(fPool, doubleT(), std::nan("")), "IntegerCheck", InterpError::ValueError},
        {make<AtomicConst>(fPool, doubleT(), 1.5), "IntegerCheck", InterpError::ValueError},
        {make<AtomicConst>(fPool, doubleT(), 1e300), "BoundsCheck", InterpError::ValueError},
        {make<AtomicConst>(fPool, doubleT(), std::numeric_limits<double>::infinity()), "IntegerCheck",
         InterpError::ValueError},
        {make<ComplexConst>(fPool, make<ComplexType>(doubleT()), 1.0, 0.0), "ComplexIndex",
         InterpError::Unsupported},
        {make<PointerConst>(make<PointerType>(doubleT()), nullptr), "UnsupportedIndex",
         InterpError::Unsupported},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        InterpError::Type type{};
        EXPECT_EQ(errorKey([&] { m->indexValue(r.index); }, &type), r.key);
        EXPECT_EQ(type, r.type);
    }
    EXPECT_EQ(m->indexValue(make<AtomicConst>(fPool, intT(16, false), 65535.0)), 65535u);
    EXPECT_EQ(m->indexValue(make<AtomicConst>(fPool, doubleT(), 7.0)), 7u);
}

} // namespace
