// The alert mails of events: the severity filter and the body by table, and
// the mailer that sends them from its own thread, so that a server that
// takes the connection and never answers holds nothing else up; mails that
// a failing or slow real SMTP server did not take are tried again, in
// order, and the mailer logs when sending fails and when it works again.
#include "daemon/alert_mail.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "daemon/config_store.h"
#include "daemon/monitor_log.h"
#include "daemon/string_builder.h"
#include "sim/sim.h"
#include "tests/support/files.h"
#include "tests/support/pause_limit.h"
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

// The ids of the process's threads.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return ids;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(tasks);
    return ids;
}

// Starts the mailer; its thread's id (the one thread started meanwhile),
// empty when it did not start.
std::string start_mailer(AlertMailer& mailer) {
    const std::set<std::string> before = thread_ids();
    if (mailer.start() != 0) return "";
    std::vector<std::string> started;
    for (const std::string& id : thread_ids())
        if (before.count(id) == 0) started.push_back(id);
    return started.size() == 1 ? started[0] : "";
}

// A stopped mailer's thread has ended (a mail or a pause that the stop did
// not cut short would hold it far longer than the seconds given).
bool thread_ended(const std::string& id) {
    return wait_until([&] { return thread_ids().count(id) == 0; }, 20);
}

TEST(AlertMailer, ASilentServerHoldsUpNeitherPostNorStop) {
    // A server that takes connections (the kernel's backlog) and never says
    // a word.
    test_support::LoopbackSocket server(true);
    ASSERT_GT(server.port, 0);
    test_support::TempDir dir;
    // Over TLS, where the handshake alone waits a minute.
    test_support::write_file(dir.file("pyv2.conf"),
                             "EmailEnable 1\nEmailServer 127.0.0.1\nEmailServerSSLPort " +
                                 std::to_string(server.port) +
                                 "\nEmailServerPortFlag 1\nEmailRecipient a@example.org\n");
    ConfigStore config(dir.file("pyv2.conf").c_str());
    config.read_file();
    {
        std::lock_guard<std::mutex> hold(notices_lock);
        kept_notices.clear();
    }
    set_monitor_log_sink(keep_notice);

    auto mailer = std::make_unique<AlertMailer>(&config);
    const std::string thread = start_mailer(*mailer);
    ASSERT_NE(thread, "");
    for (int i = 0; i < 10; i++) EXPECT_EQ(mailer->post("body"), 0);
    // The queue has its room; what does not fit is refused.
    int refused = 0;
    for (int i = 0; i < AlertMailer::kQueueRoom + 10; i++) refused += mailer->post("body");
    EXPECT_GE(refused, 10);
    // Posting waits for no mail: the first try, which fails only once its
    // handshake has waited a minute, has not failed yet.
    EXPECT_EQ(notices(), std::vector<std::string>());

    // The first mail is under way: the server has its connection.
    pollfd connection = {server.fd, POLLIN, 0};
    ASSERT_EQ(poll(&connection, 1, 60000), 1);
    // The stop cuts the mail short, and its thread ends (the stop neither
    // waits for the handshake nor leaves the thread behind), with no notice
    // of a failure.
    mailer->stop();
    EXPECT_TRUE(thread_ended(thread));
    EXPECT_EQ(mailer->post("body"), 1);
    mailer.reset();
    EXPECT_EQ(notices(), std::vector<std::string>());
    set_monitor_log_sink(nullptr);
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
        test_support::set_pause_limit(50);
        std::lock_guard<std::mutex> hold(notices_lock);
        kept_notices.clear();
        set_monitor_log_sink(keep_notice);
    }
    void TearDown() override {
        set_monitor_log_sink(nullptr);
        test_support::set_pause_limit(-1);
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
const char kDropping[] = "): a mail it refuses is tried 3 times, then dropped.\n";

std::string going_again(int late, int dropped) {
    return "MAIL: alert mails are sent again: " + std::to_string(late) + " sent late, " +
           std::to_string(dropped) + " dropped as refused.\n";
}

// Four mails to a real SMTP server that fails in one way: which arrive (in
// order, none twice), and the two notices, when sending fails and when the
// queue has emptied with mails going again. A refusal for good (5xx) is
// tried three times, then dropped; one for now (4xx) as often as it comes.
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
        {"451 to the first three tries of a mail", {"--fail", "data:451:3"}, false, {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"451 4.3.0 Try again later\"") + kWaiting,
          going_again(4, 0)}},
        {"554 greeting three times", {"--fail", "greeting:554:3"}, false, {2, 3, 4},
         {kFailing + std::string("the mail server answered \"554 5.3.2 No service here\"") + kDropping,
          going_again(3, 1)}},
        // The server's text is cut short, its control characters written
        // as '?'.
        {"554 greeting with control characters, long", {"--fail", "greeting:554-hostile:1"}, false,
         {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"554 5.7.1 ?[2J?No? ") + std::string(141, 'x') +
              "...\"" + kDropping,
          going_again(4, 0)}},
        {"550 to RCPT twice", {"--fail", "rcpt:550:2"}, false, {1, 2, 3, 4},
         {kFailing + std::string("the mail server answered \"550 5.1.1 No such user\"") + kDropping,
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
// and the mail under way (its greeting waited for 5 minutes), and says how many mails it leaves unsent: the
// queued ones, the one cut short included, that the settings would still
// send (the warnings posted meanwhile are held back by EmailSeverity 1).
TEST_F(AlertMailerRetries, StopCountsWhatItLeavesUnsent) {
    test_support::set_pause_limit(-1);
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
        const std::string thread = start_mailer(mailer);
        ASSERT_NE(thread, "");
        if (c.listening)
            ASSERT_TRUE(wait_until([&] { return server.has_pending_connection(); }, 30));
        else
            ASSERT_TRUE(wait_until([] { return !notices().empty(); }, 30));
        for (int n = 6; n <= 7; n++) ASSERT_EQ(mailer.post(body_of(n).c_str(), 2), 0);
        EXPECT_EQ(mailer.stop(), 5);
        EXPECT_TRUE(thread_ended(thread));
        EXPECT_EQ(mailer.post(body_of(8).c_str()), 1);
    }
}

// A mailer's tries, one connection each, taken one at a time. Each is held
// (its mail waits for the greeting, so no pause of the mailer runs) while the
// test notes the pauses the simulator counted since the try before (each
// whole as it began, see platform::wait_length), then answered: busy (a 421
// greeting), refused for good (a 554 greeting), or taken (the connection
// relayed to a real SMTP server).
class HeldTries {
  public:
    enum Answer { kBusy, kRefuse, kTake };

    explicit HeldTries(int relay_port) : relay_port_(relay_port) {}
    ~HeldTries() {
        if (held_ >= 0) close(held_);
    }
    int port() const { return socket_.port; }
    // Waits up to a minute for the next try; true with the seconds of pause
    // counted before it.
    bool next(unsigned long long* pause_s) {
        pollfd p = {socket_.fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return false;
        held_ = accept(socket_.fd, nullptr, nullptr);
        const uint64_t counted = sim::slept_microseconds();
        *pause_s = (counted - counted_) / 1000000;
        counted_ = counted;
        return held_ >= 0;
    }
    void answer(Answer a) {
        if (a == kTake)
            test_support::relay_to(held_, relay_port_);
        else
            say(a == kBusy ? "421 4.3.2 Busy, try later\r\n" : "554 5.3.2 No service here\r\n");
        close(held_);
        held_ = -1;
    }

  private:
    void say(const std::string& text) { send(held_, text.data(), text.size(), MSG_NOSIGNAL); }
    test_support::LoopbackSocket socket_{true};
    int relay_port_;
    int held_ = -1;
    uint64_t counted_ = sim::slept_microseconds();
};

// The pause before each try: doubling from 30 s up to 15 minutes, none
// after a mail that went when another waits, 30 s again after it, and none
// after a drop (the third 554) that emptied the queue.
TEST_F(AlertMailerRetries, PausesBetweenTries) {
    test_support::SmtpPeer peer({});
    ASSERT_GT(peer.port(), 0);
    HeldTries tries(peer.port());
    AlertMailer mailer(&config_for(tries.port()));
    for (int n = 1; n <= 2; n++) ASSERT_EQ(mailer.post(body_of(n).c_str()), 0);
    ASSERT_EQ(mailer.start(), 0);
    struct Try {
        HeldTries::Answer answer;
        unsigned long long pause_s;  // before it
    } const plan[] = {
        // Mail 1.
        {HeldTries::kBusy, 0}, {HeldTries::kBusy, 30}, {HeldTries::kBusy, 60}, {HeldTries::kBusy, 120},
        {HeldTries::kBusy, 240}, {HeldTries::kBusy, 480}, {HeldTries::kBusy, 900}, {HeldTries::kTake, 900},
        // Mail 2, dropped at its third refusal.
        {HeldTries::kBusy, 0}, {HeldTries::kRefuse, 30}, {HeldTries::kRefuse, 60}, {HeldTries::kRefuse, 120},
        // Mail 3, posted once the queue has emptied.
        {HeldTries::kTake, 0},
    };
    const size_t third_mail = 12;
    std::vector<unsigned long long> expected, paused;
    for (size_t i = 0; i < std::size(plan); i++) {
        if (i == third_mail) {
            ASSERT_TRUE(wait_until([&] { return mailer.queued() == 0; }, 30));
            ASSERT_EQ(mailer.post(body_of(3).c_str()), 0);
        }
        unsigned long long pause_s = 0;
        ASSERT_TRUE(tries.next(&pause_s)) << "try " << i + 1 << " did not come";
        paused.push_back(pause_s);
        expected.push_back(plan[i].pause_s);
        tries.answer(plan[i].answer);
    }
    EXPECT_EQ(paused, expected);
    EXPECT_TRUE(wait_until([&] { return mailer.queued() == 0; }, 30));
    EXPECT_EQ(mailer.stop(), 0);
    EXPECT_EQ(numbers_in(peer.mails()), std::vector<int>({1, 3}));
}

// end_alert_mail_pauses (a saved change of the mail settings, a test mail
// that went) ends the pause under way, here its real 30 s, at once, and the
// next pause is 30 s again; called during a try, it leaves no pause after
// that try.
TEST_F(AlertMailerRetries, EndingThePausesTriesAtOnce) {
    test_support::set_pause_limit(-1);
    test_support::SmtpPeer peer({});
    ASSERT_GT(peer.port(), 0);
    HeldTries tries(peer.port());
    AlertMailer mailer(&config_for(tries.port()));
    ASSERT_EQ(mailer.post(body_of(1).c_str()), 0);
    ASSERT_EQ(mailer.start(), 0);
    unsigned long long pause_s = 0;
    ASSERT_TRUE(tries.next(&pause_s));
    const uint64_t before_pause = sim::slept_microseconds();
    tries.answer(HeldTries::kBusy);
    const auto failed = std::chrono::steady_clock::now();
    // The pause has begun: the simulator counts it as it begins.
    ASSERT_TRUE(wait_until([&] { return sim::slept_microseconds() - before_pause >= 30000000; }, 60));
    end_alert_mail_pauses();
    ASSERT_TRUE(tries.next(&pause_s));
    EXPECT_EQ(pause_s, 30u);
    // Before the pause would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - failed, std::chrono::seconds(30));

    test_support::set_pause_limit(50);
    tries.answer(HeldTries::kBusy);
    ASSERT_TRUE(tries.next(&pause_s));
    EXPECT_EQ(pause_s, 30u);  // not 60
    end_alert_mail_pauses();
    tries.answer(HeldTries::kBusy);
    ASSERT_TRUE(tries.next(&pause_s));
    EXPECT_EQ(pause_s, 0u);
    tries.answer(HeldTries::kTake);
    EXPECT_TRUE(wait_until([&] { return mailer.queued() == 0; }, 30));
    EXPECT_EQ(mailer.stop(), 0);
    EXPECT_EQ(numbers_in(peer.mails()), std::vector<int>({1}));
}

}  // namespace
