// The event files of each controller, both newest first: the binary event
// file of 149-byte records that the alarms pages read, and the text event
// file of one line per event. A monitor pass reads a controller's files
// once, puts the events it read first in them in memory, one after the
// other, and writes each file that took an event once: the whole file to a
// new file, synced, renamed over the old one, and the directory synced, so
// a crash never leaves a part of a file and the events of a finished write
// outlive a power failure. How an event is judged depends on how it was
// read: one read next in its queue's order cannot have been stored before,
// and is refused only as a repeat at the head of the binary file (the text
// file and the mail follow that judgement); one read again (a queue read
// from its start, or on from the place kept at a stop) may be in a file
// already, so each file refuses it only when it holds an identical record
// or line, whatever the times say. One lock orders the monitor's rewrites
// and the alarms page's clearing of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "api/ctl_types.h"
#include "daemon/byte_buffer.h"

class StringBuilder;

// Families 3 and lower are the first series: the texts of their event
// codes are of catalogue category 15, and their event times (the host's
// time of reading) are shown as local time; later families' as UTC.
constexpr int kLastFirstSeriesFamily = 3;
inline bool event_times_in_utc(int family) { return family > kLastFirstSeriesFamily; }
// Severity of events kept in the binary event file only.
constexpr uint8_t kSeverityBinaryOnly = 4;

// --- The binary event file.
constexpr int kAenRecordSize = 149;
constexpr int kAenTextAreaSize = 128;
// Records kept behind the new one and the run of records of its time.
constexpr int kAenKeptRecords = 1000;

// One record: integers little-endian, no padding, the text area holding the
// parameter text, a NUL and the message text, zeros after them.
struct AenRecord {
    uint32_t controller_index;
    uint64_t time;  // seconds since 1970
    uint8_t severity;
    uint32_t category;  // the catalogue category of the code's text: 15 or 4
    uint32_t code;
    uint8_t text[kAenTextAreaSize];
};

void encode_aen_record(const AenRecord& record, uint8_t* out);
void decode_aen_record(const uint8_t* in, AenRecord* record);

// The parameter text of a record (up to the text area's first NUL) into
// parameter, and its message text (what follows that NUL) into message;
// both of 129 bytes. Returns true when the record holds a message: the
// parameter and its NUL end within 127 bytes and a text follows them.
bool aen_record_texts(const AenRecord& record, char* parameter, char* message);

// The record of an event read from a controller (its parameter length
// clamped to what the parameter field holds): the category by the family
// (15 for 3 and lower), the parameter text cut to 127 bytes, the message cut
// to what is left of the area. message_length gets the bytes of the message
// copied behind the parameter's NUL.
void build_aen_record(int controller_index, const EventRecord& event, int family, AenRecord* record,
                      int* message_length);

// How an event offered to a file is judged.
enum class AenJudgement : uint8_t {
    // Read next in its queue's order: refused only when it repeats a record
    // of its time at the head of the binary file (code, severity and the
    // whole message, not only its beginning).
    kRepeat,
    // Read again: it may be stored already, so it is refused when the file
    // holds an identical record (all but the controller index, the slot the
    // controller sat in) or an identical line, wherever it stands and
    // whatever its time.
    kReadAgain,
    // Taken without a look: it was judged taken before.
    kTaken,
};

// One event offered to the binary file: its record, the bytes of its
// message (build_aen_record's message_length) and how it is judged.
struct AenOffer {
    AenRecord record;
    int message_length;
    AenJudgement judgement;
};

// The binary file's new content after the offers (the oldest first), each
// judged against the file as the offers before it left it and put first
// when taken: refused[k] is set to 1 for an offer refused, 0 for one taken.
// The content is built once: the records taken, newest first, then the old
// ones (old holds old_length bytes of the file; a trailing partial record
// is dropped), cut behind the newest record, the run of records of its
// time behind it and kAenKeptRecords more, as the offers put first one by
// one would leave it. Linear in the offers and the records, but for the
// repeat check within a run of one time at the head. Returns the number of
// offers taken (out is left alone when none was), or -1 when the memory for
// the content could not be had.
long merge_aen_records(const uint8_t* old, size_t old_length, const AenOffer* offers, size_t count,
                       uint8_t* refused, ByteBuffer& out);

