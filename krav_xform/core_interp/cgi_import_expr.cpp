// Import of single statements and expression trees: one instruction tree per CFG node, dispatched on
// the IR's core operation. Constructs that are wrong only when run become abort instructions.

#include <cstdio>
#include <cstring>

#include "kq/feature.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CGI {

namespace {

constexpr const char* kFile = "krav_xform/core_interp/cgi_import";

// Literal text that holds only compiler directives ("#pragma" lines, continued with a backslash) and
// block braces: run on one thread it does nothing. Any other text is code the interpreter cannot run.
bool isDirectiveText(const char* aText) {
    // Null text is no directive, so the caller aborts on it; empty text never enters the loop and
    // is accepted.
    if (!aText)
        return false;
    bool continued = false;
    for (const char* line = aText; *line;) {
        const char* end = std::strchr(line, '\n');
        const std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        std::size_t k = 0;
        while (k < len && (line[k] == ' ' || line[k] == '\t'))
            ++k;
        // The length test comes first so that a short line is not compared beyond its end; k never
        // exceeds len, so the unsigned difference cannot wrap.
        const bool pragma = continued || (len - k >= 7 && std::strncmp(line + k, "#pragma", 7) == 0);
        if (!pragma)
            for (std::size_t j = k; j < len; ++j)
                if (line[j] != '{' && line[j] != '}' && line[j] != ' ' && line[j] != '\t')
                    return false;
        continued = pragma && len > 0 && line[len - 1] == '\\';
        line += len;
        if (*line == '\n')
            ++line;
    }
    return true;
}

// Looks one level into a matrix, so a matrix of complex elements counts as complex just like a
// complex scalar. Null counts as real, which lets callers pass the type of an untyped instruction.
bool typeIsComplex(const Type* aType) {
    if (!aType)
        return false;
    if (aType->kind() == Type::COMPLEX)
        return true;
    return aType->kind() == Type::MATRIX &&
           static_cast<const MatrixType*>(aType)->baseType()->kind() == Type::COMPLEX;
}

bool typeIsMatrix(const Type* aType) {
    return aType && aType->kind() == Type::MATRIX;
}

// Both kinds are accepted because the member imports downcast whatever passes here to StructType
// and ask it for field offsets. A further kind may be added only if that downcast holds for it.
bool typeIsStruct(const Type* aType) {
    return aType && (aType->kind() == Type::STRUCT || aType->kind() == Type::CELL);
}

// Never returns null, because the result goes straight into a "%s" of make_abort.
const char* defName(const CG::Node* aNode) {
    const char* n = aNode ? aNode->opName() : nullptr;
    return n ? n : "";
}

const char* symName(const CG::Const* aConst) {
    const char* n = aConst ? aConst->name() : nullptr;
    return n ? cg_string_toascii(n) : "";
}

// A scalar operand of an operation whose result is a matrix is expanded to the result's shape.
bool isMatrixFromContext(CG::Node* aNode, CG::Node* aInput) {
    return aNode && aInput && CG::MatrixType::isa(aNode->type()) && aInput->type() &&
           !CG::MatrixType::isa(aInput->type());
}

} // namespace

// ---------------------------------------------------------------- helpers

Instr Importer::make_abort(CG::Node* aNode, const char* aFormat, const char* aArg) {
    // The buffer covers the format, the argument and 256 spare bytes, which is ample for formats
    // that use the argument once. It comes from the pool and not from the stack because the
    // instruction is handed the pointer and is used after this call returns.
    const std::size_t n = (aArg ? std::strlen(aArg) : 0) + std::strlen(aFormat) + 256;
    char* text = static_cast<char*>(mempool_alloc_fast(fPool, n));
    std::snprintf(text, n, aFormat, aArg ? aArg : "");
    Instr a;
    fInstrBuilder.make_abort(a, aNode, text);
    return a;
}

// Null means the node has no type; import_assign is the caller that replaces this by the builder's
// unknown type.
Type* Importer::node_type(CG::Node* aNode) {
    CG::Type* t = aNode ? aNode->type() : nullptr;
    return t ? import_type_for(t, aNode) : nullptr;
}

// Copies rounding and overflow behaviour from the node to the instruction. Nodes that are not
// expressions carry no modes and leave the instruction as the builder made it.
void Importer::set_math_mode(Instr& aInstr, CG::Node* aNode) {
    const CG::Expr* e = CG::Expr::cast(aNode);
    if (!e)
        return;
    const CG::MathModes& m = e->mathModes();
    // The cast below converts the enumerator by its number, so a rounding mode beyond the last one
    // known here has to be refused before it.
    if (m.fRounding > CG::RoundConvergent)
        throw makeUnsupportedMathModeError(InterpError::Unsupported, aNode);
    aInstr.setMathMode(FXP::MathMode(static_cast<fxpModeRounding_tag>(m.fRounding),
                                     m.saturates() ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP));
}

// Restricts a type to what can cross into native code: fixed point is refused, and integers must
// be 8, 16, 32 or 64 bits wide. A matrix is judged by its element type, so a matrix of 12-bit
// integers throws while one of int16 passes. A null type passes.
void Importer::check_c_call_type(Type* aType, CG::Node* aNode) {
    if (typeIsMatrix(aType))
        aType = static_cast<MatrixType*>(aType)->baseType();
    if (!aType)
        return;
    if (aType->kind() == Type::FIXPT)
        throw makeUnsupportedFixptOpError(InterpError::Unsupported, aNode);
    if (aType->kind() == Type::INT) {
        const int b = static_cast<IntType*>(aType)->numBits();
        if (b != 8 && b != 16 && b != 32 && b != 64)
            throw makeUnsupportedFixptOpError(InterpError::Unsupported, aNode);
    }
}

// Decides by shape class alone: real and complex must not mix, nor scalar and matrix. Double to
// int32 passes, double to complex double fails, and a scalar to a 2-by-2 matrix fails because that
// needs an expand instruction. Element counts of two matrices are not compared here.
bool Importer::can_cast(Type* aTo, Type* aFrom) {
    if (!aTo || !aFrom)
        return false;
    if (aTo->kind() == Type::STRUCT && aFrom->kind() == Type::CELL)
        return true;
    // This kind on either side skips the complex and matrix comparison altogether.
    if (aTo->kind() == Type::QYARRAY || aFrom->kind() == Type::QYARRAY)
        return true;
    return typeIsComplex(aTo) == typeIsComplex(aFrom) && typeIsMatrix(aTo) == typeIsMatrix(aFrom);
}

Instr Importer::const_leaf(Const* aConst, CG::Node* aNode) {
    Instr leaf;
    fInstrBuilder.make_const(leaf, aConst, aNode);
    return leaf;
}

// Yields the bare constant when its type already matches or nothing is expected, and otherwise
// wraps it in a cast. The convertibility test precedes the cast, so an environment constant of the
// wrong class is an import error and not a bad instruction.
Instr Importer::emit_const(Const* aConst, Type* aExpected, CG::Node* aNode) {
    Instr leaf = const_leaf(aConst, aNode);
    if (!aExpected || Type::equals(aConst->type(), aExpected))
        return leaf;
    if (!can_cast(aExpected, aConst->type()))
        throw makeUnsupportedConversionError(InterpError::ImportError, aNode);
    Instr c;
    fInstrBuilder.make_cast(c, aExpected, aNode, leaf);
    return c;
}

// ---------------------------------------------------------------- statements

