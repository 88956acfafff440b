#include "tools/pack/package_writer.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "package/demo_archive.h"
#include "platform/file/output_file.h"

namespace vantreel::pack {

namespace {

constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();
// The gzip OS byte for "unknown": the build host must not show in the package.
constexpr int kGzipUnknownOs = 255;

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::vector<std::uint8_t> headerAndDirectory(std::uint32_t version,
                                             const std::vector<PackEntry>& entries) {
    const std::uint64_t fixedRecordSize = version == 1 ? 20 : 32;
    std::uint64_t offset = 12;
    for (const auto& entry : entries) {
        offset += fixedRecordSize + entry.path.size();
    }
    std::vector<std::uint8_t> out = {'V', 'D', 'A', 'T'};
    appendLittleEndian(out, version, 4);
    appendLittleEndian(out, entries.size(), 4);
    for (const auto& entry : entries) {
        appendLittleEndian(out, entry.path.size(), 4);
        appendLittleEndian(out, offset, 8);
        appendLittleEndian(out, entry.stored.size(), 8);
        if (version == 2) {
            appendLittleEndian(out, entry.uncompressedSize, 8);
            appendLittleEndian(out, entry.gzip ? 1 : 0, 4);
        }
        out.insert(out.end(), entry.path.begin(), entry.path.end());
        offset += entry.stored.size();
    }
    return out;
}

// The package must read back through the player's own reader before it may replace anything.
void verifyPackage(const std::string& written, const std::string& output,
                   const std::vector<PackEntry>& entries) {
    try {
        const auto archive = DemoArchive::load(written);
        for (const auto& entry : entries) {
            if (archive->open(entry.path).size() != entry.uncompressedSize) {
                throw std::runtime_error("size of " + entry.path + " differs");
            }
        }
        if (archive->entries().size() != entries.size()) {
            throw std::runtime_error("entry count differs");
        }
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("Written package does not read back (" +
                                 std::string(error.what()) + "), left " + output + " unchanged");
    }
}

}  // namespace

std::vector<std::uint8_t> gzipDeterministic(std::span<const std::uint8_t> data,
                                            const std::string& file) {
    // The reader inflates an entry in one call with 32-bit counts.
    if (data.size() >= kU32Limit) {
        throw std::runtime_error("File too large for a gzip entry (4 GiB or more): " + file);
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("Failed to initialize the gzip compressor for " + file);
    }
    gz_header header;
    std::memset(&header, 0, sizeof header);
    header.os = kGzipUnknownOs;
    deflateSetHeader(&stream, &header);

    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size(), kU32Limit));
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END || out.size() >= kU32Limit) {
        throw std::runtime_error("Failed to compress " + file);
    }
    return out;
}

void checkStorable(const std::vector<PackEntry>& entries) {
    if (entries.size() > kU32Limit) {
        throw std::runtime_error("Too many files for one demo archive: " +
                                 std::to_string(entries.size()));
    }
    for (const auto& entry : entries) {
        if (entry.path.empty() || entry.path.size() > kU32Limit) {
            throw std::runtime_error("Path cannot be stored in a demo archive: " + entry.path);
        }
    }
}

void writePackage(const std::string& output, std::uint32_t version,
                  const std::vector<PackEntry>& entries,
                  const std::function<void(const std::string& written)>& inspect) {
    checkStorable(entries);
    try {
        platform::OutputFile file(output);
        file.write(headerAndDirectory(version, entries));
        for (const auto& entry : entries) {
            file.write(entry.stored);
        }
        // What is written through a device or a FIFO cannot be read back.
        if (const auto pending = file.pendingFile()) {
            verifyPackage(*pending, output, entries);
            if (inspect) {
                inspect(*pending);
            }
        }
        file.commit();
    } catch (const platform::OutputFileError& error) {
        throw std::runtime_error("Failed to write " + std::string(error.what()));
    }
}

std::vector<std::uint8_t> packageBytes(std::uint32_t version,
                                       const std::vector<PackEntry>& entries) {
    checkStorable(entries);
    std::vector<std::uint8_t> bytes = headerAndDirectory(version, entries);
    std::size_t size = bytes.size();
    for (const auto& entry : entries) {
        size += entry.stored.size();
    }
    bytes.reserve(size);
    for (const auto& entry : entries) {
        bytes.insert(bytes.end(), entry.stored.begin(), entry.stored.end());
    }
    return bytes;
}

}  // namespace vantreel::pack
