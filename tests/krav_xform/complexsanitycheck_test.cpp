// The complex sanity check over lowered graphs, and the predicates that say whether an expression can be
// split into real and imaginary parts in place.
#include <string>

#include "irutil_fixture.hpp"
#include "krav_xform/dom_core/utility/cg_complex_sanity_check.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"

namespace {

using irutiltest::IrText;

// One row of the sanity check's table. The name also becomes part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct CheckCase {
    const char* name;
    const char* stmts; // body of f(in a: double, in p: ptr<void>, in d: ptr<double>, out y: double)
    const char* report; // the one text reported, or "" for none
};

// A report is the text of the condition that failed, and "0" belongs to a check that fails
// whenever it is reached. The same expression can be reported in one place and not in another:
// re<double>(a) on a real value passes inside an if condition but is reported on the right side of
// an assignment and inside a target's subscript.
const CheckCase kChecks[] = {
    {"RealAndImagPartsRead", "y = re<double>(z) + im<double>(z);", ""},
    {"RealPartWritten", "*re<ptr<double>>(&z) = a; *im<ptr<double>>(&z) = a;", ""},
    {"CastFromVoidPointer", "q = cast<ptr<complex<double>>>(p);", ""},
    {"ConditionsAreNotInspected", "if (re<double>(a) > 0.0) { y = a; }", ""},
    {"CastFromAnotherPointer", "q = cast<ptr<complex<double>>>(d);",
     "cg_type_is_pointer(t) && cg_type_is_void(cg_type_pointer_base(t))"},
    {"CastToComplex", "z = cast<complex<double>>(a);", "!cg_type_is_complex_hi(nodeType)"},
    {"ComplexConstructor", "z = cx<complex<double>>(a, a);", "0"},
    {"Conjugate", "z = cj<complex<double>>(z);", "0"},
    {"RealPartOfARealValue", "y = re<double>(a);", "cg_type_is_complex_any(inType)"},
    {"RealPartReadAsComplex", "w = re<complex<double>>(z);",
     "cg_type_is_numeric(nodeType) || cg_type_is_multi_word_emul_type(nodeType)"},
    {"RealPartTargetNotAPointer", "*cast<ptr<double>>(re<double>(&z)) = a;", "cg_type_is_pointer(nodeType)"},
    {"RealPartTargetOfARealVariable", "*re<ptr<double>>(&y) = a;", "cg_type_is_complex_any(baseType)"},
    {"RealPartTargetOfAComplexPointerValue", "*re<ptr<complex<double>>>(&z) = a;",
     "cg_type_is_numeric(baseType) || cg_type_is_multi_word_emul_type(baseType)"},
    {"InsideATargetsSubscript", "*matref<ptr<double>>(&m, cast<int32>(re<double>(a))) = a;",
     "cg_type_is_complex_any(inType)"},
};

// Serves both the table-driven test and a plain one. GetParam may be called only from the former,
// as the plain test has no parameter.
class ComplexSanityCheck : public IrText, public ::testing::WithParamInterface<CheckCase> {
  protected:
    // Besides the parameters of f, a body can use the locals declared here: z and w are complex
    // values, q points to one and m is a matrix of four doubles. The text must not declare these
    // names again.
    CG::Fcn* readBody(const std::string& aStmts) {
        return read("scope s { fcn f(in a: double, in p: ptr<void>, in d: ptr<double>, out y: double) {\n"
                    "  local z: complex<double>;\n  local w: complex<double>;\n  local q: ptr<complex<double>>;\n"
                    "  local m: matrix<double, 4>;\n  " +
                    aStmts + "\n} }");
    }
    static std::string reports(const CG::AssertionRecorder& aRec) {
        std::string out;
        for (const auto& r : aRec.reports())
            out += r.text + "\n";
        return out;
    }
};

