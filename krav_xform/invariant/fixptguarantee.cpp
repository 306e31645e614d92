// The invariants of the fixed-point guarantee and their check (see fixptguarantee.hpp).
#include "krav_xform/invariant/fixptguarantee.hpp"

#include <iostream>
#include <memory>
#include <sstream>

#include "fl/i18n.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {

// Registers two checks on a fixed list of expression operators, one on the result type and one on
// the overflow mode, and runs them over a scope. runFixptInvariants adds both shared invariants to
// the core set and evaluates it with services built on a policy that stores each finding as text.
// The dispatcher hands a registered node to check, which asks a static predicate and, where it
// says no, warns through those services. The collected text is printed once the evaluation is
// over.
constexpr const char* kFile = "krav_xform/invariant/fixptguarantee";

// The expressions both invariants look at; the only-wrap invariant leaves out reads, constants and
// variables, which have no arithmetic of their own.
struct Registration {
    int fOp;
    bool fOnlyWrap;
};
// An operator without a row here, such as CORE_CALL, is looked at by neither invariant, so an
// operator that can yield fixed-point or odd-sized integers needs its own row.
constexpr Registration kRegistrations[] = {
    {CORE_ASSIGN, true},          {CORE_CONDITIONAL, true},         {CORE_LOGICAL_OR, true},
    {CORE_LOGICAL_AND, true},     {CORE_BIT_OR, true},              {CORE_BIT_XOR, true},
    {CORE_BIT_AND, true},         {CORE_EQ, true},                  {CORE_NE, true},
    {CORE_LT, true},              {CORE_LE, true},                  {CORE_GT, true},
    {CORE_GE, true},              {CORE_SHIFT_LEFT, true},          {CORE_SHIFT_RIGHT_LOGICAL, true},
    {CORE_SHIFT_RIGHT_ARITH, true}, {CORE_ADD, true},               {CORE_MINUS, true},
    {CORE_MUL, true},             {CORE_DIV, true},                 {CORE_MOD, true},
    {CORE_LOGICAL_NOT, true},     {CORE_BIT_NOT, true},             {CORE_UMINUS, true},
    {CORE_DEREF, false},          {CORE_CAST, true},                {CORE_STRIP, true},
    {CORE_CONST, false},          {CORE_VAR, false},                {CORE_MATRIX_VAL, false},
    {CORE_MEMBER_VAL, false},
};

// The template lets each invariant pass a pointer to its own check. The cast to the dispatcher's
// method type is valid only because aInvariant, the object registered with it, really is an I.
template <class I>
void registerFor(CoreNodeInvariantDispatcher& aDispatcher, const I* aInvariant, bool aOnlyWrap,
                 void (I::*aMethod)(const Node*, const InvariantServices*) const) {
    const InvariantUtil::OpClassifier& classifier = InvariantUtil::OpClassifier::coreInstance();
    for (const Registration& r : kRegistrations)
        if ((!aOnlyWrap || r.fOnlyWrap) && classifier.isExprOp(r.fOp))
            aDispatcher.add(r.fOp, aInvariant, static_cast<CoreNodeInvariantDispatcher::Method>(aMethod));
}

} // namespace

// The object is made on the first call and lives until the program ends, so a set or dispatcher
// may keep the pointer without owning it.
const PostFixptNoEmulatedTypeInvariant* PostFixptNoEmulatedTypeInvariant::instance() {
    static const PostFixptNoEmulatedTypeInvariant sInstance;
    return &sInstance;
}

void PostFixptNoEmulatedTypeInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    registerFor(aDispatcher, this, false, &PostFixptNoEmulatedTypeInvariant::check);
}

// An expression without a type counts as lowered. Otherwise the element or pointee type at the
// bottom decides: a pointer to a matrix of 24-bit integers is peeled down to the 24-bit integer,
// which fails on a target whose built-in lengths are 8, 16, 32 and 64.
bool PostFixptNoEmulatedTypeInvariant::isFullyLoweredForTarget(const Expr* aExpr) {
    Type* t = aExpr->type();
    if (!t)
        return true;
    // A matrix of, or a pointer to, an emulated integer still computes in it.
    while (Type* base = TypeTools::baseType(t))
        t = base;
    // Fixed-point types fail whatever their width, even where an integer of the same size would be
    // built in.
    if (FixptType::isa(t))
        return false;
    const IntegerType* integer = IntegerType::cast(t);
    // The word lengths come from the type's context, so the same graph can pass for one target and
    // fail for another. Types that are neither fixed-point nor integer pass.
    return !integer || t->ctx()->getCurrentHWWordLengths().isHWBuiltInWordLength(integer->numBits());
}

