// Control-flow information of the local range analysis: constraint assignments, use-def chains
// over the function with them in place, the evaluation order and the per-statement records.

#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"

#include <algorithm>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/utility/cg_util.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/exproutputvariterator.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/localanalysiscfginfo";

bool isControlParent(Region* aRegion) {
    return IfRegion::isa(aRegion) || WhileRegion::isa(aRegion) || AbstractForLoopRegion::isa(aRegion);
}

// The statements between a while loop's head and its test run on every arrival at the test, the
// first included: they are controlled by what controls the loop, not by the loop's condition.
bool isWhileConditionBlock(Region* aRegion) {
    WhileRegion* w = WhileRegion::cast(aRegion->parent());
    return w && aRegion != w->bodyRegion();
}

Stmt* controllingStmt(Region* aRegion) {
    if (IfRegion* r = IfRegion::cast(aRegion))
        return r->ifStmt();
    if (WhileRegion* r = WhileRegion::cast(aRegion))
        return r->conditionStmt();
    if (AbstractForLoopRegion* r = AbstractForLoopRegion::cast(aRegion))
        return r->forEntryStmt();
    return nullptr;
}
} // namespace

namespace {
bool sDefDefSets = true;
bool sCheckDefDefSets = false;
} // namespace

void LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::setDefDefSets(bool aOn) {
    sDefDefSets = aOn;
}
void LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::setCheckDefDefSets(bool aOn) {
    sCheckDefDefSets = aOn;
}
bool LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::checksDefDefSets() {
    return sCheckDefDefSets;
}

LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::RangeAnalysisUseDefParams(VarFilter* aFilter, bool aSets)
    : UseDefParams(UseDefAndDefUseChains | DefDefChains | (aSets && sDefDefSets ? DefDefSets : 0), KillingDefMode,
                   1024, false),
      fFilter(aFilter ? aFilter : DefaultVarFilter::instance()) {
    setInitialMapSize(SmallMapSize);
}

bool LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::accept(Var* aVar, Fcn* aFcn) {
    return aVar && fFilter->accept(aVar, aFcn) && isRangeAnalyzableType(aVar->type());
}

LocalAnalysisCfgInfo::LocalAnalysisCfgInfo(MemPool* aPool, Fcn* aFcn, VarFilter* aFilter)
    : fPool(aPool), fFcn(aFcn), fCfg(aFcn->cfg()), fSplit(SerialSplit::of(fCfg)),
      fCompactMark(fCfg ? fCfg->compactionMark() : Cfg::kNoCompactionMark), fConstraintStore(aPool),
      fUseDefParams(aFilter),
      fUseDef(aFcn, Ref<UseDefParams>::unowned(&fUseDefParams)), fBySerial(fCfg, fSplit),
      fRegionStmts(aPool) {}

LocalAnalysisCfgInfo* LocalAnalysisCfgInfo::create(MemPool* aPool, Fcn* aFcn, VarFilter* aFilter, bool aPackChains) {
    LocalAnalysisCfgInfo* info = new (mempool_alloc_fast(aPool, sizeof(LocalAnalysisCfgInfo)))
        LocalAnalysisCfgInfo(aPool, aFcn, aFilter);
    info->fPackChains = aPackChains;
    Cfg* cfg = aFcn->cfg();
    const std::uint64_t before = cfg ? cfg->modCount() : 0;
    info->buildConstraints();
    // The assignments copy reads and conditions that were there already and write variables of range
    // types: no address goes anywhere it did not, so the alias result from before them still holds.
    if (cfg && !info->fCopiedDeleted)
        AnalysisManager::keepAliasSince(aFcn, before);
    info->solveUseDef();
    info->buildStmtInfos();
    if (cfg)
        info->fBuiltAt = cfg->modCount();
    return info;
}

LocalAnalysisCfgInfo::~LocalAnalysisCfgInfo() {
    for (std::vector<Stmt*>* s : fRegionStmts.values())
        delete s;
    if (fPst) {
        fPst->~Pst();
        mempool_recycle(fPst);
    }
    // A graph that was compact before the analysis and that nothing but the analysis edited since is
    // compact again once the constraint assignments go at once with their trees (made for them alone):
    // the compaction then has nothing to walk.
    Cfg* cfg = fFcn->cfg();
    const bool untouched = cfg && cfg->modCount() == fBuiltAt;
    const bool atOnce = untouched && fCompactMark != Cfg::kNoCompactionMark;
    if (atOnce && !fConstraintStore.empty()) {
        // Nothing was made, freed or linked since the assignments: each still stands on the edge it was
        // put on, and their trees are the nodes listed after the last old one. They go in one cut of the
        // list, each statement read once, as it goes.
        std::vector<SeseStmt*> stmts;
        stmts.reserve(fConstraintStore.size());
        for (Constraint* c : fConstraintStore)
            stmts.push_back(static_cast<SeseStmt*>(c->stmt()));
        cfg->eraseStmtsAfter(fLastOldNode, stmts.data(), stmts.size());
    } else {
        for (Constraint* c : fConstraintStore)
            remove_sese(c->stmt());
    }
    if (cfg) {
        if (atOnce)
            cfg->keepCompactSince(fCompactMark);
        cfg->makeCompact();
        // Taking the assignments out again leaves the function as it was: the next analysis of it
        // gets the same alias result.
        if (untouched && !fCopiedDeleted)
            AnalysisManager::keepAliasSince(fFcn, fBuiltAt);
    }
}

