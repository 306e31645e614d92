// Dynamic matrix type lowering. Signatures are expanded first (the typed scope lowering retypes every
// function), then each dynamic variable gets its companions, bodies are rewritten statement by
// statement onto them, and the split variables go at the very end, once no body refers to them.
//
// An expression of dynamic type is never rewritten as a whole: the consumer asks for the components it
// needs (data, size vector, sizes of nested matrices) and the decomposition builds them from the
// companions, carrying member, element and dereference accesses over to each component.

#include "krav_xform/dom_core/lowering/dynamicmatrixtypelowering.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "krav_xform/dom_core/optimization/prunescope.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/dynamicmatrixtypeloweringimpl";

// Peels address levels one by one and reports through aLevels how many there were, so that
// toUnboundedVectorType can put the same number back. A pointer to a pointer to a matrix gives the
// matrix and 2.
Type* stripAddresses(Type* aType, int* aLevels = nullptr) {
    int n = 0;
    while (AddressType* a = AddressType::cast(aType)) {
        aType = a->base();
        ++n;
    }
    if (aLevels)
        *aLevels = n;
    return aType;
}
const Type* stripAddresses(const Type* aType) {
    return stripAddresses(const_cast<Type*>(aType));
}

// Self-referential structs reach themselves through pointer fields: a struct on the way counts as
// holding nothing dynamic.
bool compositeImpl(const Type* aType, std::vector<const Type*>& aOnPath) {
    using DynamicMatrixLowering::typeIsDynamicMatrixReference;
    aType = stripAddresses(aType);
    if (const AggregateType* s = StructType::cast(aType)) {
        // aOnPath holds just the structs being expanded at this moment. Each is popped once its
        // fields are done, so a struct type that two sibling fields share is examined both times,
        // while one that contains itself through a pointer stops here.
        for (const Type* p : aOnPath)
            if (p == s)
                return false;
        aOnPath.push_back(s);
        bool found = false;
        for (int i = 0; i < s->numFields() && !found; ++i) {
            const Type* f = s->fieldType(i);
            // A field counts when it is a dynamic matrix, points at one, or holds one further
            // down. For a struct with an integer n and a dynamic vector v, the scan passes n and
            // stops at v with true.
            found = DynamicMatrixType::isa(f) || (AddressType::isa(f) && typeIsDynamicMatrixReference(f)) ||
                    compositeImpl(f, aOnPath);
        }
        aOnPath.pop_back();
        return found;
    }
    // A matrix is composite through its elements, not through itself: a dynamic matrix of doubles
    // gives false here, a static or dynamic matrix whose elements are dynamic matrices gives true.
    if (const MatrixType* m = MatrixType::cast(aType)) {
        const Type* b = m->base();
        return typeIsDynamicMatrixReference(b) || compositeImpl(b, aOnPath);
    }
    return false;
}
} // namespace

namespace DynamicMatrixLowering {

// Address levels do not matter to this test: the matrix itself and a pointer to it both pass, and
// so both get a size component in decomposeVar and in the expanded signatures.
bool typeIsDynamicMatrixReference(const Type* aType) {
    return DynamicMatrixType::isa(stripAddresses(aType));
}

// This and typeIsDynamicMatrixReference can both hold for one type. A dynamic matrix of dynamic
// matrices needs its own sizes and the sizes of its elements; a struct with a dynamic field needs
// only the latter, as it has no size of its own.
bool typeIsDynamicMatrixCompositeReference(const Type* aType) {
    std::vector<const Type*> onPath;
    return aType && compositeImpl(aType, onPath);
}

DynamicMatrixType* getDynamicMatrixTypeFromReference(Type* aType) {
    return DynamicMatrixType::cast(stripAddresses(aType));
}

// The pair that FullSizeTypeLowering builds for a nested matrix is recognised by its two field
// names and their order, through at most one address level. Renaming or reordering the fields
// there without changing this test would make selfElems take the pair for a plain size.
bool isSelfElemsStruct(const Type* aType) {
    if (const AddressType* a = AddressType::cast(aType))
        aType = a->base();
    const StructType* s = StructType::cast(aType);
    return s && s->numFields() == 2 && std::string(s->fieldName(0) ? s->fieldName(0) : "") == "self" &&
           std::string(s->fieldName(1) ? s->fieldName(1) : "") == "elems";
}

// Gives a vector, or a pointer to one, an unknown length and leaves the rest of the type alone: a
// pointer to a vector of 10 doubles becomes a pointer to a vector of doubles of unknown length. A
// type that is not a non-empty static matrix of one dimension comes back unchanged, so callers
// need not test first.
Type* toUnboundedVectorType(Type* aType) {
    if (!aType)
        return aType;
    int levels = 0;
    Type* t = stripAddresses(aType, &levels);
    StaticMatrixType* m = StaticMatrixType::cast(t);
    if (!m || m->numDimensions() != 1 || m->isEmpty())
        return aType;
    TypeFactory types(aType->ctx());
    Type* r = types.vectorType(m->base(), Size64(-1), m->isColumnMajor(), m->name());
    for (int i = 0; i < levels; ++i)
        r = types.pointerType(r);
    return r;
}

} // namespace DynamicMatrixLowering

using namespace DynamicMatrixLowering;

// ---------------------------------------------------------------- component types

namespace {
MatrixTypeBuilder* vectorBuilder(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeBuilder* aBase, Size64 aLength,
                                 bool aColMajor) {
    auto* b = new (aPool) MatrixTypeBuilder(aCtx, aPool);
    b->setScope(aScope);
    b->setBaseType(aBase);
    // setDims reads an array of dimensions, so the address of the by-value length serves as a list
    // with one entry.
    b->setDims(&aLength, nullptr, 1);
    b->setColumnMajor(aColMajor);
    return b;
}
} // namespace

DynamicDataTypeLowering::DynamicDataTypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap)
    : TypeLowering(aCtx, aPool, std::move(aMap)) {}

// The data of a dynamic matrix is one flat vector, whatever the number of dimensions: a bound of 3
// by 4 gives 12 elements, and subscripts must be turned into a single index to reach them. The
// base goes through the same lowering, so nested dynamic matrices become vectors of vectors.
TypeBuilder* DynamicDataTypeLowering::lowerPrimitive(Type* aType) {
    DynamicMatrixType* d = DynamicMatrixType::cast(aType);
    if (!d)
        return nullptr;
    return vectorBuilder(ctx(), pool(), d->scope(), lowerInternal(d->base()), d->maxNumberOfElements(),
                         d->isColumnMajor());
}

DynamicMatrixSizeTypeLowering::DynamicMatrixSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool,
                                                             std::unique_ptr<LoweredTypesMap> aMap)
    : TypeLowering(aCtx, aPool, std::move(aMap)) {}

// The size of a one-dimensional matrix is a bare index, not a vector with one entry; with 3
// dimensions it is a vector of 3 indexes. Code that reads sizes has to handle both forms, as
// sizeElements, lowerSubscript and lowerSizeQuery do.
TypeBuilder* DynamicMatrixSizeTypeLowering::lowerPrimitive(Type* aType) {
    DynamicMatrixType* d = DynamicMatrixType::cast(aType);
    if (!d)
        return nullptr;
    Type* index = TypeFactory(ctx()).indexType();
    if (d->numDimensions() < 2)
        return builder(index);
    return vectorBuilder(ctx(), pool(), d->scope(), builder(index), Size64(d->numDimensions()), true);
}

FullSizeTypeLowering::FullSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap)
    : TypeLowering(aCtx, aPool, std::move(aMap)) {}

// Describes the size of a value completely, its own and that of what it nests. A struct keeps just
// the fields that hold something dynamic, so for fields n (integer) and v (dynamic vector) the
// result has v alone, holding an index. Field positions therefore differ from the source struct,
// and matchField has to go by name.
TypeBuilder* FullSizeTypeLowering::lowerPrimitive(Type* aType) {
    if (StructType* s = StructType::cast(aType)) {
        std::vector<int> kept;
        for (int i = 0; i < s->numFields(); ++i)
            if (needsLowering(s->fieldType(i)))
                kept.push_back(i);
        if (kept.empty())
            return nullptr;
        auto* b = new (pool()) StructTypeBuilder(ctx(), pool());
        b->copyAll(s);
        const std::string name = std::string(s->name() ? s->name() : "unnamed") + "_size";
        b->setName(name.c_str());
        // A struct without a tag makes one without a tag: the text form, which has no tags, reads it
        // back as the same type.
        if (s->tag())
            b->setTag((std::string(s->tag()) + "_size").c_str());
        for (int i : kept)
            b->addField(s->fieldName(i), builder(lower(s->fieldType(i))));
        return b;
    }
    if (DynamicMatrixType* d = DynamicMatrixType::cast(aType)) {
        DynamicMatrixSizeTypeLowering sizes(ctx(), pool(), LoweredTypesMap::internal());
        Type* self = sizes.lower(d);
        // Plain elements end the recursion: the matrix is then described by its own size alone.
        // Otherwise that size becomes "self" and the full sizes of the elements stand next to it
        // as "elems".
        if (!needsLowering(d->base()))
            return builder(self);
        auto* b = new (pool()) StructTypeBuilder(ctx(), pool());
        b->setScope(d->scope());
        b->addField("self", builder(self));
        // The IR keeps no allocated size apart from the bound: the element sizes have one entry per
        // element the data can hold.
        b->addField("elems", vectorBuilder(ctx(), pool(), d->scope(), lowerInternal(d->base()),
                                           d->maxNumberOfElements(), d->isColumnMajor()));
        return b;
    }
    return nullptr;
}

DynamicElemsSizeTypeLowering::DynamicElemsSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool,
                                                           const IdMap<Type*, Type*>* aKnown)
    : TypeLowering(aCtx, aPool, LoweredTypesMap::initializeFrom(aKnown)),
      fFullSize(aCtx, aPool, LoweredTypesMap::initializeFrom(aKnown)) {}

DynamicElemsSizeTypeLowering::~DynamicElemsSizeTypeLowering() = default;

