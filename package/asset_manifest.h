#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantreel {

class DemoArchive;

// The image paths an asset manifest lists (keys image.N.path), in ascending order of N, each
// resolved against the asset manifest's own directory. May be empty.
std::vector<std::string> loadImagePaths(const DemoArchive& archive, std::string_view manifestPath);

}  // namespace vantreel
