// The events a monitor pass read from a controller that are not yet in both
// of its event files. A full disk, an I/O error or a directory that cannot
// be written keeps them here, in the order read, and a later pass stores
// them ahead of the newer ones once the files can be written again; a
// first-series controller hands out each event once, so this is the only
// copy. What waits is bounded per controller by what the event files keep:
// past that the oldest are dropped, and counted.
#pragma once

#include <cstdint>
#include <deque>

#include "api/ctl_types.h"
#include "daemon/event_log.h"

// One event, with the files that still lack it.
struct WaitingEvent {
    EventRecord event;
    bool needs_binary;
    bool needs_text;
    // It was waiting when a store failed.
    bool held;
};

// A controller's waiting events and the state of its failure.
struct WaitingEvents {
    // The most that waits: the new record and those the files keep behind it.
    static constexpr int kRoom = kAenKeptRecords + 1;

    std::deque<WaitingEvent> events;
    // A store failed and none has succeeded since: the failure is logged.
    bool failing = false;
    // Since the failure began: the events dropped past the room, and those
    // that waited and have been stored.
    uint32_t dropped = 0;
    uint32_t stored_after_waiting = 0;

    // Puts an event read last behind the others: for the binary file, and
    // for the text file unless it is kept in the binary file only. The
    // oldest is dropped when the room is full.
    void add(const EventRecord& event);
    bool full() const { return events.size() >= static_cast<size_t>(kRoom); }
};
