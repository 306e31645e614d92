#pragma once
// Errors raised inside called functions stop their callers. A client derives from JITErrorXForm and
// says through isErrorFcn which functions can raise an error. doit() finds every function of the scope
// that can, or that calls one (directly or through others), and in each such function with a body
// checks after every call of such a function that has no check yet (an earlier run's is kept), by a call of the error-check function, whether an error
// is pending; when so, control goes to the end of the caller, which returns at once. The error-check
// function is only declared (external): the client's run-time system provides it. A function of that
// name and signature that the scope or the context's own scope holds already is used instead.
//
// The check takes the status variable recorded for the calling function, else the context variable,
// else nothing; it is declared with exactly that input. When the functions would pass different
// arguments (one its status variable, another nothing or a variable of another type), one check
// function cannot serve them all: that is reported and the scope stays as it was.

#include <map>
#include <set>
#include <vector>

#include "voxr/util_prim/poolowned.hpp"

struct CG_Ctx;

namespace CG {

class AbstractCallExpr;
class CallGraph;
class Cfg;
class CoreConstructionFacade;
class Fcn;
class MergeStmt;
class Node;
class Scope;
class Stmt;
class Type;
class TypeChecker;
class Var;

namespace transform {

class HoistTempVarCache;

class JITErrorXForm {
  public:
    JITErrorXForm(Scope* aScope, char const* aErrorCheckFcnName, Var* aCtxVar);
    virtual ~JITErrorXForm();
    JITErrorXForm(const JITErrorXForm&) = delete;
    JITErrorXForm& operator=(const JITErrorXForm&) = delete;

    // Whether aFcn can raise an error; asked for the callee of every call of the scope's functions
    // (null for a call through a pointer).
    virtual bool isErrorFcn(Fcn* aFcn) = 0;

    // The whole transformation; once per object.
    void doit();

    // The variable handed to the error check inside aFcn; recorded before doit(). Asking for a
    // function without one records null for it.
    Var* getFcnToStatusVarMapping(Fcn* aFcn);
    void setFcnToStatusVarMapping(Fcn* aFcn, Var* aVar);

    // The error-check function the checks call (null until doit() needs one).
    Fcn* errorCheckFcn() const { return fErrorCheckFcn; }
    // The functions that raise errors or call such functions, transitively.
    const std::set<Fcn*>& errorFcns() const { return fErrorFcns; }

  private:
    void analyzeErrorFcn();
    void checkErrorFcn(CallGraph& aGraph, Fcn* aFcn, std::vector<Fcn*>& aList);
    bool chooseCheckInput(Type*& aType);
    bool createErrorCheckFcn(Type* aInputType);
    void processErrorFcn();
    void transformErrorFcn(Fcn* aFcn);
    void createCCF(Fcn* aFcn);
    void releaseCCF();
    void processNode(Node* aNode, Stmt* aStmt);
    void processCallExpr(AbstractCallExpr* aCall, Stmt* aStmt);
    Var* checkArgument(Fcn* aFcn);
    void findEndJoins(Cfg* aCfg);
    bool isCheckedAlready(AbstractCallExpr* aCall, Stmt* aStmt) const;
    bool callsErrorFcn(Fcn* aFcn) const;
    static bool isCallExpr(Node* aNode);
    static bool isInFcnSet(const std::set<Fcn*>& aSet, Fcn* aFcn) { return aSet.count(aFcn) != 0; }

    Scope* fScope;
    CG_Ctx* fCtx;
    TypeChecker* fTypeChecker;
    PoolOwnedPtr<CoreConstructionFacade> fFacade;
    PoolOwnedPtr<HoistTempVarCache> fTempVarCache;
    char const* fErrorCheckFcnName;
    Var* fCtxVar;
    std::set<Fcn*> fErrorFcns;
    std::map<Fcn*, Var*> fFcnToStatusVar;
    bool fNoErrorFcns = false;
    Fcn* fErrorCheckFcn = nullptr;
    // The joins before the end that the checks of the function being transformed made.
    std::set<MergeStmt*> fCheckJoins;
    // The joins that lead to the end, and nowhere else, before the function is transformed.
    std::set<Stmt*> fEndJoins;
};

} // namespace transform
} // namespace CG
