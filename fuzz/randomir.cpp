#include "randomir.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace krav_fuzz {

namespace {

struct FeatureName {
    const char* name;
    std::uint64_t bit;
};
const FeatureName kFeatureNames[] = {
    {"ranges", kRanges}, {"forever", kForever}, {"trapdiv", kTrapDiv}, {"inwrites", kInWrites},
    {"elseif", kElseIf}, {"inits", kInits},     {"ptrs", kPtrs},       {"aliascalls", kAliasCalls},
    {"enums", kEnums},   {"lazytrap", kLazyTrap}, {"checks", kChecks}, {"parfor", kParfor}, {"shapes", kShapes},
    {"asserts", kAsserts}, {"copies", kCopies}, {"dynmats", kDynMats}, {"raises", kRaises},
    {"affine", kAffine}, {"deadparams", kDeadParams},
    {"inferred", kInferred}, {"globals", kGlobals}, {"ptrptrs", kPtrPtrs}, {"wholewrites", kWholeWrites},
    {"classes", kClasses}, {"byref", kByRef}, {"narrowing", kNarrowing}, {"math", kMath},
    {"partreads", kPartReads}, {"wide", kWide}, {"effects", kEffects}, {"openreads", kOpenReads},
    {"nested", kNested}, {"complex", kComplex}, {"concat", kConcat}, {"transpose", kTranspose}, {"expand", kExpand},
    {"ewcalls", kEwCalls}, {"cplxptrs", kCplxPtrs}, {"expandref", kExpandRef}, {"ovfflags", kOvfFlags},
    {"fixpt", kFixpt}, {"structs", kStructs}, {"fxint", kFxInt}, {"oddints", kOddInts},
    {"intrin", kIntrin}, {"algebra", kAlgebra}, {"chains", kChains}, {"casts", kCasts}, {"long", kLong},
    {"folds", kFolds}, {"headifs", kHeadIfs}, {"ptrcopies", kPtrCopies},
};

#define KRAV_FUZZ_CLASS "class K {x: int32, private y: int32}"
#define KRAV_FUZZ_NESTED "matrix<matrix<int32, 2>, 2>"
#define KRAV_FUZZ_FX0 "fixpt<s, 16, -4>"
#define KRAV_FUZZ_INNER "struct I {b: int16, c: matrix<int32, 2>}"
#define KRAV_FUZZ_OUTER "struct N {a: int32, i: " KRAV_FUZZ_INNER ", d: double}"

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
// The enumeration stands apart from the numeric types: it is read and compared only as itself.
const Ty kEnum = {"enum", nullptr, 0, false};

// The fixed-point locals: a value is bias + step * k for an integer k from kMin to kMax.
struct FxTy {
    const char* name;
    const char* var;
    double step, bias;
    long long kMin, kMax;
};
// Locals whose every value is an integer: integral fixed point (fxint) or integers of widths no C type
// has, and int64 (oddints).
struct IxTy {
    const char* name;
    const char* var;
    int bits;
    bool isSigned;
};
const IxTy kFiTypes[] = {
    {"fixpt<s, 16, 0>", "fi0", 16, true},
    {"fixpt<u, 8, 0>", "fi1", 8, false},
    {"fixpt<s, 13, 0>", "fi2", 13, true},
    {"fixpt<s, 32, 0>", "fi3", 32, true},
};
const IxTy kOddTypes[] = {
    {"int5", "o5", 5, true},
    {"uint13", "o13", 13, false},
    {"int33", "o33", 33, true},
    {"int64", "o64", 64, true},
};

const FxTy kFxTypes[] = {
    {KRAV_FUZZ_FX0, "fx0", 1.0 / 16, 0, -32768, 32767},
    {"fixpt<s, 32, -8>", "fx1", 1.0 / 256, 0, -2147483647LL - 1, 2147483647LL},
    {"fixpt<u, 8, -2>", "fx2", 0.25, 0, 0, 255},
    {"fixpt<s, 16, 0, 1.25, 0.5>", "fx3", 1.25, 0.5, -32768, 32767},
};

// The cast locals: integers of each width and sign, double, single and bool (kind 0, 1, 2, 3).
struct CvTy {
    const char* name;
    const char* var;
    int bits;
    bool isSigned;
    int kind;
};
const CvTy kCvTypes[] = {
    {"int32", "cv0", 32, true, 0},  {"int16", "cv1", 16, true, 0},  {"int8", "cv2", 8, true, 0},
    {"uint8", "cv3", 8, false, 0},  {"uint16", "cv4", 16, false, 0}, {"uint32", "cv5", 32, false, 0},
    {"int64", "cv6", 64, true, 0},  {"double", "cvd", 64, true, 1}, {"single", "cvs", 32, true, 2},
    {"bool", "cvb", 1, false, 3},
};
constexpr int kCvCount = 10;

constexpr long long kI32Max = 2147483647LL;
constexpr long long kI32Min = -kI32Max - 1;

// An int32 value as the text writes it (the most negative one through a subtraction).
std::string i32(long long aValue) {
    if (aValue == kI32Min)
        return "(-2147483647 - 1)";
    return std::to_string(aValue);
}

struct Var {
    std::string name;
    const Ty* ty;
};

class Gen {
  public:
    Gen(std::uint64_t aSeed, std::uint64_t aFeatures)
        : fRng(aSeed), fByRefRng(aSeed ^ 0x9e3779b97f4a7c15ULL), fMathRng(aSeed ^ 0xc2b2ae3d27d4eb4fULL),
          fPartRng(aSeed ^ 0x165667b19e3779f9ULL), fWideRng(aSeed ^ 0x27d4eb2f165667c5ULL),
          fEffRng(aSeed ^ 0x85ebca77c2b2ae63ULL), fOpenRng(aSeed ^ 0x61c8864680b583ebULL),
          fNestRng(aSeed ^ 0xd6e8feb86659fd93ULL), fForeverRng(aSeed ^ 0xa0761d6478bd642fULL),
          fInitRng(aSeed ^ 0xe7037ed1a0b428dbULL), fReshapeRng(aSeed ^ 0x8ebc6af09c88c6e3ULL),
          fTextRng(aSeed ^ 0x589965cc75374cc3ULL), fClassifyRng(aSeed ^ 0x1d8e4e27c47d124fULL),
          fCplxRng(aSeed ^ 0x94d049bb133111ebULL), fCatRng(aSeed ^ 0xbf58476d1ce4e5b9ULL),
          fTransRng(aSeed ^ 0x2545f4914f6cdd1dULL), fExpandRng(aSeed ^ 0xda942042e4dd58b5ULL),
          fEwRng(aSeed ^ 0x3c6ef372fe94f82bULL), fCplxPtrRng(aSeed ^ 0xa54ff53a5f1d36f1ULL),
          fExpRefRng(aSeed ^ 0x510e527fade682d1ULL),
          fOvfRng(aSeed ^ 0x9b05688c2b3e6c1fULL), fFixRng(aSeed ^ 0x4cf5ad432745937fULL),
          fStRng(aSeed ^ 0x7f4a7c159e3779b9ULL), fIxRng{std::mt19937_64(aSeed ^ 0x2127599bf4325c37ULL),
                                                          std::mt19937_64(aSeed ^ 0x880355f21e6d1965ULL)},
          fInRng(aSeed ^ 0x3243f6a8885a308dULL), fAlgRng(aSeed ^ 0x13198a2e03707344ULL),
          fChainRng(aSeed ^ 0xa4093822299f31d0ULL), fCastRng(aSeed ^ 0x082efa98ec4e6c89ULL),
          fLongRng(aSeed ^ 0xbe5466cf34e90c6cULL), fFoldRng(aSeed ^ 0xc0ac29b7c97c50ddULL),
          fPcRng(aSeed ^ 0x6a09e667bb67ae85ULL), fFeatures(aFeatures) {
        // The SSA passes refuse a function with an element-wise call (its callee is no known function):
        // one seed in three has them, so that the others keep those passes.
        fEwOn = on(kEwCalls) && fEwRng() % 3 == 0;
        fLongOn = on(kLong) && longDraw(2) == 0;
        fFoldOn = on(kFolds) && foldDraw(2) == 0;
        fPcOn = on(kPtrCopies) && pcDraw(2) == 0;
    }

    std::string text() {
        std::string out = "scope fz {\n";
        if (on(kGlobals)) {
            // gw writes g0 on one branch, gs writes g1 always, gr reads both, grec writes g0 through
            // a recursion its argument (0 to 3) bounds.
            out += "  global g0: int32 = 3;\n  global g1: int32 = -2;\n";
            out += "  fcn gw(in a: int32) {\n    if (a > 0) {\n      g0 = a;\n    }\n  }\n";
            out += "  fcn gs(in a: int32) {\n    g1 = a ^ g0;\n  }\n";
            out += "  fcn gr(in a: int32, out r: int32) {\n    r = g0 * 2 + g1 + a;\n  }\n";
            out += "  fcn grec(in n: int32) {\n    if (n > 0) {\n      g0 = g0 + n;\n      grec(n - 1);\n    }\n  }\n";
            // gi writes g1 and returns it: an expression that calls it and reads g1 beside the call
            // depends on the order of the two.
            out += "  fcn gi(in a: int32, out r: int32) {\n    g1 = g1 + a;\n    r = g1;\n  }\n";
        }
        // bump's effect depends on the order of the calls and on how many run; its result is always 0.
        if (on(kEffects))
            out += "  global ge: int32 = 1;\n  fcn bump(in a: int32, out r: int32) {\n    ge = ge * 3 + a;\n    r = 0;\n  }\n";
        // ov reads the first two elements of a vector of open length: each call binds it to what it is given.
        if (on(kOpenReads))
            out += "  fcn ov(in a: matrix<int32, ?, 1>, in k: int32, out r: int32) {\n"
                   "    r = (matval<int32>(a, k & 1) * 3) ^ matval<int32>(a, 0) ^ k;\n  }\n";
        // nrd reads every element of its matrix of matrices and one more by k; nwr writes its parameter (the caller's
        // argument keeps its value); nsw returns its argument with the rows swapped, read from the
        // argument after the result is first written, so a result that shares the argument shows.
        if (on(kNested))
            out += "  fcn nrd(in a: " KRAV_FUZZ_NESTED ", in k: int32, out r: int32) {\n"
                   "    r = matval<int32>(matval<matrix<int32, 2>>(a, 0), 0) ^ (matval<int32>(matval<matrix<int32, 2>>(a, 0), 1) * 3) ^ "
                   "(matval<int32>(matval<matrix<int32, 2>>(a, 1), 0) * 5) ^ (matval<int32>(matval<matrix<int32, 2>>(a, 1), 1) * 7) ^ "
                   "(matval<int32>(matval<matrix<int32, 2>>(a, k & 1), (k >>> 1) & 1) + k);\n  }\n"
                   "  fcn nwr(in a: " KRAV_FUZZ_NESTED ", in k: int32, out r: int32) {\n"
                   "    *matref<ptr<int32>>(matref<ptr<matrix<int32, 2>>>(&a, (k >>> 1) & 1), k & 1) = k;\n"
                   "    r = matval<int32>(matval<matrix<int32, 2>>(a, 0), 0) + "
                   "3 * matval<int32>(matval<matrix<int32, 2>>(a, 1), 0);\n  }\n"
                   "  fcn nsw(in a: " KRAV_FUZZ_NESTED ", out b: " KRAV_FUZZ_NESTED ") {\n    b = a;\n"
                   "    *matref<ptr<matrix<int32, 2>>>(&b, 0) = matval<matrix<int32, 2>>(a, 1);\n"
                   "    *matref<ptr<matrix<int32, 2>>>(&b, 1) = matval<matrix<int32, 2>>(a, 0);\n  }\n";
        // A helper that writes through its pointer: an effect a pass must see.
        out += "  fcn k(in p: ptr<int32>) {\n    *p = *p * 3 + 1;\n  }\n";
        if (on(kDynMats)) {
            // Dynamic matrices in and out of calls: dsum folds every element with a shift of its own
            // position (an element read from the wrong place shows), dflip writes its output from its
            // input with the columns swapped (f passes one matrix as both).
            out += "  fcn dsum(in a: dynmatrix<int32, *3, *2>, in k: int32, out r: int32) {\n"
                   "    local i: int32;\n    local j: int32;\n    r = k;\n"
                   "    for (i = 0 : 1 : matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0) - 1) {\n"
                   "      for (j = 0 : 1 : 1) {\n        r = r ^ (matval<int32>(a, i, j) >>> (i + 3 * j));\n      }\n    }\n  }\n";
            out += "  fcn dflip(in a: dynmatrix<int32, *3, *2>, in k: int32, out b: dynmatrix<int32, *3, *2>) {\n"
                   "    local i: int32;\n    local j: int32;\n"
                   "    *CORE_MATRIX_DIMS_REF<ptr<matrix<int32, 2>>>(&b) = CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a);\n"
                   "    for (i = 0 : 1 : matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(a), 0) - 1) {\n"
                   "      for (j = 0 : 1 : 1) {\n        *matref<ptr<int32>>(&b, i, j) = matval<int32>(a, i, 1 - j) ^ k;\n"
                   "      }\n    }\n  }\n";
        }
        if (on(kByRef)) {
            // swr writes its struct parameter and reads it again; sput reads its parameter after writing
            // its result, so a result that shares the argument's storage shows.
            const std::string st = structType();
            out += "  fcn swr(in p: " + st + ", in a: int32, out r: int32) {\n    *&p->x = p.x ^ a;\n    r = p.x + a;\n  }\n";
            out += "  fcn sput(in p: " + st + ", in a: int32, out q: " + st +
                   ") {\n    q = p;\n    *&q->x = a;\n    *&q->x = q.x ^ p.x;\n  }\n";
            // mrd only reads its matrix: a copy of a value built from the read-only gm0 goes into the
            // call's region of invariant arguments.
            out += "  global gm0: matrix<int32, 2> = (3, -4) [readonly];\n";
            out += "  fcn mrd(in m: matrix<int32, 2>, in a: int32, out r: int32) {\n"
                   "    r = matval<int32>(m, 0) ^ (matval<int32>(m, 1) + a);\n  }\n";
            // mwr writes its matrix parameter: a constant given to it twice must reach both calls unchanged.
            out += "  fcn mwr(in m: matrix<int32, 2>, in a: int32, out r: int32) {\n"
                   "    *matref<ptr<int32>>(&m, 0) = matval<int32>(m, 0) ^ a;\n"
                   "    r = matval<int32>(m, 0) + matval<int32>(m, 1);\n  }\n";
        }
        if (on(kAliasCalls))
            out += aliasHelper();
        // kp points the caller's pointer that pp points to elsewhere; kq writes through two pointers
        // that may point at one variable, and reads the first again.
        if (on(kPtrPtrs))
            out += "  fcn kp(in pp: ptr<ptr<int32>>, in p: ptr<int32>) {\n    *pp = p;\n  }\n"
                   "  fcn kq(in a: ptr<int32>, in b: ptr<int32>, out r: int32) {\n"
                   "    *a = *a + 1;\n    *b = *b * 2;\n    r = *a;\n  }\n";
        // A method of K that reads and writes its object.
        if (on(kClasses))
            out += "  fcn kc(in self: ptr<" KRAV_FUZZ_CLASS ">, in a: int32, out r: int32) [private, method<" KRAV_FUZZ_CLASS
                   ", virtual>] {\n    *self->y = *self->y + a;\n    r = *self->x ^ *self->y;\n  }\n";
        // ew1, ew2 and ew3 are called element-wise: ew2 tells its operands apart, so swapped or misplaced
        // elements show; ew3 never reads its second input, which its calls still pass.
        if (fEwOn)
            out += "  fcn ew1(in d: int32, out e: int32) {\n    e = ((d & 1023) * 3) ^ 5;\n  }\n"
                   "  fcn ew2(in a: int32, in b: int32, out e: int32) {\n    e = (a & 65535) - ((b >>> 3) & 4095);\n  }\n"
                   "  fcn ew3(in a: int32, in dead: int32, out e: int32) {\n    e = (a >>> 4) ^ 3;\n  }\n"
                   // ewg changes a global once per element, in element order: the call is an effect.
                   "  global gew: int32 = 1;\n"
                   "  fcn ewg(in d: int32, out e: int32) {\n    gew = ((gew & 65535) * 5) ^ d;\n    e = d + 1;\n  }\n";
        // zk swaps the parts of what its pointer points to and changes one.
        if (cplxPtrsOn())
            out += "  fcn zk(in p: ptr<complex<int32>>, in a: int32) {\n"
                   "    *p = cx<complex<int32>>(im<int32>(*p) ^ a, re<int32>(*p));\n  }\n";
        // fxh rounds a product to the nearest and saturates it, then wraps the difference: a call that
        // loses either mode, or an inlined body that takes the caller's, shows.
        if (on(kFixpt))
            out += "  fcn fxh(in a: " KRAV_FUZZ_FX0 ", in b: int32, out r: " KRAV_FUZZ_FX0 ") {\n"
                   "    r = CORE_MUL<" KRAV_FUZZ_FX0 ", nearest, sat>(a, cast<" KRAV_FUZZ_FX0 ">(b & 63)) - a;\n  }\n"
                   // fxd's division breaks on a zero divisor: a call of it is an effect, its result read or not.
                   "  fcn fxd(in a: " KRAV_FUZZ_FX0 ", in b: " KRAV_FUZZ_FX0 ", out r: " KRAV_FUZZ_FX0 ") {\n"
                   "    r = CORE_DIV<" KRAV_FUZZ_FX0 ", brk_div0>(a, b);\n  }\n";
        // snr reads every part of its structure; snw returns it rebuilt, reading its argument after its
        // result is first written, so a result that shares the argument's storage shows.
        if (on(kStructs))
            out += "  fcn snr(in s: " KRAV_FUZZ_OUTER ", in k: int32, out r: int32) {\n"
                   "    r = s.a ^ (cast<int32>(s.i.b) * 3) ^ (matval<int32>(s.i.c, k & 1) * 5) ^ matval<int32>(s.i.c, 0) ^ cast<int32>(s.d);\n  }\n"
                   "  fcn snw(in s: " KRAV_FUZZ_OUTER ", in k: int32, out t: " KRAV_FUZZ_OUTER ") {\n    t = s;\n"
                   "    *&t->i->b = cast<int16>(k);\n    *matref<ptr<int32>>(&t->i->c, k & 1) = s.a;\n"
                   "    *&t->a = matval<int32>(s.i.c, 0) ^ t.a;\n    *&t->d = s.d * -0.5;\n  }\n";
        if (on(kAsserts))
            out += "  fcn oqAssert(in a: int32, out b: int32) {\n    b = a;\n  }\n";
        if (on(kRaises))
            out += "  fcn raise_r(in a: int32, out b: int32) {\n    b = a ^ 5;\n  }\n"
                   "  fcn jit_check_error(out result: bool) {\n    result = false;\n  }\n";
        if (on(kDeadParams)) {
            // w and w1 never read dead and w never writes v; their callers hand dead a call of kv,
            // whose write must still happen, after the arguments before it.
            out += "  fcn kv(in p: ptr<int32>, out r: int32) {\n    *p = *p * 3 + 1;\n    r = *p;\n  }\n";
            out += "  fcn w(in a: int32, in dead: int32, in b: int32, out r: int32, out v: int32) {\n"
                   "    r = a * 2 + b;\n    CORE_VIRTUAL_ASSIGN<ptr<int32>>(&v);\n  }\n";
            out += "  fcn w1(in a: int32, in dead: int32, out r: int32) {\n    r = a - 5;\n  }\n";
        }
        if (fLongOn)
            out += longHelper();
        if (fFoldOn)
            out += foldHelper();
        if (fPcOn)
            out += ptrCopyHelper();
        // A helper with no calls of its own, so that calls in f stay finite.
        beginFcn();
        fVars = {{"p", &kInt32}, {"q", &kInt32}};
        // With input writes the helper writes its inputs too: a caller's variable passed to it must
        // keep its value.
        // and its output early, which later statements read and write.
        if (on(kInWrites))
            fParams = fVars;
        out += "  fcn h(in p: int32, in q: int32, out r: int32) {\n";
        fIndent = 2;
        fOutEarly = on(kInWrites) && chance(50);
        body(3, {"r", &kInt32}, false);
        fOutEarly = false;
        out += fBody + "  }\n";

        // A helper with no locals, pointers or calls, whose output is written before its inputs are
        // read for the last time: a caller's variable passed to it and taking its value must not
        // stand for the input while the output changes.
        beginFcn();
        fVars = {{"p", &kInt32}, {"q", &kInt32}};
        fBody.clear();
        fIndent = 2;
        line("r = " + expr(kInt32, 2) + ";");
        fVars.push_back({"r", &kInt32});
        for (int n = pick(3); n >= 0; --n) {
            if (on(kInWrites) && chance(25))
                line(std::string(chance(50) ? "p" : "q") + " = " + expr(kInt32, 1) + ";");
            line("r = r " + std::string(chance(50) ? "+" : "^") + " " + expr(kInt32, 1) + ";");
        }
        out += "  fcn u(in p: int32, in q: int32, out r: int32) {\n" + fBody + "  }\n";

        beginFcn();
        std::vector<Var> params;
        const int nin = 1 + pick(3);
        for (int k = 0; k < nin; ++k)
            params.push_back({"x" + std::to_string(k), anyType()});
        const Var y{"y", pick(4) == 0 ? &kDouble : intType()};
        out += "  fcn f(";
        for (const Var& p : params)
            out += "in " + p.name + ": " + p.ty->name + ", ";
        out += "out y: " + std::string(y.ty->name) + ") [exported] {\n";
        fVars = params;
        fParams = params;
        // A loop that never ends, in one function in twenty: its guard holds for one combination of
        // the candidate inputs, so the inputs stay unwritten.
        fForever = on(kForever) && chance(5);
        // And in one in ten others a loop nest whose inner loop never ends, first in the body, where the
        // guard's inputs reach it.
        fForeverNested = on(kForever) && !fForever && fForeverRng() % 10 == 0;
        fIndent = 2;
        body(6, y, true);
        out += fBody + "  }\n}\n";
        return out;
    }

  private:
    bool on(std::uint64_t aFeature) const { return (fFeatures & aFeature) != 0; }
    // The struct local's type (an empty field before the others moves their positions when it goes).
    std::string structType() const {
        return on(kShapes) ? "struct S {z: matrix<int32, 0>, x: int32, d: double}" : "struct S {x: int32, d: double}";
    }

    void beginFcn() {
        fAddressed = false;
        fBody.clear();
        fLocals.clear();
        fParams.clear();
        fIdxRead.clear();
        fLoopVars = 0;
        fCounted.clear();
        fNext = 0;
        fForever = false;
        fForeverNested = false;
        fEarly = false;
        fEnum.clear();
        fEnumNames.clear();
    }

    int pick(int aN) { return static_cast<int>(fRng() % static_cast<std::uint64_t>(aN)); }
    bool chance(int aPercent) { return pick(100) < aPercent; }
    const Ty* anyType() { return &kTypes[pick(8)]; }
    const Ty* intType() {
        const int k = pick(6);
        return &kTypes[k == 5 ? 7 : k];
    }

    void line(const std::string& aText) { fBody += std::string(2 * fIndent, ' ') + aText + "\n"; }
    void open(const std::string& aHead) {
        line(aHead);
        ++fIndent;
    }
    void close(const std::string& aTail = "}") {
        --fIndent;
        line(aTail);
    }

    // g(p, a) -> r with reads and writes through p between the writes of r: a caller that passes the
    // address of the variable it binds to r makes *p and r one cell.
    std::string aliasHelper() {
        std::string out = "  fcn g(in p: ptr<int32>, in a: int32, out r: int32) {\n";
        static const char* const kSteps[] = {
            "r = a;", "r = r + a;", "*p = *p + r;", "*p = r * 3;", "r = *p - r;", "*p = a;",
            "r = -a / ((*p / ((r & 15) + 1) & 15) + 1);", "r = *p;", "if (*p > r) {\n      r = *p;\n    }",
        };
        out += std::string("    ") + (chance(50) ? "r = a;" : "r = *p;") + "\n";
        for (int n = 2 + pick(5); n > 0; --n)
            out += std::string("    ") + kSteps[pick(9)] + "\n";
        return out + "  }\n";
    }

    // The enumeration of f: three or four elements, some of equal value; sometimes sized (declared with
    // its storage type, which enumeration lowering keeps).
    void makeEnum() {
        static const char* const kNames[] = {"A", "B", "C", "D"};
        const int n = 3 + pick(2);
        fEnum = chance(50) ? "enum E : int8 {" : "enum E {";
        fEnumNames.clear();
        for (int k = 0; k < n; ++k) {
            fEnum += std::string(k ? ", " : "") + kNames[k] + " = " + std::to_string(pick(3));
            fEnumNames.push_back(kNames[k]);
        }
        fEnum += "}";
    }
    std::string enumConst() { return "const<" + fEnum + ">(" + fEnumNames[pick(static_cast<int>(fEnumNames.size()))] + ")"; }
    std::string enumExpr(int aDepth) {
        const int r = pick(100);
        if (aDepth > 0 && r < 20) {
            const std::string c = expr(kBool, aDepth - 1);
            ++fLazy;
            const std::string a = enumExpr(aDepth - 1), b = enumExpr(aDepth - 1);
            --fLazy;
            return "(" + c + " ? " + a + " : " + b + ")";
        }
        return r < 60 ? "e0" : enumConst();
    }

    // A constant as an initialiser writes it.
    std::string initText(const Ty& aTy) {
        if (&aTy == &kBool)
            return chance(50) ? "true" : "false";
        if (&aTy == &kDouble) {
            static const char* const kDoubles[] = {"0.0", "1.0", "-1.0", "0.5", "-3.25", "1e300"};
            return kDoubles[pick(6)];
        }
        const long long maxv = aTy.isSigned ? (1LL << (aTy.bits - 1)) - 1 : (1LL << aTy.bits) - 1;
        const long long minv = aTy.isSigned ? -(1LL << (aTy.bits - 1)) : 0;
        switch (pick(5)) {
        case 0: return "0";
        case 1: return "7";
        case 2: return std::to_string(maxv);
        case 3: return std::to_string(minv);
        default: return std::to_string(minv + static_cast<long long>(fRng() % static_cast<std::uint64_t>(maxv - minv + 1)));
        }
    }

    // The literal aText of aTy as one constant (an initialisation statement takes nothing else): a
    // negation or the subtraction that writes the most negative value becomes const<T>(value); empty
    // when it is no literal at all.
    static std::string constantOf(const Ty& aTy, const std::string& aText) {
        if (aText.compare(0, 5, "cast<") == 0)
            return std::string();
        if (aText[0] != '(' && aText[0] != '-')
            return aText;
        std::string t = aText[0] == '(' ? aText.substr(1, aText.size() - 2) : aText;
        const std::string sfx = aTy.suffix ? aTy.suffix : "";
        const auto strip = [&](std::string aNum) {
            if (!sfx.empty() && aNum.size() > sfx.size() && aNum.compare(aNum.size() - sfx.size(), sfx.size(), sfx) == 0)
                aNum.erase(aNum.size() - sfx.size());
            return aNum;
        };
        if (const std::size_t m = t.find(" - 1"); m != std::string::npos)
            return "const<" + std::string(aTy.name) + ">(-" + std::to_string(std::stoll(strip(t.substr(1, m - 1))) + 1) + ")";
        return "const<" + std::string(aTy.name) + ">(-" + strip(t.substr(1)) + ")";
    }

