#pragma once
// Profiling instrumentation's settings and cost model. The work a stretch of generated code stands for
// is estimated at generation time as a run-time cost and a data-copy cost; this holds the settings
// (from the KRAVProfilingInstrumentation flag's bits), the table of known external functions, and the
// rules that turn types, nodes, statements and calls into costs charged to control-flow edges.
// Costs are unsigned 32-bit sums that wrap.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "krav_xform/xform/transform.hpp"

struct CG_Ctx;

namespace CG {

class CallExpr;
class ConstExpr;
class Edge;
class Fcn;
class Node;
class Scope;
class Stmt;
class Type;
class Var;

enum ProfilingInstrumentationNodeCriteria : std::int32_t { PROF_KNOWN_NODES_ONLY = 0, PROF_ALLOW_UNKNOWN_NODES = 1 };
enum ProfilingInstrumentationZorvMode : std::int32_t { PROF_ZORV_OFF = 0, PROF_ZORV_ON = 1 };
enum ProfilingInstrumentationProtoScope : std::int32_t { PROF_PROTOS_IN_FCN_SCOPE = 0, PROF_PROTOS_IN_GLOBAL_SCOPE = 1 };
enum ProfilingInstrumentationLlvmInst : std::int32_t { PROF_LLVM_INST_OFF = 0, PROF_LLVM_INST_ON = 1 };

class ProfilingInstrumentationParams {
  public:
    explicit ProfilingInstrumentationParams(ProfilingInstrumentationNodeCriteria aCriteria = PROF_KNOWN_NODES_ONLY,
                                            ProfilingInstrumentationZorvMode aZorv = PROF_ZORV_OFF,
                                            ProfilingInstrumentationProtoScope aProtos = PROF_PROTOS_IN_FCN_SCOPE,
                                            ProfilingInstrumentationLlvmInst aLlvm = PROF_LLVM_INST_OFF)
        : fCriteria(aCriteria), fZorv(aZorv), fProtos(aProtos), fLlvm(aLlvm) {}
    ProfilingInstrumentationParams(const ProfilingInstrumentationParams&) = default;
    ProfilingInstrumentationParams& operator=(const ProfilingInstrumentationParams&) = default;
    virtual ~ProfilingInstrumentationParams();

    // Whether aFcn (which has a graph) is instrumented: by default when its graph is not chained.
    virtual bool instrumentFcn(Fcn* aFcn);

    ProfilingInstrumentationNodeCriteria allowUnknownNodes() const { return fCriteria; }
    ProfilingInstrumentationZorvMode zorvMode() const { return fZorv; }
    ProfilingInstrumentationProtoScope protoScopeSelection() const { return fProtos; }
    ProfilingInstrumentationLlvmInst llvmInst() const { return fLlvm; }
    void setProtosInGlobalScope() { fProtos = PROF_PROTOS_IN_GLOBAL_SCOPE; }

    // From the flag's value V: bit 1 the node criteria, bit 2 the host-executable mode, bit 3 the low-level
    // instrumentation; a nonzero V must have bit 0 (the switch) set.
    static ProfilingInstrumentationParams getCurrentKqFeatureSettings();
    static ProfilingInstrumentationParams fromFeatureValue(std::int32_t aValue);

  private:
    ProfilingInstrumentationNodeCriteria fCriteria;
    ProfilingInstrumentationZorvMode fZorv;
    ProfilingInstrumentationProtoScope fProtos;
    ProfilingInstrumentationLlvmInst fLlvm;
};

// The cost rules over one instrumented function: charges go to the edges of a target, external calls
// of known functions to per-(edge, name) records.
class ProfilingInstrumentation {
  public:
    struct CostStruct {
        std::uint32_t runtimeCost = 0;
        std::uint32_t dataCopyCost = 0;
        std::uint32_t count = 0;
        CostStruct& operator+=(const CostStruct& aOther) {
            runtimeCost += aOther.runtimeCost;
            dataCopyCost += aOther.dataCopyCost;
            count += aOther.count;
            return *this;
        }
        bool operator==(const CostStruct&) const = default;
    };
    using Target = std::vector<Edge*>;
    using EdgeName = std::pair<Edge*, const char*>;
    struct EdgeNameHash {
        std::size_t operator()(const EdgeName& aKey) const {
            return std::hash<const void*>()(aKey.first) * 31u ^ std::hash<const void*>()(aKey.second);
        }
    };
    // Costs by key, walked in the order the keys first came; keys are compared by identity.
    template <class K, class H = std::hash<K>> class CostMap {
      public:
        CostStruct& operator[](const K& aKey) {
            auto [it, added] = fIndex.emplace(aKey, fEntries.size());
            if (added)
                fEntries.emplace_back(aKey, CostStruct{});
            return fEntries[it->second].second;
        }
        // All zero when the key has no entry.
        CostStruct get(const K& aKey) const {
            auto it = fIndex.find(aKey);
            return it == fIndex.end() ? CostStruct{} : fEntries[it->second].second;
        }
        bool contains(const K& aKey) const { return fIndex.count(aKey) != 0; }
        std::size_t size() const { return fEntries.size(); }
        const std::vector<std::pair<K, CostStruct>>& entries() const { return fEntries; }

      private:
        std::vector<std::pair<K, CostStruct>> fEntries;
        std::unordered_map<K, std::size_t, H> fIndex;
    };

