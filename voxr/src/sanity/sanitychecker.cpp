// The IR sanity checker (rules in sanitychecker.hpp).

#include "voxr/sanity/sanitychecker.hpp"

#include <unordered_set>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "voxr/export/include/voxr/sanity/sanitychecker";

bool sameType(const Type* aA, const Type* aB) {
    return aA == aB || (aA && aB && TypeTools::isEqual(aA, aB));
}
} // namespace

SanityCheckOptions sanityCheckerDefaultOptions() {
    return SanityCheckOptions();
}

void RecordingSanityReporter::reportError(CG_Obj* aObj, const std::string& aId, const char*, int,
                                          const char* aMessage) {
    fFindings.push_back({aObj, aId, aMessage ? aMessage : "", true});
}

void RecordingSanityReporter::reportWarning(CG_Obj* aObj, const std::string& aId, const char*, int,
                                            const char* aMessage) {
    fFindings.push_back({aObj, aId, aMessage ? aMessage : "", false});
}

int RecordingSanityReporter::numErrors() const {
    int n = 0;
    for (const Finding& f : fFindings)
        n += f.fError;
    return n;
}

std::string RecordingSanityReporter::text() const {
    std::string s;
    for (const Finding& f : fFindings)
        s += (f.fError ? "" : "warning ") + f.fId + ": " + f.fMessage + "\n";
    return s;
}

// One check of one graph.
struct SanityChecker::Run {
    SanityChecker& fOwner;
    Cfg* fCfg;
    Fcn* fFcn;
    PrettyPrinter fPrinter;

    Run(SanityChecker& aOwner, Cfg* aCfg)
        : fOwner(aOwner), fCfg(aCfg), fFcn(aCfg->fcn()), fPrinter(aCfg->ctx()) {}

    std::string where(const CG_Obj* aObj) {
        std::string s = "function ";
        s += fFcn && fFcn->name() ? fFcn->name() : "<none>";
        if (!aObj)
            return s;
        if (aObj->id() == CG_NODE) {
            const Node* n = static_cast<const Node*>(aObj);
            s += ", ";
            s += n->opName() ? n->opName() : "op";
            s += " '" + fPrinter.objText(n) + "'";
        } else if (aObj->id() == CG_EDGE) {
            const Edge* e = static_cast<const Edge*>(aObj);
            s += ", edge " + std::string(e->src() ? e->src()->opName() : "<none>") + "[" +
                 std::to_string(e->srcOutIndex()) + "] -> " + (e->dst() ? e->dst()->opName() : "<none>") +
                 "[" + std::to_string(e->dstInIndex()) + "]";
        }
        return s;
    }

    void report(bool aError, const CG_Obj* aObj, const char* aId, const std::string& aRule,
                int aDetail = -1) {
        const std::string msg = where(aObj) + ": " + aRule;
        if (aError)
            ++fOwner.fErrors;
        else
            ++fOwner.fWarnings;
        if (fOwner.fReporter) {
            if (aError)
                fOwner.fReporter->reportError(const_cast<CG_Obj*>(aObj), aId, aRule.c_str(), aDetail,
                                              msg.c_str());
            else
                fOwner.fReporter->reportWarning(const_cast<CG_Obj*>(aObj), aId, aRule.c_str(), aDetail,
                                                msg.c_str());
        } else if (aError) {
            client_assertion_failed(kPath, __LINE__, (std::string(aId) + ": " + msg).c_str());
        }
    }
    void error(const CG_Obj* aObj, const char* aId, const std::string& aRule, int aDetail = -1) {
        report(true, aObj, aId, aRule, aDetail);
    }

