// A package file as the player would be handed it: load it, then open every entry twice.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/package_file.h"
#include "package/archive_paths.h"
#include "package/demo_archive.h"

namespace {

constexpr std::uint32_t kGzipFlag = 1;

void openEveryEntry(const vantreel::DemoArchive& archive) {
    for (const auto& [key, entry] : archive.entries()) {
        FUZZ_CHECK(vantreel::normalizeArchivePath(key) == key);
        FUZZ_CHECK(archive.contains(key));
        vantreel::DemoArchive::Bytes first;
        try {
            first = archive.open(key);
        } catch (const std::runtime_error& error) {
            // A gzip entry that does not inflate is the one way an entry of a loaded package fails.
            FUZZ_CHECK((entry.flags & kGzipFlag) != 0);
            FUZZ_CHECK(error.what()[0] != '\0');
            continue;
        }
        const bool gzip = (entry.flags & kGzipFlag) != 0;
        FUZZ_CHECK(first.size() == (gzip ? entry.uncompressedSize : entry.storedSize));
        const vantreel::DemoArchive::Bytes again = archive.open(key);
        FUZZ_CHECK(again.data() == first.data() && again.size() == first.size());
        const std::string text = archive.readText(key);
        FUZZ_CHECK(text.size() == first.size() &&
                   std::equal(text.begin(), text.end(), first.begin(), [](char a, std::uint8_t b) {
                       return static_cast<std::uint8_t>(a) == b;
                   }));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<vantreel::DemoArchive> archive;
    try {
        archive = vantreel::fuzz::loadPackageBytes({data, size});
    } catch (const std::runtime_error& error) {
        FUZZ_CHECK(error.what()[0] != '\0');
        return 0;
    }
    openEveryEntry(*archive);
    return 0;
}
