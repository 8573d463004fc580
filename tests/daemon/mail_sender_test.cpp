#include "daemon/mail_sender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/config_store.h"
#include "daemon/host_identity.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/smtp_peer.h"

using test_support::LoopbackSocket;
using test_support::read_file;
using test_support::run_capture;
using test_support::SmtpPeer;
using test_support::TempDir;
using test_support::write_file;

namespace {

std::string host_name()
{
    HostIdentity host;
    return host.get_host_name();
}

// The local ports the kernel chooses from for a connection that binds none.
void ephemeral_ports(int* low, int* high)
{
    *low = *high = 0;
    std::string range = read_file("/proc/sys/net/ipv4/ip_local_port_range");
    std::sscanf(range.c_str(), "%d %d", low, high);
}

// A server that plays a fixed list of replies: the first is the greeting,
// each later one answers one command line (after "DATA" the message block
// is read first). An empty reply drops the connection. Every line it gets is
// kept.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<std::string> replies) : socket_(true), replies_(std::move(replies))
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() { thread_.join(); }
    int port() const { return socket_.port; }
    // The lines received; valid once the sender has returned.
    std::vector<std::string> received()
    {
        thread_.join();
        thread_ = std::thread([] {});
        return received_;
    }

private:
    bool read_until(int fd, const std::string& end, std::string* text)
    {
        char c;
        while (text->size() < end.size() || text->compare(text->size() - end.size(), end.size(), end) != 0) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 60000) != 1 || read(fd, &c, 1) != 1)
                return false;
            *text += c;
        }
        text->resize(text->size() - end.size());
        return true;
    }
    void serve()
    {
        pollfd p = {socket_.fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1)
            return;
        int fd = accept(socket_.fd, nullptr, nullptr);
        bool dropped = false;
        for (size_t i = 0; i < replies_.size() && !dropped; i++) {
            if (i > 0) {
                std::string line;
                if (!read_until(fd, "\r\n", &line))
                    break;
                received_.push_back(line);
                if (line == "DATA" && !replies_[i].empty()) {
                    say(fd, replies_[i++]);
                    line.clear();
                    if (i >= replies_.size() || !read_until(fd, "\r\n.\r\n", &line))
                        break;
                    received_.push_back(line);
                }
            }
            if (replies_[i].empty())
                dropped = true;
            else
                say(fd, replies_[i]);
        }
        // What the client says before it closes (its QUIT), unless dropped.
        std::string rest;
        if (!dropped && read_until(fd, "\r\n", &rest))
            received_.push_back(rest);
        close(fd);
    }
    void say(int fd, const std::string& reply)
    {
        std::string line = reply + "\r\n";
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }

    LoopbackSocket socket_;
    std::vector<std::string> replies_;
    std::vector<std::string> received_;
    std::thread thread_;
};

// Lines of an EHLO answer that offer nothing, of about 2 kB together.
std::string padding_lines()
{
    std::string lines;
    for (int i = 10; i < 36; i++)
        lines += "250-X-PADDING-" + std::to_string(i) + " " + std::string(60, 'x') + "\r\n";
    return lines;
}

// A relay between the sender and a real SMTP server that adds lines to the
// server's EHLO answer after its first line: the server's own lines, its
// AUTH offer among them, come after them.
class PaddedEhlo {
public:
    PaddedEhlo(int server_port, std::string lines) : server_port_(server_port), lines_(std::move(lines))
    {
        thread_ = std::thread([this] { relay(); });
    }
    ~PaddedEhlo() { thread_.join(); }
    int port() const { return socket_.port; }

private:
    void relay()
    {
        pollfd listening = {socket_.fd, POLLIN, 0};
        if (poll(&listening, 1, 60000) != 1)
            return;
        const int client = accept(socket_.fd, nullptr, nullptr);
        int server_lines = 0;  // the greeting, then the first line of the EHLO answer
        test_support::relay_to(client, server_port_, [&](std::string& piece) {
            for (size_t i = 0; i < piece.size() && server_lines < 2; i++)
                if (piece[i] == '\n' && ++server_lines == 2)
                    piece.insert(i + 1, lines_);
        });
        close(client);
    }

