// Plus-minus association: integer sums and differences of up to four terms in one shape, the
// constants folded into one non-negative constant in last place, a negated first term moved behind a
// positive one where that is free of side effects; a + -b, a - -b and - -b. Only wrapping integer
// arithmetic, where reordering cannot change the result.
#include <optional>

#include "krav_xform/peephole/peepholeutil.hpp"

#include "fl/except.hpp"
#include "fxp/datavalue.hpp"
#include "fxp/mathcontrol.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/fixptconstructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

constexpr const char* kSource = "krav_xform/peephole/rules_plusminus";
// Splitting goes two levels deep with at most two terms a level. Slots 0 and 1 come from the
// root's first operand, slots 2 and 3 from its second, and isCanonical relies on that layout.
constexpr int kMaxTerms = 4;

// One signed operand of the sum. The flag of an absent term may be set as well, because signs are
// flipped in pairs, so expr has to be tested before negate is read.
struct Term {
    bool negate = false;
    Expr* expr = nullptr; // null: absent
};

// Rewrites one root expression. init must succeed before the other methods run, since they read
// fType and fNbits. An object serves one rewrite: fFolded is filled by foldConstants and not
// cleared for a second one.
class PlusMinusAssoc {
  public:
    PlusMinusAssoc(PHC_Env* aEnv, Expr* aRoot) : fEnv(aEnv), fRoot(aRoot) {}

    bool init();
    bool isTerm(Expr* aNode) const;
    void split(Expr* aExpr, Term& aOut1, Term& aOut2) const;
    bool sameModesAsParent(Expr* aExpr) const;
    bool isCanonical(const Term* aTerms) const;
    bool commonMathModes(const Term* aTerms, MathModes& aOut) const;
    void foldConstants(Term* aTerms, FXP::MathControl& aControl);
    void castTerms(Term* aTerms);
    Expr* buildSum(const Term* aTerms);
    Expr* canonicalize();

  private:
    // The folded value of a constant term, kept aside until the folding has completed, so that an
    // arithmetic exception part-way leaves the IR as it was.
    struct Folded {
        // While this is false, the constant's own value in the IR counts.
        bool changed = false;
        FXP::DataValue value;
    };
    FXP::DataValue valueOf(int aIndex, const Term* aTerms) const;
    void setValue(int aIndex, const FXP::DataValue& aValue) {
        fFolded[aIndex].changed = true;
        fFolded[aIndex].value = aValue;
    }
    // Whether term aIndex stands for a zero (its folded or its own value).
    bool isZeroTerm(int aIndex, const Term* aTerms) const {
        const FXP::DataValue v = valueOf(aIndex, aTerms);
        __int128 n = 0;
        return smallIntegerOf(v, n) ? n == 0 : v.isZero();
    }
    void applyFolded(Term* aTerms);
    Expr* node(int aOp, Expr* aLhs, Expr* aRhs);

    PHC_Env* fEnv;
    Expr* fRoot;
    NumericType* fType = nullptr;
    // The type's fixed-point form, made only when constants are folded.
    const FXP::DataType& fxpType() {
        if (!fFxpType)
            fFxpType = fType->fxpType();
        return *fFxpType;
    }
    std::optional<FXP::DataType> fFxpType;
    // Width in bits of the root's integer type, or -1 when the type is not an integer one.
    int fNbits = -1;
    // Indexed like the term array, so moving or clearing a term must do the same to its entry
    // here.
    Folded fFolded[kMaxTerms];
};

bool isConstTerm(const Term& aTerm) {
    return aTerm.expr && ConstExpr::isa(aTerm.expr);
}

// Accepts integer roots only. Another numeric type leaves the width at -1 and is turned down.
bool PlusMinusAssoc::init() {
    fType = NumericType::cast(fRoot->type());
    if (!fType)
        return false;
    const IntegerType* i = IntegerType::cast(fType);
    fNbits = i ? i->numBits() : -1;
    return fNbits >= 1;
}

// Tells whether split may look into aNode. Operations must have the root's width, while a constant
// may have any integer width because foldConstants brings it to the root's type.
bool PlusMinusAssoc::isTerm(Expr* aNode) const {
    switch (aNode->op()) {
    case CORE_ADD:
    case CORE_MINUS:
    case CORE_UMINUS:
    case CORE_CAST: {
        // An operation whose overflow is checked at run time keeps its own operands.
        const IntegerType* i = IntegerType::cast(aNode->type());
        // Only the width is compared, not the signedness: modulo 2^n the bits of a sum are the
        // same for signed and unsigned operands, so a cast between the two may be looked through.
        return i && i->numBits() == fNbits && PeepholeTools::hasSimpleMathModes(aNode) &&
               !(aNode->flags() & Node::kOverflowCheck);
    }
    case CORE_CONST:
        return IntegerType::isa(aNode->type());
    default:
        return false;
    }
}