// Depth-first post-order from the start, successors in edge order, into fPostOrder. A statement's
// constraint assignments go on its out-edges when the walk first reaches it, before it follows them:
// the walk then sees the graph as it is with every assignment in place, and no separate order of the
// statements is needed.
void LocalAnalysisCfgInfo::buildConstraints() {
    Cfg* cfg = fFcn->cfg();
    if (!cfg)
        return;
    fLastOldNode = cfg->lastNode();
    ConstraintFactory factory(fFcn, &fConstraintStore, this);
    std::vector<Constraint*> list;
    // Marks by serial: 1 reached, 2 done.
    SerialTable<unsigned char> mark(cfg, fSplit);
    // Every node the graph held has a serial below the split: the old part gets its room at once. The
    // nodes the walk makes (some ten an assignment, about two thirds as many as the graph held on the
    // generated functions) take serials from the split on; the new part grows entry by entry as they
    // come, in room asked for once: doubling left each old array behind, a fresh page a first analysis
    // in a process pays for. Room not reached is never touched. The slots are all made after the
    // chains' solve (placeSlots), in memory the solve gave back, instead of under its high.
    const std::size_t nodes = static_cast<std::size_t>(cfg->numNodes());
    if (fSplit.fOldEnd != SerialSplit::kNone) {
        mark.reserve(fSplit.fOldEnd);
        mark.reserveNewRoom(nodes);
    }
    auto markOf = [&](Stmt* aStmt) -> unsigned char& { return *mark.findOrMake(aStmt); };
    // A statement holds several nodes: room for the orders at once, so that they are not copied while
    // they grow (what is not reached is never touched). With the assignments, a statement for about
    // every four nodes of the generated functions, but for a deep nest of loops two and a half for
    // every seven (two assignments a loop): three eighths leave room for both. A third did not, and the
    // order's copy to twice its room stood under the chains' solve.
    fPostOrder.reserve(nodes * 3 / 8 + 2);
    // The end is walked too, for the order, but is not visited. The walk goes down straight code
    // statement by statement, each successor on the stack until its own are done.
    Stmt* end = cfg->end();
    std::vector<Stmt*> stack;
    stack.reserve(nodes / 3 + 2);
    stack.push_back(cfg->start());
    while (!stack.empty()) {
        Stmt* s = stack.back();
        unsigned char& m = markOf(s);
        if (m != 0) {
            stack.pop_back();
            if (m == 1) {
                m = 2;
                const bool marked = s->markedForDeletion();
                if (marked && !fVisitedApart) {
                    // The order of the visits leaves out only the end until a statement marked for
                    // deletion, which it has and the chains' order has not: from here on both are kept.
                    fVisitedApart = true;
                    fVisited.reserve(nodes / 3 + 2);
                    for (Stmt* v : fPostOrder)
                        if (v != end)
                            fVisited.push_back(v);
                }
                if (!marked) {
                    fPostOrder.push_back(s);
                    if (s->serial() >= fSplit.fOldEnd)
                        fNewStmtSerialFirst = std::min(fNewStmtSerialFirst, s->serial());
                }
                if (s != end) {
                    ++fNumVisited;
                    if (fVisitedApart)
                        fVisited.push_back(s);
                }
            }
            continue;
        }
        m = 1;
        if (s == end)
            continue;
        // The walk mostly goes on with the statements made after this one, each with its nodes made just
        // before it: the memory after it is asked for ahead of their visits, which would each wait for it.
        {
            const char* a = reinterpret_cast<const char*>(s);
            for (int line = 4; line <= 20; ++line)
                __builtin_prefetch(a + 64 * line);
        }
        // A statement the walk made (serials grow with every node made: the first assignment's tree
        // holds the lowest) is a constraint assignment, which gets no constraints of its own.
        if (s->serial() < fNewNodeSerialFirst) {
            factory.createConstraints(s, list);
            // The alias walk skips a statement on its way out, but not the copies made of its parts.
            if (!list.empty() && s->markedForDeletion())
                fCopiedDeleted = true;
            for (Constraint* c : list) {
                // The lowest serial of the nodes made for the analysis also bounds the span of serials
                // that no node of the function holds (those freed before it began).
                if (fNewNodeSerialFirst == SerialSplit::kNone)
                    walkOperandTree(static_cast<Node*>(c->stmt()), [&](Node* n) {
                        fNewNodeSerialFirst = std::min(fNewNodeSerialFirst, n->serial());
                        return true;
                    });
            }
            list.clear();
        }
        for (int i = s->numOutEdges() - 1; i >= 0; --i) {
            Stmt* succ = s->succ(i);
            if (succ && markOf(succ) == 0)
                stack.push_back(succ);
        }
    }
}

