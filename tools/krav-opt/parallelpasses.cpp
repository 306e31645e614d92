// The parallel-loop analyses, preparations and the lowering as krav-opt offers them.
//
// ReportParallelLoops prints, to stderr, for each function: per counted loop the control-flow status
// and the carried reductions; per parallel loop the status of its calls and writes (calls of the
// functions whose names begin with "serial_" are excluded), the calls of external C functions, its
// private variables and, when explicitly parallel, its read-only ones; then the functions reachable
// from parallel loops, from the code outside them and per loop, and those that hold parallel loops.
// The IR is left as it was.
#include <cstdio>
#include <cstring>
#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/lowering/parallellooplowering.hpp"
#include "krav_xform/dom_core/lowering/runtimeapi.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

namespace {
const char* nameOr(const char* aName) {
    return aName && *aName ? aName : "?";
}

template <class S> std::string names(const S& aSet) {
    std::string out;
    for (auto* x : aSet.elements())
        out += (out.empty() ? "" : ", ") + std::string(nameOr(x->name()));
    return out.empty() ? "-" : out;
}
} // namespace

class ReportParallelLoops : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportParallelLoops"; }

  protected:
    void processScope(Scope* aScope) const override {
        if (!aScope)
            return;
        MemPool* scratch = mempool_create("ReportParallelLoops");
        work(aScope, scratch);
        mempool_destroy(scratch);
    }

  private:
    // Everything made here lives in aScratch (or a function's pool) and goes before the pool does.
    static void work(Scope* aScope, MemPool* aScratch) {
        IdSet<char*> excluded(aScratch);
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            if (aFcn->name() && std::strncmp(aFcn->name(), "serial_", 7) == 0)
                excluded.put(const_cast<char*>(aFcn->name()));
        });
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            if (aFcn->cfg())
                reportFcn(aFcn, excluded, aScratch);
        });
        IdSet<Fcn*> parallel(aScratch), serial(aScratch), holding(aScratch);
        MultiMap<ParallelForEntryStmt*, Fcn*> perLoop(aScratch, 5);
        analysis::parallel_loop_compute_reachable_functions(aScope, &parallel, &serial, &perLoop, &holding);
        std::fprintf(stderr, "reached from parallel loops: %s\n", names(parallel).c_str());
        std::fprintf(stderr, "reached from outside them: %s\n", names(serial).c_str());
        std::fprintf(stderr, "holding parallel loops: %s\n", names(holding).c_str());
        for (auto it = perLoop.iterator(); it.hasCurrent(); it.advance()) {
            std::string list;
            for (Fcn* f : *it.currentValue())
                list += (list.empty() ? "" : ", ") + std::string(nameOr(f->name()));
            std::fprintf(stderr, "  loop of %s reaches: %s\n", nameOr(it.currentKey()->fcn()->name()), list.c_str());
        }
    }

    static void reportFcn(Fcn* aFcn, IdSet<char*>& aExcluded, MemPool* aScratch) {
        Cfg* cfg = aFcn->cfg();
        PrettyPrinter printer(cfg->ctx(), false);
        GrowableArray<AbstractForEntryStmt*> loops(aScratch);
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(n); f && !f->markedForDeletion())
                loops.append(f);
        if (loops.isEmpty())
            return;
        MemPool* pool = cfg->pool();
        auto* useDef = new (pool) UseDef(aFcn, UseDefParams::UseDefAndDefUseChains,
                                                   UseDefParams::WholeVarMode);
        useDef->doit();
        int number = 0;
        for (AbstractForEntryStmt* f : loops) {
            ParallelForEntryStmt* p = ParallelForEntryStmt::cast(f);
            IdSet<AssignExpr*> reductions(aScratch);
            const analysis::ParallelStatus flow =
                analysis::parallelLoopControlFlowAnalysis(f, &reductions, nullptr, useDef);
            std::fprintf(stderr, "%s %s %d: control flow %s\n", nameOr(aFcn->name()), p ? "parfor" : "for", ++number,
                         flow.toString().c_str());
            for (AssignExpr* a : reductions.elements())
                std::fprintf(stderr, "  carried reduction %s\n", printer.exprText(a).c_str());
            if (!p)
                continue;
            IdSet<Var*> priv(aScratch);
            {
                analysis::ParallelFor engine(p);
                engine.privateVarsOfBody(&priv);
            }
            std::fprintf(stderr, "  private: %s\n", names(priv).c_str());
            if (p->isExplicitlyParallelLoop()) {
                IdSet<Var*> readOnly(aScratch);
                analysis::get_rd_only_parallel_vars(p, useDef, &readOnly);
                std::fprintf(stderr, "  read-only: %s\n", names(readOnly).c_str());
            }
        }
        poolDelete(useDef);
        GrowableArray<analysis::ParallelStatus*> notes(aScratch);
        const analysis::ParallelStatus calls = analysis::parallel_loop_call_graph_analysis(aFcn, &aExcluded, &notes);
        std::fprintf(stderr, "%s calls: %s\n", nameOr(aFcn->name()), calls.toString().c_str());
        for (analysis::ParallelStatus* s : notes)
            std::fprintf(stderr, "  note %s\n", s->toString().c_str());
    }
};

