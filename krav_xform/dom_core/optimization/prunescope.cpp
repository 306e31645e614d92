// Scope pruning. One run classifies every symbol of the scope tree (roots, candidates, kept), marks
// everything the live symbols reach, and hands the candidates left unmarked to the control. Types stand
// in no scope's list in this IR, so they are reached but never candidates.

#include "krav_xform/dom_core/optimization/prunescope.hpp"

#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/enumtypetools.hpp"

namespace CG {

namespace {
// False both for a symbol in no scope and for one that sits directly in a scope without a parent.
bool scopeHasParent(const Symbol* aSym) {
    return aSym->scope() && aSym->scope()->parent();
}
} // namespace

bool PruneScopeControl::isRoot(Symbol* aSym) {
    return aSym->isExported();
}

bool PruneScopeControl::mayBePruned(Symbol*) {
    return true;
}

// Functions stay whether exported or not, so whatever their bodies name counts as used.
bool StdPruneScopeControl::isRoot(Symbol* aSym) {
    return Fcn::isa(aSym) || aSym->isExported() || !scopeHasParent(aSym);
}

bool StdPruneScopeControl::mayBePruned(Symbol* aSym) {
    return scopeHasParent(aSym) && (fPruneVars || !Var::isa(aSym));
}

// Unused symbols are moved, not destroyed: they gather in a junk scope made on the first call,
// which takes its pool from that first symbol's scope.
void StdPruneScopeControl::pruneUnusedSymbol(Symbol* aSym) {
    if (!fJunkScope)
        fJunkScope = cg_scope_create_in_ctx(fCtx, nullptr, "JunkScope", aSym->scope() ? aSym->scope()->pool() : nullptr);
    if (Var* v = Var::cast(aSym))
        v->move(fJunkScope);
    else
        cg_symbol_move_to_new_scope(aSym, fJunkScope);
}

// Resetting the pointer makes a second call do nothing and lets a later prune start a new junk
// scope.
void StdPruneScopeControl::cleanup() {
    if (fJunkScope) {
        cg_scope_destroy(fJunkScope);
        fJunkScope = nullptr;
    }
}

struct DomCPruneScopeControl::Impl {
    Impl(CG_Ctx* aCtx, bool aPruneVars) : fStd(aCtx, aPruneVars) {}
    StdPruneScopeControl fStd;
    std::unordered_set<Type*> fPrunedEnumTypes;
    // Insertion order of the types, so that finalize does not depend on addresses.
    std::vector<Type*> fHeldTypes;
    // Enum constants held back until finalize, by type; a constant's fate hangs on whether its
    // type goes too, and the type may be handed over after it.
    std::unordered_map<Type*, std::list<Const*>> fDeferredEnumConsts;
};

DomCPruneScopeControl::DomCPruneScopeControl(CG_Ctx* aCtx, bool aPruneVars) : fImpl(new Impl(aCtx, aPruneVars)) {}

DomCPruneScopeControl::~DomCPruneScopeControl() {
    delete fImpl;
}

bool DomCPruneScopeControl::isRoot(Symbol* aSym) {
    return fImpl->fStd.isRoot(aSym);
}

bool DomCPruneScopeControl::mayBePruned(Symbol* aSym) {
    return fImpl->fStd.mayBePruned(aSym);
}

// A lowered enum type is noted and then moved at once; a canonical-sized enum constant is only
// queued. Everything else goes straight to the standard control.
void DomCPruneScopeControl::pruneUnusedSymbol(Symbol* aSym) {
    if (Type* t = Type::cast(aSym); t && EnumTypeTools::isLoweredEnumType(t)) {
        fImpl->fPrunedEnumTypes.insert(t);
    } else if (Const* k = Const::cast(aSym); k && EnumTypeTools::isCanonicalSizedEnumConst(k)) {
        auto [it, fresh] = fImpl->fDeferredEnumConsts.try_emplace(k->type());
        // One entry per type: three constants of the same type give one element here and a list of
        // three, so finalize handles each constant once.
        if (fresh)
            fImpl->fHeldTypes.push_back(k->type());
        it->second.push_back(k);
        return;
    }
    fImpl->fStd.pruneUnusedSymbol(aSym);
}

// Constants whose type was not pruned in this run stay in their scope; the rest follow their type.
// The tables are emptied so that a further run with this control starts afresh.
void DomCPruneScopeControl::finalize() {
    for (Type* t : fImpl->fHeldTypes)
        if (fImpl->fPrunedEnumTypes.count(t))
            for (Const* k : fImpl->fDeferredEnumConsts[t])
                fImpl->fStd.pruneUnusedSymbol(k);
    fImpl->fPrunedEnumTypes.clear();
    fImpl->fHeldTypes.clear();
    fImpl->fDeferredEnumConsts.clear();
    fImpl->fStd.finalize();
}

namespace {

class TypesOnlyControl final : public StdPruneScopeControl {
  public:
    explicit TypesOnlyControl(CG_Ctx* aCtx) : StdPruneScopeControl(aCtx, false) {}
    // For anything but a type the answer here makes no difference to collect: mayBePruned refuses
    // it, which already puts it among the live symbols.
    bool isRoot(Symbol* aSym) override {
        if (Fcn::isa(aSym))
            return aSym->isExported() || IntrinsicFcn::isa(aSym);
        return !scopeHasParent(aSym);
    }
    bool mayBePruned(Symbol* aSym) override { return Type::isa(aSym) && scopeHasParent(aSym); }
};

class PruneRun {
  public:
    PruneRun(Scope* aScope, PruneScopeControl* aControl) : fScope(aScope), fControl(aControl) {}

