#include <cstdio>
#include <stdexcept>

#include "platform/file/output_file.h"
#include "tools/pack/pack_command.h"

namespace vantreel::pack {

void writeStandardOutput(std::string_view text) {
    // An empty entry's view may have no address at all, which fwrite must not be given.
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    try {
        platform::finishStandardOutput();
    } catch (const platform::OutputFileError& error) {
        throw std::runtime_error("Failed to write " + std::string(error.what()));
    }
}

}  // namespace vantreel::pack
