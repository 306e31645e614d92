#pragma once
// The registry of every switch alive in the process, and what hosts, tests and the command-line tool do
// with it: find a switch by key, set a value by key, and set a value for a scope and restore it.
//
// The registry is filled by the switches' constructors at load and emptied by their destructors; it
// holds no switch of its own. Keys are unique in practice; should two live switches share a key, lookup
// answers the one registered first.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kq/feature.hpp"

namespace kq {

class Registry {
  public:
    static Registry& instance();

    // Null when no live switch has the key.
    KqSwitch* find(std::string_view aKey) const;
    // Live switches in registration order.
    const std::vector<KqSwitch*>& switches() const { return fSwitches; }
    std::size_t size() const { return fSwitches.size(); }

    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

  private:
    friend class ::KqSwitch;
    Registry() = default;
    void add(KqSwitch* aSwitch);
    void remove(KqSwitch* aSwitch);

    std::vector<KqSwitch*> fSwitches;
    std::unordered_map<std::string_view, KqSwitch*> fByKey;
};

inline KqSwitch* findSwitch(std::string_view aKey) {
    return Registry::instance().find(aKey);
}

// A key that no live switch has.
class UnknownKeyError : public std::runtime_error {
  public:
    explicit UnknownKeyError(std::string_view aKey);
    const std::string& key() const { return fKey; }

  private:
    std::string fKey;
};

// Finds the switch or throws UnknownKeyError.
KqSwitch& switchByKey(std::string_view aKey);
// Sets a switch's value by key; throws UnknownKeyError.
void setValueByKey(std::string_view aKey, std::int32_t aValue);

// Splits "Key=Value" (Value a decimal int32, optionally signed). False for any other text.
bool parseAssignment(std::string_view aText, std::string& aKey, std::int32_t& aValue);

// Sets a switch for its own lifetime and then puts the earlier value back (running the change callback
// both times when the value changes). Nested guards on one switch restore in reverse order.
class ScopedValue {
  public:
    ScopedValue(KqSwitch& aSwitch, std::int32_t aValue);
    // Throws UnknownKeyError; nothing is changed then.
    ScopedValue(std::string_view aKey, std::int32_t aValue);
    ~ScopedValue();
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

    KqSwitch& target() const { return fSwitch; }
    std::int32_t savedValue() const { return fSaved; }

  private:
    KqSwitch& fSwitch;
    std::int32_t fSaved;
};

// One line per live switch, in registration order:
//   <key> = <value> (default <d>, <feature|hook>, <group>): <description>
void printSwitches(std::ostream& aOut);

} // namespace kq
