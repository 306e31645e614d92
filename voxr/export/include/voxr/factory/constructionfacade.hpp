#pragma once
// Construction facades: build well-formed core-form IR in a function with few words.
//
// A facade holds a node factory on the function's graph (made when the function has none) and a type
// checker (the caller's, else the context's, else one of its own), so every expression it builds is typed by
// the checker. Statements go to the insertion point, an edge of the graph: each new statement is placed on it
// and the next one comes after (the edge keeps its destination). The control-flow stack of
// CoreConstructionFacade opens structured pieces at the insertion point (if/else, counted loops,
// C-style loops, switches) and moves the insertion point into their branches; closing a piece moves
// it behind the piece.

#include <cstdint>
#include <vector>

#include "voxr/cfg/mathmodes.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"

namespace CG {

class Tag;

class SimpleConstructionFacade {
  public:
    explicit SimpleConstructionFacade(Fcn* aFcn, TypeChecker* aChecker = nullptr);
    virtual ~SimpleConstructionFacade();
    SimpleConstructionFacade(const SimpleConstructionFacade&) = delete;
    SimpleConstructionFacade& operator=(const SimpleConstructionFacade&) = delete;

    Fcn* fcn() const { return fFcn; }
    CG_Ctx* context() const { return fCtx; }
    Cfg* cfg() const { return fNf.cfg(); }
    MemPool* pool() const { return cfg()->pool(); }
    NodeFactory& nodeFactory() { return fNf; }
    TypeFactory& typeFactory() { return fTypes; }
    ConstFactory& constFactory() { return fConsts; }
    TypeChecker* typeChecker() const { return fChecker; }

    // Insertion point: new statements go on this edge (default: the edge into the end statement).
    Edge* insertionPoint() const { return fInsert; }
    void setInsertionPoint(Edge* aEdge) { fInsert = aEdge; }

    // Variables and types.
    Var* localV(Type* aType, const char* aName);
    Var* scopeV(Scope* aScope, Type* aType, const char* aName);
    PointerType* pointerT(Var* aVar);
    PointerType* pointerT(Type* aType) { return fTypes.pointerType(aType); }

    // Expressions.
    VarExpr* varE(Var* aVar) { return fNf.varExpr(aVar); }
    DerefExpr* derefE(Var* aVar) { return fNf.derefExpr(varE(aVar)); }
    DerefExpr* derefE(Expr* aAddress) { return fNf.derefExpr(aAddress); }
    ConstExpr* constE(Const* aConst) { return fNf.constExpr(aConst); }
    ConstExpr* singleE(float aValue) { return constE(fConsts.singleConst(aValue)); }
    ConstExpr* doubleE(double aValue) { return constE(fConsts.doubleConst(aValue)); }
    ConstExpr* targetIntE(long long aValue) { return fNf.targetIntConst(aValue); }
    ConstExpr* boolE(bool aValue) { return constE(fConsts.boolConst(aValue)); }
    AssignExpr* assignE(Expr* aAddress, Expr* aValue) { return fNf.assignExpr(aAddress, aValue); }
    CastExpr* castE(Expr* aExpr, Type* aType) { return fNf.castExpr(aExpr, aType); }
    CallExpr* callE(Fcn* aFcn, Expr* const* aArgs, int aNumArgs) {
        return fNf.callExpr(aFcn, aArgs, aNumArgs);
    }
    CallExpr* callE(Fcn* aFcn, std::initializer_list<Expr*> aArgs) { return fNf.callExpr(aFcn, aArgs); }
    Expr* addE(Expr* aLhs, Expr* aRhs) { return fNf.addExpr(aLhs, aRhs); }
    // The address of element aIndex (0-based) of the matrix at aMatrixAddress.
    MatrixRefExpr* indexE(Expr* aMatrixAddress, Expr* aIndex) {
        return fNf.matrixRefExpr(aMatrixAddress, {aIndex});
    }
    Expr* logicalNotE(Expr* aExpr) { return fNf.logicalNotExpr(aExpr); }

