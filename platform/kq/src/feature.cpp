#include "kq/feature.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "kq/registry.hpp"

KqSwitch::KqSwitch(KqSwitchKind aKind, const char* aKey, const char* aDescription, const char* aSourceFile,
                   const char* aGroup, std::int32_t aDefault)
    : fKind(aKind), fKey(aKey ? aKey : ""), fDescription(aDescription ? aDescription : ""),
      fSourceFile(aSourceFile ? aSourceFile : ""), fGroup(aGroup ? aGroup : ""), fDefault(aDefault),
      fValue(aDefault) {
    kq::Registry::instance().add(this);
}

KqSwitch::~KqSwitch() {
    kq::Registry::instance().remove(this);
}

void KqSwitch::setValue(std::int32_t aValue) {
    if (aValue == fValue) {
        return;
    }
    fValue = aValue;
    valueChanged(aValue);
}

KqFeature::KqFeature(const char* aKey, const char* aDescription, const char* aSourceFile, const char* aGroup,
                     int aIdentifier, int aDefault, Callback aCallback)
    : KqSwitch(KqSwitchKind::Feature, aKey, aDescription, aSourceFile, aGroup, aDefault),
      fIdentifier(aIdentifier), fCallback(aCallback) {}

KqFeature::~KqFeature() = default;

void KqFeature::valueChanged(std::int32_t aNewValue) {
    if (fCallback) {
        fCallback(aNewValue);
    }
}

KqTestingHook::KqTestingHook(const char* aKey, const char* aDescription, const char* aSourceFile,
                             const char* aGroup, int aDefault, Callback aCallback)
    : KqSwitch(KqSwitchKind::TestingHook, aKey, aDescription, aSourceFile, aGroup, aDefault),
      fCallback(std::move(aCallback)) {}

KqTestingHook::~KqTestingHook() = default;

void KqTestingHook::valueChanged(std::int32_t aNewValue) {
    if (fCallback) {
        fCallback(aNewValue);
    }
}

namespace kq {

// Built on the first registration, so it outlives every switch registered at load: function-local
// statics are destroyed in the reverse order of their construction's completion.
Registry& Registry::instance() {
    static Registry sRegistry;
    return sRegistry;
}

KqSwitch* Registry::find(std::string_view aKey) const {
    auto it = fByKey.find(aKey);
    return it == fByKey.end() ? nullptr : it->second;
}

void Registry::add(KqSwitch* aSwitch) {
    fSwitches.push_back(aSwitch);
    fByKey.emplace(std::string_view(aSwitch->key()), aSwitch);
}

void Registry::remove(KqSwitch* aSwitch) {
    // Unload runs in reverse, so the switch is usually the last one.
    auto it = std::find(fSwitches.rbegin(), fSwitches.rend(), aSwitch);
    if (it != fSwitches.rend()) {
        fSwitches.erase(std::next(it).base());
    }
    auto byKey = fByKey.find(std::string_view(aSwitch->key()));
    if (byKey == fByKey.end() || byKey->second != aSwitch) {
        return;
    }
    fByKey.erase(byKey);
    // A later switch with the same key takes over.
    for (KqSwitch* other : fSwitches) {
        if (other->key() == aSwitch->key()) {
            fByKey.emplace(std::string_view(other->key()), other);
            break;
        }
    }
}

UnknownKeyError::UnknownKeyError(std::string_view aKey)
    : std::runtime_error("unknown feature flag '" + std::string(aKey) + "'"), fKey(aKey) {}

KqSwitch& switchByKey(std::string_view aKey) {
    KqSwitch* found = findSwitch(aKey);
    if (!found) {
        throw UnknownKeyError(aKey);
    }
    return *found;
}

void setValueByKey(std::string_view aKey, std::int32_t aValue) {
    switchByKey(aKey).setValue(aValue);
}

bool parseAssignment(std::string_view aText, std::string& aKey, std::int32_t& aValue) {
    auto eq = aText.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == aText.size()) {
        return false;
    }
    std::string_view number = aText.substr(eq + 1);
    std::size_t start = number.front() == '+' ? 1 : 0;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(number.data() + start, number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || (start == 1 && number.size() == 1)) {
        return false;
    }
    aKey.assign(aText.substr(0, eq));
    aValue = value;
    return true;
}

ScopedValue::ScopedValue(KqSwitch& aSwitch, std::int32_t aValue)
    : fSwitch(aSwitch), fSaved(aSwitch.peekValue()) {
    fSwitch.setValue(aValue);
}

ScopedValue::ScopedValue(std::string_view aKey, std::int32_t aValue)
    : ScopedValue(switchByKey(aKey), aValue) {}

ScopedValue::~ScopedValue() {
    fSwitch.setValue(fSaved);
}

void printSwitches(std::ostream& aOut) {
    for (const KqSwitch* s : Registry::instance().switches()) {
        aOut << s->key() << " = " << s->peekValue() << " (default " << s->defaultValue() << ", "
             << (s->kind() == KqSwitchKind::Feature ? "feature" : "hook") << ", " << s->group()
             << "): " << s->description() << '\n';
    }
}

} // namespace kq
