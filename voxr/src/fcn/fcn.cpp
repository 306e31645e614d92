/*
 * Keeps a function's variables, type, graph and rarely needed extras together. The io variables
 * sit in one array, inputs before outputs, and each knows its position there; after a change to
 * the list, setTypeRehash derives the function type from the variables again. FcnBuilder makes the
 * function and nests a local scope inside its io scope, and inputs and outputs are added after
 * that. The intrinsic and library lookups use the same builder but keep one function per code and
 * type in an index of the context. The cg_ functions at the end wrap these methods.
 */
#include "voxr/fcn/fcn.hpp"

#include <algorithm>
#include <string>

#include "../base/ctxinternals.hpp"
#include "../type/scratcharray.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

namespace {
constexpr const char* kFcnPath = "voxr/export/include/voxr/fcn/fcn";

// The same packing as EffectTools::setStatus, for a word that belongs to no object yet.
unsigned withStatus(unsigned aMemento, Effect::Kind aKind, unsigned aStatus) {
    const unsigned shift = 3u * static_cast<unsigned>(aKind);
    return (aMemento & ~(7u << shift)) | ((aStatus & 7u) << shift);
}

// A name of aScope's context not yet used in aScope: aBase, else aBase<n>.
template <class Counter> const char* freshName(CG_Ctx* aCtx, Scope* aScope, const char* aBase, Counter aCounter) {
    // A free base name is used as it is, and no number is spent on it.
    if (aBase && !aScope->findByName(aBase))
        return aCtx->cgString(aBase);
    const std::string base = aBase ? std::string(aBase) + "_" : std::string("tmp");
    for (;;) {
        // With base "x" taken and the counter at 4, the names tried are x_4, x_5 and so on;
        // without a base they are tmp4, tmp5. A number that was tried is not tried again, so the
        // loop moves forward.
        const std::string n = base + std::to_string(aCounter++);
        if (!aScope->findByName(n.c_str()))
            return aCtx->cgString(n);
    }
}
} // namespace

// The function is not usable yet after this: FcnBuilder still has to link it into its scope and
// give it its io and local scopes.
Fcn::Fcn(CG_Ctx* aCtx, FcnType* aType, FcnKind aKind, const char* aName, Scope* aScope, MemPool* aPool,
         bool aVariadic, bool aExternal)
    : FcnOrMethodConst(aCtx, aType, aName, aScope, true), CanHaveEffects(EffectTools::defaultFcnMemento(), true),
      fFcnKind(static_cast<std::uint8_t>(aKind)), fVariadic(aVariadic), fExternal(aExternal) {
    static_cast<void>(aPool); // it is pool()
}

Var* Fcn::inputVar(int aIndex) const {
    if (aIndex < 0 || aIndex >= fNumInputs) {
        client_assertion_failed(kFcnPath, __LINE__, "aIndex >= 0 && aIndex < numInputs()");
        return nullptr;
    }
    return fIoVars[aIndex];
}

Var* Fcn::outputVar(int aIndex) const {
    if (aIndex < 0 || aIndex >= fNumOutputs) {
        client_assertion_failed(kFcnPath, __LINE__, "aIndex >= 0 && aIndex < numOutputs()");
        return nullptr;
    }
    // With 2 inputs, output 0 is entry 2 of the array.
    return fIoVars[fNumInputs + aIndex];
}

// Io variables know their position, so these answer without a search.
// The position first: most variables asked about are no function's inputs or outputs.
int Fcn::inputVarIndex(const Var* aVar) const {
    const int p = aVar ? aVar->ioPosition() : -1;
    // The position alone proves nothing, since another function's variable can have the same one.
    // The entry must be this very variable, and it must still live in this function's io scope.
    return p >= 0 && p < fNumInputs && fIoVars[p] == aVar && aVar->scope() == fIoScope ? p : -1;
}

int Fcn::outputVarIndex(const Var* aVar) const {
    const int p = aVar ? aVar->ioPosition() : -1;
    return p >= fNumInputs && p < numIoVars() && fIoVars[p] == aVar && aVar->scope() == fIoScope ? p - fNumInputs : -1;
}

// Walks from the variable's scope outwards. The local scope is a child of the io scope, so
// reaching the io scope first means an input or output, and the search can stop. Variables in
// scopes nested inside the local one count as local.
bool Fcn::isLocalVar(const Var* aVar) const {
    const Scope* local = localScope();
    if (!aVar || !local)
        return false;
    for (const Scope* s = aVar->scope(); s; s = s->parent()) {
        if (s == local)
            return true;
        if (s == fIoScope)
            return false;
    }
    return false;
}

// A scope of many small functions holds one for each (with its pool's word where it has one).
static_assert(sizeof(CoreFcn) <= 112, "a function's record");

