/*
 * Estimates what a function's statements cost in run time and copied data, then inserts calls that
 * report those costs while the function runs. instrumentFunction picks a walk: regionWalk for
 * structured control flow, topologicalWalk when a region is unstructured. Both pass statements to
 * chargeVisitedStmt, which descends through the operands and adds costs to edges in fEdgeCosts
 * and, for known library functions, in fExternalCalls. insertCalls turns these two maps into
 * calls, so it must come after the walk. buildPrototypes must come before it, since it fills the
 * function tables the charging reads.
 */
#include "krav_xform/dom_core/utility/profilinginstrumentation.hpp"

#include <cstring>

#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/dom_core/utility/prototypes.hpp"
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
// A missing comma would join two neighbouring names into one string without an error; the count
// catches that, and has to change with the list.
static_assert(std::size(kKnownFcns) == 74);

// Calls to these are redirected to functions with the prefix profiling_, for example
// profiling_memcpy.
constexpr const char* kWrappedFcns[] = {"memcpy", "memset", "calloc"};

// chargeNode and chargeCall must agree on this set: the assignment is charged for copying the
// value, and a call feeding an assignment then leaves its result out.
bool isAssignOp(int aOp) {
    return aOp == CORE_ASSIGN || aOp == CORE_ASSIGN_CLASSIC || (aOp >= 1134 && aOp <= 1145);
}

} // namespace

ProfilingInstrumentationParams::~ProfilingInstrumentationParams() = default;

bool ProfilingInstrumentationParams::instrumentFcn(Fcn* aFcn) {
    return aFcn && aFcn->cfg() && !aFcn->cfg()->isChained();
}

// Bit 0 must be set in a nonzero value; bits 1, 2 and 3 select the node criteria, the zorv mode
// and the LLVM setting. For example 5 (binary 101) gives node criteria 0, zorv mode 1 and LLVM
// setting 0, while 4 raises the assertion.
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

// Decides what happens to something the cost model has no rule for: true lets the caller go on
// with a default cost, false comes after an assertion. typeDataSize ignores the result and uses
// size 0 either way.
bool ProfilingInstrumentation::unknown() {
    if (fParams.allowUnknownNodes() == PROF_ALLOW_UNKNOWN_NODES)
        return true;
    client_assertion_failed(kPath, __LINE__, "allowUnknownNodes()");
    return false;
}

// Only the start of the name is compared. insertProfilingInstrumentationFcn tests the same two
// prefixes on the function to instrument, so keep both places in step.
bool ProfilingInstrumentation::isRuntimeLibraryFcn(const Fcn* aCallee) {
    if (!aCallee) {
        client_assertion_failed(kPath, __LINE__, "callee");
        return false;
    }
    const char* n = aCallee->name();
    return n && (std::strncmp(n, "zubrt", 5) == 0 || std::strncmp(n, "zux", 3) == 0);
}

