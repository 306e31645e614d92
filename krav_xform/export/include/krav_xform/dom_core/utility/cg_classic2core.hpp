#pragma once
// Conversion of function graphs from classic form back to core form, the inverse of cg_core2classic.

#include <vector>

#include "voxr/factory/translationctx.hpp"

namespace CG {

class ClassicToCore : public TranslationCtx {
  public:
    ClassicToCore(Const* aFcn, bool aMatrixRefsOnly);
    ~ClassicToCore() override;

    void convert(bool aTypeCheck);
    // Address accesses read through a dereference become value accesses.
    void replaceRefWithVal();

    bool matrixRefsOnly;

  private:
    void exprStmts();
    void leavesToNodes();
    void convertAddress(Node* aNode);
    Node* convertAddressNode(Node* aNode);
    struct AddressFrame {
        Node* fNode;
        int fNext;
        const Tag* fSaved; // the creators' source location before this operand's
        bool fRestore;
    };
    // The frames of convertAddress (operand trees can be arbitrarily deep), reused by every call.
    std::vector<AddressFrame> fAddressWork;
    void initialValuesToStmts(Scope* aScope);
    void fixedPointOpsBack();
    void removeTraceChecks();
    void typeCheck();
};

void cg_classic2core(Const* aFcn, bool aMatrixRefsOnly);
void cg_scope_classic2core(Scope* aScope, bool aMatrixRefsOnly);
void cg_scope_classic2core_typecheck(Scope* aScope, bool aMatrixRefsOnly);
void cg_classic2core_replaceRefWithVal(Fcn* aFcn);
void cg_scope_pre_classic2core_insert_strip_nodes(Scope* aScope);

} // namespace CG