// Describes what a value nests without the value's own size, which travels in the separate sizes
// component. That is why the elements go through fFullSize, where "self" is included, while the
// outermost matrix does not. Types that nest nothing dynamic get no builder.
TypeBuilder* DynamicElemsSizeTypeLowering::lowerPrimitive(Type* aType) {
    if (!typeIsDynamicMatrixCompositeReference(aType))
        return nullptr;
    // A static matrix keeps its shape and just swaps its element type, so the original subscripts
    // fit the elements sizes too: entry (1,2) of the sizes describes element (1,2) of the matrix.
    if (StaticMatrixType* m = StaticMatrixType::cast(aType)) {
        auto* b = new (pool()) MatrixTypeBuilder(ctx(), pool());
        b->setScope(m->scope());
        b->setBaseType(builder(fFullSize.lower(m->base())));
        std::vector<Size64> dims;
        for (int i = 0; i < m->numDimensions(); ++i)
            dims.push_back(m->dimensionSize(i));
        b->setDims(dims.data(), m->symbolicDimensions(), m->numDimensions());
        b->setColumnMajor(m->isColumnMajor());
        return b;
    }
    // The bound and the storage order are those of the data vector. One linear index therefore
    // selects an element in the data and its entry here, which applyToComponents relies on when it
    // puts the same subscript on both.
    if (DynamicMatrixType* d = DynamicMatrixType::cast(aType))
        return vectorBuilder(ctx(), pool(), d->scope(), builder(fFullSize.lower(d->base())),
                             d->maxNumberOfElements(), d->isColumnMajor());
    if (StructType::isa(aType))
        return builder(fFullSize.lower(aType));
    return nullptr;
}

DynamicMatrixFcnTypeLowering::DynamicMatrixFcnTypeLowering(CG_Ctx* aCtx, MemPool* aPool)
    : TypeLowering(aCtx, aPool, LoweredTypesMap::internal()),
      fDataTypeLowering(aCtx, aPool, LoweredTypesMap::internal()),
      fSizeTypeLowering(aCtx, aPool, LoweredTypesMap::internal()),
      fElemsSizeTypeLowering(aCtx, aPool, nullptr) {}

DynamicMatrixFcnTypeLowering::~DynamicMatrixFcnTypeLowering() = default;

TypeBuilder* DynamicMatrixFcnTypeLowering::lowerPrimitive(Type* aType) {
    FcnType* f = FcnType::cast(aType);
    return f ? lowerFcnType(f) : nullptr;
}

// Replaces each dynamic parameter by its components in the order data, sizes, elements sizes.
// Taking a two-dimensional dynamic x and an integer n, the inputs (x, n) become (data of x, sizes
// of x, n). decomposeVar, expandIoList and expandArgument follow the same order and have to change
// together with this one.
TypeBuilder* DynamicMatrixFcnTypeLowering::lowerFcnType(FcnType* aType) {
    auto* b = new (pool()) FcnTypeBuilder(ctx(), pool());
    initBuilder(b, aType);
    b->setVariadic(aType->isVariadic());
    bool expanded = false;
    auto expand = [&](Type* aArgType, bool aOutput) {
        auto add = [&](TypeBuilder* aBuilder) { aOutput ? b->addOutput(aBuilder) : b->addInput(aBuilder); };
        // A parameter that holds nothing dynamic is passed on with its own type, so it keeps its
        // place among the expanded ones.
        if (!fDataTypeLowering.needsLowering(aArgType)) {
            add(builder(aArgType));
            return;
        }
        if (!typeIsDynamic(aArgType)) {
            client_assertion_failed(kPath, 811,
                                    "DynamicMatrixLowering::typeIsDynamicMatrixReference(aArgType) || "
                                    "DynamicMatrixLowering::typeIsDynamicMatrixCompositeReference(aArgType)");
            add(builder(aArgType));
            return;
        }
        expanded = true;
        // The bound is dropped from the parameter, so that one signature serves arguments of
        // different bounds. lowerFcn gives the io variables the same unbounded type, and
        // adaptDataArgument converts arguments to it.
        add(builder(toUnboundedVectorType(fDataTypeLowering.lower(aArgType))));
        if (typeIsDynamicMatrixReference(aArgType))
            add(builder(fSizeTypeLowering.lower(aArgType)));
        if (typeIsDynamicMatrixCompositeReference(aArgType))
            add(builder(fElemsSizeTypeLowering.lower(aArgType)));
    };
    for (int i = 0; i < aType->numInputs(); ++i)
        expand(aType->inputType(i), false);
    for (int j = 0; j < aType->numOutputs(); ++j)
        expand(aType->outputType(j), true);
    // A null result tells the caller that the signature needs no replacement; the builder prepared
    // above is then simply left in the pool.
    return expanded ? b : nullptr;
}

// ---------------------------------------------------------------- the pass

// The library function that transfers the components of a composite (its data and the sizes of what
// it nests) to or from separate values.
constexpr AlgorithmIntrinsic kComponentTransfer(53);

namespace DynamicMatrixLoweringLocal {

// Says which components a consumer wants of an expression. Reading a value asks for the data
// alone, a size query for the sizes alone, and a copy or a call argument for whatever its type
// has. Asking for a component that the type lacks is reported in fromDecomposer.
struct Requirements {
    bool data = false;
    bool sizes = false;
    bool elems = false;
};

// The components of one dynamic expression. Each is a free tree: the first read hands it out, later
// reads hand out copies, and what nobody read is marked for deletion.
class Parts {
  public:
    enum Kind { Data = 0, Sizes = 1, Elems = 2 };
    Expr* get(Kind aKind) {
        Slot& s = fSlots[aKind];
        // A component that was not asked for, or could not be built, is reported at the first read
        // and comes back as null, so a caller that may meet one has to test has() first.
        if (!s.expr) {
            static const char* const kText[] = {"fDataExpr != 0", "fMatrixSizeVectorExpr != 0",
                                                "fElemsSizeExpr != 0"};
            static const int kLine[] = {1021, 1027, 1033};
            client_assertion_failed(kPath, kLine[aKind], kText[aKind]);
            return nullptr;
        }
        // An expression hangs below a single consumer. Once the tree has been handed out it may
        // already be part of a larger one, which is why a second reader receives a clone instead.
        if (!s.taken) {
            s.taken = true;
            return s.expr;
        }
        return s.expr->clone();
    }
    bool has(Kind aKind) const { return fSlots[aKind].expr != nullptr; }
    Type* type(Kind aKind) const { return fSlots[aKind].expr ? fSlots[aKind].expr->type() : nullptr; }
    void set(Kind aKind, Expr* aExpr) {
        Slot& s = fSlots[aKind];
        // A tree that is replaced before it was read would stay behind without a consumer, so it
        // is marked. One that was taken is spared: applyToComponents reads a component, builds the
        // access on top of it and stores the result back here, and the old tree lives on as its
        // input.
        if (s.expr && !s.taken && s.expr != aExpr && !s.expr->outData())
            s.expr->markForDeletion();
        s.expr = aExpr;
        s.taken = false;
    }
    void clear(Kind aKind) { set(aKind, nullptr); }
    void discard() {
        for (Slot& s : fSlots)
            if (s.expr && !s.taken && !s.expr->outData())
                s.expr->markForDeletion();
    }

  private:
    struct Slot {
        Expr* expr = nullptr;
        bool taken = false;
    };
    Slot fSlots[3];
};

// Records the companions that stand in for one split variable. The data is there for each of them;
// sizes is null for a struct, which has no size of its own, and elems is null when nothing dynamic
// is nested.
struct Decomposer {
    Var* source;
    Var* data;
    Var* sizes;
    Var* elems;
    Var* allocated; // never made here
};

class Impl {
  public:
    Impl(Scope* aScope, const IdMap<Type*, Type*>* aKnown)
        : fCtx(aScope->ctx()), fPool(fCtx), fConsts(fCtx), fTypes(fCtx), fChecker(fCtx, &fTypes),
          fDataTypeLowering(fCtx, fPool, TypeLowering::LoweredTypesMap::internal()),
          fSizeTypeLowering(fCtx, fPool, TypeLowering::LoweredTypesMap::initializeFrom(aKnown)),
          fElemsSizeTypeLowering(fCtx, fPool, aKnown) {}

    void run(Scope* aScope, transform::DynamicMatrixTypeLowering::Callback aCallback, void* aData);

  private:
    // Phases.
    void decomposeScope(Scope* aScope, bool aInsertBehind, bool aUnboundedData);
    void decomposeVar(Var* aVar, bool aInsertBehind, bool aUnboundedData);
    Decomposer* decomposerFor(Var* aVar);
    void lowerFcn(Fcn* aFcn);
    void expandIoList(Fcn* aFcn);

    // Decomposition.
    Parts decomposeExpr(Expr* aExpr, Requirements aReq);
    void fromDecomposer(Parts& aParts, Var* aVar, Requirements aReq);
    void applyToComponents(Parts& aParts, Expr* aPattern, int aInput, Requirements aReq);
    void selfElems(Parts& aParts, Requirements aReq);
    Expr* memberOf(Expr* aExpr, const char* aField);
    std::vector<Expr*> sizeElements(Expr* aSizes, int aCount);
    Expr* singleIndexExpr(MatrixSubExpr* aSub, const std::vector<Expr*>& aSizes);
    Parts decomposeCall(CallExpr* aCall, Requirements aReq);
    Parts decomposeMember(StructMemberExpr* aExpr, Requirements aReq);
    Parts decomposeSubscript(MatrixSubExpr* aExpr, Requirements aReq);
    Parts decomposeReshape(MatrixReshapeExpr* aExpr, Requirements aReq);

    // Rewriting.
    Node* lowerNodeInputs(Node* aNode);
    Expr* lowerExpr(Expr* aExpr);
    Expr* lowerCall(CallExpr* aCall);
    Expr* lowerMultiOutputCall(MultiOutputCallExpr* aCall);
    Expr* lowerCallStatement(CallExpr* aCall);
    Expr* lowerComponentTransfer(CallExpr* aCall);
    Expr* valueFor(Expr* aTarget, Expr* aSource);
    Expr* lowerAssign(AssignExpr* aAssign);
    Expr* lowerAssignFromCall(AssignExpr* aAssign);
    Expr* lowerSubscript(MatrixSubExpr* aSub);
    Expr* lowerSizeQuery(MatrixDimsExpr* aQuery);
    Expr* lowerReshape(MatrixReshapeExpr* aReshape);
    void expandArgument(Expr* aArg, Type* aDeclared, bool aIsOutput, std::vector<Expr*>& aOut);
    Expr* adaptDataArgument(Expr* aData, Type* aDeclared, bool aIsOutput);
    Expr* addressOf(Expr* aValue);
    void insertBefore(Node* aAt, Expr* aExpr);
    static FcnType* declaredType(AbstractCallExpr* aCall);
    bool calleeIsDynamic(AbstractCallExpr* aCall);
    Type* expected(Expr* aExpr);

