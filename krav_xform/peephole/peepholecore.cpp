// The core peephole engine: the rules' environment, their shared tests and the dispatcher.
#include "krav_xform/peephole/peepholecore.hpp"

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/peephole/peepholeutil.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

#include <array>
#include <new>

namespace {
constexpr const char* kSource = "krav_xform/peephole/peepholecore";

// The object lives in pool memory, so plain delete must not be used on it; unmake is the
// counterpart that runs the destructor and hands the memory back.
template <class T, class... A> T* make(MemPool* aPool, A&&... aArgs) {
    return new (mempool_alloc_fast(aPool, sizeof(T))) T(std::forward<A>(aArgs)...);
}
// Null is accepted because the members that constantFold() makes stay null until its first call.
template <class T> void unmake(T* aObj) {
    if (aObj) {
        aObj->~T();
        mempool_recycle(aObj);
    }
}
} // namespace

// ---- environment

PHC_Env::PHC_Env(CG::Fcn* aFcn, CG::analysis::range::LocalAnalysis* aRanges, CG::IdSet<CG::Expr*>* aQueue)
    : fFcn(aFcn), fCtx(aFcn->ctx()), fPool(mempool_create("peephole environment")), fRanges(aRanges),
      fQueue(aQueue) {
    // The order matters here: the checker is handed fTypes and the node factory is handed the
    // checker, so each must exist before the next is made.
    fTypes = make<CG::TypeFactory>(fPool, fCtx);
    fConsts = make<CG::ConstFactory>(fPool, fCtx);
    fChecker = make<CG::CoreDomainTypeChecker>(fPool, fCtx, fTypes);
    fNodes = make<CG::NodeFactory>(fPool, aFcn, fChecker);
    fValues = make<CG::ValueFactory>(fPool, fCtx, fPool);
    fTrace = CG::PeepholeCoreTraceTag::categoryIsRegistered(fCtx);
}

PHC_Env::~PHC_Env() {
    unmake(fTypes);
    unmake(fConsts);
    unmake(fChecker);
    unmake(fNodes);
    unmake(fValues);
    unmake(fImport);
    unmake(fVarEnv);
    unmake(fFold);
    // The pool goes last, since the members taken apart above live in its memory.
    mempool_destroy(fPool);
}

CG::Cfg* PHC_Env::cfg() const {
    return fFcn->cfg();
}

// The folder and its two dummy collaborators are made together on the first call and kept for
// later ones, so an environment whose rules never fold pays nothing for them.
CG::ConstantFold* PHC_Env::constantFold() {
    if (!fFold) {
        fImport = make<CGI::DummyImportControl>(fPool);
        fVarEnv = make<CGI::DummyVarEnv>(fPool);
        fFold = make<CG::ConstantFold>(fPool, fFcn, 0u, std::uint64_t(0), fImport, fVarEnv, nullptr, nullptr);
    }
    return fFold;
}

// Valid only while an edge is set. The engine sets null for an expression whose root statement has
// no incoming edge and again after each expression, and asking then trips the assertion.
CG::Edge* PHC_Env::getInEdge() const {
    if (!fInEdge)
        client_assertion_failed(kSource, __LINE__, "fInEdge");
    return fInEdge;
}

// The cached range of the analysis wins unless it is bottom. Without an analysis, or with a bottom
// result, the answer widens to the range of the expression's type, so rules need no separate path
// for functions that were not analysed.
CG::Range PHC_Env::getRange(CG::Expr* aExpr) const {
    if (fRanges) {
        CG::Range r = fRanges->exprRangeCached(aExpr);
        if (!r.is_bottom())
            return r;
    }
    return CG::Range::from_type(aExpr->type());
}

