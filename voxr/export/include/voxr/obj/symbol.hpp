#pragma once
// CG::Symbol: the base of the named IR objects that live in scopes (types, constants, variables).
//
// A symbol belongs to at most one scope, in whose ordered list it stands. Its name is a string of the
// scope's context (cg_string_create), so names compare by identity. Its memory is that of the pool it
// was allocated from (normally its first scope's pool); moving it to another scope does not move it.
//
// Its name, its scope and its neighbours are 32-bit links, distances in 8-byte units (the context's
// strings lie 8-byte aligned); one beyond reach is kept in the context's table of far links.

#include <climits>
#include <cstdint>

#include "voxr/obj/obj.hpp"
#include "voxr/util_prim/distancelink.hpp"

namespace CG {

class Scope;

class Symbol : public CG_Obj {
  public:
    // A free symbol with every field empty (markers use kind CG_BOGUS).
    explicit Symbol(CG_ObjId aId) : CG_Obj(aId) {}
    // aCtx (or null) is the context a name beyond reach is kept in while the symbol is in no scope.
    Symbol(CG_ObjId aId, const char* aName, CG_Ctx* aCtx = nullptr) : CG_Obj(aId) {
        fFreeCtx = aCtx;
        putName(aName);
    }
    ~Symbol() override;

    CG_Ctx* ctx() const override;
    const char* getTopClassName() const override { return "CG::Symbol"; }

    const char* name() const {
        if (fNameLink > kFreeName) [[likely]]
            return fNameLink ? distancelink::target<const char>(this, fNameLink) : nullptr;
        return farName();
    }
    // aName must be a string of the symbol's context (or null).
    void setName(const char* aName);
    Scope* scope() const {
        if (fScopeLink != kFarLink) [[likely]]
            return fScopeLink ? distancelink::target<Scope>(this, fScopeLink) : nullptr;
        return fFarScope;
    }
    Symbol* next() const { return fScopeLink ? nextLinked() : nullptr; }
    Symbol* prev() const;

    bool isExported() const { return fAttrs & kExported; }
    void setIsExported(bool aOn) { setAttr(kExported, aOn); }
    bool isImported() const { return fAttrs & kImported; }
    void setIsImported(bool aOn) { setAttr(kImported, aOn); }
    bool isPrivate() const { return fAttrs & kPrivate; }
    void setIsPrivate(bool aOn) { setAttr(kPrivate, aOn); }
    bool isStatic() const { return fAttrs & kStatic; }
    void setIsStatic(bool aOn) { setAttr(kStatic, aOn); }

    static bool isa(const CG_Obj* aObj) { return aObj && cg_obj_kind_is_symbol(aObj->id()); }
    static Symbol* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Symbol*>(aObj) : nullptr; }
    static const Symbol* cast(const CG_Obj* aObj) {
        return isa(aObj) ? static_cast<const Symbol*>(aObj) : nullptr;
    }

  private:
    // The two bytes first, so that they take the room the base leaves after its narrow fields: the
    // symbol's attributes and a byte of attributes of the derived class.
    std::uint8_t fAttrs = 0;

  protected:
    std::uint8_t fSubAttrs = 0;
    // The attribute byte's high bits are marks of the derived class's own bookkeeping: setting one is
    // no edit.
    static constexpr std::uint8_t kFirstOwnMark = 16;
    bool hasOwnMark(std::uint8_t aBit) const { return (fAttrs & aBit) != 0; }
    void setOwnMark(std::uint8_t aBit, bool aOn) {
        fAttrs = aOn ? static_cast<std::uint8_t>(fAttrs | aBit) : static_cast<std::uint8_t>(fAttrs & ~aBit);
    }
    // Out of every scope a symbol's links are free: their word holds the context of the scope it left
    // (or the one it was made with, or keepFreeCtx gave), for a class that finds its pool through it.
    CG_Ctx* freeCtx() const { return fScopeLink || fNameLink == kFreeName ? nullptr : fFreeCtx; }
    void keepFreeCtx(CG_Ctx* aCtx) {
        if (fScopeLink)
            return;
        if (fNameLink > kFreeName) [[likely]]
            fFreeCtx = aCtx;
        else
            keepFreeCtxSlow(aCtx);
    }

  private:
    friend class Scope;
    enum : std::uint8_t { kExported = 1, kImported = 2, kPrivate = 4, kStatic = 8 };
    void setAttr(std::uint8_t aBit, bool aOn) {
        const std::uint8_t attrs = aOn ? (fAttrs | aBit) : (fAttrs & ~aBit);
        if (attrs != fAttrs)
            fAttrs = attrs, cg_obj_note_shared_edit(this);
    }

