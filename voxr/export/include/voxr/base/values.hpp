#pragma once
// Small value types of the IR library.

#include <cstdint>

namespace CG {

// Three-valued truth. Only a definite true counts as true: isTrue() of Unknown is false.
class Bool3 {
  public:
    static constexpr Bool3 True() { return Bool3(kTrue); }
    static constexpr Bool3 False() { return Bool3(kFalse); }
    static constexpr Bool3 Unknown() { return Bool3(kUnknown); }
    static constexpr Bool3 fromBool(bool aValue) { return Bool3(aValue ? kTrue : kFalse); }

    constexpr Bool3() : fValue(kUnknown) {}
    constexpr bool isTrue() const { return fValue == kTrue; }
    constexpr bool isFalse() const { return fValue == kFalse; }
    constexpr bool isUnknown() const { return fValue == kUnknown; }
    // Kleene logic: true dominates or, false dominates and.
    constexpr Bool3 or3(Bool3 aOther) const {
        return isTrue() || aOther.isTrue() ? True() : (isFalse() && aOther.isFalse() ? False() : Unknown());
    }
    constexpr Bool3 and3(Bool3 aOther) const {
        return isFalse() || aOther.isFalse() ? False() : (isTrue() && aOther.isTrue() ? True() : Unknown());
    }
    constexpr Bool3 not3() const { return isUnknown() ? Unknown() : fromBool(isFalse()); }
    constexpr bool operator==(const Bool3&) const = default;

  private:
    enum Value : std::uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2 };
    constexpr explicit Bool3(Value aValue) : fValue(aValue) {}
    Value fValue;
};

// A bool that does not mix with other bools: Token names its meaning.
template <class Token> class TypeSafeBool {
  public:
    constexpr explicit TypeSafeBool(bool aValue = false) : fValue(aValue) {}
    constexpr bool value() const { return fValue; }
    constexpr explicit operator bool() const { return fValue; }
    constexpr bool operator==(const TypeSafeBool&) const = default;

  private:
    bool fValue;
};

// An enumeration value carried as a distinct type.
template <class E> class TypeSafeEnum {
  public:
    constexpr TypeSafeEnum(E aValue = E()) : fValue(aValue) {}
    constexpr E value() const { return fValue; }
    constexpr operator E() const { return fValue; }
    constexpr bool operator==(const TypeSafeEnum&) const = default;

  private:
    E fValue;
};

// The polymorphic iterator interface.
template <class T> class Iterator {
  public:
    virtual ~Iterator() = default;
    virtual T current() const = 0;
    virtual bool hasCurrent() const = 0;
    virtual void advance() = 0;
};

} // namespace CG
