#pragma once
// Checks a scope transform against a test written in the expression test language: the test
// function is built twice from the text, the transform applied to one copy, both interpreted on every
// combination of candidate inputs and the results compared as numbers.

#include <memory>
#include <string>
#include <vector>

#include "krav_xform/core_interp/interptools.hpp"
#include "voxr/util_prim/array/array.hpp"

struct CG_Ctx;

namespace CG {
class Const;
class Fcn;
class Type;
class ScopeTransform;
struct SanityCheckOptions;
class TyxoTesterImpl;

class TyxoTester {
  public:
    using ConstArgs = Array<Const*, IdComparator<Const*>, 1>;
    enum OptionSpec : int { NO_CHECK = 0, MUST_BE_SANE = 1, MUST_BE_INSANE = 2 };

    class Options {
      public:
        Options(OptionSpec aSanityBefore, OptionSpec aSanityAfter, CG_Ctx* aCtxBefore, CG_Ctx* aCtxAfter,
                void (*aPreprocessor)(Fcn*), const char* aTgtModScopeName,
                SanityCheckOptions* aSanityCheckOptions, const char* aFileName, int aLineNumber);
        Options(const Options& aOther) = default;
        Options& operator=(const Options& aOther) = default;
        explicit Options(const Options* aOther);

        CG_Ctx* ctxBefore() const { return fCtxBefore; }
        CG_Ctx* ctxAfter() const { return fCtxAfter; }
        void (*getKRAVPreprocessor() const)(Fcn*) { return fPreprocessor; }
        const char* getTgtModScopeName() const { return fTgtModScopeName; }
        OptionSpec sanityCheckBefore() const { return fSanityBefore; }
        OptionSpec sanityCheckAfter() const { return fSanityAfter; }
        SanityCheckOptions* sanityCheckOptions() const { return fSanityCheckOptions; }
        std::string fileName() const { return fFileName; }
        int lineNumber() const { return fLineNumber; }
        // The function under test by name (the first of that name, depth first); empty, as by default,
        // for the text's last function.
        Options& setFcnUnderTest(const std::string& aName) {
            fFcnUnderTest = aName;
            return *this;
        }
        const std::string& fcnUnderTest() const { return fFcnUnderTest; }

      private:
        Options() = default;
        CG_Ctx* fCtxBefore = nullptr;
        CG_Ctx* fCtxAfter = nullptr;
        void (*fPreprocessor)(Fcn*) = nullptr;
        const char* fTgtModScopeName = nullptr;
        OptionSpec fSanityBefore = MUST_BE_SANE;
        OptionSpec fSanityAfter = MUST_BE_SANE;
        SanityCheckOptions* fSanityCheckOptions = nullptr;
        std::string fFileName = "UNKNOWN";
        int fLineNumber = -1;
        std::string fFcnUnderTest;
    };

    class TyxoStateInfo {
      public:
        enum WhichTyxoState : int { BEFORE = 0, AFTER = 1 };
        TyxoStateInfo(TyxoTester* aTester, WhichTyxoState aWhich) : fTester(aTester), fWhich(aWhich) {}
        CG_Ctx* ctx();
        Fcn* fcn();
        Const* result();
        bool isSane();
        std::string tyxo();
        std::string interpErrorMessage();
        std::string sanityCheckOutput();

      private:
        TyxoTester* fTester;
        WhichTyxoState fWhich;
    };

    TyxoTester(ScopeTransform* aTransform, const std::string& aTyxoText, const Options& aOptions);
    ~TyxoTester();
    TyxoTester(const TyxoTester&) = delete;
    TyxoTester& operator=(const TyxoTester&) = delete;

    TyxoStateInfo before() const { return fBeforeInfo; }
    TyxoStateInfo after() const { return fAfterInfo; }
    // True only when every combination of candidate inputs was run and the two states agreed on each.
    // A check that cannot run (unsupported signature, a parameter without candidates) is false, and
    // mismatchInput() says why.
    bool transformIsSound();
    std::string mismatchInput() const { return fMismatchInput; }
    // When the runs on mismatchInput() gave the same value but left a global otherwise: its name and
    // both values.
    std::string mismatchGlobal() const { return fMismatchGlobal; }
    // What two runs of one text (a run before a transform, one after it) left in the globals: "" when
    // every global both have holds the same, else the first that differs, "g: A before, B after".
    // Globals are matched by name. One the transform removed or added has no counterpart, one of a type
    // the interpreter does not hold has no value, one whose type the transform changed (a lowering)
    // holds another representation, and a pointer's value is an address of its own run: none of these
    // is compared. NaNs compare equal.
    static std::string globalsDiffer(CG_Ctx* aBeforeCtx, const std::vector<InterpTools::GlobalValue>& aBefore,
                                     CG_Ctx* aAfterCtx, const std::vector<InterpTools::GlobalValue>& aAfter);
    static bool supportsType(Type* aType);

  private:
    friend class TyxoStateInfo;
    std::unique_ptr<TyxoTesterImpl>& impl();
    bool computeResults(ConstArgs* aArgs);
    bool resultsAreQuasiNumericConst();
    bool resultsHaveSameType();
    bool resultsHaveSameValue();
    template <class T> bool transformIsSoundFor(int aNumInputs);
    template <class T> bool resultsAreBothNaN();
    bool runsAgree(ConstArgs* aArgs, bool (TyxoTester::*aBothNaN)());
    TyxoTester* thunk() { return this; }

    ScopeTransform* fTransform;
    std::string fTyxoText;
    Options fOptions;
    std::unique_ptr<TyxoTesterImpl> fImpl;
    TyxoStateInfo fBeforeInfo;
    TyxoStateInfo fAfterInfo;
    std::string fMismatchInput;
    std::string fMismatchGlobal;
};

} // namespace CG
