// Machine state: construction, memory accounting, call frames, registries, dumps, and the creation and
// conversion of values.
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_intrinsic.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>

#include "fl/except.hpp"
#include "kq/feature.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/fixptconstructionfacade.hpp"
#include "voxr/type/type.hpp"

// reinterpretValue reads this feature. While its value is 0, a reinterpretation is refused unless
// both types lie in the BOOL to FIXPT range of kinds.
KqTestingHook* const KQFEAT_FixedPointEnableSclDblReinterp = new KqTestingHook(
    "FixedPointEnableSclDblReinterp",
    "Allow reinterpreting floating-point and enumeration values as fixed point in the core interpreter. This "
    "support is only required for testing purpose.",
    "krav_xform/core_interp/cgi_machine", "Corvanis", 0);

namespace CGI {

namespace {

// Formats one number; output beyond 127 characters is cut off. aFormat must hold exactly one
// conversion, for a double.
std::string formatLine(const char* aFormat, double aValue) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, aFormat, aValue);
    return buffer;
}

// Factor from bytes to megabytes: 3145728 * kMB is 3.
constexpr double kMB = 1.0 / 1048576.0;

// Depends on the order of the Type::Kind enumerators: whatever lies between BOOL and DOUBLE counts
// as numeric, so a kind inserted there is accepted too. aType must not be null.
bool isScalarNumeric(const Type* aType) {
    const Type::Kind k = aType->kind();
    return (k >= Type::BOOL && k <= Type::DOUBLE) || k == Type::ENUM;
}

} // namespace

// The run pool is created here and belongs to the machine, while aPool and aQyPool are borrowed. A
// memory limit of 0 selects the default limit, but an instruction count of 0 means no limit at
// all.
Machine::Machine(CG_Ctx* aCtx, std::uint32_t aMaxInstructionCount, std::uint64_t aMemoryLimit, MemPool* aPool,
                 QyArrayPool* aQyPool, Interp* aInterp)
    : fCtx(aCtx), fRunPool(cg_pool_create_(aCtx, "cgi_machine", __LINE__)), fPool(aPool),
      fQyArrayPool(aQyPool), fFrames(nullptr), fVarEnv(nullptr), fConstFactory(poolNew<ConstFactory>(aPool)),
      fInstructionCount(0), fMaxInstructionCount(aMaxInstructionCount),
      fMemoryLimit(aMemoryLimit ? aMemoryLimit : kDefaultMemoryLimit), fStackMemory(0),
      fAllowEnumConversion(false), fFunctions(ptr_xarray_create(2, aPool)),
      fGlobalConstants(ptr_xarray_create(5, aPool)),
      fConstMap(poolNew<CG::IdMap<Const*, CG::Const*>>(aPool, aPool)), fCurrentInstr(nullptr),
      fStrictLogger(nullptr), fTesselLogger(nullptr), fCtrlCCheck(nullptr), fInterp(aInterp) {
    refreshTargetProperties();
    // fMathControl is handed the address of a member, so the machine must stay at the same place
    // in memory for as long as that logger is in use.
    fStrictLogger.setInterp(aInterp);
    fMathControl.setMathLogger(&fStrictLogger);
}

// Built on first use, so a machine that never evaluates an intrinsic does not pay for the tables.
// The const_cast is needed because the evaluator calls back into the machine to evaluate operands.
IntrinsicEvaluator* Machine::intrinsics() const {
    if (!fIntrinsics)
        fIntrinsics = poolNew<IntrinsicEvaluator>(fPool, fPool, const_cast<Machine*>(this));
    return fIntrinsics;
}

// The evaluator goes first, while the pool it returns its helpers to is still usable. Registered
// functions and constants are not destroyed, only the arrays that list them.
Machine::~Machine() {
    if (fIntrinsics) {
        fIntrinsics->~IntrinsicEvaluator();
        mempool_recycle(fIntrinsics);
        fIntrinsics = nullptr;
    }
    fStrictLogger.setInterp(nullptr);
    ptr_xarray_destroy(fFunctions);
    ptr_xarray_destroy(fGlobalConstants);
    // Destroying the run pool before the frames are popped is possible because frames, their saved
    // arrays and their variable storage come from fPool. popFrame writes to the cells of each
    // function, so functions still on the stack must be alive here.
    cg_pool_destroy(fCtx, fRunPool);
    while (fFrames)
        popFrame();
    fConstFactory->~ConstFactory();
    mempool_recycle(fConstFactory);
    fConstMap->~IdMap();
    mempool_recycle(fConstMap);
    // The fast-code map exists together with its pool, so one test covers both; its destructor
    // must run before the pool disappears.
    if (fFastPool) {
        fFastCodes->~IdMap();
        cg_pool_destroy(fCtx, fFastPool);
    }
}

