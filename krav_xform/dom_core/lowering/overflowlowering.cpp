// Flagged integer operations call generated utilities that perform them and signal an overflow or a
// division by zero. Utilities are found again by name, so each operation, type combination and mode
// has one in the utility scope however many functions and runs use it.

#include "krav_xform/dom_core/lowering/overflowlowering.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/overflowlowering";
constexpr int kMaxInputs = 5;
constexpr int kMaxIntegerBits = 128;

enum class Kind { None, Shift, Add, Subtract, Multiply, Divide, Negate, Cast, IncDec, Compound };

struct OpInfo {
    int op;
    const char* word;
    Kind kind;
};
// The operations of overflow checks (isOverflowNodedef).
constexpr OpInfo kOps[] = {
        {CORE_SHIFT_LEFT, "shl", Kind::Shift},        {CORE_ADD, "add", Kind::Add},
        {CORE_MINUS, "minus", Kind::Subtract},        {CORE_MUL, "mul", Kind::Multiply},
        {CORE_DIV, "div", Kind::Divide},              {CORE_MOD, "mod", Kind::Divide},
        {CORE_PRE_INCR, "pre_incr", Kind::IncDec},    {CORE_POST_INCR, "post_incr", Kind::IncDec},
        {CORE_PRE_DECR, "pre_decr", Kind::IncDec},    {CORE_POST_DECR, "post_decr", Kind::IncDec},
        {CORE_UMINUS, "uminus", Kind::Negate},        {CORE_CAST, "", Kind::Cast},
        {CORE_ADD_ASSIGN, "add_eq", Kind::Compound},  {CORE_MINUS_ASSIGN, "minus_eq", Kind::Compound},
        {CORE_MUL_ASSIGN, "mul_eq", Kind::Compound},  {CORE_DIV_ASSIGN, "div_eq", Kind::Compound},
        {CORE_MOD_ASSIGN, "mod_eq", Kind::Compound},  {CORE_SHIFT_LEFT_ASSIGN, "shl_eq", Kind::Compound},
};

// The two-operand operation of a compound assignment (0: none).
int compoundOperation(int aOp) {
    switch (aOp) {
    case CORE_ADD_ASSIGN: return CORE_ADD;
    case CORE_MINUS_ASSIGN: return CORE_MINUS;
    case CORE_MUL_ASSIGN: return CORE_MUL;
    case CORE_DIV_ASSIGN: return CORE_DIV;
    case CORE_MOD_ASSIGN: return CORE_MOD;
    case CORE_SHIFT_LEFT_ASSIGN: return CORE_SHIFT_LEFT;
    default: return 0;
    }
}

const OpInfo* opInfo(int aOp) {
    for (const OpInfo& o : kOps)
        if (o.op == aOp)
            return &o;
    return nullptr;
}

// ---------------------------------------------------------------- width analysis

// Signedness (1, 0; -1 unknown) and bit count (-1 unknown) of the values an expression can have.
struct Width {
    int sign = -1;
    int bits = -1;
    bool known() const { return bits >= 0; }
};
const Width kUnknown{};

Width typeWidth(const Type* aType) {
    if (const IntegerType* t = IntegerType::cast(aType))
        return {t->isSigned() ? 1 : 0, t->numBits()};
    // A truth value is 0 or 1 (comparisons and logic give it).
    if (aType && aType->isBooleanType())
        return {0, 1};
    return kUnknown;
}

class WidthAnalysis {
  public:
    void run(Cfg* aCfg) {
        for (Node* n = aCfg->firstNode(); n; n = n->next())
            if (Expr* e = Expr::cast(n); e && !n->markedForDeletion() && (!n->outData() || Stmt::isa(n->outData())))
                infer(e);
    }

  private:
    static int maxOf(int aA, int aB) { return aA > aB ? aA : aB; }

