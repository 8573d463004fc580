// The monitor's event pass on simulated controllers: which events reach
// which event file, the first read of each controller, new events at the
// head, a ring that wrapped between two passes, a restart that reads every
// queued event again, the marks for the enclosure step, a stop before or
// within a pass, the events of one pass judged one after another, the
// mails only of events a written text file took, events that wait while
// their files cannot be written, and the notice of the alert mails a full
// mail queue turned away.
#include "daemon/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "daemon/alert_mail.h"
#include "daemon/config_store.h"
#include "daemon/event_log.h"
#include "daemon/monitor_log.h"
#include "daemon/queue_place.h"
#include "daemon/string_builder.h"
#include "daemon/waiting_events.h"
#include "driver/message_catalogue.h"
#include "sim/sim.h"
#include "tests/api/library_machine.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The monitor's notices, as a test's sink gets them.
std::vector<std::pair<int, std::string>> notices;
void keep_notice(int priority, const char* line) { notices.emplace_back(priority, line); }

// Controller 0 is of the first series, 2 and 3 of the second (3 with
// nothing queued).
#define MONITOR_MACHINE                                                \
    "driver name=dq-xxxx pairing=proc\n"                               \
    "driver name=dq-Mxxx pairing=sysfs\n"                              \
    "controller index=0 driver=dq-xxxx ports=4 serial=L0\n"            \
    "  event code=0x000A param=2\n"                                    \
    "controller index=2 driver=dq-Mxxx arch=7 ports=8 serial=M2\n"     \
    "  event code=0x0019 severity=2 text=\"port=3\" time=1700000000\n" \
    "  event code=0x0031 severity=3 time=1700000005\n"                 \
    "  event code=0x0055 severity=4 time=1700000006\n"                 \
    "  event code=0x0002 severity=1 text=\"unit=0\" time=1700000010\n" \
    "controller index=3 driver=dq-Mxxx arch=7 ports=4 serial=E3\n"
PYV2_LIBRARY_MACHINE(MONITOR_MACHINE);

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class MonitorPass : public ::testing::Test {
  protected:
    void SetUp() override {
        // The state file keeps the queues across reload_scenario, as across
        // a restart of the daemon.
        machine_ = "state file=" + dir_.file("state") + "\n" MONITOR_MACHINE;
        reload_scenario(machine_);
        config_ = std::make_unique<ConfigStore>(dir_.file("pyv2.conf").c_str());
        fresh_state();
    }

    // The monitor's state as it starts.
    void fresh_state() {
        state_ = MonitorState();
        state_.config = config_.get();
        state_.event_dir = events_.path().c_str();
        state_.catalogue = &catalogue_;
        ASSERT_EQ(ctl_list_controllers(&state_.controllers), 0);
        ASSERT_EQ(state_.controllers.count, 3u);
        for (uint32_t& flag : state_.first_read) flag = 1;
    }

    // The machine as the scenario has it at its next load (its state file
    // gone), and no event files of the controllers named.
    void forget_events(std::initializer_list<const char*> serials) {
        for (const char* serial : serials)
            for (const char* suffix : {".bin", ".txt", ".place"})
                unlink(events_.file(std::string("wox_aen_") + serial + suffix).c_str());
        unlink(dir_.file("state").c_str());
    }

    std::string text_file(const char* serial) {
        return read_file(events_.file(std::string("wox_aen_") + serial + ".txt"));
    }
    std::string binary_file(const char* serial) {
        return read_file(events_.file(std::string("wox_aen_") + serial + ".bin"));
    }

    // The codes of the binary file's records, newest first.
    std::vector<uint32_t> binary_codes(const char* serial) {
        std::string bytes = binary_file(serial);
        std::vector<uint32_t> codes;
        for (size_t at = 0; at + kAenRecordSize <= bytes.size(); at += kAenRecordSize) {
            AenRecord r;
            decode_aen_record(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &r);
            codes.push_back(r.code);
        }
        return codes;
    }

    TempDir dir_, events_;
    std::string machine_;
    MessageCatalogue catalogue_;
    std::unique_ptr<ConfigStore> config_;
    MonitorState state_;
};

TEST_F(MonitorPass, EachEventToItsFiles) {
    EXPECT_EQ(poll_aens(state_, nullptr), 0);
    // Code 49 is stored nowhere, severity 4 in the binary file only.
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    EXPECT_EQ(text_file("M2"),
              "20231114221330 ERROR (0x04:0x0002): Degraded unit: unit=0\n"
              "20231114221320 WARNING (0x04:0x0019): Drive removed: port=3\n");
    AenRecord newest;
    decode_aen_record(reinterpret_cast<const uint8_t*>(binary_file("M2").data()), &newest);
    EXPECT_EQ(newest.controller_index, 2u);
    EXPECT_EQ(newest.category, 4u);
    EXPECT_EQ(newest.time, 1700000010u);

    // The first series' event carries the host's time of its reading, as
    // local time, and the texts of category 15.
    const time_t before = time(nullptr);
    std::vector<std::string> first = lines_of(text_file("L0"));
    ASSERT_EQ(first.size(), 1u);
    struct tm local;
    localtime_r(&before, &local);
    char day[16];
    strftime(day, sizeof day, "%Y%m%d", &local);
    EXPECT_EQ(first[0].substr(0, 8), day);
    EXPECT_EQ(binary_codes("L0"), (std::vector<uint32_t>{0x0A}));
    AenRecord legacy;
    decode_aen_record(reinterpret_cast<const uint8_t*>(binary_file("L0").data()), &legacy);
    EXPECT_EQ(legacy.category, 15u);
    EXPECT_LE(static_cast<time_t>(legacy.time) - before, 2);

    // A controller without events has no files and keeps asking for its
    // first event.
    EXPECT_EQ(text_file("E3"), "");
    EXPECT_EQ(state_.first_read[2], 1u);
    EXPECT_EQ(state_.first_read[1], 0u);
    change_machine("event index=3 code=0x001A severity=3 text=\"port=1\" time=1700000100\n");
    poll_aens(state_, nullptr);
    EXPECT_EQ(text_file("E3"),
              "20231114221500 INFORMATION (0x04:0x001A): Drive inserted: port=1\n");
}

TEST_F(MonitorPass, NewEventsAtTheHeadAndNothingTwice) {
    poll_aens(state_, nullptr);
    const std::string text = text_file("M2"), binary = binary_file("M2");
    poll_aens(state_, nullptr);
    EXPECT_EQ(text_file("M2"), text);
    EXPECT_EQ(binary_file("M2"), binary);

    change_machine("event index=2 code=0x000B severity=3 text=\"unit=0\" time=1700000020\n");
    poll_aens(state_, nullptr);
    EXPECT_EQ(lines_of(text_file("M2")).front(),
              "20231114221340 INFORMATION (0x04:0x000B): Rebuild started: unit=0");
    EXPECT_EQ(lines_of(text_file("M2")).size(), 3u);

    // A restart: the queues come back from the state file, the monitor
    // reads every queued event again and stores none of them twice.
    const std::string text_before = text_file("M2"), l0_before = text_file("L0");
    reload_scenario(machine_);
    fresh_state();
    poll_aens(state_, nullptr);
    EXPECT_EQ(text_file("M2"), text_before);
    EXPECT_EQ(text_file("L0"), l0_before);  // the first series handed its event out already
    EXPECT_EQ(binary_codes("M2").size(), 4u);
}

