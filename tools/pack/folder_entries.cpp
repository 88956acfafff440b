#include "tools/pack/folder_entries.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "package/archive_paths.h"

namespace vantreel::pack {

namespace {

namespace fs = std::filesystem;

struct InputFile {
    std::string archivePath;
    fs::path file;
};

std::vector<InputFile> listInputFiles(const std::string& folder, const std::string& output) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw std::runtime_error("Not a folder: " + folder +
                                 (error ? ": " + error.message() : std::string()));
    }
    // A package written into its own folder must not swallow its previous self.
    const fs::path outputFile(output);
    std::vector<InputFile> files;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::error_code statError;
        if (!entry.is_regular_file(statError)) {
            continue;
        }
        if (fs::equivalent(entry.path(), outputFile, statError)) {
            continue;
        }
        const std::string archivePath = entry.path().lexically_relative(folder).generic_string();
        // A name holding a backslash, say, would read back as a different path.
        if (normalizeArchivePath(archivePath) != archivePath) {
            throw std::runtime_error(
                "Path cannot be stored in a demo archive: " + entry.path().string() +
                " (it reads back as \"" + normalizeArchivePath(archivePath) + "\")");
        }
        files.push_back({archivePath, entry.path()});
    }
    if (error) {
        throw std::runtime_error("Cannot read input folder " + folder + ": " + error.message());
    }
    std::sort(files.begin(), files.end(),
              [](const InputFile& a, const InputFile& b) { return a.archivePath < b.archivePath; });
    return files;
}

std::vector<std::uint8_t> readInputFile(const fs::path& file) {
    const auto fail = [&file] {
        return std::runtime_error("Cannot read input file " + file.string() + ": " +
                                  std::strerror(errno));
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw fail();
    }
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const auto error = fail();
            close(fd);
            throw error;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& archivePath) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), archivePath.c_str(), 0) == 0;
    });
}

}  // namespace

std::vector<PackEntry> entriesFromFolder(const std::string& folder, const std::string& excluded,
                                         const std::vector<std::string>& gzipPatterns) {
    std::vector<PackEntry> entries;
    for (const auto& input : listInputFiles(folder, excluded)) {
        PackEntry entry;
        entry.path = input.archivePath;
        entry.stored = readInputFile(input.file);
        entry.uncompressedSize = entry.stored.size();
        if (matchesAny(gzipPatterns, input.archivePath)) {
            entry.stored = gzipDeterministic(entry.stored, input.file.string());
            entry.gzip = true;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace vantreel::pack
