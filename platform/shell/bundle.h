#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantreel::platform {

// The application's bundle is its install prefix: `<prefix>/bin/<program>` reads its resources from
// `<prefix>/share/vantreel/`. The prefix comes from the executable's own location, never from the
// working directory, the command line or the environment.
std::string bundleResourceDirectory();

// The file `<name>.<type>` among the bundle's resources, or nothing when there is no such file.
std::optional<std::string> pathForResource(std::string_view name, std::string_view type);

}  // namespace vantreel::platform
