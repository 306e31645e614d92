// Host fixed-point objects: the object library itself, the environment's fixed-point attributes, and
// the machine's cast of fixed-point values to host arrays.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fxp/hwwordlengths.hpp"
#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_fiobject.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

// Reads element 0 of the struct. The field's array is not destroyed here, unlike the arrays from
// qyGetProperty, which the tests destroy themselves.
double field(const qyArray_tag* aStruct, const char* aName) {
    return qyGetScalar(qyGetField(aStruct, 0, aName));
}

// ---------------------------------------------------------------- the object library

TEST(InterpFiObject, ObjectCarriesTypeMathFlagAndIntegers) {
    // The arguments are data type mode, scaling, signedness, word length, slope, fixed exponent
    // and bias, as the property checks below confirm one by one.
    EmbeddedTypeSystem::NumericType t(0, 1, true, 12, 0.5, -3, 0.25);
    fimath m;
    m.setMathMode(FXP::MathMode::floorWrap());
    fi f(t, m);
    f.setFimathIsLocal(true);
    qyArray_tag* ints = qyCreateNumericMatrix(1, 2, qyINT16_CLASS, qyREAL);
    // The integers must be set before the conversion, which throws without them. The array stays
    // with the caller and is destroyed in the last loop of the test.
    f.setDrevantIntArray(ints);
    qyArray_tag* o = f.convertToInternalTesselArray();
    ASSERT_TRUE(qyIsObject(o));
    EXPECT_EQ(std::string(qyGetClassName(o)), "embedded.fi");
    qyArray_tag* nt = qyGetProperty(o, 0, "numerictype");
    EXPECT_EQ(field(nt, "DataTypeMode"), 0);
    EXPECT_EQ(field(nt, "Scaling"), 1);
    EXPECT_EQ(field(nt, "WordLength"), 12);
    EXPECT_EQ(field(nt, "Slope"), 0.5);
    EXPECT_EQ(field(nt, "FixedExponent"), -3);
    EXPECT_EQ(field(nt, "Bias"), 0.25);
    EXPECT_EQ(field(nt, "Signed"), 1);
    qyArray_tag* math = qyGetProperty(o, 0, "fimath");
    // The single math mode comes out as two separate texts, one for rounding and one for overflow.
    EXPECT_EQ(qyArrayToString(qyGetField(math, 0, "RoundingMethod")), "Floor");
    EXPECT_EQ(qyArrayToString(qyGetField(math, 0, "OverflowAction")), "Wrap");
    qyArray_tag* local = qyGetProperty(o, 0, "fimathislocal");
    EXPECT_EQ(qyGetScalar(local), 1);
    qyArray_tag* back = qyGetProperty(o, 0, "int");
    EXPECT_EQ(qyGetClassID(back), qyINT16_CLASS);
    EXPECT_EQ(qyGetNumberOfElements(back), 2u);
    for (qyArray_tag* a : {nt, math, local, back, o, ints})
        qyDestroyArray(a);
}

