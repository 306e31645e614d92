#pragma once
// The interpreter's run-time state: the pools values live in, the call frames, the compiled functions
// and global constants, the limits and their counters, the fixed-point math control, and the
// instruction being evaluated.

#include <cstdint>
#include <iosfwd>

#include "fxp/datavalue.hpp"
#include "fxp/mathcontrol.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/util_prim/map/map.hpp"

struct CG_Ctx;
class KqTestingHook;
namespace CG {
class Const;
class Node;
} // namespace CG

// Reinterpreting floating and enumeration representations as fixed point (default off).
extern KqTestingHook* const KQFEAT_FixedPointEnableSclDblReinterp;

namespace CGI {

class Function;
class IntrinsicEvaluator;
class QyArrayPool;
class VarEnv;
class Interp;
namespace Fast {
struct Code;
struct Stmt;
} // namespace Fast

class Machine : public Object {
  public:
    // One record per active call.
    struct Frame {
        MemPool* fPool;
        Frame* fPrevious;
        Function* fFunction;
        Instr fCall;
        void** fSavedInputs;
        void** fSavedOutputs;
        void** fSavedLocals;
    };
    static constexpr std::uint64_t kDefaultMemoryLimit = 134217728; // 128 MiB

    Machine(CG_Ctx* aCtx, std::uint32_t aMaxInstructionCount, std::uint64_t aMemoryLimit, MemPool* aPool,
            QyArrayPool* aQyPool, Interp* aInterp);
    ~Machine() override;

    // Memory accounting.
    std::uint64_t usedMemory() const;
    // Inline: every fold checks.
    void checkMemory() const {
        if (usedMemory() > fMemoryLimit)
            memoryLimitExceeded();
    }
    void endRun(bool aCheck);
    void replaceRunPool(MemPool* aPool);
    // aSize zeroed bytes of the run pool; null for 0.
    void* allocate(std::uint64_t aSize);

    // The after-step checks of the run loop: the interruption check once every 256 statements (the
    // first included), then the statement count against the instruction limit ("CtrlC", "TimeOut").
    void countStatement() {
        if ((fCtrlCCheck && (fInstructionCount & 0xffu) == 0) ||
            (fMaxInstructionCount != 0 && fInstructionCount + 1u >= fMaxInstructionCount))
            countStatementChecked();
        else
            ++fInstructionCount;
    }
    // How many calls of countStatement from now on only count, while neither check nor limit changes.
    std::uint32_t plainCounts() const {
        std::uint32_t n = ~0u;
        if (fCtrlCCheck)
            n = (fInstructionCount & 0xffu) == 0 ? 0 : 256u - (fInstructionCount & 0xffu);
        if (fMaxInstructionCount != 0) {
            const std::uint32_t m =
                fInstructionCount + 1u >= fMaxInstructionCount ? 0 : fMaxInstructionCount - 1u - fInstructionCount;
            n = m < n ? m : n;
        }
        return n;
    }
    // Storage of a call output cell in the long-lived pool; an output larger than one eighth of the
    // memory limit is refused ("ObjectTooLarge" at aSite), and the memory limit is tested after.
    void allocateCallOutput(PointerConst* aCell, CG::Node* aSite);
    // An index value as a zero-based count. Bad index data are errors of the program, never internal
    // failures: complex ("ComplexIndex"), not a number ("UnsupportedIndex"), not whole or NaN
    // ("IntegerCheck", Type 0), negative ("NegativeIndex"), too large for a count ("BoundsCheck", Type 0).
    std::uint64_t indexValue(const Const* aIndex);

    // Call frames.
    void pushFrame(Function* aFunction, const Instr& aCall);
    void popFrame();
    Frame* topFrame() const { return fFrames; }

    // Registries.
    void addFunction(Function* aFunction);
    void addGlobalConstant(Const* aValue, CG::Const* aOrigin);
    CG::Const* originOf(Const* aValue) const;
    PtrXarray_struct* functions() const { return fFunctions; }
    PtrXarray_struct* globalConstants() const { return fGlobalConstants; }

