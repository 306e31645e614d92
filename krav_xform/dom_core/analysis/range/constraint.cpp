// Constraints from checks, branches and loop heads, and the narrowing of a variable by a branch
// condition.

#include "krav_xform/dom_core/analysis/range/constraint.hpp"

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/nodedef.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/constraint";

// The one definition of the constraint node kind; contexts refer to it, never own it.
const CG_NodeDef kRACstrDef = CG_NodeDef::make(RACstrExpr::kOp, "RA_CSTR", NC_BinaryExpr, 2, "ra_cstr");

bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

// Both types are intervals and the cast's type holds every value of its operand's.
bool castPreservesValues(Expr* aCast) {
    CastExpr* c = CastExpr::cast(aCast);
    if (!c || !c->inData(0))
        return false;
    Type* to = c->type();
    Type* from = Expr::cast(c->inData(0))->type();
    if (!Range::is_type_representable(to) || !Range::is_type_representable(from))
        return false;
    return Range::from_type(to).contains(Range::from_type(from));
}

bool isReadOf(Node* aNode, Var* aVar) {
    return DerefExpr::isa(aNode) && ExprTools::getDerefVar(Expr::cast(aNode)) == aVar;
}

// The variable read below fields, elements of static matrices, reshapes and value-preserving casts.
Var* accessedVar(Expr* aExpr) {
    Expr* n = aExpr;
    while (n) {
        if (Var* v = ExprTools::getDerefVar(n))
            return v;
        if (MemberValExpr::isa(n) || MatrixReshapeValExpr::isa(n) || (CastExpr::isa(n) && castPreservesValues(n)))
            n = Expr::cast(n->inData(0));
        else if (MatrixValExpr* m = MatrixValExpr::cast(n); m && m->matrix() && StaticMatrixType::isa(m->matrix()->type()))
            n = m->matrix();
        else
            return nullptr;
    }
    return nullptr;
}

// The variable whose dimension size aExpr reads: a one-subscript element of the dimension vector of
// a matrix expression that reads a variable. aDim gets the dimension when the subscript is a constant
// int of at least 0, else -1.
Var* dimensionSizeVar(Expr* aExpr, int& aDim) {
    aDim = -1;
    MatrixValExpr* e = MatrixValExpr::cast(aExpr);
    if (!e || e->numDimensions() != 1)
        return nullptr;
    MatrixDimsValExpr* d = MatrixDimsValExpr::cast(e->matrix());
    Var* v = d && d->matrix() ? ExprTools::getDerefVar(d->matrix()) : nullptr;
    if (!v)
        return nullptr;
    ConstExpr* k = ConstExpr::cast(e->subscript(0));
    if (k && k->op() == CORE_CONST && k->value()) {
        Ref<Value> value = k->value()->value(k->value()->pool());
        if (IntegerValue::isa(value.get())) {
            const IntegerValue* i = static_cast<const IntegerValue*>(value.get());
            if (i->fitsInt() && i->toInt() >= 0)
                aDim = static_cast<int>(i->toInt());
        }
    }
    return v;
}

// Variables of a condition, in order and with repetitions.
void conditionVars(Expr* aExpr, std::vector<Var*>& aOut) {
    if (!aExpr)
        return;
    if (Var* v = accessedVar(aExpr)) {
        aOut.push_back(v);
        return;
    }
    int dim = -1;
    if (Var* v = dimensionSizeVar(aExpr, dim)) {
        aOut.push_back(v);
        return;
    }
    const int op = aExpr->op();
    if (LocalAnalysisCfgInfo::isRelop(op) || LocalAnalysisCfgInfo::isLogicalOp(op) ||
        LocalAnalysisCfgInfo::isPassThroughCheck(aExpr) || CastExpr::isa(aExpr)) {
        for (int i = 0; i < aExpr->numInData(); ++i)
            conditionVars(Expr::cast(aExpr->inData(i)), aOut);
    }
}