TEST_F(MonitorPass, EventsTheRingWroteOverBetweenTwoPasses) {
    poll_aens(state_, nullptr);
    // 300 events arrive before the next pass: the ring keeps the newest
    // 256, and the monitor goes on from the oldest of them.
    std::string lines;
    for (int i = 0; i < 300; i++)
        lines += "event index=2 code=0x000B severity=3 text=\"n=" + std::to_string(i) +
                 "\" time=" + std::to_string(1700000100 + i) + "\n";
    change_machine(lines);
    poll_aens(state_, nullptr);
    std::vector<std::string> text = lines_of(text_file("M2"));
    ASSERT_EQ(text.size(), 2u + 256u);
    EXPECT_NE(text.front().find("n=299"), std::string::npos);
    EXPECT_NE(text[255].find("n=44"), std::string::npos);
    // And events after those are read as they come.
    change_machine("event index=2 code=0x0002 severity=1 text=\"unit=1\" time=1700001000\n");
    poll_aens(state_, nullptr);
    EXPECT_NE(lines_of(text_file("M2")).front().find("unit=1"), std::string::npos);
    std::set<std::string> distinct(text.begin(), text.end());
    EXPECT_EQ(distinct.size(), text.size());
}

TEST_F(MonitorPass, MarksForTheEnclosureStepOnlyOnceItHasChecked) {
    poll_aens(state_, nullptr);
    const char* events =
        "event index=2 code=98 severity=2 time=1700000200\n"
        "event index=3 code=99 severity=4 time=1700000201\n";  // severity 4 marks nothing
    change_machine(events);
    EXPECT_EQ(poll_aens(state_, nullptr), 0);
    EXPECT_EQ(state_.enclosure_changed[1], 0u);

    state_.baseline_ready = 1;
    change_machine(std::string(events) + "event index=3 code=1 severity=3 time=1700000202\n");
    EXPECT_EQ(poll_aens(state_, nullptr), 1);
    EXPECT_EQ(state_.enclosure_changed[0], 0u);
    EXPECT_EQ(state_.enclosure_changed[1], 1u);
    EXPECT_EQ(state_.enclosure_changed[2], 1u);
}

// A controller that cannot tell its serial number (busy, pulled, a failed
// read) keeps its events for a later pass instead of filing them under an
// empty name; so does the first series, whose reads take events off the
// queue.
TEST_F(MonitorPass, AControllerThatCannotTellItsSerialKeepsItsEvents) {
    change_machine(
        "fault index=2 table=0x402 parameter=9 firmware-code=0x010C\n"
        "fault index=0 firmware-code=0x00C4\n");
    poll_aens(state_, nullptr);
    EXPECT_EQ(binary_file(""), "");
    EXPECT_EQ(text_file(""), "");
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(binary_file("L0"), "");
    EXPECT_EQ(state_.first_read[1], 1u);
    poll_aens(state_, nullptr);
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    EXPECT_EQ(binary_codes("L0"), (std::vector<uint32_t>{0x0A}));
    EXPECT_EQ(binary_file(""), "");
}

TEST_F(MonitorPass, AStopEndsThePassBetweenTwoEvents) {
    MonitorControl control;
    control.request_stop();
    poll_aens(state_, &control);
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(state_.first_read[1], 1u);
    // A pause asked of a stopped monitor ends at once.
    EXPECT_TRUE(control.pause(kMonitorPassMicroseconds));
}

// A stop that comes while a controller's events are read ends the pass
// there, and the events read so far are stored: the first series hands
// each event out once. The stop comes with the first event read: taking
// it off the simulated queue saves the simulator's state file.
TEST_F(MonitorPass, AStopWithinAPassStoresTheEventsRead) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_MOVED_TO), 0);
    MonitorControl control(watch);
    poll_aens(state_, &control);
    close(watch);
    EXPECT_EQ(binary_codes("L0"), (std::vector<uint32_t>{0x0A}));
    EXPECT_EQ(lines_of(text_file("L0")).size(), 1u);
    EXPECT_EQ(binary_file("M2"), "");  // the pass ended before it
    EXPECT_EQ(state_.first_read[1], 1u);
}

