// The program structure tree and its builder.
//
// The builder parses the graph as structured code: a chain of basic blocks and constructs, each
// construct parsing its branches or body as chains that stop at the construct's merge (or, for a loop
// body, at the back edge to the loop header). The parse visits every statement once; its recursion
// goes as deep as the constructs nest, not as long as the code is.

#include "voxr/cfg/pst.hpp"

#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

// ---- regions

bool RegionChildIterator::hasCurrent() const {
    return fIndex < fRegion->numChildren();
}

Region* RegionChildIterator::current() const {
    return fRegion->child(fIndex);
}

Region::Region(Pst* aPst, RegionKind aKind) : fKind(aKind), fPst(aPst), fChildren(aPst->pool()) {}

Region::~Region() = default;

Edge* Region::entryEdge() const {
    if (fEntryPort >= 0)
        return fEntry ? fEntry->inEdge(fEntryPort) : nullptr;
    if (fKind == RegionKind::Chain)
        return numChildren() && child(0) ? child(0)->entryEdge() : nullptr;
    return fEntry ? fEntry->inEdge(0) : nullptr;
}

Edge* Region::exitEdge() const {
    if (fExitPort >= 0)
        return fExit ? fExit->outEdge(fExitPort) : nullptr;
    return fExitEdge;
}

int Region::entryPort() const {
    if (fEntryPort >= 0)
        return fEntryPort;
    Edge* e = entryEdge();
    return e ? e->dstInIndex() : (fEntry && fEntry->numInEdges() ? 0 : -1);
}

int Region::exitPort() const {
    if (fExitPort >= 0)
        return fExitPort;
    Edge* e = exitEdge();
    return e ? e->srcOutIndex() : -1;
}

Stmt* Region::pred() const {
    Edge* e = entryEdge();
    return e ? e->src() : nullptr;
}

Stmt* Region::succ() const {
    Edge* e = exitEdge();
    return e ? e->dst() : nullptr;
}

int Region::succInPort() const {
    Edge* e = exitEdge();
    return e ? e->dstInIndex() : -1;
}

RegionChildIterator* Region::childIterator() const {
    return new (fPst->pool()) RegionChildIterator(this);
}

void Region::replaceChild(int aIndex, Region* aRegion) {
    if (aIndex < 0)
        return;
    if (Region* old = child(aIndex); old && old->fParent == this)
        old->fParent = nullptr;
    fChildren.setAndGrow(aIndex, aRegion);
    if (aRegion)
        aRegion->fParent = this;
}

void Region::appendChild(Region* aRegion) {
    fChildren.append(aRegion);
    if (aRegion)
        aRegion->fParent = this;
}

BasicBlockRegion::BasicBlockRegion(Pst* aPst) : Region(aPst, RegionKind::BasicBlock), fStmts(aPst->pool()) {}

void BasicBlockRegion::appendStmt(Stmt* aStmt) {
    if (fStmts.isEmpty())
        fEntry = aStmt;
    fStmts.append(aStmt);
    fExit = aStmt;
    fExitEdge = aStmt->numOutEdges() ? aStmt->outEdge(0) : nullptr;
    fPst->setEnclosing(aStmt, this);
}

void BasicBlockRegion::insertStmtAfter(Stmt* aAfter, Stmt* aStmt) {
    int at = 0;
    for (int i = 0; i < fStmts.size(); ++i)
        if (fStmts.get(i) == aAfter)
            at = i + 1;
    fStmts.append(aStmt);
    for (int i = fStmts.size() - 1; i > at; --i)
        fStmts.get(i) = fStmts.get(i - 1);
    fStmts.get(at) = aStmt;
    fEntry = fStmts.get(0);
    fExit = fStmts.get(fStmts.size() - 1);
    fExitEdge = fExit->numOutEdges() ? fExit->outEdge(0) : nullptr;
    fPst->setEnclosing(aStmt, this);
}

