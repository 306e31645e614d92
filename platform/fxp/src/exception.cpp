/*
 * Builds the exceptions thrown by throwError, splitting the message id into component and id for
 * the base class, and lets MathMode reject rounding and overflow modes above the highest accepted
 * value.
 */
#include "fxp/exception.hpp"

#include "fxp/mathmode.hpp"

namespace FXP {

namespace {
resource_core::BaseMsgID makeId(const char* aMsgId, const std::string& aMessage) {
    std::string id = aMsgId;
    std::string component = "FXP";
    // Splits at the first colon, so later colons stay in the id; without one, the component stays
    // FXP. The component is cut out before id is overwritten.
    if (auto colon = id.find(':'); colon != std::string::npos) {
        component = id.substr(0, colon);
        id = id.substr(colon + 1);
    }
    return resource_core::BaseMsgID(component, id, {aMessage});
}
} // namespace

Exception::Exception(const char* aMsgId, const std::string& aMessage)
    : fl::except::IMsgIDException(makeId(aMsgId, aMessage)), fMsgId(aMsgId), fDetail(aMessage) {}

void throwError(const char* aMsgId, const std::string& aMessage) {
    throw Exception(aMsgId, aMessage);
}

void throwOverflowDetected() {
    throwError(MsgId::OverflowDetected, "Overflow detected.");
}

void MathMode::validate() const {
    // Rounding is checked first, so it is the one reported when both modes are out of range.
    if (fRounding > FXP_ROUND_CONV) {
        throwError(MsgId::UnsupportedRoundingMode, "unsupported rounding mode " + std::to_string(fRounding));
    }
    if (fOverflow > FXP_OVERFLOW_SATURATE) {
        throwError(MsgId::UnsupportedOverflowMode, "unsupported overflow mode " + std::to_string(fOverflow));
    }
}

} // namespace FXP
