#pragma once

#include "daemon/host_identity.h"

#include <openssl/ssl.h>

#include <cstdint>

class ConfigStore;
struct MailSettings;

// What a reply of the server answers: how long it is waited for depends on
// it.
enum class MailReply {
    kGreeting,   // the server's first words
    kCommand,    // EHLO or HELO, AUTH, MAIL, RCPT
    kDataStart,  // DATA, answered 354 before the message is sent
    kDataEnd,    // the message's closing "."
};
constexpr int kMailReplyKinds = 4;

// The wait for the first byte of a reply line, on a plain connection and
// over TLS.
struct ReplyWait {
    int plain_ms;
    int tls_ms;
};

// How long a mail waits for the server. The settings page's test mail, which
// holds its request meanwhile, waits briefly; the alert mailer, on a thread of
// its own, gives a slow server the time it asks for.
struct MailWaits {
    int connect_ms;
    int handshake_ms;                  // the TLS handshake
    ReplyWait reply[kMailReplyKinds];  // by MailReply
    int line_byte_ms;                  // each further byte of a reply line
    int send_ms;                       // each block sent: a command, a piece of the message
    int mail_ms;                       // the whole mail, from the start of send_alert
};
extern const MailWaits kTestMailWaits;
extern const MailWaits kAlertMailWaits;

// The waits a mail gave the server, as it began them (each cut to the time
// the whole mail had left): of each kind the shortest, -1 when the mail came
// to none of that kind.
struct MailWaitsGiven {
    int handshake_ms;
    int reply_ms[kMailReplyKinds];  // the first byte of a reply line, by MailReply
    int line_byte_ms;               // a further byte of a reply line
    int mail_ms;                    // the whole mail, from the start of send_alert
};

// Why the last mail was not sent. Whether a later try may succeed, and the
// text that says why, come from mail_failure_passing and mail_failure_text.
enum class MailFailure {
    kNone,
    kEmptyBody,
    kNoServer,        // EmailServer empty
    kUnresolved,      // the server's name has no IPv4 address
    kSourcePort,      // EmailSourcePort could not be bound
    kNoSocket,
    kNoConnection,
    kBadAddress,      // a line break in the sender or the recipients
    kTlsHandshake,
    kNoReply,         // the connection was dropped, or the reply did not come in time
    kRefusedForNow,   // a reply other than 5xx refused it (a 4xx, or no SMTP reply at all)
    kRefusedForGood,  // a 5xx reply refused it
};
// True when the failure may pass: the same mail tried later may be taken.
bool mail_failure_passing(MailFailure failure);
// What went wrong, for a log line; for the refusals the server's reply says
// more (MailSender::refusing_reply).
const char* mail_failure_text(MailFailure failure);

// Sends one alert mail over SMTP to the configured server: plain, or TLS from
// the first byte (SMTPS); AUTH PLAIN or AUTH LOGIN when a login is set and the
// server offers them (on any line of its EHLO answer, however long); one or
// more recipients separated by ',' or ';'.
// Made on its caller's stack for one mail; two senders on two threads share
// nothing.
class MailSender {
public:
    explicit MailSender(ConfigStore* config);
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Results: 1 empty body; 2 no server, unresolvable name or source port
    // not bindable; 3 no socket; 4 no connection; 5 protocol failure (TLS
    // handshake, a refused or missing reply, no recipient accepted, a CR or
    // LF in the sender or recipient text); 112 sent (no AUTH or AUTH PLAIN);
    // 113 sent after AUTH LOGIN.
    [[nodiscard]] int send_alert(const char* body);
    // The server's last reply line as it came, for a page to escape.
    const char* last_reply() const { return reply_; }
    // Sends a command and reads its reply, waited for as what it answers:
    // 1 when it is refused (4xx, 5xx) or does not come, else 0.
    int send_and_check(const char* command, MailReply awaited);
    // Reads one reply line (without its line end) into buffer, its first
    // byte waited for as what it answers; an empty line when nothing came in
    // time or the connection ended.
    void read_reply_line(char* buffer, int size, MailReply awaited);
    // The last reply with each double quote written "&quot;", at most 1023
    // characters.
    const char* escape_last_reply();
    // The waits of the mails sent from now on (kTestMailWaits at first).
    void use_waits(const MailWaits& waits) { waits_ = &waits; }
    // Why the last send_alert did not send its mail (kNone when it did).
    MailFailure failure() const { return failure_; }
    // The reply line that refused the last mail: the last line of the
    // reply buffer.
    const char* refusing_reply() const;
    // The waits the last send_alert gave the server.
    const MailWaitsGiven& waits_given() const { return given_; }
    // A descriptor whose becoming readable ends the mail at its next wait
    // for the server, as a time-out would (-1: none). The alert mailer's
    // stop uses it.
    void set_abort_descriptor(int fd) { abort_fd_ = fd; }

  private:
    enum WaitFor { kReadable, kWritable };
    struct AuthScan;

    int connect_with_timeout(const void* address, int address_len);
    bool start_tls(const char* server_name);
    bool wait_socket(WaitFor what, int timeout_ms);
    bool send_text(const char* text, int length);
    int read_byte(unsigned char* c, int timeout_ms);
    void read_line(char* buffer, int size, MailReply awaited, AuthScan* scan);
    void read_reply(char* buffer, int size, MailReply awaited);
    int read_ehlo_answer(AuthScan* scan);
    int authenticate(const AuthScan& offer, const char* login, const char* password, int* result);
    int send_envelope(const char* sender, const char* recipients);
    int send_dialogue(const MailSettings& s, const char* server_name, const char* body);
    int fail(int result, MailFailure why);
    int send_message(const char* sender, const char* recipients, const char* body);
    void finish();
    int remaining_ms(int limit_ms) const;
    static void note_wait(int* shortest, int ms);

    int socket_;
    int tls_;
    SSL_CTX* tls_context_;
    SSL* tls_connection_;
    ConfigStore* config_;
    HostIdentity host_;
    int64_t deadline_ms_;  // the whole mail's deadline, monotonic clock
    const MailWaits* waits_;
    MailWaitsGiven given_;
    MailFailure failure_;
    int abort_fd_;
    char reply_[1024];
    char escaped_[1024];
};
