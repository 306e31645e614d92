// Affine index forms, indexing items and the index-expression analyzer.
#include "voxr/tools/indexinfo.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

// ---------------------------------------------------------------- constants

IndExprConstVal IndExprConstVal::add(const IndExprConstVal& aA, const IndExprConstVal& aB) {
    // Overflow is caught by the builtin instead of being left to signed wraparound, which is
    // undefined in C++. One unrepresentable operand makes the result unrepresentable, so a chain
    // of operations can be tested once at its end.
    std::int64_t r;
    if (!aA.fRepresentable || !aB.fRepresentable || __builtin_add_overflow(aA.fValue, aB.fValue, &r))
        return unrepresentable();
    return IndExprConstVal(r);
}

IndExprConstVal IndExprConstVal::sub(const IndExprConstVal& aA, const IndExprConstVal& aB) {
    std::int64_t r;
    if (!aA.fRepresentable || !aB.fRepresentable || __builtin_sub_overflow(aA.fValue, aB.fValue, &r))
        return unrepresentable();
    return IndExprConstVal(r);
}

IndExprConstVal IndExprConstVal::mul(const IndExprConstVal& aA, const IndExprConstVal& aB) {
    std::int64_t r;
    if (!aA.fRepresentable || !aB.fRepresentable || __builtin_mul_overflow(aA.fValue, aB.fValue, &r))
        return unrepresentable();
    return IndExprConstVal(r);
}

// Goes through sub so that negating INT64_MIN, whose positive counterpart does not fit in 64 bits,
// gives an unrepresentable value.
IndExprConstVal IndExprConstVal::neg(const IndExprConstVal& aA) { return sub(IndExprConstVal(0), aA); }

// ---------------------------------------------------------------- forms

IndexInfo::IndexInfo(const IndexInfo& aOther) { *this = aOther; }

// Copies the coefficients into this object's own storage but shares the fLoopInv pointer, since
// the invariant is an expression that the form refers to and does not own. The self-assignment
// test matters because the count is cleared before the source is read.
IndexInfo& IndexInfo::operator=(const IndexInfo& aOther) {
    if (this == &aOther)
        return *this;
    // With the count at zero, reserve has no old coefficients to carry over if it must grow.
    fNumCoeff = 0;
    reserve(aOther.fNumCoeff);
    std::memcpy(coeffs(), aOther.coeffs(), sizeof(std::int64_t) * aOther.fNumCoeff);
    fNumCoeff = aOther.fNumCoeff;
    fConst = aOther.fConst;
    fLoopInv = aOther.fLoopInv;
    fLoopInvScale = aOther.fLoopInvScale;
    fInscrutable = aOther.fInscrutable;
    return *this;
}

// Frees the heap coefficients alone; the expression behind fLoopInv is left untouched.
IndexInfo::~IndexInfo() { delete[] fHeap; }

IndexInfo IndexInfo::indVar(unsigned aLevel, std::int64_t aCoefficient) {
    IndexInfo ii;
    ii.setCoefficient(aLevel, aCoefficient);
    return ii;
}

// Drops the affine parts along with setting the flag. The state is sticky for setCoefficient,
// which ignores later writes; assigning another form replaces it.
void IndexInfo::setInscrutable() {
    fInscrutable = true;
    fNumCoeff = 0;
    fConst = IndExprConstVal(0);
    fLoopInv = nullptr;
    fLoopInvScale = 0;
}

// Grows by doubling and keeps the first fNumCoeff values. The loop needs a nonzero starting
// capacity to end. The copy must come before the delete, because coeffs() may still refer to the
// old heap block.
void IndexInfo::reserve(unsigned aCount) {
    if (aCount <= fCapacity)
        return;
    unsigned cap = fCapacity;
    while (cap < aCount)
        cap *= 2;
    std::int64_t* grown = new std::int64_t[cap]();
    std::memcpy(grown, coeffs(), sizeof(std::int64_t) * fNumCoeff);
    delete[] fHeap;
    fHeap = grown;
    fCapacity = cap;
}

