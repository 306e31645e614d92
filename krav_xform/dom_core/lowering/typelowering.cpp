// Type lowering: the structural default of every type lowering, with its two caches (the lowered-types
// map for finished types, the builder records for every type met, also as a part).

#include "krav_xform/dom_core/lowering/typelowering.hpp"

#include <cstring>

#include "voxr/base/assert.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
// Rebuilds types from the inside out: lower() asks lowerInternal() for a builder, which asks for
// builders of the parts, and create() then makes the finished type. A change counter links the
// levels: a part that differs ticks it, and an enclosing type that sees the counter move is
// rebuilt, while otherwise the original type is kept. Finished types are cached in the
// lowered-types map, which may belong to the caller, and builders in fBuilders, so a type met
// again gets the same answer. Derived lowerings step in through lowerPrimitive(), which is asked
// before the structural default.
constexpr const char* kPath = "dom_core/lowering/typelowering";

// Owns a map allocated in the lowering's pool and filled with a copy of the initial entries, so
// results are not written back to the caller's map.
class InternalMapImpl final : public TypeLowering::LoweredTypesMap::Impl {
  public:
    InternalMapImpl(MemPool* aPool, const IdMap<Type*, Type*>* aInitial)
        : fLowered(new (aPool) IdMap<Type*, Type*>(aPool)) {
        if (aInitial)
            for (ConstMapIterator<Type*, Type*> it(aInitial); it.hasCurrent(); it.advance())
                fLowered->put(it.currentKey(), it.currentValue());
    }
    ~InternalMapImpl() override {
        if (!fLowered) {
            client_assertion_failed(kPath, 402, "fLowered != 0");
            return;
        }
        poolDelete(fLowered);
    }
    IdMap<Type*, Type*>* map() override { return fLowered; }

  private:
    IdMap<Type*, Type*>* fLowered;
};

// Works directly on the caller's map: what lower() finds is stored there and remains after the
// lowering is gone. The map is not owned and must outlive this object.
class ExternalMapImpl final : public TypeLowering::LoweredTypesMap::Impl {
  public:
    explicit ExternalMapImpl(IdMap<Type*, Type*>* aManaged) : fManagedMap(aManaged) {}
    IdMap<Type*, Type*>* map() override { return fManagedMap; }

  private:
    IdMap<Type*, Type*>* fManagedMap;
};

// Holds the settings until the TypeLowering constructor calls createImpl() with its pool. The
// initial map has to live until then; afterwards the copy is used.
class InternalRequest final : public TypeLowering::LoweredTypesMap {
  public:
    explicit InternalRequest(const IdMap<Type*, Type*>* aInitial) : fInitial(aInitial) {}
    Impl* createImpl(CG_Ctx*, MemPool* aPool) override { return new InternalMapImpl(aPool, fInitial); }

  private:
    const IdMap<Type*, Type*>* fInitial;
};

class ExternalRequest final : public TypeLowering::LoweredTypesMap {
  public:
    explicit ExternalRequest(IdMap<Type*, Type*>* aManaged) : fManagedMap(aManaged) {}
    Impl* createImpl(CG_Ctx*, MemPool*) override {
        // A null result makes the TypeLowering constructor fall back on a map of its own.
        if (!fManagedMap) {
            client_assertion_failed(kPath, 446, "fManagedMap != 0");
            return nullptr;
        }
        return new ExternalMapImpl(fManagedMap);
    }

  private:
    IdMap<Type*, Type*>* fManagedMap;
};

bool isPtrDiffName(const Type* aType) {
    return aType->name() && std::strcmp(aType->name(), "ptrdiff_t") == 0;
}
} // namespace

std::unique_ptr<TypeLowering::LoweredTypesMap> TypeLowering::LoweredTypesMap::internal() {
    return std::make_unique<InternalRequest>(nullptr);
}
std::unique_ptr<TypeLowering::LoweredTypesMap>
TypeLowering::LoweredTypesMap::initializeFrom(const IdMap<Type*, Type*>* aInitial) {
    return std::make_unique<InternalRequest>(aInitial);
}
std::unique_ptr<TypeLowering::LoweredTypesMap>
TypeLowering::LoweredTypesMap::modifiable(IdMap<Type*, Type*>* aManaged) {
    return std::make_unique<ExternalRequest>(aManaged);
}

