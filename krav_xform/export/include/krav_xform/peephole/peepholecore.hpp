#pragma once
// The core peephole engine: small rewrites of one expression (x + 0 -> x, (a + 3) + 5 -> a + 8 ...),
// applied through one dispatcher that picks the rules of an expression's op, and a walk that drives
// every operand tree of a function to its fixpoint, bottom-up.
//
// A rule takes the environment and an expression and returns the replacement, or null when it does
// not apply; null means nothing was changed. A rule tests everything before its first edit, marks what
// it drops with PeepholeTools::deleteShallow/deleteDeep (never frees), and gives new nodes the tags of
// the nodes they replace. A non-null result is either a new expression for the caller to put in the old
// one's place or the old expression itself, changed in place. The driver compacts once, at its end.
//
// Rule files live in krav_xform/peephole/ and add their rows to krav_xform/peephole/corerules.def.

#include <array>
#include <string>

#include "krav_xform/dom_core/service/transformtracetag.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"

struct CG_Ctx;

namespace CG {
class Cfg;
class Const;
class ConstantFold;
class ConstFactory;
class CoreDomainTypeChecker;
class Edge;
class Expr;
class Fcn;
class Node;
class NodeFactory;
class Range;
class Stmt;
class Type;
class TypeFactory;
class UseDefThroughRewrite;
class ValueFactory;
namespace analysis::range {
class LocalAnalysis;
}
} // namespace CG

namespace CGI {
class DummyImportControl;
class DummyVarEnv;
} // namespace CGI

// The environment of the core rules, one per rewritten function.
class PHC_Env {
  public:
    // aRanges and aQueue may be null.
    PHC_Env(CG::Fcn* aFcn, CG::analysis::range::LocalAnalysis* aRanges = nullptr,
            CG::IdSet<CG::Expr*>* aQueue = nullptr);
    ~PHC_Env();
    PHC_Env(const PHC_Env&) = delete;
    PHC_Env& operator=(const PHC_Env&) = delete;

    CG::Fcn* fcn() const { return fFcn; }
    CG_Ctx* ctx() const { return fCtx; }
    CG::Cfg* cfg() const;
    MemPool* pool() const { return fPool; }
    CG::TypeFactory* tf() const { return fTypes; }
    CG::ConstFactory* cf() const { return fConsts; }
    CG::NodeFactory* nf() const { return fNodes; }
    CG::ValueFactory* vf() const { return fValues; }
    // Made on first use: most functions never need one.
    CG::ConstantFold* constantFold();

    // The edge entering the statement being rewritten, where hoisted side effects go. getInEdge
    // asserts that one is set.
    void setInEdge(CG::Edge* aEdge) { fInEdge = aEdge; }
    CG::Edge* getInEdge() const;
    bool hasInEdge() const { return fInEdge != nullptr; }

    // Successful rule applications.
    void tick() { ++fTicks; }
    int getTicks() const { return fTicks; }

    // Whether rewrites are traced (the trace tag category was registered at construction).
    bool tagExprsForPrettyPrints() const { return fTrace; }

    // The analysis's range of aExpr where it knows one, else the full range of aExpr's type.
    CG::Range getRange(CG::Expr* aExpr) const;
    CG::analysis::range::LocalAnalysis* rangeAnalysis() const { return fRanges; }
    CG::IdSet<CG::Expr*>* exprsToReprocess() const { return fQueue; }

    // The chains the walk tries to keep through its rewrites (null when it does not): it is told each
    // operand before the rules reach it.
    void setChainsWatch(CG::UseDefThroughRewrite* aWatch) { fChainsWatch = aWatch; }
    CG::UseDefThroughRewrite* chainsWatch() const { return fChainsWatch; }

  private:
    CG::Fcn* fFcn;
    CG_Ctx* fCtx;
    MemPool* fPool;
    CG::TypeFactory* fTypes = nullptr;
    CG::ConstFactory* fConsts = nullptr;
    CG::CoreDomainTypeChecker* fChecker = nullptr;
    CG::NodeFactory* fNodes = nullptr;
    CG::ValueFactory* fValues = nullptr;
    CGI::DummyImportControl* fImport = nullptr;
    CGI::DummyVarEnv* fVarEnv = nullptr;
    CG::ConstantFold* fFold = nullptr;
    CG::Edge* fInEdge = nullptr;
    int fTicks = 0;
    bool fTrace = false;
    CG::analysis::range::LocalAnalysis* fRanges;
    CG::IdSet<CG::Expr*>* fQueue;
    CG::UseDefThroughRewrite* fChainsWatch = nullptr;
};