UnstructuredRegion::UnstructuredRegion(Pst* aPst)
    : Region(aPst, RegionKind::Unstructured), fStmts(aPst->pool()) {}

// ---- builder

class PstBuilder {
  public:
    explicit PstBuilder(Pst& aPst)
        : fPst(aPst), fTmp("pst"), fRpo(fTmp), fClaimed(fTmp),
          fSingle(aPst.fFlavor == Pst::PST_SINGLE_STMT_BLOCKS) {}

    void build() {
        Cfg* cfg = fPst.fCfg;
        {
            Array<Stmt*>* order = cfg->topological(fTmp);
            // The tables by serial get their size at once (the statements met later are these and the end),
            // so that entering one is a store.
            int top = cfg->end() ? static_cast<int>(cfg->end()->serial()) : 0;
            for (Stmt* s : *order)
                top = static_cast<int>(s->serial()) > top ? static_cast<int>(s->serial()) : top;
            fRpo.setAndGrow(top, 0);
            fClaimed.setAndGrow(top, false);
            fPst.fEnclosing.setAndGrow(top, nullptr);
            int* rpo = fRpo.begin();
            for (int i = 0; i < order->size(); ++i)
                rpo[order->get(i)->serial()] = i + 1;
            poolDelete(order);
        }
        ChainRegion* root = fPst.make<ChainRegion>();
        Result r = parseChain(nullptr, cfg->start(), root);
        if (cfg->end() && !claimed(cfg->end())) {
            BasicBlockRegion* bb = fPst.make<BasicBlockRegion>();
            bb->appendStmt(cfg->end());
            claim(cfg->end());
            root->appendChild(bb);
        }
        (void)r;
        root->fEntry = cfg->start();
        root->fExit = cfg->end();
        root->fExitEdge = nullptr;
        fPst.fRoot = root;
    }

  private:
    struct Result {
        Region* region = nullptr;
        Edge* next = nullptr; // where the code goes on after the region (construct) / where a chain stopped
        bool broken = false;  // an unstructured region took the rest
    };

    int rpo(const Stmt* aStmt) const {
        const unsigned i = aStmt->serial();
        return i < static_cast<unsigned>(fRpo.size()) ? fRpo.begin()[i] : 0;
    }
    bool isBackEdge(const Edge* aEdge) const { return aEdge && rpo(aEdge->src()) >= rpo(aEdge->dst()); }
    bool claimed(const Stmt* aStmt) const {
        const unsigned i = aStmt->serial();
        return i < static_cast<unsigned>(fClaimed.size()) && fClaimed.begin()[i];
    }
    void claim(Stmt* aStmt) {
        const unsigned i = aStmt->serial();
        if (i < static_cast<unsigned>(fClaimed.size()))
            fClaimed.begin()[i] = true;
        else
            fClaimed.setAndGrow(static_cast<int>(i), true);
    }
    bool isLoopHeader(const Stmt* aStmt) const {
        const MergeStmt* m = MergeStmt::cast(aStmt);
        return m && !AbstractForEntryStmt::isa(m) && m->numInEdges() == 2 && m->inEdge(0) && m->inEdge(1) &&
               !isBackEdge(m->inEdge(0)) && isBackEdge(m->inEdge(1));
    }
    static bool isBlockStmt(const Stmt* aStmt) {
        return aStmt->numInEdges() <= 1 && aStmt->numOutEdges() <= 1 && !MergeStmt::isa(aStmt) &&
               !SplitStmt::isa(aStmt);
    }

