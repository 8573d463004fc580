#include "daemon/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/ctl.h"
#include "daemon/alert_mail.h"
#include "daemon/config_store.h"
#include "daemon/enclosure_monitor.h"
#include "daemon/event_log.h"
#include "daemon/monitor_log.h"
#include "daemon/monitor_threads.h"
#include "daemon/monotonic_clock.h"
#include "daemon/queue_place.h"
#include "daemon/string_builder.h"
#include "daemon/temp_files.h"
#include "driver/message_catalogue.h"
#include "platform/platform.h"

namespace {

// False when the controller could not tell its family or serial number (a
// busy or absent controller): its events would be filed under the wrong
// name, so they wait in its queue for a later pass.
bool identify(ObjectId id, ControllerIdentity* out) {
    *out = ControllerIdentity();
    ctl_parse_controller_id(id, &out->index);
    const bool known = ctl_get_controller_family(id, &out->family) == 0 &&
                       ctl_get_serial_number(id, out->serial) == 0;
    out->serial[ControllerIdentity::kSerialSize - 1] = '\0';
    return known;
}

// Marks the controller at a position for the enclosure step when the
// event changed its enclosures.
int note_enclosure_change(MonitorState& state, int position, const EventRecord& event) {
    if (state.baseline_ready != 1) return 0;
    if (event.code != kEventControllerReset && event.code != kEventEnclosureRemoved &&
        event.code != kEventEnclosureAdded)
        return 0;
    state.enclosure_changed[position] = 1;
    return 1;
}

// A store that failed, once when the failure begins: why, and that the
// events wait.
void report_store_failed(const ControllerIdentity& who, int error) {
    char reason[128];
    const char* text = event_file_reason(error, reason, sizeof reason);
    char line[256];
    std::snprintf(line, sizeof line,
                  "EVENTS: the events of controller %s could not be stored (%s): they wait "
                  "for a later pass.\n",
                  who.serial, text);
    write_monitor_log(LOG_WARNING, line);
}

// The end of a failure: how many events waited and are stored now, how
// many every file held already (refused as ones it holds), and how many
// the room could not keep.
void report_store_recovered(const char* serial, const StoreCounts& counts) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "EVENTS: the events of controller %s are stored again: %u event(s) that "
                  "waited stored, %u held by every file already, %u dropped.\n",
                  serial, counts.stored, counts.refused, counts.dropped);
    write_monitor_log(LOG_NOTICE, line);
}

// Hands the alert mails of the controller's stored events to the mailer,
// oldest first, until its queue is full: the rest wait for a later pass,
// in order. With mail off they are not sent at all.
void send_waiting_mails(MonitorState& state, int i) {
    WaitingEvents& waiting = state.waiting[i];
    const bool mail_on = state.config->get_email_enable() == 1;
    bool queue_full = false;
    bool any = false;
    for (WaitingEvent& w : waiting.events) {
        if (!w.needs_mail) continue;
        any = true;
        if (mail_on) {
            if (queue_full) continue;
            if (send_aen_mail(state.config, state.catalogue, state.mailer, w.who.index, w.event,
                              w.who.family) == kAenMailRefused) {
                queue_full = true;
                continue;
            }
        }
        w.needs_mail = false;
    }
    if (any) drop_finished(waiting);
}

// Stores the events waiting for the controller at position i in their
// files (each file read and written once for all of them), then hands
// their alert mails to the mailer. The failure of a store is logged when
// it begins, and its end when the files are written again.
void store_events(MonitorState& state, int i) {
    WaitingEvents& waiting = state.waiting[i];
    if (waiting.events.empty()) return;
    const StoreOutcome outcome =
        store_waiting_files(state.event_dir, waiting, state.config->get_email_enable() == 1);
    send_waiting_mails(state, i);
    if (outcome.failed != 0) {
        if (!waiting.failing) {
            // What the failure comes to is counted from here.
            waiting.counts = StoreCounts();
            report_store_failed(outcome.failed_who, outcome.error);
            waiting.failing_who = outcome.failed_who;
        }
        waiting.failing = true;
        waiting.failed_this_pass = true;
    } else if (outcome.tried && waiting.failing) {
        report_store_recovered(waiting.failing_who.serial, waiting.counts);
        waiting.failing = false;
    }
}

