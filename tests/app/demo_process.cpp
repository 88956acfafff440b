#include "tests/app/demo_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/app/demo_fixture.h"
#include "tests/support/temp_dir.h"

namespace vantreel::test {

using namespace std::chrono_literals;

DemoProcess::DemoProcess(const std::filesystem::path& executable,
                         const std::map<std::string, std::string>& environment,
                         const std::vector<std::string>& arguments) {
    errorFile_ = std::filesystem::temp_directory_path() /
                 ("vantreel-stderr-" + std::to_string(getpid()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        const int error = open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(error, STDERR_FILENO);
        // Run from elsewhere: the bundle is found from the executable, not the working directory.
        if (chdir("/") != 0) {
            _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(executable.c_str())};
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
}

DemoProcess::~DemoProcess() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(errorFile_, ignored);
}

std::optional<int> DemoProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitedAt_ = std::chrono::steady_clock::now();
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

bool DemoProcess::running() {
    return !waitForExit(0ms).has_value();
}

void DemoProcess::signal(int signal) {
    if (pid_ > 0 && !status_) {
        kill(pid_, signal);
    }
}

std::string DemoProcess::standardError() const {
    return readFile(errorFile_);
}

namespace x11 {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string firstLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    return line;
}

std::string tryCommand(const std::string& command) {
    try {
        return runCommand(command + " 2>/dev/null");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::optional<std::string> waitForWindow(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::istringstream windows(
            tryCommand("xdotool search --onlyvisible --pid " + std::to_string(pid)));
        std::string window;
        while (std::getline(windows, window)) {
            if (windowTitle(window) == title) {
                return window;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

bool anyVisibleWindowOf(pid_t pid) {
    return !tryCommand("xdotool search --onlyvisible --pid " + std::to_string(pid)).empty();
}

std::string windowTitle(const std::string& window) {
    return firstLine(tryCommand("xdotool getwindowname " + window));
}

bool isFullScreen(const std::string& window) {
    return tryCommand("xprop -id " + window + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN") !=
           std::string::npos;
}

bool waitForFullScreen(const std::string& window, bool fullScreen,
                       std::chrono::milliseconds timeout) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (isFullScreen(window) == fullScreen) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void pressKeys(const std::string& window, const std::string& keys) {
    tryCommand("xdotool windowactivate --sync " + window);
    runCommand("xdotool key --clearmodifiers " + keys);
}

void closeWindow(const std::string& window) {
    tryCommand("xdotool windowactivate --sync " + window);
    // openbox's binding for the window's close action.
    runCommand("xdotool key alt+F4");
}

void destroyWindow(const std::string& window) {
    runCommand("xdotool windowclose " + window);
}

double meanBrightness(const std::string& window, const std::filesystem::path& screenshot) {
    runCommand("import -window " + window + " " + quoted(screenshot.string()));
    return std::stod(
        runCommand("convert " + quoted(screenshot.string()) + " -format '%[fx:mean]' info:"));
}

}  // namespace x11

}  // namespace vantreel::test