// Whether narrowing by aFact needs it copied onto the edge: it does unless its only variable reads are
// reads of aVar and its other nodes are constants, comparisons, logical operators and casts. Such a
// fact is read for its shape and its constants alone, which are the same wherever they stand, so the
// constraint reads it where it is, and its assignment is a virtual one of the variable (no copy and no
// read: fewer nodes to make, walk and erase).
bool needsCopy(Expr* aFact, Var* aVar) {
    return anyOperandTreeNode(static_cast<Node*>(aFact), [&](Node* n) {
        switch (n->op()) {
        case CORE_CONST:
        case CORE_CAST:
        case CORE_LOGICAL_AND:
        case CORE_LOGICAL_OR:
        case CORE_LOGICAL_NOT:
            return false;
        case CORE_VAR:
            return VarExpr::cast(n)->var() != aVar || !DerefExpr::isa(n->outData());
        case CORE_DEREF:
            return !VarExpr::isa(n->inData(0));
        default:
            return !LocalAnalysisCfgInfo::isRelop(n->op());
        }
    });
}

// A vector of constants (a counted loop's bounds and step) reads no variable and calls nothing.
bool isConstantVector(Expr* aVector) {
    if (!VectorExpr::isa(aVector))
        return false;
    for (int i = 0; i < aVector->numInData(); ++i)
        if (Node* op = aVector->inData(i); op && op->op() != CORE_CONST)
            return false;
    return true;
}

int mirrorRelop(int aOp) {
    switch (aOp) {
    case 1017: case 1018: return aOp;
    case 1019: return 1021;
    case 1020: return 1022;
    case 1021: return 1019;
    case 1022: return 1020;
    default: client_assertion_failed(kFile, __LINE__, "0"); return aOp;
    }
}
} // namespace

bool RACstrExpr::isa(const Node* aNode) {
    return aNode && aNode->op() == kOp;
}

void RACstrExpr::ensureRegistered(CG_Ctx* aCtx) {
    CG_NodeDef* def = cg_ctx_def(aCtx, kOp);
    if (!def || def->op() != kOp)
        cg_ctx_register_def(aCtx, const_cast<CG_NodeDef*>(&kRACstrDef));
}

Expr* RACstrExpr::create(Cfg* aCfg, Expr* aRead, Expr* aFact) {
    ensureRegistered(aCfg->ctx());
    Expr* e = Expr::cast(aCfg->createNode(kOp));
    e->setInData(0, aRead);
    e->setInData(1, aFact);
    e->setType(aRead ? aRead->type() : nullptr);
    return e;
}

ConstraintFactory::ConstraintFactory(Fcn* aFcn, ConstraintStore* aStore, LocalAnalysisCfgInfo* aCfgInfo)
    : fFcn(aFcn), fStore(aStore), fCfgInfo(aCfgInfo), fCfg(aFcn ? aFcn->cfg() : nullptr) {}

// The nodes NodeFactory::exprStmt(assignExpr(varExpr(aVar), aRhs)) makes, in its order (no aRhs: a virtual one).
Stmt* ConstraintFactory::insertAssignment(Var* aVar, Expr* aRhs, Edge* aEdge, VarExpr*& aLhs) {
    aLhs = varExpr(aVar);
    ExprStmt* s = exprStmt(aRhs ? binary(fAssignDef, CORE_ASSIGN, aLhs, aRhs) : virtualAssignOf(aLhs));
    fCfg->insertStmt(aEdge, s);
    return s;
}

void ConstraintFactory::createConstraints(Stmt* aStmt, std::vector<Constraint*>& aOut) {
    createCheckConstraints(aStmt, aOut);
    createIfConstraints(aStmt, aOut);
    createForConstraint(aStmt, aOut);
}

