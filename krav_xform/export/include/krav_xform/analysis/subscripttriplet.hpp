#pragma once
// One subscript read as the range it covers: lower bound, stride and upper bound, each an affine form.
// A scalar subscript covers the one value it names, with stride 1.

#include "voxr/base/mempool.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/tools/indexinfo.hpp"

namespace CG::analysis {

struct SubscriptTriplet {
    SubscriptTriplet(const IndexingItem& aItem, MemPool* aPool);
    SubscriptTriplet(const SubscriptTriplet&) = default;
    SubscriptTriplet& operator=(const SubscriptTriplet&) = default;

    IndexInfo fOne{1};
    IndexInfo fLB;
    IndexInfo fST;
    IndexInfo fUB;
};

// Turns a constant negative stride positive by walking the range from the other end; any other stride
// is left alone, since its sign is not known here.
void normalizeTriplet(SubscriptTriplet& aTriplet, const ToolKit& aKit, const MathModes& aModes);

} // namespace CG::analysis
