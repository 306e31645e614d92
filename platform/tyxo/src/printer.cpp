// The printer of the expression test language. Expressions print in their short form (operators,
// reads as names, literals) when parsing that form gives back the same node, type and math modes;
// anything else prints in the generic form word<type, modes>(operands), so every node prints.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "syntax.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/ootag.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
namespace tyxoTest {
namespace {

bool isIdent(const char* aName) {
    if (!aName || !*aName)
        return false;
    for (const char* p = aName; *p; ++p)
        if (!(std::isalpha(static_cast<unsigned char>(*p)) || *p == '_' || (p != aName && std::isdigit(static_cast<unsigned char>(*p)))))
            return false;
    return std::string(aName) != "_";
}
std::string name(const char* aName) {
    if (isIdent(aName))
        return aName;
    return std::string("`") + (aName ? aName : "") + "`";
}

// The shortest text that reads back as aValue, with ".0" where it would otherwise read as an integer.
template <class F> std::string shortestText(F aValue) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, aValue);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".en") == std::string::npos)
        s += ".0";
    return s;
}

std::string num(double aValue) {
    // The sign of a NaN is kept: folded intrinsics give the NaN with the sign bit set.
    if (std::isnan(aValue))
        return std::signbit(aValue) ? "-nan" : "nan";
    if (std::isinf(aValue))
        return aValue < 0 ? "-inf" : "inf";
    return shortestText(aValue);
}
std::string numf(float aValue) {
    if (std::isnan(aValue) || std::isinf(aValue))
        return num(aValue);
    return shortestText(aValue);
}

std::string quote(const char* aText) {
    std::string s = "\"";
    for (const char* p = aText ? aText : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            s += '\\', s += *p;
        else if (*p == '\n')
            s += "\\n";
        else if (*p == '\t')
            s += "\\t";
        else
            s += *p;
    }
    return s + "\"";
}

TypeFactory* gTypes = nullptr; // set by the printer for the duration of a print

std::string typeTextOf(const Type* aType);
std::string typeText(const Type* aType);
std::string typedConstText(const Const* aConst);

// "name" or "name, kind" of a method's owner (ordinary is the default kind).
std::string ownerText(const Type* aOwner, MethodKind aKind) {
    return typeText(aOwner) + (aKind != MethodKind::Ordinary ? std::string(", ") + cg_method_kind_name(aKind) : "");
}

// A type, wrapped in oo<...> when it carries an object-oriented tag (the tag belongs to the type
// object, so it is written wherever the type is).
std::string typeText(const Type* aType) {
    const OOTag* oo = aType ? OOTagHandler::tagOf(aType) : nullptr;
    if (!oo || (!oo->hasFieldVisibilities() && !oo->owningType()))
        return typeTextOf(aType);
    std::string s = "oo<" + typeTextOf(aType);
    for (int i = 0; oo->hasFieldVisibilities() && i < oo->fieldVisibilities().size(); ++i)
        s += std::string(", ") + cg_visibility_name(oo->fieldVisibilities()[i]);
    if (oo->owningType())
        s += ", owner<" + ownerText(oo->owningType(), oo->methodKind()) + ">";
    return s + ">";
}

std::string typeTextOf(const Type* aType, bool aExportShown);
std::string typeTextOf(const Type* aType) {
    return typeTextOf(aType, false);
}

// aExportShown: the "exported<...>" around this type is written already.
std::string typeTextOf(const Type* aType, bool aExportShown) {
    KRAV_ON_DEEP_STACK(typeTextOf(aType, aExportShown));
    if (!aType)
        return "_";
    if (aType->isExported() && !aExportShown)
        return "exported<" + typeTextOf(aType, true) + ">";
    Type* t = const_cast<Type*>(aType);
    if (gTypes && aType->qualifiers()) {
        std::string inner = typeText(gTypes->withQualifiers(t, 0));
        if (aType->isVolatile())
            inner = "volatile<" + inner + ">";
        if (aType->isReadOnly())
            inner = "readonly<" + inner + ">";
        return inner;
    }
    const int k = aType->kind();
    const bool nameInSyntax = k == TypeKind::Struct || k == TypeKind::Enum || k == TypeKind::Union || k == TypeKind::Class ||
                              k == TypeKind::Unknown || k == TypeKind::Gpu;
    if (gTypes && aType->name() && !nameInSyntax)
        return "named<" + name(aType->name()) + ", " + typeText(gTypes->renamed(t, nullptr)) + ">";
    switch (aType->kind()) {
    case TypeKind::Bool: return "bool";
    case TypeKind::Char: return "char";
    case TypeKind::Double: return "double";
    case TypeKind::Single: return "single";
    case TypeKind::Void: return "void";
    case TypeKind::String: return "string";
    case TypeKind::SignedInteger:
    case TypeKind::UnsignedInteger: {
        auto* t = static_cast<const IntegerType*>(aType);
        return (t->isSigned() ? "int" : "uint") + std::to_string(t->numBits());
    }
    case TypeKind::Complex: return "complex<" + typeText(static_cast<const ComplexType*>(aType)->base()) + ">";
    case TypeKind::Pointer: return "ptr<" + typeText(static_cast<const PointerType*>(aType)->base()) + ">";
    case TypeKind::Fixpt: {
        auto* t = static_cast<const FixptType*>(aType);
        std::string s = std::string("fixpt<") + (t->isSigned() ? "s" : "u") + ", " + std::to_string(t->numBits()) +
                        ", " + std::to_string(t->exponent());
        if (t->slopeAdjustmentFactor() != 1 || t->bias() != 0)
            s += ", " + num(t->slopeAdjustmentFactor()) + ", " + num(t->bias());
        return s + ">";
    }
    case TypeKind::StaticMatrix: {
        auto* t = static_cast<const StaticMatrixType*>(aType);
        std::string s = "matrix<" + typeText(t->base());
        for (int i = 0; i < t->numDimensions(); ++i) {
            Size64 d = t->dimensionSize(i);
            s += d.isKnown() ? ", " + std::to_string(static_cast<long long>(d.toInt64())) : ", ?";
        }
        if (!t->isColumnMajor())
            s += ", rowmajor";
        return s + ">";
    }
    case TypeKind::Reference: return "ref<" + typeText(static_cast<const ReferenceType*>(aType)->base()) + ">";
    case TypeKind::JrkInteger: return "jrkint" + std::to_string(static_cast<const JrkIntegerType*>(aType)->numBits());
    case TypeKind::Inferred: return "inferred";
    case TypeKind::Untyped: return "untyped";
    case TypeKind::Error: return "error";
    case TypeKind::Gpu: return "gpu<" + name(aType->name()) + ">";
    case TypeKind::Unknown: {
        auto* t = static_cast<const UnknownType*>(aType);
        return "unknown<" + name(aType->name()) + (t->isSizeT() ? ", size_t" : "") + (t->isPtrDiffT() ? ", ptrdiff_t" : "") + ">";
    }
    case TypeKind::DynamicMatrix: {
        auto* t = static_cast<const DynamicMatrixType*>(aType);
        std::string s = "dynmatrix<" + typeText(t->base());
        for (int i = 0; i < t->numDimensions(); ++i) {
            Size64 d = t->upperBound(i);
            s += std::string(", ") + (t->isVariableDimension(i) ? "*" : "") + (t->isAssumedBound(i) ? "~" : "") +
                 (d.isKnown() ? std::to_string(static_cast<long long>(d.toInt64())) : "?");
        }
        if (!t->isColumnMajor())
            s += ", rowmajor";
        return s + ">";
    }
    case TypeKind::Union:
    case TypeKind::Class:
    case TypeKind::Struct: {
        auto* t = static_cast<const AggregateType*>(aType);
        // A lowered multi-word integer is spelled by the integer it stands for, so that its mark
        // survives the text (a struct with the same fields is a different type).
        if (k == TypeKind::Struct && static_cast<const StructType*>(aType)->isLoweredMultiWord()) {
            auto* st = static_cast<const StructType*>(aType);
            return std::string("multiword<") + (st->loweredMultiWordSigned() ? "int" : "uint") +
                   std::to_string(st->loweredMultiWordBits()) + ">";
        }
        std::string s = k == TypeKind::Struct ? "struct " : k == TypeKind::Union ? "union " : "class ";
        if (t->name())
            s += name(t->name()) + " ";
        if (t->tag())
            s += "tag<" + name(t->tag()) + "> ";
        s += "{";
        for (int i = 0; i < t->numFields(); ++i) {
            s += i ? ", " : "";
            if (t->fieldVisibility(i) != Visibility::Public)
                s += std::string(cg_visibility_name(t->fieldVisibility(i))) + " ";
            s += name(t->fieldName(i)) + ": " + typeText(t->fieldType(i));
        }
        return s + "}";
    }
    case TypeKind::Enum: {
        auto* t = static_cast<const EnumType*>(aType);
        std::string s = "enum " + name(t->name()) + (t->isSized() ? " : " + typeText(t->getBaseType()) : std::string()) + " {";
        for (int i = 0; i < t->numElements(); ++i)
            s += (i ? ", " : "") + name(t->elementName(i)) + " = " + std::to_string(t->elementValue(i));
        return s + "}";
    }
    case TypeKind::Fcn: {
        auto* t = static_cast<const FcnType*>(aType);
        std::string s = "fcn(";
        for (int i = 0; i < t->numInputs(); ++i)
            s += (i ? ", " : "") + typeText(t->inputType(i));
        s += ") -> (";
        for (int i = 0; i < t->numOutputs(); ++i)
            s += (i ? ", " : "") + typeText(t->outputType(i));
        return s + ")";
    }
    case TypeKind::Method: {
        auto* t = static_cast<const MethodType*>(aType);
        return "method<" + typeText(t->owningClass()) + ", " + typeText(t->signature()) +
               (t->methodKind() != MethodKind::Ordinary ? std::string(", ") + cg_method_kind_name(t->methodKind()) : "") + ">";
    }
    default:
        // No text form yet; the parser rejects it with its position.
        return std::string("?") + std::to_string(aType->kind());
    }
}

