// What a monitor pass that writes a controller's event files costs, on the
// default simulated machine, as the monitor thread runs it. Two cases:
//
// - new events (the default): 100 events are queued on the second-series
//   controller (index 2), then the pass reads each one and puts it at the
//   head of the controller's binary and text event files.
// - waiting events (--waiting): the pass that stores 1001 events that
//   waited, once for the first-series controller (index 1) and once for the
//   second-series one (index 2). A directory made in place of each of the
//   controller's two files fails every rewrite, so the events of the passes
//   that read them wait (MonitorState::waiting) until the files are back;
//   the pass timed is the first one after that, which stores all of them.
//   Then the same for every controller of the machine at once: one pass
//   stores 1001 waiting events of each. The events are posted 200 at a time (the controllers queue 256) and
//   read by a pass after each batch, 1001 in all: as many as wait without
//   the oldest being dropped.
//
// The files are kept in a directory on the disk (fsync costs what the disk
// makes it cost there); warm-up passes first fill them to what they hold
// for good (the newest event and 1000 older ones), so every timed pass
// rewrites files of the same size. Run by hand:
//
//   build/bench/event_pass_bench [timed passes, default 21] [event directory]
//   build/bench/event_pass_bench --waiting [rounds, default 5] [event directory]
//
// The directory (default: a new one under /var/tmp, removed at the end)
// must be on the disk to be measured, not on a tmpfs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "api/ctl.h"
#include "daemon/config_store.h"
#include "daemon/event_log.h"
#include "daemon/monitor.h"
#include "daemon/string_builder.h"
#include "driver/message_catalogue.h"
#include "sim/sim.h"

namespace {

constexpr int kEventsPerPass = 100;
constexpr int kWarmupPasses = 11;  // 1100 events: the files are full
constexpr uint8_t kController = 2;

// The waiting case.
constexpr uint8_t kFirstSeriesController = 1;
constexpr uint8_t kSecondSeriesController = 2;
constexpr int kLastFirstSeries = 3;  // families 3 and lower
constexpr int kWaitingEvents = 1001;
constexpr int kBatch = 200;        // below the 256 events a controller queues
constexpr int kFullRecords = 1001;  // the newest record and 1000 older ones
constexpr long kRecordSize = 149;

int lines_in(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    int n = 0;
    for (int c; (c = std::fgetc(f)) != EOF;) n += c == '\n';
    std::fclose(f);
    return n;
}

long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : -1;
}

std::string first_line(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return "";
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) line += static_cast<char>(c);
    std::fclose(f);
    return line;
}

void remove_dir(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            const std::string path = dir + "/" + e->d_name;
            if (unlink(path.c_str()) != 0) rmdir(path.c_str());
        }
    closedir(d);
    rmdir(dir.c_str());
}

