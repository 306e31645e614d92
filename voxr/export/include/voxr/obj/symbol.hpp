#pragma once
// CG::Symbol: the base of the named IR objects that live in scopes (types, constants, variables).
//
// A symbol belongs to at most one scope, in whose ordered list it stands. Its name is a string of the
// scope's context (cg_string_create), so names compare by identity. Its memory is that of the pool it
// was allocated from (normally its first scope's pool); moving it to another scope does not move it.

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
    Symbol(CG_ObjId aId, const char* aName) : CG_Obj(aId), fName(aName) {}
    ~Symbol() override;

    CG_Ctx* ctx() const override;
    const char* getTopClassName() const override { return "CG::Symbol"; }

    const char* name() const { return fName; }
    // aName must be a string of the symbol's context (or null).
    void setName(const char* aName);
    Scope* scope() const { return fScope; }
    Symbol* next() const { return fScope && fLinks.fNext ? linkedSymbol(fLinks.fNext) : nullptr; }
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
    // (or the one keepFreeCtx gave), for a class that finds its pool through it.
    CG_Ctx* freeCtx() const { return fScope ? nullptr : fFreeCtx; }
    void keepFreeCtx(CG_Ctx* aCtx) {
        if (!fScope)
            fFreeCtx = aCtx;
    }

  private:
    friend class Scope;
    enum : std::uint8_t { kExported = 1, kImported = 2, kPrivate = 4, kStatic = 8 };
    void setAttr(std::uint8_t aBit, bool aOn) {
        const std::uint8_t attrs = aOn ? (fAttrs | aBit) : (fAttrs & ~aBit);
        if (attrs != fAttrs)
            fAttrs = attrs, cg_obj_note_shared_edit(this);
    }

    // A link to another symbol of the scope in 32 bits: its distance from this symbol in 8-byte units.
    // Symbols mostly lie in one pool of their context; one beyond that reach is kFarLink here and its
    // address is in the context's table (its key: the link's address).
    static constexpr std::int32_t kFarLink = distancelink::kFar;
    Symbol* linkedSymbol(const std::int32_t& aLink) const {
        if (aLink != kFarLink) [[likely]]
            return distancelink::target<Symbol>(this, aLink);
        return farLinked(&aLink);
    }
    Symbol* farLinked(const std::int32_t* aLink) const;
    // Sets aLink (fLinks.fPrev or fLinks.fNext, in a scope) to aTo; null only for the next.
    void setLinked(std::int32_t& aLink, const Symbol* aTo) {
        std::int32_t units;
        if (aLink != kFarLink && distancelink::inReach(this, aTo, units)) [[likely]]
            aLink = units;
        else
            setLinkedSlow(aLink, aTo);
    }
    void setLinkedSlow(std::int32_t& aLink, const Symbol* aTo);
    // The symbol before (the head's: the last of the scope, itself when alone) and after (0: none).
    Symbol* prevLinked() const { return linkedSymbol(fLinks.fPrev); }
    Symbol* nextLinked() const { return fLinks.fNext ? linkedSymbol(fLinks.fNext) : nullptr; }
    void setPrev(const Symbol* aTo) { setLinked(fLinks.fPrev, aTo); }
    void setNext(const Symbol* aTo) { setLinked(fLinks.fNext, aTo); }
    // Takes the links out of the context's table before they give way to the free word.
    void dropFarLinks();

    const char* fName = nullptr;
    Scope* fScope = nullptr;
    union {
        struct {
            std::int32_t fPrev;
            std::int32_t fNext;
        } fLinks;       // in a scope
        CG_Ctx* fFreeCtx = nullptr; // out of every scope (see freeCtx)
    };
};

// A pointer to a symbol may point at a variable (see IsPoolWorded).
template <> struct MayBePoolWorded<Symbol> : std::true_type {};

} // namespace CG

// The symbol aObj is, or null.
inline CG::Symbol* cg_symbol(CG_Obj* aObj) {
    return CG::Symbol::cast(aObj);
}
