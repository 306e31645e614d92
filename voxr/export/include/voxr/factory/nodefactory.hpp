#pragma once
// CG::NodeFactory: builds the nodes of one function's graph. Every expression it builds takes its
// type from the type checker when one is given (an explicit type is kept only for operations the
// checker does not type, such as casts); statements are built free, ready to be placed on an edge
// (Cfg::insertStmt) by the caller or a construction facade.

#include <initializer_list>

#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {

class TypeChecker;

class NodeFactory {
  public:
    NodeFactory() = default;
    NodeFactory(Fcn* aFcn, TypeChecker* aChecker = nullptr) { init(aFcn, aChecker); }
    NodeFactory(Cfg* aCfg, TypeChecker* aChecker = nullptr) { init(aCfg, aChecker); }
    virtual ~NodeFactory() = default;
    void init(Fcn* aFcn, TypeChecker* aChecker = nullptr);
    void init(Cfg* aCfg, TypeChecker* aChecker = nullptr);

    Cfg* cfg() const { return fCfg; }
    Fcn* fcn() const { return fFcn; }
    CG_Ctx* ctx() const;
    TypeChecker* typeChecker() const { return fChecker; }
    void setTypeChecker(TypeChecker* aChecker);

    // A bare node of the code (no operands, no type).
    virtual Node* newNode(int aOp);
    // Types a finished expression: the checker's type if it has a rule, else aType (when given).
    Expr* completeNodeInitialization(Expr* aExpr, Type* aType = nullptr);
    // Sets the checker's type again after its operands changed.
    Expr* recomputeType(Expr* aExpr) { return completeNodeInitialization(aExpr, aExpr->type()); }

    // Statements (free).
    ExprStmt* exprStmt(Expr* aExpr);
    InitStmt* initStmt(VarExpr* aVar, ConstExpr* aValue);
    CommentStmt* commentStmt(const char* aText);
    LiteralTextStmt* literalTextStmt(const char* aText);
    UnsafeEnumStmt* unsafeEnumStmt();
    IntegerOverflowStmt* overflowStmt();
    DivideByZeroStmt* divdeByZeroStmt();
    IfStmt* ifStmt(Expr* aCond = nullptr);
    SwitchStmt* switchStmt(Expr* aOperand, Expr* const* aLabels, int aNumLabels);
    MergeStmt* mergeStmt(int aNumIn);
    // The entry of a counted loop var = start:step:end; its exit comes from forExitStmt.
    ForEntryStmt* forLoopStmt(Var* aVar, Expr* aStart, Expr* aEnd, Expr* aStep);
    ForExitStmt* forExitStmt();
    // A parallel loop's entry (index, range) and exit; the flags are kept as its auxiliary words 0..2.
    ParallelForEntryStmt* parallelForLoopStmt(Var* aVar, Expr* aStart, Expr* aEnd, Expr* aStep,
                                              bool aFlag0 = false, bool aFlag1 = false, bool aFlag2 = false);
    ParallelForExitStmt* parallelForExitStmt();

    // Leaves.
    VarExpr* varExpr(Var* aVar);
    // The same, for a caller that makes many and has the address type of aVar's type at hand (the
    // pointer type of it, as varExpr(aVar) would find).
    VarExpr* varExpr(Var* aVar, Type* aAddressType);
    ConstExpr* constExpr(Const* aConst);
    // The same in aOld's place (see Cfg::createNodeInPlaceOf), or null where it cannot take it.
    ConstExpr* constExprInPlaceOf(Node* aOld, Const* aConst);
    // The same with the context's definition of constants as the caller found it (a fold of many
    // nodes asks for it once).
    ConstExpr* constExprInPlaceOf(Node* aOld, Const* aConst, const CG_NodeDef* aConstDef);
    ConstExpr* targetIntConst(long long aValue);
    NullExpr* nullExpr();

    // Memory.
    DerefExpr* derefExpr(Expr* aAddress, Type* aType = nullptr);
    AssignExpr* assignExpr(Expr* aAddress, Expr* aValue);
    VirtualAssignExpr* virtualAssignExpr(VarExpr* aVar);

