#pragma once
// Range values: the abstract value range analysis keeps for a variable or expression, in the shape of
// its IR type. A number is one CG::Range, a structure one value per field, a small static matrix one
// value per element, a dynamically sized matrix one size range per dimension and one value for all
// elements. Values are immutable records in the analysis' pool, shared by reference-counted handles;
// only the factory fills a record, before the first handle on it exists.

#include "krav_xform/analysis/cg_range.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/values.hpp"
#include "voxr/util_prim/array/array.hpp"

#include <cstdint>

struct MemPool;

namespace CG {
class StringBuffer;
}

namespace CG::analysis::range {

class RangeValue;
class RangeValueFactory;
class RangeValueRecScalar;
class RangeValueRecPrim;
class RangeValueRecStruct;
class RangeValueRecValMatrix;
class RangeValueRecDimMatrix;

using RangeArray = CG::Array<CG::Range, CG::IdComparator<CG::Range>, 1>;

namespace RangeValueDetail {
inline constexpr const char* kHeaderPath = "export/include/krav_xform/analysis/range/rangevalue";
inline constexpr const char* kSourcePath = "dom_core/analysis/range/rangevalue";
} // namespace RangeValueDetail

class RangeValueRecBase {
  public:
    virtual RangeValueRecBase* shallowClone() const = 0;
    virtual CG::Bool3 isEmptyMatrix() const = 0;
    virtual bool isBottom() const = 0;
    virtual bool containsNoValue() const = 0;
    virtual bool equals(RangeValueRecBase* aOther) const = 0;
    virtual bool contains(RangeValueRecBase* aOther) const = 0;
    virtual bool valueContains(RangeValueRecBase* aOther) const = 0;
    virtual void toString(CG::StringBuffer& aBuffer) const = 0;
    virtual ~RangeValueRecBase() = default;

    RangeValueRecBase(const RangeValueRecBase&) = delete;
    RangeValueRecBase& operator=(const RangeValueRecBase&) = delete;
    // A record is made in a headerless block of its pool: destroy gives back as many bytes as its kind takes.
    static void* operator new(std::size_t aBytes, MemPool* aPool) noexcept;
    MemPool* pool() const { return fPool; }
    // Handles and enclosing records that refer to the record.
    int getRefCount() const { return fRefCount; }
    bool isMatrix() const { return (fFlags & kMatrix) != 0; }
    bool isScalar() const { return !isMatrix(); }
    bool isPrim() const { return !isMatrix() && (fFlags & kNotNumber) == 0; }
    bool isStruct() const { return !isMatrix() && (fFlags & kNotNumber) != 0; }
    bool isValMatrix() const { return isMatrix() && (fFlags & kDimMatrix) == 0; }
    bool isDimMatrix() const { return isMatrix() && (fFlags & kDimMatrix) != 0; }

    RangeValueRecScalar* toScalar() const;
    RangeValueRecPrim* toPrim() const;
    RangeValueRecStruct* toStruct() const;
    RangeValueRecValMatrix* toValMatrix() const;
    RangeValueRecDimMatrix* toDimMatrix() const;

  protected:
    RangeValueRecBase(MemPool* aPool, bool aIsScalar, bool aIsDimMatrix, bool aIsPrim)
        : fPool(aPool), fFlags((aIsScalar ? 0u : kMatrix) | (aIsDimMatrix ? kDimMatrix : 0u) |
                               (aIsPrim ? 0u : kNotNumber)) {}

    void addRef() { ++fRefCount; }
    static void destroy(RangeValueRecBase* aRec); // the last reference gone: memory back to its pool
    static void release(RangeValueRecBase* aRec) { if (--aRec->fRefCount == 0) destroy(aRec); }
    // Stores aNew into aSlot: the new record is referenced before the old one is released.
    template <class T> static void store(T*& aSlot, T* aNew) {
        if (aNew)
            aNew->addRef();
        T* old = aSlot;
        aSlot = aNew;
        if (old)
            release(old);
    }

