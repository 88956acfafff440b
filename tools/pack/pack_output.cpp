#include <cstdio>
#include <stdexcept>

#include "tools/pack/pack_command.h"

namespace vantreel::pack {

void writeStandardOutput(std::string_view text) {
    // A full disk or a closed pipe must not pass for a complete listing or entry.
    // An empty entry's view may have no address at all, which fwrite must not be given.
    const bool written =
        text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) {
        throw std::runtime_error("Failed to write standard output");
    }
}

}  // namespace vantreel::pack
