// The control-flow graph: node list, edges, editing, compaction and orders.

#include "voxr/cfg/cfg.hpp"

#include "nodeaux.hpp"

#include <boost/container/small_vector.hpp>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "../base/ctxinternals.hpp"
#include "../base/mempoolhome.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/cfg/serialsort.hpp"
#include "voxr/tag/tag.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/array/plainstack.hpp"
#include "voxr/util_prim/distancelink.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
constexpr const char* kCfgPath = "voxr/export/include/voxr/cfg/cfg";

// A list of plain values in pool blocks of a fixed size, walked in the order they came. A compaction
// after folds over a large function dooms millions of nodes: one array doubling to hold them ended
// as a block of tens of megabytes, which the allocator maps afresh, beside the free memory that the
// analyses before it left in the heap (10^6 statements in one function: the folding's peak rose by
// some 45 MB). Blocks below the allocator's mapping threshold are served from that memory.
template <class T> class BlockList {
  public:
    explicit BlockList(MemPool* aPool) : fPool(aPool) {}
    ~BlockList() {
        while (Block* b = fFirst) {
            fFirst = b->fNext;
            mempool_recycle(b);
        }
    }
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;

    void push(const T& aValue) {
        if (!fLast || fInLast == fLast->fCapacity)
            addBlock();
        fLast->items()[fInLast++] = aValue;
    }
    template <class F> void forEach(F&& aVisit) {
        for (Block* b = fFirst; b; b = b->fNext) {
            const int n = b == fLast ? fInLast : b->fCapacity;
            for (int i = 0; i < n; ++i)
                aVisit(b->items()[i]);
        }
    }

  private:
    // A small graph's compaction frees a few nodes: a small block first.
    static constexpr int kFirstBlock = 64;
    static constexpr int kPerBlock = (60 * 1024) / sizeof(T);
    struct Block {
        Block* fNext;
        int fCapacity;
        T* items() { return reinterpret_cast<T*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(T) == 0 && std::is_trivially_copyable_v<T>);
    void addBlock() {
        const int capacity = fLast ? kPerBlock : kFirstBlock;
        auto* b = static_cast<Block*>(mempool_alloc_fast(fPool, sizeof(Block) + capacity * sizeof(T)));
        b->fNext = nullptr;
        b->fCapacity = capacity;
        (fLast ? fLast->fNext : fFirst) = b;
        fLast = b;
        fInLast = 0;
    }

    MemPool* fPool;
    Block* fFirst = nullptr;
    Block* fLast = nullptr;
    int fInLast = 0;
};
} // namespace

namespace {
// The context's tag handlers see every new node (a live propagator gives it its location); most
// contexts have none. The graph's context is the node's: the node is not asked for it.
void announce(CG_Ctx* aCtx, Node* aNode) {
    if (aCtx->handlerRegistry()->numRegistered() > 0)
        cg_obj_created_in(aCtx, aNode);
}
} // namespace

template <class T> T* Cfg::makeNode(const CG_NodeDef* aDef, void* aAt) {
    // Node is the first and only base of every node class, so the block is the node's address.
    static_assert(sizeof(T) % 8 == 0 && sizeof(T) / 8 <= Node::kMaxBlockUnits && alignof(T) <= 8,
                  "node fits a sized block");
    void* block = aAt;
    try {
        if (!block)
            block = mempool_alloc_sized(pool(), sizeof(T));
    } catch (...) {
        return nullptr; // as the pool form of new: no node
    }
    T* n;
    try {
        n = new (block) T(this, aDef);
    } catch (...) {
        mempool_recycle_sized(pool(), block, sizeof(T));
        throw;
    }
    n->fBits = static_cast<std::uint8_t>(n->fBits | (sizeof(T) / 8) << Node::kUnitsShift);
    if constexpr (std::is_base_of_v<CheckExpr, T>)
        fMadeCheck = true;
    return n;
}

Node* Cfg::buildNode(const CG_NodeDef* aDef, void* aAt) {
    // A check starts as a static-bounds check, the default kind (createCheck builds the others).
    if (aDef->nodeClass() == NC_CheckExpr)
        return makeNode<StaticBoundsCheckExpr>(aDef, aAt);
    // The visitor hands a constant's node to visitConstExpr by its code alone, so a constant is
    // stored as a ConstExpr under any definition whose class is one of ConstExpr's ancestors.
    if (aDef->op() == CORE_CONST && nodeClassDerivesFrom(NC_ConstExpr, aDef->nodeClass()))
        return makeNode<ConstExpr>(aDef, aAt);
    switch (aDef->nodeClass()) {
    case NC_Node:
        return makeNode<Node>(aDef, aAt);
#define CG_NODE_CLASS(cls, parent, visited)                                                                  \
    case NC_##cls:                                                                                           \
        static_assert(std::is_base_of_v<parent, cls>, "node classes must follow nodeclass.def");             \
        return makeNode<cls>(aDef, aAt);
#include "voxr/cfg/nodeclass.def"
    default:
        return nullptr;
    }
}

std::size_t Cfg::nodeBytes(const CG_NodeDef* aDef) {
    if (aDef->nodeClass() == NC_CheckExpr)
        return sizeof(StaticBoundsCheckExpr);
    if (aDef->op() == CORE_CONST && nodeClassDerivesFrom(NC_ConstExpr, aDef->nodeClass()))
        return sizeof(ConstExpr);
    switch (aDef->nodeClass()) {
    case NC_Node:
        return sizeof(Node);
#define CG_NODE_CLASS(cls, parent, visited)                                                                  \
    case NC_##cls:                                                                                           \
        return sizeof(cls);
#include "voxr/cfg/nodeclass.def"
    default:
        return 0;
    }
}

// There is one per function, and a small function's graph is a few hundred bytes beside it.
static_assert(sizeof(Cfg) <= 88);

Cfg::Cfg(CG_Ctx* aCtx, Fcn* aFcn)
    : CG_Obj(CG_CFG), fCtx(aCtx), fFcn(aFcn), fNumber(takeGraphNumber(this)) {}

std::uint16_t Cfg::defNumberSlow(const CG_NodeDef* aDef) const {
    return fCtx->internals().nodeDefNumber(aDef);
}

std::uint32_t Cfg::typeIndexOf(Type* aType) const {
    return fCtx->internals().typeIndex(fCtx, aType);
}

std::uint8_t Cfg::modesIndexSlow(const MathModes& aModes) const {
    return fCtx->internals().modesIndex(aModes);
}

// The table of auxiliary words is pool memory and goes with the pool.
Cfg::~Cfg() {
    giveGraphNumber(fNumber);
}

Cfg* Cfg::create(CG_Ctx* aCtx, Fcn* aFcn, std::size_t aBodyBytes) {
    // What every graph holds beside its body: its record, its start and end and the edge between them.
    // The record is its home's first block, without a header: pool() is found from its address.
    constexpr std::size_t kFixedBytes = sizeof(Cfg) + sizeof(StartStmt) + sizeof(EndStmt) + sizeof(Edge);
    MemPool* pool = cg_graph_pool_create(aCtx, "voxr/cfg", 0, aBodyBytes ? kFixedBytes + aBodyBytes : 0);
    Cfg* cfg = new (mempool_alloc_home_first(pool, sizeof(Cfg))) Cfg(aCtx, aFcn);
    // The start and the end are the next blocks of the fresh home, where start() and end() find them.
    Node* start = cfg->createNode(CORE_START);
    Node* end = cfg->createNode(CORE_END);
    if (start != cfg->start() || end != cfg->end())
        client_assertion_failed(kCfgPath, __LINE__, "a new graph's start and end follow its record");
    cfg->connect(cfg->start(), 0, cfg->end(), 0);
    cfg->fDirty = false;
    return cfg;
}

void Cfg::destroy(Cfg* aCfg) {
    if (!aCfg)
        return;
    // Destructors run so that tags leave their registries; the memory goes with the pool.
    for (Node* n = aCfg->firstNode(); n;) {
        Node* next = n->next();
        if (Stmt* s = Stmt::cast(n))
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outPort(i))
                    e->~Edge();
        n->~Node();
        n = next;
    }
    CG_Ctx* ctx = aCfg->fCtx;
    MemPool* pool = aCfg->pool();
    aCfg->~Cfg();
    cg_pool_destroy(ctx, pool);
}

void Cfg::link(Node* aNode) {
    aNode->setSerial(fNextSerial++);
    Node* last = lastNode();
    aNode->setPrev(last);
    aNode->setNext(nullptr);
    if (last)
        last->setNext(aNode);
    else
        setFirstNode(aNode);
    setLastNode(aNode);
    ++fNumNodes;
}

void cg_cfg_far_list_ends_for_test(bool aOn) {
    Cfg::sFarEndsForTest = aOn;
}

Node* Cfg::farEndOfList(const std::int32_t* aLink) const {
    return Node::farAt(this, aLink);
}

void Cfg::setEndOfListSlow(std::int32_t& aLink, Node* aTo) {
    if (aLink == kFarEnd)
        Node::dropFar(this, &aLink);
    // No node lies at the record, so 0 stays for none.
    std::int32_t units;
    if (distancelink::inReach(this, aTo, units) && (!aTo || !sFarEndsForTest)) {
        aLink = units;
        return;
    }
    aLink = kFarEnd;
    Node::putFar(this, &aLink, aTo);
}

Cfg::FarLinks* Cfg::madeFarLinks() {
    if (!fFarLinks) // pool memory, it goes with the pool
        fFarLinks = new (mempool_alloc_sized(pool(), sizeof(FarLinks))) FarLinks{};
    return fFarLinks;
}

NodeAuxTable* Cfg::madeAuxTable() {
    FarLinks* f = madeFarLinks();
    if (!f->fAuxTable)
        f->fAuxTable = new (pool()) NodeAuxTable(pool());
    return f->fAuxTable;
}

