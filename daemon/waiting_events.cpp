#include "daemon/waiting_events.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/string_builder.h"

namespace {

bool lacks_file(const WaitingEvent& w) { return w.needs_binary || w.needs_text; }

// The events of one controller identity that lack a file, in the order read.
using Group = std::vector<WaitingEvent*>;

AenJudgement binary_judgement(const WaitingEvent& w) {
    if (w.binary == EventVerdict::kTaken) return AenJudgement::kTaken;
    return w.read_as == ReadAs::kAgain ? AenJudgement::kReadAgain : AenJudgement::kRepeat;
}

// How the text file judges the event's line: false while it waits for the
// binary file's judgement (an event read next follows it).
bool text_judgement(const WaitingEvent& w, AenJudgement* judgement) {
    if (w.text == EventVerdict::kTaken || (w.read_as == ReadAs::kNext &&
                                           w.binary == EventVerdict::kTaken)) {
        *judgement = AenJudgement::kTaken;
        return true;
    }
    if (w.read_as == ReadAs::kAgain) {
        *judgement = AenJudgement::kReadAgain;
        return true;
    }
    return false;
}

EventVerdict verdict_of(uint8_t refused) {
    return refused != 0 ? EventVerdict::kRefused : EventVerdict::kTaken;
}

// Judges the group's events that lack the binary file and merges those
// taken into its content: 0, or why the file is not to be written.
int merge_binary(Group& group, const ControllerIdentity& who, EventFiles& files) {
    std::vector<AenOffer> offers;
    for (const WaitingEvent* w : group) {
        if (!w->needs_binary) continue;
        AenOffer offer;
        build_aen_record(who.index, w->event, who.family, &offer.record, &offer.message_length);
        offer.judgement = binary_judgement(*w);
        offers.push_back(offer);
    }
    if (offers.empty()) return 0;
    if (files.binary_error != 0) return files.binary_error;
    std::vector<uint8_t> refused(offers.size());
    ByteBuffer content;
    const long took = merge_aen_records(files.binary.data(),
                                        static_cast<size_t>(files.binary.length()), offers.data(),
                                        offers.size(), refused.data(), content);
    if (took < 0) return ENOMEM;
    size_t k = 0;
    for (WaitingEvent* w : group)
        if (w->needs_binary) w->binary = verdict_of(refused[k++]);
    if (took == 0) return 0;
    files.binary.clear();
    if (files.binary.append(content.data(), content.length()) != 0) return ENOMEM;
    files.binary_changed = true;
    return 0;
}

// Judges the group's events that lack the text file and merges the lines
// taken into its content: 0, or why the file is not to be written. An
// event read next that the binary file refused is refused here too; one
// the binary file has not judged yet waits.
int merge_text(Group& group, const ControllerIdentity& who, EventFiles& files) {
    struct Line {
        std::string text;
        AenJudgement judgement;
        WaitingEvent* event;
    };
    bool wanted = false;
    std::vector<Line> lines;
    for (WaitingEvent* w : group) {
        if (!w->needs_text) continue;
        if (w->read_as == ReadAs::kNext && w->binary == EventVerdict::kRefused) {
            w->text = EventVerdict::kRefused;
            continue;
        }
        wanted = true;
        AenJudgement judgement;
        if (!text_judgement(*w, &judgement)) continue;
        StringBuilder line;
        format_aen_line(w->event, who.family, line);
        lines.push_back({std::string(line.c_str(), static_cast<size_t>(line.length())), judgement, w});
    }
    if (!wanted) return 0;
    if (files.text_error != 0) return files.text_error;
    if (lines.empty()) return 0;
    std::vector<AenLineOffer> offers;
    for (const Line& line : lines) offers.push_back({line.text.c_str(), line.judgement});
    std::vector<uint8_t> refused(offers.size());
    StringBuilder content;
    const long took =
        merge_aen_lines(reinterpret_cast<const char*>(files.text.data()),
                        static_cast<size_t>(files.text.length()), offers.data(), offers.size(),
                        refused.data(), content);
    for (size_t k = 0; k < lines.size(); k++) lines[k].event->text = verdict_of(refused[k]);
    if (took == 0) return 0;
    files.text.clear();
    if (files.text.append(reinterpret_cast<const unsigned char*>(content.c_str()),
                          content.length()) != 0)
        return ENOMEM;
    files.text_changed = true;
    return 0;
}

// What the group's events lack after a store whose failed files are given:
// a file that refused an event, or took it and was written, is done with
// it; a text line written needs its mail. An event that waited through a
// failure and now lacks no file counts as stored when a file took it, else
// as refused.
void settle(Group& group, int failed, bool mail_on, StoreCounts& counts) {
    const bool binary_written = (failed & kBinaryNotWritten) == 0;
    const bool text_written = (failed & kTextNotWritten) == 0;
    for (WaitingEvent* w : group) {
        if (w->binary == EventVerdict::kRefused ||
            (w->binary == EventVerdict::kTaken && binary_written))
            w->needs_binary = false;
        if (w->needs_text && w->text == EventVerdict::kRefused) {
            w->needs_text = false;
        } else if (w->needs_text && w->text == EventVerdict::kTaken && text_written) {
            w->needs_text = false;
            w->needs_mail = mail_on;
        }
        if (lacks_file(*w)) {
            if (failed != 0) w->held = true;
        } else if (w->held) {
            if (w->binary == EventVerdict::kTaken || w->text == EventVerdict::kTaken)
                counts.stored++;
            else
                counts.refused++;
        }
    }
}

// Stores the group's events in the files of who: each file read once,
// judged and merged, written once. Returns the files not written, with the
// reason of the first in error.
int store_group(const char* dir, Group& group, const ControllerIdentity& who, bool mail_on,
                StoreCounts& counts, int* error) {
    int binary_error = 0, text_error = 0, write_error = 0, failed = 0;
    {
        std::lock_guard<std::mutex> hold(event_file_lock());
        EventFiles files;
        read_event_files(dir, who.serial, files);
        binary_error = merge_binary(group, who, files);
        text_error = merge_text(group, who, files);
        if (binary_error != 0) files.binary_changed = false;
        if (text_error != 0) files.text_changed = false;
        failed = write_event_files(dir, who.serial, files, &write_error);
    }
    if (binary_error != 0) failed |= kBinaryNotWritten;
    if (text_error != 0) failed |= kTextNotWritten;
    settle(group, failed, mail_on, counts);
    *error = binary_error != 0 ? binary_error : text_error != 0 ? text_error : write_error;
    return failed;
}

}  // namespace

