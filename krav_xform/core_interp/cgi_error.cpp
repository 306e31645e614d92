/*
 * Builds the interpreter's error objects, each pairing an error type and an IR node with a message
 * object. A list file expanded through macros yields one maker function for each key. Errors from
 * a tessel call have their own class, which also keeps the raised array, converted to a shared
 * matrix.
 */
#include "krav_xform/core_interp/cgi_error.hpp"

#include <boost/make_shared.hpp>

#include "krav_xform/core_interp/cgi_machine.hpp"
#include "qy/matrix.hpp"

namespace CGI {

InterpErrorTESSEL::InterpErrorTESSEL(CG::Node* aNode, qyArray_tag* aError)
    : InterpError(TesselCallError, aNode, boost::make_shared<const Coder::interp::TESSELCall>()),
      fException(matrix::to_shared(matrix::from_tessel(aError))) {}

CG::Node* machineErrorNode(const Machine* aMachine) {
    return aMachine ? aMachine->currentNode() : nullptr;
}

#define CGI_ERROR_KEY_BUILDER_0(key)                                                                         \
    InterpError make##key##Error(InterpError::Type aType, CG::Node* aNode) {                                 \
        return InterpError::build(aType, aNode, boost::make_shared<const Coder::interp::key>());             \
    }
#define CGI_ERROR_KEY_BUILDER_1(key)                                                                         \
    InterpError make##key##Error(InterpError::Type aType, CG::Node* aNode, const std::string& aArg) {        \
        return InterpError::build(aType, aNode,                                                              \
                                  boost::make_shared<const Coder::interp::key>(                              \
                                      resource_core::MsgArgs{resource_core::MsgArg(aArg)}));                 \
    }
// Pastes numArgs onto the builder's name, so it must be a literal 0 or 1: CGI_ERROR_KEY(NoFcn, 1)
// defines makeNoFcnError with a string argument after the type and node.
#define CGI_ERROR_KEY(key, numArgs) CGI_ERROR_KEY_BUILDER_##numArgs(key)
#include "krav_xform/core_interp/cgi_errorkeys.def"
#undef CGI_ERROR_KEY_BUILDER_0
#undef CGI_ERROR_KEY_BUILDER_1

} // namespace CGI
