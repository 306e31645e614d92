/*
 * Turns an event with id 0 into a match carrying the event's node and properties, and passes it to
 * the callback; other ids are ignored.
 */
#include "krav_xform/dom_core/analysis/designinspector/irevent.hpp"

namespace CG::analysis {

IREventListener::~IREventListener() = default;
FixPtRelopEventListener::~FixPtRelopEventListener() = default;

void FixPtRelopEventListener::operator()(const IREvent& aEvent) {
    if (aEvent.fEventId != 0)
        return;
    IRInspectorMatch match(aEvent.fNode, fCheckId);
    match.setProperties(aEvent.fProperties);
    fCallback(match); // an empty callback throws boost::bad_function_call
}

} // namespace CG::analysis