// ---------------------------------------------------------------- memory

std::uint64_t Machine::usedMemory() const {
    std::uint64_t used = mempool_total(fPool);
    // The array pool may be the general pool itself; it is added only when distinct, or its bytes
    // would count twice.
    if (fQyArrayPool && fQyArrayPool->pool() != fPool)
        used += mempool_total(fQyArrayPool->pool());
    return used + mempool_total(fRunPool);
}

void Machine::memoryLimitExceeded() const {
    // checkMemory (inline) found more than the limit in use.
    throw makeMemoryLimitExceededError(InterpError::OutOfMemory, this);
}

// The check has to precede the reset, since an emptied run pool would no longer show what the run
// used. Values made in the run pool are invalid afterwards. If the check throws, the pool is left
// as it is.
void Machine::endRun(bool aCheck) {
    if (aCheck)
        checkMemory();
    mempool_reset(fRunPool);
}

// A given pool passes into the machine's ownership and is destroyed with it, so it must not be the
// current run pool. Null keeps the current pool and just empties it. In both cases earlier
// run-pool values are lost.
void Machine::replaceRunPool(MemPool* aPool) {
    if (aPool) {
        cg_pool_destroy(fCtx, fRunPool);
        fRunPool = aPool;
    } else {
        mempool_reset(fRunPool);
    }
}

// Gives zero-filled memory that lasts until the run pool is reset or replaced. A size of 0 yields
// null, which is not a failure.
void* Machine::allocate(std::uint64_t aSize) {
    if (aSize == 0)
        return nullptr;
    void* p = mempool_alloc_fast(fRunPool, aSize);
    std::memset(p, 0, aSize);
    return p;
}

void Machine::countStatementChecked() {
    // The interrupt callback is polled when the low eight bits of the count are zero, that is at
    // 0, 256, 512 and so on, which keeps its cost off most statements. The test precedes the
    // increment, so the very first statement polls.
    if (fCtrlCCheck && (fInstructionCount & 0xffu) == 0 && fCtrlCCheck())
        throw makeCtrlCError(InterpError::Interrupted, this);
    ++fInstructionCount;
    // With a maximum of 3 the third counted statement raises the time-out, so two get through.
    // Zero switches the limit off.
    if (fMaxInstructionCount != 0 && fInstructionCount >= fMaxInstructionCount)
        throw makeTimeOutError(InterpError::TimeOut, this);
}

void Machine::allocateCallOutput(PointerConst* aCell, CG::Node* aSite) {
    // One output may take at most an eighth of the limit: with a limit of 800 MB, an object above
    // 100 MB is refused before any memory is requested. checkMemory afterwards judges the total.
    if (aCell->pointeeType()->size() > (fMemoryLimit >> 3))
        throw makeObjectTooLargeError(InterpError::OutOfMemory, aSite);
    // The storage comes from the general pool and so survives endRun, unlike values in the run
    // pool.
    aCell->alloc_target(fPool);
    checkMemory();
}

std::uint64_t Machine::indexValue(const Const* aIndex) {
    const Type* t = aIndex->type();
    // Complex values are tested first so that they get their own message instead of the general
    // one for unsupported index types.
    if (t->kind() == Type::COMPLEX)
        throw makeComplexIndexError(InterpError::Unsupported, this);
    if (!aIndex->is_atomic() || t->kind() == Type::ENUM)
        throw makeUnsupportedIndexError(InterpError::Unsupported, this);
    const FXP::DataValue v = static_cast<const AtomicConst*>(aIndex)->fxp_value();
    if (v.isNaN() || !v.isInteger())
        throw makeIntegerCheckError(InterpError::ValueError, this);
    if (v.isNegative())
        throw makeNegativeIndexError(InterpError::ValueError, this);
    // Counts beyond 2^53 are not exact doubles and no matrix has them.
    const double d = v.toDouble();
    if (!(d < 9007199254740992.0))
        throw makeBoundsCheckError(InterpError::ValueError, this);
    return static_cast<std::uint64_t>(d);
}

