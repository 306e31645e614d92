#include "fxp/hwwordlengths.hpp"

#include <algorithm>

HWIntegerWordLengths::HWIntegerWordLengths(const MicroIntegerWordLengths& aLengths) : fLengths(aLengths) {
    for (int bits : {aLengths.bitsPerChar(), aLengths.bitsPerShort(), aLengths.bitsPerInt(),
                     aLengths.bitsPerLong(), aLengths.bitsPerLongLong()}) {
        if (bits > 0 && std::find(fInOrder.begin(), fInOrder.end(), bits) == fInOrder.end()) {
            fInOrder.push_back(bits);
        }
    }
    if (fInOrder.empty()) {
        fInOrder.push_back(8);
    }
    fUnique = fInOrder;
    std::sort(fUnique.begin(), fUnique.end());
    fLargest = fUnique.back();
}

bool HWIntegerWordLengths::isHWBuiltInWordLength(int aWordLength) const {
    return std::find(fUnique.begin(), fUnique.end(), aWordLength) != fUnique.end();
}

bool HWIntegerWordLengths::isWordLengthEmulated(int aWordLength) const {
    return aWordLength > 0 && !isMultiWord(aWordLength) && !isHWBuiltInWordLength(aWordLength);
}

int HWIntegerWordLengths::getContainerWordLength(int aWordLength, HWContainerEnum) const {
    for (int bits : fUnique) {
        if (aWordLength <= bits) {
            return bits;
        }
    }
    return fLargest * ((aWordLength + fLargest - 1) / fLargest);
}
