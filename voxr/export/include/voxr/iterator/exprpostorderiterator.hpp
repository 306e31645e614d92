#pragma once
// CG::ExprPostOrderIterator<T>: the operand trees of one statement in post-order (operands in slot
// order, each node after all nodes below it), keeping the nodes that pass T::isa. The statement itself
// is never yielded. Iterative, with an explicit stack; operands marked for deletion are skipped with
// everything below them.

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/iterator/visitation.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

template <class T> class ExprPostOrderIterator {
  public:
    explicit ExprPostOrderIterator(Stmt* aStmt)
        : fPool(aStmt->ctx()), fStack(fPool.pool()), fCurrent(nullptr), fStmt(aStmt) {
        fMarker.reset(VisitationManager::getVisitation(aStmt));
        pushChildren(aStmt);
        advance();
    }
    ExprPostOrderIterator(const ExprPostOrderIterator&) = delete;
    ExprPostOrderIterator& operator=(const ExprPostOrderIterator&) = delete;

    // Restarts on another statement, keeping the marker.
    void reset(Stmt* aStmt) {
        fStack.clear();
        fCurrent = nullptr;
        if (!(aStmt != nullptr)) {
            client_assertion_failed("voxr/export/include/voxr/iterator/exprpostorderiterator", 145,
                                    "aStmt != nullptr");
        }
        fStmt = aStmt;
        if (aStmt)
            pushChildren(aStmt);
        advance();
    }

    bool hasCurrent() const { return fCurrent != nullptr; }
    T* current() const { return fCurrent; }
    Stmt* stmt() const { return fStmt; }

    void advance() {
        fCurrent = nullptr;
        while (!fStack.isEmpty()) {
            Node* top = fStack.get(fStack.size() - 1);
            if (!fMarker->isMarked(top)) {
                pushChildren(top);
                fMarker->mark(top);
                continue;
            }
            fStack.removeAt(fStack.size() - 1);
            if (T::isa(top)) {
                fCurrent = static_cast<T*>(top);
                return;
            }
        }
    }

  private:
    void pushChildren(Node* aNode) {
        for (int i = aNode->numInData() - 1; i >= 0; --i) {
            Node* operand = aNode->inData(i);
            if (!operand || operand->markedForDeletion())
                continue;
            fMarker->clear(operand);
            fStack.append(operand);
        }
    }

    ManagedCGPool fPool;
    GrowableArray<Node*> fStack;
    T* fCurrent;
    PoolOwnedPtr<VisitationMarker> fMarker;
    Stmt* fStmt;
};

} // namespace CG