void Cfg::joinAround(Node* aPrev, Node* aNext) {
    if (aPrev)
        aPrev->setNext(aNext);
    else
        setFirstNode(aNext);
    if (aNext)
        aNext->setPrev(aPrev);
    else
        setLastNode(aPrev);
}

void Cfg::unlink(Node* aNode) {
    joinAround(aNode->prev(), aNode->next());
    aNode->setPrev(nullptr);
    aNode->setNext(nullptr);
    --fNumNodes;
}

bool Cfg::relinkNodeList(Node* const* aNodes, int aCount) {
    if (aCount != fNumNodes || (aCount > 0 && !aNodes)) {
        client_assertion_failed(kCfgPath, __LINE__, "aCount == numNodes()");
        return false;
    }
    const unsigned stamp = newWalkStamp();
    for (int i = 0; i < aCount; ++i) {
        Node* n = aNodes[i];
        if (!n || n->cfg() != this || stamped(n, stamp)) {
            client_assertion_failed(kCfgPath, __LINE__, "every node of the graph once");
            return false;
        }
        Cfg::stamp(n, stamp);
    }
    for (int i = 0; i < aCount; ++i) {
        aNodes[i]->setPrev(i > 0 ? aNodes[i - 1] : nullptr);
        aNodes[i]->setNext(i + 1 < aCount ? aNodes[i + 1] : nullptr);
    }
    setFirstNode(aCount > 0 ? aNodes[0] : nullptr);
    setLastNode(aCount > 0 ? aNodes[aCount - 1] : nullptr);
    fRelinked = true;
    touch();
    return true;
}

Node* Cfg::createNode(int aOp) {
    const CG_NodeDef* def = cg_ctx_def(fCtx, aOp);
    if (!def) {
        client_assertion_failed(kCfgPath, __LINE__, "cg_ctx_def(ctx, op) != nullptr");
        return nullptr;
    }
    return createNode(def);
}

Node* Cfg::createNode(const CG_NodeDef* aDef) {
    Node* n = buildNode(aDef);
    if (!n)
        return nullptr;
    link(n);
    touch();
    announce(fCtx, n);
    return n;
}

Node* Cfg::createNodeInPlaceOf(Node* aOld, const CG_NodeDef* aDef) {
    const CG_NodeDef* def = aDef;
    if (!def) {
        client_assertion_failed(kCfgPath, __LINE__, "aDef != nullptr");
        return nullptr;
    }
    // A constant, what the folds make in place, is built without the generic class dispatch.
    const bool constant = def->op() == CORE_CONST && nodeClassDerivesFrom(NC_ConstExpr, def->nodeClass());
    if (!aOld || aOld->cfg() != this || aOld->isStmt() || nodeClassDerivesFrom(def->nodeClass(), NC_Stmt) ||
        aOld->blockUnits() * std::size_t(8) != (constant ? sizeof(ConstExpr) : nodeBytes(def)))
        return nullptr;
    Node* consumer = aOld->outData();
    const int slot = consumer ? aOld->outDataDstIndex() : -1;
    if (consumer && consumer->inData(slot) != aOld)
        consumer = nullptr;
    // The operands lose their consumer; the slots go with the old node.
    for (int i = 0, n = aOld->numInData(); i < n; ++i)
        if (Node* o = aOld->slotAt(i); o && o->outData() == aOld && o->outDataDstIndex() == i)
            o->setOut(nullptr, -1);
    // Where a lean delete would leave the old node's destructors out (see deleteNode), they are left
    // out here too: its links, all near and from the same address, then serve the new node as they are.
    const bool lean = constant && aOld->keepsNothingAside() && fCtx->internals().classicOperands.empty();
    const std::int16_t prevLink = aOld->fPrevLink;
    const std::int16_t nextLink = aOld->fNextLink;
    const std::int16_t outLink = aOld->fOutLink;
    const std::uint8_t outSlot = aOld->outSlot();
    Node* prev = lean ? nullptr : aOld->prev();
    Node* next = lean ? nullptr : aOld->next();
    const unsigned serial = aOld->serial();
    void* block = aOld;
    if (!lean)
        aOld->~Node();
    else if (aOld->slotsInArray())
        mempool_recycle(aOld->slotBlock());
    Node* n;
    try {
        n = constant ? makeNode<ConstExpr>(def, block) : buildNode(def, block);
    } catch (...) {
        // The block went back with the failed constructor: nothing may still lead to it.
        auto nearAt = [block](std::int16_t aLink) {
            return aLink ? reinterpret_cast<Node*>(static_cast<char*>(block) + std::intptr_t(aLink) * 8) : nullptr;
        };
        if (lean)
            prev = nearAt(prevLink), next = nearAt(nextLink);
        joinAround(prev, next);
        --fNumNodes;
        if (consumer)
            consumer->setSlotAt(slot, nullptr);
        touch();
        throw;
    }
    // The neighbours' links and the consumer's slot lead to the block still; the node's own links are
    // made again (a far one takes the graph's table as before).
    n->setSerial(serial);
    if (lean) {
        n->fPrevLink = prevLink;
        n->fNextLink = nextLink;
        if (consumer)
            n->fOutLink = outLink, n->setOutSlot(outSlot);
    } else {
        n->setPrev(prev);
        n->setNext(next);
        if (consumer)
            n->setOut(consumer, slot);
    }
    touch();
    announce(fCtx, n);
    return n;
}

MergeStmt* Cfg::createMerge(int aNumIn) {
    MergeStmt* m = MergeStmt::cast(createNode(CORE_MERGE));
    if (m && aNumIn != m->numInEdges())
        m->setNumInEdges(aNumIn);
    return m;
}

CheckExpr* Cfg::createCheck(int aCheckKind) {
    const CG_NodeDef* def = cg_ctx_def(fCtx, CORE_CHECK);
    if (!def || def->nodeClass() != NC_CheckExpr)
        return CheckExpr::cast(createNode(CORE_CHECK));
    // The kinds with a class of their own are built as that class.
    CheckExpr* c;
    switch (aCheckKind) {
    case CG_CHECK_STATIC_BOUNDS:
        c = makeNode<StaticBoundsCheckExpr>(def);
        break;
    case CG_CHECK_DYNAMIC_BOUNDS:
        c = makeNode<DynamicBoundsCheckExpr>(def);
        break;
    case CG_CHECK_DESIGN_RANGE:
        c = makeNode<DesignRangeCheckExpr>(def);
        break;
    default:
        c = makeNode<CheckExpr>(def);
        break;
    }
    c->setCheckKind(aCheckKind);
    link(c);
    touch();
    announce(fCtx, c);
    return c;
}

Edge* Cfg::connect(Stmt* aSrc, int aSrcIndex, Stmt* aDst, int aDstIndex) {
    if (!aSrc || !aDst || aSrcIndex < 0 || aSrcIndex >= aSrc->numOutEdges() || aDstIndex < 0 ||
        aDstIndex >= aDst->numInEdges()) {
        client_assertion_failed(kCfgPath, __LINE__, "port in range");
        return nullptr;
    }
    if (aSrc->outPort(aSrcIndex) || aDst->inPort(aDstIndex)) {
        client_assertion_failed(kCfgPath, __LINE__, "port is free");
        return nullptr;
    }
    Edge* e = new (mempool_alloc_sized(pool(), sizeof(Edge))) Edge(this, aSrc, aSrcIndex, aDst, aDstIndex);
    aSrc->setOutPort(aSrcIndex, e);
    aDst->setInPort(aDstIndex, e);
    touch();
    return e;
}

void Cfg::freeEdge(Edge* aEdge) {
    // An edge keeps its tags aside: its destructors only drop those and a far edge's entry, which
    // nearly every edge has none of.
    if (aEdge->hasAsideTags() || aEdge->fFar)
        aEdge->~Edge();
    mempool_recycle_sized(pool(), aEdge, sizeof(Edge));
}

void Cfg::disconnect(Edge* aEdge) {
    if (!aEdge)
        return;
    if (aEdge->src() && aEdge->src()->outEdge(aEdge->srcOutIndex()) == aEdge)
        aEdge->src()->setOutPort(aEdge->srcOutIndex(), nullptr);
    if (aEdge->dst() && aEdge->dst()->inEdge(aEdge->dstInIndex()) == aEdge)
        aEdge->dst()->setInPort(aEdge->dstInIndex(), nullptr);
    freeEdge(aEdge);
    touch();
}

void Cfg::redirectSrc(Edge* aEdge, Stmt* aNewSrc, int aSrcIndex) {
    if (!aNewSrc || aSrcIndex < 0 || aSrcIndex >= aNewSrc->numOutEdges() || aNewSrc->outPort(aSrcIndex)) {
        client_assertion_failed(kCfgPath, __LINE__, "free out-port");
        return;
    }
    aEdge->src()->setOutPort(aEdge->srcOutIndex(), nullptr);
    aEdge->setSrc(this, aNewSrc);
    aEdge->setSrcIndex(aSrcIndex);
    aNewSrc->setOutPort(aSrcIndex, aEdge);
    touch();
}

void Cfg::redirectDst(Edge* aEdge, Stmt* aNewDst, int aDstIndex) {
    if (!aNewDst || aDstIndex < 0 || aDstIndex >= aNewDst->numInEdges() || aNewDst->inPort(aDstIndex)) {
        client_assertion_failed(kCfgPath, __LINE__, "free in-port");
        return;
    }
    aEdge->dst()->setInPort(aEdge->dstInIndex(), nullptr);
    aEdge->setDst(this, aNewDst);
    aEdge->setDstIndex(aDstIndex);
    aNewDst->setInPort(aDstIndex, aEdge);
    touch();
}

