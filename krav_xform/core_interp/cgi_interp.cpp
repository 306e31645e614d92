// The interpreter facade.
#include "krav_xform/core_interp/cgi_interp.hpp"

#include <algorithm>
#include <cstring>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_sanity.hpp"
#include "krav_xform/core_interp/cgi_smallint.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CGI {

namespace {

// The instruction the importer makes of a core operation the host path computes, or 0.
unsigned hostOpcode(int aOp) {
    switch (aOp) {
    case CG::CORE_ADD:
        return I_ADD;
    case CG::CORE_MINUS:
        return I_MINUS;
    case CG::CORE_MUL:
        return I_MUL;
    case CG::CORE_BIT_AND:
        return I_BIT_AND;
    case CG::CORE_BIT_OR:
        return I_BIT_OR;
    case CG::CORE_BIT_XOR:
        return I_BIT_XOR;
    case CG::CORE_SHIFT_LEFT:
        return I_SHIFT_LEFT;
    case CG::CORE_SHIFT_RIGHT_LOGICAL:
        return I_SHIFT_RIGHT_LOG;
    case CG::CORE_SHIFT_RIGHT_ARITH:
        return I_SHIFT_RIGHT_ARITH;
    case CG::CORE_DIV:
        return I_DIV;
    case CG::CORE_MOD:
        return I_MOD;
    case CG::CORE_EQ:
        return I_EQ;
    case CG::CORE_NE:
        return I_NE;
    case CG::CORE_LT:
        return I_LT;
    case CG::CORE_LE:
        return I_LE;
    case CG::CORE_GT:
        return I_GT;
    case CG::CORE_GE:
        return I_GE;
    default:
        return 0;
    }
}

bool hostShapedOperands(Importer* aImporter, CG::Node* aNode);

// What the importer makes of aNode is decided by aNode alone: no replacement, no value from the
// environment, a scalar operation with a mode it can take, or a constant. Inlined, so that a leaf (most
// operands) is asked without a call; only an operation's operands take one.
[[gnu::always_inline]] inline bool hostShaped(Importer* aImporter, CG::Node* aNode) {
    if (!aNode)
        return false;
    if (ImportControl* c = aImporter->get_import_control(); c && c->import_expr_replacement(aNode) != aNode)
        return false;
    if (VarEnv* env = aImporter->get_var_env();
        env && CG::Expr::isa(aNode) && env->lookupExpr(static_cast<CG::Expr*>(aNode)).getConstant())
        return false;
    if (aNode->op() == CG::CORE_CONST)
        return true;
    // A read of a variable the environment may answer with a constant; hostValue asks it.
    if (aNode->op() == CG::CORE_DEREF) {
        VarEnv* env = aImporter->get_var_env();
        return env && env->answersAlike() && CG::VarExpr::cast(aNode->inData(0)) &&
               CG::VarExpr::cast(aNode->inData(0))->var();
    }
    const CG::Expr* e = CG::Expr::cast(aNode);
    if (!e || hostOpcode(aNode->op()) == 0 || aNode->numInData() != 2)
        return false;
    if (const CG::Type* t = e->type(); !t || CG::MatrixType::isa(t) || e->mathModes().fRounding > CG::RoundConvergent)
        return false;
    return hostShapedOperands(aImporter, aNode);
}

// hostShaped of both operands of an operation it took.
bool hostShapedOperands(Importer* aImporter, CG::Node* aNode) {
    return hostShaped(aImporter, aNode->inData(0)) && hostShaped(aImporter, aNode->inData(1));
}

// The word of aV in aType's width, read as unsigned.
HostInt::Wide pattern(HostInt::Wide aV, const HostInt::SmallInt& aType) {
    return HostInt::wrapInto(aV, HostInt::SmallInt{aType.fBits, false});
}

// Shifts, division and remainder as the evaluator's fixed-point path computes them on integers
// (binElement): shifts on the word (a left shift in the result's word, right shifts in the
// operand's), results wrapped into the result type without events; a quotient rounded by the mode,
// a remainder with the sign of the dividend. False where that path raises, notes an event or rounds
// in a way not done here.
bool wordOperation(unsigned aOp, HostInt::Wide aA, const HostInt::SmallInt& aTa, HostInt::Wide aB,
                   const HostInt::SmallInt& aTb, const HostInt::SmallInt& aR, const CG::MathModes& aModes,
                   HostInt::Wide& aOut) {
    using HostInt::Wide;
    switch (aOp) {
    case I_SHIFT_LEFT:
    case I_SHIFT_RIGHT_LOG:
    case I_SHIFT_RIGHT_ARITH: {
        // An amount outside 32 bits is an error, a negative one fails in the library.
        if (aB < 0 || aB > Wide(0x7fffffff))
            return false;
        const int k = static_cast<int>(aB);
        if (aOp == I_SHIFT_LEFT) {
            const Wide x = pattern(HostInt::wrapInto(aA, aR), aR);
            aOut = k >= aR.fBits
                       ? Wide(0)
                       : HostInt::wrapInto(static_cast<Wide>(static_cast<unsigned __int128>(x) << k), aR);
        } else if (aOp == I_SHIFT_RIGHT_LOG) {
            aOut = k >= aTa.fBits ? Wide(0) : HostInt::wrapInto(pattern(aA, aTa) >> k, aR);
        } else {
            aOut = HostInt::wrapInto(aA >> (k < aTa.fBits ? k : aTa.fBits), aR);
        }
        return true;
    }
    case I_DIV: {
        if (aB == 0)
            return false;
        Wide q = aA / aB;
        if (aA % aB != 0) {
            if (aModes.fRounding == CG::RoundFloor) {
                if ((aA < 0) != (aB < 0))
                    q -= 1;
            } else if (aModes.fRounding != CG::RoundZero) {
                return false;
            }
        }
        if (q < HostInt::lowest(aR) || q > HostInt::highest(aR))
            return false;
        aOut = q;
        return true;
    }
    case I_MOD: {
        // The library takes the remainder of doubles: exact for operands of at most 32 bits.
        if (aTa.fBits > 32 || aTb.fBits > 32)
            return false;
        aOut = aB == 0 ? aA : aA % aB;
        return aOut >= HostInt::lowest(aR) && aOut <= HostInt::highest(aR);
    }
    default:
        return false;
    }
}

// One fold on host integers: the importer, and the events a run would have noted. Events are told to
// nobody but the machine's own strict logger, which only looks at nodes flagged for overflow checks.
struct HostFold {
    Importer* fImporter;
    bool fQuietEvents;
    bool fReadLeaves = false; // leaves read from the IR constant, not imported
    // The facade's integer types imported so far (fNumTypes of them), the next to take a new one.
    HostTypeSlot* fTypes = nullptr;
    unsigned fNumTypes = 0;
    unsigned* fNextType = nullptr;
    std::uint64_t fOverflows = 0;
    std::uint64_t fSaturations = 0;
    bool fNamedLeaf = false; // a constant of the tree has a name
};

// importedType of a type no slot holds: imported, and kept in a slot when any asker gets it alike.
Type* importType(HostFold& aFold, CG::Type* aIrType, CG_Obj* aOwner) {
    Type* t = aFold.fImporter->import_type_for(aIrType, aOwner);
    ImportControl* control = aFold.fImporter->get_import_control();
    // Only an integer type is imported alike whatever asks: one of open length is bound to its owner.
    if (t && CG::IntegerType::isa(aIrType) && !(control && control->is_foreign_type(aIrType))) {
        HostTypeSlot& slot = aFold.fTypes[*aFold.fNextType];
        *aFold.fNextType = (*aFold.fNextType + 1) % aFold.fNumTypes;
        slot.fIrType = aIrType;
        slot.fType = t;
    }
    return t;
}

// aIrType as the importer imports it for aOwner; asked of every leaf and operation, mostly answered by
// a slot without a call.
[[gnu::always_inline]] inline Type* importedType(HostFold& aFold, CG::Type* aIrType, CG_Obj* aOwner) {
    if (aIrType)
        for (unsigned i = 0; i < aFold.fNumTypes; ++i)
            if (aFold.fTypes[i].fIrType == aIrType)
                return aFold.fTypes[i].fType;
    return importType(aFold, aIrType, aOwner);
}

// leafValue of a constant whose value is not one word held in the constant itself.
bool leafValueFromValue(const CG::QuasiNumericConst* aConst, Type* aImported, const HostInt::SmallInt& aSmall,
                        HostInt::Wide& aValue, Type*& aType) {
    std::uint8_t bytes[16] = {};
    const FXP::DataValue v = aConst->fxpValue();
    const FXP::DataType& vt = v.dataType();
    if (!vt.isFloat() && !vt.isScaledDouble() && vt.wordLength() <= 64) {
        // What toCompact writes of a stored integer of one word: the word with a negative one's sign
        // carried over the rest of its container, as many bytes as both hold.
        std::uint64_t u = v.oneWord();
        const std::size_t container = FXP::DataValue::sizeofCompact(vt);
        const int w = vt.wordLength();
        if (vt.isSigned() && static_cast<std::int64_t>(u) < 0 && w < 64 &&
            static_cast<std::size_t>(w) < 8 * container)
            u |= (container >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * container)) - 1) &
                 (~std::uint64_t(0) << w);
        // Mostly one of the widths a word holds: a copy of fixed size, not a call.
        switch (const std::size_t n = std::min(container, static_cast<std::size_t>(aImported->size())); n) {
        case 8:
            std::memcpy(bytes, &u, 8);
            break;
        case 4:
            std::memcpy(bytes, &u, 4);
            break;
        default:
            std::memcpy(bytes, &u, n);
        }
    } else {
        v.toCompact(bytes, aImported->size());
    }
    aValue = HostInt::readSmallIntBytes(bytes, aSmall);
    aType = aImported;
    return true;
}

