#pragma once
// The tables the parser and the printer share, so that what one writes the other reads.

#include <array>
#include <cstring>

#include "voxr/cfg/mathmodes.hpp"
#include "voxr/cfg/op.hpp"

namespace CG::tyxoTest::syntax {

// Infix operators with their precedence (higher binds tighter); relations and logic give bool.
struct Infix {
    const char* fToken;
    int fOp;
    int fPrec;
    bool fBoolResult;
};
inline constexpr Infix kInfix[] = {
    {"||", CORE_LOGICAL_OR, 1, true},    {"&&", CORE_LOGICAL_AND, 2, true},
    {"|", CORE_BIT_OR, 3, false},        {"^", CORE_BIT_XOR, 4, false},
    {"&", CORE_BIT_AND, 5, false},       {"==", CORE_EQ, 6, true},
    {"!=", CORE_NE, 6, true},            {"<", CORE_LT, 7, true},
    {"<=", CORE_LE, 7, true},            {">", CORE_GT, 7, true},
    {">=", CORE_GE, 7, true},            {"<<", CORE_SHIFT_LEFT, 8, false},
    {">>", CORE_SHIFT_RIGHT, 8, false},  {">>>", CORE_SHIFT_RIGHT_LOGICAL, 8, false},
    {"+", CORE_ADD, 9, false},           {"-", CORE_MINUS, 9, false},
    {"*", CORE_MUL, 10, false},          {"/", CORE_DIV, 10, false},
    {"%", CORE_MOD, 10, false},
};
inline constexpr int kUnaryPrec = 11;

inline const Infix* infixByToken(const char* aTok) {
    for (const Infix& i : kInfix)
        if (std::strcmp(i.fToken, aTok) == 0)
            return &i;
    return nullptr;
}
inline const Infix* infixByOp(int aOp) {
    for (const Infix& i : kInfix)
        if (i.fOp == aOp)
            return &i;
    return nullptr;
}

// Prefix operators: "-" negates, "!" gives bool, "~" complements.
struct Prefix {
    const char* fToken;
    int fOp;
    bool fBoolResult;
};
inline constexpr Prefix kPrefix[] = {{"-", CORE_UMINUS, false}, {"!", CORE_LOGICAL_NOT, true}, {"~", CORE_BIT_NOT, false}};

// Math-mode words of the generic form; defaults (wrap, floor, no breaks) are not written.
struct ModeWord {
    const char* fWord;
    int fOverflow;  // -1: not an overflow word
    int fRounding;  // -1: not a rounding word
    int fBreak;     // 1 break on overflow, 2 break on division by zero
};
inline constexpr ModeWord kModeWords[] = {
    {"sat", OverflowSaturate, -1, 0}, {"plain", OverflowPlain, -1, 0}, {"wrap", OverflowWrap, -1, 0},
    {"zero", -1, RoundZero, 0},       {"nearest", -1, RoundNearest, 0}, {"ceil", -1, RoundCeiling, 0},
    {"floor", -1, RoundFloor, 0},     {"simplest", -1, RoundSimplest, 0}, {"round", -1, RoundRound, 0},
    {"convergent", -1, RoundConvergent, 0}, {"brk_ovf", -1, -1, 1}, {"brk_div0", -1, -1, 2},
};

// The word a generic node is written with: the label of the operation when it is a word that no
// other operation uses, else the enumerator ("CORE_SHIFT_RIGHT_ARITH").
inline bool isWordLabel(const char* aLabel) {
    if (!aLabel || !*aLabel || std::strcmp(aLabel, "Unknown") == 0)
        return false;
    for (const char* p = aLabel; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' || (p != aLabel && *p >= '0' && *p <= '9')))
            return false;
    int uses = 0;
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
        uses += std::strcmp(opLabel(op), aLabel) == 0;
    return uses == 1;
}
inline const char* opWord(int aOp) {
    // Worked out once for the table; codes outside it have no word of their own.
    static const auto words = [] {
        std::array<const char*, kLastCoreOp - kFirstCoreOp + 1> w{};
        for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op)
            w[op - kFirstCoreOp] = isWordLabel(opLabel(op)) ? opLabel(op) : opName(op);
        // The nodes of SSA form have no label; the text gives them short words of their own.
        w[CORE_SSA_PHI - kFirstCoreOp] = "phi";
        w[CORE_MATRIX_UPDATE - kFirstCoreOp] = "mupdate";
        return w;
    }();
    if (aOp < kFirstCoreOp || aOp > kLastCoreOp)
        return opName(aOp) ? opName(aOp) : "CORE_NONE";
    return words[aOp - kFirstCoreOp];
}
// The operation a word names (label word or enumerator), or 0.
inline int opByWord(const char* aWord) {
    for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op) {
        const char* name = opName(op);
        if ((name && std::strcmp(name, aWord) == 0) || std::strcmp(opWord(op), aWord) == 0)
            return op;
    }
    return 0;
}

} // namespace CG::tyxoTest::syntax