    void graph() {
        if (!fCfg->start() || !fCfg->end()) {
            error(fCfg, "CFG.MissingEnds", "the graph has no start or no end statement");
            return;
        }
        std::unordered_set<const Stmt*> reached;
        std::vector<const Stmt*> work{fCfg->start()};
        reached.insert(fCfg->start());
        while (!work.empty()) {
            const Stmt* s = work.back();
            work.pop_back();
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (const Edge* e = s->outEdge(i); e && e->dst() && reached.insert(e->dst()).second)
                    work.push_back(e->dst());
        }
        for (Node* n = fCfg->firstNode(); n; n = n->next()) {
            Stmt* s = Stmt::cast(n);
            if (!s || s->markedForDeletion())
                continue;
            stmt(s, reached.count(s) != 0);
        }
    }

    void stmt(Stmt* aStmt, bool aReached) {
        bool connected = false, open = false;
        for (int i = 0; i < aStmt->numInEdges(); ++i) {
            Edge* e = aStmt->inEdge(i);
            if (!e) {
                open = true;
                continue;
            }
            connected = true;
            if (e->dst() != aStmt || e->dstInIndex() != i || !e->src() ||
                e->src()->outEdge(e->srcOutIndex()) != e)
                error(e, "EDGE.Dangling", "the edge is not held by the ports it joins", i);
        }
        for (int i = 0; i < aStmt->numOutEdges(); ++i) {
            Edge* e = aStmt->outEdge(i);
            if (!e) {
                open = true;
                continue;
            }
            connected = true;
            if (e->src() != aStmt || e->srcOutIndex() != i || !e->dst() ||
                e->dst()->inEdge(e->dstInIndex()) != e)
                error(e, "EDGE.Dangling", "the edge is not held by the ports it joins", i);
        }
        if (open)
            error(aStmt, "STMT.NotOnEdge",
                  connected ? "the statement has an unconnected port" : "the statement is not on an edge");
        else if (!aReached && fOwner.fOptions.fCheckReachability)
            report(false, aStmt, "STMT.Unreachable", "the statement is not reached from the start");
        operands(aStmt);
        if (const IfStmt* s = IfStmt::cast(aStmt)) {
            const Expr* c = s->condition();
            if (c && c->type() && !ScalarType::isa(c->type()))
                error(aStmt, "IF.ConditionNotScalar", "the condition is not a scalar");
        } else if (const SwitchStmt* w = SwitchStmt::cast(aStmt)) {
            const Expr* sel = w->value();
            for (int k = 1; k <= w->numCases(); ++k) {
                const Expr* label = w->caseValue(k);
                if (label && (!ConstExpr::isa(label) || (sel && !sameType(label->type(), sel->type()))))
                    error(aStmt, "SWITCH.BadLabel",
                          "case " + std::to_string(k) + " is not a constant of the selector's type", k);
            }
        } else if (const AbstractForEntryStmt* f = AbstractForEntryStmt::cast(aStmt)) {
            if (!f->indexVarExpr() || !VectorExpr::isa(f->indexVectorExpr()))
                error(aStmt, "FOR.BadIndex", "the loop index is not a variable or its range not a range");
            const AbstractForExitStmt* exit = f->abstractForExitStmt();
            // The back edge enters the entry's in-port 1.
            const Edge* back = f->loopBackEdge();
            if (!exit || exit->forEntry() != f || !back || back->dst() != f)
                error(aStmt, "FOR.BadExit", "the loop entry does not lead to its exit and back");
        }
    }

    // The operand trees are walked with an explicit stack (they can be arbitrarily deep), in the
    // order of a recursive walk: a node's own rules, its operands one by one, then its type rules.
    struct Frame {
        Node* fNode;
        int fNext;
    };
    std::vector<Frame> fStack;

    void operands(Node* aNode) { walk(aNode, false); }
    void expr(Expr* aExpr) { walk(aExpr, true); }

