#pragma once

#include <string>
#include <string_view>

namespace vantreel {

// The one normal form of a path inside a demo package: segments joined by single slashes,
// backslashes read as slashes, no empty, "." or ".." segments, never above the package root.
std::string normalizeArchivePath(std::string_view path);

// Resolves a reference written inside the package file `base` against that file's directory.
std::string joinArchivePath(std::string_view base, std::string_view reference);

}  // namespace vantreel