    LoopbackSocket socket_{true};
    int server_port_;
    std::string lines_;
    std::thread thread_;
};

class MailSenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cert_dir_ = new TempDir;
        std::string out;
        int rc = run_capture("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=peer.test -keyout " +
                                 cert_dir_->file("key.pem") + " -out " + cert_dir_->file("cert.pem") + " 2>&1",
                             &out);
        ASSERT_EQ(rc, 0) << out;
    }
    static void TearDownTestSuite()
    {
        delete cert_dir_;
        cert_dir_ = nullptr;
    }
    static std::vector<std::string> tls_options()
    {
        return {"--cert", cert_dir_->file("cert.pem"), "--key", cert_dir_->file("key.pem")};
    }

    // A configuration that sends to 127.0.0.1:port, over TLS when tls is 1.
    ConfigStore& config_for(int port, int tls, const std::string& extra = "")
    {
        std::string text = "EmailServer 127.0.0.1\nEmailServerNoSSLPort " + std::to_string(port) +
                           "\nEmailServerSSLPort " + std::to_string(port) + "\nEmailServerPortFlag " +
                           std::to_string(tls) +
                           "\nEmailSender ops@example.org\nEmailRecipient admin@example.org\n" + extra;
        write_file(dir_.file("pyv2.conf"), text);
        config_ = std::make_unique<ConfigStore>(dir_.file("pyv2.conf").c_str());
        config_->read_file();
        return *config_;
    }

    static TempDir* cert_dir_;
    TempDir dir_;
    std::unique_ptr<ConfigStore> config_;
};

TempDir* MailSenderTest::cert_dir_ = nullptr;

const char kBody[] = "Mar 01, 2009 02:05:09PM - Controller 0\r\nERROR - Drive removed";

}  // namespace

// The envelope as the server received it, and the port the mail came from:
// the configured source port, or one the kernel chose.
TEST_F(MailSenderTest, DeliversPlainAndOverTls)
{
    struct Case {
        int tls;
        const char* sender;
        std::string envelope_from;
        bool source_port;
    } cases[] = {
        {0, "ops@example.org", "ops@example.org", false},
        {0, "Ops Team", "Ops@" + host_name(), true},
        {1, "ops@example.org", "ops@example.org", true},
        {1, "Ops Team", "Ops@" + host_name(), false},
    };
    int lowest = 0, highest = 0;
    ephemeral_ports(&lowest, &highest);
    ASSERT_GT(lowest, 0);
    for (const Case& c : cases) {
        SmtpPeer peer(c.tls ? tls_options() : std::vector<std::string>{});
        ASSERT_GT(peer.port(), 0);
        int source_port = 0;
        if (c.source_port) {
            LoopbackSocket probe(false);
            source_port = probe.port;
        }
        ConfigStore& config = config_for(
            peer.port(), c.tls, c.source_port ? "EmailSourcePort " + std::to_string(source_port) + "\n" : "");
        ASSERT_EQ(config.set_email_sender(c.sender), 0);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert(kBody), 112) << c.tls << " " << c.sender;
        const std::string envelope = peer.file("mail-1.env");
        const std::string head = "from " + c.envelope_from + "\nrcpt admin@example.org\npeer_port ";
        ASSERT_EQ(envelope.substr(0, head.size()), head);
        const int port = std::atoi(envelope.c_str() + head.size());
        EXPECT_EQ(envelope, head + std::to_string(port) + "\n");
        if (c.source_port) {
            EXPECT_EQ(port, source_port);
        } else {
            EXPECT_GE(port, lowest);
            EXPECT_LE(port, highest);
        }
        std::string mail = peer.file("mail-1.eml");
        EXPECT_EQ(mail.find("Date: "), 0u) << mail;
        for (const std::string& piece :
             {std::string("\r\nFrom: ") + c.sender + "\r\n", std::string("\r\nTo: admin@example.org\r\n"),
              "\r\nSubject: QEL Pyv2 alert -- host: " + host_name() + "\r\n\r\n" + kBody + "\r\n"})
            EXPECT_NE(mail.find(piece), std::string::npos) << piece << "\n" << mail;
        // No login: no authentication, although the server offers it.
        EXPECT_EQ(peer.file("auth.log"), "");
    }
}

