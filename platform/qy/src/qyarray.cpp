#include "qy/qyarray.hpp"

#include "qychars.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "fl/i18n.hpp"

namespace Qy {

namespace {
resource_core::BaseMsgID makeId(const char* aMsgId, const std::string& aDetail) {
    std::string id = aMsgId;
    std::string component = "qy";
    if (auto colon = id.find(':'); colon != std::string::npos) {
        component = id.substr(0, colon);
        id = id.substr(colon + 1);
    }
    return resource_core::BaseMsgID(component, id, {aDetail});
}
} // namespace

Error::Error(const char* aMsgId, const std::string& aDetail)
    : fl::except::IMsgIDException(makeId(aMsgId, aDetail)), fMsgId(aMsgId), fDetail(aDetail) {}

std::size_t elementSize(qyClassID aClass) {
    switch (aClass) {
    case qyLOGICAL_CLASS:
    case qyINT8_CLASS:
    case qyUINT8_CLASS:
        return 1;
    case qyCHAR_CLASS:
    case qyINT16_CLASS:
    case qyUINT16_CLASS:
        return 2;
    case qySINGLE_CLASS:
    case qyINT32_CLASS:
    case qyUINT32_CLASS:
        return 4;
    case qyDOUBLE_CLASS:
    case qyINT64_CLASS:
    case qyUINT64_CLASS:
        return 8;
    default:
        return 0;
    }
}

const char* className(qyClassID aClass) {
    switch (aClass) {
    case qyCELL_CLASS:
        return "cell";
    case qySTRUCT_CLASS:
        return "struct";
    case qyLOGICAL_CLASS:
        return "logical";
    case qyCHAR_CLASS:
        return "char";
    case qyVOID_CLASS:
        return "void";
    case qyDOUBLE_CLASS:
        return "double";
    case qySINGLE_CLASS:
        return "single";
    case qyINT8_CLASS:
        return "int8";
    case qyUINT8_CLASS:
        return "uint8";
    case qyINT16_CLASS:
        return "int16";
    case qyUINT16_CLASS:
        return "uint16";
    case qyINT32_CLASS:
        return "int32";
    case qyUINT32_CLASS:
        return "uint32";
    case qyINT64_CLASS:
        return "int64";
    case qyUINT64_CLASS:
        return "uint64";
    case qyFUNCTION_CLASS:
        return "function_handle";
    default:
        return "unknown";
    }
}

} // namespace Qy

using Qy::Error;
namespace MsgId = Qy::MsgId;

// Everything that builds, links and frees arrays; the only code that touches their fields.
struct qyArrayAccess {
    static qyArray_tag* make(qyClassID aClass, qySize aNumDims, const qySize* aDims) {
        if (aNumDims > 0 && aDims == nullptr) {
            throw Error(MsgId::BadArgument, "dimensions missing");
        }
        std::vector<qySize> dims(aDims, aDims + aNumDims);
        while (dims.size() > 2 && dims.back() == 1) {
            dims.pop_back();
        }
        while (dims.size() < 2) {
            dims.push_back(1);
        }
        // Any zero extent makes the array empty, whatever the other extents multiply to.
        qySize count = 0;
        if (std::find(dims.begin(), dims.end(), qySize(0)) == dims.end()) {
            count = 1;
            for (qySize d : dims) {
                if (count > std::numeric_limits<qySize>::max() / d) {
                    throw Error(MsgId::TooLarge, "element count exceeds the address space");
                }
                count *= d;
            }
        }
        auto* a = new qyArray_tag();
        a->fClassID = aClass;
        a->fDims = std::move(dims);
        a->fNumElements = count;
        return a;
    }

    static std::unique_ptr<std::byte[]> block(qySize aCount, std::size_t aElemSize) {
        if (aElemSize != 0 && aCount > std::numeric_limits<qySize>::max() / aElemSize) {
            throw Error(MsgId::TooLarge, "data size exceeds the address space");
        }
        // Never null, so that an empty complex array still reads as complex.
        return std::unique_ptr<std::byte[]>(
            new std::byte[aCount * aElemSize == 0 ? 1 : aCount * aElemSize]());
    }

