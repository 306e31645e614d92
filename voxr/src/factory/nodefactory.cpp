// The node factory: nodes from the graph's pool, typed by the checker.

#include "voxr/factory/nodefactory.hpp"

#include <cstdint>
#include <typeinfo>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG {

namespace {
// The path that this file's assertion reports give, next to the line number.
constexpr const char* kPath = "voxr/export/include/voxr/factory/nodefactory";
}

// The graph is read from the function once, here. If the function is given another graph later,
// the factory keeps using the old pointer until init is called again. A null function leaves no
// graph, which newNode reports on first use.
void NodeFactory::init(Fcn* aFcn, TypeChecker* aChecker) {
    fFcn = aFcn;
    fCfg = aFcn ? aFcn->cfg() : nullptr;
    setTypeChecker(aChecker);
}

void NodeFactory::init(Cfg* aCfg, TypeChecker* aChecker) {
    fCfg = aCfg;
    fFcn = aCfg ? aCfg->fcn() : nullptr;
    setTypeChecker(aChecker);
}

// Only the exact class CoreDomainTypeChecker sets fCoreChecker; a class derived from it does not,
// since it may type constants by other rules and typeConstant would skip them. The null test must
// come first because typeid on a dereferenced null pointer throws.
void NodeFactory::setTypeChecker(TypeChecker* aChecker) {
    fChecker = aChecker;
    fCoreChecker = aChecker && typeid(*aChecker) == typeid(CoreDomainTypeChecker);
}

CG_Ctx* NodeFactory::ctx() const {
    return fCfg ? fCfg->ctx() : nullptr;
}

// Creation by opcode goes through here, so the check for a graph sits in one place. The callers
// cast the result to the class they expect.
Node* NodeFactory::newNode(int aOp) {
    if (!fCfg) {
        client_assertion_failed(kPath, __LINE__, "fCfg != nullptr");
        return nullptr;
    }
    return fCfg->createNode(aOp);
}

// Call this after the operands and attributes are set, because the checker's rules read them.
// Where the checker derives the type, its answer wins and aType is ignored, even when that answer
// is null: under the core rules a sum of an integer and a double ends up with a null type although
// aType named one. aType counts only for nodes the checker leaves alone, or when there is no
// checker. A null node passes through, so calls can be nested.
Expr* NodeFactory::completeNodeInitialization(Expr* aExpr, Type* aType) {
    if (!aExpr)
        return nullptr;
    if (fChecker && fChecker->derivesType(aExpr))
        aExpr->setType(fChecker->expectedType(aExpr));
    else if (aType)
        aExpr->setType(aType);
    return aExpr;
}

// Operands go into the slots in list order, the first into slot 0. The type is not set here;
// callers pass the result on to completeNodeInitialization.
Expr* NodeFactory::newExpr(int aOp, std::initializer_list<Expr*> aOperands) {
    Expr* e = Expr::cast(newNode(aOp));
    if (!e)
        return nullptr;
    int i = 0;
    for (Expr* op : aOperands)
        e->setInData(i++, op);
    return e;
}

ExprStmt* NodeFactory::exprStmt(Expr* aExpr) {
    ExprStmt* s = ExprStmt::cast(newNode(CORE_EXPR_STMT));
    s->setExpr(aExpr);
    return s;
}

InitStmt* NodeFactory::initStmt(VarExpr* aVar, ConstExpr* aValue) {
    InitStmt* s = InitStmt::cast(newNode(CORE_INIT));
    s->setInData(0, aVar);
    s->setInData(1, aValue);
    return s;
}

// A null text is stored as an empty one.
CommentStmt* NodeFactory::commentStmt(const char* aText) {
    CommentStmt* s = CommentStmt::cast(newNode(CORE_COMMENT));
    s->setComment(cg_string_create(ctx(), aText ? aText : ""));
    return s;
}

LiteralTextStmt* NodeFactory::literalTextStmt(const char* aText) {
    LiteralTextStmt* s = LiteralTextStmt::cast(newNode(CORE_LITERAL_TEXT));
    s->setText(cg_string_create(ctx(), aText ? aText : ""));
    return s;
}

UnsafeEnumStmt* NodeFactory::unsafeEnumStmt() {
    return UnsafeEnumStmt::cast(newNode(CORE_UNSAFE_ENUM));
}

