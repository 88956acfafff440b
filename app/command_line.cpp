#include "app/command_line.h"

#include <cstdio>
#include <string_view>

#include "platform/version.h"

namespace vantreel {

namespace {

constexpr const char* kUsage = "usage: vantreel [--help | --version]";

constexpr const char* kHelp =
    "Plays the bundled real-time demo in full screen, with its soundtrack, and quits when it is\n"
    "over. The demo is the share/vantreel/demo.dat next to the program's own bin/ folder.\n"
    "\n"
    "Keys: Escape or Ctrl+Q quits; F or Ctrl+Return toggles full screen.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

// Standard output may be a closed pipe or a full disk: that is a failure, not a silent success.
int finishOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("vantreel: cannot write to standard output");
        return 1;
    }
    return 0;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
    if (argc <= 1) {
        return std::nullopt;
    }
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
        std::printf("%s\n\n%s", kUsage, kHelp);
        return finishOutput();
    }
    if (argc == 2 && argument == "--version") {
        std::printf("vantreel %s\n", platform::kVersion);
        return finishOutput();
    }
    // The first argument that is not a lone --help or --version is the one named.
    const bool firstIsKnown = argument == "--help" || argument == "--version";
    const std::string_view refused = firstIsKnown ? std::string_view(argv[2]) : argument;
    std::fprintf(stderr, "vantreel: unexpected argument '%.*s'; %s\n",
                 static_cast<int>(refused.size()), refused.data(), kUsage);
    return 2;
}

}  // namespace vantreel
