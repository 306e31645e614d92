// The dataflow graph over variable sets. Three walks over the graph, each from an explicit stack: one
// marks which sets each region touches, one threads the last touching edge forward, one the next
// touching edge backward; a region met at its entry (exit) edge is walked as a unit and then stepped
// over. Statements are the graph's nodes here and their operand trees the operands.
#include "krav_xform/dom_core/analysis/cg_dataflow_graph.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/checked_cast.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "krav_xform/dom_core/analysis/cg_dataflow_graph";

PtrXarray_struct* setAt(PtrXarray_struct* aSets, int aIndex) {
    return static_cast<PtrXarray_struct*>(aSets->array[aIndex]);
}

bool callsFunction(Node* aNode) {
    return AbstractCallExpr::isa(aNode) && Fcn::cast(call_node_fcn_const(aNode));
}

} // namespace

DataflowGraph::DataflowGraph(Cfg* aCfg, CG_Ctx* aCtx, MemPool* aPool, PtrXarray_struct* aVarSets)
    : fCfg(aCfg), fCtx(aCtx), fPool(aPool), fVarSets(aVarSets) {
    fRegionBits = cg_prop_create_1_to_n_ptr_map(aCfg->ctx(), aPool, "dataflowRegionBits");
    fVarIndex = cg_prop_create_1_to_n_ptr_map(aCtx, aPool, "dataflowVarIndex");
    fEntryRegion = cg_prop_create_1_to_n_ptr_map(aCtx, aPool, "dataflowEntryRegion");
    fExitRegion = cg_prop_create_1_to_n_ptr_map(aCtx, aPool, "dataflowExitRegion");
    if (!aCfg->start() || !aCfg->end())
        return;
    Node* lastNode = aCfg->lastNode(); // the list is in creation order: the highest serial is last
    const std::size_t serials = lastNode ? lastNode->serial() + 1 : 0;
    fNodeBlockInfo.assign(serials, nullptr);
    fNodeRegion.assign(serials, nullptr);
    verifySets();
    fPst = new (aPool) Pst(aCfg, aPool, Pst::PST_MAXIMAL_BLOCKS);
    // Regions parents first, so that each edge names the outermost region it enters or leaves.
    std::vector<Region*> work;
    if (fPst->root())
        work.push_back(fPst->root());
    while (!work.empty()) {
        Region* r = work.back();
        work.pop_back();
        cg_prop_insert_entry(fRegionBits, r, createBitVector(numSets(), aPool));
        if (Edge* e = r->entryEdge(); e && !cg_prop_find_entry(fEntryRegion, e))
            cg_prop_insert_entry(fEntryRegion, e, r);
        if (Edge* e = r->exitEdge(); e && !cg_prop_find_entry(fExitRegion, e))
            cg_prop_insert_entry(fExitRegion, e, r);
        for (int i = r->numChildren() - 1; i >= 0; --i)
            if (Region* c = r->child(i))
                work.push_back(c);
    }
    markRegions();
    buildBlockInfos();
    thread(false);
    thread(true);
}

DataflowGraph::~DataflowGraph() {
    if (fPst)
        poolDelete(fPst);
    for (CG_Prop* p : {fRegionBits, fVarIndex, fEntryRegion, fExitRegion})
        cg_prop_destroy(p);
}

int DataflowGraph::numSets() const {
    return fVarSets ? fVarSets->size : 0;
}

bool DataflowGraph::verifySets() {
    MemPool* temp = cg_pool_create_(fCtx, kPath, 323);
    PtrSet* presentVars = cg_set_create(temp);
    bool ok = true;
    for (int i = 0; i < numSets(); ++i) {
        PtrXarray_struct* set = setAt(fVarSets, i);
        for (int j = 0; set && j < set->size; ++j) {
            if (cg_set_is_member(presentVars, set->array[j])) {
                client_assertion_failed(kPath, 330,
                                        "!cg_set_is_member(presentVars, (mVarSets->array[i])->array[j])");
                ok = false;
                continue; // the first place of a variable stays its place
            }
            cg_set_insert(presentVars, set->array[j]);
            auto* pos = static_cast<VarSetPosition*>(mempool_alloc_fast(fPool, sizeof(VarSetPosition)));
            *pos = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
            cg_prop_insert_entry(fVarIndex, set->array[j], pos);
        }
    }
    cg_pool_destroy(fCtx, temp);
    return ok;
}

