#pragma once
// Predicates through which a client vetoes or steers a pass's decisions, and the shared default
// objects that a pass uses when the client gives none. Each query is virtual: a client derives and
// overrides; the base answers what the pass does without a client.
//
// A pass keeps its predicate by pointer; a client's predicate must outlive the pass and its copies,
// the shared defaults live until the library is unloaded and are never changed. The predicates of
// passes whose class owns them are declared here under their own names; the pass declares them as its
// nested Predicate (e.g. EliminateConditionals::Predicate is EliminateConditionalsPredicate).

#include <cstdint>

struct MemPool;

namespace CG {

class AbstractCallExpr;
class ConditionalExpr;
class Fcn;
class Node;
class Type;
class Var;

namespace transform {

// Which variables are bit fields, and the type bit fields are implemented in (CCastElimination,
// RaiseBoolOps). By default none is.
class BitfieldPredicate {
  public:
    constexpr BitfieldPredicate() = default;
    virtual bool isBitfield(Var* aVar) const;
    virtual Type* bitfieldImplType() const;
    virtual ~BitfieldPredicate();
    // The default of CCastElimination(); made at load.
    static const BitfieldPredicate& shared();
};

// Which functions have bit operations to lower for C (LowerBitOpsForC). By default every one.
class NeedsBitOpsLowered {
  public:
    constexpr NeedsBitOpsLowered() = default;
    virtual bool hasBitOps(Fcn* aFcn) const;
    virtual ~NeedsBitOpsLowered();
    // The default of LowerBitOpsForC(); made at load.
    static const NeedsBitOpsLowered& shared();
};

// Which conditional expressions EliminateConditionals turns into control flow. By default every one.
class EliminateConditionalsPredicate {
  public:
    constexpr EliminateConditionalsPredicate() = default;
    virtual bool shouldEliminate(const ConditionalExpr* aExpr) const;
    virtual ~EliminateConditionalsPredicate();
    // The shared default, made on the first call.
    static EliminateConditionalsPredicate& instance();
};

// Which global variables CacheGlobalRefs may cache in locals. By default every candidate.
class CacheGlobalRefsPredicate {
  public:
    constexpr CacheGlobalRefsPredicate() = default;
    virtual bool isVarViableCandidate(const Var* aVar) const;
    virtual ~CacheGlobalRefsPredicate();
};

// Which functions RemoveCheckNodes may take checks from. By default every one.
class RemovingFunctionCheckNodePredicate {
  public:
    constexpr RemovingFunctionCheckNodePredicate() = default;
    virtual bool isFunctionCheckNodeToBeRemoved(Fcn* aFcn) const;
    virtual ~RemovingFunctionCheckNodePredicate();
    // The default of the RemoveCheckNodes constructors without a predicate; made at load.
    static const RemovingFunctionCheckNodePredicate& shared();
};

// Which logical and conditional expressions SplitAndOrExprsForInlining splits so that their operands
// can be inlined: a ||, && or ?: of a scalar type whose operands have side effects (a call, a write).
// A matrix-valued one is left alone, and one without side effects needs no split.
class SplitAndOrExprsForInliningPredicate {
  public:
    constexpr SplitAndOrExprsForInliningPredicate() = default;
    virtual bool needsTransforming(Node* aNode) const;
    virtual ~SplitAndOrExprsForInliningPredicate();
    // The pass's default, made on first use.
    static const SplitAndOrExprsForInliningPredicate& shared();
};

// The sections and the profiling functions of ExecTimeProfiling. The base brackets every call statement
// as section 9 with "PROFILE_START_vosk_prof" and "PROFILE_END_vosk_prof" (names copied into the pool
// given; without one the names are constant texts); a client derives to choose.
class ExecTimeProfilingPredicate {
  public:
    constexpr ExecTimeProfilingPredicate() = default;
    virtual std::uint64_t getSectionId(bool& aIsSection, AbstractCallExpr* aCall, MemPool* aPool) const;
    // Stores the names of the start and end functions, allocated from aPool.
    virtual void setProfFcnNames(char** aStartName, char** aEndName, MemPool* aPool) const;
    virtual ~ExecTimeProfilingPredicate();
    // The pass's default, made on first use.
    static const ExecTimeProfilingPredicate& shared();
};

} // namespace transform
} // namespace CG