// Data that few functions need, kept outside the function so that its own record stays small.
// makeSide creates it on first need, findSide looks it up in a table of the context and dropSide
// gives it back.
struct Fcn::Side {
    // The caller's pointer, not a copy, so the text must live as long as it can be read.
    const char* fBanner;
    MethodType* fMethodType;
    int fClassicLevel, fTempCount; // those the function's own bits cannot hold
};

namespace {
// The io array is a sized block of the function's pool: the function knows its capacity, so the
// array needs no header. It starts with room for three (24 bytes), a small function's signature.
Var** newIoArray(const Fcn* aFcn, int aCapacity) {
    return static_cast<Var**>(mempool_alloc_sized(aFcn->pool(), sizeof(Var*) * aCapacity));
}
// The block has no header, so it must be returned with the same capacity it was allocated with.
// Both arguments are references so that the function's members are reset along with it.
void freeIoArray(const Fcn* aFcn, Var**& aVars, std::uint16_t& aCapacity) {
    if (aVars)
        mempool_recycle_sized(aFcn->pool(), aVars, sizeof(Var*) * aCapacity);
    aVars = nullptr;
    aCapacity = 0;
}
} // namespace

// Makes the variable and puts it into the scope and the array, but touches neither the counts nor
// the type. The caller raises the right count afterwards and then calls setTypeRehash.
Var* Fcn::insertIoVar(int aPosition, Type* aType, const char* aName) {
    const int n = numIoVars();
    if (n >= kMaxIoVars)
        KRAV_Exception::throwBasic("a function of more io variables than it can list");
    if (n == fIoCapacity) {
        // The room grows from 3 to 6 to 12 and so on, up to kMaxIoVars. The limit was tested
        // above, so the new capacity is larger than n.
        const int capacity = fIoCapacity ? std::min(fIoCapacity * 2, kMaxIoVars) : 3;
        Var** vars = newIoArray(this, capacity);
        for (int i = 0; i < n; ++i)
            vars[i] = fIoVars[i];
        freeIoArray(this, fIoVars, fIoCapacity);
        fIoVars = vars;
        fIoCapacity = static_cast<std::uint16_t>(capacity);
    }
    // The same answer decides how the memory is obtained and whether the variable is marked as
    // being in the context's pool, so both steps must use this one value.
    const bool bare = fIoScope->poolIsCtxs();
    Var* v = new (poolWordedNew(fIoScope->pool(), sizeof(Var), bare)) Var(ctx(), aType, aName ? ctx()->cgString(aName) : nullptr);
    if (bare)
        v->markPoolOfCtx(ctx());
    // Keeps the io scope's symbols in the order of the array. TypeFactory::fcnType relies on that
    // order when it reads a signature from an io scope.
    fIoScope->insertInternedAfter(aPosition - 1, v);
    // Goes from the end down so that no entry is overwritten before it has moved. Inserting at 1
    // into a, b, c moves c to 3, then b to 2. Each moved variable must learn its new position, or
    // the index lookups would no longer find it.
    for (int i = n; i > aPosition; --i) {
        fIoVars[i] = fIoVars[i - 1];
        fIoVars[i]->setIoPosition(i);
    }
    fIoVars[aPosition] = v;
    v->setIoPosition(aPosition);
    cg_obj_created(v);
    return v;
}

// Takes a variable out of the list without destroying it.
void Fcn::forgetIoVar(Var* aVar) {
    const int p = aVar->ioPosition();
    aVar->setIoPosition(-1);
    // The variable may have been dropped from the list already, or its place given to another;
    // then there is nothing to close up.
    if (p < 0 || p >= numIoVars() || fIoVars[p] != aVar)
        return;
    for (int i = p; i + 1 < numIoVars(); ++i) {
        fIoVars[i] = fIoVars[i + 1];
        fIoVars[i]->setIoPosition(i);
    }
    // The counts change only after the shift, whose bound depends on them. With inputs a, b and
    // output y, forgetting b moves y to position 1 and leaves one input, so y is still output 0.
    if (p < fNumInputs)
        --fNumInputs;
    else
        --fNumOutputs;
    // A function being destroyed needs no new type, and its variables may go one by one.
    if (!fDestroying)
        setTypeRehash();
}

Var* Fcn::addInput(Type* aType, const char* aName) {
    // A new input goes behind the last input and so before the outputs, which all move up by one.
    Var* v = insertIoVar(fNumInputs, aType, aName);
    // The count is raised after the insertion, which works from the old one, and before the type
    // is rebuilt from the new one.
    ++fNumInputs;
    setTypeRehash();
    return v;
}