// Without a given pool it creates and owns one, from the context if there is one and as a plain
// memory pool otherwise. The destructor picks the matching destroy call by the same test on fCtx.
TypeLowering::ScratchPool::ScratchPool(CG_Ctx* aCtx, MemPool* aPool) : fCtx(aCtx), fPool(aPool), fOwned(!aPool) {
    if (!aCtx)
        client_assertion_failed(kPath, 514, "aCtx != 0");
    if (!fPool)
        fPool = aCtx ? cg_pool_create_(aCtx, kPath, 520) : mempool_create("type lowering");
}

TypeLowering::ScratchPool::~ScratchPool() {
    if (!fOwned)
        return;
    if (fCtx)
        cg_pool_destroy(fCtx, fPool);
    else
        mempool_destroy(fPool);
}

// A null aPool is allowed and yields a private pool. The context's pool0 and type pool are
// reported as wrong choices, but construction goes on.
TypeLowering::TypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap)
    : fCtx(aCtx), fPool(aCtx, aPool), fBuilders(fPool.fPool) {
    if (aCtx && aPool == aCtx->pool0())
        client_assertion_failed(kPath, 515, "aPool != aCtx->pool0()");
    if (aCtx && aPool == aCtx->typePool())
        client_assertion_failed(kPath, 516, "aPool != aCtx->typePool");
    if (!aMap)
        aMap = LoweredTypesMap::internal();
    fLoweredTypes = aMap->createImpl(fCtx, pool());
    if (!fLoweredTypes) // the caller's map was missing: work on one of our own
        fLoweredTypes = new InternalMapImpl(pool(), nullptr);
}

TypeLowering::~TypeLowering() {
    // Has to happen in the body: an internal map lives in fPool, which as a member is destroyed
    // after it.
    delete fLoweredTypes;
}

IdMap<Type*, Type*>* TypeLowering::loweredTypes() {
    return fLoweredTypes->map();
}

// The hook for derived lowerings. Null means no opinion and sends the type on to lowerDefault();
// eliminating a type takes a builder around null instead.
TypeBuilder* TypeLowering::lowerPrimitive(Type*) {
    return nullptr;
}

// Wraps a finished type so that it can serve as a part like one still being built. Like the other
// builders it is allocated in the pool and not deleted singly here.
ExistingTypeBuilder* TypeLowering::builder(Type* aType) {
    return new (pool()) ExistingTypeBuilder(aType);
}

void TypeLowering::initBasicBuilder(BasicTypeBuilder* aBuilder, Type* aType) {
    aBuilder->copyAll(aType);
}

void TypeLowering::initBuilder(NamedTypeBuilder* aBuilder, Type* aType) {
    initBasicBuilder(aBuilder, aType);
    aBuilder->setName(aType->name());
}

// Takes an unnamed type out of its scope. The callers run it after initBuilder(), so that the null
// scope is set last.
void TypeLowering::useDefaultScope(BasicTypeBuilder* aBuilder, Type* aType) {
    if (!aType->name() || !*aType->name())
        aBuilder->setScope(nullptr);
}

Type* TypeLowering::lower(Type* aType) {
    if (!aType)
        return nullptr;
    if (isPtrDiffName(aType))
        return aType;
    IdMap<Type*, Type*>* map = loweredTypes();
    Type* found = nullptr;
    // A stored null is a hit too: a type whose lowering gave nothing is not tried again.
    if (map->get(aType, found))
        return found;
    Type* nt = lowerInternal(aType)->create();
    if (!nt) {
        map->put(aType, nullptr);
        return nullptr;
    }
    // The lowered type takes copies of the source type's tags: sharing the source's chain would leave
    // the lowered type with tags that go when the source type goes.
    if (nt != aType && aType->tag())
        nt->copyTags(aType);
    map->put(aType, nt);
    return nt;
}