    Width infer(Node* aNode) {
        Expr* e = Expr::cast(aNode);
        if (!e)
            return kUnknown;
        if (ConstExpr* c = ConstExpr::cast(e))
            return c->value() ? typeWidth(c->value()->type()) : kUnknown;
        Width in[3];
        const int n = e->numInData();
        for (int i = 0; i < n; ++i) {
            const Width w = infer(e->inData(i));
            if (i < 3)
                in[i] = w;
        }
        const Width t = typeWidth(e->type());
        if (!t.known())
            return kUnknown;
        const Width r = operation(e->op(), n, in);
        const bool fits = r.known() && r.bits <= t.bits &&
                          ((r.sign == 0 && t.sign == 0) || (r.sign == 0 && t.sign != 0 && r.bits < t.bits) ||
                           (r.sign != 0 && t.sign != 0));
        if (fits) {
            e->clearFlags(Node::kOverflowCheck);
            return r;
        }
        return t;
    }

    static Width operation(int aOp, int aNum, const Width* aIn) {
        if (aNum == 1) {
            const Width a = aIn[0];
            if (aOp == CORE_LOGICAL_NOT)
                return {0, 1};
            if (!a.known())
                return kUnknown;
            // Negating an unsigned value leaves its range: nothing is known.
            if (aOp == CORE_UMINUS)
                return a.sign != 0 ? Width{a.sign, a.bits + 1} : kUnknown;
            if (aOp == CORE_CAST)
                return a;
            return kUnknown;
        }
        if (aNum == 2) {
            const Width a = aIn[0], b = aIn[1];
            if (!a.known())
                return a;
            if (!b.known())
                return b;
            const int s = a.sign != 0 || b.sign != 0 ? 1 : 0;
            switch (aOp) {
            case CORE_LOGICAL_AND:
            case CORE_LOGICAL_OR:
            case CORE_EQ:
            case CORE_NE:
            case CORE_LT:
            case CORE_LE:
            case CORE_GT:
            case CORE_GE: return {0, 1};
            case CORE_ADD: return {s, maxOf(a.bits, b.bits) + 1 + (a.sign != b.sign ? 1 : 0)};
            case CORE_MINUS: return {1, maxOf(a.bits, b.bits) + 2};
            // (-2^(k0-1)) * (-2^(k1-1)) = 2^(k0+k1-2) needs k0 + k1 signed bits.
            case CORE_MUL: return {s, a.bits + b.bits - a.sign - b.sign + s + (a.sign != 0 && b.sign != 0 ? 1 : 0)};
            default: return kUnknown;
            }
        }
        if (aNum == 3 && aOp == CORE_CONDITIONAL) {
            const Width a = aIn[1], b = aIn[2];
            // A branch of unknown width makes the whole unknown.
            if (!a.known() || !b.known())
                return kUnknown;
            const int s = a.sign != 0 || b.sign != 0 ? 1 : 0;
            int bits = maxOf(a.bits, b.bits);
            // An unsigned branch read as signed needs one bit more.
            if (s && a.sign == 0)
                bits = maxOf(bits, a.bits + 1);
            if (s && b.sign == 0)
                bits = maxOf(bits, b.bits + 1);
            return {s, bits};
        }
        return kUnknown;
    }
};

// ---------------------------------------------------------------- utilities

std::string typeCode(const Type* aType) {
    if (aType->isBooleanType())
        return "bool";
    if (CharType::isa(aType))
        return "char";
    if (cg_type_is_double(aType))
        return "d";
    if (cg_type_is_single(aType))
        return "f";
    if (cg_type_is_integral(aType))
        return (cg_type_is_signed(aType) ? "s" : "u") + std::to_string(cg_type_nbits(aType));
    client_assertion_failed(kPath, 190, "0");
    return "";
}

class OverflowLoweringRun {
  public:
    OverflowLoweringRun(Scope* aScope, Scope* aUtilityScope, const char* aPrefix, const char* aSuffix, bool aDrop)
        : fCtx(aScope->ctx()), fScope(aScope), fUtilityScope(aUtilityScope ? aUtilityScope : aScope),
          fPrefix(aPrefix ? aPrefix : ""), fSuffix(aSuffix ? aSuffix : ""), fDrop(aDrop), fTypes(fCtx),
          fConsts(fCtx), fBag(ptr_bag_create(aScope->pool())) {}

