// Each import error of the importer, raised by the smallest IR that shows it.

#include "interp_import_fixture.hpp"

#include <functional>

#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/type/symbolicsize.hpp"

namespace {

using CG::Var;

// Gives one IR constant for every variable read.
class OneConstEnv : public CGI::VarEnv {
  public:
    explicit OneConstEnv(CG::Const* aConst) : fConst(aConst) {}
    LookupResult lookupVarExpr(CG::VarExpr*) override { return makeConstantResult(fConst); }
    LookupResult lookupExpr(CG::Expr*) override { return makeNonConstantResult(nullptr); }

  private:
    CG::Const* fConst;
};

class ImportErrorTest : public ImportFixture {
  public:
    // f(x) -> y with one statement y = aValue(x).
    CG::Fcn* withValue(std::function<CG::Expr*(Var*)> aValue) {
        CG::Fcn* f = function("f", {"x"}, {"y"});
        assign(f->outputVar(0), aValue(f->inputVar(0)));
        return f;
    }
    std::string importError(CG::Fcn* aFcn, int* aType) {
        return errorOf([&] { fImporter.import_function(aFcn, nullptr); }, aType);
    }
    CG::Type* cplx() { return fTypes.complexType(fDouble); }
    CG::Expr* cx() { return k(fConsts.complexConst(fTypes.complexType(fDouble), 1.0, 2.0)); }
};

struct ErrorCase {
    const char* name;
    const char* key;
    int type;
    std::function<CG::Fcn*(ImportErrorTest&)> build;
};

class ImportErrorTable : public ImportErrorTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ImportErrorTable, RaisesItsIdentifierWithItsType) {
    CG::Fcn* f = GetParam().build(*this);
    int type = -1;
    EXPECT_EQ(importError(f, &type), GetParam().key);
    EXPECT_EQ(type, GetParam().type);
    // The failed function is not cached: asking again fails again.
    EXPECT_EQ(importError(f, &type), GetParam().key);
}

CG::Fcn* switchOfCases(ImportErrorTest& t, int aCases) {
    CG::Fcn* f = t.function("f", {"x"}, {"y"});
    std::vector<CG::Expr*> labels;
    for (int i = 0; i < aCases; ++i)
        labels.push_back(t.k(i));
    t.fCfg->insertSwitch(t.fCfg->startEdge(), t.rd(f->inputVar(0)), labels.data(), aCases);
    return f;
}