void Cfg::insertStmt(Edge* aEdge, SeseStmt* aStmt) {
    if (!aEdge || !aStmt || aStmt->inEdge() || aStmt->outEdge()) {
        client_assertion_failed(kCfgPath, __LINE__, "aEdge && aStmt && aStmt is free");
        return;
    }
    Stmt* src = aEdge->src();
    const int srcIndex = aEdge->srcOutIndex();
    // The edge keeps its destination: the next statement inserted on it comes after this one.
    src->setOutPort(srcIndex, nullptr);
    aEdge->setSrc(this, aStmt);
    aEdge->setSrcIndex(0);
    aStmt->setOutPort(0, aEdge);
    connect(src, srcIndex, aStmt, 0);
}

void Cfg::appendStmt(SeseStmt* aStmt) {
    insertStmt(endEdge(), aStmt);
}

void Cfg::removeStmt(SeseStmt* aStmt) {
    if (!aStmt)
        return;
    Edge* in = aStmt->inEdge();
    Edge* out = aStmt->outEdge();
    if (in && out) {
        // The out edge's ends are known: the statement's out port, and the port the in edge takes
        // over. Freed without disconnect's checks of both ends.
        Stmt* dst = out->dst();
        const int dstIndex = out->dstInIndex();
        aStmt->setOutPort(0, nullptr);
        freeEdge(out);
        touch();
        aStmt->setInPort(0, nullptr);
        in->setDst(this, dst);
        in->setDstIndex(dstIndex);
        dst->setInPort(dstIndex, in);
    } else {
        disconnect(in);
        disconnect(out);
    }
    aStmt->markForDeletion();
}

IfStmt* Cfg::insertIf(Edge* aEdge, Expr* aCond, MergeStmt** aMerge) {
    IfStmt* s = IfStmt::cast(createNode(CORE_IF));
    MergeStmt* m = createMerge(2);
    s->setCondition(aCond);
    Stmt* b = aEdge->dst();
    const int bIndex = aEdge->dstInIndex();
    redirectDst(aEdge, s, 0);
    connect(s, IfStmt::kFalsePort, m, IfStmt::kFalsePort);
    connect(s, IfStmt::kTruePort, m, IfStmt::kTruePort);
    connect(m, 0, b, bIndex);
    if (aMerge)
        *aMerge = m;
    return s;
}

SwitchStmt* Cfg::insertSwitch(Edge* aEdge, Expr* aSelector, Expr* const* aLabels, int aNumLabels,
                              MergeStmt** aMerge) {
    SwitchStmt* s = SwitchStmt::cast(createNode(CORE_SWITCH));
    s->setValue(aSelector);
    for (int i = 0; i < aNumLabels; ++i)
        s->addCase(aLabels[i]);
    MergeStmt* m = createMerge(aNumLabels + 1);
    Stmt* b = aEdge->dst();
    const int bIndex = aEdge->dstInIndex();
    redirectDst(aEdge, s, 0);
    for (int k = 0; k <= aNumLabels; ++k)
        connect(s, k, m, k);
    connect(m, 0, b, bIndex);
    if (aMerge)
        *aMerge = m;
    return s;
}

ForEntryStmt* Cfg::insertFor(Edge* aEdge, Expr* aIndex, Expr* aRange) {
    ForEntryStmt* entry = ForEntryStmt::cast(createNode(CORE_FOR_ENTRY));
    ForExitStmt* exit = ForExitStmt::cast(createNode(CORE_FOR_EXIT));
    entry->setInData(0, aIndex);
    entry->setInData(1, aRange);
    Stmt* b = aEdge->dst();
    const int bIndex = aEdge->dstInIndex();
    redirectDst(aEdge, entry, 0);
    connect(entry, 0, exit, 0);
    connect(exit, AbstractForExitStmt::kBodyPort, entry, 1);
    connect(exit, AbstractForExitStmt::kExitPort, b, bIndex);
    return entry;
}

IfStmt* Cfg::insertWhile(Edge* aEdge, Expr* aCond, MergeStmt** aMerge) {
    MergeStmt* m = createMerge(2);
    IfStmt* s = IfStmt::cast(createNode(CORE_IF));
    s->setCondition(aCond);
    Stmt* b = aEdge->dst();
    const int bIndex = aEdge->dstInIndex();
    redirectDst(aEdge, m, 0);
    connect(m, 0, s, 0);
    connect(s, IfStmt::kTruePort, m, 1);
    connect(s, IfStmt::kFalsePort, b, bIndex);
    if (aMerge)
        *aMerge = m;
    return s;
}

void Cfg::insertRegion(Edge* aEdge, Region* aRegion) {
    Stmt* entry = aRegion ? aRegion->entryStmt() : nullptr;
    Stmt* exit = aRegion ? aRegion->exitStmt() : nullptr;
    const int in = aRegion ? aRegion->entryPort() : -1;
    const int out = aRegion ? aRegion->exitPort() : -1;
    if (!aEdge || !entry || !exit || in < 0 || out < 0 || entry->inEdge(in) || exit->outEdge(out)) {
        client_assertion_failed(kCfgPath, __LINE__, "aEdge && a free-standing region");
        return;
    }
    Stmt* dst = aEdge->dst();
    const int dstIndex = aEdge->dstInIndex();
    redirectDst(aEdge, entry, in);
    connect(exit, out, dst, dstIndex);
}

void Cfg::removeRegion(Region* aRegion) {
    Edge* in = aRegion ? aRegion->entryEdge() : nullptr;
    Edge* out = aRegion ? aRegion->exitEdge() : nullptr;
    if (!in || !out) {
        client_assertion_failed(kCfgPath, __LINE__, "aRegion->entryEdge() && aRegion->exitEdge()");
        return;
    }
    const int entryPort = in->dstInIndex();
    const int exitPort = out->srcOutIndex();
    Stmt* dst = out->dst();
    const int dstIndex = out->dstInIndex();
    disconnect(out);
    redirectDst(in, dst, dstIndex);
    aRegion->setEntry(aRegion->entryStmt(), entryPort);
    aRegion->setExit(aRegion->exitStmt(), exitPort);
}

void Cfg::makeCompactAndCollapseMergeCones() {
    const std::uint64_t mark = compactionMark();
    std::vector<Node*> taken;
    removeUselessMerges(taken);
    if (!compactDoomed(mark, taken.data(), taken.size()))
        makeCompact();
}

int Cfg::removeUselessMerges() {
    std::vector<Node*> taken;
    return removeUselessMerges(taken);
}

int Cfg::removeUselessMerges(std::vector<Node*>& aTaken) {
    int removed = 0;
    for (Node* n = firstNode(); n; n = n->next()) {
        MergeStmt* m = MergeStmt::cast(n);
        if (!m || AbstractForEntryStmt::isa(m) || m->markedForDeletion())
            continue;
        Edge* only = nullptr;
        int connected = 0;
        for (int i = 0; i < m->numInEdges(); ++i)
            if (m->inPort(i))
                ++connected, only = m->inPort(i);
        Edge* out = m->outEdge();
        if (connected != 1 || !out)
            continue;
        Stmt* dst = out->dst();
        const int dstIndex = out->dstInIndex();
        disconnect(out);
        redirectDst(only, dst, dstIndex);
        m->markForDeletion();
        aTaken.push_back(m);
        ++removed;
    }
    return removed;
}

void Cfg::discardExpr(Expr* aExpr) {
    if (!aExpr || aExpr->cfg() != this || aExpr->outData()) {
        client_assertion_failed(kCfgPath, __LINE__, "an expression of this graph held by nothing");
        return;
    }
    for (int i = 0; i < aExpr->numInData(); ++i)
        if (aExpr->slotAt(i)) {
            client_assertion_failed(kCfgPath, __LINE__, "an expression holding no operand");
            return;
        }
    freeNode(aExpr);
    touch();
}

void Cfg::freeNode(Node* aNode) {
    unlink(aNode);
    deleteNode(aNode);
}

// A compaction frees most of a function's nodes: where a node keeps nothing in the graph's table and
// the context keeps no classic operand record, what its destructors would do is to give back its operand
// and port arrays, which is done here without their calls. The node classes' own fields are numbers and
// pointers, which need no destructor. A loop of frees asks the context once in all: a free adds no
// classic record.
[[gnu::always_inline]] inline void Cfg::freeBlock(Node* aNode, bool aStmt, bool aNoClassic) {
    const std::size_t bytes = aNode->blockUnits() * std::size_t(8);
    void* block = aNode;
    // A node that never put anything in the graph's table (its sticky bit) has no far ports either.
    const bool lean = aNoClassic && aNode->keepsNothingAside();
#ifndef NDEBUG
    if (lean && (aNode->fieldsKeepAside() ||
                 (aStmt && (Stmt::farPorts(static_cast<Stmt*>(aNode)->fIn) ||
                            Stmt::farPorts(static_cast<Stmt*>(aNode)->fOut)))))
        client_assertion_failed(kCfgPath, __LINE__, "a node that keeps something aside says so");
#endif
    if (!lean) {
        aNode->~Node();
    } else {
        if (aStmt) {
            Stmt* s = static_cast<Stmt*>(aNode);
            if (Stmt::manyPorts(s->fIn))
                mempool_recycle(s->portBlock(s->fIn));
            if (Stmt::manyPorts(s->fOut))
                mempool_recycle(s->portBlock(s->fOut));
        }
        if (aNode->slotsInArray())
            mempool_recycle(aNode->slotBlock());
    }
    if (bytes)
        mempool_recycle_sized(pool(), block, bytes);
    else
        mempool_recycle(block);
}

void Cfg::deleteNode(Node* aNode) { freeBlock(aNode, aNode->isStmt(), fCtx->internals().classicOperands.empty()); }

