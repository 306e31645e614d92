// Interpreter values to IR constants.
#include <vector>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_execute.hpp"
#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "qy/qyarray.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/sanity/sanitychecker.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

Exporter::Exporter(CG_Ctx* aCtx, MemPool* aPool, QyArrayPool* aArrayPool, Machine* aMachine)
    : fPool(aPool), fArrayPool(aArrayPool), fCtx(aCtx), fMachine(aMachine), fTypeFactory(aCtx) {}

// Recurses through base types. Null means there is no IR counterpart, and it propagates outward: a
// matrix of pointers to an unsupported type is null as well, so callers have to test the result.
CG::Type* Exporter::to_ir_type(Type* aType) {
    if (!aType)
        return nullptr;
    switch (aType->kind()) {
    case Type::BOOL:
        return fTypeFactory.boolType();
    case Type::CHAR:
        return fTypeFactory.charType();
    case Type::INT: {
        auto* t = static_cast<IntType*>(aType);
        return fTypeFactory.integerType(t->numBits(), t->isSigned());
    }
    case Type::FIXPT: {
        auto* t = static_cast<FixptType*>(aType);
        return fTypeFactory.fixptType(t->fxpType());
    }
    case Type::SINGLE:
        return fTypeFactory.singleType();
    case Type::DOUBLE:
        return fTypeFactory.doubleType();
    case Type::COMPLEX: {
        CG::Type* base = to_ir_type(static_cast<ComplexType*>(aType)->baseType());
        return base ? fTypeFactory.complexType(base) : nullptr;
    }
    case Type::MATRIX: {
        auto* t = static_cast<MatrixType*>(aType);
        CG::Type* base = to_ir_type(t->baseType());
        if (!base)
            return nullptr;
        std::vector<CG::Size64> dims;
        for (int i = 0; i < t->numDims(); ++i)
            dims.push_back(static_cast<CG::Size64>(t->dim(i)));
        return fTypeFactory.matrixType(base, dims.data(), static_cast<int>(dims.size()), t->isColumnMajor());
    }
    case Type::POINTER: {
        CG::Type* base = to_ir_type(static_cast<PointerType*>(aType)->baseType());
        return base ? fTypeFactory.pointerType(base, nullptr, false) : nullptr;
    }
    case Type::STRUCT:
    case Type::CELL:
        return static_cast<StructType*>(aType)->irType();
    case Type::STRING:
        return fTypeFactory.stringType();
    case Type::ENUM:
        return static_cast<EnumType*>(aType)->enumType();
    case Type::QYARRAY:
        return fTypeFactory.qyArrayType();
    default:
        return nullptr;
    }
}

