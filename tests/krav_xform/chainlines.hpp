#pragma once
// Use-def chains printed a line per occurrence, for tests that compare chains kept through an edit with
// a new build of the same graph.

#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace chainlines {

// Each occurrence's definitions and uses, in order, printed by their statements (a node the graph no
// longer has would print as what its freed memory holds, or crash), then how many uses the chains hold
// as keys with one definition: a key of a node that went counts there too.
inline std::vector<std::string> chainsOf(CG::Fcn* aFcn, const CG::UseDef& aChains) {
    using namespace CG;
    auto name = [](Node* aNode) { return cg_pps(aNode->rootStmt() ? aNode->rootStmt() : aNode); };
    std::vector<std::string> out;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion() || !(VarExpr::isa(n) || StartStmt::isa(n) || EndStmt::isa(n)))
            continue;
        std::string line = name(n) + " <-";
        for (UseDef::NodeIterator d = aChains.defs(n); d.hasCurrent(); d.advance())
            line += " [" + name(d.current()) + "]";
        line += " ->";
        for (UseDef::NodeIterator u = aChains.uses(n); u.hasCurrent(); u.advance())
            line += " [" + name(u.current()) + "]";
        out.push_back(line);
    }
    int single = 0;
    aChains.forEachUseWithOneDef([&](Node*, Node*) { ++single; });
    out.push_back("uses with one definition: " + std::to_string(single));
    return out;
}

} // namespace chainlines
