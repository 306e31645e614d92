#pragma once
// Diagnostic trace tags of passes. A pass whose category is registered on the context writes its
// diagnostic messages into the tag of the IR object concerned; the pretty-print service registers the
// category while that pass's after-dump is pending, so the dump carries the messages.

#include <string>
#include <vector>

#include "voxr/base/stringbuffer.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

template <class T> class TransformTraceTagBase : public GenericTagCategory<T, 0> {
  public:
    explicit TransformTraceTagBase(std::string aName) : fName(std::move(aName)) {}
    TransformTraceTagBase(const TransformTraceTagBase& aOther)
        : GenericTagCategory<T, 0>(aOther), fName(aOther.fName), fMessages(aOther.fMessages) {}
    TransformTraceTagBase& operator=(const TransformTraceTagBase&) = default;
    ~TransformTraceTagBase() override = default;

    // "<name> Diagnosis :" and each message after "<br>\n".
    StringBuffer toPrettyPrintString() const override {
        StringBuffer text;
        text.append(fName).append(" Diagnosis :");
        for (const std::string& message : fMessages)
            text.append("<br>\n").append(message);
        return text;
    }
    Tag* clone(MemPool* aPool) const override {
        return this->cloneInPool(aPool, static_cast<const T&>(*this));
    }

    const std::string& name() const { return fName; }
    const std::vector<std::string>& messages() const { return fMessages; }
    void addMessage(const std::string& aMessage) { fMessages.push_back(aMessage); }

  private:
    std::string fName;
    std::vector<std::string> fMessages;
};

class ExpressionFoldingTraceTag final : public TransformTraceTagBase<ExpressionFoldingTraceTag> {
  public:
    ExpressionFoldingTraceTag() : TransformTraceTagBase("ExpressionFoldingTraceTag") {}
};

class GlobalsToLocalsTraceTag final : public TransformTraceTagBase<GlobalsToLocalsTraceTag> {
  public:
    GlobalsToLocalsTraceTag() : TransformTraceTagBase("GlobalsToLocalsTraceTag") {}
};

} // namespace CG
