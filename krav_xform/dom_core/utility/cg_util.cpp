// Shared node utilities.

#include "krav_xform/dom_core/utility/cg_util.hpp"

#include <algorithm>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/nodedef.hpp"
#include "voxr/const/const.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "dom_core/utility/cg_util";

bool oneOf(int aOp, std::initializer_list<int> aOps) {
    for (int op : aOps)
        if (op == aOp)
            return true;
    return false;
}
} // namespace

void remove_sese(Node* aNode) {
    Stmt* stmt = Stmt::cast(aNode);
    if (!stmt || stmt->numOutEdges() != 1) {
        client_assertion_failed(kFile, 40, "cg_node_def_noutedges(n) == 1");
        return;
    }
    if (stmt->numInEdges() != 1) {
        client_assertion_failed(kFile, 41, "cg_node_def_ninedges(n) == 1");
        return;
    }
    Edge* in = stmt->inEdge(0);
    Edge* out = stmt->outEdge(0);
    if (in && out)
        cg_edge_connect_edges(in, out);
    remove_unchained_exp(aNode);
}

void remove_unchained_exp(CG_Obj* aObj) {
    if (!aObj || aObj->id() != CG_NODE)
        return;
    Node* root = static_cast<Node*>(aObj);
    if (Node* consumer = root->outData()) {
        const int index = consumer->inDataIndex(root);
        if (index < 0)
            client_assertion_failed(kFile, 60, "lIndex>=0");
        else
            consumer->setInData(index, nullptr);
    }
    // The tree below goes too; iteratively, trees can be deep.
    std::vector<Node*> work{root};
    while (!work.empty()) {
        Node* n = work.back();
        work.pop_back();
        n->markForDeletion();
        for (int i = 0; i < n->numInData(); ++i) {
            if (Node* operand = n->inData(i)) {
                n->setInData(i, nullptr);
                work.push_back(operand);
            }
        }
    }
}

Node* get_effective_in_data_deprecated(Node* aNode) {
    while (aNode && oneOf(aNode->op(), {CORE_MATRIX_REF, CORE_CAST, CORE_MEMBER_REF, CORE_STRIP,
                                        CORE_MATRIX_RESHAPE_VAL, CORE_MATRIX_RESHAPE_REF, CORE_MATRIX_VAL,
                                        CORE_MEMBER_VAL}))
        aNode = aNode->numInData() > 0 ? aNode->inData(0) : nullptr;
    return aNode;
}

Node* get_effective_out_data(Node* aNode) {
    while (aNode && oneOf(aNode->op(), {CORE_MATRIX_REF, CORE_DEREF, CORE_CAST, CORE_MEMBER_REF, CORE_STRIP,
                                        CORE_VAR, CORE_MATRIX_VAL, CORE_MEMBER_VAL}))
        aNode = aNode->outData();
    return aNode;
}

Node* get_address_consumer(Node* aNode, AddressConsumerMode aMode) {
    while (aNode) {
        const int op = aNode->op();
        const bool passes = oneOf(op, {CORE_CAST, CORE_MATRIX_RESHAPE_REF, CORE_VAR}) ||
                            (aMode == ClimbAddressNodes && oneOf(op, {CORE_MATRIX_REF, CORE_MEMBER_REF, CORE_CELL_REF}));
        if (!passes)
            return aNode;
        aNode = aNode->outData();
    }
    return aNode;
}

Const* call_node_fcn_const(Node* aCall) {
    if (!aCall || !oneOf(aCall->op(), {CORE_CALL, CORE_MULTI_OUTPUT_CALL}))
        return nullptr;
    Node* callee = aCall->inData(0);
    while (callee && oneOf(callee->op(), {CORE_MATRIX_EXPAND, CORE_MATRIX_STATIC_EXPAND}))
        callee = callee->inData(0);
    const ConstExpr* c = ConstExpr::cast(callee);
    return c ? c->value() : nullptr;
}

// Operands left to right, depth first; the recursion keeps the folder's every fold free of heap work.
Node* most_readable_const_expr(Node* aExpr, Const* aConst) {
    if (!aExpr)
        return nullptr;
    if (ConstExpr* c = ConstExpr::cast(aExpr)) {
        Const* value = c->value();
        return value && value->name() && *value->name() && aConst && value->equals(aConst, true) ? aExpr
                                                                                                 : nullptr;
    }
    for (int i = 0; i < aExpr->numInData(); ++i)
        if (Node* found = most_readable_const_expr(aExpr->inData(i), aConst))
            return found;
    return nullptr;
}

Const* most_readable_const(Node* aExpr, Const* aConst) {
    Node* n = most_readable_const_expr(aExpr, aConst);
    return n ? ConstExpr::cast(n)->value() : aConst;
}

void cg_cfg_stamp_reached_stmts(Cfg* aCfg, unsigned aStamp, bool (*aPick)(const Stmt*),
                                std::vector<Stmt*>& aPicked) {
    Stmt* start = aCfg ? aCfg->start() : nullptr;
    if (!start)
        return;
    const std::size_t first = aPicked.size();
    Cfg::stamp(start, aStamp);
    std::vector<Stmt*> work{start};
    while (!work.empty()) {
        Stmt* s = work.back();
        work.pop_back();
        if (aPick(s))
            aPicked.push_back(s);
        for (int i = 0; i < s->numOutEdges(); ++i)
            if (Edge* e = s->outEdge(i); e && e->dst() && !Cfg::stamped(e->dst(), aStamp)) {
                Cfg::stamp(e->dst(), aStamp);
                work.push_back(e->dst());
            }
    }
    std::sort(aPicked.begin() + static_cast<std::ptrdiff_t>(first), aPicked.end(),
              [](const Stmt* aA, const Stmt* aB) { return aA->serial() < aB->serial(); });
}

Edge* edge_after_inits(Node* aStart) {
    Stmt* last = Stmt::cast(aStart);
    if (!last)
        return nullptr;
    for (Stmt* next = last->succ(0); next && next->op() == CORE_INIT; next = next->succ(0))
        last = next;
    return last->outEdge(0);
}

void check_node_list(Cfg* aCfg) {
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            client_assertion_failed(kFile, 300, "0");
        if (cg_node_def_noutdata(n->def()) > 1)
            client_assertion_failed(kFile, 301, "cg_node_def_noutdata(n) <= 1");
        if (Node* consumer = n->outData())
            if (consumer->inData(n->outDataDstIndex()) != n)
                client_assertion_failed(kFile, 302, "0");
    }
}

} // namespace CG
