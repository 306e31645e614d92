#pragma once
// Simple-if elimination: an if statement whose condition is a constant is bypassed on the branch the
// constant selects, and a counted loop whose range has no elements is bypassed from its entry to its
// exit. What can no longer be reached goes with the graph's compaction.

#include <string>
#include <utility>
#include <vector>

#include "krav_xform/xform/transform.hpp"

namespace CG {

class Cfg;
class Fcn;
class ForEntryStmt;
class IfStmt;
class Node;
class Stmt;
class UseDefThroughBypass;

// The statements of a graph's node list in its order, as one walk found them, and the list's last node
// then: a later pass over the statements may take them instead of walking every node again. Valid only
// while nothing was edited since.
struct ListedStmts {
    std::vector<Stmt*> fStmts;
    Node* fLast = nullptr;
    bool fValid = false;
    // By serial, whether each counted loop whose bounds the walk read ends: edits that only take
    // statements away leave those answers true, so they stay when the list does not.
    std::vector<std::pair<unsigned, bool>> fLoopsEnd;
};

class EliminateSimpleIfsImpl {
  public:
    explicit EliminateSimpleIfsImpl(Fcn* aFcn) : fFcn(aFcn) {}
    void run();

  private:
    Fcn* fFcn;
};

// Does nothing for a null graph. With aListed, the statements of its walk go there, valid when the
// graph came out unchanged. With aChains, the chains it follows are kept through the bypasses where
// they can be.
void eliminateSimpleIfs(Cfg* aCfg, ListedStmts* aListed = nullptr, UseDefThroughBypass* aChains = nullptr);
// Whether the statement was bypassed.
bool eliminateConstantIf(IfStmt* aStmt);
bool eliminateEmptyForLoop(ForEntryStmt* aStmt);

namespace transform {

class EliminateSimpleIfs : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "EliminateSimpleIfs"; }

  protected:
    void processFcn(Fcn* aFcn) const override { EliminateSimpleIfsImpl(aFcn).run(); }
    bool canOperateOnNullCfg() const override { return false; }
};

} // namespace transform
} // namespace CG

void cg_eliminate_simple_ifs(CG::Cfg* aCfg);