// The value and type import_const gives aConst when that is a small integer, read without making the
// machine's constant: its type is imported as the import does it, its data laid out as the constant
// holds it. A leaf of a tree the host path computes is read for its integer only, and the general
// path, should it run, imports the constant itself.
[[gnu::always_inline]] inline bool leafValue(HostFold& aFold, CG::Const* aConst, CG_Obj* aOwner, HostInt::Wide& aValue, Type*& aType) {
    if (!aConst)
        return false;
    Type* t = importedType(aFold, aConst->type(), aOwner);
    HostInt::SmallInt s;
    if (!t || !t->isAtomic() || !HostInt::smallInt(t, s))
        return false;
    const CG::QuasiNumericConst* q = CG::QuasiNumericConst::cast(aConst);
    if (!q || t->size() > 16) // the buffer leafValueFromValue writes
        return false;
    // Mostly a stored integer of one word: the bytes toCompact writes, read back as readSmallIntBytes
    // reads them, from the word itself (no value made, no buffer).
    if (std::uint64_t packed, u; q->oneWordValue(packed, u)) {
        const FXP::DataType vt = FXP::DataType::fromPacked(packed);
        if (const int w = vt.wordLength(); !vt.isFloat() && !vt.isScaledDouble() && w <= 64) {
            // sizeofCompact of such a type.
            const std::size_t container = w <= 8 ? 1 : w <= 16 ? 2 : w <= 32 ? 4 : 8;
            if (vt.isSigned() && static_cast<std::int64_t>(u) < 0 && w < 64 &&
                static_cast<std::size_t>(w) < 8 * container)
                u |= (container >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * container)) - 1) &
                     (~std::uint64_t(0) << w);
            // The low n bytes, the rest zero, as the buffer holds them (little-endian, as the copies below).
            const std::size_t n = std::min(container, static_cast<std::size_t>(t->size()));
            const std::uint64_t held = n >= 8 ? u : u & ((std::uint64_t(1) << (8 * n)) - 1);
            aValue = HostInt::readSmallIntBytes(&held, s);
            aType = t;
            return true;
        }
    }
    return leafValueFromValue(q, t, s, aValue, aType);
}