    // C++ constructs members in the order of declaration, whatever the initialiser list says. The
    // context and the pool have to stay ahead of the factories and type lowerings that are built
    // from them; being declared early, the pool also outlives those that use it.
    CG_Ctx* fCtx;
    ManagedCGPool fPool;
    ConstFactory fConsts;
    TypeFactory fTypes;
    CoreDomainTypeChecker fChecker;
    std::unordered_map<Var*, Decomposer*> fDecomposers;
    std::vector<Var*> fSplitOrder;
    DynamicDataTypeLowering fDataTypeLowering;
    DynamicMatrixSizeTypeLowering fSizeTypeLowering;
    DynamicElemsSizeTypeLowering fElemsSizeTypeLowering;
    // Both are set for the duration of lowerFcn and null between functions. fCfg is also null for
    // a function without a body, in which case no node may be made, as fNf has not been
    // initialised for it.
    Fcn* fFcn = nullptr;
    Cfg* fCfg = nullptr;
    Stmt* fCurrentStmt = nullptr; // the statement being rewritten
    NodeFactory fNf;
};

class DynamicMatrixScopeLowering : public TypedScopeLowering {
  public:
    DynamicMatrixScopeLowering(CG_Ctx* aCtx, MemPool* aPool, Scope* aScope, TypeLowering* aTypes)
        : TypedScopeLowering(aCtx, aPool, aScope, aTypes, nullptr) {}
};

// Functions and the scopes of globals below aScope: function io and local scopes are not among them.
void globalScopes(Scope* aScope, std::vector<Scope*>& aOut) {
    // An explicit stack replaces recursion. Children are pushed in reverse so that they are popped
    // in sibling order: c1 and c2 go in as c2, c1 and c1 comes out first. A scope that belongs to
    // a function is dropped together with whatever lies below it.
    std::vector<Scope*> pending{aScope};
    while (!pending.empty()) {
        Scope* s = pending.back();
        pending.pop_back();
        if (s->fcn())
            continue;
        aOut.push_back(s);
        std::vector<Scope*> kids;
        for (Scope* c = s->firstChild(); c; c = c->nextSibling())
            kids.push_back(c);
        pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
}

void Impl::run(Scope* aScope, transform::DynamicMatrixTypeLowering::Callback aCallback, void* aData) {
    DynamicMatrixFcnTypeLowering fcnTypes(fCtx, fPool);
    DynamicMatrixScopeLowering lowering(fCtx, fPool, aScope, &fcnTypes);
    lowering.lower();
    // Globals of the scope and of its sub-scopes: a function of a sub-scope may use either.
    std::vector<Scope*> scopes;
    globalScopes(aScope, scopes);
    // The companions of the globals in these scopes have to exist before the first body is
    // rewritten, since a body looks them up by variable and a missing entry is reported by
    // decomposerFor. Globals keep their bound, hence the second flag.
    for (Scope* s : scopes)
        decomposeScope(s, true, false);
    for (Scope* s : scopes)
        for (Symbol* sym = s->head(); sym;) {
            // The successor is read before the function is lowered, so the walk does not depend on
            // what the rewriting does to the current symbol.
            Symbol* next = sym->next();
            if (Fcn* f = Fcn::cast(sym))
                lowerFcn(f);
            sym = next;
        }
    // The variables are collected first and destroyed afterwards, because destroying one during
    // the walk would change the list being walked. The search covers the whole scope tree and so
    // also finds io variables, locals and the temporaries of dynamic type that decomposeCall and
    // lowerCallStatement made.
    std::vector<Var*> doomed;
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym); v && typeIsDynamic(v->type()))
            doomed.push_back(v);
    });
    for (Var* v : doomed) {
        // The callback runs while the split variable still exists, so it can read its name and
        // type. Companions that the type did not need arrive as null, and so do all of them for a
        // variable that was not decomposed.
        if (aCallback) {
            auto it = fDecomposers.find(v);
            Decomposer* d = it == fDecomposers.end() ? nullptr : it->second;
            aCallback(aData, v, d ? d->data : nullptr, d ? d->sizes : nullptr, d ? d->elems : nullptr,
                      d ? d->allocated : nullptr);
        }
        v->destroy();
    }
    // Pruning has to wait until the split variables are gone, since up to then they still refer to
    // the dynamic types.
    lowering.prune();
    pruneScopeTypes(aScope);
}

void Impl::decomposeScope(Scope* aScope, bool aInsertBehind, bool aUnboundedData) {
    // decomposeVar adds symbols to the very scope that is being walked. Collecting the variables
    // beforehand keeps the new companions out of the loop.
    std::vector<Var*> vars;
    for (Symbol* s = aScope->head(); s; s = s->next())
        if (Var* v = Var::cast(s); v && typeIsDynamic(v->type()))
            vars.push_back(v);
    for (Var* v : vars)
        decomposeVar(v, aInsertBehind, aUnboundedData);
}

// Creates the companions of one variable and records them for the rewriting. A variable that is to
// be read or written through its components must come through here first, temporaries included.
// The companions take over the attributes of the source, such as read-only, static storage and the
// alias flag.
void Impl::decomposeVar(Var* aVar, bool aInsertBehind, bool aUnboundedData) {
    TagCreatorSourceLocationPropagator loc(aVar);
    Type* t = aVar->type();
    Type* dataType = fDataTypeLowering.lower(t);
    // Parameters drop their bound to agree with the expanded signature. Locals and globals keep
    // theirs: a local with a bound of 10 elements gets a data vector of 10.
    if (aUnboundedData)
        dataType = toUnboundedVectorType(dataType);
    Type* sizesType = typeIsDynamicMatrixReference(t) ? fSizeTypeLowering.lower(t) : nullptr;
    Type* elemsType = typeIsDynamicMatrixCompositeReference(t) ? fElemsSizeTypeLowering.lower(t) : nullptr;
    // The companions of x are called x_data, x_sizes and x_elems_sizes; those of a variable
    // without a name start with "tmp".
    const std::string base = aVar->name() ? aVar->name() : "tmp";
    Scope* scope = aVar->scope();
    VarFactory vars(fCtx, scope);
    auto make = [&](Type* aType, const char* aSuffix) -> Var* {
        if (!aType)
            return nullptr;
        Var* c = vars.createVar(aType, (base + aSuffix).c_str());
        c->copy(aVar);
        c->derivedFrom(aVar);
        c->setReadOnly(aVar->isReadOnly());
        c->setStaticStorage(aVar->isStaticStorage());
        c->setAliasFlag(aVar->isAliasFlagSet());
        c->setIsTemp(aVar->isTemp());
        return c;
    };
    auto* d = new (fPool) Decomposer{aVar, make(dataType, "_data"), make(sizesType, "_sizes"),
                                     make(elemsType, "_elems_sizes"), nullptr};
    if (fDecomposers.emplace(aVar, d).second)
        fSplitOrder.push_back(aVar);
    else
        fDecomposers[aVar] = d;
    if (aInsertBehind) {
        Symbol* pos = aVar;
        for (Var* c : {d->data, d->sizes, d->elems}) {
            if (!c)
                continue;
            // Each new variable is taken out of where createVar put it and set behind the previous
            // one. As pos moves along, the scope then reads x, x_data, x_sizes, x_elems_sizes,
            // which is the order of the expanded signature.
            scope->remove(c);
            scope->insertAfter(pos, c);
            pos = c;
        }
    }
}

Decomposer* Impl::decomposerFor(Var* aVar) {
    auto it = fDecomposers.find(aVar);
    if (it == fDecomposers.end()) {
        client_assertion_failed(kPath, 1440, "decomposer != 0");
        return nullptr;
    }
    return it->second;
}

// The io list follows the expanded signature: each split variable gives way to its companions.
void Impl::expandIoList(Fcn* aFcn) {
    std::vector<Var*> list;
    int inputs = 0;
    bool changed = false;
    for (int i = 0; i < aFcn->numIoVars(); ++i) {
        Var* v = aFcn->ioVar(i);
        auto it = fDecomposers.find(v);
        std::vector<Var*> add;
        // A variable with a record is replaced by the companions it has, others are kept. With
        // inputs (x, n), where x is a dynamic vector, the list becomes x_data, x_sizes, n.
        if (it != fDecomposers.end() && typeIsDynamic(v->type())) {
            changed = true;
            for (Var* c : {it->second->data, it->second->sizes, it->second->elems})
                if (c)
                    add.push_back(c);
        } else {
            add.push_back(v);
        }
        list.insert(list.end(), add.begin(), add.end());
        // Whether a variable is an input is decided by its old position, while the new entries are
        // what is counted. In the example of x and n, two old inputs become three, and the rest of
        // the list counts as outputs.
        if (i < aFcn->numInputs())
            inputs += static_cast<int>(add.size());
    }
    if (changed)
        aFcn->replaceIoVars(list.data(), inputs, static_cast<int>(list.size()) - inputs);
}

