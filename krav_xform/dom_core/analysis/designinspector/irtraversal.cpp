/*
 * Walks a scope's functions, their control-flow graphs, statements and operand trees, and shows
 * each visited object to the registered inspectors before going down into it. All descent passes
 * through visit, which calls the inspectors and then picks the handler for the object's kind. In
 * converter mode the walk leaves out instrumentation code, recognised by callee names and by the
 * shape of logging assignments. Recognising such an assignment also records its variable in a
 * per-scope list in IRInspectorResults, so a scope must have pushed its list before statements are
 * visited.
 */
#include "krav_xform/dom_core/analysis/designinspector/irtraversal.hpp"

#include <cstring>

#include <boost/regex.hpp>

#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/obj.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "krav_xform/dom_core/analysis/designinspector/irtraversal";

bool converterMode() { return DesignInspectorImpl::mode() == DesignInspectorModeId::F2F_CONVERTER; }

// The instrumentation's name patterns, compiled once.
const boost::regex& checkPattern() {
    static const boost::regex r("zubrt.*Check.*", boost::regex::perl);
    return r;
}
const boost::regex& rangePattern() {
    // Searched, not fully matched, so text may follow "check_range" in the name as well.
    static const boost::regex r(".*check_range", boost::regex::perl);
    return r;
}
bool found(const boost::regex& aPattern, const char* aText) { return regexSearch(aPattern, aText); }
} // namespace

const boost::regex& logPattern() {
    static const boost::regex r(".*zubrt_update_log.*", boost::regex::perl);
    return r;
}

bool regexSearch(const boost::regex& aPattern, const char* aText) {
    return aText && boost::regex_search(aText, aPattern);
}

// Compiles the pattern on each call, and boost throws on a malformed one. Code that runs per node
// should use the overload with a compiled regex.
bool regexSearch(const char* aPattern, const char* aText) {
    if (!aPattern || !aText)
        return false;
    return boost::regex_search(aText, boost::regex(aPattern, boost::regex::perl));
}

// Each step down from call to constant to function may fail, and a failure gives null. Callers
// must be ready for that with indirect calls.
const char* calleeName(const CG::Node* aCall) {
    const CG::AbstractCallExpr* call = CG::AbstractCallExpr::cast(aCall);
    const CG::ConstExpr* callee = call ? CG::ConstExpr::cast(call->callee()) : nullptr;
    const CG::Fcn* fcn = callee ? CG::Fcn::cast(callee->value()) : nullptr;
    return fcn && fcn->name() ? cg_string_toascii(fcn->name()) : nullptr;
}

bool isInstrumentationFcnName(const char* aName) {
    return found(logPattern(), aName) || found(checkPattern(), aName) || found(rangePattern(), aName);
}

bool isInstrumentationCall(const CG::Node* aExpr) {
    if (!CG::CallExpr::isa(aExpr))
        return false;
    const char* name = calleeName(aExpr);
    if (!name)
        return false;
    if (found(logPattern(), name)) {
        // A logging call counts only where it stands as a statement of its own.
        const CG::Node* user = aExpr->outData();
        // The node that uses the call is a statement when its definition has no outputs. A logging
        // call nested in a larger expression fails this and is judged by the two patterns below.
        if (user && user->def()->numOutData() == 0)
            return true;
    }
    return found(checkPattern(), name) || found(rangePattern(), name);
}

// Looks below a cast to double for a variable with aVar's name but a type of another kind. It is
// more than a query: a hit also appends aVar to the current scope's list.
bool isOptimizedVarCast(const CG::Node* aExpr, CG::Var* aVar) {
    if (!CG::CastExpr::isa(aExpr) || !aVar || !CG::DoubleType::isa(aExpr->type()))
        return false;
    const char* name = cg_var_name(aVar);
    if (!name || !*name)
        return false;
    const CG::Type* varType = cg_var_type(aVar);
    // The callback returns false at the first matching variable, which ends the walk, so a walk
    // that did not finish means a hit.
    const bool hit = !CG::walkOperandTree(aExpr, [&](const CG::Node* aNode) {
        const CG::VarExpr* ve = CG::VarExpr::cast(aNode);
        if (!ve || !ve->var())
            return true;
        const char* other = cg_var_name(ve->var());
        const CG::Type* otherType = cg_var_type(ve->var());
        const bool same = other && *other && std::strcmp(other, name) == 0 && otherType && varType &&
                          otherType->kind() != varType->kind();
        return !same;
    });
    if (hit && !IRInspectorResults::scopedOptimizedVars.empty())
        IRInspectorResults::scopedOptimizedVars.top().push_back(aVar);
    return hit;
}

// Recognises a double variable assigned from a logging call that has a cast of its same-named
// counterpart among its operands.
bool isInstrumentationAssign(const CG::Node* aExpr) {
    if (!CG::AssignExpr::isa(aExpr))
        return false;
    const CG::VarExpr* target = CG::VarExpr::cast(aExpr->inData(0));
    const CG::Node* value = aExpr->inData(1);
    if (!target || !target->var() || !CG::CallExpr::isa(value))
        return false;
    if (!cg_type_is_double(cg_var_type(target->var())) || !found(logPattern(), calleeName(value)))
        return false;
    CG::Var* var = target->var();
    // Stops at the first cast that qualifies, so one successful check records the variable once.
    return !CG::walkOperandTree(value, [&](const CG::Node* aNode) {
        return CG::Stmt::isa(aNode) || !isOptimizedVarCast(aNode, var);
    });
}