Instr Importer::import_stmt(CG::Node* aNode) {
    const int op = aNode->op();
    Instr r;
    // Loop entry and exit are interpreted only in a CFG already in core form; a node without a CFG
    // counts as not core.
    const bool core = aNode->cfg() && aNode->cfg()->isCore();
    switch (op) {
    // Pure structure without effect on values still gets an instruction, so that each node has one
    // tree.
    case CG::CORE_NONE:
    case CG::CORE_START:
    case CG::CORE_END:
    case CG::CORE_MERGE:
    case CG::CORE_MERGE_2:
    case CG::CORE_COMMENT:
    case CG::CORE_PARALLEL_VAR_CLASSIFIER:
        fInstrBuilder.make_skip(r, aNode);
        return r;
    case CG::CORE_IF:
        return import_if(aNode);
    case CG::CORE_SWITCH:
        return import_switch(aNode);
    case CG::CORE_LITERAL_TEXT:
        if (!isDirectiveText(static_cast<CG::LiteralTextStmt*>(aNode)->text()))
            return make_abort(aNode, "%s", defName(aNode));
        fInstrBuilder.make_skip(r, aNode);
        return r;
    case CG::CORE_INTEGER_OVERFLOW:
        // The diagnostic word is emitted only while the testing feature is on; otherwise the node
        // costs nothing but a skip.
        if (kqGetFeatureValueFcn(KQFEAT_DiagnosticsTesting) != 0)
            fInstrBuilder.make_word(r, I_OV_DIAG, node_type(aNode), aNode);
        else
            fInstrBuilder.make_skip(r, aNode);
        return r;
    case CG::CORE_EXPR_STMT:
        return import_expr(aNode->inData(0));
    case CG::CORE_FOR_ENTRY:
    case CG::CORE_PARALLEL_FOR_ENTRY:
        // In core form the entry has nothing left to do, and the decision to go round again is
        // made at the exit node through import_for_test.
        if (!core)
            return make_abort(aNode, "%s", defName(aNode));
        fInstrBuilder.make_skip(r, aNode);
        return r;
    case CG::CORE_FOR_EXIT:
    case CG::CORE_PARALLEL_FOR_EXIT:
        if (!core)
            return make_abort(aNode, "%s", defName(aNode));
        return import_for_test(aNode);
    // An initialisation has the same input layout as an assignment, target in 0 and value in 1, so
    // it shares that import.
    case CG::CORE_INIT:
        return import_assign(aNode);
    default:
        // An unknown statement does not fail the import: it aborts only if control reaches it, so
        // a function with such a statement on an untaken path still runs.
        return make_abort(aNode, "%s", defName(aNode));
    }
}

Instr Importer::import_if(CG::Node* aNode) {
    CG::Stmt* s = CG::Stmt::cast(aNode);
    CG::Node* condNode = aNode->inData(0);
    Instr cond = import_expr(condNode);
    Type* t = cond.type();
    // The branch tests one value, so matrices, complex numbers, structs and pointers are refused
    // here. This is an exception at import, whichever path the run would take.
    const bool scalar = t && (t->kind() == Type::BOOL || t->kind() == Type::CHAR || t->kind() == Type::INT ||
                              t->kind() == Type::FIXPT || t->kind() == Type::SINGLE ||
                              t->kind() == Type::DOUBLE || t->kind() == Type::ENUM);
    if (!scalar)
        throw makeUnsupportedTypeError(InterpError::Unsupported, condNode);
    Instr r;
    // The order of the labels carries meaning: out edge 0 goes first and out edge 1 second.
    fInstrBuilder.make_if(r, cond, make_label(s->outEdge(0)), make_label(s->outEdge(1)), aNode);
    return r;
}

Instr Importer::import_switch(CG::Node* aNode) {
    CG::Stmt* s = CG::Stmt::cast(aNode);
    // Input 0 is the selector and each remaining input is one case value.
    const int n = aNode->numInData() - 1;
    // An instruction stores selector and default label plus a value and a label per case. With two
    // cases that makes 2 * 2 + 2 = 6 inputs, so the limit has to be tested on this sum and not on
    // the node's own three inputs.
    if (2 * n + 2 > Instr::maxNumOfInputs())
        throw makeTooManyInputsError(InterpError::ImportError, aNode);
    Instr r;
    fInstrBuilder.make_switch(r, import_expr(aNode->inData(0)), n, aNode);
    // Out edges are shifted by one against the cases: edge 0 is the default and edge i + 1 belongs
    // to case i, whose value is input i + 1.
    fInstrBuilder.set_switch_default(r, make_label(s->outEdge(0)));
    for (int i = 0; i < n; ++i)
        fInstrBuilder.set_switch_case(r, i, import_expr(aNode->inData(i + 1)), make_label(s->outEdge(i + 1)));
    return r;
}

// ---------------------------------------------------------------- expressions