// A clear of the event files while a pass waits to store its events: the
// pass reads the files only once it holds their lock, so what it writes
// holds its events and nothing the clear took away.
TEST_F(MonitorPass, APassDoesNotUndoAClear) {
    // How many requests a first pass makes of controller 0: once they are
    // all answered, the pass has read its events and goes on to store them.
    sim::clear_journal();
    poll_aens(state_, nullptr);
    const auto requests_of_l0 = [] {
        size_t n = 0;
        for (const sim::JournalEntry& e : sim::journal()) n += e.controller == 0 ? 1 : 0;
        return n;
    };
    const size_t l0_requests = requests_of_l0();
    ASSERT_GT(l0_requests, 0u);
    // The same first pass again, on a machine and files as they were.
    forget_events({"L0", "M2"});
    reload_scenario(machine_);
    fresh_state();
    sim::clear_journal();

    const std::string text = events_.file("wox_aen_L0.txt");
    ASSERT_TRUE(write_file(text, "20200101000000 ERROR An alarm cleared away\n"));
    std::thread pass;
    {
        std::lock_guard<std::mutex> hold(event_file_lock());
        pass = std::thread([this] { poll_aens(state_, nullptr); });
        // The pass reads its first controller's event meanwhile.
        for (int i = 0; i < 2000 && requests_of_l0() < l0_requests; i++) usleep(10000);
        EXPECT_EQ(requests_of_l0(), l0_requests);
        EXPECT_TRUE(write_file(text, ""));  // as the alarms page clears it
    }
    pass.join();
    std::vector<std::string> lines = lines_of(text_file("L0"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("An alarm cleared away"), std::string::npos);
}

// The mails go to a mailer that is not started: its queue holds what the
// monitor handed over, and the test takes them off it as the sending
// thread would.
class MonitorMails : public MonitorPass {
  protected:
    void SetUp() override {
        MonitorPass::SetUp();
        ASSERT_TRUE(write_file(dir_.file("pyv2.conf"), "EmailEnable 1\n"));
        ASSERT_EQ(config_->read_file(), 0);
        mailer_ = std::make_unique<AlertMailer>(config_.get());
        state_.mailer = mailer_.get();
        notices.clear();
        set_monitor_log_sink(keep_notice);
    }
    void TearDown() override { set_monitor_log_sink(nullptr); }

    // The mails handed over since the last look, oldest first, taken off
    // the queue.
    std::vector<std::string> sent() {
        std::vector<std::string> bodies;
        StringBuilder body;
        while (mailer_->take(body)) bodies.emplace_back(body.c_str());
        return bodies;
    }

    // The mails the last pass handed over.
    int mails_of_pass() {
        notices.clear();
        poll_aens(state_, nullptr);
        return static_cast<int>(sent().size());
    }

    // The last pass's notices of events not stored, or stored again.
    std::vector<std::string> event_notices() const {
        std::vector<std::string> lines;
        for (const auto& [priority, line] : notices)
            if (line.rfind("EVENTS: ", 0) == 0) lines.push_back(line);
        return lines;
    }

    // Posts events "n=<i>" of controller 2 for i in [from, to), a pass
    // reading each batch the simulated ring holds; severity 4 where
    // binary_only(i), else 2. Returns the mails the passes handed over.
    // take_mails false: the queue is left as it is (a sender held up).
    std::vector<std::string> post_and_pass(int from, int to, bool (*binary_only)(int) = nullptr,
                                           bool take_mails = true) {
        std::vector<std::string> mails;
        for (int start = from; start < to; start += 250) {
            std::string lines;
            for (int i = start; i < to && i < start + 250; i++)
                lines += "event index=2 code=0x0019 severity=" +
                         std::string(binary_only != nullptr && binary_only(i) ? "4" : "2") +
                         " text=\"n=" + std::to_string(i) +
                         "\" time=" + std::to_string(1700001000 + i) + "\n";
            change_machine(lines);
            poll_aens(state_, nullptr);
            if (take_mails)
                for (std::string& m : sent()) mails.push_back(std::move(m));
        }
        return mails;
    }

    // The event numbers ("n=<i>") of mails, text lines or records, in the
    // order given.
    static std::vector<int> numbers_in(const std::vector<std::string>& texts) {
        std::vector<int> numbers;
        for (const std::string& t : texts) {
            const size_t at = t.find("n=");
            if (at != std::string::npos) numbers.push_back(std::atoi(t.c_str() + at + 2));
        }
        return numbers;
    }
    std::vector<int> text_numbers() {
        std::vector<std::string> lines = lines_of(text_file("M2"));
        std::reverse(lines.begin(), lines.end());
        return numbers_in(lines);
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> all;
        for (int i = from; i < to; i++) all.push_back(i);
        return all;
    }

    // A stop and a start of the daemon: what waited in memory is gone, the
    // queues are as the controllers keep them.
    void restart() {
        reload_scenario(machine_);
        fresh_state();
        state_.mailer = mailer_.get();
    }

    // M2's event files, each given, made to fail: moved aside and a
    // directory put in their place; mend_files puts them back.
    void fail_files(std::initializer_list<const char*> suffixes) {
        for (const char* suffix : suffixes) {
            const std::string file = events_.file(std::string("wox_aen_M2") + suffix);
            ASSERT_TRUE(access(file.c_str(), F_OK) != 0 ||
                        rename(file.c_str(), (file + ".aside").c_str()) == 0);
            ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
            failed_.push_back(file);
        }
    }
    void mend_files() {
        for (const std::string& file : failed_) {
            ASSERT_EQ(rmdir(file.c_str()), 0);
            ASSERT_TRUE(access((file + ".aside").c_str(), F_OK) != 0 ||
                        rename((file + ".aside").c_str(), file.c_str()) == 0);
        }
        failed_.clear();
    }
    std::vector<std::string> failed_;

    // The passes until nothing waits, and the mails they handed over.
    std::vector<std::string> passes_until_done(int most = 6) {
        std::vector<std::string> mails;
        for (int pass = 0; pass < most; pass++) {
            poll_aens(state_, nullptr);
            for (std::string& m : sent()) mails.push_back(std::move(m));
        }
        return mails;
    }

    std::unique_ptr<AlertMailer> mailer_;  // never started
};

// The events of one pass are judged one after another against what the
// events before them put into the files: one read twice is stored and
// mailed once. One older than those before it, read next in the queue's
// order, cannot have been stored before: it goes first, and is mailed.
TEST_F(MonitorMails, EventsOfAPassJudgedAgainstTheOnesBeforeThem) {
    ASSERT_EQ(mails_of_pass(), 3);
    change_machine(
        "event index=2 code=0x000B severity=3 text=\"unit=0\" time=1700000300\n"
        "event index=2 code=0x000B severity=3 text=\"unit=0\" time=1700000300\n"
        "event index=2 code=0x0002 severity=1 text=\"unit=1\" time=1700000250\n");
    EXPECT_EQ(mails_of_pass(), 2);
    EXPECT_EQ(lines_of(text_file("M2")),
              (std::vector<std::string>{
                  "20231114221730 ERROR (0x04:0x0002): Degraded unit: unit=1",
                  "20231114221820 INFORMATION (0x04:0x000B): Rebuild started: unit=0",
                  "20231114221330 ERROR (0x04:0x0002): Degraded unit: unit=0",
                  "20231114221320 WARNING (0x04:0x0019): Drive removed: port=3"}));
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x0B, 0x02, 0x55, 0x19}));

    // A start reads the queue again from its start: nothing twice, though
    // the newest at the head is older than others.
    const std::string text = text_file("M2"), binary = binary_file("M2");
    reload_scenario(machine_);
    fresh_state();
    state_.mailer = mailer_.get();
    EXPECT_EQ(mails_of_pass(), 0);
    EXPECT_EQ(text_file("M2"), text);
    EXPECT_EQ(binary_file("M2"), binary);
}

// A text file that cannot be written mails none of the events it would
// have taken; the binary file and the other controllers' files are
// written all the same. Once it can be written, a later pass stores its
// lines and mails them; the binary file does not take the events twice.
TEST_F(MonitorMails, ATextFileNotWrittenMailsNothing) {
    // A directory in the text file's place: its rename fails.
    ASSERT_EQ(mkdir(events_.file("wox_aen_M2.txt").c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);  // the first-series controller's event
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    EXPECT_EQ(lines_of(text_file("L0")).size(), 1u);
    EXPECT_EQ(mails_of_pass(), 0);

    ASSERT_EQ(rmdir(events_.file("wox_aen_M2.txt").c_str()), 0);
    EXPECT_EQ(mails_of_pass(), 2);
    EXPECT_EQ(text_file("M2"),
              "20231114221330 ERROR (0x04:0x0002): Degraded unit: unit=0\n"
              "20231114221320 WARNING (0x04:0x0019): Drive removed: port=3\n");
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    EXPECT_EQ(mails_of_pass(), 0);
}

// Events whose files cannot be written wait: later events of the failure
// queue up behind them, and once the files can be written one pass stores
// them all in the order read, each once, and mails them then. The failure
// is logged when it begins, with its reason, and its end once, with how
// many events waited; the passes between log nothing.
TEST_F(MonitorMails, EventsNotStoredWaitAndAreStoredOnceLater) {
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(mkdir(events_.file(std::string("wox_aen_M2") + suffix).c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);  // the first-series controller's event
    const std::vector<std::string> failed = event_notices();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0],
              "EVENTS: the events of controller M2 could not be stored (Is a directory): they "
              "wait for a later pass.\n");
    EXPECT_EQ(state_.waiting[1].events.size(), 3u);

    change_machine("event index=2 code=0x000B severity=3 text=\"unit=0\" time=1700000300\n");
    EXPECT_EQ(mails_of_pass(), 0);
    EXPECT_EQ(event_notices().size(), 0u);
    change_machine("event index=2 code=0x0019 severity=2 text=\"port=5\" time=1700000400\n");

    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(rmdir(events_.file(std::string("wox_aen_M2") + suffix).c_str()), 0);
    EXPECT_EQ(mails_of_pass(), 4);
    EXPECT_EQ(lines_of(text_file("M2")),
              (std::vector<std::string>{
                  "20231114222000 WARNING (0x04:0x0019): Drive removed: port=5",
                  "20231114221820 INFORMATION (0x04:0x000B): Rebuild started: unit=0",
                  "20231114221330 ERROR (0x04:0x0002): Degraded unit: unit=0",
                  "20231114221320 WARNING (0x04:0x0019): Drive removed: port=3"}));
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x19, 0x0B, 0x02, 0x55, 0x19}));
    const std::vector<std::string> recovered = event_notices();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0],
              "EVENTS: the events of controller M2 are stored again: 4 event(s) that waited "
              "stored, 0 held by every file already, 0 dropped.\n");
    EXPECT_TRUE(state_.waiting[1].events.empty());

    EXPECT_EQ(mails_of_pass(), 0);
    EXPECT_EQ(event_notices().size(), 0u);
    EXPECT_EQ(lines_of(text_file("M2")).size(), 4u);
}

