#pragma once
// The importer: translates IR functions, statements, expressions, types and constants into the
// interpreter's own code, on demand and once per function, under the policy of an import control.
// Everything it makes comes from the machine's pool and lives as long as the importer's interpreter.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/map/map.hpp"

struct CG_Ctx;
class CG_Obj;
class KqTestingHook;
namespace CG {
class AbstractForEntryStmt;
class Const;
class Edge;
class Fcn;
class Node;
class Scope;
class StructType;
class Type;
class Var;
} // namespace CG

// Testing hooks of the importer: unknown matrix sizes import as 1000 (value 1); overflow diagnostics
// import as instructions (non-zero).
extern KqTestingHook* const KQFEAT_DiagnosticsTesting;

namespace CGI {

class ImportControl;
class Machine;
class VarEnv;

class Importer {
  public:
    Importer(CG_Ctx* aCtx, Machine* aMachine);
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    // The compiled function of an IR function constant, imported on first use; null when it is not
    // imported here (the caller turns that into an abort). aCall is the call asking (may be null).
    Function* import_function(CG::Const* aFcn, CG::Node* aCall);
    Instr import_expr(CG::Node* aExpr);
    // The instruction of one CFG statement; skip means nothing to emit.
    Instr import_stmt(CG::Node* aNode);
    // A call whose outputs are the given storage constants (constant folding of a call).
    Instr import_call_for_outputs(CG::Node* aCall, CG::GrowableArray<Const*>* aOutputs);
    void release_outputs(CG::GrowableArray<Const*>* aOutputs);
    // One cell with storage per result of the call's function type; null without a function type.
    CG::Array<PointerConst*>* make_call_output_cells(CG::Node* aCall);
    void release_call_output_cells(CG::Array<PointerConst*>* aCells);

    Type* import_type(CG::Type* aType);
    Type* import_type_for(CG::Type* aType, CG_Obj* aOwner);
    Const* import_const(CG::Const* aConst, CG_Obj* aOwner);
    PointerConst* import_global(CG::Var* aVar);
    // The cell of a global that a run imported, else null.
    PointerConst* global_cell(CG::Var* aVar) const;

    void clear_function_cache();
    ImportControl* get_import_control() const { return fImportControl; }
    void set_import_control(ImportControl* aControl) { fImportControl = aControl; }
    VarEnv* get_var_env() const { return fVarEnv; }
    void set_var_env(VarEnv* aEnv) { fVarEnv = aEnv; }

    MemPool* pool() const { return fPool; }
    Machine* machine() const { return fMachine; }
    InstrBuilder& builder() { return fInstrBuilder; }
    PointerType* ignoredType() const { return fIgnoredType; }
    // Made when first asked for: most interpreters (one a round of the folds) never pass an ignored variable.
    AtomicConst* ignoredObject();

    // The interpreter intrinsic number of an IR intrinsic (0: run as ordinary code).
    static IntrinsicFunction map_intrinsic(int aIrIntrinsic);

  private:
    // Function import.
    bool check_importable_cfg(CG::Fcn* aFcn, int* aNumTemps);
    static int count_scope_vars(CG::Scope* aScope);
    void import_signature(Function* aF, CG::Fcn* aFcn);
    void import_locals(Function* aF, CG::Scope* aScope);
    void import_var(Function* aF, PointerConst* aSlot, CG::Var* aVar, bool aIgnored);
    void import_initial_value(Function* aF, PointerConst* aSlot, CG::Var* aVar);
    void import_body(Function* aF, CG::Fcn* aFcn);
    void import_node(Function* aF, CG::Node* aNode);
    Instr make_label(CG::Edge* aEdge);
    void resolve_labels(Function* aF);
    CG::Node* error_node() const;

