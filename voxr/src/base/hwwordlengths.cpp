#include "voxr/base/hwwordlengths.hpp"

#include <initializer_list>

namespace CG {

int HWIntegerWordLengths::getContainerWordLength(int aBits, int /*aContainerKind*/) const {
    int best = 0;
    for (int w : {fChar, fShort, fInt, fLong, fLongLong})
        if (w >= aBits && (best == 0 || w < best))
            best = w;
    if (best)
        return best;
    const int largest = getBitsPerLargestInteger();
    return largest > 0 ? (aBits + largest - 1) / largest * largest : aBits;
}

} // namespace CG
