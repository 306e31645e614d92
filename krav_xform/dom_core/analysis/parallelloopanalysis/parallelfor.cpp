// The parallel-for engine's records, the loop nest of the analysed statement, the access dumps, the
// status text, and the statement forms of reductions.
#include "krav_xform/analysis/parallelfor.hpp"

#include <cstdio>
#include <new>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
// Sets up and tears down the state for analysing one parallel loop, and builds the tree of loop
// descriptors from the control-flow graph. That walk also fills fStmtLoopMap, which ties a
// statement to the loop it belongs to and later drives the gathering of accesses, so the nest has
// to be built first. A condition that rules out parallel execution leaves as a thrown
// ParallelStatus. The rest prints the collected records and builds the expressions a reduction
// needs. Records live in the statement's pool and are released explicitly by the destructors.
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelfor";
} // namespace

// ---- status

const char* ParallelStatus::kindName(int aKind) {
    // A kind outside the list still gets printable text, so the status can be formatted whatever
    // number it holds.
    switch (aKind) {
    case PARALLEL_OK: return "PARALLEL_OK";
    case PARALLEL_EXCLUDED_CALL: return "PARALLEL_EXCLUDED_CALL";
    case PARALLEL_NESTED_PARALLEL_LOOP: return "PARALLEL_NESTED_PARALLEL_LOOP";
    case PARALLEL_CONTROL_FLOW: return "PARALLEL_CONTROL_FLOW";
    case PARALLEL_CEVAL_CALL: return "PARALLEL_CEVAL_CALL";
    case PARALLEL_GLOBAL_WRITE: return "PARALLEL_GLOBAL_WRITE";
    case PARALLEL_DEPENDENCE: return "PARALLEL_DEPENDENCE";
    case PARALLEL_UNCLASSIFIED_VAR: return "PARALLEL_UNCLASSIFIED_VAR";
    case PARALLEL_EXPORTED_WRITE: return "PARALLEL_EXPORTED_WRITE";
    case PARALLEL_INDEX_USED_OUTSIDE: return "PARALLEL_INDEX_USED_OUTSIDE";
    case PARALLEL_INDEX_MODIFIED: return "PARALLEL_INDEX_MODIFIED";
    case PARALLEL_INVALID_REDUCTION: return "PARALLEL_INVALID_REDUCTION";
    case PARALLEL_NON_REDUCTION_OPERATOR: return "PARALLEL_NON_REDUCTION_OPERATOR";
    case PARALLEL_MIXED_REDUCTION_OPERATORS: return "PARALLEL_MIXED_REDUCTION_OPERATORS";
    case PARALLEL_REDUCTION_OPERAND_ORDER: return "PARALLEL_REDUCTION_OPERAND_ORDER";
    case PARALLEL_UNSUPPORTED_REDUCTION: return "PARALLEL_UNSUPPORTED_REDUCTION";
    default: return "PARALLEL_UNKNOWN";
    }
}

namespace {
std::string nodeText(Node* aNode) {
    // Printing needs the context of the node's graph, so a null or detached node gives a question
    // mark instead.
    if (!aNode || !aNode->cfg())
        return "?";
    PrettyPrinter p(aNode->cfg()->ctx(), false);
    return Stmt::isa(aNode) ? p.stmtText(Stmt::cast(aNode)) : p.exprText(aNode);
}
} // namespace

void ParallelStatus::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool) const {
    for (unsigned i = 0; i < aIndent; ++i)
        aBuf.append(' ');
    // The kind appears as name and number; the variable and the two nodes follow just when they
    // are set, the second node under the label "at".
    aBuf.appendFormat("%s (%d)", kindName(fKind), static_cast<int>(fKind));
    if (fName)
        aBuf.append(" var=").append(fName);
    if (fNode1)
        aBuf.append(" node1=").append(nodeText(fNode1));
    if (fNode2)
        aBuf.append(" at=").append(nodeText(fNode2));
}

std::string ParallelStatus::toString() const {
    StringBuffer b;
    toStringBuf(b);
    return b.asString();
}

void ParallelStatus::dump() const {
    std::fprintf(stderr, "%s\n", toString().c_str());
}

// ---- records

ParallelFor::LoopDesc::LoopDesc(MemPool* aPool, AbstractForEntryStmt* aStmt, LoopDesc* aParent)
    : fPool(aPool), fCfg(aStmt ? aStmt->cfg() : nullptr), fChildren(aPool), fParent(aParent), fForLoopStmt(aStmt),
      fIndexVar(aStmt ? aStmt->indexVar() : nullptr) {}