void ConstraintFactory::createCheckConstraints(Node* aNode, std::vector<Constraint*>& aOut) {
    // A graph that never made a check has no check to find: its trees are not walked for one.
    if (fCfg && !fCfg->madeCheck())
        return;
    walkOperandTreePruned(aNode, [&](Node* n) {
        CheckExpr* check = CheckExpr::cast(n);
        if (!check)
            return LocalAnalysisCfgInfo::isShortCircuitOp(n->op()) ? OperandWalk::SkipOperands : OperandWalk::Descend;
        Node* m = n;
        Var* v = nullptr;
        while (CheckExpr::isa(m) && m && LocalAnalysisCfgInfo::isRestrictingCheck(m))
            m = m->inData(0);
        if (m && !CheckExpr::isa(m))
            v = ExprTools::getDerefVar(Expr::cast(m));
        if (!v || !fCfgInfo->acceptsVar(v))
            return OperandWalk::SkipOperands;
        Stmt* t = n->rootStmt();
        if (!t || LocalAnalysisCfgInfo::definesVar(t, v))
            return OperandWalk::SkipOperands;
        for (int i = 0; i < t->numOutEdges(); ++i) {
            if (!t->outEdge(i))
                continue; // an out-port that leads nowhere carries no fact
            VarExpr* lhs = nullptr;
            // The record keeps the check itself as its fact: the copy is the assignment's right-hand
            // side (checkCopy).
            insertAssignment(v, check->clone(), t->outEdge(i), lhs);
            aOut.push_back(fStore->make(Constraint::Kind::Check, check, lhs));
        }
        return OperandWalk::SkipOperands;
    });
}

void ConstraintFactory::createIfConstraints(Stmt* aStmt, std::vector<Constraint*>& aOut) {
    IfStmt* s = IfStmt::cast(aStmt);
    if (!s || !s->condition())
        return;
    fVars.clear();
    conditionVars(s->condition(), fVars);
    // Each variable the condition reads, on each edge that leaves the branch.
    for (Var* v : fVars) {
        if (!fCfgInfo->acceptsVar(v))
            continue;
        const bool copy = needsCopy(s->condition(), v);
        for (int branch = 0; branch < 2; ++branch) {
            Edge* edge = branch == 0 ? s->trueEdge() : s->falseEdge();
            if (!edge)
                continue;
            // A copy reads the variable itself: it is the right-hand side, its read the source.
            Expr* fact = copy ? s->condition()->clone() : s->condition();
            Expr* rhs = copy ? fact : nullptr;
            VarExpr* lhs = nullptr;
            insertAssignment(v, rhs, edge, lhs);
            aOut.push_back(fStore->make(Constraint::Kind::If, fact, lhs));
            aOut.back()->fOnTrueBranch = branch == 0;
        }
    }
}

void ConstraintFactory::createForConstraint(Stmt* aStmt, std::vector<Constraint*>& aOut) {
    AbstractForEntryStmt* s = AbstractForEntryStmt::cast(aStmt);
    Edge* body = !s || !s->indexVar() || !s->indexVectorExpr() || !fCfgInfo->acceptsVar(s->indexVar()) ? nullptr
                                                                                                       : s->bodyEntryEdge();
    if (!body)
        return; // the index holds an element of the index vector on the edge into the body
    const bool copy = !isConstantVector(s->indexVectorExpr());
    Expr* read = copy ? derefOf(varExpr(s->indexVar())) : nullptr;
    Expr* fact = copy ? s->indexVectorExpr()->clone() : s->indexVectorExpr();
    Expr* rhs = copy ? constraintOf(read, fact) : nullptr;
    VarExpr* lhs = nullptr;
    insertAssignment(s->indexVar(), rhs, body, lhs);
    aOut.push_back(fStore->make(Constraint::Kind::For, fact, lhs));
}

RangeValue Constraint::narrowCheck(Expr* aNode, const RangeValue& aCurrent, Interp* aInterp) {
    CheckExpr* check = CheckExpr::cast(aNode);
    if (!check || !LocalAnalysisCfgInfo::isRestrictingCheck(check))
        return aCurrent;
    RangeValue inner = narrowCheck(Expr::cast(check->inData(0)), aCurrent, aInterp);
    RangeValue result = aInterp->applyCheck(check, inner);
    if (!inner.containsNoValue() && result.isBottom()) {
        // No value that reaches the check passes it: keep the value, tell later passes.
        result = inner;
        CG_Ctx* ctx = check->ctx();
        if (!CheckNodeAlwaysFalseTag::categoryIsRegistered(ctx))
            CheckNodeAlwaysFalseTag::registerCategory(ctx);
        CheckNodeAlwaysFalseTag::getOrCreateTag(check);
        CheckNodeAlwaysFalseTag::getOrCreateTag(fExpr);
    }
    return result;
}

