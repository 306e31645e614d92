#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/optimization/cg_core_constant_fold";

// Knows nothing of any variable.
class NoVarEnv : public CGI::VarEnv {
  public:
    LookupResult lookupVarExpr(VarExpr*) override { return LookupResult(); }
    LookupResult lookupExpr(Expr*) override { return LookupResult(); }
};

bool isBitOp(int aOp) {
    return (aOp >= CORE_BIT_OR && aOp <= CORE_BIT_AND) || (aOp >= CORE_SHIFT_LEFT && aOp <= 1026) ||
           aOp == CORE_BIT_NOT;
}

int treeSize(const Node* aNode) {
    if (!aNode)
        return 0;
    int n = 1;
    for (int i = 0; i < aNode->numInData(); ++i)
        n += treeSize(aNode->inData(i));
    return n;
}

bool isSimpleCheckKind(int aKind) {
    return aKind == 0 || aKind == 1 || aKind == 3 || aKind == 4 || aKind == 8;
}

bool scalarValuesEqual(Const* aA, Const* aB, CG_Ctx* aCtx) {
    auto asNumber = [aCtx](Const* c) -> QuasiNumericConst* {
        if (EnumConst* e = EnumConst::cast(c))
            return ConstFactory(aCtx).signedInt32Const(static_cast<std::int32_t>(e->elementValue()));
        return QuasiNumericConst::cast(c);
    };
    if (!ScalarConst::isa(aA)) {
        client_assertion_failed(kPath, 642, "ScalarConst::isa(val1)");
        return false;
    }
    if (!ScalarConst::isa(aB)) {
        client_assertion_failed(kPath, 643, "ScalarConst::isa(val2)");
        return false;
    }
    QuasiNumericConst* a = asNumber(aA);
    QuasiNumericConst* b = asNumber(aB);
    return a && b && a->isEqual(b);
}

} // namespace

ConstantFold::ConstantFold(Const* aFcn, unsigned int aTimeoutLimit, std::uint64_t aMemoryLimit,
                           CGI::ImportControl* aImportControl, CGI::VarEnv* aVarEnv,
                           CGI::QyArrayPool* aArrayPool, MemPool* aPool)
    : fFcn(aFcn), fCfg(Fcn::cast(aFcn) ? Fcn::cast(aFcn)->cfg() : nullptr), fCtx(aFcn->ctx()), fPool(fCtx),
      fVarEnv(aVarEnv), fImportControl(aImportControl) {
    fPoolUsed = aPool ? aPool : fPool.pool();
    fInterp = new CGI::Interp(fCtx, aTimeoutLimit, aMemoryLimit, aArrayPool);
    fInterp->set_var_env(fVarEnv);
    fInterp->set_import_control(fImportControl);
}

ConstantFold::~ConstantFold() { delete fInterp; }

void ConstantFold::set_allow_errors(bool aOn) { fInterp->set_allow_errors(aOn); }
bool ConstantFold::allow_errors() const { return fInterp->allow_errors(); }
void ConstantFold::set_allow_enum_conversions(bool aOn) { fInterp->set_allow_enum_conversions(aOn); }
bool ConstantFold::allow_enum_conversions() const { return fInterp->allow_enum_conversions(); }
unsigned int ConstantFold::set_timeout_limit(unsigned int aLimit) { return fInterp->set_timeout_limit(aLimit); }
unsigned int ConstantFold::get_timeout_limit() const { return fInterp->get_timeout_limit(); }
void ConstantFold::reset_timeout_count() { fInterp->reset_timeout_count(); }
bool ConstantFold::constant_folding_timed_out() const { return fInterp->constant_folding_timed_out(); }
bool ConstantFold::out_of_memory() const { return fInterp->out_of_memory(); }
void ConstantFold::clear_function_cache() { fInterp->clear_function_cache(); }

void ConstantFold::visit(Node* aNode) {
    if (fVisited)
        cg_set_insert(fVisited, aNode);
}
bool ConstantFold::was_visited(Node* aNode) const { return cg_set_is_member(fVisited, aNode); }

