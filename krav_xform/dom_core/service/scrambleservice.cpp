#include "krav_xform/dom_core/service/scrambleservice.hpp"

#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "krav_xform/dom_core/service/scrambleservice";

// A draw below aN (> 0) from the generator whose state is aState.
int drawBelow(std::uint32_t& aState, int aN) {
    const std::uint32_t s = aState;
    aState = ((s << 16) | (s >> 16)) ^ (s * 9369319u + 5413u);
    const int r = static_cast<std::int32_t>(aState) % aN;
    return r < 0 ? -r : r;
}

// Sattolo's shuffle: one cycle, so with two or more elements none stays.
template <class T> void shuffle(std::vector<T>& aItems, std::uint32_t& aState) {
    for (int i = static_cast<int>(aItems.size()) - 1; i >= 1; --i)
        std::swap(aItems[static_cast<std::size_t>(i)], aItems[static_cast<std::size_t>(drawBelow(aState, i))]);
}

const char* nameOrNameless(const Fcn* aFcn) {
    return aFcn && aFcn->name() && *aFcn->name() ? aFcn->name() : "<nameless>";
}

void relink(Cfg* aCfg, const std::vector<Node*>& aOrder) {
    // The order is no change of what the graph computes: its dirty flag stays as it was.
    const bool dirty = aCfg->saveDirtyState();
    aCfg->relinkNodeList(aOrder.data(), static_cast<int>(aOrder.size()));
    aCfg->setDirty(dirty);
}

bool nameIsExcluded(const Type* aType) {
    if (!aType || !aType->name())
        return false;
    const char* text = cg_string_toascii(aType->name());
    if (!text) {
        client_assertion_failed(kPath, __LINE__, "cstr");
        return false;
    }
    return std::strncmp(text, "zubrt", 5) == 0 || std::strncmp(text, "zux", 3) == 0;
}

// Types of the instrumentation, which must keep their direct accesses.
bool typeIsExcluded(const Type* aType) {
    if (nameIsExcluded(aType))
        return true;
    const PointerType* p = PointerType::cast(aType);
    return p && nameIsExcluded(p->base());
}

struct VarLess {
    bool operator()(const Var* aLeft, const Var* aRight) const {
        const char* l = aLeft && aLeft->name() ? aLeft->name() : "";
        const char* r = aRight && aRight->name() ? aRight->name() : "";
        if (const int c = cg_string_cmp(l, r))
            return c < 0;
        return std::less<const Var*>()(aLeft, aRight);
    }
};

} // namespace

// Routes accesses of some variables of one function through new local pointer variables.
class IntermediatePointerIntroducer {
  public:
    IntermediatePointerIntroducer(Fcn* aFcn, const ScrambleService& aService)
        : fFcn(aFcn), fFacade(aFcn), fLimit(aService.fLimit), fVerbose(aService.fVerbose),
          fCount(aService.fCount), fSeed(aService.fSeed), fScalarThresh(aService.fScalarVarPointerizationThresh),
          fAggregateThresh(aService.fAggregateVarPointerizationThresh) {}

    void run() {
        Cfg* cfg = fFcn->cfg();
        // The variable expressions in statement order, taken once: what the steps add is exempt anyway.
        std::vector<VarExpr*> uses;
        for (OrderedCfgNodeIterator<VarExpr> it(cfg); it.hasCurrent(); it.advance())
            uses.push_back(it.current());
        select(uses);
        create(uses);
        replace(uses);
        cfg->makeCompact();
    }

  private:
    // One more perturbation; false when the limit is reached (then nothing more is done).
    bool count() {
        if (fCount >= fLimit)
            return false;
        ++fCount;
        return fCount < fLimit;
    }

    void select(const std::vector<VarExpr*>& aUses) {
        std::set<const Var*, VarLess> met;
        for (VarExpr* e : aUses) {
            Var* v = e->var();
            if (!v) {
                client_assertion_failed(kPath, __LINE__, "v");
                continue;
            }
            if (!met.insert(v).second)
                continue;
            if (typeIsExcluded(v->type()))
                continue;
            const int threshold = ScalarType::isa(v->type()) ? fScalarThresh : fAggregateThresh;
            const int randomVal = drawBelow(fSeed, 99) + 1;
            if (!(randomVal > 0 && randomVal < 100))
                client_assertion_failed(kPath, __LINE__, "randomVal > 0 && randomVal < 100");
            if (randomVal < threshold)
                fCandidates.insert(v);
        }
    }