// Rewrites one function in steps that build on each other: parameters and io list, then the
// locals, then the reshape dimensions that must run once, then the statements. A prototype stops
// after the io list. The split variables stay in place throughout, as the run destroys them after
// the last body.
void Impl::lowerFcn(Fcn* aFcn) {
    fFcn = aFcn;
    fCfg = aFcn->cfg() && !aFcn->cfg()->isEmpty() ? aFcn->cfg() : nullptr;
    if (fCfg)
        fNf.init(aFcn, &fChecker);
    // Prototypes too: their parameter lists follow the expanded signature.
    decomposeScope(aFcn->ioScope(), true, true);
    expandIoList(aFcn);
    if (fCfg) {
        // Blocks nested in the body hold locals as well.
        std::vector<Scope*> locals{aFcn->localScope()};
        // The list grows while it is being read, so that scopes nested more deeply are reached as
        // well. The loop goes by index because push_back may invalidate iterators.
        for (std::size_t i = 0; i < locals.size(); ++i)
            for (Scope* c = locals[i]->firstChild(); c; c = c->nextSibling())
                locals.push_back(c);
        for (Scope* s : locals)
            decomposeScope(s, false, false);
        ManagedCGPool pool(fCtx);
        Array<Stmt*>* order = fCfg->topological(pool);
        // This is a snapshot: statements inserted from here on are not in it and the loop below
        // does not reach them. Whoever inserts one must build it from lowered expressions or lower
        // it on the spot, as the reshape loop and decomposeCall do.
        std::vector<Stmt*> stmts;
        for (int i = 0; order && i < order->size(); ++i)
            stmts.push_back(order->get(i));
        // A reshape's dimensions are copied into each component: calls in them run once, ahead.
        std::vector<MatrixReshapeExpr*> reshapes;
        // The reshapes are gathered before the first one is changed, since moving their dimensions
        // out adds nodes to the graph being walked. Trees that hang below no statement are passed
        // over, because there is no statement to put the new one ahead of.
        for (Node* n = fCfg->firstNode(); n; n = n->next())
            if (MatrixReshapeExpr* r = MatrixReshapeExpr::cast(n); r && !r->markedForDeletion() && r->rootStmt())
                if (Expr* dims = r->dimensionsExpr(); dims && dims->hasSideEffects())
                    reshapes.push_back(r);
        for (MatrixReshapeExpr* r : reshapes) {
            Expr* dims = r->dimensionsExpr();
            Stmt* root = r->rootStmt();
            Var* tmp = VarFactory(fCtx, aFcn->localScope()).createVar(dims->type(), "tmpDims");
            // The read of the temporary takes the operand's place first; only then does the old
            // dimensions tree become the right side of the assignment. In this order the tree does
            // not hang below two nodes at once.
            r->setInData(1, fNf.derefExpr(fNf.varExpr(tmp)));
            ExprStmt* s = fNf.exprStmt(fNf.assignExpr(fNf.varExpr(tmp), dims));
            s->copyTags(root);
            fCfg->insertStmt(root->inEdge(0), s);
            // The inserted statement becomes the current one while it is lowered, so that a
            // temporary which addressOf needs for it is set ahead of it and not ahead of some
            // other statement.
            fCurrentStmt = s;
            lowerNodeInputs(s);
        }
        for (Stmt* s : stmts)
            if (!s->markedForDeletion()) {
                // Rewriting an earlier statement may have marked a later one, so the mark is
                // tested at the moment the statement's turn comes.
                fCurrentStmt = s;
                lowerNodeInputs(s);
            }
        fCurrentStmt = nullptr;
        cg_cfg_make_compact(fCfg);
    }
    fFcn = nullptr;
    fCfg = nullptr;
}

// ---------------------------------------------------------------- decomposition

void Impl::fromDecomposer(Parts& aParts, Var* aVar, Requirements aReq) {
    Decomposer* d = decomposerFor(aVar);
    if (!d) {
        client_assertion_failed(kPath, 1137, "aVarElements != 0");
        return;
    }
    auto ref = [&](Var* aComp) -> Expr* {
        if (!aComp) {
            client_assertion_failed(kPath, 1246, "aVar != 0");
            return nullptr;
        }
        return fNf.varExpr(aComp);
    };
    if (aReq.data)
        aParts.set(Parts::Data, ref(d->data));
    if (aReq.sizes)
        aParts.set(Parts::Sizes, ref(d->sizes));
    if (aReq.elems)
        aParts.set(Parts::Elems, ref(d->elems));
}

namespace {
// The field of aCopy's struct that has the name of the field aOriginal accessed: the sizes of a struct
// keep only its dynamic fields, so positions differ between the components.
void matchField(StructMemberExpr* aCopy, const StructMemberExpr* aOriginal) {
    auto aggregateOf = [](const StructMemberExpr* aExpr) -> AggregateType* {
        Expr* s = aExpr->structure();
        if (!s)
            return nullptr;
        Type* t = s->type();
        // A member reference holds the struct's address while a member value holds the struct
        // itself, so the address is taken off for the first kind before the two struct types are
        // compared.
        if (MemberRefExpr::isa(aExpr))
            if (AddressType* a = AddressType::cast(t))
                t = a->base();
        return AggregateType::cast(t);
    };
    AggregateType* from = aggregateOf(aOriginal);
    AggregateType* to = aggregateOf(aCopy);
    const int idx = aOriginal->fieldIndex();
    // When both sides have the same struct type the copied index is right already. Otherwise the
    // name decides: v at index 1 behind an integer n is found at index 0 in the size struct, which
    // has no n.
    if (!from || !to || from == to || idx < 0 || idx >= from->numFields())
        return;
    const char* name = from->fieldName(idx);
    for (int i = 0; name && i < to->numFields(); ++i)
        if (to->fieldName(i) && std::string(to->fieldName(i)) == name) {
            aCopy->setFieldIndex(i);
            return;
        }
}
} // namespace

// Repeats one access on each requested component. For s.v the pattern is the member access and the
// components of s are its base, giving v of the data and v of the elements sizes. The pattern
// itself is not consumed, so one pattern serves several components.
void Impl::applyToComponents(Parts& aParts, Expr* aPattern, int aInput, Requirements aReq) {
    auto apply = [&](Parts::Kind aKind) {
        Expr* comp = aParts.get(aKind);
        if (!comp)
            return;
        Expr* copy = fNf.cloneExprFull(aPattern);
        // The full clone brings along a copy of the original base, which still refers to the split
        // variable. The component takes its slot and the copy is marked, so that no reference to
        // the variable is left in the new tree.
        if (Node* old = copy->inData(aInput)) {
            copy->setInData(aInput, comp);
            old->markForDeletion();
        } else {
            copy->setInData(aInput, comp);
        }
        if (StructMemberExpr* m = StructMemberExpr::cast(copy))
            matchField(m, StructMemberExpr::cast(aPattern));
        // The type has to be derived after the input and the field index are in place, because it
        // follows from both. The pattern's own type would still be the dynamic one.
        copy->setType(expected(copy));
        aParts.set(aKind, copy);
    };
    if (aReq.data)
        apply(Parts::Data);
    if (aReq.sizes)
        apply(Parts::Sizes);
    if (aReq.elems)
        apply(Parts::Elems);
}

// Falls back to the type the expression already has when the checker does not derive one, so
// callers can assign the result without a test.
Type* Impl::expected(Expr* aExpr) {
    Type* t = fChecker.derivesType(aExpr) ? fChecker.expectedType(aExpr) : nullptr;
    return t ? t : aExpr->type();
}

// Keeps the form of what it is given: from an address it makes a member reference, from a value a
// member value, so the part stays usable in the same way. If the field is missing, this is
// reported and the whole expression comes back.
Expr* Impl::memberOf(Expr* aExpr, const char* aField) {
    Type* t = aExpr->type();
    const bool address = AddressType::isa(t);
    AggregateType* s = AggregateType::cast(address ? AddressType::cast(t)->base() : t);
    int idx = -1;
    for (int i = 0; s && i < s->numFields(); ++i)
        if (s->fieldName(i) && std::string(s->fieldName(i)) == aField)
            idx = i;
    if (idx < 0) {
        client_assertion_failed(kPath, __LINE__, "isSelfElemsStruct(elemsSize->type())");
        return aExpr;
    }
    Expr* m = address ? static_cast<Expr*>(fNf.structMemberReferenceExpr(aExpr, idx))
                      : static_cast<Expr*>(fNf.structMemberValueExpr(aExpr, idx));
    return m;
}

// The sizes of an element live in the elements sizes of what holds it: alone, or as "self" beside the
// sizes of its own elements.
void Impl::selfElems(Parts& aParts, Requirements aReq) {
    if (aReq.sizes && aParts.has(Parts::Elems)) {
        if (isSelfElemsStruct(aParts.type(Parts::Elems))) {
            // For an element that is itself a matrix of dynamic matrices, the entry is a pair: its
            // "self" becomes the sizes and its "elems" remains as the elements sizes. The entry is
            // needed twice, so the second access is built on a clone.
            Expr* e = aParts.get(Parts::Elems);
            aParts.set(Parts::Sizes, memberOf(e, "self"));
            if (aReq.elems)
                aParts.set(Parts::Elems, memberOf(e->clone(), "elems"));
            else
                aParts.set(Parts::Elems, nullptr);
            return;
        }
        // Without the pair the entry is the size itself. Nothing is nested any deeper, so the
        // elements sizes are emptied and the tree moves over to the sizes.
        Expr* e = aParts.get(Parts::Elems);
        aParts.set(Parts::Sizes, e);
        aParts.set(Parts::Elems, nullptr);
        return;
    }
    // The sizes are not wanted here, but the pair still has to be opened, or the next access would
    // meet the pair where it expects the sizes of the elements.
    if (aReq.elems && aParts.has(Parts::Elems) && isSelfElemsStruct(aParts.type(Parts::Elems)))
        aParts.set(Parts::Elems, memberOf(aParts.get(Parts::Elems), "elems"));
}

// Splits a size into one expression per dimension. Addresses are dereferenced first, as values are
// needed. A scalar size gives a list of one whatever aCount says; a vector of 2 gives reads of
// entries 0 and 1, the first using the tree itself and the second a clone.
std::vector<Expr*> Impl::sizeElements(Expr* aSizes, int aCount) {
    while (AddressType::isa(aSizes->type()))
        aSizes = fNf.derefExpr(aSizes);
    std::vector<Expr*> out;
    if (!MatrixType::isa(aSizes->type())) {
        out.push_back(aSizes);
        return out;
    }
    for (int i = 0; i < aCount; ++i) {
        Expr* sub = fNf.targetIntConst(i);
        out.push_back(fNf.matrixValExpr(i == 0 ? aSizes : aSizes->clone(), &sub, 1));
    }
    return out;
}

// One linear index from the subscripts and the current sizes, in the matrix's storage order.
Expr* Impl::singleIndexExpr(MatrixSubExpr* aSub, const std::vector<Expr*>& aSizes) {
    const int n = aSub->numDimensions();
    Type* index = fTypes.indexType();
    bool colMajor = true;
    if (MatrixType* m = MatrixType::cast(stripAddresses(aSub->matrix()->type())))
        colMajor = m->isColumnMajor();
    auto subscript = [&](int aDim) -> Expr* {
        // The subscripts are cloned since the original node keeps its own until it is replaced.
        // They are cast to the index type so that the sum and the product below work on operands
        // of one type.
        Expr* s = aSub->subscript(aDim)->clone();
        return s->type() == index ? s : fNf.castExpr(s, index);
    };
    // Horner's scheme from the slowest dimension: i0 + s0 * (i1 + s1 * (...)).
    Expr* linear = nullptr;
    // Example with zero-based subscripts (2,1) and sizes 3 by 4. In column-major order the loop
    // starts with 1 and then forms 2 + 3 * 1 = 5. In row-major order it starts with 2 and then
    // forms 1 + 4 * 2 = 9. The size of the slowest dimension is not used in either case.
    for (int k = n - 1; k >= 0; --k) {
        const int dim = colMajor ? k : n - 1 - k;
        Expr* s = subscript(dim);
        if (!linear) {
            linear = s;
            continue;
        }
        Expr* size = aSizes[static_cast<std::size_t>(dim)];
        linear = fNf.addExpr(s, fNf.multiplyExpr(size, linear));
    }
    // Sizes of dimensions that the expression did not use.
    for (std::size_t k = 0; k < aSizes.size(); ++k)
        if (!aSizes[k]->outData())
            aSizes[k]->markForDeletion();
    // The matrix here is a placeholder, still of dynamic type. Both callers put the data, or
    // another component, in its slot; it serves to give the new node a complete form and to choose
    // between reference and value.
    Expr* matrix = aSub->matrix()->clone();
    Expr* sub = MatrixRefExpr::isa(aSub) ? static_cast<Expr*>(fNf.matrixRefExpr(matrix, &linear, 1))
                                         : static_cast<Expr*>(fNf.matrixValExpr(matrix, &linear, 1));
    sub->copyTags(aSub);
    return sub;
}

