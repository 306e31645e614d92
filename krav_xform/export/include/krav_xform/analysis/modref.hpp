#pragma once
// Mod-ref analysis over the call graph of a scope: for every function with a body, what it reads
// and writes, per input parameter and per global variable, with the accesses that are exposed to
// the incoming value or certainly overwrite it. Callers are re-walked whenever a callee's record
// grows, so recursion reaches a fixpoint without special cases.

#include <unordered_map>
#include <vector>

#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;
struct CG_Ctx;

namespace CG {

class Pst;
class Region;
class Scope;
class Node;
class Expr;
class Stmt;
class AbstractCallExpr;
class MultiOutputCallExpr;
class AbstractForEntryStmt;

// The functions of a scope and its nested scopes, depth first, in each scope's order.
GrowableArray<Fcn*>* collectScopeFunctions(Scope* aScope, MemPool* aPool);

// Computes (into aInfo, or a new record set in aPool when null) the records of every function of
// the scope; the caller owns the result.
ModRefInfo* computeModRefAnalysis(Scope* aScope, MemPool* aPool, ModRefInfo* aInfo);
// Runs the analysis on the given functions only (all of the scope's when null) and writes the
// effects it found into them.
void updateSideEffectFlagsBasedOnModRef(Scope* aScope, GrowableArray<Fcn*>* aFcns);

class ModRefAnalysis : public IModRefAnalysis {
  public:
    // Does all the work.
    ModRefAnalysis(MemPool* aPool, Scope* aScope, GrowableArray<Fcn*>* aFunctions, ModRefInfo* aInfo);
    ~ModRefAnalysis() override;
    ModRefAnalysis(const ModRefAnalysis&) = delete;
    ModRefAnalysis& operator=(const ModRefAnalysis&) = delete;

    void fcnInfoChanged(FunctionModRefInfo* aInfo) override;
    // How many times a function body was walked (a function is walked again when a callee grew).
    int numWalks() const { return fWalks; }

  private:
    void analyzeFcn(Fcn* aFcn);
    // Notes aFcn as a caller of the scope's functions its calls in aCalls name.
    void noteCallers(Fcn* aFcn, const std::vector<AbstractCallExpr*>& aCalls);
    // Gives back the per-walk maps of the last function walked.
    void releaseWalkState();
    void walkRegion(Region* aRegion, Array<Stmt*>* aStmts);
    void visitStmt(Stmt* aStmt);
    void walkExpr(Node* aNode, int aLevel, bool aWrite);
    void accessVar(Var* aVar, Node* aExpr, int aLevel, bool aWrite);
    void visitCall(AbstractCallExpr* aCall);
    void visitMultiOutputCall(MultiOutputCallExpr* aCall);
    void passArgument(Expr* aArg, ParamModRefInfo* aCalleeParam);
    void argumentAddress(Var* aVar, Node* aExpr, ParamModRefInfo* aQ);
    void argumentValue(Var* aVar, Node* aDeref, ParamModRefInfo* aQ);
    // What a parameter aP of ours that passes aVar on to a callee parameter aQ now says of memory, and
    // the states aVar takes at aAt from what the callee does with it.
    void takeOverEffects(ParamModRefInfo* aP, ParamModRefInfo* aQ, Var* aVar, Node* aAt);
    void propagateCategory(GlobalVarSet* aCalleeGlobals, unsigned aCategory, Node* aCall);
    void visitForEntry(AbstractForEntryStmt* aEntry);
    void tryState(Var* aVar, Node* aExpr, unsigned aCategory);
    bool upwardsExposedTest(Var* aVar, Node* aExpr);
    bool killTest(Var* aVar, Node* aExpr);
    bool whileIsEntered(Region* aRegion);
    IdSet<Region*>* mustWrite(Var* aVar);
    bool isVarGlobal(Var* aVar) const;
    void commit();

    CG_Ctx* fCtx;
    Scope* fScope;
    MemPool* fPool;
    ModRefInfo* fModRefInfo;
    GrowableArray<Fcn*>* fFunctions;
    // The callers of each function of the scope, from the bodies read so far: a body is read just before
    // its first walk, and a function not walked yet is still queued, so a record that grows reaches every
    // caller a full call graph would name.
    IdSet<Fcn*>* fScopeFcns = nullptr;
    IdSet<Fcn*>* fCallsRead = nullptr;
    std::unordered_map<Fcn*, std::vector<Fcn*>> fCallers;
    std::vector<AbstractCallExpr*> fCallsMet; // of the body being read
    IdSet<Fcn*>* fWorklist = nullptr;
    Ref<Pst> fPst;
    IdMap<Var*, IdSet<Region*>*>* fMustWriteRegions = nullptr;
    IdMap<Var*, unsigned>* fVarState = nullptr;
    Fcn* fFcn = nullptr;
    FunctionModRefInfo* fInfo = nullptr;
    std::vector<int> fStmtPos; // a statement's position in the walked order, by its serial
    int fWalks = 0;
    struct ExprItem {
        Node* fNode;
        int fLevel;
        bool fWrite;
    };
    // The pending operands of walkExpr (operand trees can be arbitrarily deep), reused by every walk.
    std::vector<ExprItem> fExprWork;
};

} // namespace CG
