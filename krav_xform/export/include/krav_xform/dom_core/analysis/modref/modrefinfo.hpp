#pragma once
// Mod-ref records: what a function reads and writes, per input parameter and per global variable.
// The analysis that fills them walks a scope over its call graph; readers (liveness, available
// expressions, and later the alias and reuse analyses) only look records up. A lookup of a function
// without a record gives a conservative record made from the function's effect statuses, so readers
// never test for null. The records of a whole program are kept by the context's mod-ref manager
// (modrefmanager.hpp).

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "voxr/base/ref.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"
#include "voxr/tag/liveobjmap.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/map.hpp"

struct MemPool;
struct CG_Ctx;

namespace CG {

class Fcn;
class Var;
class Scope;
class FunctionModRefInfo;
class ModRefInfo;
class Cfg;
class PrototypeInformation;
class Pst;
class Stmt;

// Category bits of a variable in a GlobalVarSet; a mask is their union.
enum VariableModRefInfo : unsigned {
    UpwardsExposed = 1, // the incoming value is read before being overwritten
    Kill = 2,           // the incoming value is overwritten
    Write = 4,
    Read = 8,
    Present = 16, // a member without a mod-ref category
    Any = 31,     // a query value only
};

// Told whenever a record's flag newly turns on or a set newly grows, so the callers are walked again.
class IModRefAnalysis {
  public:
    virtual void fcnInfoChanged(FunctionModRefInfo* aInfo) = 0;
    virtual ~IModRefAnalysis() = default;
};

// The non-local variables a function (or a scope tree) is involved with, each with its category mask;
// a category may also be claimed for every variable without listing any. The variable map is keyed by
// the live variables: a destroyed variable is no longer found.
class GlobalVarSet {
  public:
    using VarMap = LiveObjMap<Var*, unsigned long long>;

    explicit GlobalVarSet(CG_Ctx* aCtx);
    // The non-local variables of the scope tree, as plain members. With aKnown, the bodies whose
    // variables those records kept (see ModRefInfo::keptNonLocalVars) are not walked again.
    explicit GlobalVarSet(Scope* aGlobalScope, const ModRefInfo* aKnown = nullptr);
    // Copies share the variable map.
    GlobalVarSet(const GlobalVarSet& aOther) = default;
    GlobalVarSet& operator=(const GlobalVarSet& aOther) = default;
    ~GlobalVarSet() = default;

    // True when the set changed. aCategory must not be Any; Kill clears UpwardsExposed.
    bool add(Var* aVar, unsigned aCategory);
    // aOther's variables in aCategory (and its plain members) enter this set in aCategory.
    bool addAll(const GlobalVarSet* aOther, unsigned aCategory);
    bool containsAllInCategory(unsigned aCategory) const { return (fContainsAll & aCategory) != 0; }
    bool containsCategory(unsigned aCategory) const;
    // A killed variable is not upwards exposed even when every variable is claimed upwards exposed.
    bool containsVarInCategory(const Var* aVar, unsigned aCategory) const;
    void setContainsAllInCategory(unsigned aCategory) { fContainsAll |= aCategory; }
    // Takes over aSource's variables and claims, renaming variables for a prototype. The variables are
    // copied, so the source does not gain the prototype's replacement variables.
    void copy(const GlobalVarSet* aSource, PrototypeInformation* aPrototypeInformation);
    // The listed (variable, mask) pairs; the claims of fContainsAll are not part of the walk.
    VarMap::SafeMapIterator iterator() const { return fVars->safeIterator(); }
    // The same pairs through the fail-fast iterator (no copy of the keys); the set must not change
    // during the walk.
    VarMap::MapIterator fastIterator() const { return fVars->iterator(); }
    // The mask of one variable, 0 when it is not listed.
    unsigned long long mask(const Var* aVar) const { return fVars->get(const_cast<Var*>(aVar)); }
    int size() const { return fVars->size(); }
    // "{ a b }" with the names of the variables in the category, sorted; "ALL VARS { }" when claimed.
    std::string toString(unsigned aCategory) const;

  protected:
    void addNonLocalVarsToSet(Scope* aScope, const ModRefInfo* aKnown = nullptr);

  private:
    void setMask(Var* aVar, unsigned long long aMask) { fVars->set(aVar, aMask); }

    unsigned long long fContainsAll = 0;
    Ref<VarMap> fVars;
};

// What a function does to one parameter.
class ParamModRefInfo {
  public:
    ParamModRefInfo() = default;
    ParamModRefInfo(const ParamModRefInfo&) = default;
    ParamModRefInfo& operator=(const ParamModRefInfo&) = default;

    bool getReads() const { return fReads; }
    bool getWrites() const { return fWrites; }
    bool getReadsMemory() const { return fReadsMemory; }
    bool getWritesMemory() const { return fWritesMemory; }
    bool getAddressEscapes() const { return fAddressEscapes; }
    bool getAddressEscapesReadOnly() const { return fAddressEscapesReadOnly; }
    bool getKill() const { return fKill; }
    bool getDirty() const { return fDirty; }
    // Nothing read or written means nothing is known: the incoming value counts as used.
    bool getUpwardsExposed() const {
        return fUpwardsExposed || !(fReads || fWrites || fReadsMemory || fWritesMemory);
    }

