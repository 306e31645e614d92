#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/utility/cg_fcn_clone";
// Room of the clone map: functions of a few thousand nodes copy without a rehash.
constexpr int kCloneMapLog2Size = 14;
} // namespace

// ---------------------------------------------------------------- NodeClone

NodeClone::~NodeClone() = default;

void NodeClone::node_copy_additional_properties(Node*, Node*) {}

void NodeClone::copy_tag_and_flags(CG_Obj* aTo, CG_Obj* aFrom) {
    if (!aTo || !aFrom)
        return;
    aTo->copy(aFrom);
    aTo->derivedFrom(aFrom);
}

CG_Obj* NodeClone::get_cloned_data(CG_Obj* aObj) {
    if (!aObj)
        return nullptr;
    CG_Obj* copy = get_cloned_object(aObj);
    return copy ? copy : aObj;
}

Node* NodeClone::get_cloned_node(Node* aNode) {
    CG_Obj* copy = aNode ? get_cloned_object(aNode) : nullptr;
    return copy && copy->id() == CG_NODE ? static_cast<Node*>(copy) : nullptr;
}

void NodeClone::node_copy_auxiliary_data(Node* aClone, Node* aOriginal) {
    for (int i = 0; i < aOriginal->numAux(); ++i) {
        // Auxiliary words that are IR objects follow their copies; other words are kept as they are.
        void* word = aOriginal->aux(i);
        aClone->setAux(i, word);
    }
    // The object fields of the leaf and scope classes refer to symbols that may have been copied.
    if (VarExpr* v = VarExpr::cast(aClone))
        v->setVar(static_cast<Var*>(get_cloned_data(v->var())));
    else if (ConstExpr* c = ConstExpr::cast(aClone))
        c->setValue(static_cast<Const*>(get_cloned_data(c->value())));
    else if (OpenScopeStmt* s = OpenScopeStmt::cast(aClone))
        s->setScope(static_cast<Scope*>(get_cloned_data(s->scope())));
    if (CloseScopeStmt* cs = CloseScopeStmt::cast(aClone))
        cs->setOpenStmt(OpenScopeStmt::cast(get_cloned_node(CloseScopeStmt::cast(aOriginal)->openStmt())));
    if (OpenScopeStmt* os = OpenScopeStmt::cast(aClone))
        os->setCloseStmt(CloseScopeStmt::cast(get_cloned_node(OpenScopeStmt::cast(aOriginal)->closeStmt())));
}

void NodeClone::node_copy_data_connection(Node* aClone, Node* aOriginal) {
    for (int i = 0; i < aOriginal->numInData(); ++i) {
        Node* operand = aOriginal->inData(i);
        Node* copy = operand ? get_cloned_node(operand) : nullptr;
        if (copy)
            aClone->setInData(i, copy);
        else if (i >= aClone->numInData())
            aClone->setNumInData(i + 1);
        // A classic graph keeps variable and constant operands beside the slots; they follow their
        // copies like the leaves of a core graph.
        if (!operand)
            if (CG_Obj* obj = cg_node_in_data_classic(aOriginal, i))
                cg_node_set_in_data_classic(aClone, i, get_cloned_data(obj));
    }
}

void NodeClone::node_copy_properties(Node* aClone, Node* aOriginal) {
    aClone->copyNodeAttributes(aOriginal);
    aClone->derivedFrom(aOriginal);
    node_copy_auxiliary_data(aClone, aOriginal);
    node_copy_data_connection(aClone, aOriginal);
    node_copy_additional_properties(aClone, aOriginal);
}

Node* NodeClone::create_node_like(Cfg* aCfg, Node* aOriginal) {
    Node* copy;
    if (const CheckExpr* c = CheckExpr::cast(aOriginal))
        copy = aCfg->createCheck(c->checkKind());
    else
        copy = cg_node_create_in_cfg_from_def(aCfg, aOriginal->def());
    if (copy->def() != aOriginal->def())
        copy->setDef(aOriginal->def());
    if (Stmt* s = Stmt::cast(aOriginal)) {
        Stmt* c = Stmt::cast(copy);
        if (c->numInEdges() != s->numInEdges())
            c->setNumInEdges(s->numInEdges());
        if (c->numOutEdges() != s->numOutEdges())
            c->setNumOutEdges(s->numOutEdges());
    }
    return copy;
}

VarCloneCallback::~VarCloneCallback() = default;

// ---------------------------------------------------------------- FcnClone

FcnClone::FcnClone(Const* aFcn, Scope* aIoParentScope, Scope* aFcnScope, VarCloneCallback* aCallback)
    : fCtx(aFcn ? aFcn->ctx() : nullptr), fFcn(Fcn::cast(aFcn)), fCfg(fFcn ? fFcn->cfg() : nullptr),
      fIoParentScope(aIoParentScope ? aIoParentScope : (aFcn ? aFcn->scope() : nullptr)),
      fFcnScope(aFcnScope ? aFcnScope : fIoParentScope),
      fPool(fIoParentScope ? fIoParentScope->pool() : nullptr), fMap(fPool, kCloneMapLog2Size),
      fCallback(aCallback) {}

