// The reader of the machine text file.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"

namespace CGI {

namespace {

// Reads types, values and instructions from a text file by recursive descent. The scanner next()
// supplies each token; expect and the number readers check tokens, and the larger readers are
// built from these and from each other. An instruction's name is looked up in a table whose
// operand count tells how many nested instructions follow. One file position and one token buffer
// are shared by all calls, so open() must succeed first and a token must be used or copied before
// the next is read. Malformed input ends in meltdown, with no going back to try another reading.
struct Mnemonic {
    const char* fText;
    unsigned fOpcode;
    // An entry with -2 needs its own case in readInstr. Without one it would reach the default
    // branch there, which treats any negative number as a count to be read.
    int fOperands; // sub-instructions; -1: the count is read; -2: a leaf of its own form
};

// The instructions the reader accepts.
constexpr Mnemonic kMnemonics[] = {
    {"abort", I_ABORT, -2},
    {"return", I_RETURN, 0},
    {"fcn", I_FUNCTION, -2},
    {"$", I_TYPE, -2},
    {"#", I_CONST, -2},
    {"label", I_LABEL, -2},
    {"if", I_IF, 3},
    {"switch", I_SWITCH, -1},
    {"goto", I_GOTO, 1},
    {"check", I_CHECK, -1},
    {"deref", I_DEREF, 1},
    {"cast", I_CAST, 1},
    {"fixpt_strip", I_FIXPT_STRIP, 1},
    {"call", I_CALL, -1},
    {"assign", I_ASSIGN, 2},
    {"log_or", I_LOG_OR, 2},
    {"log_and", I_LOG_AND, 2},
    {"log_not", I_LOG_NOT, 1},
    {"bit_or", I_BIT_OR, 2},
    {"bit_xor", I_BIT_XOR, 2},
    {"bit_and", I_BIT_AND, 2},
    {"bit_not", I_BIT_NOT, 1},
    {"eq", I_EQ, 2},
    {"ne", I_NE, 2},
    {"lt", I_LT, 2},
    {"le", I_LE, 2},
    {"gt", I_GT, 2},
    {"ge", I_GE, 2},
    {"shift_left", I_SHIFT_LEFT, 2},
    {"shift_right", I_SHIFT_RIGHT, 2},
    {"shift_right_log", I_SHIFT_RIGHT_LOG, 2},
    {"shift_right_arith", I_SHIFT_RIGHT_ARITH, 2},
    {"add", I_ADD, 2},
    {"minus", I_MINUS, 2},
    {"mul", I_MUL, 2},
    {"div", I_DIV, 2},
    {"mod", I_MOD, 2},
    {"uminus", I_UMINUS, 1},
    {"matrix_ref", I_MATRIX_REF, -1},
    {"matrix_val", I_MATRIX_VAL, -1},
    {"matrix_hcat", I_MATRIX_HCAT, -1},
    {"matrix_vcat", I_MATRIX_VCAT, -1},
    {"matrix_transpose", I_MATRIX_TRANSPOSE, 1},
    {"matrix_mul", I_MATRIX_MUL, 2},
    {"matrix_vector", I_MATRIX_VECTOR, 3},
    {"matrix_static_expand", I_MATRIX_STATIC_EXPAND, 1},
    {"matrix_all", I_MATRIX_ALL, 1},
    {"matrix_any", I_MATRIX_ANY, 1},
    {"complex", I_COMPLEX, 2},
    {"re", I_RE, 1},
    {"im", I_IM, 1},
    {"conjugate", I_CONJUGATE, 1},
};

const char* const kUnknownName = "Parse error: Unknown type constructor name";

} // namespace

bool MachineReader::open(const char* aPath) {
    // Closing first lets one reader be opened repeatedly without leaking the earlier file. After a
    // failed open, or a null path, the reader is left closed.
    close();
    fFile = aPath ? std::fopen(aPath, "r") : nullptr;
    return fFile != nullptr;
}

void MachineReader::close() {
    if (fFile)
        std::fclose(fFile);
    // Cleared so that a second close() does nothing and next() stops instead of reading from a
    // closed file.
    fFile = nullptr;
}

// Returns a pointer into the shared buffer, valid until the next call. At the end of the file the
// token is empty, which expect and the number readers then reject. The text "(.add" yields three
// tokens: "(", "." and "add".
const char* MachineReader::next() {
    if (!fFile)
        meltdown("No open file on read");
    int c = std::fgetc(fFile);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(fFile);
    std::size_t n = 0;
    if (c != EOF) {
        if (!std::isprint(c))
            meltdown("Non-printable character in file.");
        const bool number = c == '-' || c == '.';
        // Other punctuation is a token by itself only at the start. Inside a word it is kept, so
        // "log_or" and "1e-5" each stay in one piece.
        if (std::ispunct(c) && !number) {
            fToken[n++] = static_cast<char>(c);
        } else {
            // A minus sign or point starts a number only when a digit (or point) follows.
            if (number) {
                // Looks one character ahead and puts it back, as ungetc guarantees only a single
                // character. So "-5" and "-.5" start numbers, while the point in ".add" is
                // returned alone.
                const int d = std::fgetc(fFile);
                if (d != EOF)
                    std::ungetc(d, fFile);
                if (!(std::isdigit(d) || (c == '-' && d == '.'))) {
                    fToken[0] = static_cast<char>(c);
                    fToken[1] = '\0';
                    return fToken;
                }
            }
            while (c != EOF && !std::isspace(c) && c != ')' && c != '(' && n < sizeof fToken - 1) {
                if (!std::isprint(c))
                    meltdown("Non-printable character in file.");
                fToken[n++] = static_cast<char>(c);
                c = std::fgetc(fFile);
            }
            // A parenthesis that ends a word is a token too and must be seen by the next call:
            // "1)" gives "1" and then ")". White space is simply dropped.
            if (c == ')' || c == '(')
                std::ungetc(c, fFile);
        }
    }
    fToken[n] = '\0';
    return fToken;
}

void MachineReader::expect(const char* aText) {
    if (std::strcmp(next(), aText) != 0)
        meltdown("Did not read expected string");
}

std::int32_t MachineReader::readInt() {
    const char* t = next();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t, &end, 10);
    // The whole token has to be a number: "12x" and the empty token at the end of the file are
    // both refused.
    if (end == t || *end != '\0')
        meltdown("Parse error: Invalid integer value");
    return static_cast<std::int32_t>(v);
}