RangeValue Constraint::apply(const RangeValue& aCurrent, Interp* aInterp) {
    // The kinds share one record: one switch where a call through a table was.
    switch (fKind) {
    case Kind::Check: return narrowCheck(checkCopy(), aCurrent, aInterp);
    case Kind::For: return aInterp->getRangeValueFactory()->baseRangeValue(aInterp->exprRange(fExpr));
    case Kind::If: break;
    }
    // A branch's fact is its condition, which held on the true branch's edge and failed on the other:
    // a comparison of the variable's own read is read by its shape, found at the first application.
    return narrowComparison(aCurrent, aInterp);
}

RangeValue Constraint::narrowCondition(Expr* aCond, bool aNegate, const RangeValue& aCurrent,
                                       Interp* aInterp) {
    RangeValueFactory* f = aInterp->getRangeValueFactory();
    Var* v = fLhs->var();
    if (!aCond)
        return aCurrent;
    switch (aCond->op()) {
    case 1012:
    case 1013: {
        RangeValue a = narrowCondition(Expr::cast(aCond->inData(1)), aNegate, aCurrent, aInterp);
        RangeValue b = narrowCondition(Expr::cast(aCond->inData(0)), aNegate, aCurrent, aInterp);
        const bool unite = (aCond->op() == 1012) != aNegate;
        return unite ? f->r_union_with_dims(b, a) : f->r_intersect(b, a);
    }
    case 1034: return narrowCondition(Expr::cast(aCond->inData(0)), !aNegate, aCurrent, aInterp);
    case 1042:
        return castPreservesValues(aCond) ? narrowCondition(Expr::cast(aCond->inData(0)), aNegate, aCurrent, aInterp)
                                          : aCurrent;
    case 1067: return narrowCondition(Expr::cast(aCond->inData(0)), aNegate, aCurrent, aInterp);
    default: break;
    }
    if (LocalAnalysisCfgInfo::isRelop(aCond->op()))
        return f->r_intersect(aCurrent, narrowRelop(aCond, aNegate, aCurrent, aInterp));
    if (isReadOf(aCond, v)) {
        if (BoolType::isa(v->type()))
            return f->r_intersect(aCurrent, f->createPrim(Range(aNegate ? 0.0 : 1.0)));
        return f->r_intersect(aCurrent, f->getUnknown(v->type()));
    }
    return aCurrent;
}

