// Iterative ASAP pipeline scheduling of a control/data-flow graph, then the stage crossings.
//
// One placement run fills the stages in turn: within a stage it repeatedly takes the unplaced nodes
// whose inputs are placed and places those that finish within the bound (a value from an earlier stage
// is ready at 0, through a register). What is left after the last stage goes there regardless. The
// search reruns the placement with bounds halved between the best cycle count met and the first bound.
#include "krav_xform/dom_core/analysis/cdfgscheduler.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <filesystem>

#include "krav_xform/dom_core/utility/dotcdfg.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/cdfgiterativeasapscheduler";
// A finish time that fits no bound: the node waits for a later pass or stage.
constexpr double kUnplaceable = 1000000.0;

template <class T> void destroyInPool(T* aObject) {
    if (!aObject)
        return;
    aObject->~T();
    mempool_recycle(aObject);
}

void raise(double& aMax, double aValue) {
    if (cdfgTimeLater(aValue, aMax))
        aMax = aValue;
}
} // namespace

CdfgIterativeASAPScheduler::CdfgIterativeASAPScheduler(CDFG* aCdfg, MemPool* aPool, bool aPipelinable, int n)
    : CdfgScheduler(aCdfg, aPool, aPipelinable), fNumStages(static_cast<short>(n + 1)),
      fStartTime(new (aPool) IdMap<Expr*, double>(aPool)), fPipeStage(new (aPool) IdMap<Expr*, short>(aPool)),
      fUnscheduledCells(new (aPool) IdMap<Expr*, ExprList::Cell*>(aPool)),
      fPipeRegsInserted(new (aPool) IdMap<Expr*, ExprList*>(aPool)), fPipeRegSrcList(new (aPool) ExprList(aPool)),
      fIndex(new (aPool) IdMap<Expr*, int>(aPool)) {}

CdfgIterativeASAPScheduler::~CdfgIterativeASAPScheduler() {
    destroyInPool(fStartTime);
    destroyInPool(fPipeStage);
    destroyInPool(fPipeRegsInserted);
    destroyInPool(fPipeRegSrcList);
    destroyInPool(fUnscheduledCells);
    destroyInPool(fUnscheduled);
    destroyInPool(fIndex);
}

std::string CdfgIterativeASAPScheduler::outputPath(const std::string& aName) const {
    return fOutputDir.empty() ? aName : (std::filesystem::path(fOutputDir) / aName).string();
}

void CdfgIterativeASAPScheduler::perform() {
    if (!isPipelinable()) {
        insertPipeRegsToTheEnd();
        return;
    }
    double bound0 = fCriticalPathLatency / fNumStages;
    if (!cdfgTimeLater(bound0, 0)) {
        insertPipeRegsToTheEnd();
        return;
    }
    if (!cdfgTimeLater(bound0, fMaxOpLatency))
        bound0 = fMaxOpLatency;

    std::string logName = dotFileStem(cg_string_toascii(fCdfg->fcn() ? fCdfg->fcn()->name() : nullptr)) +
                          "_running.log";
    std::ofstream log(outputPath(logName), std::ios::out | std::ios::trunc);
    if (log)
        fLogName = logName;
    else
        std::fprintf(stderr, "cannot open %s for writing; no scheduling log written\n",
                     outputPath(logName).c_str());
    log << "iter#   t_bound    solution" << std::endl;
    log << "---------------------------" << std::endl;
    auto line = [&](int aIteration, double aBound, double aCycles) {
        log << aIteration << "\t" << aBound << "\t\t" << aCycles << std::endl;
    };

    double best = ASAPScheduler(bound0);
    line(0, bound0, best);
    IdMap<Expr*, short>* saved = new (fPool) IdMap<Expr*, short>(fPool);
    // The first run's stages are kept until a trial meets its bound: a search whose trials all miss
    // must not leave every node in stage 0.
    copySoln(saved);
    if (cdfgTimeLater(best, bound0)) {
        double t = best;
        double prev = 0;
        int iteration = 0;
        for (;;) {
            double s = ASAPScheduler(t);
            line(++iteration, t, s);
            if (cdfgTimeLater(s, t)) {
                t = (t + best) / 2;
            } else {
                copySoln(saved);
                best = s;
                t = (s + bound0) / 2;
            }
            if (std::fabs(prev - t) - 1.0 > kCdfgTimeTolerance)
                prev = t;
            else
                break;
        }
    }
    if (std::fabs(best - fCriticalPathLatency) < 0.000001) {
        // No better than unpipelined: all registers at the outputs.
        resetScheduling();
        scheduleOutputExprsLast();
        destroyInPool(saved);
    } else {
        copyBackSoln(saved);
        destroyInPool(saved);
        log << "---------------------------" << std::endl;
        log << "Final cycle count = " << best << std::endl;
        log.close();
        fCycleReciprocal = 1.0 / (best + 0.0001);
    }
    setPipeRegs();
}

