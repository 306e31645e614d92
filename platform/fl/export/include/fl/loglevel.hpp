#pragma once
// Log levels of the utility library: the higher the level, the more is reported. Values between the
// named ones are allowed and mean "at least the named level below".

namespace Orrindale::System {

enum class Level : int {
    Silent = 0,
    Fatal = 32,
    Error = 64,
    Warning = 128,
    Info = 192,
    Debug = 224,
    Trace = 255,
};

// True when a message of level aMessage is reported at the verbosity aCurrent.
constexpr bool isReported(Level aMessage, Level aCurrent) {
    return aMessage != Level::Silent && static_cast<int>(aMessage) <= static_cast<int>(aCurrent);
}

const char* levelName(Level aLevel);

} // namespace Orrindale::System
