#pragma once

#include <array>

#include <functional>
// The constant folder: constant sub-expressions, conditional expressions and branches of one core-form
// function are handed to the interpreter, and the constants it answers replace them. The use-def form
// answers reads of locals from their unique reaching definition and repeats while branches fold.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/pair.hpp"

namespace CGI {
struct HostConstSlot;
class Interp;
class MathLogger;
class QyArrayPool;
class TesselLogger;
} // namespace CGI

namespace CG {

class Cfg;
class Node;
class Expr;
class ConstExpr;
class EndReachWalk;
class UseDef;

namespace CF {

// Stands for an expression built from constants and symbolic sizes that a variable is defined by: a
// token between the use-def environment and the folder. It has no type, name, scope or value, never
// goes into the IR and never counts as a constant value.
class SymbolicConst : public Const {
  public:
    explicit SymbolicConst(Expr* aExpr);
    ~SymbolicConst() override = default;
    Expr* expr() const { return fExpr; }
    // Made without a type, a symbolic constant is of the invalid kind for good (a type set later must
    // keep the kind): a constant of another kind is none, without the run-time type test.
    static bool isa(const CG_Obj* aObj) {
        const Const* c = Const::cast(const_cast<CG_Obj*>(aObj));
        if (c && c->kind() != static_cast<int>(TypeKind::Invalid))
            return false;
        return dynamic_cast<const SymbolicConst*>(aObj) != nullptr;
    }
    static SymbolicConst* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<SymbolicConst*>(aObj) : nullptr; }

  protected:
    bool sameValue(const Const* aOther) const override { return aOther == this; }
    std::size_t valueHash() const override { return 0; }

  private:
    Expr* fExpr;
};

} // namespace CF

class ConstantFold : public TranslationCtx {
  public:
    // What a walk with the folds made reached: its stamp (0: no walk) and the merges among the statements,
    // in the order of the node list.
    struct Reached {
        unsigned fStamp = 0;
        std::vector<Stmt*> fMerges;
    };
    // The answer of a constancy test: constant, or not with the expression that makes it so (may be
    // null).
    class IsConstantResult {
      public:
        static IsConstantResult makeConstantResult() { return IsConstantResult(true, nullptr); }
        static IsConstantResult makeNonConstantResult(Expr* aWitness) { return IsConstantResult(false, aWitness); }
        bool isConstant() const { return fConstant; }
        Expr* getNonConstant() const { return fConstant ? nullptr : fWitness; }
        explicit operator bool() const { return fConstant; }

      private:
        IsConstantResult(bool aConstant, Expr* aWitness) : fConstant(aConstant), fWitness(aWitness) {}
        bool fConstant;
        Expr* fWitness;
    };

    // The symbolic-constant classes of an expression.
    enum SymbolicClass : int { NotConstant = 0, Constant = 1, SymbolicConstant = 2 };

    ConstantFold(Const* aFcn, unsigned int aTimeoutLimit, std::uint64_t aMemoryLimit,
                 CGI::ImportControl* aImportControl, CGI::VarEnv* aVarEnv, CGI::QyArrayPool* aArrayPool,
                 MemPool* aPool);
    ~ConstantFold() override;
    ConstantFold(const ConstantFold&) = delete;
    ConstantFold& operator=(const ConstantFold&) = delete;

    // first: IR nodes removed; second: branch statements folded.
    Pair<int, int> cf_cfg();
    int cf_expr(Node* aNode, int aIndex);
    bool cf_cond(Node* aNode);
    // The constant of an expression (or of in-data aIndex of aNode) without changing the IR; null when
    // it is not one. aHoistableCheck tells that a check that must stay was met.
    Const* cf_expr_trivial(Node* aExpr, bool& aHoistableCheck);
    Const* cf_expr_trivial(Node* aNode, int aIndex, bool& aHoistableCheck);
    // The same for an expression with several outputs: one readable constant per output appended.
    bool cf_expr_trivial(Node* aExpr, GrowableArray<Const*>* aOutputs, bool& aHoistableCheck);

