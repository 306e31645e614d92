#pragma once
// Tag classes shared by the tag tests of several files (a category must be one entry everywhere).

#include "voxr/tag/tag.hpp"

namespace voxr_test {

struct NoteTag : CG::GenericTagCategory<NoteTag> {
    NoteTag() { ++sDefaultConstructed; }
    NoteTag(const NoteTag& aOther) : CG::GenericTagCategory<NoteTag>(aOther), fValue(aOther.fValue) {}
    ~NoteTag() override { ++sDestroyed; }
    CG::Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    CG::StringBuffer toPrettyPrintString() const override {
        CG::StringBuffer b("note ");
        b.append(fValue);
        return b;
    }

    int fValue = 0;
    static inline int sDefaultConstructed = 0;
    static inline int sDestroyed = 0;
};

const CG::TagCategoryEntry* noteTagCategoryFromOtherFile();

} // namespace voxr_test
