// Variable access properties of a statement segment. The walk goes depth first from the segment's
// first edge; a statement's operands are summarised once all statements after it are done, and only
// for statements from which the segment's last edge is reached. Both the walk and the operand trees run
// from explicit stacks.
#include "krav_xform/dom_core/analysis/varprops.hpp"

#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

VarAccessFlags VarPropBuilder::accessOf(const Node* aVarExpr) {
    const Node* parent = Core::node_parent(aVarExpr);
    const int op = parent ? Core::op(parent) : 0;
    if (op == CORE_ASSIGN && aVarExpr->outDataDstIndex() == 0)
        return {0, 1, 0, 1};
    if (op == CORE_DEREF)
        return {1, 0, 1, 0};
    // An element address is an element read only when it is read; written through or passed on, it
    // may change the variable.
    if (op == CORE_MATRIX_REF && aVarExpr->outDataDstIndex() == 0) {
        const Node* consumer = Core::node_parent(parent);
        if (consumer && Core::op(consumer) == CORE_DEREF)
            return {1, 0, 1, 0};
    }
    return {1, 1, 0, 0};
}

bool VarPropBuilder::equal(const VarAccessFlags& aA, const VarAccessFlags& aB) {
    return aA.read == aB.read && aA.mayWrite == aB.mayWrite && aA.singleRead == aB.singleRead &&
           aA.singleWrite == aB.singleWrite;
}

void VarPropBuilder::record(const Node* aVarExpr) {
    Var* var = Core::var_node_var(aVarExpr);
    if (!var)
        return;
    const VarAccessFlags a = accessOf(aVarExpr);
    const VarAccessFlags e = lookupVarProps(fProps, var);
    VarAccessFlags n;
    n.read = e.read || a.read;
    n.mayWrite = e.mayWrite || a.mayWrite;
    n.singleRead = (e.singleRead && !a.read) || (a.singleRead && !e.read);
    n.singleWrite = (e.singleWrite && !a.mayWrite) || (a.singleWrite && !e.mayWrite);
    if (equal(n, e))
        return;
    auto* stored = static_cast<VarAccessFlags*>(mempool_alloc_fast(fPool, sizeof(VarAccessFlags)));
    *stored = n;
    cg_prop_insert_entry(fProps, var, stored);
}

void VarPropBuilder::processOperands(Node* aStmt) {
    std::vector<Node*>& work = fWork;
    work.clear();
    for (int i = Core::nindata(aStmt) - 1; i >= 0; --i)
        if (Node* x = Core::in_data(aStmt, i))
            work.push_back(x);
    while (!work.empty()) {
        Node* x = work.back();
        work.pop_back();
        if (VarExpr::isa(x)) {
            record(x);
            continue;
        }
        for (int i = Core::nindata(x) - 1; i >= 0; --i)
            if (Node* y = Core::in_data(x, i))
                work.push_back(y);
    }
}

// Answers whether the last edge is unreachable from aStart on the paths explored; a statement still on
// the walk's path answers false.
bool VarPropBuilder::walk(Node* aStart) {
    struct Frame {
        Node* fNode;
        int fNext;
        bool fAnswer;
    };
    auto enter = [&](Node* aNode, std::vector<Frame>& aStack, bool& aResult) {
        if (!cg_set_insert(fVisited, aNode)) {
            aResult = cg_set_is_member(fFinished, aNode);
            return false;
        }
        aStack.push_back({aNode, 0, true});
        return true;
    };
    std::vector<Frame> stack;
    bool result = true;
    if (!enter(aStart, stack, result))
        return result;
    while (!stack.empty()) {
        Frame& f = stack.back();
        bool descended = false;
        // Every successor is walked, also once the answer is false: an arm after the one that reached
        // the end still reaches it, and its accesses count.
        while (f.fNext < Core::noutedges(f.fNode)) {
            const int i = f.fNext++;
            Edge* e = Core::out_edge(f.fNode, i);
            if (e == fLast) {
                f.fAnswer = false;
                continue;
            }
            if (!e || !e->dst())
                continue;
            bool child = true;
            if (enter(e->dst(), stack, child)) {
                descended = true;
                break;
            }
            f.fAnswer = f.fAnswer && child;
        }
        if (descended)
            continue;
        Frame done = stack.back();
        stack.pop_back();
        if (Core::noutedges(done.fNode) > 0 && !done.fAnswer) {
            processOperands(done.fNode);
            result = false;
        } else {
            cg_set_insert(fFinished, done.fNode);
            result = true;
        }
        if (!stack.empty())
            stack.back().fAnswer = stack.back().fAnswer && result;
    }
    return result;
}

CG_Prop* VarPropBuilder::compute(Edge* aFirst, Edge* aLast) {
    fProps = cg_prop_create_1_to_n_ptr_map(fCtx, fPool, "varProp");
    fFirst = aFirst;
    fLast = aLast;
    fVisited = cg_set_create(fPool);
    fFinished = cg_set_create(fPool);
    if (aFirst && aFirst != aLast && aFirst->dst())
        walk(aFirst->dst());
    cg_set_destroy(fVisited);
    cg_set_destroy(fFinished);
    CG_Prop* props = fProps;
    fProps = nullptr;
    fFirst = fLast = nullptr;
    fVisited = fFinished = nullptr;
    return props;
}

CG_Prop* computeVarProps(CG_Ctx* aCtx, MemPool* aPool, Edge* aFirst, Edge* aLast) {
    VarPropBuilder builder(aCtx, aPool);
    return builder.compute(aFirst, aLast);
}

CG_Prop* computeVarProps(MemPool* aPool, Fcn* aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg || !cfg->start() || !cfg->end())
        return nullptr;
    return computeVarProps(aFcn->ctx(), aPool, Core::out_edge(cfg->start(), 0), Core::in_edge(cfg->end(), 0));
}

VarAccessFlags lookupVarProps(const CG_Prop* aProps, const Var* aVar) {
    const auto* v = static_cast<const VarAccessFlags*>(cg_prop_find_entry(aProps, aVar));
    return v ? *v : VarAccessFlags{};
}

} // namespace CG
