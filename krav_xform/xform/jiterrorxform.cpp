#include "krav_xform/xform/jiterrorxform.hpp"

#include <cstring>

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/dom_core/utility/hoisttempvarcache.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {

constexpr const char* kPath = "krav_xform/xform/jiterrorxform";

bool sameType(const Type* aA, const Type* aB) {
    return aA == aB || (aA && aB && aA->equals(aB));
}

// Whether a call of aCallee (null: through a pointer, typed by the call) gives a value.
bool yieldsValue(const AbstractCallExpr* aCall, const Fcn* aCallee) {
    if (MultiOutputCallExpr::isa(aCall))
        return false;
    if (aCallee)
        return aCallee->numOutputs() == 1 && !VoidType::isa(aCallee->type()->outputType(0));
    return aCall->type() && !VoidType::isa(aCall->type());
}

} // namespace

JITErrorXForm::JITErrorXForm(Scope* aScope, char const* aErrorCheckFcnName, Var* aCtxVar)
    : fScope(aScope), fCtx(aScope ? aScope->ctx() : nullptr), fTypeChecker(fCtx ? fCtx->typeChecker() : nullptr),
      fErrorCheckFcnName(aErrorCheckFcnName), fCtxVar(aCtxVar) {}

JITErrorXForm::~JITErrorXForm() {
    releaseCCF();
}

Var* JITErrorXForm::getFcnToStatusVarMapping(Fcn* aFcn) {
    return fFcnToStatusVar[aFcn];
}

void JITErrorXForm::setFcnToStatusVarMapping(Fcn* aFcn, Var* aVar) {
    fFcnToStatusVar[aFcn] = aVar;
}

bool JITErrorXForm::isCallExpr(Node* aNode) {
    return aNode && !aNode->isStmt() && AbstractCallExpr::isa(aNode);
}

void JITErrorXForm::doit() {
    if (!fScope || !fCtx)
        return;
    analyzeErrorFcn();
    if (fNoErrorFcns)
        return;
    Type* input = nullptr;
    if (!chooseCheckInput(input) || !createErrorCheckFcn(input))
        return;
    processErrorFcn();
}

void JITErrorXForm::analyzeErrorFcn() {
    std::vector<Fcn*> work;
    forEachFcnOfScope(fScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            if (!isCallExpr(n) || n->markedForDeletion())
                continue;
            Fcn* callee = ExprTools::calledFcn(Expr::cast(n));
            if (isErrorFcn(callee)) {
                fErrorFcns.insert(callee);
                work.push_back(aFcn);
            }
        }
    });
    if (fErrorFcns.empty()) {
        fNoErrorFcns = true;
        return;
    }
    CallGraph graph(fScope);
    while (!work.empty()) {
        Fcn* g = work.back();
        work.pop_back();
        checkErrorFcn(graph, g, work);
    }
}

void JITErrorXForm::checkErrorFcn(CallGraph& aGraph, Fcn* aFcn, std::vector<Fcn*>& aList) {
    if (isInFcnSet(fErrorFcns, aFcn))
        return;
    fErrorFcns.insert(aFcn);
    if (const IdSet<Const*>* callers = aGraph.getCallers(aFcn))
        for (Const* c : callers->elements())
            if (Fcn* caller = Fcn::cast(c); caller && !isInFcnSet(fErrorFcns, caller))
                aList.push_back(caller);
}

// The variable a check inside aFcn passes: its status variable; with a context variable, that one
// when the function has none.
Var* JITErrorXForm::checkArgument(Fcn* aFcn) {
    Var* status = fFcnToStatusVar[aFcn];
    if (fCtxVar)
        return status ? status : fCtxVar;
    return status;
}

bool JITErrorXForm::callsErrorFcn(Fcn* aFcn) const {
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (isCallExpr(n) && !n->markedForDeletion() &&
            isInFcnSet(fErrorFcns, ExprTools::calledFcn(Expr::cast(n))))
            return true;
    return false;
}