bool DataflowGraph::position(const void* aVar, VarSetPosition& aOut) const {
    const auto* p = static_cast<const VarSetPosition*>(cg_prop_find_entry(fVarIndex, aVar));
    if (p)
        aOut = *p;
    return p != nullptr;
}

BitVector* DataflowGraph::regionBits(const Region* aRegion) const {
    return static_cast<BitVector*>(cg_prop_find_entry(fRegionBits, aRegion));
}

// The sets of the variables the statement's operands reference; every set for a call of a function.
void DataflowGraph::setsOfOperands(Stmt* aStmt, BitVector* aInto) const {
    std::vector<Node*>& work = fWork;
    work.clear();
    for (int i = 0; i < aStmt->numInData(); ++i)
        if (Node* x = aStmt->inData(i))
            work.push_back(x);
    while (!work.empty()) {
        Node* x = work.back();
        work.pop_back();
        if (callsFunction(x)) {
            for (int s = 0; s < numSets(); ++s)
                aInto->set_bit(s);
            return;
        }
        if (VarExpr* v = VarExpr::cast(x)) {
            VarSetPosition p;
            if (position(v->var(), p))
                aInto->set_bit(static_cast<int>(p.fSetIndex));
        }
        for (int i = 0; i < x->numInData(); ++i)
            if (Node* y = x->inData(i))
                work.push_back(y);
    }
}

void DataflowGraph::markRegions() {
    struct Frame {
        Stmt* fNode;
        Region* fRegion;
        int fNext;
        Edge* fEdge;
        Region* fPending;
    };
    std::vector<Frame> stack;
    auto mark = [&](Stmt* aNode, Region* aRegion) {
        BitVector* bits = regionBits(aRegion);
        if (StartStmt::isa(aNode) || EndStmt::isa(aNode))
            for (int s = 0; s < numSets(); ++s)
                bits->set_bit(s);
        else
            setsOfOperands(aNode, bits);
        fNodeRegion[aNode->serial()] = aRegion;
        stack.push_back({aNode, aRegion, 0, nullptr, nullptr});
    };
    if (!fPst->root())
        return;
    mark(fCfg->start(), fPst->root());
    while (!stack.empty()) {
        const int top = static_cast<int>(stack.size()) - 1;
        Frame& f = stack[top];
        if (f.fPending) {
            regionBits(f.fRegion)->or1(regionBits(f.fPending));
            f.fEdge = f.fPending->exitEdge();
            f.fPending = nullptr;
        } else if (!f.fEdge) {
            if (f.fNext >= f.fNode->numOutEdges()) {
                stack.pop_back();
                continue;
            }
            f.fEdge = f.fNode->outEdge(f.fNext++);
        }
        Edge* e = f.fEdge;
        if (!e || e == f.fRegion->exitEdge()) {
            f.fEdge = nullptr;
            continue;
        }
        auto* nested = static_cast<Region*>(cg_prop_find_entry(fEntryRegion, e));
        if (nested && nested != f.fRegion) {
            f.fPending = nested;
            if (e->dst() && !regionOf(e->dst()))
                mark(e->dst(), nested);
            continue;
        }
        f.fEdge = nullptr;
        if (e->dst() && !regionOf(e->dst()))
            mark(e->dst(), f.fRegion);
    }
}

void DataflowGraph::buildBlockInfos() {
    const int m = numSets();
    if (m == 0)
        return;
    BitVector* scratch = createBitVector(m, fPool);
    for (Node* n = fCfg->firstNode(); n; n = n->next()) {
        Stmt* s = Stmt::cast(n);
        if (!s || s->markedForDeletion())
            continue;
        for (int k = 0; k < m; ++k)
            scratch->clear_bit(k);
        const bool simple = s->numInEdges() == 1 && s->numOutEdges() == 1;
        if (StartStmt::isa(s) || EndStmt::isa(s)) {
            for (int k = 0; k < m; ++k)
                scratch->set_bit(k);
        } else if (simple) {
            setsOfOperands(s, scratch);
        } else if (auto* r = regionOf(s)) {
            scratch->or1(regionBits(r));
            // A branch that calls a function touches everything, like any call.
            setsOfOperands(s, scratch);
        }
        int count = 0;
        for (int k = 0; k < m; ++k)
            count += scratch->bit_is_set(k);
        if (count == 0)
            continue;
        auto* info = static_cast<NodeBlockInfo*>(mempool_alloc_fast(fPool, sizeof(NodeBlockInfo)));
        info->nBlocks = count;
        info->varSetIndices =
            static_cast<std::uint32_t*>(mempool_alloc_fast(fPool, sizeof(std::uint32_t) * count));
        for (int k = 0, b = 0; k < m; ++k)
            if (scratch->bit_is_set(k))
                info->varSetIndices[b++] = static_cast<std::uint32_t>(k);
        const long long row = s->numInEdges() + s->numOutEdges();
        const long long total = row * count;
        info->slots = static_cast<Edge**>(mempool_alloc_fast(fPool, sizeof(Edge*) * (total > 0 ? total : 1)));
        for (long long i = 0; i < total; ++i)
            info->slots[i] = nullptr;
        fNodeBlockInfo[s->serial()] = info;
    }
    destroyBitVector(scratch);
}