Var* Fcn::insertInput(int aPosition, Type* aType, const char* aName) {
    // A position equal to the number of inputs is allowed and appends.
    if (aPosition < 0 || aPosition > fNumInputs) {
        client_assertion_failed(kFcnPath, __LINE__, "aPosition >= 0 && aPosition <= numInputs()");
        return nullptr;
    }
    Var* v = insertIoVar(aPosition, aType, aName);
    ++fNumInputs;
    setTypeRehash();
    return v;
}

Var* Fcn::addOutput(Type* aType, const char* aName) {
    Var* v = insertIoVar(numIoVars(), aType, aName);
    ++fNumOutputs;
    setTypeRehash();
    return v;
}

Var* Fcn::createLocalVar(Type* aType, const char* aName) {
    return createLocalVar(aType, InternedName{aName ? ctx()->cgString(aName) : nullptr});
}

// A given name must already be a string of the context and is used without looking for duplicates.
// Only a missing name is replaced by a numbered one. createTempVar, in contrast, treats its name
// as a wish and numbers it when it is taken.
Var* Fcn::createLocalVar(Type* aType, InternedName aName) {
    Scope* local = localScope();
    const char* name = aName.fText ? aName.fText : freshName(ctx(), local, nullptr, TempNumbers{this});
    Var* v = local->createInterned<Var>(ctx(), aType, name);
    cg_obj_created(v);
    return v;
}

namespace {
// Looks through the scope and the scopes nested in it, so that a name found free clashes with
// nothing further in.
bool localNameTaken(const Scope* aScope, const char* aName) {
    if (aScope->findByName(aName, CG_VAR))
        return true;
    for (const Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        if (localNameTaken(c, aName))
            return true;
    return false;
}
} // namespace

// Looks in the tree of local scopes and in that of the io scope. For "x" it tries x, x_1, x_2 and
// so on, without using up the function's temporary numbers. The name is not reserved: asking twice
// without creating a variable gives the same answer.
const char* Fcn::unusedVarName(const char* aBase) const {
    const std::string base = aBase ? aBase : "v";
    auto taken = [&](const std::string& aName) {
        return (localScope() && localNameTaken(localScope(), aName.c_str())) ||
               (fIoScope && fIoScope->treeFindByName(aName.c_str(), CG_VAR));
    };
    if (!taken(base))
        return ctx()->cgString(base.c_str());
    for (int n = 1;; ++n)
        if (const std::string name = base + "_" + std::to_string(n); !taken(name))
            return ctx()->cgString(name.c_str());
}

Var* Fcn::createTempVar(Type* aType, const char* aName) {
    Scope* local = localScope();
    Var* v = local->createInterned<Var>(ctx(), aType, freshName(ctx(), local, aName, TempNumbers{this}));
    v->setIsTemp(true); // a new variable: no graph refers to it yet
    cg_obj_created(v);
    return v;
}

// Builds the type from the current types of the io variables. Methods here that change the list
// call it at the end; code that changes the list by other means has to call it too.
void Fcn::setTypeRehash() {
    ScratchArray<Type*> in(ctx()->pool0(), fNumInputs), out(ctx()->pool0(), fNumOutputs);
    for (int i = 0; i < fNumInputs; ++i)
        in[i] = fIoVars[i]->type();
    for (int j = 0; j < fNumOutputs; ++j)
        out[j] = fIoVars[fNumInputs + j]->type();
    setType(TypeFactory(ctx()).fcnType(in.data(), fNumInputs, out.data(), fNumOutputs, fVariadic));
    // A method type carries the function type as its signature. When the two part, a method type
    // of the same class and kind is made for the new signature.
    if (MethodType* m = methodType(); m && m->signature() != type())
        findSide()->fMethodType = TypeFactory(ctx()).methodType(m->owningClass(), type(), m->methodKind());
}

void Fcn::setMethodType(MethodType* aType) {
    if (aType == methodType())
        return;
    // Clearing the method type of a function that has no side record does not create one.
    if (aType || findSide())
        (findSide() ? findSide() : makeSide())->fMethodType = aType;
    // The function takes over the method's signature as its type. The io variables are not
    // touched, so the next setTypeRehash goes back to what they say.
    if (aType && aType->signature() && aType->signature() != type())
        setType(aType->signature());
    cg_obj_note_shared_edit(this);
}

// Replaces the whole list. Variables are neither moved between scopes nor destroyed, so those
// passed in should live in this function's io scope, or inputVarIndex and outputVarIndex will not
// know them.
void Fcn::replaceIoVars(Var* const* aVars, int aNumInputs, int aNumOutputs) {
    const int n = aNumInputs + aNumOutputs;
    if (n > kMaxIoVars)
        KRAV_Exception::throwBasic("a function of more io variables than it can list");
    // The old positions are cleared before the new ones are set. A variable in both lists then
    // ends with its new position, and one that was dropped ends with -1.
    for (int i = 0; i < numIoVars(); ++i)
        fIoVars[i]->setIoPosition(-1);
    if (n > fIoCapacity) {
        // Nothing is copied from the old array, as the loop below fills all n entries.
        Var** vars = newIoArray(this, n);
        freeIoArray(this, fIoVars, fIoCapacity);
        fIoVars = vars;
        fIoCapacity = static_cast<std::uint16_t>(n);
    }
    for (int i = 0; i < n; ++i) {
        fIoVars[i] = aVars[i];
        aVars[i]->setIoPosition(i);
    }
    fNumInputs = static_cast<std::uint16_t>(aNumInputs);
    fNumOutputs = static_cast<std::uint16_t>(aNumOutputs);
    setTypeRehash();
}

// Moves only the border between inputs and outputs. Three variables added as inputs become 2
// inputs and 1 output with aNumInputs 2, the last one being output 0.
void Fcn::adjustIo(int aNumInputs) {
    const int total = numIoVars();
    if (aNumInputs < 0 || aNumInputs > total) {
        client_assertion_failed(kFcnPath, __LINE__, "aNumInputs >= 0 && aNumInputs <= numIoVars()");
        return;
    }
    fNumInputs = static_cast<std::uint16_t>(aNumInputs);
    fNumOutputs = static_cast<std::uint16_t>(total - aNumInputs);
    setTypeRehash();
}

namespace {
Size64 scopeTreeSize(const Scope* aScope) {
    Size64 total = 0;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Var* v = Var::cast(s))
            total = total + (v->type() ? v->type()->compileTimeSize() : Size64::unknown());
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        total = total + scopeTreeSize(c);
    return total;
}
} // namespace