// A constraint assignment's statement gets its record's number as its slot, its target the number
// negated (the records are made after the chains' solve, so that they take no room under it). The
// store numbers the records in the order made.
void LocalAnalysisCfgInfo::placeSlots() {
    if (fSplit.fOldEnd != SerialSplit::kNone) {
        fBySerial.reserveOldRoom(fSplit.fOldEnd);
        // The new part: the serials from the first node the walk made to the last, nearly every one
        // of them a variable expression or a statement that gets a slot.
        if (fNewNodeSerialFirst != SerialSplit::kNone && fCfg->lastNode())
            fBySerial.reserve(0, fNewNodeSerialFirst, fCfg->lastNode()->serial() + 1);
    }
    int made = 0;
    for (Constraint* c : fConstraintStore) {
        ++made;
        slotFor(c->stmt()) = made;
        slotFor(c->fLhs) = -made;
    }
}

// The record stays where it is until the next one is made.
LocalAnalysisCfgInfo::StmtInfo* LocalAnalysisCfgInfo::getOrCreateInfo(Stmt* aStmt) {
    int& slot = slotFor(aStmt);
    if (slot == 0) {
        fStmtInfos.emplace_back();
        slot = static_cast<int>(fStmtInfos.size());
    }
    return &fStmtInfos[static_cast<std::size_t>(slot - 1)];
}

void LocalAnalysisCfgInfo::solveUseDef() {
    // The walk that placed the constraint assignments saw the graph as it is now: its order serves the
    // chains and the structure tree, and neither walks the graph for one again.
    std::reverse(fPostOrder.begin(), fPostOrder.end());
    if (fPackChains)
        fUseDef.packBuilds();
    if (fPostOrder.empty() || fSplit.fOldEnd == SerialSplit::kNone) {
        fUseDef.doit(fPostOrder.data(), static_cast<int>(fPostOrder.size()));
        keepChains();
        return;
    }
    // Every old node has a serial below the split, every node made since one from the first new one on.
    const unsigned gapEnd = std::max(fSplit.fOldEnd, fNewNodeSerialFirst == SerialSplit::kNone
                                                         ? fSplit.fOldEnd
                                                         : fNewNodeSerialFirst);
    fUseDef.doit(fPostOrder.data(), static_cast<int>(fPostOrder.size()), fSplit.fOldEnd, gapEnd);
    keepChains();
}

// Read only from here on: packed where the engine can (a quarter of the lists' room), then checked.
void LocalAnalysisCfgInfo::keepChains() {
    if (fPackChains && !fUseDef.isPacked())
        fUseDef.pack();
    fPacked = fUseDef.isPacked();
    fPackedNodes = fPacked ? fUseDef.packedNodes() : nullptr;
    checkDefDefSets();
}

void LocalAnalysisCfgInfo::checkDefDefSets() {
    const DefDefSets* sets = fUseDef.defDefSets();
    if (!RangeAnalysisUseDefParams::checksDefDefSets() || !sets)
        return;
    RangeAnalysisUseDefParams params(fUseDefParams.filter(), false);
    UseDef lists(fFcn, Ref<UseDefParams>::unowned(&params));
    lists.doit();
    auto listOf = [](Chain aIt) {
        std::vector<Node*> out;
        for (; aIt.hasCurrent(); aIt.advance())
            out.push_back(aIt.current());
        return out;
    };
    for (std::size_t p = 0; p < sets->later.size(); ++p) {
        if (sets->earlierOf(static_cast<unsigned>(p)) != listOf(lists.def_defs(sets->later[p])) ||
            defDefsOf(sets->later[p]).hasCurrent())
            client_assertion_failed(kFile, 1, "the sets of earlier definitions name what the lists do");
    }
    for (Node* n = fCfg->firstNode(); n; n = n->next())
        if (VarExpr* x = VarExpr::cast(n); x && isDefVarExpr(x) && defDefsOf(x).hasCurrent())
            if (listOf(defDefsOf(x)) != listOf(lists.def_defs(x)))
                client_assertion_failed(kFile, 2, "a definition's list beside the sets is the one without them");
}