// Compares a cast with the expression that uses it. castTerms gives new casts the root's modes, so
// a cast that overflows or rounds differently from its user has to stay whole. Without a typed
// user there is nothing to conflict with.
bool PlusMinusAssoc::sameModesAsParent(Expr* aExpr) const {
    Expr* parent = Expr::cast(aExpr->outData());
    if (!parent || !parent->type())
        return true;
    const MathModes& a = aExpr->mathModes();
    const MathModes& b = parent->mathModes();
    return a.fOverflow == b.fOverflow && a.fRounding == b.fRounding;
}

// Breaks aExpr into one or two signed terms, going through casts and negations but only one sum or
// difference deep. For (a + b) + c the terms are a + b and c. What cannot be broken up comes back
// as a single positive term.
void PlusMinusAssoc::split(Expr* aExpr, Term& aOut1, Term& aOut2) const {
    aOut1 = Term();
    aOut2 = Term();
    Expr* e = aExpr;
    if (isTerm(e)) {
        for (;;) {
            const int op = e->op();
            if (op == CORE_ADD) {
                aOut1 = {false, Expr::cast(e->inData(0))};
                aOut2 = {false, Expr::cast(e->inData(1))};
                return;
            }
            if (op == CORE_MINUS) {
                aOut1 = {false, Expr::cast(e->inData(0))};
                aOut2 = {true, Expr::cast(e->inData(1))};
                return;
            }
            if (op == CORE_UMINUS) {
                // The minus is spread over both inner terms: -(a - b) first gives +a and -b, then
                // -a and +b.
                split(Expr::cast(e->inData(0)), aOut1, aOut2);
                aOut1.negate = !aOut1.negate;
                aOut2.negate = !aOut2.negate;
                return;
            }
            if (op == CORE_CAST) {
                // Leaving the loop here makes the cast itself the term, with its operand
                // untouched.
                if (!sameModesAsParent(e))
                    break;
                e = Expr::cast(e->inData(0));
                if (isTerm(e))
                    continue;
                break;
            }
            if (op == CORE_CONST)
                break;
            client_assertion_failed(kSource, __LINE__, "false");
            break;
        }
    }
    // After casts were skipped, e is the operand beneath them and may have another type than the
    // root, which castTerms puts right later.
    aOut1 = {false, e};
    aOut2 = Term();
}

// Decides whether a rewrite is needed. This is what stops the rule from firing again on its own
// result, so a change to the shape buildSum makes must be matched here.
bool PlusMinusAssoc::isCanonical(const Term* aTerms) const {
    if (!aTerms[0].expr)
        return true;
    // A leading minus can go if some later positive term may be evaluated first, as -a + b can
    // become b - a.
    if (aTerms[0].negate)
        for (int i = 1; i < kMaxTerms; ++i)
            if (aTerms[i].expr && !aTerms[i].negate && !aTerms[i].expr->hasSideEffects())
                return false;
    // A term in slot 3 means the second operand is itself a sum, as in a + (b + c). buildSum makes
    // that (a + b) + c.
    if (aTerms[3].expr && !isConstTerm(aTerms[0]))
        return false;
    int constants = 0;
    bool misplaced = false;
    bool lastIsZero = false;
    for (int i = 0; i < kMaxTerms; ++i) {
        if (!isConstTerm(aTerms[i]))
            continue;
        ++constants;
        // An odd slot is the inner end of an operand, as 5 is in (x + 5) + y or x + (y + 5). In an
        // even slot the constant is misplaced if its partner follows, as in x + (5 + y).
        if (i % 2 == 1 || (i < 3 && aTerms[i + 1].expr))
            misplaced = true;
        lastIsZero = isZeroTerm(i, aTerms);
    }
    if (!constants)
        return true;
    if (constants > 1 || misplaced)
        return false;
    // A lone zero still calls for a rewrite, in which foldConstants drops it.
    return !lastIsZero;
}

