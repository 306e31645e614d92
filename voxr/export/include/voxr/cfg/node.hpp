#pragma once
// Nodes of the control-flow graph: statements (control flow, with control edges) and expressions
// (operand trees hanging from the in-data slots of statements).
//
// A node has numbered in-data slots (a slot may be empty) holding its operands, and one consumer: the
// node whose slot holds it (outData(), at outDataDstIndex()). Nodes and their slot arrays live in the
// pool of their graph and go with it. Every structural edit bumps the graph's modification count.
//
// The C++ classes follow the class tree of nodeclass.def; isa/cast test the class of the node's
// definition, so a library definition of a code can give it another class.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "voxr/base/size64.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/nodedef.hpp"
#include "voxr/obj/obj.hpp"

namespace CG {

class Cfg;
class Edge;
class Stmt;
struct NodeAuxTable;
class Type;
class Var;
class Const;
class QuasiNumericConst;
class Fcn;
class Scope;
class SymbolicSize;

// The graphs by their numbers (see Cfg::number), in blocks that never move once made: a graph made or
// dropped on one thread leaves alone what another thread reads of its own graphs. Number 0 is none.
constexpr unsigned kGraphBlockBits = 12;
constexpr std::uint32_t kGraphBlockMask = (1u << kGraphBlockBits) - 1;
// A node keeps the number in 24 bits of its own word (see Node::cfg).
constexpr unsigned kGraphNumberBits = 24;
constexpr std::uint32_t kGraphNumberMask = (1u << kGraphNumberBits) - 1;
constexpr unsigned kGraphBlocks = 1u << (kGraphNumberBits - kGraphBlockBits);
extern std::atomic<Cfg**> gGraphBlocks[kGraphBlocks];

// Whether a node of a built-in definition is an effect of its own, by the definition's number: 1 or 0, or
// -1 where the node decides (a call by its callee, a division by its divisor). See hasSideEffectsShallow.
struct BuiltinShallowEffects {
    std::int8_t fOf[kNumBuiltinNodeDefs];
};
extern const BuiltinShallowEffects gBuiltinShallowEffects;

class Node : public CG_Obj {
  public:
    // Flag (flag view) of a node that was replaced or is to be deleted: walks skip it with its
    // operands and compaction frees it.
    static constexpr std::uint32_t kMarkedForDeletion = 0x200000;
    // Flags (flag view) by which the front end asks for an operation's overflow, or its division by
    // zero, to be detected at run time.
    static constexpr std::uint32_t kOverflowCheck = 0x1000;
    static constexpr std::uint32_t kDivByZeroCheck = 0x2000;

    Node(Cfg* aCfg, const CG_NodeDef* aDef);
    ~Node() override;

    CG_Ctx* ctx() const override;
    int id() const override { return CG_NODE; }
    const char* getTopClassName() const override { return "CG::Node"; }

    // The definition is kept as its number, in the bits of the object's kind: a built-in one's place in
    // the built-in table, a registered one's place (from kNumBuiltinNodeDefs on) in its context's table
    // (see Cfg::defByNumber). Any other (a copy made for this node, or a number those bits cannot hold)
    // is kFarDef here and stands in the graph's table.
    const CG_NodeDef* def() const {
        const unsigned n = kindBits();
        return n < kNumBuiltinNodeDefs ? &gBuiltinNodeDefs[n] : otherDef();
    }
    // The definition's number (see def()): below kNumBuiltinNodeDefs its place in the built-in table.
    unsigned defNumber() const { return kindBits(); }
    // Changes the definition (same class expected); the in-data count follows a fixed arity.
    void setDef(const CG_NodeDef* aDef);
    int op() const {
        const unsigned n = kindBits();
        return n < kNumBuiltinNodeDefs ? kFirstCoreOp + int(n) : otherDef()->op();
    }
    const char* opName() const { return def()->name(); }
    const char* opLabel() const { return def()->label(); }
    NodeClassId nodeClass() const {
        const unsigned n = kindBits();
        return n < kNumBuiltinNodeDefs ? gBuiltinNodeClasses[n] : otherDef()->nodeClass();
    }
    // The graph is kept as its number (see Cfg::number), the low 24 bits of the own word's first half.
    Cfg* cfg() const {
        const auto n = static_cast<std::uint32_t>(ownHalf(0)) & kGraphNumberMask;
        return gGraphBlocks[n >> kGraphBlockBits].load(std::memory_order_relaxed)[n & kGraphBlockMask];
    }
    Fcn* fcn() const;
    // Number given by the graph at creation; unique within the graph. The second half of the own word.
    unsigned serial() const { return static_cast<unsigned>(ownHalf(1)); }

    // In-data.
    int numInData() const {
        const int n = (fBits & kCountMask) >> kCountShift;
        return n != kManyOperands ? n : heapHead()->fCount;
    }
    Node* inData(int aIndex) const {
        const int n = (fBits & kCountMask) >> kCountShift;
        if (n != kManyOperands)
            return static_cast<unsigned>(aIndex) < static_cast<unsigned>(n) ? shortLinked(fSlots.fInline[aIndex]) : nullptr;
        return inDataInArray(aIndex);
    }
    // Puts aOperand into slot aIndex (growing the slots when needed). The old operand loses its
    // consumer; aOperand leaves the slot it was in before.
    void setInData(int aIndex, Node* aOperand);
    void setInput(int aIndex, Node* aOperand) { setInData(aIndex, aOperand); }
    int appendInData(Node* aOperand);
    void setNumInData(int aCount);
    // Slot of aOperand, or -1.
    int inDataIndex(const Node* aOperand) const;
    // The consumer and the slot it holds this node in.
    Node* outData() const { return outSlot() ? shortLinked(fOutLink) : nullptr; }
    int outDataDstIndex() const { return outSlot() != kFarSlot ? int(outSlot()) - 1 : farOutIndex(); }
    // The type of the node's (first) output: an expression's type; null for statements.
    inline Type* type() const;
    // The type of the operand in slot aIndex (null for an empty slot).
    Type* inDataType(int aIndex) const;
    // The statement whose operand tree holds this node (the node itself for a statement), or null.
    Stmt* rootStmt() const;

    // Auxiliary words (attributes some node kinds keep beside their operands). Few nodes have any, so
    // they live in a table of the graph rather than in every node.
    int numAux() const;
    void* aux(int aIndex) const;
    void* getAux(int aIndex) const { return aux(aIndex); }
    void setAux(int aIndex, void* aValue);

    // Whether evaluating the node itself writes memory, calls, or may trap (assignments, init statements,
    // increments, calls, checks, divisions that break on a zero divisor); hasSideEffects asks the same of
    // the node's whole operand tree.
    bool hasSideEffectsShallow() const {
        // The folds and the eliminations ask it of every operation of a tree: a built-in kind's answer
        // is one table load; calls, divisions and library kinds ask the node.
        const unsigned kind = kindBits();
        if (kind < kNumBuiltinNodeDefs && gBuiltinShallowEffects.fOf[kind] >= 0)
            return gBuiltinShallowEffects.fOf[kind] != 0;
        return nodeDecidesSideEffects();
    }
    bool hasSideEffects() const;

    // Takes the attributes of a node of the same class: public flags, tags, auxiliary words and the
    // class's own fields (never operands or edges). Node classes with fields extend it.
    virtual void copyNodeAttributes(const Node* aFrom);

    void markForDeletion();
    bool markedForDeletion() const { return flagsTest(kMarkedForDeletion); }
    void markCfgDirty();
    // The flag edits of CG_Obj; a change of the deletion mark (which walks and analyses heed) counts as
    // an edit of the graph.
    void setFlags(std::uint32_t aFlags) { changeFlags(flags() | aFlags); }
    void clearFlags(std::uint32_t aFlags) { changeFlags(flags() & ~aFlags); }
    void assignFlags(std::uint32_t aFlags) { changeFlags(aFlags); }

    // The graph's list of all its nodes, in creation order.
    Node* next() const { return listNeighbour(fNextLink, kNextSide); }
    Node* prev() const { return listNeighbour(fPrevLink, kPrevSide); }

    bool isStmt() const { return nodeClassDerivesFrom(nodeClass(), NC_Stmt); }

    static bool isa(const Node* aNode) { return aNode != nullptr; }
    static Node* cast(Node* aNode) { return aNode; }
    static const Node* cast(const Node* aNode) { return aNode; }