void LocalAnalysisCfgInfo::buildStmtInfos() {
    Cfg* cfg = fFcn->cfg();
    if (!cfg)
        return;
    placeSlots();
    // Every record is one of a visited statement (the heads' too). The constraint assignments' come
    // first, numbered as their statements' slots say (in the order the store made them).
    fStmtInfos.reserve(std::max(fNumVisited, fConstraintStore.size()) + 1);
    fStmtInfos.resize(fConstraintStore.size());
    for (StmtInfo& info : fStmtInfos)
        info.fConstraintAssignment = true;
    // No statement has a serial between the old nodes' and the constraint assignments'.
    const unsigned gapBegin = fSplit.fOldEnd == SerialSplit::kNone ? 0 : fSplit.fOldEnd;
    const unsigned gapEnd = fSplit.fOldEnd == SerialSplit::kNone ? 0 : fNewStmtSerialFirst;
    fPst = new (mempool_alloc_fast(fPool, sizeof(Pst))) Pst(cfg, fPool, Pst::PST_MAXIMAL_BLOCKS, fPostOrder.data(),
                                                            static_cast<int>(fPostOrder.size()), gapBegin, gapEnd);
    // Region heads, children first: the order the build made the regions in, read from one array
    // instead of a walk over the tree's child arrays.
    // A head's record gives its number, by which its region is kept: a region's head is found by its
    // statement (headNodeIndex).
    // Room for the heads alone (a region in a few has one), counted first.
    std::size_t headed = 0;
    for (int i = 0, n = fPst->numRegions(); i < n; ++i)
        headed += controllingStmt(fPst->regionAt(i)) ? 1 : 0;
    fHeadPlaces.reserve(headed);
    for (int i = 0, n = fPst->numRegions(); i < n; ++i) {
        Region* r = fPst->regionAt(i);
        if (Stmt* head = controllingStmt(r)) {
            getOrCreateInfo(head)->fHead = static_cast<int>(fHeadPlaces.size());
            fHeadPlaces.push_back({r, -1});
        }
    }
    const std::size_t heads = fHeadPlaces.size();
    // About one definition and two variable expressions a statement: the lists get their room at once
    // rather than by doubling, which copied each of them while they grew. The constraint assignments'
    // variable expressions are not listed.
    const std::size_t n = fNumVisited;
    const std::size_t listed = 2 * (n - std::min(n, fConstraintStore.size()));
    fHeadInfos.reserve(heads);
    fNodeDefIndex.reserve(n);
    fDefs.reserve(n);
    fDefVars.reserve(n);
    fDefConstraints.reserve(n);
    fDefVirtual.reserve(n);
    fDefControl.reserve(n);
    fVarExprs.reserve(listed);
    fVarExprUses.reserve(listed);
    fVarExprDefs.reserve(listed);
    // The readers by number: a definition's and, about as many, the others'.
    fDefReaders.reserve(n);
    fOtherReaders.reserve(n);
    // Every constraint has its assignment now: the numbers' slots start below theirs.
    fNumConstraintSlots = static_cast<int>(fConstraintStore.size());
    // In the post-order the walk that placed the constraint assignments recorded: the chains' order
    // backwards but for the end, unless statements marked for deletion made it keep its own.
    Stmt* end = cfg->end();
    if (fVisitedApart) {
        for (Stmt* s : fVisited)
            visitStmt(s);
    } else {
        for (std::size_t k = fPostOrder.size(); k-- > 0;)
            if (fPostOrder[k] != end)
                visitStmt(fPostOrder[k]);
    }
    // Nothing reads the walk's order again: the tables made from here on take its memory.
    std::vector<Stmt*>().swap(fVisited);
    std::vector<Stmt*>().swap(fPostOrder);
    noteVirtualReach();
}