bool hostOperationValue(HostFold& aFold, CG::Node* aNode, HostInt::Wide& aValue, Type*& aType);

// aNode's value as the evaluator computes it, with the imports in the importer's order. False where
// the evaluator would leave the host path or an event would reach more than the counts; what was
// imported is what the general path imports anyway. Inlined, so that a leaf (most operands) is read
// without a call; only an operation takes one.
[[gnu::always_inline]] inline bool hostValue(HostFold& aFold, CG::Node* aNode, HostInt::Wide& aValue, Type*& aType) {
    if (aNode->op() == CG::CORE_CONST) {
        CG::Const* leaf = static_cast<CG::ConstExpr*>(aNode)->value();
        if (const char* name = leaf ? leaf->name() : nullptr; name && *name)
            aFold.fNamedLeaf = true;
        if (aFold.fReadLeaves)
            return leafValue(aFold, leaf, aNode, aValue, aType);
        Const* c = aFold.fImporter->import_const(leaf, aNode);
        HostInt::SmallInt s;
        if (!c || !c->is_atomic() || !HostInt::smallInt(c->type(), s))
            return false;
        aValue = HostInt::readSmallInt(static_cast<AtomicConst*>(c), s);
        aType = c->type();
        return true;
    }
    if (aNode->op() == CG::CORE_DEREF) {
        // What the importer emits for the read: the environment's constant, in the variable's type.
        CG::VarExpr* ve = CG::VarExpr::cast(aNode->inData(0));
        CG::Const* k = aFold.fImporter->get_var_env()->lookupVarExpr(ve).getConstant();
        if (aFold.fReadLeaves) {
            Type* kt = nullptr;
            if (!k || !leafValue(aFold, k, ve, aValue, kt))
                return false;
            Type* t = importedType(aFold, ve->var()->type(), ve);
            if (!t || !Type::equals(kt, t))
                return false;
            aType = kt;
            return true;
        }
        Const* c = k ? aFold.fImporter->import_const(k, ve) : nullptr;
        HostInt::SmallInt s;
        if (!c || !c->is_atomic() || !HostInt::smallInt(c->type(), s))
            return false;
        Type* t = aFold.fImporter->import_type_for(ve->var()->type(), ve);
        if (!t || !Type::equals(c->type(), t))
            return false;
        aValue = HostInt::readSmallInt(static_cast<AtomicConst*>(c), s);
        aType = c->type();
        return true;
    }
    return hostOperationValue(aFold, aNode, aValue, aType);
}

