#include "daemon/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "daemon/byte_buffer.h"
#include "daemon/head_window.h"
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

// Opens a regular file for reading into fd: 0, also for a file that does
// not exist (fd -1); else why not: kNotRegularFile, EISDIR, or another
// errno value. What stands at the path is looked at before it is opened
// (the open of a device can act on it), opened without following a link
// and without blocking (something swapped in meanwhile), and looked at
// again: the same regular file.
int open_regular(const char* path, int* fd) {
    *fd = -1;
    struct stat named;
    if (::lstat(path, &named) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(named.st_mode)) return EISDIR;
    if (!S_ISREG(named.st_mode)) return kNotRegularFile;
    *fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0) {
        if (errno == ENOENT) return 0;
        // A symbolic link in the file's place.
        if (errno == ELOOP) return kNotRegularFile;
        return errno;
    }
    struct stat opened;
    int result = 0;
    if (fstat(*fd, &opened) != 0)
        result = errno;
    else if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
             opened.st_ino != named.st_ino)
        result = kNotRegularFile;
    if (result != 0) {
        ::close(*fd);
        *fd = -1;
    }
    return result;
}

// The first blank-separated word of a line, at most kTimeDigits + 1
// characters of it (enough to compare with a time).
std::string_view time_word(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && n < kTimeDigits + 1 && line[n] != ' ' && line[n] != '\n') n++;
    return line.substr(0, n);
}

// The pieces of kAenLinePiece characters a line of length characters (its
// line feed included) is read as.
int pieces_of(size_t length) {
    return static_cast<int>((length + kAenLinePiece - 1) / kAenLinePiece);
}

// What makes a record identical to another: all of it but the controller
// index, which tells only the slot the controller sat in.
std::string_view record_key(const uint8_t* bytes) {
    static_assert(kIndexAt == 0 && kTimeAt == 4);
    return std::string_view(reinterpret_cast<const char*>(bytes) + kTimeAt,
                            kAenRecordSize - kTimeAt);
}

// The records of a binary file as they come to its head (HeadWindow): the
// old ones from the deepest up, then the offers taken, in turn.
class RecordEntries {
  public:
    RecordEntries(const uint8_t* old, size_t records, const uint8_t* offers)
        : old_(old), records_(records), offers_(offers) {}

    const uint8_t* bytes(size_t at) const {
        return at < records_ ? old_ + (records_ - 1 - at) * kAenRecordSize
                             : offers_ + taken_[at - records_] * kAenRecordSize;
    }
    uint64_t time(size_t at) const { return load_le(bytes(at) + kTimeAt, 8); }
    bool same_time(size_t a, size_t b) const { return time(a) == time(b); }
    bool joins_run(size_t) const { return true; }
    int pieces(size_t) const { return 1; }
    std::string_view key(size_t at) const { return record_key(bytes(at)); }
    const uint8_t* offer_bytes(size_t k) const { return offers_ + k * kAenRecordSize; }
    std::string_view key_of_offer(size_t k) const { return record_key(offer_bytes(k)); }

    // Offer k comes to the head.
    void take(size_t k) { taken_.push_back(k); }
    size_t taken() const { return taken_.size(); }

  private:
    const uint8_t* old_;
    size_t records_;
    const uint8_t* offers_;
    std::vector<size_t> taken_;
};

// The lines of a text file as they come to its head (HeadWindow): the old
// ones from the deepest up, then the offers taken, in turn. A line is
// taken with its line feed; the last old one may have none.
class LineEntries {
  public:
    LineEntries(const char* old, size_t old_length, const AenLineOffer* offers)
        : old_length_(old_length), offers_(offers) {
        // The old lines from the top.
        for (size_t at = 0; at < old_length;) {
            const char* start = old + at;
            const char* feed = static_cast<const char*>(std::memchr(start, '\n', old_length - at));
            const size_t length =
                feed != nullptr ? static_cast<size_t>(feed - start) + 1 : old_length - at;
            old_lines_.emplace_back(start, length);
            at += length;
        }
    }

    size_t old_lines() const { return old_lines_.size(); }
    std::string_view text(size_t at) const {
        const size_t n = old_lines_.size();
        return at < n ? old_lines_[n - 1 - at] : std::string_view(offers_[taken_[at - n]].line);
    }
    bool same_time(size_t a, size_t b) const { return time_word(text(a)) == time_word(text(b)); }
    bool joins_run(size_t at) const { return text(at).size() >= kShortestEventLine; }
    int pieces(size_t at) const { return pieces_of(text(at).size()); }
    std::string_view key(size_t at) const { return without_feed(text(at)); }
    std::string_view key_of_offer(size_t k) const {
        return without_feed(std::string_view(offers_[k].line));
    }
    // The line of a taken offer.
    const char* line(size_t at) const { return offers_[taken_[at - old_lines_.size()]].line; }
    // The bytes of the first count old lines from the top.
    size_t old_prefix(size_t count) const {
        if (count >= old_lines_.size()) return old_length_;
        return static_cast<size_t>(old_lines_[count].data() - old_lines_[0].data());
    }

    void take(size_t k) { taken_.push_back(k); }
    size_t taken() const { return taken_.size(); }

