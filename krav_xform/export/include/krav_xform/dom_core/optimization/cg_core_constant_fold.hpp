#pragma once
// The constant folder: constant sub-expressions, conditional expressions and branches of one core-form
// function are handed to the interpreter, and the constants it answers replace them. The use-def form
// answers reads of locals from their unique reaching definition and repeats while branches fold.

#include <cstdint>
#include <string>

#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/util_prim/pair.hpp"

namespace CGI {
class Interp;
class QyArrayPool;
} // namespace CGI

namespace CG {

class Cfg;
class Node;
class Expr;
class UseDef;

class ConstantFold {
  public:
    ConstantFold(Const* aFcn, unsigned int aTimeoutLimit, std::uint64_t aMemoryLimit,
                 CGI::ImportControl* aImportControl, CGI::VarEnv* aVarEnv, CGI::QyArrayPool* aArrayPool,
                 MemPool* aPool);
    ~ConstantFold();
    ConstantFold(const ConstantFold&) = delete;
    ConstantFold& operator=(const ConstantFold&) = delete;

    // first: IR nodes removed; second: branch statements folded.
    Pair<int, int> cf_cfg();
    int cf_expr(Node* aNode, int aIndex);
    bool cf_cond(Node* aNode);
    // The constant of an expression without changing the IR; null when it is not one.
    Const* cf_expr_trivial(Node* aExpr, bool& aHoistableCheck);

    void visit(Node* aNode);
    bool was_visited(Node* aNode) const;

    void set_allow_type_change(bool aOn) { fAllowTypeChange = aOn; }
    bool allow_type_change() const { return fAllowTypeChange; }
    void set_allow_check_folding(bool aOn) { fAllowCheckFolding = aOn; }
    bool allow_check_folding() const { return fAllowCheckFolding; }
    void set_allow_errors(bool aOn);
    bool allow_errors() const;
    void set_allow_enum_conversions(bool aOn);
    bool allow_enum_conversions() const;
    unsigned int set_timeout_limit(unsigned int aLimit);
    unsigned int get_timeout_limit() const;
    void reset_timeout_count();
    bool constant_folding_timed_out() const;
    bool out_of_memory() const;
    void clear_function_cache();

    MemPool* pool() const { return fPoolUsed; }
    Cfg* cfg() const { return fCfg; }
    CGI::Interp* interp() const { return fInterp; }

  private:
    bool cf_expr_recursive(Node* aParent, int aIndex);
    void cf_expr_plain(Node* aParent, int aIndex);
    bool cf_expr_conditional(Node* aParent, int aIndex);
    bool should_fold_constant_expr(Node* aNode) const;
    bool node_is_constant(Node* aNode, bool& aHoistableCheck);
    bool expr_is_constant(Node* aNode, bool& aHoistableCheck);
    Const* internal_most_readable_const(Node* aNode, Const* aConst) const;

    Const* fFcn;
    Cfg* fCfg;
    CG_Ctx* fCtx;
    ManagedCGPool fPool;
    CGI::VarEnv* fVarEnv;
    CGI::ImportControl* fImportControl;
    bool fAllowTypeChange = true;
    bool fAllowCheckFolding = true;
    CGI::Interp* fInterp = nullptr;
    int fTicks = 0;
    MemPool* fPoolUsed;
    PtrSet* fVisited = nullptr; // only while cf_cfg runs
};

// Callees the use-def folder may evaluate: intrinsics only.
class CoreImportControl : public CGI::ImportControl {
  public:
    CoreImportControl() : CGI::ImportControl(nullptr) {}
    bool import_fcn(Const* aFcn) override;
};

// Reads of locals answered from their unique reaching definition, folded on first use.
class CoreUseDefVarEnv : public CGI::VarEnv {
  public:
    CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool);
    ~CoreUseDefVarEnv() override;
    LookupResult lookupVarExpr(VarExpr* aExpr) override;
    LookupResult lookupExpr(Expr*) override { return LookupResult(); }
    void setConstantFold(ConstantFold* aFold) { fConstantFold = aFold; }

  private:
    Node* uniqueReachingDef(VarExpr* aExpr) const;

    Const* fFcn;
    UseDef* fUseDef;
    ConstantFold* fConstantFold;
    MemPool* fPool;
};

int core_constant_fold_fcn_ud(Const* aFcn, CGI::QyArrayPool* aPool, bool aAllowCheckFolding);
int core_constant_fold_module_ud(Scope* aScope, CGI::QyArrayPool* aPool, bool aAllowCheckFolding);

namespace transform {

class ConstantFold : public ::CG::FcnTransform {
  public:
    ConstantFold() = default;
    std::string name() const override { return "ConstantFold"; }
    int ticks() const { return fTicks; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    mutable int fTicks = 0;
};

class ConstantFoldUD : public ::CG::ScopeTransform {
  public:
    ConstantFoldUD() = default;
    std::string name() const override { return "ConstantFoldUD"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform
} // namespace CG