// Adds up the variables of the local scope and of the scopes in it. Inputs and outputs are not
// counted, and neither is padding between variables.
Size64 Fcn::stackSize() const {
    return localScope() ? scopeTreeSize(localScope()) : Size64(0);
}

void Fcn::setCfg(Cfg* aCfg) {
    // Setting the same graph again must do nothing, or the graph would be destroyed just below and
    // then kept.
    if (aCfg == fCfg)
        return;
    // The old graph is destroyed only when another takes its place. Passing null merely lets go of
    // it.
    if (fCfg && aCfg)
        Cfg::destroy(fCfg);
    fCfg = aCfg;
    if (aCfg)
        aCfg->setFcn(this);
    if (CG_Ctx* c = ctx())
        c->noteGraphEdit();
}

// Hands the graph to the caller, who has to destroy it or give it to a function. The link back to
// this function is cut, and the destructor will no longer touch the graph.
Cfg* Fcn::releaseCfg() {
    Cfg* c = fCfg;
    fCfg = nullptr;
    if (c)
        c->setFcn(nullptr);
    if (CG_Ctx* x = ctx())
        x->noteGraphEdit();
    return c;
}

Fcn::~Fcn() {
    // Set first, so that variables leaving the list from here on do not rebuild the type.
    fDestroying = true;
    if (IntrinsicOrLibraryFcn::isa(this)) {
        // The context's index would otherwise hand out a dead function on the next lookup. The key
        // is not kept in the function, so the entry is searched by value; the loop must end after
        // erase, which invalidates the iterator.
        auto& index = ctx()->internals().intrinsicFcns;
        for (auto it = index.begin(); it != index.end(); ++it)
            if (it->second == this) {
                index.erase(it);
                break;
            }
    }
    // The io variables still listed are alive (a dying one leaves the list); they stop reporting here.
    for (int i = 0; i < numIoVars(); ++i)
        fIoVars[i]->setIoPosition(-1);
    // The graph goes before the scopes, since its nodes refer to variables that live in them.
    if (fCfg) {
        Cfg::destroy(fCfg);
        fCfg = nullptr;
    }
    // An io scope that went first (a scope being destroyed destroys its children before its symbols)
    // has told the function so.
    if (fIoScope && fIoScope->fcn() == this)
        cg_scope_destroy(fIoScope);
    fIoScope = nullptr;
    freeIoArray(this, fIoVars, fIoCapacity);
    if (fFlags & kHasSide)
        dropSide();
}

// ---------------------------------------------------------------- the record beside the function

// Only a function with the mark finds a record: an entry left by one whose pool went without its
// destructors is written over by makeSide.
Fcn::Side* Fcn::findSide() const {
    if (!(fFlags & kHasSide))
        return nullptr;
    const auto* table = ctx()->internals().symbolSides;
    const auto* e = table ? table->getEntry(this) : nullptr;
    return e ? static_cast<Side*>(e->fValue) : nullptr;
}

