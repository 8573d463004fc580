// The event files on any bytes: the input's last byte picks the family and
// the one before it how a batch is mixed, its first 369 bytes are an event
// as a controller reports it (short inputs are padded with zeros) and the
// rest is an old event file, read both as the binary file and as the text
// file. The record and line made of the event keep their texts inside
// their fields; every old record reads back to its bytes; a merge keeps the
// new entry first and a prefix of the old file behind it, and the same
// event merged again into the binary file is refused (stored once). A batch
// of the event, variants of it and entries of the old file, each judged one
// of the ways, is merged at once and one offer at a time, and both are
// checked against the rules of one offer at a time written plainly on a
// list of records or lines: each offer's judgement and the file it leaves.
// The batch runs on the old file, and on the old file repeated up to about
// the keep limit (the event's sequence number choosing how).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/event_record.h"
#include "daemon/byte_buffer.h"
#include "daemon/event_log.h"
#include "daemon/string_builder.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kLongestLine = 14 + 1 + 11 + 1 + kAenLineMessage + 1;

bool all_zero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

void check_texts(const AenRecord& record, size_t* parameter_length, size_t* message_length)
{
    char parameter[kAenTextAreaSize + 1], message[kAenTextAreaSize + 1];
    const bool has_message = aen_record_texts(record, parameter, message);
    *parameter_length = std::strlen(parameter);
    *message_length = std::strlen(message);
    FUZZ_CHECK(*parameter_length <= size_t(kAenTextAreaSize));
    FUZZ_CHECK(std::memcmp(parameter, record.text, *parameter_length) == 0);
    FUZZ_CHECK(has_message == (*message_length > 0));
    if (*message_length > 0) {
        FUZZ_CHECK(*parameter_length + 1 + *message_length <= size_t(kAenTextAreaSize));
        FUZZ_CHECK(std::memcmp(message, record.text + *parameter_length + 1, *message_length) == 0);
    }
}

void check_binary(const uint8_t* old, size_t old_length, const AenRecord& record, int message_length)
{
    const size_t records = old_length / kAenRecordSize;
    for (size_t i = 0; i < records && i < 64; ++i) {
        AenRecord held;
        decode_aen_record(old + i * kAenRecordSize, &held);
        uint8_t again[kAenRecordSize];
        encode_aen_record(held, again);
        FUZZ_CHECK(std::memcmp(again, old + i * kAenRecordSize, kAenRecordSize) == 0);
        size_t p, m;
        check_texts(held, &p, &m);
    }

    uint8_t head[kAenRecordSize];
    encode_aen_record(record, head);
    AenOffer offer;
    offer.record = record;
    offer.message_length = message_length;
    offer.judgement = AenJudgement::kReadAgain;
    ByteBuffer out;
    uint8_t refused = 0;
    if (merge_aen_records(old, old_length, &offer, 1, &refused, out) != 1) return;
    FUZZ_CHECK(out.length() % kAenRecordSize == 0 && out.length() >= kAenRecordSize);
    const size_t kept = size_t(out.length()) / kAenRecordSize - 1;
    FUZZ_CHECK(kept <= records);
    FUZZ_CHECK(std::memcmp(out.data(), head, kAenRecordSize) == 0);
    if (kept > 0)
        FUZZ_CHECK(std::memcmp(out.data() + kAenRecordSize, old, kept * kAenRecordSize) == 0);

    ByteBuffer twice;
    FUZZ_CHECK(merge_aen_records(out.data(), size_t(out.length()), &offer, 1, &refused, twice) == 0);
    FUZZ_CHECK(refused == 1);
}

