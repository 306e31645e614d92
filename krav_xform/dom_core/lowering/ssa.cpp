// SSA construction over the program structure tree, calls and side effects, clean-up, and the way
// out of SSA form again (see the header).
//
// Placement: a definition inside a region that is not a chain needs a phi at the merge of the nearest
// such enclosing region; that phi is a definition one level further out, and so on. Renaming walks the
// region tree once: every region has an entry and an exit map from pre-SSA variable to the SSA
// variable current there; a basic block renames with one running map.

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/ssa";

bool check(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kPath, aLine, aText);
    return aCond;
}
#define SSA_CHECK(cond, text) check((cond), __LINE__, text)

using ssawalk::forEachRegion;
using ssawalk::outputVars;
using ssawalk::preOrder;
using ssawalk::preOrderStmt;

bool isConvertExpr(const Node* aNode) {
    return CastExpr::isa(aNode) || StripExpr::isa(aNode) || MatrixReshapeValExpr::isa(aNode) ||
           MatrixReshapeRefExpr::isa(aNode);
}

// The variable expression below casts and reshapes (null when there is none): a read through the
// reshaped address of a variable reads the variable, as a write through it writes it.
VarExpr* varBelowCasts(Node* aNode) {
    return VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(aNode)));
}

const char* asciiName(const Var* aVar) {
    const char* n = aVar ? aVar->name() : nullptr;
    return n ? cg_string_toascii(n) : "";
}

// aBase, or aBase followed by "_v" and aVersion, built without the heap for the usual short names
// (one is made for every definition).
class VersionedName {
  public:
    VersionedName(const char* aBase, bool aSuffix, unsigned aVersion) {
        const size_t len = std::strlen(aBase);
        if (!aSuffix) {
            fText = aBase;
            return;
        }
        if (len + 16 > sizeof fBuf) {
            fLong = std::string(aBase) + "_v" + std::to_string(aVersion);
            fText = fLong.c_str();
            return;
        }
        std::memcpy(fBuf, aBase, len);
        fBuf[len] = '_';
        fBuf[len + 1] = 'v';
        char* end = std::to_chars(fBuf + len + 2, fBuf + sizeof fBuf - 1, aVersion).ptr;
        *end = '\0';
        fText = fBuf;
    }
    VersionedName(const VersionedName&) = delete;
    VersionedName& operator=(const VersionedName&) = delete;
    const char* c_str() const { return fText; }

  private:
    char fBuf[96];
    std::string fLong;
    const char* fText = "";
};

// Replaces aOld by aNew in its consumer; aOld is marked for deletion.
void replaceExpr(Expr* aOld, Expr* aNew) {
    deriveTag(aNew, aOld);
    aOld->markAndReplaceWith(aNew);
}

// Statements built free of the graph (the facade's own statement builders place them at its
// insertion point).
ExprStmt* freeStmt(CoreConstructionFacade* aFacade, Expr* aExpr) {
    return aFacade->nodeFactory().exprStmt(aExpr);
}
ExprStmt* freeAssign(CoreConstructionFacade* aFacade, Var* aTarget, Expr* aValue) {
    return freeStmt(aFacade, aFacade->assignE(aFacade->varE(aTarget), aValue));
}
ExprStmt* freeCopy(CoreConstructionFacade* aFacade, Var* aTarget, Var* aSource) {
    return freeAssign(aFacade, aTarget, aFacade->derefE(aSource));
}

bool isAliveStmt(const Stmt* aStmt) {
    return aStmt && !aStmt->markedForDeletion() && (aStmt->numInEdges() > 0 || StartStmt::isa(aStmt));
}
} // namespace

// ---------------------------------------------------------------------------------------------------
// Construction and destruction.

SSA::SSA(MemPool* aPool, Cfg* aCfg, Scope* aScope, ModRefInfo* aModRefInfo, IdSet<Fcn*>* aScopeFcns,
         bool aVersionSuffix)
    : fPool(aPool), fCfg(aCfg), fScope(aScope), fVersionSuffix(aVersionSuffix), fModRefInfo(aModRefInfo),
      fScopeFcns(aScopeFcns), fReferencedVars(aPool), fOrig2ssaVars(aPool), fSsa2origVars(aPool), fDefs(aPool),
      fMergePhi(aPool), fVersionCount(aPool), fStartDefs(aPool), fPhiVersionsAt(aPool), fPhiRead(aPool), fEntryDefs(aPool), fExitDefs(aPool), fCurrent(aPool), fPhiFirstRequest(aPool),
      fEntryWanted(aPool), fExitWanted(aPool),
      fDontTouchSet(aPool), fPreCallStmts(aPool), fPostCallStmts(aPool), fCallReads(aPool), fCallWrites(aPool) {
    // The scope's mod-ref walked the same body just before: its tree serves while the graph is unchanged.
    if (aModRefInfo && aCfg->fcn())
        fPst = aModRefInfo->takeStructureTree(aCfg->fcn(), aPool);
    if (!fPst)
        fPst = new (aPool) Pst(aCfg, aPool, Pst::PST_MAXIMAL_BLOCKS);
    fFacade = new (aPool) CoreConstructionFacade(aCfg->fcn());
    if (aCfg->fcn())
        fAlias = analysis::AnalysisManager::getAlias(aCfg->fcn(), aPool, Alias::DefaultOptions);
    fUseDef = new (aPool) SSAUseDef(aCfg);
}