void LocalAnalysisCfgInfo::visitStmt(Stmt* aStmt) {
    StmtInfo* info = infoOf(aStmt);
    const bool record = !(info && info->fConstraintAssignment && ExprStmt::isa(aStmt));
    ExprStmt* es = ExprStmt::cast(aStmt);
    // A constraint's virtual assignment is valued from the definitions before it, not as unknown.
    const bool virtualAssign = record && es && VirtualAssignExpr::isa(es->expr());
    fStmtVarExprs.clear();
    fStmtVarCodes.clear();
    // Whether the trees hold a call at all: without one, none of them calls a function that is not
    // intrinsic, and the search for one is not made.
    bool calls = false;
    // Operands last to first, each tree last operand first, depth first.
    NodeStack<Node*> work;
    for (int i = 0, k = aStmt->numInData(); i < k; ++i)
        if (Node* op = aStmt->inData(i))
            work.push(op);
    while (!work.empty()) {
        Node* n = work.pop();
        const NodeClassId cls = n->nodeClass();
        calls = calls || nodeClassDerivesFrom(cls, NC_AbstractCallExpr);
        if (VarExpr* v = nodeClassDerivesFrom(cls, NC_VarExpr) ? static_cast<VarExpr*>(n) : nullptr) {
            fStmtVarExprs.push_back(v);
            // The node and its consumer are at hand now; the result walk would read them again. As
            // isAnalyzedDef and hasAnalyzedUse, with the consumer and the variable's entry read once.
            const bool writes = isDefVarExpr(v);
            const bool analyzed = fUseDef.analyzed(v->var());
            const bool def = writes && analyzed;
            int defIndex = -1;
            int& slot = slotFor(v);
            int code = codeOfSlot(slot);
            if (def) {
                if (slot > 0) {
                    defIndex = slot - 1;
                } else {
                    fNodeDefIndex.push_back(fNumDefs);
                    fDefs.push_back(v);
                    fDefVars.push_back(v->var());
                    fDefConstraints.push_back(fConstraintStore.empty() ? 0 : constraintNumberOf(v));
                    fDefVirtual.push_back(virtualAssign ? 1 : 0);
                    defIndex = fNumDefs;
                    slot = ++fNumDefs;
                    fDefReaders.push_back(0);
                    if (!info)
                        info = getOrCreateInfo(aStmt);
                    if (info->fNumDependents == 0)
                        info->fFirstDependentIndex = fNumDefs - 1;
                    ++info->fNumDependents;
                }
                code = defIndex;
            } else if (slot == 0) {
                // Numbered in the order met; a constraint's own definition keeps its slot.
                code = -1 - static_cast<int>(fNumOthers++);
                slot = code - fNumConstraintSlots;
                fOtherReaders.push_back(0);
            }
            fStmtVarCodes.push_back(code);
            if (record) {
                fVarExprs.push_back(v);
                fVarExprUses.push_back((!writes && analyzed) || defsOf(v).hasCurrent() ? 1 : 0);
                fVarExprDefs.push_back(code);
            }
        }
        for (int i = 0, k = n->numInData(); i < k; ++i)
            if (Node* op = n->inData(i))
                work.push(op);
    }
    Region* headed =
        info && info->fHead >= 0 ? fHeadPlaces[static_cast<std::size_t>(info->fHead)].fRegion : nullptr;
    if (headed) {
        fHeadPlaces[static_cast<std::size_t>(info->fHead)].fNode = static_cast<int>(fNodeDefIndex.size());
        info->fHeadReads = IfStmt::isa(aStmt) || AbstractForEntryStmt::isa(aStmt);
        fNodeDefIndex.push_back(headOfNodeCode(static_cast<int>(fHeadInfos.size())));
        Expr* c = headCondition(aStmt);
        if (c)
            info->fConditionCalls = calls && containsNonIntrinsicCall(c);
        // The head and its condition are at hand now; the engine's set-up would read them again.
        fHeadInfos.push_back({aStmt, headed, nullptr, c, c ? c->type() : nullptr, info->fConditionCalls});
    }
    const bool hasDeps = info && info->fNumDependents > 0;
    // The enclosing region serves the climb and, for a statement with definitions, its queueing below.
    Region* enclosing = nullptr;
    if (hasDeps || headed || (calls && containsNonIntrinsicCall(aStmt))) {
        if (!info)
            info = getOrCreateInfo(aStmt);
        enclosing = fPst->enclosingRegion(aStmt);
        info->fControlRegion = climbFrom(enclosing);
        if (headed)
            fHeadInfos.back().fControl = info->fControlRegion;
    }
    if (hasDeps) {
        // The statement's definitions are the last ones numbered: their control regions go on the end.
        const auto first = static_cast<std::size_t>(info->fFirstDependentIndex);
        if (fDefControl.size() < first)
            fDefControl.resize(first, nullptr);
        for (std::size_t k = first, end = first + static_cast<std::size_t>(info->fNumDependents); k < end; ++k) {
            if (k < fDefControl.size())
                fDefControl[k] = info->fControlRegion;
            else
                fDefControl.push_back(info->fControlRegion);
        }
    }
    const int reader = (info ? static_cast<int>(info - fStmtInfos.data()) : -1) + 2;
    for (std::size_t k = 0; k < fStmtVarExprs.size(); ++k) {
        if (const int code = fStmtVarCodes[k]; code >= 0)
            fDefReaders[static_cast<std::size_t>(code)] = reader;
        else if (code != kNoCode)
            fOtherReaders[static_cast<std::size_t>(-1 - code)] = reader;
        noteSerial(fStmtVarExprs[k]);
    }
    noteSerial(aStmt);
    // Statements outside basic blocks (unstructured parts) are queued with their region.
    if (hasDeps) {
        if (enclosing && enclosing != fPst->root() && !isControlParent(enclosing) &&
            !BasicBlockRegion::isa(enclosing)) {
            std::vector<Stmt*>* set = fRegionStmts.get(enclosing);
            if (!set) {
                set = new std::vector<Stmt*>();
                fRegionStmts.put(enclosing, set);
            }
            set->push_back(aStmt);
        }
    }
}