    // "vp_<name>", then "vp_<name>2", "vp_<name>3" ...; a name a local already has is passed over.
    std::string pointerName(const Var* aVar) {
        const std::string base = std::string("vp_") + (aVar->name() ? aVar->name() : "");
        for (;;) {
            int& counter = fNameCounters[base];
            std::string name = counter == 0 ? base : base + std::to_string(counter + 1);
            ++counter;
            if (!fFcn->localScope()->findByName(name.c_str()))
                return name;
        }
    }

    void create(const std::vector<VarExpr*>& aUses) {
        Cfg* cfg = fFcn->cfg();
        for (VarExpr* e : aUses) {
            Var* v = e->var();
            if (!v || !fCandidates.count(v) || fOrigVarToPtrVar.count(v))
                continue;
            if (!count())
                return;
            PointerType* type = fFacade.pointerT(v);
            const std::string name = pointerName(v);
            Var* pv = fFacade.localV(type, name.c_str());
            const PointerType* pvtp = PointerType::cast(pv->type());
            if (!(pvtp && pvtp->base() == v->type()))
                client_assertion_failed(kPath, __LINE__, "pvtp->base() == v->type()");
            fOrigVarToPtrVar[v] = pv;
            VarExpr* address = fFacade.varE(v);
            ExprStmt* init = fFacade.nodeFactory().exprStmt(fFacade.assignE(fFacade.varE(pv), address));
            cfg->insertStmt(cfg->startEdge(), init);
            fExempt.insert(address);
        }
    }

    void replace(const std::vector<VarExpr*>& aUses) {
        for (VarExpr* e : aUses) {
            Var* v = e->var();
            if (!v || fExempt.count(e) || !fCandidates.count(v))
                continue;
            const Node* consumer = e->outData();
            if (AbstractForEntryStmt::isa(consumer) || InitStmt::isa(consumer) || VirtualAssignExpr::isa(consumer))
                continue;
            if (drawBelow(fSeed, 100) < 50)
                continue;
            if (!count())
                return;
            auto found = fOrigVarToPtrVar.find(v);
            if (found == fOrigVarToPtrVar.end()) {
                client_assertion_failed(kPath, __LINE__, "fOrigVarToPtrVar.find(v) != fOrigVarToPtrVar.end()");
                continue;
            }
            // A variable expression is the variable's address here: the pointer's value stands for it.
            DerefExpr* viaPointer = fFacade.derefE(found->second);
            deriveTag(viaPointer, e);
            e->markAndReplaceWith(viaPointer);
        }
    }

    Fcn* fFcn;
    SimpleConstructionFacade fFacade;
    std::uint64_t fLimit;
    bool fVerbose;
    std::uint64_t& fCount;
    std::uint32_t& fSeed;
    int fScalarThresh;
    int fAggregateThresh;
    std::set<const Var*, VarLess> fCandidates;
    std::set<const Expr*> fExempt;
    std::map<const Var*, Var*, VarLess> fOrigVarToPtrVar;
    std::map<std::string, int> fNameCounters;
};

ScrambleService::ScrambleService(bool aBefore, bool aAfter) : DebugService(aBefore, aAfter) {}

ScrambleService::~ScrambleService() = default;

void ScrambleService::setScalarVarPointerizationThresh(int aVal) {
    if (!(aVal >= 0 && aVal <= 100)) {
        client_assertion_failed_internal("aVal >= 0 && aVal <= 100");
        return;
    }
    fScalarVarPointerizationThresh = aVal;
}

void ScrambleService::setAggregateVarPointerizationThresh(int aVal) {
    if (!(aVal >= 0 && aVal <= 100)) {
        client_assertion_failed_internal("aVal >= 0 && aVal <= 100");
        return;
    }
    fAggregateVarPointerizationThresh = aVal;
}

void ScrambleService::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedBefore() && matchesFilter(createFileName(aFcn, "_before_", aTransform, "txt")))
        doFunction(const_cast<Fcn*>(aFcn));
}

void ScrambleService::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedAfter() && matchesFilter(createFileName(aFcn, "_after_", aTransform, "txt")))
        doFunction(const_cast<Fcn*>(aFcn));
}

