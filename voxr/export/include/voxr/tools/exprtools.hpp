#pragma once
// Questions about expressions and nodes of core-form IR. All static and stateless; three-valued
// answers are Bool3, and only a definite true counts.
//
// Core form: a variable occurrence is the variable's address, DerefExpr reads an address, an
// assignment writes its value to the address in slot 0, and element and member references
// (MatrixRefExpr, MemberRefExpr) compute addresses inside a variable.

#include <cstdint>
#include <string>
#include <vector>

#include "voxr/base/values.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

class NodeFactory;
class TypeFactory;

class ExprTools {
  public:
    // The expression defines something: an assignment, a virtual assignment or a call with outputs.
    static bool isDef(const Expr* aExpr);
    // Same operation, type, attributes and operands: True; a call or a volatile read in either makes
    // the answer Unknown when they are otherwise equal (they need not give the same value twice).
    static Bool3 equalExprs(const Expr* aA, const Expr* aB);
    static bool calculatesSameValue(const Expr* aA, const Expr* aB) { return equalExprs(aA, aB).isTrue(); }
    // Both read the same address.
    static bool isValueFromSameAddress(const Expr* aA, const Expr* aB);
    // A constant (after casts are skipped) that stands for the number aValue.
    static bool isSameConst(const Expr* aExpr, double aValue);
    static bool isSpecificInt(const Expr* aExpr, std::int64_t aValue);
    static bool representsSameNumber(const Expr* aExpr, std::int64_t aValue);
    // @v: the variable v; else null.
    static Var* getDerefVar(const Expr* aExpr);
    static bool isDerefVar(const Expr* aExpr) { return getDerefVar(aExpr) != nullptr; }
    // The address of a whole variable.
    static Var* getFullyReferencedVar(const Expr* aExpr);
    // The variable an address lies in (through element and member references); with aAllowFull a
    // whole variable counts too.
    static Var* getPartiallyReferencedVar(const Expr* aExpr, bool aAllowFull = true);
    // The base address below element and member references.
    static const Expr* getPartiallyReferencedExpr(const Expr* aExpr);
    // The constant below element and member reads of a constant (matval(c, i), member_val(c, .f)).
    static Const* getPartiallyReferencedConst(const Expr* aExpr);
    // A scalar used where its consumer computes a matrix (a scalar expanded over the matrix).
    static bool isMatrixFromContext(const Expr* aExpr);
    // A concatenation whose result is a static vector: its parts' elements follow each other in the
    // result's element order whatever the concatenation's dimension.
    static bool isVectorCat(const Node* aNode);
    // The variable read, skipping the casts on the way that keep each of its values (null if none, or
    // if a cast may change one).
    static Var* getVarSkipRhsNoOp(const Expr* aExpr);
    static bool containsVar(const Node* aTree, const Var* aVar);
    static bool contains(const Node* aTree, const Node* aNode);
    // Variables read in the tree (an assignment's whole target is not read); each once, in pre-order.
    static void getUseVars(const Node* aTree, std::vector<Var*>& aOut);
    // Some assignment in the tree writes into aVar.
    static bool varIsWritten(const Node* aTree, const Var* aVar);
    static bool isVariableReadInNodeTree(const Node* aTree, const Var* aVar);
    // The function a call calls, or null.
    static Fcn* calledFcn(const Expr* aExpr);
    static Expr* skipCasts(Expr* aExpr);
    static Expr* skipCastsAndReshapes(Expr* aExpr);
    static Expr* skipCastsChecksAndReshapes(Expr* aExpr);
    // A strip that changes nothing (its type is its operand's).
    static bool isTrivialStripExpr(const Expr* aExpr);
    // Only variables, constants, reads and address arithmetic of elements and members.
    static bool isPurelyMemAccessExpr(const Expr* aExpr);
    static bool isVarExprWritable(const VarExpr* aExpr);
    // The consumer of the expression's value, above casts.
    static Node* exprValueConsumer(const Expr* aExpr);
    static bool isIOVar(const Fcn* aFcn, const Var* aVar);
    // The node that takes the address an expression stands for: above the casts and reference
    // reshapes of it and the element and member selections of which it is the base.
    static Node* addressConsumer(const Expr* aExpr);
    // The address is only read through: its consumer is a dereference.
    static bool isConsumedByDeref(const Expr* aExpr);
    // An argument (not the callee) of a call whose callee only reads through it: the input is
    // read-only, or a pointer to read-only data.
    static bool isReadOnlyCallArgument(const Expr* aExpr);