    // A link beyond reach is kFarLink. Symbols mostly lie in one pool of their context; a neighbour
    // beyond reach is in the context's table, its key the link's address. A scope beyond reach takes the
    // links' word (the symbol then keeps both neighbours in the table). A name beyond reach is in the
    // table of the context named by scope or free word; a free symbol of no context keeps it in the
    // free word (kFreeName).
    static constexpr std::int32_t kFarLink = distancelink::kFar;
    static constexpr std::int32_t kFreeName = distancelink::kFar + 1;
    static bool nearLink(const void* aFrom, const void* aTo, std::int32_t& aUnits) {
        return distancelink::inReach(aFrom, aTo, aUnits) && aUnits != kFreeName;
    }
    bool scopeIsFar() const { return fScopeLink == kFarLink; }
    Symbol* linkedSymbol(const std::int32_t& aLink) const {
        if (aLink != kFarLink) [[likely]]
            return distancelink::target<Symbol>(this, aLink);
        return farLinked(&aLink);
    }
    Symbol* farLinked(const std::int32_t* aLink) const;
    // Sets aLink (fLinks.fPrev or fLinks.fNext, in a scope) to aTo; null only for the next.
    void setLinked(std::int32_t& aLink, const Symbol* aTo) {
        std::int32_t units;
        if (aLink != kFarLink && !scopeIsFar() && nearLink(this, aTo, units)) [[likely]]
            aLink = units;
        else
            setLinkedSlow(aLink, aTo);
    }
    void setLinkedSlow(std::int32_t& aLink, const Symbol* aTo);
    // The symbol before (the head's: the last of the scope, itself when alone) and after (null: none).
    Symbol* prevLinked() const {
        if (!scopeIsFar()) [[likely]]
            return linkedSymbol(fLinks.fPrev);
        return farLinked(&fLinks.fPrev);
    }
    Symbol* nextLinked() const {
        if (!scopeIsFar()) [[likely]]
            return fLinks.fNext ? linkedSymbol(fLinks.fNext) : nullptr;
        return farLinked(&fLinks.fNext);
    }
    void setPrev(const Symbol* aTo) { setLinked(fLinks.fPrev, aTo); }
    void setNext(const Symbol* aTo) { setLinked(fLinks.fNext, aTo); }
    // Into aScope (null: out of every scope; the links' word is then free) with no neighbour.
    void putScope(Scope* aScope, CG_Ctx* aFreeCtx) {
        std::int32_t units;
        if (!aScope) {
            fScopeLink = 0;
            fFreeCtx = aFreeCtx;
        } else if (nearLink(this, aScope, units)) [[likely]] {
            fScopeLink = units;
            fLinks = {0, 0}; // the free word gives way: itself before, none after
        } else {
            putFarScope(aScope);
        }
    }
    void putFarScope(Scope* aScope);
    void keepFreeCtxSlow(CG_Ctx* aCtx);
    // Takes the links out of the context's table before they give way to the free word.
    void dropFarLinks();
    // The context whose table keeps the name beyond reach: the scope's, else the free word's.
    CG_Ctx* nameCtx() const;
    // Sets the name's link (the context's table entry of a far one made or dropped) with no edit counted.
    void putName(const char* aName) {
        std::int32_t units;
        if (nearLink(this, aName, units)) [[likely]]
            fNameLink = units;
        else
            putFarName(aName);
    }
    void dropName() {
        if (fNameLink <= kFreeName) [[unlikely]]
            dropFarName();
        fNameLink = 0;
    }
    void putFarName(const char* aName);
    void dropFarName();
    const char* farName() const;

    std::int32_t fNameLink = 0;
    std::int32_t fScopeLink = 0;
    union {
        struct {
            std::int32_t fPrev;
            std::int32_t fNext;
        } fLinks;                   // in a near scope
        Scope* fFarScope;           // in a scope beyond reach
        CG_Ctx* fFreeCtx = nullptr; // out of every scope (see freeCtx)
        const char* fFreeName;      // out of every scope, of no context, with a name beyond reach
    };
};

// A pointer to a symbol may point at a variable (see IsPoolWorded).
template <> struct MayBePoolWorded<Symbol> : std::true_type {};

} // namespace CG

// The symbol aObj is, or null.
inline CG::Symbol* cg_symbol(CG_Obj* aObj) {
    return CG::Symbol::cast(aObj);
}
