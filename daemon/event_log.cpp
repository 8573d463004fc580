#include "daemon/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "daemon/byte_buffer.h"
#include "daemon/string_builder.h"
#include "daemon/temp_files.h"

namespace {

// Offsets of the record's fields.
constexpr int kIndexAt = 0;
constexpr int kTimeAt = 4;
constexpr int kSeverityAt = 12;
constexpr int kCategoryAt = 13;
constexpr int kCodeAt = 17;
constexpr int kTextAt = 21;
static_assert(kTextAt + kAenTextAreaSize == kAenRecordSize);

constexpr int kParameterKept = 127;
constexpr uint32_t kFirstSeriesTexts = 15;
constexpr uint32_t kSeriesTexts = 4;

// What a rewrite reads of an old file at most: far more than the records
// and lines it keeps.
constexpr long kReadLimit = 16L << 20;

constexpr int kTimeDigits = 14;
constexpr int kShortestEventLine = 10;

const char* const kSeverityWords[] = {"UNKNOWN", "ERROR", "WARNING", "INFORMATION"};

void store_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t load_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

const char* severity_word(int severity) {
    return severity >= 1 && severity <= 3 ? kSeverityWords[severity] : kSeverityWords[0];
}

// Why a node is not read as an event file: 0 for a regular file, EISDIR,
// or kNotRegularFile (a symbolic link, a named pipe, a device, ...).
int not_regular_reason(const struct stat& about) {
    if (S_ISREG(about.st_mode)) return 0;
    return S_ISDIR(about.st_mode) ? EISDIR : kNotRegularFile;
}

// Opens a regular file for reading into fd: 0, also for a file that does
// not exist (fd -1); else why not: kNotRegularFile, EISDIR (see
// not_regular_reason), or another errno value. What is in the file's place
// is looked at first, without following a link, and only a regular file is
// opened (the open of a device can act on it); the open follows no link,
// does not block (a named pipe put there meanwhile), and is kept only when
// it reached the file looked at.
int open_regular(const char* path, int* fd) {
    *fd = -1;
    struct stat looked;
    if (lstat(path, &looked) != 0) return errno == ENOENT ? 0 : errno;
    if (int reason = not_regular_reason(looked); reason != 0) return reason;
    *fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0) {
        if (errno == ENOENT) return 0;
        // A symbolic link put in the file's place meanwhile.
        return errno == ELOOP ? kNotRegularFile : errno;
    }
    struct stat opened;
    int result = 0;
    if (fstat(*fd, &opened) != 0)
        result = errno;
    else if ((result = not_regular_reason(opened)) == 0 &&
             (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino))
        result = kNotRegularFile;  // another file put in its place meanwhile
    if (result != 0) {
        ::close(*fd);
        *fd = -1;
    }
    return result;
}

// The whole file, at most kReadLimit bytes, into out: 0, also for a file
// that does not exist (empty); else why it is not read (open_regular, or
// the errno of a failed read).
int read_whole_file(const char* path, ByteBuffer& out) {
    out.clear();
    int fd;
    int result = open_regular(path, &fd);
    if (fd < 0) return result;
    unsigned char chunk[65536];
    while (out.length() < kReadLimit) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            result = errno;
            break;
        }
        if (out.append(chunk, static_cast<int>(n)) != 0) {
            result = ENOMEM;
            break;
        }
    }
    ::close(fd);
    if (result != 0) out.clear();
    return result;
}

// The first blank-separated word of a line, at most kTimeDigits + 1
// characters of it (enough to compare with a time).
void time_word(const char* line, size_t length, char* word) {
    size_t n = 0;
    while (n < length && n < kTimeDigits + 1 && line[n] != ' ' && line[n] != '\n') n++;
    std::memcpy(word, line, n);
    word[n] = '\0';
}

// The pieces of kAenLinePiece characters a line of length characters (its
// line feed included) is read as.
int pieces_of(size_t length) {
    return static_cast<int>((length + kAenLinePiece - 1) / kAenLinePiece);
}

}  // namespace