// ---------------------------------------------------------------- frames

namespace {
void** savedArray(MemPool* aPool, std::int32_t aCount) {
    // Null for a count of zero; popFrame skips such arrays. The entries start uninitialized, and
    // pushFrame fills each one.
    return aCount > 0 ? static_cast<void**>(mempool_alloc_fast(aPool, sizeof(void*) * aCount)) : nullptr;
}

// Zeroed: a variable read before any write holds zeros (a null pointer), never what a former frame
// left in recycled memory.
void freshStorage(MemPool* aPool, PointerConst* aCell) {
    // The old address is overwritten, not recycled, so the caller must have saved it. A cell
    // without a type, or with a pointee of size 0, gets a null address.
    const std::uint64_t n = aCell->type() ? aCell->pointeeType()->size() : 0;
    void* storage = n ? mempool_alloc_fast(aPool, n) : nullptr;
    if (storage)
        std::memset(storage, 0, n);
    aCell->set_addr(storage);
}

void recycleStorage(PointerConst* aCell) {
    if (aCell->addr())
        mempool_recycle(aCell->addr());
}
} // namespace

// A function has a single set of variable cells, so recursion works by swapping their addresses.
// If a local of the outer call lives at A, A is saved in the frame and the inner call gets new
// storage B; popFrame later recycles B and puts A back.
void Machine::pushFrame(Function* aFunction, const Instr& aCall) {
    Frame* f = static_cast<Frame*>(mempool_alloc_fast(fPool, sizeof(Frame)));
    new (f) Frame{fPool, fFrames, aFunction, aCall, nullptr, nullptr, nullptr};
    f->fSavedInputs = savedArray(fPool, aFunction->num_inputs());
    f->fSavedOutputs = savedArray(fPool, aFunction->num_outputs());
    f->fSavedLocals = savedArray(fPool, aFunction->num_locals());
    for (std::int32_t i = 0; i < aFunction->num_inputs(); ++i) {
        PointerConst* cell = aFunction->inputs() + i;
        f->fSavedInputs[i] = cell->addr();
        freshStorage(fPool, cell);
    }
    // Outputs are saved but get no new storage here.
    for (std::int32_t i = 0; i < aFunction->num_outputs(); ++i)
        f->fSavedOutputs[i] = (aFunction->outputs() + i)->addr();
    for (std::int32_t i = 0; i < aFunction->num_locals(); ++i) {
        PointerConst* cell = aFunction->locals() + i;
        f->fSavedLocals[i] = cell->addr();
        freshStorage(fPool, cell);
    }
    // Linked last, so popFrame never meets a frame whose saved arrays are incomplete.
    fFrames = f;
}

// Undoes pushFrame for the newest frame and does nothing on an empty stack, which lets the
// destructor simply loop.
void Machine::popFrame() {
    Frame* f = fFrames;
    if (!f)
        return;
    Function* fn = f->fFunction;
    for (std::int32_t i = 0; i < fn->num_inputs(); ++i) {
        PointerConst* cell = fn->inputs() + i;
        // Must come before set_addr, which overwrites the only reference to this call's storage.
        recycleStorage(cell);
        cell->set_addr(f->fSavedInputs[i]);
    }
    // Output storage is not recycled, because pushFrame did not allocate it; only the earlier
    // addresses return.
    for (std::int32_t i = 0; i < fn->num_outputs(); ++i)
        (fn->outputs() + i)->set_addr(f->fSavedOutputs[i]);
    for (std::int32_t i = 0; i < fn->num_locals(); ++i) {
        PointerConst* cell = fn->locals() + i;
        recycleStorage(cell);
        cell->set_addr(f->fSavedLocals[i]);
    }
    for (void** a : {f->fSavedInputs, f->fSavedOutputs, f->fSavedLocals})
        if (a)
            mempool_recycle(a);
    // The link is read before the frame is destroyed and its memory recycled.
    fFrames = f->fPrevious;
    f->~Frame();
    mempool_recycle(f);
}

