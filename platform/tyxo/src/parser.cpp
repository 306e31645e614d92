// Recursive-descent parser of the expression test language. It builds the IR while it reads: types
// through the type factory, constants through the constant factory, functions through the function
// builder, bodies as core-form graphs placed piece by piece on the edge where the next statement goes.
// Any error unwinds to parse(), which destroys the scope built so far.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>

#include "fxp/exception.hpp"
#include "syntax.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/ootag.hpp"

namespace CG::tyxoTest {

ParseError::ParseError(int aLine, int aColumn, const std::string& aMessage)
    : std::runtime_error(std::to_string(aLine) + ":" + std::to_string(aColumn) + ": " + aMessage), fLine(aLine),
      fColumn(aColumn), fMessage(aMessage) {}


namespace {

enum class Tok : unsigned char { End, Ident, Int, Float, String, Punct };

// A token's text lies in the text read (a string's with escapes in the lexer, which outlives the
// parse): a large text has millions of tokens, all held until its bodies are read.
struct Token {
    std::string_view fText;
    int fLine = 1, fCol = 1;
    Tok fKind = Tok::End;
    signed char fPunct = -1; // a punctuator's place in kPuncts
};

// The parser's own tables from the system's pages once they are large: what they give back as they
// grow, and at the end of the parse, then leaves no hole in the heap between the graphs' chunks (holes
// that lay idle through the passes, or that chunks filled apart from each other, beyond their nodes'
// links' reach).
template <class T> struct PageAllocator {
    using value_type = T;
    static constexpr std::size_t kMappedFrom = 16 * 1024;
    PageAllocator() = default;
    template <class U> PageAllocator(const PageAllocator<U>&) {}
    T* allocate(std::size_t aCount) {
        const std::size_t bytes = aCount * sizeof(T);
        if (bytes < kMappedFrom)
            return std::allocator<T>().allocate(aCount);
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(at);
    }
    void deallocate(T* aAt, std::size_t aCount) {
        const std::size_t bytes = aCount * sizeof(T);
        if (bytes < kMappedFrom)
            std::allocator<T>().deallocate(aAt, aCount);
        else
            munmap(aAt, bytes);
    }
    template <class U> bool operator==(const PageAllocator<U>&) const { return true; }
};

// A table of values by text (the text read's own pieces), flat: one block, no allocation an entry (a
// node an entry left the heap full of holes after the parse). A body's names keep theirs from body to
// body.
template <class V> class TextTable {
  public:
    static std::size_t hashOf(std::string_view aText) { return std::hash<std::string_view>()(aText); }
    // The value of aText (of hash aHash), or null.
    V* find(std::string_view aText, std::size_t aHash) {
        if (fSlots.empty())
            return nullptr;
        for (std::size_t i = aHash & mask();; i = (i + 1) & mask()) {
            Slot& s = fSlots[i];
            if (!s.fText.data())
                return nullptr;
            if (s.fHash == aHash && s.fText == aText)
                return &s.fValue;
        }
    }
    // aText's value, which find did not find.
    V* add(std::string_view aText, std::size_t aHash, const V& aValue) {
        if (2 * (fUsed.size() + 1) > fSlots.size())
            grow();
        return &place(Slot{aText, aValue, aHash});
    }
    // Empty, in as many steps as it held entries.
    void clear() {
        for (std::uint32_t i : fUsed)
            fSlots[i] = Slot{};
        fUsed.clear();
    }

  private:
    static constexpr std::size_t kFirstSlots = 16;
    struct Slot {
        std::string_view fText; // a piece of the text read, never null; null: a free slot
        V fValue{};
        std::size_t fHash = 0;
    };
    std::size_t mask() const { return fSlots.size() - 1; }
    V& place(const Slot& aSlot) {
        std::size_t i = aSlot.fHash & mask();
        while (fSlots[i].fText.data())
            i = (i + 1) & mask();
        fSlots[i] = aSlot;
        fUsed.push_back(static_cast<std::uint32_t>(i));
        return fSlots[i].fValue;
    }
    void grow() {
        std::vector<Slot, PageAllocator<Slot>> old;
        old.swap(fSlots);
        fSlots.resize(old.empty() ? kFirstSlots : old.size() * 2);
        fUsed.clear();
        for (const Slot& s : old)
            if (s.fText.data())
                place(s);
    }
    std::vector<Slot, PageAllocator<Slot>> fSlots; // a power of two, at most half used
    std::vector<std::uint32_t, PageAllocator<std::uint32_t>> fUsed; // the slots in use

};

// Longest punctuators first.
const char* const kPuncts[] = {">>>", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "->", "(", ")", "{", "}",
                               "<", ">", ",", ";", ":", "=", "+", "-", "*", "/", "%", "&", "|", "^", "!",
                               "~", "?", "[", "]", "_", "."};
constexpr int kNumPuncts = sizeof(kPuncts) / sizeof(kPuncts[0]);

// The punctuators by their first byte (in the order above, so the longest first) and the infix operator
// each one is: the lexer and the expression loop meet one at nearly every token, so neither walks the
// lists comparing strings.
struct PunctTable {
    signed char fByFirst[256][4];
    const syntax::Infix* fInfix[kNumPuncts];
    PunctTable() {
        for (auto& f : fByFirst)
            std::fill(std::begin(f), std::end(f), static_cast<signed char>(-1));
        for (int i = 0; i < kNumPuncts; ++i) {
            signed char* f = fByFirst[static_cast<unsigned char>(kPuncts[i][0])];
            while (*f >= 0)
                ++f;
            *f = static_cast<signed char>(i);
            fInfix[i] = syntax::infixByToken(kPuncts[i]);
        }
    }
};
const PunctTable& punctTable() {
    static const PunctTable table;
    return table;
}
// The place of a punctuator's text in kPuncts, or -1.
int punctIndex(std::string_view aText) {
    if (aText.empty())
        return -1;
    for (const signed char* f = punctTable().fByFirst[static_cast<unsigned char>(aText[0])]; *f >= 0; ++f)
        if (aText == kPuncts[*f])
            return *f;
    return -1;
}

// A byte as the text of a message shows it: control bytes and bytes above 126 as escapes, so that a
// NUL does not end the message.
std::string shownByte(char aByte) {
    const auto b = static_cast<unsigned char>(aByte);
    if (b == 0)
        return "\\0";
    if (b < 32 || b > 126) {
        const char* const kHex = "0123456789abcdef";
        return std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    }
    return std::string(1, aByte);
}

// The magnitude that the digits of an integer token write (decimal, 0x hexadecimal, 0 octal).
enum class Magnitude { Read, TooWide, NoNumber };
Magnitude readMagnitude(const std::string& aDigits, unsigned long long& aValue) {
    if (aDigits.empty() || !std::isdigit(static_cast<unsigned char>(aDigits[0])))
        return Magnitude::NoNumber;
    char* end = nullptr;
    errno = 0;
    aValue = std::strtoull(aDigits.c_str(), &end, 0);
    if (*end)
        return Magnitude::NoNumber;
    return errno == ERANGE ? Magnitude::TooWide : Magnitude::Read;
}

// Whether an integer of aBits bits holds the magnitude aValue, negated when aNeg. Wider than 64 bits,
// a value is written through 64 bits: the negative ones down to -2^63.
bool integerFits(unsigned long long aValue, bool aNeg, int aBits, bool aSigned) {
    if (!aSigned)
        return aNeg ? aValue == 0 : aBits >= 64 || aValue <= (1ULL << aBits) - 1;
    const unsigned long long limit = aBits >= 64 ? 1ULL << 63 : 1ULL << (aBits - 1);
    return aNeg ? aValue <= limit : aBits > 64 || aValue < limit;
}

std::string integerTypeName(int aBits, bool aSigned) { return (aSigned ? "int" : "uint") + std::to_string(aBits); }

class Lexer {
  public:
    explicit Lexer(const std::string& aText) : fText(aText) {}
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skipSpace();
            Token t;
            t.fLine = fLine, t.fCol = fCol;
            if (fPos >= fText.size()) {
                out.push_back(t);
                return out;
            }
            const char c = fText[fPos];
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t b = fPos;
                while (fPos < fText.size() && (std::isalnum(static_cast<unsigned char>(fText[fPos])) || fText[fPos] == '_'))
                    advance();
                t.fKind = Tok::Ident, t.fText = std::string_view(fText).substr(b, fPos - b);
                if (t.fText == "_")
                    t.fKind = Tok::Punct, t.fPunct = static_cast<signed char>(punctIndex(t.fText));
            } else if (c == '`') {
                advance();
                size_t b = fPos;
                while (fPos < fText.size() && fText[fPos] != '`' && fText[fPos] != '\n') {
                    if (fText[fPos] == '\0')
                        throw ParseError(fLine, fCol, "a name cannot hold a NUL byte ('\\0')");
                    advance();
                }
                if (fPos >= fText.size() || fText[fPos] != '`')
                    throw ParseError(t.fLine, t.fCol, "unterminated quoted name");
                t.fKind = Tok::Ident, t.fText = std::string_view(fText).substr(b, fPos - b);
                advance();
                if (t.fText.empty())
                    throw ParseError(t.fLine, t.fCol, "empty quoted name");
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t b = fPos;
                bool isFloat = false;
                while (fPos < fText.size()) {
                    char d = fText[fPos];
                    if (std::isdigit(static_cast<unsigned char>(d)))
                        advance();
                    else if (d == '.' || ((d == 'e' || d == 'E') && !isHexAt(b))) {
                        isFloat = true;
                        advance();
                        if ((d == 'e' || d == 'E') && fPos < fText.size() && (fText[fPos] == '-' || fText[fPos] == '+'))
                            advance();
                    } else if (std::isalpha(static_cast<unsigned char>(d)) || d == '_')
                        advance(); // suffix (i16, u8, f) or hex digits
                    else
                        break;
                }
                t.fKind = isFloat ? Tok::Float : Tok::Int, t.fText = std::string_view(fText).substr(b, fPos - b);
            } else if (c == '"') {
                advance();
                std::string s;
                for (;;) {
                    if (fPos >= fText.size() || fText[fPos] == '\n')
                        throw ParseError(t.fLine, t.fCol, "unterminated string");
                    // The IR keeps a string as C text, which would end at a NUL.
                    if (fText[fPos] == '\0')
                        throw ParseError(fLine, fCol, "a string cannot hold a NUL byte ('\\0')");
                    char d = fText[fPos];
                    advance();
                    if (d == '"')
                        break;
                    if (d == '\\') {
                        if (fPos >= fText.size())
                            throw ParseError(t.fLine, t.fCol, "unterminated string");
                        char e = fText[fPos];
                        if (e == '0' || e == '\0')
                            throw ParseError(fLine, fCol - 1, "a string cannot hold a NUL byte ('\\0')");
                        advance();
                        s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    } else
                        s += d;
                }
                t.fKind = Tok::String, t.fText = fStrings.emplace_back(std::move(s));
            } else {
                bool found = false;
                for (const signed char* f = punctTable().fByFirst[static_cast<unsigned char>(c)]; *f >= 0; ++f) {
                    const char* p = kPuncts[*f];
                    size_t n = 1;
                    while (p[n] && fPos + n < fText.size() && fText[fPos + n] == p[n])
                        ++n;
                    if (!p[n]) {
                        t.fKind = Tok::Punct, t.fPunct = *f, t.fText = std::string_view(p, n);
                        for (size_t i = 0; i < n; ++i)
                            advance();
                        found = true;
                        break;
                    }
                }
                if (!found)
                    throw ParseError(t.fLine, t.fCol, "unexpected character '" + shownByte(c) + "'");
            }
            out.push_back(std::move(t));
        }
    }

  private:
    bool isHexAt(size_t aBegin) const { return fText.compare(aBegin, 2, "0x") == 0; }
    void advance() {
        if (fText[fPos] == '\n')
            ++fLine, fCol = 1;
        else
            ++fCol;
        ++fPos;
    }
    void skipSpace() {
        while (fPos < fText.size()) {
            if (std::isspace(static_cast<unsigned char>(fText[fPos])))
                advance();
            else if (fText[fPos] != '/' || fPos + 1 >= fText.size())
                break;
            else if (fText[fPos + 1] == '/')
                while (fPos < fText.size() && fText[fPos] != '\n')
                    advance();
            else if (fText[fPos + 1] == '*') {
                int l = fLine, c = fCol;
                advance(), advance();
                while (fPos < fText.size() && fText.compare(fPos, 2, "*/") != 0)
                    advance();
                if (fPos >= fText.size())
                    throw ParseError(l, c, "unterminated comment");
                advance(), advance();
            } else
                break;
        }
    }
    const std::string& fText;
    std::deque<std::string> fStrings; // the strings' texts, escapes read
    size_t fPos = 0;
    int fLine = 1, fCol = 1;
};

