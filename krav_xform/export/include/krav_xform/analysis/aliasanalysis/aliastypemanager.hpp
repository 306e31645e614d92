#pragma once
// CG::AliasTypeManager: the one maker of alias types. Every variable, every dereference of a type and
// every constant element or field path inside a variable gets exactly one alias type object while the
// manager lives, and an IR expression maps to the alias type of the memory it denotes.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliastype.hpp"

namespace CG {

class Expr;

class AliasTypeManager {
  public:
    // aCollapseAggregates 1: element and field accesses are their root variable. aUnsafeVars 1:
    // variable types hold plain pointers; otherwise they notice a freed variable.
    AliasTypeManager(std::uint32_t aCollapseAggregates, std::uint32_t aUnsafeVars)
        : fCollapseAggregates(aCollapseAggregates), fUnsafeVars(aUnsafeVars) {}
    AliasTypeManager(const AliasTypeManager&) = delete;
    AliasTypeManager& operator=(const AliasTypeManager&) = delete;

    std::uint32_t collapseAggregates() const { return fCollapseAggregates; }
    std::uint32_t unsafeVars() const { return fUnsafeVars; }

    AliasTypePtr getAliasType(Var* aVar);
    AliasTypePtr getAliasType(Expr* aExpr);
    // Adds to aReasons every catch-all kind the walk fell back to.
    AliasTypePtr getAliasType(Expr* aExpr, AliasType::UnknownSet& aReasons);
    // The same; *aTooDeep tells that the expression dereferences more than twice (the result is then
    // the General catch-all).
    AliasTypePtr getAliasType(Expr* aExpr, AliasType::UnknownSet& aReasons, bool* aTooDeep);

    // The catch-all of a kind: one instance while anything holds it.
    static AliasTypePtr getUnknown(AliasType::Unknown aUnknownType);
    // A bottom of its own on every call.
    static AliasTypePtr getBottom();
    AliasTypePtr getDerefType(const AliasTypePtr& aBase, std::uint32_t aLevel);
    AliasTypePtr getAggregateType(const AliasTypePtr& aBase,
                                  const std::vector<AggregateElementPtr>& aElements);

    // Forgets every type; those still held elsewhere live on but are not handed out again.
    void clear();

  private:
    enum class Access { None, Value, Reference };
    struct PtrLevelHash {
        std::size_t operator()(const std::pair<const AliasType*, std::uint32_t>& aKey) const;
    };
    struct PtrKeyHash {
        std::size_t operator()(const std::pair<const AliasType*, std::string>& aKey) const;
    };

    AliasTypePtr walkExpr(Expr* aExpr, std::uint32_t& aLevel, AliasType::UnknownSet& aReasons);
    AliasTypePtr walkAccess(Expr* aExpr, std::uint32_t& aLevel, AliasType::UnknownSet& aReasons);
    AliasTypePtr reshaped(Expr* aMatrix, std::uint32_t& aLevel);
    AliasTypePtr aggregateOf(const AliasTypePtr& aVarType, const std::vector<AggregateElementPtr>& aElements,
                             const std::string& aKey);
    static AliasTypePtr general(AliasType::UnknownSet& aReasons);

    std::unordered_map<Var*, AliasTypePtr> fVarTypes;
    std::unordered_map<std::pair<const AliasType*, std::uint32_t>, AliasTypePtr, PtrLevelHash> fDerefTypes;
    std::unordered_map<std::pair<const AliasType*, std::string>, AliasTypePtr, PtrKeyHash> fAggregateTypes;
    std::uint32_t fCollapseAggregates;
    std::uint32_t fUnsafeVars;
};

} // namespace CG