// --- The text event file.
// Characters of the message kept in a line, and the piece of a line that
// counts as one against the lines kept.
constexpr int kAenLineMessage = 127;
constexpr int kAenLinePiece = 127;

// "YYYYMMDDhhmmss SEVERITY message\n": the time as UTC for families above 3
// and as local time for the first series, the severity word, the message cut
// to 127 bytes with each carriage return or line feed written as a blank.
void format_aen_line(const EventRecord& event, int family, StringBuilder& line);

// One line offered to the text file, with its line feed: kReadAgain is
// refused when the file holds the same line; any other judgement takes it
// (the binary file judged its event).
struct AenLineOffer {
    const char* line;
    AenJudgement judgement;
};

// The text file's new content after the lines (the oldest first), each
// judged against the file as the lines before it left it and put first
// when taken, refused[k] set as merge_aen_records does: built once, the
// newest line, then the lines of its time behind it (not counted; an event
// line has 10 characters or more), then whole lines while fewer than
// kAenKeptRecords pieces of 127 characters are counted, as the lines put
// first one by one would leave it. A last old line cut short gets its line
// feed. Returns the number of lines taken (out is left alone when none
// was).
long merge_aen_lines(const char* old, size_t old_length, const AenLineOffer* offers, size_t count,
                     uint8_t* refused, StringBuilder& out);

// --- The files.
// "<dir>/wox_aen_<serial><suffix>", the suffix ".bin" or ".txt". Characters
// of the serial number other than letters, digits, '.', '_' and '-', and a
// leading '.', are written as '_', so the name never leaves the directory.
void event_file_path(const char* dir, const char* serial, const char* suffix, StringBuilder& path);

// The lock of every rewrite of an event file.
std::mutex& event_file_lock();

// Why an event file is neither read nor written, beside errno values: it
// is not a regular file (a named pipe, a device, a directory, a symbolic
// link), so it is never opened in a way that could block, nor replaced.
constexpr int kNotRegularFile = -1;
// The reason as a notice writes it: "not a regular file", "Is a
// directory", or the errno's text; into buffer, which it returns.
const char* event_file_reason(int error, char* buffer, size_t size);

// An event file opened for reading, or null when it is missing or is not a
// regular file (opening never blocks).
std::FILE* open_event_file(const char* path);

// The whole of a file beside the event files (16 MiB at most) into out: 0,
// also for a file that does not exist (empty); else why it is not read (an
// errno value, or kNotRegularFile) and out is empty.
int read_event_file(const char* path, ByteBuffer& out);

// A controller's two event files while a monitor pass puts events into
// them: their contents, why either could not be read, and whether an event
// went into each.
struct EventFiles {
    ByteBuffer binary;
    ByteBuffer text;
    int binary_error = 0;
    int text_error = 0;
    bool binary_changed = false;
    bool text_changed = false;
};

// Reads both event files of a controller from dir. A missing file counts
// as empty; a file that is not a regular file, or whose read fails, is
// left unread with its reason in binary_error or text_error, and is not to
// be written either (what it holds would be lost). The caller holds
// event_file_lock() from here to write_event_files.
void read_event_files(const char* dir, const char* serial, EventFiles& files);

// What write_event_files returns: 0, or the files left as they were.
enum : int { kBinaryNotWritten = 1, kTextNotWritten = 2 };

// Writes each file that took an event in place of the old one in dir,
// synced before its rename and the directory after it. Returns 0, or the
// flags above of the files that could not be written (each keeps its old
// content); error, when given, gets the errno of the first of them (0
// when both were written).
[[nodiscard]] int write_event_files(const char* dir, const char* serial, const EventFiles& files,
                                    int* error = nullptr);

// Empties both event files of a controller (creating them where missing),
// on the disk when this returns: 0 done, 1 when either could not be
// written or is not a regular file (which is left as it is).
[[nodiscard]] int clear_event_files(const char* dir, const char* serial);
