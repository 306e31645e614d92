#pragma once
// CG::AliasAnalysis: the points-to answer for a whole scope. Construct it on a scope, run doit once
// with a strategy (or a choice of algorithm), then ask whether two variables or expressions may alias,
// whether one may point to the other, and whether one has any alias. It gathers assignment constraints
// between alias types from every function of the scope, hands them to a points-to strategy and
// forwards the queries to it. The scope and its functions must outlive it and should not change
// between doit and the queries (the analysed-functions map records each graph's modification count).
//
// Unlike CG::Alias, the cheap per-function aliased-variable set, this one follows pointers through
// assignments and calls across the functions of the scope.

#include <cstdint>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "krav_xform/analysis/aliasanalysis/aliastypemanager.hpp"
#include "krav_xform/analysis/aliasanalysis/pointeranalysisstrategy.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/tag/liveobjmap.hpp"

namespace CG {

class Expr;
class Fcn;
class Scope;
class Var;

using AnalyzedFcnsMap = LiveObjMap<Fcn*, unsigned long long, NoPrettyPrinter<unsigned long long>>;

// The strategy kinds the algorithm values choose.
enum class PointsToStrategyKind { Andersen, Steensgaard, PointingToDAG };

class AliasAnalysisImpl {
  public:
    using StrategyFactory = boost::shared_ptr<PointerAnalysisStrategy> (*)();

    AliasAnalysisImpl(MemPool* aPool, Scope* aScope, boost::shared_ptr<AliasTypeManager>& aTypeManager);
    // Compacts the graphs of every function of the scope first.
    ~AliasAnalysisImpl();
    AliasAnalysisImpl(const AliasAnalysisImpl&) = delete;
    AliasAnalysisImpl& operator=(const AliasAnalysisImpl&) = delete;

    // Gathers (as algorithm 2: no bottoms), then installs and runs aStrategy; false when gathering
    // fails or no strategy is given (the previous strategy then stays).
    bool doit(const boost::shared_ptr<PointerAnalysisStrategy>& aStrategy, bool aDump, std::string aPrefix);
    bool doit(int aMode, int aAlgorithm, bool aDump, std::string aPrefix);
    // Replaces the strategy by a new one of the algorithm's kind (empty when that kind is not linked in).
    void createStrategy(int aAlgorithm);
    static PointsToStrategyKind strategyKindOf(int aAlgorithm);
    // Load-time registration of a strategy kind's maker; returns the previous one.
    static StrategyFactory registerStrategyFactory(PointsToStrategyKind aKind, StrategyFactory aFactory);

    // Without a solved strategy every query answers "maybe".
    bool areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const;
    bool isPointingTo(const AliasTypePtr& aFrom, const AliasTypePtr& aTo) const;
    bool hasAlias(const AliasTypePtr& aType) const;

    // ---- constraint gathering
    bool gatherConstraints(int aAlgorithm);
    bool gatherAssignConstraints(Fcn* aFcn);
    bool gatherCallConstraints(Fcn* aFcn);
    void connectUnknowns();
    void computePointsTo();
    void collectVars(Fcn* aFcn, std::set<Var*>& aAll, std::set<Var*>& aPointers) const;
    void collectCalleePointerInputs(Fcn* aFcn, std::set<Var*>& aPointers) const;
    // Adds left <- right unless the left side's location is a catch-all or bottom.
    void addConstraint(const AliasTypePtr& aLeft, const AliasTypePtr& aRight);
    static bool isPointerRelationshipPossible(const Expr* aExpr);
    static bool isPointerElementType(const Type* aType);
    static bool isPointerVar(const Var* aVar);
    static bool isDummyType(const AliasTypePtr& aType) { return aType && aType->isDummyType(); }
    // Compacts the graphs of every function of the scope.
    void compactCfgs();