unsigned Cfg::stampReachable(MemPool* aTmp) const {
    const unsigned reached = newWalkStamp();
    PlainStack<Stmt*> stack(aTmp);
    if (start()) {
        stamp(start(), reached);
        stack.push(start());
    }
    while (!stack.isEmpty()) {
        Stmt* s = stack.top();
        stack.pop();
        for (int i = 0; i < s->numOutEdges(); ++i) {
            Edge* e = s->outPort(i);
            Stmt* d = e ? e->dst() : nullptr;
            if (d && !stamped(d, reached)) {
                stamp(d, reached);
                stack.push(d);
            }
        }
    }
    return reached;
}

namespace {
// Climbs to the first node that decides; the climb is then walked again to stamp it, up to that node,
// which is stamped too when it decided by its own kind (a statement, a consumer missing) rather than by
// an earlier result or its mark. Inline in the compaction's walk of every node.
[[gnu::always_inline]] inline bool decideLiveAt(Node* aNode, unsigned aReached, unsigned aLive, unsigned aDead) {
    Node* m = aNode;
    bool alive = false, last = false;
    for (;;) {
        if (Cfg::stamped(m, aLive)) {
            alive = true;
            break;
        }
        if (Cfg::stamped(m, aDead) || m->markedForDeletion())
            break;
        // Statements have no consumer: the climb ends at one, or at an expression held by nothing.
        Node* consumer = m->outData();
        if (!consumer) {
            alive = m->isStmt() && Cfg::stamped(m, aReached);
            last = true;
            break;
        }
        m = consumer;
    }
    const unsigned result = alive ? aLive : aDead;
    for (Node* p = aNode; p != m; p = p->outData())
        Cfg::stamp(p, result);
    if (last)
        Cfg::stamp(m, result);
    if (!alive && !Cfg::stamped(aNode, aDead))
        Cfg::stamp(aNode, aDead); // a marked node itself
    return alive;
}
} // namespace

bool Cfg::decideLive(Node* aNode, unsigned aReached, unsigned aLive, unsigned aDead) {
    return decideLiveAt(aNode, aReached, aLive, aDead);
}

bool Cfg::hasGarbage() const {
    MemPool* tmp = mempool_create("cfg garbage check");
    const unsigned reached = stampReachable(tmp);
    const unsigned live = newWalkStamp();
    const unsigned dead = newWalkStamp();
    bool found = false;
    for (Node* n = firstNode(); n && !found; n = n->next())
        found = !decideLive(n, reached, live, dead) && n != start() && n != end();
    mempool_destroy(tmp);
    return found;
}

namespace {
// Appends the operands that the listed nodes hold alone, and theirs in turn, breadth first: the order in
// which an erase frees a tree.
template <class Nodes>
void addHeldOperands(Nodes& aNodes) {
    for (size_t i = 0; i < aNodes.size(); ++i) {
        Node* n = aNodes[i];
        for (int k = 0; k < n->numInData(); ++k)
            if (Node* o = n->inData(k); o && o->outData() == n && o->outDataDstIndex() == k)
                aNodes.push_back(o);
    }
}
} // namespace

void Cfg::eraseStmt(SeseStmt* aStmt) {
    if (!aStmt || static_cast<Stmt*>(aStmt) == start() || static_cast<Stmt*>(aStmt) == end())
        return;
    removeStmt(aStmt);
    // The statement and the trees it holds; an operand held by nothing else goes with its consumer.
    // Kept on the stack for the usual small tree: an editor erases statement after statement.
    boost::container::small_vector<Node*, 32> gone{aStmt};
    addHeldOperands(gone);
    for (Node* n : gone)
        freeNode(n);
    touch();
}

void Cfg::eraseStmtsAfter(Node* aLastKept, SeseStmt* const* aStmts, std::size_t aCount) {
#ifndef NDEBUG
    {
        // The claim: the trees are the nodes listed after aLastKept, each once.
        const unsigned mark = newWalkStamp();
        std::size_t held = 0, listed = 0;
        for (std::size_t k = 0; k < aCount; ++k) {
            boost::container::small_vector<Node*, 32> tree{aStmts[k]};
            for (std::size_t i = 0; i < tree.size(); ++i) {
                Node* n = tree[i];
                if (stamped(n, mark) || n == start() || n == end()) {
                    client_assertion_failed(kCfgPath, __LINE__, "each tree once, no start or end");
                    return;
                }
                stamp(n, mark);
                ++held;
                for (int j = 0; j < n->numInData(); ++j)
                    if (Node* o = n->slotAt(j); o && o->outData() == n && o->outDataDstIndex() == j)
                        tree.push_back(o);
            }
        }
        for (Node* n = aLastKept ? aLastKept->next() : firstNode(); n; n = n->next())
            listed += stamped(n, mark) ? 1 : held + 1;
        if (listed != held) {
            client_assertion_failed(kCfgPath, __LINE__, "the trees are the nodes after aLastKept");
            return;
        }
    }
#endif
    // The list gives up its tail at once; each statement then goes as eraseStmt takes it, in the same
    // order of frees, without its nodes unlinked one by one.
    if (aLastKept)
        aLastKept->setNext(nullptr);
    else
        setFirstNode(nullptr);
    setLastNode(aLastKept);
    boost::container::small_vector<Node*, 32> gone;
    for (std::size_t k = 0; k < aCount; ++k) {
        SeseStmt* s = aStmts[k];
        removeStmt(s);
        gone.assign(1, s);
        addHeldOperands(gone);
        for (Node* n : gone)
            deleteNode(n);
        fNumNodes -= static_cast<int>(gone.size());
        touch();
    }
}

void Cfg::keepCompactSince(std::uint64_t aMark) {
    if (aMark == kNoCompactionMark || aMark != fCompactAt)
        return;
#ifndef NDEBUG
    if (hasGarbage()) {
        client_assertion_failed(kCfgPath, __LINE__, "nothing left for a compaction to free");
        return;
    }
#endif
    fCompactAt = fModCount;
}

void Cfg::makeCompact(unsigned aReached) {
    // Nothing was edited since the last compaction: there is nothing to free.
    if (fModCount == fCompactAt)
        return;
    MemPool* tmp = mempool_create("cfg compaction");
    {
        // Statements reachable from the start.
        const unsigned reached = aReached ? aReached : stampReachable(tmp);
        // Liveness: a statement lives when reached and not marked; an expression when it is not marked
        // and its consumer lives. Each node is decided once (the path climbed is stamped with the result).
        const unsigned live = newWalkStamp();
        const unsigned dead = newWalkStamp();
        BlockList<Node*> doomed(tmp);
        // A doomed node whose consumer lives is one marked itself (an unmarked expression lives or dies
        // with its consumer): those few are listed to give up their slot once every node is decided.
        BlockList<Node*> markedHeld(tmp);
        // The list is relinked over the survivors as the walk goes: the doomed are then freed without
        // unlinking each one.
        Node* kept = nullptr;
        int numKept = 0;
        bool gap = false; // a doomed node lies between kept and n
        for (Node* n = firstNode(); n; n = n->next()) {
            // Most operands come after their consumer in the list, which is then decided: the answer
            // decideLive would climb to. A node with a live consumer is dead only when marked itself.
            Node* consumer = n->outData();
            bool alive;
            if (consumer && stamped(consumer, dead)) {
                stamp(n, dead);
                alive = false;
            } else if (consumer && stamped(consumer, live) && !n->markedForDeletion()) {
                stamp(n, live);
                alive = true;
            } else {
                alive = decideLiveAt(n, reached, live, dead);
                if (!alive && consumer && n->markedForDeletion())
                    markedHeld.push(n);
            }
            if (!alive)
                doomed.push(n);
            if (alive || n == start() || n == end()) {
                // Written only where a doomed node lay between: a clean line stays clean.
                if (gap) {
                    n->setPrev(kept);
                    if (kept)
                        kept->setNext(n);
                    gap = false;
                }
                if (!kept)
                    setFirstNode(n);
                kept = n;
                ++numKept;
            } else {
                gap = true;
            }
        }
        if (kept)
            kept->setNext(nullptr);
        else
            setFirstNode(nullptr);
        setLastNode(kept);
        // A live consumer (of a marked operand) loses the slot.
        markedHeld.forEach([&](Node* n) {
            if (n == start() || n == end())
                return;
            Node* consumer = n->outData();
            if (!stamped(consumer, dead) && consumer->inData(n->outDataDstIndex()) == n)
                consumer->setSlotAt(n->outDataDstIndex(), nullptr);
        });
        // The start and end statements stay whatever happens. Each doomed node is freed as soon as its
        // edges are: a doomed neighbour freed before had taken its edge with it, and no consumer is read.
        bool changed = false;
        const bool noClassic = fCtx->internals().classicOperands.empty();
        doomed.forEach([&](Node* n) {
            if (n == start() || n == end())
                return;
            Stmt* s = Stmt::cast(n);
            if (s) {
                for (int k = 0; k < s->numInEdges(); ++k)
                    disconnect(s->inPort(k));
                for (int k = 0; k < s->numOutEdges(); ++k)
                    disconnect(s->outPort(k));
            }
            freeBlock(n, s != nullptr, noClassic);
            changed = true;
        });
        fNumNodes = numKept;
        if (changed)
            touch();
    }
    mempool_destroy(tmp);
    fCompactAt = fModCount;
}

