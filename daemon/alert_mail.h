// The alert mails of controller events: the severity filter, the mail's
// body, and the mailer that sends them from a thread of its own, so that a
// slow or silent mail server holds up neither the event files nor the next
// events: the monitor only queues each mail.
#pragma once

#include <memory>

#include "api/ctl_types.h"

class ConfigStore;
class MessageCatalogue;
class StringBuilder;

// The severity of an error event, which no EmailSeverity holds back.
constexpr int kMailSeverityError = 1;

// True when EmailSeverity holds back the mails of events of this severity:
// warnings (2) under EmailSeverity 1, information (3) under 1 and 2; errors
// and unknown severities never.
bool aen_mail_held_back(int email_severity, int severity);

// The body of an event's alert mail under the configured EmailSeverity:
// the formatted time, " - Controller ", the controller index, CR LF, the
// severity's prefix ("ERROR - ", "WARNING - ", "INFORMATION - ",
// "UNKNOWN - ") and the event's message, line breaks written as blanks.
// 0 with body filled; 1 when the filter holds the event back.
int aen_mail_body(int email_severity, const char* formatted_time, int controller_index,
                  const EventRecord& event, StringBuilder& body);

// Sends queued mails one after another with MailSender, on its own thread,
// in the order posted. A mail that finds the queue full is refused (its
// caller keeps it for later).
//
// A mail the server does not take for a passing reason (no connection, the
// connection dropped or timed out, a reply other than 5xx) stays first and
// is tried again after a pause that doubles from 30 seconds up to 15
// minutes (a pause of the platform, see platform::wait_length); the mails
// behind it wait. One refused for good (a 5xx reply) is tried at most
// kTriesRefusedForGood times, then dropped; when that empties the queue, no
// pause follows, and the next mail posted is tried at once. A mail that
// goes starts the pauses at 30 seconds again, and so does
// end_alert_mail_pauses, which also ends the pause under way. The monitor's
// log gets one "MAIL: " notice when sending begins to fail, with the reason
// or the server's reply and what becomes of the mails, and one when the
// queue has emptied with mails going again: how many went late, how many
// were dropped. Before each try the mailer drops the queued mails that
// EmailEnable or EmailSeverity now hold back.
class AlertMailer {
  public:
    static constexpr int kQueueRoom = 256;
    static constexpr int kTriesRefusedForGood = 3;
    static constexpr unsigned long long kFirstPauseMicroseconds = 30000000ULL;
    static constexpr unsigned long long kLongestPauseMicroseconds = 900000000ULL;

    explicit AlertMailer(ConfigStore* config);
    // Ends the thread, as stop() does.
    ~AlertMailer();
    AlertMailer(const AlertMailer&) = delete;
    AlertMailer& operator=(const AlertMailer&) = delete;

    // 0 when the thread runs, 1 when it could not be started (then the
    // queue fills and stays full).
    int start();
    // Queues a mail body of an event of the severity (by default one no
    // filter holds back); 0 queued, 1 refused (stopped, or the queue full).
    // Mails queued before the start are sent once it has started.
    [[nodiscard]] int post(const char* body, int severity = kMailSeverityError);
    // Takes the oldest queued mail off the queue, as the sending thread
    // does: true with its body, false when none is queued.
    bool take(StringBuilder& body);
    // How many mails are queued, the one being tried included.
    int queued() const;
    // Ends the thread: the mail it is sending, or the pause before its next
    // try, is cut short, and no other mail is sent. Returns how many mails
    // it leaves unsent: those queued, the one cut short included, that the
    // mail settings would still send.
    int stop();

    struct Shared;

  private:
    // Ends the thread as stop() says (the destructor's part of it, which
    // reads no settings).
    void end_thread();

    std::shared_ptr<Shared> shared_;
    bool running_;
};

// Ends the pause before the next try of every running mailer at once, and
// has each start its pauses at 30 seconds again: the mail settings have been
// changed, or a test mail went, so the waiting mails may go now. A mailer
// whose try is under way makes its next try without a pause.
void end_alert_mail_pauses();

// The event's alert mail: formats the event time (UTC for families above 3,
// else local time) in the configured language with the catalogue, applies
// the filter and queues the mail, with the event's severity, with the
// mailer. 0 when handed to the mailer, 1 when the filter held it back, 2
// when the mailer refused it (its queue full, or the mailer stopped): the
// caller may offer it again later.
enum : int { kAenMailQueued = 0, kAenMailHeldBack = 1, kAenMailRefused = 2 };
[[nodiscard]] int send_aen_mail(ConfigStore* config, MessageCatalogue* catalogue, AlertMailer* mailer,
                  int controller_index, const EventRecord& event, int family);
