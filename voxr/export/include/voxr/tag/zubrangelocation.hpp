#pragma once
// The range location of an instrumentation check: the ids of the variables whose range the check
// records. A check without one (or with no variable id) records nothing a range tool can use.

#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

class ZUBRangeLocation : public GenericTagCategory<ZUBRangeLocation> {
  public:
    ZUBRangeLocation() = default;
    ZUBRangeLocation(const ZUBRangeLocation& aOther) = default;
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }

    int getNumVarIds() const { return static_cast<int>(fVarIds.size()); }
    int getVarId(int aIndex) const { return fVarIds.at(static_cast<std::size_t>(aIndex)); }
    void addVarId(int aId) { fVarIds.push_back(aId); }

    // The expression's record in aOut, null when it has none; answers whether there is one.
    static bool findZUBRangeLocation(const Expr* aExpr, ZUBRangeLocation*& aOut) {
        aOut = aExpr && aExpr->ctx() && categoryIsRegistered(aExpr->ctx()) ? getTag(aExpr) : nullptr;
        return aOut != nullptr;
    }
    // Range instrumentation is built into this library; the context's request flag decides per run.
    static bool isZUBRangeInstrumentationEnabled() { return true; }
    static ZUBRangeLocation* getOrCreate(Expr* aExpr) {
        if (!aExpr || !aExpr->ctx())
            return nullptr;
        ensureCategoryRegistered(aExpr->ctx());
        return getOrCreateTag(aExpr);
    }

  private:
    std::vector<int> fVarIds;
};

} // namespace CG