Instr Importer::import_expr(CG::Node* aExpr) {
    // Recursion follows the nesting of the expression. The guard receives the whole call and
    // stands before any other work, so nothing has been built yet if it issues the call anew.
    KRAV_ON_DEEP_STACK(import_expr(aExpr));
    if (!aExpr)
        throw makeImportNullError(InterpError::InvalidProgram, nullptr);
    // Comes before the operation is read, so the environment lookup and the switch both see the
    // substituted node. Operands pass through here too, because they are imported by recursion.
    if (fImportControl)
        aExpr = fImportControl->import_expr_replacement(aExpr);
    if (fVarEnv && CG::Expr::isa(aExpr)) {
        // A value the environment knows for the whole expression replaces the entire tree, and its
        // operands are not imported. If that constant has no interpreter form, control falls
        // through to the ordinary import.
        VarEnv::LookupResult found = fVarEnv->lookupExpr(static_cast<CG::Expr*>(aExpr));
        if (CG::Const* k = found.getConstant())
            if (Const* c = import_const(k, aExpr))
                return emit_const(c, node_type(aExpr), aExpr);
    }
    const int op = aExpr->op();
    Instr r;
    switch (op) {
    case CG::CORE_NONE: {
        // An empty expression is acceptable only as the complete content of an expression
        // statement. As an operand it would have to supply a value it does not have, and that is
        // an import error.
        CG::Node* parent = aExpr->outData();
        if (parent && parent->op() == CG::CORE_EXPR_STMT && !aExpr->hasSideEffects()) {
            fInstrBuilder.make_skip(r, aExpr);
            return r;
        }
        throw makeImportFailedError(InterpError::ImportError, aExpr);
    }
    case CG::CORE_CALL:
        return import_call(aExpr, false);
    case CG::CORE_MULTI_OUTPUT_CALL:
        return import_call(aExpr, true);
    case CG::CORE_ASSIGN:
        return import_assign(aExpr);
    case CG::CORE_CONDITIONAL:
        // All three operands become part of the tree here; an import error in an arm is therefore
        // raised even if the condition would never select that arm.
        fInstrBuilder.make_ternary(r, I_LOG_COND, node_type(aExpr), aExpr, import_expr(aExpr->inData(0)),
                                   import_expr(aExpr->inData(1)), import_expr(aExpr->inData(2)));
        set_math_mode(r, aExpr);
        return r;
    case CG::CORE_LOGICAL_OR:
        return import_binary_op(aExpr, I_LOG_OR);
    case CG::CORE_LOGICAL_AND:
        return import_binary_op(aExpr, I_LOG_AND);
    case CG::CORE_BIT_OR:
        return import_binary_op(aExpr, I_BIT_OR);
    case CG::CORE_BIT_XOR:
        return import_binary_op(aExpr, I_BIT_XOR);
    case CG::CORE_BIT_AND:
        return import_binary_op(aExpr, I_BIT_AND);
    case CG::CORE_EQ:
        return import_relop(aExpr, I_EQ);
    case CG::CORE_NE:
        return import_relop(aExpr, I_NE);
    case CG::CORE_LT:
        return import_relop(aExpr, I_LT);
    case CG::CORE_LE:
        return import_relop(aExpr, I_LE);
    case CG::CORE_GT:
        return import_relop(aExpr, I_GT);
    case CG::CORE_GE:
        return import_relop(aExpr, I_GE);
    case CG::CORE_SHIFT_LEFT:
        return import_binary_op(aExpr, I_SHIFT_LEFT);
    case CG::CORE_SHIFT_RIGHT:
        return import_binary_op(aExpr, I_SHIFT_RIGHT);
    case CG::CORE_SHIFT_RIGHT_LOGICAL:
        return import_binary_op(aExpr, I_SHIFT_RIGHT_LOG);
    case CG::CORE_SHIFT_RIGHT_ARITH:
        return import_binary_op(aExpr, I_SHIFT_RIGHT_ARITH);
    case CG::CORE_ADD:
        return import_binary_op(aExpr, I_ADD);
    case CG::CORE_MINUS:
        return import_binary_op(aExpr, I_MINUS);
    case CG::CORE_MATRIX_REF:
        return import_matrix_ref(aExpr);
    case CG::CORE_MUL:
        return import_binary_op(aExpr, I_MUL);
    case CG::CORE_DIV:
        return import_binary_op(aExpr, I_DIV);
    case CG::CORE_MOD:
        // With the feature off, the result type must satisfy the same width rules as a native
        // call, so a fixed-point or 12-bit modulus is refused.
        if (kqGetFeatureValueFcn(KQFEAT_ModSupportInCoreInterp) == 0)
            check_c_call_type(node_type(aExpr), aExpr);
        return import_binary_op(aExpr, I_MOD);
    case CG::CORE_LOGICAL_NOT:
        return import_unary_op(aExpr, I_LOG_NOT);
    case CG::CORE_BIT_NOT:
        return import_unary_op(aExpr, I_BIT_NOT);
    case CG::CORE_UMINUS:
        return import_unary_op(aExpr, I_UMINUS);
    case CG::CORE_DEREF:
        return import_deref(aExpr);
    case CG::CORE_CAST:
        return import_cast(aExpr);
    case CG::CORE_MEMBER_REF:
        return import_member_ref(aExpr);
    case CG::CORE_COMMENT:
        fInstrBuilder.make_skip(r, aExpr);
        return r;
    case CG::CORE_STRIP:
        fInstrBuilder.make_fixpt_strip(r, node_type(aExpr), aExpr, import_expr(aExpr->inData(0)));
        set_math_mode(r, aExpr);
        return r;
    case CG::CORE_CHECK:
        return import_check(aExpr);
    case CG::CORE_COMPLEX:
        return import_binary_op(aExpr, I_COMPLEX);
    case CG::CORE_COMPLEX_REAL:
        return import_unary_op(aExpr, I_RE);
    case CG::CORE_COMPLEX_IMAG:
        return import_unary_op(aExpr, I_IM);
    case CG::CORE_COMPLEX_CONJ:
        return import_unary_op(aExpr, I_CONJUGATE);
    case CG::CORE_MATRIX_HCAT:
        return import_concat(aExpr, true);
    case CG::CORE_MATRIX_VCAT:
        return import_concat(aExpr, false);
    case CG::CORE_TRANSPOSE:
        return import_unary_op(aExpr, I_MATRIX_TRANSPOSE);
    case CG::CORE_MATRIX_MULTIPLY:
        return import_binary_op(aExpr, I_MATRIX_MUL);
    case CG::CORE_MATRIX_VECTOR:
        fInstrBuilder.make_matrix_vector(r, node_type(aExpr), aExpr, import_expr(aExpr->inData(0)),
                                         import_expr(aExpr->inData(1)), import_expr(aExpr->inData(2)));
        set_math_mode(r, aExpr);
        return r;
    case CG::CORE_MATRIX_EXPAND:
        // A result shape known only at run time gives an abort instruction, while a static one
        // shares the path of the static expand below.
        if (!CG::StaticMatrixType::isa(aExpr->type()))
            return make_abort(aExpr, "Dynamic expand is not supported.");
        return import_static_expand(aExpr);
    case CG::CORE_MATRIX_STATIC_EXPAND:
        return import_static_expand(aExpr);
    case CG::CORE_MATRIX_ALL:
        return import_unary_op(aExpr, I_MATRIX_ALL);
    case CG::CORE_MATRIX_ANY:
        return import_unary_op(aExpr, I_MATRIX_ANY);
    case CG::CORE_MATRIX_DIMS_VAL:
        return import_dynamic_dims(aExpr, false);
    case CG::CORE_MATRIX_DIMS_REF:
        return import_dynamic_dims(aExpr, true);
    case CG::CORE_MATRIX_RESHAPE_VAL:
        // A dynamic operand is stored as sizes plus data, so it has to be unpacked first. A static
        // operand with a static result needs no more than a change of type, hence the cast.
        if (aExpr->inData(0) && CG::DynamicMatrixType::isa(aExpr->inData(0)->type()))
            return import_dynamic_reshape(aExpr);
        if (!CG::StaticMatrixType::isa(aExpr->type()))
            throw makeImportDynamicReshapeFailedError(InterpError::ImportError, aExpr);
        return import_cast(aExpr);
    case CG::CORE_MATRIX_RESHAPE_REF: {
        // Here the result is an address, so the static shape is demanded of what the pointer
        // points to.
        CG::PointerType* p = CG::PointerType::cast(aExpr->type());
        if (!p || !CG::StaticMatrixType::isa(p->base()))
            throw makeImportDynamicReshapeFailedError(InterpError::ImportError, aExpr);
        return import_cast(aExpr);
    }
    case CG::CORE_CONST:
        return import_const_node(aExpr);
    case CG::CORE_VAR:
        return import_var_node(aExpr);
    case CG::CORE_MATRIX_VAL:
        return import_matrix_val(aExpr);
    case CG::CORE_MEMBER_VAL:
        return import_member_val(aExpr);
    case CG::CORE_VIRTUAL_ASSIGN: {
        // The instruction takes the type of its imported operand and not that of the node.
        Instr v = import_expr(aExpr->inData(0));
        fInstrBuilder.make_vassign(r, v.type(), aExpr, v);
        return r;
    }
    case CG::CORE_SYMBOLIC_SIZE: {
        const CG::SymbolicSize* size = static_cast<CG::SymbolicSizeExpr*>(aExpr)->symbolicSize();
        CG::IntegerType* it = CG::IntegerType::cast(aExpr->type());
        // Only a size already folded to a constant with an integer type can become a leaf; a size
        // still symbolic has no value to place in the tree.
        if (!size || !size->isConstant() || !it)
            throw makeNotImplementedError(InterpError::ImportError, aExpr,
                                          "SymbolicSize: Constant Folding only supports SymbolicSize64");
        CG::Const* k = CG::ConstFactory(fCtx).integerConst(it, size->value().toInt64());
        Const* c = import_const(k, aExpr);
        if (!c)
            throw makeImportConstFailedError(InterpError::ImportError, aExpr);
        return const_leaf(c, aExpr);
    }
    case CG::CORE_STRUCT_VAL: {
        const int n = aExpr->numInData();
        if (n > Instr::maxNumOfInputs())
            throw makeTooManyInputsError(InterpError::ImportError, aExpr);
        // Inputs must come in pairs, at least one of them: 2 or 4 inputs pass, 0 and 3 throw. The
        // upper limit is tested before, so the error raised tells the two cases apart.
        if (n < 2 || n % 2 != 0)
            throw makeStructValueWrongNumberOfInputsError(InterpError::InvalidInstruction, nullptr);
        return import_nary(aExpr, I_STRUCT_VALUE);
    }
    case CG::CORE_CELL_ARRAY:
        return import_nary(aExpr, I_CELL_ARRAY);
    case CG::CORE_CELL:
        return import_cell(aExpr);
    case CG::CORE_CELL_EMPTY:
        fInstrBuilder.make_cell_empty(r, node_type(aExpr), aExpr);
        return r;
    case CG::CORE_CELL_HCAT:
        return import_nary(aExpr, I_CELL_HCAT);
    case CG::CORE_CELL_VCAT:
        return import_nary(aExpr, I_CELL_VCAT);
    case CG::CORE_CELL_VAL:
        return import_nary(aExpr, I_CELL_VAL);
    case CG::CORE_CELL_REF:
        return import_nary(aExpr, I_CELL_REF);
    case CG::CORE_CELL_TO_MATRIX:
        fInstrBuilder.make_cell_to_matrix(r, node_type(aExpr), aExpr, import_expr(aExpr->inData(0)));
        return r;
    default:
        throw makeImportFailedError(InterpError::ImportError, aExpr);
    }
}