  protected:
    // A class of leaves (nodes without operands) keeps its one word (the variable, the constant) in the
    // room of the operand slots: its constructor calls holdLeafWord. Given operands all the same, such
    // a node keeps them in an array whose block holds the word before the array's head.
    void holdLeafWord();
    // Kept small enough to stay inline: the variable and constant reads are the passes' most frequent.
    [[gnu::always_inline]] void* leafWord() const {
        if (!slotsInArray() && fSlots.fLink != kFarLink) [[likely]]
            return fSlots.fLink ? reinterpret_cast<char*>(const_cast<Node*>(this)) + std::intptr_t(fSlots.fLink) * 8 : nullptr;
        return leafWordSlow();
    }
    void* leafWordSlow() const;
    // The word alone, no edit counted (a copy's attributes).
    void putLeafWord(void* aWord) {
        if (!slotsInArray())
            setLinkedWord(fSlots.fLink, aWord);
        else
            static_cast<void**>(slotBlock())[0] = aWord;
    }
    void setLeafWord(void* aWord) {
        putLeafWord(aWord);
        markCfgDirty();
    }

  private:
    friend class Cfg;
    friend class Expr;
    friend class Stmt;
    friend class VisitationMarker;
    // hasSideEffectsShallow beyond the built-in kinds' table.
    bool nodeDecidesSideEffects() const;
    // Most nodes have at most two operands: those stay in the node (as short links); more, or one
    // beyond a short link's reach, go to an array of the pool (a link in the slots' word), whose count
    // and capacity stand in the word before its first slot.
    static constexpr int kInlineSlots = 2;
    static constexpr std::uint8_t kHasAux = 1;
    // Bits 1..2 of fBits: the operand count while the operands stay in the node, kManyOperands once
    // they are in an array, whose count is the array's.
    static constexpr int kCountShift = 1;
    static constexpr std::uint8_t kCountMask = 3 << kCountShift;
    static constexpr int kManyOperands = 3;
    static_assert(kInlineSlots < kManyOperands);
    // Bits 3..6 of fBits: blockUnits(); bit 7: kLeafWord.
    static constexpr int kUnitsShift = 3;
    static constexpr std::uint8_t kUnitsMask = 0xf << kUnitsShift;
    static constexpr unsigned kMaxBlockUnits = 0xf;
    static constexpr std::uint8_t kLeafWord = 0x80;
    struct HeapHead {
        int fCapacity;
        int fCount;
    };
    static_assert(sizeof(HeapHead) == sizeof(Node*));
    union Slots {
        std::int16_t fInline[kInlineSlots];
        std::int32_t fLink; // the operand array, or a leaf's word (see holdLeafWord)
    };
    bool slotsInArray() const { return (fBits & kCountMask) == (kManyOperands << kCountShift); }
    Node** slotArray() const { return reinterpret_cast<Node**>(linked(fSlots.fLink)); }
    HeapHead* heapHead() const { return reinterpret_cast<HeapHead*>(slotArray()) - 1; }
    // The pool block of the operand array: its head, and before that a leaf's word.
    void* slotBlock() const { return reinterpret_cast<void**>(heapHead()) - ((fBits & kLeafWord) ? 1 : 0); }
    void resizeLeafSlots(int aCount);
    void useSlotArray(Node** aArray, int aCapacity, int aOld, int aCount);
    // Operand slot aIndex (below numInData()).
    Node* slotAt(int aIndex) const { return slotsInArray() ? slotArray()[aIndex] : shortLinked(fSlots.fInline[aIndex]); }
    // An operand beyond the short reach sends the operands to an array (see setFarSlot).
    void setSlotAt(int aIndex, Node* aOperand) {
        if (slotsInArray())
            slotArray()[aIndex] = aOperand;
        else if (inShortReach(aOperand)) [[likely]]
            setShortLinked(fSlots.fInline[aIndex], aOperand);
        else
            setFarSlot(aIndex, aOperand);
    }
    void setFarSlot(int aIndex, Node* aOperand);
    void moveSlotsToArray(int aOld, int aCount);
    void setOut(Node* aConsumer, int aIndex) {
        setShortLinked(fOutLink, aConsumer);
        if (unsigned(aIndex + 1) < kFarSlot && outSlot() != kFarSlot) [[likely]]
            setOutSlot(static_cast<std::uint8_t>(aIndex + 1));
        else
            setOutSlotSlow(aIndex);
    }
    // The consumer's slot in one byte, plus one (0: none), the top byte of the own word's first half.
    // A slot beyond its reach (a call or a list of hundreds of operands) is kFarSlot here and its index
    // is in the graph's table.
    static constexpr std::uint8_t kFarSlot = 0xff;
    std::uint8_t outSlot() const { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ownHalf(0)) >> kGraphNumberBits); }
    void setOutSlot(std::uint8_t aSlot) {
        setOwnHalf(0, static_cast<std::int32_t>((static_cast<std::uint32_t>(ownHalf(0)) & kGraphNumberMask) |
                                                (std::uint32_t(aSlot) << kGraphNumberBits)));
    }
    int farOutIndex() const;
    void setOutSlotSlow(int aIndex);
    // The block of a node made as a sized block, in eighths of its bytes (0: an ordinary pool block).
    unsigned blockUnits() const { return (fBits & kUnitsMask) >> kUnitsShift; }
    void changeFlags(std::uint32_t aFlags);
    TagList** asideTagSlot(bool aMake) const override;
    void resizeSlots(int aCount);
    void detachOperand(int aIndex);

    // A link to another node of the graph in 32 bits: its distance from this node in 8-byte units, 0 for
    // none. Nodes of one graph mostly lie close together in its pool; one beyond that reach (chunks the
    // allocator took from different regions) is kFarLink here and its address is in the graph's table.
    static constexpr std::int32_t kFarLink = INT32_MIN;
    Node* linked(const std::int32_t& aLink) const { return linkedAt(aLink, kFarLink); }
    // A link of either width: 0 for none, aFar for one whose address is in the graph's table.
    template <class Link>
    Node* linkedAt(const Link& aLink, Link aFar) const {
        if (aLink == 0)
            return nullptr;
        if (aLink != aFar) [[likely]]
            return reinterpret_cast<Node*>(reinterpret_cast<std::intptr_t>(this) + std::intptr_t(aLink) * 8);
        return farLinked(&aLink);
    }
    // The distance to aTo in 8-byte units when a near link can hold it, else 0.
    std::int32_t nearLink(const Node* aTo) const {
        const std::intptr_t d = reinterpret_cast<std::intptr_t>(aTo) - reinterpret_cast<std::intptr_t>(this);
        // A shift, not a division: d is a multiple of 8 where it counts, and every link made goes through here.
        const std::intptr_t units = d >> 3;
        return (d & 7) == 0 && units > INT32_MIN && units <= INT32_MAX ? static_cast<std::int32_t>(units) : 0;
    }
    void setLinked(std::int32_t& aLink, Node* aTo) {
        const std::int32_t d = aTo ? nearLink(aTo) : 0;
        if (aLink != kFarLink && (d != 0 || !aTo)) [[likely]]
            aLink = d;
        else
            setLinkedSlow(aLink, aTo);
    }
    Node* farLinked(const void* aLink) const;
    // The same in 16 bits (reach +-256 KiB), for the links of an expression to its operands and its
    // consumer, which the parser and the passes mostly make one right after the other.
    static constexpr std::int16_t kFarShortLink = INT16_MIN;
    Node* shortLinked(const std::int16_t& aLink) const { return linkedAt(aLink, kFarShortLink); }
    void setShortLinked(std::int16_t& aLink, Node* aTo) {
        const std::int32_t d = aTo ? nearLink(aTo) : 0;
        if (aLink != kFarShortLink && d > kFarShortLink && d <= INT16_MAX && (d != 0 || !aTo)) [[likely]]
            aLink = static_cast<std::int16_t>(d);
        else
            setShortLinkedSlow(aLink, aTo);
    }
    void setShortLinkedSlow(std::int16_t& aLink, Node* aTo);
    Node* inDataInArray(int aIndex) const;
    bool inShortReach(const Node* aTo) const {
        if (!aTo)
            return true;
        const std::int32_t d = nearLink(aTo);
        return d != 0 && d > kFarShortLink && d <= INT16_MAX;
    }
    // An expression's type number its two bytes cannot hold (see Expr::typeIndex).
    static constexpr std::uint16_t kFarType = 0xffff;

  protected:
    // The same links to other blocks of the graph's pool.
    void* linkedWord(const std::int32_t& aLink) const { return linked(aLink); }
    void setLinkedWord(std::int32_t& aLink, void* aTo) { setLinked(aLink, static_cast<Node*>(aTo)); }
    // The address a far link of this node stands for, and the table that keeps it (made when aMake).
    void* farWord(const std::int32_t* aLink) const { return farLinked(aLink); }
    NodeAuxTable* auxTable(bool aMake) const;

  private:
    void setLinkedSlow(std::int32_t& aLink, Node* aTo);
    // A definition number the kind's bits cannot hold, or none: the definition is in the graph's table.
    static constexpr std::uint16_t kFarDef = kKindMask;
    const CG_NodeDef* otherDef() const;
    void keepDef(const CG_NodeDef* aDef);
    void setSerial(unsigned aSerial) { setOwnHalf(1, static_cast<std::int32_t>(aSerial)); }
    // The neighbours in the creation-order list are nearly always made just before and after, a few
    // blocks away: their links are 16 bits of the same 8-byte units, and one beyond that reach is
    // kFarNeighbour here and its address in the graph (see Cfg::FarLinks).
    static constexpr std::int16_t kFarNeighbour = INT16_MIN;
    static constexpr int kPrevSide = 0;
    static constexpr int kNextSide = 1;
    Node* listNeighbour(std::int16_t aLink, int aSide) const {
        if (aLink == 0)
            return nullptr;
        if (aLink != kFarNeighbour) [[likely]]
            return reinterpret_cast<Node*>(reinterpret_cast<std::intptr_t>(this) + std::intptr_t(aLink) * 8);
        return farNeighbour(aSide);
    }
    void setListNeighbour(std::int16_t& aLink, int aSide, Node* aTo) {
        const std::int32_t d = aTo ? nearLink(aTo) : 0;
        if (aLink != kFarNeighbour && d > kFarNeighbour && d <= INT16_MAX && (d != 0 || !aTo)) [[likely]]
            aLink = static_cast<std::int16_t>(d);
        else
            setNeighbourSlow(aLink, aSide, aTo);
    }
    void setPrev(Node* aTo) { setListNeighbour(fPrevLink, kPrevSide, aTo); }
    void setNext(Node* aTo) { setListNeighbour(fNextLink, kNextSide, aTo); }
    void setNeighbourSlow(std::int16_t& aLink, int aSide, Node* aTo);
    void dropFarNeighbour(std::int16_t& aLink, int aSide);
    Node* farNeighbour(int aSide) const;
    // The graph's far links and far neighbours by key (a link's address, or farNeighbourKey: no two
    // alike): the first few in its small block (see Cfg::FarLinks), the rest in its table.
    static Node* farAt(const Cfg* aCfg, const void* aKey);
    static void putFar(Cfg* aCfg, const void* aKey, Node* aTo);
    static void dropFar(Cfg* aCfg, const void* aKey);
    // The key of a far neighbour in the graph: the node's address, plus one for the successor.
    const void* farNeighbourKey(int aSide) const { return reinterpret_cast<const char*>(this) + aSide; }
    // Takes the node's far links out of the graph's table (before the node goes).
    void dropFarLinks();
    // Whether a link of the node's own fields is in the graph's table; nearly every node has none.
    bool hasFarLinks() const {
        bool farSlots = (slotsInArray() || (fBits & kLeafWord)) && fSlots.fLink == kFarLink;
        if (!slotsInArray() && !(fBits & kLeafWord))
            for (std::int16_t link : fSlots.fInline)
                farSlots = farSlots || link == kFarShortLink;
        return fPrevLink == kFarNeighbour || fNextLink == kFarNeighbour || kindBits() == kFarDef ||
               fTypeNumber == kFarType || fOutLink == kFarShortLink || farSlots;
    }
    // Whether the node never kept anything in its graph's table (auxiliary words, tags, a far slot, link,
    // port, type or definition): its destructors then only give back its operand and port arrays (see
    // Cfg::deleteNode). Every way into the table goes through tableAside, putFarAside or a first aside
    // tag, which set the bit.
    bool keepsNothingAside() const { return !(rawFlags() & kRawKeptAside); }
    // What the node's own fields say it keeps there now (a statement's ports aside), for checks: never
    // true where keepsNothingAside holds.
    bool fieldsKeepAside() const {
        return (fBits & kHasAux) || hasAsideTags() || outSlot() == kFarSlot || hasFarLinks();
    }
    NodeAuxTable* tableAside() {
        setRawFlags(kRawKeptAside);
        return auxTable(true);
    }
    void putFarAside(const void* aKey, Node* aTo) {
        setRawFlags(kRawKeptAside);
        putFar(cfg(), aKey, aTo);
    }

    // The object's own word holds the graph's number, the consumer's slot and the serial, its kind's
    // bits the definition's number (see def()). kHasAux, the operand count and the block units; the
    // byte first, so that it takes room the object header leaves.
    std::uint8_t fBits = 0;
    std::uint8_t fModesIndex = 0; // an expression's (see Expr::mathModes)
    Slots fSlots = {{0, 0}};
    std::int16_t fPrevLink = 0; // see kFarNeighbour
    std::int16_t fNextLink = 0;
    std::int16_t fOutLink = 0;      // the consumer (an expression's; see outSlot)
    std::uint16_t fTypeNumber = 0;  // an expression's (see Expr::type)
    unsigned fStamp = 0;            // walk stamp of the graph's linear walks
};