FcnClone::~FcnClone() = default;

CG_Obj* FcnClone::get_cloned_object(CG_Obj* aOriginal) {
    CG_Obj* copy = nullptr;
    return aOriginal && fMap.get(aOriginal, copy) ? copy : nullptr;
}

Var* FcnClone::getClonedVar(Var* aVar) {
    return Var::cast(get_cloned_object(aVar));
}

Var* FcnClone::cloneVar(Var* aVar, Scope* aScope, VarCloneCallback* aCallback) {
    Var* copy = cg_var_create(aScope, aVar->type(), aVar->name());
    // The initial value is shared, not copied.
    copy->setInitialValue(aVar->initialValue());
    copy->setAlignment(aVar->alignment());
    if (aCallback)
        aCallback->onVarCloned(aVar, copy);
    return copy;
}

Const* FcnClone::cloneConst(Const* aConst, Scope* aScope) {
    return ConstFactory(aConst->ctx(), aScope).createConstFrom(aConst->name(), aConst);
}

Type* FcnClone::cloneType(Type* aType, Scope*) {
    // Types are unique per context (the factory shares equal types), so the copy is the type itself.
    return aType;
}

Fcn* FcnClone::clonePrototype(const char* aName) {
    if (!fFcn)
        return nullptr;
    const char* name = aName && *aName ? aName : fFcn->name();
    Fcn* copy = cg_fcn_create_start2(fCtx, name, fFcnScope);
    for (int i = 0; i < fFcn->numInputs(); ++i) {
        Var* in = fFcn->inputVar(i);
        Var* v = cg_fcn_create_add_input(copy, in->type(), in->name());
        v->copy(in);
        fMap.put(in, v);
        if (fCallback)
            fCallback->onVarCloned(in, v);
    }
    for (int i = 0; i < fFcn->numOutputs(); ++i) {
        Var* out = fFcn->outputVar(i);
        Var* v = cg_fcn_create_add_output(copy, out->type(), out->name());
        v->copy(out);
        fMap.put(out, v);
        if (fCallback)
            fCallback->onVarCloned(out, v);
    }
    cg_fcn_create_end(copy);
    copy->copyFlagsFrom(fFcn);
    copy->setBanner(fFcn->banner());
    copy->setEffectsMemento(fFcn->effectsMemento());
    return copy;
}

void FcnClone::cloneScopeContents(Scope* aOriginal, Scope* aCopy) {
    for (Symbol* s = aOriginal->head(); s; s = s->next()) {
        CG_Obj* newSymbol = nullptr;
        if (s->id() == CG_CONST) {
            if (Fcn::isa(s)) {
                client_assertion_failed(kPath, 221, "cg_cast<Fcn>(symbol) == 0");
                continue;
            }
            newSymbol = cloneConst(static_cast<Const*>(s), aCopy);
        } else if (Var* v = Var::cast(s)) {
            newSymbol = cloneVar(v, aCopy, fCallback);
        } else {
            if (s->id() != CG_TYPE) {
                client_assertion_failed(kPath, 230, "symbol->id() == CG_TYPE");
                continue;
            }
            newSymbol = cloneType(static_cast<Type*>(static_cast<CG_Obj*>(s)), aCopy);
        }
        if (!newSymbol) {
            client_assertion_failed(kPath, 236, "newSymbol != 0");
            continue;
        }
        if (newSymbol != s)
            copy_tag_and_flags(newSymbol, s);
        fMap.put(s, newSymbol);
    }
    copy_tag_and_flags(aCopy, aOriginal);
    aCopy->setIsLocalScope(aOriginal->isLocalScope());
    fMap.put(aOriginal, aCopy);
}

Scope* FcnClone::cloneScope(Scope* aOriginal, Scope* aParent) {
    Scope* copy = aParent->createChild(nullptr);
    cloneScopeContents(aOriginal, copy);
    return copy;
}

Scope* FcnClone::cloneScopeTree(Scope* aOriginal, Scope* aParent) {
    Scope* copy = cloneScope(aOriginal, aParent);
    for (Scope* c = aOriginal->firstChild(); c; c = c->nextSibling())
        cloneScopeTree(c, copy);
    return copy;
}

Scope* FcnClone::cloneIoScope(Scope* aParent) {
    if (!fFcn || !fFcn->ioScope())
        return nullptr;
    Scope* copy = cloneScope(fFcn->ioScope(), aParent ? aParent : fIoParentScope);
    for (Scope* c = fFcn->ioScope()->firstChild(); c; c = c->nextSibling())
        cloneScopeTree(c, copy);
    return copy;
}

