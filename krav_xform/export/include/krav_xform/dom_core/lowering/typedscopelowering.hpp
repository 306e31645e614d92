#pragma once
// The two public drivers of the lowering engine. CG::TypedScopeLowering lowers a whole scope tree and
// afterwards deletes what the lowering made obsolete; CG::TypedFcnLowering lowers one function at a
// time. A concrete lowering derives from one of them and overrides a few decisions.
//
// Calling order for a scope: construct the type lowering (and value lowering), construct the driver,
// lower() once, optionally lowerScopeFcnsTrivial(), then prune() or pruneConstants(), then destroy the
// driver and afterwards the lowerings.

#include <memory>

#include <boost/shared_ptr.hpp>

#include "krav_xform/dom_core/lowering/loweringbase.hpp"

namespace CG {

class TypedScopeLoweringImpl;
class TypedFcnLoweringImpl;

class TypedScopeLowering : public LoweringBase {
  public:
    // aCtx and aPool are not used: the scope's context is. aValueLowering may be null for a lowering in
    // which no constant changes type. Both lowerings stay the caller's and must outlive the driver.
    TypedScopeLowering(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypeLowering,
                       ValueLowering* aValueLowering);
    TypedScopeLowering(const TypedScopeLowering&) = delete;
    TypedScopeLowering& operator=(const TypedScopeLowering&) = delete;

    bool legalToLower(Symbol* aSym) override;
    bool safeToPrune(Symbol* aSym) override;
    ~TypedScopeLowering() override;
    virtual void lower();
    virtual void prune();

    bool alreadyLowered(Symbol* aSym);
    bool replacement(Symbol* aSym, Symbol** aOut);
    bool wasChanged(Symbol* aSym);
    bool wasEliminated(Symbol* aSym);
    void lowerExprTrivial(Expr* aExpr);
    void lowerFcnTrivial(Fcn* aFcn);
    // Retypes the expressions of every function of the scope tree.
    void lowerScopeFcnsTrivial();
    // prune() restricted to constants and functions.
    void pruneConstants();
    Scope* scope() const;

  protected:
    bool lowerConst(Const* aConst, Const** aOut) override;
    bool lowerVar(Var* aVar, Var** aOut) override;
    bool lowerType(Type* aType, Type** aOut) override;
    virtual bool lowerFcnData(Fcn* aFcn, Fcn** aOut);
    virtual bool lowerFcnCfg(Fcn* aFcn, Fcn* aLoweredFcn);
    virtual bool lowerSymbol(Symbol* aSym, Symbol** aOut);

    CG_Ctx* ctx() const;
    MemPool* pool() const;
    TypeLowering& typeLowering() const;
    ValueLowering& valueLowering() const;
    const ValueFactory* valueFactory() const;
    ConstRebuild beginConstRebuild(Const* aConst);
    void fixupIOScope(Scope* aIoScope);
    bool lowerScopeTree(Scope* aScope);
    bool lowerFcnDataDefault(Fcn* aFcn, Fcn** aOut);
    bool lowerFcnCfgDefault(Fcn* aFcn, Fcn* aLoweredFcn);
    int ticks() const;

  private:
    friend class TypedScopeLoweringImpl;
    TypedScopeLoweringImpl* fImpl;
};

class TypedFcnLowering : public LoweringBase {
  public:
    TypedFcnLowering(CG_Ctx* aCtx, std::unique_ptr<TypeLowering> aTypeLowering,
                     std::unique_ptr<ValueLowering> aValueLowering);
    // Copies share one implementation (and so one replacement map).
    TypedFcnLowering(const TypedFcnLowering&) = default;
    TypedFcnLowering& operator=(const TypedFcnLowering&) = default;
    ~TypedFcnLowering() override;

    void processFcn(Fcn* aFcn) const;
    bool alreadyLowered(Symbol* aSym);
    bool replacement(Symbol* aSym, Symbol** aOut);
    bool wasChanged(Symbol* aSym);
    bool wasEliminated(Symbol* aSym);

  protected:
    bool lowerConst(Const* aConst, Const** aOut) override;
    bool lowerVar(Var* aVar, Var** aOut) override;
    bool lowerType(Type* aType, Type** aOut) override;
    bool legalToLower(Symbol* aSym) override;
    bool safeToPrune(Symbol* aSym) override;
    virtual bool lowerFcnData(Fcn* aFcn, Fcn** aOut);
    virtual bool lowerFcnCfg(Fcn* aFcn, Fcn* aLoweredFcn);
    virtual bool lowerSymbol(Symbol* aSym, Symbol** aOut);
    void lowerExprTrivial(Expr* aExpr);
    void lowerFcnTrivial(Fcn* aFcn);
    MemPool* pool() const;

  private:
    boost::shared_ptr<TypedFcnLoweringImpl> fImpl;
};

} // namespace CG