    static qyArray_tag* makeData(qyClassID aClass, qySize aNumDims, const qySize* aDims, qyComplexity aCx) {
        std::size_t size = Qy::elementSize(aClass);
        if (size == 0) {
            throw Error(MsgId::BadClass, std::string("no data array of class ") + Qy::className(aClass));
        }
        std::unique_ptr<qyArray_tag, void (*)(qyArray_tag*)> a(make(aClass, aNumDims, aDims), &deleteNow);
        a->fReal = block(a->fNumElements, size);
        if (aCx == qyCOMPLEX) {
            a->fImag = block(a->fNumElements, size);
            a->fComplex = true;
        }
        return a.release();
    }

    static void deleteNow(qyArray_tag* aArray) { delete aArray; }

    static std::vector<std::string> checkedNames(int aNumFields, const char** aNames) {
        if (aNumFields < 0 || (aNumFields > 0 && aNames == nullptr)) {
            throw Error(MsgId::BadArgument, "field names missing");
        }
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(aNumFields));
        for (int i = 0; i < aNumFields; ++i) {
            if (aNames[i] == nullptr) {
                throw Error(MsgId::BadArgument, "field name missing");
            }
            for (const std::string& n : names) {
                if (n == aNames[i]) {
                    throw Error(MsgId::DuplicateField, n);
                }
            }
            names.emplace_back(aNames[i]);
        }
        return names;
    }

    // Gives back one reference; the last one frees the array and, in turn, the references its slots
    // hold. A work list rather than recursion, so that deep nesting cannot exhaust the stack.
    static void release(const qyArray_tag* aArray) {
        std::vector<qyArray_tag*> work{const_cast<qyArray_tag*>(aArray)};
        while (!work.empty()) {
            qyArray_tag* a = work.back();
            work.pop_back();
            if (--a->fRefCount != 0) {
                continue;
            }
            for (qyArray_tag* child : a->fSlots) {
                if (child != nullptr) {
                    --child->fParentRefs;
                    work.push_back(child);
                }
            }
            delete a;
        }
    }

    // A caller's reference: one that no parent slot accounts for.
    static bool hasOwnerBesidesParents(const qyArray_tag* aArray) {
        return aArray->fRefCount > aArray->fParentRefs;
    }

    static bool reaches(const qyArray_tag* aFrom, const qyArray_tag* aTarget) {
        std::vector<const qyArray_tag*> work{aFrom};
        while (!work.empty()) {
            const qyArray_tag* a = work.back();
            work.pop_back();
            if (a == aTarget) {
                return true;
            }
            for (const qyArray_tag* child : a->fSlots) {
                if (child != nullptr) {
                    work.push_back(child);
                }
            }
        }
        return false;
    }

    static void setSlot(qyArray_tag* aParent, std::size_t aSlot, qyArray_tag* aValue) {
        qyArray_tag*& slot = aParent->fSlots[aSlot];
        if (slot == aValue) {
            // Already there: the slot holds its one reference.
            return;
        }
        if (aValue != nullptr) {
            // Only an array that is somebody's element can contain the parent.
            if (aValue == aParent || (aParent->fParentRefs != 0 && reaches(aValue, aParent))) {
                throw Error(MsgId::Cycle, "an array cannot contain itself");
            }
            bool fresh = aValue->fRefCount == 1 && aValue->fParentRefs == 0 && !aValue->fPersistent;
            if (!fresh) {
                ++aValue->fRefCount;
            }
            ++aValue->fParentRefs;
        }
        qyArray_tag* old = slot;
        slot = aValue;
        if (old != nullptr) {
            --old->fParentRefs;
            release(old);
        }
    }

    static void checkClass(const qyArray_tag* aArray, qyClassID aClass, const char* aWhat) {
        if (aArray == nullptr) {
            throw Error(MsgId::BadArgument, std::string(aWhat) + " of a null array");
        }
        if (aArray->fClassID != aClass) {
            throw Error(MsgId::BadClass, std::string(aWhat) + " of a " + qyGetClassName(aArray) + " array");
        }
    }

    static void checkIndex(const qyArray_tag* aArray, qySize aIndex) {
        if (aIndex >= aArray->fNumElements) {
            throw Error(MsgId::IndexOutOfRange,
                        std::to_string(aIndex) + " of " + std::to_string(aArray->fNumElements) + " elements");
        }
    }

    static int fieldNumber(const qyArray_tag* aArray, const char* aName) {
        if (aName == nullptr) {
            throw Error(MsgId::BadArgument, "field name missing");
        }
        for (std::size_t i = 0; i < aArray->fFieldNames.size(); ++i) {
            if (aArray->fFieldNames[i] == aName) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    static std::size_t fieldSlot(const qyArray_tag* aStruct, qySize aIndex, int aField) {
        checkIndex(aStruct, aIndex);
        if (aField < 0 || static_cast<std::size_t>(aField) >= aStruct->fFieldNames.size()) {
            throw Error(MsgId::UnknownField, "field number " + std::to_string(aField));
        }
        return aIndex * aStruct->fFieldNames.size() + static_cast<std::size_t>(aField);
    }

    static int addField(qyArray_tag* aArray, const char* aName) {
        if (int f = fieldNumber(aArray, aName); f >= 0) {
            return f;
        }
        std::size_t oldCount = aArray->fFieldNames.size();
        std::size_t elements = aArray->fClassID == qyOBJECT_CLASS ? 1 : aArray->fNumElements;
        std::vector<qyArray_tag*> slots(elements * (oldCount + 1), nullptr);
        for (std::size_t e = 0; e < elements; ++e) {
            for (std::size_t f = 0; f < oldCount; ++f) {
                slots[e * (oldCount + 1) + f] = aArray->fSlots[e * oldCount + f];
            }
        }
        aArray->fFieldNames.emplace_back(aName);
        aArray->fSlots = std::move(slots);
        return static_cast<int>(oldCount);
    }

    static qyArray_tag* duplicate(const qyArray_tag* aArray) {
        std::unique_ptr<qyArray_tag, void (*)(const qyArray_tag*)> copy(
            make(aArray->fClassID, aArray->fDims.size(), aArray->fDims.data()), &release);
        copy->fComplex = aArray->fComplex;
        copy->fClassName = aArray->fClassName;
        copy->fFieldNames = aArray->fFieldNames;
        std::size_t bytes = aArray->fNumElements * Qy::elementSize(aArray->fClassID);
        if (aArray->fReal) {
            copy->fReal = block(aArray->fNumElements, Qy::elementSize(aArray->fClassID));
            std::memcpy(copy->fReal.get(), aArray->fReal.get(), bytes);
        }
        if (aArray->fImag) {
            copy->fImag = block(aArray->fNumElements, Qy::elementSize(aArray->fClassID));
            std::memcpy(copy->fImag.get(), aArray->fImag.get(), bytes);
        }
        copy->fSlots.assign(aArray->fSlots.size(), nullptr);
        for (std::size_t i = 0; i < aArray->fSlots.size(); ++i) {
            if (aArray->fSlots[i] != nullptr) {
                setSlot(copy.get(), i, duplicate(aArray->fSlots[i]));
            }
        }
        return copy.release();
    }

    static qyArray_tag* makeCell(qySize aNumDims, const qySize* aDims) {
        qyArray_tag* a = make(qyCELL_CLASS, aNumDims, aDims);
        a->fSlots.assign(a->fNumElements, nullptr);
        return a;
    }

    static qyArray_tag* makeStruct(qySize aNumDims, const qySize* aDims, int aNumFields,
                                   const char** aNames) {
        std::vector<std::string> names = checkedNames(aNumFields, aNames);
        qyArray_tag* a = make(qySTRUCT_CLASS, aNumDims, aDims);
        a->fFieldNames = std::move(names);
        a->fSlots.assign(a->fNumElements * a->fFieldNames.size(), nullptr);
        return a;
    }

    static qyArray_tag* makeObject(const char* aClassName) {
        if (aClassName == nullptr) {
            throw Error(MsgId::BadArgument, "class name missing");
        }
        qySize one[2] = {1, 1};
        qyArray_tag* a = make(qyOBJECT_CLASS, 2, one);
        a->fClassName = aClassName;
        return a;
    }

    static const std::string& objectClassName(const qyArray_tag* aArray) { return aArray->fClassName; }
    static std::vector<qyArray_tag*>& slots(qyArray_tag* aArray) { return aArray->fSlots; }
    static const std::vector<qyArray_tag*>& slots(const qyArray_tag* aArray) { return aArray->fSlots; }
    static const std::string& fieldName(const qyArray_tag* aArray, int aField) {
        return aArray->fFieldNames[static_cast<std::size_t>(aField)];
    }
    static int fieldCount(const qyArray_tag* aArray) { return static_cast<int>(aArray->fFieldNames.size()); }
    static void addRef(const qyArray_tag* aArray) { ++aArray->fRefCount; }
    static void setScope(qyArray_tag* aArray, int aScope) { aArray->fScope = aScope; }
    static void setPersistent(qyArray_tag* aArray) { aArray->fPersistent = true; }
};

using A = qyArrayAccess;

qyClassID qyArray_tag::_get_class_id_non_trivial() const {
    return fClassID;
}

// ---- creation

qyArray_tag* qyCreateNumericArray(qySize aNumDims, const qySize* aDims, qyClassID aClass,
                                  qyComplexity aComplexity) {
    return A::makeData(aClass, aNumDims, aDims, aComplexity);
}

qyArray_tag* qyCreateNumericMatrix(qySize aRows, qySize aCols, qyClassID aClass, qyComplexity aComplexity) {
    qySize dims[2] = {aRows, aCols};
    return A::makeData(aClass, 2, dims, aComplexity);
}

qyArray_tag* qyCreateDoubleMatrix(qySize aRows, qySize aCols, qyComplexity aComplexity) {
    return qyCreateNumericMatrix(aRows, aCols, qyDOUBLE_CLASS, aComplexity);
}

qyArray_tag* qyCreateDoubleScalar(double aValue) {
    qyArray_tag* a = qyCreateDoubleMatrix(1, 1, qyREAL);
    *qyGetPr(a) = aValue;
    return a;
}

qyArray_tag* qyCreateLogicalArray(qySize aNumDims, const qySize* aDims) {
    return A::makeData(qyLOGICAL_CLASS, aNumDims, aDims, qyREAL);
}

qyArray_tag* qyCreateLogicalMatrix(qySize aRows, qySize aCols) {
    return qyCreateNumericMatrix(aRows, aCols, qyLOGICAL_CLASS, qyREAL);
}

qyArray_tag* qyCreateLogicalScalar(bool aValue) {
    qyArray_tag* a = qyCreateLogicalMatrix(1, 1);
    *qyGetLogicals(a) = aValue ? 1 : 0;
    return a;
}

qyArray_tag* qyCreateCharArray(qySize aNumDims, const qySize* aDims) {
    return A::makeData(qyCHAR_CLASS, aNumDims, aDims, qyREAL);
}

qyArray_tag* qyCreateString(const char* aText) {
    if (aText == nullptr) {
        throw Error(MsgId::BadArgument, "text missing");
    }
    std::u16string units;
    for (wchar_t w : fl::i18n::widen(aText)) {
        auto cp = static_cast<std::uint32_t>(w);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    qyArray_tag* a = units.empty() ? qyCreateNumericMatrix(0, 0, qyCHAR_CLASS, qyREAL)
                                   : qyCreateNumericMatrix(1, units.size(), qyCHAR_CLASS, qyREAL);
    if (!units.empty()) {
        std::memcpy(qyGetChars(a), units.data(), units.size() * sizeof(char16_t));
    }
    return a;
}

qyArray_tag* qyCreateCellArray(qySize aNumDims, const qySize* aDims) {
    return A::makeCell(aNumDims, aDims);
}

qyArray_tag* qyCreateCellMatrix(qySize aRows, qySize aCols) {
    qySize dims[2] = {aRows, aCols};
    return A::makeCell(2, dims);
}

qyArray_tag* qyCreateStructArray(qySize aNumDims, const qySize* aDims, int aNumFields, const char** aNames) {
    return A::makeStruct(aNumDims, aDims, aNumFields, aNames);
}

qyArray_tag* qyCreateStructMatrix(qySize aRows, qySize aCols, int aNumFields, const char** aNames) {
    qySize dims[2] = {aRows, aCols};
    return A::makeStruct(2, dims, aNumFields, aNames);
}

qyArray_tag* qyCreateObject(const char* aClassName) {
    return A::makeObject(aClassName);
}

qyArray_tag* qyDuplicateArray(const qyArray_tag* aArray) {
    return aArray == nullptr ? nullptr : A::duplicate(aArray);
}

// ---- lifetime

void qyDestroyArray(qyArray_tag* aArray) {
    intrusive_ptr_release(aArray);
}

void intrusive_ptr_add_ref(const qyArray_tag* aArray) {
    if (aArray != nullptr) {
        A::addRef(aArray);
    }
}

void intrusive_ptr_release(const qyArray_tag* aArray) {
    // A reference held only by parents is theirs to give back: refusing here is what keeps an element
    // from being freed under its parent and then again with it.
    if (aArray != nullptr && A::hasOwnerBesidesParents(aArray)) {
        A::release(aArray);
    }
}

void qySetArrayScope(qyArray_tag* aArray, int aScope) {
    if (aArray != nullptr) {
        A::setScope(aArray, aScope);
    }
}

int qyGetArrayScope(const qyArray_tag* aArray) {
    return aArray == nullptr ? 0 : aArray->scope();
}

void zorvMakeArrayPersistent(qyArray_tag* aArray) {
    if (aArray != nullptr) {
        A::setPersistent(aArray);
    }
}

// ---- class and shape

qyClassID qyGetClassID(const qyArray_tag* aArray) {
    return aArray == nullptr ? qyUNKNOWN_CLASS : aArray->classID();
}

const char* qyGetClassName(const qyArray_tag* aArray) {
    if (aArray != nullptr && aArray->classID() == qyOBJECT_CLASS) {
        return A::objectClassName(aArray).c_str();
    }
    return Qy::className(qyGetClassID(aArray));
}

bool qyIsNumeric(const qyArray_tag* aArray) {
    qyClassID c = qyGetClassID(aArray);
    return c >= qyDOUBLE_CLASS && c <= qyUINT64_CLASS;
}

bool qyIsLogical(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qyLOGICAL_CLASS;
}
bool qyIsChar(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qyCHAR_CLASS;
}
bool qyIsDouble(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qyDOUBLE_CLASS;
}
bool qyIsSingle(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qySINGLE_CLASS;
}
bool qyIsCell(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qyCELL_CLASS;
}
bool qyIsStruct(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qySTRUCT_CLASS;
}
bool qyIsObject(const qyArray_tag* aArray) {
    return qyGetClassID(aArray) == qyOBJECT_CLASS;
}
bool qyIsComplex(const qyArray_tag* aArray) {
    return aArray != nullptr && aArray->isComplex();
}
bool qyIsScalar(const qyArray_tag* aArray) {
    return aArray != nullptr && aArray->numberOfElements() == 1;
}
bool qyIsEmpty(const qyArray_tag* aArray) {
    return aArray == nullptr || aArray->numberOfElements() == 0;
}

qySize qyGetNumberOfDimensions(const qyArray_tag* aArray) {
    return aArray->get_number_of_dimensions();
}
const qySize* qyGetDimensions(const qyArray_tag* aArray) {
    return aArray->get_dimensions();
}
qySize qyGetNumberOfElements(const qyArray_tag* aArray) {
    return aArray->numberOfElements();
}
qySize qyGetM(const qyArray_tag* aArray) {
    return aArray->get_dimensions()[0];
}
qySize qyGetN(const qyArray_tag* aArray) {
    qySize n = 1;
    for (qySize i = 1; i < aArray->get_number_of_dimensions(); ++i) {
        n *= aArray->get_dimensions()[i];
    }
    return n;
}
std::size_t qyGetElementSize(const qyArray_tag* aArray) {
    qyClassID c = qyGetClassID(aArray);
    if (c == qyCELL_CLASS || c == qySTRUCT_CLASS) {
        return sizeof(qyArray_tag*);
    }
    return Qy::elementSize(c);
}

// ---- data

void* qyGetData(const qyArray_tag* aArray) {
    return aArray == nullptr ? nullptr : aArray->realData();
}
void* qyGetImagData(const qyArray_tag* aArray) {
    return aArray == nullptr ? nullptr : aArray->imagData();
}
double* qyGetPr(const qyArray_tag* aArray) {
    A::checkClass(aArray, qyDOUBLE_CLASS, "double data");
    return static_cast<double*>(aArray->realData());
}
double* qyGetPi(const qyArray_tag* aArray) {
    A::checkClass(aArray, qyDOUBLE_CLASS, "double data");
    return static_cast<double*>(aArray->imagData());
}
qyLogical* qyGetLogicals(const qyArray_tag* aArray) {
    A::checkClass(aArray, qyLOGICAL_CLASS, "logicals");
    return static_cast<qyLogical*>(aArray->realData());
}
qyChar* qyGetChars(const qyArray_tag* aArray) {
    A::checkClass(aArray, qyCHAR_CLASS, "chars");
    return static_cast<qyChar*>(aArray->realData());
}

namespace {
template <typename T> double first(const void* aData) {
    T v;
    std::memcpy(&v, aData, sizeof v);
    return static_cast<double>(v);
}
} // namespace

double qyGetScalar(const qyArray_tag* aArray) {
    if (aArray == nullptr || aArray->realData() == nullptr) {
        throw Error(MsgId::BadClass, std::string("no scalar in a ") + qyGetClassName(aArray) + " array");
    }
    if (aArray->numberOfElements() == 0) {
        return 0.0;
    }
    const void* d = aArray->realData();
    switch (aArray->classID()) {
    case qyLOGICAL_CLASS:
    case qyUINT8_CLASS:
        return first<std::uint8_t>(d);
    case qyCHAR_CLASS:
        return first<char16_t>(d);
    case qyDOUBLE_CLASS:
        return first<double>(d);
    case qySINGLE_CLASS:
        return first<float>(d);
    case qyINT8_CLASS:
        return first<std::int8_t>(d);
    case qyINT16_CLASS:
        return first<std::int16_t>(d);
    case qyUINT16_CLASS:
        return first<std::uint16_t>(d);
    case qyINT32_CLASS:
        return first<std::int32_t>(d);
    case qyUINT32_CLASS:
        return first<std::uint32_t>(d);
    case qyINT64_CLASS:
        return first<std::int64_t>(d);
    case qyUINT64_CLASS:
        return first<std::uint64_t>(d);
    default:
        throw Error(MsgId::BadClass, std::string("no scalar in a ") + qyGetClassName(aArray) + " array");
    }
}

std::wstring Qy::detail::charsToWide(const qyArray_tag* aArray) {
    const qyChar* units = qyGetChars(aArray);
    qySize n = aArray->numberOfElements();
    std::wstring out;
    out.reserve(n);
    for (qySize i = 0; i < n; ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::string qyArrayToString(const qyArray_tag* aArray) {
    return fl::i18n::narrow(Qy::detail::charsToWide(aArray));
}

// ---- cells

qyArray_tag* qyGetCell(const qyArray_tag* aCell, qySize aIndex) {
    A::checkClass(aCell, qyCELL_CLASS, "cell element");
    A::checkIndex(aCell, aIndex);
    return A::slots(aCell)[aIndex];
}

void qySetCell(qyArray_tag* aCell, qySize aIndex, qyArray_tag* aValue) {
    A::checkClass(aCell, qyCELL_CLASS, "cell element");
    A::checkIndex(aCell, aIndex);
    A::setSlot(aCell, aIndex, aValue);
}

// ---- struct fields

int qyGetNumberOfFields(const qyArray_tag* aStruct) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "fields");
    return A::fieldCount(aStruct);
}

const char* qyGetFieldNameByNumber(const qyArray_tag* aStruct, int aField) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field name");
    if (aField < 0 || aField >= A::fieldCount(aStruct)) {
        throw Error(MsgId::UnknownField, "field number " + std::to_string(aField));
    }
    return A::fieldName(aStruct, aField).c_str();
}

int qyGetFieldNumber(const qyArray_tag* aStruct, const char* aName) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field number");
    return A::fieldNumber(aStruct, aName);
}

