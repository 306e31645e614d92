/*
 * Stores message identifiers and renders them as wide text, the key first and then the arguments
 * in their given order.
 */
#include "fl/msgid.hpp"

#include "fl/i18n.hpp"

namespace resource_core {

BaseMsgID::BaseMsgID(std::string aComponent, std::string aId, MsgArgs aArgs)
    : fArgs(std::move(aArgs)), fComponent(std::move(aComponent)), fId(std::move(aId)) {}

BaseMsgID::~BaseMsgID() = default;

namespace {

// Has one overload for each alternative of MsgArg, as std::visit requires. A new arithmetic
// alternative needs its own, or it would convert implicitly to int64_t and a double would lose its
// fraction.
struct ArgText {
    std::wstring operator()(std::int64_t aValue) const { return std::to_wstring(aValue); }
    std::wstring operator()(const std::string& aValue) const { return fl::i18n::widen(aValue); }
    std::wstring operator()(const std::wstring& aValue) const { return aValue; }
};

} // namespace

std::wstring MutableBaseMsgID::getMessageFromCatalog(const std::string& aKey, const MsgArgs& aArgs, bool) {
    std::wstring text = fl::i18n::widen(aKey);
    if (aArgs.empty()) {
        return text;
    }
    text += L'(';
    for (std::size_t i = 0; i < aArgs.size(); ++i) {
        if (i) {
            text += L", ";
        }
        text += std::visit(ArgText{}, aArgs[i]);
    }
    text += L')';
    return text;
}

} // namespace resource_core
