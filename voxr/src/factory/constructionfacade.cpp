// Construction facades and the control-flow stack.

#include "voxr/factory/constructionfacade.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "voxr/export/include/voxr/factory/constructionfacade";

Cfg* bodyOf(Fcn* aFcn) {
    if (!aFcn->cfg())
        aFcn->setCfg(Cfg::create(aFcn->ctx(), aFcn));
    return aFcn->cfg();
}
} // namespace

SimpleConstructionFacade::SimpleConstructionFacade(Fcn* aFcn, TypeChecker* aChecker)
    : fCtx(aFcn->ctx()), fFcn(aFcn), fTypes(fCtx), fConsts(fCtx),
      fChecker(aChecker ? aChecker : fCtx->typeChecker()), fOwnsChecker(false) {
    // Without a checker of the caller's or the context's, the facade uses one of its own.
    if (!fChecker) {
        fChecker = new CoreDomainTypeChecker(fCtx);
        fOwnsChecker = true;
    }
    fNf.init(bodyOf(aFcn), fChecker);
    fInsert = cfg()->endEdge();
}

SimpleConstructionFacade::~SimpleConstructionFacade() {
    if (fOwnsChecker)
        delete fChecker;
}

Var* SimpleConstructionFacade::localV(Type* aType, const char* aName) {
    return fFcn->createLocalVar(aType, aName);
}

Var* SimpleConstructionFacade::scopeV(Scope* aScope, Type* aType, const char* aName) {
    return cg_var_create(aScope, aType, aName);
}

PointerType* SimpleConstructionFacade::pointerT(Var* aVar) {
    return fTypes.pointerType(aVar->type());
}

void SimpleConstructionFacade::insert(SeseStmt* aStmt) {
    if (!fInsert) {
        client_assertion_failed(kPath, __LINE__, "insertion point is set");
        return;
    }
    cfg()->insertStmt(fInsert, aStmt);
}

ExprStmt* SimpleConstructionFacade::exprS(Expr* aExpr) {
    ExprStmt* s = fNf.exprStmt(aExpr);
    insert(s);
    return s;
}

ExprStmt* SimpleConstructionFacade::assignS(Var* aTarget, Var* aSource) {
    return exprS(assignE(varE(aTarget), derefE(aSource)));
}

CommentStmt* SimpleConstructionFacade::commentS(const char* aText) {
    CommentStmt* s = fNf.commentStmt(aText);
    insert(s);
    return s;
}

CoreConstructionFacade::CoreConstructionFacade(Fcn* aFcn, TypeChecker* aChecker, const MathModes* aModes)
    : SimpleConstructionFacade(aFcn, aChecker) {
    if (aModes)
        fModes = *aModes;
}

CoreConstructionFacade::~CoreConstructionFacade() = default;

void CoreConstructionFacade::setCurrentConstructionFcn(Fcn* aFcn) {
    if (!fStack.empty()) {
        client_assertion_failed(kPath, __LINE__, "control-flow stack is empty");
        return;
    }
    fFcn = aFcn;
    fNf.init(bodyOf(aFcn), fChecker);
    fInsert = cfg()->endEdge();
}

ConstExpr* CoreConstructionFacade::zeroE(Type* aType) {
    Const* zero = fConsts.createConst0(aType);
    return zero ? constE(zero) : nullptr;
}

Expr* CoreConstructionFacade::binaryE(int aOp, Expr* aLhs, Expr* aRhs, Type* aType) {
    if (aType) {
        aLhs = cast(aLhs, aType);
        aRhs = cast(aRhs, aType);
    }
    Expr* e = fNf.binaryExpr(aOp, aLhs, aRhs);
    if (ArithExpr::isa(e))
        e->setMathModes(fModes);
    return e;
}

Expr* CoreConstructionFacade::unaryMinusE(Expr* aExpr) {
    Expr* e = fNf.unaryMinusExpr(aExpr);
    e->setMathModes(fModes);
    return e;
}

Expr* CoreConstructionFacade::cast(Expr* aExpr, Type* aType, const MathModes* aModes) {
    if (!aExpr || aExpr->type() == aType)
        return aExpr;
    CastExpr* c = castE(aExpr, aType);
    c->setMathModes(aModes ? *aModes : fModes);
    return c;
}