  private:
    friend class RangeValue;
    friend class RangeValueFactory;
    friend class RangeValueRecScalar;
    friend class RangeValueRecPrim;
    friend class RangeValueRecStruct;
    friend class RangeValueRecValMatrix;
    friend class RangeValueRecDimMatrix;

    static constexpr std::uint32_t kMatrix = 1u;
    static constexpr std::uint32_t kDimMatrix = 2u;
    static constexpr std::uint32_t kNotNumber = 4u;

    MemPool* fPool;
    std::uint32_t fFlags;
    std::int32_t fRefCount = 0;
};

class RangeValueRecScalar : public RangeValueRecBase {
  public:
    CG::Bool3 isEmptyMatrix() const override { return CG::Bool3::False(); }

  protected:
    RangeValueRecScalar(MemPool* aPool, bool aIsPrim) : RangeValueRecBase(aPool, true, false, aIsPrim) {}
    // Makes this record describe the value src describes (a number from a number, a structure's
    // fields shared from a structure of as many fields).
    void setValue(RangeValueRecScalar* aSrc);
    friend class RangeValueFactory;
};

class RangeValueRecPrim final : public RangeValueRecScalar {
  public:
    RangeValueRecPrim(MemPool* aPool, const CG::Range& aRange)
        : RangeValueRecScalar(aPool, true), fRange(aRange) {}
    const CG::Range& getRange() const { return fRange; }

    RangeValueRecBase* shallowClone() const override;
    bool isBottom() const override { return fRange.is_bottom(); }
    bool containsNoValue() const override { return fRange.is_bottom() || fRange.is_uninit(); }
    bool equals(RangeValueRecBase* aOther) const override;
    bool contains(RangeValueRecBase* aOther) const override;
    bool valueContains(RangeValueRecBase* aOther) const override;
    void toString(CG::StringBuffer& aBuffer) const override;

  private:
    friend class RangeValueRecScalar;
    friend class RangeValueFactory;
    void setRange(const CG::Range& aRange) { fRange = aRange; }
    CG::Range fRange;
};

class RangeValueRecStruct final : public RangeValueRecScalar {
  public:
    // n fields with empty slots; no fields gives a structure without fields that is bottom.
    RangeValueRecStruct(MemPool* aPool, int aNumFields);
    RangeValueRecStruct(MemPool* aPool, bool aIsBottom);
    ~RangeValueRecStruct() override;

    int getNumberOfFields() const { return fNumFields; }
    RangeValueRecBase* getField(int aIndex) const {
        if (!(fNumFields > 0)) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "fNumFields > 0");
            return nullptr;
        }
        return fFields[aIndex];
    }
    void setField(int aIndex, RangeValueRecBase* aRec) { store(fFields[aIndex], aRec); }
    void setBottom(bool aIsBottom) {
        if (!(getNumberOfFields() == 0))
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "getNumberOfFields() == 0");
        fBottom = aIsBottom;
    }

    RangeValueRecBase* shallowClone() const override;
    bool isBottom() const override;
    bool containsNoValue() const override;
    bool equals(RangeValueRecBase* aOther) const override;
    bool contains(RangeValueRecBase* aOther) const override;
    bool valueContains(RangeValueRecBase* aOther) const override;
    void toString(CG::StringBuffer& aBuffer) const override;

  private:
    friend class RangeValueRecScalar;
    int fNumFields;
    RangeValueRecBase** fFields = nullptr;
    bool fBottom = false;
};

class RangeValueRecValMatrix final : public RangeValueRecBase {
  public:
    RangeValueRecValMatrix(MemPool* aPool, int aNumElements);
    ~RangeValueRecValMatrix() override;

    int getNumberOfElements() const { return fNumElements; }
    RangeValueRecScalar* getElement(int aIndex) const { return fElements[aIndex]; }
    void setElement(int aIndex, RangeValueRecScalar* aRec) { store(fElements[aIndex], aRec); }
    RangeValueRecScalar* getEmptyElement() const { return fElements[0]; }
    void setEmptyElement(RangeValueRecScalar* aRec) { store(fElements[0], aRec); }