const NodeBlockInfo* DataflowGraph::blockInfo(const Node* aNode) const {
    if (!aNode || aNode->cfg() != fCfg || aNode->serial() >= fNodeBlockInfo.size())
        return nullptr;
    return fNodeBlockInfo[aNode->serial()];
}

Region* DataflowGraph::regionOf(const Node* aNode) const {
    if (!aNode || aNode->cfg() != fCfg || aNode->serial() >= fNodeRegion.size())
        return nullptr;
    return fNodeRegion[aNode->serial()];
}

bool DataflowGraph::touchesSet(const Node* aNode, std::uint32_t aSetIndex) const {
    const NodeBlockInfo* info = blockInfo(aNode);
    if (!info)
        return false;
    for (int k = 0; k < info->nBlocks; ++k)
        if (info->varSetIndices[k] == aSetIndex)
            return true;
    return false;
}

Edge** DataflowGraph::slot(const Node* aNode, int aIndex, int aOffset, std::uint32_t aSetIndex,
                           bool aOut) const {
    const NodeBlockInfo* nodeBlockInfo = blockInfo(aNode);
    if (!nodeBlockInfo)
        return nullptr;
    if (!(nodeBlockInfo->nBlocks > 0)) {
        client_assertion_failed(kPath, 846, "nodeBlockInfo->nBlocks>0");
        return nullptr;
    }
    if (!(nodeBlockInfo->varSetIndices != 0)) {
        client_assertion_failed(kPath, 848, "nodeBlockInfo->varSetIndices!=0");
        return nullptr;
    }
    int dataIndex = 0;
    while (dataIndex < nodeBlockInfo->nBlocks && nodeBlockInfo->varSetIndices[dataIndex] != aSetIndex)
        ++dataIndex;
    if (dataIndex == nodeBlockInfo->nBlocks)
        return nullptr;
    const Stmt* s = Stmt::cast(const_cast<Node*>(aNode));
    const int numIn = s ? s->numInEdges() : 0;
    const int numOut = s ? s->numOutEdges() : 0;
    const std::uint64_t rowBytes = std::uint64_t(8) * static_cast<std::uint64_t>(numIn + numOut);
    const std::int32_t rowLength = checked_cast<std::int32_t>(rowBytes);
    if (!(dataIndex < nodeBlockInfo->nBlocks)) {
        client_assertion_failed(kPath, 864, "dataIndex<nodeBlockInfo->nBlocks");
        return nullptr;
    }
    // Outside the node's edges of that side there is no slot.
    if (aIndex < 0 || aIndex >= (aOut ? numOut : numIn))
        return nullptr;
    const std::int32_t at = aIndex + aOffset;
    char* row =
        reinterpret_cast<char*>(nodeBlockInfo->slots) + static_cast<std::int64_t>(dataIndex) * rowLength;
    return reinterpret_cast<Edge**>(row) + at;
}

Edge** DataflowGraph::inSlotAddress(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    return slot(aNode, aIndex, 0, aSetIndex, false);
}

Edge** DataflowGraph::outSlotAddress(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    const Stmt* s = Stmt::cast(const_cast<Node*>(aNode));
    return slot(aNode, aIndex, s ? s->numInEdges() : 0, aSetIndex, true);
}

bool DataflowGraph::setInSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex, Edge* aValue) {
    Edge** p = inSlotAddress(aNode, aIndex, aSetIndex);
    if (p)
        *p = aValue;
    return p != nullptr;
}

