// Runs a fuzz target's code outside libFuzzer over kept inputs: every regular file under each
// directory named on the command line is one input. A sanitizer report, an abort or an escaped
// exception fails the run; a directory that does not exist holds no inputs.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The memory limit the fuzzers run with (fuzz/run: -rss_limit_mb=2560) holds here too, so that
// an input that made the code ask for gigabytes fails here as it did there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTREEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREEL_SANITIZED 1
#endif

#ifdef VANTREEL_SANITIZED
// The sanitizers reserve terabytes of address space, so their own per-allocation limit serves.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=2560:allocator_may_return_null=0";
}
void limitMemory() {}
#else
constexpr std::uint64_t kMemoryLimitMb = 2560;
void limitMemory() {
    const rlimit limit{kMemoryLimitMb << 20, kMemoryLimitMb << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
    }
}
#endif

int main(int argc, char** argv) {
    limitMemory();
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(argv[i], error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file()) {
                inputs.push_back(it->path());
            }
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s (%zu bytes)\n", input.c_str(), bytes.size());
        // A copy of exactly the input's length, so that a read past its end is caught.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::fprintf(stderr, "%zu inputs ran\n", inputs.size());
    return 0;
}