void encode_aen_record(const AenRecord& record, uint8_t* out) {
    store_le(out + kIndexAt, record.controller_index, 4);
    store_le(out + kTimeAt, record.time, 8);
    out[kSeverityAt] = record.severity;
    store_le(out + kCategoryAt, record.category, 4);
    store_le(out + kCodeAt, record.code, 4);
    std::memcpy(out + kTextAt, record.text, kAenTextAreaSize);
}

void decode_aen_record(const uint8_t* in, AenRecord* record) {
    record->controller_index = static_cast<uint32_t>(load_le(in + kIndexAt, 4));
    record->time = load_le(in + kTimeAt, 8);
    record->severity = in[kSeverityAt];
    record->category = static_cast<uint32_t>(load_le(in + kCategoryAt, 4));
    record->code = static_cast<uint32_t>(load_le(in + kCodeAt, 4));
    std::memcpy(record->text, in + kTextAt, kAenTextAreaSize);
}

bool aen_record_texts(const AenRecord& record, char* parameter, char* message) {
    const char* area = reinterpret_cast<const char*>(record.text);
    size_t parameter_length = strnlen(area, kAenTextAreaSize);
    std::memcpy(parameter, area, parameter_length);
    parameter[parameter_length] = '\0';
    message[0] = '\0';
    size_t at = parameter_length + 1;
    if (at >= kAenTextAreaSize) return false;
    size_t message_length = strnlen(area + at, kAenTextAreaSize - at);
    std::memcpy(message, area + at, message_length);
    message[message_length] = '\0';
    return message_length > 0;
}

void build_aen_record(int controller_index, const EventRecord& event, int family, AenRecord* record,
                      int* message_length) {
    std::memset(record, 0, sizeof *record);
    record->controller_index = static_cast<uint32_t>(controller_index);
    record->time = event.time;
    record->severity = event.severity;
    record->category = family <= kLastFirstSeriesFamily ? kFirstSeriesTexts : kSeriesTexts;
    record->code = event.code;

    // The length bytes are the controller's word; the texts are taken no
    // further than their fields and their NULs.
    int parameter = event.parameter_length;
    int in_field = static_cast<int>(strnlen(event.parameter, sizeof event.parameter));
    if (parameter > in_field) parameter = in_field;
    if (parameter > kParameterKept) parameter = kParameterKept;
    int message = event.description_length;
    in_field = static_cast<int>(strnlen(event.description, sizeof event.description));
    if (message > in_field) message = in_field;
    if (parameter + message + 2 > kAenTextAreaSize) message = kAenTextAreaSize - 2 - parameter;
    if (message < 0) message = 0;
    std::memcpy(record->text, event.parameter, static_cast<size_t>(parameter));
    std::memcpy(record->text + parameter + 1, event.description, static_cast<size_t>(message));
    *message_length = message;
}

