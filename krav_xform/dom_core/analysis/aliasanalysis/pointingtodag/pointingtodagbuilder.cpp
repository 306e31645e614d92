// One build of the pointing-to DAG from the constraints of an alias analysis: a work-list solve of the
// pointee sets, then the DAG laid out from them.

#include <cstdint>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/aliastypemanager.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagbuilder";

// The pointee sets of alias types by dense number. A set only grows and keeps the order in which its
// members came, so a reader of a set remembers how far it has read and only ever reads what is new.
class PointeeSolver {
  public:
    enum class Reads : std::uint8_t {
        Copy,      // x = n: n's pointees join x's; n with none gives both the unknown location
        Load,      // x = *n: x = t for every pointee t of n
        Store,     // *n = y: t = y for every pointee t of n but y
        StoreFrom, // t = n for a pointee t of a store's pointer: n with none gets a dummy
        Address,   // *n = &y: y joins every pointee's set
        LoadStore, // *n = *y: t = *y for every pointee t of n
    };

    int number(const AliasTypePtr& aType) {
        auto [it, fresh] = fNumbers.try_emplace(aType.get(), static_cast<int>(fTypes.size()));
        if (fresh) {
            fTypes.push_back(aType);
            fPointees.emplace_back();
            fReaders.emplace_back();
            fQueued.push_back(0);
        }
        return it->second;
    }
    const AliasTypePtr& type(int aNumber) const { return fTypes[aNumber]; }
    std::size_t size() const { return fTypes.size(); }
    const std::vector<int>& pointees(int aNumber) const { return fPointees[aNumber]; }
    // Every rule met and every pointee offered, new or not: the work of the solve.
    std::uint64_t steps() const { return fSteps; }

    void addPointee(int aPointer, int aPointee) {
        ++fSteps;
        std::vector<int>& set = fPointees[aPointer];
        if (!isNew(set.size(), [&](std::size_t aI) { return set[aI] == aPointee; }, fFacts,
                   [&](std::size_t aI) { return key(aPointer, set[aI]); }, key(aPointer, aPointee)))
            return;
        set.push_back(aPointee);
        enqueue(aPointer);
    }
    // aOther is the rule's other side: the pointer written (Copy, Load), the value stored (Store,
    // Address, LoadStore's source), the pointee written (StoreFrom).
    void addReader(int aRead, Reads aKind, int aOther) {
        ++fSteps;
        std::vector<Reader>& readers = fReaders[aRead];
        auto ruleKey = [aRead](Reads aK, int aO) {
            return key(aRead, aO) ^ (static_cast<std::uint64_t>(aK) << 61);
        };
        if (!isNew(readers.size(),
                   [&](std::size_t aI) { return readers[aI].kind == aKind && readers[aI].other == aOther; },
                   fRules, [&](std::size_t aI) { return ruleKey(readers[aI].kind, readers[aI].other); },
                   ruleKey(aKind, aOther)))
            return;
        readers.push_back({aKind, aOther, 0});
        fCandidates.push_back({aRead, aKind});
        enqueue(aRead);
    }
    // Applies the readers to what is new in the sets until nothing grows.
    void drain() {
        while (!fQueue.empty()) {
            const int n = fQueue.back();
            fQueue.pop_back();
            fQueued[n] = 0;
            // Readers may be added to n, and n's set may grow, while they run: both by index.
            for (std::size_t r = 0; r < fReaders[n].size(); ++r) {
                const std::size_t end = fPointees[n].size();
                for (std::size_t i = fReaders[n][r].done; i < end; ++i)
                    apply(fReaders[n][r].kind, fReaders[n][r].other, fPointees[n][i]);
                fReaders[n][r].done = end;
            }
        }
    }

    // A set read by a rule that ended empty gets what the rules give a pointer without pointees: a
    // dummy, or the unknown location for the source of a copy. True when anything was given.
    bool fillEmpty() {
        std::vector<Candidate> candidates;
        candidates.swap(fCandidates);
        bool filled = false;
        for (const Candidate& c : candidates) {
            if (!fPointees[c.read].empty())
                continue;
            const AliasTypePtr given = c.kind == Reads::Copy
                                           ? AliasTypeManager::getUnknown(AliasType::Unknown::General)
                                           : AliasTypeManager::getBottom();
            addPointee(c.read, number(given));
            filled = true;
        }
        return filled;
    }