// A virtual constraint assignment reads nothing: the definitions reaching it are its earlier ones
// (the sets' or the lists'), each listed in the order the sets' own reading gives them. Inverting the
// sets walks each interval once and each virtual assignment in it, never the whole definitions between.
// Two passes, one to count and one to fill, so that nothing is held between them: the tables are made
// after the chains' solve, where what is made is the high.
void LocalAnalysisCfgInfo::noteVirtualReach() {
    const std::size_t nc = fConstraintStore.size();
    auto keyOf = [&](VarExpr* aX) {
        return aX && aX->outData() && aX->outData()->op() == CORE_VIRTUAL_ASSIGN ? defIndexOrNone(aX) : -1;
    };
    bool any = false;
    for (std::size_t k = 0; k < nc && !any; ++k)
        any = keyOf(fConstraintStore.at(k)->fLhs) >= 0;
    if (!any)
        return;
    // The virtual assignments among the sets' whole definitions, by place.
    const DefDefSets* sets = fUseDef.defDefSets();
    std::vector<std::pair<unsigned, std::uint32_t>> keyAt;
    if (sets)
        for (std::size_t p = 0; p < sets->later.size(); ++p)
            if (const int d = keyOf(VarExpr::cast(sets->later[p])); d >= 0)
                keyAt.emplace_back(static_cast<unsigned>(p), fDefConstraints[static_cast<std::size_t>(d)] - 1);
    // The first of them at or after each place: a span finds its first one at once, not by a search.
    std::vector<std::uint32_t> firstAt;
    if (sets) {
        firstAt.resize(sets->later.size() + 1);
        std::size_t k = keyAt.size();
        for (std::size_t p = firstAt.size(); p-- > 0;) {
            while (k > 0 && keyAt[k - 1].first >= p)
                --k;
            firstAt[p] = static_cast<std::uint32_t>(k);
        }
    }
    std::vector<std::uint32_t> lastSeen;
    auto forEach = [&](auto&& aFn) {
        if (sets) {
            lastSeen.assign(nc, ~0u);
            for (std::size_t i = sets->earlier.size(); i-- > 0;)
                for (unsigned s = sets->spanStart[i]; s < sets->spanStart[i + 1]; ++s) {
                    auto it = keyAt.begin() + firstAt[std::min<std::size_t>(sets->spans[s].first, sets->later.size())];
                    for (; it != keyAt.end() && it->first < sets->spans[s].second; ++it)
                        if (lastSeen[it->second] != i) {
                            lastSeen[it->second] = static_cast<std::uint32_t>(i);
                            aFn(it->second, sets->earlier[i]);
                        }
                }
        }
        // A whole definition the sets hold has no list, one they do not hold its list.
        for (std::size_t k = 0; k < nc; ++k)
            if (VarExpr* x = fConstraintStore.at(k)->fLhs; keyOf(x) >= 0)
                for (Chain it = defDefsOf(x); it.hasCurrent(); it.advance())
                    aFn(static_cast<std::uint32_t>(k), it.current());
    };
    auto defOf = [&](Node* aNode) {
        VarExpr* x = VarExpr::cast(aNode);
        return x ? defIndexOrNone(x) : -1;
    };
    // Packed, a definition is kept by its rank (4 bytes), else in a list entry. The first pass only
    // counts; the second finds the ranks, and a definition without one (none the packed chains name)
    // has the tables made again as lists.
    bool ranked = fPacked && fPackedNodes;
    fVirtualReachAt.assign(nc + 1, 0);
    forEach([&](std::uint32_t aK, Node*) { ++fVirtualReachAt[aK + 1]; });
    for (std::size_t k = 0; k < nc; ++k)
        fVirtualReachAt[k + 1] += fVirtualReachAt[k];
    const std::size_t total = fVirtualReachAt[nc];
    // Each run filled from its start, which moves to the next run's; moved back after.
    auto fill = [&] {
        if (ranked)
            fVirtualRanks.assign(total, 0);
        else
            fVirtualReach.assign(total, UseDef::NodeList{nullptr, nullptr});
        fReaders.reserve(total);
        bool allRanked = true;
        forEach([&](std::uint32_t aK, Node* aDef) {
            const std::uint32_t j = fVirtualReachAt[aK]++;
            if (ranked) {
                const int r = fUseDef.packedRank(aDef);
                allRanked = allRanked && r >= 0;
                fVirtualRanks[j] = static_cast<std::uint32_t>(r);
            } else {
                fVirtualReach[j].node = aDef;
            }
            // A constraint's record number is its own.
            if (const int d = defOf(aDef); d >= 0)
                fReaders.emplace_back(d, static_cast<int>(aK));
            else if (StartStmt::isa(aDef))
                fStartReaders.push_back(static_cast<int>(aK));
        });
        for (std::size_t k = nc; k > 0; --k)
            fVirtualReachAt[k] = fVirtualReachAt[k - 1];
        fVirtualReachAt[0] = 0;
        return allRanked;
    };
    if (!fill()) {
        ranked = false;
        std::vector<std::uint32_t>().swap(fVirtualRanks);
        fReaders.clear();
        fStartReaders.clear();
        fill();
    }
    // By reaching definition (few reach such an assignment: no table by every definition's index).
    // A nest of loops makes them in that order already, where a sort would still pay its n log n.
    if (!std::is_sorted(fReaders.begin(), fReaders.end()))
        std::sort(fReaders.begin(), fReaders.end());
    fVirtualRanked = ranked;
    if (!ranked)
        for (std::size_t k = 0; k < nc; ++k)
            for (std::uint32_t j = fVirtualReachAt[k]; j + 1 < fVirtualReachAt[k + 1]; ++j)
                fVirtualReach[j].next = &fVirtualReach[j + 1];
    if (RangeAnalysisUseDefParams::checksDefDefSets())
        checkVirtualReach();
}

// The definitions listed for each virtual assignment are its earlier ones in a build of lists.
void LocalAnalysisCfgInfo::checkVirtualReach() {
    RangeAnalysisUseDefParams params(fUseDefParams.filter(), false);
    UseDef lists(fFcn, Ref<UseDefParams>::unowned(&params));
    lists.doit();
    for (Constraint* c : fConstraintStore) {
        VarExpr* x = c->fLhs;
        if (x->outData()->op() != CORE_VIRTUAL_ASSIGN || defIndexOrNone(x) < 0)
            continue;
        std::vector<Node*> mine, theirs;
        for (Chain it = readDefsOf(x); it.hasCurrent(); it.advance())
            mine.push_back(it.current());
        for (Chain it(lists.def_defs(x)); it.hasCurrent(); it.advance())
            theirs.push_back(it.current());
        std::sort(mine.begin(), mine.end());
        std::sort(theirs.begin(), theirs.end());
        if (mine != theirs)
            client_assertion_failed(kFile, 3, "a virtual assignment's definitions are its earlier ones");
    }
}

