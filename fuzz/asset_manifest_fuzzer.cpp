// The text of an asset manifest kept below the package root, so that values reaching above its
// directory are exercised.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/package_file.h"
#include "package/archive_paths.h"
#include "package/asset_manifest.h"
#include "tests/support/package_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto package =
        vantreel::test::buildPackage(2, {vantreel::test::stored("textures/list.txt", text)});
    const auto archive = vantreel::fuzz::loadPackageBytes(package);
    std::vector<std::string> paths;
    try {
        paths = vantreel::loadImagePaths(*archive, "textures/list.txt");
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return 0;
    }
    for (const auto& path : paths) {
        FUZZ_CHECK(vantreel::normalizeArchivePath(path) == path);
    }
    return 0;
}
