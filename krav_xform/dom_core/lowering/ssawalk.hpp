#pragma once
// Helpers shared by the SSA sources that build on the SSA form: the assertion hook with this
// subsystem's path, a pre-order walk over the operand trees of a statement, the variables a
// statement defines, and a pre-order walk over a region and the regions below it.

#include <type_traits>
#include <vector>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/var/var.hpp"

namespace CG::ssawalk {

inline bool check(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed("dom_core/lowering/ssa", aLine, aText);
    return aCond;
}

// The stack of the walks below: most trees are shallow, so it starts inline and reaches the heap only
// for a deep one (the walks run once per statement, many times per pass).
template <class T> class SmallStack {
  public:
    bool empty() const { return fSize == 0; }
    // The inline case stays in the caller's loop; the heap's is out of line.
    void push(T aItem) {
        if (fSize < kInline) [[likely]]
            fInline[fSize++] = aItem;
        else
            pushMore(aItem);
    }
    T pop() {
        --fSize;
        if (fSize < kInline)
            return fInline[fSize];
        T n = fMore.back();
        fMore.pop_back();
        return n;
    }

  private:
    [[gnu::noinline]] void pushMore(T aItem) {
        fMore.push_back(aItem);
        ++fSize;
    }

    static constexpr int kInline = 64;
    T fInline[kInline];
    std::vector<T> fMore;
    int fSize = 0;
};
using NodeStack = SmallStack<Node*>;

// aVisit answers whether to go below the node it is given; one that answers nothing goes everywhere.
template <class F> bool visitNode(F& aVisit, Node* aNode) {
    if constexpr (std::is_void_v<decltype(aVisit(aNode))>) {
        aVisit(aNode);
        return true;
    } else {
        return aVisit(aNode);
    }
}
template <class F> void drain(NodeStack& aStack, F& aVisit) {
    while (!aStack.empty()) {
        Node* n = aStack.pop();
        if (!n || !visitNode(aVisit, n))
            continue;
        for (int i = n->numInData() - 1; i >= 0; --i)
            aStack.push(n->inData(i));
    }
}

// aRoot and the trees below it, each node before its operands (first operand first). Trees can be
// deep: an explicit stack.
template <class F> void preOrder(Node* aRoot, F&& aVisit) {
    NodeStack stack;
    stack.push(aRoot);
    drain(stack, aVisit);
}

// The operands of aStmt and theirs (not the statement itself), in the same order.
template <class F> void preOrderStmt(Stmt* aStmt, F&& aVisit) {
    NodeStack stack;
    for (int i = aStmt->numInData() - 1; i >= 0; --i)
        stack.push(aStmt->inData(i));
    drain(stack, aVisit);
}

// Each variable aStmt defines, in operand order (once per defining address).
template <class F> void forEachOutputVar(Stmt* aStmt, F&& aVisit) {
    preOrderStmt(aStmt, [&](Node* n) {
        if (VarExpr* ve = VarExpr::cast(n)) {
            if (ve->var() && SSA::isDefVarExpr(ve))
                aVisit(ve->var());
            return false;
        }
        return true;
    });
}

inline void outputVars(Stmt* aStmt, std::vector<Var*>& aOut) {
    aOut.clear();
    forEachOutputVar(aStmt, [&](Var* v) { aOut.push_back(v); });
}

// aRoot and every region below it, each before its children (first child first). aVisit may answer
// false to end the walk there; one that answers nothing sees every region. True when the walk was not
// ended.
template <class F> bool forEachRegion(Region* aRoot, F&& aVisit) {
    SmallStack<Region*> stack;
    stack.push(aRoot);
    while (!stack.empty()) {
        Region* r = stack.pop();
        if (!r)
            continue;
        if constexpr (std::is_void_v<decltype(aVisit(r))>)
            aVisit(r);
        else if (!aVisit(r))
            return false;
        for (int i = r->numChildren() - 1; i >= 0; --i)
            stack.push(r->child(i));
    }
    return true;
}

} // namespace CG::ssawalk
