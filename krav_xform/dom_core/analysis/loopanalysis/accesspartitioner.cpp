// Access partitioner: splits accesses by differing constant subscripts, walking all accesses of a
// partition position by position with one forward-only iterator each. A partition stops at its first
// separating position; its parts go on from there.
#include "krav_xform/analysis/accesspartitioner.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "voxr/base/assert.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::analysis {

namespace {
// Groups access descriptors and then serves the groups one at a time through a cursor. Accesses
// are added first, then partition() does the splitting, and nextPartition() moves on from the
// first group it loaded. fAccesses, fPartitionOf and fPositionIters run in parallel: one index
// names the same access in all three. fCounter has two roles: the last partition id handed out
// while splitting, then the cursor into fPartitionIds.
constexpr const char* kFile = "dom_core/analysis/loopanalysis/accesspartitioner";

// Orders the map keys in split(). A value that is not representable is reported but still
// compared.
struct IndExprConstValLess {
    bool operator()(const IndExprConstVal& aVal1, const IndExprConstVal& aVal2) const {
        if (!aVal1.isRepresentable())
            client_assertion_failed(kFile, 40, "aVal1.isRepresentable()");
        if (!aVal2.isRepresentable())
            client_assertion_failed(kFile, 41, "aVal2.isRepresentable()");
        return aVal1.lessThan(aVal2);
    }
};
} // namespace

AccessPartitioner::AccessPartitioner(Fcn* aFcn) : fPool(aFcn ? aFcn->ctx() : nullptr) {}

// Gives back the iterators made in addAccesses(); the access descriptors are not deleted here.
AccessPartitioner::~AccessPartitioner() {
    for (SubscriptPositionIterator* it : fPositionIters)
        poolDelete(it);
}

// New entries take fCounter as their partition id, and partition() starts from id 0, so accesses
// must be added while the counter is still 0.
void AccessPartitioner::addAccesses(const std::set<AccessDesc*>& aAccesses) {
    for (AccessDesc* a : aAccesses) {
        fAccesses.push_back(a);
        fPartitionOf.push_back(fCounter);
        fPositionIters.push_back(new (fPool.pool()) SubscriptPositionIterator(a, fPool.pool()));
    }
}

// Leaves aValue untouched when it returns false, so callers must test the result before reading
// it.
bool AccessPartitioner::constantAt(unsigned aAccess, IndExprConstVal& aValue) const {
    IndexingItem* item = fPositionIters[aAccess]->currentIndexingItem();
    if (!item || item->type() != ScalarIndexingItem || item->isInscrutable())
        return false;
    IndexInfo* ii = item->getScalarIndexInfo();
    if (!ii || !ii->isSimpleConstant())
        return false;
    aValue = ii->getAddedConstant();
    return true;
}

