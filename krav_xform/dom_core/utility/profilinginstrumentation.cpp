#include "krav_xform/dom_core/utility/profilinginstrumentation.hpp"

#include <cstring>

#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "krav_xform/dom_core/utility/profilinginstrumentation";

constexpr const char* kKnownFcns[] = {
    // trigonometric and hyperbolic
    "acos", "acosh", "asin", "asinh", "atan", "atanh", "cos", "sin", "tan", "cosh", "sinh", "tanh",
    // rounding, powers and elementary
    "convergent", "exp", "log", "log10", "sqrt", "ceil", "abs", "min", "max", "rem", "floor", "pow", "fmod",
    "atan2", "frexp", "ldexp",
    // non-finite values and sign
    "isinf", "isnan", "getnan", "getinf", "getminusinf", "saturate", "copysign", "fix", "isfinite", "mod",
    "nearest", "round", "sincos", "sign", "hypot", "fabs",
    // memory
    "malloc", "free",
    // non-finite support of generated code
    "rt_InitInfAndNaN", "rtIsInf", "rtIsNaN",
    // C input and output, process
    "fclose", "feof", "ferror", "fflush", "fgetc", "fgetpos", "fgets", "fopen", "fprintf", "fputc", "fputs",
    "fread", "freopen", "fscanf", "fseek", "fsetpos", "ftell", "fwrite", "getpid",
    // host array interface
    "qyCreateString", "qyGetData", "qySetData", "qySetDimensions",
    // opaque target-language block functions
    "OpaqueJRKBlockFcn", "OpaqueJRKBlockFcnForMdlRef"};
static_assert(std::size(kKnownFcns) == 74);

constexpr const char* kWrappedFcns[] = {"memcpy", "memset", "calloc"};

bool isAssignOp(int aOp) {
    return aOp == CORE_ASSIGN || aOp == CORE_ASSIGN_CLASSIC || (aOp >= 1134 && aOp <= 1145);
}

} // namespace

ProfilingInstrumentationParams::~ProfilingInstrumentationParams() = default;

bool ProfilingInstrumentationParams::instrumentFcn(Fcn* aFcn) {
    return aFcn && aFcn->cfg() && !aFcn->cfg()->isChained();
}

ProfilingInstrumentationParams ProfilingInstrumentationParams::fromFeatureValue(std::int32_t aValue) {
    if (!(aValue == 0 || (aValue & 1)))
        client_assertion_failed(kPath, __LINE__, "!profilingInstrumentationFeature || profilingInstrumentationFeature & 1");
    return ProfilingInstrumentationParams(static_cast<ProfilingInstrumentationNodeCriteria>((aValue >> 1) & 1),
                                          static_cast<ProfilingInstrumentationZorvMode>((aValue >> 2) & 1),
                                          PROF_PROTOS_IN_FCN_SCOPE,
                                          static_cast<ProfilingInstrumentationLlvmInst>((aValue >> 3) & 1));
}

ProfilingInstrumentationParams ProfilingInstrumentationParams::getCurrentKqFeatureSettings() {
    return fromFeatureValue(kqGetFeatureValueFcn(KQFEAT_KRAVProfilingInstrumentation));
}

ProfilingInstrumentation::ProfilingInstrumentation(CG_Ctx* aCtx, const ProfilingInstrumentationParams& aParams,
                                                   Scope* aScope)
    : fCtx(aCtx), fParams(aParams), fScope(aScope) {}

void ProfilingInstrumentation::fillKnownFunctions() {
    for (const char* n : kKnownFcns)
        fKnownFcnCosts[cg_string_create(fCtx, n)] = CostStruct{50, 0, 1};
    for (const char* n : kWrappedFcns)
        fWrappedFcns.insert(cg_string_create(fCtx, n));
}

bool ProfilingInstrumentation::unknown() {
    if (fParams.allowUnknownNodes() == PROF_ALLOW_UNKNOWN_NODES)
        return true;
    client_assertion_failed(kPath, __LINE__, "allowUnknownNodes()");
    return false;
}

