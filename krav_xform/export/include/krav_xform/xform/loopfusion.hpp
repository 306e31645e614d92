#pragma once
// Loop fusion chooses its implementation, legacy or new, by the testing hook KRAVNewLoopFusion, read at
// the start of every run. NewLoopFusionController sets the hook for a stretch of code and puts back the
// value it found when it goes, also when an exception leaves the stretch; controllers nest.

namespace CG::transform {

class NewLoopFusionController {
  public:
    // The hook becomes 1 for true, 0 for false.
    explicit NewLoopFusionController(bool aEnable);
    ~NewLoopFusionController();
    // A copy restores the same value as its original.
    NewLoopFusionController(const NewLoopFusionController&) = default;
    NewLoopFusionController& operator=(const NewLoopFusionController&) = default;

  private:
    int fSavedValue;
};

} // namespace CG::transform
