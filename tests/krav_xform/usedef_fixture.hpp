/*
 * Builds small functions by hand and turns the chains that UseDef finds in them into sets of names
 * a test can compare. The name passed to ref is stored against the new node, and chains later
 * looks up both ends of each edge in that same table. Expressions are created first and linked
 * into the graph by assign or by a separate append, so a test builds its body, runs the analysis
 * and only then reads the chains. The free functions at the end hold the reader serials and packed
 * runs against the lists, node by node.
 */
#pragma once
// Small functions built by hand for the analysis tests: variables of one function, assignments,
// reads and calls, and a printable name for every node that can carry a chain.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace analysistest {

using namespace CG;

struct FcnFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    // Must stay below ctx: members are initialised in declaration order, and this one takes the
    // context.
    TypeFactory types{ctx};
    Fcn* fcn = nullptr;
    Cfg* cfg = nullptr;
    Var* x = nullptr; // input
    Var* y = nullptr; // output
    Var* a = nullptr; // local
    // Keyed by node address and shared by every function makeFcn builds, since serials repeat
    // between graphs.
    std::map<const Node*, std::string> names;

    // The node helpers build in cfg by default, so a test that points fcn and cfg at another
    // function moves them there.
    FcnFixture() { fcn = makeFcn("f", &x, &y, &a); cfg = fcn->cfg(); }
    ~FcnFixture() override { cg_ctx_destroy(ctx); }

    // Leaves fcn and cfg alone, so a test can make a callee while still building its own body.
    // Every function gets the same variable names x, y and a; pass the out pointers to tell the
    // variables apart.
    Fcn* makeFcn(const char* aName, Var** aIn = nullptr, Var** aOut = nullptr, Var** aLocal = nullptr) {
        FcnBuilder b(ctx->rootScope(), aName);
        Var* in = b.createInput(types.doubleType(), "x");
        Var* out = b.createOutput(types.doubleType(), "y");
        Fcn* f = b.create();
        Var* local = f->createLocalVar(types.doubleType(), "a");
        f->setCfg(Cfg::create(ctx));
        if (aIn)
            *aIn = in;
        if (aOut)
            *aOut = out;
        if (aLocal)
            *aLocal = local;
        // Needs the graph set above. The entry and exit of every function share these two names.
        names[f->cfg()->start()] = "start";
        names[f->cfg()->end()] = "end";
        return f;
    }

    // Operands fill inputs 0, 1 and so on in list order: {target, value} puts the target at input
    // 0 and the value at input 1.
    Expr* node(int aOp, std::initializer_list<Node*> aOperands = {}, Cfg* aCfg = nullptr) {
        Expr* e = Expr::cast((aCfg ? aCfg : cfg)->createNode(aOp));
        int i = 0;
        for (Node* n : aOperands)
            e->setInData(i++, n);
        return e;
    }
    // A variable expression named aName in the tables.
    VarExpr* ref(Var* aVar, const std::string& aName) {
        // Each call makes a new node, so two refs to one variable are separate occurrences with
        // chains of their own.
        VarExpr* v = cfg->create<VarExpr>(CORE_VAR);
        v->setVar(aVar);
        names[v] = aName;
        return v;
    }
    // The name belongs to the variable expression under the dereference, and that inner node is
    // the key in the chains.
    Expr* read(Var* aVar, const std::string& aName) { return node(CORE_DEREF, {ref(aVar, aName)}); }
    // An operand that refers to no variable, so it adds no chain; its value stays unset.
    Expr* num() { return cfg->create<ConstExpr>(CORE_CONST); }
    // Only creates the statement; the caller has to append or insert it.
    ExprStmt* stmt(Expr* aExpr) {
        ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        s->setExpr(aExpr);
        return s;
    }
    // aTarget = aValue, placed on aEdge (default: before the end).
    ExprStmt* assign(Node* aTarget, Node* aValue, Edge* aEdge = nullptr) {
        ExprStmt* s = stmt(node(CORE_ASSIGN, {aTarget, aValue}));
        if (aEdge)
            cfg->insertStmt(aEdge, s);
        else
            cfg->appendStmt(s);
        return s;
    }
    CallExpr* call(Fcn* aCallee, std::initializer_list<Node*> aArgs) {
        CallExpr* c = cfg->create<CallExpr>(CORE_CALL);
        ConstExpr* callee = cfg->create<ConstExpr>(CORE_CONST);
        callee->setValue(aCallee);
        // The callee takes input 0, so the first argument is input 1.
        c->setInData(0, callee);
        int i = 1;
        for (Node* n : aArgs)
            c->setInData(i++, n);
        return c;
    }

    std::string nameOf(const Node* aNode) const {
        // An unnamed node gives "?" and its operator name, and null gives "?null". Unnamed nodes
        // with the same operator therefore look alike.
        auto it = names.find(aNode);
        return it == names.end() ? std::string("?") + (aNode ? aNode->opName() : "null") : it->second;
    }
    using Triple = std::tuple<std::string, std::string, std::string>;
    // Every chain of one kind as (key node, listed node, variable).
    std::set<Triple> chains(const UseDef& aUseDef, int aKind) const {
        // A set hides repeats: an edge listed twice, or two nodes given one name, leave a single
        // triple. Tests that count copies walk the iterator themselves.
        std::set<Triple> out;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            // Kinds are the mask bits 1, 2, 4 and 8, one at a time; a combined value such as 3
            // falls through to def_def_invs.
            UseDef::NodeIterator it = aKind == 1 ? aUseDef.defs(n) : aKind == 2 ? aUseDef.uses(n)
                                    : aKind == 4 ? aUseDef.def_defs(n) : aUseDef.def_def_invs(n);
            for (; it.hasCurrent(); it.advance())
                out.insert({nameOf(n), nameOf(it.current()), it.currentVar()->name()});
        }
        return out;
    }
};

