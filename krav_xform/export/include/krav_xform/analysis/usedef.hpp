#pragma once
// CG::UseDef: use-def / def-use / def-def chains of a function, a region or a statement segment.
//
// The chains are computed by the reaching-uses engine when doit() runs and describe the IR as it was
// then; passes that rewrite the IR keep them current with addEdge, replaceDef and purgeDeletedNodes,
// or ask for a new analysis.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Const;
class Fcn;
class Node;
class Region;
class Scope;
class Stmt;
class Var;
class VarExpr;
class GlobalUseDef;
class UseDefInternal;

class UseDefParams {
  public:
    enum ChainsMode : int {
        NoChains = 0,
        UseDefChains = 1,
        DefUseChains = 2,
        UseDefAndDefUseChains = 3,
        DefDefChains = 4,
        DefDefInvChains = 8,
        // With DefDefChains (without DefDefInvChains, and but for access paths, where a part's
        // definitions reach the wholes around it): a whole definition (one that reads nothing of what
        // it overwrites) gets no def_defs list, its earlier definitions being handed as intervals
        // instead (UseDef::defDefSets). A deep nest's whole definitions are reached by about as many as
        // enclose them: a list each is quadratic in the depth.
        DefDefSets = 16,
    };
    // 0: whole variables; 1: access paths told apart; 2: every definition kills, partial ones also use.
    enum Mode : int { WholeVarMode = 0, AccessPathMode = 1, KillingDefMode = 2 };
    enum InitialMapSize : int { DefaultMapSize = 0, SmallMapSize = 1 };

    explicit UseDefParams(int aChainsMode = UseDefAndDefUseChains, Mode aMode = WholeVarMode,
                          int aMaxAnalyzableMatrixThreshold = 1024, bool aIgnoreAliases = false)
        : fChainsMode(aChainsMode), fMode(aMode), fIgnoreAliases(aIgnoreAliases),
          fMaxAnalyzableMatrixThreshold(aMaxAnalyzableMatrixThreshold) {}
    UseDefParams(const UseDefParams&) = default;
    UseDefParams& operator=(const UseDefParams&) = default;
    virtual ~UseDefParams();

    // Whether occurrences of aVar in aFcn are analysed: the function's own variables only.
    virtual bool accept(Var* aVar, Fcn* aFcn);
    virtual bool isGlobalAnalysisOn() const { return false; }
    virtual void doGlobalUseDef(Scope*) {}
    virtual GlobalUseDef* getGlobalUseDef() const { return nullptr; }
    virtual bool shouldAnalyzedFcnBeOpaqueToCaller(Fcn*) const { return false; }

    int getChainsMode() const { return fChainsMode; }
    Mode getMode() const { return fMode; }
    bool getIgnoreAliases() const { return fIgnoreAliases; }
    int getMaxAnalyzableMatrixThreshold() const { return fMaxAnalyzableMatrixThreshold; }
    InitialMapSize getInitialMapSize() const { return fInitialMapSize; }
    void setInitialMapSize(InitialMapSize aSize) { fInitialMapSize = aSize; }

    // The process-wide parameters an empty handle stands for: chains 3, mode 0.
    static UseDefParams& defaultParams();

  protected:
    void setChainsMode(int aMode) { fChainsMode = aMode; }
    void setMode(Mode aMode) { fMode = aMode; }

  private:
    int fChainsMode;
    Mode fMode;
    bool fIgnoreAliases;
    int fMaxAnalyzableMatrixThreshold;
    InitialMapSize fInitialMapSize = DefaultMapSize;
};

// The definitions reaching the whole definitions, as intervals of their order: earlier[i] reaches
// later[k] for each k in one of its spans [spanStart[i], spanStart[i + 1]). Each variable's whole
// definitions lie in one stretch of later. earlier holds no occurrence twice (the entry's node is one of
// each variable it defines), in the order of the engine's reports: a def_defs list gives the same
// definitions last first.
struct DefDefSets {
    std::vector<Node*> later;
    std::vector<Node*> earlier;
    std::vector<unsigned> spanStart; // earlier.size() + 1 entries
    std::vector<std::pair<unsigned, unsigned>> spans;
    // The definitions reaching later[aLater], as its def_defs list would give them (tests, checks).
    std::vector<Node*> earlierOf(unsigned aLater) const;
};

