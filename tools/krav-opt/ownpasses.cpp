#include "ownpasses.hpp"

#include <cstdio>
#include <cstring>

#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/dom_core/utility/profilinginstrumentation.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_interference_graph.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/variableequivalence.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "voxr/base/ctx.hpp"
#include "krav_xform/dom_core/analysis/designinspector/misratags.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "krav_xform/dom_core/lowering/enforcecallbyvalue.hpp"
#include "krav_xform/dom_core/lowering/enumcastlowering.hpp"
#include "krav_xform/dom_core/lowering/generateimportedfcnprototype.hpp"
#include "krav_xform/dom_core/lowering/enumchecklowering.hpp"
#include "krav_xform/dom_core/lowering/overflowlowering.hpp"
#include "krav_xform/dom_core/optimization/cg_expression_folding.hpp"
#include "krav_xform/dom_core/optimization/prunescope.hpp"
#include "krav_xform/dom_core/optimization/shrinkcfgimpl.hpp"
#include "krav_xform/dom_core/service/transformtracetag.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/jiterrorxform.hpp"
#include "krav_xform/xform/lowermatrixrangecheckinstrumentation.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/var/var.hpp"
#include "voxr/type/type.hpp"

namespace CG::transform {
// The IR text does not hold tags: this prints, to stderr, one line per node of the function that
// carries a MISRA mark ("misra: FCN: OPERATION OPERAND-TYPE: TEXT"), so that IR-text tests can see them.
class ReportMisraTags : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportMisraTags"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            report(aFcn, n, MisraBitwiseOpTag::getTagIfReg(n));
            report(aFcn, n, MisraRecursionTag::getTagIfReg(n));
        }
    }

  private:
    static void report(Fcn* aFcn, Node* aNode, const Tag* aTag) {
        if (!aTag)
            return;
        const Node* first = aNode->inData(0);
        std::fprintf(stderr, "misra: %s: %s %s: %s\n", aFcn->name(), opName(aNode->op()),
                     first && first->type() ? first->type()->toString().c_str() : "-",
                     aTag->toPrettyPrintString().c_str());
    }
};

// Expression folding of single uses only: a definition read in several places keeps its variable, so
// nothing is computed twice.
class ExpressionFoldingSingleUse : public ExpressionFolding {
  public:
    ExpressionFoldingSingleUse() { setFoldingOnlySingleUse(true); }
    // Timings and logs name the pass that ran, not the one it is made from.
    std::string name() const override { return "ExpressionFoldingSingleUse"; }
};

// The same in two passes, which make one expression of at most four statements of a chain: the passes
// after them fold a few uses each but pay a walk, use-def chains and dead code elimination like the
// first, and the last, which finds nothing, as much again.
class ExpressionFoldingSingleUseTwoPasses : public ExpressionFolding {
  public:
    ExpressionFoldingSingleUseTwoPasses() : ExpressionFolding(2) { setFoldingOnlySingleUse(true); }
    std::string name() const override { return "ExpressionFoldingSingleUseTwoPasses"; }
};

// Expression folding with its reasons recorded: after the folding, prints to stderr one line per reason
// kept on a variable occurrence still in the graph ("fold: FCN: VAR: LINE", in node order). Reasons
// recorded on occurrences that were folded went with them.
class ReportExpressionFolding : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportExpressionFolding"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        CG_Ctx* ctx = aFcn->ctx();
        const bool registered = ExpressionFoldingTraceTag::categoryIsRegistered(ctx);
        if (!registered)
            ExpressionFoldingTraceTag::registerCategory(ctx);
        cg_general_expression_folding(aFcn, nullptr, nullptr, nullptr, nullptr, transform::ExpressionFolding::kDefaultLevel,
                                      nullptr, true);
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            const ExpressionFoldingTraceTag* tag = ExpressionFoldingTraceTag::getTagIfReg(n);
            const VarExpr* v = VarExpr::cast(n);
            if (!tag || !v || !v->var())
                continue;
            for (const std::string& line : tag->messages())
                std::fprintf(stderr, "fold: %s: %s: %s\n", aFcn->name(), v->var()->name() ? v->var()->name() : "",
                             line.c_str());
        }
        if (!registered)
            ExpressionFoldingTraceTag::unregisterCategory(ctx);
    }
};

