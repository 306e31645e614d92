#pragma once
// Control edges and ports. An edge joins out-port srcOutIndex() of its source statement to in-port
// dstInIndex() of its destination. Ports are values: (statement, index), hashed and compared by both.

#include <climits>
#include <cstdint>

#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/comparator.hpp"

namespace CG {

class InPort;
class OutPort;

class Edge : public CG_Obj {
  public:
    // Flag bits (flag view).
    static constexpr std::uint32_t kReturn = 0x1;
    static constexpr std::uint32_t kReturnEmitted = 0x2;

    // The graph is its statements' (an edge is made by the graph that holds both): the edge keeps no
    // pointer of its own to it. Its ends are 32-bit links as a node's are (the distance in 8-byte
    // units) in its tag word, its source's port number in the bits of its kind, its destination's in a
    // byte, and its tags a table of the graph (few edges have any). An edge with an end beyond a link's
    // reach, or a port number beyond its room, keeps both ends and port numbers in the graph's table
    // and the graph in its tag word.
    Edge(Cfg* aCfg, Stmt* aSrc, int aSrcIndex, Stmt* aDst, int aDstIndex) : CG_Obj(CG_EDGE) {
        keepTagsAside(nullptr);
        setKindBits(0);
        setSrc(aCfg, aSrc);
        setDst(aCfg, aDst);
        setSrcIndex(aSrcIndex, aCfg);
        setDstIndex(aDstIndex, aCfg);
    }
    ~Edge() override;
    CG_Ctx* ctx() const override;
    int id() const override { return CG_EDGE; }
    const char* getTopClassName() const override { return "CG::Edge"; }

    Cfg* cfg() const {
        if (fFar) [[unlikely]]
            return static_cast<Cfg*>(ownWord());
        const Stmt* s = src();
        const Stmt* d = s ? s : dst();
        return d ? d->cfg() : nullptr;
    }
    Stmt* src() const { return !fFar ? near(ownHalf(0)) : farEnd(0); }
    Stmt* dst() const { return !fFar ? near(ownHalf(1)) : farEnd(1); }
    int srcOutIndex() const { return !fFar ? int(kindBits()) : farIndex(0); }
    int dstInIndex() const { return !fFar ? int(fDstIndex) : farIndex(1); }
    OutPort outPort() const;
    InPort inPort() const;