namespace CG {

// ---- trace

void addPeepholeTraceEntry(Expr* aResult, const std::string& aBefore, const char* aRuleName) {
    PeepholeCoreTraceTag* tag = PeepholeCoreTraceTag::getOrCreateTag(aResult);
    if (!tag)
        return;
    // An entry is three messages in fixed order: the text before, the rule's name, the text after.
    tag->addMessage(aBefore);
    tag->addMessage(aRuleName);
    tag->addMessage(cg_pps(aResult));
}

Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, PeepholeRule aRule, const char* aName) {
    // The text has to be taken before the rule runs, because a rule may change the expression in
    // place and return the same node, as commutative_binop does when it swaps the operands.
    const std::string before = cg_pps(aExpr);
    Expr* r = aRule(aEnv, aExpr);
    if (r)
        addPeepholeTraceEntry(r, before, aName);
    return r;
}

Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, PeepholeRuleInt aRule, int aArg, const char* aName) {
    const std::string before = cg_pps(aExpr);
    Expr* r = aRule(aEnv, aExpr, aArg);
    if (r)
        addPeepholeTraceEntry(r, before, aName);
    return r;
}

Expr* applyRuleTraced(PHC_Env* aEnv, Expr* aExpr, const PeepholeRuleEntry& aRule) {
    // A row carries either a plain rule or one with an integer argument; a null fRule selects the
    // second form, which also gets the row's fArg.
    return aRule.fRule ? applyRuleTraced(aEnv, aExpr, aRule.fRule, aRule.fName)
                       : applyRuleTraced(aEnv, aExpr, aRule.fRuleInt, aRule.fArg, aRule.fName);
}

// ---- tools

void PeepholeTools::deleteShallow(Expr* aExpr) {
    if (aExpr)
        aExpr->markForDeletion();
}

void PeepholeTools::deleteDeep(Expr* aExpr) {
    if (aExpr)
        NodeTools::markForDeletionRecursively(aExpr);
}

// True for a cast whose target type can hold every value of the operand's type. It judges by types
// alone, so a constant that happens to fit a narrower type does not count.
bool PeepholeTools::isNoneValueChangingCast(Expr* aExpr) {
    CastExpr* cast = CastExpr::cast(aExpr);
    if (!cast || !cast->inData(0))
        return false;
    Type* to = cast->type();
    Type* from = cast->inData(0)->type();
    // Between integers: every value of from is one of to (the exact test builds both types' ranges).
    const IntegerType* t = IntegerType::cast(to);
    const IntegerType* f = IntegerType::cast(from);
    // With equal signedness the width decides: int8 to int16 passes as 8 <= 16. With mixed
    // signedness only unsigned to a strictly wider signed type passes: uint8 to int16 does (8 <
    // 16), uint8 to int8 does not, and a signed source never fits an unsigned target.
    if (t && f && t->numBits() > 0 && f->numBits() > 0)
        return f->isSigned() == t->isSigned() ? f->numBits() <= t->numBits()
                                              : !f->isSigned() && f->numBits() < t->numBits();
    if (!QuasiNumericType::isa(to) || !QuasiNumericType::isa(from))
        return false;
    return TypeTools::typeFitsInType(from, to);
}

// Looks through one cast at most, unlike skipValueUnchangingCasts. The constant returned is the
// inner one, so its type may differ from the type of aExpr; callers may rely on its value, not on
// its type.
Const* PeepholeTools::getSameValueConst(Expr* aExpr) {
    if (!aExpr)
        return nullptr;
    if (ConstExpr* c = ConstExpr::cast(aExpr))
        return c->value();
    if (isNoneValueChangingCast(aExpr)) {
        ConstExpr* c = ConstExpr::cast(aExpr->inData(0));
        if (c && c->value() && ConstTools::fitsInTypePrecisely(c->value(), aExpr->type()))
            return c->value();
    }
    return nullptr;
}

bool PeepholeTools::isSpecificInt(Expr* aExpr, int aValue) {
    Const* c = getSameValueConst(aExpr);
    const QuasiNumericConst* q = QuasiNumericConst::cast(c);
    if (!q)
        return false;
    // The comparison is made in 128 bits so that a large unsigned word is not mistaken for a
    // negative number: the uint64 value 2^64 - 1 does not equal -1 here. Constants outside the
    // one-word form take the general test below.
    if (__int128 n; smallIntegerOf(q, n))
        return n == aValue;
    return ConstTools::representsSameNumber(c, std::int64_t(aValue));
}