// Prints, to stderr, each function annotated with the ranges the per-function range analysis finds
// (the analysis leaves the function as it was).
class ReportRanges : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportRanges"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        analysis::range::LocalAnalysis la(aFcn, false);
        la.computeRanges();
        la.impl()->printAnnotated(stderr);
    }
};

// Puts what the per-function range analysis finds to use, so that the tester can check it: every read
// of an integer variable, of an integral fixed-point one, or of a double (a finite one other than zero),
// whose range there is one value becomes that value. A range that leaves out a value the variable holds then changes what the
// function computes.
class FoldRangeSingletons : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "FoldRangeSingletons"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        struct Fold {
            Node* fRead;
            IntegerType* fType; // null for a double or a fixed-point value
            FixptType* fFixpt;  // integral, of at most 52 bits: its values are exact doubles
            std::int64_t fValue;
            double fDouble;
        };
        std::vector<Fold> folds;
        {
            analysis::range::LocalAnalysis la(aFcn, false);
            la.computeRanges();
            for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
                DerefExpr* d = DerefExpr::cast(n);
                VarExpr* v = d ? VarExpr::cast(d->inData(0)) : nullptr;
                IntegerType* t = d ? IntegerType::cast(d->type()) : nullptr;
                const bool real = d && DoubleType::isa(d->type());
                FixptType* fx = d ? FixptType::cast(d->type()) : nullptr;
                if (fx && !(fx->isIntegral() && fx->numBits() <= 52))
                    fx = nullptr;
                Node* consumer = d ? d->outData() : nullptr;
                if (!v || (!t && !real && !fx) || !consumer || d->markedForDeletion() || !d->rootStmt())
                    continue;
                // A target written through is no read.
                if (AssignExpr::isa(consumer) && consumer->inDataIndex(d) == 0)
                    continue;
                // In SSA form a phi's operand stays a read of a variable: leaving SSA form copies that
                // variable on the edge.
                Node* user = consumer;
                while (user && user->op() == CORE_CAST)
                    user = user->outData();
                if (SSAPhiExpr::isa(user))
                    continue;
                const Range r = la.useRange(v);
                if (!r.is_singleton() || r.contains_nan())
                    continue;
                if (t && r.is_integral())
                    folds.push_back({d, t, nullptr, static_cast<std::int64_t>(r.singleton()), 0.0});
                else if (fx && r.is_integral())
                    folds.push_back({d, nullptr, fx, 0, r.singleton()});
                // A zero range does not say which zero, whose sign copysign and division read.
                else if (real && r.is_finite() && r.singleton() != 0.0)
                    folds.push_back({d, nullptr, nullptr, 0, r.singleton()});
            }
        }
        NodeFactory nf(aFcn);
        ConstFactory cf(aFcn->ctx(), aFcn->scope());
        for (const Fold& f : folds) {
            Node* consumer = f.fRead->outData();
            Const* c = f.fType    ? static_cast<Const*>(cf.integerConst(f.fType, f.fValue))
                       : f.fFixpt ? static_cast<Const*>(cf.fixptConst(f.fFixpt, f.fDouble))
                                  : static_cast<Const*>(cf.doubleConst(f.fDouble));
            consumer->setInData(consumer->inDataIndex(f.fRead), nf.constExpr(c));
            remove_unchained_exp(f.fRead);
        }
    }
};

// CFG shrinking over the per-function range analysis, computed afresh for each function: checks that
// cannot fail, assignments of the value held already, masks that keep every bit, and numeric
// expressions of one value go (their side effects stay as statements).
class ShrinkCfgFromRanges : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ShrinkCfg"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        ManagedCGPool pool(aFcn->ctx());
        analysis::range::LocalAnalysis la(aFcn, false);
        la.keepLastEvaluations();
        la.computeRanges();
        optimization::ShrinkCfgImpl(aFcn, pool.pool(), &la, false).run();
    }
};

