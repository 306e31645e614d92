#pragma once
// A table of IR objects keyed by value: objects that answer hashEquals alike are found for each other
// (the context's constant table finds the existing constant equal to a new one).

#include <cstddef>

struct CG_Obj;

namespace CG {

class HashTable {
  public:
    HashTable();
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // An object of the table equal to aProbe (aProbe itself when it is in), or null.
    CG_Obj* find(const CG_Obj* aProbe) const;
    // Adds aObj; false when aObj itself is already in. Equal objects may be in together.
    bool insert(CG_Obj* aObj);
    // Adds aObj, an object just made (so not in yet), without looking for it first.
    void insertNew(CG_Obj* aObj);
    // Takes aObj itself out; false when it was not in.
    bool remove(const CG_Obj* aObj);
    bool contains(const CG_Obj* aObj) const;
    std::size_t size() const;
    void clear();

  private:
    struct Impl;
    Impl* fImpl;
};

} // namespace CG
