// The out-of-line members of the lowerings' callback interfaces (see passconfigs.hpp).
#include "krav_xform/xform/passconfigs.hpp"

namespace CG::transform {

FixedPointCallback::~FixedPointCallback() = default;

void ScalCallback::servicePrintScope(const char*) {}

void ScalCallback::callbackLowerMatrixRangeInstr() {}

ScalCallback::~ScalCallback() = default;

} // namespace CG::transform