    // Passing arguments by reference. A value has an address to pass when it is a read of memory (a
    // dereference); takeAddress gives that address (the dereference's operand).
    static bool canTakeAddress(const Expr* aExpr) { return DerefExpr::isa(aExpr); }
    static Expr* takeAddress(Expr* aExpr) { return canTakeAddress(aExpr) ? Expr::cast(aExpr->inData(0)) : nullptr; }
    // An argument that names a variable's storage, so that the variable itself could be passed: a read
    // of the variable (aPartial: also of an element or member of it); oVar receives the variable.
    static bool canBeFcnInput(const Expr* aArg, Var*& oVar, bool aPartial);
    // The same for an output, given as the address written: the variable's address (aPartial: also
    // that of an element or member of it).
    static bool canBeFcnOutput(const Expr* aOut, Var*& oVar, bool aPartial);

    // The constant may be read from a variable initialised with it instead: its value is an operand
    // of an operation (not a statement's label or initialiser, which must stay literal) and its type
    // has a fixed size.
    static bool safeToHoistConstExpr(const Expr* aExpr);
    // The value cannot change while the function runs: built from constants, addresses of variables
    // and reads of read-only variables by operators without effects (no call, no assignment).
    static bool isTriviallyInvariantExpr(const Expr* aExpr);
    // Before aRoot (entered by one edge), a region kept apart from the other statements placed there:
    // two comment statements, the edge between them returned. Statements inserted on that edge stand
    // inside, in the order of insertion; statements later inserted on aRoot's in-edge stand after it.
    static Edge* constructGuardRegion(Stmt* aRoot, NodeFactory& aNf);

    // Sub-matrices: an element reference or read whose subscripts select a range or a list of
    // elements, so that its value (or the storage its address designates) is itself a matrix.
    static bool indexingNeedsLowered(const Expr* aExpr);
    // The selected elements lie next to each other in the matrix's storage order: faster dimensions
    // taken whole, then one range of step 1 (or an index), then indexes only. Linear indexing counts
    // as one dimension.
    static bool isMatrixContiguousIndexingMemory(const Expr* aExpr);
    // The address of the first element a sub-matrix selects (operands cloned); null when its matrix
    // has no address or an index list selects the elements.
    static Expr* getSubmatrixFirstElem(NodeFactory& aNf, TypeFactory& aTf, const Expr* aExpr);
    // The address that stands for a by-reference argument: a read's address (its operand, not
    // cloned), or for a sub-matrix value the first element's address typed as a pointer to the
    // sub-matrix. Null when there is none.
    static Expr* takeAddressForFcnArg(NodeFactory& aNf, TypeFactory& aTf, Expr* aExpr);
};

inline Expr* skip_casts(Expr* aExpr) {
    return ExprTools::skipCasts(aExpr);
}

// A consumer and one of its input slots.
struct InDataPort {
    Node* fNode = nullptr;
    int fIndex = -1;
};

// aNewSelf takes aSelf's place in aSelf's consumer (aSelf is left as it is, unconsumed); without a
// consumer, aNewSelf leaves the slot it was in. Both must have one data output.
void swap_expr_node(Node* aSelf, Node* aNewSelf);
void swap_expr_node(const InDataPort& aPort, Node* aNode);
void swap_expr_node_at(Node* aParent, int aIndex, Node* aNode);
// Arithmetic, bit, relational and logical operators, unary minus and not, casts: one result element
// per operand element.
bool node_is_simple_element_wise(const Node* aNode);

class NodeTools {
  public:
    // A comment or a literal text with no text: nothing a reader or a compiler would see.
    static bool isEffectivelyWhiteSpace(const Node* aNode);
    // Marks the node and its whole operand tree for deletion.
    static void markForDeletionRecursively(Node* aNode);
    // An expression of complex type (or a matrix of complex elements).
    static bool isComplexNode(const Node* aNode);
    // The expression is the target of an assignment.
    static bool isAssignedTo(const Node* aNode);
    // aNode lies in the operand tree of aTree.
    static bool occursIn(const Node* aNode, const Node* aTree) { return ExprTools::contains(aTree, aNode); }
};

// Formal and actual arguments of a call, side by side.
class CallExprTools {
  public:
    struct Argument {
        Var* fFormal;      // the callee's io variable (null when the callee is not known)
        Expr* fActual;     // the operand
        bool fByReference; // the actual is an address of the formal's type
    };
    static std::vector<Argument> inputs(const AbstractCallExpr* aCall);
    static std::vector<Argument> outputs(const MultiOutputCallExpr* aCall);
};

// The printed form of a node (see voxr/print/prettyprinter.hpp); the PP flavour with types.
std::string nodeToString(const Node* aNode);
std::string nodeToStringPP(const Node* aNode);

} // namespace CG