// The room of a controller's waiting events: the oldest make room for the
// newest; one that lacked a file is counted, one that lacked only its mail
// is the caller's to count. An event kept in the binary file only never
// waits for the text file.
TEST(WaitingEvents, TheOldestMakeRoomAndAreCounted) {
    WaitingEvents waiting;
    ControllerIdentity who;
    std::vector<WaitingEvents::Dropped> drops;
    for (int n = 1; n <= WaitingEvents::kRoom + 5; n++) {
        EventRecord event;
        std::memset(&event, 0, sizeof event);
        event.sequence = static_cast<uint32_t>(n);
        event.code = 0x19;
        event.severity = n % 2 == 0 ? kSeverityBinaryOnly : 2;
        drops.push_back(waiting.add(event, who, ReadAs::kNext));
        // The second waits only for its mail.
        if (n == 2) {
            waiting.events[1].needs_binary = waiting.events[1].needs_text = false;
            waiting.events[1].needs_mail = true;
        }
    }
    ASSERT_EQ(waiting.events.size(), static_cast<size_t>(WaitingEvents::kRoom));
    EXPECT_EQ(waiting.counts.dropped, 4u);
    EXPECT_EQ(drops[WaitingEvents::kRoom], WaitingEvents::kLackedFile);
    EXPECT_EQ(drops[WaitingEvents::kRoom + 1], WaitingEvents::kLackedMail);
    EXPECT_EQ(drops[WaitingEvents::kRoom - 1], WaitingEvents::kNothing);
    EXPECT_EQ(waiting.events.front().event.sequence, 6u);
    EXPECT_EQ(waiting.events.back().event.sequence, uint32_t(WaitingEvents::kRoom + 5));
    for (const WaitingEvent& w : waiting.events) {
        EXPECT_TRUE(w.needs_binary);
        EXPECT_EQ(w.needs_text, w.event.severity != kSeverityBinaryOnly);
    }
}

bool every_other(int i) { return i % 2 == 1; }

// With only the text file failing, the events kept in the binary file only
// are stored at once and wait for nothing: the text events below the room
// all wait, and are stored and mailed once, in order, when the text file
// can be written; the notice counts them.
TEST_F(MonitorMails, TextOnlyFailureKeepsEveryTextEvent) {
    ASSERT_EQ(mkdir(events_.file("wox_aen_M2.txt").c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);  // the first-series controller's event
    // 1204 events, every other one of severity 4: 602 for the text file.
    EXPECT_EQ(post_and_pass(0, 1204, every_other).size(), 0u);
    EXPECT_EQ(state_.waiting[1].events.size(), 2u + 602u);  // the machine's own two too

    ASSERT_EQ(rmdir(events_.file("wox_aen_M2.txt").c_str()), 0);
    notices.clear();
    poll_aens(state_, nullptr);
    const std::vector<std::string> recovered = event_notices();
    std::vector<std::string> mails = sent();
    for (int pass = 0; pass < 3; pass++) {
        poll_aens(state_, nullptr);
        for (std::string& m : sent()) mails.push_back(m);
    }
    std::vector<int> texts;
    for (int i = 0; i < 1204; i += 2) texts.push_back(i);
    EXPECT_EQ(numbers_in(mails), texts);
    EXPECT_EQ(mails.size(), 2u + 602u);
    EXPECT_EQ(text_numbers(), texts);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0],
              "EVENTS: the events of controller M2 are stored again: 604 event(s) that waited "
              "stored, 0 held by every file already, 0 dropped.\n");
    EXPECT_TRUE(state_.waiting[1].events.empty());
}

// Events that wait while their controller cannot even be identified (its
// node no longer opens) are stored under the identity they were read
// under at the first pass that can write.
TEST_F(MonitorMails, EventsOfAControllerGoneAreStoredUnderItsName) {
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(mkdir(events_.file(std::string("wox_aen_M2") + suffix).c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);
    EXPECT_EQ(state_.waiting[1].events.size(), 3u);
    change_machine("fault call=open index=2 errno=ENODEV count=-1\n");
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(rmdir(events_.file(std::string("wox_aen_M2") + suffix).c_str()), 0);
    EXPECT_EQ(mails_of_pass(), 2);
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    AenRecord newest;
    decode_aen_record(reinterpret_cast<const uint8_t*>(binary_file("M2").data()), &newest);
    EXPECT_EQ(newest.controller_index, 2u);
    EXPECT_EQ(lines_of(text_file("M2")).size(), 2u);
    EXPECT_EQ(event_notices().size(), 1u);
    EXPECT_TRUE(state_.waiting[1].events.empty());
}

// A recovery stores more events than the mail queue holds: the mails that
// do not fit wait with their events and are handed over at later passes,
// all of them, in order, none twice; nothing is counted as dropped.
TEST_F(MonitorMails, MailsPastTheQueueWaitForLaterPasses) {
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(mkdir(events_.file(std::string("wox_aen_M2") + suffix).c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);
    EXPECT_TRUE(post_and_pass(0, 600).empty());
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(rmdir(events_.file(std::string("wox_aen_M2") + suffix).c_str()), 0);

    notices.clear();
    poll_aens(state_, nullptr);
    std::vector<std::string> mails = sent();
    EXPECT_EQ(mails.size(), size_t(AlertMailer::kQueueRoom));
    EXPECT_EQ(text_numbers(), range(0, 600));
    // The queue is emptied by the sender meanwhile; each pass hands over
    // what waits, up to the queue's room.
    for (int pass = 0; pass < 3; pass++) {
        poll_aens(state_, nullptr);
        for (std::string& m : sent()) mails.push_back(m);
    }
    ASSERT_EQ(mails.size(), 2u + 600u);
    EXPECT_NE(mails[0].find("Drive removed: port=3"), std::string::npos);
    EXPECT_NE(mails[1].find("Degraded unit: unit=0"), std::string::npos);
    EXPECT_EQ(numbers_in(mails), range(0, 600));
    for (const auto& [priority, line] : notices) EXPECT_EQ(line.rfind("MAIL: ", 0), std::string::npos);
    EXPECT_TRUE(state_.waiting[1].events.empty());
}

// Mails that wait while the mail queue stays full are bounded by the room:
// past it the oldest are dropped, and each pass that dropped any says how
// many. The events themselves are all stored.
TEST_F(MonitorMails, MailsWaitingPastTheRoomAreDroppedAndCounted) {
    for (int i = 0; i < AlertMailer::kQueueRoom; i++) ASSERT_EQ(mailer_->post("stuck"), 0);
    notices.clear();
    poll_aens(state_, nullptr);
    post_and_pass(0, 1250, nullptr, false);
    int dropped = 0;
    for (const auto& [priority, line] : notices) {
        int n = 0;
        if (std::sscanf(line.c_str(), "MAIL: %d alert mail(s) dropped", &n) == 1) {
            EXPECT_EQ(priority, LOG_WARNING);
            dropped += n;
        }
    }
    // 1252 mails of controller 2 for the room of 1001.
    EXPECT_EQ(dropped, 251);
    EXPECT_EQ(text_numbers(), range(1250 - 1001, 1250));
    EXPECT_EQ(sent().size(), size_t(AlertMailer::kQueueRoom));  // the stuck ones
    std::vector<std::string> mails;
    for (int pass = 0; pass < 4; pass++) {
        poll_aens(state_, nullptr);
        for (std::string& m : sent()) mails.push_back(m);
    }
    EXPECT_EQ(numbers_in(mails), range(1250 - 1001, 1250));
}

// While the stores fail and the room is full, a pass tries one store
// before it drops the oldest (then no more: each new event drops one): the
// first pass after the disk has room again keeps every event it reads and
// every one that waited. The events read after a failed try waited too.
TEST_F(MonitorMails, AFullRoomTriesAStoreBeforeItDrops) {
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(mkdir(events_.file(std::string("wox_aen_M2") + suffix).c_str(), 0700), 0);
    EXPECT_EQ(mails_of_pass(), 1);
    EXPECT_TRUE(post_and_pass(0, WaitingEvents::kRoom - 3).empty());
    ASSERT_TRUE(state_.waiting[1].full());
    // Full and failing: the machine's own three and n=0, n=1 make room.
    EXPECT_TRUE(post_and_pass(WaitingEvents::kRoom - 3, WaitingEvents::kRoom + 2).empty());
    EXPECT_EQ(state_.waiting[1].counts.dropped, 5u);
    for (const char* suffix : {".bin", ".txt"})
        ASSERT_EQ(rmdir(events_.file(std::string("wox_aen_M2") + suffix).c_str()), 0);
    notices.clear();
    std::vector<std::string> mails =
        post_and_pass(WaitingEvents::kRoom + 2, WaitingEvents::kRoom + 7);
    const std::vector<std::string> recovered = event_notices();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0],
              "EVENTS: the events of controller M2 are stored again: 1001 event(s) that waited "
              "stored, 0 held by every file already, 5 dropped.\n");
    for (int pass = 0; pass < 4; pass++) {
        poll_aens(state_, nullptr);
        for (std::string& m : sent()) mails.push_back(m);
    }
    EXPECT_EQ(numbers_in(mails), range(2, WaitingEvents::kRoom + 7));
    EXPECT_EQ(text_numbers(), range(7, WaitingEvents::kRoom + 7));
}