bool Cfg::compactDoomed(std::uint64_t aMark, Node* const* aRoots, std::size_t aNumRoots) {
    if (aMark == kNoCompactionMark || aMark != fCompactAt || fRelinked)
        return false;
    if (fModCount == fCompactAt)
        return true;
    MemPool* tmp = mempool_create("cfg compaction");
    {
        const unsigned dead = newWalkStamp();
        PlainStack<Node*> doomed(tmp);
        for (std::size_t i = 0; i < aNumRoots; ++i)
            if (Node* r = aRoots[i]; r && r != start() && r != end() && !stamped(r, dead)) {
                stamp(r, dead);
                doomed.push(r);
            }
        // What a doomed node holds has no other way to a statement.
        for (int i = 0; i < doomed.size(); ++i) {
            Node* n = doomed.at(i);
            for (int k = 0; k < n->numInData(); ++k)
                if (Node* o = n->slotAt(k); o && o->outData() == n && o->outDataDstIndex() == k && !stamped(o, dead) &&
                                            o != start() && o != end()) {
                    stamp(o, dead);
                    doomed.push(o);
                }
        }
        // In the order of the list, which is that of the serials (it was not relinked). The doomed lie
        // in runs of the list, each read out of it from its first node as it leaves, its neighbours linked
        // to each other. The first nodes are few and come mostly in order: those that break it are sorted
        // apart and merged in.
        struct Head {
            unsigned serial;
            Node* node;
        };
        PlainStack<Head> heads(tmp), merged(tmp);
        PlainStack<Node*> late(tmp);
        for (int i = 0; i < doomed.size(); ++i) {
            Node* n = doomed.at(i);
            if (Node* p = n->prev(); p && stamped(p, dead))
                continue;
            if (heads.isEmpty() || heads.top().serial < n->serial())
                heads.push(Head{n->serial(), n});
            else
                late.push(n);
        }
        PlainStack<Head>* order = &heads;
        if (!late.isEmpty()) {
            sortBySerial(&late.at(0), static_cast<std::size_t>(late.size()));
            for (int a = 0, b = 0; a < heads.size() || b < late.size();)
                if (b == late.size() || (a < heads.size() && heads.at(a).serial < late.at(b)->serial()))
                    merged.push(heads.at(a++));
                else
                    merged.push(Head{0, late.at(b++)});
            order = &merged;
        }
        int placed = 0;
        for (int h = 0; h < order->size(); ++h) {
            Node* n = order->at(h).node;
            Node* before = n->prev();
            Node* after = n->next();
            doomed.at(placed++) = n;
            while (after && stamped(after, dead)) {
                doomed.at(placed++) = after;
                after = after->next();
            }
            if (after)
                after->setPrev(before);
            else
                setLastNode(before);
            if (before)
                before->setNext(after);
            else
                setFirstNode(after);
        }
#ifndef NDEBUG
        if (placed != doomed.size())
            client_assertion_failed(kCfgPath, __LINE__, "every doomed node in the list once");
#endif
        for (int i = 0; i < doomed.size(); ++i) {
            Node* n = doomed.at(i);
            if (Stmt* st = Stmt::cast(n)) {
                for (int k = 0; k < st->numInEdges(); ++k)
                    disconnect(st->inPort(k));
                for (int k = 0; k < st->numOutEdges(); ++k)
                    disconnect(st->outPort(k));
            }
            Node* consumer = n->outData();
            if (consumer && !stamped(consumer, dead) && consumer->inData(n->outDataDstIndex()) == n)
                consumer->setSlotAt(n->outDataDstIndex(), nullptr);
        }
        const bool noClassic = fCtx->internals().classicOperands.empty();
        for (int i = 0; i < doomed.size(); ++i)
            freeBlock(doomed.at(i), doomed.at(i)->isStmt(), noClassic);
        fNumNodes -= doomed.size();
        if (doomed.size())
            touch();
    }
    mempool_destroy(tmp);
    fCompactAt = fModCount;
    return true;
}

bool Cfg::compactCutOff(std::uint64_t aMark) { return compactCutOff(aMark, {}); }

bool Cfg::compactCutOff(std::uint64_t aMark, const std::function<void(Node* const*, std::size_t)>& aBeforeFree) {
    return compactCutOff(aMark, aBeforeFree, false);
}

bool Cfg::compactCutOff(std::uint64_t aMark, const std::function<void(Node* const*, std::size_t)>& aBeforeFree,
                        bool aEdgesKept) {
    if (aMark == kNoCompactionMark || aMark != fCompactAt || fRelinked)
        return false;
    if (fModCount == fCompactAt)
        return true;
    MemPool* tmp = mempool_create("cfg cut-off compaction");
    bool done = false;
    {
        // The graph was compact at aMark, so each statement was reached then; with the edges kept, it still is.
        const unsigned reached = aEdgesKept ? 0 : stampReachable(tmp);
        PlainStack<Node*> roots(tmp);
        for (Node* n = firstNode(); n; n = n->next()) {
            // Statements have no consumer: most nodes, expressions held by one, need no class test.
            const bool gone = n->markedForDeletion() ||
                              (!n->outData() && (!n->isStmt() || (!aEdgesKept && !stamped(n, reached))));
            if (gone && n != start() && n != end())
                roots.push(n);
        }
        if (aBeforeFree)
            aBeforeFree(roots.size() ? &roots.at(0) : nullptr, static_cast<std::size_t>(roots.size()));
        done = compactDoomed(aMark, roots.size() ? &roots.at(0) : nullptr, static_cast<std::size_t>(roots.size()));
    }
    mempool_destroy(tmp);
#ifndef NDEBUG
    if (done && hasGarbage())
        client_assertion_failed(kCfgPath, __LINE__, "the edits left only what was cut off, marked or let go");
#endif
    return done;
}

namespace {
template <class T> T* tmpArray(MemPool* aPool, long aCount) {
    const unsigned long long n = aCount > 0 ? static_cast<unsigned long long>(aCount) : 1;
    return static_cast<T*>(mempool_alloc_fast(aPool, sizeof(T) * n));
}
template <class T> void growArray(MemPool* aPool, T*& aArray, long aUsed, long aCapacity) {
    T* more = tmpArray<T>(aPool, aCapacity);
    std::memcpy(static_cast<void*>(more), aArray, sizeof(T) * static_cast<unsigned long long>(aUsed));
    mempool_recycle(aArray);
    aArray = more;
}

// The node-list walk's own arrays: a small graph's all from a buffer on the stack (for a function of a
// few statements the pool's takes and gives cost more than the walk), a larger graph's each from the
// pool. An array taken from the pool (one that outgrew the buffer) is the only kind given back. Whether
// the buffer is used at all is decided once, from the first arrays' size, so that a larger graph asks the
// pool for its blocks in the same order at every build.
class WalkScratch {
  public:
    static constexpr std::size_t kBytes = 4096;
    WalkScratch(MemPool* aPool, std::size_t aFirstBytes) : fPool(aPool), fLocal(aFirstBytes <= kBytes) {}
    WalkScratch(const WalkScratch&) = delete;
    WalkScratch& operator=(const WalkScratch&) = delete;
    template <class T> T* take(long aCount) {
        if (fLocal) {
            const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(aCount > 0 ? aCount : 1);
            const std::size_t at = (fUsed + kAlign - 1) & ~(kAlign - 1);
            if (at + bytes <= kBytes) {
                fUsed = at + bytes;
                return reinterpret_cast<T*>(fBuffer + at);
            }
        }
        return tmpArray<T>(fPool, aCount);
    }
    bool holds(const void* aArray) const {
        return reinterpret_cast<std::uintptr_t>(aArray) - reinterpret_cast<std::uintptr_t>(fBuffer) < kBytes;
    }
    void give(const void* aArray) {
        if (!holds(aArray))
            mempool_recycle(aArray);
    }
    template <class T> void grow(T*& aArray, long aUsed, long aCapacity) {
        T* more = take<T>(aCapacity);
        std::memcpy(static_cast<void*>(more), aArray, sizeof(T) * static_cast<unsigned long long>(aUsed));
        give(aArray);
        aArray = more;
    }

  private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    MemPool* fPool;
    bool fLocal;
    std::size_t fUsed = 0;
    alignas(std::max_align_t) char fBuffer[kBytes];
};

// A flow of aSize statements in aOrder with its arrays by position, all but the slots'. aPosBySerial,
// when given, is a filled table of aNumSerials entries that the flow takes over; else it gets one for
// the caller to fill (none for no serials).
void startFlow(OrderedFlow& aFlow, MemPool* aPool, Array<Stmt*>* aOrder, int aSize, unsigned aNumSerials,
               int* aPosBySerial) {
    aFlow.fOrder = aOrder;
    aFlow.fSize = aSize;
    aFlow.fDef = tmpArray<const CG_NodeDef*>(aPool, aSize);
    aFlow.fSerial = tmpArray<unsigned>(aPool, aSize);
    aFlow.fNumIn = tmpArray<int>(aPool, aSize + 1);
    aFlow.fSuccStart = tmpArray<int>(aPool, aSize + 1);
    aFlow.fNumSerials = aNumSerials;
    aFlow.fPosBySerial = aPosBySerial;
    if (!aPosBySerial && aNumSerials)
        aFlow.fPosBySerial = tmpArray<int>(aPool, aNumSerials);
}
} // namespace