// The warning of a pass whose alert mails were dropped: events stored whose
// mails waited past the room, the mail queue being full all the while.
void report_dropped_mails(MonitorState& state) {
    if (state.mails_dropped == 0) return;
    char line[128];
    std::snprintf(line, sizeof line,
                  "MAIL: %u alert mail(s) dropped: the mail queue was full or the mailer not "
                  "running.\n",
                  state.mails_dropped);
    write_monitor_log(LOG_WARNING, line);
    state.mails_dropped = 0;
}

// Makes room for a new event when the controller's room is full: a store
// (once a pass while the stores fail) when the oldest lacks a file, a try
// of the mails when it lacks only its mail. What is still full after that
// drops its oldest.
void make_room(MonitorState& state, int i) {
    WaitingEvents& waiting = state.waiting[i];
    if (!waiting.full()) return;
    if (waiting.oldest_lacks_file()) {
        if (!waiting.failed_this_pass) store_events(state, i);
    } else {
        send_waiting_mails(state, i);
    }
}

// Whether a second-series queue still holds the event at a place: one
// request, for the event after the one numbered before it. The controller
// may have numbered its events afresh (after a reset) or written over them
// (more events came than its queue keeps) since the place was read. held:
// the place of the event found there, when it is held.
enum class PlaceLook { kHeld, kGone, kNoAnswer };

PlaceLook look_for_place(ObjectId id, const QueuePlace& place, QueuePlace* held = nullptr) {
    EventRecord event;
    std::memset(&event, 0, sizeof event);
    if (ctl_get_next_aen(id, place.sequence - 1, &event) != 0) return PlaceLook::kNoAnswer;
    if (!event_at_place(event, place)) return PlaceLook::kGone;
    if (held != nullptr) *held = place_of(event);
    return PlaceLook::kHeld;
}

// At the first read after a start, a second-series queue is read on from
// the place kept at the stop when the queue still holds the event there;
// else it is read from its start. False when the controller did not answer
// the look: the next pass looks again (a read from the start would bring
// back what a clear removed).
bool look_for_kept_place(MonitorState& state, int i, const ControllerIdentity& who) {
    QueuePlace place;
    if (!read_queue_place(state.event_dir, who.serial, &place)) {
        state.place_looked[i] = 1;
        return true;
    }
    QueuePlace held;
    const PlaceLook look = look_for_place(state.controllers.ids[i], place, &held);
    if (look == PlaceLook::kNoAnswer) return false;
    state.place_looked[i] = 1;
    if (look == PlaceLook::kGone) return true;
    state.first_read[i] = 0;
    state.last_sequence[i] = place.sequence;
    // The event found there, with its texts: a place file of the older
    // form, without them, is written anew in full at the end of the pass.
    state.read_to[i] = held;
    state.read_who[i] = who;
    state.kept_place[i] = place;
    // What a stop left in one file only, or waiting, comes after it.
    state.read_again[i] = 1;
    return true;
}

// Before a second-series queue is read on from the place read last, the
// queue must still hold that very event there: else the controller
// numbered its events afresh, or wrote over them, and the queue is read
// from its start (what it hands out again is judged as read again). The
// start's look for the kept place stands for this pass's. False when the
// controller did not answer: the next pass tries again.
bool ready_to_read(MonitorState& state, int i, const ControllerIdentity& who) {
    if (who.family <= kLastFirstSeriesFamily) return true;
    if (state.first_read[i] != 0)
        return state.place_looked[i] != 0 || look_for_kept_place(state, i, who);
    const PlaceLook look = look_for_place(state.controllers.ids[i], state.read_to[i]);
    if (look == PlaceLook::kNoAnswer) return false;
    if (look == PlaceLook::kGone) state.first_read[i] = 1;
    return true;
}

// What a read of the queue gave.
enum class Read { kEvent, kEnd, kFailed };

// Reads the controller's next event into event: the first one queued while
// the first-read flag is set, else the one after the last read. A read from
// the queue's start may hand out events stored before; one that reaches
// the end of the queue ends that. before: the place just before the event
// (unknown for the first of a read from the start).
Read read_next(MonitorState& state, int i, EventRecord* event, QueuePlace* before) {
    const ObjectId id = state.controllers.ids[i];
    std::memset(event, 0, sizeof *event);
    *before = state.read_to[i];
    const bool from_start = state.first_read[i] != 0;
    const int result = from_start ? ctl_get_first_aen(id, event)
                                  : ctl_get_next_aen(id, state.last_sequence[i], event);
    // A failed read leaves the rest for the next pass, read as before.
    if (result != 0) return Read::kFailed;
    if (event->code == 0) {
        state.read_again[i] = 0;
        return Read::kEnd;
    }
    if (from_start) {
        state.first_read[i] = 0;
        state.read_again[i] = 1;
        *before = QueuePlace();
    }
    state.last_sequence[i] = event->sequence;
    state.read_to[i] = place_of(*event);
    return Read::kEvent;
}