bool ProfilingInstrumentation::isRuntimeLibraryFcn(const Fcn* aCallee) {
    if (!aCallee) {
        client_assertion_failed(kPath, __LINE__, "callee");
        return false;
    }
    const char* n = aCallee->name();
    return n && (std::strncmp(n, "zubrt", 5) == 0 || std::strncmp(n, "zux", 3) == 0);
}

std::uint32_t ProfilingInstrumentation::typeDataSize(Type* aType, bool aByReference) {
    if (!aType)
        return unknown(), 0;
    switch (aType->kind()) {
    case TypeKind::Bool:
    case TypeKind::Char:
        return 1;
    case TypeKind::Double:
    case TypeKind::Pointer:
    case TypeKind::String:
        return 8;
    case TypeKind::Enum:
    case TypeKind::Single:
    case TypeKind::JrkInteger:
        return 4;
    case TypeKind::SignedInteger:
    case TypeKind::UnsignedInteger:
        return static_cast<std::uint32_t>(static_cast<IntegerType*>(aType)->numBits() / 8);
    case TypeKind::StaticMatrix: {
        if (aByReference)
            return 8;
        auto* m = static_cast<StaticMatrixType*>(aType);
        const std::uint32_t base = typeDataSize(m->base(), false);
        const Size64 n = m->numElements();
        if (n.isUnknown())
            return 10000u * base;
        return static_cast<std::uint32_t>(n.toUint64()) * base;
    }
    case TypeKind::Struct: {
        auto* s = static_cast<StructType*>(aType);
        std::uint32_t size = 0;
        for (int i = 0; i < s->numFields(); ++i)
            size += typeDataSize(s->fieldType(i), false);
        return size;
    }
    case TypeKind::Unknown:
        if (!aType->name())
            client_assertion_failed(kPath, __LINE__, "aType->name() != 0");
        return 8;
    case TypeKind::Void:
        return 0;
    default:
        unknown();
        return 0;
    }
}

void ProfilingInstrumentation::charge(std::uint32_t aRuntime, std::uint32_t aDataCopy, const Target& aTarget) {
    const CostStruct c{aRuntime, aDataCopy, 1};
    for (Edge* e : aTarget)
        fEdgeCosts[e] += c;
}

void ProfilingInstrumentation::chargeStmt(Node* aNode, const Target& aTarget) {
    if (!aNode)
        return;
    const int op = aNode->op();
    if (op == CORE_MATRIX_VAL || op == CORE_MEMBER_VAL) {
        charge(typeDataSize(aNode->type(), false), 0, aTarget);
        chargeValueAccess(aNode, aTarget);
        return;
    }
    if (op == CORE_MATRIX_REF) {
        chargeNode(aNode, aTarget);
        Node* matrix = aNode->inData(0);
        if (matrix && matrix->op() == CORE_DEREF)
            matrix = matrix->inData(0);
        chargeStmt(matrix, aTarget);
        for (int i = 1; i < aNode->numInData(); ++i)
            chargeStmt(aNode->inData(i), aTarget);
        return;
    }
    chargeNode(aNode, aTarget);
    for (int i = 0; i < aNode->numInData(); ++i)
        chargeStmt(aNode->inData(i), aTarget);
}

void ProfilingInstrumentation::chargeValueAccess(Node* aNode, const Target& aTarget) {
    if (!aNode)
        return;
    const int op = aNode->op();
    if (op == CORE_DEREF) {
        chargeStmt(aNode->inData(0), aTarget);
    } else if (op == CORE_MATRIX_VAL || op == CORE_MEMBER_VAL) {
        charge(8, 0, aTarget);
        chargeValueAccess(aNode->inData(0), aTarget);
    } else {
        client_assertion_failed(kPath, __LINE__, "false");
    }
    for (int i = 1; i < aNode->numInData(); ++i)
        chargeStmt(aNode->inData(i), aTarget);
}