// This does not look for an existing record, so call it only when findSide gives null; otherwise
// the old record is lost from the table.
Fcn::Side* Fcn::makeSide() {
    auto*& table = ctx()->internals().symbolSides;
    if (!table)
        table = new (ctx()->pool0()) IdMap<const CG_Obj*, void*>(ctx()->pool0());
    auto* s = static_cast<Side*>(mempool_alloc_sized(pool(), sizeof(Side)));
    // The pool gives raw memory and no constructor runs, so each field is set by hand. A field
    // added to Side needs a line here.
    s->fBanner = nullptr, s->fMethodType = nullptr;
    s->fClassicLevel = 0, s->fTempCount = 0;
    table->put(this, s);
    // Without this mark findSide would not even look into the table.
    fFlags |= kHasSide;
    return s;
}

void Fcn::dropSide() {
    if (Side* s = findSide()) {
        ctx()->internals().symbolSides->remove(this);
        mempool_recycle_sized(pool(), s, sizeof(Side));
    }
    fFlags &= ~kHasSide;
}

MethodType* Fcn::sideMethodType() const {
    const Side* s = findSide();
    return s ? s->fMethodType : nullptr;
}

const char* Fcn::sideBanner() const {
    const Side* s = findSide();
    return s ? s->fBanner : nullptr;
}

void Fcn::setBanner(const char* aText) {
    // A null text does not create a record just to hold nothing.
    if (aText || findSide())
        (findSide() ? findSide() : makeSide())->fBanner = aText;
}

// A function in a scope is destroyed through that scope, so that the scope does not keep it in its
// list. One without a scope is deleted directly.
void Fcn::destroy() {
    if (Symbol::scope())
        Symbol::scope()->destroySymbol(this);
    else
        poolDelete(this);
}

// ---------------------------------------------------------------- FcnBuilder

FcnBuilder::FcnBuilder(Scope* aScope, const char* aName, MemPool* aPool, FcnKind aKind,
                       FcnType::IsVariadicT aVariadic, CorePrototype::IsExternalFcnT aExternal) {
    CG_Ctx* ctx = aScope->ctx();
    MemPool* pool = aPool ? aPool : aScope->pool();
    const char* name = aName ? ctx->cgString(aName) : nullptr;
    // The signature starts empty. It grows as inputs and outputs are added, and create brings the
    // type in line with them.
    FcnType* type = TypeFactory(ctx).fcnType(nullptr, 0, nullptr, 0, aVariadic);
    switch (aKind) {
    case HostPrototypeKind:
    case ExternalPrototypeKind:
        fFcn = new (pool) CorePrototype(ctx, type, aKind, name, aScope, pool, aVariadic, aExternal);
        break;
    case IntrinsicFcnKind:
        fFcn = new (pool) IntrinsicFcn(ctx, type, aKind, name, aScope, pool, aVariadic, aExternal);
        break;
    case LibraryFcnKind:
        fFcn = new (pool) LibraryFcn(ctx, type, aKind, name, aScope, pool, aVariadic, aExternal);
        break;
    default:
        // A kind outside the known ones is reported and then built as a core function, so the
        // builder has a function in either case.
        if (aKind != CoreFcnKind)
            client_assertion_failed(kFcnPath, __LINE__, "aKind >= CoreFcnKind && aKind <= LibraryFcnKind");
        const bool bare = pool == ctx->pool0();
        fFcn = new (poolWordedNew(pool, sizeof(CoreFcn), bare)) CoreFcn(ctx, type, CoreFcnKind, name, aScope, pool, aVariadic, aExternal);
        if (bare)
            fFcn->fFlags |= Fcn::kPoolOfCtx;
        break;
    }
    aScope->link(aScope->last(), fFcn, false); // the name is the context's already
    // The io scope has the function's name and sits in aScope; the local scope sits inside it.
    // isLocalVar depends on this nesting.
    fFcn->fIoScope = Scope::createInterned(ctx, aScope, name, pool);
    fFcn->fIoScope->fIsIo = true;
    Scope::createInterned(ctx, fFcn->fIoScope, ctx->cgString("local"), fFcn->fIoScope->pool())->setIsLocalScope(true);
    // Called once both scopes exist, so that the whole tree learns its function.
    fFcn->fIoScope->treeSetFcn(fFcn);
    cg_obj_created(fFcn);
}

Fcn* FcnBuilder::create() {
    fFcn->setTypeRehash();
    return fFcn;
}

// ---------------------------------------------------------------- intrinsic functions

