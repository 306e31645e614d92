// The host-array pool, and the conversions of values to and from host arrays.
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "voxr/base/string.hpp"

namespace CGI {

// Keeps a set of host arrays that are freed together, and converts interpreter values to host
// arrays and back. The to_qy methods that build an array create it, enter it in the pool if one
// was passed, and only then fill it. Struct, cell and struct-matrix values make their children
// without a pool and hand them to the parent array. The from_qy methods go the other way, choosing
// by host class how to read the data, and refuse input either by meltdown or by returning false.
QyArrayPool::QyArrayPool(MemPool* aPool)
    : fPool(aPool), fArrays(poolNew<CG::IdSet<qyArray_tag*>>(aPool, aPool)) {}

// From here on the pool owns the array and destroy() will free it, unless remove or another pool's
// acquire takes it out of the set first.
void QyArrayPool::add(qyArray_tag* aArray) {
    zorvMakeArrayPersistent(aArray);
    fArrays->put(aArray);
}

// Moves ownership between pools without touching the array, so it counts on an earlier add having
// made the array persistent. Taking it out of aFrom is what prevents both pools from freeing it.
// Removing before putting also keeps the array listed when both pools are the same one.
void QyArrayPool::acquire(QyArrayPool* aFrom, qyArray_tag* aArray) {
    aFrom->fArrays->remove(aArray);
    fArrays->put(aArray);
}

bool QyArrayPool::contains(qyArray_tag* aArray) const {
    return fArrays->contains(aArray);
}

// Gives up ownership without freeing: whoever calls this has to see to the array afterwards.
void QyArrayPool::remove(qyArray_tag* aArray) {
    fArrays->remove(aArray);
}

// The array leaves the set as well as being freed, otherwise a later destroy() of the whole pool
// would free it a second time.
void QyArrayPool::destroy(qyArray_tag* aArray) {
    fArrays->remove(aArray);
    qyDestroyArray(aArray);
}

void QyArrayPool::destroy() {
    for (CG::ConstMapIterator<qyArray_tag*, qyArray_tag*> it(fArrays); it.hasCurrent(); it.advance())
        qyDestroyArray(it.currentKey());
    // Emptied only after the walk, so the iterator never runs over a changing set. Once empty, a
    // second destroy() frees nothing and the pool can take new arrays.
    fArrays->removeAll();
}

// ---------------------------------------------------------------- values to host arrays

namespace {

// With a null pool the new array belongs to the caller, which is how child arrays are built before
// a parent takes them.
void enterPool(QyArrayPool* aPool, qyArray_tag* aArray) {
    // Before filling: an array whose filling fails stays with its pool.
    if (aPool && aArray)
        aPool->add(aArray);
}

// Truncates toward zero and wraps modulo 65536, with NaN and the infinities giving 0. For example
// 65537.9 becomes 1, and -1.5 becomes -1 and then 65535.
std::uint16_t charUnit(double aValue) {
    const double t = std::trunc(aValue);
    if (!std::isfinite(t))
        return 0;
    // The remainder lies strictly between -65536 and 65536, so the cast to a signed 64-bit integer
    // is defined. Converting a negative double straight to an unsigned type would not be; going
    // from signed to unsigned integer wraps as wanted.
    return static_cast<std::uint16_t>(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(std::fmod(t, 65536.0))));
}

// Relies on the host numbering its integer classes in one unbroken run between these two.
bool isIntegerClass(int aClass) {
    return aClass >= qyINT8_CLASS && aClass <= qyUINT64_CLASS;
}

// A field or cell value as a new array that its parent array takes over. A host-array value hands its
// array out while its pool still owns it: the parent then holds a reference of its own (the pool made
// it persistent), so destroying the pool and the parent frees it exactly once.
qyArray_tag* childArray(const Const* aValue) {
    return aValue->to_qy(nullptr);
}

// The child array of the value of aType kept at aBytes (a field of a struct or a cell of a cell array);
// aUnsupported is the failure when the type has no value or no host array.
qyArray_tag* childArrayAt(MemPool* aPool, Type* aType, const std::uint8_t* aBytes, const char* aUnsupported) {
    Const* v = ConstFactory::makeConst(aPool, aType);
    if (!v)
        meltdown(aUnsupported);
    // The value has to be loaded before the conversion below, which reads it back to fill the
    // child.
    v->load(aBytes);
    qyArray_tag* child = childArray(v);
    // MatrixConst::to_qy returns null for a class it does not handle, so the test is needed here:
    // the callers pass the child straight on to the parent array.
    if (!child)
        meltdown(aUnsupported);
    return child;
}

} // namespace