// The classes below add only fields that need no destructor (numbers and pointers): Cfg::deleteNode
// frees most nodes without calling theirs.
#define CG_NODE_CLASS_BODY(Cls, Parent)                                                                      \
  public:                                                                                                    \
    using Parent::Parent;                                                                                    \
    static constexpr NodeClassId kClassId = NC_##Cls;                                                        \
    static bool isa(const Node* aNode) {                                                                     \
        return aNode && nodeClassDerivesFrom(aNode->nodeClass(), NC_##Cls);                                  \
    }                                                                                                        \
    static Cls* cast(Node* aNode) {                                                                          \
        return isa(aNode) ? static_cast<Cls*>(aNode) : nullptr;                                              \
    }                                                                                                        \
    static const Cls* cast(const Node* aNode) {                                                              \
        return isa(aNode) ? static_cast<const Cls*>(aNode) : nullptr;                                        \
    }

// ---- expressions

class Expr : public Node {
    CG_NODE_CLASS_BODY(Expr, Node)
    void copyNodeAttributes(const Node* aFrom) override {
        Node::copyNodeAttributes(aFrom);
        if (const Expr* e = Expr::cast(aFrom))
        {
            if (sameTables(e))
                fModesIndex = e->fModesIndex, setTypeIndex(e->typeIndex());
            else
                fModesIndex = modesIndexOf(e->mathModes()), setTypeIndex(typeIndexOf(e->type()));
        }
    }
    // A copy of the whole tree below (and with) this expression, in the same graph, held by nothing.
    Expr* clone() const;
    // aNew takes this expression's place in its consumer's slot; this one is left unconsumed.
    void replaceWith(Node* aNew);
    // replaceWith, then this expression (and so its operands) is marked for deletion.
    void markAndReplaceWith(Node* aNew) {
        replaceWith(aNew);
        markForDeletion();
    }
    // The type is kept as its number in the context's table (see Cfg::typeByIndex).
    inline Type* type() const;
    void setType(Type* aType) { setTypeIndex(typeIndexOf(aType)), markCfgDirty(); }
    // The modes are kept as their number in the context's table of the combinations in use (see
    // Cfg::modesByIndex); the reference stays valid with the context.
    inline const MathModes& mathModes() const;
    void setMathModes(const MathModes& aModes) { fModesIndex = modesIndexOf(aModes), markCfgDirty(); }
    OverflowMode overflowMode() const { return mathModes().fOverflow; }
    void setOverflowMode(OverflowMode aMode) {
        MathModes m = mathModes();
        m.fOverflow = aMode;
        setMathModes(m);
    }
    RoundingMode rndMode() const { return mathModes().fRounding; }
    void setRndMode(RoundingMode aMode) {
        MathModes m = mathModes();
        m.fRounding = aMode;
        setMathModes(m);
    }
    bool breakpointOnOverflow() const { return mathModes().fBreakOnOverflow; }
    void setBreakpointOnOverflow(bool aOn) {
        MathModes m = mathModes();
        m.fBreakOnOverflow = aOn;
        setMathModes(m);
    }
    bool breakpointOnDivBy0() const { return mathModes().fBreakOnDivByZero; }
    void setBreakpointOnDivBy0(bool aOn) {
        MathModes m = mathModes();
        m.fBreakOnDivByZero = aOn;
        setMathModes(m);
    }
    // The statement holding the expression.
    Stmt* root() const { return rootStmt(); }

  private:
    // copyNodeAttributes for a node of the same graph where it comes to a few stores; false where the
    // general copy is needed (nothing taken then).
    bool copyAttributesQuickly(const Node* aFrom);
    std::uint32_t typeIndexOf(Type* aType) const;
    std::uint8_t modesIndexOf(const MathModes& aModes) const;
    // Both expressions number types and modes in the same tables (graphs of one context).
    bool sameTables(const Expr* aOther) const;
    // The numbers of the modes (one byte; 0: the default modes) and of the type (0: none) sit in room
    // Node leaves. A type number of kFarType or more is kFarType there and stands in the graph's table.
    std::uint32_t typeIndex() const { return fTypeNumber != kFarType ? fTypeNumber : farTypeIndex(); }
    void setTypeIndex(std::uint32_t aIndex) {
        if (aIndex < kFarType && fTypeNumber != kFarType) [[likely]]
            fTypeNumber = static_cast<std::uint16_t>(aIndex);
        else
            setTypeIndexSlow(aIndex);
    }
    std::uint32_t farTypeIndex() const;
    void setTypeIndexSlow(std::uint32_t aIndex);
};

// Static bounds are integers, dynamic bounds expressions in slots 1 and 2, design ranges doubles.
// Checks of the static-bounds, dynamic-bounds and design-range kinds are built as their own class
// (Cfg::createCheck); their kind is fixed when they are made, so a cast to the class is always valid.
class CheckExpr : public Expr {
    CG_NODE_CLASS_BODY(CheckExpr, Expr)
    void copyNodeAttributes(const Node* aFrom) override {
        Expr::copyNodeAttributes(aFrom);
        if (const CheckExpr* f = CheckExpr::cast(aFrom))
            fCheckKind = f->fCheckKind, fLo = f->fLo, fHi = f->fHi, fMin = f->fMin, fMax = f->fMax,
            fMarkedSideEffects = f->fMarkedSideEffects, fDerived = f->fDerived;
    }
    int checkKind() const { return fCheckKind; }
    // Only for kinds without a class of their own (the class of a check never changes).
    void setCheckKind(int aKind) { fCheckKind = aKind, markCfgDirty(); }
    // The check kind whose class the object was built as, or -1.
    int builtKind() const { return fBuiltKind; }
    Expr* expr() const { return Expr::cast(inData(0)); }
    void setExpr(Expr* aExpr) { setInData(0, aExpr); }
    // A check that later passes must keep as an effect of its own, even where its value goes unused
    // (every check counts as an effect here already; the mark records the request).
    void hack_markHasSideEffects() {
        if (!fMarkedSideEffects)
            fMarkedSideEffects = true, markCfgDirty();
    }
    bool isMarkedHasSideEffects() const { return fMarkedSideEffects; }
    void setMarkedHasSideEffects(bool aOn) { fMarkedSideEffects = aOn, markCfgDirty(); }

  protected:
    int fCheckKind = CG_CHECK_STATIC_BOUNDS;
    int fBuiltKind = -1;
    long long fLo = 0, fHi = 0;
    double fMin = 0, fMax = 0;
    bool fMarkedSideEffects = false;
    bool fDerived = false; // design ranges only
};

#define CG_CHECK_CLASS_BODY(Cls, Kind)                                                                       \
  public:                                                                                                    \
    Cls(Cfg* aCfg, const CG_NodeDef* aDef) : CheckExpr(aCfg, aDef) {                                         \
        fCheckKind = fBuiltKind = (Kind);                                                                    \
    }                                                                                                        \
    static bool isa(const Node* aNode) {                                                                     \
        if (!CheckExpr::isa(aNode))                                                                          \
            return false;                                                                                    \
        const CheckExpr* c = static_cast<const CheckExpr*>(aNode);                                           \
        return c->checkKind() == (Kind) && c->builtKind() == (Kind);                                         \
    }                                                                                                        \
    static Cls* cast(Node* aNode) {                                                                          \
        return isa(aNode) ? static_cast<Cls*>(aNode) : nullptr;                                              \
    }                                                                                                        \
    static const Cls* cast(const Node* aNode) {                                                              \
        return isa(aNode) ? static_cast<const Cls*>(aNode) : nullptr;                                        \
    }

class StaticBoundsCheckExpr : public CheckExpr {
    CG_CHECK_CLASS_BODY(StaticBoundsCheckExpr, CG_CHECK_STATIC_BOUNDS)
    long long getLoBound() const { return fLo; }
    long long getHiBound() const { return fHi; }
    void setBounds(long long aLo, long long aHi) { fLo = aLo, fHi = aHi, markCfgDirty(); }
};
class DynamicBoundsCheckExpr : public CheckExpr {
    CG_CHECK_CLASS_BODY(DynamicBoundsCheckExpr, CG_CHECK_DYNAMIC_BOUNDS)
    Expr* getLoBound() const { return Expr::cast(inData(1)); }
    Expr* getHiBound() const { return Expr::cast(inData(2)); }
};
class DesignRangeCheckExpr : public CheckExpr {
    CG_CHECK_CLASS_BODY(DesignRangeCheckExpr, CG_CHECK_DESIGN_RANGE)
    double getMinValue() const { return fMin; }
    double getMaxValue() const { return fMax; }
    void setMinValue(double aValue) { fMin = aValue, markCfgDirty(); }
    void setMaxValue(double aValue) { fMax = aValue, markCfgDirty(); }
    // A range the compiler derived (not one the user stated).
    bool isDerived() const { return fDerived; }
    void setDerived(bool aOn) { fDerived = aOn, markCfgDirty(); }
};

class ConcatExpr : public Expr {
    CG_NODE_CLASS_BODY(ConcatExpr, Expr)
};
class ConditionalExpr : public Expr {
    CG_NODE_CLASS_BODY(ConditionalExpr, Expr)
    Expr* condition() const { return Expr::cast(inData(0)); }
    Expr* trueExpr() const { return Expr::cast(inData(1)); }
    Expr* falseExpr() const { return Expr::cast(inData(2)); }
};
class LeftExtendExpr : public Expr {
    CG_NODE_CLASS_BODY(LeftExtendExpr, Expr)
};
class MatrixUpdateExpr : public Expr {
    CG_NODE_CLASS_BODY(MatrixUpdateExpr, Expr)
    Expr* matrixInput() const { return Expr::cast(inData(0)); }
    Expr* dataValue() const { return Expr::cast(inData(1)); }
    int numDimensions() const { return numInData() > 2 ? numInData() - 2 : 0; }
    Expr* subscript(int aDim) const { return Expr::cast(inData(aDim + 2)); }
};
class RightExtendExpr : public Expr {
    CG_NODE_CLASS_BODY(RightExtendExpr, Expr)
};
class SSAPhiExpr : public Expr {
    CG_NODE_CLASS_BODY(SSAPhiExpr, Expr)
};
class SliceExpr : public Expr {
    CG_NODE_CLASS_BODY(SliceExpr, Expr)
};
class JrkExpr : public Expr {
    CG_NODE_CLASS_BODY(JrkExpr, Expr)
};
class VectorExpr : public Expr {
    CG_NODE_CLASS_BODY(VectorExpr, Expr)
    Expr* start() const { return Expr::cast(inData(0)); }
    Expr* step() const { return Expr::cast(inData(1)); }
    Expr* end() const { return Expr::cast(inData(2)); }
};

// Slot 0 holds the callee, the inputs follow; a call with several outputs has its outputs last.
class AbstractCallExpr : public Expr {
    CG_NODE_CLASS_BODY(AbstractCallExpr, Expr)
    void copyNodeAttributes(const Node* aFrom) override {
        Expr::copyNodeAttributes(aFrom);
        if (const AbstractCallExpr* f = AbstractCallExpr::cast(aFrom))
            fNumOutputs = f->fNumOutputs;
    }
    Expr* callee() const { return Expr::cast(inData(0)); }
    int numInputs() const { return numInData() - 1 - fNumOutputs > 0 ? numInData() - 1 - fNumOutputs : 0; }
    Expr* input(int aIndex) const { return Expr::cast(inData(aIndex + 1)); }
    void setInput(int aIndex, Expr* aExpr) { setInData(aIndex + 1, aExpr); }
    bool isInputIndex(int aSlot) const { return aSlot >= 1 && aSlot <= numInputs(); }
    // The callee is expanded over a matrix: the function is applied to each element.
    bool isElementwise() const;

  protected:
    int fNumOutputs = 0;
};
class CallExpr : public AbstractCallExpr {
    CG_NODE_CLASS_BODY(CallExpr, AbstractCallExpr)
};
class MultiOutputCallExpr : public AbstractCallExpr {
    CG_NODE_CLASS_BODY(MultiOutputCallExpr, AbstractCallExpr)
    int numOutputs() const { return fNumOutputs; }
    void setNumOutputs(int aCount) { fNumOutputs = aCount, markCfgDirty(); }
    int firstOutputIndex() const { return 1 + numInputs(); }
    Expr* output(int aIndex) const { return Expr::cast(inData(firstOutputIndex() + aIndex)); }
    bool isOutputIndex(int aSlot) const { return aSlot >= firstOutputIndex() && aSlot < numInData(); }
};

class AbstractMatrixCatExpr : public Expr {
    CG_NODE_CLASS_BODY(AbstractMatrixCatExpr, Expr)
    void copyNodeAttributes(const Node* aFrom) override {
        Expr::copyNodeAttributes(aFrom);
        if (const AbstractMatrixCatExpr* f = AbstractMatrixCatExpr::cast(aFrom))
            fDimension = f->fDimension;
    }
    int dimension() const { return fDimension; }
    void setDimension(int aDim) { fDimension = aDim, markCfgDirty(); }

  private:
    int fDimension = 0;
};
class MatrixCatExpr : public AbstractMatrixCatExpr {
    CG_NODE_CLASS_BODY(MatrixCatExpr, AbstractMatrixCatExpr)
};
class MatrixHCatExpr : public AbstractMatrixCatExpr {
    CG_NODE_CLASS_BODY(MatrixHCatExpr, AbstractMatrixCatExpr)
};
class MatrixVCatExpr : public AbstractMatrixCatExpr {
    CG_NODE_CLASS_BODY(MatrixVCatExpr, AbstractMatrixCatExpr)
};

class BinaryExpr : public Expr {
    CG_NODE_CLASS_BODY(BinaryExpr, Expr)
    Expr* lhs() const { return Expr::cast(inData(0)); }
    Expr* rhs() const { return Expr::cast(inData(1)); }
    void setLhs(Expr* aExpr) { setInData(0, aExpr); }
    void setRhs(Expr* aExpr) { setInData(1, aExpr); }
};
// In core form slot 0 holds the target address, slot 1 the value.
class AssignExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(AssignExpr, BinaryExpr)
};
class ComplexExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(ComplexExpr, BinaryExpr)
    Expr* real() const { return lhs(); }
    Expr* imaginary() const { return rhs(); }
};
class LogicalAndExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(LogicalAndExpr, BinaryExpr)
};
class LogicalOrExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(LogicalOrExpr, BinaryExpr)
};
class MatrixExpandExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(MatrixExpandExpr, BinaryExpr)
    Expr* dimensionsExpr() const { return rhs(); }
};
class MatrixMultiplyExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(MatrixMultiplyExpr, BinaryExpr)
};
class PointerAddExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(PointerAddExpr, BinaryExpr)
};
class RotateLeftExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(RotateLeftExpr, BinaryExpr)
};
class RotateRightExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(RotateRightExpr, BinaryExpr)
};
class TypeQualExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(TypeQualExpr, BinaryExpr)
};
class ArithExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(ArithExpr, BinaryExpr)
};
class AddExpr : public ArithExpr {
    CG_NODE_CLASS_BODY(AddExpr, ArithExpr)
};
class DivideExpr : public ArithExpr {
    CG_NODE_CLASS_BODY(DivideExpr, ArithExpr)
    void copyNodeAttributes(const Node* aFrom) override {
        ArithExpr::copyNodeAttributes(aFrom);
        if (const DivideExpr* f = DivideExpr::cast(aFrom))
            fProtection = f->fProtection;
    }
    // 2 = no protection needed.
    int divExceptionProtectionMode() const { return fProtection; }
    void setDivExceptionProtectionMode(int aMode) { fProtection = aMode, markCfgDirty(); }

