// The work of EliminateConditionals on one function: sweeps of assignment splitting (x = c ? t : f
// becomes if (c) x = t; else x = f) until none is left, then one sweep of hoisting (a conditional
// buried in a statement goes into a temporary assigned just before it), and again while hoisting found
// something. Each sweep collects first and rewrites afterwards.

#include "krav_xform/dom_core/lowering/eliminateconditionals.hpp"

#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/stmtiterator.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace transform {
namespace {

constexpr const char* kPath = "dom_core/lowering/eliminateconditionalsimpl";

bool check(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kPath, aLine, aText);
    return aCond;
}
#define ELIM_CHECK(cond, text) check((cond), __LINE__, text)

bool containsCall(const Node* aNode, const Node* aSkip) {
    std::vector<const Node*> stack{aNode};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!n || n == aSkip)
            continue;
        if (AbstractCallExpr::isa(n))
            return true;
        for (int i = 0; i < n->numInData(); ++i)
            stack.push_back(n->inData(i));
    }
    return false;
}

bool readsState(const Node* aNode, const Node* aSkip) {
    std::vector<const Node*> stack{aNode};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!n || n == aSkip)
            continue;
        if (DerefExpr::isa(n) || AbstractCallExpr::isa(n))
            return true;
        for (int i = 0; i < n->numInData(); ++i)
            stack.push_back(n->inData(i));
    }
    return false;
}

class EliminateConditionalsImpl : public TranslationCtx {
  public:
    EliminateConditionalsImpl(Fcn* aFcn, const EliminateConditionalsPredicate& aPredicate)
        : TranslationCtx(aFcn), fPool(aFcn->ctx()), fPredicate(&aPredicate) {}
    ~EliminateConditionalsImpl() override { dropPst(); }

    void run() {
        if (!fCfg)
            return;
        ELIM_CHECK(!fCfg->isChained(), "! cfg->isChained()");
        ELIM_CHECK(!fCfg->isClassic(), "! cfg->isClassic()");
        while (splitAssignments()) {
        }
        while (hoistConditionals())
            while (splitAssignments()) {
            }
    }

  private:
    bool eligible(const Node* aNode) const {
        const ConditionalExpr* q = ConditionalExpr::cast(aNode);
        return q && !q->markedForDeletion() && fPredicate->shouldEliminate(q);
    }

    // The conditional an assignment's value is, below unary operations.
    ConditionalExpr* valueConditional(Expr* aValue) const {
        for (Expr* e = aValue; e; e = Expr::cast(e->inData(0))) {
            if (eligible(e))
                return ConditionalExpr::cast(e);
            if (!UnaryExpr::isa(e))
                break;
        }
        return nullptr;
    }

    static AssignExpr* stmtAssign(Stmt* aStmt) {
        ExprStmt* s = ExprStmt::cast(aStmt);
        return s ? AssignExpr::cast(s->expr()) : nullptr;
    }

    // The consumer chain from the assignment down to the conditional, as operand slots.
    static std::vector<int> pathTo(AssignExpr* aAssign, Node* aTarget) {
        std::vector<int> path;
        for (Node* n = aTarget; n && n != aAssign; n = n->outData())
            path.push_back(n->outDataDstIndex());
        return {path.rbegin(), path.rend()};
    }
    static Node* follow(Node* aFrom, const std::vector<int>& aPath) {
        for (int slot : aPath)
            aFrom = aFrom ? aFrom->inData(slot) : nullptr;
        return aFrom;
    }

    bool splitAssignments() {
        std::vector<Stmt*> work;
        work.reserve(8);
        for (StmtIterator it(fCfg); it.hasCurrent(); it.advance())
            if (AssignExpr* a = stmtAssign(it.current()); a && valueConditional(Expr::cast(a->inData(1))))
                work.push_back(it.current());
        for (Stmt* s : work)
            split(s);
        if (!work.empty())
            fCfg->makeCompact();
        return !work.empty();
    }

    void split(Stmt* aStmt) {
        AssignExpr* assign = stmtAssign(aStmt);
        ConditionalExpr* q = assign ? valueConditional(Expr::cast(assign->inData(1))) : nullptr;
        if (!ELIM_CHECK(q != nullptr, "logCond != nullptr && shouldEliminate(logCond)"))
            return;
        TagCreatorSourceLocationPropagator locations(q);
        Node* consumer = q->outData();
        if (!ELIM_CHECK(AssignExpr::isa(consumer) || UnaryExpr::isa(consumer),
                        "AssignExpr::isa(exprConsumer) || UnaryExpr::isa(exprConsumer)"))
            return;
        const std::vector<int> path = pathTo(assign, q);
        // The copy for the true branch; its conditional is the copy of q.
        Stmt* copy = fNf.cloneStmt(aStmt);
        ConditionalExpr* q2 = copy ? ConditionalExpr::cast(follow(copy->inData(0), path)) : nullptr;
        if (!ELIM_CHECK(q2 != nullptr && q2->outData() && q2->outData()->op() == consumer->op(),
                        "trueConsumer->op() == falseConsumer->op()"))
            return;
        Edge* in = aStmt->inEdge(0);
        Edge* out = aStmt->outEdge(0);
        if (!ELIM_CHECK(in && out, "stmt->numInEdges() == 1"))
            return;
        IfStmt* ifS = IfStmt::cast(new_node(CORE_IF));
        MergeStmt* merge = fCfg->createMerge(2);
        ifS->setCondition(q->condition());
        q2->replaceWith(q2->trueExpr());
        q->replaceWith(q->falseExpr());
        q2->markForDeletion();
        q->markForDeletion();
        fCfg->redirectDst(in, ifS, 0);
        fCfg->redirectSrc(out, merge, 0);
        fCfg->connect(ifS, IfStmt::kFalsePort, aStmt, 0);
        fCfg->connect(aStmt, 0, merge, IfStmt::kFalsePort);
        fCfg->connect(ifS, IfStmt::kTruePort, copy, 0);
        fCfg->connect(copy, 0, merge, IfStmt::kTruePort);
    }

