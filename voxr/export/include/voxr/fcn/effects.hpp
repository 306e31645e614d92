#pragma once
// Effects of functions (and of the node classes that call library code): which of a fixed set of
// effects may happen, each with a status. The statuses of all effects pack into one 32-bit memento,
// three bits per effect (effect k at bits 3k..3k+2), which is what a CanHaveEffects object stores.
// Only status NEVER says that an effect cannot happen; every other status (0 included, an effect
// nobody has looked at) counts as "may happen".

#include <cstdint>

namespace CG {

class Fcn;

class Effect {
  public:
    enum StatusEnum : unsigned {
        UNKNOWN = 0,       // not analysed
        NEVER = 1,         // cannot happen
        ON_ERROR = 2,      // only on a run-time error
        MAYBE = 3,         // may happen
        THROUGH_PARAM = 4, // happens through a pointer parameter
        ALWAYS = 5,        // happens on every call
        DEPENDS = 6,       // depends on the arguments
        CONSERVATIVE = 7,  // assumed, for want of knowledge
    };
    enum Kind : int {
        ReadsGlobalData = 0,
        WritesGlobalData = 1,
        ReadsThroughParam = 2,
        WritesThroughParam = 3,
        UnknownEffect = 4,
        DivideByZero = 5,
        MinIntDivNegOne = 6,
        UserVisibleIO = 7,
        StateChange = 8,
        NumKinds = 9,
    };
    static constexpr unsigned kAllEffects = (1u << NumKinds) - 1; // 511
};

// The memento's holder: a function, or an analysis' record of one. Not polymorphic: a function is one per
// small function of a program, and a second table pointer in it cost 8 bytes of each.
class CanHaveEffects {
  public:
    unsigned effectsMemento() const { return fEffectsMemento; }
    // A function's change counts as an edit of it (see cg_obj_note_shared_edit).
    void setEffectsMemento(unsigned aMemento) {
        if (fEffectsMemento != aMemento) {
            fEffectsMemento = aMemento;
            if (fHolderIsFcn)
                noteFcnEdit();
        }
    }

  protected:
    CanHaveEffects(unsigned aMemento, bool aHolderIsFcn) : fEffectsMemento(aMemento), fHolderIsFcn(aHolderIsFcn) {}
    ~CanHaveEffects() = default;

  private:
    void noteFcnEdit() const;
    unsigned fEffectsMemento;
    bool fHolderIsFcn;
};

class EffectTools {
  public:
    // The memento with every effect of aMask (bit k = effect k) at aStatus and the others NEVER.
    static unsigned generateMemento(unsigned aMask, unsigned aStatus);
    // What a new function assumes: every effect may happen (CONSERVATIVE).
    static unsigned defaultFcnMemento() { return generateMemento(Effect::kAllEffects, Effect::CONSERVATIVE); }
    static unsigned status(unsigned aMemento, Effect::Kind aKind) { return (aMemento >> (3 * aKind)) & 7u; }
    static unsigned status(const CanHaveEffects* aObj, Effect::Kind aKind) {
        return status(aObj->effectsMemento(), aKind);
    }
    static void setStatus(CanHaveEffects* aObj, Effect::Kind aKind, unsigned aStatus);
    static bool mayHappen(const CanHaveEffects* aObj, Effect::Kind aKind) {
        return status(aObj, aKind) != Effect::NEVER;
    }

    // No effect may happen.
    static bool hasNoEffects(const CanHaveEffects* aObj);
    static bool hasAnyEffects(const CanHaveEffects* aObj) { return !hasNoEffects(aObj); }
    // The result depends on the inputs alone: no global or parameter data read or written, no unknown
    // effect, no input or output, no state change (run-time errors are allowed).
    static bool isPure(const CanHaveEffects* aObj);
    // Something outside the call can tell it happened: a write to global or parameter data, an unknown
    // effect, input or output, a state change.
    static bool hasUserVisibleEffect(const CanHaveEffects* aObj);
    // A user-visible effect, or a read of global data.
    static bool isStateful(const CanHaveEffects* aObj);
    static bool causesStateChange(const CanHaveEffects* aObj);
    // Pure and free of run-time errors: it may run where the program did not run it.
    static bool isSafeToHoistFromControlFlow(const CanHaveEffects* aObj);

    static void markAllEffects(CanHaveEffects* aObj, unsigned aStatus) {
        aObj->setEffectsMemento(generateMemento(Effect::kAllEffects, aStatus));
    }
    static void clearAllEffects(CanHaveEffects* aObj) { markAllEffects(aObj, Effect::NEVER); }
    static void setReadsGlobalData(CanHaveEffects* aObj, unsigned aStatus = Effect::ALWAYS) {
        setStatus(aObj, Effect::ReadsGlobalData, aStatus);
    }
    static void setWritesGlobalData(CanHaveEffects* aObj, unsigned aStatus = Effect::ALWAYS) {
        setStatus(aObj, Effect::WritesGlobalData, aStatus);
    }
    static void setReadsThroughParam(CanHaveEffects* aObj, unsigned aStatus = Effect::THROUGH_PARAM) {
        setStatus(aObj, Effect::ReadsThroughParam, aStatus);
    }
    static void setWritesThroughParam(CanHaveEffects* aObj, unsigned aStatus = Effect::THROUGH_PARAM) {
        setStatus(aObj, Effect::WritesThroughParam, aStatus);
    }
    static void setUnknownEffect(CanHaveEffects* aObj, unsigned aStatus = Effect::ALWAYS) {
        setStatus(aObj, Effect::UnknownEffect, aStatus);
    }
    static void setDivideByZero(CanHaveEffects* aObj, unsigned aStatus = Effect::ON_ERROR) {
        setStatus(aObj, Effect::DivideByZero, aStatus);
    }
    static void setMinIntDivNegOne(CanHaveEffects* aObj, unsigned aStatus = Effect::ON_ERROR) {
        setStatus(aObj, Effect::MinIntDivNegOne, aStatus);
    }

    // The classic purity level of a function (0 none, 1 reads no global state it writes, 2 pure): raise
    // takes the larger of the two levels, lower the smaller.
    static void raiseClassicFcnLevel(Fcn* aFcn, int aLevel);
    static void lowerClassicFcnLevel(Fcn* aFcn, int aLevel);
};

} // namespace CG
