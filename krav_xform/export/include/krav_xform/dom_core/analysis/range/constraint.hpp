#pragma once
// Facts that hold along one control-flow edge: a check let the value through, a branch condition
// is true or false, a loop index holds an element of its index vector. Each fact becomes an
// assignment of the variable on that edge; the local engine values the assignment with apply().

#include <bit>
#include <type_traits>
#include <vector>

#include "krav_xform/analysis/range/rangevalue.hpp"
#include "voxr/cfg/node.hpp"

struct MemPool;
struct CG_Ctx;
struct CG_NodeDef;

namespace CG {
class Cfg;
class Expr;
class ExprStmt;
class Fcn;
class Node;
class Stmt;
class Var;
class VarExpr;
class CheckExpr;
class Edge;
class Type;
} // namespace CG

namespace CG::analysis::range {

class Interp;
class LocalAnalysisCfgInfo;

// The right-hand side of loop constraint assignments whose index vector is copied onto the edge: input
// 0 reads the index, input 1 is the cloned vector. Its value type is input 0's. A branch's copied
// condition reads the variable itself and is the right-hand side alone; a fact read where it stands
// needs no copy, and its assignment is a virtual one.
struct RACstrExpr {
    static constexpr int kOp = 1109;
    static bool isa(const CG::Node* aNode);
    // The context's definition of the node kind, registered on first use.
    static void ensureRegistered(CG_Ctx* aCtx);
    static CG::Expr* create(CG::Cfg* aCfg, CG::Expr* aRead, CG::Expr* aFact);
    // The complexity of a node of the kind in aCtx, registered or not.
    static int complexity(CG_Ctx* aCtx);
};

// One constraint assignment: the fact it holds and where. The three kinds share one record without a
// table of virtual functions, so that the records of a function lie in a few blocks of one size
// (ConstraintStore) instead of one pool block each. The assignment's statement and its read of the
// variable are found from its target, which nothing edits while the analysis holds them.
class Constraint {
  public:
    enum class Kind : unsigned char { Check, If, For };
    Constraint(Kind aKind, CG::Expr* aExpr, CG::VarExpr* aLhs) : fExpr(aExpr), fLhs(aLhs), fKind(aKind) {}
    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;
    // The variable's value after the assignment, given the value reaching it.
    RangeValue apply(const RangeValue& aCurrent, Interp* aInterp);
    // The statement of the assignment.
    CG::Stmt* stmt() const;
    // What the assignment reads of the variable: the check's operand, the read the constraint node
    // holds, or the copied condition's read; null for a virtual assignment.
    CG::Expr* source() const { return sourceIn(fLhs->outData()); }
    // The same, aAssign the assignment (fLhs' consumer) where it is at hand already.
    CG::Expr* sourceIn(const CG::Node* aAssign) const;
    // A check's copy that its assignment holds.
    CG::Expr* checkCopy() const { return CG::Expr::cast(fLhs->outData()->inData(1)); }

    // The fact: a branch's condition, a loop's index vector, or, for a check, the check the fact was
    // copied from (the copy is the assignment's right-hand side: checkCopy).
    CG::Expr* fExpr;
    CG::VarExpr* fLhs;
    Kind fKind;
    // A branch's: the edge it stands on leaves on the true branch.
    bool fOnTrueBranch = false;

  private:
    // The read of the variable in a branch's copied condition.
    CG::Expr* readIn(CG::Expr* aCopy) const;
    RangeValue narrowCheck(CG::Expr* aNode, const RangeValue& aCurrent, Interp* aInterp);
    RangeValue narrowCondition(CG::Expr* aCond, bool aNegate, const RangeValue& aCurrent, Interp* aInterp);
    RangeValue narrowRelop(CG::Expr* aRelop, bool aNegate, const RangeValue& aCurrent, Interp* aInterp);
    // A comparison of one dimension size of the variable (a dynamically sized matrix).
    RangeValue narrowDimension(CG::Expr* aVarSide, int aOp, CG::Expr* aOther, bool aNegate,
                               const RangeValue& aCurrent, Interp* aInterp);
    // Which operands of the comparison aRelop (aLhs, aRhs) read the variable; kept for the condition
    // itself, which every application of the constraint compares again.
    void sidesReadingVar(CG::Expr* aRelop, CG::Expr* aLhs, CG::Expr* aRhs, bool& aInLhs, bool& aInRhs);
    // For a branch's fExpr: bit 0 the left operand reads the variable, bit 1 the right; -1 until known.
    signed char fVarSides = -1;
    // For a branch's fExpr: a comparison one side of which is the variable's read (that side), or
    // another fact.
    enum class Shape : unsigned char { Unknown, Other, ReadOnLeft, ReadOnRight };
    Shape fShape = Shape::Unknown;
    Shape comparisonShape();
    RangeValue narrowComparison(const RangeValue& aCurrent, Interp* aInterp);
};

// The store's blocks go without their records' destructors.
static_assert(std::is_trivially_destructible_v<Constraint>);
// Two pointers and four bytes: a deep nest's assignments are tens of thousands, all held under the
// chains' solve.
static_assert(sizeof(Constraint) <= 3 * sizeof(void*));

// The target's consumer is the assignment, whose consumer is its statement.
inline CG::Stmt* Constraint::stmt() const {
    return CG::Stmt::cast(fLhs->outData()->outData());
}

inline CG::Expr* Constraint::sourceIn(const CG::Node* aAssign) const {
    if (aAssign->op() == CORE_VIRTUAL_ASSIGN)
        return nullptr;
    CG::Expr* rhs = CG::Expr::cast(aAssign->inData(1));
    if (fKind == Kind::Check || (rhs && rhs->op() == RACstrExpr::kOp))
        return CG::Expr::cast(rhs->inData(0));
    return fKind == Kind::If && rhs && rhs == fExpr ? readIn(rhs) : rhs;
}

// The records of one function's constraints, in blocks from its pool: a few records first (a small
// function takes little room), then the most records, in a power of two, that the largest cell the
// pool cuts from its chunks holds. Larger blocks, given back with the analysis, left holes in the heap
// that stayed after the pass. A record stays where it was made until the store goes. The records are
// numbered in the order made (at), so that no list of them is kept beside the blocks.
class ConstraintStore {
  public:
    explicit ConstraintStore(MemPool* aPool) : fPool(aPool) {}
    ~ConstraintStore();
    ConstraintStore(const ConstraintStore&) = delete;
    ConstraintStore& operator=(const ConstraintStore&) = delete;
    Constraint* make(Constraint::Kind aKind, CG::Expr* aExpr, CG::VarExpr* aLhs);