    // Classification must be complete before marking starts: reach takes a symbol out of the
    // candidates only once, so one added after its visit would be pruned although it is used.
    int run() {
        collect();
        for (std::size_t i = 0; i < fLive.size(); ++i)
            mark(fLive[i]);
        int count = 0;
        // Walks the vector, not the set, so that symbols are handed over in scope order and not by
        // address. The control may move them freely, since no scope list is being walked now.
        for (Symbol* s : fCandidateOrder)
            if (fCandidates.count(s)) {
                fControl->pruneUnusedSymbol(s);
                // Counts symbols handed to the control, including enum constants that it may later
                // leave in place.
                ++count;
            }
        fControl->finalize();
        return count;
    }

  private:
    void collect() {
        std::vector<Scope*> tops;
        // For a root scope the child trees are taken one by one, so symbols listed directly in the
        // root are neither live nor candidates.
        if (fScope->isRoot())
            for (Scope* c = fScope->firstChild(); c; c = c->nextSibling())
                tops.push_back(c);
        else
            tops.push_back(fScope);
        for (Scope* t : tops)
            forEachSymbolInScopeTree(t, [&](Symbol* aSym) {
                if (!Var::isa(aSym) && !Const::isa(aSym) && !Type::isa(aSym))
                    return;
                if (fControl->isRoot(aSym) || !fControl->mayBePruned(aSym)) {
                    fLive.push_back(aSym);
                } else {
                    fCandidates.insert(aSym);
                    fCandidateOrder.push_back(aSym);
                }
            });
    }

    // True only on the first visit, which ends the marking on cycles such as two functions that
    // name each other.
    bool reach(Symbol* aSym) {
        if (!fVisited.insert(aSym).second)
            return false;
        fCandidates.erase(aSym);
        return true;
    }

    // An explicit work list: chains of symbols (a variable's constant, its type ...) cost no stack.
    void mark(Symbol* aRoot) {
        std::vector<Symbol*> work{aRoot};
        while (!work.empty()) {
            Symbol* s = work.back();
            work.pop_back();
            // Null entries are dropped here, so the pushes below need no checks, for instance for
            // a variable without an initial value.
            if (!s || !reach(s))
                continue;
            if (Fcn* f = Fcn::cast(s)) {
                // When pruning a subtree, a function outside it counts as reached but its body and
                // parameters are not followed. Under a root scope the test is skipped and every
                // function reached is walked.
                if (!fScope->isRoot() && !inTree(f))
                    continue;
                if (f->ioScope())
                    for (Symbol* p = f->ioScope()->head(); p; p = p->next())
                        work.push_back(p);
                // The nodes name their variables and constants; auxiliary words hold plain numbers here.
                if (Cfg* cfg = f->cfg())
                    for (Node* n = cfg->firstNode(); n; n = n->next()) {
                        if (VarExpr* v = VarExpr::cast(n))
                            work.push_back(v->var());
                        else if (ConstExpr* k = ConstExpr::cast(n))
                            work.push_back(k->value());
                    }
            } else if (Var* v = Var::cast(s)) {
                work.push_back(v->initialValue());
            }
        }
    }

    bool inTree(const Fcn* aFcn) const {
        for (const Scope* s = aFcn->scope(); s; s = s->parent())
            if (s == fScope)
                return true;
        return false;
    }

    Scope* fScope;
    PruneScopeControl* fControl;
    std::unordered_set<Symbol*> fCandidates;
    std::vector<Symbol*> fCandidateOrder;
    std::vector<Symbol*> fLive;
    std::unordered_set<Symbol*> fVisited;
};

} // namespace

int pruneScope(PruneScopeControl* aControl, Scope* aScope) {
    if (!aControl || !aScope)
        return 0;
    return PruneRun(aScope, aControl).run();
}

int pruneScope(Scope* aScope, bool aPruneVars) {
    if (!aScope)
        return 0;
    StdPruneScopeControl control(aScope->ctx(), aPruneVars);
    return pruneScope(&control, aScope);
}

int pruneOnlyTypes(Scope* aScope) {
    if (!aScope)
        return 0;
    TypesOnlyControl control(aScope->ctx());
    return pruneScope(&control, aScope);
}

int pruneScopeTypes(Scope* aScope) {
    return pruneOnlyTypes(aScope);
}

void transform::PruneScope::processScope(Scope* aScope) const {
    // A control that was set takes precedence, and fPruneVars then has no effect. The count is
    // that of the latest scope processed, not a sum.
    fCount = fControl ? pruneScope(fControl, aScope) : pruneScope(aScope, fPruneVars);
}

} // namespace CG