// Writes into an IR value that already has the matching shape, descending into matrix elements and
// struct fields. False means a mismatched or unsupported kind. Elements written before a failure
// stay written, so the target is usable only after true; to_ir_const drops it otherwise.
bool Exporter::fill_ir_value(Const* aValue, CG::Value* aTarget) {
    if (!aValue || !aTarget)
        return false;
    switch (aValue->type()->kind()) {
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE: {
        CG::QuasiNumericValue* q = CG::QuasiNumericValue::cast(aTarget);
        if (!q)
            return false;
        q->setFxpValue(static_cast<AtomicConst*>(aValue)->fxp_value());
        return true;
    }
    case Type::COMPLEX: {
        if (!CG::ComplexValue::isa(aTarget))
            return false;
        auto* z = static_cast<ComplexConst*>(aValue);
        auto* target = static_cast<CG::ComplexValue*>(aTarget);
        target->setReal(z->real_fxp_value());
        target->setImag(z->imag_fxp_value());
        return true;
    }
    case Type::MATRIX: {
        auto* m = static_cast<MatrixConst*>(aValue);
        const std::uint64_t n = m->numel();
        // An empty matrix succeeds before the target's kind is checked, because there is nothing
        // to copy and no element 0 whose address could be taken.
        if (n == 0)
            return true;
        if (!CG::StaticMatrixValue::isa(aTarget))
            return false;
        auto* target = static_cast<CG::StaticMatrixValue*>(aTarget);
        const bool copyBytes = false;
        // One scratch element serves the whole loop: get_element reloads it for each k, and the
        // recursive call writes it to the target before the next load. A matrix of 6 elements
        // needs one such constant, not six.
        Const* element = Const::from_bytes(fPool, m->elementType(), m->element_address(0), &copyBytes);
        if (!element)
            return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            m->get_element(element, k);
            if (!fill_ir_value(element, target->element(static_cast<int>(k))))
                return false;
        }
        return true;
    }
    case Type::STRUCT:
    case Type::CELL: {
        if (!CG::StructValue::isa(aTarget))
            return false;
        auto* s = static_cast<StructConst*>(aValue);
        auto* target = static_cast<CG::StructValue*>(aTarget);
        ConstFactory factory;
        // The target's field count drives the loop and the same index is used on both sides, so
        // the source struct must have at least these fields, in the same order.
        for (int i = 0; i < target->numFields(); ++i) {
            Const* field = factory.make(fPool, s->structType()->fieldType(i));
            if (!field)
                return false;
            s->get_field(field, i);
            if (!fill_ir_value(field, target->field(i)))
                return false;
        }
        return true;
    }
    case Type::STRING: {
        if (!CG::StringValue::isa(aTarget))
            return false;
        static_cast<CG::StringValue*>(aTarget)->setString(static_cast<StringConst*>(aValue)->str());
        return true;
    }
    case Type::ENUM: {
        if (!CG::EnumValue::isa(aTarget))
            return false;
        static_cast<CG::EnumValue*>(aTarget)->set(static_cast<AtomicConst*>(aValue)->fxp_value().toHostInt());
        return true;
    }
    default:
        return false;
    }
}

// Tries the machine's recorded origin first, which returns an existing constant without building
// anything. Host arrays are handled apart, since fill_ir_value has no case for them. Everything
// else is filled into a fresh IR value of the mapped type. Null reports a failure at any step.
CG::Const* Exporter::to_ir_const(Const* aValue) {
    if (!aValue)
        return nullptr;
    if (fMachine) {
        if (CG::Const* origin = fMachine->originOf(aValue))
            return origin;
    }
    if (aValue->type()->kind() == Type::QYARRAY) {
        // A host array leaves the machine's pool for the caller's, or not at all.
        qyArray_tag* a = static_cast<QyArrayConst*>(aValue)->array();
        // Only an array held by the machine's pool needs a new owner; another array, or one
        // exported without a machine, is wrapped as it stands. With no pool to receive an owned
        // array the export is refused, because the constant would otherwise point into the
        // machine's pool.
        QyArrayPool* owner = fMachine ? fMachine->qyArrayPool() : nullptr;
        if (a && owner && owner->contains(a)) {
            if (!fArrayPool)
                return nullptr;
            fArrayPool->acquire(owner, a);
        }
        return CG::ConstFactory(fCtx).qyArrayConst(a);
    }
    CG::Type* type = to_ir_type(aValue->type());
    if (!type)
        return nullptr;
    CG::ValueFactory values(fCtx, fPool);
    CG::Ref<CG::Value> fresh = values.valueRef(type);
    if (!fresh.get() || !fill_ir_value(aValue, fresh.get()))
        return nullptr;
    CG::ConstFactory consts(fCtx, type->scope());
    return consts.createConst(fresh.get(), nullptr, CG::Const::Predicate(true));
}

