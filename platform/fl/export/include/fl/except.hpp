#pragma once
// The foundation layer's message-identified exception: the error carries a message identifier, not a
// text, so the host can show it in its own language. what() gives the catalog's text in UTF-8.

#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "fl/msgid.hpp"

namespace fl::except {

class IMsgIDException : public std::exception {
  public:
    // A null identifier stands for an identifier with empty component and key.
    explicit IMsgIDException(boost::shared_ptr<const resource_core::BaseMsgID> aMsgID);
    explicit IMsgIDException(const resource_core::BaseMsgID& aMsgID);
    ~IMsgIDException() override;
    IMsgIDException(const IMsgIDException&) = default;
    IMsgIDException& operator=(const IMsgIDException&) = default;

    const resource_core::BaseMsgID& getMsgID() const { return *fMsgID; }
    // A new shared reference to the identifier.
    boost::shared_ptr<const resource_core::BaseMsgID> msgID() const { return fMsgID; }
    const char* what() const noexcept override { return fText.c_str(); }

  private:
    boost::shared_ptr<const resource_core::BaseMsgID> fMsgID;
    std::string fText;
};

} // namespace fl::except