SSA::~SSA() {
    poolDelete(fPst);
    for (ConstMapIterator<Var*, IdSet<Var*>*> it(&fOrig2ssaVars); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    for (ConstMapIterator<MergeStmt*, IdSet<Var*>*> it(&fMergePhi); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    for (ConstMapIterator<Stmt*, IdSet<Var*>*> it(&fCallWrites); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    for (ConstMapIterator<Stmt*, IdSet<Var*>*> it(&fCallReads); it.hasCurrent(); it.advance())
        poolDelete(it.currentValue());
    SSA_CHECK(fFacade != nullptr, "fFacade");
    poolDelete(fFacade);
    if (fGlobals)
        poolDelete(fGlobals);
    poolDelete(fUseDef);
}

void SSA::setScopeGlobals(const GlobalVarSet* aGlobals) {
    if (fGlobals)
        poolDelete(fGlobals);
    fGlobals = aGlobals ? new (fPool) GlobalVarSet(*aGlobals) : nullptr;
}

void SSA::setUseDefRoom(std::shared_ptr<SSAUseDef::Room> aRoom) {
    poolDelete(fUseDef);
    fUseDef = new (fPool) SSAUseDef(fCfg, std::move(aRoom));
}

Array<Stmt*>* SSA::statements() const {
    return fCfg->topological(fPool);
}

void SSA::updatePst() {
    poolDelete(fPst);
    fPst = new (fPool) Pst(fCfg, fPool, Pst::PST_MAXIMAL_BLOCKS);
}

// ---------------------------------------------------------------------------------------------------
// Shapes and tests.

bool SSA::isPhiStmt(Stmt* aStmt) {
    return isSsaPhiStmt(aStmt);
}

bool SSA::isDefExpr(Expr* aExpr) {
    return AssignExpr::isa(aExpr) || MultiOutputCallExpr::isa(aExpr);
}

MergeStmt* SSA::getRegionMerge(Region* aRegion) {
    if (IfRegion* r = IfRegion::cast(aRegion))
        return r->mergeStmt();
    if (SwitchRegion* r = SwitchRegion::cast(aRegion))
        return r->mergeStmt();
    if (ForLoopRegion* r = ForLoopRegion::cast(aRegion))
        return r->forStmt();
    if (WhileRegion* r = WhileRegion::cast(aRegion))
        return r->mergeStmt();
    if (DoWhileRegion* r = DoWhileRegion::cast(aRegion))
        return r->mergeStmt();
    return nullptr;
}

Stmt* SSA::getFirstPhiFollowingRegion(Region* aRegion) {
    MergeStmt* m = getRegionMerge(aRegion);
    Stmt* s = m ? m->succ(0) : nullptr;
    return isPhiStmt(s) ? s : nullptr;
}

MergeStmt* SSA::getMergeAtParent(Region* aRegion) const {
    if (!SSA_CHECK(aRegion != nullptr, "r"))
        return nullptr;
    Region* p = aRegion->parent();
    while (p && ChainRegion::isa(p))
        p = p->parent();
    if (!p)
        return nullptr;
    SSA_CHECK(!UnstructuredRegion::isa(p), "! UnstructuredRegion::isa(parent)");
    return getRegionMerge(p);
}

namespace {
// A read that no definition reaches reads zero: a type without a zero constant stays out of SSA
// (enumerations, matrices without elements or of unknown size).
// By kind: each class test asks the object what it is anew, and these tests run for every occurrence.
bool hasZero(Type* aType) {
    if (!Type::isa(aType))
        return false;
    const int k = aType->kind();
    if (TypeKindDetail::kindIn(k, TypeKindDetail::GNumeric) || k == TypeKind::Bool)
        return k != TypeKind::Inferred;
    if (k == TypeKind::Complex) {
        Type* b = static_cast<ComplexType*>(aType)->base();
        return Type::isa(b) && TypeKindDetail::kindIn(b->kind(), TypeKindDetail::GQuasiNumeric) &&
               b->kind() != TypeKind::Inferred;
    }
    if (k == TypeKind::StaticMatrix) {
        StaticMatrixType* m = static_cast<StaticMatrixType*>(aType);
        const Size64 n = m->numElements();
        return n.isKnown() && n.toInt64() > 0 && hasZero(m->base());
    }
    return false;
}
} // namespace

bool SSA::isUnhandledType(Type* aType, bool aProcessMatrices) {
    if (!Type::isa(aType))
        return true;
    const int k = aType->kind();
    // The usual case without hasZero's second look at what the type is: it runs for every occurrence.
    if (TypeKindDetail::kindIn(k, TypeKindDetail::GNumeric) || k == TypeKind::Bool)
        return k == TypeKind::Inferred;
    if (k == TypeKind::Complex)
        return !hasZero(aType);
    if (TypeKindDetail::kindIn(k, TypeKindDetail::GMatrix))
        return !aProcessMatrices || !hasZero(aType);
    return true;
}

bool SSA::isSystemObjectHandleType(Type* aType) {
    MatrixType* m = MatrixType::cast(aType);
    StaticMatrixType* s = StaticMatrixType::cast(aType);
    return m && s && s->numElements().isKnown() && s->numElements().toInt64() == 0 && BoolType::isa(m->base());
}

bool SSA::isUnhandledVar(Var* aVar, IdSet<Var*>* aDontTouch, bool aProcessMatrices) {
    return !aVar || (aDontTouch && aDontTouch->contains(aVar)) || isUnhandledType(aVar->type(), aProcessMatrices);
}

bool SSA::isUnhandledDeref(DerefExpr* aDeref, IdSet<Var*>* aDontTouch, bool aProcessMatrices) {
    VarExpr* ve = varBelowCasts(aDeref->inData(0));
    return !ve || isUnhandledVar(ve->var(), aDontTouch, aProcessMatrices);
}

bool SSA::isUnhandledVarExpr(VarExpr* aVe, bool aProcessMatrices) {
    PointerType* p = PointerType::cast(aVe->type());
    if (!SSA_CHECK(p != nullptr, "PointerType::isa(aVe->type())"))
        return true;
    return isUnhandledType(p->base(), aProcessMatrices);
}

namespace {
// Climbs from a variable's address through the addresses inside it (element, member) and the same
// address seen otherwise; aNode ends at the last of them, the result is the node using it (or null).
const Node* addressUser(const VarExpr* aVe, const Node*& aNode, bool* aPart = nullptr) {
    aNode = aVe;
    const Node* up = aNode->outData();
    while (up && (isConvertExpr(up) || MatrixRefExpr::isa(up) || MemberRefExpr::isa(up)) &&
           aNode->outDataDstIndex() == 0) {
        if (aPart && !isConvertExpr(up))
            *aPart = true;
        aNode = up;
        up = aNode->outData();
    }
    return up;
}
} // namespace

bool SSA::isDefVarExpr(const VarExpr* aVe) {
    const Node* n = nullptr;
    const Node* up = addressUser(aVe, n);
    if (!up)
        return false;
    if (AssignExpr::isa(up))
        return n->outDataDstIndex() == 0;
    if (const MultiOutputCallExpr* m = MultiOutputCallExpr::cast(up))
        return m->isOutputIndex(n->outDataDstIndex());
    return VirtualAssignExpr::isa(up);
}

bool SSA::readsPartThroughAddress(const VarExpr* aVe) {
    const Node* n = nullptr;
    bool part = false;
    const Node* up = addressUser(aVe, n, &part);
    return part && up && DerefExpr::isa(up);
}

namespace {
// An address of several elements at once (a subscript by a range or a vector: a pointer to a matrix
// taken of a variable that is not a matrix of matrices). The element updates of renaming take one
// scalar index, so such a write keeps its variable as it is.
// An element written through the address seen in another shape is one too: its update would take the
// shape of the view, not the variable's.
bool addressesSeveralElements(const VarExpr* aVe) {
    bool reshaped = false;
    for (const Node* n = aVe; n->outData() && n->outDataDstIndex() == 0;) {
        const Node* up = n->outData();
        if (isConvertExpr(up) || MemberRefExpr::isa(up)) {
            reshaped = reshaped || (isConvertExpr(up) && PointerType::isa(static_cast<const Expr*>(up)->type()));
            n = up;
            continue;
        }
        if (!MatrixRefExpr::isa(up))
            return false;
        if (reshaped)
            return true;
        const PointerType* p = PointerType::cast(static_cast<const Expr*>(up)->type());
        if (p && MatrixType::isa(p->base()))
            return true;
        n = up;
    }
    return false;
}

// The definitions and uses below aNode that SSA renames, each handed over in walk order.
template <class D, class U>
void forDefsAndUses(Node* aNode, IdSet<Var*>* aDontTouch, bool aProcessMatrices, D&& aDef, U&& aUse) {
    preOrder(aNode, [&](Node* n) {
        if (VarExpr* ve = VarExpr::cast(n)) {
            if (!ve->var() || (aDontTouch && aDontTouch->contains(ve->var())) || !SSA::isDefVarExpr(ve))
                return false;
            // An address that goes into a call with one result is the business of the call copies.
            for (Node* up = ve->outData(); up && Expr::isa(up); up = up->outData())
                if (AbstractCallExpr::isa(up)) {
                    if (!MultiOutputCallExpr::isa(up))
                        return false;
                    break;
                }
            if (!SSA::isUnhandledType(ve->var()->type(), aProcessMatrices))
                aDef(ve);
            return false;
        }
        if (DerefExpr* d = DerefExpr::cast(n)) {
            if (!SSA::isUnhandledDeref(d, aDontTouch, aProcessMatrices)) {
                aUse(d);
                return false;
            }
            return true; // a read through a pointer expression: its operands may read variables
        }
        return true;
    });
}
} // namespace

void SSA::getDefsAndUses(IdSet<VarExpr*>* aDefs, Node* aNode, IdSet<DerefExpr*>* aUses, IdSet<Var*>* aDontTouch,
                         bool aProcessMatrices) {
    forDefsAndUses(
        aNode, aDontTouch, aProcessMatrices, [&](VarExpr* aVe) { aDefs->put(aVe); },
        [&](DerefExpr* aUse) { aUses->put(aUse); });
}

Stmt* SSA::getDef(Var* aVar) const {
    Stmt* s = nullptr;
    fDefs.get(aVar, s);
    return s;
}

Stmt* SSA::getDef(DerefExpr* aUse) const {
    VarExpr* ve = varBelowCasts(aUse->inData(0));
    if (!SSA_CHECK(ve != nullptr, "VarExpr::isa(inexpr)"))
        return nullptr;
    return getDef(ve->var());
}

Var* SSA::getLhsOfAssign(ExprStmt* aStmt) {
    AssignExpr* a = aStmt ? AssignExpr::cast(aStmt->expr()) : nullptr;
    if (!SSA_CHECK(a != nullptr, "aStmt && AssignExpr::isa(aStmt->expr())"))
        return nullptr;
    VarExpr* ve = VarExpr::cast(a->inData(0));
    if (!SSA_CHECK(ve != nullptr, "VarExpr::isa(assign->inData(0))"))
        return nullptr;
    return ve->var();
}

void SSA::updateDefs(Var* aVar, Stmt* aStmt) {
    Stmt* cur = nullptr;
    if (fDefs.get(aVar, cur))
        SSA_CHECK(cur == aStmt, "currdef == s");
    fDefs.put(aVar, aStmt);
    fUseDef->addDef(aVar, aStmt);
}

IdMap<Var*, Var*>* SSA::getVarMap(IdMap<Region*, IdMap<Var*, Var*>*>& aMaps, Region* aRegion) {
    IdMap<Var*, Var*>* m = nullptr;
    if (!aMaps.get(aRegion, m)) {
        m = new (fPool) IdMap<Var*, Var*>(fPool);
        aMaps.put(aRegion, m);
    }
    return m;
}

// ---------------------------------------------------------------------------------------------------
// Checks.

bool SSA::isStructuredControlFlow() const {
    if (!fPst->root())
        return false;
    // Do-while bodies are not renamed; a parallel loop's body would be renamed without phis at its
    // head; a while loop whose test has statements before it would have them renamed after its body.
    return forEachRegion(fPst->root(), [](Region* r) {
        return !UnstructuredRegion::isa(r) && !DoWhileRegion::isa(r) && !ParallelForLoopRegion::isa(r) &&
               !(WhileRegion::isa(r) && r->child(1));
    });
}

bool SSA::hasUnhandledVarTypes(Cfg* aCfg) const {
    if (!aCfg)
        return false;
    Array<Stmt*>* stmts = statements();
    bool found = false;
    for (int i = 0; i < stmts->size() && !found; ++i)
        preOrderStmt(stmts->get(i), [&](Node* n) {
            VarExpr* ve = VarExpr::cast(n);
            if (ve && ve->var() && failsAllOrNothing(ve->var(), true))
                found = true;
            return !found;
        });
    poolDelete(stmts);
    return found;
}

bool SSA::definesInControlStmts() const {
    Array<Stmt*>* stmts = statements();
    bool found = false;
    for (int i = 0; i < stmts->size() && !found; ++i) {
        Stmt* s = stmts->get(i);
        if (SeseStmt::isa(s) || AbstractForEntryStmt::isa(s))
            continue;
        preOrderStmt(s, [&](Node* n) {
            if (VarExpr* ve = VarExpr::cast(n); ve && isDefVarExpr(ve))
                found = true;
            return !found;
        });
    }
    poolDelete(stmts);
    return found;
}

bool SSA::failsAllOrNothing(Var* aVar, bool aDontTouchCounts) const {
    return !isSystemObjectHandleType(aVar->type()) &&
           ((aDontTouchCounts && fDontTouchSet.contains(aVar)) || isUnhandledType(aVar->type(), fProcessMatrices));
}

bool SSA::keepsOutOfSSA(VarExpr* aVe) const {
    Var* v = aVe->var();
    Fcn* fcn = fCfg->fcn();
    if (isUnhandledVarExpr(aVe, fProcessMatrices) || (fAlias.get() && fAlias->mayBeAliased(v)))
        return true;
    return fModRefInfo && v->isReadOnly() && v->isConstInC() && fcn && !fcn->isLocalVar(v) && !fcn->isIoVar(v);
}

bool SSA::sanityCheck() {
    return fPst->root() && isStructuredControlFlow() && !definesInControlStmts() && sideEffectsAnalyzable() &&
           !(fAllOrNothing && hasUnhandledVarTypes(fCfg));
}

void SSA::collectReferencedVars() {
    Array<Stmt*>* stmts = statements();
    for (int i = 0; i < stmts->size(); ++i)
        preOrderStmt(stmts->get(i), [&](Node* n) {
            if (VarExpr* ve = VarExpr::cast(n); ve && ve->var())
                fReferencedVars.put(ve->var());
            return true;
        });
    poolDelete(stmts);
}

void SSA::buildDontTouchSet() {
    Array<Stmt*>* stmts = statements();
    for (int i = 0; i < stmts->size(); ++i)
        preOrderStmt(stmts->get(i), [&](Node* n) {
            VarExpr* ve = VarExpr::cast(n);
            Var* v = ve ? ve->var() : nullptr;
            if (v && !fDontTouchSet.contains(v) && keepsOutOfSSA(ve))
                fDontTouchSet.put(v);
            return true;
        });
    poolDelete(stmts);
}

// ---------------------------------------------------------------------------------------------------
// Calls and side effects.

bool SSA::isSideEffectsFree(Fcn* aCallee) const {
    // The library has no data-flow tag: the function's own effect summary says the same.
    return !aCallee->cfg() || EffectTools::isPure(aCallee);
}

namespace {
// The globals of aG in aCategory into aOut; a set that claims every global of the category names all
// of the scope's.
void addGlobalsInCategory(const GlobalVarSet* aG, IdSet<Var*>* aOut, const GlobalVarSet* aScopeGlobals,
                          unsigned aCategory) {
    if (!aG || !aScopeGlobals || !aScopeGlobals->containsCategory(Any))
        return;
    if (aG->containsAllInCategory(aCategory)) {
        for (auto it = aScopeGlobals->fastIterator(); it.hasCurrent(); it.advance())
            aOut->put(it.currentKey());
        return;
    }
    for (auto it = aG->fastIterator(); it.hasCurrent(); it.advance())
        if (it.currentValue() & aCategory)
            aOut->put(it.currentKey());
}
} // namespace

bool SSA::sideEffectsAnalyzable() {
    Array<Stmt*>* stmts = statements();
    bool ok = true;
    for (int i = 0; i < stmts->size() && ok; ++i)
        preOrderStmt(stmts->get(i), [&](Node* n) {
            if (AbstractCallExpr* c = AbstractCallExpr::cast(n); c && !callAnalyzable(c))
                ok = false;
            return ok;
        });
    IdSet<Var*> reads(fPool), writes(fPool);
    for (int i = 0; i < stmts->size() && ok; ++i)
        ok = SeseStmt::isa(stmts->get(i)) || !readsOrWritesThroughCalls(stmts->get(i), &reads, &writes);
    poolDelete(stmts);
    return ok;
}

bool SSA::callAnalyzable(AbstractCallExpr* aCall) const {
    Fcn* callee = ExprTools::calledFcn(aCall);
    return fModRefInfo && callee && fScopeFcns && (isSideEffectsFree(callee) || fScopeFcns->contains(callee));
}

bool SSA::readsOrWritesThroughCalls(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites) {
    varsSideEffected(aStmt, aReads, aWrites);
    return !aReads->isEmpty() || !aWrites->isEmpty();
}

// The checks of sanityCheck and the gathering of buildDontTouchSet, collectReferencedVars, the loop
// indexes and the definition sites, in one walk: each walk over a large graph costs its cache misses.
bool SSA::scanGraph(bool aBuildDontTouch) {
    if (!fPst->root() || !isStructuredControlFlow())
        return false;
    // A set being built counts for nothing in the type check, as it was empty when that ran.
    const bool dontTouchCounts = !aBuildDontTouch;
    // The scope's mod-ref made the order just before, while the graph is unchanged since.
    Array<Stmt*>* stmts =
        fModRefInfo && fCfg->fcn() ? fModRefInfo->takeTopologicalOrder(fCfg->fcn(), fPool) : nullptr;
    if (!stmts)
        stmts = statements();
    std::vector<Stmt*> control;
    std::vector<VarExpr*> odd;
    bool ok = true;
    for (int i = 0; i < stmts->size() && ok; ++i) {
        Stmt* s = stmts->get(i);
        const bool sese = SeseStmt::isa(s);
        const bool definesNothing = !sese && !AbstractForEntryStmt::isa(s);
        if (!sese)
            control.push_back(s);
        if (ForEntryStmt* f = ForEntryStmt::cast(s); f && f->indexVar())
            fForEntries.push_back(f);
        // An initialisation writes its variable in place, which renaming does not see: the variable
        // stays out of SSA form (a set given by the caller must hold it).
        if (InitStmt* in = InitStmt::cast(s); in && in->var()) {
            if (aBuildDontTouch)
                fDontTouchSet.put(in->var());
            else if (!fDontTouchSet.contains(in->var()))
                ok = false;
        }
        bool hasCall = false;
        preOrderStmt(s, [&](Node* n) {
            if (VarExpr* ve = VarExpr::cast(n)) {
                const bool def = isDefVarExpr(ve);
                Var* v = ve->var();
                if (def && definesNothing)
                    ok = false;
                if (!v)
                    return ok;
                if (fAllOrNothing && failsAllOrNothing(v, dontTouchCounts))
                    ok = false;
                if (fReferencedVars.put(v))
                    fReferencedOrder.push_back(v);
                // An expression that is not an address is reported only once the checks have passed.
                if (aBuildDontTouch && !fDontTouchSet.contains(v)) {
                    if (!PointerType::isa(ve->type()))
                        odd.push_back(ve);
                    else if (keepsOutOfSSA(ve))
                        fDontTouchSet.put(v);
                }
                // Renaming sees a read of the whole variable only: a part read through its address
                // would keep reading the variable while the writes go to its versions.
                if ((def ? addressesSeveralElements(ve) : readsPartThroughAddress(ve)) &&
                    !fDontTouchSet.contains(v) &&
                    !isUnhandledType(v->type(), fProcessMatrices)) {
                    if (aBuildDontTouch)
                        fDontTouchSet.put(v);
                    else
                        ok = false;
                }
                if (def)
                    fDefSites.push_back({s, ve});
            } else if (AbstractCallExpr* c = AbstractCallExpr::cast(n)) {
                hasCall = true;
                ok = ok && callAnalyzable(c);
            }
            return ok;
        });
        if (hasCall)
            fCallStmts.push_back(s);
    }
    poolDelete(stmts);
    IdSet<Var*> reads(fPool), writes(fPool);
    for (size_t i = 0; i < control.size() && ok; ++i)
        ok = !readsOrWritesThroughCalls(control[i], &reads, &writes);
    for (size_t i = 0; i < odd.size() && ok; ++i)
        if (!fDontTouchSet.contains(odd[i]->var()) && keepsOutOfSSA(odd[i]))
            fDontTouchSet.put(odd[i]->var());
    return ok;
}

void SSA::addCallGlobals(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites, bool aRefArgsOfCalls) {
    preOrderStmt(aStmt, [&](Node* n) {
        AbstractCallExpr* c = AbstractCallExpr::cast(n);
        if (!c)
            return true;
        // The scope's globals are gathered at the first call: a function without calls does not walk
        // its scope.
        if (!fGlobals && fScope)
            fGlobals = new (fPool) GlobalVarSet(fScope);
        Fcn* callee = ExprTools::calledFcn(c);
        if (!SSA_CHECK(callee != nullptr, "foo"))
            return true;
        Ref<FunctionModRefInfo> info = fModRefInfo->lookup(callee);
        if (info.get()) {
            Ref<GlobalVarSet> g = info->getGlobals();
            addGlobalsInCategory(g.get(), aWrites, fGlobals, Write);
            addGlobalsInCategory(g.get(), aReads, fGlobals, Read);
            // A callee that may write a global may as well leave it: the current value goes in too.
            addGlobalsInCategory(g.get(), aReads, fGlobals, Write);
        }
        if (aRefArgsOfCalls)
            for (int i = 1; i < c->numInData(); ++i)
                addRefArgsToSets(c->inData(i), aReads, aWrites, true);
        return true;
    });
}

void SSA::varsSideEffected(Stmt* aStmt, IdSet<Var*>* aReads, IdSet<Var*>* aWrites) {
    aReads->removeAll();
    aWrites->removeAll();
    if (!fModRefInfo)
        return;
    addCallGlobals(aStmt, aReads, aWrites, false);
    for (int i = 0; i < aStmt->numInData(); ++i)
        addRefArgsToSets(aStmt->inData(i), aReads, aWrites, false);
}

void SSA::addRefArgsToSets(Node* aNode, IdSet<Var*>* aReads, IdSet<Var*>* aWrites, bool aUnderCall) {
    std::vector<std::pair<Node*, bool>> stack{{aNode, aUnderCall}};
    while (!stack.empty()) {
        auto [n, under] = stack.back();
        stack.pop_back();
        if (!n || DerefExpr::isa(n))
            continue;
        if (VarExpr* ve = VarExpr::cast(n)) {
            if (under && ve->var()) {
                aReads->put(ve->var());
                aWrites->put(ve->var());
            }
            continue;
        }
        const bool nextUnder = under || AbstractCallExpr::isa(n);
        for (int i = n->numInData() - 1; i >= 0; --i)
            stack.push_back({n->inData(i), nextUnder});
    }
}

void SSA::insertSideEffectDefs() {
    if (!fModRefInfo)
        return;
    // Only statements with calls get copies; the scan found them.
    Array<Stmt*>* stmts = fScanCurrent ? nullptr : statements();
    const int count = stmts ? stmts->size() : static_cast<int>(fCallStmts.size());
    IdSet<Var*> reads(fPool), writes(fPool);
    for (int i = 0; i < count; ++i) {
        Stmt* s = stmts ? stmts->get(i) : fCallStmts[i];
        Region* r = fPst->enclosingRegion(s);
        reads.removeAll();
        writes.removeAll();
        addCallGlobals(s, &reads, &writes, true);
        if (!reads.isEmpty() && SSA_CHECK(s->numInEdges() == 1, "s->numInEdges() == 1") && SSA_CHECK(r, "r")) {
            createSaveRestoreStmts(s->inEdge(0), r, &reads, &fPreCallStmts);
            keepInMemory(s, &reads, fCallReads);
        }
        if (!writes.isEmpty() && SSA_CHECK(s->numOutEdges() == 1, "s->numOutEdges() == 1") && SSA_CHECK(r, "r")) {
            createSaveRestoreStmts(s->outEdge(0), r, &writes, &fPostCallStmts);
            keepInMemory(s, &writes, fCallWrites);
        }
    }
    if (stmts)
        poolDelete(stmts);
}

// Inside a statement with calls, the variables copied around it are read and written as
// themselves: the calls read and write them in memory while the statement runs, in whatever order
// its operands go.
void SSA::keepInMemory(Stmt* aStmt, IdSet<Var*>* aVars, IdMap<Stmt*, IdSet<Var*>*>& aKept) {
    IdSet<Var*>* kept = nullptr;
    for (ConstMapIterator<Var*, Var*> it(aVars); it.hasCurrent(); it.advance()) {
        Var* v = it.currentKey();
        if (fDontTouchSet.contains(v) || !fReferencedVars.contains(v))
            continue;
        if (!kept) {
            kept = new (fPool) IdSet<Var*>(fPool);
            aKept.put(aStmt, kept);
        }
        kept->put(v);
    }
}

void SSA::createSaveRestoreStmts(Edge* aEdge, Region* aRegion, IdSet<Var*>* aVars, IdSet<Stmt*>* aStmts) {
    for (ConstMapIterator<Var*, Var*> it(aVars); it.hasCurrent(); it.advance()) {
        Var* v = it.currentKey();
        if (fDontTouchSet.contains(v) || !fReferencedVars.contains(v))
            continue;
        ExprStmt* copy = freeCopy(fFacade, v, v);
        fCfg->insertStmt(aEdge, copy);
        SSA_CHECK(!aStmts->contains(copy), "! aStmtset->contains(newStmt)");
        aStmts->put(copy);
        // Copies before a statement go on its in-edge: the edge keeps leading to the statement, so
        // the block's statement order is found again from the edge's source.
        fPst->seseStmtInserted(copy, aRegion);
    }
}

void SSA::cleanupIdentityAssignments(IdSet<Stmt*>* aStmts) {
    for (ConstMapIterator<Stmt*, Stmt*> it(aStmts); it.hasCurrent(); it.advance())
        removeIfIdentity(it.currentKey());
}

void SSA::removeIfIdentity(Stmt* aStmt) {
    ExprStmt* s = ExprStmt::cast(aStmt);
    if (!isAliveStmt(s))
        return;
    AssignExpr* a = AssignExpr::cast(s->expr());
    if (!a || !SSA_CHECK(a->numInData() == 2, "e->numInData() == 2"))
        return;
    VarExpr* lhs = VarExpr::cast(a->inData(0));
    DerefExpr* rhs = DerefExpr::cast(a->inData(1));
    VarExpr* rv = rhs ? VarExpr::cast(rhs->inData(0)) : nullptr;
    if (lhs && rv && lhs->var() == rv->var())
        fCfg->removeStmt(s);
}

// ---------------------------------------------------------------------------------------------------
// The main road.

void SSA::preSSA(IdSet<Var*>* aOutVars, IdSet<Var*>* aDontTouch) {
    fSuccess = false;
    auto forgetScan = [&] {
        fReferencedOrder.clear();
        fDefSites.clear();
        fCallStmts.clear();
        fForEntries.clear();
        fScanCurrent = false;
    };
    forgetScan();
    fCopiedBackKnown = false;
    const std::uint64_t compactAt = fCfg->compactionMark();
    fLeftGarbage = false;
    if (aDontTouch)
        for (ConstMapIterator<Var*, Var*> it(aDontTouch); it.hasCurrent(); it.advance())
            fDontTouchSet.put(it.currentKey());
    // The copies around calls are made for the variables of the graph, whoever names the set.
    if (!scanGraph(aDontTouch == nullptr)) {
        fDontTouchSet.removeAll();
        fReferencedVars.removeAll();
        forgetScan();
        return;
    }
    for (Stmt* f : fForEntries)
        fDontTouchSet.put(ForEntryStmt::cast(f)->indexVar());
    fScanCurrent = true;
    // Each definition gets a version and each variable a count and a current version: the maps are
    // sized once for that instead of regrowing while the renaming fills them.
    const int defs = static_cast<int>(fDefSites.size());
    const int vars = static_cast<int>(fReferencedOrder.size());
    fDefs.reserve(defs);
    fSsa2origVars.reserve(defs);
    fVersionLog.reserve(static_cast<size_t>(defs));
    fOrig2ssaVars.reserve(vars);
    fVersionCount.reserve(vars);
    fCurrent.reserve(vars);
    insertSideEffectDefs();
    // Copies around calls are new definitions and reads: the later walks see the graph again.
    fScanCurrent = fPreCallStmts.isEmpty() && fPostCallStmts.isEmpty();
    placePhiNodes();
    // Versioned names are new names: the local scope's name index is grown once for a version of each
    // definition and phi (unversioned ones share their variable's entry).
    int phis = 0;
    for (MergeStmt* m : fMergeOrder)
        phis += fMergePhi.get(m)->size();
    if (fVersionSuffix && fCfg->fcn() && fCfg->fcn()->localScope())
        fCfg->fcn()->localScope()->reserveNames(defs + phis);
    // The renaming logs a pair per version and per variable entered at the start: room for them at
    // once, instead of each log faulting in twice its size while it doubles.
    fDefLog.reserve(static_cast<size_t>(defs + phis + vars));
    fUndo.reserve(static_cast<size_t>(defs + phis + vars));
    renameVars(aOutVars);
    createPhiStatements();
    restoreExternalVars();
    insertExplicitInitializations();
    uniquifyForIndexVars();
    fUseDef->doit();
    removeDeadDefs();
    // What renaming and the clean-up removed went at once: a graph that was compact is so again without
    // a walk over every node, unless element updates left nodes behind.
    if (!fLeftGarbage)
        fCfg->keepCompactSince(compactAt);
    fCfg->makeCompact();
    fSuccess = true;
}

void SSA::postSSA(bool aKeepSSANodes) {
    if (!aKeepSSANodes)
        lowerSSANodes(fFacade);
    cleanupIdentityAssignments(&fPreCallStmts);
    cleanupIdentityAssignments(&fPostCallStmts);
    fCfg->makeCompact();
    if (fCfg->fcn())
        cg_dead_code_elimination(fCfg->fcn(), true, 1024, nullptr, nullptr);
    if (!aKeepSSANodes)
        for (Node* n = fCfg->firstNode(); n; n = n->next())
            if (SSAPhiExpr::isa(n) && !n->markedForDeletion()) {
                SSA_CHECK(false, "0");
                break;
            }
}

// ---------------------------------------------------------------------------------------------------
// Phi placement and renaming.

void SSA::placePhiNodes() {
    std::vector<std::pair<MergeStmt*, Var*>> work;
    auto addPhi = [&](MergeStmt* aMerge, Var* aVar) {
        IdSet<Var*>* set = nullptr;
        if (!fMergePhi.get(aMerge, set)) {
            set = new (fPool) IdSet<Var*>(fPool);
            fMergePhi.put(aMerge, set);
            fMergeOrder.push_back(aMerge);
        }
        if (set->put(aVar))
            work.push_back({aMerge, aVar});
    };
    auto place = [&](Stmt* aStmt, Var* aVar) {
        if (!fDontTouchSet.contains(aVar) && !isUnhandledType(aVar->type(), fProcessMatrices))
            if (MergeStmt* m = getMergeAtParent(fPst->enclosingRegion(aStmt)))
                addPhi(m, aVar);
    };
    if (fScanCurrent) {
        for (auto [s, ve] : fDefSites)
            place(s, ve->var());
    } else {
        Array<Stmt*>* stmts = statements();
        for (int i = 0; i < stmts->size(); ++i) {
            Stmt* s = stmts->get(i);
            if (fPreCallStmts.contains(s))
                continue;
            preOrderStmt(s, [&](Node* n) {
                VarExpr* ve = VarExpr::cast(n);
                if (!ve)
                    return true;
                if (ve->var() && isDefVarExpr(ve))
                    place(s, ve->var());
                return false;
            });
        }
        poolDelete(stmts);
    }
    // Each phi is a definition at its merge, which needs a phi one level further out.
    while (!work.empty()) {
        auto [m, v] = work.back();
        work.pop_back();
        Region* r = fPst->enclosingRegion(m);
        if (!SSA_CHECK(r != nullptr, "r"))
            continue;
        if (MergeStmt* m2 = getMergeAtParent(r))
            addPhi(m2, v);
    }
}

int SSAVersionNames::listOf(const char* aBase) {
    auto [it, added] = fByBase.try_emplace(aBase, static_cast<int>(fLists.size()));
    if (added)
        fLists.emplace_back();
    return it->second;
}

void SSAVersionNames::put(int aList, unsigned aVersion, const char* aName) {
    std::vector<const char*>& l = fLists[static_cast<size_t>(aList)];
    if (aVersion >= l.size())
        l.resize(aVersion + 1, nullptr);
    l[aVersion] = aName;
}

// The variable's versions are all named alike (without suffix) or by base name and version: the name is
// interned once per variable, or once per scope with a shared table, instead of once per version.
Var* SSA::makeVersionVar(Var* aVar, unsigned aVersion, VersionCount& aCount) {
    Fcn* fcn = fCfg->fcn();
    CG_Ctx* ctx = fcn ? fcn->ctx() : nullptr;
    const char* name = nullptr;
    if (!ctx) {
        VersionedName text(asciiName(aVar), fVersionSuffix, aVersion);
        return fFacade->localV(aVar->type(), *text.c_str() ? text.c_str() : nullptr);
    }
    if (!fVersionSuffix) {
        if (!aCount.fPlain && *asciiName(aVar))
            aCount.fPlain = ctx->cgString(asciiName(aVar));
        name = aCount.fPlain;
    } else if (fVersionNames) {
        if (aCount.fNames < 0)
            aCount.fNames = fVersionNames->listOf(ctx->cgString(asciiName(aVar)));
        name = fVersionNames->get(aCount.fNames, aVersion);
        if (!name) {
            VersionedName text(asciiName(aVar), true, aVersion);
            name = ctx->cgString(text.c_str());
            fVersionNames->put(aCount.fNames, aVersion, name);
        }
    } else {
        VersionedName text(asciiName(aVar), true, aVersion);
        name = ctx->cgString(text.c_str());
    }
    return fcn->createLocalVar(aVar->type(), Fcn::InternedName{name});
}

Var* SSA::createSSAVar(Var* aVar) {
    SSA_CHECK(!isUnhandledVar(aVar, &fDontTouchSet, fProcessMatrices),
              "! isUnhandledVar(aVar, fDontTouchSet, fProcessMatrices)");
    // One search: the count is bumped in place.
    unsigned k = 0;
    MapEntry<Var*, VersionCount>* e = fVersionCount.getEntry(aVar);
    if (e) {
        k = e->fValue.fNext;
        if (fVersionSuffix)
            e->fValue.fNext = k + 1;
    } else {
        fVersionOrder.push_back(aVar);
        fVersionCount.put(aVar, {fVersionSuffix ? 1u : 0u, -1, nullptr});
        e = fVersionCount.getEntry(aVar);
    }
    Var* s = makeVersionVar(aVar, k, e->fValue);
    s->setIsTemp(true);
    if (fCopyHandler)
        fCopyHandler->ssaVarCreated(aVar, s);
    if (fVarMapsFilled)
        enterVarMaps(aVar, s);
    else
        fVersionLog.push_back({aVar, s});
    return s;
}

void SSA::enterVarMaps(Var* aVar, Var* aSsa) {
    IdSet<Var*>* set = nullptr;
    if (!fOrig2ssaVars.get(aVar, set)) {
        set = new (fPool) IdSet<Var*>(fPool);
        fOrig2ssaVars.put(aVar, set);
    }
    set->put(aSsa);
    fSsa2origVars.put(aSsa, aVar);
}

// The maps as if every version had been entered when it was made; from now on each one is.
void SSA::fillVarMaps() {
    if (fVarMapsFilled)
        return;
    fVarMapsFilled = true;
    for (auto [v, s] : fVersionLog)
        enterVarMaps(v, s);
    fVersionLog = {};
}

Var* SSA::createInitVar(Var* aVar) {
    if (!SSA_CHECK(aVar != nullptr, "var"))
        return nullptr;
    unsigned k = 0;
    if (fVersionSuffix) {
        // Versioned names stay apart from the variable's own, which may still be declared.
        VersionCount c;
        fVersionCount.get(aVar, c);
        k = c.fNext++;
        fVersionCount.put(aVar, c);
    }
    VersionedName name(*asciiName(aVar) ? asciiName(aVar) : "tinit", fVersionSuffix, k);
    Var* t = fFacade->localV(aVar->type(), name.c_str());
    // A variable declared with a value starts with it; any other with zero.
    Const* zero = aVar->initialValue() && aVar->initialValue()->type() == aVar->type()
                      ? aVar->initialValue()
                      : fFacade->constFactory().createConst0(aVar->type());
    SSA_CHECK(zero != nullptr, "zero");
    ExprStmt* a = freeAssign(fFacade, t, fFacade->constE(zero));
    fInitStmts.push_back(a);
    fDefs.put(t, a);
    return t;
}

void SSA::setCurrent(Var* aVar, Var* aSsa) {
    Var* old = nullptr;
    fCurrent.put(aVar, aSsa, &old);
    fUndo.push_back({aVar, old});
    fDefLog.push_back({aVar, aSsa});
}

void SSA::undoTo(size_t aMark) {
    while (fUndo.size() > aMark) {
        auto [v, old] = fUndo.back();
        fUndo.pop_back();
        if (old)
            fCurrent.put(v, old);
        else
            fCurrent.remove(v);
    }
}

int SSA::newRegionDefs(int aBase, size_t aBegin) {
    fRegionDefs.push_back({aBase, aBegin, fDefLog.size()});
    return static_cast<int>(fRegionDefs.size()) - 1;
}

Var* SSA::lookupRegionDefs(int aDefs, Var* aVar) const {
    for (int d = aDefs; d >= 0; d = fRegionDefs[d].fBase)
        for (size_t k = fRegionDefs[d].fEnd; k > fRegionDefs[d].fBegin; --k)
            if (fDefLog[k - 1].first == aVar)
                return fDefLog[k - 1].second;
    return nullptr;
}

// The pairs in the order a map filled base first would hold them.
void SSA::flattenRegionDefs(int aDefs, IdMap<Var*, Var*>* aOut) const {
    std::vector<int> chain;
    for (int d = aDefs; d >= 0; d = fRegionDefs[d].fBase)
        chain.push_back(d);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (size_t k = fRegionDefs[*it].fBegin; k < fRegionDefs[*it].fEnd; ++k)
            aOut->put(fDefLog[k].first, fDefLog[k].second);
}

// Which region map each phi operand reads (the edge's source region: its entry for a branch
// that holds no statement, else its exit; the start statement's definitions for the first edge).
void SSA::collectPhiRequests() {
    for (MergeStmt* m : fMergeOrder) {
        IdSet<Var*>* vars = nullptr;
        fMergePhi.get(m, vars);
        const size_t width = vars ? static_cast<size_t>(vars->size()) : 0;
        fPhiFirstRequest.put(m, static_cast<int>(fPhiRequests.size()));
        for (int i = 0; i < m->numInEdges(); ++i) {
            const int k = static_cast<int>(fPhiRequests.size());
            fPhiRequests.push_back({m, -1, fPhiValues.size(), false});
            fPhiValues.resize(fPhiValues.size() + width, nullptr);
            Edge* e = m->inEdge(i);
            Stmt* src = e ? e->src() : nullptr;
            Region* r = src ? fPst->enclosingRegion(src) : nullptr;
            if (!r)
                continue;
            IdMap<Region*, int>& wanted = SwitchStmt::isa(src) || IfStmt::isa(src) ? fEntryWanted : fExitWanted;
            int head = -1;
            wanted.get(r, head);
            fPhiRequests[k].fNext = head;
            wanted.put(r, k);
        }
    }
}

// The running map is the region's entry or exit map now.
void SSA::recordPhiOperands(IdMap<Region*, int>& aWanted, Region* aRegion) {
    int k = -1;
    aWanted.get(aRegion, k);
    for (; k >= 0; k = fPhiRequests[k].fNext) {
        PhiRequest& q = fPhiRequests[k];
        IdSet<Var*>* vars = nullptr;
        fMergePhi.get(q.fMerge, vars);
        size_t j = q.fValues;
        for (ConstMapIterator<Var*, Var*> it(vars); it.hasCurrent(); it.advance(), ++j) {
            Var* x = nullptr;
            fCurrent.get(it.currentKey(), x);
            fPhiValues[j] = x;
        }
        q.fFilled = true;
    }
}

void SSA::renameVars(IdSet<Var*>* aOutVars) {
    if (!SSA_CHECK(fPst != nullptr, "fPst") || !SSA_CHECK(fPst->root() != nullptr, "fPst->root()"))
        return;
    collectPhiRequests();
    // Asked once, not per statement.
    fSourceLocations = TagHandlerForSourceLocation::of(fCfg->ctx()) != nullptr;
    // Regions nest as deep as the program: the walk keeps its own stack. Each region is entered
    // (entry map, body), then its children, then left (exit map). One running map serves all: the
    // children of a region other than a chain start from its entry map (what they changed is undone),
    // a chain's children each from the one before.
    struct Step {
        Region* fRegion;
        int fChild;       // -1: not entered yet
        size_t fMark;     // the undo position at the region's entry map
        size_t fControl;  // the record of what its control statement read, [fControl, fControlEnd)
        size_t fControlEnd;
    };
    std::vector<Step> stack{{fPst->root(), -1, 0, 0, 0}};
    while (!stack.empty()) {
        Step& st = stack.back();
        Region* r = st.fRegion;
        if (st.fChild < 0) {
            renameEntryVars(r, stack.size() == 1 ? aOutVars : nullptr);
            recordPhiOperands(fEntryWanted, r);
            st.fMark = fUndo.size();
            st.fControl = fDefLog.size();
            renameBodyVars(r);
            st.fControlEnd = fDefLog.size();
            if (!BasicBlockRegion::isa(r) && !ChainRegion::isa(r))
                undoTo(st.fMark);
            st.fChild = 0;
        }
        if (st.fChild < r->numChildren()) {
            Region* c = r->child(st.fChild++);
            if (c)
                stack.push_back({c, -1, 0, 0, 0});
            continue;
        }
        if (!BasicBlockRegion::isa(r) && !ChainRegion::isa(r)) {
            // Back at the entry map: the control statement's reads again, then the exit's phis.
            undoTo(st.fMark);
            const size_t begin = fDefLog.size();
            for (size_t k = st.fControl; k < st.fControlEnd; ++k) {
                const auto pair = fDefLog[k];
                setCurrent(pair.first, pair.second);
            }
            renameExitVars(r);
            int entry = -1;
            fEntryDefs.get(r, entry);
            fExitDefs.put(r, fDefLog.size() > begin ? newRegionDefs(entry, begin) : entry);
        } else {
            renameExitVars(r);
        }
        recordPhiOperands(fExitWanted, r);
        stack.pop_back();
        // A region whose parent is not a chain leaves the parent's entry map behind.
        if (!stack.empty() && !ChainRegion::isa(stack.back().fRegion))
            undoTo(stack.back().fMark);
    }
}

void SSA::renameEntryVars(Region* aRegion, IdSet<Var*>* aOutVars) {
    int source = -1;
    const size_t begin = fDefLog.size();
    if (aRegion->parent()) {
        inheritParentDefs(aRegion);
        fEntryDefs.get(aRegion, source);
    } else {
        Fcn* fcn = fCfg->fcn();
        auto enter = [&](Var* v) {
            SSA_CHECK(!fDefs.containsKey(v), "! fDefs->containsKey(v)");
            fDefs.put(v, fCfg->start());
            setCurrent(v, v);
            fStartDefs.put(v, v);
        };
        for (int i = 0; fcn && i < fcn->numInputs(); ++i) {
            Var* v = fcn->inputVar(i);
            if (v && !fDontTouchSet.contains(v) && !isUnhandledType(v->type(), fProcessMatrices))
                enter(v);
        }
        auto consider = [&](Var* v) {
            if (!v || fDontTouchSet.contains(v) || (aOutVars && aOutVars->contains(v)) ||
                (fcn && fcn->isOutputVar(v)) || (fcn && fcn->isLocalVar(v) && !v->isStaticStorage()) ||
                fDefs.containsKey(v) || isUnhandledType(v->type(), fProcessMatrices))
                return;
            enter(v);
        };
        // In the order of first occurrence; what decides is the variable, not the occurrence.
        if (fScanCurrent) {
            for (Var* v : fReferencedOrder)
                consider(v);
        } else {
            Array<Stmt*>* stmts = statements();
            for (int i = 0; i < stmts->size(); ++i)
                preOrderStmt(stmts->get(i), [&](Node* n) {
                    if (VarExpr* ve = VarExpr::cast(n))
                        consider(ve->var());
                    return true;
                });
            poolDelete(stmts);
        }
    }
    // The bounds are read once, as the loop is entered: with the names current before the loop.
    if (ForLoopRegion* f = ForLoopRegion::cast(aRegion))
        processStmt(f->forStmt(), true);
    if (ForLoopRegion::isa(aRegion) || WhileRegion::isa(aRegion) || DoWhileRegion::isa(aRegion))
        createPhiVars(aRegion);
    // A region's entry map is its source's unless something was added to it.
    if (!aRegion->parent() || fDefLog.size() > begin)
        fEntryDefs.put(aRegion, newRegionDefs(source, begin));
}

void SSA::inheritParentDefs(Region* aRegion) {
    Region* parent = aRegion->parent();
    if (!SSA_CHECK(parent != nullptr, "parent"))
        return;
    int source = -1;
    bool found = false;
    if (ChainRegion::isa(parent)) {
        Region* before = nullptr;
        for (int i = 0; i < parent->numChildren() && parent->child(i) != aRegion; ++i)
            if (parent->child(i))
                before = parent->child(i);
        found = before ? fExitDefs.get(before, source) : fEntryDefs.get(parent, source);
    } else {
        found = fEntryDefs.get(parent, source);
    }
    SSA_CHECK(found, "themap");
    fEntryDefs.put(aRegion, source);
}

void SSA::createPhiVars(Region* aRegion) {
    MergeStmt* m = getRegionMerge(aRegion);
    if (!SSA_CHECK(m != nullptr, "merge"))
        return;
    IdSet<Var*>* vars = nullptr;
    if (!fMergePhi.get(m, vars))
        return;
    fPhiVersionsAt.put(m, static_cast<int>(fPhiVersions.size()));
    for (ConstMapIterator<Var*, Var*> it(vars); it.hasCurrent(); it.advance()) {
        Var* v = it.currentKey();
        Var* s = createSSAVar(v);
        setCurrent(v, s);
        SSA_CHECK(!fDefs.containsKey(s), "! fDefs->containsKey(ssaVar)");
        fDefs.put(s, m);
        fPhiVersions.push_back(s);
        fPhiRead.put(s, 0);
    }
}

void SSA::renameBodyVars(Region* aRegion) {
    if (!SSA_CHECK(!DoWhileRegion::isa(aRegion), "! DoWhileRegion::isa(aRegion)"))
        return;
    const size_t begin = fDefLog.size();
    processRegionBody(aRegion);
    // A block's exit map is its entry map with the block's definitions; the other regions make
    // theirs once their children are done.
    if (BasicBlockRegion::isa(aRegion)) {
        int entry = -1;
        fEntryDefs.get(aRegion, entry);
        fExitDefs.put(aRegion, fDefLog.size() > begin ? newRegionDefs(entry, begin) : entry);
    }
}

void SSA::renameExitVars(Region* aRegion) {
    if (IfRegion::isa(aRegion) || SwitchRegion::isa(aRegion)) {
        createPhiVars(aRegion);
        return;
    }
    if (ChainRegion::isa(aRegion)) {
        // Every child adds to the map of the one before: the chain leaves with its last child's.
        Region* last = aRegion->numChildren() > 0 ? aRegion->child(aRegion->numChildren() - 1) : nullptr;
        int defs = -1;
        if (!SSA_CHECK(last != nullptr, "lastChild") || !fExitDefs.get(last, defs))
            fEntryDefs.get(aRegion, defs);
        fExitDefs.put(aRegion, defs);
    }
}

void SSA::processRegionBody(Region* aRegion) {
    if (IfRegion* r = IfRegion::cast(aRegion)) {
        processStmt(r->ifStmt());
        return;
    }
    if (SwitchRegion* r = SwitchRegion::cast(aRegion)) {
        processStmt(r->switchStmt());
        return;
    }
    if (WhileRegion* r = WhileRegion::cast(aRegion)) {
        processStmt(r->conditionStmt());
        return;
    }
    if (ForLoopRegion::isa(aRegion) || ChainRegion::isa(aRegion))
        return;
    BasicBlockRegion* bb = BasicBlockRegion::cast(aRegion);
    if (!SSA_CHECK(bb != nullptr, "BasicBlockRegion::isa(aRegion)"))
        return;
    // Element writes insert their updates into the block: work on the statements as they were.
    std::vector<Stmt*> block;
    block.reserve(static_cast<size_t>(bb->numStmts()));
    for (int i = 0; i < bb->numStmts(); ++i)
        block.push_back(bb->stmt(i));
    std::vector<Stmt*> remove;
    for (Stmt* s : block)
        if (processStmt(s))
            remove.push_back(s);
    for (Stmt* s : remove)
        if (SSA_CHECK(SeseStmt::isa(s), "SeseStmt::isa(s)"))
            fCfg->removeStmt(static_cast<SeseStmt*>(s));
    // Element updates leave the old statement and the expressions they replaced to the compaction.
    if (!remove.empty())
        fLeftGarbage = true;
}

bool SSA::processStmt(Stmt* aStmt, bool aUsesOnly) {
    if (!aStmt)
        return false;
    TagCreatorSourceLocationPropagator propagate(aStmt, fSourceLocations);
    // Scratch lists kept across statements (a tree holds each node once, so no duplicates).
    std::vector<VarExpr*>& defs = fScratchDefs;
    std::vector<DerefExpr*>& uses = fScratchUses;
    defs.clear();
    uses.clear();
    for (int i = 0; i < aStmt->numInData(); ++i)
        forDefsAndUses(
            aStmt->inData(i), &fDontTouchSet, fProcessMatrices, [&](VarExpr* aVe) { defs.push_back(aVe); },
            [&](DerefExpr* aUse) { uses.push_back(aUse); });
    // Most statements have nothing to do with calls: the call tables are asked only when they hold any.
    const bool calls = !fCallReads.isEmpty() || !fCallWrites.isEmpty() || !fPreCallStmts.isEmpty() ||
                       !fPostCallStmts.isEmpty();
    IdSet<Var*>* read = nullptr;
    if (calls)
        fCallReads.get(aStmt, read);
    if (!calls || !fPostCallStmts.contains(aStmt))
        for (size_t k = 0; k < uses.size(); ++k)
            if (!read || !read->contains(varBelowCasts(uses[k]->inData(0))->var()))
                processUse(uses[k]);
    if (aUsesOnly || (calls && fPreCallStmts.contains(aStmt)))
        return false;
    IdSet<Var*>* kept = nullptr;
    if (calls)
        fCallWrites.get(aStmt, kept);
    bool removeIt = false;
    for (size_t k = 0; k < defs.size() && !removeIt; ++k)
        if (!kept || !kept->contains(defs[k]->var()))
            removeIt = processDef(defs[k], aStmt);
    return removeIt;
}

void SSA::processUse(DerefExpr* aUse) {
    VarExpr* ve = varBelowCasts(aUse->inData(0));
    if (!SSA_CHECK(ve != nullptr, "VarExpr::isa(derefInput)"))
        return;
    Var* v = ve->var();
    SSA_CHECK(!isUnhandledVar(v, &fDontTouchSet, fProcessMatrices),
              "! isUnhandledVar(useVar, fDontTouchSet, fProcessMatrices)");
    Var* s = nullptr;
    if (fCurrent.get(v, s)) {
        SSA_CHECK(s != nullptr, "ssaVar");
    } else {
        s = createInitVar(v);
        setCurrent(v, s);
    }
    // Only the variable changes: a read through a cast keeps reading the same bits. The occurrence
    // is retargeted in place (its type, tags and flags stay): no node is made or left to compact.
    if (s && s != v) {
        ve->setVar(s);
        markVersionRead(s);
    }
}

bool SSA::processDef(VarExpr* aVe, Stmt* aStmt) {
    Var* v = aVe->var();
    SSA_CHECK(!isUnhandledVar(v, &fDontTouchSet, fProcessMatrices),
              "! isUnhandledVar(theVar, fDontTouchSet, fProcessMatrices)");
    Var* s = createSSAVar(v);
    SSA_CHECK(s != v, "theVar != varToUse");
    SSA_CHECK(!fDefs.containsKey(s), "! fDefs->containsKey(varToUse)");
    auto whole = [&] {
        aVe->setVar(s);
        fDefs.put(s, aStmt);
        setCurrent(v, s);
        return false;
    };
    if (!MatrixType::isa(v->type()))
        return whole();
    fLeftGarbage = true;
    Var* prev = nullptr;
    if (!fCurrent.get(v, prev) || !prev) {
        prev = createInitVar(v);
        setCurrent(v, prev);
    }
    markVersionRead(prev);
    Expr* u = createMatrixUpdateExpr(aVe, prev);
    if (!u)
        return whole();
    ExprStmt* n = freeAssign(fFacade, s, u);
    if (!SSA_CHECK(aStmt->numInEdges() == 1, "aStmt->numInEdges() == 1") ||
        !SSA_CHECK(aStmt->inEdge(0) != nullptr, "inEdge") || !SSA_CHECK(SeseStmt::isa(aStmt), "SeseStmt::isa(aStmt)"))
        return false;
    fCfg->insertStmt(aStmt->inEdge(0), n);
    fDefs.put(s, n);
    fPst->seseStmtInserted(n, fPst->enclosingRegion(aStmt));
    setCurrent(v, s);
    return true;
}

void SSA::createPhiStatements() {
    // The phis of every merge with their operands first, then which of them the clean-up would remove
    // anyway: a phi that nothing reads but phis that go too. Those are not built (their versions and
    // the variables made for missing operands still are, in the same order).
    std::vector<PhiPlan> plans;
    std::vector<Var*> ops;
    for (MergeStmt* m : fMergeOrder)
        planPhis(m, plans, ops);
    std::vector<bool> dead = deadPhis(plans, ops);
    // The phis of a merge follow each other in made; the versions of one variable share their type, so
    // the address type of the last one asked serves most variable expressions here.
    std::vector<std::pair<MergeStmt*, ExprStmt*>> made;
    made.reserve(plans.size());
    std::vector<Expr*> operands;
    NodeFactory& nodes = fFacade->nodeFactory();
    Type* lastType = nullptr;
    Type* lastAddress = nullptr;
    auto varE = [&](Var* aVar) {
        if (aVar->type() != lastType) {
            lastType = aVar->type();
            lastAddress = lastType ? TypeFactory(fCfg->ctx()).pointerType(lastType) : nullptr;
        }
        return nodes.varExpr(aVar, lastAddress);
    };
    for (size_t p = 0; p < plans.size(); ++p) {
        const PhiPlan& plan = plans[p];
        operands.resize(plan.fNumOps);
        for (int i = 0; i < plan.fNumOps; ++i) {
            Var* x = ops[plan.fFirstOp + i];
            if (!x)
                x = createInitVar(plan.fVar);
            if (!dead[p])
                operands[i] = nodes.derefExpr(varE(x));
        }
        if (dead[p])
            continue;
        SSAPhiExpr* phi = nodes.ssaPhiExpr(operands.data(), plan.fNumOps);
        made.push_back({plan.fMerge, freeStmt(fFacade, fFacade->assignE(varE(plan.fLhs), phi))});
    }
    Edge* out = nullptr;
    for (size_t k = 0; k < made.size(); ++k) {
        if (k == 0 || made[k - 1].first != made[k].first)
            out = made[k].first->outEdge(0);
        fCfg->insertStmt(out, made[k].second);
        out = made[k].second->outEdge(0);
    }
}

void SSA::planPhis(MergeStmt* aMerge, std::vector<PhiPlan>& aPlans, std::vector<Var*>& aOps) {
    const int n = aMerge->numInEdges();
    int first = -1;
    fPhiFirstRequest.get(aMerge, first);
    // Per edge, where its operands were taken (null: the start statement's definitions).
    std::vector<const PhiRequest*> taken(n, nullptr);
    for (int i = 0; i < n; ++i) {
        Edge* e = aMerge->inEdge(i);
        if (!SSA_CHECK(e != nullptr, "inEdge"))
            return;
        Stmt* src = e->src();
        if (!SSA_CHECK(src != nullptr, "inStmt"))
            return;
        Region* r = fPst->enclosingRegion(src);
        const PhiRequest* q = first >= 0 ? &fPhiRequests[first + i] : nullptr;
        if (r && (SwitchStmt::isa(src) || IfStmt::isa(src)))
            SSA_CHECK(q && q->fFilled, "fEntryDefs->containsKey(inRegion)");
        else if (r)
            SSA_CHECK(q && q->fFilled, "fExitDefs->containsKey(inRegion)");
        else
            SSA_CHECK(StartStmt::isa(src), "StartStmt::isa(inStmt)");
        taken[i] = r ? q : nullptr;
    }
    IdSet<Var*>* vars = nullptr;
    if (!SSA_CHECK(fMergePhi.get(aMerge, vars), "fMergePhi->containsKey(aMerge)"))
        return;
    int at = -1;
    const bool made = fPhiVersionsAt.get(aMerge, at);
    size_t j = 0;
    for (ConstMapIterator<Var*, Var*> it(vars); it.hasCurrent(); it.advance(), ++j) {
        Var* v = it.currentKey();
        Var* lhs = made ? fPhiVersions[at + j] : getPhiLHS(aMerge, v);
        aPlans.push_back({aMerge, v, lhs, static_cast<int>(aOps.size()), n});
        for (int i = 0; i < n; ++i) {
            Var* x = nullptr;
            if (taken[i])
                x = taken[i]->fFilled ? fPhiValues[taken[i]->fValues + j] : nullptr;
            else
                fStartDefs.get(v, x);
            aOps.push_back(x); // null: a zero-initialised variable is made for it
        }
    }
}

std::vector<bool> SSA::deadPhis(const std::vector<PhiPlan>& aPlans, const std::vector<Var*>& aOps) {
    std::vector<bool> dead(aPlans.size(), false);
    // A copy handler hears of every version and may use any: then every phi is built.
    if (fCopyHandler)
        return dead;
    // Versions that statements read, or that are copied back at the end, keep their phis.
    Region* root = fPst->root();
    int defs = -1;
    Fcn* fcn = fCfg->fcn();
    if (root && fcn && fExitDefs.get(root, defs))
        for (auto [v, version] : copiedBack())
            markVersionRead(version);
    IdMap<Var*, int> index(fPool);
    for (size_t p = 0; p < aPlans.size(); ++p)
        if (aPlans[p].fLhs)
            index.put(aPlans[p].fLhs, static_cast<int>(p));
    std::vector<int> readers(aPlans.size(), 0);
    auto phiOf = [&](Var* aVar) {
        int q = -1;
        return aVar && index.get(aVar, q) ? q : -1;
    };
    for (const PhiPlan& plan : aPlans)
        for (int i = 0; i < plan.fNumOps; ++i)
            if (int q = phiOf(aOps[plan.fFirstOp + i]); q >= 0)
                ++readers[q];
    auto kept = [&](size_t p) {
        char read = 0;
        return !aPlans[p].fLhs || (fPhiRead.get(aPlans[p].fLhs, read) && read);
    };
    std::vector<int> work;
    for (size_t p = 0; p < aPlans.size(); ++p)
        if (readers[p] == 0 && !kept(p)) {
            dead[p] = true;
            work.push_back(static_cast<int>(p));
        }
    while (!work.empty()) {
        const PhiPlan& plan = aPlans[work.back()];
        work.pop_back();
        for (int i = 0; i < plan.fNumOps; ++i) {
            const int q = phiOf(aOps[plan.fFirstOp + i]);
            if (q >= 0 && --readers[q] == 0 && !dead[q] && !kept(q)) {
                dead[q] = true;
                work.push_back(q);
            }
        }
    }
    return dead;
}

void SSA::markVersionRead(Var* aVersion) {
    if (MapEntry<Var*, char>* e = aVersion ? fPhiRead.getEntry(aVersion) : nullptr)
        e->fValue = 1;
}

Var* SSA::getPhiLHS(MergeStmt* aMerge, Var* aVar) {
    fillVarMaps();
    if (!SSA_CHECK(fOrig2ssaVars.containsKey(aVar), "fOrig2ssaVars->containsKey(var)"))
        return nullptr;
    // The version made at the merge, by the variable's place in the merge's set: a variable may have
    // very many versions.
    int at = -1;
    IdSet<Var*>* vars = nullptr;
    Var* found = nullptr;
    if (fPhiVersionsAt.get(aMerge, at) && fMergePhi.get(aMerge, vars)) {
        size_t j = 0;
        for (ConstMapIterator<Var*, Var*> it(vars); it.hasCurrent() && !found; it.advance(), ++j)
            if (it.currentKey() == aVar)
                found = fPhiVersions[at + j];
    }
    if (!SSA_CHECK(found != nullptr, "0"))
        return nullptr;
    SSA_CHECK(getDef(found) == aMerge, "fDefs->containsKey(ssa)");
    return found;
}

void SSA::restoreExternalVars() {
    Region* root = fPst->root();
    int defs = -1;
    if (!SSA_CHECK(root != nullptr, "rootRegion") ||
        !SSA_CHECK(fExitDefs.get(root, defs), "fExitDefs->containsKey(rootRegion)"))
        return;
    for (auto [v, s] : copiedBack())
        if (s != v)
            fCfg->insertStmt(fCfg->end()->inEdge(0), freeCopy(fFacade, v, s));
}

// The variables whose last version goes back into them at the end (outputs, globals, statics), with
// that version, in the order of the root's exit map; asked twice, flattened once.
const std::vector<std::pair<Var*, Var*>>& SSA::copiedBack() {
    if (fCopiedBackKnown)
        return fCopiedBack;
    fCopiedBackKnown = true;
    fCopiedBack.clear();
    Region* root = fPst->root();
    int defs = -1;
    Fcn* fcn = fCfg->fcn();
    if (!root || !fcn || !fExitDefs.get(root, defs))
        return fCopiedBack;
    IdMap<Var*, Var*> exit(fPool);
    flattenRegionDefs(defs, &exit);
    for (ConstMapIterator<Var*, Var*> it(&exit); it.hasCurrent(); it.advance()) {
        Var* v = it.currentKey();
        if (fcn->isOutputVar(v) || !fcn->isLocalVar(v) || v->isStaticStorage())
            fCopiedBack.push_back({v, it.currentValue()});
    }
    return fCopiedBack;
}

void SSA::insertExplicitInitializations() {
    Edge* at = fCfg->start()->outEdge(0);
    for (Stmt* s : fInitStmts) {
        fCfg->insertStmt(at, static_cast<SeseStmt*>(s));
        at = s->outEdge(0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Clean-up.

void SSA::uniquifyForIndexVars() {
    IdSet<Var*> seen(fPool);
    std::vector<ForEntryStmt*> fix;
    // Renaming inserts and removes simple statements only: the loops stand in the order the scan found.
    for (Stmt* s : fForEntries) {
        ForEntryStmt* f = ForEntryStmt::cast(s);
        if (!isAliveStmt(f) || !f->indexVar())
            continue;
        if (!seen.put(f->indexVar()))
            fix.push_back(f);
    }
    for (ForEntryStmt* f : fix) {
        Var* old = f->indexVar();
        Region* loop = fPst->enclosingRegion(f);
        // A body that assigns the index steers the loop through it: that loop keeps its variable.
        if (!loop || regionDefines(loop, old))
            continue;
        std::string n = asciiName(old);
        if (fVersionSuffix && !n.empty()) {
            VersionCount c;
            fVersionCount.get(old, c);
            n += "_v" + std::to_string(c.fNext++);
            fVersionCount.put(old, c);
        }
        Var* nv = fFacade->localV(old->type(), n.empty() ? nullptr : n.c_str());
        deriveTag(nv, old);
        VarExpr* oldExpr = f->indexVarExpr();
        VarExpr* ne = fFacade->varE(nv);
        deriveTag(ne, oldExpr);
        oldExpr->markAndReplaceWith(ne);
        fCfg->discardExpr(oldExpr);
        renameVarInRegion(loop, old, nv);
        // The code after the loop may read the index as the loop left it.
        if (Edge* exit = f->loopExitEdge())
            fCfg->insertStmt(exit, freeCopy(fFacade, old, nv));
    }
}

bool SSA::regionDefines(Region* aRegion, Var* aVar) const {
    bool found = false;
    auto look = [&](Stmt* aStmt) {
        if (aStmt && !found)
            preOrderStmt(aStmt, [&](Node* n) {
                if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() == aVar && isDefVarExpr(ve))
                    found = true;
                return !found;
            });
    };
    forEachRegion(aRegion, [&](Region* r) {
        look(r->entryStmt());
        look(r->exitStmt());
        if (BasicBlockRegion* bb = BasicBlockRegion::cast(r))
            for (int k = 0; k < bb->numStmts(); ++k)
                look(bb->stmt(k));
        return !found;
    });
    return found;
}

void SSA::renameVarInRegion(Region* aRegion, Var* aFrom, Var* aTo) {
    forEachRegion(aRegion, [&](Region* r) {
        if (IfRegion* i = IfRegion::cast(r))
            renameVarInStmt(i->ifStmt(), aFrom, aTo);
        else if (SwitchRegion* sw = SwitchRegion::cast(r))
            renameVarInStmt(sw->switchStmt(), aFrom, aTo);
        else if (WhileRegion* w = WhileRegion::cast(r))
            renameVarInStmt(w->conditionStmt(), aFrom, aTo);
        else if (DoWhileRegion* d = DoWhileRegion::cast(r))
            renameVarInStmt(d->conditionStmt(), aFrom, aTo);
        else if (BasicBlockRegion* bb = BasicBlockRegion::cast(r)) {
            for (int k = 0; k < bb->numStmts(); ++k)
                renameVarInStmt(bb->stmt(k), aFrom, aTo);
        } else
            SSA_CHECK(ForLoopRegion::isa(r) || ChainRegion::isa(r), "BasicBlockRegion::isa(r)");
    });
}

void SSA::renameVarInStmt(Stmt* aStmt, Var* aFrom, Var* aTo) {
    if (!isAliveStmt(aStmt))
        return;
    std::vector<VarExpr*> found;
    preOrderStmt(aStmt, [&](Node* n) {
        if (DerefExpr* d = DerefExpr::cast(n)) {
            if (VarExpr* ve = varBelowCasts(d->inData(0)); ve && ve->var() == aFrom) {
                found.push_back(ve);
                return false;
            }
        }
        return true;
    });
    // The old leaves go at once: no compaction needs to look for them.
    for (VarExpr* ve : found) {
        replaceExpr(ve, fFacade->varE(aTo));
        fCfg->discardExpr(ve);
    }
}

bool SSA::stmtHasAllDeadDefs(Stmt* aStmt, const IdSet<Var*>& aDead) const {
    std::vector<Var*> outs;
    outputVars(aStmt, outs);
    return allDead(outs, aDead);
}

bool SSA::allDead(const std::vector<Var*>& aOuts, const IdSet<Var*>& aDead) const {
    for (Var* v : aOuts)
        if (!aDead.contains(v) || !removableDef(v))
            return false;
    return true;
}

bool SSA::removableDef(Var* aVar) const {
    Fcn* fcn = fCfg->fcn();
    // Only variables SSA renamed or made: a local it left alone may be read through a pointer.
    return fcn && fcn->isLocalVar(aVar) && !fDontTouchSet.contains(aVar) &&
           !isUnhandledType(aVar->type(), fProcessMatrices);
}

void SSA::removeDeadDefs() {
    // Each pass after the first looks only where the last one removed something: the variables whose
    // last use went with a removed statement.
    IdSet<Var*> dead(fPool);
    std::vector<Var*> outs;
    std::vector<Var*> list;
    fUseDef->deadDefs(list);
    dead.reserve(static_cast<int>(list.size()));
    std::vector<Var*> nowDead;
    std::vector<DerefExpr*> reads;
    while (!list.empty()) {
        // The round's set is made only for a statement that defines more than the variable listed: most
        // define just that one, which is in the set by being listed.
        bool deadMade = false;
        auto deadSet = [&]() -> const IdSet<Var*>& {
            if (!deadMade) {
                deadMade = true;
                dead.removeAll();
                for (Var* v : list)
                    dead.put(v);
            }
            return dead;
        };
        bool removed = false;
        nowDead.clear();
        for (Var* v : list) {
            Stmt* d = fUseDef->getDef(v);
            if (!d || !isAliveStmt(d) || ForEntryStmt::isa(d) || StartStmt::isa(d))
                continue;
            if (!SSA_CHECK(SeseStmt::isa(d), "SeseStmt::isa(defStmt)"))
                continue;
            // A copy before a call puts the value where the call reads it (through an address it was
            // given, or as a global): nothing in the function reads it, yet it is not dead.
            if (fPreCallStmts.contains(d))
                continue;
            // One walk for what the statement defines and whether it does more: a statement with a
            // call, or a division that may trap, stays.
            // The same walk keeps the reads, which go with the statement.
            bool call = false;
            outs.clear();
            reads.clear();
            preOrderStmt(d, [&](Node* n) {
                if (VarExpr* ve = VarExpr::cast(n)) {
                    if (ve->var() && isDefVarExpr(ve))
                        outs.push_back(ve->var());
                    return false;
                }
                if (DerefExpr* r = DerefExpr::cast(n)) {
                    reads.push_back(r);
                    return !call;
                }
                call |= AbstractCallExpr::isa(n) || DivideExpr::isa(n) || ModuloExpr::isa(n) || CheckExpr::isa(n);
                return !call;
            });
            if (call || (outs.size() == 1 && outs[0] == v ? !removableDef(v) : !allDead(outs, deadSet())))
                continue;
            if (outs.size() == 1 && outs[0] == v)
                fUseDef->deadDefDeleted(v, reads, &nowDead);
            else
                for (Var* o : outs)
                    fUseDef->deadDefDeleted(o, &nowDead);
            // Freed at once rather than by a compaction: the clean-up of call copies after leaving SSA
            // form must not look at a copy after a call that goes here again.
            fCfg->eraseStmt(static_cast<SeseStmt*>(d));
            if (!fPostCallStmts.isEmpty())
                fPostCallStmts.remove(d);
            removed = true;
        }
        if (!removed)
            return;
        list.clear();
        for (Var* v : nowDead)
            if (fUseDef->getDef(v) && fUseDef->getNumUses(v) == 0)
                list.push_back(v);
    }
}

bool SSA::printDefs() {
    return printDefs("RegionVarDefs.ssa");
}

bool SSA::printDefs(const char* aPath) {
    std::FILE* f = aPath ? std::fopen(aPath, "w+") : nullptr;
    if (!f)
        return false;
    printDefs(f);
    std::fclose(f);
    return true;
}

namespace {
const char* regionKindText(const Region* aRegion) {
    switch (aRegion->kind()) {
    case RegionKind::BasicBlock: return "BasicBlock";
    case RegionKind::Chain: return "Chain";
    case RegionKind::If: return "If";
    case RegionKind::Switch: return "Switch";
    case RegionKind::ForLoop: return "ForLoop";
    case RegionKind::ParallelForLoop: return "ParallelForLoop";
    case RegionKind::While: return "While";
    case RegionKind::DoWhile: return "DoWhile";
    case RegionKind::Unstructured: return "Unstructured";
    }
    return "?";
}
} // namespace

void SSA::printDefs(std::FILE* aFile) {
    std::fprintf(aFile, "%15s  %15s  %15s  %15s  %15s\n", "Region", "Type", "Orig", "Entry", "Exit");
    std::vector<Region*> stack{fPst->root()};
    while (!stack.empty()) {
        Region* r = stack.back();
        stack.pop_back();
        if (!r)
            continue;
        int entry = -1, exit = -1;
        const bool hasEntry = fEntryDefs.get(r, entry);
        const bool hasExit = fExitDefs.get(r, exit);
        for (Var* v : fVersionOrder) {
            Var* en = hasEntry ? lookupRegionDefs(entry, v) : nullptr;
            Var* ex = hasExit ? lookupRegionDefs(exit, v) : nullptr;
            const char* orig = *asciiName(v) ? asciiName(v) : "<unnamed>";
            std::fprintf(aFile, "%15p  %15s  %15s  %15s  %15s\n", static_cast<void*>(r), regionKindText(r), orig,
                         en ? asciiName(en) : "", ex ? asciiName(ex) : "");
        }
        for (int k = 0; k < r->numChildren(); ++k)
            stack.push_back(r->child(k));
    }
}

// ---------------------------------------------------------------------------------------------------
// Leaving SSA form.

bool SSA::hasSSAExprs(Fcn* aFcn) {
    if (!SSA_CHECK(aFcn != nullptr, "fcn") || !aFcn->cfg())
        return false;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (!n->markedForDeletion() && (SSAPhiExpr::isa(n) || MatrixUpdateExpr::isa(n)))
            return true;
    return false;
}

namespace {
void collectSSANodes(Cfg* aCfg, std::list<std::pair<ExprStmt*, MergeStmt*>>* aPhis,
                     std::list<MatrixUpdateExpr*>* aUpdates) {
    Array<Stmt*>* stmts = aCfg->topological(aCfg->pool());
    for (int i = 0; i < stmts->size(); ++i) {
        Stmt* s = stmts->get(i);
        if (MergeStmt* m = MergeStmt::cast(s)) {
            if (!aPhis)
                continue;
            for (Stmt* cur = m->succ(0); SSA::isPhiStmt(cur); cur = cur->succ(0)) {
                aPhis->push_back({static_cast<ExprStmt*>(cur), m});
                if (!SSA_CHECK(cur->numOutEdges() == 1, "curr->numOutEdges() == 1"))
                    break;
            }
        } else if (ExprStmt* es = ExprStmt::cast(s); es && aUpdates) {
            AssignExpr* a = AssignExpr::cast(es->expr());
            if (MatrixUpdateExpr* u = a ? MatrixUpdateExpr::cast(a->inData(1)) : nullptr)
                aUpdates->push_back(u);
        }
    }
    poolDelete(stmts);
}
} // namespace

void SSA::lowerPhiNodes(CoreConstructionFacade* aFacade, std::list<std::pair<ExprStmt*, MergeStmt*>>& aPhis) {
    for (auto& [phi, merge] : aPhis) {
        implementPhiConventionally(aFacade, merge, phi);
        aFacade->cfg()->removeStmt(phi);
    }
}

void SSA::lowerMatrixUpdateNodes(CoreConstructionFacade* aFacade, std::list<MatrixUpdateExpr*>& aUpdates) {
    for (MatrixUpdateExpr* u : aUpdates)
        implementAsCopyUpdate(aFacade, u);
}

void SSA::lowerSSANodes(CoreConstructionFacade* aFacade) {
    std::list<std::pair<ExprStmt*, MergeStmt*>> phis;
    std::list<MatrixUpdateExpr*> updates;
    collectSSANodes(aFacade->cfg(), &phis, &updates);
    lowerPhiNodes(aFacade, phis);
    lowerMatrixUpdateNodes(aFacade, updates);
    aFacade->cfg()->setInSsaForm(false);
}

void SSA::implementPhi(CoreConstructionFacade* aFacade) {
    std::list<std::pair<ExprStmt*, MergeStmt*>> phis;
    collectSSANodes(aFacade->cfg(), &phis, nullptr);
    lowerPhiNodes(aFacade, phis);
}

void SSA::implementMatrixUpdates(CoreConstructionFacade* aFacade) {
    std::list<MatrixUpdateExpr*> updates;
    collectSSANodes(aFacade->cfg(), nullptr, &updates);
    lowerMatrixUpdateNodes(aFacade, updates);
}

void SSA::implementPhiConventionally(CoreConstructionFacade* aFacade, MergeStmt* aMerge, ExprStmt* aPhi) {
    if (!SSA_CHECK(isPhiStmt(aPhi), "isPhiStmt(aPhi)"))
        return;
    Var* x = getLhsOfAssign(aPhi);
    Node* phi = aPhi->expr()->inData(1);
    const int ins = aMerge->numInEdges();
    if (!SSA_CHECK(phi->numInData() == ins, "phi->numInData() == ins"))
        return;
    for (int i = 0; i < ins; ++i) {
        if (!SSA_CHECK(DerefExpr::isa(phi->inData(i)), "DerefExpr::isa(phi->inData(i))") ||
            !SSA_CHECK(VarExpr::isa(phi->inData(i)->inData(0)), "VarExpr::isa(phi->inData(i)->inData(0))"))
            continue;
        Var* v = VarExpr::cast(phi->inData(i)->inData(0))->var();
        if (v != x)
            aFacade->cfg()->insertStmt(aMerge->inEdge(i), freeCopy(aFacade, x, v));
    }
}

void SSA::implementAsCopyUpdate(CoreConstructionFacade* aFacade, MatrixUpdateExpr* aUpdate) {
    Stmt* s = aUpdate->root();
    AssignExpr* assign = AssignExpr::cast(aUpdate->outData());
    if (!SSA_CHECK(assign != nullptr, "AssignExpr::isa(mupdate->outData())"))
        return;
    VarExpr* lhsExpr = VarExpr::cast(assign->inData(0));
    if (!SSA_CHECK(lhsExpr != nullptr, "VarExpr::isa(mupdate->outData()->inData(0))"))
        return;
    Var* lhsVar = lhsExpr->var();
    Node* rhs = aUpdate->matrixInput();
    bool converted = false;
    // The previous version may have been folded into its constant (below a reshape of its address too).
    while (rhs && !DerefExpr::isa(rhs) && !ConstExpr::isa(rhs)) {
        if (!SSA_CHECK(isConvertExpr(rhs), "is_convert_expr(rhs)"))
            return;
        converted = true;
        rhs = rhs->inData(0);
    }
    Var* rhsVar = DerefExpr::isa(rhs) ? ExprTools::getDerefVar(Expr::cast(rhs)) : nullptr;
    // A matrix read through a pointer (a parameter passed by reference, say), or a constant, is copied
    // from that read: the copy stands before the element write, so it reads the old value as the update did.
    const bool readThroughAddress = !rhsVar && rhs && (DerefExpr::isa(rhs) || ConstExpr::isa(rhs));
    if (!SSA_CHECK(lhsVar && (rhsVar || readThroughAddress), "lhsVar && rhsVar"))
        return;
    ExprStmt* copy = rhsVar ? freeCopy(aFacade, lhsVar, rhsVar)
                            : freeAssign(aFacade, lhsVar, aFacade->cloneE(Expr::cast(rhs)));
    Expr* base = aFacade->varE(lhsVar);
    if (converted) {
        // The conversions now apply to the new version.
        static_cast<Expr*>(rhs)->markAndReplaceWith(base);
        base = aFacade->cloneE(aUpdate->matrixInput());
    }
    std::vector<Expr*> subs;
    for (int i = 0; i < aUpdate->numDimensions(); ++i)
        subs.push_back(aFacade->cloneE(aUpdate->subscript(i)));
    MatrixRefExpr* ref = aFacade->nodeFactory().matrixRefExpr(base, subs.data(), static_cast<int>(subs.size()));
    ExprStmt* write = freeStmt(aFacade, aFacade->assignE(ref, aFacade->cloneE(aUpdate->dataValue())));
    // The two statements take the place of the update.
    Cfg* cfg = aFacade->cfg();
    cfg->insertStmt(s->inEdge(0), copy);
    cfg->insertStmt(s->inEdge(0), write);
    cfg->removeStmt(static_cast<SeseStmt*>(s));
}

Expr* SSA::createMatrixUpdateExpr(VarExpr* aVe, Var* aPrev) {
    if (!aPrev || !MatrixType::isa(aPrev->type()))
        return nullptr;
    Node* n = aVe;
    bool converted = false;
    while (n->outData() && isConvertExpr(n->outData()) && n->outDataDstIndex() == 0) {
        n = n->outData();
        converted = true;
    }
    MatrixRefExpr* ref = MatrixRefExpr::cast(n->outData());
    if (!ref || n->outDataDstIndex() != 0 || !AssignExpr::isa(ref->outData()) || ref->outDataDstIndex() != 0)
        return nullptr;
    AssignExpr* assign = AssignExpr::cast(ref->outData());
    Expr* matrixInput = nullptr;
    if (converted) {
        matrixInput = fFacade->cloneE(ref->matrix());
        Node* inner = matrixInput;
        while (inner && !VarExpr::isa(inner)) {
            if (!SSA_CHECK(isConvertExpr(inner), "is_convert_expr(varE)"))
                return nullptr;
            inner = inner->inData(0);
        }
        if (!inner)
            return nullptr;
        // An address seen as a matrix of another shape becomes the value seen so.
        static_cast<Expr*>(inner)->markAndReplaceWith(fFacade->derefE(aPrev));
    } else {
        matrixInput = fFacade->derefE(aPrev);
    }
    if (!SSA_CHECK(matrixInput != nullptr, "matrixInput"))
        return nullptr;
    std::vector<Expr*> subs;
    for (int i = 0; i < ref->numDimensions(); ++i)
        subs.push_back(fFacade->cloneE(ref->subscript(i)));
    return fFacade->nodeFactory().matrixUpdateExpr(matrixInput, fFacade->cloneE(Expr::cast(assign->inData(1))),
                                                   subs.data(), static_cast<int>(subs.size()));
}

// ---------------------------------------------------------------------------------------------------
// ScopeSSA.

void cg_ssa_output_vars(Fcn* aFcn, IdSet<Var*>* aOut) {
    for (int i = 0; aFcn && i < aFcn->numOutputs(); ++i)
        aOut->put(aFcn->outputVar(i));
}

ScopeSSA::ScopeSSA(MemPool* aPool, Scope* aScope, OutVarFcn aOutVarFcn, Fcn* aInitFcn, bool aProcessMatrices)
    : fScope(aScope), fPool(aPool), fOutVarFcn(aOutVarFcn), fInitFcn(aInitFcn), fProcessMatrices(aProcessMatrices) {
    fInitVars = new (aPool) IdSet<Var*>(aPool);
    fScopeFcns = new (aPool) IdSet<Fcn*>(aPool);
    if (aInitFcn && aInitFcn->cfg()) {
        // The variables the initialisation function assigns.
        Array<Stmt*>* stmts = aInitFcn->cfg()->topological(aPool);
        for (int i = 0; i < stmts->size(); ++i)
            preOrderStmt(stmts->get(i), [&](Node* n) {
                if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() && SSA::isDefVarExpr(ve))
                    fInitVars->put(ve->var());
                return true;
            });
        poolDelete(stmts);
    }
    forEachFcnOfScope(aScope, [&](Fcn* f) { fScopeFcns->put(f); });
    fModRefInfo = getModRefInfo(aScope, aPool, true);
}

void ScopeSSA::copyFrom(const ScopeSSA& aOther) {
    fScope = aOther.fScope;
    fPool = aOther.fPool;
    fOutVarFcn = aOther.fOutVarFcn;
    fInitFcn = aOther.fInitFcn;
    fProcessMatrices = aOther.fProcessMatrices;
    fCopyHandler = aOther.fCopyHandler;
    fInitVars = aOther.fInitVars->clone();
    fScopeFcns = aOther.fScopeFcns->clone();
    fModRefInfo = aOther.fModRefInfo;
    fVersionNames = aOther.fVersionNames;
    fUseDefRoom = aOther.fUseDefRoom;
}

ScopeSSA::ScopeSSA(const ScopeSSA& aOther) {
    copyFrom(aOther);
}

ScopeSSA& ScopeSSA::operator=(const ScopeSSA& aOther) {
    if (this == &aOther)
        return *this;
    poolDelete(fInitVars);
    poolDelete(fScopeFcns);
    if (fGlobals)
        poolDelete(fGlobals);
    fGlobals = nullptr;
    fModRefInfo = Ref<ModRefInfo>();
    copyFrom(aOther);
    return *this;
}

ScopeSSA::~ScopeSSA() {
    poolDelete(fInitVars);
    poolDelete(fScopeFcns);
    if (fGlobals)
        poolDelete(fGlobals);
}

SSA* ScopeSSA::createSSA(Fcn* aFcn, SSAExpectation aExpectation, IdSet<Var*>* aDontTouch) {
    if (aFcn == fInitFcn)
        return nullptr;
    if (!SSA_CHECK(!aFcn->cfg()->inSsaForm(), "!aFcn->cfg()->inSsaForm()"))
        return nullptr;
    IdSet<Var*> outs(fPool);
    if (SSA_CHECK(fOutVarFcn != nullptr, "fOutVarFcn"))
        fOutVarFcn(aFcn, &outs);
    for (ConstMapIterator<Var*, Var*> it(fInitVars); it.hasCurrent(); it.advance())
        outs.remove(it.currentKey());
    SSA* ssa = new (fPool) SSA(fPool, aFcn->cfg(), fScope, fModRefInfo.get(), fScopeFcns, false);
    ssa->setScopeGlobals(scopeGlobals());
    ssa->setUseDefRoom(useDefRoom());
    ssa->setHandleMatrices(fProcessMatrices);
    ssa->setAllOrNothing(aExpectation == AllOrNothing);
    ssa->setSSACopyHandler(fCopyHandler);
    ssa->preSSA(&outs, aDontTouch);
    aFcn->cfg()->setInSsaForm(true);
    return ssa;
}

std::shared_ptr<SSAUseDef::Room> ScopeSSA::useDefRoom() {
    if (!fUseDefRoom && fScope)
        fUseDefRoom = std::make_shared<SSAUseDef::Room>(fScope->ctx());
    return fUseDefRoom;
}

SSAVersionNames* ScopeSSA::versionNames() {
    if (!fVersionNames)
        fVersionNames = std::make_shared<SSAVersionNames>();
    return fVersionNames.get();
}

const GlobalVarSet* ScopeSSA::scopeGlobals() {
    if (!fGlobals && fScope)
        fGlobals = new (fPool) GlobalVarSet(fScope, fModRefInfo.get());
    return fGlobals;
}

void ScopeSSA::finishAndDestroySSA(SSA* aSSA, bool aKeepSSANodes) {
    SSA_CHECK(aSSA->cfg()->inSsaForm(), "aSSA->cfg()->inSsaForm()");
    aSSA->postSSA(aKeepSSANodes);
    poolDelete(aSSA);
}

int ScopeSSA::lower_to_ssa(Scope* aScope, OutVarFcn aOutVarFcn, Fcn* aInitFcn, bool aProcessMatrices,
                           SSAExpectation aExpectation) {
    // Unstructured regions are not converted here: functions that hold one are refused.
    MemPool* pool = cg_pool_create(aScope->ctx());
    int refused = 0;
    {
        ScopeSSA scopeSSA(pool, aScope, aOutVarFcn ? aOutVarFcn : &cg_ssa_output_vars, aInitFcn, aProcessMatrices);
        forEachFcnOfScope(aScope, [&](Fcn* f) {
            if (f == aInitFcn || !f->cfg())
                return;
            SSA* ssa = scopeSSA.createSSA(f, aExpectation, nullptr);
            if (!ssa)
                return;
            refused += !ssa->success();
            scopeSSA.finishAndDestroySSA(ssa, false);
        });
    }
    cg_pool_destroy(aScope->ctx(), pool);
    return refused;
}

} // namespace CG
