#include "daemon/waiting_events.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/string_builder.h"

namespace {

bool same_identity(const ControllerIdentity& a, const ControllerIdentity& b) {
    return a.index == b.index && a.family == b.family &&
           std::strncmp(a.serial, b.serial, ControllerIdentity::kSerialSize) == 0;
}

bool lacks_file(const WaitingEvent& w) { return w.needs_binary || w.needs_text; }

// Stores the events at the positions given (all of one identity, in the
// order read) in that controller's files; a failure goes into outcome
// unless one is there already.
void store_group(const char* dir, WaitingEvents& waiting, const std::vector<size_t>& members,
                 const ControllerIdentity& who, bool mail_on, StoreOutcome& outcome) {
    std::deque<WaitingEvent>& events = waiting.events;
    std::vector<AenOffer> offers;
    std::vector<size_t> offered;
    std::vector<uint8_t> refused;
    std::vector<std::string> lines;
    std::vector<size_t> lined;
    bool binary_wanted = false, text_wanted = false;
    int binary_error = 0, text_error = 0, write_error = 0, failed = 0;
    {
        std::lock_guard<std::mutex> hold(event_file_lock());
        EventFiles files;
        read_event_files(dir, who.serial, files);

        // The binary file judges each event.
        for (size_t k : members) {
            const WaitingEvent& w = events[k];
            if (!w.needs_binary) continue;
            binary_wanted = true;
            AenOffer offer;
            build_aen_record(who.index, w.event, who.family, &offer.record, &offer.message_length);
            offer.judgement = w.verdict == EventVerdict::kTaken ? AenJudgement::kTaken
                              : w.may_be_stored                 ? AenJudgement::kRepeatOrOlder
                                                                : AenJudgement::kRepeat;
            offers.push_back(offer);
            offered.push_back(k);
        }
        binary_error = binary_wanted ? files.binary_error : 0;
        if (binary_error == 0 && !offers.empty()) {
            refused.resize(offers.size());
            ByteBuffer content;
            const long took = merge_aen_records(files.binary.data(),
                                                static_cast<size_t>(files.binary.length()),
                                                offers.data(), offers.size(), refused.data(),
                                                content);
            if (took < 0) {
                binary_error = ENOMEM;
                refused.clear();
            } else {
                for (size_t j = 0; j < offered.size(); j++)
                    events[offered[j]].verdict =
                        refused[j] != 0 ? EventVerdict::kRefused : EventVerdict::kTaken;
                if (took > 0) {
                    files.binary.clear();
                    if (files.binary.append(content.data(), content.length()) != 0)
                        binary_error = ENOMEM;
                    else
                        files.binary_changed = true;
                }
            }
        }

        // The text file takes what the binary file took.
        for (size_t k : members) {
            WaitingEvent& w = events[k];
            if (!w.needs_text) continue;
            if (w.verdict == EventVerdict::kRefused) {
                w.needs_text = false;
                continue;
            }
            text_wanted = true;
            if (w.verdict != EventVerdict::kTaken) continue;  // not judged yet
            StringBuilder line;
            format_aen_line(w.event, who.family, line);
            lines.emplace_back(line.c_str(), static_cast<size_t>(line.length()));
            lined.push_back(k);
        }
        text_error = text_wanted ? files.text_error : 0;
        if (text_error == 0 && !lines.empty()) {
            std::vector<const char*> texts;
            texts.reserve(lines.size());
            for (const std::string& line : lines) texts.push_back(line.c_str());
            StringBuilder content;
            merge_aen_lines(reinterpret_cast<const char*>(files.text.data()),
                            static_cast<size_t>(files.text.length()), texts.data(), texts.size(),
                            content);
            files.text.clear();
            if (files.text.append(reinterpret_cast<const unsigned char*>(content.c_str()),
                                  content.length()) != 0)
                text_error = ENOMEM;
            else
                files.text_changed = true;
        }
        if (binary_error != 0) files.binary_changed = false;
        if (text_error != 0) files.text_changed = false;
        failed = write_event_files(dir, who.serial, files, &write_error);
    }
    if (binary_error != 0) failed |= kBinaryNotWritten;
    if (text_error != 0) failed |= kTextNotWritten;

    const bool binary_written = (failed & kBinaryNotWritten) == 0;
    const bool text_written = (failed & kTextNotWritten) == 0;
    for (size_t j = 0; j < offered.size(); j++) {
        WaitingEvent& w = events[offered[j]];
        if (w.verdict == EventVerdict::kRefused) {
            w.needs_binary = false;
            if (w.held || waiting.failing || failed != 0) waiting.refused++;
        } else if (w.verdict == EventVerdict::kTaken && binary_written) {
            w.needs_binary = false;
        }
    }
    if (text_written) {
        for (size_t k : lined) {
            events[k].needs_text = false;
            events[k].needs_mail = mail_on;
        }
    }
    for (size_t k : members) {
        WaitingEvent& w = events[k];
        if (lacks_file(w)) {
            if (failed != 0) w.held = true;
        } else if (w.held && w.verdict == EventVerdict::kTaken) {
            waiting.stored_after_waiting++;
        }
    }
    if (failed != 0 && outcome.failed == 0) {
        outcome.error = binary_error != 0 ? binary_error
                        : text_error != 0 ? text_error
                                          : write_error;
        outcome.failed_who = who;
    }
    outcome.failed |= failed;
}

}  // namespace

WaitingEvents::Dropped WaitingEvents::add(const EventRecord& event, const ControllerIdentity& who,
                                          bool may_be_stored) {
    Dropped what = kNothing;
    if (full()) {
        if (lacks_file(events.front())) {
            dropped++;
            what = kLackedFile;
        } else {
            what = kLackedMail;
        }
        events.pop_front();
    }
    WaitingEvent w;
    w.event = event;
    w.who = who;
    w.may_be_stored = may_be_stored;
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

StoreOutcome store_waiting_files(const char* dir, WaitingEvents& waiting, bool mail_on) {
    StoreOutcome outcome;
    std::deque<WaitingEvent>& events = waiting.events;
    std::vector<uint8_t> grouped(events.size(), 0);
    // One store for each identity, in the order its first event was read:
    // normally the one of the controller's position.
    for (size_t first = 0; first < events.size(); first++) {
        if (grouped[first] != 0 || !lacks_file(events[first])) continue;
        const ControllerIdentity who = events[first].who;
        std::vector<size_t> members;
        for (size_t k = first; k < events.size(); k++) {
            if (grouped[k] == 0 && lacks_file(events[k]) && same_identity(events[k].who, who)) {
                grouped[k] = 1;
                members.push_back(k);
            }
        }
        outcome.tried = true;
        store_group(dir, waiting, members, who, mail_on, outcome);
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
