/*
 * Rebuilds a function's use-def chains and compares them with chains held from earlier, giving the
 * first difference as text. Held and new lists are matched by node address in any order, then the
 * new build is packed in two ways and matched against its own lists in order. The
 * single-definition uses and the set of analysed variables come last. The wrapper at the end turns
 * a difference into an assertion and also checks that the comparison left the graph's modification
 * count alone.
 */
#include "chaincheck.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace krav_fuzz {

namespace {

using CG::Node;
using CG::UseDef;
using CG::UseDefParams;

// Only the nodes at either end are compared, by address: a node that went is in no new build, and its
// memory may hold anything by now, so nothing of it is read.
std::vector<const Node*> ends(UseDef::NodeIterator aIt) {
    std::vector<const Node*> out;
    for (; aIt.hasCurrent(); aIt.advance())
        out.push_back(aIt.current());
    // Sorting makes the comparison blind to list order and gives std::includes the sorted ranges
    // it needs. Duplicates stay, so an edge listed twice on one side only still counts as a
    // difference.
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the node it is given, so it is called only on nodes met while walking the current graph,
// not on the ends of a held chain.
std::string describe(Node* aNode) {
    Node* at = aNode->rootStmt() ? aNode->rootStmt() : aNode;
    std::string text = cg_pps(at);
    // One statement can hold several variable references; the name tells which of them is meant.
    if (CG::VarExpr* v = CG::VarExpr::cast(aNode); v && v->var() && v->var()->name())
        text += " (" + std::string(v->var()->name()) + ")";
    return text;
}

} // namespace

std::string heldChainsDiffer(CG::Fcn* aFcn, const UseDef& aHeld, const UseDefParams& aParams) {
    // Without a function or a graph there is nothing to build, and that counts as no difference.
    CG::Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg)
        return "";
    // Declared before the parameters and the builds that use them, so it is destroyed after them.
    CG::ManagedCGPool pool(aFcn->ctx());
    CG::Ref<UseDefParams> params(pool.pool(), new (pool.pool()) UseDefParams(aParams));
    UseDef fresh(aFcn, params);
    fresh.doit();
    const int kinds = aParams.getChainsMode();
    struct Kind {
        int bit;
        const char* name;
        UseDef::NodeIterator (UseDef::*list)(Node*) const;
    };
    // The order matters: the packed accessors in runs[] below are matched to these entries by
    // index.
    const Kind lists[] = {{UseDefParams::UseDefChains, "definitions", &UseDef::defs},
                          {UseDefParams::DefUseChains, "uses", &UseDef::uses},
                          {UseDefParams::DefDefChains, "earlier definitions", &UseDef::def_defs},
                          {UseDefParams::DefDefInvChains, "later definitions", &UseDef::def_def_invs}};
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        for (const Kind& k : lists) {
            if (!(kinds & k.bit))
                continue;
            const std::vector<const Node*> held = ends((aHeld.*k.list)(n)), built = ends((fresh.*k.list)(n));
            // With held {A, B} and built {A, B, C} the message has only the counts, 2 and 3; with
            // the two swapped it adds that the held ones name more; with {A, B} against {A, C}
            // neither includes the other, and the last text is chosen.
            if (held != built)
                return "the " + std::string(k.name) + " of " + describe(n) + ": " + std::to_string(held.size()) +
                       " held, " + std::to_string(built.size()) + " in a new build" +
                       (std::includes(built.begin(), built.end(), held.begin(), held.end())
                            ? ""
                            : std::includes(held.begin(), held.end(), built.begin(), built.end())
                                  ? " (the held ones name more)"
                                  : " (each names one the other does not)");
        }
    }
    // Packed, by the build or after it, the chains are the new build's lists run for run, in their order.
    {
        UseDef packed(aFcn, params);
        packed.packBuilds();
        packed.doit();
        UseDef after(aFcn, params);
        after.doit();
        const bool afterPacked = after.pack();
        // A build that did not end up packed leaves a null here and is skipped below, so a refusal
        // to pack is not reported as a difference.
        const UseDef* forms[2] = {packed.isPacked() ? &packed : nullptr, afterPacked ? &after : nullptr};
        const char* formNames[2] = {"packed by the build", "packed after it"};
        UseDef::Run (UseDef::*const runs[4])(Node*) const = {&UseDef::packedDefs, &UseDef::packedUses,
                                                             &UseDef::packedDefDefs, &UseDef::packedDefDefInvs};
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            if (n->markedForDeletion())
                continue;
            // All four kinds are compared, whatever the parameters ask for: where the new build
            // lists nothing, the run must be empty too.
            for (int k = 0; k < 4; ++k) {
                // Left unsorted, unlike in ends(): a listed {A, B} against a run {B, A} is a
                // difference here, reported with equal counts and the note on order.
                std::vector<const Node*> listed;
                for (UseDef::NodeIterator it = (fresh.*lists[k].list)(n); it.hasCurrent(); it.advance())
                    listed.push_back(it.current());
                for (int f = 0; f < 2; ++f) {
                    // Both in locals: the compiler's bounds instrumentation miscompiles a call through a
                    // member-function pointer on an array element (wrong index read, wrong result).
                    const UseDef* form = forms[f];
                    if (!form)
                        continue;
                    UseDef::Run (UseDef::*const runOf)(Node*) const = runs[k];
                    const UseDef::Run r = (form->*runOf)(n);
                    std::vector<const Node*> run;
                    // A run holds numbers, not nodes; the form that gave the run turns them back
                    // into nodes.
                    for (std::uint32_t i = 0; i < r.size; ++i)
                        run.push_back(form->packedNode(r.at[i]));
                    if (run != listed)
                        return "the " + std::string(lists[k].name) + " of " + describe(n) + " " + formNames[f] + ": " +
                               std::to_string(run.size()) + " in the run, " + std::to_string(listed.size()) +
                               " listed" + (r.size == listed.size() ? " (another order or other nodes)" : "");
                }
            }
        }
    }
    if (kinds & UseDefParams::UseDefChains) {
        // Keyed by use: a key of a read that went is visited here though no node of the graph leads to it.
        std::set<std::pair<const Node*, const Node*>> held, built;
        // Sets of address pairs make the order of the visits irrelevant. The nodes are not read,
        // since a held key may belong to a read that is gone.
        aHeld.forEachUseWithOneDef([&](Node* aUse, Node* aDef) { held.emplace(aUse, aDef); });
        fresh.forEachUseWithOneDef([&](Node* aUse, Node* aDef) { built.emplace(aUse, aDef); });
        if (held != built)
            return "the uses with one definition: " + std::to_string(held.size()) + " held, " +
                   std::to_string(built.size()) + " in a new build";
    }
    // Either scope may be null and is then passed over. The two builds must agree on each
    // variable, so one analysed on either side alone is reported.
    for (CG::Scope* s : {aFcn->ioScope(), aFcn->localScope()})
        for (CG::Symbol* sym = s ? s->head() : nullptr; sym; sym = sym->next())
            if (CG::Var* v = CG::Var::cast(sym); v && aHeld.analyzed(v) != fresh.analyzed(v))
                return std::string(v->name() ? v->name() : "a variable") +
                       (aHeld.analyzed(v) ? " is analysed in the held chains only" : " is analysed in a new build only");
    return "";
}

void checkHeldChains(CG::Fcn* aFcn, const UseDef& aHeld, const UseDefParams& aParams) {
    // Taken before the comparison, which runs the analysis three times on this graph; any edit by
    // those builds shows as a changed count. Unlike the comparison itself, this function needs a
    // non-null aFcn.
    const std::uint64_t before = aFcn->cfg() ? aFcn->cfg()->modCount() : 0;
    const std::string d = heldChainsDiffer(aFcn, aHeld, aParams);
    if (aFcn->cfg() && aFcn->cfg()->modCount() != before)
        client_assertion_failed("fuzz/chaincheck", 1, "a new build of the chains left the graph as it was");
    if (!d.empty()) {
        // Kept in a named string so that the pointer handed to the assertion stays valid during
        // the call.
        const std::string text = "held chains == a new build (" + std::string(aFcn->name() ? aFcn->name() : "?") +
                                 ": " + d + ")";
        client_assertion_failed("fuzz/chaincheck", 2, text.c_str());
    }
}

} // namespace krav_fuzz