int LocalAnalysisCfgInfo::fullFormComplexity() const {
    int virtuals = 0, bare = 0;
    for (Constraint* c : fConstraintStore) {
        const Node* a = c->fLhs->outData();
        if (a->op() == CORE_VIRTUAL_ASSIGN)
            ++virtuals;
        else if (c->fKind == Constraint::Kind::If && a->inData(1) == c->fExpr)
            ++bare;
    }
    if (virtuals == 0 && bare == 0)
        return 0;
    auto complexity = [&](int aOp) {
        const CG_NodeDef* d = cg_ctx_def(fCfg->ctx(), aOp);
        return d ? d->fComplexity : 1;
    };
    // An assignment, its read and the read's variable expression in place of a virtual assignment; a
    // constraint node and a read of the variable over a copied condition.
    const int read = complexity(CORE_DEREF) + complexity(CORE_VAR);
    return virtuals * (complexity(CORE_ASSIGN) + read - complexity(CORE_VIRTUAL_ASSIGN)) +
           bare * (RACstrExpr::complexity(fCfg->ctx()) + read);
}

void ConstraintReachFinder::visitData(Node* aNode) {
    // (once: the base's visit marks it found)
    if (!isFound(aNode))
        addReaching(aNode);
    CfgDependencyFinder::visitData(aNode);
}

void ConstraintReachFinder::addDefinitions(Node* aNode) {
    addReaching(aNode);
    CfgDependencyFinder::addDefinitions(aNode);
}

void ConstraintReachFinder::addReaching(Node* aNode) {
    VarExpr* x = VarExpr::cast(aNode);
    if (!x || !x->outData() || x->outData()->op() != CORE_VIRTUAL_ASSIGN)
        return;
    for (LocalAnalysisCfgInfo::Chain it = fInfo->readDefsOf(x); it.hasCurrent(); it.advance()) {
        Node* def = it.current();
        while (def && !isDefiningNode(def))
            def = def->outData();
        if (def && !isFound(def))
            enqueueIfNew(def);
    }
}

bool LocalAnalysisCfgInfo::isConstraintAssignment(Stmt* aStmt) const {
    const StmtInfo* info = infoOf(aStmt);
    return info && info->fConstraintAssignment && ExprStmt::isa(aStmt);
}

Constraint* LocalAnalysisCfgInfo::getConstraint(VarExpr* aDef) const {
    if (fConstraintStore.empty())
        return nullptr;
    const int i = defIndexOrNone(aDef);
    return i >= 0 ? defConstraint(i) : constraintOf(aDef);
}

int LocalAnalysisCfgInfo::getDefIndex(VarExpr* aDef) const {
    return std::max(0, defIndexOrNone(aDef));
}

Region* LocalAnalysisCfgInfo::getSentinelRegion(Stmt* aStmt) const {
    StmtInfo* info = infoOf(aStmt);
    return info && info->fHead >= 0 ? fHeadPlaces[static_cast<std::size_t>(info->fHead)].fRegion : nullptr;
}

int LocalAnalysisCfgInfo::headNodeIndex(Region* aRegion) const {
    Stmt* head = aRegion ? controllingStmt(aRegion) : nullptr;
    const StmtInfo* info = head ? infoOf(head) : nullptr;
    return info && info->fHead >= 0 && fHeadPlaces[static_cast<std::size_t>(info->fHead)].fRegion == aRegion
               ? headNodeOf(*info)
               : -1;
}

Region* LocalAnalysisCfgInfo::climbToControlRegion(Stmt* aStmt) const {
    return climbFrom(fPst->enclosingRegion(aStmt));
}

Region* LocalAnalysisCfgInfo::climbFrom(Region* aEnclosing) const {
    Region* r = aEnclosing;
    // Statements come block by block: the climb from the block before is not made again.
    if (r && r == fClimbFrom)
        return fClimbTo;
    fClimbFrom = r;
    if (r && r != fPst->root()) {
        while (r->parent() && (!isControlParent(r->parent()) || isWhileConditionBlock(r)) && r != fPst->root())
            r = r->parent();
    }
    fClimbTo = r ? r : fPst->root();
    return fClimbTo;
}

Region* LocalAnalysisCfgInfo::controlRegionOf(Node* aStmt) const {
    Stmt* s = Stmt::cast(aStmt);
    StmtInfo* info = infoOf(s);
    if (info && info->fControlRegion)
        return info->fControlRegion;
    return s && fPst ? climbToControlRegion(s) : getControlRegion(aStmt);
}

Region* LocalAnalysisCfgInfo::getControlRegion(Node* aStmt) const {
    StmtInfo* info = infoOf(Stmt::cast(aStmt));
    if (!info || !info->fControlRegion) {
        client_assertion_failed(kFile, 699, "info != 0");
        return fPst ? fPst->root() : nullptr;
    }
    return info->fControlRegion;
}

bool LocalAnalysisCfgInfo::isSentinel(Node* aNode) const {
    Stmt* s = Stmt::cast(aNode);
    return s && getSentinelRegion(s) != nullptr;
}

Expr* LocalAnalysisCfgInfo::getSentinelCondition(Node* aStmt) const {
    return isSentinel(aStmt) ? headCondition(aStmt) : nullptr;
}

Expr* LocalAnalysisCfgInfo::headCondition(Node* aStmt) {
    if (IfStmt* s = IfStmt::cast(aStmt))
        return s->condition();
    AbstractForEntryStmt* f = AbstractForEntryStmt::cast(aStmt);
    if (!f) {
        client_assertion_failed(kFile, 722, "AbstractForLoopStmt::isa(aStmt)");
        return nullptr;
    }
    return f->indexVectorExpr();
}

