/*
 * Holds what the importer compiles for the machine to run. The constructor takes the input, output
 * and local counts; new_local and add_instr then supply the locals and the code. Cells and records
 * are handed out as bare pointers with no length attached, so code that walks them takes its
 * bounds from num_inputs, num_outputs, num_locals and code_size.
 */
#pragma once
// A compiled IR function: one cell per parameter, result and local variable, and the body as a flat
// array of instruction records. Made once by the importer and read-only afterwards; lives in the pool.

#include <cstdint>
#include <string>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {
class Const;
}

namespace CGI {

using IntrinsicFunction = std::uint32_t;

class Function : public Object {
  public:
    Function(MemPool* aPool, CG::Const* aFcn, std::int32_t aNumInputs, std::int32_t aNumOutputs,
             std::int32_t aMaxLocals);
    // Compiled functions go with their pool, never alone.
    ~Function() override;

    PointerConst* input(std::int32_t aIndex) const;
    PointerConst* output(std::int32_t aIndex) const;
    PointerConst* local(std::int32_t aIndex) const;
    PointerConst* new_local(const std::string& aName);
    // The record is passed by value, but copying an Instr copies only the pointer to its operand
    // block, so that block must live as long as this function.
    std::int32_t add_instr(Instr aInstr);
    const char* local_name(const Const* aValue) const;
    const char* name() const;

    MemPool* pool() const { return fPool; }
    // Not a unique key: a function with open-length vector parameters is compiled once per call
    // shape, so several objects can share one constant.
    CG::Const* fcn() const { return fFcn; }
    std::int32_t num_inputs() const { return fNumInputs; }
    std::int32_t num_outputs() const { return fNumOutputs; }
    std::int32_t num_locals() const { return fNumLocals; }
    std::int32_t max_locals() const { return fMaxLocals; }
    PointerConst* inputs() const { return fInputs; }
    PointerConst* outputs() const { return fOutputs; }
    PointerConst* locals() const { return fLocals; }
    Instr* code() const { return fCode; }
    std::uint32_t code_size() const { return fCodeSize; }
    std::uint32_t code_capacity() const { return fCodeCapacity; }
    bool is_tessel_fcn() const { return fIsTesselFcn; }
    void set_tessel_fcn(bool aOn) { fIsTesselFcn = aOn; }
    IntrinsicFunction intrinsic() const { return fIntrinsic; }
    // Zero marks ordinary code, matching what Importer::map_intrinsic gives for a function without
    // an interpreter intrinsic.
    bool is_intrinsic() const { return fIntrinsic != 0; }
    void set_intrinsic(IntrinsicFunction aIntrinsic) { fIntrinsic = aIntrinsic; }

  private:
    PointerConst* makeCells(std::int32_t aCount);

    MemPool* fPool;
    CG::Const* fFcn;
    std::int32_t fNumInputs;
    std::int32_t fNumOutputs;
    std::int32_t fNumLocals;
    std::int32_t fMaxLocals;
    PointerConst* fInputs;
    PointerConst* fOutputs;
    PointerConst* fLocals;
    std::uint32_t fCodeCapacity;
    std::uint32_t fCodeSize;
    Instr* fCode;
    bool fIsTesselFcn;
    IntrinsicFunction fIntrinsic;
    // Keyed by cell address, so two locals of the same name stay apart.
    CG::IdMap<PointerConst*, char*> fLocalNames;
};

} // namespace CGI
