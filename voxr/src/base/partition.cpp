// Partitions of 0 .. n-1 (see partition.hpp).
#include "voxr/base/partition.hpp"

#include <algorithm>
#include <cstring>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"

namespace CG {

namespace {
// The number of arrays the constructor cuts from its one block. It must match the list there, or
// the last arrays run past the block.
constexpr int kArrays = 10;
}

// ---- CompactPartition

CompactPartition* CompactPartition::create(MemPool* aPool, int aSize, int aNumClasses, int aNumMembers) {
    const unsigned long long bytes =
        sizeof(CompactPartition) + sizeof(std::uint32_t) * (static_cast<unsigned long long>(aNumClasses) + 1 +
                                                            static_cast<unsigned long long>(aNumMembers));
    auto* c = static_cast<CompactPartition*>(mempool_alloc_fast(aPool, bytes));
    c->fSize = aSize;
    c->fNumClasses = aNumClasses;
    c->fNumMembers = aNumMembers;
    c->fPad = 0;
    c->starts()[0] = 0;
    return c;
}

void CompactPartition::destroy(CompactPartition* aPartition) {
    if (aPartition)
        mempool_recycle(aPartition);
}

// The makers below store only classes of two or more, so an index found in none is alone and
// equals only itself. The first class that holds either index decides, since classes do not
// overlap.
bool CompactPartition::equals(int aA, int aB) const {
    if (aA == aB)
        return true;
    for (int k = 0; k < fNumClasses; ++k) {
        const std::uint32_t* b = classBegin(k);
        const std::uint32_t* e = classEnd(k);
        const bool hasA = std::binary_search(b, e, static_cast<std::uint32_t>(aA));
        if (hasA || std::binary_search(b, e, static_cast<std::uint32_t>(aB)))
            return hasA && std::binary_search(b, e, static_cast<std::uint32_t>(aB));
    }
    return false;
}

// ---- Partition

Partition::Partition(int aSize, MemPool* aPool) : fPool(aPool), fSize(aSize < 0 ? 0 : aSize), fNumFree(0) {
    const unsigned long long n = static_cast<unsigned long long>(fSize);
    // The extra int keeps the request above zero bytes for an empty partition. fClass must stay
    // first in the list below: the destructor gives the block back by that address.
    int* block = static_cast<int*>(mempool_alloc_fast(aPool, sizeof(int) * (n * kArrays + 1)));
    int* next = block;
    for (int** a : {&fClass, &fNext, &fPrev, &fHead, &fCount, &fFree, &fMulti, &fMultiPos, &fMark, &fMapped}) {
        *a = next;
        next += fSize;
    }
    for (int i = 0; i < fSize; ++i) {
        fClass[i] = fNext[i] = fPrev[i] = fHead[i] = i;
        fCount[i] = 1;
        fMultiPos[i] = -1;
        fMark[i] = 0;
    }
}

Partition::Partition(const CompactPartition& aCompact, MemPool* aPool) : Partition(aCompact.size(), aPool) {
    fromCompact(aCompact);
}

Partition::~Partition() {
    mempool_recycle(fClass);
}

bool Partition::inRange(int aA) const {
    if (aA >= 0 && aA < fSize)
        return true;
    client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
    return false;
}

// Takes aA out of its class's ring but leaves fClass[aA] stale, so the caller must put it in a
// class at once. An emptied class's number goes to the free stack.
void Partition::unlink(int aA) {
    const int c = fClass[aA];
    fNext[fPrev[aA]] = fNext[aA];
    fPrev[fNext[aA]] = fPrev[aA];
    // Done before aA's links are turned on itself below: the head has to be a member for as long
    // as the class has one.
    if (fHead[c] == aA)
        fHead[c] = fNext[aA];
    fNext[aA] = fPrev[aA] = aA;
    if (--fCount[c] == 0) {
        freeClass(c);
    } else if (fCount[c] == 1) {
        // No longer a class of two or more: the last of the list takes its place.
        const int at = fMultiPos[c];
        const int last = fMulti[--fNumMulti];
        fMulti[at] = last;
        fMultiPos[last] = at;
        // Written last: when c is itself the last of the list, the line above has just set its
        // place again.
        fMultiPos[c] = -1;
    }
}

// Adds aA at the ring's end, just before the head; the class must not be empty, as its head is
// read. With 0 alone in class 0, linking 2 into it gives the ring 0, 2 and the count 2, which
// enters the class in fMulti.
void Partition::linkInto(int aA, int aClass) {
    const int h = fHead[aClass];
    fClass[aA] = aClass;
    fNext[aA] = h;
    fPrev[aA] = fPrev[h];
    fNext[fPrev[h]] = aA;
    fPrev[h] = aA;
    if (++fCount[aClass] == 2) {
        fMultiPos[aClass] = fNumMulti;
        fMulti[fNumMulti++] = aClass;
    }
}

int Partition::newClass() {
    // Classes and elements are equally many, so a class of two or more leaves one free.
    return fFree[--fNumFree];
}

void Partition::freeClass(int aClass) {
    fFree[fNumFree++] = aClass;
}

void Partition::move(int aA, int aB) {
    if (!inRange(aA) || !inRange(aB) || fClass[aA] == fClass[aB])
        return;
    const int target = fClass[aB];
    // aB's class is another one than aA's, so it cannot be emptied and freed here, and target
    // stays valid.
    unlink(aA);
    linkInto(aA, target);
}

void Partition::isolate(int aA) {
    if (!inRange(aA) || fCount[fClass[aA]] == 1)
        return;
    unlink(aA);
    const int c = newClass();
    fHead[c] = aA;
    fClass[aA] = c;
    fNext[aA] = fPrev[aA] = aA;
    fCount[c] = 1;
}

// The classes made on the way have one member and do not enter fMulti, so the list only shrinks.
void Partition::isolateAll() {
    while (fNumMulti > 0) {
        const int c = fMulti[fNumMulti - 1];
        // Every member but the head leaves; the class drops off the list when one is left.
        while (fCount[c] > 1)
            isolate(fNext[fHead[c]]);
    }
}

bool Partition::equals(int aA, int aB) const {
    if (!inRange(aA) || !inRange(aB))
        return false;
    return fClass[aA] == fClass[aB];
}

// aOut needs room for the whole class, at most fSize. The ring's order depends on past moves, so
// the members are sorted, as the binary searches of CompactPartition need them.
int Partition::classOf(int aA, std::uint32_t* aOut) const {
    if (!inRange(aA))
        return 0;
    int k = 0;
    int i = aA;
    do {
        aOut[k++] = static_cast<std::uint32_t>(i);
        i = fNext[i];
    } while (i != aA);
    std::sort(aOut, aOut + k);
    return k;
}

Partition* Partition::intersect(const Partition& aA, const Partition& aB, MemPool* aPool) {
    auto* r = new (mempool_alloc_fast(aPool, sizeof(Partition))) Partition(aA.fSize, aPool);
    if (aA.fSize != aB.fSize) {
        client_assertion_failed_internal("aA.size() == aB.size()");
        return r;
    }
    // Within each class of aA, the members that share a class of aB share one in the result.
    for (int m = 0; m < aA.fNumMulti; ++m) {
        const int ca = aA.fMulti[m];
        // A new stamp for each class of aA makes earlier marks stale without clearing them. With
        // {0,1,2} in aA and {1,2,3} in aB, 0 is passed over, one of 1 and 2 is noted and the other
        // moves to it, which gives {1,2}.
        const int stamp = ++r->fStamp;
        int i = aA.fHead[ca];
        do {
            const int cb = aB.fClass[i];
            if (aB.fCount[cb] > 1) {
                if (r->fMark[cb] != stamp) {
                    r->fMark[cb] = stamp;
                    r->fMapped[cb] = i;
                } else {
                    r->move(i, r->fMapped[cb]);
                }
            }
            i = aA.fNext[i];
        } while (i != aA.fHead[ca]);
    }
    return r;
}

// aB's mark and mapped arrays are the working store although aB is const, so two such calls must
// not use one aB at the same time.
CompactPartition* Partition::intersect(const CompactPartition& aA, const Partition& aB, MemPool* aPool) {
    if (aA.size() != aB.fSize) {
        client_assertion_failed_internal("aA.size() == aB.size()");
        return CompactPartition::create(aPool, aA.size(), 0, 0);
    }
    // The result's classes lie within aA's: each class of aA is split by aB's classes, and the parts
    // of two or more stay. Members are placed in ascending order, so each part stays sorted.
    const int total = aA.numMembers();
    auto* members = static_cast<std::uint32_t*>(
        mempool_alloc_fast(aPool, sizeof(std::uint32_t) * (2 * static_cast<unsigned long long>(total) + 1)));
    // Each kept part has at least two members, so there are at most total / 2 starts and they fit
    // behind the members.
    std::uint32_t* starts = members + total;
    int numClasses = 0, cursor = 0;
    for (int k = 0; k < aA.numClasses(); ++k) {
        const std::uint32_t* b = aA.classBegin(k);
        const std::uint32_t* e = aA.classEnd(k);
        // Three passes over the class: count its members per class of aB, give each part of two or
        // more its place, then write. For {1,4,6,9} where aB joins only 1 and 6, the counts are 2,
        // 1 and 1; the part starts at 0, cursor becomes 2, and 1, 6 are written.
        const int counting = ++aB.fStamp;
        for (const std::uint32_t* p = b; p != e; ++p) {
            const int cb = aB.fClass[*p];
            if (aB.fMark[cb] != counting)
                aB.fMark[cb] = counting, aB.fMapped[cb] = 0;
            ++aB.fMapped[cb];
        }
        const int placing = ++aB.fStamp;
        for (const std::uint32_t* p = b; p != e; ++p) {
            const int cb = aB.fClass[*p];
            if (aB.fMark[cb] == placing)
                continue;
            aB.fMark[cb] = placing;
            const int count = aB.fMapped[cb];
            if (count >= 2) {
                starts[numClasses++] = static_cast<std::uint32_t>(cursor);
                // From here fMapped holds the next place to write instead of the count; a -1 makes
                // the last pass drop the member.
                aB.fMapped[cb] = cursor;
                cursor += count;
            } else {
                aB.fMapped[cb] = -1;
            }
        }
        for (const std::uint32_t* p = b; p != e; ++p) {
            const int cb = aB.fClass[*p];
            if (aB.fMapped[cb] >= 0)
                members[aB.fMapped[cb]++] = *p;
        }
    }
    CompactPartition* c = CompactPartition::create(aPool, aA.size(), numClasses, cursor);
    for (int k = 0; k < numClasses; ++k)
        c->starts()[k] = starts[k];
    c->starts()[numClasses] = static_cast<std::uint32_t>(cursor);
    if (cursor)
        std::memcpy(c->members(), members, sizeof(std::uint32_t) * static_cast<std::size_t>(cursor));
    mempool_recycle(members);
    return c;
}

bool Partition::isSubPartition(const Partition& aA, const Partition& aB, MemPool*) {
    if (aA.fSize != aB.fSize)
        return false;
    for (int m = 0; m < aA.fNumMulti; ++m) {
        const int head = aA.fHead[aA.fMulti[m]];
        for (int i = aA.fNext[head]; i != head; i = aA.fNext[i])
            if (aB.fClass[i] != aB.fClass[head])
                return false;
    }
    return true;
}

bool Partition::isSubPartition(const CompactPartition& aA, const Partition& aB) {
    if (aA.size() != aB.fSize)
        return false;
    for (int k = 0; k < aA.numClasses(); ++k) {
        const std::uint32_t* b = aA.classBegin(k);
        for (const std::uint32_t* p = b + 1; p != aA.classEnd(k); ++p)
            if (aB.fClass[*p] != aB.fClass[*b])
                return false;
    }
    return true;
}

CompactPartition* Partition::toCompact(MemPool* aPool) const {
    int members = 0;
    for (int m = 0; m < fNumMulti; ++m)
        members += fCount[fMulti[m]];
    CompactPartition* c = CompactPartition::create(aPool, fSize, fNumMulti, members);
    int at = 0;
    for (int m = 0; m < fNumMulti; ++m) {
        // Classes follow fMulti's order, not their numbers. With {3,1} and then {0,2} in it, the
        // members are 1, 3, 0, 2 and the starts 0, 2, 4.
        at += classOf(fHead[fMulti[m]], c->members() + at);
        c->starts()[m + 1] = static_cast<std::uint32_t>(at);
    }
    return c;
}

void Partition::fromCompact(const CompactPartition& aCompact) {
    if (aCompact.size() != fSize) {
        client_assertion_failed_internal("aCompact.size() == size()");
        return;
    }
    // Elements that aCompact lists in no class must end up alone, so the old classes are dissolved
    // first.
    isolateAll();
    for (int k = 0; k < aCompact.numClasses(); ++k) {
        const std::uint32_t* b = aCompact.classBegin(k);
        for (const std::uint32_t* p = b + 1; p != aCompact.classEnd(k); ++p)
            move(static_cast<int>(*p), static_cast<int>(*b));
    }
}

} // namespace CG
