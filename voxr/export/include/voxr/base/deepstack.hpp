#pragma once
// Deep recursion over the IR (operands nested a million levels, blocks nested as deep) must not
// exhaust the host stack. A recursive walk calls withDeepStack at the step that goes one level down:
// while the current stack has room it just runs the step; near its end it runs the step on a fresh
// stack segment from the system, which is given back when the step returns. Depth then costs memory
// like any other growth of the input, and exceptions pass through segments as through plain frames.

#include <optional>
#include <type_traits>
#include <utility>

namespace KRAV {

namespace deepstack_detail {
// Lowest frame address at which a step still runs on the current stack; null before first use on a
// thread.
extern __thread char* tLimit;
char* initLimit();
// Runs aFn(aArg) on a new segment and returns once it has returned; rethrows what it threw.
void runOnSegment(void (*aFn)(void*), void* aArg);

inline bool nearEnd() {
    char* limit = tLimit;
    if (!limit) [[unlikely]]
        limit = initLimit();
    return static_cast<char*>(__builtin_frame_address(0)) < limit;
}
} // namespace deepstack_detail

// Bytes each segment reserves (pages are committed only when touched).
constexpr unsigned long kDeepStackSegmentBytes = 64ul << 20;

template <class F>
std::invoke_result_t<F&> withDeepStack(F&& aStep) {
    using R = std::invoke_result_t<F&>;
    if (!deepstack_detail::nearEnd()) [[likely]]
        return aStep();
    if constexpr (std::is_void_v<R>) {
        deepstack_detail::runOnSegment([](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); },
                                       &aStep);
    } else if constexpr (std::is_reference_v<R>) {
        std::remove_reference_t<R>* result = nullptr;
        auto run = [&] { result = &aStep(); };
        deepstack_detail::runOnSegment([](void* p) { (*static_cast<decltype(run)*>(p))(); }, &run);
        return static_cast<R>(*result);
    } else {
        std::optional<R> result;
        auto run = [&] { result.emplace(aStep()); };
        deepstack_detail::runOnSegment([](void* p) { (*static_cast<decltype(run)*>(p))(); }, &run);
        return std::move(*result);
    }
}

} // namespace KRAV

// First statement of a recursive function: near the end of the stack, the call goes on on a new segment
// (the argument is the same call again, e.g. KRAV_ON_DEEP_STACK(walk(aNode))).
#define KRAV_ON_DEEP_STACK(...)                                                                             \
    if (::KRAV::deepstack_detail::nearEnd()) [[unlikely]]                                                    \
    return ::KRAV::withDeepStack([&]() -> decltype(auto) { return __VA_ARGS__; })