    // Statements at the insertion point.
    ExprStmt* exprS(Expr* aExpr);
    // *aTarget = *aSource, for variables; *aAddress = aValue for expressions.
    ExprStmt* assignS(Var* aTarget, Var* aSource);
    ExprStmt* assignS(Var* aTarget, Expr* aValue) { return exprS(assignE(varE(aTarget), aValue)); }
    ExprStmt* assignS(Expr* aAddress, Expr* aValue) { return exprS(assignE(aAddress, aValue)); }
    CommentStmt* commentS(const char* aText);
    // Places a free statement at the insertion point.
    void insert(SeseStmt* aStmt);

    Scope* getDefaultUtilityFcnScope() const { return fUtilityScope; }
    void setDefaultUtilityFcnScope(Scope* aScope) { fUtilityScope = aScope; }

  protected:
    CG_Ctx* fCtx;
    Fcn* fFcn;
    TypeFactory fTypes;
    ConstFactory fConsts;
    TypeChecker* fChecker;
    bool fOwnsChecker;
    NodeFactory fNf;
    Edge* fInsert = nullptr;
    Scope* fUtilityScope = nullptr;
};

class CoreConstructionFacade : public SimpleConstructionFacade {
  public:
    explicit CoreConstructionFacade(Fcn* aFcn, TypeChecker* aChecker = nullptr,
                                    const MathModes* aModes = nullptr);
    ~CoreConstructionFacade() override;

    // Math modes given to the arithmetic the facade builds.
    const MathModes& mathModes() const { return fModes; }
    void setMathModes(const MathModes& aModes) { fModes = aModes; }
    // Builds into another function from here on (the control-flow stack must be empty).
    void setCurrentConstructionFcn(Fcn* aFcn);

    // Variables, types and constants.
    Var* localIdxVar(const char* aName) { return localV(indexT(), aName); }
    IntegerType* indexT() { return fTypes.indexType(); }
    ConstExpr* indexConst(int aValue) { return constE(fConsts.indexConst(aValue)); }
    ConstExpr* numericConstE(NumericType* aType, double aValue) {
        return constE(fConsts.numericConst(aType, aValue));
    }
    // Zero of a quasi-numeric or complex type (null for others).
    ConstExpr* zeroE(Type* aType);
    ConstExpr* uint32E(unsigned aValue) { return constE(fConsts.unsignedInt32Const(aValue)); }
    ConstExpr* int32E(int aValue) { return constE(fConsts.signedInt32Const(aValue)); }