// Where the reaching-uses engine reports what it finds.
class DefChainsBase {
  public:
    DefChainsBase(MemPool* aPool, Fcn* aFcn, UseDefParams* aParams, Stmt* aEntry, Stmt* aExit);
    virtual void addUseDefEdge(Node* aUse, Node* aDef, Var* aVar) = 0;
    virtual void addDefDefEdge(Node* aLater, Node* aEarlier, Var* aVar) = 0;
    // The same with the nodes' serials, which the engine keeps: a sink that files edges by serial
    // then need not read the nodes.
    virtual void addUseDefEdge(Node* aUse, unsigned /*aUseSerial*/, Node* aDef, unsigned /*aDefSerial*/,
                               Var* aVar) {
        addUseDefEdge(aUse, aDef, aVar);
    }
    virtual void addDefDefEdge(Node* aLater, unsigned /*aLaterSerial*/, Node* aEarlier,
                               unsigned /*aEarlierSerial*/, Var* aVar) {
        addDefDefEdge(aLater, aEarlier, aVar);
    }
    // Called by an engine told to report changes only, before it reports in full after all.
    virtual void beforeFullReport() {}
    // The whole definitions' earlier definitions (DefDefSets), once, after the edges.
    virtual void takeDefDefSets(DefDefSets&& /*aSets*/) {}
    virtual ~DefChainsBase();
    DefChainsBase(const DefChainsBase&) = delete;
    DefChainsBase& operator=(const DefChainsBase&) = delete;

    MemPool* pool() const { return fPool; }
    Fcn* fcn() const { return fFcn; }
    UseDefParams* params() const { return fParams; }
    Stmt* segmentEntry() const { return fEntry; }
    Stmt* segmentExit() const { return fExit; }
    // Variables with at least one recorded occurrence, numbered in order of first occurrence.
    Map<Var*, unsigned, IdComparator<Var*>>* varIndex() const { return fVarIndex; }

  protected:
    MemPool* fPool;
    Fcn* fFcn;
    UseDefParams* fParams;
    Stmt* fEntry;
    Stmt* fExit;
    Map<Var*, unsigned, IdComparator<Var*>>* fVarIndex;
};

// A definition on an edge (UseDef::addEdgeDefs): of var, on the edge leaving from by its out-port
// outPort; key, a variable expression of var that no statement holds, stands for it in the chains.
struct EdgeDef {
    Stmt* from;
    int outPort;
    Var* var;
    VarExpr* key;
};

class UseDef {
  public:
    // One edge of a chain: the node at the other end. The variable the edge is about is that of the
    // variable expression at either end of it; only an edge between two other nodes (the entry and the
    // exit, calls) keeps its variable, in room of its own beside the entry (the chains' entries are the
    // largest part of a build's memory, and nearly every edge has a variable expression at one end).
    struct NodeList {
        Node* node;
        NodeList* next;
    };
    class NodeIterator {
      public:
        // aKey: the node whose chain aHead is, which currentVar needs for an edge between two nodes
        // that are no variable expressions (without it such an edge gives no variable).
        explicit NodeIterator(NodeList* aHead = nullptr, Node* aKey = nullptr)
            : fCurrent(aHead), fKey(aKey) {}
        virtual ~NodeIterator() = default;
        virtual Node* current() const { return fCurrent->node; }
        virtual bool hasCurrent() const { return fCurrent != nullptr; }
        virtual void advance() { fCurrent = fCurrent->next; }
        Var* currentVar() const;
        NodeList* currentEntry() const { return fCurrent; }

      private:
        NodeList* fCurrent;
        Node* fKey;
    };

