#pragma once
// What matrix lowering must have achieved: no branch condition is still a matrix (MSI000 for an if,
// MSI001 for a switch), no static expand reference is left (mserai000), or, where such references are
// allowed, each is consumed by a node that can take a reference: a call, an assignment, a matrix
// reference, a cast or an expression statement, through any casts, strips and reshapes that pass it on
// unchanged (MSEROI000 when nothing consumes it, MSEROI001 a warning under a dereference, MSEROI002
// any other consumer). Clients add them to the conditions of their transforms; the library never does.

#include "voxr/sanity/invariant.hpp"

namespace CG {

class IfStmt;
class SwitchStmt;
class MatrixStaticExpandRefExpr;

class MatrixScalarizationInvariant : public CoreNodeInvariant {
  public:
    static const MatrixScalarizationInvariant* instance();
    const char* name() const override { return "MatrixScalarizationInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    void isSatisfiedByIfStmt(const IfStmt* aStmt, const InvariantServices* aServices) const;
    void isSatisfiedBySwitchStmt(const SwitchStmt* aStmt, const InvariantServices* aServices) const;

  private:
    MatrixScalarizationInvariant() = default;
    void checkIf(const Node* aNode, const InvariantServices* aServices) const;
    void checkSwitch(const Node* aNode, const InvariantServices* aServices) const;
};

class MatrixStaticExpandRefAbsentInvariant : public CoreNodeInvariant {
  public:
    static const MatrixStaticExpandRefAbsentInvariant* instance();
    const char* name() const override { return "MatrixStaticExpandRefAbsentInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    void isSatisfiedByMatrixStaticExpandRefExpr(const MatrixStaticExpandRefExpr* aExpr,
                                                const InvariantServices* aServices) const;

  private:
    MatrixStaticExpandRefAbsentInvariant() = default;
    void check(const Node* aNode, const InvariantServices* aServices) const;
};

class MatrixStaticExpandRefOccurrencesInvariant : public CoreNodeInvariant {
  public:
    static const MatrixStaticExpandRefOccurrencesInvariant* instance();
    const char* name() const override { return "MatrixStaticExpandRefOccurrencesInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    void isSatisfiedByMatrixStaticExpandRefExpr(const MatrixStaticExpandRefExpr* aExpr,
                                                const InvariantServices* aServices) const;

  private:
    MatrixStaticExpandRefOccurrencesInvariant() = default;
    void check(const Node* aNode, const InvariantServices* aServices) const;
};

} // namespace CG