// Imports one operand and, if the node yields a matrix while the operand is scalar, wraps it in an
// expand. The binary instruction then sees operands of equal shape.
Instr Importer::import_operand(CG::Node* aNode, int aIndex) {
    CG::Node* in = aNode->inData(aIndex);
    Instr v = import_expr(in);
    if (!isMatrixFromContext(aNode, in))
        return v;
    // Takes the shape from the node but the element type from the operand. An int32 scalar in an
    // operation with a 2-by-3 double result becomes a 2-by-3 int32 matrix, so the expansion itself
    // converts nothing.
    Type* t = import_type_for(CG::TypeTools::replaceBase(aNode->type(), in->type()), aNode);
    Instr e;
    fInstrBuilder.make_matrix_static_expand(e, t, in, v);
    set_math_mode(e, in);
    return e;
}

Instr Importer::import_binary_op(CG::Node* aNode, unsigned aOpcode) {
    Instr a = import_operand(aNode, 0);
    Instr b = import_operand(aNode, 1);
    // Multiplication alone may mix a real and a complex operand. Elsewhere both must agree, for
    // example a real plus a complex value throws. The test uses the imported types, after
    // expansion.
    if (aOpcode != I_MUL && typeIsComplex(a.type()) != typeIsComplex(b.type()))
        throw makeMixedComplexError(InterpError::Unsupported, aNode);
    Instr r;
    fInstrBuilder.make_binary(r, aOpcode, node_type(aNode), aNode, a, b);
    set_math_mode(r, aNode);
    return r;
}

// The operands are read back from the finished instruction, so import_binary_op has already made
// sure that both are complex or both real and looking at input 0 is enough.
Instr Importer::import_relop(CG::Node* aNode, unsigned aOpcode) {
    Instr r = import_binary_op(aNode, aOpcode);
    // The result is logical: only the flag says the comparison is of complex operands.
    if (typeIsComplex(r.input(0).type()))
        r.setIsComplex(true);
    return r;
}

Instr Importer::import_unary_op(CG::Node* aNode, unsigned aOpcode) {
    Instr a = import_expr(aNode->inData(0));
    Instr r;
    fInstrBuilder.make_unary(r, aOpcode, node_type(aNode), aNode, a);
    set_math_mode(r, aNode);
    return r;
}

// Imports all inputs in order into one builder block. The count is tested before the block is
// requested, and callers pass the same numInData to the builder together with the block.
Instr* Importer::import_inputs(CG::Node* aNode) {
    const int n = aNode->numInData();
    if (n > Instr::maxNumOfInputs())
        throw makeTooManyInputsError(InterpError::ImportError, aNode);
    Instr* block = fInstrBuilder.block(n);
    for (int i = 0; i < n; ++i)
        block[i] = import_expr(aNode->inData(i));
    return block;
}

// The operands are imported before the node's type, and the opcode merely chooses the builder
// call. Any opcode not listed ends as a cell reference, so a new n-ary opcode needs its own case
// here.
Instr Importer::import_nary(CG::Node* aNode, unsigned aOpcode) {
    const int n = aNode->numInData();
    Instr* block = import_inputs(aNode);
    Type* t = node_type(aNode);
    Instr r;
    switch (aOpcode) {
    case I_STRUCT_VALUE:
        fInstrBuilder.make_structval(r, t, aNode, n, block);
        break;
    case I_CELL_ARRAY:
        fInstrBuilder.make_cell_array(r, t, aNode, n, block);
        break;
    case I_CELL_HCAT:
        fInstrBuilder.make_cell_hcat(r, t, aNode, n, block);
        break;
    case I_CELL_VCAT:
        fInstrBuilder.make_cell_vcat(r, t, aNode, n, block);
        break;
    case I_CELL_VAL:
        fInstrBuilder.make_cell_val(r, t, aNode, n, block);
        break;
    default:
        fInstrBuilder.make_cell_ref(r, t, aNode, n, block);
        break;
    }
    return r;
}

// The type is taken from the target of the enclosing assignment and not from this node, which is
// why the surrounding statement matters.
Instr Importer::import_cell(CG::Node* aNode) {
    CG::Stmt* root = aNode->rootStmt();
    // Walks from the statement down to the assignment. A cell nested in a call argument, for
    // instance, has no such target at this place and ends in the meltdown.
    CG::Node* assign = root && root->op() == CG::CORE_EXPR_STMT ? root->inData(0) : nullptr;
    if (!assign || assign->op() != CG::CORE_ASSIGN || !assign->inData(0))
        meltdown("Core interpreter unable to import cell in form other than lhs = cell(...)");
    Instr r;
    fInstrBuilder.make_cell(r, import_type_for(assign->inData(0)->type(), assign->inData(0)), aNode);
    return r;
}

Instr Importer::import_const_node(CG::Node* aNode) {
    Const* c = import_const(static_cast<CG::ConstExpr*>(aNode)->value(), aNode);
    if (!c)
        throw makeImportConstFailedError(InterpError::ImportError, aNode);
    return const_leaf(c, aNode);
}

// A variable becomes a constant pointer to its storage; its value is read by a deref around this
// leaf.
Instr Importer::import_var_node(CG::Node* aNode) {
    PointerConst* slot = nullptr;
    CG::Var* v = static_cast<CG::VarExpr*>(aNode)->var();
    // Known variables are found in fVarProp. One that belongs to a function is not created here,
    // so an unknown local ends as a non-constant error, while a variable without a function gets
    // its global cell on first use.
    if (v && !fVarProp->get(v, slot) && !v->fcn())
        slot = import_global(v);
    if (!v || !slot)
        throw makeNonConstantError(InterpError::NonConstant, aNode);
    return const_leaf(slot, aNode);
}

