#include "randomir.hpp"

#include <random>
#include <vector>

namespace krav_fuzz {

namespace {

struct Ty {
    const char* name;   // as the text writes it
    const char* suffix; // of an integer literal; null for bool and double
    int bits;
    bool isSigned;
    bool isInt() const { return suffix != nullptr; }
};

const Ty kTypes[] = {
    {"int32", "i32", 32, true}, {"int16", "i16", 16, true}, {"int8", "i8", 8, true},
    {"uint8", "u8", 8, false},  {"uint32", "u32", 32, false}, {"double", nullptr, 64, true},
    {"bool", nullptr, 1, false}, {"uint16", "u16", 16, false},
};
const Ty& kInt32 = kTypes[0];
const Ty& kDouble = kTypes[5];
const Ty& kBool = kTypes[6];

struct Var {
    std::string name;
    const Ty* ty;
};

class Gen {
  public:
    explicit Gen(std::uint64_t aSeed) : fRng(aSeed) {}

    std::string text() {
        // (The interpreter does not read globals, so there are none.)
        std::string out = "scope fz {\n";
        // A helper that writes through its pointer: an effect a pass must see.
        out += "  fcn k(in p: ptr<int32>) {\n    *p = *p * 3 + 1;\n  }\n";
        // A helper with no calls of its own, so that calls in f stay finite.
        beginFcn();
        fVars = {{"p", &kInt32}, {"q", &kInt32}};
        out += "  fcn h(in p: int32, in q: int32, out r: int32) {\n";
        fIndent = 2;
        body(3, {"r", &kInt32}, false);
        out += fBody + "  }\n";

        beginFcn();
        std::vector<Var> params;
        const int nin = 1 + pick(3);
        for (int k = 0; k < nin; ++k)
            params.push_back({"x" + std::to_string(k), anyType()});
        const Var y{"y", pick(4) == 0 ? &kDouble : intType()};
        out += "  fcn f(";
        for (const Var& p : params)
            out += "in " + p.name + ": " + p.ty->name + ", ";
        out += "out y: " + std::string(y.ty->name) + ") {\n";
        fVars = params;
        fIndent = 2;
        body(6, y, true);
        out += fBody + "  }\n}\n";
        return out;
    }

  private:
    void beginFcn() {
        fAddressed = false;
        fBody.clear();
        fLocals.clear();
        fLoopVars = 0;
        fNext = 0;
    }

    int pick(int aN) { return static_cast<int>(fRng() % static_cast<std::uint64_t>(aN)); }
    bool chance(int aPercent) { return pick(100) < aPercent; }
    const Ty* anyType() { return &kTypes[pick(8)]; }
    const Ty* intType() {
        const int k = pick(6);
        return &kTypes[k == 5 ? 7 : k];
    }

    void line(const std::string& aText) { fBody += std::string(2 * fIndent, ' ') + aText + "\n"; }

    // Locals, written first; then statements; then the output, read from what is live.
    void body(int aLocals, const Var& aOut, bool aCalls) {
        fCalls = aCalls;
        std::string decls;
        for (int k = 0; k < aLocals; ++k) {
            Var v{"v" + std::to_string(fNext++), k < 2 ? &kInt32 : anyType()};
            decls += std::string(2 * fIndent, ' ') + "local " + v.name + ": " + v.ty->name + ";\n";
            fLocals.push_back(v);
        }
        for (int k = 0; k < 3; ++k)
            decls += std::string(2 * fIndent, ' ') + "local i" + std::to_string(k) + ": int32;\n";
        decls += std::string(2 * fIndent, ' ') + "local p0: ptr<int32>;\n";
        decls += std::string(2 * fIndent, ' ') + "local s0: struct S {x: int32, d: double};\n";
        decls += std::string(2 * fIndent, ' ') + "local m0: matrix<int32, 2, 2>;\n";
        fBody = decls;
        for (const Var& v : fLocals) {
            line(v.name + " = " + literal(*v.ty) + ";");
            fVars.push_back(v);
        }
        // v0 and v1 are int32: the pointer always points at one of them.
        line("p0 = &v" + std::to_string(pick(2)) + ";");
        line("*&s0->x = " + literal(kInt32) + ";");
        line("*&s0->d = " + literal(kDouble) + ";");
        for (int e = 0; e < 4; ++e)
            line("*matref<ptr<int32>>(&m0, " + std::to_string(e) + ") = " + literal(kInt32) + ";");
        fAddressed = true;
        fOut = aOut;
        fBudget = 6 + pick(20);
        block(0);
        line(aOut.name + " = " + expr(*aOut.ty, 3) + ";");
    }

    void block(int aDepth) {
        const int n = 1 + pick(aDepth == 0 ? 10 : 4);
        for (int k = 0; k < n && fBudget > 0; ++k)
            stmt(aDepth);
    }

