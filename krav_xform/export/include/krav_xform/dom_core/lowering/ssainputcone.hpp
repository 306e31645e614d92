#pragma once
// Input cones over a graph in SSA form: for each variable defined in the analysed region, the
// variables its definition depends on, by data (what the defining statement reads, through chains of
// local variables) and by control (the conditions of the enclosing if, switch and for statements
// inside the region). A cone is a bit vector over a dense numbering of the variables, built once per
// variable; cycles through loop phis are closed afterwards. The graph is never changed.

#include <map>
#include <vector>

struct MemPool;
struct CG_Ctx;

namespace CG {

class BitVector;
class DerefExpr;
class Expr;
class Pst;
class Region;
class Scope;
class SSAUseDef;
class Stmt;
class Var;

class SSAInputConeAnalyzer {
  public:
    // Cuts the cones: a statement it answers true for counts as outside the analysed scope.
    class StopPred {
      public:
        virtual ~StopPred();
        virtual bool shouldStop(Stmt* aStmt) const;
    };

    explicit SSAInputConeAnalyzer(SSAUseDef* aUseDef);
    ~SSAInputConeAnalyzer();
    SSAInputConeAnalyzer(const SSAInputConeAnalyzer&) = delete;
    SSAInputConeAnalyzer& operator=(const SSAInputConeAnalyzer&) = delete;

    void setStopPred(StopPred* aPred) { m_stopPred = aPred; }
    bool shouldStop(Stmt* aStmt) const;

    // Numbers the variables the region mentions and builds the cone of each one defined in it.
    void doit(Region* aRegion);
    // Numbers every variable of the scope tree (for a fresh analyzer) and builds the cones over the
    // whole graph, the tree's root as scope.
    void doit(Scope* aScope, Pst* aPst);

    int numVars() const { return static_cast<int>(m_varIndex.size()); }
    int getVarIndex(Var* aVar) const;
    Var* getVar(unsigned long long aIndex) const;
    // The variable's cone, or null when none was built.
    BitVector* getDefs(Var* aVar) const;
    // The definition, a phi statement for a variable a phi defines.
    Stmt* getDef(Var* aVar) const;
    bool isStmtInScope(Stmt* aStmt, Region* aScope) const;
    // Unites the variable's cone (of the variable a use reads) into aInto, which has numVars() bits.
    void copyUseDefChain(Var* aVar, BitVector* aInto) const;
    void copyUseDefChain(DerefExpr* aUse, BitVector* aInto) const;
    // Whether aIn is in aVar's cone.
    bool isInUseDefChain(Var* aVar, Var* aIn);
    bool isInUseDefChain(DerefExpr* aUse, Var* aIn);

    void printBitVector(const BitVector& aVector) const;
    void printDependencyTable() const;

  private:
    void addVarIndex(Var* aVar);
    void run(const std::vector<Stmt*>& aStmts, Region* aScope);
    void buildUseDefChain(Var* aVar, Region* aScope);
    // The reads of aStmt that the cone of a variable it defines takes: their bits go into aCone, the
    // local ones (whose cones follow) into aDeps.
    void buildDataDependencyChain(Stmt* aStmt, BitVector* aCone, Region* aScope, std::vector<Var*>& aDeps);
    void buildCtrlDependencyChain(Region* aRegion, BitVector* aCone, Region* aScope, std::vector<Var*>& aDeps);
    void followUsesInExpr(Expr* aExpr, Region* aScope);
    void fixCyclicDependencies();
    bool isLocal(Var* aVar) const;

    SSAUseDef* m_useDef;
    std::map<Var*, int> m_varIndex;
    std::vector<Var*> m_indexToVar;
    std::map<Var*, BitVector*> m_useDefChains;
    StopPred* m_stopPred = nullptr;
    CG_Ctx* m_ctx;
    MemPool* m_pool;
};

} // namespace CG
