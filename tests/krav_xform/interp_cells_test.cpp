// Cell arrays in the machine: building, selecting cells by subscripts, the matrix view and the errors.
#include <memory>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/base/assert.hpp"

using namespace CGI;

namespace {

// The helpers chain together: num and k turn values into constant instructions, many binds them as
// operands of a cell instruction, and eval runs that instruction. The fixture's machine gets null
// for its last two constructor arguments, and no variable environment is set on it.
class InterpCells : public InterpFixture {
  protected:
    InterpCells() : fB(fPool), fMachine(std::make_unique<Machine>(fCtx, 0, 0, fPool, nullptr, nullptr)) {}

    // A cell array of doubles with the given cell dimensions.
    CellType* cellT(std::initializer_list<long long> aDims) {
        // n becomes the product of the dimensions, so {2, 2} gives 4 cells. Use shapes with 1, 3
        // or 4 cells: structFrom reads four fields for other sizes, and names has six entries.
        long long n = 1;
        CG::GrowableArray<CG::Size64> dims(fPool);
        for (long long d : aDims) {
            dims.append(CG::Size64(d));
            n *= d;
        }
        std::vector<std::pair<const char*, Type*>> fields;
        static const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5"};
        for (long long i = 0; i < n; ++i)
            fields.push_back({names[i], doubleT()});
        StructType* st = structFrom(fields);
        auto* cell = make<CellType>(st->irType(), dims, fPool);
        // The fields are added again under the struct's own names and in its order, so that field
        // i of the cell type is cell i of the IR struct behind it.
        for (long long i = 0; i < n; ++i)
            cell->addField(st->fieldName(static_cast<int>(i)), doubleT());
        return cell;
    }
    StructType* structFrom(const std::vector<std::pair<const char*, Type*>>& aFields) {
        // A braced list has its length fixed in the source, so a run-time vector needs one case
        // for each size; default stands for four fields.
        switch (aFields.size()) {
        case 1:
            return structT({aFields[0]});
        case 3:
            return structT({aFields[0], aFields[1], aFields[2]});
        default:
            return structT({aFields[0], aFields[1], aFields[2], aFields[3]});
        }
    }
    Instr k(Const* aValue) {
        Instr i;
        fB.make_const(i, aValue, nullptr);
        return i;
    }
    Instr num(double aValue) { return k(make<AtomicConst>(fPool, doubleT(), aValue)); }
    // The pointer to member lets one helper serve the array, hcat, vcat and val builders, which
    // share this signature. For make_cell_val the first operand is the cell and the others are its
    // subscripts.
    Instr many(void (InstrBuilder::*aMake)(Instr&, Type*, CG::Node*, int, Instr*), Type* aType,
               std::initializer_list<Instr> aOps) {
        // The operands are copied into a block from the builder, because the array behind aOps
        // ends with the caller's full expression, while a caller may use the instruction in later
        // statements.
        Instr* block = fB.block(static_cast<int>(aOps.size()));
        int n = 0;
        for (const Instr& o : aOps)
            block[n++] = o;
        Instr i;
        (fB.*aMake)(i, aType, nullptr, n, block);
        return i;
    }
    // A cell value outside the run pool, so that it outlives the evaluations that use it.
    CellConst* cellOf(CellType* aType, std::initializer_list<double> aValues) {
        auto* c = make<CellConst>(fPool, aType);
        int i = 0;
        for (double v : aValues)
            c->set_field(i++, make<AtomicConst>(fPool, doubleT(), v));
        return c;
    }
    Const* eval(const Instr& aInstr) { return fMachine->evalTopLevel(nullptr, aInstr); }
    double cellValue(Const* aCell, int aIndex) {
        // get_field writes into a constant supplied by the caller, hence the local double. The
        // cast below is unchecked, so aCell must really be a cell constant.
        AtomicConst out(fPool, doubleT(), 0.0);
        static_cast<CellConst*>(aCell)->get_field(&out, aIndex);
        return out.to_double();
    }
    std::string errorKey(const Instr& aInstr) {
        // The qualified name is required: this overload hides the base's errorKey, which takes a
        // callable.
        return InterpFixture::errorKey([&] { eval(aInstr); });
    }

