/*
 * Builds the exception's message text once, at construction, so that what() only hands out a
 * pointer into the exception's own string and cannot fail.
 */
#include "fl/except.hpp"

#include <boost/make_shared.hpp>

#include "fl/i18n.hpp"

namespace fl::except {

namespace {

boost::shared_ptr<const resource_core::BaseMsgID>
orEmpty(boost::shared_ptr<const resource_core::BaseMsgID> aId) {
    return aId ? aId : boost::make_shared<const resource_core::BaseMsgID>("", "");
}

std::string textOf(const resource_core::BaseMsgID& aId) {
    return i18n::narrow(resource_core::MutableBaseMsgID::getMessageFromCatalog(
        aId.component() + ":" + aId.id(), aId.arguments(), true));
}

} // namespace

// fText is computed from *fMsgID, so fMsgID must stay declared first: members initialize in
// declaration order, and orEmpty has by then replaced a null.
IMsgIDException::IMsgIDException(boost::shared_ptr<const resource_core::BaseMsgID> aMsgID)
    : fMsgID(orEmpty(std::move(aMsgID))), fText(textOf(*fMsgID)) {}

IMsgIDException::IMsgIDException(const resource_core::BaseMsgID& aMsgID)
    : IMsgIDException(boost::make_shared<const resource_core::BaseMsgID>(aMsgID)) {}

IMsgIDException::~IMsgIDException() = default;

} // namespace fl::except
