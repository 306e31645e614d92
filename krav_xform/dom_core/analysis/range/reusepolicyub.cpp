// The upper-bound reuse policy: the classification of functions and call sites by what sizes of
// dynamic matrices and outputs depend on, and the choice of strong and weak instances.

#include "krav_xform/dom_core/analysis/range/reusepolicyub.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "krav_xform/dom_core/analysis/cfgdependencyfinder.hpp"
#include "krav_xform/dom_core/analysis/range/env.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/reusepolicyub";
constexpr double kUnboundedLimit = 2147483647.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Hands the condition back after reporting a failure, so that callers can test the check in an if
// and leave with a fallback such as nullptr, false or an infinite distance.
bool require(bool aCond, int aLine, const char* aText) {
    if (!aCond)
        client_assertion_failed(kFile, aLine, aText);
    return aCond;
}

bool isDynamicMatrixOrPointer(Type* aType) {
    return DynamicMatrixType::isa(aType) || TypeTools::isDynamicMatrixPointer(aType);
}

// Data dependences only: what the outputs of a function depend on.
class OutputDependencyFinder : public ConstraintReachFinder {
  public:
    using ConstraintReachFinder::ConstraintReachFinder;

  protected:
    void visitControl(Node*) override {}
};

// Data dependences of sizes: operands of size-changing operations are followed for their matrix
// only, dimension reads end the walk, and calls of functions outside the analysis are not followed.
class SizeDependencyFinder : public ConstraintReachFinder {
  public:
    SizeDependencyFinder(MemPool* aPool, Fcn* aFcn, LocalAnalysisCfgInfo* aInfo, GlobalAnalysisImpl* aEngine)
        : ConstraintReachFinder(aPool, aFcn, aInfo), fEngine(aEngine) {}

  protected:
    void visitControl(Node*) override {}
    // Walks back from one node with an explicit stack instead of recursion. A call that fails the
    // analyzable test is dropped before it is marked, so isFound stays false for it unless
    // something else marks it, while a dimension read is marked but its operands are not followed.
    void visitData(Node* aNode) override {
        std::vector<Node*> pending{aNode};
        while (!pending.empty()) {
            Node* n = pending.back();
            pending.pop_back();
            if (!n)
                continue;
            if (AbstractCallExpr* c = AbstractCallExpr::cast(n); c && !fEngine->isAnalyzableFcn(ExprTools::calledFcn(c)))
                continue;
            // Nodes already found are skipped, which is what ends the walk when definitions form a
            // loop.
            if (!markFound(n))
                continue;
            if (MatrixExpandExpr::isa(n) || MatrixStaticExpandExpr::isa(n) || MatrixReshapeValExpr::isa(n) ||
                MatrixReshapeRefExpr::isa(n)) {
                pending.push_back(n->inData(0));
            } else if (MatrixDimsValExpr::isa(n) || MatrixDimsRefExpr::isa(n)) {
                continue;
            } else if (VarExpr::isa(n)) {
                addDefinitions(n);
            } else {
                // Pushed from last to first, so that operand 0 is popped and visited first.
                for (int k = n->numInData(); k-- > 0;)
                    pending.push_back(n->inData(k));
            }
        }
    }

  private:
    GlobalAnalysisImpl* fEngine;
};
} // namespace

// The array is kept as a pointer and read again in setGlobalAnalysis, so it has to live at least
// until then. No function is classified here, because that needs the analysis.
ReusePolicyUB::ReusePolicyUB(MemPool* aPool, Array<Const*>* aFunctions, unsigned int aInstanceLimit)
    : fPool(aPool), fFunctions(aFunctions), fInstanceLimit(aInstanceLimit), fFunctionInfos(aPool) {}

// The informations are built by placement new in pool memory, so they are destroyed one by one
// with poolDelete; the map is then emptied so that it holds no dead pointers.
ReusePolicyUB::~ReusePolicyUB() {
    for (FunctionInfo* info : fFunctionInfos.values())
        poolDelete(info);
    fFunctionInfos.removeAll();
}

// Gives the number of strong instances from which selectInstance starts to look for a close one
// instead of asking for a new one. The result is at least 1 in every branch, which selectInstance
// checks.
unsigned int ReusePolicyUB::maxNumInstances(unsigned int aInstanceLimit, int aComplexity) {
    if (aInstanceLimit == 0)
        return 1;
    if (aComplexity == 0)
        return 100;
    // Simple functions get more instances: complexity 40 gives 500 / 40 = 12, while complexity 400
    // gives 1, which is raised to 2. With a limit of 5 the results are then 12 and 5.
    const long long byComplexity = std::max(500LL / aComplexity, 2LL);
    return static_cast<unsigned int>(std::max(byComplexity, static_cast<long long>(aInstanceLimit)));
}

