#pragma once
// The two states of a tester and the comparisons of their results.

#include <string>

#include "krav_xform/testing/tyxoteststate.hpp"
#include "krav_xform/testing/tyxotester.hpp"

namespace CG {

class TyxoTesterImpl {
  public:
    TyxoTesterImpl(ScopeTransform* aTransform, std::string aText, const TyxoTester::Options& aOptions);

    void prepareStates();
    bool computeResults(TyxoTesterInternal::ConstArgs* aInputs);
    bool resultsAreQuasiNumericConst() const;
    bool resultsHaveSameType() const;
    bool resultsHaveSameValue() const;
    // "" when every global that both states have holds the same after the runs, else the first that
    // differs with both values.
    std::string globalsDiffer() const;

    TyxoTesterInternal::TyxoTestState& before() { return fBefore; }
    TyxoTesterInternal::TyxoAfterState& after() { return fAfter; }

  private:
    void checkSanity(TyxoTesterInternal::TyxoTestState& aState, TyxoTester::OptionSpec aSpec, const char* aFormat);

    TyxoTester::Options fOptions;
    TyxoTesterInternal::TyxoTestState fBefore;
    TyxoTesterInternal::TyxoAfterState fAfter;
};

} // namespace CG
