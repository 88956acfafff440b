#include "fuzz/package_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantreel::fuzz {

namespace {

// One file for the whole process, rewritten for every input.
int packageFd() {
    static const int fd = [] {
        const int made = memfd_create("fuzz-package", MFD_CLOEXEC);
        if (made < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return made;
    }();
    return fd;
}

}  // namespace

std::shared_ptr<DemoArchive> loadPackageBytes(std::span<const std::uint8_t> bytes) {
    const int fd = packageFd();
    if (ftruncate(fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
    return DemoArchive::load("/proc/self/fd/" + std::to_string(fd));
}

}  // namespace vantreel::fuzz