bool same_identity(const ControllerIdentity& a, const ControllerIdentity& b) {
    return a.index == b.index && a.family == b.family &&
           std::strncmp(a.serial, b.serial, ControllerIdentity::kSerialSize) == 0;
}

WaitingEvents::Dropped WaitingEvents::add(const EventRecord& event, const ControllerIdentity& who,
                                          ReadAs read_as, const QueuePlace& before) {
    Dropped what = kNothing;
    if (full()) {
        if (lacks_file(events.front())) {
            counts.dropped++;
            what = kLackedFile;
        } else {
            what = kLackedMail;
        }
        events.pop_front();
    }
    WaitingEvent w;
    w.event = event;
    w.who = who;
    w.read_as = read_as;
    w.before = before;
    w.needs_text = event.severity != kSeverityBinaryOnly;
    events.push_back(w);
    return what;
}

bool WaitingEvents::oldest_lacks_file() const {
    return !events.empty() && lacks_file(events.front());
}

void WaitingEvents::hold_unstored() {
    for (WaitingEvent& w : events)
        if (lacks_file(w)) w.held = true;
}

QueuePlace WaitingEvents::dealt_with(const ControllerIdentity& who,
                                     const QueuePlace& read_to) const {
    for (const WaitingEvent& w : events)
        if (same_identity(w.who, who) && lacks_file(w)) return w.before;
    return read_to;
}

StoreOutcome store_waiting_files(const char* dir, WaitingEvents& waiting, bool mail_on) {
    StoreOutcome outcome;
    Group pending;
    for (WaitingEvent& w : waiting.events)
        if (lacks_file(w)) pending.push_back(&w);
    // One store for each identity, in the order its first event was read:
    // normally the one of the controller's position.
    while (!pending.empty()) {
        const ControllerIdentity who = pending.front()->who;
        Group group, rest;
        for (WaitingEvent* w : pending) (same_identity(w->who, who) ? group : rest).push_back(w);
        pending.swap(rest);
        outcome.tried = true;
        int error = 0;
        const int failed = store_group(dir, group, who, mail_on, waiting.counts, &error);
        if (failed != 0 && outcome.failed == 0) {
            outcome.error = error;
            outcome.failed_who = who;
        }
        outcome.failed |= failed;
    }
    drop_finished(waiting);
    return outcome;
}

void drop_finished(WaitingEvents& waiting) {
    std::deque<WaitingEvent>& events = waiting.events;
    size_t to = 0;
    for (size_t from = 0; from < events.size(); from++) {
        WaitingEvent& w = events[from];
        if (lacks_file(w) || w.needs_mail) {
            if (to != from) events[to] = w;
            to++;
        }
    }
    events.resize(to);
}
