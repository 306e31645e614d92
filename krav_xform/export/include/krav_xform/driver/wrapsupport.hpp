#pragma once
// What the driver's wrapper templates know of a pass class T without being told per pass: its class name
// (for the configuration name "KRAV.<class name>"), and the fixed arguments T is built with when the
// driver builds it (none, unless the pass's header specializes DriverPassArgs).

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace CG::driver {

// The arguments the driver builds T with: a tuple (references stay references). A pass whose driver form
// takes arguments specializes this next to its class.
template <class T> struct DriverPassArgs {
    static std::tuple<> get() { return {}; }
};

namespace detail {

template <class T> constexpr std::string_view rawTypeName() {
    return __PRETTY_FUNCTION__;
}

// T's class name without its namespaces, from the compiler's spelling "... [with T = NS::Name; ...]"
// (or "[T = NS::Name]").
template <class T> constexpr std::string_view className() {
    constexpr std::string_view raw = rawTypeName<T>();
    constexpr std::size_t begin = raw.find("T = ") + 4;
    constexpr std::size_t end = raw.find_first_of(";]", begin);
    constexpr std::string_view qualified = raw.substr(begin, end - begin);
    constexpr std::size_t colon = qualified.rfind("::");
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 2);
}

template <class T> struct ConfigName {
    static constexpr std::string_view kPrefix = "KRAV.";
    static constexpr std::string_view kClass = className<T>();
    static constexpr std::array<char, kPrefix.size() + kClass.size() + 1> kText = [] {
        std::array<char, kPrefix.size() + kClass.size() + 1> text{};
        std::size_t i = 0;
        for (char c : kPrefix)
            text[i++] = c;
        for (char c : kClass)
            text[i++] = c;
        text[i] = '\0';
        return text;
    }();
};

} // namespace detail

} // namespace CG::driver
