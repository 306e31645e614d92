// Types and constants into interpreter types and values, intrinsic calls, the import control's
// lowered cell types, and the constant factory.

#include "interp_import_fixture.hpp"

#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "voxr/base/assert.hpp"

namespace {

class ImportTypeTest : public ImportFixture {};

TEST_F(ImportTypeTest, EachIrTypeOnceButHostArraysAnew) {
    CG::Type* m = fTypes.matrixType(fDouble, {2, 3}, false);
    CGI::Type* t = fImporter.import_type(m);
    EXPECT_EQ(fImporter.import_type(m), t);
    ASSERT_EQ(t->kind(), CGI::Type::MATRIX);
    auto* mt = static_cast<CGI::MatrixType*>(t);
    EXPECT_FALSE(mt->isColumnMajor());
    EXPECT_EQ(mt->dim(1), 3u);
    CG::Type* qy = fTypes.qyArrayType();
    // A QYARRAY type is built anew on each import, so two of them cannot be told equal by pointer,
    // unlike the matrix type above.
    EXPECT_NE(fImporter.import_type(qy), fImporter.import_type(qy));
    EXPECT_EQ(fImporter.import_type(qy)->kind(), CGI::Type::QYARRAY);
    // Null passes through as null and raises no error.
    EXPECT_EQ(fImporter.import_type(nullptr), nullptr);
}

TEST_F(ImportTypeTest, KindsMapToTheirInterpreterTypes) {
    // Different IR types may share a kind: the 128-bit unsigned integer and the 12-bit one both
    // become INT.
    struct {
        CG::Type* ir;
        CGI::Type::Kind kind;
    } cases[] = {{fTypes.boolType(), CGI::Type::BOOL},
                 {fTypes.charType(), CGI::Type::CHAR},
                 {fTypes.complexType(fDouble), CGI::Type::COMPLEX},
                 {fDouble, CGI::Type::DOUBLE},
                 {fTypes.singleType(), CGI::Type::SINGLE},
                 {fTypes.fixptTypeBinptScaling(true, 16, 4), CGI::Type::FIXPT},
                 {fTypes.pointerType(fInt), CGI::Type::POINTER},
                 {fTypes.integerType(128, false), CGI::Type::INT},
                 {fTypes.jrkIntegerType(12), CGI::Type::INT},
                 {fTypes.stringType(), CGI::Type::STRING},
                 {fTypes.voidType(), CGI::Type::VOID},
                 {fTypes.fcnType({fInt}, {fInt}), CGI::Type::FCN}};
    // The loop reports the same line for each row, so the IR type is added to the message to show
    // which one failed.
    for (auto& c : cases)
        EXPECT_EQ(fImporter.import_type(c.ir)->kind(), c.kind) << c.ir->toString();
    // 128 bits import in the table above and 129 do not, so 128 is the last width accepted.
    EXPECT_EQ(errorOf([&] { fImporter.import_type(fTypes.integerType(129, true)); }), "TooManyBits");
    EXPECT_EQ(errorOf([&] { fImporter.import_type(fTypes.unknownType("u")); }), "UnsupportedType");
}

TEST_F(ImportTypeTest, LoweredCellStructBecomesACellTypeWithTheSizeDimensions) {
    CG::Scope* cells = cg_scope_create_in_ctx(fCtx, fScope, str("cells"), cg_ctx_pool(fCtx));
    // The inherited constructor takes the scope; import_cell_type() fails without one.
    struct CellControl : CGI::ImportControl {
        using CGI::ImportControl::ImportControl;
        bool import_fcn(CG::Const*) override { return true; }
    } cellControl(cells);
    CG::Array<CG::Type*> elements(fPool, 2);
    elements[0] = fInt;
    elements[1] = fDouble;
    CG::Array<CG::Size64> sizes(fPool, 2);
    sizes[0] = 1;
    sizes[1] = 2;
    CG::Type* cell = cellControl.import_cell_type(fCtx, elements, sizes);
    const CG::AggregateType* s = CG::AggregateType::cast(cell);
    ASSERT_EQ(s->numFields(), 2);
    // The lowered struct has two fields, _size and then the data. The data is itself a struct with
    // one field per element, named by index, so the second is f1.
    EXPECT_STREQ(cg_string_toascii(s->fieldName(0)), "_size");
    CG::Type* data = cellControl.getLoweredCellDataType(cell);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(cg_string_toascii(CG::AggregateType::cast(data)->fieldName(1)), "f1");
    EXPECT_EQ(CG::AggregateType::cast(data)->fieldType(0), fInt);

    // The importer has not been given cellControl, so it recognises the lowered struct from the
    // type alone and makes a CELL of it, not a STRUCT. The sizes 1 and 2 come back as dimensions,
    // with 1 * 2 = 2 cells.
    CGI::Type* t = fImporter.import_type(cell);
    ASSERT_EQ(t->kind(), CGI::Type::CELL);
    auto* ct = static_cast<CGI::CellType*>(t);
    ASSERT_EQ(ct->cellDims().size(), 2);
    EXPECT_EQ(ct->cellDims()[1].toInt64(), 2);
    EXPECT_EQ(ct->numCells(), 2);

    EXPECT_EQ(cellControl.getLoweredCellDataType(fInt), nullptr);
    EXPECT_EQ(cellControl.getLoweredCellDataType(nullptr), nullptr);
    // Starting with _size is not enough: three fields instead of two, and the struct does not
    // count as a lowered cell.
    CG::Type* three = fTypes.structType(nullptr, {{str("_size"), fInt}, {str("b"), fInt}, {str("c"), fInt}});
    EXPECT_EQ(cellControl.getLoweredCellDataType(three), nullptr);
}

TEST_F(ImportTypeTest, CellTypeWithoutAScopeFailsTheAssertion) {
    // Built without a scope. Its defaults import no function, let each call through and mark
    // nothing as a host function or as replaceable.
    CGI::DummyImportControl control;
    EXPECT_FALSE(control.import_fcn(nullptr));
    EXPECT_TRUE(control.pre_screen_call(nullptr, nullptr));
    EXPECT_FALSE(control.is_tessel_fcn(nullptr));
    EXPECT_EQ(control.import_foreign_type(fInt), nullptr);
    CG::Array<CG::Type*> elements(fPool, 0);
    CG::Array<CG::Size64> sizes(fPool, 0);
    // The recorder has to exist before the call: it collects the failed assertion, and the call
    // then comes back with null.
    CG::AssertionRecorder recorder;
    EXPECT_EQ(control.import_cell_type(fCtx, elements, sizes), nullptr);
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, "fCellArrayTypeScope != nullptr");
}