// The constant to_ir_const makes of an integer or boolean machine value of type aType holding aValue
// (in range), without building the value first: the factory interns it, so it is the same object.
CG::Const* Exporter::host_scalar_const(Type* aType, std::int64_t aValue) {
    // The IR type, and with it the constant, follows from the width and signedness alone.
    std::uint32_t key = 0;
    // Packs width and signedness into a key: a signed 32-bit type gives 32 << 2 | 2 | 1 = 131, an
    // unsigned 8-bit type 33. The low bit keeps integer keys odd, so they never equal the even
    // boolean key, and 0 is left to mean that nothing is cached.
    if (aType && aType->kind() == Type::INT) {
        auto* it = static_cast<IntType*>(aType);
        key = (static_cast<std::uint32_t>(it->numBits()) << 2) | (it->isSigned() ? 2u : 0u) | 1u;
    } else if (aType && aType->kind() == Type::BOOL) {
        key = 3u << 30;
        // Turns any nonzero boolean into 1, so that 5 and 1 find the same slot.
        aValue = aValue != 0;
    }
    HostConstSlot* slot = nullptr;
    if (key) {
        // Multiplying pushes the mixing into the high bits, so slots are picked by shifting right:
        // h >> 55 leaves 9 bits, an index from 0 to 511. Different inputs may land on one index,
        // so the key and value stored in the slot decide whether it is a hit.
        const std::uint64_t h = (static_cast<std::uint64_t>(aValue) ^ (std::uint64_t(key) << 40)) * 0x9e3779b97f4a7c15ull;
        static_assert(kHostConstSlots == 1u << 9, "the own slot is the hash's top 9 bits");
        static_assert(kSharedHostConstSlots == 1u << kSharedHostConstBits, "a shared slot is the hash's top bits");
        if (fSharedConsts && key != 3u << 30) {
            slot = &fSharedConsts[h >> (64 - kSharedHostConstBits)];
        } else {
            // Booleans, and every value where no slots are shared: made at the first such use.
            if (!fHostConsts) {
                fHostConsts = static_cast<HostConstSlot*>(mempool_alloc_fast(fPool, sizeof(HostConstSlot) * kHostConstSlots));
                for (unsigned i = 0; i < kHostConstSlots; ++i)
                    new (&fHostConsts[i]) HostConstSlot();
            }
            slot = &fHostConsts[h >> 55];
        }
        if (slot->fKey == key && slot->fValue == aValue && slot->fConst)
            return slot->fConst;
    }
    CG::Const* k = nullptr;
    // The type of a width and signedness is one object: asked of the factory once.
    CG::Type* type = nullptr;
    // The key indexes the type table directly, so it has to be below the table's size. Larger keys
    // and key 0 ask to_ir_type on every miss instead.
    if (key && key < kHostTypeSlots) {
        if (!fHostTypes) {
            fHostTypes = static_cast<CG::Type**>(mempool_alloc_fast(fPool, sizeof(CG::Type*) * kHostTypeSlots));
            for (unsigned i = 0; i < kHostTypeSlots; ++i)
                fHostTypes[i] = nullptr;
        }
        type = fHostTypes[key];
        if (!type)
            type = fHostTypes[key] = to_ir_type(aType);
    } else {
        type = to_ir_type(aType);
    }
    // Kinds other than integer and boolean match neither branch, so a double, for example, comes
    // back as null.
    if (CG::IntegerType* t = CG::IntegerType::cast(type); t && aType->kind() == Type::INT)
        k = CG::ConstFactory(fCtx, t->scope()).newIntegerConst(t, aValue);
    else if (CG::BoolType::isa(type) && aType->kind() == Type::BOOL)
        k = CG::ConstFactory(fCtx, type->scope()).boolConst(aValue != 0);
    // Stores successes only and replaces whatever held the slot. A displaced constant just goes
    // through the factory again at its next use.
    if (slot && k) {
        slot->fKey = key;
        slot->fValue = aValue;
        slot->fConst = k;
    }
    return k;
}

// Exports the value the cell points at, not the pointer: deref reads it as a constant and
// to_ir_const converts that. A null cell or one without an address gives null.
CG::Const* Exporter::export_cell(PointerConst* aCell) {
    if (!aCell || !aCell->addr())
        return nullptr;
    return to_ir_const(aCell->deref(fPool));
}

// ---------------------------------------------------------------- test-language entries

