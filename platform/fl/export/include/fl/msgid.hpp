#pragma once
// Message identifiers: what a diagnostic says, as a catalog (component), a key within it and the
// arguments, without its text. The text comes from the message catalog when somebody shows the message.
//
// This build has no message texts. The catalog stand-in answers the lookup key followed by the arguments:
//   getMessageFromCatalog("Coder:interp:MemoryLimitExceeded", {}, true)  ->
//   L"Coder:interp:MemoryLimitExceeded" getMessageFromCatalog("Coder:buildProcess:PWSWarnAboutUnsizedArgs",
//   {L"2, 3", "f", L"blk"}, true)
//       -> L"Coder:buildProcess:PWSWarnAboutUnsizedArgs(2, 3, f, blk)"
// Arguments are separated by ", ", integers are written in decimal, texts as they are; with no arguments
// there are no parentheses. The flag (whether to fill in the arguments, for a real catalog) does not
// change the stand-in's answer.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace resource_core {

using MsgArg = std::variant<std::int64_t, std::string, std::wstring>;
using MsgArgs = std::vector<MsgArg>;

// Catalogs of this library's diagnostics.
inline constexpr const char* CoderInterpCatalog = "Coder:interp";
inline constexpr const char* CoderBuildProcessCatalog = "Coder:buildProcess";

class BaseMsgID {
  public:
    BaseMsgID(std::string aComponent, std::string aId, MsgArgs aArgs = {});
    virtual ~BaseMsgID();
    BaseMsgID(const BaseMsgID&) = default;
    BaseMsgID& operator=(const BaseMsgID&) = default;

    const MsgArgs& arguments() const { return fArgs; }
    // The catalog, for example "Coder:interp".
    const std::string& component() const { return fComponent; }
    // The key within the catalog, for example "MemoryLimitExceeded".
    const std::string& id() const { return fId; }

    bool operator==(const BaseMsgID& aOther) const {
        return fArgs == aOther.fArgs && fComponent == aOther.fComponent && fId == aOther.fId;
    }

  protected:
    MsgArgs fArgs;
    std::string fComponent;
    std::string fId;
};

// An identifier whose arguments are filled in after construction; also the catalog's entry point.
class MutableBaseMsgID : public BaseMsgID {
  public:
    using BaseMsgID::BaseMsgID;

    void addArgument(MsgArg aArg) { fArgs.push_back(std::move(aArg)); }
    void setArguments(MsgArgs aArgs) { fArgs = std::move(aArgs); }

    // The text of the message with key aKey ("<component>:<id>") and the given arguments; see above.
    static std::wstring getMessageFromCatalog(const std::string& aKey, const MsgArgs& aArgs, bool aFillArgs);
};

} // namespace resource_core
