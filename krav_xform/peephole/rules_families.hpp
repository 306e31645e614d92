#pragma once
// Inside the core peephole module: what the multiply/divide, logical/conditional, bitwise and shift
// rules share beyond the dispatcher's table: the factory-only rules, a constant of an expression's
// type, and the rule classes those families run through adapters.

#include <utility>
#include <vector>

#include "krav_xform/peephole/peepholecore.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/op.hpp"

namespace CG::peephole {

inline void ruleAssert(bool aCondition, const char* aPath, int aLine, const char* aText) {
    if (!aCondition)
        client_assertion_failed(aPath, aLine, aText);
}

// Rules offered only by their factories.
Expr* times_pow2(PHC_Env* aEnv, Expr* aExpr);
Expr* xor_false(PHC_Env* aEnv, Expr* aExpr);

// A constant expression holding aValue in aType (a quasi-numeric type: callers test that first);
// null when aType cannot hold aValue exactly. Made before a rule's first edit.
Expr* typedConstExpr(PHC_Env* aEnv, Type* aType, double aValue);

// The constant aValue of the binary aExpr's type in its place, with the tags of aExpr and its operands;
// aExpr goes with its operands. Null (nothing changed) when the type cannot hold aValue.
Expr* constantInPlaceOf(PHC_Env* aEnv, Expr* aExpr, double aValue);

// The rule classes. matches() may remember what it found for processExprWithEnv, which rewrites
// exactly what matches() accepted.
class TimesNegOneExprTransform {
  public:
    const char* name() const { return "TimesNegOneExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_MUL}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;

  private:
    // The constant -1 and the other operand, or nulls.
    static std::pair<Expr*, Expr*> operands(Expr* aExpr);
};

class DivNegOneExprTransform {
  public:
    const char* name() const { return "DivNegOneExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_DIV}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class SimplifyLogicalAndOrTransform {
  public:
    const char* name() const { return "SimplifyLogicalAndOrTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_LOGICAL_OR, CORE_LOGICAL_AND}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;

  private:
    mutable Expr* fConstExpr = nullptr;
    mutable Expr* fOtherExpr = nullptr;
};

class AndOrNotSelfExprTransform {
  public:
    const char* name() const { return "AndOrNotSelfExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_LOGICAL_OR, CORE_LOGICAL_AND}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class OrAndNotExprTransform {
  public:
    const char* name() const { return "OrAndNotExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_LOGICAL_OR}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class AndOrNotExprTransform {
  public:
    const char* name() const { return "AndOrNotExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_LOGICAL_OR}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class SimplifyCondExprTransform {
  public:
    const char* name() const { return "SimplifyCondExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_CONDITIONAL}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class BooleanConditionalExprTransform {
  public:
    const char* name() const { return "BooleanConditionalExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_CONDITIONAL}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

class ShiftRightBooleanExprTransform {
  public:
    const char* name() const { return "ShiftRightBooleanExprTransform"; }
    std::vector<OP> getSupportedOps() const { return {CORE_SHIFT_RIGHT_LOGICAL}; }
    bool matches(Expr* aExpr) const;
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const;
};

// An adapter: the class on the stack, its rewrite when it matches.
template <class T> Expr* runRuleClass(PHC_Env* aEnv, Expr* aExpr) {
    T rule;
    return rule.matches(aExpr) ? rule.processExprWithEnv(aExpr, aEnv) : nullptr;
}

} // namespace CG::peephole