// The flow by position from the node-list walk's arrays (by place in the list): aPost holds the places
// of the order's statements from the last to the first, which are those aKeep marks reached and kept.
// aBySerial, the walk's table from serial to place in the list, becomes the flow's table from serial to
// position: a table by serial is as large as the whole graph, statements and expressions, and one more
// of them was made and cleared at every call. aBySerial may be null (nothing was looked up in it); the
// flow gets no table when aWantTable is false. Gives each listed statement's position (-1 for none), by
// place in the list.
int* Cfg::fillFlow(MemPool* aPool, OrderedFlow* aFlow, Array<Stmt*>* aOrder, const int* aPost, int aNumPost,
                   long aNumListed, const unsigned char* aKeep, const CG_NodeDef* const* aDefs,
                   const unsigned* aSerials, const int* aNumIn, const int* aOutStart, Edge* const* aEdges,
                   const int* aSucc, const int* aPorts, int* aBySerial, bool aWantTable, bool aOneBlock) const {
    // Every entry written once: the order's from aPost, the others' here.
    int* posOf = tmpArray<int>(aPool, aNumListed);
    for (long l = 0; l < aNumListed; ++l)
        if ((aKeep[l] & 3) != 3)
            posOf[l] = -1;
    for (int k = 0; k < aNumPost; ++k)
        posOf[aPost[k]] = aNumPost - 1 - k;
    long slots = 0;
    for (int p = 0; p < aNumPost; ++p) {
        const int l = aPost[aNumPost - 1 - p];
        slots += aOutStart[l + 1] - aOutStart[l];
    }
    OrderedFlow& f = *aFlow;
    // A small flow that its taker releases whole lies in one small block of the pool: for a function of
    // a few statements the pool's takes and gives of seven arrays cost about as much as filling them.
    constexpr std::size_t kOneBlockBytes = 1024;
    const std::size_t oneBlockBytes = (sizeof(void*) * static_cast<std::size_t>(aNumPost + slots) +
                                       sizeof(int) * static_cast<std::size_t>(3 * aNumPost + 2 + 2 * slots));
    if (aOneBlock && !aWantTable && oneBlockBytes <= kOneBlockBytes) {
        mempool_recycle(aBySerial);
        char* block = static_cast<char*>(mempool_alloc_fast(aPool, oneBlockBytes));
        const std::size_t numPost = static_cast<std::size_t>(aNumPost);
        const std::size_t numSlots = static_cast<std::size_t>(slots);
        f.fOrder = aOrder;
        f.fSize = aNumPost;
        f.fDef = reinterpret_cast<const CG_NodeDef**>(block);
        f.fSuccEdge = reinterpret_cast<Edge**>(block + sizeof(void*) * numPost);
        int* ints = reinterpret_cast<int*>(block + sizeof(void*) * (numPost + numSlots));
        f.fNumIn = ints;
        f.fSuccStart = ints + numPost + 1;
        f.fSerial = reinterpret_cast<unsigned*>(ints + 2 * numPost + 2);
        f.fSucc = ints + 3 * numPost + 2;
        f.fSuccPort = ints + 3 * numPost + 2 + numSlots;
        f.fOneBlock = true;
    } else {
        if (aWantTable) {
            if (!aBySerial)
                aBySerial = tmpArray<int>(aPool, fNextSerial);
            // A listed statement outside the order (not reached, or marked for deletion) has no position.
            for (long l = 0; l < aNumListed; ++l)
                aBySerial[aSerials[l]] = posOf[l];
            startFlow(f, aPool, aOrder, aNumPost, fNextSerial, aBySerial);
        } else {
            mempool_recycle(aBySerial);
            startFlow(f, aPool, aOrder, aNumPost, 0, nullptr);
        }
        f.fSuccEdge = tmpArray<Edge*>(aPool, slots);
        f.fSucc = tmpArray<int>(aPool, slots);
        f.fSuccPort = tmpArray<int>(aPool, slots);
    }
    int slot = 0;
    for (int p = 0; p < aNumPost; ++p) {
        const int l = aPost[aNumPost - 1 - p];
        f.fDef[p] = aDefs[l];
        f.fSerial[p] = aSerials[l]; // the statement itself is not read again
        f.fNumIn[p] = aNumIn[l];
        f.fSuccStart[p] = slot;
        for (int j = aOutStart[l]; j < aOutStart[l + 1]; ++j, ++slot) {
            f.fSuccEdge[slot] = aEdges[j];
            f.fSucc[slot] = aSucc[j] >= 0 ? posOf[aSucc[j]] : -1;
            f.fSuccPort[slot] = aSucc[j] >= 0 ? aPorts[j] : -1;
        }
    }
    f.fSuccStart[aNumPost] = slot;
    return posOf;
}

