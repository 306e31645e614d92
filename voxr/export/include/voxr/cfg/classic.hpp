#pragma once
// What the classic form of a graph needs beyond the node model: operands that are variables or
// constants themselves (not leaf nodes), definitions that carry the actual types of their operands and
// result, and the chained mark.
//
// A node's in-data slots hold nodes only, so a classic object operand lives beside them, keyed by the
// node and its slot, and the slot itself stays empty. The record is checked against the node's graph
// and serial, so a node freed while classic never lends its operands to a later node at its address.
// Chaining records the mark only: control edges join statements, so expressions keep hanging from
// the statement that holds them.

#include "voxr/cfg/core.hpp"

namespace CG {

// Puts aObj (a Var or Const, or null to clear) in slot aIndex of aNode as a classic operand; a node
// in that slot loses its consumer.
void cg_node_set_in_data_classic(Node* aNode, int aIndex, CG_Obj* aObj);
// The classic object operand of slot aIndex, or null.
CG_Obj* cg_node_in_data_classic(const Node* aNode, int aIndex);
// The operand of slot aIndex as an object: the node in it, else the classic object operand.
CG_Obj* cg_node_in_obj(const Node* aNode, int aIndex);
// Drops every classic operand of aNode.
void cg_node_clear_classic_inputs(Node* aNode);
// Number of nodes of aCtx that have classic operands (for checks).
int cg_classic_operand_records(const CG_Ctx* aCtx);

// A definition with the actual types of its operands and result, made from aBase. The arrays are
// copied; their entries may be null.
CG_NodeDef* cg_node_def_clone_with_types(CG_Ctx* aCtx, const CG_NodeDef* aBase, Type* const* aInTypes,
                                         int aNumIn, Type* const* aOutTypes, int aNumOut);
// For a definition made by cg_node_def_clone_with_types: the definition it was made from, the
// declared type of input aIndex and of output aIndex (null outside). Null for other definitions.
const CG_NodeDef* cg_node_def_typed_base(const CG_NodeDef* aDef);
Type* cg_node_def_in_type(const CG_NodeDef* aDef, int aIndex);
Type* cg_node_def_out_type(const CG_NodeDef* aDef, int aIndex);

// Chaining.
void cg_cfg_chain(Cfg* aCfg);
void cg_cfg_unchain(Cfg* aCfg);

} // namespace CG
