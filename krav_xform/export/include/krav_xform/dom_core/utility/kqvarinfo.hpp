#pragma once
// Tags the block-diagram host puts on IR variables: what the diagram knows of a variable, its value in
// particular. The library reads only the value; the host's other fields are stored and copied.

#include <cstdint>

#include "voxr/base/size64.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

class Const;
class Value;
class Var;

// Kinds of host tags: seven consecutive codes, the first the variable-info tag.
enum KQCGTagType : std::int32_t {
    KQCG_VAR_INFO_TAG = 28041972,
    KQCG_HOST_TAG_1,
    KQCG_HOST_TAG_2,
    KQCG_HOST_TAG_3,
    KQCG_HOST_TAG_4,
    KQCG_HOST_TAG_5,
    KQCG_HOST_TAG_6,
};
inline constexpr unsigned kNumKQCGTagTypes = 7;

class KQCGTag : public Tag {
  public:
    explicit KQCGTag(KQCGTagType aType = KQCG_VAR_INFO_TAG) : fType(aType) {}
    KQCGTag(const KQCGTag&) = default;
    KQCGTag& operator=(const KQCGTag&) = default;
    ~KQCGTag() override;

    Kind kind() const override { return KQ_CG; }
    Tag* clone(MemPool* aPool) const override;

    KQCGTagType getTagType() const { return fType; }
    bool isa(KQCGTagType aType) const { return fType == aType; }
    // A host tag of one of the seven kinds. Any other tag object is refused before its kind is read.
    static bool isa(const Tag* aTag);
    // The host tag of aObj, or null.
    static const KQCGTag* of(const CG_Obj* aObj);
    static KQCGTag* of(CG_Obj* aObj);

  private:
    KQCGTagType fType;
};

// The variable-info tag.
class KQVarInfoStruct : public KQCGTag {
  public:
    static constexpr int kNumFlags = 22;
    static constexpr int kHasValueBit = 10;

    KQVarInfoStruct() : KQCGTag(KQCG_VAR_INFO_TAG) {}
    KQVarInfoStruct(const KQVarInfoStruct&) = default;
    KQVarInfoStruct& operator=(const KQVarInfoStruct&) = default;
    ~KQVarInfoStruct() override;
    Tag* clone(MemPool* aPool) const override;

    // The tag as a variable-info tag, or null.
    static const KQVarInfoStruct* cast(const Tag* aTag);

    bool flag(int aBit) const { return aBit >= 0 && aBit < kNumFlags && ((fFlags >> aBit) & 1u); }
    void setFlag(int aBit, bool aOn) {
        if (aBit < 0 || aBit >= kNumFlags)
            return;
        fFlags = aOn ? (fFlags | (1u << aBit)) : (fFlags & ~(1u << aBit));
    }
    bool hasValue() const { return flag(kHasValueBit); }
    void setHasValue(bool aOn) { setFlag(kHasValueBit, aOn); }
    std::uint32_t flags() const { return fFlags; }

    // The host's fields.
    std::int32_t hostField1 = -1;
    std::int32_t hostField2 = 0;
    std::int32_t hostField3 = -1;
    std::int32_t hostField4 = 0;
    std::int32_t hostField5 = -1;
    std::uint64_t hostField6 = 0;
    std::int64_t hostField7 = -1;
    std::uint64_t hostField8 = 0;
    // The variable's value; the host owns it.
    Value* value = nullptr;

  private:
    std::uint32_t fFlags = 1u << 16;
};

// Keeps the host tags of a context (one per object).
class KQCGTagHandler : public TagHandler {
  public:
    int kind() const override { return Tag::KQ_CG; }
    // Puts a copy of aTag on aObj, replacing its host tag.
    void attach(CG_Obj* aObj, const KQCGTag& aTag);
    // The handler of aCtx; made and registered when there is none; null when another class has the kind.
    static KQCGTagHandler* ensure(CG_Ctx* aCtx);
};

// The constant holding the value of aVar's info tag, or null when it has none. aNumElements becomes the
// value's element count (a static matrix's count, 1 for others, 0 without a value).
Const* constFromVarInfoValue(Var* aVar, Size64& aNumElements);

} // namespace CG
