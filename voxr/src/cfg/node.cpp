// Nodes and statements: data slots, consumers, ports.

#include "voxr/cfg/cfg.hpp"

#include "nodeaux.hpp"
#include "../base/ctxinternals.hpp"
#include "../tag/tagregistry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/cfg/loopbounds.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

namespace {
constexpr const char* kNodePath = "voxr/export/include/voxr/cfg/node";

template <class T> T* allocSlots(MemPool* aPool, int aCount) {
    T* slots =
        static_cast<T*>(mempool_alloc_fast(aPool, sizeof(T) * static_cast<unsigned long long>(aCount)));
    std::memset(static_cast<void*>(slots), 0, sizeof(T) * static_cast<size_t>(aCount));
    return slots;
}
} // namespace

// The layout is what every statement pays for, several times over: keep it from growing unnoticed.
static_assert(sizeof(Node) <= 40 && sizeof(Expr) <= 40 && sizeof(VarExpr) <= 40 && sizeof(ConstExpr) <= 40 &&
                  sizeof(Stmt) <= 48 && sizeof(ExprStmt) <= 48 && sizeof(Edge) <= 24,
              "node layout grew");

namespace {
// The first block is there from the start, so that number 0 (no graph) reads null without a test.
Cfg* gFirstGraphBlock[kGraphBlockMask + 1] = {};
std::atomic<std::uint32_t> gNextGraphNumber{1};
// Numbers given back are taken again by the thread that gave them back. A graph dropped after the
// thread's list is gone (as the thread or the process ends) leaves its number unused.
thread_local bool tFreeNumbersGone = false;
struct FreeGraphNumbers {
    std::vector<std::uint32_t> numbers;
    ~FreeGraphNumbers() { tFreeNumbersGone = true; }
};
thread_local FreeGraphNumbers tFreeNumbers;
} // namespace

std::atomic<Cfg**> gGraphBlocks[kGraphBlocks] = {gFirstGraphBlock};

