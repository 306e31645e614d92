// Use-def snapshot of a graph in SSA form: which variables are defined at most once, their defining
// statements and their reads.

#include <vector>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/ssa";

template <class F> void preOrderStmt(Stmt* aStmt, F&& aVisit) {
    std::vector<Node*> stack;
    for (int i = aStmt->numInData() - 1; i >= 0; --i)
        stack.push_back(aStmt->inData(i));
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        aVisit(n);
        for (int i = n->numInData() - 1; i >= 0; --i)
            stack.push_back(n->inData(i));
    }
}

bool isConversion(const Node* aNode) {
    return CastExpr::isa(aNode) || StripExpr::isa(aNode) || MatrixReshapeValExpr::isa(aNode) ||
           MatrixReshapeRefExpr::isa(aNode);
}

// The variable expression a use reads through casts and reshapes; null (reported) when there is none.
VarExpr* rawUseOperand(DerefExpr* aUse) {
    VarExpr* ve = VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(aUse->inData(0))));
    if (!ve)
        client_assertion_failed(kPath, __LINE__, "VarExpr::isa(rawIn)");
    return ve;
}
} // namespace

SSAUseDef::SSAUseDef(Cfg* aCfg) : m_ctx(aCfg->ctx()), m_pool(cg_pool_create(aCfg->ctx())), m_cfg(aCfg) {}

SSAUseDef::~SSAUseDef() {
    if (m_topoStmts)
        poolDelete(m_topoStmts);
    cg_pool_destroy(m_ctx, m_pool);
}

Var* SSAUseDef::getDerefVarSkipCastsAndReshapes(Expr* aExpr) const {
    if (Var* v = ExprTools::getDerefVar(aExpr))
        return v;
    if (!DerefExpr::isa(aExpr))
        return nullptr;
    Node* n = aExpr->inData(0);
    while (n && isConversion(n))
        n = n->inData(0);
    VarExpr* ve = VarExpr::cast(n);
    return ve ? ve->var() : nullptr;
}

void SSAUseDef::doit() {
    m_defs.clear();
    m_uses.clear();
    m_useCount.clear();
    m_deadDefs.clear();
    m_nonSSAVars.clear();
    m_persistentUses.clear();
    if (m_topoStmts)
        poolDelete(m_topoStmts);
    m_topoStmts = m_cfg->topological(m_pool);
    // One walk: the reads are kept in order and entered once it is known which variables have
    // more than one definition.
    struct Read {
        Var* fVar;
        DerefExpr* fUse;
        bool fPersistent;
    };
    std::vector<Read> reads;
    Fcn* fcn = m_cfg->fcn();
    for (int i = 0; i < m_topoStmts->size(); ++i) {
        Stmt* s = m_topoStmts->get(i);
        preOrderStmt(s, [&](Node* n) {
            if (DerefExpr* d = DerefExpr::cast(n)) {
                if (Var* v = getDerefVarSkipCastsAndReshapes(d))
                    reads.push_back({v, d, !fcn || !fcn->isLocalVar(v)});
                return;
            }
            VarExpr* ve = VarExpr::cast(n);
            if (!ve || !ve->var() || !SSA::isDefVarExpr(ve))
                return;
            Var* v = ve->var();
            if (getDef(v)) {
                m_nonSSAVars.insert(v);
                m_defs[v] = nullptr;
            } else if (!m_nonSSAVars.count(v)) {
                m_defs[v] = s;
            }
        });
    }
    for (auto it = m_defs.begin(); it != m_defs.end();)
        it = it->second ? std::next(it) : m_defs.erase(it);
    for (const Read& r : reads) {
        if (m_nonSSAVars.count(r.fVar))
            continue;
        addUse(r.fVar, r.fUse);
        if (r.fPersistent)
            m_persistentUses.insert(r.fUse);
    }
}

Stmt* SSAUseDef::getDef(Var* aVar) const {
    if (m_nonSSAVars.count(aVar))
        return nullptr;
    auto it = m_defs.find(aVar);
    return it == m_defs.end() ? nullptr : it->second;
}