Fcn* FcnClone::cloneFcn(const char* aName) {
    Fcn* copy = clonePrototype(aName);
    if (!copy)
        return nullptr;
    // The builder made the io scope with the io variables (mapped above); the local scope tree and
    // any further scopes under the io scope are copied into the new function's scopes.
    Scope* srcIo = fFcn->ioScope();
    Scope* srcLocal = fFcn->localScope();
    if (srcLocal && copy->localScope()) {
        cloneScopeContents(srcLocal, copy->localScope());
        for (Scope* c = srcLocal->firstChild(); c; c = c->nextSibling())
            cloneScopeTree(c, copy->localScope());
    }
    if (srcIo) {
        fMap.put(srcIo, copy->ioScope());
        for (Scope* c = srcIo->firstChild(); c; c = c->nextSibling())
            if (c != srcLocal)
                cloneScopeTree(c, copy->ioScope());
    }
    cg_scope_tree_set_fcn(copy->ioScope(), copy);
    if (fCfg) {
        Cfg* cfg = Cfg::create(fCtx, copy);
        copy->setCfg(cfg);
        cloneCfg(cfg);
    }
    return copy;
}

Cfg* FcnClone::cloneCfg(Cfg* aTarget) {
    if (!fCfg)
        return aTarget;
    Cfg* cfg = aTarget ? aTarget : Cfg::create(fCtx);
    cfg->copyFlagsFrom(fCfg);
    if (fCfg->isCore())
        cfg->markCore();
    else
        cfg->markClassic();
    cfg->markChained(fCfg->isChained());
    cloneAllNodes(cfg);
    cloneAllEdges(cfg);
    return cfg;
}

void FcnClone::cloneAllNodes(Cfg* aCfg) {
    // Whatever the target held goes; its own start and end stand for the source's.
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (Stmt* s = Stmt::cast(n))
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i))
                    aCfg->disconnect(e);
        if (n != aCfg->start() && n != aCfg->end())
            n->markForDeletion();
    }
    aCfg->makeCompact();
    fMap.put(fCfg->start(), aCfg->start());
    fMap.put(fCfg->end(), aCfg->end());
    cloneNodesExceptEnds(aCfg);
}

void FcnClone::cloneBodyInto(Cfg* aTarget) {
    if (!fCfg || !aTarget)
        return;
    cloneNodesExceptEnds(aTarget);
    cloneAllEdges(aTarget);
}

void FcnClone::cloneNodesExceptEnds(Cfg* aCfg) {
    std::vector<std::pair<Node*, Node*>> pairs;
    pairs.reserve(fCfg->numNodes());
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        if (n == fCfg->start() || n == fCfg->end()) {
            if (Node* end = get_cloned_node(n))
                pairs.emplace_back(n, end);
            continue;
        }
        Node* copy = create_node_like(aCfg, n);
        fMap.put(n, copy);
        pairs.emplace_back(n, copy);
    }
    for (auto& [original, copy] : pairs) {
        node_copy_properties(copy, original);
        if (Stmt* s = Stmt::cast(original)) {
            Stmt* c = Stmt::cast(copy);
            if (c->numInEdges() != s->numInEdges())
                c->setNumInEdges(s->numInEdges());
            if (c->numOutEdges() != s->numOutEdges())
                c->setNumOutEdges(s->numOutEdges());
        }
    }
}

void FcnClone::cloneAllEdges(Cfg* aCfg) {
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        Stmt* s = Stmt::cast(n);
        if (!s)
            continue;
        for (int i = 0; i < s->numInEdges(); ++i) {
            Edge* e = s->inEdge(i);
            if (!e)
                continue;
            Stmt* src = Stmt::cast(get_cloned_node(e->src()));
            Stmt* dst = Stmt::cast(get_cloned_node(e->dst()));
            if (src && dst)
                cg_edge_create(aCfg, src, e->srcOutIndex(), dst, e->dstInIndex());
        }
    }
}

void FcnClone::replicateFcnBanner(Cfg* aCfg) {
    const char* banner = fFcn ? fFcn->banner() : nullptr;
    if (!aCfg || !banner || !*banner)
        return;
    NodeFactory nf(aCfg);
    // One comment statement per line of the banner, in order.
    std::string text(banner);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos || end < text.size()) {
            const std::string line = text.substr(pos, end - pos);
            aCfg->insertStmt(aCfg->startEdge(), nf.commentStmt(aCfg->ctx()->cgString(line.c_str())));
        }
        pos = end + 1;
    }
}

Const* cg_fcn_clone(Const* aFcn, Scope* aIoParentScope, const char* aName, Scope* aFcnScope,
                    VarCloneCallback* aCallback) {
    FcnClone cloner(aFcn, aIoParentScope, aFcnScope, aCallback);
    return cloner.cloneFcn(aName);
}

} // namespace CG
