#pragma once
// Type checkers: the type an expression must have, from its operation and its operands' types.
//
// The node factory gives every node it builds the checker's expected type; the sanity checker
// compares each expression's type with it. A null answer means the operands admit no type.
//
// Core-domain rules: a variable occurrence is the variable's address (pointer to its type); a
// dereference yields the pointee; arithmetic, bit operations and unary minus keep their operands'
// common type; comparisons and logical operations give bool; an assignment has the type of the value
// stored; a call the callee's first output (void without one); element and member access the
// element or field (pointer to it for the reference forms); a range its start's type. Casts, sizes
// and operations outside these rules keep the type they were given.

struct CG_Ctx;

namespace CG {

class Expr;
class Type;
class TypeFactory;

class TypeChecker {
  public:
    virtual ~TypeChecker() = default;
    virtual Type* expectedType(Expr* aExpr) const = 0;
    // Whether the checker has a rule of its own for the operation (else it keeps the given type).
    virtual bool derivesType(const Expr* aExpr) const = 0;
};

class CoreDomainTypeChecker : public TypeChecker {
  public:
    // aTypes null: the checker uses a factory of its own on aCtx.
    explicit CoreDomainTypeChecker(CG_Ctx* aCtx, TypeFactory* aTypes = nullptr);
    ~CoreDomainTypeChecker() override;
    CoreDomainTypeChecker(const CoreDomainTypeChecker&) = delete;
    CoreDomainTypeChecker& operator=(const CoreDomainTypeChecker&) = delete;

    Type* expectedType(Expr* aExpr) const override;
    bool derivesType(const Expr* aExpr) const override;
    CG_Ctx* ctx() const { return fCtx; }

  private:
    CG_Ctx* fCtx;
    TypeFactory* fTypes;
    bool fOwnsTypes;
};

} // namespace CG
