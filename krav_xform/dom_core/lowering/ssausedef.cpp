// Use-def snapshot of a graph in SSA form: which variables are defined at most once, their defining
// statements and their reads.

#include <algorithm>
#include <functional>
#include <vector>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssawalk.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
// Walks the statements of a graph once in topological order and records, per variable, its one
// defining statement and its reads. The reads lie in a single array grouped by variable, and a
// second table leads from a read's serial back to its slot, so queries need no further walk. The
// tables live in a Room that one SSAUseDef holds at a time and that hands its memory on to the
// next holder. doit() has to run before the queries mean anything. After that the snapshot changes
// just through addDef(), removeUse(), readDeleted() and deadDefDeleted(), which callers invoke as
// they edit the graph.
constexpr const char* kPath = "dom_core/lowering/ssa";

using ssawalk::preOrderStmt;

// The node kinds getDerefVarSkipCastsAndReshapes() steps through by following operand 0. Adding a
// kind here changes which reads doit() credits to a variable.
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

SSAUseDef::Room::Room(CG_Ctx* aCtx) : fCtx(aCtx), fPool(cg_pool_create(aCtx)) {}

SSAUseDef::Room::~Room() {
    clearTables();
    cg_pool_destroy(fCtx, fPool);
}

// clear() keeps the vectors' capacity, which is what makes passing a room on worthwhile. The two
// pool objects are deleted and nulled, so a second call finds nothing to delete. fReads and
// fPersistentOf are left alone, since doit() clears them before filling them.
void SSAUseDef::Room::clearTables() {
    if (fTopoStmts)
        poolDelete(fTopoStmts);
    fTopoStmts = nullptr;
    if (fVarIndex)
        poolDelete(fVarIndex);
    fVarIndex = nullptr;
    fVars.clear();
    fUses.clear();
    fPersistent.clear();
    fUsePos.clear();
}

// The offered room is taken if nobody holds it and it belongs to the same context; otherwise a new
// one is made. The table members are set up from m_room, so m_room has to be initialised before
// them.
SSAUseDef::SSAUseDef(Cfg* aCfg, std::shared_ptr<Room> aRoom)
    : m_room(aRoom && !aRoom->fHolder && aRoom->fCtx == aCfg->ctx() ? std::move(aRoom)
                                                                    : std::make_shared<Room>(aCfg->ctx())),
      m_cfg(aCfg), m_pool(m_room->fPool), m_topoStmts(m_room->fTopoStmts), m_varIndex(m_room->fVarIndex),
      m_vars(m_room->fVars), m_uses(m_room->fUses), m_persistent(m_room->fPersistent),
      m_usePos(m_room->fUsePos) {
    m_room->fHolder = this;
    m_room->clearTables();
    // clearTables() has just dropped the index, and record() uses it without a null test, so an
    // empty one must exist even before doit().
    m_varIndex = new (m_pool) IdMap<Var*, int>(m_pool);
}

SSAUseDef::~SSAUseDef() {
    // The next holder finds the tables empty and their memory at hand.
    m_room->clearTables();
    m_room->fHolder = nullptr;
}

// Null means that aExpr is no dereference or that no variable lies under its conversions. Unlike
// rawUseOperand() this reports nothing, so it can serve as a plain test.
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

// The pointer leads into m_vars and is good until recordFor() next adds a variable, which may move
// the records.
const SSAUseDef::VarRecord* SSAUseDef::record(Var* aVar) const {
    int i = -1;
    return m_varIndex->get(aVar, i) ? &m_vars[i] : nullptr;
}

SSAUseDef::VarRecord& SSAUseDef::recordFor(Var* aVar) {
    int i = -1;
    if (!m_varIndex->get(aVar, i)) {
        i = static_cast<int>(m_vars.size());
        m_varIndex->put(aVar, i);
        // A new variable starts with an empty range at the end of m_uses, so one that addDef()
        // brings in after doit() simply has no reads to iterate.
        const int end = static_cast<int>(m_uses.size());
        m_vars.push_back({aVar, nullptr, false, end, end, 0});
    }
    return m_vars[i];
}

