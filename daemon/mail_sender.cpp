#include "daemon/mail_sender.h"

#include "daemon/base64.h"
#include "daemon/config_store.h"
#include "daemon/string_builder.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

const int kServerNameMax = 127;
const int kWritePiece = 1024;
const useconds_t kQuitPauseUs = 3000;
const MailWaitsGiven kNoWaitsGiven = {-1, {-1, -1, -1, -1}, -1, -1};

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct FailureRow {
    MailFailure failure;
    bool passing;
    const char* text;
};

const FailureRow kFailures[] = {
    {MailFailure::kNone, false, "sent"},
    {MailFailure::kEmptyBody, false, "the mail is empty"},
    {MailFailure::kNoServer, true, "no mail server is configured"},
    {MailFailure::kUnresolved, true, "the mail server's name could not be resolved"},
    {MailFailure::kSourcePort, true, "the local source port could not be bound"},
    {MailFailure::kNoSocket, true, "no socket could be created"},
    {MailFailure::kNoConnection, true, "no connection to the mail server"},
    {MailFailure::kBadAddress, false, "a line break in the sender or the recipients"},
    {MailFailure::kTlsHandshake, true, "the TLS handshake with the mail server failed"},
    {MailFailure::kNoReply, true, "the mail server dropped the connection or did not answer in time"},
    {MailFailure::kRefusedForNow, true, "the mail server refused it for now"},
    {MailFailure::kRefusedForGood, false, "the mail server refused it"},
};

const FailureRow& failure_row(MailFailure failure)
{
    for (const FailureRow& row : kFailures)
        if (row.failure == failure)
            return row;
    return kFailures[0];
}

// The last line of a reply, which held its earlier lines joined by line
// feeds.
const char* last_line(const char* reply)
{
    const char* feed = std::strrchr(reply, '\n');
    return feed == nullptr ? reply : feed + 1;
}

// A refusing reply: 5xx for good; nothing at all, no reply; anything else
// (a 4xx, or a text that is no SMTP reply) for now.
MailFailure failure_of_reply(const char* reply)
{
    const char* line = last_line(reply);
    if (line[0] == '5')
        return MailFailure::kRefusedForGood;
    return line[0] == '\0' ? MailFailure::kNoReply : MailFailure::kRefusedForNow;
}

bool has_line_break(const char* s)
{
    return std::strpbrk(s, "\r\n") != nullptr;
}

// A peer that closes early must not end the process with SIGPIPE: the signal
// is blocked on this thread while the mail is sent and a pending one is
// taken back afterwards.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            timespec zero = {0, 0};
            sigtimedwait(&pipe, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool was_pending_;
};

// The first blank-separated word of text (the whole text when it has none).
void first_word(const char* text, StringBuilder& out)
{
    while (*text == ' ')
        text++;
    const char* end = std::strchr(text, ' ');
    size_t n = end == nullptr ? std::strlen(text) : static_cast<size_t>(end - text);
    std::unique_ptr<char[]> word(new char[n + 1]);
    std::memcpy(word.get(), text, n);
    word[n] = '\0';
    out.append(word.get());
}

// The body with every line that begins with "." given a second one, so that
// no body line ends the message early.
void append_dot_stuffed(StringBuilder& out, const char* body)
{
    bool line_start = true;
    char one[2] = {0, 0};
    for (const char* p = body; *p != '\0'; p++) {
        if (line_start && *p == '.')
            out.append(".");
        one[0] = *p;
        out.append(one);
        line_start = *p == '\n';
    }
}

bool is_address_literal(const char* name)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, name, buf) == 1 || inet_pton(AF_INET6, name, buf) == 1;
}

}  // namespace

// The AUTH offer of an EHLO answer, judged byte by byte as its lines come,
// so that a line is judged alike wherever in the answer it stands and
// however long it is: its first bytes say whether it is an AUTH line
// ("250-AUTH" or "250 AUTH", the keyword in any case as SMTP keywords are,
// followed by a blank or '='), and on one each word after the keyword is
// compared whole with the mechanisms the sender uses. Words are separated
// by blanks, and in the older form of the AUTH line ("AUTH=LOGIN PLAIN") also
// by '='. Of a line only its first bytes and the word under way are kept.
struct MailSender::AuthScan {
    static constexpr int kHead = 9;  // "250-AUTH "
    static constexpr int kWordMost = 5;  // "PLAIN", "LOGIN"