qyArray_tag* AtomicConst::to_qy(QyArrayPool* aPool) const {
    qyArray_tag* a = fType->createQyArray();
    enterPool(aPool, a);
    // The class of the array the type created decides the storage form, not the kind of the type.
    // The cases that end in meltdown have no break, since the code counts on that call not
    // returning.
    switch (a->classID()) {
    case qyLOGICAL_CLASS: {
        const double v = to_double();
        // Every nonzero value is stored as 1, so 0.5 and NaN both become true and -0.0 becomes
        // false.
        qyGetLogicals(a)[0] = (v != 0.0 || std::isnan(v)) ? 1 : 0;
        break;
    }
    case qyCHAR_CLASS:
        qyGetChars(a)[0] = charUnit(to_double());
        break;
    case qyDOUBLE_CLASS:
        static_cast<double*>(a->realData())[0] = to_double();
        break;
    case qySINGLE_CLASS:
        static_cast<float*>(a->realData())[0] = static_cast<float>(to_double());
        break;
    case qyUNKNOWN_CLASS:
        meltdown("Unknown class.");
    case qyCELL_CLASS:
        meltdown("Cell arrays to Qy translation is unsupported.");
    case qySTRUCT_CLASS:
        meltdown("Structs to Qy translation is unsupported.");
    default:
        if (!isIntegerClass(a->classID()))
            meltdown("Unknown class.");
        // Integers skip the double that the other classes go through, because a double has 53
        // significant bits: 9007199254740993 would come out as 9007199254740992.
        fxp_value().toCompact(a->realData(), FXP::DataValue::sizeofCompact(fxp_type()));
        break;
    }
    return a;
}

qyArray_tag* ComplexConst::to_qy(QyArrayPool* aPool) const {
    qyArray_tag* a = fType->createQyArray();
    enterPool(aPool, a);
    // The host keeps real and imaginary parts in two separate buffers, so each case writes element
    // 0 of both. The imaginary buffer is used without a test, which requires the type to create a
    // complex array.
    switch (a->classID()) {
    case qyDOUBLE_CLASS:
        static_cast<double*>(a->realData())[0] = real_double();
        static_cast<double*>(a->imagData())[0] = imag_double();
        break;
    case qySINGLE_CLASS:
        static_cast<float*>(a->realData())[0] = static_cast<float>(real_double());
        static_cast<float*>(a->imagData())[0] = static_cast<float>(imag_double());
        break;
    case qyUNKNOWN_CLASS:
        meltdown("Unknown class. Cannot convert to Qy type.");
    case qyCELL_CLASS:
        meltdown("Complex cell arrays not allowed.");
    case qySTRUCT_CLASS:
        meltdown("Complex structs not allowed.");
    case qyLOGICAL_CLASS:
        meltdown("Complex logicals not allowed.");
    case qyCHAR_CLASS:
        meltdown("Complex char not allowed.");
    default: {
        if (!isIntegerClass(a->classID()))
            meltdown("Unknown class.");
        const std::size_t n = FXP::DataValue::sizeofCompact(fxp_type());
        real_fxp_value().toCompact(a->realData(), n);
        imag_fxp_value().toCompact(a->imagData(), n);
        break;
    }
    }
    return a;
}