void SSAUseDef::doit() {
    // Sized for the function's variables (SSA made most of them): no regrowing while they go in.
    Fcn* owner = m_cfg->fcn();
    const int expected = owner ? (owner->localScope() ? owner->localScope()->size() : 0) +
                                     (owner->ioScope() ? owner->ioScope()->size() : 0)
                               : 0;
    // Finds the smallest exponent from 5 up for which three quarters of the power of two exceed
    // the expected count. For 100 variables the limits 24, 48 and 96 are too low and 192 fits,
    // giving 8.
    int varLog2 = 5;
    while ((3 << varLog2) / 4 <= expected)
        ++varLog2;
    poolDelete(m_varIndex);
    m_varIndex = new (m_pool) IdMap<Var*, int>(m_pool, varLog2);
    m_vars.clear();
    m_vars.reserve(expected);
    m_uses.clear();
    m_persistent.clear();
    m_deadDefs.clear();
    if (m_topoStmts)
        poolDelete(m_topoStmts);
    m_topoStmts = m_cfg->topological(m_pool);
    // One walk: the reads are kept in order and laid out per variable once it is known which
    // variables have more than one definition.
    std::vector<Read>& reads = m_room->fReads;
    reads.clear();
    // Room for the reads of a usual body: a read takes a dereference and a variable expression of a
    // statement's several nodes.
    reads.reserve(static_cast<size_t>(m_cfg->numNodes()) / 6);
    Fcn* fcn = m_cfg->fcn();
    // Whether a variable lives outside the function, by record: asked once per variable, not per
    // read (the question reads the variable and its scopes).
    std::vector<signed char>& persistentOf = m_room->fPersistentOf;
    persistentOf.clear();
    persistentOf.reserve(static_cast<size_t>(expected));
    for (int i = 0; i < m_topoStmts->size(); ++i) {
        Stmt* s = m_topoStmts->get(i);
        preOrderStmt(s, [&](Node* n) {
            if (DerefExpr* d = DerefExpr::cast(n)) {
                Var* v = getDerefVarSkipCastsAndReshapes(d);
                if (v) {
                    // The index is kept instead of the reference, because a later recordFor() may
                    // grow m_vars and move its records.
                    const int k = static_cast<int>(&recordFor(v) - m_vars.data());
                    // Definitions create records too, so k can lie several places past the end of
                    // this table; the gap is filled with -1, meaning not asked yet.
                    if (static_cast<size_t>(k) >= persistentOf.size())
                        persistentOf.resize(static_cast<size_t>(k) + 1, -1);
                    signed char& persistent = persistentOf[static_cast<size_t>(k)];
                    if (persistent < 0)
                        persistent = !fcn || !fcn->isLocalVar(v);
                    reads.push_back({k, d, persistent != 0});
                }
                // The variable expression read directly is no definition: nothing below to visit.
                return !(v && VarExpr::isa(d->inData(0)));
            }
            VarExpr* ve = VarExpr::cast(n);
            if (!ve || !ve->var() || !SSA::isDefVarExpr(ve))
                return true;
            VarRecord& r = recordFor(ve->var());
            // Without this early return a third definition would find fDef null again and be taken
            // for the first.
            if (r.fNonSSA)
                return true;
            // A second definition takes the variable out of SSA form for good: fDef goes null
            // here, and the passes below leave its reads out.
            if (r.fDef) {
                r.fNonSSA = true;
                r.fDef = nullptr;
            } else {
                r.fDef = s;
            }
            return true;
        });
    }
    // Counting sort of the reads by variable keeps each variable's reads in the order found.
    for (VarRecord& r : m_vars)
        r.fUsesBegin = r.fUsesEnd = r.fLiveUses = 0;
    for (const Read& r : reads)
        if (!m_vars[r.fVar].fNonSSA)
            ++m_vars[r.fVar].fLiveUses;
    // Turns the counts into start positions. With two reads of a, none counted for b and one of c,
    // the starts are 0, 2 and 2, and the array gets 3 slots. fUsesEnd begins at the start and
    // moves up as the slots are filled below, so reads met in the order a, c, a land in slots 0, 2
    // and 1.
    int at = 0;
    for (VarRecord& r : m_vars) {
        r.fUsesBegin = r.fUsesEnd = at;
        at += r.fLiveUses;
    }
    m_uses.assign(at, nullptr);
    m_persistent.assign(at, 0);
    unsigned top = 0;
    for (const Read& r : reads)
        top = std::max(top, r.fUse->serial());
    // Indexed by serial, hence top + 1 entries. Slots are stored plus one so that 0 can mean no
    // recorded slot, which usePos() turns into -1.
    m_usePos.assign(reads.empty() ? 0 : top + 1, 0);
    for (const Read& r : reads) {
        VarRecord& rec = m_vars[r.fVar];
        if (rec.fNonSSA)
            continue;
        const int k = rec.fUsesEnd++;
        m_uses[k] = r.fUse;
        m_persistent[k] = r.fPersistent;
        m_usePos[r.fUse->serial()] = k + 1;
    }
}