  private:
    int fProtection = 0;
};
class MinusExpr : public ArithExpr {
    CG_NODE_CLASS_BODY(MinusExpr, ArithExpr)
};
class ModuloExpr : public ArithExpr {
    CG_NODE_CLASS_BODY(ModuloExpr, ArithExpr)
};
class MultiplyExpr : public ArithExpr {
    CG_NODE_CLASS_BODY(MultiplyExpr, ArithExpr)
};
class BitExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(BitExpr, BinaryExpr)
};
class BitwiseAndExpr : public BitExpr {
    CG_NODE_CLASS_BODY(BitwiseAndExpr, BitExpr)
};
class BitwiseOrExpr : public BitExpr {
    CG_NODE_CLASS_BODY(BitwiseOrExpr, BitExpr)
};
class BitwiseXorExpr : public BitExpr {
    CG_NODE_CLASS_BODY(BitwiseXorExpr, BitExpr)
};
class ShiftExpr : public BitExpr {
    CG_NODE_CLASS_BODY(ShiftExpr, BitExpr)
};
class ShiftLeftExpr : public ShiftExpr {
    CG_NODE_CLASS_BODY(ShiftLeftExpr, ShiftExpr)
};
class ShiftRightArithmeticExpr : public ShiftExpr {
    CG_NODE_CLASS_BODY(ShiftRightArithmeticExpr, ShiftExpr)
};
class ShiftRightExpr : public ShiftExpr {
    CG_NODE_CLASS_BODY(ShiftRightExpr, ShiftExpr)
};
class ShiftRightLogicalExpr : public ShiftExpr {
    CG_NODE_CLASS_BODY(ShiftRightLogicalExpr, ShiftExpr)
};
class MatrixReshapeExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(MatrixReshapeExpr, BinaryExpr)
    Expr* matrix() const { return lhs(); }
    void setMatrix(Expr* aExpr) { setLhs(aExpr); }
    Expr* dimensionsExpr() const { return rhs(); }
};
class MatrixReshapeRefExpr : public MatrixReshapeExpr {
    CG_NODE_CLASS_BODY(MatrixReshapeRefExpr, MatrixReshapeExpr)
};
class MatrixReshapeValExpr : public MatrixReshapeExpr {
    CG_NODE_CLASS_BODY(MatrixReshapeValExpr, MatrixReshapeExpr)
};
class RelationalExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(RelationalExpr, BinaryExpr)
};
class EqualExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(EqualExpr, RelationalExpr)
};
class GreaterExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(GreaterExpr, RelationalExpr)
};
class GreaterOrEqualExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(GreaterOrEqualExpr, RelationalExpr)
};
class LessExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(LessExpr, RelationalExpr)
};
class LessOrEqualExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(LessOrEqualExpr, RelationalExpr)
};
class NotEqualExpr : public RelationalExpr {
    CG_NODE_CLASS_BODY(NotEqualExpr, RelationalExpr)
};
// Slot 0 holds the structure; the field is an attribute.
class StructMemberExpr : public BinaryExpr {
    CG_NODE_CLASS_BODY(StructMemberExpr, BinaryExpr)
    void copyNodeAttributes(const Node* aFrom) override {
        BinaryExpr::copyNodeAttributes(aFrom);
        if (const StructMemberExpr* f = StructMemberExpr::cast(aFrom))
            fFieldIndex = f->fFieldIndex, fFieldName = f->fFieldName;
    }
    Expr* structure() const { return lhs(); }
    int fieldIndex() const { return fFieldIndex; }
    void setFieldIndex(int aIndex) { fFieldIndex = aIndex, markCfgDirty(); }
    const char* fieldName() const { return fFieldName; }
    void setFieldName(const char* aName) { fFieldName = aName, markCfgDirty(); }