    // Expressions.
    DerefExpr* readVarE(Var* aVar) { return derefE(aVar); }
    // aOp over aLhs and aRhs; with aType, operands of another type are cast to it first.
    Expr* binaryE(int aOp, Expr* aLhs, Expr* aRhs, Type* aType = nullptr);
    Expr* addE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_ADD, aLhs, aRhs); }
    Expr* minusE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_MINUS, aLhs, aRhs); }
    Expr* multiplyE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_MUL, aLhs, aRhs); }
    Expr* divideE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_DIV, aLhs, aRhs); }
    Expr* unaryMinusE(Expr* aExpr);
    Expr* logicalAndE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_LOGICAL_AND, aLhs, aRhs); }
    Expr* logicalAnd(Expr* aLhs, Expr* aRhs) { return logicalAndE(aLhs, aRhs); }
    Expr* logicalOrE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_LOGICAL_OR, aLhs, aRhs); }
    Expr* equalE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_EQ, aLhs, aRhs); }
    Expr* notEqualE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_NE, aLhs, aRhs); }
    Expr* lessThanE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_LT, aLhs, aRhs); }
    Expr* greaterThanEqualE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_GE, aLhs, aRhs); }
    Expr* lessThanEqualE(Expr* aLhs, Expr* aRhs) { return binaryE(CORE_LE, aLhs, aRhs); }
    // Casts; the same type gives aExpr back.
    Expr* cast(Expr* aExpr, Type* aType, const MathModes* aModes = nullptr);
    Expr* cloneE(const Expr* aExpr) { return fNf.cloneExpr(aExpr); }
    Expr* cloneExpr(const Expr* aExpr) { return cloneE(aExpr); }
    // Element aIndex of the matrix at aMatrixAddress: its value and its address.
    DerefExpr* matrixElementE(Expr* aMatrixAddress, Expr* aIndex) {
        return derefE(matrixElementRefE(aMatrixAddress, aIndex));
    }
    MatrixRefExpr* matrixElementRefE(Expr* aMatrixAddress, Expr* aIndex) {
        return indexE(aMatrixAddress, aIndex);
    }
    MatrixRefExpr* matrixRefExpr(Expr* aMatrixAddress, std::initializer_list<Expr*> aSubs) {
        return fNf.matrixRefExpr(aMatrixAddress, aSubs);
    }
    MatrixValExpr* matrixValExpr(Expr* aMatrix, std::initializer_list<Expr*> aSubs) {
        return fNf.matrixValExpr(aMatrix, aSubs);
    }
    // Field aField of the structure at aStructAddress: its value and its address; or of a value.
    DerefExpr* structMemberE(Expr* aStructAddress, int aField) {
        return derefE(structMemberRefE(aStructAddress, aField));
    }
    DerefExpr* structMemberE(Expr* aStructAddress, const char* aField);
    MemberRefExpr* structMemberRefE(Expr* aStructAddress, int aField) {
        return fNf.structMemberReferenceExpr(aStructAddress, aField);
    }
    MemberValExpr* structMemberValE(Expr* aStruct, int aField) {
        return fNf.structMemberValueExpr(aStruct, aField);
    }
    MultiOutputCallExpr* multiOutputCallE(Fcn* aFcn, Expr* const* aIns, int aNumIns, Expr* const* aOuts,
                                          int aNumOuts) {
        return fNf.multiOutputCallExpr(aFcn, aIns, aNumIns, aOuts, aNumOuts);
    }
    VirtualAssignExpr* virtualAssignE(Var* aVar) { return fNf.virtualAssignExpr(varE(aVar)); }
    // The address of a variable (in core form, its occurrence).
    VarExpr* addressOfE(Var* aVar) { return varE(aVar); }
    SSAPhiExpr* ssaPhiE(std::initializer_list<Expr*> aOperands) {
        return fNf.ssaPhiExpr(aOperands.begin(), static_cast<int>(aOperands.size()));
    }
    MatrixUpdateExpr* matrixUpdateE(Expr* aMatrix, Expr* aValue, std::initializer_list<Expr*> aSubs) {
        return fNf.matrixUpdateExpr(aMatrix, aValue, aSubs.begin(), static_cast<int>(aSubs.size()));
    }
    // A design-range check aLo <= aExpr <= aHi (the flag is accepted for the callers' form).
    DesignRangeCheckExpr* designRangeCheckE(Expr* aExpr, double aLo, double aHi, bool = false) {
        return fNf.designRangeCheckExpr(aExpr, aLo, aHi);
    }
    // A call of intrinsic aCode (voxr/base/intrinsic.def) at the first argument's type, with the
    // intrinsic's usual signature (frexp: (double, int32*), isinf/isnan answer bool).
    CallExpr* intrinsicCallE(int aCode, std::initializer_list<Expr*> aArgs);
    CallExpr* callE(Fcn* aFcn, std::initializer_list<Expr*> aArgs, bool) {
        return SimpleConstructionFacade::callE(aFcn, aArgs);
    }
    using SimpleConstructionFacade::callE;

    // Statements at the insertion point.
    // An if with empty branches; the insertion point stays behind it.
    IfStmt* ifS(Expr* aCond);
    // A free merge of aNumIn in-ports.
    MergeStmt* mergeS(int aNumIn) { return fNf.mergeStmt(aNumIn); }
    // v = @v + 1 and v = @v + aValue (of v's type), at the insertion point.
    ExprStmt* incrementS(Var* aVar);
    ExprStmt* addAssignS(Var* aVar, Expr* aValue);

    // The control-flow stack.
    void beginControlFlowStack();
    // Reports an unbalanced stack; the insertion point stays where it is.
    void endControlFlowStack();
    int controlFlowDepth() const { return static_cast<int>(fStack.size()); }
    // if (aCond) { ... } [else { ... }]
    IfStmt* beginIf(Expr* aCond);
    void beginElse();
    void endIf();
    // for aVar = aStart:aStride:aEnd { ... } (bounds included).
    ForEntryStmt* beginFor(Var* aVar, Expr* aStart, Expr* aStride, Expr* aEnd);
    void endFor();
    // for (aInit; aCond; aIncr) { ... }: aInit and aIncr are expressions (null: none).
    IfStmt* beginCFor(Expr* aInit, Expr* aCond, Expr* aIncr);
    void endCFor();
    // switch (aSelector) with one case per label; select a branch with beginCase (0: default).
    SwitchStmt* beginSwitch(Expr* aSelector, Expr* const* aLabels, int aNumLabels);
    SwitchStmt* beginSwitch(Expr* aSelector, std::initializer_list<Expr*> aLabels) {
        return beginSwitch(aSelector, aLabels.begin(), static_cast<int>(aLabels.size()));
    }
    void beginCase(int aCase);
    void endSwitch();
    // An expression statement at the insertion point, at source location aLoc when given.
    ExprStmt* append(Expr* aExpr, const Tag* aLoc = nullptr);

  private:
    enum class Piece { If, For, CFor, Switch };
    struct Frame {
        Piece fKind;
        Stmt* fHead; // the if, the loop entry, the while test or the switch
        Stmt* fJoin; // merge (if, switch) or loop exit
        Expr* fIncr; // C-style loops
        bool fElse;
    };
    Frame* top(Piece aKind, const char* aWhat);
    MathModes fModes;
    std::vector<Frame> fStack;
};

