#pragma once
// CG::Var: a variable of the IR. A variable stands in one scope (an io scope, a local scope or a
// global one) and lives in that scope's pool; destroying the scope destroys it. Its initial value, if
// any, is a constant.
//
// Variables are many and their tags and initial values few: those two are kept in a record of the
// context beside the variable, and the tag word holds its alignment and io position.

#include <cstdint>

#include "voxr/obj/symbol.hpp"

namespace CG {

class Type;
class Const;
class Scope;
class Fcn;

// A variable is made by its function or its scope, bare in its context's own pool, else in a block with
// its pool's word (see IsPoolWorded).
class Var final : public Symbol {
  public:
    // An io variable leaves its function's inputs or outputs.
    ~Var() override;

    // Its scope's context; out of a scope, that of the pool it lives in.
    CG_Ctx* ctx() const override;
    const char* getTopClassName() const override { return "CG::Var"; }

    MemPool* pool() const { return poolIsCtxs() ? ctxPool() : poolWordedPool(this); }
    // Made bare in its context's own pool (no pool word before it).
    bool poolIsCtxs() const { return hasOwnMark(kPoolOfCtx); }
    // The type is a 32-bit distance link (see distancelink.hpp) in the own word's second half; one
    // beyond reach stands in the context's table.
    Type* type() const {
        const std::int32_t link = ownHalf(kTypeHalf);
        if (link != distancelink::kFar) [[likely]]
            return link ? distancelink::target<Type>(this, link) : nullptr;
        return farType();
    }
    void setType(Type* aType) {
        if (type() != aType)
            putType(aType), edited();
    }
    Const* initialValue() const { return hasOwnMark(kHasInitialValue) ? sideInitialValue() : nullptr; }
    void setInitialValue(Const* aValue);

    bool isReadOnly() const { return has(kReadOnly); }
    void setReadOnly(bool aOn = true) { set(kReadOnly, aOn); }
    bool isConstInC() const { return has(kConstInC); }
    void setConstInC(bool aOn = true) { set(kConstInC, aOn); }
    void setReadOnlyAndConstInC() { set(kReadOnly | kConstInC, true); }
    bool isStaticConst() const { return has(kStaticConst); }
    void setStaticConst(bool aOn = true) { set(kStaticConst, aOn); }
    bool isStaticStorage() const { return has(kStatic); }
    void setStaticStorage(bool aOn = true) { set(kStatic, aOn); }
    bool isTemp() const { return has(kTemp); }
    void setIsTemp(bool aOn = true) { set(kTemp, aOn); }
    bool isAuto() const { return has(kAuto); }
    void setIsAuto(bool aOn = true) { set(kAuto, aOn); }
    bool isAliasFlagSet() const { return has(kAlias); }
    void setAliasFlag(bool aOn = true) { set(kAlias, aOn); }
    bool isAliasSafe() const { return has(kAliasSafe); }
    void setAliasSafe(bool aOn = true) { set(kAliasSafe, aOn); }
    // The alias analysis records what it derived from the graphs: no edit, so nothing goes stale.
    void recordAliasedByAnalysis() { fSubAttrs |= kAlias; }
    void recordAliasSafeByAnalysis() { fSubAttrs |= kAliasSafe; }
    // Neither its address is taken nor is it marked as aliased.
    bool isUnaliased() const { return !isAliasFlagSet(); }
    // -1 when none; few variables have one, so it lives in the side record.
    int alignment() const { return hasOwnMark(kHasAlignment) ? sideAlignment() : -1; }
    void setAlignment(int aAlignment) {
        if (alignment() != aAlignment)
            putAlignment(aAlignment), edited();
    }

    // The function whose scopes hold the variable, or null.
    Fcn* fcn() const;
    // Not in a function's scopes.
    bool isGlobal() const { return fcn() == nullptr; }
    // Copies type, initial value, attributes and public flags of aFrom (not the name or scope).
    virtual void copyPropertiesFrom(const Var* aFrom);
    // Moves the variable to the end of aScope.
    void move(Scope* aScope);
    // Takes the variable out of its scope and destroys it.
    void destroy();

    static bool isa(const CG_Obj* aObj) { return aObj && aObj->id() == CG_VAR; }
    static Var* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Var*>(aObj) : nullptr; }
    static const Var* cast(const CG_Obj* aObj) { return isa(aObj) ? static_cast<const Var*>(aObj) : nullptr; }

  protected:
    TagList** asideTagSlot(bool aMake = false) const override;