    Scope* scope() const { return fScope; }
    int mode() const { return fMode; }
    // doit sets the mode; gathering alone reads it.
    void setMode(int aMode) { fMode = aMode; }
    AliasConstraintMap& constraints() { return fConstraints; }
    const AliasConstraintMap& pointsToTable() const { return fPointsTo; }
    const AliasType::UnknownSet& unknownKinds() const { return fUnknownKinds; }
    boost::shared_ptr<PointerAnalysisStrategy> strategy() const { return fStrategy; }
    Ref<AnalyzedFcnsMap>& getAnalyzedFcns() { return fAnalyzedFcns; }
    AliasTypeManager& typeManager() const { return *fTypeManager; }

  private:
    void runStrategy(bool aDump, const std::string& aPrefix);
    AliasTypePtr gatherType(Expr* aExpr, bool* aTooDeep = nullptr);

    MemPool* fPool;
    Scope* fScope;
    int fMode = 1;
    boost::shared_ptr<PointerAnalysisStrategy> fStrategy;
    AliasConstraintMap fConstraints;
    AliasConstraintMap fPointsTo;
    Ref<AnalyzedFcnsMap> fAnalyzedFcns;
    AliasType::UnknownSet fUnknownKinds;
    boost::shared_ptr<AliasTypeManager> fTypeManager;
};

class AliasAnalysis {
  public:
    // 0: pointers assigned the address of a global also reach the unknown locations met.
    enum Mode : int { ConnectUnknowns = 0, KeepUnknownsApart = 1 };
    // 0 inclusion-based; 1 and 3 unification-based; 2 and any other value the pointing-to DAG.
    enum Algorithm : int { Andersen = 0, Steensgaard = 1, PointingToDAG = 2, SteensgaardToo = 3 };
    // 1: no dump; any other value: the strategy writes its graph as a DOT file after solving.
    enum DebugInfo : int { DumpDot = 0, NoDebugInfo = 1 };

    // Reads the flags AAPreciseVars and AASafeVars once each for the settings of a new type manager.
    explicit AliasAnalysis(Scope* aScope);
    // Shares aTypeManager; reads no flag.
    AliasAnalysis(Scope* aScope, boost::shared_ptr<AliasTypeManager>& aTypeManager);
    ~AliasAnalysis();
    // One owner per analysis: a copy would share, and free twice, what it owns.
    AliasAnalysis(const AliasAnalysis&) = delete;
    AliasAnalysis& operator=(const AliasAnalysis&) = delete;

    // aPrefix begins the DOT file's name (see DotDumper::dotFileName).
    bool doit(const boost::shared_ptr<PointerAnalysisStrategy>& aStrategy, DebugInfo aDebugInfo,
              std::string aPrefix);
    // With algorithm 0 a successful run also fills the points-to table.
    bool doit(Mode aMode, Algorithm aAlgorithm, DebugInfo aDebugInfo, std::string aPrefix);

    Ref<AnalyzedFcnsMap>& getAnalyzedFcns() { return fImpl->getAnalyzedFcns(); }

    bool areAliases(Expr* aFirst, Expr* aSecond) const;
    bool areAliases(Expr* aFirst, Var* aSecond) const;
    bool areAliases(Var* aFirst, Expr* aSecond) const;
    bool areAliases(Var* aFirst, Var* aSecond) const;
    bool isPointingTo(Expr* aFrom, Expr* aTo) const;
    bool isPointingTo(Expr* aFrom, Var* aTo) const;
    bool isPointingTo(Var* aFrom, Expr* aTo) const;
    bool isPointingTo(Var* aFrom, Var* aTo) const;
    bool hasAlias(Expr* aExpr) const;
    bool hasAlias(Var* aVar) const;

    AliasAnalysisImpl& impl() const { return *fImpl; }
    const boost::shared_ptr<AliasTypeManager>& typeManager() const { return fTypeManager; }

  private:
    AliasTypePtr typeOf(Var* aVar) const;
    // A query never adds to the unknown kinds the gathering met.
    AliasTypePtr typeOf(Expr* aExpr) const;

    MemPool* fPool;
    boost::shared_ptr<AliasTypeManager> fTypeManager;
    AliasAnalysisImpl* fImpl;
};

} // namespace CG
