#include "qy/zorv.hpp"

#include <climits>
#include <map>
#include <utility>

namespace Qy {

namespace {

std::map<std::string, HostFunction, std::less<>>& hostFunctions() {
    // Filled by registrars at load; a function-local table so that their order does not matter.
    static std::map<std::string, HostFunction, std::less<>> table;
    return table;
}

void hostWordLengths(int aNumOut, qyArray_tag** aOutputs, int, qyArray_tag* const*) {
    if (aNumOut < 1) {
        return;
    }
    const char* names[] = {"CharNumBits", "ShortNumBits", "IntNumBits", "LongNumBits", "LongLongNumBits"};
    const double bits[] = {CHAR_BIT, sizeof(short) * CHAR_BIT, sizeof(int) * CHAR_BIT,
                           sizeof(long) * CHAR_BIT, sizeof(long long) * CHAR_BIT};
    qyArray_tag* s = qyCreateStructMatrix(1, 1, 5, names);
    for (int i = 0; i < 5; ++i) {
        qySetField(s, 0, names[i], qyCreateDoubleScalar(bits[i]));
    }
    aOutputs[0] = s;
}

const HostFunctionRegistrar kWordLengths("kpvhostwordlengths", hostWordLengths);

} // namespace

HostError::HostError(std::string aIdentifier, const std::string& aMessage)
    : std::runtime_error(aMessage), fIdentifier(std::move(aIdentifier)) {}

bool registerHostFunction(const std::string& aName, HostFunction aFunction) {
    return hostFunctions().emplace(aName, std::move(aFunction)).second;
}

bool isHostFunction(const std::string& aName) {
    return hostFunctions().count(aName) != 0;
}

HostFunctionRegistrar::HostFunctionRegistrar(const std::string& aName, HostFunction aFunction) {
    registerHostFunction(aName, std::move(aFunction));
}

qyArray_tag* createException(const char* aIdentifier, const char* aMessage) {
    qyArray_tag* e = qyCreateObject("TException");
    qySetProperty(e, 0, "identifier", qyCreateString(aIdentifier));
    qySetProperty(e, 0, "message", qyCreateString(aMessage));
    return e;
}

} // namespace Qy

qyArray_tag* zorvCallTESSELWithTrap(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                                    const char* aName) {
    for (int i = 0; i < aNumOut; ++i) {
        aOutputs[i] = nullptr;
    }
    auto fail = [&](const char* aIdentifier, const std::string& aMessage) {
        // No half results: what the function set before it failed goes.
        for (int i = 0; i < aNumOut; ++i) {
            qyDestroyArray(aOutputs[i]);
            aOutputs[i] = nullptr;
        }
        return Qy::createException(aIdentifier, aMessage.c_str());
    };
    std::string name = aName == nullptr ? "" : aName;
    auto it = Qy::hostFunctions().find(name);
    if (it == Qy::hostFunctions().end()) {
        return fail("TESSEL:UndefinedFunction", "Undefined function '" + name + "'.");
    }
    try {
        it->second(aNumOut, aOutputs, aNumIn, aInputs);
    } catch (const Qy::HostError& e) {
        return fail(e.identifier().c_str(), e.what());
    } catch (const std::exception& e) {
        return fail("TESSEL:HostFailure", e.what());
    }
    return nullptr;
}
