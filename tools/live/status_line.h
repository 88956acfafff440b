#pragma once

#include <string>

namespace vantreel::live {

struct ReloadNote;

// The window title: "Emberfall — 12.34 / 155.25 s — 16.4 ms"; without an end time, the time alone.
std::string windowTitle(const std::string& demo, float time, float endTime, double frameMs);

// The one-line status: time, frame time, transport state and the last reload.
std::string statusLine(float time, float endTime, double frameMs, bool paused, bool looping,
                       float loopStart, float loopEnd, const ReloadNote& reload);

// Standard error: messages on lines of their own, and, when it is a terminal, the status line
// rewritten in place under them. Main thread only.
void printMessage(const std::string& message);
void printStatus(const std::string& status);
// Leaves the terminal on a fresh line (at exit).
void endStatus();

}  // namespace vantreel::live
