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

// The identity of a controller as its event files know it.
struct ControllerIdentity {
    static constexpr int kSerialSize = 32;
    uint8_t index = 0;
    int32_t family = 0;
    char serial[kSerialSize] = {};
};

// What the binary file made of an event.
enum class EventVerdict : uint8_t { kUnjudged, kTaken, kRefused };

// One event, with what it still lacks.
struct WaitingEvent {
    EventRecord event;
    ControllerIdentity who;
    // Read from the start of a second-series queue: it may be one stored
    // before, and is refused when older than the newest stored.
    bool may_be_stored = false;
    bool needs_binary = true;
    bool needs_text = true;
    bool needs_mail = false;
    EventVerdict verdict = EventVerdict::kUnjudged;
    // It still lacked a file when a store of that file failed.
    bool held = false;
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
    // Since the failure began: the events that waited for a file and are
    // stored, those the binary file refused as repeats, and those dropped
    // past the room while they lacked a file.
    uint32_t stored_after_waiting = 0;
    uint32_t refused = 0;
    uint32_t dropped = 0;

    // What add() dropped to make room.
    enum Dropped { kNothing, kLackedFile, kLackedMail };
    // Puts an event read last behind the others: for the binary file, and
    // for the text file unless it is kept in the binary file only. The
    // oldest is dropped when the room is full; one that lacked a file is
    // counted in dropped, one that lacked only its mail is the caller's to
    // count.
    Dropped add(const EventRecord& event, const ControllerIdentity& who, bool may_be_stored);
    bool full() const { return events.size() >= static_cast<size_t>(kRoom); }
    // The oldest waiting event lacks a file (not only its mail).
    bool oldest_lacks_file() const;
    // Marks every event that lacks a file as having waited through a
    // failure: those read after the pass's store failed, which it does not
    // try again.
    void hold_unstored();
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
// The binary file judges each event (a repeat, or older when it may be
// stored already); the text file takes what the binary file took. An event
// whose text line was written needs its mail when mail_on. Counts the
// events stored after waiting and the refused ones of a failure; those
// that lack nothing any more leave. The caller holds no lock.
StoreOutcome store_waiting_files(const char* dir, WaitingEvents& waiting, bool mail_on);

// Lets the events that lack nothing any more leave, wherever they stand.
void drop_finished(WaitingEvents& waiting);