long merge_aen_records(const uint8_t* old, size_t old_length, const AenOffer* offers, size_t count,
                       uint8_t* refused, ByteBuffer& out) {
    const size_t records = old_length / kAenRecordSize;
    // Every record as it comes to the head of the file: the old ones from
    // the deepest up, then the offers taken, in turn. The file at each
    // step is a window of them, [low, high]: what the cut behind the
    // newest, its run and kAenKeptRecords more keeps.
    std::vector<size_t> taken;
    taken.reserve(count);
    auto record_at = [&](size_t at, AenRecord* record) {
        if (at < records)
            decode_aen_record(old + (records - 1 - at) * kAenRecordSize, record);
        else
            *record = offers[taken[at - records]].record;
    };
    auto time_at = [&](size_t at) -> uint64_t {
        if (at < records) return load_le(old + (records - 1 - at) * kAenRecordSize + kTimeAt, 8);
        return offers[taken[at - records]].record.time;
    };
    // The window's records by time, latest first, ties in the order they
    // came: its front is the newest record wherever it stands (a clock that
    // went back puts older events at the head).
    std::deque<size_t> latest;
    auto arrive = [&](size_t at) {
        while (!latest.empty() && time_at(latest.back()) < time_at(at)) latest.pop_back();
        latest.push_back(at);
    };
    for (size_t at = 0; at < records; at++) arrive(at);
    size_t low = 0;
    size_t high = records;  // one past the head
    // The run of records of the head's time.
    size_t head_run = 0;
    while (head_run < records && time_at(records - 1 - head_run) == time_at(records - 1)) head_run++;

    for (size_t k = 0; k < count; k++) {
        const AenOffer& offer = offers[k];
        const AenRecord& record = offer.record;
        refused[k] = 0;
        if (offer.judgement != AenJudgement::kTaken) {
            // The parameter is at most 127 bytes: its NUL is inside the area.
            const size_t message_at =
                strnlen(reinterpret_cast<const char*>(record.text), kAenTextAreaSize) + 1;
            // A repeat holds the same message and no more: the NUL behind it
            // is compared too (where the area has room for one), or "Port #2"
            // would pass for a repeat of "Port #25".
            size_t compared = static_cast<size_t>(offer.message_length) + 1;
            if (message_at + compared > kAenTextAreaSize) compared = kAenTextAreaSize - message_at;
            auto repeats = [&](size_t at) {
                AenRecord held;
                record_at(at, &held);
                return held.code == record.code && held.severity == record.severity &&
                       std::memcmp(held.text + message_at, record.text + message_at, compared) == 0;
            };
            // The records of the event's time at the head.
            for (size_t at = high; at > low && time_at(at - 1) == record.time; at--) {
                if (repeats(at - 1)) {
                    refused[k] = 1;
                    break;
                }
            }
            // Read again from the start of its queue: stored already when it
            // is older than the newest record, or repeats one of that time.
            if (refused[k] == 0 && offer.judgement == AenJudgement::kRepeatOrOlder &&
                !latest.empty()) {
                const uint64_t newest = time_at(latest.front());
                if (newest > record.time) refused[k] = 1;
                for (size_t j = 0; refused[k] == 0 && newest == record.time && j < latest.size() &&
                                   time_at(latest[j]) == newest;
                     j++)
                    if (repeats(latest[j])) refused[k] = 1;
            }
        }
        if (refused[k] != 0) continue;
        // Put first, and the file cut behind it.
        const size_t run = high > low && time_at(high - 1) == record.time ? head_run : 0;
        taken.push_back(k);
        arrive(high);
        high++;
        head_run = run + 1;
        const size_t kept = 1 + run + kAenKeptRecords;
        if (high - low > kept) low = high - kept;
        while (!latest.empty() && latest.front() < low) latest.pop_front();
    }
    if (taken.empty()) return 0;

    out.clear();
    uint8_t bytes[kAenRecordSize];
    size_t at = high;
    for (; at > low && at > records; at--) {
        encode_aen_record(offers[taken[at - 1 - records]].record, bytes);
        if (out.append(bytes, kAenRecordSize) != 0) return -1;
    }
    // The old records kept are a prefix of the old file.
    if (at > low &&
        out.append(old, static_cast<int>((at - low) * kAenRecordSize)) != 0)
        return -1;
    return static_cast<long>(taken.size());
}

void format_aen_line(const EventRecord& event, int family, StringBuilder& line) {
    line.clear();
    time_t when = static_cast<time_t>(event.time);
    struct tm parts;
    bool broken = event_times_in_utc(family) ? gmtime_r(&when, &parts) != nullptr
                                             : localtime_r(&when, &parts) != nullptr;
    char stamp[32] = "";
    if (!broken || std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &parts) == 0) stamp[0] = '\0';
    line.append(stamp).append(" ").append(severity_word(event.severity)).append(" ");
    char message[kAenLineMessage + 1];
    size_t n = strnlen(event.description, sizeof event.description);
    if (n > kAenLineMessage) n = kAenLineMessage;
    for (size_t i = 0; i < n; i++) {
        char c = event.description[i];
        message[i] = c == '\r' || c == '\n' ? ' ' : c;
    }
    message[n] = '\0';
    line.append(message).append("\n");
}