Pair<int, int> ConstantFold::cf_cfg() {
    int ticks = 0;
    int branches = 0;
    if (!fCfg)
        return Pair<int, int>(0, 0);
    if (!cg_cfg_marked_as_core(fCfg)) {
        client_assertion_failed(kPath, 171, "cg_cfg_marked_as_core(fCfg)");
        return Pair<int, int>(0, 0);
    }
    fVisited = cg_set_create(fPoolUsed);
    for (Node* n = fCfg->firstNode(); n;) {
        Node* next = n->next();
        if (!n->markedForDeletion() && Core::is_root(n)) {
            for (int i = 0; i < n->numInData() && !n->markedForDeletion(); ++i) {
                fTicks = 0;
                if (cf_expr_recursive(n, i))
                    cf_expr_plain(n, i);
                ticks += fTicks;
            }
            if (!n->markedForDeletion() && cf_cond(n))
                branches += 1;
        }
        n = next;
    }
    cg_set_destroy(fVisited);
    fVisited = nullptr;
    if (ticks > 0 || branches > 0) {
        cg_cfg_make_compact(fCfg);
        // The arms not taken are gone now; their merges may be left with one way in.
        if (branches > 0 && fCfg->removeUselessMerges() > 0)
            cg_cfg_make_compact(fCfg);
    }
    return Pair<int, int>(ticks, branches);
}

int ConstantFold::cf_expr(Node* aNode, int aIndex) {
    // A use-def lookup folds a definition from inside another fold: keep the outer count.
    const int outer = fTicks;
    fTicks = 0;
    if (cf_expr_recursive(aNode, aIndex))
        cf_expr_plain(aNode, aIndex);
    const int ticks = fTicks;
    fTicks = outer;
    return ticks;
}

bool ConstantFold::cf_expr_recursive(Node* aParent, int aIndex) {
    Node* child = aParent->inData(aIndex);
    if (!child)
        return false;
    if (ConditionalExpr::isa(child))
        return cf_expr_conditional(aParent, aIndex);
    bool hoistable = false;
    bool constant = node_is_constant(child, hoistable);
    const int n = child->numInData();
    for (int j = 0; j < n; ++j) {
        if (!child->inData(j))
            continue;
        const bool r = cf_expr_recursive(child, j);
        if (constant) {
            if (!r) {
                for (int k = 0; k < j; ++k)
                    cf_expr_plain(child, k);
                constant = false;
            }
        } else if (r) {
            cf_expr_plain(child, j);
        }
    }
    // A check that may not fold is not folded away with its value; its constant operands still fold.
    if (child->op() == CORE_CHECK && !fAllowCheckFolding) {
        if (constant)
            for (int j = 0; j < n; ++j)
                cf_expr_plain(child, j);
        return false;
    }
    if (!constant || !hoistable)
        return constant;
    // A check that must stay in the program: its value is folded, the check moves out in front of the
    // statement and the constant takes its place.
    cf_expr_plain(child, 0);
    Node* value = child->inData(0);
    Stmt* stmt = aParent->rootStmt();
    Edge* before = stmt ? Core::in_edge(stmt, 0) : nullptr;
    if (!value || value->op() != CORE_CONST || aParent->op() == CORE_EXPR_STMT || !before)
        return false;
    NodeFactory nf(fCfg);
    ConstExpr* k = nf.constExpr(Core::const_node_const(value));
    deriveTag(k, value);
    aParent->setInData(aIndex, nullptr);
    ExprStmt* hoisted = nf.exprStmt(Expr::cast(child));
    deriveTag(hoisted, child);
    fCfg->insertStmt(before, hoisted);
    aParent->setInData(aIndex, k);
    return true;
}

bool ConstantFold::cf_expr_conditional(Node* aParent, int aIndex) {
    Node* c = aParent->inData(aIndex);
    if (!ConditionalExpr::isa(c)) {
        client_assertion_failed(kPath, 510, "ConditionalExpr::isa(child)");
        return false;
    }
    if (cf_expr_recursive(c, 0))
        cf_expr_plain(c, 0);
    Node* cond = Core::skip_casts(c->inData(0));
    if (QuasiNumericConst* k = QuasiNumericConst::cast(Core::const_node_const(cond))) {
        Node* arm = c->inData(k->isZero() ? 2 : 1);
        c->setInData(1, nullptr);
        c->setInData(2, nullptr);
        aParent->setInData(aIndex, arm);
        cg_node_mark_for_deletion(c);
        fTicks += treeSize(c);
        return cf_expr_recursive(aParent, aIndex);
    }
    for (int j = 1; j <= 2; ++j)
        if (cf_expr_recursive(c, j))
            cf_expr_plain(c, j);
    return false;
}

bool ConstantFold::should_fold_constant_expr(Node* aNode) const {
    while (aNode && (aNode->op() == CORE_CAST || aNode->op() == CORE_TRANSPOSE))
        aNode = aNode->inData(0);
    if (!aNode)
        return false;
    if (aNode->op() == CORE_CHECK)
        return fAllowCheckFolding;
    return aNode->op() != CORE_MATRIX_VECTOR && aNode->op() != 1081 && aNode->op() != 1082;
}

