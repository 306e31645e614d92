#pragma once
// Pre-decoded statements for the run loop. A statement whose whole tree is scalar arithmetic, casts
// and comparisons on integers that fit a signed 64-bit word, doubles and booleans held in variable
// cells and constants (an assignment to a cell or a conditional jump) is decoded once per function,
// on its first call, into a tree of nodes with direct handler pointers. Such a statement computes in
// host registers and allocates nothing. A handler gives up (returns false or null) before it has
// changed anything whenever the result needs more than plain host arithmetic (an integer result out of
// its type's range, a NaN in a comparison, a null cell); the run loop then evaluates the statement
// through the general evaluator, which reports or rounds exactly as it always does.

#include <cstdint>

#include "fxp/mathmode.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "voxr/base/mempool.hpp"

namespace CGI {

class Function;
class PointerConst;

namespace Fast {

union Scalar {
    std::int64_t fI;
    double fD;
};

struct Expr;
using ExprFn = bool (*)(const Expr* aExpr, Scalar& aOut);

// How a binary operator's handler reads an operand: the common leaves in place, others by a call.
enum class Leaf : std::uint8_t { Call, ConstI32, ConstU32, CellI32, CellU32, ConstF64, CellF64 };
// A binary operator node's class and operator, from which a statement picks a handler that does both.
enum class Class : std::uint8_t { None, IntBinary, IntCompare, DoubleBinary, DoubleCompare };
enum class Op : std::uint8_t { Add, Minus, Mul, And, Or, Xor, Eq, Ne, Lt, Le, Gt, Ge };

struct Expr {
    ExprFn fFn;
    const Expr* fA;
    const Expr* fB;
    // Leaves: the constant's bytes or the variable's cell (its storage moves with the call frames).
    const void* fData;
    const PointerConst* fCell;
    // Integer results: the range of the result type.
    std::int64_t fLo;
    std::int64_t fHi;
    Leaf fLeaf;
    Class fClass;
    Op fOp;
};

struct Stmt;
// The next statement, or null when the statement must go through the general evaluator.
using StmtFn = const Instr* (*)(const Stmt* aStmt);

struct Stmt {
    StmtFn fFn;
    const Expr* fExpr;
    const PointerConst* fCell;
    const Instr* fNext;
    // The label operands of a conditional jump.
    const Instr* fWhenZero;
    const Instr* fWhenNonZero;
    FXP::MathMode fMode;
};

// One entry per instruction of a body; null entries run through the general evaluator.
struct Code {
    const Instr* fInstrs;
    std::uint32_t fSize;
    const Stmt** fStmts;
};

// Decodes aNum instructions at aCode into aPool.
Code* decode(MemPool* aPool, const Instr* aCode, std::uint32_t aNum);

} // namespace Fast
} // namespace CGI