void check_text(const char* old, size_t old_length, const EventRecord& event, int family)
{
    StringBuilder line;
    format_aen_line(event, family, line);
    const std::string text(line.c_str(), size_t(line.length()));
    FUZZ_CHECK(!text.empty() && text.size() <= kLongestLine);
    FUZZ_CHECK(text.find('\n') == text.size() - 1 && text.find('\r') == std::string::npos);

    StringBuilder out;
    const AenLineOffer offer = {line.c_str(), AenJudgement::kTaken};
    uint8_t refused = 9;
    FUZZ_CHECK(merge_aen_lines(old, old_length, &offer, 1, &refused, out) == 1 && refused == 0);
    const std::string merged(out.c_str(), size_t(out.length()));
    FUZZ_CHECK(merged.compare(0, text.size(), text) == 0);
    size_t kept = merged.size() - text.size();
    if (kept > 0 && merged.back() == '\n' && (kept > old_length || old[kept - 1] != '\n'))
        kept--;  // the end given to a last line cut short
    FUZZ_CHECK(kept <= old_length);
    FUZZ_CHECK(std::memcmp(merged.data() + text.size(), old, kept) == 0);

    // Read again, it is held now.
    StringBuilder again;
    const AenLineOffer read_again = {line.c_str(), AenJudgement::kReadAgain};
    FUZZ_CHECK(merge_aen_lines(merged.data(), merged.size(), &read_again, 1, &refused, again) == 0);
    FUZZ_CHECK(refused == 1);
}

// --- The rules of one offer at a time, written plainly on a list of the
// file's records or lines, newest first, to check the merges against. They
// share nothing with the merges but the record's encoding.

// Records kept beyond the new one and the run of its time, and the line
// length from which a text line is an event's (and may stand in a run).
constexpr size_t kKept = kAenKeptRecords;
constexpr size_t kShortestEventLine = 10;
constexpr size_t kTimeDigits = 14;

// The whole records of a binary file; a trailing partial one is none.
std::vector<AenRecord> plain_records(const std::string& file)
{
    std::vector<AenRecord> records(file.size() / kAenRecordSize);
    for (size_t k = 0; k < records.size(); ++k)
        decode_aen_record(reinterpret_cast<const uint8_t*>(file.data()) + k * kAenRecordSize,
                          &records[k]);
    return records;
}

std::string joined(const std::vector<AenRecord>& records)
{
    std::string file(records.size() * kAenRecordSize, '\0');
    for (size_t k = 0; k < records.size(); ++k)
        encode_aen_record(records[k], reinterpret_cast<uint8_t*>(file.data()) + k * kAenRecordSize);
    return file;
}

// The whole record but the controller index is the same.
bool identical(const AenRecord& a, const AenRecord& b)
{
    return a.time == b.time && a.severity == b.severity && a.category == b.category &&
           a.code == b.code && std::memcmp(a.text, b.text, kAenTextAreaSize) == 0;
}

// The offer repeats the held record: the same time, code and severity, and
// at the offer's message position (behind its parameter's NUL) the held
// text area has the offer's message and a NUL behind it, as far as the
// area reaches.
bool repeats(const AenOffer& offer, const AenRecord& held)
{
    const AenRecord& record = offer.record;
    if (held.time != record.time || held.code != record.code || held.severity != record.severity)
        return false;
    const size_t at = strnlen(reinterpret_cast<const char*>(record.text), kAenTextAreaSize) + 1;
    const size_t end = at + size_t(offer.message_length < 0 ? 0 : offer.message_length);
    for (size_t i = at; i < end && i < size_t(kAenTextAreaSize); ++i)
        if (held.text[i] != record.text[i]) return false;
    return end >= size_t(kAenTextAreaSize) || held.text[end] == 0;
}

bool refuses_record(const std::vector<AenRecord>& file, const AenOffer& offer)
{
    switch (offer.judgement) {
    case AenJudgement::kRepeat:
        // Among the records of its time at the head.
        for (const AenRecord& held : file) {
            if (held.time != offer.record.time) return false;
            if (repeats(offer, held)) return true;
        }
        return false;
    case AenJudgement::kReadAgain:
        for (const AenRecord& held : file)
            if (identical(held, offer.record)) return true;
        return false;
    case AenJudgement::kTaken: return false;
    }
    return false;
}

