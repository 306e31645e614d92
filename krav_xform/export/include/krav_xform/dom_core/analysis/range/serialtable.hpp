#pragma once
// Entries for the nodes of one graph, found through the node's serial. Serials are unique within a
// graph and never reused, so a node made later at the address of a freed one finds no entry of the
// freed node, and a node of another graph finds none at all: an entry lives as long as its key as
// far as lookups can tell, at the cost of one array read.
//
// Because serials are never reused, every analysis of a function that puts nodes in and takes them out
// again (the constraint assignments) leaves a gap of serials behind it. A table indexed by serial alone
// would grow with the analyses run before. So a table has two parts: the nodes the graph held when the
// analysis began (serials below the split's end of the old nodes) by serial, and the nodes made since by
// serial minus the first of them. A repeated analysis then finds tables the size of the first one's.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"

namespace CG::analysis::range {

// Where one analysis splits the serials of a graph's nodes.
struct SerialSplit {
    static constexpr unsigned kNone = ~0u;
    // Every node the graph held at the start has a serial below this (kNone: not known, no split).
    unsigned fOldEnd = kNone;
    // A lower bound of the serials of the nodes made since, once known.
    unsigned fNewBase = kNone;

    // The split of aCfg as it is now: while its node list is in creation order, the last node has the
    // highest serial of the nodes that live.
    static SerialSplit of(const CG::Cfg* aCfg) {
        SerialSplit s;
        if (aCfg && aCfg->listInCreationOrder() && aCfg->lastNode())
            s.fOldEnd = aCfg->lastNode()->serial() + 1;
        return s;
    }
};

template <class T> class SerialTable {
  public:
    explicit SerialTable(const CG::Cfg* aCfg = nullptr, SerialSplit aSplit = SerialSplit())
        : fCfg(aCfg), fOldEnd(aSplit.fOldEnd), fNewBase(aSplit.fNewBase) {}

    // The entry of aNode; null for a node of another graph and for one beyond the table.
    const T* find(const CG::Node* aNode) const {
        if (!aNode || aNode->cfg() != fCfg)
            return nullptr;
        const unsigned s = aNode->serial();
        if (s < fOldEnd)
            return s < fOld.size() ? &fOld[s] : nullptr;
        if (s < fNewBase || s - fNewBase >= fNew.size())
            return nullptr;
        return &fNew[s - fNewBase];
    }
    T* find(const CG::Node* aNode) {
        return const_cast<T*>(static_cast<const SerialTable*>(this)->find(aNode));
    }
    // The entry of aNode, made (value-initialised) when the table does not reach it yet; null for a
    // node of another graph.
    T* findOrMake(const CG::Node* aNode) {
        if (!aNode || aNode->cfg() != fCfg)
            return nullptr;
        // An entry the table reaches already is found inline; growing is out of the way.
        return findOrMakeSerial(aNode->serial());
    }
    // The same for a serial of a node of the table's graph, for a caller that kept the serial alone.
    T* findOrMakeSerial(unsigned aSerial) {
        if (aSerial < fOldEnd) {
            if (aSerial < fOld.size())
                return &fOld[aSerial];
        } else if (aSerial >= fNewBase && aSerial - fNewBase < fNew.size()) {
            return &fNew[aSerial - fNewBase];
        }
        return grownTo(aSerial);
    }

  private:
    [[gnu::noinline]] T* grownTo(unsigned aSerial) {
        // Grown to the entry asked for alone: the vector's room still doubles, but the entries past it
        // are not filled (a fill of twice the entries faulted in pages no entry ever took).
        if (aSerial < fOldEnd) {
            if (aSerial >= fOld.size())
                fOld.resize(static_cast<std::size_t>(aSerial) + 1, T());
            return &fOld[aSerial];
        }
        if (aSerial < fNewBase)
            lowerNewBase(aSerial);
        const std::size_t k = aSerial - fNewBase;
        if (k >= fNew.size())
            fNew.resize(k + 1, T());
        return &fNew[k];
    }

  public:
    // Room for the nodes with serials below aOldEnd among the old ones and in [aNewFirst, aNewEnd)
    // among the new ones, made at once instead of by doubling.
    void reserve(std::size_t aOldEnd, unsigned aNewFirst = SerialSplit::kNone, unsigned aNewEnd = 0) {
        const std::size_t old = std::min<std::size_t>(aOldEnd, fOldEnd);
        if (old > fOld.size())
            fOld.resize(old, T());
        aNewFirst = std::max(aNewFirst, fOldEnd);
        if (aNewFirst >= aNewEnd || fOldEnd == SerialSplit::kNone)
            return;
        if (aNewFirst < fNewBase)
            lowerNewBase(aNewFirst);
        if (aNewEnd - fNewBase > fNew.size())
            fNew.resize(aNewEnd - fNewBase, T());
    }

    // Room for aEntries entries of the new part, none of them made: the part still grows an entry at a
    // time as findOrMake reaches it, without moving while it stays within the room.
    void reserveNewRoom(std::size_t aEntries) { fNew.reserve(aEntries); }
    // The same for the old nodes with serials below aOldEnd: their entries are made (and their pages
    // touched) only once findOrMake reaches them; until then find answers null for them.
    void reserveOldRoom(std::size_t aOldEnd) { fOld.reserve(std::min<std::size_t>(aOldEnd, fOldEnd)); }

    // The entries the table holds, for tests.
    std::size_t capacity() const { return fOld.size() + fNew.size(); }

  private:
    // The new part starts at aSerial (or lower): its entries move up. At least the part's length is
    // added in front, so that serials met in decreasing order cost no more than in increasing order.
    void lowerNewBase(unsigned aSerial) {
        if (fNew.empty() || fNewBase == SerialSplit::kNone) {
            fNewBase = aSerial;
            return;
        }
        const std::size_t want = std::max<std::size_t>(fNewBase - aSerial, fNew.size());
        const unsigned base = static_cast<unsigned>(std::max<std::size_t>(
            fOldEnd, fNewBase >= want ? fNewBase - want : 0));
        fNew.insert(fNew.begin(), fNewBase - base, T());
        fNewBase = base;
    }

    const CG::Cfg* fCfg;
    unsigned fOldEnd;
    unsigned fNewBase;
    std::vector<T> fOld;
    std::vector<T> fNew;
};

} // namespace CG::analysis::range
