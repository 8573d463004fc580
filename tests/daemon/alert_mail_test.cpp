// The alert mails of events: the severity filter and the body by table, and
// the mailer that sends them from its own thread, so that a server that
// takes the connection and never answers holds nothing else up; mails that
// a failing or slow real SMTP server did not take are tried again, in
// order, and the mailer logs when sending fails and when it works again.
#include "daemon/alert_mail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/config_store.h"
#include "daemon/monitor_log.h"
#include "daemon/string_builder.h"
#include "sim/sim.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/smtp_peer.h"

namespace {

EventRecord event_of(uint8_t severity, const char* message) {
    EventRecord e;
    std::memset(&e, 0, sizeof e);
    e.severity = severity;
    std::strncpy(e.description, message, sizeof e.description - 1);
    e.description_length = static_cast<uint8_t>(std::strlen(e.description));
    return e;
}

TEST(AlertMailBody, FilterAndBodyByTable) {
    const char* kTime = "Nov 14, 2023 10:13:20PM";
    struct Case {
        uint8_t severity;
        int email_severity;
        int result;
        const char* body;
    };
    const Case cases[] = {
        {1, 1, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nERROR - Drive removed"},
        {2, 1, 1, nullptr},
        {2, 2, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nWARNING - Drive removed"},
        {3, 1, 1, nullptr},
        {3, 2, 1, nullptr},
        {3, 3, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nINFORMATION - Drive removed"},
        {3, 0, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nINFORMATION - Drive removed"},
        {3, 7, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nINFORMATION - Drive removed"},
        {0, 1, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nUNKNOWN - Drive removed"},
        {9, 2, 0, "Nov 14, 2023 10:13:20PM - Controller 2\r\nUNKNOWN - Drive removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.severity) + " under " + std::to_string(c.email_severity));
        StringBuilder body;
        EXPECT_EQ(
            aen_mail_body(c.email_severity, kTime, 2, event_of(c.severity, "Drive removed"), body),
            c.result);
        if (c.body != nullptr) {
            EXPECT_STREQ(body.c_str(), c.body);
        }
    }
    // A line break of the message never starts a line of its own.
    StringBuilder body;
    aen_mail_body(3, kTime, 0, event_of(1, "one\r\n.\r\ntwo"), body);
    EXPECT_STREQ(body.c_str(), "Nov 14, 2023 10:13:20PM - Controller 0\r\nERROR - one  .  two");
}

TEST(AlertMailer, ASilentServerHoldsUpNeitherPostNorStop) {
    // A server that takes connections (the kernel's backlog) and never says
    // a word.
    test_support::LoopbackSocket server(true);
    ASSERT_GT(server.port, 0);
    test_support::TempDir dir;
    // Over TLS the handshake alone may wait ten seconds.
    test_support::write_file(dir.file("pyv2.conf"),
                             "EmailEnable 1\nEmailServer 127.0.0.1\nEmailServerSSLPort " +
                                 std::to_string(server.port) +
                                 "\nEmailServerPortFlag 1\nEmailRecipient a@example.org\n");
    ConfigStore config(dir.file("pyv2.conf").c_str());
    config.read_file();

    auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    // Posting waits for no mail: the posts take far less than the ten
    // seconds a mail to this server waits, also on a busy host.
    auto mailer = std::make_unique<AlertMailer>(&config);
    ASSERT_EQ(mailer->start(), 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(mailer->post("body"), 0);
    EXPECT_LT(elapsed_ms(), 5000);
    // The queue has its room; what does not fit is refused at once.
    int refused = 0;
    for (int i = 0; i < AlertMailer::kQueueRoom + 10; i++) refused += mailer->post("body");
    EXPECT_GE(refused, 10);
    EXPECT_LT(elapsed_ms(), 5000);

    // The first mail is under way: the server has its connection.
    for (int i = 0; i < 50 && !server.has_pending_connection(); i++) usleep(100000);
    ASSERT_TRUE(server.has_pending_connection());
    // The stop cuts the mail short: it waits neither for the handshake (ten
    // seconds) nor for the five seconds it gives a thread it cannot cut.
    start = std::chrono::steady_clock::now();
    mailer->stop();
    EXPECT_LT(elapsed_ms(), 2500);
    EXPECT_EQ(mailer->post("body"), 1);
    mailer.reset();
}

// The mailer's notices, kept for the test; written from the mailer's thread.
std::mutex notices_lock;
std::vector<std::string> kept_notices;

void keep_notice(int, const char* line) {
    std::lock_guard<std::mutex> hold(notices_lock);
    kept_notices.emplace_back(line);
}

std::vector<std::string> notices() {
    std::lock_guard<std::mutex> hold(notices_lock);
    return kept_notices;
}

// Polls the condition every 20 ms; false when it did not hold within the
// seconds given.
bool wait_until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(20000);
    }
    return true;
}

std::string body_of(int n) {
    return "Nov 14, 2023 10:13:20PM - Controller 2\r\nERROR - n=" + std::to_string(n);
}

// The numbers of the bodies ("n=<i>") of the mails, in the order received.
std::vector<int> numbers_in(const std::vector<std::string>& mails) {
    std::vector<int> numbers;
    for (const std::string& m : mails) {
        const size_t at = m.find("ERROR - n=");
        numbers.push_back(at == std::string::npos ? -1 : std::atoi(m.c_str() + at + 10));
    }
    return numbers;
}

// A mailer's failures and pauses, with the simulator's pause limit making
// each pause between two tries last 50 ms.
class AlertMailerRetries : public ::testing::Test {
  protected:
    void SetUp() override {
        set_pause_limit(50);
        std::lock_guard<std::mutex> hold(notices_lock);
        kept_notices.clear();
        set_monitor_log_sink(keep_notice);
    }
    void TearDown() override {
        set_monitor_log_sink(nullptr);
        set_pause_limit(-1);
    }
    static void set_pause_limit(int ms) {
        std::string error;
        ASSERT_TRUE(sim::apply("clock pause-limit-ms=" + std::to_string(ms) + "\n", &error)) << error;
    }
    static void clear_notices() {
        std::lock_guard<std::mutex> hold(notices_lock);
        kept_notices.clear();
    }
    // Plain SMTP to 127.0.0.1:port, every severity mailed.
    ConfigStore& config_for(int port) {
        test_support::write_file(dir_.file("pyv2.conf"),
                                 "EmailEnable 1\nEmailServer 127.0.0.1\nEmailServerNoSSLPort " +
                                     std::to_string(port) +
                                     "\nEmailSender ops@example.org\nEmailRecipient "
                                     "admin@example.org\nEmailSeverity 3\n");
        config_ = std::make_unique<ConfigStore>(dir_.file("pyv2.conf").c_str());
        config_->read_file();
        return *config_;
    }

    test_support::TempDir dir_;
    std::unique_ptr<ConfigStore> config_;
};

const char kFailing[] = "MAIL: alert mails cannot be sent (";
const char kWaiting[] = "): they wait and are tried again.\n";

std::string going_again(int late, int dropped) {
    return "MAIL: alert mails are sent again: " + std::to_string(late) + " sent late, " +
           std::to_string(dropped) + " dropped as refused.\n";
}

// Four mails to a real SMTP server that fails in one way: which arrive (in
// order, none twice), and the two notices, when sending fails and when the
// queue has emptied with mails going again. A refusal for good (5xx) is
// tried three times, then dropped.
TEST_F(AlertMailerRetries, ServerFailuresByTable) {
    struct Case {
        const char* name;
        std::vector<std::string> peer;  // the server's options
        bool starts_late;               // nothing listens until sending has failed
        std::vector<int> arrive;
        std::vector<std::string> notices;
    } cases[] = {
        {"connection refused until the server starts", {}, true, {1, 2, 3, 4},
         {kFailing + std::string("no connection to the mail server") + kWaiting, going_again(4, 0)}},
        {"451 to the first try of each mail (greylisting)", {"--greylist"}, false, {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"451 4.3.0 Try again later\"") + kWaiting,
          going_again(4, 0)}},
        {"554 greeting three times", {"--fail", "greeting:554:3"}, false, {2, 3, 4},
         {kFailing + std::string("the mail server answered \"554 5.3.2 No service here\"") + kWaiting,
          going_again(3, 1)}},
        // The server's text is cut short, its control characters written
        // as '?'.
        {"554 greeting with control characters, long", {"--fail", "greeting:554-hostile:1"}, false,
         {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"554 5.7.1 ?[2J?No? ") + std::string(141, 'x') +
              "...\"" + kWaiting,
          going_again(4, 0)}},
        {"550 to RCPT twice", {"--fail", "rcpt:550:2"}, false, {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"550 5.1.1 No such user\"") + kWaiting,
          going_again(4, 0)}},
        {"connection dropped after DATA", {"--fail", "data:drop:1"}, false, {1, 2, 3, 4},
         {kFailing + std::string("the mail server dropped the connection or did not answer in time") +
              kWaiting,
          going_again(4, 0)}},
        {"greeting after 3 s", {"--greeting-delay", "3"}, false, {1, 2, 3, 4}, {}},
        {"server stalled 5 s", {"--stall", "5"}, false, {1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_notices();
        auto refusing = std::make_unique<test_support::LoopbackSocket>(false);
        std::vector<std::string> options = c.peer;
        std::unique_ptr<test_support::SmtpPeer> peer;
        if (!c.starts_late) {
            peer = std::make_unique<test_support::SmtpPeer>(options);
            ASSERT_GT(peer->port(), 0);
        }
        const int port = c.starts_late ? refusing->port : peer->port();
        AlertMailer mailer(&config_for(port));
        ASSERT_EQ(mailer.start(), 0);
        for (int n = 1; n <= 4; n++) ASSERT_EQ(mailer.post(body_of(n).c_str()), 0);
        if (c.starts_late) {
            if (!wait_until([] { return !notices().empty(); }, 30)) {
                ADD_FAILURE() << "no notice of the failure";
                continue;
            }
            refusing.reset();
            options.insert(options.end(), {"--port", std::to_string(port)});
            peer = std::make_unique<test_support::SmtpPeer>(options);
            ASSERT_EQ(peer->port(), port);
        }
        EXPECT_TRUE(wait_until(
            [&] {
                return peer->mails().size() >= c.arrive.size() &&
                       notices().size() >= c.notices.size() && mailer.queued() == 0;
            },
            60));
        // Nothing is left to send, so nothing arrives after this.
        EXPECT_EQ(mailer.stop(), 0);
        EXPECT_EQ(numbers_in(peer->mails()), c.arrive);
        EXPECT_EQ(notices(), c.notices);
    }
}

// Mail switched off, or EmailSeverity raised, while mails wait behind a
// server that refuses connections: the mails they now hold back are
// dropped at the next try and never sent, also once the server takes
// mails again.
TEST_F(AlertMailerRetries, SettingsChangedWhileMailsWait) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> posts;  // number, severity
        std::function<int(ConfigStore&)> change;
        int left;                 // mails still queued after the next try
        std::vector<int> arrive;  // after mail is on again and mail 9 posted
    } cases[] = {
        {"EmailSeverity raised to errors only",
         {{1, 2}, {2, 3}, {3, 2}, {4, 1}},
         [](ConfigStore& config) { return config.set_email_severity(1); },
         1,
         {4, 9}},
        {"EmailEnable switched off",
         {{1, 1}, {2, 1}},
         [](ConfigStore& config) { return config.set_email_enable(0); },
         0,
         {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_notices();
        auto refusing = std::make_unique<test_support::LoopbackSocket>(false);
        const int port = refusing->port;
        ConfigStore& config = config_for(port);
        AlertMailer mailer(&config);
        ASSERT_EQ(mailer.start(), 0);
        for (const auto& [n, severity] : c.posts) ASSERT_EQ(mailer.post(body_of(n).c_str(), severity), 0);
        ASSERT_TRUE(wait_until([] { return !notices().empty(); }, 30));
        ASSERT_EQ(c.change(config), 0);
        EXPECT_TRUE(wait_until([&] { return mailer.queued() == c.left; }, 30));

        refusing.reset();
        test_support::SmtpPeer peer({"--port", std::to_string(port)});
        ASSERT_EQ(peer.port(), port);
        ASSERT_EQ(config.set_email_enable(1), 0);
        ASSERT_EQ(mailer.post(body_of(9).c_str()), 0);
        // Received, and taken off the queue (after its QUIT).
        EXPECT_TRUE(wait_until(
            [&] { return peer.mails().size() >= c.arrive.size() && mailer.queued() == 0; }, 30));
        EXPECT_EQ(mailer.stop(), 0);
        EXPECT_EQ(numbers_in(peer.mails()), c.arrive);
    }
}

// A stop ends at once the pause before the next try (here its real 30 s)
// and the mail under way, and says how many mails it leaves unsent: the
// queued ones, the one cut short included, that the settings would still
// send (the warnings posted meanwhile are held back by EmailSeverity 1).
TEST_F(AlertMailerRetries, StopCountsWhatItLeavesUnsent) {
    set_pause_limit(-1);
    struct Case {
        const char* name;
        bool listening;  // the server takes the connection and says nothing
    } cases[] = {{"in the pause after a refused connection", false},
                 {"a mail under way to a silent server", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_notices();
        test_support::LoopbackSocket server(c.listening);
        ConfigStore& config = config_for(server.port);
        ASSERT_EQ(config.set_email_severity(1), 0);
        AlertMailer mailer(&config);
        for (int n = 1; n <= 5; n++) ASSERT_EQ(mailer.post(body_of(n).c_str()), 0);
        ASSERT_EQ(mailer.start(), 0);
        if (c.listening)
            ASSERT_TRUE(wait_until([&] { return server.has_pending_connection(); }, 30));
        else
            ASSERT_TRUE(wait_until([] { return !notices().empty(); }, 30));
        for (int n = 6; n <= 7; n++) ASSERT_EQ(mailer.post(body_of(n).c_str(), 2), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(mailer.stop(), 5);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(mailer.post(body_of(8).c_str()), 1);
    }
}

}  // namespace
