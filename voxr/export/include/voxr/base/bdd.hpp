#pragma once
// Binary decision diagrams over a fixed number of variables, and the integer sets built on them.
//
// A BDD is a value graph: every set is a handle into the diagram's node table, equal sets are equal
// handles, and the operations build new handles without changing old ones. Handle 0 is the empty set
// and 1 the full one. Variable 0 decides the most significant bit, so ranges of integers take few
// nodes.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace CG {

class BDD {
  public:
    using Handle = unsigned int;
    static constexpr Handle kEmpty = 0;
    static constexpr Handle kFull = 1;

    explicit BDD(int aNumVars);
    virtual ~BDD();
    BDD(const BDD&) = delete;
    BDD& operator=(const BDD&) = delete;

    int numVars() const { return fNumVars; }
    Handle apply_and(Handle aA, Handle aB) { return apply(kAnd, aA, aB); }
    Handle apply_or(Handle aA, Handle aB) { return apply(kOr, aA, aB); }
    // The elements of aA that are not in aB.
    Handle apply_minus(Handle aA, Handle aB) { return apply(kMinus, aA, aB); }
    // Nodes made so far (terminals included).
    std::size_t numNodes() const { return fNodes.size(); }

  protected:
    struct Node {
        int var; // fNumVars for the terminals
        Handle low;
        Handle high;
    };
    enum Op { kAnd = 0, kOr = 1, kMinus = 2 };

    Handle mk(int aVar, Handle aLow, Handle aHigh);
    Handle apply(Op aOp, Handle aA, Handle aB);
    const Node& node(Handle aHandle) const { return fNodes[aHandle]; }

  private:
    struct Key {
        int var;
        Handle low;
        Handle high;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& aKey) const {
            return (static_cast<std::size_t>(aKey.low) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<std::size_t>(aKey.high) << 7) ^ static_cast<std::size_t>(aKey.var);
        }
    };
    static bool terminal(Op aOp, Handle aA, Handle aB, Handle* aOut);

    int fNumVars;
    std::vector<Node> fNodes;
    std::unordered_map<Key, Handle, KeyHash> fUnique;
    std::unordered_map<std::uint64_t, Handle> fCache; // (op, a, b) -> result
};

class IntSetBDDVisitor {
  public:
    virtual ~IntSetBDDVisitor();
    virtual void visit(unsigned aNumber) = 0;
};

// Sets of the integers 0 .. 2^bits - 1.
class IntSetBDD : public BDD {
  public:
    explicit IntSetBDD(int aBits) : BDD(aBits) {}

    // aSet with aNumber added.
    Handle insertSingleton(Handle aSet, unsigned aNumber);
    // The numbers aFrom .. aTo - 1 (clipped to the domain).
    Handle encodeRange(long long aFrom, long long aTo);
    bool contains(Handle aSet, unsigned aNumber) const;
    // The smallest number in aSet, or -1 when it is empty.
    long long findFirstOne(Handle aSet) const;
    // Visits the numbers of aSet in ascending order.
    void visitOnes(Handle aSet, IntSetBDDVisitor& aVisitor) const;

  private:
    Handle rangeFrom(int aVar, long long aFrom, long long aTo);
    void visitFrom(Handle aSet, int aVar, unsigned long long aPrefix, IntSetBDDVisitor& aVisitor) const;
};

} // namespace CG
