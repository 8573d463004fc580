#include "daemon/alert_mail.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "daemon/config_store.h"
#include "daemon/date_formatter.h"
#include "daemon/event_log.h"
#include "daemon/mail_sender.h"
#include "daemon/monitor_log.h"
#include "daemon/monitor_threads.h"
#include "daemon/string_builder.h"
#include "platform/platform.h"

namespace {

struct Filter {
    const char* prefix;
    int held_back_below;  // held back when EmailSeverity is 1 .. this value
};

// By severity 0 (any other value), 1 error, 2 warning, 3 information.
const Filter kFilters[] = {
    {"UNKNOWN - ", 0},
    {"ERROR - ", 0},
    {"WARNING - ", 1},
    {"INFORMATION - ", 2},
};

const Filter& filter_of(int severity) { return kFilters[severity >= 1 && severity <= 3 ? severity : 0]; }

// How long stop() waits for the thread: the mail under way is cut short,
// but a host name lookup cannot be.
constexpr auto kStopGrace = std::chrono::seconds(5);

}  // namespace

struct AlertMailer::Shared {
    // A queued mail: its body, and the severity of its event for the filter.
    struct Mail {
        StringBuilder body;
        int severity = kMailSeverityError;
    };

    explicit Shared(ConfigStore* c) : config(c) {
        if (pipe2(abort, O_CLOEXEC | O_NONBLOCK) != 0) abort[0] = abort[1] = -1;
    }
    ~Shared() {
        for (int fd : abort)
            if (fd >= 0) close(fd);
    }
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    Mail queue[kQueueRoom];
    int first = 0;
    int count = 0;
    bool stopping = false;
    bool finished = false;
    // How many times end_alert_mail_pauses has ended the pauses: a try
    // notes it, and the pause after the try lasts while it stays the same.
    unsigned pauses_ended = 0;
    ConfigStore* config;
    Mail& at(int i) { return queue[(first + i) % kQueueRoom]; }
    bool stopping_now() const {
        std::lock_guard<std::mutex> hold(lock);
        return stopping;
    }
    // Moves the oldest queued body into body; the caller holds lock.
    bool take_locked(StringBuilder& body) {
        if (count == 0) return false;
        Mail& next = queue[first];
        body.clear();
        body.append(next.body.c_str());
        next.body.clear();
        first = (first + 1) % AlertMailer::kQueueRoom;
        count--;
        return true;
    }
    // Readable once the mailer stops: the mail under way ends at its next
    // wait for the server.
    int abort[2];
    pthread_t thread{};
};

