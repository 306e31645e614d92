#pragma once
// How the code that creates a range analysis takes over nodes the analysis must not interpret itself,
// and declares nodes whose overflow is ignored. The interpreter asks the client before it looks at a
// node's kind; a client is not owned by the analyses that hold it and must outlive them.

#include "krav_xform/analysis/range/rangevalue.hpp"

namespace CG {
class Node;
class Expr;
class MultiOutputCallExpr;
} // namespace CG

namespace CG::analysis::range {

// What a client may use of the interpreter that asks it: the factory of the evaluation's values and
// the evaluation of any sub-expression with the analysis' current knowledge.
class InterpInterface {
  public:
    InterpInterface() = default;
    InterpInterface(const InterpInterface&) = default;
    InterpInterface& operator=(const InterpInterface&) = default;
    virtual ~InterpInterface() = default;
    virtual RangeValueFactory* getRangeValueFactory() = 0;
    virtual RangeValue exprRange(CG::Expr* aExpr) = 0;
};

class ClientNodeInterp {
  public:
    ClientNodeInterp() = default;
    ClientNodeInterp(const ClientNodeInterp&) = default;
    ClientNodeInterp& operator=(const ClientNodeInterp&) = default;
    virtual ~ClientNodeInterp() = default;

    // True for every node whose value the client computes itself.
    virtual bool isClientNode(CG::Node* aNode);
    // The value of a client node used as an expression; still restricted to the node's type afterwards.
    virtual RangeValue getClientNodeExprRange(CG::Node* aNode, InterpInterface* aInterp);
    // The value of the storage a client node of pointer type designates.
    virtual RangeValue getClientNodeLValueRange(CG::Node* aNode, InterpInterface* aInterp);
    // The value an output argument of a client multi-output call receives.
    virtual RangeValue getClientMultiCallOutputRange(CG::MultiOutputCallExpr* aCall, CG::Expr* aOutput,
                                                     InterpInterface* aInterp);
    virtual bool ignoreOverflow(CG::Node* aNode);
};

// Claims no node and ignores no overflow.
class DefaultClientNodeInterp : public ClientNodeInterp {
  public:
    DefaultClientNodeInterp() = default;
    DefaultClientNodeInterp(const DefaultClientNodeInterp&) = default;
    DefaultClientNodeInterp& operator=(const DefaultClientNodeInterp&) = default;
    ~DefaultClientNodeInterp() override = default;
    // The one default client of the process, made on first use.
    static DefaultClientNodeInterp* instance();
};

} // namespace CG::analysis::range