TEST_F(MailSenderTest, AuthenticatesWithPlainOrLogin)
{
    // auth_last: the server lists AUTH on the last line of its EHLO answer
    // and refuses MAIL without it.
    struct Case {
        int tls;
        bool login_only;
        const char* password;
        int result;
        const char* auth_line;
        bool auth_last;
    } cases[] = {
        {0, false, "pw", 112, "PLAIN 626f62 7077 ok\n", false},
        {0, true, "pw", 113, "LOGIN 626f62 7077 ok\n", false},
        {1, false, "pw", 112, "PLAIN 626f62 7077 ok\n", false},
        {1, true, "pw", 113, "LOGIN 626f62 7077 ok\n", false},
        {0, false, "wrong", 5, "PLAIN 626f62 77726f6e67 refused\n", false},
        {0, true, "wrong", 5, "LOGIN 626f62 77726f6e67 refused\n", false},
        {1, true, "wrong", 5, "LOGIN 626f62 77726f6e67 refused\n", false},
        {0, false, "pw", 112, "PLAIN 626f62 7077 ok\n", true},
        {1, true, "pw", 113, "LOGIN 626f62 7077 ok\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.auth_line) + (c.auth_last ? " offered last" : ""));
        std::vector<std::string> options = {"--user", "bob", "--password", "pw"};
        if (c.auth_last)
            options.insert(options.end(), {"--auth-last", "--auth-required"});
        if (c.tls)
            for (const std::string& o : tls_options())
                options.push_back(o);
        if (c.login_only) {
            options.push_back("--exclude");
            options.push_back("PLAIN");
        }
        SmtpPeer peer(options);
        ASSERT_GT(peer.port(), 0);
        ConfigStore& config = config_for(peer.port(), c.tls, "EmailServerLogin bob\n");
        ASSERT_EQ(config.set_email_server_passwd(c.password), 0);
        MailSender sender(&config);
        int result = sender.send_alert(kBody);
        EXPECT_EQ(result, c.result) << c.auth_line;
        EXPECT_EQ(peer.file("auth.log"), c.auth_line);
        EXPECT_EQ(peer.file("mail-1.eml").empty(), c.result == 5);
        if (c.result == 5) {
            EXPECT_EQ(std::string(sender.escape_last_reply()).substr(0, 4), "535 ");
        }
    }
}

// A server that requires AUTH and offers it on the last line of a long EHLO
// answer: the offer is read however far into the answer it comes, past
// many lines or past a line longer than the sender keeps of a line.
TEST_F(MailSenderTest, AuthOfferAfterALongEhloAnswer)
{
    struct Case {
        const char* name;
        std::string lines;  // added after the answer's first line
    } cases[] = {
        {"2 kB of lines", padding_lines()},
        {"a line of 2 kB", "250-X-PADDING " + std::string(2000, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer peer({"--user", "bob", "--password", "pw", "--auth-last", "--auth-required"});
        ASSERT_GT(peer.port(), 0);
        PaddedEhlo relay(peer.port(), c.lines);
        ConfigStore& config = config_for(relay.port(), 0, "EmailServerLogin bob\n");
        ASSERT_EQ(config.set_email_server_passwd("pw"), 0);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert(kBody), 112) << sender.last_reply();
        EXPECT_EQ(peer.file("auth.log"), "PLAIN 626f62 7077 ok\n");
        EXPECT_EQ(peer.mails().size(), 1u);
    }
}

TEST_F(MailSenderTest, RecipientsSeparatedByCommaOrSemicolon)
{
    struct Case {
        const char* recipients;
        std::vector<std::string> refused;
        int result;
        std::string accepted;
    } cases[] = {
        {"a@x.test;b@x.test, c@x.test", {}, 112, "rcpt a@x.test\nrcpt b@x.test\nrcpt c@x.test\n"},
        {"a@x.test;  b@x.test,c@x.test", {"a@x.test", "c@x.test"}, 112, "rcpt b@x.test\n"},
        {"a@x.test,b@x.test", {"a@x.test", "b@x.test"}, 5, ""},
        {"a@x.test", {"a@x.test"}, 5, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options;
        for (const std::string& r : c.refused) {
            options.push_back("--refuse");
            options.push_back(r);
        }
        SmtpPeer peer(options);
        ASSERT_GT(peer.port(), 0);
        ConfigStore& config = config_for(peer.port(), 0);
        ASSERT_EQ(config.set_email_recipient(c.recipients), 0);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert(kBody), c.result) << c.recipients;
        std::string envelope = peer.file("mail-1.env");
        if (c.result == 5) {
            EXPECT_EQ(envelope, "");
            continue;
        }
        EXPECT_NE(envelope.find("\n" + c.accepted + "peer_port"), std::string::npos) << envelope;
        EXPECT_NE(peer.file("mail-1.eml").find(std::string("\r\nTo: ") + c.recipients + "\r\n"), std::string::npos);
    }
}

// A body line that is a lone "." must not end the message early.
TEST_F(MailSenderTest, BodyLinesStartingWithADotArriveWhole)
{
    SmtpPeer peer({});
    ASSERT_GT(peer.port(), 0);
    ConfigStore& config = config_for(peer.port(), 0);
    MailSender sender(&config);
    const char body[] = ".first\r\n.\r\n..two\r\nQUIT\r\nlast";
    EXPECT_EQ(sender.send_alert(body), 112);
    EXPECT_NE(peer.file("mail-1.eml").find(std::string("\r\n\r\n") + body + "\r\n"), std::string::npos)
        << peer.file("mail-1.eml");
}

TEST_F(MailSenderTest, BindsTheConfiguredSourcePort)
{
    SmtpPeer peer({});
    ASSERT_GT(peer.port(), 0);
    int source_port;
    {
        LoopbackSocket probe(false);
        source_port = probe.port;
    }
    ConfigStore& config = config_for(peer.port(), 0, "EmailSourcePort " + std::to_string(source_port) + "\n");
    MailSender sender(&config);
    EXPECT_EQ(sender.send_alert(kBody), 112);
    EXPECT_NE(peer.file("mail-1.env").find("peer_port " + std::to_string(source_port) + "\n"), std::string::npos);
}

// Switching to TLS takes the TLS port and records it in the file.
TEST_F(MailSenderTest, PortInUseFollowsTheTlsFlag)
{
    SmtpPeer peer(tls_options());
    ASSERT_GT(peer.port(), 0);
    LoopbackSocket closed(false);
    ConfigStore& config = config_for(closed.port, 0);
    std::string text = "EmailServer 127.0.0.1\nEmailServerNoSSLPort " + std::to_string(closed.port) +
                       "\nEmailServerSSLPort " + std::to_string(peer.port()) + "\n";
    write_file(dir_.file("pyv2.conf"), text);
    ASSERT_EQ(config.read_file(), 0);
    ASSERT_EQ(config.get_email_server_port_last_set_to(), closed.port);
    ASSERT_EQ(config.set_email_server_port_flag(1), 0);
    MailSender sender(&config);
    EXPECT_EQ(sender.send_alert(kBody), 112);
    EXPECT_NE(read_file(dir_.file("pyv2.conf")).find("EmailServerPortLastSetTo " + std::to_string(peer.port()) + "\n"),
              std::string::npos);
    ASSERT_EQ(config.set_email_server_port_flag(0), 0);
    MailSender plain(&config);
    EXPECT_EQ(plain.send_alert(kBody), 4);
    EXPECT_EQ(config.get_email_server_port_last_set_to(), closed.port);
}

TEST_F(MailSenderTest, FailuresBeforeTheDialogue)
{
    LoopbackSocket listening(true);
    LoopbackSocket not_listening(false);
    const std::string port = std::to_string(listening.port);
    // The failure tells the alert mailer whether a later try may succeed.
    struct Case {
        const char* name;
        std::string settings;
        const char* body;
        int result;
        MailFailure failure;
        bool passing;
    } cases[] = {
        {"empty body", "", "", 1, MailFailure::kEmptyBody, false},
        {"no server", "EmailServer \n", kBody, 2, MailFailure::kNoServer, true},
        {"default server", "EmailServer [none]\n", kBody, 2, MailFailure::kUnresolved, true},
        {"source port taken", "EmailSourcePort " + port + "\n", kBody, 2, MailFailure::kSourcePort, true},
        {"nothing listening", "EmailServerNoSSLPort " + std::to_string(not_listening.port) + "\n", kBody, 4,
         MailFailure::kNoConnection, true},
        {"line break in sender", "EmailSender a@b\rRCPT To:<x@y>\n", kBody, 5, MailFailure::kBadAddress, false},
        {"line break in recipients", "EmailRecipient a@b\rDATA\n", kBody, 5, MailFailure::kBadAddress, false},
    };
    for (const Case& c : cases) {
        ConfigStore& config = config_for(listening.port, 0, c.settings);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert(c.body), c.result) << c.name;
        EXPECT_STREQ(mail_failure_text(sender.failure()), mail_failure_text(c.failure)) << c.name;
        EXPECT_EQ(mail_failure_passing(sender.failure()), c.passing) << c.name;
        EXPECT_FALSE(listening.has_pending_connection()) << c.name;
    }
}

int reply_wait(const MailWaitsGiven& given, MailReply reply)
{
    return given.reply_ms[static_cast<int>(reply)];
}

// A server that accepts the connection and then says nothing: the sender
// gives up on its own at the end of its first wait, for the greeting's
// first byte (2 s) on a plain connection and for the handshake (10 s) over
// TLS; it has waited that long, and not up to the mail's own limit (60 s).
TEST_F(MailSenderTest, SilentServerTimesOut)
{
    struct Case {
        int tls;
        MailFailure failure;
        int handshake_ms;  // the waits given, -1 none
        int greeting_ms;
        double at_least;
    } cases[] = {{0, MailFailure::kNoReply, -1, 2000, 1.9}, {1, MailFailure::kTlsHandshake, 10000, -1, 9.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tls ? "TLS" : "plain");
        LoopbackSocket silent(true);
        ConfigStore& config = config_for(silent.port, c.tls);
        MailSender sender(&config);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sender.send_alert(kBody), 5);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_STREQ(mail_failure_text(sender.failure()), mail_failure_text(c.failure));
        EXPECT_EQ(sender.waits_given().handshake_ms, c.handshake_ms);
        EXPECT_EQ(reply_wait(sender.waits_given(), MailReply::kGreeting), c.greeting_ms);
        EXPECT_EQ(reply_wait(sender.waits_given(), MailReply::kCommand), -1);
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, 50.0);
    }
}