namespace {

// The mailers whose thread runs, for end_alert_mail_pauses. Never freed: a
// mailer may still stop as the process ends.
struct RunningMailers {
    std::mutex lock;
    std::vector<AlertMailer::Shared*> all;
};

RunningMailers& running_mailers() {
    static RunningMailers* const running = new RunningMailers;
    return *running;
}

void add_running(AlertMailer::Shared* shared) {
    RunningMailers& running = running_mailers();
    std::lock_guard<std::mutex> hold(running.lock);
    running.all.push_back(shared);
}

void remove_running(AlertMailer::Shared* shared) {
    RunningMailers& running = running_mailers();
    std::lock_guard<std::mutex> hold(running.lock);
    running.all.erase(std::remove(running.all.begin(), running.all.end(), shared), running.all.end());
}

// What the mail settings let through: EmailEnable, and the severity filter.
struct MailGate {
    bool enabled;
    int email_severity;
    bool lets_through(int severity) const {
        return enabled && !aen_mail_held_back(email_severity, severity);
    }
};

MailGate read_gate(ConfigStore* config) {
    return MailGate{config->get_email_enable() == 1, config->get_email_severity()};
}

// Drops the queued mails the settings now hold back, keeping the others in
// their order; true when the first was dropped.
bool drop_held_back(AlertMailer::Shared& shared) {
    const MailGate gate = read_gate(shared.config);
    std::lock_guard<std::mutex> hold(shared.lock);
    const bool first_dropped = shared.count > 0 && !gate.lets_through(shared.at(0).severity);
    int kept = 0;
    for (int i = 0; i < shared.count; i++) {
        AlertMailer::Shared::Mail& mail = shared.at(i);
        if (!gate.lets_through(mail.severity)) continue;
        if (kept != i) {
            AlertMailer::Shared::Mail& to = shared.at(kept);
            to.body.clear();
            to.body.append(mail.body.c_str());
            to.severity = mail.severity;
        }
        kept++;
    }
    for (int i = kept; i < shared.count; i++) shared.at(i).body.clear();
    shared.count = kept;
    return first_dropped;
}

// A run of failed tries: from the first failure until the queue has
// emptied with mails going again. Only the mailer's thread touches it.
struct Failing {
    bool on = false;
    unsigned late = 0;     // mails sent while it lasted
    unsigned dropped = 0;  // mails refused for good too often
    int refusals = 0;      // refusals for good of the mail first in the queue
    unsigned long long pause_us = AlertMailer::kFirstPauseMicroseconds;
};

// The text of a server's reply for a log line: anything but printable
// ASCII (control characters, bytes a terminal may take for them) written as
// '?', cut short.
void append_untrusted(StringBuilder& out, const char* text) {
    constexpr size_t kMost = 160;
    char safe[kMost + 4];
    size_t n = 0;
    for (; text[n] != '\0' && n < kMost; n++) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        safe[n] = c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
    }
    if (text[n] != '\0') safe[n++] = '.', safe[n++] = '.', safe[n++] = '.';
    safe[n] = '\0';
    out.append(safe);
}

// What becomes of the mails after a failure, as the notice of failing says.
enum class Outcome { kWait, kRefused, kDropped };

const char* const kFailingEndings[] = {
    "): they wait and are tried again.\n",                       // kWait
    "): a mail it refuses is tried 3 times, then dropped.\n",    // kRefused
    "): each mail is tried 3 times, then dropped.\n",            // kDropped
};
static_assert(AlertMailer::kTriesRefusedForGood == 3, "the notices say 3 tries");

Outcome outcome_of(MailFailure why) {
    if (mail_failure_passing(why)) return Outcome::kWait;
    return why == MailFailure::kRefusedForGood ? Outcome::kRefused : Outcome::kDropped;
}

void report_failing(const MailSender& sender) {
    StringBuilder line;
    line.append("MAIL: alert mails cannot be sent (");
    const MailFailure why = sender.failure();
    if (why == MailFailure::kRefusedForNow || why == MailFailure::kRefusedForGood) {
        line.append("the mail server answered \"");
        append_untrusted(line, sender.refusing_reply());
        line.append("\"");
    } else {
        line.append(mail_failure_text(why));
    }
    line.append(kFailingEndings[static_cast<int>(outcome_of(why))]);
    write_monitor_log(LOG_WARNING, line.c_str());
}

void report_going_again(const Failing& failing) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "MAIL: alert mails are sent again: %u sent late, %u dropped as refused.\n",
                  failing.late, failing.dropped);
    write_monitor_log(LOG_NOTICE, line);
}

// Waits for a queued mail; false when the mailer stops.
bool wait_for_mail(AlertMailer::Shared& shared) {
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.wake.wait(hold, [&] { return shared.stopping || shared.count > 0; });
    return !shared.stopping;
}

// The body of the mail first in the queue; false when none is queued.
bool first_mail(AlertMailer::Shared& shared, StringBuilder& body) {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.count == 0) return false;
    body.clear();
    body.append(shared.at(0).body.c_str());
    return true;
}

// How many times the pauses have been ended so far: noted as a try begins.
unsigned pauses_ended(AlertMailer::Shared& shared) {
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.pauses_ended;
}

// How a pause after a failed try ended.
enum class PauseEnd { kOver, kEnded, kStopped };

