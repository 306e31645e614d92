/*
 * Couples one transform and the IR it works on with the checks and hooks around a run. Tester
 * holds a single TestState through a unique_ptr, and that state carries the scope, the transform,
 * the context, the services and the collected result constants. Callers can install four optional
 * hooks, for a function or a whole scope, and pass the expected sanity verdicts as a pair when
 * they construct the Tester.
 */
#pragma once
// The IR tester: one scope transform run on a test scope between its pre- and post-processing, with
// the sanity checker's verdict expected before and after.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/testing/trevix.hpp"
#include "voxr/sanity/sanitychecker.hpp"

namespace CG {
class Const;
class Fcn;
class Scope;
class ScopeTransform;

class TestState {
  public:
    enum SanityOpt : int { NO_CHECK = 0, MUST_BE_INSANE = 1, MUST_BE_SANE = 2 };
    enum FcnOrScope : int { SCOPE = 0, FCN = 1 };

    TestState();
    // A copy gets a context of its own: a context never has two owners.
    TestState(const TestState& aOther);
    // The user-declared copy operations suppress the implicit moves, so std::move on a state still
    // makes a copy.
    TestState& operator=(const TestState& aOther);
    ~TestState();

    Scope* scope() const { return fScope; }
    void setScope(Scope* aScope) { fScope = aScope; }
    // Keeps the pointer, not the characters: the string must outlive its use by this state.
    void setFcnName(const char* aName) { fFcnName = aName; }
    ScopeTransform* transform() const { return fTransform; }
    void setTransform(ScopeTransform* aTransform) { fTransform = aTransform; }
    FcnOrScope focus() const { return fFocus; }
    void setFocus(FcnOrScope aFocus) { fFocus = aFocus; }
    SanityCheckOptions* sanityCheckerOptions() const { return fSanityCheckOptions; }
    void setSanityCheckerOptions(SanityCheckOptions* aOptions) { fSanityCheckOptions = aOptions; }
    Service& services() { return fServices; }

    CG_Ctx* ctx() const;
    Fcn* fcn() const;
    static Fcn* extractLastFcnFromScope(Scope* aScope);
    std::string tyxo() const;
    Const* getResult(unsigned int aIndex) const;
    // Appends one constant despite the plural name: two calls on a new state leave entries 0 and
    // 1, and nothing is replaced.
    void setResults(Const* aResult) { fResults.push_back(aResult); }

  private:
    friend class Tester;
    Scope* fScope = nullptr;
    const char* fFcnName = nullptr;
    ScopeTransform* fTransform = nullptr;
    // Declared before fServices and so constructed before it and destroyed after it; swapping the
    // two would reverse that.
    Trevix::AutoCtx fAutoCtx;
    DefaultServices fServices;
    // Has no default initializer, unlike the raw pointers above, so a constructor has to set it
    // before anything reads it.
    SanityCheckOptions* fSanityCheckOptions;
    FcnOrScope fFocus = SCOPE;
    std::vector<Const*> fResults;
};

class Tester {
  public:
    using SanityOpts = std::pair<TestState::SanityOpt, TestState::SanityOpt>;
    static constexpr SanityOpts kSaneBoth{TestState::MUST_BE_SANE, TestState::MUST_BE_SANE};

    explicit Tester(SanityOpts aOpts = kSaneBoth);
    Tester(ScopeTransform* aTransform, Fcn* aFcn, SanityOpts aOpts = kSaneBoth);
    Tester(ScopeTransform* aTransform, Scope* aScope, SanityOpts aOpts = kSaneBoth);
    Tester(ScopeTransform* aTransform, const std::string& aText, SanityOpts aOpts = kSaneBoth);
    ~Tester();

    // Returns the owning pointer itself by reference, so a caller can reset it or move the state
    // out, which leaves this Tester with a null state.
    std::unique_ptr<TestState>& testState();
    void apply();
    std::string applyTransform(ScopeTransform* aTransform);
    std::string applyTransform(ScopeTransform* aTransform, Fcn* aFcn);
    std::string applyTransform(ScopeTransform* aTransform, Scope* aScope);
    std::string applyTransform(ScopeTransform* aTransform, const std::string& aText);
    void updateTransform(ScopeTransform* aTransform);

    // Each setter replaces the hook set before. A hook never set is an empty std::function, and
    // calling that throws std::bad_function_call, so test it first.
    void setFcnPreprocess(std::function<void(Fcn*)> aF) { fFcnPreprocess = std::move(aF); }
    void setFcnPostprocess(std::function<void(Fcn*)> aF) { fFcnPostprocess = std::move(aF); }
    void setScopePreprocess(std::function<void(Scope*)> aF) { fScopePreprocess = std::move(aF); }
    void setScopePostprocess(std::function<void(Scope*)> aF) { fScopePostprocess = std::move(aF); }

  private:
    void checkSanity(TestState::SanityOpt aOpt);
    void setupTestState(ScopeTransform* aTransform, Scope* aScope, TestState::FcnOrScope aFocus);
    Scope* parse(const std::string& aText);
    static Fcn* fcnFromScope(Scope* aScope, const std::string& aName);
    static Scope* scopeToOperateOn(Scope* aScope, const std::string& aName);

    // Sole ownership makes a Tester non-copyable, and its declared destructor suppresses the
    // implicit move.
    std::unique_ptr<TestState> fTestState;
    SanityOpts fSanityOpts;
    std::function<void(Fcn*)> fFcnPreprocess;
    std::function<void(Fcn*)> fFcnPostprocess;
    std::function<void(Scope*)> fScopePreprocess;
    std::function<void(Scope*)> fScopePostprocess;
    bool fFirstSetUp = true;
};

} // namespace CG