    // Parses a chain entered by aEdge (or starting at aFirst for the root). Elements go into aInto when
    // given (the root), else into a chain made when there is more than one.
    Result parseChain(Edge* aEdge, Stmt* aFirst = nullptr, ChainRegion* aInto = nullptr) {
        GrowableArray<Region*> elements(fTmp);
        BasicBlockRegion* bb = nullptr;
        Result result;
        Edge* e = aEdge;
        Stmt* s = aFirst ? aFirst : (e ? e->dst() : nullptr);
        while (s) {
            if (claimed(s)) {
                result.next = e;
                break;
            }
            if (AbstractForEntryStmt::isa(s)) {
                if (!e || e->dstInIndex() != 0) {
                    result.next = e;
                    break;
                }
                bb = nullptr;
                Result r = parseFor(AbstractForEntryStmt::cast(s), e);
                elements.append(r.region);
                if (r.broken) {
                    result.broken = true;
                    break;
                }
                e = r.next;
            } else if (MergeStmt::isa(s)) {
                if (!(isLoopHeader(s) && e == s->inEdge(0))) {
                    result.next = e;
                    break;
                }
                bb = nullptr;
                Result r = parseWhile(MergeStmt::cast(s), e);
                elements.append(r.region);
                if (r.broken) {
                    result.broken = true;
                    break;
                }
                e = r.next;
            } else if (IfStmt::isa(s) || SwitchStmt::isa(s)) {
                bb = nullptr;
                Result r = parseSplit(SplitStmt::cast(s), e);
                elements.append(r.region);
                if (r.broken) {
                    result.broken = true;
                    break;
                }
                e = r.next;
            } else if (isBlockStmt(s)) {
                if (!bb || fSingle) {
                    bb = fPst.make<BasicBlockRegion>();
                    elements.append(bb);
                }
                bb->appendStmt(s);
                claim(s);
                e = s->numOutEdges() ? s->outEdge(0) : nullptr;
                result.next = e;
            } else {
                bb = nullptr;
                elements.append(unstructured(s, e, nullptr, 0));
                result.broken = true;
                break;
            }
            s = e ? e->dst() : nullptr;
        }
        if (aInto) {
            for (int i = 0; i < elements.size(); ++i)
                aInto->appendChild(elements.get(i));
            result.region = aInto;
        } else if (elements.size() == 1) {
            result.region = elements.get(0);
        } else if (elements.size() > 1) {
            ChainRegion* chain = fPst.make<ChainRegion>();
            for (int i = 0; i < elements.size(); ++i)
                chain->appendChild(elements.get(i));
            chain->fEntry = elements.get(0)->fEntry;
            chain->fExit = elements.get(elements.size() - 1)->fExit;
            chain->fExitEdge = elements.get(elements.size() - 1)->fExitEdge;
            result.region = chain;
        }
        return result;
    }

    Result parseSplit(SplitStmt* aSplit, Edge* aIn) {
        (void)aIn;
        claim(aSplit);
        const int n = aSplit->numOutEdges();
        GrowableArray<Region*> branches(fTmp);
        MergeStmt* merge = nullptr;
        bool ok = n > 0;
        unsigned long long portsSeen = 0;
        for (int k = 0; k < n; ++k) {
            Result b = parseChain(aSplit->outEdge(k));
            branches.append(b.region);
            if (!ok)
                continue;
            Edge* stop = b.next;
            MergeStmt* m = stop ? MergeStmt::cast(stop->dst()) : nullptr;
            if (b.broken || !m || AbstractForEntryStmt::isa(m) || claimed(m) || (merge && m != merge) ||
                m->numInEdges() != n || stop->dstInIndex() >= 64 || (portsSeen >> stop->dstInIndex()) & 1) {
                ok = false;
                continue;
            }
            merge = m;
            portsSeen |= 1ull << stop->dstInIndex();
        }
        if (!ok)
            return {unstructured(aSplit, aIn, &branches, 0), nullptr, true};
        Region* r = IfStmt::isa(aSplit) ? static_cast<Region*>(fPst.make<IfRegion>())
                                        : static_cast<Region*>(fPst.make<SwitchRegion>());
        for (int k = 0; k < n; ++k)
            r->appendChild(branches.get(k));
        r->fEntry = aSplit;
        r->fExit = merge;
        r->fExitEdge = merge->outEdge(0);
        claim(merge);
        fPst.setEnclosing(aSplit, r);
        fPst.setEnclosing(merge, r);
        return {r, merge->outEdge(0), false};
    }

