// The event files: the 149-byte records and the text lines as they are
// built, the rules that put a new event first or refuse it, the 1000 kept,
// many events merged at once, the file names, the files as written (mode,
// whole replacement), and what is not a regular file left alone.
#include "daemon/event_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon/byte_buffer.h"
#include "daemon/queue_place.h"
#include "daemon/string_builder.h"
#include "daemon/temp_files.h"
#include "daemon/waiting_events.h"
#include "tests/support/bounded.h"
#include "tests/support/files.h"
#include "tests/support/open_watch.h"

namespace {

using test_support::mode_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr uint32_t kTime = 1700000000;  // 2023-11-14 22:13:20 UTC

EventRecord make_event(uint32_t time, uint16_t code, uint8_t severity, const std::string& parameter,
                       const std::string& message) {
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.time = time;
    e.code = code;
    e.severity = severity;
    std::memcpy(e.parameter, parameter.data(), std::min(parameter.size(), sizeof e.parameter));
    e.parameter_length = static_cast<uint8_t>(parameter.size());
    std::memcpy(e.description, message.data(), std::min(message.size(), sizeof e.description));
    e.description_length = static_cast<uint8_t>(std::min<size_t>(message.size(), 255));
    return e;
}

// The record's 149 bytes as an event of family 6 (second series) gives them.
std::string record_bytes(const EventRecord& e, int family = 6, int index = 2) {
    AenRecord r;
    int message_length;
    build_aen_record(index, e, family, &r, &message_length);
    uint8_t out[kAenRecordSize];
    encode_aen_record(r, out);
    return std::string(reinterpret_cast<char*>(out), kAenRecordSize);
}

std::string le(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; i++) s += static_cast<char>(v >> (8 * i));
    return s;
}