// Moves the statements that follow a comment statement "move" into the function's parallel loop (or a
// new one over the thread count), each serving the variable it assigns whole; the comments go.
class MoveStmtsIntoParallelLoop : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "MoveStmtsIntoParallelLoop"; }

  protected:
    void processScope(Scope* aScope) const override {
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            Cfg* cfg = aFcn->cfg();
            if (!cfg)
                return;
            GrowableArray<analysis::VarStmtPair> found(cfg->pool());
            GrowableArray<CommentStmt*> marks(cfg->pool());
            for (Node* n = cfg->firstNode(); n; n = n->next()) {
                CommentStmt* c = CommentStmt::cast(n);
                if (!c || c->markedForDeletion() || !c->comment() || std::strcmp(c->comment(), "move") != 0)
                    continue;
                ExprStmt* s = c->numOutEdges() > 0 ? ExprStmt::cast(c->succ(0)) : nullptr;
                if (!s)
                    continue;
                AssignExpr* a = AssignExpr::cast(s->expr());
                Var* v = a ? ExprTools::getFullyReferencedVar(Expr::cast(a->inData(0))) : nullptr;
                found.append(analysis::VarStmtPair(v, s));
                marks.append(c);
            }
            if (found.isEmpty())
                return;
            for (CommentStmt* c : marks)
                cfg->removeStmt(c);
            Array<analysis::VarStmtPair> moves(cfg->pool(), found.size());
            for (int k = 0; k < found.size(); ++k)
                moves.set(k, found.get(k));
            analysis::moveStmtsIntoAParallelLoop(aFcn, &moves);
            cfg->makeCompact();
        });
    }
};

class ParallelLoopConvertVectors : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ParallelLoopConvertVectors"; }

  protected:
    void processScope(Scope* aScope) const override { analysis::parallel_loop_convert_vectors(aScope); }
};

class ParallelLoopMakeBoundsInvariant : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ParallelLoopMakeBoundsInvariant"; }

  protected:
    void processScope(Scope* aScope) const override { analysis::parallelLoopMakeLoopBoundsInvariant(aScope); }
};

class ParallelLoopPruneClassifiers : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ParallelLoopPruneClassifiers"; }

  protected:
    void processScope(Scope* aScope) const override { analysis::parallelLoopPruneClassifiers(aScope); }
};

// The lowering with the scope's run-time descriptors: every use of a pointer to an exported type must
// be a classified member, errors are captured with try/catch (setjmp for the Setjmp form), the stack
// input is a pointer to the run time's fast stack record, the gather regions of unordered loops are
// guarded by the scope's global "zubrtNestLock" when it has one. A refused loop is reported on stderr
// and the scope is left as it was.
template <bool kSetjmp, bool kRegionEntry> class ParallelLoopLoweringAs : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ParallelLoopLowering"; }

  protected:
    void processScope(Scope* aScope) const override {
        if (!aScope)
            return;
        lowering::LibzubrtAPI zubrt(aScope);
        lowering::LibompAPI omp(aScope);
        Var* lock = Var::cast(aScope->findByName("zubrtNestLock", CG_VAR));
        LowerParallelLoop pass(true, kSetjmp, kRegionEntry, zubrt.getZubrtFastStackPtrType(), lock, zubrt, omp);
        try {
            pass.apply(aScope, getCurrentService());
        } catch (const analysis::ParallelStatus& s) {
            std::fprintf(stderr, "ParallelLoopLowering refused: %s\n", s.toString().c_str());
        }
    }
};

class ParallelLoopLoweringDefault : public ParallelLoopLoweringAs<false, false> {};
class ParallelLoopLoweringSetjmp : public ParallelLoopLoweringAs<true, false> {};
class ParallelLoopLoweringRegionEntry : public ParallelLoopLoweringAs<false, true> {};

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(ReportParallelLoops)
KRAV_REGISTERED_SCOPE_TRANSFORM(MoveStmtsIntoParallelLoop)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopConvertVectors)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopMakeBoundsInvariant)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopPruneClassifiers)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopLoweringDefault)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopLoweringSetjmp)
KRAV_REGISTERED_SCOPE_TRANSFORM(ParallelLoopLoweringRegionEntry)