IntegerOverflowStmt* NodeFactory::overflowStmt() {
    return IntegerOverflowStmt::cast(newNode(CORE_INTEGER_OVERFLOW));
}

DivideByZeroStmt* NodeFactory::divdeByZeroStmt() {
    return DivideByZeroStmt::cast(newNode(CORE_DIVIDE_BY_ZERO));
}

// A null condition leaves the slot as created, so the caller can fill it later.
IfStmt* NodeFactory::ifStmt(Expr* aCond) {
    IfStmt* s = IfStmt::cast(newNode(CORE_IF));
    if (aCond)
        s->setCondition(aCond);
    return s;
}

SwitchStmt* NodeFactory::switchStmt(Expr* aOperand, Expr* const* aLabels, int aNumLabels) {
    SwitchStmt* s = SwitchStmt::cast(newNode(CORE_SWITCH));
    s->setValue(aOperand);
    for (int i = 0; i < aNumLabels; ++i)
        s->addCase(aLabels[i]);
    return s;
}

// This asks the graph directly instead of going through newNode, because the number of ways in is
// given at creation. The factory must already have a graph.
MergeStmt* NodeFactory::mergeStmt(int aNumIn) {
    return fCfg->createMerge(aNumIn);
}

// The loop holds two operands: the address of the index variable and one vector expression for the
// whole range. The three bounds become operands of that vector, not of the loop statement.
ForEntryStmt* NodeFactory::forLoopStmt(Var* aVar, Expr* aStart, Expr* aEnd, Expr* aStep) {
    ForEntryStmt* s = ForEntryStmt::cast(newNode(CORE_FOR_ENTRY));
    s->setIndexVar(varExpr(aVar));
    s->setIndexVectorExpr(vectorExpr(aStart, aEnd, aStep));
    return s;
}

ForExitStmt* NodeFactory::forExitStmt() {
    return ForExitStmt::cast(newNode(CORE_FOR_EXIT));
}

ParallelForEntryStmt* NodeFactory::parallelForLoopStmt(Var* aVar, Expr* aStart, Expr* aEnd, Expr* aStep,
                                                       bool aFlag0, bool aFlag1, bool aFlag2) {
    ParallelForEntryStmt* s = ParallelForEntryStmt::cast(newNode(CORE_PARALLEL_FOR_ENTRY));
    s->setIndexVar(varExpr(aVar));
    s->setIndexVectorExpr(vectorExpr(aStart, aEnd, aStep));
    s->setNumInData(2);
    // The flags travel in the pointer-sized aux slots 0 to 2 as plain numbers: true is stored as 1
    // and false as a null pointer. Code that reads them must compare the value and never follow
    // it.
    const bool flags[] = {aFlag0, aFlag1, aFlag2};
    for (int i = 0; i < 3; ++i)
        s->setAux(i, reinterpret_cast<void*>(static_cast<std::uintptr_t>(flags[i])));
    return s;
}

ParallelForExitStmt* NodeFactory::parallelForExitStmt() {
    return ParallelForExitStmt::cast(newNode(CORE_PARALLEL_FOR_EXIT));
}

// The node stands for the variable's address, so its type is a pointer to the variable's type.
// Reading the value takes a derefExpr on top. A null or untyped variable gives no address type.
VarExpr* NodeFactory::varExpr(Var* aVar) {
    return varExpr(aVar, aVar && aVar->type() ? types().pointerType(aVar->type()) : nullptr);
}

VarExpr* NodeFactory::varExpr(Var* aVar, Type* aAddressType) {
    VarExpr* e = VarExpr::cast(newNode(CORE_VAR));
    // The variable must be in place before the type is completed, since the core rule builds the
    // pointer type from it. With that rule aAddressType has no effect; it is used when no checker
    // derives the type.
    e->setVar(aVar);
    completeNodeInitialization(e, aAddressType);
    return e;
}

// There are three ways through. A checker other than the core one goes the general way. A constant
// with a type passes that type on directly. A null constant clears the type only under the core
// checker and on a plain ConstExpr; otherwise the node's type is left untouched.
void NodeFactory::typeConstant(ConstExpr* aExpr, Const* aConst) {
    Type* t = aConst ? aConst->type() : nullptr;
    if (fChecker && !fCoreChecker) {
        completeNodeInitialization(aExpr, t);
        return;
    }
    // The folds make constants by the ten thousand: the core rules are applied here without the
    // checker's calls. They type a node of the constant's own class by its value (none for none);
    // one built under a definition of an ancestor class keeps the type given, as without a checker.
    if (t || (fCoreChecker && aExpr->nodeClass() == NC_ConstExpr))
        aExpr->setType(t);
}

