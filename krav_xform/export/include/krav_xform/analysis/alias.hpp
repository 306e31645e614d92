#pragma once
// CG::Alias: the cheap per-function alias answer. It collects the variables whose storage may be
// reached through a pointer (their address escapes, they are pointer inputs/outputs not known to be
// safe, they are outputs of a function that uses a pointer its caller set, or an earlier pass
// flagged them) and answers mayBeAliased from that set.

#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Cfg;
class Const;
class Fcn;
class Node;
class Scope;
class Var;

class Alias {
  public:
    // 1: every variable outside the function's local and io scopes counts as aliased.
    enum Options : int { DefaultOptions = 0, NonLocalVarsAliased = 1 };

    Alias(MemPool* aPool, Const* aFcn, Options aOptions);
    Alias(MemPool* aPool, Scope* aScope);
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
    void findAliasedVars(Cfg* aCfg);

    IdSet<Var*>* fAliasedVars;
    bool fOwnsAliasedVars = true;
    Fcn* fFcn;
    bool fNonLocalVarsAliased;
};

} // namespace CG