void ReusePolicyUB::setGlobalAnalysis(GlobalAnalysisImpl* aGlobalAnalysis) {
    // Must come first, since the loop below and buildFunctionInfo read fGlobalAnalysis.
    ReusePolicy::setGlobalAnalysis(aGlobalAnalysis);
    // Callees first, so that a caller finds the information of what it calls.
    for (int k = fFunctions ? fFunctions->size() - 1 : -1; k >= 0; --k)
        if (Fcn* f = Fcn::cast(fFunctions->get(k)); f && fGlobalAnalysis->isAnalyzableFcn(f))
            buildFunctionInfo(f);
}

// Classifies one function in three steps: seed the size finder with whatever sets a dynamic size,
// run both finders, then file the calls they reached. Calls on the output path go into this
// function's own information, but calls that feed sizes go into the callee's, so a call site is
// known as size relevant only once its caller has been built.
void ReusePolicyUB::buildFunctionInfo(Fcn* aFcn) {
    LocalAnalysisCfgInfo* cfgInfo = fGlobalAnalysis->getOrCreateCfgInfo(aFcn);
    if (!cfgInfo)
        return;
    // The finders read the information's chains, with the constraint assignments in place.
    Cfg* cfg = aFcn->cfg();
    SizeDependencyFinder sizes(fPool, aFcn, cfgInfo, fGlobalAnalysis);
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        if (AssignExpr* a = AssignExpr::cast(n)) {
            MatrixDimsRefExpr* dims = MatrixDimsRefExpr::cast(a->inData(0));
            if (dims && dims->inData(0) && TypeTools::isDynamicMatrixPointer(dims->inData(0)->type())) {
                // An assignment to the dimensions of a dynamic matrix sets its size directly, so
                // only the assigned value is a seed.
                sizes.enqueueIfNew(a->inData(1));
                continue;
            }
        }
        if (AbstractCallExpr* c = AbstractCallExpr::cast(n)) {
            // The call is itself the seed: the walk marks it and goes on to its arguments, because
            // the callee turns its inputs into sizes.
            if (calleeSizeDependsOnInputs(c))
                sizes.enqueueIfNew(c);
            continue;
        }
        if (AssignExpr::isa(n) || !isDynamicMatrixOrPointer(n->type()))
            continue;
        if (MatrixRefExpr::isa(n) || MatrixValExpr::isa(n)) {
            // Only results that are dynamic matrices themselves get here, so the operands after
            // the first decide how large the selected part is.
            for (int k = 1; k < n->numInData(); ++k)
                sizes.enqueueIfNew(n->inData(k));
        } else if (VectorExpr::isa(n)) {
            for (int k = 0; k < n->numInData(); ++k)
                sizes.enqueueIfNew(n->inData(k));
        } else if (MatrixExpandExpr::isa(n) || MatrixReshapeValExpr::isa(n) || MatrixReshapeRefExpr::isa(n)) {
            sizes.enqueueIfNew(n->inData(1));
        }
    }
    sizes.run();
    OutputDependencyFinder outputs(fPool, aFcn, cfgInfo);
    outputs.enqueueIfNew(cfg->end());
    outputs.run();

    // Reaching the start node means that some size depends on the function's inputs; this becomes
    // fSizeDependsOnInputs, which callers built later read.
    FunctionInfo* info = new (mempool_alloc_fast(fPool, sizeof(FunctionInfo)))
        FunctionInfo(fPool, maxNumInstances(fInstanceLimit, cg_cfg_complexity(cfg) + cfgInfo->fullFormComplexity()), sizes.isFound(cfg->start()));
    if (FunctionInfo* old = fFunctionInfos.get(aFcn))
        poolDelete(old);
    // Stored before the loop below, so that a function calling itself finds its own information
    // there and can file the call.
    fFunctionInfos.put(aFcn, info);
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        AbstractCallExpr* c = AbstractCallExpr::cast(n);
        Fcn* callee = c && !n->markedForDeletion() ? ExprTools::calledFcn(c) : nullptr;
        if (!callee || !fGlobalAnalysis->isAnalyzableFcn(callee))
            continue;
        if (outputs.isFound(c))
            info->fOutputCalls.put(c);
        if (!sizes.isFound(c))
            continue;
        // A callee in a cycle of the call graph with this function may have no information yet: the
        // call is then filed as any call that feeds no size (it shares the weak instance).
        if (FunctionInfo* calleeInfo = fFunctionInfos.get(callee))
            calleeInfo->fSizeCallSites.put(c);
    }
}

