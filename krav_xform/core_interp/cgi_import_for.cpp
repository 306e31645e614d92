// For loops of core graphs, lowered to plain instructions over hidden local cells per loop: the
// running index, and the step and end when they are not constants. The initialisation sits on the
// loop entry edge, the increment on the back edge, and the test at the for-exit statement.

#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_forloopinfo.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CGI {

namespace {

constexpr const char* kFile = "krav_xform/core_interp/cgi_import";

// A null node counts as not constant.
bool isConstNode(const CG::Node* aNode) {
    return aNode && aNode->op() == CG::CORE_CONST;
}

bool isQuasiNumeric(const CG::Type* aType) {
    return aType && CG::QuasiNumericType::isa(aType);
}

// Stricter than isQuasiNumeric: double, single and null types are refused. import_for_increment
// asks this of both index and step and emits an abort when either fails, while import_for_test
// asks only isQuasiNumeric of the index.
bool is_supported_for_loop(const CG::Type* aType) {
    return isQuasiNumeric(aType) && !CG::DoubleType::isa(aType) && !CG::SingleType::isa(aType);
}

} // namespace

// Creates the cells at most once per loop. Init, increment and test each call this first, so
// whichever is imported first makes the cells and the others find them through the tag on the
// statement.
void Importer::create_loop_temps(CG::AbstractForEntryStmt* aStmt) {
    if (ForLoopInfo::getTagIfReg(aStmt))
        return;
    ForLoopInfo* tag = ForLoopInfo::getOrCreateTag(aStmt);
    // The cells belong to the function imported for the graph that holds the statement. Without a
    // graph, an owner or a cache entry, they go to the function being imported now.
    Function* f = nullptr;
    CG::Fcn* fcn = aStmt->cfg() ? aStmt->cfg()->fcn() : nullptr;
    if (!fcn || !fFunctionCache->get(fcn, f) || !f)
        f = fCurrentFunction;
    // A tag with id 3 gives for3_index, for3_step and for3_end.
    const std::string prefix = "for" + std::to_string(tag->id());
    CG::TypeFactory types(fCtx);

    PointerConst* index = f->new_local(prefix + "_index");
    // A cell is an address, so its type is a pointer to the variable's type. The load and store
    // helpers get the value type back through pointeeType().
    index->setType(import_type_for(types.pointerType(aStmt->indexVar()->type()), aStmt->indexVar()));
    PointerConst* step = nullptr;
    PointerConst* end = nullptr;
    // A constant step or end gets no cell and leaves the pointer null. The increment and the test
    // read that null as a sign to import the constant expression again in place.
    if (!isConstNode(aStmt->indexStep())) {
        step = f->new_local(prefix + "_step");
        step->setType(import_type_for(types.pointerType(aStmt->indexStep()->type()), aStmt->indexStep()));
    }
    if (!isConstNode(aStmt->indexEnd())) {
        end = f->new_local(prefix + "_end");
        end->setType(import_type_for(types.pointerType(aStmt->indexEnd()->type()), aStmt->indexEnd()));
    }
    tag->setCells(index, step, end);
}

// aIndex 0 is the index, 1 the step, anything else the end. A null step or end is a normal answer
// and means a constant. create_loop_temps must have run, otherwise the tag assertion fires.
PointerConst* Importer::loop_temp(CG::AbstractForEntryStmt* aStmt, int aIndex) {
    ForLoopInfo* tag = ForLoopInfo::getTagIfReg(aStmt);
    if (!tag) {
        client_assertion_failed(kFile, __LINE__, "tag");
        return nullptr;
    }
    return aIndex == 0 ? tag->index() : aIndex == 1 ? tag->step() : tag->end();
}

// The leaf holds the cell's address, and the deref around it gives the value stored there at run
// time.
Instr Importer::load_temp(PointerConst* aTemp) {
    Instr leaf, r;
    fInstrBuilder.make_const(leaf, aTemp, nullptr);
    fInstrBuilder.make_deref(r, aTemp->pointeeType(), nullptr, leaf);
    return r;
}