// The value part of a constant of a known type (what parseConstValue reads).
std::string constValue(const Const* aConst) {
    KRAV_ON_DEEP_STACK(constValue(aConst));
    switch (aConst->kind()) {
    case TypeKind::Bool: return static_cast<const BoolConst*>(aConst)->isTrue() ? "true" : "false";
    case TypeKind::Char: return std::to_string(static_cast<const CharConst*>(aConst)->toChar());
    case TypeKind::SignedInteger: return std::to_string(static_cast<const IntegerConst*>(aConst)->value().toSignedInt64());
    case TypeKind::UnsignedInteger:
        return std::to_string(static_cast<const IntegerConst*>(aConst)->value().toUnsignedInt64());
    case TypeKind::JrkInteger: return std::to_string(static_cast<const JrkIntegerConst*>(aConst)->toInt());
    case TypeKind::Double:
    case TypeKind::Inferred: return num(static_cast<const DoubleConst*>(aConst)->toDouble());
    case TypeKind::Single: return numf(static_cast<const SingleConst*>(aConst)->toFloat());
    case TypeKind::Fixpt: return num(static_cast<const FixptConst*>(aConst)->fxpValue().toDouble());
    case TypeKind::Enum: return name(static_cast<const EnumConst*>(aConst)->elementName());
    case TypeKind::String: return quote(static_cast<const StringConst*>(aConst)->text());
    case TypeKind::Complex: {
        auto* c = static_cast<const ComplexConst*>(aConst);
        return "(" + num(c->realFxpValue().toDouble()) + ", " + num(c->imagFxpValue().toDouble()) + ")";
    }
    case TypeKind::StaticMatrix:
    case TypeKind::Struct: {
        auto* c = dynamic_cast<const CompositeConstBase*>(aConst);
        std::string s = "(";
        for (int i = 0; c && i < c->numParts(); ++i)
            s += (i ? ", " : "") + constValue(c->part(i));
        return s + ")";
    }
    case TypeKind::Pointer: return std::to_string(static_cast<const PointerConst*>(aConst)->address());
    case TypeKind::Method: return name(aConst->name());
    default: return "?";
    }
}

// A constant as an expression: short literals for bool, int32 (and other integers with a suffix),
// double and single; const<T>(value) for the rest.
std::string constLiteral(const Const* aConst) {
    KRAV_ON_DEEP_STACK(constLiteral(aConst));
    if (const Fcn* f = Fcn::cast(aConst))
        return name(f->name());
    // A literal reads back as the plain type: a named or qualified type needs the long form.
    const bool plainType = !aConst->type()->name() && !aConst->type()->qualifiers();
    switch (plainType ? aConst->kind() : TypeKind::Invalid) {
    case TypeKind::Bool: return constValue(aConst);
    case TypeKind::SignedInteger:
    case TypeKind::UnsignedInteger: {
        auto* it = static_cast<const IntegerType*>(aConst->type());
        auto* c = static_cast<const IntegerConst*>(aConst);
        bool neg = it->isSigned() && c->value().toSignedInt64() < 0;
        if (neg || it->numBits() > 64)
            break;
        std::string v = std::to_string(c->value().toUnsignedInt64());
        if (it->isSigned() && it->numBits() == 32)
            return v;
        return v + (it->isSigned() ? "i" : "u") + std::to_string(it->numBits());
    }
    case TypeKind::Double: {
        double d = static_cast<const DoubleConst*>(aConst)->toDouble();
        if (std::isnan(d) || std::isinf(d) || std::signbit(d))
            break;
        return num(d);
    }
    case TypeKind::Single: {
        float d = static_cast<const SingleConst*>(aConst)->toFloat();
        if (std::isnan(d) || std::isinf(d) || std::signbit(d))
            break;
        return numf(d) + "f";
    }
    case TypeKind::String: return constValue(aConst);
    default: break;
    }
    return typedConstText(aConst);
}

std::string typedConstText(const Const* aConst) {
    std::string v = constValue(aConst);
    bool list = v.size() && v[0] == '(';
    return "const<" + typeText(aConst->type()) + ">" + (list ? v : "(" + v + ")");
}

// " = value" of a variable's initial value. A value of another type than the variable's (a method
// constant that a lowering left on a variable it retyped) carries its type, or it would read back
// as a value of the variable's.
std::string initialValueText(const Var* aVar) {
    const Const* c = aVar->initialValue();
    if (!c)
        return std::string();
    return " = " + (c->type() == aVar->type() ? constValue(c) : typedConstText(c));
}

std::string modesText(const MathModes& aModes) {
    std::string s;
    if (aModes.fOverflow == OverflowSaturate)
        s += ", sat";
    else if (aModes.fOverflow == OverflowPlain)
        s += ", plain";
    for (const syntax::ModeWord& w : syntax::kModeWords)
        if (w.fRounding == aModes.fRounding && aModes.fRounding != RoundFloor)
            s += std::string(", ") + w.fWord;
    if (aModes.fBreakOnOverflow)
        s += ", brk_ovf";
    if (aModes.fBreakOnDivByZero)
        s += ", brk_div0";
    return s;
}