// The whole graph's order, walked on arrays. A walk that follows the edges waits for memory at every
// statement (the next one is known only once the edge is read), and beyond the last cache level that
// wait is most of its time. The node list lies in memory much as it was made: read front to back, and
// then every out-edge and its destination with the reads asked for ahead, it keeps many reads in
// flight. The walk itself then runs on the arrays, and visits as order's walk does. Null when some
// edge leads to a statement outside the node list: the walk over the edges takes that graph.
Array<Stmt*>* Cfg::orderFromNodeList(MemPool* aPool, OrderedFlow* aFlow, StmtListVisitor* aVisitor,
                                     int** aPosOfListed, int* aNumListed) const {
    long cap = fNumNodes / 4 + 16;
    long edgeCap = cap + cap / 2;
    long pendingCap = cap / 4 + 16, numPending = 0;
    // The arrays by place and by edge below, with their alignment.
    const std::size_t firstBytes = static_cast<std::size_t>(cap) * (3 * sizeof(void*) + 3 * sizeof(int) + 1) +
                                   static_cast<std::size_t>(edgeCap) * (sizeof(void*) + 2 * sizeof(int)) +
                                   static_cast<std::size_t>(pendingCap) * (sizeof(long) + sizeof(void*)) + 16 * 12;
    WalkScratch scratch(aPool, firstBytes);
    Stmt** stmts = scratch.take<Stmt*>(cap);
    int* outStart = scratch.take<int>(cap + 1);
    unsigned char* keep = scratch.take<unsigned char>(cap);
    // Serial -> place, written for the listed statements alone: an entry counts only where the place's
    // statement is the one looked up (the table spans every node, and clearing it was a pass of its own).
    // Filled after the walk, from serials, and only when something is looked up in it: the edges not
    // resolved near their source, the start when it is not listed first, and a flow whose taker wants
    // positions by serial. Taken at the start all the same, so that the pool's blocks are asked for in
    // the same order at every build and its cache serves each from the last one.
    // A table the flow does not take goes within the call: a small graph's then lies in the buffer.
    const bool tableWanted = aFlow && (!aVisitor || aVisitor->wantsPosBySerial());
    int* bySerial = tableWanted ? tmpArray<int>(aPool, fNextSerial) : scratch.take<int>(fNextSerial);
    bool bySerialFilled = false;
    Edge** edges = scratch.take<Edge*>(edgeCap);
    // What a flow asks for besides, by place in the list.
    const CG_NodeDef** defs = aFlow ? scratch.take<const CG_NodeDef*>(cap) : nullptr;
    int* numIn = aFlow ? scratch.take<int>(cap) : nullptr;
    unsigned* serials = scratch.take<unsigned>(cap);
    // Each edge's destination by place in the list, made while the list is read: an out-edge is asked
    // for when its statement is listed and read kEdgeLag edges later, when it has come in. Most edges
    // lead to the next statement of the list, or to one near it, which is known then without reading
    // the destination; the others (-2 in succ) are looked up by serial once the list is read, their
    // destinations asked for kDstAhead ahead.
    int* succ = scratch.take<int>(edgeCap);
    int* ports = aFlow ? scratch.take<int>(edgeCap) : nullptr;
    long* pending = scratch.take<long>(pendingCap);
    Stmt** pendingDst = scratch.take<Stmt*>(pendingCap);
    constexpr long kEdgeLag = 32, kDstAhead = 8;
    long numStmts = 0, numEdges = 0, resolved = 0, from = 0;
    // A few places looked up (the edges into an exit made before the body, say) are found in one pass
    // over the listed serials instead: the table's entries lie a statement's nodes apart, so filling it
    // wrote a cache line for every statement, over four bytes a node.
    struct Wanted {
        unsigned serial;
        int place;
    };
    Wanted* wanted = nullptr;
    unsigned wantedMask = 0;
    auto wantedSlot = [&](unsigned aSerial) {
        unsigned h = (aSerial * 0x9e3779b1u) & wantedMask;
        while (wanted[h].serial != aSerial && wanted[h].serial != ~0u)
            h = (h + 1) & wantedMask;
        return h;
    };
    auto placeOf = [&](const Stmt* aStmt) {
        long l = -1;
        if (wanted) {
            const Wanted& w = wanted[wantedSlot(aStmt->serial())];
            l = w.serial == aStmt->serial() ? w.place : -1;
        } else if (bySerialFilled && aStmt->serial() < fNextSerial) {
            l = bySerial[aStmt->serial()];
        }
        return l >= 0 && l < numStmts && stmts[l] == aStmt ? l : -1L;
    };
    // A jump in structured code mostly lands a few statements before or after its source (a loop's
    // back edge, a branch around a short body), which are at hand in stmts: compared there, outward
    // from the source, its destination need not be read. kEdgeLag edges are some 25 statements, so the
    // ones kNear after the source are listed by then.
    constexpr long kNear = 24;
    auto nearby = [&](long aFrom, const Stmt* aDst) {
        for (long d = 0; d < kNear; ++d) {
            if (aFrom - d >= 0 && stmts[aFrom - d] == aDst)
                return aFrom - d;
            if (aFrom + 2 + d < numStmts && stmts[aFrom + 2 + d] == aDst)
                return aFrom + 2 + d;
        }
        return -1L;
    };
    auto resolve = [&](long aEdge) {
        while (from + 1 < numStmts && outStart[from + 1] <= aEdge)
            ++from;
        const Edge* e = edges[aEdge];
        Stmt* t = e ? e->dst() : nullptr;
        if (ports)
            ports[aEdge] = e ? e->dstInIndex() : -1;
        if (!t) {
            succ[aEdge] = -1;
        } else if (from + 1 < numStmts && stmts[from + 1] == t) {
            succ[aEdge] = static_cast<int>(from + 1);
        } else if (const long near = nearby(from, t); near >= 0) {
            succ[aEdge] = static_cast<int>(near);
        } else {
            succ[aEdge] = -2;
            if (numPending == pendingCap) {
                const long grown = 2 * pendingCap;
                scratch.grow(pending, numPending, grown);
                scratch.grow(pendingDst, numPending, grown);
                pendingCap = grown;
            }
            pending[numPending] = aEdge;
            pendingDst[numPending++] = t;
        }
    };
    bool whole = true;
    const bool varExprs = aVisitor && aVisitor->wantsVarExprs();
    const NodeClassId visited = aVisitor ? aVisitor->listedClass() : NC_Stmt;
    // Whether a built-in definition makes a statement, by its number in the kind bits: one read of a
    // small table for each node, most of which are expressions the walk passes over.
    static const auto stmtByDef = [] {
        std::array<bool, kNumBuiltinNodeDefs> t{};
        for (int k = 0; k < kNumBuiltinNodeDefs; ++k)
            t[k] = nodeClassDerivesFrom(gBuiltinNodeClasses[k], NC_Stmt);
        return t;
    }();
    for (const Node* n = firstNode(); n; n = n->next()) {
        __builtin_prefetch(reinterpret_cast<const char*>(n) + 2048);
        const unsigned kind = n->kindBits();
        if (kind < kNumBuiltinNodeDefs ? !stmtByDef[kind] : !nodeClassDerivesFrom(n->nodeClass(), NC_Stmt)) {
            if (varExprs && VarExpr::isa(n))
                aVisitor->visitVarExpr(const_cast<Node*>(n));
            continue;
        }
        const NodeClassId cls = n->nodeClass();
        const Stmt* s = static_cast<const Stmt*>(n);
        if (s->serial() >= fNextSerial || numStmts >= INT_MAX - 1) {
            whole = false;
            break;
        }
        if (numStmts == cap) {
            const long grown = 2 * cap;
            scratch.grow(stmts, numStmts, grown);
            scratch.grow(outStart, numStmts, grown + 1);
            scratch.grow(keep, numStmts, grown);
            scratch.grow(serials, numStmts, grown);
            if (aFlow) {
                scratch.grow(defs, numStmts, grown);
                scratch.grow(numIn, numStmts, grown);
            }
            cap = grown;
        }
        const int out = s->numOutEdges();
        if (numEdges + out > edgeCap) {
            const long grown = 2 * edgeCap + out;
            scratch.grow(edges, numEdges, grown);
            scratch.grow(succ, numEdges, grown);
            if (ports)
                scratch.grow(ports, numEdges, grown);
            edgeCap = grown;
        }
        stmts[numStmts] = const_cast<Stmt*>(s);
        keep[numStmts] = !s->markedForDeletion();
        outStart[numStmts] = static_cast<int>(numEdges);
        if (aFlow) {
            defs[numStmts] = s->def();
            numIn[numStmts] = s->numInEdges();
        }
        serials[numStmts] = s->serial();
        for (int k = 0; k < out; ++k) {
            Edge* e = s->outPort(k);
            if (e)
                __builtin_prefetch(e);
            edges[numEdges++] = e;
        }
        if (aVisitor && nodeClassDerivesFrom(cls, visited))
            aVisitor->visitListed(const_cast<Stmt*>(s), static_cast<int>(numStmts));
        ++numStmts;
        for (; resolved + kEdgeLag < numEdges; ++resolved)
            resolve(resolved);
    }
    outStart[numStmts] = static_cast<int>(numEdges);
    for (; whole && resolved < numEdges; ++resolved)
        resolve(resolved);
    const bool startFirst = numStmts > 0 && stmts[0] == start();
    const long numLookups = numPending + (start() && !startFirst ? 1 : 0);
    if (whole && numLookups > 0 && !tableWanted && numLookups <= numStmts / 16) {
        unsigned size = 16;
        while (size < 2 * static_cast<unsigned long>(numLookups))
            size *= 2;
        wanted = scratch.take<Wanted>(size);
        wantedMask = size - 1;
        for (unsigned i = 0; i < size; ++i)
            wanted[i] = {~0u, -1};
        for (long p = 0; p < numPending + kDstAhead; ++p) {
            if (p < numPending)
                __builtin_prefetch(pendingDst[p]);
            if (const long d = p - kDstAhead; d >= 0 && d < numPending)
                wanted[wantedSlot(pendingDst[d]->serial())].serial = pendingDst[d]->serial();
        }
        if (start() && !startFirst)
            wanted[wantedSlot(start()->serial())].serial = start()->serial();
        for (long l = 0; l < numStmts; ++l)
            if (Wanted& w = wanted[wantedSlot(serials[l])]; w.serial == serials[l])
                w.place = static_cast<int>(l);
    } else if (whole && numLookups > 0) {
        for (long l = 0; l < numStmts; ++l)
            bySerial[serials[l]] = static_cast<int>(l);
        bySerialFilled = true;
    }
    for (long p = 0; whole && p < numPending + kDstAhead; ++p) {
        if (p < numPending)
            __builtin_prefetch(pendingDst[p]);
        const long d = p - kDstAhead;
        if (d < 0 || d >= numPending)
            continue;
        const long ti = placeOf(pendingDst[d]);
        if (ti < 0)
            whole = false;
        succ[pending[d]] = static_cast<int>(ti);
    }
    scratch.give(pendingDst);
    scratch.give(pending);
    int entry = -1;
    if (whole && start()) {
        entry = startFirst ? 0 : static_cast<int>(placeOf(start()));
        if (entry < 0)
            whole = false;
    }
    scratch.give(wanted);
    Array<Stmt*>* result = nullptr;
    if (whole) {
        // order's walk: out-ports in increasing order, the post-order reversed. keep's bit 2 marks a
        // statement reached.
        int* post = scratch.take<int>(numStmts);
        int numPost = 0;
        struct Frame {
            int stmt;
            int next; // the next out-edge slot to try
        };
        Frame* stack = scratch.take<Frame>(numStmts);
        int top = -1;
        if (entry >= 0) {
            keep[entry] |= 2;
            stack[++top] = {entry, outStart[entry]};
        }
        while (top >= 0) {
            Frame& f = stack[top];
            const int end = outStart[f.stmt + 1];
            int child = -1;
            while (f.next < end && child < 0) {
                const int t = succ[f.next++];
                if (t >= 0 && !(keep[t] & 2))
                    child = t;
            }
            if (child >= 0) {
                keep[child] |= 2;
                stack[++top] = {child, outStart[child]};
            } else {
                if (keep[f.stmt] & 1)
                    post[numPost++] = f.stmt;
                --top;
            }
        }
        result = new (aPool) Array<Stmt*>(aPool, numPost);
        Stmt** out = result->begin();
        for (int i = numPost - 1; i >= 0; --i)
            *out++ = stmts[post[i]];
        int* posOf = nullptr;
        if (aFlow) {
            if (scratch.holds(bySerial))
                bySerial = nullptr;
            posOf = fillFlow(aPool, aFlow, result, post, numPost, numStmts, keep, defs, serials, numIn, outStart,
                             edges, succ, ports, bySerial, tableWanted, aVisitor && aVisitor->releasesFlowWhole());
            bySerial = nullptr; // the flow's now
        }
        if (aPosOfListed) {
            if (!posOf) {
                posOf = tmpArray<int>(aPool, numStmts);
                for (long l = 0; l < numStmts; ++l)
                    if ((keep[l] & 3) != 3)
                        posOf[l] = -1;
                for (int k = 0; k < numPost; ++k)
                    posOf[post[k]] = numPost - 1 - k;
            }
            *aPosOfListed = posOf;
            *aNumListed = static_cast<int>(numStmts);
        } else {
            mempool_recycle(posOf);
        }
        scratch.give(stack);
        scratch.give(post);
    }
    scratch.give(ports);
    scratch.give(serials);
    scratch.give(numIn);
    scratch.give(defs);
    scratch.give(succ);
    scratch.give(edges);
    scratch.give(bySerial);
    scratch.give(keep);
    scratch.give(outStart);
    scratch.give(stmts);
    return result;
}