// An event read: behind those that wait for the controller, for its files
// (code 49 is stored nowhere); a mark for the enclosure step when it
// changed the controller's enclosures.
void take_event(MonitorState& state, int i, const ControllerIdentity& who, EventRecord& event,
                const QueuePlace& before, int& changed) {
    const bool second_series = who.family > kLastFirstSeriesFamily;
    state.read_who[i] = who;
    if (event.code != kEventTimeSync) {
        // The first series' events carry no time of their own.
        if (!second_series) event.time = static_cast<uint32_t>(platform::time_now());
        make_room(state, i);
        const ReadAs read_as =
            second_series && state.read_again[i] != 0 ? ReadAs::kAgain : ReadAs::kNext;
        if (state.waiting[i].add(event, who, read_as, before) == WaitingEvents::kLackedMail)
            state.mails_dropped++;
    }
    if (event.code != kEventTimeSync && event.severity != kSeverityBinaryOnly &&
        note_enclosure_change(state, i, event) != 0)
        changed = 1;
}

// Reads the new events of the controller at position i behind those that
// wait for it. False when control stopped the pass.
bool read_events(MonitorState& state, const MonitorControl* control, int i,
                 const ControllerIdentity& who, int& changed) {
    if (!ready_to_read(state, i, who)) return true;
    for (;;) {
        if (control != nullptr && control->stop_requested()) return false;
        EventRecord event;
        QueuePlace before;
        if (read_next(state, i, &event, &before) != Read::kEvent) return true;
        take_event(state, i, who, event, before, changed);
    }
}

// A place that could not be kept, once when the failure begins: the
// controller, its place file and why.
void report_place_failed(const MonitorState& state, const ControllerIdentity& who, int error) {
    StringBuilder path;
    event_file_path(state.event_dir, who.serial, ".place", path);
    char reason[128];
    char line[512];
    std::snprintf(line, sizeof line,
                  "EVENTS: the place in the event queue of controller %s cannot be kept in %s "
                  "(%s): it is tried again at each pass.\n",
                  who.serial, path.c_str(), event_file_reason(error, reason, sizeof reason));
    write_monitor_log(LOG_WARNING, line);
}

// The end of that failure.
void report_place_kept(const MonitorState& state, const ControllerIdentity& who) {
    StringBuilder path;
    event_file_path(state.event_dir, who.serial, ".place", path);
    char line[512];
    std::snprintf(line, sizeof line,
                  "EVENTS: the place in the event queue of controller %s is kept in %s again.\n",
                  who.serial, path.c_str());
    write_monitor_log(LOG_NOTICE, line);
}

// Keeps the place up to which the events of a second-series controller are
// stored in both files, once it has moved. A place that cannot be written
// is tried again at the next pass; the failure is logged when it begins and
// when the place is written again.
void keep_place(MonitorState& state, int i) {
    const ControllerIdentity& who = state.read_who[i];
    if (who.family <= kLastFirstSeriesFamily) return;
    const QueuePlace dealt = state.waiting[i].dealt_with(who, state.read_to[i]);
    if (!dealt.known || same_place(dealt, state.kept_place[i])) return;
    const int error = write_queue_place(state.event_dir, who.serial, dealt);
    if (error != 0) {
        if (state.place_failing[i] == 0) report_place_failed(state, who, error);
        state.place_failing[i] = 1;
        return;
    }
    state.kept_place[i] = dealt;
    if (state.place_failing[i] != 0) report_place_kept(state, who);
    state.place_failing[i] = 0;
}

// The event files a rewrite was writing when the daemon was killed.
void remove_interrupted_writes(const MonitorState& state) {
    for (uint32_t i = 0; i < state.controllers.count; i++) {
        ControllerIdentity who;
        if (!identify(state.controllers.ids[i], &who)) continue;
        StringBuilder path;
        for (const char* suffix : {".bin", ".txt", ".place"}) {
            event_file_path(state.event_dir, who.serial, suffix, path);
            remove_stale_temps(path.c_str());
        }
    }
}

void* monitor_thread(void* argument) {
    MonitorThread* owner = static_cast<MonitorThread*>(argument);
    monitor_main(owner->config(), owner->control());
    return nullptr;
}

}  // namespace

MonitorControl::MonitorControl(int also_watch)
    : stop_(false), wake_{-1, -1}, also_watch_(also_watch) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

