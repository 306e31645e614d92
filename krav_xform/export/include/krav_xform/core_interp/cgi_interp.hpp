#pragma once
// The interpreter facade: the one object through which the library evaluates IR nodes. It owns the
// pool, the host-array pool, the machine, the importer and the exporter; constant folding compiles a
// node into an instruction, runs it and turns the value back into an IR constant. A tree of integer
// operations on constants is computed on host integers instead, the way the evaluator computes it,
// and gives the same constant, events and machine state.

#include <cstdint>

#include "voxr/util_prim/array/growablearray.hpp"

struct CG_Ctx;
struct MemPool;
namespace CG {
class CompileTimeEventLog;
class Const;
class Node;
class Type;
class Var;
class VarExpr;
} // namespace CG

namespace CGI {

class Exporter;
struct HostConstSlot;
class Instr;
class ImportControl;
class Importer;
class Machine;
class MathLogger;
class QyArrayPool;
class TesselLogger;
class Type;
class VarEnv;

// An IR integer type a fold asked the importer for, and what it became: the importer keeps what it
// imported, so asking again gives the same type and does nothing else.
struct HostTypeSlot {
    CG::Type* fIrType = nullptr;
    Type* fType = nullptr;
};

class Interp {
  public:
    Interp(CG_Ctx* aCtx, unsigned int aMaxInstructionCount, std::uint64_t aMemoryLimit,
           QyArrayPool* aResultArrayPool);
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    void set_allow_errors(bool aOn) { fAllowErrors = aOn; }
    bool allow_errors() const { return fAllowErrors; }
    void set_allow_enum_conversions(bool aOn);
    bool allow_enum_conversions() const;
    void set_import_control(ImportControl* aControl);
    ImportControl* get_import_control() const;
    void set_var_env(VarEnv* aEnv);
    void set_math_logger(MathLogger* aLogger);
    void set_tessel_logger(TesselLogger* aLogger);
    unsigned int set_timeout_limit(unsigned int aCount);
    unsigned int get_timeout_limit() const;
    void reset_timeout_count();
    void setCtrlCCheckFunction(bool (*aCheck)());
    void clearOverflowFlags();
    void clear_function_cache();
    CG::Node* get_current_node(int aDepth) const;
    static CG::Node* get_current_node(const Interp* aInterp, int aDepth) {
        return aInterp ? aInterp->get_current_node(aDepth) : nullptr;
    }
    // Off: every fold goes through import, run and export, also where host integers give the same
    // constant; for comparing the two.
    void set_host_folding(bool aOn) { fHostFolding = aOn; }
    // On: the host path reads the constants of a tree it computes from the IR instead of importing
    // them, which spares the importer's table and the machine's memory an entry a constant; what it
    // computes is the same. For a caller that does not look at the machine's constants afterwards.
    void set_read_host_leaves(bool aOn) { fReadHostLeaves = aOn; }
    unsigned host_folds() const { return fHostFolds; }
    // The last fold was computed on the host path from a tree of which no constant has a name: a
    // caller that prefers a named constant equal to the result finds none in the tree.
    bool last_fold_read_no_name() const { return fLastFoldReadNoName; }
    // Integer constants the host path made, kept for the folds of other facades of the same context
    // (kSharedHostConstSlots of them, the caller's): a value made again is not interned again.
    void share_integer_consts(HostConstSlot* aSlots);
    bool constant_folding_timed_out() const { return fTimedOut; }
    bool out_of_memory() const { return fOutOfMemory; }

    CG::Const* constant_fold_allow_exceptions(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs);
    bool constant_fold_ez(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs);
    CG::Const* constant_fold_ez(CG::Node* aNode);
    // What constant_fold_ez(aNode) answers, without a list of outputs to fill and read back.
    CG::Const* constant_fold_one(CG::Node* aNode);

    // What a global holds after the runs so far: the value they left in it, else its initial value;
    // null for a type the interpreter does not hold.
    CG::Const* global_value(CG::Var* aVar);

    // The machine (its compiled functions and current call frame) as a machine text file.
    void write_machine(const char* aPath);

    Machine* machine() const { return fMachine; }
    Importer* importer() const { return fCompiler; }
    QyArrayPool* arrayPool() const { return fArrayPool; }

  private:
    CG::Const* host_fold(CG::Node* aNode);
    // constant_fold_allow_exceptions with the errors caught as constant_fold_ez catches them; the
    // value given in aValue.
    bool fold_caught(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs, CG::Const** aValue);

    CG_Ctx* fCtx;
    MemPool* fPool;
    QyArrayPool* fArrayPool;
    Machine* fMachine;
    Importer* fCompiler;
    Exporter* fExporter;
    Instr* fTopInstr;
    bool fAllowErrors;
    bool fTimedOut;
    bool fOutOfMemory;
    bool fHostFolding = true;
    bool fReadHostLeaves = false;
    bool fLastFoldReadNoName = false;
    unsigned fHostFolds = 0;
    static constexpr unsigned kHostTypeSlots = 4;
    HostTypeSlot fHostTypes[kHostTypeSlots];
    unsigned fNextHostType = 0;
    // The one log, asked for once: every fold counts in it.
    CG::CompileTimeEventLog* fEventLog = nullptr;
};

} // namespace CGI

namespace CG {

// A predicate over variable expressions, defined beside the facade; nothing here derives from it.
class VarExprPredicate {
  public:
    VarExprPredicate() = default;
    VarExprPredicate(const VarExprPredicate&) {}
    VarExprPredicate& operator=(const VarExprPredicate&) { return *this; }
    virtual bool test(VarExpr* aExpr) const = 0;
    virtual bool isSuitableRHSExprForCopy(VarExpr*) const { return true; }
    virtual ~VarExprPredicate() = default;
};

} // namespace CG