namespace CG {

// Rule shapes: most rules take (env, expr); the shift-to-zero rule takes an int as well.
using PeepholeRule = Expr* (*)(PHC_Env*, Expr*);
using PeepholeRuleInt = Expr* (*)(PHC_Env*, Expr*, int);

// A rule with what the dispatcher needs to run and to name it.
struct PeepholeRuleEntry {
    int fOp;
    PeepholeRule fRule;       // null when fRuleInt is used
    PeepholeRuleInt fRuleInt; // null when fRule is used
    int fArg;
    const char* fName;
    Expr* run(PHC_Env* aEnv, Expr* aExpr) const {
        return fRule ? fRule(aEnv, aExpr) : fRuleInt(aEnv, aExpr, fArg);
    }
};

// Rewrite records of the core rules: before-text, rule name, after-text per rewrite.
class PeepholeCoreTraceTag final : public TransformTraceTagBase<PeepholeCoreTraceTag> {
  public:
    PeepholeCoreTraceTag() : TransformTraceTagBase("PeepholeCoreTraceTag") {}
};

// Appends one record to aResult's trace tag.
void addPeepholeTraceEntry(Expr* aResult, const std::string& aBefore, const char* aRuleName);

class PeepholeTools {
  public:
    // Marks aExpr alone for deletion; its operands stay alive.
    static void deleteShallow(Expr* aExpr);
    // Marks aExpr and its whole operand tree for deletion.
    static void deleteDeep(Expr* aExpr);
    // The constant aExpr stands for: its own, or that of the operand of a cast that cannot change it
    // (when the constant fits the cast's type exactly); else null.
    static Const* getSameValueConst(Expr* aExpr);
    static bool isSpecificInt(Expr* aExpr, int aValue);
    static bool isFalseOrZero(Expr* aExpr);
    // Whether a cast keeps every value of its operand (quasi-numeric to a type holding all of them).
    static bool isNoneValueChangingCast(Expr* aExpr);
    static Expr* skipValueUnchangingCasts(Expr* aExpr);
    static bool hasSimpleMathModes(Expr* aExpr);
    static bool wrapsSimplyOnOverflow(Expr* aExpr);
    static bool isBoolExpr(Expr* aExpr);
};

// The dispatcher: the result of the first rule of aExpr's op that fires (one tick), or null.
Expr* cg_peephole_core_expr(PHC_Env* aEnv, Expr* aExpr);
// The rules the dispatcher tries for aOp, in order (aCount 0 for an op without rules).
const PeepholeRuleEntry* cg_peephole_core_rules(int aOp, int* aCount);
// Whether any rule is for aOp (an expression of another op is left as it is); asked of every operand.
extern const std::array<bool, 256> gPeepholeCoreOpHasRules; // by op from 1000
inline bool cg_peephole_core_has_rules(int aOp) {
    const unsigned k = static_cast<unsigned>(aOp - 1000);
    return k < 256u && gPeepholeCoreOpHasRules[k];
}

// Runs aRule on aExpr and, when it fires, records the rewrite on the result.
Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, PeepholeRule aRule, const char* aName);
Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, PeepholeRuleInt aRule, int aArg, const char* aName);
Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, const PeepholeRuleEntry& aRule);

// The walk. tree: every operand of aExpr to its fixpoint, bottom-up, stored back (aExpr itself is not
// offered). fixpoint: the dispatcher on aExpr and on each result until null; the last non-null.
// simplify: tree, then fixpoint. node: tree on a statement with the in-edge set.
void cg_peephole_core_tree(PHC_Env* aEnv, Node* aExpr);
Expr* cg_peephole_core_fixpoint(PHC_Env* aEnv, Expr* aExpr);
Expr* cg_peephole_core_simplify(PHC_Env* aEnv, Expr* aExpr);
void cg_peephole_core_node(PHC_Env* aEnv, Stmt* aStmt);
// Rewrites aFcn in place; aRanges may be null. Returns the number of rewrites.
int cg_peephole_core_fcn(Fcn* aFcn, analysis::range::LocalAnalysis* aRanges = nullptr);

namespace transform {

class PeepholeCore : public ::CG::FcnTransform {
  public:
    explicit PeepholeCore(analysis::range::LocalAnalysis* aRanges = nullptr) : fRanges(aRanges) {}
    std::string name() const override { return "PeepholeCore"; }
    int ticks() const { return fTicks; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    analysis::range::LocalAnalysis* fRanges;
    mutable int fTicks = 0;
};

} // namespace transform
} // namespace CG
