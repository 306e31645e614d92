// The design checks on IR text: each check is walked over a small scope and its findings are written
// as "<operation of the node> <key>=<value> ..."; the negative cases find nothing.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "designinspector_fixture.hpp"
#include "krav_xform/dom_core/analysis/designinspector/insertmisratags.hpp"
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"
#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"

namespace ditest {
namespace {

using M = DesignInspectorModeId;
using C = InspectorCheckId;
using V = std::vector<std::string>;

// Remembers the node the walk is at, so that a finding can say which node it is on.
class Current : public InspectorBase {
  public:
    // Non-owning pointer to the object last handed to this inspector. It is null until the walk
    // has visited something, and in that case the callback in findings writes a question mark
    // instead of an operation name.
    CG_Obj* at = nullptr;
    bool inspect(CG_Obj* aObj) override {
        at = aObj;
        return false;
    }
};

// Builds the inspector that belongs to one check id. The two stowaway ids share one class template
// and differ only in the floating-point type it is instantiated with, so a change to that template
// affects both.
boost::shared_ptr<InspectorBase> makeCheck(C aId) {
    switch (static_cast<std::uint32_t>(aId)) {
#define CG_INSPECTOR_CLASS(Name, Object)
// Each CHECK row expands to one case label that returns a new inspector. Both helper macros are
// undefined after the last row, so neither name leaks into the rest of the file.
#define CHECK(Id, Cls)                                                                                       \
    case C::Id:                                                                                              \
        return boost::make_shared<Cls>();
        CHECK(NODE_CUMBERSOME_MULTIPLY, InspectorCumbersomeMultiply)
        CHECK(NODE_CUMBERSOME_DIVIDE, InspectorCumbersomeDivide)
        CHECK(NODE_MULTIWORD_OPS, InspectorMultiwordOps)
        CHECK(NODE_STOWAWAY_DOUBLE, InspectorStowawayFloatingPoint<CG::DoubleType>)
        CHECK(NODE_STOWAWAY_SINGLE, InspectorStowawayFloatingPoint<CG::SingleType>)
        CHECK(NODE_SIGNED_BITOPS, InspectorSignedBitwiseOps)
        CHECK(NODE_FCN_RECURSION, InspectorFunctionRecursion)
        CHECK(NODE_FLOAT_EQUALITY, InspectorFloatEquality)
        CHECK(NODE_PRODUCT_ROUNDING, InspectorProductRounding)
        CHECK(NODE_DTC_ROUNDING, InspectorDtcRounding)
        CHECK(NODE_FIXPT_SUM_DATATYPE_MISMATCH, InspectorSumDatatypeMismatch)
        CHECK(NODE_FIXPT_BINARY_RELOP, InspectorBinaryRelop)
        CHECK(NODE_DATATYPE_CONVERSION, InspectorDatatypeConversion)
        CHECK(NODE_LOOKUP_ROUNDING, InspectorLookupRounding)
        CHECK(NODE_LOOKUP_SPACING, InspectorLookupSpacing)
        CHECK(NODE_PRELOOKUP_DIVISION, InspectorPreLookupDivision)
#undef CHECK
#undef CG_INSPECTOR_CLASS
    }
    // Reached for an id that has no row above. The caller uses the result without testing it, so a
    // new check needs its row here before a test can ask for it.
    return nullptr;
}

// Runs one check at a time over IR parsed from text and turns its matches into strings, so that
// the tests below can be tables of text and expected findings. The parsed scope is held in fScope,
// and one context, fCtx, serves all the runs within a test.
class ChecksTest : public InspectorTest {
  protected:
    // The findings of check aId over the scope of aText.
    V findings(C aId, const std::string& aText, M aMode = M::UNITTEST,
               const std::function<void(CG::Scope*)>& aPrepare = {}) {
        // The mode is set through a static call and not on the check object, so it is set again on
        // each run. Otherwise a test that switches between modes would carry the mode of one run
        // into the next.
        DesignInspectorImpl::setMode(aMode);
        // Each call parses a new scope but into the same context. Marks put on nodes of an earlier
        // scope are therefore not on these nodes, while anything kept in the context, such as its
        // settings or registered tag categories, carries over from run to run.
        fScope = CG::tyxoTest::TextScope::parse(fCtx, aText).scope();
        // The hook has to run between parsing and walking: it needs the nodes to exist if it marks
        // them, and the check has to see the marks or changed settings during the walk. An empty
        // function tests false and is skipped.
        if (aPrepare)
            aPrepare(fScope);
        V out;
        auto current = boost::make_shared<Current>();
        boost::shared_ptr<InspectorBase> check = makeCheck(aId);
        check->setCheckId(aId);
        // The lambda holds references to out, current and aMode, which are locals of this
        // function. That works because the walk, which triggers the callback, finishes before the
        // function returns.
        check->setCallback([&](const IRInspectorMatch& aMatch) {
            // The id is tested before the cast, since the walk may be at an object that is not a
            // node, and only a CG_NODE may be treated as one to ask for its operation.
            std::string t = current->at && current->at->id() == CG_NODE
                                ? CG::opName(static_cast<CG::Node*>(current->at)->op())
                                : "?";
            if (aMode == M::UNITTEST) { // the other modes file a match by its source location
                EXPECT_EQ(aMatch.checkId(), aId);
            }
            // Properties are appended in the order the match iterates them, and the expected
            // strings in all the tables list their keys alphabetically. A string with the right
            // values but another key order fails the comparison.
            for (const auto& [k, v] : aMatch.properties())
                t += " " + k + "=" + v;
            // One string per match, in the order of the walk. A node that is matched twice gives
            // two strings, as the biased sum does with its BIAS and MINMAX findings, and the tests
            // compare the order too.
            out.push_back(t);
        });
        IRTraversal walk;
        // The recorder must be appended before the check. It then sees each object first, so that
        // its pointer already names the current node when the check reports a match; the other way
        // round, findings would be written with the operation of the node before.
        walk.appendInspector(current);
        walk.appendInspector(check);
        walk.visit(fScope);
        return out;
    }
};

// A function f whose body is aBody, beside prototypes of the functions it calls.
std::string fcnText(const std::string& aLocals, const std::string& aBody) {
    // The prototypes let the one-line bodies call functions whose names hold, or just miss, the
    // fragments the checks look for. The locals are placed ahead of the body because they are
    // declarations; each one passed in brings its own semicolon and newline.
    return "scope s {\n"
           "  fcn mul_s32_sat(in a: int32, in b: int32, out y: int32);\n"
           "  fcn smul_s32(in a: int32, in b: int32, out y: int32);\n"
           "  fcn multiply(in a: int32, in b: int32, out y: int32);\n"
           "  fcn fdiv_u8(in a: int32, in b: int32, out y: int32);\n"
           "  fcn divide(in a: int32, in b: int32, out y: int32);\n"
           "  fcn sMultiWordMul(in a: int32, in b: int32, out y: int32);\n"
           "  fcn mul_MultiWord(in a: int32, in b: int32, out y: int32);\n"
           "  fcn f(in a: int32, in b: int32, in s: single, in d: double, out y: int32) {\n" +
           aLocals + aBody +
           "\n  }\n"
           "}\n";
}

// The call checks go by a fragment anywhere in the callee's name: smul_s32 holds mul_ from its
// second character and is reported, while multiply has no underscore after mul and is not. A name
// with two fragments, mul_MultiWord, is reported by both checks independently. For the stowaway
// checks the type of each node counts: in cast<int32>(d) + a the cast and the sum are int32, so
// only the read of d is found.
TEST_F(ChecksTest, NodePatternChecksOnATableOfCases) {
    struct Case {
        const char* what;
        C check;
        std::string locals;
        std::string body;
        V expected;
    } cases[] = {
        {"mul_ in the name", C::NODE_CUMBERSOME_MULTIPLY, "", "y = mul_s32_sat(a, b);",
         {"CORE_CALL FunctionName=mul_s32_sat"}},
        {"mul_ further on", C::NODE_CUMBERSOME_MULTIPLY, "", "y = smul_s32(a, b);",
         {"CORE_CALL FunctionName=smul_s32"}},
        {"no mul_", C::NODE_CUMBERSOME_MULTIPLY, "", "y = multiply(a, b);", {}},
        {"a multiplication is no call", C::NODE_CUMBERSOME_MULTIPLY, "", "y = a * b;", {}},
        {"div_ further on", C::NODE_CUMBERSOME_DIVIDE, "", "y = fdiv_u8(a, b);",
         {"CORE_CALL FunctionName=fdiv_u8"}},
        {"no div_", C::NODE_CUMBERSOME_DIVIDE, "", "y = divide(a, b);", {}},
        {"MultiWord", C::NODE_MULTIWORD_OPS, "", "y = sMultiWordMul(a, b);",
         {"CORE_CALL FunctionName=sMultiWordMul"}},
        {"mul_ and MultiWord: the multiword check", C::NODE_MULTIWORD_OPS, "", "y = mul_MultiWord(a, b);",
         {"CORE_CALL FunctionName=mul_MultiWord"}},
        {"mul_ and MultiWord: the multiply check", C::NODE_CUMBERSOME_MULTIPLY, "", "y = mul_MultiWord(a, b);",
         {"CORE_CALL FunctionName=mul_MultiWord"}},
        {"single equals an integer", C::NODE_FLOAT_EQUALITY, "", "if (s == cast<single>(a)) { y = 1; }",
         {"CORE_EQ"}},
        {"integer is not a double", C::NODE_FLOAT_EQUALITY, "", "if (cast<double>(a) != d) { y = 1; }",
         {"CORE_NE"}},
        {"less-than is not reported", C::NODE_FLOAT_EQUALITY, "", "if (s < cast<single>(a)) { y = 1; }", {}},
        {"integers compare exactly", C::NODE_FLOAT_EQUALITY, "", "if (a == b) { y = 1; }", {}},
        {"double read in an integer sum", C::NODE_STOWAWAY_DOUBLE, "", "y = cast<int32>(d) + a;",
         {"CORE_VAR"}},
        {"a double sum", C::NODE_STOWAWAY_DOUBLE, "local t: double;\n", "t = d + 1.0;",
         {"CORE_ASSIGN", "CORE_VAR", "CORE_ADD", "CORE_VAR", "CORE_CONST"}},
        {"a struct with a double field", C::NODE_STOWAWAY_DOUBLE, "local r: struct P {x: int32, z: double};\n",
         "y = r.x;", {"CORE_VAR"}},
        {"a single is no double", C::NODE_STOWAWAY_DOUBLE, "", "y = cast<int32>(s);", {}},
        {"single read", C::NODE_STOWAWAY_SINGLE, "", "y = cast<int32>(s);", {"CORE_VAR"}},
        {"integers only", C::NODE_STOWAWAY_SINGLE, "", "y = a + b;", {}},
    };
    // The expected lists also fix the walk order. For t = d + 1.0 they run assignment, t,
    // addition, d, constant: a parent comes before its operands and the target before the value.
    for (const Case& c : cases) {
        // All rows share one expectation, so the trace is what names the failing row in the
        // output.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findings(c.check, fcnText(c.locals, c.body)), c.expected);
    }
}

// Covers nesting that a plain type comparison would miss. For p the double lies under a pointer
// and a matrix, for g it is the return type of a function behind a pointer. The two negatives keep
// the search honest: h has the same shape as g with integers only, and c wraps a single, which is
// not a double.
TEST_F(ChecksTest, TypeContainsLooksThroughEveryLayer) {
    fScope = CG::tyxoTest::TextScope::parse(
                 fCtx, "scope s { fcn f(in p: ptr<matrix<double, 2>>, in g: ptr<fcn(int32) -> (double)>, "
                       "in h: ptr<fcn(int32) -> (int8)>, in c: complex<single>) { } }")
                 .scope();
    CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
    auto isDouble = [](const CG::Type* aType) { return CG::DoubleType::isa(aType); };
    std::map<std::string, bool> got;
    // Results are collected by parameter name and compared as one map, so a failure shows the
    // answers for all the parameters together.
    for (int i = 0; i < f->numInputs(); ++i)
        got[cg_var_name(f->inputVar(i))] = typeContains(f->inputVar(i)->type(), isDouble);
    EXPECT_EQ(got, (std::map<std::string, bool>{{"p", true}, {"g", true}, {"h", false}, {"c", false}}));
}

TEST_F(ChecksTest, ConverterInstrumentationIsNoStowaway) {
    const std::string text = "scope s { global zubrtLocationLoggingDataTables: double; "
                             "fcn f(in d: double, out y: double) { y = zubrtLocationLoggingDataTables; } }";
    // In unit test mode nothing is exempt: the assignment, its target y and the global are all of
    // type double, which gives three findings.
    EXPECT_EQ(findings(C::NODE_STOWAWAY_DOUBLE, text),
              V({"CORE_ASSIGN", "CORE_VAR", "CORE_VAR"}));
    // In converter mode the read of the logging global drops out by its name. The assignment and y
    // stay, so the exemption covers the one variable and not the whole statement that uses it.
    EXPECT_EQ(findings(C::NODE_STOWAWAY_DOUBLE, text, M::F2F_CONVERTER), V({"CORE_ASSIGN", "CORE_VAR"}));
    // A constant without a name is the converter's too.
    const std::string sum = "scope s { fcn f(in d: double, out y: double) { y = d + 1.0; } }";
    EXPECT_EQ(findings(C::NODE_STOWAWAY_DOUBLE, sum), V({"CORE_ASSIGN", "CORE_VAR", "CORE_ADD", "CORE_VAR", "CORE_CONST"}));
    // Compared with the run before, only the trailing CORE_CONST is gone; the addition that uses
    // the constant is still reported.
    EXPECT_EQ(findings(C::NODE_STOWAWAY_DOUBLE, sum, M::F2F_CONVERTER), V({"CORE_ASSIGN", "CORE_VAR", "CORE_ADD", "CORE_VAR"}));
}

// The marks' own rules: matrix and complex layers are looked through, a dynamically sized matrix and an
// operand of unknown type are not marked, a second run marks nothing anew, and the mark's text.
TEST_F(ChecksTest, InsertMisraTagsMarksEachSignedBitwiseOperationOnce) {
    // Four bitwise operations on signed data, of which two may be marked: the one on the
    // fixed-size int16 matrix and the one on complex int8. The AND of u and i stays unmarked
    // although i and the result are int32, because u has an unknown type.
    fScope = CG::tyxoTest::TextScope::parse(
                 fCtx, "scope s { fcn f(in m: matrix<int16, 2>, in c: complex<int8>, in u: unknown<T>, "
                       "in i: int32, in dm: dynmatrix<int32, *4>, out y: int32) {\n"
                       "  local mm: matrix<int16, 2>;\n  local cc: complex<int8>;\n  local dd: dynmatrix<int32, *4>;\n"
                       "  mm = m & m;\n  cc = c | c;\n  y = CORE_BIT_AND<int32>(u, i);\n  dd = dm & dm;\n"
                       "} }")
                 .scope();
    CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
    CG::transform::InsertMisraTags pass;
    EXPECT_EQ(pass.name(), "InsertMisraTags");
    EXPECT_FALSE(pass.isRequiredTransform(CG::ScopeTransform::DefaultClient));
    // Lists the type of the first operand of each marked node, in node order. Comparing two such
    // lists shows whether the same nodes are still the marked ones.
    auto tagged = [&] {
        V out;
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (CG::MisraBitwiseOpTag::hasTag(n))
                out.push_back(n->inData(0)->type()->toString());
        return out;
    };
    pass.processFcn(f);
    const V once = tagged();
    EXPECT_EQ(once.size(), 2u) << ::testing::PrintToString(once);
    // The number of tags is taken from the context besides the list of nodes, because the list
    // only asks whether a node has a tag. A second tag on an already marked node would leave the
    // list the same but raise this number.
    const int count = CG::MisraBitwiseOpTag::numberOfTags(fCtx);
    pass.processFcn(f);
    EXPECT_EQ(tagged(), once);
    EXPECT_EQ(CG::MisraBitwiseOpTag::numberOfTags(fCtx), count);

    CG::MisraBitwiseOpTag t;
    // The name from typeid depends on the compiler, so the expected text is built at run time. No
    // space separates it from the words that follow, and the comparison is exact.
    EXPECT_EQ(t.toPrettyPrintString().asString(), std::string(typeid(CG::IsMisraType2BitwiseOp).name()) + "is here.<br>");
}

TEST_F(ChecksTest, SignedBitwiseOperationsAfterTheirTags) {
    // Runs the marking pass on f as the prepare step of findings. Each row is parsed into a new
    // scope, so the pass has to run again for each of them.
    auto tag = [](CG::Scope* aScope) {
        CG::transform::InsertMisraTags pass;
        pass.processFcn(CG::tyxoTest::IrScope(aScope).findFcn("f"));
    };
    // The table covers the operators by signedness of their operands. In the unsigned row the AND
    // works on two uint32 values and the result is cast back to int32; the signed destination
    // alone does not make it a finding.
    struct Case {
        const char* body;
        V expected;
    } cases[] = {
        {"y = a & b;", {"CORE_BIT_AND"}},
        {"y = a | b;", {"CORE_BIT_OR"}},
        {"y = a ^ b;", {"CORE_BIT_XOR"}},
        {"y = a << 2;", {"CORE_SHIFT_LEFT"}},
        {"y = a >> 2;", {"CORE_SHIFT_RIGHT"}},
        {"y = CORE_SHIFT_RIGHT_ARITH<int32>(a, 2);", {"CORE_SHIFT_RIGHT_ARITH"}},
        {"y = a >>> 2;", {}},                                           // logical: not restricted
        {"y = cast<int32>(cast<uint32>(a) & cast<uint32>(b));", {}},    // unsigned
        {"y = a + b;", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(findings(C::NODE_SIGNED_BITOPS, fcnText("", c.body), M::UNITTEST, tag), c.expected);
    }
}

TEST_F(ChecksTest, RecursionIsReportedWhereTheCallIsMarked) {
    // The function plainly calls itself, yet the first run finds nothing: the check goes by the
    // mark on the call and does not work out the recursion itself.
    const std::string text = "scope s { fcn f(in a: int32, out y: int32) { y = f(a); } }";
    // Unmarked, in a context that never registered the mark: registered now, nothing found.
    EXPECT_EQ(findings(C::NODE_FCN_RECURSION, text), V());
    // Asked between the two runs, since the second one sets marks of this category and could no
    // longer show that the unmarked run registered it.
    EXPECT_TRUE(CG::MisraRecursionTag::categoryIsRegistered(fCtx));
    auto mark = [](CG::Scope* aScope) {
        // Marks every call in f, which here is the single self-call. The nodes are looked up in
        // the scope passed in, because the second run parses the text anew.
        for (CG::Node* n = CG::tyxoTest::IrScope(aScope).findFcn("f")->cfg()->firstNode(); n; n = n->next())
            if (CG::CallExpr::isa(n))
                CG::MisraRecursionTag::set(n);
    };
    EXPECT_EQ(findings(C::NODE_FCN_RECURSION, text, M::UNITTEST, mark), V({"CORE_CALL FunctionName=f"}));
}

// Operands a and b, result y, of the types given; the body is one statement.
std::string fixptText(const std::string& aA, const std::string& aB, const std::string& aY, const std::string& aBody) {
    // The types given here are those of the variables; the type of the operation is written out
    // again inside the body. A row has to keep the two in step, for example y declared
    // fixpt<s,32,-6> beside CORE_MUL<fixpt<s,32,-6>, floor>. The utility prototypes take int32, so
    // rows that call them pass int32 for all three types.
    return "scope s {\n"
           "  fcn sMultiWordDivConv(in a: int32, in b: int32, out y: int32);\n"
           "  fcn div_s32_floor(in a: int32, in b: int32, out y: int32);\n"
           "  fcn div_s32(in a: int32, in b: int32, out y: int32);\n"
           "  fcn MultiWordDivConv(in a: int32, in b: int32, out y: int32);\n"
           "  fcn f(in a: " + aA + ", in b: " + aB + ", out y: " + aY + ") {\n    " + aBody + "\n  }\n}\n";
}

// Products of two operands with exponent -4 have exponent -8. A result type with exponent -8 loses
// nothing, so the rounding mode does not matter; exponent -6 drops two bits and the mode is
// judged. Floor passes there for signed values, and zero passes for unsigned ones. A bias on the
// result brings a finding even at exponent -8.
TEST_F(ChecksTest, FixedPointChecksOnATableOfCases) {
    // Signed and unsigned 16-bit types with a step of 2^-4 = 0.0625. The signed one reaches 32767
    // * 0.0625 = 2047.9375, a number that comes back in the comparison findings further down.
    const std::string s16f4 = "fixpt<s,16,-4>", u16f4 = "fixpt<u,16,-4>";
    struct Case {
        const char* what;
        C check;
        std::string a, b, y, body;
        V expected;
    } cases[] = {
        {"product keeps every bit", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, "fixpt<s,32,-8>",
         "y = CORE_MUL<fixpt<s,32,-8>, nearest>(a, b);", {}},
        {"product rounds to nearest", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, "fixpt<s,32,-6>",
         "y = CORE_MUL<fixpt<s,32,-6>, nearest>(a, b);",
         {"CORE_MUL Recommended=Floor Or Simplest RoundingMode=Nearest"}},
        {"product rounds to floor", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, "fixpt<s,32,-6>",
         "y = CORE_MUL<fixpt<s,32,-6>, floor>(a, b);", {}},
        {"unsigned product to zero", C::NODE_PRODUCT_ROUNDING, u16f4, u16f4, "fixpt<u,32,-6>",
         "y = CORE_MUL<fixpt<u,32,-6>, zero>(a, b);", {}},
        {"signed product to zero", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, "fixpt<s,32,-6>",
         "y = CORE_MUL<fixpt<s,32,-6>, zero>(a, b);",
         {"CORE_MUL Recommended=Floor Or Simplest RoundingMode=Zero"}},
        {"biased product", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, "fixpt<s,32,-8,1.0,5.0>",
         "y = CORE_MUL<fixpt<s,32,-8,1.0,5.0>, nearest>(a, b);",
         {"CORE_MUL Recommended=Floor Or Simplest RoundingMode=Nearest"}},
        {"unsigned division to ceiling", C::NODE_PRODUCT_ROUNDING, u16f4, u16f4, u16f4,
         "y = CORE_DIV<fixpt<u,16,-4>, ceil>(a, b);",
         {"CORE_DIV Recommended=Floor Or Simplest or Zero RoundingMode=Ceiling"}},
        {"signed division to floor", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, s16f4,
         "y = CORE_DIV<fixpt<s,16,-4>, floor>(a, b);",
         {"CORE_DIV Recommended=Zero Or Simplest RoundingMode=Floor"}},
        {"signed division to zero", C::NODE_PRODUCT_ROUNDING, s16f4, s16f4, s16f4,
         "y = CORE_DIV<fixpt<s,16,-4>, zero>(a, b);", {}},
        {"utility call with its mode", C::NODE_PRODUCT_ROUNDING, "int32", "int32", "int32",
         "y = sMultiWordDivConv(a, b);", {"CORE_CALL Recommended=Simplest RoundingMode=Convergent"}},
        {"utility call to floor", C::NODE_PRODUCT_ROUNDING, "int32", "int32", "int32", "y = div_s32_floor(a, b);",
         {"CORE_CALL Recommended=Simplest RoundingMode=Floor"}},
        {"utility call without a mode", C::NODE_PRODUCT_ROUNDING, "int32", "int32", "int32",
         "y = div_s32(a, b);", {}},
        {"nothing before MultiWord", C::NODE_PRODUCT_ROUNDING, "int32", "int32", "int32",
         "y = MultiWordDivConv(a, b);", {}},
        {"cast from double", C::NODE_DTC_ROUNDING, "double", "double", s16f4,
         "y = cast<fixpt<s,16,-4>, nearest>(a);", {"CORE_CAST RoundingMode=Nearest SuggestedModes=Zero,Simplest"}},
        {"cast from double to zero", C::NODE_DTC_ROUNDING, "double", "double", s16f4,
         "y = cast<fixpt<s,16,-4>, zero>(a);", {}},
        {"unsigned cast drops bits", C::NODE_DTC_ROUNDING, "fixpt<u,16,-8>", "int8", u16f4,
         "y = cast<fixpt<u,16,-4>, nearest>(a);",
         {"CORE_CAST RoundingMode=Nearest SuggestedModes=Zero,Floor,Simplest"}},
        {"signed cast drops bits", C::NODE_DTC_ROUNDING, "fixpt<s,16,-8>", "int8", s16f4,
         "y = cast<fixpt<s,16,-4>, nearest>(a);", {"CORE_CAST RoundingMode=Nearest SuggestedModes=Floor,Simplest"}},
        {"cast keeps the bits", C::NODE_DTC_ROUNDING, "fixpt<s,16,-8>", "int8", "fixpt<s,32,-8>",
         "y = cast<fixpt<s,32,-8>, nearest>(a);", {}},
        {"cast to slope and bias", C::NODE_DTC_ROUNDING, s16f4, "int8", "fixpt<s,16,-4,1.5,2.0>",
         "y = cast<fixpt<s,16,-4,1.5,2.0>, zero>(a);",
         {"CORE_CAST RoundingMode=Zero SuggestedModes=Floor,Simplest"}},
        {"cast to double", C::NODE_DTC_ROUNDING, s16f4, "int8", "double", "y = cast<double, nearest>(a);", {}},
        {"cast to boolean", C::NODE_DTC_ROUNDING, s16f4, "int8", "bool", "y = cast<bool, nearest>(a);", {}},
        {"sum of unsigned bytes", C::NODE_FIXPT_SUM_DATATYPE_MISMATCH, "fixpt<u,8,0>", "fixpt<u,8,0>",
         "fixpt<u,9,0>", "y = CORE_ADD<fixpt<u,9,0>>(a, b);",
         {"CORE_ADD LHSMax=255 LHSMin=0 RHSMax=255 RHSMin=0 SubCheck=MINMAX"}},
        {"biased left operand", C::NODE_FIXPT_SUM_DATATYPE_MISMATCH, "fixpt<u,8,0,1.0,10.0>", "fixpt<u,8,0>",
         "fixpt<u,10,0>", "y = CORE_MINUS<fixpt<u,10,0>>(a, b);",
         {"CORE_MINUS LHSBias=10 RHSBias=0 SubCheck=BIAS",
          "CORE_MINUS LHSMax=265 LHSMin=10 RHSMax=255 RHSMin=0 SubCheck=MINMAX"}},
        {"plain integers", C::NODE_FIXPT_SUM_DATATYPE_MISMATCH, "int8", "int8", "int8", "y = a + b;", {}},
    };
    // For casts, going from exponent -8 to -4 drops four bits. The suggested modes depend on the
    // source: Zero and Simplest from double, Floor and Simplest from signed, and all three from
    // unsigned, where rounding to zero and to floor agree because no value is negative. Utility
    // calls carry their mode in the name, so div_s32_floor is judged and div_s32 is not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limits in the sum findings are real-world values with the bias included: an unsigned
        // byte with bias 10 runs from 0 + 10 = 10 to 255 + 10 = 265.
        EXPECT_EQ(findings(c.check, fixptText(c.a, c.b, c.y, c.body)), c.expected);
    }
    EXPECT_EQ(roundingModeName(4), "Simplest");
    // A number that names no mode gives a fixed text instead of failing.
    EXPECT_EQ(roundingModeName(7), "Unknown");
}

// The signed-division rounding of the target decides which mode a signed division needs no correction for.
TEST_F(ChecksTest, SignedDivisionFollowsTheTargetsRounding) {
    const std::string s16f4 = "fixpt<s,16,-4>";
    // Changes the context and not the scope, hence the unnamed parameter. The value 2 stands for a
    // target whose signed division rounds to floor, as the rows with a floor target in the next
    // test also show.
    auto onFloorTarget = [this](CG::Scope*) { fCtx->settings().signedDivRounding = 2; };
    // The same division to zero passes in the table above. With the floor setting it is reported,
    // and the recommendation changes from Zero to Floor.
    EXPECT_EQ(findings(C::NODE_PRODUCT_ROUNDING,
                       fixptText(s16f4, s16f4, s16f4, "y = CORE_DIV<fixpt<s,16,-4>, zero>(a, b);"), M::UNITTEST,
                       onFloorTarget),
              V{"CORE_DIV Recommended=Floor Or Simplest RoundingMode=Zero"});
    // The mirror image: a signed division to floor is reported in the table above and finds
    // nothing here.
    EXPECT_EQ(findings(C::NODE_PRODUCT_ROUNDING,
                       fixptText(s16f4, s16f4, s16f4, "y = CORE_DIV<fixpt<s,16,-4>, floor>(a, b);"), M::UNITTEST,
                       onFloorTarget),
              V{});
}

// Comparison findings name the operand with the greater maximum or the coarser slope as U1 or U2,
// by position. For fixpt<u,16,-2> the maximum is 65535 / 4 = 16383.75 and the slope 0.25. A slope
// adjustment of 1.5 gives 1.5 * 0.0625 = 0.09375, and the net factor is 1 / 1.5 = 0.666...
// whichever side has the 1.5. The maximum findings in this table all come from operands of
// opposite signedness.
TEST_F(ChecksTest, OperandChecksOnATableOfCases) {
    const std::string sf = "fixpt<s,16,-4>";
    struct Case {
        const char* what;
        C check;
        std::string a, b, y, body;
        V expected;
        // Rounding of signed division on the target: 1 is to zero, 2 to floor and 0 unknown. It
        // stands last so that rows can leave it out and get 1.
        int divRounding = 1;
    } cases[] = {
        {"signed against unsigned", C::NODE_FIXPT_BINARY_RELOP, "int16", "uint16", "bool", "y = a < b;",
         {"CORE_LT SubCheck=U2_MAX U1Max=32767 U2Max=65535"}},
        {"unsigned against signed", C::NODE_FIXPT_BINARY_RELOP, "uint16", "int16", "bool", "y = a >= b;",
         {"CORE_GE SubCheck=U1_MAX U1Max=65535 U2Max=32767"}},
        {"coarser slope with the greater maximum", C::NODE_FIXPT_BINARY_RELOP, "fixpt<u,16,-2>", "fixpt<s,16,-4>",
         "bool", "y = a < b;",
         {"CORE_LT SubCheck=U1_MAX U1Max=16383.75 U2Max=2047.9375", "CORE_LT SubCheck=U1_SLOPE U1Slope=0.25 U2Slope=0.0625"}},
        {"net slope of 1.5", C::NODE_FIXPT_BINARY_RELOP, "fixpt<s,16,-4,1.5,0.0>", sf, "bool", "y = a < b;",
         {"CORE_LT SubCheck=U1_SLOPE U1Slope=0.09375 U2Slope=0.0625",
          "CORE_LT NetSlopeAdjustmentFactor=0.66666666666666663 SubCheck=NET_SLOPE_QUANTIZATION "
          "U1SlopeAdjustmentFactor=1.5 U2SlopeAdjustmentFactor=1"}},
        {"net slope the other way", C::NODE_FIXPT_BINARY_RELOP, sf, "fixpt<s,16,-4,1.5,0.0>", "bool", "y = a < b;",
         {"CORE_LT SubCheck=U2_SLOPE U1Slope=0.0625 U2Slope=0.09375",
          "CORE_LT NetSlopeAdjustmentFactor=0.66666666666666663 SubCheck=NET_SLOPE_QUANTIZATION "
          "U1SlopeAdjustmentFactor=1 U2SlopeAdjustmentFactor=1.5"}},
        {"equal maxima: the first is the greater", C::NODE_FIXPT_BINARY_RELOP, "fixpt<s,16,-4,1.5,0.0>",
         "fixpt<s,16,-4,1.5,0.0>", "bool", "y = a == b;", {}},
        {"one type holds the other", C::NODE_FIXPT_BINARY_RELOP, "int16", "int8", "bool", "y = a < cast<int16>(b);",
         {}},
        {"a superset", C::NODE_FIXPT_BINARY_RELOP, "int32", "int16", "bool", "y = CORE_LT<bool>(a, b);", {}},
        {"a constant operand", C::NODE_FIXPT_BINARY_RELOP, "uint16", "int16", "bool", "y = CORE_LT<bool>(a, 3i16);",
         {}},
        {"a constant behind a no-op cast", C::NODE_FIXPT_BINARY_RELOP, "uint16", "int16", "bool",
         "y = CORE_LT<bool>(a, cast<int16>(4i16));", {}},
        {"floating operands", C::NODE_FIXPT_BINARY_RELOP, "double", "int16", "bool", "y = CORE_LT<bool>(a, b);", {}},
        {"boolean operands", C::NODE_FIXPT_BINARY_RELOP, "bool", "uint8", "bool", "y = CORE_LT<bool>(a, b);", {}},
        {"net slope by a ratio, rounding to nearest", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, nearest>(a);", {"CORE_CAST SubCheck=NET_SLOPE_CHANGE_RND_METHOD"}},
        {"net slope by a ratio, rounding to zero on a zero target", C::NODE_DATATYPE_CONVERSION,
         "fixpt<s,16,-4,1.5,0.0>", "int8", sf, "y = cast<fixpt<s,16,-4>, zero>(a);", {}},
        {"net slope by a ratio, simplest", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, simplest>(a);", {}},
        {"floor on a floor target", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, floor>(a);", {}, 2},
        {"zero on a floor target", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, zero>(a);", {"CORE_CAST SubCheck=NET_SLOPE_CHANGE_RND_METHOD"}, 2},
        {"a target of unknown rounding", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, zero>(a);",
         {"CORE_CAST SubCheck=NET_SLOPE_CHANGE_RND_METHOD", "CORE_CAST SubCheck=NET_SLOPE_CHANGE_HW_RND_METHOD"}, 0},
        {"simplest on a target of unknown rounding", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, simplest>(a);", {"CORE_CAST SubCheck=NET_SLOPE_CHANGE_HW_RND_METHOD"}, 0},
        {"a power-of-two net slope is a shift", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-8>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, nearest>(a);", {}, 0},
        {"different biases", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,3.0>", "int8", sf,
         "y = cast<fixpt<s,16,-4>, nearest>(a);", {}},
        {"to double", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", "double",
         "y = cast<double, nearest>(a);", {}, 0},
        {"to boolean", C::NODE_DATATYPE_CONVERSION, "fixpt<s,16,-4,1.5,0.0>", "int8", "bool",
         "y = cast<bool, nearest>(a);", {}, 0},
        {"a no-op cast", C::NODE_DATATYPE_CONVERSION, sf, "int8", sf, "y = cast<fixpt<s,16,-4>, nearest>(a);", {}, 0},
    };
    // For conversions, a slope adjustment of 1.5 against 1 needs a ratio, so the rounding mode
    // counts and an unknown target adds a finding of its own, even with simplest. From exponent -8
    // to -4 the net slope is 2^-4, a shift, and nothing is found even on an unknown target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting is written for each row, including those that use the default. It stays in
        // the shared context, so without this a row after a floor target would still run with 2.
        EXPECT_EQ(findings(c.check, fixptText(c.a, c.b, c.y, c.body), M::UNITTEST,
                           [&](CG::Scope*) { fCtx->settings().signedDivRounding = c.divRounding; }),
                  c.expected);
    }
    EXPECT_EQ(subCheckName(BinaryRelopSubCheck::CONST_CMP_ALWAYS_FALSE), "CONST_CMP_ALWAYS_FALSE");
    // A value without an enumerator name gives UNKNOWN, so the text of a finding can be built for
    // it too.
    EXPECT_EQ(subCheckName(static_cast<BinaryRelopSubCheck>(9)), "UNKNOWN");
}

// A call of f, declared as a library function with the attributes given, from a function g.
std::string libraryText(const std::string& aAttrs) {
    // Only lut gets the attributes. The call of other, which has none, follows it in the same
    // body, so each run also shows that an ordinary call is passed over.
    return "scope s {\n"
           "  fcn other(in u: int16, out y: int16);\n"
           "  fcn lut(in u: int16, out y: int16) " + aAttrs + ";\n"
           "  fcn g(in a: int16, out y: int16) {\n    y = lut(a);\n    y = other(y);\n  }\n}\n";
}

// Spacing properties carry the index of their breakpoint set, from 0 to count - 1, and a quality
// holds only if it holds for all sets: with cgIsEvenspacing0=0 and cgIsEvenspacing1=1 the lookup
// counts as not even. Without a count there are no sets, so it passes as even with power-of-two
// steps, and only the search method can still bring a finding. A rounding word of 0 has no bit set
// and therefore reads as Unknown.
TEST_F(ChecksTest, LookupChecksOnATableOfCases) {
    // Rounding flag words: bit m stands for mode m.
    const std::string simplest = std::to_string(1u << CG::RoundSimplest), nearest = std::to_string(1u << CG::RoundNearest);
    // Describes two breakpoint sets, numbered 0 and 1, so a row that uses it must also say
    // count=2.
    const std::string evenPow2 = "cgIsEvenspacing0=1, cgIsEvenspacing1=1, cgHasPower2EvenSpacing0=1, cgHasPower2EvenSpacing1=1";
    struct Case {
        const char* what;
        C check;
        std::string attrs;
        V expected;
    } cases[] = {
        {"rounding to simplest", C::NODE_LOOKUP_ROUNDING, "[library=27 {RndMeth=" + simplest + "}]", {}},
        {"rounding to nearest", C::NODE_LOOKUP_ROUNDING, "[library=29 {RndMeth=" + nearest + "}]",
         {"CORE_CALL FunctionName=lut RoundingMode=Nearest"}},
        {"rounding of another library function", C::NODE_LOOKUP_ROUNDING, "[library=26 {RndMeth=" + nearest + "}]", {}},
        {"rounding, an unknown flag word", C::NODE_LOOKUP_ROUNDING, "[library=32 {RndMeth=0}]",
         {"CORE_CALL FunctionName=lut RoundingMode=Unknown"}},
        {"binary search, power-of-two spacing", C::NODE_LOOKUP_SPACING,
         "[library=27 {count=2, IndexSearchMethod=2, " + evenPow2 + "}]", {"CORE_CALL SubCheck=EVEN_SPACING_POWER2_NOT_EVEN_SEARCH"}},
        {"binary search, one set uneven", C::NODE_LOOKUP_SPACING,
         "[library=28 {count=2, IndexSearchMethod=2, cgIsEvenspacing0=0, cgIsEvenspacing1=1, cgHasPower2EvenSpacing0=1, "
         "cgHasPower2EvenSpacing1=1}]",
         {"CORE_CALL SubCheck=NOT_EVEN_SPACING_NOT_EVEN_SEARCH"}},
        {"linear search, even but not power of two", C::NODE_LOOKUP_SPACING,
         "[library=30 {count=1, IndexSearchMethod=1, cgIsEvenspacing0=1, cgHasPower2EvenSpacing0=0}]",
         {"CORE_CALL SubCheck=EVEN_SPACING_NOT_POWER2_NOT_EVEN_SEARCH"}},
        {"even search, power-of-two spacing", C::NODE_LOOKUP_SPACING,
         "[library=27 {count=2, IndexSearchMethod=0, " + evenPow2 + "}]", {}},
        {"even search, a spacing of 3", C::NODE_LOOKUP_SPACING,
         "[library=27 {count=2, IndexSearchMethod=0, cgIsEvenspacing0=1, cgIsEvenspacing1=1, cgHasPower2EvenSpacing0=1, "
         "cgHasPower2EvenSpacing1=0}]",
         {"CORE_CALL SubCheck=EVEN_SPACING_NOT_POWER2_EVEN_SEARCH"}},
        {"no breakpoint sets, a search", C::NODE_LOOKUP_SPACING, "[library=31 {IndexSearchMethod=1}]",
         {"CORE_CALL SubCheck=EVEN_SPACING_POWER2_NOT_EVEN_SEARCH"}},
        {"no breakpoint sets, even spacing", C::NODE_LOOKUP_SPACING, "[library=31 {IndexSearchMethod=0}]", {}},
        {"spacing of a prelookup", C::NODE_LOOKUP_SPACING, "[library=14 {IndexSearchMethod=1}]", {}},
        {"prelookup with linear search", C::NODE_PRELOOKUP_DIVISION, "[library=14 {IndexSearchMethod=1}]",
         {"CORE_CALL SearchMethod=Linear Search"}},
        {"prelookup with search method 7", C::NODE_PRELOOKUP_DIVISION, "[library=15 {IndexSearchMethod=7}]",
         {"CORE_CALL SearchMethod=Unknown"}},
        {"prelookup with even spacing", C::NODE_PRELOOKUP_DIVISION, "[library=15 {IndexSearchMethod=0}]", {}},
        {"prelookup without information", C::NODE_PRELOOKUP_DIVISION, "[library=14]", {}},
        {"prelookup without a property list", C::NODE_PRELOOKUP_DIVISION, "[library=14 {count=3}]", {}},
        {"a table lookup is no prelookup", C::NODE_PRELOOKUP_DIVISION, "[library=27 {IndexSearchMethod=1}]", {}},
    };
    // A prelookup with no information or no search method is simply not reported. The rounding and
    // spacing checks treat such gaps as failures instead, which the next test covers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findings(c.check, libraryText(c.attrs)), c.expected);
    }
    EXPECT_EQ(searchMethodName(2), "Binary Search");
    // Even spacing is the case the prelookup check does not report, so this name cannot show up in
    // the table's findings and is asked for directly.
    EXPECT_EQ(searchMethodName(0), "Even Spacing");
}

// Algorithm information that lacks what a lookup check needs is an internal failure (the default handler
// stops there; a recording one lets the check go on).
TEST_F(ChecksTest, LookupChecksAssertOnMissingInformation) {
    // The rows remove one layer at a time: no information at all, information without its property
    // list, and a list that lacks the one property needed. In the last row the missing property is
    // cgHasPower2EvenSpacing0, while the count, search method and evenness are given.
    struct Case {
        C check;
        std::string attrs;
        std::string assertion;
    } cases[] = {
        {C::NODE_LOOKUP_ROUNDING, "[library=27]", "aInfo != 0"},
        {C::NODE_LOOKUP_ROUNDING, "[library=27 {}]", "aInternalsPtr != 0"},
        {C::NODE_LOOKUP_ROUNDING, "[library=27 {IndexSearchMethod=1}]", "The operand index is out of range"},
        {C::NODE_LOOKUP_SPACING, "[library=27]", "algInfo != 0"},
        {C::NODE_LOOKUP_SPACING, "[library=27 {count=1}]", "vAlgInternalsPtr != 0"},
        {C::NODE_LOOKUP_SPACING, "[library=27 {count=1, IndexSearchMethod=1, cgIsEvenspacing0=1}]",
         "The operand index is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // Must exist before the check runs, to take the place of the handler that would stop the
        // test. It is created inside the loop so that a report from one row cannot satisfy the
        // next.
        CG::AssertionRecorder recorder;
        // The findings are dropped on purpose: after a failed assertion only the report matters
        // here.
        findings(c.check, libraryText(c.attrs));
        // The first report is printed on failure, behind a test for an empty recorder, since
        // indexing an empty list would be invalid.
        EXPECT_TRUE(recorder.contains(c.assertion)) << (recorder.empty() ? "" : recorder.reports()[0].text);
    }
    // A name not found fails both index assertions and reads 0.
    CG::AlgorithmFcnInfo info;
    info.addProperty("IndexSearchMethod", 1);
    info.addProperty("IndexSearchMethod", 2); // the first value stays
    CG::AssertionRecorder recorder;
    EXPECT_EQ(info.value(info.getAInterIdx("IndexSearchMethod")), 1u);
    // Has to come before the failing lookup below, which fills the recorder.
    EXPECT_TRUE(recorder.empty());
    // Two assertions from one expression: the name lookup fails first and hands on an index that
    // is out of range, and value then rejects that index and returns 0.
    EXPECT_EQ(info.value(info.getAInterIdx("RndMeth")), 0u);
    EXPECT_TRUE(recorder.contains("The operand index is out of range"));
    EXPECT_TRUE(recorder.contains("aIndex>=0 && aIndex<fSize"));
}

// A type the fixed-point library cannot describe takes no part (no default description stands in).
TEST_F(ChecksTest, OnlyDescribableTypesAreSupported) {
    // The pointer and the struct both lead to an int8, which would be describable on its own. They
    // are still expected to be refused, so this test does not look through layers as typeContains
    // does. The 128-bit integer shows that width alone does not rule a type out.
    fScope = CG::tyxoTest::TextScope::parse(
                 fCtx, "scope s { fcn f(in a: fixpt<s,16,-4>, in p: ptr<int8>, in r: struct Q {x: int8}, in b: bool, in w: int128) { } }")
                 .scope();
    CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
    std::map<std::string, bool> got;
    for (int i = 0; i < f->numInputs(); ++i)
        got[cg_var_name(f->inputVar(i))] = isSupportedFixptType(f->inputVar(i)->type());
    EXPECT_EQ(got, (std::map<std::string, bool>{{"a", true}, {"p", false}, {"r", false}, {"b", true}, {"w", true}}));
}

} // namespace
} // namespace ditest
