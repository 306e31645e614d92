#pragma once
// CG_Obj: the base of every IR object (symbols, scopes, nodes, graphs ...).
//
// An object knows its kind (id()), carries one 32-bit flag word and one tag word. IR objects live in
// the memory pool they were allocated from and go with it; destroying an object drops its tags.
//
// The flag word has two views over one representation:
//  - the flag view: flag value f is stored as f << 8, so flags() == rawFlags() >> 8. The 22 public flag
//    bits (kPublicFlagMask, raw bits 8..29) are what setFlags/clearFlags/assignFlags/copyFlagsFrom
//    work on; flag values 0x400000 and 0x800000 land on raw bits 30 and 31, outside the public set.
//  - the raw view: the whole 32-bit word, bit by bit. Raw bits 0..7 are private to the IR library
//    (the visited and done marks live there) and no flag operation reaches them.
// So raw bit 29 is flag 0x200000, raw bit 17 is flag 0x200 and raw bit n is flag 1 << (n - 8).

#include <cstddef>
#include <cstdint>

#include "voxr/util_prim/poolowned.hpp"

struct CG_Ctx;
struct MemPool;

enum CG_ObjId : std::uint16_t {
#define CG_OBJ_KIND(name, code, text, isSymbol) name = code,
#include "voxr/obj/objkind.def"
};

// Printed name of a kind ("Type", "Scope" ...); unknown kinds print as "Obj(k)".
const char* cg_obj_kind_name(int aKind, char (&aBuffer)[24]);
const char* cg_obj_kind_name(int aKind); // known kinds only; null otherwise
bool cg_obj_kind_is_symbol(int aKind);

namespace CG {
class TagList;
class Tag;
} // namespace CG

struct CG_Obj {
    static constexpr std::uint32_t kPublicFlagMask = 0x3FFFFFu; // in the flag view
    static constexpr int kFlagShift = 8;
    static constexpr std::uint32_t kRawVisited = 1u << 0;
    static constexpr std::uint32_t kRawDone = 1u << 1;
    // Set once the object has put something in a table of its class or graph (an aside tag; for nodes
    // also a far link, slot, type or definition, or auxiliary words), and never cleared: a clear bit lets
    // an object be dropped without looking there.
    static constexpr std::uint32_t kRawKeptAside = 1u << 3;

    explicit CG_Obj(CG_ObjId aId) : fKind(aId) {}
    CG_Obj(const CG_Obj&) = delete;
    CG_Obj& operator=(const CG_Obj&) = delete;
    virtual ~CG_Obj();

    // The context the object belongs to; null for free-standing objects such as markers.
    virtual CG_Ctx* ctx() const { return nullptr; }
    // The object's kind (a CG_ObjId code).
    virtual int id() const { return fKind & kKindMask; }

    virtual void markVisited() { fFlagWord |= kRawVisited; }
    virtual void markNotVisited() { fFlagWord &= ~kRawVisited; }
    virtual bool visited() const { return (fFlagWord & kRawVisited) != 0; }
    virtual void markDone() { fFlagWord |= kRawDone; }
    virtual void markNotDone() { fFlagWord &= ~kRawDone; }
    virtual bool done() const { return (fFlagWord & kRawDone) != 0; }
    // Takes the public flags of aFrom; private bits stay.
    virtual void copyFlagsFrom(const CG_Obj* aFrom);
    virtual int getSerializationVersion() const { return 1; }
    virtual const char* getTopClassName() const { return "CG_Obj"; }
    // Archives are not supported by this IR; the object translates to itself.
    virtual CG_Obj* translateObjUsingArchiveRecursively(void* /*aArchive*/) { return this; }
    // Hash and equality for value-keyed tables (the context's constant table); identity by default.
    virtual std::size_t hashCode() const;
    virtual bool hashEquals(const CG_Obj* aOther) const { return aOther == this; }

    // Flag view.
    std::uint32_t flags() const { return fFlagWord >> kFlagShift; }
    bool flagsTest(std::uint32_t aFlags) const { return (flags() & aFlags) != 0; }
    void setFlags(std::uint32_t aFlags) { fFlagWord |= toRaw(aFlags); }
    void clearFlags(std::uint32_t aFlags) { fFlagWord &= ~toRaw(aFlags); }
    // Replaces the public flags by aFlags; private bits and raw bits 30/31 are kept.
    void assignFlags(std::uint32_t aFlags) {
        const std::uint32_t pub = kPublicFlagMask << kFlagShift;
        fFlagWord = (fFlagWord & ~pub) | ((aFlags << kFlagShift) & pub);
    }