  private:
    int fFieldIndex = -1;
    const char* fFieldName = nullptr;
};
class MemberRefExpr : public StructMemberExpr {
    CG_NODE_CLASS_BODY(MemberRefExpr, StructMemberExpr)
};
class MemberValExpr : public StructMemberExpr {
    CG_NODE_CLASS_BODY(MemberValExpr, StructMemberExpr)
};

class LeafExpr : public Expr {
    CG_NODE_CLASS_BODY(LeafExpr, Expr)
};
class ConstExpr : public LeafExpr {
    CG_NODE_CLASS_BODY(ConstExpr, LeafExpr)
    ConstExpr(Cfg* aCfg, const CG_NodeDef* aDef) : LeafExpr(aCfg, aDef) { holdLeafWord(); }
    void copyNodeAttributes(const Node* aFrom) override {
        LeafExpr::copyNodeAttributes(aFrom);
        if (const ConstExpr* f = ConstExpr::cast(aFrom))
            putLeafWord(f->leafWord());
    }
    Const* value() const { return static_cast<Const*>(leafWord()); }
    void setValue(Const* aValue) { setLeafWord(aValue); }
};
class NullExpr : public LeafExpr {
    CG_NODE_CLASS_BODY(NullExpr, LeafExpr)
};
class SizeofExpr : public LeafExpr {
    CG_NODE_CLASS_BODY(SizeofExpr, LeafExpr)
    SizeofExpr(Cfg* aCfg, const CG_NodeDef* aDef) : LeafExpr(aCfg, aDef) { holdLeafWord(); }
    void copyNodeAttributes(const Node* aFrom) override {
        LeafExpr::copyNodeAttributes(aFrom);
        if (const SizeofExpr* f = SizeofExpr::cast(aFrom))
            putLeafWord(f->leafWord());
    }
    Type* typeArg() const { return static_cast<Type*>(leafWord()); }
    void setTypeArg(Type* aType) { setLeafWord(aType); }
};
class SymbolicSizeExpr : public LeafExpr {
    CG_NODE_CLASS_BODY(SymbolicSizeExpr, LeafExpr)
    SymbolicSizeExpr(Cfg* aCfg, const CG_NodeDef* aDef) : LeafExpr(aCfg, aDef) { holdLeafWord(); }
    void copyNodeAttributes(const Node* aFrom) override {
        LeafExpr::copyNodeAttributes(aFrom);
        if (const SymbolicSizeExpr* f = SymbolicSizeExpr::cast(aFrom))
            putLeafWord(f->leafWord());
    }
    SymbolicSize* symbolicSize() const { return static_cast<SymbolicSize*>(leafWord()); }
    void setSymbolicSize(SymbolicSize* aSize) { setLeafWord(aSize); }
};
// An occurrence of a variable: in core form it denotes the variable's address.
class VarExpr : public LeafExpr {
    CG_NODE_CLASS_BODY(VarExpr, LeafExpr)
    VarExpr(Cfg* aCfg, const CG_NodeDef* aDef) : LeafExpr(aCfg, aDef) { holdLeafWord(); }
    void copyNodeAttributes(const Node* aFrom) override {
        LeafExpr::copyNodeAttributes(aFrom);
        if (const VarExpr* f = VarExpr::cast(aFrom))
            putLeafWord(f->leafWord());
    }
    Var* var() const { return static_cast<Var*>(leafWord()); }
    void setVar(Var* aVar) { setLeafWord(aVar); }
};

