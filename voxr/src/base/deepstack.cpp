#include "voxr/base/deepstack.hpp"
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KRAV_DEEPSTACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRAV_DEEPSTACK_ASAN 1
#endif
#endif
#ifdef KRAV_DEEPSTACK_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace KRAV {
namespace deepstack_detail {

__thread char* tLimit = nullptr;

namespace {

// Room left below the limit for one step's own frames, library calls and unwinding. Instrumented
// frames are several times larger.
#ifdef KRAV_DEEPSTACK_ASAN
constexpr std::size_t kReserve = 2u << 20;
#else
constexpr std::size_t kReserve = 512u << 10;
#endif
// A stack whose size cannot be trusted (an unlimited main-thread stack reports its whole address
// range) counts as this much.
constexpr std::size_t kAssumedStack = 8u << 20;

std::size_t pageBytes() {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : 4096u;
}

struct Segment {
    char* fBase = nullptr; // the mapping, guard page first
    std::size_t fBytes = 0;
};

// A segment given back is kept for the next step that needs one: a walk that goes up and down across
// the limit would otherwise map and unmap a segment per step.
struct Spares {
    static constexpr int kMax = 4;
    Segment fSegs[kMax];
    int fNum = 0;
    ~Spares() {
        for (int i = 0; i < fNum; ++i)
            munmap(fSegs[i].fBase, fSegs[i].fBytes);
    }
};
thread_local Spares tSpares;

Segment takeSegment() {
    if (tSpares.fNum > 0)
        return tSpares.fSegs[--tSpares.fNum];
    std::size_t bytes = kDeepStackSegmentBytes;
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                     -1, 0);
    if (mem == MAP_FAILED)
        throw std::bad_alloc();
    // A guard page: an overrun faults instead of writing into whatever lies below.
    mprotect(mem, pageBytes(), PROT_NONE);
    return Segment{static_cast<char*>(mem), bytes};
}

void giveBack(Segment aSeg) {
#ifdef KRAV_DEEPSTACK_ASAN
    // Frames that ended on the segment leave poisoned shadow behind.
    ASAN_UNPOISON_MEMORY_REGION(aSeg.fBase + pageBytes(), aSeg.fBytes - pageBytes());
#endif
    if (tSpares.fNum < Spares::kMax)
        tSpares.fSegs[tSpares.fNum++] = aSeg;
    else
        munmap(aSeg.fBase, aSeg.fBytes);
}

struct Trampoline {
    void (*fFn)(void*);
    void* fArg;
    std::exception_ptr fError;
    ucontext_t fBack;
    ucontext_t fHere;
    const void* fBackBottom = nullptr;
    std::size_t fBackSize = 0;
};
thread_local Trampoline* tPending = nullptr;

void entry() {
    Trampoline* t = tPending;
#ifdef KRAV_DEEPSTACK_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &t->fBackBottom, &t->fBackSize);
#endif
    try {
        t->fFn(t->fArg);
    } catch (...) {
        t->fError = std::current_exception();
    }
#ifdef KRAV_DEEPSTACK_ASAN
    // This context ends here: nothing of it is left to save.
    __sanitizer_start_switch_fiber(nullptr, t->fBackBottom, t->fBackSize);
#endif
    // Returning resumes fBack through uc_link.
}

} // namespace

char* initLimit() {
    char* here = static_cast<char*>(__builtin_frame_address(0));
    char* low = nullptr;
    std::size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0)
            low = static_cast<char*>(addr);
        pthread_attr_destroy(&attr);
    }
    char* assumedLow = here - kAssumedStack;
    if (!low || low > here || (here - low) > static_cast<std::ptrdiff_t>(kAssumedStack))
        low = assumedLow;
    std::size_t avail = static_cast<std::size_t>(here - low);
    // A small stack keeps half of itself for the step that switches.
    tLimit = low + (avail > 2 * kReserve ? kReserve : avail / 2);
    return tLimit;
}

namespace {
// Kept apart from the bookkeeping around it: the context calls return twice, and no local of the caller
// should live across them.
[[gnu::noinline]] void switchTo(Trampoline& aT, char* aStack, std::size_t aBytes) {
    getcontext(&aT.fHere);
    aT.fHere.uc_stack.ss_sp = aStack;
    aT.fHere.uc_stack.ss_size = aBytes;
    aT.fHere.uc_link = &aT.fBack;
    makecontext(&aT.fHere, entry, 0);
#ifdef KRAV_DEEPSTACK_ASAN
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, aStack, aBytes);
#endif
    swapcontext(&aT.fBack, &aT.fHere);
#ifdef KRAV_DEEPSTACK_ASAN
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}
} // namespace

void runOnSegment(void (*aFn)(void*), void* aArg) {
    Segment seg = takeSegment();
    std::size_t page = pageBytes();
    Trampoline t{};
    t.fFn = aFn;
    t.fArg = aArg;
    char* savedLimit = tLimit;
    Trampoline* savedPending = tPending;
    tLimit = seg.fBase + page + kReserve;
    tPending = &t;
    switchTo(t, seg.fBase + page, seg.fBytes - page);
    tLimit = savedLimit;
    tPending = savedPending;
    giveBack(seg);
    if (t.fError)
        std::rethrow_exception(t.fError);
}

} // namespace deepstack_detail
} // namespace KRAV
