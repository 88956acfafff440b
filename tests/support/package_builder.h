#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Demo packages written byte by byte, so that a test can spell any file, well formed or not, in
// one line. Nothing here uses the package code: the reader is tested against bytes it did not make.
namespace vantreel::test {

// Writes every field exactly as given, in the order of the calls. Little-endian throughout.
//
//   PackageWriter().header(1, 1).u32(4).u64(0).bytes()           // cut inside an offset field
//   PackageWriter().header(2, 1).recordV2("a", 1u << 20, 4, 4, 0) // range past the end
class PackageWriter {
  public:
    // "VDAT", the version and the record count.
    PackageWriter& header(std::uint32_t version, std::uint32_t count);
    PackageWriter& u32(std::uint32_t value);
    PackageWriter& u64(std::uint64_t value);
    PackageWriter& raw(std::string_view bytes);
    PackageWriter& raw(std::span<const std::uint8_t> bytes);

    // A directory record whose path length field is the length of `path`.
    PackageWriter& recordV1(std::string_view path, std::uint64_t offset, std::uint64_t storedSize);
    PackageWriter& recordV2(std::string_view path, std::uint64_t offset, std::uint64_t storedSize,
                            std::uint64_t uncompressedSize, std::uint32_t flags);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// One entry of a package laid out by `buildPackage`:
//   stored("demo.ini", "demo.timeline.audio=a.ogg"), gzipped("big.txt", text).lyingSize(5)
struct TestEntry {
    std::string path;
    std::string content;  // the entry's bytes as the reader should serve them
    bool gzip = false;    // store `content` as one gzip stream (version 2 only)
    // Written in place of the true inflated length (or, in version 2 stored entries, of the
    // stored length), to test sizes that lie.
    std::optional<std::uint64_t> uncompressedSize;
    std::uint32_t extraFlags = 0;  // or-ed into the flags field (version 2)
    std::string trailing;          // bytes after the stored stream, inside the stored range

    TestEntry& lyingSize(std::uint64_t size) {
        uncompressedSize = size;
        return *this;
    }
    TestEntry& withFlags(std::uint32_t flags) {
        extraFlags = flags;
        return *this;
    }
    TestEntry& followedBy(std::string bytes) {
        trailing = std::move(bytes);
        return *this;
    }
};

TestEntry stored(std::string path, std::string content);
TestEntry gzipped(std::string path, std::string content);

// Header, directory in the order given, then each entry's stored bytes in the same order.
std::vector<std::uint8_t> buildPackage(std::uint32_t version,
                                       const std::vector<TestEntry>& entries);

// A gzip stream of `data` with a fixed header (no time stamp, no name), the same bytes every run.
// `level` is zlib's compression level.
std::string gzipBytes(std::string_view data, int level = 9);

std::string asString(std::span<const std::uint8_t> bytes);

}  // namespace vantreel::test
