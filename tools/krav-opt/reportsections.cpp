// ReportSections: prints, to stderr, the regular sections of each function: for every statement the
// sections it writes and reads, and for every outermost loop what the whole nest writes and reads,
// each access expanded over the nest and then united per variable, weakly (every element that may be
// touched) and strongly (elements surely touched, for accesses that run; "exact" when no approximation
// was taken), with the variables that a section spans whole after "covers". The function is left as it was.
#include <cstdio>
#include <string>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

class ReportSections : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ReportSections"; }

  protected:
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        using namespace analysis;
        RegularSectionBuilder b(aFcn);
        MemPool* pool = b.sectionPool();
        std::string out = std::string("sections of ") + aFcn->name() + ":\n";
        MemPool* scratch = mempool_create("ReportSections");
        LoopDesc* nest = nullptr;
        // What the nest writes [0] and reads [1]: may and must sets, and whether the must sets are exact.
        RegularSectionSet* may[2] = {nullptr, nullptr};
        RegularSectionSet* must[2] = {nullptr, nullptr};
        bool exact[2] = {true, true};
        auto closeNest = [&] {
            if (!nest)
                return;
            for (int k = 0; k < 2; ++k) {
                out += std::string(k ? "  nest reads" : "  nest writes") + ": may " + text(b, *may[k]) + ", must " +
                       text(b, *must[k]) + (exact[k] ? " exact\n" : "\n");
                poolDelete(may[k]);
                poolDelete(must[k]);
            }
            nest = nullptr;
        };
        for (Stmt* s : *aFcn->cfg()->topological(scratch)) {
            if (!ExprStmt::isa(s) || AbstractForEntryStmt::isa(s))
                continue;
            LoopDesc* outer = b.loopAnalyzer().getLoopDescriptor(s);
            while (outer && outer->parentLoop())
                outer = outer->parentLoop();
            if (outer != nest) {
                closeNest();
                if (outer) {
                    nest = outer;
                    for (int k = 0; k < 2; ++k) {
                        may[k] = new (pool) RegularSectionSet(pool);
                        must[k] = new (pool) RegularSectionSet(pool);
                        exact[k] = true;
                    }
                }
            }
            RegularSectionSet w(pool), r(pool);
            b.buildSectionsForStmt(s, w, r);
            if (!w.interesting() && !r.interesting())
                continue;
            out += "  " + cg_pps(s) + ": writes " + text(b, w) + ", reads " + text(b, r) + "\n";
            if (!nest)
                continue;
            for (int k = 0; k < 2; ++k) {
                RegularSectionSet expanded(pool);
                for (auto& e : (k ? r : w).entries())
                    for (auto* c = e.fValue->first(); c != e.fValue->header(); c = c->next())
                        expanded.addSectionForVar(e.fKey, b.expandAll(*c->value(), nest));
                may[k]->weakUnionAssign(expanded, b);
                // The strong union goes section by section, so that each approximation is seen.
                for (auto& e : expanded.entries())
                    for (auto* c = e.fValue->first(); c != e.fValue->header(); c = c->next()) {
                        RegularSectionList* have = must[k]->getSectionsForVar(e.fKey);
                        RegularSection* u = c->value()->clone();
                        if (have) {
                            RegularSectionAnalysis::StrongUnionFlavor f;
                            RegularSection* next = b.strongUnion(*have->first()->value(), *u, f);
                            exact[k] = exact[k] && f == RegularSectionAnalysis::StrongUnionExact;
                            poolDelete(u);
                            u = next;
                        }
                        must[k]->clearSectionsForVar(e.fKey);
                        must[k]->addSectionForVar(e.fKey, u);
                    }
            }
        }
        closeNest();
        mempool_destroy(scratch);
        std::fputs(out.c_str(), stderr);
    }

  private:
    // The set's text, then the variables that one of their sections covers whole.
    static std::string text(analysis::RegularSectionBuilder& aB, analysis::RegularSectionSet& aSet) {
        std::string t = aSet.interesting() ? aSet.toString(true) : "{}";
        std::string covered;
        for (auto& e : aSet.entries())
            for (auto* c = e.fValue->first(); c != e.fValue->header(); c = c->next())
                if (aB.coversVariableExtent(*c->value())) {
                    covered += std::string(covered.empty() ? " covers " : " ") + (e.fKey->name() ? e.fKey->name() : "?");
                    break;
                }
        return t + covered;
    }
};

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ReportSections)
