/*
 * Sets, queries and clears a tag on one VarExpr node, after checkUse has reported and refused a
 * null or wrong-kind node. Setting registers the tag's category with the node's context first; the
 * other two only test for it.
 */
#include "krav_xform/dom_core/optimization/disablefoldtag.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

namespace {
constexpr const char* kSource = "dom_core/optimization/disablefoldtag";

bool checkUse(VarExpr* aUse) {
    if (!aUse) {
        client_assertion_failed(kSource, __LINE__, "e");
        return false;
    }
    if (!VarExpr::isa(aUse)) {
        client_assertion_failed(kSource, __LINE__, "VarExpr::isa(e)");
        return false;
    }
    return true;
}
} // namespace

void setDisableFoldTag(VarExpr* aUse) {
    if (!checkUse(aUse))
        return;
    DisableFoldTag::ensureCategoryRegistered(aUse->ctx());
    DisableFoldTag::getOrCreateTag(aUse);
}

bool hasDisableFoldTag(VarExpr* aUse) {
    if (!checkUse(aUse))
        return false;
    // Short-circuits to false when no tag of this category was ever set up in the context.
    return DisableFoldTag::categoryIsRegistered(aUse->ctx()) && DisableFoldTag::hasTag(aUse);
}

void clearDisableFoldTag(VarExpr* aUse) {
    if (!checkUse(aUse))
        return;
    if (DisableFoldTag::categoryIsRegistered(aUse->ctx()))
        DisableFoldTag::clearTag(aUse);
}

} // namespace CG
