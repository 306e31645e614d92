#pragma once
// Finds the math function object of an intrinsic for one precision and calls one of its forms.
// The dispatcher owns the factory it builds; one given to it from outside stays the giver's.
//
// A dispatcher without a factory reports "m_mathFcnFactory != 0"; an intrinsic without an object
// (Acosh, Convergent, Nearest, ...) reports "aMathFcn != 0". After either report a real or integer
// call returns 0 and a complex call leaves its outputs alone.

#include <new>

#include "voxr/base/assert.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/base/mathintrinsic.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/factory/mathfcnfactory.hpp"

namespace CG {

template <class T, class U = T> class IntrinsicDispatcher {
  public:
    using Fcn = MathFcn<T, U>;
    using ArgList = typename Fcn::ArgList;
    using Factory = MathFcnFactory<T, U>;

    explicit IntrinsicDispatcher(MemPool* aPool)
        : fPool(aPool), m_mathFcnFactory(new (mempool_alloc_fast(aPool, sizeof(Factory))) Factory(aPool)),
          fOwnsFactory(true) {}

    // Uses aFactory (which may be null) without taking it over.
    IntrinsicDispatcher(MemPool* aPool, Factory* aFactory)
        : fPool(aPool), m_mathFcnFactory(aFactory), fOwnsFactory(false) {}

    ~IntrinsicDispatcher() {
        if (fOwnsFactory && m_mathFcnFactory != nullptr) {
            m_mathFcnFactory->~Factory();
            mempool_recycle(m_mathFcnFactory);
        }
    }

    IntrinsicDispatcher(const IntrinsicDispatcher&) = delete;
    IntrinsicDispatcher& operator=(const IntrinsicDispatcher&) = delete;

    // The object registered for the intrinsic; null when there is none.
    Fcn* getMathFcn(Intrinsic aIntrinsic) const {
        if (m_mathFcnFactory == nullptr) {
            client_assertion_failed(kPath, __LINE__, "m_mathFcnFactory != 0");
            return nullptr;
        }
        return m_mathFcnFactory->getMathFcn(aIntrinsic);
    }

    T eval(Intrinsic aIntrinsic, ArgList* aArgs) const {
        Fcn* aMathFcn = find(aIntrinsic);
        return aMathFcn ? aMathFcn->eval(aArgs) : T();
    }

    T evalWithExponent(Intrinsic aIntrinsic, ArgList* aArgs, int* aExponent) const {
        Fcn* aMathFcn = find(aIntrinsic);
        return aMathFcn ? aMathFcn->evalWithExponent(aArgs, aExponent) : T();
    }

    void evalComplex(Intrinsic aIntrinsic, T* aRealResult, T* aImagResult, ArgList* aRealArgs,
                     ArgList* aImagArgs) const {
        if (Fcn* aMathFcn = find(aIntrinsic))
            aMathFcn->evalComplex(aRealResult, aImagResult, aRealArgs, aImagArgs);
    }

    Factory* mathFcnFactory() const { return m_mathFcnFactory; }
    MemPool* pool() const { return fPool; }

  private:
    static constexpr const char* kPath = "voxr/export/include/voxr/base/intrinsicdispatcher";

    Fcn* find(Intrinsic aIntrinsic) const {
        if (m_mathFcnFactory == nullptr) {
            client_assertion_failed(kPath, __LINE__, "m_mathFcnFactory != 0");
            return nullptr;
        }
        Fcn* aMathFcn = m_mathFcnFactory->getMathFcn(aIntrinsic);
        if (aMathFcn == nullptr)
            client_assertion_failed(kPath, __LINE__, "aMathFcn != 0");
        return aMathFcn;
    }

    MemPool* fPool;
    Factory* m_mathFcnFactory;
    bool fOwnsFactory;
};

extern template class IntrinsicDispatcher<float, float>;
extern template class IntrinsicDispatcher<double, double>;

} // namespace CG
