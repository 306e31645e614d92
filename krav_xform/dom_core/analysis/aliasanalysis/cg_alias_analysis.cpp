// The per-function aliased-variable set (one walk over the variable expressions of a graph), and the
// face of the whole-scope points-to analysis.

#include <cstdio>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/driver/featureflags_internal.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

// Finds the function only for a direct call, where the callee operand is a constant whose value is
// a Fcn. A call through a pointer gives null, which calleeStoresAddr treats as the worst case.
Fcn* calleeFcn(Node* aCall) {
    const AbstractCallExpr* call = AbstractCallExpr::cast(aCall);
    const ConstExpr* callee = call ? ConstExpr::cast(call->callee()) : nullptr;
    return callee ? Fcn::cast(callee->value()) : nullptr;
}

// A call whose callee is unknown may keep any address it is given.
bool calleeStoresAddr(Node* aCall) {
    Fcn* f = calleeFcn(aCall);
    return !f || f->hasStoreAddr();
}

} // namespace

// Collects the set from the function's graph right away. If aFcn is not a Fcn, the set stays empty
// and the non-local option has no effect, since mayBeAliased needs fFcn for it.
Alias::Alias(MemPool* aPool, Const* aFcn, Options aOptions)
    : fAliasedVars(new (aPool) IdSet<Var*>(aPool)), fFcn(Fcn::cast(aFcn)),
      fNonLocalVarsAliased(aOptions == NonLocalVarsAliased) {
    if (fFcn)
        findAliasedVars(fFcn->cfg());
}

// Gathers the variables of all functions in the scope into one set. With no single function to
// compare scopes against, mayBeAliased then answers from the set alone.
Alias::Alias(MemPool* aPool, Scope* aScope)
    : fAliasedVars(new (aPool) IdSet<Var*>(aPool)), fFcn(nullptr), fNonLocalVarsAliased(false) {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            findAliasedVars(f->cfg());
}

Alias::~Alias() {
    if (fOwnsAliasedVars)
        poolDelete(fAliasedVars);
}

// The set decides first. Under the NonLocalVarsAliased option, a variable outside both the local
// and the io scope of the function also counts as aliased, even if the walk never recorded it.
bool Alias::mayBeAliased(Var* aVar) const {
    if (fAliasedVars->contains(aVar))
        return true;
    if (fNonLocalVarsAliased && fFcn)
        return aVar->scope() != fFcn->localScope() && aVar->scope() != fFcn->ioScope();
    return false;
}

// Acts only on pointers that are inputs or outputs of their function; seeVarExpr asks about alias
// safety just for those. Other variables are left alone.
void Alias::markVarAliasSafe(Var* aVar) {
    Fcn* owner = aVar->fcn();
    if (owner && owner->isIoVar(aVar) && aVar->type() && PointerType::isa(aVar->type()))
        aVar->recordAliasSafeByAnalysis();
}

void Alias::forceVarToBeAliased(Var* aVar) {
    fAliasedVars->put(aVar);
    aVar->recordAliasedByAnalysis();
}

// Follows an address from consumer to consumer until one settles whether it may be kept. aPort is
// the operand position at which the address enters aNode. An address that passes through a cast at
// port 0 and then enters an assignment at port 1 counts as taken; entering that assignment at port
// 0 it does not.
bool Alias::addressTakenOfVar(Node* aNode, int aPort) {
    while (aNode) {
        switch (aNode->op()) {
        case CORE_CALL:
            return calleeStoresAddr(aNode);
        case CORE_MULTI_OUTPUT_CALL: {
            const MultiOutputCallExpr* call = MultiOutputCallExpr::cast(aNode);
            // Operands from firstOutputIndex on are places the call writes its results to, so they
            // do not count as addresses handed to the callee.
            if (call && aPort >= call->firstOutputIndex())
                return false;
            return calleeStoresAddr(aNode);
        }
        case CORE_ASSIGN:
        case CORE_FOR_ENTRY:
        case CORE_PARALLEL_FOR_ENTRY:
            // Port 0 is the place being assigned; an address at a later port is a value that gets
            // stored.
            return aPort > 0;
        case CORE_MATRIX_REF:
        case CORE_CAST:
        case CORE_MEMBER_REF:
        case CORE_STRIP:
        case CORE_MATRIX_DIMS_REF:
        case CORE_MATRIX_RESHAPE_REF:
            // These nodes derive a new address from operand 0, so the search goes on with their
            // consumer. At another port, such as an index, the value is not the address passed
            // along.
            if (aPort != 0)
                return false;
            // The port must be read before aNode moves on, as both describe the same edge out of
            // the current node.
            aPort = aNode->outDataDstIndex();
            aNode = aNode->outData();
            continue;
        case CORE_DEREF:
        case CORE_PARALLEL_VAR_CLASSIFIER:
        case CORE_MATRIX_DIMS_VAL:
        case CORE_MATRIX_RESHAPE_VAL:
        case CORE_MATRIX_VAL:
        case CORE_MEMBER_VAL:
        case CORE_INIT:
        case CORE_OUTPUT:
        case CORE_VIRTUAL_ASSIGN:
        case CORE_CELL_VAL:
        case CORE_CELL_REF:
            return false;
        default:
            // An operation not listed above is taken to keep the address, so a new kind of node
            // errs towards aliased.
            return true;
        }
    }
    // An address that reaches no consumer goes nowhere.
    return false;
}