constexpr int kPostfixPrec = syntax::kUnaryPrec + 1;

// " [static, readonly]", or nothing.
std::string varAttrs(const Var* aVar) {
    std::string s;
    for (const syntax::VarAttr& a : syntax::kVarAttrs)
        if ((aVar->*(a.fGet))())
            s += (s.empty() ? " [" : ", ") + std::string(a.fWord);
    if (syntax::isResultMarked(aVar))
        s += s.empty() ? " [result" : ", result";
    return s.empty() ? s : s + "]";
}

class Printer {
  public:
    explicit Printer(CG_Ctx* aCtx) : fPool(aCtx), fTyping(aCtx), fTypes(fTyping.types()) { gTypes = &fTypes; }
    ~Printer() { gTypes = nullptr; }

    std::string fOut;
    // Takes the text in pieces when set: fOut is handed over whenever it has grown past kPieceBytes.
    std::function<void(std::string_view)> fSink;
    static constexpr size_t kPieceBytes = size_t(64) << 10;
    void flushPiece() {
        if (fSink && !fOut.empty()) {
            fSink(fOut);
            fOut.clear();
        }
    }

    // Indentation stops growing past this depth: braces carry the nesting, and text of n nested blocks
    // stays linear in n instead of quadratic.
    static constexpr int kMaxIndent = 64;

    void line(int aIndent, const std::string& aText) {
        fOut.append(static_cast<size_t>(aIndent < kMaxIndent ? aIndent : kMaxIndent) * 2, ' ');
        fOut += aText;
        fOut += '\n';
        if (fOut.size() >= kPieceBytes)
            flushPiece();
    }

    // ---- expressions, with the precedence of the context they stand in. Operand trees can be
    // arbitrarily deep, so they are printed from an explicit stack of pending pieces into one string.
    std::string expr(const Node* aNode, int aPrec = 0) {
        std::string s;
        emitExpr(s, aNode, aPrec);
        return s;
    }
    std::string operands(const Node* aNode, int aFirst, int aEnd = -1) {
        std::string s;
        const size_t base = fWork.size();
        pushOperands(aNode, aFirst, aEnd < 0 ? aNode->numInData() : aEnd);
        drain(s, base);
        return s;
    }

  private:
    // A pending piece: an operand to print at a precedence, a fixed text, or a member's selector.
    struct Piece {
        enum Kind : unsigned char { Operand, Text, Dot, Arrow } fKind;
        int fPrec;
        const void* fWhat;
    };
    std::vector<Piece> fWork;

    void pushText(const char* aText) { fWork.push_back({Piece::Text, 0, aText}); }
    void pushOperand(const Node* aNode, int aPrec) { fWork.push_back({Piece::Operand, aPrec, aNode}); }
    // Operands aFirst..aEnd-1 separated by commas (pushed last first).
    void pushOperands(const Node* aNode, int aFirst, int aEnd) {
        for (int i = aEnd - 1; i >= aFirst; --i) {
            pushOperand(aNode->inData(i), 0);
            if (i > aFirst)
                pushText(", ");
        }
    }
    void emitExpr(std::string& aOut, const Node* aNode, int aPrec) {
        const size_t base = fWork.size();
        pushOperand(aNode, aPrec);
        drain(aOut, base);
    }
    void drain(std::string& aOut, size_t aBase) {
        while (fWork.size() > aBase) {
            const Piece p = fWork.back();
            fWork.pop_back();
            switch (p.fKind) {
            case Piece::Text:
                aOut += static_cast<const char*>(p.fWhat);
                break;
            case Piece::Dot:
            case Piece::Arrow:
                aOut += p.fKind == Piece::Dot ? "." : "->";
                aOut += name(static_cast<const char*>(p.fWhat));
                break;
            case Piece::Operand:
                exprHead(aOut, static_cast<const Node*>(p.fWhat), p.fPrec);
                break;
            }
        }
    }
    // Opens "(" when an expression of precedence aOwn stands where aCtx is needed; the ")" is pushed
    // first so that it comes after the operands pushed next.
    void open(std::string& aOut, int aOwn, int aCtx) {
        if (aOwn < aCtx) {
            aOut += '(';
            pushText(")");
        }
    }
    // Prints what comes before aNode's first operand and pushes the rest.
    void exprHead(std::string& aOut, const Node* aNode, int aPrec) {
        const Expr* e = Expr::cast(aNode);
        if (!e) {
            aOut += '_';
            return;
        }
        const MathModes plain;
        // A node asking for run-time checks prints in the generic form, which names them.
        const bool plainModes = e->mathModes() == plain && !e->flagsTest(Node::kOverflowCheck | Node::kDivByZeroCheck);
        const int op = e->op();
        if (op == CORE_CONST && ConstExpr::cast(e)->value() && e->type() == ConstExpr::cast(e)->value()->type()) {
            aOut += literalText(ConstExpr::cast(e)->value());
            return;
        }
        if (op == CORE_VAR && VarExpr::cast(e)->var()) {
            aOut += '&';
            aOut += varText(VarExpr::cast(e)->var()).fName;
            return;
        }
        if (plainModes && e->def() == builtinNodeDef(op)) {
            if (op == CORE_DEREF && e->numInData() == 1) {
                const Node* a = e->inData(0);
                if (const VarExpr* v = VarExpr::cast(a); v && v->var() && a->type() == varText(v->var()).fAddressType &&
                                                         e->type() == fTyping.shortType(e)) {
                    aOut += varText(v->var()).fName;
                    return;
                }
                if (a && PointerType::cast(a->type()) && e->type() == fTyping.shortType(e)) {
                    open(aOut, syntax::kUnaryPrec, aPrec);
                    aOut += '*';
                    pushOperand(a, syntax::kUnaryPrec);
                    return;
                }
            }
            for (const syntax::Prefix& p : syntax::kPrefix)
                if (p.fOp == op && e->numInData() == 1 && e->inData(0) && e->type() == fTyping.shortType(e)) {
                    open(aOut, syntax::kUnaryPrec, aPrec);
                    aOut += p.fToken;
                    pushOperand(e->inData(0), syntax::kUnaryPrec);
                    return;
                }
            if (const syntax::Infix* in = syntax::infixByOp(op); in && e->numInData() == 2 && e->inData(0) && e->inData(1) &&
                                                             e->type() == fTyping.shortType(e) &&
                                                             !(op == CORE_DIV && DivideExpr::cast(e)->divExceptionProtectionMode() != 0)) {
                open(aOut, in->fPrec, aPrec);
                pushOperand(e->inData(1), in->fPrec + 1);
                pushText(" ");
                pushText(in->fToken);
                pushText(" ");
                pushOperand(e->inData(0), in->fPrec);
                return;
            }
            if (op == CORE_CONDITIONAL && e->numInData() == 3 && e->inData(1) && e->inData(0) && e->inData(2) &&
                e->type() == fTyping.shortType(e)) {
                open(aOut, 0, aPrec == 0 ? 0 : 99);
                pushOperand(e->inData(2), 0);
                pushText(" : ");
                pushOperand(e->inData(1), 0);
                pushText(" ? ");
                pushOperand(e->inData(0), 1);
                return;
            }
            if ((op == CORE_MEMBER_VAL || op == CORE_MEMBER_REF) && e->numInData() == 1 && e->inData(0) &&
                e->type() == fTyping.shortType(e)) {
                const StructMemberExpr* m = StructMemberExpr::cast(e);
                Type* t = e->inData(0)->type();
                if (op == CORE_MEMBER_REF)
                    t = PointerType::cast(t) ? PointerType::cast(t)->base() : nullptr;
                const AggregateType* st = AggregateType::cast(t);
                if (st && m->fieldIndex() >= 0 && m->fieldIndex() < st->numFields() &&
                    m->fieldName() == st->fieldName(m->fieldIndex())) {
                    fWork.push_back({op == CORE_MEMBER_VAL ? Piece::Dot : Piece::Arrow, 0, m->fieldName()});
                    pushOperand(e->inData(0), kPostfixPrec);
                    return;
                }
            }
            if (op == CORE_CALL && e->numInData() >= 1) {
                const ConstExpr* c = ConstExpr::cast(e->inData(0));
                const Fcn* f = c ? Fcn::cast(c->value()) : nullptr;
                if (f && c->type() == f->type() && f->numInputs() == e->numInData() - 1 &&
                    e->type() == fTyping.shortType(e)) {
                    bool all = true;
                    for (int i = 1; i < e->numInData(); ++i)
                        all &= e->inData(i) != nullptr;
                    if (all) {
                        aOut += name(f->name());
                        aOut += '(';
                        pushText(")");
                        pushOperands(e, 1, e->numInData());
                        return;
                    }
                }
            }
        }
        generic(aOut, e);
    }
    void generic(std::string& aOut, const Expr* aExpr) {
        std::string attrs;
        if (const SizeofExpr* so = SizeofExpr::cast(aExpr); so && so->typeArg())
            attrs += ", of=" + typeText(so->typeArg());
        for (const syntax::Attr& a : syntax::kAttrs)
            if (a.fApplies(aExpr) && a.fGet(aExpr) != a.fDefault)
                attrs += std::string(", ") + a.fName + "=" +
                         (a.fIsDouble ? num(a.fGet(aExpr)) : std::to_string(static_cast<long long>(a.fGet(aExpr))));
        aOut += syntax::opWord(aExpr->op());
        aOut += '<';
        aOut += typeText(aExpr->type());
        aOut += modesText(aExpr->mathModes());
        aOut += attrs;
        aOut += ">(";
        pushText(")");
        pushOperands(aExpr, 0, aExpr->numInData());
    }

