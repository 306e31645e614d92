#include "krav_xform/core_interp/cgi_mathlogger.hpp"

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace CG {

TagSourceLocation* getNearbySourceLocation(Node* aNode) {
    if (aNode == nullptr)
        return nullptr;
    TagHandlerForSourceLocation* handler = TagHandlerForSourceLocation::of(aNode->ctx());
    if (handler == nullptr)
        return nullptr;
    // An operand made without a location takes the one of the expression or statement holding it.
    for (Node* n = aNode; n != nullptr; n = n->outData()) {
        TagSourceLocation* loc = handler->getLocation(n);
        if (loc != nullptr && !loc->isDummy())
            return loc;
    }
    return nullptr;
}

} // namespace CG

namespace CGI {

bool nodeRequestsOverflowCheck(const CG::Node* aNode) {
    return aNode != nullptr && (aNode->rawFlags() & kNodeOverflowRequestFlag) != 0;
}

namespace {

// The node of the instruction an event comes from. Null when there is none to ask (a machine run
// without a facade) and when there is none at all, which is an internal error (aFile, aCondition).
CG::Node* eventNode(Interp* aInterp, const char* aFile, const char* aCondition) {
    if (aInterp == nullptr)
        return nullptr;
    CG::Node* node = Interp::get_current_node(aInterp, 0);
    if (node == nullptr)
        client_assertion_failed(aFile, __LINE__, aCondition);
    return node;
}

} // namespace

void MathLogger::logDivideByZero() {
    throw makeDivisionByZeroError(InterpError::DivideByZero, Interp::get_current_node(fInterp, 0));
}

// A machine run without a facade has no node to ask: its events pass like those of unflagged nodes.
void MathLoggerStrict::logOverflow() {
    CG::Node* node = eventNode(getInterp(), "core_interp/cgi_mathlogger", "node != 0");
    if (nodeRequestsOverflowCheck(node))
        throw makeOverflowError(InterpError::Overflow, node);
}

void MathLoggerStrict::logSaturation() {
    CG::Node* node = eventNode(getInterp(), "core_interp/cgi_mathlogger", "node != 0");
    if (nodeRequestsOverflowCheck(node))
        throw makeSaturationError(InterpError::Saturation, node);
}

void MathLoggerDiagnostics::note(int aKind) {
    CG::Node* node =
        eventNode(getInterp(), "core_interp/cgi_diagnostic_mathlogger", "currentNode != nullptr");
    if (node == nullptr)
        return;
    if (nodeRequestsOverflowCheck(node) || node->op() == CG::CORE_INTEGER_OVERFLOW)
        record(aKind);
}

// The nearest node up the call chain that has a source location gets the event.
void MathLoggerDiagnostics::record(int aKind) {
    for (int depth = 0;; ++depth) {
        CG::Node* node = Interp::get_current_node(getInterp(), depth);
        if (node == nullptr)
            return;
        if (CG::TagSourceLocation* loc = CG::getNearbySourceLocation(node)) {
            fDiagnostics[aKind].insert(loc->toString().asString());
            return;
        }
    }
}

std::string MathLoggerDiagnostics::report() const {
    std::string out;
    for (int kind = OverflowWrap; kind <= DivideByZero; ++kind) {
        if (kind != OverflowWrap)
            out += "^^";
        switch (kind) {
        case OverflowWrap:
            out += "Overflow-Wrap";
            break;
        case OverflowSaturate:
            out += "Overflow-Saturate";
            break;
        case DivideByZero:
            out += "Divide-By-Zero";
            break;
        default:
            client_assertion_failed_internal("Unrecognized diagnostic type.");
            break;
        }
        auto it = fDiagnostics.find(kind);
        if (it == fDiagnostics.end())
            continue;
        for (const std::string& text : it->second)
            out += "|" + text;
    }
    return out;
}

} // namespace CGI
