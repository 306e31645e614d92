#pragma once
// CG::TypeLowering: what each IR type becomes under a lowering, decided once per type and remembered.
// A concrete lowering overrides lowerPrimitive for the types it knows; every other type (functions,
// pointers, matrices, structs, unions, classes, complex types) is rebuilt from its lowered parts, and
// only when a part really changed, through the type builders of the IR library: an identity lowering
// makes no type at all.
//
// Answers go into a lowered-types map (source type to lowered type, null meaning eliminated) that the
// lowering keeps itself (internal, initializeFrom) or that the caller owns and shares (modifiable).

#include <memory>

#include "voxr/base/ctx.hpp"
#include "voxr/type/typebuilder.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

class TypeLowering {
  public:
    class LoweredTypesMap {
      public:
        class Impl {
          public:
            virtual IdMap<Type*, Type*>* map() = 0;
            virtual ~Impl() = default;
        };
        LoweredTypesMap() = default;
        LoweredTypesMap(const LoweredTypesMap&) = delete;
        LoweredTypesMap& operator=(const LoweredTypesMap&) = delete;
        virtual ~LoweredTypesMap() = default;
        virtual Impl* createImpl(CG_Ctx* aCtx, MemPool* aPool) = 0;

        // A map of the lowering's own, empty at start.
        static std::unique_ptr<LoweredTypesMap> internal();
        // A map of the lowering's own holding aInitial's entries (aInitial may be null; it is not changed).
        static std::unique_ptr<LoweredTypesMap> initializeFrom(const IdMap<Type*, Type*>* aInitial);
        // The caller's map, filled in place; it must not be null.
        static std::unique_ptr<LoweredTypesMap> modifiable(IdMap<Type*, Type*>* aManaged);
    };

    // aPool null: a pool of the lowering's own. The pool must be neither the context's first pool nor
    // its type pool.
    TypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap);
    TypeLowering(const TypeLowering&) = delete;
    TypeLowering& operator=(const TypeLowering&) = delete;
    virtual ~TypeLowering();

    // The lowered type; null when aType is eliminated (or null).
    Type* lower(Type* aType);
    bool needsLowering(Type* aType);
    IdMap<Type*, Type*>* loweredTypes();
    bool isIdentitySoFar() const { return fChanges == 0; }
    // Types are the context's and shared by every scope, so a replaced type is never deleted here; it
    // stays until the context goes. Kept for the lowerings' calling order.
    void prune(Scope* aScope);
    MemPool* pool() const { return fPool.fPool; }

  protected:
    // Null leaves aType to the structural default; builder(x) maps it to x (and counts as a change, even
    // builder(aType)); eliminateType() eliminates it; or a new builder of the parts (lowerInternal).
    virtual TypeBuilder* lowerPrimitive(Type* aType);

    TypeBuilder* lowerInternal(Type* aType);
    // The structural default of each kind (named apart from lower(Type*), which callers use).
    TypeBuilder* lowerStructure(ClassType* aType);
    TypeBuilder* lowerStructure(ComplexType* aType);
    TypeBuilder* lowerStructure(DynamicMatrixType* aType);
    TypeBuilder* lowerStructure(FcnType* aType);
    TypeBuilder* lowerStructure(AddressType* aType);
    TypeBuilder* lowerStructure(StaticMatrixType* aType);
    TypeBuilder* lowerStructure(StructType* aType);
    TypeBuilder* lowerStructure(UnionType* aType);
    TypeBuilder* lowerAggregate(AggregateTypeBuilder* aBuilder, AggregateType* aType);

    ExistingTypeBuilder* builder(Type* aType);
    TypeBuilder* eliminateType() { return &fEliminator; }
    void initBasicBuilder(BasicTypeBuilder* aBuilder, Type* aType);
    void initBuilder(NamedTypeBuilder* aBuilder, Type* aType);
    void useDefaultScope(BasicTypeBuilder* aBuilder, Type* aType);
    CG_Ctx* ctx() const { return fCtx; }

  private:
    struct TypeBuilderIdentity {
        TypeBuilder* builder;
        bool identity;
    };
    TypeBuilderIdentity lowerDefault(Type* aType);
    void tick() { ++fChanges; }

    // The scratch pool, released after every member that lives in it.
    struct ScratchPool {
        ScratchPool(CG_Ctx* aCtx, MemPool* aPool);
        ~ScratchPool();
        ScratchPool(const ScratchPool&) = delete;
        ScratchPool& operator=(const ScratchPool&) = delete;
        CG_Ctx* fCtx;
        MemPool* fPool;
        bool fOwned;
    };
    CG_Ctx* fCtx;
    ScratchPool fPool;
    EliminatingTypeBuilder fEliminator;
    LoweredTypesMap::Impl* fLoweredTypes = nullptr;
    IdMap<Type*, TypeBuilderIdentity*> fBuilders;
    int fChanges = 0;
};

// Maps the types of a caller's table and rebuilds the types around them.
class TrivialTypeLowering : public TypeLowering {
  public:
    TrivialTypeLowering(CG_Ctx* aCtx, const IdMap<Type*, Type*>* aMapping, MemPool* aPool = nullptr);
    ~TrivialTypeLowering() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override { return lowerByMapping(aType); }
    TypeBuilder* lowerByMapping(Type* aType);

  private:
    const IdMap<Type*, Type*>* fMapping;
};

} // namespace CG
