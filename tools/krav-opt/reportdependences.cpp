// ReportDependences: prints, to stderr, the dependences between every two references of the same
// variable (elements and scalars) in the loops of each function, as the dependence analyzer gives
// them; for references in sibling loops it also prints the answer with those loops' level as the
// fusion target. The function is left as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/analysis/dependenceanalyzer.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::transform {

class ReportDependences : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportDependences"; }

  protected:
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        UseDef ud(aFcn, 3, UseDefParams::WholeVarMode);
        ud.doit();
        // Scalars too: a scalar carried from one iteration to the next is a dependence of the loop.
        analysis::LoopAnalyzerOptions options;
        options.fCreateAccessesForScalars = true;
        analysis::LoopAnalyzer la(aFcn, nullptr, &ud, &options);
        la.analyzeLoops();
        std::string out = std::string("dependences of ") + aFcn->name() + ":\n";
        report(la, aFcn->cfg(), out);
        std::fputs(out.c_str(), stderr);
    }

  private:
    static void report(analysis::LoopAnalyzer& aLA, Cfg* aCfg, std::string& aOut) {
        for (auto it = aLA.loops().iterator(); it.hasCurrent(); it.advance())
            if (!it.current()->parentLoop())
                aLA.analyzeReferences(it.current());
        std::vector<analysis::AccessDesc*> refs;
        MemPool* scratch = mempool_create("ReportDependences");
        for (Stmt* s : *aCfg->topological(scratch)) {
            if (!aLA.getLoopDescriptor(s) || AbstractForEntryStmt::isa(s))
                continue;
            analysis::AccessDescList* list = aLA.getAccessDescListForStmt(s);
            for (auto a = list->iterator(); a.hasCurrent(); a.advance())
                if (a.current()->baseVar() && a.current()->accessExpr())
                    refs.push_back(a.current());
        }
        mempool_destroy(scratch);
        analysis::DependenceAnalyzer da(aLA);
        for (size_t i = 0; i < refs.size(); ++i)
            for (size_t j = i + 1; j < refs.size(); ++j) {
                if (refs[i]->baseVar() != refs[j]->baseVar())
                    continue;
                aOut += "  " + text(refs[i]) + " ~ " + text(refs[j]) + ":\n";
                da.setTargetLevelToFuse(0);
                answer(da, *refs[i], *refs[j], aOut);
                if (unsigned level = siblingLevel(aLA, refs[i], refs[j])) {
                    aOut += "   fused at L" + std::to_string(level) + ":\n";
                    da.setTargetLevelToFuse(level);
                    answer(da, *refs[i], *refs[j], aOut);
                }
            }
    }

    static std::string text(analysis::AccessDesc* aRef) {
        return std::string(aRef->isWrite() ? "W " : "R ") + cg_pps(aRef->accessExpr());
    }

    static void answer(analysis::DependenceAnalyzer& aDA, analysis::AccessDesc& aRef1, analysis::AccessDesc& aRef2,
                       std::string& aOut) {
        analysis::DependenceList* list = aDA.getDependenceList(aRef1, aRef2);
        if (!list) {
            aOut += "    none\n";
            return;
        }
        // The list does not own its records; they would stay in the analyzer's pool until it goes.
        for (auto it = list->iterator(); it.hasCurrent(); it.advance()) {
            aOut += "    " + it.current()->toString();
            poolDelete(it.current());
        }
        poolDelete(list);
    }

    // The level of the two different counted loops, one around each reference, that a fusion would
    // merge: the outermost level at which their loops differ. 0 when one loop holds both at every
    // level, or when a loop at that level is not a counted one.
    static unsigned siblingLevel(analysis::LoopAnalyzer& aLA, analysis::AccessDesc* aRef1,
                                 analysis::AccessDesc* aRef2) {
        analysis::LoopDesc* l1 = aLA.getLoopDescriptor(aRef1->accessExpr()->rootStmt());
        analysis::LoopDesc* l2 = aLA.getLoopDescriptor(aRef2->accessExpr()->rootStmt());
        if (!l1 || !l2)
            return 0;
        unsigned level = 0;
        for (unsigned d = 1; d <= l1->depth() && d <= l2->depth(); ++d) {
            analysis::LoopDesc* a = l1;
            analysis::LoopDesc* b = l2;
            while (a->depth() > d)
                a = a->parentLoop();
            while (b->depth() > d)
                b = b->parentLoop();
            if (a != b) {
                // Only counted loops are fused.
                if (a->loopType() == analysis::ForLoopType && b->loopType() == analysis::ForLoopType)
                    level = d;
                break;
            }
        }
        return level;
    }
};

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ReportDependences)