std::uint32_t takeGraphNumber(Cfg* aCfg) {
    std::uint32_t n;
    if (!tFreeNumbersGone && !tFreeNumbers.numbers.empty()) {
        n = tFreeNumbers.numbers.back();
        tFreeNumbers.numbers.pop_back();
    } else {
        n = gNextGraphNumber.fetch_add(1, std::memory_order_relaxed);
        if (n > kGraphNumberMask) {
            gNextGraphNumber.fetch_sub(1, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
    }
    std::atomic<Cfg**>& slot = gGraphBlocks[n >> kGraphBlockBits];
    Cfg** block = slot.load(std::memory_order_acquire);
    if (!block) {
        Cfg** fresh = new Cfg*[kGraphBlockMask + 1]();
        if (slot.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
            block = fresh;
        else
            delete[] fresh;
    }
    block[n & kGraphBlockMask] = aCfg;
    return n;
}

void giveGraphNumber(std::uint32_t aNumber) {
    if (aNumber == 0 || aNumber > kGraphNumberMask)
        return;
    Cfg** block = gGraphBlocks[aNumber >> kGraphBlockBits].load(std::memory_order_acquire);
    if (!block)
        return;
    block[aNumber & kGraphBlockMask] = nullptr;
    if (!tFreeNumbersGone)
        tFreeNumbers.numbers.push_back(aNumber);
}

Node::Node(Cfg* aCfg, const CG_NodeDef* aDef) : CG_Obj(CG_NODE) {
    keepTagsAside(nullptr);
    setKindBits(0);
    setOwnHalf(0, static_cast<std::int32_t>(aCfg->number()));
    // The graph is at hand, and a new node's slots are empty: the common cases take no lookup of it
    // and no edit (making the node counts as one).
    if (const std::uint16_t n = aCfg->defNumberOf(aDef); n < kFarDef)
        setKindBits(n);
    else
        keepDef(aDef);
    if (const int count = aDef->numInData(); count > 0 && count <= kInlineSlots)
        fBits = static_cast<std::uint8_t>((fBits & ~kCountMask) | (count << kCountShift));
    else if (count > 0)
        setNumInData(count);
    if (aDef->numAux() > 0)
        setAux(aDef->numAux() - 1, nullptr);
}

Node::~Node() {
    Cfg* g = cfg();
    // A classic operand record outlives no node: a later node at this address, in a graph at the
    // address of this one and with the same serial, would take it for its own. Most contexts have
    // none, which the graph tells without the node's way to its context.
    if (g && !g->fCtx->internals().classicOperands.empty())
        CG::cg_node_clear_classic_inputs(this);
    if (slotsInArray())
        mempool_recycle(slotBlock());
    if ((fBits & kHasAux) && g && g->auxTable()) {
        NodeAuxWords words;
        if (g->auxTable()->fByNode.remove(this, &words))
            mempool_recycle(words.fWords);
    }
    if (hasAsideTags())
        Cfg::dropTagsOf(g, this);
    if (outSlot() == kFarSlot)
        setOutSlotSlow(-1);
    dropFarLinks();
}

int Node::farOutIndex() const {
    const NodeAuxTable* table = cfg() ? cfg()->auxTable() : nullptr;
    const auto* e = table ? table->fFarSlots.getEntry(this) : nullptr;
    return e ? e->fValue : -1;
}

void Node::setOutSlotSlow(int aIndex) {
    Cfg* g = cfg();
    if (outSlot() == kFarSlot && g && g->auxTable())
        g->auxTable()->fFarSlots.remove(this);
    if (unsigned(aIndex + 1) < kFarSlot) {
        setOutSlot(static_cast<std::uint8_t>(aIndex + 1));
        return;
    }
    tableAside()->fFarSlots.put(this, aIndex);
    setOutSlot(kFarSlot);
}

NodeAuxTable* Node::auxTable(bool aMake) const {
    Cfg* g = cfg();
    return aMake ? g->madeAuxTable() : g->auxTable();
}

Node* Node::farAt(const Cfg* aCfg, const void* aKey) {
    if (const Cfg::FarLinks* f = aCfg->fFarLinks)
        for (int i = 0; i < Cfg::kInlineFarLinks; ++i)
            if (f->fOf[i] == aKey)
                return f->fTo[i];
    const auto* e = aCfg->auxTable() ? aCfg->auxTable()->fFarLinks.getEntry(aKey) : nullptr;
    return e ? e->fValue : nullptr;
}

void Node::putFar(Cfg* aCfg, const void* aKey, Node* aTo) {
    Cfg::FarLinks* f = aCfg->madeFarLinks();
    for (int i = 0; i < Cfg::kInlineFarLinks; ++i)
        if (!f->fOf[i]) {
            f->fOf[i] = aKey, f->fTo[i] = aTo;
            return;
        }
    aCfg->madeAuxTable()->fFarLinks.put(aKey, aTo);
}

void Node::dropFar(Cfg* aCfg, const void* aKey) {
    if (Cfg::FarLinks* f = aCfg->fFarLinks)
        for (int i = 0; i < Cfg::kInlineFarLinks; ++i)
            if (f->fOf[i] == aKey) {
                f->fOf[i] = nullptr, f->fTo[i] = nullptr;
                return;
            }
    if (aCfg->auxTable())
        aCfg->auxTable()->fFarLinks.remove(aKey);
}

Node* Node::farLinked(const void* aLink) const {
    const Cfg* g = cfg();
    return g ? farAt(g, aLink) : nullptr;
}

void Node::setLinkedSlow(std::int32_t& aLink, Node* aTo) {
    Cfg* g = cfg();
    if (aLink == kFarLink)
        dropFar(g, &aLink);
    aLink = aTo ? nearLink(aTo) : 0;
    if (!aTo || aLink != 0)
        return;
    putFarAside(&aLink, aTo);
    aLink = kFarLink;
}

void Node::setShortLinkedSlow(std::int16_t& aLink, Node* aTo) {
    Cfg* g = cfg();
    if (aLink == kFarShortLink)
        dropFar(g, &aLink);
    const std::int32_t d = aTo ? nearLink(aTo) : 0;
    if (!aTo || (d > kFarShortLink && d <= INT16_MAX && d != 0)) {
        aLink = static_cast<std::int16_t>(d);
        return;
    }
    putFarAside(&aLink, aTo);
    aLink = kFarShortLink;
}

const CG_NodeDef* Node::otherDef() const {
    if (kindBits() != kFarDef)
        return cfg()->defByNumber(kindBits());
    const auto* e = cfg()->auxTable()->fFarDefs.getEntry(this);
    return e ? e->fValue : nullptr;
}

void Node::keepDef(const CG_NodeDef* aDef) {
    Cfg* g = cfg();
    if (kindBits() == kFarDef && g->auxTable())
        g->auxTable()->fFarDefs.remove(this);
    const std::uint16_t n = g->defNumberOf(aDef);
    setKindBits(n < kFarDef ? n : kFarDef);
    if (n < kFarDef)
        return;
    tableAside()->fFarDefs.put(this, aDef);
}

Node* Node::farNeighbour(int aSide) const { return farAt(cfg(), farNeighbourKey(aSide)); }

void Node::dropFarNeighbour(std::int16_t& aLink, int aSide) {
    aLink = 0;
    dropFar(cfg(), farNeighbourKey(aSide));
}

void Node::setNeighbourSlow(std::int16_t& aLink, int aSide, Node* aTo) {
    if (aLink == kFarNeighbour)
        dropFarNeighbour(aLink, aSide);
    const std::int32_t d = aTo ? nearLink(aTo) : 0;
    if (!aTo || (d > kFarNeighbour && d <= INT16_MAX && d != 0)) {
        aLink = static_cast<std::int16_t>(d);
        return;
    }
    aLink = kFarNeighbour;
    putFarAside(farNeighbourKey(aSide), aTo);
}

void Node::dropFarLinks() {
    // Nearly every node has none: its own fields tell, without the graph.
    if (!hasFarLinks())
        return;
    if (fPrevLink == kFarNeighbour)
        dropFarNeighbour(fPrevLink, kPrevSide);
    if (fNextLink == kFarNeighbour)
        dropFarNeighbour(fNextLink, kNextSide);
    NodeAuxTable* table = cfg() ? cfg()->auxTable() : nullptr;
    if (table && kindBits() == kFarDef) {
        table->fFarDefs.remove(this);
        setKindBits(0);
    }
    if (table && fTypeNumber == kFarType) {
        table->fFarTypes.remove(this);
        fTypeNumber = 0;
    }
    Cfg* g = cfg();
    if (!g || (!g->fFarLinks && (!table || table->fFarLinks.size() == 0)))
        return;
    if (fOutLink == kFarShortLink)
        dropFar(g, &fOutLink), fOutLink = 0;
    if (slotsInArray() || (fBits & kLeafWord)) {
        if (fSlots.fLink == kFarLink)
            dropFar(g, &fSlots.fLink), fSlots.fLink = 0;
        return;
    }
    for (std::int16_t& link : fSlots.fInline)
        if (link == kFarShortLink)
            dropFar(g, &link), link = 0;
}

TagList** Node::asideTagSlot(bool aMake) const {
    return Cfg::tagWordOf(cfg(), this, aMake);
}

CG_Ctx* Node::ctx() const {
    return cfg() ? cfg()->ctx() : nullptr;
}

Fcn* Node::fcn() const {
    return cfg() ? cfg()->fcn() : nullptr;
}

void Node::setDef(const CG_NodeDef* aDef) {
    keepDef(aDef);
    if (aDef->numInData() >= 0 && aDef->numInData() != numInData())
        setNumInData(aDef->numInData());
    markCfgDirty();
}

// The operands are in a pool array from here on: aArray (of aCapacity), new, or with null the one in
// place, whose slots past the old count come back empty.
void Node::useSlotArray(Node** aArray, int aCapacity, int aOld, int aCount) {
    if (aArray) {
        setLinked(fSlots.fLink, reinterpret_cast<Node*>(aArray));
        heapHead()->fCapacity = aCapacity;
    } else {
        Node** array = slotArray();
        for (int i = aOld; i < aCount; ++i)
            array[i] = nullptr;
    }
    heapHead()->fCount = aCount;
    fBits |= kCountMask;
}

// Moves the operands between the node and a pool array as the count crosses kInlineSlots, and grows
// the array by doubling. Slots past the old count come back empty; the caller has detached those past
// the new one.
void Node::resizeSlots(int aCount) {
    if (fBits & kLeafWord) {
        resizeLeafSlots(aCount);
        return;
    }
    const int old = numInData();
    const bool inArray = slotsInArray();
    if (aCount <= kInlineSlots) {
        if (inArray) {
            Node** array = slotArray();
            // An operand beyond the short reach keeps the operands in the array.
            for (int i = 0; i < aCount; ++i)
                if (!inShortReach(array[i])) {
                    useSlotArray(nullptr, 0, old, aCount);
                    return;
                }
            HeapHead* head = heapHead();
            // The word held the link to the array.
            setLinked(fSlots.fLink, nullptr);
            fBits = static_cast<std::uint8_t>((fBits & ~kCountMask) | (aCount << kCountShift));
            for (int i = 0; i < aCount; ++i)
                setShortLinked(fSlots.fInline[i], array[i]);
            mempool_recycle(head);
        } else {
            for (int i = old; i < aCount; ++i)
                setShortLinked(fSlots.fInline[i], nullptr);
            fBits = static_cast<std::uint8_t>((fBits & ~kCountMask) | (aCount << kCountShift));
        }
        return;
    }
    if (!inArray || aCount > heapHead()->fCapacity)
        moveSlotsToArray(old, aCount);
    else
        useSlotArray(nullptr, 0, old, aCount);
}

// The operands (aOld of them) go to a new pool array of room for aCount or more.
void Node::moveSlotsToArray(int aOld, int aCount) {
    const bool inArray = slotsInArray();
    // With the head, each array is a power of two words.
    int capacity = !inArray ? 2 * kInlineSlots - 1 : heapHead()->fCapacity;
    while (capacity < aCount)
        capacity = 2 * capacity + 1;
    Node** block = allocSlots<Node*>(cfg()->pool(), capacity + 1);
    Node** array = block + 1;
    for (int i = 0; i < aOld; ++i)
        array[i] = slotAt(i);
    if (inArray)
        mempool_recycle(heapHead());
    else
        for (std::int16_t& link : fSlots.fInline)
            setShortLinked(link, nullptr);
    useSlotArray(array, capacity, aOld, aCount);
}

// An operand beyond the short reach of a node that keeps its operands in itself: they move to an
// array, whose slots are whole addresses.
void Node::setFarSlot(int aIndex, Node* aOperand) {
    const int count = numInData();
    moveSlotsToArray(count, count);
    slotArray()[aIndex] = aOperand;
}

// A leaf's operands, if any, are in an array; its word stays in the block before the array's head.
void Node::resizeLeafSlots(int aCount) {
    const int old = numInData();
    if (aCount == 0) {
        if (old > 0) {
            void** block = static_cast<void**>(slotBlock());
            fBits = static_cast<std::uint8_t>(fBits & ~kCountMask);
            setLinkedWord(fSlots.fLink, block[0]);
            mempool_recycle(block);
        }
        return;
    }
    if (old == 0 || aCount > heapHead()->fCapacity) {
        // With the word and the head, each block is a power of two words.
        int capacity = old == 0 ? 2 : heapHead()->fCapacity;
        while (capacity < aCount)
            capacity = 2 * capacity + 2;
        void** block = allocSlots<void*>(cfg()->pool(), capacity + 2);
        Node** array = reinterpret_cast<Node**>(block + 2);
        if (old == 0) {
            block[0] = linkedWord(fSlots.fLink);
        } else {
            void** oldBlock = static_cast<void**>(slotBlock());
            block[0] = oldBlock[0];
            Node** from = slotArray();
            for (int i = 0; i < old; ++i)
                array[i] = from[i];
            mempool_recycle(oldBlock);
        }
        useSlotArray(array, capacity, old, aCount);
    } else {
        useSlotArray(nullptr, 0, old, aCount);
    }
}

void Node::holdLeafWord() {
    // Just made: the slots the definition gave are empty.
    const int count = numInData();
    if (count)
        resizeSlots(0);
    fSlots.fLink = 0;
    fBits |= kLeafWord;
    if (count)
        resizeSlots(count);
}

void Node::detachOperand(int aIndex) {
    Node* old = slotAt(aIndex);
    if (old && old->outData() == this && old->outDataDstIndex() == aIndex)
        old->setOut(nullptr, -1);
    setSlotAt(aIndex, nullptr);
}

void Node::setNumInData(int aCount) {
    if (aCount < 0) {
        client_assertion_failed(kNodePath, __LINE__, "aCount >= 0");
        return;
    }
    for (int i = aCount, n = numInData(); i < n; ++i)
        detachOperand(i);
    resizeSlots(aCount);
    markCfgDirty();
}

void Node::setInData(int aIndex, Node* aOperand) {
    // A tree being built: an operand that no node holds goes into an empty slot kept in the node, within
    // a short link's reach. Nothing is detached, so the general case's checks have nothing to do.
    if (const int n = (fBits & kCountMask) >> kCountShift;
        n != kManyOperands && static_cast<unsigned>(aIndex) < static_cast<unsigned>(n) && !(fBits & kLeafWord) &&
        fSlots.fInline[aIndex] == 0 && aOperand && aOperand != this && aOperand->outSlot() == 0 &&
        inShortReach(aOperand) && !aOperand->isStmt()) [[likely]] {
        aOperand->setOut(this, aIndex);
        setShortLinked(fSlots.fInline[aIndex], aOperand);
        markCfgDirty();
        return;
    }
    if (aIndex < 0) {
        client_assertion_failed(kNodePath, __LINE__, "aIndex >= 0");
        return;
    }
    if (aOperand == this) {
        client_assertion_failed(kNodePath, __LINE__, "aOperand != this");
        return;
    }
    // An operand is an expression: a statement has no consumer's word to take the link.
    if (aOperand && aOperand->isStmt()) {
        client_assertion_failed(kNodePath, __LINE__, "!aOperand->isStmt()");
        return;
    }
    if (aIndex >= numInData())
        setNumInData(aIndex + 1);
    if (slotAt(aIndex) == aOperand)
        return;
    detachOperand(aIndex);
    if (aOperand) {
        // A node has one consumer: it leaves the slot it held before.
        Node* oldConsumer = aOperand->outData();
        if (oldConsumer && oldConsumer->inData(aOperand->outDataDstIndex()) == aOperand)
            oldConsumer->setSlotAt(aOperand->outDataDstIndex(), nullptr);
        aOperand->setOut(this, aIndex);
    }
    setSlotAt(aIndex, aOperand);
    markCfgDirty();
}

int Node::appendInData(Node* aOperand) {
    const int index = numInData();
    setNumInData(index + 1);
    setInData(index, aOperand);
    return index;
}

void* Node::leafWordSlow() const {
    return !slotsInArray() ? linkedWord(fSlots.fLink) : static_cast<void**>(slotBlock())[0];
}

Node* Node::inDataInArray(int aIndex) const {
    return aIndex >= 0 && aIndex < heapHead()->fCount ? slotArray()[aIndex] : nullptr;
}

int Node::inDataIndex(const Node* aOperand) const {
    const int n = numInData();
    if (slotsInArray()) {
        Node** array = slotArray();
        for (int i = 0; i < n; ++i)
            if (array[i] == aOperand)
                return i;
        return -1;
    }
    for (int i = 0; i < n; ++i)
        if (shortLinked(fSlots.fInline[i]) == aOperand)
            return i;
    return -1;
}

std::uint32_t Expr::farTypeIndex() const {
    const NodeAuxTable* table = auxTable(false);
    const auto* e = table ? table->fFarTypes.getEntry(this) : nullptr;
    return e ? e->fValue : 0;
}

void Expr::setTypeIndexSlow(std::uint32_t aIndex) {
    if (NodeAuxTable* table = auxTable(false); fTypeNumber == kFarType && table)
        table->fFarTypes.remove(this);
    if (aIndex < kFarType) {
        fTypeNumber = static_cast<std::uint16_t>(aIndex);
        return;
    }
    tableAside()->fFarTypes.put(this, aIndex);
    fTypeNumber = kFarType;
}

std::uint32_t Expr::typeIndexOf(Type* aType) const {
    return aType ? cfg()->typeIndexOf(aType) : 0;
}

std::uint8_t Expr::modesIndexOf(const MathModes& aModes) const {
    return cfg()->modesIndexOf(aModes);
}

bool Expr::sameTables(const Expr* aOther) const {
    return cfg() == aOther->cfg() || cfg()->ctx() == aOther->cfg()->ctx();
}

Type* Node::inDataType(int aIndex) const {
    Node* operand = inData(aIndex);
    return operand ? operand->type() : nullptr;
}

void SeseStmt::remove() {
    cfg()->removeStmt(this);
}

Stmt* Node::rootStmt() const {
    const Node* n = this;
    while (n && !n->isStmt())
        n = n->outData();
    return const_cast<Stmt*>(static_cast<const Stmt*>(n));
}

namespace {
const NodeAuxWords* auxOf(const Node* aNode, const NodeAuxTable* aTable) {
    const auto* e = aTable ? aTable->fByNode.getEntry(aNode) : nullptr;
    return e ? &e->fValue : nullptr;
}
} // namespace

int Node::numAux() const {
    const NodeAuxWords* a = (fBits & kHasAux) && cfg() ? auxOf(this, cfg()->auxTable()) : nullptr;
    return a ? a->fCount : 0;
}

void* Node::aux(int aIndex) const {
    const NodeAuxWords* a = (fBits & kHasAux) && cfg() ? auxOf(this, cfg()->auxTable()) : nullptr;
    return a && aIndex >= 0 && aIndex < a->fCount ? a->fWords[aIndex] : nullptr;
}

void Node::setAux(int aIndex, void* aValue) {
    if (aIndex < 0) {
        client_assertion_failed(kNodePath, __LINE__, "aIndex >= 0");
        return;
    }
    auto& table = tableAside()->fByNode;
    if (!table.getEntry(this))
        table.put(this, NodeAuxWords());
    NodeAuxWords& a = table.getEntry(this)->fValue;
    fBits |= kHasAux;
    if (aIndex >= a.fCount) {
        const int count = aIndex + 1;
        void** words = allocSlots<void*>(cfg()->pool(), count);
        if (a.fCount)
            std::memcpy(words, a.fWords, sizeof(void*) * static_cast<size_t>(a.fCount));
        mempool_recycle(a.fWords);
        a.fWords = words;
        a.fCount = count;
    }
    a.fWords[aIndex] = aValue;
    markCfgDirty();
}

namespace {
// A single-value call of an intrinsic whose effects say it computes from its arguments alone. Calls of
// other functions keep counting as effects: a summary of a body says nothing of whether the body ends
// or of the checks in it. A multi-output call stores its results, which is an effect of its own.
bool isPureIntrinsicCall(const Node* aCall) {
    if (aCall->op() != CORE_CALL)
        return false;
    const Node* callee = aCall->inData(0);
    while (callee && (callee->op() == CORE_MATRIX_EXPAND || callee->op() == CORE_MATRIX_STATIC_EXPAND))
        callee = callee->inData(0);
    const ConstExpr* c = ConstExpr::cast(callee);
    const IntrinsicFcn* f = c ? IntrinsicFcn::cast(c->value()) : nullptr;
    return f && EffectTools::isPure(f);
}
// A division marked to break on a zero divisor stops the run there: an effect, unless the divisor is a
// constant that stays non-zero in the division's type. Floating divisions do not break.
bool isTrappingDivision(const Node* aNode) {
    const Expr* e = static_cast<const Expr*>(aNode);
    if (!e->breakpointOnDivBy0())
        return false;
    const Type* t = e->type();
    if (SingleType::isa(t) || DoubleType::isa(t))
        return false;
    const ConstExpr* c = ConstExpr::cast(aNode->inData(1));
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    const QuasiNumericType* qt = QuasiNumericType::cast(t);
    return !(q && !q->isZero() && qt && q->fitsIn(qt));
}
} // namespace

bool AbstractCallExpr::isElementwise() const {
    const Node* c = callee();
    return c && (c->op() == CORE_MATRIX_EXPAND || c->op() == CORE_MATRIX_STATIC_EXPAND);
}

bool MatrixSubExpr::irregularIndexing() const {
    for (int d = 0; d < numDimensions(); ++d) {
        const Expr* s = subscript(d);
        if (s && MatrixType::isa(s->type()))
            return true;
    }
    return false;
}

namespace {
// The answer by class and code: 1 or 0, or -1 where the node decides (by its callee, by its divisor).
constexpr int effectOfKind(NodeClassId aClass, int aOp) {
    if (nodeClassDerivesFrom(aClass, NC_AbstractCallExpr) || aOp == CORE_DIV)
        return -1;
    // Statements that stop the run, print or emit text of their own are effects where they stand.
    if (aOp == CORE_INTEGER_OVERFLOW || aOp == CORE_DIVIDE_BY_ZERO || aOp == CORE_UNSAFE_ENUM ||
        aOp == CORE_DISPLAY || aOp == CORE_LITERAL_TEXT)
        return 1;
    // An init statement stores its value in its variable, as an assignment does.
    return opIsAssignment(aOp) || aOp == CORE_INIT || (aOp >= CORE_PRE_INCR && aOp <= CORE_POST_DECR) ||
           nodeClassDerivesFrom(aClass, NC_CheckExpr);
}
// op.def's classes: gBuiltinNodeClasses is filled only once a definition is asked for.
constexpr NodeClassId kBuiltinClassOf[] = {
#define CG_OP(code, name, cls, label, arity, dispatch) NC_##cls,
#include "voxr/cfg/op.def"
};
} // namespace
constinit const BuiltinShallowEffects gBuiltinShallowEffects = [] {
    BuiltinShallowEffects t{};
    for (int k = 0; k < kNumBuiltinNodeDefs; ++k)
        t.fOf[k] = static_cast<std::int8_t>(effectOfKind(kBuiltinClassOf[k], kFirstCoreOp + k));
    return t;
}();

bool Node::nodeDecidesSideEffects() const {
    const unsigned kind = kindBits();
    const int known = kind < kNumBuiltinNodeDefs ? gBuiltinShallowEffects.fOf[kind] : effectOfKind(nodeClass(), op());
    if (known >= 0)
        return known != 0;
    return AbstractCallExpr::isa(this) ? !isPureIntrinsicCall(this) : isTrappingDivision(this);
}

bool Node::hasSideEffects() const {
    if (hasSideEffectsShallow())
        return true;
    // Iterative: operand trees can be deep. The stack's storage goes back to the graph's pool.
    GrowableArray<const Node*> stack(cfg()->pool());
    for (int i = 0; i < numInData(); ++i)
        if (Node* operand = slotAt(i))
            stack.append(operand);
    while (!stack.isEmpty()) {
        const Node* n = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        if (n->hasSideEffectsShallow())
            return true;
        for (int i = 0; i < n->numInData(); ++i)
            if (const Node* operand = n->slotAt(i))
                stack.append(operand);
    }
    return false;
}

void Node::copyNodeAttributes(const Node* aFrom) {
    copy(aFrom);
    for (int i = 0, n = aFrom->numAux(); i < n; ++i)
        setAux(i, aFrom->aux(i));
}

namespace {
// How a copy takes the attributes of a node of each class: as Expr does (flags, tags, auxiliary words,
// modes, type), as a leaf that adds only its word, or through the class's own copyNodeAttributes. Read
// from the classes themselves, so that one that copies a field of its own goes the virtual way.
enum CopyWay : std::uint8_t { kCopyVirtual, kCopyPlain, kCopyLeafWord };
template <class Cls, class As> constexpr bool copiesAs() {
    return std::is_same_v<decltype(&Cls::copyNodeAttributes), decltype(&As::copyNodeAttributes)>;
}
template <class Cls> constexpr CopyWay copyWayOf() {
    if constexpr (!std::is_base_of_v<Expr, Cls>)
        return kCopyVirtual;
    else if constexpr (copiesAs<Cls, Expr>())
        return kCopyPlain;
    else if constexpr (copiesAs<Cls, VarExpr>() || copiesAs<Cls, ConstExpr>() || copiesAs<Cls, SizeofExpr>() ||
                       copiesAs<Cls, SymbolicSizeExpr>())
        return kCopyLeafWord;
    else
        return kCopyVirtual;
}
constexpr CopyWay kCopyWay[NC_NumClasses] = {
    kCopyVirtual,
#define CG_NODE_CLASS(cls, parent, visited) copyWayOf<cls>(),
#include "voxr/cfg/nodeclass.def"
};
} // namespace

bool Expr::copyAttributesQuickly(const Node* aFrom) {
    // Most copied nodes have no tags, no auxiliary words and their type in the node: what copy() and
    // the class's copyNodeAttributes would do is then a few stores (a clone stays in its graph, so the
    // numbers of types and modes hold). The flags go as copyFlagsFrom takes them, counting no edit.
    const CopyWay way = kCopyWay[aFrom->nodeClass()];
    const bool leaf = (aFrom->fBits & kLeafWord) != 0;
    if (way == kCopyVirtual || aFrom->hasAsideTags() || (aFrom->fBits & kHasAux) || aFrom->fTypeNumber == kFarType ||
        leaf != (way == kCopyLeafWord) || fTypeNumber == kFarType)
        return false;
    const Expr* from = static_cast<const Expr*>(aFrom);
    CG_Obj::assignFlags(from->flags() & kPublicFlagMask);
    fModesIndex = from->fModesIndex;
    fTypeNumber = from->fTypeNumber;
    if (leaf)
        putLeafWord(from->leafWord());
    return true;
}

Expr* Expr::clone() const {
    // Iterative copy: each entry is an original node and the copy whose slot receives its copy.
    struct Item {
        const Node* fFrom;
        Node* fInto;
        int fSlot;
    };
    Cfg* g = cfg();
    // Most trees are small: their stack stays on the frame, with no pool block made and given back.
    NodeStack<Item, 16> stack;
    Expr* root = nullptr;
    stack.push({this, nullptr, -1});
    while (!stack.empty()) {
        const Item item = stack.pop();
        // A check is built as the class of its kind.
        const CheckExpr* check = CheckExpr::cast(item.fFrom);
        Node* copy = check && check->builtKind() >= 0 ? g->createCheck(check->checkKind())
                                                      : g->createNode(item.fFrom->def());
        if (!static_cast<Expr*>(copy)->copyAttributesQuickly(item.fFrom))
            copy->copyNodeAttributes(item.fFrom);
        const int count = item.fFrom->numInData();
        if (copy->numInData() < count)
            copy->setNumInData(count);
        if (!item.fInto) {
            root = Expr::cast(copy);
        } else if (Node* into = item.fInto; !into->slotsInArray() && into->inShortReach(copy)) [[likely]] {
            // A copy made just now into an empty slot of its consumer, itself made just now in the same
            // pool: setInData's tests have nothing to find. It counts the edit as setInData does.
            copy->setOut(into, item.fSlot);
            into->setShortLinked(into->fSlots.fInline[item.fSlot], copy);
            g->touch();
        } else {
            into->setInData(item.fSlot, copy);
        }
        if (count > 0 && !item.fFrom->slotsInArray()) {
            const std::int16_t* slots = item.fFrom->fSlots.fInline;
            for (int i = 0; i < count; ++i)
                if (const Node* operand = item.fFrom->shortLinked(slots[i]))
                    stack.push({operand, copy, i});
        } else {
            for (int i = 0; i < count; ++i)
                if (const Node* operand = item.fFrom->inData(i))
                    stack.push({operand, copy, i});
        }
    }
    return root;
}

void Expr::replaceWith(Node* aNew) {
    Node* consumer = outData();
    const int slot = outDataDstIndex();
    if (consumer && consumer->inData(slot) == this)
        consumer->setInData(slot, aNew);
}

void Node::markForDeletion() {
    CG_Obj::setFlags(kMarkedForDeletion);
    markCfgDirty();
}

void Node::changeFlags(std::uint32_t aFlags) {
    const bool wasMarked = markedForDeletion();
    CG_Obj::assignFlags(aFlags);
    if (markedForDeletion() != wasMarked)
        markCfgDirty();
}

void Node::markCfgDirty() {
    if (cfg())
        cfg()->touch();
}

// ---- statements

Stmt::Stmt(Cfg* aCfg, const CG_NodeDef* aDef) : Node(aCfg, aDef) {
    if (aDef->numInEdges() > 0)
        sizePorts(inWord(), aDef->numInEdges());
    if (aDef->numOutEdges() > 0)
        sizePorts(fOut, aDef->numOutEdges());
}

Stmt::~Stmt() {
    releasePorts(inWord());
    releasePorts(fOut);
}

bool Stmt::isBasicBlockEntry() const {
    if (StartStmt::isa(this) || EndStmt::isa(this) || MergeStmt::isa(this) || numInEdges() != 1)
        return true;
    const Stmt* p = pred(0);
    return !p || p->numOutEdges() != 1;
}

bool Stmt::isBasicBlockEnd() const {
    if (EndStmt::isa(this) || numOutEdges() != 1)
        return true;
    const Stmt* s = succ(0);
    return !s || s->isBasicBlockEntry();
}

Stmt* Stmt::pred(int aIndex) const {
    Edge* e = inEdge(aIndex);
    return e ? e->src() : nullptr;
}

Stmt* Stmt::succ(int aIndex) const {
    Edge* e = outEdge(aIndex);
    return e ? e->dst() : nullptr;
}

int Stmt::predOutPort(int aIndex) const {
    Edge* e = inEdge(aIndex);
    return e ? e->srcOutIndex() : -1;
}

int Stmt::succInPort(int aIndex) const {
    Edge* e = outEdge(aIndex);
    return e ? e->dstInIndex() : -1;
}

void Stmt::setPortsSlow(std::int32_t& aPorts, void* aTo, std::int32_t aForm, std::int32_t aNone) {
    // A far port's entry goes before the word is written over.
    if (farPorts(aPorts))
        dropFar(cfg(), &aPorts);
    aPorts = aNone;
    if (!aTo)
        return;
    const std::intptr_t d = reinterpret_cast<char*>(aTo) - reinterpret_cast<char*>(this);
    if (nearPorts(d)) {
        aPorts = static_cast<std::int32_t>(d / 8 * 4) | aForm;
        return;
    }
    putFarAside(&aPorts, static_cast<Node*>(aTo));
    aPorts = kFarPorts | aForm;
}

void Stmt::releasePorts(std::int32_t& aPorts) {
    if (manyPorts(aPorts))
        mempool_recycle(portBlock(aPorts));
    setPorts(aPorts, nullptr, 0, 0);
}

// A list of one port is the statement's own link; a longer one is a pool array of exactly its ports
// (made anew for every new port and for a list of two: statements rarely gain ports), after their
// count from three ports on.
void Stmt::resizePorts(std::int32_t& aPorts, int aNewCount) {
    if (aNewCount < 0) {
        client_assertion_failed(kNodePath, __LINE__, "aCount >= 0");
        return;
    }
    for (int i = aNewCount; i < count(aPorts); ++i)
        if (Edge* e = port(aPorts, i))
            cfg()->disconnect(e);
    sizePorts(aPorts, aNewCount);
    markCfgDirty();
}

// The ports past aNewCount hold no edge.
void Stmt::sizePorts(std::int32_t& aPorts, int aNewCount) {
    const int old = count(aPorts);
    if (aNewCount <= 1) {
        Edge* first = aNewCount == 1 && old >= 1 ? port(aPorts, 0) : nullptr;
        if (manyPorts(aPorts))
            mempool_recycle(portBlock(aPorts));
        setPorts(aPorts, first, 0, aNewCount == 1 ? kOneEmptyPort : 0);
        return;
    }
    const std::int32_t form = aNewCount == 2 ? kPortArray : kCountedPorts;
    if (aNewCount > old || (aPorts & kCountedPorts) != form) {
        const int aside = form == kCountedPorts ? 1 : 0;
        Edge** many = allocSlots<Edge*>(cfg()->pool(), aNewCount + aside) + aside;
        for (int i = 0; i < std::min(old, aNewCount); ++i)
            many[i] = port(aPorts, i);
        if (manyPorts(aPorts))
            mempool_recycle(portBlock(aPorts));
        setPorts(aPorts, many, form, 0);
    }
    if (form == kCountedPorts)
        portArray(aPorts)[-1] = reinterpret_cast<Edge*>(static_cast<std::uintptr_t>(aNewCount));
}

void Stmt::setNumInEdges(int aCount) {
    resizePorts(inWord(), aCount);
}

void Stmt::setNumOutEdges(int aCount) {
    resizePorts(fOut, aCount);
}

void IfStmt::swapTrueFalseSucc() {
    Edge* t = trueEdge();
    Edge* f = falseEdge();
    Cfg* g = cfg();
    Stmt* tDst = t ? t->dst() : nullptr;
    Stmt* fDst = f ? f->dst() : nullptr;
    const int tIn = t ? t->dstInIndex() : -1;
    const int fIn = f ? f->dstInIndex() : -1;
    if (t)
        g->disconnect(t);
    if (f)
        g->disconnect(f);
    if (fDst)
        g->connect(this, kTruePort, fDst, fIn);
    if (tDst)
        g->connect(this, kFalsePort, tDst, tIn);
}

int SwitchStmt::addCase(Expr* aLabel) {
    if (numInData() == 0)
        setNumInData(1);
    const int k = appendInData(aLabel);
    if (numOutEdges() < k + 1)
        setNumOutEdges(k + 1);
    return k;
}

bool isSsaPhiStmt(const Stmt* aStmt) {
    const ExprStmt* s = ExprStmt::cast(aStmt);
    const AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
    return a && SSAPhiExpr::isa(a->inData(1));
}

Stmt* skipSsaPhiStmts(Stmt* aStmt) {
    // Bounded by the graph's size: a cycle of phi statements alone would be no graph of a function.
    for (int n = aStmt ? aStmt->cfg()->numNodes() : 0; aStmt && n > 0 && isSsaPhiStmt(aStmt); --n)
        aStmt = aStmt->succ(0);
    return aStmt;
}

AbstractForExitStmt* AbstractForEntryStmt::abstractForExitStmt() const {
    return AbstractForExitStmt::cast(skipSsaPhiStmts(succ()));
}

ForExitStmt* ForEntryStmt::forExitStmt() const {
    return ForExitStmt::cast(skipSsaPhiStmts(succ()));
}

bool ParallelForEntryStmt::isRegionMarkerCall(const Node* aExpr) {
    const LibraryFcn* f = LibraryFcn::cast(ExprTools::calledFcn(Expr::cast(aExpr)));
    return f && f->intrinsic() == kRegionMarkerCode;
}

bool ParallelForEntryStmt::isParallelIntrinsicCall(const Node* aExpr, int aRegion) {
    if (!isRegionMarkerCall(aExpr))
        return false;
    const AbstractCallExpr* c = AbstractCallExpr::cast(aExpr);
    const ConstExpr* r = c->numInputs() > 0 ? ConstExpr::cast(c->input(0)) : nullptr;
    const QuasiNumericConst* q = r ? QuasiNumericConst::cast(r->value()) : nullptr;
    return q && q->toDoubleDeprecated() == aRegion;
}

ParallelForExitStmt* ParallelForEntryStmt::forExitStmt() const {
    return ParallelForExitStmt::cast(skipSsaPhiStmts(succ()));
}

AbstractForEntryStmt* AbstractForExitStmt::forEntry() const {
    Stmt* s = pred();
    for (int n = s ? s->cfg()->numNodes() : 0; s && n > 0 && isSsaPhiStmt(s); --n)
        s = s->pred();
    return AbstractForEntryStmt::cast(s);
}

void ParallelForEntryStmt::setAuxFlag(int aIndex, bool aOn) {
    if (auxFlag(aIndex) != aOn || aIndex >= numAux())
        setAux(aIndex, aOn ? reinterpret_cast<void*>(std::uintptr_t{1}) : nullptr);
}

ParallelVarClassifierStmt* ParallelForEntryStmt::findClassifier(const Var* aVar) const {
    Edge* e = bodyEntryEdge();
    for (Stmt* s = e ? e->dst() : nullptr; s && s != this; s = s->succ()) {
        ParallelVarClassifierStmt* c = ParallelVarClassifierStmt::cast(s);
        if (!c)
            break;
        if (!c->markedForDeletion() && c->getClassifiedVar() == aVar)
            return c;
    }
    return nullptr;
}

ParallelVarClassifierStmt* ParallelForEntryStmt::classifyLoopVar(Var* aVar, int aSharing) {
    if (ParallelVarClassifierStmt* c = findClassifier(aVar)) {
        if (c->getClassification() != aSharing)
            c->setClassification(aSharing);
        return c;
    }
    Edge* at = bodyEntryEdge();
    if (!at || !cfg()) {
        client_assertion_failed(kNodePath, __LINE__, "bodyEntryEdge() != 0");
        return nullptr;
    }
    // After the classifiers already there, so that they stand in the order they were made.
    while (ParallelVarClassifierStmt::isa(at->dst()) && at->dst() != this)
        at = at->dst()->outEdge(0);
    NodeFactory nf(cfg());
    auto* c = ParallelVarClassifierStmt::cast(nf.newNode(CORE_PARALLEL_VAR_CLASSIFIER));
    c->setInData(0, nf.varExpr(aVar));
    c->setClassification(aSharing);
    cfg()->insertStmt(at, c);
    return c;
}

Var* ParallelVarClassifierStmt::getClassifiedVar() const {
    Expr* e = ExprTools::skipCastsAndReshapes(getExpr());
    if (DerefExpr::isa(e))
        e = ExprTools::skipCastsAndReshapes(Expr::cast(e->inData(0)));
    VarExpr* v = VarExpr::cast(e);
    return v ? v->var() : nullptr;
}

Edge* AbstractForEntryStmt::bodyEntryEdge() const {
    AbstractForExitStmt* exit = abstractForExitStmt();
    return exit ? exit->bodyEntryEdge() : nullptr;
}

Edge* AbstractForEntryStmt::loopExitEdge() const {
    AbstractForExitStmt* exit = abstractForExitStmt();
    return exit ? exit->loopExitEdge() : nullptr;
}

Stmt* AbstractForEntryStmt::loopSucc() const {
    Edge* e = loopExitEdge();
    return e ? e->dst() : nullptr;
}

namespace {
bool constantValue(const Expr* aExpr, double& aValue) {
    const ConstExpr* c = ConstExpr::cast(aExpr);
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q || !q->fitsInDouble())
        return false;
    aValue = q->toDoubleDeprecated();
    return true;
}
} // namespace

Size64 AbstractForEntryStmt::getNumIterations() const {
    double start, step, end;
    if (!constantValue(indexStart(), start) || !constantValue(indexStep(), step) ||
        !constantValue(indexEnd(), end) || step == 0)
        return Size64::unknown();
    const double n = std::floor((end - start) / step) + 1;
    if (!(n > 0))
        return Size64(0);
    if (n >= 9.2e18)
        return Size64::unknown();
    return Size64(static_cast<std::int64_t>(n));
}

namespace {
// Integers up to 2^52 in magnitude: their sums and differences are exact doubles too.
constexpr double kExactLimit = 4503599627370496.0;

struct LoopInterval {
    double lo = 0, hi = 0;
    bool contains(const LoopInterval& aIn) const { return lo <= aIn.lo && aIn.hi <= hi; }
};

bool integerTypeRange(const Type* aType, LoopInterval& aRange) {
    const IntegerType* t = IntegerType::cast(aType);
    if (!t)
        return false;
    // Up to 53 bits the limits are exact doubles, computed here without the exact arithmetic.
    if (const int bits = t->numBits(); bits >= 1 && bits <= 53) {
        const double top = std::ldexp(1.0, t->isSigned() ? bits - 1 : bits);
        aRange = t->isSigned() ? LoopInterval{-top, top - 1} : LoopInterval{0, top - 1};
        return true;
    }
    aRange = {t->minToDouble(), t->maxToDouble()};
    return true;
}

bool readConstant(const QuasiNumericConst* aConst, double& aValue) {
    if (!aConst->fitsInDouble())
        return false;
    aValue = aConst->toDoubleDeprecated();
    return true;
}

// The values a bound may have: an integer constant, or what its integer type holds (through casts that
// keep their operand's values and negations), narrowed for a remainder or a mask by a constant.
bool boundRange(const Expr* aExpr, AbstractForEntryStmt::BoundReader aRead, void* aCookie,
                LoopInterval& aRange) {
    if (!aExpr)
        return false;
    if (const ConstExpr* c = ConstExpr::cast(aExpr)) {
        const QuasiNumericConst* q = QuasiNumericConst::cast(c->value());
        double v = 0;
        if (!q || !(aRead ? aRead(aCookie, q, v) : readConstant(q, v)) || v != std::floor(v) ||
            std::fabs(v) > kExactLimit)
            return false;
        aRange = {v, v};
        return true;
    }
    LoopInterval own;
    if (!integerTypeRange(aExpr->type(), own) || own.lo < -kExactLimit || own.hi > kExactLimit)
        return false;
    aRange = own;
    const int op = aExpr->op();
    LoopInterval in;
    if (op == CORE_CAST) {
        if (boundRange(Expr::cast(aExpr->inData(0)), aRead, aCookie, in) && own.contains(in))
            aRange = in;
    } else if (op == CORE_UMINUS) {
        if (boundRange(Expr::cast(aExpr->inData(0)), aRead, aCookie, in) && own.contains({-in.hi, -in.lo}))
            aRange = {-in.hi, -in.lo};
    } else if ((op == CORE_MOD || op == CORE_BIT_AND) &&
               boundRange(Expr::cast(aExpr->inData(1)), aRead, aCookie, in) && in.lo == in.hi) {
        // A remainder is smaller than its divisor, whichever way it rounds; a mask that is not negative
        // is no larger than itself.
        const double m = std::fabs(in.lo);
        if (op == CORE_MOD && m > 0)
            aRange = {std::max(own.lo, 1 - m), std::min(own.hi, m - 1)};
        else if (op == CORE_BIT_AND && in.lo >= 0)
            aRange = {std::max(own.lo, 0.0), std::min(own.hi, in.lo)};
    }
    return true;
}

// What a counted loop's bounds give, when they are known.
struct LoopBounds {
    LoopInterval index, step, start, end, stepValues;
    bool constantStep = false;

    bool read(const AbstractForEntryStmt* aLoop, AbstractForEntryStmt::BoundReader aRead, void* aCookie) {
        // The range's parts are taken once: each of the loop's accessors reads its operands again.
        const VectorExpr* range = VectorExpr::cast(aLoop->indexVectorExpr());
        const Expr* stepExpr = range ? range->step() : nullptr;
        // The run tells a constant step from any other by the node, not by its value.
        constantStep = stepExpr && stepExpr->op() == CORE_CONST;
        return integerTypeRange(aLoop->indexType(), index) && stepExpr &&
               integerTypeRange(stepExpr->type(), step) &&
               boundRange(range->start(), aRead, aCookie, start) &&
               boundRange(range->end(), aRead, aCookie, end) &&
               boundRange(stepExpr, aRead, aCookie, stepValues) && index.contains(start) &&
               index.contains(end);
    }
    // A constant step of 0 counts upwards; any other zero step stops the loop at once.
    bool mayGoUp() const { return stepValues.hi > 0 || (constantStep && stepValues.hi == 0); }
    bool mayGoDown() const { return stepValues.lo < 0; }
    bool neverRunsBody() const {
        return !(mayGoUp() && start.lo <= end.hi) && !(mayGoDown() && start.hi >= end.lo);
    }
    // Every index value met, the one that passes the end included, fits the index's and the step's
    // types: nothing wraps, so a step that is not 0 passes the end.
    bool runsFinitely() const {
        if (neverRunsBody())
            return true;
        if (constantStep && stepValues.lo == 0)
            return false;
        const double lo = std::max(index.lo, step.lo), hi = std::min(index.hi, step.hi);
        if (mayGoUp() && start.lo <= end.hi && !(start.lo >= lo && end.hi + stepValues.hi <= hi))
            return false;
        if (mayGoDown() && start.hi >= end.lo && !(start.hi <= hi && end.lo + stepValues.lo >= lo))
            return false;
        return true;
    }
};
} // namespace

Type* AbstractForEntryStmt::indexType() const {
    if (Var* v = indexVar())
        return v->type();
    const Expr* index = indexExpr();
    const PointerType* p = index ? PointerType::cast(index->type()) : nullptr;
    return p ? p->base() : nullptr;
}

bool AbstractForEntryStmt::neverRunsBody(BoundReader aRead, void* aCookie) const {
    LoopBounds b;
    return b.read(this, aRead, aCookie) && b.neverRunsBody();
}

bool AbstractForEntryStmt::runsFinitely(BoundReader aRead, void* aCookie) const {
    if (!vector())
        return indexVectorExpr() != nullptr;
    LoopBounds b;
    return b.read(this, aRead, aCookie) && b.runsFinitely();
}

bool cg_for_never_runs_body(const AbstractForEntryStmt* aLoop, AbstractForEntryStmt::BoundReader aRead,
                            void* aCookie, bool& aFinite) {
    LoopBounds b;
    const bool known = b.read(aLoop, aRead, aCookie);
    // As runsFinitely: a range that is no vector runs over a value's elements.
    aFinite = !VectorExpr::cast(aLoop->indexVectorExpr()) ? aLoop->indexVectorExpr() != nullptr
                                                           : known && b.runsFinitely();
    return known && b.neverRunsBody();
}

bool AbstractForEntryStmt::bodyIsEmpty() const {
    Edge* e = bodyEntryEdge();
    return e && e->dst() == this;
}

// A node's or an edge's tags are a word of the graph's table, made at its first tag; the word stays
// where it is while the object lives.
TagList** Cfg::tagWord(const CG_Obj* aObj, bool aMake) {
    NodeAuxTable* aux = aMake ? madeAuxTable() : auxTable();
    if (!aux)
        return nullptr;
    auto& table = aux->fTagsByObj;
    if (const auto* e = table.getEntry(aObj))
        return e->fValue;
    if (!aMake)
        return nullptr;
    auto** word = static_cast<TagList**>(mempool_alloc_sized(pool(), sizeof(TagList*)));
    *word = nullptr;
    table.put(aObj, word);
    return word;
}

void Cfg::dropTagsOf(Cfg* aCfg, CG_Obj* aObj) {
    TagList** word = tagWordOf(aCfg, aObj, false);
    if (!word)
        return;
    if (*word) // the handlers are told while the tags can still be found
        TagRegistry::dropAll(aObj);
    aCfg->auxTable()->fTagsByObj.remove(aObj);
    mempool_recycle_sized(aCfg->pool(), word, sizeof(TagList*));
}

Edge::~Edge() {
    if (hasAsideTags())
        Cfg::dropTagsOf(cfg(), this);
    if (fFar)
        if (Cfg* g = cfg(); g && g->auxTable())
            g->auxTable()->fFarEdges.remove(this);
}

Stmt* Edge::farEnd(int aWhich) const {
    const Cfg* g = cfg();
    const auto* e = g && g->auxTable() ? g->auxTable()->fFarEdges.getEntry(this) : nullptr;
    return e ? e->fValue.fEnd[aWhich] : nullptr;
}

int Edge::farIndex(int aWhich) const {
    const Cfg* g = cfg();
    const auto* e = g && g->auxTable() ? g->auxTable()->fFarEdges.getEntry(this) : nullptr;
    return e ? e->fValue.fIndex[aWhich] : 0;
}

// An edge goes far once and stays so: its ends and port numbers move to the graph's table, and its tag
// word then holds the graph.
void Edge::goFar(Cfg* aCfg) {
    aCfg->madeAuxTable();
    FarEdge far;
    far.fEnd[0] = src();
    far.fEnd[1] = dst();
    far.fIndex[0] = srcOutIndex();
    far.fIndex[1] = dstInIndex();
    aCfg->auxTable()->fFarEdges.put(this, far);
    setKindBits(0);
    fDstIndex = 0;
    fFar = 1;
    keepTagsAside(aCfg);
}

void Edge::setEndFar(Cfg* aCfg, int aWhich, Stmt* aTo) {
    if (!fFar)
        goFar(aCfg);
    aCfg->auxTable()->fFarEdges.getEntry(this)->fValue.fEnd[aWhich] = aTo;
}

void Edge::setFarIndex(Cfg* aCfg, int aWhich, int aIndex) {
    Cfg* g = aCfg ? aCfg : cfg();
    if (!fFar)
        goFar(g);
    g->auxTable()->fFarEdges.getEntry(this)->fValue.fIndex[aWhich] = aIndex;
}

TagList** Edge::asideTagSlot(bool aMake) const {
    return Cfg::tagWordOf(cfg(), this, aMake);
}

CG_Ctx* Edge::ctx() const {
    Cfg* g = cfg();
    return g ? g->ctx() : nullptr;
}

Edge* OutPort::connect(const InPort& aTo) const {
    if (!fStmt || !aTo.stmt()) {
        client_assertion_failed(kNodePath, __LINE__, "!isNull() && !aTo.isNull()");
        return nullptr;
    }
    return fStmt->cfg()->connect(fStmt, fIndex, aTo.stmt(), aTo.index());
}

} // namespace CG

namespace CG {

namespace {

// The matrix types of a cast's two sides, looking through one pointer on each side.
bool castMatrixSides(const CastExpr* aCast, const MatrixType*& aDst, const MatrixType*& aSrc) {
    const Type* dst = aCast->type();
    const Type* src = aCast->expr() ? aCast->expr()->type() : nullptr;
    if (!dst || !src)
        return false;
    const bool dstPtr = PointerType::isa(dst);
    if (dstPtr != PointerType::isa(src))
        return false;
    if (dstPtr) {
        dst = static_cast<const AddressType*>(dst)->base();
        src = static_cast<const AddressType*>(src)->base();
    }
    aDst = MatrixType::cast(dst);
    aSrc = MatrixType::cast(src);
    return aDst && aSrc && aDst->base()->equals(aSrc->base());
}

} // namespace

bool CastExpr::isNoop() const {
    const Type* src = expr() ? expr()->type() : nullptr;
    return type() && src && type()->equals(src);
}

bool CastExpr::isReshaping() const {
    const MatrixType* dst = nullptr;
    const MatrixType* src = nullptr;
    if (!castMatrixSides(this, dst, src) || !StaticMatrixType::isa(dst) || !StaticMatrixType::isa(src))
        return false;
    return dst->numElements() == src->numElements() && !isNoop();
}

bool CastExpr::isDmtConversion() const {
    const MatrixType* dst = nullptr;
    const MatrixType* src = nullptr;
    if (!castMatrixSides(this, dst, src))
        return false;
    return (DynamicMatrixType::isa(dst) || DynamicMatrixType::isa(src)) && !isNoop();
}

} // namespace CG
