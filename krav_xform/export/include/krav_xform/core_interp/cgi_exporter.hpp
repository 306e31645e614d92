#pragma once
// Interpreter values back to IR constants: the value's type is mapped to an IR type, an IR value of it
// is filled element by element and field by field, and the IR makes the constant. A value with no IR
// form gives null; nothing is raised here.

#include <cstdint>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/factory/typefactory.hpp"

struct CG_Ctx;
namespace CG {
class Const;
class Type;
class Value;
} // namespace CG

namespace CGI {

class Machine;
class QyArrayPool;

// What host_scalar_const answered last for a slot's scalar type and value. The factory interns them,
// so the answer for the same type and value is the same object; the cache spares the probe and the
// lookup in the context's table of every constant.
struct HostConstSlot {
    std::int64_t fValue = 0;
    std::uint32_t fKey = 0; // 0: empty
    CG::Const* fConst = nullptr;
};
constexpr unsigned kHostConstSlots = 512;
// The shared slots serve the folds of every function of a pass: 512 of them lost a value made before
// to another of the same slot a third of the times one was made again.
constexpr unsigned kSharedHostConstBits = 12;
constexpr unsigned kSharedHostConstSlots = 1u << kSharedHostConstBits;

class Exporter {
  public:
    Exporter(CG_Ctx* aCtx, MemPool* aPool, QyArrayPool* aArrayPool, Machine* aMachine);
    CG::Const* to_ir_const(Const* aValue);
    CG::Const* export_cell(PointerConst* aCell);
    CG::Const* host_scalar_const(Type* aType, std::int64_t aValue);
    CG::Type* to_ir_type(Type* aType);
    bool fill_ir_value(Const* aValue, CG::Value* aTarget);
    MemPool* pool() const { return fPool; }

    // Integer slots that outlive the exporter: the answers of one context's factory,
    // kSharedHostConstSlots of them, for the folds of many functions. Booleans stay in the
    // exporter's own slots.
    void share_integer_consts(HostConstSlot* aSlots) { fSharedConsts = aSlots; }

  private:
    HostConstSlot* fSharedConsts = nullptr;
    HostConstSlot* fHostConsts = nullptr; // in fPool, made at the first use
    // The IR integer type of each width and signedness, by the integer keys of the slots.
    static constexpr unsigned kHostTypeSlots = (64u << 2) + 4;
    CG::Type** fHostTypes = nullptr; // in fPool, made at the first use

    MemPool* fPool;
    QyArrayPool* fArrayPool;
    CG_Ctx* fCtx;
    Machine* fMachine;
    CG::TypeFactory fTypeFactory;
};

} // namespace CGI
