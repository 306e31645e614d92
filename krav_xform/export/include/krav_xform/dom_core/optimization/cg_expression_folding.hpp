#pragma once
// Expression folding: a read of a variable whose only reaching definition is an assignment, still
// available at the read, takes a copy of the assigned expression, when nothing forbids it and the copy
// is worth it (the definition is not duplicated, or duplicating it is cheap and not repeated in a loop
// it was outside of). Chains of temporaries thus become one expression, where the peephole rules can
// reassociate and fold them. Dead code elimination after each pass takes the assignments that lost
// their last use, which gives the next pass new single-definition uses.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/utility/stmtserialbits.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Const;
class Expr;
class Fcn;
class Node;
class Scope;
class Stmt;
class VarExpr;
class VarExprPredicate;

namespace transform {

// Asked, per variable expression, whether duplicating it is affordable.
class ExpressionFoldingPredicate {
  public:
    ExpressionFoldingPredicate() = default;
    ExpressionFoldingPredicate(const ExpressionFoldingPredicate&) {}
    ExpressionFoldingPredicate& operator=(const ExpressionFoldingPredicate&) { return *this; }
    virtual bool isDuplicationOfVarExprAffordable(const VarExpr*) const { return true; }
    virtual ~ExpressionFoldingPredicate() = default;
};

} // namespace transform

// Folds expressions of the function into their uses: copy propagation first (never into aNeverFold
// variables, only uses aVarExprs accepts), then at most aPasses passes of folding, each followed by dead
// code elimination (keeping aKeepVars), stopping after a pass that changed nothing. The uses whose
// definitions are in aAlwaysFold are folded whatever the heuristic says. Returns the folds plus the
// removals of all passes; 0 for a function without a graph.
int cg_general_expression_folding(Fcn* aFcn, transform::ExpressionFoldingPredicate* aPredicate,
                                  PtrSet* aAlwaysFold, PtrSet* aNeverFold, PtrSet* aKeepVars, int aPasses,
                                  VarExprPredicate* aVarExprs, bool aFoldMultiUse);
// Every function of the scope, folding only temporaries that are not in aKeep (all when null).
void cg_selective_expression_folding(Scope* aScope, PtrSet* aKeep);
// Whether folding records why it did or did not fold (its trace category is registered).
bool cg_expression_folding_traces_on(CG_Ctx* aCtx);

// A simple check (kinds 0, 1, 3, 4, 8): one that folding may drop from a copy it makes.
bool isSimpleCheckExpr(const Node* aNode);
// Double, single, boolean, or a single-word integer wrapping without a break on overflow whose
// rounding mode is Simplest or cannot matter (all its operands are integers): plain C arithmetic. The
// type is aExpr's, or with aElements that of a matrix's elements and a variable's pointee.
bool hasPlainArithmetic(const Expr* aExpr, bool aElements = false);
// A matrix built only of element-wise operations over reads and constants (of its shape, or scalars).
bool isElementWiseMatrixExpr(const Expr* aExpr);

// One pass of folding over one function: the walk decides the folds on the graph as it is, the folds
// are applied after it.
class ExpressionFolding : public TranslationCtx {
  public:
    ExpressionFolding(Const* aFcn, int aPassIndex);
    ~ExpressionFolding() override;
    ExpressionFolding(const ExpressionFolding&) = delete;
    ExpressionFolding& operator=(const ExpressionFolding&) = delete;

    void setFoldMultiUse(bool aOn) { fFoldMultiUse = aOn; }
    void setAlwaysFoldAssigns(PtrSet* aSet) { fAlwaysFoldAssigns = aSet; }
    void setNeverFoldVars(PtrSet* aSet) { fNeverFoldVars = aSet; }
    void setVarExprsToOptimize(VarExprPredicate* aPredicate) { fVarExprsToOptimize = aPredicate; }
    void setDuplicationPredicate(transform::ExpressionFoldingPredicate* aPredicate) { fDupPredicate = aPredicate; }
    // What the caller's last availability analysis of the function found (see AvailableExpressionsCarry);
    // the walk takes the order from it where the caller vouches for it, and fills it again.
    void setCarry(AvailableExpressionsCarry* aCarry) { fCarry = aCarry; }
    // For a caller whose dead code elimination runs right after the pass, keeping aKeepVars: a plain
    // value whose one use folds is moved there instead of copied where its definition surely goes then
    // (a local the chains see, no effect), and the definition is left without its value until then.
    void setMovesIntoSoleUses(PtrSet* aKeepVars) {
        fMoveIntoSoleUses = true;
        fKeepVars = aKeepVars;
    }