// Slot 0 the matrix, the subscripts after it.
class MatrixSubExpr : public Expr {
    CG_NODE_CLASS_BODY(MatrixSubExpr, Expr)
    Expr* matrix() const { return Expr::cast(inData(0)); }
    void setMatrix(Expr* aExpr) { setInData(0, aExpr); }
    int numDimensions() const { return numInData() > 1 ? numInData() - 1 : 0; }
    Expr* subscript(int aDim) const { return Expr::cast(inData(aDim + 1)); }
    // Some subscript is an index vector (a matrix of indexes) rather than one index.
    bool irregularIndexing() const;
};
class MatrixRefExpr : public MatrixSubExpr {
    CG_NODE_CLASS_BODY(MatrixRefExpr, MatrixSubExpr)
};
class MatrixValExpr : public MatrixSubExpr {
    CG_NODE_CLASS_BODY(MatrixValExpr, MatrixSubExpr)
};

class ReduceExpr : public Expr {
    CG_NODE_CLASS_BODY(ReduceExpr, Expr)
};
class AndReduceExpr : public ReduceExpr {
    CG_NODE_CLASS_BODY(AndReduceExpr, ReduceExpr)
};
class OrReduceExpr : public ReduceExpr {
    CG_NODE_CLASS_BODY(OrReduceExpr, ReduceExpr)
};
class XorReduceExpr : public ReduceExpr {
    CG_NODE_CLASS_BODY(XorReduceExpr, ReduceExpr)
};

class UnaryExpr : public Expr {
    CG_NODE_CLASS_BODY(UnaryExpr, Expr)
    Expr* expr() const { return Expr::cast(inData(0)); }
    void setExpr(Expr* aExpr) { setInData(0, aExpr); }
};
class BitwiseNotExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(BitwiseNotExpr, UnaryExpr)
};
class CastExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(CastExpr, UnaryExpr)
    // The cast's type is its operand's: nothing changes.
    bool isNoop() const;
    // Between static matrices (or pointers to them) of one element type and one element count, in
    // another shape: the same storage seen with other dimensions.
    bool isReshaping() const;
    // Between matrices (or pointers to them) of one element type of which one is dynamically sized:
    // the same elements, only the representation of the sizes changes.
    bool isDmtConversion() const;
};
class ComplexConjugateExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(ComplexConjugateExpr, UnaryExpr)
};
class ComplexImaginaryExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(ComplexImaginaryExpr, UnaryExpr)
};
class ComplexRealExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(ComplexRealExpr, UnaryExpr)
};
class DerefExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(DerefExpr, UnaryExpr)
};
class LogicalNotExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(LogicalNotExpr, UnaryExpr)
};
class MatrixStaticExpandExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixStaticExpandExpr, UnaryExpr)
};
class MatrixStaticExpandRefExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixStaticExpandRefExpr, UnaryExpr)
};
class MatrixTransposeExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixTransposeExpr, UnaryExpr)
};
class StripExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(StripExpr, UnaryExpr)
};
class UnaryMinusExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(UnaryMinusExpr, UnaryExpr)
};
class VirtualAssignExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(VirtualAssignExpr, UnaryExpr)
    Expr* varExpr() const { return expr(); }
};
class VirtualUseExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(VirtualUseExpr, UnaryExpr)
};
class MatrixAllExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixAllExpr, UnaryExpr)
};
class MatrixAnyExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixAnyExpr, UnaryExpr)
};
class MatrixDimsExpr : public UnaryExpr {
    CG_NODE_CLASS_BODY(MatrixDimsExpr, UnaryExpr)
    Expr* matrix() const { return expr(); }
};
class MatrixDimsRefExpr : public MatrixDimsExpr {
    CG_NODE_CLASS_BODY(MatrixDimsRefExpr, MatrixDimsExpr)
};
class MatrixDimsValExpr : public MatrixDimsExpr {
    CG_NODE_CLASS_BODY(MatrixDimsValExpr, MatrixDimsExpr)
};

// ---- statements

// Control edges: in-ports and out-ports, each holding at most one edge.
class Stmt : public Node {
  public:
    Stmt(Cfg* aCfg, const CG_NodeDef* aDef);
    ~Stmt() override;
    static constexpr NodeClassId kClassId = NC_Stmt;
    static bool isa(const Node* aNode) { return aNode && nodeClassDerivesFrom(aNode->nodeClass(), NC_Stmt); }
    static Stmt* cast(Node* aNode) { return isa(aNode) ? static_cast<Stmt*>(aNode) : nullptr; }
    static const Stmt* cast(const Node* aNode) {
        return isa(aNode) ? static_cast<const Stmt*>(aNode) : nullptr;
    }

    // Per-statement preparation before a transform's rounds (reached through the ordered walk); the
    // statements of this library keep no state that needs it, so it does nothing.
    virtual void prepare() {}

    int numInEdges() const { return count(inWord()); }
    int numOutEdges() const { return count(fOut); }
    Edge* inEdge(int aIndex = 0) const {
        return aIndex >= 0 && aIndex < numInEdges() ? inPort(aIndex) : nullptr;
    }
    Edge* outEdge(int aIndex = 0) const {
        return aIndex >= 0 && aIndex < numOutEdges() ? outPort(aIndex) : nullptr;
    }
    Stmt* pred(int aIndex = 0) const;
    Stmt* succ(int aIndex = 0) const;
    // Basic blocks: a block starts at the start, the end, a merge, a statement not entered by exactly
    // one edge, or one whose predecessor branches; it ends where the next statement starts one.
    bool isBasicBlockEntry() const;
    bool isBasicBlockEnd() const;
    // Port of the predecessor feeding in-port aIndex / of the successor fed by out-port aIndex (-1).
    int predOutPort(int aIndex = 0) const;
    int succInPort(int aIndex = 0) const;
    // Resizes the ports; edges on dropped ports are disconnected first.
    void setNumInEdges(int aCount);
    void setNumOutEdges(int aCount);