// The one input type (null: none) of the checks that the functions to transform make.
bool JITErrorXForm::chooseCheckInput(Type*& aType) {
    bool any = false, agree = true;
    aType = nullptr;
    forEachFcnOfScope(fScope, [&](Fcn* aFcn) {
        if (!isInFcnSet(fErrorFcns, aFcn) || !aFcn->cfg() || !callsErrorFcn(aFcn))
            return;
        Var* arg = checkArgument(aFcn);
        Type* t = arg ? arg->type() : nullptr;
        if (!any)
            aType = t, any = true;
        else if ((aType == nullptr) != (t == nullptr) || !sameType(aType, t))
            agree = false;
    });
    if (!agree)
        client_assertion_failed(kPath, __LINE__, "the error checks of all functions pass the same argument");
    return agree;
}

bool JITErrorXForm::createErrorCheckFcn(Type* aInputType) {
    TypeFactory types(fCtx);
    Type* boolT = types.boolType();
    auto fits = [&](const Fcn* aFcn) {
        if (aFcn->numOutputs() != 1 || !sameType(aFcn->type()->outputType(0), boolT) || aFcn->isVariadic())
            return false;
        return aInputType ? aFcn->numInputs() == 1 && sameType(aFcn->inputType(0), aInputType)
                          : aFcn->numInputs() == 0;
    };
    // A function of the name that is there already is the check (a second one would clash with it).
    for (Scope* s : {fScope, fCtx->ctxScope()}) {
        Fcn* existing = s ? Fcn::cast(s->findByName(fErrorCheckFcnName, CG_CONST)) : nullptr;
        if (!existing)
            continue;
        if (!fits(existing)) {
            client_assertion_failed(kPath, __LINE__, "the error-check function takes the checks' argument");
            return false;
        }
        fErrorCheckFcn = existing;
        return true;
    }
    Fcn* f = cg_fcn_create_start_ext(fCtx, fCtx->cgString(fErrorCheckFcnName), fCtx->ctxScope(),
                                     ExternalPrototypeKind, false, true);
    if (aInputType)
        cg_fcn_create_add_input(f, aInputType, "ctx");
    cg_fcn_create_add_output(f, boolT, "result");
    fErrorCheckFcn = cg_fcn_create_end(f);
    return true;
}

void JITErrorXForm::processErrorFcn() {
    forEachFcnOfScope(fScope, [&](Fcn* aFcn) {
        if (isInFcnSet(fErrorFcns, aFcn))
            transformErrorFcn(aFcn);
    });
}

void JITErrorXForm::transformErrorFcn(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    createCCF(aFcn);
    fCheckJoins.clear();
    findEndJoins(cfg);
    Array<Stmt*>* order = cfg->topological(cfg->pool());
    for (int i = 0; i < order->size(); ++i) {
        Stmt* s = order->get(i);
        fTempVarCache->newStmt();
        processNode(s, s);
    }
    cg_cfg_make_compact_collapse_merge_cones(cfg);
    releaseCCF();
    fCheckJoins.clear();
    fEndJoins.clear();
    poolDelete(order);
}

void JITErrorXForm::findEndJoins(Cfg* aCfg) {
    fEndJoins.clear();
    std::vector<Stmt*> work{aCfg->end()};
    while (!work.empty()) {
        Stmt* s = work.back();
        work.pop_back();
        for (int i = 0; s && i < s->numInEdges(); ++i) {
            Stmt* p = s->pred(i);
            if (p && MergeStmt::isa(p) && !AbstractForEntryStmt::isa(p) && p->numOutEdges() == 1 &&
                fEndJoins.insert(p).second)
                work.push_back(p);
        }
    }
}

// Whether aStmt, which holds aCall as its whole expression or as the value it assigns, is followed by
// a check whose true arm leads to the end: an earlier run put it there, and a second check would test
// the same error again (with a second temporary and a second join).
bool JITErrorXForm::isCheckedAlready(AbstractCallExpr* aCall, Stmt* aStmt) const {
    ExprStmt* stmt = ExprStmt::cast(aStmt);
    if (!stmt || stmt->numOutEdges() != 1)
        return false;
    Expr* e = stmt->expr();
    if (AssignExpr* assign = AssignExpr::cast(e))
        e = assign->rhs();
    if (e != aCall)
        return false;
    IfStmt* test = IfStmt::cast(stmt->succ(0));
    if (!test || !isCallExpr(test->condition()) || ExprTools::calledFcn(test->condition()) != fErrorCheckFcn)
        return false;
    Stmt* taken = test->trueSucc();
    return taken && (EndStmt::isa(taken) || fEndJoins.count(taken) != 0);
}

