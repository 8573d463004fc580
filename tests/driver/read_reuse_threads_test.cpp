// A page build reads a setting again and again while another thread (one
// without a page build, as the monitor thread is) changes it: once a change
// has returned, no read of the build shows the value from before it, on a
// controller of either series.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "api/ctl.h"
#include "driver/driver_layer.h"
#include "driver/driver_request_layout.h"
#include "driver/read_reuse.h"
#include "sim/sim.h"
#include "tests/driver/sim_machine.h"

namespace {

constexpr char kMachine[] =
    "clock mode=virtual\n"
    "driver name=dq-xxxx pairing=proc\n"
    "driver name=dq-Mxxx pairing=sysfs\n"
    "controller index=1 driver=dq-xxxx model=\"QX-2400-4\" ports=4\n"
    "controller index=2 driver=dq-Mxxx arch=6 ports=8\n";

constexpr int kChanges = 300;

// The rebuild rate (1 to 5) the controller has after the k-th change; three
// in a row all differ.
int32_t rate_after(int k) { return k % 5 + 1; }

// SET PARAMETER, the request by which either series takes the rate.
bool sets_a_parameter(unsigned long request, const uint8_t* buffer) {
    using namespace driver_request;
    if (request == kLegacyFirmwareCommand) return buffer[kLegacyPacket] == 0x53;
    return request == kFirmwareCommand && buffer[kSeriesArea + kAreaPacket] == 0x53;
}

ObjectId controller_id(uint8_t index) { return {{1, index, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}; }

thread_local bool t_changer = false;  // the thread that makes the changes

// What the page build and the changer tell each other.
struct Race {
    std::mutex lock;
    std::condition_variable read_done;
    uint64_t reads_begun = 0;
    uint64_t last_read_done = 0;  // the number of the last read that came back
    int changes_returned = 0;
    bool reading = true;  // the page build still reads
    int held = 0;         // SET PARAMETER requests held on their way
    int passed = 0;       // those a read of the page build went by
};

struct Outcome {
    int reads = 0;
    std::string fault;  // the first wrong read, or a request that failed
    int held = 0, passed = 0;
};

// Runs kChanges changes of the controller's rebuild rate on a thread of
// their own beside the page build of the calling thread, which reads the
// rate until it has read it once after the last change returned. Each SET
// PARAMETER is held on its way to the firmware (the answers kept of its
// controller already dropped) until a read the page build began meanwhile
// has come back with the value from before it: the read a change must not
// leave behind. After each change the changer waits for a read of the
// build begun after it returned before it makes the next one.
Outcome race_changes_with_page_build(uint8_t index) {
    const ObjectId id = controller_id(index);
    Outcome outcome;
    Race race;
    sim::set_request_hook(
        [&race, index](int controller, unsigned long request, const uint8_t* buffer) {
            if (!t_changer || controller != index || !sets_a_parameter(request, buffer)) return;
            std::unique_lock<std::mutex> hold(race.lock);
            const uint64_t begun = race.reads_begun;
            ++race.held;
            race.read_done.wait_for(hold, std::chrono::seconds(5),
                                    [&] { return race.last_read_done > begun || !race.reading; });
            if (race.last_read_done > begun) ++race.passed;
        });

    std::string changer_fault;
    std::thread changer([&] {
        t_changer = true;
        for (int k = 1; k <= kChanges; ++k) {
            int32_t rate = rate_after(k);
            const int result = ctl_set_rebuild_rate(id, &rate);
            std::unique_lock<std::mutex> hold(race.lock);
            if (result != 0 && changer_fault.empty())
                changer_fault = "change " + std::to_string(k) + " failed";
            race.changes_returned = k;
            // The next change drops what the build kept: first a read of
            // the build after this one.
            const uint64_t begun = race.reads_begun;
            race.read_done.wait_for(hold, std::chrono::seconds(5),
                                    [&] { return race.last_read_done > begun || !race.reading; });
        }
    });

    {
        ReadReuse::Scope page_build;
        for (bool last = false; !last;) {
            int returned;
            uint64_t number;
            {
                std::lock_guard<std::mutex> hold(race.lock);
                returned = race.changes_returned;
                number = ++race.reads_begun;
            }
            int32_t rate = 0;
            const int result = ctl_get_rebuild_rate(id, &rate);
            {
                std::lock_guard<std::mutex> hold(race.lock);
                race.last_read_done = number;
            }
            race.read_done.notify_all();
            ++outcome.reads;
            // Begun after change `returned` came back: its value, or the
            // next change's when that took effect meanwhile.
            if (result != 0 || (rate != rate_after(returned) && rate != rate_after(returned + 1))) {
                outcome.fault = "read " + std::to_string(outcome.reads) + " after change " +
                                std::to_string(returned) + " returned: result " +
                                std::to_string(result) + ", rate " + std::to_string(rate) +
                                " (rate before the change " +
                                std::to_string(rate_after(returned - 1)) + ", after it " +
                                std::to_string(rate_after(returned)) + ")";
                break;
            }
            last = returned == kChanges;
        }
        {
            std::lock_guard<std::mutex> hold(race.lock);
            race.reading = false;
        }
        race.read_done.notify_all();
        changer.join();
        sim::set_request_hook(nullptr);

        // The build reused what it read: a read again goes to no controller.
        int32_t rate = 0;
        EXPECT_EQ(ctl_get_rebuild_rate(id, &rate), 0);
        sim::clear_journal();
        EXPECT_EQ(ctl_get_rebuild_rate(id, &rate), 0);
        EXPECT_EQ(rate, rate_after(kChanges));
        EXPECT_TRUE(sim::journal().empty());
    }
    if (outcome.fault.empty()) outcome.fault = changer_fault;
    outcome.held = race.held;
    outcome.passed = race.passed;
    return outcome;
}

TEST(ReadReuseThreads, NoReadOfAPageBuildShowsAValueAChangeOfAnotherThreadReplaced) {
    // The first series through its firmware command (two SET PARAMETERs a
    // change), the second through its control code 264.
    for (uint8_t index : {1, 2}) {
        SCOPED_TRACE("controller " + std::to_string(index));
        load_machine(kMachine);
        library_driver_layer().rediscover();
        ReadReuse::set_enabled(true);
        int32_t rate = rate_after(0);
        ASSERT_EQ(ctl_set_rebuild_rate(controller_id(index), &rate), 0);

        const Outcome outcome = race_changes_with_page_build(index);
        EXPECT_EQ(outcome.fault, "");
        // Not a figure to meet: that every change was held, and a read of
        // the page build went by it each time.
        EXPECT_GE(outcome.held, kChanges);
        EXPECT_EQ(outcome.passed, outcome.held);
        EXPECT_GT(outcome.reads, kChanges);
    }
}

}  // namespace