    // aScope: the instrumented function's scope (where wrapped-call prototypes go).
    ProfilingInstrumentation(CG_Ctx* aCtx, const ProfilingInstrumentationParams& aParams, Scope* aScope);

    // The 74 known functions (cost {50, 0, 1} each) and the three wrapped ones, by the context's strings.
    void fillKnownFunctions();
    const std::unordered_map<const char*, CostStruct>& knownFcnCosts() const { return fKnownFcnCosts; }
    const std::unordered_set<const char*>& wrappedFcns() const { return fWrappedFcns; }

    std::uint32_t typeDataSize(Type* aType, bool aByReference);
    void chargeStmt(Node* aNode, const Target& aTarget);
    void chargeNode(Node* aNode, const Target& aTarget);
    void chargeCall(CallExpr* aCall, const Target& aTarget);
    void chargeConstExpr(ConstExpr* aExpr, const Target& aTarget);
    void chargeValueAccess(Node* aNode, const Target& aTarget);
    static bool isRuntimeLibraryFcn(const Fcn* aCallee);

    const CostMap<Edge*>& edgeCosts() const { return fEdgeCosts; }
    const CostMap<EdgeName, EdgeNameHash>& externalCalls() const { return fExternalCalls; }
    void setInstrumentedFcn(Fcn* aFcn) { fFcn = aFcn; }

    // Instruments aFcn (a function of this state's scope): charges every statement to the edges the
    // walks choose, then inserts the profiling calls. The prototypes and the known-function table are
    // built on the first function.
    void instrumentFunction(Fcn* aFcn);

  private:
    void buildPrototypes();
    void chargeVisitedStmt(Stmt* aStmt, const Target& aTarget);
    void regionWalk(class Region* aRegion);
    void topologicalWalk(Fcn* aFcn);
    void insertCalls(Fcn* aFcn, std::uint32_t aStaticSize);
    void charge(std::uint32_t aRuntime, std::uint32_t aDataCopy, const Target& aTarget);
    bool unknown(); // true when an unknown thing may be charged a default cost

    CG_Ctx* fCtx;
    ProfilingInstrumentationParams fParams;
    Scope* fScope;
    Fcn* fFcn = nullptr;
    std::unordered_map<const char*, CostStruct> fKnownFcnCosts;
    std::unordered_set<const char*> fWrappedFcns;
    CostMap<Edge*> fEdgeCosts;
    CostMap<EdgeName, EdgeNameHash> fExternalCalls;
    std::unordered_set<const Stmt*> fVisitedStmts;
    std::unordered_map<Edge*, Edge*> fEdgeMap; // chain end -> chain head (topological walk)
    Var* fProfileInfo = nullptr;
    Fcn* fProfilingInitFcn = nullptr;
    Fcn* fProfilingExitFcn = nullptr;
    Fcn* fProfilingTickFcn = nullptr;
    Fcn* fProfilingExternCallFcn = nullptr;
};

// Instruments one function for block profiling (skipped: no graph, declined by the parameters, or a
// run-time library function in host-executable mode).
void insertProfilingInstrumentationFcn(Fcn* aFcn, ProfilingInstrumentationParams& aParams);

namespace transform {

// Block profiling of every function it is applied to, with the caller's parameters (kept by reference).
class ProfilingInstrumentationTransform : public ::CG::FcnTransform {
  public:
    explicit ProfilingInstrumentationTransform(ProfilingInstrumentationParams& aParams) : fParams(aParams) {}
    std::string name() const override { return "ProfilingInstrumentationTransform"; }

  protected:
    void processFcn(Fcn* aFcn) const override { insertProfilingInstrumentationFcn(aFcn, fParams); }

  private:
    ProfilingInstrumentationParams& fParams;
};

} // namespace transform

} // namespace CG
