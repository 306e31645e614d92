#pragma once
// Mod-ref records: what a function reads and writes, per input parameter and per global variable.
// The analysis that fills them walks a scope over its call graph; readers (liveness, and later the
// alias and reuse analyses) only look records up. A lookup of a function without a record gives the
// record of an unknown function, so readers never test for null.

#include "voxr/base/ref.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"

struct MemPool;
struct CG_Ctx;

namespace CG {

class Fcn;
class Var;
class FunctionModRefInfo;

// Category bits of a global in a GlobalVarSet.
enum VariableModRefInfo : unsigned { UpwardsExposed = 1, Killed = 2, Written = 4, Read = 8, Any = 31 };

// Told whenever a record's flag newly turns on or a set newly grows.
class IModRefAnalysis {
  public:
    virtual void functionInfoChanged(FunctionModRefInfo* aInfo) = 0;
    virtual ~IModRefAnalysis() = default;
};

class GlobalVarSet {
  public:
    explicit GlobalVarSet(MemPool* aPool) : fVars(aPool) {}
    bool containsAllInCategory(unsigned aCategory) const { return (fAll & aCategory) != 0; }
    bool containsCategory(unsigned aCategory) const;
    void setContainsAllInCategory(unsigned aCategory) { fAll |= aCategory; }
    // True when the variable was added to or grew in that category.
    bool add(Var* aVar, unsigned aCategory);
    bool containsVarInCategory(const Var* aVar, unsigned aCategory) const;
    // The entries (variable, category bits) in insertion order; advancing after the set changed throws.
    MapIterator<Var*, unsigned long long> iterator() { return fVars.iterator(); }
    // The same entries as a map.
    IdMap<Var*, unsigned long long>& entries() { return fVars; }
    const IdMap<Var*, unsigned long long>& entries() const { return fVars; }

  private:
    IdMap<Var*, unsigned long long> fVars;
    unsigned fAll = 0;
};

class ParamModRefInfo {
  public:
    bool getReads() const { return fReads; }
    bool getWrites() const { return fWrites; }
    bool getReadsMemory() const { return fReadsMemory; }
    bool getWritesMemory() const { return fWritesMemory; }
    bool getAddressEscapes() const { return fAddressEscapes; }
    bool getAddressEscapesReadOnly() const { return fAddressEscapesReadOnly; }
    // Nothing recorded means nothing is known: the parameter counts as read before written.
    bool getUpwardsExposed() const { return fUpwardsExposed || !anyRecorded(); }
    bool getKill() const { return fKill; }

    void setReads(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) { raise(fReads, aAnalysis, aFcn); }
    void setWrites(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) { raise(fWrites, aAnalysis, aFcn); }
    void setReadsMemory(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        raise(fReadsMemory, aAnalysis, aFcn);
    }
    void setWritesMemory(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        raise(fWritesMemory, aAnalysis, aFcn);
    }
    void setUpwardsExposed(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        raise(fUpwardsExposed, aAnalysis, aFcn);
    }
    void setKill(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) { raise(fKill, aAnalysis, aFcn); }
    void setAddressEscapes(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    void setAddressEscapesReadOnly(IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);
    // Set the flag only when aOn holds.
    void combineReads(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setReads(aAnalysis, aFcn);
    }
    void combineReadsMemory(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setReadsMemory(aAnalysis, aFcn);
    }
    void combineWrites(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setWrites(aAnalysis, aFcn);
    }
    void combineWritesMemory(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setWritesMemory(aAnalysis, aFcn);
    }
    void combineAddressEscapes(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setAddressEscapes(aAnalysis, aFcn);
    }
    void combineAddressEscapesReadOnly(bool aOn, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn) {
        if (aOn)
            setAddressEscapesReadOnly(aAnalysis, aFcn);
    }

  private:
    bool anyRecorded() const {
        return fReads || fWrites || fReadsMemory || fWritesMemory || fAddressEscapes ||
               fAddressEscapesReadOnly || fUpwardsExposed || fKill;
    }
    static void raise(bool& aFlag, IModRefAnalysis* aAnalysis, FunctionModRefInfo* aFcn);

    bool fReads = false;
    bool fWrites = false;
    bool fReadsMemory = false;
    bool fWritesMemory = false;
    bool fAddressEscapes = false;
    bool fAddressEscapesReadOnly = false;
    bool fUpwardsExposed = false;
    bool fKill = false;
};

class FunctionModRefInfo {
  public:
    enum ModRefTypeT { Computed = 0, Unknown = 1 };
    FunctionModRefInfo(Fcn* aFcn, MemPool* aPool, ModRefTypeT aType);
    ~FunctionModRefInfo();
    FunctionModRefInfo(const FunctionModRefInfo&) = delete;
    FunctionModRefInfo& operator=(const FunctionModRefInfo&) = delete;

    // A function nothing is known of: every parameter upwards exposed, every global in every category.
    static Ref<FunctionModRefInfo> createInfoForUnknownFunction(Fcn* aFcn, MemPool* aPool);

    Fcn* fcn() const { return fFcn; }
    ModRefTypeT type() const { return fType; }
    GlobalVarSet* getGlobals() const { return fGlobals; }
    int numParameters() const { return fNumParams; }
    // Null (after the report) for an index out of range.
    ParamModRefInfo* getParameterInfo(int aParamIndex) const;

    void addGlobalVarModRefInformation(Var* aVar, IModRefAnalysis* aAnalysis, unsigned aCategory);
    // The globals of aSet in that category; a set holding all globals in it makes this one do so too.
    void addGlobalVarSetModRefInformation(const GlobalVarSet* aSet, IModRefAnalysis* aAnalysis,
                                          unsigned aCategory);
    // The callee's flags: program effect implies side effect, side effect implies impurity.
    void combineEffects(FunctionModRefInfo* aCallee, IModRefAnalysis* aAnalysis);
    // Writes what the record says into the function's effect statuses.
    void updateSideEffectFlags();
    void setHasImpurity(IModRefAnalysis* aAnalysis);
    void setHasSideEffect(IModRefAnalysis* aAnalysis);
    void setHasProgramEffect(IModRefAnalysis* aAnalysis);
    bool hasImpurity() const { return fImpurity; }
    bool hasSideEffect() const { return fSideEffect; }
    bool hasProgramEffect() const { return fProgramEffect; }

  private:
    Fcn* fFcn;
    MemPool* fPool;
    ModRefTypeT fType;
    int fNumParams = 0;
    ParamModRefInfo* fParams = nullptr;
    GlobalVarSet* fGlobals = nullptr;
    bool fImpurity = false;
    bool fSideEffect = false;
    bool fProgramEffect = false;
};

// The records of the functions of one scope.
class ModRefInfo {
  public:
    explicit ModRefInfo(CG_Ctx* aCtx, MemPool* aPool);
    ~ModRefInfo();
    ModRefInfo(const ModRefInfo&) = delete;
    ModRefInfo& operator=(const ModRefInfo&) = delete;

    void insert(Fcn* aFcn, Ref<FunctionModRefInfo> aInfo);
    // Never empty: a function without a record gets (and keeps) the record of an unknown function.
    Ref<FunctionModRefInfo> lookup(Fcn* aFcn);
    int size() const { return fMap.size(); }
    void updateFcnSideEffectFlags();
    CG_Ctx* ctx() const { return fCtx; }

  private:
    CG_Ctx* fCtx;
    MemPool* fPool;
    IdMap<Fcn*, Ref<FunctionModRefInfo>> fMap;
};

} // namespace CG