    RangeValueRecBase* shallowClone() const override;
    CG::Bool3 isEmptyMatrix() const override { return CG::Bool3::fromBool(fNumElements == 0); }
    bool isBottom() const override;
    bool containsNoValue() const override;
    bool equals(RangeValueRecBase* aOther) const override;
    bool contains(RangeValueRecBase* aOther) const override;
    bool valueContains(RangeValueRecBase* aOther) const override;
    void toString(CG::StringBuffer& aBuffer) const override;

  private:
    int fNumElements;
    RangeValueRecScalar** fElements;
};

class RangeValueRecDimMatrix final : public RangeValueRecBase {
  public:
    // n dimensions, each of size range [0, 0]; no element value yet.
    RangeValueRecDimMatrix(MemPool* aPool, int aNumDimensions);
    RangeValueRecDimMatrix(MemPool* aPool, const RangeArray& aDimensions);
    ~RangeValueRecDimMatrix() override;

    int getNumberOfDimensions() const { return fDimensions.size(); }
    const RangeArray& getDimensions() const { return fDimensions; }
    CG::Range getDimensionRange(int aIndex) const { return fDimensions.get(aIndex); }
    void setDimensionRange(int aIndex, const CG::Range& aRange) { fDimensions.set(aIndex, aRange); }
    RangeValueRecScalar* getValue() const { return fValue; }
    void setValue(RangeValueRecScalar* aRec) { store(fValue, aRec); }

    RangeValueRecBase* shallowClone() const override;
    CG::Bool3 isEmptyMatrix() const override;
    bool isBottom() const override;
    bool containsNoValue() const override;
    bool equals(RangeValueRecBase* aOther) const override;
    bool contains(RangeValueRecBase* aOther) const override;
    bool valueContains(RangeValueRecBase* aOther) const override;
    void toString(CG::StringBuffer& aBuffer) const override;

  private:
    RangeValueRecScalar* fValue = nullptr;
    RangeArray fDimensions;
};

// A record of another kind is reported and gives null.
inline RangeValueRecScalar* RangeValueRecBase::toScalar() const {
    if (!isScalar()) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isScalar()");
        return nullptr;
    }
    return static_cast<RangeValueRecScalar*>(const_cast<RangeValueRecBase*>(this));
}
inline RangeValueRecPrim* RangeValueRecBase::toPrim() const {
    if (!(isPrim() && isScalar())) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isPrim() && isScalar()");
        return nullptr;
    }
    return static_cast<RangeValueRecPrim*>(const_cast<RangeValueRecBase*>(this));
}
inline RangeValueRecStruct* RangeValueRecBase::toStruct() const {
    if (!(isStruct() && isScalar())) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isStruct() && isScalar()");
        return nullptr;
    }
    return static_cast<RangeValueRecStruct*>(const_cast<RangeValueRecBase*>(this));
}
inline RangeValueRecValMatrix* RangeValueRecBase::toValMatrix() const {
    if (!(isMatrix() && isValMatrix())) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isMatrix() && isValMatrix()");
        return nullptr;
    }
    return static_cast<RangeValueRecValMatrix*>(const_cast<RangeValueRecBase*>(this));
}
inline RangeValueRecDimMatrix* RangeValueRecBase::toDimMatrix() const {
    if (!(isMatrix() && isDimMatrix())) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isMatrix() && isDimMatrix()");
        return nullptr;
    }
    return static_cast<RangeValueRecDimMatrix*>(const_cast<RangeValueRecBase*>(this));
}