Stmt* SSAUseDef::getDef(DerefExpr* aUse) const {
    if (isPersistentUse(aUse))
        return m_cfg->start();
    VarExpr* ve = rawUseOperand(aUse);
    return ve ? getDef(ve->var()) : nullptr;
}

Stmt* SSAUseDef::getPersistentDef(DerefExpr* aUse) const {
    VarExpr* ve = rawUseOperand(aUse);
    return ve ? getDef(ve->var()) : nullptr;
}

SSAUseDef::UseIterator::UseIterator(Var* aVar, const SSAUseDef* aUseDef) {
    auto range = aUseDef->m_uses.equal_range(aVar);
    fFirst = fCurrent = range.first;
    fEnd = range.second;
}

std::list<Var*>* SSAUseDef::getDeadDefs() {
    m_deadDefs.clear();
    for (const auto& [v, s] : m_defs)
        if (s && getNumUses(v) == 0)
            m_deadDefs.push_back(v);
    return &m_deadDefs;
}

void SSAUseDef::removeUse(DerefExpr* aUse) {
    VarExpr* ve = VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(aUse->inData(0))));
    if (!ve)
        return;
    auto range = m_uses.equal_range(ve->var());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == aUse) {
            m_uses.erase(it);
            --m_useCount[ve->var()];
            return;
        }
}

void SSAUseDef::deadDefDeleted(Var* aVar, std::vector<Var*>* aNowDead) {
    Stmt* s = getDef(aVar);
    if (!s)
        return;
    preOrderStmt(s, [&](Node* n) {
        DerefExpr* d = DerefExpr::cast(n);
        if (!d || !getDerefVarSkipCastsAndReshapes(d))
            return;
        VarExpr* ve = rawUseOperand(d);
        if (ve && getDef(ve->var())) {
            removeUse(d);
            if (aNowDead && getNumUses(ve->var()) == 0)
                aNowDead->push_back(ve->var());
        }
    });
    m_defs.erase(aVar);
}

bool SSAUseDef::dumpUseDefDot(const char* aPath) const {
    std::FILE* f = aPath ? std::fopen(aPath, "w+") : nullptr;
    if (!f)
        return false;
    dumpUseDefDot(f);
    std::fclose(f);
    return true;
}

void SSAUseDef::dumpUseDefDot(std::FILE* aFile) const {
    std::fprintf(aFile, "digraph S {\n");
    for (const auto& [v, d] : m_uses)
        std::fprintf(aFile, "stmt_%p -> stmt_%p\n", static_cast<void*>(getDef(v)), static_cast<void*>(d->root()));
    std::fprintf(aFile, "}\n");
}

bool SSAUseDef::isCopyStmt(Stmt* aStmt, Var* aLhs, Var* aRhs) const {
    ExprStmt* s = ExprStmt::cast(aStmt);
    AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
    VarExpr* lhs = a ? VarExpr::cast(a->inData(0)) : nullptr;
    DerefExpr* rhs = a ? DerefExpr::cast(a->inData(1)) : nullptr;
    if (!lhs || !rhs)
        return false;
    return (!aLhs || lhs->var() == aLhs) && (!aRhs || ExprTools::getDerefVar(rhs) == aRhs);
}

std::pair<Var*, Var*> SSAUseDef::getCopy(Stmt* aStmt) const {
    if (!isCopyStmt(aStmt, nullptr, nullptr))
        return {nullptr, nullptr};
    AssignExpr* a = AssignExpr::cast(ExprStmt::cast(aStmt)->expr());
    Var* lhs = VarExpr::cast(a->inData(0))->var();
    Var* rhs = ExprTools::getDerefVar(Expr::cast(a->inData(1)));
    if (!lhs || !rhs) {
        client_assertion_failed(kPath, __LINE__, "lhs && rhs");
        return {nullptr, nullptr};
    }
    return {lhs, rhs};
}

} // namespace CG
