#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "package/demo_archive.h"

namespace vantreel::fuzz {

// Loads `bytes` as a package file the way the player does, through DemoArchive::load on a path.
// The file lives in memory (a memfd), so an input costs no disk write. Throws what load throws.
std::shared_ptr<DemoArchive> loadPackageBytes(std::span<const std::uint8_t> bytes);

}  // namespace vantreel::fuzz