// Levels count from 1 and level k lives in slot k - 1; level 0 is ignored. Setting level 3 of an
// empty form to 5 zeroes slots 0 and 1, stores 5 in slot 2 and makes the count 3.
void IndexInfo::setCoefficient(unsigned aLevel, std::int64_t aValue) {
    if (aLevel == 0 || fInscrutable)
        return;
    if (aLevel > fNumCoeff) {
        // A level past the end already counts as zero, so writing zero there needs no storage.
        if (aValue == 0)
            return;
        reserve(aLevel);
        // Slots past the count can hold leftovers from an earlier, longer form, as assignment and
        // setInscrutable lower the count without wiping them.
        for (unsigned k = fNumCoeff; k < aLevel; ++k)
            coeffs()[k] = 0;
        fNumCoeff = aLevel;
    }
    coeffs()[aLevel - 1] = aValue;
    trim();
}

// Keeps the last stored coefficient nonzero, so one linear form has one coefficient count. equal
// relies on this when it compares counts first: 2*i1 + 0*i2 is stored with a count of 1, just like
// 2*i1. Zeros below the highest used level stay.
void IndexInfo::trim() {
    while (fNumCoeff > 0 && coeffs()[fNumCoeff - 1] == 0)
        --fNumCoeff;
}

bool IndexInfo::hasIndVars() const {
    if (fInscrutable)
        return false;
    for (unsigned k = 0; k < fNumCoeff; ++k)
        if (coeffs()[k] != 0)
            return true;
    return false;
}

namespace {

// Two invariant parts are the same when they are one node or read the same variable.
bool sameInvariant(const Expr* aA, const Expr* aB) {
    if (aA == aB)
        return true;
    // If either side is a symbolic size, the answer is settled here: both must be sizes with the
    // same symbolicSize(), and a size never matches a variable read.
    const SymbolicSizeExpr* sa = SymbolicSizeExpr::cast(aA);
    const SymbolicSizeExpr* sb = SymbolicSizeExpr::cast(aB);
    if (sa || sb)
        return sa && sb && sa->symbolicSize() == sb->symbolicSize();
    const DerefExpr* da = DerefExpr::cast(aA);
    const DerefExpr* db = DerefExpr::cast(aB);
    if (!da || !db)
        return false;
    // Dereferences match here only when both go straight to a variable. Two separate nodes reading
    // through a more complex address count as different, which costs precision but claims no false
    // equality.
    const VarExpr* va = VarExpr::cast(da->expr());
    const VarExpr* vb = VarExpr::cast(db->expr());
    return va && vb && va->var() == vb->var();
}

// Writes aValue only on success, so callers must test the result before they read it.
bool isConst(const IndexInfo& aII, std::int64_t& aValue) {
    if (!aII.isSimpleConstant())
        return false;
    aValue = aII.getAddedConstant().value();
    return true;
}

} // namespace

// True means the two forms are known to be equal; false can also mean unknown. An inscrutable form
// is therefore not equal even to itself, and this is not an equivalence relation to use for keys.
bool IndexInfo::equal(const IndexInfo& aOther) const {
    if (fInscrutable || aOther.fInscrutable)
        return false;
    if (fNumCoeff != aOther.fNumCoeff || !fConst.equal(aOther.fConst))
        return false;
    for (unsigned k = 0; k < fNumCoeff; ++k)
        if (coeffs()[k] != aOther.coeffs()[k])
            return false;
    if ((fLoopInv == nullptr) != (aOther.fLoopInv == nullptr))
        return false;
    return !fLoopInv || (fLoopInvScale == aOther.fLoopInvScale && sameInvariant(fLoopInv, aOther.fLoopInv));
}