// Gives two separate results: a variable found to be aliased goes to aPut, and the return value
// tells whether the expression names a pointer the caller set. Such a pointer need not be aliased
// itself, but it makes the callers add the function's outputs.
template <class Put> bool Alias::seeVarExpr(Fcn* aFcn, Node* aNode, Put aPut) {
    VarExpr* ve = VarExpr::cast(aNode);
    if (!ve || !ve->var() || aNode->markedForDeletion())
        return false;
    Var* v = ve->var();
    const bool pointer = v->type() && PointerType::isa(v->type()); // inline: asked of every expression
    // An input or output pointer not marked alias-safe counts as aliased and as set by the caller
    // at once, whatever its uses look like.
    const bool ioPointer = pointer && aFcn && v->scope() == aFcn->ioScope() && !v->isAliasSafe();
    const bool aliased =
        v->isAliasFlagSet() || ioPointer || addressTakenOfVar(aNode->outData(), aNode->outDataDstIndex());
    // A non-local pointer is added here but not to aliased: it brings in the outputs, yet is
    // recorded itself only if one of the tests above holds.
    const bool setByCaller = ioPointer || (pointer && aFcn && aFcn->isNonLocalVar(v));
    // The tests above only read; the climb to the root is paid only for a variable to be recorded.
    if ((aliased || setByCaller) && aNode->rootStmt()) {
        if (aliased)
            aPut(v);
        return setByCaller;
    }
    return false;
}

void Alias::putCallersOutputs(Fcn* aFcn) {
    // A pointer the caller set (an input or output not known to be alias-safe, or a global) may hold
    // the address of the variable the caller binds to an output, which the output's writes write in
    // place: a store through the pointer may change any output.
    for (int i = 0; i < aFcn->numOutputs(); ++i)
        fAliasedVars->put(aFcn->outputVar(i));
}

// Visits every node of the graph and records as it goes. The outputs are added once after the
// loop, because a single pointer set by the caller is enough to bring in all of them.
void Alias::findAliasedVars(Cfg* aCfg) {
    if (!aCfg || aCfg->isEmpty())
        return;
    cg_log_ct_fcn_event(CT_EVENT_ALIAS, aCfg->fcn(), nullptr);
    Fcn* fcn = aCfg->fcn();
    bool callersPointer = false;
    auto put = [this](Var* aVar) { fAliasedVars->put(aVar); };
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        // The list lies in memory much as it was made: nodes asked for ahead keep misses in flight.
        __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
        if (seeVarExpr(fcn, n, put))
            callersPointer = true;
    }
    if (callersPointer)
        putCallersOutputs(fcn);
}

// Prepares the same test for a walk that someone else drives, so the graph need not be walked
// again for the alias set. The function is taken from the graph and an empty graph is skipped,
// just as findAliasedVars does.
AliasedVarsWalk::AliasedVarsWalk(MemPool* aPool, Fcn* aFcn)
    : fFcn(aFcn), fGraphFcn(aFcn && aFcn->cfg() ? aFcn->cfg()->fcn() : nullptr),
      fSkip(!aFcn || !aFcn->cfg() || aFcn->cfg()->isEmpty()), fPuts(PoolAllocator<Var*>(aPool)) {}

// Only stores what it finds; the Alias constructor that takes this walk turns it into a set. The
// result matches findAliasedVars only if every variable expression of the graph is passed in.
// Order does not matter, and neither do repeated variables.
void AliasedVarsWalk::see(Node* aVarExpr) {
    if (fSkip)
        return;
    if (Alias::seeVarExpr(fGraphFcn, aVarExpr, [this](Var* aVar) { fPuts.push_back(aVar); }))
        fCallersPointer = true;
}

// Takes over the findings of a finished walk without reading the graph, so changes made to the
// graph after the walk are not reflected.
Alias::Alias(MemPool* aPool, Const* aFcn, Options aOptions, const AliasedVarsWalk& aWalked)
    : fAliasedVars(new (aPool) IdSet<Var*>(aPool)), fFcn(Fcn::cast(aFcn)),
      fNonLocalVarsAliased(aOptions == NonLocalVarsAliased) {
    if (!fFcn)
        return;
    // Findings for another function are of no use here, so the graph is walked after all.
    if (aWalked.fFcn != fFcn) {
        findAliasedVars(fFcn->cfg());
        return;
    }
    if (aWalked.fSkip)
        return;
    cg_log_ct_fcn_event(CT_EVENT_ALIAS, aWalked.fGraphFcn, nullptr);
    for (Var* v : aWalked.fPuts)
        fAliasedVars->put(v);
    if (aWalked.fCallersPointer)
        putCallersOutputs(aWalked.fGraphFcn);
}

