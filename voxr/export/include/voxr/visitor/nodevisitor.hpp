#pragma once
// CG::NodeVisitor<R>: double dispatch over statements and expressions.
//
// visit() reads the node's operation code and runs exactly one virtual operation: the one of the
// code's class (op.def, dispatch V; the node is passed when the class test accepts it, else null),
// visitNode for the increment/decrement codes (dispatch N), or visitUnhandled for every other code.
// Each class's default operation hands its argument to the operation of its parent class
// (nodeclass.def), ending in visitNode, which a concrete visitor must supply.

#include <string>
#include <type_traits>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

template <class R> class NodeVisitor {
  public:
    virtual ~NodeVisitor() {}

    R visit(Node* aNode) {
        switch (aNode->op()) {
#define CG_DISPATCH_V(code, cls)                                                                             \
    case code:                                                                                               \
        return visit##cls(argument<cls>(aNode));
#define CG_DISPATCH_N(code, cls)                                                                             \
    case code:                                                                                               \
        return visitNode(aNode);
#define CG_DISPATCH_U(code, cls)
#define CG_DISPATCH_L(code, cls)
#define CG_OP(code, name, cls, label, arity, dispatch) CG_DISPATCH_##dispatch(code, cls)
#include "voxr/cfg/op.def"
#undef CG_DISPATCH_V
#undef CG_DISPATCH_N
#undef CG_DISPATCH_U
#undef CG_DISPATCH_L
        default:
            return visitUnhandled(aNode);
        }
    }

    virtual R visitNode(Node* aNode) = 0;

  private:
    // The node as the operation's class, null when the class test rejects it; for constants the code
    // alone decides.
    template <class C> static C* argument(Node* aNode) {
        if constexpr (std::is_same_v<C, ConstExpr>)
            return reinterpret_cast<C*>(aNode); // no class test: whatever node carries the code
        else
            return C::isa(aNode) ? static_cast<C*>(aNode) : nullptr;
    }

  public:
    // Reports the node and answers what visitNode answers for no node.
    virtual R visitUnhandled(Node* aNode) {
        std::string text = "Encountered a node that is not handled: '";
        const char* name = aNode ? aNode->opName() : nullptr;
        text += name ? name : "";
        text += "'\n";
        client_assertion_failed("voxr/export/include/voxr/visitor/nodevisitor", 36, text.c_str());
        return visitNode(nullptr);
    }

#define CG_VISIT_0(cls, parent)
#define CG_VISIT_1(cls, parent)                                                                              \
    virtual R visit##cls(cls* aNode) {                                                                       \
        return visit##parent(aNode);                                                                         \
    }
#define CG_NODE_CLASS(cls, parent, visited) CG_VISIT_##visited(cls, parent)
#include "voxr/cfg/nodeclass.def"
#undef CG_VISIT_0
#undef CG_VISIT_1
};

} // namespace CG