// Prints levels in ascending order, then the invariant, then the constant. Coefficients 2 and -1
// with constant 5 give "2*i1 - i2 + 5". A constant of zero is printed only when no other term was.
std::string IndexInfo::toString() const {
    if (fInscrutable)
        return "inscrutable";
    StringBuffer b;
    bool any = false;
    auto term = [&](std::int64_t aScale, const std::string& aWhat) {
        if (aScale == 0)
            return;
        if (any)
            b.append(aScale < 0 ? " - " : " + ");
        else if (aScale < 0)
            b.append("-");
        // The magnitude is taken in unsigned arithmetic because negating INT64_MIN as a signed
        // value would overflow. A magnitude of 1 is left out of the text.
        std::uint64_t mag = aScale < 0 ? 0 - static_cast<std::uint64_t>(aScale) : aScale;
        if (mag != 1)
            b.appendFormat("%llu*", static_cast<unsigned long long>(mag));
        b.append(aWhat);
        any = true;
    };
    for (unsigned k = 0; k < fNumCoeff; ++k)
        term(coeffs()[k], "i" + std::to_string(k + 1));
    if (fLoopInv)
        term(fLoopInvScale, "(" + cg_pps(fLoopInv) + ")");
    std::int64_t c = fConst.value();
    if (!any)
        b.appendFormat("%lld", static_cast<long long>(c));
    else if (c != 0) {
        b.append(c < 0 ? " - " : " + ");
        b.appendFormat("%llu", static_cast<unsigned long long>(c < 0 ? 0 - static_cast<std::uint64_t>(c) : c));
    }
    return b.asString();
}

// Linear combination aA + aScale * aB; inscrutable when an invariant part or a number does not fit.
IndexInfo IndexInfo::combine(const IndexInfo& aA, const IndexInfo& aB, std::int64_t aScale) {
    if (aA.isInscrutable() || aB.isInscrutable())
        return inscrutable();
    // Works on a copy, so both operands stay unchanged even when a later step gives up.
    IndexInfo r(aA);
    IndExprConstVal scale(aScale);
    unsigned n = aB.numCoefficients();
    for (unsigned k = 1; k <= n; ++k) {
        // Product and sum are both checked, and overflow in one level makes the whole form
        // inscrutable. Levels that only aA uses keep their coefficient from the copy.
        IndExprConstVal c = IndExprConstVal::add(IndExprConstVal(r.getCoefficient(k)),
                                                 IndExprConstVal::mul(IndExprConstVal(aB.getCoefficient(k)), scale));
        if (!c.isRepresentable())
            return inscrutable();
        r.setCoefficient(k, c.value());
    }
    IndExprConstVal c = IndExprConstVal::add(r.fConst, IndExprConstVal::mul(aB.fConst, scale));
    if (!c.isRepresentable())
        return inscrutable();
    r.fConst = c;
    // A form has room for one scaled invariant. It is taken over from aB when aA has none, and the
    // scales are added when both name the same one: 2*n + 3*n becomes 5*n.
    if (aB.fLoopInv) {
        IndExprConstVal bs = IndExprConstVal::mul(IndExprConstVal(aB.fLoopInvScale), scale);
        if (!bs.isRepresentable())
            return inscrutable();
        if (!r.fLoopInv) {
            r.fLoopInv = aB.fLoopInv;
            r.fLoopInvScale = bs.value();
        } else if (sameInvariant(r.fLoopInv, aB.fLoopInv)) {
            IndExprConstVal s = IndExprConstVal::add(IndExprConstVal(r.fLoopInvScale), bs);
            if (!s.isRepresentable())
                return inscrutable();
            r.fLoopInvScale = s.value();
        } else {
            return inscrutable(); // two different invariants: one symbolic part only
        }
    }
    // Cancelled invariants must go, or n - n would still carry a symbolic part and not count as a
    // constant. minMaxValue depends on this when it compares forms over the same invariant.
    if (r.fLoopInvScale == 0)
        r.fLoopInv = nullptr;
    return r;
}

// Subtraction scales aB by -1 first, so a coefficient or constant of INT64_MIN in aB gives an
// inscrutable result even where the final difference would fit.
IndexInfo IndexInfo::addValue(const IndexInfo& aA, const IndexInfo& aB) { return combine(aA, aB, 1); }
IndexInfo IndexInfo::subValue(const IndexInfo& aA, const IndexInfo& aB) { return combine(aA, aB, -1); }

// A product stays affine only if one side is a plain constant, which then scales the other side
// onto an empty form: (2*i1 + 3) * 4 becomes 8*i1 + 12, while i1 * i1 is inscrutable. Zero times
// an inscrutable form remains inscrutable, since combine checks that first.
IndexInfo IndexInfo::mulValue(const IndexInfo& aA, const IndexInfo& aB) {
    std::int64_t c;
    if (isConst(aB, c))
        return combine(IndexInfo(), aA, c);
    if (isConst(aA, c))
        return combine(IndexInfo(), aB, c);
    return inscrutable();
}

