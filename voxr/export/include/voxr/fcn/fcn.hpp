#pragma once
// CG::Fcn: a function of the IR, a constant of function type. A function stands in its scope (the
// scope it was built in) like any symbol and lives in its pool. It owns:
//  - its io scope, a child of its scope named like the function: the inputs first, then the outputs,
//    in order (inputVar(i), outputVar(j));
//  - its local scope, the first child of the io scope, with every local variable (and nested scopes);
//  - its body, the control-flow graph (cfg(), null for a function without a body: a prototype, or
//    a function whose body is not built yet).
// Its type is the function type of its io variables and follows them (setTypeRehash).
//
// Destroy a function with cg_fcn_destroy (or destroy()): that removes its scopes and the function.
// Destroying the enclosing scope or the context takes them all as well.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voxr/base/intrinsic.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG {

class Cfg;
class FcnBuilder;

class Fcn : public FcnOrMethodConst, public CanHaveEffects {
  public:
    ~Fcn() override;
    const char* getTopClassName() const override { return "CG::Fcn"; }

    static bool isa(const CG_Obj* aObj) {
        return Const::isa(aObj) && static_cast<const Const*>(aObj)->kind() == TypeKind::Fcn;
    }
    static Fcn* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Fcn*>(aObj) : nullptr; }
    static const Fcn* cast(const CG_Obj* aObj) { return isa(aObj) ? static_cast<const Fcn*>(aObj) : nullptr; }

    FcnKind fcnKind() const { return static_cast<FcnKind>(fFcnKind); }
    FcnType* type() const { return static_cast<FcnType*>(Const::type()); }

    // The body; null until one is attached. The function owns its graph: attaching another graph
    // destroys the one it had (null detaches without destroying), and destroy() destroys it.
    Cfg* cfg() const { return fCfg; }
    void setCfg(Cfg* aCfg);
    // Gives up the graph without destroying it.
    Cfg* releaseCfg();

    Scope* ioScope() const { return fIoScope; }
    // The first child of the io scope: it is made right after the io scope and stays first.
    Scope* localScope() const { return fIoScope ? fIoScope->firstChild() : nullptr; }
    int numInputs() const { return fNumInputs; }
    int numOutputs() const { return fNumOutputs; }
    int numIoVars() const { return fNumInputs + fNumOutputs; }
    // The most io variables a function takes; one more is refused (KRAV_Exception).
    static constexpr int kMaxIoVars = 0xffff;
    Var* ioVar(int aIndex) const { return fIoVars[aIndex]; }
    Var* inputVar(int aIndex) const;
    Var* outputVar(int aIndex) const;
    Var* const* inputs() const { return fIoVars; }
    Var* const* outputs() const { return fIoVars + fNumInputs; }
    // Position among the inputs (outputs), or -1.
    int inputVarIndex(const Var* aVar) const;
    int outputVarIndex(const Var* aVar) const;
    Type* inputType(int aIndex) const { return inputVar(aIndex)->type(); }
    bool inputIsReadOnly(int aIndex) const { return inputVar(aIndex)->isReadOnly(); }

    bool isIoVar(const Var* aVar) const { return isInputVar(aVar) || isOutputVar(aVar); }
    bool isInputVar(const Var* aVar) const { return inputVarIndex(aVar) >= 0; }
    bool isOutputVar(const Var* aVar) const { return outputVarIndex(aVar) >= 0; }
    // In the local scope or a scope nested in it.
    bool isLocalVar(const Var* aVar) const;
    // Neither io nor local: a global or another function's variable.
    bool isNonLocalVar(const Var* aVar) const { return aVar && !isIoVar(aVar) && !isLocalVar(aVar); }

    // Adds an input after the last input (an output after the last output) and retypes the function.
    Var* addInput(Type* aType, const char* aName);
    Var* addOutput(Type* aType, const char* aName);
    // Adds an input at position aPosition among the inputs (0 to numInputs()) and retypes the function.
    Var* insertInput(int aPosition, Type* aType, const char* aName);
    // A new local variable; a null name is replaced by a fresh "tmp<n>" name.
    Var* createLocalVar(Type* aType, const char* aName);
    // As above, for a name that is already a string of the context (cgString's answer): it is not
    // looked up in the string table again.
    struct InternedName {
        const char* fText;
    };
    Var* createLocalVar(Type* aType, InternedName aName);
    Var* createTempVar(Type* aType) { return createTempVar(aType, nullptr); }
    Var* createTempVar(Type* aType, const char* aName);
    // A variable name that nothing the body can name has (no parameter, no local of any of the
    // function's scopes, no variable of an enclosing scope): aBase, else aBase_<n> for the least n > 0.
    const char* unusedVarName(const char* aBase) const;
    // Makes the type the function type of the io variables (after io variables changed type or count).
    void setTypeRehash();
    // Makes the first aNumInputs io variables the inputs and the rest the outputs (order kept), and retypes.
    void adjustIo(int aNumInputs);
    // Takes aVars (variables of the io scope, inputs first) as the io variables, and retypes. Variables
    // of the old list that are not in aVars stop being io variables (they stay in the io scope).
    void replaceIoVars(Var* const* aVars, int aNumInputs, int aNumOutputs);
    // Takes aType (a function type) as the function's type, as is.
    void retype(FcnType* aType) { setType(aType); }
    // A method of a class has a method type besides its function type: the class, the method kind and
    // the function type as the signature (null: a plain function).
    MethodType* methodType() const { return (fFlags & kHasSide) ? sideMethodType() : nullptr; }
    // Makes the function a method of that type (null: a plain function again); it takes the method
    // type's signature as its type. Later changes of the io variables carry over to the signature.
    void setMethodType(MethodType* aType);

    const char* banner() const { return (fFlags & kHasSide) ? sideBanner() : nullptr; }
    void setBanner(const char* aText);
    // A function with a body made bare in its context's own pool (no pool word before it).
    bool poolIsCtxs() const { return (fFlags & kPoolOfCtx) != 0; }
    bool isPrototype() const { return fcnKind() == HostPrototypeKind || fcnKind() == ExternalPrototypeKind; }
    bool isExternal() const { return fExternal; }
    bool isVariadic() const { return fVariadic; }

