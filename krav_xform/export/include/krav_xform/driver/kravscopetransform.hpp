#pragma once
// KRAVScopeTransform<T>: a scope pass T as a driver scope transform.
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

template <class T> struct GetScopeType {
    static constexpr const char* transformName = detail::ConfigName<T>::kText.data();
};

template <class T> class KRAVScopeTransform : public ::CG::driver::ScopeTransform, public T {
    static_assert(std::is_base_of_v<::CG::ScopeTransform, T>, "a scope wrapper needs a scope pass");

  public:
    explicit KRAVScopeTransform(WrappedConfig* config)
        : KRAVScopeTransform(
              config, DriverPassArgs<T>::get(),
              std::make_index_sequence<std::tuple_size_v<decltype(DriverPassArgs<T>::get())>>()) {}
    KRAVScopeTransform(const KRAVScopeTransform&) = default;
    KRAVScopeTransform& operator=(const KRAVScopeTransform&) = default;
    ~KRAVScopeTransform() override {}

    void apply(Scope* aScope, const Service& aService) override {
        this->::CG::ScopeTransform::apply(aScope, aService);
    }

  private:
    template <class Args, std::size_t... I>
    KRAVScopeTransform(WrappedConfig* config, Args&& aArgs, std::index_sequence<I...>)
        : ::CG::driver::ScopeTransform(), T(std::get<I>(std::forward<Args>(aArgs))...) {
        if (config == nullptr || (config->wrappedPtr && !config->wrappedPtr->transformName().compare(
                                                            GetScopeType<T>::transformName)))
            return;
        client_assertion_failed(
            "krav_xform/export/include/krav_xform/driver/kravscopetransform", __LINE__,
            "config == nullptr || (config->wrappedPtr && "
            "!config->wrappedPtr->transformName().compare(GetScopeType<T>::transformName))");
    }
};

} // namespace CG::driver