int IntrinsicFcn::arity(Intrinsic aIntrinsic) {
    switch (aIntrinsic.value()) {
    case Intrinsic::GetNaN:
    case Intrinsic::GetInf:
    case Intrinsic::GetMinusInf:
        return 0;
    case Intrinsic::Min:
    case Intrinsic::Max:
    case Intrinsic::Rem:
    case Intrinsic::Pow:
    case Intrinsic::Fmod:
    case Intrinsic::Atan2:
    case Intrinsic::Frexp:
    case Intrinsic::Ldexp:
    case Intrinsic::CopySign:
    case Intrinsic::MuMod:
    case Intrinsic::Hypot:
        return 2;
    case Intrinsic::Saturate:
        return 3;
    // An intrinsic not listed above is taken to have one operand.
    default:
        return 1;
    }
}

// An intrinsic starts with no effects and gains them from its code and operand types. Rem on int32
// may fail on a zero divisor and on the smallest integer divided by -1; Rem on doubles gets
// neither effect. A pointer operand counts as written through. An invalid code gets the cautious
// default of an ordinary function.
unsigned IntrinsicFcn::defaultEffects(Intrinsic aIntrinsic, Type* const* aInputs, int aNumInputs) {
    if (!aIntrinsic.isValid())
        return EffectTools::defaultFcnMemento();
    unsigned m = EffectTools::generateMemento(Effect::kAllEffects, Effect::NEVER);
    // Frexp and sincos hand results out through their pointer operands whatever the operands' types say.
    if (aIntrinsic == Intrinsic::Frexp || aIntrinsic == Intrinsic::SinCos)
        m = withStatus(m, Effect::WritesThroughParam, Effect::THROUGH_PARAM);
    bool integerDivision = false;
    const bool divides =
        aIntrinsic == Intrinsic::Rem || aIntrinsic == Intrinsic::MuMod || aIntrinsic == Intrinsic::Fmod;
    for (int i = 0; i < aNumInputs; ++i) {
        if (PointerType::isa(aInputs[i]))
            m = withStatus(m, Effect::WritesThroughParam, Effect::THROUGH_PARAM);
        if (divides && IntegerType::isa(aInputs[i]))
            integerDivision = true;
    }
    if (integerDivision) {
        m = withStatus(m, Effect::DivideByZero, Effect::ON_ERROR);
        m = withStatus(m, Effect::MinIntDivNegOne, Effect::ON_ERROR);
    }
    return m;
}

// Gives the same function for the same code and signature, and creates it in the context's scope
// on first use. A null aOutput means a function without outputs.
IntrinsicFcn* IntrinsicFcn::lookup(CG_Ctx* aCtx, Intrinsic aIntrinsic, Type* const* aInputs, int aNumInputs,
                                   Type* aOutput) {
    if (!aIntrinsic.isValid()) {
        client_assertion_failed(kFcnPath, __LINE__, "aIntrinsic.isValid()");
        return nullptr;
    }
    TypeFactory tf(aCtx);
    FcnType* type = tf.fcnType(aInputs, aNumInputs, &aOutput, aOutput ? 1 : 0);
    auto& index = aCtx->internals().intrinsicFcns;
    // The key holds the type's address, so sharing depends on the factory returning one object for
    // equal signatures.
    const auto key = std::make_pair(static_cast<int>(aIntrinsic.code()), static_cast<const void*>(type));
    auto it = index.find(key);
    if (it != index.end())
        return static_cast<IntrinsicFcn*>(it->second);
    FcnBuilder b(aCtx->ctxScope(), aIntrinsic.name(), nullptr, IntrinsicFcnKind, false, true);
    for (int i = 0; i < aNumInputs; ++i)
        b.createInput(aInputs[i], aNumInputs == 1 ? "x" : cg_string_createf(aCtx, "x%d", i + 1));
    if (aOutput)
        b.createOutput(aOutput, "y");
    // The builder makes an IntrinsicFcn for this kind, which is what allows the cast.
    auto* f = static_cast<IntrinsicFcn*>(b.create());
    f->setCode(static_cast<int>(aIntrinsic.code()));
    f->setEffectsMemento(defaultEffects(aIntrinsic, aInputs, aNumInputs));
    index.emplace(key, f);
    return f;
}

// Derives the whole signature from one type. For double, Pow becomes (double, double) to double,
// Ldexp (double, int32) to double, and IsNaN takes a double and gives a boolean. The array has
// three entries because no arity is larger.
IntrinsicFcn* IntrinsicFcn::lookup(CG_Ctx* aCtx, Intrinsic aIntrinsic, Type* aType) {
    TypeFactory tf(aCtx);
    Type* in[3] = {aType, aType, aType};
    if (aIntrinsic == Intrinsic::Frexp)
        in[1] = tf.pointerType(tf.sint32T());
    else if (aIntrinsic == Intrinsic::Ldexp)
        in[1] = tf.sint32T();
    const bool isTest =
        aIntrinsic == Intrinsic::IsInf || aIntrinsic == Intrinsic::IsNaN || aIntrinsic == Intrinsic::IsFinite;
    return lookup(aCtx, aIntrinsic, in, arity(aIntrinsic), isTest ? tf.boolType() : aType);
}

