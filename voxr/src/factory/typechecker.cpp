// Core-domain typing rules (see typechecker.hpp).

#include "voxr/factory/typechecker.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
Type* operandType(const Expr* aExpr, int aIndex) {
    const Expr* e = Expr::cast(aExpr->inData(aIndex));
    return e ? e->type() : nullptr;
}

Type* pointee(Type* aType) {
    const PointerType* p = PointerType::cast(aType);
    return p ? p->base() : nullptr;
}

Type* fieldType(Type* aStruct, int aField) {
    const AggregateType* s = AggregateType::cast(aStruct);
    return s && aField >= 0 && aField < s->numFields() ? s->fieldType(aField) : nullptr;
}

Type* elementType(Type* aMatrix) {
    const MatrixType* m = MatrixType::cast(aMatrix);
    return m ? m->base() : nullptr;
}

// A missing type on either side counts as different, so rules built on this give null for untyped
// operands. The address test saves the structural comparison in the common case.
bool sameType(const Type* aA, const Type* aB) {
    return aA && aB && (aA == aB || TypeTools::isEqual(aA, aB));
}
} // namespace

// A factory passed in stays the caller's and must outlive the checker. One made here is deleted by
// the destructor.
CoreDomainTypeChecker::CoreDomainTypeChecker(CG_Ctx* aCtx, TypeFactory* aTypes)
    : fCtx(aCtx), fTypes(aTypes ? aTypes : new TypeFactory(aCtx)), fOwnsTypes(aTypes == nullptr) {}

CoreDomainTypeChecker::~CoreDomainTypeChecker() {
    if (fOwnsTypes)
        delete fTypes;
}

// Tells whether expectedType has a rule for the node. Keep the two in step: a class listed here
// without a branch there falls through to the last line and takes its first operand's type.
bool CoreDomainTypeChecker::derivesType(const Expr* aExpr) const {
    if (!aExpr)
        return false;
    switch (aExpr->nodeClass()) {
    case NC_ConstExpr:
    case NC_VarExpr:
    case NC_DerefExpr:
    case NC_AssignExpr:
    case NC_CallExpr:
    case NC_MatrixRefExpr:
    case NC_MatrixValExpr:
    case NC_MemberRefExpr:
    case NC_MemberValExpr:
    case NC_VectorExpr:
    case NC_ConditionalExpr:
    case NC_ComplexExpr:
    case NC_ComplexRealExpr:
    case NC_ComplexImaginaryExpr:
    case NC_ComplexConjugateExpr:
    case NC_LogicalAndExpr:
    case NC_LogicalOrExpr:
    case NC_LogicalNotExpr:
    case NC_UnaryMinusExpr:
    case NC_BitwiseNotExpr:
    case NC_PointerAddExpr:
    case NC_VirtualAssignExpr:
    case NC_VirtualUseExpr:
        return true;
    default:
        // Arithmetic, bit operations, shifts and comparisons; casts, reshapes, sizes and the rest
        // keep the type they were given.
        return ArithExpr::isa(aExpr) || BitExpr::isa(aExpr) || RelationalExpr::isa(aExpr);
    }
}