bool post(const std::string& lines) {
    std::string error;
    if (sim::apply(lines, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

struct Times {
    double median, fastest, slowest;
};

Times times_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// --- New events: 100 queued on controller 2 before each pass.
int run_new_events(MonitorState& state, const std::string& dir, int passes) {
    char serial[32] = "";
    ObjectId id;
    ctl_make_controller_id(kController, &id);
    if (ctl_get_serial_number(id, serial) != 0) {
        std::fprintf(stderr, "no controller %d\n", kController);
        return 1;
    }
    StringBuilder text_path;
    event_file_path(dir.c_str(), serial, ".txt", text_path);

    long long when = 1800000000;
    std::vector<double> ms;
    for (int pass = 0; pass < kWarmupPasses + passes; ++pass) {
        std::string lines;
        for (int i = 0; i < kEventsPerPass; ++i)
            lines += "event index=2 code=0x0019 severity=2 text=\"port=" + std::to_string(i % 8) +
                     " pass=" + std::to_string(pass) + "\" time=" + std::to_string(++when) + "\n";
        if (!post(lines)) return 1;
        const int before = lines_in(text_path.c_str());
        const auto start = std::chrono::steady_clock::now();
        poll_aens(state, nullptr);
        const double took = ms_since(start);
        const int after = lines_in(text_path.c_str());
        if (after - before != kEventsPerPass && after < 1000) {
            std::fprintf(stderr, "pass %d stored %d events, not %d\n", pass, after - before,
                         kEventsPerPass);
            return 1;
        }
        if (pass >= kWarmupPasses) ms.push_back(took);
    }
    const Times t = times_of(ms);
    std::printf("monitor pass of %d events (%s, files of %d lines): median %.2f ms, fastest %.2f ms, "
                "slowest %.2f ms over %d passes\n",
                kEventsPerPass, dir.c_str(), lines_in(text_path.c_str()), t.median, t.fastest,
                t.slowest, passes);
    return 0;
}

// --- Waiting events.

// A controller of the waiting case and its event files.
struct Target {
    uint8_t index = 0;
    int position = -1;  // in MonitorState::controllers, and so in waiting
    int32_t family = 0;
    std::string binary, text;
    bool first_series() const { return family <= kLastFirstSeries; }
};

bool find_target(const MonitorState& state, const std::string& dir, uint8_t index, Target* t) {
    t->index = index;
    for (uint32_t i = 0; i < state.controllers.count; ++i) {
        uint8_t at = 0;
        if (ctl_parse_controller_id(state.controllers.ids[i], &at) == 0 && at == index)
            t->position = static_cast<int>(i);
    }
    char serial[32] = "";
    if (t->position < 0 ||
        ctl_get_controller_family(state.controllers.ids[t->position], &t->family) != 0 ||
        ctl_get_serial_number(state.controllers.ids[t->position], serial) != 0) {
        std::fprintf(stderr, "no controller %d\n", index);
        return false;
    }
    StringBuilder path;
    event_file_path(dir.c_str(), serial, ".bin", path);
    t->binary = path.c_str();
    event_file_path(dir.c_str(), serial, ".txt", path);
    t->text = path.c_str();
    return true;
}

// Puts a directory in place of each event file (the file moved aside), so
// that a rewrite's rename fails; or brings the files back.
bool block_files(const Target& t) {
    for (const std::string& path : {t.binary, t.text})
        if (std::rename(path.c_str(), (path + ".aside").c_str()) != 0 ||
            mkdir(path.c_str(), 0700) != 0) {
            std::perror(path.c_str());
            return false;
        }
    return true;
}

bool unblock_files(const Target& t) {
    for (const std::string& path : {t.binary, t.text})
        if (rmdir(path.c_str()) != 0 || std::rename((path + ".aside").c_str(), path.c_str()) != 0) {
            std::perror(path.c_str());
            return false;
        }
    return true;
}

bool files_full(const Target& t) {
    return size_of(t.binary) == kFullRecords * kRecordSize && lines_in(t.text) >= kFullRecords;
}

// Posts the 1001 events of a round in batches, a pass after each.
class Poster {
  public:
    explicit Poster(MonitorState& state) : state_(state) {}

    // Whether each pass is to store its events (else they wait).
    bool post_round(const Target& t, bool stored) {
        const size_t waiting_before = state_.waiting[t.position].events.size();
        for (int posted = 0, batch = 0; posted < kWaitingEvents; ++batch) {
            // Five full batches, then one lone event: the newest record is
            // the only one of its time, so the files end with 1001 records.
            const int count = std::min(kBatch, kWaitingEvents - posted);
            std::string lines;
            for (int k = 0; k < count; ++k) lines += event_line(t, batch, k);
            if (t.first_series()) next_second();
            if (!post(lines)) return false;
            poll_aens(state_, nullptr);
            last_read_ = std::time(nullptr);
            posted += count;
            const size_t waiting = state_.waiting[t.position].events.size();
            const size_t expected = stored ? 0 : waiting_before + static_cast<size_t>(posted);
            if (waiting != expected) {
                std::fprintf(stderr, "controller %d: %zu events wait after %d posted, not %zu\n",
                             t.index, waiting, posted, expected);
                return false;
            }
        }
        ++round_;
        return true;
    }

  private:
    // A first-series controller's events carry no time: the monitor gives
    // them the time it reads them, and a repeat of an event of the same
    // second is taken for the same event. The monitor reads a batch in one
    // pass; the passes of a running daemon are 15 seconds apart, so each
    // batch is read in a second of its own, its events differing by port.
    void next_second() const {
        while (std::time(nullptr) <= last_read_)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The second series' events carry their times: one a second.
    std::string event_line(const Target& t, int batch, int k) {
        const std::string index = std::to_string(t.index);
        if (t.first_series())  // "Sector repair occurred: Port #k"
            return "event index=" + index + " code=0x0023 param=" + std::to_string(k) + "\n";
        return "event index=" + index + " code=0x0019 severity=2 text=\"port=" +
               std::to_string(k % 8) + " round=" + std::to_string(round_) +
               " batch=" + std::to_string(batch) + "\" time=" + std::to_string(++when_) + "\n";
    }

    MonitorState& state_;
    time_t last_read_ = std::time(nullptr);
    long long when_ = 1900000000;  // later than the new-events case's
    int round_ = 0;
};

// One series: warm-up rounds until the files are full, then each round's
// events wait and the pass that stores them is timed.
bool run_waiting_series(MonitorState& state, Poster& poster, const Target& t, int rounds,
                        const char* name) {
    for (int warmup = 0; !files_full(t); ++warmup)
        if (warmup == 3 || !poster.post_round(t, true)) {
            std::fprintf(stderr, "controller %d: files not full after %d rounds (%ld bytes, %d "
                                 "lines)\n",
                         t.index, warmup, size_of(t.binary), lines_in(t.text));
            return false;
        }
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        if (!block_files(t) || !poster.post_round(t, false)) return false;
        const size_t waiting = state.waiting[t.position].events.size();
        if (waiting != static_cast<size_t>(kWaitingEvents)) {
            std::fprintf(stderr, "controller %d: %zu events wait, not %d\n", t.index, waiting,
                         kWaitingEvents);
            return false;
        }
        if (!unblock_files(t)) return false;
        const std::string head = first_line(t.text);
        const auto start = std::chrono::steady_clock::now();
        poll_aens(state, nullptr);
        ms.push_back(ms_since(start));
        const size_t left = state.waiting[t.position].events.size();
        if (left != 0 || !files_full(t) || first_line(t.text) == head) {
            std::fprintf(stderr, "controller %d, round %d: %zu events still wait, files of %ld "
                                 "bytes and %d lines\n",
                         t.index, round, left, size_of(t.binary), lines_in(t.text));
            return false;
        }
    }
    const Times m = times_of(ms);
    std::printf("pass storing %d waiting events, %s (controller %d, family %d; files of %d "
                "records, %d lines): median %.1f ms, fastest %.1f ms, slowest %.1f ms over %d "
                "rounds\n",
                kWaitingEvents, name, t.index, t.family, kFullRecords, lines_in(t.text), m.median,
                m.fastest, m.slowest, rounds);
    std::fflush(stdout);
    return true;
}

// Every controller of the machine at once: 1001 events wait for each, and
// one pass stores them all.
bool run_waiting_all(MonitorState& state, Poster& poster, const std::string& dir, int rounds) {
    std::vector<Target> targets;
    for (uint32_t i = 0; i < state.controllers.count; ++i) {
        uint8_t index = 0;
        Target t;
        if (ctl_parse_controller_id(state.controllers.ids[i], &index) != 0 ||
            !find_target(state, dir, index, &t))
            return false;
        for (int warmup = 0; !files_full(t); ++warmup)
            if (warmup == 3 || !poster.post_round(t, true)) {
                std::fprintf(stderr, "controller %d: files not full\n", t.index);
                return false;
            }
        targets.push_back(t);
    }
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        for (const Target& t : targets)
            if (!block_files(t) || !poster.post_round(t, false)) return false;
        for (const Target& t : targets)
            if (!unblock_files(t)) return false;
        const auto start = std::chrono::steady_clock::now();
        poll_aens(state, nullptr);
        ms.push_back(ms_since(start));
        for (const Target& t : targets)
            if (!state.waiting[t.position].events.empty() || !files_full(t)) {
                std::fprintf(stderr, "controller %d, round %d: events still wait\n", t.index,
                             round);
                return false;
            }
    }
    const Times m = times_of(ms);
    std::printf("pass storing %d waiting events on each of %zu controllers: median %.1f ms, "
                "fastest %.1f ms, slowest %.1f ms over %d rounds\n",
                kWaitingEvents, targets.size(), m.median, m.fastest, m.slowest, rounds);
    std::fflush(stdout);
    return true;
}

int run_waiting(MonitorState& state, const std::string& dir, int rounds) {
    Target first, second;
    if (!find_target(state, dir, kFirstSeriesController, &first) ||
        !find_target(state, dir, kSecondSeriesController, &second))
        return 1;
    if (!first.first_series() || second.first_series()) {
        std::fprintf(stderr, "controllers %d and %d are of families %d and %d\n", first.index,
                     second.index, first.family, second.family);
        return 1;
    }
    std::printf("event directory %s\n", dir.c_str());
    Poster poster(state);
    if (!run_waiting_series(state, poster, first, rounds, "first series")) return 1;
    if (!run_waiting_series(state, poster, second, rounds, "second series")) return 1;
    if (!run_waiting_all(state, poster, dir, rounds)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool waiting = argc > 1 && std::strcmp(argv[1], "--waiting") == 0;
    const int shift = waiting ? 1 : 0;
    const int count = argc > 1 + shift ? std::atoi(argv[1 + shift]) : (waiting ? 5 : 21);
    if (count < 1) {
        std::fprintf(stderr, "usage: %s [--waiting] [passes or rounds] [event directory]\n",
                     argv[0]);
        return 2;
    }
    std::string dir;
    bool own_dir = false;
    if (argc > 2 + shift) {
        dir = argv[2 + shift];
    } else {
        char name[] = "/var/tmp/pyv2-event-bench.XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = name;
        own_dir = true;
    }
    const std::string config_path = dir + "/pyv2.conf";
    ConfigStore config(config_path.c_str());
    MessageCatalogue catalogue;

    MonitorState* state = new MonitorState;
    state->config = &config;
    state->event_dir = dir.c_str();
    state->catalogue = &catalogue;
    if (ctl_list_controllers(&state->controllers) != 0 || state->controllers.count == 0) {
        std::fprintf(stderr, "no controllers\n");
        return 1;
    }
    for (uint32_t& flag : state->first_read) flag = 1;

    // The events the machine holds from the start.
    poll_aens(*state, nullptr);
    const int result = waiting ? run_waiting(*state, dir, count) : run_new_events(*state, dir, count);
    delete state;
    if (own_dir) remove_dir(dir);
    return result;
}