void merge_aen_lines(const char* old, size_t old_length, const char* const* lines, size_t count,
                     StringBuilder& out) {
    out.clear();
    if (count == 0) return;
    const char* newest = lines[count - 1];
    char newest_time[kTimeDigits + 2];
    time_word(newest, std::strlen(newest), newest_time);
    out.append(newest);

    // Behind the newest line: the lines of its time at the head (not
    // counted), then whole lines while fewer than kAenKeptRecords pieces
    // are counted; the new lines first, then a prefix of the old ones.
    bool head = true;
    int pieces = 0;
    // Counts one line; false once no more is kept.
    auto keep = [&](const char* start, size_t length) {
        if (pieces >= kAenKeptRecords) return false;
        if (head && length >= kShortestEventLine) {
            char time[kTimeDigits + 2];
            time_word(start, length, time);
            if (std::strcmp(time, newest_time) == 0) return true;
        }
        head = false;
        pieces += pieces_of(length);
        return true;
    };
    for (size_t k = count - 1; k-- > 0;) {
        if (!keep(lines[k], std::strlen(lines[k]))) return;
        out.append(lines[k]);
    }
    size_t kept = 0;
    while (kept < old_length) {
        const char* start = old + kept;
        const char* feed = static_cast<const char*>(std::memchr(start, '\n', old_length - kept));
        size_t length = feed != nullptr ? static_cast<size_t>(feed - start) + 1 : old_length - kept;
        if (!keep(start, length)) break;
        kept += length;
    }
    if (kept > 0) {
        const int at = out.length();
        out.grow(static_cast<unsigned>(kept));
        std::memcpy(const_cast<char*>(out.c_str()) + at, old, kept);
        // A last line cut short by whatever wrote it before gets its end.
        if (old[kept - 1] != '\n') out.append("\n");
    }
}

void event_file_path(const char* dir, const char* serial, const char* suffix, StringBuilder& path) {
    path.clear();
    path.append(dir).append("/wox_aen_");
    int at = path.length();
    size_t n = strnlen(serial, 64);
    path.grow(static_cast<unsigned>(n));
    char* name = const_cast<char*>(path.c_str()) + at;
    for (size_t i = 0; i < n; i++) {
        char c = serial[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || (c == '.' && i > 0);
        name[i] = plain ? c : '_';
    }
    path.append(suffix);
}

std::mutex& event_file_lock() {
    static std::mutex lock;
    return lock;
}

std::FILE* open_event_file(const char* path) {
    int fd;
    open_regular(path, &fd);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

const char* event_file_reason(int error, char* buffer, size_t size) {
    if (error == kNotRegularFile) {
        std::snprintf(buffer, size, "not a regular file");
        return buffer;
    }
    return strerror_r(error, buffer, size);
}

void read_event_files(const char* dir, const char* serial, EventFiles& files) {
    StringBuilder path;
    event_file_path(dir, serial, ".bin", path);
    files.binary_error = read_whole_file(path.c_str(), files.binary);
    event_file_path(dir, serial, ".txt", path);
    files.text_error = read_whole_file(path.c_str(), files.text);
    files.binary_changed = false;
    files.text_changed = false;
}

int write_event_files(const char* dir, const char* serial, const EventFiles& files, int* error) {
    StringBuilder path;
    int failed = 0;
    if (error != nullptr) *error = 0;
    // A file whose directory could not be synced is in place all the same.
    const struct {
        bool changed;
        const char* suffix;
        const ByteBuffer& content;
        int flag;
    } writes[] = {{files.binary_changed, ".bin", files.binary, kBinaryNotWritten},
                  {files.text_changed, ".txt", files.text, kTextNotWritten}};
    for (const auto& w : writes) {
        if (!w.changed) continue;
        event_file_path(dir, serial, w.suffix, path);
        const int result =
            replace_file_contents(path.c_str(), w.content.data(), w.content.length(), true);
        if (result == kReplaced || result == kReplaceDirUnsynced) continue;
        if (error != nullptr && failed == 0) *error = errno;
        failed |= w.flag;
    }
    return failed;
}

int clear_event_files(const char* dir, const char* serial) {
    StringBuilder binary, text;
    event_file_path(dir, serial, ".bin", binary);
    event_file_path(dir, serial, ".txt", text);
    std::lock_guard<std::mutex> hold(event_file_lock());
    // A clear is asked for by a page: it is on the disk when answered. What
    // is not a regular file is not the daemon's to replace.
    int failed = 0;
    for (const StringBuilder* path : {&binary, &text}) {
        struct stat about;
        if (lstat(path->c_str(), &about) == 0 && !S_ISREG(about.st_mode))
            failed = 1;
        else if (replace_file_contents(path->c_str(), "", 0, true) != kReplaced)
            failed = 1;
    }
    return failed;
}