    // Locals, written first (or initialised); then statements; then the output, read from what is live.
    void body(int aLocals, const Var& aOut, bool aCalls) {
        fCalls = aCalls;
        std::string decls;
        std::vector<Var> unset;
        const std::string pad(2 * fIndent, ' ');
        for (int k = 0; k < aLocals; ++k) {
            Var v{"v" + std::to_string(fNext++), k < 2 ? &kInt32 : anyType()};
            if (on(kInits) && chance(35)) {
                decls += pad + "local " + v.name + ": " + v.ty->name + " = " + initText(*v.ty) + ";\n";
                fVars.push_back(v);
            } else {
                decls += pad + "local " + v.name + ": " + v.ty->name + ";\n";
                unset.push_back(v);
            }
            fLocals.push_back(v);
        }
        for (int k = 0; k < 3; ++k)
            decls += pad + "local i" + std::to_string(k) + ": int32;\n";
        decls += pad + "local p0: ptr<int32>;\n";
        if (on(kPtrs))
            decls += pad + "local q0: ptr<int32>;\n";
        if (on(kPtrPtrs))
            decls += pad + "local q1: ptr<int32>;\n" + pad + "local r1: ptr<int32>;\n" + pad +
                     "local pp0: ptr<ptr<int32>>;\n";
        decls += pad + "local s0: " + structType() + ";\n";
        if (on(kShapes))
            decls += pad + "local z0: matrix<int32, 0>;\n";
        if (on(kClasses))
            decls += pad + "local c0: " KRAV_FUZZ_CLASS ";\n";
        decls += pad + "local m0: matrix<int32, 2, 2>;\n";
        if (on(kComplex))
            decls += pad + "local zc0: complex<int32>;\n" + pad + "local zd0: complex<double>;\n" + pad +
                     "local zv0: matrix<complex<int32>, 2>;\n";
        if (on(kConcat))
            decls += pad + "local hc0: matrix<int32, 2, 4>;\n" + pad + "local vc0: matrix<int32, 4, 2>;\n" + pad +
                     "local rc0: matrix<int32, 1, 3>;\n" + pad + "local ce0: int32;\n" + pad + "local ca0: int32;\n";
        if (on(kTranspose))
            decls += pad + "local t0: matrix<int32, 2, 2>;\n" + pad + "local tr0: matrix<int32, 1, 4>;\n";
        if (on(kExpand))
            decls += pad + "local x0m: matrix<int32, 2, 2>;\n" + pad + "local xv0: matrix<int32, 3>;\n";
        if (fEwOn)
            decls += pad + "local ew0: matrix<int32, 2, 2>;\n" + pad + "local ewv0: matrix<int32, 3>;\n";
        if (cplxPtrsOn())
            decls += pad + "local zw0: matrix<complex<double>, 2>;\n" + pad + "local zp0: ptr<complex<int32>>;\n" + pad +
                     "local zq0: ptr<complex<double>>;\n" + pad + "local za0: int32;\n";
        if (on(kExpandRef))
            decls += pad + "local er0: matrix<int32, 2, 2>;\n";
        if (on(kOvfFlags))
            decls += pad + "local oa0: int32;\n";
        if (on(kFixpt))
            for (const FxTy& t : kFxTypes)
                decls += pad + "local " + t.var + ": " + t.name + ";\n";
        if (on(kFixpt))
            decls += pad + "local fxz: " KRAV_FUZZ_FX0 ";\n";
        if (on(kStructs))
            decls += pad + "local sn0: " KRAV_FUZZ_OUTER ";\n" + pad + "local sn1: " KRAV_FUZZ_OUTER ";\n" + pad +
                     "local pi0: ptr<" KRAV_FUZZ_INNER ">;\n";
        for (int f = 0; f < 2; ++f)
            if (ixOn(f))
                for (int t = 0; t < 4; ++t)
                    decls += pad + "local " + ixTypes(f)[t].var + ": " + ixTypes(f)[t].name + ";\n";
        if (on(kIntrin))
            decls += pad + "local ia0: double;\n" + pad + "local ie0: int32;\n" + pad + "local is0: single;\n";
        if (on(kAlgebra) && aCalls)
            decls += pad + "local al0: int32;\n" + pad + "local al1: uint32;\n" + pad + "local al2: int8;\n" + pad +
                     "local al3: uint16;\n" + pad + "local ab0: bool;\n" + pad + "local ac0: int32;\n";
        if (on(kChains) && aCalls)
            decls += pad + "local tm0: int32 [temp];\n" + pad + "local tm1: int32 [temp];\n" + pad + "local tm2: int32 [temp];\n" +
                     pad + "local ch0: int32;\n" + pad + "local ch1: int32;\n" + pad + "local ci0: int32;\n";
        if (on(kCasts) && aCalls) {
            for (const CvTy& t : kCvTypes)
                decls += pad + "local " + t.var + ": " + t.name + ";\n";
            decls += pad + "local cva: int32;\n" + pad + "local cvm: matrix<int32, 4>;\n" + pad +
                     "local cvp: ptr<matrix<int32, 4>>;\n" + pad + "local cvr: matrix<int32, 2, 2>;\n" + pad +
                     "local cvh: matrix<int16, 2, 2>;\n" + pad + "local cvf: fixpt<s, 16, -4>;\n" + pad +
                     "local cvg: fixpt<s, 32, -8>;\n";
        }
        if (on(kOpenReads) && aCalls)
            decls += pad + "local o0: matrix<int32, 3>;\n";
        if (on(kNested) && aCalls)
            decls += pad + "local mm0: " KRAV_FUZZ_NESTED ";\n";
        if (on(kNarrowing))
            decls += pad + "local n0: int32;\n" + pad + "local n1: int32;\n";
        if (on(kWholeWrites))
            decls += pad + "local w0: matrix<int32, 4>;\n" + pad + "local wi: int32;\n";
        // Its first size below the bound: an access linearised with the bound instead goes wrong.
        fDynRows = on(kDynMats) ? 2 + pick(2) : 0;
        if (fDynRows)
            decls += pad + "local d0: dynmatrix<int32, *3, *2>;\n";
        // Saves a global and puts it back; no pointer ever takes its address.
        if (on(kGlobals) && aCalls)
            decls += pad + "local gsave: int32;\n";
        // Takes w's output v, which holds nothing: never read.
        if (on(kDeadParams) && aCalls)
            decls += pad + "local sink: int32;\n";
        const bool enums = on(kEnums) && aCalls;
        bool enumSet = false;
        if (enums) {
            makeEnum();
            enumSet = on(kInits) && chance(40);
            decls += pad + "local e0: " + fEnum + (enumSet ? " = " + fEnumNames[pick(static_cast<int>(fEnumNames.size()))] : std::string()) + ";\n";
        }
        fBody = decls;
        // An input written before anything reads it.
        if (on(kInWrites) && !fForever && !fForeverNested && !fParams.empty() && chance(30)) {
            const Var x = fParams[pick(static_cast<int>(fParams.size()))];
            std::vector<Var> saved = fVars;
            for (std::size_t k = 0; k < fVars.size(); ++k)
                if (fVars[k].name == x.name)
                    fVars.erase(fVars.begin() + static_cast<long>(k));
            line(x.name + " = " + expr(*x.ty, 2) + ";");
            fVars = saved;
        }
        for (const Var& v : unset) {
            // Now and then as the initialisation statement a lowered initialiser becomes.
            const bool init = on(kInits) && fInitRng() % 100 < 30;
            const std::string k = literal(*v.ty), c = init ? constantOf(*v.ty, k) : std::string();
            line(!c.empty() ? "CORE_INIT(&" + v.name + ", " + c + ");" : v.name + " = " + k + ";");
            fVars.push_back(v);
        }
        if (enums && !enumSet)
            line("e0 = " + enumConst() + ";");
        if (fOutEarly) {
            line(aOut.name + " = " + expr(*aOut.ty, 2) + ";");
            fVars.push_back(aOut);
            fLocals.push_back(aOut);
        }
        // v0 and v1 are int32: the pointer always points at one of them.
        line("p0 = &v" + std::to_string(pick(2)) + ";");
        if (on(kPtrPtrs)) {
            line("q1 = &v" + std::to_string(pick(2)) + ";");
            line("r1 = &v" + std::to_string(pick(2)) + ";");
            line(std::string("pp0 = &") + (chance(50) ? "q1" : "r1") + ";");
        }
        line("*&s0->x = " + literal(kInt32) + ";");
        line("*&s0->d = " + literal(kDouble) + ";");
        if (on(kNarrowing)) {
            line("n0 = 0;");
            line("n1 = 0;");
            fVars.push_back({"n0", &kInt32});
            fVars.push_back({"n1", &kInt32});
        }
        if (on(kClasses)) {
            line("*&c0->x = " + literal(kInt32) + ";");
            line("*&c0->y = " + literal(kInt32) + ";");
        }
        for (int e = 0; e < 4; ++e)
            line("*matref<ptr<int32>>(&m0, " + std::to_string(e) + ") = " + literal(kInt32) + ";");
        if (on(kOpenReads) && aCalls)
            line("o0 = " + openConst() + ";");
        if (on(kComplex)) {
            line("zc0 = cx<complex<int32>>(" + cplxInt() + ", " + cplxInt() + ");");
            line("zd0 = cx<complex<double>>(s0.d, " + cplxDouble() + ");");
            line("*matref<ptr<complex<int32>>>(&zv0, 0) = zc0;");
            line("*matref<ptr<complex<int32>>>(&zv0, 1) = cx<complex<int32>>(" + cplxInt() + ", " + cplxInt() + ");");
        }
        if (on(kConcat)) {
            line("hc0 = " + catWhole("hc0") + ";");
            line("vc0 = " + catWhole("vc0") + ";");
            line("rc0 = " + catWhole("rc0") + ";");
            line("ce0 = 0;");
            line("ca0 = 0;");
            if (catDraw(2))
                concatSingleton();
        }
        if (on(kTranspose)) {
            line("t0 = " + transWhole("t0", true) + ";");
            line("tr0 = " + transWhole("tr0") + ";");
        }
        if (on(kExpand)) {
            line("x0m = " + expandWhole("x0m") + ";");
            line("xv0 = " + expandWhole("xv0") + ";");
        }
        if (fEwOn) {
            fEwSet = false;
            line("ew0 = " + ewCall("ew0") + ";");
            line("ewv0 = " + ewCall("ewv0") + ";");
            fEwSet = true;
        }
        if (cplxPtrsOn()) {
            line("*matref<ptr<complex<double>>>(&zw0, 0) = zd0;");
            line("*matref<ptr<complex<double>>>(&zw0, 1) = cx<complex<double>>(" + std::string(cplxPtrDraw(2) ? "s0.d" : "-0.5") + ", 1.5);");
            line("zp0 = " + cplxPtrTarget() + ";");
            line("zq0 = " + cplxDoublePtrTarget() + ";");
            line("za0 = 0;");
            if (cplxPtrDraw(2))
                cplxPtrSequence();
        }
        if (on(kExpandRef))
            line("er0 = " + expandRefWhole() + ";");
        if (on(kOvfFlags)) {
            line("oa0 = 0;");
            for (int n = ovfDraw(3); n > 0; --n)
                ovfStmt();
        }
        if (on(kFixpt)) {
            for (int t = 0; t < 4; ++t)
                line(std::string(kFxTypes[t].var) + " = " + fxFrom(t, false) + ";");
            fFixSet = true;
            for (int n = fixDraw(3); n > 0; --n)
                fixStmt();
        }
        if (on(kStructs)) {
            line("sn0 = " + stConst() + ";");
            line(stDraw(3) ? "sn1 = sn0;" : "sn1 = " + stConst() + ";");
            line(std::string("pi0 = &sn") + std::to_string(stDraw(2)) + "->i;");
            fStSet = true;
            for (int n = stDraw(3); n > 0; --n)
                stStmt();
        }
        for (int f = 0; f < 2; ++f)
            if (ixOn(f)) {
                for (int t = 0; t < 4; ++t)
                    line(std::string(ixTypes(f)[t].var) + " = " + ixFrom(f, t, false) + ";");
                fIxSet[f] = true;
                for (int n = 1 + ixDraw(f, 3); n > 0; --n)
                    ixStmt(f);
            }
        if (on(kIntrin)) {
            line("ia0 = frexp(" + inDouble() + ", &ie0);");
            line("is0 = cast<single>(" + inDouble() + ");");
            fInSet = true;
            for (int n = inDraw(3); n > 0; --n)
                inStmt();
        }
        if (on(kAlgebra) && aCalls)
            algSetup();
        if (on(kChains) && aCalls)
            chainSetup();
        if (on(kCasts) && aCalls)
            castSetup();
        fOpenOn = on(kOpenReads) && aCalls;
        fNestOn = on(kNested) && aCalls;
        if (fNestOn)
            line("mm0 = " + nestConst() + ";");
        if (on(kWholeWrites))
            for (int e = 0; e < 4; ++e)
                line("*matref<ptr<int32>>(&w0, " + std::to_string(e) + ") = " + literal(kInt32) + ";");
        if (fDynRows) {
            line("*CORE_MATRIX_DIMS_REF<ptr<matrix<int32, 2>>>(&d0) = const<matrix<int32, 2>>(" +
                 std::to_string(fDynRows) + ", 2);");
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < fDynRows; ++r)
                    line("*matref<ptr<int32>>(&d0, " + std::to_string(r) + ", " + std::to_string(c) +
                         ") = " + literal(kInt32) + ";");
            // One element in storage order into v0: where each element landed shows in the result.
            line("v0 = v0 ^ matval<int32>(CORE_MATRIX_RESHAPE_VAL<matrix<int32, 6>>(d0, const<matrix<int32, 1>>(6)), " +
                 std::to_string(pick(2 * fDynRows)) + ");");
            if (aCalls && chance(50))
                line("v0 = v0 ^ dsum(d0, v1);");
            if (aCalls && chance(50)) {
                line("d0 = dflip(d0, " + literal(kInt32) + ");");
                line("v0 = v0 ^ matval<int32>(d0, " + std::to_string(pick(fDynRows)) + ", " + std::to_string(pick(2)) + ");");
            }
        }
        // The struct local into helpers that write their parameter or return a struct from it: a callee
        // that wrote the caller's local, or read its own result, shows in v0, v1 and s0.
        if (on(kByRef) && aCalls) {
            auto byRefChance = [this](int aPercent) { return static_cast<int>(fByRefRng() % 100) < aPercent; };
            if (byRefChance(50))
                line("v0 = v0 ^ swr(s0, v1);");
            if (byRefChance(50))
                line("s0 = sput(s0, v1);");
            if (byRefChance(40))
                line("v1 = v1 ^ swr(s0, v0) ^ s0.x;");
            if (byRefChance(40))
                line("v0 = v0 ^ mrd(gm0 + gm0, v1) ^ mrd(gm0, v0);");
            if (byRefChance(40)) {
                const std::string m = "const<matrix<int32, 2>>(" + std::to_string(static_cast<int>(fByRefRng() % 200) - 100) +
                                      ", " + std::to_string(static_cast<int>(fByRefRng() % 200) - 100) + ")";
                line("v0 = v0 ^ mwr(" + m + ", v1);");
                line("v1 = v1 ^ mwr(" + m + ", v0) ^ mrd(" + m + ", v0);");
            }
        }
        // The method reads and writes the object: what it finds there shows in v0 and v1.
        if (on(kClasses)) {
            if (aCalls && chance(60))
                line("v0 = v0 ^ kc(&c0, v1);");
            line("v1 = v1 - c0.y;");
        }
        // p0 points to v0 or v1 here.
        if (fLongOn && aCalls)
            line("v0 = v0 ^ lf(v1, p0);");
        if (fFoldOn && aCalls)
            line("v1 = v1 ^ lg(v0, p0);");
        if (fPcOn && aCalls)
            line("v0 = v0 ^ lc(v1, p0);");
        fAddressed = true;
        fEnumOn = enums;
        fOut = aOut;
        fBudget = 6 + pick(20);
        // The top level, with at most one early return (the text has no return statement: the output is
        // set in one arm and the rest of the body is the other).
        if (fForeverNested) {
            fForeverNested = false;
            foreverLoop(0, true);
        }
        int closes = 0;
        for (int n = 1 + pick(10); n > 0 && fBudget > 0; --n) {
            if (on(kElseIf) && !fEarly && chance(7)) {
                fEarly = true;
                open("if (" + expr(kBool, 2) + ") {");
                line(aOut.name + " = " + expr(*aOut.ty, 2) + ";");
                close("} else {");
                ++fIndent;
                ++closes;
            }
            stmt(0);
        }
        // Half the time every integer local reaches the output, so that a lost write shows.
        std::string mix;
        if (chance(50))
            for (const Var& v : fLocals)
                if (v.ty->isInt())
                    mix += (mix.empty() ? "" : " ^ ") + std::string("cast<int32>(") + v.name + ")";
        // What f leaves in the globals shows in its output.
        if (on(kGlobals) && aCalls)
            mix += (mix.empty() ? "" : " ^ ") + std::string("g0 ^ g1");
        if (on(kEffects) && aCalls)
            mix += (mix.empty() ? "" : " ^ ") + std::string("ge");
        // And what o0 holds last.
        if (fOpenOn && openDraw(2))
            mix += (mix.empty() ? "" : " ^ ") + std::string("ov(*cast<ptr<matrix<int32, ?, 1>>>(&o0), 1)");
        // And what the complex, concatenated, transposed and expanded locals hold last.
        if (on(kComplex) && cplxDraw(2))
            mix += (mix.empty() ? "" : " ^ ") + std::string("re<int32>(zc0) ^ (im<int32>(zc0) * 3) ^ im<int32>(matval<complex<int32>>(zv0, 1))");
        if (on(kConcat) && catDraw(2))
            mix += std::string(mix.empty() ? "" : " ^ ") + "matval<int32>(hc0, " + std::to_string(catDraw(2)) + ", " + std::to_string(catDraw(4)) +
                   ") ^ matval<int32>(vc0, " + std::to_string(catDraw(4)) + ", 1) ^ matval<int32>(rc0, 0, " + std::to_string(catDraw(3)) + ")";
        if (on(kConcat))
            mix += std::string(mix.empty() ? "" : " ^ ") + "ca0";
        if (on(kTranspose) && transDraw(2))
            mix += std::string(mix.empty() ? "" : " ^ ") + "matval<int32>(t0, " + std::to_string(transDraw(2)) + ", 1) ^ matval<int32>(tr0, 0, " +
                   std::to_string(transDraw(4)) + ")";
        if (on(kExpand) && expandDraw(2))
            mix += std::string(mix.empty() ? "" : " ^ ") + "matval<int32>(x0m, " + std::to_string(expandDraw(4)) + ") ^ matval<int32>(xv0, " +
                   std::to_string(expandDraw(3)) + ")";
        if (fEwOn)
            mix += std::string(mix.empty() ? "" : " ^ ") + "gew";
        if (fEwOn && ewDraw(2))
            mix += std::string(mix.empty() ? "" : " ^ ") + "matval<int32>(ew0, " + std::to_string(ewDraw(4)) + ") ^ (matval<int32>(ewv0, " +
                   std::to_string(ewDraw(3)) + ") * 3)";
        // What the complex pointers point to last, and the vector of complex doubles.
        if (cplxPtrsOn())
            mix += std::string(mix.empty() ? "" : " ^ ") + "za0";
        if (cplxPtrsOn() && cplxPtrDraw(3))
            mix += std::string(mix.empty() ? "" : " ^ ") + "re<int32>(*zp0) ^ (im<int32>(zc0) * 5) ^ cast<int32>(re<double>(matval<complex<double>>(zw0, " +
                   std::to_string(cplxPtrDraw(2)) + ")))";
        if (on(kOvfFlags))
            mix += std::string(mix.empty() ? "" : " ^ ") + "oa0";
        // Every fixed-point local with its fraction bits (the scaled double is exact).
        if (fFixSet)
            mix += std::string(mix.empty() ? "" : " ^ ") +
                   "cast<int32>(cast<double>(fx0) * 16.0) ^ cast<int32>(cast<double>(fx1) * 16.0) ^ "
                   "cast<int32>(cast<double>(fx2) * 4.0) ^ cast<int32>(cast<double>(fx3) * 4.0)";
        // Every part of both structures, and what the pointer reaches.
        if (fStSet)
            mix += std::string(mix.empty() ? "" : " ^ ") +
                   "sn0.a ^ (cast<int32>(sn0.i.b) * 3) ^ (matval<int32>(sn0.i.c, 0) * 5) ^ (matval<int32>(sn0.i.c, 1) * 7) ^ "
                   "cast<int32>(sn0.d * 4.0) ^ (sn1.a * 11) ^ (cast<int32>(sn1.i.b) * 13) ^ (matval<int32>(sn1.i.c, 0) * 17) ^ "
                   "(matval<int32>(sn1.i.c, 1) * 19) ^ cast<int32>(sn1.d * 8.0) ^ cast<int32>(*pi0->b)";
        // Every integral local; the wide ones by their low and high bits.
        for (int f = 0; f < 2; ++f)
            if (fIxSet[f])
                for (int k = 0; k < 4; ++k)
                    mix += std::string(mix.empty() ? "" : " ^ ") + "cast<int32>(" + ixTypes(f)[k].var + ")" + ixHigh(ixTypes(f)[k]);
        // The mantissa (clamped), the exponent and the single.
        if (fInSet)
            mix += std::string(mix.empty() ? "" : " ^ ") +
                   "cast<int32>(saturate(ia0, -1000000.0, 1000000.0) * 1024.0) ^ ie0 ^ cast<int32>(saturate(cast<double>(is0), -1000000.0, 1000000.0) * 64.0)";
        // Always: a pass that drops a dead reference would make the function run where it did not.
        if (on(kExpandRef))
            mix += std::string(mix.empty() ? "" : " ^ ") + "matval<int32>(er0, " + std::to_string(expRefDraw(4)) + ")";
        // And an element of mm0.
        if (fNestOn && nestDraw(2))
            mix += (mix.empty() ? "" : " ^ ") + std::string("nrd(mm0, ") + std::to_string(nestDraw(4)) + ")";
        // So does an element of w0 read through its address, which a lost element write changes.
        if (on(kPartReads) && on(kWholeWrites) && partChance(50))
            mix += (mix.empty() ? "" : " ^ ") + std::string("*matref<ptr<int32>>(&w0, ") +
                   std::to_string(fPartRng() % 4) + ")";
        // The algebra and chain locals (their mix apart, so that the rest draws as before).
        std::string own;
        if (fAlgSet)
            own += "al0 ^ cast<int32>(al1) ^ (cast<int32>(al2) * 5) ^ (cast<int32>(al3) * 7) ^ (ab0 ? 11 : 0) ^ ac0";
        if (fChainSet)
            own += std::string(own.empty() ? "" : " ^ ") + "ch0 ^ (ch1 * 3)";
        if (fCastSet)
            own += std::string(own.empty() ? "" : " ^ ") + "cva";
        const std::string join = aOut.ty == &kDouble ? " + " : " ^ ";
        if (mix.empty())
            line(aOut.name + " = " + expr(*aOut.ty, 3) + (own.empty() ? std::string() : join + "cast<" + aOut.ty->name + ">(" + own + ")") + ";");
        else
            line(aOut.name + " = " + expr(*aOut.ty, 2) + join + "cast<" + aOut.ty->name + ">(" + mix +
                 (own.empty() ? std::string() : " ^ (" + own + ")") + ");");
        for (; closes > 0; --closes)
            close();
        fEnumOn = false;
        fOpenOn = false;
        fNestOn = false;
        fFixSet = false;
        fStSet = false;
        fIxSet[0] = fIxSet[1] = false;
        fInSet = false;
        fAlgSet = false;
        fChainSet = false;
        fCastSet = false;
    }

    void block(int aDepth) {
        const int n = 1 + pick(aDepth == 0 ? 10 : 4);
        for (int k = 0; k < n && fBudget > 0; ++k)
            stmt(aDepth);
    }

    // An arm of a branch: empty now and then, a loop first now and then.
    // A branch on comparisons of n0, a value of a small range, which narrow it on each arm: one arm
    // takes n0 into n1, the other a constant, and n1 reaches an output after the merge. A range that
    // leaves out what n0 holds on an arm then shows in the result once n1 is taken for one value.
    void narrowed(int aDepth) {
        const long long lo = pick(5) - 2;
        // Two values or four, chosen by conditions: with two, a comparison leaves one value on an arm
        // more often.
        const int mask = chance(50) ? 1 : 3;
        // A condition on a readable int32 variable, which the inputs decide more often than not.
        std::vector<const Var*> ints;
        for (const Var& v : fVars)
            if (v.ty == &kInt32 && v.name != "n0" && v.name != "n1")
                ints.push_back(&v);
        auto choice = [&]() {
            if (ints.empty() || chance(20))
                return expr(kBool, 1);
            const Var* v = ints[static_cast<std::size_t>(pick(static_cast<int>(ints.size())))];
            return "(" + v->name + " " + (chance(50) ? "<" : ">=") + " " + i32(pick(7) - 3) + ")";
        };
        auto pair = [&](long long aFirst) {
            return "(" + choice() + " ? " + i32(aFirst) + " : " + i32(aFirst + 1) + ")";
        };
        line("n0 = " + (mask == 1 ? pair(lo) : "(" + choice() + " ? " + pair(lo) + " : " + pair(lo + 2) + ")") + ";");
        static const char* const kRel[] = {"<", "<=", ">", ">=", "==", "!="};
        auto compare = [&]() {
            // Mostly a value n0 may hold, so that both arms may run; now and then one just outside.
            const std::string c = i32(chance(80) ? lo + pick(mask + 1) : (chance(50) ? lo - 1 : lo + mask + 1));
            const std::string rel = kRel[pick(6)];
            return chance(70) ? "n0 " + rel + " " + c : c + " " + rel + " n0";
        };
        std::string cond = compare();
        const int shape = pick(4);
        if (shape == 1)
            cond = "!(" + cond + ")";
        else if (shape == 2)
            cond = "(" + cond + ") " + (chance(50) ? "&&" : "||") + " (" + compare() + ")";
        const bool takeOnTrue = chance(50);
        const std::string k = i32(pick(9) - 4);
        open("if (" + cond + ") {");
        line(takeOnTrue ? "n1 = n0;" : "n1 = " + k + ";");
        if (chance(30))
            block(aDepth + 1);
        close("} else {");
        ++fIndent;
        line(takeOnTrue ? "n1 = " + k + ";" : "n1 = n0;");
        close();
        const std::string v = fLocals[pick(2)].name;
        line(v + " = " + v + " + n1;");
    }

    void arm(int aDepth) {
        ++fIndent;
        if (!on(kElseIf) || !chance(20)) {
            if (on(kElseIf) && chance(30) && fLoopVars < 3)
                loop(aDepth + 1);
            block(aDepth + 1);
        }
        --fIndent;
    }

    // A counted loop's range; with kRanges also empty, single-iteration, step-0 and limit ranges.
    std::string range() {
        long long lo = pick(3) - 1, step = 1 + pick(2), hi = lo + pick(5);
        if (on(kRanges)) {
            const int r = pick(100);
            if (r < 14) { // empty
                lo = 3 + pick(3), hi = lo - 1 - pick(3);
            } else if (r < 20) { // one iteration
                hi = lo;
            } else if (r < 26) { // downwards (or empty)
                lo = 2 + pick(3), step = -1 - pick(2), hi = chance(80) ? lo - pick(5) : lo + 1;
            } else if (r < 32) { // step 0 on an empty range
                lo = 1 + pick(3), step = 0, hi = lo - 1 - pick(2);
            } else if (r < 38) { // at the top of int32
                step = 1, hi = kI32Max - 1, lo = chance(20) ? kI32Max : hi - pick(4);
            } else if (r < 44) { // at the bottom
                step = -1, hi = kI32Min + 1, lo = chance(20) ? kI32Min : hi + pick(4);
            }
        }
        // Whatever the step, the index stays between the two bounds.
        fRangeLo = std::min(lo, hi), fRangeHi = std::max(lo, hi);
        // A bound that calls bump: the loop, even an empty or dead one, keeps the call.
        if (on(kEffects) && fCalls && effDraw(100) < 20)
            return effDraw(2) ? i32(lo) + " : " + i32(step) + " : " + i32(hi) + " + bump(" + std::to_string(effDraw(5)) + ")"
                              : "bump(" + std::to_string(effDraw(5)) + ") + " + i32(lo) + " : " + i32(step) + " : " + i32(hi);
        return i32(lo) + " : " + i32(step) + " : " + i32(hi);
    }

    // A range that never ends: step 0 on a range that is not empty, or a bound the index cannot pass.
    std::string foreverRange() {
        switch (pick(3)) {
        case 0: {
            const long long lo = pick(3) - 1;
            return i32(lo) + " : 0 : " + i32(lo + pick(3));
        }
        case 1: return i32(kI32Max - pick(4)) + " : 1 : " + i32(kI32Max);
        default: return i32(kI32Min + pick(4)) + " : -1 : " + i32(kI32Min);
        }
    }

    // Holds for exactly one combination of the tester's candidate inputs.
    std::string oneCombination() {
        std::string g;
        for (const Var& x : fParams) {
            std::string c;
            if (x.ty == &kBool)
                c = chance(50) ? x.name : "!" + x.name;
            else if (x.ty == &kDouble) {
                static const char* const kValues[] = {"-1.0", "0.0", "1.0", "2.2250738585072014e-308",
                                                      "1.7976931348623157e308"};
                c = "(" + x.name + " == " + kValues[pick(5)] + ")";
            } else {
                const long long maxv = x.ty->isSigned ? (1LL << (x.ty->bits - 1)) - 1 : (1LL << x.ty->bits) - 1;
                const long long minv = x.ty->isSigned ? -(1LL << (x.ty->bits - 1)) : 0;
                const long long values[] = {0, 1, maxv, minv, -1};
                c = "(" + x.name + " == " + intLiteral(*x.ty, values[pick(x.ty->isSigned ? 5 : 3)]) + ")";
            }
            g += (g.empty() ? "" : " && ") + c;
        }
        return g;
    }

    void loop(int aDepth) {
        const std::string i = "i" + std::to_string(fLoopVars);
        const bool counted = chance(70);
        if (counted && on(kRanges) && chance(aDepth == 0 ? 40 : 20))
            line(i + " = " + literal(kInt32) + ";"); // overwritten by the loop, even an empty one
        ++fLoopVars;
        if (counted) {
            bool parallel = false, alone = false;
            if (on(kParfor) && chance(30)) {
                // A parallel loop, which runs in order when interpreted; its end is read from the
                // variables now and then (0 to 3 iterations more than the start), so that its bounds
                // get hoisted.
                const long long lo = pick(3) - 1, step = 1 + pick(2);
                const std::string end = chance(50) ? i32(lo + pick(5)) : "(" + expr(kInt32, 1) + " & 3) + " + i32(lo);
                // Ordered loops, a constant false condition (one thread) and constant thread counts
                // follow from the bounds, so that the draws after them stay as they were.
                open(std::string("parfor<explicit=1") + (step == 2 ? ", ordered=1" : "") + "> (&" + i + ", range<int32>(" +
                     i32(lo) + ", " + i32(step) + ", " + end + "), " + (lo == 1 ? "false" : "true") + ", const<int32>(" +
                     (lo == 0 ? "3" : "-2") + ")) {");
                parallel = true;
                // Now and then the body starts with how the loop's variables are shared, as the
                // classification leaves it: the index private, a local or the matrix shared.
                if (fClassifyRng() % 100 < 40) {
                    line("CORE_PARALLEL_VAR_CLASSIFIER(&" + i + ");");
                    static const char* const kShared[] = {"v0", "v1", "m0", "s0"};
                    for (int n = static_cast<int>(fClassifyRng() % 3); n > 0; --n)
                        line(std::string("CORE_PARALLEL_VAR_CLASSIFIER<sharing=") + (fClassifyRng() % 4 ? "3" : "0") +
                             ">(&" + kShared[fClassifyRng() % 4] + ");");
                }
            } else {
                open("for (" + i + " = " + range() + ") {");
                fCounted.push_back({i, fRangeLo, fRangeHi});
            }
            fVars.push_back({i, &kInt32}); // readable inside, never written
            if (parallel && chance(60)) {
                // A sum over the iterations, the reduction a parallel loop may keep, now and then alone.
                const std::string v = fLocals[pick(2)].name;
                line(v + " = " + v + " + (" + expr(kInt32, 1) + ");");
                alone = chance(50);
            }
            fPar += parallel ? 1 : 0;
            if (!alone)
                block(aDepth + 1);
            fPar -= parallel ? 1 : 0;
            fVars.pop_back();
            if (!parallel)
                fCounted.pop_back();
            close();
            // The index keeps its last value: readable after a loop that always runs.
            if (on(kRanges) && aDepth == 0) {
                bool known = false;
                for (const Var& v : fIdxRead)
                    known = known || v.name == i;
                if (!known)
                    fIdxRead.push_back({i, &kInt32});
                // What the index ends with, into v0 or v1 (int32 in every function).
                if (chance(50)) {
                    const std::string v = fLocals[pick(2)].name;
                    line(v + " = " + v + (chance(50) ? " + " : " ^ ") + i + ";");
                }
            }
        } else if (on(kNarrowing) && chance(40)) {
            // The same with statements between the loop's head and its test: they run on every
            // arrival at the test, the last one too, so n1 leaves the loop with the counter's bound.
            line(i + " = 0;");
            open("loop {");
            line("n1 = " + i + " + " + i32(pick(5) - 2) + ";");
            if (on(kHeadIfs) && chance(30)) {
                // A branch in the head as well: the test comes after its join.
                const std::string v = fLocals[pick(2)].name;
                open("if (" + i + " < " + std::to_string(1 + pick(3)) + ") {");
                line(v + " = " + v + " + " + i + ";");
                close();
            }
            close("} while (" + i + " < " + std::to_string(1 + pick(4)) + ") {");
            ++fIndent;
            fVars.push_back({i, &kInt32});
            block(aDepth + 1);
            fVars.pop_back();
            line(i + " = " + i + " + 1;");
            close();
            const std::string v = fLocals[pick(2)].name;
            line(v + " = " + v + " ^ n1;");
        } else {
            // A while loop on a counter that only its own increment writes.
            line(i + " = 0;");
            open("while (" + i + " < " + std::to_string(1 + pick(4)) + ") {");
            fVars.push_back({i, &kInt32});
            block(aDepth + 1);
            fVars.pop_back();
            line(i + " = " + i + " + 1;");
            close();
        }
        --fLoopVars;
    }