// The first value given for a name stays; adding the name again changes nothing in the list.
void AlgorithmFcnInfo::addProperty(const std::string& aName, std::uint32_t aValue) {
    fHasInternals = true;
    if (getAInterIdx(aName) < 0)
        fProperties.emplace_back(aName, aValue);
}

int AlgorithmFcnInfo::getAInterIdx(const std::string& aName) const {
    // A handful of properties: a scan is cheaper than an index.
    for (size_t i = 0; i < fProperties.size(); ++i)
        if (fProperties[i].first == aName)
            return static_cast<int>(i);
    return -1;
}

// Takes an index as getAInterIdx returns it. One outside the list, including the -1 for an unknown
// name, is reported and reads as 0.
std::uint32_t AlgorithmFcnInfo::value(int aIndex) const {
    const int size = static_cast<int>(fProperties.size());
    // Compared unsigned, a negative index (a name not found) is out of range as well.
    const bool inRange = static_cast<unsigned>(aIndex) < static_cast<unsigned>(size);
    if (!inRange)
        client_assertion_failed(kFcnPath, __LINE__, "The operand index is out of range");
    if (aIndex < 0 || aIndex >= size)
        client_assertion_failed(kFcnPath, __LINE__, "aIndex>=0 && aIndex<fSize");
    if (!inRange)
        return 0;
    return fProperties[static_cast<size_t>(aIndex)].second;
}

// The context takes ownership and the function keeps a plain pointer, which must be fetched before
// the move empties aInfo. Info set earlier stays in the context's list; null only clears the
// function's pointer.
void LibraryFcn::setAlgorithmInfo(std::unique_ptr<AlgorithmFcnInfo> aInfo) {
    fInfo = aInfo.get();
    if (aInfo)
        ctx()->internals().algorithmInfos.push_back(std::move(aInfo));
    ctx()->noteSharedEdit();
}

// Works like the intrinsic lookup and shares its index. Code 0 becomes key -1 and code 5 becomes
// -6; the extra one keeps code 0 on the negative side. The name is not part of the key, so a
// function found by code and type keeps the name it was created with.
LibraryFcn* LibraryFcn::lookup(CG_Ctx* aCtx, AlgorithmIntrinsic aCode, const char* aName,
                               Type* const* aInputs, int aNumInputs, Type* aOutput) {
    if (aCode.code() < 0) {
        client_assertion_failed(kFcnPath, __LINE__, "aCode.code() >= 0");
        return nullptr;
    }
    TypeFactory tf(aCtx);
    FcnType* type = tf.fcnType(aInputs, aNumInputs, &aOutput, aOutput ? 1 : 0);
    auto& index = aCtx->internals().intrinsicFcns;
    // Library codes are kept apart from intrinsic codes by their sign.
    const auto key = std::make_pair(-1 - aCode.code(), static_cast<const void*>(type));
    auto it = index.find(key);
    if (it != index.end())
        return static_cast<LibraryFcn*>(it->second);
    FcnBuilder b(aCtx->ctxScope(), aName, nullptr, LibraryFcnKind, false, true);
    for (int i = 0; i < aNumInputs; ++i)
        b.createInput(aInputs[i], cg_string_createf(aCtx, "x%d", i + 1));
    if (aOutput)
        b.createOutput(aOutput, "y");
    auto* f = static_cast<LibraryFcn*>(b.create());
    f->setCode(aCode.code());
    index.emplace(key, f);
    return f;
}

// ---------------------------------------------------------------- function types from io scopes

FcnType* TypeFactory::fcnType(const Scope* aIoScope, int aNumInputs, const char* aName, bool aVariadic) {
    // Counted first to size the array. Symbols that are not variables are skipped in both passes.
    int total = 0;
    for (Symbol* s = aIoScope->head(); s; s = s->next())
        total += Var::isa(s);
    ScratchArray<Type*> types(fCtx->pool0(), total);
    int i = 0;
    for (Symbol* s = aIoScope->head(); s; s = s->next())
        if (Var* v = Var::cast(s))
            types[i++] = v->type();
    // More inputs than variables are cut down to what is there: 5 asked for with 3 variables gives
    // 3 inputs and no outputs. Inputs and outputs are two parts of the same array.
    const int numIn = aNumInputs < total ? aNumInputs : total;
    return fcnType(types.data(), numIn, types.data() + numIn, total - numIn, aVariadic, aName);
}

// ---------------------------------------------------------------- numbers the function's bits cannot hold

