#pragma once
// CG::ExprIterator<T>: an expression tree (root included), or the operand trees of a node (node
// excluded), in pre-order with operands in slot order, keeping the nodes of kind T. skipChildren()
// leaves out the subtree below the current node. Iterative, with an explicit stack.

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

// Whether an operand slot is filled; an empty slot is skipped by the pre-order walks.
struct AssertOnNullInData {
    static bool check(bool aFilled) { return aFilled; }
};

template <class T> class ExprIterator {
  public:
    // The tree of aRoot, aRoot first.
    explicit ExprIterator(Expr* aRoot) : fPool(aRoot->ctx()), fStack(fPool.pool()), fCurrent(nullptr) {
        fStack.append(aRoot);
    }
    // The operand trees of aNode, without aNode.
    explicit ExprIterator(Node* aNode) : fPool(aNode->ctx()), fStack(fPool.pool()), fCurrent(nullptr) {
        for (int i = 0; i < aNode->numInData(); ++i) {
            Node* operand = aNode->inData(i);
            if (AssertOnNullInData::check(operand != nullptr))
                fStack.append(operand);
        }
    }
    explicit ExprIterator(Stmt* aStmt) : ExprIterator(static_cast<Node*>(aStmt)) {}
    ExprIterator(const ExprIterator&) = delete;
    ExprIterator& operator=(const ExprIterator&) = delete;

    bool hasCurrent() {
        if (!fCurrent)
            findNext();
        return fCurrent != nullptr;
    }
    T* current() const { return fCurrent; }
    void advance() {
        fCurrent = nullptr;
        findNext();
    }

    void skipChildren() {
        if (!fCurrent)
            return;
        if (!(fStack.isEmpty() || fStack.get(fStack.size() - 1) != fCurrent))
            client_assertion_failed("voxr/export/include/voxr/iterator/expriterator", 98,
                                    "fStack.isEmpty() || fStack.peek() != fCurrent");
        while (!fStack.isEmpty() && fStack.get(fStack.size() - 1)->outData() == fCurrent)
            fStack.removeAt(fStack.size() - 1);
    }

  private:
    void findNext() {
        while (!fStack.isEmpty()) {
            Node* n = fStack.get(fStack.size() - 1);
            fStack.removeAt(fStack.size() - 1);
            for (int i = n->numInData() - 1; i >= 0; --i) {
                Node* operand = n->inData(i);
                if (AssertOnNullInData::check(operand != nullptr))
                    fStack.append(operand);
            }
            if (T::isa(n)) {
                fCurrent = T::cast(n);
                return;
            }
        }
    }

    ManagedCGPool fPool;
    GrowableArray<Node*> fStack;
    T* fCurrent;
};

// The same walk as ExprIterator<Node>(aNode) (operand trees of aNode, the last one first, each in
// pre-order), calling aVisit on each node, on a stack the caller keeps and reuses: no pool per walk.
template <class F> void forEachOperandNode(Node* aNode, GrowableArray<Node*>& aStack, F&& aVisit) {
    aStack.clear();
    for (int i = 0; i < aNode->numInData(); ++i)
        if (Node* operand = aNode->inData(i))
            aStack.append(operand);
    while (!aStack.isEmpty()) {
        Node* n = aStack.get(aStack.size() - 1);
        aStack.removeAt(aStack.size() - 1);
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (Node* operand = n->inData(i))
                aStack.append(operand);
        aVisit(n);
    }
}

} // namespace CG
