/*
 * Stores sets of integers as reduced, ordered binary decision diagrams: a handle indexes fNodes,
 * and variable 0 tests the most significant bit of a number. mk adds the inner nodes and shares
 * them, so within one BDD equal sets have equal handles. apply combines two sets recursively
 * through terminal, a result cache and mk. IntSetBDD builds its sets on these and reads them back
 * by walking down from a handle.
 */
#include "voxr/base/bdd.hpp"

#include "voxr/base/assert.hpp"

namespace CG {

namespace {
constexpr const char* kBddPath = "voxr/export/include/voxr/base/bdd";
}

BDD::BDD(int aNumVars) : fNumVars(aNumVars < 0 ? 0 : aNumVars) {
    if (aNumVars < 0 || aNumVars > 62)
        client_assertion_failed(kBddPath, __LINE__, "aNumVars >= 0 && aNumVars <= 62");
    if (fNumVars > 62)
        fNumVars = 62;
    // The terminals take the first two slots, so a handle above kFull is an inner node. Their
    // variable is fNumVars, one past the last real one, so apply splits on the other operand's
    // variable when one operand is a terminal.
    fNodes.push_back({fNumVars, kEmpty, kEmpty});
    fNodes.push_back({fNumVars, kFull, kFull});
}

BDD::~BDD() = default;

// A node whose branches agree tests nothing, so the branch itself is returned; otherwise fUnique
// yields the existing node for the same triple. Without both steps, comparing handles would no
// longer compare sets. The children must test variables greater than aVar.
BDD::Handle BDD::mk(int aVar, Handle aLow, Handle aHigh) {
    if (aLow == aHigh)
        return aLow;
    const Key key{aVar, aLow, aHigh};
    auto it = fUnique.find(key);
    if (it != fUnique.end())
        return it->second;
    const auto h = static_cast<Handle>(fNodes.size());
    fNodes.push_back({aVar, aLow, aHigh});
    fUnique.emplace(key, h);
    return h;
}

// Settles the cases that need no descent and leaves aOut unwritten when it returns false. With two
// terminals as operands one of the cases applies, which is what ends the recursion in apply.
bool BDD::terminal(Op aOp, Handle aA, Handle aB, Handle* aOut) {
    switch (aOp) {
    case kAnd:
        if (aA == kEmpty || aB == kEmpty)
            return *aOut = kEmpty, true;
        if (aA == kFull || aA == aB)
            return *aOut = aB, true;
        if (aB == kFull)
            return *aOut = aA, true;
        return false;
    case kOr:
        if (aA == kFull || aB == kFull)
            return *aOut = kFull, true;
        if (aA == kEmpty || aA == aB)
            return *aOut = aB, true;
        if (aB == kEmpty)
            return *aOut = aA, true;
        return false;
    case kMinus:
        // Difference is not symmetric: kFull as aA gets no shortcut, since kFull minus a set is
        // its complement and has to be built by descending.
        if (aA == kEmpty || aB == kFull || aA == aB)
            return *aOut = kEmpty, true;
        if (aB == kEmpty)
            return *aOut = aA, true;
        return false;
    }
    return false;
}

BDD::Handle BDD::apply(Op aOp, Handle aA, Handle aB) {
    if (aA >= fNodes.size() || aB >= fNodes.size()) {
        client_assertion_failed(kBddPath, __LINE__, "handle of this BDD");
        return kEmpty;
    }
    Handle out;
    if (terminal(aOp, aA, aB, &out))
        return out;
    // The operation sits in the top two bits, aA starts at bit 31 and aB lies below it, so the
    // fields stay apart while handles are below 2^31.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(aOp) << 62) ^ (static_cast<std::uint64_t>(aA) << 31) ^ aB;
    auto it = fCache.find(key);
    if (it != fCache.end() && it->second != ~0u)
        return it->second;
    // Copies, not references: the recursive calls append to fNodes, which may move its elements.
    const Node a = fNodes[aA], b = fNodes[aB];
    const int var = a.var < b.var ? a.var : b.var;
    // An operand that does not test var is the same set for either value of that bit, so it goes
    // unchanged into both branches.
    const Handle aLow = a.var == var ? a.low : aA, aHigh = a.var == var ? a.high : aA;
    const Handle bLow = b.var == var ? b.low : aB, bHigh = b.var == var ? b.high : aB;
    const Handle low = apply(aOp, aLow, bLow);
    const Handle high = apply(aOp, aHigh, bHigh);
    const Handle r = mk(var, low, high);
    fCache[key] = r;
    return r;
}

IntSetBDDVisitor::~IntSetBDDVisitor() = default;

BDD::Handle IntSetBDD::insertSingleton(Handle aSet, unsigned aNumber) {
    const int bits = numVars();
    if (bits < 32 && (static_cast<unsigned long long>(aNumber) >> bits) != 0) {
        client_assertion_failed(kBddPath, __LINE__, "aNumber < 2^numVars()");
        return aSet;
    }
    Handle h = kFull;
    // Built from the last variable up, as mk needs the child first. With 3 variables, 5 (binary
    // 101) takes bit 0 at v = 2, bit 1 at v = 1 and bit 2 at v = 0.
    for (int v = bits - 1; v >= 0; --v) {
        const unsigned bit = bits - 1 - v < 32 ? (aNumber >> (bits - 1 - v)) & 1u : 0u;
        h = bit ? mk(v, kEmpty, h) : mk(v, h, kEmpty);
    }
    return apply_or(aSet, h);
}

// Builds the half-open range [aFrom, aTo) relative to the subtree at aVar, so bounds may lie
// outside it. With 3 variables, [2, 5) passes [2, 5) to the low half, giving 2 and 3, and [-2, 1)
// to the high half, giving its first number, 4. At size 1 one of the two tests holds, so the
// recursion stops there.
BDD::Handle IntSetBDD::rangeFrom(int aVar, long long aFrom, long long aTo) {
    const long long size = 1ll << (numVars() - aVar);
    if (aFrom <= 0 && aTo >= size)
        return kFull;
    if (aTo <= 0 || aFrom >= size || aFrom >= aTo)
        return kEmpty;
    const long long half = size / 2;
    const Handle low = rangeFrom(aVar + 1, aFrom, aTo);
    const Handle high = rangeFrom(aVar + 1, aFrom - half, aTo - half);
    return mk(aVar, low, high);
}

BDD::Handle IntSetBDD::encodeRange(long long aFrom, long long aTo) {
    return rangeFrom(0, aFrom, aTo);
}

bool IntSetBDD::contains(Handle aSet, unsigned aNumber) const {
    Handle h = aSet;
    while (h > kFull) {
        const Node& n = node(h);
        const int shift = numVars() - 1 - n.var;
        const unsigned bit = shift < 32 ? (aNumber >> shift) & 1u : 0u;
        h = bit ? n.high : n.low;
    }
    return h == kFull;
}

long long IntSetBDD::findFirstOne(Handle aSet) const {
    if (aSet == kEmpty)
        return -1;
    // Variables skipped on the path are free and stay 0 in the value, so kFull gives 0.
    long long value = 0;
    Handle h = aSet;
    // Reduced diagrams have no empty non-terminal: a non-empty low branch always holds the minimum.
    while (h > kFull) {
        const Node& n = node(h);
        if (n.low != kEmpty) {
            h = n.low;
        } else {
            value |= 1ll << (numVars() - 1 - n.var);
            h = n.high;
        }
    }
    return value;
}

// Visits the numbers in ascending order, low branch first, with aPrefix holding the bits chosen so
// far. A free bit doubles the visits: kFull over 10 variables makes 1024.
void IntSetBDD::visitFrom(Handle aSet, int aVar, unsigned long long aPrefix,
                          IntSetBDDVisitor& aVisitor) const {
    if (aSet == kEmpty)
        return;
    if (aVar == numVars()) {
        aVisitor.visit(static_cast<unsigned>(aPrefix));
        return;
    }
    const Node& n = node(aSet);
    if (aSet == kFull || n.var > aVar) { // this bit is free
        visitFrom(aSet, aVar + 1, aPrefix << 1, aVisitor);
        visitFrom(aSet, aVar + 1, (aPrefix << 1) | 1u, aVisitor);
        return;
    }
    visitFrom(n.low, aVar + 1, aPrefix << 1, aVisitor);
    visitFrom(n.high, aVar + 1, (aPrefix << 1) | 1u, aVisitor);
}

void IntSetBDD::visitOnes(Handle aSet, IntSetBDDVisitor& aVisitor) const {
    visitFrom(aSet, 0, 0, aVisitor);
}

} // namespace CG
