#pragma once
// The engine of every lowering of a scope or a function. CG::LoweringBase is the set of decisions a
// concrete lowering takes; CG::LoweringBaseImpl is the walk that visits each symbol once, asks the
// decisions, records the answer in a replacement map and rewrites the references in the graphs.
//
// A symbol is in one of four states in the replacement map: not visited (no entry), frozen (entry to
// null: left as it is), replaced (entry to its replacement; a variable or function retyped in place is
// replaced by itself) or eliminated (entry to the elimination marker). Obsolete symbols are not deleted
// one by one: they go into a junk scope that goes as a whole.

#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "krav_xform/dom_core/lowering/valuelowering.hpp"
#include "voxr/const/value.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

class Fcn;
class Cfg;
class Expr;
class Const;
class Var;

class LoweringBase {
  public:
    // Each lower* answers true when the symbol changed, with the replacement in *aOut (null: the
    // symbol is eliminated).
    virtual bool lowerConst(Const* aConst, Const** aOut) = 0;
    virtual bool lowerVar(Var* aVar, Var** aOut) = 0;
    virtual bool lowerType(Type* aType, Type** aOut) = 0;
    virtual bool legalToLower(Symbol* aSym) = 0;
    virtual bool safeToPrune(Symbol* aSym) = 0;
    virtual ~LoweringBase() = default;
};

namespace LoweringHelperLocal {
// The elimination marker's class: a symbol of no real kind that is never in a scope.
class BogusSymbol final : public Symbol {
  public:
    BogusSymbol() : Symbol(CG_BOGUS) {}
};
} // namespace LoweringHelperLocal

// A constant about to be rebuilt for its lowered type (the first steps every lowerConst shares).
struct ConstRebuild {
    enum Kind { Unchanged, Eliminated, Rebuild };
    Kind kind = Unchanged;
    Type* type = nullptr; // the lowered type
    Ref<Value> fresh;     // an empty value of it
    Ref<Value> old;       // the constant's own value
    Scope* scope = nullptr; // where the new constant goes: the constant's own scope when the lowered
                            // type's scope holds it, else the type's
    // What lowerConst answers when there is nothing to rebuild (*aOut null for an eliminated type).
    bool finish(Const** aOut) const {
        if (kind == Eliminated)
            *aOut = nullptr;
        return kind == Eliminated;
    }
};

class LoweringBaseImpl {
  public:
    LoweringBaseImpl(const LoweringBaseImpl&) = delete;
    LoweringBaseImpl& operator=(const LoweringBaseImpl&) = delete;
    virtual ~LoweringBaseImpl();

    // Queries of the replacement map.
    bool replacement(Symbol* aSym, Symbol** aOut);
    bool alreadyLowered(Symbol* aSym);
    bool wasChanged(Symbol* aSym);
    bool wasEliminated(Symbol* aSym);
    CG_Ctx* ctx() const { return fCtx; }
    MemPool* pool() { return fPool; }
    TypeLowering& typeLowering() const { return fTypeLowering; }
    ValueLowering& valueLowering() const { return *fValueLowering; }
    const ValueFactory* valueFactory() const { return &fValueFactory; }

    // The walk.
    bool lowerSymbol(Symbol* aSym, Symbol** aOut);
    bool lowerScopeTree(Scope* aScope);
    // The default decisions.
    bool lowerType(Type* aType, Type** aOut);
    bool lowerVar(Var* aVar, Var** aOut);
    bool lowerConst(Const* aConst, Const** aOut);
    ConstRebuild beginConstRebuild(Const* aConst);
    bool legalToLower(Symbol* aSym);
    bool lowerFcnData(Fcn* aFcn, Fcn** aOut) { return lowerFcnDataDefault(aFcn, aOut); }
    bool lowerFcnDataDefault(Fcn* aFcn, Fcn** aOut);
    bool lowerFcnCfg(Fcn* aFcn, Fcn* aLoweredFcn) { return lowerFcnCfgDefault(aFcn, aLoweredFcn); }
    bool lowerFcnCfgDefault(Fcn* aFcn, Fcn* aLoweredFcn);
    // Lowers a function's interface, then the references in its graph.
    void processFcn(Fcn* aFcn);
    void fixupIOScope(Scope* aIoScope);
    // Retype expressions in place through the type decisions.
    void lowerExprTrivial(Expr* aExpr);
    void lowerFcnTrivial(Fcn* aFcn);

    // Turns a raw map value into a result: null (frozen) gives aSym and false, the marker null and true.
    static bool decodeReplacementValue(Symbol* aSym, Symbol** aValue);
    static Symbol* eliminationMarker();

  protected:
    // aValueLowering may be null for a lowering in which no constant changes type; a structural one
    // stands in then.
    LoweringBaseImpl(CG_Ctx* aCtx, TypeLowering& aTypeLowering, ValueLowering* aValueLowering);
    void setLoweringBase(LoweringBase* aBase) { fLoweringBase = aBase; }
    LoweringBase* loweringBase() const { return fLoweringBase; }
    int ticks() const { return fTicks; }
    IdMap<Symbol*, Symbol*>* replacements() { return fReplacements; }
    // Moves a symbol into the junk scope (constants wait in a list: they belong to the context's table).
    void junkIt(Symbol* aSym);
    void destroyJunkScope();

  private:
    void replaceSymbol(Symbol* aSym, Symbol* aReplacement);
    void eliminateSymbol(Symbol* aSym);
    void freezeSymbol(Symbol* aSym);
    bool lowerScope(Scope* aScope);
    bool lowerCfg(Cfg* aCfg);

    MemPool* fPool;
    CG_Ctx* fCtx;
    LoweringBase* fLoweringBase = nullptr;
    Fcn* fCurrentFcn = nullptr;
    IdMap<Symbol*, Symbol*>* fReplacements;
    IdMap<Scope*, bool>* fLoweredScopes;
    Scope* fJunkScope = nullptr;
    Const** fJunkConsts = nullptr;
    int fNumJunkConsts = 0;
    int fJunkConstsCap = 0;
    int fEliminations = 0;
    int fTicks = 0;
    TypeLowering& fTypeLowering;
    ValueLowering* fValueLowering;
    ValueFactory fValueFactory;
};

// The scope a symbol belongs to: the scope whose list holds it, or for a constant or a type (which
// stand in no list) the scope it was made for.
Scope* cg_symbol_home_scope(const Symbol* aSym);

// Whether aInner is aOuter or lies below it (a null aOuter, the context, holds every scope).
bool cg_scope_tree_contains(const Scope* aOuter, const Scope* aInner);

} // namespace CG