bool PeepholeTools::isFalseOrZero(Expr* aExpr) {
    Const* c = getSameValueConst(aExpr);
    const QuasiNumericConst* q = QuasiNumericConst::cast(c);
    if (__int128 n; q && smallIntegerOf(q, n))
        return n == 0;
    return q && q->isZero();
}

// Strips a whole chain of such casts. The value is kept but the type may become narrower, so a
// caller that puts the result into the graph must restore the type, for instance through
// castToOldType.
Expr* PeepholeTools::skipValueUnchangingCasts(Expr* aExpr) {
    while (isNoneValueChangingCast(aExpr))
        aExpr = Expr::cast(aExpr->inData(0));
    return aExpr;
}

// Tells whether overflow may be treated as plain wrapping. Saturation and a break on overflow both
// rule it out.
bool PeepholeTools::hasSimpleMathModes(Expr* aExpr) {
    const MathModes& m = aExpr->mathModes();
    if (m.fBreakOnOverflow)
        return false;
    if (m.fOverflow == OverflowWrap)
        return true;
    if (m.fOverflow == OverflowPlain) {
        // Plain overflow is wrap, except where a floating operand meets a type of stored integers.
        bool floatingOperand = false;
        for (int i = 0, n = aExpr->numInData(); i < n; ++i) {
            Node* op = aExpr->inData(i);
            if (op && (DoubleType::isa(op->type()) || SingleType::isa(op->type())))
                floatingOperand = true;
        }
        if (!floatingOperand)
            return true;
        // With a floating operand, plain overflow still passes if the result type has no stored
        // integer: a double sum of doubles is accepted, a double converted to int32 is not.
        const std::optional<FXP::DataType> t = TypeTools::optionalFxpDataType(aExpr->type());
        return !(t && t->hasStoredInteger());
    }
    return false;
}

// Stricter than hasSimpleMathModes: plain overflow is refused here even with integer operands.
bool PeepholeTools::wrapsSimplyOnOverflow(Expr* aExpr) {
    const MathModes& m = aExpr->mathModes();
    return m.fOverflow == OverflowWrap && !m.fBreakOnOverflow;
}

// Asks whether the value is limited to 0 and 1, not whether the type is boolean. An integer
// constant 1 qualifies, and so does a comparison whatever its type; other expressions, including
// the constant 2, are judged by their type.
bool PeepholeTools::isBoolExpr(Expr* aExpr) {
    if (!aExpr)
        return false;
    if (ConstExpr* c = ConstExpr::cast(aExpr)) {
        const Const* v = c->value();
        if (QuasiNumericConst::isa(v) && (ConstTools::representsSameNumber(v, std::int64_t(0)) ||
                                          ConstTools::representsSameNumber(v, std::int64_t(1))))
            return true;
    }
    switch (aExpr->op()) {
    case CORE_LOGICAL_OR:
    case CORE_LOGICAL_AND:
    case CORE_EQ:
    case CORE_NE:
    case CORE_LT:
    case CORE_LE:
    case CORE_GT:
    case CORE_GE:
    case CORE_LOGICAL_NOT:
        return true;
    default:
        break;
    }
    return BoolType::isa(aExpr->type());
}

// ---- dispatcher

namespace peephole {
// The rule list is expanded twice, here into declarations and below into table rows, so both come
// from the same lines.
#define PHC_RULE(Op, Function, Name) Expr* Function(PHC_Env*, Expr*);
#define PHC_RULE_INT(Op, Function, Arg, Name) Expr* Function(PHC_Env*, Expr*, int);
#include "krav_xform/peephole/corerules.def"
} // namespace peephole

