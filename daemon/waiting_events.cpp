#include "daemon/waiting_events.h"

void WaitingEvents::add(const EventRecord& event) {
    if (full()) {
        events.pop_front();
        dropped++;
    }
    events.push_back(WaitingEvent{event, true, event.severity != kSeverityBinaryOnly, false});
}
