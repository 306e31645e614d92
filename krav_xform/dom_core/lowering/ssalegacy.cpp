// The older entry points of SSA over a scope: SSA form in and out for every function but the
// initialisation function, with the map from each pre-SSA variable to the SSA variables made for it,
// and the upkeep of that map and of the client's per-variable lists of values.

#include "kq/console.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
#define LEGACY_CHECK(cond, text) ssawalk::check((cond), __LINE__, text)

const char* nameOf(const Var* aVar) {
    const char* n = aVar ? aVar->name() : nullptr;
    return n ? cg_string_toascii(n) : "";
}

bool listHolds(const IdLinkedList<Var*>* aList, Var* aVar) {
    for (LinkedListIterator<Var*, IdComparator<Var*>> it(*aList, false); it.hasCurrent(); it.advance())
        if (it.current() == aVar)
            return true;
    return false;
}

// Every variable that a graph of a function of the scope names.
void usedVars(Scope* aScope, IdSet<Var*>* aUsed) {
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        if (!aFcn->cfg())
            return;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() && !n->markedForDeletion())
                aUsed->put(ve->var());
    });
}
} // namespace

void SSA::cg_perform_ssa(MemPool* aPool, Scope* aScope, void (*aOutVarFcn)(Fcn*, IdSet<Var*>*), Const* aInitFcn,
                         SSAVarMap* aSsaVarMap, bool aProcessMatrices, bool aAllOrNothing) {
    Fcn* init = Fcn::cast(aInitFcn);
    ScopeSSA scopeSSA(aPool, aScope, aOutVarFcn ? aOutVarFcn : &cg_ssa_output_vars, init, aProcessMatrices);
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        if (aFcn == init || !aFcn->cfg())
            return;
        SSA* ssa = scopeSSA.createSSA(aFcn, aAllOrNothing ? ScopeSSA::AllOrNothing : ScopeSSA::Partial, nullptr);
        if (!ssa)
            return;
        ssa->postSSA(false);
        aFcn->cfg()->setInSsaForm(false);
        for (ConstMapIterator<Var*, IdSet<Var*>*> it(ssa->getVarMapping()); it.hasCurrent(); it.advance()) {
            Var* orig = it.currentKey();
            IdLinkedList<Var*>* list = nullptr;
            if (!aSsaVarMap->get(orig, list)) {
                list = new (aPool) IdLinkedList<Var*>(aPool);
                aSsaVarMap->put(orig, list);
            }
            if (!LEGACY_CHECK(list != nullptr, "varset"))
                continue;
            for (ConstMapIterator<Var*, Var*> v(it.currentValue()); v.hasCurrent(); v.advance())
                if (!listHolds(list, v.currentKey()))
                    list->append(v.currentKey());
        }
        poolDelete(ssa);
    });
}

void SSA::cg_update_ssavarmap(MemPool* aPool, Scope* aScope, SSAVarMap* aSsaVarMap) {
    IdSet<Var*> used(aPool);
    usedVars(aScope, &used);
    std::vector<Var*> obsolete;
    for (ConstMapIterator<Var*, IdLinkedList<Var*>*> it(aSsaVarMap); it.hasCurrent(); it.advance()) {
        IdLinkedList<Var*>* list = it.currentValue();
        std::vector<Var*> gone;
        bool anyUsed = false;
        for (LinkedListIterator<Var*, IdComparator<Var*>> v(*list, false); v.hasCurrent(); v.advance()) {
            if (used.contains(v.current()))
                anyUsed = true;
            else
                gone.push_back(v.current());
        }
        // An entry goes only when neither the variable nor any of its versions occurs any more: the
        // versions still used keep what the client knows of the variable.
        if (!used.contains(it.currentKey()) && !anyUsed) {
            obsolete.push_back(it.currentKey());
            continue;
        }
        for (Var* v : gone)
            list->remove(v);
    }
    for (Var* o : obsolete) {
        IdLinkedList<Var*>* list = nullptr;
        if (!LEGACY_CHECK(aSsaVarMap->get(o, list), "aSsaVarMap->containsKey(obsoleteVar)"))
            continue;
        poolDelete(list);
        aSsaVarMap->remove(o);
    }
}

void SSA::cg_fix_ssa_state_vars(MemPool* aPool, Scope* aScope, VarEnumMap* aVarEnumMap, SSAVarMap* aSsaVarMap) {
    IdSet<Var*> used(aPool);
    usedVars(aScope, &used);
    cg_in_add_varenum_map(aPool, aVarEnumMap, aSsaVarMap, &used);
}