    // A loop that never ends once the guard lets it start (one combination of the inputs); aNested: a
    // while loop inside another one.
    void foreverLoop(int aDepth, bool aNested) {
        const std::string i = "i" + std::to_string(fLoopVars);
        open("if (" + oneCombination() + ") {");
        ++fLoopVars;
        if (!aNested && fForeverRng() % 2 == 0) {
            open("for (" + i + " = " + foreverRange() + ") {");
            if (chance(50))
                block(aDepth + 2);
        } else if (!aNested && fForeverRng() % 3 == 0) {
            // A constant test: the folds must keep it, or the loop (inside another one, say) has no
            // way out left.
            open("while (1) {");
            if (chance(50))
                block(aDepth + 2);
        } else {
            // A while loop whose counter never moves: nothing but the guard keeps it from running.
            // Inside another while loop, its exit leads round the outer loop back to it: the outer
            // loop's cycle holds its test and both its ways on, and the nest of loops must still
            // name its test as its way out.
            const std::string j = "i" + std::to_string(fLoopVars);
            const unsigned outer = fLoopVars >= 3 ? 0 : aNested ? 1 + fForeverRng() % 2 : fForeverRng() % 3;
            fLoopVars += outer > 0 ? 1 : 0; // the loops inside leave j alone
            if (outer == 1) {
                line(j + " = 0;");
                open("while (" + j + " < 2) {");
            } else if (outer == 2) {
                // The outer test after statements of its own head.
                line(j + " = 0;");
                open("loop {");
                line(j + " = " + j + " + 1;");
                close("} while (" + j + " < 3) {");
                ++fIndent;
            }
            line(i + " = 0;");
            open("while (" + i + " < 3) {");
            if (chance(50))
                block(aDepth + 2);
            line(i + " = " + i + " + 0;");
            if (outer > 0) {
                close();
                if (outer == 1)
                    line(j + " = " + j + " + 1;");
                --fLoopVars;
            }
        }
        close();
        --fLoopVars;
        close();
    }

    // A local already written takes the value of a readable variable of its type; sometimes the
    // copy goes back at once. False when no pair fits.
    bool copy() {
        std::vector<std::pair<const Var*, const Var*>> pairs;
        for (const Var& d : fLocals)
            for (const Var& r : fVars)
                if (d.ty == r.ty && d.name != r.name && readable(d.name))
                    pairs.push_back({&d, &r});
        if (pairs.empty())
            return false;
        auto [d, r] = pairs[static_cast<std::size_t>(pick(static_cast<int>(pairs.size())))];
        // The same copy again, with something between, is what may or may not be redundant.
        for (const auto& p : pairs)
            if (p.first->name == fLastCopy.first && p.second->name == fLastCopy.second && chance(60))
                d = p.first, r = p.second;
        fLastCopy = {d->name, r->name};
        line(d->name + " = " + r->name + ";");
        if (chance(40) && isLocal(r->name))
            line(r->name + " = " + d->name + ";");
        return true;
    }
    bool readable(const std::string& aName) const {
        for (const Var& v : fVars)
            if (v.name == aName)
                return true;
        return false;
    }
    bool isLocal(const std::string& aName) const {
        for (const Var& v : fLocals)
            if (v.name == aName)
                return true;
        return false;
    }