#define CG_FCN_FLAG(getter, setter, bit)                                                                     \
    bool getter() const {                                                                                    \
        return (fFlags & (bit)) != 0;                                                                        \
    }                                                                                                        \
    void setter(bool aOn = true) {                                                                           \
        const auto flags = aOn ? (fFlags | (bit)) : (fFlags & ~(bit));                                       \
        if (flags != fFlags)                                                                                 \
            fFlags = flags, cg_obj_note_shared_edit(this);                                                   \
    }
    CG_FCN_FLAG(isShared, setShared, 1u)
    CG_FCN_FLAG(isGlobalIndependent, setGlobalIndependent, 2u)
    CG_FCN_FLAG(hasStoreAddr, setStoreAddr, 4u)
    CG_FCN_FLAG(hasMoveBarrier, setHasMoveBarrier, 8u)
    CG_FCN_FLAG(isScalarKernel, setScalarKernel, 16u)
    CG_FCN_FLAG(isParallelExecution, setParallelExecution, 32u)
    CG_FCN_FLAG(isFoldingSuppressed, setFoldingSuppressed, 64u)
    CG_FCN_FLAG(isNoReturn, setNoReturn, 128u)
    CG_FCN_FLAG(isJrkFcn, setJrkFcn, 256u)
    CG_FCN_FLAG(isCevalCall, setCevalCall, 512u)
    CG_FCN_FLAG(isPrivateMarked, setPrivateMarked, 1024u)