namespace {

constexpr int kSymbolFcn = 2;
constexpr int kStockQyArrayType = 23;

// The temporary caller goes again whatever leaves the run.
struct TemporaryCaller {
    CG::Fcn* fFcn;
    ~TemporaryCaller() {
        // The graph is reached through the function, so this must come before the function is
        // destroyed.
        if (CG::Cfg* cfg = fFcn->cfg())
            cg_cfg_make_compact(cfg);
        cg_fcn_destroy(fFcn);
    }
};

// Runs a function by folding a call to it: a temporary function is created in the same scope, a
// call cast to the host array type is built in it, and Interp reduces that expression to a
// constant. Mode 0 returns the constant's array, mode 1 the logger's report. An error leaves
// aResult unwritten.
void tyxo_evaluate(CG::Scope* aScope, const char* aFcnName, qyArray_tag** aResult, unsigned aMode) {
    if (!aScope)
        throw makeNoIRError(InterpError::InvalidProgram, nullptr);
    CG_Ctx* ctx = aScope->ctx();
    CG::Symbol* symbol = aFcnName ? cg_scope_tree_find_by_name(aScope, aFcnName, kSymbolFcn) : nullptr;
    CG::Fcn* fcn = symbol ? CG::Fcn::cast(symbol) : nullptr;
    if (!fcn)
        throw makeNoFcnError(InterpError::InvalidProgram, nullptr, aFcnName ? aFcnName : "");
    CG::Scope* home = fcn->scope();
    (void)CG::sanityCheckModule(home, CG::sanityCheckerDefaultOptions());

    TemporaryCaller caller{cg_const_void_void_function_create(ctx, home, "__main__")};
    if (!caller.fFcn->cfg())
        caller.fFcn->setCfg(CG::Cfg::create(ctx));
    CG::CoreDomainTypeChecker checker(ctx, nullptr);
    CG::NodeFactory nodes(caller.fFcn, &checker);
    // The cast asks for the result as a host array, the form mode 0 looks for below.
    CG::Expr* expression = nodes.castExpr(nodes.callExpr(fcn), cg_ctx_type(ctx, kStockQyArrayType));

    // The interpreter is given this pool for its arrays. Each way out after the fold calls destroy
    // on it, so a new exit has to do the same.
    QyArrayPool arrays(home->pool());
    CG::Const* constant = nullptr;
    std::string report;
    // The interpreter and its helpers live only inside this block, so they are gone before the
    // pool is destroyed, whether the fold returns or throws. The constant and the report are
    // declared outside because they are needed afterwards.
    try {
        Interp interp(ctx, 0, 0, &arrays);
        AllowFunctionImportControl control;
        interp.set_import_control(&control);
        interp.set_allow_errors(true);
        interp.set_allow_enum_conversions(true);
        CGIVarEnv env;
        interp.set_var_env(&env);
        MathLoggerDiagnostics logger;
        logger.setInterp(&interp);
        interp.set_math_logger(&logger);
        constant = interp.constant_fold_ez(expression);
        report = logger.report();
    } catch (...) {
        arrays.destroy();
        throw;
    }
    // A fold that gives nothing (an internal failure of the interpreter) is an error of the run, not a
    // reason to stop the process.
    if (!constant) {
        arrays.destroy();
        throw makeNoOutputFcnError(InterpError::InvalidProgram, nullptr);
    }
    if (aMode == 0) {
        CG::QyArrayConst* q = CG::QyArrayConst::cast(constant);
        qyArray_tag* a = q ? static_cast<qyArray_tag*>(q->toQyArray()) : nullptr;
        if (!a) {
            arrays.destroy();
            throw makeNoOutputFcnError(InterpError::InvalidProgram, nullptr);
        }
        // The result is the caller's; the rest of the run's arrays go with the pool.
        if (arrays.contains(a))
            arrays.remove(a);
        // Has to follow the removal above, or the array being returned would be destroyed with the
        // others.
        arrays.destroy();
        qySetArrayScope(a, 4);
        *aResult = a;
    } else if (aMode == 1) {
        // The report is a string of its own, so the pool can go before the text is copied. The
        // folded constant only has to be non-null in this mode; its kind is not examined.
        arrays.destroy();
        *aResult = qyCreateString(report.c_str());
    } else {
        arrays.destroy();
        client_assertion_failed_internal("Unexpected return type for evaluation");
    }
}

} // namespace

void tyxo_execute(CG::Scope* aScope, const char* aFcnName, qyArray_tag** aResult) {
    tyxo_evaluate(aScope, aFcnName, aResult, 0);
}

// Runs the function just as tyxo_execute does but hands back the logged text, so a run that yields
// no constant throws here too.
void tyxo_diagnostics(CG::Scope* aScope, const char* aFcnName, qyArray_tag** aResult) {
    tyxo_evaluate(aScope, aFcnName, aResult, 1);
}

} // namespace CGI