void ProfilingInstrumentation::chargeNode(Node* aNode, const Target& aTarget) {
    if (!aNode)
        return;
    const int op = aNode->op();
    switch (op) {
    case CORE_START:
    case CORE_END:
    case CORE_MERGE:
    case CORE_MERGE_2:
    case CORE_COMMENT:
    case CORE_EXPR_STMT:
    case CORE_PARALLEL_VAR_CLASSIFIER:
    case CORE_FOR_EXIT:
    case CORE_VIRTUAL_ASSIGN:
    case CORE_PARALLEL_FOR_EXIT:
        return;
    case CORE_IF:
    case CORE_SWITCH:
    case CORE_FOR_ENTRY:
    case CORE_PARALLEL_FOR_ENTRY:
        charge(1, 0, aTarget);
        return;
    case CORE_CALL:
        chargeCall(CallExpr::cast(aNode), aTarget);
        return;
    case CORE_CONST:
        chargeConstExpr(ConstExpr::cast(aNode), aTarget);
        return;
    case CORE_MATRIX_VECTOR:
        if (!ForEntryStmt::isa(aNode->outData()))
            client_assertion_failed(kPath, __LINE__, "ForEntryStmt::isa(aNode->outData())");
        return;
    default:
        break;
    }
    if (isAssignOp(op)) {
        const std::uint32_t s = typeDataSize(aNode->type(), false);
        charge(s, s, aTarget);
        return;
    }
    if ((op >= CORE_CONDITIONAL && op <= CORE_MEMBER_REF && op != CORE_COMMENT) || op == CORE_VAR ||
        op == CORE_SIZEOF) {
        const Node* consumer = aNode->outData();
        const bool byReference = consumer && consumer->op() == CORE_CALL;
        charge(typeDataSize(aNode->type(), byReference), 0, aTarget);
        return;
    }
    if ((op >= CORE_JRK_WRAPPER && op <= CORE_OP_1052) || op == CORE_LITERAL_TEXT || op == CORE_JRK_STMT_WRAPPER) {
        charge(50, 0, aTarget);
        return;
    }
    if (unknown())
        charge(50, 0, aTarget);
}

void ProfilingInstrumentation::chargeCall(CallExpr* aCall, const Target& aTarget) {
    if (!aCall)
        return;
    std::uint32_t d = 0;
    const Node* consumer = aCall->outData();
    if (!(consumer && isAssignOp(consumer->op())))
        d = typeDataSize(aCall->type(), false);
    for (int i = 0; i < aCall->numInputs(); ++i)
        d += typeDataSize(aCall->input(i) ? aCall->input(i)->type() : nullptr, true);
    charge(50, d, aTarget);
}

void ProfilingInstrumentation::chargeConstExpr(ConstExpr* aExpr, const Target& aTarget) {
    if (!aExpr)
        return;
    Const* value = aExpr->value();
    if (!value || !cg_const_is_function(value)) {
        charge(typeDataSize(aExpr->type(), false), 0, aTarget);
        return;
    }
    Fcn* f = Fcn::cast(value);
    const bool prototype = f->isPrototype() || !f->cfg();
    if (!prototype && f->scope() == fScope)
        return;
    const char* name = f->name();
    if (auto known = fKnownFcnCosts.find(name); name && known != fKnownFcnCosts.end()) {
        for (Edge* e : aTarget)
            fExternalCalls[{e, name}] += known->second;
        return;
    }
    if (name && fWrappedFcns.count(name)) {
        // The call goes to the profiling library's wrapper of the same signature, declared here.
        FcnBuilder b(fScope, cg_string_createf(fCtx, "profiling_%s", name), nullptr, ExternalPrototypeKind, false,
                     true);
        for (int i = 0; i < f->numInputs(); ++i)
            b.createInput(f->inputType(i), f->inputVar(i)->name());
        for (int i = 0; i < f->numOutputs(); ++i)
            b.createOutput(f->outputVar(i)->type(), f->outputVar(i)->name());
        aExpr->setValue(b.create());
        return;
    }
    if (fParams.allowUnknownNodes() == PROF_ALLOW_UNKNOWN_NODES) {
        charge(50, 0, aTarget);
        return;
    }
    if (fParams.zorvMode() == PROF_ZORV_ON && isRuntimeLibraryFcn(f)) {
        charge(0, 0, aTarget);
        return;
    }
    if ((f->isPrototype() && f->isExternal()) || f->cfg())
        return;
    client_assertion_failed(kPath, __LINE__,
                            cg_assert_msgf_helper("Unknown external function: %s", name ? name : "").c_str());
}

} // namespace CG
