#pragma once
// CG::Alias: the cheap per-function alias answer. It collects the variables whose storage may be
// reached through a pointer (their address escapes, they are pointer inputs/outputs not known to be
// safe, they are outputs of a function that uses a pointer its caller set, or an earlier pass
// flagged them) and answers mayBeAliased from that set.

#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/base/poolallocator.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Cfg;
class Const;
class Fcn;
class Node;
class Scope;
class Var;

// The aliased set gathered from a walk over a function's node list that a caller makes anyway (the
// order's walk): each variable expression of the list goes to see, in list order, marked ones too. An
// Alias made from it holds what its own walk would have found.
class AliasedVarsWalk {
  public:
    AliasedVarsWalk(MemPool* aPool, Fcn* aFcn);
    void see(Node* aVarExpr);

  private:
    friend class Alias;
    Fcn* fFcn;
    Fcn* fGraphFcn; // the graph's own, as the alias's walk reads it
    bool fSkip; // a graph without statements between start and end leaves the set empty
    bool fCallersPointer = false;
    PoolVector<Var*> fPuts; // every put of the walk, in its order
};

class Alias {
  public:
    // 1: every variable outside the function's local and io scopes counts as aliased.
    enum Options : int { DefaultOptions = 0, NonLocalVarsAliased = 1 };

    Alias(MemPool* aPool, Const* aFcn, Options aOptions);
    Alias(MemPool* aPool, Scope* aScope);
    // The set aWalked gathered for aFcn, which the walk over the list saw whole.
    Alias(MemPool* aPool, Const* aFcn, Options aOptions, const AliasedVarsWalk& aWalked);
    ~Alias();
    Alias(const Alias&) = delete;
    Alias& operator=(const Alias&) = delete;

    bool mayBeAliased(Var* aVar) const;
    void markVarAliasSafe(Var* aVar);
    void forceVarToBeAliased(Var* aVar);
    // Whether the variable expression consumed at input aPort of aNode lets the address escape.
    static bool addressTakenOfVar(Node* aNode, int aPort);

    std::string dumpToString();
    void dump();

    const IdSet<Var*>& aliasedVars() const { return *fAliasedVars; }

  private:
    friend class AliasedVarsWalk;
    void findAliasedVars(Cfg* aCfg);
    // What one variable expression of the list adds: aPut for each aliased variable; true when the
    // function reads a pointer its caller set.
    template <class Put> static bool seeVarExpr(Fcn* aFcn, Node* aNode, Put aPut);
    void putCallersOutputs(Fcn* aFcn);

    IdSet<Var*>* fAliasedVars;
    bool fOwnsAliasedVars = true;
    Fcn* fFcn;
    bool fNonLocalVarsAliased;
};

} // namespace CG