    bool plain = false;  // offered on some line so far
    bool login = false;
    int column = 0;  // bytes of the line so far, counted up to kHead
    char head[kHead] = {};
    bool auth_line = false;
    int word_length = 0;  // of the word under way, counted up to kWordMost + 1
    char word[kWordMost] = {};

    void line_start()
    {
        column = 0;
        auth_line = false;
        word_length = 0;
    }
    void byte(char c)
    {
        if (column < kHead) {
            head[column++] = c;
            if (column == kHead)
                auth_line = (std::strncmp(head, "250-", 4) == 0 || std::strncmp(head, "250 ", 4) == 0) &&
                            strncasecmp(head + 4, "AUTH", 4) == 0 && (head[8] == ' ' || head[8] == '=');
            return;
        }
        if (!auth_line)
            return;
        if (c == ' ' || c == '=') {
            word_end();
            return;
        }
        if (word_length < kWordMost)
            word[word_length] = c;
        if (word_length <= kWordMost)
            word_length++;
    }
    void line_end()
    {
        if (auth_line)
            word_end();
    }
    void word_end()
    {
        if (word_length == kWordMost) {
            plain = plain || strncasecmp(word, "PLAIN", kWordMost) == 0;
            login = login || strncasecmp(word, "LOGIN", kWordMost) == 0;
        }
        word_length = 0;
    }
};

// A plain connection waits 2 s for the first byte of each reply line; TLS
// servers get longer, since their replies come after record processing on
// both sides. Nothing waits past the whole-mail limit.
const MailWaits kTestMailWaits = {
    10000,
    10000,
    {{2000, 30000}, {2000, 30000}, {2000, 30000}, {2000, 30000}},
    10000,
    10000,
    60000,
};
// The replies are waited for as RFC 5321 (4.5.3.2) advises: the greeting and
// the commands' replies 5 minutes, DATA's 354 2 minutes, each block sent 3,
// the reply to the message's end 10 (a server may check the message before
// it answers; a mail given up earlier than that may already have been taken,
// and would come a second time). A reply line once begun gets a command's 5
// minutes for each further byte. The whole mail may take 20 minutes: above
// each single wait, so that a mail that met one slow reply still has time for
// the rest, and not their sum, so that a server that answers everything at
// the last moment holds its mail no longer than that.
const MailWaits kAlertMailWaits = {
    30000,
    60000,
    {{300000, 300000}, {300000, 300000}, {120000, 120000}, {600000, 600000}},
    300000,
    180000,
    1200000,
};

bool mail_failure_passing(MailFailure failure)
{
    return failure_row(failure).passing;
}

const char* mail_failure_text(MailFailure failure)
{
    return failure_row(failure).text;
}

MailSender::MailSender(ConfigStore* config)
    : socket_(-1),
      tls_(0),
      tls_context_(nullptr),
      tls_connection_(nullptr),
      config_(config),
      deadline_ms_(now_ms() + kTestMailWaits.mail_ms),
      waits_(&kTestMailWaits),
      given_(kNoWaitsGiven),
      failure_(MailFailure::kNone),
      abort_fd_(-1) {
    reply_[0] = '\0';
    escaped_[0] = '\0';
}

MailSender::~MailSender()
{
    finish();
}

void MailSender::note_wait(int* shortest, int ms)
{
    if (*shortest < 0 || ms < *shortest)
        *shortest = ms;
}

int MailSender::remaining_ms(int limit_ms) const
{
    int64_t left = deadline_ms_ - now_ms();
    if (left <= 0)
        return 0;
    return left < limit_ms ? static_cast<int>(left) : limit_ms;
}