void CdfgIterativeASAPScheduler::markScheduled(Expr* aExpr) {
    ExprList::Cell* cell = nullptr;
    if (!fUnscheduledCells->get(aExpr, cell))
        return;
    fUnscheduled->removeCell(cell);
    fUnscheduledCells->remove(aExpr);
    int i = 0;
    if (fLinearScan || !fIndex->get(aExpr, i))
        return;
    for (int k = fSuccStart[i]; k < fSuccStart[i + 1]; ++k)
        if (--fPending[fSucc[k]] == 0)
            fNewReady.push_back(fSucc[k]);
}

void CdfgIterativeASAPScheduler::buildSuccessors() {
    fOrder.clear();
    fIndex->removeAll();
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance()) {
        fIndex->put(it.current(), static_cast<int>(fOrder.size()));
        fOrder.push_back(it.current());
    }
    const int n = static_cast<int>(fOrder.size());
    fPredCount.assign(n, 0);
    std::vector<int> count(n + 1, 0);
    auto eachInput = [&](auto aVisit) {
        for (int i = 0; i < n; ++i) {
            Expr* e = fOrder[i];
            int p = 0;
            for (int k = 0; k < fCdfg->numInData(e); ++k)
                if (fIndex->get(fCdfg->inData(e, k), p))
                    aVisit(p, i);
            if (Expr* c = fCdfg->inControl(e); c && fIndex->get(c, p))
                aVisit(p, i);
        }
    };
    eachInput([&](int aPred, int aNode) {
        ++count[aPred + 1];
        ++fPredCount[aNode];
    });
    for (int i = 0; i < n; ++i)
        count[i + 1] += count[i];
    fSuccStart = count;
    fSucc.assign(count[n], 0);
    eachInput([&](int aPred, int aNode) { fSucc[count[aPred]++] = aNode; });
}

void CdfgIterativeASAPScheduler::beginPass(ExprList* aList) {
    if (fLinearScan) {
        findSchedulableNodes(aList);
        return;
    }
    for (int i : fReady)
        aList->append(fOrder[i]);
    fReady.clear();
}

void CdfgIterativeASAPScheduler::endPass(ExprList* aList) {
    if (fLinearScan)
        return;
    // Left unplaced, in order, then merged with the nodes that became ready during the pass.
    for (auto it = aList->iterator(); it.hasCurrent(); it.advance())
        if (isUnscheduled(it.current()))
            fReady.push_back(fIndex->get(it.current()));
    std::sort(fNewReady.begin(), fNewReady.end());
    std::vector<int> merged;
    merged.reserve(fReady.size() + fNewReady.size());
    std::merge(fReady.begin(), fReady.end(), fNewReady.begin(), fNewReady.end(), std::back_inserter(merged));
    fReady.swap(merged);
    fNewReady.clear();
}

