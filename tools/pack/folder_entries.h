#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/package_writer.h"

namespace vantreel::pack {

// A folder packed as entriesFromFolder packs it (no gzip), for a caller that packs the same
// folder again and again (the live tool, at every save): refreshing it reads again only the files
// not found as they were when last read (the same file on the same device, of the same size,
// modified and changed at the same times). A file rewritten within one tick of the file system's
// clock without a change of size looks the same: the caller forgets the files it has been told
// were written.
struct FolderSnapshot {
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;  // 0 for none: read again
        std::int64_t size = 0;
        std::int64_t modified = 0;  // ns
        std::int64_t changed = 0;   // ns
        bool operator==(const Identity&) const = default;
    };
    std::vector<PackEntry> entries;
    std::vector<Identity> identities;  // of each entry's file when it was read

    void forget(const std::string& archivePath);
};

// Packs `folder` into `snapshot`; on failure raises entriesFromFolder's errors and leaves the
// snapshot empty.
void refreshFolderSnapshot(const std::string& folder, FolderSnapshot& snapshot);

// Every regular file under `folder`, in the order of its archive path (its path relative to
// `folder`), as the entries of a package; files whose archive path matches one of `gzipPatterns`
// (fnmatch, so * also matches /) are stored as gzip streams. The file `excluded` (the package being
// written, when it lies in its own folder) is left out; an empty `excluded` leaves out nothing.
std::vector<PackEntry> entriesFromFolder(const std::string& folder, const std::string& excluded,
                                         const std::vector<std::string>& gzipPatterns);

}  // namespace vantreel::pack