// A descriptor owns its children, so deleting the top loop frees the whole nest recursively.
// fParent is a plain back pointer and must not be deleted here.
ParallelFor::LoopDesc::~LoopDesc() {
    for (LoopDesc* c : fChildren.elements())
        poolDelete(c);
}

ParallelFor::AccessDesc::~AccessDesc() {
    if (!fComponents)
        return;
    // The two coefficient containers go before the record that holds their pointers, and the
    // records go before the list.
    for (SubscriptDesc* s : *fComponents) {
        if (!s)
            continue;
        poolDelete(s->fCoefficients);
        poolDelete(s->fRdOnlyCoefficients);
        poolDelete(s);
    }
    poolDelete(fComponents);
}

bool ParallelFor::ParallelForIterator::accept(ParallelForEntryStmt* aStmt) {
    // A loop marked for deletion can still be met during the walk, so it is passed over here.
    return aStmt && !aStmt->markedForDeletion();
}

void ParallelFor::ParallelForIterator::finish(Fcn* aFcn) {
    if (aFcn && aFcn->cfg())
        aFcn->cfg()->makeCompact();
}

// ---- engine

ParallelFor::ParallelFor(AbstractForEntryStmt* aStmt)
    : fPool(aStmt->cfg()->pool()), fPrivateVars(fPool), fForStmt(ParallelForEntryStmt::cast(aStmt)), fLoopStmt(aStmt),
      fBodyStmts(fPool), fStmtLoopMap(fPool),
      fAccessLoopMap(fPool), fReadAccesses(fPool), fWriteSignatures(fPool), fReductions(fPool), fFcn(aStmt->fcn()),
      fTypeFactory(aStmt->cfg()->ctx()), fTypeChecker(aStmt->cfg()->ctx()), fNodeFactory(aStmt->cfg(), &fTypeChecker), fConstFactory(aStmt->cfg()->ctx()),
      fVarFactory(aStmt->cfg()->ctx(), fFcn ? fFcn->localScope() : nullptr), fConverted(fPool), fClassified(fPool),
      fFollowing(fPool), fOrdered(fPool), fPositionsByVar(fPool), fWritePositionsByVar(fPool) {}

// Access records are freed through fStmtAccessMap alone; fAccessLoopMap and fReadAccesses point at
// the same objects and must not free them again. The use-def information is deleted just when
// gatherAccesses created it, which fOwnsUseDef records.
ParallelFor::~ParallelFor() {
    poolDelete(fTopLoop);
    freeAccesses();
    for (ReductionInfo* r : fReductions.values())
        poolDelete(r);
    for (GrowableArray<int>* p : fPositionsByVar.values())
        poolDelete(p);
    for (GrowableArray<int>* p : fWritePositionsByVar.values())
        poolDelete(p);
    if (fOwnsUseDef)
        poolDelete(fUseDef);
}

void ParallelFor::freeAccesses() {
    // The map is null until gatherAccesses allocates it, and it is reset at the end, so a second
    // call returns at once. The other containers still hold pointers to the freed records and must
    // not be followed afterwards.
    if (!fStmtAccessMap)
        return;
    for (GrowableArray<AccessDesc*>* list : fStmtAccessMap->values()) {
        for (AccessDesc* a : *list)
            poolDelete(a);
        poolDelete(list);
    }
    poolDelete(fStmtAccessMap);
    fStmtAccessMap = nullptr;
}

// Throws a copy, so callers may pass a temporary. Control does not come back, which is why the
// checks that call it have no return after the call.
void ParallelFor::throwStatus(const ParallelStatus& aStatus) {
    throw ParallelStatus(aStatus);
}

char* ParallelFor::varName(Var* aVar) const {
    return aVar ? const_cast<char*>(aVar->name()) : nullptr;
}

// Searches from fCurrentLoop outward, so the innermost loop wins if two use the same index. The
// result is a depth of 1 or more, or -1 when no enclosing loop has this index. fCurrentLoop has to
// be set for the statement at hand beforehand.
int ParallelFor::getInductionLevel(Var* aVar) const {
    if (!aVar)
        return -1;
    for (LoopDesc* l = fCurrentLoop; l; l = l->fParent)
        if (l->fIndexVar == aVar)
            return l->fDepth;
    return -1;
}

ParallelFor::OperatorResult ParallelFor::getOperatorKind(Node* aNode) {
    return fParallelOperators ? fParallelOperators->getOperatorKind(aNode)
                              : ParallelOperators::defaultOperatorKind(aNode);
}

// ---- phase 1

ParallelFor::LoopDesc* ParallelFor::newLoop(AbstractForEntryStmt* aStmt, LoopDesc* aParent) {
    return new (fPool) LoopDesc(fPool, aStmt, aParent);
}