  private:
    friend class Cfg;
    friend class Edge;
    // A list of ports is one word: 0 for none; for one port, a link to its edge, or kOneEmptyPort
    // while that port holds none; for two, a link to a pool array of their edges; for more, the same
    // after a word with their count. A link is the distance in 8-byte units, as Node's, shifted up by
    // two bits that tell these forms apart (kPortArray, kCountedPorts); one beyond reach is kFarPorts
    // here (with those bits) and its address in the graph's table.
    static constexpr std::int32_t kFarPorts = INT32_MIN;
    static constexpr std::int32_t kPortArray = 1;
    static constexpr std::int32_t kCountedPorts = 2 | kPortArray;
    // The distance to the node's own second word, where no edge lies.
    static constexpr std::int32_t kOneEmptyPort = 1 << 2;
    static bool manyPorts(std::int32_t aPorts) { return (aPorts & kPortArray) != 0; }
    static bool countedPorts(std::int32_t aPorts) { return (aPorts & kCountedPorts) == kCountedPorts; }
    static bool farPorts(std::int32_t aPorts) { return aPorts <= kFarPorts + 3; }
    static bool nearPorts(std::intptr_t aDistance) {
        return (aDistance & 7) == 0 && aDistance > -(std::intptr_t(1) << 32) && aDistance < (std::intptr_t(1) << 32);
    }
    std::int32_t& inWord() { return fIn; }
    const std::int32_t& inWord() const { return fIn; }
    void* portsLinked(const std::int32_t& aPorts) const {
        if (!farPorts(aPorts)) [[likely]]
            return reinterpret_cast<char*>(const_cast<Stmt*>(this)) + std::intptr_t(aPorts >> 2) * 8;
        return farWord(&aPorts);
    }
    // Sets the word to a link to aTo in the form aForm (0, kPortArray or kCountedPorts), or to aNone
    // when aTo is null.
    void setPorts(std::int32_t& aPorts, void* aTo, std::int32_t aForm, std::int32_t aNone) {
        if (!farPorts(aPorts)) [[likely]] {
            if (!aTo) {
                aPorts = aNone;
                return;
            }
            const std::intptr_t d = reinterpret_cast<char*>(aTo) - reinterpret_cast<char*>(this);
            if (nearPorts(d)) {
                aPorts = static_cast<std::int32_t>(d / 8 * 4) | aForm;
                return;
            }
        }
        setPortsSlow(aPorts, aTo, aForm, aNone);
    }
    void setPortsSlow(std::int32_t& aPorts, void* aTo, std::int32_t aForm, std::int32_t aNone);
    Edge** portArray(const std::int32_t& aPorts) const { return static_cast<Edge**>(portsLinked(aPorts)); }
    // The pool block of an array of ports: the count's word first, if any.
    Edge** portBlock(const std::int32_t& aPorts) const { return portArray(aPorts) - (countedPorts(aPorts) ? 1 : 0); }
    int count(const std::int32_t& aPorts) const {
        if (!manyPorts(aPorts))
            return aPorts != 0 ? 1 : 0;
        if (!countedPorts(aPorts))
            return 2;
        return static_cast<int>(reinterpret_cast<std::uintptr_t>(portArray(aPorts)[-1]));
    }
    // Port aIndex (below the count).
    Edge* port(const std::int32_t& aPorts, int aIndex) const {
        if (manyPorts(aPorts))
            return portArray(aPorts)[aIndex];
        return aPorts != kOneEmptyPort ? static_cast<Edge*>(portsLinked(aPorts)) : nullptr;
    }
    void setPort(std::int32_t& aPorts, int aIndex, Edge* aEdge) {
        if (manyPorts(aPorts))
            portArray(aPorts)[aIndex] = aEdge;
        else
            setPorts(aPorts, aEdge, 0, kOneEmptyPort);
    }
    Edge* inPort(int aIndex) const { return port(inWord(), aIndex); }
    Edge* outPort(int aIndex) const { return port(fOut, aIndex); }
    void setInPort(int aIndex, Edge* aEdge) { setPort(inWord(), aIndex, aEdge); }
    void setOutPort(int aIndex, Edge* aEdge) { setPort(fOut, aIndex, aEdge); }
    void resizePorts(std::int32_t& aPorts, int aNewCount);
    void sizePorts(std::int32_t& aPorts, int aNewCount);
    void releasePorts(std::int32_t& aPorts);
    std::int32_t fIn = 0;
    std::int32_t fOut = 0;
};

class StartStmt : public Stmt {
    CG_NODE_CLASS_BODY(StartStmt, Stmt)
};
// Its in-data hold the values the function returns (uses of the outputs).
class EndStmt : public Stmt {
    CG_NODE_CLASS_BODY(EndStmt, Stmt)
};
class JrkWrapperStmt : public Stmt {
    CG_NODE_CLASS_BODY(JrkWrapperStmt, Stmt)
};

class MergeStmt : public Stmt {
    CG_NODE_CLASS_BODY(MergeStmt, Stmt)
};
// In-port 0 comes from before the loop, in-port 1 is the back edge from the end of the body; the
// out-port leads to the loop's exit statement. Slot 0 holds the index variable, slot 1 the index
// vector (start:step:end).
class AbstractForEntryStmt : public MergeStmt {
    CG_NODE_CLASS_BODY(AbstractForEntryStmt, MergeStmt)
    Expr* indexExpr() const { return Expr::cast(inData(0)); }
    VarExpr* indexVarExpr() const { return VarExpr::cast(inData(0)); }
    Var* indexVar() const { return indexVarExpr() ? indexVarExpr()->var() : nullptr; }
    void setIndexVar(VarExpr* aVar) { setInData(0, aVar); }
    Expr* indexVectorExpr() const { return Expr::cast(inData(1)); }
    void setIndexVectorExpr(Expr* aExpr) { setInData(1, aExpr); }
    int indexVectorDataSlot() const { return 1; }
    Expr* indexStart() const { return vector() ? vector()->start() : nullptr; }
    Expr* indexStep() const { return vector() ? vector()->step() : nullptr; }
    Expr* indexEnd() const { return vector() ? vector()->end() : nullptr; }

    // Number of iterations when start, step and end are numeric constants (step not 0); else unknown.
    Size64 getNumIterations() const;

    // What the bounds tell of the loop's run, which goes thus: the index starts at the start in the
    // index's type; the body runs while the index has not passed the end (going up for a step that is
    // not negative, down otherwise; a step that is not a constant stops the loop when it is 0); the
    // index moves by the step, added in the step's type. A bound is known as an integer constant or by
    // the range of its integer type; nothing is known of an index that is no integer or of bounds that
    // its type cannot hold. aRead, when given, reads a constant exactly as a double (false when it
    // cannot), for callers that meet the same constants often.
    using BoundReader = bool (*)(void* aCookie, const QuasiNumericConst* aConst, double& aValue);
    // The body never runs.
    bool neverRunsBody(BoundReader aRead = nullptr, void* aCookie = nullptr) const;
    // The loop ends, for every value its bounds may have. A range that is no start:step:end vector
    // runs over the elements of a value, which are finite.
    bool runsFinitely(BoundReader aRead = nullptr, void* aCookie = nullptr) const;
    // The type of the index (the pointee of the index's address), or null.
    Type* indexType() const;

    class AbstractForExitStmt* abstractForExitStmt() const;
    Stmt* loopPred() const { return pred(0); }
    Edge* loopEntryEdge() const { return inEdge(0); }
    Edge* loopBackEdge() const { return inEdge(1); }
    Edge* bodyEntryEdge() const;
    Edge* bodyExitEdge() const { return inEdge(1); }
    Edge* loopExitEdge() const;
    Stmt* loopSucc() const;
    bool bodyIsEmpty() const;

  private:
    VectorExpr* vector() const { return VectorExpr::cast(inData(1)); }
};
class ForEntryStmt : public AbstractForEntryStmt {
    CG_NODE_CLASS_BODY(ForEntryStmt, AbstractForEntryStmt)
    class ForExitStmt* forExitStmt() const;
};
// Operands: 0 the index variable, 1 the range, 2 a boolean, 3 the parallel size. Its flags are
// auxiliary words 0..3: explicitly parallel (the program asked for it), parfor mode (each variable
// accessed in one shape), no dependence check wanted, and the dependence check done.
class ParallelForEntryStmt : public AbstractForEntryStmt {
    CG_NODE_CLASS_BODY(ParallelForEntryStmt, AbstractForEntryStmt)
    bool isExplicitlyParallelLoop() const { return auxFlag(0); }
    bool isParforMode() const { return auxFlag(1); }
    bool isBypassDependence() const { return auxFlag(2); }
    bool processedDependence() const { return auxFlag(3); }
    void setExplicitlyParallelLoop(bool aOn = true) { setAuxFlag(0, aOn); }
    void setParforMode(bool aOn = true) { setAuxFlag(1, aOn); }
    void setBypassDependence(bool aOn = true) { setAuxFlag(2, aOn); }
    void setProcessedDependence(bool aOn = true) { setAuxFlag(3, aOn); }
    // The iterations' results are gathered in iteration order.
    bool isOrderedLoop() const { return auxFlag(4); }
    void setOrderedLoop(bool aOn = true) { setAuxFlag(4, aOn); }
    class ParallelForExitStmt* forExitStmt() const;

    // Side regions of the loop's body are the true arms of ifs on a marker: a call of the library
    // function of code kRegionMarkerCode whose first input is the region's number.
    enum ParallelRegion : int {
        THREAD_PROLOGUE = 0,
        BODY_ENTRY = 1,
        GATHER_REGION = 2,
        NO_ERROR_REGION = 3,
        BEFORE_LOOP = 4,
        AFTER_LOOP = 5,
        NUM_PARALLEL_REGIONS = 6
    };
    static constexpr int kRegionMarkerCode = 67;
    static bool isParallelIntrinsicCall(const Node* aExpr, int aRegion);
    // A call of the marker function, whatever its input.
    static bool isRegionMarkerCall(const Node* aExpr);

