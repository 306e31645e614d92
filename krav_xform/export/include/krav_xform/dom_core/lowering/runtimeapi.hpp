#pragma once
// Builders of the calls that generated code makes into its run-time libraries: the common part
// (LibraryAPI: the scope the prototypes go into and the types the calls use), the OpenMP interface
// (LibompAPI), the generated code's own run-time library (LibzubrtAPI), and the run-time type
// descriptor of a value (ZucTypeDesc). Each call is built for the function under construction; the
// functions it calls are declared once per scope, as prototypes without bodies.

#include <initializer_list>

#include "voxr/base/size64.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {
class CallExpr;
class Expr;
class Fcn;
class IntegerType;
class MatrixType;
class PointerType;
class Scope;
class StructType;
class Type;
class Var;
class VarExpr;
} // namespace CG

namespace CG::lowering {

class LibraryAPI : public TranslationCtx {
  public:
    explicit LibraryAPI(Scope* aScope);
    ~LibraryAPI() override;
    Scope* scope() const { return fScope; }

  protected:
    IntegerType* int32Type() const { return fInt32; }
    IntegerType* targetIntType() const { return fTargetInt; }
    IntegerType* targetUintType() const { return fTargetUint; }
    Type* constCharPtrType() const { return fConstCharPtr; }
    TypeFactory& types() { return fTypes; }
    // The scope's run-time function aName with these inputs and one output (none when aOutput is
    // null), declared on first use.
    Fcn* runtimeFcn(const char* aName, std::initializer_list<Type*> aInputs, Type* aOutput);
    // A call of aFcn in the function under construction.
    CallExpr* call(Fcn* aFcn, std::initializer_list<Expr*> aArgs);

  private:
    Scope* fScope;
    TypeFactory fTypes;
    IntegerType* fInt32;
    IntegerType* fTargetInt;
    IntegerType* fTargetUint;
    Type* fConstCharPtr;
};

// The OpenMP run-time functions.
class LibompAPI : private LibraryAPI {
  public:
    explicit LibompAPI(Scope* aScope) : LibraryAPI(aScope) {}
    ~LibompAPI() override = default;
    using LibraryAPI::scope;
    void setFcnUnderConstruction(Fcn* aFcn);
    CallExpr* call_omp_get_max_threads();
    CallExpr* call_omp_get_thread_num();
    // The lock is handed over by its address.
    CallExpr* call_omp_set_nest_lock(Var* aLock);
    CallExpr* call_omp_unset_nest_lock(Var* aLock);
};

// The generated code's run-time library: its fast stack record (whose thread-local storage is the
// field "tls"), the jump buffer of error capture, and the calls around parallel regions.
class LibzubrtAPI : public LibraryAPI {
  public:
    explicit LibzubrtAPI(Scope* aScope) : LibraryAPI(aScope) {}
    ~LibzubrtAPI() override = default;
    void setFcnUnderConstruction(Fcn* aFcn);
    StructType* getZubrtFastStackType();
    PointerType* getZubrtFastStackPtrType();
    Type* getJmpBufType();
    // Registers aJumpBuffer (its address) with the stack aStack.
    CallExpr* callSetJmpBuf(Expr* aStack, VarExpr* aJumpBuffer);
    // The thread's stack record: aStack's thread-local storage for thread aThreadNumber.
    CallExpr* call_zubrtAllocTLS(Expr* aStack, Expr* aThreadNumber);
    // The function whose call precedes a parallel region entered through the run time; its input is
    // the stack record's address.
    Fcn* zubrtEnterParallelRegionFcn();
};

// What the run time needs to know of a value's type.
class ZucTypeDesc {
  public:
    ZucTypeDesc(Type* aType, bool aForFixpt);
    Type* type() const { return fType; }
    MatrixType* matrixType() const { return fMatrixType; }
    bool is_dynamic() const;
    bool is_fixpt() const { return fFixpt; }
    bool is_scalar() const { return fNumDims == 0; }
    bool is_scaled() const { return fScale != 1; }
    int numDims() const { return fNumDims; }
    int scale() const { return fScale; }
    Size64 getLength() const { return fLength; }

  private:
    bool is_for_fixpt() const { return fFixpt || fForFixpt; }
    Type* fType;
    MatrixType* fMatrixType = nullptr;
    bool fFixpt = false;
    int fNumDims = 0;
    int fScale = 1;
    bool fForFixpt;
    Size64 fLength = 1;
};

} // namespace CG::lowering
