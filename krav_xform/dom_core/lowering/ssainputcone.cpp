// Input cones of the variables of a graph in SSA form (see the header). A cone is built depth first
// with an explicit stack (chains of definitions are as long as the program); the cones of variables
// met again while their own is still open (loops) are completed by the closure at the end.

#include "krav_xform/dom_core/lowering/ssainputcone.hpp"

#include "kq/console.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
#define CONE_CHECK(cond, text) ssawalk::check((cond), __LINE__, text)

using ssawalk::preOrderStmt;

VarExpr* rawUse(DerefExpr* aUse) {
    VarExpr* ve = VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(aUse->inData(0))));
    CONE_CHECK(ve != nullptr, "VarExpr::isa(rawIn)");
    return ve;
}

const char* nameOf(const Var* aVar) {
    const char* n = aVar ? aVar->name() : nullptr;
    return n ? cg_string_toascii(n) : "";
}
} // namespace

SSAInputConeAnalyzer::StopPred::~StopPred() = default;

bool SSAInputConeAnalyzer::StopPred::shouldStop(Stmt*) const {
    return false;
}

SSAInputConeAnalyzer::SSAInputConeAnalyzer(SSAUseDef* aUseDef)
    : m_useDef(aUseDef), m_ctx(aUseDef->cfg()->ctx()), m_pool(cg_pool_create(aUseDef->cfg()->ctx())) {}

SSAInputConeAnalyzer::~SSAInputConeAnalyzer() {
    for (auto& [v, cone] : m_useDefChains)
        destroyBitVector(cone);
    m_useDefChains.clear();
    m_varIndex.clear();
    m_indexToVar.clear();
    cg_pool_destroy(m_ctx, m_pool);
}

bool SSAInputConeAnalyzer::shouldStop(Stmt* aStmt) const {
    return m_stopPred && m_stopPred->shouldStop(aStmt);
}

void SSAInputConeAnalyzer::addVarIndex(Var* aVar) {
    CONE_CHECK(m_varIndex.size() == m_indexToVar.size(), "m_varIndex.size() == m_indexToVar.size()");
    m_varIndex.emplace(aVar, static_cast<int>(m_varIndex.size()));
    m_indexToVar.push_back(aVar);
}

int SSAInputConeAnalyzer::getVarIndex(Var* aVar) const {
    auto it = m_varIndex.find(aVar);
    return it == m_varIndex.end() ? -1 : it->second;
}

Var* SSAInputConeAnalyzer::getVar(unsigned long long aIndex) const {
    if (!CONE_CHECK(aIndex < m_indexToVar.size(), "idx < m_indexToVar.size()"))
        return nullptr;
    return m_indexToVar[aIndex];
}

BitVector* SSAInputConeAnalyzer::getDefs(Var* aVar) const {
    auto it = m_useDefChains.find(aVar);
    return it == m_useDefChains.end() ? nullptr : it->second;
}

bool SSAInputConeAnalyzer::isLocal(Var* aVar) const {
    Fcn* f = m_useDef->cfg()->fcn();
    return f && f->isLocalVar(aVar);
}

void SSAInputConeAnalyzer::doit(Region* aRegion) {
    if (!CONE_CHECK(aRegion != nullptr, "r"))
        return;
    std::vector<Stmt*> stmts;
    for (StmtIterator it(aRegion); it.hasCurrent(); it.advance()) {
        Stmt* s = it.current();
        stmts.push_back(s);
        preOrderStmt(s, [&](Node* n) {
            if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() && getVarIndex(ve->var()) < 0)
                addVarIndex(ve->var());
            return true;
        });
    }
    run(stmts, aRegion);
}

void SSAInputConeAnalyzer::doit(Scope* aScope, Pst* aPst) {
    if (!CONE_CHECK(aScope != nullptr, "scope"))
        return;
    std::vector<Scope*> scopes{aScope};
    while (!scopes.empty()) {
        Scope* sc = scopes.back();
        scopes.pop_back();
        for (Symbol* sym = sc->head(); sym; sym = sym->next())
            if (Var* v = Var::cast(sym))
                addVarIndex(v);
        std::vector<Scope*> children;
        for (Scope* c = sc->firstChild(); c; c = c->nextSibling())
            children.push_back(c);
        scopes.insert(scopes.end(), children.rbegin(), children.rend());
    }
    Array<Stmt*>* order = m_useDef->cfg()->topological(m_pool);
    std::vector<Stmt*> stmts;
    for (int i = 0; i < order->size(); ++i)
        stmts.push_back(order->get(i));
    poolDelete(order);
    if (aPst && aPst->root())
        run(stmts, aPst->root());
}