    // Walk, apply, compact; the number of folds.
    int run(transform::ExpressionFoldingPredicate* aPredicate, PtrSet* aAlwaysFold, PtrSet* aNeverFold,
            VarExprPredicate* aVarExprs);
    // The two halves of run: deciding (false when the analyses could not be had), then applying what
    // was decided (the number of folds; the graph is not compacted).
    bool walk();
    int applyDeferredFolds();
    int numDeferredFolds() const { return fFolds ? fFolds->size() : 0; }
    // The statements of the definitions whose reads the applied folds replaced, when they are all the
    // pass changed of what the graph defines and reads (false where a statement went with the compaction).
    bool foldedDefsKnown() const { return fFoldedDefsKnown; }
    std::vector<Node*> takeFoldedDefs() { return std::move(fFoldedDefs); }
    // The definitions whose values the applied folds moved (each left without one).
    int numMoved() const { return fNumMoved; }

  private:
    struct DeferredFold {
        Node* fStmt;   // the definition's statement
        Node* fUse;    // what the replacement takes the place of
        Expr* fExpr;   // the replacement
        // The reads of the copy, beside the reads of the definition they copy (fReads[fReadsBegin,
        // fReadsEnd)), when the copy is plain: scalar reads, constants and operators, nothing else.
        int fReadsBegin = 0;
        int fReadsEnd = -1;
        // fExpr is the definition's own value, which may be moved (see setMovesIntoSoleUses): settleMoves
        // decides, before anything is applied.
        bool fMoved = false;
        bool fDropped = false; // its use lies in a moved value: see settleMoves
        Node* fFrom = nullptr; // the definition's value fExpr is or copies
    };
    struct Available {
        Node* fStmt = nullptr;
        Node* fUse = nullptr;
        Expr* fExpr = nullptr;
        bool fCast = false;
    };

    void walkStmt(Stmt* aStmt);
    void markSoleReaders();
    bool readsSoleDef(const Stmt* aStmt) const { return fReadsSoleDef.has(aStmt); }
    void foldIn(Node* aExpr);
    void handleLvalue(Node* aLhs);
    void foldInUse(VarExpr* aUse);
    void foldAvailable(VarExpr* aUse);
    Alias& aliasInfo();
    Ref<ModRefInfo> passModRefInfo();
    bool findAvailable(VarExpr* aUse, Available& aOut);
    bool decide(VarExpr* aUse);
    bool pairReads(Expr* aFrom, Expr* aCopy);
    bool movable(const Available& aAvailable, VarExpr* aUse);
    bool chainsOfFolds();
    bool callObjects(VarExpr* aUse, Expr* aRhs);
    bool suppressionObjects(const Fcn* aCallee, Expr* aRhs) const;
    bool cevalConflict(VarExpr* aUse, Node* aCall, Expr* aRhs);

    bool isDesirable(VarExpr* aUse, Node* aDef, Expr* aRhs);
    unsigned classify(VarExpr* aUse, Node* aDef, Expr* aRhs);
    bool inLoopOutsideDef(const Node* aUse, const Node* aDef);
    bool isCheckCarrierDuplicable(Expr* aExpr, VarExpr* aUse);
    bool isAffordable(Expr* aExpr, VarExpr* aUse, unsigned aClass);
    bool affordableTree(Expr* aRoot, VarExpr* aUse, unsigned aClass);
    bool affordableNode(Expr* aExpr, VarExpr* aUse, unsigned aClass);
    bool indexingAffordable(Expr* aExpr, VarExpr* aUse, unsigned aClass);
    bool elementwiseSecondChance(VarExpr* aUse, Expr* aRhs) const;

    void trace(Node* aUse, const char* aText);