void Impl::insertBefore(Node* aAt, Expr* aExpr) {
    // aAt may be a statement or an expression inside one. The new statement goes on the edge that
    // enters this root statement and takes over its tags.
    Stmt* root = aAt->isStmt() ? static_cast<Stmt*>(aAt) : aAt->rootStmt();
    ExprStmt* s = fNf.exprStmt(aExpr);
    s->copyTags(root);
    fCfg->insertStmt(root->inEdge(0), s);
}

// A call result has no components to refer to, so the call is moved into an assignment to a
// temporary ahead of the statement. Lowering that assignment at once turns it into a call that
// fills the temporary's companions, and the parts are then read from those. This also keeps the
// call from being repeated when several components are asked for.
Parts Impl::decomposeCall(CallExpr* aCall, Requirements aReq) {
    Stmt* root = aCall->rootStmt();
    Var* tmp = VarFactory(fCtx, fFcn->localScope()).createVar(aCall->type(), "tmpDynMat");
    // Consumer and slot are noted before the assignment takes the call over. Afterwards the old
    // slot is cleared only if it still holds the call.
    Node* consumer = aCall->outData();
    const int slot = aCall->outDataDstIndex();
    AssignExpr* as = fNf.assignExpr(fNf.varExpr(tmp), aCall);
    if (consumer && consumer->inData(slot) == aCall)
        consumer->setInData(slot, nullptr);
    ExprStmt* s = fNf.exprStmt(as);
    s->copyTags(root);
    fCfg->insertStmt(root->inEdge(0), s);
    // The split has to come before the statement is lowered, because lowerAssignFromCall looks up
    // the companions of the temporary.
    decomposeVar(tmp, false, false);
    Stmt* current = fCurrentStmt;
    fCurrentStmt = s;
    lowerNodeInputs(s);
    fCurrentStmt = current;
    Parts parts;
    fromDecomposer(parts, tmp, aReq);
    // The companions come as addresses but the call stood for a value, so each part is read
    // through a dereference.
    auto deref = [&](Parts::Kind aKind) { parts.set(aKind, fNf.derefExpr(parts.get(aKind))); };
    if (aReq.data)
        deref(Parts::Data);
    if (aReq.sizes)
        deref(Parts::Sizes);
    if (aReq.elems)
        deref(Parts::Elems);
    return parts;
}

Parts Impl::decomposeMember(StructMemberExpr* aExpr, Requirements aReq) {
    Requirements inner = aReq;
    // A struct has no sizes component; the size of a dynamic field is stored in the struct's
    // elements sizes. Either request is therefore passed down as one for the elements sizes, and
    // selfElems afterwards sorts the field's entry into what was asked for. For s.v with v a plain
    // dynamic vector, the entry is the size of v.
    if (aReq.sizes || aReq.elems) {
        inner.sizes = false;
        inner.elems = true;
    }
    Parts parts = decomposeExpr(aExpr->structure(), inner);
    applyToComponents(parts, aExpr, 0, inner);
    selfElems(parts, aReq);
    return parts;
}

Parts Impl::decomposeSubscript(MatrixSubExpr* aExpr, Requirements aReq) {
    Requirements inner = aReq;
    if (aReq.sizes || aReq.elems)
        inner.elems = true;
    const int n = aExpr->numDimensions();
    // The matrix's own sizes are needed here just to turn several subscripts into one linear
    // index. With a single subscript, or when the matrix is static, the original subscripts fit
    // the components as they are.
    inner.sizes = n > 1 && typeIsDynamicMatrixReference(aExpr->matrix()->type());
    Parts parts = decomposeExpr(aExpr->matrix(), inner);
    // The subscripts are lowered before the access is copied onto the components, so that the
    // copies no longer refer to split variables. Input 0 is the matrix, hence i + 1.
    for (int i = 0; i < n; ++i)
        if (Expr* s = aExpr->subscript(i))
            aExpr->setInData(i + 1, lowerExpr(s));
    Expr* pattern = aExpr;
    if (inner.sizes)
        pattern = singleIndexExpr(aExpr, sizeElements(parts.get(Parts::Sizes), n));
    // The sizes have been spent on the linear index. They describe the matrix and not the element,
    // so they must not be subscripted along with the other components.
    inner.sizes = false;
    applyToComponents(parts, pattern, 0, inner);
    // The linear access served as a template that was cloned for each component; nothing consumes
    // the template itself.
    if (pattern != aExpr)
        pattern->markForDeletion();
    selfElems(parts, aReq);
    return parts;
}

// Data and elements sizes come from the matrix being reshaped, but the sizes of the result come
// from the dimensions operand. The source is therefore never asked for its own sizes.
Parts Impl::decomposeReshape(MatrixReshapeExpr* aExpr, Requirements aReq) {
    if (Expr* dims = aExpr->dimensionsExpr())
        aExpr->setInData(1, lowerExpr(dims));
    Requirements inner = aReq;
    inner.sizes = false;
    Parts parts;
    Expr* m = aExpr->matrix();
    if (typeIsDynamic(m->type())) {
        parts = decomposeExpr(m, inner);
    } else {
        // A static matrix without dynamic contents has nothing to offer but its data, so a request
        // for the sizes of its elements is reported and that part stays empty.
        if (inner.sizes || inner.elems)
            client_assertion_failed(kPath, 1150, "!aRequirements.requireElemsSize()");
        if (inner.data)
            parts.set(Parts::Data, lowerExpr(m)->clone());
    }
    const bool ref = MatrixReshapeRefExpr::isa(aExpr);
    Type* own = aExpr->type();
    StaticMatrixType* target = StaticMatrixType::cast(ref ? stripAddresses(own) : own);
    // With a static result the component takes the result's shape but keeps its own element type.
    // Reshaping to 2 by 3, a data vector of 6 doubles is seen as a 2 by 3 matrix of doubles. A
    // reference reshape works on addresses, so there the cast goes to a pointer.
    auto recast = [&](Parts::Kind aKind) {
        if (!parts.has(aKind))
            return;
        Expr* c = parts.get(aKind);
        Type* elem = TypeTools::stripMatrix(stripAddresses(c->type()));
        Type* t = fTypes.matrixTypeNewBase(target, elem);
        parts.set(aKind, fNf.castExpr(c, ref ? static_cast<Type*>(fTypes.pointerType(t)) : t));
    };
    if (target && aReq.data)
        recast(Parts::Data);
    if (target && aReq.elems)
        recast(Parts::Elems);
    // A static matrix reshaped to a dynamic one: its elements, in storage order, are the data when the
    // data holds as many.
    if (!target && !ref && aReq.data && parts.has(Parts::Data) && !typeIsDynamic(m->type())) {
        Expr* c = parts.get(Parts::Data);
        StaticMatrixType* from = StaticMatrixType::cast(c->type());
        StaticMatrixType* data = StaticMatrixType::cast(fDataTypeLowering.lower(own));
        // A static 2 by 3 matrix matches a data vector of 6 and is cast to it. With a data vector
        // of 10 the counts differ and the matrix stays as it is; lowerAssign then stores it in the
        // front of the data.
        if (from && data && !from->equals(data) && from->base()->equals(data->base()) &&
            from->numElements().isKnown() && from->numElements() == data->numElements())
            parts.set(Parts::Data, fNf.castExpr(c, data));
    }
    if (aReq.sizes) {
        Expr* dims = aExpr->dimensionsExpr();
        MatrixType* dt = MatrixType::cast(dims->type());
        DynamicMatrixType* dyn = getDynamicMatrixTypeFromReference(own);
        const int n = dyn ? dyn->numDimensions() : (target ? target->numDimensions() : 1);
        // A value reshape with a dimension vector can use that vector directly: as a whole for
        // several dimensions, or its entry 0 for one, since the size of a one-dimensional matrix
        // is a scalar. Clones are used because the reshape keeps its operand.
        if (dt && !ref) {
            if (n == 1) {
                Expr* zero = fNf.targetIntConst(0);
                parts.set(Parts::Sizes, fNf.matrixValExpr(dims->clone(), &zero, 1));
            } else {
                parts.set(Parts::Sizes, dims->clone());
            }
        } else {
            Stmt* root = aExpr->rootStmt();
            if (root->numInEdges() != 1 && !ForEntryStmt::isa(root))
                client_assertion_failed(kPath, 1539,
                                        "reshapeStmt->numInPorts() == 1 || ForLoopStmt::isa(reshapeStmt) || "
                                        "ParallelForLoopStmt::isa(reshapeStmt)");
            // A scalar dimension, or a reshape by reference, gets its sizes through memory. A
            // temporary is filled entry by entry ahead of the statement, and the part is its
            // address when the reshape yields an address, or its value otherwise.
            Type* index = fTypes.targetIntType();
            Type* st = n == 1 ? index : static_cast<Type*>(fTypes.vectorType(index, Size64(n)));
            Var* tmp = VarFactory(fCtx, fFcn->localScope()).createVar(st, "tmp_sizes");
            for (int i = 0; i < n; ++i) {
                Expr* value = nullptr;
                if (dt) {
                    Expr* k = fNf.targetIntConst(i);
                    value = fNf.matrixValExpr(dims->clone(), &k, 1);
                } else {
                    if (i != 0)
                        client_assertion_failed(kPath, 1514, "aDimension == 0");
                    value = dims->clone();
                }
                Expr* target_ = fNf.varExpr(tmp);
                if (n != 1) {
                    Expr* k = fNf.targetIntConst(i);
                    target_ = fNf.matrixRefExpr(target_, &k, 1);
                }
                insertBefore(root, fNf.assignExpr(target_, value));
            }
            Expr* sizes = fNf.varExpr(tmp);
            parts.set(Parts::Sizes, AddressType::isa(own) ? sizes : fNf.derefExpr(sizes));
        }
    }
    return parts;
}