void ScrambleService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedBefore() && matchesFilter(createFileName(aScope, "_before_", aTransform, "txt")))
        doScope(aScope);
}

void ScrambleService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedAfter() && matchesFilter(createFileName(aScope, "_after_", aTransform, "txt")))
        doScope(aScope);
}

void ScrambleService::doScope(const Scope* aScope) const {
    if (!aScope)
        return;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (cg_const_is_function(s))
            doFunction(Fcn::cast(static_cast<CG_Obj*>(s)));
}

void ScrambleService::doFunction(Fcn* aFcn) const {
    if (!aFcn) {
        client_assertion_failed(kPath, __LINE__, "aFcn");
        return;
    }
    Cfg* cfg = aFcn->cfg();
    if (!cfg || !cfg->isCore())
        return;
    if (fCount < fLimit) {
        ++fCount;
        if (fScrambleNodeList)
            scrambleNodeList(cfg);
        if (fScrambleLocalVars)
            scrambleLocalVariableDeclOrder(aFcn);
    }
    if (fIntroducePointers && !ScrambleTag::getTagIfReg(aFcn))
        introduceIntermediatePointers(aFcn);
}

void ScrambleService::scrambleNodeList(Cfg* aCfg) const {
    std::vector<Node*> nodes;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        nodes.push_back(n);
    if (nodes.empty())
        return;
    shuffle(nodes, fSeed);
    relink(aCfg, nodes);
    if (fVerbose)
        std::cerr << "... node list scrambled for " << nameOrNameless(aCfg->fcn()) << " count = " << fCount
                  << "\n";
}

void ScrambleService::canonicalizeNodeList(Cfg* aCfg) {
    if (!aCfg || !aCfg->firstNode())
        return;
    std::vector<Node*> order;
    order.reserve(static_cast<std::size_t>(aCfg->numNodes()));
    const unsigned stamp = aCfg->newWalkStamp();
    for (OrderedCfgNodeIterator<Node> it(aCfg); it.hasCurrent(); it.advance())
        if (!Cfg::stamped(it.current(), stamp)) {
            Cfg::stamp(it.current(), stamp);
            order.push_back(it.current());
        }
    // Nodes no walk reaches (marked ones, unreachable statements) keep their relative order after them:
    // the list must hold every node.
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (!Cfg::stamped(n, stamp))
            order.push_back(n);
    relink(aCfg, order);
}

void ScrambleService::scrambleLocalVariableDeclOrder(Fcn* aFcn) const {
    Scope* scope = aFcn->localScope();
    if (!scope)
        return;
    std::vector<Symbol*> symbols;
    std::vector<Symbol*> vars;
    for (Symbol* s = scope->head(); s; s = s->next()) {
        symbols.push_back(s);
        if (Var::isa(s))
            vars.push_back(s);
    }
    if (vars.size() < 2)
        return;
    for (std::size_t i = 0; i < symbols.size(); ++i)
        scope->remove(0);
    if (!(scope->head() == nullptr))
        client_assertion_failed(kPath, __LINE__, "scope->head() == 0");
    shuffle(vars, fSeed);
    Symbol* previous = nullptr;
    std::size_t nextVar = 0;
    for (Symbol* s : symbols) {
        Symbol* put = Var::isa(s) ? vars[nextVar++] : s;
        scope->insertAfter(previous, put);
        previous = put;
    }
    if (fVerbose)
        std::cerr << "... local var list scrambled for " << nameOrNameless(aFcn) << " count = " << fCount << "\n";
}

void ScrambleService::introduceIntermediatePointers(Fcn* aFcn) const {
    if (fVerbose)
        std::cerr << "... start pointer introduction for " << nameOrNameless(aFcn) << " count = " << fCount
                  << "\n";
    if (!aFcn || !aFcn->cfg()) {
        client_assertion_failed(kPath, __LINE__, aFcn ? "aFcn->cfg()" : "aFcn");
        return;
    }
    // Marked first: a function gets its pointers once, whatever comes of it.
    ScrambleTag::ensureCategoryRegistered(aFcn->ctx());
    ScrambleTag::getOrCreateTag(aFcn);
    IntermediatePointerIntroducer(aFcn, *this).run();
    if (fVerbose)
        std::cerr << "... introducePointers complete for " << nameOrNameless(aFcn) << " count = " << fCount
                  << "\n";
}

} // namespace CG
