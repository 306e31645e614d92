/*
 * Turns the kind a constant has at run time into a call of a typed virtual operation, so that code
 * working on constants needs no switch or casts of its own. The public entry selects a private
 * dispatch overload, which casts the constant and calls a protected operation; control then climbs
 * through the defaults until an override ends it. The class keeps no state, and each default
 * returns the result of the next step unchanged.
 */
#pragma once
// CG::ConstVisitor<R>: one operation per constant class. visit() picks the operation from the kind of
// the constant's type (which is the constant's kind) and passes the constant when that class accepts
// it, null otherwise; function constants are then told apart by their function kind. Each default
// hands the constant on to its parent class's operation, ending in visitConst, the one every visitor
// supplies. Complex constants, and constants of kinds without an operation, go to visitConst.

#include <type_traits>

#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG {

namespace ConstVisitorDetail {
// These are fixed arguments for the assertion reports and don't follow the code when it moves.
// AssertionRecorder::contains compares file, line and text exactly, so a changed value changes
// which check a recorded report matches.
inline constexpr const char* kPath = "voxr/export/include/voxr/visitor/constvisitor";
inline constexpr int kAsFcnLine = 130;
inline constexpr int kUnreachableLine = 143;
} // namespace ConstVisitorDetail

// R may be void, since each step only returns the call it makes. A subclass must be ready for null
// in visitConst and in each operation it overrides, because a refused cast is passed on as null
// and not stopped here.
template <class R> class ConstVisitor {
  public:
    virtual ~ConstVisitor() {}

    R visit(Const* aConst) {
        if (!aConst)
            return visitConst(nullptr);
        // The null pointer cast to cls* is never dereferenced: its static type picks the dispatch
        // overload at compile time. A class added to the kind table therefore needs an overload
        // that accepts it.
        switch (aConst->kind()) {
#define CG_CONST_KIND(name, kind, cls)                                                                       \
    case kind:                                                                                               \
        return dispatch(static_cast<cls*>(nullptr), aConst);
#include "voxr/const/constkind.def"
        default:
            return visitConst(aConst);
        }
    }

  protected:
    virtual R visitConst(Const* aConst) = 0;
    virtual R visitFcnOrMethodConst(FcnOrMethodConst* aConst) {
        return visitConst(aConst);
    }
    virtual R visitIntrinsicOrLibraryFcn(IntrinsicOrLibraryFcn* aConst) {
        return visitFcnOrMethodConst(aConst);
    }
    // Without overrides an intrinsic function passes visitIntrinsicFcn,
    // visitIntrinsicOrLibraryFcn, visitFcnOrMethodConst and visitConst in turn. Overriding the
    // second also catches library functions, but not core functions or prototypes.
    virtual R visitIntrinsicFcn(IntrinsicFcn* aConst) {
        return visitIntrinsicOrLibraryFcn(aConst);
    }
    virtual R visitLibraryFcn(LibraryFcn* aConst) {
        return visitIntrinsicOrLibraryFcn(aConst);
    }
    virtual R visitCoreFcn(CoreFcn* aConst) {
        return visitFcnOrMethodConst(aConst);
    }
    virtual R visitCorePrototype(CorePrototype* aConst) {
        return visitFcnOrMethodConst(aConst);
    }
    virtual R visitMethodConst(MethodConst* aConst) {
        return visitFcnOrMethodConst(aConst);
    }
    virtual R visitMatrixConst(MatrixConst* aConst) {
        return visitConst(aConst);
    }
    virtual R visitStaticMatrixConst(StaticMatrixConst* aConst) {
        return visitMatrixConst(aConst);
    }
    virtual R visitScalarConst(ScalarConst* aConst) {
        return visitConst(aConst);
    }
    // Enums and pointers join the chain at the scalar step, so an override of
    // visitQuasiNumericConst doesn't see them, while it does see bools, chars and numbers.
    virtual R visitEnumConst(EnumConst* aConst) {
        return visitScalarConst(aConst);
    }
    virtual R visitPointerConst(PointerConst* aConst) {
        return visitScalarConst(aConst);
    }
    virtual R visitQuasiNumericConst(QuasiNumericConst* aConst) {
        return visitScalarConst(aConst);
    }
    virtual R visitBoolConst(BoolConst* aConst) {
        return visitQuasiNumericConst(aConst);
    }
    virtual R visitCharConst(CharConst* aConst) {
        return visitQuasiNumericConst(aConst);
    }
    virtual R visitNumericConst(NumericConst* aConst) {
        return visitQuasiNumericConst(aConst);
    }
    virtual R visitDoubleConst(DoubleConst* aConst) {
        return visitNumericConst(aConst);
    }
    virtual R visitFixptConst(FixptConst* aConst) {
        return visitNumericConst(aConst);
    }
    virtual R visitIntegerConst(IntegerConst* aConst) {
        return visitNumericConst(aConst);
    }
    virtual R visitSingleConst(SingleConst* aConst) {
        return visitNumericConst(aConst);
    }
    virtual R visitJrkIntegerConst(JrkIntegerConst* aConst) {
        return visitNumericConst(aConst);
    }
    virtual R visitStringConst(StringConst* aConst) {
        return visitConst(aConst);
    }
    virtual R visitStructConst(StructConst* aConst) {
        return visitConst(aConst);
    }

  private:
    // One per class of the kind table: the constant if that class accepts it, else null.
#define CG_CONST_DISPATCH(cls)                                                                               \
    R dispatch(cls*, Const* aConst) {                                                                        \
        return visit##cls(cls::cast(aConst));                                                                \
    }
    // Fcn is left out of this list because its kind alone doesn't settle the class; it has the
    // handwritten overload below.
    CG_CONST_DISPATCH(BoolConst)
    CG_CONST_DISPATCH(CharConst)
    CG_CONST_DISPATCH(DoubleConst)
    CG_CONST_DISPATCH(EnumConst)
    CG_CONST_DISPATCH(FixptConst)
    CG_CONST_DISPATCH(PointerConst)
    CG_CONST_DISPATCH(IntegerConst)
    CG_CONST_DISPATCH(SingleConst)
    CG_CONST_DISPATCH(StaticMatrixConst)
    CG_CONST_DISPATCH(StringConst)
    CG_CONST_DISPATCH(StructConst)
    CG_CONST_DISPATCH(JrkIntegerConst)
    CG_CONST_DISPATCH(MethodConst)
#undef CG_CONST_DISPATCH

    R dispatch(Fcn*, Const* aConst) {
        // The static_cast checks nothing itself, so the function test has to come before it.
        Fcn* f = cg_const_is_function(aConst) ? static_cast<Fcn*>(aConst) : nullptr;
        // Execution goes on after the report if the installed handler returns, as
        // loggingAssertionHandler does. The constant then reaches visitConst as it is, not as
        // null.
        if (!f) {
            client_assertion_failed(ConstVisitorDetail::kPath, ConstVisitorDetail::kAsFcnLine, "asFcn != 0");
            return visitConst(aConst);
        }
        // Each case returns, so the report after the switch is reached only by a function kind
        // that no case names. Both prototype kinds share one operation; an override that must tell
        // them apart has to read fcnKind() again.
        switch (f->fcnKind()) {
        case CoreFcnKind:
            return visitCoreFcn(CoreFcn::cast(f));
        case HostPrototypeKind:
        case ExternalPrototypeKind:
            return visitCorePrototype(CorePrototype::cast(f));
        case IntrinsicFcnKind:
            return visitIntrinsicFcn(IntrinsicFcn::cast(f));
        case LibraryFcnKind:
            return visitLibraryFcn(LibraryFcn::cast(f));
        }
        client_assertion_failed(ConstVisitorDetail::kPath, ConstVisitorDetail::kUnreachableLine,
                                "This code should be unreachable!");
        return visitConst(aConst);
    }
};

} // namespace CG