    // Operators.
    Expr* unaryExpr(int aOp, Expr* aOperand, Type* aType = nullptr);
    Expr* binaryExpr(int aOp, Expr* aLhs, Expr* aRhs, Type* aType = nullptr);
    Expr* addExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_ADD, aLhs, aRhs); }
    Expr* minusExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_MINUS, aLhs, aRhs); }
    Expr* multiplyExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_MUL, aLhs, aRhs); }
    Expr* divisionExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_DIV, aLhs, aRhs); }
    Expr* moduloExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_MOD, aLhs, aRhs); }
    Expr* shiftRightArithExpr(Expr* aLhs, Expr* aRhs) {
        return binaryExpr(CORE_SHIFT_RIGHT_ARITH, aLhs, aRhs);
    }
    Expr* logicalAndExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_LOGICAL_AND, aLhs, aRhs); }
    Expr* logicalOrExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_LOGICAL_OR, aLhs, aRhs); }
    Expr* equalExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_EQ, aLhs, aRhs); }
    Expr* notEqualExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_NE, aLhs, aRhs); }
    Expr* lessThanExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_LT, aLhs, aRhs); }
    Expr* lessThanEqualExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_LE, aLhs, aRhs); }
    Expr* greaterThanExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_GT, aLhs, aRhs); }
    Expr* greaterThanEqualExpr(Expr* aLhs, Expr* aRhs) { return binaryExpr(CORE_GE, aLhs, aRhs); }
    Expr* unaryMinusExpr(Expr* aOperand) { return unaryExpr(CORE_UMINUS, aOperand); }
    Expr* logicalNotExpr(Expr* aOperand) { return unaryExpr(CORE_LOGICAL_NOT, aOperand); }
    ConditionalExpr* logicalCondExpr(Expr* aCond, Expr* aTrue, Expr* aFalse);
    CastExpr* castExpr(Expr* aOperand, Type* aType);
    StripExpr* stripExpr(Expr* aOperand, Type* aType);
    SizeofExpr* sizeofExpr(Type* aOf);
    ComplexExpr* complexExpr(Expr* aReal, Expr* aImag, Type* aType = nullptr);
    Expr* complexRealValueExpr(Expr* aOperand) { return unaryExpr(CORE_COMPLEX_REAL, aOperand); }
    Expr* complexImagValueExpr(Expr* aOperand) { return unaryExpr(CORE_COMPLEX_IMAG, aOperand); }

    // Calls: the callee is a constant of the function.
    CallExpr* callExpr(Fcn* aFcn, Expr* const* aInputs = nullptr, int aNumInputs = 0);
    CallExpr* callExpr(Fcn* aFcn, std::initializer_list<Expr*> aInputs) {
        return callExpr(aFcn, aInputs.begin(), static_cast<int>(aInputs.size()));
    }
    CallExpr* callExpr(Expr* aCallee, Expr* const* aInputs, int aNumInputs);
    // A call with aNumAux auxiliary words (null) and aFlag in the first of them when set.
    CallExpr* callExprWithAuxData(Fcn* aFcn, Expr* const* aInputs, int aNumInputs, int aNumAux, bool aFlag);
    MultiOutputCallExpr* multiOutputCallExpr(Fcn* aFcn, Expr* const* aInputs, int aNumInputs,
                                             Expr* const* aOutputs, int aNumOutputs);

    // Matrices and structures. The reference forms take and give addresses.
    MatrixRefExpr* matrixRefExpr(Expr* aMatrixAddress, Expr* const* aSubscripts, int aNumSubscripts);
    MatrixValExpr* matrixValExpr(Expr* aMatrix, Expr* const* aSubscripts, int aNumSubscripts);
    MatrixRefExpr* matrixRefExpr(Expr* aMatrixAddress, std::initializer_list<Expr*> aSubscripts) {
        return matrixRefExpr(aMatrixAddress, aSubscripts.begin(), static_cast<int>(aSubscripts.size()));
    }
    MatrixValExpr* matrixValExpr(Expr* aMatrix, std::initializer_list<Expr*> aSubscripts) {
        return matrixValExpr(aMatrix, aSubscripts.begin(), static_cast<int>(aSubscripts.size()));
    }
    Expr* matrixTransposeExpr(Expr* aMatrix, Type* aType) {
        return unaryExpr(CORE_TRANSPOSE, aMatrix, aType);
    }
    VectorExpr* vectorExpr(Expr* aFirst, Expr* aLast, Expr* aStep);
    // Reshapes: aMatrix seen with the dimensions aDims (an expression) as aType.
    MatrixReshapeValExpr* matrixReshapeValExpr(Expr* aMatrix, Expr* aDims, Type* aType);
    MatrixReshapeRefExpr* matrixReshapeRefExpr(Expr* aMatrixAddress, Expr* aDims, Type* aType);
    // aExpr itself when it has aType, else a reshape of it.
    Expr* maybeReshapeExpr(Expr* aExpr, Expr* aDims, Type* aType);
    MatrixVCatExpr* matrixVcatExpr(Expr* const* aParts, int aNumParts, Type* aType);
    MatrixExpandExpr* matrixExpandExpr(Expr* aMatrix, Expr* aDims, Type* aType);
    MatrixDimsRefExpr* matrixDimsRefExpr(Expr* aMatrixAddress, Type* aType);
    MatrixDimsValExpr* matrixDimsValExpr(Expr* aMatrix, Type* aType);
    MatrixUpdateExpr* matrixUpdateExpr(Expr* aMatrix, Expr* aValue, Expr* const* aSubscripts,
                                       int aNumSubscripts);
    SSAPhiExpr* ssaPhiExpr(Expr* const* aOperands, int aNumOperands);
    // A design-range check of aExpr: aMin <= aExpr <= aMax.
    DesignRangeCheckExpr* designRangeCheckExpr(Expr* aExpr, double aMin, double aMax);
    MemberRefExpr* structMemberReferenceExpr(Expr* aStructAddress, int aField);
    MemberValExpr* structMemberValueExpr(Expr* aStruct, int aField);
    SymbolicSizeExpr* symbolicSizeExpr(SymbolicSize* aSize, Type* aType);

    // Copies: the operand tree with fresh nodes (same attributes); a statement without its edges.
    Expr* cloneExpr(const Expr* aExpr);
    Expr* cloneExprFull(const Expr* aExpr) { return cloneExpr(aExpr); }
    Node* cloneNode(const Node* aNode);
    Stmt* cloneStmt(const Stmt* aStmt) { return Stmt::cast(cloneNode(aStmt)); }

  private:
    Expr* newExpr(int aOp, std::initializer_list<Expr*> aOperands);
    TypeFactory types() const { return TypeFactory(ctx()); }
    // completeNodeInitialization of a new constant holding aConst.
    void typeConstant(ConstExpr* aExpr, Const* aConst);

    Cfg* fCfg = nullptr;
    Fcn* fFcn = nullptr;
    TypeChecker* fChecker = nullptr;
    bool fCoreChecker = false; // fChecker is a CoreDomainTypeChecker itself, not a class derived from it
};

} // namespace CG
