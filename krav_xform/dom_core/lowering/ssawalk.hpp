#pragma once
// Helpers shared by the SSA sources that build on the SSA form: the assertion hook with this
// subsystem's path, and a pre-order walk over the operand trees of a statement.

#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"

namespace CG::ssawalk {

inline bool check(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed("dom_core/lowering/ssa", aLine, aText);
    return aCond;
}

// The operands of aStmt and theirs, each before its operands (first operand first); aVisit answers
// whether to go below the node it is given. Trees can be deep: an explicit stack.
template <class F> void preOrderStmt(Stmt* aStmt, F&& aVisit) {
    std::vector<Node*> stack;
    for (int i = aStmt->numInData() - 1; i >= 0; --i)
        stack.push_back(aStmt->inData(i));
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n || !aVisit(n))
            continue;
        for (int i = n->numInData() - 1; i >= 0; --i)
            stack.push_back(n->inData(i));
    }
}

} // namespace CG::ssawalk
