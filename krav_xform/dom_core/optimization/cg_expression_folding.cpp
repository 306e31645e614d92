// Expression folding.
//
// Each pass walks the statements in the order of the available-expressions analysis and asks, for
// every variable read, whether the one definition reaching it may and should be copied there. The
// decisions of a pass all see the graph as it was at the pass's start: the copies are made while
// walking, from the untouched definitions, and put in place only at the end. Dead code elimination
// then takes the definitions nobody reads any more; a plain value whose definition surely goes so is
// moved into its one use instead of copied.
//
// Whether a fold is worth it: one use and no loop between the definition and the use costs nothing;
// otherwise the copied expression must be cheap (additions with a constant, casts, reads, scalar
// constants, element selections) and not a matrix or struct element read repeatedly in a loop.
#include "krav_xform/dom_core/optimization/cg_expression_folding.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kq/feature.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/disablefoldtag.hpp"
#include "krav_xform/dom_core/service/transformtracetag.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

// Ops whose whole result is selected from in-data 0, an address passed on (lvalue positions).
bool isLvalueStep(const Node* aNode) {
    const int op = aNode->op();
    return op == CORE_MATRIX_REF || op == CORE_CAST || op == CORE_MATRIX_EXPAND || op == CORE_MATRIX_STATIC_EXPAND;
}

bool isValueYielding(const Node* aNode) {
    return aNode && !aNode->isStmt();
}

Type* withoutPointer(Type* aType) {
    if (PointerType* p = PointerType::cast(aType))
        return p->base();
    return aType;
}

bool isMatrixOrStruct(const Type* aType) {
    return MatrixType::isa(aType) || StructType::isa(aType);
}

bool isScalarTyped(const Node* aNode) {
    const Type* t = aNode ? aNode->type() : nullptr;
    return t && ScalarType::isa(t);
}

Type* elementType(Type* aType) {
    if (MatrixType* m = MatrixType::cast(aType))
        return m->base();
    return aType;
}

bool isIntegerOrBool(const Type* aType) {
    return IntegerType::isa(aType) || BoolType::isa(aType);
}

// aWhole: every operand is an integer already, so no rounding can happen (the IR's own default mode,
// floor, is then as plain as Simplest).
bool plainType(const Type* aType, const MathModes& aModes, bool aWhole) {
    if (!aType)
        return false;
    if (DoubleType::isa(aType) || SingleType::isa(aType) || BoolType::isa(aType))
        return true;
    if (IntegerType::isa(aType) && !aType->isMultiWordType())
        return aModes.fOverflow == OverflowWrap && (aModes.fRounding == RoundSimplest || aWhole) &&
               !aModes.fBreakOnOverflow;
    return false;
}

bool containsSimpleCheck(const Node* aRoot) {
    return anyOperandTreeNode(aRoot, [](const Node* aNode) { return isSimpleCheckExpr(aNode); });
}

bool containsCast(const Node* aRoot) {
    return anyOperandTreeNode(aRoot, [](const Node* aNode) { return CastExpr::isa(aNode); });
}

// A reshape to the shape its matrix has already.
bool isTrivialReshape(const Node* aReshape) {
    const MatrixReshapeExpr* r = MatrixReshapeExpr::cast(aReshape);
    const Node* m = r ? r->matrix() : nullptr;
    return m && r->type() && m->type() && r->type()->equals(m->type());
}

int numDimensions(const Type* aType) {
    if (const StaticMatrixType* s = StaticMatrixType::cast(aType))
        return s->numDimensions();
    if (const DynamicMatrixType* d = DynamicMatrixType::cast(aType))
        return d->numDimensions();
    return 0;
}

// Walking up from aUse through value-yielding nodes: the first matrix value read (through at most one
// reshape right below it) reads a scalar element of an element-wise matrix, with scalar subscripts.
bool isElementRead(const Node* aUse) {
    const Node* child = aUse;
    for (const Node* p = aUse ? aUse->outData() : nullptr; isValueYielding(p); child = p, p = p->outData()) {
        const MatrixValExpr* index = nullptr;
        const Node* read = child;
        if (MatrixReshapeValExpr::isa(p)) {
            if (child->outDataDstIndex() != 0 || !MatrixValExpr::isa(p->outData()) || p->outDataDstIndex() != 0)
                return false;
            if (!isTrivialReshape(p) && numDimensions(p->type()) >= 2)
                return false;
            index = MatrixValExpr::cast(p->outData());
        } else if (MatrixValExpr::isa(p)) {
            if (child->outDataDstIndex() != 0)
                return false;
            index = MatrixValExpr::cast(p);
        } else {
            continue;
        }
        if (!isElementWiseMatrixExpr(Expr::cast(const_cast<Node*>(read))) || !isScalarTyped(index))
            return false;
        for (int i = 0; i < index->numDimensions(); ++i)
            if (!isScalarTyped(index->subscript(i)))
                return false;
        return true;
    }
    return false;
}

// Three-valued dependence of two expressions: 0 they touch the same storage, 2 they cannot, 1 maybe.
int dependence(const Expr* aA, const Expr* aB, Alias& aAlias) {
    if (!aA || !aB)
        return 1;
    if (ExprTools::calculatesSameValue(aA, aB))
        return 0;
    Var* a = ExprTools::getPartiallyReferencedVar(aA);
    Var* b = ExprTools::getPartiallyReferencedVar(aB);
    if (a && b && a != b && !aAlias.mayBeAliased(a) && !aAlias.mayBeAliased(b))
        return 2;
    if (ConstExpr::isa(aA) || ConstExpr::isa(aB))
        return 2;
    return 1;
}

} // namespace

bool isSimpleCheckExpr(const Node* aNode) {
    const CheckExpr* c = CheckExpr::cast(aNode);
    if (!c)
        return false;
    const int k = c->checkKind();
    return k == 0 || k == 1 || k == 3 || k == 4 || k == 8;
}

bool hasPlainArithmetic(const Expr* aExpr, bool aElements) {
    if (!aExpr)
        return false;
    Type* t = aExpr->type();
    if (aElements) {
        if (VarExpr::isa(aExpr))
            t = withoutPointer(t);
        t = elementType(t);
    }
    bool whole = aExpr->numInData() > 0;
    for (int i = 0; i < aExpr->numInData() && whole; ++i) {
        const Node* n = aExpr->inData(i);
        Type* ti = n ? n->type() : nullptr;
        if (aElements)
            ti = elementType(VarExpr::isa(n) ? withoutPointer(ti) : ti);
        whole = ti && isIntegerOrBool(ti) && !ti->isMultiWordType();
    }
    return plainType(t, aExpr->mathModes(), whole);
}