IRTraversal::~IRTraversal() = default;

void IRTraversal::visit(CG_Obj* aObj) {
    for (const boost::shared_ptr<InspectorBase>& held : fInspectors) {
        // The copied shared pointer holds a reference of its own for the duration of the call.
        boost::shared_ptr<InspectorBase> inspector = held; // stays alive while it looks
        // Runs before the null test below, so inspectors are also called with a null object.
        inspector->inspect(aObj);
    }
    if (!aObj)
        return;
    switch (aObj->id()) {
    case CG_SCOPE:
        visitScope(static_cast<CG::Scope*>(aObj));
        break;
    case CG_CONST:
        if (cg_const_is_function(aObj))
            visitFcn(CG::Fcn::cast(aObj));
        break;
    case CG_CFG:
        visitCfg(static_cast<CG::Cfg*>(aObj));
        break;
    case CG_NODE: {
        auto* node = static_cast<CG::Node*>(aObj);
        // A node whose definition has no outputs is a statement; the others are expressions.
        if (node->def()->numOutData() == 0)
            visitStmt(node);
        else
            visitExpr(node);
        break;
    }
    default:
        break;
    }
}

void IRTraversal::visitScope(CG::Scope* aScope) {
    if (fCtx != nullptr) { // a walk is not re-entered for a nested scope; the running one goes on
        client_assertion_failed(kFile, __LINE__, "fCtx == 0");
        return;
    }
    const bool converter = converterMode();
    // Opens an empty list for this scope. Reset pops it again, which keeps the stack balanced.
    if (converter)
        IRInspectorResults::scopedOptimizedVars.push({});
    // A context that is set also marks the walk as running, which the test at the top relies on.
    fCtx = aScope->ctx();
    fPool = cg_pool_create(fCtx);
    fScope = aScope;
    struct Reset { // the walk ends the same way when an inspector throws
        IRTraversal& t;
        bool converter;
        ~Reset() {
            if (converter && !IRInspectorResults::scopedOptimizedVars.empty())
                IRInspectorResults::scopedOptimizedVars.pop();
            // The pool is destroyed before the fields are cleared, because the call needs both of
            // them.
            cg_pool_destroy(t.fCtx, t.fPool);
            t.fCtx = nullptr;
            t.fPool = nullptr;
            t.fScope = nullptr;
        }
    } reset{*this, converter};
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (cg_const_is_function(s))
            visit(s);
}

void IRTraversal::visitFcn(CG::Fcn* aFcn) {
    if (!aFcn)
        return;
    // Inspectors have already seen the function object itself; the return skips its body.
    if (converterMode() && isInstrumentationFcnName(aFcn->name() ? cg_string_toascii(aFcn->name()) : nullptr))
        return;
    if (CG::Cfg* cfg = aFcn->cfg())
        visit(cfg);
}

void IRTraversal::visitCfg(CG::Cfg* aCfg) {
    MemPool* pool = fPool;
    MemPool* own = nullptr;
    if (!pool) // a graph walked on its own, outside a scope
        pool = own = mempool_create("inspector walk");
    // The order array is built with this pool, so a pool made here may be released only after the
    // loop.
    CG::Array<CG::Stmt*>* order = aCfg->topological(pool);
    for (int i = 0; i < order->size(); ++i) {
        CG::Stmt* stmt = order->get(i);
        if (stmt && !stmt->markedForDeletion())
            visit(stmt);
    }
    if (own)
        mempool_destroy(own);
}

void IRTraversal::visitStmt(CG::Node* aStmt) {
    if (CG::IfStmt* s = CG::IfStmt::cast(aStmt)) {
        visit(s->condition());
    } else if (CG::SwitchStmt* s = CG::SwitchStmt::cast(aStmt)) {
        visit(s->value());
    } else if (CG::ExprStmt* s = CG::ExprStmt::cast(aStmt)) {
        CG::Expr* e = s->expr();
        // Skipped before visit, so inspectors do not see the instrumentation expression at all.
        if (!(converterMode() && (isInstrumentationCall(e) || isInstrumentationAssign(e))))
            visit(e);
    } else if (CG::ForEntryStmt* s = CG::ForEntryStmt::cast(aStmt)) {
        // Start, step and end are the loop's operands; statements of kinds not named in this chain
        // have none visited.
        visit(s->indexStart());
        visit(s->indexStep());
        visit(s->indexEnd());
    } else if (CG::InitStmt::isa(aStmt)) {
        visit(aStmt->inData(0));
        visit(aStmt->inData(1));
    } else if (aStmt->op() == CG::CORE_OUTPUT) {
        visit(aStmt->inData(0));
    }
}

void IRTraversal::visitExpr(CG::Node* aExpr) {
    // Operand trees may be deeper than the host stack; each level down goes through here.
    KRAV_ON_DEEP_STACK(visitExpr(aExpr));
    // The expression has been inspected by now, so this withholds just its operands.
    if (converterMode() && (isInstrumentationCall(aExpr) || isInstrumentationAssign(aExpr)))
        return;
    for (int i = 0; i < aExpr->numInData(); ++i)
        visit(aExpr->inData(i));
}

} // namespace CG::analysis