// Takes the modes from the users of the terms, as those are the operations being regrouped. Fails
// when two users differ or when no term has a typed user.
bool PlusMinusAssoc::commonMathModes(const Term* aTerms, MathModes& aOut) const {
    const MathModes* first = nullptr;
    for (int i = 0; i < kMaxTerms; ++i) {
        if (!aTerms[i].expr)
            continue;
        Expr* parent = Expr::cast(aTerms[i].expr->outData());
        if (!parent || !parent->type())
            continue;
        if (!first)
            first = &parent->mathModes();
        else if (!first->equals(parent->mathModes()))
            return false;
    }
    if (!first)
        return false;
    aOut = *first;
    return true;
}

// Without a folded value, aIndex must name a constant term with a quasi-numeric value.
// canonicalize turns away other constants before this is called.
FXP::DataValue PlusMinusAssoc::valueOf(int aIndex, const Term* aTerms) const {
    if (fFolded[aIndex].changed)
        return fFolded[aIndex].value;
    const QuasiNumericConst* q = QuasiNumericConst::cast(ConstExpr::cast(aTerms[aIndex].expr)->value());
    return q->fxpValue();
}

// Merges the constants from left to right into the last of them, then moves the result behind the
// other terms. Only the local terms and fFolded change here, so an exception from the arithmetic
// leaves the IR intact.
void PlusMinusAssoc::foldConstants(Term* aTerms, FXP::MathControl& aControl) {
    int k = 0;
    while (k < kMaxTerms && !isConstTerm(aTerms[k]))
        ++k;
    if (k < kMaxTerms) {
        for (int j = k + 1; j < kMaxTerms; ++j) {
            if (!isConstTerm(aTerms[j]))
                continue;
            const FXP::DataValue vk = valueOf(k, aTerms);
            const FXP::DataValue vj = valueOf(j, aTerms);
            FXP::DataValue r;
            // Equal signs add the magnitudes. With unequal signs the smaller value is taken from
            // the larger and the sign of the larger wins: +3 and -5 give 5 - 3 = 2 with the minus
            // kept, +5 and -3 give 2 with a plus.
            if (aTerms[k].negate == aTerms[j].negate)
                r = vj.add(fxpType(), vk, aControl);
            else if (vk.isLessThanOrEqual(vj))
                r = vj.minus(fxpType(), vk, aControl);
            else {
                r = vk.minus(fxpType(), vj, aControl);
                aTerms[j].negate = aTerms[k].negate;
            }
            aTerms[k] = Term();
            fFolded[k] = Folded();
            setValue(j, r);
            k = j;
        }
        // The constant goes to the last present place.
        for (int m = k + 1; m < kMaxTerms; ++m) {
            if (!aTerms[m].expr)
                continue;
            // Swapping with one present term after another keeps the order of the rest: 5, a, b
            // becomes a, 5, b and then a, b, 5.
            std::swap(aTerms[k], aTerms[m]);
            std::swap(fFolded[k], fFolded[m]);
            k = m;
        }
    }
    if (k >= kMaxTerms)
        return;
    int n = 0;
    for (int i = 0; i < kMaxTerms; ++i)
        n += aTerms[i].expr ? 1 : 0;
    if (n < 1)
        client_assertion_failed(kSource, __LINE__, "n >= 1");
    const FXP::DataValue v = valueOf(k, aTerms);
    // A zero goes only if another term remains. As the sole term it must stay, or buildSum would
    // have nothing to return.
    if (v.isZero() && n > 1) {
        aTerms[k] = Term();
        fFolded[k] = Folded();
        return;
    }
    // A sole constant takes its minus into the value: 2 - 6 folds to 4 under a minus and becomes
    // -4. Beside other terms a negative value hands its sign to the term, so x + -3 becomes x - 3.
    if ((n == 1 && aTerms[k].negate) || v.isNegative()) {
        setValue(k, v.uminus(fxpType(), aControl));
        aTerms[k].negate = !aTerms[k].negate;
    } else if (!aTerms[k].expr->type()->equals(fType)) {
        // Converting the value here lets applyFolded give the constant the root's type, so
        // castTerms need not wrap it in a cast.
        setValue(k, v.convert(fxpType(), aControl));
    }
}

// Writes the folded values into their constant expressions, once nothing can fail any more.
void PlusMinusAssoc::applyFolded(Term* aTerms) {
    for (int i = 0; i < kMaxTerms; ++i) {
        if (!aTerms[i].expr || !fFolded[i].changed)
            continue;
        ConstExpr* c = ConstExpr::cast(aTerms[i].expr);
        c->setValue(
            fEnv->cf()->quasiNumericConst(fType, fFolded[i].value, nullptr, ConstFactory::defaultMathMode()));
        c->setType(fType);
    }
}