// The range-check lowering as the tool offers it: index ranges of at least ten elements.
class LowerMatrixRangeCheckInstrumentation10 : public LowerMatrixRangeCheckInstrumentation {
  public:
    LowerMatrixRangeCheckInstrumentation10() : LowerMatrixRangeCheckInstrumentation(10) {}
};

// Deletes the copies whose source and destination variable equivalence finds equal already.
class RemoveRedundantCopies : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "RemoveRedundantCopies"; }

  protected:
    // The scope's mod-ref information is made once for all its functions and made again only after a
    // function lost a copy: made per function, it cost a walk of the whole scope each time.
    void processScopeWithService(Scope* aScope, const Service& aService) const override {
        fScopePool = aScope ? cg_pool_create_(aScope->ctx(), "tools/krav-opt/ownpasses", 0) : nullptr;
        FcnTransform::processScopeWithService(aScope, aService);
        fModRef = Ref<ModRefInfo>();
        fModRefScope = nullptr;
        if (fScopePool)
            cg_pool_destroy(aScope->ctx(), fScopePool);
        fScopePool = nullptr;
    }

    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        // Globals too: what the calls write is known from the scope's mod-ref information.
        const bool own = fScopePool == nullptr;
        MemPool* pool = own ? cg_pool_create_(aFcn->ctx(), "tools/krav-opt/ownpasses", 0) : fScopePool;
        bool changed = false;
        {
            Ref<ModRefInfo> local;
            Ref<ModRefInfo>& modRef = own ? local : fModRef;
            if (!own && fModRefScope != aFcn->scope())
                modRef = Ref<ModRefInfo>();
            if (!modRef && aFcn->scope()) {
                modRef = getModRefInfo(aFcn->scope(), pool);
                if (!own)
                    fModRefScope = aFcn->scope();
            }
            analysis::AnalyzableVarsIndex index(aFcn, modRef.get(), nullptr,
                                                modRef ? analysis::AnalyzableVarsIndex::ANALYZE_GLOBALS
                                                       : analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
            analysis::VariableEquivalence equivalence(aFcn, &index);
            if (!equivalence.redundantCopies().isEmpty()) {
                equivalence.removeRedundantCopies();
                changed = true;
            }
        }
        if (changed && !own) {
            // A new pool for the next information: the old one's room goes back at once.
            fModRef = Ref<ModRefInfo>();
            cg_pool_destroy(aFcn->ctx(), fScopePool);
            fScopePool = cg_pool_create_(aFcn->ctx(), "tools/krav-opt/ownpasses", 0);
        }
        if (own)
            cg_pool_destroy(aFcn->ctx(), pool);
    }

  private:
    mutable MemPool* fScopePool = nullptr;
    mutable Ref<ModRefInfo> fModRef;
    mutable Scope* fModRefScope = nullptr;
};

// Prints, to stderr, the interference graph of each function's variables, a copy's destination not
// interfering with the variables equal to its source.
class ReportInterferenceGraph : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportInterferenceGraph"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        analysis::AnalyzableTypedVarsIndex index(aFcn, nullptr, nullptr,
                                                 analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        analysis::LivenessIterator liveness(aFcn, &index, false);
        analysis::VariableEquivalence equivalence(aFcn, &index);
        analysis::InterferenceGraph graph(aFcn, &index, &equivalence.copyClasses(), &liveness);
        graph.build();
        std::string text;
        graph.dumpToString(text);
        std::fputs(text.c_str(), stderr);
    }
};