    // Setters and accessors of the facade.
    std::uint32_t setMaxInstructionCount(std::uint32_t aCount);
    std::uint32_t maxInstructionCount() const { return fMaxInstructionCount; }
    std::uint32_t instructionCount() const { return fInstructionCount; }
    void resetInstructionCount() { fInstructionCount = 0; }
    std::uint64_t memoryLimit() const { return fMemoryLimit; }
    std::uint64_t stackMemory() const { return fStackMemory; }
    void setAllowEnumConversion(bool aOn) { fAllowEnumConversion = aOn; }
    bool allowEnumConversion() const { return fAllowEnumConversion; }
    void setMathLogger(MathLogger* aLogger) { fMathControl.setMathLogger(aLogger); }
    void setTesselLogger(TesselLogger* aLogger) { fTesselLogger = aLogger; }
    TesselLogger* tesselLogger() const { return fTesselLogger; }
    void setCtrlCCheck(bool (*aCheck)()) { fCtrlCCheck = aCheck; }
    void setVarEnv(VarEnv* aEnv) { fVarEnv = aEnv; }
    VarEnv* varEnv() const { return fVarEnv; }
    void clearOverflowLogs() { fMathControl.clearOverflowLogs(); }
    Interp* interp() const { return fInterp; }
    const Instr* currentInstr() const { return fCurrentInstr; }
    const Instr* setCurrentInstr(const Instr* aInstr);
    // setCurrentInstr(nullptr) without the call: no instruction, the math mode left as it is.
    void clearCurrentInstr() { fCurrentInstr = nullptr; }
    CG::Node* currentNode() const;
    void refreshTargetProperties();
    CG_Ctx* ctx() const { return fCtx; }
    MemPool* runPool() const { return fRunPool; }
    MemPool* pool() const { return fPool; }
    QyArrayPool* qyArrayPool() const { return fQyArrayPool; }
    FXP::MathControl& mathControl() { return fMathControl; }
    const ConstFactory* constFactory() const { return fConstFactory; }
    MathLoggerStrict& strictLogger() { return fStrictLogger; }
    // The linear cell indices the subscripts (operands 1..) select in aCell.
    void cellIndices(const Instr& aInstr, Const* aCell, CG::GrowableArray<CG::Size64>& aOut);
    // Made at the first call of an intrinsic: most runs (a fold's arithmetic) call none.
    IntrinsicEvaluator* intrinsics() const;

    // Value creation and conversion.
    Const* makeConst(Type* aType);
    AtomicConst* makeAtomic(Type* aType);
    ComplexConst* makeComplex(Type* aType);
    Const* makePointee(MemPool* aPool, PointerType* aType);
    Const* fromQyArrayValue(Const* aValue, Type* aTarget, const Instr& aInstr);
    bool convertValue(Type* aTarget, Type* aSource, FXP::DataValue& aValue);
    void reinterpretValue(FXP::DataValue& aOut, Type* aTarget, Type* aSource, const FXP::DataValue& aValue);
    void rescaleValue(FXP::DataValue& aOut, const FXP::DataType& aTarget, const FXP::DataType& aSource,
                      const FXP::DataValue& aValue);

    // Execution. run walks one body's statements until I_RETURN; eval evaluates one instruction as an
    // expression (values live in the run pool, in I_CONST leaves or in variable storage).
    static constexpr std::int32_t kMaxCallDepth = 1000;
    void run(std::int32_t aNum, Instr* aCode);
    // run over a compiled function's body, with its scalar statements pre-decoded once.
    void runFunction(Function* aFunction);
    Const* eval(const Instr& aInstr);
    Instr* switchTarget(const Instr& aInstr);
    Const* evalTopLevel(MemPool* aPool, const Instr& aInstr);
    // The call statements I_CALL_NO_OUTPUT and I_QZ_CALL_NO_OUTPUT.
    void exec_call(const Instr& aInstr);
    std::int32_t callDepth() const { return fCallDepth; }

    // Dumps: statistics, global constants, functions.
    void print(std::ostream& aOut);
    bool printToFile(const char* aPath);