bool ConstantFold::node_is_constant(Node* aNode, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aNode)
        return false;
    switch (aNode->op()) {
    case CORE_CALL:
    case CORE_MULTI_OUTPUT_CALL: {
        // A folded call is gone with its effects: only an importable callee that has none may go.
        Const* callee = call_node_fcn_const(aNode);
        const CanHaveEffects* effects = dynamic_cast<const CanHaveEffects*>(callee);
        return callee && fImportControl && fImportControl->import_fcn(callee) && effects &&
               !EffectTools::isStateful(effects);
    }
    case CORE_CHECK:
        aHoistableCheck = !isSimpleCheckKind(cg_node_check_enum(aNode));
        return true;
    case CORE_CONST:
        return true;
    case CORE_VAR: {
        VarExpr* v = VarExpr::cast(aNode);
        if (fVarEnv && fVarEnv->lookupVarExpr(v).getConstant())
            return true;
        return fImportControl && v->var() && fImportControl->is_ignored_var(v->var());
    }
    default:
        return !aNode->hasSideEffectsShallow() && aNode->numInData() > 0;
    }
}

bool ConstantFold::expr_is_constant(Node* aNode, bool& aHoistableCheck) {
    if (!node_is_constant(aNode, aHoistableCheck))
        return false;
    int first = aNode->op() == CORE_MULTI_OUTPUT_CALL ? 1 : 0;
    for (int i = first; i < aNode->numInData(); ++i) {
        Node* in = aNode->inData(i);
        if (!in)
            continue;
        bool h = false;
        if (!expr_is_constant(in, h))
            return false;
        aHoistableCheck = aHoistableCheck || h;
    }
    return true;
}

Const* ConstantFold::cf_expr_trivial(Node* aExpr, bool& aHoistableCheck) {
    aHoistableCheck = false;
    if (!aExpr || !expr_is_constant(aExpr, aHoistableCheck) || !should_fold_constant_expr(aExpr))
        return nullptr;
    return fInterp->constant_fold_ez(aExpr);
}

Const* ConstantFold::internal_most_readable_const(Node* aNode, Const* aConst) const {
    Const* r = most_readable_const(aNode, aConst);
    if (!r || r == aConst || r->type() == aConst->type() || fAllowTypeChange)
        return r ? r : aConst;
    return aConst;
}

void ConstantFold::cf_expr_plain(Node* aParent, int aIndex) {
    Node* c = aParent->inData(aIndex);
    if (!c || c->op() == CORE_CONST)
        return;
    Const* k = should_fold_constant_expr(c) ? fInterp->constant_fold_ez(c) : nullptr;
    if (!k) {
        for (int j = 0; j < c->numInData(); ++j)
            cf_expr_plain(c, j);
        return;
    }
    Type* boolType = cg_ctx_type(fCtx, 12);
    if (!isBitOp(aParent->op()) && c->type() == boolType && boolType) {
        if (!BoolConst::isa(k)) {
            client_assertion_failed(kPath, 318, "CG::BoolConst::isa(k)");
        } else {
            ConstFactory cf(fCtx, k->scope());
            Const* b = cf.boolConst(BoolConst::cast(k)->isTrue(), k->name());
            b->setType(boolType);
            k = b;
        }
    }
    Const* r = internal_most_readable_const(c, k);
    NodeFactory nf(fCfg);
    Expr* e = nf.constExpr(r);
    aParent->setInData(aIndex, nullptr);
    Node* placed = e;
    if (r->type() != k->type() && k->type())
        placed = nf.castExpr(e, k->type());
    aParent->setInData(aIndex, placed);
    cg_node_mark_for_deletion(c);
    fTicks += treeSize(c);
}

bool ConstantFold::cf_cond(Node* aNode) {
    const int op = aNode->op();
    if (op != CORE_IF && op != CORE_SWITCH)
        return false;
    Node* sel = aNode->inData(0);
    Const* k = Core::const_node_const(sel);
    if (!sel || sel->op() != CORE_CONST || !k)
        return false;
    int port = -1;
    if (op == CORE_SWITCH) {
        port = 0;
        for (int j = 1; j < aNode->numInData(); ++j) {
            Const* label = Core::const_node_const(aNode->inData(j));
            if (label && aNode->inData(j)->op() == CORE_CONST && scalarValuesEqual(k, label, fCtx)) {
                port = j;
                break;
            }
        }
    } else {
        QuasiNumericConst* q = QuasiNumericConst::cast(k);
        if (!q || cg_type_is_fixed_point(q->type()))
            return false;
        port = q->isZero() ? 0 : 1;
    }
    Edge* in = Core::in_edge(aNode, 0);
    Edge* out = Core::out_edge(aNode, port);
    // Without both edges nothing can be bypassed: the branch stays.
    if (!in || !out)
        return false;
    cg_edge_connect_edges(in, out);
    cg_node_mark_for_deletion(aNode);
    return true;
}

