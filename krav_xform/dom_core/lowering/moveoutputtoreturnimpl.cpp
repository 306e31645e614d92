// Output to return value (see moveoutputtoreturn.hpp).
//
// The result marker is the block-diagram tag of value 1 on a parameter and on its function. When the
// marked parameter moves behind the inputs, the marker is also put on the input that takes its
// position, so that calls made before the move find the argument to take out at that position.
#include "krav_xform/dom_core/lowering/moveoutputtoreturn.hpp"

#include <vector>

#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/utility/callsites.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/iterator/exprpostorderiterator.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

namespace transform {
bool MoveOutputToReturnParams_Default::passAsReference(const Scope* aScope, const Fcn* aFcn, const Type* aType) const {
    return TypeTools::passByPointerInC(aScope, aFcn, aType);
}
bool MoveOutputToReturnParams_Default::passOutputAsReference(const Scope* aScope, const Fcn* aFcn,
                                                             const Type* aType) const {
    return passAsReference(aScope, aFcn, aType);
}
bool MoveOutputToReturnParams_Default::passInputAsReference(const Scope* aScope, const Fcn* aFcn, int,
                                                            const Type* aType) const {
    return passAsReference(aScope, aFcn, aType);
}
bool MoveOutputToReturnParams_Default::passArgumentAsPointer(const Type*) const {
    return true;
}
} // namespace transform

namespace {

const char* const kPath = "dom_core/lowering/moveoutputtoreturnimpl";
constexpr std::uint32_t kByReferenceParamFlag = 0x20000;

// The context's block-diagram tag handler, when it has one: without it nothing is marked.
class ResultMarker {
  public:
    explicit ResultMarker(CG_Ctx* aCtx)
        : fHandler(aCtx ? dynamic_cast<TagHandlerForDrevant*>(aCtx->handlerRegistry()->handler(Tag::DREVANT))
                        : nullptr) {}
    bool active() const { return fHandler != nullptr; }
    bool marked(const CG_Obj* aObj) const {
        return fHandler && aObj && fHandler->valueOf(aObj) == TagDrevant::DREVANT_RESULT_PARAM;
    }
    void mark(CG_Obj* aObj) { fHandler->putValue(aObj, TagDrevant::DREVANT_RESULT_PARAM); }
    void destroyed(const CG_Obj* aObj) { fHandler->destroyed(aObj); }