DerefExpr* CoreConstructionFacade::structMemberE(Expr* aStructAddress, const char* aField) {
    const PointerType* p = PointerType::cast(aStructAddress->type());
    const AggregateType* s = p ? AggregateType::cast(p->base()) : nullptr;
    const int field = s ? s->fieldIndex(aField) : -1;
    if (field < 0)
        client_assertion_failed(kPath, __LINE__, "field of the structure");
    return structMemberE(aStructAddress, field);
}

CallExpr* CoreConstructionFacade::intrinsicCallE(int aCode, std::initializer_list<Expr*> aArgs) {
    const Intrinsic which = Intrinsic::fromCode(aCode);
    Type* at = aArgs.size() > 0 && *aArgs.begin() ? (*aArgs.begin())->type() : nullptr;
    IntrinsicFcn* f = which.isValid() && at ? IntrinsicFcn::lookup(fCtx, which, at) : nullptr;
    if (!f) {
        client_assertion_failed(kPath, __LINE__, "an intrinsic of that code at that type");
        return nullptr;
    }
    return fNf.callExpr(f, aArgs);
}

ExprStmt* CoreConstructionFacade::incrementS(Var* aVar) {
    NumericType* t = NumericType::cast(aVar->type());
    if (!t) {
        client_assertion_failed(kPath, __LINE__, "a variable of numeric type");
        return nullptr;
    }
    return addAssignS(aVar, numericConstE(t, 1.0));
}

ExprStmt* CoreConstructionFacade::addAssignS(Var* aVar, Expr* aValue) {
    return assignS(aVar, addE(readVarE(aVar), aValue));
}

ExprStmt* CoreConstructionFacade::append(Expr* aExpr, const Tag* aLoc) {
    ExprStmt* s = exprS(aExpr);
    if (aLoc)
        if (TagHandlerForSourceLocation* h = TagHandlerForSourceLocation::of(fCtx))
            h->attachTag(s, aLoc);
    return s;
}

IfStmt* CoreConstructionFacade::ifS(Expr* aCond) {
    MergeStmt* merge = nullptr;
    IfStmt* s = cfg()->insertIf(fInsert, aCond, &merge);
    fInsert = merge->outEdge(0);
    return s;
}

void CoreConstructionFacade::beginControlFlowStack() {
    if (!fStack.empty())
        client_assertion_failed(kPath, __LINE__, "control-flow stack is empty");
}

void CoreConstructionFacade::endControlFlowStack() {
    if (!fStack.empty())
        client_assertion_failed(kPath, __LINE__, "control-flow stack is balanced");
}

CoreConstructionFacade::Frame* CoreConstructionFacade::top(Piece aKind, const char* aWhat) {
    if (fStack.empty() || fStack.back().fKind != aKind) {
        client_assertion_failed(kPath, __LINE__, aWhat);
        return nullptr;
    }
    return &fStack.back();
}

IfStmt* CoreConstructionFacade::beginIf(Expr* aCond) {
    MergeStmt* merge = nullptr;
    IfStmt* s = cfg()->insertIf(fInsert, aCond, &merge);
    fStack.push_back({Piece::If, s, merge, nullptr, false});
    fInsert = s->trueEdge();
    return s;
}

void CoreConstructionFacade::beginElse() {
    Frame* f = top(Piece::If, "beginElse inside an if");
    if (!f || f->fElse) {
        if (f)
            client_assertion_failed(kPath, __LINE__, "one else per if");
        return;
    }
    f->fElse = true;
    fInsert = IfStmt::cast(f->fHead)->falseEdge();
}

void CoreConstructionFacade::endIf() {
    if (Frame* f = top(Piece::If, "endIf closes an if")) {
        fInsert = f->fJoin->outEdge(0);
        fStack.pop_back();
    }
}

ForEntryStmt* CoreConstructionFacade::beginFor(Var* aVar, Expr* aStart, Expr* aStride, Expr* aEnd) {
    ForEntryStmt* entry = cfg()->insertFor(fInsert, varE(aVar), fNf.vectorExpr(aStart, aEnd, aStride));
    AbstractForExitStmt* exit = entry->abstractForExitStmt();
    fStack.push_back({Piece::For, entry, exit, nullptr, false});
    fInsert = exit->bodyEntryEdge();
    return entry;
}