// Quotient under the rounding mode; false for a mode that index arithmetic does not model.
static bool roundedQuotient(std::int64_t aA, std::int64_t aB, RoundingMode aMode, std::int64_t& aQ) {
    // Both cases are undefined for the built-in division: a zero divisor, and INT64_MIN / -1,
    // whose result is one past INT64_MAX.
    if (aB == 0 || (aA == INT64_MIN && aB == -1))
        return false;
    std::int64_t q = aA / aB; // toward zero
    bool inexact = q * aB != aA;
    // The sign comes from the operands because q may already have been cut to zero. For -1 / 2, q
    // is 0 yet the true quotient is negative, so floor must still step down to -1. Likewise -7 / 2
    // gives -3, then -4 under floor, and 7 / 2 gives 3, then 4 under ceiling.
    bool negative = (aA < 0) != (aB < 0);
    switch (aMode) {
    case RoundZero:
        break;
    case RoundFloor:
        if (inexact && negative)
            --q;
        break;
    case RoundCeiling:
        if (inexact && !negative)
            ++q;
        break;
    default:
        return false;
    }
    aQ = q;
    return true;
}

// Folds constants and nothing else. Even 4*i1 / 2 becomes inscrutable, as does a zero divisor or a
// rounding mode that roundedQuotient rejects.
IndexInfo IndexInfo::divValue(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes) {
    std::int64_t a, b, q;
    if (!isConst(aA, a) || !isConst(aB, b) || !roundedQuotient(a, b, aModes.fRounding, q))
        return inscrutable();
    return IndexInfo(q);
}

IndexInfo IndexInfo::modValue(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes) {
    std::int64_t a, b, q;
    if (!isConst(aA, a) || !isConst(aB, b) || !roundedQuotient(a, b, aModes.fRounding, q))
        return inscrutable();
    return IndexInfo(a - q * b); // |q*b| <= |a| for these modes, so no overflow
}

// Decides by the sign of the difference, which must be a constant for the choice to hold in every
// iteration. For the maximum of i1 + 3 and i1 + 1 the difference is 2, so aA is returned whole; i1
// against i2 stays undecided and gives an inscrutable form. A tie returns aA.
IndexInfo IndexInfo::minMaxValue(const IndexInfo& aA, const IndexInfo& aB, bool aMax) {
    IndexInfo d = subValue(aA, aB);
    std::int64_t c;
    if (!isConst(d, c))
        return inscrutable();
    bool takeA = aMax ? c >= 0 : c <= 0;
    return takeA ? aA : aB;
}

// The pool versions below compute by value and place the result here, so the arithmetic exists
// once. Each call makes a new object, also for an inscrutable result.
IndexInfo* IndexInfo::inPool(ToolKit& aKit, const IndexInfo& aValue) {
    return new (aKit.pool()) IndexInfo(aValue);
}

IndexInfo* IndexInfo::add(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, addValue(aA, aB));
}
IndexInfo* IndexInfo::sub(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, subValue(aA, aB));
}
IndexInfo* IndexInfo::mul(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, mulValue(aA, aB));
}
// Negation is zero minus the operand, so it shares the overflow handling of combine.
IndexInfo* IndexInfo::uminus(const IndexInfo& aA, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, subValue(IndexInfo(), aA));
}
IndexInfo* IndexInfo::div(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes) {
    return inPool(aKit, divValue(aA, aB, aModes));
}
IndexInfo* IndexInfo::mod(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes) {
    return inPool(aKit, modValue(aA, aB, aModes));
}
IndexInfo* IndexInfo::min(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, minMaxValue(aA, aB, false));
}
IndexInfo* IndexInfo::max(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes&) {
    return inPool(aKit, minMaxValue(aA, aB, true));
}

// ---------------------------------------------------------------- items

IndexingItem::IndexingItem(MemPool* aPool, IndexInfo* aScalar) : fPool(aPool), fType(ScalarIndexingItem) {
    // The item takes over the form and its destructor deletes it, so a form must not be put in two
    // items. A scalar item uses slot 0 alone.
    fInfo[0] = aScalar;
}