// The pause after a failed try, of the platform's length for it. It ends
// early when the mailer stops, and when end_alert_mail_pauses is called:
// during the pause, or already during the try (mark, noted as it began),
// which may have used the settings from before a change.
PauseEnd pause_after_failure(AlertMailer::Shared& shared, unsigned long long microseconds,
                             unsigned mark) {
    auto ended = [&] { return shared.stopping || shared.pauses_ended != mark; };
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (ended()) return shared.stopping ? PauseEnd::kStopped : PauseEnd::kEnded;
    }
    const auto real = std::chrono::microseconds(platform::wait_length(microseconds));
    std::unique_lock<std::mutex> hold(shared.lock);
    if (!shared.wake.wait_for(hold, real, ended)) return PauseEnd::kOver;
    return shared.stopping ? PauseEnd::kStopped : PauseEnd::kEnded;
}

// Takes the mail first in the queue off it (sent, or dropped); true when
// the queue is empty then.
bool remove_first(AlertMailer::Shared& shared) {
    std::lock_guard<std::mutex> hold(shared.lock);
    StringBuilder gone;
    shared.take_locked(gone);
    return shared.count == 0;
}

void after_sent(AlertMailer::Shared& shared, Failing& failing) {
    const bool emptied = remove_first(shared);
    failing.refusals = 0;
    failing.pause_us = AlertMailer::kFirstPauseMicroseconds;
    if (!failing.on) return;
    failing.late++;
    if (!emptied) return;
    report_going_again(failing);
    failing = Failing();
}

// A failed try: logged when it begins a run of failures; a mail refused for
// good too often is dropped. Then the pause, which grows with each failure,
// unless the drop left nothing to send. Ending the pauses (mark: as the try
// began) starts the next pause at its first length again. False when the
// mailer stops during the pause.
bool after_failure(AlertMailer::Shared& shared, Failing& failing, const MailSender& sender,
                   unsigned mark) {
    if (!failing.on) report_failing(sender);
    failing.on = true;
    if (!mail_failure_passing(sender.failure()) &&
        ++failing.refusals >= AlertMailer::kTriesRefusedForGood) {
        const bool emptied = remove_first(shared);
        failing.dropped++;
        failing.refusals = 0;
        if (emptied) return true;
    }
    const unsigned long long pause = failing.pause_us;
    failing.pause_us = std::min(pause * 2, AlertMailer::kLongestPauseMicroseconds);
    const PauseEnd end = pause_after_failure(shared, pause, mark);
    if (end == PauseEnd::kEnded) failing.pause_us = AlertMailer::kFirstPauseMicroseconds;
    return end != PauseEnd::kStopped;
}

void* mailer_thread(void* argument) {
    // The thread's own hold on the state, which outlives the mailer when a
    // mail is still being sent as it stops.
    std::shared_ptr<AlertMailer::Shared>* held =
        static_cast<std::shared_ptr<AlertMailer::Shared>*>(argument);
    std::shared_ptr<AlertMailer::Shared> shared = *held;
    delete held;
    StringBuilder body;
    Failing failing;
    while (wait_for_mail(*shared)) {
        if (drop_held_back(*shared)) failing.refusals = 0;
        if (!first_mail(*shared, body)) continue;
        const unsigned mark = pauses_ended(*shared);
        MailSender sender(shared->config);
        sender.use_waits(kAlertMailWaits);
        sender.set_abort_descriptor(shared->abort[0]);
        const int result = sender.send_alert(body.c_str());
        if (result == 112 || result == 113) {
            after_sent(*shared, failing);
            continue;
        }
        // A mail cut short by the stop stays queued, and counts as unsent.
        if (shared->stopping_now()) break;
        if (!after_failure(*shared, failing, sender, mark)) break;
    }
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->finished = true;
    shared->done.notify_all();
    return nullptr;
}

}  // namespace

