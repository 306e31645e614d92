// ReportPointsTo: runs the context's alias analysis manager on the scope, which writes the variables'
// alias-safe flags (the printed text shows them), and prints, to stderr, per function
// "points-to: F: P -> A B" for each pointer variable with pointees (sorted; a dummy location is
// "dummy") and "points-to: F: P ~ Q" for each pair of pointer variables that may alias, or
// "points-to: no result" when the analysis could not run. A manager the pass made is removed again
// at its end; the flags stay. It also checks the manager's answer against the inclusion-based strategy
// run on the same scope: every variable an inclusion set holds must be among the pointer's pointees,
// or it reports "points-to: F: P misses V" and an assertion (which the random-IR runner catches).

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysismanager.hpp"
#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"
#include "voxr/base/assert.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::transform {

class ReportPointsTo : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "ReportPointsTo"; }

  protected:
    void processScope(Scope* aScope) const override {
        CG_Ctx* ctx = aScope->ctx();
        const bool made = ctx->aliasAnalysisManager() == nullptr;
        AliasAnalysisManager* manager =
            made ? AliasAnalysisManager::createAliasAnalysisManager(ctx) : ctx->aliasAnalysisManager();
        manager->update(aScope);
        if (!manager->hasResult()) {
            std::fprintf(stderr, "points-to: no result\n");
        } else {
            forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
                if (Fcn* f = Fcn::cast(aSym); f && f->cfg())
                    report(*manager, f);
            });
            checkCoversInclusion(*manager, aScope);
        }
        if (made)
            AliasAnalysisManager::destroyAliasAnalysisManager(ctx);
    }

  private:
    static std::string nameOf(const Symbol* aSym) { return aSym->name() ? aSym->name() : "?"; }

    template <class F> static void forEachPointer(Fcn* aFcn, F&& aVisit) {
        forEachSymbolInScopeTree(aFcn->ioScope(), [&](Symbol* aSym) {
            if (Var* v = Var::cast(aSym); v && v->type() && PointerType::isa(v->type()))
                aVisit(v);
        });
    }

    static void checkCoversInclusion(AliasAnalysisManager& aManager, Scope* aScope) {
        // The manager's type settings, so both gather the same constraints.
        boost::shared_ptr<AliasTypeManager> types(new AliasTypeManager(1, 0));
        boost::shared_ptr<AndersenStrategy> inclusion(new AndersenStrategy);
        AliasAnalysis analysis(aScope, types);
        if (!analysis.doit(inclusion, AliasAnalysis::NoDebugInfo, ""))
            return;
        const auto strategy = aManager.getStrategy();
        const auto managerTypes = aManager.getAliasTypeManager();
        forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
            Fcn* f = Fcn::cast(aSym);
            if (!f || !f->cfg())
                return;
            forEachPointer(f, [&](Var* aPointer) {
                std::vector<AliasTypePtr> want;
                inclusion->collectPointees(types->getAliasType(aPointer), want);
                const AliasTypeSet have = strategy->getPointees(managerTypes->getAliasType(aPointer));
                for (const AliasTypePtr& w : want) {
                    Var* v = w->getVar();
                    if (!v || w->getDerefLevel() != 0)
                        continue;
                    bool found = false;
                    for (const AliasTypePtr& h : have)
                        found = found || (h->getVar() == v && h->getDerefLevel() == 0);
                    if (found)
                        continue;
                    std::fprintf(stderr, "points-to: %s: %s misses %s\n", nameOf(f).c_str(), nameOf(aPointer).c_str(),
                                 nameOf(v).c_str());
                    client_assertion_failed("tools/krav-opt/reportpointsto", 70,
                                            "the pointees cover the inclusion sets");
                }
            });
        });
    }

    static void report(AliasAnalysisManager& aManager, Fcn* aFcn) {
        std::vector<Var*> pointers;
        forEachPointer(aFcn, [&](Var* aVar) { pointers.push_back(aVar); });
        const auto strategy = aManager.getStrategy();
        const auto types = aManager.getAliasTypeManager();
        for (Var* p : pointers) {
            std::vector<std::string> names;
            for (const AliasTypePtr& t : strategy->getPointees(types->getAliasType(p)))
                names.push_back(t->isBottom() ? "dummy" : t->getName());
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            if (names.empty())
                continue;
            std::string line;
            for (const std::string& n : names)
                line += " " + n;
            std::fprintf(stderr, "points-to: %s: %s ->%s\n", nameOf(aFcn).c_str(), nameOf(p).c_str(), line.c_str());
        }
        for (std::size_t i = 0; i < pointers.size(); ++i)
            for (std::size_t j = i + 1; j < pointers.size(); ++j)
                if (strategy->areAliases(types->getAliasType(pointers[i]), types->getAliasType(pointers[j])))
                    std::fprintf(stderr, "points-to: %s: %s ~ %s\n", nameOf(aFcn).c_str(),
                                 nameOf(pointers[i]).c_str(), nameOf(pointers[j]).c_str());
    }
};

} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(ReportPointsTo)
