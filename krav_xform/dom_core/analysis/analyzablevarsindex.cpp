// The dense variable numbering of a function (see analyzablevarsindex.hpp).
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"

#include <cstring>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
// Gives the analyzable variables of one function consecutive numbers from 0 and maps both ways
// between variable and number. The base constructor does the work: it settles the requested set,
// gets alias information, walks the statements, then adds requested variables and parameters the
// walk did not number. The derived class then groups the finished numbering into type classes.
// Nearly everything lives in a pool owned by the index, so destructors must finish with pool
// objects before that pool is destroyed.
const char kPath[] = "dom_core/analysis/analyzablevarsindex";

// Makes room for one more entry at position aSize, so it must run before the store. Capacity goes
// 0, 16, 32 and so on: with 16 entries in 16 slots the next call allocates 32 and copies the 16
// pointers. aData may move, so no pointer into the old array may be kept across a call.
void growInto(MemPool* aPool, Var**& aData, int& aCapacity, int aSize) {
    if (aSize < aCapacity)
        return;
    const int capacity = aCapacity ? aCapacity * 2 : 16;
    Var** data = static_cast<Var**>(
        mempool_alloc_fast(aPool, sizeof(Var*) * static_cast<unsigned long long>(capacity)));
    if (aSize)
        std::memcpy(data, aData, sizeof(Var*) * static_cast<size_t>(aSize));
    if (aData)
        mempool_recycle(aData);
    aData = data;
    aCapacity = capacity;
}

void addScopeVars(Scope* aScope, IdSet<Var*>* aSet) {
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (Var::isa(sym))
            aSet->put(static_cast<Var*>(sym));
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        addScopeVars(c, aSet);
}
} // namespace

// Numbers follow first appearance in topological statement order; requested variables, inputs and
// outputs not met there come after, in that order. A requested set passed in is borrowed and must
// outlive its use here; a null one is replaced by an owned set of the variables in the local scope
// tree.
AnalyzableVarsIndex::AnalyzableVarsIndex(Fcn* aFcn, ModRefInfo* aModRefInfo, IdSet<Var*>* aRequested,
                                         GlobalsMode aGlobals)
    : fPool(cg_pool_create_(aFcn->ctx(), kPath, 143)), fFcn(aFcn), fModRefInfo(aModRefInfo),
      fAnalyzeGlobals(aGlobals), fRequested(aRequested), fOwnsRequested(aRequested == nullptr),
      fNumbers(new (fPool) IdMap<Var*, int>(fPool)) {
    if (!fModRefInfo && aFcn->ctx() && aFcn->ctx()->getModRefManager() && aFcn->scope()) {
        fHeldModRef = getModRefInfo(aFcn->scope(), fPool);
        fModRefInfo = fHeldModRef.get();
    }
    if (!(fAnalyzeGlobals == DONT_ANALYZE_GLOBALS || fModRefInfo))
        client_assertion_failed(kPath, 151, "fAnalyzeGlobals == DONT_ANALYZE_GLOBALS || fModRefInfo");
    if (fOwnsRequested) {
        fRequested = new (fPool) IdSet<Var*>(fPool);
        if (aFcn->localScope())
            addScopeVars(aFcn->localScope(), fRequested);
    }
    Ref<Alias> alias;
    if (aFcn->cfg())
        alias = AnalysisManager::getAlias(aFcn, fPool, Alias::DefaultOptions);
    // Repeated offers of a variable are harmless, since one that has a number is skipped. Without
    // a graph there is no alias information, and then no variable is rejected as aliased.
    auto admit = [&](Var* aVar) {
        if (!aVar || fNumbers->containsKey(aVar))
            return;
        if (alias.get() && alias->mayBeAliased(aVar))
            return;
        number(aVar);
    };
    if (Cfg* cfg = aFcn->cfg()) {
        Array<Stmt*>* order = cfg->topological(fPool);
        // Explicit stack: operand trees can be deep.
        Node** stack = nullptr;
        int depth = 0, capacity = 0;
        for (int i = 0; i < order->size(); ++i) {
            auto push = [&](Node* aNode) {
                if (depth == capacity) {
                    const int c = capacity ? capacity * 2 : 64;
                    Node** s = static_cast<Node**>(
                        mempool_alloc_fast(fPool, sizeof(Node*) * static_cast<unsigned long long>(c)));
                    if (depth)
                        std::memcpy(s, stack, sizeof(Node*) * static_cast<size_t>(depth));
                    if (stack)
                        mempool_recycle(stack);
                    stack = s, capacity = c;
                }
                stack[depth++] = aNode;
            };
            Stmt* st = order->get(i);
            // Operands are pushed last to first so that they pop first to last: operands 0, 1, 2
            // go on as 2, 1, 0. The numbering order depends on this.
            for (int k = st->numInData() - 1; k >= 0; --k)
                if (st->inData(k))
                    push(st->inData(k));
            while (depth > 0) {
                Node* n = stack[--depth];
                if (VarExpr* v = VarExpr::cast(n)) {
                    Var* var = v->var();
                    // A variable that is neither requested nor a parameter gets a number only
                    // under ANALYZE_GLOBALS, and is then listed in fGlobals too. If it is the
                    // third variable numbered and the first such one, it has index 2 in fVars and
                    // 0 in fGlobals.
                    if (var && (fRequested->contains(var) || aFcn->isIoVar(var))) {
                        admit(var);
                    } else if (var && fAnalyzeGlobals == ANALYZE_GLOBALS && !fNumbers->containsKey(var) &&
                               !(alias.get() && alias->mayBeAliased(var))) {
                        number(var);
                        growInto(fPool, fGlobals, fGlobalsCapacity, fNumGlobals);
                        fGlobals[fNumGlobals++] = var;
                    }
                }
                for (int k = n->numInData() - 1; k >= 0; --k)
                    if (n->inData(k))
                        push(n->inData(k));
            }
        }
        if (stack)
            mempool_recycle(stack);
        poolDelete(order);
    }
    for (Var* v : fRequested->keys())
        admit(v);
    for (int i = 0; i < aFcn->numInputs(); ++i)
        admit(aFcn->inputVar(i));
    for (int i = 0; i < aFcn->numOutputs(); ++i)
        admit(aFcn->outputVar(i));
}

