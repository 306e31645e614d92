#pragma once
// CG::TranslationCtx: the node builder of the older translation passes, in the C style of CG::Core.
// It works on one function at a time (set_fcn); the builders type their nodes with a core-domain
// type checker, like the node factory they forward to. Statements are inserted on an edge: each new
// statement goes before the edge's destination, after those inserted on the same edge earlier.

#include "voxr/cfg/core.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"

namespace CG {

class TranslationCtx : public Core {
  public:
    explicit TranslationCtx(Const* aFcn);
    explicit TranslationCtx(CG_Ctx* aCtx);
    virtual ~TranslationCtx();
    TranslationCtx(const TranslationCtx&) = delete;
    TranslationCtx& operator=(const TranslationCtx&) = delete;

    // A new temporary of the current function (aName null: a fresh "tmp<n>" name).
    virtual Var* gen_temp(Type* aType, char* aName);

    // Works on aFcn from now on (its graph is made when it has none).
    void set_fcn(Const* aFcn);
    Fcn* fcn() const { return fFcn; }
    CG_Ctx* ctx() const { return fCtx; }
    NodeFactory& nodeFactory() { return fNf; }

    // Builders.
    Node* new_node(int aOp) { return fNf.newNode(aOp); }
    Node* null_node() { return fNf.nullExpr(); }
    Node* var_node(Var* aVar) { return fNf.varExpr(aVar); }
    Node* deref_node(Node* aAddress) { return fNf.derefExpr(Expr::cast(aAddress)); }
    Node* deref_var_node(Var* aVar) { return deref_node(var_node(aVar)); }
    Node* const_node(Const* aConst) { return fNf.constExpr(aConst); }
    // An integer constant of aType (an integer type).
    Node* integral_const(Type* aType, long long aValue);
    Node* target_int_node(long long aValue) { return fNf.targetIntConst(aValue); }
    Node* target_uint_node(unsigned long long aValue);
    Node* string_node(const char* aText) { return const_node(fConsts.stringConst(aText)); }
    Node* unary_node(int aOp, Node* aOperand) { return fNf.unaryExpr(aOp, Expr::cast(aOperand)); }
    Node* binary_node(int aOp, Node* aLhs, Node* aRhs) {
        return fNf.binaryExpr(aOp, Expr::cast(aLhs), Expr::cast(aRhs));
    }
    Node* assign_node(Node* aAddress, Node* aValue) {
        return fNf.assignExpr(Expr::cast(aAddress), Expr::cast(aValue));
    }
    Node* call_node(Fcn* aFcn, Node* const* aArgs, int aNumArgs);
    Node* cast_node(Node* aOperand, Type* aType) { return fNf.castExpr(Expr::cast(aOperand), aType); }
    // Casts the operand in slot aSlot of aNode to aType (nothing when it has that type already).
    Node* insert_cast(Node* aNode, int aSlot, Type* aType);
    Node* member_ref_node(Node* aStructAddress, int aField) {
        return fNf.structMemberReferenceExpr(Expr::cast(aStructAddress), aField);
    }
    Node* member_val_node(Node* aStruct, int aField) {
        return fNf.structMemberValueExpr(Expr::cast(aStruct), aField);
    }
    Node* expr_stmt_node(Node* aExpr) { return fNf.exprStmt(Expr::cast(aExpr)); }
    // An expression statement of aExpr inserted on aEdge.
    Stmt* ins_expr_stmt(Edge* aEdge, Node* aExpr);
    // init aVar = aConst, inserted on aEdge.
    Stmt* init_node(Edge* aEdge, Var* aVar, Node* aConst);
    Node* clone_expr(const Node* aExpr) { return fNf.cloneExpr(Expr::cast(aExpr)); }
    // Computes aExpr into a new temporary before aEdge: the statement "tmp = aExpr" is inserted on
    // aEdge and aExpr's slot in its consumer receives a read of the temporary. Returns the statement.
    // aName null is "tmp"; the index argument is accepted for the callers' form.
    Stmt* insert_temp(Edge* aEdge, Node* aExpr, const char* aName = nullptr) {
        return insert_temp(aEdge, aExpr, 0, aName);
    }
    Stmt* insert_temp(Edge* aEdge, Node* aExpr, int aIndex, const char* aName);
    Stmt* hoist_expr(Edge* aEdge, Node* aExpr) { return insert_temp(aEdge, aExpr, nullptr); }
    // aNew takes aNode's place in its consumer, and aNode goes into aNew's slot aSlot.
    void insert_node_above(Node* aNode, Node* aNew, int aSlot);
    // The statement holding aNode (aNode itself for a statement).
    static Stmt* root(const Node* aNode) { return aNode ? aNode->rootStmt() : nullptr; }
    bool is_non_local_var(const Var* aVar) const;
    // Gives aNode (and its operand tree) the math modes of aFrom.
    static void propagate_math_modes(Node* aNode, const Node* aFrom);

  protected:
    CG_Ctx* fCtx;
    Fcn* fFcn = nullptr;
    Cfg* fCfg = nullptr;
    Edge* fEdge = nullptr; // the current insertion edge of passes that keep one
    CoreDomainTypeChecker fChecker;
    ConstFactory fConsts;
    NodeFactory fNf;
};

} // namespace CG