ConstExpr* NodeFactory::constExpr(Const* aConst) {
    // Null under a definition of another class, as in the place of another node.
    ConstExpr* e = ConstExpr::cast(newNode(CORE_CONST));
    if (!e)
        return nullptr;
    // The value goes in before the type, because a checker's rule for constants reads it from the
    // node.
    e->setValue(aConst);
    typeConstant(e, aConst);
    return e;
}

// Looks the constant's definition up in the context on each call. Code that folds many nodes can
// look it up once and use the overload below.
ConstExpr* NodeFactory::constExprInPlaceOf(Node* aOld, Const* aConst) {
    if (!fCfg) {
        client_assertion_failed(kPath, __LINE__, "fCfg != nullptr");
        return nullptr;
    }
    return constExprInPlaceOf(aOld, aConst, cg_ctx_def(fCfg->ctx(), CORE_CONST));
}

ConstExpr* NodeFactory::constExprInPlaceOf(Node* aOld, Const* aConst, const CG_NodeDef* aConstDef) {
    if (!fCfg) {
        client_assertion_failed(kPath, __LINE__, "fCfg != nullptr");
        return nullptr;
    }
    const CG_NodeDef* def = aConstDef;
    if (!def) {
        client_assertion_failed(kPath, __LINE__, "cg_ctx_def(ctx, CORE_CONST) != nullptr");
        return nullptr;
    }
    // A node of this definition that is no ConstExpr could not be given a value: refused before the
    // folded node is taken apart, so that it stays whole.
    if (!nodeClassDerivesFrom(def->nodeClass(), NC_ConstExpr))
        return nullptr;
    // After this call aOld must not be used as the node it was: the constant now stands in its
    // place.
    Node* made = fCfg->createNodeInPlaceOf(aOld, def);
    if (!made)
        return nullptr;
    // The test of the definition's class above is what makes this unchecked cast valid.
    ConstExpr* e = static_cast<ConstExpr*>(made);
    e->setValue(aConst);
    typeConstant(e, aConst);
    return e;
}

ConstExpr* NodeFactory::targetIntConst(long long aValue) {
    return constExpr(ConstFactory(ctx()).targetIntConst(aValue));
}

// The type is set to void directly, without asking the checker.
NullExpr* NodeFactory::nullExpr() {
    NullExpr* e = NullExpr::cast(newNode(CORE_NULL));
    e->setType(types().voidType());
    return e;
}

// Under the core checker the type is what aAddress points to, and null if aAddress has no pointer
// type. aType matters only without a deriving checker.
DerefExpr* NodeFactory::derefExpr(Expr* aAddress, Type* aType) {
    return DerefExpr::cast(completeNodeInitialization(newExpr(CORE_DEREF, {aAddress}), aType));
}

// Slot 0 is the address written to and slot 1 the value. No fallback type is passed, so the type
// comes from the checker alone: the core rule gives the pointee type when it equals the value's
// type, and null otherwise.
AssignExpr* NodeFactory::assignExpr(Expr* aAddress, Expr* aValue) {
    return AssignExpr::cast(completeNodeInitialization(newExpr(CORE_ASSIGN, {aAddress, aValue})));
}

VirtualAssignExpr* NodeFactory::virtualAssignExpr(VarExpr* aVar) {
    return VirtualAssignExpr::cast(completeNodeInitialization(newExpr(CORE_VIRTUAL_ASSIGN, {aVar})));
}

Expr* NodeFactory::unaryExpr(int aOp, Expr* aOperand, Type* aType) {
    return completeNodeInitialization(newExpr(aOp, {aOperand}), aType);
}

Expr* NodeFactory::binaryExpr(int aOp, Expr* aLhs, Expr* aRhs, Type* aType) {
    return completeNodeInitialization(newExpr(aOp, {aLhs, aRhs}), aType);
}

// Slot 0 holds the condition, slots 1 and 2 the two results. The core rule compares slots 1 and 2,
// so this order must stay.
ConditionalExpr* NodeFactory::logicalCondExpr(Expr* aCond, Expr* aTrue, Expr* aFalse) {
    return ConditionalExpr::cast(
        completeNodeInitialization(newExpr(CORE_CONDITIONAL, {aCond, aTrue, aFalse})));
}