#undef CG_FCN_FLAG

    // Summary of the function's effects (see voxr/fcn/effects.hpp, CanHaveEffects); a new function may have
    // every effect.
    int classicFcnLevel() const {
        return fClassicLevel != kLevelAside ? fClassicLevel : sideClassicLevel();
    }
    void setClassicFcnLevel(int aLevel) {
        if (aLevel >= 0 && aLevel < kLevelAside && fClassicLevel != kLevelAside)
            fClassicLevel = static_cast<std::uint8_t>(aLevel) & kLevelAside;
        else
            setSideClassicLevel(aLevel);
    }
    // Bytes of the local variables whose sizes are known at compile time; unknown if one is not.
    Size64 stackSize() const;

    // Removes the function from its scope and destroys it with its scopes and graph (destroying the
    // function any other way, or its enclosing scope, does the same).
    void destroy();

  protected:
    friend class FcnBuilder;
    // Made in aPool (new (aPool)): the function's own blocks come from the pool it lives in.
    Fcn(CG_Ctx* aCtx, FcnType* aType, FcnKind aKind, const char* aName, Scope* aScope, MemPool* aPool,
        bool aVariadic, bool aExternal);
    // Function constants are never shared: identity only.
    bool sameValue(const Const* aOther) const override {
        return aOther == this;
    }
    std::size_t valueHash() const override {
        return reinterpret_cast<std::size_t>(this);
    }

  private:
    friend class Var;
    friend class Scope;
    Var* insertIoVar(int aPosition, Type* aType, const char* aName);
    // aVar is going away: it leaves the io list, and the type follows unless the function goes too.
    void forgetIoVar(Var* aVar);
    // The io scope is going (with the local scope inside it).
    void forgetIoScope() { fIoScope = nullptr; }
    // Banners and method types are few: a function that has had one keeps both in a record of its
    // context beside it (the high bit of fFlags says so).
    static constexpr unsigned kHasSide = 1u << 15;
    // A function with a body made bare in its context's own pool (see IsPoolWorded).
    static constexpr unsigned kPoolOfCtx = 1u << 14;
    struct Side;
    Side* findSide() const;
    Side* makeSide();
    void dropSide();
    MethodType* sideMethodType() const;
    const char* sideBanner() const;
    // The classic level and the count of temporaries made (the next one's number) stay in the function's
    // own bits while they are small: levels below kLevelAside, counts below kTempsAside. Larger ones are
    // in the record beside it, and the bits say kLevelAside / kTempsAside from then on.
    static constexpr std::uint8_t kLevelAside = 0x1f;
    static constexpr std::uint8_t kTempsAside = 0xff;
    int sideClassicLevel() const;
    void setSideClassicLevel(int aLevel);
    int nextTempNumber() { return fTemps < kTempsAside - 1 ? fTemps++ : nextTempNumberAside(); }
    int nextTempNumberAside();
    // What the fresh names of temporaries count with.
    struct TempNumbers {
        Fcn* fFcn;
        int operator++(int) { return fFcn->nextTempNumber(); }
    };

    // The small fields first, in the room the effects' memento leaves after it. A scope of many small
    // functions holds one of these for each (see pool()); a signature has at most kMaxIoVars variables.
    std::uint8_t fFcnKind; // a FcnKind
    bool fVariadic : 1;
    bool fExternal : 1;
    bool fDestroying : 1 = false;
    std::uint8_t fClassicLevel : 5 = 0;
    std::uint8_t fTemps = 0;
    std::uint16_t fNumInputs = 0;
    std::uint16_t fNumOutputs = 0;
    std::uint16_t fIoCapacity = 0;
    std::uint16_t fFlags = 0;
    Scope* fIoScope = nullptr;
    Cfg* fCfg = nullptr;
    Var** fIoVars = nullptr; // inputs, then outputs
};

#define CG_FCN_CLASS(cls, base, test)                                                                        \
  public:                                                                                                    \
    static bool isa(const CG_Obj* aObj) {                                                                    \
        if (!Fcn::isa(aObj))                                                                                 \
            return false;                                                                                    \
        const int k = static_cast<const Fcn*>(aObj)->fcnKind();                                              \
        return test;                                                                                         \
    }                                                                                                        \
    static cls* cast(CG_Obj* aObj) {                                                                         \
        return isa(aObj) ? static_cast<cls*>(aObj) : nullptr;                                                \
    }                                                                                                        \
    static const cls* cast(const CG_Obj* aObj) {                                                             \
        return isa(aObj) ? static_cast<const cls*>(aObj) : nullptr;                                          \
    }                                                                                                        \
                                                                                                             \
  protected:                                                                                                 \
    friend class FcnBuilder;                                                                                 \
    using base::base;

// A function with a body in this IR (function kind 0).
class CoreFcn final : public Fcn {
    CG_FCN_CLASS(CoreFcn, Fcn, k == CoreFcnKind)
};

// Functions with a body are many (one for each of the model's functions) and take their pool's word; a
// pointer to any class above them may point at one.
template <> struct IsPoolWorded<CoreFcn> : std::true_type {};
template <> struct MayBePoolWorded<Fcn> : std::true_type {};
template <> struct MayBePoolWorded<FcnOrMethodConst> : std::true_type {};
template <> struct MayBePoolWorded<Const> : std::true_type {};

// A declared function whose body is elsewhere (kinds 1 and 2).
class CorePrototype final : public Fcn {
    CG_FCN_CLASS(CorePrototype, Fcn, k == HostPrototypeKind || k == ExternalPrototypeKind)
  public:
    using IsExternalFcnT = bool;
};

// Functions the IR knows by a code: intrinsics and library (algorithm) functions.
class IntrinsicOrLibraryFcn : public Fcn {
    CG_FCN_CLASS(IntrinsicOrLibraryFcn, Fcn, k == IntrinsicFcnKind || k == LibraryFcnKind)
  public:
    // The code of the intrinsic (see voxr/base/intrinsic.hpp) or of the library function.
    int code() const { return fCode; }
    void setCode(int aCode) { fCode = aCode; }