// May still return null, for a function that is not analyzable or has no flow graph information,
// so callers have to test the result.
ReusePolicyUB::FunctionInfo* ReusePolicyUB::infoOf(Fcn* aFcn) {
    FunctionInfo* info = fFunctionInfos.get(aFcn);
    // A function left out of the list the policy was given is classified when first asked about.
    if (!info && fGlobalAnalysis && fGlobalAnalysis->isAnalyzableFcn(aFcn)) {
        buildFunctionInfo(aFcn);
        info = fFunctionInfos.get(aFcn);
    }
    return info;
}

// Looks in the map only and does not go through infoOf: buildFunctionInfo calls this before it
// stores its result, so building on demand here would recurse without end for functions that call
// each other. A callee not classified yet counts as independent of its inputs.
bool ReusePolicyUB::calleeSizeDependsOnInputs(AbstractCallExpr* aCall) const {
    Fcn* callee = ExprTools::calledFcn(aCall);
    if (!callee || !fGlobalAnalysis->isAnalyzableFcn(callee))
        return false;
    FunctionInfo* info = fFunctionInfos.get(callee);
    return info && info->fSizeDependsOnInputs;
}

// A call matters for sizes in two ways: its site was filed as feeding a size, or it feeds the
// outputs of a caller whose instance is strong. The second answer depends on the instance on top
// of the stack, so the same call can be relevant under one instance of the caller and not under
// another.
bool ReusePolicyUB::isSizeRelevantCall(Fcn* aCallee, AbstractCallExpr* aCall) {
    FunctionInfo* info = infoOf(aCallee);
    if (info && info->fSizeCallSites.contains(aCall))
        return true;
    GrowableArray<Instance*>* stack = fGlobalAnalysis->getInstanceStack();
    Instance* parent = stack->get(stack->size() - 1); // reports an empty stack
    if (!parent || !require(parent->inProgress(), __LINE__, "parentIns->inProgress()"))
        return false;
    FunctionInfo* parentInfo = infoOf(parent->getFcn());
    if (!parentInfo || parentInfo->fWeakInstances.contains(parent))
        return false;
    return parentInfo->fOutputCalls.contains(aCall);
}

// An instance made without a call, or for a call that is not size relevant, becomes weak. All
// others are strong simply by being absent from fWeakInstances.
void ReusePolicyUB::instanceCreated(Fcn* aFcn, AbstractCallExpr* aCall, Instance* aIns) {
    if (aCall && isSizeRelevantCall(aFcn, aCall))
        return;
    if (FunctionInfo* info = infoOf(aFcn))
        info->fWeakInstances.put(aIns);
}

// The set holds plain pointers, so an entry left behind could make a later instance at the same
// address look weak.
void ReusePolicyUB::instanceRemoved(Instance* aIns) {
    if (FunctionInfo* info = fFunctionInfos.get(aIns->getFcn()))
        info->fWeakInstances.remove(aIns);
}

// A null result means that no live instance fits. Size relevant calls look among the strong
// instances, first for equal inputs; other calls share a weak one.
Instance* ReusePolicyUB::selectInstance(IdSet<Instance*>* aCandidates, Env* aEnv, Fcn* aFcn, AbstractCallExpr* aCall) {
    FunctionInfo* info = infoOf(aFcn);
    if (!info)
        return nullptr;
    if (isSizeRelevantCall(aFcn, aCall)) {
        int weak = 0;
        for (Instance* i : aCandidates->elements()) {
            if (info->fWeakInstances.contains(i)) {
                ++weak;
                continue;
            }
            if (i->getEnv()->inputsEqual(*aEnv))
                return i;
        }
        // The loop ran to its end, so the weak count is complete: 14 candidates with 2 weak ones
        // leave 12 strong, and with a maximum of 12 the closest is chosen.
        const int strong = aCandidates->size() - weak;
        if (!require(info->getMaxNumInstances() >= 1, __LINE__, "info->getMaxNumInstances() >= 1"))
            return nullptr;
        if (strong < static_cast<int>(info->getMaxNumInstances()))
            return nullptr;
        // This can still be null when no strong instance has the same boundedness, so the maximum
        // is not a hard cap.
        return chooseClosestInstance(aCandidates, aEnv, info);
    }
    // The inputs are not compared here: the first weak instance that is also a candidate serves
    // the call, whatever its environment.
    for (Instance* i : info->fWeakInstances.elements())
        if (aCandidates->contains(i))
            return i;
    return nullptr;
}