bool MailSender::wait_socket(WaitFor what, int timeout_ms)
{
    int64_t end = now_ms() + timeout_ms;
    for (;;) {
        int left = static_cast<int>(end - now_ms());
        if (left <= 0)
            return false;
        pollfd p[2] = {{socket_, static_cast<short>(what == kReadable ? POLLIN : POLLOUT), 0},
                       {abort_fd_, POLLIN, 0}};
        int n = poll(p, 2, left);
        if (n > 0 && p[1].revents != 0) return false;
        if (n > 0)
            return true;  // ready, or an error the next call reports
        if (n < 0 && errno != EINTR)
            return false;
    }
}

int MailSender::connect_with_timeout(const void* address, int address_len)
{
    int flags = fcntl(socket_, F_GETFL, 0);
    if (flags < 0 || fcntl(socket_, F_SETFL, flags | O_NONBLOCK) < 0)
        return 1;
    if (connect(socket_, static_cast<const sockaddr*>(address), static_cast<socklen_t>(address_len)) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return 1;
    if (!wait_socket(kWritable, remaining_ms(waits_->connect_ms)))
        return 1;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return 1;
    return 0;
}

// TLS from the first byte. A client context of its own: the server's
// certificate is not checked (local relays commonly have self-signed ones).
bool MailSender::start_tls(const char* server_name)
{
    tls_context_ = SSL_CTX_new(TLS_client_method());
    if (tls_context_ == nullptr)
        return false;
    SSL_CTX_set_verify(tls_context_, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(tls_context_);
    if (ssl == nullptr)
        return false;
    if (SSL_set_fd(ssl, socket_) != 1 ||
        (!is_address_literal(server_name) && SSL_set_tlsext_host_name(ssl, server_name) != 1)) {
        SSL_free(ssl);
        return false;
    }
    const int handshake_ms = remaining_ms(waits_->handshake_ms);
    note_wait(&given_.handshake_ms, handshake_ms);
    int64_t end = now_ms() + handshake_ms;
    for (;;) {
        int r = SSL_connect(ssl);
        if (r == 1)
            break;
        int err = SSL_get_error(ssl, r);
        int left = static_cast<int>(end - now_ms());
        bool ready = false;
        if (left > 0 && err == SSL_ERROR_WANT_READ)
            ready = wait_socket(kReadable, left);
        else if (left > 0 && err == SSL_ERROR_WANT_WRITE)
            ready = wait_socket(kWritable, left);
        if (!ready) {
            SSL_free(ssl);
            return false;
        }
    }
    tls_connection_ = ssl;
    return true;
}

bool MailSender::send_text(const char* text, int length)
{
    int sent = 0;
    while (sent < length) {
        int piece = length - sent < kWritePiece ? length - sent : kWritePiece;
        int n;
        if (tls_) {
            if (tls_connection_ == nullptr)
                return false;
            n = SSL_write(tls_connection_, text + sent, piece);
            if (n <= 0) {
                int err = SSL_get_error(tls_connection_, n);
                WaitFor what = err == SSL_ERROR_WANT_READ ? kReadable : kWritable;
                if ((err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) ||
                    !wait_socket(what, remaining_ms(waits_->send_ms)))
                    return false;
                continue;
            }
        } else {
            ssize_t s = send(socket_, text + sent, static_cast<size_t>(piece), MSG_NOSIGNAL);
            if (s < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN || !wait_socket(kWritable, remaining_ms(waits_->send_ms)))
                    return false;
                continue;
            }
            n = static_cast<int>(s);
        }
        sent += n;
    }
    return true;
}

// 1 and the byte, or 0 when nothing came in time, the connection ended or
// failed.
int MailSender::read_byte(unsigned char* c, int timeout_ms)
{
    if (timeout_ms <= 0)
        return 0;
    int64_t end = now_ms() + timeout_ms;
    for (;;) {
        WaitFor what = kReadable;
        if (tls_) {
            if (tls_connection_ == nullptr)
                return 0;
            int n = SSL_read(tls_connection_, c, 1);
            if (n == 1)
                return 1;
            int err = SSL_get_error(tls_connection_, n);
            if (err == SSL_ERROR_WANT_WRITE)
                what = kWritable;
            else if (err != SSL_ERROR_WANT_READ)
                return 0;
        } else {
            ssize_t n = recv(socket_, c, 1, 0);
            if (n == 1)
                return 1;
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                return 0;
        }
        int left = static_cast<int>(end - now_ms());
        if (left <= 0 || !wait_socket(what, left))
            return 0;
    }
}

void MailSender::read_reply_line(char* buffer, int size, MailReply awaited)
{
    read_line(buffer, size, awaited, nullptr);
}

// A reply line into buffer, as far as it goes (the rest of a long line is
// dropped); each of its bytes, the dropped ones included, also to scan when
// one is given.
void MailSender::read_line(char* buffer, int size, MailReply awaited, AuthScan* scan)
{
    const int kind = static_cast<int>(awaited);
    const ReplyWait& first = waits_->reply[kind];
    int stored = 0;
    bool seen = false;  // a character of the line itself has come
    if (scan != nullptr)
        scan->line_start();
    for (;;) {
        unsigned char c;
        // Cut to the mail's deadline for every byte: a server that never
        // stops talking (endless continuation lines, a line without end)
        // ends there too.
        const int wait = remaining_ms(seen ? waits_->line_byte_ms : (tls_ ? first.tls_ms : first.plain_ms));
        note_wait(seen ? &given_.line_byte_ms : &given_.reply_ms[kind], wait);
        if (read_byte(&c, wait) != 1)
            break;
        bool line_end = c == '\r' || c == '\n';
        if (!seen && (line_end || c == ' '))
            continue;
        if (line_end)
            break;
        seen = true;
        if (stored < size - 1)
            buffer[stored++] = static_cast<char>(c);
        if (scan != nullptr)
            scan->byte(static_cast<char>(c));
    }
    buffer[stored] = '\0';
    if (scan != nullptr)
        scan->line_end();
}

// A whole reply: its continuation lines ("250-...") are read past, the last
// line stays in buffer, so the next command's reply is read in step.
void MailSender::read_reply(char* buffer, int size, MailReply awaited)
{
    do
        read_reply_line(buffer, size, awaited);
    while (std::strlen(buffer) >= 4 && buffer[3] == '-');
}

int MailSender::send_and_check(const char* command, MailReply awaited)
{
    send_text(command, static_cast<int>(std::strlen(command)));
    reply_[0] = '\0';
    read_reply(reply_, sizeof reply_, awaited);
    return reply_[0] == '2' || reply_[0] == '3' ? 0 : 1;
}

const char* MailSender::refusing_reply() const
{
    return last_line(reply_);
}

const char* MailSender::escape_last_reply()
{
    size_t out = 0;
    const size_t room = sizeof escaped_ - 1;
    for (const char* p = reply_; *p != '\0' && out < room; p++) {
        if (*p == '"') {
            const char quot[] = "&quot;";
            for (const char* q = quot; *q != '\0' && out < room; q++)
                escaped_[out++] = *q;
        } else {
            escaped_[out++] = *p;
        }
    }
    escaped_[out] = '\0';
    return escaped_;
}

// The answer to HELO/EHLO: lines beginning with "2" up to the one beginning
// "250 ", however many; scan judges the AUTH offer of each as it comes. The
// lines read are kept in the reply buffer, joined by line feeds, so that a
// refusal can be shown: as many as it holds, and the last, the refusing one,
// always.
int MailSender::read_ehlo_answer(AuthScan* scan)
{
    reply_[0] = '\0';
    size_t used = 0;
    char line[sizeof reply_];
    for (;;) {
        read_line(line, sizeof line, MailReply::kCommand, scan);
        const size_t length = std::strlen(line);
        if (used > 0 && used + 1 + length >= sizeof reply_)
            used = 0;  // the lines before it give way
        else if (used > 0)
            reply_[used++] = '\n';
        std::memcpy(reply_ + used, line, length + 1);
        used += length;
        if (line[0] != '2')
            return 5;
        if (std::strncmp(line, "250 ", 4) == 0)
            return 112;
    }
}

// AUTH PLAIN when offered, else AUTH LOGIN when offered, else nothing.
// 0 when authenticated or not needed (result set), 1 refused.
int MailSender::authenticate(const AuthScan& offer, const char* login, const char* password, int* result)
{
    size_t login_len = std::strlen(login);
    size_t password_len = std::strlen(password);
    std::unique_ptr<char[]> encoded(new char[base64_encoded_length(static_cast<int>(login_len + password_len + 2)) + 1]);
    StringBuilder command;
    if (offer.plain) {
        std::unique_ptr<unsigned char[]> raw(new unsigned char[login_len + password_len + 2]);
        raw[0] = 0;
        std::memcpy(raw.get() + 1, login, login_len);
        raw[login_len + 1] = 0;
        std::memcpy(raw.get() + login_len + 2, password, password_len);
        base64_encode(raw.get(), static_cast<int>(login_len + password_len + 2), encoded.get());
        command.append("AUTH PLAIN ").append(encoded.get()).append("\r\n");
        return send_and_check(command.c_str(), MailReply::kCommand);
    }
    if (offer.login) {
        if (send_and_check("AUTH LOGIN\r\n", MailReply::kCommand) != 0)
            return 1;
        base64_encode(reinterpret_cast<const unsigned char*>(login), static_cast<int>(login_len), encoded.get());
        command.append(encoded.get()).append("\r\n");
        if (send_and_check(command.c_str(), MailReply::kCommand) != 0)
            return 1;
        base64_encode(reinterpret_cast<const unsigned char*>(password), static_cast<int>(password_len),
                      encoded.get());
        command.clear();
        command.append(encoded.get()).append("\r\n");
        if (send_and_check(command.c_str(), MailReply::kCommand) != 0)
            return 1;
        *result = 113;
    }
    return 0;
}

int MailSender::send_envelope(const char* sender, const char* recipients)
{
    StringBuilder command;
    command.append("MAIL From:<");
    if (std::strchr(sender, '@') != nullptr) {
        command.append(sender);
    } else {
        first_word(sender, command);
        command.append("@").append(host_.get_host_name());
    }
    command.append(">\r\n");
    if (send_and_check(command.c_str(), MailReply::kCommand) != 0)
        return fail(1, failure_of_reply(reply_));

    if (std::strpbrk(recipients, ",;") == nullptr) {
        command.clear();
        command.append("RCPT To:<").append(recipients).append(">\r\n");
        return send_and_check(command.c_str(), MailReply::kCommand) == 0 ? 0 : fail(1, failure_of_reply(reply_));
    }
    // Refused by every recipient: for good only when each refused for good.
    int accepted = 0;
    MailFailure refusal = MailFailure::kRefusedForGood;
    const char* p = recipients;
    for (;;) {
        size_t n = std::strcspn(p, ",;");
        std::unique_ptr<char[]> piece(new char[n + 1]);
        std::memcpy(piece.get(), p, n);
        piece[n] = '\0';
        command.clear();
        command.append("RCPT To:<").append(piece.get()).append(">\r\n");
        if (send_and_check(command.c_str(), MailReply::kCommand) == 0)
            accepted++;
        else if (failure_of_reply(reply_) != MailFailure::kRefusedForGood)
            refusal = failure_of_reply(reply_);
        if (p[n] == '\0')
            break;
        p += n + 1;
        while (*p == ' ')
            p++;
    }
    return accepted > 0 ? 0 : fail(1, refusal);
}

int MailSender::send_message(const char* sender, const char* recipients, const char* body)
{
    if (send_and_check("DATA\r\n", MailReply::kDataStart) != 0)
        return 1;
    char date[128];
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
    StringBuilder text;
    text.append("Date: ").append(date).append("\r\n");
    text.append("From: ").append(sender).append("\r\n");
    text.append("To: ").append(recipients).append("\r\n");
    text.append("Subject: QEL Pyv2 alert -- host: ").append(host_.get_host_name()).append("\r\n\r\n");
    append_dot_stuffed(text, body);
    text.append("\r\n").append("\r\n.\r\n");
    return send_and_check(text.c_str(), MailReply::kDataEnd);
}

int MailSender::fail(int result, MailFailure why)
{
    failure_ = why;
    return result;
}

int MailSender::send_alert(const char* body)
{
    failure_ = MailFailure::kNone;
    given_ = kNoWaitsGiven;
    if (body == nullptr || body[0] == '\0')
        return fail(1, MailFailure::kEmptyBody);
    MailSettings s;
    config_->copy_mail_settings(s);
    // A line break would end the command or header it stands in and start
    // one of the text's own.
    if (has_line_break(s.sender.c_str()) || has_line_break(s.recipient.c_str()))
        return fail(5, MailFailure::kBadAddress);
    const int64_t start_ms = now_ms();
    deadline_ms_ = start_ms + waits_->mail_ms;
    given_.mail_ms = static_cast<int>(deadline_ms_ - start_ms);

    tls_ = s.port_flag;
    int port = tls_ ? s.ssl_port : s.no_ssl_port;
    // The port in use is recorded in the configuration; the mail goes to
    // the port of the flag whether the record could be written or not.
    if (tls_ && s.port_last_set_to != s.ssl_port)
        (void)config_->use_email_server_ssl_port();
    else if (!tls_ && s.port_last_set_to != s.no_ssl_port)
        (void)config_->use_email_server_no_ssl_port();

    if (s.server.length() == 0)
        return fail(2, MailFailure::kNoServer);
    char cut[kServerNameMax + 1];
    std::memcpy(cut, s.server.c_str(), static_cast<size_t>(s.server.length() < kServerNameMax ? s.server.length() + 1 : kServerNameMax));
    cut[kServerNameMax] = '\0';
    StringBuilder name;
    first_word(cut, name);
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.length() == 0 || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return fail(2, MailFailure::kUnresolved);
    sockaddr_in server;
    std::memcpy(&server, found->ai_addr, sizeof server);
    freeaddrinfo(found);
    server.sin_port = htons(static_cast<uint16_t>(port));

    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (socket_ < 0)
        return fail(3, MailFailure::kNoSocket);
    if (s.source_port != 0) {
        int on = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(static_cast<uint16_t>(s.source_port));
        if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(socket_);
            socket_ = -1;
            return fail(2, MailFailure::kSourcePort);
        }
    }
    if (connect_with_timeout(&server, sizeof server) != 0) {
        close(socket_);
        socket_ = -1;
        return fail(4, MailFailure::kNoConnection);
    }

    SigpipeBlock no_sigpipe;
    const int result = send_dialogue(s, name.c_str(), body);
    finish();
    return result;
}