  private:
    static std::string_view without_feed(std::string_view line) {
        return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    }

    size_t old_length_;
    const AenLineOffer* offers_;
    std::vector<std::string_view> old_lines_;
    std::vector<size_t> taken_;
};

template <class Offer>
bool any_read_again(const Offer* offers, size_t count) {
    for (size_t k = 0; k < count; k++)
        if (offers[k].judgement == AenJudgement::kReadAgain) return true;
    return false;
}

// Judges the offers in turn against the file as those before them left
// it: refused[k] is 1 where refuses(k), else 0 and offer k comes first.
template <class Entries, class Refuses>
void put_in_turn(Entries& entries, HeadWindow<Entries>& window, size_t count, uint8_t* refused,
                 Refuses refuses) {
    for (size_t k = 0; k < count; k++) {
        refused[k] = refuses(k) ? 1 : 0;
        if (refused[k] != 0) continue;
        entries.take(k);
        window.put();
    }
}

// The offer repeats a record of its time at the head of the file: the same
// code, severity and message, and no more (the NUL behind the message is
// compared too, where the area has room for one, or "Port #2" would pass
// for a repeat of "Port #25"). Compared as the bytes of the records.
bool repeats_at_head(const RecordEntries& entries, const HeadWindow<RecordEntries>& window,
                     const AenOffer& offer, const uint8_t* bytes) {
    // A record built of an event has its parameter's NUL inside the area;
    // one without any has no message.
    size_t message_at =
        strnlen(reinterpret_cast<const char*>(offer.record.text), kAenTextAreaSize) + 1;
    if (message_at > kAenTextAreaSize) message_at = kAenTextAreaSize;
    size_t compared = static_cast<size_t>(offer.message_length < 0 ? 0 : offer.message_length) + 1;
    if (message_at + compared > kAenTextAreaSize) compared = kAenTextAreaSize - message_at;
    const size_t text_at = kTextAt + message_at;
    for (size_t at = window.high(); at > window.low(); at--) {
        const uint8_t* held = entries.bytes(at - 1);
        if (std::memcmp(held + kTimeAt, bytes + kTimeAt, 8) != 0) break;
        if (held[kSeverityAt] == bytes[kSeverityAt] &&
            std::memcmp(held + kCodeAt, bytes + kCodeAt, 4) == 0 &&
            std::memcmp(held + text_at, bytes + text_at, compared) == 0)
            return true;
    }
    return false;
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
    // Every offer's bytes, for the look-ups and the new content.
    std::vector<uint8_t> encoded(count * kAenRecordSize);
    for (size_t k = 0; k < count; k++)
        encode_aen_record(offers[k].record, encoded.data() + k * kAenRecordSize);
    RecordEntries entries(old, records, encoded.data());
    HeadWindow<RecordEntries> window(entries, records, any_read_again(offers, count));

    put_in_turn(entries, window, count, refused, [&](size_t k) {
        switch (offers[k].judgement) {
        case AenJudgement::kRepeat:
            return repeats_at_head(entries, window, offers[k], entries.offer_bytes(k));
        case AenJudgement::kReadAgain: return window.holds(entries.key_of_offer(k));
        case AenJudgement::kTaken: break;
        }
        return false;
    });
    if (entries.taken() == 0) return 0;

    out.clear();
    size_t at = window.high();
    for (; at > window.low() && at > records; at--)
        if (out.append(entries.bytes(at - 1), kAenRecordSize) != 0) return -1;
    // The old records kept are a prefix of the old file.
    if (at > window.low() &&
        out.append(old, static_cast<int>((at - window.low()) * kAenRecordSize)) != 0)
        return -1;
    return static_cast<long>(entries.taken());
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

long merge_aen_lines(const char* old, size_t old_length, const AenLineOffer* offers, size_t count,
                     uint8_t* refused, StringBuilder& out) {
    LineEntries entries(old, old_length, offers);
    const size_t lines = entries.old_lines();
    HeadWindow<LineEntries> window(entries, lines, any_read_again(offers, count));
    put_in_turn(entries, window, count, refused, [&](size_t k) {
        return offers[k].judgement == AenJudgement::kReadAgain &&
               window.holds(entries.key_of_offer(k));
    });
    if (entries.taken() == 0) return 0;

    out.clear();
    size_t at = window.high();
    for (; at > window.low() && at > lines; at--) out.append(entries.line(at - 1));
    // The old lines kept are a prefix of the old file.
    if (at > window.low()) {
        const size_t kept = entries.old_prefix(at - window.low());
        const int end = out.length();
        out.grow(static_cast<unsigned>(kept));
        std::memcpy(const_cast<char*>(out.c_str()) + end, old, kept);
        // A last line cut short by whatever wrote it before gets its end.
        if (old[kept - 1] != '\n') out.append("\n");
    }
    return static_cast<long>(entries.taken());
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

int read_event_file(const char* path, ByteBuffer& out) {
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
    files.binary_error = read_event_file(path.c_str(), files.binary);
    event_file_path(dir, serial, ".txt", path);
    files.text_error = read_event_file(path.c_str(), files.text);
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