bool isElementWiseMatrixExpr(const Expr* aExpr) {
    if (!aExpr || !MatrixType::isa(aExpr->type()))
        return false;
    const Type* shape = aExpr->type();
    std::vector<const Node*> work{aExpr};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        if (!n)
            return false;
        const Type* t = n->type();
        if (MatrixType::isa(t) && !t->equals(shape) && !DerefExpr::isa(n->outData()))
            return false;
        switch (n->op()) {
        case CORE_DEREF:
        case CORE_CONST:
            continue; // a read or a constant ends the walk down
        case CORE_LOGICAL_AND:
        case CORE_LOGICAL_OR:
        case CORE_EQ:
        case CORE_NE:
        case CORE_LT:
        case CORE_LE:
        case CORE_GT:
        case CORE_GE:
        case CORE_ADD:
        case CORE_MINUS:
        case CORE_LOGICAL_NOT:
        case CORE_UMINUS:
            for (int i = 0; i < n->numInData(); ++i)
                work.push_back(n->inData(i));
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool cg_expression_folding_traces_on(CG_Ctx* aCtx) {
    return aCtx && ExpressionFoldingTraceTag::categoryIsRegistered(aCtx);
}

ExpressionFolding::ExpressionFolding(Const* aFcn, int aPassIndex)
    : TranslationCtx(aFcn), fPool(aFcn->ctx()),
      fUseDefParams(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false),
      fTraceOn(cg_expression_folding_traces_on(aFcn->ctx())), fPassIndex(aPassIndex) {}

ExpressionFolding::~ExpressionFolding() {
    fPst.reset();
    fAvail.reset();
    fModRef.reset();
    fAlias.reset();
    fUseDef.reset();
}

void ExpressionFolding::trace(Node* aUse, const char* aText) {
    if (!fTraceOn || !aUse)
        return;
    ExpressionFoldingTraceTag* tag = ExpressionFoldingTraceTag::getOrCreateTag(aUse);
    if (tag)
        tag->addMessage(std::to_string(fPassIndex) + ": " + aText);
}

namespace {
int numStmts(const Cfg* aCfg) {
    int n = 0;
    for (const Node* node = aCfg->firstNode(); node; node = node->next())
        n += node->isStmt() ? 1 : 0;
    return n;
}
} // namespace

int ExpressionFolding::run(transform::ExpressionFoldingPredicate* aPredicate, PtrSet* aAlwaysFold,
                           PtrSet* aNeverFold, VarExprPredicate* aVarExprs) {
    fDupPredicate = aPredicate;
    fAlwaysFoldAssigns = aAlwaysFold;
    fNeverFoldVars = aNeverFold;
    fVarExprsToOptimize = aVarExprs;
    Cfg* cfg = fcn() ? fcn()->cfg() : nullptr;
    // The region tree the walk may ask for is of the graph as it is here (the walk edits nothing).
    const std::uint64_t walkedAt = cfg ? cfg->modCount() : 0;
    const std::uint64_t compactMark = cfg ? cfg->compactionMark() : Cfg::kNoCompactionMark;
    fCompactBefore = compactMark != Cfg::kNoCompactionMark;
    fFoldedDefsKnown = true;
    if (!walk())
        return 0;
    const int folds = applyDeferredFolds();
    if (folds > 0) {
        // The folds exchange operands only; the compaction takes away no statement unless one was dead
        // before the pass (then the region tree is made again). On a graph compact before, what the
        // folds let go is all there is to free, and no statement goes.
        bool sameStmts = cfg->compactDoomed(compactMark, fDoomed.data(), fDoomed.size());
        if (!sameStmts) {
            const int stmtsBefore = numStmts(cfg);
            cfg->makeCompact();
            sameStmts = numStmts(cfg) == stmtsBefore;
        }
        fFoldedDefsKnown = sameStmts;
        if (sameStmts) {
            analysis::AnalysisManager::keepPstSince(fcn(), walkedAt);
            // Plain copies read no address and the reads folded away were of analysed variables: the
            // variables whose address may be taken are those of before.
            if (!fUseDef.isNull())
                analysis::AnalysisManager::keepAliasSince(fcn(), walkedAt);
        }
        // Kept for the request they answered: chains handed over one way and completed were built with
        // parameters that say less (by whole variable, say, where they are those by access path).
        if (!fUseDef.isNull()) {
            analysis::AnalysisManager::keepUseDef(fcn(), fUseDef, fUseDefParams);
        }
    }
    fUseDef.reset();
    return folds;
}

namespace {
// KRAV_CHECK_FOLD_READERS=1: each statement the walk leaves out is decided as well, and the process
// stops where a use in one would fold.
bool checkLeftOutStmts() {
    static const bool on = [] {
        const char* v = std::getenv("KRAV_CHECK_FOLD_READERS");
        return v && *v && *v != '0';
    }();
    return on;
}

// Bytes of a graph's pool from which the walk's region tree is not kept for the dead code elimination.
constexpr unsigned long long kRegionsKeptBelow = 4ull << 20;
} // namespace

bool ExpressionFolding::walk() {
    Fcn* f = fcn();
    if (!f || !f->cfg())
        return false;
    MemPool* pool = fPool.pool();
    fFolds = new (pool) GrowableArray<DeferredFold>(pool);
    fFolds->reserve(16);
    fUseDef = analysis::AnalysisManager::getUseDef(f, pool, fUseDefParams);
    if (fUseDef.isNull()) {
        if (fCarry)
            fCarry->keepOrder(nullptr, f->cfg()); // none is known for the graph after this pass
        return false;
    }
    // Deciding needs no availability: the statements are walked in the order the availability analysis
    // takes, the uses that may fold are set aside, and the analysis then tracks only the assignments
    // those uses would copy (a few out of every assignment of the function), or is not made at all.
    Array<Stmt*>* order = fCarry ? fCarry->takeOrder(pool, f->cfg()) : nullptr;
    if (!order)
        order = f->cfg()->topological(pool);
    if (fCarry)
        fCarry->keepOrder(order, f->cfg());
    fOrder = order;
    fCandidates = cg_set_create(pool);
    // Folding single uses only, a use folds only where it is its definition's one use and that is its
    // one definition: the statements holding none decide nothing, and the walk leaves them out.
    const bool soleOnly = !fFoldMultiUse && !fTraceOn && (!fAlwaysFoldAssigns || cg_set_is_empty(fAlwaysFoldAssigns)) &&
                          (fUseDef->chainsMode() & UseDefParams::DefUseChains);
    if (soleOnly)
        markSoleReaders();
    const bool checking = soleOnly && checkLeftOutStmts();
    for (int i = 0; i < order->size(); ++i) {
        fStmtIndex = i;
        Stmt* s = order->get(i);
        if (soleOnly && !readsSoleDef(s)) {
            if (checking) {
                fCheckingLeftOut = true;
                walkStmt(s);
                fCheckingLeftOut = false;
            }
            continue;
        }
        walkStmt(s);
    }
    fReadsSoleDef.release();
    // On a large graph the region tree goes once the statements are decided: nothing asks for it again
    // before the dead code elimination, which makes its own once its chains went. Kept, it lay beside
    // the availability's tables and then the elimination's (a tree of a quarter of the IR's size).
    if (fPstTried && mempool_held_bytes(f->cfg()->pool()) >= kRegionsKeptBelow) {
        fPst.reset();
        analysis::AnalysisManager::releasePst(f);
    }
    if (fPending.empty())
        return true;
    fAvail = Ref<AvailableExpressionsIterator>(pool, new (pool) AvailableExpressionsIterator(f, fCandidates, order, fCarry));
    std::size_t next = 0;
    fAvail->reset();
    // The iterator walks the same order: its statement i is the one the walk numbered i.
    for (int i = 0; fAvail->hasCurrent() && next < fPending.size(); fAvail->advance(), ++i)
        for (; next < fPending.size() && fPending[next].first == i; ++next)
            foldAvailable(fPending[next].second);
    return true;
}

void ExpressionFolding::markSoleReaders() {
    // The statements first, then the bits by serial in one fill (a graph's serials run far past its nodes
    // after a few passes). The pairs are visited, not listed: a list would hold every read of the function.
    std::vector<const Stmt*> readers;
    fUseDef->forEachUseWithOneDef([&](Node* aUse, Node* aDef) {
        if (!VarExpr::isa(aDef))
            return;
        UseDef::NodeIterator uses = fUseDef->uses(aDef);
        if (!uses.hasCurrent() || uses.currentEntry()->next)
            return;
        if (const Stmt* root = aUse->rootStmt())
            readers.push_back(root);
    });
    fReadsSoleDef.assign(readers);
}

void ExpressionFolding::walkStmt(Stmt* aStmt) {
    if (!aStmt || aStmt->markedForDeletion())
        return;
    if (ExprStmt::isa(aStmt) || CastExpr::isa(aStmt)) {
        Node* n = aStmt;
        while (n && (ExprStmt::isa(n) || CastExpr::isa(n)))
            n = n->inData(0);
        if (!n)
            return;
        if (AssignExpr::isa(n)) {
            handleLvalue(n->inData(0));
            foldIn(n->inData(1));
        } else {
            foldIn(n);
        }
        return;
    }
    // The variable an initialization writes is its target, not a read.
    for (int i = InitStmt::isa(aStmt) ? 1 : 0; i < aStmt->numInData(); ++i)
        foldIn(aStmt->inData(i));
}

void ExpressionFolding::handleLvalue(Node* aLhs) {
    // The target variable itself is never replaced: only what selects within it is folded into.
    for (Node* l = aLhs; l && !l->markedForDeletion();) {
        for (int i = 1; i < l->numInData(); ++i)
            foldIn(l->inData(i));
        Node* base = l->numInData() > 0 ? l->inData(0) : nullptr;
        l = base && isLvalueStep(base) ? base : nullptr;
    }
}

void ExpressionFolding::foldIn(Node* aExpr) {
    if (!aExpr)
        return;
    // Operands in slot order, from an explicit stack: trees can be deep.
    const std::size_t base = fWork.size();
    fWork.push_back(aExpr);
    while (fWork.size() > base) {
        Node* n = fWork.back();
        fWork.pop_back();
        if (!n || n->markedForDeletion())
            continue;
        if (VarExpr* v = VarExpr::cast(n)) {
            foldInUse(v);
            continue;
        }
        for (int i = n->numInData() - 1; i >= 0; --i)
            fWork.push_back(n->inData(i));
    }
}

void ExpressionFolding::foldInUse(VarExpr* aUse) {
    if (!decide(aUse))
        return;
    if (fCheckingLeftOut) {
        std::fprintf(stderr, "expression folding: a use in statement %u folds but the walk left it out\n",
                     aUse->rootStmt() ? aUse->rootStmt()->serial() : 0u);
        std::abort();
    }
    fPending.emplace_back(fStmtIndex, aUse);
    // The assignment the availability query will ask about (decide found the one definition).
    UseDef::NodeIterator defs = fUseDef->defs(aUse);
    Stmt* root = defs.hasCurrent() && defs.current() ? defs.current()->rootStmt() : nullptr;
    if (AssignExpr* a = root && root->numInData() > 0 ? AssignExpr::cast(root->inData(0)) : nullptr)
        cg_set_insert(fCandidates, a);
}

void ExpressionFolding::foldAvailable(VarExpr* aUse) {
    Available a;
    if (!findAvailable(aUse, a))
        return;
    if (movable(a, aUse)) {
        DeferredFold fold{a.fStmt, a.fUse, a.fExpr};
        fold.fReadsBegin = fold.fReadsEnd = static_cast<int>(fReads.size());
        fold.fMoved = true;
        fold.fFrom = a.fExpr;
        fFolds->append(fold);
        return;
    }
    Expr* copy = a.fExpr->clone();
    DeferredFold fold{a.fStmt, a.fUse, copy};
    fold.fFrom = a.fExpr;
    const int begin = static_cast<int>(fReads.size());
    if (!a.fCast && DerefExpr::isa(a.fUse) && VarExpr::isa(a.fUse->inData(0)) && pairReads(a.fExpr, copy)) {
        fold.fReadsBegin = begin;
        fold.fReadsEnd = static_cast<int>(fReads.size());
    } else {
        fReads.resize(begin);
    }
    if (a.fCast) {
        Node* cast = cast_node(copy, a.fUse->type());
        deriveTag(cast, a.fExpr);
        fold.fExpr = Expr::cast(cast);
    }
    fFolds->append(fold);
}

namespace {
// A value of one word that no access path can select from.
bool isPlainScalar(const Type* aType) {
    return aType && (IntegerType::isa(aType) || BoolType::isa(aType) || DoubleType::isa(aType) ||
                     SingleType::isa(aType)) && !aType->isMultiWordType();
}
} // namespace

// Walks a definition's value and its copy side by side; false unless the copy is plain (only scalar
// reads of variables, constants and operators on them). The reads go to fReads in pairs.
bool ExpressionFolding::pairReads(Expr* aFrom, Expr* aCopy) {
    std::vector<std::pair<Node*, Node*>>& work = fPairWork;
    work.clear();
    work.emplace_back(aFrom, aCopy);
    while (!work.empty()) {
        auto [from, copy] = work.back();
        work.pop_back();
        if (!from || !copy || from->op() != copy->op() || from->numInData() != copy->numInData())
            return false;
        if (CallExpr::isa(from) || AbstractCallExpr::isa(from) || CheckExpr::isa(from) || AssignExpr::isa(from))
            return false;
        if (VarExpr* v = VarExpr::cast(from)) {
            const Node* read = from->outData();
            if (!DerefExpr::isa(read) || !isPlainScalar(read->type()) || read->inData(0) != from)
                return false;
            fReads.emplace_back(v, VarExpr::cast(copy));
            continue;
        }
        if (!ConstExpr::isa(from) && !isPlainScalar(from->type()))
            return false;
        for (int i = 0; i < from->numInData(); ++i)
            work.emplace_back(from->inData(i), copy->inData(i));
    }
    return true;
}

// The definition's value may go to the use itself: the definition is x = value for a local x the chains
// see and the elimination keeps no store of, the use its only one, and the value plain (as pairReads
// has it) without a node live of itself (a call, a check, a division that may trap, an effect), so
// that nothing reads x after the fold and the statement goes in the elimination right after, as with a
// copy (settleMoves then rules out the folds whose copies would read x again).
// Traced, the value is copied: the reasons recorded on its reads would stay in the graph with it.
bool ExpressionFolding::movable(const Available& aAvailable, VarExpr* aUse) {
    if (!fMoveIntoSoleUses || fTraceOn || aAvailable.fCast || !DerefExpr::isa(aAvailable.fUse) ||
        aAvailable.fUse->inData(0) != aUse)
        return false;
    ExprStmt* stmt = ExprStmt::cast(aAvailable.fStmt);
    Node* assign = stmt && stmt->numInData() > 0 ? stmt->inData(0) : nullptr;
    VarExpr* target = AssignExpr::isa(assign) ? VarExpr::cast(assign->inData(0)) : nullptr;
    if (!target || !target->var() || assign->inData(1) != aAvailable.fExpr || aUse->rootStmt() == stmt ||
        fcn()->cfg()->inSsaForm())
        return false;
    Var* v = target->var();
    if (!fUseDef->analyzed(v) || (fKeepVars && cg_set_is_member(fKeepVars, v)))
        return false;
    UseDef::NodeIterator uses = fUseDef->uses(target);
    if (!uses.hasCurrent() || uses.currentEntry()->next || uses.current() != aUse)
        return false;
    std::vector<std::pair<Node*, Node*>>& work = fPairWork;
    work.clear();
    work.emplace_back(aAvailable.fExpr, nullptr);
    while (!work.empty()) {
        Node* n = work.back().first;
        work.pop_back();
        if (!n || n->isStmt() || AbstractCallExpr::isa(n) || CheckExpr::isa(n) || AssignExpr::isa(n) ||
            VirtualAssignExpr::isa(n) || DivideExpr::isa(n) || n->hasSideEffectsShallow())
            return false;
        if (VarExpr::isa(n)) {
            const Node* read = n->outData();
            if (!DerefExpr::isa(read) || !isPlainScalar(read->type()) || read->inData(0) != n)
                return false;
            continue;
        }
        if (!ConstExpr::isa(n) && !isPlainScalar(n->type()))
            return false;
        for (int i = 0; i < n->numInData(); ++i)
            work.emplace_back(n->inData(i), nullptr);
    }
    return true;
}

bool ExpressionFolding::findAvailable(VarExpr* aUse, Available& aOut) {
    if (DerefExpr::isa(aUse->outData())) {
        Pair<Expr*, Expr*> found = fAvail->find_available_expr(aUse, fUseDef.get());
        if (!found.first()) {
            trace(aUse, "Expr not available here");
            return false;
        }
        aOut.fStmt = found.first()->rootStmt();
        aOut.fUse = found.second();
        aOut.fExpr = found.first();
        return true;
    }
    Pair<Expr*, Expr*> found = fAvail->find_available_expr_for_lvalue(aUse, fUseDef->defs(aUse));
    if (!found.first()) {
        trace(aUse, "Expr not available (for lvalue) here");
        return false;
    }
    Expr* use = found.second();
    if (DerefExpr::isa(found.first())) {
        if (!DerefExpr::isa(ExprTools::addressConsumer(use)) && !ExprTools::isReadOnlyCallArgument(use)) {
            trace(aUse, "Expr not available (for lvalue) here: seems to be written at use");
            return false;
        }
        aOut.fStmt = found.first()->rootStmt();
        aOut.fUse = use;
        aOut.fExpr = Expr::cast(found.first()->inData(0));
        return aOut.fExpr != nullptr;
    }
    CastExpr* cast = CastExpr::cast(use->outData());
    if (cast && (cast->isReshaping() || cast->isDmtConversion()) && DerefExpr::isa(cast->outData())) {
        aOut.fStmt = found.first()->rootStmt();
        aOut.fUse = cast->outData();
        aOut.fExpr = found.first();
        aOut.fCast = true;
        return true;
    }
    trace(aUse, "Expr not available (for lvalue): pattern matching failed");
    return false;
}

bool ExpressionFolding::decide(VarExpr* aUse) {
    if (!aUse || !aUse->var())
        return false;
    Var* v = aUse->var();
    if (fNeverFoldVars && cg_set_is_member(fNeverFoldVars, v)) {
        trace(aUse, "Caller forbids folding into this use because it is a \"never fold var\"");
        return false;
    }
    if (!fUseDef->analyzed(v)) {
        trace(aUse, "Unable to fold here because var was not analyzed by UseDef");
        return false;
    }
    if (fVarExprsToOptimize && !fVarExprsToOptimize->test(aUse)) {
        trace(aUse, "Unable to fold here because fVarExprsToOptimize predicate says not to");
        return false;
    }
    UseDef::NodeIterator defs = fUseDef->defs(aUse);
    if (!defs.hasCurrent() || defs.currentEntry()->next) {
        trace(aUse, "Unable to fold here because multiple defs reach this use");
        return false;
    }
    Node* def = defs.current();
    if (!VarExpr::isa(def))
        return false;
    if (AbstractForEntryStmt::isa(aUse->rootStmt())) {
        trace(aUse, "Unable to fold here because use is in a for loop statement");
        return false;
    }
    Node* d = ExprTools::addressConsumer(Expr::cast(def));
    Expr* rhs = nullptr;
    if (AssignExpr* a = AssignExpr::cast(d))
        rhs = Expr::cast(a->inData(1));
    else if (InitStmt* init = InitStmt::cast(d))
        rhs = init->rhs();
    if (!rhs) {
        trace(aUse, "Unable to fold here because reaching def is neither an Assign- nor InitStmt");
        return false;
    }
    if (fAlwaysFoldAssigns && cg_set_is_member(fAlwaysFoldAssigns, d)) {
        trace(aUse, "We must fold into here because reaching def is a member of mAlwaysFoldAssigns");
        return true;
    }
    // Folding single uses only, a definition of several uses rules the use out whatever a call thinks
    // of it (traced, each reason is told in its order).
    if (!fFoldMultiUse && !fTraceOn) {
        UseDef::NodeIterator uses = fUseDef->uses(def);
        if (!uses.hasCurrent() || uses.currentEntry()->next)
            return false;
    }
    if (callObjects(aUse, rhs)) {
        trace(aUse, "Unable to fold here because use is an argument to a call whose function \"does not accept "
                    "expr inputs\"");
        return false;
    }
    return isDesirable(aUse, def, rhs);
}

bool ExpressionFolding::suppressionObjects(const Fcn* aCallee, Expr* aRhs) const {
    return aCallee->isFoldingSuppressed() && !ExprTools::isPurelyMemAccessExpr(aRhs);
}

Alias& ExpressionFolding::aliasInfo() {
    // The options the availability analysis asks for: under a manager, the same result.
    if (fAlias.isNull())
        fAlias = analysis::AnalysisManager::getAlias(fcn(), fPool.pool(), Alias::Options(0));
    return *fAlias.get();
}

Ref<ModRefInfo> ExpressionFolding::passModRefInfo() {
    if (!fModRefTried) {
        fModRefTried = true;
        CG_Ctx* ctx = fcn()->ctx();
        if (ctx && ctx->getModRefManager())
            fModRef = getModRefInfo(fcn()->scope(), fPool.pool());
    }
    return fModRef;
}

bool ExpressionFolding::cevalConflict(VarExpr* aUse, Node* aCall, Expr* aRhs) {
    Alias& alias = aliasInfo();
    const std::vector<CallExprTools::Argument> args = CallExprTools::inputs(AbstractCallExpr::cast(aCall));
    bool ownFlagged = false;
    for (const CallExprTools::Argument& a : args)
        if (a.fActual && ExprTools::contains(a.fActual, aUse))
            ownFlagged = a.fByReference;
    for (const CallExprTools::Argument& a : args) {
        if (!a.fActual || ExprTools::contains(a.fActual, aUse))
            continue;
        if (ownFlagged) {
            if (a.fByReference) {
                // All three ways of comparing them must rule out a dependence.
                if (dependence(a.fActual, aRhs, alias) != 2 || dependence(aRhs, a.fActual, alias) != 2)
                    return true;
            } else if (dependence(aRhs, a.fActual, alias) != 2) {
                return true;
            }
        }
        if (a.fByReference && dependence(a.fActual, aRhs, alias) != 2)
            return true;
    }
    return false;
}

bool ExpressionFolding::callObjects(VarExpr* aUse, Expr* aRhs) {
    Node* p = get_effective_out_data(aUse);
    if (!AbstractCallExpr::isa(p))
        return false;
    const Fcn* callee = ExprTools::calledFcn(Expr::cast(p));
    if (!callee)
        return true;
    if (ExprTools::isConsumedByDeref(aUse))
        return suppressionObjects(callee, aRhs);
    if (callee->isCevalCall())
        return !callee->isGlobalIndependent() || cevalConflict(aUse, p, aRhs);
    const bool readOnly = ExprTools::isReadOnlyCallArgument(aUse);
    Ref<ModRefInfo> modRef = passModRefInfo();
    if (!modRef.isNull()) {
        Ref<FunctionModRefInfo> info = modRef->lookup(const_cast<Fcn*>(callee));
        Ref<GlobalVarSet> globals = info.isNull() ? Ref<GlobalVarSet>() : info->getGlobals();
        if (!readOnly || (!globals.isNull() && globals->containsCategory(4))) {
            trace(aUse, "Expr is consumed by pass-by-ref arg and writtenGlobal call");
            return true;
        }
        return suppressionObjects(callee, aRhs);
    }
    if (!readOnly) {
        trace(aUse, "Actual may be written by call");
        return true;
    }
    if (EffectTools::causesStateChange(callee)) {
        trace(aUse, "Folding target has side-effects");
        return true;
    }
    return suppressionObjects(callee, aRhs);
}

// Desirability.

bool ExpressionFolding::inLoopOutsideDef(const Node* aUse, const Node* aDef) {
    if (!fPstTried) {
        fPstTried = true;
        // Asked while the statements are decided: the graph is the one the walk ordered.
        fPst = analysis::AnalysisManager::getPst(fcn(), fPool.pool(), Pst::PST_MAXIMAL_BLOCKS,
                                                 fOrder ? fOrder->begin() : nullptr, fOrder ? fOrder->size() : 0);
    }
    if (fPst.isNull())
        return true; // without the structure, assume the worst
    Region* ru = fPst->enclosingRegion(aUse);
    Region* rd = fPst->enclosingRegion(aDef);
    Region* top = ru && rd ? fPst->nearestCommonAncestor(ru, rd) : nullptr;
    for (Region* r = ru; r && r != top; r = r->parent()) {
        if (AbstractForLoopRegion::isa(r) || WhileRegion::isa(r) || DoWhileRegion::isa(r))
            return true;
        if (UnstructuredRegion* u = UnstructuredRegion::cast(r); u && u->hasCycle())
            return true;
    }
    return false;
}

unsigned ExpressionFolding::classify(VarExpr* aUse, Node* aDef, Expr* aRhs) {
    unsigned k = 0;
    UseDef::NodeIterator uses = fUseDef->uses(aDef);
    if (!uses.hasCurrent() || uses.currentEntry()->next)
        k |= 1;
    // Folding single uses only, any reason rules the use out: the others need not be looked for.
    if (k && !fFoldMultiUse)
        return k;
    const unsigned serial = aRhs->serial();
    if (serial >= fHasSimpleCheck.size())
        fHasSimpleCheck.resize(std::max<std::size_t>(serial + 1, 2 * fHasSimpleCheck.size()), 0);
    if (!fHasSimpleCheck[serial])
        fHasSimpleCheck[serial] = containsSimpleCheck(aRhs) ? 2 : 1;
    if (fHasSimpleCheck[serial] == 2)
        k |= 2;
    if (k && !fFoldMultiUse)
        return k;
    // From the value read: the address a read dereferences is no scalar that a matrix takes in.
    const Node* from = DerefExpr::isa(aUse->outData()) ? aUse->outData() : aUse;
    for (const Node* n = from; isValueYielding(n); n = n->outData()) {
        if (ExprTools::isMatrixFromContext(Expr::cast(n))) {
            k |= 8;
            break;
        }
        const int op = n->op();
        if (op == CORE_MATRIX_EXPAND || op == CORE_MATRIX_STATIC_EXPAND) {
            if (MatrixType::isa(n->type()))
                k |= 8;
            break;
        }
        if (op == CORE_MEMBER_REF || op == CORE_MEMBER_VAL) {
            const Type* t = withoutPointer(n->type());
            if (!t || UnknownType::isa(t) || MatrixType::isa(t)) {
                k |= 8;
                break;
            }
        }
    }
    // The region tree, the one costly question, is asked last.
    if ((k == 0 || fFoldMultiUse) && inLoopOutsideDef(aUse, aDef))
        k |= 4;
    return k;
}

bool ExpressionFolding::isDesirable(VarExpr* aUse, Node* aDef, Expr* aRhs) {
    const unsigned k = classify(aUse, aDef, aRhs);
    if (k == 0) {
        trace(aUse, "Folding to here is desirable because reaching def will not be duplicated");
        return true;
    }
    if (!fFoldMultiUse) {
        trace(aUse, "Folding to here is not desirable because heuristic mode is SINGLE_USE_ONLY");
        return false;
    }
    bool yes;
    if (k == 2) {
        yes = isCheckCarrierDuplicable(aRhs, aUse);
    } else {
        yes = isAffordable(aRhs, aUse, k);
        if (!yes && k == 4)
            yes = elementwiseSecondChance(aUse, aRhs);
    }
    trace(aUse, yes ? "Folding to here is desirable according to heuristic"
                    : "Folding to here is not desirable according to heuristic");
    return yes;
}

bool ExpressionFolding::isCheckCarrierDuplicable(Expr* aExpr, VarExpr* aUse) {
    // Every simple check of the tree must be affordable; the nodes around them need nothing.
    std::vector<Node*> work{aExpr};
    while (!work.empty()) {
        Node* n = work.back();
        work.pop_back();
        if (!n)
            continue;
        if (isSimpleCheckExpr(n)) {
            if (!isAffordable(Expr::cast(n), aUse, 2))
                return false;
            continue;
        }
        for (int i = 0; i < n->numInData(); ++i)
            work.push_back(n->inData(i));
    }
    return true;
}

bool ExpressionFolding::isAffordable(Expr* aExpr, VarExpr* aUse, unsigned aClass) {
    if (aUse && hasDisableFoldTag(aUse)) {
        trace(aUse, "Expr has disable fold tag");
        return false;
    }
    // The answer for one expression and classification is the same for every use unless a rule looked
    // at the use itself; many uses of one long definition then cost one walk of it.
    const std::pair<Node*, unsigned> key(aExpr, aClass);
    if (auto it = fAffordable.find(key); it != fAffordable.end()) {
        (void)kqGetFeatureValueFcn(KQFEAT_ExprFoldSymbolicSizeExpr);
        return it->second;
    }
    const bool saved = fLookedAtUse;
    fLookedAtUse = false;
    const bool yes = affordableTree(aExpr, aUse, aClass);
    if (!fLookedAtUse)
        fAffordable.emplace(key, yes);
    fLookedAtUse = fLookedAtUse || saved;
    return yes;
}

bool ExpressionFolding::affordableTree(Expr* aRoot, VarExpr* aUse, unsigned aClass) {
    // Each node's own rule; the operands a rule needs affordable too are pushed (trees can be deep).
    const std::size_t base = fAffordWork.size();
    fAffordWork.push_back(aRoot);
    bool yes = true;
    while (yes && fAffordWork.size() > base) {
        Expr* e = Expr::cast(fAffordWork.back());
        fAffordWork.pop_back();
        yes = affordableNode(e, aUse, aClass);
    }
    fAffordWork.resize(base);
    return yes;
}

bool ExpressionFolding::affordableNode(Expr* aExpr, VarExpr* aUse, unsigned aClass) {
    const bool symbolicOn = kqGetFeatureValueFcn(KQFEAT_ExprFoldSymbolicSizeExpr) != 0;
    if (!aExpr)
        return false;
    auto operands = [&]() {
        for (int i = aExpr->numInData() - 1; i >= 0; --i)
            fAffordWork.push_back(aExpr->inData(i));
        return true;
    };
    auto first = [&]() {
        fAffordWork.push_back(aExpr->inData(0));
        return true;
    };
    auto elementRule = [&]() {
        if (!MatrixDimsValExpr::isa(aExpr) && isMatrixOrStruct(aExpr->type()))
            return true;
        return !((aClass & 4) && (aClass & 1));
    };
    switch (aExpr->op()) {
    case CORE_ADD:
    case CORE_MINUS: {
        auto cheap = [&](const Node* n) {
            return ConstExpr::isa(n) || (symbolicOn && SymbolicSizeExpr::isa(n));
        };
        if (!cheap(aExpr->inData(0)) && !cheap(aExpr->inData(1)))
            return false;
        return hasPlainArithmetic(aExpr) && operands();
    }
    case CORE_UMINUS:
        return hasPlainArithmetic(aExpr) && operands();
    case CORE_CAST: {
        CastExpr* c = CastExpr::cast(aExpr);
        if (!(c->isNoop() || c->isReshaping() || c->isDmtConversion() || hasPlainArithmetic(aExpr)))
            return false;
        return operands();
    }
    case CORE_STRIP:
    case CORE_MATRIX_VECTOR:
        return operands();
    case CORE_CHECK:
        return isSimpleCheckExpr(aExpr) ? first() : operands();
    case CORE_DEREF: {
        VarExpr* v = VarExpr::cast(aExpr->inData(0));
        return v && (!fDupPredicate || fDupPredicate->isDuplicationOfVarExprAffordable(v));
    }
    case CORE_VAR:
        return !fDupPredicate || fDupPredicate->isDuplicationOfVarExprAffordable(VarExpr::cast(aExpr));
    case CORE_CONST:
        return isScalarTyped(aExpr);
    case CORE_SYMBOLIC_SIZE:
        return symbolicOn && isScalarTyped(aExpr);
    case CORE_MATRIX_REF:
    case CORE_MEMBER_REF:
    case CORE_MATRIX_DIMS_VAL:
    case CORE_MEMBER_VAL:
        return elementRule() && first();
    case CORE_MATRIX_EXPAND: {
        fLookedAtUse = true;
        Node* parent = aUse ? aUse->outData() : nullptr;
        if (!isValueYielding(parent))
            return true;
        Node* consumer = ExprTools::addressConsumer(Expr::cast(parent));
        AbstractCallExpr* call = AbstractCallExpr::cast(consumer);
        if (!call)
            return true;
        const Node* child = parent;
        while (child && child->outData() != call)
            child = child->outData();
        return call->isElementwise() || !child || !call->isInputIndex(child->outDataDstIndex());
    }
    case CORE_MATRIX_RESHAPE_VAL: {
        MatrixReshapeValExpr* r = MatrixReshapeValExpr::cast(aExpr);
        if (isTrivialReshape(r)) {
            fAffordWork.push_back(r->matrix());
            return true;
        }
        Expr* m = r->matrix();
        if (StripExpr::isa(m))
            m = Expr::cast(m->inData(0));
        if (!DerefExpr::isa(m) && !MemberValExpr::isa(m))
            return false;
        fAffordWork.push_back(m);
        return true;
    }
    case CORE_MATRIX_VAL:
        fLookedAtUse = true;
        return elementRule() && indexingAffordable(aExpr, aUse, aClass);
    default:
        return false;
    }
}

bool ExpressionFolding::indexingAffordable(Expr* aExpr, VarExpr* aUse, unsigned aClass) {
    MatrixSubExpr* e = MatrixSubExpr::cast(aExpr);
    if (!e)
        return false;
    if (aClass & 4) {
        const Node* reshape = aUse ? aUse->outData() : nullptr;
        if (DerefExpr::isa(reshape))
            reshape = reshape->outData();
        const bool scalarRead = MatrixReshapeValExpr::isa(reshape) && MatrixValExpr::isa(reshape->outData()) &&
                                !MatrixType::isa(reshape->outData()->type());
        bool dynamicSubscript = false;
        for (int i = 0; i < e->numDimensions() && !dynamicSubscript; ++i)
            dynamicSubscript = e->subscript(i) && DynamicMatrixType::isa(e->subscript(i)->type());
        const Stmt* root = e->rootStmt();
        const Node* assign = root && root->numInData() > 0 ? root->inData(0) : nullptr;
        if (scalarRead && numDimensions(e->type()) >= 2 && dynamicSubscript && AssignExpr::isa(assign) &&
            containsCast(assign->inData(1)))
            return false;
    }
    if (!isAffordable(e->matrix(), aUse, aClass))
        return false;
    if (isScalarTyped(e) || e->numDimensions() == 0)
        return true;
    bool all = true;
    for (int i = 0; i < e->numDimensions() && all; ++i)
        all = isAffordable(e->subscript(i), aUse, aClass);
    if (all || isElementRead(aUse))
        return true;
    for (const Node* p = aUse ? aUse->outData() : nullptr; isValueYielding(p); p = p->outData())
        if (MatrixDimsValExpr::isa(p))
            return true;
    return false;
}

bool ExpressionFolding::elementwiseSecondChance(VarExpr* aUse, Expr* aRhs) const {
    for (const Node* p = aUse->outData(); p && p->outData(); p = p->outData())
        if (AssignExpr::isa(p))
            return false;
    if (!isElementWiseMatrixExpr(aRhs))
        return false;
    std::vector<const Node*> work{aRhs};
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        if (!n)
            continue;
        if (!hasPlainArithmetic(Expr::cast(const_cast<Node*>(n)), true))
            return false;
        for (int i = 0; i < n->numInData(); ++i)
            work.push_back(n->inData(i));
    }
    return isElementRead(aUse);
}

// Applying.

namespace {
// The copy without its simple checks: each gives way to what it checks, bottom-up.
Node* withoutSimpleChecks(Node* aRoot, std::vector<Node*>& aTaken) {
    struct Frame {
        Node* fNode;
        int fNext;
    };
    std::vector<Frame> stack{{aRoot, 0}};
    Node* result = aRoot;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.fNext < f.fNode->numInData()) {
            Node* c = f.fNode->inData(f.fNext++);
            if (c)
                stack.push_back({c, 0});
            continue;
        }
        Node* n = f.fNode;
        stack.pop_back();
        if (!isSimpleCheckExpr(n) || !n->inData(0))
            continue;
        Node* checked = n->inData(0);
        Node* parent = n->outData();
        const int slot = n->outDataDstIndex();
        n->setInData(0, nullptr);
        if (parent)
            parent->setInData(slot, checked);
        else
            result = checked;
        n->markForDeletion();
        aTaken.push_back(n);
        // The frame of the parent goes on with its next slot, which the exchange left as it was.
    }
    return result;
}
} // namespace