    Result parseFor(AbstractForEntryStmt* aEntry, Edge* aIn) {
        AbstractForExitStmt* exit = aEntry->abstractForExitStmt();
        if (!exit || claimed(exit))
            return {unstructured(aEntry, aIn, nullptr, 0), nullptr, true};
        claim(aEntry);
        claim(exit);
        Result body = parseChain(exit->bodyEntryEdge());
        if (body.broken || !body.next || body.next->dst() != aEntry || body.next->dstInIndex() != 1) {
            GrowableArray<Region*> parts(fTmp);
            parts.append(body.region);
            return {unstructured(aEntry, aIn, &parts, 0), nullptr, true};
        }
        AbstractForLoopRegion* r =
            ParallelForEntryStmt::isa(aEntry)
                ? static_cast<AbstractForLoopRegion*>(fPst.make<ParallelForLoopRegion>())
                : static_cast<AbstractForLoopRegion*>(fPst.make<ForLoopRegion>());
        r->appendChild(body.region);
        r->fEntry = aEntry;
        r->fExit = exit;
        r->fExitEdge = exit->loopExitEdge();
        fPst.setEnclosing(aEntry, r);
        fPst.setEnclosing(exit, r);
        return {r, exit->loopExitEdge(), false};
    }

    Result parseWhile(MergeStmt* aMerge, Edge* aIn) {
        claim(aMerge);
        // The statements before the test.
        BasicBlockRegion* cond = nullptr;
        Edge* e = aMerge->outEdge(0);
        while (e && isBlockStmt(e->dst()) && !claimed(e->dst()) && e->dst()->numOutEdges() == 1) {
            if (!cond)
                cond = fPst.make<BasicBlockRegion>();
            cond->appendStmt(e->dst());
            claim(e->dst());
            e = e->dst()->outEdge(0);
        }
        IfStmt* test = e ? IfStmt::cast(e->dst()) : nullptr;
        if (!test || claimed(test)) {
            GrowableArray<Region*> parts(fTmp);
            parts.append(cond);
            return {unstructured(aMerge, aIn, &parts, 0), nullptr, true};
        }
        claim(test);
        Region* r = nullptr;
        Edge* back = test->trueEdge();
        if (back && back->dst() == aMerge && back->dstInIndex() == 1) {
            r = fPst.make<DoWhileRegion>();
            r->appendChild(cond);
        } else {
            Result body = parseChain(test->trueEdge());
            if (body.broken || !body.next || body.next->dst() != aMerge || body.next->dstInIndex() != 1) {
                GrowableArray<Region*> parts(fTmp);
                parts.append(cond);
                parts.append(body.region);
                return {unstructured(aMerge, aIn, &parts, 0), nullptr, true};
            }
            r = fPst.make<WhileRegion>();
            r->appendChild(body.region);
            r->appendChild(cond);
        }
        r->fEntry = aMerge;
        r->fExit = test;
        r->fExitEdge = test->falseEdge();
        fPst.setEnclosing(aMerge, r);
        fPst.setEnclosing(test, r);
        return {r, test->falseEdge(), false};
    }

