#pragma once
// The core rules one by one, as expression transforms for a peephole engine: one factory per rule,
// named create<Rule>ExprTransform (the list is corefactories.def).

#include <boost/shared_ptr.hpp>

#include "krav_xform/xform/transform.hpp"

namespace CG::transform::peephole {

#define PHC_FACTORY(Factory, Function, Name, Ops, Required, Added) boost::shared_ptr<ExprTransform> Factory();
#define PHC_FACTORY_INT(Factory, Function, Arg, Name, Ops, Required, Added)                                  \
    boost::shared_ptr<ExprTransform> Factory();
#include "krav_xform/peephole/corefactories.def"

} // namespace CG::transform::peephole