Array<Stmt*>* Cfg::order(MemPool* aPool, Stmt* aEntry, Stmt* aExit, StmtFilter aInside,
                         const void* aData) const {
    // A graph that fits the last cache level (some 30 MB) is walked faster over its edges, and so is
    // one whose list was put in another order: the list need not follow memory then.
    if (aEntry && aEntry == start() && !aExit && !aInside && fNumNodes >= kNodeListOrderMin && !fRelinked)
        if (Array<Stmt*>* a = orderFromNodeList(aPool))
            return a;
    PlainStack<Stmt*> post(aPool);
    {
        // Iterative depth-first search; out-ports are tried in increasing order, so the reversed
        // post-order lists higher out-ports first. What the walk needs of a statement is taken into its
        // frame when the statement is reached: by the time the walk comes back to it, the subtree
        // below has usually pushed the statement out of the cache.
        struct Frame {
            Stmt* stmt;
            Edge* const* ports; // a list of many ports; null for one, which is in fOne
            Edge* one;
            int port;   // the next out-port to try
            int numOut; // 0 for the exit: the walk stops there
            bool keep;  // not marked for deletion
        };
        const unsigned seen = newWalkStamp();
        PlainStack<Frame> stack(aPool);
        auto reach = [&](Stmt* aStmt) {
            stamp(aStmt, seen);
            const int numOut = aStmt == aExit ? 0 : aStmt->numOutEdges();
            Edge* const* many = numOut > 1 ? aStmt->portArray(aStmt->fOut) : nullptr;
            stack.push({aStmt, many, numOut == 1 ? aStmt->outPort(0) : nullptr, 0, numOut,
                        !aStmt->markedForDeletion()});
        };
        auto portOf = [](const Frame& aFrame) { return aFrame.ports ? aFrame.ports[aFrame.port] : aFrame.one; };
        if (aEntry)
            reach(aEntry);
        // The frames below the top are resumed in stack order once their subtrees are done, and each
        // resumes at a port fixed until then: when a pop brings the walk nearer to one, what it will read
        // there is asked for in stages (the port's edge, then the edge's destination), so that these
        // reads overlap instead of each waiting for memory in turn.
        constexpr int kPortAhead = 12, kEdgeAhead = 8, kDstAhead = 4;
        auto resumeAhead = [&]() {
            const int top = stack.size() - 1;
            if (top - kPortAhead >= 0) {
                const Frame& f = stack.at(top - kPortAhead);
                if (f.port < f.numOut && f.ports)
                    __builtin_prefetch(f.ports + f.port);
            }
            if (top - kEdgeAhead >= 0) {
                const Frame& f = stack.at(top - kEdgeAhead);
                if (f.port < f.numOut)
                    if (const Edge* e = portOf(f))
                        __builtin_prefetch(e);
            }
            if (top - kDstAhead >= 0) {
                const Frame& f = stack.at(top - kDstAhead);
                if (f.port < f.numOut)
                    if (const Edge* e = portOf(f))
                        __builtin_prefetch(&e->dst()->fStamp);
            }
        };
        while (!stack.isEmpty()) {
            Frame& f = stack.top();
            Stmt* child = nullptr;
            while (f.port < f.numOut && !child) {
                Edge* e = portOf(f);
                ++f.port;
                if (e && !stamped(e->dst(), seen) && (!aInside || aInside(e->dst(), aData)))
                    child = e->dst();
            }
            if (child) {
                reach(child);
            } else {
                if (f.keep)
                    post.push(f.stmt);
                stack.pop();
                resumeAhead();
            }
        }
    }
    Array<Stmt*>* result = new (aPool) Array<Stmt*>(aPool, post.size());
    Stmt** out = result->begin();
    for (int i = post.size() - 1; i >= 0; --i)
        *out++ = post.at(i);
    return result;
}

Array<Stmt*>* Cfg::topologicalFromList(MemPool* aPool, StmtListVisitor& aVisitor, int** aPosOfListed,
                                       int* aNumListed, OrderedFlow* aFlow) const {
    if (!canOrderFromList())
        return nullptr;
    return orderFromNodeList(aPool, aFlow, &aVisitor, aPosOfListed, aNumListed);
}

Array<Stmt*>* Cfg::topological(MemPool* aPool) const {
    return order(aPool, start(), nullptr);
}

Array<Stmt*>* Cfg::topologicalSegment(MemPool* aPool, Stmt* aEntry, Stmt* aExit) const {
    return order(aPool, aEntry, aExit);
}

Array<Stmt*>* Cfg::topologicalWithin(MemPool* aPool, Stmt* aEntry, StmtFilter aInside,
                                     const void* aData) const {
    return order(aPool, aEntry, nullptr, aInside, aData);
}

OrderedFlow Cfg::topologicalFlow(MemPool* aPool) const {
    OrderedFlow f;
    if (start() && fNumNodes >= kNodeListOrderMin && !fRelinked && orderFromNodeList(aPool, &f))
        return f;
    // Read from the statements in order: the ones ahead are asked for while this one is read, and, once
    // a statement ahead has come in, its out-edges.
    Array<Stmt*>* order = this->order(aPool, start(), nullptr);
    const int n = order->size();
    Stmt* const* top = order->begin();
    startFlow(f, aPool, order, n, fNextSerial, nullptr);
    long cap = n + n / 2 + 16, slots = 0;
    f.fSuccEdge = tmpArray<Edge*>(aPool, cap);
    Stmt** dsts = tmpArray<Stmt*>(aPool, cap);
    f.fSuccPort = tmpArray<int>(aPool, cap);
    constexpr int kAhead = 12, kEdgesAhead = 6;
    for (int i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const char* ahead = reinterpret_cast<const char*>(top[i + kAhead]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        if (i + kEdgesAhead < n) {
            const Stmt* ahead = top[i + kEdgesAhead];
            for (int k = 0; k < ahead->numOutEdges(); ++k)
                __builtin_prefetch(ahead->outPort(k));
        }
        const Stmt* s = top[i];
        f.fDef[i] = s->def();
        f.fSerial[i] = s->serial();
        if (s->serial() < fNextSerial)
            f.fPosBySerial[s->serial()] = i;
        f.fNumIn[i] = s->numInEdges();
        f.fSuccStart[i] = static_cast<int>(slots);
        const int out = s->numOutEdges();
        if (slots + out > cap) {
            const long grown = 2 * cap + out;
            growArray(aPool, f.fSuccEdge, slots, grown);
            growArray(aPool, dsts, slots, grown);
            growArray(aPool, f.fSuccPort, slots, grown);
            cap = grown;
        }
        for (int k = 0; k < out; ++k, ++slots) {
            Edge* e = s->outPort(k);
            f.fSuccEdge[slots] = e;
            dsts[slots] = e ? e->dst() : nullptr;
            f.fSuccPort[slots] = e ? e->dstInIndex() : -1;
        }
    }
    f.fSuccStart[n] = static_cast<int>(slots);
    // Every destination of a reached statement is reached; one outside the order still answers -1.
    f.fSucc = tmpArray<int>(aPool, slots);
    for (long j = 0; j < slots; ++j) {
        const Stmt* d = dsts[j];
        f.fSucc[j] = d ? f.position(d, d->serial()) : -1;
        if (f.fSucc[j] < 0)
            f.fSuccPort[j] = -1;
    }
    mempool_recycle(dsts);
    return f;
}

void OrderedFlow::release() {
    mempool_recycle(fDef);
    if (!fOneBlock) {
        mempool_recycle(fSerial);
        mempool_recycle(fNumIn);
        mempool_recycle(fSuccStart);
        mempool_recycle(fSuccEdge);
        mempool_recycle(fSucc);
        mempool_recycle(fSuccPort);
    }
    mempool_recycle(fPosBySerial);
    *this = OrderedFlow{fOrder};
}

Array<Stmt*>* Cfg::topologicalRev(MemPool* aPool) const {
    Array<Stmt*>* a = order(aPool, start(), nullptr);
    a->reverse();
    return a;
}

void Cfg::clearAllNodeFlags(std::uint32_t aFlags) {
    for (Node* n = firstNode(); n; n = n->next())
        n->clearFlags(aFlags);
    touch();
}

} // namespace CG

CG::Cfg* cg_cfg_create(CG_Ctx* aCtx) {
    return CG::Cfg::create(aCtx);
}

void cg_cfg_destroy(CG::Cfg* aCfg) {
    CG::Cfg::destroy(aCfg);
}

CG::Edge* cg_edge_create(CG::Cfg* aCfg, CG::Stmt* aSrc, int aSrcIndex, CG::Stmt* aDst, int aDstIndex) {
    return aCfg->connect(aSrc, aSrcIndex, aDst, aDstIndex);
}

CG::Edge* cg_edge_connect_edges(CG::Edge* aFirst, CG::Edge* aSecond) {
    if (!aFirst || !aSecond || aFirst == aSecond)
        return aFirst;
    CG::Cfg* cfg = aFirst->cfg();
    CG::Stmt* dst = aSecond->dst();
    const int dstIndex = aSecond->dstInIndex();
    cfg->disconnect(aSecond);
    if (aFirst->dst() && aFirst->dst()->inEdge(aFirst->dstInIndex()) == aFirst)
        cfg->redirectDst(aFirst, dst, dstIndex);
    return aFirst;
}

int cg_cfg_complexity(const CG::Cfg* aCfg) {
    int sum = 0;
    for (CG::Node* n = aCfg ? aCfg->firstNode() : nullptr; n; n = n->next())
        if (!n->markedForDeletion())
            sum += n->def() ? n->def()->fComplexity : 1;
    return sum;
}

namespace CG {

void Cfg::addMemoryUse(CfgMemory& aMemory) const {
    for (const Node* n = firstNode(); n; n = n->next()) {
        const unsigned long long bytes =
            n->blockUnits() ? mempool_sized_block_bytes(n->blockUnits() * 8ull) : mempool_block_bytes(n);
        aMemory.fNodes += bytes;
        ++aMemory.fNumNodes;
        aMemory.fClassBytes[n->nodeClass()] += bytes;
        ++aMemory.fClassCount[n->nodeClass()];
        if (n->slotsInArray())
            aMemory.fSlots += mempool_block_bytes(n->slotBlock());
        if (n->fBits & Node::kHasAux)
            if (const auto* a = auxTable()->fByNode.getEntry(n))
                aMemory.fAux += mempool_block_bytes(a->fValue.fWords);
        if (const Stmt* s = Stmt::cast(n)) {
            if (Stmt::manyPorts(s->inWord()))
                aMemory.fPorts += mempool_block_bytes(s->portBlock(s->inWord()));
            if (Stmt::manyPorts(s->fOut))
                aMemory.fPorts += mempool_block_bytes(s->portBlock(s->fOut));
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (s->outPort(i)) {
                    aMemory.fEdges += mempool_sized_block_bytes(sizeof(Edge));
                    ++aMemory.fNumEdges;
                }
        }
    }
}

} // namespace CG

namespace CG {

Node* Cfg::createNodeInPlaceOf(Node* aOld, int aOp) {
    const CG_NodeDef* def = cg_ctx_def(fCtx, aOp);
    if (!def) {
        client_assertion_failed(kCfgPath, __LINE__, "cg_ctx_def(ctx, op) != nullptr");
        return nullptr;
    }
    return createNodeInPlaceOf(aOld, def);
}

} // namespace CG
