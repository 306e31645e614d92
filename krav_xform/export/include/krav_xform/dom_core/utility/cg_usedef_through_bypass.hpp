#pragma once
// Use-def chains kept through the bypass of constant ifs.
//
// Bypassing an if whose test is constant takes ways through the graph away and cuts off what only the
// dropped way led to: the chains change only for the variables named where the ways went. A variable
// named neither in what is cut off nor in what now leads from the kept way to where the dropped one
// came back keeps its chains: every way its definitions took through the cut-off part has a way
// beside it, through statements that do not name it, and no way is added. So only the variables
// named there are solved again, and the rest of the chains the analysis manager holds stand.
//
// Kept only where that holds plainly: the statements cut off and those walked are expression
// statements, ifs, merges or comments, the walk from the kept way reaches every statement the dropped
// one came back at without reaching the end, no loop was taken away beside the ifs and no call there
// never returns. Anything else, and the chains go stale with the graph's modification count.

#include <cstdint>
#include <utility>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {
class Fcn;
class IfStmt;
class Var;

class UseDefThroughBypass {
  public:
    // Before the first edit of aFcn: takes the chains at hand, when they answer a request with aWanted.
    UseDefThroughBypass(Fcn* aFcn, const UseDefParams& aWanted);
    ~UseDefThroughBypass();
    UseDefThroughBypass(const UseDefThroughBypass&) = delete;
    UseDefThroughBypass& operator=(const UseDefThroughBypass&) = delete;

    bool active() const { return !fChains.isNull(); }
    // The chains are not followed further; when entries went already, the manager forgets them.
    void giveUp();

    // Before the ifs of aIfs are bypassed, each on the out-port it keeps, and after every other edit
    // of the walk: finds the variables whose chains change and takes their entries out.
    void beforeBypass(const std::vector<std::pair<IfStmt*, int>>& aIfs);
    // Once the bypasses are done and the graph is compacted: those variables solved again, the chains
    // answer at the graph's count.
    void afterCompaction();

    // The variables solved again (for tests).
    const IdSet<Var*>* changedVars() const { return fVars; }

  private:
    Fcn* fFcn;
    Ref<UseDef> fChains;
    std::uint64_t fFrom = 0;
    MemPool* fPool = nullptr;
    IdSet<Var*>* fVars = nullptr;
    bool fDropped = false; // entries went from the chains
    bool fNoted = false;   // beforeBypass ran
};

} // namespace CG