// Struct matrices are filled field by field with child arrays, while numeric, char and logical
// ones are written straight into the data buffers. Any other class gives null, and by then the
// array is already entered in the pool, if there is one.
qyArray_tag* MatrixConst::to_qy(QyArrayPool* aPool) const {
    qyArray_tag* a = fType->createQyArray();
    enterPool(aPool, a);
    const int cls = a->classID();
    Type* e = elementType();
    const std::uint64_t n = numel();
    const bool complexElement = e->kind() == Type::COMPLEX;
    if (cls == qySTRUCT_CLASS) {
        StructType* st = static_cast<StructType*>(e);
        // The same linear index k picks the element in our memory and in the host array. Each
        // field of each element gets a child of its own, so 3 elements with 2 fields make 6
        // children.
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint8_t* element = static_cast<const std::uint8_t*>(element_address(k));
            for (int f = 0; f < st->numFields(); ++f) {
                qyArray_tag* child = childArrayAt(fPool, st->fieldType(f), element + st->fieldOffset(f),
                                                  "Unsupported: Field Type");
                qySetField(a, k, cg_string_toascii(st->fieldName(f)), child);
            }
        }
        return a;
    }
    if (cls != qyLOGICAL_CLASS && cls != qyCHAR_CLASS && cls != qyDOUBLE_CLASS && cls != qySINGLE_CLASS &&
        !isIntegerClass(cls))
        return nullptr;
    // One temporary scalar for the whole walk.
    AtomicType* scalar =
        static_cast<AtomicType*>(complexElement ? static_cast<ComplexType*>(e)->baseType() : e);
    AtomicConst* re = poolNew<AtomicConst>(fPool, fPool, static_cast<Type*>(scalar));
    ComplexConst* cx = complexElement ? poolNew<ComplexConst>(fPool, fPool, e) : nullptr;
    // Width of one part, not of a whole complex element, because the two parts go to separate
    // buffers. With a width of 2, element 3 is written at byte 6 of each buffer.
    const std::size_t cs = FXP::DataValue::sizeofCompact(scalar->fxpType());
    std::uint8_t* real = static_cast<std::uint8_t*>(a->realData());
    std::uint8_t* imag = static_cast<std::uint8_t*>(a->imagData());
    for (std::uint64_t k = 0; k < n; ++k) {
        FXP::DataValue vr, vi;
        if (complexElement) {
            cx->load(element_address(k));
            vr = cx->real_fxp_value();
            vi = cx->imag_fxp_value();
        } else {
            re->load(element_address(k));
            vr = re->fxp_value();
        }
        switch (cls) {
        case qyLOGICAL_CLASS: {
            const double d = vr.toDouble();
            real[k] = (d != 0.0 || std::isnan(d)) ? 1 : 0;
            if (complexElement && imag) {
                const double di = vi.toDouble();
                imag[k] = (di != 0.0 || std::isnan(di)) ? 1 : 0;
            }
            break;
        }
        case qyCHAR_CLASS:
            reinterpret_cast<qyChar*>(real)[k] = charUnit(vr.toDouble());
            if (complexElement && imag)
                reinterpret_cast<qyChar*>(imag)[k] = charUnit(vi.toDouble());
            break;
        default:
            // Double, single and integer classes: the compact form is the host's element form.
            vr.toCompact(real + k * cs, cs);
            if (complexElement && imag)
                vi.toCompact(imag + k * cs, cs);
            break;
        }
    }
    return a;
}