double CdfgIterativeASAPScheduler::ASAPScheduler(double aTimeBound) {
    ++fTrials;
    resetScheduling();
    double overall = 0;
    const short last = static_cast<short>(fNumStages - 1);
    for (short s = 0; s < fNumStages; ++s) {
        double stageMax = 0;
        bool progress = true;
        while (!fUnscheduled->isEmpty() && progress) {
            ExprList* list = new (fPool) ExprList(fPool);
            beginPass(list);
            progress = false;
            for (auto it = list->iterator(); it.hasCurrent(); it.advance()) {
                Expr* n = it.current();
                double start = evaluateStartTime(n, s);
                double finish = fCdfg->isPredicate(n)   ? evaluateFinishTimeForPredicateNode(n, start, s)
                                : isMatrixWriteOp(n) ? evaluateFinishTimeForMatrixRefNode(n, start, s)
                                                     : evaluateFinishTime(n, start);
                if (!cdfgTimeLater(finish, aTimeBound)) {
                    markScheduled(n);
                    fPipeStage->put(n, s);
                    fStartTime->put(n, start);
                    progress = true;
                    raise(stageMax, finish);
                }
            }
            endPass(list);
            destroyInPool(list);
        }
        raise(overall, stageMax);
    }
    while (!fUnscheduled->isEmpty()) {
        ExprList* list = new (fPool) ExprList(fPool);
        beginPass(list);
        bool stuck = list->isEmpty();
        for (auto it = list->iterator(); it.hasCurrent(); it.advance()) {
            Expr* n = it.current();
            double start = evaluateStartTime(n, last);
            double finish = evaluateFinishTime(n, start);
            markScheduled(n);
            fPipeStage->put(n, last);
            fStartTime->put(n, start);
            raise(overall, finish);
        }
        endPass(list);
        destroyInPool(list);
        if (stuck) {
            // Only a cyclic graph gets here; the rest goes to the last stage as it is.
            client_assertion_failed(kPath, __LINE__, "graph is acyclic");
            for (auto it = fUnscheduled->iterator(); it.hasCurrent(); it.advance())
                fPipeStage->put(it.current(), last);
            break;
        }
    }
    scheduleOutputExprsLast();
    return overall;
}

double CdfgIterativeASAPScheduler::evaluateStartTime(Expr* aNode, short aStage) {
    double start = 0;
    for (int i = 0; i < fCdfg->numInData(aNode); ++i) {
        Expr* p = fCdfg->inData(aNode, i);
        raise(start, stage(p) < aStage ? 0 : effectiveOpLatency(p) + startTime(p));
    }
    if (Expr* c = fCdfg->inControl(aNode))
        raise(start, stage(c) < aStage ? 0 : opLatency(c) + startTime(c));
    return start;
}

double CdfgIterativeASAPScheduler::evaluateFinishTimeForPredicateNode(Expr* aNode, double aStart, int aStage) {
    const int n = fCdfg->numOutControl(aNode);
    for (int i = 0; i < n; ++i)
        if (!isPredOpsScheduled(fCdfg->outControl(aNode, i), aNode))
            return kUnplaceable;
    double pf = opLatency(aNode) + aStart;
    double finish = 0;
    for (int i = 0; i < n; ++i) {
        Expr* c = fCdfg->outControl(aNode, i);
        double cStart = pf;
        for (int j = 0; j < fCdfg->numInData(c); ++j) {
            Expr* q = fCdfg->inData(c, j);
            double ready = stage(q) < aStage ? 0 : effectiveOpLatency(q) + startTime(q);
            raise(cStart, ready);
            raise(finish, effectiveOpLatency(c) + ready);
        }
        double f = fCdfg->isPredicate(c) ? evaluateFinishTimeForPredicateNode(c, cStart, aStage)
                   : isMatrixWriteOp(c) ? evaluateFinishTimeForMatrixRefNode(c, cStart, aStage)
                                        : evaluateFinishTime(c, cStart);
        raise(finish, f);
    }
    return finish;
}

double CdfgIterativeASAPScheduler::evaluateFinishTimeForMatrixRefNode(Expr* aNode, double aStart, int aStage) {
    double mf = effectiveOpLatency(aNode) + aStart;
    const int n = fCdfg->numOutData(aNode);
    if (n == 0)
        return aStage == fNumStages - 1 ? mf : kUnplaceable;
    for (int i = 0; i < n; ++i) {
        Expr* u = fCdfg->outData(aNode, i);
        if (validNumOfPredsForMatrixNode(u) > 1 || !isPredOpsScheduled(u, aNode))
            return kUnplaceable;
    }
    double finish = 0;
    for (int i = 0; i < n; ++i) {
        Expr* u = fCdfg->outData(aNode, i);
        double uStart = mf;
        for (int j = 0; j < fCdfg->numInData(u); ++j) {
            Expr* q = fCdfg->inData(u, j);
            if (q == aNode || q->op() == CORE_CONST) {
                raise(finish, effectiveOpLatency(u) + mf);
                continue;
            }
            double ready = stage(q) >= aStage ? effectiveOpLatency(q) + startTime(q) : 0;
            raise(uStart, ready);
            raise(finish, effectiveOpLatency(u) + ready);
        }
        if (Expr* c = fCdfg->inControl(u)) {
            double ready = stage(c) >= aStage ? opLatency(c) + startTime(c) : 0;
            raise(uStart, ready);
            raise(finish, effectiveOpLatency(u) + ready);
        }
        if (fCdfg->isPredicate(u))
            raise(finish, evaluateFinishTimeForPredicateNode(u, uStart, aStage));
    }
    return finish;
}

