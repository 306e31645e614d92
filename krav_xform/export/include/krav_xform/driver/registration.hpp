#pragma once
// How a pass is offered to the driver by name: one line in the table krav_xform/driver/transforms.def,
// and in the pass's source file, after its class, one of
//
//   KRAV_REGISTERED_FCN_TRANSFORM(ConstantFold)
//   KRAV_REGISTERED_SCOPE_TRANSFORM(ConstantFoldUD)
//
// which instantiates the wrapper of CG::transform::<Name> and defines the factory that the table names.
// A table line without its factory does not link.

#include <new>

#include "krav_xform/driver/driver.hpp"
#include "krav_xform/driver/kravfcntransform.hpp"
#include "krav_xform/driver/kravscopetransform.hpp"

namespace CG::driver {

// A new W built from aConfig, owned by the shared pointer; if W's constructor throws, the storage goes
// and the exception passes on.
template <class W> boost::shared_ptr<Transform> createTransform(WrappedConfig* aConfig) {
    return boost::shared_ptr<Transform>(new W(aConfig));
}

// Registers createTransform<W> under aName unless the name is there already.
template <class W> bool registerTransform(TransformRegistry& aMap, const char* aName) {
    return aMap.emplace(std::string(aName), &createTransform<W>).second;
}

} // namespace CG::driver

#define KRAV_REGISTERED_FCN_TRANSFORM(Name)                                                                  \
    template class CG::driver::KRAVFcnTransform<CG::transform::Name>;                                        \
    boost::shared_ptr<CG::driver::Transform> krav_create_transform_##Name(                                   \
        CG::driver::WrappedConfig* aConfig) {                                                                \
        return CG::driver::createTransform<CG::driver::KRAVFcnTransform<CG::transform::Name>>(aConfig);      \
    }

#define KRAV_REGISTERED_SCOPE_TRANSFORM(Name)                                                                \
    template class CG::driver::KRAVScopeTransform<CG::transform::Name>;                                      \
    boost::shared_ptr<CG::driver::Transform> krav_create_transform_##Name(                                   \
        CG::driver::WrappedConfig* aConfig) {                                                                \
        return CG::driver::createTransform<CG::driver::KRAVScopeTransform<CG::transform::Name>>(aConfig);    \
    }