// Default math modes: written as nothing.
struct Modes {
    MathModes fModes;
};

class Parser {
  public:
    Parser(CG_Ctx* aCtx, std::vector<Token> aToks) : fCtx(aCtx), fToks(std::move(aToks)), fTyping(aCtx), fTypes(fTyping.types()) {}

    Scope* parseText() {
        // What the fixed-point layer and the IR library refuse (a scaling that is not finite, ...) is
        // an error of the text, at the place the parser has reached.
        try {
            expectWord("scope");
            Scope* s = parseScope(cg_ctx_root_scope(fCtx));
            if (cur().fKind != Tok::End)
                fail("text goes on after the scope: '" + std::string(cur().fText) + "'");
            parseBodies();
            return s;
        } catch (const FXP::Exception& e) {
            fail(e.what());
        } catch (const KRAV_Exception& e) {
            fail(e.what());
        }
    }

    // One value of aType and nothing after it.
    Const* parseValueAlone(Type* aType) {
        try {
            Const* c = parseConstValue(aType);
            if (cur().fKind != Tok::End)
                fail("the value goes on: '" + std::string(cur().fText) + "'");
            return c;
        } catch (const FXP::Exception& e) {
            fail(e.what());
        } catch (const KRAV_Exception& e) {
            fail(e.what());
        }
    }

    Scope* fRoot = nullptr;

  private:
    // Nesting (of blocks, expressions, types, constants and scopes) is parsed by recursion: deeper
    // text is refused before it could exhaust the host stack.
    int fNesting = 0;
    struct Nested {
        explicit Nested(Parser& aParser) : fParser(aParser) {
            if (++fParser.fNesting > kMaxTyxoNesting)
                fParser.fail("the text nests deeper than " + std::to_string(kMaxTyxoNesting) + " levels");
        }
        ~Nested() { --fParser.fNesting; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;
        Parser& fParser;
    };
    // ---- tokens
    const Token& cur() const { return fToks[fPos]; }
    const Token& peek(int aAhead = 1) const {
        size_t i = fPos + aAhead;
        return fToks[i < fToks.size() ? i : fToks.size() - 1];
    }
    [[noreturn]] void fail(const std::string& aMsg) const { throw ParseError(cur().fLine, cur().fCol, aMsg); }
    [[noreturn]] void failAt(const Token& aTok, const std::string& aMsg) const {
        throw ParseError(aTok.fLine, aTok.fCol, aMsg);
    }
    std::string show(const Token& aTok) const {
        return aTok.fKind == Tok::End ? "end of text" : "'" + std::string(aTok.fText) + "'";
    }
    bool isPunct(const char* aP) const { return cur().fKind == Tok::Punct && cur().fText == aP; }
    bool isWord(const char* aW) const { return cur().fKind == Tok::Ident && cur().fText == aW; }
    bool accept(const char* aP) {
        if (isPunct(aP)) {
            ++fPos;
            return true;
        }
        return false;
    }
    bool acceptWord(const char* aW) {
        if (isWord(aW)) {
            ++fPos;
            return true;
        }
        return false;
    }
    void expect(const char* aP) {
        // A closing '>' of nested type arguments may have been read as part of '>>' or '>>>'.
        if (aP[0] == '>' && !aP[1] && cur().fKind == Tok::Punct && cur().fText.size() > 1 && cur().fText[0] == '>') {
            Token& t = fToks[fPos];
            t.fText.remove_prefix(1);
            t.fPunct = static_cast<signed char>(punctIndex(t.fText));
            ++t.fCol;
            return;
        }
        if (!accept(aP))
            fail(std::string("expected '") + aP + "' but found " + show(cur()));
    }
    void expectWord(const char* aW) {
        if (!acceptWord(aW))
            fail(std::string("expected '") + aW + "' but found " + show(cur()));
    }
    std::string ident(const char* aWhat) {
        if (cur().fKind != Tok::Ident)
            fail(std::string("expected ") + aWhat + " but found " + show(cur()));
        return std::string(fToks[fPos++].fText);
    }
    // The text of the string token that must come next.
    std::string stringText() {
        if (cur().fKind != Tok::String)
            fail("expected a string but found " + show(cur()));
        return std::string(fToks[fPos++].fText);
    }
    const char* str(const std::string& aText) { return cg_string_create(fCtx, aText.c_str()); }
    [[noreturn]] void badNumber(const Token& aTok) const { failAt(aTok, "bad number '" + std::string(aTok.fText) + "'"); }
    // The magnitude of an integer's digits; false when it has more than 64 bits.
    bool magnitude(const Token& aTok, const std::string& aDigits, unsigned long long& aValue) const {
        const Magnitude m = readMagnitude(aDigits, aValue);
        if (m == Magnitude::NoNumber)
            badNumber(aTok);
        return m == Magnitude::Read;
    }
    // An integer token (after an optional '-') that must be a value of an integer of aBits bits: its
    // magnitude, and whether it was negated. aType names the type in the message.
    unsigned long long integerToken(const char* aWhat, int aBits, bool aSigned, const std::string& aType,
                                    bool& aNeg) {
        const Token& at = cur();
        aNeg = accept("-");
        if (cur().fKind != Tok::Int)
            fail(std::string("expected ") + aWhat + " but found " + show(cur()));
        const Token& t = cur();
        unsigned long long v = 0;
        if (!magnitude(t, std::string(t.fText), v) || !integerFits(v, aNeg, aBits, aSigned))
            failAt(at, (aNeg ? "-" : "") + std::string(t.fText) + " does not fit " + aType);
        ++fPos;
        return v;
    }
    long long integer(const char* aWhat) {
        bool neg = false;
        const unsigned long long v = integerToken(aWhat, 64, true, "64 bits", neg);
        // Negated as unsigned: the most negative value has no positive counterpart.
        return static_cast<long long>(neg ? 0ULL - v : v);
    }
    // A matrix dimension: a size, so not negative.
    long long dimension() {
        const Token& at = cur();
        const long long v = integer("a dimension");
        if (v < 0)
            failAt(at, "a matrix dimension cannot be negative: " + std::to_string(v));
        return v;
    }
    double number(const char* aWhat) {
        const Token& at = cur();
        bool neg = accept("-");
        if (cur().fKind != Tok::Int && cur().fKind != Tok::Float && !isWord("inf") && !isWord("nan"))
            fail(std::string("expected ") + aWhat + " but found " + show(cur()));
        const Token& t = cur();
        ++fPos;
        double v = t.fText == "inf" ? INFINITY : t.fText == "nan" ? NAN : floating(at, t, neg, false);
        return neg ? -v : v;
    }
    // The value of a number token as a double (or a float when aSingle); a finite text too large for
    // it fails rather than becoming an infinity.
    double floating(const Token& aAt, const Token& aTok, bool aNeg, bool aSingle) {
        std::string text(aTok.fText);
        if (aSingle && !text.empty() && text.back() == 'f')
            text.pop_back();
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
            badNumber(aTok);
        char* end = nullptr;
        errno = 0;
        const double v = aSingle ? std::strtof(text.c_str(), &end) : std::strtod(text.c_str(), &end);
        if (*end)
            badNumber(aTok);
        if (errno == ERANGE && std::isinf(v))
            failAt(aAt, (aNeg ? "-" : "") + std::string(aTok.fText) + " does not fit " + (aSingle ? "single" : "double"));
        return v;
    }

    // ---- scopes
    Scope* parseScope(Scope* aParent) {
        KRAV_ON_DEEP_STACK(parseScope(aParent));
        Nested nested(*this);
        std::string name = cur().fKind == Tok::Ident ? ident("scope name") : std::string();
        Scope* s = aParent->createChild(name.empty() ? nullptr : name.c_str());
        if (!fRoot)
            fRoot = s;
        expect("{");
        while (!accept("}")) {
            if (acceptWord("scope"))
                parseScope(s);
            else if (acceptWord("fcn"))
                parseFcn(s);
            else if (acceptWord("global"))
                parseGlobal(s);
            else
                fail("expected 'scope', 'fcn', 'global' or '}' but found " + show(cur()));
        }
        return s;
    }

