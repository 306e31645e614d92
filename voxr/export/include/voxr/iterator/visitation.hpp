#pragma once
// Visitation markers: a mark per node for one walk (the post-order expression walk marks the nodes
// whose operands it has pushed). A marker is handed out by the visitation manager for a statement and
// lives in the statement's graph pool; its owner destroys it.

#include "voxr/cfg/node.hpp"

namespace CG {

class VisitationMarker {
  public:
    virtual ~VisitationMarker() = default;
    virtual bool isMarked(const Node* aNode) const = 0;
    virtual void mark(Node* aNode) = 0;
    virtual void clear(Node* aNode) = 0;
};

class VisitationManager {
  public:
    // A new marker for walks of aStmt's operand trees, allocated from its graph's pool.
    static VisitationMarker* getVisitation(Stmt* aStmt);
};

} // namespace CG
