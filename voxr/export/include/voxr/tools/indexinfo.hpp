#pragma once
// Affine forms of array indices over the loops of a nest: an integer coefficient per loop level (level
// k is the index variable of the enclosing loop at depth k), an added constant, and optionally one
// loop-invariant expression times a scale. Arithmetic that leaves this shape, or whose numbers do not fit
// in 64 bits, yields an inscrutable form: a wrapped number would describe an index that does not exist.

#include <cstdint>
#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/cfg/mathmodes.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

class Expr;
class Fcn;
class Node;

// The added constant of an index form; it knows when its value could not be represented.
class IndExprConstVal {
  public:
    IndExprConstVal() = default;
    explicit IndExprConstVal(std::int64_t aValue) : fValue(aValue) {}
    static IndExprConstVal unrepresentable() {
        IndExprConstVal v;
        v.fRepresentable = false;
        return v;
    }

    bool isRepresentable() const { return fRepresentable; }
    std::int64_t value() const { return fValue; }
    bool isZero() const { return fRepresentable && fValue == 0; }
    bool equal(const IndExprConstVal& aOther) const {
        return fRepresentable == aOther.fRepresentable && (!fRepresentable || fValue == aOther.fValue);
    }
    // Comparisons hold only between representable values.
    bool lessThan(const IndExprConstVal& aOther) const {
        return fRepresentable && aOther.fRepresentable && fValue < aOther.fValue;
    }
    bool lessThan(std::int64_t aValue) const { return fRepresentable && fValue < aValue; }
    bool lessThanOrEqual(std::int64_t aValue) const { return fRepresentable && fValue <= aValue; }

    static IndExprConstVal add(const IndExprConstVal& aA, const IndExprConstVal& aB);
    static IndExprConstVal sub(const IndExprConstVal& aA, const IndExprConstVal& aB);
    static IndExprConstVal mul(const IndExprConstVal& aA, const IndExprConstVal& aB);
    static IndExprConstVal neg(const IndExprConstVal& aA);

  private:
    std::int64_t fValue = 0;
    bool fRepresentable = true;
};

// What index arithmetic needs of its surroundings: the function and the pool new forms come from.
class ToolKit {
  public:
    ToolKit(Fcn* aFcn, MemPool* aPool) : fFcn(aFcn), fPool(aPool) {}
    Fcn* fcn() const { return fFcn; }
    MemPool* pool() const { return fPool; }

  private:
    Fcn* fFcn;
    MemPool* fPool;
};

class IndexInfo {
  public:
    // The constant 0.
    IndexInfo() = default;
    explicit IndexInfo(std::int64_t aConstant) : fConst(aConstant) {}
    explicit IndexInfo(int aConstant) : fConst(aConstant) {} // a literal 0 is a number, not a null Expr*
    explicit IndexInfo(const IndExprConstVal& aConstant) : fConst(aConstant) {
        fInscrutable = !aConstant.isRepresentable();
    }
    // The loop-invariant expression aExpr (scale 1, no constant).
    explicit IndexInfo(Expr* aLoopInv) : fLoopInv(aLoopInv), fLoopInvScale(aLoopInv ? 1 : 0) {}
    IndexInfo(const IndexInfo& aOther);
    IndexInfo& operator=(const IndexInfo& aOther);
    ~IndexInfo();

    static IndexInfo inscrutable() {
        IndexInfo ii;
        ii.setInscrutable();
        return ii;
    }
    // aCoefficient times the index variable of loop level aLevel.
    static IndexInfo indVar(unsigned aLevel, std::int64_t aCoefficient = 1);

    bool isInscrutable() const { return fInscrutable; }
    bool isAffine() const { return !fInscrutable; }
    void setInscrutable();

    unsigned numCoefficients() const { return fNumCoeff; }
    // Coefficient of level aLevel (1-based); 0 for a level beyond numCoefficients().
    std::int64_t getCoefficient(unsigned aLevel) const {
        return aLevel >= 1 && aLevel <= fNumCoeff ? coeffs()[aLevel - 1] : 0;
    }
    void setCoefficient(unsigned aLevel, std::int64_t aValue);
    void zeroCoefficient(unsigned aLevel) { setCoefficient(aLevel, 0); }

    const IndExprConstVal& getAddedConstant() const { return fConst; }
    void setAddedConstant(const IndExprConstVal& aValue) {
        fConst = aValue;
        if (!aValue.isRepresentable())
            setInscrutable();
    }
    Expr* getLoopInvExpr() const { return fLoopInv; }
    std::int64_t getLoopInvScale() const { return fLoopInvScale; }

