#pragma once
// KRAVFcnTransform<T>: a function pass T as a driver function transform.
//
// The driver base comes first, so a pointer to the wrapper is a pointer to its driver transform; T is the
// second base and holds all the state. The wrapper builds T with the driver's fixed arguments and checks
// that a configuration, when one is given, names T; the configuration's content never reaches T. Apply
// hands over to the pass base's apply, which runs the service protocol around T's work.

#include <type_traits>
#include <utility>

#include "krav_xform/driver/config.hpp"
#include "krav_xform/driver/transform.hpp"
#include "krav_xform/driver/wrapsupport.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"

namespace CG::driver {

template <class T> struct GetFcnType {
    static constexpr const char* transformName = detail::ConfigName<T>::kText.data();
};

template <class T> class KRAVFcnTransform : public ::CG::driver::FcnTransform, public T {
    static_assert(std::is_base_of_v<::CG::FcnTransform, T>, "a function wrapper needs a function pass");

  public:
    explicit KRAVFcnTransform(WrappedConfig* config)
        : KRAVFcnTransform(
              config, DriverPassArgs<T>::get(),
              std::make_index_sequence<std::tuple_size_v<decltype(DriverPassArgs<T>::get())>>()) {}
    KRAVFcnTransform(const KRAVFcnTransform&) = default;
    KRAVFcnTransform& operator=(const KRAVFcnTransform&) = default;
    ~KRAVFcnTransform() override {}

    void apply(Fcn* aFcn, const Service& aService) override {
        this->::CG::FcnTransform::apply(aFcn, aService);
    }
    void apply(Scope* aScope, const Service& aService) override {
        this->::CG::ScopeTransform::apply(aScope, aService);
    }

  private:
    template <class Args, std::size_t... I>
    KRAVFcnTransform(WrappedConfig* config, Args&& aArgs, std::index_sequence<I...>)
        : ::CG::driver::FcnTransform(), T(std::get<I>(std::forward<Args>(aArgs))...) {
        if (config == nullptr || (config->wrappedPtr &&
                                  !config->wrappedPtr->transformName().compare(GetFcnType<T>::transformName)))
            return;
        client_assertion_failed(
            "krav_xform/export/include/krav_xform/driver/kravfcntransform", __LINE__,
            "config == nullptr || (config->wrappedPtr && "
            "!config->wrappedPtr->transformName().compare(GetFcnType<T>::transformName))");
    }
};

} // namespace CG::driver
