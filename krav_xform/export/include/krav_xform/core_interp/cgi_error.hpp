#pragma once
// Errors of interpreted programs and of the interpreter's coverage (CGI::InterpError), the failed host
// call (CGI::InterpErrorTESSEL) and the message identifiers of the catalog "Coder:interp".

#include <cstddef>
#include <string>

#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "fl/msgid.hpp"
#include "qy/qyarray.hpp"

namespace CG {
class Node;
}

namespace CGI {

class Machine;

class InterpError {
  public:
    // The numbers are stored in errors and compared by callers.
    enum Type : int {
        ValueError = 0,
        DivideByZero = 1,
        BoundsCheckFailed = 2,
        IntegerCheckFailed = 3,
        NotNaNCheckFailed = 4,
        NonNegativeCheckFailed = 5,
        InvalidProgram = 6,
        ProgramCounterOutOfBounds = 7,
        InvalidInstruction = 8,
        Unsupported = 9,
        UnsupportedRoundingMode = 10,
        NotImplemented = 11,
        ImportError = 12,
        TesselCallError = 13,
        NonConstant = 14,
        TimeOut = 15,
        OutOfMemory = 16,
        Overflow = 17,
        Saturation = 18,
        InvalidCall = 19,
        Interrupted = 20,
    };
    using Message = boost::shared_ptr<const resource_core::BaseMsgID>;

    InterpError(const InterpError&) = default;
    InterpError& operator=(const InterpError&) = default;
    virtual ~InterpError() = default;

    CG::Node* getNode() const { return fNode; }
    void setNode(CG::Node* aNode) { fNode = aNode; }
    Type type() const { return fType; }
    Message message() const { return fMessage; }
    // The key of the message identifier ("MemoryLimitExceeded").
    const std::string& key() const { return fMessage->id(); }

    // For the builders only (one per key, below).
    static InterpError build(Type aType, CG::Node* aNode, Message aMessage) {
        return InterpError(aType, aNode, std::move(aMessage));
    }

  protected:
    InterpError(Type aType, CG::Node* aNode, Message aMessage)
        : fType(aType), fNode(aNode), fMessage(std::move(aMessage)) {}

  private:
    Type fType;
    CG::Node* fNode;
    Message fMessage;
};

// A call into the host language returned an error array; the error owns it (shared by its copies).
class InterpErrorTESSEL : public InterpError {
  public:
    InterpErrorTESSEL(CG::Node* aNode, qyArray_tag* aError);
    InterpErrorTESSEL(const InterpErrorTESSEL&) = default;
    InterpErrorTESSEL& operator=(const InterpErrorTESSEL&) = default;
    ~InterpErrorTESSEL() override = default;
    boost::intrusive_ptr<const qyArray_tag> getTException() const { return fException; }

  private:
    boost::intrusive_ptr<const qyArray_tag> fException;
};

// The node of the machine's current instruction, or null (the location of machine-raised errors).
CG::Node* machineErrorNode(const Machine* aMachine);

} // namespace CGI

// One message class per key.
namespace Coder::interp {
#define CGI_ERROR_KEY(key, numArgs)                                                                          \
    class key : public resource_core::BaseMsgID {                                                            \
      public:                                                                                                \
        explicit key(resource_core::MsgArgs aArgs = {})                                                      \
            : resource_core::BaseMsgID(resource_core::CoderInterpCatalog, #key, std::move(aArgs)) {}         \
    };
#include "krav_xform/core_interp/cgi_errorkeys.def"
} // namespace Coder::interp

// One builder per key: an explicit node (or null), or the machine, whose current instruction gives the
// node. Keys with an argument take it as a text.
namespace CGI {
#define CGI_ERROR_KEY_BUILDER_0(key)                                                                         \
    InterpError make##key##Error(InterpError::Type aType, CG::Node* aNode = nullptr);                        \
    inline InterpError make##key##Error(InterpError::Type aType, const Machine* aMachine) {                  \
        return make##key##Error(aType, machineErrorNode(aMachine));                                          \
    }                                                                                                        \
    inline InterpError make##key##Error(InterpError::Type aType, std::nullptr_t) {                           \
        return make##key##Error(aType, static_cast<CG::Node*>(nullptr));                                     \
    }
#define CGI_ERROR_KEY_BUILDER_1(key)                                                                         \
    InterpError make##key##Error(InterpError::Type aType, CG::Node* aNode, const std::string& aArg);         \
    inline InterpError make##key##Error(InterpError::Type aType, const Machine* aMachine,                    \
                                        const std::string& aArg) {                                           \
        return make##key##Error(aType, machineErrorNode(aMachine), aArg);                                    \
    }                                                                                                        \
    inline InterpError make##key##Error(InterpError::Type aType, std::nullptr_t, const std::string& aArg) {  \
        return make##key##Error(aType, static_cast<CG::Node*>(nullptr), aArg);                               \
    }
#define CGI_ERROR_KEY(key, numArgs) CGI_ERROR_KEY_BUILDER_##numArgs(key)
#include "krav_xform/core_interp/cgi_errorkeys.def"
#undef CGI_ERROR_KEY_BUILDER_0
#undef CGI_ERROR_KEY_BUILDER_1
} // namespace CGI