// Walks down to the variable or call at the root of the expression, takes the components there
// and, on the way back, repeats each access on them. For a field v of a dereferenced p, the
// components of p are fetched first, then dereferenced, then the field is selected. An expression
// of another kind is reported and gives empty parts.
Parts Impl::decomposeExpr(Expr* aExpr, Requirements aReq) {
    TagCreatorSourceLocationPropagator loc(aExpr);
    Parts parts;
    if (VarExpr* v = VarExpr::cast(aExpr)) {
        fromDecomposer(parts, v->var(), aReq);
    } else if (CallExpr* c = CallExpr::cast(aExpr)) {
        parts = decomposeCall(c, aReq);
    } else if (DerefExpr::isa(aExpr) && aExpr->inData(0)) {
        parts = KRAV::withDeepStack([&] { return decomposeExpr(Expr::cast(aExpr->inData(0)), aReq); });
        applyToComponents(parts, aExpr, 0, aReq);
    } else if (CastExpr::isa(aExpr) && aExpr->inData(0)) {
        // A cast between dynamic types is not repeated: the components of the operand stand for
        // the result unchanged.
        parts = KRAV::withDeepStack([&] { return decomposeExpr(Expr::cast(aExpr->inData(0)), aReq); });
    } else if (CheckExpr* ch = CheckExpr::cast(aExpr)) {
        // The range check is transparent for the components and is dropped here, while another
        // kind of check is reported and yields no parts.
        if (!DesignRangeCheckExpr::isa(aExpr))
            client_assertion_failed(kPath, 1478, "DesignRangeCheckExpr::isa(aExpr)");
        else
            parts = KRAV::withDeepStack([&] { return decomposeExpr(ch->expr(), aReq); });
    } else if (StripExpr::isa(aExpr) && aExpr->inData(0)) {
        parts = KRAV::withDeepStack([&] { return decomposeExpr(Expr::cast(aExpr->inData(0)), aReq); });
        // Stripping changes the element type but not the extent, so it touches the data and leaves
        // the sizes alone. The result keeps the shape of the data vector and takes the element
        // type of the stripped expression.
        if (aReq.data) {
            Expr* d = parts.get(Parts::Data);
            StaticMatrixType* st = StaticMatrixType::cast(d->type());
            MatrixType* own = MatrixType::cast(aExpr->type());
            if (st && own)
                d = fNf.stripExpr(d, fTypes.matrixTypeNewBase(st, own->base()));
            parts.set(Parts::Data, d);
        }
    } else if (StructMemberExpr* m = StructMemberExpr::cast(aExpr)) {
        parts = KRAV::withDeepStack([&] { return decomposeMember(m, aReq); });
    } else if (MatrixSubExpr* s = MatrixSubExpr::cast(aExpr)) {
        parts = KRAV::withDeepStack([&] { return decomposeSubscript(s, aReq); });
    } else if (MatrixReshapeExpr* r = MatrixReshapeExpr::cast(aExpr)) {
        parts = KRAV::withDeepStack([&] { return decomposeReshape(r, aReq); });
    } else {
        client_assertion_failed(kPath, 1922, "false");
    }
    return parts;
}

// ---------------------------------------------------------------- rewriting

Node* Impl::lowerNodeInputs(Node* aNode) {
    for (int i = 0; i < aNode->numInData(); ++i) {
        Expr* in = Expr::cast(aNode->inData(i));
        if (!in || in->markedForDeletion())
            continue;
        Expr* r = KRAV::withDeepStack([&] { return lowerExpr(in); });
        if (r && aNode->inData(i) != r)
            aNode->setInData(i, r);
        // The old input may have been moved into the new tree, as happens to a call that becomes
        // part of an assignment. It is marked only when nothing consumes it any more.
        if (r != in && !in->outData())
            in->markForDeletion();
    }
    // The range of a parallel loop may have been a dynamic vector: it keeps no type of its own.
    if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(aNode))
        if (VectorExpr* v = VectorExpr::cast(p->inData(1)))
            v->setType(fTypes.untypedType());
    return aNode;
}

FcnType* Impl::declaredType(AbstractCallExpr* aCall) {
    Expr* callee = aCall->callee();
    return callee ? FcnType::cast(callee->type()) : nullptr;
}

// The question is put to the type on the callee expression, not to the function. Signatures are
// expanded before the bodies, so the function's own type no longer shows which parameters were
// dynamic; the callee expression in a body that is still to be rewritten does. lowerCall retypes
// it, after which the answer would be false.
bool Impl::calleeIsDynamic(AbstractCallExpr* aCall) {
    FcnType* ft = declaredType(aCall);
    if (!ft)
        return false;
    for (int i = 0; i < ft->numInputs(); ++i)
        if (typeIsDynamic(ft->inputType(i)))
            return true;
    for (int j = 0; j < ft->numOutputs(); ++j)
        if (typeIsDynamic(ft->outputType(j)))
            return true;
    return false;
}

// Returns the expression that is to stand in place of aExpr, possibly aExpr itself; hooking it in
// is left to the caller. Calls are sorted out first because what they turn into depends on the
// callee and on whether the result is used.
Expr* Impl::lowerExpr(Expr* aExpr) {
    TagCreatorSourceLocationPropagator loc(aExpr);
    if (CallExpr* c = CallExpr::cast(aExpr)) {
        if (LibraryFcn* lib = LibraryFcn::cast(ExprTools::calledFcn(c)); lib && lib->intrinsic() == kComponentTransfer)
            return lowerComponentTransfer(c);
        return ExprStmt::isa(c->outData()) ? lowerCallStatement(c) : lowerCall(c);
    }
    if (MultiOutputCallExpr* m = MultiOutputCallExpr::cast(aExpr))
        return lowerMultiOutputCall(m);
    if (AssignExpr* a = AssignExpr::cast(aExpr))
        return lowerAssign(a);
    if (MatrixSubExpr* s = MatrixSubExpr::cast(aExpr))
        return lowerSubscript(s);
    if (VarExpr::isa(aExpr) || DerefExpr::isa(aExpr) || StructMemberExpr::isa(aExpr)) {
        // Where a consumer reads an expression of dynamic type without asking for a component, it
        // gets the data. Sizes are delivered through size queries, arguments and copies.
        if (!typeIsDynamic(aExpr->type()))
            return Expr::cast(lowerNodeInputs(aExpr));
        Requirements req;
        req.data = true;
        Parts parts = decomposeExpr(aExpr, req);
        return parts.get(Parts::Data);
    }
    if (CastExpr* c = CastExpr::cast(aExpr)) {
        // A cast without effect is dropped and its operand lowered instead, which avoids keeping a
        // dynamic target type alive in the body.
        if (c->isNoop() && c->expr())
            return lowerExpr(c->expr());
        return Expr::cast(lowerNodeInputs(c));
    }
    if (MatrixDimsExpr* q = MatrixDimsExpr::cast(aExpr))
        return lowerSizeQuery(q);
    if (MatrixReshapeExpr* r = MatrixReshapeExpr::cast(aExpr))
        return lowerReshape(r);
    // The value may have received a new type in the meantime, for instance a function whose
    // signature was expanded. The constant follows it, or the two would disagree.
    if (ConstExpr* k = ConstExpr::cast(aExpr)) {
        if (k->value() && k->type() != k->value()->type())
            k->setType(k->value()->type());
        return Expr::cast(lowerNodeInputs(k));
    }
    // The operand is hooked in here because this node is not passed to lowerNodeInputs. The node's
    // own type is lowered as well, since it would otherwise still name the dynamic matrix.
    if (VirtualAssignExpr* va = VirtualAssignExpr::cast(aExpr)) {
        if (Expr* op = va->expr())
            if (Expr* r = lowerExpr(op); r != op) {
                va->setInData(0, r);
                if (!op->outData())
                    op->markForDeletion();
            }
        if (Type* t = fDataTypeLowering.lower(va->type()))
            va->setType(t);
        return va;
    }
    return Expr::cast(lowerNodeInputs(aExpr));
}

Expr* Impl::addressOf(Expr* aValue) {
    // The address of a dereferenced pointer is the pointer itself. It is detached from the
    // dereference first, so that the caller receives a free tree.
    if (DerefExpr* d = DerefExpr::cast(aValue); d && d->expr()) {
        Expr* a = d->expr();
        d->setInData(0, nullptr);
        d->markForDeletion();
        return a;
    }
    // Not addressable: evaluated into a temporary ahead of the statement (a component built apart
    // from the graph goes ahead of the statement being rewritten).
    Stmt* root = aValue->rootStmt();
    if (!root)
        root = fCurrentStmt;
    Var* tmp = VarFactory(fCtx, fFcn->localScope()).createVar(aValue->type(), "tmpArg");
    // The value is taken away from its consumer before the assignment to the temporary takes it
    // over. The consumer's slot stays empty until the caller puts its own expression there.
    if (Node* c = aValue->outData())
        c->setInData(aValue->outDataDstIndex(), nullptr);
    ExprStmt* s = fNf.exprStmt(fNf.assignExpr(fNf.varExpr(tmp), aValue));
    if (root) {
        s->copyTags(root);
        fCfg->insertStmt(root->inEdge(0), s);
    }
    return fNf.varExpr(tmp);
}

// Gives a data argument the vector type of unknown length that lowerFcnType declared for the
// parameter. Arguments that match already are passed on as they are, and so are those whose
// elements are static matrices or pointers to matrices.
Expr* Impl::adaptDataArgument(Expr* aData, Type* aDeclared, bool aIsOutput) {
    DynamicMatrixType* d = getDynamicMatrixTypeFromReference(aDeclared);
    if (!aData || !d || StaticMatrixType::isa(d->base()) || TypeTools::isPointerToMatrix(d->base()))
        return aData;
    Type* want = toUnboundedVectorType(fDataTypeLowering.lower(aDeclared));
    // A parameter that points at a dynamic matrix takes the data's address as it is, seen as a pointer
    // to the parameter's vector of unknown length.
    if (AddressType::isa(aDeclared))
        return !aData->type() || aData->type()->equals(want) ? aData : fNf.castExpr(aData, want);
    // An output is passed as an address, so the comparison is made with what it points at; an
    // input is compared directly.
    Type* have = aIsOutput ? stripAddresses(aData->type()) : aData->type();
    if (!have || have->equals(want))
        return aData;
    if (MatrixType* m = MatrixType::cast(have); m && m->isEmpty())
        return aData;
    Type* ptr = fTypes.pointerType(want);
    if (aIsOutput)
        return fNf.castExpr(aData, ptr);
    // A value cannot be cast to another vector length directly, so this goes through memory: a
    // vector of 10 is addressed, the address is cast to a pointer to the unbounded vector, and
    // that is read. addressOf makes a temporary if the value has no address.
    return fNf.derefExpr(fNf.castExpr(addressOf(aData), ptr));
}

