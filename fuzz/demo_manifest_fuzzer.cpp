// The text of "demo.ini", stored in an otherwise well-formed package.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/package_file.h"
#include "package/archive_paths.h"
#include "package/demo_manifest.h"
#include "tests/support/package_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto package =
        vantreel::test::buildPackage(2, {vantreel::test::stored("demo.ini", text)});
    const auto archive = vantreel::fuzz::loadPackageBytes(package);
    vantreel::DemoManifest manifest;
    try {
        manifest = vantreel::loadDemoManifest(*archive, "demo.ini");
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return 0;
    }
    for (const std::string* path :
         {&manifest.shaderPath, &manifest.assetManifestPath, &manifest.audioPath}) {
        FUZZ_CHECK(!path->empty());
        FUZZ_CHECK(vantreel::normalizeArchivePath(*path) == *path);
    }
    FUZZ_CHECK(manifest.defaultWidth != 0 && manifest.defaultHeight != 0 &&
               manifest.defaultFps != 0);
    return 0;
}
