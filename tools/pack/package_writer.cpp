#include "tools/pack/package_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "package/demo_archive.h"

namespace vantreel::pack {

namespace {

constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();
// The gzip OS byte for "unknown": the build host must not show in the package.
constexpr int kGzipUnknownOs = 255;

std::string systemError() {
    return std::strerror(errno);
}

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

// The temporary file beside the output; removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& output) : output_(output) {
        const std::filesystem::path target(output);
        const auto folder = target.has_parent_path() ? target.parent_path() : ".";
        path_ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) {
            throw std::runtime_error("Cannot create a temporary file beside " + output + ": " +
                                     systemError());
        }
        // mkstemp makes the file private; a package is an ordinary file.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }

    ~TemporaryFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!renamed_) {
            unlink(path_.c_str());
        }
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

    void write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            errno = 0;
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                fail();
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    void flushAndClose() {
        if (fsync(fd_) != 0) {
            fail();
        }
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            fail();
        }
    }

    void renameOverOutput() {
        if (std::rename(path_.c_str(), output_.c_str()) != 0) {
            throw std::runtime_error("Failed to replace " + output_ + ": " + systemError());
        }
        renamed_ = true;
        // The rename itself reaches the disk only with its folder.
        const auto folder = std::filesystem::path(output_).parent_path();
        const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (folderFd >= 0) {
            fsync(folderFd);
            close(folderFd);
        }
    }

  private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("Failed to write " + output_ + ": " +
                                 (errno == 0 ? std::string("short write") : systemError()));
    }

    std::string output_;
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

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

void writePackage(const std::string& output, std::uint32_t version,
                  const std::vector<PackEntry>& entries) {
    checkStorable(entries);
    TemporaryFile file(output);
    file.write(headerAndDirectory(version, entries));
    for (const auto& entry : entries) {
        file.write(entry.stored);
    }
    file.flushAndClose();
    verifyPackage(file.path(), output, entries);
    file.renameOverOutput();
}

std::vector<std::uint8_t> packageBytes(std::uint32_t version, const std::vector<PackEntry>& entries) {
    checkStorable(entries);
    std::vector<std::uint8_t> bytes = headerAndDirectory(version, entries);
    for (const auto& entry : entries) {
        bytes.insert(bytes.end(), entry.stored.begin(), entry.stored.end());
    }
    return bytes;
}

}  // namespace vantreel::pack