const ErrorCase kErrors[] = {
    {"InvalidProgramCfg", "ImportCfgFailed", 6,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         t.fCfg->markClassic();
         return f;
     }},
    {"NullOperand", "ImportNull", 6,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) { return t.node(CG::CORE_ADD, t.fInt, {t.k(1)}); });
     }},
    {"MatrixRefNotPointer", "NonPointerMatrixRef", 6,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) { return t.node(CG::CORE_MATRIX_REF, t.fInt, {t.rd(x), t.k(0)}); });
     }},
    {"EmptyConcat", "XCATFailed", 6,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) {
             return t.node(CG::CORE_MATRIX_HCAT, t.fTypes.matrixType(t.fInt, {1, 0}), {});
         });
     }},
    {"OddStructValue", "StructValueWrongNumberOfInputs", 8,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) {
             return t.node(CG::CORE_STRUCT_VAL, t.fInt, {t.k(1), t.k(2), t.k(3)});
         });
     }},
    {"DoubleMatrixCondition", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         CG::Type* m = t.fTypes.matrixType(t.fDouble, {2, 2});
         Var* v = f->createLocalVar(m, t.str("m"));
         t.fCfg->insertIf(t.fCfg->startEdge(), t.rd(v));
         return f;
     }},
    {"ComplexCondition", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         t.fCfg->insertIf(t.fCfg->startEdge(), t.cx());
         return f;
     }},
    {"VariableWithoutType", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         f->createLocalVar(t.fInt, t.str("u"))->setType(nullptr);
         return f;
     }},
    // Bounded dynamic matrices run as their sizes and data; one without a bound has no storage.
    {"DynamicMatrixVariable", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         CG::Size64 bounds[] = {CG::Size64::unknown()};
         bool variable[] = {true};
         f->createLocalVar(t.fTypes.dynamicMatrixType(t.fDouble, bounds, variable, 1), t.str("d"));
         return f;
     }},
    {"UnknownMatrixDimension", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         f->createLocalVar(t.fTypes.matrixType(t.fDouble, {CG::Size64::unknown()}), t.str("m"));
         return f;
     }},
    {"MemberOfNonStruct", "UnsupportedType", 9,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) { return t.node(CG::CORE_MEMBER_VAL, t.fInt, {t.rd(x)}); });
     }},
    {"Int129", "TooManyBits", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         f->createLocalVar(t.fTypes.integerType(129, true), t.str("w"));
         return f;
     }},
    {"AssignToValue", "ExpectedPointer", 9,
     [](ImportErrorTest& t) {
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         t.stmt(t.node(CG::CORE_ASSIGN, t.fInt, {t.rd(f->inputVar(0)), t.k(1)}));
         return f;
     }},
    {"MemberRefNotPointer", "ExpectedPointer", 9,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) { return t.node(CG::CORE_MEMBER_REF, t.fInt, {t.ref(x)}); });
     }},
    {"AddComplexAndReal", "MixedComplex", 9,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) { return t.node(CG::CORE_ADD, t.cplx(), {t.cx(), t.kd(1)}); });
     }},
    {"ModOf24Bits", "UnsupportedFixptOp", 9,
     [](ImportErrorTest& t) {
         CG::Type* i24 = t.fTypes.integerType(24, true);
         CG::Fcn* f = t.function("f", {"x"}, {"y"}, i24);
         t.assign(f->outputVar(0), t.node(CG::CORE_MOD, i24, {t.rd(f->inputVar(0)), t.rd(f->inputVar(0))}));
         return f;
     }},
    {"RoundingOutOfRange", "UnsupportedMathMode", 9,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) {
             CG::Expr* e = t.node(CG::CORE_ADD, t.fInt, {t.rd(x), t.k(1)});
             e->setRndMode(static_cast<CG::RoundingMode>(9));
             return e;
         });
     }},
    {"PointerAdd", "ImportFailed", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) { return t.node(CG::CORE_POINTER_ADD, t.fInt, {t.rd(x), t.k(1)}); });
     }},
    {"BoundsOfDouble", "ImportConstFailed", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) {
             CG::CheckExpr* c = t.fCfg->createCheck(CG_CHECK_STATIC_BOUNDS);
             c->setType(t.fDouble);
             c->setInData(0, t.kd(1));
             return c;
         });
     }},
    {"ComplexToReal", "ImportCastFailed", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) { return t.node(CG::CORE_CAST, t.fDouble, {t.cx()}); });
     }},
    {"CheckKind5", "ImportCheckFailed", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) {
             CG::CheckExpr* c = t.fCfg->createCheck(CG_CHECK_KIND_5);
             c->setType(t.fInt);
             c->setInData(0, t.rd(x));
             return c;
         });
     }},
    {"ReshapeToScalar", "ImportDynamicReshapeFailed", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) {
             return t.node(CG::CORE_MATRIX_RESHAPE_VAL, t.fInt, {t.rd(x), t.k(1)});
         });
     }},
    {"Switch127Cases", "TooManyInputs", 12, [](ImportErrorTest& t) { return switchOfCases(t, 127); }},
    {"Call256Inputs", "TooManyInputs", 12,
     [](ImportErrorTest& t) {
         CG::Fcn* g = t.function("g", {"a"}, {"b"});
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         CG::Expr* c = t.call(g, {});
         for (int i = 1; i < 256; ++i)
             c->setInData(i, t.k(i));
         t.assign(f->outputVar(0), c);
         return f;
     }},
    {"NamedSymbolicSize", "NotImplemented", 12,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var*) {
             auto* e = t.fCfg->create<CG::SymbolicSizeExpr>(CG::CORE_SYMBOLIC_SIZE);
             e->setType(t.fInt);
             e->setSymbolicSize(new (cg_ctx_pool(t.fCtx))
                                    CG::SymbolicSize(t.fCtx, CG::Size64::unknown(), t.str("N"), 10));
             return e;
         });
     }},
    {"CalleeNotConstant", "NonConstant", 14,
     [](ImportErrorTest& t) {
         return t.withValue([&](Var* x) { return t.node(CG::CORE_CALL, t.fInt, {t.rd(x)}); });
     }},
    {"VariableWithoutSlot", "NonConstant", 14,
     [](ImportErrorTest& t) {
         CG::Fcn* other = t.function("other", {"z"}, {});
         Var* z = other->inputVar(0);
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         t.assign(f->outputVar(0), t.rd(z));
         return f;
     }},
    {"SingleOutputCallOfTwo", "InvalidCall", 19,
     [](ImportErrorTest& t) {
         CG::Fcn* g = t.function("g", {"a"}, {"b", "c"});
         CG::Fcn* f = t.function("f", {"x"}, {"y"});
         CG::Expr* c = t.node(CG::CORE_CALL, t.fInt, {t.fcnRef(g), t.rd(f->inputVar(0))});
         t.assign(f->outputVar(0), c);
         return f;
     }},
};