int ExpressionFolding::applyDeferredFolds() {
    if (!fFolds)
        return 0;
    // The analyses describe the graph before the folds; only the chains may be carried over.
    fPst.reset();
    fAvail.reset();
    fModRef.reset();
    fAlias.reset();
    if (fMoveIntoSoleUses)
        settleMoves();
    int count = 0;
    for (int i = 0; i < fFolds->size(); ++i) {
        const DeferredFold& d = fFolds->get(i);
        Node* parent = d.fUse->outData();
        if ((!parent || d.fUse->markedForDeletion()) && d.fMoved)
            continue; // the value stays where it is
        if (d.fDropped && parent && !d.fUse->markedForDeletion()) {
            // Counted and told to the elimination as the fold it stands for, whose copy would have gone with
            // the statement it went into.
            fFoldedDefs.push_back(d.fStmt);
            if (fCarry)
                fCarry->forget(d.fUse->rootStmt());
            if (d.fExpr != d.fFrom) {
                NodeTools::markForDeletionRecursively(d.fExpr);
                fDoomed.push_back(d.fExpr);
            }
            ++count;
            continue;
        }
        if (!parent || d.fUse->markedForDeletion()) {
            // Nobody holds the copy: it goes with the next compaction.
            NodeTools::markForDeletionRecursively(d.fExpr);
            fDoomed.push_back(d.fExpr);
            continue;
        }
        if (d.fMoved) {
            if (d.fExpr->outData() != d.fStmt->inData(0))
                continue; // the definition lost its value to another fold: the use stays as it is
            fFoldedDefs.push_back(d.fStmt);
            if (fCarry) {
                fCarry->forget(d.fUse->rootStmt());
                fCarry->forget(Stmt::cast(d.fStmt));
            }
            // The value leaves its definition's slot empty: the statement goes in the elimination.
            parent->setInData(d.fUse->outDataDstIndex(), d.fExpr);
            d.fUse->markForDeletion();
            fDoomed.push_back(d.fUse);
            ++count;
            ++fNumMoved;
            continue;
        }
        fFoldedDefs.push_back(d.fStmt);
        if (fCarry)
            fCarry->forget(d.fUse->rootStmt());
        Node* replacement = withoutSimpleChecks(d.fExpr, fDoomed);
        const int slot = d.fUse->outDataDstIndex();
        parent->setInData(slot, replacement);
        d.fUse->markForDeletion();
        fDoomed.push_back(d.fUse);
        ++count;
    }
    if (count == 0 || !chainsOfFolds())
        fUseDef.reset();
    return count;
}