// ---------------------------------------------------------------- registries and setters

void Machine::addFunction(Function* aFunction) {
    ptr_xarray_append(fFunctions, aFunction);
}

// Each constant joins the list, but only one with an origin enters the map that originOf searches.
void Machine::addGlobalConstant(Const* aValue, CG::Const* aOrigin) {
    if (aOrigin)
        fConstMap->put(aValue, aOrigin);
    ptr_xarray_append(fGlobalConstants, aValue);
}

CG::Const* Machine::originOf(Const* aValue) const {
    return fConstMap->get(aValue);
}

// The earlier limit is handed back so that a caller can restore it after a temporary change.
std::uint32_t Machine::setMaxInstructionCount(std::uint32_t aCount) {
    const std::uint32_t previous = fMaxInstructionCount;
    fMaxInstructionCount = aCount;
    return previous;
}

// Arithmetic follows the math mode of the current instruction. Passing the returned pointer back
// restores both instruction and mode, except that null leaves the last mode in force.
const Instr* Machine::setCurrentInstr(const Instr* aInstr) {
    const Instr* previous = fCurrentInstr;
    fCurrentInstr = aInstr;
    if (aInstr)
        fMathControl.setMathMode(aInstr->mathMode());
    return previous;
}

// Null while no instruction is current.
CG::Node* Machine::currentNode() const {
    return fCurrentInstr ? fCurrentInstr->node() : nullptr;
}

// The math control works with the properties it was last given, so this has to run again after the
// context's target changes; otherwise conversions keep following the earlier target.
void Machine::refreshTargetProperties() {
    fTargetProperties = CG::FixptConstructionFacade::targetProperties(fCtx);
    fMathControl.setTargetProperties(fTargetProperties);
}

// ---------------------------------------------------------------- dumps

void Machine::print(std::ostream& aOut) {
    aOut << "Max Instruction Count = " << static_cast<int>(fMaxInstructionCount) << "\n";
    aOut << formatLine("Memory Limit = %5.2gMB", static_cast<double>(fMemoryLimit) * kMB) << "\n";
    aOut << formatLine("Stack Memory Count = %5.2gMB", static_cast<double>(fStackMemory) * kMB) << "\n";
    aOut << "Allow Enum Conversion = " << (fAllowEnumConversion ? 1 : 0) << "\n\n";
    aOut << formatLine("Used Memory = %5.2gMB", static_cast<double>(usedMemory()) * kMB) << "\n";
    aOut << "Instruction count = " << static_cast<int>(fInstructionCount) << "\n";

    const int nConsts = ptr_xarray_size(fGlobalConstants);
    aOut << "Global Constants (" << nConsts << ")\n";
    for (int i = 0; i < nConsts; ++i) {
        const Const* c = static_cast<const Const*>(ptr_xarray_get(fGlobalConstants, i));
        const double s = static_cast<double>(c->type()->size());
        double value = s;
        const char* unit = "b";
        // The comparisons are strict: exactly 1024 bytes is still shown in bytes, while 1536 bytes
        // is shown as 1.5KB.
        if (s > 1048576.0) {
            value = s * kMB;
            unit = "MB";
        } else if (s > 1024.0) {
            value = s / 1024.0;
            unit = "KB";
        }
        char line[128];
        std::snprintf(line, sizeof line, "Const %4d = %5.2g%s", i, value, unit);
        aOut << "  " << line << "\n";
    }
    aOut << "\n";

    const int nFcns = ptr_xarray_size(fFunctions);
    aOut << "Functions (" << nFcns << ")\n";
    for (int i = 0; i < nFcns; ++i) {
        const Function* f = static_cast<const Function*>(ptr_xarray_get(fFunctions, i));
        char line[256];
        // The name is padded to 32 columns, and a null name prints as blanks, since passing null
        // for %s is undefined.
        std::snprintf(line, sizeof line, "%-32s = %6d", f->name() ? f->name() : "",
                      static_cast<int>(f->code_size()));
        aOut << "  " << line << "\n";
        for (std::uint32_t j = 0; j < f->code_size(); ++j) {
            std::snprintf(line, sizeof line, "  %04d  ", static_cast<int>(j));
            aOut << "  " << line << f->code()[j].toString(f) << "\n";
        }
        aOut << "\n";
    }
    aOut << "\n";
}