    void parseGlobal(Scope* aScope) {
        const Token& at = cur();
        std::string name = ident("global name");
        if (aScope->findByName(name.c_str(), CG_VAR))
            failAt(at, "'" + name + "' is declared twice");
        expect(":");
        Type* t = parseType();
        Var* v = cg_var_create(aScope, t, name.c_str());
        if (accept("="))
            v->setInitialValue(parseInitialValue(t));
        parseVarAttrs(v);
        expect(";");
    }

    // [word, ...] after a variable's type and initial value.
    void parseVarAttrs(Var* aVar) {
        if (!accept("["))
            return;
        bool first = true;
        while (!accept("]")) {
            if (!first)
                expect(",");
            first = false;
            const Token& at = cur();
            std::string w = ident("a variable attribute");
            if (w == "result") {
                if (aVar)
                    syntax::markResult(aVar);
                continue;
            }
            const syntax::VarAttr* found = nullptr;
            for (const syntax::VarAttr& a : syntax::kVarAttrs)
                if (w == a.fWord)
                    found = &a;
            if (!found)
                failAt(at, "unknown variable attribute '" + w + "'");
            if (aVar)
                (aVar->*(found->fSet))(true);
        }
    }

    // ---- object-oriented forms
    static const Visibility* visibilityWord(const std::string& aWord) {
        static const Visibility kPublic = Visibility::Public, kProtected = Visibility::Protected, kPrivate = Visibility::Private;
        if (aWord == "public")
            return &kPublic;
        if (aWord == "protected")
            return &kProtected;
        if (aWord == "private")
            return &kPrivate;
        return nullptr;
    }
    MethodKind methodKindWord() {
        const Token& at = cur();
        const std::string k = ident("a method kind");
        for (MethodKind m : {MethodKind::Ordinary, MethodKind::Static, MethodKind::Constructor, MethodKind::Destructor, MethodKind::Virtual})
            if (k == cg_method_kind_name(m))
                return m;
        failAt(at, "unknown method kind '" + k + "'");
    }
    // owner<type [, kind]>
    void parseOwner(Type** aOwner, MethodKind* aKind) {
        expectWord("owner");
        expect("<");
        *aOwner = parseType();
        *aKind = accept(",") ? methodKindWord() : MethodKind::Ordinary;
        expect(">");
    }
    // Methods have identity: one constant per type and name in a text.
    std::map<std::pair<Type*, std::string>, MethodConst*> fMethodConsts;

