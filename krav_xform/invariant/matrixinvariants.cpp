// The invariants of matrix lowering (see matrixinvariants.hpp).
#include "krav_xform/invariant/matrixinvariants.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG {

namespace {

// Checks the graph around matrix lowering: no IF or SWITCH may be controlled by a matrix value,
// and static expand references must either be absent or end in a user that can take them. Each
// invariant is a shared object that registers its methods per operator; a method narrows the node
// to its class and passes it to the rule. The occurrences rule alone looks beyond the node,
// following outData upwards through nodes that merely hand the reference on.
constexpr const char* kFile = "krav_xform/invariant/matrixinvariants";

// Operators that the classifier does not count as core are skipped silently, so the invariant then
// never sees such nodes.
void add(CoreNodeInvariantDispatcher& aDispatcher, int aOp, const CoreNodeInvariant* aInvariant,
         CoreNodeInvariantDispatcher::Method aMethod) {
    if (InvariantUtil::OpClassifier::coreInstance().isCoreOp(aOp))
        aDispatcher.add(aOp, aInvariant, aMethod);
}

// Nodes that hand a reference on unchanged: no-op casts, conversions of dynamic matrix types, casts to
// a pointer to a matrix, strips, and a reshape reference of the reference itself (its first operand).
bool passesReferenceOn(const Node* aNode, const Node* aFrom) {
    switch (aNode->op()) {
    case CORE_CAST: {
        const CastExpr* c = CastExpr::cast(aNode);
        // A cast that meets none of these conditions ends the walk at the cast itself, which the
        // occurrences rule then accepts as a user.
        return c && (c->isNoop() || c->isDmtConversion() || TypeTools::isPointerToMatrix(c->type()));
    }
    case CORE_STRIP:
        return true;
    case CORE_MATRIX_RESHAPE_REF:
        // The operand position matters: a reference that arrives as another operand is not what
        // the reshape passes on. The walk then stops at the reshape, which is reported as an
        // unexpected node.
        return aNode->inData(0) == aFrom;
    default:
        return false;
    }
}

} // namespace

const MatrixScalarizationInvariant* MatrixScalarizationInvariant::instance() {
    static const MatrixScalarizationInvariant sInstance;
    return &sInstance;
}

void MatrixScalarizationInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    add(aDispatcher, CORE_IF, this,
        static_cast<CoreNodeInvariantDispatcher::Method>(&MatrixScalarizationInvariant::checkIf));
    add(aDispatcher, CORE_SWITCH, this,
        static_cast<CoreNodeInvariantDispatcher::Method>(&MatrixScalarizationInvariant::checkSwitch));
}

void MatrixScalarizationInvariant::checkIf(const Node* aNode, const InvariantServices* aServices) const {
    if (const IfStmt* s = IfStmt::cast(aNode))
        isSatisfiedByIfStmt(s, aServices);
}

void MatrixScalarizationInvariant::checkSwitch(const Node* aNode, const InvariantServices* aServices) const {
    if (const SwitchStmt* s = SwitchStmt::cast(aNode))
        isSatisfiedBySwitchStmt(s, aServices);
}

// Only the type of the condition is looked at; matrices inside the branches do not matter. A
// statement without a condition passes.
void MatrixScalarizationInvariant::isSatisfiedByIfStmt(const IfStmt* aStmt,
                                                       const InvariantServices* aServices) const {
    const Expr* condExpr = aStmt->condition();
    if (!condExpr || !MatrixType::isa(condExpr->type()))
        return;
    InvariantTools::InvariantHelper h(*this, aStmt, aServices);
    aServices->fail(*this, h.obj(),
                    h.produceMessage("Matrix Scalarization occurred within an IF statement",
                                     "CG::MatrixType::isa(condExpr->type())"),
                    "MSI000", kFile, 57);
}

// The same rule as for IF, applied to the value switched on and reported under its own code.
void MatrixScalarizationInvariant::isSatisfiedBySwitchStmt(const SwitchStmt* aStmt,
                                                           const InvariantServices* aServices) const {
    const Expr* condExpr = aStmt->value();
    if (!condExpr || !MatrixType::isa(condExpr->type()))
        return;
    InvariantTools::InvariantHelper h(*this, aStmt, aServices);
    aServices->fail(*this, h.obj(),
                    h.produceMessage("Matrix Scalarization occurred within a SWITCH statement",
                                     "CG::MatrixType::isa(condExpr->type())"),
                    "MSI001", kFile, 64);
}