#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace CG::tyxoTest::syntax {

// The block-diagram result marker ("result" on a parameter and on its function): the tag of value 1
// of the context's handler of that kind. A context without the handler marks nothing.
inline bool isResultMarked(const CG_Obj* aObj) {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    const auto* h = ctx ? dynamic_cast<const TagHandlerForDrevant*>(ctx->handlerRegistry()->handler(Tag::DREVANT))
                        : nullptr;
    return h && h->valueOf(aObj) == TagDrevant::DREVANT_RESULT_PARAM;
}
inline void markResult(CG_Obj* aObj) {
    if (TagHandlerForDrevant* h = aObj ? TagHandlerForDrevant::ensure(aObj->ctx()) : nullptr)
        h->putValue(aObj, TagDrevant::DREVANT_RESULT_PARAM);
}

// The type a node written in its short form (operator, read, call ...) gets: the type checker's when
// it derives one, else the operator's own rule. The parser gives it, and the printer writes the short
// form only for nodes that have it, so the two agree on every node.
class Typing {
  public:
    explicit Typing(CG_Ctx* aCtx) : fTypes(aCtx), fChecker(aCtx, &fTypes) {}
    TypeFactory& types() { return fTypes; }

    Type* shortType(const Expr* aExpr) {
        Expr* e = const_cast<Expr*>(aExpr);
        if (fChecker.derivesType(e))
            if (Type* t = fChecker.expectedType(e))
                return t;
        return ownRule(e);
    }

  private:
    Type* operand(const Expr* aExpr, int aSlot) {
        const Node* n = aExpr->inData(aSlot);
        return n ? n->type() : nullptr;
    }
    Type* ownRule(const Expr* aExpr) {
        const int op = aExpr->op();
        if (const Infix* in = infixByOp(op))
            return in->fBoolResult ? fTypes.boolType() : operand(aExpr, 0);
        for (const Prefix& p : kPrefix)
            if (p.fOp == op)
                return p.fBoolResult ? fTypes.boolType() : operand(aExpr, 0);
        switch (op) {
        case CORE_DEREF: {
            const PointerType* p = PointerType::cast(operand(aExpr, 0));
            return p ? p->base() : nullptr;
        }
        case CORE_ASSIGN: return operand(aExpr, 1);
        case CORE_CONDITIONAL: return operand(aExpr, 1);
        case CORE_MATRIX_VECTOR: return operand(aExpr, 0);
        case CORE_CALL: {
            const ConstExpr* c = ConstExpr::cast(aExpr->inData(0));
            const Fcn* f = c ? Fcn::cast(c->value()) : nullptr;
            return f && f->numOutputs() ? f->outputVar(0)->type() : fTypes.voidType();
        }
        default: return aExpr->type();
        }
    }
    TypeFactory fTypes;
    CoreDomainTypeChecker fChecker;
};

} // namespace CG::tyxoTest::syntax