// A pass that reads more events than the room holds stores them as the
// room fills: none dropped, every one mailed. The events arrive while the
// pass reads (each read of the next event finds one more).
TEST_F(MonitorMails, AHealthyPassOfMoreThanTheRoomKeepsEveryEvent) {
    EXPECT_EQ(mails_of_pass(), 3);
    constexpr int kEvents = 1100;
    int posted = 0;
    sim::set_request_hook([&posted](int controller, unsigned long request, const uint8_t*) {
        if (controller != 2 || request != 260 || posted >= kEvents) return;
        std::string error;
        sim::apply("event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(posted) +
                       "\" time=" + std::to_string(1700001000 + posted) + "\n",
                   &error);
        posted++;
    });
    notices.clear();
    poll_aens(state_, nullptr);
    sim::set_request_hook(nullptr);
    ASSERT_EQ(posted, kEvents);
    std::vector<std::string> mails = sent();
    for (int pass = 0; pass < 6; pass++) {
        poll_aens(state_, nullptr);
        for (std::string& m : sent()) mails.push_back(m);
    }
    EXPECT_EQ(numbers_in(mails), range(0, kEvents));
    EXPECT_EQ(text_numbers(), range(kEvents - 1001, kEvents));
    EXPECT_TRUE(notices.empty());
}

// An alarms clear between a partial failure and the recovery stays a
// clear: the file that was written keeps no event the clear took away, and
// no mail goes twice. Here the binary file cannot grow past 300 bytes (the
// process's file size limit) while the text lines fit.
TEST_F(MonitorMails, AClearBetweenAPartialFailureAndTheRecoveryStays) {
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    std::vector<std::string> mails = sent();
    EXPECT_EQ(mails.size(), 3u);  // both controllers' text events
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(lines_of(text_file("M2")).size(), 2u);
    ASSERT_EQ(event_notices().size(), 1u);
    EXPECT_NE(event_notices()[0].find("(File too large)"), std::string::npos);

    EXPECT_EQ(clear_event_files(events_.path().c_str(), "M2"), 0);
    EXPECT_EQ(mails_of_pass(), 0);
    EXPECT_EQ(binary_codes("M2"), (std::vector<uint32_t>{0x02, 0x55, 0x19}));
    EXPECT_EQ(text_file("M2"), "");
    ASSERT_EQ(event_notices().size(), 1u);
    EXPECT_EQ(event_notices()[0],
              "EVENTS: the events of controller M2 are stored again: 3 event(s) that waited "
              "stored, 0 held by every file already, 0 dropped.\n");
}