// The SMTP dialogue over the connected socket: 112 or 113 sent, else 5 with
// the failure noted.
int MailSender::send_dialogue(const MailSettings& s, const char* server_name, const char* body)
{
    if (tls_ && !start_tls(server_name))
        return fail(5, MailFailure::kTlsHandshake);
    read_reply(reply_, sizeof reply_, MailReply::kGreeting);
    if (reply_[0] != '2')
        return fail(5, failure_of_reply(reply_));
    bool ehlo = s.login.length() > 0 || tls_;
    StringBuilder hello;
    hello.append(ehlo ? "EHLO " : "HELO ").append(host_.get_host_name()).append("\r\n");
    send_text(hello.c_str(), hello.length());
    AuthScan offer;
    int result = read_ehlo_answer(&offer);
    if (result == 5)
        return fail(5, failure_of_reply(reply_));
    // Authenticate only with a login: a server with optional AUTH takes the
    // mail without it.
    if (s.login.length() > 0 && authenticate(offer, s.login.c_str(), s.passwd.c_str(), &result) != 0)
        return fail(5, failure_of_reply(reply_));
    if (send_envelope(s.sender.c_str(), s.recipient.c_str()) != 0)
        return 5;
    if (send_message(s.sender.c_str(), s.recipient.c_str(), body) != 0)
        return fail(5, failure_of_reply(reply_));
    return result;
}

void MailSender::finish()
{
    if (socket_ >= 0) {
        if (!tls_ || tls_connection_ != nullptr) {
            send_text("QUIT\r\n", 6);
            usleep(kQuitPauseUs);
        }
        if (tls_connection_ != nullptr)
            SSL_shutdown(tls_connection_);
        close(socket_);
        socket_ = -1;
    }
    if (tls_connection_ != nullptr) {
        SSL_free(tls_connection_);
        tls_connection_ = nullptr;
    }
    if (tls_context_ != nullptr) {
        SSL_CTX_free(tls_context_);
        tls_context_ = nullptr;
    }
}
