#pragma once
// Use-def chains printed a line per occurrence, for tests that compare chains kept through an edit with
// a new build of the same graph.

#include <algorithm>
#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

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

// Each occurrence's definitions, sorted, by their statements (for chains kept in another order than a
// build's); then whether each variable is analysed.
inline std::vector<std::string> sortedDefsOf(CG::Fcn* aFcn, const CG::UseDef& aChains) {
    using namespace CG;
    auto name = [](Node* aNode) { return cg_pps(aNode->rootStmt() ? aNode->rootStmt() : aNode); };
    std::vector<std::string> out;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion() || !(VarExpr::isa(n) || EndStmt::isa(n)))
            continue;
        std::vector<std::string> defs;
        for (UseDef::NodeIterator d = aChains.defs(n); d.hasCurrent(); d.advance())
            defs.push_back(name(d.current()) + " (" + d.currentVar()->name() + ")");
        std::sort(defs.begin(), defs.end());
        std::string line = name(n) + " <-";
        for (const std::string& d : defs)
            line += " [" + d + "]";
        out.push_back(line);
    }
    for (Scope* s : {aFcn->ioScope(), aFcn->localScope()})
        for (Symbol* sym = s ? s->head() : nullptr; sym; sym = sym->next())
            if (Var* v = Var::cast(sym))
                out.push_back(std::string(v->name()) + (aChains.analyzed(v) ? " analysed" : " not analysed"));
    return out;
}

} // namespace chainlines