IndexingItem::IndexingItem(MemPool* aPool, IndexInfo* aLB, IndexInfo* aST, IndexInfo* aUB)
    : fPool(aPool), fType(VectorIndexingItem) {
    // Slot order is lower bound, step, upper bound; toString prints them in this order.
    fInfo[0] = aLB, fInfo[1] = aST, fInfo[2] = aUB;
}

IndexingItem::~IndexingItem() {
    for (IndexInfo*& ii : fInfo) {
        poolDelete(ii);
        ii = nullptr;
    }
}

IndexingItem* IndexingItem::inscrutableIndexingItem(MemPool* aPool) {
    return new (aPool) IndexingItem(aPool, new (aPool) IndexInfo(IndexInfo::inscrutable()));
}

// Gives the copy its own forms, so either item can be destroyed first. A null part stays null
// instead of turning into an inscrutable form.
IndexingItem* IndexingItem::clone(MemPool* aPool) const {
    auto copy = [&](IndexInfo* aII) { return aII ? new (aPool) IndexInfo(*aII) : nullptr; };
    if (fType == ScalarIndexingItem)
        return new (aPool) IndexingItem(aPool, copy(fInfo[0]));
    return new (aPool) IndexingItem(aPool, copy(fInfo[0]), copy(fInfo[1]), copy(fInfo[2]));
}

// A missing part counts as unknown, and one unknown part makes the whole triple inscrutable.
bool IndexingItem::isInscrutable() const {
    int n = fType == ScalarIndexingItem ? 1 : 3;
    for (int k = 0; k < n; ++k)
        if (!fInfo[k] || fInfo[k]->isInscrutable())
            return true;
    return false;
}

bool IndexingItem::hasIndVars() const {
    for (IndexInfo* ii : fInfo)
        if (ii && ii->hasIndVars())
            return true;
    return false;
}

bool IndexingItem::refersToLoopIndVarAtLevel(unsigned aLevel) const {
    for (IndexInfo* ii : fInfo)
        if (ii && ii->getCoefficient(aLevel) != 0)
            return true;
    return false;
}

// Adds one per level for this item, however many of its parts use that level: [i1 : 1 : i1 + 3]
// raises the count of level 1 by one. Calling it for a series of items thus counts how many refer
// to each level.
void IndexingItem::updateMivLevelMap(IdMap<int, int>& aMap, MemPool*) const {
    unsigned levels = 0;
    for (IndexInfo* ii : fInfo)
        if (ii && ii->isAffine() && ii->numCoefficients() > levels)
            levels = ii->numCoefficients();
    for (unsigned l = 1; l <= levels; ++l) {
        if (!refersToLoopIndVarAtLevel(l))
            continue;
        // The zero stands when the map has no entry for the level yet.
        int count = 0;
        aMap.get(static_cast<int>(l), count);
        aMap.put(static_cast<int>(l), count + 1);
    }
}

bool IndexingItem::equal(const IndexingItem& aOther) const {
    // Besides making unknown items unequal, the isInscrutable tests guarantee non-null parts,
    // which the loop below dereferences without checking.
    if (fType != aOther.fType || isInscrutable() || aOther.isInscrutable())
        return false;
    int n = fType == ScalarIndexingItem ? 1 : 3;
    for (int k = 0; k < n; ++k)
        if (!fInfo[k]->equal(*aOther.fInfo[k]))
            return false;
    return true;
}

std::string IndexingItem::toString() const {
    auto text = [](IndexInfo* aII) { return aII ? aII->toString() : std::string("<null>"); };
    if (fType == ScalarIndexingItem)
        return text(fInfo[0]);
    return "[" + text(fInfo[0]) + " : " + text(fInfo[1]) + " : " + text(fInfo[2]) + "]";
}

IndexingItemArray::~IndexingItemArray() {
    for (int k = 0; k < fCount; ++k)
        poolDelete(fItems[k]);
    mempool_recycle(fItems);
}

// Starts with aSlots empty places, which set can fill in any order.
IndexingItemArray::IndexingItemArray(MemPool* aPool, int aSlots) : fPool(aPool) {
    for (int k = 0; k < aSlots; ++k)
        add(nullptr);
}