void CdfgIterativeASAPScheduler::findSchedulableNodes(ExprList*& aList) {
    for (auto it = fUnscheduled->iterator(); it.hasCurrent(); it.advance())
        if (isPredOpsScheduled(it.current(), nullptr))
            aList->append(it.current());
}

bool CdfgIterativeASAPScheduler::isPredOpsScheduled(Expr* aNode, Expr* aExcept) {
    for (int i = 0; i < fCdfg->numInData(aNode); ++i) {
        Expr* p = fCdfg->inData(aNode, i);
        if (p != aExcept && isUnscheduled(p))
            return false;
    }
    Expr* c = fCdfg->inControl(aNode);
    return !(c && c != aExcept && isUnscheduled(c));
}

bool CdfgIterativeASAPScheduler::isMatrixRefFound(Node* aNode) {
    if (VarExpr::isa(aNode))
        return false;
    for (Node* n = aNode; n; n = n->inData(0)) {
        if (MatrixRefExpr::isa(n))
            return true;
        if (VarExpr::isa(n))
            return false;
    }
    return false;
}

bool CdfgIterativeASAPScheduler::isMatrixWriteOp(Expr* aExpr) {
    AssignExpr* a = AssignExpr::cast(aExpr);
    if (!a || !a->lhs() || VarExpr::isa(a->lhs()))
        return false;
    return MatrixRefExpr::isa(a->lhs()) || isMatrixRefFound(a->lhs()->inData(0));
}

short CdfgIterativeASAPScheduler::validNumOfPredsForMatrixNode(Expr* aNode) {
    short count = 0;
    for (int i = 0; i < fCdfg->numInData(aNode); ++i) {
        AssignExpr* a = AssignExpr::cast(fCdfg->inData(aNode, i));
        if (!a || !a->rhs() || a->rhs()->op() != CORE_CONST)
            ++count;
    }
    return count;
}

void CdfgIterativeASAPScheduler::resetScheduling() {
    destroyInPool(fUnscheduled);
    fUnscheduled = new (fPool) ExprList(fPool);
    fUnscheduledCells->removeAll();
    if (!fLinearScan) {
        if (static_cast<int>(fOrder.size()) != fNodes->size())
            buildSuccessors();
        fPending = fPredCount;
        fReady.clear();
        fNewReady.clear();
        for (int i = 0; i < static_cast<int>(fOrder.size()); ++i)
            if (fPending[i] == 0)
                fReady.push_back(i);
    }
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance()) {
        Expr* n = it.current();
        fUnscheduled->append(n);
        fUnscheduledCells->put(n, fUnscheduled->last());
        fStartTime->put(n, 0.0);
        fPipeStage->put(n, 0);
    }
}

void CdfgIterativeASAPScheduler::copySoln(IdMap<Expr*, short>*& aMap) {
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance())
        aMap->put(it.current(), stage(it.current()));
}

void CdfgIterativeASAPScheduler::copyBackSoln(IdMap<Expr*, short>* aMap) {
    for (auto it = fNodes->iterator(); it.hasCurrent(); it.advance())
        fPipeStage->put(it.current(), aMap->get(it.current()));
}

void CdfgIterativeASAPScheduler::scheduleOutputExprsLast() {
    if (IdLinkedList<AssignExpr*>* outs = fCdfg->getCdfgOutExprs())
        for (auto it = outs->iterator(); it.hasCurrent(); it.advance())
            fPipeStage->put(it.current(), static_cast<short>(fNumStages - 1));
    schedulePredicatedOpsLast();
}

void CdfgIterativeASAPScheduler::schedulePredicatedOpsLast() {
    const short last = static_cast<short>(fNumStages - 1);
    IdLinkedList<Expr*>* preds = fCdfg->getPredicateNodes();
    if (!preds)
        return;
    for (auto it = preds->iterator(); it.hasCurrent(); it.advance()) {
        Expr* p = it.current();
        if (stage(p) != last)
            continue;
        for (int i = 0; i < fCdfg->numOutControl(p); ++i)
            fPipeStage->put(fCdfg->outControl(p, i), last);
    }
}

} // namespace CG