// Where a fold's use lies in the value of another fold of the pass (its parent), what the copies would
// give decides, from the folds whose uses lie in no such value down: a value the parent copies reads
// the definition again, so the fold copies too; a value the parent moves carries the use along
// unfolded, as the copy of it would, and the fold itself, whose copy would have gone with the parent's
// definition, is dropped; under a dropped parent, whose definition keeps its value, the fold is free
// again. A value several folds copy is copied whatever becomes of each of them. Nothing is applied yet:
// the values are those the walk saw.
void ExpressionFolding::settleMoves() {
    const int n = fFolds->size();
    DeferredFold* folds = fFolds->begin();
    std::vector<std::pair<const Node*, int>> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        if (folds[i].fFrom)
            values.emplace_back(folds[i].fFrom, i);
    std::sort(values.begin(), values.end());
    std::vector<char> shared(n, 0);
    for (std::size_t k = 1; k < values.size(); ++k)
        if (values[k].first == values[k - 1].first)
            shared[values[k].second] = shared[values[k - 1].second] = 1;
    // From a move's read of its variable: a fold that takes that very read as an address (a member of a
    // copied struct) copies it, and the variable is read again.
    auto parentOf = [&](int aFold) {
        const Node* from = folds[aFold].fUse;
        if (folds[aFold].fMoved && from->numInData() > 0 && from->inData(0))
            from = from->inData(0);
        for (const Node* p = from; p && !p->isStmt(); p = p->outData()) {
            auto it = std::lower_bound(values.begin(), values.end(), std::pair<const Node*, int>(p, -1));
            if (it != values.end() && it->first == p)
                return it->second;
        }
        return -1;
    };
    enum : std::uint8_t { kOpen, kMove, kCopy, kDrop };
    std::vector<std::uint8_t> state(n, kOpen);
    constexpr int kUnderCopies = -3;
    std::vector<int> parent(n, -2);
    std::vector<int> chain;
    std::vector<char> inChain(n, 0);
    for (int i = 0; i < n; ++i) {
        // Up to a fold settled or one under no other (chains of folds can be long: no recursion). Folds
        // into each other's values (around a loop) copy, as each value is read again by the other's copy.
        chain.clear();
        int up = i;
        for (; up >= 0 && state[up] == kOpen && !inChain[up]; up = parent[up]) {
            chain.push_back(up);
            inChain[up] = 1;
            if (parent[up] == -2)
                parent[up] = parentOf(up);
        }
        if (up >= 0 && inChain[up])
            parent[chain.back()] = kUnderCopies;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int k = *it;
            inChain[k] = 0;
            const int p = parent[k];
            std::uint8_t above = kDrop; // under no fold, or under one left out: free
            if (p == kUnderCopies || (p >= 0 && shared[p]))
                above = kCopy;
            else if (p >= 0)
                above = state[p];
            if (above == kMove)
                state[k] = kDrop;
            else if (above == kCopy)
                state[k] = kCopy;
            else
                state[k] = folds[k].fMoved ? kMove : kCopy;
        }
    }
    for (int i = 0; i < n; ++i) {
        DeferredFold& d = folds[i];
        d.fDropped = state[i] == kDrop;
        if (d.fMoved && state[i] != kMove) {
            d.fMoved = false;
            if (!d.fDropped)
                copyNow(d);
        }
    }
}