TEST(AenRecordLayout, FieldsAndTextAreaByTable) {
    const std::string p97(97, 'p');
    struct Case {
        const char* name;
        EventRecord event;
        int family;
        uint32_t category;
        std::string area_start;  // the rest of the 128 bytes are zeros
    };
    EventRecord long_length = make_event(kTime, 0x19, 2, "port=3", "Drive removed");
    long_length.parameter_length = 90;  // more than the text holds
    EventRecord no_nul = make_event(kTime, 0x19, 2, "", std::string(256, 'm'));
    no_nul.description_length = 255;
    const Case cases[] = {
        {"second series", make_event(kTime, 0x19, 2, "port=3", "Drive removed: port=3"), 6, 4,
         std::string("port=3\0Drive removed: port=3", 28)},
        {"first series", make_event(kTime, 0x0A, 1, "9", "Drive error #9"), 3, 15,
         std::string("9\0Drive error #9", 16)},
        {"no parameter", make_event(kTime, 0x55, 3, "", "Battery ok"), 8, 4,
         std::string("\0Battery ok", 11)},
        {"message cut to the area", make_event(kTime, 0x02, 1, p97, std::string(60, 'm')), 6, 4,
         p97 + '\0' + std::string(29, 'm')},
        {"length byte past the text", long_length, 6, 4, std::string("port=3\0Drive removed", 20)},
        {"message without its NUL", no_nul, 6, 4, '\0' + std::string(126, 'm')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string area = c.area_start + std::string(kAenTextAreaSize - c.area_start.size(), '\0');
        std::string expected = le(2, 4) + le(kTime, 8) + static_cast<char>(c.event.severity) +
                               le(c.category, 4) + le(c.event.code, 4) + area;
        EXPECT_EQ(test_support::hex(record_bytes(c.event, c.family)), test_support::hex(expected));
    }
}

TEST(AenRecordLayout, TextsReadBack) {
    AenRecord r;
    int n;
    char parameter[129], message[129];
    build_aen_record(0, make_event(kTime, 1, 1, "unit=0", "Unit degraded"), 6, &r, &n);
    EXPECT_TRUE(aen_record_texts(r, parameter, message));
    EXPECT_STREQ(parameter, "unit=0");
    EXPECT_STREQ(message, "Unit degraded");
    // A parameter filling 127 bytes leaves no room for a message.
    std::memset(r.text, 'p', 127);
    r.text[127] = 0;
    EXPECT_FALSE(aen_record_texts(r, parameter, message));
    EXPECT_EQ(std::strlen(parameter), 127u);
    // An area without any NUL is read no further than itself.
    std::memset(r.text, 'q', sizeof r.text);
    EXPECT_FALSE(aen_record_texts(r, parameter, message));
    EXPECT_EQ(std::strlen(parameter), 128u);
}

// A file of records, newest first, each given as (time, code, message).
struct Rec {
    uint32_t time;
    uint16_t code;
    const char* message;
};

std::string file_of(const std::vector<Rec>& records) {
    std::string bytes;
    for (const Rec& r : records)
        bytes += record_bytes(make_event(r.time, r.code, 2, "p", r.message));
    return bytes;
}

AenOffer offer_of(const Rec& r, AenJudgement judgement) {
    AenOffer offer;
    build_aen_record(2, make_event(r.time, r.code, 2, "p", r.message), 6, &offer.record,
                     &offer.message_length);
    offer.judgement = judgement;
    return offer;
}

// The merge of events into a file, the oldest first: for each, 1 when it
// was refused, and the new file (the old one when none was taken).
std::vector<int> merge_all(const std::string& old, const std::vector<AenOffer>& offers,
                           std::string* out) {
    ByteBuffer content;
    std::vector<uint8_t> refused(offers.size(), 9);
    const long taken = merge_aen_records(reinterpret_cast<const uint8_t*>(old.data()), old.size(),
                                         offers.data(), offers.size(), refused.data(), content);
    if (taken > 0)
        out->assign(reinterpret_cast<const char*>(content.data()),
                    static_cast<size_t>(content.length()));
    else
        *out = old;
    std::vector<int> result(refused.begin(), refused.end());
    EXPECT_EQ(taken, long(std::count(result.begin(), result.end(), 0)));
    return result;
}

// The merge of one event into a file: 1 when refused, and the new file.
int merge(const std::string& old, const Rec& r, std::string* out,
          AenJudgement judgement = AenJudgement::kReadAgain) {
    return merge_all(old, {offer_of(r, judgement)}, out)[0];
}

// A message longer than the text area holds: cut to fill it.
const std::string kLongMessageText(200, 'm');
const char* const kLongMessage = kLongMessageText.c_str();

// 2099-01-01: a record from a clock that was once far ahead.
constexpr uint32_t kFarFuture = 4070908800u;

// An event read next in its queue's order is refused only as a repeat at
// the head; one read again only where the file holds the same record,
// whatever the times say.
TEST(BinaryEventFile, NewEventsFirstAndWhatTheFileHoldsRefused) {
    const std::vector<Rec> two = {{kTime + 10, 0x19, "B"}, {kTime, 0x02, "A"}};
    using J = AenJudgement;
    struct Case {
        const char* name;
        std::string old;
        Rec event;
        AenJudgement judgement;
        int result;
        std::vector<Rec> after;  // when written
    };
    const Case cases[] = {
        {"first event", "", {kTime, 0x19, "A"}, J::kReadAgain, 0, {{kTime, 0x19, "A"}}},
        {"newer event", file_of(two), {kTime + 20, 0x0B, "C"}, J::kReadAgain, 0,
         {{kTime + 20, 0x0B, "C"}, two[0], two[1]}},
        {"the newest again", file_of(two), {kTime + 10, 0x19, "B"}, J::kReadAgain, 1, {}},
        {"same time, other code", file_of(two), {kTime + 10, 0x1A, "B"}, J::kReadAgain, 0,
         {{kTime + 10, 0x1A, "B"}, two[0], two[1]}},
        {"same time, other message", file_of(two), {kTime + 10, 0x19, "X"}, J::kReadAgain, 0,
         {{kTime + 10, 0x19, "X"}, two[0], two[1]}},
        {"same time, a message the held one only begins with",
         file_of({{kTime + 10, 0x23, "Port #255"}}), {kTime + 10, 0x23, "Port #2"}, J::kRepeat, 0,
         {{kTime + 10, 0x23, "Port #2"}, {kTime + 10, 0x23, "Port #255"}}},
        {"the longest message again", file_of({{kTime + 10, 0x19, kLongMessage}}),
         {kTime + 10, 0x19, kLongMessage}, J::kRepeat, 1, {}},
        {"a repeat deeper in the run of its time",
         file_of({{kTime + 10, 0x1A, "C"}, {kTime + 10, 0x19, "B"}, {kTime, 0x02, "A"}}),
         {kTime + 10, 0x19, "B"}, J::kRepeat, 1, {}},
        // Read again: the file holds it below the head.
        {"read again, held deep in the file", file_of(two), {kTime, 0x02, "A"}, J::kReadAgain, 1,
         {}},
        // Read again, older than the newest and not held: a clock that went
        // back, or a record of a far-future time at the head.
        {"read again, older but not held", file_of(two), {kTime + 5, 0x0B, "C"}, J::kReadAgain,
         0, {{kTime + 5, 0x0B, "C"}, two[0], two[1]}},
        {"read again, under a far-future record",
         file_of({{kFarFuture, 0x19, "F"}, two[0], two[1]}), {kTime + 20, 0x0B, "C"},
         J::kReadAgain, 0, {{kTime + 20, 0x0B, "C"}, {kFarFuture, 0x19, "F"}, two[0], two[1]}},
        // Read next in its queue's order, it cannot have been stored: a
        // clock gone back puts it first all the same, and a record like it
        // below the head is another event.
        {"older, read next in order", file_of(two), {kTime + 5, 0x0B, "C"}, J::kRepeat, 0,
         {{kTime + 5, 0x0B, "C"}, two[0], two[1]}},
        {"like one below the head, read next in order", file_of(two), {kTime, 0x02, "A"},
         J::kRepeat, 0, {{kTime, 0x02, "A"}, two[0], two[1]}},
        {"a repeat read next in order", file_of(two), {kTime + 10, 0x19, "B"}, J::kRepeat, 1, {}},
        {"taken before: no look", file_of(two), {kTime + 10, 0x19, "B"}, J::kTaken, 0,
         {{kTime + 10, 0x19, "B"}, two[0], two[1]}},
        {"trailing partial record dropped", file_of(two) + std::string(60, 'x'),
         {kTime + 20, 0x0B, "C"}, J::kReadAgain, 0, {{kTime + 20, 0x0B, "C"}, two[0], two[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(merge(c.old, c.event, &out, c.judgement), c.result);
        if (c.result == 0) {
            EXPECT_EQ(test_support::hex(out), test_support::hex(file_of(c.after)));
        }
    }
}

// An identical record is all of it but the controller index (the slot the
// controller sat in): the parameter and the time count.
TEST(BinaryEventFile, AnIdenticalRecordIsAllButTheIndex) {
    const EventRecord e = make_event(kTime, 0x19, 2, "port=3", "Drive removed: port=3");
    const std::string file = record_bytes(e, 6, 5);
    struct Case {
        const char* name;
        EventRecord event;
        int result;
    };
    EventRecord other_parameter = e;
    other_parameter.parameter[5] = '4';
    EventRecord other_time = e;
    other_time.time++;
    const Case cases[] = {
        {"the same from another slot", e, 1},
        {"another parameter", other_parameter, 0},
        {"another time", other_time, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AenOffer offer;
        build_aen_record(2, c.event, 6, &offer.record, &offer.message_length);
        offer.judgement = AenJudgement::kReadAgain;
        std::string out;
        EXPECT_EQ(merge_all(file, {offer}, &out)[0], c.result);
    }
}

TEST(BinaryEventFile, KeepsAThousandOlderRecordsAndTheRunOfItsTime) {
    std::vector<Rec> old;
    for (uint32_t i = 0; i < 1001; i++) old.push_back({kTime + 2000 - i, 0x0B, "old"});
    std::string out;
    ASSERT_EQ(merge(file_of(old), {kTime + 3000, 0x0B, "new"}, &out), 0);
    ASSERT_EQ(out.size(), 1001u * kAenRecordSize);
    // The oldest record is the one dropped.
    AenRecord last;
    decode_aen_record(reinterpret_cast<const uint8_t*>(out.data()) + 1000 * kAenRecordSize, &last);
    EXPECT_EQ(last.time, kTime + 2000 - 999);

    // Three records of the new event's time at the head stay whole.
    std::vector<Rec> run = {{kTime + 3000, 1, "a"}, {kTime + 3000, 2, "b"}, {kTime + 3000, 3, "c"}};
    run.insert(run.end(), old.begin(), old.end());
    ASSERT_EQ(merge(file_of(run), {kTime + 3000, 4, "d"}, &out), 0);
    EXPECT_EQ(out.size(), (1 + 3 + 1000u) * kAenRecordSize);
}

// The merge of offers[from, to) into old: the new file and the refusals.
std::string merge_range(const std::string& old, const std::vector<AenOffer>& offers, size_t from,
                        size_t to, std::vector<int>* refused) {
    std::string out;
    const std::vector<AenOffer> some(offers.begin() + long(from), offers.begin() + long(to));
    const std::vector<int> r = merge_all(old, some, &out);
    refused->insert(refused->end(), r.begin(), r.end());
    return out;
}

// Many events merged at once leave the file, and the judgement of each, as
// they would put first one after the other, and as a merge split anywhere
// in two: repeats among them and against the file, runs of one time across
// the old records and the new ones, the cut at the thousand records kept,
// and each way of judging. Split points: all of them in the smaller
// rounds, a spread of them in the larger ones.
TEST(BinaryEventFile, AMergeOfManyIsEachInTurn) {
    unsigned seed = 20261212;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* const messages[] = {"A", "B", "Port #2", "Port #25"};
    for (int round = 0; round < 22; round++) {
        SCOPED_TRACE(round);
        std::vector<Rec> old_records;
        uint32_t t = kTime + 5000;
        const unsigned old_count = round % 4 == 0 || round >= 20 ? 1001 + next(50) : next(30);
        for (unsigned i = 0; i < old_count; i++) {
            if (next(3) != 0) t -= next(3);
            // Now and then a record from before a clock went back: later
            // than those at the head, until the cut drops it.
            const uint32_t time = next(40) == 0 ? t + 1500 : t;
            old_records.push_back({time, uint16_t(1 + next(2)), messages[next(4)]});
        }
        const std::string old = file_of(old_records);
        std::vector<AenOffer> offers;
        uint32_t when = kTime + 4990 + next(20);
        const unsigned count = round == 0 ? 2200 : round % 5 == 0 ? 1050 : 1 + next(60);
        for (unsigned i = 0; i < count; i++) {
            when += next(4) == 0 ? 0 : next(3);
            if (next(8) == 0) when -= 4;
            // The last rounds end in a run of one time over a full file.
            if (round >= 20 && i + 40 >= count) when = kTime + 6000;
            const AenJudgement judgement = static_cast<AenJudgement>(next(3));
            offers.push_back(offer_of({when, uint16_t(1 + next(2)), messages[next(4)]}, judgement));
        }
        std::string at_once;
        const std::vector<int> refused = merge_all(old, offers, &at_once);
        std::string one_by_one = old;
        for (size_t i = 0; i < offers.size(); i++) {
            std::string out;
            ASSERT_EQ(merge_all(one_by_one, {offers[i]}, &out)[0], refused[i]) << i;
            one_by_one = std::move(out);
        }
        ASSERT_EQ(test_support::hex(at_once), test_support::hex(one_by_one));
        const size_t step = count <= 100 ? 1 : count / 8;
        for (size_t split = 1; split < count; split += split + 45 >= count ? 1 : step) {
            std::vector<int> in_two;
            const std::string first = merge_range(old, offers, 0, split, &in_two);
            const std::string both = merge_range(first, offers, split, count, &in_two);
            ASSERT_EQ(in_two, refused) << "split at " << split;
            ASSERT_TRUE(both == at_once) << "split at " << split;
        }
    }
}

EventRecord line_event(uint8_t severity, const std::string& message, uint32_t time = kTime) {
    return make_event(time, 0x19, severity, "", message);
}

std::string line_of(const EventRecord& e, int family) {
    StringBuilder line;
    format_aen_line(e, family, line);
    return line.c_str();
}

TEST(TextEventFile, LinesByTable) {
    setenv("TZ", "CET-1", 1);  // one hour east, no summer time
    tzset();
    struct Case {
        const char* name;
        EventRecord event;
        int family;
        std::string line;
    };
    const Case cases[] = {
        {"error, UTC", line_event(1, "Unit degraded: unit=1"), 6,
         "20231114221320 ERROR Unit degraded: unit=1\n"},
        {"warning", line_event(2, "Drive removed"), 8, "20231114221320 WARNING Drive removed\n"},
        {"information", line_event(3, "Rebuild done"), 9,
         "20231114221320 INFORMATION Rebuild done\n"},
        {"first series, local time", line_event(3, "Rebuild done"), 3,
         "20231114231320 INFORMATION Rebuild done\n"},
        {"other severity", line_event(4, "debug"), 6, "20231114221320 UNKNOWN debug\n"},
        {"severity 0", line_event(0, "x"), 6, "20231114221320 UNKNOWN x\n"},
        {"line breaks inside", line_event(1, "one\r\ntwo\nthree"), 6,
         "20231114221320 ERROR one  two three\n"},
        {"message cut to 127", line_event(1, std::string(200, 'm')), 6,
         "20231114221320 ERROR " + std::string(127, 'm') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_of(c.event, c.family), c.line);
    }
    unsetenv("TZ");
    tzset();
}

// The new text file after lines offered, the oldest first, each judged as
// given (taken by default), and which were refused.
std::string merge_lines(const std::string& old, const std::vector<std::string>& lines,
                        AenJudgement judgement = AenJudgement::kTaken,
                        std::vector<int>* refused = nullptr) {
    std::vector<AenLineOffer> offers;
    for (const std::string& line : lines) offers.push_back({line.c_str(), judgement});
    std::vector<uint8_t> flags(offers.size(), 9);
    StringBuilder content;
    const long taken = merge_aen_lines(old.data(), old.size(), offers.data(), offers.size(),
                                       flags.data(), content);
    EXPECT_EQ(taken, long(std::count(flags.begin(), flags.end(), 0)));
    if (refused != nullptr) refused->assign(flags.begin(), flags.end());
    if (taken == 0) return old;
    return std::string(content.c_str(), static_cast<size_t>(content.length()));
}

// A line taken (its event's binary record was) goes first, also one that
// repeats the head or is older than it. A line read again is refused where
// the file holds the same line, and taken where it does not, whatever its
// time.
TEST(TextEventFile, NewLinesFirstAndWhatTheFileHoldsRefused) {
    const std::string a = "20231114221320 ERROR Unit degraded\n";
    const std::string b = "20231114221330 WARNING Drive removed\n";
    const std::string c = "20231114221330 INFORMATION Rebuild started\n";
    const std::string future = "20990101000000 ERROR From a clock far ahead\n";
    using J = AenJudgement;
    struct Case {
        const char* name;
        std::string old;
        std::vector<std::string> lines;
        AenJudgement judgement;
        std::string after;
        std::vector<int> refused;
    };
    const Case cases[] = {
        {"first line", "", {a}, J::kTaken, a, {0}},
        {"newer line", a, {b}, J::kTaken, b + a, {0}},
        {"same time, other line", b + a, {c}, J::kTaken, c + b + a, {0}},
        {"older than the newest", b + a, {"20231114221325 ERROR x\n"}, J::kTaken,
         "20231114221325 ERROR x\n" + b + a, {0}},
        {"several, the newest first", a, {b, c}, J::kTaken, c + b + a, {0, 0}},
        {"a repeat of the head, taken", b + a, {b}, J::kTaken, b + b + a, {0}},
        {"a short first line stays", "junk\n" + a, {b}, J::kTaken, b + "junk\n" + a, {0}},
        {"a last line without its end gets one", b + "20231114221320 ERR", {c}, J::kTaken,
         c + b + "20231114221320 ERR\n", {0}},
        {"read again, held at the head", b + a, {b}, J::kReadAgain, b + a, {1}},
        {"read again, held below", b + a, {a}, J::kReadAgain, b + a, {1}},
        {"read again, held as a last line without its end", b + a.substr(0, a.size() - 1), {a},
         J::kReadAgain, b + a.substr(0, a.size() - 1), {1}},
        {"read again, older and not held", c + a, {b}, J::kReadAgain, b + c + a, {0}},
        {"read again, under a far-future line", future + a, {b}, J::kReadAgain, b + future + a,
         {0}},
        {"read again, a line the held one only begins with",
         "20231114221330 WARNING Drive removed: port=25\n", {"20231114221330 WARNING Drive removed: port=2\n"},
         J::kReadAgain,
         "20231114221330 WARNING Drive removed: port=2\n"
         "20231114221330 WARNING Drive removed: port=25\n",
         {0}},
        {"read again, twice in one batch", a, {b, b}, J::kReadAgain, b + a, {0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<int> refused;
        EXPECT_EQ(merge_lines(k.old, k.lines, k.judgement, &refused), k.after);
        EXPECT_EQ(refused, k.refused);
    }
}

TEST(TextEventFile, KeepsAThousandPiecesOfOlderLines) {
    std::string old;
    for (int i = 0; i < 1001; i++)
        old += "20231114221320 INFORMATION old " + std::to_string(i) + "\n";
    std::string out = merge_lines(old, {"20231114221330 ERROR new\n"});
    EXPECT_EQ(out.find("old 999\n") != std::string::npos, true);
    EXPECT_EQ(out.find("old 1000\n"), std::string::npos);

    // A line of more than 127 characters counts as two pieces.
    std::string with_long = "20231114221320 INFORMATION " + std::string(120, 'l') + "\n" + old;
    out = merge_lines(with_long, {"20231114221330 ERROR new\n"});
    EXPECT_NE(out.find("old 997\n"), std::string::npos);
    EXPECT_EQ(out.find("old 998\n"), std::string::npos);

    // Lines of the newest line's time behind it are not counted.
    out = merge_lines(old, {"20231114221320 ERROR new\n"});
    EXPECT_NE(out.find("old 1000\n"), std::string::npos);
}

// Many lines at once leave the file, and the judgement of each, as they
// would put first one after the other and as a merge split anywhere in two,
// across runs of one time, the thousand pieces kept and lines read again
// that the file holds or once held.
TEST(TextEventFile, AMergeOfManyIsEachInTurn) {
    std::string old;
    for (int i = 0; i < 1005; i++)
        old += "2023111422" + std::to_string(1300 + (1005 - i) / 7) + " INFORMATION old " +
               std::to_string(i) + (i % 50 == 0 ? std::string(130, 'x') : "") + "\n";
    std::vector<std::string> lines;
    std::vector<AenJudgement> judgements;
    for (int i = 0; i < 1030; i++) {
        // Now and then a line of the old file read again, or one of these
        // again; the batch ends in a run of one time.
        if (i % 11 == 5) {
            lines.push_back("2023111422" + std::to_string(1300 + (1005 - i % 1005) / 7) +
                            " INFORMATION old " + std::to_string(i % 1005) + "\n");
        } else {
            const int n = i % 17 == 3 ? i - 3 : i;
            const int time = i >= 1000 ? 1999 : 1440 + n / 9 - (n % 13 == 0 ? 3 : 0);
            lines.push_back("2023111422" + std::to_string(time) + " ERROR new " +
                            std::to_string(n) + "\n");
        }
        judgements.push_back(i % 3 == 0 ? AenJudgement::kTaken : AenJudgement::kReadAgain);
    }
    auto merge_some = [&](const std::string& file, size_t from, size_t to,
                          std::vector<int>* refused) {
        std::vector<AenLineOffer> offers;
        for (size_t k = from; k < to; k++) offers.push_back({lines[k].c_str(), judgements[k]});
        std::vector<uint8_t> flags(offers.size());
        StringBuilder content;
        const long taken = merge_aen_lines(file.data(), file.size(), offers.data(),
                                           offers.size(), flags.data(), content);
        refused->insert(refused->end(), flags.begin(), flags.end());
        return taken == 0 ? file : std::string(content.c_str(), size_t(content.length()));
    };
    for (size_t count : {size_t(1), size_t(7), size_t(300), lines.size()}) {
        SCOPED_TRACE(count);
        std::vector<int> refused;
        const std::string at_once = merge_some(old, 0, count, &refused);
        std::vector<int> each;
        std::string one_by_one = old;
        for (size_t k = 0; k < count; k++) one_by_one = merge_some(one_by_one, k, k + 1, &each);
        ASSERT_EQ(at_once, one_by_one);
        ASSERT_EQ(refused, each);
        for (size_t split = 1; split < count; split += split + 45 >= count ? 1 : 29) {
            std::vector<int> in_two;
            const std::string first = merge_some(old, 0, split, &in_two);
            ASSERT_EQ(merge_some(first, split, count, &in_two), at_once) << "split at " << split;
            ASSERT_EQ(in_two, refused) << "split at " << split;
        }
        if (count == lines.size()) {
            EXPECT_GT(std::count(refused.begin(), refused.end(), 1), 50);
            EXPECT_GT(std::count(refused.begin(), refused.end(), 0), 500);
        }
    }
}

TEST(EventFiles, NamesStayInTheDirectory) {
    struct Case {
        const char* serial;
        const char* path;
    };
    const Case cases[] = {
        {"M2B0000002", "/var/log/wox_aen_M2B0000002.bin"},
        {"SN-1_a.b", "/var/log/wox_aen_SN-1_a.b.bin"},
        {"../../etc/x", "/var/log/wox_aen__._.._etc_x.bin"},
        {".hidden", "/var/log/wox_aen__hidden.bin"},
        {"a b\n", "/var/log/wox_aen_a_b_.bin"},
        {"", "/var/log/wox_aen_.bin"},
    };
    for (const Case& c : cases) {
        StringBuilder path;
        event_file_path("/var/log", c.serial, ".bin", path);
        EXPECT_STREQ(path.c_str(), c.path) << c.serial;
    }
}

struct stat stat_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Stores events of controller 2 (second series) as a monitor pass stores
// those that wait: 0, or the files not written. ReadAs::kAgain: the events
// were read from the start of the controller's queue.
ControllerIdentity identity_of(const char* serial) {
    ControllerIdentity who;
    who.index = 2;
    who.family = 6;
    std::snprintf(who.serial, sizeof who.serial, "%s", serial);
    return who;
}

int store(const std::string& dir, const char* serial, const std::vector<EventRecord>& events,
          ReadAs read_as = ReadAs::kNext) {
    WaitingEvents waiting;
    for (const EventRecord& e : events) waiting.add(e, identity_of(serial), read_as);
    return store_waiting_files(dir.c_str(), waiting, false).failed;
}

TEST(EventFiles, WrittenWholeWithTheirOwnModeAndCleared) {
    TempDir dir;
    const mode_t old_mask = umask(0);
    const EventRecord first = make_event(kTime, 0x19, 2, "port=3", "Drive removed: port=3");
    EXPECT_EQ(store(dir.path(), "SN1", {first}), 0);
    umask(old_mask);
    const std::string bin = dir.file("wox_aen_SN1.bin"), txt = dir.file("wox_aen_SN1.txt");
    EXPECT_EQ(mode_of(bin), 0600);
    EXPECT_EQ(mode_of(txt), 0600);
    EXPECT_EQ(read_file(bin), record_bytes(first));
    EXPECT_EQ(read_file(txt), "20231114221320 WARNING Drive removed: port=3\n");
    // Stored again (a restart reads the queue again): refused by both, and
    // neither file is rewritten.
    const struct stat before = stat_of(bin), text_before = stat_of(txt);
    EXPECT_EQ(store(dir.path(), "SN1", {first}, ReadAs::kAgain), 0);
    EXPECT_EQ(stat_of(bin).st_ino, before.st_ino);
    EXPECT_EQ(stat_of(txt).st_ino, text_before.st_ino);
    EXPECT_EQ(test_support::entries_in(dir.path()), 2);  // no temporary file left

    EXPECT_EQ(store("/nonexistent-dir", "SN1", {first}), kBinaryNotWritten | kTextNotWritten);

    EXPECT_EQ(clear_event_files(dir.path().c_str(), "SN1"), 0);
    EXPECT_EQ(read_file(bin), "");
    EXPECT_EQ(read_file(txt), "");
    EXPECT_EQ(clear_event_files(dir.path().c_str(), "SN2"), 0);  // created empty
    EXPECT_EQ(mode_of(dir.file("wox_aen_SN2.txt")), 0600);
    EXPECT_EQ(clear_event_files("/nonexistent-dir", "SN1"), 1);
}

// The events of a pass go into the files one after the other, each judged
// against the events put in before it, and each file is written once. An
// older event read next in order goes first. Read again from the start of
// the queue, one the files hold is refused by both, and one they do not
// hold is taken by both, though older than the newest.
TEST(EventFiles, APassOfEventsWrittenOnce) {
    TempDir dir;
    const EventRecord old = make_event(kTime, 0x19, 2, "port=1", "Drive removed: port=1");
    ASSERT_EQ(store(dir.path(), "SN1", {old}), 0);
    const std::string bin = dir.file("wox_aen_SN1.bin");
    const ino_t first_inode = stat_of(bin).st_ino;
    const EventRecord a = make_event(kTime + 1, 0x0B, 3, "unit=0", "Verify completed");
    const EventRecord b = make_event(kTime + 2, 0x19, 2, "port=2", "Drive removed: port=2");
    const EventRecord older = make_event(kTime - 5, 0x19, 2, "port=0", "Drive removed: port=0");
    ASSERT_EQ(store(dir.path(), "SN1", {a, b, b, older}), 0);
    EXPECT_EQ(read_file(bin),
              record_bytes(older) + record_bytes(b) + record_bytes(a) + record_bytes(old));
    const std::string text = read_file(dir.file("wox_aen_SN1.txt"));
    EXPECT_EQ(text,
              "20231114221315 WARNING Drive removed: port=0\n"
              "20231114221322 WARNING Drive removed: port=2\n"
              "20231114221321 INFORMATION Verify completed\n"
              "20231114221320 WARNING Drive removed: port=1\n");
    EXPECT_NE(stat_of(bin).st_ino, first_inode);
    EXPECT_EQ(test_support::entries_in(dir.path()), 2);

    const EventRecord older_again = make_event(kTime - 9, 0x02, 1, "unit=1", "Unit degraded");
    ASSERT_EQ(store(dir.path(), "SN1", {a, older_again, b}, ReadAs::kAgain), 0);
    EXPECT_EQ(read_file(bin), record_bytes(older_again) + record_bytes(older) + record_bytes(b) +
                                  record_bytes(a) + record_bytes(old));
    EXPECT_EQ(read_file(dir.file("wox_aen_SN1.txt")),
              "20231114221311 ERROR Unit degraded\n" + text);
}

// A store that reached one file only leaves the other short; the events
// read again after a start go into that one alone, once, and only those
// whose line was taken need their mail.
TEST(EventFiles, AReadAgainFillsOnlyTheFileThatLacksIt) {
    const EventRecord a = make_event(kTime, 0x19, 2, "port=1", "Drive removed: port=1");
    const EventRecord b = make_event(kTime + 1, 0x0B, 3, "unit=0", "Verify completed");
    for (const char* missing : {".txt", ".bin"}) {
        SCOPED_TRACE(missing);
        TempDir dir;
        ASSERT_EQ(store(dir.path(), "SN1", {a, b}), 0);
        const std::string full = read_file(dir.file(std::string("wox_aen_SN1") + missing));
        ASSERT_TRUE(write_file(dir.file(std::string("wox_aen_SN1") + missing), ""));
        const std::string other_suffix = std::string(missing) == ".txt" ? ".bin" : ".txt";
        const std::string other = read_file(dir.file("wox_aen_SN1" + other_suffix));

        WaitingEvents waiting;
        for (const EventRecord& e : {a, b}) waiting.add(e, identity_of("SN1"), ReadAs::kAgain);
        ASSERT_EQ(store_waiting_files(dir.path().c_str(), waiting, true).failed, 0);
        EXPECT_EQ(read_file(dir.file(std::string("wox_aen_SN1") + missing)), full);
        EXPECT_EQ(read_file(dir.file("wox_aen_SN1" + other_suffix)), other);
        // Mails follow the text file: due only where it took the lines.
        const size_t mails = std::string(missing) == ".txt" ? 2 : 0;
        EXPECT_EQ(waiting.events.size(), mails);
        for (const WaitingEvent& w : waiting.events) EXPECT_TRUE(w.needs_mail);
    }
}

// A process killed in the middle of its rewrites leaves every event it had
// stored readable: whole records and whole lines only. The writer tells
// the test each store it finished; the kill comes after the third, while
// it rewrites the files for the next ones.
TEST(EventFiles, AKillMidWriteLeavesEveryEarlierEvent) {
    constexpr size_t kStored = 3;
    TempDir dir;
    int signs[2];
    ASSERT_EQ(pipe2(signs, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(signs[0]);
        for (uint32_t i = 0;; i++) {
            EventRecord e =
                make_event(kTime + i, 0x0B, 3, "unit=0", "Verify completed " + std::to_string(i));
            // Stored until the kill; '0' for a store of both files.
            const char sign = store(dir.path(), "K", {e}) == 0 ? '0' : 'F';
            (void)!write(signs[1], &sign, 1);
        }
    }
    close(signs[1]);
    size_t stored = 0;
    while (stored < kStored && test_support::next_sign(signs[0]) == '0') stored++;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(signs[0]);
    ASSERT_EQ(stored, kStored);
    const std::string bin = read_file(dir.file("wox_aen_K.bin"));
    const std::string txt = read_file(dir.file("wox_aen_K.txt"));
    ASSERT_EQ(bin.size() % kAenRecordSize, 0u);
    // Newest first, one after another, down to the first event.
    const size_t records = bin.size() / kAenRecordSize;
    ASSERT_GE(records, kStored);
    for (size_t n = 0; n < records; n++) {
        AenRecord r;
        decode_aen_record(reinterpret_cast<const uint8_t*>(bin.data()) + n * kAenRecordSize, &r);
        ASSERT_EQ(r.time, kTime + (records - 1 - n)) << n;
    }
    // The lines likewise, each whole.
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < txt.size(); at = end + 1) {
        end = txt.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line cut short: " << txt.substr(at);
        lines.push_back(txt.substr(at, end - at));
    }
    ASSERT_GE(lines.size(), kStored);
    for (size_t n = 0; n < lines.size(); n++) {
        const std::string tail =
            " INFORMATION Verify completed " + std::to_string(lines.size() - 1 - n);
        ASSERT_TRUE(lines[n].size() > tail.size() &&
                    lines[n].compare(lines[n].size() - tail.size(), tail.size(), tail) == 0)
            << lines[n];
    }
    // What the kill interrupted is at most a temporary file, which the next
    // start removes.
    for (const char* suffix : {".bin", ".txt"}) {
        StringBuilder path;
        event_file_path(dir.path().c_str(), "K", suffix, path);
        remove_stale_temps(path.c_str());
    }
    EXPECT_EQ(test_support::entries_in(dir.path()), 2);
}

// What is not a regular file in an event file's place is neither opened
// (a named pipe would block, the open of a device can act on it) nor
// replaced (a link would lose its target's history): the store fails for
// that file, with its reason, and the other file is written. A clear
// leaves it alone too and says it failed. The calls run first in a child
// that is given 20 seconds: one that blocks fails the test.
TEST(EventFiles, NoRegularFileIsNeitherOpenedNorReplaced) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path, const std::string& dir)> make;
        int error;
    };
    const Case cases[] = {
        {"named pipe",
         [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0600) == 0; },
         kNotRegularFile},
        // The numbers of the null device; making it needs the right to.
        {"device",
         [](const std::string& p, const std::string&) {
             return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         kNotRegularFile},
        {"symbolic link",
         [](const std::string& p, const std::string& dir) {
             return write_file(dir + "/target", "history\n") &&
                    symlink((dir + "/target").c_str(), p.c_str()) == 0;
         },
         kNotRegularFile},
        {"directory",
         [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700) == 0; },
         EISDIR},
    };
    const EventRecord event = make_event(kTime, 0x19, 2, "port=3", "Drive removed: port=3");
    for (const Case& c : cases) {
        for (const char* suffix : {".txt", ".bin"}) {
            SCOPED_TRACE(std::string(c.name) + suffix);
            TempDir dir;
            const std::string name = std::string("wox_aen_SN1") + suffix;
            const std::string odd = dir.file(name);
            if (!c.make(odd, dir.path())) {
                ASSERT_EQ(std::string(c.name), "device") << strerror(errno);
                continue;  // not allowed to make a device here
            }
            struct stat before;
            ASSERT_EQ(lstat(odd.c_str(), &before), 0);
            // At the end of a link: its target.
            const test_support::OpenWatch watch(odd);
            ASSERT_TRUE(watch.watching());

            ASSERT_TRUE(test_support::finishes_within(20, [&] {
                EventFiles files;
                read_event_files(dir.path().c_str(), "SN1", files);
                WaitingEvents waiting;
                waiting.add(event, identity_of("SN1"), ReadAs::kNext);
                (void)store_waiting_files(dir.path().c_str(), waiting, false);
                (void)clear_event_files(dir.path().c_str(), "SN1");
                std::FILE* opened = open_event_file(odd.c_str());
                if (opened != nullptr) std::fclose(opened);
            })) << "a call blocked on the " << c.name;
            // Nor did the child open it, or a link's target.
            EXPECT_EQ(watch.seen(), "");
            ASSERT_EQ(lstat(odd.c_str(), &before), 0);
            // Again in this process, now that they are known not to block.
            for (const char* other : {"wox_aen_SN1.bin", "wox_aen_SN1.txt"})
                if (name != other) unlink(dir.file(other).c_str());

            EventFiles files;
            read_event_files(dir.path().c_str(), "SN1", files);
            EXPECT_EQ(std::string(suffix) == ".txt" ? files.text_error : files.binary_error,
                      c.error);
            EXPECT_EQ(open_event_file(odd.c_str()), nullptr);
            WaitingEvents waiting;
            waiting.add(event, identity_of("SN1"), ReadAs::kNext);
            const StoreOutcome outcome = store_waiting_files(dir.path().c_str(), waiting, false);
            EXPECT_EQ(outcome.error, c.error);
            if (std::string(suffix) == ".txt") {
                // The binary file took the event; the line waits.
                EXPECT_EQ(outcome.failed, kTextNotWritten);
                EXPECT_EQ(read_file(dir.file("wox_aen_SN1.bin")), record_bytes(event));
                ASSERT_EQ(waiting.events.size(), 1u);
                EXPECT_FALSE(waiting.events[0].needs_binary);
                EXPECT_TRUE(waiting.events[0].needs_text);
            } else {
                // No judgement of the binary file: the line waits for it.
                EXPECT_EQ(outcome.failed, kBinaryNotWritten);
                EXPECT_EQ(read_file(dir.file("wox_aen_SN1.txt")), "");
                ASSERT_EQ(waiting.events.size(), 1u);
                EXPECT_TRUE(waiting.events[0].held);
            }
            EXPECT_EQ(clear_event_files(dir.path().c_str(), "SN1"), 1);
            EXPECT_EQ(watch.seen(), "");
            struct stat after;
            ASSERT_EQ(lstat(odd.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));
            if (std::string(c.name) == "symbolic link") {
                EXPECT_EQ(read_file(dir.file("target")), "history\n");
            }
        }
    }
    char reason[64];
    EXPECT_STREQ(event_file_reason(kNotRegularFile, reason, sizeof reason), "not a regular file");
    EXPECT_STREQ(event_file_reason(ENOSPC, reason, sizeof reason), "No space left on device");
}


// The place file's one line, read back, of either form (with the texts'
// checksum, or of a file written before it was kept); anything else is no
// place, and the queue is read from its start.
TEST(QueuePlaceFile, ReadBackOrNoPlace) {
    QueuePlace place;
    place.known = true;
    place.sequence = 4294967295u;
    place.time = 1700000010;
    place.code = 65535;
    place.severity = 255;
    place.has_texts = true;
    place.texts = 4294967295u;
    char text[kPlaceTextSize];
    format_place(place, text);
    EXPECT_STREQ(text,
                 "sequence=4294967295 time=1700000010 code=65535 severity=255 texts=4294967295\n");
    QueuePlace back;
    ASSERT_TRUE(parse_place(text, int(std::strlen(text)), &back));
    EXPECT_TRUE(same_place(back, place));
    QueuePlace older = place;
    older.has_texts = false;
    older.texts = 0;
    format_place(older, text);
    EXPECT_STREQ(text, "sequence=4294967295 time=1700000010 code=65535 severity=255\n");
    ASSERT_TRUE(parse_place(text, int(std::strlen(text)), &back));
    EXPECT_TRUE(same_place(back, older));
    EXPECT_FALSE(same_place(back, place));
    const char* const damaged[] = {
        "sequence=4 time=1 code=2 severity=1 texts=\n",
        "sequence=4 time=1 code=2 severity=1 texts=4294967296\n",
        "sequence=4 time=1 code=2 severity=1 texts=7 more=1\n",
        "sequence=4 time=1 code=2 severity=1 texts=7",
        "sequence=4 time=1 code=2 severity=1 \n",
        "",
        "sequence=4 time=1700000010 code=2 severity=1",  // no line feed
        "sequence=4 time=1700000010 code=2 severity=1\n\n",
        "sequence=4 time=1700000010 code=2\n",
        "sequence=0 time=1700000010 code=2 severity=1\n",
        "sequence=4 time=1700000010 code=0 severity=1\n",
        "sequence=4294967296 time=1 code=2 severity=1\n",
        "sequence=4 time=1 code=65536 severity=1\n",
        "sequence=4 time=1 code=2 severity=256\n",
        "sequence=-4 time=1 code=2 severity=1\n",
        "sequence=4 time=1 code=2 severity=1 more=1\n",
        "sequence=4 time=1 code=2 severity=1\0\n",
    };
    for (const char* text_of : damaged) {
        SCOPED_TRACE(text_of);
        QueuePlace none;
        EXPECT_FALSE(parse_place(text_of, int(std::strlen(text_of)), &none));
        EXPECT_FALSE(none.known);
    }
    QueuePlace none;
    const char nul[] = "sequence=4 time=1 code=2 severity=1\0\n";
    EXPECT_FALSE(parse_place(nul, int(sizeof nul - 1), &none));

    TempDir dir;
    ASSERT_EQ(write_queue_place(dir.path().c_str(), "M2", place), 0);
    EXPECT_EQ(mode_of(dir.file("wox_aen_M2.place")), 0600);
    ASSERT_TRUE(read_queue_place(dir.path().c_str(), "M2", &back));
    EXPECT_TRUE(same_place(back, place));
    EXPECT_FALSE(read_queue_place(dir.path().c_str(), "E3", &back));
}

// The event at a place is the one of its sequence number, time, code,
// severity and texts: one that differs only in its parameter text or its
// description is another (a queue numbered afresh, its new events of the
// same second and kind). A place of the older form, without the texts, is
// matched by the four fields.
TEST(QueuePlaceFile, TheEventAtAPlaceByItsTexts) {
    EventRecord event = make_event(kTime, 0x19, 2, "port=3", "Drive removed: port=3");
    event.sequence = 8;
    const QueuePlace place = place_of(event);
    EXPECT_TRUE(event_at_place(event, place));
    QueuePlace older = place;
    older.has_texts = false;
    struct Other {
        const char* name;
        EventRecord event;
        bool at_older;
    };
    const auto with = [&](auto change) {
        EventRecord e = event;
        change(e);
        return e;
    };
    const Other others[] = {
        {"another parameter", with([](EventRecord& e) { e.parameter[5] = '4'; }), true},
        {"another description", with([](EventRecord& e) { e.description[20] = '4'; }), true},
        {"text moved from one to the other",
         make_event(kTime, 0x19, 2, "port=3Drive removed: port=3", ""), true},
        {"a shorter parameter", with([](EventRecord& e) { e.parameter_length = 5; }), true},
        {"another sequence number", with([](EventRecord& e) { e.sequence = 9; }), false},
        {"another time", with([](EventRecord& e) { e.time++; }), false},
        {"another code", with([](EventRecord& e) { e.code = 0x1A; }), false},
        {"another severity", with([](EventRecord& e) { e.severity = 1; }), false},
        {"no event", with([](EventRecord& e) { e.code = 0; }), false},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.name);
        EventRecord other = o.event;
        if (std::strcmp(o.name, "text moved from one to the other") == 0) other.sequence = 8;
        EXPECT_FALSE(event_at_place(other, place));
        EXPECT_EQ(event_at_place(other, older), o.at_older);
    }
    // What lies past a text's length byte, or past its NUL, is no part of it.
    EventRecord padded = event;
    padded.parameter[10] = 'x';
    padded.description_length = 255;
    EXPECT_TRUE(event_at_place(padded, place));
}

// Events of one controller index and family but another serial number are
// another controller's: each goes into the files named after its own.
TEST(EventFiles, EventsGoUnderTheSerialTheyWereReadUnder) {
    TempDir dir;
    const EventRecord a = make_event(kTime, 0x19, 2, "port=1", "Drive removed: port=1");
    const EventRecord b = make_event(kTime + 1, 0x0B, 3, "unit=0", "Verify completed");
    WaitingEvents waiting;
    waiting.add(a, identity_of("SN1"), ReadAs::kNext);
    waiting.add(b, identity_of("SN2"), ReadAs::kNext);
    ASSERT_EQ(store_waiting_files(dir.path().c_str(), waiting, false).failed, 0);
    EXPECT_EQ(read_file(dir.file("wox_aen_SN1.bin")), record_bytes(a));
    EXPECT_EQ(read_file(dir.file("wox_aen_SN2.bin")), record_bytes(b));
    EXPECT_EQ(read_file(dir.file("wox_aen_SN2.txt")), "20231114221321 INFORMATION Verify completed\n");
}

}  // namespace
