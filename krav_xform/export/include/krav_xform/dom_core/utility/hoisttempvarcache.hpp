#pragma once
// Temporaries for passes that hoist values out of a statement: one per hoisted value within a
// statement, the same ones again in the next. The k-th request for a type after newStmt() always
// gives the same variable, so a function rewritten statement by statement needs only as many
// temporaries per type as its busiest statement.

#include <map>
#include <string>
#include <utility>

namespace CG {

class CoreConstructionFacade;
class NodeFactory;
class Type;
class Var;

namespace transform {

class HoistTempVarCache {
  public:
    explicit HoistTempVarCache(CoreConstructionFacade& aFacade);
    HoistTempVarCache(const HoistTempVarCache& aOther) = default;
    HoistTempVarCache& operator=(const HoistTempVarCache&) = delete;
    ~HoistTempVarCache() = default;

    // Names of new temporaries start with aPrefix (empty allowed); "t" by default.
    void setTempVarPrefix(const char* aPrefix) { fPrefix = aPrefix ? aPrefix : ""; }
    // Starts the numbering of every type again; the temporaries stay.
    void newStmt() { fInstances.clear(); }
    // A temporary of aType for the current statement; a new one is named prefix + counter.
    Var* requestTempVar(Type* aType);
    // The same; a new one is named aName (unused when the temporary exists already).
    Var* requestTempVarNamed(Type* aType, const char* aName);

    CoreConstructionFacade& facade() const { return fFacade; }
    NodeFactory* nodeFactory() const;

  private:
    int getTempVarInstance(Type* aType);

    CoreConstructionFacade& fFacade;
    std::map<Type*, int> fInstances;
    std::map<std::pair<Type*, int>, Var*> fTemps;
    std::string fPrefix = "t";
    int fNameCounter = 0;
};

} // namespace transform
} // namespace CG