    PtrBag_struct* run() {
        for (Symbol* s = fScope->head(); s; s = s->next()) {
            Fcn* f = Fcn::cast(s);
            if (!f || !f->cfg())
                continue;
            WidthAnalysis().run(f->cfg());
            std::vector<Expr*> nodes;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (Expr* e = Expr::cast(n); e && !n->markedForDeletion())
                    nodes.push_back(e);
            for (Expr* e : nodes) {
                if (e->markedForDeletion())
                    continue;
                // A dropped overflow check leaves the node's division-by-zero check to be lowered.
                if (fDrop && e->flagsTest(Node::kOverflowCheck)) {
                    e->clearFlags(Node::kOverflowCheck);
                    e->markCfgDirty();
                }
                lowerNode(f, e);
            }
            f->cfg()->makeCompact();
        }
        return fBag;
    }

  private:
    void lowerNode(Fcn* aFcn, Expr* aNode) {
        const bool ovf = aNode->flagsTest(Node::kOverflowCheck);
        const bool div0Only = aNode->flagsTest(Node::kDivByZeroCheck) && !ovf;
        if (!ovf && !div0Only)
            return;
        Fcn* util = utility(aNode, div0Only);
        if (!util)
            return;
        const int n = aNode->numInData();
        if (n > kMaxInputs) {
            client_assertion_failed(kPath, 240, "n<=5");
            return;
        }
        Expr* args[kMaxInputs] = {};
        for (int i = 0; i < n; ++i)
            args[i] = Expr::cast(aNode->inData(i));
        NodeFactory nf(aFcn);
        CallExpr* call = nf.callExpr(util, args, n);
        call->setType(util->outputVar(0)->type());
        call->derivedFrom(aNode);
        aNode->markAndReplaceWith(call);
    }

    Fcn* utility(Expr* aNode, bool aDiv0Only) {
        const OpInfo* info = opInfo(aNode->op());
        if (!info || info->kind == Kind::None)
            return nullptr;
        if (aDiv0Only && info->kind != Kind::Divide && aNode->op() != CORE_DIV_ASSIGN &&
            aNode->op() != CORE_MOD_ASSIGN)
            return nullptr;
        Type* t = aNode->type();
        if (!t) {
            client_assertion_failed(kPath, 262, "type != 0");
            return nullptr;
        }
        Type* in0 = aNode->numInData() > 0 && aNode->inData(0) ? aNode->inData(0)->type() : nullptr;
        Type* in1 = aNode->numInData() > 1 && aNode->inData(1) ? aNode->inData(1)->type() : nullptr;
        return utilityFor(*info, t, in0, in1, aDiv0Only);
    }

    // The utility of an operation at a result type and the types of its first two operands; null when
    // the operation needs none or has none.
    Fcn* utilityFor(const OpInfo& aInfo, Type* aT, Type* aIn0, Type* aIn1, bool aDiv0Only) {
        if (!cg_type_is_integral(aT))
            return nullptr;
        Type* second = nullptr;
        if (aInfo.kind == Kind::Shift || aInfo.kind == Kind::Compound) {
            if (!cg_type_is_integral(aIn1))
                return nullptr;
            second = aIn1;
        } else if (aInfo.kind == Kind::Cast) {
            if (!aIn0 || !(cg_type_is_integral(aIn0) || cg_type_is_real(aIn0)) || cg_type_leq(aIn0, aT))
                return nullptr;
            second = aIn0;
        }
        // The forms that write through their first operand take the address of a T.
        if ((aInfo.kind == Kind::IncDec || aInfo.kind == Kind::Compound) &&
            !(PointerType::isa(aIn0) && PointerType::cast(aIn0)->unqualifiedBase() == aT->unqualified()))
            return nullptr;
        std::string name = fPrefix + "_" + typeCode(aT) + (aDiv0Only ? "d" : "") + "_";
        if (*aInfo.word)
            name += std::string(aInfo.word) + "_";
        name += (second ? typeCode(second) : std::string()) + "_" + fSuffix;
        if (Fcn* f = Fcn::cast(fUtilityScope->findByName(name.c_str(), CG_CONST)))
            return f;
        const char* interned = fCtx->cgString(name.c_str());
        if (aInfo.kind == Kind::IncDec)
            return generateIncDec(aInfo.op, interned, aT, aIn0);
        if (aInfo.kind == Kind::Compound)
            return generateCompound(aInfo.op, interned, aT, aIn0, second, aDiv0Only);
        return generate(aInfo.kind, aInfo.op, interned, aT, second, aDiv0Only);
    }