  private:
    friend class Cfg;
    Stmt* near(std::int32_t aLink) const {
        return aLink ? reinterpret_cast<Stmt*>(reinterpret_cast<std::intptr_t>(this) + std::intptr_t(aLink) * 8)
                     : nullptr;
    }
    // The distance to aTo in 8-byte units when a link can hold it, else 0.
    std::int32_t nearLink(const Stmt* aTo) const {
        const std::intptr_t d = reinterpret_cast<std::intptr_t>(aTo) - reinterpret_cast<std::intptr_t>(this);
        return (d & 7) == 0 && d > std::intptr_t(INT32_MIN) * 8 && d <= std::intptr_t(INT32_MAX) * 8
                   ? static_cast<std::int32_t>(d / 8)
                   : 0;
    }
    void setSrc(Cfg* aCfg, Stmt* aSrc) { setEnd(aCfg, 0, aSrc); }
    void setDst(Cfg* aCfg, Stmt* aDst) { setEnd(aCfg, 1, aDst); }
    void setEnd(Cfg* aCfg, int aWhich, Stmt* aTo) {
        const std::int32_t d = aTo ? nearLink(aTo) : 0;
        if (!fFar && (d != 0 || !aTo)) [[likely]]
            setOwnHalf(aWhich, d);
        else
            setEndFar(aCfg, aWhich, aTo);
    }
    // The graph is needed only when the number does not fit: the edge's ends give it when none is named.
    void setSrcIndex(int aIndex, Cfg* aCfg = nullptr) {
        if (!fFar && aIndex >= 0 && aIndex < int(kKindMask)) [[likely]]
            setKindBits(static_cast<std::uint16_t>(aIndex));
        else
            setFarIndex(aCfg, 0, aIndex);
    }
    void setDstIndex(int aIndex, Cfg* aCfg = nullptr) {
        if (!fFar && aIndex >= 0 && aIndex <= 0xff) [[likely]]
            fDstIndex = static_cast<std::uint8_t>(aIndex);
        else
            setFarIndex(aCfg, 1, aIndex);
    }
    Stmt* farEnd(int aWhich) const;
    int farIndex(int aWhich) const;
    void goFar(Cfg* aCfg);
    void setEndFar(Cfg* aCfg, int aWhich, Stmt* aTo);
    void setFarIndex(Cfg* aCfg, int aWhich, int aIndex);
    TagList** asideTagSlot(bool aMake) const override;
    // In the room the object header leaves.
    std::uint8_t fFar = 0;
    std::uint8_t fDstIndex = 0; // see setDstIndex
};

class OutPort {
  public:
    OutPort() = default;
    OutPort(Stmt* aStmt, int aIndex) : fStmt(aStmt), fIndex(aIndex) {}
    Stmt* stmt() const { return fStmt; }
    int index() const { return fIndex; }
    bool isNull() const { return fStmt == nullptr; }
    Edge* edge() const { return fStmt ? fStmt->outEdge(fIndex) : nullptr; }
    // The in-port this port's edge leads to (null port when unconnected).
    InPort inPort() const;
    // Joins this port to aTo (both must be free); returns the edge.
    Edge* connect(const InPort& aTo) const;
    unsigned int hashCode() const {
        return IdComparator<Stmt*>::hash(fStmt) * 31u + static_cast<unsigned>(fIndex);
    }
    bool equals(const OutPort& aOther) const { return fStmt == aOther.fStmt && fIndex == aOther.fIndex; }
    bool operator==(const OutPort& aOther) const { return equals(aOther); }

  private:
    Stmt* fStmt = nullptr;
    int fIndex = -1;
};

class InPort {
  public:
    InPort() = default;
    InPort(Stmt* aStmt, int aIndex) : fStmt(aStmt), fIndex(aIndex) {}
    Stmt* stmt() const { return fStmt; }
    int index() const { return fIndex; }
    bool isNull() const { return fStmt == nullptr; }
    Edge* edge() const { return fStmt ? fStmt->inEdge(fIndex) : nullptr; }
    OutPort outPort() const;
    Edge* connect(const OutPort& aFrom) const { return aFrom.connect(*this); }
    unsigned int hashCode() const {
        return IdComparator<Stmt*>::hash(fStmt) * 31u + static_cast<unsigned>(fIndex);
    }
    bool equals(const InPort& aOther) const { return fStmt == aOther.fStmt && fIndex == aOther.fIndex; }
    bool operator==(const InPort& aOther) const { return equals(aOther); }

  private:
    Stmt* fStmt = nullptr;
    int fIndex = -1;
};

inline OutPort Edge::outPort() const {
    return OutPort(src(), srcOutIndex());
}
inline InPort Edge::inPort() const {
    return InPort(dst(), dstInIndex());
}
inline InPort OutPort::inPort() const {
    Edge* e = edge();
    return e ? e->inPort() : InPort();
}
inline OutPort InPort::outPort() const {
    Edge* e = edge();
    return e ? e->outPort() : OutPort();
}

template <> struct IdComparator<OutPort> {
    static unsigned int hash(const OutPort& aKey) { return aKey.hashCode(); }
    static bool equals(const OutPort& aA, const OutPort& aB) { return aA.equals(aB); }
};
template <> struct IdComparator<InPort> {
    static unsigned int hash(const InPort& aKey) { return aKey.hashCode(); }
    static bool equals(const InPort& aA, const InPort& aB) { return aA.equals(aB); }
};
struct OutPortComparator : IdComparator<OutPort> {};
struct InPortComparator : IdComparator<InPort> {};

} // namespace CG

// Node's inline bodies that read the graph's tables need Cfg, which needs Edge.
#include "voxr/cfg/cfg.hpp"
