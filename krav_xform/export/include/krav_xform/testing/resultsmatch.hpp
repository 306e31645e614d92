#pragma once
// A constraint on an IR tester: the tester's transform leaves the numeric result of the test function
// unchanged, on one given argument array or on every combination of candidate inputs.

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/testing/trevix.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {
class Const;
class QuasiNumericConst;
class Fcn;
class Scope;
class Type;
class Tester;
} // namespace CG

namespace CG::testing {

using ConstArgs = CG::Array<CG::Const*, CG::IdComparator<CG::Const*>, 1>;

class ResultsMatchImpl {
  public:
    using InputSet = std::shared_ptr<ConstArgs>;

    explicit ResultsMatchImpl(CG::Tester* aTester);
    // False when the output type has no comparison; the reason is in the diagnostic.
    bool setOutputType(CG::Type* aType);
    CG::Const* computeResult(CG::Fcn* aFcn, ConstArgs* aArgs);
    void compactFunctions(CG::Scope* aScope);
    // False (with the reason in the diagnostic) when the inputs cannot all be tried.
    bool makeInputSets(CG::Fcn* aFcn, std::vector<InputSet>& aSets);
    // One result per input set, in the order of the sets (null where a run gave none).
    std::vector<CG::Const*> computeAllResults(CG::Fcn* aFcn, const std::vector<InputSet>& aSets);
    bool resultsMatch(CG::QuasiNumericConst* aBefore, CG::QuasiNumericConst* aAfter);
    bool allResultsMatch(const std::vector<InputSet>& aSets, const std::vector<CG::Const*>& aBefore,
                         const std::vector<CG::Const*>& aAfter);
    template <class T> bool resultsAreBothNaN(CG::QuasiNumericConst* aA, CG::QuasiNumericConst* aB);
    void addDiagnostic(const std::string& aText);
    std::string diagnostic() const { return fDiagnostic.str(); }

  private:
    std::function<bool(CG::QuasiNumericConst*, CG::QuasiNumericConst*)> fBothNaN;
    CG::Tester* fTester;
    std::stringstream fDiagnostic;
    CG::ManagedCGPool fPool;
};

class ResultsMatch : public Trevix::Constraint<std::string, ResultsMatch> {
  public:
    explicit ResultsMatch(ConstArgs* aInputs = nullptr) : fInputs(aInputs) {}
    ResultsMatch(const ResultsMatch& aOther);
    ~ResultsMatch() override;

    bool isSatisfiedBy(CG::Tester* aTester) const;
    std::string getDiagnosticFor(CG::Tester* aTester) const;

  private:
    mutable std::unique_ptr<ResultsMatchImpl> fImpl;
    ConstArgs* fInputs;
};

} // namespace CG::testing