void ExpressionFolding::copyNow(DeferredFold& aFold) {
    Expr* from = aFold.fExpr;
    aFold.fExpr = from->clone();
    const int begin = static_cast<int>(fReads.size());
    if (pairReads(from, aFold.fExpr)) {
        aFold.fReadsBegin = begin;
        aFold.fReadsEnd = static_cast<int>(fReads.size());
    } else {
        fReads.resize(begin);
        aFold.fReadsEnd = -1;
    }
}

// Each copy reads what its definition read, where that still holds (the definition is available at
// the use): its reads have the definitions the reads they copy have, and nothing else changes for
// reads of scalars, which no access path selects from. The chains of the graph before the folds are
// then the chains after them, with the copies' reads added and the folded reads taken out, both ways:
// the dead code elimination that follows reads them, and hands them on to the next pass.
bool ExpressionFolding::chainsOfFolds() {
    if (fUseDef.isNull())
        return false;
    for (int i = 0; i < fFolds->size(); ++i) {
        const DeferredFold& d = fFolds->get(i);
        if (d.fReadsEnd < 0)
            return false;
    }
    std::vector<Node*> defs;
    for (int i = 0; i < fFolds->size(); ++i) {
        const DeferredFold& d = fFolds->get(i);
        // A copy nobody took goes with its reads.
        if (d.fExpr->markedForDeletion())
            continue;
        for (int k = d.fReadsBegin; k < d.fReadsEnd; ++k) {
            auto [from, copy] = fReads[k];
            defs.clear();
            for (UseDef::NodeIterator it = fUseDef->defs(from); it.hasCurrent(); it.advance())
                defs.push_back(it.current());
            // A new entry heads its list: in reverse, the copy's list is in the same order.
            for (auto it = defs.rbegin(); it != defs.rend(); ++it)
                fUseDef->addEdge(copy, *it);
        }
    }
    // The folded reads go with their reads at the compaction: out of the chains first. On a graph compact
    // before the pass they are all that goes of what the chains name.
    std::vector<Node*> gone;
    for (int i = 0; i < fFolds->size(); ++i) {
        const DeferredFold& d = fFolds->get(i);
        if (d.fUse->markedForDeletion() && d.fUse->inData(0)) {
            d.fUse->inData(0)->markForDeletion();
            gone.push_back(d.fUse->inData(0));
        }
    }
    if (fCompactBefore)
        fUseDef->dropReads(gone.data(), gone.size());
    else
        fUseDef->purgeDeletedNodesAround();
    return true;
}

