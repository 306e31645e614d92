#pragma once
// How a reference reaches into its variable through member selections: the structure a member
// expression selects from (a pointer operand counts as what it points to), the field it selects there,
// and the path of fields from the outermost structure inwards. Shared by the dependence tests of
// copy propagation and the access components of loop analysis, so both read fields the same way.

#include <vector>

namespace CG {

class Expr;
class StructMemberExpr;
class StructType;
class Type;

namespace AccessPath {

// aType, or what it points to when it is a pointer type.
Type* belowPointer(Type* aType);

// The type a member expression selects from, a pointer operand replaced by what it points to.
Type* selectedFrom(const StructMemberExpr* aExpr);
// That type when it is a structure, else null.
StructType* selectedStruct(const StructMemberExpr* aExpr);

// One level of a member path: the field and whether the aggregate it selects from is a union (whose
// members all share storage).
struct FieldStep {
    unsigned fIndex;
    bool fInUnion;
};

// The member path of aExpr, outermost first, and the type the outermost selection selects from (null
// when aExpr selects no member).
Type* memberPath(Expr* aExpr, std::vector<FieldStep>& aPath);

} // namespace AccessPath
} // namespace CG