// The analysed loop gets depth 1, which leaves slot 0 of a coefficient array free for the constant
// term. With index i at depth 1 and j at depth 2, the subscript 3*i + 2*j + 5 is held as [5, 3,
// 2].
void ParallelFor::buildLoopNest() {
    fTopLoop = newLoop(fForStmt, nullptr);
    ReversePostOrder rpo(fForStmt->cfg(), fPool);
    Dominator dom(rpo);
    fillLoop(fTopLoop, &dom, &fStmtLoopMap, 1);
}

// Walks the body from its first statement, assigns plain statements to aLoop and recurses with
// aDepth + 1 for each nested loop it finds. Loops met this way become children of aLoop.
void ParallelFor::fillLoop(LoopDesc* aLoop, Dominator* aDom, IdMap<Stmt*, LoopDesc*>* aMap, int aDepth) {
    aLoop->fDepth = aDepth;
    AbstractForEntryStmt* loop = aLoop->fForLoopStmt;
    // A nested loop may not move the index of a parallel loop around it.
    for (LoopDesc* a = aLoop->fParent; a; a = a->fParent)
        if (ParallelForEntryStmt::isa(a->fForLoopStmt) && aLoop->fIndexVar && VarExpr::isa(loop->indexExpr()) &&
            a->fIndexVar == aLoop->fIndexVar)
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_INDEX_MODIFIED, varName(aLoop->fIndexVar),
                                       loop->indexExpr()));
    // An empty body has no statements to map, but the index check above has already run for it.
    if (loop->bodyIsEmpty())
        return;
    if (!loop->bodyExitEdge()) {
        client_assertion_failed(kPath, __LINE__, "fForLoopStmt->bodyExitEdge() != 0");
        return;
    }
    // Tells a claim made by an enclosing loop, which the present deeper loop may take over, from
    // one made by a nested or neighbouring loop.
    auto isAncestor = [&](LoopDesc* aCand) {
        for (LoopDesc* p = aLoop->fParent; p; p = p->fParent)
            if (p == aCand)
                return true;
        return false;
    };
    auto addChild = [&](AbstractForEntryStmt* aStmt) {
        LoopDesc* child = newLoop(aStmt, aLoop);
        aLoop->fChildren.put(child);
        fillLoop(child, aDom, aMap, aDepth + 1);
    };
    Stmt* s = loop->bodyEntryEdge()->dst();
    IdSet<Stmt*> visited(fPool);
    GrowableArray<Stmt*> stack(fPool);
    stack.reserve(8);
    // Statements are marked when they are pushed, not when they are popped, so each is stacked
    // once and cycles in the graph end.
    visited.put(s);
    stack.append(s);
    // The first statement may itself be a nested loop. A for-entry gets a descriptor and no entry
    // in the map, so gatherAccesses does not visit it as a statement.
    if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(s))
        addChild(f);
    else
        aMap->put(s, aLoop);
    while (!stack.isEmpty()) {
        Stmt* p = stack.get(stack.size() - 1);
        stack.removeAt(stack.size() - 1);
        for (int k = 0; k < p->numOutEdges(); ++k) {
            Stmt* t = p->succ(k);
            // Requiring the immediate dominator to have been visited confines the walk to what the
            // first body statement dominates. A successor turned down here is not marked, so
            // another edge can still bring it in later.
            if (!t || visited.contains(t) || EndStmt::isa(t) || !visited.contains(aDom->immediateDominator(t)))
                continue;
            bool stop = false;
            if (!AbstractForEntryStmt::isa(t) && !AbstractForExitStmt::isa(t)) {
                // The deepest loop keeps the statement. An unmapped one, or one claimed by an
                // ancestor, goes to aLoop; for example a statement first given depth 1 moves to
                // depth 2 when the inner loop reaches it. If a loop that is neither aLoop nor an
                // ancestor has it, the walk stops there.
                LoopDesc* known = aMap->get(t);
                if (!known || isAncestor(known))
                    aMap->put(t, aLoop);
                else if (known != aLoop)
                    stop = true;
            } else if (AbstractForEntryStmt* f = AbstractForEntryStmt::cast(t)) {
                // If the first statement of the nested body is already in the map, an earlier walk
                // has dealt with that loop, and a second child would duplicate it.
                Edge* body = f->bodyEntryEdge();
                if (!body || !aMap->containsKey(body->dst()))
                    addChild(f);
            }
            // Nested for-entries and for-exits are pushed as well, so the walk carries on to the
            // statements after them.
            if (!stop) {
                visited.put(t);
                stack.append(t);
            }
        }
    }
}

