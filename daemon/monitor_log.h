// Where the monitor thread's own notices go (the enclosure monitor's "ENCL: "
// lines, the count of dropped alert mails), and the alert mailer's: syslog,
// unless a test names another sink. Both threads write at once: syslog is
// safe for that, and a sink a test names must be too.
#pragma once

using MonitorLogSink = void (*)(int priority, const char* line);
// Null sends the notices to syslog again.
void set_monitor_log_sink(MonitorLogSink sink);

// One notice, of a syslog priority, to the sink.
void write_monitor_log(int priority, const char* line);