    // The sharing of a variable is a classifier statement at the head of the body: classifyLoopVar
    // updates the one of aVar or adds one after the others, and answers it.
    class ParallelVarClassifierStmt* classifyLoopVar(Var* aVar, int aSharing);
    class ParallelVarClassifierStmt* findClassifier(const Var* aVar) const;

  private:
    bool auxFlag(int aIndex) const { return aux(aIndex) != nullptr; }
    void setAuxFlag(int aIndex, bool aOn);
};

class SeseStmt : public Stmt {
    CG_NODE_CLASS_BODY(SeseStmt, Stmt)
    // Takes the statement out of the flow (joining its predecessor to its successor) and marks it for
    // deletion; see Cfg::removeStmt.
    void remove();
};
class CommentStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(CommentStmt, SeseStmt)
    void copyNodeAttributes(const Node* aFrom) override {
        SeseStmt::copyNodeAttributes(aFrom);
        if (const CommentStmt* f = CommentStmt::cast(aFrom))
            fComment = f->fComment;
    }
    const char* comment() const { return fComment; }
    void setComment(const char* aText) { fComment = aText, markCfgDirty(); }

  private:
    const char* fComment = nullptr;
};
class DisplayStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(DisplayStmt, SeseStmt)
    Expr* value() const { return Expr::cast(inData(0)); }
};
class DivideByZeroStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(DivideByZeroStmt, SeseStmt)
};
class ExprStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(ExprStmt, SeseStmt)
    Expr* expr() const { return Expr::cast(inData(0)); }
    void setExpr(Expr* aExpr) { setInData(0, aExpr); }
};
// Slot 0 the variable initialised, slot 1 the value.
class InitStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(InitStmt, SeseStmt)
    VarExpr* varExpr() const { return VarExpr::cast(inData(0)); }
    Var* var() const { return varExpr() ? varExpr()->var() : nullptr; }
    Expr* rhs() const { return Expr::cast(inData(1)); }
};
class IntegerOverflowStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(IntegerOverflowStmt, SeseStmt)
};
class LiteralTextStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(LiteralTextStmt, SeseStmt)
    void copyNodeAttributes(const Node* aFrom) override {
        SeseStmt::copyNodeAttributes(aFrom);
        if (const LiteralTextStmt* f = LiteralTextStmt::cast(aFrom))
            fText = f->fText;
    }
    const char* text() const { return fText; }
    void setText(const char* aText) { fText = aText, markCfgDirty(); }

  private:
    const char* fText = nullptr;
};
// States the sharing of one variable in the parallel loop whose body holds it: operand 0 refers to the
// variable, auxiliary word 0 holds the sharing.
class ParallelVarClassifierStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(ParallelVarClassifierStmt, SeseStmt)
    enum ParallelSharing : int { PARALLEL_PRIVATE = 0, PARALLEL_SHARED = 3 };
    Expr* getExpr() const { return Expr::cast(inData(0)); }
    // The variable of the reference, through casts, reshapes and a dereference; null when none.
    Var* getClassifiedVar() const;
    int getClassification() const { return static_cast<int>(reinterpret_cast<std::intptr_t>(aux(0))); }
    void setClassification(int aSharing) { setAux(0, reinterpret_cast<void*>(static_cast<std::intptr_t>(aSharing))); }
};
class UnsafeEnumStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(UnsafeEnumStmt, SeseStmt)
};
class OpenScopeStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(OpenScopeStmt, SeseStmt)
    void copyNodeAttributes(const Node* aFrom) override {
        SeseStmt::copyNodeAttributes(aFrom);
        if (const OpenScopeStmt* f = OpenScopeStmt::cast(aFrom))
            fScope = f->fScope;
    }
    Scope* scope() const { return fScope; }
    void setScope(Scope* aScope) { fScope = aScope, markCfgDirty(); }
    class CloseScopeStmt* closeStmt() const {
        return fClose;
    }
    void setCloseStmt(class CloseScopeStmt* aClose) { fClose = aClose, markCfgDirty(); }

  private:
    Scope* fScope = nullptr;
    class CloseScopeStmt* fClose = nullptr;
};
class CloseScopeStmt : public SeseStmt {
    CG_NODE_CLASS_BODY(CloseScopeStmt, SeseStmt)
    OpenScopeStmt* openStmt() const { return fOpen; }
    void setOpenStmt(OpenScopeStmt* aOpen) { fOpen = aOpen, markCfgDirty(); }

  private:
    OpenScopeStmt* fOpen = nullptr;
};

class SplitStmt : public Stmt {
    CG_NODE_CLASS_BODY(SplitStmt, Stmt)
};
// Slot 0 the condition; out-port 1 is taken when it holds, out-port 0 otherwise.
class IfStmt : public SplitStmt {
    CG_NODE_CLASS_BODY(IfStmt, SplitStmt)
    static constexpr int kTruePort = 1;
    static constexpr int kFalsePort = 0;
    Expr* condition() const { return Expr::cast(inData(0)); }
    void setCondition(Expr* aExpr) { setInData(0, aExpr); }
    Edge* trueEdge() const { return outEdge(kTruePort); }
    Edge* falseEdge() const { return outEdge(kFalsePort); }
    Stmt* trueSucc() const { return succ(kTruePort); }
    Stmt* falseSucc() const { return succ(kFalsePort); }
    int trueSuccInPort() const { return succInPort(kTruePort); }
    int falseSuccInPort() const { return succInPort(kFalsePort); }
    int falseOutPort() const { return kFalsePort; }
    void swapTrueFalseSucc();
};
// Slot 0 the selector, slots 1..n the case labels; out-port 0 is the default, out-port k case k.
class SwitchStmt : public SplitStmt {
    CG_NODE_CLASS_BODY(SwitchStmt, SplitStmt)
    Expr* value() const { return Expr::cast(inData(0)); }
    void setValue(Expr* aExpr) { setInData(0, aExpr); }
    int numCases() const { return numInData() > 1 ? numInData() - 1 : 0; }
    // Case k counts from 1 (0 is the default).
    Expr* caseValue(int aCase) const { return Expr::cast(inData(aCase)); }
    Edge* caseEdge(int aCase) const { return outEdge(aCase); }
    int caseSuccInPort(int aCase) const { return succInPort(aCase); }
    Edge* defaultEdge() const { return outEdge(0); }
    Stmt* defaultSucc() const { return succ(0); }
    int defaultSuccInPort() const { return succInPort(0); }
    // Adds a case with its label; returns its number (its out-port).
    int addCase(Expr* aLabel);
};
// Its predecessor is the loop entry; out-port 0 leaves the loop, out-port 1 enters the body.
class AbstractForExitStmt : public SplitStmt {
    CG_NODE_CLASS_BODY(AbstractForExitStmt, SplitStmt)
    static constexpr int kExitPort = 0;
    static constexpr int kBodyPort = 1;
    Edge* loopExitEdge() const { return outEdge(kExitPort); }
    Edge* bodyEntryEdge() const { return outEdge(kBodyPort); }
    // In SSA form the phi statements of the loop stand between the entry and the exit.
    AbstractForEntryStmt* forEntry() const;
};
class ForExitStmt : public AbstractForExitStmt {
    CG_NODE_CLASS_BODY(ForExitStmt, AbstractForExitStmt)
};
class ParallelForExitStmt : public AbstractForExitStmt {
    CG_NODE_CLASS_BODY(ParallelForExitStmt, AbstractForExitStmt)
};

// A phi statement of SSA form: an expression statement assigning a phi expression to a variable.
bool isSsaPhiStmt(const Stmt* aStmt);
// The first statement from aStmt on (following out-edge 0) that is no phi statement.
Stmt* skipSsaPhiStmts(Stmt* aStmt);

} // namespace CG

// C-style access.
inline int cg_node_check_enum(const CG::Node* aNode) {
    const CG::CheckExpr* check = CG::CheckExpr::cast(aNode);
    return check ? check->checkKind() : -1;
}
inline void cg_node_mark_for_deletion(CG::Node* aNode) {
    aNode->markForDeletion();
}
inline bool cg_node_is_marked_for_deletion(const CG::Node* aNode) {
    return aNode->markedForDeletion();
}

// The inline bodies that read the graph's tables (type, mathModes) are in cfg.hpp, reached through edge.hpp.
#include "voxr/cfg/edge.hpp"