// hostValue of an operation.
bool hostOperationValue(HostFold& aFold, CG::Node* aNode, HostInt::Wide& aValue, Type*& aType) {
    const unsigned op = hostOpcode(aNode->op());
    // Without the remainder feature the importer takes the result type first: C's integer widths only.
    if (op == I_MOD && kqGetFeatureValueFcn(KQFEAT_ModSupportInCoreInterp) == 0) {
        Type* t = importedType(aFold, aNode->type(), aNode);
        if (!t || t->kind() != Type::INT)
            return false;
        const int bits = static_cast<IntType*>(t)->numBits();
        if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
            return false;
    }
    HostInt::Wide a, b;
    Type* ta = nullptr;
    Type* tb = nullptr;
    if (!hostValue(aFold, aNode->inData(0), a, ta) || !hostValue(aFold, aNode->inData(1), b, tb))
        return false;
    HostInt::SmallInt sa, sb;
    if (!HostInt::smallInt(ta, sa) || !HostInt::smallInt(tb, sb))
        return false;
    Type* t = importedType(aFold, CG::Expr::isa(aNode) ? static_cast<CG::Expr*>(aNode)->type() : nullptr, aNode);
    if (!t)
        return false;
    if (HostInt::isCompare(op)) {
        if (t->kind() != Type::BOOL || t->size() != 1)
            return false;
        aValue = HostInt::compare(op, a, b) ? 1 : 0;
        aType = t;
        return true;
    }
    HostInt::SmallInt sr;
    if (!HostInt::smallInt(t, sr))
        return false;
    if (op == I_SHIFT_LEFT || op == I_SHIFT_RIGHT_LOG || op == I_SHIFT_RIGHT_ARITH || op == I_DIV ||
        op == I_MOD) {
        if (!wordOperation(op, a, sa, b, sb, sr, static_cast<CG::Expr*>(aNode)->mathModes(), aValue))
            return false;
        aType = t;
        return true;
    }
    if (!HostInt::arithmetic(op, a, sa, b, sb, sr, aValue))
        return false;
    // Out of range: as the evaluator writes the result, by the node's overflow mode.
    const HostInt::Wide lo = HostInt::lowest(sr);
    const HostInt::Wide hi = HostInt::highest(sr);
    if (aValue < lo || aValue > hi) {
        if (!aFold.fQuietEvents || nodeRequestsOverflowCheck(aNode))
            return false;
        if (static_cast<CG::Expr*>(aNode)->mathModes().saturates()) {
            aValue = aValue < lo ? lo : hi;
            ++aFold.fSaturations;
        } else {
            aValue = HostInt::wrapInto(aValue, sr);
            ++aFold.fOverflows;
        }
    }
    aType = t;
    return true;
}

} // namespace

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
    fEventLog = &CG::CompileTimeEventLog::instance();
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