namespace {

constexpr int kFirstTableOp = CORE_ASSIGN;    // 1009
constexpr int kLastTableOp = CORE_MATRIX_VAL; // 1095
constexpr int kTableOps = kLastTableOp - kFirstTableOp + 1;

// The closing empty row keeps the array from having zero length when the list is empty; kNumRules
// leaves it out.
const PeepholeRuleEntry kRules[] = {
#define PHC_RULE(Op, Function, Name) {Op, &peephole::Function, nullptr, 0, Name},
#define PHC_RULE_INT(Op, Function, Arg, Name) {Op, nullptr, &peephole::Function, Arg, Name},
#include "krav_xform/peephole/corerules.def"
    {0, nullptr, nullptr, 0, nullptr},
};
constexpr int kNumRules = sizeof(kRules) / sizeof(kRules[0]) - 1;

// The field widths set limits: an op's rows must number at most 255 and start no later than row
// 65535.
struct RuleIndex {
    std::uint16_t fBegin[kTableOps] = {};
    std::uint8_t fCount[kTableOps] = {};
};

// Each op's rows as one run of the table; the table is checked to keep an op's rows together.
constexpr RuleIndex makeIndex() {
    RuleIndex index{};
    for (int i = 0; i < kNumRules; ++i) {
        const int k = kRules[i].fOp - kFirstTableOp;
        if (k < 0 || k >= kTableOps)
            throw "peephole rule for an op outside the dispatcher's range";
        // A run may only grow at its end. If an op has rows 4 and 5, its begin is 4 and its count
        // 2, so the next row must be 6; a row at 9 reaches the throw, which stops the build
        // because kIndex is constexpr.
        if (index.fCount[k] && index.fBegin[k] + index.fCount[k] != i)
            throw "the rows of one op must stand together";
        if (!index.fCount[k])
            index.fBegin[k] = static_cast<std::uint16_t>(i);
        ++index.fCount[k];
    }
    return index;
}
constexpr RuleIndex kIndex = makeIndex();

} // namespace

const PeepholeRuleEntry* cg_peephole_core_rules(int aOp, int* aCount) {
    // The unsigned conversion lets one comparison reject both sides: op 1008 gives -1, which
    // becomes a huge number and fails the test just as op 1096 does.
    const unsigned k = static_cast<unsigned>(aOp - kFirstTableOp);
    if (k >= static_cast<unsigned>(kTableOps) || !kIndex.fCount[k]) {
        *aCount = 0;
        return nullptr;
    }
    *aCount = kIndex.fCount[k];
    return &kRules[kIndex.fBegin[k]];
}

namespace {
constexpr std::array<bool, 256> makeHasRules() {
    static_assert(kFirstTableOp >= 1000 && kLastTableOp < 1000 + 256, "the ops with rules lie in the table");
    // Indexed by op minus 1000, so ops 1009 to 1095 fill entries 9 to 95 and the others stay
    // false.
    std::array<bool, 256> has{};
    for (int k = 0; k < kTableOps; ++k)
        has[static_cast<std::size_t>(kFirstTableOp - 1000 + k)] = kIndex.fCount[k] != 0;
    return has;
}
} // namespace

// Made at compile time from the index.
extern const std::array<bool, 256> gPeepholeCoreOpHasRules = makeHasRules();

// Applies at most one rewrite: rows are tried in table order and the first non-null result wins,
// so row order is priority. The result may be aExpr itself, changed in place. No consumer is
// relinked here; a caller that gets another node must put it into the graph.
Expr* cg_peephole_core_expr(PHC_Env* aEnv, Expr* aExpr) {
    const unsigned k = static_cast<unsigned>(aExpr->op() - kFirstTableOp);
    if (k >= static_cast<unsigned>(kTableOps))
        return nullptr;
    const int n = kIndex.fCount[k];
    if (!n)
        return nullptr;
    const PeepholeRuleEntry* rules = &kRules[kIndex.fBegin[k]];
    const bool traced = aEnv->tagExprsForPrettyPrints();
    for (int i = 0; i < n; ++i) {
        Expr* r = traced ? applyRuleTraced(aEnv, aExpr, rules[i]) : rules[i].run(aEnv, aExpr);
        if (r) {
            aEnv->tick();
            return r;
        }
    }
    return nullptr;
}

} // namespace CG
