// The interpreter facade.
#include "krav_xform/core_interp/cgi_interp.hpp"

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_sanity.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"

namespace CGI {

Interp::Interp(CG_Ctx* aCtx, unsigned int aMaxInstructionCount, std::uint64_t aMemoryLimit,
               QyArrayPool* aResultArrayPool)
    : fCtx(aCtx), fPool(cg_pool_create_(aCtx, "cgi_interp", __LINE__)), fArrayPool(nullptr),
      fMachine(nullptr), fCompiler(nullptr), fExporter(nullptr), fTopInstr(nullptr), fAllowErrors(false),
      fTimedOut(false), fOutOfMemory(false) {
    fArrayPool = poolNew<QyArrayPool>(fPool, fPool);
    fMachine = poolNew<Machine>(fPool, aCtx, aMaxInstructionCount, aMemoryLimit, fPool, fArrayPool, this);
    fCompiler = poolNew<Importer>(fPool, aCtx, fMachine);
    fExporter = poolNew<Exporter>(fPool, aCtx, fPool, aResultArrayPool, fMachine);
    fTopInstr = poolNew<Instr>(fPool);
}

Interp::~Interp() {
    fTopInstr->~Instr();
    mempool_recycle(fTopInstr);
    fExporter->~Exporter();
    mempool_recycle(fExporter);
    fCompiler->~Importer();
    mempool_recycle(fCompiler);
    fMachine->~Machine();
    mempool_recycle(fMachine);
    fArrayPool->destroy();
    fArrayPool->~QyArrayPool();
    mempool_recycle(fArrayPool);
    cg_pool_destroy(fCtx, fPool);
}

void Interp::set_allow_enum_conversions(bool aOn) {
    fMachine->setAllowEnumConversion(aOn);
}
bool Interp::allow_enum_conversions() const {
    return fMachine->allowEnumConversion();
}
void Interp::set_import_control(ImportControl* aControl) {
    fCompiler->set_import_control(aControl);
}
ImportControl* Interp::get_import_control() const {
    return fCompiler->get_import_control();
}
void Interp::set_var_env(VarEnv* aEnv) {
    fCompiler->set_var_env(aEnv);
    fMachine->setVarEnv(aEnv);
}
void Interp::set_math_logger(MathLogger* aLogger) {
    fMachine->setMathLogger(aLogger);
}
void Interp::set_tessel_logger(TesselLogger* aLogger) {
    fMachine->setTesselLogger(aLogger);
}
unsigned int Interp::set_timeout_limit(unsigned int aCount) {
    return fMachine->setMaxInstructionCount(aCount);
}
unsigned int Interp::get_timeout_limit() const {
    return fMachine->maxInstructionCount();
}
void Interp::reset_timeout_count() {
    fMachine->resetInstructionCount();
}
void Interp::setCtrlCCheckFunction(bool (*aCheck)()) {
    fMachine->setCtrlCCheck(aCheck);
}
void Interp::clearOverflowFlags() {
    fMachine->clearOverflowLogs();
}
void Interp::clear_function_cache() {
    fCompiler->clear_function_cache();
}

CG::Node* Interp::get_current_node(int aDepth) const {
    if (aDepth == 0)
        return fMachine->currentNode();
    Machine::Frame* f = fMachine->topFrame();
    for (int i = 1; f && i < aDepth; ++i)
        f = f->fPrevious;
    return f ? f->fCall.node() : nullptr;
}

CG::Const* Interp::constant_fold_allow_exceptions(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs) {
    fMachine->clearOverflowLogs();
    CG::Array<PointerConst*>* cells = nullptr;
    CG::GrowableArray<Const*>* cellConsts = nullptr;
    auto releaseCells = [&] {
        if (cellConsts) {
            cellConsts->~GrowableArray();
            mempool_recycle(cellConsts);
            cellConsts = nullptr;
        }
        fCompiler->release_call_output_cells(cells);
        cells = nullptr;
    };
    try {
        // The instruction stays where the machine can still name it after a failure.
        Instr& instr = *fTopInstr;
        instr = Instr();
        if (aOutputs && aNode && aNode->op() == CG::CORE_MULTI_OUTPUT_CALL) {
            cells = fCompiler->make_call_output_cells(aNode);
            cellConsts = poolNew<CG::GrowableArray<Const*>>(fPool, fPool);
            for (int i = 0; cells && i < cells->size(); ++i)
                cellConsts->append((*cells)[i]);
            instr = fCompiler->import_call_for_outputs(aNode, cellConsts);
        } else {
            instr = fCompiler->import_expr(aNode);
        }
        {
            SanityChecker checker(fPool, stdout);
            (void)checker.checkInstr(instr);
        }
        const unsigned op = instr.rawOpcode();
        if (op != I_CALL_NO_OUTPUT && op != I_QZ_CALL_NO_OUTPUT) {
            Const* value = fMachine->evalTopLevel(nullptr, instr);
            if (!value) {
                fMachine->endRun(true);
                fArrayPool->destroy();
                return nullptr;
            }
            CG::Const* constant = fExporter->to_ir_const(value);
            fMachine->endRun(true);
            fArrayPool->destroy();
            if (aOutputs)
                aOutputs->append(constant);
            return constant;
        }
        fMachine->exec_call(instr);
        CG::Const* first = nullptr;
        for (int i = 0; cells && i < cells->size(); ++i) {
            CG::Const* c = fExporter->export_cell((*cells)[i]);
            if (i == 0)
                first = c;
            if (aOutputs)
                aOutputs->append(c);
        }
        releaseCells();
        fMachine->endRun(true);
        fArrayPool->destroy();
        return first;
    } catch (...) {
        releaseCells();
        fMachine->endRun(false);
        fArrayPool->destroy();
        throw;
    }
}

bool Interp::constant_fold_ez(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs) {
    if (aNode)
        CG::cg_log_ct_fcn_event(CG::CT_EVENT_INTERP_FOLD, aNode->fcn(), nullptr);
    try {
        (void)constant_fold_allow_exceptions(aNode, aOutputs);
        return true;
    } catch (const InterpError& e) {
        if (fAllowErrors)
            throw;
        if (e.type() == InterpError::TimeOut)
            fTimedOut = true;
        else if (e.type() == InterpError::OutOfMemory)
            fOutOfMemory = true;
        else
            fOutOfMemory = false;
        return false;
    } catch (const Meltdown&) {
        return false;
    }
}

void Interp::write_machine(const char* aPath) {
    MachineWriter::writeMachineFile(fMachine, aPath);
}

CG::Const* Interp::constant_fold_ez(CG::Node* aNode) {
    CG::GrowableArray<CG::Const*> values(fPool);
    const bool ok = constant_fold_ez(aNode, &values);
    return ok && values.size() > 0 ? values[0] : nullptr;
}

} // namespace CGI
