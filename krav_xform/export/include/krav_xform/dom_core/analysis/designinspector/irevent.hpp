#pragma once
// Events: code that notices something worth reporting about an IR node while it works on it raises an
// event (DesignInspector::notify); the signal of the event's type calls its listeners in the order of
// connection, and a listener turns the events it cares for into matches of its check.

#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "krav_xform/dom_core/analysis/designinspector/irinspectorresults.hpp"

namespace CG {
class Node;
}

namespace CG::analysis {

struct IREvent {
    int fEventId = 0;
    const CG::Node* fNode = nullptr; // may be null
    std::map<std::string, std::string> fProperties;
};

// Single-threaded: no lock around the slot list.
using IREventSignal =
    boost::signals2::signal_type<void(const IREvent&),
                                 boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

class IREventListener {
  public:
    using Callback = boost::function<void(const IRInspectorMatch&)>;
    IREventListener(Callback aCallback, const InspectorCheckId& aCheckId)
        : fCallback(aCallback), fCheckId(aCheckId) {}
    IREventListener(const IREventListener&) = default;
    virtual ~IREventListener();
    virtual void operator()(const IREvent& aEvent) = 0;

    InspectorCheckId checkId() const { return fCheckId; }

  protected:
    Callback fCallback;
    InspectorCheckId fCheckId;
};

// Events of id 0 about fixed-point relational operators become matches of its check, carrying the
// event's properties.
class FixPtRelopEventListener : public IREventListener {
  public:
    using IREventListener::IREventListener;
    FixPtRelopEventListener(const FixPtRelopEventListener&) = default;
    ~FixPtRelopEventListener() override;
    void operator()(const IREvent& aEvent) override;
};

// Connects a copy of aListener at the back of aSignal; the connection breaks once the listener that
// aOwner holds is destroyed.
template <class L> void connectListener(IREventSignal& aSignal, const boost::shared_ptr<L>& aOwner) {
    IREventSignal::slot_type slot(*aOwner);
    slot.track(aOwner);
    aSignal.connect(slot, boost::signals2::at_back);
}

} // namespace CG::analysis