const MatrixStaticExpandRefAbsentInvariant* MatrixStaticExpandRefAbsentInvariant::instance() {
    static const MatrixStaticExpandRefAbsentInvariant sInstance;
    return &sInstance;
}

void MatrixStaticExpandRefAbsentInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    add(aDispatcher, CORE_MATRIX_STATIC_EXPAND_REF, this,
        static_cast<CoreNodeInvariantDispatcher::Method>(&MatrixStaticExpandRefAbsentInvariant::check));
}

void MatrixStaticExpandRefAbsentInvariant::check(const Node* aNode, const InvariantServices* aServices) const {
    if (const MatrixStaticExpandRefExpr* e = MatrixStaticExpandRefExpr::cast(aNode))
        isSatisfiedByMatrixStaticExpandRefExpr(e, aServices);
}

// Being called is already the violation, so nothing about the node is tested. A set that also
// holds the occurrences invariant would report a node here even where that one accepts its user.
void MatrixStaticExpandRefAbsentInvariant::isSatisfiedByMatrixStaticExpandRefExpr(
    const MatrixStaticExpandRefExpr* aExpr, const InvariantServices* aServices) const {
    InvariantTools::InvariantHelper h(*this, aExpr, aServices);
    aServices->fail(*this, h.obj(),
                    h.produceMessage("Found static expand node when there should be none", "true"), "mserai000",
                    kFile, 49);
}

const MatrixStaticExpandRefOccurrencesInvariant* MatrixStaticExpandRefOccurrencesInvariant::instance() {
    static const MatrixStaticExpandRefOccurrencesInvariant sInstance;
    return &sInstance;
}

void MatrixStaticExpandRefOccurrencesInvariant::registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const {
    add(aDispatcher, CORE_MATRIX_STATIC_EXPAND_REF, this,
        static_cast<CoreNodeInvariantDispatcher::Method>(&MatrixStaticExpandRefOccurrencesInvariant::check));
}

void MatrixStaticExpandRefOccurrencesInvariant::check(const Node* aNode,
                                                      const InvariantServices* aServices) const {
    if (const MatrixStaticExpandRefExpr* e = MatrixStaticExpandRefExpr::cast(aNode))
        isSatisfiedByMatrixStaticExpandRefExpr(e, aServices);
}

// Finds the first node above the expand reference that does more than pass it on, and judges that
// one. For a reference under a no-op cast, under a strip, under a CORE_MATRIX_REF, the walk skips
// the cast and the strip and accepts the matrix reference.
void MatrixStaticExpandRefOccurrencesInvariant::isSatisfiedByMatrixStaticExpandRefExpr(
    const MatrixStaticExpandRefExpr* aExpr, const InvariantServices* aServices) const {
    // last trails one step behind owner. passesReferenceOn needs it to tell which operand the walk
    // came from, and it is the node to report when the chain runs out.
    const Node* last = aExpr;
    const Node* owner = aExpr->outData();
    while (owner && passesReferenceOn(owner, last)) {
        last = owner;
        owner = owner->outData();
    }
    // The topmost node reached has no user, so the reference is attached to nothing. The return
    // keeps the switch from reading a null owner.
    if (!owner) {
        aServices->fail(*this, last, L"outData is NULL", "MSEROI000", kFile, 140);
        return;
    }
    // Strips never get here, since the walk steps over them. The listed operators are accepted by
    // operator alone; which operand holds the reference is not checked.
    switch (owner->op()) {
    case CORE_CALL:
    case CORE_MULTI_OUTPUT_CALL:
    case CORE_ASSIGN:
    case CORE_MATRIX_REF:
    case CORE_CAST:
    case CORE_EXPR_STMT:
    case CORE_VIRTUAL_ASSIGN:
        return;
    // A dereference is tolerated with a warning, while operators not listed are failures. In both
    // cases the user is reported, not the expand reference.
    case CORE_DEREF:
        aServices->warn(*this, owner, L"deref of a ref is not well supported in KRAV", "MSEROI001", kFile, 159);
        return;
    default:
        aServices->fail(*this, owner, L"expand ref descendant of unexpected node", "MSEROI002", kFile, 163);
        return;
    }
}

} // namespace CG