// A global lives outside every frame, in one cell that each function reading or writing it shares,
// holding its initial value from the start.
PointerConst* Importer::import_global(CG::Var* aVar) {
    if (!aVar->type())
        return nullptr;
    Type* t = import_type_for(CG::TypeFactory(fCtx).pointerType(aVar->type()), aVar);
    if (!t)
        return nullptr;
    PointerConst* cell = poolNew<PointerConst>(fPool, t, nullptr);
    // One object may take at most an eighth of the machine's memory limit: with a limit of 800
    // bytes, 100 pass and 101 throw. Testing before alloc_target avoids requesting an oversized
    // block.
    if (cell->pointeeType()->size() > (fMachine->memoryLimit() >> 3))
        throw makeObjectTooLargeError(InterpError::OutOfMemory, nullptr);
    cell->alloc_target(fPool);
    // The single object may fit while the total no longer does, so the total is checked after the
    // allocation.
    fMachine->checkMemory();
    if (CG::Const* init = aVar->initialValue()) {
        Const* value = import_const(init, aVar);
        if (!value)
            throw makeImportConstFailedError(InterpError::ImportError, nullptr);
        value->store(cell->addr());
    }
    // Registered last, when the initial value is already stored. If importing that value throws,
    // later lookups do not find a half-made cell.
    fVarProp->put(aVar, cell);
    return cell;
}

// Looks up without creating: a global that no imported code has touched yet gives null, as does a
// null variable.
PointerConst* Importer::global_cell(CG::Var* aVar) const {
    PointerConst* cell = nullptr;
    return aVar && fVarProp->get(aVar, cell) ? cell : nullptr;
}

// Imports the target first, then the value, and converts the value to the type the target points
// to. An assignment node without a type gets the unknown type, since the store does not depend on
// it.
Instr Importer::import_assign(CG::Node* aNode) {
    Type* t = node_type(aNode);
    if (!t)
        t = fInstrBuilder.unknownType();
    CG::Node* lhsNode = aNode->inData(0);
    Instr lhs = import_expr(lhsNode);
    Instr rhs = import_expr(aNode->inData(1));
    // A selection by index vectors is imported as a matrix of element addresses. Retyping it to
    // the node's own pointer type lets the pointer test and the pointee lookup below work for it
    // as for a plain address.
    if (typeIsMatrix(lhs.type()))
        lhs.setType(import_type_for(lhsNode->type(), lhsNode));
    if (!lhs.type() || lhs.type()->kind() != Type::POINTER)
        throw makeExpectedPointerError(InterpError::Unsupported, lhsNode);
    Type* pointee = static_cast<PointerType*>(lhs.type())->baseType();
    // Equal types need no cast; otherwise the store would write a value laid out differently from
    // the cell it goes to.
    if (!Type::equals(rhs.type(), pointee)) {
        Instr c;
        fInstrBuilder.make_cast(c, pointee, aNode->inData(1), rhs);
        rhs = c;
    }
    Instr r;
    fInstrBuilder.make_binary(r, I_ASSIGN, t, aNode, lhs, rhs);
    return r;
}

// Also serves the static reshapes, which change nothing but the type. A change between scalar and
// matrix or real and complex is refused by can_cast.
Instr Importer::import_cast(CG::Node* aNode) {
    Type* t = node_type(aNode);
    Instr v = import_expr(aNode->inData(0));
    if (!can_cast(t, v.type()))
        throw makeImportCastFailedError(InterpError::ImportError, aNode);
    Instr r;
    fInstrBuilder.make_cast(r, t, aNode, v);
    set_math_mode(r, aNode);
    return r;
}

// Without an environment there are no known values to substitute, so a plain load is enough and
// the operand need not be analysed.
Instr Importer::import_deref(CG::Node* aNode) {
    if (!fVarEnv) {
        Instr r;
        fInstrBuilder.make_deref(r, node_type(aNode), aNode, import_expr(aNode->inData(0)));
        return r;
    }
    return import_deref_operand(aNode->inData(0), aNode);
}

// The value read through aOperand, with the environment's constants in place of variables.
Instr Importer::import_deref_operand(CG::Node* aOperand, CG::Node* aDeref) {
    Instr r;
    if (CG::VarExpr* ve = CG::VarExpr::cast(aOperand)) {
        CG::Const* k = fVarEnv->lookupVarExpr(ve).getConstant();
        // The load disappears: the variable's known value is converted to its declared type if
        // necessary. With no constant, or one without interpreter form, the code goes on to the
        // real load at the end.
        if (Const* c = k ? import_const(k, ve) : nullptr)
            return emit_const(c, import_type_for(ve->var()->type(), ve), ve);
    } else if (CG::CastExpr* ce = CG::CastExpr::cast(aOperand)) {
        CG::PointerType* to = CG::PointerType::cast(ce->type());
        CG::Node* from = ce->inData(0);
        CG::PointerType* fromPtr = from ? CG::PointerType::cast(from->type()) : nullptr;
        // Two pointer casts can be moved behind the load: one that keeps the pointee type, and one
        // between two matrix types. Reading a 2-by-3 matrix through a pointer to a 6-by-1 matrix
        // then becomes a read of the 2-by-3 value followed by a value cast, so a constant known
        // for the variable can still be used.
        const bool noOp =
            to && fromPtr && to->base() && fromPtr->base() && to->base()->equals(fromPtr->base());
        const bool reshape =
            to && fromPtr && CG::MatrixType::isa(to->base()) && CG::MatrixType::isa(fromPtr->base());
        if (noOp || reshape) {
            // Recursion peels off one cast per level until it meets a variable or something it
            // cannot see through. The cast node takes the role of the deref for the inner load, as
            // no deref node exists for it.
            Instr inner = import_deref_operand(from, aOperand);
            Type* t = import_type_for(to->base(), ce);
            // Moving the cast onto the value would turn a reinterpretation between real and
            // complex into a conversion, which is refused. The test is skipped when either side is
            // of the exempt kind, as in can_cast.
            if (t->kind() != Type::QYARRAY && inner.type() && inner.type()->kind() != Type::QYARRAY &&
                typeIsComplex(t) != typeIsComplex(inner.type()))
                throw makeImportCastFailedError(InterpError::ImportError, ce);
            fInstrBuilder.make_cast(r, t, ce, inner);
            set_math_mode(r, ce);
            return r;
        }
    }
    // The type read is what the operand's pointer points to, because in a peeled level the node
    // passed as deref is itself a pointer expression. The node's own type serves only if the
    // operand is no pointer.
    CG::Type* target = aOperand && CG::PointerType::cast(aOperand->type())
                           ? CG::PointerType::cast(aOperand->type())->base()
                           : (aDeref ? aDeref->type() : nullptr);
    fInstrBuilder.make_deref(r, import_type_for(target, aDeref), aDeref, import_expr(aOperand));
    return r;
}

// The result has the type of the tested value, so a check can stand wherever its operand could.
Instr Importer::import_check(CG::Node* aNode) {
    CG::Node* testedNode = aNode->inData(0);
    Instr tested = import_expr(testedNode);
    Instr r;
    switch (cg_node_check_enum(aNode)) {
    case CG_CHECK_STATIC_BOUNDS: {
        CG::StaticBoundsCheckExpr* sb = static_cast<CG::StaticBoundsCheckExpr*>(aNode);
        // Both bounds are built as constants in the tested value's own integer type, so the
        // comparison needs no conversion. A value that is not an integer has no such type and
        // fails the import.
        CG::IntegerType* it = CG::IntegerType::cast(testedNode ? testedNode->type() : nullptr);
        if (!it)
            throw makeImportConstFailedError(InterpError::ImportError, aNode);
        CG::ConstFactory consts(fCtx);
        Const* lo = import_const(consts.integerConst(it, sb->getLoBound()), aNode);
        Const* hi = import_const(consts.integerConst(it, sb->getHiBound()), aNode);
        if (!lo || !hi)
            throw makeImportConstFailedError(InterpError::ImportError, aNode);
        fInstrBuilder.make_check(r, tested.type(), aNode, const_leaf(lo, aNode), const_leaf(hi, aNode),
                                 tested);
        return r;
    }
    // The literals 1, 2 and 3 passed to the builder tell integer, not-NaN and non-negative checks
    // apart, while the bounds check uses the overload with limits.
    case CG_CHECK_INTEGER:
        fInstrBuilder.make_check(r, 1, tested.type(), aNode, tested);
        return r;
    case CG_CHECK_PASS_THROUGH:
        // Nothing is left to test, so the operand's tree stands in place of the node and no extra
        // instruction is run.
        return tested;
    case CG_CHECK_NOT_NAN:
        fInstrBuilder.make_check(r, 2, tested.type(), aNode, tested);
        return r;
    case CG_CHECK_NON_NEGATIVE:
        fInstrBuilder.make_check(r, 3, tested.type(), aNode, tested);
        return r;
    case CG_CHECK_AUTOVERIFIER:
        // The operand was imported above, so its import errors still appear, but its tree is
        // dropped and the node does nothing.
        fInstrBuilder.make_skip(r, aNode);
        return r;
    default:
        throw makeImportCheckFailedError(InterpError::ImportError, aNode);
    }
}

