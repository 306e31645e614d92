// The run-time call builders of generated code (OpenMP and the generated code's own library).
#include "krav_xform/dom_core/lowering/runtimeapi.hpp"

#include <vector>

#include "krav_xform/dom_core/utility/prototypes.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"

namespace CG::lowering {

// Builds calls to run-time library functions for generated code. Each builder gets its callee from
// runtimeFcn, which finds or declares the prototype in fScope, and most then wrap it with the
// arguments through call; placing the resulting expression in a statement is left to the caller.
// Parameter types are often taken from the arguments themselves, so the declared prototype follows
// what is passed. ZucTypeDesc stands apart: it breaks a type down into element kind, dimensions,
// length and word count.
LibraryAPI::LibraryAPI(Scope* aScope)
    : TranslationCtx(aScope->ctx()), fScope(aScope), fTypes(aScope->ctx()), fInt32(fTypes.signedInt32Type()),
      fTargetInt(fTypes.targetIntType()), fTargetUint(fTypes.targetUintType()),
      fConstCharPtr(fTypes.pointerType(fTypes.makeReadOnly(fTypes.charType()))) {}

LibraryAPI::~LibraryAPI() = default;

Fcn* LibraryAPI::runtimeFcn(const char* aName, std::initializer_list<Type*> aInputs, Type* aOutput) {
    std::vector<PrototypeParam> in;
    int k = 0;
    static const char* const kNames[] = {"a0", "a1", "a2", "a3"};
    // The mask keeps the index inside the table; a fifth parameter would be named a0 again. The
    // builders here pass at most two.
    for (Type* t : aInputs)
        in.push_back({t, kNames[k++ & 3]});
    std::vector<PrototypeParam> out;
    // A null aOutput declares a function without a result.
    if (aOutput)
        out.push_back({aOutput, "r"});
    return findOrDeclarePrototype(fScope, aName, in, out, true);
}

CallExpr* LibraryAPI::call(Fcn* aFcn, std::initializer_list<Expr*> aArgs) {
    return fNf.callExpr(aFcn, aArgs);
}

// ---- OpenMP

void LibompAPI::setFcnUnderConstruction(Fcn* aFcn) {
    set_fcn(aFcn);
}

CallExpr* LibompAPI::call_omp_get_max_threads() {
    return call(runtimeFcn("omp_get_max_threads", {}, targetIntType()), {});
}

CallExpr* LibompAPI::call_omp_get_thread_num() {
    return call(runtimeFcn("omp_get_thread_num", {}, targetIntType()), {});
}

// The variable expression is the variable's address, so the lock itself is passed, not a copy.
// OpenMP lets the owning thread set a nestable lock again, but each set needs its own unset on the
// same variable.
CallExpr* LibompAPI::call_omp_set_nest_lock(Var* aLock) {
    Fcn* f = runtimeFcn("omp_set_nest_lock", {types().pointerType(aLock->type())}, nullptr);
    return call(f, {nodeFactory().varExpr(aLock)});
}

CallExpr* LibompAPI::call_omp_unset_nest_lock(Var* aLock) {
    Fcn* f = runtimeFcn("omp_unset_nest_lock", {types().pointerType(aLock->type())}, nullptr);
    return call(f, {nodeFactory().varExpr(aLock)});
}

// ---- the generated code's run time

void LibzubrtAPI::setFcnUnderConstruction(Fcn* aFcn) {
    set_fcn(aFcn);
}

StructType* LibzubrtAPI::getZubrtFastStackType() {
    AggregateTypeField tls;
    tls.fName = "tls";
    tls.fType = types().pointerType(types().voidType());
    return types().structType("zubrtFastStack", &tls, 1);
}

PointerType* LibzubrtAPI::getZubrtFastStackPtrType() {
    return types().pointerType(getZubrtFastStackType());
}

// The buffer is 32 elements of 64 bits, 256 bytes in all.
Type* LibzubrtAPI::getJmpBufType() {
    AggregateTypeField env;
    env.fName = "env";
    env.fType = types().matrixType(types().signedInt64Type(), {Size64(32)});
    return types().structType("zubrtJmpBuf", &env, 1);
}

CallExpr* LibzubrtAPI::callSetJmpBuf(Expr* aStack, VarExpr* aJumpBuffer) {
    Fcn* f = runtimeFcn("zubrtSetJmpBuf", {aStack->type(), aJumpBuffer->type()}, nullptr);
    return call(f, {aStack, aJumpBuffer});
}

// The result has the type of aStack, so it can be stored wherever that stack pointer could.
CallExpr* LibzubrtAPI::call_zubrtAllocTLS(Expr* aStack, Expr* aThreadNumber) {
    Fcn* f = runtimeFcn("zubrtAllocTLS", {aStack->type(), aThreadNumber->type()}, aStack->type());
    return call(f, {aStack, aThreadNumber});
}

// Unlike the builders above, this returns the function itself; the caller makes the call.
Fcn* LibzubrtAPI::zubrtEnterParallelRegionFcn() {
    return runtimeFcn("zubrtEnterParallelRegion", {getZubrtFastStackPtrType()}, nullptr);
}

// ---- type descriptor

ZucTypeDesc::ZucTypeDesc(Type* aType, bool aForFixpt) : fType(aType), fForFixpt(aForFixpt) {
    // A scalar is its own element, so the tests below serve both cases. Only one matrix level is
    // opened.
    Type* element = aType;
    if (MatrixType* m = MatrixType::cast(aType)) {
        fMatrixType = m;
        fNumDims = m->numDimensions();
        fLength = m->numElements();
        element = m->base();
    }
    // The word count below rounds up: 65 and 128 bits both give 2, 129 bits give 3. Up to 64 bits
    // fScale keeps its initial value.
    fFixpt = FixptType::isa(element);
    // An integer wider than the target's widest one takes several target words once fixed-point
    // handling applies.
    if (IntegerType* i = IntegerType::cast(element); i && is_for_fixpt() && i->numBits() > 64)
        fScale = (i->numBits() + 63) / 64;
}

bool ZucTypeDesc::is_dynamic() const {
    return fMatrixType && DynamicMatrixType::isa(fMatrixType);
}

} // namespace CG::lowering
