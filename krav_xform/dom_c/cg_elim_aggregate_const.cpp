// Aggregate constants to static read-only locals (see cg_elim_aggregate_const.hpp). The constants are
// collected in node-list order first and replaced afterwards.
#include "krav_xform/dom_c/cg_elim_aggregate_const.hpp"

#include <unordered_map>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

const char* const kPath = "dom_c/cg_elim_aggregate_const";
// A constant made from an enumeration value with this bit set is written without its name.
constexpr int kUnnamedEnumConstBit = 20;

bool isAggregate(const Type* aType) {
    return MatrixType::isa(aType) || ComplexType::isa(aType) || StructType::isa(aType);
}

class AggregateConstElimination {
  public:
    explicit AggregateConstElimination(Fcn* aFcn)
        : fFcn(aFcn), fTypes(aFcn->ctx()), fChecker(aFcn->ctx(), &fTypes), fNodes(aFcn, &fChecker) {
        WasEnumConstTag::ensureCategoryRegistered(aFcn->ctx());
    }

    void run() {
        Cfg* cfg = fFcn->cfg();
        std::vector<ConstExpr*> found;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (ConstExpr* c = ConstExpr::cast(n); c && isAggregate(c->type()) && ExprTools::safeToHoistConstExpr(c))
                found.push_back(c);
        for (ConstExpr* c : found)
            replace(c);
        cfg->makeCompact();
    }

  private:
    void replace(ConstExpr* aExpr) {
        TagCreatorSourceLocationPropagator location(aExpr);
        Var* v = varFor(aExpr->value());
        Expr* read = fNodes.derefExpr(fNodes.varExpr(v), aExpr->type());
        swap_expr_node(aExpr, read);
        NodeTools::markForDeletionRecursively(aExpr);
    }

    Var* varFor(Const* aConst) {
        if (auto it = fVars.find(aConst); it != fVars.end())
            return it->second;
        const bool wasEnum = WasEnumConstTag::hasTag(aConst);
        const char* name = aConst->name();
        if (wasEnum && aConst->rawFlagIsSet(kUnnamedEnumConstBit))
            name = nullptr;
        // A variable without a name would not read back from the IR text, and the name of a local the
        // body already has would shadow it: both get a fresh name.
        Var* v = fFcn->createLocalVar(aConst->type(), fFcn->unusedVarName(name ? name : "aggconst"));
        v->setReadOnly(true);
        v->setStaticStorage(true);
        v->setIsAuto(false);
        fVars[aConst] = v;
        Const* init = aConst;
        if (aConst->name()) {
            if (!wasEnum) {
                init = ConstFactory(fFcn->ctx(), aConst->scope()).renameConst(aConst, nullptr);
                fVars[init] = v;
            } else if (WasEnumConstTag* tag = WasEnumConstTag::getTag(aConst)) {
                tag->setName(nullptr);
            }
        }
        v->setInitialValue(init);
        return v;
    }

    Fcn* fFcn;
    TypeFactory fTypes;
    CoreDomainTypeChecker fChecker;
    NodeFactory fNodes;
    std::unordered_map<const Const*, Var*> fVars;
};

} // namespace

void cg_elim_aggregate_const(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::cg_elim_aggregate_const", kPath, __LINE__);
    AggregateConstElimination(aFcn).run();
}

void cg_elim_aggregate_const_module(Scope* aScope) {
    if (!aScope)
        return;
    ScopeRecorder rec(Prof::ALL_PROFILES, "CG::cg_elim_aggregate_const_module", kPath, __LINE__);
    forEachFcnOfScope(aScope, [](Fcn* aFcn) { cg_elim_aggregate_const(aFcn); });
}

} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(ElimAggregateConst)