    bool is_desirable_symbolic_constant(Node* aExpr);
    // NotConstant, Constant, or SymbolicConstant (constants and symbolic sizes, at least one size).
    int classify_symbolic_constant_expr(Node* aExpr);

    // Only while cf_cfg runs.
    void visit(Node* aNode);
    bool was_visited(Node* aNode) const;
    // The stamp was_visited compares with (0 outside cf_cfg), for callers that ask it of many nodes.
    unsigned visit_stamp() const { return fVisitStamp; }
    void visit_symbolic_constant(Node* aNode);
    bool was_visited_symbolic_constant(Node* aNode) const {
        return fSymbolicVisited && fVisitedSymbolicConstants && cg_set_is_member(fVisitedSymbolicConstants, aNode);
    }

    void set_allow_type_change(bool aOn) { fAllowTypeChange = aOn; }
    bool allow_type_change() const { return fAllowTypeChange; }
    // Integer constants the folds made, kept by the caller for the folders of other functions and rounds.
    void share_integer_consts(CGI::HostConstSlot* aSlots);
    void set_allow_check_folding(bool aOn) { fAllowCheckFolding = aOn; }
    // Which cf_cfg runs or ran last, counted from 1.
    unsigned walk_count() const { return fWalks; }
    // While the walk of cf_cfg runs on a graph that was compact when it began: no statement is marked
    // (the walk marks expressions only; branches are bypassed after it).
    bool statements_unmarked() const { return fStmtsUnmarked; }
    bool allow_check_folding() const { return fAllowCheckFolding; }
    void set_allow_errors(bool aOn);
    bool allow_errors() const;
    void set_allow_enum_conversions(bool aOn);
    bool allow_enum_conversions() const;
    unsigned int set_timeout_limit(unsigned int aLimit);
    unsigned int get_timeout_limit() const;
    void reset_timeout_count();
    bool constant_folding_timed_out() const;
    bool out_of_memory() const;
    // Called between interpreter steps; true interrupts the evaluation.
    void setCtrlCCheckFuncion(bool (*aCheck)());
    void clear_function_cache();
    void set_math_logger(CGI::MathLogger* aLogger);
    void set_tessel_logger(CGI::TesselLogger* aLogger);

    // Called in cf_cfg once branches were bypassed, before the graph is compacted, with the stamp of a
    // walk on the statements still reached (0: none) and whether operands moved within or between
    // statements during the pass (rather than only going).
    void set_before_compaction(std::function<void(unsigned aReached, bool aMoved)> aHook) {
        fBeforeCompaction = std::move(aHook);
    }
    // Called in cf_cfg before the graph is compacted after a pass that folded expressions but no
    // branch, with whether operands moved.
    void set_before_expr_compaction(std::function<void(bool aMoved)> aHook) { fBeforeExprCompaction = std::move(aHook); }
    // While that hook runs: whether everything this cf_cfg marked for deletion is known, none of it a
    // statement or a variable reference that a chain could hold as a definition (the references under
    // the reads its folds replaced are uses only), so that no chain leads to a node it marked.
    bool marked_no_definition() const { return fDoomedKnown && !fMoved && fDefsMarked == 0; }
    // While a hook runs: every node this cf_cfg marked for deletion (the nodes they hold not named), or
    // null where that is not known.
    const std::vector<Node*>* marked_nodes() const { return fDoomedKnown && !fMoved ? &fDoomed : nullptr; }

