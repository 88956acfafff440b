#pragma once

namespace vantreel::platform {

// The system log: one line on standard error,
// `YYYY-MM-DD HH:MM:SS.mmm <process>[pid:tid] message`, and the same message to syslog.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantreel::platform
