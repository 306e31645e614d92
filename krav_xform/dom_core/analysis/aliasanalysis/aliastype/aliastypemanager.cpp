// The alias type manager: interning, and the walk from an expression to the location it denotes.

#include "krav_xform/analysis/aliasanalysis/aliastypemanager.hpp"

#include <boost/functional/hash.hpp>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/aliastype/aliastypemanager";

// The catch-alls are shared by every manager, held weakly so that they go with their last holder.
boost::weak_ptr<AliasType>& unknownSlot(AliasType::Unknown aKind) {
    static boost::weak_ptr<AliasType> sSlots[3];
    return sSlots[static_cast<std::uint32_t>(aKind)];
}
} // namespace

std::size_t
AliasTypeManager::PtrLevelHash::operator()(const std::pair<const AliasType*, std::uint32_t>& aKey) const {
    std::size_t seed = boost::hash<const AliasType*>()(aKey.first);
    boost::hash_combine(seed, aKey.second);
    return seed;
}

std::size_t
AliasTypeManager::PtrKeyHash::operator()(const std::pair<const AliasType*, std::string>& aKey) const {
    std::size_t seed = boost::hash<const AliasType*>()(aKey.first);
    boost::hash_combine(seed, aKey.second);
    return seed;
}

AliasTypePtr AliasTypeManager::getAliasType(Var* aVar) {
    auto [it, fresh] = fVarTypes.try_emplace(aVar);
    // A safe type whose variable was freed must not stand for a new variable at the same address.
    if (!fresh && aVar && !it->second->isValid())
        fresh = true;
    if (fresh) {
        if (fUnsafeVars == 1)
            it->second.reset(new AliasTypeVarUnsafe(aVar));
        else
            it->second.reset(new AliasTypeVarSafe(aVar));
        it->second->fSelf = it->second;
    }
    return it->second;
}

AliasTypePtr AliasTypeManager::getAliasType(Expr* aExpr) {
    AliasType::UnknownSet discarded;
    return getAliasType(aExpr, discarded, nullptr);
}

AliasTypePtr AliasTypeManager::getAliasType(Expr* aExpr, AliasType::UnknownSet& aReasons) {
    return getAliasType(aExpr, aReasons, nullptr);
}

AliasTypePtr AliasTypeManager::getAliasType(Expr* aExpr, AliasType::UnknownSet& aReasons, bool* aTooDeep) {
    if (aTooDeep)
        *aTooDeep = false;
    if (CallExpr::isa(aExpr)) {
        aReasons.insert(AliasType::Unknown::FunctionReturn);
        return getUnknown(AliasType::Unknown::FunctionReturn);
    }
    std::uint32_t level = 0;
    AliasTypePtr result = walkExpr(aExpr, level, aReasons);
    if (level > 2) {
        if (aTooDeep)
            *aTooDeep = true;
        return general(aReasons);
    }
    if (level == 1 || level == 2)
        return getDerefType(result, level);
    return result;
}

AliasTypePtr AliasTypeManager::general(AliasType::UnknownSet& aReasons) {
    aReasons.insert(AliasType::Unknown::General);
    return getUnknown(AliasType::Unknown::General);
}

// Dereferences deeper than two are valid IR: the walk goes on and the caller falls back to the General
// catch-all, so the walk is a loop along the one operand that matters.
AliasTypePtr AliasTypeManager::walkExpr(Expr* aExpr, std::uint32_t& aLevel, AliasType::UnknownSet& aReasons) {
    for (Expr* e = aExpr; e;) {
        if (MatrixSubExpr::isa(e) || StructMemberExpr::isa(e) || MatrixReshapeExpr::isa(e))
            return walkAccess(e, aLevel, aReasons);
        if (DerefExpr::isa(e)) {
            ++aLevel;
            e = DerefExpr::cast(e)->expr();
        } else if (CastExpr::isa(e) || StripExpr::isa(e)) {
            e = UnaryExpr::cast(e)->expr();
        } else if (const VarExpr* v = VarExpr::cast(e)) {
            return getAliasType(v->var());
        } else {
            break;
        }
    }
    return general(aReasons);
}

AliasTypePtr AliasTypeManager::reshaped(Expr* aMatrix, std::uint32_t& aLevel) {
    AliasTypePtr t = getAliasType(aMatrix);
    aLevel += t->getDerefLevel();
    return t->getBase();
}