// The analysis's modes and chain kinds under the names the tests' traces give them.
struct NamedMode {
    const char* name;
    CG::UseDefParams::Mode mode;
};
inline constexpr NamedMode kUseDefModes[] = {{"whole variables", CG::UseDefParams::WholeVarMode},
                                             {"access paths", CG::UseDefParams::AccessPathMode},
                                             {"killing definitions", CG::UseDefParams::KillingDefMode}};
struct NamedChains {
    const char* name;
    int chains;
};
inline constexpr int kEveryChainKind = CG::UseDefParams::UseDefAndDefUseChains |
                                       CG::UseDefParams::DefDefChains | CG::UseDefParams::DefDefInvChains;

// Whether the reader serials of every node of aCfg are those its uses list gives, in the list's order.
inline ::testing::AssertionResult useSerialsMirrorUses(const CG::UseDef& aUseDef, CG::Cfg* aCfg) {
    // Without this, an analysis with neither runs nor uses lists would pass, empty matching empty.
    if (!aUseDef.hasUseSerials())
        return ::testing::AssertionFailure() << "the runs are not current";
    for (CG::Node* n = aCfg->firstNode(); n; n = n->next()) {
        std::vector<std::uint32_t> listed;
        for (CG::UseDef::NodeIterator it = aUseDef.uses(n); it.hasCurrent(); it.advance())
            listed.push_back(it.current()->serial());
        const auto [run, size] = aUseDef.useSerials(n);
        // Compares order and repeats too, so the message can show equal sizes when only the
        // contents differ.
        if (std::vector<std::uint32_t>(run, run + size) != listed)
            return ::testing::AssertionFailure() << "node " << n->serial() << " (" << n->opName() << "): run of "
                                                 << size << ", list of " << listed.size();
    }
    return ::testing::AssertionSuccess();
}

// Whether aPacked's runs are aLists' lists, node by node and kind by kind, in their order, and every
// node they name has its rank.
inline ::testing::AssertionResult packedRunsAreLists(const CG::UseDef& aLists, const CG::UseDef& aPacked,
                                                     CG::Cfg* aCfg) {
    using CG::UseDef;
    if (!aPacked.isPacked())
        return ::testing::AssertionFailure() << "not packed";
    for (CG::Node* n = aCfg->firstNode(); n; n = n->next())
        for (int k = 0; k < 4; ++k) {
            // Here k is an index from 0 to 3, not a mask bit. aLists must be a separate, unpacked
            // analysis of the same graph, as packing empties the lists.
            std::vector<CG::Node*> listed, run;
            for (UseDef::NodeIterator it = k == 0   ? aLists.defs(n)
                                           : k == 1 ? aLists.uses(n)
                                           : k == 2 ? aLists.def_defs(n)
                                                    : aLists.def_def_invs(n);
                 it.hasCurrent(); it.advance())
                listed.push_back(it.current());
            const UseDef::Run r = k == 0   ? aPacked.packedDefs(n)
                                  : k == 1 ? aPacked.packedUses(n)
                                  : k == 2 ? aPacked.packedDefDefs(n)
                                           : aPacked.packedDefDefInvs(n);
            for (std::uint32_t i = 0; i < r.size; ++i) {
                // Checked before the rank is used as an index below: with five ranks, 4 passes and
                // 5 fails.
                if (r.at[i] >= aPacked.numPackedRanks())
                    return ::testing::AssertionFailure() << "rank beyond the ranks";
                if (aPacked.packedNodes()[r.at[i]] != aPacked.packedNode(r.at[i]))
                    return ::testing::AssertionFailure() << "the nodes by rank name another node";
                run.push_back(aPacked.packedNode(r.at[i]));
            }
            if (run != listed)
                return ::testing::AssertionFailure() << "node " << n->serial() << " (" << n->opName() << "), kind "
                                                     << k << ": run of " << run.size() << ", list of " << listed.size();
            // Node to rank and back must return the same node. A node whose list is empty is not
            // asked for a rank.
            if (!listed.empty() && aPacked.packedNode(static_cast<std::uint32_t>(aPacked.packedRank(n))) != n)
                return ::testing::AssertionFailure() << "node " << n->serial() << " has no rank of its own";
            for (CG::Node* m : listed)
                if (aPacked.packedNode(static_cast<std::uint32_t>(aPacked.packedRank(m))) != m)
                    return ::testing::AssertionFailure() << "listed node " << m->serial() << " has no rank of its own";
            // Packing replaces the lists, so all four iterators must be empty even where the runs
            // hold edges.
            if (aPacked.defs(n).hasCurrent() || aPacked.uses(n).hasCurrent() || aPacked.def_defs(n).hasCurrent() ||
                aPacked.def_def_invs(n).hasCurrent())
                return ::testing::AssertionFailure() << "lists left beside the runs";
        }
    return ::testing::AssertionSuccess();
}

} // namespace analysistest
