#include "fxp/exception.hpp"

#include "fxp/mathmode.hpp"

namespace FXP {

Exception::Exception(const char* aMsgId, const std::string& aMessage)
    : std::runtime_error(aMessage), fMsgId(aMsgId) {}

void throwError(const char* aMsgId, const std::string& aMessage) {
    throw Exception(aMsgId, aMessage);
}

void throwOverflowDetected() {
    throwError(MsgId::OverflowDetected, "Overflow detected.");
}

void MathMode::validate() const {
    if (fRounding > FXP_ROUND_CONV) {
        throwError(MsgId::UnsupportedRoundingMode, "unsupported rounding mode " + std::to_string(fRounding));
    }
    if (fOverflow > FXP_OVERFLOW_SATURATE) {
        throwError(MsgId::UnsupportedOverflowMode, "unsupported overflow mode " + std::to_string(fOverflow));
    }
}

} // namespace FXP