double MachineReader::readDouble() {
    const char* t = next();
    char* end = nullptr;
    const float v = std::strtof(t, &end);
    if (end == t || *end != '\0')
        meltdown("Parse error: Invalid double value");
    return static_cast<double>(v);
}

// Only a null address can be read back: any other would point at memory of the writing process.
void* MachineReader::readPointer() {
    const char* t = next();
    char* end = nullptr;
    // Base 0 takes the prefix into account, so both "0" and "0x0" are accepted as null.
    const unsigned long long v = std::strtoull(t, &end, 0);
    if (end == t || *end != '\0' || v != 0)
        meltdown("Parse error: Invalid pointer value");
    return nullptr;
}

// Each type is written in parentheses after a dollar sign, and may nest. "($i 16 1)" is a signed
// 16-bit integer, and "($m 1 2 ($d) 3 4)" a column-major 3-by-4 matrix of doubles: order flag,
// number of dimensions, element type, sizes.
Type* MachineReader::readType() {
    expect("(");
    expect("$");
    // Copied into a string because next() reuses its buffer: the parameter reads below would
    // overwrite a bare pointer's text.
    const std::string kind = next();
    Type* t = nullptr;
    if (kind == "?") {
        t = poolNew<UnknownType>(fPool);
    } else if (kind == "b") {
        t = poolNew<BoolType>(fPool);
    } else if (kind == "char") {
        t = poolNew<CharType>(fPool);
    } else if (kind == "i") {
        const std::int32_t bits = readInt();
        const bool isSigned = readInt() != 0;
        if (bits < 1 || bits > 128)
            meltdown("Unexpected number of bits.");
        t = poolNew<IntType>(fPool, bits, isSigned);
    } else if (kind == "fixpt") {
        // The sign comes before the word length here, the reverse of the integer form. The
        // exponent is also read before the bias, although the constructor takes the bias first, so
        // these reads must keep their order.
        const bool isSigned = readInt() != 0;
        const std::int32_t wordLength = readInt();
        const double slope = readDouble();
        const std::int32_t exponent = readInt();
        const double bias = readDouble();
        const bool scaledDouble = readInt() != 0;
        if (wordLength < 1 || wordLength > 128)
            meltdown("Unexpected number of bits.");
        t = poolNew<FixptType>(fPool, isSigned, wordLength, slope, bias, exponent, scaledDouble);
    } else if (kind == "s") {
        t = poolNew<SingleType>(fPool);
    } else if (kind == "d") {
        t = poolNew<DoubleType>(fPool);
    } else if (kind == "c") {
        t = poolNew<ComplexType>(fPool, readType());
    } else if (kind == "p") {
        t = poolNew<PointerType>(fPool, readType());
    } else if (kind == "m") {
        const bool columnMajor = readInt() != 0;
        // The range is checked before the count sizes the vector below, since a negative one would
        // turn into a huge unsigned size.
        const std::int32_t n = readInt();
        if (n < 0 || n > 64)
            meltdown("Parse error: Invalid integer value");
        Type* base = readType();
        std::vector<std::size_t> dims(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t d = readInt();
            if (d < 0)
                meltdown("Parse error: Invalid integer value");
            dims[static_cast<std::size_t>(i)] = static_cast<std::size_t>(d);
        }
        t = poolNew<MatrixType>(fPool, fPool, base, columnMajor, n, dims.data());
    } else {
        meltdown(kUnknownName);
    }
    expect(")");
    return t;
}