// The JIT error transform as the tool offers it: the functions whose names begin with "raise" raise
// errors; the check is "jit_check_error" (the text's own when it has one), taking the local
// "jit_status" of a function where it has one, else the global "jit_ctx" of the scope where it has one.
class JITErrorChecks : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "JITErrorChecks"; }
    void processScope(Scope* aScope) const override {
        if (!aScope)
            return;
        struct ByName : JITErrorXForm {
            using JITErrorXForm::JITErrorXForm;
            bool isErrorFcn(Fcn* aFcn) override {
                return aFcn && aFcn->name() && std::strncmp(aFcn->name(), "raise", 5) == 0;
            }
        };
        ByName xform(aScope, "jit_check_error", Var::cast(aScope->findByName("jit_ctx", CG_VAR)));
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            if (Var* status = aFcn->localScope() ? Var::cast(aFcn->localScope()->findByName("jit_status", CG_VAR))
                                                 : nullptr)
                xform.setFcnToStatusVarMapping(aFcn, status);
        });
        xform.doit();
    }
};
} // namespace CG::transform

namespace CG::transform {
// Enumeration cast lowering as the tool offers it: the generated functions carry no unsafe-enumeration
// marker (the markers have no text effect the interpreter can run).
class LowerEnumCastsUnmarked : public LowerEnumCasts {
  public:
    LowerEnumCastsUnmarked() : LowerEnumCasts(true) {}
};

// Removes the unsafe-enumeration markers of the scope's functions (no check in their place).
class EnumCheckLoweringPass : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "EnumCheckLowering"; }
    void processScope(Scope* aScope) const override { EnumCheckLowering(aScope).lower(); }
};

// Overflow lowering as the tool offers it: the utilities go into the scope being lowered (so that they
// print with it and the interpreter runs them), with empty name prefix and suffix, checks lowered.
class OverflowLoweringInScope : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "OverflowLowering"; }
    void processScope(Scope* aScope) const override { cg_ov_lower_scope_core(aScope, aScope, "", "", false); }
};
} // namespace CG::transform

namespace CG::transform {
// Block profiling with the parameters of the KRAVProfilingInstrumentation flag (--flag sets them).
// The flag is read as each function is instrumented, so a bad value is reported during the run.
class ProfilingInstrumentationFromFlag : public ProfilingInstrumentationTransform {
  public:
    ProfilingInstrumentationFromFlag() : ProfilingInstrumentationTransform(fOwnParams) {}

  protected:
    void processFcn(Fcn* aFcn) const override {
        fOwnParams = ProfilingInstrumentationParams::getCurrentKqFeatureSettings();
        ProfilingInstrumentationTransform::processFcn(aFcn);
    }

  private:
    mutable ProfilingInstrumentationParams fOwnParams;
};

// Imported prototypes as the tool offers them: callees with a body that still take multi-word
// arguments, each prototype beside its callee, no flags set on the callee. A callee without a body is a
// declaration already (a prototype made by an earlier run, an external function): a prototype of it
// cannot be made, so it keeps its calls.
class ImportMultiWordPrototypes : public ImportFunctionPrototypes {
  public:
    ImportMultiWordPrototypes() : ImportFunctionPrototypes(0, nullptr, predicate()) {}

