#pragma once
// The node interpreter of range analysis: the range value of an IR expression from the range values
// of its operands. It keeps no knowledge of variables: the value of a variable at a use, the outputs
// of calls, the values stored by definitions, the restriction to a node's type and the per-node cache
// all come from the analysis engine it serves.

#include "krav_xform/analysis/range/clientnodeinterp.hpp"
#include "krav_xform/analysis/range/rangevaluefactory.hpp"

struct MemPool;

namespace CG {
class Type;
class Var;
class VarExpr;
class AbstractCallExpr;
class CallExpr;
class CheckExpr;
class MatrixSubExpr;
} // namespace CG

namespace CG::analysis::range {

// What the interpreter asks of the analysis engine.
class InterpEngine {
  public:
    virtual ~InterpEngine() = default;
    virtual RangeValueFactory* getRangeValueFactory() = 0;
    virtual MemPool* getPool() = 0;
    // The value of the variable reaching a reference (for a definition: the value before it).
    virtual RangeValue useRange(CG::VarExpr* aUse) = 0;
    // The union of the values of a variable over the whole function.
    virtual RangeValue varRange(CG::Var* aVar) = 0;
    // The value limited to the node's type, with the overflow verdict recorded for the node.
    virtual RangeValue restrictNodeValue(const RangeValue& aValue, CG::Expr* aExpr, bool aIgnoreOverflow) = 0;
    // The same for aType the node's type, which the caller has read already.
    virtual RangeValue restrictNodeValueOfType(const RangeValue& aValue, CG::Expr* aExpr, CG::Type*,
                                               bool aIgnoreOverflow) {
        return restrictNodeValue(aValue, aExpr, aIgnoreOverflow);
    }
    // The value a dereference reads through aRead, its operand: a read, never a definition.
    virtual RangeValue readRange(CG::VarExpr* aRead) { return useRange(aRead); }
    // The expression cache of the cached interpreter; the invalid handle when nothing is stored.
    virtual RangeValue cachedExprRange(CG::Expr* aExpr) = 0;
    virtual void cacheExprRange(CG::Expr* aExpr, const RangeValue& aValue) = 0;
    // Output aIndex of a call (0 for a single-output call).
    virtual RangeValue callOutputRange(CG::AbstractCallExpr* aCall, int aIndex) = 0;
    // The value the consumer of the address stores through it; aOk false when the consumer is not
    // one the analysis knows.
    virtual RangeValue assignedValue(CG::Expr* aAddress, bool& aOk) = 0;
    virtual RangeValue exprValueRangeCached(CG::Expr* aExpr) = 0;
    virtual RangeValue exprLValueRangeCached(CG::Expr* aAddress) = 0;
    // Where the value of a constant node (the constant limited to aType, overflow ignored or not) is
    // kept for every node of that constant and type; the invalid handle in it until one is stored.
    // Null when each node must be evaluated (as when the verdicts are recorded per node).
    virtual RangeValue* constValueSlot(CG::Const*, CG::Type*, bool) { return nullptr; }
};

class Interp : public InterpInterface {
  public:
    Interp(InterpEngine* aImpl, ClientNodeInterp* aClient);
    ~Interp() override = default;
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    RangeValueFactory* getRangeValueFactory() override { return fFactory; }
    RangeValue exprRange(CG::Expr* aExpr) override;
    // The evaluation without the cache.
    RangeValue exprRangeImpl(CG::Expr* aExpr);
    // The value the engine keeps for the constant node aExpr; null when it keeps none.
    const RangeValue* keptConstRange(CG::Expr* aExpr);
    bool shapedByMatrixConsumer(CG::Expr* aConsumer, int aIndex);
    bool isClientNode(CG::Node* aNode);
    RangeValue inputRange(CG::Node* aNode, int aIndex);
    // The value after passing a check node.
    RangeValue applyCheck(CG::CheckExpr* aCheck, const RangeValue& aValue);
    RangeValue castValue(CG::Type* aDst, CG::Type* aSrc, const RangeValue& aValue);

    // Calls and intrinsic functions.
    RangeValue callExprRange(CG::CallExpr* aCall);
    RangeValue intrinsicCallRange(int aIntrinsic, CG::CallExpr* aCall);
    RangeValue multiCallOutputRange(CG::MultiOutputCallExpr* aCall, int aIndex);

    // Matrix expressions.
    CG::Range linearIndexRange(CG::MatrixSubExpr* aSub);
    RangeValue subscriptValue(CG::MatrixSubExpr* aSub, CG::Type* aType, const RangeValue& aMatrix);
    static CG::Range colonCountRange(const CG::Range& aStart, const CG::Range& aEnd, const CG::Range& aStep,
                                     int aClass);

    // Addresses and definitions.
    RangeValue exprLValueRange(CG::Expr* aAddress);
    RangeValue defRange(CG::VarExpr* aDef);

  protected:
    InterpEngine* fImpl;
    RangeValueFactory* fFactory;
    MemPool* fPool;
    ClientNodeInterp* fClient;
    // The default client claims no node and ignores no overflow: its answers need no call.
    bool fPlainClient = fClient == DefaultClientNodeInterp::instance();

  private:
    // Whether the node's arithmetic saturates (its overflow is then no fault).
    [[gnu::always_inline]] static inline bool saturates(CG::Expr* aExpr);
    RangeValue binaryRange(CG::Expr* aExpr);
    RangeValue conditionalRange(CG::Expr* aExpr);
    RangeValue derefRange(CG::Expr* aExpr);
    RangeValue expandRange(CG::Expr* aExpr);
    RangeValue catRange(CG::Expr* aExpr);
    RangeValue transposeRange(CG::Expr* aExpr);
    RangeValue vectorRange(CG::Expr* aExpr);
    RangeValue dimsValRange(CG::Expr* aExpr);
    RangeValue reshapeValRange(CG::Expr* aExpr);
};

// Evaluates each node once while its cache entry stands; operands go through the same cache.
class InterpFromCached : public Interp {
  public:
    using Interp::Interp;
    RangeValue exprRange(CG::Expr* aExpr) override;
};

} // namespace CG::analysis::range
