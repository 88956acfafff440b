#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantreel::test {

// The player running as a child process, with its standard error in a file.
class DemoProcess {
  public:
    // `environment` is added to (or, with an empty value, removed from) the test's own.
    DemoProcess(const std::filesystem::path& executable,
                const std::map<std::string, std::string>& environment,
                const std::vector<std::string>& arguments = {});
    ~DemoProcess();
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

    // The exit status once the process has ended by itself within `timeout`; nothing otherwise.
    // -1 when it was killed by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool running();
    std::chrono::steady_clock::time_point exitedAt() const { return exitedAt_; }

    std::string standardError() const;
    // Sends `signal` to the process.
    void signal(int signal);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point exitedAt_;
    std::filesystem::path errorFile_;
};

// X display helpers over xdotool, xprop and ImageMagick.
namespace x11 {

// The window of `pid` titled `title` once it is mapped, within `timeout`.
std::optional<std::string> waitForWindow(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds timeout);
bool anyVisibleWindowOf(pid_t pid);
std::string windowTitle(const std::string& window);
bool isFullScreen(const std::string& window);
// Waits until the window's full-screen state is `fullScreen`; false when it did not get there.
bool waitForFullScreen(const std::string& window, bool fullScreen,
                       std::chrono::milliseconds timeout);
// Keys in xdotool's names ("Escape", "ctrl+q"), typed into the window after giving it the focus.
void pressKeys(const std::string& window, const std::string& keys);
// Asks the window manager to close the window, as its close button does.
void closeWindow(const std::string& window);
// Destroys the window from this client, as a tool or a failing window manager may.
void destroyWindow(const std::string& window);
// The mean of every channel of the window's pixels, 0 to 1.
double meanBrightness(const std::string& window, const std::filesystem::path& screenshot);

}  // namespace x11

}  // namespace vantreel::test