    // Everything not yet in a region that is reachable from aFirst (the end statement excepted).
    Region* unstructured(Stmt* aFirst, Edge* aIn, GrowableArray<Region*>* aParts, int) {
        (void)aIn;
        UnstructuredRegion* u = fPst.make<UnstructuredRegion>();
        if (aParts)
            for (int i = 0; i < aParts->size(); ++i)
                if (aParts->get(i))
                    u->appendChild(aParts->get(i));
        GrowableArray<Stmt*> stack(fTmp);
        GrowableArray<bool> seen(fTmp);
        auto visit = [&](Stmt* s) {
            const int i = static_cast<int>(s->serial());
            if (i < seen.size() && seen.get(i))
                return;
            seen.setAndGrow(i, true);
            stack.append(s);
        };
        visit(aFirst);
        u->fEntry = aFirst;
        while (!stack.isEmpty()) {
            Stmt* s = stack.get(stack.size() - 1);
            stack.removeAt(stack.size() - 1);
            if (s != aFirst && (claimed(s) && fPst.enclosingRegion(s)))
                continue;
            if (EndStmt::isa(s))
                continue;
            if (!claimed(s) || !fPst.enclosingRegion(s)) {
                claim(s);
                u->fStmts.append(s);
                fPst.setEnclosing(s, u);
            }
            u->fExit = s;
            for (int k = 0; k < s->numOutEdges(); ++k)
                if (Edge* out = s->outEdge(k)) {
                    if (isBackEdge(out))
                        u->fHasCycle = true;
                    visit(out->dst());
                }
        }
        return u;
    }

    // Goes last, after the containers in it.
    struct ScratchPool {
        MemPool* fPool;
        explicit ScratchPool(const char* aLabel) : fPool(mempool_create(aLabel)) {}
        ~ScratchPool() { mempool_destroy(fPool); }
        operator MemPool*() const { return fPool; }
    };

    Pst& fPst;
    ScratchPool fTmp;
    GrowableArray<int> fRpo;      // by serial: position + 1 in topological order, 0 when unreachable
    GrowableArray<bool> fClaimed; // by serial
    bool fSingle;
};

// ---- the tree

Pst::Pst(Cfg* aCfg, MemPool* aPool, PstFlavor aFlavor)
    : fCfg(aCfg), fPool(aPool), fFlavor(aFlavor), fRegions(aPool), fEnclosing(aPool) {
    recompute();
}

Pst::Pst(Fcn* aFcn, MemPool* aPool, PstFlavor aFlavor) : Pst(aFcn ? aFcn->cfg() : nullptr, aPool, aFlavor) {}

Pst::~Pst() {
    clear();
}

void Pst::clear() {
    for (int i = 0; i < fRegions.size(); ++i)
        poolDelete(fRegions.get(i));
    fRegions.clear();
    fEnclosing.clear();
    fRoot = nullptr;
}

void Pst::recompute() {
    clear();
    if (!fCfg)
        return;
    PstBuilder(*this).build();
    fBuiltAt = fCfg->modCount();
}

void Pst::setEnclosing(Stmt* aStmt, Region* aRegion) {
    const unsigned i = aStmt->serial();
    if (i < static_cast<unsigned>(fEnclosing.size()))
        fEnclosing.begin()[i] = aRegion;
    else
        fEnclosing.setAndGrow(static_cast<int>(i), aRegion);
}

Region* Pst::enclosingRegion(const Node* aNode) const {
    const Stmt* s = aNode ? aNode->rootStmt() : nullptr;
    if (!s)
        return nullptr;
    const int i = static_cast<int>(s->serial());
    return i < fEnclosing.size() ? fEnclosing.get(i) : nullptr;
}

int Pst::getTreeDepth(const Region* aRegion) {
    if (!aRegion)
        return -1;
    int depth = 0;
    for (const Region* r = aRegion->parent(); r; r = r->parent())
        ++depth;
    return depth;
}

Region* Pst::nearestCommonAncestor(Region* aA, Region* aB) const {
    if (!aA || !aB)
        return nullptr;
    int da = getTreeDepth(aA), db = getTreeDepth(aB);
    while (da > db)
        aA = aA->parent(), --da;
    while (db > da)
        aB = aB->parent(), --db;
    while (aA != aB)
        aA = aA->parent(), aB = aB->parent();
    return aA;
}

void Pst::seseStmtInserted(SeseStmt* aStmt, Region* aRegion) {
    BasicBlockRegion* bb = BasicBlockRegion::cast(aRegion);
    if (!bb)
        return;
    bb->insertStmtAfter(aStmt->pred(), aStmt);
}

} // namespace CG
