// The records of a program's functions, and prototype information (see modrefinfo.hpp).
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"

#include "krav_xform/dom_core/service/transformlogservice.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/tag/weakptr.hpp"

namespace CG {

// Stores the records of a program's functions, along with structure trees, statement orders and
// lists of non-local variables that would be costly to build again. Each kept item carries a count
// of the body's edits and is used only while that count still matches. Trees and orders are owned
// here until they are taken, replaced or destroyed with the object. A function without a record is
// answered with a cautious one that is not stored. Prototype information refers to its function
// weakly, so the function may be deleted first.
ModRefInfo::ModRefInfo(CG_Ctx* aCtx, MemPool* aPool)
    : fCtx(aCtx), fPool(aPool ? aPool : aCtx->pool0()), fFcnModRefInfo(aCtx), fTrees(fPool), fTreeStamps(fPool),
      fOrders(fPool), fOrderStamps(fPool) {}

// The maps hold plain pointers, so trees and orders that nobody took have to be freed here.
ModRefInfo::~ModRefInfo() {
    for (ConstMapIterator<Fcn*, Pst*> it(&fTrees); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    for (ConstMapIterator<Fcn*, Array<Stmt*>*> it(&fOrders); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    fPool = nullptr;
}

namespace {
// Edits of the body alone: the shared objects' edits (function flags, new variables) that the
// modification count also takes in leave a structure tree as it was.
std::uint64_t bodyEdits(const Cfg* aCfg) {
    // With a count of 50 of which 20 are shared edits the result is 30; a new variable that moves
    // them to 51 and 21 leaves it at 30.
    return aCfg->modCount() - (aCfg->ctx() ? aCfg->ctx()->sharedEdits() : 0);
}

// Hands aFcn's kept item over when its body is unchanged since it was kept, it belongs to that body
// (aOfBody) and lives in aPool; otherwise frees it. Either way the records keep it no longer.
template <class T, class OfBody>
T* takeKept(IdMap<Fcn*, T*>& aItems, IdMap<Fcn*, std::uint64_t>& aStamps, Fcn* aFcn, MemPool* aPool,
            OfBody aOfBody) {
    T* item = nullptr;
    if (!aFcn || !aItems.get(aFcn, item))
        return nullptr;
    std::uint64_t stamp = 0;
    aStamps.get(aFcn, stamp);
    // Removed before the item is tested, so neither the handover nor the deletion leaves a pointer
    // behind in the map.
    aItems.remove(aFcn);
    aStamps.remove(aFcn);
    Cfg* cfg = aFcn->cfg();
    // The pool has to match because the caller goes on to own the item and expects it in its own
    // pool.
    if (cfg && aOfBody(item, cfg) && stamp == bodyEdits(cfg) && item->pool() == aPool)
        return item;
    poolDelete(item);
    return nullptr;
}
} // namespace

// The tree stays owned here. A later call after an edit of the body deletes it, so the pointer
// must not be held across edits.
Pst* ModRefInfo::structureTree(Fcn* aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    Pst* pst = nullptr;
    std::uint64_t stamp = 0;
    // Comparing the body as well as the stamp catches a function given another body whose edit
    // count happens to be equal.
    if (fTrees.get(aFcn, pst) && cfg && pst->cfg() == cfg && fTreeStamps.get(aFcn, stamp) &&
        stamp == bodyEdits(cfg))
        return pst;
    if (pst)
        poolDelete(pst);
    // The walk over the tree takes the order its building made.
    pst = new (fPool) Pst(aFcn, fPool, Pst::PST_MAXIMAL_BLOCKS, true);
    fTrees.put(aFcn, pst);
    fTreeStamps.put(aFcn, cfg ? bodyEdits(cfg) : 0);
    return pst;
}

Pst* ModRefInfo::takeStructureTree(Fcn* aFcn, MemPool* aPool) {
    return takeKept(fTrees, fTreeStamps, aFcn, aPool, [](Pst* aPst, Cfg* aCfg) { return aPst->cfg() == aCfg; });
}

// Takes over ownership of aOrder and frees the order kept before it.
void ModRefInfo::keepTopologicalOrder(Fcn* aFcn, Array<Stmt*>* aOrder) {
    Array<Stmt*>* old = nullptr;
    if (fOrders.get(aFcn, old))
        poolDelete(old);
    fOrders.put(aFcn, aOrder);
    fOrderStamps.put(aFcn, aFcn->cfg() ? bodyEdits(aFcn->cfg()) : 0);
}

Array<Stmt*>* ModRefInfo::takeTopologicalOrder(Fcn* aFcn, MemPool* aPool) {
    // An order does not know which body it came from, so the stamp and the pool alone decide.
    return takeKept(fOrders, fOrderStamps, aFcn, aPool, [](Array<Stmt*>*, Cfg*) { return true; });
}

void ModRefInfo::keepNonLocalVars(Fcn* aFcn, std::vector<Var*>&& aVars) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (cfg)
        fNonLocalVars[aFcn] = KeptVars{cfg, bodyEdits(cfg), std::move(aVars)};
}

// The result points into the kept entry, so keeping a new list for the same function changes what
// it refers to.
const std::vector<Var*>* ModRefInfo::keptNonLocalVars(Fcn* aFcn) const {
    auto it = aFcn ? fNonLocalVars.find(aFcn) : fNonLocalVars.end();
    if (it == fNonLocalVars.end())
        return nullptr;
    const Cfg* cfg = aFcn->cfg();
    return cfg && cfg == it->second.fCfg && bodyEdits(cfg) == it->second.fBodyEdits ? &it->second.fVars
                                                                                    : nullptr;
}

// A record made here is not entered in the map: each lookup of an unrecorded function makes
// another, and changes to it are lost unless the caller inserts it.
Ref<FunctionModRefInfo> ModRefInfo::lookup(Fcn* aFcn) {
    if (!aFcn)
        return Ref<FunctionModRefInfo>::make(fPool, fCtx, fPool);
    if (Ref<FunctionModRefInfo> info = fFcnModRefInfo.get(aFcn))
        return info;
    Ref<FunctionModRefInfo> info(fPool, FunctionModRefInfo::createInfoForUnknownFunction(aFcn, fPool));
    if (info->getGlobals()->containsAllInCategory(Any))
        TransformLogService::log(std::string("Global Dependent Unknown Function ModRefInfo - ") +
                                     (aFcn->name() ? aFcn->name() : ""),
                                 1);
    return info;
}

// One missing or outdated record makes the whole scope invalid. The full modification count is
// compared, so shared edits count here, unlike for the kept trees and orders. Functions without a
// body are not checked.
bool ModRefInfo::isModRefValidForScope(Scope* aScope) const {
    for (ScopeTreeSymbolIterator it(aScope); it.hasCurrent(); it.advance()) {
        if (!cg_const_is_function(it.current()))
            continue;
        Fcn* f = static_cast<Fcn*>(static_cast<Const*>(it.current()));
        if (Cfg* cfg = f->cfg()) {
            Ref<FunctionModRefInfo> info = fFcnModRefInfo.get(f);
            if (!info || info->modCounter() != cfg->modCount())
                return false;
        }
    }
    return true;
}

std::string ModRefInfo::toString() const {
    std::string s;
    for (auto it = fFcnModRefInfo.iterator(); it.hasCurrent(); it.advance())
        s += it.currentValue()->toString() + "\n";
    return s;
}

void ModRefInfo::updateFcnSideEffectFlags() {
    for (auto it = fFcnModRefInfo.iterator(); it.hasCurrent(); it.advance())
        it.currentValue()->updateSideEffectFlags();
}

PrototypeInformation::PrototypeInformation(Fcn* aPrototype) {
    if (!aPrototype)
        return;
    fObj = aPrototype;
    fCtx = aPrototype->ctx();
    fId = WeakPtrTag::idOf(aPrototype);
}

Fcn* PrototypeInformation::getPrototype() const {
    // The tag is checked before the object is examined, as the function may have been deleted
    // since. A null prototype leaves fObj unset and gives null as well.
    if (!fObj || !WeakPtrTag::carries(fObj, fCtx, fId))
        return nullptr;
    return cg_const_is_function(fObj) ? fObj : nullptr;
}

} // namespace CG
