/*
 * Nests two walks: a statement walk gives the position in the graph, and an expression walk covers
 * the operand trees of that statement. findNext() takes the next tree node if there is one and
 * otherwise moves to the next statement. With T = Node and a statement s whose only operand is
 * a(b, c), the order is s, b, c, a, then the next statement. A null current node means the walk
 * has ended.
 */
#pragma once
// CG::OrderedCfgNodeIterator<T>: every statement of a core-form, unchained graph in statement order
// (StmtIterator), each followed by the nodes of its operand trees in post-order, keeping the nodes of
// kind T. For T = Node statements are yielded too; for any other T only the T nodes of the trees.

#include <type_traits>

#include "voxr/iterator/exprpostorderiterator.hpp"
#include "voxr/iterator/stmtiterator.hpp"

namespace CG {

template <class T> class OrderedCfgNodeIterator {
    using E = std::conditional_t<std::is_same_v<T, Node>, Expr, T>;
    static constexpr bool kAll = std::is_same_v<T, Node>;
    static constexpr const char* kPath = "voxr/export/include/voxr/iterator/orderedcfgnodeiterator";

  public:
    explicit OrderedCfgNodeIterator(Cfg* aCfg) : fCurrent(nullptr), fPool(aCfg ? aCfg->pool() : nullptr) {
        if (!aCfg)
            return;
        if (!(!aCfg->isChained()))
            client_assertion_failed(kPath, 149, "! cfg->isChained()");
        if (!(!aCfg->isClassic()))
            client_assertion_failed(kPath, 150, "! cfg->isClassic()");
        // Both inner walks are allocated from the graph's pool, so the graph must outlive this
        // iterator.
        fStmtIterator.reset(new (fPool) StmtIterator(aCfg));
        if constexpr (kAll) {
            fCurrent = fStmtIterator->current();
        } else {
            if (fStmtIterator->hasCurrent())
                startExprIteration();
            findNext();
        }
    }
    ~OrderedCfgNodeIterator() {
        fExprIterator.reset(nullptr);
        fStmtIterator.reset(nullptr);
    }
    OrderedCfgNodeIterator(const OrderedCfgNodeIterator&) = delete;
    OrderedCfgNodeIterator& operator=(const OrderedCfgNodeIterator&) = delete;

    bool hasCurrent() const { return fCurrent != nullptr; }
    T* current() const { return fCurrent; }

    void advance() {
        // Covers a null graph, for which no statement walk was made, and calls after the end.
        if (!fStmtIterator || !fStmtIterator->hasCurrent()) {
            if (!(fCurrent == 0))
                client_assertion_failed(kPath, 194, "fCurrent == 0");
            return;
        }
        if constexpr (kAll) {
            // Starting the tree walk already places it on its first node, so advancing it here as
            // well would lose that node.
            if (fCurrent == fStmtIterator->current())
                startExprIteration();
            else if (fExprIterator && fExprIterator->hasCurrent())
                fExprIterator->advance();
            fCurrent = nullptr;
            findNext();
        } else {
            advanceExprIterator();
        }
    }

  private:
    void startExprIteration() {
        Stmt* s = fStmtIterator->current();
        // One expression walk serves all statements; resetting it avoids a new pool allocation for
        // each.
        if (fExprIterator)
            fExprIterator->reset(s);
        else
            fExprIterator.reset(new (fPool) ExprPostOrderIterator<E>(s));
    }

    void findNext() {
        if (!(!fCurrent)) {
            client_assertion_failed(kPath, 294, "!fCurrent");
            return;
        }
        // Loops because a statement may hold no T node; those are passed over until a match or the
        // end, where fCurrent stays null.
        for (;;) {
            if (fExprIterator && fExprIterator->hasCurrent()) {
                fCurrent = fExprIterator->current();
                return;
            }
            fStmtIterator->advance();
            if (!fStmtIterator->hasCurrent())
                return;
            if constexpr (kAll) {
                // The tree walk is still the used-up one of the previous statement; the next
                // advance() restarts it on seeing that fCurrent is the statement.
                fCurrent = fStmtIterator->current();
                return;
            } else {
                startExprIteration();
            }
        }
    }

    void advanceExprIterator() {
        fCurrent = nullptr;
        if (!(fExprIterator.get() != 0)) {
            client_assertion_failed(kPath, 327, "fExprIterator.get() != 0");
            return;
        }
        fExprIterator->advance();
        findNext();
    }

    PoolOwnedPtr<StmtIterator> fStmtIterator;
    PoolOwnedPtr<ExprPostOrderIterator<E>> fExprIterator;
    T* fCurrent;
    MemPool* fPool;
};

} // namespace CG
