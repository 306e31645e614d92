#pragma once
// CG::ExprOutputVarIterator: the variable references an expression (or expression statement) defines:
// those written by an assignment's left-hand side or by the outputs of a call with several outputs.
// Everything is collected at construction.

#include "voxr/base/values.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace CG {

class ExprOutputVarIterator : public Iterator<VarExpr*> {
  public:
    ExprOutputVarIterator(MemPool* aPool, Expr* aExpr);
    ExprOutputVarIterator(MemPool* aPool, Stmt* aStmt);
    ~ExprOutputVarIterator() override;

    VarExpr* current() const override { return fIndex < fVars->size() ? fVars->get(fIndex) : nullptr; }
    bool hasCurrent() const override { return fIndex < fVars->size() && fVars->get(fIndex) != nullptr; }
    void advance() override { ++fIndex; }

    // True when the variable reference is written: it is, through address forwarders (element and
    // member references, reshapes, casts), the target of an assignment or an output of a call.
    static bool isDef(const VarExpr* aVar);

  private:
    void collect(Expr* aExpr);
    GrowableArray<VarExpr*>* fVars;
    int fIndex = 0;
};

} // namespace CG
