#pragma once
// CG::TransformScheduler: an ordered list of passes, each with its service, run over one scope.
//
// Neighbouring function passes marked interleavable run as one group, function by function: every pass
// of the group works on a function before the next function is taken, so the analyses cached for that
// function serve the whole group and are dropped once per function. A scope pass, or a function pass
// marked not interleavable, ends a group. Function passes get only their function-level hooks, scope
// passes their scope-level ones.
//
// The scheduler borrows its passes and services; they must outlive every use of it. Slots are only
// appended; their entries live in a pool of the context and go with it.

#include <string>

#include "krav_xform/xform/transform.hpp"

struct CG_Ctx;

namespace CG {

class TransformSchedulerImpl;

class TransformScheduler {
  public:
    static const unsigned _InvalidScheduleSlot;

    TransformScheduler(const char* aName, CG_Ctx* aCtx);
    ~TransformScheduler();
    TransformScheduler(const TransformScheduler&) = delete;
    TransformScheduler& operator=(const TransformScheduler&) = delete;

    // Each returns the new slot's number (the number of slots before the call). A function slot starts
    // interleavable.
    unsigned appendTransform(FcnTransform& aTransform, const Service& aService);
    unsigned appendTransform(ScopeTransform& aTransform, const Service& aService);

    // Runs the slots appended so far over the scope, with an analysis manager for the run.
    void applyToScope(Scope* aScopeToTransform);
    // Not provided: reports so and does nothing.
    void applyToFcn(Fcn* aFcn);

    bool isInterleavable(unsigned aSlot);
    void setIsInterleavable(unsigned aSlot, bool aInterleavable);
    // Not provided: report so; the question answers false.
    bool isFuncDependent(unsigned aSlot, unsigned aOtherSlot);
    void setIsFuncDependent(unsigned aSlot, unsigned aOtherSlot);

    // The slot of the aN-th entry (from 0) whose name is exactly aName, or the invalid slot.
    unsigned findTransformByName(const std::string& aName, unsigned aN);
    std::string transformName(unsigned aSlot);
    unsigned invalidScheduleSlot() const { return _InvalidScheduleSlot; }
    unsigned numSlots() const;

    // "<name>:\n", then per slot "<i>: FcnTransform <name> inter|non-inter\n" or
    // "<i>: ScopeTransform <name>\n".
    std::string toString();

  private:
    TransformSchedulerImpl* fImpl;
};

} // namespace CG