// The core checker does not derive a cast's type, so aType decides it. The operand may be null
// when the caller fills slot 0 later, as TranslationCtx::insert_cast does.
CastExpr* NodeFactory::castExpr(Expr* aOperand, Type* aType) {
    return CastExpr::cast(completeNodeInitialization(newExpr(CORE_CAST, {aOperand}), aType));
}

StripExpr* NodeFactory::stripExpr(Expr* aOperand, Type* aType) {
    return StripExpr::cast(completeNodeInitialization(newExpr(CORE_STRIP, {aOperand}), aType));
}

// aOf is the type being measured, not the type of the node. The result is an unsigned integer of
// the target.
SizeofExpr* NodeFactory::sizeofExpr(Type* aOf) {
    SizeofExpr* e = SizeofExpr::cast(newNode(CORE_SIZEOF));
    e->setTypeArg(aOf);
    e->setType(types().targetUintType());
    return e;
}

ComplexExpr* NodeFactory::complexExpr(Expr* aReal, Expr* aImag, Type* aType) {
    return ComplexExpr::cast(completeNodeInitialization(newExpr(CORE_COMPLEX, {aReal, aImag}), aType));
}

// The callee is an operand like the others: the function is wrapped in a constant node, from which
// the core rule later reads the output type.
CallExpr* NodeFactory::callExpr(Fcn* aFcn, Expr* const* aInputs, int aNumInputs) {
    return callExpr(constExpr(aFcn), aInputs, aNumInputs);
}

CallExpr* NodeFactory::callExpr(Expr* aCallee, Expr* const* aInputs, int aNumInputs) {
    CallExpr* e = CallExpr::cast(newNode(CORE_CALL));
    e->setInData(0, aCallee);
    // Slot 0 is the callee, so input i sits in slot i + 1. With aNumInputs 0 the array is not read
    // and may be null.
    for (int i = 0; i < aNumInputs; ++i)
        e->setInData(i + 1, aInputs[i]);
    return CallExpr::cast(completeNodeInitialization(e));
}

CallExpr* NodeFactory::callExprWithAuxData(Fcn* aFcn, Expr* const* aInputs, int aNumInputs, int aNumAux,
                                           bool aFlag) {
    CallExpr* e = callExpr(aFcn, aInputs, aNumInputs);
    // The aux slots are cleared first, then slot 0 takes the flag as the number 1. The flag has
    // nowhere to go when aNumAux is 0 and is then dropped.
    for (int i = 0; i < aNumAux; ++i)
        e->setAux(i, nullptr);
    if (aFlag && aNumAux > 0)
        e->setAux(0, reinterpret_cast<void*>(std::uintptr_t{1}));
    return e;
}

// Outputs are operands too, placed after the inputs. With 2 inputs and 3 outputs, the callee is in
// slot 0, the inputs in 1 and 2 and the outputs in 3, 4 and 5. The stored number of outputs tells
// where the inputs end.
MultiOutputCallExpr* NodeFactory::multiOutputCallExpr(Fcn* aFcn, Expr* const* aInputs, int aNumInputs,
                                                      Expr* const* aOutputs, int aNumOutputs) {
    MultiOutputCallExpr* e = MultiOutputCallExpr::cast(newNode(CORE_MULTI_OUTPUT_CALL));
    e->setInData(0, constExpr(aFcn));
    for (int i = 0; i < aNumInputs; ++i)
        e->setInData(1 + i, aInputs[i]);
    for (int i = 0; i < aNumOutputs; ++i)
        e->setInData(1 + aNumInputs + i, aOutputs[i]);
    e->setNumOutputs(aNumOutputs);
    e->setType(types().voidType());
    return e;
}

// Takes the address of a matrix and yields the address of an element: a pointer to a matrix of
// doubles with integer subscripts gives a pointer to double. matrixValExpr is the same on a matrix
// value and gives the element type itself.
MatrixRefExpr* NodeFactory::matrixRefExpr(Expr* aMatrixAddress, Expr* const* aSubscripts,
                                          int aNumSubscripts) {
    MatrixRefExpr* e = MatrixRefExpr::cast(newNode(CORE_MATRIX_REF));
    e->setInData(0, aMatrixAddress);
    for (int i = 0; i < aNumSubscripts; ++i)
        e->setInData(i + 1, aSubscripts[i]);
    return MatrixRefExpr::cast(completeNodeInitialization(e));
}