RangeValue Constraint::narrowRelop(Expr* aRelop, bool aNegate, const RangeValue& aCurrent, Interp* aInterp) {
    RangeValueFactory* f = aInterp->getRangeValueFactory();
    Var* v = fLhs->var();
    Expr* lhs = Expr::cast(aRelop->inData(0));
    Expr* rhs = Expr::cast(aRelop->inData(1));
    if (!lhs || !rhs)
        return f->createFromType(v->type());
    if (!require(!MatrixType::isa(lhs->type()), __LINE__, "!MatrixType::isa(aRelop->inData(0)->type())") ||
        !require(!MatrixType::isa(rhs->type()), __LINE__, "!MatrixType::isa(aRelop->inData(1)->type())"))
        return f->createFromType(v->type());
    bool inL = false, inR = false;
    sidesReadingVar(aRelop, lhs, rhs, inL, inR);
    if (inL == inR)
        return f->createFromType(v->type());
    int op = aRelop->op();
    Expr* varSide = lhs;
    Expr* other = rhs;
    if (inR) {
        std::swap(varSide, other);
        op = mirrorRelop(op);
    }
    while (CastExpr::isa(varSide) && castPreservesValues(varSide))
        varSide = Expr::cast(varSide->inData(0));
    // The access path from the read of v up to the compared side: fields and elements of static
    // matrices (value-preserving casts and reshapes pass the value through).
    std::vector<Expr*> path;
    Expr* n = varSide;
    while (n && !isReadOf(n, v)) {
        path.push_back(n);
        if (MemberValExpr::isa(n) || MatrixReshapeValExpr::isa(n) || (CastExpr::isa(n) && castPreservesValues(n)))
            n = Expr::cast(n->inData(0));
        else if (MatrixValExpr* m = MatrixValExpr::cast(n); m && m->matrix() && StaticMatrixType::isa(m->matrix()->type()))
            n = m->matrix();
        else
            n = nullptr;
    }
    if (!n)
        return narrowDimension(varSide, op, other, aNegate, aCurrent, aInterp);
    RangeValue o = aInterp->exprRange(other);
    if (!o.isPrim() || o.containsNoValue())
        return f->createFromType(v->type());
    if (path.empty()) {
        // The compared side reads the whole variable.
        if (!aCurrent.isPrim())
            return f->createFromType(v->type());
        return f->createPrim(
            allowedRangeIn(aCurrent.getRange(), op, o.getRange(), f->typeRange(varSide->type()), !aNegate));
    }
    // Outer values along the path, innermost first.
    std::vector<RangeValue> outer{aCurrent};
    std::vector<Range> index(path.size(), Range::unknown());
    for (std::size_t i = path.size(); i-- > 0;) {
        Expr* step = path[i];
        RangeValue cur = outer.back();
        if (MemberValExpr* m = MemberValExpr::cast(step)) {
            cur = f->getStructRangeValue(cur, m->fieldIndex());
        } else if (MatrixValExpr* e = MatrixValExpr::cast(step)) {
            const Range k = aInterp->linearIndexRange(e);
            if (!k.is_singleton() || !k.is_integral())
                return f->getUnknown(v->type());
            index[i] = k;
            cur = f->getRangeValue(cur, k);
        }
        outer.push_back(cur);
    }
    if (!outer.back().isPrim())
        return f->createFromType(v->type());
    RangeValue below =
        f->createPrim(allowedRangeIn(outer.back().getRange(), op, o.getRange(), f->typeRange(varSide->type()),
                                     !aNegate));
    // Put the narrowed part back, outermost last.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const RangeValue& container = outer[path.size() - 1 - i];
        Expr* step = path[i];
        if (MemberValExpr* m = MemberValExpr::cast(step))
            below = f->setStructRangeValue(container, m->fieldIndex(), below);
        else if (MatrixValExpr::isa(step))
            below = f->setRangeValue(container, index[i], below);
    }
    return below;
}

RangeValue Constraint::narrowDimension(Expr* aVarSide, int aOp, Expr* aOther, bool aNegate,
                                       const RangeValue& aCurrent, Interp* aInterp) {
    RangeValueFactory* f = aInterp->getRangeValueFactory();
    Var* v = fLhs->var();
    int k = -1;
    if (dimensionSizeVar(aVarSide, k) != v || k < 0)
        return f->createFromType(v->type());
    RangeValue o = aInterp->exprRange(aOther);
    if (!require(o.isPrim(), __LINE__, "r.isPrim()") || o.containsNoValue())
        return f->createFromType(v->type());
    DynamicMatrixType* t = DynamicMatrixType::cast(v->type());
    if (!require(aCurrent.isDimMatrix(), __LINE__, "r.isDimMatrix()") ||
        !require(t != nullptr, __LINE__, "DynamicMatrixType::isa(v->type())"))
        return f->createFromType(v->type());
    const int n = t->numDimensions();
    if (k >= n)
        return f->createFromType(v->type());
    const Range r = allowedRange(aCurrent.getDimensionRange(k), aOp, f->uniteRangeValue(o).getRange(),
                                 aVarSide->type(), !aNegate);
    RangeArray sizes(f->getPool(), n);
    for (int i = 0; i < n; ++i)
        sizes.set(i, i == k ? r : Range::unknown());
    return f->createDynamicMatrix(t, f->createFromType(t->base()), sizes);
}

Range allowedRange(const Range& aX, int aOp, const Range& aY, Type* aType, bool aOnTrueBranch) {
    return allowedRangeIn(aX, aOp, aY, aType ? Range::from_type(aType) : Range::unknown(), aOnTrueBranch);
}