// False if the file cannot be opened or if the stream has recorded a write error by the end of the
// dump.
bool Machine::printToFile(const char* aPath) {
    std::ofstream out(aPath);
    if (!out)
        return false;
    print(out);
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------- value creation and conversion

Const* Machine::makeConst(Type* aType) {
    // The value lives in the run pool, so it must not be kept beyond endRun. A type the factory
    // cannot build becomes an exception, which spares callers a null test.
    Const* c = fConstFactory->make(fRunPool, aType);
    if (!c)
        throw makeUnsupportedTypeError(InterpError::Unsupported, this);
    return c;
}

// Goes around the factory and does not check the type; the caller has to know that it is atomic.
AtomicConst* Machine::makeAtomic(Type* aType) {
    return poolNew<AtomicConst>(fRunPool, fRunPool, aType);
}

ComplexConst* Machine::makeComplex(Type* aType) {
    return poolNew<ComplexConst>(fRunPool, fRunPool, aType);
}

// The pointee's kind picks the class, and the caller's pool sets the lifetime. A pointer to a
// pointer starts with a null address, a matrix is refused, and every kind not named in the switch
// becomes an AtomicConst.
Const* Machine::makePointee(MemPool* aPool, PointerType* aType) {
    Type* t = aType->baseType();
    switch (t->kind()) {
    case Type::COMPLEX:
        return poolNew<ComplexConst>(aPool, aPool, t);
    case Type::MATRIX:
        // The cast selects the overload that takes a node; a bare nullptr would fit the machine
        // overload as well.
        throw makeUnsupportedTypeError(InterpError::Unsupported, static_cast<CG::Node*>(nullptr));
    case Type::POINTER:
        return poolNew<PointerConst>(aPool, t, nullptr);
    default:
        return poolNew<AtomicConst>(aPool, aPool, t);
    }
}

// A value that is not a QYARRAY comes back as the same object, without being compared with
// aTarget. A converted one is made in the general pool and therefore outlasts the run pool's
// reset.
Const* Machine::fromQyArrayValue(Const* aValue, Type* aTarget, const Instr& aInstr) {
    if (aValue->type()->kind() != Type::QYARRAY)
        return aValue;
    Const* c = fConstFactory->make(fPool, aTarget);
    if (!c)
        throw makeUnsupportedTypeError(InterpError::Unsupported, aInstr.node());
    bool ok = false;
    try {
        qyArray_tag* a = static_cast<QyArrayConst*>(aValue)->array();
        // A null array, a refusal by from_qy and a Meltdown exception all end in the one
        // conversion error below.
        ok = a && c->from_qy(a);
    } catch (const Meltdown&) {
        ok = false;
    }
    if (!ok)
        throw makeFailedToConvertQyArrayError(InterpError::Unsupported, aInstr.node());
    return c;
}

// Converts aValue in place; false means the pair or the value is not convertible, and aValue then
// keeps its content. An enumeration value is held as the index of its element: with element values
// 10, 20 and 30, index 1 converts to 20, and 20 converts back to 1.
bool Machine::convertValue(Type* aTarget, Type* aSource, FXP::DataValue& aValue) {
    const Type::Kind tk = aTarget->kind();
    const Type::Kind sk = aSource->kind();
    const bool numberKind = [](Type::Kind k) {
        return k == Type::INT || k == Type::SINGLE || k == Type::DOUBLE;
    }(tk);
    const bool numberSource = sk == Type::INT || sk == Type::SINGLE || sk == Type::DOUBLE;
    if (fAllowEnumConversion) {
        if (sk == Type::ENUM && numberKind) {
            const CG::EnumType* e = CG::EnumType::cast(static_cast<EnumType*>(aSource)->enumType());
            const double d = aValue.toDouble();
            // Makes the cast to int32 defined: -2147483648 passes and 2147483648 does not. Writing
            // the range as a negated condition also catches NaN, for which both comparisons are
            // false.
            if (!e || !(d > -2147483649.0 && d < 2147483648.0))
                return false;
            const std::int32_t i = static_cast<std::int32_t>(d);
            // The value is an index at this point, so with three elements only 0, 1 and 2 are
            // valid.
            if (i < 0 || i >= e->numElements())
                return false;
            try {
                aValue = FXP::DataValue::fromDouble(static_cast<AtomicType*>(aTarget)->fxpType(),
                                                    static_cast<double>(e->elementValue(i)),
                                                    fMathControl.mathMode());
            } catch (const fl::except::IMsgIDException&) {
                return false;
            }
            return true;
        }
        if (tk == Type::ENUM && numberSource) {
            const CG::EnumType* e = CG::EnumType::cast(static_cast<EnumType*>(aTarget)->enumType());
            const double d = aValue.toDouble();
            if (!e || !(d > -2147483649.0 && d < 2147483648.0))
                return false;
            const std::int32_t i = static_cast<std::int32_t>(d);
            // A fraction would vanish in the cast: 2.5 becomes 2, differs from d, and is refused
            // instead of matching the element with value 2.
            if (static_cast<double>(i) != d)
                return false;
            const int o = e->elementIndexOfValue(i);
            // -1 is the answer for a number that belongs to no element.
            if (o == -1)
                return false;
            try {
                aValue = FXP::DataValue::fromDouble(static_cast<AtomicType*>(aTarget)->fxpType(),
                                                    static_cast<double>(o), fMathControl.mathMode());
            } catch (const fl::except::IMsgIDException&) {
                return false;
            }
            return true;
        }
    }
    // Enumeration pairs not handled above stop here: enum to enum, enum with BOOL or FIXPT, and
    // all of them when enum conversion is off. As this precedes the equality test, even two
    // identical enum types yield false.
    if (!isScalarNumeric(aTarget) || !isScalarNumeric(aSource) || tk == Type::ENUM || sk == Type::ENUM)
        return false;
    if (Type::equals(aTarget, aSource))
        return true;
    try {
        // fMathControl supplies the arithmetic rules, so the current instruction's math mode
        // affects the outcome.
        aValue = aValue.convert(static_cast<AtomicType*>(aTarget)->fxpType(), fMathControl);
    } catch (const fl::except::IMsgIDException&) {
        return false;
    }
    return true;
}

// Unlike convertValue, this carries over the stored integer instead of the real-world value, and
// it throws where the other returns false. Equal types, enumerations included, are simply copied.
void Machine::reinterpretValue(FXP::DataValue& aOut, Type* aTarget, Type* aSource,
                               const FXP::DataValue& aValue) {
    if (!isScalarNumeric(aTarget) || !isScalarNumeric(aSource))
        throw makeUnsupportedConversionError(InterpError::ValueError, this);
    if (Type::equals(aTarget, aSource)) {
        aOut = aValue;
        return;
    }
    // Another test that depends on the enumerator order, here BOOL up to FIXPT. The feature is
    // consulted only if one of the two types falls outside that range.
    auto storedInteger = [](const Type* t) { return t->kind() >= Type::BOOL && t->kind() <= Type::FIXPT; };
    if (!(storedInteger(aTarget) && storedInteger(aSource)) &&
        kqGetFeatureValueFcn(KQFEAT_FixedPointEnableSclDblReinterp) == 0)
        throw makeUnsupportedConversionError(InterpError::ValueError, this);
    rescaleValue(aOut, static_cast<AtomicType*>(aTarget)->fxpType(),
                 static_cast<AtomicType*>(aSource)->fxpType(), aValue);
}

// Strips the scaling from the value, converts the bare number to the target's unscaled type, then
// applies the target's scaling. With 4 fraction bits 1.5 is stored as 24; reinterpreted with 3
// fraction bits, 24 means 3.0. The source type goes unnamed because aValue supplies its own
// scaling.
void Machine::rescaleValue(FXP::DataValue& aOut, const FXP::DataType& aTarget, const FXP::DataType&,
                           const FXP::DataValue& aValue) {
    try {
        const FXP::DataValue n = aValue.nominallyScaledValue();
        const FXP::DataType t = aTarget.nominallyScaledType();
        const FXP::DataValue c = n.convert(t, fMathControl);
        // aOut is assigned as the last step, so a conversion that throws leaves it untouched.
        aOut = c.rescale(aTarget);
    } catch (const fl::except::IMsgIDException&) {
        throw makeUnsupportedConversionError(InterpError::ValueError, this);
    }
}

} // namespace CGI
