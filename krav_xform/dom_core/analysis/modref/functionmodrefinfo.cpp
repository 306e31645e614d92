// What one function reads and writes, and its effect flags (see modrefinfo.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
// Holds what one function does to non-local variables, to its parameters and to program state, and
// answers cautiously where that is not known. A record is built for an analyzed body, an unknown
// function or a prototype; the kind decides what a parameter without a stored record is assumed to
// do. While an analysis runs, facts are only added, and a fact that is new makes the callers be
// updated. Afterwards the result can be copied to a prototype or written back to the function's
// own effect flags.
const char kPath[] = "dom_core/analysis/modref/functionmodrefinfo";
}

// With a body the record starts without globals and notes the body's modification count, which
// later shows whether it is stale. Without one there is nothing to walk, so the flags come from
// what the function itself declares.
FunctionModRefInfo::FunctionModRefInfo(Fcn* aFcn, MemPool* aPool, ModRefTypeT aType)
    : CanHaveEffects(EffectTools::generateMemento(Effect::kAllEffects, Effect::NEVER), false), fPool(aPool),
      fFunction(aFcn), fParamModRefInfo(aPool), fType(aType) {
    fGlobals = Ref<GlobalVarSet>::make(aPool, aFcn->ctx());
    if (Cfg* cfg = aFcn->cfg()) {
        fModCounter = cfg->modCount();
    } else {
        fHasProgramEffect = EffectTools::causesStateChange(aFcn);
        fHasSideEffect = EffectTools::hasUserVisibleEffect(aFcn);
        fHasImpurity = EffectTools::isStateful(aFcn);
        setEffectsMemento(aFcn->effectsMemento());
    }
}

// The record for a call whose target is not known: it may read, write and expose every global and
// has all three effects. fFunction is null here, so code using it must test it first.
FunctionModRefInfo::FunctionModRefInfo(CG_Ctx* aCtx, MemPool* aPool)
    : CanHaveEffects(EffectTools::defaultFcnMemento(), false), fPool(aPool), fFunction(nullptr),
      fParamModRefInfo(aPool), fType(UNKNOWN_FUNCTION) {
    fGlobals = Ref<GlobalVarSet>::make(aPool, aCtx);
    fGlobals->setContainsAllInCategory(Write);
    fGlobals->setContainsAllInCategory(Read);
    fGlobals->setContainsAllInCategory(UpwardsExposed);
    fHasProgramEffect = fHasSideEffect = fHasImpurity = true;
}

FunctionModRefInfo::~FunctionModRefInfo() = default;

// Turns the declared effects of a function into assumptions about globals. A user-visible effect
// means any global may be written, and a stateful function may read any of them, unless it is
// declared independent of globals. A visible, non-stateful, dependent function thus gets all
// writes but no reads.
FunctionModRefInfo* FunctionModRefInfo::createInfoForUnknownFunction(Fcn* aFcn, MemPool* aPool) {
    const bool stateChange = EffectTools::causesStateChange(aFcn);
    const bool visible = EffectTools::hasUserVisibleEffect(aFcn);
    const bool stateful = EffectTools::isStateful(aFcn);
    const bool independent = aFcn->isGlobalIndependent();
    auto* info = new (aPool) FunctionModRefInfo(aFcn, aPool, UNKNOWN_FUNCTION);
    if (stateChange)
        info->fHasProgramEffect = info->fHasSideEffect = info->fHasImpurity = true;
    if (visible) {
        if (!independent)
            info->fGlobals->setContainsAllInCategory(Write);
        info->fHasSideEffect = info->fHasImpurity = true;
    }
    if (stateful) {
        if (!independent) {
            info->fGlobals->setContainsAllInCategory(Read);
            info->fGlobals->setContainsAllInCategory(UpwardsExposed);
        }
        info->fHasImpurity = true;
    }
    return info;
}

int FunctionModRefInfo::numParameters() const {
    return fFunction ? fFunction->numInputs() : 0;
}

// Makes a new record on each call and does not store it, so changes made to the result reach no
// later caller unless getParameterInfo stores it. A read-only parameter is still taken to be read,
// also through memory, but not to be written or to escape.
Ref<ParamModRefInfo> FunctionModRefInfo::getDefaultParamInfo(bool aReadOnly) {
    Ref<ParamModRefInfo> p = Ref<ParamModRefInfo>::make(fPool);
    p->setReads(nullptr, this);
    p->setReadsMemory(nullptr, this);
    p->setUpwardsExposed(nullptr, this);
    if (!aReadOnly) {
        p->setWrites(nullptr, this);
        p->setWritesMemory(nullptr, this);
        p->setAddressEscapes(nullptr, this);
    }
    return p;
}