// Clones into the new pool, keeping empty slots so that positions match those of the source.
IndexingItemArray::IndexingItemArray(const IndexingItemArray& aOther, MemPool* aPool) : fPool(aPool) {
    for (int k = 0; k < aOther.fCount; ++k)
        add(aOther.fItems[k] ? aOther.fItems[k]->clone(aPool) : nullptr);
}

// Takes ownership of aItem and destroys what the slot held. An index past the end first pads the
// array with nulls: setting index 3 in an empty array leaves slots 0 to 2 null and the count at 4.
// Negative indexes are ignored.
void IndexingItemArray::set(int aIndex, IndexingItem* aItem) {
    if (aIndex < 0)
        return;
    while (fCount <= aIndex)
        add(nullptr);
    // Storing the pointer that is already there must not delete it.
    if (fItems[aIndex] != aItem)
        poolDelete(fItems[aIndex]);
    fItems[aIndex] = aItem;
}

void IndexingItemArray::addScalar(int aIndex, const IndexInfo& aInfo) {
    set(aIndex, new (fPool) IndexingItem(fPool, new (fPool) IndexInfo(aInfo)));
}

void IndexingItemArray::addVector(int aIndex, const IndexInfo& aLB, const IndexInfo& aST, const IndexInfo& aUB) {
    set(aIndex, new (fPool) IndexingItem(fPool, new (fPool) IndexInfo(aLB), new (fPool) IndexInfo(aST),
                                         new (fPool) IndexInfo(aUB)));
}

// Capacity goes 4, 8, 16 and so on. Growing moves the pointers and not the items, so item
// addresses stay valid while the pointer table is replaced.
void IndexingItemArray::add(IndexingItem* aItem) {
    if (fCount == fCapacity) {
        int cap = fCapacity ? fCapacity * 2 : 4;
        auto** grown = static_cast<IndexingItem**>(mempool_alloc_fast(fPool, sizeof(IndexingItem*) * cap));
        if (fCount)
            std::memcpy(grown, fItems, sizeof(IndexingItem*) * fCount);
        mempool_recycle(fItems);
        fItems = grown;
        fCapacity = cap;
    }
    fItems[fCount++] = aItem;
}

// Deletes the item of each entry, so one item must not be stored under two nodes.
IndexingItemMap::~IndexingItemMap() {
    for (IndexingItem* item : fMap.values())
        poolDelete(item);
}

// Null means that the node has no item yet, which differs from an item that is inscrutable. The
// map keeps ownership of the returned item, and a later put for the same node destroys it.
IndexingItem* IndexingItemMap::get(const Node* aNode) const {
    IndexingItem* item = nullptr;
    fMap.get(aNode, item);
    return item;
}

void IndexingItemMap::put(const Node* aNode, IndexingItem* aItem) {
    IndexingItem* old = nullptr;
    fMap.put(aNode, aItem, &old);
    if (old && old != aItem)
        poolDelete(old);
}

// Clones because the map deletes its values one by one; sharing the pointer would delete it twice.
// A source without an item gives the target an inscrutable one, so the target has an item either
// way.
void IndexingItemMap::copyMapping(const Node* aFrom, const Node* aTo) {
    IndexingItem* from = get(aFrom);
    put(aTo, from ? from->clone(fPool) : IndexingItem::inscrutableIndexingItem(fPool));
}

// ---------------------------------------------------------------- analyzer

void IndexExprAnalyzer::analyzeDerefLeaf(Expr* aExpr, IndexingItemMap& aMap) { addInscrutable(aExpr, aMap); }
void IndexExprAnalyzer::analyzeCompositeLeaf(Expr* aExpr, IndexingItemMap& aMap) { addInscrutable(aExpr, aMap); }
// The kind steers both the walk and analyzeNode: 1 stands for the triple 0 : 1 : -1, while 2 and 3
// are the sum and difference of a call's first two inputs. With 0 the node's own class decides.
// Kinds 2 and 3 belong on calls only, because analyzeNode tests them ahead of the arithmetic
// classes.
int IndexExprAnalyzer::indexOperatorKind(Node*) { return 0; }

void IndexExprAnalyzer::addInscrutable(Expr* aExpr, IndexingItemMap& aMap) {
    aMap.put(aExpr, IndexingItem::inscrutableIndexingItem(aMap.pool()));
}