    void walk(Node* aRoot, bool aRootIsExpr) {
        const size_t base = fStack.size();
        enter(aRoot, aRootIsExpr);
        while (fStack.size() > base) {
            Frame& f = fStack.back();
            Node* node = f.fNode;
            if (f.fNext >= node->numInData()) {
                fStack.pop_back();
                if (fStack.size() > base || aRootIsExpr)
                    exprRules(Expr::cast(node));
                continue;
            }
            const int i = f.fNext++;
            Node* op = node->inData(i);
            if (!op) {
                error(node, "NODE.MissingOperand", "operand " + std::to_string(i) + " is missing", i);
                continue;
            }
            if (op->isStmt()) {
                error(node, "NODE.StmtAsOperand", "operand " + std::to_string(i) + " is a statement", i);
                continue;
            }
            if (op->outData() != node || op->outDataDstIndex() != i)
                error(op, "NODE.BadConsumer", "the operand does not name its consumer", i);
            enter(op, true);
        }
    }

    // A node's rules before its operands; pushes it.
    void enter(Node* aNode, bool aIsExpr) {
        if (aIsExpr) {
            if (aNode->cfg() != fCfg)
                error(aNode, "NODE.ForeignGraph", "the node belongs to another graph");
            if (aNode->markedForDeletion())
                error(aNode, "NODE.MarkedInUse", "a live statement holds a node marked for deletion");
        }
        const int arity = aNode->def()->numInData();
        if (arity >= 0 && aNode->numInData() != arity && !EndStmt::isa(aNode))
            error(aNode, "NODE.ArityMismatch",
                  "the operation takes " + std::to_string(arity) + " operands, not " +
                      std::to_string(aNode->numInData()));
        fStack.push_back({aNode, 0});
    }

    // An expression's rules after its operands.
    void exprRules(Expr* aExpr) {
        if (const VarExpr* v = VarExpr::cast(aExpr)) {
            if (!v->var())
                error(aExpr, "VAR.Unbound", "the variable occurrence names no variable");
            else if (fOwner.fOptions.fCheckVariables && fFcn && v->var()->fcn() && v->var()->fcn() != fFcn)
                error(aExpr, "VAR.NotVisible", "the variable belongs to another function");
        } else if (const ConstExpr* c = ConstExpr::cast(aExpr)) {
            if (!c->value())
                error(aExpr, "CONST.Missing", "the constant occurrence names no constant");
        } else if (const AssignExpr* a = AssignExpr::cast(aExpr)) {
            if (a->lhs() && a->lhs()->type() && !AddressType::isa(a->lhs()->type()))
                error(aExpr, "ASSIGN.NotAddress", "the target of the assignment is not an address");
        } else if (const CallExpr* call = CallExpr::cast(aExpr)) {
            callRules(call);
        }
        if (!fOwner.fOptions.fCheckTypes)
            return;
        // An untyped operand is reported on its own; the rules above it would only echo it.
        for (int i = 0; i < aExpr->numInData(); ++i)
            if (const Expr* op = Expr::cast(aExpr->inData(i)); op && !op->type())
                return;
        const bool derives = fOwner.fChecker->derivesType(aExpr);
        Type* expected = derives ? fOwner.fChecker->expectedType(aExpr) : nullptr;
        if (!aExpr->type()) {
            if (derives && !expected)
                error(aExpr, "EXPR.IllTyped", "the operands admit no type");
            else
                error(aExpr, "EXPR.NoType", "the expression has no type");
            return;
        }
        if (!derives)
            return;
        // The range of a parallel loop may keep no type of its own (a lowering that removed the
        // dynamic vector it was); its bounds carry the types.
        if (UntypedType::isa(aExpr->type()) && VectorExpr::isa(aExpr) && ParallelForEntryStmt::isa(aExpr->outData()))
            return;
        if (!expected)
            error(aExpr, "EXPR.IllTyped", "the operands admit no type");
        else if (!sameType(expected, aExpr->type()))
            error(aExpr, "EXPR.TypeMismatch",
                  "the type " + aExpr->type()->toString() + " is not the expected type " +
                      expected->toString());
    }

