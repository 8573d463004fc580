// What a port change builds on: the host the browser is sent to, taken from
// the request's Host header only when it is a plain host name or address,
// and the check that the daemon can listen on the new port. Changes that
// the configuration file cannot take: each action answers that it was not
// saved and changes nothing. A saved change of the mail settings, and a test
// mail that went, have the waiting alert mails tried at once.
#include "web/actions/daemon_settings_handler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "daemon/alert_mail.h"
#include "daemon/config_store.h"
#include "daemon/daemon_context.h"
#include "daemon/http_codes.h"
#include "daemon/monitor_log.h"
#include "driver/message_catalogue.h"
#include "sim/sim.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/pause_limit.h"
#include "tests/support/loopback.h"
#include "tests/support/smtp_peer.h"
#include "web/actions/handler_frame.h"

namespace {

TEST(PortChangeHost, OnlyAPlainHostOfTheHeaderIsTaken) {
    struct Case {
        const char* header;
        const char* host;  // null: refused
    } const cases[] = {
        {"127.0.0.1:888", "127.0.0.1"},
        {"raid-box.example.org", "raid-box.example.org"},
        {"raid-box:8443", "raid-box"},
        {"[::1]:888", "[::1]"},
        {"[fe80::1%eth0]:888", nullptr},
        {"[::1", nullptr},
        {"[]:888", nullptr},
        {"", nullptr},
        {":888", nullptr},
        {"<unknown>", nullptr},
        {"evil\";alert(1)//:888", nullptr},
        {"host name", nullptr},
        {"host/path", nullptr},
        {"h\xC3\xA4st", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = "unchanged";
        const bool taken = host_of_header(c.header, out, sizeof out);
        EXPECT_EQ(taken, c.host != nullptr) << (c.header != nullptr ? c.header : "(none)");
        EXPECT_STREQ(out, c.host != nullptr ? c.host : "")
            << (c.header != nullptr ? c.header : "(none)");
    }
    // At most 63 characters.
    const std::string longest(63, 'a');
    char out[64];
    EXPECT_TRUE(host_of_header(longest.c_str(), out, sizeof out));
    EXPECT_FALSE(host_of_header((longest + "a").c_str(), out, sizeof out));
    EXPECT_FALSE(host_of_header((longest + ":1").c_str(), out, sizeof out));
}

TEST(PortChangeProbe, APortInUseCannotBeListenedOn) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int port = ntohs(a.sin_port);
    EXPECT_FALSE(port_can_listen(port));
    close(fd);
    // Free again, and not kept by the probe.
    EXPECT_TRUE(port_can_listen(port));
    EXPECT_TRUE(port_can_listen(port));
    EXPECT_FALSE(port_can_listen(0));
    EXPECT_FALSE(port_can_listen(65536));
}

// The answer of a settings request: the handler's result, the redirect
// page's message, the cookie set, the page.
struct Answer {
    int result;
    std::string message;
    std::string cookie;
    std::string body;
};

Answer ask_page4(DaemonContext* context, ConfigStore* config, MessageCatalogue* catalogue,
           const std::string& query, const char* form = nullptr) {
    const std::string url = "/page4.html?" + query;
    PageBuilder page(config, catalogue);
    page.set_access_level(kAccessAdmin);
    const PageRequest request{url.c_str(), "127.0.0.1:888", "127.0.0.1", form, nullptr,
                              kAccessAdmin};
    Answer a;
    a.result = handle_page4(context, &page, request);
    a.body.assign(page.get_body(), static_cast<size_t>(page.get_body_length()));
    a.cookie = page.get_cookie() != nullptr ? page.get_cookie() : "";
    std::smatch m;
    static const std::regex kMessage("parent\\.lastmessage = \"<font[^>]*>(&nbsp;)*(.*)</font>\";");
    a.message = std::regex_search(a.body, m, kMessage) ? m[2].str() : "no message in: " + a.body;
    return a;
}

// A port no one listens on now.
int free_port() {
    test_support::LoopbackSocket probe(false);
    return probe.port;
}

// The configuration file's directory is gone once the daemon has read it,
// as if the disk were full or read-only: nothing can be written.
class UnsavedSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        etc_ = dir_.file("etc");
        ASSERT_EQ(mkdir(etc_.c_str(), 0700), 0);
        config_ = std::make_unique<ConfigStore>((etc_ + "/pyv2.conf").c_str());
        // The machine's command log is not written by the tests.
        ASSERT_EQ(config_->set_command_log(0), 0);
        config_->set_catalogue(&catalogue_);
        context_ = std::make_unique<DaemonContext>(config_.get(), &catalogue_);
        before_ = test_support::read_file(etc_ + "/pyv2.conf");
        ASSERT_EQ(rename(etc_.c_str(), dir_.file("away").c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(rename(dir_.file("away").c_str(), etc_.c_str()), 0);
        EXPECT_EQ(test_support::read_file(etc_ + "/pyv2.conf"), before_);
        EXPECT_EQ(test_support::entries_in(etc_), 1);
    }
    Answer ask(const std::string& query, const char* form = nullptr) {
        return ask_page4(context_.get(), config_.get(), &catalogue_, query, form);
    }

    test_support::TempDir dir_;
    std::string etc_, before_;
    MessageCatalogue catalogue_;
    std::unique_ptr<ConfigStore> config_;
    std::unique_ptr<DaemonContext> context_;
};

TEST_F(UnsavedSettings, EveryChangeAnswersNotSavedAndKeepsTheOldValue) {
    const std::string not_saved = "Failed to save the configuration file : ";
    const std::string port = std::to_string(free_port());
    struct Case {
        std::string query;
        const char* form;
        std::string message;
    } const cases[] = {
        {"ChangeEmailEnable=1&c=0", nullptr, "E-mail notification status unchanged"},
        {"EmailSender=ops%40example.org&EmailServer=mail.example.org&EmailServerPort=587"
         "&EmailSecurePort=1&c=0",
         nullptr, "E-mail notification settings unchanged"},
        {"EmailSeverity=1&c=0", nullptr, "E-mail notification severity unchanged"},
        {"Refresh=3&c=0", nullptr, "Page refresh time unchanged"},
        {"RemoteAccess=1&c=0", nullptr, "Remote access state unchanged"},
        {"CommandLog=1&c=0", nullptr, "(0x0C:0x001F): Operation aborted"},
        {"Language=1&c=0", nullptr, "Language setting unchanged"},
        {"Port=" + port + "&c=0", nullptr, "Listening Port unchanged"},
        {"c=0&u=-2&cp=1", "curpwd=pyv2&whopwd=u&newpwd=fresh1&cfmpwd=fresh1",
         "User Password unchanged"},
        {"c=0&u=-2&cp=1", "curpwd=pyv2&whopwd=a&newpwd=fresh2&cfmpwd=fresh2",
         "Administrator Password unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Answer a = ask(c.query, c.form);
        EXPECT_EQ(a.message, not_saved + c.message);
        // A redirect page: no listener rebuilt, no new language taken over,
        // no new login cookie.
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.body.find("parent.lang"), std::string::npos);
        EXPECT_EQ(a.cookie, "");
    }
    EXPECT_EQ(config_->get_email_enable(), 0);
    EXPECT_STREQ(config_->get_email_sender(), "[none]");
    EXPECT_STREQ(config_->get_email_server(), "[none]");
    EXPECT_EQ(config_->get_email_server_port_last_set_to(), 25);
    EXPECT_EQ(config_->get_email_server_port_flag(), 0);
    EXPECT_EQ(config_->get_email_severity(), 3);
    EXPECT_EQ(config_->get_refresh(), 5);
    EXPECT_EQ(config_->get_remote_access(), 0);
    EXPECT_EQ(config_->get_command_log(), 0);
    EXPECT_EQ(config_->get_language(), 0);
    EXPECT_EQ(config_->get_port(), 888);
    EXPECT_STREQ(config_->get_ro_pwd(), "gZvut5gu9qKCM");
    EXPECT_STREQ(config_->get_admin_pwd(), "gZvut5gu9qKCM");
}

// The mail settings are stored one key after another: the first key the
// file cannot take (here it would grow the file past the size the process
// may write) ends the action; the keys before it stay stored, the keys
// after it are not tried.
TEST(MailSettingsNotSaved, TheFirstKeyTheFileCannotTakeEndsTheAction) {
    test_support::TempDir dir;
    const std::string path = dir.file("pyv2.conf");
    ConfigStore config(path.c_str());
    MessageCatalogue catalogue;
    ASSERT_EQ(config.set_command_log(0), 0);
    config.set_catalogue(&catalogue);
    DaemonContext context(&config, &catalogue);
    const long size = static_cast<long>(test_support::read_file(path).size());
    const std::string recipient(100, 'r');

    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = static_cast<rlim_t>(size + 16);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const Answer a = ask_page4(&context, &config, &catalogue,
                         "EmailSender=a%40b.c&EmailRecipient=" + recipient +
                             "%40example.org&EmailServer=mail.example.org&c=0");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(a.message,
              "Failed to save the configuration file : E-mail notification settings unchanged");
    EXPECT_STREQ(config.get_email_sender(), "a@b.c");
    EXPECT_STREQ(config.get_email_recipient(), "[none]");
    EXPECT_STREQ(config.get_email_server(), "[none]");
    const std::string file = test_support::read_file(path);
    EXPECT_NE(file.find("EmailSender a@b.c\n"), std::string::npos);
    EXPECT_NE(file.find("EmailRecipient [none]\n"), std::string::npos);
    EXPECT_EQ(test_support::entries_in(dir.path()), 1);
}

// An alert mail waits behind a server that takes its connection and holds
// it (no pause of the mailer runs meanwhile) while a settings request is
// handled; then its try is answered 421. The pause after that try, as the
// simulator counts it (its pause limit makes it short in real time): none
// when the request saved a change of the mail settings or sent a test mail
// that went, else the first pause, 30 s.
class SettingsAndWaitingMails : public ::testing::Test {
  protected:
    void SetUp() override {
        test_support::set_pause_limit(50);
        set_monitor_log_sink([](int, const char*) {});
    }
    void TearDown() override {
        set_monitor_log_sink(nullptr);
        test_support::set_pause_limit(-1);
    }
    // A configuration of its own file: mails to 127.0.0.1:port.
    std::unique_ptr<ConfigStore> config_for(const std::string& name, int port) {
        const std::string path = dir_.file(name);
        test_support::write_file(path, "EmailEnable 1\nEmailServer 127.0.0.1\nEmailServerNoSSLPort " +
                                           std::to_string(port) +
                                           "\nEmailSender ops@example.org\nEmailRecipient "
                                           "admin@example.org\nEmailSeverity 3\nCommandLog 0\n");
        auto config = std::make_unique<ConfigStore>(path.c_str());
        config->read_file();
        return config;
    }
    // Waits up to a minute for the mailer's next try; its connection, and
    // the pauses counted since the count given.
    static int next_try(const test_support::LoopbackSocket& server, uint64_t since, uint64_t* paused) {
        pollfd p = {server.fd, POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) return -1;
        const int fd = accept(server.fd, nullptr, nullptr);
        *paused = sim::slept_microseconds() - since;
        return fd;
    }
    // Asks while an alert mail's try is held, then answers that try 421:
    // the answer, and the pauses counted before the mailer's next try (-1
    // when none came).
    void ask_while_a_mail_waits(const std::function<Answer()>& ask, Answer* answer, uint64_t* paused) {
        *paused = UINT64_MAX;
        test_support::LoopbackSocket held(true);
        std::unique_ptr<ConfigStore> mail_config = config_for("mailer.conf", held.port);
        AlertMailer mailer(mail_config.get());
        ASSERT_EQ(mailer.post("Nov 14, 2023 10:13:20PM - Controller 2\r\nERROR - waiting"), 0);
        ASSERT_EQ(mailer.start(), 0);
        const uint64_t start = sim::slept_microseconds();
        const int first = next_try(held, start, paused);
        ASSERT_GE(first, 0) << "no first try";

        *answer = ask();
        const char busy[] = "421 4.3.2 Busy, try later\r\n";
        send(first, busy, sizeof busy - 1, MSG_NOSIGNAL);
        close(first);

        const int second = next_try(held, start, paused);
        EXPECT_GE(second, 0) << "no second try";
        if (second >= 0) close(second);
        else *paused = UINT64_MAX;
        mailer.stop();
    }