// Stores a copy of aInfo, so callers may pass a temporary.
void IndexExprAnalyzer::addScalar(Expr* aExpr, const IndexInfo& aInfo, IndexingItemMap& aMap) {
    aMap.put(aExpr, new (aMap.pool()) IndexingItem(aMap.pool(), new (aMap.pool()) IndexInfo(aInfo)));
}

namespace {

// The operands whose items a node's item is made from; empty for leaves and call-backs.
int operandCount(Expr* aExpr, int aOpKind) {
    if (AddExpr::isa(aExpr) || MinusExpr::isa(aExpr) || MultiplyExpr::isa(aExpr) || DivideExpr::isa(aExpr) ||
        ModuloExpr::isa(aExpr))
        return 2;
    if (UnaryMinusExpr::isa(aExpr))
        return 1;
    if (VectorExpr::isa(aExpr))
        return 3;
    // Other calls report no operands, so the walk does not enter their arguments and analyzeNode
    // ends with an inscrutable item.
    if (AbstractCallExpr::isa(aExpr) && (aOpKind == 2 || aOpKind == 3))
        return 2;
    return 0;
}

// Must agree with operandCount on what an operand is, since the walk and analyzeNode both reach
// operands through this function. Null is possible when the input is not an expression.
Expr* operandOf(Expr* aExpr, int aOpKind, int aIndex) {
    if (AbstractCallExpr* call = AbstractCallExpr::cast(aExpr); call && (aOpKind == 2 || aOpKind == 3))
        return call->input(aIndex);
    return Expr::cast(aExpr->inData(aIndex));
}

} // namespace

// Returns the item of aExpr, which aMap owns, or null for a null expression. Subexpressions that
// already have an item are reused, but the root is analyzed again and its former item is replaced,
// so pointers to that one become stale.
IndexingItem* IndexExprAnalyzer::analyzeIndexSubExpr(Expr* aExpr, IndexingItemMap& aMap) {
    if (!aExpr)
        return nullptr;
    // Post-order with an explicit stack: a node is made once its operands have items.
    struct Entry {
        Expr* fExpr;
        int fOpKind;
        int fNext;
    };
    std::vector<Entry> stack;
    stack.push_back({aExpr, indexOperatorKind(aExpr), 0});
    while (!stack.empty()) {
        // The reference holds only until the stack changes. fNext is therefore advanced before the
        // push, and the loop then fetches the top again.
        Entry& top = stack.back();
        int n = operandCount(top.fExpr, top.fOpKind);
        if (top.fNext < n) {
            Expr* operand = operandOf(top.fExpr, top.fOpKind, top.fNext++);
            // An operand shared by several parents is analyzed once. A null operand is skipped and
            // later shows up in analyzeNode as a missing form.
            if (operand && !aMap.get(operand))
                stack.push_back({operand, indexOperatorKind(operand), 0});
            continue;
        }
        // The expression is saved first because pop_back destroys the entry that top refers to.
        Expr* e = top.fExpr;
        stack.pop_back();
        analyzeNode(e, aMap);
    }
    return aMap.get(aExpr);
}