    void stmt(int aDepth) {
        if (fAlgSet && fPar == 0 && algDraw(100) < 10)
            algStmt();
        if (fChainSet && fPar == 0 && chainDraw(100) < 6)
            chainStmt();
        if (fCastSet && fPar == 0 && castDraw(100) < 8)
            castStmt();
        if (on(kEffects) && effDraw(100) < 6)
            line("comment \"c" + std::to_string(effDraw(10)) + "\";");
        // A statement that stops the run, behind a test that no run passes: it must stay behind it.
        if (on(kEffects) && effDraw(100) < 4) {
            static const char* const kStops[] = {"CORE_INTEGER_OVERFLOW();", "CORE_DIVIDE_BY_ZERO();", "CORE_UNSAFE_ENUM();"};
            const std::vector<const Var*> ints = int32Vars();
            if (!ints.empty()) {
                open("if (" + ints[static_cast<std::size_t>(effDraw(static_cast<int>(ints.size())))]->name + " == 1234567) {");
                line(kStops[effDraw(3)]);
                close();
            }
        }
        if (fOpenOn && openDraw(100) < 15)
            openRead();
        if (fNestOn && nestDraw(100) < 12)
            nested();
        if (on(kShapes) && fAddressed && reshapeDraw(100) < 10)
            reshaped();
        if (on(kComplex) && fAddressed && cplxDraw(100) < 10)
            complexStmt();
        if (on(kConcat) && fAddressed && catDraw(100) < 8)
            concatStmt();
        if (on(kTranspose) && fAddressed && transDraw(100) < 8)
            transposeStmt();
        if (on(kExpand) && fAddressed && expandDraw(100) < 8)
            expandStmt();
        if (fEwOn && fAddressed && ewDraw(100) < 8)
            ewStmt();
        if (cplxPtrsOn() && fAddressed && cplxPtrDraw(100) < 8)
            cplxPtrStmt();
        if (on(kExpandRef) && fAddressed && expRefDraw(100) < 8)
            expandRefStmt();
        if (on(kOvfFlags) && fAddressed && ovfDraw(100) < 12)
            ovfStmt();
        if (fFixSet && fixDraw(100) < 12)
            fixStmt();
        if (fStSet && stDraw(100) < 10)
            stStmt();
        for (int f = 0; f < 2; ++f)
            if (fIxSet[f] && ixDraw(f, 100) < 16)
                ixStmt(f);
        if (fInSet && inDraw(100) < 12)
            inStmt();
        // A directive for the compiler, which a run on one thread passes over: it stays where it is.
        if (on(kEffects) && textDraw(100) < 4) {
            static const char* const kTexts[] = {"#pragma unroll", "#pragma omp barrier", "{", "}", "#pragma a \\\\\\n  b"};
            line(std::string("literal \"") + kTexts[textDraw(5)] + "\";");
        }
        --fBudget;
        const int r = pick(100);
        // Only outside loops and branches: a jump to the end from inside them has no text form.
        if (on(kRaises) && fCalls && aDepth == 0 && !fEarly && chance(10)) {
            const std::string v = fLocals[pick(2)].name;
            line(v + " = raise_r(" + expr(kInt32, 2) + ");");
            return;
        }
        if (on(kWholeWrites) && fAddressed && chance(6)) {
            // Every element of w0 (or all but the last), in order or backwards; the new values may
            // read w0, also elements not yet written.
            const bool all = chance(75);
            const bool down = chance(30);
            const std::string range = down ? (all ? "3 : -1 : 0" : "3 : -1 : 1") : (all ? "0 : 1 : 3" : "0 : 1 : 2");
            open("for (wi = " + range + ") {");
            fVars.push_back({"wi", &kInt32});
            const std::string value = chance(40) ? element("w0", index()) + " + " + expr(kInt32, 1) : expr(kInt32, 2);
            line("*matref<ptr<int32>>(&w0, wi) = " + value + ";");
            fVars.pop_back();
            close();
            return;
        }
        if (on(kNarrowing) && aDepth < 3 && chance(8)) {
            narrowed(aDepth);
            return;
        }
        if (fForever && fLoopVars < 3 && chance(12)) {
            fForever = false;
            foreverLoop(aDepth, false);
        } else if (aDepth < 3 && r < 12) {
            line("if (" + expr(kBool, 2) + ") {");
            arm(aDepth);
            if (on(kElseIf))
                for (int n = pick(3); n > 0; --n) {
                    line("} else if (" + expr(kBool, 2) + ") {");
                    arm(aDepth);
                }
            if (chance(50)) {
                line("} else {");
                arm(aDepth);
            }
            line("}");
        } else if (aDepth < 3 && r < 25 && fLoopVars < 3) {
            loop(aDepth);
        } else if (aDepth < 3 && r < 29) {
            if (fEnumOn && chance(40)) {
                line("switch (e0) {");
                for (int c = pick(3); c >= 0; --c) {
                    line("case " + enumConst() + ": {");
                    arm(aDepth);
                    line("}");
                }
            } else {
                line("switch (" + expr(kInt32, 1) + " % 4) {");
                for (int c = pick(3); c >= 0; --c) {
                    line("case " + std::to_string(pick(4)) + ": {");
                    arm(aDepth);
                    line("}");
                }
            }
            line("default: {");
            arm(aDepth);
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
            case 2:
                if (on(kClasses) && chance(50)) {
                    if (fCalls && chance(50))
                        line("*&c0->x = kc(&c0, " + expr(kInt32, 1) + ");");
                    else
                        line("*&c0->y = " + expr(kInt32, 2) + ";");
                    break;
                }
                line("*&s0->x = " + expr(kInt32, 2) + ";");
                break;
            case 3: line("*&s0->d = " + expr(kDouble, 2) + ";"); break;
            default:
                if (fCalls)
                    line("k(" + std::string(chance(50) ? "p0" : "&v" + std::to_string(pick(2))) + ");");
                else
                    line("*p0 = *p0 + " + expr(kInt32, 1) + ";");
                break;
            }
        } else if (r < 44 && on(kPtrPtrs) && chance(50)) {
            // q1 and r1 always point at an int32 local, pp0 at one of them.
            const std::string q = chance(50) ? "q1" : "r1";
            switch (pick(6)) {
            case 0: line("*pp0 = &v" + std::to_string(pick(2)) + ";"); break;
            case 1: line("*pp0 = " + std::string(chance(50) ? "p0" : q) + ";"); break;
            case 2: line("*" + q + " = " + expr(kInt32, 2) + ";"); break;
            case 3: line(fLocals[pick(2)].name + " = *" + q + " + " + expr(kInt32, 1) + ";"); break;
            case 4: line(q + " = *pp0;"); break;
            default:
                if (fCalls && chance(40)) {
                    line("kp(pp0, &v" + std::to_string(pick(2)) + ");");
                } else if (fCalls && chance(60)) {
                    const char* const args[] = {"&v0", "&v1", "q1", "r1", "p0"};
                    const std::string v = fLocals[pick(2)].name;
                    // Now and then a store to the call's target just before it and an effect after it:
                    // the call reads through its pointers before its result overwrites the store.
                    const bool around = chance(30);
                    if (around)
                        line(v + " = " + v + " + " + expr(kInt32, 1) + ";");
                    line(v + " = kq(" + args[pick(5)] + ", " + args[pick(5)] + ");");
                    if (around)
                        line("kp(pp0, &v" + std::to_string(pick(2)) + ");");
                } else {
                    line("pp0 = &" + q + ";");
                }
                break;
            }
        } else if (r < 44 && on(kPtrs)) {
            // Read through q0 into v0 or v1 (int32 in every function), then point q0 elsewhere.
            line("q0 = &v" + std::to_string(pick(2)) + ";");
            line(fLocals[pick(2)].name + " = " + (chance(50) ? "max(" : "min(") + expr(kInt32, 1) + " + *q0, " +
                 literal(kInt32) + ");");
            line("q0 = " + std::string(chance(50) ? "&v" + std::to_string(pick(2)) : "&s0->x") + ";");
        } else if (r < 48 && fCalls && on(kAliasCalls)) {
            const std::string v = fLocals[pick(2)].name;
            line("call g(&" + v + ", " + expr(kInt32, 1) + ") -> (" + (chance(80) ? v : fLocals[pick(2)].name) + ");");
        } else if (r < 51 && fEnumOn) {
            line("e0 = " + enumExpr(2) + ";");
        } else if (r < 54 && on(kInWrites) && !fForever && !fParams.empty()) {
            const Var& x = fParams[pick(static_cast<int>(fParams.size()))];
            line(x.name + " = " + expr(*x.ty, 2) + ";");
        } else if (r >= 54 && r < 57 && fCalls && on(kDeadParams)) {
            const std::string v = "v" + std::to_string(pick(2)), t = "v" + std::to_string(pick(2));
            const std::string effect = "kv(&" + v + ")";
            // Inside an expression the dropped kv must still come after the read of v ahead of it, and
            // on one side of a choice it must not run when the other side does.
            switch (pick(5)) {
            case 0: line("call w(" + expr(kInt32, 1) + ", " + effect + ", " + expr(kInt32, 1) + ") -> (" + t + ", sink);"); break;
            case 1: line(t + " = w1(" + expr(kInt32, 1) + ", " + effect + ");"); break;
            case 2: line(t + " = " + v + " * 3 + w1(" + expr(kInt32, 1) + ", " + effect + ");"); break;
            case 3: line(t + " = (" + expr(kBool, 1) + " ? w1(" + expr(kInt32, 1) + ", " + effect + ") : " + expr(kInt32, 1) + ");"); break;
            default: line("w1(" + expr(kInt32, 1) + ", " + effect + ");"); break;
            }
        } else if (r < 60 && fCalls) {
            // A call for nothing, or one whose value a variable takes, often of plain variables (the
            // taking one among them now and then).
            if (chance(40)) {
                line("h(" + expr(kInt32, 1) + ", " + expr(kInt32, 1) + ");");
            } else if (chance(50)) {
                const std::string v = fLocals[pick(2)].name;
                line(v + " = u(" + (chance(50) ? v : intVarOr(1)) + ", " + (chance(30) ? v : intVarOr(1)) + ");");
            } else {
                const std::string v = fLocals[pick(2)].name;
                line(v + " = h(" + (chance(30) ? v : intVarOr(1)) + ", " + intVarOr(1) + ");");
            }
        } else if (r >= 60 && r < 68 && fCalls && on(kGlobals)) {
            const std::string v = fLocals[pick(2)].name;
            const std::string g = chance(50) ? "g0" : "g1";
            switch (pick(9)) {
            case 8:
                line(v + " = gi(" + intVarOr(1) + ") + (" + expr(kBool, 1) + " ? g1 : " + expr(kInt32, 1) + ");");
                break;
            case 6:
            case 7:
                // A global saved and put back, with a call between that may change it: the copy back
                // is redundant only when the call leaves the global alone.
                line("gsave = " + g + ";");
                line(chance(40) ? "gw(" + expr(kInt32, 1) + ");" : chance(30) ? "h(1, 2);" : "grec(" + std::to_string(1 + pick(3)) + ");");
                line(g + " = gsave;");
                break;
            case 0: line(g + " = " + expr(kInt32, 2) + ";"); break;
            case 1: line("gw(" + expr(kInt32, 1) + ");"); break;
            case 2: line("gs(" + intVarOr(1) + ");"); break;
            case 3: line(v + " = gr(" + intVarOr(1) + ");"); break;
            case 4: line("grec(" + std::to_string(pick(4)) + ");"); break;
            default: line(v + " = " + g + " - " + expr(kInt32, 1) + ";"); break;
            }
        } else if (r >= 90 && on(kCopies) && copy()) {
        } else {
            const Var& v = fLocals[pick(static_cast<int>(fLocals.size()))];
            line(v.name + " = " + expr(*v.ty, 3) + ";");
        }
    }

    // A literal of type aTy with the value aValue, negative ones negated so that none leaves the type.
    std::string intLiteral(const Ty& aTy, long long aValue) {
        const long long maxv = aTy.isSigned ? (1LL << (aTy.bits - 1)) - 1 : (1LL << aTy.bits) - 1;
        const long long minv = aTy.isSigned ? -(1LL << (aTy.bits - 1)) : 0;
        if (&aTy == &kInt32 && aValue >= 0 && chance(50))
            return std::to_string(aValue);
        if (aValue < 0) {
            if (aValue == minv)
                return "(" + std::string("-") + std::to_string(maxv) + aTy.suffix + " - 1" + aTy.suffix + ")";
            return "(-" + std::to_string(-aValue) + aTy.suffix + ")";
        }
        return std::to_string(aValue) + aTy.suffix;
    }

    // A readable int32 variable most of the time, else an expression.
    std::string intVarOr(int aDepth) {
        const std::vector<const Var*> ints = int32Vars();
        if (!ints.empty() && chance(70))
            return ints[static_cast<std::size_t>(pick(static_cast<int>(ints.size())))]->name;
        return expr(kInt32, aDepth);
    }

    std::string literal(const Ty& aTy) {
        if (&aTy == &kBool)
            return chance(50) ? "true" : "false";
        if (&aTy == &kDouble) {
            static const char* const kDoubles[] = {"0.0", "1.0", "-1.0", "0.5", "2.5", "-3.25", "1000000.0",
                                                   "1e-300", "1e300"};
            if (on(kInferred) && chance(15))
                return std::string("cast<double>(const<inferred>(") + kDoubles[pick(9)] + "))";
            const char* d = kDoubles[pick(9)];
            return on(kMath) && mathChance(8) ? "-0.0" : d;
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
        return intLiteral(aTy, v);
    }

    // Division or remainder of aTy in a random rounding, overflow and trapping mode. A divisor that
    // may be zero only where the operation breaks on it.
    std::string modalDivision(const Ty& aTy, int aDepth) {
        static const char* const kRounding[] = {"zero", "nearest", "ceil", "floor", "simplest", "round", "convergent"};
        static const char* const kOverflow[] = {"sat", "wrap", "plain"};
        std::string modes;
        if (chance(75))
            modes += std::string(", ") + kRounding[pick(7)];
        if (chance(25))
            modes += std::string(", ") + kOverflow[pick(3)];
        if (chance(15))
            modes += ", brk_ovf";
        const bool trap = (fLazy == 0 || on(kLazyTrap)) && chance(40);
        if (trap)
            modes += ", brk_div0";
        std::string divisor;
        std::vector<const Var*> ints; // an integer input makes the divisor zero for some inputs only
        for (const Var& v : fVars)
            if ((v.name[0] == 'x' || v.name == "p" || v.name == "q") && v.ty->isInt())
                ints.push_back(&v);
        if (trap && !ints.empty() && chance(50))
            divisor = "cast<" + std::string(aTy.name) + ">(" + ints[pick(static_cast<int>(ints.size()))]->name + ")";
        else if (trap && chance(50))
            divisor = "(" + expr(aTy, 1) + " & 3" + aTy.suffix + ")";
        else if (chance(50))
            divisor = "((" + expr(aTy, aDepth - 1) + " & 15" + aTy.suffix + ") + 1" + aTy.suffix + ")";
        else
            divisor = std::to_string(2 + pick(aTy.isSigned ? 60 : 120)) + aTy.suffix;
        return std::string(chance(50) ? "CORE_DIV<" : "CORE_MOD<") + aTy.name + modes + ">(" + expr(aTy, aDepth - 1) +
               ", " + divisor + ")";
    }

    // An expression of exactly type aTy (now and then inside an algebraic form of the same value).
    std::string expr(const Ty& aTy, int aDepth) { return algebra(aTy, exprRaw(aTy, aDepth)); }
    std::string exprRaw(const Ty& aTy, int aDepth) {
        std::vector<const Var*> same;
        for (const Var& v : fVars)
            if (v.ty == &aTy)
                same.push_back(&v);
        if (&aTy == &kInt32)
            for (const Var& v : fIdxRead)
                same.push_back(&v);
        if (aDepth <= 0 || chance(25)) {
            if (fAddressed && chance(15)) {
                if (&aTy == &kInt32) {
                    const int which = pick(3);
                    if (fDynRows && chance(30)) {
                        const int kind = pick(3);
                        if (kind == 0)
                            return "matval<int32>(d0, (" + expr(kInt32, 1) + " & 1), " + std::to_string(pick(2)) + ")";
                        if (kind == 1)
                            return "matval<int32>(CORE_MATRIX_DIMS_VAL<matrix<int32, 2>>(d0), " + std::to_string(pick(2)) + ")";
                        // The elements in storage order, of which the first four are always set.
                        return "matval<int32>(CORE_MATRIX_RESHAPE_VAL<matrix<int32, 6>>(d0, const<matrix<int32, 1>>(6)), " +
                               index() + ")";
                    }
                    if (on(kShapes) && chance(40))
                        return chance(50) ? "matval<int32>(cast<matrix<int32, 4>>(m0), " + index() + ")"
                                          : "matval<int32>(*cast<ptr<matrix<int32, 1, 4>>>(&m0), 0, " + index() + ")";
                    if (which == 1 && on(kClasses) && chance(40))
                        return chance(50) ? "c0.x" : "c0.y";
                    if (on(kWholeWrites) && chance(30))
                        return element("w0", index());
                    if (which == 1)
                        return on(kPartReads) && partChance(30) ? "*&s0->x" : "s0.x";
                    return which == 0 ? "*p0" : element("m0", index());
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
        if (r < 20) {
            const std::string c = expr(kBool, aDepth - 1);
            ++fLazy;
            const std::string a = expr(aTy, aDepth - 1), b = expr(aTy, aDepth - 1);
            --fLazy;
            return "(" + c + " ? " + a + " : " + b + ")";
        }
        if (&aTy == &kBool) {
            if (r < 60)
                return compare(aDepth);
            if (r < 75)
                return "!" + expr(kBool, aDepth - 1);
            const std::string a = expr(kBool, aDepth - 1);
            ++fLazy;
            const std::string b = expr(kBool, aDepth - 1);
            --fLazy;
            return "(" + a + (chance(50) ? " && " : " || ") + b + ")";
        }
        if (fCalls && &aTy == &kInt32 && r < 26)
            return "h(" + expr(kInt32, aDepth - 1) + ", " + expr(kInt32, aDepth - 1) + ")";
        if (&aTy == &kDouble) {
            static const char* const kOps[] = {" + ", " - ", " * "};
            if (r < 30)
                return single(math("-" + expr(kDouble, aDepth - 1)));
            return single(math("(" + expr(kDouble, aDepth - 1) + kOps[pick(3)] + expr(kDouble, aDepth - 1) + ")"));
        }
        if (on(kTrapDiv) && r >= 40 && r < 46)
            return modalDivision(aTy, aDepth);
        if (on(kChecks) && r >= 46 && r < 50)
            return check(aTy, aDepth);
        if (on(kAsserts) && fCalls && &aTy == &kInt32 && r >= 50 && r < 57)
            return "oqAssert(" + expr(kInt32, aDepth - 1) + ")";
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
            // Left, logical right and arithmetic right (which MISRA tagging marks on signed values; the
            // interpreter runs no plain '>>', whose rounding the target decides).
            // The arithmetic form takes no draws of its own, so that a seed keeps the program it made
            // before: it rewrites what the other two forms drew.
            std::string e = "(" + expr(aTy, aDepth - 1) + (chance(50) ? " << " : " >>> ") + k + ")";
            if (r >= 34) {
                const std::string tail = (e.size() > k.size() + 5 && e.compare(e.size() - k.size() - 5, 5, " >>> ") == 0
                                              ? " >>> "
                                              : " << ") +
                                         k + ")";
                e = "CORE_SHIFT_RIGHT_ARITH<" + std::string(aTy.name) + ">(" + e.substr(1, e.size() - 1 - tail.size()) +
                    ", " + k + ")";
            }
            return e;
        }
        if (r < 40)
            return (chance(50) ? "-" : "~") + expr(aTy, aDepth - 1);
        static const char* const kOps[] = {" + ", " - ", " * ", " & ", " | ", " ^ "};
        const std::string e = "(" + expr(aTy, aDepth - 1) + kOps[pick(6)] + expr(aTy, aDepth - 1) + ")";
        // Halved first: abs of the most negative value has no result, an error that a pass which drops the
        // dead call rightly loses.
        return effects(aTy, wide(aTy, on(kMath) && &aTy == &kInt32 && mathChance(6) ? "abs(" + e + " / 2)" : e));
    }

    // An integer variable of the run, as an int32, but one time in aOneIn (or when there is none) a
    // scalar as scalarFrom draws it; drawn from aRng.
    std::string int32OfRun(std::mt19937_64& aRng, int aOneIn) {
        const auto draw = [&aRng](int aN) { return static_cast<int>(aRng() % static_cast<std::uint64_t>(aN)); };
        std::vector<const Var*> ints;
        for (const Var& v : fVars)
            if (v.ty->isInt())
                ints.push_back(&v);
        if (ints.empty() || draw(aOneIn) == 0)
            return scalarFrom(aRng);
        const Var& v = *ints[static_cast<std::size_t>(draw(static_cast<int>(ints.size())))];
        return v.ty == &kInt32 ? v.name : "cast<int32>(" + v.name + ")";
    }

    // An int32 variable in scope now and then, else a small constant or an extreme one, drawn from aRng.
    std::string scalarFrom(std::mt19937_64& aRng) {
        const auto draw = [&aRng](int aN) { return static_cast<int>(aRng() % static_cast<std::uint64_t>(aN)); };
        const std::vector<const Var*> ints = int32Vars();
        if (fAddressed && !ints.empty() && draw(3))
            return ints[static_cast<std::size_t>(draw(static_cast<int>(ints.size())))]->name;
        switch (draw(6)) {
        case 0: return i32(kI32Max);
        case 1: return i32(kI32Min);
        default: return i32(draw(201) - 100);
        }
    }

    int cplxDraw(int aN) { return static_cast<int>(fCplxRng() % static_cast<std::uint64_t>(aN)); }
    std::string cplxInt() { return scalarFrom(fCplxRng); }
    std::string cplxDouble() {
        static const char* const kDoubles[] = {"0.0", "-1.0", "0.5", "2.5", "-3.25", "1e300", "-0.0"};
        return kDoubles[cplxDraw(7)];
    }
    // A complex int32 operand: zc0, its conjugate or negation, an element of zv0, or one built from parts.
    std::string cplxOperand() {
        switch (cplxDraw(6)) {
        case 0: return "zc0";
        case 1: return "cj<complex<int32>>(zc0)";
        case 2: return "-zc0";
        case 3: return "matval<complex<int32>>(zv0, " + (cplxDraw(2) ? std::to_string(cplxDraw(2)) : "(" + cplxInt() + " & 1)") + ")";
        default: return "cx<complex<int32>>(" + cplxInt() + ", " + cplxInt() + ")";
        }
    }
    // zc0, zd0 and zv0 written and read: a pass that loses a part, swaps the parts or takes a conjugate for
    // its operand shows in v0, v1, s0.d or the locals' last values.
    void complexStmt() {
        const std::string v = "v" + std::to_string(cplxDraw(2));
        static const char* const kOps[] = {" + ", " - ", " * "};
        switch (cplxDraw(9)) {
        case 0: line("zc0 = cx<complex<int32>>(" + cplxInt() + ", " + cplxInt() + ");"); break;
        case 1: line("zc0 = (" + cplxOperand() + kOps[cplxDraw(3)] + cplxOperand() + ");"); break;
        case 2: line(v + " = " + v + " ^ " + (cplxDraw(2) ? "re" : "im") + "<int32>(" + cplxOperand() + ");"); break;
        case 3: line(v + " = " + v + " + ((" + cplxOperand() + (cplxDraw(3) ? (cplxDraw(2) ? " == " : " != ") : " < ") +
                     cplxOperand() + ") ? " + std::to_string(1 + cplxDraw(9)) + " : 0);");
            break;
        case 4: line("*matref<ptr<complex<int32>>>(&zv0, " + std::to_string(cplxDraw(2)) + ") = " + cplxOperand() + ";"); break;
        case 5: line("zv0 = cj<matrix<complex<int32>, 2>>(zv0);"); break;
        case 6: line("zc0 = -" + cplxOperand() + ";"); break;
        case 7: line("zd0 = (zd0" + std::string(kOps[cplxDraw(3)]) + (cplxDraw(2) ? "cj<complex<double>>(zd0)" : "cx<complex<double>>(s0.d, " + cplxDouble() + ")") + ");"); break;
        default:
            if (cplxDraw(2))
                line("*&s0->d = " + std::string(cplxDraw(2) ? "re" : "im") + "<double>(zd0);");
            else
                line(v + " = " + v + " ^ cast<int32>(" + (cplxDraw(2) ? "re" : "im") + "<double>(zd0));");
            break;
        }
    }

    int catDraw(int aN) { return static_cast<int>(fCatRng() % static_cast<std::uint64_t>(aN)); }
    // A column of two: two scalars stacked, a column of m0, or a constant.
    std::string catColumn() {
        switch (catDraw(3)) {
        case 0: return "CORE_MATRIX_VCAT<matrix<int32, 2, 1>>(" + scalarFrom(fCatRng) + ", " + scalarFrom(fCatRng) + ")";
        case 1: return "const<matrix<int32, 2, 1>>(" + i32(catDraw(201) - 100) + ", " + i32(catDraw(201) - 100) + ")";
        default: return "CORE_MATRIX_VCAT<matrix<int32, 2, 1>>(matval<int32>(m0, 0, " + std::to_string(catDraw(2)) +
                        "), matval<int32>(m0, 1, " + std::to_string(catDraw(2)) + "))";
        }
    }
    // A 2 x 2 operand: m0, its transpose by parts, a constant, or two columns side by side.
    std::string catSquare() {
        switch (catDraw(3)) {
        case 0: return "m0";
        case 1: return "const<matrix<int32, 2, 2>>(" + i32(catDraw(201) - 100) + ", " + i32(catDraw(201) - 100) + ", " +
                       i32(catDraw(201) - 100) + ", " + i32(catDraw(201) - 100) + ")";
        default: return "CORE_MATRIX_HCAT<matrix<int32, 2, 2>>(" + catColumn() + ", " + catColumn() + ")";
        }
    }
    // Now and then an empty part (aEmpty, of no columns or no rows) before aPart: it adds nothing.
    std::string withEmpty(const char* aEmpty, const std::string& aPart) {
        return catDraw(8) ? aPart : std::string("const<") + aEmpty + ">(), " + aPart;
    }
    // The whole value of hc0 (two squares or a square and two columns side by side), vc0 (two squares
    // stacked), rc0 (three scalars in a row) or m0 (two columns, or two rows stacked).
    std::string catWhole(const std::string& aTarget) {
        static const char* const kNoColumns = "matrix<int32, 2, 0>";
        if (aTarget == "hc0")
            return catDraw(2) ? "CORE_MATRIX_HCAT<matrix<int32, 2, 4>>(" + withEmpty(kNoColumns, catSquare()) + ", " +
                                    withEmpty(kNoColumns, catSquare()) + ")"
                              : "CORE_MATRIX_HCAT<matrix<int32, 2, 4>>(" + catColumn() + ", " + withEmpty(kNoColumns, catSquare()) +
                                    ", " + catColumn() + ")";
        if (aTarget == "vc0")
            return "CORE_MATRIX_VCAT<matrix<int32, 4, 2>>(" + catSquare() + ", " + withEmpty("matrix<int32, 0, 2>", catSquare()) + ")";
        if (aTarget == "rc0")
            return "CORE_MATRIX_HCAT<matrix<int32, 1, 3>>(" + scalarFrom(fCatRng) + ", " +
                   withEmpty("matrix<int32, 1, 0>", scalarFrom(fCatRng)) + ", " + scalarFrom(fCatRng) + ")";
        if (catDraw(2))
            return "CORE_MATRIX_HCAT<matrix<int32, 2, 2>>(" + catColumn() + ", " + catColumn() + ")";
        return "CORE_MATRIX_VCAT<matrix<int32, 2, 2>>(CORE_MATRIX_HCAT<matrix<int32, 1, 2>>(" + scalarFrom(fCatRng) + ", " +
               scalarFrom(fCatRng) + "), CORE_MATRIX_HCAT<matrix<int32, 1, 2>>(" + scalarFrom(fCatRng) + ", " + scalarFrom(fCatRng) + "))";
    }
    std::string catConst() { return i32(catDraw(201) - 100); }
    // Concatenations of constants only, so that each element's range is one value.
    std::string catConstColumn() {
        return std::string(catDraw(2) ? "const" : "CORE_MATRIX_VCAT") + "<matrix<int32, 2, 1>>(" + catConst() + ", " + catConst() + ")";
    }
    std::string catConstSquare() {
        switch (catDraw(3)) {
        case 0: return "const<matrix<int32, 2, 2>>(" + catConst() + ", " + catConst() + ", " + catConst() + ", " + catConst() + ")";
        case 1: return "CORE_MATRIX_HCAT<matrix<int32, 2, 2>>(" + catConstColumn() + ", " + catConstColumn() + ")";
        default:
            return "CORE_MATRIX_VCAT<matrix<int32, 2, 2>>(CORE_MATRIX_HCAT<matrix<int32, 1, 2>>(" + catConst() + ", " + catConst() +
                   "), CORE_MATRIX_HCAT<matrix<int32, 1, 2>>(" + catConst() + ", " + catConst() + "))";
        }
    }
    // One element of a concatenation of constants into ce0, read straight after by a branch or into ca0,
    // which f's output always shows: an element taken from the wrong part is folded there before any
    // merge of ranges hides it.
    void concatSingleton() {
        const bool rows = catDraw(2);
        const std::string whole =
            rows ? "CORE_MATRIX_VCAT<matrix<int32, 4, 2>>(" + catConstSquare() + ", " + catConstSquare() + ")"
            : catDraw(2) ? "CORE_MATRIX_HCAT<matrix<int32, 2, 4>>(" + catConstSquare() + ", " + catConstSquare() + ")"
                         : "CORE_MATRIX_HCAT<matrix<int32, 2, 4>>(" + catConstColumn() + ", " + catConstSquare() + ", " + catConstColumn() + ")";
        const std::string at = catDraw(2) ? std::to_string(catDraw(8))
                               : rows     ? std::to_string(catDraw(4)) + ", " + std::to_string(catDraw(2))
                                          : std::to_string(catDraw(2)) + ", " + std::to_string(catDraw(4));
        line("ce0 = matval<int32>(" + whole + ", " + at + ");");
        if (catDraw(3) == 0) {
            open("if (ce0 < " + catConst() + ") {");
            line("ca0 = ca0 ^ " + std::to_string(1 + catDraw(9)) + ";");
            close();
        } else {
            line("ca0 = ((ca0 & 65535) * 7) ^ ce0;");
        }
    }
    // The concatenated locals (and m0, which may read itself) set whole and read by element, by value or
    // through their address.
    void concatStmt() {
        static const char* const kTargets[] = {"hc0", "vc0", "rc0", "m0"};
        const std::string v = "v" + std::to_string(catDraw(2));
        if (catDraw(3) == 0) {
            concatSingleton();
            return;
        }
        if (catDraw(5) == 0) {
            // One element of a whole value written after it: a later whole read sees both.
            const std::string t = kTargets[catDraw(3)];
            line("*matref<ptr<int32>>(&" + t + ", " + std::to_string(catDraw(t == "rc0" ? 3 : 8)) + ") = " + scalarFrom(fCatRng) + ";");
            return;
        }
        switch (catDraw(4)) {
        case 0:
        case 1: {
            const std::string t = kTargets[catDraw(4)];
            line(t + " = " + catWhole(t) + ";");
            break;
        }
        case 2: {
            // An element of a concatenation read at once, by position in storage order or by row and column.
            const bool rows = catDraw(2);
            const std::string whole = catWhole(rows ? "vc0" : "hc0");
            const std::string at = catDraw(2) ? std::to_string(catDraw(8))
                                   : rows     ? std::to_string(catDraw(4)) + ", " + std::to_string(catDraw(2))
                                              : std::to_string(catDraw(2)) + ", " + std::to_string(catDraw(4));
            // Now and then the element alone, whose range a later read of the variable folds to.
            line(v + " = " + (catDraw(3) ? v + " ^ " : std::string()) + "matval<int32>(" + whole + ", " + at + ");");
            break;
        }
        default: {
            const std::string t = kTargets[catDraw(3)];
            const int n = t == "rc0" ? 3 : 8;
            line(v + " = " + v + " ^ " + (catDraw(2) ? "*matref<ptr<int32>>(&" + t + ", " : "matval<int32>(" + t + ", ") +
                 std::to_string(catDraw(n)) + ");");
            break;
        }
        }
    }

    // One construct step in five writes one element of aFirst (aFirstCount elements) or aSecond, as the
    // construct's own stream draws.
    bool wroteElement(std::mt19937_64& aRng, const char* aFirst, int aFirstCount, const char* aSecond, int aSecondCount) {
        if (aRng() % 5 != 0)
            return false;
        const bool first = aRng() % 2;
        line("*matref<ptr<int32>>(&" + std::string(first ? aFirst : aSecond) + ", " +
             std::to_string(aRng() % static_cast<std::uint64_t>(first ? aFirstCount : aSecondCount)) + ") = " +
             scalarFrom(aRng) + ";");
        return true;
    }
    int transDraw(int aN) { return static_cast<int>(fTransRng() % static_cast<std::uint64_t>(aN)); }
    // The whole value of t0 (m0, a constant or t0 itself transposed) or tr0 (a vector transposed to a row).
    std::string transWhole(const std::string& aTarget, bool aFirst = false) {
        if (aTarget == "tr0")
            return transDraw(2) ? "CORE_TRANSPOSE<matrix<int32, 1, 4>>(cast<matrix<int32, 4>>(m0))"
                                : "CORE_TRANSPOSE<matrix<int32, 1, 4>>(const<matrix<int32, 4>>(" + i32(transDraw(201) - 100) + ", " +
                                      i32(transDraw(201) - 100) + ", " + i32(transDraw(201) - 100) + ", " + i32(transDraw(201) - 100) + "))";
        switch (transDraw(3)) {
        case 0: return "CORE_TRANSPOSE<matrix<int32, 2, 2>>(m0)";
        case 1: return "CORE_TRANSPOSE<matrix<int32, 2, 2>>(const<matrix<int32, 2, 2>>(" + i32(transDraw(201) - 100) + ", " +
                       i32(transDraw(201) - 100) + ", " + i32(transDraw(201) - 100) + ", " + i32(transDraw(201) - 100) + "))";
        // The first write of t0 reads m0 instead: t0 holds nothing yet (the same draws).
        default: return "CORE_TRANSPOSE<matrix<int32, 2, 2>>(" + (aFirst ? std::string("m0") : aTarget) + ")";
        }
    }
    // m0 transposed into itself or into t0, a transposed value read by element: a pass that takes the
    // transpose for its operand, or writes the result over the operand it still reads, shows in m0 or v0.
    void transposeStmt() {
        const std::string v = "v" + std::to_string(transDraw(2));
        // An element of t0 or tr0 written between whole writes and reads.
        if (wroteElement(fTransRng, "tr0", 4, "t0", 4))
            return;
        switch (transDraw(5)) {
        case 0: line("m0 = " + transWhole("m0") + ";"); break;
        case 1: line("t0 = " + transWhole("t0") + ";"); break;
        case 2: line("tr0 = " + transWhole("tr0") + ";"); break;
        case 3:
            line(v + " = " + v + " ^ matval<int32>(" + transWhole(transDraw(2) ? "m0" : "t0") + ", " + std::to_string(transDraw(2)) +
                 ", " + std::to_string(transDraw(2)) + ");");
            break;
        default: line(v + " = " + v + " ^ matval<int32>(t0, " + std::to_string(transDraw(4)) + ");"); break;
        }
    }

    int expandDraw(int aN) { return static_cast<int>(fExpandRng() % static_cast<std::uint64_t>(aN)); }
    // A scalar repeated over aTarget's shape (x0m and m0 2 x 2, xv0 a vector of three), with or without
    // the element count.
    std::string expandWhole(const std::string& aTarget) {
        const bool vec = aTarget == "xv0";
        const std::string t = vec ? "matrix<int32, 3>" : "matrix<int32, 2, 2>";
        const std::string a = scalarFrom(fExpandRng);
        if (expandDraw(2))
            return "CORE_MATRIX_EXPAND<" + t + ">(" + a + ", " + (vec ? "3u32" : "4u32") + ")";
        return "CORE_MATRIX_STATIC_EXPAND<" + t + ">(" + a + ")";
    }
    // Expansions set whole, added to a matrix, and read by element.
    void expandStmt() {
        static const char* const kTargets[] = {"x0m", "xv0", "m0"};
        const std::string v = "v" + std::to_string(expandDraw(2));
        // One element of an expansion changed: the others keep the repeated value.
        if (wroteElement(fExpandRng, "xv0", 3, "x0m", 4))
            return;
        switch (expandDraw(4)) {
        case 0: {
            const std::string t = kTargets[expandDraw(3)];
            line(t + " = " + expandWhole(t) + ";");
            break;
        }
        case 1: {
            const std::string t = expandDraw(2) ? "m0" : "x0m";
            line(t + " = (" + t + (expandDraw(2) ? " + " : " - ") + expandWhole(t) + ");");
            break;
        }
        case 2:
            line(v + " = " + v + " ^ matval<int32>(" + expandWhole(expandDraw(2) ? "xv0" : "x0m") + ", " + std::to_string(expandDraw(3)) + ");");
            break;
        default:
            line(v + " = " + v + " ^ matval<int32>(" + std::string(expandDraw(2) ? "xv0" : "x0m") + ", " + std::to_string(expandDraw(3)) + ");");
            break;
        }
    }

    int ewDraw(int aN) { return static_cast<int>(fEwRng() % static_cast<std::uint64_t>(aN)); }
    // An operand of aShape ("2, 2" or "3") for an element-wise call: a local of that shape, m0 plus it,
    // a constant, or a scalar expanded.
    std::string ewOperand(const std::string& aShape) {
        const bool vec = aShape == "3";
        const std::string t = "matrix<int32, " + aShape + ">";
        // Before ew0 and ewv0 are set, m0 and constants only.
        const int k = ewDraw(vec ? 3 : 5);
        switch (fEwSet || (k != 0 && k != 4) ? k : vec ? 1 : 3) {
        case 0: return vec ? "ewv0" : "ew0";
        case 1: return "CORE_MATRIX_STATIC_EXPAND<" + t + ">(" + scalarFrom(fEwRng) + ")";
        case 2:
            return vec ? "const<" + t + ">(" + i32(ewDraw(201) - 100) + ", " + i32(ewDraw(201) - 100) + ", " + i32(ewDraw(201) - 100) + ")"
                       : "const<" + t + ">(" + i32(ewDraw(201) - 100) + ", " + i32(ewDraw(201) - 100) + ", " + i32(ewDraw(201) - 100) + ", " +
                             i32(ewDraw(201) - 100) + ")";
        case 3: return "m0";
        default: return "(m0 + ew0)";
        }
    }
    // ew1 or ew2 called element-wise over aTarget's shape (ew0 and m0 2 x 2, ewv0 a vector of three).
    std::string ewCall(const std::string& aTarget) {
        const std::string shape = aTarget == "ewv0" ? "3" : "2, 2";
        const std::string t = "matrix<int32, " + shape + ">";
        if (ewDraw(3))
            return "CORE_CALL<" + t + ">(CORE_MATRIX_STATIC_EXPAND<matrix<fcn(int32) -> (int32), " + shape + ">>(" +
                   (ewDraw(4) ? "ew1" : "ewg") + "), " + ewOperand(shape) + ")";
        return "CORE_CALL<" + t + ">(CORE_MATRIX_STATIC_EXPAND<matrix<fcn(int32, int32) -> (int32), " + shape + ">>(" +
               (ewDraw(3) ? "ew2" : "ew3") + "), " +
               ewOperand(shape) + ", " + ewOperand(shape) + ")";
    }
    // Element-wise calls set a local whole (m0 from itself too), added to it, read by element straight
    // from the call: a pass that takes the call for a scalar one, or its result for its operand, shows.
    void ewStmt() {
        const std::string v = "v" + std::to_string(ewDraw(2));
        // One element written between whole writes.
        if (wroteElement(fEwRng, "ewv0", 3, "ew0", 4))
            return;
        switch (ewDraw(6)) {
        case 0: {
            static const char* const kTargets[] = {"ew0", "ewv0", "m0"};
            const std::string t = kTargets[ewDraw(3)];
            line(t + " = " + ewCall(t) + ";");
            break;
        }
        case 1: line("ew0 = (ew0 " + std::string(ewDraw(2) ? "+" : "^") + " " + ewCall("ew0") + ");"); break;
        case 2: {
            const bool vec = ewDraw(2);
            line(v + " = " + v + " ^ matval<int32>(" + ewCall(vec ? "ewv0" : "ew0") + ", " + std::to_string(ewDraw(vec ? 3 : 4)) + ");");
            break;
        }
        case 3: line(v + " = " + v + " ^ gew;"); break;
        default: {
            const bool vec = ewDraw(2);
            line(v + " = " + v + " ^ matval<int32>(" + std::string(vec ? "ewv0" : "ew0") + ", " + std::to_string(ewDraw(vec ? 3 : 4)) + ");");
            break;
        }
        }
    }

    bool cplxPtrsOn() const { return on(kCplxPtrs) && on(kComplex); }
    int cplxPtrDraw(int aN) { return static_cast<int>(fCplxPtrRng() % static_cast<std::uint64_t>(aN)); }
    std::string cplxPtrInt() { return scalarFrom(fCplxPtrRng); }
    std::string cplxPtrTarget() {
        switch (cplxPtrDraw(3)) {
        case 0: return "&zc0";
        default: return "matref<ptr<complex<int32>>>(&zv0, " + std::to_string(cplxPtrDraw(2)) + ")";
        }
    }
    std::string cplxDoublePtrTarget() {
        return cplxPtrDraw(3) ? "matref<ptr<complex<double>>>(&zw0, " + std::to_string(cplxPtrDraw(2)) + ")" : std::string("&zd0");
    }
    // Complex values written and read through zp0 and zq0, which are repointed now and then: a pass that
    // misses a write through them, or reads a part through the wrong one, shows in zc0, zv0 or zw0.
    // A write through zp0 (repointed first now and then) read back straight after from the variable it
    // points to, into za0, which f's output always shows: a pass that misses the write shows there.
    void cplxPtrSequence() {
        if (cplxPtrDraw(2))
            line("zp0 = " + cplxPtrTarget() + ";");
        if (cplxPtrDraw(2)) {
            // The other way round: a write of the variable read back through the pointer.
            if (cplxPtrDraw(2))
                line("zc0 = cx<complex<int32>>(" + cplxPtrInt() + ", " + cplxPtrInt() + ");");
            else
                line("*matref<ptr<complex<int32>>>(&zv0, " + std::to_string(cplxPtrDraw(2)) + ") = cx<complex<int32>>(" + cplxPtrInt() + ", " +
                     cplxPtrInt() + ");");
            line("za0 = ((za0 & 65535) * 7) ^ re<int32>(*zp0) ^ (im<int32>(*zp0) * 3);");
            return;
        }
        if (cplxPtrDraw(3))
            line("*zp0 = cx<complex<int32>>(" + cplxPtrInt() + ", " + cplxPtrInt() + ");");
        else
            line("zk(zp0, " + cplxPtrInt() + ");");
        line("za0 = ((za0 & 65535) * 7) ^ re<int32>(zc0) ^ (im<int32>(zc0) * 3) ^ (re<int32>(matval<complex<int32>>(zv0, " +
             std::to_string(cplxPtrDraw(2)) + ")) * 5);");
    }
    void cplxPtrStmt() {
        const std::string v = "v" + std::to_string(cplxPtrDraw(2));
        if (cplxPtrDraw(3) == 0) {
            cplxPtrSequence();
            return;
        }
        switch (cplxPtrDraw(9)) {
        case 0: line("zp0 = " + cplxPtrTarget() + ";"); break;
        case 1: line("zq0 = " + cplxDoublePtrTarget() + ";"); break;
        case 2: line("*zp0 = cx<complex<int32>>(" + cplxPtrInt() + ", " + cplxPtrInt() + ");"); break;
        case 3:
            line("*zp0 = (*zp0 " + std::string(cplxPtrDraw(2) ? "*" : "+") + " " +
                 (cplxPtrDraw(2) ? std::string("zc0") : "cj<complex<int32>>(*zp0)") + ");");
            break;
        case 4: line(v + " = " + v + " ^ " + (cplxPtrDraw(2) ? "re" : "im") + "<int32>(*zp0);"); break;
        case 5: line("zc0 = " + std::string(cplxPtrDraw(2) ? "cj<complex<int32>>(*zp0)" : "-*zp0") + ";"); break;
        case 6: line("zk(zp0, " + cplxPtrInt() + ");"); break;
        case 7:
            line("*zq0 = (*zq0 " + std::string(cplxPtrDraw(2) ? "-" : "+") + " cx<complex<double>>(" +
                 (cplxPtrDraw(2) ? "im<double>(zd0)" : "0.25") + ", s0.d));");
            break;
        default:
            line(v + " = " + v + " + ((*zp0 " + (cplxPtrDraw(2) ? "==" : "!=") + " zc0) ? " + std::to_string(1 + cplxPtrDraw(9)) + " : 0);");
            break;
        }
    }

    int ovfDraw(int aN) { return static_cast<int>(fOvfRng() % static_cast<std::uint64_t>(aN)); }
    // An int32 operand of at most aBits bits: masked (a width the lowering's analysis sees) or shifted
    // down logically (one it may not see, so the checked utility runs).
    std::string ovfSmall(int aBits) {
        const std::string a = scalarFrom(fOvfRng);
        if (ovfDraw(2))
            return "(" + a + " & " + std::to_string((1 << aBits) - 1) + ")";
        return "(" + a + " >>> " + std::to_string(32 - aBits) + ")";
    }
    // A flagged operation that no input makes overflow or divide by zero: a pass that drops the flag,
    // or a lowering whose checked utility computes otherwise, shows in v0 or v1.
    std::string ovfExpr() {
        switch (ovfDraw(8)) {
        case 0: return "CORE_ADD<int32, ovf_check=1>(" + ovfSmall(16) + ", " + ovfSmall(16) + ")";
        case 1: return "CORE_MINUS<int32, ovf_check=1>(" + ovfSmall(16) + ", " + ovfSmall(16) + ")";
        case 2: return "CORE_MUL<int32, ovf_check=1>(" + ovfSmall(12) + ", " + ovfSmall(12) + ")";
        case 3: return "CORE_DIV<int32, " + std::string(ovfDraw(2) ? "ovf_check=1, " : "") + "div0_check=1>(" + scalarFrom(fOvfRng) + ", " +
                       ovfSmall(3) + " + 1)";
        case 4: return "CORE_MOD<int32, " + std::string(ovfDraw(2) ? "ovf_check=1, " : "") + "div0_check=1>(" + scalarFrom(fOvfRng) + ", " +
                       ovfSmall(4) + " + 2)";
        case 5: return "CORE_SHIFT_LEFT<int32, ovf_check=1>(" + ovfSmall(8) + ", " + ovfSmall(3) + ")";
        case 6: return "CORE_UMINUS<int32, ovf_check=1>(" + ovfSmall(20) + ")";
        default:
            return "cast<int32>(CORE_ADD<int8, ovf_check=1>(cast<int8>(" + ovfSmall(5) + "), cast<int8>(" + ovfSmall(5) + ")))";
        }
    }
    // Mostly into oa0, which f's output always shows.
    void ovfStmt() {
        if (ovfDraw(3)) {
            line("oa0 = ((oa0 & 65535) * 7) ^ " + ovfExpr() + ";");
            return;
        }
        const std::string v = "v" + std::to_string(ovfDraw(2));
        line(v + " = " + v + (ovfDraw(2) ? " ^ " : " + ") + ovfExpr() + ";");
    }

    int fixDraw(int aN) { return static_cast<int>(fFixRng() % static_cast<std::uint64_t>(aN)); }
    // Now and then a rounding mode, an overflow mode or both, as the generic form writes them.
    std::string fxModes() {
        static const char* const kRounding[] = {"zero", "nearest", "ceil", "floor", "simplest", "round", "convergent"};
        static const char* const kOverflow[] = {"sat", "wrap", "sat", "plain"};
        std::string m;
        if (fixDraw(3) == 0)
            return m;
        if (fixDraw(3))
            m += std::string(", ") + kRounding[fixDraw(7)];
        if (fixDraw(2))
            m += std::string(", ") + kOverflow[fixDraw(4)];
        return m;
    }
    // The exact decimal text of bias + step * k.
    static std::string fxValueText(const FxTy& aTy, long long aK) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.8f", aTy.bias + aTy.step * static_cast<double>(aK));
        std::string t = buf;
        while (t.back() == '0')
            t.pop_back();
        if (t.back() == '.')
            t += '0';
        return t;
    }
    // A constant of the type: small most of the time, the ends of the range now and then.
    std::string fxConst(int aTy, bool aNonZero = false) {
        const FxTy& t = kFxTypes[aTy];
        long long k;
        switch (fixDraw(8)) {
        case 0: k = t.kMax; break;
        case 1: k = t.kMin; break;
        default: k = std::max(t.kMin, std::min(t.kMax, static_cast<long long>(fixDraw(161)) - 80)); break;
        }
        if (aNonZero && t.bias == 0 && k == 0)
            k = 1 + fixDraw(20);
        return "const<" + std::string(t.name) + ">(" + fxValueText(t, k) + ")";
    }
    std::string fxCast(int aTy, const std::string& aOperand) {
        return "cast<" + std::string(kFxTypes[aTy].name) + fxModes() + ">(" + aOperand + ")";
    }
    // An operand of fixed-point type aTy: a constant, a cast of an integer, a double or another
    // fixed-point local, or the local itself (once the locals are set).
    std::string fxFrom(int aTy, bool aLocals = true) {
        static const char* const kDoubles[] = {"0.3", "-7.3", "1e300", "-0.0", "2.5", "-1000.0625", "40.125", "-2147483648.5"};
        switch (fixDraw(aLocals ? 7 : 4)) {
        case 0: return fxConst(aTy);
        case 1: return fxCast(aTy, scalarFrom(fFixRng));
        case 2: return fxCast(aTy, fixDraw(3) ? std::string(kDoubles[fixDraw(8)]) : "s0.d");
        case 3: return fxCast(aTy, std::to_string(fixDraw(11) - 5));
        case 4: return fxCast(aTy, kFxTypes[(aTy + 1 + fixDraw(3)) % 4].var);
        default: return kFxTypes[aTy].var;
        }
    }
    // A divisor that is zero for some of the inputs (an integer input cast), or a nonzero constant.
    std::string fxDivisor(int aTy) {
        std::vector<const Var*> ints;
        for (const Var& v : fParams)
            if (v.ty->isInt())
                ints.push_back(&v);
        if (ints.empty() || fixDraw(4) == 0)
            return fxConst(aTy, true);
        return "cast<" + std::string(kFxTypes[aTy].name) + ">(" + ints[static_cast<std::size_t>(fixDraw(static_cast<int>(ints.size())))]->name + ")";
    }
    // A statement on the fixed-point locals; what it leaves shows in f's output, which reads them all.
    void fixStmt() {
        static const char* const kOps[] = {" + ", " - ", " * "};
        static const char* const kWords[] = {"CORE_ADD", "CORE_MINUS", "CORE_MUL"};
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        const int t = fixDraw(4);
        const std::string x = kFxTypes[t].var, ty = kFxTypes[t].name;
        const std::string v = "v" + std::to_string(fixDraw(2));
        switch (fixDraw(15)) {
        case 0: line(x + " = " + fxFrom(t) + kOps[fixDraw(3)] + fxFrom(t) + ";"); break;
        case 11:
            if (fCalls) {
                // Breaks for the inputs that make the divisor zero, also where the quotient goes unread.
                const std::string call = "fxd(" + fxFrom(0) + ", " + fxDivisor(0) + ")";
                line(fixDraw(2) ? call + ";" : "fx0 = " + call + ";");
                break;
            }
            [[fallthrough]];
        case 12:
        case 13:
        case 14:
            // Into fxz, which nothing reads: the division stays for its break alone.
            if (fixDraw(2))
                line("fxz = CORE_DIV<" KRAV_FUZZ_FX0 + fxModes() + ", brk_div0>(" + fxFrom(0) + ", " + fxDivisor(0) + ");");
            else
                line(x + " = CORE_DIV<" + ty + fxModes() + ", brk_div0>(" + fxFrom(t) + ", " + fxDivisor(t) + ");");
            break;
        case 1: line(x + " = " + kWords[fixDraw(3)] + "<" + ty + fxModes() + ">(" + fxFrom(t) + ", " + fxFrom(t) + ");"); break;
        case 2: line(x + " = " + (fixDraw(2) ? "-" + x : "CORE_UMINUS<" + ty + fxModes() + ">(" + fxFrom(t) + ")") + ";"); break;
        case 3:
            if (fixDraw(2))
                line(x + " = " + fxFrom(t) + " / " + fxConst(t, true) + ";");
            else
                line(x + " = CORE_DIV<" + ty + fxModes() + ">(" + fxFrom(t) + ", " + fxConst(t, true) + ");");
            break;
        case 4: {
            // A product in the wider type of two narrower values.
            const int a = fixDraw(4), b = fixDraw(4);
            line("fx1 = " + fxCast(1, kFxTypes[a].var) + " * " + fxCast(1, kFxTypes[b].var) + ";");
            break;
        }
        case 5: line(x + " = " + fxCast(t, kFxTypes[(t + 1 + fixDraw(3)) % 4].var) + ";"); break;
        case 6: {
            static const char* const kRounding[] = {"", ", nearest", ", zero", ", ceil", ", round", ", convergent"};
            line(v + " = " + v + " ^ cast<int32" + kRounding[fixDraw(6)] + ">(" + x + ");");
            break;
        }
        case 7:
            line(v + " = " + v + " + (" + fxFrom(t) + kRel[fixDraw(6)] + fxFrom(t) + " ? " + std::to_string(fixDraw(9) - 4) + " : " +
                 std::to_string(fixDraw(9) - 4) + ");");
            break;
        case 8: {
            const int u = fixDraw(4);
            open("if (" + x + kRel[fixDraw(6)] + fxFrom(t) + ") {");
            line(std::string(kFxTypes[u].var) + " = " + fxFrom(u) + ";");
            close("} else {");
            ++fIndent;
            line(std::string(kFxTypes[u].var) + " = " + fxFrom(u) + kOps[fixDraw(3)] + fxFrom(u) + ";");
            close();
            break;
        }
        case 9:
            if (fCalls) {
                line("fx0 = fxh(" + fxFrom(0) + ", " + scalarFrom(fFixRng) + ");");
                break;
            }
            [[fallthrough]];
        default:
            // Through a double and back.
            line(x + " = " + fxCast(t, "cast<double>(" + x + ") * " + (fixDraw(2) ? "0.5" : "-3.0")) + ";");
            break;
        }
    }

    int stDraw(int aN) { return static_cast<int>(fStRng() % static_cast<std::uint64_t>(aN)); }
    // Doubles that stay small under the steps below, so that the output's casts of them stay in range.
    std::string stDouble() {
        static const char* const kD[] = {"0.5", "-3.25", "2.0", "100.75", "-0.0", "7.125"};
        return kD[stDraw(6)];
    }
    std::string stInt() { return std::to_string(stDraw(201) - 100); }
    std::string stConst() {
        return "const<" KRAV_FUZZ_OUTER ">(" + stInt() + ", (" + stInt() + ", (" + stInt() + ", " + stInt() + ")), " + stDouble() + ")";
    }
    std::string stIndex() { return stDraw(3) ? std::to_string(stDraw(2)) : "(" + scalarFrom(fStRng) + " & 1)"; }
    // A read of one part of sn0 or sn1, by value, through its address or through pi0.
    std::string stRead() {
        const std::string s = "sn" + std::to_string(stDraw(2));
        switch (stDraw(6)) {
        case 0: return s + ".a";
        case 1: return "cast<int32>(" + s + ".i.b)";
        case 2: return "matval<int32>(" + s + ".i.c, " + stIndex() + ")";
        case 3: return "*&" + s + "->a";
        case 4: return "cast<int32>(*pi0->b)";
        default: return "matval<int32>(*pi0->c, " + stIndex() + ")";
        }
    }
    // A statement on the structures; what they hold last shows in f's output.
    void stStmt() {
        const std::string s = "sn" + std::to_string(stDraw(2)), o = "sn" + std::to_string(stDraw(2));
        const std::string v = "v" + std::to_string(stDraw(2));
        switch (stDraw(12)) {
        case 0: line("*&" + s + "->a = " + scalarFrom(fStRng) + (stDraw(2) ? " ^ " + stRead() : "") + ";"); break;
        case 1: line("*&" + s + "->i->b = cast<int16>(" + (stDraw(2) ? scalarFrom(fStRng) : stRead()) + ");"); break;
        case 2: line("*matref<ptr<int32>>(&" + s + "->i->c, " + stIndex() + ") = " + scalarFrom(fStRng) + ";"); break;
        case 3: line("*&" + s + "->d = " + (stDraw(2) ? o + ".d + " + stDouble() : stDouble()) + ";"); break;
        case 4: line(s + " = " + (stDraw(3) ? o : stConst()) + ";"); break;
        case 5: line("*&" + s + "->i = " + o + ".i;"); break;
        case 6: line("pi0 = &" + s + "->i;"); break;
        case 7:
            if (stDraw(2))
                line("*pi0->b = cast<int16>(" + scalarFrom(fStRng) + ");");
            else
                line("*matref<ptr<int32>>(pi0->c, " + stIndex() + ") = " + stRead() + ";");
            break;
        case 8: line(v + " = " + v + " ^ " + stRead() + ";"); break;
        case 9:
            if (fCalls) {
                line(s + " = snw(" + o + ", " + scalarFrom(fStRng) + ");");
                break;
            }
            [[fallthrough]];
        case 10:
            if (fCalls) {
                line(v + " = " + v + " ^ snr(" + o + ", " + scalarFrom(fStRng) + ");");
                break;
            }
            [[fallthrough]];
        default:
            // The int pointer into a structure: later writes through it change the structure.
            line("p0 = " + (stDraw(2) ? "&" + s + "->a" : "matref<ptr<int32>>(&" + s + "->i->c, " + std::to_string(stDraw(2)) + ")") + ";");
            break;
        }
    }

    // The integral locals: family 0 integral fixed point, 1 odd-width integers; each its own stream.
    bool ixOn(int aF) const { return on(aF == 0 ? kFxInt : kOddInts); }
    static const IxTy* ixTypes(int aF) { return aF == 0 ? kFiTypes : kOddTypes; }
    // The bits of a local wider than 32 above the low ones, for the output.
    static std::string ixHigh(const IxTy& aT) {
        if (aT.bits <= 32)
            return std::string();
        return std::string(" ^ cast<int32>(CORE_SHIFT_RIGHT_ARITH<") + aT.name + ">(" + aT.var + ", " + std::to_string(aT.bits - 16) + "u8))";
    }
    int ixDraw(int aF, int aN) { return static_cast<int>(fIxRng[aF]() % static_cast<std::uint64_t>(aN)); }
    static long long ixMax(const IxTy& aT) {
        return aT.isSigned ? static_cast<long long>((1ULL << (aT.bits - 1)) - 1)
                           : static_cast<long long>(aT.bits >= 64 ? ~0ULL >> 1 : (1ULL << aT.bits) - 1);
    }
    static long long ixMin(const IxTy& aT) { return aT.isSigned ? -ixMax(aT) - 1 : 0; }
    // A constant: small most of the time, the ends of the range or next to the sign bit now and then.
    std::string ixConst(int aF, const IxTy& aT, bool aNonZero = false) {
        long long k;
        switch (ixDraw(aF, 8)) {
        case 0: k = ixMax(aT); break;
        case 1: k = ixMin(aT); break;
        case 2: k = std::min(ixMax(aT), static_cast<long long>(1ULL << (aT.bits - 2)) * (aT.isSigned ? 1 : 2) + ixDraw(aF, 3) - 1); break;
        default: k = std::max(ixMin(aT), std::min(ixMax(aT), static_cast<long long>(ixDraw(aF, 41)) - 20)); break;
        }
        if (aNonZero && (k == 0 || k == -1))
            k = 2 + ixDraw(aF, 9);
        return "const<" + std::string(aT.name) + ">(" + std::to_string(k) + ")";
    }
    // A cast into aT, saturating or wrapping now and then.
    std::string ixCast(int aF, const IxTy& aT, const std::string& aOperand) {
        static const char* const kModes[] = {"", "", ", sat", ", wrap"};
        return "cast<" + std::string(aT.name) + kModes[ixDraw(aF, 4)] + ">(" + aOperand + ")";
    }
    // An operand of type aTy of family aF: a constant, a cast of an int32 (small or not), of a double, of
    // another local of the family or of a fixed-point local, or the local itself once the locals are set.
    std::string ixFrom(int aF, int aTy, bool aLocals = true) {
        const IxTy& t = ixTypes(aF)[aTy];
        switch (ixDraw(aF, aLocals ? 8 : 4)) {
        case 0: return ixConst(aF, t);
        case 1: return ixCast(aF, t, scalarFrom(fIxRng[aF]));
        case 2: return ixCast(aF, t, "(" + scalarFrom(fIxRng[aF]) + " & " + std::to_string(ixDraw(aF, 2) ? 255 : 15) + ")");
        case 3: {
            static const char* const kDoubles[] = {"-7.5", "2.5", "1e300", "-0.0", "40000.75", "-3.25"};
            return ixCast(aF, t, ixDraw(aF, 3) ? std::string(kDoubles[ixDraw(aF, 6)]) : "s0.d");
        }
        case 4: return ixCast(aF, t, ixTypes(aF)[(aTy + 1 + ixDraw(aF, 3)) % 4].var);
        case 5:
            if (on(kFixpt) && fFixSet)
                return ixCast(aF, t, kFxTypes[ixDraw(aF, 4)].var);
            [[fallthrough]];
        default: return t.var;
        }
    }
    // A shift amount below the width: a constant, or an int32 variable masked.
    std::string ixAmount(int aF, int aBits) {
        const std::vector<const Var*> ints = int32Vars();
        if (!ints.empty() && ixDraw(aF, 4) == 0)
            return "cast<uint8>(" + ints[static_cast<std::size_t>(ixDraw(aF, static_cast<int>(ints.size())))]->name + " & " +
                   std::to_string(aBits >= 32 ? 31 : aBits >= 16 ? 15 : aBits >= 8 ? 7 : 3) + ")";
        return std::to_string(ixDraw(aF, aBits)) + "u8";
    }
    std::string ixShift(int aF, const std::string& aType, int aBits, const std::string& aOperand) {
        static const char* const kShifts[] = {"CORE_SHIFT_LEFT", "CORE_SHIFT_RIGHT_LOGICAL", "CORE_SHIFT_RIGHT_ARITH"};
        const int s = ixDraw(aF, 4);
        if (s == 3) // the operator forms
            return "(" + aOperand + (ixDraw(aF, 2) ? " << " : " >>> ") + ixAmount(aF, aBits) + ")";
        return std::string(kShifts[s]) + "<" + aType + ">(" + aOperand + ", " + ixAmount(aF, aBits) + ")";
    }
    // A statement on the integral locals; what they hold last shows in f's output, which reads them all.
    void ixStmt(int aF) {
        static const char* const kArith[] = {" + ", " - ", " * "};
        static const char* const kBits[] = {" & ", " | ", " ^ "};
        static const char* const kWords[] = {"CORE_ADD", "CORE_MINUS", "CORE_MUL", "CORE_BIT_AND", "CORE_BIT_OR", "CORE_BIT_XOR"};
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        static const char* const kRounding[] = {"zero", "nearest", "ceil", "floor", "simplest", "round", "convergent"};
        const int ti = ixDraw(aF, 4);
        const IxTy& t = ixTypes(aF)[ti];
        const std::string x = t.var;
        const std::string v = "v" + std::to_string(ixDraw(aF, 2));
        switch (ixDraw(aF, 16)) {
        case 0: line(x + " = " + ixFrom(aF, ti) + kArith[ixDraw(aF, 3)] + ixFrom(aF, ti) + ";"); break;
        case 13:
        case 14: {
            // A constant stepped past an end of the type (or not) and tested: each value is known, so a
            // range that misses the wrap, or the saturation, folds the wrong one.
            static const char* const kSteps[] = {"CORE_ADD", "CORE_MINUS", "CORE_MUL", "CORE_SHIFT_LEFT"};
            const int step = ixDraw(aF, 4);
            const std::string mode = ixDraw(aF, 3) ? "" : ixDraw(aF, 2) ? ", sat" : ", wrap";
            line(x + " = " + ixConst(aF, t) + ";");
            if (step == 3)
                line(x + " = CORE_SHIFT_LEFT<" + t.name + ">(" + x + ", " + std::to_string(1 + ixDraw(aF, 3)) + "u8);");
            else
                line(x + " = " + kSteps[step] + "<" + t.name + mode + ">(" + x + ", " + ixConst(aF, t) + ");");
            open("if (" + x + kRel[ixDraw(aF, 6)] + ixConst(aF, t) + ") {");
            line(v + " = " + v + " ^ cast<int32>(" + x + ");");
            close("} else {");
            ++fIndent;
            line(v + " = " + v + " + " + std::to_string(1 + ixDraw(aF, 9)) + ";");
            close();
            break;
        }
        case 1: {
            const int w = ixDraw(aF, 6);
            line(x + " = " + kWords[w] + "<" + t.name + (w < 3 && ixDraw(aF, 2) ? (ixDraw(aF, 2) ? ", sat" : ", wrap") : "") + ">(" +
                 ixFrom(aF, ti) + ", " + ixFrom(aF, ti) + ");");
            break;
        }
        case 2: line(x + " = (" + ixFrom(aF, ti) + kBits[ixDraw(aF, 3)] + ixFrom(aF, ti) + ");"); break;
        case 3: line(x + " = " + (t.isSigned && ixDraw(aF, 2) ? "-" : "~") + ixFrom(aF, ti) + ";"); break;
        case 4: line(x + " = " + ixShift(aF, t.name, t.bits, ixFrom(aF, ti)) + ";"); break;
        case 5:
            // Divisions by a constant other than 0 and -1, in each rounding mode now and then.
            if (ixDraw(aF, 2))
                line(x + " = " + ixFrom(aF, ti) + " / " + ixConst(aF, t, true) + ";");
            else
                line(x + " = CORE_DIV<" + t.name + ", " + kRounding[ixDraw(aF, 7)] + ">(" + ixFrom(aF, ti) + ", " + ixConst(aF, t, true) +
                     ");");
            break;
        case 6: line(v + " = " + v + " ^ cast<int32>(" + ixFrom(aF, ti) + ");"); break;
        case 7:
            line(v + " = " + v + " + (" + ixFrom(aF, ti) + kRel[ixDraw(aF, 6)] + ixFrom(aF, ti) + " ? " + std::to_string(ixDraw(aF, 9) - 4) +
                 " : " + std::to_string(ixDraw(aF, 9) - 4) + ");");
            break;
        case 8: {
            // A branch on a comparison with a constant: each arm sees the local narrowed, and one arm of an
            // equality sees one value, which it folds into v0 or v1.
            const std::string k = ixConst(aF, t);
            const int rel = ixDraw(aF, 6);
            const int u = ixDraw(aF, 4);
            open("if (" + x + kRel[rel] + k + ") {");
            if (ixDraw(aF, 2))
                line(v + " = " + v + " ^ cast<int32>(" + ixShift(aF, t.name, t.bits, x) + ");");
            else
                line(std::string(ixTypes(aF)[u].var) + " = " + ixCast(aF, ixTypes(aF)[u], x) + ";");
            if (ixDraw(aF, 2)) {
                close("} else {");
                ++fIndent;
                line(v + " = " + v + " + cast<int32>(" + x + kArith[ixDraw(aF, 3)] + k + ");");
            }
            close();
            break;
        }
        case 9: line(x + " = " + ixCast(aF, t, ixTypes(aF)[(ti + 1 + ixDraw(aF, 3)) % 4].var) + ";"); break;
        case 10:
            // From a small int32 range into the local, then read back through a mask.
            line(x + " = " + ixCast(aF, t, "(" + scalarFrom(fIxRng[aF]) + " & " + std::to_string(ixDraw(aF, 2) ? 7 : 127) + ")") + ";");
            line(v + " = " + v + " + cast<int32>(" + x + " & " + ixConst(aF, t) + ");");
            break;
        case 11:
        case 12:
            // Shifts and bitwise operations on the scaled fixed-point locals too.
            if (aF == 0 && on(kFixpt) && fFixSet) {
                const int s = ixDraw(aF, 3);
                const FxTy& f = kFxTypes[s];
                const int bits = s == 0 ? 16 : s == 1 ? 32 : 8;
                const std::string fx = f.var;
                if (ixDraw(aF, 2)) {
                    line(fx + " = " + ixShift(aF, f.name, bits, fx) + ";");
                } else {
                    const long long k = static_cast<long long>(ixDraw(aF, 64)) - (f.kMin < 0 ? 32 : 0);
                    line(fx + " = (" + fx + kBits[ixDraw(aF, 3)] + "const<" + f.name + ">(" + fxValueText(f, k) + "));");
                }
                break;
            }
            [[fallthrough]];
        default:
            // Through a double and back.
            line(x + " = " + ixCast(aF, t, "cast<double>(" + x + ") * " + (ixDraw(aF, 2) ? "0.5" : "-3.0")) + ";");
            break;
        }
    }

    int inDraw(int aN) { return static_cast<int>(fInRng() % static_cast<std::uint64_t>(aN)); }
    // A finite double: a constant (zero of either sign, a subnormal, a power of two, a large one), s0.d or ia0.
    std::string inDouble() {
        static const char* const kD[] = {"0.0", "-0.0", "8.0", "-0.75", "3.5", "1e300", "4.9e-324", "-1000.0625", "0.1"};
        switch (inDraw(4)) {
        case 0: return "s0.d";
        case 1:
            if (fInSet)
                return "ia0";
            [[fallthrough]];
        default: return kD[inDraw(9)];
        }
    }
    std::string inInt() { return scalarFrom(fInRng); }
    // Intrinsics of the interpreter the rest never draws: frexp, which writes its exponent through its
    // pointer (also p0, which points into v0, v1, s0, m0 or a structure), ldexp, pow, atan2, exp, log,
    // sin, cos and saturate. A pass that takes frexp for a pure call, or misses its write, shows in ie0 or
    // where p0 points.
    void inStmt() {
        const std::string v = "v" + std::to_string(inDraw(2));
        switch (inDraw(11)) {
        case 0: line("ia0 = frexp(" + inDouble() + ", &ie0);"); break;
        case 1: line("frexp(" + inDouble() + ", " + (inDraw(2) ? "&ie0" : "p0") + ");"); break;
        case 2: line("ia0 = ia0 + frexp(" + inDouble() + ", p0);"); break;
        case 3: line(v + " = " + v + " ^ ie0;"); break;
        case 4: line("ia0 = ldexp(" + inDouble() + ", (" + (inDraw(2) ? "ie0" : inInt()) + " & 15) - " + std::to_string(inDraw(9)) + ");"); break;
        case 5: line("is0 = ldexp(cast<single>(" + inDouble() + "), " + std::to_string(inDraw(300) - 150) + ");"); break;
        case 6: {
            static const char* const kPow[] = {"pow(2.5, 1.5)", "pow(2.0, -3.0)", "pow(0.0, 0.0)", "pow(-2.0, 3.0)", "pow(10.0, 2.0)"};
            static const char* const kUnary[] = {"exp", "sin", "cos"};
            static const char* const kLog[] = {"log(3.0)", "log(1.0)", "log(0.5)"};
            switch (inDraw(4)) {
            case 0: line("ia0 = ia0 + " + std::string(kPow[inDraw(5)]) + ";"); break;
            case 1: line("ia0 = atan2(" + inDouble() + ", " + inDouble() + ");"); break;
            case 2: line("ia0 = " + std::string(kUnary[inDraw(3)]) + "(saturate(" + inDouble() + ", -10.0, 10.0));"); break;
            default: line("ia0 = ia0 * " + std::string(kLog[inDraw(3)]) + ";"); break;
            }
            break;
        }
        case 7: {
            const int lo = inDraw(21) - 10;
            line(v + " = " + v + " + saturate(" + inInt() + ", " + i32(lo) + ", " + i32(lo + inDraw(200)) + ");");
            break;
        }
        case 8: line("ia0 = saturate(ia0, " + std::string(inDraw(2) ? "-2.0, 2.0" : "0.0, 0.5") + ");"); break;
        case 9:
            // The exponent read straight after frexp writes it.
            line("ia0 = frexp(" + inDouble() + ", &ie0);");
            line(v + " = " + v + " + ie0 * 3;");
            break;
        default: line("is0 = cast<single>(atan2(cast<double>(is0), " + inDouble() + "));"); break;
        }
    }

    // The algebraic forms and the chains of temporaries: each draws from its own stream only.
    int algDraw(int aN) { return static_cast<int>(fAlgRng() % static_cast<std::uint64_t>(aN)); }
    int chainDraw(int aN) { return static_cast<int>(fChainRng() % static_cast<std::uint64_t>(aN)); }
    static long long tyMax(const Ty& aTy) { return aTy.isSigned ? (1LL << (aTy.bits - 1)) - 1 : (1LL << aTy.bits) - 1; }
    static long long tyMin(const Ty& aTy) { return aTy.isSigned ? -(1LL << (aTy.bits - 1)) : 0; }
    // aValue taken into aTy's range as the type's word wraps it.
    static long long tyWrap(const Ty& aTy, long long aValue) {
        const unsigned long long mask = (1ULL << aTy.bits) - 1;
        unsigned long long u = static_cast<unsigned long long>(aValue) & mask;
        if (aTy.isSigned && (u >> (aTy.bits - 1)) != 0)
            u |= ~mask;
        return static_cast<long long>(u);
    }
    // A constant of aTy (wrapped into it), negative ones negated as the text writes them.
    static std::string tyLit(const Ty& aTy, long long aValue) {
        const long long v = tyWrap(aTy, aValue);
        if (v == tyMin(aTy) && aTy.isSigned)
            return "(-" + std::to_string(tyMax(aTy)) + aTy.suffix + " - 1" + aTy.suffix + ")";
        if (v < 0)
            return "(-" + std::to_string(-v) + aTy.suffix + ")";
        return std::to_string(v) + aTy.suffix;
    }
    // A constant for the sums and masks: small, a power of two, next to an end of the type, all ones.
    long long algConst(const Ty& aTy) {
        switch (algDraw(7)) {
        case 0: return tyMax(aTy) - algDraw(2);
        case 1: return tyMin(aTy) + algDraw(2);
        case 2: return 1LL << algDraw(aTy.bits - 1);
        case 3: return -1;
        case 4: return 0xF0 >> algDraw(4);
        default: return algDraw(41) - 20;
        }
    }
    // The amount of a shift of aTy: below, at or past the width.
    std::string algAmount(const Ty& aTy, int aAmount) { return std::to_string(aAmount) + aTy.suffix; }
    std::string algShift(const Ty& aTy, int aKind, const std::string& aOperand, int aAmount) {
        if (aKind == 0)
            return "(" + aOperand + " << " + algAmount(aTy, aAmount) + ")";
        if (aKind == 1)
            return "(" + aOperand + " >>> " + algAmount(aTy, aAmount) + ")";
        return "CORE_SHIFT_RIGHT_ARITH<" + std::string(aTy.name) + ">(" + aOperand + ", " + algAmount(aTy, aAmount) + ")";
    }
    // A readable variable of aTy for the forms that read one value twice, or empty.
    std::string algVar(const Ty& aTy) {
        std::vector<const Var*> same;
        for (const Var& v : fVars)
            if (v.ty == &aTy)
                same.push_back(&v);
        if (same.empty())
            return std::string();
        return same[static_cast<std::size_t>(algDraw(static_cast<int>(same.size())))]->name;
    }
    // A condition that reads no call: a bool variable or a comparison of an int32 one, or empty.
    std::string algCond() {
        const std::string b = algVar(kBool);
        if (!b.empty() && algDraw(2))
            return b;
        const std::string i = algVar(kInt32);
        if (i.empty())
            return b;
        static const char* const kRel[] = {" < ", " > ", " == ", " != "};
        return "(" + i + kRel[algDraw(4)] + std::to_string(algDraw(7) - 3) + ")";
    }
    // A call that changes a global and gives 0, where one may run (f, with effects on).
    std::string algEffect() {
        if (!on(kEffects) || !fCalls)
            return std::string();
        return "bump(" + std::to_string(algDraw(7) - 3) + ")";
    }

    // aExpr (of type aTy) most of the time, else inside a form of the same value that a simplification
    // takes back to it: identities, an operand cancelled by itself, shifts of a value out past the width,
    // a call with effects in an operand that must stay.
    std::string algebra(const Ty& aTy, const std::string& aExpr) {
        if (!on(kAlgebra) || (!fAlgForce && algDraw(100) >= 15))
            return aExpr;
        const std::string& e = aExpr;
        const bool shortOne = e.size() < 60;
        if (&aTy == &kBool) {
            const std::string c = algCond();
            switch (algDraw(16)) {
            case 0: return "(" + e + " && true)";
            case 1: return "(true && " + e + ")";
            case 2: return "(" + e + " || false)";
            case 3: return "(false || " + e + ")";
            case 4: return "!(!(" + e + "))";
            case 5: return "!(" + e + " ^ true)";
            case 6: return "(" + e + (algDraw(2) ? " ^ false)" : " | false)");
            case 7: return "(" + e + " ? true : false)";
            case 8:
                if (shortOne)
                    return "(" + e + (algDraw(2) ? " && " : " || ") + e + ")";
                break;
            case 9:
                if (shortOne)
                    return "(" + e + (algDraw(2) ? " & " : " | ") + e + ")";
                break;
            case 10:
                if (shortOne && !c.empty())
                    return "(" + c + " ? " + e + " : " + e + ")";
                break;
            case 11:
                if (shortOne && !c.empty())
                    return algDraw(2) ? "(" + e + " || (" + e + " && " + c + "))" : "(" + e + " && (" + e + " || " + c + "))";
                break;
            case 12:
                if (!c.empty())
                    return algDraw(2) ? "(" + e + " || (" + c + " && !" + c + "))" : "(" + e + " && (" + c + " || !" + c + "))";
                break;
            case 13:
                if (shortOne)
                    return "(" + e + " ? " + e + " : false)";
                break;
            case 14:
                if (const std::string f = algEffect(); !f.empty())
                    return algDraw(2) ? "(" + e + " || ((" + f + " & 0) != 0))" : "(" + e + " && ((" + f + " == 0) || true))";
                break;
            default: return "(" + e + " & true)";
            }
            return e;
        }
        if (&aTy == &kDouble) {
            switch (algDraw(5)) {
            case 0: return "(" + e + " * 1.0)";
            case 1: return "(1.0 * " + e + ")";
            case 2: return "(" + e + " - 0.0)";
            case 3: return "(" + e + " / 1.0)";
            default: return "(-0.0 + " + e + ")";
            }
        }
        if (!aTy.isInt())
            return aExpr;
        const Ty& t = aTy;
        const std::string zero = tyLit(t, 0), one = tyLit(t, 1), ones = tyLit(t, -1);
        const int w = t.bits;
        switch (algDraw(24)) {
        case 0: return "(" + e + " + " + zero + ")";
        case 1: return "(" + zero + " + " + e + ")";
        case 2: return "(" + e + " - " + zero + ")";
        case 3: return "(" + e + (algDraw(2) ? " | " : " ^ ") + zero + ")";
        case 4: return "(" + zero + (algDraw(2) ? " | " : " ^ ") + e + ")";
        case 5: return algDraw(2) ? "(" + e + " * " + one + ")" : "(" + one + " * " + e + ")";
        case 6: return "(" + e + " / " + one + ")";
        case 7: return algDraw(2) ? "(" + e + " & " + ones + ")" : "(" + ones + " & " + e + ")";
        case 8: return "-(-(" + e + "))";
        case 9:
            // Times minus one twice (all ones for an unsigned type).
            return t.isSigned ? "-(" + e + " * " + ones + ")" : "((" + e + " * " + ones + ") * " + ones + ")";
        case 10:
            if (&t == &kInt32)
                return "((" + e + " / -1) / -1)";
            return "(" + e + " - (" + zero + " - " + zero + "))";
        case 11: {
            // Constants summed around it that cancel in the type's word.
            const long long c1 = algConst(t), c2 = algConst(t);
            switch (algDraw(3)) {
            case 0: return "((" + e + " + " + tyLit(t, c1) + ") - " + tyLit(t, c1) + ")";
            case 1: return "((" + e + " - " + tyLit(t, c1) + ") + " + tyLit(t, c1) + ")";
            default: return "(((" + e + " + " + tyLit(t, c1) + ") + " + tyLit(t, c2) + ") + " + tyLit(t, -(c1 + c2)) + ")";
            }
        }
        case 12: {
            const long long c = algConst(t);
            if (algDraw(2))
                return "((" + e + " ^ " + tyLit(t, c) + ") ^ " + tyLit(t, c) + ")";
            return "((" + e + " | " + zero + ") & " + ones + ")";
        }
        case 13:
            if (shortOne)
                if (const long long c = algConst(t); true)
                    return "((" + e + " & " + tyLit(t, c) + ") | (" + e + " & " + tyLit(t, ~c) + "))";
            break;
        case 14:
            if (const std::string c = algCond(); !c.empty() && shortOne)
                return "(" + c + " ? " + e + " : " + e + ")";
            break;
        case 15:
        case 16: {
            // Plus a value cancelled by itself, or shifted out of the word.
            std::string v = algVar(t);
            if (v.empty() && shortOne)
                v = e;
            if (v.empty())
                break;
            switch (algDraw(7)) {
            case 0: return "(" + e + " + (" + v + " - " + v + "))";
            case 1: return "(" + e + " ^ (" + v + " ^ " + v + "))";
            case 2: return "(" + e + " | (" + v + " & " + zero + "))";
            case 3: return "(" + e + " + (" + v + " * " + zero + "))";
            case 4: return "(" + e + " - (" + v + " % " + one + "))";
            case 5: return "(" + e + " | " + algShift(t, algDraw(2), v, w + algDraw(3) * 9) + ")";
            default:
                // What an arithmetic shift past the width gives is the shift by the width less one.
                return "(" + e + " + (" + algShift(t, 2, v, w + algDraw(3) * 9) + " - " + algShift(t, 2, v, w - 1) + "))";
            }
        }
        case 17:
        case 18:
            // A call with effects in an operand that gives nothing: the call must stay.
            if (const std::string f = algEffect(); !f.empty() && &t == &kInt32) {
                switch (algDraw(11)) {
                case 7: return "(" + e + " + (0 & " + f + "))";
                case 8: return "(" + e + " | (0 << " + f + "))";
                case 9: return "(" + e + " ^ (0 >>> " + f + "))";
                case 10: return "(" + e + " + CORE_SHIFT_RIGHT_ARITH<int32>(0, " + f + "))";
                case 0: return "(" + e + " + (" + f + (algDraw(2) ? " * 0)" : " * 0) * 0") + ")";
                case 1: return "(" + e + " + (0 * " + f + "))";
                case 2: return "(" + e + " - (" + f + " - " + f + "))";
                case 3: return "(" + e + " + (" + f + " % 1))";
                case 4: return "(" + e + " | (" + f + " << 40))";
                case 5: return "(" + e + " + CORE_SHIFT_RIGHT_ARITH<int32>(" + f + ", 40))";
                default:
                    if (const std::string c = algCond(); !c.empty())
                        return "(" + e + " + (" + c + " ? " + f + " : " + f + "))";
                    return "(" + e + " ^ (" + f + " ^ " + f + "))";
                }
            }
            break;
        case 19: {
            static const char* const kWords[] = {"CORE_ADD", "CORE_MINUS"};
            static const char* const kModes[] = {", sat", ", wrap"};
            if (algDraw(2))
                return std::string(kWords[algDraw(2)]) + "<" + t.name + kModes[algDraw(2)] + ">(" + e + ", " + zero + ")";
            return "CORE_MUL<" + std::string(t.name) + kModes[algDraw(2)] + ">(" + e + ", " + one + ")";
        }
        case 20: return algShift(t, algDraw(3), e, 0);
        case 21:
            // Through a wider type and back.
            if (&t != &kInt32 && &t != &kTypes[4])
                return "cast<" + std::string(t.name) + ">(cast<int32>(" + e + ") + 0)";
            break;
        default: break;
        }
        return aExpr;
    }

    // The algebra locals: al0 int32, al1 uint32, al2 int8, al3 uint16; ab0 bool.
    const Ty& algTy(int aK) const { return aK == 0 ? kTypes[0] : aK == 1 ? kTypes[4] : aK == 2 ? kTypes[2] : kTypes[7]; }
    // An operand of aK's type: its own local, another one cast, an int32 value cast, a constant, ab0 cast.
    std::string algOperand(int aK) {
        const Ty& t = algTy(aK);
        switch (algDraw(7)) {
        case 0: return "cast<" + std::string(t.name) + ">(" + scalarFrom(fAlgRng) + ")";
        case 1: return tyLit(t, algConst(t));
        case 2: return "cast<" + std::string(t.name) + ">(al" + std::to_string((aK + 1 + algDraw(3)) % 4) + ")";
        case 3:
            if (algDraw(3) == 0)
                return "cast<" + std::string(t.name) + ">(ab0)";
            [[fallthrough]];
        default: return "al" + std::to_string(aK);
        }
    }
    // A boolean operand: ab0, a comparison of an algebra local, or a constant now and then.
    std::string algBool() {
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        switch (algDraw(6)) {
        case 0:
        case 1: return "ab0";
        case 2: return algDraw(2) ? "true" : "false";
        default: {
            const int k = algDraw(4);
            return "(al" + std::to_string(k) + kRel[algDraw(6)] + tyLit(algTy(k), algConst(algTy(k))) + ")";
        }
        }
    }
    // A statement on the algebra locals in a form that a simplification rewrites (or must leave alone).
    void algStmt(int aCase = -1) {
        const int k = algDraw(4);
        const Ty& t = algTy(k);
        const std::string x = "al" + std::to_string(k);
        const std::string a = algOperand(k), b = algOperand(k);
        const std::string c1 = tyLit(t, algConst(t)), c2 = tyLit(t, algConst(t));
        const int w = t.bits;
        switch (aCase >= 0 ? aCase : algDraw(20)) {
        case 0: line(x + " = " + (algDraw(2) ? "(" + a + " - " + a + ")" : "(" + a + " ^ " + a + ")") + ";"); break;
        case 1: {
            // Times a power of two (up to the largest the type holds), zero, one or minus one.
            const int p = algDraw(w - (t.isSigned ? 1 : 0));
            const std::string m = algDraw(4) ? tyLit(t, 1LL << p) : algDraw(2) ? tyLit(t, 0) : tyLit(t, -1);
            line(x + " = " + (algDraw(2) ? "(" + a + " * " + m + ")" : "(" + m + " * " + a + ")") + ";");
            break;
        }
        case 2: line(x + " = " + (algDraw(2) ? "(" + a + " & " + tyLit(t, 0) + ")" : "(" + tyLit(t, 0) + " & " + a + ")") + ";"); break;
        case 3: {
            // Sums and differences with constants around it, past the ends of the type too.
            switch (algDraw(5)) {
            case 0: line(x + " = ((" + a + " + " + c1 + ") + " + c2 + ");"); break;
            case 1: line(x + " = ((" + a + " - " + c1 + ") + " + c2 + ");"); break;
            case 2: line(x + " = ((" + c1 + " - " + a + ") - " + c2 + ");"); break;
            case 3: line(x + " = (" + a + " + (" + c1 + " + (" + b + " - " + c2 + ")));"); break;
            default: line(x + " = ((" + a + " - " + b + ") + (" + c1 + " - " + a + "));"); break;
            }
            break;
        }
        case 4: {
            static const char* const kBits[] = {" & ", " | ", " ^ "};
            const char* op = kBits[algDraw(3)];
            line(x + " = " + (algDraw(2) ? "((" + a + op + c1 + ")" + op + c2 + ")" : "((" + c1 + op + a + ")" + op + c2 + ")") + ";");
            break;
        }
        case 5: {
            // A shift of a shift: the amounts summed below, at or past the width; the kinds the same or not.
            const int k1 = algDraw(w), k2 = algDraw(3) ? algDraw(w) : w - k1;
            const int s1 = algDraw(3), s2 = algDraw(4) ? s1 : algDraw(3);
            line(x + " = " + algShift(t, s2, algShift(t, s1, a, k1), k2) + ";");
            break;
        }
        case 6: line(x + " = " + algShift(t, algDraw(3), a, w + (algDraw(2) ? 0 : 1 + algDraw(40))) + ";"); break;
        case 7: {
            // Right shifts of a narrow value widened, by its width and one more.
            static const char* const kNarrow[] = {"uint8", "int8", "uint16", "int16"};
            static const int kBitsOf[] = {8, 8, 16, 16};
            const int n = algDraw(4);
            const std::string v = "cast<int32>(cast<" + std::string(kNarrow[n]) + ">(" + scalarFrom(fAlgRng) + "))";
            line("al0 = " + algShift(kInt32, 1 + algDraw(2), v, kBitsOf[n] - 1 + algDraw(3)) + ";");
            break;
        }
        case 8:
            switch (algDraw(5)) {
            case 0: line(x + " = -(-(" + a + "));"); break;
            case 1: line(x + " = (" + a + " + -(" + b + "));"); break;
            case 2: line(x + " = (" + a + " - -(" + b + "));"); break;
            case 3: line(x + " = -(" + a + " - " + b + ");"); break;
            default: line(x + " = (-(" + a + ") + " + c1 + ");"); break;
            }
            break;
        case 9:
            switch (algDraw(5)) {
            case 0: line(x + " = (" + a + " / " + tyLit(t, 1) + ");"); break;
            case 1: line(x + " = (" + a + " % " + tyLit(t, 1) + ");"); break;
            case 2:
                if (&t == &kInt32) {
                    line("al0 = (" + a + " / -1);");
                    break;
                }
                [[fallthrough]];
            default: line(x + " = (" + a + " * " + tyLit(t, -1) + ");"); break;
            }
            break;
        case 10: {
            // Saturating and wrapping modes: a sum of constants there is no plain sum, minus one no negation.
            static const char* const kModes[] = {", sat", ", wrap"};
            const std::string m = kModes[algDraw(2)];
            switch (algDraw(4)) {
            case 0: line(x + " = CORE_ADD<" + t.name + m + ">(CORE_ADD<" + t.name + m + ">(" + a + ", " + c1 + "), " + c2 + ");"); break;
            case 1: line(x + " = CORE_MUL<" + std::string(t.name) + m + ">(" + a + ", " + tyLit(t, algDraw(2) ? -1 : 1LL << algDraw(w - 1)) + ");"); break;
            case 2: line(x + " = CORE_MINUS<" + std::string(t.name) + m + ">(" + a + ", " + a + ");"); break;
            default: line(x + " = CORE_MINUS<" + std::string(t.name) + m + ">(" + tyLit(t, 0) + ", " + a + ");"); break;
            }
            break;
        }
        case 11:
        case 12: {
            // Booleans: with constants, with themselves and each other, bitwise, in conditionals.
            const std::string p = algBool(), q = algBool();
            switch (algDraw(12)) {
            case 0: line("ab0 = (" + p + " && " + q + ");"); break;
            case 1: line("ab0 = (" + p + " || " + q + ");"); break;
            case 2: line("ab0 = (" + p + (algDraw(2) ? " && !" : " || !") + p + ");"); break;
            case 3: line("ab0 = (" + p + (algDraw(2) ? " & " : " | ") + q + ");"); break;
            case 4: line("ab0 = (" + p + (algDraw(2) ? " ^ true)" : " ^ false)") + ";"); break;
            case 5: line("ab0 = (" + p + " ^ " + q + ");"); break;
            case 6: line("ab0 = (" + p + (algDraw(2) ? " ? true : false);" : " ? false : true);")); break;
            case 7: line("ab0 = (" + p + " ? " + q + (algDraw(2) ? " : false);" : " : true);")); break;
            case 8: line("ab0 = (" + p + (algDraw(2) ? " ? false : " : " ? true : ") + q + ");"); break;
            case 9: line("ab0 = ((" + p + " && " + q + ") || (!" + p + " && " + algBool() + "));"); break;
            case 10: line("ab0 = (" + p + " ? " + q + " : " + q + ");"); break;
            default: line("ab0 = ((" + p + " || " + q + ") && " + p + ");"); break;
            }
            break;
        }
        case 13:
            // A boolean widened and masked by an odd or even constant.
            line(x + " = (cast<" + std::string(t.name) + ">(" + algBool() + ") & " + tyLit(t, algDraw(4)) + ");");
            break;
        case 14: {
            const std::string p = algBool();
            switch (algDraw(3)) {
            case 0: line(x + " = (" + p + " ? " + a + " : " + a + ");"); break;
            case 1: line(x + " = (" + p + " ? " + tyLit(t, 1) + " : " + tyLit(t, 0) + ");"); break;
            default: line(x + " = (" + p + " ? " + a + " : " + b + ");"); break;
            }
            break;
        }
        case 17:
            // On the unsigned locals only: al1 in place of a signed one.
            if (t.isSigned)
                algKnownBits("al1", algTy(1), algOperand(1));
            else
                algKnownBits(x, t, a);
            break;
        case 15:
            // A call with effects in an operand a simplification would drop: it must stay.
            if (const std::string f = algEffect(); !f.empty()) {
                switch (algDraw(11)) {
                case 8: line("al0 = (0 & " + f + ");"); break;
                case 9: line("al0 = (" + std::string(algDraw(2) ? "0 << " : "0 >>> ") + f + ");"); break;
                case 10: line("al0 = CORE_SHIFT_RIGHT_ARITH<int32>(0, " + f + ");"); break;
                case 0: line("al0 = (" + f + " * 0);"); break;
                case 1: line("al0 = (" + f + " - " + f + ");"); break;
                case 2: line("al0 = (" + f + " % 1);"); break;
                case 3: line("al0 = (" + f + " << 40);"); break;
                case 4: line("al0 = CORE_SHIFT_RIGHT_ARITH<int32>(" + f + ", 33);"); break;
                case 5: line("ab0 = ((" + f + " == 0) && false);"); break;
                case 6: line("ab0 = ((" + f + " != 0) || true);"); break;
                default: line("al0 = (" + algBool() + " ? " + f + " : " + f + ");"); break;
                }
                break;
            }
            [[fallthrough]];
        case 16:
            // The odd-width integers and the integral fixed point, where they are set.
            if (fIxSet[1] && algDraw(2)) {
                const IxTy& o = kOddTypes[algDraw(4)];
                const std::string v = o.var, ty = o.name;
                switch (algDraw(5)) {
                case 0: line(v + " = (" + v + (algDraw(2) ? " - " : " ^ ") + v + ");"); break;
                case 1: line(v + " = CORE_SHIFT_RIGHT_ARITH<" + ty + ">(" + v + ", " + std::to_string(o.bits + algDraw(9)) + "u8);"); break;
                case 2: line(v + " = (" + v + (algDraw(2) ? " << " : " >>> ") + std::to_string(o.bits + algDraw(3)) + "u8);"); break;
                case 3: line(v + " = ((" + v + " + const<" + ty + ">(3)) - const<" + ty + ">(3));"); break;
                default: line(v + " = (" + v + " * const<" + ty + ">(" + std::to_string(algDraw(2) ? 1 : 8) + "));"); break;
                }
                break;
            }
            if (fIxSet[0] && algDraw(2)) {
                const IxTy& o = kFiTypes[algDraw(4)];
                const std::string v = o.var, ty = o.name;
                switch (algDraw(4)) {
                case 0: line(v + " = (" + v + (algDraw(2) ? " - " : " ^ ") + v + ");"); break;
                case 1: line(v + " = (" + v + (algDraw(2) ? " + " : " | ") + "const<" + ty + ">(0));"); break;
                case 2: line(v + " = (" + v + " * const<" + ty + ">(1));"); break;
                default: line(v + " = CORE_SHIFT_RIGHT_ARITH<" + ty + ">(" + v + ", " + std::to_string(o.bits + algDraw(3)) + "u8);"); break;
                }
                break;
            }
            [[fallthrough]];
        default:
            // An identity around an operand (the forms the wrapper draws).
            line(x + " = " + algebraAlways(t, a) + ";");
            break;
        }
            // Every value an algebra statement makes reaches the output through ac0 (the statement is one
        // line, "local = ...").
        const std::size_t from = fBody.rfind('\n', fBody.size() - 2) + 1;
        const std::size_t start = fBody.find_first_not_of(' ', from);
        const std::string written = fBody.substr(start, fBody.find(" = ", start) - start);
        line("ac0 = (ac0 * 31) ^ cast<int32>(" + written + ");");
    }
    // A mask of aTy for the known-bits forms: low ones, high ones, one bit, or a constant of the sums.
    long long algMask(const Ty& aTy) {
        const int k = algDraw(aTy.bits + 1);
        switch (algDraw(4)) {
        case 0: return (1LL << k) - 1;
        case 1: return tyWrap(aTy, ~((1LL << k) - 1));
        case 2: return 1LL << algDraw(aTy.bits);
        default: return algConst(aTy);
        }
    }
    // Forms of an unsigned aX where the bits known of a masked or shifted aA decide the result, or an inner
    // constant drops out: masks and sets that change nothing, quotients of values below the divisor,
    // chains of factors, comparisons with a constant moved through a sum or an exclusive or.
    void algKnownBits(const std::string& aX, const Ty& aTy, const std::string& aA) {
        const std::string m1 = tyLit(aTy, algMask(aTy)), m2 = tyLit(aTy, algMask(aTy));
        const std::string k = algAmount(aTy, algDraw(aTy.bits));
        const std::string d = tyLit(aTy, 1 + algDraw(300));
        static const char* const kBits[] = {" & ", " | ", " ^ "};
        static const char* const kRel[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
        const char* o1 = kBits[algDraw(3)];
        const char* o2 = kBits[algDraw(3)];
        switch (algDraw(9)) {
        case 0: line(aX + " = ((" + aA + o1 + m1 + ")" + o2 + m2 + ");"); break;
        case 1: line(aX + " = ((" + aA + o1 + m1 + ")" + (algDraw(2) ? " >>> " : " << ") + k + ");"); break;
        case 2: line(aX + " = ((" + aA + " & " + m1 + ")" + (algDraw(2) ? " / " : " % ") + d + ");"); break;
        case 3: line(aX + " = ((" + aA + " / " + d + ") / " + tyLit(aTy, 1 + algDraw(300)) + ");"); break;
        case 4: line(aX + " = ((" + aA + " * " + m1 + ") * " + m2 + ");"); break;
        case 5: line(aX + " = " + (algDraw(2) ? "((" + aA + " * " + m1 + ") << " + k + ")" : "(" + m1 + " * (" + aA + " << " + k + "))") + ";"); break;
        case 6: {
            // Small constants, so that the run's values meet them now and then.
            static const char* const kMoves[] = {" ^ ", " + ", " - "};
            const char* mv = kMoves[algDraw(3)];
            const std::string s1 = tyLit(aTy, algDraw(41) - 20), s2 = tyLit(aTy, algDraw(41) - 20);
            const std::string inner = algDraw(3) ? "(" + aA + mv + s1 + ")" : "(" + s1 + mv + aA + ")";
            line("ab0 = (" + inner + (algDraw(2) ? " == " : " != ") + s2 + ");");
            break;
        }
        case 7: line("ab0 = ((" + aA + o1 + m1 + ")" + kRel[algDraw(6)] + m2 + ");"); break;
        default: line("ab0 = (" + m2 + kRel[algDraw(6)] + "((" + aA + " >>> " + k + ")" + o1 + m1 + "));"); break;
        }
    }
    // The wrapper's forms, always one of them.
    std::string algebraAlways(const Ty& aTy, const std::string& aExpr) {
        for (int n = 0; n < 8; ++n) {
            const std::string e = algebraForced(aTy, aExpr);
            if (e != aExpr)
                return e;
        }
        return "(" + aExpr + " + " + tyLit(aTy, 0) + ")";
    }
    std::string algebraForced(const Ty& aTy, const std::string& aExpr) {
        fAlgForce = true;
        std::string e = algebra(aTy, aExpr);
        fAlgForce = false;
        return e;
    }
    // The algebra locals set, then a few statements on them.
    // An integer input (or v0, v1) as an int32 mostly, so that the algebra locals hold values of the run.
    std::string algSeed() { return int32OfRun(fAlgRng, 4); }
    void algSetup() {
        for (int k = 0; k < 4; ++k)
            line("al" + std::to_string(k) + " = " + (k == 0 ? algSeed() : "cast<" + std::string(algTy(k).name) + ">(" + algSeed() + ")") + ";");
        line("ab0 = (" + algSeed() + " > " + std::to_string(algDraw(5) - 2) + ");");
        line("ac0 = 0;");
        fAlgSet = true;
        for (int n = 4 + algDraw(9); n > 0; --n)
            algStmt();
        // And in every program the forms that one draw in twenty would rarely give: a shift past the
        // width, a narrow value shifted right by its width, a call with effects a rule must keep, a
        // form the known bits decide.
        for (const int c : {6, 7, 15, 17})
            algStmt(c);
    }

    // An int32 expression for a chain: over v0, v1, *p0, s0.x, an element of m0, ch0, ch1 (and g0), with
    // aRead among its leaves when it is not empty.
    std::string chainLeaf() {
        switch (chainDraw(9)) {
        case 0: return "v0";
        case 1: return "v1";
        case 2: return "*p0";
        case 3: return "s0.x";
        case 4: return "matval<int32>(m0, " + std::to_string(chainDraw(4)) + ")";
        case 5: return chainDraw(2) ? "ch0" : "ch1";
        case 6:
            if (on(kGlobals))
                return "g0";
            [[fallthrough]];
        default: return i32(chainDraw(2) ? chainDraw(21) - 10 : chainDraw(3) ? kI32Max : kI32Min);
        }
    }
    std::string chainExpr(int aDepth, const std::string& aRead = std::string()) {
        std::string e;
        if (aDepth <= 0 || chainDraw(4) == 0) {
            e = chainLeaf();
        } else {
            static const char* const kOps[] = {" + ", " - ", " * ", " & ", " | ", " ^ "};
            switch (chainDraw(8)) {
            case 0: e = "(" + chainExpr(aDepth - 1) + " >>> " + std::to_string(chainDraw(32)) + ")"; break;
            case 1: e = "-" + chainExpr(aDepth - 1); break;
            case 2:
                e = "(" + chainExpr(aDepth - 1) + " / ((" + chainExpr(aDepth - 1) + " & 15) + 1))";
                break;
            case 3:
                e = "((" + chainExpr(aDepth - 1) + " > " + chainExpr(0) + ") ? " + chainExpr(aDepth - 1) + " : " + chainExpr(0) + ")";
                break;
            default: e = "(" + chainExpr(aDepth - 1) + kOps[chainDraw(6)] + chainExpr(aDepth - 1) + ")"; break;
            }
        }
        if (!aRead.empty())
            e = "(" + e + (chainDraw(2) ? " + " : " ^ ") + aRead + ")";
        return e;
    }
    // A sequence that sets a temporary (or ch0) from an expression and reads it once or twice, with
    // writes of what the expression reads, branches, loops and calls between.
    void chainStmt() {
        const std::string v = chainDraw(2) ? "v0" : "v1";
        const std::string ch = chainDraw(2) ? "ch0" : "ch1";
        switch (chainDraw(16)) {
        case 0: line("tm0 = " + chainExpr(2) + ";"); line(v + " = " + v + " ^ tm0;"); break;
        case 1:
            line("tm0 = " + chainExpr(2) + ";");
            line("v0 = v0 + tm0;");
            line("v1 = v1 ^ (tm0 * 3);");
            break;
        case 2:
            // What the expression read is written before its one use.
            line("tm0 = " + chainExpr(1, v) + ";");
            line(v + " = " + chainExpr(1) + ";");
            line(ch + " = " + ch + " + tm0;");
            break;
        case 3:
            line("tm0 = " + chainExpr(1, chainDraw(2) ? "*p0" : v) + ";");
            line(chainDraw(2) ? "*p0 = *p0 + " + std::to_string(chainDraw(9) + 1) + ";" : "k(p0);");
            line(ch + " = " + ch + " ^ tm0;");
            break;
        case 4:
            line("tm0 = " + chainExpr(2) + ";");
            open("if (" + chainExpr(1) + " > " + std::to_string(chainDraw(9) - 4) + ") {");
            line("tm0 = " + chainExpr(1, "tm0") + ";");
            close();
            line(ch + " = " + ch + " + tm0;");
            break;
        case 5:
            line("tm0 = " + chainExpr(2) + ";");
            line("tm1 = tm0 + " + chainExpr(1) + ";");
            line("tm2 = " + std::string(chainDraw(2) ? "tm1 * tm0" : "(tm1 ^ tm0) - tm1") + ";");
            line(ch + " = " + ch + " ^ tm2;");
            break;
        case 6:
            // Read in a loop whose body writes what it read (or not).
            line("tm0 = " + chainExpr(1, chainDraw(2) ? v : std::string()) + ";");
            open("for (ci0 = 0 : 1 : " + std::to_string(chainDraw(3)) + ") {");
            line(ch + " = " + ch + " + tm0;");
            if (chainDraw(2))
                line(v + " = " + v + " + ci0;");
            close();
            break;
        case 7:
            // Read in a loop's bound.
            line("tm0 = " + chainExpr(2) + ";");
            open("for (ci0 = 0 : 1 : (tm0 & 3)) {");
            line(ch + " = " + ch + " + ci0;");
            close();
            break;
        case 8:
            line(ch + " = " + chainExpr(2) + ";");
            line(v + " = " + v + " + " + ch + " + " + ch + ";");
            line(ch + " = " + ch + " ^ " + chainExpr(1) + ";");
            break;
        case 9:
            // Passed to a call, twice.
            line("tm0 = " + chainExpr(2) + ";");
            line(ch + " = " + ch + " + h(tm0, tm0);");
            break;
        case 10:
            // A call in the expression: a copy of it would run it again.
            if (on(kEffects) && chainDraw(2))
                line("tm0 = bump(" + std::to_string(chainDraw(7) - 3) + ") + " + chainExpr(1) + ";");
            else
                line("tm0 = h(" + chainExpr(1) + ", " + chainExpr(1) + ");");
            line(ch + " = " + ch + (chainDraw(2) ? " + tm0 + tm0;" : " ^ tm0;"));
            break;
        case 11:
            // Its address taken: the call writes it.
            line("tm0 = " + chainExpr(2) + ";");
            line("k(&tm0);");
            line(ch + " = " + ch + " + tm0;");
            break;
        case 12:
            if (on(kGlobals)) {
                line("tm0 = " + chainExpr(1, "g0") + ";");
                line(chainDraw(2) ? "gw(" + std::to_string(chainDraw(9) - 2) + ");" : "grec(" + std::to_string(chainDraw(3)) + ");");
                line(ch + " = " + ch + " + tm0;");
                break;
            }
            [[fallthrough]];
        case 13: {
            const std::string e = std::to_string(chainDraw(4));
            line("tm0 = " + chainExpr(1, "matval<int32>(m0, " + e + ")") + ";");
            line("*matref<ptr<int32>>(&m0, " + e + ") = " + chainExpr(1) + ";");
            line(ch + " = " + ch + " ^ tm0;");
            break;
        }
        case 14:
            // Used only where a branch goes.
            line("tm1 = " + chainExpr(2) + ";");
            open("if (" + v + " > " + std::to_string(chainDraw(9) - 4) + ") {");
            line(ch + " = " + ch + " + tm1;");
            close();
            break;
        default:
            line("tm0 = " + chainExpr(1) + ";");
            line("tm1 = tm0 * " + chainExpr(1) + ";");
            line(v + " = " + v + " ^ tm1 ^ tm0;");
            break;
        }
    }
    void chainSetup() {
        line("ch0 = " + (chainDraw(3) ? std::string("v1") : scalarFrom(fChainRng)) + ";");
        line("ch1 = " + i32(chainDraw(21) - 10) + ";");
        fChainSet = true;
        for (int n = 1 + chainDraw(4); n > 0; --n)
            chainStmt();
    }

    // The casts: each draws from its own stream only. A value of every cast statement reaches the output
    // through cva.
    int castDraw(int aN) { return static_cast<int>(fCastRng() % static_cast<std::uint64_t>(aN)); }
    static const CvTy& cvTy(int aK) { return kCvTypes[aK]; }
    // An integer constant of aT, wrapped into its word.
    static std::string cvIntLit(const CvTy& aT, long long aValue) {
        const unsigned long long mask = aT.bits >= 64 ? ~0ULL : (1ULL << aT.bits) - 1;
        unsigned long long u = static_cast<unsigned long long>(aValue) & mask;
        if (aT.isSigned && aT.bits < 64 && (u >> (aT.bits - 1)) != 0)
            u |= ~mask;
        const long long v = static_cast<long long>(u);
        if (std::string(aT.name) == "int32")
            return i32(v);
        return "const<" + std::string(aT.name) + ">(" + std::to_string(v) + ")";
    }
    // A value for an integer constant: the ends of the type and next to them, around a power of two, small.
    long long cvIntValue(const CvTy& aT) {
        const long long hi = aT.isSigned ? static_cast<long long>((1ULL << (aT.bits - 1)) - 1)
                                         : static_cast<long long>(aT.bits >= 64 ? ~0ULL >> 1 : (1ULL << aT.bits) - 1);
        const long long lo = aT.isSigned ? -hi - 1 : 0;
        switch (castDraw(8)) {
        case 0: return hi - castDraw(2);
        case 1: return lo + castDraw(2);
        case 2: {
            static const int kPows[] = {7, 8, 15, 16, 24, 31, 32};
            return (1LL << kPows[castDraw(7)]) + castDraw(3) - 1;
        }
        case 3: return -1;
        default: return castDraw(41) - 20;
        }
    }
    // A double constant: ties for the rounding modes, next to the ends of the integer types, past the
    // precision of single and of double, the zeros, an infinity and a NaN.
    std::string cvDoubleLit() {
        static const char* const kLits[] = {"0.5", "-0.5", "1.5", "2.5", "-2.5", "0.0", "-0.0", "1e10", "2147483647.5",
                                            "-2147483648.5", "4294967296.0", "1e300", "16777217.0", "9007199254740993.0",
                                            "127.5", "-128.5", "255.5", "32767.75", "65535.9", "-3.25", "(0.0 / 0.0)",
                                            "(1.0 / 0.0)"};
        return kLits[castDraw(22)];
    }
    // An int32 value of the run: an input or v0, v1 mostly.
    std::string castSeed() { return int32OfRun(fCastRng, 5); }
    // An operand of cast local aK's type: the local, another cast local cast, a constant, a value of the run.
    std::string cvOperand(int aK) {
        const CvTy& t = cvTy(aK);
        const std::string n = t.name;
        switch (castDraw(7)) {
        case 0:
        case 1:
        case 2: return t.var;
        case 3: {
            const int o = (aK + 1 + castDraw(kCvCount - 1)) % kCvCount;
            return "cast<" + n + ">(" + cvTy(o).var + ")";
        }
        case 4:
            if (t.kind == 0)
                return cvIntLit(t, cvIntValue(t));
            if (t.kind == 1)
                return cvDoubleLit();
            if (t.kind == 2)
                return "cast<single>(" + cvDoubleLit() + ")";
            return castDraw(2) ? "true" : "false";
        default:
            if (t.kind == 0)
                return n == "int32" ? castSeed() : "cast<" + n + ">(" + castSeed() + ")";
            if (t.kind == 3)
                return "(" + castSeed() + " > " + std::to_string(castDraw(5) - 2) + ")";
            return "(cast<" + n + ">(" + castSeed() + ")" + (castDraw(2) ? " * " : " + ") +
                   (t.kind == 2 ? "cast<single>(" + cvDoubleLit() + ")" : cvDoubleLit()) + ")";
        }
    }
    // Now and then an overflow mode, a rounding mode or both, as the text writes them.
    std::string cvModes() {
        static const char* const kOverflow[] = {", sat", ", wrap"};
        static const char* const kRounding[] = {", zero", ", nearest", ", ceil", ", floor", ", simplest", ", round", ", convergent"};
        std::string m;
        if (castDraw(2))
            m += kOverflow[castDraw(2)];
        if (castDraw(2))
            m += kRounding[castDraw(7)];
        return m;
    }
    std::string cvCast(int aTo, const std::string& aModes, const std::string& aOperand) {
        return "cast<" + std::string(cvTy(aTo).name) + (cvTy(aTo).kind == 3 ? std::string() : aModes) + ">(" + aOperand + ")";
    }
    // How a cast local's value goes into cva.
    static std::string cvFold(int aK) {
        const CvTy& t = cvTy(aK);
        const std::string v = t.var;
        if (t.kind == 1)
            return "cast<int32>(" + v + " * 16.0)";
        if (t.kind == 2)
            return "cast<int32>(cast<double>(" + v + ") * 16.0)";
        if (t.bits > 32)
            return "cast<int32>(" + v + ") ^ cast<int32>(CORE_SHIFT_RIGHT_ARITH<" + t.name + ">(" + v + ", 29u8))";
        return "cast<int32>(" + v + ")";
    }
    void cvSet(int aK, const std::string& aValue) {
        line(std::string(cvTy(aK).var) + " = " + aValue + ";");
        line("cva = (cva * 31) ^ " + cvFold(aK) + ";");
    }
    // A cast statement in a form that a cast simplification rewrites (or must leave alone).
    void castStmt(int aCase = -1) {
        const int k = castDraw(kCvCount);
        const CvTy& t = cvTy(k);
        static const char* const kDirected[] = {", zero", ", ceil", ", floor", ", simplest"};
        switch (aCase >= 0 ? aCase : castDraw(19)) {
        case 0:
            // To the operand's own type.
            cvSet(k, cvCast(k, castDraw(2) ? cvModes() : std::string(), cvOperand(k)));
            break;
        case 1:
        case 2: {
            // A cast of a cast: the inner one lossless or not, both saturating with one directed rounding
            // now and then.
            const int i = castDraw(kCvCount), x = castDraw(kCvCount);
            std::string mo = cvModes(), mi = cvModes();
            if (castDraw(3) == 0) {
                mi = mo = std::string(", sat") + kDirected[castDraw(4)];
                if (castDraw(4) == 0)
                    mo = std::string(", sat") + kDirected[castDraw(4)];
            }
            cvSet(k, cvCast(k, mo, cvCast(i, mi, cvOperand(x))));
            break;
        }
        case 3: {
            // Through fixed point (a slope and bias one too), read back exactly.
            static const char* const kFx[] = {"fixpt<s, 16, -4>", "fixpt<s, 32, -8>", "fixpt<u, 8, -2>", "fixpt<s, 16, 0, 1.25, 0.5>",
                                              "fixpt<s, 8, -2>", "fixpt<s, 24, -4>", "fixpt<u, 16, 0, 0.5, 1>"};
            const std::string a = kFx[castDraw(7)], b = kFx[castDraw(7)];
            const std::string src = castDraw(2) ? "(cv0 & 1023) - 512" : castDraw(2) ? "cvd" : cvDoubleLit();
            const std::string inner = "cast<" + b + cvModes() + ">(" + src + ")";
            if (castDraw(2))
                cvSet(0, "cast<int32>(cast<double>(cast<" + a + cvModes() + ">(" + inner + ")) * 256.0)");
            else if (const int to = castDraw(6); true)
                cvSet(to, "cast<" + std::string(cvTy(to).name) + cvModes() + ">(" + inner + ")");
            break;
        }
        case 4: {
            // Modes a value's range makes needless (or not, from a double with a fraction).
            static const int kSmall[] = {1, 2, 3, 4};
            static const char* const kMasks[] = {"63", "127", "255", "1023"};
            const int to = kSmall[castDraw(4)];
            static const char* const kRounding[] = {"", ", nearest", ", round", ", ceil", ", convergent"};
            const std::string m = std::string(", sat") + (castDraw(4) == 0 ? ", brk_ovf" : "") + kRounding[castDraw(5)];
            switch (castDraw(3)) {
            case 0: cvSet(to, "cast<" + std::string(cvTy(to).name) + m + ">(cv0 & " + kMasks[castDraw(castDraw(2) ? 2 : 4)] + ")"); break;
            case 1: cvSet(to, "cast<" + std::string(cvTy(to).name) + m + ">(cast<double>(cv0 & 255) * 0.25)"); break;
            default: cvSet(to, "cast<" + std::string(cvTy(to).name) + m + ">(cast<double>(cv0 & 63))"); break;
            }
            break;
        }
        case 5:
        case 6: {
            // An integer cast of a double (or single) sum, difference or product of widened integers.
            static const int kTo[] = {0, 1, 2, 4, 5, 6};
            const int to = kTo[castDraw(6)];
            const int o = castDraw(5) ? to : kTo[castDraw(6)];
            const std::string f = castDraw(4) ? "double" : "single";
            static const char* const kOps[] = {" + ", " - ", " * "};
            cvSet(to, "cast<" + std::string(cvTy(to).name) + cvModes() + ">(cast<" + f + ">(" + cvOperand(to) + ")" +
                          kOps[castDraw(3)] + "cast<" + f + ">(" + cvOperand(o) + "))");
            break;
        }
        case 7: {
            // A widened integer plus a constant, cast back.
            static const char* const kC[] = {"1.0", "2.0", "0.5", "-1.0", "2147483648.0", "-0.5", "1e10", "3.0", "-2147483649.0"};
            const int to = castDraw(3) ? 0 : 1;
            const std::string w = "cast<double>(" + cvOperand(to) + ")", c = kC[castDraw(9)];
            cvSet(to, "cast<" + std::string(cvTy(to).name) + cvModes() + ">(" + (castDraw(2) ? w + " + " + c : c + " + " + w) + ")");
            break;
        }
        case 8: {
            // The same in an element number (through sums and products only, or not).
            // One widened int32 and a constant (every program has it, 0.5 half the time there), or two
            // widened values and a constant, the index then masked.
            static const char* const kC[] = {"1.0", "2.0", "0.5", "3.0"};
            static const int kFloor[] = {1, 2, 0, 3};
            const bool one = aCase == 8 || castDraw(2);
            const int c = aCase == 8 && castDraw(2) ? 2 : castDraw(4);
            const std::string w = "cast<double>(cv0 & 1)";
            const std::string sum = one ? (castDraw(2) ? w + " + " + kC[c] : std::string(kC[c]) + " + " + w)
                                        : w + " + " + kC[c] + " + cast<double>(cv1 & 1i16)";
            const std::string cast = "cast<int32" + cvModes() + ">(" + sum + ")";
            const std::string lo = std::to_string(kFloor[c]);
            std::string index;
            if (!one) {
                index = "((" + cast + " - " + lo + ") & 3)";
            } else {
                // The sum lies in [c, c + 1]: rounded in any mode, less floor(c), it is 0, 1 or 2.
                switch (castDraw(3)) {
                case 0: index = "(" + cast + " - " + std::to_string(kFloor[c] - 1) + ")"; break;
                case 1: index = "(1 + (" + cast + " - " + lo + "))"; break;
                default: index = "((" + cast + " - " + lo + ") * 1 + 1)"; break;
                }
            }
            if (castDraw(3) == 0) {
                line("*matref<ptr<int32>>(&cvm, " + index + ") = " + cvOperand(0) + ";");
                cvSet(0, "matval<int32>(cvm, " + std::to_string(castDraw(4)) + ")");
            } else {
                cvSet(0, "matval<int32>(cvm, " + index + ")");
            }
            break;
        }
        case 9:
        case 10: {
            // A value widened to a multi-word type compared with a constant of that type, on either side.
            static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
            const char* rel = kRel[castDraw(6)];
            std::string lhs, rhs;
            if (aCase == 10 || castDraw(3) == 0) {
                // A fixed-point value near 0 (the inputs -1, 0, 1 give -1/16, 0, 1/16), or cvf, or one over
                // the whole range, against constants on its grid, between two of its values and past its ends.
                static const char* const kW[] = {"fixpt<s, 72, -8>", "fixpt<s, 80, -4>", "fixpt<s, 96, -12>", "fixpt<s, 68, -8>"};
                static const char* const kK[] = {"0.0390625", "-0.0390625", "0.03125", "-0.03125", "0.0625", "-0.0625",
                                                 "0.08984375", "0.0", "0.5", "3.03125", "-2048.0", "2047.9375",
                                                 "2048.0", "-2048.00390625", "2047.96875", "-0.09375"};
                const std::string w = kW[castDraw(4)];
                std::string x;
                // Every program has one near 0 against a constant between two of its values.
                const bool forced = aCase == 10;
                switch (forced ? 1 : castDraw(3)) {
                case 0: x = "cvf"; break;
                case 1: x = "cast<fixpt<s, 16, -4>>(cast<double>(" + castSeed() + ") * 0.0625)"; break;
                default: x = "cast<fixpt<s, 16, -4>>(cast<double>(cv0 & 65535) * 0.0625 - 2048.0)"; break;
                }
                lhs = "cast<" + w + ">(" + x + ")";
                static const char* const kBetween[] = {"0.0390625", "-0.0390625", "0.03125", "-0.03125", "0.08984375", "-0.09375"};
                rhs = "const<" + w + ">(" + (forced ? kBetween[castDraw(6)] : kK[castDraw(16)]) + ")";
            } else {
                static const int kX[] = {0, 1, 2, 3, 4, 6};
                const CvTy& x = cvTy(kX[castDraw(6)]);
                static const char* const kW[] = {"int72", "int65", "int128", "uint72"};
                const std::string w = kW[castDraw(x.isSigned ? 3 : 4)];
                const long long hi = x.bits >= 64 ? (~0ULL >> 1) : x.isSigned ? (1LL << (x.bits - 1)) - 1 : (1LL << x.bits) - 1;
                const long long lo = x.isSigned ? -hi - 1 : 0;
                long long kv = 0;
                switch (castDraw(7)) {
                case 0: kv = hi; break;
                case 1: kv = lo; break;
                case 2: kv = hi - 1; break;
                case 3: kv = lo + 1; break;
                default: kv = castDraw(21) - 10; break;
                }
                std::string ks = std::to_string(kv);
                // Past the ends, which only the wide type holds.
                if (castDraw(4) == 0 && x.bits < 64)
                    ks = castDraw(2) ? std::to_string(hi + 1) : x.isSigned ? std::to_string(lo - 1) : "-1";
                if (w[0] == 'u' && ks[0] == '-')
                    ks = "0";
                lhs = "cast<" + w + ">(" + cvOperand(static_cast<int>(&x - kCvTypes)) + ")";
                rhs = "const<" + w + ">(" + ks + ")";
            }
            cvSet(9, castDraw(2) ? "(" + lhs + rel + rhs + ")" : "(" + rhs + rel + lhs + ")");
            break;
        }
        case 11: {
            // Integer-value checks of widened integers (of 53 or more magnitude bits, or 24 in single).
            static const int kFrom[] = {0, 5, 6, 1, 3};
            const int from = kFrom[castDraw(5)];
            if (castDraw(3) == 0)
                cvSet(8, "CORE_CHECK<single, kind=1>(cast<single>(" + cvOperand(castDraw(2) ? 1 : 0) + "))");
            else if (castDraw(4) == 0)
                cvSet(7, "CORE_CHECK<double, kind=1>(cast<double>(cv0 & 6) * 0.5)");
            else
                cvSet(7, "CORE_CHECK<double, kind=1>(cast<double>(" + cvOperand(from) + "))");
            break;
        }
        case 12: {
            // Reshaping casts of the matrix through its pointer (also after a reshape, or with the elements
            // converted), and writes through the pointer.
            if (castDraw(2))
                line("*matref<ptr<int32>>(cvp, " + std::to_string(castDraw(4)) + ") = " + cvOperand(0) + ";");
            const int e = castDraw(4);
            switch (castDraw(5)) {
            case 0: line("cvr = cast<matrix<int32, 2, 2>>(*cvp);"); break;
            case 1: line("cvr = cast<matrix<int32, 2, 2>>(cast<matrix<int32, 1, 4>>(*cvp));"); break;
            case 2: line("cvr = cast<matrix<int32, 2, 2>>(cast<matrix<int32, 4>>(cvm));"); break;
            case 3: line("cvh = cast<matrix<int16, 2, 2>>(*cvp);"); break;
            default: line("cvh = cast<matrix<int16, 2, 2>>(cast<matrix<int32, 1, 4>>(cvm));"); break;
            }
            line("cva = (cva * 31) ^ matval<int32>(cvr, " + std::to_string(e & 1) + ", " + std::to_string(e >> 1) +
                 ") ^ (cast<int32>(matval<int16>(cvh, " + std::to_string(e >> 1) + ", " + std::to_string(e & 1) + ")) * 3);");
            break;
        }
        case 13:
        case 14: {
            // A narrow result of an operation on widened values.
            static const int kNarrow[] = {1, 2, 3, 4};
            static const int kWide[] = {0, 5, 6, 1};
            const int to = kNarrow[castDraw(4)];
            int wide = kWide[castDraw(4)];
            if (wide == to)
                wide = 0;
            const std::string wn = cvTy(wide).name;
            const std::string a = "cast<" + wn + ">(" + cvOperand(castDraw(2) ? to : kNarrow[castDraw(4)]) + ")";
            const std::string b = "cast<" + wn + ">(" + cvOperand(castDraw(2) ? to : kNarrow[castDraw(4)]) + ")";
            const std::string amount = std::to_string(castDraw(3) ? castDraw(8) : castDraw(40)) + "u8";
            std::string e;
            switch (castDraw(10)) {
            case 0: e = a + " + " + b; break;
            case 1: e = a + " - " + b; break;
            case 2: e = a + " * " + b; break;
            case 3: e = a + (castDraw(2) ? " & " : castDraw(2) ? " | " : " ^ ") + b; break;
            case 4: e = a + " << " + amount; break;
            case 5: e = a + " >>> " + amount; break;
            case 6: e = "CORE_SHIFT_RIGHT_ARITH<" + wn + ">(" + a + ", " + amount + ")"; break;
            case 7: e = a + (castDraw(2) ? " / " : " % ") + cvIntLit(cvTy(wide), castDraw(2) ? 3 : cvTy(wide).isSigned ? -5 : 7); break;
            case 8: e = "-" + a; break;
            default: e = "~" + a; break;
            }
            cvSet(to, "cast<" + std::string(cvTy(to).name) + (castDraw(4) ? std::string() : cvModes()) + ">(" + e + ")");
            break;
        }
        case 16:
        case 17: {
            // Fixed-point values with fractions (negative ones too) rounded to integers, directly and through
            // double, and saturating pairs through a fixed-point type the outer one fits in.
            static const char* const kRounding[] = {"", ", zero", ", nearest", ", ceil", ", floor", ", simplest", ", round", ", convergent"};
            static const char* const kDir[] = {", ceil", ", floor", ", zero", ", simplest", ", nearest"};
            const std::string f = castDraw(2) ? "cvf" : "cvg";
            const std::string to = castDraw(2) ? "int16" : "int32";
            const int target = to == "int16" ? 1 : 0;
            // The form every program has: through double, rounded towards zero or to the simplest value.
            static const char* const kThrough[] = {", simplest", ", zero", ", simplest", ""};
            const bool forced = aCase == 17;
            switch (forced ? 1 : castDraw(5)) {
            case 0:
                line("cvf = cast<fixpt<s, 16, -4>" + std::string(castDraw(2) ? ", sat" : "") + kRounding[castDraw(8)] + ">(" +
                     (castDraw(2) ? "cast<double>(" + castSeed() + ") * 0.3125" : "cast<double>(cv0 & 255) * 0.125 - 16.0") + ");");
                line("cvg = cast<fixpt<s, 32, -8>" + std::string(castDraw(2) ? ", sat" : "") + kRounding[castDraw(8)] + ">(" +
                     (castDraw(2) ? "cvd * 0.3125" : "cast<double>(cv1) * -0.0390625") + ");");
                cvSet(0, "cast<int32>(cast<double>(cvf) * 16.0) ^ cast<int32>(cast<double>(cvg) * 256.0)");
                break;
            case 1: cvSet(target, "cast<" + to + (forced ? kThrough[castDraw(4)] : kRounding[castDraw(8)]) + ">(cast<double>(" + f + "))"); break;
            case 2: cvSet(target, "cast<" + to + (castDraw(2) ? ", sat" : "") + kRounding[castDraw(8)] + ">(" + f + ")"); break;
            default: {
                const std::string ro = kDir[castDraw(5)], ri = castDraw(3) ? ro : kDir[castDraw(5)];
                static const char* const kMid[] = {"fixpt<s, 24, -2>", "fixpt<s, 20, -4>", "fixpt<s, 40, -8>", "fixpt<s, 16, 0>"};
                cvSet(target, "cast<" + to + ", sat" + ro + ">(cast<" + kMid[castDraw(4)] + ", sat" + ri + ">(" + f + "))");
                break;
            }
            }
            break;
        }
        case 18: {
            // Pointer casts of a pointer cast, and reshapes through three shapes (one converting too).
            const int e = castDraw(4);
            switch (castDraw(4)) {
            case 0:
                cvSet(0, "matval<int32>(*cast<ptr<matrix<int32, 4>>>(cast<ptr<matrix<int32, 2, 2>>>(&cvm)), " + std::to_string(e) + ")");
                break;
            case 1:
                line("*matref<ptr<int32>>(cast<ptr<matrix<int32, 4>>>(cast<ptr<matrix<int32, 1, 4>>>(cvp)), " + std::to_string(e) + ") = " +
                     cvOperand(0) + ";");
                cvSet(0, "matval<int32>(cvm, " + std::to_string(castDraw(4)) + ")");
                break;
            case 2:
                line("cvh = cast<matrix<int16, 2, 2>>(cast<matrix<int32, 1, 4>>(cast<matrix<int32, 2, 2>>(cvm)));");
                cvSet(1, "matval<int16>(cvh, " + std::to_string(e & 1) + ", " + std::to_string(e >> 1) + ")");
                break;
            default:
                line("cvr = cast<matrix<int32, 2, 2>>(cast<matrix<int32, 4>>(cast<matrix<int32, 1, 4>>(*cvp)));");
                cvSet(0, "matval<int32>(cvr, " + std::to_string(e & 1) + ", " + std::to_string(e >> 1) + ")");
                break;
            }
            break;
        }
        case 19: {
            // A double one arm gives a widened integer and the other a fraction within that integer's
            // interval (either arm first): what the join holds is no integer, though within its bounds.
            const std::string whole = "cast<double>(cv0 & 255)", part = castDraw(2) ? "2.5" : "127.75";
            const bool wholeFirst = castDraw(2);
            line("if ((cv0 & 3) == " + std::to_string(castDraw(4)) + ") {");
            line("  cvd = " + (wholeFirst ? whole : part) + ";");
            line("} else {");
            line("  cvd = " + (wholeFirst ? part : whole) + ";");
            line("}");
            // Read rounded, by a cast or by ceil or floor: a rounding a range of integers makes needless is
            // not needless here.
            static const char* const kRounding[] = {", ceil", ", floor", ", nearest", ", round", ", convergent"};
            const int to = castDraw(2) ? 0 : 6;
            if (castDraw(3) == 0)
                cvSet(to, "cast<" + std::string(cvTy(to).name) + ">(" + (castDraw(2) ? "ceil" : "floor") + "(cvd) * 4.0)");
            else
                cvSet(to, "cast<" + std::string(cvTy(to).name) + ", sat" + kRounding[castDraw(5)] + ">(cvd)");
            break;
        }
        case 20: {
            // A variable written at every level of a nest of loops (the counters free only outside any
            // loop), read now and then after a write: each write is reached by the writes of the levels
            // around it, so the value before it is the union of a stretch of them, and a write of the
            // value it holds already is one a pass may drop.
            if (fLoopVars != 0)
                break;
            const int to = castDraw(2) ? 0 : 7;
            const std::string x = cvTy(to).var;
            auto set = [&]() {
                line(x + " = " + (to == 0 ? i32(5 + castDraw(2)) : std::string(castDraw(2) ? "5.0" : "5.5")) + ";");
                if (castDraw(2))
                    line("cva = (cva * 31) ^ " + cvFold(to) + ";");
            };
            set();
            const int depth = 2 + castDraw(3);
            for (int d = 0; d < depth; ++d) {
                const std::string i = "i" + std::to_string(d % 3);
                if (d < 3)
                    line(i + " = 0;");
                open("while (" + i + " < " + std::to_string(d < 3 ? 2 + castDraw(2) : 0) + ") {");
                if (castDraw(2))
                    set();
            }
            for (int d = depth; d-- > 0;) {
                if (d < 3)
                    line("i" + std::to_string(d) + " = i" + std::to_string(d) + " + 1;");
                close();
                set();
                if (castDraw(3) == 0)
                    set();
            }
            line("cva = (cva * 31) ^ " + cvFold(to) + ";");
            break;
        }
        default: {
            // Through bool, and from bool.
            const int o = castDraw(kCvCount);
            if (castDraw(2))
                cvSet(k, cvCast(k, cvModes(), "cast<bool>(" + cvOperand(o) + ")"));
            else
                cvSet(9, "cast<bool>(" + cvCast(castDraw(kCvCount - 1), cvModes(), cvOperand(o)) + ")");
            break;
        }
        }
        (void)t;
    }
    // A fixed-point value of -1/8 .. 1/8 widened and compared, at and or, with a constant between two of its
    // values, as <= and as >=: the constant narrowed the wrong way changes the outcome on some input.
    void castNearCompares() {
        static const char* const kW[] = {"fixpt<s, 72, -8>", "fixpt<s, 80, -4>", "fixpt<s, 96, -12>", "fixpt<s, 68, -8>"};
        static const char* const kBetween[] = {"0.0390625", "-0.0390625", "0.03125", "-0.03125", "0.08984375", "-0.09375"};
        for (const char* rel : {" <= ", " >= "}) {
            const std::string w = kW[castDraw(4)];
            const std::string lhs = "cast<" + w + ">(cast<fixpt<s, 16, -4>>(cast<double>(" + castSeed() + " % 3) * 0.0625))";
            const std::string rhs = "const<" + w + ">(" + kBetween[castDraw(6)] + ")";
            cvSet(9, castDraw(2) ? "(" + lhs + rel + rhs + ")" : "(" + rhs + rel + lhs + ")");
        }
        // A boolean widened (directly or through an integer) and compared with -1, 0, 1 or 2: once below
        // -1 (no value is), once at random.
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        static const char* const kMirror[] = {" > ", " >= ", " < ", " <= ", " == ", " != "};
        static const char* const kBoolW[] = {"int65", "int72", "int128"};
        for (int n = 0; n < 2; ++n) {
            const std::string w = kBoolW[castDraw(3)];
            std::string b = castDraw(2) ? std::string("cvb") : "cast<bool>(" + cvOperand(castDraw(7)) + ")";
            if (castDraw(2))
                b = "cast<" + std::string(cvTy(castDraw(6)).name) + ">(" + b + ")";
            const int r = n == 0 ? 0 : castDraw(6);
            const std::string x = "cast<" + w + ">(" + b + ")";
            const std::string k = "const<" + w + ">(" + std::to_string(n == 0 ? -1 : castDraw(4) - 1) + ")";
            cvSet(9, castDraw(2) ? "(" + x + kRel[r] + k + ")" : "(" + k + kMirror[r] + x + ")");
        }
    }
    void castSetup() {
        line("cva = 0;");
        line("cv0 = " + castSeed() + ";");
        for (int k = 1; k < kCvCount; ++k) {
            const CvTy& t = cvTy(k);
            if (t.kind == 3)
                line(std::string(t.var) + " = (" + castSeed() + " > " + std::to_string(castDraw(5) - 2) + ");");
            else if (t.kind == 0)
                line(std::string(t.var) + " = cast<" + t.name + ">(" + castSeed() + ");");
            else
                line(std::string(t.var) + " = cast<" + t.name + ">(" + castSeed() + ")" + (castDraw(2) ? " * " : " + ") +
                     (t.kind == 2 ? "cast<single>(" + cvDoubleLit() + ")" : cvDoubleLit()) + ";");
        }
        line("cvm = const<matrix<int32, 4>>(" + std::to_string(castDraw(600) - 300) + ", " + std::to_string(castDraw(70000) - 35000) + ", " +
             (castDraw(2) ? "2147483647" : "-2147483648") + ", " + std::to_string(castDraw(9) - 4) + ");");
        line("cvp = &cvm;");
        line("cvr = cast<matrix<int32, 2, 2>>(cvm);");
        line("cvh = cast<matrix<int16, 2, 2>>(cvm);");
        line("cvf = cast<fixpt<s, 16, -4>, sat>(cvd * 0.3125);");
        line("cvg = cast<fixpt<s, 32, -8>>(cast<double>(cv0 & 4095) * -0.0390625);");
        fCastSet = true;
        for (int n = 4 + castDraw(9); n > 0; --n)
            castStmt();
        // And in every program the forms one draw in sixteen would give rarely.
        for (const int c : {1, 3, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20})
            castStmt(c);
        castNearCompares();
    }

    int expRefDraw(int aN) { return static_cast<int>(fExpRefRng() % static_cast<std::uint64_t>(aN)); }
    std::string expandRefWhole() {
        if (expRefDraw(2))
            return "CORE_MATRIX_STATIC_EXPAND_REF<matrix<int32, 2, 2>>(m0)";
        return "CORE_DEREF<matrix<int32, 2, 2>>(CORE_MATRIX_STATIC_EXPAND_REF<ptr<matrix<int32, 2, 2>>>(&m0))";
    }
    void expandRefStmt() {
        const std::string v = "v" + std::to_string(expRefDraw(2));
        switch (expRefDraw(3)) {
        case 0: line("er0 = " + expandRefWhole() + ";"); break;
        case 1: line("*matref<ptr<int32>>(&er0, " + std::to_string(expRefDraw(4)) + ") = " + scalarFrom(fExpRefRng) + ";"); break;
        default: line(v + " = " + v + " ^ matval<int32>(er0, " + std::to_string(expRefDraw(4)) + ");"); break;
        }
    }

    int reshapeDraw(int aN) { return static_cast<int>(fReshapeRng() % static_cast<std::uint64_t>(aN)); }
    // The address of m0 seen as a vector, a row or a column of four (storage order).
    std::string reshapeRef() {
        switch (reshapeDraw(3)) {
        case 0: return "CORE_MATRIX_RESHAPE_REF<ptr<matrix<int32, 4>>>(&m0, const<matrix<int32, 1>>(4))";
        case 1: return "CORE_MATRIX_RESHAPE_REF<ptr<matrix<int32, 1, 4>>>(&m0, const<matrix<int32, 2>>(1, 4))";
        default: return "CORE_MATRIX_RESHAPE_REF<ptr<matrix<int32, 4, 1>>>(&m0, const<matrix<int32, 2>>(4, 1))";
        }
    }
    // m0 written and read through its reshaped address: by element, whole, and through p0. A pass that
    // sees no write of m0 there, or the wrong element, shows in v0, v1 or m0. Its draws are its own stream's.
    void reshaped() {
        const std::string v = "v" + std::to_string(reshapeDraw(2));
        const std::vector<const Var*> ints = int32Vars();
        const auto value = [&]() { return int32VarOrConst(ints, [&](int aN) { return reshapeDraw(aN); }, 201, -100); };
        const auto at = [&]() { return reshapeDraw(2) ? std::to_string(reshapeDraw(4)) : "(" + value() + " & 3)"; };
        const std::string ref = reshapeRef();
        // The element of a vector, of a row (0, k) or of a column (k, 0).
        const std::string sub = ref.find("1, 4>>") != std::string::npos ? "0, " + at()
                                : ref.find("4, 1>>") != std::string::npos ? at() + ", 0"
                                                                            : at();
        switch (reshapeDraw(6)) {
        case 0: line("*matref<ptr<int32>>(" + ref + ", " + sub + ") = " + value() + ";"); break;
        case 1: line(v + " = " + v + " ^ *matref<ptr<int32>>(" + ref + ", " + sub + ");"); break;
        case 2: {
            const std::string t = ref.substr(ref.find("<ptr<") + 5, ref.find(">>>") - ref.find("<ptr<") - 4);
            line("*" + ref + " = const<" + t + ">(" + i32(reshapeDraw(201) - 100) + ", " + i32(reshapeDraw(21) - 10) + ", " + i32(reshapeDraw(21) - 10) +
                 ", " + i32(reshapeDraw(21) - 10) + ");");
            break;
        }
        case 3: line(v + " = " + v + " + matval<int32>(*" + ref + ", " + sub + ");"); break;
        case 4: line("p0 = matref<ptr<int32>>(" + ref + ", " + sub + ");"); break;
        default: line("*matref<ptr<int32>>(" + ref + ", " + sub + ") = *matref<ptr<int32>>(" + reshapeRef() + ", " +
                      std::to_string(reshapeDraw(4)) + ") + 1;");
            break;
        }
    }
    int longDraw(int aN) { return static_cast<int>(fLongRng() % static_cast<std::uint64_t>(aN)); }
    // lf(a, q) -> r over int32 locals alone. Most of its tests are constant once lk's one value is folded
    // in or an operand that cancels is taken away; the dead code elimination then bypasses them with the
    // chains the pass before handed over. Every local reaches r, so a statement kept out of a way it
    // lies on, or a definition lost from the chains, shows.
    std::string longHelper() {
        static const char* const kT[] = {"lt0", "lt1", "lt2", "lt3", "lt4", "lt5"};
        const bool loops = longDraw(3) == 0, pointers = longDraw(2) == 0;
        std::string out = "  fcn lf(in a: int32, in q: ptr<int32>, out r: int32) {\n";
        for (const char* t : kT)
            out += std::string("    local ") + t + ": int32;\n";
        out += "    local lk: int32;\n    local li: int32;\n    local lm: int32;\n    local lj: int32;\n    local lp: ptr<int32>;\n";
        int indent = 2;
        const auto put = [&](const std::string& aText) { out += std::string(2 * indent, ' ') + aText + "\n"; };
        const auto local = [&]() { return std::string(kT[longDraw(6)]); };
        const auto value = [&]() {
            switch (longDraw(4)) {
            case 0: return std::to_string(longDraw(19) - 9);
            case 1: return std::string("a");
            default: return local();
            }
        };
        const auto plain = [&]() {
            static const char* const kOps[] = {" + ", " - ", " ^ ", " & ", " | "};
            put(local() + " = " + value() + kOps[longDraw(5)] + value() + ";");
        };
        const auto test = [&]() -> std::string {
            const std::string x = local();
            switch (longDraw(6)) {
            case 0: return longDraw(2) ? "1" : "0";
            case 1: return "lk == " + std::to_string(longDraw(4));
            case 2: return "lk > " + std::to_string(longDraw(4));
            case 3: return x + " > " + value();
            default: {
                const std::string forms[] = {"(" + x + " & 0) != 0", "(" + x + " - " + x + ") == 0",
                                             "(" + x + " ^ " + x + ") > " + std::to_string(longDraw(3) - 1),
                                             "(" + x + " * 0) < 1", "(" + x + " | 0) != " + x};
                return forms[longDraw(5)];
            }
            }
        };
        const std::function<void(int)> stmt = [&](int aDepth) {
            const auto arm = [&]() {
                ++indent;
                for (int n = 1 + longDraw(3); n > 0; --n)
                    stmt(aDepth + 1);
                --indent;
            };
            const int r = aDepth >= 2 ? 0 : longDraw(loops ? 10 : 9);
            if (r < 4 || (!pointers && (r == 7 || r == 8))) {
                plain();
            } else if (r < 6) {
                put("if (" + test() + ") {");
                arm();
                if (longDraw(2)) {
                    put("} else {");
                    arm();
                }
                put("}");
            } else if (r == 6) {
                const std::string c = aDepth == 0 ? "li" : "lm";
                put(c + " = 0;");
                put("while (" + c + " < 3) {");
                arm();
                ++indent;
                put(c + " = " + c + " + 1;");
                --indent;
                put("}");
            } else {
                put("if (" + test() + ") {");
                ++indent;
                if (r == 7) {
                    put("lp = &" + local() + ";");
                    put("*lp = " + value() + ";");
                } else if (r == 8) {
                    put(local() + " = *q ^ " + value() + ";");
                } else {
                    put("for (lj = 0 : 1 : 2) {");
                    ++indent;
                    plain();
                    --indent;
                    put("}");
                }
                --indent;
                put("}");
            }
        };
        for (const char* t : kT)
            put(std::string(t) + " = " + std::to_string(longDraw(11) - 5) + ";");
        put("lk = " + std::to_string(longDraw(4)) + ";");
        put("li = 0;");
        put("lm = 0;");
        put("lj = 0;");
        for (int n = 90 + longDraw(70); n > 0; --n)
            stmt(0);
        put("r = lt0 ^ lt1 ^ lt2 ^ lt3 ^ lt4 ^ lt5 ^ lk ^ li ^ lm ^ lj;");
        return out + "  }\n";
    }
    int foldDraw(int aN) { return static_cast<int>(fFoldRng() % static_cast<std::uint64_t>(aN)); }
    // lg(a, q) -> r over int32 locals alone, for what the folding and the dead code elimination do one
    // step after another. gk and gb are set once, so the folding makes their reads constants: tests on gk
    // and loop bounds of gb become literal. Chains gd0 -> gd1 -> gd2 -> gd3 die link by link, wholly, but
    // for a middle link that a live local (or a call with effects in its statement) takes, or behind a
    // test that becomes false; one between two tests empties its block. Loops nest to four
    // deep (gc0..gc3 by depth, so each ends). gn is a masked value, compared in nested tests that narrow it. The live
    // locals (gt*, gc*, gn) reach r; a chain reaches it only through them.
    std::string foldHelper() {
        static const char* const kT[] = {"gt0", "gt1", "gt2", "gt3"};
        const int k = foldDraw(4), bound = foldDraw(4), mask = 7 + 8 * foldDraw(2);
        std::string out = "  fcn lg(in a: int32, in q: ptr<int32>, out r: int32) {\n";
        for (const char* t : kT)
            out += std::string("    local ") + t + ": int32;\n";
        out += "    local gd0: int32;\n    local gd1: int32;\n    local gd2: int32;\n    local gd3: int32;\n"
               "    local gk: int32;\n    local gb: int32;\n    local gn: int32;\n";
        for (int d = 0; d < 4; ++d)
            out += "    local gc" + std::to_string(d) + ": int32;\n";
        int indent = 2;
        const auto put = [&](const std::string& aText) { out += std::string(2 * indent, ' ') + aText + "\n"; };
        const auto local = [&]() { return std::string(kT[foldDraw(4)]); };
        const auto value = [&]() {
            switch (foldDraw(6)) {
            case 0: return std::to_string(foldDraw(19) - 9);
            case 1: return std::string("a");
            case 2: return std::string("gn");
            default: return local();
            }
        };
        static const char* const kOps[] = {" + ", " - ", " ^ ", " & ", " | "};
        const auto op = [&]() { return std::string(kOps[foldDraw(5)]); };
        const auto plain = [&]() { put(local() + " = " + value() + op() + value() + ";"); };
        // A value some ten operations deep over gk, whose constant part the folding replaces at once: the
        // read of gk then lies far below the root that goes (over a, the tree stays).
        const auto deep = [&]() {
            std::string e = foldDraw(2) ? "gk" : "a";
            for (int d = 9 + foldDraw(4); d > 0; --d)
                e = "(" + e + op() + std::to_string(1 + foldDraw(7)) + ")";
            put(local() + " = " + e + op() + value() + ";");
        };
        // A test the folding of gk or the range of gn decides, or one on the run's values.
        const auto test = [&]() -> std::string {
            switch (foldDraw(8)) {
            case 0: return "gk == " + std::to_string(foldDraw(4));
            case 1: return "gk != " + std::to_string(foldDraw(4));
            case 2:
            case 3:
            case 4: {
                // Nested in each other, these narrow gn arm by arm: an inner one the outer ones decide.
                static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
                return "gn" + std::string(kRel[foldDraw(6)]) + std::to_string(foldDraw(mask + 3) - 1);
            }
            case 5: return "gk + gb > " + std::to_string(foldDraw(7));
            default: return local() + " > " + value();
            }
        };
        // A chain of two to four links; what becomes of its end. A comment among the links stays in
        // their block, or goes with it where the folds empty it.
        const auto chain = [&]() {
            const int links = 2 + foldDraw(3);
            const int comment = foldDraw(2) == 0 ? 1 + foldDraw(links - 1) : -1;
            put("gd0 = " + value() + op() + value() + ";");
            for (int l = 1; l < links; ++l) {
                if (l == comment)
                    put("comment \"gd\";");
                put("gd" + std::to_string(l) + " = gd" + std::to_string(l - 1) + op() +
                    (foldDraw(2) ? "gd" + std::to_string(foldDraw(l)) : value()) + ";");
            }
            const std::string end = "gd" + std::to_string(links - 1);
            switch (foldDraw(5)) {
            case 0: break; // dead from its end
            case 1: {      // a middle link lives, now and then only as the argument of a call with effects
                const std::string middle = "gd" + std::to_string(foldDraw(links - 1));
                const bool effect = on(kEffects) && foldDraw(3) == 0;
                put(local() + " = " + local() + " ^ " + (effect ? "(bump(" + middle + ") + 1)" : middle) + ";");
                break;
            }
            case 2: // the end lives on one side of a test the folding decides
                put("if (gk == " + std::to_string(foldDraw(4)) + ") {");
                put("  " + local() + " = " + end + ";");
                put("}");
                break;
            case 3: // overwritten before any read
                put(end + " = " + value() + ";");
                break;
            default: put(local() + " = " + end + op() + value() + ";");
            }
        };
        const std::function<void(int, int)> stmt = [&](int aDepth, int aLoops) {
            const auto arm = [&](int aInner) {
                ++indent;
                for (int n = 1 + foldDraw(2); n > 0; --n)
                    stmt(aDepth + 1, aInner);
                --indent;
            };
            const int r = aDepth >= 4 ? foldDraw(9) : foldDraw(16);
            if (r < 6 || r == 15) {
                if (foldDraw(8) == 0)
                    deep();
                else
                    plain();
            } else if (r < 9) {
                chain();
            } else if (r < 12) {
                put("if (" + test() + ") {");
                arm(aLoops);
                if (foldDraw(2)) {
                    put("} else {");
                    arm(aLoops);
                }
                put("}");
            } else if (aLoops < 4) {
                // A loop at the next free counter: its bound or test a constant once gb or gk is folded in.
                const std::string c = "gc" + std::to_string(aLoops);
                put(c + " = 0;");
                const int kind = foldDraw(4);
                switch (kind) {
                case 0: put("for (" + c + " = 0 : 1 : gb - 1) {"); break;
                case 1: put("while (" + c + " < gb) {"); break;
                case 2:
                    put("while ((" + c + " < 2) && (gk " + (foldDraw(2) ? "<" : ">") + " " + std::to_string(foldDraw(4)) + ")) {");
                    break;
                default: put("while (" + c + " < gb + ((" + local() + " - gn) * 0)) {");
                }
                arm(aLoops + 1);
                ++indent;
                if (kind != 0)
                    put(c + " = " + c + " + 1;");
                --indent;
                put("}");
                // A counted loop's index is not read after it: the loop may not run.
                if (kind == 0)
                    put(c + " = gb;");
            } else {
                chain();
            }
        };
        for (const char* t : kT)
            put(std::string(t) + " = " + std::to_string(foldDraw(11) - 5) + ";");
        put("gk = " + std::to_string(k) + ";");
        put("gb = " + std::to_string(bound) + ";");
        put("gn = a & " + std::to_string(mask) + ";");
        for (int d = 0; d < 4; ++d)
            put("gc" + std::to_string(d) + " = 0;");
        for (int n = 25 + foldDraw(25); n > 0; --n)
            stmt(0, 0);
        put("r = gt0 ^ gt1 ^ gt2 ^ gt3 ^ gn ^ gc0 ^ gc1 ^ gc2 ^ gc3 ^ *q;");
        return out + "  }\n";
    }
    int pcDraw(int aN) { return static_cast<int>(fPcRng() % static_cast<std::uint64_t>(aN)); }
    // lc(a, q) -> r: copies of a pointer whose value (not what it points to) is read after them, so that
    // the copy propagation puts the source in for the copy there and the statement reads another
    // variable than it did. Reads of the source beside them make it a variable the availability
    // analyses track. The pointer is set on two ways (q, or the address of a local), so it is no copy
    // itself; what it points to is read and written through both names.
    std::string ptrCopyHelper() {
        std::string out = "  fcn lc(in a: int32, in q: ptr<int32>, out r: int32) {\n"
                          "    local c0: ptr<int32>;\n    local c1: ptr<int32>;\n    local c2: ptr<int32>;\n"
                          "    local b0: bool;\n    local b1: bool;\n    local t0: int32;\n    local t1: int32;\n";
        const auto put = [&](const std::string& aText) { out += "    " + aText + "\n"; };
        const auto k = [&]() { return std::to_string(pcDraw(7) - 3); };
        const auto target = [&]() { return std::string(pcDraw(2) ? "q" : "&t1"); };
        put("t1 = a;");
        put("t0 = a + " + k() + ";");
        put("if (a > " + k() + ") {");
        put("  c0 = q;");
        put("} else {");
        put("  c0 = &t1;");
        put("}");
        for (int n = 1 + pcDraw(3); n > 0; --n) {
            put("c1 = c0;");
            if (pcDraw(3) == 0)
                put("c2 = c1;");
            const char* const from = pcDraw(2) ? "c1" : "c0";
            // The exchanged read, and a read of the source before or after it.
            const std::string rel = pcDraw(2) ? " == " : " != ";
            const bool otherFirst = pcDraw(2) == 0;
            if (otherFirst)
                put(std::string("b0 = c0") + rel + target() + ";");
            put(std::string("b1 = ") + from + rel + target() + ";");
            if (!otherFirst)
                put(std::string("b0 = c0") + rel + target() + ";");
            put("if (b1) {");
            put("  t0 = t0 + " + k() + ";");
            put("}");
            switch (pcDraw(3)) {
            case 0: put("*c1 = *c1 + " + k() + ";"); break;
            case 1: put("t0 = t0 ^ *" + std::string(pcDraw(2) ? "c1" : "c0") + ";"); break;
            default: put("c0 = c1;");
            }
            put("if (b0) {");
            put("  t0 = t0 * " + std::to_string(2 + pcDraw(3)) + ";");
            put("}");
        }
        put("r = t0 ^ t1 ^ *c0;");
        return out + "  }\n";
    }
    int textDraw(int aN) { return static_cast<int>(fTextRng() % static_cast<std::uint64_t>(aN)); }
    int nestDraw(int aN) { return static_cast<int>(fNestRng() % static_cast<std::uint64_t>(aN)); }
    std::string nestConst() {
        std::string k = "const<" KRAV_FUZZ_NESTED ">(";
        for (int r = 0; r < 2; ++r)
            k += std::string(r ? ", (" : "(") + i32(nestDraw(201) - 100) + ", " + i32(nestDraw(201) - 100) + ")";
        return k + ")";
    }
    // mm0 written and read by element, by row (a whole inner matrix, also into mrd), whole, and through
    // the helpers: a pass that takes a row or an element of it for the whole, or a row's address for the
    // matrix's, shows in v0 or v1. Its draws are its own stream's.
    void nested() {
        const std::string v = "v" + std::to_string(nestDraw(2));
        const std::vector<const Var*> ints = int32Vars();
        const auto value = [&]() { return int32VarOrConst(ints, [&](int aN) { return nestDraw(aN); }, 11, -5); };
        const auto sub = [&]() { return nestDraw(3) ? std::to_string(nestDraw(2)) : "(" + value() + " & 1)"; };
        const std::string row = sub();
        switch (nestDraw(10)) {
        case 0: line("*matref<ptr<int32>>(matref<ptr<matrix<int32, 2>>>(&mm0, " + row + "), " + sub() + ") = " + value() + ";"); break;
        case 1: line(v + " = " + v + " ^ matval<int32>(matval<matrix<int32, 2>>(mm0, " + row + "), " + sub() + ");"); break;
        case 2: line(v + " = " + v + " + *matref<ptr<int32>>(matref<ptr<matrix<int32, 2>>>(&mm0, " + row + "), " + sub() + ");"); break;
        case 3: line("*matref<ptr<matrix<int32, 2>>>(&mm0, " + row + ") = matval<matrix<int32, 2>>(mm0, " + sub() + ");"); break;
        case 4: line("mm0 = " + nestConst() + ";"); break;
        case 5: line("mm0 = nsw(mm0);"); break;
        case 6: line(v + " = " + v + " ^ nwr(mm0, " + value() + ");"); break;
        case 7:
            // A row given to the vector reader by value.
            if (on(kByRef)) {
                line(v + " = " + v + " ^ mrd(matval<matrix<int32, 2>>(mm0, " + row + "), " + value() + ");");
                break;
            }
            [[fallthrough]];
        default: line(v + " = " + v + " ^ nrd(mm0, " + value() + ");"); break;
        }
    }
    int openDraw(int aN) { return static_cast<int>(fOpenRng() % static_cast<std::uint64_t>(aN)); }
    std::string openConst() {
        std::string k = "const<matrix<int32, 3>>(";
        for (int e = 0; e < 3; ++e)
            k += (e ? ", " : "") + i32(openDraw(2001) - 1000);
        return k + ")";
    }
    // o0 (or m0) read whole through a cast of its address to a vector of open length: into ov, or an
    // element of it; now and then o0 is set again, whole or one element. A pass that puts o0's constant
    // in place of the read must give it the read's type.
    void openRead() {
        const std::string v = "v" + std::to_string(openDraw(2));
        const std::string m = openDraw(4) ? "o0" : "m0";
        const std::string read = "*cast<ptr<matrix<int32, ?, 1>>>(&" + m + ")";
        const std::vector<const Var*> ints = int32Vars();
        const std::string k = !ints.empty() && openDraw(3)
                                  ? ints[static_cast<std::size_t>(openDraw(static_cast<int>(ints.size())))]->name
                                  : i32(openDraw(7) - 3);
        switch (openDraw(6)) {
        case 0: line("o0 = " + openConst() + ";"); break;
        case 1: line("*matref<ptr<int32>>(&o0, " + std::to_string(openDraw(3)) + ") = " + k + ";"); break;
        case 2: line(v + " = " + v + " + matval<int32>(" + read + ", " + std::to_string(openDraw(2)) + ");"); break;
        case 3:
            // The value itself seen with an open length: a pass that must give it an address copies it.
            line(v + " = " + v + " ^ ov(cast<matrix<int32, ?, 1>>(" + (openDraw(2) ? std::string("o0") : openConst()) + "), " + k + ");");
            break;
        default: line(v + " = " + v + " ^ ov(" + read + ", " + k + ");"); break;
        }
    }

    // The variables of type int32 in scope, in the order they were declared.
    std::vector<const Var*> int32Vars() const {
        std::vector<const Var*> ints;
        for (const Var& x : fVars)
            if (x.ty == &kInt32)
                ints.push_back(&x);
        return ints;
    }
    // Two times in three (when there is one) a variable of aInts, else a constant of [aLow, aLow + aSpan),
    // each drawn by aDraw.
    template <class Draw>
    std::string int32VarOrConst(const std::vector<const Var*>& aInts, Draw aDraw, int aSpan, int aLow) {
        if (!aInts.empty() && aDraw(3))
            return aInts[static_cast<std::size_t>(aDraw(static_cast<int>(aInts.size())))]->name;
        return i32(aDraw(aSpan) + aLow);
    }

    int effDraw(int aN) { return static_cast<int>(fEffRng() % static_cast<std::uint64_t>(aN)); }
    // aExpr (an int32) as it is most of the time, else with a call of bump added before or after it (in
    // conditions and lazy operands too: how often it runs shows in ge).
    std::string effects(const Ty& aTy, const std::string& aExpr) {
        if (!on(kEffects) || !fCalls || &aTy != &kInt32 || effDraw(100) >= 8)
            return aExpr;
        const std::string call = "bump(" + (effDraw(3) ? std::to_string(effDraw(7) - 3) : aExpr) + ")";
        return effDraw(2) ? "(" + call + " + " + aExpr + ")" : "(" + aExpr + " + " + call + ")";
    }

    int wideDraw(int aN) { return static_cast<int>(fWideRng() % static_cast<std::uint64_t>(aN)); }
    // aExpr (an integer of type aTy) as it is most of the time, else widened to int64 or uint64, combined
    // with a constant beyond 32 bits (or shifted, divided, added or multiplied with saturation) and cast
    // back: folding and ranges of 64-bit values show in the low bits that remain.
    std::string wide(const Ty& aTy, const std::string& aExpr) {
        if (!on(kWide))
            return aExpr;
        if (const int d = wideDraw(100); d >= 12)
            return d < 24 ? oddWidth(aTy, aExpr) : aExpr;
        const bool sgn = wideDraw(2) == 0;
        const std::string t = sgn ? "int64" : "uint64", sfx = sgn ? "i64" : "u64";
        static const char* const kBig[] = {"9223372036854775807", "4294967296", "6442450941", "3",
                                           "2147483648", "1099511627775", "4611686018427387905", "81985529216486895"};
        std::string k = std::string(kBig[wideDraw(8)]) + sfx;
        if (sgn && wideDraw(3) == 0)
            k = "(-" + k + ")";
        if (!sgn && wideDraw(3) == 0)
            k = "18446744073709551615u64";
        const std::string a = "cast<" + t + ">(" + aExpr + ")";
        std::string e;
        static const char* const kReal[] = {"0.1", "1.1", "16777217.0", "3.3", "-2.5e-7", "1e10"};
        switch (wideDraw(10)) {
        case 9: // through single precision, whose rounding shows in the integer
            return "cast<" + std::string(aTy.name) + ">(cast<single>(" + aExpr + ")" + (wideDraw(2) ? " * " : " + ") +
                   "cast<single>(" + kReal[wideDraw(6)] + "))";
        case 0: e = "(" + a + " + " + k + ")"; break;
        case 1: e = "(" + a + " - " + k + ")"; break;
        case 2: e = "(" + a + " * " + k + ")"; break;
        case 3: e = "(" + a + (wideDraw(2) ? " ^ " : " & ") + k + ")"; break;
        case 4: e = "(" + a + (wideDraw(2) ? " << " : " >>> ") + std::to_string(wideDraw(64)) + sfx + ")"; break;
        case 5: e = "CORE_SHIFT_RIGHT_ARITH<" + t + ">(" + a + " * " + k + ", " + std::to_string(wideDraw(64)) + sfx + ")"; break;
        case 6: e = "CORE_ADD<" + t + ", sat>(" + a + " * 4294967296" + sfx + ", " + k + ")"; break;
        case 7: e = "CORE_MUL<" + t + ", sat>(" + a + ", " + k + ")"; break;
        default: // a divisor neither 0 nor -1
            e = "((" + a + " * " + k + ")" + (wideDraw(2) ? " / " : " % ") + std::to_string(2 + wideDraw(1000)) + sfx + ")";
            break;
        }
        // Now and then the high half: what lies beyond 32 bits reaches the result.
        if (wideDraw(3) == 0)
            e = "(" + e + " >>> 32" + sfx + ")";
        return "cast<" + std::string(aTy.name) + ">(" + e + ")";
    }

    // aExpr (an integer of type aTy) taken through an integer of a width no C type has (2 to 63 bits),
    // combined there with a constant or a tree of constants (wrapping, saturating, shifted up to past
    // the width: what folding computes on host integers) and cast back.
    std::string oddWidth(const Ty& aTy, const std::string& aExpr) {
        static const int kBits[] = {2, 3, 5, 7, 12, 17, 24, 31, 33, 48, 63};
        const int bits = kBits[wideDraw(11)];
        const bool sgn = wideDraw(2) == 0;
        const std::string t = std::string(sgn ? "int" : "uint") + std::to_string(bits);
        const long long maxv = sgn ? static_cast<long long>((1ULL << (bits - 1)) - 1) : static_cast<long long>((1ULL << bits) - 1);
        const long long minv = sgn ? -maxv - 1 : 0;
        auto constant = [&]() {
            long long v;
            switch (wideDraw(5)) {
            case 0: v = maxv; break;
            case 1: v = minv; break;
            case 2: v = wideDraw(2) ? 1 : (sgn ? -1 : 0); break;
            default:
                v = static_cast<long long>(static_cast<unsigned long long>(minv) +
                                           fWideRng() % (static_cast<unsigned long long>(maxv - minv) + 1));
                break;
            }
            return "const<" + t + ">(" + std::to_string(v) + ")";
        };
        static const char* const kOps[] = {"CORE_ADD", "CORE_MINUS", "CORE_MUL", "CORE_BIT_AND", "CORE_BIT_OR", "CORE_BIT_XOR"};
        auto op = [&](const std::string& aA, const std::string& aB) {
            const std::string amount = std::to_string(wideDraw(bits + 2)) + "u8";
            switch (const int o = wideDraw(12); o) {
            case 9: return "CORE_SHIFT_LEFT<" + t + ">(" + aA + ", " + amount + ")";
            case 10: return "CORE_SHIFT_RIGHT_LOGICAL<" + t + ">(" + aA + ", " + amount + ")";
            case 11: return "CORE_SHIFT_RIGHT_ARITH<" + t + ">(" + aA + ", " + amount + ")";
            default: return std::string(kOps[o % 6]) + "<" + t + (o >= 6 ? ", sat" : "") + ">(" + aA + ", " + aB + ")";
            }
        };
        // At least one operation on constants alone: a tree that folding computes.
        std::string k = constant();
        for (int n = 1 + wideDraw(2); n > 0; --n)
            k = op(k, constant());
        return "cast<" + std::string(aTy.name) + ">(" + op("cast<" + t + ">(" + aExpr + ")", k) + ")";
    }

    // aExpr (a double) as it is most of the time, else computed in single precision with a second value
    // and widened back: a fold in double precision gives other low bits.
    std::string single(const std::string& aExpr) {
        if (!on(kWide) || wideDraw(100) >= 20)
            return aExpr;
        static const char* const kOther[] = {"0.1", "1e-3", "16777217.0", "3.0", "-0.0", "1e30", "1e39", "0.0", "1.1", "-2.5e-7"};
        static const char* const kOps[] = {" + ", " - ", " * ", " / "};
        // Now and then of constants only, which folding computes.
        const std::string e = wideDraw(3) == 0 ? std::string(kOther[wideDraw(10)]) : aExpr;
        return "cast<double>(cast<single>(" + e + ")" + kOps[wideDraw(4)] + "cast<single>(" + kOther[wideDraw(10)] + "))";
    }

    bool partChance(int aPercent) { return static_cast<int>(fPartRng() % 100) < aPercent; }
    // Element aIndex of the int32 matrix aMat, by value or through the matrix's address: a pass that
    // tracks the matrix as a value must see the second as a read of it too.
    std::string element(const std::string& aMat, const std::string& aIndex) {
        if (on(kPartReads) && partChance(50))
            return "*matref<ptr<int32>>(&" + aMat + ", " + aIndex + ")";
        return "matval<int32>(" + aMat + ", " + aIndex + ")";
    }

    bool mathChance(int aPercent) { return static_cast<int>(fMathRng() % 100) < aPercent; }

    // aExpr (a double) as it is most of the time, else under a math function, divided, or as one operand
    // of a binary function whose other operand is a double variable in scope or a constant whose sign,
    // zero or size matters.
    std::string math(const std::string& aExpr) {
        if (!on(kMath) || !mathChance(60))
            return aExpr;
        static const char* const kUnary[] = {"sqrt", "floor", "ceil", "round", "fix", "fabs", "sign"};
        static const char* const kBinary[] = {"copysign", "min", "max", "fmod", "rem", "hypot", "/"};
        static const char* const kOther[] = {"0.0", "-0.0", "1.0", "-2.5", "3.0", "1e300"};
        const auto draw = [this](int aN) { return static_cast<int>(fMathRng() % static_cast<std::uint64_t>(aN)); };
        // Now and then of constants only, so that the range analysis knows the one value.
        const bool constant = draw(3) == 0;
        const std::string e = constant ? std::string(kOther[draw(6)]) : aExpr;
        if (draw(3) == 0)
            return std::string(kUnary[draw(7)]) + "(" + e + ")";
        std::vector<const Var*> doubles;
        for (const Var& v : fVars)
            if (v.ty == &kDouble)
                doubles.push_back(&v);
        const std::string other = !constant && !doubles.empty() && draw(2) == 0
                                      ? doubles[static_cast<std::size_t>(draw(static_cast<int>(doubles.size())))]->name
                                      : std::string(kOther[draw(6)]);
        const bool swap = draw(2) == 0;
        const std::string a = swap ? other : e, b = swap ? e : other;
        const char* f = kBinary[draw(7)];
        if (f[0] == '/')
            return "(" + a + " / " + b + ")";
        return std::string(f) + "(" + a + ", " + b + ")";
    }

    // A check the value always passes: integer, pass-through, not-NaN, or bounds of the whole type.
    std::string check(const Ty& aTy, int aDepth) {
        const std::string operand = expr(aTy, aDepth - 1);
        const std::string head = "CORE_CHECK<" + std::string(aTy.name);
        switch (pick(4)) {
        case 0: return head + ", kind=1>(" + operand + ")";
        case 1: return head + ", kind=2>(" + operand + ")";
        case 2: return head + ", kind=3>(" + operand + ")";
        default: {
            const long long hi = aTy.isSigned ? (1LL << (aTy.bits - 1)) - 1 : (1LL << aTy.bits) - 1;
            const long long lo = aTy.isSigned ? -hi - 1 : 0;
            return head + ", lo=" + std::to_string(lo) + ", hi=" + std::to_string(hi) + ">(" + operand + ")";
        }
        }
    }

    // An element number of m0: a constant or a value kept in range.
    std::string index() {
        if (on(kAffine) && !fCounted.empty() && chance(40)) {
            // An affine function of a loop index whose values all stay within the matrix: shifted
            // (i + c) or reflected (c - i), for the dependence tests.
            const CountedIndex& c = fCounted[pick(static_cast<int>(fCounted.size()))];
            const long long span = c.hi - c.lo;
            if (span <= 3 && c.lo > -100 && c.hi < 100) { // the constants stay small
                const long long d = pick(static_cast<int>(4 - span));
                return chance(50) ? "(" + c.name + " + " + i32(d - c.lo) + ")" : "(" + i32(d + c.hi) + " - " + c.name + ")";
            }
        }
        if (chance(50))
            return std::to_string(pick(4));
        return "(" + expr(kInt32, 1) + " & 3)";
    }

    std::string compare(int aDepth) {
        static const char* const kRel[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        if (fEnumOn && chance(12))
            return "(" + enumExpr(aDepth - 1) + (chance(60) ? " == " : " != ") + enumExpr(aDepth - 1) + ")";
        const Ty* t = pick(5) == 0 ? &kDouble : intType();
        return "(" + expr(*t, aDepth - 1) + kRel[pick(6)] + expr(*t, aDepth - 1) + ")";
    }

    std::mt19937_64 fRng;
    // The struct calls draw from a stream of their own, so that the rest of a seed's function stays.
    std::mt19937_64 fByRefRng;
    // So do the math wrappers.
    std::mt19937_64 fMathRng;
    // And the choice between reading a part by value or through its address.
    std::mt19937_64 fPartRng;
    // And the wide and single-precision detours.
    std::mt19937_64 fWideRng;
    // And the calls with effects and the comments.
    std::mt19937_64 fEffRng;
    // And the reads through a cast to a vector of open length.
    std::mt19937_64 fOpenRng;
    std::mt19937_64 fNestRng;
    // Which loop never ends behind its guard: its own stream, so that the counted ones keep their draws.
    std::mt19937_64 fForeverRng;
    // The initialisation statements, the writes and reads through a reshaped address, the directive texts
    // and the classifiers of parallel loops: each its own stream, so that the rest of a seed's function stays.
    std::mt19937_64 fInitRng;
    std::mt19937_64 fReshapeRng;
    std::mt19937_64 fTextRng;
    std::mt19937_64 fClassifyRng;
    // The complex values, concatenations, transposes and expansions: each its own stream too.
    std::mt19937_64 fCplxRng;
    std::mt19937_64 fCatRng;
    std::mt19937_64 fTransRng;
    std::mt19937_64 fExpandRng;
    // The element-wise calls, the complex pointers and the static expand references.
    std::mt19937_64 fEwRng;
    std::mt19937_64 fCplxPtrRng;
    std::mt19937_64 fExpRefRng;
    std::mt19937_64 fOvfRng;
    std::mt19937_64 fFixRng;
    std::mt19937_64 fStRng;
    std::mt19937_64 fIxRng[2]; // the integral fixed-point locals, the odd-width ones
    std::mt19937_64 fInRng;    // the intrinsics
    std::mt19937_64 fAlgRng;   // the algebraic forms
    std::mt19937_64 fChainRng; // the chains of temporaries
    std::mt19937_64 fCastRng;  // the casts
    std::mt19937_64 fLongRng;  // the long helper
    std::mt19937_64 fFoldRng;  // the folding helper
    std::mt19937_64 fPcRng;    // the pointer copies' helper
    std::uint64_t fFeatures;
    std::string fBody;
    std::vector<Var> fVars;    // readable now
    std::pair<std::string, std::string> fLastCopy; // destination and source of the last copy
    bool fOutEarly = false;    // the output is written first and then used like a local
    std::vector<Var> fLocals;  // writable
    std::vector<Var> fParams;  // the inputs that may be written
    std::vector<Var> fIdxRead; // loop indices a finished counted loop left defined
    struct CountedIndex {
        std::string name;
        long long lo, hi; // the values the index takes lie between these
    };
    std::vector<CountedIndex> fCounted; // the counted loops around the current statement
    long long fRangeLo = 0, fRangeHi = 0; // of the last range made
    std::string fEnum;         // the enumeration's type text
    std::vector<std::string> fEnumNames;
    Var fOut;
    int fIndent = 0;
    int fLoopVars = 0;
    bool fForeverNested = false; // the function starts with a nest whose inner loop never ends
    int fNext = 0;
    int fBudget = 0;
    int fLazy = 0;            // inside operands that only some runs evaluate
    bool fCalls = false;
    bool fAddressed = false; // p0, s0 and m0 are set and may be read
    int fDynRows = 0;        // rows of d0 in use (0: no dynamic matrix)
    bool fForever = false;   // a loop that never ends is still to come
    bool fEarly = false;     // the early return is made
    bool fEnumOn = false;    // e0 is set and may be read
    bool fNestOn = false;    // mm0 is set and may be read and written
    bool fOpenOn = false;    // o0 is set and may be read through the open cast
    bool fEwSet = false;     // ew0 and ewv0 are set and may be read
    bool fEwOn = false;      // this seed's functions hold element-wise calls
    bool fLongOn = false;    // this seed's f calls the long helper
    bool fFoldOn = false;    // this seed's f calls the folding helper
    bool fPcOn = false;      // this seed's f calls the pointer copies' helper
    bool fFixSet = false;    // the fixed-point locals are set and may be read
    bool fStSet = false;     // sn0, sn1 and pi0 are set and may be read
    bool fIxSet[2] = {false, false}; // the integral fixed-point (0) or odd-width (1) locals are set
    bool fInSet = false;     // ia0, ie0 and is0 are set and may be read
    bool fAlgSet = false;    // al0..al3 and ab0 are set and may be read
    bool fChainSet = false;  // ch0 and ch1 are set and may be read
    bool fCastSet = false;   // the cast locals (cv0.., cva, cvm, cvp) are set and may be read
    bool fAlgForce = false;  // the wrapper draws a form whatever its rate
    int fPar = 0;            // parallel loops around the current statement
};

} // namespace

std::uint64_t featureByName(const std::string& aName) {
    for (const FeatureName& f : kFeatureNames)
        if (aName == f.name)
            return f.bit;
    return 0;
}

std::string featureNames() {
    std::string out;
    for (const FeatureName& f : kFeatureNames)
        out += (out.empty() ? "" : ",") + std::string(f.name);
    return out;
}

std::string randomFunctionText(std::uint64_t aSeed, std::uint64_t aFeatures) { return Gen(aSeed, aFeatures).text(); }

} // namespace krav_fuzz
