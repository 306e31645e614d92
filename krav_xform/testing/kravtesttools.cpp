/*
 * Runs one transform over one scope and checks the IR on either side of it. A Tester creates its
 * TestState on first use; constructors and applyTransform overloads reduce their input to a scope
 * and hand it to setupTestState, which apply then relies on. The function under test is remembered
 * by name and looked up again on each request, so it can still be found after a transform has
 * replaced the function object.
 */
#include "krav_xform/testing/kravtesttools.hpp"

#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG {

namespace {
// The process-wide default options, so that the state can point at them.
SanityCheckOptions* defaultSanityOptions() {
    // States built by the default constructor share this one object, so a change made through one
    // state's pointer shows in the others.
    static SanityCheckOptions sOptions = sanityCheckerDefaultOptions();
    return &sOptions;
}

// Visits the functions of a scope before its child scopes and overwrites aLast at each hit. If the
// root holds f and g and a child scope holds h, the answer is h. With no function at all, aLast
// keeps the caller's value.
void lastFcnIn(Scope* aScope, Fcn*& aLast) {
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (sym->id() == CG_CONST && cg_const_is_function(sym))
            aLast = static_cast<Fcn*>(sym);
    for (Scope* sub = aScope->firstChild(); sub; sub = sub->nextSibling())
        lastFcnIn(sub, aLast);
}
} // namespace

TestState::TestState() : fSanityCheckOptions(defaultSanityOptions()) {}

// The context in fAutoCtx is not carried over. The copy still points at the same scope, so a scope
// that lives in the source's own context is usable only while the source exists.
TestState::TestState(const TestState& aOther)
    : fScope(aOther.fScope), fFcnName(aOther.fFcnName), fTransform(aOther.fTransform),
      fServices(aOther.fServices), fSanityCheckOptions(aOther.fSanityCheckOptions), fFocus(aOther.fFocus),
      fResults(aOther.fResults) {}

TestState& TestState::operator=(const TestState& aOther) {
    fScope = aOther.fScope;
    fFcnName = aOther.fFcnName;
    fTransform = aOther.fTransform;
    fServices = aOther.fServices;
    fSanityCheckOptions = aOther.fSanityCheckOptions;
    fFocus = aOther.fFocus;
    fResults = aOther.fResults;
    return *this;
}

TestState::~TestState() = default;

// A scope's context takes precedence. The state's own context serves until a scope is set, which
// is what lets parse work on a new Tester.
CG_Ctx* TestState::ctx() const { return fScope ? fScope->ctx() : fAutoCtx.ctx(); }

Fcn* TestState::fcn() const {
    // A recorded name decides alone: if it is set, the scope's own function is not used as a
    // fallback, and a missing scope gives null without an assertion.
    if (fFcnName)
        return fScope ? tyxoTest::IrScope(fScope).findFcn(fFcnName) : nullptr;
    Fcn* ret = fScope ? fScope->fcn() : nullptr;
    if (!ret)
        client_assertion_failed_internal("ret");
    return ret;
}

Fcn* TestState::extractLastFcnFromScope(Scope* aScope) {
    Fcn* last = nullptr;
    if (aScope)
        lastFcnIn(aScope, last);
    return last;
}

std::string TestState::tyxo() const { return fScope ? emitTyxo(fScope) : std::string(); }

// An index past the end gives null, so callers can probe for results without knowing how many
// there are.
Const* TestState::getResult(unsigned int aIndex) const {
    return aIndex < fResults.size() ? fResults[aIndex] : nullptr;
}

Tester::Tester(SanityOpts aOpts) : fSanityOpts(aOpts) {}

Tester::Tester(ScopeTransform* aTransform, Fcn* aFcn, SanityOpts aOpts) : fSanityOpts(aOpts) {
    setupTestState(aTransform, aFcn ? aFcn->scope() : nullptr, TestState::FCN);
}

Tester::Tester(ScopeTransform* aTransform, Scope* aScope, SanityOpts aOpts) : fSanityOpts(aOpts) {
    setupTestState(aTransform, aScope, TestState::SCOPE);
}

Tester::Tester(ScopeTransform* aTransform, const std::string& aText, SanityOpts aOpts) : fSanityOpts(aOpts) {
    setupTestState(aTransform, parse(aText), TestState::SCOPE);
}

Tester::~Tester() = default;

std::unique_ptr<TestState>& Tester::testState() {
    if (!fTestState)
        fTestState = std::make_unique<TestState>();
    return fTestState;
}

// Needs the state first, because the text is parsed into the state's context. The parsed scope
// does not become the state's scope until setupTestState is called with it.
Scope* Tester::parse(const std::string& aText) {
    return tyxoTest::TextScope::parse(testState()->ctx(), aText, static_cast<Orrindale::System::Level>(192)).scope();
}