    Fcn* operationUtility(int aOp, Type* aT, Type* aIn0, Type* aIn1) {
        const OpInfo* info = opInfo(aOp);
        return info ? utilityFor(*info, aT, aIn0, aIn1, false) : nullptr;
    }

    CallExpr* callOf(CoreConstructionFacade& aF, Fcn* aUtil, std::initializer_list<Expr*> aArgs) {
        CallExpr* call = aF.callE(aUtil, aArgs);
        call->setType(aUtil->outputVar(0)->type());
        return call;
    }

    // (pointer to T "b") -> T "a": the value before (post forms) or after (pre forms) *b = add(*b, 1)
    // or sub(*b, 1), through the checking utility of that operation.
    Fcn* generateIncDec(int aOp, const char* aName, Type* aT, Type* aPtr) {
        IntegerType* t = IntegerType::cast(aT);
        const bool incr = aOp == CORE_PRE_INCR || aOp == CORE_POST_INCR;
        const bool post = aOp == CORE_POST_INCR || aOp == CORE_POST_DECR;
        Fcn* opFcn = t ? operationUtility(incr ? CORE_ADD : CORE_MINUS, t, t, t) : nullptr;
        if (!opFcn) {
            client_assertion_failed(kPath, 520, "opFcn != 0");
            return nullptr;
        }
        Fcn* f = start(aName, {{aPtr, "b"}}, t, "a");
        Var *b = f->inputVar(0), *a = f->outputVar(0);
        CoreConstructionFacade fc(f);
        if (post)
            fc.assignS(a, fc.derefE(fc.readVarE(b)));
        fc.assignS(fc.readVarE(b), callOf(fc, opFcn, {fc.derefE(fc.readVarE(b)), intE(fc, t, 1)}));
        if (!post)
            fc.assignS(a, fc.derefE(fc.readVarE(b)));
        return finish(f);
    }

    // (pointer to T "b", S2 "c") -> T "a": *b = T(op(S2(*b), c)), a = *b. The operation is checked at
    // S2 and so is the conversion back to T when S2 does not fit in T (a narrowing that is not checked
    // would let an overflow through). Division by zero alone: only c == 0 is checked.
    Fcn* generateCompound(int aOp, const char* aName, Type* aT, Type* aPtr, Type* aS2, bool aDiv0Only) {
        const int op = compoundOperation(aOp);
        if (!op) {
            client_assertion_failed(kPath, 540, "0");
            return nullptr;
        }
        if (aDiv0Only && op != CORE_DIV && op != CORE_MOD) {
            client_assertion_failed(kPath, 544,
                                    "callSite->op() == CG_NODEDEF_DIV_ASSIGN || callSite->op() == CG_NODEDEF_MOD_ASSIGN");
            return nullptr;
        }
        // A shift is done in T by the amount c; the other operations in S2 when T fits in S2, else in T
        // when S2 fits in T (reading *b as S2 would drop bits that nothing checks). With neither the
        // node keeps its flag.
        Type* opType = aS2;
        if (op == CORE_SHIFT_LEFT || (!cg_type_leq(aT, aS2) && cg_type_leq(aS2, aT)))
            opType = aT;
        else if (!cg_type_leq(aT, aS2))
            return nullptr;
        Fcn* opFcn = nullptr;
        Fcn* castFcn = nullptr;
        if (!aDiv0Only) {
            opFcn = operationUtility(op, opType, opType, op == CORE_SHIFT_LEFT ? aS2 : opType);
            if (!opFcn) {
                client_assertion_failed(kPath, 553, "opFcn != 0");
                return nullptr;
            }
            if (opType != aT)
                castFcn = operationUtility(CORE_CAST, aT, opType, nullptr);
        }
        Fcn* f = start(aName, {{aPtr, "b"}, {aS2, "c"}}, aT, "a");
        Var *b = f->inputVar(0), *c = f->inputVar(1), *a = f->outputVar(0);
        CoreConstructionFacade fc(f);
        auto as = [&](Expr* aValue, Type* aType) {
            return aValue->type() != aType ? static_cast<Expr*>(fc.castE(aValue, aType)) : aValue;
        };
        Expr* lhs = as(fc.derefE(fc.readVarE(b)), opType);
        Expr* rhs = op == CORE_SHIFT_LEFT ? fc.readVarE(c) : as(fc.readVarE(c), opType);
        Expr* value = nullptr;
        if (aDiv0Only) {
            signal(fc, fc.equalE(fc.readVarE(c), fc.zeroE(aS2)), true);
            value = fc.binaryE(op, lhs, rhs, opType);
        } else {
            value = callOf(fc, opFcn, {lhs, rhs});
        }
        if (castFcn)
            value = callOf(fc, castFcn, {value});
        else if (value->type() != aT)
            value = fc.castE(value, aT); // every value of the operation's type fits in T
        fc.assignS(fc.readVarE(b), value);
        fc.assignS(a, fc.derefE(fc.readVarE(b)));
        return finish(f);
    }

