#pragma once

namespace vantreel::platform {

// The system log: one line on standard error,
// `YYYY-MM-DD HH:MM:SS.mmm <process>[pid:tid] message`, and the same message to syslog.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same message to syslog only, for a message the caller has already put on standard error
// in its own form, so that the terminal shows it once.
void logToSystemOnly(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantreel::platform
