#pragma once
// Two values kept together by value: the key of the maps that are indexed by two objects, and a small
// pool-allocated value where one is needed.

namespace CG {

template <class A, class B> class Pair {
  public:
    Pair() : fFirst(), fSecond() {}
    Pair(A aFirst, B aSecond) : fFirst(aFirst), fSecond(aSecond) {}

    const A& first() const { return fFirst; }
    const B& second() const { return fSecond; }

    bool operator==(const Pair& aOther) const { return fFirst == aOther.fFirst && fSecond == aOther.fSecond; }
    bool operator!=(const Pair& aOther) const { return !(*this == aOther); }

    A fFirst;
    B fSecond;
};

} // namespace CG