// A null result for a node with a rule means that its operands break the rule or lack a type. A
// node without a rule gets back the type it already has.
Type* CoreDomainTypeChecker::expectedType(Expr* aExpr) const {
    if (!derivesType(aExpr))
        return aExpr ? aExpr->type() : nullptr;
    Type* t0 = operandType(aExpr, 0);
    if (const ConstExpr* c = ConstExpr::cast(aExpr))
        return c->value() ? c->value()->type() : nullptr;
    if (const VarExpr* v = VarExpr::cast(aExpr))
        return v->var() && v->var()->type() ? fTypes->pointerType(v->var()->type()) : nullptr;
    if (DerefExpr::isa(aExpr))
        return pointee(t0);
    if (AssignExpr::isa(aExpr)) {
        // An assignment through a pointer to int32 needs an int32 value. The result is the type of
        // the target, and null when the two differ.
        Type* target = pointee(t0);
        return sameType(target, operandType(aExpr, 1)) ? target : nullptr;
    }
    if (const CallExpr* call = CallExpr::cast(aExpr)) {
        if (call->isElementwise()) {
            // A scalar function expanded over a shape gives a matrix of that shape of its output.
            const Expr* expansion = call->callee();
            const ConstExpr* leaf = ConstExpr::cast(expansion->inData(0));
            const Fcn* f = leaf ? Fcn::cast(leaf->value()) : nullptr;
            const MatrixType* shape = MatrixType::cast(expansion->type());
            const MatrixType* own = MatrixType::cast(aExpr->type());
            // The matrix type is checked here, not built: the node must already carry a matrix
            // type of the expansion's shape whose elements have the function's only output type. A
            // function with no output or with several fails.
            if (!f || f->type()->numOutputs() != 1 || !shape || !own || !own->sameShape(shape) ||
                !sameType(own->base(), f->type()->outputType(0)))
                return nullptr;
            return aExpr->type();
        }
        const ConstExpr* callee = ConstExpr::cast(call->callee());
        const Fcn* f = callee ? Fcn::cast(callee->value()) : nullptr;
        // Only a callee that is a constant function can be typed. A call through any other
        // expression gives null.
        if (!f)
            return nullptr;
        // With several outputs the call has the type of the first; with none it is void.
        return f->type()->numOutputs() > 0 ? f->type()->outputType(0) : fTypes->voidType();
    }
    if (const MatrixSubExpr* m = MatrixSubExpr::cast(aExpr)) {
        // Indexing by a vector reads (or addresses) several elements: a matrix of the element type,
        // as many as the vector has, which the node's type says.
        if (m->numDimensions() == 1 && VectorExpr::isa(m->subscript(0))) {
            // For the address form, both the operand and the node's own type are looked at through
            // their pointers, so one set of tests serves both forms.
            const bool ref = MatrixRefExpr::isa(aExpr);
            Type* element = elementType(ref ? pointee(t0) : t0);
            Type* own = ref ? pointee(aExpr->type()) : aExpr->type();
            const MatrixType* mt = MatrixType::cast(own);
            if (!element || !mt || !sameType(mt->base(), element) ||
                !IntegerType::isa(m->subscript(0)->type()))
                return nullptr;
            return aExpr->type();
        }
        // One subscript without an integer type is enough to leave the whole access untyped.
        for (int i = 0; i < m->numDimensions(); ++i) {
            Expr* sub = m->subscript(i);
            if (!sub || !IntegerType::isa(sub->type()))
                return nullptr;
        }
        if (MatrixRefExpr::isa(aExpr)) {
            Type* element = elementType(pointee(t0));
            return element ? fTypes->pointerType(element) : nullptr;
        }
        return elementType(t0);
    }
    if (const StructMemberExpr* s = StructMemberExpr::cast(aExpr)) {
        if (MemberRefExpr::isa(aExpr)) {
            Type* field = fieldType(pointee(t0), s->fieldIndex());
            return field ? fTypes->pointerType(field) : nullptr;
        }
        return fieldType(t0, s->fieldIndex());
    }
    // Only the start is looked at; the step and the end are not compared with it.
    if (VectorExpr::isa(aExpr))
        return t0;
    if (ConditionalExpr::isa(aExpr)) {
        Type* t1 = operandType(aExpr, 1);
        // Both results must agree; the condition's type is not tested.
        return sameType(t1, operandType(aExpr, 2)) ? t1 : nullptr;
    }
    if (ComplexRealExpr::isa(aExpr) || ComplexImaginaryExpr::isa(aExpr)) {
        const ComplexType* c = ComplexType::cast(t0);
        return c ? c->base() : nullptr;
    }
    if (RelationalExpr::isa(aExpr))
        return sameType(t0, operandType(aExpr, 1)) ? fTypes->boolType() : nullptr;
    // Logical operators are boolean whatever their operands' types are.
    if (LogicalAndExpr::isa(aExpr) || LogicalOrExpr::isa(aExpr) || LogicalNotExpr::isa(aExpr))
        return fTypes->boolType();
    // The two parts must have the same type, which becomes the base: two doubles give a complex of
    // double.
    if (ComplexExpr::isa(aExpr)) {
        Type* t1 = operandType(aExpr, 1);
        return sameType(t0, t1) ? fTypes->complexType(t0) : nullptr;
    }
    // Must stay ahead of the BinaryExpr rule, which wants equal operand types. An int64 shifted by
    // an int32 is still an int64, and a pointer plus an integer is still that pointer.
    if (ShiftExpr::isa(aExpr) || PointerAddExpr::isa(aExpr))
        return t0;
    if (BinaryExpr::isa(aExpr))
        return sameType(t0, operandType(aExpr, 1)) ? t0 : nullptr;
    return t0; // unary operators keep their operand's type
}

} // namespace CG
