#pragma once

#include <string>
#include <vector>

#include "tools/pack/package_writer.h"

namespace vantreel::pack {

// Every regular file under `folder`, in the order of its archive path (its path relative to
// `folder`), as the entries of a package; files whose archive path matches one of `gzipPatterns`
// (fnmatch, so * also matches /) are stored as gzip streams. The file `excluded` (the package being
// written, when it lies in its own folder) is left out; an empty `excluded` leaves out nothing.
std::vector<PackEntry> entriesFromFolder(const std::string& folder, const std::string& excluded,
                                         const std::vector<std::string>& gzipPatterns);

}  // namespace vantreel::pack
