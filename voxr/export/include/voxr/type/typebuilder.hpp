#pragma once
// Type builders: recipes for a type that make it only when it is asked for (create()). A lowering puts
// builders together for the parts of a type and creates the whole type at the end, so that a type that
// turns out not to change is never made. Types are unique per context (TypeFactory), so two builders
// that describe the same type create the same object.
//
// Builders live in a pool (new (pool) XBuilder(...)) and are never freed one by one; they own no heap
// memory. create() makes the type once and answers the same object on later calls; null means that the
// type is eliminated: a composite whose part is eliminated drops that part (a field, an input) or, for
// a matrix, pointer or complex of it, is eliminated as well.

#include <cstdint>

#include "voxr/base/mempool.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class TypeBuilder {
  public:
    virtual ~TypeBuilder() = default;
    virtual Type* create() = 0;
    // The scope of the type to be made (null: the IR library chooses).
    virtual Scope* scope() const { return nullptr; }

  protected:
    TypeBuilder() = default;
    TypeBuilder(const TypeBuilder&) = delete;
    TypeBuilder& operator=(const TypeBuilder&) = delete;
};

// Yields a type that exists already.
class ExistingTypeBuilder final : public TypeBuilder {
  public:
    explicit ExistingTypeBuilder(Type* aType) : fType(aType) {}
    Type* create() override { return fType; }
    Scope* scope() const override { return fType ? fType->scope() : nullptr; }
    Type* type() const { return fType; }

  private:
    Type* fType;
};

// Yields null: the type is eliminated.
class EliminatingTypeBuilder final : public TypeBuilder {
  public:
    Type* create() override { return nullptr; }
};

// Flags, qualifiers and scope of the type to make; the subclass makes the bare type (make()), this
// class gives it the qualifiers and flags and remembers it.
class BasicTypeBuilder : public TypeBuilder {
  public:
    Type* create() final;
    Scope* scope() const override { return fScope; }
    void setScope(Scope* aScope) { fScope = aScope; }
    std::uint32_t flags() const { return fFlags; }
    void setFlags(std::uint32_t aFlags) { fFlags = aFlags; }
    std::uint8_t qualifiers() const { return fQualifiers; }
    void setQualifiers(std::uint8_t aQualifiers) { fQualifiers = aQualifiers; }
    void setReadOnly(bool aOn);
    void setVolatile(bool aOn);
    // Takes aType's flags, qualifiers and scope.
    void copyAll(const Type* aType);
    CG_Ctx* ctx() const { return fCtx; }

  protected:
    explicit BasicTypeBuilder(CG_Ctx* aCtx) : fCtx(aCtx) {}
    // The type without qualifiers, or null when it is eliminated.
    virtual Type* make() = 0;

  private:
    CG_Ctx* fCtx;
    Scope* fScope = nullptr;
    std::uint32_t fFlags = 0;
    std::uint8_t fQualifiers = 0;
    bool fMade = false;
    Type* fResult = nullptr;
};

class NamedTypeBuilder : public BasicTypeBuilder {
  public:
    const char* name() const { return fName; }
    // aName is interned in the builder's context (null: unnamed).
    void setName(const char* aName);

  protected:
    using BasicTypeBuilder::BasicTypeBuilder;

  private:
    const char* fName = nullptr;
};

// Presents another builder as a basic builder: the other builder's type with this builder's qualifiers
// and flags.
class BasicTypeBuilderAdaptor final : public BasicTypeBuilder {
  public:
    BasicTypeBuilderAdaptor(CG_Ctx* aCtx, TypeBuilder* aInner) : BasicTypeBuilder(aCtx), fInner(aInner) {}
    TypeBuilder* inner() const { return fInner; }

  protected:
    Type* make() override;

  private:
    TypeBuilder* fInner;
};

// Wraps another builder and yields its type unchanged.
class ComplexTypeBuilderAdaptor final : public TypeBuilder {
  public:
    explicit ComplexTypeBuilderAdaptor(TypeBuilder* aInner) : fInner(aInner) {}
    Type* create() override { return fInner ? fInner->create() : nullptr; }
    Scope* scope() const override { return fInner ? fInner->scope() : nullptr; }
    TypeBuilder* inner() const { return fInner; }

  private:
    TypeBuilder* fInner;
};

struct AggregateTypeFieldBuilder {
    static constexpr int DEFAULT_BIT_WIDTH = AggregateTypeField::DEFAULT_BIT_WIDTH;
    static constexpr int DEFAULT_ALIGNMENT = AggregateTypeField::DEFAULT_ALIGNMENT;
    const char* fName = nullptr;
    TypeBuilder* fBuilder = nullptr;
    int fBitWidth = DEFAULT_BIT_WIDTH;
    int fAlignment = DEFAULT_ALIGNMENT;
    bool fPadding = false;
    Visibility fVisibility = Visibility::Public;
};

// Fields in order; a field whose type is eliminated is left out of the made type.
class AggregateTypeBuilder : public NamedTypeBuilder {
  public:
    void addField(const char* aName, TypeBuilder* aBuilder,
                  int aBitWidth = AggregateTypeFieldBuilder::DEFAULT_BIT_WIDTH,
                  int aAlignment = AggregateTypeFieldBuilder::DEFAULT_ALIGNMENT, bool aPadding = false);
    int numFields() const { return fNumFields; }
    const AggregateTypeFieldBuilder& field(int aIndex) const { return fFields[aIndex]; }
    // Only classes keep it; the other aggregates make every field public.
    void setFieldVisibility(int aIndex, Visibility aVisibility) { fFields[aIndex].fVisibility = aVisibility; }
    const char* tag() const { return fTag; }
    void setTag(const char* aTag);

