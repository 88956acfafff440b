// Shader source with includes over a package whose files the input spells out:
//
//   --- Quad.metal
//   #include "lib/common.h"
//   --- lib/common.h
//   float f();
//
// Each "--- name" line starts a file; text before the first is the root file. The package is
// built and loaded as the player's would be, then the root is assembled with its line map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/package_file.h"
#include "renderer/shader_source.h"
#include "tests/support/package_builder.h"

namespace {

constexpr std::string_view kRoot = "Quad.metal";
constexpr std::string_view kFileMarker = "--- ";

std::vector<vantreel::test::TestEntry> filesOf(std::string_view input) {
    std::vector<vantreel::test::TestEntry> files{vantreel::test::stored(std::string(kRoot), "")};
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.starts_with(kFileMarker)) {
            files.push_back(
                vantreel::test::stored(std::string(line.substr(kFileMarker.size())), ""));
            continue;
        }
        files.back().content.append(line);
        if (end != std::string_view::npos) {
            files.back().content.push_back('\n');
        }
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<vantreel::test::TestEntry> files = filesOf(input);
    // Gzip for files whose name says so, so that the assembly also reads inflated entries.
    for (auto& file : files) {
        file.gzip = file.path.ends_with(".gz");
    }
    std::shared_ptr<vantreel::DemoArchive> archive;
    try {
        archive = vantreel::fuzz::loadPackageBytes(vantreel::test::buildPackage(2, files));
    } catch (const std::runtime_error&) {
        return 0;  // a name the package cannot hold; the reader has its own target
    }
    std::vector<std::string> includeStack;
    vantreel::SourceLineMap lineMap;
    std::string assembled;
    try {
        assembled = vantreel::loadMetalSourceWithIncludes(*archive, kRoot, includeStack, &lineMap);
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return 0;
    }
    FUZZ_CHECK(includeStack.empty());
    FUZZ_CHECK(assembled.empty() || assembled.back() == '\n');
    const auto lines =
        static_cast<std::size_t>(std::count(assembled.begin(), assembled.end(), '\n'));
    FUZZ_CHECK(lineMap.lines.size() == lines);
    for (std::uint64_t line = 1; line <= lines; ++line) {
        FUZZ_CHECK(lineMap.locate(line).has_value());
    }
    FUZZ_CHECK(!lineMap.locate(lines + 1).has_value());
    return 0;
}