// A struct whose pointer field names a forward type that the control resolves to the struct itself.
class SelfControl : public CGI::ImportControl {
  public:
    bool import_fcn(CG::Const*) override { return true; }
    bool is_foreign_type(CG::Type* aType) const override { return aType == fForward; }
    // Null means that there is no replacement, and the importer then carries on with the type it
    // has.
    CG::Type* import_foreign_type(CG::Type* aType) const override {
        return aType == fForward ? fStruct : nullptr;
    }
    // The test fills these in after making the types, since the struct can only be built once the
    // forward type exists.
    CG::Type* fForward = nullptr;
    CG::Type* fStruct = nullptr;
};

TEST_F(ImportTypeTest, StructReachingItselfThroughAPointerImportsOnce) {
    SelfControl control;
    control.fForward = fTypes.unknownType("node_fwd");
    // The pointer field needs a base type before the struct exists, so it points to the forward
    // type. The control closes the circle: node, next, node_fwd, node.
    control.fStruct = fTypes.structType(
        str("node"), {{str("value"), fInt}, {str("next"), fTypes.pointerType(control.fForward)}});
    fImporter.set_import_control(&control);
    CGI::Type* t = fImporter.import_type(control.fStruct);
    ASSERT_EQ(t->kind(), CGI::Type::STRUCT);
    auto* st = static_cast<CGI::StructType*>(t);
    ASSERT_EQ(st->numFields(), 2);
    ASSERT_EQ(st->fieldType(1)->kind(), CGI::Type::POINTER);
    // The base is t itself and not a copy. The struct has to be known to the importer before its
    // fields are done, or next would import it again without end.
    EXPECT_EQ(static_cast<CGI::PointerType*>(st->fieldType(1))->baseType(), t);
}

TEST_F(ImportTypeTest, ForeignTypeWithoutReplacementImportsAsItself) {
    SelfControl control;
    // fStruct stays null, so fDouble counts as foreign and yet gets no replacement.
    control.fForward = fDouble;
    fImporter.set_import_control(&control);
    EXPECT_EQ(fImporter.import_type(fDouble)->kind(), CGI::Type::DOUBLE);
}

TEST_F(ImportTypeTest, ConstantsImportOnceAndAreRegisteredWithTheMachine) {
    CG::Const* c = fConsts.signedInt32Const(42);
    CGI::Const* v = fImporter.import_const(c, nullptr);
    EXPECT_EQ(fImporter.import_const(c, nullptr), v);
    // The machine can lead back from the interpreter value to the IR constant it came from.
    EXPECT_EQ(fMachine.originOf(v), c);
    EXPECT_EQ(static_cast<CGI::AtomicConst*>(v)->to_double(), 42.0);
    EXPECT_EQ(fImporter.import_const(nullptr, nullptr), nullptr);
}

TEST_F(ImportTypeTest, IntrinsicsMapToInterpreterNumbers) {
    // Numbers are translated, not kept: 18 becomes 1 and 43 becomes 38. Both 44 and 45 give 0, but
    // only 45 also fails an assertion, so a result of 0 alone does not tell the two apart.
    EXPECT_EQ(CGI::Importer::map_intrinsic(0), 2u);
    EXPECT_EQ(CGI::Importer::map_intrinsic(18), 1u);
    EXPECT_EQ(CGI::Importer::map_intrinsic(43), 38u);
    EXPECT_EQ(CGI::Importer::map_intrinsic(44), 0u);
    // Created after the four lookups that must pass, so the single report belongs to 45.
    CG::AssertionRecorder recorder;
    EXPECT_EQ(CGI::Importer::map_intrinsic(45), 0u);
    EXPECT_EQ(recorder.reports().size(), 1u);
}