qyArray_tag* StructConst::to_qy(QyArrayPool* aPool) const {
    StructType* st = structType();
    const int n = st->numFields();
    // The same name pointers create the struct and then select its fields, so they must stay valid
    // until the last field is set.
    std::vector<const char*> names(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        names[static_cast<std::size_t>(i)] = cg_string_toascii(st->fieldName(i));
    const qySize dims[2] = {1, 1};
    qyArray_tag* a = qyCreateStructArray(2, dims, n, names.data());
    enterPool(aPool, a);
    for (int i = 0; i < n; ++i)
        qySetField(a, 0, names[static_cast<std::size_t>(i)],
                   childArrayAt(fPool, st->fieldType(i), fData + field_offset(i), "Unsupported: Field Type"));
    return a;
}

qyArray_tag* CellConst::to_qy(QyArrayPool* aPool) const {
    CellType* ct = cellType();
    const auto& cd = ct->cellDims();
    std::vector<qySize> dims;
    for (int i = 0; i < cd.size(); ++i)
        dims.push_back(cd[i].toSizeT());
    qyArray_tag* a = qyCreateCellArray(dims.size(), dims.empty() ? nullptr : dims.data());
    enterPool(aPool, a);
    // Cell i of the type goes to linear index i of the host array, so a 2-by-3 cell array fills
    // indices 0 to 5. The type's cell order must therefore agree with the host's.
    for (int i = 0; i < ct->numCells(); ++i)
        qySetCell(a, static_cast<qySize>(i),
                  childArrayAt(fPool, ct->cellType(i), fData + ct->cellOffset(i),
                               "Unsupported: Element type in cell array"));
    return a;
}

qyArray_tag* PointerConst::to_qy(QyArrayPool*) const {
    meltdown("Pointer cannot be converted to an Qy type.");
}

qyArray_tag* StringConst::to_qy(QyArrayPool*) const {
    meltdown("Pointer cannot be converted to an Qy type.");
}

// ---------------------------------------------------------------- host arrays into values

bool AtomicConst::from_qy(qyArray_tag* aArray) {
    // Logical, char and floating values go through set_double, whose result is passed back to the
    // caller. Integer data is loaded as raw bytes instead, so nothing is rounded through a double.
    switch (aArray->classID()) {
    case qyLOGICAL_CLASS:
        return set_double(qyGetLogicals(aArray)[0] == 1 ? 1.0 : 0.0);
    case qyCHAR_CLASS:
        // The step through an unsigned 16-bit type keeps code units above 32767 positive even if
        // the host's character type is signed.
        return set_double(static_cast<double>(static_cast<std::uint16_t>(qyGetChars(aArray)[0])));
    case qyDOUBLE_CLASS:
        return set_double(static_cast<const double*>(aArray->realData())[0]);
    case qySINGLE_CLASS:
        return set_double(static_cast<double>(static_cast<const float*>(aArray->realData())[0]));
    case qyUNKNOWN_CLASS:
        meltdown("Unknown class.");
    case qyCELL_CLASS:
        meltdown("Cell arrays are unsupported.");
    case qySTRUCT_CLASS:
        meltdown("Structs are unsupported.");
    default:
        if (!isIntegerClass(aArray->classID()))
            meltdown("Unknown class");
        // Never read past the array's element.
        if (qyGetElementSize(aArray) < fType->size() || aArray->numberOfElements() == 0)
            meltdown("Unknown class");
        load(aArray->realData());
        return true;
    }
}

bool ComplexConst::from_qy(qyArray_tag* aArray) {
    const int cls = aArray->classID();
    switch (cls) {
    case qyLOGICAL_CLASS:
        meltdown("Complex logicals not allowed.");
    case qyCHAR_CLASS:
        meltdown("Complex char not allowed.");
    case qyUNKNOWN_CLASS:
        meltdown("Unknown class.");
    case qyCELL_CLASS:
        meltdown("Cell arrays are unsupported.");
    case qySTRUCT_CLASS:
        meltdown("Structs are unsupported.");
    default:
        if (cls != qyDOUBLE_CLASS && cls != qySINGLE_CLASS && !isIntegerClass(cls))
            meltdown("Unknown class");
        // Raw copies need a complex array whose elements are as wide as ours.
        if (!aArray->isComplex() || qyGetElementSize(aArray) < elementSize() ||
            aArray->numberOfElements() == 0)
            meltdown("Unknown class");
        // The isComplex test above has to come first: a real array has no imaginary data for the
        // second copy to read.
        set_real_bytes(aArray->realData());
        set_imag_bytes(aArray->imagData());
        return true;
    }
}

// Each refusal returns false before the first element is written, so a refused array leaves the
// matrix as it was. Only the element count is compared, not the dimensions, and surplus elements
// are ignored: a 12-element array fills a 10-element matrix from its first 10.
bool MatrixConst::from_qy(qyArray_tag* aArray) {
    const int cls = aArray->classID();
    Type* e = elementType();
    const std::uint64_t n = numel();
    // Read no more elements than the array has.
    if (aArray->numberOfElements() < n)
        return false;
    const bool complexArray = aArray->isComplex();
    if (isIntegerClass(cls)) {
        const bool complexElement = e->kind() == Type::COMPLEX;
        // Size of one part. For a complex element the temporary buffer holds the real part and
        // then the imaginary part: with 2-byte parts, bytes 0-1 and 2-3.
        const std::uint64_t es =
            complexElement ? static_cast<ComplexType*>(e)->baseType()->size() : e->size();
        if (qyGetElementSize(aArray) < es || (complexElement && !complexArray))
            return false;
        const std::size_t hs = qyGetElementSize(aArray);
        std::vector<std::uint8_t> tmp(e->size());
        for (std::uint64_t k = 0; k < n; ++k) {
            std::memcpy(tmp.data(), static_cast<const std::uint8_t*>(aArray->realData()) + k * hs, es);
            if (complexElement)
                std::memcpy(tmp.data() + es, static_cast<const std::uint8_t*>(aArray->imagData()) + k * hs,
                            es);
            set_element_bytes(k, tmp.data());
        }
        return true;
    }
    if (cls != qyLOGICAL_CLASS && cls != qyCHAR_CLASS && cls != qyDOUBLE_CLASS && cls != qySINGLE_CLASS)
        return false;
    // The default case can only mean single, because the check above has turned away every class
    // not named here.
    auto element = [&](const void* aData, std::uint64_t k) -> double {
        switch (cls) {
        case qyLOGICAL_CLASS:
            return static_cast<double>(static_cast<const std::uint8_t*>(aData)[k]);
        case qyCHAR_CLASS:
            return static_cast<double>(static_cast<std::uint16_t>(static_cast<const qyChar*>(aData)[k]));
        case qyDOUBLE_CLASS:
            return static_cast<const double*>(aData)[k];
        default:
            return static_cast<double>(static_cast<const float*>(aData)[k]);
        }
    };
    // A complex array needs complex elements, and a real one further down needs atomic elements;
    // neither is converted into the other.
    if (complexArray) {
        if (e->kind() != Type::COMPLEX)
            return false;
        ComplexConst* tmp = poolNew<ComplexConst>(fPool, fPool, e, 0.0, 0.0);
        for (std::uint64_t k = 0; k < n; ++k) {
            tmp->set_real(element(aArray->realData(), k));
            tmp->set_imag(element(aArray->imagData(), k));
            // The same temporary is overwritten on the next turn, so this relies on set_element
            // taking the value and not keeping the pointer.
            set_element(k, tmp);
        }
        return true;
    }
    if (!e->isAtomic())
        return false;
    // The starting 0.0 is what element 0 gets if its value is refused. If only the second of 1, x,
    // 3 is refused, the matrix receives 1, 1, 3 and the result is still true.
    AtomicConst* tmp = poolNew<AtomicConst>(fPool, fPool, e, 0.0);
    for (std::uint64_t k = 0; k < n; ++k) {
        // A value the element type refuses keeps the previous element's value.
        tmp->set_double(element(aArray->realData(), k));
        set_element(k, tmp);
    }
    return true;
}

bool StructConst::from_qy(qyArray_tag*) {
    meltdown("Unsupported: StructConst from qyArray");
}

} // namespace CGI