// ---------------------------------------------------------------- use-def folding

bool CoreImportControl::import_fcn(Const* aFcn) { return aFcn && IntrinsicFcn::isa(aFcn); }

CoreUseDefVarEnv::CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool)
    : fFcn(aFcn), fUseDef(new UseDef(aFcn, 1, UseDefParams::WholeVarMode)), fConstantFold(aFold),
      fPool(aPool) {
    if (!fPool)
        client_assertion_failed(kPath, 88, "fPool");
    fUseDef->doit();
}

CoreUseDefVarEnv::~CoreUseDefVarEnv() { delete fUseDef; }

Node* CoreUseDefVarEnv::uniqueReachingDef(VarExpr* aExpr) const {
    Var* v = aExpr->var();
    Fcn* fcn = Fcn::cast(fFcn);
    if (!v || !fcn || v->scope() != fcn->localScope())
        return nullptr;
    Node* found = nullptr;
    int count = 0;
    for (UseDef::NodeIterator it = fUseDef->defs(aExpr); it.hasCurrent(); it.advance()) {
        Node* d = it.current();
        Stmt* root = d ? d->rootStmt() : nullptr;
        if (!d || d->markedForDeletion() || (root && root->markedForDeletion()))
            continue;
        found = d;
        ++count;
    }
    if (count != 1 || found->op() == CORE_START)
        return nullptr;
    Node* consumer = get_address_consumer(found, StopAtAddressNodes);
    if (!consumer || (consumer->op() != CORE_ASSIGN && consumer->op() != CORE_INIT))
        return nullptr;
    return consumer;
}

CGI::VarEnv::LookupResult CoreUseDefVarEnv::lookupVarExpr(VarExpr* aExpr) {
    if (!aExpr || !aExpr->var() || !fUseDef->analyzed(aExpr->var()))
        return LookupResult();
    Node* d = uniqueReachingDef(aExpr);
    if (!d)
        return LookupResult();
    if (fConstantFold && !fConstantFold->was_visited(d)) {
        fConstantFold->visit(d);
        fConstantFold->cf_expr(d, 1);
    }
    Node* r = d->inData(1);
    if (r && r->op() == CORE_CONST)
        return LookupResult(Core::const_node_const(r));
    return LookupResult();
}

int core_constant_fold_fcn_ud(Const* aFcn, CGI::QyArrayPool* aPool, bool aAllowCheckFolding) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    int ticks = 0;
    for (int pass = 0; pass < 5; ++pass) {
        ManagedCGPool pool(fcn->ctx());
        CoreImportControl control;
        CoreUseDefVarEnv env(aFcn, nullptr, pool.pool());
        ConstantFold fold(aFcn, 0, 0, &control, &env, aPool, nullptr);
        fold.set_allow_check_folding(aAllowCheckFolding);
        env.setConstantFold(&fold);
        Pair<int, int> r = fold.cf_cfg();
        ticks += r.first();
        if (r.second() < 1)
            break;
    }
    return ticks;
}

int core_constant_fold_module_ud(Scope* aScope, CGI::QyArrayPool* aPool, bool aAllowCheckFolding) {
    int ticks = 0;
    for (Symbol* s = aScope ? aScope->head() : nullptr; s; s = s->next())
        if (cg_const_is_function(s))
            ticks += core_constant_fold_fcn_ud(static_cast<Const*>(static_cast<CG_Obj*>(s)), aPool,
                                               aAllowCheckFolding);
    return ticks;
}

namespace transform {

void ConstantFold::processFcn(Fcn* aFcn) const {
    // Intrinsics only: a call of one without effects on constant operands is a constant, while other
    // callees are left to the passes that know their bodies.
    CoreImportControl control;
    NoVarEnv env;
    ::CG::ConstantFold fold(aFcn, 0, 0, &control, &env, nullptr, nullptr);
    fTicks = fold.cf_cfg().first();
}

void ConstantFoldUD::processScope(Scope* aScope) const { core_constant_fold_module_ud(aScope, nullptr, true); }

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(ConstantFold)
KRAV_REGISTERED_SCOPE_TRANSFORM(ConstantFoldUD)
