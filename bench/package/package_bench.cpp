// Package reading against its anchors: one plain read of the file, and zlib inflating the same
// stream in one call. The data files are made in a temporary folder at every run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "package/demo_archive.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantreel::DemoArchive;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kStoredEntries = 256;  // 256 entries of 1 MiB make the 256 MiB package
constexpr std::size_t kGzipSize = 64 * kMiB;
constexpr int kRounds = 7;

volatile std::uint64_t sink = 0;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates the two so that neither profits from running second; returns the medians.
std::pair<double, double> compare(const std::function<void()>& ours,
                                  const std::function<void()>& anchor) {
    std::vector<double> oursTimes;
    std::vector<double> anchorTimes;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        anchor();
        anchorTimes.push_back(seconds(Clock::now() - start));
        start = Clock::now();
        ours();
        oursTimes.push_back(seconds(Clock::now() - start));
    }
    return {median(oursTimes), median(anchorTimes)};
}

// The plainest read of a file into memory: a buffer of its size, not even zero-filled, one read.
std::size_t readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        throw std::runtime_error("cannot open " + path);
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        if (got <= 0) {
            throw std::runtime_error("cannot read " + path);
        }
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    return done + bytes[size / 2];
}

std::vector<std::uint8_t> zlibInflate(const std::string& stream, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(size);
    inflateInit2(&z, 31);
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("anchor inflate failed");
    }
    return out;
}

// Text-like data that compresses about as well as shader source and manifests do.
std::string compressibleText(std::size_t size) {
    static const char* const kWords[] = {"vec3 ", "float ",     "uniform ", "texture(", "mix(",
                                         "0.5, ", "normalize(", "position", "time * ",  ");\n"};
    std::mt19937 random(7);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += kWords[random() % 10];
        text += static_cast<char>('a' + random() % 26);
    }
    text.resize(size);
    return text;
}

void printRow(const char* what, double ours, double anchor, const char* anchorName, double target) {
    std::printf("%-44s %10.3f ms  %-28s %10.3f ms  ratio %6.3f  (target <= %.2f)\n", what,
                ours * 1e3, anchorName, anchor * 1e3, ours / anchor, target);
}

}  // namespace

int main() {
    const vantreel::test::TempDir dir;

    std::vector<vantreel::test::TestEntry> stored;
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < kStoredEntries; ++i) {
        std::string content(kMiB, '\0');
        for (std::size_t k = 0; k < content.size(); k += 8) {
            const std::uint64_t value = random();
            std::memcpy(content.data() + k, &value, 8);
        }
        stored.push_back(
            vantreel::test::stored("data/block" + std::to_string(i) + ".bin", std::move(content)));
    }
    const std::string big = dir.write("big.dat", vantreel::test::buildPackage(2, stored));
    stored.clear();

    const std::string text = compressibleText(kGzipSize);
    // zlib's default level: level 9 on 64 MiB would take most of the run.
    const std::string gzip = vantreel::test::gzipBytes(text, Z_DEFAULT_COMPRESSION);
    vantreel::test::PackageWriter writer;
    writer.header(2, 1).recordV2("big.txt", 12 + 32 + 7, gzip.size(), text.size(), 1).raw(gzip);
    const std::string packed = dir.write("gzip.dat", writer.bytes());

    std::printf(
        "package of %zu MiB (%zu stored entries); gzip entry of %zu MiB stored in %.1f MiB\n",
        static_cast<std::size_t>(std::filesystem::file_size(big) / kMiB), kStoredEntries,
        kGzipSize / kMiB, static_cast<double>(gzip.size()) / kMiB);
    std::printf("median of %d alternating rounds each\n\n", kRounds);

    // (a) Everything the player does with a package of stored entries, against reading the file.
    const auto [loadTime, readTime] = compare(
        [&] {
            const auto archive = DemoArchive::load(big);
            std::uint64_t total = 0;
            for (const auto& [path, entry] : archive->entries()) {
                total += archive->open(path).size();
            }
            sink = sink + total;
        },
        [&] { sink = sink + readWholeFile(big); });
    printRow("load 256 MiB + open every stored entry", loadTime, readTime, "one read of the file",
             1.1);

    // (b) The first open of a gzip entry, against zlib inflating the same stream in one call.
    std::vector<std::shared_ptr<DemoArchive>> archives;
    for (int round = 0; round < kRounds; ++round) {
        archives.push_back(DemoArchive::load(packed));
    }
    int next = 0;
    const auto [openTime, inflateTime] =
        compare([&] { sink = sink + archives[next++]->open("big.txt").size(); },
                [&] { sink = sink + zlibInflate(gzip, text.size()).size(); });
    printRow("first open of the 64 MiB gzip entry", openTime, inflateTime, "zlib inflate, one call",
             1.05);
    archives.resize(1);

    // (c) Every later open is a look-up: against a bare hash map find of the same key.
    const auto& archive = *archives.front();
    std::unordered_map<std::string, std::vector<std::uint8_t>> map;
    map.emplace("big.txt", std::vector<std::uint8_t>(1));
    constexpr int kLookups = 1000000;
    const auto [againTime, findTime] = compare(
        [&] {
            for (int i = 0; i < kLookups; ++i) {
                sink = sink + archive.open("big.txt").size();
            }
        },
        [&] {
            for (int i = 0; i < kLookups; ++i) {
                sink = sink + map.find(std::string("big.txt"))->second.size();
            }
        });
    std::printf("%-44s %10.1f ns  %-28s %10.1f ns  ratio %6.3f  (a look-up, no inflate)\n",
                "second open of the gzip entry", againTime / kLookups * 1e9,
                "hash map find of its key", findTime / kLookups * 1e9, againTime / findTime);
    std::printf("%-44s %10.2e  (second open / first open)\n", "", againTime / kLookups / openTime);
    return 0;
}