namespace CG::tyxoTest::syntax {

// Attributes a node keeps beside its type, modes and operands, written name=value in the generic
// form when they differ from a new node's. One line per attribute.
struct Attr {
    const char* fName;
    bool fIsDouble;
    double fDefault;
    bool (*fApplies)(const Node*);
    double (*fGet)(const Node*);
    void (*fSet)(Node*, double);
};
inline StaticBoundsCheckExpr* asBounds(Node* aNode) { return static_cast<StaticBoundsCheckExpr*>(aNode); }
inline DesignRangeCheckExpr* asRange(Node* aNode) { return static_cast<DesignRangeCheckExpr*>(aNode); }
inline const StaticBoundsCheckExpr* asBounds(const Node* aNode) { return static_cast<const StaticBoundsCheckExpr*>(aNode); }
inline const DesignRangeCheckExpr* asRange(const Node* aNode) { return static_cast<const DesignRangeCheckExpr*>(aNode); }

inline const Attr kAttrs[] = {
    // A check is built as its kind's class, so the parser reads the kind before it makes the node.
    {"kind", false, 0, [](const Node* n) { return CheckExpr::isa(n); },
     [](const Node* n) { return double(CheckExpr::cast(n)->checkKind()); }, [](Node*, double) {}},
    {"lo", false, 0, [](const Node* n) { return StaticBoundsCheckExpr::isa(n); },
     [](const Node* n) { return double(asBounds(n)->getLoBound()); },
     [](Node* n, double v) { asBounds(n)->setBounds((long long)v, asBounds(n)->getHiBound()); }},
    {"hi", false, 0, [](const Node* n) { return StaticBoundsCheckExpr::isa(n); },
     [](const Node* n) { return double(asBounds(n)->getHiBound()); },
     [](Node* n, double v) { asBounds(n)->setBounds(asBounds(n)->getLoBound(), (long long)v); }},
    // The sub-kind of an instrumentation check: a numeric constant in auxiliary slot 1, an int32 one
    // for a whole number (as the instrumenting client makes them).
    {"sub", true, 0, [](const Node* n) { return CheckExpr::isa(n) && CheckExpr::cast(n)->checkKind() == CG_CHECK_AUTOVERIFIER; },
     [](const Node* n) {
         const QuasiNumericConst* c = QuasiNumericConst::cast(static_cast<CG_Obj*>(n->aux(1)));
         return c ? c->toDoubleDeprecated() : 0.0;
     },
     [](Node* n, double v) {
         ConstFactory consts(n->ctx());
         const bool whole = v >= -2147483648.0 && v <= 2147483647.0 && v == static_cast<double>(static_cast<int>(v));
         n->setAux(1, whole ? static_cast<Const*>(consts.signedInt32Const(static_cast<int>(v)))
                            : static_cast<Const*>(consts.doubleConst(v)));
     }},
    {"min", true, 0, [](const Node* n) { return DesignRangeCheckExpr::isa(n); },
     [](const Node* n) { return asRange(n)->getMinValue(); }, [](Node* n, double v) { asRange(n)->setMinValue(v); }},
    {"max", true, 0, [](const Node* n) { return DesignRangeCheckExpr::isa(n); },
     [](const Node* n) { return asRange(n)->getMaxValue(); }, [](Node* n, double v) { asRange(n)->setMaxValue(v); }},
    {"derived", false, 0, [](const Node* n) { return DesignRangeCheckExpr::isa(n); },
     [](const Node* n) { return double(asRange(n)->isDerived()); }, [](Node* n, double v) { asRange(n)->setDerived(v != 0); }},
    {"effects", false, 0, [](const Node* n) { return CheckExpr::isa(n); },
     [](const Node* n) { return double(CheckExpr::cast(n)->isMarkedHasSideEffects()); },
     [](Node* n, double v) { CheckExpr::cast(n)->setMarkedHasSideEffects(v != 0); }},
    {"field", false, -1, [](const Node* n) { return StructMemberExpr::isa(n); },
     [](const Node* n) { return double(StructMemberExpr::cast(n)->fieldIndex()); },
     [](Node* n, double v) { StructMemberExpr::cast(n)->setFieldIndex(int(v)); }},
    {"protect", false, 0, [](const Node* n) { return DivideExpr::isa(n); },
     [](const Node* n) { return double(DivideExpr::cast(n)->divExceptionProtectionMode()); },
     [](Node* n, double v) { DivideExpr::cast(n)->setDivExceptionProtectionMode(int(v)); }},
    {"dim", false, 0, [](const Node* n) { return AbstractMatrixCatExpr::isa(n); },
     [](const Node* n) { return double(AbstractMatrixCatExpr::cast(n)->dimension()); },
     [](Node* n, double v) { AbstractMatrixCatExpr::cast(n)->setDimension(int(v)); }},
    // Run-time checks the front end asks for on an operation (node flags).
    {"ovf_check", false, 0, [](const Node* n) { return Expr::isa(n); },
     [](const Node* n) { return double(n->flagsTest(Node::kOverflowCheck)); },
     [](Node* n, double v) { v != 0 ? n->setFlags(Node::kOverflowCheck) : n->clearFlags(Node::kOverflowCheck); }},
    {"div0_check", false, 0, [](const Node* n) { return Expr::isa(n); },
     [](const Node* n) { return double(n->flagsTest(Node::kDivByZeroCheck)); },
     [](Node* n, double v) { v != 0 ? n->setFlags(Node::kDivByZeroCheck) : n->clearFlags(Node::kDivByZeroCheck); }},
    // Statement attributes, written in angle brackets after the statement's word.
    {"sharing", false, 0, [](const Node* n) { return ParallelVarClassifierStmt::isa(n); },
     [](const Node* n) { return double(ParallelVarClassifierStmt::cast(n)->getClassification()); },
     [](Node* n, double v) { ParallelVarClassifierStmt::cast(n)->setClassification(int(v)); }},
    {"explicit", false, 0, [](const Node* n) { return ParallelForEntryStmt::isa(n); },
     [](const Node* n) { return double(ParallelForEntryStmt::cast(n)->isExplicitlyParallelLoop()); },
     [](Node* n, double v) { ParallelForEntryStmt::cast(n)->setExplicitlyParallelLoop(v != 0); }},
    {"sliced", false, 0, [](const Node* n) { return ParallelForEntryStmt::isa(n); },
     [](const Node* n) { return double(ParallelForEntryStmt::cast(n)->isParforMode()); },
     [](Node* n, double v) { ParallelForEntryStmt::cast(n)->setParforMode(v != 0); }},
    {"bypass", false, 0, [](const Node* n) { return ParallelForEntryStmt::isa(n); },
     [](const Node* n) { return double(ParallelForEntryStmt::cast(n)->isBypassDependence()); },
     [](Node* n, double v) { ParallelForEntryStmt::cast(n)->setBypassDependence(v != 0); }},
    {"processed", false, 0, [](const Node* n) { return ParallelForEntryStmt::isa(n); },
     [](const Node* n) { return double(ParallelForEntryStmt::cast(n)->processedDependence()); },
     [](Node* n, double v) { ParallelForEntryStmt::cast(n)->setProcessedDependence(v != 0); }},
    {"ordered", false, 0, [](const Node* n) { return ParallelForEntryStmt::isa(n); },
     [](const Node* n) { return double(ParallelForEntryStmt::cast(n)->isOrderedLoop()); },
     [](Node* n, double v) { ParallelForEntryStmt::cast(n)->setOrderedLoop(v != 0); }},
    {"outputs", false, 0, [](const Node* n) { return MultiOutputCallExpr::isa(n); },
     [](const Node* n) { return double(MultiOutputCallExpr::cast(n)->numOutputs()); },
     [](Node* n, double v) { MultiOutputCallExpr::cast(n)->setNumOutputs(int(v)); }},
};

} // namespace CG::tyxoTest::syntax

namespace CG::tyxoTest::syntax {

// Attributes of a variable, written in brackets after its type and initial value.
struct VarAttr {
    const char* fWord;
    bool (Var::*fGet)() const;
    void (Var::*fSet)(bool);
};
inline constexpr VarAttr kVarAttrs[] = {
    {"readonly", &Var::isReadOnly, &Var::setReadOnly},       {"const_in_c", &Var::isConstInC, &Var::setConstInC},
    {"static_const", &Var::isStaticConst, &Var::setStaticConst}, {"static", &Var::isStaticStorage, &Var::setStaticStorage},
    {"temp", &Var::isTemp, &Var::setIsTemp},                 {"auto", &Var::isAuto, &Var::setIsAuto},
    {"aliased", &Var::isAliasFlagSet, &Var::setAliasFlag},   {"alias_safe", &Var::isAliasSafe, &Var::setAliasSafe},
};

} // namespace CG::tyxoTest::syntax
