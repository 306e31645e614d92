#pragma once
// Walks over operand trees with an explicit stack: operand trees can be arbitrarily deep, so no walk
// over them may recurse once per level.
//
// NodeStack keeps its first entries in place (most trees are shallow) and goes to the heap only for
// deeper ones; a walk that runs often keeps one as a member and reuses it.

#include <cstddef>
#include <vector>

#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

template <class T, std::size_t N = 32> class NodeStack {
  public:
    bool empty() const { return fSize == 0; }
    std::size_t size() const { return fSize; }
    // The local part takes almost every push: it stays inline in the walks, the rest does not.
    __attribute__((always_inline)) void push(const T& aValue) {
        if (fSize < N) [[likely]]
            fLocal[fSize++] = aValue;
        else
            pushMore(aValue);
    }
    T& top() { return fSize <= N ? fLocal[fSize - 1] : fMore[fSize - 1 - N]; }
    T pop() {
        T v = top();
        --fSize;
        return v;
    }
    void clear() { fSize = 0; }

  private:
    __attribute__((noinline)) void pushMore(const T& aValue) {
        if (fSize - N < fMore.size())
            fMore[fSize - N] = aValue;
        else
            fMore.push_back(aValue);
        ++fSize;
    }

    T fLocal[N];
    std::vector<T> fMore;
    std::size_t fSize = 0;
};

// What a pruned walk does after a node: go into its operands, go on without them, or stop.
enum class OperandWalk { Descend, SkipOperands, Stop };

// Pre-order over the tree of aRoot (aRoot first, operands in slot order, empty slots skipped), where
// aVisit(node) returns an OperandWalk; the answer is false when it stopped the walk.
template <class NodeT, class F> bool walkOperandTreePruned(NodeT* aRoot, F&& aVisit) {
    if (!aRoot)
        return true;
    NodeStack<NodeT*> stack;
    stack.push(aRoot);
    while (!stack.empty()) {
        NodeT* n = stack.pop();
        const OperandWalk next = aVisit(n);
        if (next == OperandWalk::Stop)
            return false;
        if (next == OperandWalk::SkipOperands)
            continue;
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (NodeT* op = n->inData(i))
                stack.push(op);
    }
    return true;
}

// Pre-order over the tree of aRoot (aRoot first, operands in slot order, empty slots skipped).
// aVisit(node) returns false to stop the walk; the answer is then false.
template <class NodeT, class F> bool walkOperandTree(NodeT* aRoot, F&& aVisit) {
    return walkOperandTreePruned(aRoot,
                                 [&](NodeT* aNode) { return aVisit(aNode) ? OperandWalk::Descend : OperandWalk::Stop; });
}

// Whether aPred holds for a node of the tree of aRoot (pre-order, stops at the first).
template <class NodeT, class F> bool anyOperandTreeNode(NodeT* aRoot, F&& aPred) {
    return !walkOperandTree(aRoot, [&](NodeT* aNode) { return !aPred(aNode); });
}

// Post-order over the tree of aRoot (operands in slot order before their consumer, empty slots
// skipped): aVisit(node) for every node.
template <class NodeT, class F> void walkOperandTreePostOrder(NodeT* aRoot, F&& aVisit) {
    if (!aRoot)
        return;
    struct Frame {
        NodeT* fNode;
        int fNext;
    };
    NodeStack<Frame> stack;
    stack.push({aRoot, 0});
    while (!stack.empty()) {
        Frame& f = stack.top();
        if (f.fNext >= f.fNode->numInData()) {
            NodeT* n = f.fNode;
            stack.pop();
            aVisit(n);
            continue;
        }
        if (NodeT* op = f.fNode->inData(f.fNext++))
            stack.push({op, 0});
    }
}

// The statement an expression node hangs below (Node::rootStmt), remembered for every node on the way
// up: asking it of each node of a tree n levels deep costs n steps in all, not n^2/2. Valid while the
// graph is not edited.
class RootStmtMemo {
  public:
    explicit RootStmtMemo(MemPool* aPool) : fRoot(aPool) {}

    Stmt* rootStmt(Node* aNode) {
        Stmt* root = nullptr;
        fPath.clear();
        for (Node* n = aNode; n; n = n->outData()) {
            if (n->isStmt()) {
                root = static_cast<Stmt*>(n);
                break;
            }
            if (fRoot.get(n, root))
                break;
            fPath.push_back(n);
        }
        for (Node* n : fPath)
            fRoot.put(n, root);
        return root;
    }

  private:
    IdMap<Node*, Stmt*> fRoot;
    std::vector<Node*> fPath;
};

} // namespace CG