  public:
    // ---- statements. The structure is found again from the graph: a merge that an edge enters
    // backwards (in the reverse post-order of the statements) heads a while loop; any other merge
    // of several inputs is the join of the one if or switch whose arms all stop there and that
    // nothing else enters. A graph of another shape has no text: printing it throws, so that no
    // statement is ever left out.

    [[noreturn]] void unstructured(const Stmt* aAt, const std::string& aWhat) const {
        throw tyxoTest::PrintError("'" + fFcnName + "' has no text form: " + aWhat +
                                   (aAt ? std::string(" (at ") + syntax::opWord(aAt->op()) + ")" : std::string()));
    }

    void numberStmts(Cfg* aCfg) {
        fCfg = aCfg;
        fOrder.removeAll();
        fJoins.removeAll();
        fTests.removeAll();
        fTestsFound = false;
        Array<Stmt*>* order = aCfg->topological(fPool);
        for (int i = 0; i < order->size(); ++i)
            fOrder.put(order->get(i), i);
        poolDelete(order);
    }
    int orderOf(const Stmt* aStmt) const {
        int n = -1;
        fOrder.get(aStmt, n);
        return n;
    }
    // An edge that closes a loop: its destination comes no later than its source.
    bool isBack(const Edge* aEdge) const { return aEdge && orderOf(aEdge->dst()) <= orderOf(aEdge->src()); }
    static int liveInputs(const Stmt* aStmt) {
        int n = 0;
        for (int i = 0; i < aStmt->numInEdges(); ++i)
            n += aStmt->inEdge(i) != nullptr;
        return n;
    }

    // What the flow from an edge comes to, passing over merges of one input (a switch of no case
    // leaves one): the end of the flow (an edge into a join, back into the head of a loop, or into
    // the end), a counted loop, a while loop, an if or switch, or a plain statement.
    struct Shape {
        enum Kind : unsigned char { Stop, For, While, Branch, Plain } fKind;
        Stmt* fStmt;  // the loop entry, the loop's merge, the branch or the statement
        Stmt* fOther; // the loop exit, the while loop's test
    };
    Shape shapeAt(Edge*& aEdge) {
        for (;;) {
            Stmt* s = aEdge ? aEdge->dst() : nullptr;
            if (!s)
                unstructured(aEdge ? aEdge->src() : nullptr, "the flow breaks off");
            if (EndStmt::isa(s) || isBack(aEdge))
                return {Shape::Stop, nullptr, nullptr};
            if (AbstractForEntryStmt* fe = AbstractForEntryStmt::cast(s)) {
                const bool par = ParallelForEntryStmt::isa(fe);
                Stmt* exit = skipSsaPhiStmts(fe->succ(0));
                if (!(par ? ParallelForExitStmt::isa(exit) : ForExitStmt::isa(exit)) || aEdge->dstInIndex() != 0)
                    unstructured(fe, "a counted loop without its exit");
                return {Shape::For, fe, exit};
            }
            if (MergeStmt::isa(s)) {
                bool loop = false;
                for (int k = 0; k < s->numInEdges(); ++k)
                    loop |= isBack(s->inEdge(k));
                if (loop) {
                    IfStmt* test = IfStmt::cast(loopTest(s));
                    if (!test || liveInputs(s) != 2)
                        unstructured(s, "a loop that is no while loop");
                    return {Shape::While, s, test};
                }
                if (liveInputs(s) > 1)
                    return {Shape::Stop, nullptr, nullptr};
                aEdge = s->outEdge(0);
                continue;
            }
            if (IfStmt::isa(s) || SwitchStmt::isa(s))
                return {Shape::Branch, s, nullptr};
            if (s->numOutEdges() != 1)
                unstructured(s, "a branch of no known shape");
            return {Shape::Plain, s, nullptr};
        }
    }
    // The test of a while loop: the if of the loop whose false arm leaves it. The head statements
    // between the merge and the test may hold ifs, switches and loops of their own. An if after plain
    // head statements whose false arm comes after the loop's back edge in the order cannot lead back
    // round the loop, so it is the test; otherwise the loops of the graph decide, and where they find
    // none it is the statement after the plain ones (which the layout then finds to be no test).
    Stmt* loopTest(Stmt* aMerge) {
        Stmt* s = aMerge->succ(0);
        for (int n = aMerge->cfg()->numNodes(); s && n > 0 && isHeadStmt(s); --n)
            s = s->succ(0);
        if (IfStmt* i = IfStmt::cast(s)) {
            int last = -1;
            for (int k = 0; k < aMerge->numInEdges(); ++k)
                if (const Edge* e = aMerge->inEdge(k); e && isBack(e))
                    last = std::max(last, orderOf(e->src()));
            if (orderOf(i->succ(IfStmt::kFalsePort)) > last)
                return s;
        }
        if (!fTestsFound)
            findLoopTests();
        Stmt* t = nullptr;
        return fTests.get(aMerge, t) && t ? t : s;
    }
    // Every loop's one if that leaves it on its false arm and stays in it on its true arm (null for a
    // loop with more than one), from the natural loops of the graph: one walk for the whole function.
    void findLoopTests() {
        fTestsFound = true;
        LoopDepth loops(fCfg, fPool);
        auto inside = [&](const Stmt* aStmt, const Stmt* aHeader, int aDepth) {
            const int d = loops.depth(aStmt);
            // An edge from inside a loop enters at most one loop more: deeper is inside.
            return d > aDepth || (d == aDepth && loops.loopHeader(aStmt) == aHeader);
        };
        for (int k = 0; k < loops.rpo()->size(); ++k) {
            IfStmt* i = IfStmt::cast(loops.rpo()->get(k));
            Stmt* h = i ? loops.loopHeader(i) : nullptr;
            if (!h || h == i)
                continue;
            const int d = loops.depth(h);
            if (inside(i->succ(IfStmt::kFalsePort), h, d) || !inside(i->succ(IfStmt::kTruePort), h, d))
                continue;
            Stmt* had = nullptr;
            fTests.put(h, fTests.get(h, had) ? nullptr : i);
        }
    }
    static bool isHeadStmt(const Stmt* aStmt) {
        return SeseStmt::isa(aStmt) && aStmt->numInEdges() == 1 && aStmt->numOutEdges() == 1;
    }
    // "loop {" and the head statements from aFirst up to aStop, for a loop that has some.
    void loopHead(Stmt* aFirst, const Stmt* aStop, int aIndent) {
        if (aFirst == aStop)
            return;
        line(aIndent, "loop {");
        for (Stmt* s = aFirst; s && s != aStop; s = s->succ(0))
            stmt(s, aIndent + 1);
        fHeadOpen = true;
    }
    // The loop's own line, after "}" when a head was printed.
    void loopLine(int aIndent, const std::string& aText) {
        line(aIndent, fHeadOpen ? "} " + aText : aText);
        fHeadOpen = false;
    }
    bool fHeadOpen = false;

