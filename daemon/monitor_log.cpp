#include "daemon/monitor_log.h"

#include <syslog.h>

#include <atomic>

namespace {

// Read by the monitor's and the alert mailer's threads, set by a test's.
std::atomic<MonitorLogSink> log_sink{nullptr};

}  // namespace

void set_monitor_log_sink(MonitorLogSink sink) { log_sink.store(sink); }

void write_monitor_log(int priority, const char* line) {
    const MonitorLogSink sink = log_sink.load();
    if (sink != nullptr)
        sink(priority, line);
    else
        syslog(priority, "%s", line);
}