// ---------------------------------------------------------------- calls

Instr Importer::import_call_arg(CG::Node* aArg) {
    // Only a direct read of the variable is recognised. It is replaced by a placeholder constant
    // before import_expr sees it, so a variable without storage does not raise the non-constant
    // error when it is merely passed on.
    if (fImportControl && aArg && aArg->op() == CG::CORE_DEREF)
        if (CG::VarExpr* ve = CG::VarExpr::cast(aArg->inData(0)))
            if (ve->var() && fImportControl->is_ignored_var(ve->var()))
                return const_leaf(ignoredObject(), aArg);
    return import_expr(aArg);
}

// Resolves the callee to a constant function, then fills one block with the function in slot 0 and
// the arguments after it, and finally picks the instruction by the kind of function and by whether
// the call yields a value.
Instr Importer::import_call(CG::Node* aCall, bool aSeveralOutputs) {
    CG::Node* callee = aCall->inData(0);
    CG::Node* expansion = nullptr;
    // A call on each element has its function wrapped in an expand. It is removed here to find the
    // function and put back around slot 0 below.
    if (callee && callee->op() == CG::CORE_MATRIX_STATIC_EXPAND) {
        expansion = callee;
        callee = callee->inData(0);
    }
    if (!callee || callee->op() != CG::CORE_CONST)
        throw makeNonConstantError(InterpError::NonConstant, callee);
    CG::Const* c = static_cast<CG::ConstExpr*>(callee)->value();
    Instr r;
    if (CG::LibraryFcn* lib = CG::LibraryFcn::cast(c)) {
        // Library functions never reach import_function. Two intrinsic codes stop the run, the
        // others are skipped, and in both cases the arguments are not imported.
        const int code = lib->intrinsic().code();
        if (code == 8 || code == 9)
            fInstrBuilder.make_abort(r, aCall, nullptr);
        else
            fInstrBuilder.make_skip(r, aCall);
        return r;
    }
    CG::FcnType* ft = c ? CG::FcnType::cast(c->type()) : nullptr;
    // A plain call node has room for one result, so a function with two or more outputs must come
    // as a multi-output call.
    if (!aSeveralOutputs && ft && ft->numOutputs() > 1)
        throw makeInvalidCallError(InterpError::InvalidCall, callee);
    Function* f = import_function(CG::Fcn::isa(c) ? c : nullptr, aCall);
    // A missing definition matters only if the call is executed, so it becomes an abort naming the
    // function and not an import error.
    if (!f)
        return make_abort(aCall, "Could not find definition of function '%s'", symName(c));
    const int n = aCall->numInData();
    // The count includes the callee, so at most 254 arguments are accepted.
    if (n >= 256)
        throw makeTooManyInputsError(InterpError::ImportError, aCall);
    Instr* block = fInstrBuilder.block(n);
    fInstrBuilder.make_fcn(block[0], f, callee);
    if (expansion) {
        Instr e;
        fInstrBuilder.make_matrix_static_expand(e, node_type(expansion), expansion, block[0]);
        block[0] = e;
    }
    for (int i = 1; i < n; ++i)
        block[i] = import_call_arg(aCall->inData(i));
    // A multi-output call counts as having no value of its own, whatever its function type lists;
    // a plain call does so only if that type has zero outputs.
    const bool noResult = (aCall->op() == CG::CORE_CALL && ft && ft->numOutputs() == 0) ||
                          aCall->op() == CG::CORE_MULTI_OUTPUT_CALL;
    // This test comes first, so a function that is both tessel and intrinsic takes the call form
    // of the former and skips the native type check.
    if (f->is_tessel_fcn()) {
        if (noResult)
            fInstrBuilder.make_qz_call_no_output(r, aCall, n, block);
        else
            fInstrBuilder.make_qz_call(r, node_type(aCall), aCall, n, block);
    } else if (f->is_intrinsic()) {
        // A native call must deliver a value, which also rules out every multi-output call to an
        // intrinsic.
        if (noResult)
            throw makeNoOutputFcnError(InterpError::InvalidProgram, aCall);
        Type* t = node_type(aCall);
        check_c_call_type(t, aCall);
        // Starts at 1 because slot 0 is the function. The types come from the nodes, not from the
        // imported arguments, so one 12-bit argument is enough to refuse the call.
        for (int i = 1; i < n; ++i)
            check_c_call_type(node_type(aCall->inData(i)), aCall);
        fInstrBuilder.make_c_call(r, t, aCall, n, block);
    } else if (noResult) {
        fInstrBuilder.make_call_no_output(r, aCall, n, block);
    } else {
        fInstrBuilder.make_call(r, node_type(aCall), aCall, n, block);
    }
    return r;
}

// ---------------------------------------------------------------- matrices and structs

Instr Importer::import_matrix_ref(CG::Node* aNode) {
    CG::PointerType* p = CG::PointerType::cast(aNode->type());
    if (!p)
        throw makeNonPointerMatrixRefError(InterpError::InvalidProgram, aNode);
    // A pointer to a dynamic matrix leads to a struct of sizes and data, so its address arithmetic
    // is built separately.
    if (CG::Node* m = aNode->inData(0))
        if (CG::PointerType* mp = CG::PointerType::cast(m->type()); mp && CG::DynamicMatrixType::isa(mp->base()))
            return import_dynamic_sub(aNode, true);
    // The address of one element of a matrix of matrices points to that matrix; otherwise a matrix
    // result is a selection by index vectors, a matrix of element addresses.
    CG::PointerType* src = aNode->inData(0) ? CG::PointerType::cast(aNode->inData(0)->type()) : nullptr;
    CG::StaticMatrixType* srcMatrix = src ? CG::StaticMatrixType::cast(src->base()) : nullptr;
    bool ofMatrices = srcMatrix && CG::MatrixType::isa(srcMatrix->base());
    // A single matrix subscript turns the access into a selection, even if the elements are
    // matrices themselves. The flag survives only if each subscript is present and scalar.
    for (int i = 1; ofMatrices && i < aNode->numInData(); ++i)
        ofMatrices = aNode->inData(i) && !CG::MatrixType::isa(aNode->inData(i)->type());
    Type* t = nullptr;
    // For a selection the result is a matrix of pointers. Choosing two rows and two columns from a
    // double matrix gives a node type of pointer to 2-by-2 double, which is imported as a 2-by-2
    // matrix of pointers to double.
    if (CG::StaticMatrixType* m = CG::StaticMatrixType::cast(p->base()); m && !ofMatrices) {
        Type* elem = poolNew<PointerType>(fPool, import_type_for(m->base(), aNode));
        std::size_t dims[64];
        const int nd = m->numDimensions() < 64 ? m->numDimensions() : 64;
        for (int i = 0; i < nd; ++i)
            dims[i] = m->dimensionSize(i).toSizeT();
        t = poolNew<MatrixType>(fPool, fPool, elem, m->isColumnMajor(), nd, dims);
    } else {
        // One element is addressed, so a single pointer is enough; for a matrix of matrices it
        // points to the whole inner matrix.
        t = poolNew<PointerType>(fPool, import_type_for(p->base(), aNode));
    }
    const int n = aNode->numInData();
    Instr r;
    // Two inputs are the matrix and one linear subscript, which has an instruction of its own;
    // more subscripts go into a block.
    if (n == 2) {
        fInstrBuilder.make_matrix_ref1(r, t, aNode, import_expr(aNode->inData(0)),
                                       import_expr(aNode->inData(1)));
        return r;
    }
    // Fewer than two inputs would mean a matrix without a subscript, which neither form can
    // express.
    if (!(n > 2))
        client_assertion_failed(kFile, __LINE__, "nInputs > 2");
    Instr* block = import_inputs(aNode);
    fInstrBuilder.make_matrix_ref(r, t, aNode, n, block);
    return r;
}

