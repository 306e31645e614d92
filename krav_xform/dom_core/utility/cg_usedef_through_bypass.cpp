// Use-def chains kept through the bypass of constant ifs (see the header for the rule).
#include "krav_xform/dom_core/utility/cg_usedef_through_bypass.hpp"

#include <algorithm>
#include <unordered_map>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

// The statements whose variables the rule follows: none names a variable but through its operands,
// and none stops or starts a way through the graph of its own.
bool plainStmt(const Stmt* aStmt) {
    return ExprStmt::isa(aStmt) || IfStmt::isa(aStmt) || CommentStmt::isa(aStmt) ||
           (MergeStmt::isa(aStmt) && !AbstractForEntryStmt::isa(aStmt));
}

bool callsNoReturn(const Node* aNode) {
    const AbstractCallExpr* call = AbstractCallExpr::cast(aNode);
    const ConstExpr* callee = call ? ConstExpr::cast(call->callee()) : nullptr;
    Fcn* f = callee ? Fcn::cast(callee->value()) : nullptr;
    return f && cg_fcn_is_noreturn(f);
}


} // namespace

UseDefThroughBypass::UseDefThroughBypass(Fcn* aFcn, const UseDefParams& aWanted) : fFcn(aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    // On a graph compact now, the compaction after the bypasses frees only what they cut off: a
    // statement cut off before, or a tree held by nothing, could name a variable the chains miss.
    if (!cfg || !cfg->start() || !cfg->lastNode() || cfg->compactionMark() == Cfg::kNoCompactionMark)
        return;
    fChains = analysis::AnalysisManager::useDefAtHand(aFcn);
    if (fChains.isNull())
        return;
    if (!analysis::AnalysisManager::useDefCovers(*analysis::AnalysisManager::useDefParamsAtHand(aFcn), aWanted)) {
        fChains.reset();
        return;
    }
    fFrom = cfg->modCount();
    fPool = cg_pool_create(aFcn->ctx());
    fVars = new (fPool) IdSet<Var*>(fPool);
}

UseDefThroughBypass::~UseDefThroughBypass() {
    if (fPool)
        cg_pool_destroy(fFcn->ctx(), fPool);
}

void UseDefThroughBypass::giveUp() {
    if (fDropped)
        analysis::AnalysisManager::releaseUseDef(fFcn);
    fChains.reset();
}

