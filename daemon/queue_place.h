// The place in a second-series controller's event queue up to which the
// monitor has stored its events: each in both event files (or refused
// there as one they hold); an alert mail that still waits (the mail queue
// full) does not hold it back, since a stop leaves that mail unsent anyway.
// It is kept in a small file beside the event files, "wox_aen_<serial>.place",
// written as they are (a new file, synced, renamed over the old one), so
// that a start reads the queue on from there instead of from its start,
// and a clear of the alarms stays a clear. A place is the sequence number
// of an event and what tells that event apart (its time, code, severity and
// a checksum of its texts), so that a queue that moved on or numbered its
// events afresh is not taken for the same one, also when its new events
// share the old ones' second, code and severity.
#pragma once

#include <cstdint>

#include "api/ctl_types.h"

struct QueuePlace {
    bool known = false;
    uint32_t sequence = 0;
    uint32_t time = 0;
    uint16_t code = 0;
    uint8_t severity = 0;
    // A checksum of the event's parameter text and description. A place
    // file written before the checksum was kept has none (has_texts false):
    // its place is matched by the four fields above.
    bool has_texts = false;
    uint32_t texts = 0;
};

// The place of an event read.
QueuePlace place_of(const EventRecord& event);
bool same_place(const QueuePlace& a, const QueuePlace& b);
// The event is the one at the place: its four fields, and its texts when
// the place has their checksum.
bool event_at_place(const EventRecord& event, const QueuePlace& place);

// The file's text, one line: "sequence=S time=T code=C severity=V texts=X\n"
// (X the texts' checksum; a file written before has the line without it).
// format_place writes it into text (of size at least kPlaceTextSize);
// parse_place reads either form back: true with the place, false for
// anything else (missing fields, other text, numbers out of range, a
// missing line feed).
constexpr int kPlaceTextSize = 96;
void format_place(const QueuePlace& place, char* text);
bool parse_place(const char* text, int length, QueuePlace* place);

// The kept place of a controller's queue in dir: true with it; false when
// the file is missing, is not a regular file, cannot be read or holds no
// place (then the queue is read from its start).
bool read_queue_place(const char* dir, const char* serial, QueuePlace* place);
// Keeps the place: 0, or the errno of the failure (the old file stays).
[[nodiscard]] int write_queue_place(const char* dir, const char* serial, const QueuePlace& place);