Instr Importer::import_matrix_val(CG::Node* aNode) {
    // Here the operand is the matrix value itself and not a pointer, hence the test on its direct
    // type and the false passed on.
    if (aNode->inData(0) && CG::DynamicMatrixType::isa(aNode->inData(0)->type()))
        return import_dynamic_sub(aNode, false);
    const int n = aNode->numInData();
    Type* t = node_type(aNode);
    Instr r;
    if (n == 2) {
        fInstrBuilder.make_matrix_val1(r, t, aNode, import_expr(aNode->inData(0)),
                                       import_expr(aNode->inData(1)));
        return r;
    }
    if (!(n > 2))
        client_assertion_failed(kFile, __LINE__, "nInputs > 2");
    Instr* block = import_inputs(aNode);
    fInstrBuilder.make_matrix_val(r, t, aNode, n, block);
    return r;
}

Instr Importer::import_concat(CG::Node* aNode, bool aHorizontal) {
    const int n = aNode->numInData();
    // Operands go into a pool array of their own and not into a builder block, because their
    // number may exceed what one instruction can take; build_concat divides them later. With no
    // operands the pointer stays null and is never read.
    Instr* ops =
        n > 0 ? static_cast<Instr*>(mempool_alloc_fast(fPool, sizeof(Instr) * static_cast<std::size_t>(n)))
              : nullptr;
    // Pool memory is raw, so each element is constructed in place and not assigned.
    for (int i = 0; i < n; ++i)
        new (&ops[i]) Instr(import_expr(aNode->inData(i)));
    Type* t = node_type(aNode);
    if (!typeIsMatrix(t))
        throw makeUnsupportedTypeError(InterpError::Unsupported, aNode);
    return build_concat(aHorizontal, static_cast<MatrixType*>(t), aNode, ops, n);
}

// Builds one concatenation, or a tree of them when there are too many operands. Groups are
// consecutive, so the order of the operands is kept.
Instr Importer::build_concat(bool aHorizontal, MatrixType* aResult, CG::Node* aNode, Instr* aOps, int aNum) {
    if (aNum == 0)
        throw makeXCATFailedError(InterpError::InvalidProgram, nullptr);
    const int maxOps = Instr::maxNumOfInputs();
    if (aNum > maxOps) {
        // Rounds up so that a rest gets its own group. If the limit were 10, 25 operands would
        // give (25 + 9) / 10 = 3 groups of 10, 10 and 5, and a further call would join the three
        // parts.
        const int groups = (aNum + maxOps - 1) / maxOps;
        Instr* parts =
            static_cast<Instr*>(mempool_alloc_fast(fPool, sizeof(Instr) * static_cast<std::size_t>(groups)));
        for (int g = 0; g < groups; ++g) {
            const int first = g * maxOps;
            const int len = first + maxOps <= aNum ? maxOps : aNum - first;
            new (&parts[g]) Instr(build_concat(aHorizontal, aResult, aNode, aOps + first, len));
        }
        return build_concat(aHorizontal, aResult, aNode, parts, groups);
    }
    const int nd = aResult->numDims();
    // Horizontal joining extends dimension 1 and vertical joining dimension 0; a one-dimensional
    // result has only dimension 0 to extend.
    const int catDim = nd == 1 ? 0 : (aHorizontal ? 1 : 0);
    std::size_t dims[64];
    for (int i = 0; i < nd && i < 64; ++i)
        dims[i] = aResult->dim(i);
    std::size_t sum = 0;
    for (int i = 0; i < aNum; ++i) {
        Type* t = aOps[i].type();
        // A scalar operand adds one row or column.
        sum += typeIsMatrix(t) ? static_cast<MatrixType*>(t)->dim(catDim) : 1;
    }
    // The length along the joined dimension is summed from the operands, because a group covers
    // just part of the result. Joining 2-by-3 and 2-by-2 horizontally gives 3 + 2 = 5, so 2-by-5,
    // whatever width the final result has.
    dims[catDim] = sum;
    MatrixType* t = poolNew<MatrixType>(fPool, fPool, aResult->baseType(), true, nd, dims);
    Instr* block = fInstrBuilder.block(aNum);
    for (int i = 0; i < aNum; ++i)
        block[i] = aOps[i];
    Instr r;
    if (aHorizontal)
        fInstrBuilder.make_matrix_hcat(r, t, aNode, aNum, block);
    else
        fInstrBuilder.make_matrix_vcat(r, t, aNode, aNum, block);
    return r;
}

Instr Importer::import_static_expand(CG::Node* aNode) {
    CG::Size64 size = aNode->type() ? aNode->type()->compileTimeSize() : CG::Size64::unknown();
    // The unknown case is tested before the size is read as a number. Above an eighth of the
    // memory limit, the same share import_global allows, the node aborts when run and the import
    // goes on.
    if (size.isUnknown() || size.toUint64() > fMachine->memoryLimit() / 8)
        return make_abort(aNode, "Object too large given virtual machine's memory limit.");
    Instr r;
    fInstrBuilder.make_matrix_static_expand(r, node_type(aNode), aNode, import_expr(aNode->inData(0)));
    set_math_mode(r, aNode);
    return r;
}

namespace {
// Finds the dynamic matrix type of input 0, looking through one pointer when the node works on an
// address. Null covers a missing input, a pointer where none was expected and a static matrix
// alike.
CG::DynamicMatrixType* dynamicOperand(CG::Node* aNode, bool aRef) {
    CG::Node* m = aNode->inData(0);
    CG::Type* t = m ? m->type() : nullptr;
    if (aRef)
        t = CG::PointerType::cast(t) ? CG::PointerType::cast(t)->base() : nullptr;
    return CG::DynamicMatrixType::cast(t);
}
} // namespace

Instr Importer::import_dynamic_dims(CG::Node* aNode, bool aRef) {
    CG::DynamicMatrixType* d = dynamicOperand(aNode, aRef);
    CG::StructType* layout = d ? dynamic_layout(d) : nullptr;
    if (!layout)
        throw makeImportFailedError(InterpError::ImportError, aNode);
    // The interpreter stores a dynamic matrix as a struct: field 0 holds the sizes and field 1 the
    // data. The query therefore becomes a member access at the offset of field 0, by address or by
    // value.
    StructType* st = static_cast<StructType*>(import_type_for(d, aNode));
    Instr r;
    // The query's own type: a one-element vector and a scalar size are stored alike.
    if (aRef)
        fInstrBuilder.make_member_ref(r, node_type(aNode), aNode, import_expr(aNode->inData(0)), st->fieldOffset(0));
    else
        fInstrBuilder.make_member_val(r, node_type(aNode), aNode, import_expr(aNode->inData(0)), st->fieldOffset(0));
    return r;
}

