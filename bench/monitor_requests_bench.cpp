// The driver requests a monitor pass sends on the default simulated machine
// (each one a firmware command on a real controller): all of them and the
// distinct ones, for the passes a running daemon makes most often and for
// its start. Run by hand:
//
//   build/bench/monitor_requests_bench [event directory]
//
// The directory (default: a new one under /var/tmp, removed at the end)
// receives the event files and the place files.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api/ctl.h"
#include "daemon/config_store.h"
#include "daemon/monitor.h"
#include "driver/message_catalogue.h"
#include "sim/sim.h"

namespace {

void remove_dir(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
    rmdir(dir.c_str());
}

// A monitor as it starts, on the controllers the machine has now.
std::unique_ptr<MonitorState> started(ConfigStore* config, MessageCatalogue* catalogue,
                                      const std::string& dir) {
    auto state = std::make_unique<MonitorState>();
    state->config = config;
    state->event_dir = dir.c_str();
    state->catalogue = catalogue;
    if (ctl_list_controllers(&state->controllers) != 0) state->controllers.count = 0;
    for (uint32_t& flag : state->first_read) flag = 1;
    return state;
}

// One pass, and what it sent.
void count_pass(const char* what, MonitorState& state) {
    sim::reset_request_counts();
    poll_aens(state, nullptr);
    const sim::RequestCounts counts = sim::request_counts();
    std::printf("%-52s %4llu requests, %3llu distinct\n", what,
                static_cast<unsigned long long>(counts.requests),
                static_cast<unsigned long long>(counts.distinct));
}

}  // namespace

int main(int argc, char** argv) {
    char made[] = "/var/tmp/monitor-requests-XXXXXX";
    const bool own_dir = argc < 2;
    const std::string dir = own_dir ? (mkdtemp(made) != nullptr ? made : "") : argv[1];
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string conf = dir + "/pyv2.conf";
    ConfigStore config(conf.c_str());
    MessageCatalogue catalogue;
    std::string error;

    std::unique_ptr<MonitorState> state = started(&config, &catalogue, dir);
    std::printf("%u controllers\n", state->controllers.count);
    count_pass("first pass after a start, no event files", *state);
    count_pass("a pass with nothing new", *state);
    if (!sim::apply("event index=2 code=0x0019 severity=2 text=\"port=1\"\n", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    count_pass("a pass with one new event on controller 2", *state);
    count_pass("a pass with nothing new after it", *state);

    // A stop and a start: the controllers keep their queues, the files and
    // the places stay.
    state = started(&config, &catalogue, dir);
    count_pass("first pass after a restart, files and places kept", *state);
    count_pass("a pass with nothing new after the restart", *state);
    state.reset();
    if (own_dir) remove_dir(dir);
    return 0;
}
