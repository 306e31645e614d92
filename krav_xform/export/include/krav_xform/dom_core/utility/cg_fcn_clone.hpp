#pragma once
// Function cloning: an independent copy of a function (prototype, scope tree, graph), or only its
// scopes or its graph. NodeClone holds the node-copying rules shared with region cloning.

#include "voxr/cfg/core.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

class NodeClone : public Core {
  public:
    virtual ~NodeClone();
    // The copy made for aOriginal, or null when it was not copied.
    virtual CG_Obj* get_cloned_object(CG_Obj* aOriginal) = 0;
    // Called last when a node is copied.
    virtual void node_copy_additional_properties(Node* aClone, Node* aOriginal);

    // Tag word, flags, and the derivation of aTo from aFrom.
    static void CopyAttributes(Node* aTo, Node* aFrom) { copy_tag_and_flags(aTo, aFrom); }
    static void copy_tag_and_flags(CG_Obj* aTo, CG_Obj* aFrom);
    // The copy of aObj, else aObj itself (null for null).
    CG_Obj* get_cloned_data(CG_Obj* aObj);
    Node* get_cloned_node(Node* aNode);
    // Attributes, auxiliary words (redirected to copies where there are some) and data inputs
    // (redirected to copies; an input without a copy stays empty), then the additional properties.
    void node_copy_properties(Node* aClone, Node* aOriginal);
    void node_copy_auxiliary_data(Node* aClone, Node* aOriginal);
    void node_copy_data_connection(Node* aClone, Node* aOriginal);
    // A new node of aOriginal's definition in aCfg (a check of its kind), with as many control ports
    // as a statement original has; nothing else is copied.
    static Node* create_node_like(Cfg* aCfg, Node* aOriginal);
};

class VarCloneCallback {
  public:
    VarCloneCallback() = default;
    VarCloneCallback(const VarCloneCallback&) = default;
    VarCloneCallback& operator=(const VarCloneCallback&) = default;
    virtual ~VarCloneCallback();
    virtual void onVarCloned(Var* aOriginal, Var* aClone) = 0;
};

class FcnClone : public NodeClone {
  public:
    FcnClone(Const* aFcn, Scope* aIoParentScope, Scope* aFcnScope, VarCloneCallback* aCallback);
    ~FcnClone() override;
    FcnClone(const FcnClone&) = delete;
    FcnClone& operator=(const FcnClone&) = delete;

    // A whole new function; an empty or null name keeps the source's name.
    Fcn* cloneFcn(const char* aName);
    // A new function with the source's inputs and outputs and no body.
    Fcn* clonePrototype(const char* aName);
    // A copy of the source's local scope tree under aParent (the io scope's copy when null).
    Scope* cloneIoScope(Scope* aParent = nullptr);
    // Copies the source graph into aTarget (a new graph when null) and returns it.
    Cfg* cloneCfg(Cfg* aTarget);
    // Copies every node of the source graph but its start and end into aTarget, which keeps what it
    // holds, with the edges between the copies; edges from the start and into the end are left out.
    void cloneBodyInto(Cfg* aTarget);
    // The source function's banner as comment statements at the start of aCfg.
    void replicateFcnBanner(Cfg* aCfg);

    Var* getClonedVar(Var* aVar);
    CG_Obj* get_cloned_object(CG_Obj* aOriginal) override;

    static Var* cloneVar(Var* aVar, Scope* aScope, VarCloneCallback* aCallback);
    static Const* cloneConst(Const* aConst, Scope* aScope);
    static Type* cloneType(Type* aType, Scope* aScope);

  private:
    Scope* cloneScope(Scope* aOriginal, Scope* aParent);
    Scope* cloneScopeTree(Scope* aOriginal, Scope* aParent);
    void cloneScopeContents(Scope* aOriginal, Scope* aCopy);
    void cloneAllNodes(Cfg* aCfg);
    void cloneNodesExceptEnds(Cfg* aCfg);
    void cloneAllEdges(Cfg* aCfg);

    CG_Ctx* fCtx;
    Fcn* fFcn;
    Cfg* fCfg;
    Scope* fIoParentScope;
    Scope* fFcnScope;
    MemPool* fPool;
    IdMap<CG_Obj*, CG_Obj*> fMap;
    VarCloneCallback* fCallback;
};

Const* cg_fcn_clone(Const* aFcn, Scope* aIoParentScope, const char* aName, Scope* aFcnScope,
                    VarCloneCallback* aCallback);

} // namespace CG