void Interp::share_integer_consts(HostConstSlot* aSlots) {
    fExporter->share_integer_consts(aSlots);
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

// Constant integer arithmetic and comparisons are computed on host integers, exactly as the
// evaluator's own host path computes them, and leave the machine as a run of them would: nothing
// current, the top operation's mode set, the events counted, the memory limit checked. Null sends
// aNode the general way.
[[gnu::always_inline]] inline CG::Const* Interp::host_fold(CG::Node* aNode) {
    if (!fHostFolding || !aNode || aNode->op() == CG::CORE_CONST || !hostShaped(fCompiler, aNode))
        return nullptr;
    FXP::MathControl& control = fMachine->mathControl();
    HostFold fold{fCompiler, control.mathLogger() == &fMachine->strictLogger(), fReadHostLeaves, fHostTypes,
                  kHostTypeSlots, &fNextHostType};
    HostInt::Wide value;
    Type* type = nullptr;
    if (!hostValue(fold, aNode, value, type))
        return nullptr;
    CG::Const* k = fExporter->host_scalar_const(type, static_cast<std::int64_t>(value));
    if (!k)
        return nullptr;
    const CG::MathModes& m = static_cast<CG::Expr*>(aNode)->mathModes();
    fMachine->clearCurrentInstr();
    control.setMathMode(FXP::MathMode(static_cast<fxpModeRounding_tag>(m.fRounding),
                                      m.saturates() ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP));
    control.blockProperties().events().fOverflows += fold.fOverflows;
    control.blockProperties().events().fSaturations += fold.fSaturations;
    fMachine->checkMemory();
    ++fHostFolds;
    fLastFoldReadNoName = !fold.fNamedLeaf;
    return k;
}

CG::Const* Interp::constant_fold_allow_exceptions(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs) {
    fLastFoldReadNoName = false; // until the host path answers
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
        if (!(aOutputs && aNode && aNode->op() == CG::CORE_MULTI_OUTPUT_CALL))
            if (CG::Const* k = host_fold(aNode)) {
                if (aOutputs)
                    aOutputs->append(k);
                return k;
            }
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
    return fold_caught(aNode, aOutputs, nullptr);
}

// Inlined into both entries: the folds call it by the ten thousand.
[[gnu::always_inline]] inline bool Interp::fold_caught(CG::Node* aNode, CG::GrowableArray<CG::Const*>* aOutputs, CG::Const** aValue) {
    // The function is kept only by a log that records; the count is kept always.
    if (aNode) {
        CG::CompileTimeEventLog& log = *fEventLog;
        log.record(CG::CT_EVENT_INTERP_FOLD, log.recording() ? aNode->fcn() : nullptr, nullptr, false);
    }
    try {
        CG::Const* k = constant_fold_allow_exceptions(aNode, aOutputs);
        if (aValue)
            *aValue = k;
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

CG::Const* Interp::constant_fold_one(CG::Node* aNode) {
    // Only a call of several outputs answers otherwise without the list.
    if (aNode && aNode->op() == CG::CORE_MULTI_OUTPUT_CALL)
        return constant_fold_ez(aNode);
    CG::Const* k = nullptr;
    return fold_caught(aNode, nullptr, &k) ? k : nullptr;
}

} // namespace CGI

namespace CGI {

// A global that no run touched is imported now, so that it reads as it would have from the start.
CG::Const* Interp::global_value(CG::Var* aVar) {
    if (!aVar || !aVar->isGlobal())
        return nullptr;
    try {
        PointerConst* cell = fCompiler->global_cell(aVar);
        if (!cell)
            cell = fCompiler->import_global(aVar);
        CG::Const* value = cell ? fExporter->export_cell(cell) : nullptr;
        fArrayPool->destroy();
        return value;
    } catch (const InterpError&) {
        fArrayPool->destroy();
        return nullptr;
    }
}

} // namespace CGI