// The new record first, then the records of its time at the head, then at
// most kKept more.
void put_record_first(std::vector<AenRecord>& file, const AenRecord& record)
{
    size_t run = 0;
    while (run < file.size() && file[run].time == record.time) ++run;
    file.resize(std::min(file.size(), run + kKept));
    file.insert(file.begin(), record);
}

// The lines of a text file as they stand, each with its line feed but the
// last, which may have none.
std::vector<std::string> plain_lines(const std::string& file)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : file) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string_view without_feed(std::string_view line)
{
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// A line's time: its first blank-separated word.
std::string_view time_of(std::string_view line)
{
    return line.substr(0, line.find_first_of(" \n"));
}

// The pieces of 127 characters a line counts for, its line feed included.
size_t pieces_of_line(const std::string& line)
{
    return (line.size() + kAenLinePiece - 1) / kAenLinePiece;
}

bool refuses_line(const std::vector<std::string>& file, const AenLineOffer& offer)
{
    if (offer.judgement != AenJudgement::kReadAgain) return false;
    for (const std::string& held : file)
        if (without_feed(held) == without_feed(offer.line)) return true;
    return false;
}

// The new line first, then the event lines of its time at the head, then
// whole lines while fewer than kKept pieces are counted; every line ends in
// a line feed.
void put_line_first(std::vector<std::string>& file, const std::string& line)
{
    size_t at = 0;
    while (at < file.size() && file[at].size() >= kShortestEventLine &&
           time_of(file[at]) == time_of(line))
        ++at;
    for (size_t counted = 0; counted < kKept && at < file.size(); ++at)
        counted += pieces_of_line(file[at]);
    file.resize(at);
    file.insert(file.begin(), line);
    for (std::string& kept : file)
        if (kept.back() != '\n') kept += '\n';
}

// --- The merges against those rules.

std::string bytes_of(const ByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), size_t(buffer.length()));
}

// The offers merged one at a time, each into the file the rules left
// before it, and all at once into the old file: each judgement and each
// file as the rules have them. A merge that takes nothing leaves its
// output alone.
void compare_records(const std::string& old, const std::vector<AenOffer>& offers)
{
    std::vector<AenRecord> plain = plain_records(old);
    std::vector<uint8_t> refused(offers.size());
    std::vector<std::string> files;  // the file after each offer
    std::string file = old;
    for (size_t k = 0; k < offers.size(); ++k) {
        refused[k] = refuses_record(plain, offers[k]) ? 1 : 0;
        if (refused[k] == 0) {
            put_record_first(plain, offers[k].record);
            file = joined(plain);
        }
        files.push_back(file);
    }
    const std::string untouched = "untouched";
    ByteBuffer all;
    all.append(reinterpret_cast<const uint8_t*>(untouched.data()), int(untouched.size()));
    std::vector<uint8_t> at_once(offers.size(), 9);
    const long taken =
        merge_aen_records(reinterpret_cast<const uint8_t*>(old.data()), old.size(), offers.data(),
                          offers.size(), at_once.data(), all);
    FUZZ_CHECK(at_once == refused);
    FUZZ_CHECK(taken == long(std::count(refused.begin(), refused.end(), 0)));
    FUZZ_CHECK(bytes_of(all) == (taken > 0 ? file : untouched));

    // One at a time.
    for (size_t k = 0; k < offers.size(); ++k) {
        const std::string& before = k == 0 ? old : files[k - 1];
        ByteBuffer one;
        uint8_t one_refused = 9;
        const long took = merge_aen_records(reinterpret_cast<const uint8_t*>(before.data()),
                                            before.size(), &offers[k], 1, &one_refused, one);
        FUZZ_CHECK(one_refused == refused[k] && took == 1 - long(refused[k]));
        if (took == 1) FUZZ_CHECK(bytes_of(one) == files[k]);
    }
}