void UseDefThroughBypass::beforeBypass(const std::vector<std::pair<IfStmt*, int>>& aIfs) {
    if (!active())
        return;
    fNoted = true;
    Cfg* cfg = fFcn->cfg();
    // By statement serial: bypassed, reached once the bypasses are done, its variables to be solved.
    constexpr std::uint8_t kBypassed = 1, kReached = 2, kNamed = 4;
    std::vector<std::uint8_t> flags(std::size_t(cfg->lastNode()->serial()) + 1, 0);
    auto flag = [&](const Stmt* aStmt) -> std::uint8_t& {
        const std::size_t s = aStmt->serial();
        if (s >= flags.size())
            flags.resize(s + 1, 0);
        return flags[s];
    };
    std::unordered_map<const Stmt*, int> kept;
    for (const auto& [s, k] : aIfs) {
        flag(s) |= kBypassed;
        kept.emplace(s, k);
    }
    auto keptDst = [&](const Stmt* aIf) -> Stmt* {
        Edge* e = aIf->outEdge(kept.at(aIf));
        return e ? e->dst() : nullptr;
    };
    // The statements reached with the ifs bypassed (a bypassed if counts as reached when its way in is).
    std::vector<Stmt*> stack;
    std::size_t reached = 0;
    stack.push_back(cfg->start());
    while (!stack.empty()) {
        Stmt* s = stack.back();
        stack.pop_back();
        if (!s || (flag(s) & kReached))
            continue;
        flag(s) |= kReached;
        ++reached;
        if (flag(s) & kBypassed) {
            stack.push_back(keptDst(s));
            continue;
        }
        for (int i = 0; i < s->numOutEdges(); ++i)
            if (Edge* e = s->outEdge(i))
                stack.push_back(e->dst());
    }
    // The walks below stay within a few times the statements, however the ifs nest.
    std::size_t budget = 4 * reached + 256;
    std::vector<Stmt*> named;
    auto name = [&](Stmt* aStmt) {
        if (!(flag(aStmt) & kNamed)) {
            flag(aStmt) |= kNamed;
            named.push_back(aStmt);
        }
    };
    std::vector<Stmt*> backAt;
    for (const auto& [bypassed, port] : aIfs) {
        if (!(flag(bypassed) & kReached))
            continue; // cut off behind another: that one's walk goes through it
        // What the dropped ways led to that is no longer reached, and where they came back.
        backAt.clear();
        const unsigned cut = cfg->newWalkStamp();
        for (int i = 0; i < bypassed->numOutEdges(); ++i)
            if (Edge* e = bypassed->outEdge(i); e && i != port)
                stack.push_back(e->dst());
        while (!stack.empty()) {
            Stmt* s = stack.back();
            stack.pop_back();
            if (!s || Cfg::stamped(s, cut))
                continue;
            Cfg::stamp(s, cut);
            if (budget-- == 0) {
                giveUp();
                return;
            }
            if (flag(s) & kReached) {
                backAt.push_back(s);
                continue;
            }
            if (!(flag(s) & kBypassed)) {
                if (!plainStmt(s)) {
                    giveUp();
                    return;
                }
                name(s);
            }
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i))
                    stack.push_back(e->dst());
        }
        // The kept way must come to each of them, before the end.
        if (backAt.size() > 16) {
            giveUp();
            return;
        }
        std::size_t found = 0;
        const unsigned walk = cfg->newWalkStamp();
        stack.push_back(keptDst(bypassed));
        while (!stack.empty()) {
            Stmt* s = stack.back();
            stack.pop_back();
            if (!s || Cfg::stamped(s, walk))
                continue;
            Cfg::stamp(s, walk);
            if (budget-- == 0) {
                giveUp();
                return;
            }
            if (std::find(backAt.begin(), backAt.end(), s) != backAt.end()) {
                ++found;
                continue;
            }
            if (flag(s) & kBypassed) {
                stack.push_back(keptDst(s));
                continue;
            }
            if (!plainStmt(s)) {
                stack.clear();
                giveUp();
                return;
            }
            name(s);
            for (int i = 0; i < s->numOutEdges(); ++i)
                if (Edge* e = s->outEdge(i))
                    stack.push_back(e->dst());
        }
        if (found < backAt.size()) {
            giveUp();
            return;
        }
    }
    // The variables named there. A pointer the caller may have set makes the outputs aliased while
    // the function reads it: with its reads gone they may no longer be.
    bool pointers = false, noReturn = false;
    for (Stmt* s : named)
        for (int i = 0; i < s->numInData() && !noReturn; ++i)
            walkOperandTree(s->inData(i), [&](Node* aNode) {
                if (VarExpr* ve = VarExpr::cast(aNode)) {
                    Var* v = ve->var();
                    if (v && !fFcn->isNonLocalVar(v))
                        fVars->put(v);
                    pointers = pointers || (v && v->type() && cg_type_is_pointer(v->type()));
                } else if (callsNoReturn(aNode)) {
                    noReturn = true;
                    return false;
                }
                return true;
            });
    if (noReturn) {
        giveUp();
        return;
    }
    if (pointers)
        for (int i = 0; i < fFcn->numOutputs(); ++i)
            fVars->put(fFcn->outputVar(i));
    if (!fVars->isEmpty()) {
        fChains->dropVars(*fVars);
        fDropped = true;
    }
}

void UseDefThroughBypass::afterCompaction() {
    if (!active())
        return;
    Cfg* cfg = fFcn->cfg();
    // Nothing bypassed: the chains stand only while nothing else was edited. A graph left without
    // statements has no aliased variables, whatever they were before.
    if ((!fNoted && cfg->modCount() != fFrom) || cfg->isEmpty()) {
        giveUp();
        return;
    }
    if (fNoted) {
        // Carried first: the build below asks for the aliased variables, and a request drops what is
        // stale.
        analysis::AnalysisManager::keepUseDefSince(fFcn, fFrom);
        if (analysis::AnalysisManager::useDefAtHand(fFcn).get() != fChains.get() ||
            (!fVars->isEmpty() && !fChains->solveVars(*fVars))) {
            fDropped = true;
            giveUp();
            return;
        }
    }
    fChains.reset();
}

} // namespace CG
