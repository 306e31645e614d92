// Cell arrays in the machine: horizontal concatenation, the cell-to-matrix view and the selection of
// cells by subscripts.
#include <vector>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/base/assert.hpp"

namespace CGI {

namespace {

using IE = InterpError;

// The test is a range over the order of Type::Kind, so a kind inserted between BOOL and DOUBLE
// becomes a valid subscript kind without a change here.
bool isAtomicKind(Type::Kind aKind) {
    return aKind >= Type::BOOL && aKind <= Type::DOUBLE;
}

// The value goes through double and is cut toward zero, so 2.9 gives 2. Zero and negatives both
// give 0, because casting a negative double such as -3.0 to an unsigned type is undefined.
std::uint64_t subscriptOf(const AtomicConst* aValue) {
    const double d = aValue->fxp_value().toDouble();
    return d <= 0 ? 0 : static_cast<std::uint64_t>(d);
}

} // namespace

Const* Machine::eval_cell_hcat(const Instr& aInstr) {
    Const* r = makeConst(aInstr.type());
    if (r->type()->kind() != Type::CELL)
        client_assertion_failed("krav_xform/core_interp/cgi_machine", __LINE__, "resultType->is_cell()");
    CellConst* cell = static_cast<CellConst*>(r);
    const int n = static_cast<int>(aInstr.numInputs());
    // The shorter of the operand list and the field list ends the loop. With three operands and
    // two fields the third operand is never evaluated; with fewer operands the remaining fields
    // stay as makeConst left them.
    for (int i = 0; i < n && i < cell->structType()->numFields(); ++i)
        cell->set_field(i, eval(aInstr.operandSlots()[i]));
    return r;
}

Const* Machine::eval_cell_to_matrix(const Instr& aInstr) {
    Const* c = eval(aInstr.operandSlots()[0]);
    // The null test has to come first, since the type is read through c.
    if (!c || c->type()->kind() != Type::CELL || aInstr.type()->kind() != Type::MATRIX)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    auto* resultType = static_cast<MatrixType*>(aInstr.type());
    auto* cellInputType = static_cast<CellType*>(c->type());
    // The matrix is laid directly over the storage of the cell, so the counts must agree: a 2 by 3
    // matrix needs a cell with exactly six fields.
    if (static_cast<int>(resultType->numElements()) != cellInputType->numFields()) {
        client_assertion_failed("krav_xform/core_interp/cgi_machine", __LINE__,
                                "(int)resultType->elementCount() == (int)cellInputType->numFields()");
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    }
    // A view, not a copy: stores into the cells show through the matrix.
    return poolNew<MatrixConst>(fRunPool, true, fRunPool, resultType, static_cast<CellConst*>(c)->data());
}

// Appends to aOut one cell index if every subscript is scalar, else one per position of the
// result. Operand 0 is the cell itself, which the caller passes as aCell, so subscript i is
// operand i + 1.
void Machine::cellIndices(const Instr& aInstr, Const* aCell, CG::GrowableArray<CG::Size64>& aOut) {
    auto* cellType = static_cast<CellType*>(aCell->type());
    const int k = static_cast<int>(aInstr.numInputs()) - 1;
    // An instruction without inputs makes k equal to -1, which would turn into a huge unsigned
    // size if it reached the vector.
    std::vector<Const*> subs(k > 0 ? k : 0);
    bool anyMatrix = false;
    for (int i = 0; i < k; ++i) {
        Const* s = eval(aInstr.operandSlots()[i + 1]);
        // A null value gets the kind UNKNOWN, so the tests below need no null check of their own.
        const Type::Kind kind = s ? s->type()->kind() : Type::UNKNOWN;
        if (kind == Type::COMPLEX)
            throw makeComplexIndexError(IE::Unsupported, aInstr.node());
        if (kind == Type::POINTER)
            throw makeUnsupportedIndexError(IE::Unsupported, aInstr.node());
        // Only the element type is checked at this point; the elements are read later, one for
        // each position of the result.
        if (kind == Type::MATRIX) {
            if (!isAtomicKind(static_cast<MatrixConst*>(s)->elementType()->kind()))
                throw makeUnsupportedIndexError(IE::Unsupported, aInstr.node());
            anyMatrix = true;
        } else if (!isAtomicKind(kind)) {
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        }
        subs[i] = s;
    }
    std::vector<std::size_t> entry(subs.size());
    // With scalars only there is a single index, and the result type plays no part in finding it.
    if (!anyMatrix) {
        for (std::size_t i = 0; i < subs.size(); ++i)
            entry[i] = static_cast<std::size_t>(subscriptOf(static_cast<AtomicConst*>(subs[i])));
        aOut.append(CG::Size64(cellType->cellIndex(entry.data(), static_cast<int>(entry.size()))));
        return;
    }
    // One entry per cell of the result, its positions walked with an odometer (first subscript fastest).
    // A result that is no cell has one position and no dimensions: any matrix index is one too many.
    std::vector<std::uint64_t> dims;
    if (aInstr.type()->kind() == Type::CELL)
        for (const CG::Size64& d : static_cast<CellType*>(aInstr.type())->cellDims())
            dims.push_back(d.toUint64());
    const int numDims = static_cast<int>(dims.size());
    // Matrix subscript i is read at pos[i], so the result must have a dimension i. A scalar beyond
    // the last dimension is fine, because it never looks at pos.
    for (std::size_t i = 0; i < subs.size(); ++i)
        if (subs[i]->type()->kind() == Type::MATRIX && static_cast<int>(i) >= numDims)
            throw makeTooManyIndicesError(IE::ValueError, aInstr.node());
    // Starting at 1 lets a result without dimensions still run the loop once, while a dimension of
    // zero makes the count 0 and appends nothing.
    std::uint64_t count = 1;
    for (int d = 0; d < numDims; ++d)
        count *= dims[d];
    std::vector<std::size_t> pos(numDims > 0 ? numDims : 1, 0);
    for (std::uint64_t n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < subs.size(); ++i) {
            if (subs[i]->type()->kind() == Type::MATRIX) {
                auto* m = static_cast<MatrixConst*>(subs[i]);
                Const* e = makeConst(m->elementType());
                m->get_element(e, pos[i]);
                entry[i] = static_cast<std::size_t>(subscriptOf(static_cast<AtomicConst*>(e)));
            } else {
                entry[i] = static_cast<std::size_t>(subscriptOf(static_cast<AtomicConst*>(subs[i])));
            }
        }
        aOut.append(CG::Size64(cellType->cellIndex(entry.data(), static_cast<int>(entry.size()))));
        // For dimensions 2 and 3, pos runs (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). A digit that
        // reaches its limit returns to 0 and carries into the next one.
        for (int d = 0; d < numDims; ++d) {
            if (++pos[d] < dims[d])
                break;
            pos[d] = 0;
        }
    }
}

} // namespace CGI
