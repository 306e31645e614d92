// Invariants, their sets and services.

#include "voxr/sanity/invariant.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/sanity/sanitychecker.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {
// Stands in as the source file of a report when the caller gives none.
constexpr const char* kPath = "voxr/export/include/voxr/sanity/invariant";

// Keeps ASCII and turns each other wide character into one '?', so the length stays the same.
std::string narrow(const std::wstring& aText) {
    std::string s;
    s.reserve(aText.size());
    for (wchar_t c : aText)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

std::wstring widen(const std::string& aText) {
    return std::wstring(aText.begin(), aText.end());
}

// Declared ahead because this template and the scope walk below call each other.
template <class F> void forEachNode(const CG_Obj* aObj, F&& aVisit);

// The nodes of every function of a scope and of the scopes below it.
template <class F> void forEachNodeOfScope(const Scope* aScope, F&& aVisit) {
    // The iterator takes a non-const scope, hence the cast. It is limited to constants, the kind
    // functions belong to, and the cast to Fcn drops the remaining ones.
    for (ScopeTreeSymbolIterator it(const_cast<Scope*>(aScope), CG_CONST); it.hasCurrent(); it.advance())
        if (const Fcn* f = Fcn::cast(it.current()))
            forEachNode(f, aVisit);
}

// Every node of aObj: the functions of a scope, a function's or graph's node list, or a node's operand
// tree.
template <class F> void forEachNode(const CG_Obj* aObj, F&& aVisit) {
    if (!aObj)
        return;
    if (const Scope* scope = Scope::cast(aObj)) {
        forEachNodeOfScope(scope, aVisit);
        return;
    }
    const Cfg* cfg = nullptr;
    if (const Fcn* f = Fcn::cast(aObj))
        cfg = f->cfg();
    else if (aObj->id() == CG_CFG)
        cfg = static_cast<const Cfg*>(aObj);
    // A function without a graph leaves cfg null and, not being a node, visits nothing.
    if (cfg) {
        // The node list is flat, so operands are not followed here. The next link is read after
        // the visit, which means the visitor must not unlink the node it is given.
        for (const Node* n = cfg->firstNode(); n; n = n->next())
            if (!n->markedForDeletion())
                aVisit(n);
        return;
    }
    if (aObj->id() != CG_NODE)
        return;
    // Walks the tree depth first with its own stack. Operands are pushed last to first, so for a +
    // b * c the visits are +, a, *, b, c. Null operands are skipped, and a node reached by two
    // paths is visited twice.
    std::vector<const Node*> work{static_cast<const Node*>(aObj)};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        aVisit(n);
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (const Node* op = n->inData(i))
                work.push_back(op);
    }
}
} // namespace

// Turns a violation into a client assertion whose text is the invariant's name and the message. A
// null or empty file name is replaced by kPath.
void AssertingInvariantViolationPolicy::fail(const Invariant& aInvariant, const CG_Obj*,
                                             const std::wstring& aMessage, const char*, const char* aFile,
                                             int aLine) const {
    const std::string text = std::string(aInvariant.name()) + ": " + narrow(aMessage);
    client_assertion_failed(aFile && *aFile ? aFile : kPath, aLine, text.c_str());
}

void RecordingInvariantViolationPolicy::fail(const Invariant& aInvariant, const CG_Obj*,
                                             const std::wstring& aMessage, const char* aId, const char*,
                                             int) const {
    // Only failures are counted; warn adds a report and leaves this number unchanged.
    ++fFailures;
    fReports.push_back(std::string("fail ") + aInvariant.name() + " " + (aId ? aId : "") + ": " +
                       narrow(aMessage));
}

void RecordingInvariantViolationPolicy::warn(const Invariant& aInvariant, const CG_Obj*,
                                             const std::wstring& aMessage, const char* aId, const char*,
                                             int) const {
    fReports.push_back(std::string("warn ") + aInvariant.name() + " " + (aId ? aId : "") + ": " +
                       narrow(aMessage));
}

