#pragma once

#include <cstdint>

// Rounding modes, numbered as the IR's math modes number them.
enum fxpModeRounding_tag : std::uint32_t {
    FXP_ROUND_ZERO = 0,
    FXP_ROUND_NEAR = 1, // ties toward +infinity
    FXP_ROUND_CEIL = 2,
    FXP_ROUND_FLOOR = 3,
    FXP_ROUND_SIMPLEST = 4, // floor, or the target's division rounding for a division
    FXP_ROUND_NEAR_QZ = 5,  // ties away from zero
    FXP_ROUND_CONV = 6      // ties to even
};

enum fxpModeOverflow_tag : std::uint32_t { FXP_OVERFLOW_WRAP = 0, FXP_OVERFLOW_SATURATE = 1 };

namespace FXP {

// Rounding and overflow handling of one operation, two bytes: rounding first, overflow second, so that
// the 16-bit code is rounding | overflow << 8. A mode outside the known values is kept as given and
// refused when an operation uses it.
class MathMode {
  public:
    MathMode() = default; // round to nearest, saturate
    MathMode(fxpModeRounding_tag aRounding, fxpModeOverflow_tag aOverflow)
        : fRounding(static_cast<std::uint8_t>(aRounding)), fOverflow(static_cast<std::uint8_t>(aOverflow)) {}

    static MathMode fromCode(std::uint16_t aCode) {
        MathMode m;
        m.fRounding = static_cast<std::uint8_t>(aCode & 0xff);
        m.fOverflow = static_cast<std::uint8_t>(aCode >> 8);
        return m;
    }
    std::uint16_t code() const { return static_cast<std::uint16_t>(fRounding | (fOverflow << 8)); }

    static MathMode nearSaturate() { return MathMode(FXP_ROUND_NEAR, FXP_OVERFLOW_SATURATE); }
    static MathMode floorWrap() { return MathMode(FXP_ROUND_FLOOR, FXP_OVERFLOW_WRAP); }
    static MathMode floorSaturate() { return MathMode(FXP_ROUND_FLOOR, FXP_OVERFLOW_SATURATE); }
    static MathMode ceilSaturate() { return MathMode(FXP_ROUND_CEIL, FXP_OVERFLOW_SATURATE); }

    fxpModeRounding_tag rounding() const { return static_cast<fxpModeRounding_tag>(fRounding); }
    fxpModeOverflow_tag overflow() const { return static_cast<fxpModeOverflow_tag>(fOverflow); }
    bool saturates() const { return fOverflow == FXP_OVERFLOW_SATURATE; }
    void setRounding(fxpModeRounding_tag aRounding) { fRounding = static_cast<std::uint8_t>(aRounding); }
    void setOverflow(fxpModeOverflow_tag aOverflow) { fOverflow = static_cast<std::uint8_t>(aOverflow); }

    bool isValid() const { return fRounding <= FXP_ROUND_CONV && fOverflow <= FXP_OVERFLOW_SATURATE; }
    // Throws FXP::Exception for a rounding or overflow value this layer does not know.
    void validate() const;

    bool operator==(const MathMode& aOther) const = default;

  private:
    std::uint8_t fRounding = FXP_ROUND_NEAR;
    std::uint8_t fOverflow = FXP_OVERFLOW_SATURATE;
};

static_assert(sizeof(MathMode) == 2, "a math mode is two bytes");

} // namespace FXP