    // Where the flow goes on after a branch of join aJoin (a switch of no case: its default).
    static Edge* after(Stmt* aBranch, MergeStmt* aJoin) {
        return aJoin ? aJoin->outEdge(0) : SwitchStmt::cast(aBranch)->defaultEdge();
    }

    // Follows the flow from aEdge without printing, passing over loops whole and over branches whose
    // join is known, up to the edge it stops on; a branch of no known join stops it too (aBranch).
    Edge* skim(Edge* aEdge, Stmt*& aBranch) {
        for (;;) {
            const Shape sh = shapeAt(aEdge);
            switch (sh.fKind) {
            case Shape::Stop: return aEdge;
            case Shape::For: aEdge = sh.fOther->outEdge(AbstractForExitStmt::kExitPort); break;
            case Shape::While: aEdge = static_cast<IfStmt*>(sh.fOther)->outEdge(IfStmt::kFalsePort); break;
            case Shape::Branch: {
                MergeStmt* m = nullptr;
                if (!knownJoin(sh.fStmt, m)) {
                    aBranch = sh.fStmt;
                    return aEdge;
                }
                aEdge = after(sh.fStmt, m);
                break;
            }
            case Shape::Plain: aEdge = sh.fStmt->outEdge(0); break;
            }
        }
    }

    bool knownJoin(Stmt* aBranch, MergeStmt*& aJoin) {
        if (fJoins.get(aBranch, aJoin))
            return true;
        if (const SwitchStmt* sw = SwitchStmt::cast(aBranch); sw && sw->numCases() == 0) {
            aJoin = nullptr;
            fJoins.put(aBranch, aJoin);
            return true;
        }
        return false;
    }

    // The merge where every arm of an if or a switch stops, with no other input. A switch of no
    // case has no join (null): its default runs on. Branches nest arbitrarily deep, so those met
    // in an arm are worked out from an explicit stack, innermost first.
    MergeStmt* join(Stmt* aBranch) {
        MergeStmt* m = nullptr;
        if (knownJoin(aBranch, m))
            return m;
        fArms.clear();
        fArms.push_back({aBranch, nullptr, aBranch->outEdge(0), 0});
        for (;;) {
            Arm& a = fArms.back();
            Stmt* inner = nullptr;
            const Edge* stop = skim(a.fAt, inner);
            if (inner) {
                fArms.push_back({inner, nullptr, inner->outEdge(0), 0});
                continue;
            }
            MergeStmt* mk = MergeStmt::cast(stop->dst());
            if (!mk || isBack(stop) || (a.fJoin && mk != a.fJoin))
                unstructured(a.fBranch, isBack(stop) ? "an arm that leaves a loop" : "branches that meet nowhere");
            a.fJoin = mk;
            if (++a.fArm < a.fBranch->numOutEdges()) {
                a.fAt = a.fBranch->outEdge(a.fArm);
                continue;
            }
            if (liveInputs(a.fJoin) != a.fBranch->numOutEdges())
                unstructured(a.fJoin, "a join entered from outside the branch");
            fJoins.put(a.fBranch, a.fJoin);
            const Arm done = a;
            fArms.pop_back();
            if (fArms.empty())
                return done.fJoin;
            fArms.back().fAt = after(done.fBranch, done.fJoin);
        }
    }

    // Prints the flow from aEdge up to the edge it stops on. Loops and branches nest arbitrarily
    // deep, so the open ones are kept on an explicit stack: a block (a flow that must stop at a
    // given statement) over each open construct, and that construct over the block of its arm.
    Edge* flow(Edge* aEdge, int aIndent) {
        fFrames.clear();
        pushBlock(aEdge, nullptr, false, aIndent);
        for (;;) {
            Frame& b = fFrames.back(); // always a block
            const int ind = b.fIndent;
            const Shape sh = shapeAt(b.fAt);
            if (b.fArm && sh.fStmt == b.fStmt) {
                // A loop's head has come to the test.
                fFrames.pop_back();
                armDone();
                continue;
            }
            switch (sh.fKind) {
            case Shape::Plain:
                stmt(sh.fStmt, ind);
                b.fAt = sh.fStmt->outEdge(0);
                break;
            case Shape::For: {
                auto* fe = static_cast<AbstractForEntryStmt*>(sh.fStmt);
                b.fAt = sh.fOther->outEdge(AbstractForExitStmt::kExitPort);
                loopHead(fe->succ(0), sh.fOther, ind);
                loopLine(ind, forHead(fe, ParallelForEntryStmt::isa(fe)));
                pushConstruct(Frame::Loop, fe, nullptr, ind, 0);
                pushBlock(sh.fOther->outEdge(AbstractForExitStmt::kBodyPort), fe, true, ind + 1);
                break;
            }
            case Shape::While: {
                auto* test = static_cast<IfStmt*>(sh.fOther);
                b.fAt = test->outEdge(IfStmt::kFalsePort);
                if (sh.fStmt->succ(0) != test) {
                    // The head, a block that stops at the test, then the loop's line and its body.
                    line(ind, "loop {");
                    pushConstruct(Frame::Head, test, static_cast<MergeStmt*>(sh.fStmt), ind, 0);
                    pushBlock(sh.fStmt->outEdge(0), test, false, ind + 1);
                    fFrames.back().fArm = 1;
                    break;
                }
                line(ind, "while (" + expr(test->condition()) + ") {");
                pushConstruct(Frame::Loop, sh.fStmt, nullptr, ind, 0);
                pushBlock(test->outEdge(IfStmt::kTruePort), sh.fStmt, true, ind + 1);
                break;
            }
            case Shape::Branch: {
                MergeStmt* m = join(sh.fStmt);
                b.fAt = after(sh.fStmt, m);
                if (IfStmt* i = IfStmt::cast(sh.fStmt)) {
                    line(ind, "if (" + expr(i->condition()) + ") {");
                    pushConstruct(Frame::If, i, m, ind, 0);
                    pushBlock(i->outEdge(IfStmt::kTruePort), m, false, ind + 1);
                } else {
                    auto* sw = static_cast<SwitchStmt*>(sh.fStmt);
                    line(ind, "switch (" + expr(sw->value()) + ") {");
                    pushConstruct(Frame::Switch, sw, m, ind, 1);
                    nextCase();
                }
                break;
            }
            case Shape::Stop: {
                Edge* stop = b.fAt;
                if (fFrames.size() == 1)
                    return stop;
                if (stop->dst() != b.fStmt || isBack(stop) != b.fBack)
                    unstructured(b.fStart->src(), b.fBack ? "a loop body that leaves the loop" : "branches that meet nowhere");
                fFrames.pop_back();
                armDone();
                break;
            }
            }
        }
    }