    // The first eligible conditional below aNode, depth first, that may run before the statement:
    // the right operand of && and ||, and the branches of a conditional, run only when their guard
    // says so, and stay where they are.
    ConditionalExpr* findHoistable(Node* aNode) const {
        std::vector<Node*> stack{aNode};
        while (!stack.empty()) {
            Node* n = stack.back();
            stack.pop_back();
            if (!n || n->markedForDeletion())
                continue;
            if (eligible(n))
                return ConditionalExpr::cast(n);
            int count = n->numInData();
            if (LogicalAndExpr::isa(n) || LogicalOrExpr::isa(n) || ConditionalExpr::isa(n))
                count = 1;
            for (int i = count - 1; i >= 0; --i)
                stack.push_back(n->inData(i));
        }
        return nullptr;
    }

    // Computing the conditional first must not reorder it with a call of the rest of the statement.
    static bool orderSafe(Stmt* aStmt, ConditionalExpr* aCond) {
        const bool callInside = containsCall(aCond, nullptr);
        const bool callOutside = containsCall(aStmt, aCond);
        if (callOutside && readsState(aCond, nullptr))
            return false;
        return !(callInside && readsState(aStmt, aCond));
    }

    // The test of a while loop has no place before it inside the loop but the loop's head.
    bool isWhileTest(Stmt* aStmt) {
        if (!IfStmt::isa(aStmt) || !MergeStmt::isa(aStmt->pred(0)))
            return false;
        if (!fPst)
            fPst = new (fPool.pool()) Pst(fCfg, fPool.pool());
        WhileRegion* w = WhileRegion::cast(fPst->enclosingRegion(aStmt));
        return w && w->conditionStmt() == aStmt;
    }

    ConditionalExpr* hoistable(Stmt* aStmt) {
        if (aStmt->numInEdges() != 1 && !ForEntryStmt::isa(aStmt))
            return nullptr;
        if (isWhileTest(aStmt))
            return nullptr;
        for (int i = 0; i < aStmt->numInData(); ++i)
            if (ConditionalExpr* q = findHoistable(aStmt->inData(i)))
                return orderSafe(aStmt, q) ? q : nullptr;
        return nullptr;
    }

    bool hoistConditionals() {
        std::vector<Stmt*> work;
        work.reserve(8);
        for (StmtIterator it(fCfg); it.hasCurrent(); it.advance()) {
            Stmt* s = it.current();
            // An assignment of a conditional is the splitting's.
            if (AssignExpr* a = stmtAssign(s); a && valueConditional(Expr::cast(a->inData(1))))
                continue;
            if (hoistable(s))
                work.push_back(s);
        }
        dropPst();
        for (Stmt* s : work) {
            ELIM_CHECK(s->numInEdges() == 1 || ForEntryStmt::isa(s), "stmt->numInEdges() == 1 || ForEntryStmt::isa(stmt)");
            ConditionalExpr* q = hoistable(s);
            if (!ELIM_CHECK(q != nullptr, "logCond != nullptr && shouldEliminate(logCond)"))
                continue;
            TagCreatorSourceLocationPropagator locations(q);
            insert_temp(s->inEdge(0), q, q->outDataDstIndex(), nullptr);
        }
        if (!work.empty())
            fCfg->makeCompact();
        return !work.empty();
    }

    void dropPst() {
        if (fPst)
            poolDelete(fPst);
        fPst = nullptr;
    }

    ManagedCGPool fPool;
    const EliminateConditionalsPredicate* fPredicate;
    Pst* fPst = nullptr; // of the graph as the hoisting sweep found it
};

} // namespace

void EliminateConditionals::processFcn(Fcn* aFcn) const {
    cg_eliminate_conditionals_fcn(aFcn, *fPredicate);
}

} // namespace transform

void cg_eliminate_conditionals_fcn(Fcn* aFcn, const transform::EliminateConditionals::Predicate& aPredicate) {
    if (!aFcn || !aFcn->cfg())
        return;
    transform::EliminateConditionalsImpl impl(aFcn, aPredicate);
    impl.run();
}

} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(EliminateConditionals)