    // The utility's function with its inputs and one output.
    Fcn* start(const char* aName, std::initializer_list<std::pair<Type*, const char*>> aInputs, Type* aOut,
               const char* aOutName) {
        Fcn* f = cg_fcn_create_start2(fCtx, aName, fUtilityScope);
        for (const auto& in : aInputs)
            cg_fcn_create_add_input(f, in.first, in.second);
        cg_fcn_create_add_output(f, aOut, aOutName);
        f = cg_fcn_create_end(f);
        ptr_bag_insert(fBag, f);
        return f;
    }

    ConstExpr* intE(CoreConstructionFacade& aF, IntegerType* aType, std::int64_t aValue) {
        return aF.constE(fConsts.integerConst(aType, aValue));
    }
    // if (aCond) overflow (or division by zero).
    static void signal(CoreConstructionFacade& aF, Expr* aCond, bool aDivByZero) {
        aF.beginIf(aCond);
        if (aDivByZero)
            aF.insert(aF.nodeFactory().divdeByZeroStmt());
        else
            aF.insert(aF.nodeFactory().overflowStmt());
        aF.endIf();
    }

    Fcn* generate(Kind aKind, int aOp, const char* aName, Type* aType, Type* aSecond, bool aDiv0Only) {
        IntegerType* t = IntegerType::cast(aType);
        if (!t) {
            client_assertion_failed(kPath, 317, "IntegerType::isa(aType)");
            return nullptr;
        }
        const bool sgn = t->isSigned();
        switch (aKind) {
        case Kind::Add:
        case Kind::Subtract: {
            Fcn* f = start(aName, {{t, "b"}, {t, "c"}}, t, "a");
            Var *b = f->inputVar(0), *c = f->inputVar(1), *a = f->outputVar(0);
            CoreConstructionFacade fc(f);
            fc.assignS(a, fc.binaryE(aOp, fc.readVarE(b), fc.readVarE(c)));
            Expr* cond = nullptr;
            if (sgn) {
                Var* x = aKind == Kind::Add ? a : b;
                Var* y = aKind == Kind::Add ? b : a;
                cond = fc.lessThanE(fc.binaryE(CORE_BIT_AND, fc.binaryE(CORE_BIT_XOR, fc.readVarE(x), fc.readVarE(y)),
                                               fc.binaryE(CORE_BIT_XOR, fc.readVarE(x), fc.readVarE(c))),
                                    intE(fc, t, 0));
            } else {
                cond = aKind == Kind::Add ? fc.lessThanE(fc.readVarE(a), fc.readVarE(b))
                                          : fc.lessThanE(fc.readVarE(b), fc.readVarE(c));
            }
            signal(fc, cond, false);
            return finish(f);
        }
        case Kind::Multiply: {
            // The product is formed in twice the width, where it cannot wrap; without such an integer
            // the check stays unlowered.
            const int wide = 2 * t->numBits();
            if (wide > kMaxIntegerBits)
                return nullptr;
            IntegerType* wt = fTypes.integerType(wide, sgn);
            Fcn* f = start(aName, {{t, "b"}, {t, "c"}}, t, "a");
            Var *b = f->inputVar(0), *c = f->inputVar(1), *a = f->outputVar(0);
            Var* d = f->createLocalVar(wt, "d");
            CoreConstructionFacade fc(f);
            fc.assignS(d, fc.multiplyE(fc.castE(fc.readVarE(b), wt), fc.castE(fc.readVarE(c), wt)));
            fc.assignS(a, fc.castE(fc.readVarE(d), t));
            signal(fc, fc.notEqualE(fc.castE(fc.readVarE(a), wt), fc.readVarE(d)), false);
            return finish(f);
        }
        case Kind::Divide: {
            Fcn* f = start(aName, {{t, "b"}, {t, "c"}}, t, "a");
            Var *b = f->inputVar(0), *c = f->inputVar(1), *a = f->outputVar(0);
            CoreConstructionFacade fc(f);
            signal(fc, fc.equalE(fc.readVarE(c), intE(fc, t, 0)), true);
            if (!aDiv0Only && sgn)
                signal(fc, fc.logicalAndE(fc.equalE(fc.readVarE(c), intE(fc, t, -1)),
                                          fc.lessThanE(fc.readVarE(b), minPlusOne(fc, t))),
                       false);
            fc.assignS(a, fc.binaryE(aOp, fc.readVarE(b), fc.readVarE(c)));
            return finish(f);
        }
        case Kind::Negate: {
            Fcn* f = start(aName, {{t, "b"}}, t, "a");
            Var *b = f->inputVar(0), *a = f->outputVar(0);
            CoreConstructionFacade fc(f);
            signal(fc, sgn ? fc.lessThanE(fc.readVarE(b), minPlusOne(fc, t)) : fc.notEqualE(fc.readVarE(b), intE(fc, t, 0)),
                   false);
            fc.assignS(a, fc.castE(fc.unaryMinusE(fc.readVarE(b)), t));
            return finish(f);
        }
        case Kind::Shift: {
            IntegerType* s = IntegerType::cast(aSecond);
            if (!s)
                return nullptr;
            Fcn* f = start(aName, {{t, "b"}, {s, "c"}}, t, "a");
            Var *b = f->inputVar(0), *c = f->inputVar(1), *a = f->outputVar(0);
            CoreConstructionFacade fc(f);
            IntegerType* u = s->isSigned() ? fTypes.integerType(s->numBits(), false) : s;
            fc.assignS(a, fc.binaryE(CORE_SHIFT_LEFT, fc.readVarE(b), fc.readVarE(c)));
            Expr* back = fc.binaryE(sgn ? CORE_SHIFT_RIGHT_ARITH : CORE_SHIFT_RIGHT_LOGICAL, fc.readVarE(a), fc.readVarE(c));
            Expr* tooFar = fc.nodeFactory().greaterThanExpr(fc.castE(fc.readVarE(c), u), intE(fc, u, t->numBits() - 1));
            signal(fc, fc.logicalOrE(fc.notEqualE(fc.readVarE(b), back), tooFar), false);
            return finish(f);
        }
        case Kind::Cast: return generateCast(aName, t, aSecond);
        case Kind::IncDec:
        case Kind::Compound:
        case Kind::None: break;
        }
        return nullptr;
    }

