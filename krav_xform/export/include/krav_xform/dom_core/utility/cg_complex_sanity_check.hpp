#pragma once
// After complex lowering no complex value may be left where the C target cannot hold one: the check
// walks the expression statements of a graph and reports what it finds through the assertion facility
// (it changes nothing). The predicates say whether an expression can be split into its real and
// imaginary parts in place: a variable, a constant or a chain of accesses over them. Casts and strip
// nodes are looked through on their operand 0.

namespace CG {

class Cfg;
class Const;
class Node;
class Scope;

void cg_complex_sanity_check_cfg(Cfg* aCfg);
void cg_complex_sanity_check_fcn(Const* aFcn);
void cg_complex_sanity_check_scope(Scope* aScope);

Node* skip_casts_and_strips(Node* aNode);
bool is_complexizable_var(Node* aNode);
bool is_constant_through_casts(Node* aNode);
bool is_complexizable_var_or_const(Node* aNode);
bool is_complexizable_input(Node* aNode);
bool is_complexizable_matrix_val(Node* aNode);
bool is_complexizable_matrix_ref(Node* aNode);
bool is_complexizable_member_val(Node* aNode);
bool is_complexizable_member_ref(Node* aNode);
bool is_complexizable_deref(Node* aNode);
bool is_complexizable_check(Node* aNode);

} // namespace CG
