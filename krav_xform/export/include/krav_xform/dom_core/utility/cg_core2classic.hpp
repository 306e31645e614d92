#pragma once
// Conversion of function graphs from core form to classic form (see voxr/cfg/classic.hpp for what the
// classic form keeps beside the node model). A function without a graph, or whose graph is not core,
// is left as it is.

#include <vector>

#include "voxr/factory/translationctx.hpp"

namespace CG {

class CoreToClassic : public TranslationCtx {
  public:
    explicit CoreToClassic(Const* aFcn, bool aPreserveTraceability = false);
    ~CoreToClassic() override;

    // The whole conversion; aLowerLoops also lowers for loops.
    void convert(bool aLowerLoops);
    // Aggregate constants, init and OUTPUT statements only; the graph stays core.
    void prepare();

    // Multiplications with this flag (flag view) take their classic fixed-point form.
    static constexpr std::uint32_t kClassicMulFlag = 1u << 20;
    // Check kind of the wrappers that keep the origin of a variable or constant use.
    static constexpr int kTraceCheckKind = 10;

    bool preserveTraceability;

  private:
    void valuesToAddresses();
    void visitOperand(Node* aNode, bool aAddressWanted);
    Node* convertOperand(Node* aNode, bool aAddressWanted);
    void fixBase(Node* aAccess);
    struct OperandFrame {
        Node* fNode;
        int fNext;
    };
    // The frames of visitOperand (operand trees can be arbitrarily deep), reused by every call.
    std::vector<OperandFrame> fOperandWork;
    void leavesToObjects();
    void fixedPointOps();
    void actualTypesIntoDefs();
};

// Gives aNode's place (consumer slot, operands, attributes) to a new node of aOp and marks aNode for
// deletion; returns the new node.
Node* cg_node_replace_op(Node* aNode, int aOp);

void cg_core2classic(Const* aFcn);
void cg_core2classic_no_loop_lowering(Const* aFcn);
void cg_core2classic_no_loop_lowering_preserve_traceability(Const* aFcn);
void cg_scope_core2classic(Scope* aScope);
void cg_scope_core2classic_no_loop_lowering(Scope* aScope);
void cg_scope_core2classic_no_loop_lowering_preserve_traceability(Scope* aScope);
void cg_scope_core2cdomain(Scope* aScope);

} // namespace CG