    std::size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    Constraint* at(std::size_t aIndex) const {
        if (aIndex < kFirstBlockRecords)
            return fBlocks[0] + aIndex;
        const std::size_t k = aIndex - kFirstBlockRecords;
        return fBlocks[1 + k / kBlockRecords] + k % kBlockRecords;
    }
    // The records in the order made.
    class Iterator {
      public:
        Iterator(const ConstraintStore* aStore, std::size_t aAt) : fStore(aStore), fAt(aAt) {}
        Constraint* operator*() const { return fStore->at(fAt); }
        Iterator& operator++() {
            ++fAt;
            return *this;
        }
        bool operator!=(const Iterator& aOther) const { return fAt != aOther.fAt; }

      private:
        const ConstraintStore* fStore;
        std::size_t fAt;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, fSize); }

  private:
    static constexpr std::size_t kFirstBlockRecords = 8;
    // A number finds its block by a shift.
    static constexpr std::size_t kBlockRecords = std::bit_floor(1024 / sizeof(Constraint));
    MemPool* fPool;
    std::vector<Constraint*> fBlocks;
    std::size_t fUsed = 0;     // records made in the last block
    std::size_t fCapacity = 0; // records the last block holds
    std::size_t fSize = 0;     // records made
};

// The interval the compared side x may hold where "x op y" has the truth value aOnTrueBranch.
CG::Range allowedRange(const CG::Range& aX, int aOp, const CG::Range& aY, CG::Type* aType, bool aOnTrueBranch);
// The same with the range of the compared side's type given (Range::from_type of it).
CG::Range allowedRangeIn(const CG::Range& aX, int aOp, const CG::Range& aY, const CG::Range& aTypeRange,
                         bool aOnTrueBranch);

// Makes the constraints of one statement and inserts their assignments into the function.
class ConstraintFactory {
  public:
    ConstraintFactory(CG::Fcn* aFcn, ConstraintStore* aStore, LocalAnalysisCfgInfo* aCfgInfo);
    void createConstraints(CG::Stmt* aStmt, std::vector<Constraint*>& aOut);

  private:
    void createCheckConstraints(CG::Node* aNode, std::vector<Constraint*>& aOut);
    void createIfConstraints(CG::Stmt* aStmt, std::vector<Constraint*>& aOut);
    void createForConstraint(CG::Stmt* aStmt, std::vector<Constraint*>& aOut);
    CG::Stmt* insertAssignment(CG::Var* aVar, CG::Expr* aRhs, CG::Edge* aEdge, CG::VarExpr*& aLhs);
    // A read of aVar, as NodeFactory::varExpr(aVar) makes it.
    CG::VarExpr* varExpr(CG::Var* aVar);
    // A read through aAddress, as NodeFactory::derefExpr(aAddress) makes it.
    CG::Expr* derefOf(CG::Expr* aAddress);
    // The constraint expression of aRead and aFact, as RACstrExpr::create makes it.
    CG::Expr* constraintOf(CG::Expr* aRead, CG::Expr* aFact);
    // The virtual assignment of aLhs, for a fact read where it stands.
    CG::Expr* virtualAssignOf(CG::VarExpr* aLhs);
    // A binary node aOp of aLhs and aRhs, as NodeFactory::newExpr makes it.
    CG::Expr* binary(const CG_NodeDef*& aDef, int aOp, CG::Expr* aLhs, CG::Expr* aRhs);
    // A statement of aExpr, as NodeFactory::exprStmt makes it.
    CG::ExprStmt* exprStmt(CG::Expr* aExpr);
    // A node of the kind aOp, as the node factory makes it; aDef keeps the kind once looked up.
    CG::Node* node(const CG_NodeDef*& aDef, int aOp);

    CG::Fcn* fFcn;
    ConstraintStore* fStore;
    LocalAnalysisCfgInfo* fCfgInfo;
    // The variables of the condition at hand, its room kept from statement to statement.
    std::vector<CG::Var*> fVars;
    CG::Cfg* fCfg;
    // The kinds every assignment is made of, looked up once rather than for each of its nodes.
    const CG_NodeDef* fVarDef = nullptr;
    const CG_NodeDef* fDerefDef = nullptr;
    const CG_NodeDef* fAssignDef = nullptr;
    const CG_NodeDef* fExprStmtDef = nullptr;
    const CG_NodeDef* fCstrDef = nullptr;
    const CG_NodeDef* fVirtualAssignDef = nullptr;
    // The address type of the last variable type asked for: types are interned, and the assignments
    // of one statement write the same variables again and again.
    CG::Type* fAddressOf = nullptr;
    CG::Type* fAddress = nullptr;
};

} // namespace CG::analysis::range