MatrixValExpr* NodeFactory::matrixValExpr(Expr* aMatrix, Expr* const* aSubscripts, int aNumSubscripts) {
    MatrixValExpr* e = MatrixValExpr::cast(newNode(CORE_MATRIX_VAL));
    e->setInData(0, aMatrix);
    for (int i = 0; i < aNumSubscripts; ++i)
        e->setInData(i + 1, aSubscripts[i]);
    return MatrixValExpr::cast(completeNodeInitialization(e));
}

// The argument order differs from the slot order. A range from 1 to 9 by 2 is asked for as (1, 9,
// 2) and stored as 1, 2, 9. Its type under the core rule is that of the start.
VectorExpr* NodeFactory::vectorExpr(Expr* aFirst, Expr* aLast, Expr* aStep) {
    // Slots: start, step, end.
    return VectorExpr::cast(completeNodeInitialization(newExpr(CORE_MATRIX_VECTOR, {aFirst, aStep, aLast})));
}

MatrixReshapeValExpr* NodeFactory::matrixReshapeValExpr(Expr* aMatrix, Expr* aDims, Type* aType) {
    return MatrixReshapeValExpr::cast(binaryExpr(CORE_MATRIX_RESHAPE_VAL, aMatrix, aDims, aType));
}

MatrixReshapeRefExpr* NodeFactory::matrixReshapeRefExpr(Expr* aMatrixAddress, Expr* aDims, Type* aType) {
    return MatrixReshapeRefExpr::cast(binaryExpr(CORE_MATRIX_RESHAPE_REF, aMatrixAddress, aDims, aType));
}

// Types are compared by address, so an equal type held in another object still gets a reshape.
// When aExpr is returned as it is, aDims is not attached to any node and stays with the caller.
Expr* NodeFactory::maybeReshapeExpr(Expr* aExpr, Expr* aDims, Type* aType) {
    if (aExpr && aExpr->type() == aType)
        return aExpr;
    return matrixReshapeValExpr(aExpr, aDims, aType);
}

MatrixVCatExpr* NodeFactory::matrixVcatExpr(Expr* const* aParts, int aNumParts, Type* aType) {
    MatrixVCatExpr* e = MatrixVCatExpr::cast(newNode(CORE_MATRIX_VCAT));
    for (int i = 0; i < aNumParts; ++i)
        e->setInData(i, aParts[i]);
    e->setDimension(0);
    return MatrixVCatExpr::cast(completeNodeInitialization(e, aType));
}

MatrixExpandExpr* NodeFactory::matrixExpandExpr(Expr* aMatrix, Expr* aDims, Type* aType) {
    return MatrixExpandExpr::cast(binaryExpr(CORE_MATRIX_EXPAND, aMatrix, aDims, aType));
}

MatrixDimsRefExpr* NodeFactory::matrixDimsRefExpr(Expr* aMatrixAddress, Type* aType) {
    return MatrixDimsRefExpr::cast(unaryExpr(CORE_MATRIX_DIMS_REF, aMatrixAddress, aType));
}

MatrixDimsValExpr* NodeFactory::matrixDimsValExpr(Expr* aMatrix, Type* aType) {
    return MatrixDimsValExpr::cast(unaryExpr(CORE_MATRIX_DIMS_VAL, aMatrix, aType));
}

// Slot 0 is the matrix, slot 1 the new value, and the subscripts start at slot 2. The fallback
// type is the matrix's, as the result is a whole matrix and not an element.
MatrixUpdateExpr* NodeFactory::matrixUpdateExpr(Expr* aMatrix, Expr* aValue, Expr* const* aSubscripts,
                                                int aNumSubscripts) {
    MatrixUpdateExpr* e = MatrixUpdateExpr::cast(newNode(CORE_MATRIX_UPDATE));
    e->setInData(0, aMatrix);
    e->setInData(1, aValue);
    for (int i = 0; i < aNumSubscripts; ++i)
        e->setInData(i + 2, aSubscripts[i]);
    return MatrixUpdateExpr::cast(completeNodeInitialization(e, aMatrix ? aMatrix->type() : nullptr));
}

