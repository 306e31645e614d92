#pragma once
// Small operations on IR nodes shared by many passes: removing a statement or an expression tree,
// putting one expression in another's place, walking through pass-through nodes to the effective
// producer or consumer of a value, reading call nodes, finding a named constant to print, and the run
// of initialisation statements after a graph's start.

#include <vector>

#include "voxr/cfg/node.hpp"
// swap_expr_node and InDataPort come with the IR library's expression tools.
#include "voxr/tools/exprtools.hpp"

namespace CG {

class Cfg;
class Const;
class Edge;

// 1: get_address_consumer also climbs through address nodes; any other value stops at them.
enum AddressConsumerMode : int { StopAtAddressNodes = 0, ClimbAddressNodes = 1 };

// Takes a statement with one in-edge and one out-edge out of the flow and removes it with its tree.
void remove_sese(Node* aNode);
// Marks a node and every node below it for deletion, taking each out of its consumer's slot.
void remove_unchained_exp(CG_Obj* aObj);

Node* get_effective_in_data_deprecated(Node* aNode);
Node* get_effective_out_data(Node* aNode);
Node* get_address_consumer(Node* aNode, AddressConsumerMode aMode);

// The function constant a call (or multi-output call) calls, looking through matrix expansions; null
// for an indirect call or any other node.
Const* call_node_fcn_const(Node* aCall);

// A constant node inside aExpr that names a constant equal to aConst (depth first, operands in order).
Node* most_readable_const_expr(Node* aExpr, Const* aConst);
Const* most_readable_const(Node* aExpr, Const* aConst);

// Where statements go after the run of initialisation statements that follows the start.
Edge* edge_after_inits(Node* aStart);
// Consistency of a graph's node list: nothing marked for deletion, one output at most, and every
// consumer really holds its operand.
void check_node_list(Cfg* aCfg);
// Stamps every statement reached from the start with aStamp (a fresh walk stamp of the graph) and
// appends those aPick accepts to aPicked in serial order: the order of the node list while the graph's
// listInCreationOrder holds. Walking the statements alone spares a walk over every node of the list.
void cg_cfg_stamp_reached_stmts(Cfg* aCfg, unsigned aStamp, bool (*aPick)(const Stmt*),
                                std::vector<Stmt*>& aPicked);

} // namespace CG