Instance* ReusePolicyUB::chooseClosestInstance(IdSet<Instance*>* aCandidates, Env* aEnv, FunctionInfo* aInfo) {
    std::vector<Instance*> strong;
    for (Instance* i : aCandidates->elements())
        if (!aInfo->fWeakInstances.contains(i))
            strong.push_back(i);
    if (!require(!strong.empty(), __LINE__, "!strongIns.isEmpty()"))
        return nullptr;
    Instance* best = nullptr;
    double bestDistance = 0.0;
    for (Instance* i : strong) {
        if (!haveSameBoundedness(i->getEnv(), aEnv))
            continue;
        const double d = envDistance(i->getEnv(), aEnv);
        if (!best) {
            best = i, bestDistance = d;
        } else if (bestDistance > d) {
            // On equal distances an instance whose inputs contain those of the call is preferred.
            // The first comparable instance is taken even at infinite distance.
            best = i, bestDistance = d;
        } else if (d == bestDistance && i->getEnv()->inputsContain(*aEnv)) {
            best = i;
        }
    }
    return best;
}

// Compares input by input: a matrix with a dimension up to 100 does not match one whose dimension
// is unbounded. One unbounded dimension makes the whole input unbounded, and anything without
// matrix dimensions counts as bounded. The check on the counts also lets envDistance index both
// environments together.
bool ReusePolicyUB::haveSameBoundedness(const Env* aA, const Env* aB) {
    const int n = aA->getNumInputs();
    if (!require(n == aB->getNumInputs(), __LINE__, "numInputs == aEnv->getNumInputs()"))
        return false;
    auto bounded = [](const RangeValue& aValue) {
        if (!aValue.isDimMatrix())
            return true;
        for (int d = 0; d < aValue.getNumberOfDimensions(); ++d) {
            const Range r = aValue.getDimensionRange(d);
            if (r.getmax() >= kUnboundedLimit || !r.is_finite())
                return false;
        }
        return true;
    };
    for (int i = 0; i < n; ++i)
        if (bounded(aA->getInput(i)) != bounded(aB->getInput(i)))
            return false;
    return true;
}

// The equality test comes first so that two equal infinities give 0 instead of the NaN of their
// difference. Going from 8 to 53 gives 45; a NaN on one side only gives infinity, and on both
// sides 0.
double ReusePolicyUB::precisionGrowth(double aFrom, double aTo) {
    if (aFrom == aTo)
        return 0.0;
    const bool fromNaN = std::isnan(aFrom), toNaN = std::isnan(aTo);
    if (fromNaN != toNaN)
        return kInf;
    if (fromNaN)
        return 0.0;
    if (aFrom == kInf || aTo == -kInf)
        return kInf;
    if (!require(aTo >= aFrom, __LINE__, "to >= from"))
        return kInf;
    return aTo - aFrom;
}

// Adds the precision of the candidate's outputs to what both sides lose when their inputs are
// joined. With outputs of 10, a call input of 5, a candidate input of 8 and a union of 9, the
// distance is 10 + 4 + 1 = 15.
double ReusePolicyUB::envDistance(const Env* aCandidate, const Env* aCall) {
    double d = 0.0;
    for (int j = 0; j < aCandidate->getNumOutputs(); ++j) {
        d += aCandidate->getOutput(j).getPrecision();
        if (d == kInf)
            return kInf;
    }
    // Joined in a separate environment, because the candidate's own precisions are still needed
    // below.
    Env united(*aCandidate);
    united.joinInputs(aCall);
    for (int i = 0; i < aCandidate->getNumInputs(); ++i) {
        const double pc = aCandidate->getInput(i).getPrecision();
        const double pe = aCall->getInput(i).getPrecision();
        const double pu = united.getInput(i).getPrecision();
        d += precisionGrowth(pe, pu);
        d += precisionGrowth(pc, pu);
        if (d == kInf)
            break;
    }
    return d;
}

// Returns null when the pool gives no block. The policy has to be given its analysis through
// setGlobalAnalysis before it can select anything.
ReusePolicy* ReusePolicyFactory::reusePolicyUB(MemPool* aPool, Array<Const*>* aFunctions, unsigned int aInstanceLimit) {
    void* block = mempool_alloc_fast(aPool, sizeof(ReusePolicyUB));
    return block ? new (block) ReusePolicyUB(aPool, aFunctions, aInstanceLimit) : nullptr;
}

} // namespace CG::analysis::range