void Impl::expandArgument(Expr* aArg, Type* aDeclared, bool aIsOutput, std::vector<Expr*>& aOut) {
    if (!aArg)
        return;
    // An argument without dynamic parts stays a single argument and is merely lowered.
    if (!typeIsDynamic(aArg->type())) {
        aOut.push_back(lowerExpr(aArg));
        return;
    }
    Requirements req;
    req.data = true;
    req.sizes = typeIsDynamicMatrixReference(aArg->type());
    req.elems = typeIsDynamicMatrixCompositeReference(aArg->type());
    Parts parts = decomposeExpr(aArg, req);
    // The parts are appended as data, sizes, elements sizes, exactly as lowerFcnType expanded the
    // parameter. Which of them exist depends on the argument's type; the declared type is used for
    // converting the data.
    aOut.push_back(adaptDataArgument(parts.get(Parts::Data), aDeclared, aIsOutput));
    if (req.sizes)
        aOut.push_back(parts.get(Parts::Sizes));
    if (req.elems)
        aOut.push_back(parts.get(Parts::Elems));
}

// Builds a new call with the expanded argument list instead of changing the old one, as the number
// of inputs differs. Calls without a dynamic parameter or result keep their node. Arguments beyond
// the declared parameters, as in a variadic call, are expanded without a declared type.
Expr* Impl::lowerCall(CallExpr* aCall) {
    if (!calleeIsDynamic(aCall))
        return Expr::cast(lowerNodeInputs(aCall));
    FcnType* ft = declaredType(aCall);
    std::vector<Expr*> args;
    for (int i = 0; i < aCall->numInputs(); ++i)
        expandArgument(aCall->input(i), i < ft->numInputs() ? ft->inputType(i) : nullptr, false, args);
    Expr* callee = aCall->callee();
    CallExpr* c = fNf.callExpr(callee, args.data(), static_cast<int>(args.size()));
    c->copyNodeAttributes(aCall);
    // The callee carries the expanded signature from here on.
    if (ConstExpr* k = ConstExpr::cast(callee); k && k->value())
        k->setType(k->value()->type());
    // The type is derived after the callee has been retyped, so that it belongs to the new
    // signature.
    c->setType(expected(c));
    return c;
}

// Outputs are expanded like inputs but flagged, since they are addresses to write through and
// adaptDataArgument must not read them. The node is built from a function and not from a callee
// expression, so a call whose function is not known is reported and returned unchanged.
Expr* Impl::lowerMultiOutputCall(MultiOutputCallExpr* aCall) {
    if (!calleeIsDynamic(aCall))
        return Expr::cast(lowerNodeInputs(aCall));
    FcnType* ft = declaredType(aCall);
    Fcn* f = ExprTools::calledFcn(aCall);
    if (!f) {
        client_assertion_failed(kPath, __LINE__, "Fcn::isa(callee)");
        return aCall;
    }
    std::vector<Expr*> ins, outs;
    for (int i = 0; i < aCall->numInputs(); ++i)
        expandArgument(aCall->input(i), i < ft->numInputs() ? ft->inputType(i) : nullptr, false, ins);
    for (int j = 0; j < aCall->numOutputs(); ++j)
        expandArgument(aCall->output(j), j < ft->numOutputs() ? ft->outputType(j) : nullptr, true, outs);
    MultiOutputCallExpr* m = fNf.multiOutputCallExpr(f, ins.data(), static_cast<int>(ins.size()), outs.data(),
                                                     static_cast<int>(outs.size()));
    m->copyTags(aCall);
    return m;
}

Expr* Impl::lowerCallStatement(CallExpr* aCall) {
    Node* stmt = aCall->outData();
    if (!ExprStmt::isa(stmt)) {
        client_assertion_failed(kPath, 2348, "ExprStmt::isa(aCallExpr->outData())");
        return aCall;
    }
    if (!typeIsDynamic(aCall->type()))
        return lowerCall(aCall);
    // The result must still be received somewhere.
    Var* unused = VarFactory(fCtx, fFcn->localScope()).createVar(aCall->type(), "unusedOutput");
    // The result is received in a temporary that is split like a declared variable, because the
    // lowered call writes to separate data and sizes.
    decomposeVar(unused, false, false);
    const int slot = aCall->outDataDstIndex();
    AssignExpr* as = fNf.assignExpr(fNf.varExpr(unused), aCall);
    // The assignment is put into the statement before it is lowered, as lowering looks for the
    // root statement whenever something has to be inserted ahead.
    stmt->setInData(slot, as);
    Expr* r = lowerAssignFromCall(as);
    if (r != as && !as->outData())
        as->markForDeletion();
    return r;
}

// The library call that moves a composite's components: either the data and the elements sizes of the
// third input go to what the first two point at, or the second and the third input become the data
// and the elements sizes of the first. The sizes go first, in a statement of their own. Where the
// composite is tells the two apart: once outputs were moved to inputs every struct input is passed by
// address, so the type of the second input alone no longer does.
Expr* Impl::lowerComponentTransfer(CallExpr* aCall) {
    if (aCall->numInputs() != 3) {
        client_assertion_failed(kPath, __LINE__, "aCallExpr->numInputs() == 3");
        return aCall;
    }
    Requirements req;
    req.data = true;
    req.elems = true;
    Expr* a = aCall->input(0);
    Expr* b = aCall->input(1);
    Expr* c = aCall->input(2);
    AssignExpr* r = nullptr;
    // A dynamic third input is the composite to read from: its elements sizes are stored through
    // the second input and its data through the first. The returned data assignment takes the
    // place of the call.
    if (c && typeIsDynamic(c->type())) {
        // A composite passed by address gives the addresses of its components: they are read.
        const bool byAddress = AddressType::isa(c->type());
        Parts from = decomposeExpr(c, req);
        auto value = [&](Parts::Kind aKind) {
            Expr* e = from.get(aKind);
            return byAddress && e ? fNf.derefExpr(e) : e;
        };
        Expr* elems = lowerExpr(b);
        insertBefore(aCall, fNf.assignExpr(elems, value(Parts::Elems)));
        r = fNf.assignExpr(lowerExpr(a), value(Parts::Data));
    } else {
        // Here the composite is the first input and the parts are destinations, so they stay
        // addresses. The data comes from the second input and the elements sizes from the third.
        Parts to = decomposeExpr(a, req);
        Expr* elemsTo = to.get(Parts::Elems);
        Expr* dataTo = to.get(Parts::Data);
        insertBefore(aCall, fNf.assignExpr(elemsTo, valueFor(elemsTo, lowerExpr(c))));
        r = fNf.assignExpr(dataTo, valueFor(dataTo, lowerExpr(b)));
    }
    r->copyTags(aCall);
    return r;
}

// The value an assignment through aTarget stores: aSource itself, or what it points at when it is
// the address of such a value (a component passed by address).
Expr* Impl::valueFor(Expr* aTarget, Expr* aSource) {
    const AddressType* to = aTarget ? AddressType::cast(aTarget->type()) : nullptr;
    const AddressType* from = aSource ? AddressType::cast(aSource->type()) : nullptr;
    // With a target that points at T, a source of type T is stored as it is, and a source of type
    // pointer to T is dereferenced. The first test comes first for the case that T is itself a
    // pointer type: such a source is already the value.
    if (!to || !from || TypeTools::isEqual(to->base(), aSource->type()) || !TypeTools::isEqual(to->base(), from->base()))
        return aSource;
    return fNf.derefExpr(aSource);
}

Expr* Impl::lowerAssign(AssignExpr* aAssign) {
    Type* t = aAssign->type();
    Expr* lhs = aAssign->lhs();
    Expr* rhs = aAssign->rhs();
    if (!typeIsDynamic(t) && !(lhs && typeIsDynamic(lhs->type()) && !AddressType::isa(lhs->type())))
        return Expr::cast(lowerNodeInputs(aAssign));
    // A call writes straight into the companions of the left side. Taking the general path would
    // decompose the call through an extra temporary.
    if (CallExpr::isa(rhs))
        return lowerAssignFromCall(aAssign);
    // A copy of components: the sizes first, then the data.
    Requirements req;
    req.data = true;
    req.sizes = typeIsDynamicMatrixReference(t);
    req.elems = typeIsDynamicMatrixCompositeReference(t);
    Parts to = decomposeExpr(lhs, req);
    Parts from = decomposeExpr(rhs, req);
    // x = y turns into up to three assignments: x_sizes = y_sizes and x_elems_sizes =
    // y_elems_sizes as statements ahead, and x_data = y_data in place of the original. Parts that
    // the type does not have are skipped.
    if (req.sizes)
        insertBefore(aAssign, fNf.assignExpr(to.get(Parts::Sizes), from.get(Parts::Sizes)));
    if (req.elems)
        insertBefore(aAssign, fNf.assignExpr(to.get(Parts::Elems), from.get(Parts::Elems)));
    Expr* dst = to.get(Parts::Data);
    Expr* src = from.get(Parts::Data);
    // A static matrix reshaped into a dynamic one of a larger bound fills the front of the data.
    StaticMatrixType* dt = dst ? StaticMatrixType::cast(stripAddresses(dst->type())) : nullptr;
    StaticMatrixType* st = src ? StaticMatrixType::cast(src->type()) : nullptr;
    if (MatrixReshapeValExpr::isa(rhs) && dt && st && dt->base()->equals(st->base()) &&
        st->numElements().isKnown() && dt->numElements().isKnown() &&
        st->numElements().toSizeT() < dt->numElements().toSizeT()) {
        // With 4 elements going into a data vector of 10, the destination's address is cast to a
        // pointer to a vector of 4, so that exactly the first 4 entries are written. A 2 by 2
        // source is cast to the same vector, which makes both sides agree.
        Type* vec = fTypes.vectorType(st->base(), st->numElements(), true);
        if (!st->equals(vec))
            src = fNf.castExpr(src, vec);
        dst = fNf.castExpr(dst, fTypes.pointerType(vec));
    }
    AssignExpr* data = fNf.assignExpr(dst, src);
    data->copyTags(aAssign);
    return data;
}

