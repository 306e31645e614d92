#pragma once
// Which operations count as reduction operators for the loop and parallel-loop analyses. A caller may
// derive from ParallelOperators to recognise more operations; the default mapping covers the core
// arithmetic and logic operators.

#include "voxr/util_prim/pair.hpp"

namespace CG {
class Node;
namespace analysis {

class ParallelOperators {
  public:
    // Compared by number; see the parallel-for engine for what each means.
    enum Kind : int {
        NotAnOperator = 0,
        Plus = 1,
        Minus = 2,
        OrderedSelfOnly = 3,
        Times = 4,
        LogicalAnd = 5,
        LogicalOr = 6,
        SelfOnly7 = 7,
        SelfOnly8 = 8,
        HorzCat = 9,
        VertCat = 10,
        SelfOnly11 = 11,
        SelfOnly12 = 12,
        NamedBinary = 13,
        WholeExtent14 = 14,
        WholeExtent15 = 15
    };

    ParallelOperators() = default;
    ParallelOperators(const ParallelOperators&) = default;
    ParallelOperators& operator=(const ParallelOperators&) = default;
    virtual ~ParallelOperators() = default;

    // The kind and the operator's name (a static string, "" for kind 0).
    virtual Pair<Kind, const char*> getOperatorKind(Node* aNode);

    // The default mapping, for callers that were given no classifier.
    static Pair<Kind, const char*> defaultOperatorKind(const Node* aNode);
};

} // namespace analysis
} // namespace CG