  private:
    TagHandlerForDrevant* fHandler;
};

// The position of the first marked input of a marked function, -1 when there is none.
int markedInput(const ResultMarker& aMarker, const Fcn* aFcn) {
    if (!aMarker.marked(aFcn))
        return -1;
    for (int i = 0; i < aFcn->numInputs(); ++i)
        if (aMarker.marked(aFcn->inputVar(i)))
            return i;
    return -1;
}

// Whether the function's marked parameter can become its return value: it is a pointer, and the
// function has no result yet (a second one would leave its calls with the wrong count of arguments).
bool isMovable(const ResultMarker& aMarker, const Fcn* aFcn) {
    const int i = markedInput(aMarker, aFcn);
    return i >= 0 && aFcn->numOutputs() == 0 && PointerType::isa(aFcn->inputVar(i)->type());
}

// The mod-ref records of a definition's prototypes and of a prototype follow the parameter's move.
void updateModRef(Fcn* aFcn, int aPosition, int aNumInputs) {
    CG_Ctx* ctx = aFcn->ctx();
    ModRefManager* manager = ctx->getModRefManager();
    if (!manager || !aFcn->scope())
        return;
    Ref<ModRefInfo> info = manager->getModRefInfo(aFcn->scope());
    if (!info.get())
        return;
    if (aFcn->cfg()) {
        if (ModRefManager::PrototypeSet* protos = manager->getPrototypes(aFcn))
            for (const auto& p : *protos) {
                Fcn* proto = p ? p->getPrototype() : nullptr;
                if (!proto || proto->numInputs() != aNumInputs)
                    continue;
                Ref<FunctionModRefInfo> fi = info->lookup(proto);
                Ref<ParamModRefInfo> pi = fi->getParameterInfo(aPosition);
                pi->setWritesMemory(nullptr, nullptr);
                pi->setDirty();
            }
    } else if (aFcn->isPrototype() && info->hasRecord(aFcn)) {
        info->lookup(aFcn)->removeParam(aPosition);
    }
}

// Turns the marked pointer parameter into the function's output; returns the moved variable or null.
Var* rewritePrototype(ResultMarker& aMarker, Fcn* aFcn) {
    if (!isMovable(aMarker, aFcn))
        return nullptr;
    const int i = markedInput(aMarker, aFcn);
    const int n = aFcn->numInputs();
    Var* v = aFcn->inputVar(i);
    v->setType(PointerType::cast(v->type())->base());
    v->clearFlags(kByReferenceParamFlag);
    aMarker.mark(aFcn);
    if (i != n - 1) {
        aMarker.destroyed(v);
        aMarker.mark(aFcn->inputVar(i + 1));
        std::vector<Var*> vars(aFcn->inputs(), aFcn->inputs() + aFcn->numIoVars());
        vars.erase(vars.begin() + i);
        vars.insert(vars.begin() + (n - 1), v);
        aFcn->replaceIoVars(vars.data(), n, aFcn->numOutputs());
    }
    updateModRef(aFcn, i, n);
    cg_fcn_adjust_type_based_on_io(aFcn, n - 1);
    return v;
}

// Reads through the moved pointer become reads of the variable, and the pointer's value becomes the
// variable's address.
void rewriteDerefs(Fcn* aFcn, Var* aMoved) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg || !aMoved)
        return;
    CoreDomainTypeChecker checker(aFcn->ctx());
    NodeFactory nf(aFcn, &checker);
    auto refersMoved = [aMoved](const Node* aNode) {
        const VarExpr* v = VarExpr::cast(aNode);
        return v && v->var() == aMoved;
    };
    std::vector<DerefExpr*> found;
    ManagedCGPool pool(aFcn->ctx());
    Array<Stmt*>* order = cfg->topological(pool.pool());
    std::vector<Node*> stack;
    for (int s = 0; s < order->size(); ++s) {
        Stmt* stmt = (*order)[s];
        stack.clear();
        for (int k = 0; k < stmt->numInData(); ++k)
            if (Node* in = stmt->inData(k))
                stack.push_back(in);
        while (!stack.empty()) {
            Node* n = stack.back();
            stack.pop_back();
            if (DerefExpr* d = DerefExpr::cast(n)) {
                Node* in = d->inData(0);
                if (refersMoved(in) || (DerefExpr::isa(in) && refersMoved(in->inData(0)))) {
                    found.push_back(d);
                    continue;
                }
            }
            // Also below other dereferences: an element read through the pointer ((*p)[i]) holds one.
            for (int k = 0; k < n->numInData(); ++k)
                if (Node* in = n->inData(k))
                    stack.push_back(in);
        }
    }
    for (DerefExpr* d : found) {
        Expr* repl = DerefExpr::isa(d->inData(0)) ? static_cast<Expr*>(nf.derefExpr(nf.varExpr(aMoved)))
                                                  : static_cast<Expr*>(nf.varExpr(aMoved));
        repl->derivedFrom(d);
        swap_expr_node(d, repl);
    }
    cfg->makeCompact();
}

// f(a, &y, c) of a function whose marked parameter moved becomes y = f(a, c).
void rewriteCall(NodeFactory& aNf, const ResultMarker& aMarker, CallExpr* aCall) {
    Fcn* f = callsites::directCallee(aCall);
    const int n = callsites::calleeTypeInputs(aCall);
    if (!f || n < 0)
        return;
    if (n != aCall->numInputs()) {
        client_assertion_failed(kPath, __LINE__, "nInputs == aCallExpr->numInputs()");
        return;
    }
    if (f->numOutputs() != 1 || n - f->numInputs() != 1 || !aMarker.marked(f))
        return;
    int target = -1;
    for (int k = 0; k < n && k < f->numIoVars() && target < 0; ++k)
        if (aMarker.marked(f->ioVar(k)))
            target = k;
    if (target < 0)
        return;
    std::vector<Expr*> args;
    for (int k = 0; k < n; ++k)
        if (k != target)
            args.push_back(aCall->input(k));
    Expr* out = aCall->input(target);
    CallExpr* c = aNf.callExpr(aNf.constExpr(f), args.data(), static_cast<int>(args.size()));
    callsites::copyCallAttributes(c, aCall);
    AssignExpr* as = aNf.assignExpr(out, c);
    swap_expr_node(aCall, as);
}