// The waits a mail gives the server, as the sender began them: an alert
// mail gives a slow server the time it asks for, the settings page's test
// mail waits briefly, longer over TLS.
TEST_F(MailSenderTest, WaitsGivenToTheServer)
{
    auto waits_of = [&](const MailWaits& waits, int tls) {
        SmtpPeer peer(tls ? tls_options() : std::vector<std::string>{});
        EXPECT_GT(peer.port(), 0);
        ConfigStore& config = config_for(peer.port(), tls);
        MailSender sender(&config);
        sender.use_waits(waits);
        EXPECT_EQ(sender.send_alert(kBody), 112);
        return sender.waits_given();
    };
    const MailWaitsGiven alert = waits_of(kAlertMailWaits, 0);
    const MailWaitsGiven test_tls = waits_of(kTestMailWaits, 1);
    const MailWaitsGiven test_plain = waits_of(kTestMailWaits, 0);
    struct Row {
        const char* name;
        int given_ms;
        int expected_ms;
    } const rows[] = {
        {"alert mail: the greeting", reply_wait(alert, MailReply::kGreeting), 300000},
        {"alert mail: each command", reply_wait(alert, MailReply::kCommand), 300000},
        {"alert mail: the 354 after DATA", reply_wait(alert, MailReply::kDataStart), 120000},
        {"alert mail: the end of the data", reply_wait(alert, MailReply::kDataEnd), 600000},
        {"alert mail: each further byte of a line", alert.line_byte_ms, 300000},
        {"alert mail: the whole mail", alert.mail_ms, 1200000},
        {"test mail over TLS: the handshake", test_tls.handshake_ms, 10000},
        {"test mail over TLS: the greeting", reply_wait(test_tls, MailReply::kGreeting), 30000},
        {"test mail over TLS: each command", reply_wait(test_tls, MailReply::kCommand), 30000},
        {"test mail over TLS: the 354 after DATA", reply_wait(test_tls, MailReply::kDataStart), 30000},
        {"test mail over TLS: the end of the data", reply_wait(test_tls, MailReply::kDataEnd), 30000},
        {"test mail over TLS: each further byte of a line", test_tls.line_byte_ms, 10000},
        {"test mail over TLS: the whole mail", test_tls.mail_ms, 60000},
        {"test mail: the greeting", reply_wait(test_plain, MailReply::kGreeting), 2000},
        {"test mail: the end of the data", reply_wait(test_plain, MailReply::kDataEnd), 2000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.given_ms, r.expected_ms) << r.name;
}

// The exact dialogue: HELO without a login, the default sender completed
// with the host name, QUIT at the end.
TEST_F(MailSenderTest, DialogueWithoutLogin)
{
    ScriptedPeer peer({"220 scripted", "250 hello", "250 sender ok", "250 rcpt ok", "354 go ahead", "250 queued"});
    ConfigStore& config = config_for(peer.port(), 0, "EmailSender [none]\n");
    MailSender sender(&config);
    EXPECT_EQ(sender.send_alert("body"), 112);
    std::vector<std::string> lines = peer.received();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "HELO " + host_name());
    EXPECT_EQ(lines[1], "MAIL From:<[none]@" + host_name() + ">");
    EXPECT_EQ(lines[2], "RCPT To:<admin@example.org>");
    EXPECT_EQ(lines[3], "DATA");
    EXPECT_NE(lines[4].find("\r\nFrom: [none]\r\nTo: admin@example.org\r\nSubject: QEL Pyv2 alert -- host: " +
                            host_name() + "\r\n\r\nbody\r\n"),
              std::string::npos)
        << lines[4];
    EXPECT_EQ(lines[5], "QUIT");
}