// Turns any number of subscripts into one linear index over the data field, then uses the same
// one-subscript instructions as static matrices.
Instr Importer::import_dynamic_sub(CG::Node* aNode, bool aRef) {
    CG::DynamicMatrixType* d = dynamicOperand(aNode, aRef);
    if (!d || !dynamic_layout(d))
        throw makeImportFailedError(InterpError::ImportError, aNode);
    StructType* st = static_cast<StructType*>(import_type_for(d, aNode));
    Type* sizesT = st->fieldType(0);
    Type* dataT = st->fieldType(1);
    // Sizes, subscripts and the sums between them all use this one type, so that the products need
    // no further casts.
    Type* index = import_type_for(CG::TypeFactory(fCtx).indexType(), aNode);
    // Each use reads the matrix again: an address computation without side effects.
    auto part = [&](int aField) {
        Instr r;
        Type* t = aField == 0 ? sizesT : dataT;
        if (aRef) {
            Instr addr;
            fInstrBuilder.make_member_ref(addr, poolNew<PointerType>(fPool, t), aNode, import_expr(aNode->inData(0)),
                                          st->fieldOffset(aField));
            // The data stays an address, as the final reference needs one; the sizes are wanted as
            // values and are loaded below.
            if (aField == 1)
                return addr;
            fInstrBuilder.make_deref(r, t, aNode, addr);
        } else {
            fInstrBuilder.make_member_val(r, t, aNode, import_expr(aNode->inData(0)), st->fieldOffset(aField));
        }
        return r;
    };
    auto size = [&](int aDim) {
        // With one dimension the size field is used as the number itself; otherwise the
        // dimension's entry is picked out of it.
        if (d->numDimensions() < 2)
            return part(0);
        CG::ConstFactory consts(fCtx);
        Instr r;
        fInstrBuilder.make_matrix_val1(r, index, aNode, part(0),
                                       const_leaf(import_const(consts.targetIntConst(aDim), aNode), aNode));
        return r;
    };
    auto subscript = [&](int aDim) {
        // Input 0 is the matrix, so dimension 0 has its subscript in input 1.
        CG::Node* s = aNode->inData(aDim + 1);
        Instr v = import_expr(s);
        if (Type::equals(v.type(), index))
            return v;
        Instr c;
        fInstrBuilder.make_cast(c, index, s, v);
        return c;
    };
    // A single subscript is used as the linear index directly, without reading a size.
    const int n = aNode->numInData() - 1;
    if (n < 1)
        throw makeImportFailedError(InterpError::ImportError, aNode);
    // i0 + s0 * (i1 + s1 * (...)), from the slowest dimension.
    const bool colMajor = d->isColumnMajor();
    Instr linear;
    for (int k = n - 1; k >= 0; --k) {
        // Row-major storage runs the dimensions in reverse. For sizes 4, 5, 6 and subscripts 1, 2,
        // 3, column-major gives 3, then 2 + 5 * 3 = 17, then 1 + 4 * 17 = 69; row-major gives 1,
        // then 2 + 5 * 1 = 7, then 3 + 6 * 7 = 45. The slowest dimension's size is never needed.
        const int dim = colMajor ? k : n - 1 - k;
        Instr s = subscript(dim);
        if (k == n - 1) {
            linear = s;
            continue;
        }
        Instr prod, sum;
        fInstrBuilder.make_binary(prod, I_MUL, index, aNode, size(dim), linear);
        fInstrBuilder.make_binary(sum, I_ADD, index, aNode, s, prod);
        linear = sum;
    }
    Instr r;
    // Both forms take the data field and the linear index; they differ in whether the data is an
    // address or a value.
    if (aRef)
        fInstrBuilder.make_matrix_ref1(r, node_type(aNode), aNode, part(1), linear);
    else
        fInstrBuilder.make_matrix_val1(r, node_type(aNode), aNode, part(1), linear);
    return r;
}

// A dynamic matrix seen as a static one of its bound's element count: its data in storage order.
Instr Importer::import_dynamic_reshape(CG::Node* aNode) {
    CG::DynamicMatrixType* d = dynamicOperand(aNode, false);
    CG::StaticMatrixType* to = CG::StaticMatrixType::cast(aNode->type());
    // The static shape must have as many elements as the upper bound, not as the current size: a
    // bound of 3-by-4 needs a static type of 12 elements, and one of 9 throws.
    if (!d || !dynamic_layout(d) || !to || !(to->numElements() == d->maxNumberOfElements()))
        throw makeImportDynamicReshapeFailedError(InterpError::ImportError, aNode);
    StructType* st = static_cast<StructType*>(import_type_for(d, aNode));
    Instr data, r;
    // Only the data field is read; the sizes play no part in the result.
    fInstrBuilder.make_member_val(data, st->fieldType(1), aNode, import_expr(aNode->inData(0)), st->fieldOffset(1));
    fInstrBuilder.make_cast(r, node_type(aNode), aNode, data);
    return r;
}

Instr Importer::import_member_ref(CG::Node* aNode) {
    if (!CG::PointerType::isa(aNode->type()))
        throw makeExpectedPointerError(InterpError::Unsupported, aNode);
    Instr base = import_expr(aNode->inData(0));
    Type* bt = base.type();
    // The base must point to a struct or a cell before it is downcast, because the field offset is
    // taken from that layout.
    if (!bt || bt->kind() != Type::POINTER || !typeIsStruct(static_cast<PointerType*>(bt)->baseType()))
        throw makeUnsupportedTypeError(InterpError::Unsupported, aNode);
    StructType* st = static_cast<StructType*>(static_cast<PointerType*>(bt)->baseType());
    const int fi = static_cast<CG::StructMemberExpr*>(aNode)->fieldIndex();
    // A negative field index must not reach fieldOffset; it is passed on as an offset with all
    // bits set.
    const std::uint64_t offset = fi < 0 ? static_cast<std::uint64_t>(-1) : st->fieldOffset(fi);
    Instr r;
    fInstrBuilder.make_member_ref(r, node_type(aNode), aNode, base, offset);
    return r;
}

Instr Importer::import_member_val(CG::Node* aNode) {
    Instr base = import_expr(aNode->inData(0));
    // Unlike import_member_ref this takes the struct as a value, so the type is tested without
    // looking through a pointer.
    if (!typeIsStruct(base.type()))
        throw makeUnsupportedTypeError(InterpError::Unsupported, aNode);
    StructType* st = static_cast<StructType*>(base.type());
    Type* t = node_type(aNode);
    const int fi = static_cast<CG::StructMemberExpr*>(aNode)->fieldIndex();
    Instr r;
    // If the field's type differs from what the node promises, the value would be read with the
    // wrong layout. The node then aborts when run, and the rest of the function can still be
    // imported.
    if (fi >= 0 && !Type::equals(st->fieldType(fi), t)) {
        fInstrBuilder.make_abort(r, aNode, nullptr);
        return r;
    }
    const std::uint64_t offset = fi < 0 ? static_cast<std::uint64_t>(-1) : st->fieldOffset(fi);
    fInstrBuilder.make_member_val(r, t, aNode, base, offset);
    return r;
}

} // namespace CGI