// The mod-ref reference was obtained with fPool, so it is released while the pool still exists.
// The map and the owned set were placed in the pool and need explicit destructor calls.
AnalyzableVarsIndex::~AnalyzableVarsIndex() {
    CG_Ctx* ctx = fFcn->ctx();
    fHeldModRef.reset();
    fNumbers->~IdMap();
    if (fOwnsRequested)
        fRequested->~IdSet();
    cg_pool_destroy(ctx, fPool);
}

// Does not check for duplicates: callers must test fNumbers first, or a variable would fill two
// slots. The map and fVars stay inverse because both use fSize before it is incremented.
void AnalyzableVarsIndex::number(Var* aVar) {
    fNumbers->put(aVar, fSize);
    growInto(fPool, fVars, fCapacity, fSize);
    fVars[fSize++] = aVar;
}

Var* AnalyzableVarsIndex::getVar(int aIndex) const {
    if (!(aIndex >= 0 && aIndex < fSize)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return nullptr;
    }
    return fVars[aIndex];
}

// A variable that was rejected, for instance as possibly aliased, has no number: asking for it
// raises the assertion and yields -1.
int AnalyzableVarsIndex::getIndex(Var* aVar) const {
    int n = -1;
    if (!fNumbers->get(aVar, n)) {
        client_assertion_failed(kPath, 114, "success");
        return -1;
    }
    return n;
}

// aIndex is a position in the list of globals, not a variable number.
Var* AnalyzableVarsIndex::getGlobal(int aIndex) const {
    if (!(aIndex >= 0 && aIndex < fNumGlobals)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return nullptr;
    }
    return fGlobals[aIndex];
}

// Classes are numbered by first occurrence over the variable indexes: types int, float, int give
// classes 0, 1, 0.
AnalyzableTypedVarsIndex::AnalyzableTypedVarsIndex(Fcn* aFcn, ModRefInfo* aModRefInfo, IdSet<Var*>* aRequested,
                                                   GlobalsMode aGlobals)
    : AnalyzableVarsIndex(aFcn, aModRefInfo, aRequested, aGlobals) {
    fAliasSafePointers = new (pool()) IdSet<Var*>(pool());
    const int n = numVars();
    if (n == 0)
        return;
    fClasses = static_cast<unsigned*>(mempool_alloc_fast(pool(), sizeof(unsigned) * static_cast<unsigned long long>(n)));
    // Types are mostly shared objects: one lookup per type object, and a comparison with the classes'
    // types only for a type object not met before.
    IdMap<Type*, int> byObject(pool());
    std::vector<Type*> classType;
    for (int i = 0; i < n; ++i) {
        Var* var = getVar(i);
        Type* t = var->type();
        // An alias-safe pointer is classed by what it points to, so such a pointer to float shares
        // the class of a plain float. The set records which variables were treated this way.
        if (PointerType* p = PointerType::cast(t); p && var->isAliasSafe()) {
            t = p->base();
            fAliasSafePointers->put(var);
        }
        int c = -1;
        if (!byObject.get(t, c)) {
            for (int k = 0; k < static_cast<int>(classType.size()) && c < 0; ++k)
                if (t == classType[static_cast<size_t>(k)] ||
                    (t && classType[static_cast<size_t>(k)] &&
                     t->equals(classType[static_cast<size_t>(k)], false, false, false, false, false, false)))
                    c = k;
            if (c < 0) {
                c = static_cast<int>(classType.size());
                classType.push_back(t);
            }
            // Recorded even when an equal type already had a class, so the next variable with this
            // type object skips the search.
            byObject.put(t, c);
        }
        fClasses[i] = static_cast<unsigned>(c);
    }
    fNumClasses = static_cast<int>(classType.size());
    fTypes = static_cast<Type**>(
        mempool_alloc_fast(pool(), sizeof(Type*) * static_cast<unsigned long long>(fNumClasses)));
    for (int k = 0; k < fNumClasses; ++k)
        fTypes[k] = classType[static_cast<size_t>(k)];
}

// Runs before the base destructor, so the pool is still there to take the arrays back.
AnalyzableTypedVarsIndex::~AnalyzableTypedVarsIndex() {
    if (fTypes)
        mempool_recycle(fTypes);
    if (fClasses)
        mempool_recycle(fClasses);
    if (fAliasSafePointers)
        fAliasSafePointers->~IdSet();
}

Type* AnalyzableTypedVarsIndex::classType(int aClass) const {
    if (!(aClass >= 0 && aClass < fNumClasses)) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return nullptr;
    }
    return fTypes[aClass];
}

// The index must be below numVars(): the fallback 0 is also the number of the first class.
unsigned AnalyzableTypedVarsIndex::typeClass(int aIndex) const {
    if (!(aIndex >= 0 && aIndex < numVars())) {
        client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
        return 0;
    }
    return fClasses[aIndex];
}

bool AnalyzableTypedVarsIndex::sameTypeClass(int aI, int aJ) const {
    return typeClass(aI) == typeClass(aJ);
}

} // namespace CG::analysis