// The parts get fresh ids and the old id loses all its members. With fCounter at 0, constants 1,
// 2, 1 turn the ids 0, 0, 0 into 1, 2, 1, and both new ids join the work list.
void AccessPartitioner::split(unsigned aPartition, std::vector<unsigned>& aWork) {
    std::vector<unsigned> members;
    for (unsigned k = 0; k < fPartitionOf.size(); ++k)
        if (fPartitionOf[k] == aPartition)
            members.push_back(k);
    if (members.empty()) {
        client_assertion_failed(kFile, 90, "psz");
        return;
    }
    if (members.size() == 1)
        return;
    for (;;) {
        // The members' iterators advance together, so the walk ends with the shortest access;
        // longer ones stay grouped with it.
        for (unsigned m : members)
            if (!fPositionIters[m]->hasCurrent())
                return;
        // Each matrix component is compared with the first one found at this position. The flag is
        // only ever set here, and positions behind a separation are checked within each part
        // alone.
        const MatSubComponent* reference = nullptr;
        for (unsigned m : members) {
            AccessComponent* comp = fPositionIters[m]->currentComponent();
            if (!comp) {
                client_assertion_failed(kFile, 104, "comp");
                continue;
            }
            if (comp->type() != MatSubComponentType)
                continue;
            const MatSubComponent* thismc = comp->castToMatSubComponent();
            if (!thismc) {
                client_assertion_failed(kFile, 110, "thismc");
                continue;
            }
            if (!reference)
                reference = thismc;
            else if (!reference->matTypesConsistent(*thismc))
                fMatTypesInconsistent = true;
        }
        // Separates when every member has a constant here and two of them differ.
        bool allConstant = true;
        bool differ = false;
        IndExprConstVal first;
        // One member without a constant keeps the whole partition together here: subscripts 1, 2
        // and i do not separate.
        for (std::size_t k = 0; k < members.size() && allConstant; ++k) {
            IndExprConstVal v;
            allConstant = constantAt(members[k], v);
            if (!allConstant)
                break;
            if (k == 0)
                first = v;
            else if (!first.equal(v))
                differ = true;
        }
        if (allConstant && differ) {
            std::map<IndExprConstVal, unsigned, IndExprConstValLess> ids;
            for (unsigned m : members) {
                IndExprConstVal v;
                if (!constantAt(m, v)) {
                    client_assertion_failed(kFile, 140, "iscon");
                    continue;
                }
                auto it = ids.find(v);
                if (it == ids.end()) {
                    it = ids.emplace(v, ++fCounter).first;
                    aWork.push_back(fCounter);
                }
                fPartitionOf[m] = it->second;
            }
            // Returns without advancing: each part reads this position again, finds its constants
            // equal and moves past it.
            return;
        }
        for (unsigned m : members)
            fPositionIters[m]->next();
    }
}

void AccessPartitioner::partition() {
    std::vector<unsigned> work{0};
    // Indexed, with the id passed by value, because split() appends to this same vector and may
    // reallocate it.
    for (std::size_t head = 0; head < work.size(); ++head)
        split(work[head], work);
    // Only ids still in use remain: 1, 2, 1 gives 1, 2, without the split id 0.
    fPartitionIds = fPartitionOf;
    std::sort(fPartitionIds.begin(), fPartitionIds.end());
    fPartitionIds.erase(std::unique(fPartitionIds.begin(), fPartitionIds.end()), fPartitionIds.end());
    fCounter = 0;
    loadCurrent();
}

// Clears the set before the check, so it is empty once the cursor has passed the last partition.
void AccessPartitioner::loadCurrent() {
    fCurrentSet.clear();
    if (!hasCurrentPartition())
        return;
    for (std::size_t k = 0; k < fAccesses.size(); ++k)
        if (fPartitionOf[k] == fPartitionIds[fCounter])
            fCurrentSet.insert(fAccesses[k]);
    if (fCurrentSet.empty())
        client_assertion_failed(kFile, 190, "fCurrentSet.size()");
}

void AccessPartitioner::nextPartition() {
    ++fCounter;
    loadCurrent();
}

// Prints from the current partition onward. Sorting the texts hides the pointer order of the sets;
// the P number is therefore a rank among the texts, not a partition id, and partitions with equal
// text appear once.
std::string AccessPartitioner::toString() {
    // A dump in the middle of a walk must not take the remaining partitions from it.
    const unsigned cursor = fCounter;
    std::vector<std::string> texts;
    for (; hasCurrentPartition(); nextPartition()) {
        std::vector<std::string> one;
        for (AccessDesc* a : fCurrentSet) {
            StringBuffer b;
            a->toStringBuf(b, 2, false);
            one.push_back(b.asString());
        }
        std::sort(one.begin(), one.end());
        one.erase(std::unique(one.begin(), one.end()), one.end());
        std::string joined;
        for (const std::string& s : one)
            joined += s;
        texts.push_back(joined);
    }
    fCounter = cursor;
    loadCurrent();
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    StringBuffer out;
    for (std::size_t k = 0; k < texts.size(); ++k)
        out.appendFormat("P%d {\n%s}\n", static_cast<int>(k), texts[k].c_str());
    return out.asString();
}

void AccessPartitioner::dump() { std::fputs(toString().c_str(), stderr); }

} // namespace CG::analysis