void CoreConstructionFacade::endFor() {
    if (Frame* f = top(Piece::For, "endFor closes a for")) {
        fInsert = AbstractForExitStmt::cast(f->fJoin)->loopExitEdge();
        fStack.pop_back();
    }
}

IfStmt* CoreConstructionFacade::beginCFor(Expr* aInit, Expr* aCond, Expr* aIncr) {
    if (aInit)
        exprS(aInit);
    MergeStmt* merge = nullptr;
    IfStmt* test = cfg()->insertWhile(fInsert, aCond, &merge);
    fStack.push_back({Piece::CFor, test, merge, aIncr, false});
    fInsert = test->trueEdge();
    return test;
}

void CoreConstructionFacade::endCFor() {
    if (Frame* f = top(Piece::CFor, "endCFor closes a C-style for")) {
        if (f->fIncr)
            exprS(f->fIncr);
        fInsert = IfStmt::cast(f->fHead)->falseEdge();
        fStack.pop_back();
    }
}

SwitchStmt* CoreConstructionFacade::beginSwitch(Expr* aSelector, Expr* const* aLabels, int aNumLabels) {
    MergeStmt* merge = nullptr;
    SwitchStmt* s = cfg()->insertSwitch(fInsert, aSelector, aLabels, aNumLabels, &merge);
    fStack.push_back({Piece::Switch, s, merge, nullptr, false});
    fInsert = s->defaultEdge();
    return s;
}

void CoreConstructionFacade::beginCase(int aCase) {
    if (Frame* f = top(Piece::Switch, "beginCase inside a switch")) {
        SwitchStmt* s = SwitchStmt::cast(f->fHead);
        if (aCase < 0 || aCase > s->numCases()) {
            client_assertion_failed(kPath, __LINE__, "case of the switch");
            return;
        }
        fInsert = s->caseEdge(aCase);
    }
}

void CoreConstructionFacade::endSwitch() {
    if (Frame* f = top(Piece::Switch, "endSwitch closes a switch")) {
        fInsert = f->fJoin->outEdge(0);
        fStack.pop_back();
    }
}

bool CoreAnalysisFacade::hasUnloweredMultiWordArguments(const Fcn* aFcn) {
    for (int i = 0; aFcn && i < aFcn->numIoVars(); ++i)
        if (const Type* t = aFcn->ioVar(i)->type(); t && t->isMultiWordType())
            return true;
    return false;
}

bool CoreAnalysisFacade::isLoweredMultiWord(const Type* aType) {
    const StructType* s = StructType::cast(aType);
    return s && s->isLoweredMultiWord();
}

bool CoreAnalysisFacade::isMatrix(const Type* aType) {
    return MatrixType::isa(aType);
}

bool CoreAnalysisFacade::isPointer(const Type* aType) {
    return PointerType::isa(aType);
}

bool CoreAnalysisFacade::isScalar(const Type* aType) {
    return ScalarType::isa(aType);
}

bool CoreAnalysisFacade::isStaticMatrix(const Type* aType) {
    return StaticMatrixType::isa(aType);
}

bool CoreAnalysisFacade::isStaticUnknownSizeMatrix(const Type* aType) {
    const StaticMatrixType* m = StaticMatrixType::cast(aType);
    return m && !m->isKnownSize();
}

bool CoreAnalysisFacade::isStruct(const Type* aType) {
    return StructType::isa(aType);
}

bool CoreAnalysisFacade::isComplex(const Type* aType) {
    return ComplexType::isa(aType);
}

Type* CoreAnalysisFacade::baseT(Type* aType) {
    return TypeTools::scalarBase(aType);
}

int CoreAnalysisFacade::CGFlags2MathModesRounding(std::uint32_t aFlags) {
    for (int m = 0; m <= 6; ++m)
        if (aFlags & (1u << m))
            return m;
    return 7;
}

int CoreAnalysisFacade::CGFlags2FxpHWRounding(int aSetting) {
    switch (aSetting) {
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return 2;
    }
}

} // namespace CG