// A null type yields a builder around null, so callers can pass on a missing part without a test.
TypeBuilder* TypeLowering::lowerInternal(Type* aType) {
    if (!aType)
        return builder(nullptr);
    TypeBuilderIdentity* rec = nullptr;
    if (fBuilders.get(aType, rec) && rec) {
        // A hit must tick as well. If T changed while one struct was lowered and a second struct
        // also has a field of type T, this tick is the second one's sign that it needs rebuilding.
        if (!rec->identity)
            tick();
        return rec->builder;
    }
    rec = new (pool()) TypeBuilderIdentity{nullptr, false};
    Type* v = nullptr;
    // Entries the map was preloaded with win over lowerPrimitive() and the default. A null entry
    // does not count here, so the type is worked out again.
    if (loweredTypes()->get(aType, v) && v) {
        *rec = {builder(v), v == aType};
    } else if (TypeBuilder* b = lowerPrimitive(aType)) {
        *rec = {b, false};
    } else {
        *rec = lowerDefault(aType);
    }
    // For an aggregate this replaces the provisional record made by lowerAggregate(), which
    // matters when no field changed and the original type is kept.
    fBuilders.put(aType, rec);
    if (!rec->identity)
        tick();
    return rec->builder;
}

// Builds the structural copy first and then decides whether to use it: if fChanges has not moved,
// no part differs, the copy is left in the pool and the original type is wrapped.
TypeLowering::TypeBuilderIdentity TypeLowering::lowerDefault(Type* aType) {
    if (!aType)
        return {builder(nullptr), true};
    const int before = fChanges;
    TypeBuilder* b = nullptr;
    if (ComplexType* c = ComplexType::cast(aType))
        b = lowerStructure(c);
    else if (FcnType* f = FcnType::cast(aType))
        b = lowerStructure(f);
    else if (StaticMatrixType* m = StaticMatrixType::cast(aType))
        b = lowerStructure(m);
    else if (DynamicMatrixType* d = DynamicMatrixType::cast(aType))
        b = lowerStructure(d);
    else if (AddressType* p = AddressType::cast(aType))
        b = lowerStructure(p);
    else if (StructType* s = StructType::cast(aType))
        b = lowerStructure(s);
    else if (UnionType* u = UnionType::cast(aType))
        b = lowerStructure(u);
    else if (ClassType* k = ClassType::cast(aType))
        b = lowerStructure(k);
    else
        loweredTypes()->put(aType, aType); // a leaf stays itself
    if (fChanges != before && b)
        return {b, false};
    return {builder(aType), true};
}

TypeBuilder* TypeLowering::lowerStructure(ComplexType* aType) {
    auto* b = new (pool()) ComplexTypeBuilder(fCtx);
    initBuilder(b, aType);
    useDefaultScope(b, aType);
    b->setBaseType(lowerInternal(aType->base()));
    return b;
}

// Inputs and outputs are added in their original order, as the builder takes them by position.
TypeBuilder* TypeLowering::lowerStructure(FcnType* aType) {
    auto* b = new (pool()) FcnTypeBuilder(fCtx, pool());
    initBuilder(b, aType);
    b->setVariadic(aType->isVariadic());
    for (int i = 0; i < aType->numInputs(); ++i)
        b->addInput(lowerInternal(aType->inputType(i)));
    for (int j = 0; j < aType->numOutputs(); ++j)
        b->addOutput(lowerInternal(aType->outputType(j)));
    return b;
}

namespace {
template <class M> void copyDims(MatrixTypeBuilder* aBuilder, const M* aType, const SymbolicSize* const* aSym) {
    const int n = aType->numDimensions();
    Size64 dims[16];
    // Up to 16 dimensions use the stack array and more go to the heap. Either array is gone when
    // this returns, so setDims() must not hold on to it.
    Size64* d = n <= 16 ? dims : new Size64[static_cast<unsigned>(n)];
    for (int i = 0; i < n; ++i)
        d[i] = aType->dimensionSize(i);
    aBuilder->setDims(d, aSym, n);
    if (d != dims)
        delete[] d;
    aBuilder->setColumnMajor(aType->isColumnMajor());
}
} // namespace

TypeBuilder* TypeLowering::lowerStructure(StaticMatrixType* aType) {
    auto* b = new (pool()) MatrixTypeBuilder(fCtx, pool());
    initBuilder(b, aType);
    useDefaultScope(b, aType);
    b->setBaseType(lowerInternal(aType->base()));
    copyDims(b, aType, aType->symbolicDimensions());
    return b;
}

