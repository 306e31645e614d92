#pragma once
// The fill functions of the driver's two registries, generated from transforms.def.

#include "krav_xform/driver/driver.hpp"

namespace CG::driver {

// Inserts aName with aFactory unless the name is there already; returns whether it inserted.
bool registerTransform(TransformRegistry& aMap, const char* aName, TransformFactory aFactory);

void registerFcnTransforms(TransformRegistry& aMap);
void registerScopeTransforms(TransformRegistry& aMap);

} // namespace CG::driver
