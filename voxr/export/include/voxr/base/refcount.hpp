#pragma once

namespace CG {

// Reference count block of CG::Ref handles: the count, then a word that is non-zero when the block
// itself is not owned by the handle (it is embedded elsewhere and never given back to a pool).
struct RefCount {
    int fCount;
    int fNotOwned;
    // Shared by every null handle; never incremented, decremented or recycled.
    static RefCount sharedInvalidCount;
};

} // namespace CG