// The handle: one pointer owning one reference; null is the invalid handle (no value computed yet).
class RangeValue {
  public:
    RangeValue() = default;
    explicit RangeValue(int) {}
    RangeValue(const RangeValue& aOther) : fRec(aOther.fRec) {
        if (fRec)
            fRec->addRef();
    }
    const RangeValue& operator=(const RangeValue& aOther) {
        if (aOther.fRec)
            aOther.fRec->addRef();
        RangeValueRecBase* old = fRec;
        fRec = aOther.fRec;
        if (old)
            RangeValueRecBase::release(old);
        return *this;
    }
    RangeValue(RangeValue&& aOther) noexcept : fRec(aOther.fRec) { aOther.fRec = nullptr; }
    const RangeValue& operator=(RangeValue&& aOther) noexcept {
        if (this != &aOther) {
            RangeValueRecBase* old = fRec;
            fRec = aOther.fRec;
            aOther.fRec = nullptr;
            if (old)
                RangeValueRecBase::release(old);
        }
        return *this;
    }
    ~RangeValue() {
        if (fRec)
            RangeValueRecBase::release(fRec);
    }
    // A handle on a record just filled; for the factory, which alone builds records.
    static RangeValue ofRecord(RangeValueRecBase* aRec) { return RangeValue(aRec); }

    RangeValue shallowClone() const;
    RangeValueRecBase* record() const { return fRec; }

    bool isInvalid() const { return fRec == nullptr; }
    // Asked per node and per reaching definition: the kind tests and a number's range are read in
    // place; only a missing record goes out of line (to be reported).
    bool isPrim() const { return fRec ? fRec->isPrim() : check(); }
    bool isStruct() const { return fRec ? fRec->isStruct() : check(); }
    bool isScalar() const { return fRec ? fRec->isScalar() : check(); }
    bool isValMatrix() const { return fRec ? fRec->isValMatrix() : check(); }
    bool isDimMatrix() const { return fRec ? fRec->isDimMatrix() : check(); }

    int getNumberOfValues() const;
    int getNumberOfDimensions() const;
    const RangeArray& getDimensions() const;
    CG::Range getDimensionRange(int aIndex) const;
    int getNumberOfFields() const;
    RangeValue getRangeValue(int aIndex) const;
    RangeValue getStructRangeValue(int aField) const;
    RangeValue getStructRangeValue(int aIndex, int aField) const;

    // A number's tests read its range in place (most values are numbers); other kinds go out of line.
    bool isBottom() const { return fRec && fRec->isPrim() ? primRange().is_bottom() : isBottomOther(); }
    bool containsNoValue() const;
    CG::Bool3 isEmptyMatrix() const;
    bool contains(const RangeValue& aOther) const {
        if (fRec && aOther.fRec && fRec->isPrim() && aOther.fRec->isPrim())
            return primRange().contains(aOther.primRange());
        return containsOther(aOther);
    }
    bool valueContains(const RangeValue& aOther) const;
    bool equals(const RangeValue& aOther) const {
        if (fRec && aOther.fRec && fRec->isPrim() && aOther.fRec->isPrim())
            return primRange().equals(aOther.primRange());
        return equalsOther(aOther);
    }
    bool containsNan() const;
    bool isIntegral() const;
    bool isFinite() const;
    bool isSingleton() const;
    CG::Range getRange() const {
        if (fRec && fRec->isPrim())
            return static_cast<const RangeValueRecPrim*>(fRec)->getRange();
        return getOtherRange();
    }
    CG::Range getUnitedRange() const { return fRec && fRec->isPrim() ? primRange() : getOtherUnitedRange(); }
    double getPrecision() const;
    void toString(CG::StringBuffer& aBuffer) const;
    std::string toString() const;

  private:
    friend class RangeValueFactory;
    explicit RangeValue(RangeValueRecBase* aRec) : fRec(aRec) {
        if (fRec)
            fRec->addRef();
    }
    bool check() const;
    // getRange() of a value that is not a number (or has no record).
    CG::Range getOtherRange() const;
    // The tests above of a value that is not a number (or has no record).
    bool isBottomOther() const;
    bool containsOther(const RangeValue& aOther) const;
    bool equalsOther(const RangeValue& aOther) const;
    CG::Range getOtherUnitedRange() const;
    const CG::Range& primRange() const;
    RangeValueRecBase* fRec = nullptr;
};

inline const CG::Range& RangeValue::primRange() const {
    return static_cast<const RangeValueRecPrim*>(fRec)->getRange();
}

} // namespace CG::analysis::range