// Puts back the conversions that split looked through, straight to the root's type. Terms already
// of that type are left alone.
void PlusMinusAssoc::castTerms(Term* aTerms) {
    for (int i = 0; i < kMaxTerms; ++i) {
        Expr* t = aTerms[i].expr;
        if (!t || t->type()->equals(fType))
            continue;
        CastExpr* cast = fEnv->nf()->castExpr(t, fType);
        cast->setMathModes(fRoot->mathModes());
        deriveTag(cast, fRoot);
        aTerms[i].expr = cast;
    }
}

// A null aRhs asks for the unary form of aOp.
Expr* PlusMinusAssoc::node(int aOp, Expr* aLhs, Expr* aRhs) {
    Expr* e = aRhs ? fEnv->nf()->binaryExpr(aOp, aLhs, aRhs, fType) : fEnv->nf()->unaryExpr(aOp, aLhs, fType);
    e->setType(fType);
    e->setMathModes(fRoot->mathModes());
    deriveTag(e, fRoot);
    return e;
}

// Builds a left-leaning chain from the present terms. The value so far is acc, or -acc while
// negated is set, so a leading minus is carried along until a positive term can absorb it.
Expr* PlusMinusAssoc::buildSum(const Term* aTerms) {
    int i = 0;
    while (i < kMaxTerms && !aTerms[i].expr)
        ++i;
    if (i >= kMaxTerms) {
        client_assertion_failed(kSource, __LINE__, "i < aN");
        return nullptr;
    }
    Expr* acc = aTerms[i].expr;
    bool negated = aTerms[i].negate;
    for (++i; i < kMaxTerms; ++i) {
        const Term& t = aTerms[i];
        if (!t.expr)
            continue;
        if (t.negate == negated)
            acc = node(CORE_ADD, acc, t.expr);
        else if (t.negate)
            acc = node(CORE_MINUS, acc, t.expr);
        else if (!t.expr->hasSideEffects()) {
            // -acc + t becomes t - acc. This evaluates t before acc, hence the test for side
            // effects.
            acc = node(CORE_MINUS, t.expr, acc);
            negated = false;
        } else
            acc = node(CORE_MINUS, acc, t.expr);
    }
    // Reached with the sign still pending when no later term could absorb it: -a - b becomes -(a +
    // b). If b has effects, -a + b becomes -(a - b), which keeps a in front.
    if (negated)
        acc = node(CORE_UMINUS, acc, nullptr);
    return acc;
}

// Returns the new expression, or null with the IR unchanged. For (x + 3) - (y - 5) the terms are
// x, +3, -y and +5; the constants fold to 8 and the result is (x - y) + 8.
Expr* PlusMinusAssoc::canonicalize() {
    if (!init())
        return nullptr;
    Term t1, t2;
    split(fRoot, t1, t2);
    // A root with a single term, such as the negation of a plain variable, has nothing to reorder.
    if (!t1.expr || !t2.expr)
        return nullptr;
    Term terms[kMaxTerms];
    split(t1.expr, terms[0], terms[1]);
    // The sign of the outer term applies to both of its parts.
    if (t1.negate)
        terms[0].negate = !terms[0].negate, terms[1].negate = !terms[1].negate;
    split(t2.expr, terms[2], terms[3]);
    if (t2.negate)
        terms[2].negate = !terms[2].negate, terms[3].negate = !terms[3].negate;
    // A constant seen through a cast must be an integer: folding a fraction by sign and magnitude would
    // round it the other way (floor(-x) is not -floor(x)), and the cast's own rounding would be lost.
    for (const Term& t : terms)
        if (isConstTerm(t) &&
            (!NumericConst::isa(ConstExpr::cast(t.expr)->value()) || !IntegerType::isa(t.expr->type())))
            return nullptr;
    // Must follow the check of the constants above, because it reads their values.
    if (isCanonical(terms))
        return nullptr;
    MathModes modes;
    modes.fOverflow = OverflowWrap;
    modes.fRounding = RoundFloor;
    // The casts put back take the root's modes: they must be the terms' modes.
    if (!commonMathModes(terms, modes) || !modes.equals(fRoot->mathModes()))
        return nullptr;
    const std::optional<FXP::MathMode> mode = fxpMathModeOf(modes);
    if (!mode)
        return nullptr;
    FXP::MathControl control(FixptConstructionFacade::targetProperties(fEnv->ctx()), *mode);
    try {
        foldConstants(terms, control);
    } catch (const fl::except::IMsgIDException&) {
        return nullptr;
    }
    // This is the first change to the IR, so checks that can still refuse belong above it. It also
    // has to precede castTerms, which would otherwise see the constants' old types and wrap them.
    applyFolded(terms);
    castTerms(terms);
    return buildSum(terms);
}