// Size in bytes, used as the cost of reading or copying a value. A 3 by 4 double matrix gives 12 *
// 8 = 96 by value but 8 by reference. aByReference matters only for matrices; a struct counts in
// full even then.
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
        // Whole bytes only, rounded down: 32 bits give 4, 12 bits give 1.
        return static_cast<std::uint32_t>(static_cast<IntegerType*>(aType)->numBits() / 8);
    case TypeKind::StaticMatrix: {
        if (aByReference)
            return 8;
        auto* m = static_cast<StaticMatrixType*>(aType);
        const std::uint32_t base = typeDataSize(m->base(), false);
        const Size64 n = m->numElements();
        // With no element count known, 10000 elements are assumed, so a double matrix counts as
        // 80000 bytes.
        if (n.isUnknown())
            return 10000u * base;
        return static_cast<std::uint32_t>(n.toUint64()) * base;
    }
    case TypeKind::Struct: {
        auto* s = static_cast<StructType*>(aType);
        std::uint32_t size = 0;
        // Fields are summed without padding: a bool and a double make 9. Matrix fields count by
        // value, as they are part of the struct.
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

// Adds the same cost to each edge of the target. A statement that can be reached in two ways is
// therefore charged on both edges, of which one pass through the statement takes just one.
void ProfilingInstrumentation::charge(std::uint32_t aRuntime, std::uint32_t aDataCopy, const Target& aTarget) {
    const CostStruct c{aRuntime, aDataCopy, 1};
    for (Edge* e : aTarget)
        fEdgeCosts[e] += c;
}

// Charges a node and, recursively, its operands. Value reads and matrix references have their own
// paths, so that picking one element is not charged as reading the whole matrix.
void ProfilingInstrumentation::chargeStmt(Node* aNode, const Target& aTarget) {
    if (!aNode)
        return;
    const int op = aNode->op();
    if (op == CORE_MATRIX_VAL || op == CORE_MEMBER_VAL) {
        // The value read is charged once here, and chargeValueAccess adds the cost of getting to
        // it. A double element read through a DEREF costs 8 for the value and 8 for the access,
        // plus whatever the pointer and index expressions cost.
        charge(typeDataSize(aNode->type(), false), 0, aTarget);
        chargeValueAccess(aNode, aTarget);
        return;
    }
    if (op == CORE_MATRIX_REF) {
        chargeNode(aNode, aTarget);
        // Stepping over the DEREF keeps that node from being charged as a read of the matrix; the
        // expression under it is charged instead.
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

// Follows a chain of element and member accesses down to the DEREF at its base. Each level adds 8,
// so a member of a matrix element adds 16; the DEREF itself is free and its pointer is charged
// like any expression. Another operation at the base raises the assertion.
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
    // Input 0 was followed above; the remaining inputs, such as indices, are ordinary expressions.
    for (int i = 1; i < aNode->numInData(); ++i)
        chargeStmt(aNode->inData(i), aTarget);
}

// Charges this node alone. chargeStmt visits the operands, so a case that also charged them would
// count them twice.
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
        // The branch itself costs 1; the condition is an operand and is charged separately.
        charge(1, 0, aTarget);
        return;
    case CORE_CALL:
        chargeCall(CallExpr::cast(aNode), aTarget);
        return;
    case CORE_CONST:
        chargeConstExpr(ConstExpr::cast(aNode), aTarget);
        return;
    case CORE_MATRIX_VECTOR:
        // Free of charge, and expected only as the direct operand of a loop entry.
        if (!ForEntryStmt::isa(aNode->outData()))
            client_assertion_failed(kPath, __LINE__, "ForEntryStmt::isa(aNode->outData())");
        return;
    default:
        break;
    }
    if (isAssignOp(op)) {
        // The value's size counts both as run time and as copied data: assigning a double adds 8
        // and 8, on top of the cost of the right side.
        const std::uint32_t s = typeDataSize(aNode->type(), false);
        charge(s, s, aTarget);
        return;
    }
    // The test relies on the numeric order of the operation codes, so a code added between the two
    // bounds is charged by this rule as well.
    if ((op >= CORE_CONDITIONAL && op <= CORE_MEMBER_REF && op != CORE_COMMENT) || op == CORE_VAR ||
        op == CORE_SIZEOF) {
        // A matrix passed straight to a call is handed over by reference and costs 8 rather than
        // its full size.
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

// A call costs 50 plus the data it moves. In y = f(A, x), with A a double matrix and x a double,
// the copied data is 8 + 8 = 16, and the assignment accounts for y. Without an assignment, the
// size of the result is added here.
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

// Handles plain constants and function constants, such as the callee of a call. The order of the
// tests matters: known names come before wrapped ones, and both come before the rules for unknown
// functions.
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
    // A function with a body in the same scope adds nothing beyond the cost chargeCall gives the
    // call.
    if (!prototype && f->scope() == fScope)
        return;
    const char* name = f->name();
    if (auto known = fKnownFcnCosts.find(name); name && known != fKnownFcnCosts.end()) {
        // Kept apart from the edge costs, keyed by edge and name: two calls to sin on one edge
        // share an entry and so a single profiling_externcall.
        for (Edge* e : aTarget)
            fExternalCalls[{e, name}] += known->second;
        return;
    }
    if (name && fWrappedFcns.count(name)) {
        // The call goes to the profiling library's wrapper of the same signature, declared here.
        std::vector<PrototypeParam> inputs, outputs;
        for (int i = 0; i < f->numInputs(); ++i)
            inputs.push_back({f->inputType(i), f->inputVar(i)->name()});
        for (int i = 0; i < f->numOutputs(); ++i)
            outputs.push_back({f->outputVar(i)->type(), f->outputVar(i)->name()});
        // The one charging step that edits the graph: the constant now refers to the wrapper.
        // Taking types and names from the original keeps the existing arguments valid.
        aExpr->setValue(findOrDeclarePrototype(fScope, cg_string_createf(fCtx, "profiling_%s", name), inputs,
                                               outputs, true));
        return;
    }
    // When unknown nodes are allowed, each function that gets this far costs a flat 50, so the
    // checks below apply only in strict mode.
    if (fParams.allowUnknownNodes() == PROF_ALLOW_UNKNOWN_NODES) {
        charge(50, 0, aTarget);
        return;
    }
    if (fParams.zorvMode() == PROF_ZORV_ON && isRuntimeLibraryFcn(f)) {
        charge(0, 0, aTarget);
        return;
    }
    // In strict mode external prototypes and functions with a body pass without extra cost;
    // anything else raises the assertion.
    if ((f->isPrototype() && f->isExternal()) || f->cfg())
        return;
    client_assertion_failed(kPath, __LINE__,
                            cg_assert_msgf_helper("Unknown external function: %s", name ? name : "").c_str());
}

// Runs once per object: instrumentFunction calls it only while fProfilingInitFcn is null, and a
// second run would raise the assertion.
void ProfilingInstrumentation::buildPrototypes() {
    if (fProfilingInitFcn)
        client_assertion_failed(kPath, __LINE__, "!fProfilingInitFcn");
    TypeFactory t(fCtx);
    Scope* scope = fParams.protoScopeSelection() != PROF_PROTOS_IN_FCN_SCOPE ? fCtx->globalScope() : fScope;
    Type* str = t.stringType();
    Type* u32 = t.uint32T();
    // An untyped pointer that profiling_init hands out and that the tick and exit calls pass back.
    Type* info = t.pointerType(t.voidType());
    // Every parameter named, so the declarations read back from text.
    fProfilingInitFcn = findOrDeclarePrototype(
        scope, "profiling_init", {{str, "fname"}, {u32, "nBlocks"}, {u32, "staticSize"}}, {{info, "info"}}, true);
    fProfilingExitFcn = findOrDeclarePrototype(scope, "profiling_exit", {{info, "info"}}, {}, true);
    fProfilingTickFcn = findOrDeclarePrototype(
        scope, "profiling_tick", {{info, "info"}, {u32, "blockId"}, {u32, "runtimeCost"}, {u32, "dataCopyCost"}}, {},
        true);
    fProfilingExternCallFcn = findOrDeclarePrototype(
        scope, "profiling_externcall", {{str, "name"}, {u32, "runtimeCost"}, {u32, "dataCopyCost"}, {u32, "count"}},
        {}, true);
    if (fKnownFcnCosts.empty())
        fillKnownFunctions();
}

// Both walks charge statements through here, which ensures that each is charged once. A second
// visit raises the assertion and adds nothing. instrumentFunction later reads fVisitedStmts to
// find statements the walk missed.
void ProfilingInstrumentation::chargeVisitedStmt(Stmt* aStmt, const Target& aTarget) {
    if (!aStmt)
        return;
    if (!fVisitedStmts.insert(aStmt).second) {
        client_assertion_failed(kPath, __LINE__, "!fVisitedStmts.contains(aStmt)");
        return;
    }
    // Operation codes outside this range get a flat 50, and their operands are not visited.
    if (aStmt->op() < 1000 || aStmt->op() > 1162)
        charge(50, 0, aTarget);
    else
        chargeStmt(aStmt, aTarget);
}

namespace {
// Statements that only route control (a loop entry is a merge class here, but it is charged).
bool isFlowOnly(const Node* aStmt) {
    switch (aStmt ? aStmt->op() : 0) {
    case CORE_START:
    case CORE_END:
    case CORE_MERGE:
    case CORE_MERGE_2:
    case CORE_FOR_EXIT:
    case CORE_PARALLEL_FOR_EXIT:
        return true;
    default:
        return false;
    }
}
} // namespace

// Handles the children first, then the one statement that belongs to the region itself, such as a
// branch or loop test. The edge is chosen so that it is taken as often as that statement runs.
void ProfilingInstrumentation::regionWalk(Region* aRegion) {
    if (!aRegion)
        return;
    for (int i = 0; i < aRegion->numChildren(); ++i)
        regionWalk(aRegion->child(i));
    switch (aRegion->kind()) {
    case RegionKind::BasicBlock: {
        auto* bb = BasicBlockRegion::cast(aRegion);
        // The block's cost goes on the edge that leaves it; a block ending the function leaves by the
        // edge into the end statement.
        Edge* exit = bb->exitEdge();
        if (!exit)
            for (int i = bb->numStmts() - 1; i >= 0 && !exit; --i)
                if (!isFlowOnly(bb->stmt(i)))
                    exit = bb->stmt(i)->outEdge(0);
        // In a block of flow-only statements the exit can still be null here, but then the loop
        // below charges nothing.
        const Target target{exit};
        for (int i = 0; i < bb->numStmts(); ++i)
            if (!isFlowOnly(bb->stmt(i)))
                chargeVisitedStmt(bb->stmt(i), target);
        return;
    }
    case RegionKind::If:
    case RegionKind::Switch: {
        // Charged on the way into the split, since the test runs whichever branch is taken.
        Stmt* split = aRegion->entryStmt();
        chargeVisitedStmt(split, Target{split->inEdge(0)});
        return;
    }
    case RegionKind::DoWhile: {
        // The edge into the test is taken once per iteration, just as often as the test runs.
        IfStmt* test = DoWhileRegion::cast(aRegion)->conditionStmt();
        chargeVisitedStmt(test, Target{test->inEdge(0)});
        return;
    }
    case RegionKind::While: {
        auto* w = WhileRegion::cast(aRegion);
        Region* body = w->bodyRegion();
        // The condition runs on entry and again after each pass through the body. With three
        // iterations it runs four times: once through the entry edge and three times through the
        // back edge. An empty body has no exit edge, so the merge's second in-edge serves.
        Edge* back = body ? body->exitEdge() : w->mergeStmt()->inEdge(1);
        chargeVisitedStmt(w->conditionStmt(), Target{aRegion->entryEdge(), back});
        return;
    }
    case RegionKind::ForLoop:
    case RegionKind::ParallelForLoop: {
        AbstractForEntryStmt* entry = static_cast<AbstractForLoopRegion*>(aRegion)->forEntryStmt();
        // As with While, the loop test is charged both on entry and at the end of each pass
        // through the body.
        chargeVisitedStmt(entry, Target{entry->loopEntryEdge(), entry->bodyExitEdge()});
        return;
    }
    // A chain has no statement of its own; its children are already charged.
    case RegionKind::Chain:
        return;
    case RegionKind::Unstructured:
        // Not expected here, because instrumentFunction sends such functions to topologicalWalk.
        client_assertion_failed(kPath, __LINE__, "UnstructuredRegions are not supported");
        return;
    }
    client_assertion_failed(kPath, __LINE__, "unknown region type");
}

// Works without regions, in three steps: map edges to the first edge of their straight chain,
// charge each statement on the mapped in-edges, then move loop header costs. If a, b and c follow
// each other in a straight line, their costs all land on the edge into a, and one tick covers the
// three.
void ProfilingInstrumentation::topologicalWalk(Fcn* aFcn) {
    Cfg* cfg = aFcn->cfg();
    Array<Stmt*>* order = cfg->topological(cfg->pool());
    // Every edge that ends a straight chain of statements maps to the chain's first edge.
    std::vector<Edge*> work{cfg->endEdge()};
    std::unordered_set<Edge*> visited{cfg->endEdge()};
    auto straight = [](const Stmt* aStmt) { return aStmt->numInEdges() == 1 && aStmt->numOutEdges() == 1; };
    for (std::size_t next = 0; next < work.size(); ++next) {
        Edge* e = work[next];
        if (!e)
            continue;
        // Walks back from e while the source has one way in and one way out. The edge where this
        // stops is the chain's first, and it stands for the whole chain.
        if (straight(e->src()) && !StartStmt::isa(e->src())) {
            std::vector<Edge*> chain;
            Edge* at = e;
            while (!StartStmt::isa(at->src()) && straight(at->src()) &&
                   (at == e || !visited.count(at->src()->inEdge(0)))) {
                chain.push_back(at);
                visited.insert(at);
                at = at->src()->inEdge(0);
            }
            for (Edge* c : chain)
                fEdgeMap[c] = at;
            fEdgeMap[at] = at;
            e = at;
        }
        // Goes on with the edges into the source of the chain's first edge. The visited set queues
        // each of them once, which also ends the walk when the graph has loops.
        if (!StartStmt::isa(e->src()))
            for (int i = 0; i < e->src()->numInEdges(); ++i)
                if (Edge* in = e->src()->inEdge(i); in && visited.insert(in).second)
                    work.push_back(in);
        fEdgeMap[e] = e;
    }
    for (int k = 0; k < order->size(); ++k) {
        Stmt* s = order->get(k);
        if (isFlowOnly(s))
            continue;
        Target target;
        // Unlike regionWalk, which puts a block's cost on its exit, this charges a statement on
        // the edges that lead into it.
        for (int i = 0; i < s->numInEdges(); ++i) {
            auto it = fEdgeMap.find(s->inEdge(i));
            if (it == fEdgeMap.end()) {
                client_assertion_failed(kPath, __LINE__, "it != fEdgeMap.end()");
                continue;
            }
            target.push_back(it->second);
        }
        chargeVisitedStmt(s, target);
    }
    poolDelete(order);
    // A loop header's merge: its out-edge's cost counts on both ways into the loop.
    analysis::LoopAnalyzer loops(aFcn, nullptr, nullptr, nullptr);
    loops.analyzeLoops();
    for (LinkedListIterator<analysis::LoopDesc*, IdComparator<analysis::LoopDesc*>> it(loops.loops(), false);
         it.hasCurrent(); it.advance()) {
        analysis::LoopDesc* loop = it.current();
        // Costs are moved only for reducible loops with a single exit edge, and below only if the
        // header is a plain merge with two ways in and one way out.
        if (loop->irreducible() || !loops.singleLoopExitEdge(loop))
            continue;
        Stmt* merge = loop->headerStmt();
        if (!merge || (merge->op() != CORE_MERGE && merge->op() != CORE_MERGE_2) || merge->numInEdges() != 2 || merge->numOutEdges() != 1)
            continue;
        Edge* out = merge->outEdge(0);
        // Taken by value, since the entry is cleared below after being added to both in-edges. A
        // merge is not straight, so its out-edge begins a chain and holds that chain's cost.
        const CostStruct c = fEdgeCosts.get(out);
        for (int i = 0; i < 2; ++i) {
            auto it = fEdgeMap.find(merge->inEdge(i));
            if (it == fEdgeMap.end()) {
                client_assertion_failed(kPath, __LINE__, "it != fEdgeMap.end()");
                continue;
            }
            if (fEdgeCosts.contains(out))
                fEdgeCosts[it->second] += c;
        }
        // Left in place, the cost would count twice on each pass: once on the way into the merge
        // and once on the way out.
        fEdgeCosts[out] = CostStruct{};
    }
}

// Emits external calls, then ticks, then init and exit. Init comes late because it needs the final
// blockId. The numbering starts at 1, so three ticks get the ids 1 to 3 and nBlocks is passed as
// 4.
void ProfilingInstrumentation::insertCalls(Fcn* aFcn, std::uint32_t aStaticSize) {
    Cfg* cfg = aFcn->cfg();
    SimpleConstructionFacade f(aFcn);
    ConstFactory consts(fCtx, fCtx->globalScope());
    auto u32 = [&](std::uint32_t aValue) { return f.constE(consts.unsignedInt32Const(aValue)); };
    auto text = [&](const char* aText) { return f.constE(consts.stringConst(aText ? aText : "")); };
    auto stmt = [&](Expr* aExpr) { return f.nodeFactory().exprStmt(aExpr); };
    for (const auto& [key, c] : fExternalCalls.entries())
        cfg->insertStmt(key.first, stmt(f.callE(fProfilingExternCallFcn,
                                                {text(key.second), u32(c.runtimeCost), u32(c.dataCopyCost), u32(c.count)})));
    std::uint32_t blockId = 1;
    for (const auto& [edge, c] : fEdgeCosts.entries()) {
        Edge* at = edge;
        // For an edge that leaves a literal text statement, the tick goes in front of that
        // statement instead of directly after it.
        if (LiteralTextStmt::isa(edge->src()))
            at = edge->src()->inEdge(0);
        cfg->insertStmt(at, stmt(f.callE(fProfilingTickFcn,
                                         {f.derefE(fProfileInfo), u32(blockId), u32(c.runtimeCost), u32(c.dataCopyCost)})));
        ++blockId;
    }
    // On the start's own out-edge and the end's own in-edge: the registration runs before every tick
    // placed on the start edge, the exit after every tick placed before the end.
    cfg->insertStmt(cfg->start()->outEdge(0),
                    stmt(f.assignE(f.varE(fProfileInfo), f.callE(fProfilingInitFcn, {text(aFcn->name()), u32(blockId),
                                                                                       u32(aStaticSize)}))));
    cfg->insertStmt(cfg->end()->inEdge(0), stmt(f.callE(fProfilingExitFcn, {f.derefE(fProfileInfo)})));
}

// Clears the per-function state first, so costs and visited statements of an earlier function
// don't leak into this one. The prototypes and the table of known functions are kept.
void ProfilingInstrumentation::instrumentFunction(Fcn* aFcn) {
    if (!fProfilingInitFcn)
        buildPrototypes();
    fFcn = aFcn;
    fEdgeCosts = CostMap<Edge*>();
    fExternalCalls = CostMap<EdgeName, EdgeNameHash>();
    fVisitedStmts.clear();
    fEdgeMap.clear();
    Cfg* cfg = aFcn->cfg();
    TypeFactory t(fCtx);
    fProfileInfo = aFcn->createLocalVar(t.pointerType(t.voidType()), "profileInfo");

    // Initialised locals: copied at entry, or counted as static data.
    std::uint32_t staticSize = 0;
    if (Scope* locals = aFcn->localScope())
        for (Symbol* sym = locals->head(); sym; sym = sym->next()) {
            Var* v = Var::cast(static_cast<CG_Obj*>(sym));
            if (!v || !v->initialValue())
                continue;
            const std::uint32_t size = typeDataSize(v->type(), false);
            // An automatic double array of 12 elements with an initial value adds 96 to both costs
            // on the start edge. The same array as a static adds 96 to staticSize instead, and as
            // a static constant it adds nothing.
            if (!v->isStaticStorage())
                charge(size, size, Target{cfg->startEdge()});
            else if (!v->isStaticConst())
                staticSize += size;
        }

    // The region tree lives in its own pool. The inner block ends the tree's lifetime before the
    // pool is destroyed.
    MemPool* pool = mempool_create("profiling instrumentation");
    {
        Pst pst(cfg, pool, Pst::PST_MAXIMAL_BLOCKS);
        // A single unstructured region sends the whole function to topologicalWalk. This is
        // settled before anything is charged, since running both walks would visit statements
        // twice.
        bool unstructured = false;
        std::vector<Region*> pending{pst.root()};
        while (!pending.empty() && !unstructured) {
            Region* r = pending.back();
            pending.pop_back();
            if (!r)
                continue;
            unstructured = UnstructuredRegion::isa(r);
            for (int i = 0; i < r->numChildren(); ++i)
                pending.push_back(r->child(i));
        }
        if (unstructured)
            topologicalWalk(aFcn);
        else
            regionWalk(pst.root());
    }
    mempool_destroy(pool);

    // Checks the walk: statements that do work must have been visited, flow-only ones must not. It
    // has to run before insertCalls, whose new statements were never visited.
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (!n->isStmt() || n->markedForDeletion())
            continue;
        const bool visited = fVisitedStmts.count(static_cast<Stmt*>(n)) != 0;
        if (isFlowOnly(n) && visited)
            client_assertion_failed(kPath, __LINE__, "!visited");
        else if (!isFlowOnly(n) && !visited)
            client_assertion_failed(kPath, __LINE__, "visited");
    }
    insertCalls(aFcn, staticSize);
}

// Instruments one function in place, or leaves it alone if it has no body, is chained, or belongs
// to the runtime library while zorv mode is on. The state lasts for this call only, so a later
// function in the same scope has to find the prototypes already declared there.
void insertProfilingInstrumentationFcn(Fcn* aFcn, ProfilingInstrumentationParams& aParams) {
    if (!aFcn || !aFcn->cfg() || !aParams.instrumentFcn(aFcn))
        return;
    if (aParams.zorvMode() == PROF_ZORV_ON && aFcn->name() &&
        (std::strncmp(aFcn->name(), "zubrt", 5) == 0 || std::strncmp(aFcn->name(), "zux", 3) == 0))
        return;
    ProfilingInstrumentation state(aFcn->ctx(), aParams, aFcn->scope());
    state.instrumentFunction(aFcn);
}

} // namespace CG
