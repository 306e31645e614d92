// Removal of run-time checks (see cg_remove_check_nodes.hpp).
#include "krav_xform/dom_core/optimization/cg_remove_check_nodes.hpp"

#include "krav_xform/dom_core/analysis/parallelloopanalysis/removechecknodes.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/zubrangelocation.hpp"
#include "voxr/tools/exprtools.hpp"

namespace CG {

namespace {
// Both bounds are inclusive: codes 2 and 9 match, 1 and 10 do not.
constexpr int kErrorIntrinsicFirst = 2;
constexpr int kErrorIntrinsicLast = 9;
constexpr int kAssertIntrinsic = 69; // answers whether the assertion held: true once it is gone

// Gives -1 for null and for a node that is not a check, so the predicates below can compare kinds
// without testing the node first.
int checkKind(Node* aNode) {
    return RemoveCheckHelper::isNodeAnyCheck(aNode) ? cg_node_check_enum(aNode) : -1;
}

// Null both for a node that is not a call and for a call whose callee is not a library function,
// so one test covers both.
LibraryFcn* libraryCallee(Node* aNode) {
    CallExpr* call = CallExpr::cast(aNode);
    return call ? LibraryFcn::cast(ExprTools::calledFcn(call)) : nullptr;
}
} // namespace

RemoveCheckDecision::~RemoveCheckDecision() = default;

bool RemoveCheckHelper::isNodeAnyCheck(Node* aNode) {
    return aNode && aNode->op() == CORE_CHECK;
}

bool RemoveCheckHelper::isNodeIntegerCheck(Node* aNode) {
    return checkKind(aNode) == CG_CHECK_INTEGER;
}

bool RemoveCheckHelper::isNodeDesignrangeCheck(Node* aNode) {
    return checkKind(aNode) == CG_CHECK_DESIGN_RANGE;
}

bool RemoveCheckHelper::isNodeSafetyCheck(Node* aNode) {
    const int k = checkKind(aNode);
    return k == 0 || k == 3 || k == 4 || k == 8;
}

bool RemoveCheckHelper::isCallToCheckOrErrorFcn(Node* aNode) {
    LibraryFcn* lib = libraryCallee(aNode);
    if (!lib)
        return false;
    const int code = lib->intrinsic().code();
    return (code >= kErrorIntrinsicFirst && code <= kErrorIntrinsicLast) || code == kAssertIntrinsic;
}

// The result 0 is ambiguous: it also stands for a node of another kind and for a check whose aux 1
// is not a numeric constant.
double RemoveCheckHelper::instrumentationSubKind(Node* aNode) {
    if (checkKind(aNode) != CG_CHECK_AUTOVERIFIER)
        return 0;
    const QuasiNumericConst* c = QuasiNumericConst::cast(static_cast<CG_Obj*>(aNode->aux(1)));
    return c ? c->toDoubleDeprecated() : 0;
}

bool RemoveCheckHelper::isNodeUnneededForRangeAnalysis(Node* aNode) {
    const int k = checkKind(aNode);
    if (k == 2 || k == 5)
        return true;
    if (k != CG_CHECK_AUTOVERIFIER)
        return false;
    // The cast drops any fraction, so 7.5 counts as 7 and the check is still needed. A sub-kind
    // that cannot be read arrives as 0, which is not among the five exceptions, so that check
    // counts as unneeded.
    const int sub = static_cast<int>(instrumentationSubKind(aNode));
    return sub != 7 && sub != 8 && sub != 9 && sub != 22 && sub != 23;
}

bool RemoveCheckHelper::isNodeUneededZUBInstrumentation(Node* aNode) {
    if (checkKind(aNode) != CG_CHECK_AUTOVERIFIER)
        return false;
    // The constant is read directly rather than through instrumentationSubKind, so a value that is
    // missing or does not fit a host int is rejected here instead of turning into 0 or being
    // truncated.
    const QuasiNumericConst* c = QuasiNumericConst::cast(static_cast<CG_Obj*>(aNode->aux(1)));
    if (!c || !c->fitsInHostInt() || c->toHostInt() != 8)
        return false;
    ZUBRangeLocation* location = nullptr;
    ZUBRangeLocation::findZUBRangeLocation(Expr::cast(aNode), location);
    // Having no location counts the same as having one without variables; a single variable id is
    // enough to keep the check.
    return !location || location->getNumVarIds() < 1;
}

// The decision is borrowed and must outlive this object: the scope walk passes the same one to a
// new removal for each function. run() calls it without a null test, which cg_remove_check_nodes
// makes beforehand.
CheckNodeRemoval::CheckNodeRemoval(Const* aFcn, RemoveCheckDecision* aDecision)
    : TranslationCtx(aFcn), fDecision(aDecision) {}

CheckNodeRemoval::~CheckNodeRemoval() = default;

Node* CheckNodeRemoval::replacementOf(Node* aNode) {
    if (LibraryFcn* lib = libraryCallee(aNode)) {
        // A call's input 0 is its callee: the value a check call passes on is its first argument.
        Node* checked = CallExpr::cast(aNode)->input(0);
        // The assertion's own argument is ignored, since the call's users expect its answer rather
        // than the value tested. A library call without a first argument also becomes true, so
        // this branch never returns null.
        if (lib->intrinsic().code() == kAssertIntrinsic || !checked)
            return const_node(fConsts.boolConst(true));
        return checked;
    }
    return aNode->inData(0);
}

bool CheckNodeRemoval::run() {
    Cfg* cfg = fcn() ? fcn()->cfg() : nullptr;
    if (!cfg || !cfg->firstNode())
        return false;
    bool removed = false;
    // New constants join the end of the list; they are neither checks nor calls.
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        // Marked nodes stay in the list until the compaction below, so the walk can still meet
        // them.
        if (n->markedForDeletion())
            continue;
        if (n->op() != CORE_CHECK && n->op() != CORE_CALL)
            continue;
        if (!fDecision->shouldRemove(n))
            continue;
        Node* replacement = replacementOf(n);
        if (!replacement)
            continue; // a check of nothing: nothing can take its place
        swap_expr_node(n, replacement);
        cg_expr_mark_deleted(n);
        removed = true;
    }
    // Compaction waits for the end of the walk because it frees marked nodes, and the loop still
    // reads next() from a node it has just marked.
    if (removed)
        cg_cfg_make_compact(cfg);
    return removed;
}