  private:
    // An open piece of the statement layout. A block follows a flow from fStart, now at fAt, that
    // must stop at fStmt (back into it for a loop body, fBack; before it, a statement, for a while
    // loop's head, fArm 1); a loop, a while loop's head (fStmt: the test, fStop: the loop's merge), an
    // if (fStmt: the if whose arm is open, fStop: its join; fArm 1 in its else arm) or a switch (fArm:
    // the case open, one past the last for the default) waits for the block of its arm.
    struct Frame {
        enum Kind : unsigned char { Block, Loop, Head, If, Switch } fKind;
        bool fBack;
        int fIndent;
        int fArm;
        Stmt* fStmt;
        MergeStmt* fStop;
        Edge* fStart;
        Edge* fAt;
    };
    std::vector<Frame> fFrames;
    // A branch whose join is being worked out: the join its arms so far stop at, where the arm
    // fArm has got to.
    struct Arm {
        Stmt* fBranch;
        MergeStmt* fJoin;
        Edge* fAt;
        int fArm;
    };
    std::vector<Arm> fArms;

    void pushBlock(Edge* aEdge, const Stmt* aStop, bool aBack, int aIndent) {
        fFrames.push_back({Frame::Block, aBack, aIndent, 0, const_cast<Stmt*>(aStop), nullptr, aEdge, aEdge});
    }
    void pushConstruct(Frame::Kind aKind, Stmt* aStmt, MergeStmt* aJoin, int aIndent, int aArm) {
        fFrames.push_back({aKind, false, aIndent, aArm, aStmt, aJoin, nullptr, nullptr});
    }
    // The block of the construct on top has printed; goes on with its next arm or closes it.
    void armDone() {
        Frame& c = fFrames.back();
        const int ind = c.fIndent;
        switch (c.fKind) {
        case Frame::Block: break; // never: a block stands over a construct
        case Frame::Loop:
            line(ind, "}");
            fFrames.pop_back();
            break;
        case Frame::Head: {
            IfStmt* test = static_cast<IfStmt*>(c.fStmt);
            MergeStmt* m = c.fStop;
            line(ind, "} while (" + expr(test->condition()) + ") {");
            c.fKind = Frame::Loop;
            c.fStmt = m;
            c.fStop = nullptr;
            pushBlock(test->outEdge(IfStmt::kTruePort), m, true, ind + 1);
            break;
        }
        case Frame::If: {
            // An else arm that is just another if, whose join leads straight to this one's, prints
            // as "else if".
            IfStmt* i = static_cast<IfStmt*>(c.fStmt);
            MergeStmt* m = c.fStop;
            Edge* fe = i->outEdge(IfStmt::kFalsePort);
            if (c.fArm == 1 || fe->dst() == m) {
                line(ind, "}");
                fFrames.pop_back();
                break;
            }
            if (IfStmt* next = IfStmt::cast(fe->dst()); next && join(next)->succ(0) == m) {
                MergeStmt* nm = join(next);
                c.fStmt = next;
                c.fStop = nm;
                line(ind, "} else if (" + expr(next->condition()) + ") {");
                pushBlock(next->outEdge(IfStmt::kTruePort), nm, false, ind + 1);
                break;
            }
            line(ind, "} else {");
            c.fArm = 1;
            pushBlock(fe, m, false, ind + 1);
            break;
        }
        case Frame::Switch:
            line(ind, "}");
            ++c.fArm;
            nextCase();
            break;
        }
    }
    // Opens the next case (or the default) of the switch on top, or closes it.
    void nextCase() {
        Frame& c = fFrames.back();
        const SwitchStmt* sw = static_cast<SwitchStmt*>(c.fStmt);
        const MergeStmt* j = c.fStop;
        const int ind = c.fIndent, k = c.fArm;
        if (k <= sw->numCases()) {
            line(ind, "case " + expr(sw->caseValue(k)) + ": {");
            pushBlock(sw->caseEdge(k), j, false, ind + 1);
        } else if (k == sw->numCases() + 1 && j && sw->defaultSucc() != j) {
            line(ind, "default: {");
            pushBlock(sw->defaultEdge(), j, false, ind + 1);
        } else {
            line(ind, "}");
            fFrames.pop_back();
        }
    }

  public:
    std::string forHead(const AbstractForEntryStmt* aEntry, bool aParallel) {
        if (aParallel)
            return "parfor" + stmtAttrs(aEntry) + " (" + operands(aEntry, 0) + ") {";
        const VarExpr* idx = aEntry->indexVarExpr();
        const VectorExpr* r = VectorExpr::cast(aEntry->indexVectorExpr());
        if (!idx || !r || !idx->var() || r->type() != fTyping.shortType(r) || r->numInData() != 3 || !r->start() ||
            !r->step() || !r->end() || idx->type() != fTypes.pointerType(idx->var()->type()) ||
            r->mathModes() != MathModes() || r->def() != builtinNodeDef(CORE_MATRIX_VECTOR))
            return "for (" + expr(aEntry->inData(0)) + ", " + expr(aEntry->inData(1)) + ") {";
        return "for (" + varName(idx->var()) + " = " + expr(r->start()) + " : " + expr(r->step()) + " : " +
               expr(r->end()) + ") {";
    }

    void stmt(const Stmt* aStmt, int aIndent) {
        if (const ExprStmt* es = ExprStmt::cast(aStmt); es && es->numInData() == 1 && es->def() == builtinNodeDef(CORE_EXPR_STMT)) {
            const Expr* e = es->expr();
            const AssignExpr* as = AssignExpr::cast(e);
            if (as && as->op() == CORE_ASSIGN && as->def() == builtinNodeDef(CORE_ASSIGN) && as->numInData() == 2 && as->lhs() &&
                as->rhs() && as->type() == fTyping.shortType(as) && as->mathModes() == MathModes()) {
                line(aIndent, target(as->lhs()) + " = " + expr(as->rhs()) + ";");
                return;
            }
            if (const MultiOutputCallExpr* mc = MultiOutputCallExpr::cast(e); mc && multiCall(mc)) {
                std::string outs;
                for (int k = 0; k < mc->numOutputs(); ++k)
                    outs += (k ? ", " : "") + target(mc->output(k));
                line(aIndent, "call " + name(Fcn::cast(ConstExpr::cast(mc->callee())->value())->name()) + "(" +
                                  operands(mc, 1, 1 + mc->numInputs()) + ") -> (" + outs + ");");
                return;
            }
            if (e) {
                line(aIndent, expr(e) + ";");
                return;
            }
        }
        if (const LiteralTextStmt* l = LiteralTextStmt::cast(aStmt); l && l->numInData() == 0) {
            line(aIndent, "literal " + quote(l->text()) + ";");
            return;
        }
        if (const CommentStmt* c = CommentStmt::cast(aStmt); c && c->numInData() == 0) {
            line(aIndent, "comment " + quote(c->comment()) + ";");
            return;
        }
        line(aIndent, std::string(syntax::opWord(aStmt->op())) + stmtAttrs(aStmt) + "(" + operands(aStmt, 0) + ");");
    }
    // "<name=value, ...>" for the attributes of a statement that differ from a new one's, else "".
    static std::string stmtAttrs(const Stmt* aStmt) {
        std::string attrs;
        for (const syntax::Attr& a : syntax::kAttrs)
            if (a.fApplies(aStmt) && a.fGet(aStmt) != a.fDefault)
                attrs += std::string(attrs.empty() ? "<" : ", ") + a.fName + "=" +
                         std::to_string(static_cast<long long>(a.fGet(aStmt)));
        return attrs.empty() ? attrs : attrs + ">";
    }
    // Whether a multi-output call has the call statement's short form.
    bool multiCall(const MultiOutputCallExpr* aCall) {
        const ConstExpr* c = ConstExpr::cast(aCall->callee());
        const Fcn* f = c ? Fcn::cast(c->value()) : nullptr;
        if (!f || c->type() != f->type() || aCall->def() != builtinNodeDef(CORE_MULTI_OUTPUT_CALL) ||
            aCall->mathModes() != MathModes() || aCall->type() != fTypes.voidType() || f->numInputs() != aCall->numInputs() ||
            f->numOutputs() != aCall->numOutputs() || aCall->numInData() != 1 + f->numIoVars())
            return false;
        for (int i = 1; i < aCall->numInData(); ++i)
            if (!aCall->inData(i))
                return false;
        return true;
    }
    // The target of an assignment written as a read of it.
    std::string target(const Expr* aAddr) {
        if (const VarExpr* v = VarExpr::cast(aAddr); v && v->var() && v->type() == varText(v->var()).fAddressType)
            return varText(v->var()).fName;
        return "*" + expr(aAddr, syntax::kUnaryPrec);
    }

