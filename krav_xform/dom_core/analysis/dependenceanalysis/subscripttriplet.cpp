// Subscripts as ranges, and the normal form the dependence tests compare.

#include "krav_xform/analysis/subscripttriplet.hpp"

#include <utility>

#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
// A subscript with no stored form becomes the inscrutable form, so the triplet's fields never
// depend on a null pointer.
IndexInfo formOf(const IndexInfo* aInfo) { return aInfo ? *aInfo : IndexInfo::inscrutable(); }
} // namespace

SubscriptTriplet::SubscriptTriplet(const IndexingItem& aItem, MemPool*) {
    if (aItem.type() == VectorIndexingItem) {
        fLB = formOf(aItem.getVectorIndexInfoLB());
        fST = formOf(aItem.getVectorIndexInfoST());
        fUB = formOf(aItem.getVectorIndexInfoUB());
    } else {
        // A scalar subscript is a range of one element: i becomes i:1:i.
        fLB = formOf(aItem.getScalarIndexInfo());
        fST = fOne;
        fUB = fLB;
    }
}

void normalizeTriplet(SubscriptTriplet& aTriplet, const ToolKit& aKit, const MathModes& aModes) {
    // Only a stride known to be a negative constant is turned round; a symbolic stride leaves the
    // triplet as it is.
    if (!aTriplet.fST.isSimpleConstant() || !aTriplet.fST.getAddedConstant().lessThan(0))
        return;
    // For example, 9:-2:1 becomes 1:2:9.
    std::swap(aTriplet.fLB, aTriplet.fUB);
    ToolKit kit = aKit;
    PoolOwnedPtr<IndexInfo> positive;
    positive.reset(IndexInfo::sub(IndexInfo(), aTriplet.fST, kit, aModes));
    aTriplet.fST = *positive;
}

} // namespace CG::analysis
