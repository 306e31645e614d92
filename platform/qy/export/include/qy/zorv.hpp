#pragma once
// The host executable interface: calls of host-language functions by name. This build's host is the
// table of functions registered at load (HostFunctionRegistrar at namespace scope); it knows
// "kpvhostwordlengths", which answers the C integer widths of this machine.
//
// Inputs are borrowed. Each output the function sets is a new array that the caller owns (the
// interpreter adds it to its array pool); an output the function does not set stays null. A failed call
// returns the host's error, an object of class "TException" with the text properties "identifier" and
// "message", which the caller owns; its outputs are then all null.

#include <functional>
#include <stdexcept>
#include <string>

#include "qy/qyarray.hpp"

namespace Qy {

using HostFunction =
    std::function<void(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag* const* aInputs)>;

// Thrown by a host function to fail the call with the given identifier and message.
class HostError : public std::runtime_error {
  public:
    HostError(std::string aIdentifier, const std::string& aMessage);
    const std::string& identifier() const noexcept { return fIdentifier; }

  private:
    std::string fIdentifier;
};

// False when the name is taken (the first registration stays).
bool registerHostFunction(const std::string& aName, HostFunction aFunction);
bool isHostFunction(const std::string& aName);

struct HostFunctionRegistrar {
    HostFunctionRegistrar(const std::string& aName, HostFunction aFunction);
};

// A host error object as a failed call returns it.
qyArray_tag* createException(const char* aIdentifier, const char* aMessage);

} // namespace Qy

// Calls the host function aName; null on success, else the host's error (see above). An unknown name
// fails with "TESSEL:UndefinedFunction"; an exception other than HostError escaping the function fails
// with "TESSEL:HostFailure" and its text.
qyArray_tag* zorvCallTESSELWithTrap(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                    const char* aName);