// Questions about types and functions that construction code asks; no state.
class CoreAnalysisFacade {
  public:
    CoreAnalysisFacade() = default;
    CoreAnalysisFacade(const CoreAnalysisFacade&) = delete;
    CoreAnalysisFacade& operator=(const CoreAnalysisFacade&) = delete;

    // Some io variable of aFcn has a multi-word type.
    static bool hasUnloweredMultiWordArguments(const Fcn* aFcn);
    static bool isMatrix(const Type* aType);
    static bool isPointer(const Type* aType);
    static bool isScalar(const Type* aType);
    static bool isStaticMatrix(const Type* aType);
    // A static matrix with a dimension of unknown size.
    static bool isStaticUnknownSizeMatrix(const Type* aType);
    static bool isStruct(const Type* aType);
    // A struct that stands for a lowered multi-word integer (TypeFactory::lowerMultiWordIntegerType).
    static bool isLoweredMultiWord(const Type* aType);
    static bool isComplex(const Type* aType);
    // The scalar under matrices and complex types.
    static Type* baseT(Type* aType);
    // The rounding mode (fxpModeRounding_tag numbering) of a generator rounding flag word, in which bit
    // m stands for mode m; the lowest bit set wins, and a word with none of the seven reads 7 (unknown).
    static int CGFlags2MathModesRounding(std::uint32_t aFlags);
    // The hardware rounding of integer division for a signed-division rounding setting
    // (cg_c_deploy_signedDivRounding): 0 towards zero, 1 floor, 2 not known.
    static int CGFlags2FxpHWRounding(int aSetting);
};

} // namespace CG