    InstrBuilder fB;
    std::unique_ptr<Machine> fMachine;
};

TEST_F(InterpCells, ArrayAndHorizontalConcatenationFillCellsInOperandOrder) {
    CellType* ct = cellT({3});
    for (auto make : {&InstrBuilder::make_cell_array, &InstrBuilder::make_cell_hcat}) {
        Const* c = eval(many(make, ct, {num(1), num(2), num(3)}));
        ASSERT_EQ(c->type()->kind(), Type::CELL);
        EXPECT_EQ(cellValue(c, 0), 1);
        EXPECT_EQ(cellValue(c, 1), 2);
        EXPECT_EQ(cellValue(c, 2), 3);
    }
}

TEST_F(InterpCells, CellValueSelectsByScalarSubscripts) {
    CellType* row = cellT({3});
    Const* c = cellOf(row, {10, 20, 30});
    // Subscripts count from zero, so 2 selects the third cell.
    EXPECT_EQ(static_cast<AtomicConst*>(eval(many(&InstrBuilder::make_cell_val, doubleT(), {k(c), num(2)})))
                  ->to_double(),
              30);
    CellType* square = cellT({2, 2}); // column-major: (1, 0) is cell 1, (0, 1) cell 2
    Const* s = cellOf(square, {1, 2, 3, 4});
    // Each value is its cell's index plus one: (0, 1) is cell 0 + 2 * 1 = 2 and therefore reads 3.
    struct Case {
        double row, col, expected;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {1, 1, 4}};
    for (const Case& cs : cases)
        EXPECT_EQ(static_cast<AtomicConst*>(
                      eval(many(&InstrBuilder::make_cell_val, doubleT(), {k(s), num(cs.row), num(cs.col)})))
                      ->to_double(),
                  cs.expected);
}

TEST_F(InterpCells, BadSubscriptsAreProgramErrors) {
    CellType* row = cellT({3});
    Const* c = cellOf(row, {1, 2, 3});
    // A cell as a subscript is no number.
    EXPECT_EQ(errorKey(many(&InstrBuilder::make_cell_val, doubleT(), {k(c), k(c)})), "UnsupportedType");
    // A vector subscript selects several cells where one value is wanted.
    auto* idx = make<MatrixConst>(fPool, matrixT(doubleT(), {2}));
    EXPECT_EQ(errorKey(many(&InstrBuilder::make_cell_val, doubleT(), {k(c), k(idx)})), "TooManyIndices");
}

TEST_F(InterpCells, VectorSubscriptsGiveOneIndexPerResultCell) {
    CellType* row = cellT({3});
    Const* c = cellOf(row, {1, 2, 3});
    auto* idx = make<MatrixConst>(fPool, matrixT(doubleT(), {3}));
    // This order is neither ascending nor its own inverse, so sorted indices or a reversed mapping
    // would both fail the comparison.
    const double picks[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i)
        idx->set_element(i, make<AtomicConst>(fPool, doubleT(), picks[i]));
    Instr sel = many(&InstrBuilder::make_cell_val, row, {k(c), k(idx)});
    CG::GrowableArray<CG::Size64> out(fPool);
    // The indices are asked for directly, without evaluating sel. Its result type has three cells,
    // one for each element of idx.
    fMachine->cellIndices(sel, c, out);
    ASSERT_EQ(out.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i].toUint64(), static_cast<std::uint64_t>(picks[i]));
}

TEST_F(InterpCells, CellToMatrixSharesTheCellsBytes) {
    CellType* ct = cellT({3});
    Const* c = cellOf(ct, {1, 2, 3});
    Instr i;
    fB.make_cell_to_matrix(i, matrixT(doubleT(), {3}), nullptr, k(c));
    auto* m = static_cast<MatrixConst*>(eval(i));
    ASSERT_EQ(m->type()->kind(), Type::MATRIX);
    EXPECT_EQ(m->data(), static_cast<CellConst*>(c)->data());
    // The write happens after the conversion, so reading 42 through the matrix proves a view; a
    // copy would still hold 2.
    static_cast<CellConst*>(c)->set_field(1, make<AtomicConst>(fPool, doubleT(), 42.0));
    AtomicConst e(fPool, doubleT(), 0.0);
    m->get_element(&e, 1);
    EXPECT_EQ(e.to_double(), 42);

    Instr bad;
    fB.make_cell_to_matrix(bad, matrixT(doubleT(), {2}), nullptr, k(c));
    // The recorder must exist before the evaluation that trips the assertion. Two matrix elements
    // against three cells give both a report and an InterpError, and the report's text is compared
    // whole, so rewording the condition breaks this test.
    CG::AssertionRecorder recorder;
    EXPECT_THROW(eval(bad), InterpError);
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, "(int)resultType->elementCount() == (int)cellInputType->numFields()");
}

TEST_F(InterpCells, VerticalConcatenationIsAProgramErrorNotACrash) {
    CellType* ct = cellT({3});
    CG::AssertionRecorder recorder;
    // These are operands that horizontal concatenation accepts, so the key comes from the vertical
    // form itself; the empty recorder shows that no assertion was reported on the way.
    EXPECT_EQ(errorKey(many(&InstrBuilder::make_cell_vcat, ct, {num(1), num(2), num(3)})), "NotImplemented");
    EXPECT_TRUE(recorder.reports().empty());
}

} // namespace