int qyAddField(qyArray_tag* aStruct, const char* aName) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "new field");
    return A::addField(aStruct, aName);
}

qyArray_tag* qyGetField(const qyArray_tag* aStruct, qySize aIndex, const char* aName) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field");
    A::checkIndex(aStruct, aIndex);
    int f = A::fieldNumber(aStruct, aName);
    return f < 0 ? nullptr : A::slots(aStruct)[A::fieldSlot(aStruct, aIndex, f)];
}

qyArray_tag* qyGetFieldByNumber(const qyArray_tag* aStruct, qySize aIndex, int aField) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field");
    return A::slots(aStruct)[A::fieldSlot(aStruct, aIndex, aField)];
}

void qySetField(qyArray_tag* aStruct, qySize aIndex, const char* aName, qyArray_tag* aValue) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field");
    A::checkIndex(aStruct, aIndex);
    int f = A::fieldNumber(aStruct, aName);
    if (f < 0) {
        throw Error(MsgId::UnknownField, aName);
    }
    A::setSlot(aStruct, A::fieldSlot(aStruct, aIndex, f), aValue);
}

void qySetFieldByNumber(qyArray_tag* aStruct, qySize aIndex, int aField, qyArray_tag* aValue) {
    A::checkClass(aStruct, qySTRUCT_CLASS, "field");
    A::setSlot(aStruct, A::fieldSlot(aStruct, aIndex, aField), aValue);
}

// ---- object properties

qyArray_tag* qyGetProperty(const qyArray_tag* aObject, qySize aIndex, const char* aName) {
    A::checkClass(aObject, qyOBJECT_CLASS, "property");
    A::checkIndex(aObject, aIndex);
    int p = A::fieldNumber(aObject, aName);
    return p < 0 ? nullptr : qyDuplicateArray(A::slots(aObject)[static_cast<std::size_t>(p)]);
}

void qySetProperty(qyArray_tag* aObject, qySize aIndex, const char* aName, qyArray_tag* aValue) {
    A::checkClass(aObject, qyOBJECT_CLASS, "property");
    A::checkIndex(aObject, aIndex);
    int p = A::fieldNumber(aObject, aName);
    if (p < 0) {
        p = A::addField(aObject, aName);
    }
    A::setSlot(aObject, static_cast<std::size_t>(p), aValue);
}
