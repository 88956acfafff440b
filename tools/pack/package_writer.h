#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vantreel::pack {

struct PackEntry {
    std::string path;                  // archive path, already in normal form
    std::vector<std::uint8_t> stored;  // the bytes as they go into the package
    std::uint64_t uncompressedSize = 0;
    bool gzip = false;
};

// One gzip stream whose header carries no time stamp, no name and a fixed OS byte, so the same
// input gives the same bytes on every machine. `file` names the input in messages.
std::vector<std::uint8_t> gzipDeterministic(std::span<const std::uint8_t> data,
                                            const std::string& file);

// Writes a package of `entries`, in the order given, to `output` (see platform::OutputFile: "-"
// is standard output). A file's bytes go to a temporary file beside it, which is flushed to disk,
// read back and only then renamed over `output`; on any failure an existing `output` is left
// exactly as it was.
// `inspect`, when given, is called with the written file before it replaces anything, and may
// throw to leave `output` as it was; it is not called for an output written through.
void writePackage(const std::string& output, std::uint32_t version,
                  const std::vector<PackEntry>& entries,
                  const std::function<void(const std::string& written)>& inspect = {});

// The bytes `writePackage` would write, held in memory.
std::vector<std::uint8_t> packageBytes(std::uint32_t version, const std::vector<PackEntry>& entries);

}  // namespace vantreel::pack
