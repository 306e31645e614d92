// Subscript positions of a reference and the loop levels used in each.
#include "krav_xform/analysis/subscriptrefmap.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/dependenceanalysis/subscriptrefmap";

// The number of positions a matrix subscript component takes.
int positionsOf(const MatSubComponent* aComp) {
    int n = aComp->indices().size();
    if (aComp->flattened()) {
        MatrixType* m = aComp->getMatrixType();
        if (!m) {
            client_assertion_failed(kFile, 120, "mtype");
            return n;
        }
        n = std::max(n, m->numDimensions());
    }
    return n;
}
} // namespace

SubscriptPositionIterator::SubscriptPositionIterator(AccessDesc* aAccess, MemPool* aPool) : fPool(aPool) {
    fComponents.reset(aAccess ? aAccess->accessComponents(aPool) : nullptr);
    if (hasCurrent())
        makeItem();
}

IndexingItem* SubscriptPositionIterator::currentIndexingItem() const {
    if (!hasCurrent())
        client_assertion_failed(kFile, 60, "hasCurrent()");
    if (!fIndexingItem.get())
        client_assertion_failed(kFile, 61, "fIndexingItem.get()");
    return fIndexingItem.get();
}

int SubscriptPositionIterator::position() const {
    if (!hasCurrent())
        client_assertion_failed(kFile, 66, "hasCurrent()");
    return fPosition;
}

int SubscriptPositionIterator::subscriptIndex() const {
    if (!hasCurrent()) {
        client_assertion_failed(kFile, 71, "hasCurrent()");
        return fSubscriptIndex;
    }
    if (currentComponent()->type() != MatSubComponentType)
        client_assertion_failed(kFile, 73, "currentComponent()->type() == MatSubComponentType");
    return fSubscriptIndex;
}

void SubscriptPositionIterator::makeItem() {
    if (!hasCurrent()) {
        client_assertion_failed(kFile, 80, "hasCurrent()");
        return;
    }
    AccessComponent* c = currentComponent();
    IndexingItem* item = nullptr;
    if (c->type() == MatSubComponentType) {
        const MatSubComponent* m = c->castToMatSubComponent();
        IndexingItem* stored = fSubscriptIndex < m->indices().size() ? m->indices().get(fSubscriptIndex) : nullptr;
        if (m->flattened() && fSubscriptIndex >= m->indices().size())
            item = new (fPool) IndexingItem(fPool, new (fPool) IndexInfo(0));
        else
            item = stored ? stored->clone(fPool) : IndexingItem::inscrutableIndexingItem(fPool);
    } else {
        const StructMemberComponent* s = c->castToStructMemberComponent();
        int nf = s->fields().size();
        int i = 0;
        while (i < nf && !s->fields().get(i))
            ++i;
        if (!(i < nf))
            client_assertion_failed(kFile, 100, "i < nf");
        item = new (fPool) IndexingItem(fPool, new (fPool) IndexInfo(i));
    }
    fIndexingItem.reset(item);
}

void SubscriptPositionIterator::next() {
    if (!hasCurrent())
        return;
    ++fPosition;
    AccessComponent* c = currentComponent();
    if (c->type() == MatSubComponentType && fSubscriptIndex + 1 < positionsOf(c->castToMatSubComponent())) {
        ++fSubscriptIndex;
        makeItem();
        return;
    }
    ++fComponentIndex;
    fSubscriptIndex = 0;
    if (hasCurrent())
        makeItem();
    else
        fIndexingItem.reset(nullptr);
}

void SubscriptPositionIterator::reset() {
    fComponentIndex = fSubscriptIndex = fPosition = 0;
    fIndexingItem.reset(nullptr);
    if (hasCurrent())
        makeItem();
}

// ---------------------------------------------------------------- reference map

SubscriptRefMap::~SubscriptRefMap() {
    for (PositionSet* s : fLevelMap.values())
        poolDelete(s);
    for (PositionSet* s : fPositionMap.values())
        poolDelete(s);
}

void SubscriptRefMap::addAccess(AccessDesc* aAccess) {
    for (SubscriptPositionIterator it(aAccess, fPool); it.hasCurrent(); it.next())
        addIndexingItem(it.currentIndexingItem(), static_cast<unsigned>(it.position()));
}

void SubscriptRefMap::addIndexingItem(IndexingItem* aItem, unsigned aPosition) {
    if (!aItem || aItem->isInscrutable())
        return;
    if (aItem->type() == VectorIndexingItem) {
        addIndexInfo(aItem->getVectorIndexInfoLB(), aPosition);
        addIndexInfo(aItem->getVectorIndexInfoST(), aPosition);
        addIndexInfo(aItem->getVectorIndexInfoUB(), aPosition);
    } else {
        addIndexInfo(aItem->getScalarIndexInfo(), aPosition);
    }
}

void SubscriptRefMap::addIndexInfo(IndexInfo* aInfo, unsigned aPosition) {
    if (!aInfo || !aInfo->isAffine() || !aInfo->hasIndVars() || aInfo->numCoefficients() == 0)
        return;
    for (unsigned l = 1; l <= aInfo->numCoefficients(); ++l)
        if (aInfo->getCoefficient(l) != 0)
            add(l, aPosition);
}

bool SubscriptRefMap::add(unsigned aLevel, unsigned aPosition) {
    if (!(aLevel > 0)) {
        client_assertion_failed(kFile, 200, "aLevel > 0");
        return false;
    }
    auto setOf = [&](SetMap& aMap, unsigned aKey) {
        PositionSet* s = nullptr;
        if (!aMap.get(aKey, s) || !s) {
            s = new (fPool) PositionSet(fPool);
            aMap.put(aKey, s);
        }
        return s;
    };
    setOf(fLevelMap, aLevel)->put(static_cast<int>(aPosition));
    return setOf(fPositionMap, aPosition)->put(static_cast<int>(aLevel));
}

SubscriptRefMap::PositionSet* SubscriptRefMap::positionsOfLevel(unsigned aLevel) const {
    PositionSet* s = nullptr;
    fLevelMap.get(aLevel, s);
    return s;
}

SubscriptRefMap::PositionSet* SubscriptRefMap::levelsOfPosition(unsigned aPosition) const {
    PositionSet* s = nullptr;
    fPositionMap.get(aPosition, s);
    return s;
}

std::string SubscriptRefMap::toString() const {
    StringBuffer b;
    auto lines = [&](const SetMap& aMap, const char* aLabel, const char* aMember) {
        std::vector<unsigned> keys;
        for (unsigned k : aMap.keys())
            keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        for (unsigned k : keys) {
            PositionSet* s = aMap.get(k);
            if (!s) {
                client_assertion_failed(kFile, 240, "is");
                continue;
            }
            std::vector<int> members;
            for (int m : s->elements())
                members.push_back(m);
            std::sort(members.begin(), members.end());
            b.appendFormat(aLabel, k);
            for (int m : members)
                b.appendFormat(aMember, m);
            b.append("\n");
        }
    };
    lines(fLevelMap, "L%u: ", " %d");
    lines(fPositionMap, "P%u: ", " L%d");
    return b.asString();
}

void SubscriptRefMap::dump() const { std::fputs(toString().c_str(), stderr); }

} // namespace CG::analysis