    // Statements and expressions.
    Instr make_abort(CG::Node* aNode, const char* aFormat, const char* aArg = nullptr);
    Instr import_if(CG::Node* aNode);
    Instr import_switch(CG::Node* aNode);
    Instr import_call(CG::Node* aCall, bool aSeveralOutputs);
    Instr import_call_arg(CG::Node* aArg);
    Instr import_assign(CG::Node* aNode);
    Instr import_cast(CG::Node* aNode);
    Instr import_deref(CG::Node* aNode);
    Instr import_deref_operand(CG::Node* aOperand, CG::Node* aDeref);
    Instr import_check(CG::Node* aNode);
    Instr import_binary_op(CG::Node* aNode, unsigned aOpcode);
    Instr import_relop(CG::Node* aNode, unsigned aOpcode);
    Instr import_unary_op(CG::Node* aNode, unsigned aOpcode);
    Instr import_operand(CG::Node* aNode, int aIndex);
    Instr import_matrix_ref(CG::Node* aNode);
    Instr import_matrix_val(CG::Node* aNode);
    Instr import_concat(CG::Node* aNode, bool aHorizontal);
    Instr build_concat(bool aHorizontal, MatrixType* aResult, CG::Node* aNode, Instr* aOps, int aNum);
    Instr import_static_expand(CG::Node* aNode);
    Instr import_member_ref(CG::Node* aNode);
    Instr import_member_val(CG::Node* aNode);
    // Dynamically sized matrices live as their layout (dynamic_layout): an element access linearises
    // its subscripts with the current sizes, a size query reads or writes the sizes.
    Instr import_dynamic_sub(CG::Node* aNode, bool aRef);
    Instr import_dynamic_dims(CG::Node* aNode, bool aRef);
    Instr import_dynamic_reshape(CG::Node* aNode);
    CG::StructType* dynamic_layout(CG::Type* aType);
    Instr import_nary(CG::Node* aNode, unsigned aOpcode);
    // All data inputs of aNode imported into one operand block (at most Instr::maxNumOfInputs()).
    Instr* import_inputs(CG::Node* aNode);
    Instr import_cell(CG::Node* aNode);
    Instr import_const_node(CG::Node* aNode);
    Instr import_var_node(CG::Node* aNode);
    Instr emit_const(Const* aConst, Type* aExpected, CG::Node* aNode);
    Instr const_leaf(Const* aConst, CG::Node* aNode);
    Type* node_type(CG::Node* aNode);
    // Vectors of open length (matrix<T, ?, 1>, how lowered dynamic matrices pass their data): a
    // function with such parameters is imported once per call shape, each open parameter bound to the
    // static type of what the call passes; inside it, expressions of open type take their length from
    // the bound variables and from the pointer casts that made them.
    CG::Type* open_bound(CG::Var* aVar) const;
    CG::Type* concrete_type(CG::Node* aNode);
    CG::Type* resolve_open(CG::Type* aType, CG_Obj* aOwner);
    bool bind_open_params(CG::Fcn* aFcn, CG::Node* aCall, std::vector<std::pair<CG::Var*, CG::Type*>>& aOut);
    // A local of open type (an inlined parameter) is bound like a parameter when every write of it is a
    // plain assignment of one static shape and its address goes nowhere else.
    void bind_open_locals(CG::Fcn* aFcn);
    void set_math_mode(Instr& aInstr, CG::Node* aNode);
    void check_c_call_type(Type* aType, CG::Node* aNode);
    static bool can_cast(Type* aTo, Type* aFrom);

    // Types.
    Type* import_int_type(CG::Type* aType);
    Type* import_fixpt_type(CG::Type* aType);
    Type* import_matrix_type(CG::Type* aType);
    Type* import_struct_type(CG::Type* aType);
    Type* import_lowered_cell_type(CG::Type* aType);
    void fill_struct_fields(CG::Type* aIrStruct, StructType* aStruct);

    // For loops.
    void create_loop_temps(CG::AbstractForEntryStmt* aStmt);
    PointerConst* loop_temp(CG::AbstractForEntryStmt* aStmt, int aIndex);
    Instr load_temp(PointerConst* aTemp);
    Instr store_temp(CG::Node* aNode, PointerConst* aTemp, CG::Node* aExpr);
    Instr assign_index(CG::Node* aNode, CG::Node* aIndexExpr, const Instr& aValue);
    void import_for_init(Function* aF, CG::AbstractForEntryStmt* aStmt);
    void import_for_increment(Function* aF, CG::AbstractForEntryStmt* aStmt);
    Instr import_for_test(CG::Node* aExit);

    CG_Ctx* fCtx;
    MemPool* fPool;
    Machine* fMachine;
    VarEnv* fVarEnv = nullptr;
    ImportControl* fImportControl = nullptr;
    InstrBuilder fInstrBuilder;
    CG::IdMap<CG::Type*, Type*>* fTypeProp;
    CG::IdMap<CG::Const*, Const*>* fConstProp;
    CG::IdMap<CG::Var*, PointerConst*>* fVarProp;
    CG::IdMap<CG::Node*, std::int32_t>* fNodeProp;
    CG::IdMap<CG::Const*, Function*>* fFunctionCache;
    IntType* fInt32Type;
    PointerType* fIgnoredType;
    AtomicConst* fIgnoredObject = nullptr;
    BoolType* fBoolType;
    VoidType* fVoidType;
    CG_Obj* fCurrentObject = nullptr;
    Function* fCurrentFunction = nullptr;
    CG::IdMap<CG::Node*, bool>* fVisited = nullptr;
    std::vector<std::pair<CG::Var*, CG::Type*>> fOpenBindings;
    // Function, then the bound type of each parameter (null: not open).
    std::map<std::vector<const void*>, Function*> fSpecializations;
};

} // namespace CGI

// Imports the function and writes it in the interpreter's text form to aPath.
void cgi_import_test(const char* aPath, CG::Const* aFcn);