  private:
    int fCode = -1;
};

// A prototype standing for an intrinsic (see voxr/base/intrinsic.hpp) at given argument types. Each
// (intrinsic, function type) has one function per context, in the context's own scope.
class IntrinsicFcn final : public IntrinsicOrLibraryFcn {
    CG_FCN_CLASS(IntrinsicFcn, IntrinsicOrLibraryFcn, k == IntrinsicFcnKind)
  public:
    Intrinsic intrinsic() const { return Intrinsic::fromCode(code()); }
    // Min and max, which the core operations can replace.
    bool isaCoreReplacementFcn() const {
        return intrinsic() == Intrinsic::Min || intrinsic() == Intrinsic::Max;
    }
    // Whether a body in the IR realizes it (else the target provides it).
    bool isRealizedInIR() const { return fRealized; }
    void setRealizedInIR(bool aOn = true) { fRealized = aOn; }

    // The function of aIntrinsic with these inputs and output (null output: no output); made on first use.
    static IntrinsicFcn* lookup(CG_Ctx* aCtx, Intrinsic aIntrinsic, Type* const* aInputs, int aNumInputs,
                                Type* aOutput);
    // The usual signature at aType: the intrinsic's arity of aType, returning aType (bool for the
    // tests isinf, isnan and isfinite; frexp takes an int32 pointer, ldexp an int32).
    static IntrinsicFcn* lookup(CG_Ctx* aCtx, Intrinsic aIntrinsic, Type* aType);
    // The number of arguments of the usual signature.
    static int arity(Intrinsic aIntrinsic);
    // The effects a new function of aIntrinsic with these inputs starts with. The math intrinsics
    // compute their result from their arguments alone; what goes in through a pointer (the exponent of
    // frexp, the results of sincos) is written there, and the integer forms of rem, mod and fmod may
    // divide by zero or overflow (the smallest integer by -1) as their divisions do.
    static unsigned defaultEffects(Intrinsic aIntrinsic, Type* const* aInputs, int aNumInputs);

  private:
    bool fRealized = false;
};

// The code of a library (algorithm) function: checks, size declarations, table lookups ...
class AlgorithmIntrinsic {
  public:
    enum IntrinsicEnum : int {
        None = -1,
        // Prelookups: the index (and fraction) of an input among breakpoints.
        Prelookup = 14,
        PrelookupFraction = 15,
        // Table lookups, in all their forms.
        LookupTable1D = 27,
        LookupTable2D = 28,
        LookupTableND = 29,
        InterpolationND = 30,
        LookupTableDynamic = 31,
        DirectLookupND = 32,
    };
    constexpr AlgorithmIntrinsic(int aCode = None) : fCode(aCode) {}
    constexpr int code() const { return fCode; }
    constexpr bool operator==(const AlgorithmIntrinsic&) const = default;
    constexpr bool operator==(int aCode) const { return fCode == aCode; }

    constexpr bool isTableLookup() const { return fCode >= LookupTable1D && fCode <= DirectLookupND; }
    constexpr bool isPrelookup() const { return fCode == Prelookup || fCode == PrelookupFraction; }

  private:
    int fCode;
};

// What the generator knows of a library function's algorithm: a count (of breakpoint sets, say) and
// named unsigned properties ("IndexSearchMethod", "RndMeth", ...). The property list may be absent.
class AlgorithmFcnInfo {
  public:
    using Property = std::pair<std::string, std::uint32_t>;

    explicit AlgorithmFcnInfo(unsigned aCount = 0) : fCount(aCount) {}
    unsigned count() const { return fCount; }
    // The property list; null when the information has none.
    const std::vector<Property>* internals() const { return fHasInternals ? &fProperties : nullptr; }
    // Adds a property (and so the list); a name given twice keeps its first value.
    void addProperty(const std::string& aName, std::uint32_t aValue);
    // The index of the property aName in the list, -1 when it is not there.
    int getAInterIdx(const std::string& aName) const;
    // The value at aIndex; an index outside the list is an internal failure (asserted) and reads 0.
    std::uint32_t value(int aIndex) const;

  private:
    unsigned fCount;
    bool fHasInternals = false;
    std::vector<Property> fProperties;
};