  private:
    class WithBody : public MultiWordShouldGeneratePrototype {
      public:
        bool shouldGeneratePrototype(const CallExpr* aCall) const override {
            const Fcn* callee = aCall ? ExprTools::calledFcn(aCall) : nullptr;
            return callee && callee->cfg() && MultiWordShouldGeneratePrototype::shouldGeneratePrototype(aCall);
        }
    };
    static ShouldGeneratePrototypePredicate& predicate() {
        static WithBody sPredicate;
        return sPredicate;
    }
};

// Call by value with the constification steps on: aggregate constants are read from static read-only
// locals first, and afterwards the parameters nothing writes become read-only.
class EnforceCallByValueConstify : public EnforceCallByValue {
  public:
    EnforceCallByValueConstify() : EnforceCallByValue(true, true, true, nullptr, nullptr) {}
};

// Scope pruning as the tool offers it: unused variables go too.
class PruneScopeVars : public PruneScope {
  public:
    PruneScopeVars() : PruneScope(true) {}
};

// Scope pruning with the control for the C target (unused variables go too).
class PruneScopeForC : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PruneScope"; }
    void processScope(Scope* aScope) const override {
        if (!aScope)
            return;
        DomCPruneScopeControl control(aScope->ctx(), true);
        pruneScope(&control, aScope);
    }
};
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(PruneScopeVars)
KRAV_REGISTERED_SCOPE_TRANSFORM(PruneScopeForC)
KRAV_REGISTERED_SCOPE_TRANSFORM(JITErrorChecks)
KRAV_REGISTERED_SCOPE_TRANSFORM(LowerEnumCastsUnmarked)
KRAV_REGISTERED_SCOPE_TRANSFORM(EnumCheckLoweringPass)
KRAV_REGISTERED_SCOPE_TRANSFORM(OverflowLoweringInScope)
KRAV_REGISTERED_FCN_TRANSFORM(ProfilingInstrumentationFromFlag)
KRAV_REGISTERED_FCN_TRANSFORM(LowerMatrixRangeCheckInstrumentation10)
KRAV_REGISTERED_FCN_TRANSFORM(ReportInterferenceGraph)
KRAV_REGISTERED_FCN_TRANSFORM(RemoveRedundantCopies)
KRAV_REGISTERED_FCN_TRANSFORM(ReportMisraTags)
KRAV_REGISTERED_FCN_TRANSFORM(ReportRanges)
KRAV_REGISTERED_FCN_TRANSFORM(ReportExpressionFolding)
KRAV_REGISTERED_FCN_TRANSFORM(ExpressionFoldingSingleUse)
KRAV_REGISTERED_FCN_TRANSFORM(ExpressionFoldingSingleUseTwoPasses)
KRAV_REGISTERED_FCN_TRANSFORM(FoldRangeSingletons)
KRAV_REGISTERED_FCN_TRANSFORM(ShrinkCfgFromRanges)
KRAV_REGISTERED_FCN_TRANSFORM(ImportMultiWordPrototypes)
KRAV_REGISTERED_SCOPE_TRANSFORM(EnforceCallByValueConstify)