    // For the next cf_cfg only: the roots of aStmts (given in the order of the node list) and the nodes
    // after aLast are walked, instead of every node, where the caller knows that no other root would
    // fold anything new. A pass that moves operands walks the rest too.
    void set_walk_only(std::vector<Stmt*> aStmts, Node* aLast) {
        fWalkOnly = std::move(aStmts);
        fWalkOnlyLast = aLast;
        fWalkAll = false;
    }
    // The environment answers the variable an assignment writes as no constant and notes nothing
    // (use-def chains never take a whole write for a use): the walks do not ask it for one.
    void set_targets_unasked(bool aOn) { fTargetsUnasked = aOn; }
    // Whether the last cf_cfg left a constant branch in place (its fold would cut off the end).
    bool left_constant_branches() const { return fLeftConstantBranches; }
    // After a cf_cfg that walked every node of a list in creation order: the last serial then (0 when
    // it did not), and whether it met a field access or a classifier statement among those nodes.
    unsigned field_nodes_known_to() const { return fFieldNodesKnownTo; }
    bool met_field_nodes() const { return fMetFieldNodes; }
    // Scratch for the walks that weigh the branch folds, kept by a caller that folds again (not owned).
    void set_end_reach_walk(EndReachWalk* aWalk) { fEndWalk = aWalk; }

    MemPool* pool() const { return fPoolUsed; }
    Cfg* cfg() const { return fCfg; }
    CGI::Interp* interp() const { return fInterp; }

  private:
    // The folding walk over an operand tree (which can be arbitrarily deep) runs from an explicit
    // stack of frames, in the order of a recursive walk: one frame per node whose operands are being
    // walked, or per conditional whose condition or arms are.
    struct CfFrame {
        Node* fParent;
        int fIndex;
        bool fConditional;
        unsigned char fStage; // 0: not started; then the operand (expression) or part (conditional) walked
        bool fConstant;
        bool fHoistable;
        int fNumOperands;
        int fNext;
        Node* fChild;
    };
    bool cf_expr_recursive(Node* aParent, int aIndex);
    bool cf_expr_framed(Node* aParent, int aIndex);
    bool cf_unary_over_leaf(Node* aChild);
    bool cf_binary(Node* aChild);
    bool cf_binary_framed_out(Node* aChild);
    int fFramelessDepth = 0; // cf_binary calls under way
    void cf_expr_plain(Node* aParent, int aIndex);
    void cf_expr_plain_tree(Node* aParent, int aIndex);
    // aType: aFolded's type, which the caller has read.
    // aNoNamedConst: the tree holds no named constant (the interpreter read them all).
    void cf_plain_fold(Node* aParent, int aIndex, Node* aFolded, Const* aValue, Type* aType, bool aNoNamedConst);
    Node* fold_in_place(Node* aParent, int aIndex, Node* aFolded, Const* aValue, int& aSize);
    void cf_step_expr(bool& aLast);
    void cf_step_conditional(bool& aLast);
    void cf_push(Node* aParent, int aIndex) {
        fCfWork.push_back({aParent, aIndex, false, 0, false, false, 0, 0, nullptr});
    }
    std::vector<CfFrame> fCfWork;
    std::vector<std::pair<Node*, int>> fPlainWork;
    bool hoist_check(Node* aParent, int aIndex, Node* aCheck);
    bool leaf_is_constant(Node* aLeaf);
    bool target_is_constant(Node* aTarget);
    bool should_fold_constant_expr(Node* aNode) const;
    IsConstantResult node_is_constant(Node* aNode, bool& aHoistableCheck);
    IsConstantResult var_expr_is_constant(VarExpr* aExpr);
    bool expr_is_constant(Node* aNode, bool& aHoistableCheck);
    Const* internal_most_readable_const(Node* aNode, Const* aConst) const;
    void expr_is_derived(Node* aOld, Node* aNew);
    bool propagate_symbolic_constant(Node* aExpr);
    bool propagate_symbolic_read(Node* aRead);
    bool propagate_symbolic_unless_constant(Node* aChild, bool aConstant);
    void restore_derefs();
    // The out-port a constant branch takes, or -1.
    int cond_port(Node* aNode);
    // Whether the end is reached once each branch of aFolds takes its chosen out-edge only. With aReached,
    // the walk goes on over everything reached and leaves it there.
    // aWalk, when given, is the walk's scratch and tells afterwards what lay on a cycle; without it the
    // answer is end_reached_plain's.
    bool end_reached_with(const std::unordered_map<Node*, int>& aFolds, Reached* aReached = nullptr,
                          EndReachWalk* aWalk = nullptr) const;
    // The same answer without what lay on a cycle: what reaches the end, walked back from it, and then
    // what the start reaches, each statement visited once by either walk.
    bool end_reached_plain(const std::unordered_map<Node*, int>& aFolds, Reached* aReached) const;
    void bypass(Node* aNode, int aPort);
    // Bypasses the pending (branch, port) folds that keep the end reachable; answers their number. When
    // the walk that allowed them all at once reached everything, aReached holds what it reached.
    int cf_conds(std::vector<std::pair<Node*, int>>& aPending, Reached* aReached = nullptr);