TEST(InterpFiObject, RefusesIntegersThatDoNotHoldTheType) {
    fimath m;
    EmbeddedTypeSystem::NumericType s16(0, 0, true, 16, 1, 0, 0);
    EmbeddedTypeSystem::NumericType u12(0, 0, false, 12, 1, 0, 0);
    EmbeddedTypeSystem::NumericType sd(1, 1, true, 16, 0.5, 0, 0);
    // For a fixed-point type the array needs an integer class of the same signedness with at least
    // the word length in bits: 12 unsigned bits fit uint32, 16 signed bits do not fit int8. A
    // scaled double needs doubles instead. The array and the object must also agree on being
    // complex.
    struct Case {
        const char* what;
        const EmbeddedTypeSystem::NumericType* type;
        qyClassID cls;
        bool complexArray, complexObject, ok;
    } cases[] = {
        {"matching", &s16, qyINT16_CLASS, false, false, true},
        {"wider container", &u12, qyUINT32_CLASS, false, false, true},
        {"too narrow", &s16, qyINT8_CLASS, false, false, false},
        {"signedness", &u12, qyINT16_CLASS, false, false, false},
        {"not integers", &s16, qyDOUBLE_CLASS, false, false, false},
        {"scaled double as doubles", &sd, qyDOUBLE_CLASS, false, false, true},
        {"scaled double as integers", &sd, qyINT16_CLASS, false, false, false},
        {"complex both", &s16, qyINT16_CLASS, true, true, true},
        {"complex array only", &s16, qyINT16_CLASS, true, false, false},
        {"complex object only", &s16, qyINT16_CLASS, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fi f(*c.type, m);
        // Complexity has to be declared first, because setDrevantIntArray compares the array with
        // it at once.
        f.setComplex(c.complexObject);
        qyArray_tag* a = qyCreateNumericMatrix(1, 1, c.cls, c.complexArray ? qyCOMPLEX : qyREAL);
        if (c.ok)
            EXPECT_NO_THROW(f.setDrevantIntArray(a));
        else
            EXPECT_THROW(f.setDrevantIntArray(a), FiError);
        // The test still owns the array after a refusal as well as after success.
        qyDestroyArray(a);
    }
    fi empty(s16, m);
    EXPECT_THROW(empty.convertToInternalTesselArray(), FiError);
    EXPECT_THROW(empty.setDrevantIntArray(nullptr), FiError);
    // The constructor already refuses a type it cannot represent, here data type mode 2 and then
    // word length 0.
    EXPECT_THROW(fi(EmbeddedTypeSystem::NumericType(2, 0, true, 16, 1, 0, 0), m), FiError);
    EXPECT_THROW(fi(EmbeddedTypeSystem::NumericType(0, 0, true, 0, 1, 0, 0), m), FiError);
}

TEST(InterpFiObject, IntegersWiderThan64BitsComeAsUnsignedWords) {
    fimath m;
    EmbeddedTypeSystem::NumericType s128(0, 0, true, 128, 1, 0, 0);
    EmbeddedTypeSystem::NumericType u100(0, 0, false, 100, 1, 0, 0);
    // Above 64 bits an integer takes its word length rounded up to whole 64-bit words, so both 100
    // and 128 bits need two. Four rows are then two integers, while three rows leave one
    // incomplete. The words are unsigned even for a signed type, which is why int64 is refused for
    // s128.
    struct Case {
        const char* what;
        const EmbeddedTypeSystem::NumericType* type;
        qyClassID cls;
        qySize rows;
        bool ok;
    } cases[] = {
        {"two words of one integer", &s128, qyUINT64_CLASS, 2, true},
        {"two integers", &u100, qyUINT64_CLASS, 4, true},
        {"half an integer", &s128, qyUINT64_CLASS, 3, false},
        {"signed words", &s128, qyINT64_CLASS, 2, false},
        {"narrow words", &u100, qyUINT32_CLASS, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fi f(*c.type, m);
        qyArray_tag* a = qyCreateNumericMatrix(c.rows, 1, c.cls, qyREAL);
        if (c.ok)
            EXPECT_NO_THROW(f.setDrevantIntArray(a));
        else
            EXPECT_THROW(f.setDrevantIntArray(a), FiError);
        qyDestroyArray(a);
    }
}

// ---------------------------------------------------------------- fixed-point attributes and casts

class InterpFiExport : public InterpFixture {
  protected:
    // The cast nodes need a function to hold their variables, so each test starts with its own f
    // and a new Cfg.
    InterpFiExport() : fB(fPool), fArrays(fPool) {
        fFcn = CG::FcnBuilder(cg_ctx_root_scope(fCtx), "f").create();
        fFcn->setCfg(CG::Cfg::create(fCtx));
    }
    // The machine holds pointers to fArrays and fEnv. This body runs before the members are
    // destroyed, so the machine has to be reset by hand before the pool is emptied.
    ~InterpFiExport() override {
        fMachine.reset();
        fArrays.destroy();
    }
    // cast<host array>(x) for a local x of aType; the read of x is the cast's operand.
    CG::CastExpr* castOf(CG::Type* aType) {
        // Each call adds another local to the same function, so one test can hold several casts
        // side by side. The checker and the facade are needed only while the nodes are built.
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(fFcn, &checker);
        CG::Var* x = fFcn->createLocalVar(aType, "x");
        return c.castE(c.readVarE(x), fTypes.qyArrayType());
    }
    // Each call replaces fMachine and destroys the machine before it, so references from earlier
    // calls must not be used afterwards. The flags leave out the environment or the host array
    // pool to provoke the matching errors.
    Machine& machine(bool aWithEnv = true, bool aWithArrays = true) {
        fMachine = std::make_unique<Machine>(fCtx, 0, 0, fPool, aWithArrays ? &fArrays : nullptr, nullptr);
        if (aWithEnv)
            fMachine->setVarEnv(&fEnv);
        return *fMachine;
    }
    // The value and the node are independent: the value brings the run-time type, the node the IR
    // description of the operand. Tests pass a null node or one that disagrees with the value to
    // reach the error paths.
    Instr castInstr(CG::Node* aNode, Const* aValue) {
        Instr v, r;
        fB.make_const(v, aValue, nullptr);
        fB.make_cast(r, make<QyArrayType>(), aNode, v);
        return r;
    }
    // The returned array belongs to fArrays, so callers destroy only the property arrays they
    // fetch from it. The cast is unchecked and relies on the instruction's host array result type.
    qyArray_tag* exported(Machine& aMachine, CG::Node* aNode, Const* aValue) {
        Const* r = aMachine.evalTopLevel(nullptr, castInstr(aNode, aValue));
        return static_cast<QyArrayConst*>(r)->array();
    }
    // T must match the array's class, since the data is read through a plain pointer cast; aImag
    // may be set only for a complex array.
    template <class T> static std::vector<double> ints(qyArray_tag* aArray, bool aImag = false) {
        std::vector<double> out;
        const T* p = static_cast<const T*>(aImag ? qyGetImagData(aArray) : qyGetData(aArray));
        for (qySize i = 0; i < qyGetNumberOfElements(aArray); ++i)
            out.push_back(static_cast<double>(p[i]));
        return out;
    }

    InstrBuilder fB;
    QyArrayPool fArrays;
    CGIVarEnv fEnv;
    CG::Fcn* fFcn;
    std::unique_ptr<Machine> fMachine;
};

TEST_F(InterpFiExport, AttributesFollowTheNodesScalarType) {
    // Scaling is 0 when the slope is 1 and the bias 0, so that the exponent alone carries the
    // scale, and 1 otherwise. A slope of 0.5 with exponent 0 counts as 1, although exponent -1
    // would express the same step. The matrix row shows that element and complex types are looked
    // through to the scalar.
    struct Case {
        const char* what;
        CG::Type* type;
        bool ok;
        int mode, scaling, wordLength, exponent;
        double slope, bias;
        bool isSigned;
    } cases[] = {
        {"binary point", fTypes.fixptType(true, 16, 1.0, -4, 0.0, false), true, 0, 0, 16, -4, 1.0, 0.0, true},
        {"slope", fTypes.fixptType(false, 12, 0.5, 0, 0.0, false), true, 0, 1, 12, 0, 0.5, 0.0, false},
        {"bias", fTypes.fixptType(true, 8, 1.0, 0, 3.0, false), true, 0, 1, 8, 0, 1.0, 3.0, true},
        {"integer", fTypes.integerType(32, true), true, 0, 0, 32, 0, 1.0, 0.0, true},
        {"scaled double", fTypes.fixptType(true, 16, 1.25, -2, 0.0, true), true, 1, 1, 16, -2, 1.25, 0.0,
         true},
        {"matrix of complex",
         fTypes.matrixType(fTypes.complexType(fTypes.fixptType(true, 16, 1.0, -4, 0.0, false)),
                           {CG::Size64(3)}),
         true, 0, 0, 16, -4, 1.0, 0.0, true},
        {"double", fTypes.doubleType(), false, 0, 0, 0, 0, 0.0, 0.0, false},
        {"boolean", fTypes.boolType(), false, 0, 0, 0, 0, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CG::CastExpr* cast = castOf(c.type);
        void* math = nullptr;
        void* type = nullptr;
        // Both flags start as the opposite of what a described type yields, so an output that was
        // never written is noticed.
        bool local = true;
        bool deletes = false;
        // The query goes to the cast's operand, the read of x, and not to the cast, whose own type
        // is the host array.
        ASSERT_EQ(fEnv.fiattributes(cast->inData(0), &math, &type, &local, &deletes), c.ok);
        EXPECT_TRUE(deletes);
        if (!c.ok) {
            EXPECT_EQ(math, nullptr); // nothing left to the caller
            EXPECT_EQ(type, nullptr);
            EXPECT_TRUE(local);
            continue;
        }
        EXPECT_FALSE(local);
        ASSERT_NE(math, nullptr);
        // The attributes arrive as untyped pointers. After success the caller owns both and must
        // cast them back before deleting, because deleting through void* is undefined.
        auto* t = static_cast<EmbeddedTypeSystem::NumericType*>(type);
        EXPECT_EQ(t->dataType(), c.mode);
        EXPECT_EQ(t->scaling(), c.scaling);
        EXPECT_EQ(t->wordLength(), c.wordLength);
        EXPECT_EQ(t->fixedExponent(), c.exponent);
        EXPECT_EQ(t->slope(), c.slope);
        EXPECT_EQ(t->bias(), c.bias);
        EXPECT_EQ(t->isSigned(), c.isSigned);
        EXPECT_TRUE(static_cast<fimath*>(math)->mathMode() == FXP::MathMode::nearSaturate());
        delete static_cast<fimath*>(math);
        delete t;
    }
    void* math = nullptr;
    void* type = nullptr;
    bool local = false, deletes = false;
    // A null node gives false and leaves the pointers null, the same answer as for a type that has
    // no description.
    EXPECT_FALSE(fEnv.fiattributes(nullptr, &math, &type, &local, &deletes));
    EXPECT_EQ(math, nullptr);
}

TEST_F(InterpFiExport, FixedPointValuesLeaveAsObjectsOfTheirStoredIntegers) {
    Machine& m = machine();
    // sfix16_En4: 2.5 is stored as 40.
    auto* t = make<FixptType>(true, 16, 1.0, 0.0, -4, false);
    // The argument order differs between the two type systems: the interpreter's FixptType takes
    // bias before exponent, the IR's fixptType exponent before bias. Swapping them still compiles,
    // since int and double convert silently.
    CG::CastExpr* cast = castOf(fTypes.fixptType(true, 16, 1.0, -4, 0.0, false));
    qyArray_tag* o = exported(m, cast, make<AtomicConst>(fPool, t, 2.5));
    ASSERT_TRUE(qyIsObject(o));
    // The object is persistent and registered in the pool, so the test must not destroy it; the
    // property arrays below are its own.
    EXPECT_TRUE(o->isPersistent());
    EXPECT_TRUE(fArrays.contains(o));
    qyArray_tag* i = qyGetProperty(o, 0, "int");
    EXPECT_EQ(qyGetClassID(i), qyINT16_CLASS);
    EXPECT_EQ(ints<std::int16_t>(i), std::vector<double>{40});
    qyArray_tag* nt = qyGetProperty(o, 0, "numerictype");
    EXPECT_EQ(field(nt, "FixedExponent"), -4);
    EXPECT_EQ(field(nt, "Scaling"), 0);
    qyDestroyArray(i);
    qyDestroyArray(nt);

    // ufix12 with slope 0.5 in a 16-bit container: 3 is stored as 6.
    auto* u = make<FixptType>(false, 12, 0.5, 0.0, 0, false);
    CG::CastExpr* ucast = castOf(fTypes.fixptType(false, 12, 0.5, 0, 0.0, false));
    qyArray_tag* ui = qyGetProperty(exported(m, ucast, make<AtomicConst>(fPool, u, 3.0)), 0, "int");
    EXPECT_EQ(qyGetClassID(ui), qyUINT16_CLASS);
    EXPECT_EQ(ints<std::uint16_t>(ui), std::vector<double>{6});
    qyDestroyArray(ui);

    // Complex: both parts; matrices: every element.
    auto* c = make<ComplexType>(t);
    // With four fraction bits 1.5 is stored as 24 and -0.5 as -8. The cast node still describes a
    // real scalar: scaling comes from the node, while complexity and shape come from the value.
    qyArray_tag* ci = qyGetProperty(exported(m, cast, make<ComplexConst>(fPool, c, 1.5, -0.5)), 0, "int");
    ASSERT_TRUE(qyIsComplex(ci));
    EXPECT_EQ(ints<std::int16_t>(ci), std::vector<double>{24});
    EXPECT_EQ(ints<std::int16_t>(ci, true), std::vector<double>{-8});
    qyDestroyArray(ci);
    auto* mt = matrixT(t, {1, 3});
    auto* mv = make<MatrixConst>(fPool, mt);
    // The values 0.25, 0.5 and 0.75 times 16 give 4, 8 and 12.
    for (std::uint64_t k = 0; k < 3; ++k)
        mv->set_element(k, make<AtomicConst>(fPool, t, 0.25 * static_cast<double>(k + 1)));
    qyArray_tag* mi = qyGetProperty(exported(m, cast, mv), 0, "int");
    EXPECT_EQ(qyGetNumberOfElements(mi), 3u);
    EXPECT_EQ(ints<std::int16_t>(mi), (std::vector<double>{4, 8, 12}));
    qyDestroyArray(mi);
}

TEST_F(InterpFiExport, MissingAttributesAndRefusedObjectsAreErrors) {
    auto* t = make<FixptType>(true, 16, 1.0, 0.0, -4, false);
    CG::CastExpr* cast = castOf(fTypes.fixptType(true, 16, 1.0, -4, 0.0, false));
    InterpError::Type type{};
    {
        // Without an environment nobody can describe the operand, so even a matching node and
        // value cannot be exported.
        Machine& m = machine(false);
        EXPECT_EQ(errorKey([&] { exported(m, cast, make<AtomicConst>(fPool, t, 1.0)); }, &type),
                  "FailedToConvertToQyArray");
        EXPECT_EQ(type, InterpError::Unsupported);
    }
    Machine& m = machine();
    // Not a cast node; an operand the environment describes not.
    EXPECT_EQ(errorKey([&] { exported(m, nullptr, make<AtomicConst>(fPool, t, 1.0)); }),
              "FailedToConvertToQyArray");
    CG::CastExpr* ofDouble = castOf(fTypes.doubleType());
    EXPECT_EQ(errorKey([&] { exported(m, ofDouble, make<AtomicConst>(fPool, t, 1.0)); }),
              "FailedToConvertToQyArray");
    // The node says unsigned, the value's integers are signed: the object library refuses them.
    CG::CastExpr* unsignedNode = castOf(fTypes.fixptType(false, 16, 1.0, -4, 0.0, false));
    // A try block takes the place of errorKey because the node in the error is checked too. Both
    // sides have 16 bits, so signedness alone causes the refusal.
    try {
        exported(m, unsignedNode, make<AtomicConst>(fPool, t, 1.0));
        ADD_FAILURE() << "no error";
    } catch (const InterpError& e) {
        EXPECT_EQ(e.key(), "UnsupportedType");
        EXPECT_EQ(e.type(), InterpError::Unsupported);
        EXPECT_EQ(e.getNode(), unsignedNode);
    }
    // Values whose type needs no conversion still go as plain host arrays.
    qyArray_tag* plain = exported(m, cast, make<AtomicConst>(fPool, intT(16), 7.0));
    // The cast node still describes a fixed-point operand here, so it is the value's own type that
    // decides whether an object is built.
    EXPECT_FALSE(qyIsObject(plain));
    EXPECT_EQ(qyGetScalar(plain), 7);
    {
        // This call destroys the machine behind m. The new one has the environment but no array
        // pool, and its key differs from the one for a missing description.
        Machine& bare = machine(true, false);
        EXPECT_EQ(errorKey([&] { exported(bare, cast, make<AtomicConst>(fPool, t, 1.0)); }),
                  "FailedToConvertQyArray");
    }
}

// ---------------------------------------------------------------- lowered multi-word integers

// Sets the hook for one test and puts it back.
struct MultiWordAsFi {
    // The destructor goes back to the default, not to the value found here, so two of these must
    // not overlap. Keep each one a named local that outlives the exports and queries it should
    // affect.
    explicit MultiWordAsFi(int aValue) { KQFEAT_OutputMultiWordAsFi->setValue(aValue); }
    ~MultiWordAsFi() { KQFEAT_OutputMultiWordAsFi->resetToDefault(); }
};

class InterpMultiWordExport : public InterpFiExport {
  protected:
    // The interpreter's struct for the IR's lowered struct of aBits: one field of 64-bit words.
    StructType* loweredT(int aBits, bool aSigned, int aWordBits = 64) {
        // The word count comes from the IR field's size: 128 bits are 16 bytes, and 16 * 8 / 64
        // gives 2 words. With 32-bit words a 96-bit integer gives 12 * 8 / 32 = 3. aWordBits must
        // fit the word lengths set in the context, or the count does not match the lowered field.
        CG::StructType* ir = fTypes.lowerMultiWordIntegerType(aBits, aSigned);
        auto* st = make<StructType>(ir, fPool, 1u);
        const auto n =
            static_cast<std::size_t>(ir->fieldType(0)->compileTimeSize().toInt64() * 8 / aWordBits);
        st->addField(ir->fieldName(0), matrixT(aWordBits == 64 ? fWordT : intT(aWordBits, false), {n, 1}));
        return st;
    }
    // Words are given least significant first, so {0, 1} stands for two to the 64. Pass exactly as
    // many as the type's field has elements.
    StructConst* lowered(StructType* aType, std::initializer_list<std::uint64_t> aWords) {
        auto* words = make<MatrixConst>(fPool, aType->fieldType(0));
        auto* wordT = static_cast<IntType*>(static_cast<MatrixType*>(aType->fieldType(0))->baseType());
        std::uint64_t k = 0;
        for (std::uint64_t w : aWords) {
            auto* c = make<AtomicConst>(fPool, wordT, 0.0);
            // The bits are set directly because a double has 53 bits of precision and could not
            // carry a value such as kOnes exactly; the 0.0 above is only a placeholder.
            c->set_fxp_value(FXP::DataValue::fromStoredBits(wordT->fxpType(), &w, 1));
            words->set_element(k++, c);
        }
        auto* v = make<StructConst>(fPool, aType);
        v->set_field(0, words);
        return v;
    }
    // The data is read as 64-bit words without a check, so the array must be of the uint64 class;
    // exportedObject tests for that before it calls this.
    static std::vector<std::uint64_t> words(qyArray_tag* aArray) {
        const auto* p = static_cast<const std::uint64_t*>(qyGetData(aArray));
        return std::vector<std::uint64_t>(p, p + qyGetNumberOfElements(aArray));
    }
    // The stored integers and the numeric type of an exported object.
    struct Exported {
        std::vector<std::uint64_t> fWords;
        double fWordLength, fSigned;
    };
    Exported exportedObject(CG::Node* aNode, Const* aValue) {
        qyArray_tag* o = exported(machine(), aNode, aValue);
        EXPECT_TRUE(qyIsObject(o));
        // The ASSERT macros return without a value and cannot be used in a function with a result.
        // The EXPECT above records the failure, and this return keeps the property reads away from
        // an array that is no object.
        if (!qyIsObject(o))
            return {};
        qyArray_tag* i = qyGetProperty(o, 0, "int");
        qyArray_tag* nt = qyGetProperty(o, 0, "numerictype");
        EXPECT_EQ(qyGetClassID(i), qyUINT64_CLASS);
        // The words are copied out here, before the array that holds them is destroyed.
        Exported e{words(i), field(nt, "WordLength"), field(nt, "Signed")};
        qyDestroyArray(i);
        qyDestroyArray(nt);
        return e;
    }
    static constexpr std::uint64_t kOnes = ~std::uint64_t{0};
    IntType* fWordT = intT(64, false);
};

TEST_F(InterpMultiWordExport, LoweredIntegersLeaveAsObjectsOfTheIntegersTheyStandFor) {
    MultiWordAsFi on(1);
    // In the 96-bit rows the upper word has 32 valid bits. 0x8FFFFFFFF keeps 0xFFFFFFFF, whose bit
    // 31 is set, so the signed result is filled up to all ones. 0x17FFFFFFF keeps 0x7FFFFFFF with
    // bit 31 clear and stays positive.
    struct Case {
        const char* what;
        int bits;
        bool isSigned;
        std::initializer_list<std::uint64_t> in;
        std::vector<std::uint64_t> out;
    } cases[] = {
        {"minus one", 128, true, {kOnes, kOnes}, {kOnes, kOnes}},
        {"two to the 64", 128, false, {0, 1}, {0, 1}},
        {"minus two to the 64", 128, true, {0, kOnes}, {0, kOnes}},
        // Bits above the word length are no part of the value: dropped, or replaced by the sign.
        {"unsigned 96 bits", 96, false, {5, kOnes}, {5, 0xFFFFFFFFu}},
        {"signed 96 bits", 96, true, {5, 0x8FFFFFFFFu}, {5, kOnes}},
        {"positive signed 96 bits", 96, true, {7, 0x17FFFFFFFu}, {7, 0x7FFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StructType* t = loweredT(c.bits, c.isSigned);
        Exported e = exportedObject(castOf(t->irType()), lowered(t, c.in));
        EXPECT_EQ(e.fWords, c.out);
        // The object reports the integer's own length, 96 for instance, and not the 128 bits its
        // two words occupy.
        EXPECT_EQ(e.fWordLength, c.bits);
        EXPECT_EQ(e.fSigned, c.isSigned ? 1 : 0);
    }
}

TEST_F(InterpMultiWordExport, TheImportersStructOfALoweredIntegerExportsToo) {
    MultiWordAsFi on(1);
    Machine& m = machine();
    // The struct type now comes from the importer instead of loweredT, and it has to point back to
    // the very IR struct it was made from, which is checked before the export.
    Importer importer(fCtx, &m);
    CG::StructType* ir = fTypes.lowerMultiWordIntegerType(128, true);
    Type* t = importer.import_type(ir);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->kind(), Type::STRUCT);
    auto* st = static_cast<StructType*>(t);
    EXPECT_EQ(st->irType(), ir);
    qyArray_tag* o = exported(m, castOf(ir), lowered(st, {2, kOnes}));
    ASSERT_TRUE(qyIsObject(o));
    qyArray_tag* i = qyGetProperty(o, 0, "int");
    EXPECT_EQ(words(i), (std::vector<std::uint64_t>{2, kOnes}));
    qyDestroyArray(i);
}

TEST_F(InterpMultiWordExport, WordsOfATargetWith32BitIntegersAreJoined) {
    MultiWordAsFi on(1);
    // The word lengths must be changed before loweredT lowers the integer, since the expected
    // field then has three 32-bit words instead of two of 64 bits.
    fCtx->setCurrentHWWordLengths(HWIntegerWordLengths(MicroIntegerWordLengths(8, 16, 32, 32, 32)));
    StructType* t = loweredT(96, true, 32);
    ASSERT_EQ(static_cast<MatrixType*>(t->fieldType(0))->numElements(), 3u);
    Exported e = exportedObject(castOf(t->irType()), lowered(t, {1, 2, 0x80000000u}));
    // The first two words join as 2 * 2^32 + 1. The third fills the lower half of the next word,
    // and as its top bit is the sign bit of the 96-bit integer, the upper half becomes ones.
    EXPECT_EQ(e.fWords, (std::vector<std::uint64_t>{0x0000000200000001u, 0xFFFFFFFF80000000u}));
    EXPECT_EQ(e.fWordLength, 96);
}

TEST_F(InterpMultiWordExport, MatricesOfLoweredIntegersLeaveElementByElement) {
    MultiWordAsFi on(1);
    StructType* t = loweredT(128, true);
    auto* mt = matrixT(t, {1, 2});
    auto* mv = make<MatrixConst>(fPool, mt);
    mv->set_element(0, lowered(t, {3, 0}));
    // The words {kOnes - 1, kOnes} are minus two. In the result the two words of an element stay
    // together and the elements follow one another.
    mv->set_element(1, lowered(t, {kOnes - 1, kOnes}));
    CG::CastExpr* cast = castOf(fTypes.vectorType(t->irType(), CG::Size64(2), false));
    Exported e = exportedObject(cast, mv);
    EXPECT_EQ(e.fWords, (std::vector<std::uint64_t>{3, 0, kOnes - 1, kOnes}));
    EXPECT_EQ(e.fWordLength, 128);
}

TEST_F(InterpMultiWordExport, WithoutTheHookStructsLeaveAsStructs) {
    StructType* t = loweredT(128, false);
    CG::CastExpr* cast = castOf(t->irType());
    {
        // The inner block ends the hook's off setting before on is created further down; otherwise
        // the reset to the default would come while on is still in force.
        MultiWordAsFi off(0);
        qyArray_tag* plain = exported(machine(), cast, lowered(t, {1, 2}));
        EXPECT_FALSE(qyIsObject(plain));
        EXPECT_TRUE(qyIsStruct(plain));
        // Nor does the environment describe the struct.
        void* math = nullptr;
        void* type = nullptr;
        bool local = false, deletes = false;
        EXPECT_FALSE(fEnv.fiattributes(cast->inData(0), &math, &type, &local, &deletes));
        EXPECT_EQ(math, nullptr);
    }
    // With the hook, a struct that only looks like a lowered integer is still a struct.
    MultiWordAsFi on(1);
    // This struct has the layout of a lowered 128-bit integer, one field with two 64-bit words,
    // but is built by structType, so layout alone must not turn it into an object.
    CG::AggregateTypeField chunks;
    chunks.fName = "chunks";
    chunks.fType = fTypes.vectorType(fTypes.uint64T(), CG::Size64(2));
    CG::StructType* ir = fTypes.structType(nullptr, {chunks});
    auto* lookalike = make<StructType>(ir, fPool, 1u);
    lookalike->addField(ir->fieldName(0), matrixT(fWordT, {2, 1}));
    qyArray_tag* plain = exported(machine(), castOf(lookalike->irType()), lowered(lookalike, {1, 2}));
    EXPECT_TRUE(qyIsStruct(plain));
}

TEST_F(InterpMultiWordExport, AttributesOfALoweredIntegerAreThoseOfTheInteger) {
    MultiWordAsFi on(1);
    struct Case {
        const char* what;
        CG::Type* type;
        int bits;
        bool isSigned;
    } cases[] = {
        {"scalar", fTypes.lowerMultiWordIntegerType(128, true), 128, true},
        {"matrix", fTypes.vectorType(fTypes.lowerMultiWordIntegerType(100, false), CG::Size64(4)), 100,
         false},
        {"read-only", fTypes.makeReadOnly(fTypes.lowerMultiWordIntegerType(72, true)), 72, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* math = nullptr;
        void* type = nullptr;
        bool local = true, deletes = false;
        ASSERT_TRUE(fEnv.fiattributes(castOf(c.type)->inData(0), &math, &type, &local, &deletes));
        EXPECT_TRUE(deletes);
        EXPECT_FALSE(local);
        auto* t = static_cast<EmbeddedTypeSystem::NumericType*>(type);
        EXPECT_EQ(t->dataType(), 0);
        EXPECT_EQ(t->scaling(), 0);
        EXPECT_EQ(t->wordLength(), c.bits);
        EXPECT_EQ(t->isSigned(), c.isSigned);
        EXPECT_EQ(t->fixedExponent(), 0);
        // As with plain fixed-point operands, deletes set to true leaves both objects to the
        // caller.
        delete static_cast<fimath*>(math);
        delete t;
    }
}

TEST_F(InterpMultiWordExport, IntegersTheObjectCannotHoldAreUnsupported) {
    MultiWordAsFi on(1);
    // 192 bits: more than a host fixed-point object holds.
    StructType* wide = loweredT(192, false);
    // The lowering and the cast themselves work for three words; the refusal comes during the
    // export, and its error names this cast node.
    CG::CastExpr* cast = castOf(wide->irType());
    try {
        exported(machine(), cast, lowered(wide, {1, 2, 3}));
        ADD_FAILURE() << "no error";
    } catch (const InterpError& e) {
        EXPECT_EQ(e.key(), "UnsupportedType");
        EXPECT_EQ(e.getNode(), cast);
    }
    // Without a description of the operand there is no object.
    StructType* t = loweredT(128, true);
    EXPECT_EQ(errorKey([&] {
                  // The hook is on and the value would fit, so the missing environment alone
                  // causes this error.
                  exported(machine(false), castOf(t->irType()), lowered(t, {1, 0}));
              }),
              "FailedToConvertToQyArray");
}

TEST_F(InterpFiExport, WideFixedPointValuesLeaveAsWords) {
    // sfix100_En4: -1 is stored as -16, held as two words.
    auto* t = make<FixptType>(true, 100, 1.0, 0.0, -4, false);
    // No hook is set in this test: a fixed-point type of 100 bits is exported as words without it.
    CG::CastExpr* cast = castOf(fTypes.fixptType(true, 100, 1.0, -4, 0.0, false));
    qyArray_tag* o = exported(machine(), cast, make<AtomicConst>(fPool, t, -1.0));
    ASSERT_TRUE(qyIsObject(o));
    qyArray_tag* i = qyGetProperty(o, 0, "int");
    ASSERT_EQ(qyGetClassID(i), qyUINT64_CLASS);
    ASSERT_EQ(qyGetNumberOfElements(i), 2u);
    const auto* w = static_cast<const std::uint64_t*>(qyGetData(i));
    // Minus 16 in two's complement is the complement of 15 in the low word. The upper word is all
    // ones, so the sign also fills the 28 bits above the word length.
    EXPECT_EQ(w[0], ~std::uint64_t{15});
    EXPECT_EQ(w[1], ~std::uint64_t{0});
    qyDestroyArray(i);
}

} // namespace
