// Default mapping of core operations to reduction-operator kinds.
#include "krav_xform/analysis/paralleloperators.hpp"

#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"

namespace CG::analysis {

// Translates a node's operation code into a reduction kind paired with the operator's function
// name; a null node is read as code 0 and, like an unlisted code, yields NotAnOperator with an
// empty string, so the name is never null.
Pair<ParallelOperators::Kind, const char*> ParallelOperators::defaultOperatorKind(const Node* aNode) {
    switch (aNode ? Core::op(aNode) : 0) {
    case 1027:
        return {Plus, "plus"};
    case 1028:
        return {Minus, "minus"};
    case 1031:
        return {Times, "mtimes"};
    case 1013:
        return {LogicalAnd, "and"};
    case 1012:
        return {LogicalOr, "or"};
    case 1076:
        return {HorzCat, "hcat"};
    case 1077:
        return {VertCat, "vcat"};
    default:
        return {NotAnOperator, ""};
    }
}

Pair<ParallelOperators::Kind, const char*> ParallelOperators::getOperatorKind(Node* aNode) {
    return defaultOperatorKind(aNode);
}

} // namespace CG::analysis
