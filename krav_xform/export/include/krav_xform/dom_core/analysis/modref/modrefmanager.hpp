#pragma once
// The mod-ref manager: one per context, the owner of the program's mod-ref records. It computes them
// for the context's global scope when it is made, and before each answer checks the functions of the
// scope asked about against their bodies' modification counts, recomputing into the same ModRefInfo
// object when one changed (so handles that passes hold never go stale). A transform that changes many
// functions one by one freezes it (lockModRefInfo) for its run. It also keeps the prototypes that stand
// for functions with bodies in step with their functions.

#include <memory>
#include <set>

#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"

namespace CG {

class ModRefManager {
  public:
    using PrototypeSet = std::set<std::shared_ptr<PrototypeInformation>>;

    explicit ModRefManager(CG_Ctx* aCtx);
    ~ModRefManager();
    ModRefManager(const ModRefManager&) = delete;
    ModRefManager& operator=(const ModRefManager&) = delete;

    // Valid for the scope unless frozen; the reference is to the manager's own handle.
    Ref<ModRefInfo>& getModRefInfo(Scope* aScope);
    // Brings the records up to date for the scope, then freezes them; the freeze does not nest.
    void lockModRefInfo(Scope* aScope);
    void unLockModRefInfo();
    bool isLocked() const { return fLock; }

    // An information already in the function's set is not added twice.
    void definePrototypes(Fcn* aFcn, std::shared_ptr<PrototypeInformation> aInformation);
    // Null when the function has none.
    PrototypeSet* getPrototypes(Fcn* aFcn);
    // Copies each function's record onto its prototypes.
    void updatePrototypes(Scope* aScope);

    // How many times the records were computed (once at construction, then once per stale request).
    int numComputations() const { return fComputations; }
    // How many requests walked the functions of their scope to compare modification counts.
    int numValidityWalks() const { return fValidityWalks; }

  private:
    void updateModRefForScope(Scope* aScope);
    std::uint64_t stamp() const;

    CG_Ctx* fCtx;
    bool fLock = false;
    LiveObjMap<Fcn*, PrototypeSet> fPrototypes;
    Ref<ModRefInfo> fModRefInfo;
    int fComputations = 0;
    int fValidityWalks = 0;
    // The scope last found valid, and the context's edit counts then: while they stand still, no body
    // changed and no walk is needed.
    Scope* fValidScope = nullptr;
    std::uint64_t fValidStamp = 0;
};

// Makes the context's manager; a context has at most one.
ModRefManager* createModRefManager(CG_Ctx* aCtx);
// The owner of the context takes its manager out and destroys it (before the context goes).
void destroyModRefManager(CG_Ctx* aCtx);
// The records of the scope: the manager's (brought up to date) when the context has one, else computed
// afresh in aPool on every call (keeping the structure trees it walked when asked: see ModRefInfo).
Ref<ModRefInfo> getModRefInfo(Scope* aScope, MemPool* aPool, bool aKeepStructureTrees = false);
void updatePrototypes(Scope* aScope);
// Writes the records of the scope into its functions' effect statuses.
void updateSideEffectsForScope(Scope* aScope);

} // namespace CG