int Fcn::sideClassicLevel() const {
    const Side* s = findSide();
    return s ? s->fClassicLevel : 0;
}

void Fcn::setSideClassicLevel(int aLevel) {
    Side* s = findSide() ? findSide() : makeSide();
    s->fClassicLevel = aLevel;
    // This mark in the function's own bits says that the real level is in the side record.
    fClassicLevel = kLevelAside;
}

int Fcn::nextTempNumberAside() {
    Side* s = findSide() ? findSide() : makeSide();
    // On the first call the running count moves into the record and the function's bits are
    // marked, so numbering goes on where it was and no number is given twice.
    if (fTemps != kTempsAside)
        s->fTempCount = fTemps, fTemps = kTempsAside;
    return s->fTempCount++;
}

} // namespace CG

CG::Fcn* cg_fcn(CG_Obj* aObj) {
    return CG::Fcn::cast(aObj);
}
CG::Cfg* cg_fcn_cfg(const CG::Fcn* aFcn) {
    return aFcn ? aFcn->cfg() : nullptr;
}
CG::Scope* cg_fcn_local_scope(const CG::Fcn* aFcn) {
    return aFcn->localScope();
}
CG::Scope* cg_fcn_io_scope(const CG::Fcn* aFcn) {
    return aFcn->ioScope();
}
int cg_fcn_ninputs(const CG::Fcn* aFcn) {
    return aFcn->numInputs();
}
int cg_fcn_noutputs(const CG::Fcn* aFcn) {
    return aFcn->numOutputs();
}
CG::Var* cg_fcn_input(const CG::Fcn* aFcn, int aIndex) {
    return aFcn->inputVar(aIndex);
}
CG::Var* cg_fcn_output(const CG::Fcn* aFcn, int aIndex) {
    return aFcn->outputVar(aIndex);
}
bool cg_fcn_is_noreturn(const CG::Fcn* aFcn) {
    return aFcn->isNoReturn();
}
bool cg_fcn_is_jrk_fcn(const CG::Fcn* aFcn) {
    return aFcn->isJrkFcn();
}
// The argument is the opposite of the stored flag.
void cg_fcn_mark_returns(CG::Fcn* aFcn, bool aReturns) {
    aFcn->setNoReturn(!aReturns);
}
void cg_fcn_destroy(CG::Fcn* aFcn) {
    if (aFcn)
        aFcn->destroy();
}
// The last argument is not used.
CG::Var* cg_fcn_add_input_parameter(CG::Fcn* aFcn, CG::Type* aType, const char* aName, int) {
    return aFcn->addInput(aType, aName);
}
void cg_fcn_adjust_type_based_on_io(CG::Fcn* aFcn, int aNumInputs) {
    aFcn->adjustIo(aNumInputs);
}
CG::Var* cg_fcn_create_temp_var(CG::Fcn* aFcn, CG::Type* aType) {
    return aFcn->createTempVar(aType);
}
CG::Var* cg_fcn_create_named_may_be_untyped_temp_var(CG::Fcn* aFcn, const char* aName, CG::Type* aType) {
    return aFcn->createTempVar(aType, aName);
}
CG::Fcn* cg_fcn_create_start2(CG_Ctx* aCtx, const char* aName, CG::Scope* aScope) {
    return cg_fcn_create_start_ext(aCtx, aName, aScope, CG::CoreFcnKind, false, false);
}
// Opens a function without inputs or outputs; a null scope means the context's root scope. Add the
// parameters next and finish with cg_fcn_create_end.
CG::Fcn* cg_fcn_create_start_ext(CG_Ctx* aCtx, const char* aName, CG::Scope* aScope, int aFcnKind,
                                 bool aVariadic, bool aExternal) {
    CG::FcnBuilder b(aScope ? aScope : aCtx->rootScope(), aName, nullptr, static_cast<CG::FcnKind>(aFcnKind),
                     aVariadic, aExternal);
    return b.fcn();
}
CG::Var* cg_fcn_create_add_input(CG::Fcn* aFcn, CG::Type* aType, const char* aName) {
    return aFcn->addInput(aType, aName);
}
CG::Var* cg_fcn_create_add_output(CG::Fcn* aFcn, CG::Type* aType, const char* aName) {
    return aFcn->addOutput(aType, aName);
}
// Sets the final type from the variables added since the start call.
CG::Fcn* cg_fcn_create_end(CG::Fcn* aFcn) {
    aFcn->setTypeRehash();
    return aFcn;
}
CG::Fcn* cg_const_void_void_function_create(CG_Ctx* aCtx, CG::Scope* aScope, const char* aName) {
    return CG::FcnBuilder(aScope ? aScope : aCtx->rootScope(), aName).create();
}