Range allowedRangeIn(const Range& aX, int aOp, const Range& aY, const Range& aTypeRange, bool aOnTrueBranch) {
    if (!require(!aY.contains_no_value(), __LINE__, "!rRhs.contains_no_value()"))
        return Range::unknown();
    const Range& t = aTypeRange;
    const bool yNan = aY.contains_nan();
    if (yNan && ((aOp == 1018) == aOnTrueBranch))
        return t;
    const bool nanAllowed = !yNan && ((aOp == 1018) ? aOnTrueBranch : !aOnTrueBranch);
    static const Range kOne(1.0);
    Range y(aY.getmin(), aY.getmax(), false, aY.is_integral());
    int op = aOnTrueBranch ? aOp : LocalAnalysisCfgInfo::negateRelop(aOp);
    const bool integral = y.is_integral() && aX.is_integral();
    if (op == 1019 && integral) {
        op = 1020;
        y = Range::r_minus(y, kOne);
    } else if (op == 1021 && integral) {
        op = 1022;
        y = Range::r_plus(y, kOne);
    } else if (op == 1018 && y.is_singleton() && aX.is_integral() && !aX.contains_no_value()) {
        const double c = y.singleton();
        if (aX.getmin() == c) {
            op = 1022;
            y = Range::r_plus(y, kOne);
        } else if (aX.getmax() == c) {
            op = 1020;
            y = Range::r_minus(y, kOne);
        }
    }
    Range n;
    switch (op) {
    case 1017: n = y; break;
    case 1019: case 1020: n = Range(t.getmin()); break;
    case 1021: case 1022: n = Range(t.getmax()); break;
    default: n = t; break;
    }
    const Range u = Range::r_union(y, n);
    return Range(u.getmin(), u.getmax(), nanAllowed && t.contains_nan(), t.is_integral());
}

VarExpr* ConstraintFactory::varExpr(Var* aVar) {
    Type* t = aVar ? aVar->type() : nullptr;
    if (!t)
        return NodeFactory(fFcn).varExpr(aVar);
    if (t != fAddressOf) {
        fAddress = TypeFactory(fCfg->ctx()).pointerType(t);
        fAddressOf = t;
    }
    VarExpr* e = VarExpr::cast(node(fVarDef, CORE_VAR));
    e->setVar(aVar);
    if (fAddress)
        e->setType(fAddress);
    return e;
}

Expr* ConstraintFactory::derefOf(Expr* aAddress) {
    Expr* e = Expr::cast(node(fDerefDef, CORE_DEREF));
    e->setInData(0, aAddress);
    return e;
}

Expr* ConstraintFactory::binary(const CG_NodeDef*& aDef, int aOp, Expr* aLhs, Expr* aRhs) {
    Expr* e = Expr::cast(node(aDef, aOp));
    e->setInData(0, aLhs);
    e->setInData(1, aRhs);
    return e;
}

ExprStmt* ConstraintFactory::exprStmt(Expr* aExpr) {
    ExprStmt* s = ExprStmt::cast(node(fExprStmtDef, CORE_EXPR_STMT));
    s->setExpr(aExpr);
    return s;
}

// The kind is looked up on its first node only (a kind the context lacks is asked for again, and the
// graph reports it as before).
Node* ConstraintFactory::node(const CG_NodeDef*& aDef, int aOp) {
    if (!aDef)
        aDef = cg_ctx_def(fCfg->ctx(), aOp);
    return aDef ? fCfg->createNode(aDef) : fCfg->createNode(aOp);
}

// As RACstrExpr::create, the kind registered once.
Expr* ConstraintFactory::constraintOf(Expr* aRead, Expr* aFact) {
    if (!fCstrDef) {
        RACstrExpr::ensureRegistered(fCfg->ctx());
        fCstrDef = cg_ctx_def(fCfg->ctx(), RACstrExpr::kOp);
    }
    Expr* e = Expr::cast(node(fCstrDef, RACstrExpr::kOp));
    e->setInData(0, aRead);
    e->setInData(1, aFact);
    e->setType(aRead ? aRead->type() : nullptr);
    return e;
}

void Constraint::sidesReadingVar(Expr* aRelop, Expr* aLhs, Expr* aRhs, bool& aInLhs, bool& aInRhs) {
    if (aRelop == fExpr && fVarSides >= 0) {
        aInLhs = (fVarSides & 1) != 0;
        aInRhs = (fVarSides & 2) != 0;
        return;
    }
    Var* v = fLhs->var();
    aInLhs = ExprTools::containsVar(aLhs, v);
    aInRhs = ExprTools::containsVar(aRhs, v);
    if (aRelop == fExpr)
        fVarSides = static_cast<signed char>((aInLhs ? 1 : 0) | (aInRhs ? 2 : 0));
}

