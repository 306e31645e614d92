/*
 * Defines the defaulted destructors of Config and Environment out of line.
 */
#include "krav_xform/driver/config.hpp"

namespace CG::driver {

Config::~Config() = default;
Environment::~Environment() = default;

} // namespace CG::driver