void Tester::setupTestState(ScopeTransform* aTransform, Scope* aScope, TestState::FcnOrScope aFocus) {
    TestState& s = *testState();
    s.fTransform = aTransform;
    s.fScope = aScope;
    s.fFocus = aFocus;
    // The name is taken once and kept by later set-ups, so fcn() goes on looking for that same
    // name in whatever scope is set next. The flag is cleared even when the scope has no function,
    // which leaves the name unset.
    if (fFirstSetUp) {
        if (Fcn* f = TestState::extractLastFcnFromScope(aScope))
            s.fFcnName = cg_string_toascii(f->name());
        fFirstSetUp = false;
    }
}

void Tester::checkSanity(TestState::SanityOpt aOpt) {
    if (aOpt == TestState::NO_CHECK)
        return;
    TestState& s = *testState();
    Trevix::StringReporter reporter;
    SanityChecker checker(s.ctx(), s.fSanityCheckOptions ? *s.fSanityCheckOptions : sanityCheckerDefaultOptions(),
                          &reporter);
    checker.doObj(s.fScope);
    const std::string reports = reporter.reportsAsString();
    // The verdict rests on the report text: one reported message is enough to make the IR insane.
    // The check on the scope must therefore run before the text is read.
    const bool sane = reports.empty();
    if (aOpt == TestState::MUST_BE_SANE && !sane) {
        const std::string text = reports + "\nPretty Print:\n" + cg_pps(s.fScope);
        client_assertion_failed_internal(text.c_str());
    } else if (aOpt != TestState::MUST_BE_SANE && sane) {
        client_assertion_failed_internal("IR is sane but Sanity option set to MUST_BE_INSANE");
    }
}

void Tester::apply() {
    TestState& s = *testState();
    if (!s.scope()) {
        client_assertion_failed_internal("testState()->scope()");
        return;
    }
    // A scope hook takes precedence; if both hooks are set, the function hook does not run. The
    // first sanity check comes after the hook and so judges the IR as the transform will receive
    // it.
    if (fScopePreprocess)
        fScopePreprocess(s.scope());
    else if (fFcnPreprocess)
        fFcnPreprocess(s.fcn());
    checkSanity(fSanityOpts.first);
    // Without a transform, apply still runs the hooks and both sanity checks.
    if (s.transform())
        s.transform()->apply(s.scope(), s.services());
    if (fScopePostprocess)
        fScopePostprocess(s.scope());
    else if (fFcnPostprocess)
        fFcnPostprocess(s.fcn());
    checkSanity(fSanityOpts.second);
}

std::string Tester::applyTransform(ScopeTransform* aTransform, Fcn* aFcn) {
    setupTestState(aTransform, aFcn ? aFcn->scope() : nullptr, TestState::FCN);
    apply();
    return testState()->tyxo();
}

std::string Tester::applyTransform(ScopeTransform* aTransform, Scope* aScope) {
    setupTestState(aTransform, aScope, TestState::SCOPE);
    apply();
    return testState()->tyxo();
}

std::string Tester::applyTransform(ScopeTransform* aTransform, const std::string& aText) {
    return applyTransform(aTransform, parse(aText));
}

// Applies a transform to what the state already holds. With function focus the state's scope
// becomes the scope of fcn(); with neither focus nothing runs and the current text is returned.
std::string Tester::applyTransform(ScopeTransform* aTransform) {
    TestState& s = *testState();
    if (s.focus() == TestState::SCOPE)
        return applyTransform(aTransform, s.scope());
    if (s.focus() == TestState::FCN)
        return applyTransform(aTransform, s.fcn());
    return s.tyxo();
}

// Swaps the transform but keeps scope and focus. Nothing runs until apply is called.
void Tester::updateTransform(ScopeTransform* aTransform) {
    setupTestState(aTransform, testState()->scope(), testState()->focus());
}

// An unknown name falls back to the last function in the scope, so a non-null result does not
// prove that the name was found.
Fcn* Tester::fcnFromScope(Scope* aScope, const std::string& aName) {
    if (Fcn* f = tyxoTest::IrScope(aScope).findFcn(aName.c_str()))
        return f;
    return TestState::extractLastFcnFromScope(aScope);
}

// An empty or unknown name yields aScope itself.
Scope* Tester::scopeToOperateOn(Scope* aScope, const std::string& aName) {
    if (!aName.empty())
        if (Scope* sub = tyxoTest::IrScope(aScope).findSubScope(aName.c_str()).scope())
            return sub;
    return aScope;
}

} // namespace CG
