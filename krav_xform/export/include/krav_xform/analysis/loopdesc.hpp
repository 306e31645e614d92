#pragma once
// Loop descriptors: one loop of a function's control-flow graph as the loop analyzer found it, with its
// header, its own statements, the loops nested in it and the loop around it. For-loop descriptors also
// know the index variable and, once the loop's bounds were analysed, their affine forms. Descriptors
// are made, linked and destroyed by the loop analyzer only; they live in its pool.

#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
class AbstractForEntryStmt;
class Stmt;
class Var;
namespace analysis {

enum LoopType : int { WhileLoopType = 0, ForLoopType = 1 };

class ForLoopDesc;
class WhileLoopDesc;
class LoopAnalyzerImpl;

class LoopDesc {
  public:
    virtual ~LoopDesc();
    virtual void toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const;

    LoopType loopType() const { return fLoopType; }
    unsigned depth() const { return fDepth; }
    Stmt* headerStmt() const { return fHeaderStmt; }
    LoopDesc* parentLoop() const { return fParentLoop; }
    LinkedList<LoopDesc*, IdComparator<LoopDesc*>>& childLoops() { return fChildLoops; }
    const LinkedList<LoopDesc*, IdComparator<LoopDesc*>>& childLoops() const { return fChildLoops; }
    IdSet<Stmt*>& loopStmts() { return fLoopStmts; }
    const IdSet<Stmt*>& loopStmts() const { return fLoopStmts; }
    bool irreducible() const { return fIrreducible; }
    void setIrreducible(bool aValue) { fIrreducible = aValue; }
    bool analyzed() const { return fAnalyzed; }

    bool isParentLoop(const LoopDesc* aLoop) const;
    ForLoopDesc* parentForLoop() const;
    ForLoopDesc* castToForLoopDesc();
    WhileLoopDesc* castToWhileLoopDesc();
    std::string toString() const;
    void dump() const;

  protected:
    LoopDesc(Stmt* aHeader, LoopDesc* aParent, MemPool* aPool, LoopType aType);
    void setAnalyzed(bool aValue) { fAnalyzed = aValue; }
    void setDepth(unsigned aDepth);
    void addChild(LoopDesc* aChild);
    friend class LoopAnalyzerImpl;

  private:
    LoopType fLoopType;
    unsigned fDepth;
    bool fAnalyzed = false;
    bool fIrreducible = false;
    MemPool* fPool;
    LinkedList<LoopDesc*, IdComparator<LoopDesc*>> fChildLoops;
    IdSet<Stmt*> fLoopStmts;
    LoopDesc* fParentLoop = nullptr;
    Stmt* fHeaderStmt;
};

class ForLoopDesc : public LoopDesc {
  public:
    ForLoopDesc(AbstractForEntryStmt* aHeader, LoopDesc* aParent, MemPool* aPool);
    // With the header's index variable as the caller has read it already.
    ForLoopDesc(AbstractForEntryStmt* aHeader, LoopDesc* aParent, MemPool* aPool, Var* aIndexVar);
    ~ForLoopDesc() override;
    void toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const override;
    void dump() const;

    AbstractForEntryStmt* forLoopStmt() const;
    Var* loopIndexVar() const { return fLoopIndexVar; }
    IndexInfo* getLBInfo() const;
    IndexInfo* getSTInfo() const;
    IndexInfo* getUBInfo() const;

  private:
    friend class LoopAnalyzerImpl;
    Var* fLoopIndexVar;
    PoolOwnedPtr<IndexInfo> fLBInfo;
    PoolOwnedPtr<IndexInfo> fSTInfo;
    PoolOwnedPtr<IndexInfo> fUBInfo;
};

class WhileLoopDesc : public LoopDesc {
  public:
    WhileLoopDesc(Stmt* aHeader, LoopDesc* aParent, MemPool* aPool);
    void toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const override;
    void dump() const;
};

} // namespace analysis
} // namespace CG
