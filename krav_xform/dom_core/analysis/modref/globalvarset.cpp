// Sets of non-local variables with their mod-ref categories (see modrefinfo.hpp).
#include <set>

#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
// Keeps a bit mask of categories for each non-local variable, together with a separate mask of
// categories that hold for every variable. Queries look at the mask for all variables first and at
// the single entries after it. Adding reports whether anything changed, which the function records
// use to decide whether to update callers. Copies of a set share one map until copy gives the
// target a map of its own.
const char kPath[] = "dom_core/analysis/modref/globalvarset";
}

GlobalVarSet::GlobalVarSet(CG_Ctx* aCtx) {
    if (!aCtx) {
        client_assertion_failed(kPath, 30, "aCtx != 0");
        return;
    }
    fVars = Ref<VarMap>::make(aCtx->pool0(), aCtx);
}

// Starts with the non-local variables under the scope, marked as present but in no category yet.
GlobalVarSet::GlobalVarSet(Scope* aGlobalScope, const ModRefInfo* aKnown) {
    if (!aGlobalScope) {
        client_assertion_failed(kPath, 38, "aGlobalScope != 0");
        return;
    }
    fVars = Ref<VarMap>::make(aGlobalScope->ctx()->pool0(), aGlobalScope->ctx());
    addNonLocalVarsToSet(aGlobalScope, aKnown);
}

bool GlobalVarSet::add(Var* aVar, unsigned aCategory) {
    // Any is for queries only; storing it would put the variable in several categories at once.
    if (aCategory == Any) {
        client_assertion_failed(kPath, 52, "aInformation != VariableModRefInfo::Any");
        return false;
    }
    if (!aVar || containsVarInCategory(aVar, aCategory))
        return false;
    unsigned long long m = mask(aVar) | aCategory;
    // A kill takes away an exposure noted earlier. An exposure added after the kill sets the bit
    // again, so the order of the calls matters.
    if (aCategory == Kill)
        m &= ~static_cast<unsigned long long>(UpwardsExposed);
    setMask(aVar, m);
    return true;
}

bool GlobalVarSet::addAll(const GlobalVarSet* aOther, unsigned aCategory) {
    if (!aOther || aOther == this || containsAllInCategory(aCategory))
        return false;
    if (aOther->containsAllInCategory(aCategory)) {
        setContainsAllInCategory(aCategory);
        // Certain to be a change, because the test above has already returned if this set covered
        // the category.
        return true;
    }
    auto enter = [&](auto aIt) {
        bool changed = false;
        for (; aIt.hasCurrent(); aIt.advance()) {
            const unsigned long long m = aIt.currentValue();
            // An entry that is merely present has no category of its own and is entered in
            // whichever one is asked for. This lets a plain list of variables be added as, say,
            // written.
            if (m == Present || (m & aCategory))
                changed |= add(aIt.currentKey(), aCategory);
        }
        return changed;
    };
    // Copies share one map: entering variables would then change the map walked.
    return aOther->fVars.get() == fVars.get() ? enter(aOther->iterator()) : enter(aOther->fastIterator());
}

bool GlobalVarSet::containsCategory(unsigned aCategory) const {
    if (containsAllInCategory(aCategory))
        return true;
    for (VarMap::MapIterator it = fastIterator(); it.hasCurrent(); it.advance())
        if (it.currentValue() & aCategory)
            return true;
    return false;
}

bool GlobalVarSet::containsVarInCategory(const Var* aVar, unsigned aCategory) const {
    if (!aVar)
        return false;
    const unsigned long long m = mask(aVar);
    if (containsAllInCategory(aCategory)) {
        // A variable killed before it is read is not exposed, even when every variable may be.
        if (aCategory == UpwardsExposed)
            return (m & Kill) == 0;
        return true;
    }
    return (m & aCategory) != 0;
}

void GlobalVarSet::copy(const GlobalVarSet* aSource, PrototypeInformation* aPrototypeInformation) {
    if (!aPrototypeInformation) {
        client_assertion_failed(kPath, 120, "aPrototypeInformation != nullptr");
        return;
    }
    if (!aSource || aSource == this)
        return;
    // A map of our own: filling it must not change the function's record behind the source.
    CG_Ctx* ctx = aSource->fVars->ctx();
    // The source holds its own reference to the old map, so it can still be walked below even if
    // both sets shared it.
    fVars = Ref<VarMap>::make(ctx->pool0(), ctx);
    for (VarMap::MapIterator it = aSource->fastIterator(); it.hasCurrent(); it.advance())
        setMask(it.currentKey(), it.currentValue());
    // The replacement gets the mask of the variable it stands in for, and the replaced variable
    // keeps its entry. Pairs without a replacement are skipped.
    for (const auto& [replaced, replacement] : aPrototypeInformation->getVarReplacementMap())
        if (replacement && fVars->contains(replaced))
            setMask(replacement, mask(replaced));
    fContainsAll = aSource->fContainsAll;
}

std::string GlobalVarSet::toString(unsigned aCategory) const {
    // The ordered set makes the text independent of the map's order; variables with the same name
    // appear once.
    std::set<std::string> names;
    for (VarMap::MapIterator it = fastIterator(); it.hasCurrent(); it.advance())
        if (it.currentValue() & aCategory) {
            const char* n = it.currentKey()->name();
            names.insert(n ? n : "");
        }
    if (containsAllInCategory(aCategory))
        return "ALL VARS { }";
    std::string s = "{ ";
    for (const std::string& n : names)
        s += n + " ";
    return s + "}";
}

// Collects in two passes: variables declared in scopes that belong to no function, then variables
// that function bodies use without owning them. setMask replaces the whole mask, so this has to
// run before any categories are entered.
void GlobalVarSet::addNonLocalVarsToSet(Scope* aScope, const ModRefInfo* aKnown) {
    for (ScopeChildTreeIterator it(aScope); it.hasCurrent(); it.advance()) {
        Scope* s = it.current();
        if (s->fcn())
            continue;
        for (Symbol* sym = s->head(); sym; sym = sym->next())
            if (Var::isa(sym))
                setMask(static_cast<Var*>(sym), Present);
    }
    for (ScopeTreeSymbolIterator it(aScope); it.hasCurrent(); it.advance()) {
        if (!cg_const_is_function(it.current()))
            continue;
        Fcn* f = static_cast<Fcn*>(static_cast<Const*>(it.current()));
        // A list kept from an earlier walk is returned only while the body is unchanged, and it
        // saves going over all its nodes again.
        if (const std::vector<Var*>* known = aKnown ? aKnown->keptNonLocalVars(f) : nullptr) {
            for (Var* v : *known)
                setMask(v, Present);
            continue;
        }
        if (Cfg* cfg = f->cfg())
            for (Node* n = cfg->firstNode(); n; n = n->next()) {
                // Only a hint to the cache. A prefetch does not fault, so the address need not
                // belong to a node.
                __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
                if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() && f->isNonLocalVar(ve->var()))
                    setMask(ve->var(), Present);
            }
    }
}

} // namespace CG
