#include "krav_xform/xform/transformscheduler.hpp"

#include <cstring>
#include <new>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "krav_xform/xform/transformscheduler";
} // namespace

// Slot entries. They live in the scheduler's pool and are released with it, never one by one.
class TransformInstanceBase {
  public:
    enum Kind { FcnKind = 0, ScopeKind = 1 };
    TransformInstanceBase(int aKind, const Service* aService, unsigned aSlot)
        : fKind(aKind), fService(aService), fSlot(aSlot) {}
    virtual ~TransformInstanceBase() = default;

    int fKind;
    const Service* fService;
    unsigned fSlot;
};

class FcnTransformInstance : public TransformInstanceBase {
  public:
    FcnTransformInstance(FcnTransform* aTransform, const Service* aService, unsigned aSlot)
        : TransformInstanceBase(FcnKind, aService, aSlot), fTransform(aTransform) {}
    FcnTransform* fTransform;
    bool fInterleavable = true;
};

class ScopeTransformInstance : public TransformInstanceBase {
  public:
    ScopeTransformInstance(ScopeTransform* aTransform, const Service* aService, unsigned aSlot)
        : TransformInstanceBase(ScopeKind, aService, aSlot), fTransform(aTransform) {}
    ScopeTransform* fTransform;
};

class TransformSchedulerImpl {
  public:
    TransformSchedulerImpl(const char* aName, CG_Ctx* aCtx)
        : fPool(aCtx), fCtx(aCtx), fName(copyName(aName)), fSlots(fPool.pool()) {}

    template <class Entry, class T> unsigned append(T& aTransform, const Service& aService) {
        const unsigned slot = static_cast<unsigned>(fSlots.size());
        void* memory = mempool_alloc_fast(fPool.pool(), sizeof(Entry));
        fSlots.append(new (memory) Entry(&aTransform, &aService, slot));
        return slot;
    }

    unsigned size() const { return static_cast<unsigned>(fSlots.size()); }
    TransformInstanceBase* entry(unsigned aSlot) const { return fSlots.get(static_cast<int>(aSlot)); }

    std::string entryName(const TransformInstanceBase* aEntry) const {
        if (!aEntry) {
            client_assertion_failed(kFile, __LINE__, "tr");
            return std::string();
        }
        if (aEntry->fKind == TransformInstanceBase::FcnKind)
            return static_cast<const FcnTransformInstance*>(aEntry)->fTransform->name();
        if (aEntry->fKind == TransformInstanceBase::ScopeKind)
            return static_cast<const ScopeTransformInstance*>(aEntry)->fTransform->name();
        client_assertion_failed(kFile, __LINE__, "sct");
        return std::string();
    }

    // The function entry of a slot for the interleave flag, or null after the report.
    FcnTransformInstance* fcnEntry(unsigned aSlot) const {
        if (aSlot >= size()) {
            client_assertion_failed(kFile, __LINE__, "aSlot < nSlots");
            return nullptr;
        }
        TransformInstanceBase* e = entry(aSlot);
        if (!e || e->fKind != TransformInstanceBase::FcnKind) {
            client_assertion_failed(kFile, __LINE__, "fnt");
            return nullptr;
        }
        return static_cast<FcnTransformInstance*>(e);
    }

    void runGroup(Scope* aScope, FcnTransformInstance* const* aGroup, unsigned aCount) const;
    void applyToScope(Scope* aScope);

    ManagedCGPool fPool;
    CG_Ctx* fCtx;
    const char* fName;
    GrowableArray<TransformInstanceBase*> fSlots;

  private:
    // The name is kept in the pool: a caller's temporary text would not outlive the scheduler.
    const char* copyName(const char* aName) {
        if (!aName) {
            client_assertion_failed(kFile, __LINE__, "fName");
            return "";
        }
        const std::size_t n = std::strlen(aName) + 1;
        char* copy = static_cast<char*>(mempool_alloc_fast(fPool.pool(), n));
        std::memcpy(copy, aName, n);
        return copy;
    }
};

void TransformSchedulerImpl::runGroup(Scope* aScope, FcnTransformInstance* const* aGroup,
                                      unsigned aCount) const {
    if (aCount == 0) {
        client_assertion_failed(kFile, __LINE__, "interleavedTransforms");
        return;
    }
    analysis::AnalysisManager* manager = fCtx ? fCtx->fAnalysisManager : nullptr;
    if (!manager)
        client_assertion_failed(kFile, __LINE__, "fCtx->fAnalysisManager");
    if (!aScope)
        return;
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        if (manager)
            manager->fcnBegin(aFcn);
        for (unsigned i = 0; i < aCount; ++i)
            aGroup[i]->fTransform->FcnTransform::apply(aFcn, *aGroup[i]->fService);
        if (manager)
            manager->fcnEnd(aFcn);
    });
}