// Turns x = f(a) into a call with several outputs, in which x_data, x_sizes and, where needed,
// x_elems_sizes receive the result directly. The expanded function has more than one output, which
// a plain call expression with its single value cannot express.
Expr* Impl::lowerAssignFromCall(AssignExpr* aAssign) {
    CallExpr* call = CallExpr::cast(aAssign->rhs());
    if (!call) {
        client_assertion_failed(kPath, 2230, "CallExpr::isa(aAssignExpr->rhs())");
        return aAssign;
    }
    // The declared output type has to be read before lowerCall runs, because lowerCall gives the
    // callee its expanded signature and the dynamic type would be gone.
    FcnType* ft = declaredType(call);
    Type* decl = ft && ft->numOutputs() > 0 ? ft->outputType(0) : nullptr;
    Fcn* f = ExprTools::calledFcn(call);
    if (!f) {
        client_assertion_failed(kPath, __LINE__, "Fcn::isa(callee)");
        return aAssign;
    }
    Expr* lowered = lowerCall(call);
    AbstractCallExpr* nc = AbstractCallExpr::cast(lowered);
    Type* t = aAssign->type();
    Requirements req;
    req.data = true;
    req.sizes = typeIsDynamicMatrixReference(t);
    req.elems = typeIsDynamicMatrixCompositeReference(t);
    Parts lhs = decomposeExpr(aAssign->lhs(), req);
    std::vector<Expr*> ins;
    // The call made by lowerCall serves to expand the inputs. They are moved into the new node,
    // and the intermediate call is marked further down once nothing consumes it.
    for (int i = 0; nc && i < nc->numInputs(); ++i)
        ins.push_back(nc->input(i));
    std::vector<Expr*> outs;
    outs.push_back(adaptDataArgument(lhs.get(Parts::Data), decl, true));
    if (req.sizes)
        outs.push_back(lhs.get(Parts::Sizes));
    if (req.elems)
        outs.push_back(lhs.get(Parts::Elems));
    MultiOutputCallExpr* m = fNf.multiOutputCallExpr(f, ins.data(), static_cast<int>(ins.size()), outs.data(),
                                                     static_cast<int>(outs.size()));
    m->copyTags(aAssign);
    if (lowered && lowered != call && !lowered->outData())
        lowered->markForDeletion();
    return m;
}

Expr* Impl::lowerSubscript(MatrixSubExpr* aSub) {
    Expr* a = aSub->matrix();
    if (MatrixDimsExpr* q = MatrixDimsExpr::cast(a)) {
        Expr* r = lowerSizeQuery(q);
        Type* rt = r->type();
        // For a two-dimensional x, entry i of its size query becomes entry i of x_sizes. The query
        // node is replaced below the subscript, the subscripts are lowered and the access gets a
        // new type.
        if (MatrixType::isa(stripAddresses(rt))) {
            if (aSub->matrix() != r)
                aSub->setInData(0, r);
            if (!q->outData())
                q->markForDeletion();
            for (int i = 0; i < aSub->numDimensions(); ++i)
                if (Expr* s = aSub->subscript(i))
                    aSub->setInData(i + 1, lowerExpr(s));
            aSub->setType(expected(aSub));
            return aSub;
        }
        // A one-dimensional matrix has a scalar size: the subscript goes.
        return r;
    }
    if (!a || !typeIsDynamic(a->type()))
        return Expr::cast(lowerNodeInputs(aSub));
    const int n = aSub->numDimensions();
    // A subscript that is itself a matrix selects several elements and has no single linear index;
    // it is reported and the expression stays as it is.
    if (n > 0 && aSub->subscript(0) && MatrixType::isa(aSub->subscript(0)->type())) {
        client_assertion_failed(kPath, 2005, "!MatrixType::isa(aSubExpr->subscript(0)->type())");
        return aSub;
    }
    // The data is a flat vector. A single subscript indexes it directly; several have to be
    // combined with the current sizes first, which is the one reason to ask for the sizes here.
    const bool linear = n > 1 && typeIsDynamicMatrixReference(a->type());
    Requirements req;
    req.data = true;
    req.sizes = linear;
    Parts parts = decomposeExpr(a, req);
    for (int i = 0; i < n; ++i)
        if (Expr* s = aSub->subscript(i))
            aSub->setInData(i + 1, lowerExpr(s));
    Expr* result = aSub;
    if (linear)
        result = singleIndexExpr(aSub, sizeElements(parts.get(Parts::Sizes), n));
    // The access may be the original node or the linear one with its placeholder matrix. In both
    // cases input 0 is exchanged for the data, and the former matrix is marked if nobody else
    // reads it.
    Expr* old = MatrixSubExpr::cast(result)->matrix();
    result->setInData(0, parts.get(Parts::Data));
    if (old && !old->outData())
        old->markForDeletion();
    result->setType(expected(result));
    return result;
}

Expr* Impl::lowerSizeQuery(MatrixDimsExpr* aQuery) {
    Expr* a = aQuery->matrix();
    Type* at = stripAddresses(a ? a->type() : nullptr);
    // The size of a static matrix is known from its type, so the query becomes a constant. A
    // dimension past the last counts as 1: a 3 by 4 matrix asked for three entries gives 3, 4, 1.
    // A query with an integer result takes the first dimension.
    if (StaticMatrixType* st = StaticMatrixType::cast(at); st && MatrixDimsValExpr::isa(aQuery)) {
        Type* qt = aQuery->type();
        auto dim = [&](int aIndex) -> std::int64_t {
            Size64 s = aIndex < st->numDimensions() ? st->dimensionSize(aIndex) : Size64(1);
            if (s.isKnown() && s.toSizeT() > (std::size_t(1) << 53))
                client_assertion_failed(kPath, __LINE__, "inType->dimensionSize(i).fitsType<double>()");
            return s.isKnown() ? static_cast<std::int64_t>(s.toSizeT()) : 0;
        };
        Const* k = nullptr;
        if (StaticMatrixType* mt = StaticMatrixType::cast(qt)) {
            IntegerType* et = IntegerType::cast(mt->base());
            const int count = static_cast<int>(mt->numElements().isKnown() ? mt->numElements().toSizeT() : 0);
            std::vector<Const*> elems;
            for (int i = 0; i < count; ++i)
                elems.push_back(et ? static_cast<Const*>(fConsts.integerConst(et, dim(i)))
                                   : static_cast<Const*>(fConsts.targetIntConst(dim(i))));
            k = fConsts.matrixConst(mt, elems.data(), count);
        } else if (IntegerType* it = IntegerType::cast(qt)) {
            k = fConsts.integerConst(it, dim(0));
        }
        if (k)
            return fNf.constExpr(k);
        return Expr::cast(lowerNodeInputs(aQuery));
    }
    // A matrix that is neither of the handled static kind nor dynamic keeps its query; just the
    // inputs are lowered.
    if (!a || !typeIsDynamicMatrixReference(a->type()))
        return Expr::cast(lowerNodeInputs(aQuery));
    Requirements req;
    req.sizes = true;
    Parts parts = decomposeExpr(a, req);
    Expr* sizes = parts.get(Parts::Sizes);
    // A scalar size where a one-element vector is read (a call's argument, an assignment's value) is
    // seen through that vector; a subscript of the query takes the scalar itself instead.
    AbstractCallExpr* call = AbstractCallExpr::cast(aQuery->outData());
    if (!MatrixSubExpr::isa(aQuery->outData()) && MatrixType::isa(aQuery->type()) &&
        !MatrixType::isa(stripAddresses(sizes->type()))) {
        // The callee reads the size through memory.
        if (Fcn* f = call ? ExprTools::calledFcn(call) : nullptr)
            EffectTools::setReadsGlobalData(f, 7);
        // The query's own type when it is that vector already (the parameter's type).
        StaticMatrixType* own = StaticMatrixType::cast(aQuery->type());
        Type* vec = own && own->numElements() == Size64(1) && own->base() == sizes->type()
                        ? static_cast<Type*>(own)
                        : static_cast<Type*>(fTypes.vectorType(sizes->type(), Size64(1), true));
        // The scalar is addressed, through a temporary if it has no address, and its address is
        // seen as one of a vector with a single entry. The consumer then reads the type it
        // expects.
        return fNf.derefExpr(fNf.castExpr(addressOf(sizes), fTypes.pointerType(vec)), vec);
    }
    return sizes;
}

Expr* Impl::lowerReshape(MatrixReshapeExpr* aReshape) {
    // A reshape with a dynamic result is to be taken apart by its consumer through decomposeExpr.
    // What is handled here is the opposite direction, from a dynamic matrix to a static shape.
    if (getDynamicMatrixTypeFromReference(aReshape->type())) {
        client_assertion_failed(kPath, 2097, "getDynamicMatrixTypeFromReference(reshapeType) == 0");
        return aReshape;
    }
    Expr* m = aReshape->matrix();
    if (!m || !typeIsDynamicMatrixReference(m->type()))
        return Expr::cast(lowerNodeInputs(aReshape));
    Requirements req;
    req.data = true;
    Parts parts = decomposeExpr(m, req);
    Expr* data = parts.get(Parts::Data);
    aReshape->setInData(0, data);
    if (!m->outData())
        m->markForDeletion();
    if (Expr* dims = aReshape->dimensionsExpr())
        aReshape->setInData(1, lowerExpr(dims));
    MatrixType* own = MatrixType::cast(stripAddresses(aReshape->type()));
    // A result of one dimension is what the data vector already is, so the data replaces the
    // reshape. With more dimensions the reshape stays and works on the data from now on.
    if (own && own->numDimensions() == 1)
        return data;
    return aReshape;
}

} // namespace DynamicMatrixLoweringLocal

void cg_dynamic_matrix_type_lowering_scope(Scope* aScope, transform::DynamicMatrixTypeLowering::Callback aCallback,
                                           void* aCallbackData, IdMap<Type*, Type*>* aKnownTypes) {
    if (!aScope)
        return;
    // The pass object lives for one call, so the split variables and pools of one scope are not
    // seen by the next. The known types seed the lowerings of sizes and elements sizes, not that
    // of the data.
    DynamicMatrixLoweringLocal::Impl impl(aScope, aKnownTypes);
    impl.run(aScope, aCallback, aCallbackData);
}

namespace transform {
void DynamicMatrixTypeLowering::processScope(Scope* aScope) const {
    cg_dynamic_matrix_type_lowering_scope(aScope, fCallback, fCallbackData, fKnownTypes);
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(DynamicMatrixTypeLowering)