Ref<ParamModRefInfo> FunctionModRefInfo::getParameterInfo(int aParamIndex) {
    if (aParamIndex < 0) {
        client_assertion_failed(kPath, 140, "aParamIndex >= 0");
        return getDefaultParamInfo(false);
    }
    // Also covers the record without a function, whose parameter count is 0, so the fFunction
    // access below is not reached with null. A prototype is let through, as copying may ask for
    // slots shifted past their source index.
    if (aParamIndex >= numParameters() && fType != PROTOTYPE_WITH_FIDELITY)
        return getDefaultParamInfo(false);
    if (fType == UNKNOWN_FUNCTION)
        return getDefaultParamInfo(fFunction->inputVar(aParamIndex)->isReadOnly());
    Ref<ParamModRefInfo> p;
    if (fParamModRefInfo.get(aParamIndex, p))
        return p;
    // An analyzed function starts from an empty record that the analysis fills in; a prototype
    // starts from the cautious one until it is copied over. Both are stored, so later calls return
    // the same object.
    p = fType == ANALYZED_FUNCTION ? Ref<ParamModRefInfo>::make(fPool) : getDefaultParamInfo(false);
    fParamModRefInfo.put(aParamIndex, p);
    return p;
}

void FunctionModRefInfo::removeParam(int aParamIndex) {
    // Records are made on demand, so the bound is the function's inputs, not the records present.
    if (!(aParamIndex >= 0 && aParamIndex < numParameters())) {
        client_assertion_failed(kPath, 170, "aParamIndex >= 0 && aParamIndex < fFunction->numInputs()");
        return;
    }
    fParamModRefInfo.remove(aParamIndex);
}

// The three flags are ordered: a program effect implies a side effect, and a side effect implies
// impurity. Callers are updated only when the flag goes from false to true, so repeating the call
// does not set off another round.
void FunctionModRefInfo::setHasProgramEffect(IModRefAnalysis* aAnalysis) {
    const bool was = fHasProgramEffect;
    fHasProgramEffect = fHasSideEffect = fHasImpurity = true;
    if (!was)
        updateCallers(aAnalysis);
}

void FunctionModRefInfo::setHasSideEffect(IModRefAnalysis* aAnalysis) {
    const bool was = fHasSideEffect;
    fHasSideEffect = fHasImpurity = true;
    if (!was)
        updateCallers(aAnalysis);
}

void FunctionModRefInfo::setHasImpurity(IModRefAnalysis* aAnalysis) {
    const bool was = fHasImpurity;
    fHasImpurity = true;
    if (!was)
        updateCallers(aAnalysis);
}

// Goes from the strongest effect to the weakest. Once the program effect is set, the later calls
// find their flags already raised and do not update the callers again.
void FunctionModRefInfo::combineEffects(FunctionModRefInfo* aOther, IModRefAnalysis* aAnalysis) {
    if (!aOther)
        return;
    if (aOther->hasProgramEffect())
        setHasProgramEffect(aAnalysis);
    if (aOther->hasSideEffect())
        setHasSideEffect(aAnalysis);
    if (aOther->hasImpurity())
        setHasImpurity(aAnalysis);
}

void FunctionModRefInfo::addGlobalVarModRefInformation(Var* aVar, IModRefAnalysis* aAnalysis,
                                                       unsigned aCategory) {
    if (fGlobals->containsAllInCategory(aCategory))
        return;
    // add returns false for a variable already in the category, so callers are updated only when
    // the set grows. Even a mere read of a global makes the function impure; a write is a side
    // effect as well.
    if (fGlobals->add(aVar, aCategory))
        updateCallers(aAnalysis);
    setHasImpurity(aAnalysis);
    if (aCategory == Write)
        setHasSideEffect(aAnalysis);
}

void FunctionModRefInfo::addGlobalVarSetModRefInformation(const GlobalVarSet* aSet, IModRefAnalysis* aAnalysis,
                                                          unsigned aCategory) {
    // The category test keeps a set with nothing in this category from marking the function
    // impure.
    if (!aSet || !aSet->containsCategory(aCategory) || fGlobals->containsAllInCategory(aCategory))
        return;
    if (fGlobals->addAll(aSet, aCategory))
        updateCallers(aAnalysis);
    setHasImpurity(aAnalysis);
    if (aCategory == Write)
        setHasSideEffect(aAnalysis);
}