    void nested(const std::string& aHead, int aDepth) {
        line(aHead + " {");
        ++fIndent;
        block(aDepth + 1);
        --fIndent;
    }

    void stmt(int aDepth) {
        --fBudget;
        const int r = pick(100);
        if (aDepth < 3 && r < 12) {
            nested("if (" + expr(kBool, 2) + ")", aDepth);
            if (chance(50)) {
                line("} else {");
                ++fIndent;
                block(aDepth + 1);
                --fIndent;
            }
            line("}");
        } else if (aDepth < 3 && r < 20 && fLoopVars < 3) {
            const std::string i = "i" + std::to_string(fLoopVars);
            const int lo = pick(3) - 1, step = 1 + pick(2), hi = lo + pick(5);
            ++fLoopVars;
            nested("for (" + i + " = " + std::to_string(lo) + " : " + std::to_string(step) + " : " +
                       std::to_string(hi) + ")",
                   aDepth);
            fVars.push_back({i, &kInt32}); // readable inside, never written
            line("}");
            fVars.pop_back();
            --fLoopVars;
        } else if (aDepth < 3 && r < 25 && fLoopVars < 3) {
            // A while loop on a counter that only its own increment writes.
            const std::string i = "i" + std::to_string(fLoopVars);
            ++fLoopVars;
            line(i + " = 0;");
            line("while (" + i + " < " + std::to_string(1 + pick(4)) + ") {");
            ++fIndent;
            fVars.push_back({i, &kInt32});
            block(aDepth + 1);
            fVars.pop_back();
            line(i + " = " + i + " + 1;");
            --fIndent;
            line("}");
            --fLoopVars;
        } else if (aDepth < 3 && r < 29) {
            line("switch (" + expr(kInt32, 1) + " % 4) {");
            for (int c = pick(3); c >= 0; --c) {
                line("case " + std::to_string(pick(4)) + ": {");
                ++fIndent;
                block(aDepth + 1);
                --fIndent;
                line("}");
            }
            line("default: {");
            ++fIndent;
            block(aDepth + 1);
            --fIndent;
            line("}");
            line("}");
        } else if (r < 34) {
            line(fOut.name + " = " + expr(*fOut.ty, 2) + ";");
        } else if (r < 40) {
            switch (pick(7)) {
            case 0: line("*p0 = " + expr(kInt32, 2) + ";"); break;
            case 1: line("p0 = &v" + std::to_string(pick(2)) + ";"); break;
            case 5: line("p0 = " + std::string(chance(50) ? "&s0->x" : "matref<ptr<int32>>(&m0, " + index() + ")") + ";"); break;
            case 6: line("*matref<ptr<int32>>(&m0, " + index() + ") = " + expr(kInt32, 2) + ";"); break;
            case 2: line("*&s0->x = " + expr(kInt32, 2) + ";"); break;
            case 3: line("*&s0->d = " + expr(kDouble, 2) + ";"); break;
            default:
                if (fCalls)
                    line("k(" + std::string(chance(50) ? "p0" : "&v" + std::to_string(pick(2))) + ");");
                else
                    line("*p0 = *p0 + " + expr(kInt32, 1) + ";");
                break;
            }
        } else if (r < 36 && fCalls) {
            line("h(" + expr(kInt32, 1) + ", " + expr(kInt32, 1) + ");"); // a call for nothing
        } else {
            const Var& v = fLocals[pick(static_cast<int>(fLocals.size()))];
            line(v.name + " = " + expr(*v.ty, 3) + ";");
        }
    }

    std::string literal(const Ty& aTy) {
        if (&aTy == &kBool)
            return chance(50) ? "true" : "false";
        if (&aTy == &kDouble) {
            static const char* const kDoubles[] = {"0.0", "1.0", "-1.0", "0.5", "2.5", "-3.25", "1000000.0",
                                                   "1e-300", "1e300"};
            return kDoubles[pick(9)];
        }
        long long v;
        const long long maxv = aTy.isSigned ? (1LL << (aTy.bits - 1)) - 1 : (1LL << aTy.bits) - 1;
        const long long minv = aTy.isSigned ? -(1LL << (aTy.bits - 1)) : 0;
        switch (pick(6)) {
        case 0: v = 0; break;
        case 1: v = 1; break;
        case 2: v = maxv; break;
        case 3: v = minv; break;
        default: v = minv + static_cast<long long>(fRng() % static_cast<std::uint64_t>(maxv - minv + 1)); break;
        }
        if (&aTy == &kInt32 && chance(50) && v >= 0)
            return std::to_string(v);
        // A negative literal is a negated positive one; the most negative value is written through a
        // subtraction so that no literal leaves the type.
        if (v < 0) {
            if (v == minv)
                return "(" + std::string("-") + std::to_string(maxv) + aTy.suffix + " - 1" + aTy.suffix + ")";
            return "(-" + std::to_string(-v) + aTy.suffix + ")";
        }
        return std::to_string(v) + aTy.suffix;
    }