    void setReads(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) { raise(fReads, aAnalysis, aFcn); }
    void setWrites(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) { raise(fWrites, aAnalysis, aFcn); }
    void setReadsMemory(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        raise(fReadsMemory, aAnalysis, aFcn);
    }
    void setWritesMemory(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        raise(fWritesMemory, aAnalysis, aFcn);
    }
    // Memory reached through the parameter counts as read and written; a read-only escape is absorbed.
    void setAddressEscapes(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    void setAddressEscapesReadOnly(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    // Kill and upwards exposed exclude each other: each clears the other.
    void setKill(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    void setUpwardsExposed(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    void setDirty() { fDirty = true; }

    // Set the flag only when aOn holds.
    void combineReads(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setReads(aAnalysis, aFcn);
    }
    void combineWrites(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setWrites(aAnalysis, aFcn);
    }
    void combineReadsMemory(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setReadsMemory(aAnalysis, aFcn);
    }
    void combineWritesMemory(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setWritesMemory(aAnalysis, aFcn);
    }
    void combineAddressEscapes(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setAddressEscapes(aAnalysis, aFcn);
    }
    // A full escape absorbs a read-only one.
    void combineAddressEscapesReadOnly(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn && !fAddressEscapes)
            setAddressEscapesReadOnly(aAnalysis, aFcn);
    }

    // Takes aSource's flags; a kill of this record stays, and then the source's exposure does not.
    void copyParamModRefInfo(const ParamModRefInfo* aSource);
    // "(R)(W)(RM)(WM)(A)(AR)(K)(U)", blanks for the flags that do not hold.
    std::string toString() const;

  protected:
    void updateCallers(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcnInfo);

  private:
    void raise(bool& aFlag, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aFlag)
            return;
        aFlag = true;
        updateCallers(aAnalysis, aFcn);
    }

    bool fReads = false;
    bool fWrites = false;
    bool fReadsMemory = false;
    bool fWritesMemory = false;
    bool fAddressEscapes = false;
    bool fAddressEscapesReadOnly = false;
    bool fDirty = false;
    bool fKill = false;
    bool fUpwardsExposed = false;
};

class FunctionModRefInfo : public CanHaveEffects {
  public:
    enum ModRefTypeT { ANALYZED_FUNCTION = 0, PROTOTYPE_WITH_FIDELITY = 1, UNKNOWN_FUNCTION = 2 };

    FunctionModRefInfo(Fcn* aFcn, MemPool* aPool, ModRefTypeT aType);
    // The record of a callee nobody can name (a call through a pointer): it may do anything.
    FunctionModRefInfo(CG_Ctx* aCtx, MemPool* aPool);
    ~FunctionModRefInfo();
    FunctionModRefInfo(const FunctionModRefInfo&) = delete;
    FunctionModRefInfo& operator=(const FunctionModRefInfo&) = delete;

    // A record for a function without a result, from its effect statuses; from aPool, not yet held.
    static FunctionModRefInfo* createInfoForUnknownFunction(Fcn* aFcn, MemPool* aPool);


    Fcn* fcn() const { return fFunction; }
    ModRefTypeT getType() const { return fType; }
    MemPool* pool() const { return fPool; }
    // The body's modification count when the record was made (0 without a body).
    std::uint64_t modCounter() const { return fModCounter; }
    Ref<GlobalVarSet> getGlobals() const { return fGlobals; }
    // The function's number of inputs.
    int numParameters() const;
    // The record of one parameter. Records of analysed functions and prototypes persist; beyond the
    // inputs, and for unknown functions, a fresh conservative record is returned and not kept.
    Ref<ParamModRefInfo> getParameterInfo(int aParamIndex);
    // Drops the record of one parameter (no renumbering).
    void removeParam(int aParamIndex);

    bool hasProgramEffect() const { return fHasProgramEffect; }
    bool hasSideEffect() const { return fHasSideEffect; }
    bool hasImpurity() const { return fHasImpurity; }
    // A stronger flag sets the weaker ones.
    void setHasProgramEffect(IModRefAnalysis* aAnalysis);
    void setHasSideEffect(IModRefAnalysis* aAnalysis);
    void setHasImpurity(IModRefAnalysis* aAnalysis);
    void combineEffects(FunctionModRefInfo* aOther, IModRefAnalysis* aAnalysis);

    void addGlobalVarModRefInformation(Var* aVar, IModRefAnalysis* aAnalysis, unsigned aCategory);
    void addGlobalVarSetModRefInformation(const GlobalVarSet* aSet, IModRefAnalysis* aAnalysis,
                                          unsigned aCategory);
    // Makes this record, a prototype's, equal to the record of the function the prototype stands for.
    void copyFunctionModRefInfo(FunctionModRefInfo* aSource, PrototypeInformation* aPrototypeInformation);
    // Writes what the record says into the function's effect statuses.
    void updateSideEffectFlags();
    std::string toString();

    // The analysis that made the record may change the function's own flags when it ends (not its
    // body); it then takes the current count so the record stays valid.
    void refreshModCounter();

  protected:
    void updateCallers(IModRefAnalysis* aAnalysis) {
        if (aAnalysis)
            aAnalysis->fcnInfoChanged(this);
    }

  private:
    Ref<ParamModRefInfo> getDefaultParamInfo(bool aReadOnly);

    MemPool* fPool;
    Fcn* fFunction;
    IdMap<int, Ref<ParamModRefInfo>> fParamModRefInfo;
    Ref<GlobalVarSet> fGlobals;
    bool fHasProgramEffect = false;
    bool fHasSideEffect = false;
    bool fHasImpurity = false;
    ModRefTypeT fType;
    std::uint64_t fModCounter = 0;
};

// A body-less function that stands for a function with a body, with the variables that stand for the
// function's on the prototype's side.
class PrototypeInformation {
  public:
    explicit PrototypeInformation(Fcn* aPrototype);

    // Null once the prototype function is gone.
    Fcn* getPrototype() const;
    // The first replacement of a variable stays.
    void addVarReplacement(Var* aReplaced, Var* aReplacement) { fVarReplacements.emplace(aReplaced, aReplacement); }
    Var* getVarReplacement(Var* aVar) const {
        auto it = fVarReplacements.find(aVar);
        return it == fVarReplacements.end() ? nullptr : it->second;
    }
    std::map<Var*, Var*>& getVarReplacementMap() { return fVarReplacements; }

  private:
    Fcn* fObj = nullptr;
    CG_Ctx* fCtx = nullptr;
    long long fId = -1;
    std::map<Var*, Var*> fVarReplacements;
};

// The records of the functions of a program, one per function.
class ModRefInfo {
  public:
    // Records made by lookup come from aPool (the context's pool when null).
    explicit ModRefInfo(CG_Ctx* aCtx, MemPool* aPool = nullptr);
    ~ModRefInfo();
    ModRefInfo(const ModRefInfo&) = delete;
    ModRefInfo& operator=(const ModRefInfo&) = delete;

    void insert(Fcn* aFcn, Ref<FunctionModRefInfo> aInfo) { fFcnModRefInfo.set(aFcn, std::move(aInfo)); }
    // Never empty: a function without a record gets a new conservative record, which is not kept.
    Ref<FunctionModRefInfo> lookup(Fcn* aFcn);
    bool hasRecord(Fcn* aFcn) const { return fFcnModRefInfo.contains(aFcn); }
    int size() const { return fFcnModRefInfo.size(); }
    // Whether every function with a body in the scope tree has a record made from its current body.
    bool isModRefValidForScope(Scope* aScope) const;
    std::string toString() const;
    void updateFcnSideEffectFlags();
    CG_Ctx* ctx() const { return fCtx; }
    MemPool* pool() const { return fPool; }

    // Structure trees: a computation into records that keep them (set before it runs) leaves the
    // tree it walked of each function here, for a caller that walks the same bodies next (SSA).
    void keepStructureTrees(bool aKeep) { fKeepTrees = aKeep; }
    bool keepsStructureTrees() const { return fKeepTrees; }
    // The kept tree of aFcn's body when it is current, else a new one (kept in its place).
    Pst* structureTree(Fcn* aFcn);
    // Hands the kept tree of aFcn over (the caller deletes it) when its graph is unchanged since and
    // it lives in aPool; null otherwise. Either way the records keep it no longer.
    Pst* takeStructureTree(Fcn* aFcn, MemPool* aPool);
    // The same for the statements of aFcn's body in topological order: the computation hands the
    // order it made over to the records (which then own it), and takeTopologicalOrder hands it on.
    void keepTopologicalOrder(Fcn* aFcn, Array<Stmt*>* aOrder);
    Array<Stmt*>* takeTopologicalOrder(Fcn* aFcn, MemPool* aPool);
    // The same records keep the non-local variables each body names, every occurrence in the order
    // of its node list: the scope's global-variable set is made of them without reading every body
    // once more. Null unless the body is unchanged since they were kept.
    void keepNonLocalVars(Fcn* aFcn, std::vector<Var*>&& aVars);
    const std::vector<Var*>* keptNonLocalVars(Fcn* aFcn) const;

  private:
    CG_Ctx* fCtx;
    MemPool* fPool;
    LiveObjMap<Fcn*, Ref<FunctionModRefInfo>> fFcnModRefInfo;
    bool fKeepTrees = false;
    IdMap<Fcn*, Pst*> fTrees;
    IdMap<Fcn*, std::uint64_t> fTreeStamps; // the body's edits when its tree was built
    IdMap<Fcn*, Array<Stmt*>*> fOrders;
    IdMap<Fcn*, std::uint64_t> fOrderStamps; // the body's edits when its order was made
    struct KeptVars {
        const Cfg* fCfg;
        std::uint64_t fBodyEdits;
        std::vector<Var*> fVars;
    };
    std::unordered_map<Fcn*, KeptVars> fNonLocalVars;
};

} // namespace CG