INSTANTIATE_TEST_SUITE_P(Errors, ImportErrorTable, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& aInfo) {
                             return std::string(aInfo.param.name);
                         });

TEST_F(ImportErrorTest, Switch126CasesImports) {
    EXPECT_EQ(importError(switchOfCases(*this, 126), nullptr), "");
}

TEST_F(ImportErrorTest, ImportNullOfTheExpressionEntry) {
    int type = -1;
    EXPECT_EQ(errorOf([&] { fImporter.import_expr(nullptr); }, &type), "ImportNull");
    EXPECT_EQ(type, CGI::InterpError::InvalidProgram);
}

TEST_F(ImportErrorTest, ModOf24BitsImportsWithTheTestingHook) {
    CG::Type* i24 = fTypes.integerType(24, true);
    CG::Fcn* f = function("f", {"x"}, {"y"}, i24);
    assign(f->outputVar(0), node(CG::CORE_MOD, i24, {rd(f->inputVar(0)), rd(f->inputVar(0))}));
    KQFEAT_ModSupportInCoreInterp->setValue(1);
    EXPECT_EQ(importError(f, nullptr), "");
    KQFEAT_ModSupportInCoreInterp->setValue(0);
}

TEST_F(ImportErrorTest, EnvironmentConstantThatCannotBeConvertedToTheRead) {
    CG::Fcn* f = function("f", {"x"}, {"y"});
    CG::Expr* read = rd(f->inputVar(0));
    assign(f->outputVar(0), read);
    fImporter.import_function(f, nullptr);
    OneConstEnv env(fConsts.complexConst(fTypes.complexType(fDouble), 1.0, 0.0));
    fImporter.set_var_env(&env);
    int type = -1;
    CG::Node* where = nullptr;
    EXPECT_EQ(errorOf([&] { fImporter.import_expr(read); }, &type, &where), "UnsupportedConversion");
    EXPECT_EQ(type, CGI::InterpError::ImportError);
    OneConstEnv good(fConsts.signedInt32Const(5));
    fImporter.set_var_env(&good);
    CGI::Instr in = fImporter.import_expr(read);
    ASSERT_EQ(in.rawOpcode(), CGI::I_CONST); // the known value in place of the read
    EXPECT_EQ(static_cast<CGI::AtomicConst*>(in.word0())->to_double(), 5.0);
    fImporter.set_var_env(nullptr);
}

TEST_F(ImportErrorTest, UnknownDimensionIs1000WithTheTestingHookOnly) {
    CG::Type* m = fTypes.matrixType(fDouble, {CG::Size64::unknown(), 2});
    KQFEAT_EnableMultiWordIREvaluation->setValue(2);
    EXPECT_EQ(errorOf([&] { fImporter.import_type(m); }), "UnsupportedType");
    KQFEAT_EnableMultiWordIREvaluation->setValue(1);
    CGI::Type* t = fImporter.import_type(m);
    KQFEAT_EnableMultiWordIREvaluation->setValue(0);
    ASSERT_EQ(t->kind(), CGI::Type::MATRIX);
    EXPECT_EQ(static_cast<CGI::MatrixType*>(t)->dim(0), 1000u);
}

} // namespace