// The driver.

namespace {
// KRAV_CHECK_FOLD_MOVES=1: after each elimination, no definition whose value a fold moved is left.
bool checkMovedDefsGone() {
    static const bool on = [] {
        const char* v = std::getenv("KRAV_CHECK_FOLD_MOVES");
        return v && *v && *v != '0';
    }();
    return on;
}

PtrSet* restrictToGraph(MemPool* aPool, PtrSet* aSet, Cfg* aCfg) {
    PtrSet* out = cg_set_create(aPool);
    if (!aSet || cg_set_is_empty(aSet))
        return out;
    for (Node* n = aCfg->firstNode(); n; n = n->next())
        if (cg_set_is_member(aSet, n))
            cg_set_insert(out, n);
    return out;
}
} // namespace

int cg_general_expression_folding(Fcn* aFcn, transform::ExpressionFoldingPredicate* aPredicate,
                                  PtrSet* aAlwaysFold, PtrSet* aNeverFold, PtrSet* aKeepVars, int aPasses,
                                  VarExprPredicate* aVarExprs, bool aFoldMultiUse) {
    if (!aFcn || !aFcn->cfg())
        return 0;
    CG_Ctx* ctx = aFcn->ctx();
    // One manager for the passes when the run has none: the copy propagation, each pass's folding and
    // dead code elimination share what none changes in between.
    std::optional<analysis::AnalysisManager> manager;
    if (ctx && !ctx->fAnalysisManager) {
        manager.emplace(ctx);
        manager->fcnBegin(aFcn);
    }
    // The passes fold into no counted loop's entry (its operands are never folded), nor does the
    // elimination edit a live one: whether each loop surely ends is read once for all the passes.
    CountedLoopEnds loopEnds;
    // Where the elimination just before left nothing dead, the first pass's elimination follows from
    // what the copy propagation and the folds took reads from, as the later ones do.
    const bool settled = cg_dead_code_elimination_left_settled(aFcn, true, 1024, aKeepVars);
    CopyReadsReplaced copied;
    // Each availability analysis takes from the one before what the edits in between kept: the copy
    // propagation's order serves the first walk where no statement went; what a statement writes holds
    // until a replacement or fold goes into it (or an elimination that was not decided from the folds
    // runs); and no call that asks for a barrier is looked for where none was found, as the passes only
    // copy, move and take away expressions.
    AvailableExpressionsCarry carry;
    cg_copy_propagation_keeping_chains(aFcn, aNeverFold, aVarExprs, settled ? &copied : nullptr, &carry);
    loopEnds.fSettled = settled && copied.fPlain;

    std::unique_ptr<ManagedCGPool> setPool = std::make_unique<ManagedCGPool>(ctx);
    PtrSet* always = aAlwaysFold ? restrictToGraph(setPool->pool(), aAlwaysFold, aFcn->cfg()) : nullptr;
    PtrSet* never = aNeverFold ? aNeverFold : cg_set_create(setPool->pool());
    int total = 0;
    for (int p = 0; p < aPasses; ++p) {
        int folds = 0;
        int moved = 0;
        bool foldedDefsKnown = false;
        std::vector<Node*> foldedDefs;
        {
            ExpressionFolding folder(aFcn, p);
            folder.setFoldMultiUse(aFoldMultiUse);
            folder.setCarry(&carry);
            folder.setMovesIntoSoleUses(aKeepVars);
            PtrSet* alwaysHere = always ? always : cg_set_create(setPool->pool());
            folds = folder.run(aPredicate, alwaysHere, never, aVarExprs);
            foldedDefsKnown = folder.foldedDefsKnown();
            moved = folder.numMoved();
            foldedDefs = folder.takeFoldedDefs();
        }
        if (p == 0)
            foldedDefs.insert(foldedDefs.end(), copied.fDefs.begin(), copied.fDefs.end());
        // The elimination before this one left nothing dead: what it takes now follows from what the
        // folds (and first the copy propagation) read.
        bool decided = false;
        std::vector<Stmt*> removed;
        const int removals =
            foldedDefsKnown ? cg_dead_code_elimination_after_folds(aFcn, true, 1024, aKeepVars, &loopEnds, foldedDefs,
                                                                   &decided, &removed)
                            : cg_dead_code_elimination_keeping_chains(aFcn, true, 1024, aKeepVars, &loopEnds);
        if (moved > 0 && checkMovedDefsGone())
            for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
                if (AssignExpr::isa(n) && !n->markedForDeletion() && !n->inData(1)) {
                    const VarExpr* v = VarExpr::cast(n->inData(0));
                    std::fprintf(stderr, "expression folding: a definition whose value was moved stayed (%s)\n",
                                 v && v->var() ? cg_var_name(v->var()) : "?");
                    std::abort();
                }
        // Deciding from the folds only takes statements of blocks away (the folds took none): the walk's
        // order holds without them. The whole run may edit what it keeps.
        if (decided)
            carry.orderWithout(removed);
        else
            carry.forgetKills();
        if (always && !cg_set_is_empty(always)) {
            std::unique_ptr<ManagedCGPool> next = std::make_unique<ManagedCGPool>(ctx);
            PtrSet* kept = restrictToGraph(next->pool(), always, aFcn->cfg());
            PtrSet* neverKept = aNeverFold ? aNeverFold : cg_set_create(next->pool());
            setPool.swap(next);
            always = kept;
            never = neverKept;
        }
        total += folds + removals;
        if (folds == 0 && removals == 0)
            break;
    }
    setPool.reset();
    // The chains carried over the passes hold the edges of a build, not its order: no later pass takes
    // them as handed over.
    analysis::AnalysisManager::releaseUseDef(aFcn);
    if (ctx && DisableFoldTag::categoryIsRegistered(ctx))
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (VarExpr* v = VarExpr::cast(n))
                clearDisableFoldTag(v);
    return total;
}