  private:
    struct Reader {
        Reads kind;
        int other;
        std::size_t done;
    };
    struct Candidate {
        int read;
        Reads kind;
    };

    // Whether an element is new to a list of aSize: a scan while the list is short (most are), a hash
    // set of keys once it is long, filled with the list's keys when it grows past the scan.
    static constexpr std::size_t kScan = 16;
    template <class Same, class KeyAt>
    static bool isNew(std::size_t aSize, Same&& aSame, std::unordered_set<std::uint64_t>& aLong, KeyAt&& aKeyAt,
                      std::uint64_t aKey) {
        if (aSize < kScan) {
            for (std::size_t i = 0; i < aSize; ++i)
                if (aSame(i))
                    return false;
            return true;
        }
        if (aSize == kScan)
            for (std::size_t i = 0; i < aSize; ++i)
                aLong.insert(aKeyAt(i));
        return aLong.insert(aKey).second;
    }
    static std::uint64_t key(int aA, int aB) {
        return static_cast<std::uint64_t>(aA) << 30 | static_cast<std::uint64_t>(aB);
    }
    void enqueue(int aNumber) {
        if (!fQueued[aNumber]) {
            fQueued[aNumber] = 1;
            fQueue.push_back(aNumber);
        }
    }
    void apply(Reads aKind, int aOther, int aPointee) {
        switch (aKind) {
        case Reads::Copy:
            addPointee(aOther, aPointee);
            break;
        case Reads::Load:
            if (aPointee != aOther)
                addReader(aPointee, Reads::Copy, aOther);
            break;
        case Reads::Store:
            // *x = x: x's pointees come to point where x does; nothing is copied onto x itself.
            if (aPointee != aOther)
                addReader(aOther, Reads::StoreFrom, aPointee);
            break;
        case Reads::StoreFrom:
            addPointee(aOther, aPointee);
            break;
        case Reads::Address:
            addPointee(aPointee, aOther);
            break;
        case Reads::LoadStore:
            addReader(aOther, Reads::Load, aPointee);
            break;
        }
    }

    std::unordered_map<const AliasType*, int> fNumbers;
    std::vector<AliasTypePtr> fTypes;
    std::vector<std::vector<int>> fPointees;
    std::vector<std::vector<Reader>> fReaders;
    std::vector<char> fQueued;
    std::vector<int> fQueue;
    std::vector<Candidate> fCandidates;
    std::unordered_set<std::uint64_t> fFacts;
    std::unordered_set<std::uint64_t> fRules;
    std::uint64_t fSteps = 0;
};

struct NumbersHash {
    std::size_t operator()(const std::vector<int>& aNumbers) const {
        std::size_t h = aNumbers.size();
        for (int n : aNumbers)
            h = h * 1000003u ^ static_cast<std::size_t>(n);
        return h;
    }
};
} // namespace

bool PointingToDAGBuilder::applyConstraint(std::uint32_t aLhsLevel, std::uint32_t aRhsLevel,
                                           const AliasTypePtr& aLeft, const AliasTypePtr& aRight) {
    if (aLhsLevel > 1 || aRhsLevel > 2) {
        client_assertion_failed(kPath, 19, "(aLhsLevel == 0 || aLhsLevel == 1) && (aRhsLevel >=0 && aRhsLevel <=2)");
        return false;
    }
    fPairs.push_back({aLhsLevel, aRhsLevel, aLeft, aRight});
    return true;
}