void SSAInputConeAnalyzer::run(const std::vector<Stmt*>& aStmts, Region* aScope) {
    for (Stmt* s : aStmts) {
        ExprStmt* es = ExprStmt::cast(s);
        Expr* e = es ? es->expr() : nullptr;
        if (!AssignExpr::isa(e) && !MultiOutputCallExpr::isa(e))
            continue;
        ExprOutputVarIterator out(m_pool, e);
        std::vector<Var*> defined;
        for (; out.hasCurrent(); out.advance())
            if (out.current()->var())
                defined.push_back(out.current()->var());
        for (Var* v : defined)
            buildUseDefChain(v, aScope);
    }
    fixCyclicDependencies();
}

Stmt* SSAInputConeAnalyzer::getDef(Var* aVar) const {
    Stmt* d = m_useDef->getDef(aVar);
    if (!d || !MergeStmt::isa(d))
        return d;
    for (Stmt* s = d->succ(0); SSA::isPhiStmt(s); s = s->succ(0)) {
        AssignExpr* ae = AssignExpr::cast(ExprStmt::cast(s)->expr());
        VarExpr* lhs = VarExpr::cast(ae->inData(0));
        if (!CONE_CHECK(lhs != nullptr, "VarExpr::isa(ae->lhs())"))
            return d;
        if (lhs->var() == aVar)
            return s;
    }
    return d;
}

bool SSAInputConeAnalyzer::isStmtInScope(Stmt* aStmt, Region* aScope) const {
    if (!aStmt)
        return false;
    if (!aScope)
        return true;
    if (shouldStop(aStmt))
        return false;
    Pst* pst = aScope->pst();
    Region* e = pst ? pst->enclosingRegion(aStmt) : nullptr;
    return e && pst->nearestCommonAncestor(aScope, e) == aScope;
}

void SSAInputConeAnalyzer::buildDataDependencyChain(Stmt* aStmt, BitVector* aCone, Region* aScope,
                                                    std::vector<Var*>& aDeps) {
    (void)aScope;
    preOrderStmt(aStmt, [&](Node* n) {
        DerefExpr* d = DerefExpr::cast(n);
        VarExpr* ve = d ? rawUse(d) : nullptr;
        Var* u = ve ? ve->var() : nullptr;
        if (!u || getDef(u) == aStmt)
            return true;
        const int i = getVarIndex(u);
        if (!CONE_CHECK(i >= 0, "useIndex >= 0"))
            return true;
        aCone->set_bit(i);
        aDeps.push_back(u);
        return true;
    });
}

void SSAInputConeAnalyzer::buildCtrlDependencyChain(Region* aRegion, BitVector* aCone, Region* aScope,
                                                    std::vector<Var*>& aDeps) {
    for (Region* r = aRegion; r; r = r->parent()) {
        Stmt* s = nullptr;
        if (IfRegion* i = IfRegion::cast(r))
            s = i->ifStmt();
        else if (SwitchRegion* w = SwitchRegion::cast(r))
            s = w->switchStmt();
        else if (ForLoopRegion* f = ForLoopRegion::cast(r))
            s = f->forStmt();
        if (s && isStmtInScope(s, aScope))
            buildDataDependencyChain(s, aCone, aScope, aDeps);
    }
}

void SSAInputConeAnalyzer::buildUseDefChain(Var* aVar, Region* aScope) {
    // A frame per open cone: the variables whose cones it takes, and how far it got.
    struct Frame {
        Var* fVar;
        BitVector* fCone;
        std::vector<Var*> fDeps;
        std::size_t fNext = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](Var* aV) {
        if (m_useDefChains.count(aV))
            return;
        BitVector* cone = createBitVector(numVars(), m_pool);
        m_useDefChains.emplace(aV, cone);
        Stmt* d = getDef(aV);
        if (!d || !isStmtInScope(d, aScope))
            return;
        const int own = getVarIndex(aV);
        if (own >= 0)
            cone->set_bit(own);
        Frame f{aV, cone, {}, 0};
        buildDataDependencyChain(d, cone, aScope, f.fDeps);
        Pst* pst = aScope ? aScope->pst() : nullptr;
        if (pst)
            buildCtrlDependencyChain(pst->enclosingRegion(d), cone, aScope, f.fDeps);
        stack.push_back(std::move(f));
    };
    open(aVar);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.fNext == f.fDeps.size()) {
            stack.pop_back();
            continue;
        }
        Var* u = f.fDeps[f.fNext];
        auto it = m_useDefChains.find(u);
        if (it == m_useDefChains.end()) {
            // Built first, taken when the walk comes back here.
            open(u);
            continue;
        }
        CONE_CHECK(it->second != nullptr, "vardefchain != m_useDefChains.end()");
        // A global or a parameter contributes itself only: the cone stops at state outside.
        if (isLocal(u))
            f.fCone->or1(it->second);
        ++f.fNext;
    }
}