// A prototype standing for a library function at given argument types; one per (code, function
// type) and context, in the context's own scope.
class LibraryFcn final : public IntrinsicOrLibraryFcn {
    CG_FCN_CLASS(LibraryFcn, IntrinsicOrLibraryFcn, k == LibraryFcnKind)
  public:
    AlgorithmIntrinsic intrinsic() const { return AlgorithmIntrinsic(code()); }
    // aName names the function when it is made; a later lookup of the same code and types returns it.
    static LibraryFcn* lookup(CG_Ctx* aCtx, AlgorithmIntrinsic aCode, const char* aName, Type* const* aInputs,
                              int aNumInputs, Type* aOutput);
    // The algorithm information, null when the function carries none. A function declared with its own
    // information (FcnBuilder of kind LibraryFcnKind) is its own and not shared by lookup.
    const AlgorithmFcnInfo* algorithmInfo() const { return fInfo; }
    // The context keeps the information as long as it lives.
    void setAlgorithmInfo(std::unique_ptr<AlgorithmFcnInfo> aInfo);

  private:
    const AlgorithmFcnInfo* fInfo = nullptr;
};
#undef CG_FCN_CLASS

// Builds a function: the function and its scopes exist from the start, io variables are added in
// any order (inputs stay before outputs) and create() completes the type and hands the function out.
class FcnBuilder {
  public:
    // aPool null takes aScope's pool.
    FcnBuilder(Scope* aScope, const char* aName, MemPool* aPool = nullptr, FcnKind aKind = CoreFcnKind,
               FcnType::IsVariadicT aVariadic = false, CorePrototype::IsExternalFcnT aExternal = false);

    Var* createInput(Type* aType, const char* aName = nullptr) { return fFcn->addInput(aType, aName); }
    Var* createOutput(Type* aType, const char* aName = nullptr) { return fFcn->addOutput(aType, aName); }
    void setStoreAddr(bool aOn = true) { fFcn->setStoreAddr(aOn); }
    void setGlobalIndependent(bool aOn = true) { fFcn->setGlobalIndependent(aOn); }
    void setEffectsMemento(unsigned aMemento) { fFcn->setEffectsMemento(aMemento); }
    Fcn* fcn() const { return fFcn; }
    Fcn* create();

  private:
    Fcn* fFcn;
};

} // namespace CG

// C-style access.
CG::Fcn* cg_fcn(CG_Obj* aObj);
CG::Cfg* cg_fcn_cfg(const CG::Fcn* aFcn);
CG::Scope* cg_fcn_local_scope(const CG::Fcn* aFcn);
CG::Scope* cg_fcn_io_scope(const CG::Fcn* aFcn);
int cg_fcn_ninputs(const CG::Fcn* aFcn);
int cg_fcn_noutputs(const CG::Fcn* aFcn);
CG::Var* cg_fcn_input(const CG::Fcn* aFcn, int aIndex);
CG::Var* cg_fcn_output(const CG::Fcn* aFcn, int aIndex);
bool cg_fcn_is_noreturn(const CG::Fcn* aFcn);
bool cg_fcn_is_jrk_fcn(const CG::Fcn* aFcn);
void cg_fcn_mark_returns(CG::Fcn* aFcn, bool aReturns);
void cg_fcn_destroy(CG::Fcn* aFcn);
// Appends an input and retypes the function; the last argument is accepted for the callers' form.
CG::Var* cg_fcn_add_input_parameter(CG::Fcn* aFcn, CG::Type* aType, const char* aName, int aFlags = 0);
// Makes the first aNumInputs io variables the inputs and the rest the outputs, and retypes.
void cg_fcn_adjust_type_based_on_io(CG::Fcn* aFcn, int aNumInputs);
CG::Var* cg_fcn_create_temp_var(CG::Fcn* aFcn, CG::Type* aType);
// A temporary with the given name (made fresh if taken); a null type is allowed.
CG::Var* cg_fcn_create_named_may_be_untyped_temp_var(CG::Fcn* aFcn, const char* aName, CG::Type* aType);
// Construction in steps: start, add inputs and outputs, end (which completes the type).
CG::Fcn* cg_fcn_create_start2(CG_Ctx* aCtx, const char* aName, CG::Scope* aScope);
CG::Fcn* cg_fcn_create_start_ext(CG_Ctx* aCtx, const char* aName, CG::Scope* aScope, int aFcnKind,
                                 bool aVariadic, bool aExternal);
CG::Var* cg_fcn_create_add_input(CG::Fcn* aFcn, CG::Type* aType, const char* aName);
CG::Var* cg_fcn_create_add_output(CG::Fcn* aFcn, CG::Type* aType, const char* aName);
CG::Fcn* cg_fcn_create_end(CG::Fcn* aFcn);
// An empty function with no inputs and no outputs (a body-less core function) named aName in aScope.
CG::Fcn* cg_const_void_void_function_create(CG_Ctx* aCtx, CG::Scope* aScope, const char* aName);