    // ---- declarations
    std::string io(const Fcn* aFcn) {
        std::string s = "(";
        for (int i = 0; i < aFcn->numIoVars(); ++i) {
            const Var* v = aFcn->ioVar(i);
            s += (i ? ", " : "") + std::string(i < aFcn->numInputs() ? "in " : "out ") + varName(v) + ": " + typeText(v->type()) +
                 varAttrs(v);
        }
        if (const LibraryFcn* lib = LibraryFcn::cast(aFcn))
            return s + ") " + libraryAttr(lib);
        std::vector<std::string> attrs;
        if (aFcn->isExported())
            attrs.push_back("exported");
        // "ceval": an external C function (the host runs its calls).
        if (aFcn->isCevalCall())
            attrs.push_back("ceval");
        if (syntax::isResultMarked(aFcn))
            attrs.push_back("result");
        if (const OOTag* oo = OOTagHandler::tagOf(aFcn); oo && oo->hasVisibility())
            attrs.push_back(cg_visibility_name(oo->visibility()));
        if (const MethodType* mt = aFcn->methodType())
            attrs.push_back("method<" + ownerText(mt->owningClass(), mt->methodKind()) + ">");
        // The function's type is its parameters' and is not written: its tag is written here.
        if (const OOTag* oo = OOTagHandler::tagOf(aFcn->type()); oo && oo->owningType())
            attrs.push_back("owner<" + ownerText(oo->owningType(), oo->methodKind()) + ">");
        s += ")";
        for (size_t i = 0; i < attrs.size(); ++i)
            s += (i ? ", " : " [") + attrs[i];
        return s + (attrs.empty() ? "" : "]");
    }
    static std::string libraryAttr(const LibraryFcn* aFcn) {
        std::string s = "[library=" + std::to_string(aFcn->code());
        if (const AlgorithmFcnInfo* info = aFcn->algorithmInfo()) {
            s += " {";
            const auto* props = info->internals();
            // The count comes first; written also when a first property of that name would take its place.
            bool any = false;
            if (info->count() || (props && !props->empty() && props->front().first == "count")) {
                s += "count=" + std::to_string(info->count());
                any = true;
            }
            if (props)
                for (const auto& [n, v] : *props) {
                    s += (any ? ", " : "") + n + "=" + std::to_string(v);
                    any = true;
                }
            s += "}";
        }
        return s + "]";
    }
    // The names the variables of aFcn are printed with. The IR lets two variables of a function share a
    // name (versions of one variable, say); the text does not, so the later ones take "_2", "_3" ... after
    // their name, skipping every name the function already has.
    void nameVars(const Fcn* aFcn) {
        fVarNames.clear();
        fVarTexts.clear();
        std::vector<const Var*> vars;
        for (int i = 0; i < aFcn->numIoVars(); ++i)
            vars.push_back(aFcn->ioVar(i));
        // Locals in the order they print: a scope's own, then its children's (an explicit stack).
        std::vector<const Scope*> todo;
        if (aFcn->localScope())
            todo.push_back(aFcn->localScope());
        while (!todo.empty()) {
            const Scope* sc = todo.back();
            todo.pop_back();
            for (Symbol* sym = sc->head(); sym; sym = sym->next())
                if (const Var* v = Var::cast(sym))
                    vars.push_back(v);
            std::vector<const Scope*> kids;
            for (const Scope* c = sc->firstChild(); c; c = c->nextSibling())
                kids.push_back(c);
            todo.insert(todo.end(), kids.rbegin(), kids.rend());
        }
        std::unordered_set<std::string> taken, used;
        for (const Var* v : vars)
            if (v && v->name())
                taken.insert(v->name());
        for (const Var* v : vars) {
            if (!v || !v->name())
                continue;
            const std::string base = v->name();
            if (used.insert(base).second)
                continue;
            for (int k = 2;; ++k) {
                std::string candidate = base + "_" + std::to_string(k);
                if (!taken.count(candidate) && used.insert(candidate).second) {
                    fVarNames[v] = candidate;
                    break;
                }
            }
        }
    }
    std::string varName(const Var* aVar) {
        auto it = fVarNames.find(aVar);
        return it != fVarNames.end() ? name(it->second.c_str()) : name(aVar->name());
    }
    // A variable's printed name and the type of its address, worked out once a function: a body reads
    // and writes its variables many times over.
    struct VarText {
        std::string fName;
        Type* fAddressType;
    };
    const VarText& varText(const Var* aVar) {
        auto [it, fresh] = fVarTexts.try_emplace(aVar);
        if (fresh)
            it->second = {varName(aVar), fTypes.pointerType(aVar->type())};
        return it->second;
    }
    std::unordered_map<const Var*, VarText> fVarTexts;
    // A constant's literal, kept when short: constants are shared, and the same ones recur all over.
    const std::string& literalText(const Const* aConst) {
        if (auto it = fLiteralTexts.find(aConst); it != fLiteralTexts.end())
            return it->second;
        std::string text = constLiteral(aConst);
        if (text.size() > 64) {
            fLongLiteral = std::move(text);
            return fLongLiteral;
        }
        return fLiteralTexts.emplace(aConst, std::move(text)).first->second;
    }
    std::unordered_map<const Const*, std::string> fLiteralTexts;
    std::string fLongLiteral;
    void fcn(const Fcn* aFcn, int aIndent) {
        nameVars(aFcn);
        if (!aFcn->cfg()) {
            line(aIndent, "fcn " + name(aFcn->name()) + io(aFcn) + ";");
            return;
        }
        line(aIndent, "fcn " + name(aFcn->name()) + io(aFcn) + " {");
        locals(aFcn->localScope(), aIndent + 1);
        fFcnName = aFcn->name() ? aFcn->name() : "";
        numberStmts(aFcn->cfg());
        if (!EndStmt::isa(flow(aFcn->cfg()->startEdge(), aIndent + 1)->dst()))
            unstructured(nullptr, "the flow stops short of the end");
        line(aIndent, "}");
    }
    void locals(const Scope* aScope, int aIndent) {
        KRAV_ON_DEEP_STACK(locals(aScope, aIndent));
        for (Symbol* s = aScope->head(); s; s = s->next())
            if (const Var* v = Var::cast(s))
                line(aIndent, "local " + varName(v) + ": " + typeText(v->type()) +
                                  initialValueText(v) + varAttrs(v) + ";");
        for (const Scope* c = aScope->firstChild(); c; c = c->nextSibling()) {
            line(aIndent, "scope " + (c->name() ? name(c->name()) + " " : std::string()) + "{");
            locals(c, aIndent + 1);
            line(aIndent, "}");
        }
    }
    void global(const Var* aVar, int aIndent) {
        line(aIndent, "global " + name(aVar->name()) + ": " + typeText(aVar->type()) +
                          initialValueText(aVar) + varAttrs(aVar) +
                          ";");
    }
    void scope(const Scope* aScope, int aIndent, const std::vector<const Fcn*>& aDeclared = {}) {
        KRAV_ON_DEEP_STACK(scope(aScope, aIndent, aDeclared));
        line(aIndent, "scope " + (aScope->name() ? name(aScope->name()) + " " : std::string()) + "{");
        for (const Fcn* f : aDeclared)
            line(aIndent + 1, "fcn " + name(f->name()) + io(f) + ";");
        std::unordered_set<const Scope*> ioScopes; // a set: a scope may hold very many functions
        for (Symbol* s = aScope->head(); s; s = s->next()) {
            if (const Fcn* f = Fcn::cast(s)) {
                if (f->fcnKind() != IntrinsicFcnKind) // intrinsics are known by name, not declared
                    fcn(f, aIndent + 1);
                ioScopes.insert(f->ioScope());
            } else if (const Var* v = Var::cast(s))
                global(v, aIndent + 1);
        }
        for (const Scope* c = aScope->firstChild(); c; c = c->nextSibling())
            if (!c->fcn() && !ioScopes.count(c))
                scope(c, aIndent + 1);
        line(aIndent, "}");
    }

