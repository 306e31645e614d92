/*
 * Names a level by the highest threshold it reaches, so the tests must run from Trace downwards:
 * 200 gives "info", while anything below 32, negatives included, gives "silent".
 */
#include "fl/loglevel.hpp"

namespace Orrindale::System {

const char* levelName(Level aLevel) {
    int value = static_cast<int>(aLevel);
    if (value >= static_cast<int>(Level::Trace))
        return "trace";
    if (value >= static_cast<int>(Level::Debug))
        return "debug";
    if (value >= static_cast<int>(Level::Info))
        return "info";
    if (value >= static_cast<int>(Level::Warning))
        return "warning";
    if (value >= static_cast<int>(Level::Error))
        return "error";
    if (value >= static_cast<int>(Level::Fatal))
        return "fatal";
    return "silent";
}

} // namespace Orrindale::System