// Like the static case but without symbolic sizes; flags tell which dimensions are variable, and
// their array too is short-lived.
TypeBuilder* TypeLowering::lowerStructure(DynamicMatrixType* aType) {
    auto* b = new (pool()) DynamicMatrixTypeBuilder(fCtx, pool());
    initBuilder(b, aType);
    useDefaultScope(b, aType);
    b->setBaseType(lowerInternal(aType->base()));
    copyDims(b, aType, nullptr);
    bool var[16];
    const int n = aType->numDimensions();
    bool* v = n <= 16 ? var : new bool[static_cast<unsigned>(n)];
    for (int i = 0; i < n; ++i)
        v[i] = aType->isVariableDimension(i);
    b->setVariableDims(v, n);
    if (v != var)
        delete[] v;
    return b;
}

TypeBuilder* TypeLowering::lowerStructure(AddressType* aType) {
    // The base comes first because the pointer builder takes it in its constructor, whereas the
    // matrix and complex builders get theirs through setBaseType().
    TypeBuilder* base = lowerInternal(aType->base());
    auto* b = new (pool())
        PointerTypeBuilder(fCtx, base, ReferenceType::isa(aType), PointerType::isanQyArrayType(aType));
    initBuilder(b, aType);
    useDefaultScope(b, aType);
    return b;
}

// The adaptor wraps the aggregate builder after the fields are done, so a field that leads back to
// the struct holds the bare builder while later users get the adaptor.
TypeBuilder* TypeLowering::lowerStructure(StructType* aType) {
    auto* b = new (pool()) StructTypeBuilder(fCtx, pool());
    return new (pool()) ComplexTypeBuilderAdaptor(lowerAggregate(b, aType));
}

TypeBuilder* TypeLowering::lowerStructure(UnionType* aType) {
    return lowerAggregate(new (pool()) UnionTypeBuilder(fCtx, pool()), aType);
}

TypeBuilder* TypeLowering::lowerStructure(ClassType* aType) {
    return lowerAggregate(new (pool()) ClassTypeBuilder(fCtx, pool()), aType);
}

TypeBuilder* TypeLowering::lowerAggregate(AggregateTypeBuilder* aBuilder, AggregateType* aType) {
    initBuilder(aBuilder, aType);
    // Recorded before the fields: a field that reaches the aggregate again gets this builder, which
    // counts as a change.
    fBuilders.put(aType, new (pool()) TypeBuilderIdentity{aBuilder, false});
    for (int i = 0; i < aType->numFields(); ++i) {
        const AggregateTypeField& f = aType->field(i);
        aBuilder->addField(f.fName, lowerInternal(f.fType), f.fBitWidth, f.fAlignment, false);
        // The visibility goes to the field just added, which is the last one.
        aBuilder->setFieldVisibility(aBuilder->numFields() - 1, f.fVisibility);
    }
    aBuilder->setTag(aType->tag());
    return aBuilder;
}

// Performs and caches the lowering to find out. Types are compared with equals() and not by
// address, so a rebuilt type that equals its source needs no lowering, while a null result does.
bool TypeLowering::needsLowering(Type* aType) {
    if (!aType)
        return false;
    Type* nt = lower(aType);
    return !nt || !aType->equals(nt);
}

void TypeLowering::prune(Scope*) {}

// Keeps a pointer to aMapping, not a copy, so the mapping must outlive this object.
TrivialTypeLowering::TrivialTypeLowering(CG_Ctx* aCtx, const IdMap<Type*, Type*>* aMapping, MemPool* aPool)
    : TypeLowering(aCtx, aPool, LoweredTypesMap::internal()), fMapping(aMapping) {}

TypeBuilder* TrivialTypeLowering::lowerByMapping(Type* aType) {
    Type* to = nullptr;
    // A type mapped to null gets a builder around null, which differs from the null returned below
    // for a type the mapping does not list.
    if (fMapping && fMapping->get(aType, to))
        return builder(to);
    return nullptr;
}

} // namespace CG
