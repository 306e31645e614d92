#pragma once
// Alias types: the abstract memory locations of the points-to analysis. A variable, a dereference of
// a location, a constant element or field path inside a variable, and a few catch-alls (unknown
// memory, what a call returns, an unknown structure, bottom). They are immutable, held by shared
// pointers and made only by the AliasTypeManager, which interns them: the analyses compare alias
// types by object identity.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "voxr/tag/weakptr.hpp"

namespace CG {

class AliasType;
class AliasTypeManager;
class MatrixSubExpr;
class StructMemberExpr;
class Type;
class Var;

using AliasTypePtr = boost::shared_ptr<AliasType>;

// One step of an aggregate path: the constant subscripts of one matrix access or one field access.
class AggregateElement {
  public:
    explicit AggregateElement(Type* aType) : fType(aType) {}
    AggregateElement(const AggregateElement&) = delete;
    AggregateElement& operator=(const AggregateElement&) = delete;
    virtual ~AggregateElement();

    // The text that tells paths apart when they are interned.
    const std::string& getKey() const;
    // The text as the access reads in the source.
    std::string getText() const;
    // The access yields a pointer (or a static matrix of pointers).
    bool isPointer() const;
    Type* type() const { return fType; }

  protected:
    virtual void computeKey(std::string& aOut) const = 0;
    virtual void computeText(std::string& aOut) const = 0;

  private:
    Type* fType;
    mutable bool fIsPointer = false;
    mutable std::string fKey;
    mutable std::string fText;
    mutable bool fTextValid = false;
    mutable bool fKeyValid = false;
    mutable bool fIsPointerValid = false;
};
using AggregateElementPtr = boost::shared_ptr<AggregateElement>;

class AggregateElementMatrix : public AggregateElement {
  public:
    // aIndices last dimension first.
    AggregateElementMatrix(Type* aType, std::vector<std::uint32_t> aIndices)
        : AggregateElement(aType), fIndices(std::move(aIndices)) {}
    // The element of a matrix access whose subscripts are all integer, double or single constants
    // (non-integral ones truncated toward zero); null, with *aNotConstant set, when one is not.
    static AggregateElementPtr fromAccess(const MatrixSubExpr* aAccess, bool* aNotConstant);
    const std::vector<std::uint32_t>& indices() const { return fIndices; }

  protected:
    void computeKey(std::string& aOut) const override;
    void computeText(std::string& aOut) const override;

  private:
    std::vector<std::uint32_t> fIndices;
};

class AggregateElementStruct : public AggregateElement {
  public:
    AggregateElementStruct(Type* aType, std::string aFieldName)
        : AggregateElement(aType), fFieldName(std::move(aFieldName)) {}
    static AggregateElementPtr fromAccess(const StructMemberExpr* aAccess);
    const std::string& fieldName() const { return fFieldName; }

  protected:
    void computeKey(std::string& aOut) const override;
    void computeText(std::string& aOut) const override;

  private:
    std::string fFieldName;
};

class AliasType {
  public:
    // The catch-all kinds the manager hands out.
    enum class Unknown : std::uint32_t { FunctionReturn = 0, Struct = 1, General = 2 };
    using UnknownSet = std::set<Unknown>;

    AliasType() = default;
    AliasType(const AliasType&) = delete;
    AliasType& operator=(const AliasType&) = delete;
    virtual ~AliasType();

    virtual Var* getVar() const { return nullptr; }
    virtual bool isValid() const { return true; }
    // The location without its dereference: the type itself but for a with-deref type.
    virtual AliasTypePtr getBase() const { return fSelf.lock(); }
    virtual std::uint32_t getDerefLevel() const { return 0; }
    virtual bool isPointer() const { return false; }
    // One of the catch-all singletons.
    virtual bool isShared() const { return false; }
    virtual bool isBottom() const { return false; }
    virtual bool isGlobal() const { return false; }
    // Stands for no particular location: the analyses leave such types out.
    bool isDummyType() const { return isShared() || isBottom(); }

    // Computed once, on first use.
    const std::string& getName() const;
    // The address of the object, as a stream prints a pointer: the node name in DOT dumps.
    const std::string& getLabel() const;

  protected:
    virtual void computeName(std::string& aOut) const = 0;

  private:
    friend class AliasTypeManager;

    mutable bool fLabelValid = false;
    mutable bool fNameValid = false;
    mutable std::string fName;
    mutable std::string fLabel;
    boost::weak_ptr<AliasType> fSelf;
};

class AliasTypeShared : public AliasType {
  public:
    bool isShared() const override { return true; }
};

class AliasTypeUnknown : public AliasTypeShared {
  protected:
    void computeName(std::string& aOut) const override { aOut = "Unknown"; }
};

class AliasTypeUnknownFunctionReturn : public AliasTypeShared {
  protected:
    void computeName(std::string& aOut) const override { aOut = "UnknownFunctionReturn"; }
};

class AliasTypeUnknownStruct : public AliasTypeShared {
  protected:
    void computeName(std::string& aOut) const override { aOut = "UnknownStruct"; }
};

class AliasTypeBottom : public AliasType {
  public:
    bool isBottom() const override { return true; }

  protected:
    void computeName(std::string& aOut) const override { aOut = "Bottom"; }
};

class AliasTypeWithDeref : public AliasType {
  public:
    AliasTypeWithDeref(AliasTypePtr aBase, std::uint32_t aDerefLevel)
        : fBase(std::move(aBase)), fDerefLevel(aDerefLevel) {}
    AliasTypePtr getBase() const override { return fBase; }
    std::uint32_t getDerefLevel() const override { return fDerefLevel; }

  protected:
    void computeName(std::string& aOut) const override;

  private:
    AliasTypePtr fBase;
    std::uint32_t fDerefLevel;
};

class AliasTypeAggregate : public AliasType {
  public:
    // aElements outermost access first; never empty.
    AliasTypeAggregate(AliasTypePtr aBase, const std::vector<AggregateElementPtr>& aElements);
    Var* getVar() const override;
    bool isValid() const override;
    bool isPointer() const override { return fIsPointer; }
    const std::vector<AggregateElementPtr>& elements() const { return fElements; }
    // The alias type of the variable at the root of the path.
    const AliasTypePtr& root() const { return fBase; }

  protected:
    void computeName(std::string& aOut) const override;

  private:
    bool fIsPointer = false;
    std::vector<AggregateElementPtr> fElements;
    AliasTypePtr fBase;
};

class AliasTypeVar : public AliasType {
  public:
    explicit AliasTypeVar(Var* aVar);
    bool isPointer() const override { return fIsPointer; }
    bool isGlobal() const override { return fIsGlobal; }
    bool hasVar() const { return fHasVar; }

  protected:
    void computeName(std::string& aOut) const override;

  private:
    bool fHasVar;
    bool fIsGlobal = false;
    bool fIsPointer = false;
};

// Notices when its variable is freed: getVar then gives null and isValid false.
class AliasTypeVarSafe : public AliasTypeVar {
  public:
    explicit AliasTypeVarSafe(Var* aVar);
    Var* getVar() const override;
    bool isValid() const override { return getVar() != nullptr; }

  private:
    mutable WeakPtr<Var> fVar;
};

class AliasTypeVarUnsafe : public AliasTypeVar {
  public:
    explicit AliasTypeVarUnsafe(Var* aVar) : AliasTypeVar(aVar), fVar(aVar) {}
    Var* getVar() const override { return fVar; }

  private:
    Var* fVar;
};

// A pointer, or a static matrix whose elements (through nested static matrices) are pointers.
bool cg_alias_type_is_pointer_valued(const Type* aType);

} // namespace CG