// Puts a space before each name, so variables a and b give " a b".
std::string Alias::dumpToString() {
    std::string out;
    for (Var* v : fAliasedVars->elements()) {
        out += ' ';
        out += v->name() ? v->name() : "";
    }
    return out;
}

void Alias::dump() {
    std::fprintf(stderr, "Alias dump: %s\n", dumpToString().c_str());
}

// ---- the points-to analysis of a scope

namespace {
// Only a feature value of exactly 1 turns the matching setting off; any other value, 0 included,
// passes 1 to the type manager.
boost::shared_ptr<AliasTypeManager> managerFromFlags() {
    const std::uint32_t collapse = kqGetFeatureValueFcn(KQFEAT_AAPreciseVars) != 1 ? 1 : 0;
    const std::uint32_t unsafe = kqGetFeatureValueFcn(KQFEAT_AASafeVars) != 1 ? 1 : 0;
    return boost::shared_ptr<AliasTypeManager>(new AliasTypeManager(collapse, unsafe));
}
} // namespace

AliasAnalysis::AliasAnalysis(Scope* aScope)
    : fPool(aScope->pool()), fTypeManager(managerFromFlags()),
      fImpl(new (fPool) AliasAnalysisImpl(fPool, aScope, fTypeManager)) {}

// Works with the type manager the caller supplies instead of building one from the feature flags.
AliasAnalysis::AliasAnalysis(Scope* aScope, boost::shared_ptr<AliasTypeManager>& aTypeManager)
    : fPool(aScope->pool()), fTypeManager(aTypeManager),
      fImpl(new (fPool) AliasAnalysisImpl(fPool, aScope, fTypeManager)) {}

AliasAnalysis::~AliasAnalysis() {
    // The implementation was placed in the pool with new, so it is released through poolDelete
    // rather than a plain delete.
    poolDelete(fImpl);
}

bool AliasAnalysis::doit(const boost::shared_ptr<PointerAnalysisStrategy>& aStrategy, DebugInfo aDebugInfo,
                         std::string aPrefix) {
    return fImpl->doit(aStrategy, aDebugInfo != NoDebugInfo, std::move(aPrefix));
}

bool AliasAnalysis::doit(Mode aMode, Algorithm aAlgorithm, DebugInfo aDebugInfo, std::string aPrefix) {
    const bool ok = fImpl->doit(aMode, aAlgorithm, aDebugInfo != NoDebugInfo, std::move(aPrefix));
    // For Andersen the points-to results are also computed here, and only once solving succeeded.
    // The overload that takes a strategy object does not do this.
    if (ok && aAlgorithm == Andersen)
        fImpl->computePointsTo();
    return ok;
}

AliasTypePtr AliasAnalysis::typeOf(Var* aVar) const {
    return fTypeManager->getAliasType(aVar);
}

// The type manager also reports unknowns through its second argument. A query needs just the type,
// so they are dropped.
AliasTypePtr AliasAnalysis::typeOf(Expr* aExpr) const {
    AliasType::UnknownSet discarded;
    return fTypeManager->getAliasType(aExpr, discarded);
}

// This and the queries below turn each operand into its alias type and leave the answer to the
// implementation, so expressions and variables can be mixed freely.
bool AliasAnalysis::areAliases(Expr* aFirst, Expr* aSecond) const {
    return fImpl->areAliases(typeOf(aFirst), typeOf(aSecond));
}
bool AliasAnalysis::areAliases(Expr* aFirst, Var* aSecond) const {
    return fImpl->areAliases(typeOf(aFirst), typeOf(aSecond));
}
bool AliasAnalysis::areAliases(Var* aFirst, Expr* aSecond) const {
    return fImpl->areAliases(typeOf(aFirst), typeOf(aSecond));
}
bool AliasAnalysis::areAliases(Var* aFirst, Var* aSecond) const {
    return fImpl->areAliases(typeOf(aFirst), typeOf(aSecond));
}
bool AliasAnalysis::isPointingTo(Expr* aFrom, Expr* aTo) const {
    return fImpl->isPointingTo(typeOf(aFrom), typeOf(aTo));
}
bool AliasAnalysis::isPointingTo(Expr* aFrom, Var* aTo) const {
    return fImpl->isPointingTo(typeOf(aFrom), typeOf(aTo));
}
bool AliasAnalysis::isPointingTo(Var* aFrom, Expr* aTo) const {
    return fImpl->isPointingTo(typeOf(aFrom), typeOf(aTo));
}
bool AliasAnalysis::isPointingTo(Var* aFrom, Var* aTo) const {
    return fImpl->isPointingTo(typeOf(aFrom), typeOf(aTo));
}
bool AliasAnalysis::hasAlias(Expr* aExpr) const {
    return fImpl->hasAlias(typeOf(aExpr));
}
bool AliasAnalysis::hasAlias(Var* aVar) const {
    return fImpl->hasAlias(typeOf(aVar));
}

} // namespace CG
