#pragma once
// Control edges and ports. An edge joins out-port srcOutIndex() of its source statement to in-port
// dstInIndex() of its destination. Ports are values: (statement, index), hashed and compared by both.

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
    // pointer of its own to it. Its port numbers are its tag word, and its tags a table of the graph
    // (few edges have any).
    Edge(Cfg* /*aCfg*/, Stmt* aSrc, int aSrcIndex, Stmt* aDst, int aDstIndex)
        : CG_Obj(CG_EDGE), fSrc(aSrc), fDst(aDst) {
        keepTagsAside(nullptr);
        setSrcIndex(aSrcIndex);
        setDstIndex(aDstIndex);
    }
    ~Edge() override;
    CG_Ctx* ctx() const override;
    const char* getTopClassName() const override { return "CG::Edge"; }

    Cfg* cfg() const { return fSrc ? fSrc->cfg() : fDst ? fDst->cfg() : nullptr; }
    Stmt* src() const { return fSrc; }
    Stmt* dst() const { return fDst; }
    int srcOutIndex() const { return ownHalf(0); }
    int dstInIndex() const { return ownHalf(1); }
    OutPort outPort() const;
    InPort inPort() const;

  private:
    friend class Cfg;
    void setSrcIndex(int aIndex) { setOwnHalf(0, aIndex); }
    void setDstIndex(int aIndex) { setOwnHalf(1, aIndex); }
    TagList** asideTagSlot(bool aMake) const override;
    Stmt* fSrc;
    Stmt* fDst;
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
    return OutPort(fSrc, srcOutIndex());
}
inline InPort Edge::inPort() const {
    return InPort(fDst, dstInIndex());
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
