#pragma once
// Roots of the interpreter's objects and of its internal failures.

#include <new>
#include <utility>

#include "voxr/base/mempool.hpp"

namespace CGI {

// Values, instructions, compiled functions and the machine derive from it. Objects live in memory
// pools and are never deleted one by one.
class Object {
  public:
    virtual ~Object() = default;
};

// An internal inconsistency of the interpreter: a value of a type that cannot exist, a bad file, an
// index outside a function's slots. Carries a fixed text only.
class Meltdown {
  public:
    explicit Meltdown(const char* aMessage) : fMessage(aMessage) {}
    Meltdown(const Meltdown&) = default;
    Meltdown& operator=(const Meltdown&) = default;
    const char* message() const { return fMessage; }

  private:
    const char* fMessage;
};

[[noreturn]] inline void meltdown(const char* aMessage) {
    throw Meltdown(aMessage);
}

// Placement of an interpreter object in a pool; null when the pool gives no memory.
template <class T, class... A> T* poolNew(MemPool* aPool, A&&... aArgs) {
    void* p = mempool_alloc_fast(aPool, sizeof(T));
    if (!p)
        return nullptr;
    return new (p) T(std::forward<A>(aArgs)...);
}

} // namespace CGI
