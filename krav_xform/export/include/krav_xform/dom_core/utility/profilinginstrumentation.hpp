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

struct CG_Ctx;

namespace CG {

class CallExpr;
class ConstExpr;
class Edge;
class Fcn;
class Node;
class Scope;
class Type;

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
    struct EdgeNameHash {
        std::size_t operator()(const std::pair<Edge*, const char*>& aKey) const {
            return std::hash<const void*>()(aKey.first) * 31u ^ std::hash<const void*>()(aKey.second);
        }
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

    const std::unordered_map<Edge*, CostStruct>& edgeCosts() const { return fEdgeCosts; }
    const std::unordered_map<std::pair<Edge*, const char*>, CostStruct, EdgeNameHash>& externalCalls() const {
        return fExternalCalls;
    }
    void setInstrumentedFcn(Fcn* aFcn) { fFcn = aFcn; }

  private:
    void charge(std::uint32_t aRuntime, std::uint32_t aDataCopy, const Target& aTarget);
    bool unknown(); // true when an unknown thing may be charged a default cost

    CG_Ctx* fCtx;
    ProfilingInstrumentationParams fParams;
    Scope* fScope;
    Fcn* fFcn = nullptr;
    std::unordered_map<const char*, CostStruct> fKnownFcnCosts;
    std::unordered_set<const char*> fWrappedFcns;
    std::unordered_map<Edge*, CostStruct> fEdgeCosts;
    std::unordered_map<std::pair<Edge*, const char*>, CostStruct, EdgeNameHash> fExternalCalls;
};

} // namespace CG