AliasTypePtr AliasTypeManager::walkAccess(Expr* aExpr, std::uint32_t& aLevel,
                                          AliasType::UnknownSet& aReasons) {
    std::vector<AggregateElementPtr> elements;
    Access state = Access::None;
    for (Expr* e = aExpr; e;) {
        if (const MatrixSubExpr* sub = MatrixSubExpr::cast(e)) {
            state = MatrixRefExpr::isa(e) ? Access::Reference : Access::Value;
            bool notConstant = false;
            AggregateElementPtr element = AggregateElementMatrix::fromAccess(sub, &notConstant);
            if (!element)
                return reshaped(sub->matrix(), aLevel);
            elements.push_back(std::move(element));
            e = sub->matrix();
        } else if (const StructMemberExpr* member = StructMemberExpr::cast(e)) {
            state = MemberRefExpr::isa(e) ? Access::Reference : Access::Value;
            elements.push_back(AggregateElementStruct::fromAccess(member));
            e = member->structure();
        } else if (DerefExpr::isa(e)) {
            if (state == Access::Reference) {
                aLevel = 0;
                return getAliasType(e);
            }
            if (state == Access::Value)
                state = Access::Reference;
            ++aLevel;
            e = DerefExpr::cast(e)->expr();
        } else if (CastExpr::isa(e) || StripExpr::isa(e)) {
            e = UnaryExpr::cast(e)->expr();
        } else if (const MatrixReshapeExpr* reshape = MatrixReshapeExpr::cast(e)) {
            return reshaped(reshape->matrix(), aLevel);
        } else if (const VarExpr* v = VarExpr::cast(e)) {
            AliasTypePtr varType = getAliasType(v->var());
            if (fCollapseAggregates == 1 || elements.empty())
                return varType;
            std::string key;
            for (const AggregateElementPtr& el : elements)
                key += el->getKey();
            return aggregateOf(varType, elements, key);
        } else {
            break;
        }
    }
    return general(aReasons);
}

AliasTypePtr AliasTypeManager::aggregateOf(const AliasTypePtr& aVarType,
                                           const std::vector<AggregateElementPtr>& aElements,
                                           const std::string& aKey) {
    auto [it, fresh] = fAggregateTypes.try_emplace(std::make_pair(aVarType.get(), aKey));
    if (fresh) {
        it->second.reset(new AliasTypeAggregate(aVarType, aElements));
        it->second->fSelf = it->second;
    }
    return it->second;
}

AliasTypePtr AliasTypeManager::getAggregateType(const AliasTypePtr& aBase,
                                                const std::vector<AggregateElementPtr>& aElements) {
    std::string key;
    for (const AggregateElementPtr& el : aElements)
        key += el->getKey();
    return aggregateOf(aBase, aElements, key);
}

AliasTypePtr AliasTypeManager::getDerefType(const AliasTypePtr& aBase, std::uint32_t aLevel) {
    auto [it, fresh] = fDerefTypes.try_emplace(std::make_pair(aBase.get(), aLevel));
    if (fresh) {
        it->second.reset(new AliasTypeWithDeref(aBase, aLevel));
        it->second->fSelf = it->second;
    }
    return it->second;
}

AliasTypePtr AliasTypeManager::getUnknown(AliasType::Unknown aUnknownType) {
    if (aUnknownType != AliasType::Unknown::FunctionReturn && aUnknownType != AliasType::Unknown::Struct &&
        aUnknownType != AliasType::Unknown::General) {
        client_assertion_failed(kPath, __LINE__, "aUnknownType == AliasType::Unknown::Struct");
        aUnknownType = AliasType::Unknown::Struct;
    }
    boost::weak_ptr<AliasType>& slot = unknownSlot(aUnknownType);
    if (AliasTypePtr held = slot.lock())
        return held;
    AliasTypePtr made;
    switch (aUnknownType) {
    case AliasType::Unknown::FunctionReturn:
        made.reset(new AliasTypeUnknownFunctionReturn);
        break;
    case AliasType::Unknown::Struct:
        made.reset(new AliasTypeUnknownStruct);
        break;
    case AliasType::Unknown::General:
        made.reset(new AliasTypeUnknown);
        break;
    }
    made->fSelf = made;
    slot = made;
    return made;
}

AliasTypePtr AliasTypeManager::getBottom() {
    AliasTypePtr made(new AliasTypeBottom);
    made->fSelf = made;
    return made;
}

void AliasTypeManager::clear() {
    fVarTypes.clear();
    fDerefTypes.clear();
    fAggregateTypes.clear();
}

} // namespace CG
