#pragma once
// Data dependency tests: whether two expressions that read or write memory can touch the same storage.
// Stateless; they look only at the expressions, the IR library's expression tools and the function's
// aliased-variable set. Every test answers conservatively (may depend, not independent, unknown) when
// it cannot decide. A null alias answer counts every variable as possibly aliased.
//
// The three-valued answers: 0 the two denote the same reference, 1 they may depend, 2 independent.
// Users treat anything but 2 as a conflict.

#include "voxr/base/values.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class Alias;
class Expr;
class MatrixSubExpr;
class Stmt;
class StructType;
class VarExpr;

class DataDependency {
  public:
    enum Answer : int { SameReference = 0, MayDepend = 1, Independent = 2 };
    // What b is taken as in areIndependent: 1 a value; 2 and 3 an address when it has pointer type.
    enum Mode : int { ByValue = 1, ByReference = 2, ByAddress = 3 };

    static int dependenceByValue(Expr* aA, Expr* aB, Alias* aAlias);
    // aA is a place that is written, aB something that is read.
    static int dependenceByAddress(Expr* aA, Expr* aB, Alias* aAlias);
    static int dependenceByValueOrDeref(Expr* aA, Expr* aB, Alias* aAlias);

    static bool areIndependent(Expr* aA, Expr* aB, int aMode, Alias* aAlias);
    // aStmt must be an expression statement of an assignment; its target must be independent of aA,
    // and its value must not name aA's variable.
    static bool isIndependentOfAssignment(Expr* aA, Stmt* aStmt, Alias* aAlias);
    static Bool3 referSameLocation(Expr* aA, Expr* aB, Alias* aAlias);
    static bool sameUnaliasedDerefVar(Expr* aA, Expr* aB, Alias* aAlias);
    static bool partialVarsDisjoint(Expr* aA, Expr* aB, Alias* aAlias, bool aStrict);
    static bool partialVarsDisjointWritten(Expr* aA, Expr* aB, Alias* aAlias);
    // aA a member reference, aB any member selection: they select fields that cannot overlap.
    static bool fieldsDisjoint(Expr* aA, Expr* aB);
    static bool fieldPathsOverlap(Expr* aA, Expr* aB);
    // The field indices from the outermost structure inwards; oFieldsPath must be empty. Returns the
    // outermost structure type.
    static StructType* getFieldsPath(Expr* aExpr, GrowableArray<unsigned>& oFieldsPath);

    static bool accessPathsMayOverlap(Expr* aA, Expr* aPa, Expr* aB, Expr* aPb);
    static bool mayBeSameElement(MatrixSubExpr* aX, MatrixSubExpr* aY, bool aAllowDynamic);
    // Two arbitrary expressions: true unless both are subscripts that cannot select the same element;
    // sets ioSeen when the answer is true for two subscripts.
    static bool mayBeSameElement(Expr* aX, Expr* aY, bool aAllowDynamic, bool& ioSeen);
    static bool sameReshape(Expr* aX, Expr* aY);
    static bool treeMayTouch(VarExpr* aVar, Expr* aTree, Expr* aSkip, Alias* aAlias);
};

// The same answers as free functions.
int dependenceByValue(Expr* aA, Expr* aB, Alias* aAlias);
int dependenceByAddress(Expr* aA, Expr* aB, Alias* aAlias);
int dependenceByValueOrDeref(Expr* aA, Expr* aB, Alias* aAlias);

} // namespace CG