    // ---- types
    Type* parseType() {
        KRAV_ON_DEEP_STACK(parseType());
        Nested nested(*this);
        const Token& at = cur();
        std::string w = ident("a type");
        if (w == "bool")
            return fTypes.boolType();
        if (w == "char")
            return fTypes.charType();
        if (w == "double")
            return fTypes.doubleType();
        if (w == "single")
            return fTypes.singleType();
        if (w == "void")
            return fTypes.voidType();
        if (w == "string")
            return fTypes.stringType();
        if ((w.rfind("int", 0) == 0 && w.size() > 3) || (w.rfind("uint", 0) == 0 && w.size() > 4)) {
            bool sgn = w[0] == 'i';
            std::string digits = w.substr(sgn ? 3 : 4);
            int bits = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || bits < 1 || bits > 128)
                failAt(at, "integer types have 1 to 128 bits: '" + w + "'");
            return fTypes.integerType(bits, sgn);
        }
        if (w == "multiword") {
            // multiword<int96>: the struct of words a multi-word integer is lowered to
            expect("<");
            const Token& it = cur();
            auto* i = IntegerType::cast(parseType());
            if (!i)
                failAt(it, "multiword<...> takes an integer type");
            expect(">");
            return fTypes.lowerMultiWordIntegerType(i->numBits(), i->isSigned());
        }
        if (w == "complex") {
            expect("<");
            Type* b = parseType();
            expect(">");
            return fTypes.complexType(b);
        }
        if (w == "readonly" || w == "volatile") {
            expect("<");
            Type* b = parseType();
            expect(">");
            return w == "readonly" ? fTypes.makeReadOnly(b) : fTypes.makeVolatile(b);
        }
        if (w == "exported") {
            // exported<T>: T is seen from outside the generated code (the type itself is marked)
            expect("<");
            Type* b = parseType();
            expect(">");
            b->setIsExported(true);
            return b;
        }
        if (w == "named") {
            // named<Name, T>: T under a name of its own
            expect("<");
            std::string n = ident("a type name");
            expect(",");
            Type* b = parseType();
            expect(">");
            return fTypes.renamed(b, n.c_str());
        }
        if (w == "ptr") {
            expect("<");
            Type* b = parseType();
            expect(">");
            return fTypes.pointerType(b);
        }
        if (w == "fixpt") {
            // fixpt<s|u, word length, exponent [, slope, bias]>
            expect("<");
            std::string sg = ident("'s' or 'u'");
            if (sg != "s" && sg != "u")
                fail("expected 's' or 'u' for the sign of a fixed-point type");
            expect(",");
            long long wl = integer("a word length");
            expect(",");
            long long ex = integer("an exponent");
            double slope = 1, bias = 0;
            if (accept(",")) {
                slope = number("a slope");
                expect(",");
                bias = number("a bias");
            }
            expect(">");
            if (wl < 1 || wl > 128)
                failAt(at, "fixed-point word lengths have 1 to 128 bits");
            return fTypes.fixptType(sg == "s", static_cast<int>(wl), slope, static_cast<int>(ex), bias, false);
        }
        if (w == "matrix") {
            // matrix<T, d1, d2, ... [, rowmajor]>; ? is an unknown size
            expect("<");
            Type* b = parseType();
            std::vector<Size64> dims;
            bool colMajor = true;
            while (accept(",")) {
                if (acceptWord("rowmajor")) {
                    colMajor = false;
                    break;
                }
                if (accept("?"))
                    dims.push_back(Size64::unknown());
                else
                    dims.push_back(Size64(dimension()));
            }
            expect(">");
            if (dims.empty())
                failAt(at, "a matrix has at least one dimension");
            return fTypes.matrixType(b, dims.data(), static_cast<int>(dims.size()), colMajor);
        }
        if (w == "ref") {
            expect("<");
            Type* b = parseType();
            expect(">");
            return fTypes.referenceType(b);
        }
        if (w.rfind("jrkint", 0) == 0 && w.size() > 6) {
            int bits = std::atoi(w.c_str() + 6);
            if (bits < 1 || bits > 128 || w.find_first_not_of("0123456789", 6) != std::string::npos)
                failAt(at, "integer types have 1 to 128 bits: '" + w + "'");
            return fTypes.jrkIntegerType(bits);
        }
        if (w == "inferred")
            return fTypes.inferredType();
        if (w == "untyped")
            return fTypes.untypedType();
        if (w == "error")
            return fTypes.errorType();
        if (w == "gpu" || w == "unknown") {
            // gpu<Name>; unknown<Name [, size_t | ptrdiff_t]>
            expect("<");
            std::string n = ident("a type name");
            bool sizeT = false, ptrDiffT = false;
            if (w == "unknown" && accept(",")) {
                std::string f = ident("'size_t' or 'ptrdiff_t'");
                sizeT = f == "size_t", ptrDiffT = f == "ptrdiff_t";
                if (!sizeT && !ptrDiffT)
                    fail("expected 'size_t' or 'ptrdiff_t'");
            }
            expect(">");
            return w == "gpu" ? static_cast<Type*>(fTypes.gpuType(str(n))) : fTypes.unknownType(str(n), sizeT, ptrDiffT);
        }
        if (w == "dynmatrix") {
            // dynmatrix<T, bound, *bound, ... [, rowmajor]>: * marks a dimension whose size varies
            expect("<");
            Type* b = parseType();
            std::vector<Size64> dims;
            std::vector<char> variable;
            std::vector<char> assumed;
            bool colMajor = true;
            while (accept(",")) {
                if (acceptWord("rowmajor")) {
                    colMajor = false;
                    break;
                }
                variable.push_back(accept("*"));
                // ~ marks a bound an analysis assumed
                assumed.push_back(accept("~"));
                if (assumed.back() && cur().fKind != Tok::Int)
                    fail("an assumed bound is a number");
                if (accept("?"))
                    dims.push_back(Size64::unknown());
                else
                    dims.push_back(Size64(dimension()));
            }
            expect(">");
            if (dims.empty())
                failAt(at, "a matrix has at least one dimension");
            std::unique_ptr<bool[]> flags(new bool[variable.size()]);
            std::unique_ptr<bool[]> assumedFlags(new bool[variable.size()]);
            for (size_t i = 0; i < variable.size(); ++i) {
                flags[i] = variable[i] != 0;
                assumedFlags[i] = assumed[i] != 0;
            }
            return fTypes.dynamicMatrixType(b, dims.data(), flags.get(), static_cast<int>(dims.size()), colMajor,
                                            nullptr, assumedFlags.get());
        }
        if (w == "struct" || w == "union" || w == "class") {
            // struct [Name] [tag<Tag>] { field: T, ... }; a field of a class may start with its visibility
            std::string name = cur().fKind == Tok::Ident && !(isWord("tag") && peek().fText == "<") ? ident("struct name") : std::string();
            std::string tagName;
            if (isWord("tag") && peek().fText == "<") {
                ++fPos;
                expect("<");
                tagName = ident("a struct tag");
                expect(">");
            }
            expect("{");
            std::vector<AggregateTypeField> fields;
            std::unordered_set<std::string> names;
            while (!accept("}")) {
                if (!fields.empty())
                    expect(",");
                AggregateTypeField f;
                if (w == "class" && peek().fKind == Tok::Ident)
                    if (const Visibility* v = visibilityWord(std::string(cur().fText))) {
                        f.fVisibility = *v;
                        ++fPos;
                    }
                const Token& ft = cur();
                std::string fn = ident("a field name");
                if (!names.insert(fn).second)
                    failAt(ft, "field '" + fn + "' is declared twice");
                f.fName = str(fn);
                expect(":");
                f.fType = parseType();
                fields.push_back(f);
            }
            const char* nm = name.empty() ? nullptr : name.c_str();
            const char* tg = tagName.empty() ? nullptr : tagName.c_str();
            const int nf = static_cast<int>(fields.size());
            if (w == "union")
                return fTypes.unionType(nm, fields.data(), nf, tg);
            if (w == "class")
                return fTypes.classType(nm, fields.data(), nf, tg);
            return fTypes.structType(nm, fields.data(), nf, tg);
        }
        if (w == "method") {
            // method<class, fcn(...) -> (...) [, kind]>
            expect("<");
            const Token& ct = cur();
            ClassType* cls = ClassType::cast(parseType());
            if (!cls)
                failAt(ct, "a method belongs to a class");
            expect(",");
            const Token& st = cur();
            FcnType* sig = FcnType::cast(parseType());
            if (!sig)
                failAt(st, "the signature of a method is a function type");
            MethodKind kind = MethodKind::Ordinary;
            if (accept(","))
                kind = methodKindWord();
            expect(">");
            return fTypes.methodType(cls, sig, kind);
        }
        if (w == "oo") {
            // oo<T, visibility, ...> (a struct's fields) or oo<T, owner<type [, kind]>> (a function type)
            expect("<");
            const Token& tt = cur();
            Type* t = parseType();
            std::vector<Visibility> vis;
            bool hasOwner = false;
            Type* owner = nullptr;
            MethodKind kind = MethodKind::Ordinary;
            while (accept(",")) {
                if (isWord("owner") && peek().fText == "<") {
                    parseOwner(&owner, &kind);
                    hasOwner = true;
                    continue;
                }
                const Visibility* v = visibilityWord(std::string(cur().fText));
                if (!v || cur().fKind != Tok::Ident)
                    fail("expected a visibility or 'owner<' but found " + show(cur()));
                vis.push_back(*v);
                ++fPos;
            }
            expect(">");
            if (!vis.empty() || !hasOwner) {
                const StructType* st = StructType::cast(t);
                if (!st)
                    failAt(tt, "field visibilities are kept for a struct");
                if (static_cast<int>(vis.size()) != st->numFields())
                    failAt(tt, "the struct has " + std::to_string(st->numFields()) + " fields, not " + std::to_string(vis.size()) + " visibilities");
            }
            if (hasOwner && !FcnType::isa(t))
                failAt(tt, "an owner is kept for a function type");
            OOTagHandler* h = OOTagHandler::ensure(fCtx);
            if (!h)
                failAt(tt, "the object-oriented tags of the context have another handler");
            if (hasOwner)
                h->setMethodOwner(t, owner, kind);
            else
                h->setFieldVisibilities(t, vis.data(), static_cast<int>(vis.size()));
            return t;
        }
        if (w == "enum") {
            // enum Name { A = 0, B = 1 }
            std::string name = ident("enum name");
            // enum Name : int8 { ... }: a sized enumeration, declared with its storage type
            IntegerType* base = nullptr;
            if (accept(":")) {
                const Token& bt = cur();
                base = IntegerType::cast(parseType());
                if (!base)
                    failAt(bt, "the storage type of an enumeration is an integer type");
            }
            expect("{");
            std::vector<EnumElement> els;
            std::unordered_set<std::string> names;
            while (!accept("}")) {
                if (!els.empty())
                    expect(",");
                EnumElement e;
                const Token& et = cur();
                const std::string en = ident("an element name");
                if (!names.insert(en).second)
                    failAt(et, "element '" + en + "' is declared twice");
                e.fName = str(en);
                expect("=");
                e.fValue = integer("an element value");
                els.push_back(e);
            }
            if (els.empty())
                failAt(at, "an enumeration has at least one element");
            for (const EnumElement& e : els)
                if (base && !base->contains(FXP::DataValue::fromStoredInteger(FXP::DataType::signedT(64), e.fValue)))
                    failAt(at, std::string("element '") + e.fName + "' does not fit the storage type");
            return fTypes.enumType(name.c_str(), els.data(), static_cast<int>(els.size()), 0, base, base != nullptr);
        }
        if (w == "fcn") {
            // fcn(T, ...) -> (T, ...)
            expect("(");
            std::vector<Type*> in, out;
            while (!accept(")")) {
                if (!in.empty())
                    expect(",");
                in.push_back(parseType());
            }
            expect("->");
            expect("(");
            while (!accept(")")) {
                if (!out.empty())
                    expect(",");
                out.push_back(parseType());
            }
            return fTypes.fcnType(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size()));
        }
        failAt(at, "unknown type '" + w + "'");
    }

    // ---- constants
    // A constant of type aType: a number, true/false, a string, or a parenthesised list for
    // complex (re, im), matrices (elements in storage order) and structures (fields in order).
    // <T>(value) after the word const: a constant of any type.
    Const* parseTypedConst() {
        expect("<");
        Type* t = parseType();
        expect(">");
        expect("(");
        bool list = t->kind() == TypeKind::Complex || t->kind() == TypeKind::StaticMatrix || t->kind() == TypeKind::Struct;
        if (list)
            --fPos; // the value's own parenthesis
        Const* c = parseConstValue(t);
        if (!list)
            expect(")");
        return c;
    }

    // A variable's initial value: of the variable's type, or const<T>(value) of its own (a method
    // constant that a lowering left on a variable it retyped).
    Const* parseInitialValue(Type* aVarType) {
        if (isWord("const") && peek().fKind == Tok::Punct && peek().fText == "<") {
            ++fPos;
            return parseTypedConst();
        }
        return parseConstValue(aVarType);
    }

    Const* parseConstValue(Type* aType) {
        KRAV_ON_DEEP_STACK(parseConstValue(aType));
        Nested nested(*this);
        ConstFactory cf(fCtx);
        const Token& at = cur();
        switch (aType->kind()) {
        case TypeKind::Bool:
            if (acceptWord("true"))
                return cf.boolConst(true);
            if (acceptWord("false"))
                return cf.boolConst(false);
            fail("expected 'true' or 'false' but found " + show(cur()));
        case TypeKind::Char: {
            bool neg = false;
            const unsigned long long v = integerToken("a character code", 8, true, "char", neg);
            return cf.charConst(static_cast<signed char>(neg ? -static_cast<int>(v) : static_cast<int>(v)));
        }
        case TypeKind::SignedInteger:
        case TypeKind::UnsignedInteger: {
            auto* it = static_cast<IntegerType*>(aType);
            const int bits = it->numBits();
            const bool sgn = it->isSigned();
            bool neg = false;
            const unsigned long long v = integerToken(
                "an integer", bits, sgn, bits > 64 && sgn ? "64 bits" : integerTypeName(bits, sgn), neg);
            return neg ? cf.integerConst(it, static_cast<long long>(0ULL - v)) : cf.unsignedIntegerConst(it, v);
        }
        case TypeKind::JrkInteger: {
            auto* jt = static_cast<JrkIntegerType*>(aType);
            bool neg = false;
            const std::string name = "jrkint" + std::to_string(jt->numBits());
            const unsigned long long v = integerToken("an integer", std::min(jt->numBits(), 64), true, name, neg);
            return cf.jrkIntegerConst(jt, static_cast<long long>(neg ? 0ULL - v : v));
        }
        case TypeKind::Double:
            return cf.doubleConst(number("a number"));
        case TypeKind::Inferred:
            return cf.inferredConst(number("a number"), static_cast<InferredType*>(aType));
        case TypeKind::Single: {
            // Through strtof, so that the shortest text of a float reads back as that float.
            const Token& st = cur();
            bool neg = accept("-");
            if (cur().fKind != Tok::Int && cur().fKind != Tok::Float && !isWord("inf") && !isWord("nan"))
                fail("expected a number but found " + show(cur()));
            const Token& t = fToks[fPos++];
            float f = t.fText == "inf"   ? INFINITY
                      : t.fText == "nan" ? NAN
                                         : static_cast<float>(floating(st, t, neg, true));
            return cf.singleConst(neg ? -f : f);
        }
        case TypeKind::Fixpt: {
            auto* ft = static_cast<FixptType*>(aType);
            const double v = number("a number");
            // Beyond the type's range the value would wrap or saturate into another number.
            if (!std::isnan(v) && (v < FXP::DataValue::min(ft->dataType()).toDouble() ||
                                   v > FXP::DataValue::max(ft->dataType()).toDouble()))
                failAt(at, (at.fText == "-" ? "-" : "") + std::string(fToks[fPos - 1].fText) + " does not fit " +
                               ft->createStdName());
            return cf.fixptConst(ft, v);
        }
        case TypeKind::Enum: {
            auto* et = static_cast<EnumType*>(aType);
            std::string n = ident("an element name");
            for (int i = 0; i < et->numElements(); ++i)
                if (n == et->elementName(i))
                    return cf.enumConst(et, i);
            failAt(at, "'" + n + "' is no element of the enumeration");
        }
        case TypeKind::Pointer:
            return cf.pointerConst(static_cast<PointerType*>(aType), static_cast<std::uint64_t>(integer("an address")));
        case TypeKind::String:
            return cf.stringConst(stringText().c_str());
        case TypeKind::Complex: {
            expect("(");
            double re = number("a real part");
            expect(",");
            double im = number("an imaginary part");
            expect(")");
            return cf.complexConst(static_cast<ComplexType*>(aType), re, im);
        }
        case TypeKind::StaticMatrix: {
            auto* mt = static_cast<StaticMatrixType*>(aType);
            if (!mt->isKnownSize())
                failAt(at, "a matrix constant needs a matrix of known size");
            std::vector<Const*> els;
            expect("(");
            while (!accept(")")) {
                if (!els.empty())
                    expect(",");
                els.push_back(parseConstValue(mt->base()));
            }
            if (Size64(static_cast<long long>(els.size())) != mt->numElements())
                failAt(at, "the matrix has " + std::to_string(mt->numElements().toInt64()) + " elements, not " + std::to_string(els.size()));
            return cf.matrixConst(mt, els.data(), static_cast<int>(els.size()));
        }
        case TypeKind::Struct: {
            auto* st = static_cast<StructType*>(aType);
            std::vector<Const*> fs;
            expect("(");
            while (!accept(")")) {
                if (!fs.empty())
                    expect(",");
                if (static_cast<int>(fs.size()) >= st->numFields())
                    fail("too many fields for the structure");
                fs.push_back(parseConstValue(st->fieldType(static_cast<int>(fs.size()))));
            }
            if (static_cast<int>(fs.size()) != st->numFields())
                failAt(at, "the structure has " + std::to_string(st->numFields()) + " fields");
            return cf.structConst(st, fs.data(), static_cast<int>(fs.size()));
        }
        case TypeKind::Method: {
            const std::string n = ident("a method name");
            MethodConst*& m = fMethodConsts[{aType, n}];
            if (!m)
                m = cf.methodConst(static_cast<MethodType*>(aType), str(n));
            return m;
        }
        default:
            failAt(at, "constants of this type cannot be written");
        }
    }

    // ---- functions
    void parseFcn(Scope* aScope) {
        const Token& at = cur();
        std::string name = ident("function name");
        if (Symbol* old = aScope->findByName(name.c_str(), CG_CONST); old && Fcn::isa(old)) {
            // A prototype may be completed by a later definition.
            fFcn = Fcn::cast(old);
            if (fFcn->cfg())
                failAt(at, "function '" + name + "' is defined twice");
            parseSignature(nullptr);
        } else {
            // A library function is of its own kind from the start: its attributes follow the signature.
            FcnBuilder b(aScope, name.c_str(), nullptr, libraryAhead() ? LibraryFcnKind : CoreFcnKind, false,
                         libraryAhead());
            parseSignature(&b);
            fFcn = b.create();
        }
        // "[exported]": the function is seen from outside the text (its signature is not the body's to change);
        // "[ceval]": an external C function.
        // "[library=N {...}]": a library function of code N, with its algorithm information.
        // "[public|protected|private]": its visibility as a method; "[method<class [, kind]>]": it is a
        // method; "[owner<type [, kind]>]": its type keeps the method it was lowered from.
        if (accept("[")) {
            if (isWord("library")) {
                LibraryFcn* lib = LibraryFcn::cast(fFcn);
                if (!lib)
                    fail("a function defined before cannot become a library function");
                parseLibraryAttr(lib);
            } else {
                bool first = true;
                while (!isPunct("]")) {
                    if (!first)
                        expect(",");
                    first = false;
                    parseFcnAttr();
                }
            }
            expect("]");
        }
        if (LibraryFcn::isa(fFcn) && !isPunct(";"))
            fail("a library function has no body");
        if (accept(";")) {
            fFcn = nullptr;
            return;
        }
        // Bodies are read once every declaration of the text is known, so that a body may call a
        // function written after it, in any scope of the text.
        if (!isPunct("{"))
            fail("expected '{' or ';' but found " + show(cur()));
        fBodies.push_back({fFcn, fPos});
        int depth = 0;
        std::size_t bodyBytes = 0;
        bool inLocal = false; // a declaration makes no nodes
        do {
            const Token& t = cur();
            if (t.fKind == Tok::End)
                fail("expected '}' but found end of text");
            const char c = punctChar(t);
            depth += (c == '{') - (c == '}');
            if (inLocal) {
                inLocal = c != ';';
            } else if (bodyBytes <= Cfg::kLargestBodyHint) { // past it, the guess tells no more
                if (t.fKind == Tok::Ident && t.fText == std::string_view("local"))
                    inLocal = true;
                else if (depth > 0 && !(depth == 1 && c == '{')) // its own braces are its start and end
                    bodyBytes += graphBytesOf(t, c, peek());
            }
            ++fPos;
        } while (depth > 0);
        Cfg* cfg = Cfg::create(fCtx, fFcn, std::max<std::size_t>(bodyBytes, 1));
        fFcn->setCfg(cfg);
        fFcn = nullptr;
    }

    // About what a token of a body adds to its graph, rather more than less (a short guess costs the
    // pool a chunk of its own): a name a variable and its read (written, the variable alone), a
    // statement's end the statement and its edge, an inner brace a statement and an edge, a call or a
    // choice a few nodes, every other token but brackets and separators a node.
    static std::size_t graphBytesOf(const Token& aToken, char aPunct, const Token& aNext) {
        switch (aToken.fKind) {
        case Tok::Ident:
            switch (punctChar(aNext)) {
            case '=':
                return 40;
            case '(':
                return 160;
            default:
                return 80;
            }
        case Tok::Int:
        case Tok::Float:
        case Tok::String:
            return 40;
        case Tok::Punct:
            switch (aPunct) {
            case ';':
                return 72;
            case '?':
                return 160;
            case '{':
            case '}':
                return 72;
            case '(':
            case ')':
            case ',':
            case ':':
            case ']':
                return 0;
            default: // an operator, of one character or more
                return 40;
            }
        default:
            return 0;
        }
    }

    // The character of a one-character punctuator, else 0.
    static char punctChar(const Token& aToken) {
        return aToken.fKind == Tok::Punct && aToken.fText.size() == 1 ? aToken.fText[0] : 0;
    }

    void parseFcnAttr() {
        const Token& at = cur();
        if (acceptWord("exported")) {
            fFcn->setIsExported(true);
            return;
        }
        if (acceptWord("ceval")) {
            fFcn->setCevalCall(true);
            return;
        }
        if (acceptWord("result")) { // the block-diagram result marker
            syntax::markResult(fFcn);
            return;
        }
        if (const Visibility* v = cur().fKind == Tok::Ident ? visibilityWord(std::string(cur().fText)) : nullptr) {
            ++fPos;
            if (OOTagHandler* h = OOTagHandler::ensure(fCtx))
                h->setVisibility(fFcn, *v);
            return;
        }
        if (isWord("owner")) {
            Type* owner = nullptr;
            MethodKind kind = MethodKind::Ordinary;
            parseOwner(&owner, &kind);
            if (OOTagHandler* h = OOTagHandler::ensure(fCtx))
                h->setMethodOwner(fFcn->type(), owner, kind);
            return;
        }
        if (acceptWord("method")) {
            expect("<");
            const Token& ct = cur();
            ClassType* cls = ClassType::cast(parseType());
            if (!cls)
                failAt(ct, "a method belongs to a class");
            const MethodKind kind = accept(",") ? methodKindWord() : MethodKind::Ordinary;
            expect(">");
            fFcn->setMethodType(fTypes.methodType(cls, fFcn->type(), kind));
            return;
        }
        failAt(at, "expected 'exported', 'result', a visibility, 'owner<' or 'method<' but found " + show(at));
    }

    // Whether the signature that starts here is followed by "[library".
    bool libraryAhead() const {
        if (!isPunct("("))
            return false;
        size_t i = fPos;
        int depth = 0;
        do {
            const Token& t = fToks[i];
            if (t.fKind == Tok::End)
                return false;
            if (t.fKind == Tok::Punct)
                depth += (t.fText == "(") - (t.fText == ")");
            ++i;
        } while (depth > 0 && i < fToks.size());
        return i + 1 < fToks.size() && fToks[i].fKind == Tok::Punct && fToks[i].fText == "[" &&
               fToks[i + 1].fKind == Tok::Ident && fToks[i + 1].fText == "library";
    }
    // "library" "=" INT [ "{" [ "count" "=" INT ] { name "=" INT } "}" ], the names separated by ",".
    void parseLibraryAttr(LibraryFcn* aFcn) {
        expectWord("library");
        expect("=");
        const Token& at = cur();
        const long long code = integer("a library code");
        if (code < 0 || code > 0x7fffffff)
            failAt(at, "a library code is not negative and fits 31 bits");
        aFcn->setCode(static_cast<int>(code));
        if (!accept("{"))
            return;
        unsigned count = 0;
        std::vector<std::pair<std::string, std::uint32_t>> props;
        bool first = true;
        while (!accept("}")) {
            const bool isFirst = first;
            if (!first)
                expect(",");
            first = false;
            const Token& nameTok = cur();
            const std::string n = ident("a property name");
            expect("=");
            bool neg = false;
            const unsigned long long v = integerToken("a property value", 32, false, "uint32", neg);
            if (n == "count" && isFirst) {
                count = static_cast<unsigned>(v);
                continue;
            }
            for (const auto& p : props)
                if (p.first == n)
                    failAt(nameTok, "property '" + n + "' is given twice");
            props.emplace_back(n, static_cast<std::uint32_t>(v));
        }
        auto info = std::make_unique<AlgorithmFcnInfo>(count);
        for (const auto& [n, v] : props)
            info->addProperty(n, v);
        aFcn->setAlgorithmInfo(std::move(info));
    }

    struct Body {
        Fcn* fFcn;
        size_t fPos;
    };
    std::vector<Body> fBodies;

  public:
    void parseBodies() {
        indexFcns();
        const size_t end = fPos;
        for (const Body& b : fBodies) {
            fPos = b.fPos;
            parseBody(b.fFcn);
        }
        fPos = end;
    }

  private:
    void parseBody(Fcn* aFcn) {
        fFcn = aFcn;
        fReads.clear();
        Cfg* cfg = aFcn->cfg();
        fCfg = cfg;
        expect("{");
        parseLocals(aFcn->localScope());
        // Everything the body's text adds is reached from the start and held (an expression let go is
        // freed at once): the graph compact before the statements stays so without a walk of its nodes.
        cfg->makeCompact();
        const std::uint64_t compact = cfg->compactionMark();
        Edge* e = cfg->endEdge();
        parseStmtsUntilBrace(e);
        cfg->keepCompactSince(compact);
        // A body with phis or matrix updates is in SSA form, as it was when it was printed: the passes
        // that treat that form apart must know it.
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (n->op() == CORE_SSA_PHI || n->op() == CORE_MATRIX_UPDATE) {
                cfg->setInSsaForm(true);
                break;
            }
        fCfg = nullptr;
        fFcn = nullptr;
        fReads.clear();
    }

    // (in a: T, out b: T); with aBuilder null the io must repeat the prototype's.
    void parseSignature(FcnBuilder* aBuilder) {
        expect("(");
        int index = 0;
        bool sawOutput = false;
        while (!accept(")")) {
            if (index)
                expect(",");
            const Token& at = cur();
            bool isIn = acceptWord("in");
            if (!isIn)
                expectWord("out");
            if (isIn && sawOutput)
                failAt(at, "inputs come before outputs");
            sawOutput |= !isIn;
            std::string n = ident("a parameter name");
            expect(":");
            Type* t = parseType();
            if (aBuilder) {
                if (aBuilder->fcn()->ioScope()->findByName(n.c_str(), CG_VAR))
                    failAt(at, "parameter '" + n + "' is declared twice");
                parseVarAttrs(isIn ? aBuilder->createInput(t, n.c_str()) : aBuilder->createOutput(t, n.c_str()));
            } else {
                parseVarAttrs(nullptr);
                Var* v = index < fFcn->numIoVars() ? fFcn->ioVar(index) : nullptr;
                if (!v || v->type() != t || (index < fFcn->numInputs()) != isIn || n != (v->name() ? v->name() : ""))
                    failAt(at, "the definition does not match the prototype");
            }
            ++index;
        }
        if (!aBuilder && index != fFcn->numIoVars())
            fail("the definition does not match the prototype");
    }

    // Locals and nested local scopes (scope [name] { ... }) at the start of a body.
    void parseLocals(Scope* aScope) {
        for (;;) {
            if (isWord("local"))
                parseLocal(aScope);
            else if (acceptWord("scope")) {
                std::string name = cur().fKind == Tok::Ident ? ident("scope name") : std::string();
                Scope* c = aScope->createChild(name.empty() ? nullptr : name.c_str());
                c->setIsLocalScope(true);
                c->setFcn(fFcn);
                expect("{");
                parseLocals(c);
                expect("}");
            } else
                return;
        }
    }

    // The first variable of that name in the local scope or a scope nested in it.
    static Var* findLocal(Scope* aScope, const char* aName) {
        if (Var* v = Var::cast(aScope->findByName(aName, CG_VAR)))
            return v;
        for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
            if (Var* v = findLocal(c, aName))
                return v;
        return nullptr;
    }

    void parseLocal(Scope* aScope) {
        expectWord("local");
        const Token& at = cur();
        std::string n = ident("a local name");
        if (findLocal(fFcn->localScope(), n.c_str()) || fFcn->ioScope()->findByName(n.c_str(), CG_VAR))
            failAt(at, "'" + n + "' is declared twice");
        expect(":");
        Type* t = parseType();
        Var* v = aScope == fFcn->localScope() ? fFcn->createLocalVar(t, n.c_str()) : cg_var_create(aScope, t, n.c_str());
        if (accept("="))
            v->setInitialValue(parseInitialValue(t));
        parseVarAttrs(v);
        expect(";");
    }

    // ---- statements: each goes before the destination of aEdge, which keeps leading onward.
    void parseStmtsUntilBrace(Edge* aEdge) {
        while (!accept("}")) {
            if (cur().fKind == Tok::End)
                fail("expected '}' but found end of text");
            parseStmt(aEdge);
        }
    }
    void parseBlock(Edge* aEdge) {
        KRAV_ON_DEEP_STACK(parseBlock(aEdge));
        Nested nested(*this);
        expect("{");
        parseStmtsUntilBrace(aEdge);
    }

    // A written target is spelled as a read (x for the variable x, *p for what p points to): the address
    // the read dereferences, taken out of it. Anything else fails with aError at aAt.
    Expr* targetAddress(Expr* aRead, const Token& aAt, const char* aError) {
        auto* d = DerefExpr::cast(aRead);
        if (!d || d->op() != CORE_DEREF || !d->expr())
            failAt(aAt, aError);
        Expr* addr = d->expr();
        d->setInData(0, nullptr);
        fCfg->discardExpr(d);
        return addr;
    }

    // The rest of `literal "text";` or `comment "text";`: a statement of class S holding the text.
    template <class S> void parseTextStmt(Edge* aEdge, int aOp, void (S::*aSetText)(const char*)) {
        const char* text = str(stringText());
        S* stmt = fCfg->create<S>(aOp);
        (stmt->*aSetText)(text);
        expect(";");
        fCfg->insertStmt(aEdge, stmt);
    }

    // The head block passed over before the loop now standing, when there was one: its statements go
    // on aEdge (for a counted loop only phi statements), then the reading goes on after the loop's line.
    void parseLoopHead(Edge* aEdge, bool aPhisOnly) {
        if (fHead == kNoHead)
            return;
        const std::size_t resume = fPos;
        fPos = fHead;
        fHead = kNoHead;
        Stmt* before = aEdge->src();
        parseBlock(aEdge);
        if (aPhisOnly)
            for (Stmt* h = before->succ(0); h != aEdge->dst(); h = h->succ(0))
                if (!isSsaPhiStmt(h))
                    failAt(fToks[resume], "the head of a counted loop holds phi statements only");
        fPos = resume;
    }
    static constexpr std::size_t kNoHead = ~std::size_t(0);
    std::size_t fHead = kNoHead;

    void parseStmt(Edge*& aEdge) {
        if (isWord("local") || isWord("scope"))
            fail("locals are declared at the start of the body");
        if (acceptWord("literal")) {
            parseTextStmt<LiteralTextStmt>(aEdge, CORE_LITERAL_TEXT, &LiteralTextStmt::setText);
            return;
        }
        if (acceptWord("if")) {
            expect("(");
            Expr* c = parseCondition();
            expect(")");
            MergeStmt* m = nullptr;
            IfStmt* s = fCfg->insertIf(aEdge, c, &m);
            parseBlock(s->outEdge(IfStmt::kTruePort));
            if (acceptWord("else")) {
                if (isWord("if")) {
                    Edge* fe = s->outEdge(IfStmt::kFalsePort);
                    parseStmt(fe);
                } else
                    parseBlock(s->outEdge(IfStmt::kFalsePort));
            }
            aEdge = m->outEdge(0);
            return;
        }
        if (acceptWord("switch")) {
            expect("(");
            Expr* sel = parseCondition();
            expect(")");
            expect("{");
            MergeStmt* m = nullptr;
            SwitchStmt* s = fCfg->insertSwitch(aEdge, sel, nullptr, 0, &m);
            bool sawDefault = false;
            while (!accept("}")) {
                const Token& caseAt = cur();
                if (acceptWord("case")) {
                    if (sawDefault)
                        failAt(caseAt, "'default' comes after the cases");
                    // A label is a constant: -1 is the literal, not a negation of 1.
                    Expr* label = nullptr;
                    if (isPunct("-") && peek().fKind == Tok::Int && peek(2).fKind == Tok::Punct &&
                        peek(2).fText == ":") {
                        const Token& minus = cur();
                        fPos += 2;
                        label = constExpr(integerLiteral(fToks[fPos - 1], true, minus));
                    } else
                        label = parseExpr();
                    expect(":");
                    int k = s->addCase(label);
                    m->setNumInEdges(k + 1);
                    fCfg->connect(s, k, m, k);
                    parseBlock(s->outEdge(k));
                } else if (acceptWord("default")) {
                    if (sawDefault)
                        failAt(caseAt, "a switch has one 'default'");
                    sawDefault = true;
                    expect(":");
                    parseBlock(s->outEdge(0));
                } else
                    fail("expected 'case', 'default' or '}' but found " + show(cur()));
            }
            aEdge = m->outEdge(0);
            return;
        }
        if (isWord("loop") && peek().fKind == Tok::Punct && peek().fText == "{") {
            // loop { head } while (c) { body } / loop { phis } for (...) { body }: the statements
            // between a loop's merge and its test. They are read once the loop stands, so the head
            // block is passed over here and read from its place afterwards.
            ++fPos;
            const std::size_t head = fPos;
            int depth = 0;
            do {
                if (cur().fKind == Tok::End)
                    fail("expected '}' but found end of text");
                if (isPunct("{"))
                    ++depth;
                else if (isPunct("}"))
                    --depth;
                ++fPos;
            } while (depth > 0);
            if (!isWord("while") && !isWord("for"))
                fail("expected 'while' or 'for' after a loop's head but found " + show(cur()));
            fHead = head;
            parseStmt(aEdge);
            return;
        }
        if (acceptWord("while")) {
            expect("(");
            Expr* c = parseCondition();
            expect(")");
            MergeStmt* m = nullptr;
            IfStmt* s = fCfg->insertWhile(aEdge, c, &m);
            parseLoopHead(m->outEdge(0), false);
            parseBlock(s->outEdge(IfStmt::kTruePort));
            aEdge = s->outEdge(IfStmt::kFalsePort);
            return;
        }
        if (acceptWord("parfor")) {
            // parfor (operands) { body }: a parallel counted loop; its operands as the node holds them
            auto* entry = fCfg->create<ParallelForEntryStmt>(CORE_PARALLEL_FOR_ENTRY);
            auto* exit = fCfg->create<ParallelForExitStmt>(CORE_PARALLEL_FOR_EXIT);
            parseStmtAttrs(entry, "parfor");
            expect("(");
            parseOperands(entry, 0);
            Stmt* b = aEdge->dst();
            const int bIndex = aEdge->dstInIndex();
            fCfg->redirectDst(aEdge, entry, 0);
            fCfg->connect(entry, 0, exit, 0);
            fCfg->connect(exit, AbstractForExitStmt::kBodyPort, entry, 1);
            fCfg->connect(exit, AbstractForExitStmt::kExitPort, b, bIndex);
            parseBlock(exit->outEdge(AbstractForExitStmt::kBodyPort));
            aEdge = exit->outEdge(AbstractForExitStmt::kExitPort);
            return;
        }
        if (acceptWord("for")) {
            // for (i = start : step : end) { body }, or for (index, range) with any two expressions
            expect("(");
            Expr* idx = nullptr;
            Expr* range = nullptr;
            if (cur().fKind == Tok::Ident && peek().fKind == Tok::Punct && peek().fText == "=") {
                const Token& at = cur();
                Var* v = lookupVar(ident("a loop variable"), at);
                auto* ve = fCfg->create<VarExpr>(CORE_VAR);
                ve->setVar(v);
                ve->setType(fTypes.pointerType(v->type()));
                expect("=");
                Expr* a = parseExpr();
                expect(":");
                Expr* st = parseExpr();
                expect(":");
                Expr* b = parseExpr();
                auto* r = fCfg->create<VectorExpr>(CORE_MATRIX_VECTOR);
                r->setInData(0, a), r->setInData(1, st), r->setInData(2, b);
                r->setType(fTyping.shortType(r));
                idx = ve, range = r;
            } else {
                idx = parseExpr();
                expect(",");
                range = parseExpr();
            }
            expect(")");
            ForEntryStmt* entry = fCfg->insertFor(aEdge, idx, range);
            Stmt* exit = entry->succ(0);
            parseLoopHead(entry->outEdge(0), true);
            parseBlock(exit->outEdge(AbstractForExitStmt::kBodyPort));
            aEdge = exit->outEdge(AbstractForExitStmt::kExitPort);
            return;
        }
        if (acceptWord("comment")) {
            parseTextStmt<CommentStmt>(aEdge, CORE_COMMENT, &CommentStmt::setComment);
            return;
        }
        if (acceptWord("call")) {
            // call f(inputs) -> (targets): a call with several outputs; targets are written as reads.
            const Token& at = cur();
            std::string w = ident("a function name");
            Fcn* f = lookupFcn(w);
            if (!f)
                failAt(at, "unknown function '" + w + "'");
            auto* call = fCfg->create<MultiOutputCallExpr>(CORE_MULTI_OUTPUT_CALL);
            call->setInData(0, constExpr(f));
            expect("(");
            const int nin = parseOperands(call, 1);
            expect("->");
            expect("(");
            int nout = 0;
            while (!accept(")")) {
                if (nout)
                    expect(",");
                const Token& tt = cur();
                call->setInData(1 + nin + nout,
                                targetAddress(parseExpr(), tt, "an output target is a variable or a dereference"));
                ++nout;
            }
            call->setNumOutputs(nout);
            if (nin != f->numInputs() || nout != f->numOutputs())
                failAt(at, "'" + w + "' takes " + std::to_string(f->numInputs()) + " inputs and " +
                               std::to_string(f->numOutputs()) + " outputs");
            call->setType(fTypes.voidType());
            expect(";");
            auto* st = fCfg->create<ExprStmt>(CORE_EXPR_STMT);
            st->setExpr(call);
            fCfg->insertStmt(aEdge, st);
            return;
        }
        // Generic statement: OPNAME(operands);
        if (cur().fKind == Tok::Ident && peek().fKind == Tok::Punct && (peek().fText == "(" || peek().fText == "<")) {
            int op = syntax::opByWord(std::string(cur().fText).c_str());
            if (op && nodeClassDerivesFrom(opNodeClass(op), NC_SeseStmt) && op != CORE_EXPR_STMT) {
                const std::string w(cur().fText);
                ++fPos;
                Node* n = fCfg->createNode(op);
                parseStmtAttrs(n, w);
                expect("(");
                parseOperands(n, 0);
                expect(";");
                fCfg->insertStmt(aEdge, static_cast<SeseStmt*>(n));
                return;
            }
        }
        const Token& lhsAt = cur();
        Expr* e = parseExpr();
        if (accept("=")) {
            Expr* addr = targetAddress(e, lhsAt, "the left side of '=' is no variable or dereference");
            Expr* rhs = parseExpr();
            auto* as = fCfg->create<AssignExpr>(CORE_ASSIGN);
            as->setInData(0, addr), as->setInData(1, rhs);
            as->setType(fTyping.shortType(as));
            e = as;
        }
        expect(";");
        auto* s = fCfg->create<ExprStmt>(CORE_EXPR_STMT);
        s->setExpr(e);
        fCfg->insertStmt(aEdge, s);
    }

    // An optional "<name=value, ...>" of statement attributes.
    void parseStmtAttrs(Node* aStmt, const std::string& aWord) {
        if (!accept("<"))
            return;
        do {
            const Token& at = cur();
            std::string an = ident("an attribute");
            expect("=");
            const syntax::Attr* attr = nullptr;
            for (const syntax::Attr& x : syntax::kAttrs)
                if (an == x.fName && x.fApplies(aStmt))
                    attr = &x;
            if (!attr)
                failAt(at, "'" + aWord + "' has no attribute '" + an + "'");
            attr->fSet(aStmt, double(integer("an integer")));
        } while (accept(","));
        expect(">");
    }

    // ---- expressions
    Var* lookupVar(const std::string& aName, const Token& aAt) {
        Var* v = nullptr;
        if (fFcn) {
            v = findLocal(fFcn->localScope(), aName.c_str());
            if (!v)
                v = Var::cast(fFcn->ioScope()->findByName(aName.c_str(), CG_VAR));
            if (!v)
                v = Var::cast(fFcn->ioScope()->treeFindByName(aName.c_str(), CG_VAR));
        }
        if (!v)
            failAt(aAt, "unknown variable '" + aName + "'");
        return v;
    }
    Fcn* lookupFcn(const std::string& aName) {
        Symbol* s = fFcn ? fFcn->ioScope()->parent()->treeFindByName(aName.c_str(), CG_CONST) : nullptr;
        if (Fcn* f = s ? Fcn::cast(s) : nullptr)
            return f;
        // Not in an enclosing scope: the first of that name anywhere in the text.
        if (!fFcnsIndexed)
            return IrScope(fRoot).findFcn(aName.c_str());
        auto it = fFcnIndex.find(aName);
        return it == fFcnIndex.end() ? nullptr : it->second;
    }

    // Every name is looked up as a function first, so the search through the whole text is indexed
    // once all declarations are read; it finds what IrScope::findFcn finds: depth first, a scope's own
    // symbols before its sub-scopes, the first constant of a name in a scope deciding for that scope.
    void indexFcns() {
        std::vector<Scope*> stack{fRoot};
        std::unordered_set<std::string_view> seen;
        while (!stack.empty()) {
            Scope* sc = stack.back();
            stack.pop_back();
            seen.clear();
            for (Symbol* sym = sc->head(); sym; sym = sym->next())
                if (sym->id() == CG_CONST && sym->name() && seen.insert(sym->name()).second)
                    if (Fcn* f = Fcn::cast(sym))
                        fFcnIndex.emplace(sym->name(), f);
            const size_t mark = stack.size();
            for (Scope* c = sc->firstChild(); c; c = c->nextSibling())
                if (!c->fcn())
                    stack.push_back(c);
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
        fFcnsIndexed = true;
    }
    std::unordered_map<std::string_view, Fcn*> fFcnIndex; // first function of each name in the text
    // What a name read in the body being read is, once looked up: every name is looked up as a
    // function first, then through the body's scopes, and most names are read many times.
    struct Read {
        Var* fVar;
        Type* fAddressType;
    };
    TextTable<Read> fReads;
    // The constant of each integer literal read, by its text, as written and negated: the factories'
    // lookups take a good part of the parse of a large text, and most literals recur.
    TextTable<Const*> fLiterals[2];
    bool fFcnsIndexed = false;

    Expr* parseExpr() { return parseConditional(); }

    Expr* parseConditional() {
        KRAV_ON_DEEP_STACK(parseConditional());
        Nested nested(*this);
        Expr* c = parseBinary(1);
        if (!accept("?"))
            return c;
        Expr* a = parseConditional();
        expect(":");
        Expr* b = parseConditional();
        auto* n = Expr::cast(fCfg->createNode(CORE_CONDITIONAL));
        n->setInData(0, c), n->setInData(1, a), n->setInData(2, b);
        n->setType(fTyping.shortType(n));
        return n;
    }

    Expr* parseBinary(int aMinPrec) {
        Expr* lhs = parseUnary();
        for (;;) {
            if (cur().fKind != Tok::Punct || cur().fPunct < 0)
                return lhs;
            const syntax::Infix* in = punctTable().fInfix[cur().fPunct];
            if (!in || in->fPrec < aMinPrec)
                return lhs;
            ++fPos;
            Expr* rhs = parseBinary(in->fPrec + 1);
            auto* n = Expr::cast(fCfg->createNode(in->fOp));
            n->setInData(0, lhs), n->setInData(1, rhs);
            n->setType(fTyping.shortType(n));
            lhs = n;
        }
    }

    Expr* parseUnary() {
        KRAV_ON_DEEP_STACK(parseUnary());
        if (!fCfg)
            fail("expressions belong in a function body");
        if (accept("&")) {
            const Token& at = cur();
            Var* v = lookupVar(ident("a variable"), at);
            auto* n = fCfg->create<VarExpr>(CORE_VAR);
            n->setVar(v);
            n->setType(fTypes.pointerType(v->type()));
            return parsePostfix(n);
        }
        if (accept("*")) {
            const Token& at = cur();
            Nested nested(*this);
            Expr* p = parseUnary();
            auto* pt = PointerType::cast(p->type());
            if (!pt)
                failAt(at, "'*' needs a pointer");
            auto* n = fCfg->create<DerefExpr>(CORE_DEREF);
            n->setInData(0, p);
            n->setType(fTyping.shortType(n));
            return n;
        }
        for (const syntax::Prefix& p : syntax::kPrefix)
            if (accept(p.fToken)) {
                Nested nested(*this);
                Expr* e = parseUnary();
                auto* n = Expr::cast(fCfg->createNode(p.fOp));
                n->setInData(0, e);
                n->setType(fTyping.shortType(n));
                return n;
            }
        return parsePostfix(parsePrimary());
    }

    // e.f is a field of the structure e; e->f the address of a field of the structure e points to.
    Expr* parsePostfix(Expr* aExpr) {
        for (;;) {
            const bool val = isPunct(".");
            if (!val && !isPunct("->"))
                return aExpr;
            ++fPos;
            const Token& at = cur();
            std::string f = ident("a field name");
            Type* t = aExpr->type();
            if (!val)
                t = PointerType::cast(t) ? PointerType::cast(t)->base() : nullptr;
            const AggregateType* st = AggregateType::cast(t);
            if (!st)
                failAt(at, val ? "'.' needs a structure" : "'->' needs a pointer to a structure");
            const int index = st->fieldIndex(f.c_str());
            if (index < 0)
                failAt(at, "no field '" + f + "' in the structure");
            auto* m = StructMemberExpr::cast(fCfg->createNode(val ? CORE_MEMBER_VAL : CORE_MEMBER_REF));
            m->setInData(0, aExpr);
            m->setFieldIndex(index);
            m->setFieldName(st->fieldName(index));
            m->setType(fTyping.shortType(m));
            aExpr = m;
        }
    }

    // The constant an integer literal writes (int32, or the type of its suffix i8, u16 ...), negated when
    // aNeg; a value that the type cannot hold fails at aAt.
    Const* integerLiteral(const Token& aTok, bool aNeg, const Token& aAt) {
        auto& known = fLiterals[aNeg];
        const std::size_t hash = known.hashOf(aTok.fText);
        if (Const** c = known.find(aTok.fText, hash))
            return *c;
        Const* c = newIntegerLiteral(aTok, aNeg, aAt);
        known.add(aTok.fText, hash, c);
        return c;
    }
    Const* newIntegerLiteral(const Token& aTok, bool aNeg, const Token& aAt) {
        std::string t(aTok.fText);
        size_t p = t.find_first_of("iu", t.rfind("0x", 0) == 0 ? 2 : 0);
        int bits = 32;
        bool sgn = true;
        if (p != std::string::npos) {
            bits = std::atoi(t.c_str() + p + 1);
            if (bits < 1 || bits > 128 || t.find_first_not_of("0123456789", p + 1) != std::string::npos)
                failAt(aTok, "bad integer suffix in '" + t + "'");
            sgn = t[p] == 'i';
            t = t.substr(0, p);
        }
        unsigned long long v = 0;
        if (!magnitude(aTok, t, v) || !integerFits(v, aNeg, bits, sgn))
            failAt(aAt, (aNeg ? "-" : "") + std::string(aTok.fText) + " does not fit " +
                             (bits > 64 && (sgn || !aNeg) ? std::string("64 bits") : integerTypeName(bits, sgn)));
        ConstFactory cf(fCtx);
        IntegerType* it = fTypes.integerType(bits, sgn);
        return aNeg ? cf.integerConst(it, static_cast<long long>(0ULL - v)) : cf.unsignedIntegerConst(it, v);
    }

    ConstExpr* constExpr(Const* aConst) {
        auto* n = fCfg->create<ConstExpr>(CORE_CONST);
        n->setValue(aConst);
        n->setType(aConst->type());
        return n;
    }

    Expr* parsePrimary() {
        const Token& at = cur();
        ConstFactory cf(fCtx);
        if (accept("(")) {
            Expr* e = parseExpr();
            expect(")");
            return e;
        }
        if (at.fKind == Tok::Int) {
            ++fPos;
            return constExpr(integerLiteral(at, false, at));
        }
        if (at.fKind == Tok::Float) {
            ++fPos;
            const bool single = at.fText.back() == 'f';
            const double v = floating(at, at, false, single);
            return constExpr(single ? static_cast<Const*>(cf.singleConst(static_cast<float>(v))) : cf.doubleConst(v));
        }
        if (at.fKind == Tok::String) {
            ++fPos;
            return constExpr(cf.stringConst(std::string(at.fText).c_str()));
        }
        if (at.fKind != Tok::Ident)
            fail("expected an expression but found " + show(at));
        if (acceptWord("true"))
            return constExpr(cf.boolConst(true));
        if (acceptWord("false"))
            return constExpr(cf.boolConst(false));
        if (acceptWord("const"))
            return constExpr(parseTypedConst());
        const Token& nameTok = cur();
        std::string w = ident("an expression");
        if (isPunct("<")) {
            int op = syntax::opByWord(w.c_str());
            if (op && !nodeClassDerivesFrom(opNodeClass(op), NC_Stmt) && op != CORE_CONST && op != CORE_VAR) {
                // Generic node: word<type [, modes]>(operands)
                Node* n = op == CORE_CHECK ? fCfg->createCheck(checkKindAhead()) : fCfg->createNode(op);
                if (!n)
                    failAt(at, "operation '" + w + "' has no definition");
                auto* e = Expr::cast(n);
                expect("<");
                if (!accept("_"))
                    e->setType(parseType());
                MathModes m;
                while (accept(",")) {
                    const Token& mt = cur();
                    std::string mw = ident("a math mode");
                    if (accept("=")) {
                        // name=value: an attribute of the node
                        if (mw == "of" && SizeofExpr::isa(n)) {
                            SizeofExpr::cast(n)->setTypeArg(parseType());
                            continue;
                        }
                        const syntax::Attr* attr = nullptr;
                        for (const syntax::Attr& x : syntax::kAttrs)
                            if (mw == x.fName && x.fApplies(n))
                                attr = &x;
                        if (!attr)
                            failAt(mt, "'" + w + "' has no attribute '" + mw + "'");
                        const double v = attr->fIsDouble ? number("a number") : double(integer("an integer"));
                        attr->fSet(n, v);
                        continue;
                    }
                    const syntax::ModeWord* found = nullptr;
                    for (const syntax::ModeWord& x : syntax::kModeWords)
                        if (mw == x.fWord)
                            found = &x;
                    if (!found)
                        failAt(mt, "unknown math mode '" + mw + "'");
                    if (found->fOverflow >= 0)
                        m.fOverflow = static_cast<OverflowMode>(found->fOverflow);
                    if (found->fRounding >= 0)
                        m.fRounding = static_cast<RoundingMode>(found->fRounding);
                    if (found->fBreak == 1)
                        m.fBreakOnOverflow = true;
                    if (found->fBreak == 2)
                        m.fBreakOnDivByZero = true;
                }
                e->setMathModes(m);
                expect(">");
                expect("(");
                const int count = parseOperands(n, 0);
                if (StructMemberExpr* m = StructMemberExpr::cast(n)) {
                    Type* t = m->inData(0) ? m->inData(0)->type() : nullptr;
                    if (op == CORE_MEMBER_REF)
                        t = PointerType::cast(t) ? PointerType::cast(t)->base() : nullptr;
                    if (const AggregateType* st = AggregateType::cast(t); st && m->fieldIndex() >= 0 && m->fieldIndex() < st->numFields())
                        m->setFieldName(st->fieldName(m->fieldIndex()));
                }
                if (opArity(op) >= 0 && count != opArity(op))
                    failAt(at, "'" + w + "' takes " + std::to_string(opArity(op)) + " operands, not " +
                                   std::to_string(count));
                return e;
            }
        }
        if (isPunct("(")) {
            Fcn* f = lookupFcn(w);
            if (!f && Intrinsic::fromName(w.c_str()).isValid())
                return intrinsicCall(Intrinsic::fromName(w.c_str()));
            if (!f)
                failAt(at, "unknown function '" + w + "'");
            auto* call = fCfg->create<CallExpr>(CORE_CALL);
            call->setInData(0, constExpr(f));
            expect("(");
            parseOperands(call, 1);
            if (call->numInData() - 1 != f->numInputs())
                failAt(at, "'" + w + "' takes " + std::to_string(f->numInputs()) + " inputs, not " +
                               std::to_string(call->numInData() - 1));
            call->setType(fTyping.shortType(call));
            return call;
        }
        // A name: a read of a variable, or a function as a value.
        const std::size_t nameHash = fReads.hashOf(nameTok.fText);
        const Read* read = fReads.find(nameTok.fText, nameHash);
        if (!read) {
            if (Fcn* f = lookupFcn(w); f && !(fFcn && (findLocal(fFcn->localScope(), w.c_str()) ||
                                                     fFcn->ioScope()->findByName(w.c_str(), CG_VAR))))
                return constExpr(f);
            Var* v = lookupVar(w, at);
            read = fReads.add(nameTok.fText, nameHash, Read{v, fTypes.pointerType(v->type())});
        }
        auto* ve = fCfg->create<VarExpr>(CORE_VAR);
        ve->setVar(read->fVar);
        ve->setType(read->fAddressType);
        auto* d = fCfg->create<DerefExpr>(CORE_DEREF);
        d->setInData(0, ve);
        d->setType(fTyping.shortType(d));
        return d;
    }

    // The kind=N of the type arguments that start here (0, a static-bounds check, when absent).
    int checkKindAhead() const {
        int depth = 0;
        for (size_t i = fPos; i + 2 < fToks.size() && fToks[i].fKind != Tok::End; ++i) {
            const Token& t = fToks[i];
            if (t.fKind == Tok::Punct && t.fText == "<")
                ++depth;
            else if (t.fKind == Tok::Punct && t.fText[0] == '>' && (depth -= static_cast<int>(t.fText.size())) <= 0)
                break;
            else if (depth == 1 && t.fKind == Tok::Ident && t.fText == "kind" && fToks[i + 1].fText == "=" &&
                     fToks[i + 2].fKind == Tok::Int)
                return std::atoi(std::string(fToks[i + 2].fText).c_str());
        }
        return CG_CHECK_STATIC_BOUNDS;
    }

    // Operands up to ')' into slots aFirst...; '_' leaves a slot empty.
    // A call of an intrinsic not shadowed by a function of the text: its inputs have the operands'
    // types, its result the first operand's (bool for the tests, double without operands).
    Expr* intrinsicCall(Intrinsic aIntrinsic) {
        const Token& at = cur();
        auto* call = fCfg->create<CallExpr>(CORE_CALL);
        expect("(");
        const int n = parseOperands(call, 1);
        if (n != IntrinsicFcn::arity(aIntrinsic))
            failAt(at, "'" + std::string(aIntrinsic.name()) + "' takes " +
                           std::to_string(IntrinsicFcn::arity(aIntrinsic)) + " inputs, not " + std::to_string(n));
        std::vector<Type*> ins;
        for (int i = 0; i < n; ++i) {
            Node* e = call->inData(1 + i);
            if (!e || !e->type())
                fail("an intrinsic's operand is a value");
            ins.push_back(e->type());
        }
        const bool isTest = aIntrinsic == Intrinsic::IsInf || aIntrinsic == Intrinsic::IsNaN ||
                            aIntrinsic == Intrinsic::IsFinite;
        Type* out = isTest ? static_cast<Type*>(fTypes.boolType())
                           : (n > 0 ? ins[0] : static_cast<Type*>(fTypes.doubleType()));
        IntrinsicFcn* f = IntrinsicFcn::lookup(fCtx, aIntrinsic, ins.data(), n, out);
        call->setInData(0, constExpr(f));
        call->setType(fTyping.shortType(call));
        return call;
    }

    // A branch's condition or selector; "_" where the node has none, as the printer writes it.
    Expr* parseCondition() { return accept("_") ? nullptr : parseExpr(); }

    int parseOperands(Node* aNode, int aFirst) {
        int slot = aFirst;
        while (!accept(")")) {
            if (slot > aFirst)
                expect(",");
            if (accept("_")) {
                aNode->setNumInData(std::max(aNode->numInData(), slot + 1));
            } else
                aNode->setInData(slot, parseExpr());
            ++slot;
        }
        if (aNode->numInData() < slot)
            aNode->setNumInData(slot);
        return slot - aFirst;
    }

    CG_Ctx* fCtx;
    std::vector<Token> fToks;
    size_t fPos = 0;
    syntax::Typing fTyping;
    TypeFactory& fTypes;
    Fcn* fFcn = nullptr;
    Cfg* fCfg = nullptr;
};

} // namespace

IrScope TextScope::parse(CG_Ctx* aCtx, const std::string& aText, Orrindale::System::Level) {
    Lexer lexer(aText);
    Parser p(aCtx, lexer.run());
    try {
        return IrScope(p.parseText());
    } catch (...) {
        // Nothing of a bad text stays in the context.
        if (p.fRoot)
            cg_scope_destroy(p.fRoot);
        throw;
    }
}

Const* parseValue(CG_Ctx* aCtx, Type* aType, const std::string& aText) {
    Lexer lexer(aText);
    Parser p(aCtx, lexer.run());
    return p.parseValueAlone(aType);
}

} // namespace CG::tyxoTest