void PointingToDAGBuilder::build(AliasAnalysisImpl& aAnalysis) {
    fPairs.clear();
    for (const auto& [k, rights] : aAnalysis.constraints())
        for (const AliasTypePtr& e : rights)
            applyConstraint(k->getDerefLevel(), e->getDerefLevel(), k->getBase(), e->getBase());

    PointeeSolver solver;
    // What the last build's pointers reached stays, but for locations whose variable is gone.
    std::vector<AliasTypePtr> before;
    for (const auto& entry : fDag->pointingToNodes())
        if (entry.first->isValid())
            before.push_back(entry.first);
    for (const AliasTypePtr& p : before) {
        const int n = solver.number(p);
        for (const AliasTypePtr& t : fStrategy->getPointees(p))
            if (t->isValid())
                solver.addPointee(n, solver.number(t));
    }
    for (const Pair& c : fPairs) {
        const int x = solver.number(c.x);
        const int y = solver.number(c.y);
        using Reads = PointeeSolver::Reads;
        switch (c.left * 3 + c.right) {
        case 0: // x = &y
            solver.addPointee(x, y);
            break;
        case 1: // x = y
            if (x != y)
                solver.addReader(y, Reads::Copy, x);
            break;
        case 2: // x = *y
            solver.addReader(y, Reads::Load, x);
            break;
        case 3: // *x = &y
            solver.addReader(x, Reads::Address, y);
            break;
        case 4: // *x = y
            solver.addReader(x, Reads::Store, y);
            break;
        default: // *x = *y
            solver.addReader(x, Reads::LoadStore, y);
            break;
        }
    }
    fPasses = 0;
    do {
        ++fPasses;
        solver.drain();
    } while (solver.fillEmpty());
    fSteps = solver.steps();

    // The layout. The locations reached by the same pointers form one node; the pointers are met in
    // number order, so equal sets of pointers are equal lists. A node one pointer alone reaches is
    // that pointer's own; a pointer that reaches one shared node and nothing else points at it, so no
    // empty root is made to be compacted away.
    fDag->clear();
    const int count = static_cast<int>(solver.size());
    std::vector<std::vector<int>> reachedBy(solver.size());
    for (int p = 0; p < count; ++p)
        for (int t : solver.pointees(p))
            reachedBy[t].push_back(p);
    std::unordered_map<std::vector<int>, std::size_t, NumbersHash> classOf;
    std::vector<std::size_t> classOfType(solver.size());
    std::vector<const std::vector<int>*> pointersOf;
    std::vector<char> reached(solver.size(), 0);
    for (int t = 0; t < count; ++t) {
        if (reachedBy[t].empty())
            continue;
        reached[t] = 1;
        auto [it, fresh] = classOf.try_emplace(std::move(reachedBy[t]), pointersOf.size());
        if (fresh)
            pointersOf.push_back(&it->first);
        classOfType[t] = it->second;
    }
    std::vector<PointingToDAG::Node*> nodeOf(pointersOf.size(), nullptr);
    std::vector<std::size_t> seen(pointersOf.size(), SIZE_MAX);
    std::vector<std::size_t> classes;
    for (int p = 0; p < count; ++p) {
        if (solver.pointees(p).empty())
            continue;
        classes.clear();
        for (int t : solver.pointees(p))
            if (seen[classOfType[t]] != static_cast<std::size_t>(p)) {
                seen[classOfType[t]] = static_cast<std::size_t>(p);
                classes.push_back(classOfType[t]);
            }
        auto shared = [&](std::size_t aClass) { return pointersOf[aClass]->size() > 1; };
        auto node = [&](std::size_t aClass) {
            if (!nodeOf[aClass])
                nodeOf[aClass] = fDag->createNode();
            return nodeOf[aClass];
        };
        if (classes.size() == 1 && shared(classes.front())) {
            fDag->setPointingToNode(solver.type(p), node(classes.front()));
            continue;
        }
        PointingToDAG::Node* root = nullptr;
        for (std::size_t c : classes)
            if (!shared(c))
                root = node(c);
        if (!root)
            root = fDag->createNode();
        fDag->setPointingToNode(solver.type(p), root);
        for (std::size_t c : classes)
            if (shared(c))
                fDag->addEdge(root, node(c));
    }
    const AliasTypePtr unknown = AliasTypeManager::getUnknown(AliasType::Unknown::General);
    for (int t = 0; t < count; ++t) {
        if (!reached[t])
            continue;
        PointingToDAG::Node* node = nodeOf[classOfType[t]];
        // The unknown location is nobody's pointee to ask about: it gets no containing node.
        if (solver.type(t) == unknown)
            node->addAliasType(unknown);
        else
            fDag->addPointee(solver.type(t), node);
    }
    fDag->indexPointers();
}

void PointingToDAGBuilder::simplify() {
    for (bool merged = true; merged;) {
        DAGSimplifyingVisitor visitor(fDag);
        fDag->visitAll(visitor, false);
        merged = visitor.mergeEquivalentNodes();
    }
}

} // namespace CG