// Replies of several lines are read whole, so each command gets its own
// reply; a server that drops the connection never counts as accepting.
TEST_F(MailSenderTest, MultiLineRepliesAndDroppedConnections)
{
    // The failure: a 5xx refuses for good, anything else (a 4xx, no reply)
    // for now; the refusing reply is the reply's last line.
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::vector<std::string> commands;
        const char* last_reply;
        MailFailure failure;
        const char* refusing_reply;
        const char* recipients;
    } cases[] = {
        {"multi-line replies",
         {"220-first\r\n220 second", "250 hello", "250-sender\r\n250 ok", "550 \"nobody\" here"},
         {"HELO", "MAIL", "RCPT", "QUIT"},
         "550 &quot;nobody&quot; here",
         MailFailure::kRefusedForGood,
         "550 \"nobody\" here",
         "admin@example.org"},
        {"dropped after MAIL", {"220 hi", "250 hello", ""}, {"HELO", "MAIL"}, "", MailFailure::kNoReply, "",
         "admin@example.org"},
        {"greeting refused for now", {"421 4.3.2 busy"}, {"QUIT"}, "421 4.3.2 busy", MailFailure::kRefusedForNow,
         "421 4.3.2 busy", "admin@example.org"},
        // The refusal of HELO is kept for the settings page to show.
        {"HELO refused", {"220 hi", "502 5.5.1 \"HELO\" refused"}, {"HELO", "QUIT"},
         "502 5.5.1 &quot;HELO&quot; refused", MailFailure::kRefusedForGood, "502 5.5.1 \"HELO\" refused",
         "admin@example.org"},
        {"refused after a continuation line", {"220 hi", "250-first\r\n451 try later"}, {"HELO", "QUIT"},
         "250-first\n451 try later", MailFailure::kRefusedForNow, "451 try later", "admin@example.org"},
        // The refusing line is kept, however long the answer before it.
        {"refused after 2 kB of continuation lines", {"220 hi", padding_lines() + "554 5.7.1 \"refused\""},
         {"HELO", "QUIT"}, "554 5.7.1 &quot;refused&quot;", MailFailure::kRefusedForGood,
         "554 5.7.1 \"refused\"", "admin@example.org"},
        {"dropped after DATA", {"220 hi", "250 hello", "250 ok", "250 ok", "354 go", ""},
         {"HELO", "MAIL", "RCPT", "DATA", "Date"}, "", MailFailure::kNoReply, "", "admin@example.org"},
        // One recipient refused for now, the other for good: the mail may
        // still be taken later.
        {"recipients refused for now and for good", {"220 hi", "250 hello", "250 ok", "450 4.2.1 busy", "550 no"},
         {"HELO", "MAIL", "RCPT To:<a@x.test>", "RCPT To:<b@x.test>", "QUIT"}, "550 no",
         MailFailure::kRefusedForNow, "550 no", "a@x.test;b@x.test"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(c.replies);
        ConfigStore& config = config_for(peer.port(), 0);
        ASSERT_EQ(config.set_email_recipient(c.recipients), 0);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert("body"), 5) << c.name;
        EXPECT_STREQ(sender.escape_last_reply(), c.last_reply) << c.name;
        EXPECT_STREQ(mail_failure_text(sender.failure()), mail_failure_text(c.failure)) << c.name;
        EXPECT_STREQ(sender.refusing_reply(), c.refusing_reply) << c.name;
        std::vector<std::string> lines = peer.received();
        ASSERT_EQ(lines.size(), c.commands.size()) << c.name;
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_EQ(lines[i].compare(0, c.commands[i].size(), c.commands[i]), 0) << c.name << ": " << lines[i];
    }
}

