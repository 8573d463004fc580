// The events a monitor pass read from a controller that still lack a file
// or their alert mail. A full disk, an I/O error or a file that cannot be
// written keeps them here, in the order read, and a later pass stores them
// ahead of the newer ones once the files can be written again; a
// first-series controller hands out each event once, so this is the only
// copy. A full mail queue keeps the alert mails of stored events here too,
// in order, until a later pass hands them over. Each event keeps the
// identity of the controller it was read from, and is stored under it also
// while that controller cannot be identified. What waits is bounded per
// controller by what the event files keep: past that the oldest are
// dropped, and counted.
#pragma once

#include <cstdint>
#include <deque>

#include "api/ctl_types.h"
#include "daemon/event_log.h"
#include "daemon/queue_place.h"

// The identity of a controller as its event files know it.
struct ControllerIdentity {
    static constexpr int kSerialSize = 32;
    uint8_t index = 0;
    int32_t family = 0;
    char serial[kSerialSize] = {};
};

bool same_identity(const ControllerIdentity& a, const ControllerIdentity& b);

// How an event was read from its controller's queue.
enum class ReadAs : uint8_t {
    // Next in the queue's order, or from a first-series controller, which
    // hands out each event once: it cannot be in a file yet.
    kNext,
    // Again: from the start of a second-series queue (after a start, or a
    // queue that moved on or was renumbered), or on from the place kept at
    // a stop: it may be in either file already.
    kAgain,
};

// What a file made of an event.
enum class EventVerdict : uint8_t { kUnjudged, kTaken, kRefused };

// One event, with what it still lacks.
struct WaitingEvent {
    EventRecord event;
    ControllerIdentity who;
    ReadAs read_as = ReadAs::kNext;
    // The queue's place just before it: up to there the controller's events
    // are dealt with once this one leaves (unknown after a read from the
    // queue's start).
    QueuePlace before;
    bool needs_binary = true;
    bool needs_text = true;
    bool needs_mail = false;
    EventVerdict binary = EventVerdict::kUnjudged;
    EventVerdict text = EventVerdict::kUnjudged;
    // It still lacked a file when a store of that file failed.
    bool held = false;
};

// What a failure of the stores came to, since it began: the events that
// waited for a file and are stored now, those that waited and every file
// refused as one it holds, and those dropped past the room while they
// lacked a file.
struct StoreCounts {
    uint32_t stored = 0;
    uint32_t refused = 0;
    uint32_t dropped = 0;
};

// A controller's waiting events and the state of its failure.
struct WaitingEvents {
    // The most that waits: the new record and those the files keep behind it.
    static constexpr int kRoom = kAenKeptRecords + 1;

    std::deque<WaitingEvent> events;
    // A store failed and none has succeeded since: the failure is logged,
    // under the identity whose store failed.
    bool failing = false;
    ControllerIdentity failing_who;
    // A store failed in this pass: the pass tries no other.
    bool failed_this_pass = false;
    StoreCounts counts;

    // What add() dropped to make room.
    enum Dropped { kNothing, kLackedFile, kLackedMail };
    // Puts an event read last behind the others: for the binary file, and
    // for the text file unless it is kept in the binary file only. The
    // oldest is dropped when the room is full; one that lacked a file is
    // counted in counts.dropped, one that lacked only its mail is the
    // caller's to count.
    Dropped add(const EventRecord& event, const ControllerIdentity& who, ReadAs read_as,
                const QueuePlace& before = QueuePlace());
    bool full() const { return events.size() >= static_cast<size_t>(kRoom); }
    // The oldest waiting event lacks a file (not only its mail).
    bool oldest_lacks_file() const;
    // Marks every event that lacks a file as having waited through a
    // failure: those read after the pass's store failed, which it does not
    // try again.
    void hold_unstored();
    // The place up to which the events read from the controller of who are
    // in both files (or refused there), read_to being the last one read:
    // the place before the oldest of its events that still lacks a file, or
    // read_to when none does. A mail still waiting does not hold it back: a
    // stop leaves it unsent either way.
    QueuePlace dealt_with(const ControllerIdentity& who, const QueuePlace& read_to) const;
};

// What store_waiting_files did: the files not written (kBinaryNotWritten,
// kTextNotWritten, of any controller identity among the events), and the
// reason of the first of them.
struct StoreOutcome {
    // Some event lacked a file: a store was tried.
    bool tried = false;
    int failed = 0;
    // An errno value, or kNotRegularFile.
    int error = 0;
    ControllerIdentity failed_who;
};

// Puts every waiting event that lacks a file into the files of the
// controller it was read from: for each identity among them, each file
// read once, the events merged in the order read, each file written once.
// An event read next is judged by the binary file (refused as a repeat at
// its head) and the text file takes what the binary file took; one read
// again is judged by each file for itself (refused when it holds it). An
// event whose text line was taken and written needs its mail when mail_on.
// Counts what a failure came to (WaitingEvents::counts); those that lack
// nothing any more leave. The caller holds no lock.
StoreOutcome store_waiting_files(const char* dir, WaitingEvents& waiting, bool mail_on);

// Lets the events that lack nothing any more leave, wherever they stand.
void drop_finished(WaitingEvents& waiting);