TEST_P(ComplexSanityCheck, ReportsWhatIsLeft) {
    CG::Fcn* f = readBody(GetParam().stmts);
    ASSERT_NE(f, nullptr);
    const std::string before = body(f);
    // The core form has to come first, because the lowering rewrites f in place and the second
    // round works on its result. The same report is expected from both forms.
    for (bool classic : {false, true}) {
        if (classic)
            CG::cg_core2classic_no_loop_lowering(f);
        // Made after the lowering, so anything reported there is not taken for a finding of the
        // check.
        CG::AssertionRecorder rec;
        CG::cg_complex_sanity_check_fcn(f);
        const std::string want = GetParam().report;
        if (want.empty()) {
            EXPECT_TRUE(rec.empty()) << (classic ? "classic: " : "core: ") << reports(rec);
        } else {
            // Exactly one report is allowed, so a check that visits the same node twice and
            // repeats itself fails even with the right text.
            EXPECT_EQ(rec.size(), 1u) << (classic ? "classic: " : "core: ") << reports(rec);
            EXPECT_TRUE(rec.contains(want)) << (classic ? "classic: " : "core: ") << reports(rec);
        }
        // Compared in the first round only, since in the second the lowering itself has already
        // changed the body.
        if (!classic)
            EXPECT_EQ(body(f), before); // the check changes nothing
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ComplexSanityCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(ComplexSanityCheck, ConstantsNeedingLoweringAndNullsAndScopes) {
    CG::Fcn* f = readBody("z = w;\n  y = a;");
    CG::Cfg* cfg = f->cfg();
    // A complex constant put in place of w's read.
    CG::Node* assign = cfg->start()->succ()->inData(0);
    CG::ComplexType* cd = CG::ComplexType::cast(CG::TypeFactory(fCtx).complexType(CG::TypeFactory(fCtx).doubleType()));
    ASSERT_NE(cd, nullptr);
    // The constant is built by hand as a core node and given both a value and the type
    // complex<double>, matching z, so that the constant itself is the one thing to report.
    CG::ConstExpr* c = CG::ConstExpr::cast(cfg->createNode(CG::CORE_CONST));
    c->setValue(CG::ConstFactory(fCtx).complexConst(cd, 1.0, 2.0));
    c->setType(cd);
    assign->setInData(1, c);
    {
        CG::AssertionRecorder rec;
        // Goes in through the scope, which shows that the scope form reaches the functions inside
        // it.
        CG::cg_complex_sanity_check_scope(fScope);
        EXPECT_EQ(rec.size(), 1u);
        EXPECT_TRUE(rec.contains("0"));
    }
    // A fresh recorder for the inputs that must stay silent: a null graph, a null function, a null
    // scope and a function whose body has no statements.
    CG::AssertionRecorder rec;
    CG::cg_complex_sanity_check_cfg(nullptr);
    CG::cg_complex_sanity_check_fcn(nullptr);
    CG::cg_complex_sanity_check_scope(nullptr);
    CG::Fcn* empty = read("scope s { fcn f(in a: double) { } }");
    CG::cg_complex_sanity_check_fcn(empty);
    EXPECT_TRUE(rec.empty());
}

struct PredicateCase {
    const char* rhs; // assigned to y: double; the predicates look at it
    // The expected answers for a variable, for a constant and for an input in general. A row with
    // var or constant set also has input set, and the rows with input alone are the matrix and
    // member accesses.
    bool var, constant, input;
};

// What lies under an access decides, not its subscript: m may be indexed by a computed value, but
// reading element 1 of what mm(a) returns is refused because the matrix comes from a call.
// Arithmetic and plain calls are refused too, with or without a cast around them.
const PredicateCase kPredicates[] = {
    {"a", true, false, true},
    {"*d", true, false, true},
    {"cast<double>(*cast<ptr<double>>(p))", true, false, true},
    {"1.5", false, true, true},
    {"cast<double>(7)", false, true, true},
    {"matval<double>(m, 2)", false, false, true},
    {"cast<double>(matval<struct { u: double, v: double }>(ms, 1).v)", false, false, true},
    {"matval<double>(m, cast<int32>(a) + 1)", false, false, true},
    {"a + 1.0", false, false, false},
    {"matval<double>(mm(a), 1)", false, false, false},
    {"cast<double>(g(a))", false, false, false},
};

class Complexizable : public IrText, public ::testing::WithParamInterface<PredicateCase> {};

TEST_P(Complexizable, Predicates) {
    CG::Fcn* f = read(std::string("scope s { fcn g(in b: double, out r: double) { r = b; }\n"
                                  "fcn mm(in b: double, out r: matrix<double, 4>) { }\n"
                                  "fcn f(in a: double, in p: ptr<void>, in d: ptr<double>, out y: double) {\n"
                                  "  local m: matrix<double, 4>;\n"
                                  "  local ms: matrix<struct { u: double, v: double }, 3>;\n  y = ") +
                      GetParam().rhs + ";\n} }");
    ASSERT_NE(f, nullptr);
    // The body is the single statement y = ..., so this goes from the statement to its assignment
    // and on to the right side.
    CG::Node* rhs = f->cfg()->start()->succ()->inData(0)->inData(1);
    ASSERT_NE(rhs, nullptr);
    EXPECT_EQ(CG::is_complexizable_var(rhs), GetParam().var);
    EXPECT_EQ(CG::is_constant_through_casts(rhs), GetParam().constant);
    EXPECT_EQ(CG::is_complexizable_var_or_const(rhs), GetParam().var || GetParam().constant);
    EXPECT_EQ(CG::is_complexizable_input(rhs), GetParam().input);
    // Strips from the outside only. For the row that casts a read through a cast pointer, the
    // outer cast goes and the dereference is what remains, with the inner cast untouched below it.
    CG::Node* m = CG::skip_casts_and_strips(rhs);
    EXPECT_NE(m->op(), CG::CORE_CAST);
    // The access predicates agree with the input predicate for the access under the casts.
    const bool access = GetParam().input && !GetParam().var && !GetParam().constant;
    EXPECT_EQ(CG::is_complexizable_matrix_val(rhs), access && m->op() == CG::CORE_MATRIX_VAL);
    EXPECT_EQ(CG::is_complexizable_member_val(rhs), access && m->op() == CG::CORE_MEMBER_VAL);
    EXPECT_FALSE(CG::is_complexizable_matrix_ref(rhs));
    EXPECT_FALSE(CG::is_complexizable_member_ref(rhs));
    EXPECT_FALSE(CG::is_complexizable_check(rhs));
    // The expected value is var, so a plain read of a answers yes here just as *d does.
    EXPECT_EQ(CG::is_complexizable_deref(rhs), GetParam().var);
}

// Without a name generator the cases are numbered in table order, from 0 for the plain a to 10 for
// the call of g.
INSTANTIATE_TEST_SUITE_P(Cases, Complexizable, ::testing::ValuesIn(kPredicates));

} // namespace