// Only builds the assignment; the caller must add it to the function, and the place where it is
// added decides when aExpr is evaluated.
Instr Importer::store_temp(CG::Node* aNode, PointerConst* aTemp, CG::Node* aExpr) {
    Instr value = import_expr(aExpr);
    Type* t = value.type();
    // The cell's type wins: an int8 start stored in an int32 index cell is cast to int32 first.
    if (!Type::equals(t, aTemp->pointeeType())) {
        Instr c;
        fInstrBuilder.make_cast(c, aTemp->pointeeType(), aNode, value);
        value = c;
    }
    Instr leaf, r;
    fInstrBuilder.make_const(leaf, aTemp, nullptr);
    fInstrBuilder.make_binary(r, I_ASSIGN, t, aNode, leaf, value);
    return r;
}

// Copies a value into the loop variable that the body sees. aIndexExpr is imported as the target
// address, unlike aValue, which is already a value.
Instr Importer::assign_index(CG::Node* aNode, CG::Node* aIndexExpr, const Instr& aValue) {
    Instr target = import_expr(aIndexExpr);
    Type* t = aValue.type();
    Instr value = aValue;
    // A target whose type is not a pointer leaves pointee null, and the value is then stored
    // without a cast.
    Type* pointee = target.type() && target.type()->kind() == Type::POINTER
                        ? static_cast<PointerType*>(target.type())->baseType()
                        : nullptr;
    if (pointee && !Type::equals(t, pointee)) {
        Instr c;
        fInstrBuilder.make_cast(c, pointee, aNode, aValue);
        value = c;
    }
    Instr r;
    fInstrBuilder.make_binary(r, I_ASSIGN, t, aNode, target, value);
    return r;
}

// Start, step and end are evaluated once, in that order, before the first test. For i = 1:s:n the
// code is index = 1, step = s, end = n, i = index, so later changes to s or n in the body do not
// alter the loop.
void Importer::import_for_init(Function* aF, CG::AbstractForEntryStmt* aStmt) {
    create_loop_temps(aStmt);
    if (!aStmt->indexVarExpr())
        client_assertion_failed(kFile, __LINE__, "ve");
    // Taken before add_instr, so that the recorded number is the position of the instruction about
    // to be added.
    fNodeProp->put(aStmt->indexStart(), static_cast<std::int32_t>(aF->code_size()));
    aF->add_instr(store_temp(aStmt, loop_temp(aStmt, 0), aStmt->indexStart()));
    if (PointerConst* step = loop_temp(aStmt, 1))
        aF->add_instr(store_temp(aStmt, step, aStmt->indexStep()));
    if (PointerConst* end = loop_temp(aStmt, 2))
        aF->add_instr(store_temp(aStmt, end, aStmt->indexEnd()));
    aF->add_instr(assign_index(aStmt, aStmt->indexExpr(), load_temp(loop_temp(aStmt, 0))));
}

// Adds the step to the hidden index and then copies the result to the loop variable. A body that
// writes to the loop variable therefore does not change how the loop advances.
void Importer::import_for_increment(Function* aF, CG::AbstractForEntryStmt* aStmt) {
    create_loop_temps(aStmt);
    CG::Type* indexType = aStmt->indexVar()->type();
    CG::Type* stepType = aStmt->indexStep()->type();
    if (!is_supported_for_loop(indexType) || !is_supported_for_loop(stepType)) {
        CG::Type* bad = !is_supported_for_loop(indexType) ? indexType : stepType;
        aF->add_instr(
            make_abort(aStmt, "unsupported type in for loop: %s", bad ? bad->toString().c_str() : ""));
        return;
    }
    Type* t = import_type_for(stepType, aStmt->indexStep());
    if (!t)
        client_assertion_failed(kFile, __LINE__, "cgIndexType");
    PointerConst* index = loop_temp(aStmt, 0);
    PointerConst* stepTemp = loop_temp(aStmt, 1);
    Instr step = stepTemp ? load_temp(stepTemp) : import_expr(aStmt->indexStep());
    // Marks where the increment begins. Nothing may be added to aF between this and the assignment
    // below.
    fNodeProp->put(aStmt->indexStep(), static_cast<std::int32_t>(aF->code_size()));
    Instr sum, leaf, assign;
    fInstrBuilder.make_binary(sum, I_ADD, t, aStmt, load_temp(index), step);
    fInstrBuilder.make_const(leaf, index, nullptr);
    fInstrBuilder.make_binary(assign, I_ASSIGN, t, aStmt, leaf, sum);
    aF->add_instr(assign);
    aF->add_instr(assign_index(aStmt, aStmt->indexExpr(), load_temp(index)));
}