  protected:
    AggregateTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : NamedTypeBuilder(aCtx), fPool(aPool) {}
    Type* make() override;
    virtual Type* makeAggregate(const AggregateTypeField* aFields, int aNumFields) = 0;

  private:
    MemPool* fPool;
    AggregateTypeFieldBuilder* fFields = nullptr;
    int fNumFields = 0;
    int fCapacity = 0;
    const char* fTag = nullptr;
};

class StructTypeBuilder final : public AggregateTypeBuilder {
  public:
    StructTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : AggregateTypeBuilder(aCtx, aPool) {}

  protected:
    Type* makeAggregate(const AggregateTypeField* aFields, int aNumFields) override;
};

class UnionTypeBuilder final : public AggregateTypeBuilder {
  public:
    UnionTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : AggregateTypeBuilder(aCtx, aPool) {}

  protected:
    Type* makeAggregate(const AggregateTypeField* aFields, int aNumFields) override;
};

class ClassTypeBuilder final : public AggregateTypeBuilder {
  public:
    ClassTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : AggregateTypeBuilder(aCtx, aPool) {}
    using AggregateTypeBuilder::addField;
    void addField(const char* aName, TypeBuilder* aBuilder, Visibility aVisibility,
                  int aBitWidth = AggregateTypeFieldBuilder::DEFAULT_BIT_WIDTH) {
        addField(aName, aBuilder, aBitWidth);
        setFieldVisibility(numFields() - 1, aVisibility);
    }

  protected:
    Type* makeAggregate(const AggregateTypeField* aFields, int aNumFields) override;
};

// Inputs then outputs; an eliminated input or output is left out.
class FcnTypeBuilder final : public NamedTypeBuilder {
  public:
    FcnTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : NamedTypeBuilder(aCtx), fPool(aPool) {}
    void addInput(TypeBuilder* aBuilder);
    void addOutput(TypeBuilder* aBuilder);
    void setVariadic(bool aOn) { fVariadic = aOn; }
    int numInputs() const { return fNumInputs; }
    int numOutputs() const { return fNumOutputs; }

  protected:
    Type* make() override;

  private:
    void add(TypeBuilder*** aList, int* aNum, int* aCap, TypeBuilder* aBuilder);
    MemPool* fPool;
    TypeBuilder** fInputs = nullptr;
    TypeBuilder** fOutputs = nullptr;
    int fNumInputs = 0, fInCap = 0, fNumOutputs = 0, fOutCap = 0;
    bool fVariadic = false;
};

// A method of a class: the class, the method kind and the signature (inputs then outputs; an
// eliminated one is left out). Without a class it makes nothing.
class MethodTypeBuilder final : public NamedTypeBuilder {
  public:
    MethodTypeBuilder(CG_Ctx* aCtx, MemPool* aPool, MethodKind aKind)
        : NamedTypeBuilder(aCtx), fSignature(aCtx, aPool), fKind(aKind) {}
    void addClass(TypeBuilder* aBuilder) { fClass = aBuilder; }
    void addInput(TypeBuilder* aBuilder) { fSignature.addInput(aBuilder); }
    void addOutput(TypeBuilder* aBuilder) { fSignature.addOutput(aBuilder); }
    MethodKind methodKind() const { return fKind; }

  protected:
    Type* make() override;

  private:
    TypeBuilder* fClass = nullptr;
    FcnTypeBuilder fSignature;
    MethodKind fKind;
};

// A static matrix: the base's builder and the dimensions (the symbolic ones when given).
class MatrixTypeBuilder : public NamedTypeBuilder {
  public:
    MatrixTypeBuilder(CG_Ctx* aCtx, MemPool* aPool) : NamedTypeBuilder(aCtx), fPool(aPool) {}
    void setBaseType(TypeBuilder* aBuilder) { fBase = aBuilder; }
    // The arrays are copied into the builder's pool; aSymDims may be null.
    void setDims(const Size64* aDims, const SymbolicSize* const* aSymDims, int aNumDims);
    void setColumnMajor(bool aOn) { fColMajor = aOn; }

  protected:
    Type* make() override;
    MemPool* fPool;
    TypeBuilder* fBase = nullptr;
    Size64* fDims = nullptr;
    const SymbolicSize** fSymDims = nullptr;
    int fNumDims = 0;
    bool fColMajor = true;
};

// A dynamic matrix: upper bounds and which dimensions vary.
class DynamicMatrixTypeBuilder final : public MatrixTypeBuilder {
  public:
    using MatrixTypeBuilder::MatrixTypeBuilder;
    void setVariableDims(const bool* aVariable, int aNumDims);

  protected:
    Type* make() override;

  private:
    bool* fVariable = nullptr;
};

// A pointer (or reference) to the base's type; a pointer to an eliminated type is eliminated.
class PointerTypeBuilder final : public NamedTypeBuilder {
  public:
    PointerTypeBuilder(CG_Ctx* aCtx, TypeBuilder* aBase, bool aReference = false, bool aQyArray = false)
        : NamedTypeBuilder(aCtx), fBase(aBase), fReference(aReference), fQyArray(aQyArray) {}

  protected:
    Type* make() override;

  private:
    TypeBuilder* fBase;
    bool fReference;
    bool fQyArray;
};

class ComplexTypeBuilder final : public NamedTypeBuilder {
  public:
    explicit ComplexTypeBuilder(CG_Ctx* aCtx) : NamedTypeBuilder(aCtx) {}
    void setBaseType(TypeBuilder* aBuilder) { fBase = aBuilder; }

  protected:
    Type* make() override;

  private:
    TypeBuilder* fBase = nullptr;
};

} // namespace CG
