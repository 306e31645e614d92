#pragma once
// Switches of the feature-flag service: features (`KqFeature`) and testing hooks (`KqTestingHook`).
//
// A switch is an object with static storage duration in the source file that owns it. Its constructor
// registers it with the service's registry (kq/registry.hpp) and its destructor takes it out again, so the
// registry fills at load in link order and empties in the reverse order at unload. Code reaches a switch
// through a file-scope pointer named `KQFEAT_<key>`.
//
// The value is a signed 32-bit integer. Every read through `getValue` or `kqGetFeatureValueFcn` counts as
// one use; `peekValue` reads without counting (for listings and tests). Writing a different value runs
// the switch's change callback, if it has one, with the new value; writing the current value again does
// nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/function.hpp>

enum class KqSwitchKind { Feature, TestingHook };

// What the two kinds share. Not copyable: the registry and the `KQFEAT_` pointers hold its address.
class KqSwitch {
  public:
    virtual ~KqSwitch();
    KqSwitch(const KqSwitch&) = delete;
    KqSwitch& operator=(const KqSwitch&) = delete;

    KqSwitchKind kind() const { return fKind; }
    const std::string& key() const { return fKey; }
    const std::string& description() const { return fDescription; }
    const std::string& sourceFile() const { return fSourceFile; }
    const std::string& group() const { return fGroup; }
    std::int32_t defaultValue() const { return fDefault; }

    // The current value; counts one use.
    std::int32_t getValue() const {
        ++fUseCount;
        return fValue;
    }
    // The current value without counting.
    std::int32_t peekValue() const { return fValue; }
    std::uint64_t useCount() const { return fUseCount; }
    void resetUseCount() { fUseCount = 0; }

    // Sets the value (hosts, tests, the command-line tool). Runs the change callback when it changes.
    void setValue(std::int32_t aValue);
    void resetToDefault() { setValue(fDefault); }

  protected:
    KqSwitch(KqSwitchKind aKind, const char* aKey, const char* aDescription, const char* aSourceFile,
             const char* aGroup, std::int32_t aDefault);
    virtual void valueChanged(std::int32_t aNewValue) = 0;

  private:
    KqSwitchKind fKind;
    std::string fKey;
    std::string fDescription;
    std::string fSourceFile;
    std::string fGroup;
    std::int32_t fDefault;
    std::int32_t fValue;
    mutable std::uint64_t fUseCount = 0;
};

// A feature: a switch with a reference number that identifies it to the host.
class KqFeature : public KqSwitch {
  public:
    using Callback = void (*)(int);

    KqFeature(const char* aKey, const char* aDescription, const char* aSourceFile, const char* aGroup,
              int aIdentifier, int aDefault, Callback aCallback = nullptr);
    ~KqFeature() override;

    int identifier() const { return fIdentifier; }

  private:
    void valueChanged(std::int32_t aNewValue) override;
    int fIdentifier;
    Callback fCallback;
};

// A testing hook: a switch that code may also set (`setHookValFromC`), for tests and debug services.
class KqTestingHook : public KqSwitch {
  public:
    // Empty (default-constructed or from nullptr) for none.
    using Callback = boost::function<void(int)>;

    KqTestingHook(const char* aKey, const char* aDescription, const char* aSourceFile, const char* aGroup,
                  int aDefault, Callback aCallback = Callback());
    KqTestingHook(const char* aKey, const char* aDescription, const char* aSourceFile, const char* aGroup,
                  int aDefault, std::nullptr_t)
        : KqTestingHook(aKey, aDescription, aSourceFile, aGroup, aDefault, Callback()) {}
    ~KqTestingHook() override;

    void setHookValFromC(int aValue) { setValue(aValue); }

  private:
    void valueChanged(std::int32_t aNewValue) override;
    Callback fCallback;
};

// The counted read that the library's code uses. A null switch (one this build does not have) reads 0.
inline std::int32_t kqGetFeatureValueFcn(const KqSwitch* aSwitch) {
    return aSwitch ? aSwitch->getValue() : 0;
}
