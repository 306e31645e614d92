// Decoding of scalar statements into handler trees (see cgi_fastcode.hpp). Every handler computes
// what the general evaluator computes for the same instruction when the result is exact in the
// result type: integer arithmetic is exact in 64 bits and gives up on anything outside the result
// type's range, so wrapping, saturation and their events stay with the general evaluator.
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <new>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_fastcode.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"

namespace CGI::Fast {

namespace {

// What a value of a type is on the fast path.
struct Kind {
    // None means that the fast path does not take the type. The width, sign and bounds below
    // describe an Int; for Double and Bool the bounds stay 0 and are not consulted.
    enum K { None, Int, Double, Bool } fK = None;
    int fBytes = 0;
    bool fSigned = false;
    std::int64_t fLo = 0;
    std::int64_t fHi = 0;
};

// Rounds a bit count up to the next host integer width, so 12 bits take 2 bytes and 33 bits take
// 8.
int containerBytes(int aBits) {
    return aBits <= 8 ? 1 : aBits <= 16 ? 2 : aBits <= 32 ? 4 : 8;
}

// Whatever cannot be held in a Scalar without loss, a null type included, comes back with fK still
// None, which the decoder takes as a refusal.
Kind kindOf(const Type* aType) {
    Kind k;
    if (!aType)
        return k;
    switch (aType->kind()) {
    case Type::INT: {
        const auto* t = static_cast<const IntType*>(aType);
        const int bits = t->numBits();
        // Unsigned 64-bit values do not fit the signed host word.
        if (bits < 2 || bits > 64 || (!t->isSigned() && bits == 64))
            return k;
        // The handlers copy exactly fBytes bytes, so a type whose storage has another size must be
        // refused, or they would read or write the wrong span.
        if (aType->size() != static_cast<std::uint64_t>(containerBytes(bits)))
            return k;
        k.fK = Kind::Int;
        k.fBytes = containerBytes(bits);
        k.fSigned = t->isSigned();
        // An 8-bit signed type gets 127 and -128, an 8-bit unsigned one 0 and 255. For 64 bits the
        // shift would leave the signed range, hence the library limit.
        if (t->isSigned()) {
            k.fHi =
                bits == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t(1) << (bits - 1)) - 1;
            k.fLo = -k.fHi - 1;
        } else {
            k.fLo = 0;
            // In the unsigned word: a 63-bit type's bound is the signed word's largest value.
            k.fHi = static_cast<std::int64_t>((std::uint64_t(1) << bits) - 1);
        }
        return k;
    }
    case Type::DOUBLE:
        // The double handlers copy eight bytes, so another storage size is refused.
        if (aType->size() == 8)
            k.fK = Kind::Double, k.fBytes = 8;
        return k;
    case Type::BOOL:
        if (aType->size() == 1)
            k.fK = Kind::Bool, k.fBytes = 1;
        return k;
    default:
        return k;
    }
}

// ---------------------------------------------------------------- leaves
// Also read in place by the operators' handlers, so they inline there.

template <class T> [[gnu::always_inline]] inline bool constInt(const Expr* aExpr, Scalar& aOut) {
    // Copying through memcpy assumes nothing about the alignment or the declared type of the bytes
    // behind fData.
    T v;
    std::memcpy(&v, aExpr->fData, sizeof v);
    // The signedness of T decides how the value widens: the byte 0xFF becomes -1 as int8_t and 255
    // as uint8_t.
    aOut.fI = static_cast<std::int64_t>(v);
    return true;
}

template <class T> [[gnu::always_inline]] inline bool derefInt(const Expr* aExpr, Scalar& aOut) {
    // The address is asked for at each read and not stored when decoding, so the tree follows a
    // cell whose storage changes. Without an address the read gives up.
    const void* p = aExpr->fCell->addr();
    if (!p)
        return false;
    T v;
    std::memcpy(&v, p, sizeof v);
    aOut.fI = static_cast<std::int64_t>(v);
    return true;
}

[[gnu::always_inline]] inline bool constDouble(const Expr* aExpr, Scalar& aOut) {
    std::memcpy(&aOut.fD, aExpr->fData, 8);
    return true;
}

[[gnu::always_inline]] inline bool derefDouble(const Expr* aExpr, Scalar& aOut) {
    const void* p = aExpr->fCell->addr();
    if (!p)
        return false;
    std::memcpy(&aOut.fD, p, 8);
    return true;
}

template <class T> ExprFn intLeaf(bool aDeref) {
    return aDeref ? &derefInt<T> : &constInt<T>;
}

// Maps a kind to the function that reads it, from a variable cell if aDeref is set and from
// constant data otherwise. A Bool is read as an unsigned byte.
ExprFn leafFor(const Kind& aKind, bool aDeref) {
    switch (aKind.fK) {
    case Kind::Double:
        return aDeref ? &derefDouble : &constDouble;
    case Kind::Bool:
        return intLeaf<std::uint8_t>(aDeref);
    case Kind::Int:
        switch (aKind.fBytes) {
        case 1:
            return aKind.fSigned ? intLeaf<std::int8_t>(aDeref) : intLeaf<std::uint8_t>(aDeref);
        case 2:
            return aKind.fSigned ? intLeaf<std::int16_t>(aDeref) : intLeaf<std::uint16_t>(aDeref);
        case 4:
            return aKind.fSigned ? intLeaf<std::int32_t>(aDeref) : intLeaf<std::uint32_t>(aDeref);
        default:
            // An unsigned 8-byte container holds at most 63 value bits here, since kindOf refuses
            // the 64-bit type, so the cast to the signed word keeps the value.
            return aKind.fSigned ? intLeaf<std::int64_t>(aDeref) : intLeaf<std::uint64_t>(aDeref);
        }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- operators


// An operand as its handler would read it; a leaf without its call.
template <Leaf L> [[gnu::always_inline]] inline bool read(const Expr* aExpr, Scalar& aOut) {
    // The reader is chosen at compile time, so only Call costs an indirect call; the other readers
    // are expanded inside the operator's handler.
    if constexpr (L == Leaf::Call) {
        return aExpr->fFn(aExpr, aOut);
    } else if constexpr (L == Leaf::ConstI32 || L == Leaf::ConstU32) {
        return constInt<std::conditional_t<L == Leaf::ConstI32, std::int32_t, std::uint32_t>>(aExpr, aOut);
    } else if constexpr (L == Leaf::CellI32 || L == Leaf::CellU32) {
        return derefInt<std::conditional_t<L == Leaf::CellI32, std::int32_t, std::uint32_t>>(aExpr, aOut);
    } else if constexpr (L == Leaf::ConstF64) {
        return constDouble(aExpr, aOut);
    } else {
        return derefDouble(aExpr, aOut);
    }
}

template <Leaf A = Leaf::Call, Leaf B = Leaf::Call>
[[gnu::always_inline]] inline bool operands(const Expr* aExpr, Scalar& aA, Scalar& aB) {
    // The left operand is read first, and if it gives up the right one is not read at all.
    return read<A>(aExpr->fA, aA) && read<B>(aExpr->fB, aB);
}

// Computes in 64 bits and then applies the bounds of the result type. For an 8-bit signed result
// 100 + 100 gives 200, which is above 127, so the handler returns false and leaves aOut untouched.
template <Op O, Leaf A, Leaf B> bool intBinary(const Expr* aExpr, Scalar& aOut) {
    Scalar a, b;
    if (!operands<A, B>(aExpr, a, b))
        return false;
    std::int64_t r;
    if constexpr (O == Op::Add) {
        // The builtin reports overflow of the 64-bit word itself, which the range test below could
        // not detect because r would already have wrapped.
        if (__builtin_add_overflow(a.fI, b.fI, &r))
            return false;
    } else if constexpr (O == Op::Minus) {
        if (__builtin_sub_overflow(a.fI, b.fI, &r))
            return false;
    } else if constexpr (O == Op::Mul) {
        if (__builtin_mul_overflow(a.fI, b.fI, &r))
            return false;
    } else if constexpr (O == Op::And) {
        r = a.fI & b.fI;
    } else if constexpr (O == Op::Or) {
        r = a.fI | b.fI;
    } else {
        r = a.fI ^ b.fI;
    }
    // The bit operators come through here as well: they cannot overflow, but operands of a wider
    // type may still give a result outside the bounds.
    if (r < aExpr->fLo || r > aExpr->fHi)
        return false;
    aOut.fI = r;
    return true;
}

template <Op O, class T> bool compare(T aA, T aB) {
    if constexpr (O == Op::Eq)
        return aA == aB;
    else if constexpr (O == Op::Ne)
        return aA != aB;
    else if constexpr (O == Op::Lt)
        return aA < aB;
    else if constexpr (O == Op::Le)
        return aA <= aB;
    else if constexpr (O == Op::Gt)
        return aA > aB;
    else
        return aA >= aB;
}

// Both sides were widened to signed 64 bits by their readers, so operands of mixed sign compare by
// value: a signed -1 is less than an unsigned 1.
template <Op O, Leaf A, Leaf B> bool intCompare(const Expr* aExpr, Scalar& aOut) {
    Scalar a, b;
    if (!operands<A, B>(aExpr, a, b))
        return false;
    // The outcome is an integer 0 or 1 in fI, which ifInt and the Bool store can use directly.
    aOut.fI = compare<O>(a.fI, b.fI) ? 1 : 0;
    return true;
}

template <Op O, Leaf A, Leaf B> bool doubleBinary(const Expr* aExpr, Scalar& aOut) {
    Scalar a, b;
    if (!operands<A, B>(aExpr, a, b))
        return false;
    if constexpr (O == Op::Add)
        aOut.fD = a.fD + b.fD;
    else if constexpr (O == Op::Minus)
        aOut.fD = a.fD - b.fD;
    else
        aOut.fD = a.fD * b.fD;
    return true;
}

template <Op O, Leaf A, Leaf B> bool doubleCompare(const Expr* aExpr, Scalar& aOut) {
    Scalar a, b;
    if (!operands<A, B>(aExpr, a, b))
        return false;
    // Comparisons with NaN report through the fixed-point library.
    if (a.fD != a.fD || b.fD != b.fD)
        return false;
    // The operands were doubles but the result goes into fI, so a consumer must treat this node as
    // a Bool and not read fD.
    aOut.fI = compare<O>(a.fD, b.fD) ? 1 : 0;
    return true;
}

// The handlers of one operator for each pair of operand readers: integer operands are read as one of
// the first five readers, doubles as Call, ConstF64 or CellF64.
constexpr Leaf kIntLeaves[] = {Leaf::Call, Leaf::ConstI32, Leaf::ConstU32, Leaf::CellI32, Leaf::CellU32};
// The positions here must match the numbers doubleLeafIndex returns, or the table hands out a
// handler that reads its operands in the wrong way.
constexpr Leaf kDoubleLeaves[] = {Leaf::Call, Leaf::ConstF64, Leaf::CellF64};

// Uses the enum value as the index, so Leaf must list the integer readers first and in the order
// of kIntLeaves. Readers after CellU32 map to 0, the generic call.
int intLeafIndex(Leaf aLeaf) {
    return aLeaf <= Leaf::CellU32 ? static_cast<int>(aLeaf) : 0;
}
int doubleLeafIndex(Leaf aLeaf) {
    return aLeaf == Leaf::ConstF64 ? 1 : aLeaf == Leaf::CellF64 ? 2 : 0;
}

template <template <Op, Leaf, Leaf> class H, Op O, const Leaf* L, std::size_t N, std::size_t... I>
constexpr auto handlerTable(std::index_sequence<I...>) {
    return std::array<decltype(H<O, Leaf::Call, Leaf::Call>::fn), N * N>{H<O, L[I / N], L[I % N]>::fn...};
}

// A template template parameter takes a class template but not a function template, so each
// handler is wrapped in a struct whose fn holds its address.
template <Op O, Leaf A, Leaf B> struct IntBinaryH { static constexpr ExprFn fn = &intBinary<O, A, B>; };
template <Op O, Leaf A, Leaf B> struct IntCompareH { static constexpr ExprFn fn = &intCompare<O, A, B>; };
template <Op O, Leaf A, Leaf B> struct DoubleBinaryH { static constexpr ExprFn fn = &doubleBinary<O, A, B>; };
template <Op O, Leaf A, Leaf B> struct DoubleCompareH { static constexpr ExprFn fn = &doubleCompare<O, A, B>; };

// The left reader selects the row and the right one the column: CellI32 with ConstI32 is 3 * 5 + 1
// = 16. The table is a constant built once for each H and O.
template <template <Op, Leaf, Leaf> class H, Op O> auto intHandler(Leaf aA, Leaf aB) {
    static constexpr auto table = handlerTable<H, O, kIntLeaves, 5>(std::make_index_sequence<25>());
    return table[intLeafIndex(aA) * 5 + intLeafIndex(aB)];
}

template <template <Op, Leaf, Leaf> class H, Op O> auto doubleHandler(Leaf aA, Leaf aB) {
    static constexpr auto table = handlerTable<H, O, kDoubleLeaves, 3>(std::make_index_sequence<9>());
    return table[doubleLeafIndex(aA) * 3 + doubleLeafIndex(aB)];
}

// The handler of H for the operator and operand readers of aExpr, one of the operators of its class.
template <template <Op, Leaf, Leaf> class H> auto intBinaryHandler(const Expr* aExpr) {
    // Only the operands' fLeaf and the operator are read here, so the function serves both an
    // unfinished probe and a finished node.
    const Leaf a = aExpr->fA->fLeaf, b = aExpr->fB->fLeaf;
    switch (aExpr->fOp) {
    case Op::Add:
        return intHandler<H, Op::Add>(a, b);
    case Op::Minus:
        return intHandler<H, Op::Minus>(a, b);
    case Op::Mul:
        return intHandler<H, Op::Mul>(a, b);
    case Op::And:
        return intHandler<H, Op::And>(a, b);
    case Op::Or:
        return intHandler<H, Op::Or>(a, b);
    // Xor can stand as the default because binary() gives the class IntBinary only to the six
    // arithmetic and bit operators.
    default:
        return intHandler<H, Op::Xor>(a, b);
    }
}

template <template <Op, Leaf, Leaf> class H> auto doubleBinaryHandler(const Expr* aExpr) {
    const Leaf a = aExpr->fA->fLeaf, b = aExpr->fB->fLeaf;
    switch (aExpr->fOp) {
    case Op::Add:
        return doubleHandler<H, Op::Add>(a, b);
    case Op::Minus:
        return doubleHandler<H, Op::Minus>(a, b);
    // Mul is the only case left, since binary() admits just add, minus and multiply for doubles.
    default:
        return doubleHandler<H, Op::Mul>(a, b);
    }
}

template <template <Op, Leaf, Leaf> class H, bool Ints> auto compareHandler(const Expr* aExpr) {
    const Leaf a = aExpr->fA->fLeaf, b = aExpr->fB->fLeaf;
    // Both arms are instantiated for every H and must have the same type, which they do since each
    // returns H's function pointer. Ints then decides which table is used.
    auto pick = [&]<Op O>() { return Ints ? intHandler<H, O>(a, b) : doubleHandler<H, O>(a, b); };
    switch (aExpr->fOp) {
    case Op::Eq:
        return pick.template operator()<Op::Eq>();
    case Op::Ne:
        return pick.template operator()<Op::Ne>();
    case Op::Lt:
        return pick.template operator()<Op::Lt>();
    case Op::Le:
        return pick.template operator()<Op::Le>();
    case Op::Gt:
        return pick.template operator()<Op::Gt>();
    default:
        return pick.template operator()<Op::Ge>();
    }
}

// The reader of a leaf of aKind; other leaves and operators are read by their handler.
Leaf leafKind(const Kind& aKind, bool aDeref) {
    if (aKind.fK == Kind::Double)
        return aDeref ? Leaf::CellF64 : Leaf::ConstF64;
    // Among integers only the 4-byte ones have inline readers. Other widths and Bool report Call
    // and are read through their own fFn, with the same result.
    if (aKind.fK == Kind::Int && aKind.fBytes == 4)
        return aKind.fSigned ? (aDeref ? Leaf::CellI32 : Leaf::ConstI32)
                             : (aDeref ? Leaf::CellU32 : Leaf::ConstU32);
    return Leaf::Call;
}

bool intNegate(const Expr* aExpr, Scalar& aOut) {
    Scalar a;
    // The smallest 64-bit value has no positive counterpart, so negating it would be signed
    // overflow; it is refused before the minus is applied.
    if (!aExpr->fA->fFn(aExpr->fA, a) || a.fI == std::numeric_limits<std::int64_t>::min())
        return false;
    const std::int64_t r = -a.fI;
    // For an unsigned result only 0 passes, as 5 would give -5. For an 8-bit signed result -128
    // gives 128 and is refused.
    if (r < aExpr->fLo || r > aExpr->fHi)
        return false;
    aOut.fI = r;
    return true;
}

// An integer in another integer type: exact when it fits, else the evaluator's rounding and events.
bool intToInt(const Expr* aExpr, Scalar& aOut) {
    Scalar a;
    // The bounds are those of the destination type, so 300 on its way to an 8-bit unsigned type
    // gives up while 200 passes.
    if (!aExpr->fA->fFn(aExpr->fA, a) || a.fI < aExpr->fLo || a.fI > aExpr->fHi)
        return false;
    aOut.fI = a.fI;
    return true;
}

// Integers of at most 53 bits are exact doubles.
bool intToDouble(const Expr* aExpr, Scalar& aOut) {
    // There is no range test at run time: the decoder installs this handler only after checking
    // the bounds of the operand's type.
    Scalar a;
    if (!aExpr->fA->fFn(aExpr->fA, a))
        return false;
    aOut.fD = static_cast<double>(a.fI);
    return true;
}

// ---------------------------------------------------------------- statements

template <class T> const Instr* assignInt(const Stmt* aStmt) {
    // Nothing is written until the expression has succeeded, so a null return leaves the cell as
    // it was and the whole statement can be evaluated again elsewhere.
    void* p = aStmt->fCell->addr();
    Scalar v;
    if (!p || !aStmt->fExpr->fFn(aStmt->fExpr, v))
        return nullptr;
    // The cast keeps the low bytes, which are the same for both signs: -2 in one byte is stored as
    // 0xFE.
    const T t = static_cast<T>(v.fI);
    std::memcpy(p, &t, sizeof t);
    return aStmt->fNext;
}

const Instr* assignDouble(const Stmt* aStmt) {
    void* p = aStmt->fCell->addr();
    Scalar v;
    if (!p || !aStmt->fExpr->fFn(aStmt->fExpr, v))
        return nullptr;
    std::memcpy(p, &v.fD, 8);
    return aStmt->fNext;
}

// The position a label operand names, read when the jump is taken.
const Instr* target(const Instr* aLabel) {
    // An I_CONST-like operand word is read here at run time, so the destination may be filled in
    // after the statement was decoded.
    return static_cast<const Instr*>(aLabel->word0());
}

// An assignment of an operator on leaves to a 4-byte integer or a double cell, and a jump on a
// comparison of leaves, in one handler each: what assignInt, assignDouble and ifInt do with the
// operator's handler, without the call.
template <Op O, Leaf A, Leaf B> const Instr* assignIntBinary(const Stmt* aStmt) {
    void* p = aStmt->fCell->addr();
    Scalar v;
    // The operator runs on the statement's expression node itself, so the node's fLo and fHi still
    // guard the result before it is stored.
    if (!p || !intBinary<O, A, B>(aStmt->fExpr, v))
        return nullptr;
    // Four bytes are written whatever the sign, so the decoder may select this handler only for
    // 4-byte integer cells.
    const std::uint32_t t = static_cast<std::uint32_t>(v.fI);
    std::memcpy(p, &t, sizeof t);
    return aStmt->fNext;
}

template <Op O, Leaf A, Leaf B> const Instr* assignDoubleBinary(const Stmt* aStmt) {
    void* p = aStmt->fCell->addr();
    Scalar v;
    if (!p || !doubleBinary<O, A, B>(aStmt->fExpr, v))
        return nullptr;
    std::memcpy(p, &v.fD, 8);
    return aStmt->fNext;
}

// A comparison that gives up returns null and takes neither branch, so the choice is left open for
// the general evaluator.
template <Op O, Leaf A, Leaf B> const Instr* ifIntCompare(const Stmt* aStmt) {
    Scalar v;
    if (!intCompare<O, A, B>(aStmt->fExpr, v))
        return nullptr;
    return target(v.fI == 0 ? aStmt->fWhenZero : aStmt->fWhenNonZero);
}

template <Op O, Leaf A, Leaf B> const Instr* ifDoubleCompare(const Stmt* aStmt) {
    Scalar v;
    if (!doubleCompare<O, A, B>(aStmt->fExpr, v))
        return nullptr;
    return target(v.fI == 0 ? aStmt->fWhenZero : aStmt->fWhenNonZero);
}

// These wrappers have the same shape as the expression ones, so the same selection functions
// return a StmtFn here in place of an ExprFn.
template <Op O, Leaf A, Leaf B> struct AssignIntBinaryH { static constexpr StmtFn fn = &assignIntBinary<O, A, B>; };
template <Op O, Leaf A, Leaf B> struct AssignDoubleBinaryH {
    static constexpr StmtFn fn = &assignDoubleBinary<O, A, B>;
};
template <Op O, Leaf A, Leaf B> struct IfIntCompareH { static constexpr StmtFn fn = &ifIntCompare<O, A, B>; };
template <Op O, Leaf A, Leaf B> struct IfDoubleCompareH { static constexpr StmtFn fn = &ifDoubleCompare<O, A, B>; };

// Serves integer and Bool conditions alike, since both leave their value in fI.
const Instr* ifInt(const Stmt* aStmt) {
    Scalar v;
    if (!aStmt->fExpr->fFn(aStmt->fExpr, v))
        return nullptr;
    return target(v.fI == 0 ? aStmt->fWhenZero : aStmt->fWhenNonZero);
}

const Instr* ifDouble(const Stmt* aStmt) {
    Scalar v;
    if (!aStmt->fExpr->fFn(aStmt->fExpr, v))
        return nullptr;
    // The test is on the value and not on the bits, so -0.0 also takes the zero branch.
    return target(v.fD == 0.0 ? aStmt->fWhenZero : aStmt->fWhenNonZero);
}

// Unsigned types cover both signs, because a store of a given width writes the same bytes for
// either one.
StmtFn assignFor(const Kind& aKind) {
    switch (aKind.fK) {
    case Kind::Double:
        return &assignDouble;
    case Kind::Bool:
        return &assignInt<std::uint8_t>;
    case Kind::Int:
        switch (aKind.fBytes) {
        case 1:
            return &assignInt<std::uint8_t>;
        case 2:
            return &assignInt<std::uint16_t>;
        case 4:
            return &assignInt<std::uint32_t>;
        default:
            return &assignInt<std::uint64_t>;
        }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- decoder

class Decoder {
  public:
    explicit Decoder(MemPool* aPool) : fPool(aPool) {}

    // The tree of aInstr and the kind of its value, or null. A tree deeper than kMaxDepth is left to
    // the general evaluator: the handlers call each other once per level on the host stack.
    const Expr* expr(const Instr& aInstr, Kind& aKind) {
        // fDepth counts the calls of expr() in progress, so trees of up to 256 levels are
        // accepted. A refusal at any level passes up as null and rejects the whole statement.
        if (fDepth >= kMaxDepth)
            return nullptr;
        ++fDepth;
        const Expr* e = exprHere(aInstr, aKind);
        --fDepth;
        return e;
    }

    const Expr* exprHere(const Instr& aInstr, Kind& aKind) {
        const unsigned word = aInstr.opcode();
        switch (word) {
        case I_CONST: {
            // For this opcode word0 holds a pointer to the constant. One that is not atomic, such
            // as a matrix, has no place in a Scalar.
            const Const* c = static_cast<const Const*>(aInstr.word0());
            if (!c || !c->is_atomic())
                return nullptr;
            aKind = kindOf(c->type());
            if (aKind.fK == Kind::None)
                return nullptr;
            Expr* e = node(leafFor(aKind, false));
            e->fLeaf = leafKind(aKind, false);
            // The node points into the constant and copies nothing, so the constant must live as
            // long as the decoded tree.
            e->fData = static_cast<const AtomicConst*>(c)->data();
            return e;
        }
        case I_DEREF: {
            // Only a dereference of a constant pointer is taken; a computed address makes cellOf
            // return null and the expression is refused.
            const PointerConst* cell = cellOf(aInstr, 0);
            if (!cell)
                return nullptr;
            aKind = kindOf(cell->pointeeType());
            if (aKind.fK == Kind::None)
                return nullptr;
            Expr* e = node(leafFor(aKind, true));
            e->fLeaf = leafKind(aKind, true);
            e->fCell = cell;
            return e;
        }
        case I_ADD:
        case I_MINUS:
        case I_MUL:
        case I_BIT_AND:
        case I_BIT_OR:
        case I_BIT_XOR:
        case I_EQ:
        case I_NE:
        case I_LT:
        case I_LE:
        case I_GT:
        case I_GE:
            return binary(aInstr, word, aKind);
        case I_CAST: {
            if (aInstr.numInputs() != 1)
                return nullptr;
            Kind ka;
            // If the operand is refused, ka may still be None, so the test of a below comes before
            // the kinds are used.
            const Expr* a = expr(aInstr.operandSlots()[0], ka);
            aKind = kindOf(aInstr.type());
            if (!a || ka.fK != Kind::Int)
                return nullptr;
            ExprFn fn = nullptr;
            // To an integer any source range is allowed, as intToInt tests each value. To double
            // the whole source type must lie within 2^53 on both sides: a 32-bit integer
            // qualifies, a 64-bit one does not.
            if (aKind.fK == Kind::Int)
                fn = &intToInt;
            else if (aKind.fK == Kind::Double && ka.fLo >= -(std::int64_t(1) << 53) &&
                     ka.fHi <= (std::int64_t(1) << 53))
                fn = &intToDouble;
            if (!fn)
                return nullptr;
            Expr* e = node(fn);
            e->fA = a;
            e->fLo = aKind.fLo;
            e->fHi = aKind.fHi;
            return e;
        }
        case I_UMINUS: {
            if (aInstr.numInputs() != 1)
                return nullptr;
            Kind ka;
            const Expr* a = expr(aInstr.operandSlots()[0], ka);
            aKind = kindOf(aInstr.type());
            // Doubles are not negated on the fast path; a refused operand or result kind sends the
            // statement back undecoded.
            if (!a || ka.fK != Kind::Int || aKind.fK != Kind::Int)
                return nullptr;
            Expr* e = node(&intNegate);
            e->fA = a;
            e->fLo = aKind.fLo;
            e->fHi = aKind.fHi;
            return e;
        }
        default:
            return nullptr;
        }
    }

    // Decodes one statement, with aNext as the place to continue after an assignment. Null means
    // that no handler exists for it; nodes already allocated for its operands simply stay in the
    // pool.
    const Stmt* stmt(const Instr& aInstr, const Instr* aNext) {
        switch (aInstr.opcode()) {
        case I_ASSIGN: {
            if (aInstr.numInputs() != 2)
                return nullptr;
            const PointerConst* cell = cellOf(aInstr, 0);
            Kind kv;
            // The value is decoded only once the target is known to be a constant cell, which also
            // makes the later use of cell valid.
            const Expr* v = cell ? expr(aInstr.operandSlots()[1], kv) : nullptr;
            if (!v)
                return nullptr;
            const Kind kp = kindOf(cell->pointeeType());
            // The store copies raw bytes without converting, so the value and the cell must agree
            // in kind and width.
            if (kp.fK != kv.fK || kp.fBytes != kv.fBytes)
                return nullptr;
            StmtFn fn = assignFor(kv);
            // The merged handler writes four bytes, hence the width test. A 16-bit sum keeps
            // assignInt, which calls the operator through fFn.
            if (kv.fK == Kind::Int && kv.fBytes == 4 && v->fClass == Class::IntBinary)
                fn = intBinaryHandler<AssignIntBinaryH>(v);
            else if (kv.fK == Kind::Double && v->fClass == Class::DoubleBinary)
                fn = doubleBinaryHandler<AssignDoubleBinaryH>(v);
            Stmt* s = stmtNode(fn, aInstr);
            s->fExpr = v;
            s->fCell = cell;
            s->fNext = aNext;
            return s;
        }
        case I_IF: {
            if (aInstr.numInputs() != 3)
                return nullptr;
            Kind kc;
            const Expr* c = expr(aInstr.operandSlots()[0], kc);
            if (!c)
                return nullptr;
            // The general handler is the default, for example when a plain variable is the
            // condition. A comparison replaces it with a handler that compares and jumps in one
            // call.
            StmtFn fn = kc.fK == Kind::Double ? &ifDouble : &ifInt;
            if (c->fClass == Class::IntCompare)
                fn = compareHandler<IfIntCompareH, true>(c);
            else if (c->fClass == Class::DoubleCompare)
                fn = compareHandler<IfDoubleCompareH, false>(c);
            Stmt* s = stmtNode(fn, aInstr);
            s->fExpr = c;
            // The addresses of the label operands are kept, not their destinations, so the
            // instruction array must stay in place while the code is in use.
            s->fWhenZero = &aInstr.operandSlots()[1];
            s->fWhenNonZero = &aInstr.operandSlots()[2];
            return s;
        }
        default:
            return nullptr;
        }
    }

  private:
    // The variable cell an I_CONST operand holds.
    static const PointerConst* cellOf(const Instr& aInstr, int aIndex) {
        if (aInstr.numInputs() <= static_cast<unsigned>(aIndex))
            return nullptr;
        const Instr& leaf = aInstr.operandSlots()[aIndex];
        // Demanding a constant of pointer type makes the cast at the end valid and fixes the
        // variable at decoding time.
        if (leaf.opcode() != I_CONST)
            return nullptr;
        const Const* c = static_cast<const Const*>(leaf.word0());
        if (!c || !c->type() || c->type()->kind() != Type::POINTER)
            return nullptr;
        return static_cast<const PointerConst*>(c);
    }

    static Op opOf(unsigned aOp) {
        switch (aOp) {
        case I_ADD:
            return Op::Add;
        case I_MINUS:
            return Op::Minus;
        case I_MUL:
            return Op::Mul;
        case I_BIT_AND:
            return Op::And;
        case I_BIT_OR:
            return Op::Or;
        case I_BIT_XOR:
            return Op::Xor;
        default:
            // Comparisons are mapped by their distance from I_EQ, so the opcodes and the Op values
            // must list them in the same order without gaps.
            return static_cast<Op>(static_cast<unsigned>(Op::Eq) + (aOp - I_EQ));
        }
    }

    const Expr* binary(const Instr& aInstr, unsigned aOp, Kind& aKind) {
        if (aInstr.numInputs() != 2)
            return nullptr;
        Kind ka, kb;
        const Expr* a = expr(aInstr.operandSlots()[0], ka);
        // The right operand is decoded only if the left one was accepted, so a null b covers the
        // refusal of either.
        const Expr* b = a ? expr(aInstr.operandSlots()[1], kb) : nullptr;
        if (!b)
            return nullptr;
        aKind = kindOf(aInstr.type());
        // One integer with one double sets neither flag, and neither do Bool operands; such pairs
        // end with no handler and are refused.
        const bool ints = ka.fK == Kind::Int && kb.fK == Kind::Int;
        const bool doubles = ka.fK == Kind::Double && kb.fK == Kind::Double;
        // The operator and its class are known before the operands' readers choose the handler.
        Expr probe{nullptr, a, b, nullptr, nullptr, 0, 0, Leaf::Call, Class::None, Op::Add};
        probe.fOp = opOf(aOp);
        ExprFn fn = nullptr;
        // The range test needs the six comparison opcodes to be contiguous, from I_EQ to I_GE.
        if (aOp >= I_EQ && aOp <= I_GE) {
            if (aKind.fK != Kind::Bool)
                return nullptr;
            probe.fClass = ints ? Class::IntCompare : doubles ? Class::DoubleCompare : Class::None;
            fn = ints      ? compareHandler<IntCompareH, true>(&probe)
                 : doubles ? compareHandler<DoubleCompareH, false>(&probe)
                           : nullptr;
        } else if (ints && aKind.fK == Kind::Int) {
            probe.fClass = Class::IntBinary;
            fn = intBinaryHandler<IntBinaryH>(&probe);
        } else if (doubles && aKind.fK == Kind::Double &&
                   (aOp == I_ADD || aOp == I_MINUS || aOp == I_MUL)) {
            probe.fClass = Class::DoubleBinary;
            fn = doubleBinaryHandler<DoubleBinaryH>(&probe);
        }
        if (!fn)
            return nullptr;
        // The permanent node is allocated only now, after a handler was found, and takes its class
        // and operator from the probe on the stack.
        Expr* e = node(fn);
        e->fA = a;
        e->fB = b;
        e->fClass = probe.fClass;
        e->fOp = probe.fOp;
        // intBinary checks its result against these bounds. For comparisons and doubles they are 0
        // and their handlers do not read them.
        e->fLo = aKind.fLo;
        e->fHi = aKind.fHi;
        return e;
    }

    Expr* node(ExprFn aFn) {
        Expr* e = static_cast<Expr*>(mempool_alloc_fast(fPool, sizeof(Expr)));
        // The pool returns raw memory, so the node is constructed in place. Call is the right
        // default for an operator, which its parent reads through fFn; leaves overwrite it with
        // their own reader.
        new (e) Expr{aFn, nullptr, nullptr, nullptr, nullptr, 0, 0, Leaf::Call, Class::None, Op::Add};
        return e;
    }

    Stmt* stmtNode(StmtFn aFn, const Instr& aInstr) {
        Stmt* s = static_cast<Stmt*>(mempool_alloc_fast(fPool, sizeof(Stmt)));
        // The instruction's math mode is recorded with the statement, while the links to cell,
        // expression and successors start null and are filled in by stmt().
        new (s) Stmt{aFn, nullptr, nullptr, nullptr, nullptr, nullptr, aInstr.mathMode()};
        return s;
    }

    static constexpr int kMaxDepth = 256;
    MemPool* fPool;
    int fDepth = 0;
};

} // namespace

// Decodes every instruction into an array parallel to aCode, so entry i belongs to instruction i
// and a null entry marks one without a handler. The result refers to aCode and lives in aPool, and
// both must outlast it.
Code* decode(MemPool* aPool, const Instr* aCode, std::uint32_t aNum) {
    Code* c = static_cast<Code*>(mempool_alloc_fast(aPool, sizeof(Code)));
    const Stmt** stmts =
        aNum ? static_cast<const Stmt**>(mempool_alloc_fast(aPool, sizeof(const Stmt*) * aNum)) : nullptr;
    Decoder d(aPool);
    // Each statement gets the address of the following instruction as its successor. For the last
    // one that is one past the end of the array, an address that may be compared but not read.
    for (std::uint32_t i = 0; i < aNum; ++i)
        stmts[i] = d.stmt(aCode[i], aCode + i + 1);
    new (c) Code{aCode, aNum, stmts};
    return c;
}

} // namespace CGI::Fast
