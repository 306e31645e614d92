// Latency model and unpipelined critical path of the control/data-flow graph schedulers.
#include "krav_xform/dom_core/analysis/cdfgscheduler.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"

namespace CG {

CdfgScheduler::CdfgScheduler(CDFG* aCdfg, MemPool* aPool, bool aPipelinable)
    : fPool(aPool), fCdfg(aCdfg), fPipelinable(aPipelinable), fNodes(aCdfg->toposort(aPool)),
      fCriticalPathMap(new (aPool) IdMap<Expr*, double>(aPool)) {
    evalCriticalPathLatency();
}

double CdfgScheduler::opLatency(Expr* aExpr) {
    switch (aExpr ? aExpr->op() : CORE_NONE) {
    // Wiring, selection and logic: no time of their own.
    case CORE_ASSIGN:
    case CORE_CONDITIONAL:
    case CORE_LOGICAL_OR:
    case CORE_LOGICAL_AND:
    case CORE_BIT_OR:
    case CORE_BIT_XOR:
    case CORE_BIT_AND:
    case CORE_EQ:
    case CORE_NE:
    case CORE_LT:
    case CORE_LE:
    case CORE_GT:
    case CORE_GE:
    case CORE_SHIFT_LEFT:
    case CORE_SHIFT_RIGHT:
    case CORE_SHIFT_RIGHT_LOGICAL:
    case CORE_SHIFT_RIGHT_ARITH:
    case CORE_MATRIX_REF:
    case CORE_LOGICAL_NOT:
    case CORE_BIT_NOT:
    case CORE_DEREF:
    case CORE_CAST:
    case CORE_FXP_CAST:
    case CORE_STRIP:
    case CORE_COMPLEX:
    case CORE_COMPLEX_REAL:
    case CORE_COMPLEX_IMAG:
    case CORE_COMPLEX_CONJ:
    case CORE_MATRIX_HCAT:
    case CORE_MATRIX_VCAT:
    case CORE_CONST:
    case CORE_VAR:
    case CORE_MATRIX_VAL:
    case CORE_SLICE:
    case CORE_ROTATE_LEFT:
    case CORE_ROTATE_RIGHT:
    case CORE_LEFT_EXTEND:
    case CORE_RIGHT_EXTEND:
    case CORE_TYPE_QUAL:
        return 0.0;
    case CORE_MUL:
    case CORE_FXP_MUL:
        return 2.0;
    // Only the plain kinds: the classic division is a single step.
    case CORE_DIV:
    case CORE_MOD:
        return 10.0;
    default:
        return 1.0;
    }
}

void CdfgScheduler::evalCriticalPathLatency() {
    fCriticalPathLatency = 0;
    if (fNodes->isEmpty())
        return;
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance()) {
        Expr* n = it.current();
        double ready = 0;
        double at = 0;
        for (int i = 0; i < fCdfg->numInData(n); ++i)
            if (fCriticalPathMap->get(fCdfg->inData(n, i), at) && cdfgTimeLater(at, ready))
                ready = at;
        if (Expr* c = fCdfg->inControl(n); c && fCriticalPathMap->get(c, at) && cdfgTimeLater(at, ready))
            ready = at;
        double lat = CdfgScheduler::opLatency(n);
        if (lat > fMaxOpLatency)
            fMaxOpLatency = lat;
        double finish = lat + ready;
        fCriticalPathMap->put(n, finish);
        if (cdfgTimeLater(finish, fCriticalPathLatency))
            fCriticalPathLatency = finish;
    }
}

} // namespace CG
