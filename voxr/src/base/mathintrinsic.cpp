// The one instantiation of the math function objects, their factories and dispatchers, compiled with
// the library's floating-point settings so that every user folds with the same code.

#include "voxr/base/mathintrinsic.hpp"

#include "voxr/base/intrinsicdispatcher.hpp"
#include "voxr/factory/mathfcnfactory.hpp"

namespace CG {

template class MathFcn<float, float>;
template class MathFcn<double, double>;

#define CG_MATHFCN_INSTANTIATE(aName)                                                                        \
    template class aName<float, float>;                                                                      \
    template class aName<double, double>;
CG_MATHFCN_FOR_EACH(CG_MATHFCN_INSTANTIATE)
#undef CG_MATHFCN_INSTANTIATE

template class MathFcnFactory<float, float>;
template class MathFcnFactory<double, double>;
template class IntrinsicDispatcher<float, float>;
template class IntrinsicDispatcher<double, double>;

} // namespace CG