// Factories defined beside their passes (KRAV_REGISTERED_FCN_TRANSFORM in the pass's source file).
boost::shared_ptr<CG::driver::Transform> krav_create_transform_LocalDeadCodeElimination(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ExpressionFolding(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportPointsTo(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_MatrixUpperBounds(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_RemoveCheckNodes(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopClassification(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopDependence(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportDependences(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportParallelLoops(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_MoveStmtsIntoParallelLoop(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopConvertVectors(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopMakeBoundsInvariant(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopPruneClassifiers(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopLoweringDefault(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopLoweringSetjmp(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopLoweringRegionEntry(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportSections(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportGlobalRangesAlways(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportGlobalRangesEqual(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportGlobalRangesContain(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportCdfg(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_CdfgOutputTemps(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportGlobalRangesUB(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ReportGlobalRangesUB4(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_DynamicMatrixTypeLowering(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_GraphInlineLeafCalls(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_SSARoundTrip(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_EnterSSA(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_LeaveSSA(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_PromoteSSA(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_PromoteSSAStmts(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_EnterSSAPromoted(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_PredicatedSSAPass(CG::driver::WrappedConfig*);

namespace kravopt {

const std::vector<OwnPass>& ownPasses() {
    static const std::vector<OwnPass> list = {
        {"LocalDeadCodeElimination", false, &krav_create_transform_LocalDeadCodeElimination},
        // Folds single-definition expressions into their uses (five passes, several uses allowed where
        // the copy is cheap), then removes the definitions left unread.
        {"ExpressionFolding", false, &krav_create_transform_ExpressionFolding},
        // Only definitions read once are folded.
        {"ExpressionFoldingSingleUse", false, &krav_create_transform_ExpressionFoldingSingleUse},
        // The same, two passes only.
        {"ExpressionFoldingSingleUseTwoPasses", false, &krav_create_transform_ExpressionFoldingSingleUseTwoPasses},
        // The same with its reasons printed (see ReportExpressionFolding above).
        {"ReportExpressionFolding", false, &krav_create_transform_ReportExpressionFolding},
        {"MatrixUpperBounds", true, &krav_create_transform_MatrixUpperBounds},
        // Removes every check node and every call of a check or error function, in every function.
        {"RemoveCheckNodes", false, &krav_create_transform_RemoveCheckNodes},
        {"ParallelLoopClassification", false, &krav_create_transform_ParallelLoopClassification},
        {"ParallelLoopDependence", false, &krav_create_transform_ParallelLoopDependence},
        // Prints the control flow, calls, private and read-only variables of each loop and the functions
        // parallel loops reach (see parallelpasses.cpp).
        {"ReportParallelLoops", true, &krav_create_transform_ReportParallelLoops},
        // Moves the statements after a comment "move" into the function's parallel loop (or a new one
        // over the thread count).
        {"MoveStmtsIntoParallelLoop", true, &krav_create_transform_MoveStmtsIntoParallelLoop},
        {"ParallelLoopConvertVectors", true, &krav_create_transform_ParallelLoopConvertVectors},
        {"ParallelLoopMakeBoundsInvariant", true, &krav_create_transform_ParallelLoopMakeBoundsInvariant},
        {"ParallelLoopPruneClassifiers", true, &krav_create_transform_ParallelLoopPruneClassifiers},
        // Parallel loops become counted loops in OpenMP directives: exported-type uses checked, errors
        // captured by try/catch (by setjmp in the Setjmp form; the stack arrives through the run time's
        // region entry in the RegionEntry form), the stack input a pointer to the fast stack record.
        {"ParallelLoopLowering", true, &krav_create_transform_ParallelLoopLoweringDefault},
        {"ParallelLoopLoweringSetjmp", true, &krav_create_transform_ParallelLoopLoweringSetjmp},
        {"ParallelLoopLoweringRegionEntry", true, &krav_create_transform_ParallelLoopLoweringRegionEntry},
        // Element checks at free index variables for verification checks over matrices (ranges of ten
        // elements or more); its name() is KPVCGMatrixRangeCheckLowering.
        {"LowerMatrixRangeCheckInstrumentation", false, &krav_create_transform_LowerMatrixRangeCheckInstrumentation10},
        {"RemoveRedundantCopies", false, &krav_create_transform_RemoveRedundantCopies},
        // Prints each function's interference graph (which variables may not share storage).
        {"ReportInterferenceGraph", false, &krav_create_transform_ReportInterferenceGraph},
        // Dynamic matrices become data arrays with size vectors (no callback, no known types).
        {"DynamicMatrixTypeLowering", true, &krav_create_transform_DynamicMatrixTypeLowering},
        // Removes the symbols of the scope tree that nothing live reaches, unused variables too.
        {"PruneScope", true, &krav_create_transform_PruneScopeVars},
        // The same with the control for the C target, which keeps a lowered sized enumeration's
        // constants while their storage type stays.
        {"PruneScopeForC", true, &krav_create_transform_PruneScopeForC},
        // Inlines, in classic form, the whole-statement calls of functions that call nothing.
        {"GraphInlineLeafCalls", true, &krav_create_transform_GraphInlineLeafCalls},
        // JITErrorXForm over the scope (see JITErrorChecks above for what it takes as error functions).
        {"JITErrorXForm", true, &krav_create_transform_JITErrorChecks},
        // Block profiling ticks, external-call records, init and exit calls (parameters from the
        // KRAVProfilingInstrumentation flag).
        {"ProfilingInstrumentationTransform", false, &krav_create_transform_ProfilingInstrumentationFromFlag},
        // Prints the MISRA marks of each function (the text has no tags).
        {"ReportMisraTags", false, &krav_create_transform_ReportMisraTags},
        // Prints each function with the ranges of its definitions, uses and expressions.
        {"ReportRanges", false, &krav_create_transform_ReportRanges},
        // Reads of integer variables whose range is one value become that value.
        {"FoldRangeSingletons", false, &krav_create_transform_FoldRangeSingletons},
        // CFG shrinking over the per-function ranges: expressions of one value become it, checks that
        // cannot fail and masks that keep every bit go.
        {"ShrinkCfg", false, &krav_create_transform_ShrinkCfgFromRanges},
        // Prints, per function, what the whole-program range analysis finds under one reuse policy:
        // instances, input and output ranges over them, definitions, calls served by reuse.
        {"ReportGlobalRangesAlways", true, &krav_create_transform_ReportGlobalRangesAlways},
        {"ReportGlobalRangesEqual", true, &krav_create_transform_ReportGlobalRangesEqual},
        {"ReportGlobalRangesContain", true, &krav_create_transform_ReportGlobalRangesContain},
        {"ReportGlobalRangesUB", true, &krav_create_transform_ReportGlobalRangesUB},
        {"ReportGlobalRangesUB4", true, &krav_create_transform_ReportGlobalRangesUB4},
        // Runs the alias analysis manager (alias-safe flags) and prints pointees and aliases.
        {"ReportPointsTo", true, &krav_create_transform_ReportPointsTo},
        // Prints the dependences between the references of each variable in each function's loops.
        {"ReportDependences", false, &krav_create_transform_ReportDependences},
        // Saturating casts into enumerations call one generated "safe_cast_to_<name>" per enumeration
        // (no unsafe-enumeration markers in them).
        {"LowerEnumCasts", true, &krav_create_transform_LowerEnumCastsUnmarked},
        // Removes the unsafe-enumeration markers.
        {"EnumCheckLowering", true, &krav_create_transform_EnumCheckLoweringPass},
        // Each function into SSA form and out again; EnterSSA stays in it (versions x_v0, x_v1, ...);
        // LeaveSSA takes a text's SSA form out (phis become copies, matrix updates a copy and an
        // element write).
        {"SSA", true, &krav_create_transform_SSARoundTrip},
        {"EnterSSA", true, &krav_create_transform_EnterSSA},
        {"LeaveSSA", false, &krav_create_transform_LeaveSSA},
        // In SSA form, statements and regions move out of branches and loops where that is safe, then
        // out of SSA form again (PromoteSSAStmts: statements only); EnterSSAPromoted stays in it.
        {"PromoteSSA", true, &krav_create_transform_PromoteSSA},
        {"PromoteSSAStmts", true, &krav_create_transform_PromoteSSAStmts},
        {"EnterSSAPromoted", true, &krav_create_transform_EnterSSAPromoted},
        // Each body in SSA form as one chain of predicated fragments for hardware code (stays in SSA form).
        {"PredicatedSSA", true, &krav_create_transform_PredicatedSSAPass},
        // Prints the regular sections of each statement and what each loop nest writes and reads.
        {"ReportSections", false, &krav_create_transform_ReportSections},
        // Builds and prints each function's control/data-flow graph (output temporaries, dead code
        // removed); CdfgOutputTemps only rewrites the functions with their output temporaries.
        {"ReportCdfg", true, &krav_create_transform_ReportCdfg},
        {"CdfgOutputTemps", false, &krav_create_transform_CdfgOutputTemps},
        // Flagged operations call checking utilities made in the scope itself (empty name affixes).
        {"OverflowLowering", true, &krav_create_transform_OverflowLoweringInScope},
        {"ImportFunctionPrototypes", false, &krav_create_transform_ImportMultiWordPrototypes},
        {"EnforceCallByValueConstify", true, &krav_create_transform_EnforceCallByValueConstify},
    };
    return list;
}

bool addPass(CG::driver::Driver& aDriver, const std::string& aName) {
    if (aDriver.addFcnTransform(aName.c_str(), nullptr) || aDriver.addScopeTransform(aName.c_str(), nullptr))
        return true;
    for (const OwnPass& p : ownPasses())
        if (aName == p.fName) {
            aDriver.add(p.fFactory(nullptr));
            return true;
        }
    return false;
}

std::vector<std::string> passListing() {
    std::vector<std::string> lines;
    for (const std::string& n : CG::driver::Driver::fcnTransformNames())
        lines.push_back("fcn " + n);
    for (const std::string& n : CG::driver::Driver::scopeTransformNames())
        lines.push_back("scope " + n);
    for (const OwnPass& p : ownPasses())
        lines.push_back(std::string("krav-opt ") + (p.fIsScope ? "scope " : "fcn ") + p.fName);
    return lines;
}

} // namespace kravopt