// A null read or one from another graph is looked up under serial 0, which answers -1 as long as
// no recorded read has that serial. Reads of variables with several definitions also give -1.
int SSAUseDef::usePos(const DerefExpr* aUse) const {
    const unsigned i = aUse && aUse->cfg() == m_cfg ? aUse->serial() : 0;
    return i < m_usePos.size() ? m_usePos[i] - 1 : -1;
}

Stmt* SSAUseDef::getDef(Var* aVar) const {
    const VarRecord* r = record(aVar);
    return r && !r->fNonSSA ? r->fDef : nullptr;
}

// A read of a variable living outside the function is answered with the graph's start statement,
// even if the function has a definition of it; getPersistentDef() gives that definition instead.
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

bool SSAUseDef::isPersistentUse(DerefExpr* aUse) const {
    const int k = usePos(aUse);
    return k >= 0 && m_persistent[k];
}

// A variable without a record or without a definition counts as being in SSA form; just a second
// definition makes this false.
bool SSAUseDef::isInSSAForm(Var* aVar) const {
    const VarRecord* r = record(aVar);
    return !r || !r->fNonSSA;
}

// Zero is also the answer for a variable with several definitions, whose reads are not counted, so
// check isInSSAForm() before taking zero to mean unread.
int SSAUseDef::getNumUses(Var* aVar) const {
    const VarRecord* r = record(aVar);
    return r ? r->fLiveUses : 0;
}

// Replaces the recorded statement without looking into aStmt: the reads it contains are not added
// to m_uses.
void SSAUseDef::addDef(Var* aVar, Stmt* aStmt) {
    recordFor(aVar).fDef = aStmt;
}

// Iterates over the live array, not a copy, so reads removed meanwhile are passed over by
// advance(). A new doit() lays the array out afresh and leaves the iterator's bounds stale.
SSAUseDef::UseIterator::UseIterator(Var* aVar, const SSAUseDef* aUseDef) : fUses(&aUseDef->m_uses) {
    if (const VarRecord* r = aUseDef->record(aVar)) {
        fFirst = fCurrent = r->fUsesBegin;
        fEnd = r->fUsesEnd;
    }
    skipRemoved();
}

void SSAUseDef::UseIterator::skipRemoved() {
    while (fCurrent < fEnd && !(*fUses)[fCurrent])
        ++fCurrent;
}

void SSAUseDef::UseIterator::advance() {
    if (hasCurrent()) {
        ++fCurrent;
        skipRemoved();
    }
}

// The list belongs to this object: the next call overwrites it and doit() empties it.
std::list<Var*>* SSAUseDef::getDeadDefs() {
    std::vector<Var*> dead;
    deadDefs(dead);
    m_deadDefs.assign(dead.begin(), dead.end());
    return &m_deadDefs;
}

