/*
 * Turns the lines of transforms.def into factory declarations and registry entries. The table is
 * included once for the declarations and once for each fill function, with the macros redefined in
 * between.
 */
#include "krav_xform/driver/registry.hpp"

// The factories, one per table line, each defined in its pass's source file.
#define KRAV_FCN_TRANSFORM(Name)                                                                             \
    boost::shared_ptr<CG::driver::Transform> krav_create_transform_##Name(CG::driver::WrappedConfig*);
#define KRAV_SCOPE_TRANSFORM(Name)                                                                           \
    boost::shared_ptr<CG::driver::Transform> krav_create_transform_##Name(CG::driver::WrappedConfig*);
#include "krav_xform/driver/transforms.def"

namespace CG::driver {

// An existing name keeps its first factory, since emplace does not replace; a fill can therefore
// be repeated.
bool registerTransform(TransformRegistry& aMap, const char* aName, TransformFactory aFactory) {
    return aMap.emplace(std::string(aName), aFactory).second;
}

// A table line for a transform Foo registers "Foo" with krav_create_transform_Foo. The attribute
// covers a table without function lines, which leaves aMap unused.
void registerFcnTransforms([[maybe_unused]] TransformRegistry& aMap) {
#define KRAV_FCN_TRANSFORM(Name) registerTransform(aMap, #Name, &krav_create_transform_##Name);
#include "krav_xform/driver/transforms.def"
}

void registerScopeTransforms([[maybe_unused]] TransformRegistry& aMap) {
#define KRAV_SCOPE_TRANSFORM(Name) registerTransform(aMap, #Name, &krav_create_transform_##Name);
#include "krav_xform/driver/transforms.def"
}

} // namespace CG::driver