// Finds the loop through the exit's first predecessor, which must be the for-entry statement. cond
// holds while the index has not passed the end; the end itself still counts as inside.
Instr Importer::import_for_test(CG::Node* aExit) {
    CG::Stmt* x = CG::Stmt::cast(aExit);
    CG::AbstractForEntryStmt* e = CG::AbstractForEntryStmt::cast(x ? x->pred(0) : nullptr);
    if (!e)
        return make_abort(aExit, "AbstractForExitStmt was not preceded by AbstractForEntryStmt");
    create_loop_temps(e);
    CG::Type* indexType = e->indexVar()->type();
    if (!isQuasiNumeric(indexType))
        return make_abort(aExit, "type of index not quasinumeric: %s",
                          indexType ? indexType->toString().c_str() : "");
    PointerConst* endTemp = loop_temp(e, 2);
    Instr end = endTemp ? load_temp(endTemp) : import_expr(e->indexEnd());
    Instr index = load_temp(loop_temp(e, 0));
    Instr cond;
    // The sign of a constant step is known now, so one comparison is enough: a step of -1 tests
    // index >= end, a step of 2 tests index <= end.
    if (isConstNode(e->indexStep())) {
        CG::QuasiNumericConst* qnc =
            CG::QuasiNumericConst::cast(static_cast<CG::ConstExpr*>(e->indexStep())->value());
        if (!qnc)
            client_assertion_failed(kFile, __LINE__, "qnc");
        const bool down = qnc && qnc->fxpValue().isNegative();
        fInstrBuilder.make_binary(cond, down ? I_GE : I_LE, fBoolType, aExit, index, end);
    } else {
        PointerConst* stepTemp = loop_temp(e, 1);
        if (!stepTemp)
            client_assertion_failed(kFile, __LINE__, "stepTemp");
        Type* it = import_type_for(indexType, e->indexVar());
        Instr zero;
        fInstrBuilder.make_const(zero, poolNew<AtomicConst>(fPool, fPool, it, 0.0), aExit);
        Instr step = load_temp(stepTemp);
        // The sign is known only at run time, so both directions are tested. With step -2 and end
        // 1, index 1 gives stepNeg and 1 >= 1, which holds; index -1 fails. A step of zero makes
        // both halves false.
        Instr up, down, upIdx, downIdx, stepPos, stepNeg;
        fInstrBuilder.make_binary(stepPos, I_GT, fBoolType, aExit, step, zero);
        fInstrBuilder.make_binary(upIdx, I_LE, fBoolType, aExit, index, end);
        fInstrBuilder.make_binary(up, I_LOG_AND, fBoolType, aExit, stepPos, upIdx);
        fInstrBuilder.make_binary(stepNeg, I_LT, fBoolType, aExit, step, zero);
        fInstrBuilder.make_binary(downIdx, I_GE, fBoolType, aExit, index, end);
        fInstrBuilder.make_binary(down, I_LOG_AND, fBoolType, aExit, stepNeg, downIdx);
        fInstrBuilder.make_binary(cond, I_LOG_OR, fBoolType, aExit, up, down);
    }
    Instr r;
    fInstrBuilder.make_if(r, cond, make_label(e->loopExitEdge()), make_label(e->bodyEntryEdge()), aExit);
    return r;
}

} // namespace CGI