void SSAUseDef::deadDefs(std::vector<Var*>& aOut) const {
    aOut.clear();
    for (const VarRecord& r : m_vars)
        if (r.fDef && r.fLiveUses == 0)
            aOut.push_back(r.fVar);
}

// Clears the slot instead of closing the gap, since the ranges and m_usePos rely on fixed
// positions; a repeated call finds null and returns. Call it while the operand still names the old
// variable, because the count to lower is found through it.
void SSAUseDef::removeUse(DerefExpr* aUse) {
    const int k = usePos(aUse);
    if (k < 0 || !m_uses[k])
        return;
    VarExpr* ve = VarExpr::cast(ExprTools::skipCastsAndReshapes(Expr::cast(aUse->inData(0))));
    int i = -1;
    if (!ve || !m_varIndex->get(ve->var(), i))
        return;
    m_uses[k] = nullptr;
    --m_vars[i].fLiveUses;
}

void SSAUseDef::readDeleted(DerefExpr* aRead, std::vector<Var*>* aNowDead) {
    // Asked first because rawUseOperand() reports an assertion for a read with no variable
    // beneath.
    if (!getDerefVarSkipCastsAndReshapes(aRead))
        return;
    VarExpr* ve = rawUseOperand(aRead);
    // The read variable's record is looked up once for the test, the removal and the count.
    const VarRecord* r = ve ? record(ve->var()) : nullptr;
    if (!r || r->fNonSSA || !r->fDef)
        return;
    VarRecord& rec = m_vars[static_cast<size_t>(r - m_vars.data())];
    const int k = usePos(aRead);
    if (k >= 0 && m_uses[k]) {
        m_uses[k] = nullptr;
        --rec.fLiveUses;
    }
    // Tests the count, not whether this call lowered it, so a variable already at zero is appended
    // again.
    if (aNowDead && rec.fLiveUses == 0)
        aNowDead->push_back(ve->var());
}

// The statement must still be intact, since its operands are walked here. If b = a is the one read
// of a and b is dead, deleting b takes a from 1 to 0 and appends a, with which the caller can go
// on.
void SSAUseDef::deadDefDeleted(Var* aVar, std::vector<Var*>* aNowDead) {
    Stmt* s = getDef(aVar);
    if (!s)
        return;
    preOrderStmt(s, [&](Node* n) {
        if (DerefExpr* d = DerefExpr::cast(n))
            readDeleted(d, aNowDead);
    });
    int i = -1;
    if (m_varIndex->get(aVar, i))
        m_vars[i].fDef = nullptr;
}

// For a caller that has gathered the statement's reads beforehand; the statement is not walked,
// but the reads and their operands must still exist.
void SSAUseDef::deadDefDeleted(Var* aVar, const std::vector<DerefExpr*>& aReads,
                               std::vector<Var*>* aNowDead) {
    int i = -1;
    if (!m_varIndex->get(aVar, i) || m_vars[i].fNonSSA || !m_vars[i].fDef)
        return;
    for (DerefExpr* d : aReads)
        readDeleted(d, aNowDead);
    m_vars[i].fDef = nullptr;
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
    // In variable (pointer) order, each variable's uses in the order found.
    std::vector<const VarRecord*> vars;
    for (const VarRecord& r : m_vars)
        vars.push_back(&r);
    // std::less gives a total order even for unrelated pointers, which the built-in comparison
    // does not promise.
    std::stable_sort(vars.begin(), vars.end(), [](const VarRecord* a, const VarRecord* b) {
        return std::less<Var*>()(a->fVar, b->fVar);
    });
    for (const VarRecord* r : vars)
        for (int k = r->fUsesBegin; k < r->fUsesEnd; ++k)
            if (DerefExpr* d = m_uses[k])
                std::fprintf(aFile, "stmt_%p -> stmt_%p\n", static_cast<void*>(getDef(r->fVar)),
                             static_cast<void*>(d->root()));
    std::fprintf(aFile, "}\n");
}

// A null aLhs or aRhs matches whatever stands there. With aRhs null the right side may dereference
// something other than a variable, which is why getCopy() checks both variables itself.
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