bool aen_mail_held_back(int email_severity, int severity) {
    return email_severity >= 1 && email_severity <= filter_of(severity).held_back_below;
}

int aen_mail_body(int email_severity, const char* formatted_time, int controller_index,
                  const EventRecord& event, StringBuilder& body) {
    if (aen_mail_held_back(email_severity, event.severity)) return 1;
    char message[EventRecord::kDescriptionSize + 1];
    size_t n = strnlen(event.description, sizeof event.description);
    for (size_t i = 0; i < n; i++) {
        char c = event.description[i];
        message[i] = c == '\r' || c == '\n' ? ' ' : c;
    }
    message[n] = '\0';
    body.clear();
    body.append(formatted_time).append(" - Controller ").append_int(controller_index);
    body.append("\r\n").append(filter_of(event.severity).prefix).append(message);
    return 0;
}

AlertMailer::AlertMailer(ConfigStore* config)
    : shared_(std::make_shared<Shared>(config)), running_(false) {}

AlertMailer::~AlertMailer() { end_thread(); }

int AlertMailer::start() {
    if (running_) return 0;
    auto* held = new std::shared_ptr<Shared>(shared_);
    if (start_monitor_thread(&shared_->thread, mailer_thread, held) != 0) {
        delete held;
        return 1;
    }
    running_ = true;
    add_running(shared_.get());
    return 0;
}

int AlertMailer::post(const char* body, int severity) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->stopping || shared_->count == kQueueRoom) return 1;
    Shared::Mail& slot = shared_->at(shared_->count);
    slot.body.clear();
    slot.body.append(body);
    slot.severity = severity;
    shared_->count++;
    shared_->wake.notify_one();
    return 0;
}

bool AlertMailer::take(StringBuilder& body) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->take_locked(body);
}

int AlertMailer::queued() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->count;
}

int AlertMailer::stop() {
    end_thread();
    const MailGate gate = read_gate(shared_->config);
    std::lock_guard<std::mutex> hold(shared_->lock);
    int unsent = 0;
    for (int i = 0; i < shared_->count; i++)
        if (gate.lets_through(shared_->at(i).severity)) unsent++;
    return unsent;
}

void AlertMailer::end_thread() {
    if (running_) {
        running_ = false;
        remove_running(shared_.get());
        bool finished;
        {
            std::unique_lock<std::mutex> hold(shared_->lock);
            shared_->stopping = true;
            shared_->wake.notify_one();
            if (shared_->abort[1] >= 0) {
                char byte = 1;
                ssize_t ignored = write(shared_->abort[1], &byte, 1);
                (void)ignored;
            }
            finished = shared_->done.wait_for(hold, kStopGrace, [&] { return shared_->finished; });
        }
        // A thread still held up (resolving the server's name) is left to
        // end on its own, or with the process.
        if (finished)
            pthread_join(shared_->thread, nullptr);
        else
            pthread_detach(shared_->thread);
    }
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stopping = true;
}

void end_alert_mail_pauses() {
    RunningMailers& running = running_mailers();
    std::lock_guard<std::mutex> hold(running.lock);
    for (AlertMailer::Shared* shared : running.all) {
        std::lock_guard<std::mutex> hold_mailer(shared->lock);
        shared->pauses_ended++;
        shared->wake.notify_all();
    }
}

int send_aen_mail(ConfigStore* config, MessageCatalogue* catalogue, AlertMailer* mailer,
                  int controller_index, const EventRecord& event, int family) {
    DateFormatter dates(config, catalogue);
    char when[DateFormatter::kTextSize];
    dates.format_time(static_cast<time_t>(event.time), when, sizeof when,
                      event_times_in_utc(family) ? 1 : 0);
    StringBuilder body;
    if (aen_mail_body(config->get_email_severity(), when, controller_index, event, body) != 0)
        return kAenMailHeldBack;
    return mailer->post(body.c_str(), event.severity) == 0 ? kAenMailQueued : kAenMailRefused;
}