// ---- dumps

void ParallelFor::dumpAccessToBuf(AccessDesc* aAccess, StringBuffer& aBuf) {
    // Loop indices and private variables are left out of the dump, while an access without a
    // variable is still printed.
    if (!aAccess || (aAccess->fVar && (isIndexOfChain(aAccess->fVar) || fPrivateVars.contains(aAccess->fVar))))
        return;
    LoopDesc* l = fAccessLoopMap.get(aAccess);
    aBuf.appendFormat("### LoopDesc: [%p]  Expr:[%p", static_cast<void*>(l), static_cast<void*>(aAccess->fExpr));
    if (!aAccess->fVar)
        aBuf.append("] Access=(no var) ");
    else if (!aAccess->fVar->name() || !*aAccess->fVar->name())
        aBuf.append("] Access=(unnamed) ");
    else
        aBuf.append("] Access=(").append(aAccess->fVar->name()).append(") ");
    aBuf.append("isWrite=(").append(aAccess->fIsWrite ? "1" : "0").append(");");
    if (!aAccess->fIdString.asString().empty())
        aBuf.append(" IdString=\"").append(aAccess->fIdString.asString()).append("\";");
    aBuf.append(" InductionVars: ");
    // Lists indices from the innermost loop outward. An unnamed index leaves an empty place
    // between the commas.
    for (LoopDesc* p = l; p; p = p->fParent) {
        if (p != l)
            aBuf.append(", ");
        if (p->fIndexVar && p->fIndexVar->name())
            aBuf.append(p->fIndexVar->name());
    }
    aBuf.append('\n');
    if (!aAccess->fComponents)
        return;
    for (SubscriptDesc* r : *aAccess->fComponents) {
        aBuf.append("###   Subexpr index: ");
        if (r && r->fCoefficients) {
            // The constant in slot 0 is printed even when it is zero, while an index term is
            // dropped at zero. With i at depth 1 and j at depth 2, [5, 3, 0] comes out as "5 +
            // 3*i".
            const int depth = l ? l->fDepth : 0;
            bool first = true;
            for (int i = 0; i <= depth && i < r->fCoefficients->size(); ++i) {
                const int c = r->fCoefficients->get(i);
                if (i == 0) {
                    aBuf.append(c).append(' ');
                    first = false;
                    continue;
                }
                LoopDesc* at = l;
                while (at && at->fDepth != i)
                    at = at->fParent;
                // If no loop with an index variable is found at this depth, the bare coefficient
                // is printed instead of a product.
                if (at && at->fIndexVar) {
                    if (c == 0)
                        continue;
                    if (!first)
                        aBuf.append("+ ");
                    aBuf.append(c).append('*').append(at->fIndexVar->name() ? at->fIndexVar->name() : "");
                } else {
                    if (!first)
                        aBuf.append("+ ");
                    aBuf.append(c);
                }
                aBuf.append(' ');
                first = false;
            }
        } else if (r && r->fSeriesSize != -1) {
            // A separator stands ahead of the subscripts of one selection and carries their
            // number. What reaches the last branch is a subscript that could not be put in linear
            // form.
            aBuf.append("<separator.").append(r->fSeriesSize).append('>');
        } else {
            aBuf.append("[UnKnown]");
        }
        if (r && r->fRdOnlyCoefficients) {
            aBuf.append("\t###   RdOnly coefficients: ");
            for (auto& e : r->fRdOnlyCoefficients->entries())
                aBuf.append(' ').append(e.fValue).append('*').append(e.fKey->name() ? e.fKey->name() : "");
        }
        if (r && r->vectorStart() != -1)
            aBuf.appendFormat("\t###   Vector indices: %d:%d:%d", r->vectorStart(), r->vectorStep(), r->vectorEnd());
        aBuf.append('\n');
    }
}

void ParallelFor::dumpAccessesToBuf(StringBuffer& aBuf) {
    for (AccessDesc* a : fAccessLoopMap.keys())
        dumpAccessToBuf(a, aBuf);
}

void ParallelFor::dumpAccess(AccessDesc* aAccess) {
    StringBuffer b;
    dumpAccessToBuf(aAccess, b);
    std::fputs(b.asString().c_str(), stdout);
}

void ParallelFor::dumpAccesses() {
    StringBuffer b;
    dumpAccessesToBuf(b);
    std::fputs(b.asString().c_str(), stdout);
}

// ---- reduction statement forms