// False as soon as one expression or its type is missing.
bool typesEqual(std::initializer_list<const Expr*> aExprs) {
    const Type* first = nullptr;
    for (const Expr* e : aExprs) {
        if (!e || !e->type())
            return false;
        if (!first)
            first = e->type();
        else if (!e->type()->equals(first))
            return false;
    }
    return true;
}

// Whether aNode may split into terms or be a constant one.
bool mayAddTerms(const Node* aNode) {
    if (!aNode)
        return false;
    const int op = aNode->op();
    // The class test also catches constant nodes whose op is not CORE_CONST.
    return op == CORE_ADD || op == CORE_MINUS || op == CORE_UMINUS || op == CORE_CAST || op == CORE_CONST ||
           ConstExpr::isa(aNode);
}

// An integer constant that is not zero: after a term that splits no further, the last term of a
// canonical sum or difference.
bool isNonZeroIntConst(const Node* aNode) {
    const ConstExpr* c = ConstExpr::cast(aNode);
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    __int128 n = 0;
    // If smallIntegerOf cannot give the value the answer is false, which only sends the expression
    // through the full analysis.
    return q && smallIntegerOf(q, n) && n != 0;
}

} // namespace

Expr* plus_minus_assoc_canonicalize(PHC_Env* aEnv, Expr* aExpr) {
    // A sum or difference whose first operand is neither a sum, difference, negation, cast nor
    // constant is one term and then the second: canonical already where that is another such term or a
    // constant other than zero (one constant, in last place).
    const int op = aExpr->op();
    // For a plain variable x, x + 7 stops here without any splitting, while x + 0 goes on and is
    // reduced to x.
    if ((op == CORE_ADD || op == CORE_MINUS) && !mayAddTerms(aExpr->inData(0)) &&
        (!mayAddTerms(aExpr->inData(1)) || isNonZeroIntConst(aExpr->inData(1))))
        return nullptr;
    PlusMinusAssoc assoc(aEnv, aExpr);
    return assoc.canonicalize();
}

// Turns a + -b into a - b and a - -b into a + b. The four types must be equal because no cast is
// added.
Expr* plus_minus_assoc_plus_uminus(PHC_Env* aEnv, Expr* aExpr) {
    const bool isAdd = AddExpr::isa(aExpr);
    if (!isAdd && !MinusExpr::isa(aExpr)) {
        client_assertion_failed(kSource, __LINE__, "CG::AddExpr::isa(aExpr) || CG::MinusExpr::isa(aExpr)");
        return nullptr;
    }
    Expr* a = Expr::cast(aExpr->inData(0));
    Expr* u = Expr::cast(aExpr->inData(1));
    if (!a || !u || !UnaryMinusExpr::isa(u))
        return nullptr;
    PlusMinusAssoc assoc(aEnv, aExpr);
    if (!assoc.init())
        return nullptr;
    Expr* b = Expr::cast(u->inData(0));
    // Testing both nodes with isTerm keeps out operations whose overflow is checked at run time,
    // where dropping the negation could lose a report.
    if (!b || !assoc.isTerm(aExpr) || !assoc.isTerm(u) || !typesEqual({aExpr, a, u, b}))
        return nullptr;
    // b has been read from u by now; the node is removed only after the last test that can refuse.
    PeepholeTools::deleteShallow(u);
    Expr* r = aEnv->nf()->binaryExpr(isAdd ? CORE_MINUS : CORE_ADD, a, b, aExpr->type());
    r->setType(aExpr->type());
    return r;
}

// The caller must pass a negation, as only the operand's kind is tested here. The inner operand is
// returned itself, with no new node, so its type has to equal that of aExpr.
Expr* plus_minus_assoc_uminus_uminus(PHC_Env* aEnv, Expr* aExpr) {
    PlusMinusAssoc assoc(aEnv, aExpr);
    if (!assoc.init())
        return nullptr;
    Expr* u = Expr::cast(aExpr->inData(0));
    if (!u || !UnaryMinusExpr::isa(u))
        return nullptr;
    Expr* b = Expr::cast(u->inData(0));
    if (!b || !assoc.isTerm(aExpr) || !assoc.isTerm(u) || !typesEqual({aExpr, u, b}))
        return nullptr;
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteShallow(u);
    return b;
}

} // namespace CG::peephole