    test_support::TempDir dir_;
};

TEST_F(SettingsAndWaitingMails, ASavedMailChangeOrATestMailThatWentEndsThePause) {
    test_support::SmtpPeer peer({});
    ASSERT_GT(peer.port(), 0);
    const int closed = free_port();
    const std::string port = std::to_string(peer.port());
    struct Case {
        std::string query;
        bool server_up;       // the settings page's mail server takes mails
        const char* message;  // the start of the answer's message
        bool ends_the_pause;
    } const cases[] = {
        {"EmailSender=ops%40example.org&EmailRecipient=admin%40example.org&EmailServer=127.0.0.1"
         "&EmailServerPort=" + port + "&EmailSecurePort=0&c=0",
         false, "E-mail notification settings successfully changed", true},
        {"ChangeEmailEnable=1&c=0", false, "E-mail notification enabled", true},
        {"EmailSeverity=2&c=0", false, "E-mail notification severity successfully changed", true},
        {"SendTestEmail=1&c=0", true, "E-mail test message sent", true},
        {"SendTestEmail=1&c=0", false, "(0x0C:0x000E): Failed to connect to mail server", false},
        {"EmailSender=a%01b&c=0", false, "An e-mail setting holds a control character", false},
        {"ChangeEmailEnable=2&c=0", false, "Unknown setting", false},
        {"Refresh=3&c=0", false, "Minutes between automatic page refresh set to 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + (c.server_up ? " (server up)" : ""));
        MessageCatalogue catalogue;
        std::unique_ptr<ConfigStore> page_config = config_for("page.conf", c.server_up ? peer.port() : closed);
        page_config->set_catalogue(&catalogue);
        DaemonContext context(page_config.get(), &catalogue);
        Answer a;
        uint64_t paused = 0;
        ask_while_a_mail_waits([&] { return ask_page4(&context, page_config.get(), &catalogue, c.query); },
                               &a, &paused);
        EXPECT_EQ(a.message.substr(0, std::strlen(c.message)), c.message) << a.message;
        EXPECT_EQ(paused, c.ends_the_pause ? 0u : 30000000u);
    }
}

// A save of the mail form ends the pause once it has stored a mail setting,
// also when a later field of the form was refused or could not be written
// (the file limited to its size now and a few bytes); one that stored
// nothing leaves the pause. The page answers as it always has.
TEST_F(SettingsAndWaitingMails, APartialSaveOfTheMailFormEndsThePause) {
    const std::string texts =
        "EmailSender=a%40b.c&EmailRecipient=admin%40example.org&EmailServer=127.0.0.1";
    const std::string not_saved =
        "Failed to save the configuration file : E-mail notification settings unchanged";
    struct Case {
        const char* name;
        std::string query;
        bool file_limited;
        std::string message;
        const char* sender;  // stored
        bool ends_the_pause;
    } const cases[] = {
        {"texts stored, then an invalid port refused",
         texts + "&EmailServerPort=70000&EmailSecurePort=0&c=0", false,
         "(0x0C:0x001E): Error occurred while storing email port : E-mail notification settings unchanged",
         "a@b.c", true},
        {"texts stored, then a later key not written",
         "EmailSender=a%40b.c&EmailRecipient=" + std::string(100, 'r') + "%40example.org&c=0", true,
         not_saved, "a@b.c", true},
        {"nothing stored: the first text not written",
         "EmailSender=" + std::string(100, 's') + "%40example.org&c=0", true, not_saved,
         "ops@example.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCatalogue catalogue;
        std::unique_ptr<ConfigStore> page_config = config_for("page.conf", free_port());
        page_config->set_catalogue(&catalogue);
        // The file as the daemon writes it, whose size the limit starts from.
        ASSERT_EQ(page_config->set_command_log(0), 0);
        const size_t size = test_support::read_file(dir_.file("page.conf")).size();
        DaemonContext context(page_config.get(), &catalogue);
        Answer a;
        uint64_t paused = 0;
        ask_while_a_mail_waits(
            [&] {
                std::unique_ptr<test_support::FileSizeLimit> limit;
                if (c.file_limited) {
                    limit = std::make_unique<test_support::FileSizeLimit>(size + 16);
                    EXPECT_TRUE(limit->set());
                }
                return ask_page4(&context, page_config.get(), &catalogue, c.query);
            },
            &a, &paused);
        EXPECT_EQ(a.message, c.message);
        EXPECT_STREQ(page_config->get_email_sender(), c.sender);
        EXPECT_EQ(paused, c.ends_the_pause ? 0u : 30000000u);
    }
}

}  // namespace