    Fcn* generateCast(const char* aName, IntegerType* aT, Type* aS) {
        auto* s = NumericType::cast(aS);
        if (!s)
            return nullptr;
        if (cg_type_leq(aS, aT)) {
            client_assertion_failed(kPath, 407, "!cg_type_leq(tb,ta)");
            return nullptr;
        }
        Fcn* f = start(aName, {{s, "b"}}, aT, "a");
        Var *b = f->inputVar(0), *a = f->outputVar(0);
        CoreConstructionFacade fc(f);
        fc.assignS(a, fc.castE(fc.readVarE(b), aT));
        Expr* cond = nullptr;
        if (IntegerType* si = IntegerType::cast(aS)) {
            if (cg_type_leq(aT, si))
                cond = fc.notEqualE(fc.castE(fc.readVarE(a), si), fc.readVarE(b));
            else if (si->isSigned())
                cond = fc.lessThanE(fc.readVarE(b), intE(fc, si, 0));
            else if (aT->numBits() < si->numBits())
                cond = fc.logicalOrE(fc.lessThanE(fc.readVarE(a), intE(fc, aT, 0)),
                                     fc.notEqualE(fc.castE(fc.readVarE(a), si), fc.readVarE(b)));
            else
                cond = fc.lessThanE(fc.readVarE(a), intE(fc, aT, 0));
        } else {
            ConstExpr* zero = fc.zeroE(s);
            CallExpr* floorB = fc.intrinsicCallE(Intrinsic::Floor, {fc.readVarE(b)});
            if (!floorB) {
                client_assertion_failed(kPath, 429, "floorFcn != 0");
                return finish(f);
            }
            if (!aT->isSigned()) {
                cond = fc.logicalOrE(fc.lessThanE(fc.readVarE(b), zero),
                                     fc.notEqualE(fc.castE(fc.readVarE(a), s), floorB));
            } else {
                CallExpr* ceilB = fc.intrinsicCallE(Intrinsic::Ceil, {fc.readVarE(b)});
                if (!ceilB) {
                    client_assertion_failed(kPath, 438, "ceilFcn != 0");
                    return finish(f);
                }
                Expr* toward0 = fc.nodeFactory().logicalCondExpr(fc.lessThanE(fc.readVarE(b), zero), ceilB, floorB);
                cond = fc.notEqualE(fc.castE(fc.readVarE(a), s), toward0);
            }
        }
        signal(fc, cond, false);
        return finish(f);
    }