void rewriteCalls(Fcn* aFcn, const ResultMarker& aMarker) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    CoreDomainTypeChecker checker(aFcn->ctx());
    NodeFactory nf(aFcn, &checker);
    ManagedCGPool pool(aFcn->ctx());
    Array<Stmt*>* order = cfg->topological(pool.pool());
    std::vector<CallExpr*> calls;
    for (int s = 0; s < order->size(); ++s) {
        Stmt* stmt = (*order)[s];
        for (ExprPostOrderIterator<CallExpr> it(stmt); it.hasCurrent(); it.advance())
            calls.push_back(it.current());
    }
    for (CallExpr* c : calls)
        rewriteCall(nf, aMarker, c);
    cfg->makeCompact();
}

// Whether every use of the function in the scope tree is a direct call with its current count of
// arguments: only then can its signature and its calls change together.
void collectRefused(const std::vector<Fcn*>& aFcns, IdSet<Fcn*>& aRefused) {
    for (Fcn* g : aFcns) {
        Cfg* cfg = g->cfg();
        if (!cfg)
            continue;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            const ConstExpr* c = ConstExpr::cast(n);
            Fcn* f = c ? Fcn::cast(c->value()) : nullptr;
            if (!f || n->markedForDeletion())
                continue;
            const CallExpr* call = CallExpr::cast(n->outData());
            const bool direct = call && n->outDataDstIndex() == 0 && call->numInputs() == f->numInputs() &&
                                callsites::calleeTypeInputs(call) == f->numInputs();
            if (!direct)
                aRefused.put(f);
        }
    }
}

// Whether the function is called anywhere in the program that holds it.
bool hasCalls(Fcn* aFcn) {
    Scope* root = aFcn->scope();
    while (root && root->parent())
        root = root->parent();
    std::vector<Fcn*> fcns;
    callsites::scopeTreeFcns(root, fcns);
    for (Fcn* g : fcns)
        for (Node* n = g->cfg() ? g->cfg()->firstNode() : nullptr; n; n = n->next())
            if (const ConstExpr* c = ConstExpr::cast(n); c && c->value() == aFcn && !n->markedForDeletion())
                return true;
    return false;
}

} // namespace

namespace lowering {

void move_output_to_return_module(Scope* aScope, transform::MoveOutputToReturnParams* aParams) {
    if (!aScope)
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::lowering::move_output_to_return_module", kPath, 504);
    transform::MoveOutputToReturnParams_Default defaults;
    (void)(aParams ? aParams : &defaults);
    ResultMarker marker(aScope->ctx());
    if (!marker.active())
        return;
    std::vector<Fcn*> fcns;
    callsites::scopeTreeFcns(aScope, fcns);
    ManagedCGPool pool(aScope->ctx());
    IdSet<Fcn*> refused(pool.pool());
    collectRefused(fcns, refused);
    // Definitions before prototypes: a prototype's records are brought in step by its definition's move.
    for (int pass = 0; pass < 2; ++pass)
        for (Fcn* f : fcns) {
            if ((f->cfg() != nullptr) != (pass == 0) || refused.contains(f))
                continue;
            if (Var* v = rewritePrototype(marker, f))
                rewriteDerefs(f, v);
        }
    for (Fcn* f : fcns)
        rewriteCalls(f, marker);
}

void move_output_to_return_fcn(Fcn* aFcn, transform::MoveOutputToReturnParams* aParams) {
    if (!aFcn)
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::lowering::move_output_to_return_module", kPath, 518);
    transform::MoveOutputToReturnParams_Default defaults;
    (void)(aParams ? aParams : &defaults);
    ResultMarker marker(aFcn->ctx());
    // Without its calls the signature changes only when nothing calls the function.
    if (!marker.active() || !isMovable(marker, aFcn) || hasCalls(aFcn))
        return;
    if (Var* v = rewritePrototype(marker, aFcn))
        rewriteDerefs(aFcn, v);
}

} // namespace lowering

namespace transform {
void MoveOutputToReturn::processScope(Scope* aScope) const {
    lowering::move_output_to_return_module(aScope, fParams);
}
void MoveOutputToReturnForFcn::processFcn(Fcn* aFcn) const {
    lowering::move_output_to_return_fcn(aFcn, fParams);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(MoveOutputToReturn)
KRAV_REGISTERED_FCN_TRANSFORM(MoveOutputToReturnForFcn)