    bool hasIndVars() const;
    // A number: no loop index, no invariant part.
    bool isSimpleConstant() const { return isAffine() && !hasIndVars() && !fLoopInv; }
    // Fixed throughout the nest: no loop index (an invariant part is allowed).
    bool isSymbolicConstant() const { return isAffine() && !hasIndVars(); }
    bool equal(const IndexInfo& aOther) const;

    // Text such as "2*i1 + 3*i2 + 2*@k + 1", "0", or "inscrutable".
    std::string toString() const;

    // Results come from aKit's pool (poolDelete them). Modes that saturate cannot hold an exact index,
    // so an overflow under any mode gives an inscrutable result.
    static IndexInfo* add(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    static IndexInfo* sub(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    // Affine only when one side is a simple constant.
    static IndexInfo* mul(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    static IndexInfo* uminus(const IndexInfo& aA, ToolKit& aKit, const MathModes& aModes);
    // Division and remainder of simple constants, rounded as aModes says (floor, zero or ceiling; the
    // remainder takes the sign that goes with the rounding). By zero: inscrutable.
    static IndexInfo* div(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    static IndexInfo* mod(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    // Known when the difference of the two is a simple constant.
    static IndexInfo* min(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);
    static IndexInfo* max(const IndexInfo& aA, const IndexInfo& aB, ToolKit& aKit, const MathModes& aModes);

    // The same arithmetic on values, for callers that keep forms on the stack.
    static IndexInfo addValue(const IndexInfo& aA, const IndexInfo& aB);
    static IndexInfo subValue(const IndexInfo& aA, const IndexInfo& aB);
    static IndexInfo mulValue(const IndexInfo& aA, const IndexInfo& aB);
    static IndexInfo divValue(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes);
    static IndexInfo modValue(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes);
    static IndexInfo minMaxValue(const IndexInfo& aA, const IndexInfo& aB, bool aMax);

  private:
    static constexpr unsigned kInline = 4;
    std::int64_t* coeffs() { return fHeap ? fHeap : fInline; }
    const std::int64_t* coeffs() const { return fHeap ? fHeap : fInline; }
    void reserve(unsigned aCount);
    void trim();
    static IndexInfo* inPool(ToolKit& aKit, const IndexInfo& aValue);
    static IndexInfo combine(const IndexInfo& aA, const IndexInfo& aB, std::int64_t aScale);

    std::int64_t fInline[kInline] = {0, 0, 0, 0};
    std::int64_t* fHeap = nullptr; // from the global heap only for nests deeper than kInline
    unsigned fNumCoeff = 0;
    unsigned fCapacity = kInline;
    IndExprConstVal fConst;
    Expr* fLoopInv = nullptr;
    std::int64_t fLoopInvScale = 0;
    bool fInscrutable = false;
};

enum IndexingItemType : int { ScalarIndexingItem = 0, VectorIndexingItem = 1 };

// One subscript: a scalar index or a progression lower:stride:upper; it owns its forms.
class IndexingItem {
  public:
    IndexingItem(MemPool* aPool, IndexInfo* aScalar);
    IndexingItem(MemPool* aPool, IndexInfo* aLB, IndexInfo* aST, IndexInfo* aUB);
    ~IndexingItem();
    IndexingItem(const IndexingItem&) = delete;
    IndexingItem& operator=(const IndexingItem&) = delete;

    static IndexingItem* inscrutableIndexingItem(MemPool* aPool);
    IndexingItem* clone(MemPool* aPool) const;

    IndexingItemType type() const { return fType; }
    bool isInscrutable() const;
    IndexInfo* getScalarIndexInfo() const { return fType == ScalarIndexingItem ? fInfo[0] : nullptr; }
    IndexInfo* getVectorIndexInfoLB() const { return fType == VectorIndexingItem ? fInfo[0] : nullptr; }
    IndexInfo* getVectorIndexInfoST() const { return fType == VectorIndexingItem ? fInfo[1] : nullptr; }
    IndexInfo* getVectorIndexInfoUB() const { return fType == VectorIndexingItem ? fInfo[2] : nullptr; }
    bool hasIndVars() const;
    // Every form of the item is affine.
    bool analyzable() const { return !isInscrutable(); }
    bool refersToLoopIndVarAtLevel(unsigned aLevel) const;
    // Counts the item once at each loop level whose index it uses (aMap: level -> number of items).
    void updateMivLevelMap(IdMap<int, int>& aMap, MemPool* aPool) const;
    bool equal(const IndexingItem& aOther) const;
    std::string toString() const;

  private:
    MemPool* fPool;
    IndexingItemType fType;
    IndexInfo* fInfo[3] = {nullptr, nullptr, nullptr};
};

// One item per subscript, owned; a slot may be empty until it is filled.
class IndexingItemArray {
  public:
    explicit IndexingItemArray(MemPool* aPool) : fPool(aPool) {}
    // aSlots empty slots.
    IndexingItemArray(MemPool* aPool, int aSlots);
    // A deep copy from aPool.
    IndexingItemArray(const IndexingItemArray& aOther, MemPool* aPool);
    ~IndexingItemArray();
    IndexingItemArray(const IndexingItemArray&) = delete;
    IndexingItemArray& operator=(const IndexingItemArray&) = delete;

    void add(IndexingItem* aItem);
    void addScalar(IndexInfo* aInfo) { add(new (fPool) IndexingItem(fPool, aInfo)); }
    // Slot aIndex takes aItem (an item already there is destroyed); past the end the array grows.
    void set(int aIndex, IndexingItem* aItem);
    // Slot aIndex gets pool copies of the forms.
    void addScalar(int aIndex, const IndexInfo& aInfo);
    void addVector(int aIndex, const IndexInfo& aLB, const IndexInfo& aST, const IndexInfo& aUB);
    int size() const { return fCount; }
    IndexingItem* get(int aIndex) const { return aIndex >= 0 && aIndex < fCount ? fItems[aIndex] : nullptr; }

  private:
    MemPool* fPool;
    IndexingItem** fItems = nullptr;
    int fCount = 0;
    int fCapacity = 0;
};

// The item of each node of an index expression, owned.
class IndexingItemMap {
  public:
    explicit IndexingItemMap(MemPool* aPool) : fPool(aPool), fMap(aPool) {}
    ~IndexingItemMap();
    IndexingItemMap(const IndexingItemMap&) = delete;
    IndexingItemMap& operator=(const IndexingItemMap&) = delete;

    MemPool* pool() const { return fPool; }
    IndexingItem* get(const Node* aNode) const;
    // Takes aItem; an item already held for the node is destroyed.
    void put(const Node* aNode, IndexingItem* aItem);
    // aTo gets a copy of aFrom's item (an inscrutable one when aFrom has none).
    void copyMapping(const Node* aFrom, const Node* aTo);
    int size() const { return fMap.size(); }

  private:
    MemPool* fPool;
    IdMap<const Node*, IndexingItem*> fMap;
};

// Turns index expressions into items: constants, sums, differences, negations, products, quotients
// and remainders, ranges and casts between integer types it reads itself; dereferences and composite
// reads (subscripts, members) are left to the derived class, which knows the loops.
class IndexExprAnalyzer {
  public:
    IndexExprAnalyzer(MemPool* aPool, ToolKit* aKit) : fPool(aPool), fToolKit(aKit) {}
    virtual ~IndexExprAnalyzer() = default;
    // Call-backs: each must put an item for aExpr into aMap (none means inscrutable).
    virtual void analyzeDerefLeaf(Expr* aExpr, IndexingItemMap& aMap);
    virtual void analyzeCompositeLeaf(Expr* aExpr, IndexingItemMap& aMap);
    // 0 nothing special, 1 a whole extent (0:1:-1), 2 the sum and 3 the difference of the first two
    // arguments of a call.
    virtual int indexOperatorKind(Node* aNode);

    // The item of aExpr, held by aMap (null for a null expression). Walks with an explicit stack, so
    // deep index expressions do not exhaust the call stack.
    IndexingItem* analyzeIndexSubExpr(Expr* aExpr, IndexingItemMap& aMap);

  protected:
    void addInscrutable(Expr* aExpr, IndexingItemMap& aMap);
    void addScalar(Expr* aExpr, const IndexInfo& aInfo, IndexingItemMap& aMap);
    MemPool* pool() const { return fPool; }
    ToolKit* toolKit() const { return fToolKit; }

  private:
    void analyzeNode(Expr* aExpr, IndexingItemMap& aMap);
    MemPool* fPool;
    ToolKit* fToolKit;
};

} // namespace CG