    // T's minimum plus one, exactly.
    ConstExpr* minPlusOne(CoreConstructionFacade& aF, IntegerType* aT) {
        const FXP::DataValue min = FXP::DataValue::min(aT->fxpType());
        const FXP::DataValue one = FXP::DataValue::fromInt64(aT->fxpType(), 1, ConstFactory::defaultMathMode());
        return aF.constE(fConsts.quasiNumericConst(aT, min.add(aT->fxpType(), one, ConstFactory::defaultMathMode())));
    }

    static Fcn* finish(Fcn* aFcn) {
        aFcn->cfg()->markCore();
        aFcn->cfg()->markChained(false);
        return aFcn;
    }

    CG_Ctx* fCtx;
    Scope* fScope;
    Scope* fUtilityScope;
    std::string fPrefix;
    std::string fSuffix;
    bool fDrop;
    TypeFactory fTypes;
    ConstFactory fConsts;
    PtrBag_struct* fBag;
};
} // namespace

bool cg_ov_is_overflow_nodedef(unsigned aOp) {
    return opInfo(static_cast<int>(aOp)) != nullptr;
}

PtrBag_struct* cg_ov_lower_scope_core(Scope* aScope, Scope* aUtilityScope, const char* aPrefix, const char* aSuffix,
                                      bool aDropOverflowChecks) {
    if (!aScope)
        return nullptr;
    OverflowLoweringRun run(aScope, aUtilityScope, aPrefix, aSuffix, aDropOverflowChecks);
    return run.run();
}

namespace transform {
bool OverflowLowering::isOverflowNodedef(unsigned aOp) {
    return cg_ov_is_overflow_nodedef(aOp);
}

void OverflowLowering::processScope(Scope* aScope) const {
    fGenerated = cg_ov_lower_scope_core(aScope, fUtilityScope, fPrefix, fSuffix, fDropOverflowChecks);
}
} // namespace transform

} // namespace CG