void PostFixptNoEmulatedTypeInvariant::check(const Node* aNode, const InvariantServices* aServices) const {
    const Expr* aExpr = Expr::cast(aNode);
    if (!aExpr || isFullyLoweredForTarget(aExpr))
        return;
    InvariantTools::InvariantHelper h(*this, aExpr, aServices);
    h.services()->warn(*this, h.obj(),
                       h.produceMessage(": Contains EmulatedType\n for :", "!isFullyLoweredForTarget(aExpr)"),
                       "PFNETI000", kFile, 58);
}

const PostFixptOnlyWrapInvariant* PostFixptOnlyWrapInvariant::instance() {
    static const PostFixptOnlyWrapInvariant sInstance;
    return &sInstance;
}

void PostFixptOnlyWrapInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    registerFor(aDispatcher, this, true, &PostFixptOnlyWrapInvariant::check);
}

// The mode is read only for quasi-numeric results; for those, OverflowWrap is the single accepted
// value.
bool PostFixptOnlyWrapInvariant::isOverflowModeAcceptable(const Expr* aExpr) {
    return !QuasiNumericType::isa(aExpr->type()) || aExpr->overflowMode() == OverflowWrap;
}

void PostFixptOnlyWrapInvariant::check(const Node* aNode, const InvariantServices* aServices) const {
    const Expr* aExpr = Expr::cast(aNode);
    if (!aExpr || isOverflowModeAcceptable(aExpr))
        return;
    InvariantTools::InvariantHelper h(*this, aExpr, aServices);
    h.services()->warn(*this, h.obj(),
                       h.produceMessage(": Contains overflow mode as port_wrap or saturation\n for :",
                                        "!isOverflowModeAcceptable(aExpr)"),
                       "PFOWI000", kFile, 57);
}

namespace FixptSanityTools {

// The unnamed parameters, among them the message code, are dropped and do not show up in the
// output. The text is built right away, so getMessages later needs no access to the node. The
// method is const and still appends, which requires fMessages to be mutable.
void FixptSanityViolationPolicy::fail(const Invariant& aInvariant, const CG_Obj* aObj,
                                      const std::wstring& aMessage, const char*, const char*, int) const {
    fMessages.push_back(
        {aObj, combineMsg(WarnOrFail::fail, &aInvariant, aObj, fl::i18n::narrow(aMessage))});
}

void FixptSanityViolationPolicy::warn(const Invariant& aInvariant, const CG_Obj* aObj,
                                      const std::wstring& aMessage, const char*, const char*, int) const {
    fMessages.push_back(
        {aObj, combineMsg(WarnOrFail::warn, &aInvariant, aObj, fl::i18n::narrow(aMessage))});
}

// Builds one line: invariant name, severity, operator name, " Expression", message, printed object
// and address. No blank is put before the message, because the messages of the two checks above
// begin with ": " themselves.
std::string FixptSanityViolationPolicy::combineMsg(WarnOrFail aKind, const Invariant* aInvariant,
                                                   const CG_Obj* aObj, const std::string& aMessage) const {
    if (!aInvariant)
        client_assertion_failed(kFile, __LINE__, "aInvariant != 0");
    std::ostringstream out;
    out << (aInvariant ? aInvariant->name() : "") << (aKind == WarnOrFail::fail ? ": Error: " : ": Warning: ");
    // The id is tested before the downcast, since a CG_Obj need not be a node. Null, a non-node
    // and a node that is no expression all give a null e and are labelled " Unhandled CGObj".
    const Expr* e = aObj && aObj->id() == CG_NODE ? Expr::cast(static_cast<const Node*>(aObj)) : nullptr;
    if (e)
        out << opName(e->op());
    out << (e ? " Expression" : " Unhandled CGObj") << aMessage << cg_pps(aObj) << " @"
        << static_cast<const void*>(aObj) << "\n";
    return out.str();
}

// Joins the findings in the order they were reported. An empty result means that nothing was
// reported, which runFixptInvariants relies on.
std::string FixptSanityViolationPolicy::getMessages() const {
    std::string out;
    for (const Message& m : fMessages)
        out += m.fText;
    return out;
}

void runFixptInvariants(const std::string& aHeader, Scope* aScope) {
    // The set starts with the core invariants, so their violations land in the same output as
    // those of the two added here.
    std::unique_ptr<InvariantSet> set = InvariantSetBuilder(InvariantSetBuilder::CoreInvariants).build();
    set->add(PostFixptNoEmulatedTypeInvariant::instance());
    set->add(PostFixptOnlyWrapInvariant::instance());
    // A new policy for each run keeps earlier findings out. It is declared before the services
    // that point to it and so outlives them.
    const FixptSanityViolationPolicy policy;
    const InvariantServices services(&policy);
    set->evaluate(aScope, &services);
    const std::string messages = policy.getMessages();
    // Without findings not even the header is printed.
    if (!messages.empty())
        std::cout << aHeader << messages << std::endl;
}

} // namespace FixptSanityTools
} // namespace CG