void FunctionModRefInfo::copyFunctionModRefInfo(FunctionModRefInfo* aSource,
                                                PrototypeInformation* aPrototypeInformation) {
    if (fType != PROTOTYPE_WITH_FIDELITY) {
        client_assertion_failed(kPath, 250, "fType == PROTOTYPE_WITH_FIDELITY");
        return;
    }
    if (!fFunction->isPrototype()) {
        client_assertion_failed(kPath, 251, "fFunction->isPrototype()");
        return;
    }
    if (!aSource)
        return;
    // Assigned rather than merged, so a flag that the source no longer has is dropped from the
    // prototype too.
    fHasProgramEffect = aSource->fHasProgramEffect;
    fHasSideEffect = aSource->fHasSideEffect;
    fHasImpurity = aSource->fHasImpurity;
    fGlobals->copy(aSource->fGlobals.get(), aPrototypeInformation);
    // A slot inserted into the prototype after its record was made (dirty) is stepped over.
    int skip = 0;
    // If slot 1 of the prototype is dirty, source parameter 0 goes to slot 0, parameter 1 finds
    // slot 1 dirty and moves to slot 2, and parameter 2 goes straight to slot 3 because skip stays
    // at 1.
    for (int k = 0; k < aSource->numParameters(); ++k) {
        Ref<ParamModRefInfo> from = aSource->getParameterInfo(k);
        Ref<ParamModRefInfo> to = getParameterInfo(k + skip);
        if (to->getDirty())
            to = getParameterInfo(k + ++skip);
        to->copyParamModRefInfo(from.get());
    }
}

// Writes the analysis back to the function in one of three ways: nothing global or impure found, a
// side effect found, or something weaker. A function that only reads a global is impure without a
// side effect and so takes the last branch. Records that were not analyzed are left out, since
// their flags came from the function in the first place.
void FunctionModRefInfo::updateSideEffectFlags() {
    if (!fFunction || fFunction->isImported() || fType != ANALYZED_FUNCTION)
        return;
    Fcn* f = fFunction;
    if (!fHasImpurity && !fGlobals->containsCategory(Any)) {
        // What the walk found through pointer parameters stays: those reads and writes are effects too.
        const unsigned reads = EffectTools::status(f, Effect::ReadsThroughParam);
        // Both statuses have to be read before markAllEffects, which would overwrite them.
        const unsigned writes = EffectTools::status(f, Effect::WritesThroughParam);
        EffectTools::markAllEffects(f, Effect::NEVER);
        if (reads == Effect::THROUGH_PARAM)
            EffectTools::setReadsThroughParam(f, reads);
        if (writes == Effect::THROUGH_PARAM)
            EffectTools::setWritesThroughParam(f, writes);
    } else if (fHasSideEffect) {
        // The side effect comes neither from a program effect nor from a write to a global, so the
        // flags for global writes and unknown effects can be cleared while the others stay.
        if (!fHasProgramEffect && !fGlobals->containsCategory(Write)) {
            EffectTools::setWritesGlobalData(f, Effect::NEVER);
            EffectTools::setUnknownEffect(f, Effect::NEVER);
        }
    } else {
        EffectTools::raiseClassicFcnLevel(f, 2);
    }
}

std::string FunctionModRefInfo::toString() {
    std::string s = "FunctionModRefInfo: ";
    s += fFunction && fFunction->name() ? cg_string_toascii(fFunction->name()) : "";
    s += "\n\tEffects: (";
    s += fHasProgramEffect ? 'P' : '.';
    s += fHasSideEffect ? 'S' : '.';
    s += fHasImpurity ? 'I' : '.';
    s += ")";
    s += "\n\tWrittenGlobals: " + fGlobals->toString(Write);
    s += "\n\tReadGlobals: " + fGlobals->toString(Read);
    s += "\n\tKilledGlobals: " + fGlobals->toString(Kill);
    s += "\n\tUpwardsExposedGlobals: " + fGlobals->toString(UpwardsExposed);
    for (int i = 0; i < numParameters(); ++i) {
        s += "\n\tParam: ";
        const char* name = fFunction->inputVar(i)->name();
        if (name && *name) {
            s += name;
            s += " ";
        }
        // Asking for a parameter of an analyzed function or a prototype stores a record if there
        // was none, so printing can add empty or default entries.
        s += getParameterInfo(i)->toString();
    }
    return s;
}

// Marks the record as current for the body as it is now. Without a body the counter keeps its
// value.
void FunctionModRefInfo::refreshModCounter() {
    if (fFunction && fFunction->cfg())
        fModCounter = fFunction->cfg()->modCount();
}

} // namespace CG