    ManagedCGPool fPool;
    Ref<AvailableExpressionsIterator> fAvail;
    UseDefParams fUseDefParams;
    Ref<UseDef> fUseDef;
    Ref<Pst> fPst;
    Ref<Alias> fAlias;
    Ref<ModRefInfo> fModRef;
    bool fModRefTried = false;
    // The uses decided to fold, by the index of their statement in the walk's order, and the assignments
    // they would copy.
    std::vector<std::pair<int, VarExpr*>> fPending;
    PtrSet* fCandidates = nullptr;
    int fStmtIndex = 0;
    GrowableArray<DeferredFold>* fFolds = nullptr;
    std::vector<std::pair<VarExpr*, VarExpr*>> fReads;
    PtrSet* fAlwaysFoldAssigns = nullptr;
    PtrSet* fNeverFoldVars = nullptr;
    VarExprPredicate* fVarExprsToOptimize = nullptr;
    transform::ExpressionFoldingPredicate* fDupPredicate = nullptr;
    bool fFoldMultiUse = true;
    bool fTraceOn = false;
    std::int32_t fPassIndex;
    bool fPstTried = false;
    Array<Stmt*>* fOrder = nullptr; // the walk's topological order, of the graph the decisions see
    AvailableExpressionsCarry* fCarry = nullptr;
    // The walk's pending operands, reused for every statement.
    std::vector<Node*> fWork;
    // Folding single uses only, while the walk runs: bits by serial of the statements holding the one use
    // of a definition that is all the use reaches; the walk leaves out the others.
    StmtSerialBits fReadsSoleDef;
    bool fCheckingLeftOut = false;
    // What the heuristic found of a definition's value, for its other uses in the pass: whether it holds
    // a simple check, and whether it is affordable under a classification (when no rule looked at the use).
    // The first by the value's serial (0: not looked at yet, else 1 + whether it holds one): a map entry
    // for nearly every use of a large function took a fifth of the folding's peak.
    std::vector<std::uint8_t> fHasSimpleCheck;
    struct KeyHash {
        std::size_t operator()(const std::pair<Node*, unsigned>& aKey) const {
            return std::hash<Node*>()(aKey.first) ^ (std::size_t(aKey.second) << 1);
        }
    };
    std::unordered_map<std::pair<Node*, unsigned>, bool, KeyHash> fAffordable;
    std::vector<Node*> fAffordWork;
    std::vector<std::pair<Node*, Node*>> fPairWork; // pairReads', reused
    bool fLookedAtUse = false;
    // What the folds let go (the reads replaced, the checks taken out of copies, the copies nobody holds):
    // on a graph compact before the pass, all that its compaction has to free.
    std::vector<Node*> fDoomed;
    bool fCompactBefore = false; // nothing was left to free when the pass began
    std::vector<Node*> fFoldedDefs;
    bool fFoldedDefsKnown = false;
    bool fMoveIntoSoleUses = false;
    int fNumMoved = 0;
    PtrSet* fKeepVars = nullptr;
    void settleMoves();
    void copyNow(DeferredFold& aFold);
};

namespace transform {

// The driver's function pass over a scope or a function; its ticks are the work the engine reports.
class ExpressionFolding : public ::CG::FcnTransform {
  public:
    // Five passes bring a chain of up to 32 single-use temporaries into one expression (each pass
    // folds every use with the definitions as they were at its start).
    static constexpr int kDefaultLevel = 5;

    ExpressionFolding(int aLevel, const VarExprPredicate& aVarExprs)
        : fLevel(aLevel), fVarExprs(const_cast<VarExprPredicate*>(&aVarExprs)) {}
    explicit ExpressionFolding(int aLevel = kDefaultLevel, PtrSet* aFirst = nullptr, PtrSet* aSecond = nullptr,
                               ExpressionFoldingPredicate* aPredicate = nullptr, VarExprPredicate* aVarExprs = nullptr)
        : fLevel(aLevel), fFirst(aFirst), fSecond(aSecond), fPredicate(aPredicate), fVarExprs(aVarExprs) {}
    ExpressionFolding(const ExpressionFolding&) = default;
    ExpressionFolding& operator=(const ExpressionFolding&) = default;
    ~ExpressionFolding() override = default;

    std::string name() const override { return "ExpressionFolding"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }
    int getTicks() const { return fTicks; }
    bool foldingOnlySingleUse() const { return fFoldingOnlySingleUse; }
    void setFoldingOnlySingleUse(bool aOn) { fFoldingOnlySingleUse = aOn; }

  protected:
    void processScopeWithService(Scope* aScope, const Service& aService) const override;
    void processFcn(Fcn* aFcn) const override;

  private:
    int fLevel;
    PtrSet* fFirst = nullptr;
    PtrSet* fSecond = nullptr;
    ExpressionFoldingPredicate* fPredicate = nullptr;
    VarExprPredicate* fVarExprs = nullptr;
    mutable int fTicks = 0;
    bool fFoldingOnlySingleUse = false;
};

// Folds only temporaries, and of those not the ones in the set.
class SelectiveExpressionFolding : public ::CG::ScopeTransform {
  public:
    explicit SelectiveExpressionFolding(PtrSet* aKeep = nullptr) : fKeep(aKeep) {}
    SelectiveExpressionFolding(const SelectiveExpressionFolding&) = default;
    SelectiveExpressionFolding& operator=(const SelectiveExpressionFolding&) = default;
    std::string name() const override { return "SelectiveExpressionFolding"; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    PtrSet* fKeep;
};

} // namespace transform
} // namespace CG