// A store that reached one file only, then a stop and a start: the events
// read again go into the file that lacks them, once, and are mailed once,
// when the text file is the one that took them now. Both ways: the text
// file failing (a directory in its place), and the binary file (a process
// file size limit that its rewrite passes and the text's does not).
TEST_F(MonitorMails, AOneFileStoreThenARestartKeepsEachEventOnce) {
    struct Case {
        const char* name;
        bool text_fails;
    };
    for (const Case& c : {Case{"text file failing", true}, Case{"binary file failing", false}}) {
        SCOPED_TRACE(c.name);
        // A machine as the scenario has it, and no event files.
        forget_events({"M2"});
        restart();
        struct rlimit before;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        if (c.text_fails) {
            ASSERT_EQ(mkdir(events_.file("wox_aen_M2.txt").c_str(), 0700), 0);
        } else {
            poll_aens(state_, nullptr);
        }
        sent();
        // Events 1..3 reach one file only.
        change_machine("event index=2 code=0x0019 severity=2 text=\"n=1\" time=1700000100\n"
                       "event index=2 code=0x0019 severity=2 text=\"n=2\" time=1700000101\n"
                       "event index=2 code=0x0019 severity=2 text=\"n=3\" time=1700000102\n");
        if (!c.text_fails) {
            // Five lines pass it, six records do not.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = before;
            small.rlim_cur = 600;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        poll_aens(state_, nullptr);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        const std::vector<int> mailed_before = numbers_in(sent());
        if (c.text_fails) {
            EXPECT_TRUE(mailed_before.empty());
            EXPECT_EQ(binary_codes("M2").size(), 3u + 3u);
            ASSERT_EQ(rmdir(events_.file("wox_aen_M2.txt").c_str()), 0);
        } else {
            EXPECT_EQ(mailed_before, range(1, 4));
            EXPECT_EQ(binary_codes("M2").size(), 3u);
        }
        // The stop loses what waited; the start reads the queue again.
        restart();
        std::vector<std::string> mails = passes_until_done(2);
        change_machine("event index=2 code=0x0019 severity=2 text=\"n=4\" time=1700000103\n");
        for (std::string& m : passes_until_done(2)) mails.push_back(m);
        EXPECT_EQ(numbers_in(mails), c.text_fails ? range(1, 5) : range(4, 5));
        EXPECT_EQ(text_numbers(), range(1, 5));
        std::vector<std::string> lines = lines_of(text_file("M2"));
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
        EXPECT_EQ(lines.size(), 2u + 4u);
        EXPECT_EQ(binary_codes("M2").size(), 3u + 4u);
        EXPECT_TRUE(state_.waiting[1].events.empty());
    }
}

// Events read again are judged by what the files hold, not by time: those
// that came while the daemon was down after the clock went back an hour,
// those under a record of a far-future time at the head of the files (a
// clock once wrong, or a damaged file), and the 256 a queue kept when more
// came between two passes than it holds, the clock back all the while.
TEST_F(MonitorMails, ClocksThatWentBackLoseNoEventReadAgain) {
    ASSERT_EQ(mails_of_pass(), 3);
    struct Case {
        const char* name;
        bool far_future;
        bool without_place;
    };
    const Case cases[] = {
        {"the clock back an hour", false, false},
        {"a far-future record at the head", true, false},
        {"a far-future record, the place file gone", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.far_future) {
            // The record and the line of 2099-01-01 at the head of both files.
            const EventRecord event = [] {
                EventRecord e;
                std::memset(&e, 0, sizeof e);
                e.time = 4070908800u;
                e.code = 0x19;
                e.severity = 2;
                std::strcpy(e.description, "Drive removed: from a clock far ahead");
                e.description_length = uint8_t(std::strlen(e.description));
                return e;
            }();
            AenRecord record;
            int length;
            build_aen_record(2, event, 6, &record, &length);
            uint8_t bytes[kAenRecordSize];
            encode_aen_record(record, bytes);
            StringBuilder line;
            format_aen_line(event, 6, line);
            ASSERT_TRUE(write_file(events_.file("wox_aen_M2.bin"),
                                   std::string(reinterpret_cast<char*>(bytes), kAenRecordSize) +
                                       binary_file("M2")));
            ASSERT_TRUE(write_file(events_.file("wox_aen_M2.txt"), line.c_str() + text_file("M2")));
        }
        if (c.without_place) unlink(events_.file("wox_aen_M2.place").c_str());
        // Three events while the daemon is down, an hour before the newest.
        std::string lines;
        for (int k = 0; k < 3; k++, n++)
            lines += "event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(n) +
                     "\" time=" + std::to_string(1700000010 - 3600 + n) + "\n";
        change_machine(lines);
        const std::vector<std::string> text_before = lines_of(text_file("M2"));
        restart();
        EXPECT_EQ(numbers_in(passes_until_done(2)), range(n - 3, n));
        std::vector<std::string> text = lines_of(text_file("M2"));
        ASSERT_EQ(text.size(), text_before.size() + 3);
        EXPECT_NE(text[0].find("n=" + std::to_string(n - 1)), std::string::npos);
    }

    // No restart: 300 events between two passes, the clock back; the queue
    // keeps the newest 256, read from their start.
    std::string burst;
    for (int k = 0; k < 300; k++)
        burst += "event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(n + k) +
                 "\" time=" + std::to_string(1700000010 - 3600 + n + k) + "\n";
    change_machine(burst);
    EXPECT_EQ(numbers_in(passes_until_done(2)), range(n + 44, n + 300));
}

// A queue that moved on, or that the controller numbered afresh, is read
// from its start; what it hands out again of the events stored before is
// refused, what is new is stored and mailed.
TEST_F(MonitorMails, ARenumberedQueueIsReadAgain) {
    ASSERT_EQ(mails_of_pass(), 3);
    change_machine(
        "event index=2 code=0x0019 severity=2 text=\"n=1\" time=1700000100\n"
        "event index=2 code=0x0019 severity=2 text=\"n=2\" time=1700000101\n"
        "event index=2 code=0x0019 severity=2 text=\"n=3\" time=1700000102\n");
    EXPECT_EQ(numbers_in(passes_until_done(1)), range(1, 4));
    const std::vector<std::string> text_before = lines_of(text_file("M2"));
    // The controller keeps the same three events, numbered from 1, and a new one.
    const std::string renumbered = std::string(MONITOR_MACHINE)
                                       .substr(0, std::string(MONITOR_MACHINE).find(
                                                      "  event code=0x0019 severity=2 text=\"port=3\"")) +
                                   "  event code=0x0019 severity=2 text=\"n=1\" time=1700000100\n"
                                   "  event code=0x0019 severity=2 text=\"n=2\" time=1700000101\n"
                                   "  event code=0x0019 severity=2 text=\"n=3\" time=1700000102\n"
                                   "  event code=0x0019 severity=2 text=\"n=4\" time=1700000103\n"
                                   "controller index=3 driver=dq-Mxxx arch=7 ports=4 serial=E3\n";
    reload_scenario(renumbered);
    sent();
    std::vector<std::string> mails = passes_until_done(2);
    EXPECT_EQ(numbers_in(mails), range(4, 5));
    std::vector<std::string> text = lines_of(text_file("M2"));
    ASSERT_EQ(text.size(), text_before.size() + 1);
    EXPECT_NE(text[0].find("n=4"), std::string::npos);
    EXPECT_EQ(binary_codes("M2").size(), 3u + 4u);
}

// An alarms clear is kept over a stop and a start: nothing cleared comes
// back or is mailed again; an event after it is stored and mailed once.
TEST_F(MonitorMails, AClearIsKeptOverARestart) {
    ASSERT_EQ(mails_of_pass(), 3);
    ASSERT_EQ(clear_event_files(events_.path().c_str(), "M2"), 0);
    restart();
    // The controller does not answer the start's look for the kept place:
    // it is looked for again, not read from the start.
    change_machine("fault index=2 request=260 errno=EIO count=1\n");
    EXPECT_TRUE(passes_until_done(2).empty());
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(text_file("M2"), "");
    change_machine("event index=2 code=0x0019 severity=2 text=\"n=1\" time=1700000100\n");
    restart();
    EXPECT_EQ(numbers_in(passes_until_done(2)), range(1, 2));
    EXPECT_EQ(text_numbers(), range(1, 2));
    EXPECT_EQ(binary_codes("M2").size(), 1u);
}

// Events that waited in memory at a stop come back from the queue at the
// start: the place kept stays before them. A place file that is damaged,
// or not a regular file, makes the start read the queue from its start:
// no event is lost, none stored twice.
TEST_F(MonitorMails, WhatWaitedAtAStopComesBackAndADamagedPlaceLosesNothing) {
    ASSERT_EQ(mails_of_pass(), 3);
    fail_files({".bin", ".txt"});
    change_machine("event index=2 code=0x0019 severity=2 text=\"n=1\" time=1700000100\n");
    poll_aens(state_, nullptr);
    change_machine("event index=2 code=0x0019 severity=2 text=\"n=2\" time=1700000101\n");
    poll_aens(state_, nullptr);
    EXPECT_EQ(state_.waiting[1].events.size(), 2u);
    mend_files();
    restart();
    EXPECT_EQ(numbers_in(passes_until_done(2)), range(1, 3));
    EXPECT_EQ(text_numbers(), range(1, 3));

    const std::string place = events_.file("wox_aen_M2.place");
    struct Damage {
        const char* name;
        std::function<void()> make;
    };
    const Damage damages[] = {
        {"cut short", [&] { write_file(place, "sequence=") ; }},
        {"another text", [&] { write_file(place, "sequence=x time=1 code=2 severity=3\n"); }},
        {"empty", [&] { write_file(place, ""); }},
        {"a directory", [&] { unlink(place.c_str()); mkdir(place.c_str(), 0700); }},
    };
    int n = 3;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        d.make();
        change_machine("event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(n) +
                       "\" time=" + std::to_string(1700000100 + n) + "\n");
        restart();
        EXPECT_EQ(numbers_in(passes_until_done(2)), range(n, n + 1));
        EXPECT_EQ(text_numbers(), range(1, n + 1));
        n++;
        rmdir(place.c_str());
    }
}