    Const* fFcnConst;
    unsigned fVisitStamp = 0;                    // the walk stamp of visited nodes, only while cf_cfg runs
    PtrSet* fVisitedSymbolicConstants = nullptr; // only while cf_cfg runs
    std::optional<ManagedCGPool> fOwnPool; // only when no pool was given
    MemPool* fPoolUsed;
    CGI::VarEnv* fVarEnv;
    CGI::ImportControl* fImportControl;
    CGI::ImportControl* fVarIgnoringControl; // fImportControl, or null where it ignores no variable
    bool fAllowTypeChange = true;
    bool fAllowCheckFolding = true;
    GrowableArray<Pair<Node*, Node*>> fDerefRestoreList; // (replacement, replaced dereference)
    CGI::Interp* fInterp = nullptr;
    int fTicks = 0;
    std::function<void(unsigned, bool)> fBeforeCompaction;
    std::function<void(bool)> fBeforeExprCompaction;
    bool fMoved = false; // an operand tree changed its place in this pass
    // Edits of the walk other than a constant taking the place of a tree it folded (a hoisted check, a
    // conditional left as its arm, a read replaced by the expression it stands for, a cast put in),
    // and divisions it found not constant: after them a second walk of the same root may find more.
    unsigned fOtherEdits = 0;
    // Variable references this cf_cfg marked other than those under a read it folded.
    unsigned fDefsMarked = 0;
    bool fWalkAll = true; // else the walk takes fWalkOnly and what follows fWalkOnlyLast
    std::vector<Stmt*> fWalkOnly;
    Node* fWalkOnlyLast = nullptr;
    bool fLeftConstantBranches = false;
    unsigned fFieldNodesKnownTo = 0;
    bool fMetFieldNodes = false;
    EndReachWalk* fEndWalk = nullptr;
    mutable std::vector<std::pair<Stmt*, int>> fReachWork; // end_reached_plain's stack
    // What this cf_cfg marked for deletion (while fDoomedKnown: nothing else lost its statement), and
    // the first statements of the arms its bypasses cut off: compaction then frees these and what
    // they hold, without a walk over the whole graph.
    std::vector<Node*> fDoomed;
    std::vector<Stmt*> fCutArms;
    bool fDoomedKnown = false;
    void doomed(Node* aNode) {
        if (fDoomedKnown)
            fDoomed.push_back(aNode);
    }
    void compact_after_pass(std::uint64_t aMark, unsigned aReached);
    void walk_root(Node* aNode, Node* aNext, Node*& aUnchanged, int& aTicks,
                   std::vector<std::pair<Node*, int>>& aPending);
    // The same for a root neither marked nor consumed by an expression.
    void walk_live_root(Node* aNode, Node* aNext, Node*& aUnchanged, int& aTicks,
                        std::vector<std::pair<Node*, int>>& aPending);
    // The read the environment last answered without a symbolic constant, when it answers a read the
    // same until the graph changes: a dereference of it just after asks no second time.
    VarExpr* fPlainRead = nullptr;
    bool fEnvRepeats = false;
    bool fTargetsUnasked = false;
    unsigned fWalks = 0;
    bool fStmtsUnmarked = false;
    // Whether the walk has visited a symbolic constant yet: until then no read asks the set.
    bool fSymbolicVisited = false;
    // The context's definition of constants, found when the walk begins (nothing the walk does defines one).
    const CG_NodeDef* fConstDef = nullptr;
};