  private:
    friend class Fcn;
    friend class Scope;
    MemPool* ctxPool() const;
    // Made bare in aCtx's own pool: the context, which its scopes give, is kept while it is out of them.
    void markPoolOfCtx(CG_Ctx* aCtx) {
        setOwnMark(kPoolOfCtx, true);
        keepFreeCtx(aCtx);
    }
    // aName must be a string of aCtx (or null).
    // The context is the scope's: a variable stands in a scope of aCtx from when it is made.
    Var(CG_Ctx* aCtx, Type* aType, const char* aName) : Symbol(CG_VAR, aName, aCtx) {
        keepTagsAside(nullptr);
        setOwnHalf(kIoPositionHalf, -1);
        std::int32_t units;
        if (distancelink::inReach(this, aType, units)) [[likely]]
            setOwnHalf(kTypeHalf, units);
        else
            setTypeSlow(aCtx, aType);
    }

    static constexpr int kIoPositionHalf = 0;
    static constexpr int kTypeHalf = 1;
    // The variable has a side record while it has had a tag (hasAsideTags), or has an initial value or
    // an alignment.
    static constexpr std::uint8_t kHasInitialValue = kFirstOwnMark;
    static constexpr std::uint8_t kPoolOfCtx = kFirstOwnMark << 1;
    static constexpr std::uint8_t kHasAlignment = kFirstOwnMark << 2;
    bool keepsSide() const { return hasAsideTags() || hasOwnMark(kHasInitialValue | kHasAlignment); }
    struct Side;
    Side* side(bool aMake) const;
    void dropSide();
    void releaseSideIfIdle(Side* aSide);
    Const* sideInitialValue() const;
    int sideAlignment() const;
    void putAlignment(int aAlignment);
    // The type without an edit counted; the slow way, with the context whose table keeps a far one.
    void putType(Type* aType) {
        std::int32_t units;
        if (ownHalf(kTypeHalf) != distancelink::kFar && distancelink::inReach(this, aType, units)) [[likely]]
            setOwnHalf(kTypeHalf, units);
        else
            setTypeSlow(ctx(), aType);
    }
    void setTypeSlow(CG_Ctx* aCtx, Type* aType);
    Type* farType() const;
    void dropFarType();
    // Position among its function's io variables (kept by the function), -1 when none.
    int ioPosition() const { return ownHalf(kIoPositionHalf); }
    void setIoPosition(int aPosition) { setOwnHalf(kIoPositionHalf, aPosition); }
    enum : std::uint8_t {
        kReadOnly = 1,
        kConstInC = 2,
        kStaticConst = 4,
        kStatic = 8,
        kTemp = 16,
        kAuto = 32,
        kAlias = 64,
        kAliasSafe = 128,
    };
    bool has(std::uint8_t aBits) const { return (fSubAttrs & aBits) != 0; }
    void set(std::uint8_t aBits, bool aOn) {
        const std::uint8_t attrs = aOn ? (fSubAttrs | aBits) : (fSubAttrs & ~aBits);
        if (attrs != fSubAttrs)
            fSubAttrs = attrs, edited();
    }
    void edited() const { cg_obj_note_shared_edit(this); }
};

// Makes variables in a scope (the scope's pool).
template <> struct IsPoolWorded<Var> : std::true_type {};

class VarFactory {
  public:
    VarFactory(CG_Ctx* aCtx, Scope* aScope) : fCtx(aCtx), fScope(aScope) {}
    Scope* scope() const { return fScope; }
    void setScope(Scope* aScope) { fScope = aScope; }
    // aName is interned; null makes an unnamed variable.
    Var* createVar(Type* aType, const char* aName);

  private:
    CG_Ctx* fCtx;
    Scope* fScope;
};

} // namespace CG

CG::Var* cg_var_create(CG::Scope* aScope, CG::Type* aType, const char* aName);
// Destroys the variable; the pool argument is accepted for the callers' form (the variable knows its block).
void cg_var_destroy(CG::Var* aVar, MemPool* aPool = nullptr);
const char* cg_var_name(const CG::Var* aVar);
CG::Type* cg_var_type(const CG::Var* aVar);
CG::Var* cg_var(CG_Obj* aObj);
void cg_var_move_to_new_scope(CG::Var* aVar, CG::Scope* aScope);
void cg_var_set_initial_value(CG::Var* aVar, CG::Const* aValue);
void cg_var_set_type(CG::Var* aVar, CG::Type* aType);
