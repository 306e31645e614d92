#pragma once
// CG::DisableFoldTag: a variable use that later folding must leave alone. Copy propagation puts it on
// reads it chose not to rewrite because the copy they would use is not the only way the variable
// could have been written; expression folding refuses to fold into a tagged use.

#include "voxr/tag/tag.hpp"

namespace CG {

class VarExpr;

class DisableFoldTag : public GenericTagCategory<DisableFoldTag, 0> {
  public:
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override { return StringBuffer(); }
};

// Registers the category in the use's context on first need; a second call keeps the one tag.
void setDisableFoldTag(VarExpr* aUse);
// False without registering the category when the context never had it.
bool hasDisableFoldTag(VarExpr* aUse);
void clearDisableFoldTag(VarExpr* aUse);

// The same operations under the names expression folding knows them by.
inline void setDisableFold(VarExpr* aUse) { setDisableFoldTag(aUse); }
inline bool hasDisableFold(VarExpr* aUse) { return hasDisableFoldTag(aUse); }
inline void clearDisableFold(VarExpr* aUse) { clearDisableFoldTag(aUse); }

} // namespace CG