void TransformSchedulerImpl::applyToScope(Scope* aScope) {
    if (!aScope) {
        client_assertion_failed(kFile, __LINE__, "aScopeToTransform");
        return;
    }
    const unsigned n = size();
    analysis::AnalysisManager manager(fCtx);
    // A group is a run of slots in the slot array; the entries are collected once for the run.
    GrowableArray<FcnTransformInstance*> group(fPool.pool());
    for (unsigned slot = 0; slot < n;) {
        TransformInstanceBase* e = entry(slot);
        if (!e) {
            client_assertion_failed(kFile, __LINE__, "tr");
            ++slot;
            continue;
        }
        if (e->fKind == TransformInstanceBase::ScopeKind) {
            auto* s = static_cast<ScopeTransformInstance*>(e);
            s->fTransform->ScopeTransform::apply(aScope, *s->fService);
            ++slot;
            continue;
        }
        if (e->fKind != TransformInstanceBase::FcnKind) {
            client_assertion_failed(kFile, __LINE__, "sct");
            ++slot;
            continue;
        }
        group.clear();
        auto* first = static_cast<FcnTransformInstance*>(e);
        group.append(first);
        ++slot;
        if (first->fInterleavable) {
            while (slot < n) {
                TransformInstanceBase* next = entry(slot);
                if (!next || next->fKind != TransformInstanceBase::FcnKind ||
                    !static_cast<FcnTransformInstance*>(next)->fInterleavable)
                    break;
                group.append(static_cast<FcnTransformInstance*>(next));
                ++slot;
            }
        }
        runGroup(aScope, &group.get(0), static_cast<unsigned>(group.size()));
    }
}

const unsigned TransformScheduler::_InvalidScheduleSlot = 0xFFFFFFFFu;

TransformScheduler::TransformScheduler(const char* aName, CG_Ctx* aCtx)
    : fImpl(new TransformSchedulerImpl(aName, aCtx)) {}

TransformScheduler::~TransformScheduler() {
    delete fImpl;
}

unsigned TransformScheduler::appendTransform(FcnTransform& aTransform, const Service& aService) {
    return fImpl->append<FcnTransformInstance>(aTransform, aService);
}

unsigned TransformScheduler::appendTransform(ScopeTransform& aTransform, const Service& aService) {
    return fImpl->append<ScopeTransformInstance>(aTransform, aService);
}

void TransformScheduler::applyToScope(Scope* aScopeToTransform) {
    fImpl->applyToScope(aScopeToTransform);
}

void TransformScheduler::applyToFcn(Fcn*) {
    client_assertion_failed(kFile, __LINE__, "TransformScheduler::applyToFcn not yet implemented");
}

bool TransformScheduler::isInterleavable(unsigned aSlot) {
    FcnTransformInstance* e = fImpl->fcnEntry(aSlot);
    return e && e->fInterleavable;
}

void TransformScheduler::setIsInterleavable(unsigned aSlot, bool aInterleavable) {
    if (FcnTransformInstance* e = fImpl->fcnEntry(aSlot))
        e->fInterleavable = aInterleavable;
}

bool TransformScheduler::isFuncDependent(unsigned, unsigned) {
    client_assertion_failed(kFile, __LINE__, "TransformScheduler::isFuncDependent not yet implemented");
    return false;
}

void TransformScheduler::setIsFuncDependent(unsigned, unsigned) {
    client_assertion_failed(kFile, __LINE__, "TransformScheduler::setIsFuncDependent not yet implemented");
}

unsigned TransformScheduler::findTransformByName(const std::string& aName, unsigned aN) {
    unsigned seen = 0;
    for (unsigned slot = 0; slot < fImpl->size(); ++slot) {
        if (fImpl->entryName(fImpl->entry(slot)) != aName)
            continue;
        if (seen == aN)
            return slot;
        ++seen;
    }
    return _InvalidScheduleSlot;
}

std::string TransformScheduler::transformName(unsigned aSlot) {
    if (aSlot >= fImpl->size()) {
        client_assertion_failed(kFile, __LINE__, "aSlot < nSlots");
        return std::string();
    }
    return fImpl->entryName(fImpl->entry(aSlot));
}

unsigned TransformScheduler::numSlots() const {
    return fImpl->size();
}

std::string TransformScheduler::toString() {
    StringBuffer text;
    text.appendFormat("%s:\n", fImpl->fName);
    for (unsigned slot = 0; slot < fImpl->size(); ++slot) {
        TransformInstanceBase* e = fImpl->entry(slot);
        const std::string name = fImpl->entryName(e);
        if (e && e->fKind == TransformInstanceBase::FcnKind)
            text.appendFormat("%d: FcnTransform %s %s\n", static_cast<int>(slot), name.c_str(),
                              static_cast<FcnTransformInstance*>(e)->fInterleavable ? "inter" : "non-inter");
        else if (e && e->fKind == TransformInstanceBase::ScopeKind)
            text.appendFormat("%d: ScopeTransform %s\n", static_cast<int>(slot), name.c_str());
    }
    return text.asString();
}

} // namespace CG