void SSAInputConeAnalyzer::followUsesInExpr(Expr* aExpr, Region* aScope) {
    std::vector<Node*> stack{aExpr};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (Var* v = ExprTools::getDerefVar(Expr::cast(n)))
            buildUseDefChain(v, aScope);
        for (int i = 0; i < n->numInData(); ++i)
            stack.push_back(n->inData(i));
    }
}

void SSAInputConeAnalyzer::fixCyclicDependencies() {
    const int n = numVars();
    BitVector* before = createBitVector(n, m_pool);
    for (bool changed = true; changed;) {
        changed = false;
        for (auto& [v, cone] : m_useDefChains) {
            before->copy(cone);
            // Bits set during the walk are seen by the rest of it.
            for (int i = 0; i < n; ++i) {
                if (!cone->bit_is_set(i))
                    continue;
                Var* u = m_indexToVar[i];
                BitVector* du = getDefs(u);
                if (!CONE_CHECK(du != nullptr, "vdefs"))
                    continue;
                if (du != cone && isLocal(u))
                    cone->or1(du);
            }
            changed = changed || !cone->equals(before);
        }
    }
    destroyBitVector(before);
}

void SSAInputConeAnalyzer::copyUseDefChain(Var* aVar, BitVector* aInto) const {
    auto it = m_useDefChains.find(aVar);
    if (it == m_useDefChains.end())
        return;
    if (CONE_CHECK(it->second != nullptr, "defchain"))
        aInto->or1(it->second);
}

void SSAInputConeAnalyzer::copyUseDefChain(DerefExpr* aUse, BitVector* aInto) const {
    if (VarExpr* ve = rawUse(aUse))
        copyUseDefChain(ve->var(), aInto);
}

bool SSAInputConeAnalyzer::isInUseDefChain(Var* aVar, Var* aIn) {
    auto iter = m_useDefChains.find(aVar);
    if (!CONE_CHECK(iter != m_useDefChains.end(), "iter != m_useDefChains.end()") ||
        !CONE_CHECK(iter->second != nullptr, "defchain"))
        return false;
    const int aVarIndex = getVarIndex(aIn);
    if (!CONE_CHECK(aVarIndex >= 0, "aVarIndex >= 0"))
        return false;
    return iter->second->bit_is_set(aVarIndex);
}

bool SSAInputConeAnalyzer::isInUseDefChain(DerefExpr* aUse, Var* aIn) {
    VarExpr* ve = rawUse(aUse);
    return ve && isInUseDefChain(ve->var(), aIn);
}

void SSAInputConeAnalyzer::printBitVector(const BitVector& aVector) const {
    const int sz = numVars();
    if (!CONE_CHECK(sz == aVector.size(), "sz == bitVector.size()"))
        return;
    for (int i = 0; i < sz; ++i)
        if (Var* v = getVar(i))
            oqPrintf("%d) %p (%s) : %d\n", i, static_cast<void*>(v), nameOf(v), aVector.bit_is_set(i) ? 1 : 0);
}

void SSAInputConeAnalyzer::printDependencyTable() const {
    for (int i = 0; i < numVars(); ++i) {
        Var* v = getVar(i);
        if (!v)
            continue;
        oqPrintf("%d) %p (%s) : ", i, static_cast<void*>(v), nameOf(v));
        if (BitVector* cone = getDefs(v)) {
            cone->forEachSetBit([&](int aBit) {
                Var* u = m_indexToVar[aBit];
                oqPrintf("[%p (%s)] ", static_cast<void*>(u), nameOf(u));
            });
            oqPrintf("\n");
        }
    }
}

} // namespace CG
