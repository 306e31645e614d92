/*
 * Packs what is known about an object's side effects into one word, three bits of status for each
 * effect kind, and answers questions about it. The broader questions differ mainly in the list of
 * kinds they put to mayHappen. A status is changed in place by setStatus, while generateMemento
 * builds a whole word.
 */
#include "voxr/fcn/effects.hpp"

#include "voxr/fcn/fcn.hpp"

namespace CG {

namespace {
bool anyMayHappen(const CanHaveEffects* aObj, std::initializer_list<Effect::Kind> aKinds) {
    for (Effect::Kind k : aKinds)
        if (EffectTools::mayHappen(aObj, k))
            return true;
    return false;
}
} // namespace

// Bit k of aMask selects kind k. A mask of 5 gives kinds 0 and 2 the status and sets the others to
// NEVER.
unsigned EffectTools::generateMemento(unsigned aMask, unsigned aStatus) {
    unsigned m = 0;
    for (int k = 0; k < Effect::NumKinds; ++k)
        m |= ((aMask >> k) & 1u ? (aStatus & 7u) : unsigned(Effect::NEVER)) << (3 * k);
    return m;
}

void EffectTools::setStatus(CanHaveEffects* aObj, Effect::Kind aKind, unsigned aStatus) {
    const unsigned shift = 3u * static_cast<unsigned>(aKind);
    aObj->setEffectsMemento((aObj->effectsMemento() & ~(7u << shift)) | ((aStatus & 7u) << shift));
}

bool EffectTools::hasNoEffects(const CanHaveEffects* aObj) {
    for (int k = 0; k < Effect::NumKinds; ++k)
        if (mayHappen(aObj, static_cast<Effect::Kind>(k)))
            return false;
    return true;
}

// The division errors are not in this list, so a pure function may still fail on its operands.
// That is why isSafeToHoistFromControlFlow tests them as well.
bool EffectTools::isPure(const CanHaveEffects* aObj) {
    return !anyMayHappen(aObj, {Effect::ReadsGlobalData, Effect::WritesGlobalData, Effect::ReadsThroughParam,
                                Effect::WritesThroughParam, Effect::UnknownEffect, Effect::UserVisibleIO,
                                Effect::StateChange});
}

bool EffectTools::hasUserVisibleEffect(const CanHaveEffects* aObj) {
    return anyMayHappen(aObj, {Effect::WritesGlobalData, Effect::WritesThroughParam, Effect::UnknownEffect,
                               Effect::UserVisibleIO, Effect::StateChange});
}

bool EffectTools::isStateful(const CanHaveEffects* aObj) {
    return hasUserVisibleEffect(aObj) || mayHappen(aObj, Effect::ReadsGlobalData);
}

bool EffectTools::causesStateChange(const CanHaveEffects* aObj) {
    return anyMayHappen(aObj, {Effect::StateChange, Effect::UnknownEffect, Effect::UserVisibleIO});
}

bool EffectTools::isSafeToHoistFromControlFlow(const CanHaveEffects* aObj) {
    return isPure(aObj) && !anyMayHappen(aObj, {Effect::DivideByZero, Effect::MinIntDivNegOne});
}

void EffectTools::raiseClassicFcnLevel(Fcn* aFcn, int aLevel) {
    if (aLevel > aFcn->classicFcnLevel())
        aFcn->setClassicFcnLevel(aLevel);
}

void EffectTools::lowerClassicFcnLevel(Fcn* aFcn, int aLevel) {
    if (aLevel < aFcn->classicFcnLevel())
        aFcn->setClassicFcnLevel(aLevel);
}

// The cast holds only if this object is a function, so nothing else may call this.
void CanHaveEffects::noteFcnEdit() const {
    cg_obj_note_shared_edit(static_cast<const Fcn*>(this));
}

} // namespace CG