CallExpr* ParallelFor::getReductionCall(ExprStmt* aStmt) {
    // Expects a statement of the form variable = call. Another shape gives null, whereas a wrong
    // operand count is just reported here; getNonReductionArg tests the count again and answers
    // null for it.
    Node* in = aStmt ? aStmt->inData(0) : nullptr;
    if (!AssignExpr::isa(in)) {
        client_assertion_failed(kPath, __LINE__, "AssignExpr::isa(inNode)");
        return nullptr;
    }
    Node* rhs = in->inData(1);
    if (!CallExpr::isa(rhs)) {
        client_assertion_failed(kPath, __LINE__, "CallExpr::isa(rhs)");
        return nullptr;
    }
    CallExpr* c = CallExpr::cast(rhs);
    if (c->numInData() != 3 && c->numInData() != 4)
        client_assertion_failed(kPath, __LINE__, "cExpr->numInData() == 3 || cExpr->numInData() == 4");
    return c;
}

Expr* ParallelFor::getNonReductionArg(CallExpr* aCall, Var* aVar) {
    if (!aCall || (aCall->numInData() != 3 && aCall->numInData() != 4)) {
        client_assertion_failed(kPath, __LINE__, "callExpr->numInData() == 3 || callExpr->numInData() == 4");
        return nullptr;
    }
    // The two candidates are the last two operands: 1 and 2 of three, or 2 and 3 of four.
    const int first = aCall->numInData() == 3 ? 1 : 2;
    int nonReductionArgIndex = -1;
    for (int pos = first; pos <= first + 1; ++pos) {
        // Finding aVar in one candidate selects the other: with three operands and aVar in operand
        // 2, operand 1 is returned. If aVar occurs in both or in neither, the roles are unclear
        // and the result is null.
        if (!findVarExpr(aCall->inData(pos), aVar))
            continue;
        if (nonReductionArgIndex != -1) {
            client_assertion_failed(kPath, __LINE__, "nonReductionArgIndex == -1");
            return nullptr;
        }
        nonReductionArgIndex = pos == first ? first + 1 : first;
    }
    if (nonReductionArgIndex == -1) {
        client_assertion_failed(kPath, __LINE__, "nonReductionArgIndex != -1");
        return nullptr;
    }
    return Expr::cast(aCall->inData(nonReductionArgIndex));
}

Expr* ParallelFor::createReductionUpdate(Var* aVar, Expr* aValue, int aOp, Fcn* aFcn) {
    NodeFactory& nf = fNodeFactory;
    // Builds fresh nodes for the current value on demand, so an unsupported operator creates none.
    // The result of the method is just the combined value; it contains no assignment.
    auto old = [&] { return nf.derefExpr(nf.varExpr(aVar)); };
    switch (aOp) {
    case CORE_CALL: {
        // The old value is the first argument and the new term the second, an order that matters
        // if aFcn is not commutative.
        Expr* in[] = {old(), aValue};
        return nf.callExpr(aFcn, in, 2);
    }
    case CORE_LOGICAL_OR:
    case CORE_LOGICAL_AND:
    case CORE_BIT_OR:
    case CORE_BIT_XOR:
    case CORE_BIT_AND:
    case CORE_MUL:
        return nf.binaryExpr(aOp, old(), aValue);
    case CORE_ADD:
    case CORE_MINUS:
        // A subtraction reduction accumulates its terms by addition.
        return nf.binaryExpr(CORE_ADD, old(), aValue);
    default:
        client_assertion_failed(kPath, __LINE__, "false");
        return nullptr;
    }
}

Expr* ParallelFor::createReductionIdentity(int aOp, Type* aType) {
    // For the arithmetic and bitwise operators the start value leaves the other operand unchanged,
    // as in x + 0, x * 1 and x & ~0. Subtraction starts from 0 because createReductionUpdate
    // accumulates its terms by addition.
    Const* c = nullptr;
    switch (aOp) {
    case CORE_LOGICAL_OR: c = fConstFactory.boolConst(false); break;
    case CORE_LOGICAL_AND: c = fConstFactory.boolConst(true); break;
    case CORE_CALL:
    case CORE_BIT_OR:
    case CORE_BIT_XOR:
    case CORE_ADD:
    case CORE_MINUS: c = fConstFactory.signedInt32Const(0); break;
    case CORE_BIT_AND: c = fConstFactory.unsignedInt32Const(~0u); break;
    case CORE_MUL: c = fConstFactory.signedInt32Const(1); break;
    default: client_assertion_failed(kPath, __LINE__, "false"); return nullptr;
    }
    // The constants come in a few fixed types, so the cast is what fits the value to the reduction
    // variable's type.
    return fNodeFactory.castExpr(fNodeFactory.constExpr(c), aType);
}

} // namespace CG::analysis
