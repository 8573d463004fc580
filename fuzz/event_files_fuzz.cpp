// The event files on any bytes: the input's last byte picks the family and
// the one before it how a batch is mixed, its first 369 bytes are an event
// as a controller reports it (short inputs are padded with zeros) and the
// rest is an old event file, read both as the binary file and as the text
// file. The record and line made of the event keep their texts inside
// their fields; every old record reads back to its bytes; a merge keeps the
// new entry first and a prefix of the old file behind it, and the same
// event merged again into the binary file is refused (stored once). A batch
// of the event, variants of it and entries of the old file, each judged one
// of the ways, merged at once leaves the file and the judgements that the
// same offers merged one after the other leave.
#include <cstring>
#include <memory>
#include <string>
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

// The batch: up to 8 offers, the bits of mix choosing for each the event or
// a record of the old file, a time moved or not, and how it is judged.
std::vector<AenOffer> batch_of(const uint8_t* old, size_t old_length, const AenRecord& record,
                               int message_length, unsigned mix)
{
    std::vector<AenOffer> offers;
    const size_t records = old_length / kAenRecordSize;
    const size_t count = 1 + mix % 8;
    for (size_t j = 0; j < count; ++j) {
        AenOffer offer;
        offer.record = record;
        offer.message_length = message_length;
        if ((mix >> (j % 8)) & 1 && records > 0) {
            decode_aen_record(old + (j % records) * kAenRecordSize, &offer.record);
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

void check_batch(const uint8_t* old, size_t old_length, const AenRecord& record,
                 int message_length, const EventRecord& event, int family, unsigned mix)
{
    const std::vector<AenOffer> offers = batch_of(old, old_length, record, message_length, mix);
    std::vector<uint8_t> at_once(offers.size(), 9);
    ByteBuffer all;
    const long taken =
        merge_aen_records(old, old_length, offers.data(), offers.size(), at_once.data(), all);
    std::string file(reinterpret_cast<const char*>(old), old_length);
    for (size_t k = 0; k < offers.size(); ++k) {
        ByteBuffer one;
        uint8_t refused = 9;
        const long took = merge_aen_records(reinterpret_cast<const uint8_t*>(file.data()),
                                            file.size(), &offers[k], 1, &refused, one);
        FUZZ_CHECK(took >= 0 && refused == at_once[k]);
        if (took > 0) file.assign(reinterpret_cast<const char*>(one.data()), size_t(one.length()));
    }
    if (taken > 0)
        FUZZ_CHECK(file.size() == size_t(all.length()) &&
                   std::memcmp(file.data(), all.data(), file.size()) == 0);

    // The text file: the event's line, the old file's first lines, some
    // read again.
    const char* text = reinterpret_cast<const char*>(old);
    StringBuilder line;
    format_aen_line(event, family, line);
    std::vector<std::string> lines;
    for (size_t at = 0, j = 0; j < 1 + mix % 8; ++j) {
        if ((mix >> (j % 8)) & 1 && at < old_length) {
            const void* feed = std::memchr(text + at, '\n', old_length - at);
            const size_t end = feed != nullptr ? size_t(static_cast<const char*>(feed) - text) + 1
                                               : old_length;
            lines.emplace_back(text + at, end - at);
            if (lines.back().back() != '\n') lines.back() += '\n';
            at = end;
        } else {
            lines.emplace_back(line.c_str());
        }
    }
    std::vector<AenLineOffer> line_offers;
    for (size_t j = 0; j < lines.size(); ++j) {
        // A line with a NUL inside is not one the daemon makes.
        if (std::memchr(lines[j].data(), '\0', lines[j].size()) != nullptr) return;
        line_offers.push_back(
            {lines[j].c_str(), (mix + j) % 2 == 0 ? AenJudgement::kReadAgain : AenJudgement::kTaken});
    }
    std::vector<uint8_t> lines_at_once(line_offers.size(), 9);
    StringBuilder merged;
    const long lines_taken = merge_aen_lines(text, old_length, line_offers.data(),
                                             line_offers.size(), lines_at_once.data(), merged);
    std::string one_by_one(text, old_length);
    for (size_t k = 0; k < line_offers.size(); ++k) {
        StringBuilder one;
        uint8_t refused = 9;
        if (merge_aen_lines(one_by_one.data(), one_by_one.size(), &line_offers[k], 1, &refused,
                            one) > 0)
            one_by_one.assign(one.c_str(), size_t(one.length()));
        FUZZ_CHECK(refused == lines_at_once[k]);
    }
    if (lines_taken > 0)
        FUZZ_CHECK(one_by_one == std::string(merged.c_str(), size_t(merged.length())));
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
    check_batch(old.get(), old_length, record, message_length, event, family, mix);
    return 0;
}