void SSA::cg_in_add_varenum_map(MemPool* aPool, VarEnumMap* aVarEnumMap, SSAVarMap* aSsaVarMap, IdSet<Var*>* aUsedVars) {
    IdMap<Var*, IdLinkedList<Const*>*> templist(aPool);
    for (ConstMapIterator<Var*, IdLinkedList<Const*>*> it(aVarEnumMap); it.hasCurrent(); it.advance()) {
        Var* orig = it.currentKey();
        IdLinkedList<Var*>* versions = nullptr;
        // The variable itself may be gone from the code while its versions are used.
        if (!aSsaVarMap->get(orig, versions) || !versions)
            continue;
        for (LinkedListIterator<Var*, IdComparator<Var*>> v(*versions, false); v.hasCurrent(); v.advance()) {
            Var* shadowVar = v.current();
            if (!shadowVar || shadowVar == orig || !aUsedVars->contains(shadowVar))
                continue;
            if (aVarEnumMap->containsKey(shadowVar)) {
                oqPrintf(" note - %p (%s) already in list (under %p (%s))\n", static_cast<void*>(shadowVar),
                         nameOf(shadowVar), static_cast<void*>(orig), nameOf(orig));
                continue;
            }
            if (LEGACY_CHECK(!templist.containsKey(shadowVar), "! templist.containsKey(shadowVar)"))
                templist.put(shadowVar, it.currentValue());
        }
    }
    for (ConstMapIterator<Var*, IdLinkedList<Const*>*> it(&templist); it.hasCurrent(); it.advance())
        aVarEnumMap->put(it.currentKey(), it.currentValue());
}

void SSA::cg_get_init_vars(MemPool* aPool, Const* aInitFcn, IdSet<Var*>* aInitVars, bool aProcessMatrices) {
    Fcn* init = Fcn::cast(aInitFcn);
    if (!init || !init->cfg())
        return;
    IdSet<VarExpr*> defs(aPool);
    IdSet<DerefExpr*> uses(aPool);
    for (Node* n = init->cfg()->firstNode(); n; n = n->next()) {
        Stmt* s = Stmt::cast(n);
        if (!s || s->markedForDeletion())
            continue;
        for (int i = 0; i < s->numInData(); ++i)
            if (s->inData(i))
                getDefsAndUses(&defs, s->inData(i), &uses, nullptr, aProcessMatrices);
    }
    for (ConstMapIterator<VarExpr*, VarExpr*> it(&defs); it.hasCurrent(); it.advance())
        if (it.currentKey()->var())
            aInitVars->put(it.currentKey()->var());
}

namespace {
// What makes a variable unfoldable, as the value assigned to it or as the first consumer of its read.
bool unfoldableKind(const Node* aNode) {
    return IfStmt::isa(aNode) || SwitchStmt::isa(aNode) || ConditionalExpr::isa(aNode) ||
           LogicalOrExpr::isa(aNode) || LogicalAndExpr::isa(aNode) || LogicalNotExpr::isa(aNode) ||
           BitwiseOrExpr::isa(aNode) || BitwiseXorExpr::isa(aNode) || BitwiseAndExpr::isa(aNode) ||
           BitwiseNotExpr::isa(aNode) || EqualExpr::isa(aNode) || NotEqualExpr::isa(aNode) || LessExpr::isa(aNode) ||
           LessOrEqualExpr::isa(aNode) || GreaterExpr::isa(aNode) || GreaterOrEqualExpr::isa(aNode) ||
           ShiftLeftExpr::isa(aNode) || ShiftRightExpr::isa(aNode) || ShiftRightLogicalExpr::isa(aNode) ||
           ShiftRightArithmeticExpr::isa(aNode) || RotateLeftExpr::isa(aNode) || RotateRightExpr::isa(aNode) ||
           SliceExpr::isa(aNode) || LeftExtendExpr::isa(aNode) || RightExtendExpr::isa(aNode) ||
           OrReduceExpr::isa(aNode) || AndReduceExpr::isa(aNode) || XorReduceExpr::isa(aNode);
}
} // namespace

void SSA::cg_clear_temp_flags_for_unfoldable_vars(Cfg* aCfg) {
    if (!aCfg)
        return;
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        if (AssignExpr* a = AssignExpr::cast(n)) {
            VarExpr* lhs = VarExpr::cast(a->inData(0));
            Node* value = a->inData(1);
            if (lhs && lhs->var() && value && (unfoldableKind(value) || StripExpr::isa(value)))
                lhs->var()->setIsTemp(false);
            continue;
        }
        DerefExpr* d = DerefExpr::cast(n);
        VarExpr* ve = d ? VarExpr::cast(d->inData(0)) : nullptr;
        if (!ve || !ve->var())
            continue;
        Node* consumer = d->outData();
        while (consumer && (CastExpr::isa(consumer) || StripExpr::isa(consumer)))
            consumer = consumer->outData();
        if (consumer && unfoldableKind(consumer))
            ve->var()->setIsTemp(false);
    }
}

void SSA::cg_print_varmap(SSAVarMap* aSsaVarMap) {
    oqPrintf("Dumping SSA Var Mapping:\n\n");
    for (ConstMapIterator<Var*, IdLinkedList<Var*>*> it(aSsaVarMap); it.hasCurrent(); it.advance()) {
        if (!it.currentKey())
            continue;
        oqPrintf("For original var (%p):\n", static_cast<void*>(it.currentKey()));
        if (!it.currentValue())
            continue;
        for (LinkedListIterator<Var*, IdComparator<Var*>> v(*it.currentValue(), false); v.hasCurrent(); v.advance())
            if (v.current())
                oqPrintf("\t (%p):\n", static_cast<void*>(v.current()));
    }
}

} // namespace CG