  private:
    std::unordered_map<const Var*, std::string> fVarNames; // variables printed under another name
    std::string fFcnName; // the function being printed, for errors
    ManagedCGPool fPool;
    IdMap<const Stmt*, int> fOrder{fPool}; // its statements in reverse post-order
    IdMap<const Stmt*, MergeStmt*> fJoins{fPool}; // the join of each if and switch, once found
    Cfg* fCfg = nullptr;
    IdMap<const Stmt*, Stmt*> fTests{fPool}; // the test of each loop, once the loops are found
    bool fTestsFound = false;
    syntax::Typing fTyping;
    TypeFactory& fTypes;
};

} // namespace

IrScope IrScope::findSubScope(const char* aName) const {
    if (!fScope || !aName)
        return IrScope();
    for (Scope* c = fScope->firstChild(); c; c = c->nextSibling()) {
        if (c->fcn())
            continue;
        if (c->name() && std::strcmp(c->name(), aName) == 0)
            return IrScope(c);
        if (IrScope s = IrScope(c).findSubScope(aName); s.scope())
            return s;
    }
    return IrScope();
}

Fcn* IrScope::findFcn(const char* aName) const {
    if (!fScope || !aName)
        return nullptr;
    if (Fcn* f = Fcn::cast(fScope->findByName(aName, CG_CONST)))
        return f;
    for (Scope* c = fScope->firstChild(); c; c = c->nextSibling())
        if (!c->fcn())
            if (Fcn* f = IrScope(c).findFcn(aName))
                return f;
    return nullptr;
}

std::string IrFcn::tyxo() const {
    return emitTyxoFcn(fFcn);
}

} // namespace tyxoTest

namespace {
// The functions called in aScope's functions that live outside aScope (a check a pass declared in the
// context's own scope): declared at the top, or the text would not read back.
std::vector<const Fcn*> outsideCallees(Scope* aScope) {
    std::vector<const Fcn*> out;
    std::unordered_set<const Fcn*> seen;
    auto inside = [&](const Fcn* aFcn) {
        for (const Scope* s = aFcn->scope(); s; s = s->parent())
            if (s == aScope)
                return true;
        return false;
    };
    std::vector<const Scope*> todo{aScope};
    while (!todo.empty()) {
        const Scope* sc = todo.back();
        todo.pop_back();
        for (Symbol* s = sc->head(); s; s = s->next()) {
            const Fcn* f = Fcn::cast(s);
            if (!f || !f->cfg())
                continue;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
                const ConstExpr* c = n->markedForDeletion() ? nullptr : ConstExpr::cast(n);
                const Fcn* g = c ? Fcn::cast(c->value()) : nullptr;
                if (g && seen.insert(g).second && g->fcnKind() != IntrinsicFcnKind && g->name() && !inside(g))
                    out.push_back(g);
            }
        }
        for (const Scope* c = sc->firstChild(); c; c = c->nextSibling())
            if (!c->fcn())
                todo.push_back(c);
    }
    return out;
}
} // namespace

std::string emitTyxo(Scope* aScope) {
    if (!aScope)
        return std::string();
    tyxoTest::Printer p(aScope->ctx());
    p.scope(aScope, 0, outsideCallees(aScope));
    return p.fOut;
}

void emitTyxo(Scope* aScope, const std::function<void(std::string_view)>& aWrite) {
    if (!aScope)
        return;
    tyxoTest::Printer p(aScope->ctx());
    p.fSink = aWrite;
    p.scope(aScope, 0, outsideCallees(aScope));
    p.flushPiece();
}

std::string emitTyxoType(CG_Ctx* aCtx, const Type* aType) {
    if (!aCtx || !aType)
        return std::string();
    tyxoTest::Printer p(aCtx);
    return tyxoTest::typeText(aType);
}

std::string emitTyxoFcn(Fcn* aFcn) {
    if (!aFcn)
        return std::string();
    tyxoTest::Printer p(aFcn->ctx());
    Scope* sc = aFcn->scope();
    p.line(0, "scope " + (sc && sc->name() ? tyxoTest::name(sc->name()) + " " : std::string()) + "{");
    // What the function refers to outside itself, declared first so that the text stands alone.
    std::vector<const Fcn*> callees;
    std::vector<const Var*> globals;
    if (Cfg* cfg = aFcn->cfg())
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            if (n->markedForDeletion())
                continue;
            if (const ConstExpr* c = ConstExpr::cast(n))
                if (const Fcn* f = Fcn::cast(c->value()); f && f != aFcn &&
                                                          std::find(callees.begin(), callees.end(), f) == callees.end())
                    callees.push_back(f);
            if (const VarExpr* v = VarExpr::cast(n))
                if (v->var() && aFcn->isNonLocalVar(v->var()) && std::find(globals.begin(), globals.end(), v->var()) == globals.end())
                    globals.push_back(v->var());
        }
    for (const Var* v : globals)
        p.global(v, 1);
    for (const Fcn* f : callees)
        p.line(1, "fcn " + tyxoTest::name(f->name()) + p.io(f) + ";");
    p.fcn(aFcn, 1);
    p.line(0, "}");
    return p.fOut;
}

bool printTyxoWithContext(CG_Obj* aObj, const char* aPath) {
    std::string text;
    try {
        if (Fcn* f = Fcn::cast(aObj))
            text = emitTyxoFcn(f);
        else if (Scope* s = Scope::cast(aObj))
            text = emitTyxo(s);
        else if (aObj && aObj->id() == CG_CTX)
            text = emitTyxo(cg_ctx_root_scope(static_cast<CG_Ctx*>(aObj)));
        else
            return false;
    } catch (const tyxoTest::PrintError&) {
        return false;
    }
    std::ofstream out(aPath);
    out << text;
    return static_cast<bool>(out);
}

} // namespace CG