bool DataflowGraph::setOutSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex, Edge* aValue) {
    Edge** p = outSlotAddress(aNode, aIndex, aSetIndex);
    if (p)
        *p = aValue;
    return p != nullptr;
}

Edge* DataflowGraph::inSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    Edge** p = inSlotAddress(aNode, aIndex, aSetIndex);
    return p ? *p : nullptr;
}

Edge* DataflowGraph::outSlot(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    Edge** p = outSlotAddress(aNode, aIndex, aSetIndex);
    return p ? *p : nullptr;
}

Stmt* DataflowGraph::inSlotSource(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    Edge* e = inSlot(aNode, aIndex, aSetIndex);
    return e ? e->src() : nullptr;
}

Stmt* DataflowGraph::outSlotDestination(const Node* aNode, int aIndex, std::uint32_t aSetIndex) const {
    Edge* e = outSlot(aNode, aIndex, aSetIndex);
    return e ? e->dst() : nullptr;
}

// Forward, last[s] is the edge after which set s was last touched, and each edge's in-slot at its
// destination takes it; backward, the edge before which s is next touched, kept in out-slots at the
// edges' sources. A region is entered at its entry (exit) edge and left at its exit (entry) edge.
void DataflowGraph::thread(bool aBackward) {
    const int m = numSets();
    if (m == 0 || !fPst->root())
        return;
    Stmt* root = aBackward ? static_cast<Stmt*>(fCfg->end()) : fCfg->start();
    std::vector<Edge*> last(m, aBackward ? root->inEdge(0) : root->outEdge(0));
    CG_Prop* entered = aBackward ? fExitRegion : fEntryRegion;
    auto numEdges = [&](const Stmt* aNode) { return aBackward ? aNode->numInEdges() : aNode->numOutEdges(); };
    auto edge = [&](const Stmt* aNode, int aIndex) {
        return aBackward ? aNode->inEdge(aIndex) : aNode->outEdge(aIndex);
    };
    auto next = [&](const Edge* aEdge) { return aBackward ? aEdge->src() : aEdge->dst(); };
    auto leave = [&](const Region* aRegion) {
        return aBackward ? aRegion->entryEdge() : aRegion->exitEdge();
    };
    struct Frame {
        Stmt* fNode;
        Region* fStop;
        int fNext;
        Edge* fEdge;
        Region* fPending;
    };
    std::vector<Frame> stack;
    const unsigned stamp = fCfg->newWalkStamp();
    auto enter = [&](Stmt* aNode, Region* aStop) {
        if (!aNode || Cfg::stamped(aNode, stamp))
            return;
        Cfg::stamp(aNode, stamp);
        stack.push_back({aNode, aStop, 0, nullptr, nullptr});
    };
    enter(root, fPst->root());
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.fPending) {
            const BitVector* bits = regionBits(f.fPending);
            Edge* out = leave(f.fPending);
            for (int s = 0; s < m; ++s)
                if (bits->bit_is_set(s))
                    last[s] = out;
            f.fEdge = out;
            f.fPending = nullptr;
        } else if (!f.fEdge) {
            if (f.fNext >= numEdges(f.fNode)) {
                stack.pop_back();
                continue;
            }
            Edge* e = edge(f.fNode, f.fNext++);
            if (!e)
                continue;
            if (const NodeBlockInfo* info = blockInfo(f.fNode))
                for (int k = 0; k < info->nBlocks; ++k)
                    last[info->varSetIndices[k]] = e;
            Stmt* other = next(e);
            if (const NodeBlockInfo* to = other ? blockInfo(other) : nullptr)
                for (int k = 0; k < to->nBlocks; ++k) {
                    const std::uint32_t set = to->varSetIndices[k];
                    if (aBackward)
                        setOutSlot(other, e->srcOutIndex(), set, last[set]);
                    else
                        setInSlot(other, e->dstInIndex(), set, last[set]);
                }
            f.fEdge = e;
        }
        Edge* e = f.fEdge;
        if (!e || e == leave(f.fStop)) {
            f.fEdge = nullptr;
            continue;
        }
        auto* nested = static_cast<Region*>(cg_prop_find_entry(entered, e));
        if (nested && nested != f.fStop) {
            f.fPending = nested;
            enter(next(e), nested);
            continue;
        }
        f.fEdge = nullptr;
        enter(next(e), f.fStop);
    }
}

} // namespace CG
