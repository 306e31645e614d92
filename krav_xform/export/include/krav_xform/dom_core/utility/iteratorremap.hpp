#pragma once
// Iterator placeholders: a call KQibKRAVIteratorContainer(id, &v) declares v as the container variable of
// iterator id; a call KQibKRAVGetIteratorName(id) stands for that variable. LowerIteratorFcns replaces
// every placeholder whose identifier is declared anywhere in the scope by the variable itself. The
// declarations stay; placeholders without a declaration stay calls.

#include <string>

#include "krav_xform/xform/transform.hpp"

struct MemPool;

namespace CG {

class Scope;
class TranslationCtx;
class Var;

class IteratorRemap {
  public:
    explicit IteratorRemap(Scope* aScope);
    ~IteratorRemap();
    IteratorRemap(const IteratorRemap&) = delete;
    IteratorRemap& operator=(const IteratorRemap&) = delete;

    // Every declaration of every function of the scope tree; a later one of an identifier wins.
    void remapIteratorContainers();
    // Each placeholder with a declared identifier becomes its variable; every graph is compacted.
    void remapIteratorNames();

  private:
    Scope* fScope;
    MemPool* fPool;
    TranslationCtx* fTranslation;
    struct Map;
    Map* fMap;
};

namespace transform {

class LowerIteratorFcns : public ::CG::ScopeTransform {
  public:
    LowerIteratorFcns() = default;
    std::string name() const override { return "LowerIteratorFcns"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform
} // namespace CG
