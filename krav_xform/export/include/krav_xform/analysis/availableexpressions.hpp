#pragma once
// CG::AvailableExpressionsIterator: which assignments of a function still hold at each statement.
//
// The analysis is of the function as it is when the iterator is made; the graph must not change while
// it lives. Walk it with reset / hasCurrent / currentStmt / advance; current() is the set of candidates
// (bit = index of the candidate assignment) that hold on entry to the current statement on every path.
// Tracking a set of candidates, the sets are solved for the whole function at the first query that
// needs them: a query about a candidate whose statement lies a short walk up the flow is answered from
// the statements between (the analysis then leaves nothing in the carry for the next one).
//
// The queries (is_available, find_available_expr, find_available_expr_for_lvalue) answer at the
// current statement: the data-flow fact, plus a local check that putting the right-hand side in place
// of the use cannot reorder the reads and writes of the using expression.
#include <cstdint>
#include <string>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/pair.hpp"

namespace CG {

class Fcn;
class Stmt;
class Cfg;
class Node;
class Expr;
class Var;
class VarExpr;
class AvailableExpressions;

// What an analysis of a function found that the caller's next analysis of the same function may take
// instead of finding it again, where the caller's edits in between keep it true: an analysis fills it,
// the caller says what still holds. Edits that only exchange reads keep the statements' order; edits
// that only clone, move and take away expressions make no call that asks for a barrier where there was
// none.
struct AvailableExpressionsCarry {
    std::vector<Stmt*> fOrder; // Cfg::topological of the graph the last analysis was made on
    bool fOrderHolds = false;  // the caller's word: it is the order of the graph now
    int fBarrierCalls = -1;    // the calls asking for a barrier the last one found (-1: not known)
    // The statements of fOrder hold the barrier marks an analysis that found no such call set: while the
    // order holds, the next one finding none need not set them again.
    bool fBarrierMarksHold = false;
    // Whether aNode is a call that asks for a barrier, as the analyses look for them: a caller that
    // walks every node anyway may set fBarrierCalls to 0 where none is.
    static bool asksBarrier(const Node* aNode);
    // The order, in aPool, where the caller vouches for it (else null); keepOrder notes aOrder as the one
    // of the graph now, on a small graph (on a large one it would lie beside the analysis' tables).
    Array<Stmt*>* takeOrder(MemPool* aPool, const Cfg* aCfg);
    void keepOrder(const Array<Stmt*>* aOrder, const Cfg* aCfg);
    bool sameOrder(const Array<Stmt*>* aOrder) const; // aOrder holds fOrder's statements, in its order
    // The caller took aRemoved out of the graph, each between the one statement before it and the one
    // after it, and changed no other statement or edge since the order was kept: it holds without them.
    void orderWithout(const std::vector<Stmt*>& aRemoved);

    // What each statement of the last analysis' order writes, as the kills found it, whatever the
    // candidates: the variables and the partial writes (tagged 1) of fKillItems[fFirst, fEnd), and the
    // sink's flags. A record holds while the statement (its serial too: a statement made later may take
    // the room of one that went) has the operands that were walked; the caller forgets the statements
    // it edits, or all of them.
    struct KillRecord {
        const Stmt* fStmt;
        unsigned fSerial;
        std::uint32_t fFirst;
        std::uint32_t fEnd;
        std::uint8_t fFlags;
    };
    std::vector<KillRecord> fKillRecords;
    std::vector<std::uintptr_t> fKillItems;
    std::vector<unsigned> fEdited; // the serials of the statements forgotten since
    void forget(const Stmt* aStmt);
    void forgetKills() {
        fKillRecords.clear();
        fKillItems.clear();
        fEdited.clear();
    }
};

class AvailableExpressionsIterator {
  public:
    explicit AvailableExpressionsIterator(Fcn* aFcn);
    // Tracks only the candidates aFilter accepts; any other is never available. What holds for a
    // tracked one is what the full analysis finds for it. The filter may also be asked about
    // assignments that turn out not to be candidates.
    using CandidateFilter = bool (*)(const Node*);
    AvailableExpressionsIterator(Fcn* aFcn, CandidateFilter aFilter, AvailableExpressionsCarry* aCarry = nullptr);
    // The same, on aTopological (as below), solved only once a query or a set read needs it.
    AvailableExpressionsIterator(Fcn* aFcn, CandidateFilter aFilter, Array<Stmt*>* aTopological,
                                 AvailableExpressionsCarry* aCarry);
    // The same for the candidates in aCandidates (nodes of the function's graph, read only while the
    // iterator is made). aTopological, when given, is Cfg::topological of the graph as it is now, made
    // by the caller, who keeps it for as long as the iterator lives.
    // aCarry, when given, is taken from and filled (see AvailableExpressionsCarry).
    AvailableExpressionsIterator(Fcn* aFcn, const PtrSet* aCandidates, Array<Stmt*>* aTopological = nullptr,
                                 AvailableExpressionsCarry* aCarry = nullptr);
    ~AvailableExpressionsIterator();
    AvailableExpressionsIterator(const AvailableExpressionsIterator&) = delete;
    AvailableExpressionsIterator& operator=(const AvailableExpressionsIterator&) = delete;

    bool hasCurrent() const;
    Stmt* currentStmt() const;
    void reset();
    void advance();

    // The candidates available on entry to the current statement.
    const BitVector* current() const {
        catchUp();
        return fCurrent;
    }
    int numExprs() const;
    // The candidate of bit aIndex: an assignment expression or an initialization statement.
    Node* expr(int aIndex) const;
    bool isAvailable(int aIndex) const;

    Alias& aliasInfo() const;
    Ref<ModRefInfo> passModRefInfo() const;
    std::string toString() const;

    // aAssignment holds here and its right-hand side may take the place of aInsertionPoint.
    bool is_available(Expr* aAssignment, VarExpr* aInsertionPoint);
    // For a read of a variable (aUse under a dereference): (the right-hand side of its one reaching
    // definition, the read it replaces); (null, null) when there is none.
    Pair<Expr*, Expr*> find_available_expr(VarExpr* aUse, UseDef* aUseDef);
    // The same for a variable used as an address, with its definitions given.
    Pair<Expr*, Expr*> find_available_expr_for_lvalue(VarExpr* aRef, UseDef::NodeIterator aDefs);

  private:
    bool is_available_query(Expr* aExpr);
    bool could_create_order_of_execution_problem(Expr* aAssignment, VarExpr* aUse);
    void collectAllVarExprs(Expr* aExpr, std::vector<Var*>& aVars, bool& aNonLocal);
    Pair<Expr*, Expr*> matchDefinition(Node* aDef, Expr* aUse, VarExpr* aUseVar, bool aLvalue);
    void catchUp() const;
    // Solves the sets, and sets the walk's place in them at the current statement.
    void solveNow() const;

    ManagedCGPool fPool;
    Fcn* fFcn;
    AvailableExpressions* fAnalysis;
    bool fOwnsAnalysis = true;
    Array<Stmt*>* fTopo;
    std::vector<Var*> fOrderVars; // could_create_order_of_execution_problem's, reused
    int fIndex = 0;
    // Advancing only notes the last chain head passed (fHead); fCurrent holds the set at position fAt
    // and is brought up to the current statement when a query reads it.
    mutable int fHead = 0;
    mutable int fAt = 0;
    BitVector* fCurrent = nullptr;
    bool fOwnsCurrent = true;
};

} // namespace CG