    // Raw view.
    std::uint32_t rawFlags() const { return fFlagWord; }
    bool rawFlagIsSet(int aBit) const { return aBit >= 0 && aBit < 32 && ((fFlagWord >> aBit) & 1u); }
    void setRawFlags(std::uint32_t aMask) { fFlagWord |= aMask; }
    // Neither clears kRawKeptAside.
    void clearRawFlags(std::uint32_t aMask) { fFlagWord &= ~(aMask & ~kRawKeptAside); }
    void assignRawFlags(std::uint32_t aWord) { fFlagWord = aWord | (fFlagWord & kRawKeptAside); }

    // Tag word: the object's list of tags (null when it has none). tagPointer's word stays where it is
    // while the object lives.
    CG::TagList* tag() const { return !(fKind & kTagsAside) ? fWord.fTags : asideTags(); }
    CG::TagList** tagPointer() { return !(fKind & kTagsAside) ? &fWord.fTags : makeAsideTagSlot(); }
    // The object's tag of a handler kind (see CG::Tag::Kind), or null.
    CG::Tag* tag(int aKind) const;

    // Records that this object replaces aFrom: tags whose category asks for it follow, and the tag
    // handlers are told.
    void derivedFrom(const CG_Obj* aFrom);
    // Takes aFrom's attributes: its public flags and copies of all its tags.
    void copy(const CG_Obj* aFrom);
    // Takes copies of aFrom's tags (of the categories and kinds this object has none of); the copies form
    // this object's own chain, so neither object's tags go with the other.
    void copyTags(const CG_Obj* aFrom);

  protected:
    static std::uint32_t toRaw(std::uint32_t aFlags) { return aFlags << kFlagShift; }

    // A class of many objects of which few have tags (nodes, edges) keeps their tags in a table of its own
    // and the tag word for a field of its own: its constructor calls keepTagsAside, its destructor drops
    // the tags, and it answers asideTagSlot for an object that hasAsideTags.
    void keepTagsAside(void* aOwnWord) { fKind |= kTagsAside, fWord.fOwn = aOwnWord; }
    void* ownWord() const { return fWord.fOwn; }
    // The own word as two 32-bit halves.
    std::int32_t ownHalf(int aIndex) const { return fWord.fHalves[aIndex]; }
    void setOwnHalf(int aIndex, std::int32_t aValue) { fWord.fHalves[aIndex] = aValue; }
    bool hasAsideTags() const { return (fKind & kHasAsideTags) != 0; }
    // The object's tag word in its class's table; made (null) when aMake, else null when there is none.
    virtual CG::TagList** asideTagSlot(bool aMake = false) const;
    // A class whose objects are all of one kind answers id() itself and may keep a number of its own
    // in the bits of the kind (below kKindMask).
    static constexpr std::uint16_t kKindMask = 0x3fff;
    std::uint16_t kindBits() const { return fKind & kKindMask; }
    void setKindBits(std::uint16_t aBits) {
        fKind = static_cast<std::uint16_t>((fKind & ~kKindMask) | (aBits & kKindMask));
    }

  private:
    static constexpr std::uint16_t kTagsAside = 0x8000;
    static constexpr std::uint16_t kHasAsideTags = 0x4000;
    CG::TagList** makeAsideTagSlot();
    CG::TagList* asideTags() const;

    // The narrow fields last: a derived class may put a small field of its own in the room after them.
    union {
        CG::TagList* fTags = nullptr;
        void* fOwn;
        std::int32_t fHalves[2];
    } fWord;
    std::uint32_t fFlagWord = 0;
    std::uint16_t fKind; // a CG_ObjId, and whether the tags are kept aside
};

// A pointer to an object may point at a variable or a scope (see IsPoolWorded).
template <> struct CG::MayBePoolWorded<CG_Obj> : std::true_type {};

// C-style access.

inline int cg_obj_id(const CG_Obj* aObj) {
    return aObj ? aObj->id() : CG_BOGUS;
}
inline CG_Ctx* cg_obj_ctx(const CG_Obj* aObj) {
    return aObj ? aObj->ctx() : nullptr;
}
// Counts an edit of aObj, a shared object, in its context (see CG_Ctx::sharedEdits).
void cg_obj_note_shared_edit(const CG_Obj* aObj);
inline bool cg_obj_flags_test(const CG_Obj* aObj, std::uint32_t aFlags) {
    return aObj->flagsTest(aFlags);
}
inline void cg_obj_set_flags(CG_Obj* aObj, std::uint32_t aFlags) {
    aObj->setFlags(aFlags);
}
inline void cg_obj_clear_flags(CG_Obj* aObj, std::uint32_t aFlags) {
    aObj->clearFlags(aFlags);
}