// The text of a value does not name its type, so aType alone decides how many tokens are read and
// how they are understood.
Const* MachineReader::readValue(Type* aType) {
    switch (aType->kind()) {
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    case Type::BOOL:
        return poolNew<AtomicConst>(fPool, fPool, aType, readInt() != 0 ? 1.0 : 0.0);
    case Type::CHAR:
        return poolNew<AtomicConst>(fPool, fPool, aType,
                                    static_cast<double>(static_cast<std::int8_t>(readInt())));
    case Type::INT: {
        const auto* t = static_cast<IntType*>(aType);
        const std::int32_t v = readInt();
        double d;
        // The number is cut to the type's width and sign: 255 in 8 bits is -1 when signed and 255
        // when unsigned, and -1 in unsigned 32 bits is 4294967295.
        switch (t->numBits()) {
        case 8:
            d = t->isSigned() ? static_cast<std::int8_t>(v) : static_cast<std::uint8_t>(v);
            break;
        case 16:
            d = t->isSigned() ? static_cast<std::int16_t>(v) : static_cast<std::uint16_t>(v);
            break;
        case 32:
            d = t->isSigned() ? static_cast<double>(v) : static_cast<double>(static_cast<std::uint32_t>(v));
            break;
        case 64:
            // A negative number for an unsigned type stands for the upper end of its range, so 2
            // to the power 64 is added: -4096 becomes 18446744073709547520.
            d = static_cast<double>(v);
            if (!t->isSigned() && d < 0)
                d += 18446744073709551616.0;
            break;
        // readType accepts any width from 1 to 128 bits, but values can be read for these four
        // widths only.
        default:
            meltdown("Unexpected number of bits.");
        }
        return poolNew<AtomicConst>(fPool, fPool, aType, d);
    }
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
        return poolNew<AtomicConst>(fPool, fPool, aType, readDouble());
    case Type::COMPLEX: {
        Type* base = static_cast<ComplexType*>(aType)->baseType();
        expect("(");
        Const* re = readValue(base);
        Const* im = readValue(base);
        expect(")");
        if (!re->is_atomic() || !im->is_atomic())
            meltdown("Unexpected type.");
        Const* c = poolNew<ComplexConst>(fPool, fPool, aType, static_cast<AtomicConst*>(re)->to_double(),
                                         static_cast<AtomicConst*>(im)->to_double());
        // Both parts have been passed on as doubles by now, so their temporaries can be given back
        // to the pool.
        Const::recycle(fPool, re);
        Const::recycle(fPool, im);
        return c;
    }
    case Type::MATRIX: {
        auto* t = static_cast<MatrixType*>(aType);
        if (t->baseType()->kind() == Type::MATRIX)
            meltdown("Cannot handle matrix of matrices");
        auto* m = poolNew<MatrixConst>(fPool, fPool, aType);
        const int n = t->numDims();
        std::vector<std::size_t> subs(static_cast<std::size_t>(n), 0);
        // Each dimension is one level of parentheses, the first outermost. A 2-by-3 matrix is
        // written "((1 2 3)(4 5 6))", and 4 goes to subscripts (1, 0) whatever the storage order.
        // A dimension of size 0 is an empty pair, and a matrix with no dimensions is one bare
        // element.
        auto walk = [&](auto&& aSelf, int aDim) -> void {
            if (aDim == n) {
                Const* e = readValue(t->baseType());
                m->set_element_subs(subs.data(), e);
                Const::recycle(fPool, e);
                return;
            }
            expect("(");
            for (std::uint64_t i = 0; i < t->dim(aDim); ++i) {
                subs[static_cast<std::size_t>(aDim)] = static_cast<std::size_t>(i);
                aSelf(aSelf, aDim + 1);
            }
            expect(")");
        };
        walk(walk, 0);
        return m;
    }
    case Type::POINTER:
        return poolNew<PointerConst>(fPool, aType, readPointer());
    default:
        meltdown("Unexpected type.");
    }
}