void InvariantServices::fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage,
                             const char* aId, const char* aFile, int aLine) const {
    // Without a policy the finding is dropped silently; the same holds for warn.
    if (fPolicy)
        fPolicy->fail(aInvariant, aObj, aMessage, aId, aFile, aLine);
}

void InvariantServices::warn(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage,
                             const char* aId, const char* aFile, int aLine) const {
    if (fPolicy)
        fPolicy->warn(aInvariant, aObj, aMessage, aId, aFile, aLine);
}

// Keeps the plain pointer, so the invariant must outlive the dispatcher. Duplicates are not
// filtered: a method added twice runs twice.
void CoreNodeInvariantDispatcher::add(int aOp, const CoreNodeInvariant* aInvariant, Method aMethod) {
    fEntries.push_back({aOp, aInvariant, aMethod});
}

// Runs every matching entry in the order of registration, so one node can be checked by several
// methods.
void CoreNodeInvariantDispatcher::dispatch(const Node* aNode, const InvariantServices* aServices) const {
    for (const Entry& e : fEntries)
        if (e.fOp == kAnyOp || e.fOp == aNode->op())
            (e.fInvariant->*e.fMethod)(aNode, aServices);
}

void CoreNodeInvariant::evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const {
    // Registration waits for the first evaluation because a base constructor could not reach the
    // derived override. The flag keeps later evaluations from adding the same methods again, which
    // would repeat each finding.
    if (!fRegistered) {
        registerMyMethods(fDispatcher);
        fRegistered = true;
    }
    forEachNode(aObj, [&](const Node* aNode) { fDispatcher.dispatch(aNode, aServices); });
}

// Null and repeated invariants are ignored, so adding one twice does not double its reports. The
// set does not own what it holds.
void InvariantSet::add(const Invariant* aInvariant) {
    if (aInvariant && !contains(aInvariant))
        fInvariants.push_back(aInvariant);
}

bool InvariantSet::contains(const Invariant* aInvariant) const {
    for (const Invariant* i : fInvariants)
        if (i == aInvariant)
            return true;
    return false;
}

void InvariantSet::evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const {
    for (const Invariant* i : fInvariants)
        i->evaluate(aObj, aServices);
}

// The set refers to a static instance, so it can be destroyed without affecting the invariant. Any
// other choice than CoreInvariants gives an empty set, whose evaluation does nothing.
std::unique_ptr<InvariantSet> InvariantSetBuilder::build() const {
    auto set = std::make_unique<InvariantSet>();
    if (fWith == CoreInvariants)
        set->add(CoreExprTypeInvariant::instance());
    return set;
}

namespace {
// Forwards the checker's findings to the invariant services.
class ServicesReporter : public SanityReporter {
  public:
    // Keeps a reference and a pointer, so both objects must outlive the reporter. The services
    // must not be null once the checker reports something, since they are used without a test.
    ServicesReporter(const Invariant& aInvariant, const InvariantServices* aServices)
        : fInvariant(aInvariant), fServices(aServices) {}
    void reportError(CG_Obj* aObj, const std::string& aId, const char*, int, const char* aMessage) override {
        // The file and line the checker passes are dropped; the policy sees this reporter's
        // location instead, while the checker's id is kept.
        fServices->fail(fInvariant, aObj, widen(aMessage), aId.c_str(), kPath, __LINE__);
    }
    void reportWarning(CG_Obj* aObj, const std::string& aId, const char*, int,
                       const char* aMessage) override {
        fServices->warn(fInvariant, aObj, widen(aMessage), aId.c_str(), kPath, __LINE__);
    }

  private:
    const Invariant& fInvariant;
    const InvariantServices* fServices;
};
} // namespace

const MonolithicSanityCheckerInvariants* MonolithicSanityCheckerInvariants::instance() {
    static const MonolithicSanityCheckerInvariants kInstance;
    return &kInstance;
}

void MonolithicSanityCheckerInvariants::evaluate(const CG_Obj* aObj,
                                                 const InvariantServices* aServices) const {
    if (!aObj)
        return;
    // Declared before the checker, which holds its address, so it is destroyed after it.
    ServicesReporter reporter(*this, aServices);
    SanityChecker checker(aObj->ctx(), sanityCheckerDefaultOptions(), &reporter);
    checker.doObj(const_cast<CG_Obj*>(aObj));
}