// The fallback type is taken from the first operand alone; the others are not compared with it.
// Without operands, or with a null first one, there is no fallback.
SSAPhiExpr* NodeFactory::ssaPhiExpr(Expr* const* aOperands, int aNumOperands) {
    SSAPhiExpr* e = SSAPhiExpr::cast(newNode(CORE_SSA_PHI));
    for (int i = 0; i < aNumOperands; ++i)
        e->setInData(i, aOperands[i]);
    return SSAPhiExpr::cast(
        completeNodeInitialization(e, aNumOperands > 0 && aOperands[0] ? aOperands[0]->type() : nullptr));
}

DesignRangeCheckExpr* NodeFactory::designRangeCheckExpr(Expr* aExpr, double aMin, double aMax) {
    DesignRangeCheckExpr* c = DesignRangeCheckExpr::cast(fCfg->createCheck(CG_CHECK_DESIGN_RANGE));
    if (!c)
        return nullptr;
    c->setExpr(aExpr);
    c->setMinValue(aMin);
    c->setMaxValue(aMax);
    // The check has the type of the expression it wraps, so it can stand where that expression
    // stood.
    c->setType(aExpr ? aExpr->type() : nullptr);
    return c;
}

namespace {
// Shared by the address and the value form of a member access. An index outside the struct is
// still stored, but the node gets no field name and the core rule gives it a null type: for a
// struct of 2 fields that holds for index 2 and for -1.
template <class T> T* member(NodeFactory& aNf, int aOp, Expr* aOperand, int aField) {
    T* e = T::cast(aNf.newNode(aOp));
    e->setInData(0, aOperand);
    e->setFieldIndex(aField);
    Type* t = aOperand ? aOperand->type() : nullptr;
    // The address form has a pointer as its operand, so the struct is one step further. An operand
    // that is no pointer gives null here and leaves the name unset.
    if (aOp == CORE_MEMBER_REF)
        t = PointerType::cast(t) ? PointerType::cast(t)->base() : nullptr;
    if (const AggregateType* s = AggregateType::cast(t))
        if (aField >= 0 && aField < s->numFields())
            e->setFieldName(s->fieldName(aField));
    return T::cast(aNf.completeNodeInitialization(e));
}
} // namespace

MemberRefExpr* NodeFactory::structMemberReferenceExpr(Expr* aStructAddress, int aField) {
    return member<MemberRefExpr>(*this, CORE_MEMBER_REF, aStructAddress, aField);
}

MemberValExpr* NodeFactory::structMemberValueExpr(Expr* aStruct, int aField) {
    return member<MemberValExpr>(*this, CORE_MEMBER_VAL, aStruct, aField);
}

SymbolicSizeExpr* NodeFactory::symbolicSizeExpr(SymbolicSize* aSize, Type* aType) {
    SymbolicSizeExpr* e = SymbolicSizeExpr::cast(newNode(CORE_SYMBOLIC_SIZE));
    e->setSymbolicSize(aSize);
    e->setType(aType);
    return e;
}

// An expression copies itself through clone. For another node a new one is made in this factory's
// graph, then its attributes and its operands are copied. The copy is not connected to anything,
// so the caller has to insert it.
Node* NodeFactory::cloneNode(const Node* aNode) {
    if (!aNode)
        return nullptr;
    if (const Expr* e = Expr::cast(aNode))
        return e->clone();
    // Made from the original's definition rather than its opcode, so the copy shares exactly that
    // definition.
    Node* n = fCfg->createNode(aNode->def());
    if (!n)
        return nullptr;
    n->copyNodeAttributes(aNode);
    // A slot that holds no expression is skipped and stays as the new node has it.
    for (int i = 0; i < aNode->numInData(); ++i)
        if (const Expr* op = Expr::cast(aNode->inData(i)))
            n->setInData(i, op->clone());
    // A fresh switch has a port for its default only, a fresh merge its default number of ways in:
    // the copy takes the original's ports (unconnected).
    if (const Stmt* orig = Stmt::cast(aNode); orig && Stmt::isa(n)) {
        Stmt* copy = Stmt::cast(n);
        if (copy->numInEdges() != orig->numInEdges())
            copy->setNumInEdges(orig->numInEdges());
        if (copy->numOutEdges() != orig->numOutEdges())
            copy->setNumOutEdges(orig->numOutEdges());
    }
    return n;
}

Expr* NodeFactory::cloneExpr(const Expr* aExpr) {
    return aExpr ? aExpr->clone() : nullptr;
}

} // namespace CG