// The type must be read first because it steers the reading of the value: "(# ($i 8 0) 200)" is an
// unsigned 8-bit 200.
Const* MachineReader::readConstant() {
    expect("(");
    expect("#");
    Type* t = readType();
    Const* v = readValue(t);
    expect(")");
    return v;
}

// Calls itself for operands, so nesting in the text becomes call depth. An addition of two doubles
// reads "(.add ($d) x y)", where x and y are complete instructions in the same form.
Instr MachineReader::readInstr() {
    expect("(");
    expect(".");
    const std::string name = next();
    const Mnemonic* m = nullptr;
    for (const Mnemonic& k : kMnemonics)
        if (name == k.fText)
            m = &k;
    if (!m) {
        // Opcodes without a text form are refused as instructions, the rest as unknown names.
        for (unsigned op = 0; op < kNumOpcodes; ++op)
            if (name == opcodeMnemonic(op) && (op == I_SKIP || op == I_QZ_CALL || op == I_QZ_CALL_NO_OUTPUT ||
                                               op == I_C_CALL || op >= I_MEMBER_VAL))
                meltdown("Unexpected instruction.");
        meltdown(kUnknownName);
    }
    // Only the general case below uses this type, but it is present in every instruction and has
    // to be consumed before the rest can be read.
    Type* type = readType();
    Instr r;
    switch (m->fOpcode) {
    case I_ABORT: {
        // The message is a length followed by character codes, so "2 72 105" gives "Hi". The
        // length is widened to 64 bits before 1 is added for the terminator, so the sum can't
        // overflow.
        const std::int32_t n = readInt();
        if (n < 0)
            meltdown("Parse error: Invalid integer value");
        char* text = static_cast<char*>(mempool_alloc_fast(fPool, static_cast<std::uint64_t>(n) + 1));
        for (std::int32_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(readInt());
        text[n] = '\0';
        fInstrBuilder.make_abort(r, nullptr, text);
        break;
    }
    case I_FUNCTION:
        // The name is read and dropped: nothing here resolves it to a function.
        (void)next();
        fInstrBuilder.make_fcn(r, nullptr, nullptr);
        break;
    case I_TYPE:
        fInstrBuilder.make_type(r, readType(), nullptr);
        break;
    case I_CONST:
        fInstrBuilder.make_const(r, readConstant(), nullptr);
        break;
    case I_LABEL:
        fInstrBuilder.make_label(r, readPointer());
        break;
    default: {
        // The count is bounded before it sizes the operand block. A count of 0 leaves the operand
        // pointer null.
        const std::int32_t count = m->fOperands >= 0 ? m->fOperands : readInt();
        if (count < 0 || count > Instr::maxNumOfInputs())
            meltdown("Parse error: Invalid integer value");
        // The block is taken before its operands are read, and they take blocks of their own from
        // the same builder. It therefore has to stay in place while those nested calls run.
        Instr* operands = count ? fInstrBuilder.block(count) : nullptr;
        for (std::int32_t i = 0; i < count; ++i)
            operands[i] = readInstr();
        r = Instr(m->fOpcode, static_cast<unsigned>(count), type, operands, nullptr);
        break;
    }
    }
    expect(")");
    return r;
}

} // namespace CGI
