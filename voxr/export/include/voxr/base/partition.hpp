#pragma once
// Partitions of the numbers 0 .. n-1 into classes, for analyses that track which variables hold
// equal values. CG::Partition is the working form: every operation on one element is constant time,
// and operations on a whole partition cost the elements outside singleton classes, not n.
// CG::CompactPartition is the stored form: only the classes of two or more elements.

#include <cstdint>

struct MemPool;

namespace CG {

class Partition;

class CompactPartition {
  public:
    int size() const { return fSize; }
    int numClasses() const { return fNumClasses; }
    // Elements in classes of two or more.
    int numMembers() const { return fNumMembers; }
    // Class k's elements, ascending.
    const std::uint32_t* classBegin(int aClass) const { return members() + starts()[aClass]; }
    const std::uint32_t* classEnd(int aClass) const { return members() + starts()[aClass + 1]; }
    bool equals(int aA, int aB) const;

    static CompactPartition* create(MemPool* aPool, int aSize, int aNumClasses, int aNumMembers);
    static void destroy(CompactPartition* aPartition);

  private:
    friend class Partition;
    std::uint32_t* starts() { return reinterpret_cast<std::uint32_t*>(this + 1); }
    const std::uint32_t* starts() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
    std::uint32_t* members() { return starts() + fNumClasses + 1; }
    const std::uint32_t* members() const { return starts() + fNumClasses + 1; }

    int fSize;
    int fNumClasses;
    int fNumMembers;
    int fPad;
};

class Partition {
  public:
    // aSize isolated elements.
    Partition(int aSize, MemPool* aPool);
    // The partition aCompact describes.
    Partition(const CompactPartition& aCompact, MemPool* aPool);
    ~Partition();
    Partition(const Partition&) = delete;
    Partition& operator=(const Partition&) = delete;

    int size() const { return fSize; }
    // aA leaves its class and joins aB's.
    void move(int aA, int aB);
    void isolate(int aA);
    void isolateAll();
    bool equals(int aA, int aB) const;
    // The elements of aA's class, ascending, into aOut (room for size() numbers); returns their count.
    int classOf(int aA, std::uint32_t* aOut) const;

    // The common refinement of aA and aB (same size), a new partition in aPool.
    static Partition* intersect(const Partition& aA, const Partition& aB, MemPool* aPool);
    static CompactPartition* intersect(const CompactPartition& aA, const Partition& aB, MemPool* aPool);
    // Whether every class of aA lies within one class of aB.
    static bool isSubPartition(const Partition& aA, const Partition& aB, MemPool* aPool);
    static bool isSubPartition(const CompactPartition& aA, const Partition& aB);

    CompactPartition* toCompact(MemPool* aPool) const;
    // This partition becomes the one aCompact describes (of the same size).
    void fromCompact(const CompactPartition& aCompact);

  private:
    void unlink(int aA);
    void linkInto(int aA, int aClass);
    int newClass();
    void freeClass(int aClass);
    bool inRange(int aA) const;

    MemPool* fPool;
    int fSize;
    // Per element: its class and its neighbours in the class's circular list.
    int* fClass;
    int* fNext;
    int* fPrev;
    // Per class: one member and the count; unused classes on a free stack.
    int* fHead;
    int* fCount;
    int* fFree;
    int fNumFree;
    // The classes of two or more, for walks that skip the singletons.
    int* fMulti;
    int* fMultiPos;
    int fNumMulti = 0;
    // Scratch for the whole-partition operations: a stamp and a class per class.
    mutable int* fMark;
    mutable int* fMapped;
    mutable int fStamp = 0;
};

} // namespace CG
