/*
 * Reduces a controller event to a place (sequence, time, code, severity and a CRC-32 of its two
 * texts), compares places, matches events against them, and keeps a place as a one-line file.
 * format_place and parse_place turn a place into that line and back. write_queue_place formats a
 * place and replaces the file through replace_file_contents; read_queue_place reads the file
 * through read_event_file and parses it. Both build the file's path from dir, serial and the
 * ".place" suffix.
 */
#include "daemon/queue_place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "daemon/byte_buffer.h"
#include "daemon/event_log.h"
#include "daemon/string_builder.h"
#include "daemon/temp_files.h"

namespace {

constexpr const char* kSuffix = ".place";

// A decimal number of the field name=, up to limit, from text at *at.
bool take_field(const char* text, int length, int* at, const char* name, uint32_t limit,
                uint32_t* value) {
    const int name_length = static_cast<int>(std::strlen(name));
    // The name must start exactly at *at; on a mismatch *at stays where it was.
    if (length - *at < name_length || std::memcmp(text + *at, name, name_length) != 0)
        return false;
    *at += name_length;
    uint64_t v = 0;
    int digits = 0;
    // At most 11 digits are read, so v stays far below uint64 overflow; any 11-digit number
    // already exceeds every limit used and fails below.
    while (*at < length && text[*at] >= '0' && text[*at] <= '9' && digits < 11) {
        v = v * 10 + static_cast<uint64_t>(text[*at] - '0');
        (*at)++;
        digits++;
    }
    // Example: "code=65536" reads 65536, which is above UINT16_MAX, so the field fails.
    if (digits == 0 || v > limit) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// CRC-32 (the polynomial of zlib and Ethernet) of size bytes, on from crc.
uint32_t crc32_of(uint32_t crc, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Inverting on entry and on return lets a call carry on from an earlier result, which
    // texts_checksum uses to chain its three calls.
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is xored in only for a set bit.
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length of an event's text: its length byte, but no further than its
// first NUL within the field (as the event files take it).
size_t text_length(const char* text, size_t field_size, uint8_t length) {
    // strnlen stops at field_size, so a text with no NUL is bounded by its field.
    const size_t in_field = strnlen(text, field_size);
    return length < in_field ? length : in_field;
}

// The checksum of the event's parameter text and description, a NUL
// between them so that text moved from one to the other tells apart.
uint32_t texts_checksum(const EventRecord& event) {
    const char nul = '\0';
    uint32_t crc = crc32_of(0, event.parameter,
                            text_length(event.parameter, sizeof event.parameter,
                                        event.parameter_length));
    // Example: the texts "ab" + "" and "a" + "b" hash differently because the NUL sits at a
    // different offset.
    crc = crc32_of(crc, &nul, 1);
    return crc32_of(crc, event.description,
                    text_length(event.description, sizeof event.description,
                                event.description_length));
}

}  // namespace

QueuePlace place_of(const EventRecord& event) {
    QueuePlace place;
    place.known = true;
    place.sequence = event.sequence;
    place.time = event.time;
    place.code = event.code;
    place.severity = event.severity;
    // A place taken from an event always carries its checksum.
    place.has_texts = true;
    place.texts = texts_checksum(event);
    return place;
}

bool same_place(const QueuePlace& a, const QueuePlace& b) {
    return a.known == b.known && a.sequence == b.sequence && a.time == b.time &&
           a.code == b.code && a.severity == b.severity && a.has_texts == b.has_texts &&
           a.texts == b.texts;
}

bool event_at_place(const EventRecord& event, const QueuePlace& place) {
    // No parsed place has code 0, so an event with code 0 is never taken for the kept place.
    if (!place.known || event.code == 0) return false;
    const QueuePlace found = place_of(event);
    // The fields are compared one by one, not through same_place, so that a place from an older
    // file (has_texts false) matches on its four fields alone.
    return found.sequence == place.sequence && found.time == place.time &&
           found.code == place.code && found.severity == place.severity &&
           (!place.has_texts || found.texts == place.texts);
}

void format_place(const QueuePlace& place, char* text) {
    // The four fields take at most 59 characters and " texts=" with its number and line feed 18
    // more, so both writes fit in kPlaceTextSize.
    const int n = std::snprintf(text, kPlaceTextSize, "sequence=%u time=%u code=%u severity=%u",
                                place.sequence, place.time, static_cast<unsigned>(place.code),
                                static_cast<unsigned>(place.severity));
    if (place.has_texts)
        std::snprintf(text + n, static_cast<size_t>(kPlaceTextSize - n), " texts=%u\n", place.texts);
    else
        std::snprintf(text + n, static_cast<size_t>(kPlaceTextSize - n), "\n");
}

bool parse_place(const char* text, int length, QueuePlace* place) {
    // texts stays 0 for an older-form line, so such places compare equal to each other.
    uint32_t sequence, time, code, severity, texts = 0;
    int at = 0;
    if (!take_field(text, length, &at, "sequence=", UINT32_MAX, &sequence) ||
        !take_field(text, length, &at, " time=", UINT32_MAX, &time) ||
        !take_field(text, length, &at, " code=", UINT16_MAX, &code) ||
        !take_field(text, length, &at, " severity=", UINT8_MAX, &severity))
        return false;
    // A file of the older form ends here.
    const bool has_texts = at < length && text[at] == ' ';
    if (has_texts && !take_field(text, length, &at, " texts=", UINT32_MAX, &texts)) return false;
    // Sequence numbers start at 1; a queue's events all have a code.
    if (at != length - 1 || text[at] != '\n' || sequence == 0 || code == 0) return false;
    place->known = true;
    place->sequence = sequence;
    place->time = time;
    place->code = static_cast<uint16_t>(code);
    place->severity = static_cast<uint8_t>(severity);
    place->has_texts = has_texts;
    place->texts = texts;
    return true;
}

bool read_queue_place(const char* dir, const char* serial, QueuePlace* place) {
    StringBuilder path;
    event_file_path(dir, serial, kSuffix, path);
    ByteBuffer content;
    // An empty file counts as holding no place.
    if (read_event_file(path.c_str(), content) != 0 || content.length() == 0) return false;
    return parse_place(reinterpret_cast<const char*>(content.data()), content.length(), place);
}

int write_queue_place(const char* dir, const char* serial, const QueuePlace& place) {
    StringBuilder path;
    event_file_path(dir, serial, kSuffix, path);
    char text[kPlaceTextSize];
    format_place(place, text);
    const int result =
        replace_file_contents(path.c_str(), text, static_cast<long>(std::strlen(text)), true);
    // An unsynced directory still counts as success, since the new file is already in place.
    if (result == kReplaced || result == kReplaceDirUnsynced) return 0;
    // EIO stands in when replace_file_contents left errno at 0.
    return errno != 0 ? errno : EIO;
}