    // An expression of exactly type aTy.
    std::string expr(const Ty& aTy, int aDepth) {
        std::vector<const Var*> same;
        for (const Var& v : fVars)
            if (v.ty == &aTy)
                same.push_back(&v);
        if (aDepth <= 0 || chance(25)) {
            if (fAddressed && chance(15)) {
                if (&aTy == &kInt32) {
                    const int which = pick(3);
                    return which == 0 ? "*p0" : which == 1 ? "s0.x" : "matval<int32>(m0, " + index() + ")";
                }
                if (&aTy == &kDouble)
                    return "s0.d";
            }
            if (!same.empty() && chance(70))
                return same[pick(static_cast<int>(same.size()))]->name;
            return literal(aTy);
        }
        const int r = pick(100);
        if (r < 12) {
            const Ty* from = anyType();
            if (from == &kBool && &aTy != &kBool)
                from = &kInt32;
            if (&aTy == &kBool) // a comparison instead of a cast to bool
                return compare(aDepth);
            if (from == &kDouble && aTy.isInt())
                return "cast<" + std::string(aTy.name) + ">(" + expr(kDouble, aDepth - 1) + ")";
            return "cast<" + std::string(aTy.name) + ">(" + expr(*from, aDepth - 1) + ")";
        }
        if (r < 20)
            return "(" + expr(kBool, aDepth - 1) + " ? " + expr(aTy, aDepth - 1) + " : " + expr(aTy, aDepth - 1) + ")";
        if (&aTy == &kBool) {
            if (r < 60)
                return compare(aDepth);
            if (r < 75)
                return "!" + expr(kBool, aDepth - 1);
            return "(" + expr(kBool, aDepth - 1) + (chance(50) ? " && " : " || ") + expr(kBool, aDepth - 1) + ")";
        }
        if (fCalls && &aTy == &kInt32 && r < 26)
            return "h(" + expr(kInt32, aDepth - 1) + ", " + expr(kInt32, aDepth - 1) + ")";
        if (&aTy == &kDouble) {
            static const char* const kOps[] = {" + ", " - ", " * "};
            if (r < 30)
                return "-" + expr(kDouble, aDepth - 1);
            return "(" + expr(kDouble, aDepth - 1) + kOps[pick(3)] + expr(kDouble, aDepth - 1) + ")";
        }
        if (r < 27) {
            // A divisor from 1 to 16 whatever its operand holds.
            return "(" + expr(aTy, aDepth - 1) + (chance(50) ? " / " : " % ") + "((" + expr(aTy, aDepth - 1) +
                   " & 15" + aTy.suffix + ") + 1" + aTy.suffix + "))";
        }
        if (r < 30) {
            // Divisions by a constant that is neither 0 nor -1.
            const int d = 2 + pick(aTy.isSigned ? 60 : 120);
            return "(" + expr(aTy, aDepth - 1) + (chance(50) ? " / " : " % ") + std::to_string(d) + aTy.suffix + ")";
        }
        if (r < 36) {
            const std::string k = std::to_string(pick(aTy.bits)) + aTy.suffix;
            return "(" + expr(aTy, aDepth - 1) + (chance(50) ? " << " : " >>> ") + k + ")";
        }
        if (r < 40)
            return (chance(50) ? "-" : "~") + expr(aTy, aDepth - 1);
        static const char* const kOps[] = {" + ", " - ", " * ", " & ", " | ", " ^ "};
        return "(" + expr(aTy, aDepth - 1) + kOps[pick(6)] + expr(aTy, aDepth - 1) + ")";
    }

    // An element number of m0: a constant or a value kept in range.
    std::string index() {
        if (chance(50))
            return std::to_string(pick(4));
        return "(" + expr(kInt32, 1) + " & 3)";
    }

    std::string compare(int aDepth) {
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        const Ty* t = pick(5) == 0 ? &kDouble : intType();
        return "(" + expr(*t, aDepth - 1) + kRel[pick(6)] + expr(*t, aDepth - 1) + ")";
    }

    std::mt19937_64 fRng;
    std::string fBody;
    std::vector<Var> fVars;   // readable now
    std::vector<Var> fLocals; // writable
    Var fOut;
    int fIndent = 0;
    int fLoopVars = 0;
    int fNext = 0;
    int fBudget = 0;
    bool fCalls = false;
    bool fAddressed = false; // p0, s0 and m0 are set and may be read
};

} // namespace

std::string randomFunctionText(std::uint64_t aSeed) { return Gen(aSeed).text(); }

} // namespace krav_fuzz
