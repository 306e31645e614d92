/*
 * Holds a compiled function: cells for inputs, outputs and locals, and an instruction array that
 * grows as code is added. Cells and instructions come from the pool given to the constructor. The
 * cell arrays are sized once, so pointers to cells stay valid, whereas the instruction array moves
 * when it grows. Callers therefore refer to instructions by index until the code is complete.
 */
#include "krav_xform/core_interp/cgi_function.hpp"

#include <cstring>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/const/const.hpp"

namespace CGI {

namespace {
constexpr std::uint32_t kInitialCodeCapacity = 16;
}

// makeCells allocates from fPool, so the class has to declare fPool ahead of the three cell arrays
// for it to be initialized first.
Function::Function(MemPool* aPool, CG::Const* aFcn, std::int32_t aNumInputs, std::int32_t aNumOutputs,
                   std::int32_t aMaxLocals)
    : fPool(aPool), fFcn(aFcn), fNumInputs(aNumInputs), fNumOutputs(aNumOutputs), fNumLocals(0),
      fMaxLocals(aMaxLocals), fInputs(makeCells(aNumInputs)), fOutputs(makeCells(aNumOutputs)),
      fLocals(makeCells(aMaxLocals)), fCodeCapacity(kInitialCodeCapacity), fCodeSize(0), fCode(nullptr),
      fIsTesselFcn(false), fIntrinsic(0), fLocalNames(aPool) {
    fCode = static_cast<Instr*>(mempool_alloc_fast(aPool, sizeof(Instr) * fCodeCapacity));
    std::memset(static_cast<void*>(fCode), 0, sizeof(Instr) * fCodeCapacity);
}

Function::~Function() {
    client_assertion_failed("core_interp/cgi_function", __LINE__, "0");
    if (fInputs)
        mempool_recycle(fInputs);
    if (fOutputs)
        mempool_recycle(fOutputs);
    if (fLocals)
        mempool_recycle(fLocals);
    mempool_recycle(fCode);
}

// A count of zero or less gives null, which the destructor tests for before recycling.
PointerConst* Function::makeCells(std::int32_t aCount) {
    if (aCount <= 0)
        return nullptr;
    PointerConst* cells =
        static_cast<PointerConst*>(mempool_alloc_fast(fPool, sizeof(PointerConst) * aCount));
    for (std::int32_t i = 0; i < aCount; ++i)
        new (cells + i) PointerConst();
    return cells;
}

PointerConst* Function::input(std::int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= fNumInputs)
        meltdown("Out of bound input.");
    return fInputs + aIndex;
}

PointerConst* Function::output(std::int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= fNumOutputs)
        meltdown("Out of bound output.");
    return fOutputs + aIndex;
}

// The bound is the number of locals handed out by new_local, not the number reserved, so a
// reserved but unused cell is out of range.
PointerConst* Function::local(std::int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= fNumLocals)
        meltdown("Out of bound local.");
    return fLocals + aIndex;
}

// Hands out the next reserved cell and never enlarges the array; running past fMaxLocals is a
// meltdown. The caller of the constructor has to count the locals beforehand.
PointerConst* Function::new_local(const std::string& aName) {
    if (fNumLocals >= fMaxLocals)
        meltdown("Out of bound local.");
    PointerConst* cell = fLocals + fNumLocals;
    if (!aName.empty()) {
        // The copy belongs to the function's context.
        CG_Ctx* ctx = fFcn ? fFcn->ctx() : nullptr;
        char* copy;
        if (ctx) {
            copy = const_cast<char*>(cg_string_create(ctx, aName.c_str()));
        } else {
            copy = static_cast<char*>(mempool_alloc_fast(fPool, aName.size() + 1));
            std::memcpy(copy, aName.c_str(), aName.size() + 1);
        }
        fLocalNames.put(cell, copy);
    }
    ++fNumLocals;
    return cell;
}

std::int32_t Function::add_instr(Instr aInstr) {
    // The 17th instruction finds the array full at 16 and doubles it to 32. The old block is
    // recycled, so an address into the code does not survive this call, while the returned index
    // does.
    if (fCodeSize == fCodeCapacity) {
        const std::uint32_t capacity = fCodeCapacity * 2;
        Instr* code = static_cast<Instr*>(mempool_alloc_fast(fPool, sizeof(Instr) * capacity));
        std::memset(static_cast<void*>(code), 0, sizeof(Instr) * capacity);
        std::memcpy(static_cast<void*>(code), static_cast<const void*>(fCode), sizeof(Instr) * fCodeSize);
        mempool_recycle(fCode);
        fCode = code;
        fCodeCapacity = capacity;
    }
    new (fCode + fCodeSize) Instr(aInstr);
    return static_cast<std::int32_t>(fCodeSize++);
}

const char* Function::local_name(const Const* aValue) const {
    // The cast yields null both for a null value and for a constant that is no pointer cell, and
    // either way there is no name.
    const PointerConst* cell = dynamic_cast<const PointerConst*>(aValue);
    if (!cell)
        return nullptr;
    return fLocalNames.get(const_cast<PointerConst*>(cell));
}

const char* Function::name() const {
    return fFcn && fFcn->name() ? cg_string_toascii(fFcn->name()) : nullptr;
}

} // namespace CGI