ConstraintStore::~ConstraintStore() {
    for (Constraint* b : fBlocks)
        mempool_recycle(b);
}

Constraint* ConstraintStore::make(Constraint::Kind aKind, Expr* aExpr, VarExpr* aLhs) {
    if (fUsed == fCapacity) {
        fCapacity = fBlocks.empty() ? kFirstBlockRecords : kBlockRecords;
        fBlocks.push_back(static_cast<Constraint*>(mempool_alloc_fast(fPool, fCapacity * sizeof(Constraint))));
        fUsed = 0;
    }
    ++fSize;
    return new (fBlocks.back() + fUsed++) Constraint(aKind, aExpr, aLhs);
}

int RACstrExpr::complexity(CG_Ctx* aCtx) {
    const CG_NodeDef* d = cg_ctx_def(aCtx, kOp);
    return (d && d->op() == kOp ? d : &kRACstrDef)->fComplexity;
}

// The copy holds at least one read of the variable (its variables are found through such reads): the
// first one, in the order of an operand walk, reads it where the assignment stands.
Expr* Constraint::readIn(Expr* aCopy) const {
    Var* v = fLhs->var();
    Expr* read = nullptr;
    anyOperandTreeNode(static_cast<Node*>(aCopy), [&](Node* n) {
        if (isReadOf(n, v))
            read = Expr::cast(n);
        return read != nullptr;
    });
    return read;
}

// An uncopied fact's assignment reads nothing: the value reaching it is that of the definitions before
// it, as the read of the variable would have found them.
Expr* ConstraintFactory::virtualAssignOf(VarExpr* aLhs) {
    Expr* e = Expr::cast(node(fVirtualAssignDef, CORE_VIRTUAL_ASSIGN));
    e->setInData(0, aLhs);
    return e;
}

// Which side of the branch's comparison is the variable's own read, the other side not reading the
// variable: what narrowRelop finds out again at every application (neither the condition nor its types
// change while the analysis holds it). Any other fact is left to narrowCondition.
Constraint::Shape Constraint::comparisonShape() {
    if (!fExpr || !LocalAnalysisCfgInfo::isRelop(fExpr->op()))
        return Shape::Other;
    Expr* lhs = Expr::cast(fExpr->inData(0));
    Expr* rhs = Expr::cast(fExpr->inData(1));
    if (!lhs || !rhs || MatrixType::isa(lhs->type()) || MatrixType::isa(rhs->type()))
        return Shape::Other;
    // One side reads the variable, the other does not: the read's side needs no search.
    Var* v = fLhs->var();
    const bool readL = isReadOf(lhs, v);
    if (readL == isReadOf(rhs, v) || ExprTools::containsVar(readL ? rhs : lhs, v))
        return Shape::Other;
    return readL ? Shape::ReadOnLeft : Shape::ReadOnRight;
}

// narrowCondition of the constraint's own fact, for a comparison of the read: the same calls on the
// same values, without the walk from the comparison down to the read.
RangeValue Constraint::narrowComparison(const RangeValue& aCurrent, Interp* aInterp) {
    if (fShape == Shape::Unknown)
        fShape = comparisonShape();
    if (fShape == Shape::Other)
        return narrowCondition(fExpr, !fOnTrueBranch, aCurrent, aInterp);
    RangeValueFactory* f = aInterp->getRangeValueFactory();
    const bool right = fShape == Shape::ReadOnRight;
    Expr* read = Expr::cast(fExpr->inData(right ? 1 : 0));
    const RangeValue o = aInterp->exprRange(Expr::cast(fExpr->inData(right ? 0 : 1)));
    if (!o.isPrim() || o.containsNoValue() || !aCurrent.isPrim())
        return f->r_intersect(aCurrent, f->createFromType(fLhs->var()->type()));
    const int op = right ? mirrorRelop(fExpr->op()) : fExpr->op();
    return f->r_intersect(aCurrent, f->createPrim(allowedRangeIn(aCurrent.getRange(), op, o.getRange(),
                                                                 f->typeRange(read->type()), fOnTrueBranch)));
}

} // namespace CG::analysis::range
