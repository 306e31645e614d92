#pragma once

#include <string>

#include "fl/except.hpp"

namespace FXP {

// Message identifiers of the errors this layer raises.
namespace MsgId {
inline constexpr const char* BadWordLength = "FXP:badWordLength";
inline constexpr const char* BadScaling = "FXP:badScaling";
inline constexpr const char* BadDataType = "FXP:badDataType";
inline constexpr const char* UnsupportedRoundingMode = "FXP:unsupportedRoundingMode";
inline constexpr const char* UnsupportedOverflowMode = "FXP:unsupportedOverflowMode";
inline constexpr const char* BadOperand = "FXP:badOperand";
inline constexpr const char* BufferTooSmall = "FXP:bufferTooSmall";
inline constexpr const char* OverflowDetected = "FXP:overflowDetected";
} // namespace MsgId

// Every error of the fixed-point layer: a bad request (word length 0 or too wide, an unknown math mode,
// an operation the operands cannot take) or the overflow-detected error that strict loggers raise.
// It is a message-identified exception of the foundation layer (component "FXP", the key after the
// colon of the identifier, the detail text as the one argument), so callers catch it as such.
class Exception : public fl::except::IMsgIDException {
  public:
    Exception(const char* aMsgId, const std::string& aMessage);
    const char* msgId() const noexcept { return fMsgId; }
    const std::string& detail() const noexcept { return fDetail; }

  private:
    const char* fMsgId;
    std::string fDetail;
};

[[noreturn]] void throwError(const char* aMsgId, const std::string& aMessage);

// For math loggers that turn an overflow into an error.
[[noreturn]] void throwOverflowDetected();

} // namespace FXP