void compare_lines(const std::string& old, const std::vector<AenLineOffer>& offers)
{
    std::vector<std::string> plain = plain_lines(old);
    std::vector<uint8_t> refused(offers.size());
    std::vector<std::string> files;  // the file after each offer
    std::string file = old;
    for (size_t k = 0; k < offers.size(); ++k) {
        refused[k] = refuses_line(plain, offers[k]) ? 1 : 0;
        if (refused[k] == 0) {
            put_line_first(plain, offers[k].line);
            file.clear();
            for (const std::string& line : plain) file += line;
        }
        files.push_back(file);
    }
    StringBuilder all;
    all.append("untouched");
    std::vector<uint8_t> at_once(offers.size(), 9);
    const long taken = merge_aen_lines(old.data(), old.size(), offers.data(), offers.size(),
                                       at_once.data(), all);
    FUZZ_CHECK(at_once == refused);
    FUZZ_CHECK(taken == long(std::count(refused.begin(), refused.end(), 0)));
    FUZZ_CHECK(std::string(all.c_str(), size_t(all.length())) == (taken > 0 ? file : "untouched"));

    // One at a time.
    for (size_t k = 0; k < offers.size(); ++k) {
        const std::string& before = k == 0 ? old : files[k - 1];
        StringBuilder one;
        uint8_t one_refused = 9;
        const long took =
            merge_aen_lines(before.data(), before.size(), &offers[k], 1, &one_refused, one);
        FUZZ_CHECK(one_refused == refused[k] && took == 1 - long(refused[k]));
        if (took == 1) FUZZ_CHECK(std::string(one.c_str(), size_t(one.length())) == files[k]);
    }
}

// The batch: up to 8 offers, the bits of mix choosing for each the event or
// a record of the old file (from the head for the even offers, from the
// deepest for the odd ones), a time moved or not, and how it is judged.
std::vector<AenOffer> record_batch(const std::string& old, const AenRecord& record,
                                   int message_length, unsigned mix)
{
    std::vector<AenOffer> offers;
    const size_t records = old.size() / kAenRecordSize;
    const size_t count = 1 + mix % 8;
    for (size_t j = 0; j < count; ++j) {
        AenOffer offer;
        offer.record = record;
        offer.message_length = message_length;
        if ((mix >> (j % 8)) & 1 && records > 0) {
            const size_t at = j % 2 == 0 ? j % records : records - 1 - j % records;
            decode_aen_record(reinterpret_cast<const uint8_t*>(old.data()) + at * kAenRecordSize,
                              &offer.record);
            char parameter[kAenTextAreaSize + 1], message[kAenTextAreaSize + 1];
            aen_record_texts(offer.record, parameter, message);
            offer.message_length = int(std::strlen(message));
        }
        if ((mix >> ((j + 3) % 8)) & 1) offer.record.time += j;
        offer.judgement = static_cast<AenJudgement>((mix + j) % 3);
        offers.push_back(offer);
    }
    return offers;
}

// Whether the daemon could have written the line: no NUL in it, and a
// first word no longer than a time (14 digits). The rules give a longer
// first word no time, so no offer of the daemon's own has one.
bool daemon_line(std::string_view line)
{
    return line.find('\0') == std::string_view::npos && time_of(line).size() <= kTimeDigits;
}

// The text file's batch, the same way: the event's line or the old file's
// next line (given its line feed), read again or taken. An old line that
// the daemon could not have written is offered as the event's line.
std::vector<std::string> line_batch(const std::string& old, const std::string& line, unsigned mix)
{
    std::vector<std::string> lines;
    const std::vector<std::string> old_lines = plain_lines(old);
    for (size_t next = 0, j = 0; j < 1 + mix % 8; ++j) {
        lines.push_back(line);
        if ((mix >> (j % 8)) & 1 && next < old_lines.size() && daemon_line(old_lines[next]))
            lines.back() = old_lines[next];
        if ((mix >> (j % 8)) & 1) ++next;
        if (lines.back().back() != '\n') lines.back() += '\n';
    }
    return lines;
}