// One shared instance matters because InvariantSet::contains compares addresses: two objects of
// this class would count as different invariants.
const CoreExprTypeInvariant* CoreExprTypeInvariant::instance() {
    static const CoreExprTypeInvariant kInstance;
    return &kInstance;
}

void CoreExprTypeInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    // The method is registered for any operation, and checkExpr sorts out the statements itself.
    // The cast to a base class member pointer holds because the entry is called on this very
    // object.
    aDispatcher.add(CoreNodeInvariantDispatcher::kAnyOp, this,
                    static_cast<CoreNodeInvariantDispatcher::Method>(&CoreExprTypeInvariant::checkExpr));
}

void CoreExprTypeInvariant::checkExpr(const Node* aNode, const InvariantServices* aServices) const {
    const Expr* e = Expr::cast(aNode);
    if (!e)
        return;
    InvariantTools::InvariantHelper helper(*this, e, aServices);
    // A missing type ends the check, so a node gives at most one failure and the comparison below
    // has a type to work with.
    if (helper.produceMessage("the expression has no type", e->type() == nullptr))
        return;
    // Expressions whose type does not follow from their operands are left alone, as there is
    // nothing to compare with.
    CoreDomainTypeChecker checker(e->ctx());
    if (!checker.derivesType(e))
        return;
    Type* expected = checker.expectedType(const_cast<Expr*>(e));
    // A null expected type has to be tested separately, because typesAreNotEqual returns false
    // when either side is null and would let that case pass.
    helper.produceMessage("the expression does not have the type its operands give",
                          InvariantTools::InvariantHelper::typesAreNotEqual(expected, e->type()) ||
                              !expected);
}

namespace InvariantTools {
// Returns the condition even when there are no services to report to, so a caller can still stop
// on it. The message, including the printed node, is built only for a violation.
bool InvariantHelper::produceMessage(const char* aText, bool aViolated) const {
    if (aViolated && fServices) {
        const std::string text = std::string(aText) + ": " + cg_pps(fNode);
        fServices->fail(fInvariant, fNode, widen(text), fInvariant.name(), kPath, __LINE__);
    }
    return aViolated;
}

// Only builds text and reports nothing: "bad value" with the condition "x > 0" gives "bad value [x
// > 0] ". A string literal as second argument selects this overload, a bool the reporting one.
std::wstring InvariantHelper::produceMessage(const char* aText, const char* aCondition) const {
    return widen(std::string(aText ? aText : "") + " [" + (aCondition ? aCondition : "") + "] ");
}

bool InvariantHelper::typesAreNotEqual(const Type* aA, const Type* aB) {
    // Identical pointers settle the question without the structural comparison, which is reached
    // only for two different, non-null types.
    return aA && aB && aA != aB && !TypeTools::isEqual(aA, aB);
}
} // namespace InvariantTools

namespace InvariantUtil {
const OpClassifier& OpClassifier::coreInstance() {
    static const OpClassifier kInstance;
    return kInstance;
}

bool OpClassifier::isCoreOp(int aOp) const {
    // The name test rejects numbers inside the range that have no operation behind them.
    return aOp >= kFirstCoreOp && aOp <= kLastCoreOp && opName(aOp) != nullptr;
}

bool OpClassifier::isStmtOp(int aOp) const {
    // The range is tested first, so the node class is looked up only for a known operation; the
    // two queries below follow the same order.
    return isCoreOp(aOp) && nodeClassDerivesFrom(opNodeClass(aOp), NC_Stmt);
}

bool OpClassifier::isExprOp(int aOp) const {
    return isCoreOp(aOp) && nodeClassDerivesFrom(opNodeClass(aOp), NC_Expr);
}

bool OpClassifier::isRelationalOp(int aOp) const {
    return isCoreOp(aOp) && nodeClassDerivesFrom(opNodeClass(aOp), NC_RelationalExpr);
}
} // namespace InvariantUtil

} // namespace CG