// Expects the operands to have their items already and stores an item for aExpr on each path. For
// i1 * 4 + 3, the product node has 4*i1 by the time the sum is made, which then gets 4*i1 + 3.
void IndexExprAnalyzer::analyzeNode(Expr* aExpr, IndexingItemMap& aMap) {
    int kind = indexOperatorKind(aExpr);
    // Yields null for a missing operand or item and for a vector item, so arithmetic on a range
    // ends as inscrutable. An inscrutable scalar is still returned and passes through the
    // arithmetic as such.
    auto scalarOf = [&](int aIndex) -> const IndexInfo* {
        Expr* operand = operandOf(aExpr, kind, aIndex);
        IndexingItem* item = operand ? aMap.get(operand) : nullptr;
        return item && item->type() == ScalarIndexingItem ? item->getScalarIndexInfo() : nullptr;
    };
    if (kind == 1) {
        aMap.put(aExpr, new (aMap.pool()) IndexingItem(aMap.pool(), new (aMap.pool()) IndexInfo(0),
                                                       new (aMap.pool()) IndexInfo(1),
                                                       new (aMap.pool()) IndexInfo(-1)));
        return;
    }
    if (ConstExpr* c = ConstExpr::cast(aExpr)) {
        const QuasiNumericConst* q = QuasiNumericConst::cast(c->value());
        if (q) {
            // A number only when it is an integer within 64 bits. An integer type of at most 64 bits
            // always holds one; the test on the value (most of this walk's time on constant
            // subscripts) is left to the other types, whose values may be fractions or out of range.
            const FXP::DataValue value = q->fxpValue();
            const FXP::DataType t = value.dataType();
            // Unsigned types stop at 63 bits since a 64-bit unsigned value can exceed INT64_MAX;
            // such a constant goes to the value test below, where 5 passes and 2^63 does not.
            bool integral = t.isTrivialFixpt() && t.wordLength() <= (t.isSigned() ? 64 : 63);
            // NaN and infinity are ruled out before the integer and range tests.
            if (!integral && !value.isNaN() && !value.isInf() && value.isInteger()) {
                const FXP::DataType i64 = FXP::DataType::signedT(64);
                integral = value.compare(FXP::DataValue::fromInt64(i64, INT64_MIN, FXP::MathMode())) >= 0 &&
                           value.compare(FXP::DataValue::fromInt64(i64, INT64_MAX, FXP::MathMode())) <= 0;
            }
            if (integral) {
                addScalar(aExpr, IndexInfo(value.toInt64()), aMap);
                return;
            }
        }
        addInscrutable(aExpr, aMap);
        return;
    }
    if (DerefExpr::isa(aExpr)) {
        analyzeDerefLeaf(aExpr, aMap);
        // Covers a leaf handler that declined to store an item, so that the walk still leaves one
        // for this node.
        if (!aMap.get(aExpr))
            addInscrutable(aExpr, aMap);
        return;
    }
    if (MatrixSubExpr::isa(aExpr) || StructMemberExpr::isa(aExpr)) {
        analyzeCompositeLeaf(aExpr, aMap);
        if (!aMap.get(aExpr))
            addInscrutable(aExpr, aMap);
        return;
    }
    if (VectorExpr::isa(aExpr)) {
        // An unusable part becomes an inscrutable form in its slot, so the item keeps its vector
        // type and the other parts can still be read.
        const IndexInfo* lb = scalarOf(0);
        const IndexInfo* st = scalarOf(1);
        const IndexInfo* ub = scalarOf(2);
        MemPool* p = aMap.pool();
        auto copy = [&](const IndexInfo* aII) {
            return new (p) IndexInfo(aII ? *aII : IndexInfo::inscrutable());
        };
        aMap.put(aExpr, new (p) IndexingItem(p, copy(lb), copy(st), copy(ub)));
        return;
    }
    if (SymbolicSizeExpr::isa(aExpr)) {
        // A size is fixed for the whole function: invariant in every loop.
        addScalar(aExpr, IndexInfo(aExpr), aMap);
        return;
    }
    int n = operandCount(aExpr, kind);
    if (n == 0) {
        addInscrutable(aExpr, aMap);
        return;
    }
    const IndexInfo* a = scalarOf(0);
    const IndexInfo* b = n > 1 ? scalarOf(1) : nullptr;
    // Without this test the arithmetic below would dereference null.
    if (!a || (n > 1 && !b)) {
        addInscrutable(aExpr, aMap);
        return;
    }
    // Only division and modulo use the modes, for their rounding.
    const MathModes& modes = aExpr->mathModes();
    IndexInfo r;
    if (kind == 2 || AddExpr::isa(aExpr))
        r = IndexInfo::addValue(*a, *b);
    else if (kind == 3 || MinusExpr::isa(aExpr))
        r = IndexInfo::subValue(*a, *b);
    else if (MultiplyExpr::isa(aExpr))
        r = IndexInfo::mulValue(*a, *b);
    else if (DivideExpr::isa(aExpr))
        r = IndexInfo::divValue(*a, *b, modes);
    else if (ModuloExpr::isa(aExpr))
        r = IndexInfo::modValue(*a, *b, modes);
    else
        r = IndexInfo::subValue(IndexInfo(), *a);
    // The result may itself be inscrutable, for example after an overflow, and is stored like any
    // other scalar. The operand forms belong to the map, so they are read before this put.
    addScalar(aExpr, r, aMap);
}

} // namespace CG
