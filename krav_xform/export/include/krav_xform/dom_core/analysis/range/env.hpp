#pragma once
// The calling context of one analysed function: one range value per input and per output, and the
// counters by which the engine decides when to widen instead of join. A plain holder: every operation
// works entry by entry on arrays of equal size.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

namespace CG::analysis::range {

class Env {
  public:
    Env(RangeValueFactory* aFactory, int aNumInputs, int aNumOutputs);
    Env(const Env& aEnv);
    Env& operator=(const Env&) = delete;
    ~Env();

    int getNumInputs() const { return fInputs.size(); }
    int getNumOutputs() const { return fOutputs.size(); }
    RangeValue getInput(int aIndex) const;
    RangeValue getOutput(int aIndex) const;
    void setInput(const RangeValue& aValue, int aIndex);
    void setOutput(const RangeValue& aValue, int aIndex);

    bool inputsContain(const Env& aEnv) const;
    bool outputsContain(const Env& aEnv) const;
    bool inputsEqual(const Env& aEnv) const;
    bool outputsEqual(const Env& aEnv) const;
    bool hasBottomInput() const;

    void joinInputs(const Env* aEnv);
    void joinOutputs(const Env* aEnv);
    void join(const Env* aEnv);
    void assignInputs(const Env* aEnv);
    void assignOutputs(const Env* aEnv);
    void assign(const Env* aEnv);

    int getInputUpdateCount() const { return fInputUpdateCount; }
    int getOutputUpdateCount() const { return fOutputUpdateCount; }
    int getGlobalUpdateCount() const { return fGlobalUpdateCount; }
    void incrementInputUpdateCount() { ++fInputUpdateCount; }
    void incrementOutputUpdateCount() { ++fOutputUpdateCount; }
    void incrementGlobalUpdateCount() { ++fGlobalUpdateCount; }
    void resetOutputUpdateCount() { fOutputUpdateCount = 0; }

  private:
    RangeValueFactory* fFactory;
    RangeValueArray fInputs;
    RangeValueArray fOutputs;
    int fInputUpdateCount = 0;
    int fOutputUpdateCount = 0;
    int fGlobalUpdateCount = 0;
};

} // namespace CG::analysis::range