void JITErrorXForm::createCCF(Fcn* aFcn) {
    MemPool* pool = aFcn->cfg()->pool();
    fFacade.reset(new (pool) CoreConstructionFacade(aFcn, fTypeChecker, nullptr));
    fTempVarCache.reset(new (pool) HoistTempVarCache(*fFacade));
    fTempVarCache->setTempVarPrefix("jit_temp");
}

void JITErrorXForm::releaseCCF() {
    fTempVarCache.reset(nullptr, 1);
    fFacade.reset(nullptr, 1);
}

// Operands before the nodes that hold them, so inner calls are checked before the calls around them.
void JITErrorXForm::processNode(Node* aNode, Stmt* aStmt) {
    struct Frame {
        Node* fNode;
        int fNext;
    };
    std::vector<Frame> stack{{aNode, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.fNext < top.fNode->numInData()) {
            Node* operand = top.fNode->inData(top.fNext++);
            if (operand && !operand->markedForDeletion())
                stack.push_back({operand, 0});
            continue;
        }
        Node* n = top.fNode;
        stack.pop_back();
        if (isCallExpr(n))
            processCallExpr(AbstractCallExpr::cast(n), aStmt);
    }
}

void JITErrorXForm::processCallExpr(AbstractCallExpr* aCall, Stmt* aStmt) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (!isInFcnSet(fErrorFcns, callee) || isCheckedAlready(aCall, aStmt))
        return;
    CoreConstructionFacade& f = *fFacade;
    Cfg* cfg = f.cfg();
    // The statement after which the check goes.
    SeseStmt* anchor = nullptr;
    if (!yieldsValue(aCall, callee)) {
        anchor = SeseStmt::cast(aStmt);
        if (!anchor) {
            client_assertion_failed(kPath, __LINE__, "Error: unexpected call expr");
            return;
        }
    } else {
        if (!fTempVarCache.get()) {
            client_assertion_failed(kPath, __LINE__, "fTempVarCache.get()");
            return;
        }
        // The value goes through a temporary assigned just before the statement.
        Var* temp = fTempVarCache->requestTempVar(aCall->type());
        f.setInsertionPoint(aStmt->inEdge(0));
        anchor = f.assignS(temp, f.cloneE(aCall));
        aCall->markAndReplaceWith(f.derefE(temp));
    }

    Var* arg = checkArgument(f.fcn());
    CallExpr* check = arg ? f.callE(fErrorCheckFcn, {f.derefE(arg)}) : f.callE(fErrorCheckFcn, {});
    IfStmt* test = IfStmt::cast(cfg->createNode(CORE_IF));
    test->setCondition(check);
    MergeStmt* join = cfg->createMerge(2);

    // anchor -> test; false: on as before; true: the join before the end.
    Edge* next = anchor->outEdge(0);
    Stmt* succ = next->dst();
    const int succPort = next->dstInIndex();
    cfg->redirectDst(next, test, 0);
    cfg->connect(test, IfStmt::kFalsePort, succ, succPort);
    cfg->connect(test, IfStmt::kTruePort, join, 0);
    // The join goes where the path to the end leaves the statements: behind the joins of earlier checks,
    // so that checks one after another nest in the text (between them and the end there are only joins).
    Edge* toEnd = cfg->endEdge();
    while (toEnd && MergeStmt::isa(toEnd->src()) && fCheckJoins.count(MergeStmt::cast(toEnd->src())))
        toEnd = toEnd->src()->inEdge(1);
    Stmt* after = toEnd->dst();
    const int afterPort = toEnd->dstInIndex();
    cfg->redirectDst(toEnd, join, 1);
    cfg->connect(join, 0, after, afterPort);
    fCheckJoins.insert(join);
}

} // namespace CG::transform