    void callRules(const CallExpr* aCall) {
        // An element-wise call passes matrices of the expansion's shape of the scalar inputs.
        const Expr* expansion = aCall->isElementwise() ? aCall->callee() : nullptr;
        const ConstExpr* callee = ConstExpr::cast(expansion ? expansion->inData(0) : aCall->callee());
        const Fcn* f = callee ? Fcn::cast(callee->value()) : nullptr;
        if (!f) {
            error(aCall, "CALL.NotFunction", "the callee is not a function");
            return;
        }
        const FcnType* t = f->type();
        if (aCall->numInputs() != t->numInputs() &&
            !(t->isVariadic() && aCall->numInputs() > t->numInputs())) {
            error(aCall, "CALL.ArgCount",
                  "the call passes " + std::to_string(aCall->numInputs()) + " inputs to a function of " +
                      std::to_string(t->numInputs()));
            return;
        }
        if (!fOwner.fOptions.fCheckTypes)
            return;
        for (int i = 0; i < t->numInputs(); ++i) {
            const Expr* arg = aCall->input(i);
            if (expansion && arg && arg->type()) {
                const MatrixType* shape = MatrixType::cast(expansion->type());
                const MatrixType* m = MatrixType::cast(arg->type());
                if (!shape || !m || !m->sameShape(shape) || !sameType(m->base(), t->inputType(i)))
                    error(aCall, "CALL.ArgType",
                          "input " + std::to_string(i) + " has type " + arg->type()->toString() +
                              ", not a matrix of " + t->inputType(i)->toString() + " of the expansion's shape",
                          i + 1);
                continue;
            }
            if (arg && arg->type() && !sameType(arg->type(), t->inputType(i)))
                error(aCall, "CALL.ArgType",
                      "input " + std::to_string(i) + " has type " + arg->type()->toString() + ", not " +
                          t->inputType(i)->toString(),
                      i + 1);
        }
    }
};

SanityChecker::SanityChecker(CG_Ctx* aCtx, const SanityCheckOptions& aOptions, SanityReporter* aReporter,
                             TypeChecker* aChecker)
    : fCtx(aCtx), fOptions(aOptions), fReporter(aReporter),
      fChecker(aChecker ? aChecker : aCtx->typeChecker()), fOwnsChecker(false) {
    if (!fChecker) {
        fChecker = new CoreDomainTypeChecker(aCtx);
        fOwnsChecker = true;
    }
}

SanityChecker::~SanityChecker() {
    if (fOwnsChecker)
        delete fChecker;
}

int SanityChecker::doObj(CG_Obj* aObj) {
    const int before = fErrors;
    if (!aObj)
        return 0;
    switch (aObj->id()) {
    case CG_SCOPE: {
        Scope* scope = static_cast<Scope*>(aObj);
        for (Symbol* sym = scope->head(); sym; sym = sym->next())
            if (Fcn* f = Fcn::cast(sym))
                doObj(f);
        for (Scope* child = scope->firstChild(); child; child = child->nextSibling())
            doObj(child);
        break;
    }
    case CG_CONST:
        if (Fcn* f = Fcn::cast(aObj); f && f->cfg())
            doObj(f->cfg());
        break;
    case CG_CFG: {
        Run run(*this, static_cast<Cfg*>(aObj));
        run.graph();
        break;
    }
    case CG_NODE: {
        Node* n = static_cast<Node*>(aObj);
        Run run(*this, n->cfg());
        if (Stmt* s = Stmt::cast(n))
            run.stmt(s, true);
        else
            run.expr(Expr::cast(n));
        break;
    }
    default:
        break;
    }
    return fErrors - before;
}

int sanityCheckModule(Scope* aScope, const SanityCheckOptions& aOptions, SanityReporter* aReporter) {
    if (!aScope)
        return 0;
    SanityChecker checker(aScope->ctx(), aOptions, aReporter);
    return checker.doObj(aScope);
}

} // namespace CG