void LocalAnalysisCfgInfo::collectRegionStmts(Region* aRegion, std::vector<Stmt*>& aOut) const {
    if (!aRegion)
        return;
    if (BasicBlockRegion* b = BasicBlockRegion::cast(aRegion)) {
        for (int i = 0; i < b->numStmts(); ++i)
            aOut.push_back(b->stmt(i));
        return;
    }
    if (Stmt* head = controllingStmt(aRegion)) {
        if (WhileRegion* w = WhileRegion::cast(aRegion))
            for (int i = 0; i < w->numChildren(); ++i)
                if (w->child(i) && w->child(i) != w->bodyRegion())
                    collectRegionStmts(w->child(i), aOut);
        aOut.push_back(head);
        return;
    }
    if (std::vector<Stmt*>* set = fRegionStmts.get(aRegion))
        aOut.insert(aOut.end(), set->begin(), set->end());
    for (int i = 0; i < aRegion->numChildren(); ++i)
        collectRegionStmts(aRegion->child(i), aOut);
}

bool LocalAnalysisCfgInfo::isAnalyzedDef(Node* aNode) const {
    if (StartStmt::isa(aNode))
        return true;
    VarExpr* v = VarExpr::cast(aNode);
    return v && isDefVarExpr(v) && fUseDef.analyzed(v->var());
}

bool LocalAnalysisCfgInfo::hasAnalyzedUse(Node* aNode) const {
    // The cheaper test first.
    VarExpr* v = VarExpr::cast(aNode);
    if (v && !isDefVarExpr(v) && fUseDef.analyzed(v->var()))
        return true;
    return defsOf(aNode).hasCurrent();
}

// A reference under anything but a dereference or a plain assignment.
bool LocalAnalysisCfgInfo::isDefVarExprOther(const VarExpr* aVar) {
    if (ExprOutputVarIterator::isDef(aVar))
        return true;
    const Node* p = aVar->outData();
    if (!p)
        return false;
    if (VirtualAssignExpr::isa(p))
        return true;
    const int op = p->op();
    return (op == 1091 || op == 1107 || op == 1100) && p->inDataIndex(aVar) == 0;
}

bool LocalAnalysisCfgInfo::isRelop(int aOp) {
    return aOp >= 1017 && aOp <= 1022;
}

int LocalAnalysisCfgInfo::negateRelop(int aOp) {
    switch (aOp) {
    case 1017: return 1018;
    case 1018: return 1017;
    case 1019: return 1022;
    case 1022: return 1019;
    case 1020: return 1021;
    case 1021: return 1020;
    default: return aOp;
    }
}

bool LocalAnalysisCfgInfo::isShortCircuitOp(int aOp) {
    return aOp == 1011 || aOp == 1012 || aOp == 1013;
}

bool LocalAnalysisCfgInfo::isLogicalOp(int aOp) {
    return aOp == 1012 || aOp == 1013 || aOp == 1034;
}

bool LocalAnalysisCfgInfo::isRestrictingCheck(Node* aNode) {
    switch (cg_node_check_enum(aNode)) {
    case 0: case 1: case 3: case 4: case 8: case 9: return true;
    default: return false;
    }
}

bool LocalAnalysisCfgInfo::isPassThroughCheck(Node* aNode) {
    return CheckExpr::isa(aNode) && cg_node_check_enum(aNode) == 2;
}

bool LocalAnalysisCfgInfo::definesVar(Node* aNode, Var* aVar) {
    return anyOperandTreeNode(aNode, [&](Node* aN) {
        VarExpr* v = VarExpr::cast(aN);
        return v && v->var() == aVar && isDefVarExpr(v);
    });
}

bool LocalAnalysisCfgInfo::isIntrinsicCall(AbstractCallExpr* aCall) {
    Fcn* callee = ExprTools::calledFcn(aCall);
    return callee && IntrinsicFcn::isa(callee);
}

bool LocalAnalysisCfgInfo::containsNonIntrinsicCall(Node* aNode) {
    return !walkOperandTreePruned(aNode, [](Node* aN) {
        AbstractCallExpr* c = AbstractCallExpr::cast(aN);
        if (!c)
            return OperandWalk::Descend;
        // A call's arguments are not examined.
        return isIntrinsicCall(c) ? OperandWalk::SkipOperands : OperandWalk::Stop;
    });
}

bool LocalAnalysisCfgInfo::isRangeAnalyzableType(Type* aType) {
    Type* t = aType;
    while (t) {
        if (DynamicMatrixType::isa(t))
            return true;
        if (StaticMatrixType* m = StaticMatrixType::cast(t)) {
            t = m->base();
            continue;
        }
        if (ComplexType* c = ComplexType::cast(t)) {
            t = c->base();
            continue;
        }
        break;
    }
    if (!t)
        return false;
    if (StructType* s = StructType::cast(t)) {
        for (int i = 0; i < s->numFields(); ++i)
            if (isRangeAnalyzableType(s->fieldType(i)))
                return true;
        return false;
    }
    if (!QuasiNumericType::isa(t))
        return false;
    if (IntegerType* i = IntegerType::cast(t))
        return i->numBits() <= 52;
    if (FixptType* f = FixptType::cast(t))
        return f->isIntegral() && f->numBits() <= 52;
    return true;
}

} // namespace CG::analysis::range