  private:
    [[noreturn]] void memoryLimitExceeded() const;
    Const* dispatch(const Instr& aInstr);
    Const* eval_binop(const Instr& aInstr);
    Const* eval_unary(const Instr& aInstr);
    Const* eval_elementwise_binop(const Instr& aInstr);
    Const* eval_elementwise_unary(const Instr& aInstr);
    void binElement(const Instr& aInstr, Const* aResult, Const* aA, Const* aB);
    void unaryElement(const Instr& aInstr, Const* aResult, Const* aA);
    void enumRule(const Instr& aInstr, const Const* aA, const Const* aB, const Const* aResult);
    Const* eval_check(const Instr& aInstr);
    Const* eval_cast(const Instr& aInstr);
    Const* eval_cast_complex(const Instr& aInstr);
    // A fixed-point value (scalar, complex or matrix) as a host fixed-point object in the host-array pool.
    qyArray_tag* exportFixedPointObject(const Instr& aInstr, Const* aValue);
    Const* eval_cast_matrix(const Instr& aInstr);
    Const* eval_fixpt_strip(const Instr& aInstr);
    Const* eval_call(const Instr& aInstr);
    Const* eval_elementwise_call(const Instr& aInstr, bool aIsCCall);
    Const* eval_qz_call(const Instr& aInstr);
    void exec_qz_call(const Instr& aInstr);
    Const* eval_matrix_ref(const Instr& aInstr);
    Const* eval_matrix_val(const Instr& aInstr);
    Const* eval_matrix_index_vectors(const Instr& aInstr, bool aRef);
    Const* eval_matrix_cat(const Instr& aInstr, int aDim);
    Const* eval_matrix_transpose(const Instr& aInstr);
    Const* eval_matrix_mul(const Instr& aInstr);
    Const* eval_matrix_vector(const Instr& aInstr);
    Const* eval_static_expand(const Instr& aInstr);
    Const* eval_matrix_all_any(const Instr& aInstr, bool aAll);
    Const* eval_deref(const Instr& aInstr);
    Const* eval_assign(const Instr& aInstr);
    void assignMatrix(MemPool* aPool, Const* aDestination, Const* aValue);
    Const* eval_vassign(const Instr& aInstr);
    Const* eval_member(const Instr& aInstr, bool aRef);
    Const* eval_struct_value(const Instr& aInstr);
    Const* eval_log_cond(const Instr& aInstr);
    Const* eval_cell(const Instr& aInstr);
    Const* eval_cell_hcat(const Instr& aInstr);
    Const* eval_cell_to_matrix(const Instr& aInstr);
    void enterCall(const Instr& aInstr);
    void endStatement();
    void countStatementChecked();
    void runCode(std::int32_t aNum, Instr* aCode, const Fast::Stmt* const* aFast);
    const Fast::Code* fastCodeFor(const Function* aFunction);
    static constexpr std::uint64_t kRunPoolSlack = 65536;

    CG_Ctx* fCtx;
    MemPool* fRunPool;
    MemPool* fPool;
    QyArrayPool* fQyArrayPool;
    Frame* fFrames;
    VarEnv* fVarEnv;
    ConstFactory* fConstFactory;
    std::uint32_t fInstructionCount;
    std::uint32_t fMaxInstructionCount;
    std::uint64_t fMemoryLimit;
    std::uint64_t fStackMemory;
    bool fAllowEnumConversion;
    PtrXarray_struct* fFunctions;
    PtrXarray_struct* fGlobalConstants;
    CG::IdMap<Const*, CG::Const*>* fConstMap;
    FXP::TargetProperties fTargetProperties;
    FXP::MathControl fMathControl;
    const Instr* fCurrentInstr;
    MathLoggerStrict fStrictLogger;
    TesselLogger* fTesselLogger;
    bool (*fCtrlCCheck)();
    Interp* fInterp;
    std::int32_t fCallDepth = 0;
    mutable IntrinsicEvaluator* fIntrinsics = nullptr;
    // Decoded bodies, made on a function's first call; their pool is not counted as used memory.
    MemPool* fFastPool = nullptr;
    CG::IdMap<const Function*, const Fast::Code*>* fFastCodes = nullptr;
};

} // namespace CGI
