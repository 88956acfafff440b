#include "tools/pack/folder_entries.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "package/archive_paths.h"
#include "platform/file/output_file.h"

namespace vantreel::pack {

namespace {

namespace fs = std::filesystem;

struct InputFile {
    std::string archivePath;
    fs::path file;
    FolderSnapshot::Identity identity;
};

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A package file begins with its magic, the four bytes "VDAT".
bool isPackage(const fs::path& file) {
    char magic[4] = {};
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        return false;
    }
    const bool read = std::fread(magic, 1, sizeof magic, stream) == sizeof magic;
    std::fclose(stream);
    return read && std::memcmp(magic, "VDAT", sizeof magic) == 0;
}

// A name as it can be read in a message: control characters written as \n, \t or \xNN.
std::string printable(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

// Emacs marks a file being edited with a link named .#NAME beside it, pointing at
// "user@host.pid:boot", which names no file: it is the editor's, never part of the demo.
bool isEditorLock(const fs::path& link) {
    return link.filename().string().starts_with(".#");
}

bool holdsControlCharacter(const std::string& path) {
    return std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Walks the source folder, following symbolic links to files and folders alike.
class InputWalk {
  public:
    InputWalk(const std::string& folder, const std::string& output)
        : root_(folder), output_(output) {}

    std::vector<InputFile> files() {
        std::error_code error;
        if (!fs::is_directory(root_, error)) {
            throw std::runtime_error("Not a folder: " + root_.string() +
                                     (error ? ": " + error.message() : std::string()));
        }
        struct stat info {};
        if (stat(root_.c_str(), &info) == 0) {
            openFolders_.push_back({info.st_dev, info.st_ino});
        }
        walk(root_);
        std::sort(files_.begin(), files_.end(), [](const InputFile& a, const InputFile& b) {
            return a.archivePath < b.archivePath;
        });
        return std::move(files_);
    }

  private:
    struct FileId {
        dev_t device;
        ino_t inode;
        bool operator==(const FileId&) const = default;
    };

    void walk(const fs::path& folder) {
        std::vector<fs::path> children;
        std::error_code error;
        for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            children.push_back(it->path());
        }
        if (error) {
            throw std::runtime_error("Cannot read input folder " + folder.string() + ": " +
                                     error.message());
        }
        for (const auto& child : children) {
            visit(child);
        }
    }

    void visit(const fs::path& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            const int error = errno;
            struct stat link {};
            const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
            if (isLink && isEditorLock(path)) {
                return;
            }
            throw std::runtime_error((isLink ? "Broken symbolic link in the input folder: "
                                             : "Cannot read input file ") +
                                     printable(path.string()) + ": " + std::strerror(error));
        }
        if (S_ISDIR(info.st_mode)) {
            const FileId id{info.st_dev, info.st_ino};
            if (std::find(openFolders_.begin(), openFolders_.end(), id) != openFolders_.end()) {
                throw std::runtime_error("Symbolic link loop in the input folder: " +
                                         printable(path.string()));
            }
            openFolders_.push_back(id);
            walk(path);
            openFolders_.pop_back();
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            return;
        }
        if (platform::isSameFile(path.string(), output_)) {
            // A package written into its own folder must not swallow its previous self; any
            // other file there is the user's and is never written over.
            if (isPackage(path)) {
                return;
            }
            platform::refuseOutputOverInput(output_, path.string());
        }
        const std::string archivePath = path.lexically_relative(root_).generic_string();
        // A name holding a backslash, say, would read back as a different path; one holding a
        // newline or a tab could not be listed one per line.
        if (holdsControlCharacter(archivePath)) {
            throw std::runtime_error("Path cannot be stored in a demo archive: " +
                                     printable(path.string()) + " (it holds a control character)");
        }
        if (normalizeArchivePath(archivePath) != archivePath) {
            throw std::runtime_error("Path cannot be stored in a demo archive: " + path.string() +
                                     " (it reads back as \"" + normalizeArchivePath(archivePath) +
                                     "\")");
        }
        files_.push_back({archivePath,
                          path,
                          {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                           nanoseconds(info.st_ctim)}});
    }

    const fs::path root_;
    const std::string output_;
    std::vector<FileId> openFolders_;  // the folders being walked, from the root down
    std::vector<InputFile> files_;
};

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

// The file as a package entry, stored as it is.
PackEntry storedEntry(const InputFile& input) {
    PackEntry entry;
    entry.path = input.archivePath;
    entry.stored = readInputFile(input.file);
    entry.uncompressedSize = entry.stored.size();
    return entry;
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
    for (const auto& input : InputWalk(folder, excluded).files()) {
        PackEntry entry = storedEntry(input);
        if (matchesAny(gzipPatterns, input.archivePath)) {
            entry.stored = gzipDeterministic(entry.stored, input.file.string());
            entry.gzip = true;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void FolderSnapshot::forget(const std::string& archivePath) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path == archivePath) {
            identities[i] = {};
        }
    }
}

void refreshFolderSnapshot(const std::string& folder, FolderSnapshot& snapshot) {
    std::map<std::string, std::size_t> kept;
    for (std::size_t i = 0; i < snapshot.entries.size(); ++i) {
        kept[snapshot.entries[i].path] = i;
    }
    FolderSnapshot refreshed;
    try {
        for (auto& input : InputWalk(folder, std::string()).files()) {
            const auto found = kept.find(input.archivePath);
            if (found != kept.end() && input.identity.inode != 0 &&
                snapshot.identities[found->second] == input.identity) {
                refreshed.entries.push_back(std::move(snapshot.entries[found->second]));
            } else {
                refreshed.entries.push_back(storedEntry(input));
            }
            refreshed.identities.push_back(input.identity);
        }
    } catch (...) {
        // Some entries may have been moved out already.
        snapshot = {};
        throw;
    }
    snapshot = std::move(refreshed);
}

}  // namespace vantreel::pack
