#pragma once
// The registry of math function objects for one precision: one object of every class in
// voxr/base/mathintrinsic, made in the factory's pool and registered under its intrinsic.
//
// Registering a null object reports "aMathFcn != 0"; registering a second, different object under an
// intrinsic that already has one reports "previous == aMathFcn" and keeps the first; registering the
// same object again changes nothing. The factory destroys the objects it made itself when it goes;
// objects registered from outside stay their owner's.

#include <new>

#include "voxr/base/assert.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/base/mathintrinsic.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

template <class T, class U = T> class MathFcnFactory {
  public:
    using Fcn = MathFcn<T, U>;
    using FcnMap = IdMap<Intrinsic, Fcn*>;

    explicit MathFcnFactory(MemPool* aPool)
        : fPool(aPool), fMap(new (mempool_alloc_fast(aPool, sizeof(FcnMap))) FcnMap(aPool)) {
        add<MathFcn_Abs>(Intrinsic::Abs);
        add<MathFcn_Labs>(Intrinsic::Labs);
        add<MathFcn_Ceil>(Intrinsic::Ceil);
        add<MathFcn_Floor>(Intrinsic::Floor);
        add<MathFcn_Acos>(Intrinsic::Acos);
        add<MathFcn_Asin>(Intrinsic::Asin);
        add<MathFcn_Atan>(Intrinsic::Atan);
        add<MathFcn_Cos>(Intrinsic::Cos);
        add<MathFcn_Sin>(Intrinsic::Sin);
        add<MathFcn_Tan>(Intrinsic::Tan);
        add<MathFcn_Cosh>(Intrinsic::Cosh);
        add<MathFcn_Sinh>(Intrinsic::Sinh);
        add<MathFcn_Tanh>(Intrinsic::Tanh);
        add<MathFcn_Sqrt>(Intrinsic::Sqrt);
        add<MathFcn_Log>(Intrinsic::Log);
        add<MathFcn_Log10>(Intrinsic::Log10);
        add<MathFcn_Exp>(Intrinsic::Exp);
        add<MathFcn_rtIsNaN>(Intrinsic::IsNaN);
        add<MathFcn_rtIsInf>(Intrinsic::IsInf);
        add<MathFcn_Fix>(Intrinsic::Fix);
        add<MathFcn_IsFinite>(Intrinsic::IsFinite);
        add<MathFcn_Round>(Intrinsic::Round);
        add<MathFcn_Sign>(Intrinsic::Sign);
        add<MathFcn_Atan2>(Intrinsic::Atan2);
        add<MathFcn_Max>(Intrinsic::Max);
        add<MathFcn_Min>(Intrinsic::Min);
        add<MathFcn_Rem>(Intrinsic::Rem);
        add<MathFcn_Saturate>(Intrinsic::Saturate);
        add<MathFcn_Pow>(Intrinsic::Pow);
        add<MathFcn_Fmod>(Intrinsic::Fmod);
        add<MathFcn_Ldexp>(Intrinsic::Ldexp);
        add<MathFcn_CopySign>(Intrinsic::CopySign);
        add<MathFcn_MuMod>(Intrinsic::MuMod);
        add<MathFcn_Hypot>(Intrinsic::Hypot);
        add<MathFcn_GetNaN>(Intrinsic::GetNaN);
        add<MathFcn_GetInf>(Intrinsic::GetInf);
        add<MathFcn_GetMinusInf>(Intrinsic::GetMinusInf);
        add<MathFcn_Frexp>(Intrinsic::Frexp);
    }

    ~MathFcnFactory() {
        for (int i = 0; i < fOwnedCount; ++i) {
            fOwned[i]->~Fcn();
            mempool_recycle(fOwned[i]);
        }
        fMap->~FcnMap();
        mempool_recycle(fMap);
    }

    MathFcnFactory(const MathFcnFactory&) = delete;
    MathFcnFactory& operator=(const MathFcnFactory&) = delete;

    void registerMathFcn(Intrinsic aIntrinsic, Fcn* aMathFcn) {
        if (aMathFcn == nullptr) {
            client_assertion_failed(kPath, __LINE__, "aMathFcn != 0");
            return;
        }
        if (Fcn* previous = fMap->get(aIntrinsic)) {
            if (previous != aMathFcn)
                client_assertion_failed(kPath, __LINE__, "previous == aMathFcn");
            return;
        }
        fMap->put(aIntrinsic, aMathFcn);
    }

    // The object registered under the intrinsic; null when there is none.
    Fcn* getMathFcn(Intrinsic aIntrinsic) const { return fMap->get(aIntrinsic); }

    MemPool* pool() const { return fPool; }
    const FcnMap* map() const { return fMap; }

    static constexpr int kNumMathFcns = 38;

  private:
    static constexpr const char* kPath = "voxr/export/include/voxr/factory/mathfcnfactory";

    template <template <class, class> class C> void add(Intrinsic aIntrinsic) {
        Fcn* f = new (mempool_alloc_fast(fPool, sizeof(C<T, U>))) C<T, U>();
        fOwned[fOwnedCount++] = f;
        registerMathFcn(aIntrinsic, f);
    }

    MemPool* fPool;
    FcnMap* fMap;
    Fcn* fOwned[kNumMathFcns];
    int fOwnedCount = 0;
};

extern template class MathFcnFactory<float, float>;
extern template class MathFcnFactory<double, double>;

} // namespace CG
