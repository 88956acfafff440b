/*
 * Lays out packages as byte vectors and makes the gzip streams some of their entries hold.
 * `buildPackage` goes over the entries twice: the first pass encodes each one and adds up the
 * record sizes, because the offset of the first stored bytes depends on the length of the whole
 * directory; the second writes the records with those offsets. The writer only appends and keeps
 * no position or count of its own, so the order of the calls is the layout of the file.
 */
#include "tests/support/package_builder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace vantreel::test {

namespace {

// Shifting takes the bytes from the value and not from memory, so the result is the same on a host
// of either byte order: 0x0102 at width 4 gives 02 01 00 00. `width` may be at most 8, since a
// shift by 64 is undefined.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Must agree with what `recordV1` and `recordV2` write before the path: 4 + 8 + 8 = 20 bytes, and
// 8 + 4 more = 32 in version 2. A field added there but not here would shift the offsets.
std::uint64_t recordSize(std::uint32_t version, const std::string& path) {
    return (version == 1 ? 20 : 32) + path.size();
}

}  // namespace

TestEntry stored(std::string path, std::string content) {
    TestEntry entry;
    entry.path = std::move(path);
    entry.content = std::move(content);
    return entry;
}

TestEntry gzipped(std::string path, std::string content) {
    TestEntry entry = stored(std::move(path), std::move(content));
    entry.gzip = true;
    return entry;
}

PackageWriter& PackageWriter::header(std::uint32_t version, std::uint32_t count) {
    // The magic goes through the `string_view` overload, which leaves out the literal's closing
    // zero. With the two numbers the header is 12 bytes, where `buildPackage` starts counting.
    raw("VDAT");
    return u32(version).u32(count);
}

PackageWriter& PackageWriter::u32(std::uint32_t value) {
    appendLittleEndian(bytes_, value, 4);
    return *this;
}

PackageWriter& PackageWriter::u64(std::uint64_t value) {
    appendLittleEndian(bytes_, value, 8);
    return *this;
}

PackageWriter& PackageWriter::raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

PackageWriter& PackageWriter::raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

PackageWriter& PackageWriter::recordV1(std::string_view path, std::uint64_t offset,
                                       std::uint64_t storedSize) {
    u32(static_cast<std::uint32_t>(path.size())).u64(offset).u64(storedSize);
    return raw(path);
}

PackageWriter& PackageWriter::recordV2(std::string_view path, std::uint64_t offset,
                                       std::uint64_t storedSize, std::uint64_t uncompressedSize,
                                       std::uint32_t flags) {
    u32(static_cast<std::uint32_t>(path.size())).u64(offset).u64(storedSize);
    u64(uncompressedSize).u32(flags);
    return raw(path);
}

std::vector<std::uint8_t> buildPackage(std::uint32_t version,
                                       const std::vector<TestEntry>& entries) {
    // Kept between the passes because a record needs the stored size before the bytes themselves
    // are written.
    std::vector<std::string> stored;
    // Starts after the header and ends the loop at the first stored byte: version 2 with the paths
    // "a" and "bc" gives 12 + 33 + 34 = 79.
    std::uint64_t offset = 12;
    for (const auto& entry : entries) {
        offset += recordSize(version, entry.path);
        stored.push_back((entry.gzip ? gzipBytes(entry.content) : entry.content) + entry.trailing);
    }
    PackageWriter writer;
    writer.header(version, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const std::uint64_t storedSize = stored[i].size();
        if (version == 1) {
            writer.recordV1(entry.path, offset, storedSize);
        } else {
            // The inflated length leaves `trailing` out, as those bytes are no part of the stream;
            // a plain entry counts them. A set `uncompressedSize` wins even when it is 0.
            const std::uint64_t trueSize = entry.gzip ? entry.content.size() : storedSize;
            const std::uint32_t flags = (entry.gzip ? 1u : 0u) | entry.extraFlags;
            writer.recordV2(entry.path, offset, storedSize,
                            entry.uncompressedSize.value_or(trueSize), flags);
        }
        offset += storedSize;
    }
    for (const auto& bytes : stored) {
        writer.raw(bytes);
    }
    return writer.bytes();
}

std::string gzipBytes(std::string_view data, int level) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 31 is the largest window, 15 bits, plus 16, which asks zlib for a gzip wrapper in place of
    // its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    gz_header header;
    std::memset(&header, 0, sizeof header);
    // 255 is gzip's "unknown" system, so the bytes do not depend on the platform. zlib keeps a
    // pointer to `header`, which has to live until the stream is written.
    header.os = 255;
    deflateSetHeader(&stream, &header);
    // Asked for after the header is set, so that the bound covers it and a single `deflate` call
    // with `Z_FINISH` has room to finish.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Comes before the check so that zlib's state is freed on the failing path too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

std::string asString(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace vantreel::test