TEST_F(ImportTypeTest, IntrinsicCallsAreCCallsWithoutBody) {
    CG::IntrinsicFcn* sinF = CG::IntrinsicFcn::lookup(fCtx, CG::Intrinsic::fromCode(7), fDouble);
    CG::Fcn* f = function("f", {"x"}, {"y"}, fDouble);
    assign(f->outputVar(0), call(sinF, {rd(f->inputVar(0))}));
    CGI::Function* fn = fImporter.import_function(f, nullptr);
    EXPECT_EQ(fn->code()[0].input(1).rawOpcode(), CGI::I_C_CALL);
    CGI::Function* s = fImporter.import_function(sinF, nullptr);
    EXPECT_EQ(s->intrinsic(), CGI::Importer::map_intrinsic(7));
    EXPECT_EQ(s->code_size(), 0u);
    CG::Type* in[] = {fDouble};
    // The null stands where the output type would be, which gives a variant of the same intrinsic
    // without an output. The import of its caller is then refused as an invalid program.
    CG::IntrinsicFcn* noOut = CG::IntrinsicFcn::lookup(fCtx, CG::Intrinsic::fromCode(7), in, 1, nullptr);
    CG::Fcn* g = function("g", {"x"}, {"y"}, fDouble);
    stmt(call(noOut, {rd(g->inputVar(0))}));
    int type = -1;
    EXPECT_EQ(errorOf([&] { fImporter.import_function(g, nullptr); }, &type), "NoOutputFcn");
    EXPECT_EQ(type, CGI::InterpError::InvalidProgram);
}

// ---------------------------------------------------------------- constant factory

class ConstFactoryTest : public ImportFixture {};

TEST_F(ConstFactoryTest, ClassByKind) {
    using CGI::ConstFactory;
    CGI::IntType it(32, true);
    CGI::EnumType et(nullptr);
    CGI::VoidType vt;
    CGI::FcnType ft;
    CGI::UnknownType ut;
    CGI::PointerType pt(&it);
    CGI::StringType st;
    CGI::QyArrayType qt;
    // Integer and enum constants share the atomic class. Void, function and unknown types have no
    // values, so callers must expect null for them. Pointer, string and array constants do exist
    // but start out holding null.
    EXPECT_TRUE(ConstFactory::makeConst(fPool, &it)->is_atomic());
    EXPECT_TRUE(ConstFactory::makeConst(fPool, &et)->is_atomic());
    EXPECT_EQ(ConstFactory::makeConst(fPool, &vt), nullptr);
    EXPECT_EQ(ConstFactory::makeConst(fPool, &ft), nullptr);
    EXPECT_EQ(ConstFactory::makeConst(fPool, &ut), nullptr);
    EXPECT_EQ(static_cast<CGI::PointerConst*>(ConstFactory::makeConst(fPool, &pt))->addr(), nullptr);
    EXPECT_EQ(static_cast<CGI::StringConst*>(ConstFactory::makeConst(fPool, &st))->str(), nullptr);
    EXPECT_EQ(static_cast<CGI::QyArrayConst*>(ConstFactory::makeConst(fPool, &qt))->array(), nullptr);
}

TEST_F(ConstFactoryTest, AggregatesStartAsZeroBytesAndLockTheirType) {
    CG::Type* irStruct = fTypes.structType(nullptr, {{str("a"), fDouble}});
    CGI::Type* t = fImporter.import_type(fTypes.matrixType(fDouble, {3}));
    auto* m = static_cast<CGI::MatrixConst*>(CGI::ConstFactory::makeConst(fPool, t));
    // Three doubles of 8 bytes make the 24 bytes checked here.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(m->data())[i], 0);
    // With no elements there is no buffer, so data() is null even though the constant itself
    // exists.
    CGI::Type* empty = fImporter.import_type(fTypes.matrixType(fDouble, {0}));
    EXPECT_EQ(static_cast<CGI::MatrixConst*>(CGI::ConstFactory::makeConst(fPool, empty))->data(), nullptr);

    auto* st = CGI::poolNew<CGI::StructType>(fPool, irStruct, fPool, 2u);
    st->addField(str("a"), CGI::poolNew<CGI::DoubleType>(fPool));
    EXPECT_FALSE(st->isLocked());
    // Making a constant locks its struct type, since a field added later would no longer fit the
    // storage already laid out.
    CGI::ConstFactory::makeConst(fPool, st);
    EXPECT_TRUE(st->isLocked());
    CG::AssertionRecorder recorder;
    // The late field is reported through an assertion and not thrown, so the recorder must be in
    // place first.
    st->addField(str("b"), CGI::poolNew<CGI::DoubleType>(fPool));
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, "StructType is locked and cannot be changed!");
}

} // namespace
