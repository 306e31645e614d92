#pragma once

#include <cstdint>

#include "../analysis/range/rangevaluefactory_detail.hpp"
#include "voxr/const/const.hpp"

namespace CG {

// The double readings of constants, remembered for one run: a constant's value never changes, and the
// loops of a function mostly share their bounds, whose exact reading is costly.
class BoundReadings {
  public:
    // Whether aConst has an exact double reading, which goes to aValue.
    bool read(const QuasiNumericConst* aConst, double& aValue) {
        // Most bounds are integers of their own type, whose stored word is the number.
        if (analysis::range::FactoryDetail::storedIntegerValue(aConst, aValue))
            return true;
        const auto key = reinterpret_cast<std::uintptr_t>(aConst);
        Slot& slot = fSlots[((key >> 4) ^ (key >> 12)) % kSlots];
        if (slot.konst != aConst) {
            slot.konst = aConst;
            slot.fits = aConst->fitsInDouble();
            slot.value = slot.fits ? aConst->toDoubleDeprecated() : 0;
        }
        aValue = slot.value;
        return slot.fits;
    }

    // The reader AbstractForEntryStmt::runsFinitely takes, aReadings a BoundReadings.
    static bool readInto(void* aReadings, const QuasiNumericConst* aConst, double& aValue) {
        return static_cast<BoundReadings*>(aReadings)->read(aConst, aValue);
    }

  private:
    static constexpr int kSlots = 64;
    struct Slot {
        const QuasiNumericConst* konst = nullptr;
        bool fits = false;
        double value = 0;
    };
    Slot fSlots[kSlots];
};

} // namespace CG
