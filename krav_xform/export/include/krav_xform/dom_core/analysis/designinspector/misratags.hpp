#pragma once
// The marks the IR carries on constructs that MISRA C restricts: bitwise and shift operations on signed
// operands (set by InsertMisraTags) and recursive calls (set by the code generator). Their presence on
// a node is the finding; the design inspector's checks report the nodes that carry them.

#include <string>
#include <typeinfo>

#include "voxr/base/stringbuffer.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

struct IsMisraType2BitwiseOp {};
struct IsMisraType2Recursion {};

using MisraBitwiseOpTag = GenericBoolTag<IsMisraType2BitwiseOp, 0>;
using MisraRecursionTag = GenericBoolTag<IsMisraType2Recursion, 0>;

// A mark prints as the name of its question followed by "is here.<br>".
template <> inline StringBuffer MisraBitwiseOpTag::toPrettyPrintString() const {
    return StringBuffer((std::string(typeid(IsMisraType2BitwiseOp).name()) + "is here.<br>").c_str());
}
template <> inline StringBuffer MisraRecursionTag::toPrettyPrintString() const {
    return StringBuffer((std::string(typeid(IsMisraType2Recursion).name()) + "is here.<br>").c_str());
}

// Registers the mark's category with aCtx where it is not yet; false when it still is not registered.
template <class Tag> bool ensureMisraCategory(CG_Ctx* aCtx) {
    if (!aCtx)
        return false;
    if (!Tag::categoryIsRegistered(aCtx))
        Tag::registerCategory(aCtx);
    return Tag::categoryIsRegistered(aCtx);
}

} // namespace CG