MonitorControl::~MonitorControl() {
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void MonitorControl::request_stop() {
    stop_.store(true);
    if (wake_[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake_[1], &byte, 1);
        (void)ignored;
    }
}

bool MonitorControl::stop_requested() const {
    if (stop_.load()) return true;
    if (also_watch_ < 0) return false;
    pollfd fd = {also_watch_, POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
}

bool MonitorControl::pause(unsigned long long microseconds) const {
    const unsigned long long real_ms = (platform::wait_length(microseconds) + 999) / 1000;
    const long long end = monotonic_ms() + static_cast<long long>(real_ms);
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {also_watch_, POLLIN, 0}};
    for (;;) {
        if (stop_requested()) return true;
        const long long left = end - monotonic_ms();
        if (left <= 0) return false;
        // Woken, interrupted or timed out: the stop flag and the clock decide.
        if (poll(fds, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left)) < 0 && errno != EINTR)
            return stop_requested();
    }
}

int poll_aens(MonitorState& state, const MonitorControl* control) {
    int changed = 0;
    const int count = static_cast<int>(state.controllers.count);
    bool go_on = true;
    for (int i = 0; i < count && i < kMonitorControllers; i++) {
        WaitingEvents& waiting = state.waiting[i];
        waiting.failed_this_pass = false;
        // After a stop only what waits is stored: nothing more is read.
        ControllerIdentity who;
        if (go_on && identify(state.controllers.ids[i], &who))
            go_on = read_events(state, control, i, who, changed);
        // Also what waits for a controller that cannot be identified now:
        // each event is stored under the identity it was read under.
        if (!waiting.failed_this_pass)
            store_events(state, i);
        else
            waiting.hold_unstored();
        if (state.read_to[i].known) keep_place(state, i);
    }
    report_dropped_mails(state);
    return changed;
}

unsigned unsent_waiting_mails(const MonitorState& state) {
    if (state.config->get_email_enable() != 1) return 0;
    const int email_severity = state.config->get_email_severity();
    unsigned unsent = 0;
    for (const WaitingEvents& waiting : state.waiting)
        for (const WaitingEvent& w : waiting.events)
            if (w.needs_mail && !aen_mail_held_back(email_severity, w.event.severity)) unsent++;
    return unsent;
}

int monitor_main(ConfigStore* config, MonitorControl* control) {
    // Texts this thread looks up are its own: the web server's lookups in
    // the daemon's catalogue never free them.
    MessageCatalogue catalogue;
    AlertMailer mailer(config);
    mailer.start();

    MonitorState* state = new MonitorState;
    state->config = config;
    state->event_dir = config->get_aen_log_dir();
    state->catalogue = &catalogue;
    state->mailer = &mailer;
    if (ctl_list_controllers(&state->controllers) != 0 ||
        state->controllers.count > static_cast<uint32_t>(kMonitorControllers))
        state->controllers.count = 0;
    // The baselines are built whatever EnclosureMonitor says; the step
    // below does nothing while monitoring is off.
    EnclosureWatch enclosures;
    enclosures.start(config, state->controllers, state->enclosure_changed);
    for (int i = 0; i < kMonitorControllers; i++) state->first_read[i] = 1;
    remove_interrupted_writes(*state);

    while (!control->stop_requested()) {
        poll_aens(*state, control);
        // A stop asked for during the pass starts no enclosure check.
        if (control->stop_requested()) break;
        enclosures.step(config, state->controllers, state->enclosure_changed,
                        &state->baseline_ready);
        control->pause(kMonitorPassMicroseconds);
    }
    // The alert mails a stop leaves unsent: those still waiting with their
    // events, and the mailer's.
    unsigned unsent = unsent_waiting_mails(*state);
    delete state;
    unsent += static_cast<unsigned>(mailer.stop());
    if (unsent > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "MAIL: %u alert mail(s) left unsent at the stop.\n", unsent);
        write_monitor_log(LOG_WARNING, line);
    }
    return 0;
}

MonitorThread::MonitorThread(ConfigStore* config)
    : thread_(), started_(false), config_(config), control_() {}

MonitorThread::~MonitorThread() { stop(); }

int MonitorThread::start() {
    if (started_) return 0;
    if (start_monitor_thread(&thread_, monitor_thread, this) != 0) return 1;
    started_ = true;
    return 0;
}

int MonitorThread::stop() {
    if (!started_) return 0;
    started_ = false;
    control_.request_stop();
    return pthread_join(thread_, nullptr);
}