// The counts of a failure's end are its own: a later failure counts from
// its beginning. Events that waited and every file refused as ones they
// hold count as refused; events read in the recovering pass never waited
// and count nowhere.
TEST_F(MonitorMails, EachFailureCountsWhatItCameTo) {
    ASSERT_EQ(mails_of_pass(), 3);
    const std::string repeated_twice =
        "event index=2 code=0x0019 severity=2 text=\"n=9\" time=1700002000\n"
        "event index=2 code=0x0019 severity=2 text=\"n=9\" time=1700002000\n";
    // The first failure: two events wait and are stored.
    fail_files({".bin", ".txt"});
    post_and_pass(1, 3);
    mend_files();
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(event_notices().size(), 1u);
    EXPECT_EQ(event_notices()[0],
              "EVENTS: the events of controller M2 are stored again: 2 event(s) that waited "
              "stored, 0 held by every file already, 0 dropped.\n");
    EXPECT_EQ(numbers_in(sent()), range(1, 3));

    // The second, in the same run: an event and a repeat of it wait; the
    // recovering pass reads another such pair, which never waited.
    fail_files({".bin", ".txt"});
    change_machine(
        "event index=2 code=0x0019 severity=2 text=\"n=3\" time=1700001003\n"
        "event index=2 code=0x0019 severity=2 text=\"n=3\" time=1700001003\n");
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(event_notices().size(), 1u);
    mend_files();
    change_machine(repeated_twice);
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(event_notices().size(), 1u);
    EXPECT_EQ(event_notices()[0],
              "EVENTS: the events of controller M2 are stored again: 1 event(s) that waited "
              "stored, 1 held by every file already, 0 dropped.\n");
    EXPECT_EQ(numbers_in(sent()), (std::vector<int>{3, 9}));

    // The third: after a stop without its place, the queue is read again
    // from its start while the text file fails: the binary file refuses
    // what it holds, the lines wait; then the text file refuses them too.
    unlink(events_.file("wox_aen_M2.place").c_str());
    restart();
    fail_files({".txt"});
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(event_notices().size(), 1u);
    mend_files();
    notices.clear();
    poll_aens(state_, nullptr);
    ASSERT_EQ(event_notices().size(), 1u);
    EXPECT_EQ(event_notices()[0],
              "EVENTS: the events of controller M2 are stored again: 0 event(s) that waited "
              "stored, 8 held by every file already, 0 dropped.\n");
    EXPECT_TRUE(numbers_in(sent()).empty());
    EXPECT_EQ(text_numbers(), (std::vector<int>{1, 2, 3, 9}));
}


// A room full of events whose mails wait for a full mail queue tries the
// queue before it drops one: when the sender has emptied the queue in the
// middle of a pass, the oldest mails are handed over and none is dropped.
TEST_F(MonitorMails, AFullRoomTriesTheMailQueueBeforeItDrops) {
    for (int i = 0; i < AlertMailer::kQueueRoom; i++) ASSERT_EQ(mailer_->post("stuck"), 0);
    notices.clear();
    poll_aens(state_, nullptr);  // the machine's own: two mails wait
    post_and_pass(0, WaitingEvents::kRoom - 2, nullptr, false);
    ASSERT_TRUE(state_.waiting[1].full());
    ASSERT_FALSE(state_.waiting[1].oldest_lacks_file());
    // The sender empties the queue as the next pass reads its first event.
    bool emptied = false;
    sim::set_request_hook([this, &emptied](int controller, unsigned long request, const uint8_t*) {
        if (controller != 2 || request != 260 || emptied) return;
        emptied = true;
        EXPECT_EQ(sent().size(), size_t(AlertMailer::kQueueRoom));
    });
    std::vector<std::string> mails = post_and_pass(WaitingEvents::kRoom - 2, WaitingEvents::kRoom + 3);
    sim::set_request_hook(nullptr);
    ASSERT_TRUE(emptied);
    for (const auto& [priority, line] : notices) EXPECT_EQ(line.rfind("MAIL: ", 0), std::string::npos);
    for (std::string& m : passes_until_done(6)) mails.push_back(m);
    // The machine's own three (one of the first series), then n=0..1003.
    EXPECT_EQ(mails.size(), 3u + size_t(WaitingEvents::kRoom + 3));
    EXPECT_EQ(numbers_in(mails), range(0, WaitingEvents::kRoom + 3));
}


// A read of a queue from its start that a failed driver read cuts short
// goes on at the next pass as a read again: what it hands out of the
// events stored before is still refused, not stored twice or mailed again.
TEST_F(MonitorMails, AReadAgainCutShortGoesOnAsOne) {
    ASSERT_EQ(mails_of_pass(), 3);
    const std::string text = text_file("M2"), binary = binary_file("M2");
    unlink(events_.file("wox_aen_M2.place").c_str());
    restart();
    // The read after the first event fails once.
    change_machine("fault index=2 request=260 errno=EIO count=1\n");
    poll_aens(state_, nullptr);
    EXPECT_EQ(state_.read_to[1].sequence, 1u);
    EXPECT_TRUE(passes_until_done(2).empty());
    EXPECT_EQ(text_file("M2"), text);
    EXPECT_EQ(binary_file("M2"), binary);
}

