#pragma once
// Doubly linked list in pool memory, circular through a header cell: the header's next cell is the
// first value, its previous cell the last, and an empty list's header points to itself both ways.
// The list owns its cells, never what pointer values point to. Values compare with ==; the comparator
// parameter only names the list's kind.

#include <cstring>
#include <new>
#include <utility>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/comparator.hpp"

namespace CG {

namespace LinkedListDetail {
inline constexpr const char* kPath = "voxr/export/include/voxr/util_prim/linked_list";
inline constexpr int kHeaderLine = 217;
inline constexpr const char* kHeaderCheck = "aCell != header()";
} // namespace LinkedListDetail

template <class T, class C> class LinkedListIterator;

template <class T, class C = IdComparator<T>> class LinkedList {
  public:
    struct Cell {
        T fValue; // zero-filled and never read in the header
        Cell* fPrevious;
        Cell* fNext;

        T& value() { return fValue; }
        T const& value() const { return fValue; }
        Cell* previous() const { return fPrevious; }
        Cell* next() const { return fNext; }
    };

    // Cells are sized blocks of the pool (no block header each): a cell of a pointer list then takes
    // 24 bytes instead of 48, and there is a cell per value and a header per list. Sized blocks are
    // aligned to 8 bytes only: a cell that needs more takes an ordinary block.
    static constexpr bool kSizedCells = alignof(Cell) <= 8;
    static void* allocCell(MemPool* aPool) {
        return kSizedCells ? mempool_alloc_sized(aPool, sizeof(Cell)) : mempool_alloc_fast(aPool, sizeof(Cell));
    }
    static void recycleCell(MemPool* aPool, void* aCell) {
        if (kSizedCells)
            mempool_recycle_sized(aPool, aCell, sizeof(Cell));
        else
            mempool_recycle(aCell);
    }

    explicit LinkedList(MemPool* aPool) : fPool(aPool), fCount(0), fHeader(nullptr) {
        void* block = allocCell(aPool);
        std::memset(block, 0, sizeof(Cell));
        fHeader = static_cast<Cell*>(block);
        fHeader->fPrevious = fHeader->fNext = fHeader;
    }

    LinkedList(LinkedList const&) = delete;
    LinkedList& operator=(LinkedList const&) = delete;

    virtual ~LinkedList() {
        if (!fHeader)
            return;
        for (Cell* c = fHeader->fNext; c != fHeader;) {
            Cell* next = c->fNext;
            freeCell(c);
            c = next;
        }
        recycleCell(fPool, fHeader);
        fHeader = nullptr;
        fCount = 0;
    }

    MemPool* pool() const { return fPool; }
    Cell* header() const { return fHeader; }
    int size() const { return fCount; }
    bool isEmpty() const { return fCount == 0; }
    Cell* first() const { return fHeader->fNext; }
    Cell* last() const { return fHeader->fPrevious; }

    void append(T const& aValue) { insertBefore(aValue, fHeader); }

    void insertBefore(T const& aValue, Cell* aCell) {
        void* block = allocCell(fPool);
        Cell* cell;
        try {
            cell = new (block) Cell{aValue, nullptr, nullptr};
        } catch (...) {
            recycleCell(fPool, block);
            throw;
        }
        linkBefore(cell, aCell);
    }

    // Links a cell that belongs to no list, made in allocCell of the list's pool; nothing is allocated.
    void linkBefore(Cell* aNewCell, Cell* aCell) {
        aNewCell->fNext = aCell;
        aNewCell->fPrevious = aCell->fPrevious;
        aCell->fPrevious->fNext = aNewCell;
        aCell->fPrevious = aNewCell;
        ++fCount;
    }

    // Copies aOther's values before aCell in aOther's order. Each cell's successor is read before its
    // copy goes in, so inserting a list into itself copies exactly the values it held.
    void insertAllBefore(LinkedList const& aOther, Cell* aCell) {
        Cell* from = aOther.fHeader->fNext;
        for (int n = aOther.fCount; n > 0; --n) {
            Cell* next = from->fNext;
            insertBefore(from->fValue, aCell);
            from = next;
        }
    }

    // Unlinks aCell and returns its value. The header is refused: after the report nothing changes and
    // a value-initialised T comes back.
    T removeCell(Cell* aCell) {
        if (aCell == header()) {
            client_assertion_failed(LinkedListDetail::kPath, LinkedListDetail::kHeaderLine,
                                    LinkedListDetail::kHeaderCheck);
            return T();
        }
        aCell->fPrevious->fNext = aCell->fNext;
        aCell->fNext->fPrevious = aCell->fPrevious;
        --fCount;
        T value = std::move(aCell->fValue);
        freeCell(aCell);
        return value;
    }

    T removeFirst() { return removeCell(first()); }
    T removeLast() { return removeCell(last()); }

    // Removes the value at aIndex (0 = first). An index outside the list is refused like the header,
    // rather than wrapping round the circle to some other value.
    T removeAt(int aIndex) {
        if (aIndex < 0 || aIndex >= fCount)
            return removeCell(fHeader);
        Cell* c = first();
        for (int i = 0; i < aIndex; ++i)
            c = c->fNext;
        return removeCell(c);
    }

    // Removes the first value equal to aValue, if any.
    void remove(T const& aValue) {
        Cell* c = first();
        for (int n = fCount; n > 0; --n, c = c->fNext)
            if (c->fValue == aValue) {
                removeCell(c);
                return;
            }
    }

    LinkedListIterator<T, C> iterator(bool aBackward = false) const {
        return LinkedListIterator<T, C>(*this, aBackward);
    }

  private:
    void freeCell(Cell* aCell) {
        aCell->~Cell();
        recycleCell(fPool, aCell);
    }

    MemPool* fPool;
    int fCount;
    Cell* fHeader;
};

// Walk over a list, forwards from the first value or backwards from the last, ending at the header.
template <class T, class C = IdComparator<T>> class LinkedListIterator {
    using Cell = typename LinkedList<T, C>::Cell;

  public:
    LinkedListIterator(LinkedList<T, C> const& aList, bool aBackward)
        : fHeader(aList.header()), fCurrent(aBackward ? aList.last() : aList.first()), fBackward(aBackward) {}

    bool hasCurrent() const { return fCurrent != fHeader; }
    T& current() const { return fCurrent->fValue; }
    Cell* currentCell() const { return fCurrent; }
    void advance() { fCurrent = fBackward ? fCurrent->fPrevious : fCurrent->fNext; }
    // The current value, then one step on.
    T& next() {
        T& value = fCurrent->fValue;
        advance();
        return value;
    }

  private:
    Cell* fHeader;
    Cell* fCurrent;
    bool fBackward;
};

// The list of IR objects: compared by identity.
template <class T> class IdLinkedList : public LinkedList<T, IdComparator<T>> {
  public:
    using LinkedList<T, IdComparator<T>>::LinkedList;
    ~IdLinkedList() override = default;
};

} // namespace CG