// Callees the use-def folder may evaluate: intrinsics only.
class CoreImportControl : public CGI::ImportControl {
  public:
    CoreImportControl() : CGI::ImportControl(nullptr) {}
    bool import_fcn(Const* aFcn) override;
    // The fold does not ask this control about the variables it reads.
    bool is_ignored_var(Var*) final { return false; }
};

// Reads of locals answered from their unique reaching definition, folded on first use.
class CoreUseDefVarEnv : public CGI::VarEnv {
  public:
    CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool);
    // Over chains the caller built (chains mode 1, mode 0) and keeps.
    CoreUseDefVarEnv(Const* aFcn, ConstantFold* aFold, MemPool* aPool, UseDef* aUseDef);
    ~CoreUseDefVarEnv() override;
    LookupResult lookupVarExpr(VarExpr* aExpr) override;
    // A definition's right-hand side is folded on the first ask only; later asks read it.
    bool answersAlike() const override { return true; }
    LookupResult lookupExpr(Expr*) override { return LookupResult(); }
    void setConstantFold(ConstantFold* aFold) {
        fConstantFold = aFold;
        fAnswers = {};
    }

  private:
    // aFound, when given, gets the definition itself (the variable reference the chains name).
    Node* uniqueReachingDef(VarExpr* aExpr, Node** aFound = nullptr) const;
    // Reads answered with a constant, each in the slot its address picks (a read not answered there is
    // answered by the chains alike): the read, its one definition and that one's assignment, in the
    // fold's walk then (a walk ends with the compaction, which may free them).
    struct Answer {
        VarExpr* fRead = nullptr;
        Node* fDef = nullptr;
        Node* fAssign = nullptr;
        unsigned fWalk = 0;
    };
    static constexpr unsigned kAnswerBits = 3;
    static constexpr unsigned kAnswers = 1u << kAnswerBits;
    static unsigned answerSlot(const VarExpr* aRead) {
        return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(aRead) >> 3) * 0x9E3779B97F4A7C15ull >>
                                     (64 - kAnswerBits));
    }
    std::array<Answer, kAnswers> fAnswers{};
    void nameMatrixConst(Node* aDef);

    Const* fFcn;
    bool fIsFcn = false;
    Scope* fLocalScope = nullptr; // the function's, asked of every read
    UseDef* fUseDef;
    bool fOwnsUseDef;
    ConstantFold* fConstantFold;
    MemPool* fPool;
    // The constant expressions of anonymous matrix constants, found in one walk when the first is named.
    std::unordered_map<Const*, std::vector<ConstExpr*>> fMatrixConstUses;
    bool fMatrixConstUsesFound = false;
};

int core_constant_fold_fcn_ud(Const* aFcn, CGI::QyArrayPool* aPool, bool aAllowCheckFolding);
int core_constant_fold_module_ud(Scope* aScope, CGI::QyArrayPool* aPool, bool aAllowCheckFolding);

namespace transform {

class ConstantFold : public ::CG::FcnTransform {
  public:
    ConstantFold() = default;
    std::string name() const override { return "ConstantFold"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }
    // The work count of the folding of the last function processed.
    int ticksDuringLastApply() const { return fTicks; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    mutable int fTicks = 0;
};

class ConstantFoldUD : public ::CG::ScopeTransform {
  public:
    ConstantFoldUD() = default;
    std::string name() const override { return "ConstantFoldUD"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform
} // namespace CG