void check_line_batch(const std::string& old, const std::string& line, unsigned mix)
{
    const std::vector<std::string> lines = line_batch(old, line, mix);
    std::vector<AenLineOffer> offers;
    for (size_t j = 0; j < lines.size(); ++j) {
        const bool read_again = (mix + j) % 2 == 0;
        offers.push_back(
            {lines[j].c_str(), read_again ? AenJudgement::kReadAgain : AenJudgement::kTaken});
    }
    compare_lines(old, offers);
}

// The old file's records, or its lines (each given its line feed), over and
// over up to about what a file keeps (kKept - 8 to kKept + 7 records or
// pieces, by choice % 16), so that a batch meets the cut at the keep limit,
// and, with entries of one time, a run at the head longer than the limit.
// With choice & 16 each copy of the records is a second older than the one
// above it, so that the records cut are held nowhere else. Empty when the
// old file has none.
std::string tiled_records(const std::string& old, unsigned choice)
{
    std::vector<AenRecord> records = plain_records(old);
    std::vector<AenRecord> tiled;
    for (size_t k = 0; !records.empty() && k < kKept - 8 + choice % 16; ++k) {
        tiled.push_back(records[k % records.size()]);
        if (choice & 16) tiled.back().time -= k / records.size();
    }
    return joined(tiled);
}

std::string tiled_lines(const std::string& old, unsigned choice)
{
    std::vector<std::string> lines = plain_lines(old);
    for (std::string& line : lines)
        if (line.back() != '\n') line += '\n';
    std::string tiled;
    for (size_t k = 0, pieces = 0; !lines.empty() && pieces < kKept - 8 + choice % 16; ++k) {
        tiled += lines[k % lines.size()];
        pieces += pieces_of_line(lines[k % lines.size()]);
    }
    return tiled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const int family = in.integral_in_range<int>(0, 9);
    const unsigned mix = in.integral<uint8_t>();
    const std::string rest = in.remaining_string();

    EventRecord event;
    std::memset(&event, 0, sizeof event);
    const size_t taken = rest.size() < sizeof event ? rest.size() : sizeof event;
    std::memcpy(&event, rest.data(), taken);
    // The old file in a buffer of exactly its size, so a read past it is seen.
    const size_t old_length = rest.size() - taken;
    std::unique_ptr<uint8_t[]> old(new uint8_t[old_length]);
    std::memcpy(old.get(), rest.data() + taken, old_length);

    AenRecord record;
    int message_length = -1;
    build_aen_record(3, event, family, &record, &message_length);
    FUZZ_CHECK(record.category == (family <= kLastFirstSeriesFamily ? 15u : 4u));
    FUZZ_CHECK(record.time == event.time && record.code == event.code);
    size_t parameter = 0, message = 0;
    check_texts(record, &parameter, &message);
    FUZZ_CHECK(parameter <= 127 && parameter <= event.parameter_length);
    FUZZ_CHECK(std::memcmp(record.text, event.parameter, parameter) == 0);
    FUZZ_CHECK(message_length >= 0 && size_t(message_length) == message);
    FUZZ_CHECK(message <= event.description_length);
    FUZZ_CHECK(std::memcmp(record.text + parameter + 1, event.description, message) == 0);
    const size_t used = parameter + 1 + message;
    FUZZ_CHECK(all_zero(record.text + used, kAenTextAreaSize - used));

    check_binary(old.get(), old_length, record, message_length);
    check_text(reinterpret_cast<const char*>(old.get()), old_length, event, family);

    StringBuilder line;
    format_aen_line(event, family, line);
    const std::string old_file(reinterpret_cast<const char*>(old.get()), old_length);
    compare_records(old_file, record_batch(old_file, record, message_length, mix));
    check_line_batch(old_file, line.c_str(), mix);
    // The same on files at the keep limit, the event's sequence number (no
    // part of its record or line) choosing how near.
    const std::string records = tiled_records(old_file, event.sequence);
    if (!records.empty())
        compare_records(records, record_batch(records, record, message_length, mix));
    const std::string lines = tiled_lines(old_file, event.sequence);
    if (!lines.empty()) check_line_batch(lines, line.c_str(), mix);
    return 0;
}