// The server's AUTH offer counts on any line of the EHLO answer, the last
// included, its keyword in any case and in the older "AUTH=" form too; the
// mechanisms count only as whole words of that line. PLAIN is taken before
// LOGIN.
TEST_F(MailSenderTest, AuthOfferOnAnyLineOfTheEhloAnswer)
{
    const std::string ehlo = "EHLO " + host_name();
    const std::vector<std::string> mail = {"MAIL From:<ops@example.org>", "RCPT To:<admin@example.org>", "DATA",
                                           "Date", "QUIT"};
    const std::vector<std::string> delivered = {"250 ok", "250 ok", "354 go", "250 queued"};
    struct Case {
        const char* name;
        std::string answer;                 // to EHLO
        std::vector<std::string> auth;      // the AUTH commands sent
        std::vector<std::string> auth_replies;
        int result;
    } cases[] = {
        {"offer on the last line", "250-peer\r\n250 AUTH PLAIN LOGIN", {"AUTH PLAIN AGJvYgBwdw=="}, {"235 ok"}, 112},
        {"offer on a continuation line", "250-peer\r\n250-AUTH LOGIN PLAIN\r\n250 OK", {"AUTH PLAIN AGJvYgBwdw=="},
         {"235 ok"}, 112},
        {"small letters, the '=' form, LOGIN only", "250-peer\r\n250 auth=login", {"AUTH LOGIN", "Ym9i", "cHc="},
         {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"}, 113},
        {"PLAIN only inside a word or on another line", "250-X-PLAIN\r\n250-AUTH XPLAIN LOGIN\r\n250 PLAIN",
         {"AUTH LOGIN", "Ym9i", "cHc="}, {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"}, 113},
        {"a longer keyword is no AUTH line", "250-AUTHX PLAIN LOGIN\r\n250 HELP", {}, {}, 112},
        {"a mechanism that only begins with PLAIN", "250-peer\r\n250 AUTH PLAIN-CLIENTTOKEN LOGIN",
         {"AUTH LOGIN", "Ym9i", "cHc="}, {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"}, 113},
        {"PLAIN past the first kilobyte of the AUTH line",
         "250-peer\r\n250 AUTH" + std::string(1100, ' ') + "X-TOKEN PLAIN", {"AUTH PLAIN AGJvYgBwdw=="},
         {"235 ok"}, 112},
        // Where the sender stops keeping a long line.
        {"an AUTH line's words inside a long line", "250-X" + std::string(1018, 'x') + "250 AUTH PLAIN\r\n250 HELP",
         {}, {}, 112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> replies = {"220 hi", c.answer};
        replies.insert(replies.end(), c.auth_replies.begin(), c.auth_replies.end());
        replies.insert(replies.end(), delivered.begin(), delivered.end());
        std::vector<std::string> commands = {ehlo};
        commands.insert(commands.end(), c.auth.begin(), c.auth.end());
        commands.insert(commands.end(), mail.begin(), mail.end());
        ScriptedPeer peer(replies);
        ConfigStore& config = config_for(peer.port(), 0, "EmailServerLogin bob\n");
        ASSERT_EQ(config.set_email_server_passwd("pw"), 0);
        MailSender sender(&config);
        EXPECT_EQ(sender.send_alert("body"), c.result);
        // The AUTH commands compared whole, the others by their start.
        std::vector<std::string> lines = peer.received();
        for (size_t i = 0; i < lines.size() && i < commands.size(); i++)
            if (i == 0 || i > c.auth.size())
                lines[i] = lines[i].substr(0, commands[i].size());
        EXPECT_EQ(lines, commands);
    }
}

// A server that never stops talking (an endless run of continuation lines)
// is given up at the mail's deadline, like a silent one.
TEST_F(MailSenderTest, EndlessReplyEndsAtTheMailDeadline)
{
    LoopbackSocket listening(true);
    std::thread flood([&] {
        pollfd p = {listening.fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int fd = accept(listening.fd, nullptr, nullptr);
        const std::string line = "220-" + std::string(70, 'x') + "\r\n";
        std::string block;
        while (block.size() < 16384)
            block += line;
        auto start = std::chrono::steady_clock::now();
        // Until the sender hangs up (or long after it should have).
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(120) &&
               send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
        close(fd);
    });
    ConfigStore& config = config_for(listening.port, 0);
    MailSender sender(&config);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sender.send_alert(kBody), 5);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    flood.join();
    // The mail's 60 s, not the server's 120.
    EXPECT_GE(took, 55.0);
    EXPECT_LE(took, 90.0);
}

// A late greeting: the test mail's short wait gives up on a server that
// greets only once the sender has returned, the alert mail's waits take the
// mail from one that greets after 3 s.
TEST_F(MailSenderTest, LateGreetingWaitedForByAlertMailsOnly)
{
    {
        SCOPED_TRACE("test mail");
        LoopbackSocket listening(true);
        int returned[2];
        ASSERT_EQ(pipe(returned), 0);
        std::thread late([&] {
            pollfd p = {listening.fd, POLLIN, 0};
            if (poll(&p, 1, 60000) != 1)
                return;
            const int fd = accept(listening.fd, nullptr, nullptr);
            pollfd sign = {returned[0], POLLIN, 0};
            poll(&sign, 1, 120000);
            send(fd, "220 late\r\n", 10, MSG_NOSIGNAL);
            close(fd);
        });
        ConfigStore& config = config_for(listening.port, 0);
        MailSender sender(&config);
        sender.use_waits(kTestMailWaits);
        EXPECT_EQ(sender.send_alert(kBody), 5);
        EXPECT_EQ(write(returned[1], "x", 1), 1);
        late.join();
        close(returned[0]);
        close(returned[1]);
        EXPECT_STREQ(mail_failure_text(sender.failure()), mail_failure_text(MailFailure::kNoReply));
    }
    SCOPED_TRACE("alert mail");
    SmtpPeer peer({"--greeting-delay", "3"});
    ASSERT_GT(peer.port(), 0);
    ConfigStore& config = config_for(peer.port(), 0);
    MailSender sender(&config);
    sender.use_waits(kAlertMailWaits);
    EXPECT_EQ(sender.send_alert(kBody), 112);
    EXPECT_EQ(peer.mails().size(), 1u);
}
