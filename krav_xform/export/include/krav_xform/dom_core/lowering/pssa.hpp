#pragma once
// Predicated SSA for hardware code: the body of a function in SSA form is rebuilt as one chain. Each
// structured if, switch or counted-loop region becomes fragments, one per phi at its merge whose variable is read
// after the region: a fresh copy of the branching statement and a fresh merge, on each branch only
// the copies of the statements in the input cone of the operand that arrives along it (each defining
// a fresh variable), then the phi itself, which acts as a multiplexer. Statements outside the regions
// are copied in order. The chain starts with a comment naming the function; the old body goes.
//
// A counted loop becomes one fragment per loop phi read after it: a copy of the loop entry and exit
// test with its own index variable, the loop phis its cone needs (fresh variables) beside that phi in
// the head, and the body statements in the cone. While and do-while loops are not predicated (an
// assertion).

struct MemPool;

namespace CG {

class Cfg;
class CoreConstructionFacade;
class DerefExpr;
class Pst;
class Region;
class SSAUseDef;
class Stmt;
class Var;
class RegionPredicator;

class PredicatedSSA {
  public:
    PredicatedSSA(MemPool* aPool, Cfg* aCfg, SSAUseDef* aUseDef);
    ~PredicatedSSA();
    PredicatedSSA(const PredicatedSSA&) = delete;
    PredicatedSSA& operator=(const PredicatedSSA&) = delete;

    void doit();

    Stmt* getDef(Var* aVar) const;
    Stmt* getDef(DerefExpr* aUse) const;
    Cfg* cfg() const { return fCfg; }
    MemPool* pool() const { return fPool; }
    Pst* pst() const { return fPst; }
    SSAUseDef* getSSAUseDef() const { return fUseDef; }
    CoreConstructionFacade* getFacade() const { return fFacade; }

  protected:
    friend class RegionPredicator;
    void visitRegion(Region* aRegion, RegionPredicator* aPredicator);
    void removePhiStatements();

  private:
    MemPool* fPool;
    Cfg* fCfg;
    Pst* fPst = nullptr;
    SSAUseDef* fUseDef;
    CoreConstructionFacade* fFacade = nullptr;
};

} // namespace CG