// A controller that numbers its queue afresh (a reset), its new numbers
// past the last one read by the time the monitor looks again: while the
// daemon runs, and while it is stopped (the kept place's number reused by
// another event); the new events with times of their own, or all of the
// second, code and severity of the event read last (a burst of one kind,
// told apart by its texts only). The queue is read from its start: every
// new event is stored and mailed once, none lost.
TEST_F(MonitorMails, ARenumberedQueueWhoseNumbersPassedThePlaceLosesNothing) {
    struct Case {
        const char* name;
        bool stopped;
        bool same_second;
    };
    const Case cases[] = {
        {"while running", false, false},
        {"while stopped", true, false},
        {"while running, one second, code and severity", false, true},
        {"while stopped, one second, code and severity", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_events({"M2"});
        restart();
        sent();
        // The machine's four events and n=1..4: sequence numbers 1 to 8;
        // n=4 at 1700001004.
        ASSERT_EQ(numbers_in(post_and_pass(1, 5)), range(1, 5));
        ASSERT_EQ(state_.last_sequence[1], 8u);
        // The reset: 11 new events numbered from 1 take the old ones' slots.
        std::string reset;
        for (int n = 11; n <= 21; n++)
            reset += "event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(n) +
                     "\" time=" + std::to_string(c.same_second ? 1700001004 : 1700002000 + n) +
                     (n == 11 ? " sequence=1" : "") + "\n";
        change_machine(reset);
        if (c.stopped) restart();
        EXPECT_EQ(numbers_in(passes_until_done(2)), range(11, 22));
        const std::vector<int> all = [] {
            std::vector<int> v = range(1, 5), after = range(11, 22);
            v.insert(v.end(), after.begin(), after.end());
            return v;
        }();
        EXPECT_EQ(text_numbers(), all);
        EXPECT_EQ(binary_codes("M2").size(), 3u + 4u + 11u);
    }
}

// With the mailer's queue full (a long mail outage), the place moves past
// the events both files hold although their mails wait: an alarms clear,
// a stop and a start bring none of them back into the files or the mails.
// Also the events read from the queue's start at the first start, whose
// mails wait too.
TEST_F(MonitorMails, AClearWhileMailsWaitIsKeptOverARestart) {
    for (int i = 0; i < AlertMailer::kQueueRoom; i++) ASSERT_EQ(mailer_->post("stuck"), 0);
    poll_aens(state_, nullptr);
    ASSERT_FALSE(state_.waiting[1].events.empty());
    EXPECT_NE(read_file(events_.file("wox_aen_M2.place")), "");
    post_and_pass(1, 3, nullptr, false);
    ASSERT_EQ(text_numbers(), range(1, 3));
    EXPECT_EQ(unsent_waiting_mails(state_), 1u + 2u + 2u);  // L0's, the machine's M2 mails, n=1..2
    ASSERT_EQ(clear_event_files(events_.path().c_str(), "M2"), 0);
    // The stop leaves the waiting mails unsent; the server comes back.
    restart();
    EXPECT_EQ(sent().size(), size_t(AlertMailer::kQueueRoom));
    EXPECT_TRUE(passes_until_done(2).empty());
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(text_file("M2"), "");
    // What comes after the clear is stored and mailed once.
    EXPECT_EQ(numbers_in(post_and_pass(3, 4)), range(3, 4));
    EXPECT_EQ(text_numbers(), range(3, 4));
}

// A place file that cannot be written (a directory in its place: the
// rename onto it fails) is logged when that begins, with the controller and
// the file, not again at each pass; it is tried again at each pass and,
// once it can be written, written and logged again.
TEST_F(MonitorMails, APlaceThatCannotBeKeptIsLoggedAndWrittenLater) {
    const std::string place = events_.file("wox_aen_M2.place");
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    const std::string failed = "EVENTS: the place in the event queue of controller M2 cannot be "
                               "kept in " + place + " (Is a directory): it is tried again at each "
                               "pass.\n";
    notices.clear();
    poll_aens(state_, nullptr);
    EXPECT_EQ(event_notices(), (std::vector<std::string>{failed}));
    notices.clear();
    post_and_pass(1, 3);
    poll_aens(state_, nullptr);
    EXPECT_TRUE(event_notices().empty());
    ASSERT_EQ(rmdir(place.c_str()), 0);
    // A pass with nothing new writes it.
    notices.clear();
    poll_aens(state_, nullptr);
    EXPECT_EQ(event_notices(), (std::vector<std::string>{
                                   "EVENTS: the place in the event queue of controller M2 is "
                                   "kept in " + place + " again.\n"}));
    char text[kPlaceTextSize];
    format_place(state_.read_to[1], text);
    EXPECT_EQ(read_file(place), text);
    EXPECT_NE(read_file(place).find("sequence=6 "), std::string::npos);
    notices.clear();
    poll_aens(state_, nullptr);
    EXPECT_TRUE(event_notices().empty());
    // It fails again: a failure of its own, logged again.
    ASSERT_EQ(unlink(place.c_str()), 0);
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    notices.clear();
    post_and_pass(3, 4);
    EXPECT_EQ(event_notices(), (std::vector<std::string>{failed}));
}

// A place file written before the place knew its event's texts (four
// fields) is still read, and its event matched by those: a clear stays a
// clear over the start. The start writes it anew with the texts of the
// event found there.
TEST_F(MonitorMails, APlaceFileOfTheOlderFormIsStillMatched) {
    ASSERT_EQ(mails_of_pass(), 3);
    const std::string place = events_.file("wox_aen_M2.place");
    const std::string full = read_file(place);
    const size_t texts = full.find(" texts=");
    ASSERT_NE(texts, std::string::npos) << full;
    ASSERT_EQ(clear_event_files(events_.path().c_str(), "M2"), 0);
    ASSERT_TRUE(write_file(place, full.substr(0, texts) + "\n"));
    restart();
    EXPECT_TRUE(passes_until_done(2).empty());
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(text_file("M2"), "");
    EXPECT_EQ(read_file(place), full);
    EXPECT_EQ(numbers_in(post_and_pass(1, 2)), range(1, 2));
    EXPECT_EQ(text_numbers(), range(1, 2));
}

// The check before a read on from the place read last is made also while
// events wait: for their files (a full disk) or for their mails (a mail
// outage, the mailer's queue full). A reset whose new numbers passed the
// place meanwhile is read from the start: once the files or the mails can
// go again, every event is stored and mailed once.
TEST_F(MonitorMails, APlaceIsCheckedWhileEventsWait) {
    struct Case {
        const char* name;
        bool files_failing;
    };
    for (const Case& c : {Case{"the files failing", true}, Case{"the mail queue full", false}}) {
        SCOPED_TRACE(c.name);
        forget_events({"M2"});
        restart();
        sent();
        // The machine's four events and n=1..4: sequence numbers 1 to 8.
        ASSERT_EQ(numbers_in(post_and_pass(1, 5)), range(1, 5));
        if (c.files_failing)
            fail_files({".bin", ".txt"});
        else
            for (int i = 0; i < AlertMailer::kQueueRoom; i++) ASSERT_EQ(mailer_->post("stuck"), 0);
        // n=5..6, sequence numbers 9 and 10, wait.
        post_and_pass(5, 7, nullptr, false);
        ASSERT_FALSE(state_.waiting[1].events.empty());
        // The reset: 13 new events numbered from 1, past 10.
        std::string reset;
        for (int n = 11; n <= 23; n++)
            reset += "event index=2 code=0x0019 severity=2 text=\"n=" + std::to_string(n) +
                     "\" time=" + std::to_string(1700002000 + n) +
                     (n == 11 ? " sequence=1" : "") + "\n";
        change_machine(reset);
        poll_aens(state_, nullptr);
        if (c.files_failing) mend_files();
        std::vector<std::string> mails = sent();
        for (std::string& m : passes_until_done(3)) mails.push_back(std::move(m));
        std::vector<int> expected = range(5, 7), after = range(11, 24);
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(numbers_in(mails), expected);
        std::vector<int> stored = range(1, 5);
        stored.insert(stored.end(), expected.begin(), expected.end());
        EXPECT_EQ(text_numbers(), stored);
    }
}

// A controller that does not answer the check before a read is read on
// at the next pass, not from its start: a clear stays a clear.
TEST_F(MonitorMails, AControllerThatDoesNotAnswerTheCheckKeepsAClear) {
    ASSERT_EQ(mails_of_pass(), 3);
    ASSERT_EQ(numbers_in(post_and_pass(1, 3)), range(1, 3));
    ASSERT_EQ(clear_event_files(events_.path().c_str(), "M2"), 0);
    change_machine("fault index=2 request=260 errno=EIO count=1\n");
    EXPECT_TRUE(passes_until_done(2).empty());
    EXPECT_EQ(binary_file("M2"), "");
    EXPECT_EQ(text_file("M2"), "");
    EXPECT_EQ(numbers_in(post_and_pass(3, 4)), range(3, 4));
    EXPECT_EQ(text_numbers(), range(3, 4));
}

// What a stop counts as left unsent of the mails waiting with their events
// (the mail queue full): those the mail settings would still send.
TEST_F(MonitorMails, TheStopCountsTheWaitingMailsTheSettingsWouldSend) {
    for (int i = 0; i < AlertMailer::kQueueRoom; i++) ASSERT_EQ(mailer_->post("stuck"), 0);
    change_machine("event index=2 code=0x000B severity=3 text=\"unit=0\" time=1700000300\n");
    poll_aens(state_, nullptr);
    // L0's error, and M2's warning, error and information.
    struct Case {
        const char* settings;
        unsigned unsent;
    } cases[] = {
        {"EmailEnable 1\n", 4},
        {"EmailEnable 1\nEmailSeverity 2\n", 3},
        {"EmailEnable 1\nEmailSeverity 1\n", 2},
        {"EmailEnable 0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(write_file(dir_.file("pyv2.conf"), c.settings));
        ASSERT_EQ(config_->read_file(), 0);
        EXPECT_EQ(unsent_waiting_mails(state_), c.unsent);
    }
}

}  // namespace
