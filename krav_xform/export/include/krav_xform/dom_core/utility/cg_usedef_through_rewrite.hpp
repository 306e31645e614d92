#pragma once
// Use-def chains kept through an in-place rewrite of operand trees.
//
// A pass that rewrites expressions inside their statements (the peephole walk) mostly leaves the
// function's chains as they were: every variable is still read and written where it was, only some
// reads went with the operands they fed. Building the chains again for the next pass then costs as
// much as the first build. This keeps the chains the analysis manager holds for the function, when
// it can show that a new build would give the same chains less the reads taken away:
//   - the rewritten statements held, before and after, each variable reference only as a plain read
//     (a dereference in a value place) or as the target of their own root assignment or loop index:
//     no address taken as a value, no call, no field or element access, no nested assignment;
//   - the rewrite made no statement and no node that places a variable otherwise;
//   - what the compaction after it frees is whole plain reads and values, and no statement.
// Anything else, and the chains are left to go stale with the graph's modification count.
//
// The rewriting walk tells each operand before it rewrites anything in it (noteOperand, between
// beginStmt and endStmt of its statement), so that the state before the rewrite is read where the walk
// passes anyway.

#include <array>
#include <cstdint>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {
class Fcn;
class Node;
class Stmt;

class UseDefThroughRewrite {
  public:
    // Before the first edit of aFcn: takes the chains at hand, if any.
    explicit UseDefThroughRewrite(Fcn* aFcn);
    UseDefThroughRewrite(const UseDefThroughRewrite&) = delete;
    UseDefThroughRewrite& operator=(const UseDefThroughRewrite&) = delete;

    // Whether chains are still followed.
    bool active() const { return !fChains.isNull(); }

    void beginStmt() { fStmtPlain = true; }
    // aOperand, in a tree of the current statement, as it was before the rewrite.
    void noteOperand(const Node* aOperand) {
        if (!fStmtPlain)
            return;
        const int op = aOperand->op();
        // The variable of a plain read (half the operands a walk meets) is in its plain place.
        if (plainValueOp(op) ||
            (op == CORE_VAR && aOperand->outData() && aOperand->outData()->op() == CORE_DEREF))
            return;
        if (!plainPlace(aOperand))
            fStmtPlain = false;
    }
    // The current statement, and whether the walk rewrote anything in it.
    void endStmt(Stmt* aStmt, bool aRewritten);

    // Once the edits are done, before the graph is compacted: checks what they did and, when the
    // chains still hold, takes what the compaction frees out of them.
    void beforeCompaction();
    // The same for a compaction that found what goes in its own walk over the list: aRoots are its
    // doomed (the statements cut off or marked, the expressions marked or held by nothing).
    void beforeCutOff(Node* const* aRoots, std::size_t aCount);
    // After the compaction (or when nothing was edited): the kept chains answer at the graph's count.
    void afterCompaction();

    // Whether the chains' walk reads aNode, where it is in its operand tree, the one plain way this
    // keeps (see above). False for a node in no tree.
    static bool plainPlace(const Node* aNode);

    // The operation codes whose nodes the chains' walk takes as plain values wherever they are, by
    // code from kFirstPlainOp (the rest are asked of the node).
    static constexpr int kFirstPlainOp = 1000, kNumPlainOps = 200;
    static const std::array<bool, kNumPlainOps> kPlainValueOps;
    static bool plainValueOp(int aOp) {
        const unsigned k = static_cast<unsigned>(aOp - kFirstPlainOp);
        return k < static_cast<unsigned>(kNumPlainOps) && kPlainValueOps[k];
    }

  private:
    void giveUp() { fChains.reset(); }
    // The checks of the edits themselves; false once given up.
    bool editsKeepChains();
    // What goes from aRoots with what they hold: out of the chains, when that is only whole plain reads.
    void dropGoing(Node* const* aRoots, std::size_t aCount);

    Fcn* fFcn;
    Ref<UseDef> fChains;
    std::uint64_t fFrom = 0;
    unsigned fLastSerial = 0;
    bool fKept = false;
    bool fStmtPlain = true;
    std::vector<Stmt*> fRewritten;
};

} // namespace CG