void cg_selective_expression_folding(Scope* aScope, PtrSet* aKeep) {
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
        if (!aFcn->cfg())
            return;
        ManagedCGPool pool(aFcn->ctx());
        PtrSet* never = cg_set_create(pool.pool());
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            VarExpr* v = VarExpr::cast(n);
            Var* var = v && !n->markedForDeletion() ? v->var() : nullptr;
            if (var && (!var->isTemp() || (aKeep && cg_set_is_member(aKeep, var))))
                cg_set_insert(never, var);
        }
        cg_general_expression_folding(aFcn, nullptr, nullptr, never, nullptr, 5, nullptr, true);
    });
}

namespace transform {

void ExpressionFolding::processScopeWithService(Scope* aScope, const Service& aService) const {
    fTicks = 0;
    ModRefManager* modRef = aScope && aScope->ctx() ? aScope->ctx()->getModRefManager() : nullptr;
    if (modRef)
        modRef->lockModRefInfo(aScope);
    FcnTransform::processScopeWithService(aScope, aService);
    if (modRef)
        modRef->unLockModRefInfo();
}

void ExpressionFolding::processFcn(Fcn* aFcn) const {
    fTicks += cg_general_expression_folding(aFcn, fPredicate, fFirst, fSecond, fSecond, fLevel, fVarExprs,
                                            !fFoldingOnlySingleUse);
}

void SelectiveExpressionFolding::processScope(Scope* aScope) const {
    cg_selective_expression_folding(aScope, fKeep);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(ExpressionFolding)
KRAV_REGISTERED_SCOPE_TRANSFORM(SelectiveExpressionFolding)