bool cg_remove_check_nodes(Const* aFcn, RemoveCheckDecision* aDecision) {
    Fcn* f = Fcn::cast(aFcn);
    if (!f || !f->cfg() || !aDecision)
        return false;
    CheckNodeRemoval removal(aFcn, aDecision);
    return removal.run();
}

void cg_remove_check_nodes_scope(Scope* aScope, RemoveCheckDecision* aDecision) {
    if (!aScope)
        return;
    for (Symbol* sym = aScope->head(); sym;) {
        Symbol* next = sym->next();
        if (cg_const_is_function(sym)) {
            Const* c = static_cast<Const*>(sym);
            // Replacing a check can leave a statement that only evaluates a value: an expression
            // statement holding a check of x now holds x alone, which the sweep deletes if x has
            // no effect. Functions that lost nothing skip the sweep.
            if (cg_remove_check_nodes(c, aDecision))
                cg_local_dead_code_elimination(c);
        }
        sym = next;
    }
}

void cg_remove_check_nodes_in_scope(Scope* aScope, bool aRemoveAll) {
    ScopeRecorder prof(Prof::ALL_PROFILES, "cg_remove_check_nodes_in_scope", __FILE__, __LINE__);
    if (aRemoveAll)
        cg_remove_check_nodes_scope(aScope, &RemoveCheckAll::shared());
    else
        cg_remove_check_nodes_scope(aScope, &RemoveCheckAllExceptSafetyAndSize::shared());
}

} // namespace CG