    // What a chain table by serial is read through, here so that defs finds a key of the table inline.
    // The serials a key may have, one bit each, with the rank before each byte (a lookup counts the
    // bits of one byte).
    struct KeySlots {
        const std::uint8_t* bits = nullptr;
        const unsigned* rankBefore = nullptr;
        std::size_t bytes = 0;
        unsigned count = 0;
        // The bits set in each byte.
        static constexpr std::array<std::uint8_t, 256> kBitCount = [] {
            std::array<std::uint8_t, 256> counts{};
            for (unsigned i = 1; i < 256; ++i)
                counts[i] = static_cast<std::uint8_t>(counts[i / 2] + (i % 2));
            return counts;
        }();
        // aSlot's rank, or -1 when it is not in the set (or beyond the range).
        int rankOf(unsigned aSlot) const {
            const std::size_t b = aSlot / 8;
            if (b >= bytes)
                return -1;
            const unsigned bit = 1u << (aSlot % 8);
            const unsigned byte = bits[b];
            if (!(byte & bit))
                return -1;
            return static_cast<int>(rankBefore[b] + kBitCount[byte & (bit - 1)]);
        }
        // aVisit(slot, rank) for each slot of the set, ascending: the ranks count up from 0, and the bits
        // are read eight bytes at a time (the first byte the lowest).
        static_assert(std::endian::native == std::endian::little);
        template <class F> void forEach(F aVisit) const {
            unsigned r = 0;
            for (std::size_t b = 0; b < bytes; b += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, bits + b, std::min<std::size_t>(8, bytes - b));
                for (; word; word &= word - 1)
                    aVisit(static_cast<unsigned>(b * 8 + static_cast<unsigned>(__builtin_ctzll(word))), r++);
            }
        }
    };
    // A serial with the span [aGapBegin, aGapBegin + aGapLength) taken out; one within it maps to its start.
    static unsigned compactSerial(unsigned aSerial, unsigned aGapBegin, unsigned aGapLength) {
        return aSerial < aGapBegin                ? aSerial
               : aSerial - aGapBegin < aGapLength ? aGapBegin
                                                  : aSerial - aGapLength;
    }
    // The slots of serials from first on, with a span that no key has cut out.
    struct KeyRanks {
        KeySlots keys;
        unsigned first = 0, gapBegin = 0, gapLength = 0;
        // A serial's rank among the slots, or -1; below the range wraps to far above it, as the span does.
        int rankOf(unsigned aSerial) const {
            if (aSerial - gapBegin < gapLength)
                return -1;
            return keys.rankOf(compactSerial(aSerial, gapBegin, gapLength) - first);
        }
    };
    // A table's entries by rank (index: the entry plus one, 0 for none); aside, whether keys were also
    // put in the hash map beside it.
    struct ChainIndex {
        struct Slot {
            Node* key;
            NodeList* head;
        };
        KeyRanks at;
        unsigned* index = nullptr;
        Slot* entries = nullptr;
        bool aside = false;
        Slot* slotOf(unsigned aSerial) const {
            const int r = index ? at.rankOf(aSerial) : -1;
            return r >= 0 && index[r] ? &entries[index[r] - 1] : nullptr;
        }
    };

    UseDef(Const* aFcn, Ref<UseDefParams> aParams);
    UseDef(Const* aFcn, int aChainsMode, UseDefParams::Mode aMode);
    UseDef(Region* aRegion, Ref<UseDefParams> aParams);
    UseDef(Stmt* aEntry, Stmt* aExit, Ref<UseDefParams> aParams);
    virtual ~UseDef();
    UseDef(const UseDef&) = delete;
    UseDef& operator=(const UseDef&) = delete;

    // Runs the analysis, replacing every chain.
    void doit();
    // The same with the function's topological order at hand, as Cfg::topological gives it (the start
    // first), made by the caller's own walk of the graph as it is now: the analysis does not walk the
    // graph for it again. The array need only live through the call. A caller that knows that no
    // statement and no variable expression of the function has a serial in [aSerialGapBegin,
    // aSerialGapEnd) (nodes it made and freed before, or that were freed before it made its own) says so,
    // and the tables by serial leave that span out; a node found in it anyway drops the claim. An
    // analysis of a region or segment, or an order that does not start at the start, walks its own.
    void doit(Stmt* const* aTopological, int aNumStmts, unsigned aSerialGapBegin = 0,
              unsigned aSerialGapEnd = 0);

    // Before doit, for the next doit only (the array is copied): definitions on edges, each one whole,
    // killing definition of its variable in a place of its own on its edge, the chains naming its key
    // wherever they would name that definition's node (its uses, its def_defs or DefDefSets entry, and
    // the key in the lists of what it reaches). A key reads nothing: it has no defs and no uses list
    // names it. Several on one edge apply in order. Where the order given to doit holds null entries,
    // the k-th null is aDefs[k]'s place (after its source's entry); else the analysis puts each edge's
    // right after its source, by out-port. Only for a whole function's chains, built once: neither a
    // region nor a segment, no keepForUpdate, no dropVars (an assertion fails where it is asked for).
    void addEdgeDefs(const EdgeDef* aDefs, std::size_t aCount);

    // Chains of a node; a node without chains, or a chain kind that was not built, gives an empty list.
    NodeIterator defs(Node* aUse) const {
        const ChainIndex* table = fDefsIndex ? *fDefsIndex : nullptr;
        if (!table)
            return NodeIterator(nullptr, aUse);
        if (const ChainIndex::Slot* slot = table->slotOf(aUse->serial()); slot && slot->key == aUse)
            return NodeIterator(slot->head, aUse);
        return table->aside ? defsAside(aUse) : NodeIterator(nullptr, aUse);
    }
    NodeIterator uses(Node* aDef) const;
    NodeIterator def_defs(Node* aDef) const;
    NodeIterator def_def_invs(Node* aDef) const;
    // The sets a DefDefSets build handed instead of whole definitions' def_defs lists (nullptr where it
    // gave lists for all). They describe the last doit: edits do not keep them current.
    const DefDefSets* defDefSets() const;
    bool analyzed(Var* aVar) const { return fVarIndex && fVarIndex->containsKey(aVar); }
    // The variable expressions of variables not analysed that the last doit met, where it met every
    // statement of the graph (false otherwise, and after dropVars): none then means that no statement,
    // reached or not, held one when the chains were built. Nodes made since are not counted; edits
    // that only take away leave an upper bound.
    bool leftOutOccurrences(std::size_t& aCount) const;
    // No fewer than the edges the defs chains hold (a use to a definition), for a reader that copies
    // them: the entries put there since they were made, the copies and removals since not taken off
    // (counting the lists would cost a walk of them all). 0 without defs chains.
    std::size_t useDefEdgesBound() const;
    IdSet<Var*>* getGlobalVars() const;
    // keepUseSerials, before doit: each doit or update in a mode with uses chains also gives, for each
    // definition, the serials of the nodes uses(aDef) lists, in its order, as one run of an array that
    // all definitions share ({nullptr, 0} for none), made as the chains are. Good while hasUseSerials:
    // until the next edit of the graph or of the uses chains.
    void keepUseSerials();
    std::pair<const std::uint32_t*, std::size_t> useSerials(Node* aDef) const;
    bool hasUseSerials() const;

    // For chains built with defs lists but no uses lists (and not packed): the uses lists made from the
    // defs lists, one pass, the chains then holding both ways as a build of both gives them (each
    // definition's uses in another order). Edits keep both from then on, and the next doit builds
    // both. False, nothing changed, without defs lists, with uses lists already or packed.
    bool completeUses();
    // The chain kinds held (UseDefParams::ChainsMode bits): the parameters' and those completed since.
    int chainsMode() const;

    // aVar is the variable of the variable expression at one end, where there is one.
    void addEdge(Node* aUse, Node* aDef, Var* aVar);
    void addEdge(VarExpr* aUse, Node* aDef);
    void addDefDefEdge(Node* aLater, Node* aEarlier, Var* aVar);
    void addVar(Var* aVar);
    void replaceDef(VarExpr* aUse, Node* aOldDef, Node* aNewDef);
    void purgeDeletedNodes();
    // The same, for a few nodes that go in a large graph: only the lists of those nodes and of the
    // nodes they name are visited (the whole purge when the chains do not hold both ways).
    void purgeDeletedNodesAround();
    // The same, given every node marked for deletion (aRoots; no serial of the graph above aTopSerial),
    // for a caller that found them already: the graph's list is not walked again.
    void purgeMarkedRoots(Node* const* aRoots, std::size_t aCount, unsigned aTopSerial);
    // The same for reads known to be all the edits free of the occurrences: aReads only read their
    // variable and define nothing. Their lists go, and their entries in their definitions' lists.
    void dropReads(Node* const* aReads, std::size_t aCount);

    // For a reader that never edits nor updates the chains, after doit: the lists go (their room back
    // to the pool) and each chain becomes one run of a shared array of ranks, 4 bytes an edge instead
    // of a list entry of 16. A rank is an occurrence's place among the recorded occurrences by serial:
    // dense, [0, numPackedRanks()). The runs hold the lists' edges in the lists' order, without their
    // variables. Packed, defs / uses / def_defs / def_def_invs give empty lists and the chains take no
    // edits; the next doit builds lists again. False, the lists kept, where a key or a listed node has
    // no rank (serials spread wide, nodes of another graph).
    struct Run {
        const std::uint32_t* at = nullptr;
        std::uint32_t size = 0;
    };
    bool pack();
    // packBuilds, before doit: each doit gives the packed form at once where it can, without making
    // the lists (chains kept for update, or whose serials lie far apart, are still built as lists).
    void packBuilds();
    bool isPacked() const;
    Run packedDefs(Node* aUse) const;
    Run packedUses(Node* aDef) const;
    Run packedDefDefs(Node* aDef) const;
    Run packedDefDefInvs(Node* aDef) const;
    // The occurrence of a rank (null for one that no chain may name), and a node's rank (-1: none).
    Node* packedNode(std::uint32_t aRank) const;
    int packedRank(const Node* aNode) const;
    std::uint32_t numPackedRanks() const;
    // The nodes by rank, [0, numPackedRanks()), for a reader that maps many ranks: good while packed.
    Node* const* packedNodes() const;

    // For a caller that edits the function in rounds, each only taking statements and operands away,
    // and needs the chains at the start of each round. keepForUpdate, before doit, keeps what the
    // analysis recorded; noteRemovals, after a round's edits but before the graph is compacted, notes
    // what they took away (aReached: a walk stamp on the statements still reached from the start, 0 for
    // none); update, once it is compacted, gives the chains of the graph as it is then, as doit would
    // (the same edges, not necessarily in the same order), solving again over what is left where that
    // is all that changed and running doit otherwise.
    void keepForUpdate();
    // The chains stay; what keepForUpdate kept for update goes (a later update runs doit), for chains
    // handed on to a reader that never updates them.
    void keepNoMore();
    void noteRemovals(unsigned aReached);
    // The same, given every node the round's edits marked (aRoots: the roots only), for a caller that
    // moved no operand between statements: what they took away is found without climbing from each
    // recorded node to its statement.
    void noteRemovals(unsigned aReached, Node* const* aRoots, std::size_t aCount);
    void update();
    // On (the default), an update of use-def chains alone changes the lists in place where the edits
    // changed few sets; off, it reports every edge again. The lists are the same either way, in order
    // (for tests).
    static void setUpdatesKeepLists(bool aOn);
    // After update: false when it ran a new analysis; else true, with aOut the uses whose definitions
    // are not those they had before it in number (none, one, more) or, for one, in which.
    bool changedUses(std::vector<Node*>& aOut) const;
    // Each use with exactly one definition in the defs chains, with that definition.
    void forEachUseWithOneDef(const std::function<void(Node*, Node*)>& aVisit) const;
    // The same pairs (use, definition), appended to aOut without a call per use.
    void usesWithOneDef(std::vector<std::pair<Node*, Node*>>& aOut) const;

    // For a caller whose edits change the chains of some variables only (aVars): every other variable
    // keeps its chains, and no node the edits free is an occurrence of one. dropVars, before the edits
    // free anything, takes every entry about aVars out; solveVars, once the graph is compacted, solves
    // aVars alone over the graph as it is and adds what it finds, and which of them are analysed follows.
    // The chains are then those a new build gives, though not in its order. solveVars is false, with the
    // entries left out, for chains over a segment or over globals.
    void dropVars(const IdSet<Var*>& aVars);
    bool solveVars(const IdSet<Var*>& aVars);

    // DOT form of the chains.
    void dumpChains(std::ostringstream& aOut) const;
    void dumpChains(std::string aFileName) const;
    void dumpChainsToFile(const char* aFileName) const;

    Fcn* fcn() const { return fFcn; }
    MemPool* pool() const { return fPool; }
    const UseDefParams& params() const;

  private:
    void dumpChainsIn(std::ostringstream& aOut, class Cfg* aCfg, MemPool* aScratch) const;
    void init(Fcn* aFcn, Ref<UseDefParams> aParams, Stmt* aEntry, Stmt* aExit, bool aCollectGlobals);

    // A key of the hash map beside the defs table.
    NodeIterator defsAside(Node* aUse) const;

    MemPool* fPool = nullptr;
    MemPool* fParamPool = nullptr; // the parameters made by the modes constructor
    Fcn* fFcn = nullptr;
    UseDefInternal* fImpl = nullptr;
    // Read by the inline queries: where the chains keep their defs table's index (null while there is
    // none), and their variables.
    const ChainIndex* const* fDefsIndex = nullptr;
    const Map<Var*, unsigned, IdComparator<Var*>>* fVarIndex = nullptr;
};

} // namespace CG
